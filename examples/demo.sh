#!/usr/bin/env bash
# Builds talmor and runs it on a scratch copy of the example door directory (one game, as every
# door directory should hold): first dated the first of this month, then, with a new champion
# in the score file, the first of next month.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# What the demo needs: a compiler and CMake to build the program, faketime to date its runs.
missing=()
for command in cmake make g++ faketime; do
  command -v "$command" >/dev/null || missing+=("$command")
done
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "== installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "demo: needs ${missing[*]} (apt-get install ${missing[*]})" >&2
    exit 1
  fi
fi

# Only the program is built, without the tests (no GoogleTest needed), in a build directory of
# its own; the compiler's output is kept for a failed build.
build="$root/build-demo"
echo "== building talmor in $build, which takes a while the first time"
scratch=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$scratch" "$log"' EXIT
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALMOR_TESTS=OFF &&
       cmake --build "$build" --parallel 2 --target talmor; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "demo: the build failed" >&2
  exit 1
fi
echo "== built $build/talmor"

cp -a "$root/examples/door/." "$scratch/"
first=$(date +%Y-%m-01)
next=$(date -d "$first +1 month" +%Y-%m-01)

run() {
  local status=0
  (cd "$scratch" && faketime "$1 08:00:00" "$build/talmor" MARPLEX DOOR.CFG) || status=$?
  echo "(exit status $status)"
}

show() {
  echo; echo "== TALMOR.ASC"; cat "$scratch/TALMOR.ASC"
  # The bulletin begins with a screen clear, left out here so that this output stays readable.
  echo "== TALMOR.ANS, as a caller's terminal shows it"
  sed 's/\x1b\[2J//' "$scratch/TALMOR.ANS"; printf '\033[0m'
}

before=$(ls "$scratch")
echo "== the door directory: $(echo $before)"
echo "== talmor --dry-run MARPLEX DOOR.CFG, dated $first: what the run will do, changing nothing"
(cd "$scratch" && faketime "$first 08:00:00" "$build/talmor" --dry-run MARPLEX DOOR.CFG) |
  tr -d '\r' | sed -n '/^== Dry run/,$p'
[ "$(ls "$scratch")" = "$before" ] && echo "(the directory is as it was)"
echo
echo "== talmor MARPLEX DOOR.CFG, dated $first"
run "$first"
show
echo "== removed: $(comm -23 <(echo "$before") <(ls "$scratch") | tr '\n' ' ')"

# A champion whose name holds a Synchronet code: each @ is printed as a full stop, so that the
# code cannot hang up on the callers who read the bulletin (--keep-board-codes keeps it).
printf 'Bob@HANGUP@ Brown,910,30\r\nAnna Maria de la Cruz,640,29\r\n' > "$scratch/MARPLEX.SCO"
echo; echo "== a month later, with a new MARPLEX.SCO (its champion: Bob@HANGUP@ Brown):"
echo "== talmor MARPLEX DOOR.CFG, dated $next"
run "$next"
show

if command -v ansilove >/dev/null; then
  echo; echo "== rendering the ANSI bulletin with ansilove"
  ansilove -o "$build/TALMOR.ANS.png" "$scratch/TALMOR.ANS" >/dev/null &&
    echo "== the ANSI bulletin rendered to $build/TALMOR.ANS.png"
else
  echo; echo "== install ansilove (apt-get install ansilove) to render the ANSI bulletin to a PNG"
fi
