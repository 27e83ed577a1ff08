#!/bin/sh
# Certificates and keys of the CMS tests, made once with the openssl command line (self-signed, so
# each certificate is its own trust anchor for `openssl cms -verify -CAfile`).
set -e
cd "$(dirname "$0")"
mk() { # name keyopts subject
  openssl req -x509 -new -newkey "$2" -nodes -keyout "$1.key" -out "$1.pem" -days 36500 -subj "/CN=$3" \
    -addext subjectKeyIdentifier=hash >/dev/null 2>&1
}
mk rsa1 rsa:2048 "CMS RSA one"
mk rsa2 rsa:2048 "CMS RSA two"
openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout p256.key -out p256.pem -days 36500 -subj "/CN=CMS P-256" -addext subjectKeyIdentifier=hash >/dev/null 2>&1
openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-384 -nodes -keyout p384.key -out p384.pem -days 36500 -subj "/CN=CMS P-384" -addext subjectKeyIdentifier=hash >/dev/null 2>&1
openssl req -x509 -new -newkey ed25519 -nodes -keyout ed25519.key -out ed25519.pem -days 36500 -subj "/CN=CMS Ed25519" -addext subjectKeyIdentifier=hash >/dev/null 2>&1
# A key below the 1024-bit floor (signed with SHA-256 by openssl's own small-key allowance).
openssl genrsa -out rsa512.key 512 >/dev/null 2>&1
openssl req -x509 -new -key rsa512.key -out rsa512.pem -days 36500 -subj "/CN=CMS RSA 512" >/dev/null 2>&1
