#!/usr/bin/env python3
"""Compares the context menu's picture of a design (a PPM written by kavrol_menu_dump under
Wine) with the PNG that the command-line previewer writes for the same design.

usage: compare_with_cli.py NATIVE_BIN MENU.ppm DESIGN WORK_DIR

Exits 77 (skipped) when NATIVE_BIN is empty, 0 when every pixel is equal, 1 otherwise.
Only the standard library is used: zlib inflates the PNG's image data.
"""
import os
import struct
import subprocess
import sys
import zlib

SKIPPED = 77


def read_ppm(path):
    data = open(path, "rb").read()
    fields = []
    at = 0
    while len(fields) < 4:  # magic, width, height, maximum
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    at += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at:at + width * height * 3]


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path, keep_alpha=False):
    """RGB (or, with keep_alpha, RGBA) pixels of a non-interlaced 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError(f"{path}: unsupported PNG (depth {depth}, colour type {colour}, interlace {interlace})")
    channels = 3 if colour == 2 else 4
    stride = width * channels
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            upper_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                line[i] = (line[i] + paeth(left, up, upper_left)) & 255
        rows.append(line)
        previous = line
    if keep_alpha:
        if channels != 4:
            raise ValueError(f"{path}: no alpha channel")
        return width, height, b"".join(bytes(line) for line in rows)
    rgb = bytearray()
    for line in rows:
        for x in range(width):
            rgb += line[x * channels:x * channels + 3]
    return width, height, bytes(rgb)


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    native_bin, menu_ppm, design, work_dir = argv[1:]
    if not native_bin:
        print("KAVROL_NATIVE_BIN is not set: nothing to compare with")
        return SKIPPED
    cli = os.path.join(native_bin, "kavrol-preview")
    png = os.path.join(work_dir, "cli-picture.png")
    run = subprocess.run([cli, "-o", png, design], capture_output=True, text=True)
    print(run.stdout, end="")
    if run.returncode != 0 or not os.path.exists(png):
        print(f"{cli} failed ({run.returncode}): {run.stderr}", file=sys.stderr)
        return 1
    menu = read_ppm(menu_ppm)
    command_line = read_png(png)
    if menu[:2] != command_line[:2]:
        print(f"sizes differ: menu {menu[0]}x{menu[1]}, command line {command_line[0]}x{command_line[1]}")
        return 1
    width = menu[0]
    differing = [i // 3 for i in range(0, len(menu[2]), 3) if menu[2][i:i + 3] != command_line[2][i:i + 3]]
    if differing:
        first = differing[0]
        print(f"{len(differing)} of {menu[0] * menu[1]} pixels differ; first at ({first % width}, {first // width})")
        return 1
    print(f"menu picture and command-line picture are equal ({menu[0]}x{menu[1]})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
