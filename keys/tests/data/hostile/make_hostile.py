#!/usr/bin/env python3
"""Writes the hostile key files of this folder (run once; the files are committed).

Each file is well formed up to one value that asks for unbounded work or is no valid key: work
factors far above what the tools write (PBKDF2 and PKCS #12 iteration counts, bcrypt rounds, Argon2
memory, passes and lanes), SSH public keys with n = 0, e = 0, a 65536-bit modulus or DSA q >= p,
and EC public keys at the point at infinity. Only Python's standard library is used; random bytes
come from a fixed seed so the output is reproducible.
"""
import base64
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
rnd = random.Random(20261213)


def rb(n):
    return bytes(rnd.getrandbits(8) for _ in range(n))


# --- DER -----------------------------------------------------------------------------------------
def der_len(n):
    if n < 0x80:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, 'big')
    return bytes([0x80 | len(b)]) + b


def tlv(tag, body):
    return bytes([tag]) + der_len(len(body)) + body


def seq(*items):
    return tlv(0x30, b''.join(items))


def integer(v):
    b = v.to_bytes(max(1, (v.bit_length() + 8) // 8), 'big')
    return tlv(0x02, b)


def octets(b):
    return tlv(0x04, b)


def oid(text):
    arcs = [int(a) for a in text.split('.')]
    out = bytes([40 * arcs[0] + arcs[1]])
    for a in arcs[2:]:
        chunk = [a & 0x7F]
        a >>= 7
        while a:
            chunk.insert(0, 0x80 | (a & 0x7F))
            a >>= 7
        out += bytes(chunk)
    return tlv(0x06, out)


def pem(label, der):
    body = base64.b64encode(der).decode()
    lines = [body[i:i + 64] for i in range(0, len(body), 64)]
    return '-----BEGIN %s-----\n%s\n-----END %s-----\n' % (label, '\n'.join(lines), label)


# --- SSH wire encoding ---------------------------------------------------------------------------
def string(b):
    if isinstance(b, str):
        b = b.encode()
    return struct.pack('>I', len(b)) + b


def mpint(v):
    if v == 0:
        return string(b'')
    return string(v.to_bytes((v.bit_length() + 8) // 8, 'big'))


def write(name, data):
    mode = 'wb' if isinstance(data, bytes) else 'w'
    with open(os.path.join(HERE, name), mode) as f:
        f.write(data)


def odd_number(bits):
    return rnd.getrandbits(bits) | (1 << (bits - 1)) | 1


MAX_INT32 = 2 ** 31 - 1

# PKCS #8 encrypted with PBES2 (PBKDF2 with HMAC-SHA-256, AES-256-CBC) and 2^31 - 1 iterations.
pbes2 = seq(oid('1.2.840.113549.1.5.13'),
            seq(seq(oid('1.2.840.113549.1.5.12'),
                    seq(octets(rb(8)), integer(MAX_INT32), seq(oid('1.2.840.113549.2.9'), b'\x05\x00'))),
                seq(oid('2.16.840.1.101.3.4.1.42'), octets(rb(16)))))
write('pbkdf2_iterations.pem', pem('ENCRYPTED PRIVATE KEY', seq(pbes2, octets(rb(48)))))

# PKCS #8 encrypted with pbeWithSHAAnd3-KeyTripleDES-CBC and 2^31 - 1 iterations.
pkcs12 = seq(oid('1.2.840.113549.1.12.1.3'), seq(octets(rb(8)), integer(MAX_INT32)))
write('pkcs12_iterations.pem', pem('ENCRYPTED PRIVATE KEY', seq(pkcs12, octets(rb(48)))))

# OpenSSH private key: bcrypt with 65536 rounds.
ed_public = string('ssh-ed25519') + string(rb(32))
body = (b'openssh-key-v1\x00' + string('aes256-ctr') + string('bcrypt') +
        string(string(rb(16)) + struct.pack('>I', 65536)) + struct.pack('>I', 1) +
        string(ed_public) + string(rb(64)))
write('bcrypt_rounds.key', pem('OPENSSH PRIVATE KEY', body))


def ppk(key_type, public_blob, memory, passes, lanes):
    pub = base64.b64encode(public_blob).decode()
    priv = base64.b64encode(rb(48)).decode()
    pub_lines = [pub[i:i + 64] for i in range(0, len(pub), 64)]
    return ('PuTTY-User-Key-File-3: %s\nEncryption: aes256-cbc\nComment: hostile\n'
            'Public-Lines: %d\n%s\nKey-Derivation: Argon2id\nArgon2-Memory: %d\nArgon2-Passes: %d\n'
            'Argon2-Parallelism: %d\nArgon2-Salt: %s\nPrivate-Lines: 1\n%s\nPrivate-MAC: %s\n' %
            (key_type, len(pub_lines), '\n'.join(pub_lines), memory, passes, lanes, rb(16).hex(), priv,
             rb(32).hex()))


write('argon2_memory.ppk', ppk('ssh-ed25519', ed_public, 4194304, 1, 1))
write('argon2_passes.ppk', ppk('ssh-ed25519', ed_public, 8192, MAX_INT32, 1))
write('argon2_lanes.ppk', ppk('ssh-ed25519', ed_public, 1048576, 1, 65536))

# SSH public keys that are no keys.
n1024 = odd_number(1024)
rsa_n_zero = string('ssh-rsa') + mpint(65537) + mpint(0)
rsa_e_zero = string('ssh-rsa') + mpint(0) + mpint(n1024)
rsa_huge = string('ssh-rsa') + mpint(65537) + mpint(odd_number(65536))
dsa_q_over_p = string('ssh-dss') + mpint(odd_number(512)) + mpint(odd_number(600)) + mpint(2) + mpint(4)


def one_line(blob):
    kind = blob[4:4 + struct.unpack('>I', blob[:4])[0]].decode()
    return '%s %s hostile\n' % (kind, base64.b64encode(blob).decode())


write('rsa_n_zero.pub', one_line(rsa_n_zero))
write('rsa_e_zero.pub', one_line(rsa_e_zero))
write('rsa_65536_bits.pub', one_line(rsa_huge))
write('dsa_q_over_p.pub', one_line(dsa_q_over_p))
b64 = base64.b64encode(rsa_huge).decode()
write('rsa_65536_bits_rfc4716.pub',
      '---- BEGIN SSH2 PUBLIC KEY ----\nComment: "hostile"\n%s\n---- END SSH2 PUBLIC KEY ----\n' %
      '\n'.join(b64[i:i + 70] for i in range(0, len(b64), 70)))
# A PuTTY file holding only its public part (the reader then loads the public key alone).
public_only = ppk('ssh-rsa', rsa_n_zero, 8192, 1, 1).replace('aes256-cbc', 'none')
write('rsa_n_zero.ppk', public_only[:public_only.index('Key-Derivation')])

# EC public keys at the point at infinity (the one-byte encoding 00), and a private scalar equal to
# the group order, whose public point is the point at infinity.
P256 = '1.2.840.10045.3.1.7'
spki = seq(seq(oid('1.2.840.10045.2.1'), oid(P256)), tlv(0x03, b'\x00\x00'))
write('ec_infinity_spki.pem', pem('PUBLIC KEY', spki))
write('ecdsa_infinity.pub', one_line(string('ecdsa-sha2-nistp256') + string('nistp256') + string(b'\x00')))
n_p256 = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551
sec1 = seq(integer(1), octets(n_p256.to_bytes(32, 'big')), tlv(0xA0, oid(P256)))
write('ec_private_order.pem', pem('EC PRIVATE KEY', sec1))

# RSA public keys whose exponent is long: above a 3072-bit modulus at most 64 bits are read, below
# it any exponent under the modulus (rsa_exponent_*_ok files must import).
def rsa_spki(n, e):
    return pem('PUBLIC KEY', seq(seq(oid('1.2.840.113549.1.1.1'), b'\x05\x00'),
                                 tlv(0x03, b'\x00' + seq(integer(n), integer(e)))))
write('rsa_exponent_4095_bits.pem', rsa_spki(odd_number(4096), odd_number(4095)))
write('rsa_exponent_65_bits.pem', rsa_spki(odd_number(16384), odd_number(65)))
write('rsa_exponent_64_bits_ok.pem', rsa_spki(odd_number(16384), odd_number(64)))
write('rsa_exponent_3000_bits_ok.pem', rsa_spki(odd_number(3072), odd_number(3000)))
