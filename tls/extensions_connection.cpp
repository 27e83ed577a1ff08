// Wire formats of the connection and session hello extensions.
#include "tls/extensions_connection.h"

#include "rtl/memory.h"

namespace bigcommerce {

namespace {

// The lengths are compared first, so std::equal never reads past the end of B. Two empty buffers
// count as equal without touching their data.
bool SameBytes(const TBytes &A, const TBytes &B) {
  return A.Length() == B.Length() && (A.empty() || std::equal(A.begin(), A.end(), B.begin()));
}

// Reads a 2-byte length and confines the message to that many bytes for the rest of the scope.
struct TVector16 {
  // The limit starts after the 2-byte length read here, so the length field itself lies outside
  // the confined range. The confinement ends when the TVector16 goes out of scope.
  explicit TVector16(THandshakeMessage &M) : Limit(M, M.ReadUInt16()) {}
  TMessageLimit Limit;
};

} // namespace

// --- renegotiation_info ------------------------------------------------------------------------

void TTLSRenegotiationIndicationExtension::WriteData(THandshakeMessage &Message) {
  // Outside renegotiation the body is a single zero length byte, which is an empty
  // renegotiated_connection.
  if (!Renegotiating) {
    Message.WriteUInt8(0);
  } else if (ConnectionEnd == ceServer) {
    // A server sends both verify data under one shared length byte. With 12-byte verify data on
    // each side, that byte is 24, followed by the client's 12 bytes and then the server's 12.
    Message.WriteUInt8(static_cast<uint8_t>(ClientVerifyData.Length() + ServerVerifyData.Length()));
    Message.WriteBytes(ClientVerifyData);
    Message.WriteBytes(ServerVerifyData);
  } else {
    // A client sends only its own verify data, with a one-byte length prefix written by
    // WriteVector8.
    Message.WriteVector8(ClientVerifyData);
  }
}

void TTLSRenegotiationIndicationExtension::ReadData(THandshakeMessage &Message) {
  int length = Message.ReadUInt8();
  if (ConnectionEnd == ceServer) {
    // A server expects only the client's verify data, so it reads all of the length into
    // ReceivedClientVerifyData.
    ReceivedClientVerifyData = Message.ReadBytes(length);
  } else {
    // A client splits the server's concatenation into two equal halves. A length of 24 gives 12
    // bytes for the client's verify data and 12 for the server's.
    int half = length / 2;
    ReceivedClientVerifyData = Message.ReadBytes(half);
    ReceivedServerVerifyData = Message.ReadBytes(half);
  }
}

void TTLSRenegotiationIndicationExtension::SetClientVerifyData(const TBytes &Buffer, int Offset, int Count) {
  // Recording new verify data clears the matching value previously received from the peer.
  ClientVerifyData = Buffer.Copy(static_cast<size_t>(Offset), static_cast<size_t>(Count));
  ReceivedClientVerifyData = TBytes();
}

void TTLSRenegotiationIndicationExtension::SetServerVerifyData(const TBytes &Buffer, int Offset, int Count) {
  ServerVerifyData = Buffer.Copy(static_cast<size_t>(Offset), static_cast<size_t>(Count));
  ReceivedServerVerifyData = TBytes();
}

void TTLSRenegotiationIndicationExtension::CheckReceived(
    const TTLSRenegotiationIndicationExtension &Received) {
  // The peer's values are copied in before any check, so they stay on this object even when the
  // check throws.
  ReceivedClientVerifyData = Received.ReceivedClientVerifyData;
  ReceivedServerVerifyData = Received.ReceivedServerVerifyData;
  // When renegotiating, the peer must echo the previous verify data, and it must be non-empty. A
  // client also checks the server half. The client half is checked by both sides.
  if (Renegotiating) {
    if (!SecureRenegotiation)
      throw EScError(seRenegotiationDenied);
    if (ReceivedClientVerifyData.empty())
      throw EScError(seInvalidMessage);
    if (!SameBytes(ClientVerifyData, ReceivedClientVerifyData))
      throw EScError(seInvalidRenegotiationInfo);
    if (ConnectionEnd == ceClient && !SameBytes(ServerVerifyData, ReceivedServerVerifyData))
      throw EScError(seInvalidRenegotiationInfo);
  } else {
    // In an initial handshake the peer must send an empty value. Accepting it marks secure
    // renegotiation as supported for later renegotiations.
    if (!ReceivedClientVerifyData.empty())
      throw EScError(seInvalidMessage);
    SecureRenegotiation = true;
  }
}

void TTLSRenegotiationIndicationExtension::AssignTo(TPersistent *Dest) const {
  // Every field is copied only when Dest is this class or derives from it. Any other target goes
  // to the base AssignTo.
  if (auto *d = dynamic_cast<TTLSRenegotiationIndicationExtension *>(Dest)) {
    d->Renegotiating = Renegotiating;
    d->ClientVerifyData = ClientVerifyData;
    d->ServerVerifyData = ServerVerifyData;
    d->ReceivedClientVerifyData = ReceivedClientVerifyData;
    d->ReceivedServerVerifyData = ReceivedServerVerifyData;
    d->SecureRenegotiation = SecureRenegotiation;
    return;
  }
  TTLSHelloExtension::AssignTo(Dest);
}

// --- server_name -------------------------------------------------------------------------------

void TTLSServerNameExtension::WriteData(THandshakeMessage &Message) {
  // Only a client lists names. A server's server_name has empty data, and HasContent still returns
  // true for it.
  if (ConnectionEnd == ceServer)
    return;
  // Two bytes are reserved for the list length. They are filled in with WriteUInt16At once the
  // names are written.
  int start = Message.WritePosition;
  Message.SkipWrite(2);
  for (const std::string &name : ServerNames) {
    if (name.size() > 0xFFFF)
      throw EScError(seInvalidInputArgs);
    // Name type 0 is host_name, followed by the name with a 2-byte length. For "a.io" that entry
    // is 1 + 2 + 4 = 7 bytes.
    Message.WriteUInt8(0);
    Message.WriteVector16(BytesOf(name));
  }
  Message.WriteUInt16At(static_cast<uint16_t>(Message.WritePosition - start - 2), start);
}

void TTLSServerNameExtension::ReadData(THandshakeMessage &Message) {
  ServerNames.clear();
  // Only a server's answer is empty; a client's list holds at least one name (RFC 6066 3).
  if (Message.GetRestCount() == 0 && ConnectionEnd == ceClient)
    return;
  TVector16 list(Message);
  // A list that is present but holds no entries is malformed.
  if (Message.GetRestCount() == 0)
    throw EScError(seInvalidMessage);
  while (Message.GetRestCount() > 0) {
    // Any name type other than host_name is refused.
    if (Message.ReadUInt8() != 0)
      throw EScError(seWrongExtensionData);
    int n = Message.ReadUInt16();
    ServerNames.push_back(StringOf(Message.ReadBytes(n)));
  }
}

void TTLSServerNameExtension::AssignTo(TPersistent *Dest) const {
  if (auto *d = dynamic_cast<TTLSServerNameExtension *>(Dest)) {
    d->ServerNames = ServerNames;
    return;
  }
  TTLSHelloExtension::AssignTo(Dest);
}

// --- max_fragment_length ----------------------------------------------------------------------

void TTLSMaxFragmentLengthExtension::WriteData(THandshakeMessage &Message) {
  // Enum ordinal n goes on the wire as n + 1, so mfl_2_9 is written as 1 and mfl_2_12 as 4.
  if (MaxFragmentLength > mfl_2_12)
    throw EScError(seInvalidInputArgs);
  Message.WriteUInt8(static_cast<uint8_t>(MaxFragmentLength + 1));
}

void TTLSMaxFragmentLengthExtension::ReadData(THandshakeMessage &Message) {
  uint8_t code = Message.ReadUInt8();
  // Only codes 1 to 4 map back to an enum value. A code of 2 becomes mfl_2_10.
  if (code == 0 || code > 4)
    throw EScError(seWrongExtensionData);
  MaxFragmentLength = static_cast<TScMaxFragmentLengthType>(code - 1);
}

int TTLSMaxFragmentLengthExtension::GetFragmentLength() const {
  switch (MaxFragmentLength) {
  case mfl_2_9:
    return 512;
  case mfl_2_10:
    return 1024;
  case mfl_2_11:
    return 2048;
  case mfl_2_12:
    return 4096;
  default:
    // Any other value gives 16384 bytes, which is 2^14.
    return 16384;
  }
}

void TTLSMaxFragmentLengthExtension::AssignTo(TPersistent *Dest) const {
  if (auto *d = dynamic_cast<TTLSMaxFragmentLengthExtension *>(Dest)) {
    d->MaxFragmentLength = MaxFragmentLength;
    return;
  }
  TTLSHelloExtension::AssignTo(Dest);
}

// --- record_size_limit ------------------------------------------------------------------------

void TTLSRecordSizeLimitExtension::SetRecordSizeLimit(int Value) {
  if (Value < 64 || Value > 16385)
    throw EScError(seWrongExtensionData);
  RecordSizeLimit = static_cast<uint16_t>(Value);
}

void TTLSRecordSizeLimitExtension::WriteData(THandshakeMessage &Message) {
  Message.WriteUInt16(RecordSizeLimit);
}

void TTLSRecordSizeLimitExtension::ReadData(THandshakeMessage &Message) {
  // The field is cleared first, so an out-of-range value that makes SetRecordSizeLimit throw
  // leaves 0 rather than the earlier limit.
  RecordSizeLimit = 0;
  SetRecordSizeLimit(Message.ReadUInt16());
}

void TTLSRecordSizeLimitExtension::AssignTo(TPersistent *Dest) const {
  if (auto *d = dynamic_cast<TTLSRecordSizeLimitExtension *>(Dest)) {
    d->RecordSizeLimit = RecordSizeLimit;
    return;
  }
  TTLSHelloExtension::AssignTo(Dest);
}

// --- empty and ignored bodies -----------------------------------------------------------------

void TTLSEmptyExtension::ReadData(THandshakeMessage &Message) {
  if (Message.GetRestCount() != 0)
    throw EScError(seWrongExtensionData);
}

void TTLSEmptyExtension::AssignTo(TPersistent *Dest) const {
  // These classes have no fields, so assigning to the exact same class does nothing. Unlike
  // dynamic_cast, ClassType equality does not accept derived classes.
  if (Dest && Dest->ClassType() == ClassType())
    return;
  TTLSHelloExtension::AssignTo(Dest);
}

void TTLSIgnoredDataExtension::AssignTo(TPersistent *Dest) const {
  if (Dest && Dest->ClassType() == ClassType())
    return;
  TTLSHelloExtension::AssignTo(Dest);
}

void TTLSSessionTicketExtension::AssignTo(TPersistent *Dest) const {
  if (auto *d = dynamic_cast<TTLSSessionTicketExtension *>(Dest)) {
    d->Ticket = Ticket;
    return;
  }
  TTLSHelloExtension::AssignTo(Dest);
}

// --- status_request ---------------------------------------------------------------------------

void TTLSCertificateStatusRequestExtension::WriteData(THandshakeMessage &Message) {
  // This writes status_type 1, then two empty 2-byte vectors.
  Message.WriteUInt8(1); // ocsp
  Message.WriteUInt16(0);
  Message.WriteUInt16(0);
}

void TTLSCertificateStatusRequestExtension::ReadData(THandshakeMessage &Message) {
  if (Message.GetRestCount() == 0)
    return; // a server's acknowledgement
  // The status type byte is consumed but not checked.
  Message.ReadUInt8();
  Message.Skip(Message.ReadUInt16()); // responder ids
  Message.Skip(Message.ReadUInt16()); // request extensions
}

void TTLSCertificateStatusRequestExtension::AssignTo(TPersistent *Dest) const {
  if (dynamic_cast<TTLSCertificateStatusRequestExtension *>(Dest))
    return;
  TTLSHelloExtension::AssignTo(Dest);
}

// --- application_layer_protocol_negotiation --------------------------------------------------

void TTLSApplicationLayerProtocolNegotiationExtension::WriteData(THandshakeMessage &Message) {
  int start = Message.WritePosition;
  Message.SkipWrite(2);
  for (const std::string &name : Protocols) {
    // Each name must be non-empty and must fit its one-byte length prefix, so it can be 1 to 255
    // bytes.
    if (name.empty() || name.size() > 255)
      throw EScError(seInvalidInputArgs);
    Message.WriteVector8(BytesOf(name));
  }
  // The list length is patched in the same way as server_name. Two names "h2" and "http/1.1" give
  // 3 + 9 = 12.
  Message.WriteUInt16At(static_cast<uint16_t>(Message.WritePosition - start - 2), start);
}

void TTLSApplicationLayerProtocolNegotiationExtension::ReadData(THandshakeMessage &Message) {
  Protocols.clear();
  // A list and each name in it are never empty (RFC 7301 3.1).
  if (Message.GetRestCount() == 0)
    throw EScError(seInvalidMessage);
  TVector16 list(Message);
  if (Message.GetRestCount() == 0)
    throw EScError(seInvalidMessage);
  while (Message.GetRestCount() > 0) {
    // Each name carries a one-byte length, and a zero length is refused.
    int n = Message.ReadUInt8();
    if (n == 0)
      throw EScError(seInvalidMessage);
    Protocols.push_back(StringOf(Message.ReadBytes(n)));
  }
}

void TTLSApplicationLayerProtocolNegotiationExtension::AssignTo(TPersistent *Dest) const {
  if (auto *d = dynamic_cast<TTLSApplicationLayerProtocolNegotiationExtension *>(Dest)) {
    d->Protocols = Protocols;
    return;
  }
  TTLSHelloExtension::AssignTo(Dest);
}

} // namespace bigcommerce
