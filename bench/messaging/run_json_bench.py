#!/usr/bin/env python3
"""Parsing and writing a JSON document with our library next to nlohmann-json and RapidJSON: each library
in its own process (messaging_bench), timed in CPU seconds, the first (cold) run beside the best of five,
and the process's peak resident memory beside the references', whole and, while parsing, above what the
process held once the document was made (the tree's own cost, also as a multiple of the document's size).

The three libraries run pinned to the same one processor (--cpu), in rounds whose first library changes
every round. Per library the table gives the medians; per reference the figures of ours against it:
both medians, the ratio of the medians and the median (min-max) of the per-round ratios, the figure to
quote. Every ratio is ours over theirs in speed, and theirs over ours in memory: above 1.0 we are
faster, or use less.

Usage: run_json_bench.py [--cpu N] [--rounds N] [build folder] [document size in MB]
       (defaults: the first processor of this process's affinity, 3 rounds, ./build, 20; run by
       run_bench.sh, which installs the references and builds messaging_bench)
"""
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import compare  # noqa: E402

LIBRARIES = ("ours", "nlohmann", "rapidjson")
# The fields of a messaging_bench line after the library's name.
FIELDS = ("parse cold", "parse best", "write cold", "write best", "peak RSS", "MB", "parse peak above doc")


def run(binary, mb, lib):
    out = subprocess.run([binary, str(mb), lib], capture_output=True, text=True, check=True).stdout.split()
    if not out or out[0] != lib:
        sys.exit(f"messaging_bench {lib}: {' '.join(out)}")
    return dict(zip(FIELDS, (float(x) for x in out[1:])))


def main():
    p = compare.parser(__doc__, rounds=3)
    p.add_argument("build", nargs="?", default="build")
    p.add_argument("mb", nargs="?", default="20")
    opts = p.parse_args()
    binary = os.path.join(opts.build, "bench", "messaging", "messaging_bench")
    cpus = compare.pin(opts)
    rounds = compare.rounds_of(opts)
    load_before = os.getloadavg()
    got = compare.alternate(rounds, {lib: (lambda r, lib=lib: run(binary, opts.mb, lib)) for lib in LIBRARIES})
    med = {lib: {f: statistics.median(compare.column(got[lib], f)) for f in FIELDS} for lib in LIBRARIES}
    mb = med["ours"]["MB"]
    print(f"document: {mb:.1f} MB; CPU time; cold = first run, best = best of 5; medians of {rounds} rounds")
    print("%-10s %12s %12s %12s %12s %10s %22s" % ("library", "parse cold", "parse best", "write cold", "write best",
                                                   "peak RSS", "parse peak above doc"))
    for lib in LIBRARIES:
        m = med[lib]
        print("%-10s %7.1f MB/s %7.1f MB/s %7.1f MB/s %7.1f MB/s %6.0f MiB %8.0f MiB (%4.1fx doc)" % (
            lib, mb / m["parse cold"], mb / m["parse best"], mb / m["write cold"], mb / m["write best"],
            m["peak RSS"] / 1024, m["parse peak above doc"] / 1024,
            m["parse peak above doc"] * 1024 / (mb * 1e6)))
    print()
    table = compare.Table("ours", "theirs", "CPU time (MB/s) and peak resident memory (MiB)", cpus, rounds,
                          label_width=36, load_before=load_before)
    for lib in LIBRARIES[1:]:
        for field in FIELDS[:4]:
            table.add(f"vs {lib}: {field}", [mb / t for t in compare.column(got["ours"], field)],
                      [mb / t for t in compare.column(got[lib], field)], unit=" MB/s")
        for field in ("peak RSS", "parse peak above doc"):
            table.add(f"vs {lib}: {field}", [k / 1024 for k in compare.column(got["ours"], field)],
                      [k / 1024 for k in compare.column(got[lib], field)], higher=False, unit=" MiB")
    return table.end()


if __name__ == "__main__":
    sys.exit(main())
