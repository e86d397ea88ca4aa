#!/usr/bin/env bash
# Side by side in one run: the race frame of two builds (rounds alternated so both see the same load),
# each round a whole bench_render run (race frame, frame without the peloton, empty scene), then the
# medians of the rounds' figures and of their ratios to the empty scene.
# Usage: bench/render/compare.sh BASELINE_BUILD [BUILD] [ROUNDS] [bench_render options...]
set -euo pipefail
BASE="${1:?baseline build dir}"
CUR="${2:-build/release}"
ROUNDS="${3:-5}"
shift $(($# < 3 ? $# : 3))
here="$(dirname "$0")"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
echo "load at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((i = 0; i < ROUNDS; ++i)); do
  "$here/run.sh" "$BASE" "$@" 2>/dev/null | grep '^figures' >> "$out/base"
  "$here/run.sh" "$CUR" "$@" 2>/dev/null | grep '^figures' >> "$out/cur"
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$out/base" "$out/cur" "$BASE" "$CUR" <<'PY'
import statistics, sys
def rounds(path):
    rows = []
    for line in open(path):
        rows.append({k: float(v) for k, v in (f.split("=") for f in line.split()[1:])})
    return rows
for path, name in ((sys.argv[1], sys.argv[3]), (sys.argv[2], sys.argv[4])):
    rows = rounds(path)
    med = lambda k: statistics.median(r[k] for r in rows)
    each = ", ".join("%.2f" % r["ratio"] for r in rows)
    print(f"{name}: draw calls {med('draws'):.0f}, triangles {med('triangles'):.0f}, "
          f"race frame {med('with_ms'):.2f} ms, without peloton {med('without_ms'):.2f} ms, "
          f"empty scene {med('empty_ms'):.2f} ms, ratio to the empty scene {med('ratio'):.2f} "
          f"(rounds: {each})")
    if all("with_cpu_ms" in r for r in rows):
        print(f"  main thread per frame: race frame {med('with_cpu_ms'):.2f} ms, without peloton "
              f"{med('without_cpu_ms'):.2f} ms, empty scene {med('empty_cpu_ms'):.2f} ms, ratio "
              f"{statistics.median(r['with_cpu_ms'] / r['empty_cpu_ms'] for r in rows):.2f}")
    if all("with_all_cpu_ms" in r for r in rows):
        print(f"  every thread's processor time per frame (main and pixel threads): race frame "
              f"{med('with_all_cpu_ms'):.2f} ms, without peloton {med('without_all_cpu_ms'):.2f} ms, "
              f"empty scene {med('empty_all_cpu_ms'):.2f} ms")
PY
