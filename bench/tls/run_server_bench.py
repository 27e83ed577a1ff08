#!/usr/bin/env python3
"""Full handshakes per second served by our tls_server next to openssl s_server, both driven by
`openssl s_time -new` on 127.0.0.1 in the same run, rounds interleaved (ours, openssl, ours, ...).

Usage: run_server_bench.py [build-dir] [seconds per round] [rounds]
       (defaults: ./build, 3, 3; builds the tls_server target there)
Rows: TLS 1.2 ECDHE (x25519) with AES-128-GCM and TLS 1.3 x25519 AES-128-GCM, each with an RSA-2048
and a P-256 certificate. Both servers send one TLS 1.3 ticket per connection.

Two figures per side, each the median of the rounds, each side on the same clock:
  hs/cpu-s  handshakes served per CPU second of the server process (user + system time from /proc,
            read before and after each round): the server's own cost, which a loaded machine does not
            move much
  hs/s      handshakes s_time completed per wall second (the client's cost, the same on both sides,
            and the machine's load are in it)
Ratios are ours over openssl. Goal: 0.5x on hs/cpu-s (exit status 1 below it).
"""
import os
import re
import socket
import statistics
import subprocess
import sys
import time

from run_bench import DATA, free_port  # the client benchmark beside this file

GOAL = 0.5
TICK = os.sysconf("SC_CLK_TCK")


def wait_listening(proc, port, name):
    for _ in range(400):
        if proc.poll() is not None:
            sys.exit(name + " exited at start")
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit(name + " did not start")


def cpu_seconds(pid):
    # utime and stime of the whole thread group (fields 14 and 15; the name field may hold spaces).
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def s_time(port, secs, client_args):
    t = time.monotonic()
    out = subprocess.run(["openssl", "s_time", "-connect", "127.0.0.1:%d" % port, "-new", "-time", str(secs)]
                         + client_args, capture_output=True, text=True).stdout
    elapsed = time.monotonic() - t
    m = re.search(r"(\d+) connections in ([\d.]+) real seconds", out)
    if not m or int(m.group(1)) == 0:
        sys.exit("s_time failed against port %d: %s" % (port, out[-300:]))
    return int(m.group(1)), elapsed


def measure(proc, port, secs, client_args):
    before = cpu_seconds(proc.pid)
    count, elapsed = s_time(port, secs, client_args)
    # The server may still be finishing the last connections: let it settle before reading its clock.
    time.sleep(0.2)
    cpu = cpu_seconds(proc.pid) - before
    return count / elapsed, count / max(cpu, 1.0 / TICK)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    secs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    subprocess.run(["cmake", "--build", build, "--target", "tls_server"], check=True, stdout=subprocess.DEVNULL)
    ours_bin = os.path.join(build, "examples", "tls_server")
    rows = []
    for version, flag, client in (
            ("tls12", "-tls1_2", ["-cipher", "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256"]),
            ("tls13", "-tls1_3", ["-ciphersuites", "TLS_AES_128_GCM_SHA256"])):
        for cert in ("rsa", "ecdsa"):
            pem, key = os.path.join(DATA, cert + ".pem"), os.path.join(DATA, cert + ".key")
            our_port, ref_port = free_port(), free_port()
            ours = subprocess.Popen([ours_bin, "--host", "127.0.0.1", "--port", str(our_port), "--cert", pem,
                                     "--key", key], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    stdin=subprocess.DEVNULL)
            ref = subprocess.Popen(["openssl", "s_server", "-accept", "127.0.0.1:%d" % ref_port, "-quiet", "-www",
                                    "-num_tickets", "1", "-cert", pem, "-key", key],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
            try:
                wait_listening(ours, our_port, "tls_server")
                wait_listening(ref, ref_port, "s_server")
                args = [flag] + client
                # Not counted: a second of each, so that first-use set-up (tables, threads, caches) is
                # behind both servers before the rounds.
                s_time(our_port, 1, args)
                s_time(ref_port, 1, args)
                got = {"ours": [], "ref": []}
                for _ in range(rounds):
                    got["ours"].append(measure(ours, our_port, secs, args))
                    got["ref"].append(measure(ref, ref_port, secs, args))
                    if ours.poll() is not None:
                        sys.exit("tls_server stopped during the run")
            finally:
                for p in (ours, ref):
                    p.terminate()
                    p.wait()
            med = {side: (statistics.median(r[0] for r in v), statistics.median(r[1] for r in v))
                   for side, v in got.items()}
            rows.append(("%s %s" % (version, cert), med["ours"], med["ref"]))
    print(f"{'row':12} {'ours hs/cpu-s':>13} {'openssl':>8} {'ratio':>6}   {'ours hs/s':>9} {'openssl':>8} {'ratio':>6}")
    failed = False
    for name, (o_rate, o_cpu), (r_rate, r_cpu) in rows:
        ratio = o_cpu / r_cpu
        print(f"{name:12} {o_cpu:13.1f} {r_cpu:8.1f} {ratio:6.2f}   {o_rate:9.1f} {r_rate:8.1f} {o_rate / r_rate:6.2f}")
        failed |= ratio < GOAL
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
