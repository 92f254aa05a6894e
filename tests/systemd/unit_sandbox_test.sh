#!/bin/bash
# The sandbox of the template unit talmor@.service, checked without systemd as PID 1:
# - systemd-analyze rates an instance of the unit 3.0 or lower;
# - a month run makes only system calls of @system-service, the unit's SystemCallFilter=;
# - a month run with the unit's rights (no new privileges, the bounding set of the unit) that
#   switches to the owner of a door directory closed to others completes with status 0.
# Each month run is on a copy of examples/door owned by an account-less user, dated the first of
# December 2026 by libfaketime. Needs root and a working strace, which configure finds before
# it lists the check; without them it fails at once and says which is missing.
# Usage: unit_sandbox_test.sh TALMOR SOURCE_DIR LIBFAKETIME
set -eu
talmor=$(realpath "$1") source=$2 faketime=$3
if [ "$(id -u)" != 0 ]; then
  echo "not root: the month runs switch to another user, which needs root"
  exit 1
fi

if ! strace -qq -o /dev/null true 2>/dev/null; then
  echo "strace cannot trace here (no ptrace in this container?)"
  exit 1
fi

scratch=$(mktemp -d)
# libfaketime keeps its state in /dev/shm and removes it when the process that made it ends,
# but not when that process execs another (strace, setpriv) or has switched to a user who may
# not remove root's files (the run): what the month runs leave there goes with the script.
shm_before=$(ls /dev/shm)
remove_faketime_state() {
  local file pid
  for file in /dev/shm/faketime_shm_* /dev/shm/sem.faketime_*; do
    [ -e "$file" ] || continue
    grep -qxF "${file#/dev/shm/}" <<<"$shm_before" && continue
    pid=${file##*_}
    kill -0 "$pid" 2>/dev/null || rm -f "$file"
  done
}
trap 'remove_faketime_state; [ -n "${KEEP_SCRATCH:-}" ] || rm -rf "$scratch"' EXIT
chmod 0755 "$scratch"
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# ---- The rating of an instance
unit="$scratch/talmor@srv-bbs-doors-marplex.service"
sed "s|/usr/bin/talmor|$talmor|" "$source/examples/schedule/talmor@.service" >"$unit"
rating=$(systemd-analyze security --offline=true "$unit" 2>&1 |
  sed -n 's/^→ Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p')
if [ -z "$rating" ]; then
  fail "systemd-analyze security gave no rating"
elif awk -v r="$rating" 'BEGIN { exit !(r > 3.0) }'; then
  fail "the unit is rated $rating, above 3.0"
else
  echo "the unit is rated $rating"
fi
# The rights the unit keeps, as setpriv names them.
bounding=$(sed -n 's/^CapabilityBoundingSet=//p' "$unit" | tr 'A-Z' 'a-z' |
  sed 's/cap_/+/g; s/ /,/g')
[ "$bounding" = "+setuid,+setgid,+dac_read_search" ] ||
  fail "the unit's CapabilityBoundingSet= is not the one checked here: $bounding"

# A door of user 64000 (no account), closed to others: root must look into it before it acts
# as its owner.
make_door() {
  cp -R "$source/examples/door" "$scratch/$1"
  chown -R 64000:64000 "$scratch/$1"
  chmod 0700 "$scratch/$1"
}
month_run() {
  env LD_PRELOAD="$faketime" FAKETIME="@2026-12-01 06:00:00" FAKETIME_DONT_FAKE_MONOTONIC=1 \
    "$@" </dev/null
}
check_month() {  # door, status, what
  if [ "$2" != 0 ]; then
    fail "$3: status $2"
  elif ! grep -q "11/26  " "$scratch/$1/TALMOR.ASC" 2>/dev/null; then
    fail "$3: TALMOR.ASC holds no entry for 11/26"
  elif [ -e "$scratch/$1/MARPLEX.SCO" ]; then
    fail "$3: the data files were not removed"
  else
    echo "$3: the month was entered"
  fi
}

# ---- The system calls of a month run
allowed="$scratch/allowed"
expand() {
  systemd-analyze syscall-filter "$1" | tail -n +2 | sed 's/^ *//; /^#/d; /^$/d' |
    while read -r entry; do
      case $entry in
        @*) expand "$entry" ;;
        *) echo "$entry" ;;
      esac
    done
}
expand @system-service | sort -u >"$allowed"
make_door traced
status=0
month_run strace -f -qq -o "$scratch/trace" "$talmor" -C "$scratch/traced" MARPLEX DOOR.CFG \
  >"$scratch/traced.out" 2>&1 || status=$?
check_month traced "$status" "the month run under strace"
# "PID name(...", "PID <... name resumed>": each call's name.
sed -n 's/^[0-9]* *\(<\.\.\. \)\{0,1\}\([a-z0-9_]*\)[( ].*/\2/p' "$scratch/trace" | sort -u \
  >"$scratch/made"
outside=$(comm -23 "$scratch/made" "$allowed")
if [ ! -s "$scratch/made" ]; then
  fail "strace recorded no system call"
elif [ -n "$outside" ]; then
  fail "system calls outside @system-service: $(echo $outside)"
else
  echo "every system call of the month run is in @system-service ($(wc -l <"$scratch/made") kinds)"
fi

# ---- A month run with the unit's rights
make_door confined
status=0
month_run setpriv --no-new-privs --bounding-set=-all,$bounding "$talmor" -C "$scratch/confined" \
  MARPLEX DOOR.CFG >"$scratch/confined.out" 2>&1 || status=$?
check_month confined "$status" "the month run with the unit's rights"
[ "$failed" = 0 ] || { cat "$scratch/traced.out" "$scratch/confined.out"; exit 1; }
