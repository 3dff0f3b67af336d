#!/usr/bin/env python3
"""The performance table of docs/performance.md, before and after, in one run.

usage: scripts/perf_table.py [--before REV] [--cpu N] [--rounds R] [--jobs J] [--keep]

Builds dravik-bench in Release twice: from this tree (in build-perf/) and
from revision REV (in a temporary git worktree, with this tree's
tools/bench/, tools/characters/ and tools/CMakeLists.txt copied in, so both
run the same cases). Then runs the two programs one after the other, alternating which
goes first, R times, pinned to core N with taskset, and prints one
markdown table of the medians against the targets. The worktree is removed
at the end unless --keep is given.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# main before the performance work on skinning, pose, loading and drawing.
DEFAULT_BEFORE = "1564fa4"

FILTER = ("BM_SkinDeform|BM_SkinFighter|BM_SkinWalker|BM_PoseWalk|BM_SkelLoad$|BM_SkelRawReadFresh|"
          "BM_SkinDraw|SamplingSteady/|SamplingRandom/|SamplingSteadyWalker|SamplingRandomWalker")


def run(cmd, **kw):
    print("+ " + " ".join(cmd), file=sys.stderr)
    subprocess.run(cmd, check=True, **kw)


def build(source, build_dir, jobs):
    run(["cmake", "-S", source, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DDRAVIK_BUILD_TESTS=OFF"],
        stdout=subprocess.DEVNULL)
    run(["cmake", "--build", build_dir, "-j%d" % jobs, "--target", "dravik-bench"], stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "tools", "dravik-bench")


def bench(program, cpu):
    out = subprocess.run(["taskset", "-c", str(cpu), program, "--benchmark_filter=" + FILTER,
                          "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    return json.loads(out)["benchmarks"]


UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def collect(results, into):
    for b in results:
        if b.get("error_occurred"):
            continue
        # CPU time: on a shared machine the wall clock also counts the time
        # other processes held the core. The drawing cases time the calling
        # thread's CPU themselves (manual time, reported as real time); the
        # per_vertex and per_bone counters are rates over CPU time already.
        manual = b["name"].endswith("/manual_time")
        name = b["name"].replace("/manual_time", "")
        seconds = b["real_time" if manual else "cpu_time"] * UNIT[b["time_unit"]]
        entry = into.setdefault(name, {"time": [], "per_vertex": [], "per_bone": []})
        entry["time"].append(seconds)
        for counter in ("per_vertex", "per_bone"):
            if counter in b:
                entry[counter].append(b[counter])


def median(side, name, counter):
    values = side.get(name, {}).get(counter, [])
    return statistics.median(values) if values else None


def ns(v):
    return "—" if v is None else "%.2f" % (v * 1e9)


def ms(v):
    return "—" if v is None else "%.2f ms" % (v * 1e3)


def verdict(ok):
    return "—" if ok is None else ("met" if ok else "not met")


def table(before, after):
    rows = []

    def row(case, target, b, a, ok):
        rows.append("| %s | %s | %s | %s | %s |" % (case, target, b, a, verdict(ok)))

    skins = [("a: 100k vertices, 4 influences, 60 bones, banded", "BM_SkinDeform%s/60/100000/4/0", 5.7),
             ("b: the same, scattered", "BM_SkinDeform%s/60/100000/4/1", 5.9),
             ("c: 2k vertices, 2 influences, 20 bones", "BM_SkinDeform%s/20/2000/2/0", 3.9),
             ("d: the demo fighter", "BM_SkinFighter%s", 2.6),
             ("the walking man (imported)", "BM_SkinWalker%s", None)]
    for case, pattern, target in skins:
        name = pattern % ""
        if name not in after:
            continue
        b, a = median(before, name, "per_vertex"), median(after, name, "per_vertex")
        row(case + ", ns per vertex", "≤ %.1f" % target if target else "—", ns(b), ns(a),
            None if target is None or a is None else a * 1e9 <= target)
        sse2 = pattern % "Sse2"
        bs, as_ = median(before, sse2, "per_vertex"), median(after, sse2, "per_vertex")
        if as_ is not None and a is not None:
            row("&nbsp;&nbsp;the same, SSE2 only", "≤ 1.3 × %.2f = %.2f" % (a * 1e9, 1.3 * a * 1e9), ns(bs),
                ns(as_), as_ <= 1.3 * a)
        ref = pattern % "Reference"
        br, ar = median(before, ref, "per_vertex"), median(after, ref, "per_vertex")
        if ar is not None:
            row("&nbsp;&nbsp;the per-influence reference loop", "—", ns(br), ns(ar), None)
    for bones in (20, 60, 250):
        name = "BM_PoseWalk/%d" % bones
        b, a = median(before, name, "per_bone"), median(after, name, "per_bone")
        row("pose + walk, %d bones, ns per bone" % bones, "≤ 10", ns(b), ns(a), None if a is None else a * 1e9 <= 10)
    for kind, bones, target, strict in (("steady", 20, 14, False), ("steady", 200, 12, False),
                                        ("random-time", 20, 40, True), ("random-time", 200, 40, True)):
        name = ("SamplingSteady/%d" if kind == "steady" else "SamplingRandom/%d") % bones
        b, a = median(before, name, "per_bone"), median(after, name, "per_bone")
        ok = None if a is None else (a * 1e9 < target if strict else a * 1e9 <= target)
        row("%s sampling, %d bones, ns per bone per sample" % (kind, bones), ("< %d" if strict else "≤ %d") % target,
            ns(b), ns(a), ok)
    for kind, name, target, strict in (("steady", "SamplingSteadyWalker", 14, False),
                                       ("random-time", "SamplingRandomWalker", 40, True)):
        if name not in after:
            continue
        b, a = median(before, name, "per_bone"), median(after, name, "per_bone")
        ok = None if a is None else (a * 1e9 < target if strict else a * 1e9 <= target)
        row("%s sampling, the walking man's walk (19 bones)" % kind, ("< %d" if strict else "≤ %d") % target, ns(b),
            ns(a), ok)
    bl, al = median(before, "BM_SkelLoad", "time"), median(after, "BM_SkelLoad", "time")
    bf, af = median(before, "BM_SkelRawReadFresh", "time"), median(after, "BM_SkelRawReadFresh", "time")
    row("loading 100k vertices (`Skeleton::load`)", "—", ms(bl), ms(al), None)
    row("&nbsp;&nbsp;raw read of the same file into fresh pages", "—", ms(bf), ms(af), None)
    if al and af:
        row("&nbsp;&nbsp;load / raw read", "≤ 2", "%.2f" % (bl / bf) if bl and bf else "—", "%.2f" % (al / af),
            al / af <= 2)
    bd, ad = median(before, "BM_SkinDraw", "time"), median(after, "BM_SkinDraw", "time")
    ai = median(after, "BM_SkinDrawImmediate", "time")
    row("one `draw` of 100k triangles, CPU time of the calling thread", "—", ms(bd), ms(ad), None)
    if ai is not None:
        row("&nbsp;&nbsp;immediate mode in the same build (`drawImmediate`)", "—", "—", ms(ai), None)
    if bd and ad:
        row("&nbsp;&nbsp;speed-up of `draw` over the immediate mode before", "≥ 1.8", "1.00", "%.2f" % (bd / ad),
            bd / ad >= 1.8)
    header = ["| case | target | before | after | |", "|---|---|---|---|---|"]
    return "\n".join(header + rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--before", default=DEFAULT_BEFORE, help="revision of the 'before' column")
    parser.add_argument("--cpu", type=int, default=3, help="core to pin the benchmarks to")
    parser.add_argument("--rounds", type=int, default=5, help="runs of each program")
    parser.add_argument("--jobs", type=int, default=8, help="build jobs")
    parser.add_argument("--keep", action="store_true", help="keep the 'before' worktree and build")
    args = parser.parse_args()

    after_program = build(ROOT, os.path.join(ROOT, "build-perf"), args.jobs)
    work = tempfile.mkdtemp(prefix="dravik-perf-before-")
    source = os.path.join(work, "src")
    try:
        run(["git", "-C", ROOT, "worktree", "add", "--detach", source, args.before], stdout=subprocess.DEVNULL)
        for folder in ("bench", "characters"):
            shutil.rmtree(os.path.join(source, "tools", folder), ignore_errors=True)
            shutil.copytree(os.path.join(ROOT, "tools", folder), os.path.join(source, "tools", folder))
        shutil.copy(os.path.join(ROOT, "tools", "CMakeLists.txt"), os.path.join(source, "tools", "CMakeLists.txt"))
        before_program = build(source, os.path.join(work, "build"), args.jobs)
        before, after = {}, {}
        for r in range(args.rounds):
            order = [(before_program, before), (after_program, after)]
            if r % 2:
                order.reverse()
            for program, into in order:
                print("round %d/%d: %s" % (r + 1, args.rounds, program), file=sys.stderr)
                collect(bench(program, args.cpu), into)
    finally:
        if not args.keep:
            subprocess.run(["git", "-C", ROOT, "worktree", "remove", "--force", source])
            shutil.rmtree(work, ignore_errors=True)
    print("Before: %s; after: %s. Medians of %d runs of each, one after the other on core %d." %
          (args.before, subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], capture_output=True,
                                       text=True).stdout.strip(), args.rounds, args.cpu))
    print()
    print(table(before, after))


if __name__ == "__main__":
    main()
