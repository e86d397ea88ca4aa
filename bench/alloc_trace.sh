#!/usr/bin/env bash
# Where the counted allocations come from: runs a render benchmark with GRUPPETTO_ALLOC_TRACE=N and
# prints each distinct call stack (inlined calls included, with file and line where the build has
# debug information: a RelWithDebInfo build of the benchmarks reads best), the most frequent first.
# Usage: bench/alloc_trace.sh [build dir] [N] [benchmark options]; BENCH=menu traces bench_menu.
set -euo pipefail
BUILD_DIR="${1:-build/release}"
N="${2:-400}"
shift 2 || shift $#
BIN="$BUILD_DIR/bin/bench_${BENCH:-render}"
OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT
export SDL_AUDIODRIVER=dummy GRUPPETTO_ALLOC_TRACE="$N"
xvfb-run -a -s "-screen 0 1080x1920x24" "$BIN" "$@" 2>"$OUT" >/dev/null || true
python3 - "$OUT" <<'PY'
import collections, subprocess, sys
stacks, cur = [], None
for line in open(sys.argv[1], errors="replace"):
    if line.startswith("--- allocation"):
        cur = []
        stacks.append(cur)
    elif line.startswith("@ ") and cur is not None:
        _, obj, off = line.split()
        cur.append((obj, off))
    else:
        cur = None
DEPTH = 16
wanted = collections.defaultdict(set)
for stack in stacks:
    for obj, off in stack[:DEPTH + 4]:
        wanted[obj].add(off)
names = {}
for obj, offs in wanted.items():
    offs = sorted(offs)
    if obj == "?":
        continue
    r = subprocess.run(["addr2line", "-f", "-C", "-i", "-a", "-e", obj] + offs, capture_output=True, text=True)
    cur = None
    for line in r.stdout.splitlines():
        if line.startswith("0x"):
            addr = line
            key = (obj, "0x%x" % int(addr, 16))
            names[key] = []
            cur = key
        elif cur is not None:
            names[cur].append(line)
def show(frame):
    obj, off = frame
    lines = names.get((obj, "0x%x" % int(off, 16)), [])
    base = obj.split("/")[-1]
    if not lines:
        return [f"{base} {off}"]
    pairs = [lines[i] + "  " + (lines[i + 1] if i + 1 < len(lines) else "") for i in range(0, len(lines), 2)]
    return [p.replace("\n", "") for p in pairs] if base.startswith("bench_") else [f"{pairs[0]}  [{base}]"]
def own(frame):
    return any("alloc_counter" in l for l in names.get((frame[0], "0x%x" % int(frame[1], 16)), []))
trimmed = []
for s in stacks:
    while s and own(s[0]):
        s = s[1:]
    trimmed.append(tuple(s[:DEPTH]))
counts = collections.Counter(trimmed)
print(f"{len(stacks)} allocations traced, {len(counts)} distinct stacks")
for stack, n in counts.most_common():
    print(f"\n{n} x")
    for f in stack:
        for l in show(f):
            print("   ", l)
PY
