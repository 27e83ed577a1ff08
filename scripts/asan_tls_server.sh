#!/usr/bin/env bash
# Runs examples/tls_server built with AddressSanitizer and UndefinedBehaviorSanitizer (clang, the
# fuzz build's settings) on two loopback ports, drives both with scripts/tls_server_clients.py (openssl
# s_client for each version, gnutls-cli, Python's ssl, hostile first flights and broken records), stops
# them with SIGTERM and fails on any sanitizer report (leaks included), a crash, a client row that was
# not served, or a server that does not stop cleanly.
#   bash scripts/asan_tls_server.sh
# ASAN_BUILD_DIR names the build folder (default: FUZZ_BUILD_DIR, else build-fuzz-check, the test run's
# quick fuzz check, whose objects it reuses; made with scripts/fuzz.sh when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
B=${ASAN_BUILD_DIR:-${FUZZ_BUILD_DIR:-build-fuzz-check}}
if [ ! -f "$B/build.ninja" ] || ! command -v clang++ >/dev/null; then
  FUZZ_BUILD_DIR=$B FUZZ_BUILD_TYPE=${FUZZ_BUILD_TYPE:-Debug} bash scripts/fuzz.sh 0
fi
cmake --build "$B" -j "${JOBS:-$(nproc)}" --target tls_server
DATA=tls/tests/data/servers
W=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$W"
}
trap cleanup EXIT

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
start() { # name port args...
  local name=$1 port=$2; shift 2
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:log_path=$W/$name.asan \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$W/$name.ubsan \
    "$B/examples/tls_server" --host 127.0.0.1 --port "$port" "$@" >"$W/$name.out" 2>"$W/$name.err" &
  pids+=($!)
  for _ in $(seq 200); do
    grep -q listening "$W/$name.out" 2>/dev/null && return 0
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "asan_tls_server: $name did not start"; cat "$W/$name.err" "$W"/$name.asan* 2>/dev/null; exit 1
}
p1=$(free_port); p2=$(free_port)
LIMIT=5
start rsa "$p1" --cert $DATA/rsa.pem --key $DATA/rsa.key --protocols tls1.0,tls1.1,tls1.2,tls1.3 \
  --connection-timeout $LIMIT
start auth "$p2" --cert $DATA/ecdsa.pem --key $DATA/ecdsa.key --client-ca $DATA/ca.pem
rc=0
/usr/bin/python3 scripts/tls_server_clients.py "$p1" "$p2" "$DATA" "$W" $LIMIT || rc=1
i=0
for name in rsa auth; do
  pid=${pids[$i]}; i=$((i + 1))
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "asan_tls_server: the $name server died during the run"; rc=1
  fi
  kill -TERM "$pid" 2>/dev/null || true
  status=0; wait "$pid" || status=$?
  if [ "$status" != 0 ]; then
    echo "asan_tls_server: the $name server exited with status $status"; rc=1
  fi
  for report in "$W/$name".asan* "$W/$name".ubsan*; do
    [ -e "$report" ] || continue
    echo "asan_tls_server: sanitizer report from the $name server:"; cat "$report"; rc=1
  done
  if grep -q -e "AddressSanitizer" -e "runtime error" -e "LeakSanitizer" "$W/$name.err"; then
    echo "asan_tls_server: sanitizer output from the $name server:"; cat "$W/$name.err"; rc=1
  fi
done
pids=()
[ $rc = 0 ] && echo "asan_tls_server: clean"
exit $rc
