#!/usr/bin/env python3
"""Full handshakes per second and bulk transfer of our TLS client against openssl s_server on
127.0.0.1, next to openssl's own client (s_time -new, s_client) against the same server in the same
run, on the same wall clock (steady clock in tls_bench, a monotonic clock around each openssl command
here).

Clients and the server are pinned to the same fixed set of processors for both sides (--cpu; default
the first two of this process's affinity), and each row runs in rounds that alternate which client goes
first against the one server of that row. Each row shows both medians, the ratio of the medians and
the median (min-max) of the per-round ratios, the figure to quote and to judge the goals on.

Usage: run_bench.py [--cpu N,M] [--rounds N] [build-dir] [seconds per handshake round] [MiB for the bulk row]
       (defaults: the first two processors of this process's affinity, 3 rounds, ./build, 5, 1024;
       builds the tls_bench target there)
Rows: TLS 1.2 ECDHE-RSA-AES128-GCM-SHA256 and TLS 1.3 x25519 AES-128-GCM, each with an RSA-2048 and a
P-256 certificate; bulk: one file fetched from s_server -WWW over TLS 1.3 AES-128-GCM (s_client's
output goes to /dev/null in the measured rounds; one unmeasured run counts its bytes first).
Goals: 0.5x openssl on handshakes, 0.8x on bulk (exit status 1 below either).
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import compare  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "tls", "tests", "data", "servers")
GOALS = {"handshakes": 0.5, "bulk": 0.8}


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def server(args, cwd=None):
    port = free_port()
    p = subprocess.Popen(["openssl", "s_server", "-accept", "127.0.0.1:%d" % port, "-quiet"] + args, cwd=cwd,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return p, port
        except OSError:
            time.sleep(0.05)
    sys.exit("s_server did not start")


def handshakes_ours(bench, port, secs, version):
    r = subprocess.run([bench, "handshakes", str(port), str(secs), version], capture_output=True, text=True)
    if r.returncode:
        sys.exit("tls_bench failed: " + r.stderr)
    out = r.stdout.split()
    return int(out[0]) / float(out[1])


def handshakes_openssl(port, secs, args):
    t = time.monotonic()
    st = subprocess.run(["openssl", "s_time", "-connect", "127.0.0.1:%d" % port, "-new", "-time",
                         str(max(1, int(secs)))] + args, capture_output=True, text=True).stdout
    elapsed = time.monotonic() - t
    m = re.search(r"(\d+) connections in ([\d.]+) real seconds", st)
    if not m:
        sys.exit("s_time failed: " + st)
    return int(m.group(1)) / elapsed


def fetch_ours(bench, port, name):
    out = subprocess.run([bench, "fetch", str(port), name], check=True, capture_output=True,
                         text=True).stdout.split()
    return int(out[0]) / float(out[1]) / 1e6


def fetch_openssl(port, name, size, check=False):
    """MB/s of s_client fetching the file of `size` bytes. The measured runs send what it receives to
    /dev/null, as tls_bench counts its bytes without writing them anywhere (a `wc -c` at the end of the
    pipe halves the reference's rate); with `check` the bytes are counted and must reach `size`."""
    sink = "| wc -c" if check else "> /dev/null"
    t = time.monotonic()
    r = subprocess.run("printf 'GET /%s HTTP/1.0\\r\\n\\r\\n' | openssl s_client -quiet -connect 127.0.0.1:%d "
                       "-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256 2>/dev/null %s" % (name, port, sink),
                       shell=True, capture_output=True, text=True)
    elapsed = time.monotonic() - t
    if r.returncode:
        sys.exit("s_client failed against port %d" % port)
    if check and int(r.stdout.strip()) < size:
        sys.exit("s_client fetched %s of %d bytes" % (r.stdout.strip(), size))
    return size / elapsed / 1e6


def main():
    p = compare.parser(__doc__, rounds=3, cpus=2)
    p.add_argument("build", nargs="?", default="build")
    p.add_argument("secs", nargs="?", type=float, default=5)
    p.add_argument("mib", nargs="?", type=int, default=1024)
    opts = p.parse_args()
    build, secs, mib = opts.build, opts.secs, opts.mib
    subprocess.run(["cmake", "--build", build, "--target", "tls_bench"], check=True, stdout=subprocess.DEVNULL)
    bench = os.path.join(build, "tls", "tls_bench")
    cpus = compare.pin(opts)
    rounds = compare.rounds_of(opts)
    table = compare.Table("ours", "openssl", "wall clock on both sides; handshakes/s and MB/s", cpus, rounds,
                          label_width=26)
    for version, flag, cipher, groups in (
            ("tls12", "-tls1_2", ["-cipher", "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256"], []),
            ("tls13", "-tls1_3", ["-ciphersuites", "TLS_AES_128_GCM_SHA256"], ["-groups", "X25519"])):
        for cert in ("rsa", "ecdsa"):
            srv, port = server(["-www", flag, "-cert", os.path.join(DATA, cert + ".pem"), "-key",
                                os.path.join(DATA, cert + ".key")] + cipher + groups)
            try:
                got = compare.alternate(rounds, {
                    "ours": lambda r: handshakes_ours(bench, port, secs, version),
                    "openssl": lambda r: handshakes_openssl(port, secs, [flag] + cipher)})
            finally:
                srv.terminate()
                srv.wait()
            table.add("handshakes %s %s" % (version, cert), got["ours"], got["openssl"], unit="/s",
                      goal=GOALS["handshakes"])
    tmp = tempfile.mkdtemp()
    try:
        name = "bulk.bin"
        with open(os.path.join(tmp, name), "wb") as f:
            block = os.urandom(1 << 20)
            for _ in range(mib):
                f.write(block)
        srv, port = server(["-WWW", "-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256", "-cert",
                            os.path.join(DATA, "rsa.pem"), "-key", os.path.join(DATA, "rsa.key")], cwd=tmp)
        try:
            size = mib << 20
            fetch_openssl(port, name, size, check=True)  # not counted: s_client gets the whole file
            got = compare.alternate(rounds, {"ours": lambda r: fetch_ours(bench, port, name),
                                             "openssl": lambda r: fetch_openssl(port, name, size)})
        finally:
            srv.terminate()
            srv.wait()
        table.add("bulk tls13 %d MiB" % mib, got["ours"], got["openssl"], unit=" MB/s", goal=GOALS["bulk"])
    finally:
        for f in os.listdir(tmp):
            os.unlink(os.path.join(tmp, f))
        os.rmdir(tmp)
    sys.exit(table.end())


if __name__ == "__main__":
    main()
