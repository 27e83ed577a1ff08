// A WebSocket server of the messaging tests on 127.0.0.1: prints its port, then one line per event
// (connection headers, messages, pings, pongs, the close code and reason), and ends after its first
// connection has closed (mode "bench": serves until it is killed, at most ten minutes).
//   echo       echoes every message with its type
//   ping       pings the client with "hello" once connected, then echoes
//   closeafter closes with 4001 "server done" after the first message
//   bench      echoes, serves any number of connections
// With "--tls <cert.pem> <key.pem> <TLSv1.2|TLSv1.3>" after the mode it serves wss:// with that
// certificate and that one protocol version, and logs the version of each TLS connection.
'use strict';
const fs = require('fs');
const https = require('https');
const { WebSocketServer } = require('ws');

const mode = process.argv[2] || 'echo';
const out = (...parts) => process.stdout.write(parts.join(' ') + '\n');
const options = { perMessageDeflate: false, maxPayload: 64 * 1024 * 1024 };
let wss;
if (process.argv[3] === '--tls') {
  const version = process.argv[6];
  const server = https.createServer({
    cert: fs.readFileSync(process.argv[4]),
    key: fs.readFileSync(process.argv[5]),
    minVersion: version,
    maxVersion: version,
  });
  server.on('secureConnection', (s) => out('tls', s.getProtocol()));
  server.on('tlsClientError', (e) => out('tlserror', e.code || e.message));
  wss = new WebSocketServer({ server, ...options });
  server.listen(0, '127.0.0.1', () => out(server.address().port));
  wss.on('close', () => server.close());
} else {
  wss = new WebSocketServer({ host: '127.0.0.1', port: 0, ...options });
  wss.on('listening', () => out(wss.address().port));
}
wss.on('connection', (ws, req) => {
  out('connection', req.url);
  for (const [k, v] of Object.entries(req.headers))
    out('header', k + ':', v);
  ws.on('message', (data, isBinary) => {
    if (mode !== 'bench')
      out('message', isBinary ? 'binary' : 'text', data.length);
    if (mode === 'closeafter')
      ws.close(4001, 'server done');
    else
      ws.send(data, { binary: isBinary });
  });
  ws.on('ping', (d) => out('ping', d.toString()));
  ws.on('pong', (d) => out('pong', d.toString()));
  ws.on('close', (code, reason) => {
    out('close', code, reason.toString());
    if (mode !== 'bench') {
      wss.close();
      setTimeout(() => process.exit(0), 20);
    }
  });
  if (mode === 'ping')
    ws.ping('hello');
});
setTimeout(() => process.exit(2), mode === 'bench' ? 600000 : 60000).unref();
