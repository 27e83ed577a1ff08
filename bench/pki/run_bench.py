#!/usr/bin/env python3
"""The pki layer next to references measured in the same run: certificate parsing against Python's
`cryptography` (load a DER certificate and render its subject), PBKDF2-HMAC-SHA-256 against
`hashlib.pbkdf2_hmac`, Argon2id against the `argon2` command (t=3, 64 MiB, one lane).

Both sides are timed in CPU seconds: pki_bench its own process, the Python references this process
(`time.process_time`), the argon2 command its own CPU time as a child. The ratio column is our speed
over the reference's for every row (above 1: we are faster), whether the row counts operations per
second or milliseconds per operation.

Usage: run_bench.py [build-dir]   (default: ./build; builds the pki_bench target there)
"""
import hashlib
import os
import resource
import subprocess
import sys
import tempfile
import time


def child_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    subprocess.run(["cmake", "--build", build, "--target", "pki_bench"], check=True, stdout=subprocess.DEVNULL)
    with tempfile.TemporaryDirectory() as d:
        key, pem, der = (os.path.join(d, n) for n in ("k.pem", "c.pem", "c.der"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", pem,
                        "-days", "30", "-subj", "/C=US/O=Bench Org/CN=bench.example.com"],
                       check=True, capture_output=True)
        subprocess.run(["openssl", "x509", "-in", pem, "-outform", "DER", "-out", der], check=True)
        ours = dict(line.split() for line in subprocess.run(
            [os.path.join(build, "pki", "pki_bench"), der], capture_output=True, text=True,
            check=True).stdout.splitlines())
        from cryptography import x509
        data = open(der, "rb").read()
        n = 20000
        start = time.process_time()
        for _ in range(n):
            x509.load_der_x509_certificate(data).subject.rfc4514_string()
        ref_parse = n / (time.process_time() - start)
    start = time.process_time()
    hashlib.pbkdf2_hmac("sha256", b"password", b"saltsalt", 100000, 32)
    ref_pbkdf2 = (time.process_time() - start) * 1000
    start = child_cpu()
    subprocess.run(["argon2", "somesalt", "-id", "-t", "3", "-m", "16", "-p", "1", "-l", "32", "-r"],
                   input=b"password", check=True, capture_output=True)
    ref_argon2 = (child_cpu() - start) * 1000
    # (name, ours, reference's, reference, True when a higher figure is better)
    rows = [("certificate parses/s (higher is better)", float(ours["cert_parse"]), ref_parse, "cryptography", True),
            ("PBKDF2-SHA256 100k, ms (lower is better)", float(ours["pbkdf2_sha256_100k"]), ref_pbkdf2, "hashlib",
             False),
            ("Argon2id t3 64MiB, ms (lower is better)", float(ours["argon2id_t3_64mib"]), ref_argon2, "argon2",
             False)]
    print("CPU time on both sides; speed ratio = our speed / the reference's (above 1: faster)")
    print(f"{'measure':<44}{'bigcommerce':>12}{'reference':>12}{'speed':>8}  reference")
    for name, mine, ref, who, higher in rows:
        ratio = mine / ref if higher else ref / mine
        print(f"{name:<44}{mine:>12.1f}{ref:>12.1f}{ratio:>7.2f}x  {who}")


if __name__ == "__main__":
    main()
