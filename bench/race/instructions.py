#!/usr/bin/env python3
"""Instruction counts of the race (callgrind): the step per rider and step, and whole headless races.

Usage: bench/race/instructions.py [build dir ...]
Each build dir (default build/release) needs bin/bench_race and bin/gruppetto-sim. Counts are exact
on a loaded machine; the load is printed beside them all the same.
"""
import os
import re
import subprocess
import sys
import tempfile

RIDERS = 70
RACES = [(1, 2, 7), (5, 2, 7)]  # race, difficulty, seed


def callgrind(args, out):
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + args,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)


def total(out):
    with open(out) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    raise RuntimeError("no totals in " + out)


def step_per_rider(bindir, tmp):
    out = os.path.join(tmp, "step.out")
    callgrind([os.path.join(bindir, "bench_race"), "--benchmark_filter=BM_UpdateCyclists70MidRace",
               ], out)
    tree = subprocess.run(["callgrind_annotate", "--tree=caller", "--inclusive=yes", out],
                          capture_output=True, text=True, check=True).stdout
    # The step's cost as called by the benchmark loop (not by the frames that ride to mid-race).
    lines = tree.splitlines()
    for i, line in enumerate(lines):
        if re.search(r"\*\s+\S*Cyclists::updateCyclists", line):
            for prev in reversed(lines[max(0, i - 10):i]):
                m = re.match(r"\s*([\d,]+)\s.*<\s.*BM_UpdateCyclists70MidRace.*\(([\d,]+)x\)", prev)
                if m:
                    ir = int(m.group(1).replace(",", ""))
                    calls = int(m.group(2).replace(",", ""))
                    return ir / calls / RIDERS, calls
    raise RuntimeError("no step calls found in " + out)


def main():
    builds = sys.argv[1:] or ["build/release"]
    print("load:", open("/proc/loadavg").read().split()[:3])
    for build in builds:
        bindir = os.path.join(build, "bin")
        with tempfile.TemporaryDirectory() as tmp:
            per, calls = step_per_rider(bindir, tmp)
            print(f"{build}: step {per:.0f} instructions per rider and step ({calls} steps of {RIDERS} riders)")
            for race, difficulty, seed in RACES:
                out = os.path.join(tmp, f"race{race}.out")
                callgrind([os.path.join(bindir, "gruppetto-sim"), "--race", str(race), "--difficulty",
                           str(difficulty), "--seed", str(seed), "--json"], out)
                print(f"{build}: whole headless race {race} (difficulty {difficulty}, seed {seed}): "
                      f"{total(out):,} instructions")
    print("load:", open("/proc/loadavg").read().split()[:3])


if __name__ == "__main__":
    main()
