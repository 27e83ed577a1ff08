// The numeric property ids through which every provider object (connection, transaction, command,
// record set, loader, alerter, connection parameters) is configured, one numbering for all layers,
// and the small enumerations that travel through them.
#pragma once
#include <cstdint>

namespace bigcommerce {

// Enumerators take 0 to 5 in the order written, so a zero-initialised field reads as
// ilReadCommitted. Inserting a name in the middle would renumber every later one.
enum TCRIsolationLevel : uint8_t {
  ilReadCommitted,
  ilReadUnCommitted,
  ilRepeatableRead,
  ilIsolated,
  ilSnapshot,
  ilCustom
};
// tkLocal is 0 and tkUTC is 1, each stored in one byte.
enum TTimeKind : uint8_t { tkLocal, tkUTC };

// FindPropRow matches rows by exact id value, so two names given one number could not be told
// apart. Every number in this header is used once.
constexpr int32_t propUsername = 1;
constexpr int32_t propPassword = 2;
constexpr int32_t propServer = 3;
constexpr int32_t propConnectionTimeout = 4;
constexpr int32_t propConnectionAutoCommit = 5;
// Some values below 50 have no name here (6, 8, 13, 18, 36, 43 to 46 and 48). Such ids are not
// defined by this header.
constexpr int32_t propParamCheck = 7;
constexpr int32_t propRowsAffected = 9;
constexpr int32_t propUniDirectional = 10;
constexpr int32_t propFetchRows = 11;
constexpr int32_t propFetchAll = 12;
constexpr int32_t propLongStringFields = 14;
constexpr int32_t propStringsInRecord = 15;
constexpr int32_t propConvertEOL = 16;
constexpr int32_t propIndexFieldNames = 17;
constexpr int32_t propId19 = 19;
constexpr int32_t propNoParamParse = 20;
constexpr int32_t propQuoteNames = 21;
constexpr int32_t propIsolationLevel = 22;
constexpr int32_t propId23 = 23;
constexpr int32_t propDatabase = 24;
constexpr int32_t propPort = 25;
// TParamDesc::GetSizeLimit asks its connection for this id.
constexpr int32_t propParamSizeLimit = 26;
constexpr int32_t propDecimalAsBCD = 27;
constexpr int32_t propDecimalAsFmtBCD = 28;
constexpr int32_t propId29 = 29;
constexpr int32_t propQualifyKeyFields = 30;
constexpr int32_t propId31 = 31;
constexpr int32_t propId32 = 32;
constexpr int32_t propFixFetchAll = 33;
constexpr int32_t propDefaultSortType = 34;
constexpr int32_t propId35 = 35;
constexpr int32_t propResolveAmbiguousOrigins = 37;
constexpr int32_t propAlwaysRequestOrigins = 38;
constexpr int32_t propFieldOrigins = 39;
constexpr int32_t propId40 = 40;
constexpr int32_t propId41 = 41;
constexpr int32_t propEncryptedFields = 42;
constexpr int32_t propId47 = 47;
constexpr int32_t propId49 = 49;

// Transport option sets: HTTP tunnel, proxy, TLS and SSH.
constexpr int32_t propHttpEnabled = 50;
// The transport ids run without a gap: HTTP 50 to 56, proxy 57 to 63, TLS 64 to 73 and SSH 74 to
// 82.
constexpr int32_t propHttpUrl = 51;
constexpr int32_t propHttpUsername = 52;
constexpr int32_t propHttpPassword = 53;
constexpr int32_t propHttpToken = 54;
constexpr int32_t propHttpAuthenticationType = 55;
constexpr int32_t propHttpTrustServerCertificate = 56;
constexpr int32_t propProxyHostname = 57;
constexpr int32_t propProxyPort = 58;
constexpr int32_t propProxyUsername = 59;
constexpr int32_t propProxyPassword = 60;
constexpr int32_t propProxySocksVersion = 61;
constexpr int32_t propProxyResolveDNS = 62;
constexpr int32_t propProxyUseSystemSettings = 63;
constexpr int32_t propSSLEnabled = 64;
constexpr int32_t propSSLCA = 65;
constexpr int32_t propSSLCert = 66;
constexpr int32_t propSSLKey = 67;
constexpr int32_t propSSLCipher = 68;
constexpr int32_t propSSLIgnoreServerCertificateValidity = 69;
constexpr int32_t propSSLIgnoreServerCertificateConstraints = 70;
constexpr int32_t propSSLTrustServerCertificate = 71;
constexpr int32_t propSSLIgnoreServerCertificateInsecurity = 72;
constexpr int32_t propSSLKeyPassword = 73;
constexpr int32_t propSSHEnabled = 74;
constexpr int32_t propSSHHostname = 75;
constexpr int32_t propSSHPort = 76;
constexpr int32_t propSSHUsername = 77;
constexpr int32_t propSSHPassword = 78;
constexpr int32_t propSSHClientKey = 79;
constexpr int32_t propSSHServerKey = 80;
constexpr int32_t propSSHPath = 81;
constexpr int32_t propSSHClientKeyPassword = 82;

// This id is separate from propQualifyKeyFields (30), so a table row for one never answers the
// other. The values 83 and 88 are unnamed.
constexpr int32_t propQualifyKeyFieldsAlt = 84;
constexpr int32_t propRestrictToUpdatingTable = 85;
constexpr int32_t propKeyFields = 86;
constexpr int32_t propUpdatingTable = 87;
constexpr int32_t propSmartFetchKeyFields = 89;
constexpr int32_t propSmartFetchCompact = 90;
constexpr int32_t propId91 = 91;
constexpr int32_t propCommandTimeout = 92;
constexpr int32_t propId93 = 93;
constexpr int32_t propTrackChangedFields = 94;
constexpr int32_t propId95 = 95;
constexpr int32_t propBatchIters = 96;
constexpr int32_t propBatchOffset = 97;
constexpr int32_t propClearParamsAfterRow = 98;
constexpr int32_t propMetadataCacheLifetime = 99;
constexpr int32_t propUtcDates = 100;
constexpr int32_t propTimeKind = 101;

// The engine provider's own options.
constexpr int32_t propProviderAssembly = 2001;
// The engine range, 2001 to 2003, lies well above the shared ids, so the two cannot overlap.
constexpr int32_t propDbConnectionClass = 2002;
constexpr int32_t propExtraEngineParams = 2003;

// The service connection's options.
constexpr int32_t propApiVersion = 2901;
// The service range runs 2901 to 2906 without a gap.
constexpr int32_t propAuthenticationType = 2902;
constexpr int32_t propAuthenticationToken = 2903;
constexpr int32_t propStoreId = 2904;
constexpr int32_t propClientId = 2905;
constexpr int32_t propAccessToken = 2906;

// The Python connection's own options.
constexpr int32_t propAutocommit = 50002;
// The Python range starts at 50002, after propAutocommit. The value 50001 has no name here, and
// every id in this header fits in int32_t.
constexpr int32_t propDisablePooling = 50003;
constexpr int32_t propPoolId = 50004;

} // namespace bigcommerce
