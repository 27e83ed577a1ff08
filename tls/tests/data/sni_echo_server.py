"""A TLS echo server on 127.0.0.1 for the client component tests (Python's ssl as the peer).

Usage: sni_echo_server.py PORT CERT KEY
For each ClientHello it prints "SNI=<name>" ("SNI=-" when it carries no server_name); it then
echoes every line back prefixed with "echo:" until the client closes or sends "bye".
"""
import socket
import ssl
import sys

port, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.minimum_version = ssl.TLSVersion.TLSv1_2
ctx.load_cert_chain(cert, key)


def on_sni(sock, name, context):
    # Called for every ClientHello, with None when it carries no server_name.
    print("SNI=%s" % (name or "-"), flush=True)


ctx.sni_callback = on_sni
listener = socket.create_server(("127.0.0.1", port))
while True:
    raw, _ = listener.accept()
    try:
        with ctx.wrap_socket(raw, server_side=True) as conn:
            with conn.makefile("rwb") as f:
                for line in f:
                    if line == b"bye\n":
                        break  # the server ends the connection (without close_notify)
                    f.write(b"echo:" + line)
                    f.flush()
    except (ssl.SSLError, OSError) as e:
        print("FAIL=%s" % e, flush=True)
