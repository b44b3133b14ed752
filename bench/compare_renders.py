#!/usr/bin/env python3
"""Compares two folders written by render_corpus.sh: every PNG by its decoded pixels (two
encoders may write the same picture differently), every other file byte for byte.
Usage: bench/compare_renders.py OUT_A OUT_B   (exit status 1 when anything differs)"""
import os
import sys

# The PNG reader of the menu comparison test (8-bit RGB and RGBA, every filter).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell", "tests"))
from compare_with_cli import read_png  # noqa: E402


def pixels(path):
    return read_png(path, keep_alpha=path_has_alpha(path))


def path_has_alpha(path):
    with open(path, "rb") as f:
        header = f.read(26)
    return header[25] == 6  # IHDR colour type: RGB with alpha


def files(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def main(a, b):
    left, right, differ = files(a), files(b), 0
    for name in sorted(left ^ right):
        print("only in one:", name)
        differ += 1
    for name in sorted(left & right):
        pa, pb = os.path.join(a, name), os.path.join(b, name)
        same = pixels(pa) == pixels(pb) if name.endswith(".png") else open(pa, "rb").read() == open(pb, "rb").read()
        if not same:
            print("differs:", name)
            differ += 1
    print(f"{len(left & right)} files compared, {differ} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
