#!/usr/bin/env python3
"""Drives a running examples/tls_server on 127.0.0.1 with real clients and with hostile input.

Usage: tls_server_clients.py PORT_RSA PORT_ECDSA_CLIENT_AUTH DATA_DIR WORK_DIR LIMIT
  PORT_RSA                 a server with the RSA certificate and every protocol (tls1.0 to tls1.3)
  PORT_ECDSA_CLIENT_AUTH   a server with the ECDSA certificate started with --client-ca and without
                           --protocols
  DATA_DIR                 tls/tests/data/servers (ca.pem, client.pem, client.key)
  WORK_DIR                 a folder for session files
  LIMIT                    the RSA server's --connection-timeout in seconds

Well-formed clients (openssl s_client for each version, gnutls-cli, Python's ssl) must be served the
page. Hostile first flights (a table of broken records and a real ClientHello cut short or with a
byte changed at many positions), a client's second flight cut or bent, broken records after a
finished handshake, idle and abandoned connections must only end their own connection, and a client
that trickles its bytes must be cut at the connection limit. After each group the server must still
serve a page. Exit status 1 with a list of what failed; the caller checks the server's sanitizer
output.
"""
import os
import random
import socket
import ssl
import subprocess
import sys
import threading
import time
import warnings
from concurrent.futures import ThreadPoolExecutor

# TLS 1.0 is asked for on purpose: the server under test still speaks it when named.
warnings.filterwarnings("ignore", "ssl.TLSVersion.TLSv1 is deprecated", DeprecationWarning)
PAGE = "Hello from tls_server"
HOST = "www.example.test"
failures = []
lock = threading.Lock()


def fail(name, detail):
    with lock:
        failures.append("%s: %s" % (name, detail.strip()[-400:]))


def run(cmd, stdin=b"GET / HTTP/1.0\r\n\r\n", timeout=30, hold=0):
    """Runs a client with stdin written; with hold, stdin stays open that many seconds more (a client
    that sends close_notify at the end of its input would otherwise close before the answer)."""
    p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        if hold:
            p.stdin.write(stdin)
            p.stdin.flush()
            time.sleep(hold)
            out, _ = p.communicate(timeout=timeout)
        else:
            out, _ = p.communicate(stdin, timeout=timeout)
        return p.returncode, out.decode(errors="replace")
    except (subprocess.TimeoutExpired, BrokenPipeError):
        p.kill()
        out, _ = p.communicate()
        return -1, "timed out: " + out.decode(errors="replace")


def python_get(port, version=None, cafile=None, cert=None):
    ctx = ssl.create_default_context(cafile=cafile)
    if version:
        ctx.minimum_version = ctx.maximum_version = version
    if cert:
        ctx.load_cert_chain(*cert)
    with socket.create_connection(("127.0.0.1", port), 10) as raw:
        # A page that ends without close_notify raises here instead of passing as a clean end.
        with ctx.wrap_socket(raw, server_hostname=HOST, suppress_ragged_eofs=False) as s:
            s.sendall(b"GET / HTTP/1.0\r\n\r\n")
            data = b""
            while True:
                b = s.recv(4096)
                if not b:
                    break
                data += b
            return data.decode(errors="replace")


def alive(port, name):
    try:
        page = python_get(port, ssl.TLSVersion.TLSv1_3, cafile=os.path.join(DATA, "ca.pem"))
        if PAGE not in page:
            fail(name, "server answered without its page after the group: " + page)
    except Exception as e:
        fail(name, "server no longer serves after the group: %r" % e)


def clients(rsa_port, auth_port):
    ca = os.path.join(DATA, "ca.pem")
    sc = ["openssl", "s_client", "-connect", None, "-servername", HOST, "-CAfile", ca, "-verify_return_error",
          "-ign_eof"]
    legacy = ["-cipher", "DEFAULT:@SECLEVEL=0"]

    def s_client(port, *args):
        c = list(sc)
        c[3] = "127.0.0.1:%d" % port
        return c + list(args)

    rows = [
        ("s_client tls1.0", s_client(rsa_port, "-tls1", *legacy)),
        ("s_client tls1.1", s_client(rsa_port, "-tls1_1", *legacy)),
        ("s_client tls1.2 ecdhe", s_client(rsa_port, "-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256")),
        ("s_client tls1.2 dhe", s_client(rsa_port, "-tls1_2", "-cipher", "DHE-RSA-AES256-GCM-SHA384")),
        ("s_client tls1.2 rsa cbc", s_client(rsa_port, "-tls1_2", "-cipher", "AES128-SHA256")),
        ("s_client tls1.2 chacha", s_client(rsa_port, "-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305")),
        ("s_client tls1.3 aes256", s_client(rsa_port, "-tls1_3", "-ciphersuites", "TLS_AES_256_GCM_SHA384")),
        ("s_client tls1.3 chacha", s_client(rsa_port, "-tls1_3", "-ciphersuites",
                                            "TLS_CHACHA20_POLY1305_SHA256")),
        ("s_client tls1.3 retry", s_client(rsa_port, "-tls1_3", "-groups", "X448:P-384")),
        ("s_client tls1.3 alpn", s_client(rsa_port, "-tls1_3", "-alpn", "h2,http/1.1", "-status")),
        ("s_client tls1.2 client cert", s_client(auth_port, "-tls1_2", "-cert", os.path.join(DATA, "client.pem"),
                                                 "-key", os.path.join(DATA, "client.key"))),
        ("s_client tls1.3 client cert", s_client(auth_port, "-tls1_3", "-cert", os.path.join(DATA, "client.pem"),
                                                 "-key", os.path.join(DATA, "client.key"))),
    ]
    gnutls = []
    for v in ("1.3", "1.2", "1.1", "1.0"):
        gnutls.append(("gnutls-cli tls" + v, ["gnutls-cli", "--x509cafile", ca, "-p", str(rsa_port), "127.0.0.1",
                                              "--sni-hostname", HOST, "--verify-hostname", HOST,
                                              "--priority", "NORMAL:-VERS-ALL:+VERS-TLS" + v]))
    for v in ("1.3", "1.2"):
        gnutls.append(("gnutls-cli tls%s client cert" % v,
                       ["gnutls-cli", "--x509cafile", ca, "-p", str(auth_port), "127.0.0.1", "--sni-hostname", HOST,
                        "--verify-hostname", HOST, "--x509certfile", os.path.join(DATA, "client.pem"),
                        "--x509keyfile", os.path.join(DATA, "client.key"),
                        "--priority", "NORMAL:-VERS-ALL:+VERS-TLS" + v]))
    rows = [(name, cmd, 0) for name, cmd in rows] + [(name, cmd, 1) for name, cmd in gnutls]
    with ThreadPoolExecutor(4) as pool:
        for (name, cmd, hold), (rc, out) in zip(rows, pool.map(lambda r: run(r[1], hold=r[2]), rows)):
            if PAGE not in out:
                fail(name, "no page (rc %d): %s" % (rc, out))
            elif "client cert" in name and "Client certificate: " not in out:
                fail(name, "the page does not name the client certificate: " + out)
    # Reuse of a session by identifier, and a TLS 1.3 ticket carried from one client to the next.
    rc, out = run(s_client(rsa_port, "-tls1_2", "-reconnect"), stdin=b"")
    if out.count("Reused, TLSv1.2") < 5:
        fail("s_client -reconnect", "sessions not reused: " + out)
    sess = os.path.join(WORK, "sess.pem")
    run(s_client(rsa_port, "-tls1_3", "-sess_out", sess))
    rc, out = run(s_client(rsa_port, "-tls1_3", "-sess_in", sess))
    if "Reused, TLSv1.3" not in out or PAGE not in out:
        fail("s_client -sess_in", "ticket not taken: " + out)
    rc, out = run(["gnutls-cli", "--resume", "--x509cafile", ca, "-p", str(rsa_port), "127.0.0.1", "--sni-hostname",
                   HOST, "--verify-hostname", HOST, "--priority", "NORMAL:-VERS-ALL:+VERS-TLS1.2"], hold=1)
    if "This is a resumed session" not in out:
        fail("gnutls-cli --resume", out)
    # Renegotiation (refused by the server) and a TLS 1.3 key update asked by the client.
    for name, args, command in (("renegotiate", ["-tls1_2"], b"R\n"), ("key update", ["-tls1_3"], b"K\n")):
        run(s_client(rsa_port, *args), stdin=command + b"GET / HTTP/1.0\r\n\r\n")
    for v in (ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_3):
        try:
            if PAGE not in python_get(rsa_port, v, cafile=ca):
                fail("python ssl %s" % v.name, "no page")
            page = python_get(auth_port, v, cafile=ca,
                              cert=(os.path.join(DATA, "client.pem"), os.path.join(DATA, "client.key")))
            if PAGE not in page or "Client certificate: " not in page:
                fail("python ssl client cert %s" % v.name, "no page naming the certificate: " + page)
        except Exception as e:
            fail("python ssl %s" % v.name, repr(e))
    # The second server runs with the default versions (1.1 to 1.3): TLS 1.0 is refused there.
    rc, out = run(s_client(auth_port, "-tls1", *legacy))
    if PAGE in out or "alert protocol version" not in out:
        fail("default versions", "TLS 1.0 not refused: " + out)
    # A client certificate from another issuer is refused in both versions.
    for v in (ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_3):
        try:
            page = python_get(auth_port, v, cafile=ca, cert=(os.path.join(DATA, "selfsigned.pem"),
                                                              os.path.join(DATA, "selfsigned.key")))
            fail("untrusted client cert %s" % v.name, "served: " + page)
        except (ssl.SSLError, OSError):
            pass
    alive(rsa_port, "clients")


def hello_bytes(max_version):
    """A real ClientHello record from Python's TLS client, made in memory."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    ctx.maximum_version = max_version
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    obj = ctx.wrap_bio(incoming, outgoing, server_hostname=HOST)
    try:
        obj.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


def send_raw(port, data, split=None):
    """Sends the bytes (in pieces at the offsets of split), half-closes, reads to the end."""
    with socket.create_connection(("127.0.0.1", port), 10) as s:
        s.settimeout(20)
        try:
            last = 0
            for at in (split or []) + [len(data)]:
                s.sendall(data[last:at])
                last = at
            s.shutdown(socket.SHUT_WR)
            while s.recv(4096):
                pass
        except OSError:  # reset or already shut down by the server
            pass


def record(ctype, body, version=b"\x03\x03"):
    return bytes([ctype]) + version + len(body).to_bytes(2, "big") + body


def hostile(port):
    h13 = hello_bytes(ssl.TLSVersion.TLSv1_3)
    h12 = hello_bytes(ssl.TLSVersion.TLSv1_2)
    body = h13[5:]
    cases = [
        ("plain http", b"GET / HTTP/1.0\r\n\r\n", None),
        ("ssl 2.0 hello", b"\x80\x2e\x01\x00\x02\x00\x15\x00\x00\x00\x10" + bytes(37), None),
        ("empty record", b"\x16\x03\x01\x00\x00", None),
        ("empty records then a hello", b"\x16\x03\x01\x00\x00" * 3 + h13, None),
        ("record length past the limit", b"\x16\x03\x01\xff\xff" + bytes(300), None),
        ("alert first", record(21, b"\x02\x28"), None),
        ("bad alert first", record(21, b"\x07\x07\x07"), None),
        ("change cipher spec first", record(20, b"\x01"), None),
        ("application data first", record(23, bytes(40)), None),
        ("heartbeat first", record(24, b"\x01\x00\x10" + bytes(16)), None),
        ("unknown content type", record(99, b"abcd"), None),
        ("version 0x0000", record(22, body, b"\x00\x00"), None),
        ("handshake length past the record", h13[:6] + b"\xff\xff\xff" + h13[9:], None),
        ("server hello from a client", h13[:5] + b"\x02" + h13[6:], None),
        ("finished first", record(22, b"\x14\x00\x00\x0c" + bytes(12)), None),
        ("hello twice in one record", record(22, body + body), None),
        ("hello in one-byte records", b"".join(record(22, body[i:i + 1], b"\x03\x01") for i in range(len(body))),
         None),
        ("hello in one-byte writes", h13, list(range(1, 40))),
        ("hello then garbage record", h13 + record(23, os.urandom(64)), None),
        ("tls1.2 hello then early finished", h12 + record(22, b"\x14\x00\x00\x0c" + bytes(12)), None),
        ("tls1.2 hello then client key exchange", h12 + record(22, b"\x10\x00\x00\x21\x20" + bytes(32)), None),
    ]
    # The hello cut short at many points, and with one byte changed at many positions (length fields,
    # counts and extension codes among them).
    for hello, tag in ((h13, "tls1.3"), (h12, "tls1.2")):
        step = max(1, len(hello) // 40)
        for cut in range(1, len(hello), step):
            cases.append(("%s hello cut at %d" % (tag, cut), hello[:cut], None))
        for at in range(5, len(hello), step):
            for value in (0x00, 0xff):
                b = bytearray(hello)
                b[at] = value
                cases.append(("%s hello byte %d = %02x" % (tag, at, value), bytes(b), None))
    rng = random.Random(31)
    for i in range(30):
        blob = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 600)))
        cases.append(("random record %d" % i, record(22, blob, b"\x03\x01"), None))
        cases.append(("random bytes %d" % i, blob, None))

    def one(case):
        name, data, split = case
        try:
            send_raw(port, data, split)
        except Exception as e:
            fail("hostile " + name, repr(e))

    with ThreadPoolExecutor(8) as pool:
        list(pool.map(one, cases))
    alive(port, "hostile first flights")
    return len(cases)


def handshake_then(port, version, ciphers, tamper):
    """A finished handshake (Python's client over memory buffers), then the bytes tamper makes of the
    first application record are sent instead of it."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    ctx.minimum_version = ctx.maximum_version = version
    if ciphers:
        ctx.set_ciphers(ciphers)
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    obj = ctx.wrap_bio(incoming, outgoing, server_hostname=HOST)
    with socket.create_connection(("127.0.0.1", port), 10) as s:
        s.settimeout(20)
        while True:
            try:
                obj.do_handshake()
                s.sendall(outgoing.read())
                break
            except ssl.SSLWantReadError:
                s.sendall(outgoing.read())
                data = s.recv(65536)
                if not data:
                    raise ConnectionError("server closed during the handshake")
                incoming.write(data)
        obj.write(b"GET / HTTP/1.0\r\n\r\n")
        rec = outgoing.read()
        try:
            s.sendall(tamper(rec))
            s.shutdown(socket.SHUT_WR)
            while s.recv(4096):
                pass
        except OSError:  # reset or already shut down by the server
            pass


def flip(at):
    def f(rec):
        b = bytearray(rec)
        b[at % len(b)] ^= 0x40
        return bytes(b)
    return f


def after_handshake(port, legacy):
    """Each tamper under an AEAD suite (TLS 1.2 and 1.3) and a CBC suite (TLS 1.2; TLS 1.0 with its
    implicit IV when legacy), so that MAC, padding and explicit-IV checks meet short and bent records."""
    tampers = [
        ("tag changed", flip(-1)),
        ("body changed", flip(8)),
        ("length enlarged", lambda r: r[:3] + (int.from_bytes(r[3:5], "big") + 1).to_bytes(2, "big") + r[5:] + b"x"),
        ("length shortened", lambda r: r[:3] + (int.from_bytes(r[3:5], "big") - 1).to_bytes(2, "big") + r[5:-1]),
        ("record cut short", lambda r: r[:len(r) // 2]),
        ("header only", lambda r: r[:5]),
        ("oversized record", lambda r: record(23, os.urandom(18000))),
        ("empty application record", lambda r: record(23, b"")),
        ("plaintext alert", lambda r: record(21, b"\x02\x14")),
        ("plaintext handshake", lambda r: record(22, b"\x01\x00\x00\x00")),
        ("record then garbage", lambda r: r + os.urandom(100)),
        ("record replayed", lambda r: r + r),
        ("last byte of the padding changed", flip(-1)),
    ] + [("random record of %d bytes" % n, lambda r, n=n: record(23, os.urandom(n))) for n in (1, 15, 16, 20, 31,
                                                                                         32, 47, 48, 64)]
    cbc = "ECDHE-RSA-AES128-SHA256:ECDHE-ECDSA-AES128-SHA256:AES128-SHA256"
    configs = [(ssl.TLSVersion.TLSv1_2, None), (ssl.TLSVersion.TLSv1_3, None), (ssl.TLSVersion.TLSv1_2, cbc)]
    if legacy:
        configs.append((ssl.TLSVersion.TLSv1, "ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES128-SHA:@SECLEVEL=0"))
    for version, ciphers in configs:
        for name, t in tampers:
            try:
                handshake_then(port, version, ciphers, t)
            except Exception as e:
                fail("after handshake %s %s %s" % (version.name, ciphers or "", name), repr(e))
    alive(port, "broken records after the handshake")
    return len(configs) * len(tampers)


def second_flight_bent(port, version, ciphers, cert, bend):
    """Python's client runs the handshake over memory buffers up to its second flight (ClientKeyExchange,
    Certificate, CertificateVerify, ChangeCipherSpec, Finished as the version has them), which goes out
    as bend makes it; the server must end that connection alone."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    ctx.minimum_version = ctx.maximum_version = version
    if ciphers:
        ctx.set_ciphers(ciphers)
    if cert:
        ctx.load_cert_chain(*cert)
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    obj = ctx.wrap_bio(incoming, outgoing, server_hostname=HOST)
    with socket.create_connection(("127.0.0.1", port), 10) as s:
        s.settimeout(20)
        first = True
        while True:
            try:
                obj.do_handshake()
                done = True
            except ssl.SSLWantReadError:
                done = False
            out = outgoing.read()
            if out and not first:
                break
            if out:
                s.sendall(out)
                first = False
            if done:
                raise ConnectionError("handshake ended without a second client flight")
            data = s.recv(65536)
            if not data:
                raise ConnectionError("server closed before the client's second flight")
            incoming.write(data)
        try:
            s.sendall(bend(out))
            s.shutdown(socket.SHUT_WR)
            while s.recv(4096):
                pass
        except OSError:
            pass


def second_flights(port, legacy, cert):
    bends = [("cut at %d%%" % pct, lambda f, pct=pct: f[:len(f) * pct // 100]) for pct in (10, 50, 90)]
    bends += [("byte at %d%% changed" % pct, lambda f, pct=pct: flip(len(f) * pct // 100)(f))
              for pct in range(0, 100, 8)]
    bends += [("last byte changed", flip(-1)), ("sent twice", lambda f: f + f)]
    configs = [(ssl.TLSVersion.TLSv1_2, "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256"),
               (ssl.TLSVersion.TLSv1_2, "DHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-SHA256"),
               (ssl.TLSVersion.TLSv1_2, "AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384"),
               (ssl.TLSVersion.TLSv1_3, None)]
    if legacy:
        configs.append((ssl.TLSVersion.TLSv1, "ECDHE-RSA-AES128-SHA:@SECLEVEL=0"))
    for version, ciphers in configs:
        for name, bend in bends:
            try:
                second_flight_bent(port, version, ciphers, cert, bend)
            except Exception as e:
                fail("second flight %s %s %s" % (version.name, ciphers or "", name), repr(e))
    alive(port, "bent second flights")
    return len(configs) * len(bends)


def idle_and_abandoned(port):
    """Connections that open and say nothing, or leave halfway through the handshake."""
    socks = []
    for _ in range(20):
        socks.append(socket.create_connection(("127.0.0.1", port), 10))
    h = hello_bytes(ssl.TLSVersion.TLSv1_3)
    for s in socks[:10]:
        s.sendall(h)
    for s in socks:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")  # reset on close
        s.close()
    alive(port, "abandoned connections")


def trickle(port, limit):
    """A client that sends its hello one byte every half second: within every read time-out, so only
    the whole-connection limit ends it."""
    hello = hello_bytes(ssl.TLSVersion.TLSv1_3)
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), 10) as s:
        try:
            for b in hello:
                s.sendall(bytes([b]))
                time.sleep(0.5)
                if time.monotonic() - start > limit + 10:
                    fail("trickle", "still open %.1f s after the start" % (time.monotonic() - start))
                    return
        except OSError:
            pass  # closed by the server
        else:
            fail("trickle", "the whole hello went through in %.1f s" % (time.monotonic() - start))
    if time.monotonic() - start < limit:
        fail("trickle", "closed after %.1f s, before the limit" % (time.monotonic() - start))


def main():
    global DATA, WORK
    rsa_port, auth_port = int(sys.argv[1]), int(sys.argv[2])
    DATA = sys.argv[3]
    WORK = sys.argv[4]
    limit = float(sys.argv[5])
    for name, group in (("clients", lambda: clients(rsa_port, auth_port)), ("hostile", lambda: hostile(rsa_port)),
                        ("after handshake", lambda: after_handshake(rsa_port, True)),
                        ("second flights", lambda: second_flights(rsa_port, True, None)),
                        ("hostile, second server", lambda: hostile(auth_port)),
                        ("second flights with a client certificate, second server",
                         lambda: second_flights(auth_port, False, (os.path.join(DATA, "client.pem"),
                                                                   os.path.join(DATA, "client.key")))),
                        ("after handshake, second server", lambda: after_handshake(auth_port, False)),
                        ("abandoned", lambda: idle_and_abandoned(rsa_port)),
                        ("trickle", lambda: trickle(rsa_port, limit))):
        try:
            n = group()
            if n:
                print("tls_server_clients: %s: %d connections" % (name, n))
        except Exception as e:
            fail(name, "the group stopped: %r" % e)
            break
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
