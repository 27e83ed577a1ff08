// The connection base: construction of its companions, its property pair, Assign and Connect.
#include "dataaccess/connection.h"

#include "dataaccess/command.h"
#include "dataaccess/provider_errors.h"

namespace bigcommerce {

// AfterConstruction runs here, after the object is fully built, because it calls the pure virtual
// GetTransactionClass and GetCommandClass, which a base constructor cannot reach through virtual
// dispatch.
std::unique_ptr<TCRConnection> TCRConnection::CreateFromClass(const TClass *cls) {
  std::unique_ptr<TCRConnection> connection(ObjectAs<TCRConnection>(cls->Create()));
  connection->AfterConstruction();
  return connection;
}

// All four transport option sets exist from construction on, so Assign, OptionSets and the
// Get...Options accessors dereference them without a check.
TCRConnection::TCRConnection()
    : HttpOptions(std::make_unique<THttpOptions>()), ProxyOptions(std::make_unique<TProxyOptions>()),
      SSHOptions(std::make_unique<TSSHOptions>()), SSLOptions(std::make_unique<TSSLOptions>()) {}

// Members are released in this explicit order rather than in reverse declaration order: the
// internal transaction, which lists this connection, goes first while the rest of the connection
// still exists.
TCRConnection::~TCRConnection() {
  InternalTransaction.reset();
  SQLInfo.reset();
  SSLOptions.reset();
  SSHOptions.reset();
  HttpOptions.reset();
  ProxyOptions.reset();
  MapRules.reset();
  CachedCommand.reset();
  CachedRecordSet.reset();
}

void TCRConnection::AfterConstruction() {
  InternalTransaction.reset(ObjectAs<TCRTransaction>(GetTransactionClass()->Create()));
  InternalTransaction->AddConnection(this);
  MapRules = CreateMapRules();
}

std::unique_ptr<TSQLInfo> TCRConnection::CreateSQLInfo() {
  // A throwaway command of the provider's command class is built only to ask for its dialect class
  // and parser class; it is freed when the function returns.
  std::unique_ptr<TCRCommand> command(ObjectAs<TCRCommand>(GetCommandClass()->Create()));
  return command->GetSQLInfoClass()(command->GetParserClass());
}

std::unique_ptr<TCRMapRules> TCRConnection::CreateMapRules() {
  return GetMapRulesClass()();
}

TCRMapRulesClass TCRConnection::GetMapRulesClass() {
  std::unique_ptr<TCRCommand> command(ObjectAs<TCRCommand>(GetCommandClass()->Create()));
  return command->GetMapRulesClass();
}

void TCRConnection::InitInternalRecordSet(TCRRecordSet *recordSet) {
  recordSet->SetProp(propStringsInRecord, Variant(false));
  recordSet->SetProp(propLongStringFields, Variant(true));
  recordSet->SetProp(propFetchAll, Variant(true));
}

void TCRConnection::ExecuteUnsupported(uint16_t, Variant &) {
  RaiseNotSupported();
}

void TCRConnection::Connect(const std::string &) {
  // The tick count is cut to 32 bits; the pool measures the time elapsed since this value to
  // enforce ConnectionLifeTime.
  ConnectTime = static_cast<uint32_t>(GetTickCount());
  IsValid = true;
}

// Only the settings listed here are copied; AutoCommit, the isolation level, ConvertEOL and the
// sort type keep their values. The option sets are copied into this connection's own objects, so
// the two connections never share a set.
void TCRConnection::Assign(const TCRConnection &source) {
  Server = source.Server;
  Username = source.Username;
  Password = source.Password;
  DecimalAsBCD = source.DecimalAsBCD;
  DecimalAsFmtBCD = source.DecimalAsFmtBCD;
  Option47 = source.Option47;
  TimeKind = source.TimeKind;
  OnError = source.OnError;
  IOHandler = source.IOHandler;
  SSLOptions->Assign(source.SSLOptions.get());
  SSHOptions->Assign(source.SSHOptions.get());
  HttpOptions->Assign(source.HttpOptions.get());
  ProxyOptions->Assign(source.ProxyOptions.get());
}

TSQLInfo *TCRConnection::GetSQLInfo() {
  // Created on the first call and kept until destruction; later calls return the same object.
  if (!SQLInfo)
    SQLInfo = CreateSQLInfo();
  return SQLInfo.get();
}

void TCRConnection::SetConnected(bool value) {
  if (value)
    Connect("");
  else
    Disconnect();
}

std::span<const TPropRow<TCRConnection>> TCRConnection::PropTable() {
  using C = TCRConnection;
  static const TPropRow<C> rows[] = {
      {propConnectionAutoCommit, paBoth, &C::AutoCommit},
      {propConvertEOL, paSet, &C::ConvertEOL},
      {propId19, paSet, &C::Option19},
      {propDecimalAsBCD, paSet, &C::DecimalAsBCD},
      {propDecimalAsFmtBCD, paSet, &C::DecimalAsFmtBCD},
      {propId47, paBoth, &C::Option47},
      {propConnectionTimeout, paBoth, nullptr, nullptr, Variant(int32_t(0))},
      {propDatabase, paSet},
      {propPort, paSet},
      {propParamSizeLimit, paGet, nullptr, nullptr, Variant(int32_t(0))},
      {propId35, paGet, nullptr, nullptr, Variant(int32_t(0))},
  };
  // The array is built once on the first call and lives for the rest of the program, so the
  // returned span stays valid.
  return rows;
}

bool TCRConnection::SetProp(int32_t prop, const Variant &value) {
  // Ids listed in the property table are handled there first; the switch below only sees ids that
  // the table does not list.
  if (SetTableProp(PropTable(), *this, prop, value))
    return true;
  switch (prop) {
  case propUsername:
    // User, password and server go through the virtual setters, so a provider that overrides them
    // sees the change.
    SetUsername(VarToStr(value));
    break;
  case propPassword:
    SetPassword(VarToStr(value));
    break;
  case propServer:
    SetServer(VarToStr(value));
    break;
  case propIsolationLevel:
    // The integer is narrowed to its low byte before the cast, so 258 arrives as 2.
    SetIsolationLevel(static_cast<TCRIsolationLevel>(static_cast<uint8_t>(value.AsInteger())));
    break;
  case propDefaultSortType:
    DefaultSortType = TSortType(static_cast<uint8_t>(value.AsInteger()));
    break;
  case propTimeKind:
    TimeKind = static_cast<TTimeKind>(static_cast<uint8_t>(value.AsInteger()));
    break;
  default:
    // Remaining ids are tried against the HTTP, proxy, TLS and SSH option sets; an id that none of
    // them takes raises.
    if (!SetTransportOption(OptionSets(), prop, value))
      RaiseInvalidProp("TCRConnection.SetProp", prop);
  }
  return true;
}

bool TCRConnection::GetProp(int32_t prop, Variant &value) {
  if (GetTableProp(PropTable(), *this, prop, value))
    return true;
  switch (prop) {
  case propUsername:
    value = Variant(Username);
    break;
  case propPassword:
    value = Variant(Password);
    break;
  case propServer:
    value = Variant(Server);
    break;
  case propIsolationLevel:
    value = Variant(static_cast<int32_t>(IsolationLevel));
    break;
  case propTimeKind:
    value = Variant(static_cast<int32_t>(TimeKind));
    break;
  default:
    if (!GetTransportOption(OptionSets(), prop, value))
      RaiseInvalidProp("TCRConnection.GetProp", prop);
  }
  return true;
}

} // namespace bigcommerce
