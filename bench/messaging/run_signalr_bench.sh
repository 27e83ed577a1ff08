#!/usr/bin/env bash
# Builds the hub-protocol benchmark and runs it next to npm's JSON hub protocol in Node (installed by
# scripts/setup.sh into messaging/tests/signalr_node), on the wall clock of each side. Both sides are
# pinned to the same one processor (CPU, default the first of this shell's affinity) for ROUNDS rounds
# (default 5); each round is one run of signalr_bench, which measures ours and then Node on the same
# records. bench/compare.py prints both medians, the ratio of the medians and the median (min-max) of the
# per-round ratios (the figure to quote), with the load average before and after.
#   [ROUNDS=5] [CPU=N] bash bench/messaging/run_signalr_bench.sh [build folder, default build] [records, default 2000]
set -euo pipefail
cd "$(dirname "$0")/../.."
B=${1:-build}
ROUNDS=${ROUNDS:-5}
cmake -S . -B "$B" >/dev/null
cmake --build "$B" -j "${JOBS:-3}" --target signalr_bench
CPUS=$(python3 bench/compare.py cpus ${CPU:+--cpu "$CPU"} 1)
taskset -pc "$CPUS" $$ >/dev/null   # every process started from here on inherits it
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "$ROUNDS"); do
  "$B/bench/messaging/signalr_bench" "${2:-2000}" "$PWD/messaging/tests/signalr_node/hub_protocol.js" |
    awk -v r="$round" 'r == 1 && $1 == "records:" { print > "/dev/stderr" }
      $1 == "write" || $1 == "parse" { print r, "ours", $1, $2; print r, "reference", $1, $3 }'
done | python3 bench/compare.py table --ours ours/s --reference node/s --cpus "$CPUS" --load-before "$LOAD_BEFORE" --ours-first \
  --clock "wall clock of each side; hub records written and parsed per second"
