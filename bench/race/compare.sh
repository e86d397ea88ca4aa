#!/usr/bin/env bash
# Side by side in one run: the race step's median time of two builds, drawn and headless (rounds
# alternated so both see the same load), then their callgrind instruction counts (step per rider,
# whole races 1 and 5).
# Usage: bench/race/compare.sh BASELINE_BUILD [BUILD] [ROUNDS]
set -euo pipefail
BASE="${1:?baseline build dir}"
CUR="${2:-build/release}"
ROUNDS="${3:-5}"
median() { grep -o 'median_us=[0-9.]*' | cut -d= -f2; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
# The headless step (nothing drawn) where a build has it; a build older than it has only the one step.
step() {
  local name=BM_UpdateCyclists70MidRace listed
  listed="$("$1/bin/bench_race" --benchmark_list_tests)"
  if [[ $2 == headless && $listed == *BM_HeadlessUpdateCyclists70MidRace/* ]]; then
    name=BM_HeadlessUpdateCyclists70MidRace
  fi
  "$1/bin/bench_race" --benchmark_filter="^$name/" 2>/dev/null | median
}
for kind in drawn headless; do
  b=() c=()
  for ((i = 0; i < ROUNDS; ++i)); do
    b+=("$(step "$BASE" $kind)")
    c+=("$(step "$CUR" $kind)")
  done
  python3 - "$kind" "${b[*]}" "${c[*]}" <<'PY'
import statistics, sys
b = [float(x) for x in sys.argv[2].split()]
c = [float(x) for x in sys.argv[3].split()]
mb, mc = statistics.median(b), statistics.median(c)
print(f"step median time, {sys.argv[1]}: baseline {mb:.2f} us, this build {mc:.2f} us, ratio {mc / mb:.2f}")
print("  rounds baseline:", b)
print("  rounds this build:", c)
PY
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$(dirname "$0")/instructions.py" "$BASE" "$CUR"
