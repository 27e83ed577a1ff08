#!/usr/bin/env bash
# Builds the hub-protocol benchmark and runs it next to npm's JSON hub protocol in Node (installed by
# scripts/setup.sh into messaging/tests/signalr_node).
#   bash bench/messaging/run_signalr_bench.sh [build folder, default build] [records, default 2000]
set -euo pipefail
cd "$(dirname "$0")/../.."
B=${1:-build}
cmake -S . -B "$B" >/dev/null
cmake --build "$B" -j "${JOBS:-3}" --target signalr_bench
"$B/bench/messaging/signalr_bench" "${2:-2000}" "$PWD/messaging/tests/signalr_node/hub_protocol.js"
