#!/usr/bin/env bash
# Installs the two reference libraries (headers only), builds the JSON benchmark and runs it: each library
# in its own process, timed in CPU seconds, with the first (cold) run beside the best of five and the
# process's peak resident memory beside the references', whole and, while parsing, above what the process
# held once the document was made (the tree's own cost, also as a multiple of the document's size).
#   bash bench/messaging/run_bench.sh [build folder, default build] [document size in MB, default 20]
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
for lib in ours nlohmann rapidjson; do
  "$B/bench/messaging/messaging_bench" "$MB" "$lib"
done | awk '
  { lib[NR] = $1; pc[NR] = $2; pb[NR] = $3; wc[NR] = $4; wb[NR] = $5; kb[NR] = $6; mb = $7; ab[NR] = $8 }
  END {
    printf "document: %.1f MB; CPU time; cold = first run, best = best of 5; ratio = our speed / theirs\n", mb
    printf "%-10s %12s %12s %12s %12s %10s %22s\n", "library", "parse cold", "parse best", "write cold", "write best", "peak RSS", "parse peak above doc"
    for (i = 1; i <= NR; i++)
      printf "%-10s %7.1f MB/s %7.1f MB/s %7.1f MB/s %7.1f MB/s %6.0f MiB %8.0f MiB (%4.1fx doc)\n", lib[i], mb / pc[i], mb / pb[i],
             mb / wc[i], mb / wb[i], kb[i] / 1024, ab[i] / 1024, ab[i] * 1024 / (mb * 1e6)
    for (i = 2; i <= NR; i++)
      printf "ours vs %-10s parse cold %.2fx best %.2fx | write cold %.2fx best %.2fx | peak RSS %.2fx theirs, above the document %.2fx\n",
             lib[i], pc[i] / pc[1], pb[i] / pb[1], wc[i] / wc[1], wb[i] / wb[1], kb[1] / kb[i], ab[1] / ab[i]
  }'
