// Runs a secure controller over a fuzz input: the input is the byte stream the peer sends, handed over
// in pieces of Piece bytes; what this side sends is dropped. Every flight must end in the system's
// exception or a finished handshake, never a crash, a hang or a read past the data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

} // namespace bigcommerce
