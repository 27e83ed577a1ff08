// SSH algorithm lists and session information; see ssh_algorithms.h.
#include "keys/ssh_algorithms.h"

#include <cmath>

#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

// Persists and copies terminal settings, manages the TCP connection of an SSH connection info
// object, copies its algorithm lists, and parses sizes with K, M or G suffixes. The connection is
// held twice, as a raw TScTCPConnection pointer and as a TInterfacePtr reference, and every
// assignment here sets both together so the reference keeps the raw pointer's object alive.
void TScTerminalInfo::DefineProperties(TFiler &Filer) {
  struct Size {
    const char *name;
    int32_t *field;
    int32_t def;
  } const sizes[] = {
      {"Cols", &Cols, 80}, {"Rows", &Rows, 25}, {"Height", &Height, 480}, {"Width", &Width, 640}};
  for (const Size &s : sizes) {
    int32_t *f = s.field;
    // Each size is written only when it differs from its default. The lambdas capture the field
    // pointer, so they stay valid after the local table is gone.
    Filer.DefineProperty(
        s.name, [f](const std::string &v) { *f = StrToInt(v); }, [f] { return IntToStr(*f); }, *f != s.def);
  }
  Filer.DefineProperty(
      "TerminalType", [this](const std::string &v) { TerminalType = v; }, [this] { return TerminalType; },
      TerminalType != "vt100");
}

void TScTerminalInfo::AssignTo(TPersistent *Dest) const {
  if (auto *d = dynamic_cast<TScTerminalInfo *>(Dest)) {
    d->Cols = Cols;
    d->Rows = Rows;
    d->Height = Height;
    d->Width = Width;
    d->TerminalType = TerminalType;
  } else {
    TPersistent::AssignTo(Dest);
  }
}

TScSSHConnectionInfo::TScSSHConnectionInfo() = default;

TScSSHConnectionInfo::~TScSSHConnectionInfo() = default;

TScTCPConnection *TScSSHConnectionInfo::GetTCPConnection() {
  // Created on first request. Later calls return the same object until SetTCPConnection replaces
  // it.
  if (!TCPConnection) {
    TCPConnection = new TScTCPConnection();
    TCPConnectionRef = TInterfacePtr<IScTCPConnection>(TCPConnection);
  }
  return TCPConnection;
}

void TScSSHConnectionInfo::SetCiphersClient(const TScSSHCiphers *Value) {
  if (Value != &CiphersClient)
    CiphersClient.Assign(Value);
}

void TScSSHConnectionInfo::SetCiphersServer(const TScSSHCiphers *Value) {
  if (Value != &CiphersServer)
    CiphersServer.Assign(Value);
}

void TScSSHConnectionInfo::SetHMacAlgorithms(const TScSSHHMacAlgorithms *Value) {
  if (Value != &HMacAlgorithms)
    HMacAlgorithms.Assign(Value);
}

void TScSSHConnectionInfoUtils::SetTCPConnection(TScSSHConnectionInfo &Info, TCRVioTcp *Vio) {
  // The old reference is released before the new connection over Vio is stored.
  Info.TCPConnectionRef.reset();
  Info.TCPConnection = nullptr;
  auto *conn = new TScTCPConnection(Vio, false);
  Info.TCPConnectionRef = TInterfacePtr<IScTCPConnection>(conn);
  Info.TCPConnection = conn;
}

TScSSHChannelInfo::TScSSHChannelInfo(TScSSHConnectionInfo *AConnection) : Connection(AConnection) {
  if (Connection)
    UserSecondString = Connection->UserSecondString;
}

std::string TSshUtils::GetIdentification(bool SSH1) {
  return SSH1 ? "SSH-1.5-Velmar-1.0" : "SSH-2.0-Velmar_10.5";
}

int64_t ParseSizeWithSuffix(std::string &S) {
  if (S.empty())
    return 0;
  // Without a suffix the number counts kibibytes, so "2" gives 2048. "1.5M" gives 1.5 × 1048576 =
  // 1572864.
  double multiplier = 1024;
  std::string number = S;
  // Suffixes are tried in the order G, M, K, and the first one found wins.
  for (const auto &[letter, factor] :
       {std::pair<char, double>{'G', 1073741824.0}, {'M', 1048576.0}, {'K', 1024.0}}) {
    const size_t at = S.find(letter);
    if (at != std::string::npos) {
      number = S.substr(0, at);
      multiplier = factor;
      // Cuts the caller's string just after the suffix letter, so any text that follows is
      // dropped.
      S.resize(at + 1);
      break;
    }
  }
  const double value = StrToFloat(Trim(number));
  return static_cast<int64_t>(std::nearbyint(value * multiplier));
}

} // namespace bigcommerce
