#!/usr/bin/env python3
"""Writes a BVH capture of random motion, for measuring what an import costs.

    scripts/make_capture.py JOINTS FRAMES OUT.bvh [--seed N] [--limb N]

The hips carry six channels (position and rotation); every other joint
three rotations, in limbs of up to --limb joints (20 unless told) hanging from
the hips. Every value is a whole number from 0 to 99, drawn with the seed
given (1 unless told), so one command always writes the same file: 250
joints and 200 frames make a file of about 460 KB.
"""
import argparse
import random


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("joints", type=int)
    ap.add_argument("frames", type=int)
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--limb", type=int, default=20)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    lines = ["HIERARCHY", "ROOT Hips", "{", "  OFFSET 0 0 0",
             "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation"]
    left = a.joints - 1
    limb = 0
    while left > 0:
        n = min(a.limb, left)
        for k in range(n):
            pad = "  " * (k + 1)
            lines += [f"{pad}JOINT L{limb}_{k}", pad + "{", f"{pad}  OFFSET {limb % 5 - 2} {2 if k else 1} {limb % 3}",
                      f"{pad}  CHANNELS 3 Zrotation Xrotation Yrotation"]
        pad = "  " * (n + 1)
        lines += [pad + "End Site", pad + "{", pad + "  OFFSET 0 1 0", pad + "}"]
        for k in reversed(range(n)):
            lines.append("  " * (k + 1) + "}")
        left -= n
        limb += 1
    lines += ["}", "MOTION", f"Frames: {a.frames}", "Frame Time: 0.008333"]
    values = 6 + 3 * (a.joints - 1)
    for _ in range(a.frames):
        lines.append(" ".join(str(rng.randrange(100)) for _ in range(values)))
    with open(a.out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
