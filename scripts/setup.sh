#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine; safe to run again.
set -euo pipefail
need=()
for p in cmake ninja-build g++ python3-dev python3-pytest python3-cryptography libgtest-dev ccache sqlite3 openssl python3-bson argon2 oathtool python3-bcrypt dante-server tinyproxy openssh-client putty-tools; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
AS_ROOT=""; [ "$(id -u)" -ne 0 ] && AS_ROOT=sudo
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
# The hub-protocol tests and benchmark run npm's JSON hub protocol in Node as an independent peer; its
# version is pinned in the folder's package.json and package-lock.json.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq nodejs npm >/dev/null
fi
signalr_node="$(cd "$(dirname "$0")/.." && pwd)/messaging/tests/signalr_node"
if [ ! -f "$signalr_node/node_modules/@microsoft/signalr/package.json" ]; then
  (cd "$signalr_node" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
