#!/usr/bin/env python3
"""Writes the committed seed corpora of the fuzz targets: a few valid and
edge-case inputs each, in the byte layout the targets read (FuzzInput.h:
little-endian fields from the front). Run from anywhere; rewrites
fuzz/corpus/<target>/seed-*."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def u8(v):
    return struct.pack("<B", v & 0xFF)


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def i32(v):
    return struct.pack("<i", v)


def u64(v):
    return struct.pack("<Q", v & 0xFFFFFFFFFFFFFFFF)


# fuzz_flip ----------------------------------------------------------------
# Modes of stride and scanline: 0 default, 1 base + raw % 256, 2 base - raw,
# 3 raw, 4 raw % 4096. Modes of bufSize: 0 extent, 1 extent - raw, 2 raw,
# 3 zero, 4 extent + raw % 256.
def flip(rotation, flip_byte, width, height, stride=(0, 0), scanline=(0, 0),
         size=(0, 0), null_addr=False, seed=0x1234567):
    table = {0: 0, 90: 1, 180: 2, 270: 3}
    out = u8(table[rotation]) if rotation in table else u8(4) + i32(rotation)
    out += u8(flip_byte) + u16(width) + u16(height)
    out += u8(stride[0]) + u32(stride[1])
    out += u8(scanline[0]) + u32(scanline[1])
    out += u8(size[0]) + u32(size[1])
    out += u8(7 if null_addr else 0) + u32(seed)
    return out


FLIP_SEEDS = {
    "mirror-64x48": flip(0, 1, 64, 48),
    "mirror-odd-7x5-short": flip(180, 1, 7, 5, size=(1, 9)),
    "mirror-width3mod4-stride": flip(0, 0xFF, 11, 6, stride=(1, 5), scanline=(1, 2)),
    "flip-65x33-cut": flip(90, 1, 65, 33, stride=(1, 3), size=(1, 700)),
    "flip-overlap-rows": flip(270, 1, 40, 12, stride=(2, 30), size=(0, 0)),
    "flip-negative-rotation": flip(-90, 2, 16, 8, scanline=(4, 3)),
    "flip-huge-stride": flip(90, 1, 8, 8, stride=(3, 0xFFFFFFFF), size=(2, 5000)),
    "huge-scanline": flip(0, 1, 8, 8, scanline=(3, 0x80000000), size=(4, 17)),
    "no-flip": flip(0, 0, 32, 32),
    "null-addr": flip(90, 1, 32, 32, null_addr=True),
    "empty-buffer": flip(180, 1, 32, 32, size=(3, 0)),
}


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.startswith("seed-"):
            os.remove(os.path.join(folder, name))
    for name, data in seeds.items():
        with open(os.path.join(folder, "seed-" + name), "wb") as f:
            f.write(data)


def main():
    write("fuzz_flip", FLIP_SEEDS)
    return 0


if __name__ == "__main__":
    sys.exit(main())
