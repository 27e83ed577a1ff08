#!/usr/bin/env python3
# ber.p12, made once from default.p12 (password "secret"): every constructed element of the PFX, of the
# authenticated safe inside its OCTET STRING and of the plain safe contents inside that is rewritten
# with indefinite lengths, and the MAC (HMAC-SHA-256, RFC 7292 appendix B derivation) is computed
# again over the authenticated safe's BER bytes. openssl pkcs12 reads it.
import hashlib, hmac, os, subprocess, sys

os.chdir(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, "..")
from der_build import elements, tlv as der  # noqa: E402

def ber(b, inner=lambda path, tag, body: None, path=()):
    # Constructed elements get indefinite lengths; inner() may replace a primitive element's contents.
    out = b""
    for k, (tag, body) in enumerate(elements(b)):
        p = path + (k,)
        if tag & 0x20:
            out += bytes([tag, 0x80]) + ber(body, inner, p) + b"\0\0"
        else:
            replaced = inner(p, tag, body)
            out += der(tag, body) if replaced is None else bytes([tag]) + der(0, replaced)[1:]
    return out

def p12_kdf(password, salt, purpose, iterations, n):
    u, v = 32, 64
    bmp = password.encode("utf-16-be") + b"\0\0"
    rep = lambda s: (s * ((v * ((len(s) + v - 1) // v)) // len(s) + 1))[:v * ((len(s) + v - 1) // v)] if s else b""
    I = bytearray(rep(salt) + rep(bmp))
    D = bytes([purpose]) * v
    out = b""
    while len(out) < n:
        A = D + bytes(I)
        for _ in range(iterations):
            A = hashlib.sha256(A).digest()
        out += A
        B = int.from_bytes((A * (v // u + 1))[:v], "big")
        for j in range(0, len(I), v):
            x = (int.from_bytes(I[j:j + v], "big") + B + 1) % (1 << (8 * v))
            I[j:j + v] = x.to_bytes(v, "big")
    return out[:n]

pfx = open("default.p12", "rb").read()
(_, pfx_body), = elements(pfx)
version, auth_safe_info, _mac = elements(pfx_body)
oid, (t0, explicit0) = elements(auth_safe_info[1])
(_, auth_safes), = elements(explicit0)

def safe_contents_ber(path, tag, body):
    # The OCTET STRING of a data ContentInfo inside the authenticated safe holds safe contents.
    if tag == 0x04 and len(path) == 4:
        return ber(body)
    return None

auth_ber = ber(auth_safes, safe_contents_ber)
salt, iterations = os.urandom(8), 2048
key = p12_kdf("secret", salt, 3, iterations, 32)
mac = hmac.new(key, auth_ber, hashlib.sha256).digest()
sha256_oid = bytes.fromhex("0609608648016503040201")
mac_data = der(0x30, der(0x30, der(0x30, sha256_oid + b"\x05\x00") + der(0x04, mac)) + der(0x04, salt) +
               der(0x02, iterations.to_bytes(2, "big")))
auth_info = b"\x30\x80" + der(*oid) + b"\xA0\x80" + b"\x04" + der(0, auth_ber)[1:] + b"\0\0\0\0"
out = b"\x30\x80" + der(*version) + auth_info + mac_data + b"\0\0"
open("ber.p12", "wb").write(out)
subprocess.run(["openssl", "pkcs12", "-in", "ber.p12", "-passin", "pass:secret", "-noout"], check=True)
