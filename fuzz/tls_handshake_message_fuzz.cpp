// The handshake message reader over arbitrary bytes: a hello's fixed fields, vectors and extension
// block, and a read sequence chosen by the input; every failure is the system's exception and the read
// position never passes the end of data.
#include <cstddef>
#include <cstdint>

#include "crypto/random_generator.h"
#include "keys/ec_cryptography.h"
#include "tls/hello_extensions.h"

using namespace bigcommerce;

namespace {

void ReadHello(THandshakeMessage &M) {
  M.ReadUInt16();
  M.Skip(32);
  M.ReadBytes(M.ReadUInt8());
  {
    TMessageLimit suites(M, M.ReadUInt16());
    while (M.GetRestCount() > 0)
      M.ReadUInt16();
  }
  M.ReadBytes(M.ReadUInt8());
  TTLSHelloExtensions list;
  list.Read(M, M.Type == htClientHello ? ceServer : ceClient);
}

void ReadSequence(THandshakeMessage &M, const uint8_t *Ops, size_t Count) {
  for (size_t i = 0; i < Count; ++i) {
    switch (Ops[i] % 8) {
    case 0:
      M.ReadUInt8();
      break;
    case 1:
      M.ReadUInt16();
      break;
    case 2:
      M.ReadUInt24();
      break;
    case 3:
      M.ReadUInt32();
      break;
    case 4:
      M.ReadUInt64();
      break;
    case 5:
      M.ReadBytes(Ops[i] / 8);
      break;
    case 6:
      M.Skip(Ops[i] / 8 - 8);
      break;
    default: {
      TMessageLimit limit(M, Ops[i] / 8);
      M.ReadBytes(M.GetRestCount());
    }
    }
    if (M.ReadPosition > M.WritePosition || M.WritePosition > static_cast<int>(M.Data.Length()))
      __builtin_trap();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static bool started = [] {
    StartRandomGenerators();
    RegisterECCryptographyClasses();
    return true;
  }();
  (void)started;
  if (Size < 2)
    return 0;
  size_t ops = Data[1] % 16;
  if (Size < 2 + ops)
    return 0;
  TBytes buffer(Data + 2 + ops, Size - 2 - ops);
  try {
    THandshakeMessage m = THandshakeMessage::CreateFromBuffer(buffer, 0);
    if (Data[0] & 1)
      ReadHello(m);
    else
      ReadSequence(m, Data + 2, ops);
  } catch (const Exception &) {
  }
  return 0;
}
