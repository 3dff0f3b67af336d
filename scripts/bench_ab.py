#!/usr/bin/env python3
"""Interleaved A/B of two dravik-bench builds: each round runs A then B (the
next round B then A), each pinned to one core, and prints each benchmark's
median real time for both and their ratio B/A.

    scripts/bench_ab.py OLD/build-rel/tools/dravik-bench build-rel/tools/dravik-bench 5 5 'BM_PoseWalk' [--sse2]

Arguments: A, B, the core (or taskset list), the rounds, the benchmark filter;
anything after is passed to both programs.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) < 6 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help") else 2
    a, b, core, rounds, pattern = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
    extra = sys.argv[6:]
    times = {a: {}, b: {}}
    for r in range(rounds):
        for exe in ([a, b] if r % 2 == 0 else [b, a]):
            with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as f:
                out = f.name
            subprocess.run(["taskset", "-c", core, exe, "--benchmark_filter=" + pattern, "--benchmark_out=" + out,
                            "--benchmark_out_format=json", "--benchmark_min_time=0.2"] + extra,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            with open(out) as f:
                for bm in json.load(f)["benchmarks"]:
                    times[exe].setdefault(bm["name"], []).append(bm["real_time"])
            os.unlink(out)
    for name, before in times[a].items():
        if name not in times[b]:
            continue
        ma, mb = statistics.median(before), statistics.median(times[b][name])
        print(f"{name:60s} {ma:12.1f} {mb:12.1f} {mb / ma:6.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
