#!/usr/bin/env python3
"""Certificates parsed, 3-certificate chains checked and lookups in a 100,000-entry CRL per second, next
to Python's cryptography on the same files in the same run, with the ratios.

Usage: run_bench.py [--cpu N] [--rounds N] [build-dir]   (defaults: the first processor of this
process's affinity, 5 rounds, ./build; builds the certs_bench target there)
The chain is certs/tests/data/chain (leaf, intermediate, root); the CRL is made here with cryptography's
builder (100,000 entries, signed by the chain's intermediate) in a separate process. Both sides run
pinned to the same one processor, in rounds that alternate which side goes first: parsing and chains
first, then the CRL lookups (the reference's CRL objects, once read, would slow its later parsing).
Each row shows both medians, the ratio of the medians and the median (min-max) of the per-round
ratios, the figure to quote. Both sides are timed in process CPU seconds (time.process_time here,
CLOCK_PROCESS_CPUTIME_ID in certs_bench). Goal: 1.5x cryptography on parsing and chain checks, judged
on the median per-round ratio (exit status 1 below it).
"""
import datetime
import gc
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import compare  # noqa: E402
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "certs", "tests", "data", "chain")
GOALS = {"parse": 1.5, "chain": 1.5}


def rate(body, seconds=1.0, batch=8):
    # The clock is read once per batch of calls: a CPU-time read is a system call.
    n, start = 0, time.process_time()
    while True:
        for _ in range(batch):
            body()
        n += batch
        elapsed = time.process_time() - start
        if elapsed >= seconds:
            return n / elapsed


def make_crl(path):
    """The 100,000-entry CRL, made in a process of its own (its objects would slow every later
    Python allocation of the measuring process)."""
    key = serialization.load_pem_private_key(open(os.path.join(DATA, "inter.key"), "rb").read(), None)
    inter = x509.load_pem_x509_certificate(open(os.path.join(DATA, "inter.pem"), "rb").read())
    b = x509.CertificateRevocationListBuilder().issuer_name(inter.subject)
    b = b.last_update(datetime.datetime(2025, 1, 1)).next_update(datetime.datetime(2035, 1, 1))
    when = datetime.datetime(2025, 1, 1)
    for i in range(100000):
        b = b.add_revoked_certificate(x509.RevokedCertificateBuilder().serial_number(10**12 + i * 7)
                                      .revocation_date(when).build())
    open(path, "wb").write(b.sign(key, hashes.SHA256()).public_bytes(serialization.Encoding.DER))


def main():
    p = compare.parser(__doc__, rounds=5)
    p.add_argument("build", nargs="?", default="build")
    opts = p.parse_args()
    build = opts.build
    subprocess.run(["cmake", "--build", build, "--target", "certs_bench"], check=True, stdout=subprocess.DEVNULL)
    tmp = tempfile.mkdtemp()
    pem = {n: open(os.path.join(DATA, n + ".pem"), "rb").read() for n in ("leaf", "inter", "root")}
    certs = {n: x509.load_pem_x509_certificate(d) for n, d in pem.items()}
    der = {n: c.public_bytes(serialization.Encoding.DER) for n, c in certs.items()}
    for n, d in der.items():
        open(os.path.join(tmp, n + ".der"), "wb").write(d)
    def parse():
        c = x509.load_der_x509_certificate(der["leaf"])
        c.subject, c.issuer, c.serial_number
        list(c.extensions)

    def chain():
        a, i, r = (x509.load_der_x509_certificate(der[n]) for n in ("leaf", "inter", "root"))
        now = datetime.datetime.utcnow()
        for c, issuer in ((a, i), (i, r), (r, r)):
            assert c.not_valid_before <= now <= c.not_valid_after and c.issuer == issuer.subject
            issuer.public_key().verify(c.signature, c.tbs_certificate_bytes, padding.PKCS1v15(),
                                       c.signature_hash_algorithm)
            list(c.extensions)

    cpus = compare.pin(opts)
    rounds = compare.rounds_of(opts)
    crl_path = os.path.join(tmp, "crl.der")
    subprocess.run([sys.executable, os.path.abspath(__file__), "--make-crl", crl_path], check=True)
    crl_der = open(crl_path, "rb").read()
    open(os.path.join(tmp, "serials.txt"), "w").write("")
    binary = os.path.join(build, "bench", "certs", "certs_bench")
    if not os.path.exists(binary):
        binary = os.path.join(build, "certs", "certs_bench")
    args = [binary, *(os.path.join(tmp, n) for n in ("leaf.der", "inter.der", "root.der", "crl.der", "serials.txt"))]

    def run_ours(only):
        out = subprocess.run(args, capture_output=True, text=True, check=True,
                             env=dict(os.environ, BC_BENCH_ONLY=only)).stdout
        return {k: float(v) for k, v in (line.split() for line in out.splitlines())}

    table = compare.Table("bigcommerce/s", "cryptography/s", "process CPU time on both sides", cpus, rounds,
                          label_width=14)
    got = compare.alternate(rounds, {"ours": lambda r: run_ours("parse,chain"),
                                     "theirs": lambda r: {"parse": rate(parse), "chain": rate(chain)}})
    for name in ("parse", "chain"):
        table.add(name, compare.column(got["ours"], name), compare.column(got["theirs"], name), goal=GOALS[name])

    # The CRL comes last: its entries, once read, stay as Python objects for the rest of the process.
    crl = x509.load_der_x509_crl(crl_der)
    serial = certs["leaf"].serial_number
    crl.get_revoked_certificate_by_serial_number(serial)

    def lookup():
        crl.get_revoked_certificate_by_serial_number(serial)

    got = compare.alternate(rounds, {"ours": lambda r: run_ours("crl-lookup,crl-load"),
                                     "theirs": lambda r: {"crl-lookup": rate(lookup)}})
    table.add("crl-lookup", compare.column(got["ours"], "crl-lookup"), compare.column(got["theirs"], "crl-lookup"))
    loads = compare.column(got["ours"], "crl-load-and-first-lookup")
    table.note(f"(CRL load and first lookup, 100,000 entries: {statistics.median(loads):.2f}/s, ours, median)")
    return table.end()


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--make-crl":
        make_crl(sys.argv[2])
        sys.exit(0)
    sys.exit(main())
