"""Writes files that carry many certificates, for the memory tests of the certificate readers.

Usage: make_many_certs.py FOLDER COUNT

openssl makes one signer (a P-256 self-signed certificate and its key) and one template certificate;
COUNT distinct certificates are made from the template by giving each its own serial number (same
length, so the DER keeps its shape; the certificates' own signatures no longer match, which reading
them does not check). openssl then carries them in:
  FOLDER/many.p7s  a CMS signed message (DER, content attached) signed by the signer;
  FOLDER/many.pem  the same message as PEM;
  FOLDER/many.p12  a PKCS #12 container of the signer's certificate and key and the COUNT certificates
                   (PBES2 and an HMAC-SHA-256 MAC, password "many").
"""
import base64
import os
import subprocess
import sys


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def serial_span(der):
    """Offset and length of the serial number's contents in a certificate's DER."""
    def header(at):
        length = der[at + 1]
        at += 2
        if length & 0x80:
            n = length & 0x7F
            length = int.from_bytes(der[at:at + n], "big")
            at += n
        return at, length

    at, _ = header(0)  # Certificate
    at, _ = header(at)  # TBSCertificate
    if der[at] == 0xA0:  # [0] version
        inner, length = header(at)
        at = inner + length
    assert der[at] == 0x02, "serial number expected"
    return header(at)


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    os.makedirs(folder, exist_ok=True)
    p = lambda name: os.path.join(folder, name)
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", p("signer.key"), "-out", p("signer.pem"), "-subj", "/CN=Many Signer", "-days", "30")
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", p("template.key"), "-outform", "DER", "-out", p("template.der"),
        "-subj", "/C=US/O=Many Certificates Test/OU=Memory/CN=template.example.test", "-days", "30",
        "-addext", "subjectAltName=DNS:template.example.test,DNS:www.template.example.test")
    template = bytearray(open(p("template.der"), "rb").read())
    at, length = serial_span(template)
    with open(p("bundle.pem"), "w") as out:
        for i in range(count):
            cert = bytearray(template)
            cert[at:at + length] = (0x10 << (8 * length - 8) | i + 1).to_bytes(length, "big")
            text = base64.encodebytes(bytes(cert)).decode().replace("\n", "")
            lines = "\n".join(text[j:j + 64] for j in range(0, len(text), 64))
            out.write("-----BEGIN CERTIFICATE-----\n%s\n-----END CERTIFICATE-----\n" % lines)
    with open(p("content.txt"), "w") as out:
        out.write("A message that carries many certificates.\n")
    sign = ["openssl", "cms", "-sign", "-binary", "-nodetach", "-in", p("content.txt"), "-signer",
            p("signer.pem"), "-inkey", p("signer.key"), "-certfile", p("bundle.pem")]
    run(*sign, "-outform", "DER", "-out", p("many.p7s"))
    run(*sign, "-outform", "PEM", "-out", p("many.pem"))
    run("openssl", "pkcs12", "-export", "-in", p("signer.pem"), "-inkey", p("signer.key"), "-certfile",
        p("bundle.pem"), "-passout", "pass:many", "-out", p("many.p12"))


if __name__ == "__main__":
    main()
