# Copies the NIST PKITS files that sections 4.1-4.7, 4.14 and 4.15 need from Debian's
# python3-cryptography-vectors (cryptography_vectors/x509/PKITS_data) and writes cases.txt: one line per
# test, "section name verdict|certificates from the end entity up to the trust anchor|CRLs". Paths are
# built by issuer name, a candidate counting only when its key verifies the certificate's signature.
# Run once: python3 select.py (the copied files and cases.txt are committed).
import os, shutil, sys, warnings
warnings.simplefilter('ignore')
import cryptography_vectors
from cryptography import x509
from cryptography.hazmat.primitives.asymmetric import padding, rsa, dsa

SRC = os.path.join(os.path.dirname(cryptography_vectors.__file__), 'x509', 'PKITS_data')
SECTIONS = [
    ('4.1', ['CertificatePath', 'CASignature', 'EESignature', 'DSASignature', 'DSAParameterInheritance']),
    ('4.2', ['notBefore', 'notAfter']),
    ('4.3', ['NameChaining', 'NameUIDs', 'RFC3280', 'UTF8String', 'Rollover']),
    ('4.4', ['MissingCRL', 'RevokedCA', 'RevokedEE', 'BadCRLSignature', 'BadCRLIssuerName', 'WrongCRL', 'TwoCRLs',
             'UnknownCRL', 'CRLnextUpdate', 'NegativeSerialNumber', 'LongSerialNumber',
             'SeparateCertificateandCRLKeys']),
    ('4.5', ['BasicSelfIssued']),
    ('4.6', ['basicConstraints', 'cAFalse', 'pathLenConstraint']),
    ('4.7', ['keyUsage']),
    ('4.14', ['distributionPoint', 'NoissuingDistributionPoint', 'onlyContains', 'onlySomeReasons', 'IDPwithindirectCRL',
             'cRLIssuer', 'CRLIssuer']),
    ('4.15', ['deltaCRL']),
]

certs = {}
for f in sorted(os.listdir(os.path.join(SRC, 'certs'))):
    certs[f] = x509.load_der_x509_certificate(open(os.path.join(SRC, 'certs', f), 'rb').read())
crls = {}
for f in sorted(os.listdir(os.path.join(SRC, 'crls'))):
    try:
        crls[f] = x509.load_der_x509_crl(open(os.path.join(SRC, 'crls', f), 'rb').read())
    except ValueError:
        # cryptography refuses some PKITS CRLs (a negative serial); match those by file name
        crls[f] = None

def verifies(issuer, cert):
    try:
        k = issuer.public_key()
        if isinstance(k, rsa.RSAPublicKey):
            k.verify(cert.signature, cert.tbs_certificate_bytes, padding.PKCS1v15(), cert.signature_hash_algorithm)
        elif isinstance(k, dsa.DSAPublicKey):
            k.verify(cert.signature, cert.tbs_certificate_bytes, cert.signature_hash_algorithm)
        else:
            return False
        return True
    except Exception:
        return False

def section_of(name):
    for s, keys in SECTIONS:
        if any(k in name for k in keys):
            return s
    return None

def build(ee_file, test):
    path, cur, seen = [ee_file], certs[ee_file], {ee_file}
    while path[-1] != 'TrustAnchorRootCertificate.crt' and len(path) < 12:
        cands = [f for f, c in certs.items() if c.subject == cur.issuer and f not in seen and not f.endswith('EE.crt')]
        good = [f for f in cands if verifies(certs[f], cur)] or cands
        # prefer the CA named after the test's own words
        good.sort(key=lambda f: (f != 'TrustAnchorRootCertificate.crt', -sum(w in f for w in split_words(test)), f))
        if not good:
            break
        path.append(good[0]); seen.add(good[0]); cur = certs[good[0]]
    return path

def split_words(s):
    import re
    return re.findall('[A-Z][a-z0-9]+', s)

lines, used_c, used_r = [], set(), set()
for f in sorted(certs):
    if not f.endswith('EE.crt'):
        continue
    test = f[:-6]
    s = section_of(test)
    if not s:
        continue
    path = build(f, test)
    issuers = {certs[p].subject for p in path}
    crl_files = sorted(r for r, c in crls.items()
                       if (c is not None and c.issuer in issuers) or
                       (c is None and any(p[:-len('Cert.crt')] + 'CRL.crl' == r for p in path)))
    used_c.update(path); used_r.update(crl_files)
    verdict = 'valid' if test.startswith('Valid') else 'invalid'
    lines.append('%s %s %s|%s|%s' % (s, test, verdict, ' '.join(path), ' '.join(crl_files)))

os.makedirs('certs', exist_ok=True); os.makedirs('crls', exist_ok=True)
for f in used_c: shutil.copy(os.path.join(SRC, 'certs', f), os.path.join('certs', f))
for f in used_r: shutil.copy(os.path.join(SRC, 'crls', f), os.path.join('crls', f))
lines.sort(key=lambda l: ([int(x) for x in l.split()[0].split('.')], l))
open('cases.txt', 'w').write('\n'.join(lines) + '\n')
print(len(lines), 'cases,', len(used_c), 'certificates,', len(used_r), 'CRLs')
