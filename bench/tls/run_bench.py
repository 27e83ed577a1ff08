#!/usr/bin/env python3
"""Full handshakes per second and bulk transfer of our TLS client against openssl s_server on
127.0.0.1, next to openssl's own client (s_time -new, s_client) against the same server in the same
run, on the same wall clock.

Usage: run_bench.py [build-dir] [seconds per handshake row] [MiB for the bulk row]
       (defaults: ./build, 5, 1024; builds the tls_bench target there)
Rows: TLS 1.2 ECDHE-RSA-AES128-GCM-SHA256 and TLS 1.3 x25519 AES-128-GCM, each with an RSA-2048 and a
P-256 certificate; bulk: one file fetched from s_server -WWW over TLS 1.3 AES-128-GCM.
Goals: 0.5x openssl on handshakes, 0.8x on bulk (exit status 1 below either).
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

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


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    secs = float(sys.argv[2]) if len(sys.argv) > 2 else 5
    mib = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
    subprocess.run(["cmake", "--build", build, "--target", "tls_bench"], check=True, stdout=subprocess.DEVNULL)
    bench = os.path.join(build, "tls", "tls_bench")
    rows, worst = [], {}
    for version, flag, cipher, groups in (
            ("tls12", "-tls1_2", ["-cipher", "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256"], []),
            ("tls13", "-tls1_3", ["-ciphersuites", "TLS_AES_128_GCM_SHA256"], ["-groups", "X25519"])):
        for cert in ("rsa", "ecdsa"):
            srv, port = server(["-www", flag, "-cert", os.path.join(DATA, cert + ".pem"), "-key",
                                os.path.join(DATA, cert + ".key")] + cipher + groups)
            try:
                r = subprocess.run([bench, "handshakes", str(port), str(secs), version], capture_output=True,
                                   text=True)
                if r.returncode:
                    sys.exit("tls_bench failed: " + r.stderr)
                out = r.stdout.split()
                ours = int(out[0]) / float(out[1])
                t = time.monotonic()
                st = subprocess.run(["openssl", "s_time", "-connect", "127.0.0.1:%d" % port, "-new", "-time",
                                     str(int(secs)), flag] + cipher, capture_output=True, text=True).stdout
                elapsed = time.monotonic() - t
                m = re.search(r"(\d+) connections in ([\d.]+) real seconds", st)
                if not m:
                    sys.exit("s_time failed: " + st)
                ref = int(m.group(1)) / elapsed
            finally:
                srv.terminate()
                srv.wait()
            rows.append(("handshakes", "%s %s" % (version, cert), ours, ref, "/s"))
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
            out = subprocess.run([bench, "fetch", str(port), name], check=True, capture_output=True,
                                 text=True).stdout.split()
            ours = int(out[0]) / float(out[1]) / 1e6
            t = time.monotonic()
            r = subprocess.run("printf 'GET /%s HTTP/1.0\\r\\n\\r\\n' | openssl s_client -quiet -connect 127.0.0.1:%d "
                               "-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256 2>/dev/null | wc -c" % (name, port),
                               shell=True, capture_output=True, text=True)
            ref = int(r.stdout.strip()) / (time.monotonic() - t) / 1e6
        finally:
            srv.terminate()
            srv.wait()
        rows.append(("bulk", "tls13 %d MiB" % mib, ours, ref, " MB/s"))
    finally:
        for f in os.listdir(tmp):
            os.unlink(os.path.join(tmp, f))
        os.rmdir(tmp)
    print(f"{'row':26} {'ours':>10} {'openssl':>10} {'ratio':>6}")
    failed = False
    for kind, name, ours, ref, unit in rows:
        ratio = ours / ref
        print(f"{kind + ' ' + name:26} {ours:10.1f} {ref:10.1f} {ratio:6.2f}")
        failed |= ratio < GOALS[kind]
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
