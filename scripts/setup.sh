#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine; safe to run again.
set -euo pipefail
need=()
for p in cmake ninja-build g++ python3-dev python3-pytest python3-cryptography libgtest-dev ccache sqlite3 openssl python3-bson argon2 oathtool python3-bcrypt; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
if ! command -v dotnet >/dev/null 2>&1; then
  echo "setup: the .NET SDK (dotnet) is required and was not found on PATH" >&2
  exit 1
fi
