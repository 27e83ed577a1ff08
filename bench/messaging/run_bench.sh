#!/usr/bin/env bash
# Installs the two reference libraries (headers only), builds the JSON benchmark and runs it: each library
# in its own process, timed in CPU seconds, with the first (cold) run beside the best of five and the
# process's peak resident memory beside the references', whole and, while parsing, above what the process
# held once the document was made (the tree's own cost, also as a multiple of the document's size).
#   [ROUNDS=3] [CPU=N] bash bench/messaging/run_bench.sh [build folder, default build] [document size in MB, default 20]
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
# The three libraries take turns for ROUNDS rounds (default 3), pinned to one processor (CPU, default the
# first of this shell's affinity), the first library changing every round; run_json_bench.py prints the
# medians, the per-round ratios and the load average before and after.
exec python3 bench/messaging/run_json_bench.py --rounds "${ROUNDS:-3}" ${CPU:+--cpu "$CPU"} "$B" "$MB"
