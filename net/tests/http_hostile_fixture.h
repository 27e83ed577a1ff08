// A misbehaving HTTP server (and HTTP proxy) for the client's robustness tests: raw sockets in Python,
// so that every byte it sends is the test's choice. It prints its port, logs every request head it
// reads (a CONNECT is answered with 200 and the same connection then serves the tunnelled requests),
// stops sending when the client closes, and ends by itself after the time given as its argument.
#pragma once

namespace bigcommerce::testing {

// A Python script. A timer ends the process after the seconds in its first argument, or 300
// without one. It prints its port, then serves each accepted socket on its own thread with a
// 60-second receive time-out. A head over 1 MiB, a closed client, or any socket or parse error
// ends the connection, and a request body is skipped by its Content-Length. handle returns False
// to close the connection after modes that leave the stream unframed. /zeros sends in 1 MiB
// pieces: chunked with n=1048577, it sends a chunk of size 100000 (hex), one of size 1, then the
// final 0.
inline const char *kHostileHttpPeer = R"PY(
import os, socket, sys, threading, time, urllib.parse
threading.Timer(float(sys.argv[1]) if len(sys.argv) > 1 else 300, lambda: os._exit(0)).start()
LOG = []
LOCK = threading.Lock()
MB = b'\0' * (1 << 20)

def send_zeros(c, n):
    view = memoryview(MB)
    while n > 0:
        k = min(n, len(MB))
        c.sendall(view[:k])
        n -= k

def reply(c, status, body=b'', headers=''):
    c.sendall(('HTTP/1.1 %s\r\n%sContent-Length: %d\r\n\r\n' % (status, headers, len(body))).encode('latin-1') + body)

def handle(c, path, q, head):
    if path == '/echo':
        reply(c, '200 OK', head.encode('latin-1'), 'X-Client-Port: %d\r\n' % c.getpeername()[1])
    elif path == '/log':
        with LOCK:
            text = '\n'.join(LOG); LOG.clear()
        reply(c, '200 OK', text.encode('latin-1'))
    elif path == '/zeros':
        # n zero bytes, framed by Content-Length or in chunks of 1 MiB
        n = int(q['n']); status = q.get('status', '200 OK')
        if q.get('chunked'):
            c.sendall(('HTTP/1.1 %s\r\nTransfer-Encoding: chunked\r\n\r\n' % status).encode())
            while n > 0:
                k = min(n, len(MB))
                c.sendall(b'%x\r\n' % k); c.sendall(memoryview(MB)[:k]); c.sendall(b'\r\n')
                n -= k
            c.sendall(b'0\r\n\r\n')
        else:
            c.sendall(('HTTP/1.1 %s\r\nContent-Length: %d\r\n\r\n' % (status, n)).encode())
            send_zeros(c, n)
    elif path == '/headers':
        mode = q['mode']
        if mode != 'interim':
            c.sendall(b'HTTP/1.1 200 OK\r\n')
        if mode == 'lines':        # header lines without end
            i = 0
            while True:
                c.sendall(b'X-Filler-%d: %s\r\n' % (i, b'a' * 1000)); i += 1
        elif mode == 'line':       # one header line without end
            c.sendall(b'X-Long: ')
            while True:
                c.sendall(b'a' * 65536)
        elif mode == 'big':        # 999 lines of 3 MB
            for i in range(999):
                c.sendall(b'X-Big-%d: ' % i + b'b' * 3000000 + b'\r\n')
            c.sendall(b'Content-Length: 0\r\n\r\n')
        elif mode == 'interim':    # interim answers without end
            while True:
                c.sendall(b'HTTP/1.1 100 Continue\r\n\r\n')
        elif mode == 'cookie':     # one cookie followed by n semicolons
            c.sendall(b'Set-Cookie: a=b' + b';' * int(q['n']) + b'\r\nContent-Length: 0\r\n\r\n')
            return True
        return False
    elif path == '/interim':
        c.sendall(b'HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX-Interim: yes\r\n\r\n')
        reply(c, '200 OK', b'final', 'X-Final: yes\r\n')
    elif path == '/status':
        body = b'status body'
        c.sendall(q['line'].encode('latin-1') + b'\r\nContent-Length: %d\r\n\r\n' % len(body) + body)
    elif path == '/redirect':
        reply(c, q.get('code', '302') + ' Moved', b'moved', 'Location: %s\r\n' % q['to'])
    elif path == '/trickle':
        # the answer one byte per interval
        for b in b'HTTP/1.1 200 OK\r\nX-Slow: ' + b's' * 1000:
            c.sendall(bytes([b])); time.sleep(float(q.get('every', '0.3')))
        return False
    elif path == '/endless':
        # a body announced as 10**12 bytes that keeps coming
        c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n')
        while True:
            c.sendall(MB)
    elif path == '/digest':
        reply(c, '401 Unauthorized', b'who are you',
              'WWW-Authenticate: Digest realm="r", qop="auth", nonce="%s"\r\n' % q['nonce'])
    else:
        reply(c, '404 Not Found', b'no such path')
    return True

def read_head(c, buf):
    while b'\r\n\r\n' not in buf:
        d = c.recv(65536)
        if not d or len(buf) > (1 << 20):
            return None, b''
        buf += d
    i = buf.index(b'\r\n\r\n') + 4
    return buf[:i].decode('latin-1'), buf[i:]

def serve(c):
    c.settimeout(60)
    buf = b''
    try:
        while True:
            head, buf = read_head(c, buf)
            if head is None:
                return
            method, target = head.split(' ')[0], head.split(' ')[1]
            with LOCK:
                LOG.append(head)
            if method == 'CONNECT':
                c.sendall(b'HTTP/1.1 200 Connection established\r\n\r\n')
                continue
            n = 0
            for line in head.split('\r\n'):
                if line.lower().startswith('content-length:'):
                    n = int(line.split(':')[1])
            while len(buf) < n:
                d = c.recv(65536)
                if not d:
                    return
                buf += d
            buf = buf[n:]
            u = urllib.parse.urlsplit(target)
            if not handle(c, u.path, dict(urllib.parse.parse_qsl(u.query)), head):
                return
    except (OSError, ValueError, IndexError):
        pass
    finally:
        c.close()

s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(32)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY";

} // namespace bigcommerce::testing
