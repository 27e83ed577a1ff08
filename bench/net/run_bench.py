#!/usr/bin/env python3
"""TCP transport throughput on loopback: the system's transport next to Python's socket module doing
the same transfer against the same peer in the same run.

  send: 256 MiB written in 64 KiB pieces (socket.sendall as the reference)
  recv: 32 MiB read 100 bytes at a time (a 32 KiB buffered socket file as the reference)

Usage: run_bench.py [build-dir]   (default: ./build; builds the net_transport_bench target there)
"""
import os
import socket
import subprocess
import sys
import threading
import time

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
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    subprocess.run(["cmake", "--build", build, "--target", "net_transport_bench"], check=True, stdout=subprocess.DEVNULL)
    rows = [
        ("send 64 KiB pieces", SEND_BYTES, ours(build, ["send", str(sink_server()), str(SEND_BYTES)]), python_send()),
        ("recv 100 B pieces", RECV_BYTES,
         ours(build, ["recv", str(source_server(RECV_BYTES)), str(RECV_BYTES), str(PIECE)]), python_recv()),
    ]
    print(f"{'transfer':<22}{'bigcommerce MB/s':>18}{'python MB/s':>14}{'ratio':>8}")
    for name, size, t_ours, t_ref in rows:
        mb = size / 1e6
        print(f"{name:<22}{mb / t_ours:>18.1f}{mb / t_ref:>14.1f}{t_ref / t_ours:>8.2f}")


if __name__ == "__main__":
    main()
