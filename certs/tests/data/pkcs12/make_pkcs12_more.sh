#!/usr/bin/env bash
# Makes the further PKCS #12 test containers once (they are committed), over the keys and certificates
# make_pkcs12.sh made: containers with an empty password from `openssl pkcs12 -export -passout pass:`
# and from cryptography's NoEncryption (RSA, EC and Ed25519 keys), and a container whose safes ask for
# more key-derivation work than a file may take.
set -euo pipefail
cd "$(dirname "$0")"
openssl genpkey -algorithm ED25519 -out ed25519.key
openssl req -new -x509 -key ed25519.key -subj "/CN=p12 ed25519" -set_serial 25519 -days 7300 -out ed25519.pem
E="-passout pass:"
openssl pkcs12 -export -inkey leaf.key -in leaf.pem -name alice $E -out empty_rsa.p12
openssl pkcs12 -export -legacy -inkey leaf.key -in leaf.pem -name alice $E -out empty_rsa_legacy.p12
openssl pkcs12 -export -inkey ec.key -in ec.pem -name bob $E -out empty_ec.p12
openssl pkcs12 -export -inkey ed25519.key -in ed25519.pem -name carol $E -out empty_ed25519.p12
python3 - <<'PY'
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.serialization import pkcs12
from cryptography import x509
for key_file, cert_file, name, out in [("leaf.key", "leaf.pem", b"alice", "empty_rsa_cryptography.p12"),
                                       ("ec.key", "ec.pem", b"bob", "empty_ec_cryptography.p12"),
                                       ("ed25519.key", "ed25519.pem", b"carol", "empty_ed25519_cryptography.p12")]:
    key = serialization.load_pem_private_key(open(key_file, "rb").read(), None)
    cert = x509.load_pem_x509_certificate(open(cert_file, "rb").read())
    open(out, "wb").write(pkcs12.serialize_key_and_certificates(name, key, cert, None,
                                                               serialization.NoEncryption()))

# Eight encrypted safes of empty safe contents under PBES2 (PBKDF2 with HMAC-SHA-256, 600 iterations
# each, AES-256-CBC), password "secret", no MAC: a file that asks for 4,800 derivation rounds.
import hashlib, os
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
import sys
sys.path.insert(0, "..")
from der_build import tlv, oid, seq
def encrypted_safe(i):
    salt, iv = bytes([i]) * 8, bytes([i]) * 16
    key = hashlib.pbkdf2_hmac("sha256", b"secret", salt, 600, 32)
    plain = seq(b"") + bytes([14]) * 14
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    data = enc.update(plain) + enc.finalize()
    kdf = seq(oid("1.2.840.113549.1.5.12") + seq(tlv(0x04, salt) + tlv(0x02, (600).to_bytes(2, "big")) +
                                                 seq(oid("1.2.840.113549.2.9") + b"\x05\x00")))
    alg = seq(oid("1.2.840.113549.1.5.13") + seq(kdf + seq(oid("2.16.840.1.101.3.4.1.42") + tlv(0x04, iv))))
    eci = seq(oid("1.2.840.113549.1.7.1") + alg + tlv(0x80, data))
    return seq(oid("1.2.840.113549.1.7.6") + tlv(0xA0, seq(tlv(0x02, b"\x00") + eci)))
auth_safe = seq(b"".join(encrypted_safe(i) for i in range(8)))
data = seq(oid("1.2.840.113549.1.7.1") + tlv(0xA0, tlv(0x04, auth_safe)))
open("work.p12", "wb").write(seq(tlv(0x02, b"\x03") + data))
PY
