// Hello extensions that describe the connection: renegotiation_info (RFC 5746), server_name and
// max_fragment_length (RFC 6066), record_size_limit (RFC 8449), extended_master_secret (RFC 7627),
// session_ticket (RFC 5077), status_request, signed_certificate_timestamp, ALPN (RFC 7301) and
// channel id.
#pragma once
#include <string>
#include <vector>

#include "tls/hello_extensions.h"

namespace bigcommerce {

class TTLSRenegotiationIndicationExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSRenegotiationIndicationExtension, TTLSHelloExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etRenegotiationIndication; }
  void WriteData(THandshakeMessage &Message) override;
  void ReadData(THandshakeMessage &Message) override;
  void SetClientVerifyData(const TBytes &Buffer, int Offset, int Count);
  void SetServerVerifyData(const TBytes &Buffer, int Offset, int Count);
  void SetRenegotiating() { Renegotiating = true; }
  // Checks the peer's extension against this side's record of the verify data.
  void CheckReceived(const TTLSRenegotiationIndicationExtension &Received);

  bool Renegotiating = false;
  TBytes ClientVerifyData, ServerVerifyData;
  TBytes ReceivedClientVerifyData, ReceivedServerVerifyData;
  bool SecureRenegotiation = false;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

class TTLSServerNameExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSServerNameExtension, TTLSHelloExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etServerName; }
  void WriteData(THandshakeMessage &Message) override;
  void ReadData(THandshakeMessage &Message) override;
  // A client with no name sends no server_name at all (an empty name would be a malformed one).
  bool HasContent() const override { return ConnectionEnd == ceServer || !ServerNames.empty(); }

  std::vector<std::string> ServerNames;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

enum TScMaxFragmentLengthType : uint8_t { mfl_2_9, mfl_2_10, mfl_2_11, mfl_2_12 };

class TTLSMaxFragmentLengthExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSMaxFragmentLengthExtension, TTLSHelloExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etMaxFragmentLength; }
  void WriteData(THandshakeMessage &Message) override;
  void ReadData(THandshakeMessage &Message) override;
  int GetFragmentLength() const;

  TScMaxFragmentLengthType MaxFragmentLength = mfl_2_9;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

class TTLSRecordSizeLimitExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSRecordSizeLimitExtension, TTLSHelloExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etRecordSizeLimit; }
  void WriteData(THandshakeMessage &Message) override;
  void ReadData(THandshakeMessage &Message) override;
  uint16_t GetRecordSizeLimit() const { return RecordSizeLimit; }
  // 64 .. 16385; anything else raises seWrongExtensionData.
  void SetRecordSizeLimit(int Value);

protected:
  void AssignTo(TPersistent *Dest) const override;

private:
  uint16_t RecordSizeLimit = 16384;
};

// An extension whose data is always empty; reading data raises seWrongExtensionData.
class TTLSEmptyExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSEmptyExtension, TTLSHelloExtension)
public:
  void WriteData(THandshakeMessage &) override {}
  void ReadData(THandshakeMessage &Message) override;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

class TTLSExtendedMasterSecretExtension : public TTLSEmptyExtension {
  BC_CLASS(TTLSExtendedMasterSecretExtension, TTLSEmptyExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etExtendedMasterSecret; }
};

class TTLSSessionTicketExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSSessionTicketExtension, TTLSHelloExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etSessionTicket; }
  void WriteData(THandshakeMessage &Message) override { Message.WriteBytes(Ticket); }
  void ReadData(THandshakeMessage &Message) override { Ticket = Message.ReadBytes(Message.GetRestCount()); }

  TBytes Ticket;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

class TTLSCertificateStatusRequestExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSCertificateStatusRequestExtension, TTLSHelloExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etCertificateStatusRequest; }
  // An OCSP request with no responder ids and no request extensions.
  void WriteData(THandshakeMessage &Message) override;
  // The empty acknowledgement of a server, or a request whose fields are read and ignored.
  void ReadData(THandshakeMessage &Message) override;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

// An extension whose data is written empty and skipped when read.
class TTLSIgnoredDataExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSIgnoredDataExtension, TTLSHelloExtension)
public:
  void WriteData(THandshakeMessage &) override {}
  void ReadData(THandshakeMessage &Message) override { Message.Skip(Message.GetRestCount()); }

protected:
  void AssignTo(TPersistent *Dest) const override;
};

class TTLSSignedCertificateTimestampExtension : public TTLSIgnoredDataExtension {
  BC_CLASS(TTLSSignedCertificateTimestampExtension, TTLSIgnoredDataExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etSignedCertificateTimestamp; }
};

class TTLSChannelIdExtension : public TTLSIgnoredDataExtension {
  BC_CLASS(TTLSChannelIdExtension, TTLSIgnoredDataExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etTLSChannelId; }
};

class TTLSApplicationLayerProtocolNegotiationExtension : public TTLSHelloExtension {
  BC_CLASS(TTLSApplicationLayerProtocolNegotiationExtension, TTLSHelloExtension)
public:
  TTLSExtensionType GetExtensionType() const override { return etApplicationLayerProtocolNegotiation; }
  // A name that is empty or longer than 255 bytes cannot be carried and raises seInvalidInputArgs.
  void WriteData(THandshakeMessage &Message) override;
  void ReadData(THandshakeMessage &Message) override;

  std::vector<std::string> Protocols;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

} // namespace bigcommerce
