#!/usr/bin/env python3
"""Encrypting and decrypting a 256 MiB file (AES-256-CBC) and signing it (SHA-256, RSA-2048, content
attached), through the CMS processor's file forms and through `openssl cms` on the same file in the
same run, on the same clock (CPU seconds of the process or child). Prints MB/s and the ratios.

Usage: run_bench.py [build-dir] [MiB]   (defaults: ./build, 256; builds the cms_bench target there)
The certificate and key are certs/tests/data/cms/rsa1.*. Goal: 0.5x openssl (exit status 1 below it).
"""
import filecmp
import os
import resource
import shutil
import subprocess
import sys
import tempfile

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
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 256
    subprocess.run(["cmake", "--build", build, "--target", "cms_bench"], check=True, stdout=subprocess.DEVNULL)
    tmp = tempfile.mkdtemp()
    try:
        src = os.path.join(tmp, "content.bin")
        with open(src, "wb") as f:
            block = os.urandom(1 << 20)
            for _ in range(mib):
                f.write(block)
        cert, key = os.path.join(DATA, "rsa1.pem"), os.path.join(DATA, "rsa1.key")
        out = subprocess.run([os.path.join(build, "certs", "cms_bench"), src, cert, key, tmp], check=True,
                             capture_output=True, text=True).stdout
        ours = {l.split()[0]: float(l.split()[1]) for l in out.splitlines()}
        ref = {
            "encrypt": openssl(["-encrypt", "-binary", "-stream", "-aes256", "-in", src, "-outform", "DER", "-out",
                                os.path.join(tmp, "ref.p7m"), cert]),
        }
        # openssl's quickest forms: streaming for encrypting and signing; it decrypts our DER message.
        ref["decrypt"] = openssl(["-decrypt", "-binary", "-inform", "DER", "-in", os.path.join(tmp, "ours.p7m"),
                                  "-recip", cert, "-inkey", key, "-out", os.path.join(tmp, "ref.out")])
        if not filecmp.cmp(src, os.path.join(tmp, "ref.out"), shallow=False):
            sys.exit("openssl did not decrypt our message to the file")
        ref["sign"] = openssl(["-sign", "-binary", "-stream", "-nodetach", "-md", "sha256", "-in", src, "-signer",
                               cert, "-inkey", key, "-outform", "DER", "-out", os.path.join(tmp, "ref.p7s")])
        worst = None
        print(f"{'operation':10} {'ours MB/s':>10} {'openssl MB/s':>13} {'ratio':>6}")
        for name in ("encrypt", "decrypt", "sign"):
            a, b = mib * 1.048576 / ours[name], mib * 1.048576 / ref[name]
            ratio = a / b
            worst = ratio if worst is None else min(worst, ratio)
            print(f"{name:10} {a:10.1f} {b:13.1f} {ratio:6.2f}")
        return 0 if worst >= GOAL else 1
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    sys.exit(main())
