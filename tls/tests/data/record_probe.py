#!/usr/bin/env python3
"""A scripted TLS client on 127.0.0.1 that sends one hostile or unusual byte sequence to a server and
prints what the server does with it, so that two servers can be compared case by case:
  "ALERT <level> <description>"   the server's alert (decrypted where it came under handshake or
                                   application keys)
  "SERVERHELLO"                    the server answered a hello that was sent in pieces
  "DATA"                           the server answered the HTTP request sent after the case
  "CLOSED"                         the server closed the connection without an alert

usage: record_probe.py PORT CASE [CERT_DIR]
"""
import hashlib
import hmac
import os
import socket
import struct
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import x25519

from tls_script_support import (TLS13_AES128, TLS13_CHACHA, Protector, derive, expand_label, ext, handshake,
                                hkdf_extract, record, vec)
ECDHE_RSA_AES128_GCM = 0xC02F
ECDHE_RSA_CHACHA = 0xCCA8
ECDHE_RSA_AES128_SHA = 0xC013


class Done(Exception):
    def __init__(self, outcome):
        super().__init__(outcome)
        self.outcome = outcome


class Connection:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.buffer = b""
        self.readers = []  # TLS 1.3 server protections to try, newest last

    def send(self, data):
        try:
            self.sock.sendall(data)
        except OSError:
            pass  # the server may have closed already; what it sent is still read

    def read_exact(self, n):
        while len(self.buffer) < n:
            try:
                chunk = self.sock.recv(65536)
            except ConnectionResetError:
                chunk = b""
            except socket.timeout:
                raise Done("TIMEOUT")
            if not chunk:
                raise Done("CLOSED")
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def read_record(self):
        """The next record the server sent (type, body), decrypted when it is protected."""
        header = self.read_exact(5)
        body = self.read_exact(struct.unpack(">H", header[3:5])[0])
        ctype = header[0]
        if ctype == 23 and self.readers:
            for reader in reversed(self.readers):
                seq = reader.seq
                try:
                    ctype, body = reader.open(header, body)
                    break
                except Exception:
                    reader.seq = seq
        if ctype == 21:
            raise Done("ALERT %d %d" % (body[0], body[1]))
        return ctype, body

    def read_handshake(self, until):
        """Handshake messages up to and including the first of type until (reassembled)."""
        data, messages = b"", []
        while True:
            ctype, body = self.read_record()
            if ctype == 20:
                continue
            if ctype == 23:
                raise Done("DATA")
            data += body
            while len(data) >= 4 and len(data) >= 4 + int.from_bytes(data[1:4], "big"):
                n = 4 + int.from_bytes(data[1:4], "big")
                messages.append(data[:n])
                data = data[n:]
                if messages[-1][0] == until:
                    return messages

    def outcome(self):
        """What the server does next: an alert, closing, or application data (an answer)."""
        while True:
            ctype, body = self.read_record()
            if ctype == 23:
                raise Done("DATA")


def client_hello(suites, tls13, extra=b"", padding=0):
    key = x25519.X25519PrivateKey.generate()
    public = key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    extensions = ext(10, vec(2, b"\x00\x1d\x00\x17"))  # supported_groups: x25519, secp256r1
    extensions += ext(11, vec(1, b"\x00"))  # ec_point_formats
    extensions += ext(13, vec(2, b"\x08\x04\x04\x01\x08\x05\x05\x01"))  # signature_algorithms
    extensions += ext(0xFF01, b"\x00")  # renegotiation_info
    if tls13:
        extensions += ext(43, vec(1, b"\x03\x04"))
        extensions += ext(51, vec(2, b"\x00\x1d" + vec(2, public)))
        extensions += ext(45, vec(1, b"\x01"))
    extensions += extra
    if padding:
        extensions += ext(21, b"\x00" * padding)
    body = b"\x03\x03" + os.urandom(32) + vec(1, os.urandom(32)) + vec(2, b"".join(struct.pack(">H", s) for s in suites))
    body += vec(1, b"\x00") + vec(2, extensions)
    return handshake(1, body), key


def start12(conn, suite):
    """A TLS 1.2 handshake up to the server's ServerHelloDone and the client's ChangeCipherSpec."""
    hello, _ = client_hello([suite], False)
    conn.send(record(22, hello, b"\x03\x01"))
    conn.read_handshake(14)
    point = x25519.X25519PrivateKey.generate().public_key().public_bytes(serialization.Encoding.Raw,
                                                                         serialization.PublicFormat.Raw)
    conn.send(record(22, handshake(16, vec(1, point))) + record(20, b"\x01"))


class Tls13:
    """A TLS 1.3 client handshake: keys of both directions and the client's Finished."""

    def __init__(self, conn, suite=TLS13_AES128, until_finished=True, hello_records=None):
        self.conn, self.suite = conn, suite
        hello, key = client_hello([suite], True)
        if hello_records:
            conn.send(b"".join(record(22, part) for part in hello_records(hello)))
        else:
            conn.send(record(22, hello))
        sh = conn.read_handshake(2)[0]
        p = 4 + 2 + 32
        p += 1 + sh[p] + 3
        end = p + 2 + struct.unpack(">H", sh[p:p + 2])[0]
        p += 2
        share = None
        while p < end:
            etype, elen = struct.unpack(">HH", sh[p:p + 4])
            if etype == 51:
                share = sh[p + 8:p + 8 + struct.unpack(">H", sh[p + 6:p + 8])[0]]
            p += 4 + elen
        shared = key.exchange(x25519.X25519PublicKey.from_public_bytes(share))
        self.transcript = hello + sh
        early = hkdf_extract(b"\x00" * 32, b"\x00" * 32)
        self.hs = hkdf_extract(derive(early, b"derived", b""), shared)
        self.client_hs = derive(self.hs, b"c hs traffic", self.transcript)
        self.writer = Protector(self.client_hs, suite)
        conn.readers.append(Protector(derive(self.hs, b"s hs traffic", self.transcript), suite))
        if until_finished:
            self.read_flight()

    def read_flight(self):
        for message in self.conn.read_handshake(20):
            self.transcript += message
        master = hkdf_extract(derive(self.hs, b"derived", b""), b"\x00" * 32)
        self.client_ap = derive(master, b"c ap traffic", self.transcript)
        self.conn.readers.append(Protector(derive(master, b"s ap traffic", self.transcript), self.suite))

    def finished(self):
        key = expand_label(self.client_hs, b"finished", b"", 32)
        return handshake(20, hmac.new(key, hashlib.sha256(self.transcript).digest(), hashlib.sha256).digest())

    def complete(self):
        """Sends the client's Finished; later records go under the application keys."""
        self.conn.send(self.writer.seal(22, self.finished()))
        self.writer = Protector(self.client_ap, self.suite)


def run(port, case, cert_dir):
    conn = Connection(port)
    if case == "ch_split":
        # A ClientHello in three records, the first holding only part of the header.
        hello, _ = client_hello([TLS13_AES128, ECDHE_RSA_AES128_GCM], True)
        conn.send(record(22, hello[:3]) + record(22, hello[3:100]) + record(22, hello[100:]))
        conn.read_handshake(2)
        raise Done("SERVERHELLO")
    if case == "ch_large":
        # A ClientHello beyond one record's 16 KiB, sent in two records.
        hello, _ = client_hello([TLS13_AES128, ECDHE_RSA_AES128_GCM], True, padding=17000)
        conn.send(record(22, hello[:16384]) + record(22, hello[16384:]))
        conn.read_handshake(2)
        raise Done("SERVERHELLO")
    if case == "ch_truncated":
        # The session id's length runs past the end of the message.
        body = b"\x03\x03" + os.urandom(32) + b"\x20" + b"\x00" * 8
        conn.send(record(22, handshake(1, body)))
        conn.outcome()
    if case == "finished_tail":
        # The client's Finished is a key change: a message after it in the same record is refused.
        t = Tls13(conn)
        conn.send(t.writer.seal(22, t.finished() + handshake(24, b"\x00")))
        conn.outcome()
    if case in ("gcm12_badtag", "chacha12_badtag", "cbc12_short"):
        suite = {"gcm12_badtag": ECDHE_RSA_AES128_GCM, "chacha12_badtag": ECDHE_RSA_CHACHA,
                 "cbc12_short": ECDHE_RSA_AES128_SHA}[case]
        start12(conn, suite)
        # An encrypted Finished that cannot be authentic (for CBC: one block of IV and one of data).
        conn.send(record(22, os.urandom(32 if case == "cbc12_short" else 40)))
        conn.outcome()
    if case in ("gcm13_badtag", "chacha13_badtag"):
        t = Tls13(conn, TLS13_CHACHA if case == "chacha13_badtag" else TLS13_AES128)
        conn.send(record(23, os.urandom(53)))
        conn.outcome()
    if case == "plain_finished13":
        t = Tls13(conn)
        conn.send(record(22, t.finished()))
        conn.outcome()
    if case == "empty_inner13":
        t = Tls13(conn)
        conn.send(t.writer.seal_inner(b"\x00" * 8))
        conn.outcome()
    if case == "ccs_after_finished13":
        t = Tls13(conn)
        t.complete()
        conn.send(record(20, b"\x01"))
        conn.outcome()
    if case == "plain_alert13":
        t = Tls13(conn)
        conn.send(record(21, b"\x02\x28"))
        conn.outcome()
    if case == "empty_records13":
        t = Tls13(conn)
        t.complete()
        conn.send(b"".join(t.writer.seal(23, b"") for _ in range(200)))
        conn.outcome()
    if case == "warnings12":
        hello, _ = client_hello([ECDHE_RSA_AES128_GCM], False)
        conn.send(record(22, hello))
        conn.read_handshake(14)
        conn.send(record(21, b"\x01\x5a") * 10)
        conn.outcome()
    if case == "sslv2":
        # An SSL 2.0 CLIENT-HELLO offering TLS 1.2 with three cipher specs and a 16-byte challenge.
        specs = b"\x00\x00\x2f\x00\x00\x35\x00\x00\xff"
        body = b"\x01\x03\x03" + struct.pack(">HHH", len(specs), 0, 16) + specs + os.urandom(16)
        conn.send(struct.pack(">H", 0x8000 | len(body)) + body)
        conn.outcome()
    if case == "inner_overflow13":
        t = Tls13(conn)
        t.complete()
        conn.send(t.writer.seal(23, b"A" * 16385))
        conn.outcome()
    if case == "split_appdata13":
        # A KeyUpdate begun in one record, then application data before its end.
        t = Tls13(conn)
        t.complete()
        conn.send(t.writer.seal(22, b"\x18\x00") + t.writer.seal(23, b"GET / HTTP/1.0\r\n\r\n"))
        conn.outcome()
    if case in ("warning13", "unknown_alert13"):
        t = Tls13(conn)
        t.complete()
        alert = b"\x01\x2a" if case == "warning13" else b"\x01\xc8"
        conn.send(t.writer.seal(21, alert) + t.writer.seal(23, b"GET / HTTP/1.0\r\n\r\n"))
        conn.outcome()
    if case == "request13":
        # The control case: a complete handshake and a request.
        t = Tls13(conn)
        t.complete()
        conn.send(t.writer.seal(23, b"GET / HTTP/1.0\r\n\r\n"))
        conn.outcome()
    if case in ("cert_truncated13", "cv_truncated13"):
        t = Tls13(conn)
        der = open(os.path.join(cert_dir, "client.pem"), "rb").read()
        from cryptography import x509
        der = x509.load_pem_x509_certificate(der).public_bytes(serialization.Encoding.DER)
        if case == "cert_truncated13":
            conn.send(t.writer.seal(22, handshake(11, b"\x00" + b"\x00\x10\x00" + vec(3, der[:40]))))
        else:
            certificate = handshake(11, b"\x00" + vec(3, vec(3, der) + b"\x00\x00"))
            conn.send(t.writer.seal(22, certificate + handshake(15, b"\x08\x04\x01\x00" + b"\x00" * 20)))
        conn.outcome()
    raise SystemExit("unknown case " + case)


def main():
    port, case = int(sys.argv[1]), sys.argv[2]
    cert_dir = sys.argv[3] if len(sys.argv) > 3 else ""
    try:
        run(port, case, cert_dir)
    except Done as d:
        print(d.outcome, flush=True)


if __name__ == "__main__":
    main()
