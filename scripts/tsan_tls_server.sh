#!/usr/bin/env bash
# Runs examples/tls_server built with ThreadSanitizer under 16 concurrent clients and fails on any
# ThreadSanitizer report, a request that was not served, or a server that does not stop cleanly. The
# server asks for client certificates (--client-ca); the clients are Python's ssl over TLS 1.2 and 1.3,
# half of them with the test client certificate, every other connection resuming the thread's last
# session.
#   bash scripts/tsan_tls_server.sh
# TSAN_BUILD_DIR names the build folder (default build-tsan, configured with -DBC_TSAN=ON when
# missing); CLIENTS and ROUNDS the number of client threads (16) and connections per thread (6).
set -euo pipefail
cd "$(dirname "$0")/.."
B=${TSAN_BUILD_DIR:-build-tsan}
if [ ! -f "$B/build.ninja" ]; then
  cmake -S . -B "$B" -G Ninja -DBC_TSAN=ON -DBC_DEBUG_INFO=lines -DPython3_EXECUTABLE=/usr/bin/python3
fi
cmake --build "$B" -j "${JOBS:-2}" --target tls_server
DATA=tls/tests/data/servers
W=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$W"
}
trap cleanup EXIT

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
TSAN_OPTIONS="halt_on_error=0:exitcode=66:log_path=$W/tsan" \
  "$B/examples/tls_server" --host 127.0.0.1 --port "$port" --cert $DATA/ecdsa.pem --key $DATA/ecdsa.key \
  --client-ca $DATA/ca.pem >"$W/out" 2>"$W/err" &
pid=$!
for _ in $(seq 300); do
  grep -q listening "$W/out" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
rc=0
CLIENTS=${CLIENTS:-16} ROUNDS=${ROUNDS:-6} /usr/bin/python3 - "$port" "$DATA" <<'EOF' || rc=1
import os, socket, ssl, sys, threading

port, data = int(sys.argv[1]), sys.argv[2]
clients, rounds = int(os.environ["CLIENTS"]), int(os.environ["ROUNDS"])
failures = []
start = threading.Barrier(clients)


def client(index):
    ctx = ssl.create_default_context(cafile=os.path.join(data, "ca.pem"))
    version = ssl.TLSVersion.TLSv1_3 if index % 2 else ssl.TLSVersion.TLSv1_2
    ctx.minimum_version = ctx.maximum_version = version
    if index % 4 < 2:
        ctx.load_cert_chain(os.path.join(data, "client.pem"), os.path.join(data, "client.key"))
    session = None
    start.wait()
    for r in range(rounds):
        try:
            with socket.create_connection(("127.0.0.1", port), 60) as raw:
                with ctx.wrap_socket(raw, server_hostname="www.example.test", suppress_ragged_eofs=False,
                                     session=session if r % 2 else None) as s:
                    s.sendall(b"GET / HTTP/1.0\r\n\r\n")
                    page = b"".join(iter(lambda: s.recv(4096), b""))
                    session = s.session
            if b"Hello from tls_server" not in page:
                failures.append("client %d round %d: %r" % (index, r, page[-200:]))
        except Exception as e:
            failures.append("client %d round %d: %s" % (index, r, e))


threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
for t in threads:
    t.start()
for t in threads:
    t.join()
for f in failures:
    print("tsan_tls_server:", f)
print("tsan_tls_server: %d of %d connections served" % (clients * rounds - len(failures), clients * rounds))
sys.exit(1 if failures else 0)
EOF
if ! kill -0 "$pid" 2>/dev/null; then
  echo "tsan_tls_server: the server died during the run"; rc=1
fi
kill -TERM "$pid" 2>/dev/null || true
status=0; wait "$pid" || status=$?
pid=
if [ "$status" != 0 ]; then
  echo "tsan_tls_server: the server exited with status $status"; rc=1
fi
for report in "$W"/tsan*; do
  [ -e "$report" ] || continue
  echo "tsan_tls_server: ThreadSanitizer report:"; cat "$report"; rc=1
done
[ $rc = 0 ] && echo "tsan_tls_server: clean"
exit $rc
