#!/usr/bin/env bash
# Makes the PKCS #12 test containers once (they are committed): openssl pkcs12 -export in its usual
# variants and cryptography's serialize_key_and_certificates, all with the password "secret"; the leaf
# is issued by the chain's intermediate (../chain).
set -euo pipefail
cd "$(dirname "$0")"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out leaf.key 2>/dev/null
openssl req -new -key leaf.key -subj "/CN=p12 leaf" -out leaf.csr
openssl x509 -req -in leaf.csr -CA ../chain/inter.pem -CAkey ../chain/inter.key -set_serial 4242 -days 7300 \
  -out leaf.pem 2>/dev/null
rm leaf.csr
cat ../chain/inter.pem ../chain/root.pem > ca.pem
P="-passout pass:secret"
openssl pkcs12 -export -inkey leaf.key -in leaf.pem -name alice $P -out default.p12
openssl pkcs12 -export -legacy -inkey leaf.key -in leaf.pem -name alice $P -out legacy.p12
openssl pkcs12 -export -macalg sha512 -inkey leaf.key -in leaf.pem -name alice $P -out sha512.p12
openssl pkcs12 -export -iter 1 -inkey leaf.key -in leaf.pem -name alice $P -out iter1.p12
openssl pkcs12 -export -nomac -inkey leaf.key -in leaf.pem -name alice $P -out nomac.p12
openssl pkcs12 -export -certfile ca.pem -inkey leaf.key -in leaf.pem -name alice $P -out chain.p12
openssl pkcs12 -export -inkey leaf.key -in leaf.pem -name "Zoë 鍵" $P -out unicode.p12
openssl pkcs12 -export -inkey leaf.key -in leaf.pem -name "../../evil" $P -out evil.p12
python3 - <<'PY'
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives import serialization, hashes
from cryptography.hazmat.primitives.serialization import pkcs12
from cryptography import x509
from cryptography.x509.oid import NameOID
import datetime
key = ec.generate_private_key(ec.SECP256R1())
name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "p12 ec")])
now = datetime.datetime(2024, 1, 1)
cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
        .serial_number(7).not_valid_before(now).not_valid_after(now + datetime.timedelta(days=7300))
        .sign(key, hashes.SHA256()))
open("ec.key", "wb").write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                             serialization.NoEncryption()))
open("ec.pem", "wb").write(cert.public_bytes(serialization.Encoding.PEM))
open("cryptography.p12", "wb").write(pkcs12.serialize_key_and_certificates(
    b"bob", key, cert, None, serialization.BestAvailableEncryption(b"secret")))
# The MAC iteration count of default.p12 set to 2^31 (the last INTEGER of the file, 2048 there).
d = bytearray(open("default.p12", "rb").read())
assert d[-4:] == b"\x02\x02\x08\x00"
big = b"\x02\x05\x00\x80\x00\x00\x00"
def relen(buf, start):
    # Re-encodes the length of the SEQUENCE at start after its contents grew by 3 octets.
    assert buf[start] == 0x30
    n = buf[start + 1]
    if n < 0x80:
        ln, hl = n, 2
    else:
        k = n & 0x7F
        ln, hl = int.from_bytes(buf[start + 2:start + 2 + k], "big"), 2 + k
    ln += 3
    enc = bytes([ln]) if ln < 0x80 else bytes([0x80 | ((ln.bit_length() + 7) // 8)]) + ln.to_bytes((ln.bit_length() + 7) // 8, "big")
    return buf[:start + 1] + enc + buf[start + hl:]
# Find MacData: the last top-level element of the PFX.
def elements(buf, start, end):
    out = []
    i = start
    while i < end:
        n = buf[i + 1]
        if n < 0x80:
            ln, hl = n, 2
        else:
            k = n & 0x7F
            ln, hl = int.from_bytes(buf[i + 2:i + 2 + k], "big"), 2 + k
        out.append((i, hl, ln))
        i += hl + ln
    return out
(pfx_s, pfx_hl, pfx_ln), = elements(d, 0, len(d))
mac_s = elements(d, pfx_hl, pfx_hl + pfx_ln)[-1][0]
d = d[:-4] + big
d = relen(d, mac_s)
d = relen(d, 0)
open("iter2_31.p12", "wb").write(bytes(d))
PY
# Containers whose safes need CMS: an envelopedData safe for the chain's intermediate (its key
# decrypts), and a signedData authenticated safe signed by it; neither has a MAC.
python3 - <<'PY'
import subprocess
import sys
sys.path.insert(0, "..")
from der_build import tlv, oid, seq
der = subprocess.run(["openssl", "x509", "-in", "leaf.pem", "-outform", "DER"], capture_output=True, check=True).stdout
bag = seq(oid("1.2.840.113549.1.12.10.1.3") + tlv(0xA0, seq(oid("1.2.840.113549.1.9.22.1") + tlv(0xA0, tlv(0x04, der)))))
safe_contents = seq(bag)
open("safe.der", "wb").write(safe_contents)
env = subprocess.run(["openssl", "cms", "-encrypt", "-binary", "-outform", "DER", "-aes256", "-in", "safe.der",
                      "../chain/inter.pem"], capture_output=True, check=True).stdout
data = lambda body: seq(oid("1.2.840.113549.1.7.1") + tlv(0xA0, tlv(0x04, body)))
auth_safe = seq(env)
open("enveloped.p12", "wb").write(seq(tlv(0x02, b"\x03") + data(auth_safe)))
plain_auth_safe = seq(data(safe_contents))
open("authsafe.der", "wb").write(plain_auth_safe)
signed = subprocess.run(["openssl", "cms", "-sign", "-nodetach", "-binary", "-outform", "DER", "-in", "authsafe.der",
                         "-signer", "../chain/inter.pem", "-inkey", "../chain/inter.key"],
                        capture_output=True, check=True).stdout
open("signed.p12", "wb").write(seq(tlv(0x02, b"\x03") + signed))
PY
rm -f safe.der authsafe.der
