// The base of the CMS message classes: the outer form a message is written in (DER, PEM armour, or
// the Base64 body of an S/MIME entity), the certificates the message carries, the streaming Base64
// writer, and the readers that detect the form of an input and hand back its DER.
#pragma once
#include <functional>
#include <string>

#include "certs/certificate.h"
#include "pki/asn1_compiler.h"

namespace bigcommerce {

enum TScCMSEncoding : uint8_t { cePEM, ceSMIME, ceDER };

// Certificates a message creates while reading get item names that begin with this marker followed by
// a decimal number; ClearCertificates frees them.
extern const char *const CMSCertificateMarker;

// A small DER builder that leaves a hole of known length for content written separately: Prefix, then
// HoleLength octets, then Suffix.
struct TScDerHole {
  std::string Prefix;
  int64_t HoleLength = 0;
  std::string Suffix;
  int64_t Length() const { return static_cast<int64_t>(Prefix.size() + Suffix.size()) + HoleLength; }
  // Wraps everything in one element of the tag.
  void Wrap(uint8_t Tag);
  void Prepend(const std::string &Der) { Prefix.insert(0, Der); }
  void Append(const std::string &Der);
};
std::string DerTlv(uint8_t Tag, const std::string &Contents);
std::string DerTlv(uint8_t Tag, const TBytes &Contents);
std::string DerOid(const std::string &Dotted);
std::string DerInt(int64_t V);
std::string AsDerString(const TBytes &B);
TBytes AsBytes(const std::string &S);

class TScCMSData {
public:
  TScCMSData();
  virtual ~TScCMSData();
  TScCMSData(const TScCMSData &) = delete;
  TScCMSData &operator=(const TScCMSData &) = delete;

  TScCMSEncoding Encoding = ceDER;
  TScCertificateList Certificates;

  // Empties the certificate list; certificates named with the marker are freed, others only leave it.
  void ClearCertificates();
  // A certificate the message read: created in the list and named with the marker and the count.
  TScCertificate *AddReadCertificate(const TBytes &Der);
  // A certificate the message carries as its own copy of Source (named with the marker); a certificate
  // of the same serial number and issuer already there counts as present.
  void AddCertificateCopy(TScCertificate *Source);

  TBytes GetHeader() const;
  TBytes GetFooter() const;
  void WriteHeader(TStream &Stream) const;
  void WriteFooter(TStream &Stream) const;
  // The Base64 body (or the bytes themselves for DER) of Data[Offset, Offset + Count).
  TBytes EncodeBody(const TBytes &Data, int Offset, int Count) const;
  // Streaming form: whole groups of 48 input bytes become lines of 64 characters and LF; with Final
  // false the 0 to 47 bytes left are not written and returned as Rest, for the caller to pass again.
  void WriteBody(const uint8_t *Data, int64_t Count, TStream &Stream, bool Final, int &Rest);

  // Detects the form of Data and returns its DER.
  static TBytes DecodeData(const TBytes &Data, TScCMSEncoding &Form);
  // Detects the form of the rest of Source; PEM and S/MIME write the DER to Dest at its position, DER
  // moves Source back to where it was and writes nothing.
  static void DecodeStream(TStream *Source, TStream *Dest, TScCMSEncoding &Form);

  // A multipart/signed S/MIME entity (a detached signature): Signature gets the DER of its signature
  // part and Content the bytes of its first part as they were signed (its header fields included).
  // False when Data is no such entity.
  static bool DecodeMultipartSigned(const TBytes &Data, TBytes &Signature, TBytes &Content);

  // Base64 characters per line, input bytes per line, input bytes per flush of the writer.
  static constexpr int LineChars = 64;
  static constexpr int LineBytes = 48;
  static constexpr int ChunkBytes = 64512;
  // The longest MIME header block accepted before the body.
  static constexpr int64_t MaxMimeHeader = 1 << 20;

private:
  std::vector<uint8_t> Base64Buffer;
};

// Raises Code when the input is a ContentInfo of another type than Expected, else seWrongDataFormat.
[[noreturn]] void RefuseOtherType(TStream &Source, const char *Expected, TScErrorCode Code);

// Parses a whole CMS message that Desc describes into Compiler. BER input is converted to DER first, into
// Converted, which must outlive the parsed tree; a message of another content type raises Code (see
// RefuseOtherType).
void ParseCMSMessage(TScASN1Compiler &Compiler, TScASN1Description Desc, const TBytes &Data, TBytes &Converted,
                     const char *Expected, TScErrorCode Code);
// The same from a stream's position; a stream that needs converting is converted into a scratch stream
// left in Converted, which must live as long as the message's content refers to it.
void ParseCMSMessage(TScASN1Compiler &Compiler, TScASN1Description Desc, TStream &Stream,
                     std::unique_ptr<TStream> &Converted, const char *Expected, TScErrorCode Code);

// Feeds the bytes of a message body to the writer in whole groups, so that the lines fall the same
// however the bytes arrive; at most two chunks are held.
class TScCMSBodyWriter {
public:
  TScCMSBodyWriter(TScCMSData &AData, TStream &AStream);
  void Put(const uint8_t *P, size_t N);
  void Put(const std::string &B) { Put(reinterpret_cast<const uint8_t *>(B.data()), B.size()); }
  void Finish() { Flush(true); }

private:
  void Flush(bool Final);
  TScCMSData &D;
  TStream &S;
  std::vector<uint8_t> Buf;
};

// Writes a message in Data's outer form: header, Der.Prefix, the content (Content, or ContentStream
// read in chunks), Der.Suffix, footer.
void WriteCMSMessage(TScCMSData &Data, TStream &Stream, const TScDerHole &Der, const TBytes &Content,
                     const TScStreamInfo *ContentStream);

} // namespace bigcommerce
