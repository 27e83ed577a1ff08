// Runs a secure controller over a fuzz input: the input is the byte stream the peer sends, handed over
// in pieces of Piece bytes; what this side sends is dropped. Every flight must end in the system's
// exception or a finished handshake, never a crash, a hang or a read past the data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "certs/certificate.h"

#include "tls/secure_controller.h"

namespace bigcommerce {

inline void RunControllerOverInput(TScSecurityOptions &Options, THandshakeLayerClass LayerClass,
                                   const uint8_t *Data, size_t Size, size_t Piece) {
  size_t offset = 0;
  try {
    TSecureController controller(Options, LayerClass);
    controller.OnSendData = [](const uint8_t *, int, int) {};
    controller.OnReceiveData = [&](TBytes &Buffer, int At, int Count) {
      const size_t n = std::min({Piece, Size - offset, static_cast<size_t>(Count)});
      if (n == 0)
        return 0;
      if (static_cast<size_t>(At) + n > Buffer.Length())
        __builtin_trap();
      std::memcpy(Buffer.data() + At, Data + offset, n);
      offset += n;
      return static_cast<int>(n);
    };
    controller.Start();
    uint8_t sink[4096];
    while (controller.Read(sink, 0, sizeof sink) > 0) {
    }
  } catch (const Exception &) {
  }
}

// The first two input bytes: a mode the target reads as it likes and the size of the pieces the peer's
// bytes arrive in (1 to 128); false when the input is shorter.
inline bool TakeFuzzHeader(const uint8_t *&Data, size_t &Size, uint8_t &Mode, size_t &Piece) {
  if (Size < 2)
    return false;
  Mode = Data[0];
  Piece = 1 + Data[1] % 128;
  Data += 2;
  Size -= 2;
  return true;
}

// The certificates a fuzzed side hands over when asked for its own.
struct TFuzzOwnCertificates {
  std::vector<TScCertificate *> List;
  void OnCertificateRequest(TObject *, const TScDistinguishedNameList *, std::vector<TScCertificate *> &Out) {
    Out = List;
  }
};

// A certificate with its private key from tls/tests/data/servers (Name.pem, Name.key).
inline std::unique_ptr<TScCertificate> LoadFuzzCertificate(const std::string &Name) {
  // This file's name as the compiler saw it: relative names are relative to the build folder, the
  // parent of the executable's folder.
  std::string dir = __FILE__;
  if (dir.empty() || dir[0] != '/') {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string self(exe, n > 0 ? static_cast<size_t>(n) : 0);
    self = self.substr(0, self.rfind('/'));
    dir = self.substr(0, self.rfind('/')) + "/" + dir;
  }
  dir = dir.substr(0, dir.rfind('/')) + "/../tls/tests/data/servers/";
  auto cert = std::make_unique<TScCertificate>();
  cert->ImportFromFile(dir + Name + ".pem");
  cert->GetKey()->ImportFromFile(dir + Name + ".key", "");
  return cert;
}

} // namespace bigcommerce
