#!/usr/bin/env python3
"""Public-key operation rates next to `openssl speed` measured in the same run: RSA-2048 private
operation (the two CRT exponentiations as the key object runs them), RSA-2048 sign and verify through the key object, ECDSA P-256 sign and
verify, X25519, Ed25519 sign and verify.

Both sides are divided by the same clock: user CPU time, which `openssl speed` uses unless told
-elapsed, and which the benchmark programs read through getrusage; "rsa2048-mulx" is the private
operation on the 64-bit mulx products (the IFMA ones switched off), shown for comparison.

Both sides run pinned to the same one processor (--cpu), in rounds that alternate which side goes
first: one round is one run of keys_bench and key_object_bench against one `openssl speed -seconds 1`.
Each row shows both medians, the ratio of the medians and the median (min-max) of the per-round
ratios, which is the figure to quote and the one the goals are judged on.

Usage: run_bench.py [--cpu N] [--rounds N] [build-dir]   (defaults: the first processor of this
process's affinity, 5 rounds, ./build; builds the keys_bench and key_object_bench targets there)
Exit status 1 when a rate falls below its goal (0.5x openssl for X25519 and Ed25519, 0.3x for
P-256 and the bare RSA-2048 private operation, 0.5x for RSA-2048 signing through the key object and
0.3x for its verification).
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import compare  # noqa: E402

GOALS = {"rsa2048": 0.3, "rsa2048-sign": 0.5, "rsa2048-verify": 0.3, "ecdsap256-sign": 0.3, "ecdsap256-verify": 0.3, "x25519": 0.5,
         "ed25519-sign": 0.5, "ed25519-verify": 0.5}
TARGETS = ("keys_bench", "key_object_bench")


def openssl_rates():
    out = subprocess.run(["openssl", "speed", "-mr", "-seconds", "1", "rsa2048", "ecdsap256", "ecdhx25519",
                          "ed25519"], capture_output=True, text=True, check=True).stdout
    rates = {}
    for line in out.splitlines():
        f = line.split(":")
        if f[0] == "+F2" and f[2] == "2048":
            rates["rsa2048"] = rates["rsa2048-sign"] = float(f[3])
            rates["rsa2048-verify"] = float(f[4])
        elif f[0] == "+F4" and f[2] == "256":
            rates["ecdsap256-sign"], rates["ecdsap256-verify"] = float(f[3]), float(f[4])
        elif f[0] == "+F5":
            rates["x25519"] = float(f[3])
        elif f[0] == "+F6":
            rates["ed25519-sign"], rates["ed25519-verify"] = float(f[4]), float(f[5])
    return rates


def our_rates(build):
    text = ""
    for target in TARGETS:
        text += subprocess.run([os.path.join(build, "keys", target)], capture_output=True, text=True,
                               check=True).stdout
    return {name: float(value) for name, value in (line.split() for line in text.splitlines())}


def main():
    p = compare.parser(__doc__, rounds=5)
    p.add_argument("build", nargs="?", default="build")
    opts = p.parse_args()
    for target in TARGETS:
        subprocess.run(["cmake", "--build", opts.build, "--target", target], check=True, stdout=subprocess.DEVNULL)
    cpus = compare.pin(opts)
    rounds = compare.rounds_of(opts)
    table = compare.Table("bigcommerce", "openssl", "user CPU time on both sides", cpus, rounds, label_width=20)
    got = compare.alternate(rounds, {"ours": lambda r: our_rates(opts.build), "openssl": lambda r: openssl_rates()})
    ours, theirs = got["ours"], got["openssl"]
    for name, goal in GOALS.items():
        table.add(name, compare.column(ours, name), compare.column(theirs, name), unit="/s", goal=goal)
    for name, reference in (("rsa2048-mulx", "rsa2048"),):
        if name in ours[0]:
            table.add(name, compare.column(ours, name), compare.column(theirs, reference), unit="/s")
    return table.end()


if __name__ == "__main__":
    sys.exit(main())
