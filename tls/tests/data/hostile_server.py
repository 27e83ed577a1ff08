#!/usr/bin/env python3
"""A TLS server on 127.0.0.1 that sends one flight with one field made hostile and reports the alert
the client answers with ("ALERT <level> <description>", or "CLOSED" when the client just closed).

usage: hostile_server.py PORT MODE DATA_DIR
  ys1        TLS 1.2 DHE ServerKeyExchange whose public value Ys is 1, zero-padded to the prime's length
  finished   TLS 1.3 flight whose Finished has its last byte changed
  length     TLS 1.2 ServerHello whose extension block runs past the end of the message
  extension  TLS 1.2 ServerHello carrying signature_algorithms, which a server may not send
  skesha1    TLS 1.2 ECDHE ServerKeyExchange signed with rsa_pkcs1_sha1, a scheme the client never offers
  cvpkcs1    TLS 1.3 flight whose CertificateVerify is a PKCS #1 v1.5 signature (rsa_pkcs1_sha256)
  dhpadded   TLS 1.2 DHE ServerKeyExchange whose prime has 521 bits, zero-padded to 128 bytes
  hellorequest  TLS 1.2 ECDHE flight with a HelloRequest after the ServerHello (the client must ignore it
             and answer with its ClientKeyExchange, reported as "HANDSHAKE 16")
  ccslate    TLS 1.3 flight with the compatibility ChangeCipherSpec after EncryptedExtensions (the client
             must drop it and send its Finished, reported as "HANDSHAKE 20")
  ticketafterkeyupdate  TLS 1.3 handshake, then a KeyUpdate, a NewSessionTicket under the new keys, a
             short page and close_notify
  packed     TLS 1.3 flight whose protected messages run across records of 100 bytes (valid)
  splitsh    TLS 1.3 flight whose ServerHello comes in two records (valid)
  plainflight TLS 1.3 flight sent whole in the ServerHello's record, without protection
"""
import hashlib
import hmac
import os
import socket
import struct
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, x25519
from cryptography import x509

from tls_script_support import Protector, derive, expand_label, handshake, hkdf_extract, record, vec


def read_exact(conn, n):
    out = b""
    while len(out) < n:
        chunk = conn.recv(n - len(out))
        if not chunk:
            raise EOFError
        out += chunk
    return out


def read_record(conn):
    header = read_exact(conn, 5)
    return header[0], header, read_exact(conn, struct.unpack(">H", header[3:5])[0])


def parse_client_hello(body):
    # body: handshake message (type 1)
    p = 4 + 2
    random = body[p:p + 32]
    p += 32
    sid = body[p + 1:p + 1 + body[p]]
    p += 1 + body[p]
    p += 2 + struct.unpack(">H", body[p:p + 2])[0]
    p += 1 + body[p]
    shares = {}
    end = p + 2 + struct.unpack(">H", body[p:p + 2])[0]
    p += 2
    while p < end:
        etype, elen = struct.unpack(">HH", body[p:p + 4])
        data = body[p + 4:p + 4 + elen]
        if etype == 51:
            q = 2
            while q < len(data):
                group, klen = struct.unpack(">HH", data[q:q + 4])
                shares[group] = data[q + 4:q + 4 + klen]
                q += 4 + klen
        p += 4 + elen
    return random, sid, shares


def report_alert(conn, reader=None, report_handshake=False):
    try:
        while True:
            ctype, header, body = read_record(conn)
            if ctype == 20:
                continue
            if ctype == 23 and reader:
                ctype, body = reader.open(header, body)
            if ctype == 21:
                print("ALERT %d %d" % (body[0], body[1]), flush=True)
                return
            if ctype == 22 and (reader or report_handshake):
                print("HANDSHAKE %d" % body[0], flush=True)
                return
    except EOFError:
        print("CLOSED", flush=True)


def serve_tls12(conn, mode, data_dir, hello):
    random = os.urandom(32)
    cert = x509.load_pem_x509_certificate(open(os.path.join(data_dir, "rsa.pem"), "rb").read())
    der = cert.public_bytes(serialization.Encoding.DER)
    suite = b"\x00\x9e" if mode in ("ys1", "dhpadded") else b"\xc0\x2f"
    extensions = b""
    if mode == "extension":
        extensions = vec(2, struct.pack(">HH", 13, 4) + b"\x00\x02\x04\x01")
    elif mode == "length":
        extensions = struct.pack(">H", 40) + struct.pack(">HH", 0xFF01, 1) + b"\x00"
    body = b"\x03\x03" + random + vec(1, os.urandom(32)) + suite + b"\x00" + extensions
    flight = handshake(2, body)
    if mode == "dhpadded":
        flight += handshake(11, vec(3, vec(3, der)))
        p = (2 ** 521 - 1).to_bytes(128, "big")
        ske = vec(2, p) + vec(2, b"\x02") + vec(2, (3).to_bytes(128, "big"))
        ske += b"\x08\x04" + vec(2, b"\x00" * 256)
        flight += handshake(12, ske) + handshake(14, b"")
    elif mode == "hellorequest":
        rsa = serialization.load_pem_private_key(open(os.path.join(data_dir, "rsa.key"), "rb").read(), None)
        point = x25519.X25519PrivateKey.generate().public_key().public_bytes(serialization.Encoding.Raw,
                                                                              serialization.PublicFormat.Raw)
        params = b"\x03\x00\x1d" + vec(1, point)
        client_random = hello[6:38]
        signature = rsa.sign(client_random + random + params, padding.PSS(padding.MGF1(hashes.SHA256()), 32),
                             hashes.SHA256())
        flight += handshake(0, b"") + handshake(11, vec(3, vec(3, der)))
        flight += handshake(12, params + b"\x08\x04" + vec(2, signature)) + handshake(14, b"")
        conn.sendall(record(22, flight))
        report_alert(conn, report_handshake=True)
        return
    if mode == "ys1":
        flight += handshake(11, vec(3, vec(3, der)))
        pem = open(os.path.join(data_dir, "dhparam.pem"), "rb").read()
        params = serialization.load_pem_parameters(pem).parameter_numbers()
        p = params.p.to_bytes((params.p.bit_length() + 7) // 8, "big")
        ske = vec(2, p) + vec(2, b"\x02") + vec(2, (1).to_bytes(len(p), "big"))
        ske += b"\x04\x01" + vec(2, b"\x00" * 256)
        flight += handshake(12, ske) + handshake(14, b"")
    elif mode == "skesha1":
        flight += handshake(11, vec(3, vec(3, der)))
        point = x25519.X25519PrivateKey.generate().public_key().public_bytes(serialization.Encoding.Raw,
                                                                              serialization.PublicFormat.Raw)
        ske = b"\x03\x00\x1d" + vec(1, point) + b"\x02\x01" + vec(2, b"\x00" * 256)
        flight += handshake(12, ske) + handshake(14, b"")
    conn.sendall(record(22, flight))
    report_alert(conn)


def split_messages(data):
    out = []
    while data:
        n = 4 + int.from_bytes(data[1:4], "big")
        out.append(data[:n])
        data = data[n:]
    return out


def serve_tls13(conn, mode, data_dir, hello):
    client_random, sid, shares = parse_client_hello(hello)
    key = x25519.X25519PrivateKey.generate()
    shared = key.exchange(x25519.X25519PublicKey.from_public_bytes(shares[29]))
    public = key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    extensions = struct.pack(">HHH", 43, 2, 0x0304) + struct.pack(">HHHH", 51, 36, 29, 32) + public
    sh = handshake(2, b"\x03\x03" + os.urandom(32) + vec(1, sid) + b"\x13\x01\x00" + vec(2, extensions))
    transcript = hello + sh
    early = hkdf_extract(b"\x00" * 32, b"\x00" * 32)
    hs = hkdf_extract(derive(early, b"derived", b""), shared)
    server = Protector(derive(hs, b"s hs traffic", transcript))
    client_secret = derive(hs, b"c hs traffic", transcript)
    s_secret = derive(hs, b"s hs traffic", transcript)
    cert = x509.load_pem_x509_certificate(open(os.path.join(data_dir, "rsa.pem"), "rb").read())
    der = cert.public_bytes(serialization.Encoding.DER)
    rsa = serialization.load_pem_private_key(open(os.path.join(data_dir, "rsa.key"), "rb").read(), None)
    if mode == "splitsh":
        out = record(22, sh[:2]) + record(22, sh[2:]) + record(20, b"\x01")
    elif mode == "ccslate":
        out = record(22, sh)
    else:
        out = record(22, sh) + record(20, b"\x01")
    plain = b""
    for message in (handshake(8, vec(2, b"")), handshake(11, b"\x00" + vec(3, vec(3, der) + b"\x00\x00"))):
        transcript += message
        plain += message
    content = b"\x20" * 64 + b"TLS 1.3, server CertificateVerify\x00" + hashlib.sha256(transcript).digest()
    if mode == "cvpkcs1":
        signature = rsa.sign(content, padding.PKCS1v15(), hashes.SHA256())
        cv = handshake(15, b"\x04\x01" + vec(2, signature))
    else:
        signature = rsa.sign(content, padding.PSS(padding.MGF1(hashes.SHA256()), 32), hashes.SHA256())
        cv = handshake(15, b"\x08\x04" + vec(2, signature))
    transcript += cv
    plain += cv
    finished_key = expand_label(s_secret, b"finished", b"", 32)
    verify = bytearray(hmac.new(finished_key, hashlib.sha256(transcript).digest(), hashlib.sha256).digest())
    if mode == "finished":
        verify[-1] ^= 1
    finished = handshake(20, bytes(verify))
    plain += finished
    if mode == "plainflight":
        out = record(22, sh + plain)
    else:
        # One message per record, or (packed) records of 100 bytes whatever the message boundaries.
        size = 100 if mode == "packed" else 0
        pieces = [plain[i:i + size] for i in range(0, len(plain), size)] if size else split_messages(plain)
        for piece in pieces:
            out += server.seal(22, piece)
            if mode == "ccslate" and piece[0] == 8:
                out += record(20, b"\x01")
    conn.sendall(out)
    if mode == "ticketafterkeyupdate":
        transcript += finished
        master = hkdf_extract(derive(hs, b"derived", b""), b"\x00" * 32)
        s_ap = derive(master, b"s ap traffic", transcript)
        reader = Protector(client_secret)
        while True:  # the client's Finished
            ctype, header, body = read_record(conn)
            if ctype == 23:
                reader.open(header, body)
                break
        writer = Protector(s_ap)
        out = writer.seal(22, handshake(24, b"\x00"))
        writer = Protector(expand_label(s_ap, b"traffic upd", b"", 32))
        ticket = struct.pack(">II", 300, 12345) + vec(1, b"\x00") + vec(2, os.urandom(64)) + vec(2, b"")
        out += writer.seal(22, handshake(4, ticket))
        out += writer.seal(23, b"HTTP/1.0 200 OK\r\n\r\nafter the key update\n")
        out += writer.seal(21, b"\x01\x00")
        conn.sendall(out)
        report_alert(conn, Protector(derive(master, b"c ap traffic", transcript)))
        return
    report_alert(conn, Protector(client_secret), report_handshake=mode == "ccslate")


def main():
    port, mode, data_dir = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(5)
    listener.settimeout(20)
    while True:
        conn, _ = listener.accept()
        conn.settimeout(10)
        try:
            ctype, header, body = read_record(conn)
        except (EOFError, OSError):
            conn.close()
            continue  # the readiness probe
        if mode in ("finished", "cvpkcs1", "ccslate", "ticketafterkeyupdate", "packed", "splitsh", "plainflight"):
            serve_tls13(conn, mode, data_dir, body)
        else:
            serve_tls12(conn, mode, data_dir, body)
        conn.close()
        return


if __name__ == "__main__":
    main()
