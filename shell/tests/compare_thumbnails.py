#!/usr/bin/env python3
"""Compares the thumbnails the DLL handed out under Wine (PAM files written by
kavrol_thumbnail_dump) with the PNGs that `kavrol-preview --thumbnail SIZE` writes for the
same designs: every pixel, alpha included, must be equal.

usage: compare_thumbnails.py NATIVE_BIN DUMP_DIR SIZE[,SIZE...] DESIGN...

Exits 77 (skipped) when NATIVE_BIN is empty, 0 when every picture is equal, 1 otherwise.
"""
import os
import subprocess
import sys

from compare_with_cli import SKIPPED, read_png


def read_pam(path):
    data = open(path, "rb").read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in data[:end].split(b"\n")[1:-2])
    if data[:3] != b"P7\n" or fields[b"DEPTH"] != b"4" or fields[b"MAXVAL"] != b"255":
        raise ValueError(f"{path}: not an 8-bit RGBA PAM")
    width, height = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"])
    return width, height, data[end:end + width * height * 4]


def compare(native_bin, dump_dir, design, size):
    name = f"{os.path.basename(design)}-{size}"
    png = os.path.join(dump_dir, name + ".png")
    cli = os.path.join(native_bin, "kavrol-preview")
    run = subprocess.run([cli, "--thumbnail", str(size), "-o", png, design], capture_output=True, text=True)
    if run.returncode != 0 or not os.path.exists(png):
        print(f"{name}: {cli} failed ({run.returncode}): {run.stderr}")
        return False
    dll = read_pam(os.path.join(dump_dir, name + ".pam"))
    command_line = read_png(png, keep_alpha=True)
    if dll[:2] != command_line[:2]:
        print(f"{name}: sizes differ: DLL {dll[0]}x{dll[1]}, command line {command_line[0]}x{command_line[1]}")
        return False
    width = dll[0]
    differing = [i // 4 for i in range(0, len(dll[2]), 4) if dll[2][i:i + 4] != command_line[2][i:i + 4]]
    if differing:
        first = differing[0]
        print(f"{name}: {len(differing)} of {dll[0] * dll[1]} pixels differ; first at ({first % width}, {first // width})")
        return False
    print(f"{name}: DLL thumbnail and command-line thumbnail are equal ({dll[0]}x{dll[1]})")
    return True


def main(argv):
    if len(argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    native_bin, dump_dir, sizes = argv[1:4]
    if not native_bin:
        print("KAVROL_NATIVE_BIN is not set: nothing to compare with")
        return SKIPPED
    results = [compare(native_bin, dump_dir, design, int(size)) for design in argv[4:] for size in sizes.split(",")]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
