#!/usr/bin/env python3
"""TCP transport throughput on loopback: the system's transport next to Python's socket module doing
the same transfer against the same peer in the same run.

  send: 256 MiB written in 64 KiB pieces (socket.sendall as the reference)
  recv: 32 MiB read 100 bytes at a time (a 32 KiB buffered socket file as the reference)

Both sides are timed on the wall clock (steady clock in net_transport_bench, perf_counter here), against
peers served by threads of this process; the transfers and their peers are pinned to the same fixed
set of processors for both sides (--cpu; default the first two of this process's affinity), in rounds
that alternate which side goes first. Each row shows both medians, the ratio of the medians and the
median (min-max) of the per-round ratios, the figure to quote.

Usage: run_bench.py [--cpu N,M] [--rounds N] [build-dir]   (defaults: the first two processors of this
process's affinity, 5 rounds, ./build; builds the net_transport_bench target there)
"""
import os
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import compare  # noqa: E402

SEND_BYTES = 256 << 20
RECV_BYTES = 32 << 20
PIECE = 100


def sink_server():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(1)

    def serve():
        c, _ = s.accept()
        while c.recv(1 << 20):
            pass
        c.sendall(b"done")
        c.close()
        s.close()

    threading.Thread(target=serve, daemon=True).start()
    return s.getsockname()[1]


def source_server(total):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(1)

    def serve():
        c, _ = s.accept()
        block = b"x" * (1 << 20)
        left = total
        while left > 0:
            n = min(left, len(block))
            c.sendall(block[:n])
            left -= n
        c.close()
        s.close()

    threading.Thread(target=serve, daemon=True).start()
    return s.getsockname()[1]


def python_send():
    port = sink_server()
    c = socket.create_connection(("127.0.0.1", port))
    buf = bytes(65536)
    start = time.perf_counter()
    sent = 0
    while sent < SEND_BYTES:
        c.sendall(buf)
        sent += len(buf)
    c.shutdown(socket.SHUT_WR)
    c.recv(4)
    return time.perf_counter() - start


def python_recv():
    port = source_server(RECV_BYTES)
    c = socket.create_connection(("127.0.0.1", port))
    f = c.makefile("rb", buffering=32768)
    start = time.perf_counter()
    got = 0
    while got < RECV_BYTES:
        got += len(f.read(PIECE))
    return time.perf_counter() - start


def ours(build, args):
    exe = os.path.join(build, "net", "net_transport_bench")
    return float(subprocess.run([exe] + args, capture_output=True, text=True, check=True).stdout)


def main():
    p = compare.parser(__doc__, rounds=5, cpus=2)
    p.add_argument("build", nargs="?", default="build")
    opts = p.parse_args()
    build = opts.build
    subprocess.run(["cmake", "--build", build, "--target", "net_transport_bench"], check=True, stdout=subprocess.DEVNULL)
    cpus = compare.pin(opts)
    rounds = compare.rounds_of(opts)
    table = compare.Table("bigcommerce", "python", "wall clock on both sides; MB/s", cpus, rounds, label_width=22)
    for name, size, run_ours, run_python in (
            ("send 64 KiB pieces", SEND_BYTES, lambda: ours(build, ["send", str(sink_server()), str(SEND_BYTES)]),
             python_send),
            ("recv 100 B pieces", RECV_BYTES,
             lambda: ours(build, ["recv", str(source_server(RECV_BYTES)), str(RECV_BYTES), str(PIECE)]),
             python_recv)):
        got = compare.alternate(rounds, {"ours": lambda r: run_ours(), "python": lambda r: run_python()})
        mb = size / 1e6
        table.add(name, [mb / t for t in got["ours"]], [mb / t for t in got["python"]], unit=" MB/s")
    return table.end()


if __name__ == "__main__":
    sys.exit(main())
