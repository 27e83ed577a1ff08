#!/usr/bin/env python3
"""Encrypting and decrypting a 256 MiB file (AES-256-CBC) and signing it (SHA-256, RSA-2048, content
attached), through the CMS processor's file forms and through `openssl cms` on the same file in the
same run, on the same clock (CPU seconds of the process or child). Both sides run pinned to the same
one processor (--cpu), in rounds that alternate which side goes first (one round: one run of cms_bench
against the three openssl commands). Prints MB/s medians, the ratio of the medians and the median
(min-max) of the per-round ratios, the figure to quote.

Usage: run_bench.py [--cpu N] [--rounds N] [build-dir] [MiB]   (defaults: the first processor of this
process's affinity, 3 rounds, ./build, 256; builds the cms_bench target there)
The certificate and key are certs/tests/data/cms/rsa1.*. Goal: 0.5x openssl on every operation, judged
on the median per-round ratio (exit status 1 below it).
"""
import filecmp
import os
import resource
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import compare  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "certs", "tests", "data", "cms")
GOAL = 0.5


def child_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def openssl(args):
    t = child_cpu()
    subprocess.run(["openssl", "cms"] + args, check=True, stdout=subprocess.DEVNULL)
    return child_cpu() - t


def main():
    p = compare.parser(__doc__, rounds=3)
    p.add_argument("build", nargs="?", default="build")
    p.add_argument("mib", nargs="?", type=int, default=256)
    opts = p.parse_args()
    build, mib = opts.build, opts.mib
    subprocess.run(["cmake", "--build", build, "--target", "cms_bench"], check=True, stdout=subprocess.DEVNULL)
    cpus = compare.pin(opts)
    rounds = compare.rounds_of(opts)
    tmp = tempfile.mkdtemp()
    try:
        src = os.path.join(tmp, "content.bin")
        with open(src, "wb") as f:
            block = os.urandom(1 << 20)
            for _ in range(mib):
                f.write(block)
        cert, key = os.path.join(DATA, "rsa1.pem"), os.path.join(DATA, "rsa1.key")

        def ours(r):
            out = subprocess.run([os.path.join(build, "certs", "cms_bench"), src, cert, key, tmp], check=True,
                                 capture_output=True, text=True).stdout
            return {l.split()[0]: float(l.split()[1]) for l in out.splitlines()}

        def reference(r):
            got = {"encrypt": openssl(["-encrypt", "-binary", "-stream", "-aes256", "-in", src, "-outform", "DER",
                                       "-out", os.path.join(tmp, "ref.p7m"), cert])}
            # openssl's quickest forms: streaming for encrypting and signing; it decrypts our DER message
            # (made by the round before when openssl goes first).
            got["decrypt"] = openssl(["-decrypt", "-binary", "-inform", "DER", "-in", os.path.join(tmp, "ours.p7m"),
                                      "-recip", cert, "-inkey", key, "-out", os.path.join(tmp, "ref.out")])
            if not filecmp.cmp(src, os.path.join(tmp, "ref.out"), shallow=False):
                sys.exit("openssl did not decrypt our message to the file")
            got["sign"] = openssl(["-sign", "-binary", "-stream", "-nodetach", "-md", "sha256", "-in", src, "-signer",
                                   cert, "-inkey", key, "-outform", "DER", "-out", os.path.join(tmp, "ref.p7s")])
            return got

        table = compare.Table("ours MB/s", "openssl MB/s", "CPU seconds of each process", cpus, rounds,
                              label_width=10)
        got = compare.alternate(rounds, {"ours": ours, "openssl": reference})
        mb = mib * 1.048576
        for name in ("encrypt", "decrypt", "sign"):
            table.add(name, [mb / t for t in compare.column(got["ours"], name)],
                      [mb / t for t in compare.column(got["openssl"], name)], goal=GOAL)
        return table.end()
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    sys.exit(main())
