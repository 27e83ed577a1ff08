// The TLS client's option classes.
#include "tls/ssl_client_options.h"

#include <cstdio>

#include "certs/storage.h"
#include "tls/extensions_algorithms.h"
#include "tls/extensions_connection.h"

namespace bigcommerce {

// Returns the default client cipher list. FillDefaultCipherSuites copies this order and
// IsDefaultCipherSuites compares against it position by position, so reordering it changes both.
const std::vector<TScSSLCipherAlgorithm> &DefaultClientCipherSuites() {
  // A function-local static, built once on the first call; C++11 makes that first initialization
  // thread-safe.
  static const std::vector<TScSSLCipherAlgorithm> suites = {
      caAES_256_GCM_SHA384,
      caAES_128_GCM_SHA256,
      caCHACHA20_POLY1305_SHA256,
      caECDHE_RSA_AES_256_GCM_SHA384,
      caECDHE_RSA_AES_128_GCM_SHA256,
      caECDHE_RSA_CHACHA20_POLY1305_SHA256,
      caECDHE_ECDSA_AES_256_GCM_SHA384,
      caECDHE_ECDSA_AES_128_GCM_SHA256,
      caECDHE_ECDSA_CHACHA20_POLY1305_SHA256,
      caDHE_RSA_AES_256_GCM_SHA384,
      caDHE_RSA_AES_128_GCM_SHA256,
      caECDHE_RSA_AES_256_CBC_SHA,
      caECDHE_RSA_AES_128_CBC_SHA,
      caECDHE_RSA_AES_256_CBC_SHA384,
      caECDHE_RSA_AES_128_CBC_SHA256,
      caECDHE_ECDSA_AES_256_CBC_SHA,
      caECDHE_ECDSA_AES_128_CBC_SHA,
      caECDHE_ECDSA_AES_256_CBC_SHA384,
      caECDHE_ECDSA_AES_128_CBC_SHA256,
      caDHE_RSA_AES_256_CBC_SHA,
      caDHE_RSA_AES_128_CBC_SHA,
      caDHE_RSA_AES_256_CBC_SHA256,
      caDHE_RSA_AES_128_CBC_SHA256,
      caRSA_AES_256_GCM_SHA384,
      caRSA_AES_128_GCM_SHA256,
      caRSA_AES_256_CBC_SHA,
      caRSA_AES_128_CBC_SHA,
      caRSA_AES_256_CBC_SHA256,
      caRSA_AES_128_CBC_SHA256,
  };
  return suites;
}

// Replaces whatever the list held with the defaults. The clear and the adds are bracketed by
// BeginUpdate and EndUpdate.
void FillDefaultCipherSuites(TScSSLCipherSuites &Suites) {
  Suites.BeginUpdate();
  Suites.Clear();
  for (TScSSLCipherAlgorithm a : DefaultClientCipherSuites())
    Suites.Add(a);
  Suites.EndUpdate();
}

// True only for the same count and the same suite at every index. For example, the default suites
// with the first two swapped give false.
bool IsDefaultCipherSuites(const TScSSLCipherSuites &Suites) {
  const auto &d = DefaultClientCipherSuites();
  if (Suites.Count() != static_cast<int>(d.size()))
    return false;
  for (int i = 0; i < Suites.Count(); ++i)
    if (Suites.Items(i)->CipherAlgorithm != d[static_cast<size_t>(i)])
      return false;
  return true;
}

// ---- TScSSLSecurityOptions ----

TScSSLSecurityOptions::TScSSLSecurityOptions(TTLSHelloExtensions *AExtensions) : Extensions(AExtensions) {
  // A null extension list is rejected. Each Use* flag below is stored only as whether an extension
  // of one class is in this list. The constructor turns extended master secret, secure
  // renegotiation and signature algorithms on, and session tickets off.
  if (!Extensions)
    throw EScError(seInvalidInputArgs);
  SetUseExtendedMasterSecret(true);
  SetUseSecureSessionResumption(false);
  SetUseSecureRenegotiation(true);
  SetUseSignatureAlgorithmsExtension(true);
}

namespace {
// Turning a flag on adds T only when none is present, so setting true twice adds no duplicate.
// Turning it off removes entries of T's class.
template <class T> void Switch(TTLSHelloExtensions &List, bool Value) {
  if (Value)
    List.FindOrAdd<T>();
  else
    List.RemoveByClass(T::ClassInfo());
}
} // namespace

bool TScSSLSecurityOptions::GetUseExtendedMasterSecret() const {
  return Extensions->Find<TTLSExtendedMasterSecretExtension>() != nullptr;
}

void TScSSLSecurityOptions::SetUseExtendedMasterSecret(bool Value) {
  Switch<TTLSExtendedMasterSecretExtension>(*Extensions, Value);
}

bool TScSSLSecurityOptions::GetUseSecureSessionResumption() const {
  return Extensions->Find<TTLSSessionTicketExtension>() != nullptr;
}

void TScSSLSecurityOptions::SetUseSecureSessionResumption(bool Value) {
  Switch<TTLSSessionTicketExtension>(*Extensions, Value);
}

bool TScSSLSecurityOptions::GetUseSecureRenegotiation() const {
  return Extensions->Find<TTLSRenegotiationIndicationExtension>() != nullptr;
}

void TScSSLSecurityOptions::SetUseSecureRenegotiation(bool Value) {
  Switch<TTLSRenegotiationIndicationExtension>(*Extensions, Value);
}

bool TScSSLSecurityOptions::GetUseSignatureAlgorithmsExtension() const {
  return Extensions->Find<TTLSSignatureAlgorithmsExtension>() != nullptr;
}

// Does not use Switch, because this extension is built through CreateDefault rather than
// FindOrAdd. It checks for presence first, so a repeated true adds nothing.
void TScSSLSecurityOptions::SetUseSignatureAlgorithmsExtension(bool Value) {
  if (!Value)
    Extensions->RemoveByClass(TTLSSignatureAlgorithmsExtension::ClassInfo());
  else if (!GetUseSignatureAlgorithmsExtension())
    Extensions->Add(TTLSSignatureAlgorithmsExtension::CreateDefault());
}

// Copies each flag by switching extensions on or off in the destination's own list rather than
// copying the list. A non-matching Dest goes to TPersistent::AssignTo, and assigning to itself
// does nothing.
void TScSSLSecurityOptions::AssignTo(TPersistent *Dest) const {
  auto *d = dynamic_cast<TScSSLSecurityOptions *>(Dest);
  if (!d) {
    TPersistent::AssignTo(Dest);
    return;
  }
  if (d == this)
    return;
  d->SetUseExtendedMasterSecret(GetUseExtendedMasterSecret());
  d->SetUseSecureSessionResumption(GetUseSecureSessionResumption());
  d->SetUseSecureRenegotiation(GetUseSecureRenegotiation());
  d->SetUseSignatureAlgorithmsExtension(GetUseSignatureAlgorithmsExtension());
  d->AssignChecks(*this);
  d->ServerNameIndication = ServerNameIndication;
}

// ---- TScSSLClientOptions ----

TScSSLClientOptions::TScSSLClientOptions(TComponent *AOwner)
    : Owner(AOwner), CipherSuites(std::make_unique<TScSSLCipherSuites>(AOwner)),
      ClientHelloExtensions(std::make_unique<TTLSHelloExtensions>()) {
  // New options start with the default cipher list.
  FillDefaultCipherSuites(*CipherSuites);
}

TScSSLClientOptions::~TScSSLClientOptions() {
  // Clearing the storage removes the owner's free notification from it before destruction.
  SetStorage(nullptr);
}

// A null value or this object's own list is ignored; otherwise the contents are copied into the
// list already held.
void TScSSLClientOptions::SetCipherSuites(const TScSSLCipherSuites *Value) {
  if (Value && Value != CipherSuites.get())
    CipherSuites->Assign(Value);
}

// Moves the owner's free notification from the old storage to the new one. The same storage is a
// no-op; with no Owner only the pointer changes.
void TScSSLClientOptions::SetStorage(TScStorage *Value) {
  if (Value == Storage)
    return;
  if (Owner && Storage)
    Storage->RemoveFreeNotification(Owner);
  Storage = Value;
  if (Owner && Storage)
    Storage->FreeNotification(Owner);
}

void TScSSLClientOptions::AssignTo(TPersistent *Dest) const {
  auto *d = dynamic_cast<TScSSLClientOptions *>(Dest);
  if (!d) {
    TPersistent::AssignTo(Dest);
    return;
  }
  if (d == this)
    return;
  // Copies into the destination's existing objects. SetStorage also moves the destination's free
  // notification.
  d->CipherSuites->Assign(CipherSuites.get());
  d->ClientHelloExtensions->Assign(*ClientHelloExtensions);
  d->SetStorage(Storage);
  d->Protocols = Protocols;
  d->ClientCertificateName = ClientCertificateName;
  d->CACertificateName = CACertificateName;
  d->AssignChecks(*this);
  d->ServerNameIndication = ServerNameIndication;
  d->UseSecureSessionResumption = UseSecureSessionResumption;
  d->DisableInsertEmptyFragment = DisableInsertEmptyFragment;
  d->OnServerCertificateValidation = OnServerCertificateValidation;
  d->OnObtainCRL = OnObtainCRL;
}

// Builds a text that is equal for two options only when all the settings it lists match. For
// example, Protocols 12 with suites 3 and 5 starts "12|3,5,|". Storage enters by address, not by
// content.
std::string TScSSLClientOptions::KeyText() const {
  std::string t = std::to_string(Protocols) + "|";
  for (int i = 0; i < CipherSuites->Count(); ++i)
    t += std::to_string(CipherSuites->Items(i)->CipherAlgorithm) + ",";
  char p[64];
  std::snprintf(p, sizeof p, "|%p|", static_cast<const void *>(Storage));
  t += p;
  // Lengths first, so that no name can pass for another field.
  for (const std::string *s : {&ClientCertificateName, &CACertificateName, &ServerNameIndication})
    t += std::to_string(s->size()) + ":" + *s + "|";
  // Eleven flags, appended as 1 or 0 in this fixed order.
  for (bool b : {AllowLoadCRLByHttp, DisableCRLValidation, IgnoreServerCertificateConstraints,
                 IgnoreServerCertificateInsecurity, IgnoreServerCertificateValidity, TrustSelfSignedCertificate,
                 TrustServerCertificate, TrustStorageCertificates, UseClientInitiatedRenegotiation,
                 UseSecureSessionResumption, DisableInsertEmptyFragment})
    t += b ? '1' : '0';
  // Only class names are added here, not extension contents.
  for (int i = 0; i < ClientHelloExtensions->Count(); ++i)
    t += std::string("|") + ClientHelloExtensions->GetItem(i)->ClassName();
  // Only options with no extensions and neither handler can give the same key as another object.
  if (ClientHelloExtensions->Count() > 0 || OnServerCertificateValidation || OnObtainCRL) {
    // Extension contents and handlers cannot be told apart by value: this object only.
    std::snprintf(p, sizeof p, "|@%p", static_cast<const void *>(this));
    t += p;
  }
  return t;
}

} // namespace bigcommerce
