#!/usr/bin/env python3
# Protected-text headers for the reader's tests, made once with cryptography: the AES-128 form (key in
# the header, the format's fixed IV "ProtectedText IV") and the DES form (hexadecimal key and text,
# zero IV, PKCS #7 padding; single DES as three equal 3DES keys), each followed by further data.
import os
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES

os.chdir(os.path.dirname(os.path.abspath(__file__)))
head = lambda digit, selector: b"\xA1\xF8\x4E" + digit + b"\x00\x00\x00\x06\x00\x00\x00" + selector
aes_key = bytes(range(0x10, 0x20))
enc = Cipher(algorithms.AES(aes_key), modes.CBC(b"ProtectedText IV")).encryptor()
aes_text = b"sixteen byte txt"
open("protected_aes.bin", "wb").write(head(b"7", b"\x21\x06") + aes_key + enc.update(aes_text) + enc.finalize()
                                      + b"rest of the data")
des_key = bytes.fromhex("0123456789abcdef")
des_text = b"a protected phrase"  # 18 bytes, 6 bytes of padding
padded = des_text + bytes([24 - len(des_text)]) * (24 - len(des_text))
enc = Cipher(TripleDES(des_key * 3), modes.CBC(bytes(8))).encryptor()  # single DES
cipher = enc.update(padded) + enc.finalize()
open("protected_des.bin", "wb").write(head(b"8", b"\x41\x35") + des_key.hex().upper().encode() +
                                      cipher.hex().upper().encode() + b"\x00")
