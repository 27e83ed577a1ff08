#!/usr/bin/env bash
# WebSocket echo rate (1 KiB messages) and throughput (1 MiB messages) of our client and of Node's ws
# client, against one Node ws echo server on 127.0.0.1 in the same run; prints both and the ratios.
#   bash bench/messaging/run_websocket_bench.sh [build folder, default build] [1 KiB messages] [1 MiB messages]
set -euo pipefail
cd "$(dirname "$0")/../.."
B=${1:-build}
SMALL=${2:-20000}
BIG=${3:-200}
bash scripts/setup.sh >/dev/null
cmake -S . -B "$B" >/dev/null
cmake --build "$B" -j "${JOBS:-3}" --target websocket_bench >/dev/null
out=$(mktemp)
node messaging/tests/node/ws_server.js bench >"$out" &
server=$!
trap 'kill $server 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
port=$(head -1 "$out")
ours=$("$B/bench/messaging/websocket_bench" "$port" "$SMALL" "$BIG")
node_=$(node bench/messaging/websocket_bench_client.js "$port" "$SMALL" "$BIG")
python3 - "$ours" "$node_" <<'PY'
import sys
ours = dict(l.split() for l in sys.argv[1].splitlines())
node = dict(l.split() for l in sys.argv[2].splitlines())
for key, unit in (('echo_rate', '1 KiB messages/s'), ('throughput', 'MiB/s of 1 MiB messages')):
    o, n = float(ours[key]), float(node[key])
    print('%-10s ours %10.1f  node ws %10.1f  ratio %.2fx  (%s)' % (key, o, n, o / n, unit))
PY
