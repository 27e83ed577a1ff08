// The WebSocket peers of the client tests, all on 127.0.0.1 and ended by the tests: Node's ws server
// (messaging/tests/node/ws_server.js, started through a small Python relay), a python3-websockets server
// that logs the request head it receives, and a raw-socket Python server that writes the handshake
// answers and frames a test asks for, hostile ones included, and logs every frame the client sends.
#pragma once
#include <chrono>
#include <string>
#include <thread>

#include "net/tests/peer.h"
#include "testing/oracle.h"

namespace bigcommerce::testing {

// The address of a WebSocket peer listening on 127.0.0.1.
inline std::string Url(int port, const std::string &path = "/chat") {
  return "ws://127.0.0.1:" + std::to_string(port) + path;
}

// True when one line of a peer's log is exactly `line`.
inline bool Has(const std::string &log, const std::string &line) {
  for (const auto &l : Lines(log))
    if (l == line)
      return true;
  return false;
}

// Polls pred every 10 ms for up to ms milliseconds; its last answer.
template <class Pred> bool WaitUntil(Pred pred, int ms) {
  for (int i = 0; i < ms / 10; ++i) {
    if (pred())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

// Runs node with the arguments and relays its output line by line; ends when node ends.
inline const char *kNodeRelay = R"PY(
import subprocess, sys
p = subprocess.Popen(['node'] + sys.argv[1:], stdout=subprocess.PIPE, stdin=subprocess.PIPE, text=True)
for line in p.stdout:
    print(line, end='', flush=True)
sys.exit(p.wait())
)PY";

inline std::string NodeServerScript() {
  return std::string(BC_SOURCE_DIR) + "/messaging/tests/node/ws_server.js";
}

// python3-websockets: echoes, and logs the request head; argv[1] "echo" or "close" (closes with 1001
// "going away" after the first message).
inline const char *kPyWebsocketsServer = R"PY(
import asyncio, sys
import websockets

mode = sys.argv[1] if len(sys.argv) > 1 else 'echo'
done = None

def head(ws):
    req = getattr(ws, 'request', None)
    h = req.headers if req is not None else ws.request_headers
    path = req.path if req is not None else ws.path
    return path, h

async def handler(ws, path=None):
    p, h = head(ws)
    print('connection', p, flush=True)
    for k, v in h.raw_items():
        print('header %s: %s' % (k.lower(), v), flush=True)
    try:
        async for m in ws:
            kind = 'text' if isinstance(m, str) else 'binary'
            n = len(m.encode()) if isinstance(m, str) else len(m)
            print('message', kind, n, flush=True)
            if mode == 'close':
                await ws.close(1001, 'going away')
                break
            await ws.send(m)
    except websockets.ConnectionClosed:
        pass
    print('close', ws.close_code, ws.close_reason, flush=True)
    done.set_result(True)

async def main():
    global done
    done = asyncio.get_running_loop().create_future()
    async with websockets.serve(handler, '127.0.0.1', 0, max_size=None, compression=None) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.wait_for(done, 60)
        await asyncio.sleep(0.05)

asyncio.run(main())
)PY";

// A raw-socket server. argv[1] is the scenario:
//   frames                  logs each client frame ("frame <fin> <opcode> <length>"), echoes data
//                           frames whole, answers the close frame and ends
//   answer <hdr>...         the handshake answer carries the extra headers "Name=Value" (and
//                           "status=200", "accept=wrong", "accept=upper", "upgrade=none")
//   hostile <case>          sends a hostile frame after the handshake, then logs the client's close
//   serverclose <hex>       sends a close frame with that payload (hex, "-" for none), logs the answer
//   closewithanswer         the handshake answer and a close frame (1000) go in one write; a ping
//                           follows 0.1 s later, then it logs the answer
//   serverping              pings with "abc", logs the pong, then closes with 1000
//   splittext               sends "h\xc3\xa9llo \xe2\x82\xac" as a text message in 1-byte fragments
//   nopong                  never answers pings; logs them
//   dropexit                drops the connection 0.3 s after the handshake and ends (nothing listens)
//   drop <n>                drops the first n-1 connections 0.3 s after their handshake; the n-th
//                           stays; logs every key
//   dropsilent              drops the first connection 0.3 s after the handshake, then accepts
//                           connections and never answers them (logs "accept")
//   answerwith <case>       the hostile frame of <case> goes in one write with the handshake answer
//   continuations <n>       a text message of "a", n empty continuation frames and a final "b"
//   burst <n>               n text messages "m0", "m1", ... right after the handshake
// Every line about the client's close frame reads "close <code or none> <reason>".
inline const char *kRawServer = R"PY(
import base64, hashlib, socket, struct, sys, time

GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11'
mode = sys.argv[1]
args = sys.argv[2:]
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', 0))
srv.listen(8)
srv.settimeout(30)
print(srv.getsockname()[1], flush=True)

def out(*a):
    print(*a, flush=True)

class Conn:
    def __init__(self, s):
        self.s = s
        self.buf = b''
    def need(self, n):
        while len(self.buf) < n:
            d = self.s.recv(65536)
            if not d:
                raise EOFError
            self.buf += d
        r, self.buf = self.buf[:n], self.buf[n:]
        return r
    def head(self):
        while b'\r\n\r\n' not in self.buf:
            d = self.s.recv(4096)
            if not d:
                raise EOFError
            self.buf += d
        h, self.buf = self.buf.split(b'\r\n\r\n', 1)
        lines = h.decode('latin-1').split('\r\n')
        hd = {}
        for l in lines[1:]:
            k, v = l.split(':', 1)
            hd[k.strip().lower()] = v.strip()
        return lines[0], hd
    def frame(self):
        b0, b1 = self.need(2)
        n = b1 & 0x7f
        if n == 126:
            n = struct.unpack('>H', self.need(2))[0]
        elif n == 127:
            n = struct.unpack('>Q', self.need(8))[0]
        key = self.need(4) if b1 & 0x80 else b'\0\0\0\0'
        data = bytes(c ^ key[i % 4] for i, c in enumerate(self.need(n))) if n < 4096 else \
            (int.from_bytes(self.need(n), 'big') ^ int.from_bytes((key * (n // 4 + 1))[:n], 'big')).to_bytes(n, 'big')
        return b0 >> 7, b0 & 0x0f, (b1 >> 7), data

def accept_value(key):
    return base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()

def handshake(c, extra=(), tail=b''):
    line, h = c.head()
    out('request', line)
    status, accept, upgrade = '101 Switching Protocols', accept_value(h['sec-websocket-key']), 'websocket'
    lines = []
    for kv in extra:
        k, v = kv.split('=', 1)
        if k == 'status': status = v.replace('_', ' ')
        elif k == 'accept' and v == 'wrong': accept = accept_value('x' + h['sec-websocket-key'])
        elif k == 'accept' and v == 'upper': accept = accept.upper()
        elif k == 'upgrade' and v == 'none': upgrade = None
        else: lines.append('%s: %s' % (k, v))
    r = 'HTTP/1.1 %s\r\n' % status
    if upgrade: r += 'Upgrade: %s\r\n' % upgrade
    r += 'Connection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n' % accept
    for l in lines: r += l + '\r\n'
    if not status.startswith('101'): r += 'Content-Length: 0\r\n'
    c.s.sendall((r + '\r\n').encode() + tail)
    return h

def frame(op, payload=b'', fin=True, rsv=0, masked=False, length=None):
    n = len(payload) if length is None else length
    b = bytes([(0x80 if fin else 0) | rsv | op])
    m = 0x80 if masked else 0
    if n < 126: b += bytes([m | n])
    elif n < 65536: b += bytes([m | 126]) + struct.pack('>H', n)
    else: b += bytes([m | 127]) + struct.pack('>Q', n)
    if masked:
        b += b'\1\2\3\4'
        payload = bytes(c ^ (1, 2, 3, 4)[i % 4] for i, c in enumerate(payload))
    return b + payload

def log_close(data):
    if len(data) >= 2:
        out('close', struct.unpack('>H', data[:2])[0], data[2:].decode('utf-8', 'replace'))
    else:
        out('close', 'none', '')

def until_close(c, echo=False, pong=True):
    msg, op0 = b'', 0
    while True:
        try:
            fin, op, masked, data = c.frame()
        except (EOFError, ConnectionError):
            out('eof')
            return
        out('frame', fin, op, len(data))
        if op == 8:
            log_close(data)
            c.s.sendall(frame(8, data[:2]))
            return
        if op == 9:
            out('ping', data.decode('latin-1'))
            if pong: c.s.sendall(frame(10, data))
            continue
        if op == 10:
            out('pong', data.decode('latin-1'))
            continue
        if op != 0: op0 = op
        msg += data
        if fin:
            if echo: c.s.sendall(frame(op0, msg))
            msg = b''

def hostile_frame(case):
    return {
        'len2p32p5': frame(2, b'', length=2**32 + 5),
        'len2p31': frame(2, b'', length=2**31),
        'len2p63': b'\x82\x7f' + struct.pack('>Q', 2**63 + 7),
        'len2p29': frame(2, b'', length=2**29) + b'abc',
        'ping126': frame(9, b'p' * 126),
        'pingnofin': frame(9, b'x', fin=False),
        'masked': frame(2, b'abcd', masked=True),
        'rsv': frame(1, b'abc', rsv=0x40),
        'opcode3': frame(3, b'abc'),
        'badutf8': frame(1, b'ok \xff\xfe'),
        'cututf8': frame(1, b'\xe2\x82', fin=False) + frame(0, b'x', fin=True),
        'continuation': frame(0, b'abc'),
        'interleaved': frame(1, b'ab', fin=False) + frame(2, b'cd'),
        'closecode999': frame(8, struct.pack('>H', 999)),
        'closeonebyte': frame(8, b'\x03'),
        'closebadutf8': frame(8, struct.pack('>H', 1000) + b'\xc0\xaf'),
    }[case]

def one():
    s, _ = srv.accept()
    s.settimeout(30)
    return Conn(s)

try:
    if mode == 'drop':
        for i in range(int(args[0])):
            c = one()
            h = handshake(c)
            out('key', h['sec-websocket-key'])
            if i + 1 < int(args[0]):
                time.sleep(0.3)
                c.s.close()
            else:
                until_close(c)
        sys.exit(0)
    if mode == 'dropsilent':
        c = one()
        handshake(c)
        time.sleep(0.3)
        c.s.close()
        held = []
        while True:
            s, _ = srv.accept()
            held.append(s)
            out('accept')
    if mode == 'answerwith':
        c = one()
        handshake(c, (), hostile_frame(args[0]))
        until_close(c, pong=False)
        sys.exit(0)
    if mode == 'dropexit':
        c = one()
        handshake(c)
        time.sleep(0.3)
        c.s.close()
        srv.close()
        sys.exit(0)
    c = one()
    h = handshake(c, args if mode == 'answer' else (),
                  frame(8, struct.pack('>H', 1000)) if mode == 'closewithanswer' else b'')
    for k, v in sorted(h.items()):
        out('header %s: %s' % (k, v))
    if mode == 'frames' or mode == 'answer':
        until_close(c, echo=True)
    elif mode == 'nopong':
        until_close(c, pong=False)
    elif mode == 'serverclose':
        c.s.sendall(frame(8, b'' if args[0] == '-' else bytes.fromhex(args[0])))
        until_close(c)
    elif mode == 'closewithanswer':
        time.sleep(0.1)
        c.s.sendall(frame(9, b'late'))
        until_close(c)
    elif mode == 'serverping':
        c.s.sendall(frame(9, b'abc'))
        fin, op, masked, data = c.frame()
        out('answer', op, data.decode())
        c.s.sendall(frame(8, struct.pack('>H', 1000)))
        until_close(c)
    elif mode == 'splittext':
        text = 'h\u00e9llo \u20ac'.encode()
        for i, b in enumerate(text):
            c.s.sendall(frame(1 if i == 0 else 0, bytes([b]), fin=(i == len(text) - 1)))
        until_close(c, echo=True)
    elif mode == 'hostile':
        c.s.sendall(hostile_frame(args[0]))
        until_close(c, pong=False)
    elif mode == 'continuations':
        c.s.sendall(frame(1, b'a', fin=False) + frame(0, b'', fin=False) * int(args[0]) + frame(0, b'b'))
        until_close(c, pong=False)
    elif mode == 'burst':
        c.s.sendall(b''.join(frame(1, ('m%d' % i).encode()) for i in range(int(args[0]))))
        until_close(c)
except Exception as e:
    out('error', type(e).__name__, e)
)PY";

} // namespace bigcommerce::testing
