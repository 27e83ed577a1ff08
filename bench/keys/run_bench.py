#!/usr/bin/env python3
"""Public-key operation rates next to `openssl speed` measured in the same run: RSA-2048 private
operation (the two CRT exponentiations as the key object runs them), RSA-2048 sign and verify through the key object, ECDSA P-256 sign and
verify, X25519, Ed25519 sign and verify.

Both sides are divided by the same clock: user CPU time, which `openssl speed` uses unless told
-elapsed, and which the benchmark programs read through getrusage; "rsa2048-mulx" is the private
operation on the 64-bit mulx products (the IFMA ones switched off), shown for comparison.

Usage: run_bench.py [build-dir]   (default: ./build; builds the keys_bench target there)
Exit status 1 when a rate falls below its goal (0.5x openssl for X25519 and Ed25519, 0.3x for
P-256 and the bare RSA-2048 private operation, 0.5x for RSA-2048 signing through the key object and
0.3x for its verification).
"""
import os
import subprocess
import sys

GOALS = {"rsa2048": 0.3, "rsa2048-sign": 0.5, "rsa2048-verify": 0.3, "ecdsap256-sign": 0.3, "ecdsap256-verify": 0.3, "x25519": 0.5,
         "ed25519-sign": 0.5, "ed25519-verify": 0.5}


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


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    text = ""
    for target in ("keys_bench", "key_object_bench"):
        subprocess.run(["cmake", "--build", build, "--target", target], check=True, stdout=subprocess.DEVNULL)
        text += subprocess.run([os.path.join(build, "keys", target)], capture_output=True, text=True,
                               check=True).stdout
    ours = {name: float(value) for name, value in (line.split() for line in text.splitlines())}
    theirs = openssl_rates()
    print(f"{'operation':<20}{'bigcommerce':>14}{'openssl':>12}{'ratio':>8}{'goal':>7}")
    failed = False
    for name, goal in GOALS.items():
        ratio = ours[name] / theirs[name]
        mark = ""
        if ratio < goal:
            mark, failed = "  below goal", True
        print(f"{name:<20}{ours[name]:>10.0f}/s{theirs[name]:>10.0f}/s{ratio:>7.2f}x{goal:>6.1f}x{mark}")
    for name, reference in (("rsa2048-mulx", "rsa2048"),):
        if name in ours:
            print(f"{name:<20}{ours[name]:>10.0f}/s{theirs[reference]:>10.0f}/s{ours[name] / theirs[reference]:>7.2f}x")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
