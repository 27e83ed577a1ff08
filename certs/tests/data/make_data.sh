#!/usr/bin/env bash
# Makes the certificate and CRL test data of certs/tests once (the files are committed; the tests never
# run this). Needs the openssl command line and Python's cryptography. Run from this folder:
#   bash make_data.sh
set -euo pipefail
cd "$(dirname "$0")"
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
D=$PWD

# --- one certificate per key and signature kind (openssl req / x509) -------------------------------
mkdir -p basic
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$W/rsa.key" 2>/dev/null
openssl req -x509 -new -key "$W/rsa.key" -subj "/C=US/O=Example Org/OU=Unit A/CN=RSA Root" -days 3650 \
  -set_serial 0x00c8 -sha256 -out basic/rsa.pem
openssl req -new -key "$W/rsa.key" -subj "/CN=PSS Leaf/emailAddress=pss@example.com" -out "$W/pss.csr"
openssl x509 -req -in "$W/pss.csr" -CA basic/rsa.pem -CAkey "$W/rsa.key" -set_serial 77 -days 3650 -sha256 \
  -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -out basic/rsa_pss.pem 2>/dev/null
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$W/p256.key"
openssl req -x509 -new -key "$W/p256.key" -subj "/O=Curve Org/CN=P-256 Root" -days 3650 -sha256 -out basic/p256.pem
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out "$W/p384.key"
openssl req -x509 -new -key "$W/p384.key" -subj "/CN=P-384 Root" -days 3650 -sha384 -out basic/p384.pem
openssl genpkey -algorithm ED25519 -out "$W/ed.key"
openssl req -x509 -new -key "$W/ed.key" -subj "/OU=Edwards/CN=Ed25519 Root" -days 3650 -out basic/ed25519.pem
# A leaf with an EC key signed with MD5 (RSA) by the RSA root: a forbidden signature on a non-RSA key.
openssl req -new -key "$W/p384.key" -subj "/CN=MD5 EC Leaf" -out "$W/md5.csr"
openssl x509 -req -in "$W/md5.csr" -CA basic/rsa.pem -CAkey "$W/rsa.key" -set_serial 5 -days 3650 -md5 \
  -out basic/ec_md5.pem
for f in basic/*.pem; do openssl x509 -in "$f" -outform DER -out "${f%.pem}.der"; done

# --- one certificate with every extension of the registry ------------------------------------------
python3 make_sct.py > "$W/sct.hex"
cat > "$W/full.cnf" <<EOF
[req]
distinguished_name = dn
[dn]
[ext]
basicConstraints = critical,CA:TRUE,pathlen:3
keyUsage = critical,digitalSignature,keyAgreement,keyCertSign,cRLSign,decipherOnly
extendedKeyUsage = serverAuth,clientAuth,1.2.3.4.5
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always,issuer:always
certificatePolicies = 2.5.29.32.0,@pol1
policyMappings = 1.2.3.4:1.2.3.5,1.3.6.1.4.1.9:2.16.840.1.101.3.2.1.48.1
subjectAltName = email:alt@example.com,DNS:www.example.com,URI:http://www.example.com/x,IP:10.1.2.3,IP:2001:db8::1,RID:1.2.3.99,dirName:dir_sect,otherName:1.3.6.1.4.1.311.20.2.3;UTF8:upn@example.com
issuerAltName = email:ca@example.com,DNS:ca.example.com,URI:http://ca.example.com/
crlDistributionPoints = crldp1,crldp2
freshestCRL = URI:http://crl.example.com/delta.crl
authorityInfoAccess = OCSP;URI:http://ocsp.example.com/,caIssuers;URI:http://ca.example.com/ca.crt
subjectInfoAccess = caRepository;URI:http://repo.example.com/
nameConstraints = critical,permitted;DNS:.example.com,excluded;IP:192.168.0.0/255.255.0.0
1.3.6.1.4.1.11129.2.4.2 = DER:$(cat "$W/sct.hex")
[pol1]
policyIdentifier = 1.3.6.1.4.1.99.1
CPS.1 = "http://cps.example.com/cps"
userNotice.1 = @notice
[notice]
explicitText = "Explicit notice text"
organization = "Example Org"
noticeNumbers = 1,2
[dir_sect]
C = UK
O = Directory Org
CN = Dir Name
[crldp1]
fullname = URI:http://crl.example.com/full.crl
reasons = keyCompromise,CACompromise
CRLissuer = dirName:issuer_sect
[crldp2]
fullname = URI:http://crl2.example.com/second.crl
[issuer_sect]
CN = CRL Issuer
O = Example Org
EOF
openssl req -x509 -new -key "$W/rsa.key" -config "$W/full.cnf" -extensions ext \
  -subj "/C=US/ST=State/L=City/O=Full Ext Org/OU=Unit/CN=Full Extensions/emailAddress=full@example.com" \
  -days 3650 -set_serial 0x0123456789abcdef -sha256 -out full.pem
openssl x509 -in full.pem -outform DER -out full.der

# --- chains and CRLs of "openssl ca" ---------------------------------------------------------------
bash make_chain.sh "$D/chain"

# --- indirect and delta CRLs of cryptography's CRL builder ------------------------------------------
python3 make_crls.py "$D/chain" "$D/crlx"
echo done
