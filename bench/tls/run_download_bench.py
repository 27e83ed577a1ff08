#!/usr/bin/env python3
"""One https download through our HTTP client next to curl: build/examples/https_get (the HTTP client
over our TLS client, the body copied to standard output as it comes) and `curl -o /dev/null` fetch the
same file from one openssl s_server -WWW on 127.0.0.1 (TLS 1.3, AES-128-GCM), both writing to
/dev/null, in rounds that alternate which client goes first.

Both clients and the server are pinned to the same fixed set of processors (--cpu; default the first
two of this process's affinity). Rows: download rate (MB/s, wall clock of the whole client process,
handshake included) and the client's peak resident size (GNU time's %M), each with both medians and the
median (min-max) of the per-round ratios, the figure to quote.

Usage: run_download_bench.py [--cpu N,M] [--rounds N] [build-dir] [MiB]
       (defaults: 5 rounds, ./build, 100 MiB; builds the https_get target there)
Goals: 1.0x curl on the rate; the peak memory row has no goal but shows that ours does not grow with
the body (curl's does not either).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import compare  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run_bench import DATA, server  # noqa: E402  (openssl s_server on a free loopback port)

GOAL = 1.0


def run(argv, size):
    """MB/s and peak resident KiB of one client run whose output goes to /dev/null. The peak comes from
    GNU time, which starts the client from a small process of its own: a child's peak counts the
    resident size of the process it was started from (here this interpreter) up to its exec."""
    with tempfile.NamedTemporaryFile("r") as peak, open(os.devnull, "wb") as null:
        t = time.monotonic()
        r = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name] + argv, stdout=null,
                           stderr=subprocess.PIPE)
        elapsed = time.monotonic() - t
        if r.returncode != 0:
            sys.exit("%s failed: %s" % (argv[0], r.stderr.decode(errors="replace")))
        return {"rate": size / elapsed / 1e6, "memory": int(peak.read().split()[-1])}


def main():
    p = compare.parser(__doc__, rounds=5, cpus=2)
    p.add_argument("build", nargs="?", default="build")
    p.add_argument("mib", nargs="?", type=int, default=100)
    opts = p.parse_args()
    subprocess.run(["cmake", "--build", opts.build, "--target", "https_get"], check=True,
                   stdout=subprocess.DEVNULL)
    ours = os.path.abspath(os.path.join(opts.build, "examples", "https_get"))
    cpus = compare.pin(opts)
    rounds = compare.rounds_of(opts)
    size = opts.mib << 20
    table = compare.Table("https_get", "curl", "wall clock of each client process; MB/s and peak KiB", cpus,
                          rounds, label_width=30)
    folder = tempfile.mkdtemp()
    name = "download.bin"
    try:
        with open(os.path.join(folder, name), "wb") as f:
            for _ in range(opts.mib):
                f.write(os.urandom(1 << 20))
        srv, port = server(["-WWW", "-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256", "-cert",
                            os.path.join(DATA, "rsa.pem"), "-key", os.path.join(DATA, "rsa.key")], cwd=folder)
        url = "https://127.0.0.1:%d/%s" % (port, name)
        ca = os.path.join(DATA, "ca.pem")
        # One unmeasured run of each, which must deliver the whole file.
        check = os.path.join(folder, "check.bin")
        for argv in ([ours, url, "--cafile", ca], ["curl", "-s", "--cacert", ca, url]):
            with open(check, "wb") as out:
                subprocess.run(argv, stdout=out, check=True)
            if os.path.getsize(check) != size:
                sys.exit("%s fetched %d of %d bytes" % (argv[0], os.path.getsize(check), size))
            os.unlink(check)
        try:
            got = compare.alternate(rounds, {
                "ours": lambda r: run([ours, url, "--cafile", ca], size),
                "curl": lambda r: run(["curl", "-s", "--cacert", ca, "-o", "/dev/null", url], size)})
        finally:
            srv.terminate()
            srv.wait()
        table.add("download %d MiB" % opts.mib, compare.column(got["ours"], "rate"),
                  compare.column(got["curl"], "rate"), unit=" MB/s", goal=GOAL)
        table.add("peak memory", compare.column(got["ours"], "memory"), compare.column(got["curl"], "memory"),
                  higher=False, unit=" KiB")
    finally:
        shutil.rmtree(folder)
    sys.exit(table.end())


if __name__ == "__main__":
    main()
