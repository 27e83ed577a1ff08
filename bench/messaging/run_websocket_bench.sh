#!/usr/bin/env bash
# WebSocket echo rate (1 KiB messages) and throughput (1 MiB messages) of our client and of Node's ws
# client, against one Node ws echo server on 127.0.0.1 in the same run, on the wall clock of each client.
# The server and both clients are pinned to the same two processors (CPU, default the first two of this
# shell's affinity), and ROUNDS rounds (default 5) alternate which client goes first; bench/compare.py
# prints both medians, the ratio of the medians and the median (min-max) of the per-round ratios (the
# figure to quote), with the load average before and after.
#   [ROUNDS=5] [CPU=N,M] bash bench/messaging/run_websocket_bench.sh [build folder, default build] [1 KiB messages] [1 MiB messages]
set -euo pipefail
cd "$(dirname "$0")/../.."
B=${1:-build}
SMALL=${2:-20000}
BIG=${3:-200}
ROUNDS=${ROUNDS:-5}
bash scripts/setup.sh >/dev/null
cmake -S . -B "$B" >/dev/null
cmake --build "$B" -j "${JOBS:-3}" --target websocket_bench >/dev/null
CPUS=$(python3 bench/compare.py cpus ${CPU:+--cpu "$CPU"} 2)
taskset -pc "$CPUS" $$ >/dev/null   # every process started from here on inherits it
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
out=$(mktemp)
node messaging/tests/node/ws_server.js bench >"$out" &
server=$!
trap 'kill $server 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
port=$(head -1 "$out")
ours() { "$B/bench/messaging/websocket_bench" "$port" "$SMALL" "$BIG" | sed "s/^/$1 ours /"; }
node_() { node bench/messaging/websocket_bench_client.js "$port" "$SMALL" "$BIG" | sed "s/^/$1 reference /"; }
for round in $(seq "$ROUNDS"); do
  if [ $((round % 2)) -eq 1 ]; then ours "$round"; node_ "$round"; else node_ "$round"; ours "$round"; fi
done | python3 bench/compare.py table --ours ours --reference "node ws" --cpus "$CPUS" --load-before "$LOAD_BEFORE" \
  --clock "wall clock of each client; echo_rate: 1 KiB messages/s, throughput: MiB/s of 1 MiB messages"
