#!/usr/bin/env bash
# Measures talmor against the floor of the same work (bench/floor.c) and prints a table of
# median ratios from paired, interleaved runs. Needs a C compiler, python3, libfaketime and
# strace (the last two installed when missing and run as root). Not a test: it exits 1 when a
# ratio misses its target, and nothing in CI runs it. Usage: bench/run.sh [SCALE [MEASURE...]]
# SCALE multiplies the number of rounds (1 by default; 0.2 for a quick look); MEASUREs (run,
# bulletins, score, reset, case, locks) take only those.
set -euo pipefail
scale=${1:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# libfaketime of this machine's architecture, in Debian's multiarch directory.
preload=/usr/lib/$(g++ -print-multiarch)/faketime/libfaketime.so.1

for need in "$preload:libfaketime" "/usr/bin/strace:strace"; do
  if [ ! -e "${need%%:*}" ]; then
    [ "$(id -u)" = 0 ] || { echo "bench: needs ${need##*:}" >&2; exit 1; }
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need##*:}" >/dev/null
  fi
done
cmake --preset default >/dev/null
cmake --build --preset default --parallel 4 --target talmor >/dev/null
talmor="$root/build/talmor"

# Every file the benchmark makes lives under $work (1 GiB bulletins and score files among
# them) and goes when the script ends, however it ends.
work=$(mktemp -d "${TMPDIR:-/tmp}/talmor-bench.XXXXXX")
measuring=
cleanup() {
  # A run the measurement had started may still be finishing: try again for a few seconds.
  for _ in 1 2 3 4 5; do
    rm -rf "$work" 2>/dev/null
    [ -e "$work" ] || return 0
    sleep 1
  done
  echo "bench: could not remove $work" >&2
}
trap cleanup EXIT
trap '[ -n "$measuring" ] && kill "$measuring" 2>/dev/null; wait; exit 130' INT TERM HUP
cc -O2 -Wall -Wextra -o "$work/floor" bench/floor.c
cc -O2 -Wall -Wextra -o "$work/timer" bench/timer.c
cc -O2 -Wall -Wextra -o "$work/crowd" bench/crowd.c
mkdir "$work/doors"

echo "machine: $(nproc) cores, Linux $(uname -r), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
echo "work directory on: $(df -P "$work" | awk 'NR==2 {print $1}'), $(findmnt -no FSTYPE -T "$work")"
echo
status=0
# In the background, so that an interruption reaches the trap at once.
python3 bench/measure.py "$work/doors" "$talmor" "$work/floor" "$work/timer" "$scale" "${@:2}" &
measuring=$!
wait "$measuring" || status=$?
measuring=

# System calls of one complete run of each, in a small door with bulletins present.
door="$work/doors/strace"
mkdir -p "$door"
floor_env=()
grep -q TALMOR.JNL "$talmor" || floor_env=(-E FLOOR_WITHOUT_JOURNAL=1)
for program in "$talmor" "$work/floor"; do
  printf 'Door\r\nHarbour Light BBS\r\nSysop\r\n3\r\nCOM1\r\n' >"$door/DOOR.CFG"
  printf 'Anna Maria de la Cruz,875,12\r\n' >"$door/MARPLEX.SCO"
  printf '   Harbour Light BBS\r\n \r\n  02/93  BOB  1\r\n' >"$door/TALMOR.ASC"
  printf '\033[2J\r\n  \033[1;37m02/93  BOB  1\r\n' >"$door/TALMOR.ANS"
  : >"$door/MARPLEX.USR"
  (cd "$door" && strace -f -c -o "$work/strace-$(basename "$program").txt" \
    -E LD_PRELOAD="$preload" -E FAKETIME="@2026-04-01 06:00:00" "${floor_env[@]}" \
    "$program" MARPLEX DOOR.CFG \
    >/dev/null)
done
echo
echo "system calls of one complete run (strace -c; libfaketime's own among them):"
python3 - "$work/strace-talmor.txt" "$work/strace-floor.txt" <<'PY'
import sys
def counts(path):
    found = {}
    for line in open(path):
        parts = line.split()
        if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
            found[parts[-1]] = int(parts[3])
    return found
mine, floor = counts(sys.argv[1]), counts(sys.argv[2])
print("| system call | talmor | floor |")
print("|---|---|---|")
for name in sorted(set(mine) | set(floor), key=lambda n: (-mine.get(n, 0), n)):
    print(f"| {name} | {mine.get(name, 0)} | {floor.get(name, 0)} |")
print(f"| all | {sum(mine.values())} | {sum(floor.values())} |")
PY
exit "$status"
