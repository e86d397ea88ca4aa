#!/usr/bin/env python3
"""Instruction counts of the race (callgrind): the step per rider and step, and whole headless races.

Usage: bench/race/instructions.py [build dir ...]
Each build dir (default build/release) needs bin/bench_race and bin/gruppetto-sim. Counts are exact
on a loaded machine; the load is printed beside them all the same.
"""
import os
import subprocess
import sys
import tempfile

RIDERS = 70
RACES = [(1, 2, 7), (5, 2, 7)]  # race, difficulty, seed


def callgrind(args, out, options=()):
    subprocess.run(["valgrind", "--tool=callgrind", *options, "--callgrind-out-file=" + out] + args,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)


# Collects only inside the step; the option after --toggle-collect, since that one turns the start's
# collection off.
IN_STEP = ("--toggle-collect=Cyclists::updateCyclists(float)", "--collect-atstart=no")


def total(out):
    with open(out) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    raise RuntimeError("no totals in " + out)


STEPS = 1500  # BM_UpdateCyclists70MidRace's fixed iteration count


DRAWN_STEP = "BM_UpdateCyclists70MidRace"
HEADLESS_STEP = "BM_HeadlessUpdateCyclists70MidRace"  # absent from builds older than it


def has_benchmark(bindir, name):
    listed = subprocess.run([os.path.join(bindir, "bench_race"), "--benchmark_list_tests"],
                            capture_output=True, text=True, check=True).stdout
    return any(line.split("/")[0] == name for line in listed.splitlines())


def step_per_rider(bindir, tmp, name=DRAWN_STEP):
    """Instructions of the measured steps only (the benchmark's MeasuredStep), per rider and step."""
    out = os.path.join(tmp, "step.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--toggle-collect=*MeasuredStep*",
                    "--callgrind-out-file=" + out, os.path.join(bindir, "bench_race"),
                    "--benchmark_filter=^" + name + "/"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return total(out) / STEPS / RIDERS, STEPS


def main():
    builds = sys.argv[1:] or ["build/release"]
    print("load:", open("/proc/loadavg").read().split()[:3])
    for build in builds:
        bindir = os.path.join(build, "bin")
        with tempfile.TemporaryDirectory() as tmp:
            per, calls = step_per_rider(bindir, tmp)
            print(f"{build}: step {per:.0f} instructions per rider and step ({calls} steps of {RIDERS} riders), "
                  "drawn")
            if has_benchmark(bindir, HEADLESS_STEP):
                per, calls = step_per_rider(bindir, tmp, HEADLESS_STEP)
                print(f"{build}: step {per:.0f} instructions per rider and step ({calls} steps of {RIDERS} "
                      "riders), headless")
            for race, difficulty, seed in RACES:
                out = os.path.join(tmp, f"race{race}.out")
                args = [os.path.join(bindir, "gruppetto-sim"), "--race", str(race), "--difficulty",
                        str(difficulty), "--seed", str(seed), "--json"]
                callgrind(args, out)
                whole = total(out)
                callgrind(args, out, IN_STEP)
                step = total(out)
                print(f"{build}: whole headless race {race} (difficulty {difficulty}, seed {seed}): "
                      f"{whole:,} instructions, {step:,} in the step, {whole - step:,} outside it")
    print("load:", open("/proc/loadavg").read().split()[:3])


if __name__ == "__main__":
    main()
