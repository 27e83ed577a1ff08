#!/usr/bin/env python3
"""Crypto throughput at 1 KiB and 16 KiB: the system's algorithms next to `openssl speed -evp` measured
in the same run, once as installed and once with the processor's extensions masked (OPENSSL_ia32cap:
AES-NI, PCLMULQDQ, AVX, AVX2, AVX-512, VAES, VPCLMULQDQ, SHA) as the portable reference. Clocks: crypto_bench
divides by its process CPU time, the references by openssl speed's own report (user CPU time, its
default). All three run pinned to the same one processor (--cpu); the measurements
of one row are interleaved in rounds (ours, openssl, masked openssl, the side that goes first changing
every round), so a load that comes and goes on a shared machine weighs on every side alike. Each row
shows the medians, the ratio of the medians and the median (min-max) of the per-round ratios, which is
the figure to quote; a row "... masked" compares with the masked reference.

"chacha20-poly1305" is timed per message (nonce, associated data, encryption, tag), as the system's
interface works; openssl's plain -evp figure streams one context without a per-message start, so the
row "chacha20-poly1305-aead" sets the same figure of ours next to `openssl speed -aead`, which starts
every message as we do. "chacha20-poly1305-decrypt" opens one sealed message per step (nonce, expected
tag, tag check, decryption) next to `openssl speed -decrypt -aead`.

Usage: run_bench.py [--cpu N] [--rounds N] [--sizes A,B,..] [build-dir] [algorithm ...]
  (default: the first processor of this process's affinity, 5 rounds, sizes 1024 and 16384, ./build;
  builds the crypto_bench target there)
Exit status 1 when an algorithm's median per-round ratio falls below the masked reference at 16 KiB.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import compare  # noqa: E402

SIZES = [1024, 16384]
# our name -> arguments of openssl speed
ALGORITHMS = {
    "sha1": ["-evp", "sha1"],
    "sha256": ["-evp", "sha256"],
    "sha512": ["-evp", "sha512"],
    "md5": ["-evp", "md5"],
    "hmac-sha256": ["-hmac", "sha256"],
    "aes-128-cbc": ["-evp", "aes-128-cbc"],
    "aes-128-cbc-decrypt": ["-decrypt", "-evp", "aes-128-cbc"],
    "aes-128-gcm": ["-evp", "aes-128-gcm"],
    "aes-256-gcm": ["-evp", "aes-256-gcm"],
    "chacha20-poly1305": ["-evp", "chacha20-poly1305"],
    "chacha20-poly1305-aead": ["-aead", "-evp", "chacha20-poly1305"],
    "chacha20-poly1305-decrypt": ["-decrypt", "-aead", "-evp", "chacha20-poly1305"],
}
# rows whose figure of ours is measured under another name
OUR_NAME = {"chacha20-poly1305-aead": "chacha20-poly1305"}


def bits(*positions):
    return sum(1 << p for p in positions)


# First word: CPUID.1 EDX (bits 0-31) and ECX (32-63): PCLMULQDQ 33, AES-NI 57, AVX 60.
# Second word: CPUID.7 EBX (0-31) and ECX (32-63): AVX2 5, AVX-512 F 16, DQ 17, IFMA 21, SHA 29,
# BW 30, VL 31, VAES 41, VPCLMULQDQ 42.
PORTABLE_MASK = "~0x%x:~0x%x" % (bits(33, 57, 60), bits(5, 16, 17, 21, 29, 30, 31, 41, 42))


def openssl_speed(args, size, mask=None):
    env = dict(os.environ)
    if mask:
        env["OPENSSL_ia32cap"] = mask
    out = subprocess.run(["openssl", "speed", "-mr", "-seconds", "1", "-bytes", str(size)] + args,
                         capture_output=True, text=True, env=env, check=True).stdout
    for line in out.splitlines():
        if line.startswith("+F:"):
            return float(line.split(":")[3]) / 1e6  # bytes per second -> MB/s
    raise RuntimeError("no result from openssl speed " + " ".join(args))


def ours_speed(build, name, size):
    env = dict(os.environ, BC_BENCH_ONLY=OUR_NAME.get(name, name))
    out = subprocess.run([os.path.join(build, "crypto", "crypto_bench"), str(size)], capture_output=True,
                         text=True, check=True, env=env).stdout
    return float(out.split()[2])


def main():
    p = compare.parser(__doc__, rounds=5)
    p.add_argument("--sizes", type=lambda v: [int(x) for x in v.split(",")], default=SIZES)
    p.add_argument("build", nargs="?", default="build")
    p.add_argument("algorithms", nargs="*", metavar="algorithm")
    opts = p.parse_args()
    unknown = [a for a in opts.algorithms if a not in ALGORITHMS]
    if unknown:
        sys.exit("unknown algorithm: " + ", ".join(unknown))
    chosen = opts.algorithms or list(ALGORITHMS)
    subprocess.run(["cmake", "--build", opts.build, "--target", "crypto_bench"], check=True,
                   stdout=subprocess.DEVNULL)
    cpus = compare.pin(opts)
    rounds = compare.rounds_of(opts)
    table = compare.Table("bigcommerce", "openssl", "process CPU time on every side; MB/s", cpus, rounds,
                          label_width=38)
    for name in chosen:
        for size in opts.sizes:
            runs = compare.alternate(rounds, {
                "ours": lambda r: ours_speed(opts.build, name, size),
                "native": lambda r: openssl_speed(ALGORITHMS[name], size),
                "portable": lambda r: openssl_speed(ALGORITHMS[name], size, PORTABLE_MASK)})
            table.add(f"{name} {size}", runs["ours"], runs["native"])
            table.add(f"{name} {size} masked", runs["ours"], runs["portable"], goal=1.0 if size == 16384 else None)
    return table.end()


if __name__ == "__main__":
    sys.exit(main())
