#!/usr/bin/env bash
# Makes one server leaf per key kind the signature-scheme tests cover, for www.example.test and
# 127.0.0.1, issued by the test root of make_data.sh (run after it; the output is committed):
#   p384.pem/.key  P-384    p521.pem/.key  P-521    ed25519.pem/.key  Ed25519
# (rsa.pem and ecdsa.pem, RSA-2048 and P-256, come from make_data.sh.)
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/ext.cnf" <<'CNF'
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:www.example.test, IP:127.0.0.1
CNF
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -pkeyopt ec_param_enc:named_curve -out p384.key
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-521 -pkeyopt ec_param_enc:named_curve -out p521.key
openssl genpkey -algorithm ED25519 -out ed25519.key
for name in p384 p521 ed25519; do
  openssl req -new -key $name.key -subj "/CN=www.example.test" -out "$work/$name.csr"
  openssl x509 -req -in "$work/$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -CAserial "$work/serial" \
    -days 36500 -sha256 -extfile "$work/ext.cnf" -out $name.pem 2>/dev/null
done
