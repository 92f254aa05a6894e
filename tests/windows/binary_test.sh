#!/usr/bin/env bash
# The built talmor.exe under Wine, end to end:
#   TALMOR_EXE SOURCE_DIR LINUX_TALMOR LIBFAKETIME EMULATOR...
# Each case runs in a copy of the example door, removed afterwards. With LINUX_TALMOR (else ""),
# the bytes on standard output and standard error are compared with the Linux build's in the
# same directory on the same day (no clock is set for either), the directory itself named as
# each host names it. With LIBFAKETIME (else ""), which dates 64-bit Wine's programs, a whole
# run on the first of a month through -C is compared with the Linux build's, files included.
set -uo pipefail
exe=$1 source=$2 linux=$3 faketime=$4
shift 4
emulator=("$@")
scratch=$(mktemp -d)
# The share that the UNC case reaches the scratch directory through: Wine serves
# \\SERVER\SHARE from dosdevices/unc/SERVER/SHARE in its prefix.
unc_server="talmor-test-$$"
unc_root="${WINEPREFIX:-$HOME/.wine}/dosdevices/unc"
trap 'rm -rf "$scratch" "$unc_root/$unc_server"; rmdir "$unc_root" 2>/dev/null' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

fresh_door() {
  rm -rf "$scratch/door"
  cp -r "$source/examples/door" "$scratch/door"
}
# Runs the Windows program in the door: status, standard output and error in $scratch/win.*.
run_windows() {
  (cd "$scratch/door" && "${emulator[@]}" "$exe" "$@" >"$scratch/win.out" 2>"$scratch/win.err")
  echo $? >"$scratch/win.status"
}
run_linux() {
  (cd "$scratch/door" && "$linux" "$@" >"$scratch/linux.out" 2>"$scratch/linux.err")
  echo $? >"$scratch/linux.status"
}
# The door directory as Windows names it, and as the run shows it (each backslash doubled).
windows_path="Z:${scratch//\//\\}\\door"
shown_path="${windows_path//\\/\\\\}"
# The Windows bytes with the door directory named as Linux names it.
as_linux() { sed "s#${shown_path//\\/\\\\}#$scratch/door#g" "$1"; }
# The same for lines that end with CR LF on Windows and with a line feed on Linux.
as_linux_lines() { as_linux "$1" | sed 's/\r$//'; }
# Whether every line of the file ends with CR LF, and it holds one at least.
crlf_lines() { [ -s "$1" ] && ! grep -qv $'\r$' "$1"; }

expect_status() {  # CASE STATUS
  [ "$(cat "$scratch/win.status")" = "$2" ] || fail "$1: status $(cat "$scratch/win.status"), not $2"
}
same_as_linux() {  # CASE ARGUMENTS...
  local name=$1
  shift
  [ -n "$linux" ] || return 0
  fresh_door
  run_linux "$@"
  fresh_door
  run_windows "$@"
  cmp -s <(as_linux "$scratch/win.out") "$scratch/linux.out" || fail "$name: standard output differs"
  cmp -s <(as_linux_lines "$scratch/win.err") "$scratch/linux.err" || fail "$name: standard error differs"
  [ -s "$scratch/linux.err" ] && ! crlf_lines "$scratch/win.err" && fail "$name: standard error not in CR LF lines"
  [ "$(cat "$scratch/win.status")" = "$(cat "$scratch/linux.status")" ] || fail "$name: status differs"
}

# An invalid command line: the DOS answer, and one reason on standard error, status 0 as DOS.
fresh_door
run_windows
expect_status "no arguments" 0
grep -q 'INVALID COMMAND LINE PARAMETER DETECTED' "$scratch/win.out" || fail "no arguments: no DOS answer"
[ "$(wc -l <"$scratch/win.err")" = 1 ] && grep -q '^talmor: invalid command line: ' "$scratch/win.err" ||
  fail "no arguments: not one reason"

# A usage error of the Linux options: status 2.
run_windows --no-such-option MARPLEX DOOR.CFG
expect_status "an unknown option" 2

# The help, the reason lines and the log end their lines with CR LF, as Windows' text does
# (below, their text is the Linux build's).
run_windows --help
expect_status "the help" 0
crlf_lines "$scratch/win.out" || fail "the help: not in CR LF lines"
grep -q '^Usage: talmor ' "$scratch/win.out" || fail "the help: no usage line"
fresh_door
run_windows --log=TALMOR.LOG MARPLEX NOSUCH.CFG
expect_status "a failure with a log" 255
crlf_lines "$scratch/win.err" || fail "a failure with a log: standard error not in CR LF lines"
crlf_lines "$scratch/door/TALMOR.LOG" || fail "a failure with a log: the log not in CR LF lines"
grep -q ' talmor: cannot read NOSUCH.CFG in ' "$scratch/door/TALMOR.LOG" || fail "a failure with a log: no reason logged"

# A reported failure: status 255, the DOS message and the reason.
fresh_door
run_windows MARPLEX NOSUCH.CFG
expect_status "a missing configuration file" 255
grep -q 'File not found in module TALMOR' "$scratch/win.out" || fail "a missing configuration file: no DOS message"
grep -qF "talmor: cannot read NOSUCH.CFG in $shown_path: there is no such file" "$scratch/win.err" ||
  fail "a missing configuration file: no reason"

# A dry run changes nothing, here and through -C with a Windows path.
fresh_door
before=$(cd "$scratch/door" && ls -la --time-style=+ . | sha256sum)
run_windows -n MARPLEX DOOR.CFG
expect_status "a dry run" 0
grep -qF "== Dry run: nothing has been changed. In $shown_path a run would:" "$scratch/win.out" ||
  fail "a dry run: no listing"
[ "$(cd "$scratch/door" && ls -la --time-style=+ . | sha256sum)" = "$before" ] ||
  fail "a dry run changed the directory"
cp "$scratch/win.out" "$scratch/dry.out"
(cd "$scratch" && "${emulator[@]}" "$exe" -n -C "$windows_path" MARPLEX DOOR.CFG >"$scratch/win.out" 2>/dev/null)
cmp -s "$scratch/win.out" "$scratch/dry.out" || fail "a dry run through -C $windows_path differs"
# The configuration file named with its drive, as a DOS command line may name it.
run_windows -n MARPLEX "$windows_path\\DOOR.CFG"
cmp -s "$scratch/win.out" "$scratch/dry.out" || fail "a dry run with $windows_path\\DOOR.CFG differs"
# And through a UNC path; Wine names the directory it reaches by its drive again.
mkdir -p "$unc_root/$unc_server" && ln -s "$scratch" "$unc_root/$unc_server/doors"
unc_path="\\\\$unc_server\\doors\\door"
(cd "$scratch" && "${emulator[@]}" "$exe" -n -C "$unc_path" MARPLEX DOOR.CFG >"$scratch/win.out" 2>/dev/null)
cmp -s "$scratch/win.out" "$scratch/dry.out" || fail "a dry run through -C $unc_path differs"

# The same bytes as the Linux build.
same_as_linux "a dry run" -n MARPLEX DOOR.CFG
same_as_linux "no arguments"
same_as_linux "a missing configuration file" MARPLEX NOSUCH.CFG
same_as_linux "a game of another name" ZENDAL DOOR.CFG -n

# A whole run on the first, through -C from the directory above, with a log in the door
# directory: the same bytes on the console, in the bulletins, in the record of the month and in
# the log (but for its time stamps), and the same files left.
if [ -n "$linux" ] && [ -n "$faketime" ]; then
  first="@2026-12-01 06:00:00"
  fresh_door
  (cd "$scratch" && LD_PRELOAD="$faketime" FAKETIME="$first" "$linux" -C door --log=TALMOR.LOG MARPLEX DOOR.CFG \
     >"$scratch/linux.out" 2>"$scratch/linux.err")
  echo $? >"$scratch/linux.status"
  rm -rf "$scratch/linux-door" && mv "$scratch/door" "$scratch/linux-door"
  fresh_door
  shm_before=$(ls -A /dev/shm 2>/dev/null)
  # Wine's 32-bit loader cannot take the 64-bit library and says so: not the program's bytes.
  (cd "$scratch" && LD_PRELOAD="$faketime" FAKETIME="$first" "${emulator[@]}" "$exe" -C door \
     --log=TALMOR.LOG MARPLEX DOOR.CFG >"$scratch/win.out" 2>"$scratch/win.err.all")
  echo $? >"$scratch/win.status"
  # Wine's loader replaces itself by exec, so libfaketime never gets to remove the shared memory
  # and semaphore it made for the process: once that process is gone, they go here.
  for file in /dev/shm/faketime_shm_* /dev/shm/sem.faketime_sem_*; do
    [ -e "$file" ] || continue
    grep -qxF "${file#/dev/shm/}" <<<"$shm_before" && continue
    kill -0 "${file##*_}" 2>/dev/null || rm -f "$file"
  done
  grep -v '^ERROR: ld\.so: ' "$scratch/win.err.all" >"$scratch/win.err"
  grep -q 'Writing Hall of Fame bulletins' "$scratch/win.out" || fail "a run on the first: not dated"
  cmp -s <(as_linux "$scratch/win.out") "$scratch/linux.out" || fail "a run on the first: standard output differs"
  cmp -s <(as_linux_lines "$scratch/win.err") "$scratch/linux.err" || fail "a run on the first: standard error differs"
  [ "$(cat "$scratch/win.status")" = "$(cat "$scratch/linux.status")" ] || fail "a run on the first: status differs"
  [ "$(cd "$scratch/door" && ls -A)" = "$(cd "$scratch/linux-door" && ls -A)" ] ||
    fail "a run on the first: other files left"
  for name in TALMOR.ASC TALMOR.ANS; do
    cmp -s "$scratch/door/$name" "$scratch/linux-door/$name" || fail "a run on the first: $name differs"
  done
  stamp='s/^[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9][+-][0-9][0-9]:[0-9][0-9] /STAMP /'
  [ -s "$scratch/door/TALMOR.LOG" ] || fail "a run on the first: no log"
  cmp -s <(as_linux_lines "$scratch/door/TALMOR.LOG" | sed "$stamp") <(sed "$stamp" "$scratch/linux-door/TALMOR.LOG") ||
    fail "a run on the first: TALMOR.LOG differs"
  crlf_lines "$scratch/door/TALMOR.LOG" || fail "a run on the first: TALMOR.LOG not in CR LF lines"
  grep -qv '^STAMP ' <(sed "$stamp" "$scratch/door/TALMOR.LOG") && fail "a run on the first: a log line without its stamp"
  # The record's token is new at each write: the records agree but for it.
  token='s/ \(handled\|pending\) [0-9a-f]\{16\}$/ \1 TOKEN/'
  cmp -s <(sed "$token" "$scratch/door/.MARPLEX.MONTH") <(sed "$token" "$scratch/linux-door/.MARPLEX.MONTH") ||
    fail "a run on the first: .MARPLEX.MONTH differs"
fi

[ "$failures" -eq 0 ] && echo "every case passed"
exit $((failures > 0))
