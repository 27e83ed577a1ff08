// Hello extension blocks from arbitrary bytes, read by either side: every failure is the system's
// exception, and a block that reads (without key shares or pre-shared keys) writes back to bytes that
// read again; from the second writing on the bytes stay the same (the first may only normalise, for
// example an empty block written as a zero length).
#include <cstddef>
#include <cstdint>

#include "crypto/random_generator.h"
#include "keys/ec_cryptography.h"
#include "tls/extensions_algorithms.h"
#include "tls/extensions_tls13.h"

using namespace bigcommerce;

namespace {

TBytes WriteBlock(TTLSHelloExtensions &List, TScSSLConnectionEnd End) {
  THandshakeMessage m;
  m.Init(End == ceClient ? htClientHello : htServerHello);
  List.PadClientHello = false;
  List.Write(m, End, spTls12);
  return m.GetBody();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static bool started = [] {
    StartRandomGenerators();
    RegisterECCryptographyClasses();
    return true;
  }();
  (void)started;
  if (Size < 1)
    return 0;
  TScSSLConnectionEnd reader = (Data[0] & 1) ? ceServer : ceClient;
  TScSSLConnectionEnd writer = reader == ceServer ? ceClient : ceServer;
  TTLSHelloExtensions list;
  try {
    THandshakeMessage m = THandshakeMessage::CreateFromBody(htClientHello, TBytes(Data + 1, Size - 1));
    list.Read(m, reader);
  } catch (const Exception &) {
    return 0;
  }
  list.RemoveByClass(TTLSKeyShareExtension::ClassInfo());
  list.RemoveByClass(TTLSPreSharedKeyExtension::ClassInfo());
  TBytes first;
  try {
    first = WriteBlock(list, writer);
  } catch (const EScError &) {
    return 0; // a value that cannot be written back (an over-long name, a field of the other side)
  }
  auto rewrite = [&](const TBytes &Block) {
    TTLSHelloExtensions again;
    THandshakeMessage m2 = THandshakeMessage::CreateFromBody(htClientHello, Block);
    again.Read(m2, reader);
    if (m2.GetRestCount() != 0)
      __builtin_trap();
    return WriteBlock(again, writer);
  };
  TBytes second = rewrite(first);
  if (!second.Equals(rewrite(second)))
    __builtin_trap();
  return 0;
}
