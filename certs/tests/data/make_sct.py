# Prints the hex DER of an RFC 6962 SignedCertificateTimestampList OCTET STRING with two SCTs (an
# ECDSA P-256 signature over SHA-256 and an RSA one over SHA-256); the signatures are fixed bytes, not
# real log signatures.
import struct

def sct(log_byte, ts_ms, sig_alg, sig):
    body = bytes([0]) + bytes([log_byte]) * 32 + struct.pack(">Q", ts_ms) + struct.pack(">H", 0)
    body += bytes([4, sig_alg]) + struct.pack(">H", len(sig)) + sig
    return struct.pack(">H", len(body)) + body

ecsig = bytes.fromhex("3045022100" + "11" * 32 + "0220" + "22" * 32)
items = sct(0xA1, 1700000000123, 3, ecsig) + sct(0xB2, 1600000000000, 1, bytes(range(64)))
lst = struct.pack(">H", len(items)) + items
def der_len(n):
    if n < 128:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b
print((bytes([4]) + der_len(len(lst)) + lst).hex())
