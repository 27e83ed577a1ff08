// The provider connection: factory, engine connection, engine connection string and properties.
#include "engine/adonet_connection.h"

#include "conversion/adonet_type_map.h"
#include "dataaccess/failover.h"
#include "engine/adonet_connection_string.h"
#include "engine/adonet_errors.h"
#include "engine/adonet_record_set.h"
#include "engine/adonet_transaction.h"
#include "rtl/format_settings.h"
#include "rtl/startup.h"
#include "rtl/strings.h"

#include <mutex>

namespace bigcommerce {

namespace {

// The separator set by the start-up step. CreateFactory hands it to each new factory, so a change
// made after a factory exists only reaches factories created later.
char LoadTimeDecimalSeparator = '.';

void RecordDecimalSeparator() {
  LoadTimeDecimalSeparator = DefaultFormatSettings().DecimalSeparator;
}

} // namespace

// Searches the stored classes in order while holding the lock, and adds a new class when none has
// that name. The vector keeps every class for the program's life, so returned pointers stay valid;
// for a repeated name the parent given first is kept.
const TClass *NamedClass(const char *name, const TClass *parent) {
  static std::mutex lock;
  static std::vector<std::unique_ptr<TClass>> classes;
  std::lock_guard guard(lock);
  for (const auto &c : classes)
    if (std::string(c->ClassName()) == name)
      return c.get();
  classes.push_back(std::make_unique<TClass>(name, parent, nullptr));
  return classes.back().get();
}

// Registers RecordDecimalSeparator as a start-up step at order sbEngine + 20, so the separator is
// read from the run-time settings at load.
BC_STARTUP(AdoNetProvider, sbEngine + 20, RecordDecimalSeparator, nullptr);

char AdoNetLoadTimeDecimalSeparator() {
  return LoadTimeDecimalSeparator;
}

void SetAdoNetLoadTimeDecimalSeparator(char value) {
  LoadTimeDecimalSeparator = value;
}

const TClass *AdoNetCommandClass() {
  return TAdoNetCommand::ClassInfo();
}
const TClass *AdoNetRecordSetClass() {
  return TAdoNetRecordSet::ClassInfo();
}
const TClass *AdoNetLoaderClass() {
  // The static local makes the name lookup run once; later calls return the same pointer.
  static const TClass *cls = NamedClass("TAdoNetLoader", TObject::ClassInfo());
  return cls;
}
const TClass *AdoNetMetaDataClass() {
  static const TClass *cls = NamedClass("TAdoNetMetaData", TObject::ClassInfo());
  return cls;
}

// An hour is 3600 seconds, a day 86400, a month 30 days (2592000), and cmTrue the largest int32_t.
// cmFalse and any other value fall to the default and give 0.
int32_t MetadataCacheLifetimeSeconds(int32_t value) {
  switch (value) {
  case cmHour:
    return 3600;
  case cmDay:
    return 86400;
  case cmMonth:
    return 2592000;
  case cmTrue:
    return 2147483647;
  default:
    return 0;
  }
}

// The engine connection is released before the factory that created it.
TAdoNetConnection::~TAdoNetConnection() {
  // Released without a close call: the engine closes the connection with its last handle.
  FEngineConnection.reset();
  FFactory.reset();
}

const TClass *TAdoNetConnection::GetTransactionClass() {
  return TAdoNetTransaction::ClassInfo();
}

TCRMapRulesClass TAdoNetConnection::GetMapRulesClass() {
  return NewAdoNetMapRules;
}

// The base has no loader and raises here, so a subclass must override this before CreateFactory
// can succeed.
TAdoNetFactoryLoader &TAdoNetConnection::GetFactoryLoader() {
  RaiseFunctionNotOverriden("TAdoNetConnection.GetFactoryLoader");
}

IAdoNetProviderFactoryPtr TAdoNetConnection::GetFactory() const {
  if (!FFactory)
    throw Exception("Provider Factory is not initialized");
  return FFactory;
}

// Creates the factory once and keeps it until DropFactory clears it. The separator goes through
// unsigned char so that a byte above 127 becomes the same code unit rather than a sign-extended
// value.
void TAdoNetConnection::CreateFactory() {
  if (FFactory)
    return;
  IAdoNetProviderFactoryPtr factory;
  GetFactoryLoader().GetFactory(factory);
  if (!factory)
    throw Exception("Provider Factory is not initialized");
  FFactory = factory;
  FFactory->SetDecimalSeparator(static_cast<char16_t>(static_cast<unsigned char>(LoadTimeDecimalSeparator)));
}

// Always replaces FEngineConnection with a new connection from the factory, creating the factory
// first when needed.
void TAdoNetConnection::CreateEngineConnection() {
  CreateFactory();
  FEngineConnection = GetFactory()->CreateConnection();
}

IAdoNetConnectionPtr TAdoNetConnection::GetEngineConnection() const {
  if (!FEngineConnection)
    throw Exception("Connection is not connected");
  return FEngineConnection;
}

// Example: text "A=1", name "Proxy Port" and value "8080" give "A=1;Proxy Port=8080". A text
// already ending in ';' gets no second separator, and an empty name or value adds nothing.
void TAdoNetConnection::AddEngineParam(std::string &text, const std::string &name, const std::string &value) {
  if (name.empty() || value.empty())
    return;
  if (!text.empty() && text.back() != ';')
    text += ';';
  text += name + "=" + TEngineConnectionStringBuilder::QuoteValue(value);
}

void TAdoNetConnection::AppendEngineString(std::string &text, const std::string &extra) {
  if (extra.empty())
    return;
  if (!text.empty())
    text += ';';
  text += extra;
}

// Settings left unset are not written, so the engine keeps its own: an empty proxy field, port 0,
// a timeout of 0 or less, or UTC dates off. The extra parameters come last, as stored and
// unquoted.
void TAdoNetConnection::GetEngineConnectionString(std::string &text) {
  AddEngineParam(text, "Proxy Host", FProxyHost);
  if (FProxyPort != 0)
    AddEngineParam(text, "Proxy Port", std::to_string(FProxyPort));
  AddEngineParam(text, "Proxy User", FProxyUser);
  AddEngineParam(text, "Proxy Password", FProxyPassword);
  if (FConnectionTimeout > 0)
    AddEngineParam(text, "Connection Timeout", std::to_string(FConnectionTimeout));
  if (FUtcDates)
    AddEngineParam(text, "UTC Dates", "True");
  AppendEngineString(text, FExtraEngineParams);
}

std::string TAdoNetConnection::BuildEngineConnectionString() {
  std::string text;
  GetEngineConnectionString(text);
  return text;
}

// Reuses an existing engine connection but sends it the connection string and cache lifetime
// again, so property changes made since the last call take effect.
void TAdoNetConnection::InitEngineConnection() {
  if (!FEngineConnection)
    CreateEngineConnection();
  FEngineConnection->SetConnectionString(Utf8ToUtf16(BuildEngineConnectionString()));
  FEngineConnection->SetMetadataCacheLifeTime(MetadataCacheLifetimeSeconds(FMetadataCacheLifetime));
}

// Connected is set before the base Connect, so an EAdoNetError from either the open or the base
// step is followed by Disconnect. Errors from Disconnect are swallowed so that the first error is
// the one rethrown.
void TAdoNetConnection::Connect(const std::string &connectString) {
  if (Connected)
    return;
  try {
    InitEngineConnection();
    FEngineConnection->OpenConnection();
    Connected = true;
    TCRConnection::Connect(connectString);
  } catch (const EAdoNetError &) {
    try {
      Disconnect();
    } catch (...) {
    }
    throw;
  } catch (const EFailOver &) {
    // A handler chose to stop retrying: the connection stays closed, silently.
    return;
  }
}

void TAdoNetConnection::Disconnect() {
  if (!FEngineConnection)
    return;
  Connected = false;
  // The member is emptied before CloseConnection, so a failing close still leaves the connection
  // marked closed, and a second Disconnect returns at once.
  IAdoNetConnectionPtr engine = std::move(FEngineConnection);
  engine->CloseConnection();
}

void TAdoNetConnection::Ping() {
  GetEngineConnection()->PingConnection();
}

// Once IsValid is false no ping is tried again, and any exception from the ping clears it.
bool TAdoNetConnection::CheckIsValid() {
  if (IsValid) {
    try {
      Ping();
    } catch (...) {
      IsValid = false;
    }
  }
  return IsValid;
}

// The assembly and class go through their setters, which disconnect and drop the factory only when
// the trimmed value differs. The extra parameters take effect at the next InitEngineConnection.
void TAdoNetConnection::Assign(const TCRConnection &source) {
  TCRConnection::Assign(source);
  if (auto *s = dynamic_cast<const TAdoNetConnection *>(&source)) {
    SetProviderAssembly(s->FProviderAssembly);
    SetDbConnectionClass(s->FDbConnectionClass);
    FExtraEngineParams = s->FExtraEngineParams;
  }
}

// Self-assignment returns before Disconnect, which would otherwise close the connection being
// shared. A source of another connection class leaves this one without an engine connection, and
// Connected follows whether one was taken.
void TAdoNetConnection::AssignConnect(TCRConnection *source) {
  if (source == this)
    return;
  Disconnect();
  if (!source)
    return;
  Assign(*source);
  if (auto *s = dynamic_cast<TAdoNetConnection *>(source))
    FEngineConnection = s->FEngineConnection;
  GetInternalTransaction()->AssignConnect(source->GetInternalTransaction());
  Connected = static_cast<bool>(FEngineConnection);
}

std::string TAdoNetConnection::GetServerVersion() {
  throw Exception("Server version is not supported");
}

std::string TAdoNetConnection::GetClientVersion() {
  throw Exception("Client version is not supported");
}

std::unique_ptr<TAdoNetMetaDataReader> TAdoNetConnection::GetSchema(const std::string &collectionName) {
  return std::make_unique<TAdoNetMetaDataReader>(
      GetEngineConnection()->GetConnectionSchema2(Utf8ToUtf16(collectionName)));
}

std::unique_ptr<TAdoNetMetaDataReader>
TAdoNetConnection::GetSchemaRestricted(const std::string &collectionName,
                                       const std::vector<std::string> &restrictions) {
  // With no restrictions the unrestricted schema call is used; otherwise each restriction is
  // converted to UTF-16, in order.
  if (restrictions.empty())
    return GetSchema(collectionName);
  std::vector<std::u16string> packed;
  packed.reserve(restrictions.size());
  for (const auto &r : restrictions)
    packed.push_back(Utf8ToUtf16(r));
  return std::make_unique<TAdoNetMetaDataReader>(
      GetEngineConnection()->GetConnectionSchema3(Utf8ToUtf16(collectionName), packed));
}

void TAdoNetConnection::DropFactory() {
  FFactory.reset();
}

// The value is trimmed before the comparison, so " X " after "X" changes nothing. A real change
// closes the connection and drops the factory, so the next connect builds a new factory.
void TAdoNetConnection::SetProviderAssembly(const std::string &value) {
  std::string v = Trim(value);
  if (v == FProviderAssembly)
    return;
  Disconnect();
  DropFactory();
  FProviderAssembly = v;
}

void TAdoNetConnection::SetDbConnectionClass(const std::string &value) {
  std::string v = Trim(value);
  if (v == FDbConnectionClass)
    return;
  Disconnect();
  DropFactory();
  FDbConnectionClass = v;
}

std::span<const TPropRow<TAdoNetConnection>> TAdoNetConnection::PropTable() {
  using C = TAdoNetConnection;
  // The slot holding the member pointer gives its kind: the third slot a bool, the fourth an
  // int32_t, the sixth a string. The assembly and class rows allow reads only; SetProp sets those
  // two through the trimming setters.
  static const TPropRow<C> rows[] = {
      {propConnectionTimeout, paBoth, nullptr, &C::FConnectionTimeout},
      {propDatabase, paBoth, nullptr, nullptr, Variant(), &C::Database},
      {propPort, paBoth, nullptr, &C::FPort},
      {propProxyHostname, paBoth, nullptr, nullptr, Variant(), &C::FProxyHost},
      {propProxyPort, paBoth, nullptr, &C::FProxyPort},
      {propProxyUsername, paBoth, nullptr, nullptr, Variant(), &C::FProxyUser},
      {propProxyPassword, paBoth, nullptr, nullptr, Variant(), &C::FProxyPassword},
      {propId93, paBoth, &C::FOption93},
      {propUtcDates, paBoth, &C::FUtcDates},
      {propProviderAssembly, paGet, nullptr, nullptr, Variant(), &C::FProviderAssembly},
      {propDbConnectionClass, paGet, nullptr, nullptr, Variant(), &C::FDbConnectionClass},
      {propExtraEngineParams, paBoth, nullptr, nullptr, Variant(), &C::FExtraEngineParams},
  };
  return rows;
}

bool TAdoNetConnection::SetProp(int32_t prop, const Variant &value) {
  if (SetTableProp(PropTable(), *this, prop, value))
    return true;
  switch (prop) {
  case propMetadataCacheLifetime:
    // The integer is narrowed to a byte, so 260 is stored as 4.
    FMetadataCacheLifetime = static_cast<uint8_t>(value.AsInteger());
    return true;
  case propProviderAssembly:
    SetProviderAssembly(VarToStr(value));
    return true;
  case propDbConnectionClass:
    SetDbConnectionClass(VarToStr(value));
    return true;
  default:
    return TCRConnection::SetProp(prop, value);
  }
}

bool TAdoNetConnection::GetProp(int32_t prop, Variant &value) {
  if (GetTableProp(PropTable(), *this, prop, value))
    return true;
  if (prop == propMetadataCacheLifetime) {
    value = Variant(static_cast<int32_t>(FMetadataCacheLifetime));
    return true;
  }
  return TCRConnection::GetProp(prop, value);
}

} // namespace bigcommerce
