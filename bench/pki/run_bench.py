#!/usr/bin/env python3
"""The pki layer next to references measured in the same run: certificate parsing against Python's
`cryptography` (load a DER certificate and render its subject), PBKDF2-HMAC-SHA-256 against
`hashlib.pbkdf2_hmac`, Argon2id against the `argon2` command (t=3, 64 MiB, one lane).

Usage: run_bench.py [build-dir]   (default: ./build; builds the pki_bench target there)
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import time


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
        start = time.perf_counter()
        for _ in range(n):
            x509.load_der_x509_certificate(data).subject.rfc4514_string()
        ref_parse = n / (time.perf_counter() - start)
    start = time.perf_counter()
    hashlib.pbkdf2_hmac("sha256", b"password", b"saltsalt", 100000, 32)
    ref_pbkdf2 = (time.perf_counter() - start) * 1000
    start = time.perf_counter()
    subprocess.run(["argon2", "somesalt", "-id", "-t", "3", "-m", "16", "-p", "1", "-l", "32", "-r"],
                   input=b"password", check=True, capture_output=True)
    ref_argon2 = (time.perf_counter() - start) * 1000
    rows = [("certificate parses/s (higher is better)", float(ours["cert_parse"]), ref_parse, "cryptography"),
            ("PBKDF2-SHA256 100k, ms (lower is better)", float(ours["pbkdf2_sha256_100k"]), ref_pbkdf2, "hashlib"),
            ("Argon2id t3 64MiB, ms (lower is better)", float(ours["argon2id_t3_64mib"]), ref_argon2, "argon2")]
    print(f"{'measure':<44}{'bigcommerce':>12}{'reference':>12}{'ratio':>8}  reference")
    for name, mine, ref, who in rows:
        print(f"{name:<44}{mine:>12.1f}{ref:>12.1f}{mine / ref:>8.2f}  {who}")


if __name__ == "__main__":
    main()
