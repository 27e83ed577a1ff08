#!/usr/bin/env python3
"""An HTTPS client of the tls_server example on 127.0.0.1 (Python's ssl module).

usage: head_client.py PORT MODE
  bare     sends a request head that ends in a bare LF LF and prints the answer's status line
  trickle  sends a request head one byte every 0.2 seconds (up to 150 bytes, no empty line) and prints
           "CLOSED" when the server ends the connection before that, otherwise "OPEN"
"""
import socket
import ssl
import sys
import time


def main():
    port, mode = int(sys.argv[1]), sys.argv[2]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    raw = socket.create_connection(("127.0.0.1", port), timeout=30)
    conn = context.wrap_socket(raw)
    if mode == "bare":
        conn.sendall(b"GET / HTTP/1.0\nHost: 127.0.0.1\n\n")
        answer = b""
        while b"\n" not in answer:
            chunk = conn.recv(4096)
            if not chunk:
                break
            answer += chunk
        print(answer.split(b"\r\n")[0].decode("latin-1"), flush=True)
        return
    try:
        for i in range(150):
            conn.sendall(b"X")
            time.sleep(0.2)
        conn.settimeout(0.5)
        conn.recv(1)
    except socket.timeout:
        print("OPEN", flush=True)
        return
    except (OSError, ssl.SSLError):
        pass
    print("CLOSED", flush=True)


if __name__ == "__main__":
    main()
