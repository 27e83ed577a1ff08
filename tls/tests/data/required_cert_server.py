"""A TLS server on 127.0.0.1 that requires a client certificate (Python's ssl as the peer) and closes
each connection at once when its handshake fails, as a server that does not linger after its alert.

Usage: required_cert_server.py PORT DIR VERSION
DIR holds rsa.pem, rsa.key and ca.pem (the only anchor of client chains); VERSION is 1.2 or 1.3. A
failed handshake prints its reason; a served connection is answered "served" and closed.
"""
import os
import socket
import ssl
import sys

port, folder, version = int(sys.argv[1]), sys.argv[2], sys.argv[3]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(os.path.join(folder, "rsa.pem"), os.path.join(folder, "rsa.key"))
ctx.load_verify_locations(os.path.join(folder, "ca.pem"))
ctx.verify_mode = ssl.CERT_REQUIRED
ctx.minimum_version = ctx.maximum_version = {"1.2": ssl.TLSVersion.TLSv1_2, "1.3": ssl.TLSVersion.TLSv1_3}[version]
listener = socket.create_server(("127.0.0.1", port))
while True:
    raw, _ = listener.accept()
    try:
        with ctx.wrap_socket(raw, server_side=True) as conn:
            conn.sendall(b"served\n")
    except (ssl.SSLError, OSError) as e:
        # What the client sent after its Certificate is still unread: closing resets the connection.
        print("handshake failed: %s" % e, flush=True)
    finally:
        raw.close()
