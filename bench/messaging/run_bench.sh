#!/usr/bin/env bash
# Installs the two reference libraries (headers only), builds the JSON benchmark and runs it: each library
# in its own process, timed in CPU seconds, with the first (cold) run beside the best of five and the
# process's peak resident memory beside the references', whole and, while parsing, above what the process
# held once the document was made (the tree's own cost, also as a multiple of the document's size).
#   [ROUNDS=3] bash bench/messaging/run_bench.sh [build folder, default build] [document size in MB, default 20]
set -euo pipefail
cd "$(dirname "$0")/../.."
B=${1:-build}
MB=${2:-20}
need=()
for p in nlohmann-json3-dev rapidjson-dev; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
cmake -S . -B "$B" >/dev/null
cmake --build "$B" -j "${JOBS:-3}" --target messaging_bench
# The three libraries take turns for ROUNDS rounds (default 3), so a change in the machine's load falls on
# all of them; each figure is the median over the rounds.
ROUNDS=${ROUNDS:-3}
# The machine's load before and after, printed with the figures (CPU time still grows under contention).
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "$ROUNDS"); do
  for lib in ours nlohmann rapidjson; do
    "$B/bench/messaging/messaging_bench" "$MB" "$lib"
  done
done | LOAD_BEFORE="$LOAD_BEFORE" python3 -c '
import os, statistics, sys
runs = {}
for line in sys.stdin:
    f = line.split()
    runs.setdefault(f[0], []).append([float(x) for x in f[1:]])
med = {lib: [statistics.median(r[i] for r in rows) for i in range(7)] for lib, rows in runs.items()}
libs = list(med)
mb = med[libs[0]][5]
n = len(runs[libs[0]])
print("document: %.1f MB; CPU time; cold = first run, best = best of 5; median of %d interleaved rounds; ratio = our speed / theirs" % (mb, n))
print("load average (1, 5, 15 min) before: %s, after: %s; cores: %d" % (os.environ["LOAD_BEFORE"], " ".join(open("/proc/loadavg").read().split()[0:3]), os.cpu_count()))
print("%-10s %12s %12s %12s %12s %10s %22s" % ("library", "parse cold", "parse best", "write cold", "write best", "peak RSS", "parse peak above doc"))
for lib in libs:
    pc, pb, wc, wb, kb, _, ab = med[lib]
    print("%-10s %7.1f MB/s %7.1f MB/s %7.1f MB/s %7.1f MB/s %6.0f MiB %8.0f MiB (%4.1fx doc)" % (lib, mb / pc, mb / pb, mb / wc, mb / wb, kb / 1024, ab / 1024, ab * 1024 / (mb * 1e6)))
o = med[libs[0]]
for lib in libs[1:]:
    t = med[lib]
    print("ours vs %-10s parse cold %.2fx best %.2fx | write cold %.2fx best %.2fx | peak RSS %.2fx theirs, above the document %.2fx" % (lib, t[0] / o[0], t[1] / o[1], t[2] / o[2], t[3] / o[3], o[4] / t[4], o[6] / t[6]))
'
