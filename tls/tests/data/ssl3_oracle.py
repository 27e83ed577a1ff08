#!/usr/bin/env python3
"""SSL 3.0 computations of RFC 6101 with Python's hashlib, as a second opinion for the tests.

  ssl3_oracle.py kdf SECRET RANDOMS COUNT   -> COUNT bytes of the 6.1 stream (RANDOMS as given)
  ssl3_oracle.py mac md5|sha1 KEY DATA      -> the 5.2.3.1 record MAC
  ssl3_oracle.py hash MASTER DATA SENDER    -> the 5.6.9 Finished hash (MD5 part, SHA part)

Every argument but COUNT, the hash name and SENDER is hexadecimal; the answer is hexadecimal.
"""
import hashlib
import sys


def kdf(secret, randoms, count):
    out = b""
    n = 1
    while len(out) < count:
        if n > 26:
            raise SystemExit("more than 416 bytes")
        salt = bytes([64 + n]) * n
        inner = hashlib.sha1(salt + secret + randoms).digest()
        out += hashlib.md5(secret + inner).digest()
        n += 1
    return out[:count]


def mac(name, key, data):
    pad = 48 if name == "md5" else 40
    h = lambda b: hashlib.new(name, b).digest()
    return h(key + b"\x5c" * pad + h(key + b"\x36" * pad + data))


def handshake_hash(master, data):
    result = b""
    for name, pad in (("md5", 48), ("sha1", 40)):
        h = lambda b: hashlib.new(name, b).digest()
        result += h(master + b"\x5c" * pad + h(data + master + b"\x36" * pad))
    return result


def main(argv):
    kind = argv[1]
    if kind == "kdf":
        out = kdf(bytes.fromhex(argv[2]), bytes.fromhex(argv[3]), int(argv[4]))
    elif kind == "mac":
        out = mac(argv[2], bytes.fromhex(argv[3]), bytes.fromhex(argv[4]))
    elif kind == "hash":
        out = handshake_hash(bytes.fromhex(argv[2]), bytes.fromhex(argv[3]) + argv[4].encode())
    else:
        raise SystemExit("unknown computation " + kind)
    print(out.hex())


if __name__ == "__main__":
    main(sys.argv)
