#!/usr/bin/env bash
# Makes the certificates and keys of the TLS peer tests (OpenSSL 3.0). Run once; the output is
# committed. The keys are test keys only.
#   ca.pem/ca.key            test root (RSA-2048)
#   rsa.pem/rsa.key          server leaf for www.example.test and 127.0.0.1, RSA-2048
#   ecdsa.pem/ecdsa.key      the same names, P-256
#   expired.pem/expired.key  RSA leaf valid only in 2001
#   revoked.pem/revoked.key  RSA leaf revoked by crl.pem (CRL at http://127.0.0.1:PORT/crl.pem, see the tests)
#   selfsigned.pem/.key      a self-signed leaf for www.example.test
#   client.pem/client.key    client leaf (clientAuth), RSA-2048
#   client_ecdsa.pem/.key    client leaf (clientAuth), P-256
#   dhparam.pem              2048-bit DH group for DHE
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/ca.cnf" <<'CNF'
[ca]
default_ca = test
[test]
dir = WORK
database = $dir/index.txt
new_certs_dir = $dir/new
serial = $dir/serial
default_md = sha256
default_crl_days = 36500
policy = anything
unique_subject = no
copy_extensions = none
[anything]
commonName = supplied
[v3_ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[v3_server]
basicConstraints = CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:www.example.test, IP:127.0.0.1
authorityKeyIdentifier = keyid
[v3_revocable]
basicConstraints = CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:www.example.test, IP:127.0.0.1
authorityKeyIdentifier = keyid
crlDistributionPoints = URI:http://127.0.0.1:18099/crl.pem
[v3_client]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth
authorityKeyIdentifier = keyid
CNF
sed -i "s|WORK|$work|" "$work/ca.cnf"
mkdir "$work/new"
: > "$work/index.txt"
echo 1000 > "$work/serial"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ca.key 2>/dev/null
openssl req -new -x509 -key ca.key -subj "/CN=Test TLS Root" -days 36500 -sha256 \
  -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" -out ca.pem
sign() { # name key-algorithm extensions [dates]
  local n=$1 alg=$2 ext=$3; shift 3
  if [ "$alg" = ec ]; then openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$n.key" 2>/dev/null
  else openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$n.key" 2>/dev/null; fi
  openssl req -new -key "$n.key" -subj "/CN=www.example.test" -out "$work/$n.csr"
  openssl ca -batch -notext -config "$work/ca.cnf" -cert ca.pem -keyfile ca.key -extensions "$ext" \
    -in "$work/$n.csr" -out "$n.pem" "$@" 2>/dev/null
}
sign rsa rsa v3_server -days 36500
sign ecdsa ec v3_server -days 36500
sign expired rsa v3_server -startdate 20010101000000Z -enddate 20011231000000Z
sign revoked rsa v3_revocable -days 36500
sign client rsa v3_client -days 36500
sign client_ecdsa ec v3_client -days 36500
openssl ca -batch -config "$work/ca.cnf" -cert ca.pem -keyfile ca.key -revoke revoked.pem 2>/dev/null
openssl ca -batch -config "$work/ca.cnf" -cert ca.pem -keyfile ca.key -gencrl -out crl.pem 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout selfsigned.key -subj "/CN=www.example.test" -days 36500 \
  -addext "subjectAltName=DNS:www.example.test,IP:127.0.0.1" -out selfsigned.pem 2>/dev/null
openssl dhparam -out dhparam.pem 2048 2>/dev/null
