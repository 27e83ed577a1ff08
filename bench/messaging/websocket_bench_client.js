// Node's ws client on the benchmark's echo server: 1 KiB messages echoed one after the other (messages
// per second) and 1 MiB messages likewise (MiB per second), printed as "<name> <value>" lines.
'use strict';
const path = require('path');
const WebSocket = require(path.join(__dirname, '../../messaging/tests/node/node_modules/ws'));

const [port, smallCount, bigCount] = process.argv.slice(2).map(Number);

async function main() {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/`, { perMessageDeflate: false, maxPayload: 64 << 20 });
  await new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); });
  const echo = (buf) => new Promise((resolve) => { ws.once('message', resolve); ws.send(buf); });
  const time = async (buf, n) => {
    for (let i = 0; i < Math.max(1, n / 20); i++) await echo(buf); // warm-up
    const t = process.hrtime.bigint();
    for (let i = 0; i < n; i++) await echo(buf);
    return Number(process.hrtime.bigint() - t) / 1e9;
  };
  const small = Buffer.alloc(1024, 7);
  const big = Buffer.alloc(1 << 20, 9);
  const s1 = await time(small, smallCount);
  console.log('echo_rate', (smallCount / s1).toFixed(0));
  const s2 = await time(big, bigCount);
  console.log('throughput', (bigCount / s2).toFixed(1));
  ws.close();
}
main().catch((e) => { console.error(e); process.exit(1); });
