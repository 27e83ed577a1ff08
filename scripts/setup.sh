#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine; safe to run again.
set -euo pipefail
need=()
for p in cmake ninja-build g++ python3-dev python3-pytest python3-cryptography libgtest-dev ccache sqlite3 openssl python3-bson argon2 oathtool python3-bcrypt dante-server tinyproxy openssh-client putty-tools python3-websockets gnutls-bin; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
# Node runs the WebSocket peers of the messaging tests.
command -v node >/dev/null 2>&1 || need+=(nodejs)
command -v npm >/dev/null 2>&1 || need+=(npm)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
AS_ROOT=""; [ "$(id -u)" -ne 0 ] && AS_ROOT=sudo
# The WebSocket tests' Node peers use the ws package at the version pinned in their package-lock.json.
ws_peers="$(cd "$(dirname "$0")/.." && pwd)/messaging/tests/node"
want_ws="$(sed -n 's/.*"ws": "\(.*\)".*/\1/p' "$ws_peers/package.json")"
have_ws="$(sed -n 's/.*"version": "\(.*\)".*/\1/p' "$ws_peers/node_modules/ws/package.json" 2>/dev/null || true)"
if [ "$have_ws" != "$want_ws" ]; then
  (cd "$ws_peers" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
# The proxy tests start their own danted and tinyproxy on loopback ports; the packages' own services
# must not stay up listening on the machine's addresses.
for svc in danted tinyproxy; do
  if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
    $AS_ROOT systemctl disable --now "$svc" >/dev/null 2>&1 || true
  elif command -v service >/dev/null 2>&1; then
    $AS_ROOT service "$svc" stop >/dev/null 2>&1 || true
  fi
done
# danted checks SOCKS usernames against the system's users: a throw-away account without a shell
# (its password is set by the proxy tests).
if ! id -u bcproxytest >/dev/null 2>&1; then
  $AS_ROOT useradd -M -s /usr/sbin/nologin bcproxytest
fi
if ! command -v dotnet >/dev/null 2>&1; then
  echo "setup: the .NET SDK (dotnet) is required and was not found on PATH" >&2
  exit 1
fi
# The hub-protocol tests and benchmark run npm's JSON hub protocol in Node as an independent peer, at the
# version pinned in its folder's package.json and package-lock.json.
signalr_node="$(cd "$(dirname "$0")/.." && pwd)/messaging/tests/signalr_node"
want_signalr="$(sed -n 's/.*"@microsoft\/signalr": "\(.*\)".*/\1/p' "$signalr_node/package.json")"
have_signalr="$(sed -n 's/^  "version": "\(.*\)".*/\1/p' "$signalr_node/node_modules/@microsoft/signalr/package.json" 2>/dev/null || true)"
if [ "$want_signalr" != "$have_signalr" ]; then
  (cd "$signalr_node" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
