#!/usr/bin/env bash
# Measures talmor side by side with what it should cost and prints a table of ratios.
# Uses Debian's hyperfine and strace (installed when missing) and faketime to date the runs.
# Not a test: nothing here fails on a slow machine. Usage: bench/run.sh [RUNS]
set -euo pipefail
runs=${1:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

for tool in hyperfine strace faketime; do
  if ! command -v "$tool" >/dev/null; then
    [ "$(id -u)" = 0 ] || { echo "bench: needs $tool" >&2; exit 1; }
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$tool" >/dev/null
  fi
done
cmake --preset default >/dev/null
cmake --build --preset default --parallel >/dev/null
talmor="$root/build/talmor"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
date="$(date +%Y-%m-01) 06:00:00"
run="faketime '$date' $talmor MARPLEX DOOR.CFG >/dev/null"

# door DIR: a door directory with a configuration, a score file and small bulletins.
door() {
  mkdir -p "$1"
  printf 'Door\r\nHarbour Light BBS\r\nSysop\r\n3\r\nCOM1\r\n' >"$1/DOOR.CFG"
  printf 'Anna Maria de la Cruz,875,12\r\n' >"$1/MARPLEX.SCO"
  printf '   Harbour Light BBS\r\n   Marplex Quiz  Hall of Fame\r\n \r\n  02/93  BOB  1\r\n' >"$1/TALMOR.ASC"
  printf '\033[2J\r\n  \033[1;37m02/93  BOB  1\r\n' >"$1/TALMOR.ANS"
}

# measure NAME DIRECTORY PREPARE COMMAND: the mean seconds of COMMAND run in DIRECTORY.
measure() {
  local name=$1 directory=$2 prepare=$3 command=$4
  hyperfine --style none --runs "$runs" --warmup 2 --prepare "$prepare" \
    --export-json "$work/$name.json" "cd $directory && $command" >/dev/null 2>&1
  python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][0]['mean'])" \
    "$work/$name.json"
}

declare -A mean

# 1. A complete run against /bin/true started the same way.
door "$work/template"
mean[run]=$(measure run "$work/small" "rm -rf $work/small && cp -a $work/template $work/small" "$run")
mean[floor]=$(measure floor "$work/template" "true" "faketime '$date' /bin/true >/dev/null")

# 2. Bulletins of 1 GiB each (sparse) against bulletins of a few lines.
door "$work/bigbulletins"
mean[bigbulletins]=$(measure bigbulletins "$work/bigbulletins" \
  "cd $work/bigbulletins && truncate -s 1G TALMOR.ASC TALMOR.ANS && printf 'Anna,875\r\n' >MARPLEX.SCO" \
  "$run")

# 3. A score file of 1 GiB whose first line names the champion.
door "$work/bigscore"
mean[bigscore]=$(measure bigscore "$work/bigscore" \
  "cd $work/bigscore && printf 'Anna,875\r\n' >MARPLEX.SCO && truncate -s 1G MARPLEX.SCO && truncate -s 0 TALMOR.ASC TALMOR.ANS" \
  "$run")
mean[smallscore]=$(measure smallscore "$work/bigscore" \
  "cd $work/bigscore && printf 'Anna,875\r\n' >MARPLEX.SCO && truncate -s 0 TALMOR.ASC TALMOR.ANS" \
  "$run")

# 4. The reset of 100,000 data files against find deleting the same files.
cat >"$work/fill.sh" <<'FILL'
cd "$1" && rm -f -- *.USR *.SCO *.INX *.SAV
seq -w 1 25000 | sed 's/.*/P&/' | while read -r n; do : >"$n.USR"; : >"$n.SCO"; : >"$n.INX"; : >"$n.SAV"; done
printf 'Anna,875\r\n' >MARPLEX.SCO
FILL
door "$work/reset"
mean[reset]=$(runs=5 measure reset "$work/reset" "bash $work/fill.sh $work/reset" "$run")
mean[find]=$(runs=5 measure find "$work/reset" "bash $work/fill.sh $work/reset" \
  "find . -maxdepth 1 -type f \\( -name '*.USR' -o -name '*.SCO' -o -name '*.INX' -o -name '*.SAV' \\) -delete")

# 5. In a directory of 100,000 other entries: a configuration named in another case than on
#    disk (looked up by listing the directory) against one named exactly.
door "$work/crowd"
(cd "$work/crowd" && seq -w 1 100000 | sed 's/.*/NOTE&.TXT/' | xargs touch && mv DOOR.CFG door.cfg &&
  cp door.cfg EXACT.CFG)
restore="cd $work/crowd && printf 'Anna,875\r\n' >MARPLEX.SCO"
mean[caseless]=$(measure caseless "$work/crowd" "$restore" "$run")
mean[exact]=$(measure exact "$work/crowd" "$restore" "faketime '$date' $talmor MARPLEX EXACT.CFG >/dev/null")

ratio() { python3 -c "import sys; print(f'{float(sys.argv[1]) / float(sys.argv[2]):.2f}')" "$1" "$2"; }
ms() { python3 -c "import sys; print(f'{float(sys.argv[1]) * 1000:.1f}')" "$1"; }

echo "machine: $(nproc) cores, $(uname -r), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
printf '%-44s %10s %10s %7s %7s\n' "measure" "ms" "vs ms" "ratio" "target"
row() { printf '%-44s %10s %10s %7s %7s\n' "$1" "$(ms "$2")" "$(ms "$3")" "$(ratio "$2" "$3")" "$4"; }
row "complete run vs /bin/true" "${mean[run]}" "${mean[floor]}" "1.5"
row "1 GiB bulletins vs small ones" "${mean[bigbulletins]}" "${mean[run]}" "1.05"
row "1 GiB score file vs a small one" "${mean[bigscore]}" "${mean[smallscore]}" "1.05"
row "reset of 100,000 files vs find -delete" "${mean[reset]}" "${mean[find]}" "1.2"
row "caseless config lookup vs exact, 100k entries" "${mean[caseless]}" "${mean[exact]}" "2"

echo
echo "system calls of a complete run (strace -c):"
rm -rf "$work/small" && cp -a "$work/template" "$work/small"
preload=$(dpkg -L libfaketime 2>/dev/null | grep -m1 'libfaketime.so.1$')
(cd "$work/small" && strace -c -o "$work/strace.txt" -E LD_PRELOAD="$preload" -E FAKETIME="@$date" \
  "$talmor" MARPLEX DOOR.CFG >/dev/null)
cat "$work/strace.txt"
