#!/usr/bin/env bash
# Chains and CRLs made with "openssl ca": a root, an intermediate and leaves (one revoked for
# keyCompromise, one expired), intermediates that must fail (CA:FALSE, no keyCertSign, SHA-1 signed, a
# path length exceeded) and a self-made root; CRLs of the root and the intermediate. Output folder: $1.
set -euo pipefail
OUT=$1
rm -rf "$OUT"
mkdir -p "$OUT"
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT

ca_dir() { # name
  mkdir -p "$W/$1"
  : > "$W/$1/index.txt"
  echo 1000 > "$W/$1/serial"
  echo 01 > "$W/$1/crlnumber"
  cat > "$W/$1/ca.cnf" <<EOF
[ca]
default_ca = this
[this]
dir = $W/$1
database = \$dir/index.txt
serial = \$dir/serial
crlnumber = \$dir/crlnumber
new_certs_dir = \$dir
certificate = $W/$1.pem
private_key = $W/$1.key
default_md = sha256
default_days = 3650
default_crl_days = 3650
policy = any
unique_subject = no
copy_extensions = none
[any]
commonName = supplied
organizationName = optional
[v3_ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
crlDistributionPoints = URI:http://crl.test/$1.crl
[v3_ca_pl0]
basicConstraints = critical,CA:TRUE,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
crlDistributionPoints = URI:http://crl.test/$1.crl
[v3_noca]
basicConstraints = critical,CA:FALSE
keyUsage = critical,keyCertSign,cRLSign
crlDistributionPoints = URI:http://crl.test/$1.crl
[v3_nokcs]
basicConstraints = critical,CA:TRUE
keyUsage = critical,digitalSignature,cRLSign
crlDistributionPoints = URI:http://crl.test/$1.crl
[v3_leaf]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:leaf.test
authorityKeyIdentifier = keyid
crlDistributionPoints = URI:http://crl.test/$1.crl
[crl_ext]
authorityKeyIdentifier = keyid
EOF
}

key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$W/$1.key" 2>/dev/null; }

# issue CA NAME EXT [extra ca args...]: a certificate for NAME signed by CA with extension section EXT.
issue() {
  local ca=$1 name=$2 ext=$3
  shift 3
  key "$name"
  openssl req -new -key "$W/$name.key" -subj "/O=Chain Test/CN=$name" -out "$W/$name.csr"
  openssl ca -batch -config "$W/$ca/ca.cnf" -extensions "$ext" -in "$W/$name.csr" -out "$W/$name.tmp" "$@" \
    2>/dev/null
  openssl x509 -in "$W/$name.tmp" -out "$OUT/$name.pem"
  cp "$OUT/$name.pem" "$W/$name.pem"
}

key root
ca_dir root
openssl req -x509 -new -key "$W/root.key" -subj "/O=Chain Test/CN=root" -days 3650 -sha256 \
  -config "$W/root/ca.cnf" -extensions v3_ca -out "$W/root.pem"
cp "$W/root.pem" "$OUT/root.pem"

issue root inter v3_ca_pl0
ca_dir inter
issue inter leaf v3_leaf
issue inter revoked v3_leaf
issue inter expired v3_leaf -startdate 20200101000000Z -enddate 20210101000000Z
# pathlen:0 on inter, yet another CA below it, and a leaf below that one.
issue inter sub v3_ca
ca_dir sub
issue sub subleaf v3_leaf
# Intermediates that must fail, each with a leaf.
issue root noca v3_noca
ca_dir noca
issue noca noca_leaf v3_leaf
issue root nokcs v3_nokcs
ca_dir nokcs
issue nokcs nokcs_leaf v3_leaf
issue root sha1 v3_ca -md sha1
ca_dir sha1
issue sha1 sha1_leaf v3_leaf
# A self-made root that nobody trusts, and its leaf.
key selfmade
ca_dir selfmade
openssl req -x509 -new -key "$W/selfmade.key" -subj "/O=Chain Test/CN=selfmade" -days 3650 -sha256 \
  -config "$W/selfmade/ca.cnf" -extensions v3_ca -out "$W/selfmade.pem"
cp "$W/selfmade.pem" "$OUT/selfmade.pem"
issue selfmade selfmade_leaf v3_leaf

# CRLs: the intermediate revokes "revoked" for keyCompromise; the root's and the other CAs' are empty.
openssl ca -batch -config "$W/inter/ca.cnf" -revoke "$W/revoked.pem" -crl_reason keyCompromise 2>/dev/null
for ca in root inter sub noca nokcs sha1 selfmade; do
  openssl ca -batch -config "$W/$ca/ca.cnf" -gencrl -crlexts crl_ext -out "$OUT/$ca.crl.pem" 2>/dev/null
done
# The keys the CRL builder script signs with.
cp "$W/root.key" "$W/inter.key" "$OUT/"
