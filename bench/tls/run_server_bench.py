#!/usr/bin/env python3
"""Full handshakes per second served by our tls_server next to openssl s_server, both driven by
`openssl s_time -new` on 127.0.0.1 in the same run, in rounds that alternate which server goes first.
Both servers and their client are pinned to the same fixed set of processors (--cpu; default the first
two of this process's affinity).

Usage: run_server_bench.py [--cpu N,M] [--rounds N] [build-dir] [seconds per round] [rounds]
       (defaults: the first two processors of this process's affinity, ./build, 3, 3; --rounds
       overrides the positional rounds; builds the tls_server target there)
Rows: TLS 1.2 ECDHE (x25519) with AES-128-GCM and TLS 1.3 x25519 AES-128-GCM, each with an RSA-2048
and a P-256 certificate. Both servers send one TLS 1.3 ticket per connection.

Two figures per side, each the median of the rounds, each side on the same clock, each with the ratio
of the medians and the median (min-max) of the per-round ratios (the figure to quote):
  hs/cpu-s  handshakes served per CPU second of the server process (user + system time from /proc,
            read before and after each round): the server's own cost, which a loaded machine does not
            move much
  hs/s      handshakes s_time completed per wall second (the client's cost, the same on both sides,
            and the machine's load are in it)
Ratios are ours over openssl. Goal: 0.5x on hs/cpu-s, judged on the median per-round ratio (exit
status 1 below it).
"""
import os
import re
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import compare  # noqa: E402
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
    p = compare.parser(__doc__, rounds=3, cpus=2)
    p.add_argument("build", nargs="?", default="build")
    p.add_argument("secs", nargs="?", type=int, default=3)
    p.add_argument("positional_rounds", nargs="?", type=int, metavar="rounds")
    opts = p.parse_args()
    build, secs = opts.build, opts.secs
    subprocess.run(["cmake", "--build", build, "--target", "tls_server"], check=True, stdout=subprocess.DEVNULL)
    ours_bin = os.path.join(build, "examples", "tls_server")
    cpus = compare.pin(opts)
    rounds = compare.rounds_of(opts, opts.positional_rounds)
    table = compare.Table("ours", "openssl", "hs/cpu-s: server CPU time (/proc); hs/s: wall clock", cpus, rounds,
                          label_width=22)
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

                def measure_ours(r):
                    got = measure(ours, our_port, secs, args)
                    if ours.poll() is not None:
                        sys.exit("tls_server stopped during the run")
                    return got

                got = compare.alternate(rounds, {"ours": measure_ours,
                                                 "ref": lambda r: measure(ref, ref_port, secs, args)})
            finally:
                for proc in (ours, ref):
                    proc.terminate()
                    proc.wait()
            name = "%s %s" % (version, cert)
            table.add(name + " hs/cpu-s", [v[1] for v in got["ours"]], [v[1] for v in got["ref"]], goal=GOAL)
            table.add(name + " hs/s", [v[0] for v in got["ours"]], [v[0] for v in got["ref"]])
    sys.exit(table.end())


if __name__ == "__main__":
    main()
