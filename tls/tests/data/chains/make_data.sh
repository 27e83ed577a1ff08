#!/usr/bin/env bash
# Makes the certificate chains of the TLS chain tests with `openssl ca` (OpenSSL 3.0). Run once; the
# output is committed. Keys are P-256 and are not kept.
#   root.pem       test root CA (the "system" roots are this file, given through SSL_CERT_FILE)
#   inter.pem      intermediate CA issued by root
#   noca.pem       an "intermediate" without basicConstraints CA, issued by root
#   good.pem       server leaf for www.example.test, issued by inter
#   expired.pem    the same leaf, valid only in 2001
#   client.pem     leaf with extendedKeyUsage clientAuth only, issued by inter
#   undernoca.pem  server leaf issued by noca
#   other_root.pem, other_leaf.pem  a root nobody trusts and a leaf it issued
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
[v3_noca]
keyUsage = critical, keyCertSign, cRLSign, digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[v3_server]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:www.example.test, DNS:*.api.example.test
authorityKeyIdentifier = keyid
[v3_client]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth
subjectAltName = DNS:www.example.test
authorityKeyIdentifier = keyid
CNF
sed -i "s|WORK|$work|" "$work/ca.cnf"
mkdir "$work/new"
: > "$work/index.txt"
echo 1000 > "$work/serial"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/$1.key" 2>/dev/null; }
req() { openssl req -new -key "$work/$1.key" -subj "/CN=$2" -out "$work/$1.csr"; }
sign() { # name issuer-name extensions [extra ca options]
  local n=$1 issuer=$2 ext=$3; shift 3
  openssl ca -batch -notext -config "$work/ca.cnf" -cert "$issuer.pem" -keyfile "$work/$issuer.key" \
    -extensions "$ext" -in "$work/$n.csr" -out "$n.pem" "$@" 2>/dev/null
}
selfsign() { # name subject
  openssl ca -batch -notext -selfsign -config "$work/ca.cnf" -keyfile "$work/$1.key" -extensions v3_ca \
    -in "$work/$1.csr" -out "$1.pem" -days 36500 2>/dev/null
}
for n in root inter noca good client undernoca other_root other_leaf; do key $n; done
req root "Chain Test Root"; selfsign root
req inter "Chain Test Intermediate"; sign inter root v3_ca -days 36000
req noca "Chain Test Not A CA"; sign noca root v3_noca -days 36000
req good "www.example.test"; sign good inter v3_server -days 35000
cp "$work/good.key" "$work/expired.key"; cp "$work/good.csr" "$work/expired.csr"
sign expired inter v3_server -startdate 20010101000000Z -enddate 20011231000000Z
req client "client.example.test"; sign client inter v3_client -days 35000
req undernoca "www.example.test"; sign undernoca noca v3_server -days 35000
req other_root "Untrusted Root"; selfsign other_root
req other_leaf "www.example.test"; sign other_leaf other_root v3_server -days 35000
