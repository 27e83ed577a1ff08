#!/usr/bin/env bash
# Makes dnsonly.pem/dnsonly.key: an RSA-2048 leaf for www.example.test only (no iPAddress entry),
# issued by the test root of make_data.sh (run after it; the output is committed).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/ext.cnf" <<'CNF'
basicConstraints = CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:www.example.test
CNF
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out dnsonly.key 2>/dev/null
openssl req -new -key dnsonly.key -subj "/CN=www.example.test" -out "$work/dnsonly.csr"
openssl x509 -req -in "$work/dnsonly.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -CAserial "$work/serial" \
  -days 36500 -sha256 -extfile "$work/ext.cnf" -out dnsonly.pem 2>/dev/null
