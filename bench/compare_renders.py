#!/usr/bin/env python3
"""Compares two folders written by render_corpus.sh: every PNG by its decoded pixels (two
encoders may write the same picture differently), every other file byte for byte.
Usage: bench/compare_renders.py OUT_A OUT_B   (exit status 1 when anything differs)"""
import os
import struct
import sys
import zlib


def pixels(path):
    data = open(path, "rb").read()
    at, idat, header = 8, b"", None
    while at < len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        kind = data[at + 4:at + 8]
        if kind == b"IHDR":
            header = struct.unpack(">IIBB", data[at + 8:at + 18])
        elif kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    width, height, depth, colour = header
    bpp = {2: 3, 6: 4, 0: 1, 4: 2}[colour] * depth // 8
    raw, stride = zlib.decompress(idat), width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b, c = previous[x], (previous[x - bpp] if x >= bpp else 0)
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return header, b"".join(rows)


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
