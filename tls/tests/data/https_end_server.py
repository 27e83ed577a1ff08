"""An https peer on 127.0.0.1 that ends each answer as the request asks, to show how a client tells a
whole body from a cut one (test peer).

GET /body?framing=F&end=E&cut=C, one request per connection:
  framing  close (no Content-Length: the end of the connection ends the body), length
           (Content-Length) or chunked
  end      notify (close_notify, then the TCP close) or bare (the TCP close alone)
  cut      1: only the first half of the body is sent (a chunked body stops inside its chunk)
The body is the 100000 bytes of BODY below.

Usage: https_end_server.py PORT CERT KEY
"""
import socket
import ssl
import sys
import threading
import urllib.parse

BODY = b"".join(b"%07d\n" % i for i in range(12500))  # 100000 bytes


def answer(raw, ctx):
    raw.settimeout(10)
    try:
        conn = ctx.wrap_socket(raw, server_side=True)
        head = b""
        while b"\r\n\r\n" not in head:
            data = conn.recv(4096)
            if not data:
                return
            head += data
        target = head.split(b" ")[1].decode()
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(target).query)
        framing = query.get("framing", ["close"])[0]
        end = query.get("end", ["notify"])[0]
        cut = query.get("cut", ["0"])[0] == "1"
        body = BODY[: len(BODY) // 2] if cut else BODY
        if framing == "length":
            out = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(BODY) + body
        elif framing == "chunked":
            out = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n%x\r\n" % len(BODY) + body
            if not cut:
                out += b"\r\n0\r\n\r\n"
        else:
            out = b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body
        conn.sendall(out)
        if end == "notify":
            try:
                conn.unwrap()  # sends close_notify (and reads the client's, when it comes)
            except (OSError, ssl.SSLError):
                pass
            raw.close()
        else:
            # The TCP close alone: the descriptor goes without a TLS shutdown.
            sock = socket.socket(fileno=conn.detach())
            sock.shutdown(socket.SHUT_RDWR)
            sock.close()
    except (OSError, ssl.SSLError):
        pass
    finally:
        raw.close()


def main():
    port, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    listener = socket.create_server(("127.0.0.1", port))
    while True:
        raw, _ = listener.accept()
        threading.Thread(target=answer, args=(raw, ctx), daemon=True).start()


if __name__ == "__main__":
    main()
