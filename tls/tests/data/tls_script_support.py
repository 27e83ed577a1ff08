"""Pieces of TLS the scripted peers of the tests share: record and message framing, the TLS 1.3 key
schedule (SHA-256) and TLS 1.3 record protection with AES-128-GCM or ChaCha20-Poly1305."""
import hashlib
import hmac
import struct

from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305

TLS13_AES128 = 0x1301
TLS13_CHACHA = 0x1303


def record(ctype, body, version=b"\x03\x03"):
    return bytes([ctype]) + version + struct.pack(">H", len(body)) + body


def handshake(htype, body):
    return bytes([htype]) + struct.pack(">I", len(body))[1:] + body


def vec(n, data):
    return len(data).to_bytes(n, "big") + data


def ext(etype, data):
    return struct.pack(">H", etype) + vec(2, data)


def hkdf_extract(salt, ikm):
    return hmac.new(salt, ikm, hashlib.sha256).digest()


def expand_label(secret, label, context, length):
    info = struct.pack(">H", length) + vec(1, b"tls13 " + label) + vec(1, context)
    out, block, i = b"", b"", 1
    while len(out) < length:
        block = hmac.new(secret, block + info + bytes([i]), hashlib.sha256).digest()
        out += block
        i += 1
    return out[:length]


def derive(secret, label, messages):
    return expand_label(secret, label, hashlib.sha256(messages).digest(), 32)


class Protector:
    """TLS 1.3 record protection of one direction."""

    def __init__(self, secret, suite=TLS13_AES128):
        if suite == TLS13_CHACHA:
            self.aead = ChaCha20Poly1305(expand_label(secret, b"key", b"", 32))
        else:
            self.aead = AESGCM(expand_label(secret, b"key", b"", 16))
        self.iv = expand_label(secret, b"iv", b"", 12)
        self.secret = secret
        self.seq = 0

    def nonce(self):
        n = bytes(a ^ b for a, b in zip(self.iv, self.seq.to_bytes(12, "big")))
        self.seq += 1
        return n

    def seal_inner(self, inner):
        header = b"\x17\x03\x03" + struct.pack(">H", len(inner) + 16)
        return header + self.aead.encrypt(self.nonce(), inner, header)

    def seal(self, ctype, data):
        return self.seal_inner(data + bytes([ctype]))

    def open(self, header, body):
        inner = self.aead.decrypt(self.nonce(), body, header).rstrip(b"\x00")
        return inner[-1], inner[:-1]
