# A client that sends its request and its close_notify before it reads anything, then prints what the
# server answers and whether the answer ended with the server's close_notify. Python's ssl over memory
# BIOs, so that nothing is read between the request and the close_notify.
# Usage: half_close_client.py PORT CAFILE TLSv1_3|TLSv1_2
import socket
import ssl
import sys

port, cafile, version = int(sys.argv[1]), sys.argv[2], sys.argv[3]
ctx = ssl.create_default_context(cafile=cafile)
ctx.minimum_version = ctx.maximum_version = getattr(ssl.TLSVersion, version)
incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
tls = ctx.wrap_bio(incoming, outgoing, server_hostname="www.example.test")
sock = socket.create_connection(("127.0.0.1", port), timeout=20)


def flush():
    data = outgoing.read()
    if data:
        sock.sendall(data)


def fill():
    data = sock.recv(65536)
    if not data:
        raise EOFError("transport closed")
    incoming.write(data)


while True:
    try:
        tls.do_handshake()
        break
    except ssl.SSLWantReadError:
        flush()
        fill()
flush()
tls.write(b"GET / HTTP/1.0\r\n\r\n")
try:
    tls.unwrap()
except ssl.SSLWantReadError:
    pass
flush()
page = b""
ending = "close_notify"
while True:
    try:
        page += tls.read(65536)
    except ssl.SSLWantReadError:
        try:
            fill()
        except EOFError:
            ending = "transport closed"
            break
    except ssl.SSLZeroReturnError:
        break
    except ssl.SSLError as e:
        ending = "error " + e.reason if e.reason else str(e)
        break
print(page.decode(errors="replace"))
print("ended by", ending)
