#!/bin/sh
# Two messages for the P-256 certificate with a key-agreement recipient, made once: as openssl writes
# it (no user keying material) and the same with an empty ukm element put in after the originator.
set -e
cd "$(dirname "$0")"
printf 'key agreement' > kari.txt
openssl cms -encrypt -binary -aes128 -in kari.txt -recip p256.pem -outform DER -out kari_ukm_absent.der
rm kari.txt
python3 - <<'PY'
import sys
sys.path.insert(0, "..")
from der_build import tlv as enc, elements as kids
(t0, ci), = kids(open("kari_ukm_absent.der", "rb").read())
oid, (ta0, a0) = kids(ci)
(tenv, env), = kids(a0)
ver, (tset, ris), *rest = kids(env)
(tk, kari), = kids(ris)
parts = kids(kari)
assert parts[1][0] == 0xA0 and parts[2][0] == 0x30  # version, originator, then the algorithm
parts.insert(2, (0xA1, enc(0x04, b"")))
kari2 = b"".join(enc(t, b) for t, b in parts)
env2 = enc(*ver) + enc(tset, enc(tk, kari2)) + b"".join(enc(t, b) for t, b in rest)
open("kari_ukm_empty.der", "wb").write(enc(t0, enc(*oid) + enc(ta0, enc(tenv, env2))))
PY
