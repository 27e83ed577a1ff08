// Hello extension blocks: the extension kinds and GREASE values, the extension base class, the
// catch-all for kinds the engine does not implement, and TTLSHelloExtensions, the ordered owning list
// that writes a block (reordering, TLS 1.3 filtering, ClientHello padding) and reads one (each
// extension strictly inside its own length, duplicates refused).
#pragma once
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "tls/handshake_message.h"

namespace bigcommerce {

enum TTLSExtensionType : uint8_t {
  etUnknown,
  etServerName,
  etMaxFragmentLength,
  etRecordSizeLimit,
  etExtendedMasterSecret,
  etSessionTicket,
  etSignatureAlgorithms,
  etCertificateStatusRequest,
  etSignedCertificateTimestamp,
  etApplicationLayerProtocolNegotiation,
  etTLSChannelId,
  etSupportedGroups,
  etEllipticCurvePointFormats,
  etRenegotiationIndication,
  etClientHelloPadding,
  etSupportedVersions,
  etPskKeyExchangeModes,
  etPreSharedKey,
  etEarlyData,
  etCookie,
  etSignatureAlgorithmsCert,
  etKeyShare,
  etPostHandshakeAuth,
  etGrease
};
constexpr int ExtensionTypeCount = 24;
uint16_t ExtensionTypeCode(TTLSExtensionType Type);

enum TScGreaseType : uint8_t {
  gtNone,
  gt0A0A,
  gt1A1A,
  gt2A2A,
  gt3A3A,
  gt4A4A,
  gt5A5A,
  gt6A6A,
  gt7A7A,
  gt8A8A,
  gt9A9A,
  gtAAAA,
  gtBABA,
  gtCACA,
  gtDADA,
  gtEAEA,
  gtFAFA
};
uint16_t GreaseCode(TScGreaseType Type);
bool IsGreaseCode(uint16_t Code);

class TTLSHelloExtension : public TPersistent {
  BC_CLASS(TTLSHelloExtension, TPersistent)
public:
  virtual uint16_t GetTypeCode() const { return ExtensionTypeCode(GetExtensionType()); }
  virtual TTLSExtensionType GetExtensionType() const = 0;
  // Appends the extension data (without type and length).
  virtual void WriteData(THandshakeMessage &Message) = 0;
  // Parses the extension data; the message ends where the extension ends.
  virtual void ReadData(THandshakeMessage &Message) = 0;
  // False when the extension has nothing to say and is left out of the block.
  virtual bool HasContent() const { return true; }

  TScSSLConnectionEnd ConnectionEnd = ceClient;
};

using TTLSHelloExtensionClass = const TClass *;

class TTLSUnknownExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSUnknownExtension, TTLSHelloExtension)
public:
  uint16_t GetTypeCode() const override { return TypeCode; }
  TTLSExtensionType GetExtensionType() const override { return etUnknown; }
  void WriteData(THandshakeMessage &Message) override { Message.WriteBytes(Data); }
  void ReadData(THandshakeMessage &Message) override { Data = Message.ReadBytes(Message.GetRestCount()); }

  uint16_t TypeCode = 0xFFFF;
  TBytes Data;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

class TTLSHelloExtensions {
public:
  TTLSHelloExtensions() = default;
  TTLSHelloExtensions(const TTLSHelloExtensions &) = delete;
  TTLSHelloExtensions &operator=(const TTLSHelloExtensions &) = delete;

  int Count() const { return static_cast<int>(Items.size()); }
  // An index outside the list raises "List index out of bounds (%d)".
  TTLSHelloExtension *GetItem(int Index) const;
  // Appends after the duplicate check and returns the index; a second GREASE extension is dropped
  // (-1). A kind already present raises seExtensionClassDuplicated.
  int Add(std::unique_ptr<TTLSHelloExtension> Extension);
  TTLSHelloExtension *Find(TTLSHelloExtensionClass Class) const;
  template <class T> T *Find() const { return static_cast<T *>(Find(T::ClassInfo())); }
  TTLSHelloExtension *FindOrAdd(TTLSHelloExtensionClass Class);
  template <class T> T *FindOrAdd() { return static_cast<T *>(FindOrAdd(T::ClassInfo())); }
  void RemoveByClass(TTLSHelloExtensionClass Class);
  void Delete(int Index);
  void Clear() { Items.clear(); }
  void Assign(const TTLSHelloExtensions &Source);

  // Writes the block of the message being built (nothing at all for an empty list).
  void Write(THandshakeMessage &Message, TScSSLConnectionEnd ConnectionEnd, TScSSLProtocol Protocol);
  // Reads a block into the list; nothing when the message has no bytes left.
  void Read(THandshakeMessage &Message, TScSSLConnectionEnd ConnectionEnd);

  static TTLSHelloExtensionClass ClassByTypeCode(uint16_t Code);

  // A client's block is padded so that its hello reaches 512 bytes; false leaves it as it is.
  bool PadClientHello = true;

private:
  std::vector<std::unique_ptr<TTLSHelloExtension>> Items;
};

// A new extension of a class (its virtual constructor).
std::unique_ptr<TTLSHelloExtension> CreateExtension(TTLSHelloExtensionClass Class);

// The alert and error code that a failure while reading a hello's extension block ends in:
// a short or malformed block is decode_error with seInvalidMessage; any other library error is
// illegal_parameter with its own code; anything else is decode_error with seInvalidMessage.
void HelloExtensionsFailureAlert(const std::exception &Failure, TScAlertDescription &Alert,
                                 TScErrorCode &Code);

} // namespace bigcommerce
