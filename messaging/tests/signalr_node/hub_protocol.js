// The independent JSON hub protocol for the messaging tests and the hub benchmark.
//   node hub_protocol.js parse   records on stdin -> one parsed message per line (JSON) on stdout
//   node hub_protocol.js write   one message per line (JSON) on stdin -> records on stdout
//   node hub_protocol.js bench   records on stdin (one pass) -> "<written per s> <parsed per s>"
"use strict";
const signalR = require("@microsoft/signalr");

const protocol = new signalR.JsonHubProtocol();
const logger = signalR.NullLogger.instance;

function readStdin() {
  return require("fs").readFileSync(0, "utf8");
}

function rate(fn, count) {
  let best = Infinity;
  for (let round = 0; round < 5; ++round) {
    const t0 = process.hrtime.bigint();
    fn();
    const s = Number(process.hrtime.bigint() - t0) / 1e9;
    best = Math.min(best, s);
  }
  return count / best;
}

const mode = process.argv[2];
if (mode === "parse") {
  // One record at a time: the client protocol passes over the kinds only a server reads (stream
  // invocations and cancellations); those are shown as plain JSON after "ignored ".
  const RS = "\x1e";
  for (const record of readStdin().split(RS).slice(0, -1)) {
    const messages = protocol.parseMessages(record + RS, logger);
    if (messages.length === 1)
      process.stdout.write(JSON.stringify(messages[0]) + "\n");
    else
      process.stdout.write("ignored " + JSON.stringify(JSON.parse(record)) + "\n");
  }
} else if (mode === "write") {
  const out = [];
  for (const line of readStdin().split("\n"))
    if (line.trim()) out.push(protocol.writeMessage(JSON.parse(line)));
  process.stdout.write(out.join(""));
} else if (mode === "bench") {
  const records = readStdin();
  const messages = protocol.parseMessages(records, logger);
  const repeat = Number(process.argv[3] || 20);
  const count = messages.length * repeat;
  const written = rate(() => {
    for (let r = 0; r < repeat; ++r)
      for (const m of messages) protocol.writeMessage(m);
  }, count);
  const parsed = rate(() => {
    for (let r = 0; r < repeat; ++r) protocol.parseMessages(records, logger);
  }, count);
  process.stdout.write(`${written.toFixed(0)} ${parsed.toFixed(0)}\n`);
} else {
  process.stderr.write("usage: node hub_protocol.js parse|write|bench\n");
  process.exit(2);
}
