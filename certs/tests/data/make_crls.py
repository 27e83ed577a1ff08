# Indirect and delta CRLs from cryptography's CRL builder, signed with the chain's intermediate key.
# argv[1]: the chain folder (inter.pem, inter.key, leaf.pem, revoked.pem); argv[2]: output folder.
import datetime, os, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.x509.oid import NameOID

chain, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
load = lambda n: x509.load_pem_x509_certificate(open(os.path.join(chain, n), "rb").read())
inter, leaf, revoked = load("inter.pem"), load("leaf.pem"), load("revoked.pem")
key = serialization.load_pem_private_key(open(os.path.join(chain, "inter.key"), "rb").read(), None)
now = datetime.datetime(2025, 1, 1)
later = datetime.datetime(2035, 1, 1)
other = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "other issuer")])
aki = x509.AuthorityKeyIdentifier.from_issuer_public_key(inter.public_key())

def entry(serial, reason=None, issuer=None):
    b = x509.RevokedCertificateBuilder().serial_number(serial).revocation_date(now)
    if issuer is not None:
        b = b.add_extension(x509.CertificateIssuer([x509.DirectoryName(issuer)]), critical=True)
    if reason is not None:
        b = b.add_extension(x509.CRLReason(reason), critical=False)
    return b.build()

def crl(name, entries, exts):
    b = x509.CertificateRevocationListBuilder().issuer_name(inter.subject).last_update(now).next_update(later)
    for e in entries:
        b = b.add_revoked_certificate(e)
    for e, c in exts:
        b = b.add_extension(e, critical=c)
    data = b.sign(key, hashes.SHA256()).public_bytes(serialization.Encoding.DER)
    open(os.path.join(out, name), "wb").write(data)

idp = x509.IssuingDistributionPoint(full_name=None, relative_name=None, only_contains_user_certs=False,
                                    only_contains_ca_certs=False, only_some_reasons=None, indirect_crl=True,
                                    only_contains_attribute_certs=False)
# Indirect: "revoked" is this issuer's (reason keyCompromise); then an entry of another issuer with the
# serial of "leaf" (reason cACompromise), which must not revoke this issuer's "leaf".
crl("indirect.crl", [entry(revoked.serial_number, x509.ReasonFlags.key_compromise),
                     entry(leaf.serial_number, x509.ReasonFlags.ca_compromise, other)],
    [(x509.CRLNumber(5), False), (idp, True), (aki, False)])
# Base: "leaf" on hold; delta: "leaf" removed from the CRL.
crl("base.crl", [entry(leaf.serial_number, x509.ReasonFlags.certificate_hold)],
    [(x509.CRLNumber(1), False), (aki, False)])
crl("delta.crl", [entry(leaf.serial_number, x509.ReasonFlags.remove_from_crl)],
    [(x509.CRLNumber(2), False), (x509.DeltaCRLIndicator(1), True), (aki, False)])
# A delta of another key identifier, which does not match the base.
crl("delta_other.crl", [entry(leaf.serial_number, x509.ReasonFlags.remove_from_crl)],
    [(x509.CRLNumber(3), False), (x509.DeltaCRLIndicator(1), True),
     (x509.AuthorityKeyIdentifier(b"\x01" * 20, None, None), False)])
# Base only for CA certificates.
ca_idp = x509.IssuingDistributionPoint(full_name=None, relative_name=None, only_contains_user_certs=False,
                                       only_contains_ca_certs=True, only_some_reasons=None, indirect_crl=False,
                                       only_contains_attribute_certs=False)
crl("ca_only.crl", [], [(x509.CRLNumber(9), False), (ca_idp, True)])
