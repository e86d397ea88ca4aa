#!/usr/bin/env bash
# Side by side in one run: the race step's median time of two builds (rounds alternated so both see
# the same load), then their callgrind instruction counts (step per rider, whole races 1 and 5).
# Usage: bench/race/compare.sh BASELINE_BUILD [BUILD] [ROUNDS]
set -euo pipefail
BASE="${1:?baseline build dir}"
CUR="${2:-build/release}"
ROUNDS="${3:-5}"
median() { grep -o 'median_us=[0-9.]*' | cut -d= -f2; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
b=() c=()
for ((i = 0; i < ROUNDS; ++i)); do
  b+=("$("$BASE/bin/bench_race" --benchmark_filter=BM_UpdateCyclists70MidRace 2>/dev/null | median)")
  c+=("$("$CUR/bin/bench_race" --benchmark_filter=BM_UpdateCyclists70MidRace 2>/dev/null | median)")
done
python3 - "${b[*]}" "${c[*]}" <<'PY'
import statistics, sys
b = [float(x) for x in sys.argv[1].split()]
c = [float(x) for x in sys.argv[2].split()]
mb, mc = statistics.median(b), statistics.median(c)
print(f"step median time: baseline {mb:.2f} us, this build {mc:.2f} us, ratio {mc / mb:.2f}")
print("  rounds baseline:", b)
print("  rounds this build:", c)
PY
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$(dirname "$0")/instructions.py" "$BASE" "$CUR"
