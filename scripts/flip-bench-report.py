#!/usr/bin/env python3
"""Turns the CSV of bench/flip_bench (run with repetitions) into the data
file of the plot and the ratio tables of the README.

Usage: flip-bench-report.py CSV OUTDIR
Writes OUTDIR/flip_bench.dat (nanoseconds per byte against image bytes)
and OUTDIR/flip_bench.md (the tables); every figure is a ratio of the
medians of CPU time of two cases of the same run.
"""
import csv
import io
import re
import sys

IMAGES = ["1920x64", "640x480", "1280x720", "1920x1080", "2560x1440",
          "3840x2160", "4000x3000", "8000x6000"]
ROW = "row1920"


def read_medians(path):
    with open(path) as f:
        text = f.read()
    # Google Benchmark writes its context lines above the CSV header.
    start = text.index("name,iterations,")
    context = text[:start].strip().splitlines()
    medians = {}
    for row in csv.DictReader(io.StringIO(text[start:])):
        name = row["name"]
        if name.endswith("_median"):
            case, size = name[: -len("_median")].split("/")
            medians[(case, size)] = float(row["cpu_time"])
    return context, medians


def image_bytes(size):
    width, height = (int(v) for v in size.split("x"))
    return width * height + width * (height // 2)


def levels(medians, prefix):
    found = {case[len(prefix):] for case, _ in medians if case.startswith(prefix)}
    order = ["C", "SSE2", "SSSE3", "AVX2", "NEON"]
    return [level for level in order if level in found]


def widest_pass(medians, size):
    for case in ("inplace_xor32", "inplace_xor16"):
        if (case, size) in medians:
            return medians[(case, size)]
    return None


def ratio(medians, a, b, size):
    if (a, size) not in medians or (b, size) not in medians:
        return "–"
    return "%.2f" % (medians[(a, size)] / medians[(b, size)])


def write_dat(medians, path):
    columns = ["memcpy", None, "mirror", "flip", "libyuv_nv12mirror", "libyuv_flip",
               "mirror_SSE2"]
    with open(path, "w") as out:
        out.write("# image bytes memcpy inplace mirror flip libyuv_mirror libyuv_flip"
                  " mirror_SSE2 (ns per byte)\n")
        for size in IMAGES:
            if ("memcpy", size) not in medians:
                continue
            n = image_bytes(size)
            values = []
            for case in columns:
                t = widest_pass(medians, size) if case is None else medians.get((case, size))
                values.append("%.6g" % (t / n) if t else "NaN")
            out.write("%s %d %s\n" % (size, n, " ".join(values)))


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)


def write_md(context, medians, path):
    sizes = [s for s in IMAGES if ("memcpy", s) in medians]
    parts = []
    rows = []
    for size in sizes:
        pass_name = "inplace_xor32" if ("inplace_xor32", size) in medians else "inplace_xor16"
        rows.append([size,
                     ratio(medians, "mirror", "memcpy", size),
                     ratio(medians, "mirror", pass_name, size),
                     ratio(medians, "mirror", "libyuv_nv12mirror", size),
                     ratio(medians, "flip", "memcpy", size),
                     ratio(medians, "flip", pass_name, size),
                     ratio(medians, "flip", "libyuv_flip", size)])
    parts.append(table(["NV12, in place", "mirror / memcpy", "mirror / in-place pass",
                        "mirror / libyuv NV12Mirror", "flip / memcpy",
                        "flip / in-place pass", "flip / libyuv flip"], rows))

    for kind in ("mirror", "flip"):
        names = levels(medians, kind + "_")
        rows = [[size] + [ratio(medians, "%s_%s" % (kind, level), "memcpy", size)
                          for level in names] for size in sizes]
        parts.append(table(["%s / memcpy" % kind] + names, rows))

    names = levels(medians, "luma_")
    rows = []
    for kind, peer in (("luma", "libyuv_luma"), ("chroma", "libyuv_chroma")):
        rows.append(["%s row / memcpy" % kind]
                    + [ratio(medians, "%s_%s" % (kind, level), "memcpy", ROW) for level in names]
                    + [ratio(medians, peer, "memcpy", ROW)])
    parts.append(table(["one hot 1920-byte row"] + names + ["libyuv (out of place)"], rows))

    load = [line for line in context if line.startswith("Load Average")]
    parts.append("Ratios of medians of CPU time, one run. %s." % (load[0] if load else ""))
    with open(path, "w") as out:
        out.write("\n\n".join(parts) + "\n")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: flip-bench-report.py CSV OUTDIR")
    context, medians = read_medians(sys.argv[1])
    write_dat(medians, sys.argv[2] + "/flip_bench.dat")
    write_md(context, medians, sys.argv[2] + "/flip_bench.md")


if __name__ == "__main__":
    main()
