"""An independent SSH binary packet codec (RFC 4253 section 6, RFC 5647, the OpenSSH
chacha20-poly1305 and encrypt-then-MAC descriptions) over the `cryptography` primitives.

usage: ssh_packet_oracle.py decode|encode CIPHER MAC KEYHEX IVHEX MACKEYHEX DATA
decode: DATA is the hex of the wire bytes of consecutive packets (sequence numbers from 0);
        prints one line per payload (hex).
encode: DATA is comma-separated payload hex; prints the wire hex.
"""
import hashlib
import hmac
import os
import struct
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.poly1305 import Poly1305

HASHES = {"hmac-sha2-256": hashlib.sha256, "hmac-sha2-512": hashlib.sha512, "hmac-sha1": hashlib.sha1,
          "hmac-sha2-256-etm@openssh.com": hashlib.sha256, "hmac-sha2-512-etm@openssh.com": hashlib.sha512,
          "hmac-md5": hashlib.md5}


def chacha(key, seq, counter, data):
    nonce = struct.pack("<Q", counter) + struct.pack(">Q", seq)
    c = Cipher(algorithms.ChaCha20(key, nonce), mode=None).encryptor()
    return c.update(data)


class Codec:
    def __init__(self, cipher, mac, key, iv, mackey, encrypt):
        self.name, self.macname, self.key, self.iv, self.mackey = cipher, mac, key, iv, mackey
        self.seq = 0
        self.etm = mac.endswith("-etm@openssh.com")
        self.aead = cipher.endswith("gcm@openssh.com") or cipher.startswith("chacha20")
        self.bs = 16 if cipher.startswith("aes") else 8
        if cipher.endswith("-ctr") or cipher.endswith("-cbc"):
            mode = modes.CTR(iv) if cipher.endswith("-ctr") else modes.CBC(iv)
            c = Cipher(algorithms.AES(key), mode)
            self.stream = c.encryptor() if encrypt else c.decryptor()
        self.gcm_iv = bytearray(iv)

    def mac(self, data):
        if self.aead or self.macname == "none":
            return b""
        return hmac.new(self.mackey, struct.pack(">I", self.seq) + data, HASHES[self.macname]).digest()

    def encode(self, payload):
        in_clear = self.etm or self.aead
        bs = self.bs
        n = 1 + len(payload) + (0 if in_clear else 4)
        p = bs - n % bs
        if p < 4:
            p += bs
        body = bytes([p]) + payload + os.urandom(p)
        length = struct.pack(">I", len(body))
        if self.name.startswith("chacha20"):
            k2, k1 = self.key[:32], self.key[32:]
            elen = chacha(k1, self.seq, 0, length)
            ebody = chacha(k2, self.seq, 1, body)
            polykey = chacha(k2, self.seq, 0, b"\0" * 32)
            out = elen + ebody + Poly1305.generate_tag(polykey, elen + ebody)
        elif self.name.endswith("gcm@openssh.com"):
            out = length + AESGCM(self.key).encrypt(bytes(self.gcm_iv), body, length)
            self.bump_gcm()
        elif in_clear:
            enc = self.stream.update(body)
            out = length + enc + self.mac(length + enc)
        else:
            out = self.stream.update(length + body) + self.mac(length + body)
        self.seq += 1
        return out

    def bump_gcm(self):
        counter = int.from_bytes(self.gcm_iv[4:], "big") + 1
        self.gcm_iv[4:] = counter.to_bytes(8, "big")

    def decode(self, wire):
        out = []
        pos = 0
        macsize = 16 if self.aead else (0 if self.macname == "none" else HASHES[self.macname]().digest_size)
        while pos < len(wire):
            if self.name.startswith("chacha20"):
                k2, k1 = self.key[:32], self.key[32:]
                elen = wire[pos:pos + 4]
                length = struct.unpack(">I", chacha(k1, self.seq, 0, elen))[0]
                ebody = wire[pos + 4:pos + 4 + length]
                tag = wire[pos + 4 + length:pos + 20 + length]
                polykey = chacha(k2, self.seq, 0, b"\0" * 32)
                Poly1305.verify_tag(polykey, elen + ebody, tag)
                body = chacha(k2, self.seq, 1, ebody)
            elif self.name.endswith("gcm@openssh.com"):
                lb = wire[pos:pos + 4]
                length = struct.unpack(">I", lb)[0]
                body = AESGCM(self.key).decrypt(bytes(self.gcm_iv), wire[pos + 4:pos + 4 + length + 16], lb)
                self.bump_gcm()
            elif self.etm:
                lb = wire[pos:pos + 4]
                length = struct.unpack(">I", lb)[0]
                enc = wire[pos + 4:pos + 4 + length]
                assert hmac.compare_digest(self.mac(lb + enc), wire[pos + 4 + length:pos + 4 + length + macsize])
                body = self.stream.update(enc)
            else:
                first = self.stream.update(wire[pos:pos + self.bs])
                length = struct.unpack(">I", first[:4])[0]
                rest = self.stream.update(wire[pos + self.bs:pos + 4 + length])
                plain = first + rest
                assert hmac.compare_digest(self.mac(plain), wire[pos + 4 + length:pos + 4 + length + macsize])
                body = plain[4:]
            p = body[0]
            assert p >= 4 and (len(body) + (0 if (self.etm or self.aead) else 4)) % self.bs == 0
            out.append(body[1:len(body) - p])
            pos += 4 + length + macsize
            self.seq += 1
        return out


def main():
    op, cipher, mac, key, iv, mackey, data = sys.argv[1:8]
    codec = Codec(cipher, mac, bytes.fromhex(key), bytes.fromhex(iv), bytes.fromhex(mackey), op == "encode")
    if op == "decode":
        for payload in codec.decode(bytes.fromhex(data)):
            print(payload.hex() or "-")
    else:
        wire = b"".join(codec.encode(bytes.fromhex(h if h != "-" else "")) for h in data.split(","))
        print(wire.hex())


main()
