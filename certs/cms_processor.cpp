// The CMS processor.
#include "certs/cms_processor.h"

#include <algorithm>
#include <cctype>

#include "crypto/cipher_factory.h"

namespace bigcommerce {

namespace {

// Chunk size for CopyStream, so a copy of any length uses a buffer of at most 64 KiB.
constexpr int CopyChunk = 65536;

// Copies exactly Count bytes from Source's position to Dest's position in chunks. For example,
// Count 150000 is copied as 65536, 65536 and 18928 bytes, and a Count of zero or less copies
// nothing.
void CopyStream(TStream &Source, TStream &Dest, int64_t Count) {
  std::vector<uint8_t> buf(CopyChunk);
  while (Count > 0) {
    int n = static_cast<int>(Count < CopyChunk ? Count : CopyChunk);
    Source.ReadBuffer(buf.data(), n);
    Dest.WriteBuffer(buf.data(), n);
    Count -= n;
  }
}

// A temporary stream: the caller's, or one in memory.
struct TTemp {
  std::unique_ptr<TStream> Owned;
  TStream *S;
  // With a null Given, the struct owns a memory stream and S points at it. That stream lives only
  // as long as the TTemp, so S must not be used after it.
  explicit TTemp(TStream *Given) : S(Given) {
    if (!S) {
      Owned = std::make_unique<TMemoryStream>();
      S = Owned.get();
    }
  }
};

// An empty name gives a memory stream; any other name creates or truncates that file.
std::unique_ptr<TStream> OpenTemp(const std::string &Name) {
  if (Name.empty())
    return std::make_unique<TMemoryStream>();
  return std::make_unique<TFileStream>(Name, fmCreate);
}

std::unique_ptr<TFileStream> OpenSource(const std::string &Name) {
  // The source file is opened read-only and other writers are shut out while it is read.
  return std::make_unique<TFileStream>(Name, fmOpenRead | fmShareDenyWrite);
}

std::unique_ptr<TFileStream> CreateDest(const std::string &Name) {
  return std::make_unique<TFileStream>(Name, fmCreate);
}

} // namespace

TScCMSProcessor::TScCMSProcessor()
    : EnvelopedData(std::make_unique<TScCMSEnvelopedData>()), Recipient(std::make_unique<TScCMSRecipient>()),
      SignedData(std::make_unique<TScCMSSignedData>()), SignerInfo(std::make_unique<TScCMSSignerInfo>()) {}

TScCMSProcessor::~TScCMSProcessor() = default;

// A storage given without a certificate list gets a list owned by this processor, built on that
// storage. GetCertificate refreshes that list before each lookup, but a list passed in by the
// caller is used as it stands.
void TScCMSProcessor::SetStorage(IScItemStorage *Value, TScCertificateList *StorageCertificates) {
  FStorage = Value;
  FOwnList.reset();
  FStorageCertificates = StorageCertificates;
  if (Value && !StorageCertificates) {
    FOwnList = std::make_unique<TScCertificateList>(Value);
    FStorageCertificates = FOwnList.get();
  }
}

void TScCMSProcessor::SetCertificateName(const std::string &Value) {
  // The certificate name and the certificate object are alternatives: setting one to a new value
  // clears the other. Setting the same value again keeps both.
  if (Value != FCertificateName) {
    FCertificateName = Value;
    FCertificate = nullptr;
  }
}

void TScCMSProcessor::SetCertificate(TScCertificate *Value) {
  if (Value != FCertificate) {
    FCertificate = Value;
    FCertificateName.clear();
  }
}

void TScCMSProcessor::SetDigestAlgorithm(TScHashAlgorithm Value) {
  if (Value == haNone)
    throw EScError(seUnknownHashAlgorithm);
  // The result is discarded; the value is stored only if this call returns.
  CipherFactory::HashAlgorithmToOid(Value);
  FDigestAlgorithm = Value;
}

void TScCMSProcessor::SetEncryptionAlgorithm(TScSymmetricAlgorithm Value) {
  // Only these four CBC ciphers are accepted, so an unsupported cipher fails here rather than at
  // encryption time.
  if (Value != saAES256_cbc && Value != saAES192_cbc && Value != saAES128_cbc && Value != saTripleDES_cbc)
    throw EScError(seCipherNotSupported);
  FEncryptionAlgorithm = Value;
}

void TScCMSProcessor::AssignTo(TScCMSProcessor &Dest) const {
  // A list owned by this processor is not shared. Passing nullptr makes Dest build its own list on
  // the same storage.
  Dest.SetStorage(FStorage, FOwnList ? nullptr : FStorageCertificates);
  // The fields are set directly, bypassing the setters, so that both the name and the certificate
  // are copied without one clearing the other.
  Dest.FCertificateName = FCertificateName;
  Dest.FCertificate = FCertificate;
  Dest.FDigestAlgorithm = FDigestAlgorithm;
  Dest.FEncryptionAlgorithm = FEncryptionAlgorithm;
}

TScCertificate *TScCMSProcessor::GetCertificate() {
  // An explicitly set certificate wins over any name lookup. Otherwise the name is looked up in
  // the storage's list, and a missing storage or a name that is not found throws.
  if (FCertificate)
    return FCertificate;
  if (!FStorage)
    throw EScError(seStorageNoSet);
  if (FOwnList)
    FOwnList->Refresh();
  TScCertificate *c = FStorageCertificates->FindCertificate(FCertificateName);
  if (!c)
    throw EScError(seCertificateNotDefined);
  return c;
}

void TScCMSProcessor::PrepareSigner() {
  TScCertificate *cert = GetCertificate();
  // A fresh signer is made on each call, and the message's certificates are cleared, so nothing
  // from an earlier call is carried into the new signature.
  SignerInfo = std::make_unique<TScCMSSignerInfo>();
  SignerInfo->SetCertificate(cert);
  SignerInfo->SetHashAlgorithm(FDigestAlgorithm);
  SignedData->ClearCertificates();
}

TBytes TScCMSProcessor::Sign(const TBytes &Data, bool IncludeContent, TScCMSEncoding Encoding) {
  PrepareSigner();
  SignedData->SetData(Data);
  SignedData->Sign(SignerInfo.get());
  SignedData->Encoding = Encoding;
  TBytes r = SignedData->Encode(IncludeContent);
  // Detaches the content so SignedData does not hold the caller's bytes after the call.
  SignedData->SetData(TBytes());
  return r;
}

void TScCMSProcessor::Sign(TStream *Source, TStream *Dest, bool IncludeContent, TScCMSEncoding Encoding) {
  if (!Source || !Dest)
    throw EScError(seInvalidInputArgs);
  PrepareSigner();
  SignedData->SetDataStream(Source);
  SignedData->Sign(SignerInfo.get());
  SignedData->Encoding = Encoding;
  SignedData->Encode(Dest, IncludeContent);
}

void TScCMSProcessor::SignFile(const std::string &SourceFileName, const std::string &DestFileName,
                               bool IncludeContent, TScCMSEncoding Encoding) {
  // Both streams are closed when the function returns, whether or not signing throws.
  auto src = OpenSource(SourceFileName);
  auto dst = CreateDest(DestFileName);
  Sign(src.get(), dst.get(), IncludeContent, Encoding);
}

namespace {

// The content with every bare LF made CRLF (the canonical form of MIME text, RFC 8551 3.1.1).
TBytes CanonicalLineEnds(const TBytes &Content) {
  std::string out;
  // The reserve allows about one added CR per 32 bytes.
  out.reserve(Content.size() + Content.size() / 32);
  for (size_t i = 0; i < Content.size(); ++i) {
    // A LF not preceded by CR gets one inserted before it. For example, "a\nb\r\nc" becomes
    // "a\r\nb\r\nc", and the LF already after a CR is left alone.
    if (Content[i] == '\n' && (i == 0 || Content[i - 1] != '\r'))
      out.push_back('\r');
    out.push_back(static_cast<char>(Content[i]));
  }
  return TBytes(reinterpret_cast<const uint8_t *>(out.data()), out.size());
}

// Whether the stream, from its position, starts a MIME entity whose header names multipart/signed
// (the position is kept).
bool StartsMultipartSigned(TStream &Source) {
  const int64_t at = Source.Position();
  // At most 64 KiB is read, and the position is restored afterwards.
  std::string head(static_cast<size_t>(std::min<int64_t>(Source.Size() - at, 65536)), '\0');
  Source.ReadBuffer(head.data(), static_cast<int64_t>(head.size()));
  Source.SetPosition(at);
  size_t end = head.find("\n\n");
  const size_t crlf = head.find("\r\n\r\n");
  // The header ends at the first blank line, whichever of LF-LF and CRLF-CRLF comes first. With
  // neither, the whole head is treated as the header.
  if (crlf != std::string::npos && (end == std::string::npos || crlf < end))
    end = crlf;
  std::string header = head.substr(0, end);
  std::transform(header.begin(), header.end(), header.begin(), [](unsigned char c) { return std::tolower(c); });
  // After lowercasing, the header must start with mime-version and name multipart/signed anywhere
  // in it.
  return header.rfind("mime-version", 0) == 0 && header.find("multipart/signed") != std::string::npos;
}

} // namespace

bool TScCMSProcessor::VerifyMultipartSigned(const TBytes &Data) {
  TBytes sig, content;
  // False means the data is not multipart/signed, so callers go on to try the other encodings.
  if (!TScCMSData::DecodeMultipartSigned(Data, sig, content))
    return false;
  // A detached signature with its content beside it: the digest is checked against that content, as
  // it stands and, when that fails and line ends were changed in transit, in its canonical CRLF form.
  SignedData->Decode(sig);
  TScCertificate *cert = GetCertificate();
  TScCMSSignature *s = SignedData->FindSignature(cert);
  s->Content = content;
  try {
    SignedData->Verify(cert);
  } catch (const EScError &) {
    TBytes canonical = CanonicalLineEnds(content);
    // Equal sizes mean the content had no bare LF, so the canonical form is identical; the first
    // error is rethrown without a second try.
    if (canonical.size() == content.size())
      throw;
    s->Content = canonical;
    try {
      SignedData->Verify(cert);
    } catch (const EScError &) {
      // The original content is restored so that the error raised, and the state left behind,
      // describe the content as received.
      s->Content = content;
      SignedData->Verify(cert); // the error of the content as it stands
    }
  }
  return true;
}

void TScCMSProcessor::Verify(const TBytes &Data) {
  if (VerifyMultipartSigned(Data))
    return;
  TScCMSEncoding form;
  // Handles the PEM, S/MIME or BER forms by first producing the DER message, which is then decoded
  // and verified.
  TBytes der = TScCMSData::DecodeData(Data, form);
  SignedData->Decode(der);
  SignedData->Verify(GetCertificate());
}

void TScCMSProcessor::Verify(TStream *Source, TStream *Temp) {
  // Temp must differ from Source because Temp receives the decoded message while Source is still
  // being read.
  if (!Source || Source == Temp)
    throw EScError(seInvalidInputArgs);
  if (StartsMultipartSigned(*Source)) {
    // The content and its signature are read whole, as the byte form reads them.
    const int64_t at = Source->Position();
    TBytes data(static_cast<size_t>(Source->Size() - at));
    Source->ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
    if (VerifyMultipartSigned(data))
      return;
    // The MIME header matched but the body did not decode as multipart/signed, so the stream is
    // rewound for the other forms.
    Source->SetPosition(at);
  }
  TTemp t(Temp);
  TScCMSEncoding form;
  int64_t p = t.S->Position();
  TScCMSData::DecodeStream(Source, t.S, form);
  // DER input is decoded straight from Source. Any other form has its DER copy written to the
  // temporary stream at p and is decoded from there.
  if (form == ceDER) {
    SignedData->Decode(Source);
  } else {
    t.S->SetPosition(p);
    SignedData->Decode(t.S);
  }
  SignedData->Verify(GetCertificate());
  // The content may refer to a stream that ends with this call.
  SignedData->SetData(TBytes());
}

void TScCMSProcessor::VerifyFile(const std::string &SourceFileName, const std::string &TempFileName) {
  auto src = OpenSource(SourceFileName);
  auto tmp = OpenTemp(TempFileName);
  Verify(src.get(), tmp.get());
}

TBytes TScCMSProcessor::Encrypt(const TBytes &Data, TScCMSEncoding Encoding) {
  EnvelopedData->ClearCertificates();
  EnvelopedData->Init(Data, FEncryptionAlgorithm);
  // Init without an identifier type names the recipient by issuer and serial number. The
  // processor's single certificate is the only recipient.
  Recipient->Init(GetCertificate());
  EnvelopedData->Encrypt(Recipient.get());
  EnvelopedData->Encoding = Encoding;
  TBytes r = EnvelopedData->Encode();
  // Re-initialising with empty data drops the plaintext copy held by EnvelopedData.
  EnvelopedData->Init(TBytes(), FEncryptionAlgorithm);
  return r;
}

void TScCMSProcessor::Encrypt(TStream *Source, TStream *Dest, TScCMSEncoding Encoding) {
  if (!Source || !Dest)
    throw EScError(seInvalidInputArgs);
  EnvelopedData->ClearCertificates();
  EnvelopedData->Init(Source, FEncryptionAlgorithm);
  Recipient->Init(GetCertificate());
  EnvelopedData->Encrypt(Recipient.get());
  EnvelopedData->Encoding = Encoding;
  EnvelopedData->Encode(Dest);
}

void TScCMSProcessor::EncryptFile(const std::string &SourceFileName, const std::string &DestFileName,
                                  TScCMSEncoding Encoding) {
  auto src = OpenSource(SourceFileName);
  auto dst = CreateDest(DestFileName);
  Encrypt(src.get(), dst.get(), Encoding);
}

TBytes TScCMSProcessor::Decrypt(const TBytes &Data) {
  TScCMSEncoding form;
  TBytes der = TScCMSData::DecodeData(Data, form);
  EnvelopedData->Decode(der);
  return EnvelopedData->Decrypt(GetCertificate());
}

void TScCMSProcessor::DecodeEnveloped(TStream *Source, TStream *Dest) {
  // Dest serves as the scratch for a non-DER message's DER copy. Rewinding it to p afterwards lets
  // Decrypt write the plain content over that copy, decrypting in place.
  int64_t p = Dest->Position();
  TScCMSEncoding form;
  TScCMSData::DecodeStream(Source, Dest, form);
  if (form == ceDER) {
    EnvelopedData->Decode(Source);
  } else {
    Dest->SetPosition(p);
    EnvelopedData->Decode(Dest);
  }
  Dest->SetPosition(p);
}

void TScCMSProcessor::Decrypt(TStream *Source, TStream *Dest) {
  if (!Source || !Dest || Source == Dest)
    throw EScError(seInvalidInputArgs);
  // The certificate is fetched first, so a missing certificate fails before Dest is touched.
  TScCertificate *cert = GetCertificate();
  int64_t p = Dest->Position();
  DecodeEnveloped(Source, Dest);
  EnvelopedData->Decrypt(cert, Dest);
  // Dest is left at the start of the plain content.
  Dest->SetPosition(p);
}

void TScCMSProcessor::DecryptFile(const std::string &SourceFileName, const std::string &DestFileName) {
  auto src = OpenSource(SourceFileName);
  auto dst = CreateDest(DestFileName);
  Decrypt(src.get(), dst.get());
}

TBytes TScCMSProcessor::SignAndEncrypt(const TBytes &Data, TScCMSEncoding Encoding) {
  // The inner signed message always includes its content and is always DER. Only the outer
  // enveloped message takes Encoding, and the same certificate both signs and receives.
  TBytes s = Sign(Data, true, ceDER);
  InnerContentType.SetValue(OID_CMSSignedData);
  TScCMSContentInfo ci;
  ci.SetContent(&InnerContentType, s);
  EnvelopedData->ClearCertificates();
  EnvelopedData->Init(&ci, FEncryptionAlgorithm);
  Recipient->Init(GetCertificate());
  EnvelopedData->Encrypt(Recipient.get());
  EnvelopedData->Encoding = Encoding;
  TBytes r = EnvelopedData->Encode();
  EnvelopedData->Init(TBytes(), FEncryptionAlgorithm);
  return r;
}

void TScCMSProcessor::SignAndEncrypt(TStream *Source, TStream *Dest, TStream *Temp, TScCMSEncoding Encoding) {
  // Source, Dest and Temp must be three distinct streams, since Temp holds the signed message
  // while Source is read and Dest is written. Temp may be null.
  if (!Source || !Dest || Source == Dest || Temp == Source || (Temp && Temp == Dest))
    throw EScError(seInvalidInputArgs);
  TTemp t(Temp);
  int64_t p = t.S->Position();
  Sign(Source, t.S, true, ceDER);
  t.S->SetPosition(p);
  InnerContentType.SetValue(OID_CMSSignedData);
  TScCMSContentInfo ci;
  // The ContentInfo refers to the signed message in the temporary stream from p, rather than a
  // copy of it.
  ci.SetContentStream(&InnerContentType, t.S);
  EnvelopedData->ClearCertificates();
  EnvelopedData->Init(&ci, FEncryptionAlgorithm);
  Recipient->Init(GetCertificate());
  EnvelopedData->Encrypt(Recipient.get());
  EnvelopedData->Encoding = Encoding;
  EnvelopedData->Encode(Dest);
  EnvelopedData->Init(TBytes(), FEncryptionAlgorithm);
  // Releases SignedData's reference to Source, which the caller may close after this returns.
  SignedData->SetData(TBytes());
}

void TScCMSProcessor::SignAndEncryptFile(const std::string &SourceFileName, const std::string &DestFileName,
                                         const std::string &TempFileName, TScCMSEncoding Encoding) {
  auto src = OpenSource(SourceFileName);
  auto dst = CreateDest(DestFileName);
  auto tmp = OpenTemp(TempFileName);
  SignAndEncrypt(src.get(), dst.get(), tmp.get(), Encoding);
}

TBytes TScCMSProcessor::DecryptAndVerify(const TBytes &Data) {
  TBytes p = Decrypt(Data);
  // Only an enveloped signed message is accepted; any other inner type is rejected before
  // decoding.
  if (EnvelopedData->ContentInfo.ContentType->Value() != OID_CMSSignedData)
    throw EScError(seWrongDataFormat);
  SignedData->Decode(p);
  SignedData->Verify(GetCertificate());
  return SignedData->ContentInfo.GetContent();
}

void TScCMSProcessor::DecryptAndVerify(TStream *Source, TStream *Dest, TStream *Temp) {
  if (!Source || !Dest || Source == Dest || Temp == Source || (Temp && Temp == Dest))
    throw EScError(seInvalidInputArgs);
  TTemp t(Temp);
  int64_t p = t.S->Position();
  // The plain signed message is written to the temporary stream at p and decoded from there.
  Decrypt(Source, t.S);
  if (EnvelopedData->ContentInfo.ContentType->Value() != OID_CMSSignedData)
    throw EScError(seWrongDataFormat);
  t.S->SetPosition(p);
  SignedData->Decode(t.S);
  SignedData->Verify(GetCertificate());
  const TScStreamInfo &cs = SignedData->ContentInfo.ContentStream;
  // The verified content is copied out either from the stream region it occupies or from its
  // bytes. Empty content writes nothing to Dest.
  if (cs.Stream) {
    cs.Stream->SetPosition(cs.Position);
    CopyStream(*cs.Stream, *Dest, cs.Count);
  } else if (!SignedData->ContentInfo.Content.empty()) {
    Dest->WriteBuffer(SignedData->ContentInfo.Content.data(),
                      static_cast<int64_t>(SignedData->ContentInfo.Content.size()));
  }
  SignedData->SetData(TBytes());
}

void TScCMSProcessor::DecryptAndVerifyFile(const std::string &SourceFileName, const std::string &DestFileName,
                                           const std::string &TempFileName) {
  auto src = OpenSource(SourceFileName);
  auto dst = CreateDest(DestFileName);
  auto tmp = OpenTemp(TempFileName);
  DecryptAndVerify(src.get(), dst.get(), tmp.get());
}

TBytes TScCMSProcessor::Encode(const TBytes &Data, TScCMSEncoding Encoding) {
  // DER is returned unchanged. Other encodings wrap the bytes as header, encoded body, then
  // footer.
  if (Encoding == ceDER)
    return Data;
  TScCMSData d;
  d.Encoding = Encoding;
  TBytes h = d.GetHeader(), b = d.EncodeBody(Data, 0, static_cast<int>(Data.size())), f = d.GetFooter();
  TBytes r(h.size() + b.size() + f.size());
  std::copy(h.begin(), h.end(), r.begin());
  std::copy(b.begin(), b.end(), r.begin() + static_cast<std::ptrdiff_t>(h.size()));
  std::copy(f.begin(), f.end(), r.begin() + static_cast<std::ptrdiff_t>(h.size() + b.size()));
  return r;
}

void TScCMSProcessor::Encode(TStream *Source, TStream *Dest, TScCMSEncoding Encoding) {
  if (!Source || !Dest || Source == Dest)
    throw EScError(seInvalidInputArgs);
  TScCMSData d;
  d.Encoding = Encoding;
  TScDerHole none;
  // The message body is the rest of Source from its position, and the hole length is set to that
  // same remaining size.
  TScStreamInfo si{Source, Source->Position(), Source->Size() - Source->Position()};
  none.HoleLength = si.Count;
  WriteCMSMessage(d, *Dest, none, TBytes(), &si);
}

TBytes TScCMSProcessor::Decode(const TBytes &Data) {
  TScCMSEncoding form;
  return TScCMSData::DecodeData(Data, form);
}

void TScCMSProcessor::Decode(TStream *Source, TStream *Dest) {
  TScCMSEncoding form;
  TScCMSData::DecodeStream(Source, Dest, form);
  // DER input is copied through to Dest, from Source's current position to its end.
  if (form == ceDER)
    CopyStream(*Source, *Dest, Source->Size() - Source->Position());
}

} // namespace bigcommerce
