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


# fuzz_client_requests ----------------------------------------------------
# Steps: 0 IPE reprocess (both kinds), 1 ML AWB, 2 Bayer to YUV, 3 JPEG,
# 4 life cycle, 5 hand a session back, 6 engine answers. Pointers are
# picks: 0 src, 1 dst, 2 metadata, 3 null, 4 unregistered, 5 misaligned.
SRC, DST, META, NULL, UNKNOWN, MISALIGNED = range(6)
CALLER_YUV = 0x20


def ipe(how=0, w=64, h=48, fmt=CALLER_YUV, dst=(64, 48), src=SRC, meta=META,
        mode=1):
    out = u8(0) + u8(src) + i32(w) + i32(h) + i32(w) + i32(fmt) + i32(8)
    out += u8(DST) + i32(dst[0]) + i32(dst[1]) + i32(dst[0]) + i32(fmt) + i32(8)
    out += i32(mode) + u8(meta) + i32(7) + u8(1) + bytes(range(1, 25))
    out += i32(2) + i32(3) + u8(1) + bytes(range(0xA0, 0xB0))
    return out + u8(how)


def mlawb(how=0, w=64, h=48, meta=META):
    out = u8(1) + u8(SRC) + i32(w) + i32(h) + i32(w) + i32(CALLER_YUV)
    out += u8(DST) + i32(w) + i32(h) + i32(w) + i32(0) + i32(0x102)
    out += u8(meta) + u8(1) + bytes(range(1, 25))
    return out + u8(how)


def image(w, h, fmt, ptr):
    return i32(w) + i32(h) + i32(w) + i32(fmt) + u8(ptr)


def raw2yuv(null=False, raw_fmt=0, w=64, h=48):
    out = u8(2) + i32(0x33) + image(w, h, raw_fmt, SRC) + image(w, h, CALLER_YUV, DST)
    out += u8(META) + u8(1) + u8(1) + bytes(range(1, 25)) + u8(1) + i32(5)
    out += u8(1) + i32(6) + i32(7) + u8(1) + bytes(range(0xA0, 0xB0)) + i32(8)
    return out + u8(1 if null else 0)


def jpeg(how=0, fmt=0x20203859, w=64, h=48):
    out = u8(3) + i32(w) + i32(h) + i32(fmt) + u8(META) + u8(SRC) + u8(DST)
    out += i32(w) + i32(h) + i32(12) + i32(w) + i32(h) + u32(0x1FF) + u8(9)
    return out + u8(how)


def lifecycle(what, name=1):
    return u8(4) + u8(what) + u8(name)


def hand_back(pick):
    return u8(5) + u8(pick)


def engine(*fields):
    return u8(6) + b"".join(fields)


FAIL_CREATES = lambda n: u8(0) + u8(n)
QUERY = lambda present, v: u8(1) + u8(1 if present else 0) + i32(v)
RESULT = lambda v: u8(2) + u64(v)
MANUAL = u8(3) + u8(1)
INLINE = u8(3) + u8(0)
RUN_ONE = lambda i: u8(4) + u8(i)

# Asynchronous steps are bytes 0xC0 to 0xFE (low three bits pick the kind or
# Destroy/Stop/Init; 0xE0-0xEF without a completion, 0xF0-0xFE a null
# record); 0xFF ends the asynchronous clients and takes new ones.
def unpack(frame):
    return (u8(0xC0) + u8(SRC) + i32(64) + i32(48) + i32(80) + i32(0) + i32(64 * 48 * 2)
            + i32(10) + u8(DST) + i32(64) + i32(0x20) + i32(8192) + i32(8) + u32(0x101)
            + u8(0) + u8(META) + u8(1) + bytes(range(1, 25)) + i32(frame) + i32(frame % 4))


def raw2jpeg(frame):
    return (u8(0xC1) + u8(SRC) + i32(64) + i32(48) + i32(80) + i32(0) + i32(64 * 48 * 2)
            + u8(DST) + i32(64) + i32(8192) + u32(0x101) + u8(0) + u8(META) + u8(1)
            + bytes(range(1, 25)) + i32(frame) + i32(64) + i32(48) + i32(64) + i32(48))


def ife(frame, outputs=1):
    out = u8(0xC2) + u32(0x101) + i32(64) + i32(48) + i32(80) + i32(0) + u8(SRC) + u8(outputs)
    for _ in range(outputs):
        out += i32(64) + i32(48) + u8(DST)
    return out + u8(META) + u8(1) + bytes(range(1, 25)) + i32(frame) + u8(1)


def streaming(frame, bare=False):
    image = lambda ptr: u8(ptr) + i32(64) + i32(48) + i32(64) + i32(CALLER_YUV) + i32(8)
    return (u8(0xC3) + image(SRC) + image(DST) + u32(0x101) + u8(META) + i32(3) + u8(1)
            + bytes(range(1, 25)) + i32(frame) + u8(1) + u8(1 if bare else 0))


ASYNC_DESTROY_RAW = u8(0xC4)
ASYNC_DESTROY_YUV = u8(0xC5)

CLIENT_SEEDS = {
    "async-inline": unpack(1) + raw2jpeg(2) + ife(3) + streaming(4) + streaming(5, bare=True),
    "async-manual-out-of-order": engine(MANUAL) + unpack(1) + unpack(2) + raw2jpeg(3)
    + ife(4, outputs=2) + streaming(5) + engine(RUN_ONE(3)) + engine(RUN_ONE(0))
    + ASYNC_DESTROY_RAW + engine(RUN_ONE(1)) + streaming(6) + ASYNC_DESTROY_YUV + u8(0xFF),
    "async-refused-and-null": engine(FAIL_CREATES(2)) + unpack(1) + raw2jpeg(2) + u8(0xF0)
    + u8(0xF3) + u8(0xE0) + ife(3, outputs=0) + u8(0xC6) + i32(0) + u8(1) + i32(0) + u8(1),
    "ipe-shared-session": lifecycle(0) + ipe() + ipe() + ipe(dst=(32, 24)) + ipe(how=2),
    "ipe-query-and-handback": engine(QUERY(True, 5)) + ipe() + hand_back(1) + ipe()
    + engine(QUERY(False, 0)) + ipe() + hand_back(2),
    "ipe-refused-and-invalid": engine(FAIL_CREATES(1)) + ipe() + ipe(w=0) + ipe(how=1)
    + ipe(src=NULL) + ipe(meta=NULL) + ipe(w=0x7FFFFFFF, h=-1),
    "ipe-forget-handle": ipe() + lifecycle(2) + ipe() + lifecycle(11) + ipe(how=2),
    "multi-instance": ipe(how=4) + ipe(how=6, w=1, h=1) + engine(FAIL_CREATES(2)) + ipe(how=4),
    "mlawb": lifecycle(5) + mlawb() + mlawb(how=2) + mlawb(how=1) + mlawb(w=-5)
    + engine(FAIL_CREATES(1)) + mlawb() + mlawb(meta=NULL),
    "raw2yuv": lifecycle(8) + raw2yuv() + raw2yuv(raw_fmt=30) + raw2yuv(null=True)
    + engine(FAIL_CREATES(1)) + raw2yuv() + raw2yuv(w=0, h=-1) + lifecycle(9),
    "jpeg": jpeg() + jpeg(fmt=0) + jpeg(how=2) + jpeg(how=1) + jpeg(how=4)
    + engine(RESULT(1 << 32 | 77)) + jpeg() + engine(FAIL_CREATES(1)) + jpeg(),
    "manual-completions": engine(MANUAL) + ipe() + jpeg() + engine(RUN_ONE(0))
    + engine(INLINE) + mlawb() + lifecycle(10),
    "null-hand-backs": hand_back(0) + hand_back(4) + hand_back(8) + lifecycle(11),
}


# fuzz_frame_holder -------------------------------------------------------
# The first byte picks the client (even: from the pool). Steps: 0 hostile
# answer, 1 Register, 2 Destroy, 3 an operation on the registration,
# 4 find by key, 5-7 composite retrieval, 8 targets, 9 frame selection,
# 10 dual frame selection, 11 a new client. Tokens 0-15 are references,
# 16 is null. Counts: mode 0 small (u8), 1 around 1024, 2 u32, 3 zero.
def count(n):
    if n == 0:
        return u8(3)
    if n < 256:
        return u8(0) + u8(n)
    if 1021 <= n <= 1027:
        return u8(1) + u8(n - 1021)
    return u8(2) + u32(n)


def frames(camera, entries):
    out = u8(0) + u8(0) + u8(camera) + u8(len(entries))
    for token, number, key, reports in entries:
        out += u8(token) + u8(number % 16) + u8(number % 16) + u8(key) + u8(0 if reports else 1)
    return out


def refuse_camera(camera):
    return u8(0) + u8(1) + u8(camera)


def refuse_next(n):
    return u8(0) + u8(2) + u8(n)


def queue_status(kind, status):
    return u8(0) + u8(3) + u8(kind) + u8(1) + i32(status)


def af_status(status):
    return u8(0) + u8(4) + i32(status)


def register(camera):
    return u8(1) + u8(camera)


def destroy():
    return u8(2) + i32(0)


def on_registration(what, *fields):
    return u8(3) + u8(what) + b"".join(fields)


def find_by_key(camera, key, n, hdr=None, null_arrays=False):
    nulls = u8(7 if null_arrays else 0)
    hdr_bytes = u8(1) + count(0) if hdr is None else u8(0) + count(hdr)
    return u8(4) + u8(camera) + u8(key) + count(n) + nulls + nulls + hdr_bytes + u32(0)


def composite(which, camera, n, key, hdr=None, aux=(0, 0)):
    hdr_bytes = u8(1) + count(0) if hdr is None else u8(0) + count(hdr)
    out = u8(5) + u8(which) + u8(camera) + u32(9) + count(n) + u8(key) + u8(3) + u32(0)
    out += hdr_bytes
    if which == 2:
        out += u8(aux[0]) + count(aux[1])
    return out


def targets(frame, camera, n, null=False):
    return u8(8) + u8(0) + u8(frame) + u8(camera) + count(n) + u8(7 if null else 0) + u32(0)


def select(camera, n, negative=False):
    return u8(9) + u8(camera) + u32(1) + count(n) + u8(1 if negative else 0) + u8(0) + u8(0) + u8(2)


def select_dual(camera, n, aux_camera, aux_n):
    return (u8(10) + u8(camera) + u32(1) + count(n) + u8(0) + count(aux_n) + u8(0)
            + u8(aux_camera) + u8(0) + u8(0) + u8(0) + u8(2))


HELD = [(0, 3, 1, True), (1, 4, 1, True), (2, 5, 2, False), (3, 6, 1, True)]

HOLDER_SEEDS = {
    "registration-ops": u8(0) + frames(0, HELD) + register(0)
    + on_registration(0, u8(1)) + on_registration(1, u8(2), i32(4))
    + on_registration(2, i32(0)) + on_registration(3, u8(0), i32(3))
    + on_registration(4, u8(1)) + on_registration(5, u8(0), u8(0), u32(0))
    + on_registration(7) + destroy(),
    "find-by-key": u8(1) + frames(1, HELD) + find_by_key(1, 1, 2) + find_by_key(1, 1, 2, hdr=3)
    + find_by_key(1, 2, 4) + find_by_key(1, 3, 1) + find_by_key(1, 1, 1025)
    + find_by_key(1, 1, 0) + find_by_key(1, 1, 2, null_arrays=True) + find_by_key(1, 1, 2, hdr=5000),
    "composites": u8(0) + frames(2, HELD) + frames(3, HELD) + composite(0, 2, 2, 1)
    + composite(1, 2, 1, 1, hdr=3) + composite(2, 2, 2, 1, aux=(3, 2))
    + composite(2, 2, 0, 1, aux=(3, 2)) + composite(0, 2, 1024, 1),
    "targets": u8(0) + frames(0, HELD) + targets(3, 0, 2) + targets(5, 0, 4) + targets(9, 0, 1)
    + targets(3, 0, 1025) + targets(3, 0, 0) + targets(3, 0, 2, null=True),
    "refusals": u8(0) + frames(0, HELD) + refuse_next(1) + register(0) + register(0)
    + refuse_camera(1) + composite(0, 1, 2, 1) + queue_status(4, -5) + find_by_key(0, 1, 2)
    + queue_status(3, 16) + targets(3, 0, 2) + queue_status(6, 1) + composite(0, 0, 2, 1)
    + af_status(7) + on_registration(7) + destroy(),
    "selection": u8(1) + select(0, 3) + select(0, 2, negative=True) + select_dual(0, 2, 1, 3)
    + refuse_next(2) + select_dual(0, 1, 1, 1) + u8(11) + u8(0),
}


# Long sessions: the state that builds up over many steps (held frames
# replaced under live registrations, refusals that stay, queued statuses,
# several clients, a thousand registrations handed over) is what short
# inputs never reach, and libFuzzer starts its length limit at the longest
# seed. Steps read some fields only in some states, so the sessions keep
# the stored registration on cameras 0 and 1, which are never refused, and
# spend a refused registration at once on a find.
OPERATION_FIELDS = {0: u8(3), 1: u8(4) + i32(2), 2: i32(0), 3: u8(0) + i32(3), 4: u8(5),
                    5: u8(0) + u8(1) + u32(0), 6: b"", 7: b""}


def long_session(rounds):
    out = u8(0)
    for r in range(rounds):
        stored, cam, other = r % 2, r % 4, (r + 1) % 4
        held = [(t % 16, 3 + t, 1 + t % 2, t % 3 != 0) for t in range(r % 7 + 1)]
        out += frames(cam, held) + register(stored)
        out += on_registration(r % 8, OPERATION_FIELDS[r % 8])
        if r % 5 == 4:
            out += refuse_next(1)
        out += find_by_key(cam, 1, r % 5 + 1, hdr=(r % 3) if r % 2 else None)
        out += composite(r % 3, cam, r % 4 + 1, 1, hdr=2, aux=(other, r % 3 + 1))
        out += targets(3 + r % 4, cam, r % 6 + 1)
        out += select(cam, r % 4 + 1) + select_dual(cam, r % 3 + 1, other, r % 5)
        if r % 5 == 4:
            out += queue_status(r % 11, r - 3)
        if r % 7 == 6:
            out += refuse_camera(2 + r % 2)
        out += destroy()
        if r % 6 == 5:
            out += u8(11) + u8(r % 2)
    return out


def handed_over(rounds):
    out = u8(1) + frames(0, HELD) + frames(1, HELD)
    for r in range(rounds):
        out += select_dual(0, 1 + r % 2, 1, 1000 + r)
        out += composite(2, 0, 1 + r % 3, 1, aux=(1, 1021 + r % 7))
        out += composite(0, 1, 1024, 1) + find_by_key(0, 1, 1021 + r % 7, hdr=1024)
    return out


HOLDER_SEEDS["long-session"] = long_session(36)
HOLDER_SEEDS["handed-over"] = handed_over(4)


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
    write("fuzz_client_requests", CLIENT_SEEDS)
    write("fuzz_frame_holder", HOLDER_SEEDS)
    return 0


if __name__ == "__main__":
    sys.exit(main())
