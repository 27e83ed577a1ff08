// The SSH binary reader over arbitrary bytes: every read fails only with the system's exception, and
// an mpint or string that reads writes back to bytes that read to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "keys/ssh_encoding.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  TBytes input(data + 1, size - 1);
  TSSH2DataReader reader(input);
  try {
    for (int step = 0; step < 64 && reader.GetRemaining() > 0; ++step) {
      switch ((data[0] >> (step % 4 * 2)) & 3) {
      case 0: {
        TBigInteger v = reader.ReadMPInt();
        TSSH2DataStream s;
        s.WriteMPInt(v);
        TSSH2DataReader again(s.ToBytes());
        if (!again.ReadMPInt().Equals(v))
          std::abort();
        break;
      }
      case 1: {
        TBytes str = reader.ReadString();
        TSSH2DataStream s;
        s.WriteAsString(str);
        TSSH2DataReader again(s.ToBytes());
        if (!again.ReadString().Equals(str))
          std::abort();
        break;
      }
      case 2: {
        TBigInteger v = reader.ReadBitsMPInt();
        TSSH2DataStream s;
        s.WriteBitsMPInt(v);
        TSSH2DataReader again(s.ToBytes());
        if (!again.ReadBitsMPInt().Equals(v))
          std::abort();
        break;
      }
      default:
        reader.ReadUInt32();
        reader.ReadBool();
        break;
      }
    }
  } catch (const Exception &) {
  }
  return 0;
}
