// Hello extensions of TLS 1.3 sessions and versions (psk_key_exchange_modes, pre_shared_key,
// supported_versions, cookie, early_data, post_handshake_auth), ClientHello padding (RFC 7685),
// GREASE (RFC 8701), and the session ticket that keeps its NewSessionTicket extensions.
#pragma once
#include <memory>

#include "tls/hello_extensions.h"
#include "tls/session_info.h"

namespace bigcommerce {

enum TScPskKeyExchangeMode : uint8_t { kemPskOnly, kemPskWithECDHE };
using TScPskKeyExchangeModes = uint8_t; // bit n for the mode of ordinal n

// Carries the client's psk_key_exchange_modes as a bit set of TScPskKeyExchangeMode ordinals.
class TTLSPskKeyExchangeModesExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSPskKeyExchangeModesExtension, TTLSHelloExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etPskKeyExchangeModes; }
  void WriteData(THandshakeMessage &Message) override;
  void ReadData(THandshakeMessage &Message) override;

  // The default 0x03 sets bit 0 (kemPskOnly) and bit 1 (kemPskWithECDHE), so both modes are
  // offered unless a caller narrows the set.
  TScPskKeyExchangeModes Modes = 0x03;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

// On the client it lists identities built from tickets; on the server it carries only the index
// that was chosen.
class TTLSPreSharedKeyExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSPreSharedKeyExtension, TTLSHelloExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etPreSharedKey; }
  // Client: identities with their obfuscated ages, then binders reserved (zero) for the handshake to
  // fill; a ticket past its lifetime raises seSesionTicketTimeExpired. Server: the selected index.
  void WriteData(THandshakeMessage &Message) override;
  void ReadData(THandshakeMessage &Message) override;

  int GetIdentityCount() const { return Identities.Count(); }
  // Adds what CloneTicket makes of Ticket, not Ticket itself. The order of additions gives the
  // indexes that SelectedIdentity and GetIdentity use.
  void AddIdentity(const TScNewSessionTicket &Ticket) { Identities.Add(CloneTicket(Ticket)); }
  void ClearIdentities() { Identities.Clear(); }
  TScNewSessionTicket *GetIdentity(int Index) const { return Identities.GetItem(Index); }
  // Goes through Ticket.Copy(), so the caller gets its own byte array rather than the bytes that
  // are stored. Like GetIdentity, it does no bounds check of its own beyond what GetItem does.
  TBytes GetIdentityTicket(int Index) const { return Identities.GetItem(Index)->Ticket.Copy(); }

  TScNewSessionTicketList Identities;
  // An index into the client's Identities, in the order they were added. It starts at 0, which is
  // the first identity.
  uint16_t SelectedIdentity = 0;
  // The hash the binders are computed with; SHA-256 unless it is set from the chosen suite.
  TScHashAlgorithm BinderHashAlgorithm = haSHA2_256;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

class TTLSSupportedVersionsExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSSupportedVersionsExtension, TTLSHelloExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etSupportedVersions; }
  void WriteData(THandshakeMessage &Message) override;
  void ReadData(THandshakeMessage &Message) override;

  // spSsl3 is only the starting value until a version is read or chosen.
  TScSSLProtocol SelectedVersion = spSsl3;
  // A set of protocols, empty at first; it is the set a client offers.
  TScSSLProtocols Versions = 0;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

class TTLSCookieExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSCookieExtension, TTLSHelloExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etCookie; }
  void WriteData(THandshakeMessage &Message) override;
  // The body is a 16-bit length followed by exactly that many cookie bytes.
  void ReadData(THandshakeMessage &Message) override { Cookie = Message.ReadBytes(Message.ReadUInt16()); }

  TBytes Cookie;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

class TTLSEarlyDataExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSEarlyDataExtension, TTLSHelloExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etEarlyData; }
  void WriteData(THandshakeMessage &Message) override;
  void ReadData(THandshakeMessage &Message) override;

  // Zero until a value is set or read.
  uint32_t MaxEarlyDataSize = 0;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

class TTLSPostHandshakeAuthExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSPostHandshakeAuthExtension, TTLSHelloExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etPostHandshakeAuth; }
  // post_handshake_auth has an empty body, so nothing is written.
  void WriteData(THandshakeMessage &) override {}
  void ReadData(THandshakeMessage &Message) override;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

class TTLSClientHelloPaddingExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSClientHelloPaddingExtension, TTLSHelloExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etClientHelloPadding; }
  void WriteData(THandshakeMessage &Message) override;
  void ReadData(THandshakeMessage &Message) override;

  uint32_t PaddingLength = 0;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

class TTLSGreaseExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSGreaseExtension, TTLSHelloExtension)
public:
  // Draws one of the 16 GREASE values.
  TTLSGreaseExtension();
  // Returns the value drawn for this instance instead of one fixed code. Each GREASE extension
  // therefore goes on the wire under its own type number, while GetExtensionType still groups them
  // all as etGrease.
  uint16_t GetTypeCode() const override { return TypeCode; }
  TTLSExtensionType GetExtensionType() const override { return etGrease; }
  void WriteData(THandshakeMessage &) override {}
  // At most one byte of data is accepted.
  void ReadData(THandshakeMessage &Message) override;

  // Set by the constructor; a copy made through AssignTo is the only other source shown.
  uint16_t TypeCode;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

// A session ticket that also holds the extensions that came in its NewSessionTicket message.
class TScNewSessionTicketExt : public TScNewSessionTicket {
  BC_CLASS(TScNewSessionTicketExt, TScNewSessionTicket)
public:
  // Extensions is allocated at construction, so it is never null on a newly built ticket.
  TScNewSessionTicketExt() : Extensions(std::make_unique<TTLSHelloExtensions>()) {}
  std::unique_ptr<TTLSHelloExtensions> Extensions;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

} // namespace bigcommerce
