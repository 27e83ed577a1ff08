#!/usr/bin/env python3
"""SSL 3.0 computations of RFC 6101 with Python's hashlib, as a second opinion for the tests.

  ssl3_oracle.py kdf SECRET RANDOMS COUNT   -> COUNT bytes of the 6.1 stream (RANDOMS as given)
  ssl3_oracle.py mac md5|sha1 KEY DATA      -> the 5.2.3.1 record MAC
  ssl3_oracle.py hash MASTER DATA SENDER    -> the 5.6.9 Finished hash (MD5 part, SHA part)
  ssl3_oracle.py records SUITE MASTER CLIENT_RANDOM SERVER_RANDOM RECORDS
                                            -> the application data of a client's records after its
                                               ChangeCipherSpec, each MAC checked (SUITE: rc4md5,
                                               descbcsha, aes256cbcsha)

Every argument but COUNT, the hash name and SENDER is hexadecimal; the answer is hexadecimal.
"""
import hashlib
import warnings
import sys


warnings.simplefilter("ignore")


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


def records(suite, master, client_random, server_random, data):
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    kind, key_length, iv_length, mac_name = {
        "rc4md5": ("rc4", 16, 0, "md5"),
        "descbcsha": ("des", 8, 8, "sha1"),
        "aes256cbcsha": ("aes", 32, 16, "sha1"),
    }[suite]
    mac_size = 16 if mac_name == "md5" else 20
    # 6.2.2: client MAC secret, server MAC secret, client key, server key, client IV, server IV.
    block = kdf(master, server_random + client_random, 2 * (mac_size + key_length + iv_length))
    mac_key = block[:mac_size]
    key = block[2 * mac_size:2 * mac_size + key_length]
    iv = block[2 * (mac_size + key_length):2 * (mac_size + key_length) + iv_length]
    if kind == "rc4":
        decryptor = Cipher(algorithms.ARC4(key), None).decryptor()
    elif kind == "des":
        decryptor = Cipher(algorithms.TripleDES(key * 3), modes.CBC(iv)).decryptor()
    else:
        decryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
    out = b""
    p = seq = 0
    while p + 5 <= len(data):
        header = data[p:p + 5]
        n = int.from_bytes(header[3:5], "big")
        plain = decryptor.update(data[p + 5:p + 5 + n])
        p += 5 + n
        if iv_length:
            pad = plain[-1]
            if pad >= iv_length:
                raise SystemExit("padding longer than a block")
            plain = plain[:-(pad + 1)]
        fragment, received = plain[:-mac_size], plain[-mac_size:]
        expected = mac(mac_name, mac_key, seq.to_bytes(8, "big") + header[:1] + len(fragment).to_bytes(2, "big") + fragment)
        if received != expected:
            raise SystemExit("bad MAC in record %d" % seq)
        if header[0] == 23:
            out += fragment
        seq += 1
    return out


def main(argv):
    kind = argv[1]
    if kind == "kdf":
        out = kdf(bytes.fromhex(argv[2]), bytes.fromhex(argv[3]), int(argv[4]))
    elif kind == "mac":
        out = mac(argv[2], bytes.fromhex(argv[3]), bytes.fromhex(argv[4]))
    elif kind == "hash":
        out = handshake_hash(bytes.fromhex(argv[2]), bytes.fromhex(argv[3]) + argv[4].encode())
    elif kind == "records":
        out = records(argv[2], *(bytes.fromhex(x) for x in argv[3:7]))
    else:
        raise SystemExit("unknown computation " + kind)
    print(out.hex())


if __name__ == "__main__":
    main(sys.argv)
