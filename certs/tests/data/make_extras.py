# Makes the chains and CRLs of certs/tests/data/extras (run once: python3 make_extras.py; the files are
# committed, the tests never run this). Needs Python's cryptography and the openssl command line.
#  - pathlen_*: an intermediate whose basicConstraints carries pathLenConstraint -1.
#  - paths_*: issuer candidates sharing one name: a cross-signed intermediate (one copy under a root
#    that is not trusted), a re-keyed intermediate (the old key first) and a self-issued key rollover
#    of the root (new root key certified by the old one).
#  - ed448_*: a root and a leaf signed with Ed448; pss_*: a root with an RSASSA-PSS key and its leaf.
#  - trusted.pem: a root as a "TRUSTED CERTIFICATE" block (openssl x509 -trustout).
#  - sda_*: subjectDirectoryAttributes written as SEQUENCE OF and as SET OF.
#  - crl_*: CRLs of the pathlen root: current, past its nextUpdate, a thisUpdate in the future, and
#    with an unknown critical CRL extension.
import datetime, os, subprocess, tempfile
from cryptography import x509
from cryptography.x509.oid import NameOID, ObjectIdentifier, ExtensionOID
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed448

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'extras')
os.makedirs(OUT, exist_ok=True)
NB = datetime.datetime(2024, 1, 1)
NA = datetime.datetime(2049, 12, 31)

def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, 'Extras Test'),
                      x509.NameAttribute(NameOID.COMMON_NAME, cn)])

def key():
    return ec.generate_private_key(ec.SECP256R1())

def make(subject, pub, issuer_name, issuer_key, ca, extensions=(), aki_key=None, bc=True, algorithm=hashes.SHA256()):
    b = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer_name).public_key(pub)
         .serial_number(x509.random_serial_number()).not_valid_before(NB).not_valid_after(NA))
    if bc:
        b = b.add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True)
    if ca:
        b = b.add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False), critical=True)
    b = b.add_extension(x509.SubjectKeyIdentifier.from_public_key(pub), critical=False)
    b = b.add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key((aki_key or issuer_key).public_key()),
                        critical=False)
    for ext, crit in extensions:
        b = b.add_extension(ext, critical=crit)
    return b.sign(issuer_key, algorithm)

def save(fname, cert):
    with open(os.path.join(OUT, fname + '.pem'), 'wb') as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))

def leaf_ext(dns):
    return [(x509.SubjectAlternativeName([x509.DNSName(dns)]), False)]

# --- a negative path length ---------------------------------------------------------------------------
rk, rn = key(), name('Extras Root')
root = make(rn, rk.public_key(), rn, rk, True)
save('root', root)
ik, inn = key(), name('Negative Pathlen Inter')
neg = x509.UnrecognizedExtension(ExtensionOID.BASIC_CONSTRAINTS, bytes.fromhex('30060101ff0201ff'))
save('pathlen_inter', make(inn, ik.public_key(), rn, rk, True, [(neg, True)], bc=False))
save('pathlen_leaf', make(name('leaf pathlen'), key().public_key(), inn, ik, False, leaf_ext('leaf.test')))

# --- issuer candidates -------------------------------------------------------------------------------
# Cross-signed: "Cross Inter" under the trusted root and, with the same key, under "Other Root".
ok_, on = key(), name('Other Root')
save('paths_other_root', make(on, ok_.public_key(), on, ok_, True))
xk, xn = key(), name('Cross Inter')
save('paths_cross_by_other', make(xn, xk.public_key(), on, ok_, True))
save('paths_cross_by_root', make(xn, xk.public_key(), rn, rk, True))
save('paths_cross_leaf', make(name('leaf cross'), key().public_key(), xn, xk, False, leaf_ext('cross.test')))
# Re-keyed: "Rekeyed Inter" with an old and a new key, both under the trusted root; the leaf is under
# the new key.
old_k, new_k, kn = key(), key(), name('Rekeyed Inter')
save('paths_rekeyed_old', make(kn, old_k.public_key(), rn, rk, True))
save('paths_rekeyed_new', make(kn, new_k.public_key(), rn, rk, True))
save('paths_rekeyed_leaf', make(name('leaf rekeyed'), key().public_key(), kn, new_k, False, leaf_ext('rekeyed.test')))
# Rollover: the trusted root's old key, its new key certified by the old one (self-issued, not
# self-signed), and an intermediate under the new key.
ro_k, rr_k, ron = key(), key(), name('Rollover Root')
save('paths_rollover_old', make(ron, ro_k.public_key(), ron, ro_k, True))
save('paths_rollover_new', make(ron, rr_k.public_key(), ron, rr_k, True))
save('paths_rollover_new_by_old', make(ron, rr_k.public_key(), ron, ro_k, True))
rik, rin = key(), name('Rollover Inter')
save('paths_rollover_inter', make(rin, rik.public_key(), ron, rr_k, True))
save('paths_rollover_leaf', make(name('leaf rollover'), key().public_key(), rin, rik, False, leaf_ext('rollover.test')))

# --- Ed448 and an RSASSA-PSS root key ----------------------------------------------------------------
ek, en = ed448.Ed448PrivateKey.generate(), name('Ed448 Root')
save('ed448_root', make(en, ek.public_key(), en, ek, True, algorithm=None))
save('ed448_leaf', make(name('leaf ed448'), key().public_key(), en, ek, False, leaf_ext('ed448.test'), algorithm=None))
with tempfile.TemporaryDirectory() as w:
    def run(*args):
        subprocess.run(['openssl'] + list(args), check=True, cwd=w, capture_output=True)
    run('genpkey', '-algorithm', 'RSA-PSS', '-pkeyopt', 'rsa_keygen_bits:2048', '-out', 'pss.key')
    run('req', '-x509', '-new', '-key', 'pss.key', '-subj', '/O=Extras Test/CN=PSS Root', '-days', '9000',
        '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign',
        '-out', os.path.join(OUT, 'pss_root.pem'))
    run('genpkey', '-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256', '-out', 'leaf.key')
    run('req', '-new', '-key', 'leaf.key', '-subj', '/O=Extras Test/CN=leaf pss', '-out', 'leaf.csr')
    with open(os.path.join(w, 'leaf.ext'), 'w') as f:
        f.write('basicConstraints=CA:FALSE\nsubjectAltName=DNS:pss.test\n')
    run('x509', '-req', '-in', 'leaf.csr', '-CA', os.path.join(OUT, 'pss_root.pem'), '-CAkey', 'pss.key',
        '-set_serial', '7', '-days', '9000', '-extfile', 'leaf.ext', '-out', os.path.join(OUT, 'pss_leaf.pem'))
    # The trusted form of the root: the certificate followed by its trust settings in one block.
    run('x509', '-in', os.path.join(OUT, 'root.pem'), '-addtrust', 'serverAuth', '-setalias', 'extras root',
        '-trustout', '-out', os.path.join(OUT, 'trusted.pem'))

# --- subjectDirectoryAttributes -------------------------------------------------------------------------
# One attribute, dateOfBirth (1.3.6.1.5.5.7.9.1) 1970-01-01, in the standard SEQUENCE OF and as SET OF.
attr = bytes.fromhex('301d06082b060105050709013111180f') + b'19700101000000Z'
for fname, outer in (('sda_sequence', 0x30), ('sda_set', 0x31)):
    value = bytes([outer, len(attr)]) + attr
    ext = x509.UnrecognizedExtension(ObjectIdentifier('2.5.29.9'), value)
    save(fname, make(name('leaf ' + fname), key().public_key(), rn, rk, False, [(ext, False)]))

# --- CRLs of the root --------------------------------------------------------------------------------
now = datetime.datetime(2026, 1, 1)
def crl(fname, this_update, next_update, extensions=()):
    b = (x509.CertificateRevocationListBuilder().issuer_name(rn).last_update(this_update).next_update(next_update)
         .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(rk.public_key()), critical=False)
         .add_extension(x509.CRLNumber(1), critical=False))
    for ext, crit in extensions:
        b = b.add_extension(ext, critical=crit)
    with open(os.path.join(OUT, fname + '.pem'), 'wb') as f:
        f.write(b.sign(rk, hashes.SHA256()).public_bytes(serialization.Encoding.PEM))
crl('crl_current', NB, NA)
crl('crl_expired', NB, datetime.datetime(2024, 2, 1))
crl('crl_future', datetime.datetime(2048, 1, 1), NA)
crl('crl_unknown_critical', NB, NA,
    [(x509.UnrecognizedExtension(ObjectIdentifier('1.3.6.1.4.1.55555.2'), b'\x05\x00'), True)])
# A leaf of the root whose distribution point names these CRLs.
save('crl_leaf', make(name('leaf crl'), key().public_key(), rn, rk, False,
                      leaf_ext('crl.test') + [(x509.CRLDistributionPoints([x509.DistributionPoint(
                          [x509.UniformResourceIdentifier('http://crl.test/root.crl')], None, None, None)]), False)]))
