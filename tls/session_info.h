// What survives a TLS connection for resumption (TScSSLSessionInfo), the tickets a server hands out
// (TScNewSessionTicket and its list), and the server's ticket protection: process-wide random keys
// renewed once a day (the previous key still opens tickets), a 192-byte self-contained ticket
// encrypted with AES-128-CBC and authenticated with HMAC-SHA-256, followed (when the session has a
// peer chain) by the chain, encrypted under the same key and bound to the ticket by a digest inside it.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "tls/security_options.h"
#include "tls/tls_types.h"

namespace bigcommerce {

class TScNewSessionTicket : public TPersistent {
  BC_CLASS(TScNewSessionTicket, TPersistent)
public:
  TScNewSessionTicket() = default;
  uint32_t CreationTime = 0;
  // Seconds; for an identity read from a ClientHello it holds the obfuscated ticket age (ms).
  uint32_t Lifetime = 0;
  uint32_t AgeAdd = 0;
  TBytes Nonce;
  TBytes Ticket;
  TBytes Binder;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

// An owning list of tickets; copies make new objects of each ticket's own class.
class TScNewSessionTicketList {
public:
  TScNewSessionTicketList() = default;
  TScNewSessionTicketList(const TScNewSessionTicketList &) = delete;
  TScNewSessionTicketList &operator=(const TScNewSessionTicketList &) = delete;

  int Count() const { return static_cast<int>(Items.size()); }
  // An index outside the list raises "List index out of bounds (%d)".
  TScNewSessionTicket *GetItem(int Index) const;
  void SetItem(int Index, std::unique_ptr<TScNewSessionTicket> Ticket);
  int Add(std::unique_ptr<TScNewSessionTicket> Ticket);
  void Clear() { Items.clear(); }
  void Assign(const TScNewSessionTicketList &Source);

private:
  std::vector<std::unique_ptr<TScNewSessionTicket>> Items;
};

// A copy of one ticket of the object's own class.
std::unique_ptr<TScNewSessionTicket> CloneTicket(const TScNewSessionTicket &Ticket);

class TScSSLSessionInfo : public TPersistent {
  BC_CLASS(TScSSLSessionInfo, TPersistent)
public:
  TScSSLSessionInfo() = default;
  ~TScSSLSessionInfo() override;

  bool GetResumable() const { return Resumable; }
  // False also clears the session's secrets and tickets.
  void SetResumable(bool Value);
  // Wipes and empties the master secret, clears the extended-master-secret flag and the tickets.
  void Clear();
  void SetMasterSecret(const TBytes &Bytes);
  const TBytes &GetMasterSecret() const { return MasterSecret; }

  TScSSLCipherAlgorithm CipherAlgorithm = caNone;
  TScCompression Compression = csNone;
  TScSSLProtocol Protocol = spSsl3;
  TScCertificate *PeerCertificate = nullptr; // a reference only
  bool DisableInsertEmptyFragment = false;
  TBytes SessionId;
  bool ExtendedMasterSecret = false;
  TBytes TicketNonce;
  TScNewSessionTicketList Tickets;
  int32_t TicketCount = 0;
  // On a server: the name the client asked for (server_name) and a digest of the certificate that
  // answered. A session resumes only under both again (RFC 6066 3), so that a session of one virtual
  // host or setup is never taken up by another in the same process.
  std::string ServerName;
  TBytes ServerSetupId;
  // The peer's chain (DER, leaf first) as the full handshake received it; a resumed session reports it.
  std::vector<TBytes> PeerCertificateChain;

protected:
  void AssignTo(TPersistent *Dest) const override;

private:
  bool Resumable = false;
  TBytes MasterSecret;
};

constexpr int SessionTicketSize = 192;
constexpr uint32_t TicketKeyRenewalSeconds = 86400;

// The current ticket key name and key: from the options' callback when set, otherwise the
// process-wide keys, renewed when a day has passed since the last renewal (or the clock went back).
void GetSessionTicketKeys(const TScSecurityOptions &Options, TObject *Sender, TBytes &KeyName, TBytes &Key);
// The key whose 16-byte name begins the ticket (current, then previous), or an empty key.
void FindSessionTicketKey(const TScSecurityOptions &Options, TObject *Sender, const TBytes &TicketBytes,
                          TBytes &Key);
// Builds a new ticket for the session (the caller owns it); a key name that is not 16 bytes raises
// seInternalError.
std::unique_ptr<TScNewSessionTicket>
EncryptSessionTicket(const TScSecurityOptions &Options, TObject *Sender, TScSSLSessionInfo &SessionInfo,
                     std::unique_ptr<TScNewSessionTicket> Ticket = nullptr);
// Opens a presented ticket into the session; false for every ticket that is short, unknown, forged,
// malformed or expired (never raises for a bad ticket), and for one made under another ServerName or
// ServerSetupId than those SessionInfo holds when called.
bool DecryptSessionTicket(const TScSecurityOptions &Options, TObject *Sender, TScNewSessionTicket &Ticket,
                          TScSSLSessionInfo &SessionInfo);
// Forgets the process-wide ticket keys (shut-down, and tests that need a fresh start).
void ResetSessionTicketKeys();

} // namespace bigcommerce
