// The origin server of the HTTP client tests: Python's http.server on two loopback ports (two origins)
// in one process, with paths that echo, redirect, chunk, authenticate, fail and misframe on purpose,
// and a log of every request head it received.
#pragma once
#include <string>

namespace bigcommerce::testing {

// A Python script that starts two threaded HTTP/1.1 servers on loopback port 0, prints both chosen
// ports on one line, and exits when its 120-second sleep ends, taking the daemon server threads
// with it. Each request body is read first, by Content-Length or chunk by chunk, so the connection
// stays framed. The request line and headers are then logged under the receiving port, and /log
// returns and empties that shared log. /flaky counts calls per key: with fail=2, the first two
// calls get 503 with Retry-After and the third gets 200 'served after 2'. Digest checks accept
// only the fixed nonce with nc 00000001.
inline const char *kHttpOrigin = R"PY(
import hashlib, http.server, socketserver, sys, threading, time, urllib.parse, base64

LOG = []
FLAKY = {}
LOCK = threading.Lock()
REALM = 'bc-test@example.org'
NONCE = '7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v'
USERS = {'Mufasa': 'Circle of Life'}
ALGS = {'MD5': hashlib.md5, 'SHA-256': hashlib.sha256, 'SHA-512-256': lambda b: hashlib.new('sha512_256', b)}

def digest_ok(auth, method, alg):
    if not auth.startswith('Digest '):
        return False
    p = dict(urllib.request.parse_keqv_list(urllib.request.parse_http_list(auth[7:])))
    h = lambda s: ALGS[alg](s.encode()).hexdigest()
    name = p.get('username', '')
    if p.get('userhash') == 'true':
        name = next((u for u in USERS if h(u + ':' + REALM) == name), None)
        if name is None:
            return False
    if name not in USERS or p.get('nonce') != NONCE or p.get('nc') != '00000001':
        return False
    ha1 = h(name + ':' + REALM + ':' + USERS[name])
    ha2 = h(method + ':' + p.get('uri', ''))
    want = h(':'.join([ha1, NONCE, p['nc'], p.get('cnonce', ''), 'auth', ha2]))
    return p.get('response') == want
import urllib.request

class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass

    def reply(self, code, body=b'', headers=()):
        if isinstance(body, str): body = body.encode()
        self.send_response(code)
        for k, v in headers: self.send_header(k, v)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if self.command != 'HEAD': self.wfile.write(body)

    def handle_any(self):
        n = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(n) if n else b''
        if 'chunked' in (self.headers.get('Transfer-Encoding') or ''):
            while True:
                size = int(self.rfile.readline().split(b';')[0], 16)
                if size == 0:
                    self.rfile.readline(); break
                body += self.rfile.read(size); self.rfile.readline()
        u = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(u.query))
        head = self.requestline + '\n' + ''.join('%s: %s\n' % kv for kv in self.headers.items())
        with LOCK:
            LOG.append('%d %s' % (self.server.server_address[1], head))
        path = u.path
        if path == '/echo':
            self.reply(200, head.encode() + b'\n' + body, [('X-Client-Port', str(self.client_address[1]))])
        elif path == '/log':
            with LOCK:
                text = '\n'.join(LOG); LOG.clear()
            self.reply(200, text)
        elif path == '/redirect':
            self.reply(int(q.get('code', '302')), 'moved', [('Location', q['to']), ('Set-Cookie', 'sid=abc; Path=/')])
        elif path == '/chunked':
            self.send_response(200)
            self.send_header('Transfer-Encoding', 'chunked')
            self.end_headers()
            self.wfile.write(b'4\r\nWiki\r\n5;ext=1\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\nX-Trailer: done\r\n\r\n')
        elif path == '/chunkcut':
            self.send_response(200)
            self.send_header('Transfer-Encoding', 'chunked')
            self.end_headers()
            self.wfile.write(b'5\r\nhello\r\n'); self.wfile.flush()
            self.close_connection = True
        elif path == '/basic':
            if self.headers.get('Authorization') == 'Basic ' + base64.b64encode(b'user:pass').decode():
                self.reply(200, 'basic ok')
            else:
                self.reply(401, 'who are you', [('WWW-Authenticate', 'Basic realm="x"')])
        elif path.startswith('/digest/'):
            alg = path.split('/')[2]
            if digest_ok(self.headers.get('Authorization') or '', self.command, alg):
                self.reply(200, 'digest ok')
            else:
                extra = ', userhash=true' if q.get('userhash') else ''
                self.reply(401, 'digest needed', [('WWW-Authenticate',
                    'Digest realm="%s", qop="auth, auth-int", algorithm=%s, nonce="%s", opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS"%s'
                    % (REALM, alg, NONCE, extra))])
        elif path.startswith('/status/'):
            self.reply(int(path.split('/')[2]), 'status body ' + path.split('/')[2])
        elif path == '/closemid':
            self.send_response(200)
            self.send_header('Content-Length', '100')
            self.end_headers()
            self.wfile.write(b'0123456789'); self.wfile.flush()
            self.close_connection = True
        elif path == '/badlength':
            self.send_response(200)
            self.send_header('Content-Length', 'abc')
            self.end_headers()
            self.wfile.write(b'hello'); self.close_connection = True
        elif path == '/closeafter':
            self.reply(200, 'then closed')
            self.close_connection = True
        elif path == '/flaky':
            with LOCK:
                FLAKY[q['key']] = FLAKY.get(q['key'], 0) + 1
                n = FLAKY[q['key']]
            if n <= int(q.get('fail', '1')):
                self.reply(int(q.get('code', '503')), 'busy', [('Retry-After', q.get('after', '1'))])
            else:
                self.reply(200, 'served after %d' % (n - 1))
        elif path == '/slow':
            time.sleep(float(q.get('s', '3')))
            self.reply(200, 'slow')
        elif path == '/tilclose':
            self.send_response(200)
            self.end_headers()
            self.wfile.write(b'until the end'); self.close_connection = True
        else:
            self.reply(404, 'no such path')

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = do_OPTIONS = handle_any

class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

servers = [S(('127.0.0.1', 0), H) for _ in range(2)]
for s in servers:
    threading.Thread(target=s.serve_forever, daemon=True).start()
print(servers[0].server_address[1], servers[1].server_address[1], flush=True)
time.sleep(120)
)PY";

} // namespace bigcommerce::testing
