#!/usr/bin/env bash
# Installs the two reference libraries (headers only), builds the JSON benchmark and runs it.
#   bash bench/messaging/run_bench.sh [build folder, default build] [document size in MB, default 20]
set -euo pipefail
cd "$(dirname "$0")/../.."
B=${1:-build}
need=()
for p in nlohmann-json3-dev rapidjson-dev; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
cmake -S . -B "$B" >/dev/null
cmake --build "$B" -j "${JOBS:-3}" --target messaging_bench
"$B/bench/messaging/messaging_bench" "${2:-20}"
