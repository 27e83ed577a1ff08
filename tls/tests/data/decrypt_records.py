#!/usr/bin/env python3
"""Decrypts the TLS records a client sent, with keys derived here from the secrets an independent
party logged, and prints the application data they carry.

usage: decrypt_records.py VERSION SUITE SECRET CLIENT_RANDOM SERVER_RANDOM RECORDS
  VERSION  1.2 or 1.3
  SUITE    aes128gcm, chacha20, aes128cbcsha
  SECRET   TLS 1.2: the master secret; TLS 1.3: the client application traffic secret (hex)
  RECORDS  hex of the client's records: for TLS 1.2 everything after its ChangeCipherSpec record, for
           TLS 1.3 the records under the first application traffic key
"""
import hashlib
import hmac
import struct
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305


def p_sha256(secret, seed, length):
    out, a = b"", seed
    while len(out) < length:
        a = hmac.new(secret, a, hashlib.sha256).digest()
        out += hmac.new(secret, a + seed, hashlib.sha256).digest()
    return out[:length]


def expand_label(secret, label, length):
    info = struct.pack(">H", length) + bytes([6 + len(label)]) + b"tls13 " + label + b"\x00"
    return hmac.new(secret, info + b"\x01", hashlib.sha256).digest()[:length]


def records(data):
    p = 0
    while p + 5 <= len(data):
        n = struct.unpack(">H", data[p + 3:p + 5])[0]
        yield data[p:p + 5], data[p + 5:p + 5 + n]
        p += 5 + n


def main():
    version, suite, secret, cr, sr, data = sys.argv[1:7]
    secret, cr, sr, data = (bytes.fromhex(x) for x in (secret, cr, sr, data))
    out = b""
    if version == "1.3":
        key, iv = expand_label(secret, b"key", 16), expand_label(secret, b"iv", 12)
        aead = AESGCM(key) if suite == "aes128gcm" else ChaCha20Poly1305(expand_label(secret, b"key", 32))
        for seq, (header, body) in enumerate(records(data)):
            nonce = bytes(a ^ b for a, b in zip(iv, seq.to_bytes(12, "big")))
            inner = aead.decrypt(nonce, body, header).rstrip(b"\x00")
            if inner[-1] == 23:
                out += inner[:-1]
    else:
        mac_len, key_len, iv_len = {"aes128gcm": (0, 16, 4), "chacha20": (0, 32, 12),
                                    "aes128cbcsha": (20, 16, 16)}[suite]
        block = p_sha256(secret, b"key expansion" + sr + cr, 2 * (mac_len + key_len + iv_len))
        mac_key = block[:mac_len]
        key = block[2 * mac_len:2 * mac_len + key_len]
        iv = block[2 * mac_len + 2 * key_len:2 * mac_len + 2 * key_len + iv_len]
        for seq, (header, body) in enumerate(records(data)):
            if suite == "aes128gcm":
                plain_len = len(body) - 8 - 16
                aad = seq.to_bytes(8, "big") + header[:3] + struct.pack(">H", plain_len)
                plain = AESGCM(key).decrypt(iv + body[:8], body[8:], aad)
            elif suite == "chacha20":
                aad = seq.to_bytes(8, "big") + header[:3] + struct.pack(">H", len(body) - 16)
                nonce = bytes(a ^ b for a, b in zip(iv, seq.to_bytes(12, "big")))
                plain = ChaCha20Poly1305(key).decrypt(nonce, body, aad)
            else:
                d = Cipher(algorithms.AES(key), modes.CBC(body[:16])).decryptor()
                inner = d.update(body[16:]) + d.finalize()
                inner = inner[:len(inner) - inner[-1] - 1]
                plain, mac = inner[:-20], inner[-20:]
                expected = hmac.new(mac_key, seq.to_bytes(8, "big") + header[:3] +
                                    struct.pack(">H", len(plain)) + plain, hashlib.sha1).digest()
                if mac != expected:
                    raise SystemExit("bad MAC in record %d" % seq)
            if header[0] == 23:
                out += plain
    sys.stdout.write(out.decode("latin-1"))


if __name__ == "__main__":
    main()
