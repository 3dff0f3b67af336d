#!/usr/bin/env python3
"""What a BVH capture costs dravik-import: writes a series of generated
captures and imports each with /usr/bin/time, printing file size, seconds
and peak memory (the figures of docs/reliability.md).

    scripts/bvh_cost.py build-rel/tools/import/dravik-import
    taskset -c 5 scripts/bvh_cost.py build-rel/tools/import/dravik-import --cases 10x50000 chain256x2000

A case is JOINTSxFRAMES (limbs of up to 20 joints hanging from the hips,
values with two decimals, 50 different rows repeated), JOINTSxFRAMESr (the
same with every value drawn afresh), JOINTSxFRAMESd (every value a random
single digit: the most numbers a file of its size holds), JOINTSxFRAMESw
(whole degrees from -90 to 90 at random), JOINTSxFRAMESz (every value 0) or chainDEPTHxFRAMES
(one chain that deep, random values, or as d, w or z say). The root has 6 channels, every other
joint 3. Files are written to --dir (a temporary folder by default) and kept
with --keep. With --write OUT, the one case given is written to OUT and nothing is imported:

    scripts/bvh_cost.py --write /tmp/capture_250x200.bvh --cases 250x200w
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

SERIES = ["10x100", "100x100", "100x1000", "10x10000", "1000x100", "1000x1000", "100x10000", "10x100000",
          "250x200r", "chain256x2000", "10x50000", "100x5000", "1000x500", "chain256x1800", "250x200w",
          "chain256x2000w", "1000x1650z", "100x16500d", "1000x1650d", "1000x500w", "3800x130w"]


def parents_of(joints, chain):
    """Each joint's parent: one chain, or limbs of up to 20 hanging from the root."""
    if chain:
        return [-1] + list(range(joints - 1))
    parents = [-1]
    for i in range(1, joints):
        parents.append(0 if (i - 1) % 20 == 0 else i - 1)
    return parents


def hierarchy(parents):
    children = [[] for _ in parents]
    for i, p in enumerate(parents[1:], 1):
        children[p].append(i)
    out = ["HIERARCHY"]
    # Written without recursion: a chain is deeper than Python's stack.
    stack = [(0, 0, True)]
    while stack:
        joint, depth, opening = stack.pop()
        pad = "  " * depth
        if not opening:
            out.append(pad + "}")
            continue
        if joint == 0:
            out += ["ROOT Hips", "{", "  OFFSET 0.00 0.00 0.00",
                    "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation"]
        else:
            out += [pad + "JOINT J%d" % joint, pad + "{", pad + "  OFFSET 0.00 2.00 0.00",
                    pad + "  CHANNELS 3 Zrotation Xrotation Yrotation"]
        stack.append((joint, depth, False))
        if not children[joint]:
            out += [pad + "  End Site", pad + "  {", pad + "    OFFSET 0.00 1.00 0.00", pad + "  }"]
        for child in reversed(children[joint]):
            stack.append((child, depth + 1, True))
    return out


def write_capture(path, case):
    m = re.fullmatch(r"(chain)?(\d+)x(\d+)([rdwz]?)", case)
    if not m:
        sys.exit("bvh_cost.py: %s is not a case" % case)
    chain, joints, frames, kind = bool(m.group(1)), int(m.group(2)), int(m.group(3)), m.group(4)
    if chain and not kind:
        kind = "r"
    rng = random.Random(case)
    columns = 6 + 3 * (joints - 1)

    def row():
        if kind == "z":
            return " ".join("0" for _ in range(columns))
        if kind == "w":
            return " ".join(str(rng.randint(-90, 90)) for _ in range(columns))
        if kind == "d":
            return " ".join(str(rng.randrange(10)) for _ in range(columns))
        return " ".join("%.2f" % rng.uniform(-30, 30) for _ in range(columns))

    with open(path, "w") as f:
        f.write("\n".join(hierarchy(parents_of(joints, chain))) + "\n")
        f.write("MOTION\nFrames: %d\nFrame Time: 0.033333\n" % frames)
        rows = [row() for _ in range(50)] if kind == "" else None
        for i in range(frames):
            f.write((rows[i % 50] if rows else row()) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("importer", nargs="?")
    parser.add_argument("--cases", nargs="+", default=SERIES)
    parser.add_argument("--dir")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--write", metavar="OUT")
    args = parser.parse_args()
    if args.write:
        if len(args.cases) != 1:
            parser.error("--write takes one case")
        write_capture(args.write, args.cases[0])
        return
    if not args.importer:
        parser.error("the importer is needed unless --write is given")
    folder = args.dir or tempfile.mkdtemp(prefix="bvh-cost-")
    os.makedirs(folder, exist_ok=True)
    print("%-16s %9s %8s %9s %s" % ("case", "file MB", "time s", "peak MB", "status"))
    for case in args.cases:
        path = os.path.join(folder, case + ".bvh")
        if not os.path.exists(path):
            write_capture(path, case)
        out = os.path.join(folder, case + ".out")
        shutil.rmtree(out, ignore_errors=True)
        run = subprocess.run(["/usr/bin/time", "-f", "%e %M", args.importer, path, "-o", out],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        lines = run.stderr.strip().splitlines()
        seconds, kilobytes = lines[-1].split()
        status = "exit %d" % run.returncode + ("" if run.returncode == 0 else ": " + " ".join(lines[:-1]))
        print("%-16s %9.1f %8s %9.0f %s" % (case, os.path.getsize(path) / 1e6, seconds, int(kilobytes) / 1024,
                                            status), flush=True)
        shutil.rmtree(out, ignore_errors=True)
        if not args.keep:
            os.remove(path)
    if not args.keep and not args.dir:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
