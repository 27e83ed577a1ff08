#!/usr/bin/env python3
"""The pki layer next to references measured in the same run: certificate parsing against Python's
`cryptography` (load a DER certificate and render its subject), PBKDF2-HMAC-SHA-256 against
`hashlib.pbkdf2_hmac`, Argon2id against the `argon2` command (t=3, 64 MiB, one lane).

Both sides are timed in CPU seconds: pki_bench its own process, the Python references this process
(`time.process_time`), the argon2 command its own CPU time as a child. Both sides run pinned to the
same one processor (--cpu), in rounds that alternate which side goes first (one round: one run of
pki_bench against one measurement of each reference). The ratio columns are our speed over the
reference's for every row (above 1: we are faster), whether the row counts operations per second or
milliseconds per operation; quote the median of the per-round ratios.

Usage: run_bench.py [--cpu N] [--rounds N] [build-dir]   (defaults: the first processor of this
process's affinity, 5 rounds, ./build; builds the pki_bench target there)
"""
import hashlib
import os
import resource
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import compare  # noqa: E402

PARSES = 20000


def child_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def reference(der):
    from cryptography import x509
    data = open(der, "rb").read()
    start = time.process_time()
    for _ in range(PARSES):
        x509.load_der_x509_certificate(data).subject.rfc4514_string()
    got = {"cert_parse": PARSES / (time.process_time() - start)}
    start = time.process_time()
    hashlib.pbkdf2_hmac("sha256", b"password", b"saltsalt", 100000, 32)
    got["pbkdf2_sha256_100k"] = (time.process_time() - start) * 1000
    start = child_cpu()
    subprocess.run(["argon2", "somesalt", "-id", "-t", "3", "-m", "16", "-p", "1", "-l", "32", "-r"],
                   input=b"password", check=True, capture_output=True)
    got["argon2id_t3_64mib"] = (child_cpu() - start) * 1000
    return got


def main():
    p = compare.parser(__doc__, rounds=5)
    p.add_argument("build", nargs="?", default="build")
    opts = p.parse_args()
    subprocess.run(["cmake", "--build", opts.build, "--target", "pki_bench"], check=True, stdout=subprocess.DEVNULL)
    cpus = compare.pin(opts)
    rounds = compare.rounds_of(opts)
    with tempfile.TemporaryDirectory() as d:
        key, pem, der = (os.path.join(d, n) for n in ("k.pem", "c.pem", "c.der"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", pem,
                        "-days", "30", "-subj", "/C=US/O=Bench Org/CN=bench.example.com"],
                       check=True, capture_output=True)
        subprocess.run(["openssl", "x509", "-in", pem, "-outform", "DER", "-out", der], check=True)

        def ours(r):
            out = subprocess.run([os.path.join(opts.build, "pki", "pki_bench"), der], capture_output=True,
                                 text=True, check=True).stdout
            return {k: float(v) for k, v in (line.split() for line in out.splitlines())}

        table = compare.Table("bigcommerce", "reference", "CPU time on both sides", cpus, rounds, label_width=44)
        got = compare.alternate(rounds, {"ours": ours, "reference": lambda r: reference(der)})
    # (name, key, unit, True when a higher figure is better, reference)
    for name, key, unit, higher, who in (
            ("certificate parses/s (cryptography)", "cert_parse", "/s", True, "cryptography"),
            ("PBKDF2-SHA256 100k, ms (hashlib)", "pbkdf2_sha256_100k", " ms", False, "hashlib"),
            ("Argon2id t3 64MiB, ms (argon2 command)", "argon2id_t3_64mib", " ms", False, "argon2")):
        table.add(name, compare.column(got["ours"], key), compare.column(got["reference"], key), higher=higher,
                  unit=unit)
    return table.end()


if __name__ == "__main__":
    sys.exit(main())
