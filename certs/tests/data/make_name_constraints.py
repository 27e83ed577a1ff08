# Makes the name-constraint chains of certs/tests (run once: python3 make_name_constraints.py; the files
# in nc/ are committed, the tests never run this). Two hierarchies carry the same DNS, IP and email
# subtrees, once on the root and once on an intermediate, with leaves inside, outside and excluded;
# a third intermediate constrains directory names; others carry a constraint form that is not checked,
# a non-critical constraint, and an unknown critical extension on a root. cases.txt lists each case as
# "leaf|intermediate|root|verdict (ok or bad)|the status flags the chain check gives".
import datetime, ipaddress, os
from cryptography import x509
from cryptography.x509.oid import NameOID, ObjectIdentifier
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'nc')
os.makedirs(OUT, exist_ok=True)
NB = datetime.datetime(2024, 1, 1)
NA = datetime.datetime(2049, 12, 31)

def name(cn, org='NC Test', ou=None, email=None):
    attrs = [x509.NameAttribute(NameOID.ORGANIZATION_NAME, org)]
    if ou:
        attrs.append(x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, ou))
    attrs.append(x509.NameAttribute(NameOID.COMMON_NAME, cn))
    if email:
        attrs.append(x509.NameAttribute(NameOID.EMAIL_ADDRESS, email))
    return x509.Name(attrs)

def make(subject, key, issuer_name, issuer_key, ca, extensions=()):
    b = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer_name).public_key(key.public_key())
         .serial_number(x509.random_serial_number()).not_valid_before(NB).not_valid_after(NA))
    if ca:
        b = b.add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
        b = b.add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False), critical=True)
    else:
        b = b.add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=False)
    b = b.add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
    b = b.add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()), critical=False)
    for ext, crit in extensions:
        b = b.add_extension(ext, critical=crit)
    return b.sign(issuer_key, hashes.SHA256())

def save(fname, cert):
    with open(os.path.join(OUT, fname + '.pem'), 'wb') as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))

def key():
    return ec.generate_private_key(ec.SECP256R1())

NC = x509.NameConstraints(
    permitted_subtrees=[x509.DNSName('good.test'), x509.IPAddress(ipaddress.ip_network('10.0.0.0/8')),
                        x509.IPAddress(ipaddress.ip_network('fd00::/16')), x509.RFC822Name('good.test')],
    excluded_subtrees=[x509.DNSName('bad.good.test'), x509.IPAddress(ipaddress.ip_network('10.9.0.0/16')),
                       x509.RFC822Name('blocked@good.test')])

# The leaves under a DNS/IP/email constraint: (file, SAN entries, subject email or None, expected).
LEAVES = [
    ('inside', [x509.DNSName('www.good.test'), x509.DNSName('good.test'),
                x509.IPAddress(ipaddress.ip_address('10.1.2.3')), x509.IPAddress(ipaddress.ip_address('fd00::5')),
                x509.RFC822Name('alice@good.test')], None, 'ok'),
    ('dns_outside', [x509.DNSName('www.good.test'), x509.DNSName('www.other.test')], None, 'bad'),
    ('dns_suffix', [x509.DNSName('notgood.test')], None, 'bad'),
    ('dns_excluded', [x509.DNSName('host.bad.good.test')], None, 'bad'),
    ('ip_outside', [x509.DNSName('www.good.test'), x509.IPAddress(ipaddress.ip_address('192.168.1.1'))], None, 'bad'),
    ('ip6_outside', [x509.IPAddress(ipaddress.ip_address('fe80::1'))], None, 'bad'),
    ('ip_excluded', [x509.IPAddress(ipaddress.ip_address('10.9.8.7'))], None, 'bad'),
    ('email_outside', [x509.RFC822Name('alice@other.test')], None, 'bad'),
    ('email_excluded', [x509.RFC822Name('blocked@good.test')], None, 'bad'),
    ('subject_email_outside', [x509.DNSName('www.good.test')], 'bob@other.test', 'bad'),
]

cases = []

def leaves(prefix, issuer_name, issuer_key, inter, root):
    for fname, sans, email, verdict in LEAVES:
        k = key()
        c = make(name('leaf ' + fname, email=email), k, issuer_name, issuer_key, False,
                 [(x509.SubjectAlternativeName(sans), False)])
        save(prefix + fname, c)
        cases.append((prefix + fname, inter, root, verdict))

# 1. The constraints on the root.
rk = key()
rn = name('NC Root')
save('root_nc', make(rn, rk, rn, rk, True, [(NC, True)]))
ik = key()
inn = name('NC Root Inter')
save('root_nc_inter', make(inn, ik, rn, rk, True))
leaves('root_nc_', inn, ik, 'root_nc_inter', 'root_nc')

# 2. The same constraints on an intermediate under a plain root.
pk = key()
pn = name('Plain Root')
save('plain_root', make(pn, pk, pn, pk, True))
ck = key()
cn = name('NC Inter')
save('inter_nc', make(cn, ck, pn, pk, True, [(NC, True)]))
leaves('inter_nc_', cn, ck, 'inter_nc', 'plain_root')

# 3. Directory names on an intermediate: only O=NC Test, and nothing in its OU=Blocked.
dk = key()
dn = name('DN Inter')
DNNC = x509.NameConstraints(permitted_subtrees=[x509.DirectoryName(x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, 'NC Test')]))],
                            excluded_subtrees=[x509.DirectoryName(x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, 'NC Test'),
                                                                             x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, 'Blocked')]))])
save('inter_dn', make(dn, dk, pn, pk, True, [(DNNC, True)]))
for fname, subject, verdict in [('dn_inside', name('leaf dn', ou='Allowed'), 'ok'),
                                ('dn_outside', name('leaf dn', org='Elsewhere'), 'bad'),
                                ('dn_excluded', name('leaf dn', ou='Blocked'), 'bad'),
                                ('dn_san_outside', name('leaf dn'), 'bad')]:
    k = key()
    sans = [x509.DNSName('www.good.test')]
    if fname == 'dn_san_outside':
        sans.append(x509.DirectoryName(name('other', org='Elsewhere')))
    save('inter_dn_' + fname, make(subject, k, dn, dk, False, [(x509.SubjectAlternativeName(sans), False)]))
    cases.append(('inter_dn_' + fname, 'inter_dn', 'plain_root', verdict))

# 4. A non-critical constraint is applied all the same.
nk = key()
nn = name('Soft NC Inter')
save('inter_soft', make(nn, nk, pn, pk, True, [(NC, False)]))
for fname, sans, verdict in [('ok', [x509.DNSName('www.good.test')], 'ok'),
                             ('dns_outside', [x509.DNSName('www.other.test')], 'bad')]:
    k = key()
    save('inter_soft_' + fname, make(name('leaf soft'), k, nn, nk, False, [(x509.SubjectAlternativeName(sans), False)]))
    cases.append(('inter_soft_' + fname, 'inter_soft', 'plain_root', verdict))

# 5. A critical constraint of a form that is not checked (URI) fails closed.
uk = key()
un = name('URI NC Inter')
save('inter_uri', make(un, uk, pn, pk, True,
                       [(x509.NameConstraints(permitted_subtrees=[x509.UniformResourceIdentifier('.good.test')],
                                              excluded_subtrees=None), True)]))
k = key()
save('inter_uri_leaf', make(name('leaf uri'), k, un, uk, False,
                            [(x509.SubjectAlternativeName([x509.UniformResourceIdentifier('http://www.other.test/')]), False)]))
cases.append(('inter_uri_leaf', 'inter_uri', 'plain_root', 'bad'))

# 6. A root with an unknown critical extension.
xk = key()
xn = name('Odd Root')
save('root_unknown', make(xn, xk, xn, xk, True,
                          [(x509.UnrecognizedExtension(ObjectIdentifier('1.3.6.1.4.1.55555.1'), b'\x05\x00'), True)]))
yk = key()
yn = name('Odd Root Inter')
save('root_unknown_inter', make(yn, yk, xn, xk, True))
k = key()
save('root_unknown_leaf', make(name('leaf odd'), k, yn, yk, False,
                               [(x509.SubjectAlternativeName([x509.DNSName('www.good.test')]), False)]))
cases.append(('root_unknown_leaf', 'root_unknown_inter', 'root_unknown', 'bad'))

with open(os.path.join(OUT, 'cases.txt'), 'w') as f:
    for c in cases:
        flags = '' if c[3] == 'ok' else 'csUnknownCriticalExtension' if c[0] in ('inter_uri_leaf', 'root_unknown_leaf') \
            else 'csInvalidSubjectName'
        f.write('|'.join(c + (flags,)) + '\n')
