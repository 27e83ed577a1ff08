#!/usr/bin/env python3
"""Crypto throughput at 16 KiB: the system's algorithms next to `openssl speed` measured in the same
run, once as is and once with the processor's AES, PCLMULQDQ and SHA extensions masked
(OPENSSL_ia32cap) as the portable reference.

Usage: run_bench.py [build-dir]   (default: ./build; builds the crypto_bench target there)
Exit status 1 when SHA-256 or AES-128-GCM falls below the portable reference.
"""
import os
import subprocess
import sys

ALGORITHMS = ["sha256", "sha512", "aes-128-gcm", "aes-256-cbc", "chacha20-poly1305"]
TARGETS = ["sha256", "aes-128-gcm"]
# Masks: AES-NI (bit 57) and PCLMULQDQ (bit 33) of the first word, SHA (bit 29) of the second.
PORTABLE_MASK = "~0x200000200000000:~0x20000000"


def openssl_speed(algorithm, mask=None):
    env = dict(os.environ)
    if mask:
        env["OPENSSL_ia32cap"] = mask
    out = subprocess.run(["openssl", "speed", "-mr", "-seconds", "1", "-bytes", "16384", "-evp", algorithm],
                         capture_output=True, text=True, env=env, check=True).stdout
    for line in out.splitlines():
        if line.startswith("+F:"):
            return float(line.split(":")[3]) / 1e6  # bytes per second -> MB/s
    raise RuntimeError("no result from openssl speed for " + algorithm)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    subprocess.run(["cmake", "--build", build, "--target", "crypto_bench"], check=True, stdout=subprocess.DEVNULL)
    ours_text = subprocess.run([os.path.join(build, "crypto", "crypto_bench")], capture_output=True, text=True,
                               check=True).stdout
    ours = {name: float(value) for name, value in (line.split() for line in ours_text.splitlines())}
    print(f"{'algorithm (16 KiB)':<20}{'bigcommerce':>14}{'openssl':>12}{'portable ref':>14}{'vs ref':>9}")
    failed = False
    for algorithm in ALGORITHMS:
        native = openssl_speed(algorithm)
        portable = openssl_speed(algorithm, PORTABLE_MASK)
        ratio = ours[algorithm] / portable
        mark = ""
        if algorithm in TARGETS and ratio < 1.0:
            mark, failed = "  below target", True
        print(f"{algorithm:<20}{ours[algorithm]:>11.1f} MB/s{native:>9.1f} MB/s{portable:>10.1f} MB/s{ratio:>8.2f}x{mark}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
