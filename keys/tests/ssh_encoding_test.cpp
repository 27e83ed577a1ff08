// The SSH binary encoding: wire bytes of every item, reads past the end, and the stream's growth.
#include <gtest/gtest.h>

#include "keys/ssh_encoding.h"
#include "test_support.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

// Runs one write on a fresh stream and returns its bytes as hex, so each case is compared on its
// exact wire form.
std::string Written(const std::function<void(TSSH2DataStream &)> &Write) {
  TSSH2DataStream s;
  Write(s);
  return ToHex(s.ToBytes());
}

TEST(SSHEncoding, WritesTheWireForms) {
  auto I = [](int64_t v) { return TBigInteger::CreateFromInt64(v); };
  struct Case {
    std::function<void(TSSH2DataStream &)> write;
    const char *hex;
  } cases[] = {
      {[](auto &s) { s.WriteUInt32(0x01020304); }, "01020304"},
      {[](auto &s) { s.WriteMPIntBytes(TBytes{0x80}); }, "000000020080"},
      {[](auto &s) { s.WriteMPIntBytes(TBytes{0x7F}); }, "000000017f"},
      {[](auto &s) { s.WriteMPIntBytes(TBytes()); }, "00000000"},
      {[&](auto &s) { s.WriteMPInt(I(255)); }, "0000000200ff"},
      {[&](auto &s) { s.WriteMPInt(I(0)); }, "0000000100"},
      {[&](auto &s) { s.WriteBitsMPInt(I(255)); }, "00000008ff"},
      {[&](auto &s) { s.WriteBitsMPInt(I(256)); }, "000000090100"},
      {[&](auto &s) { s.WriteBitsMPInt(I(0)); }, "00000000"},
      {[](auto &s) { s.WriteBool(true); }, "01"},
      {[](auto &s) { s.WriteWideString(u""); }, "00000000"},
      {[](auto &s) { s.WriteWideString(u"\u00e9"); }, "00000002c3a9"},
      {[](auto &s) { s.WriteUInt64(256); }, "0000000000000100"},
      {[](auto &s) { s.WriteString("ab"); }, "000000026162"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Written(c.write), c.hex);
  TSSH2DataStream s;
  // Negative numbers are refused rather than encoded.
  EXPECT_THROW(s.WriteMPInt(I(-1)), EScError);
}

TEST(SSHEncoding, ReadsAndRefusesShortData) {
  TSSH2DataReader r(Hex("fffe0000000000000100"
                        "0000000200ff"
                        "00000000"
                        "00000001ff"
                        "02"
                        "000000090100"));
  EXPECT_EQ(r.ReadUInt16(), 65534);
  EXPECT_EQ(r.ReadUInt64(), 256u);
  EXPECT_EQ(r.ReadMPInt().ToString(), "255");
  EXPECT_TRUE(r.ReadMPInt().IsZero());
  // The reader takes the one-byte string ff as 255, not as a negative number.
  EXPECT_EQ(r.ReadMPInt().ToString(), "255");
  // The byte 02 reads as true, so any non-zero byte counts as true.
  EXPECT_TRUE(r.ReadBool());
  EXPECT_EQ(r.ReadBitsMPInt().ToString(), "256");
  EXPECT_EQ(r.GetRemaining(), 0);
  EXPECT_THROW(r.ReadByte(), EScError);
  // Each string is cut short: a length of 5 with only 2 bytes, lengths far past the data, and a
  // 3-byte length word. Every one must raise seUnexpectedEOP.
  for (const char *bad : {"000000054142", "ffffffff", "000000", "80000000"}) {
    TSSHDataReader b(Hex(bad));
    try {
      b.ReadString();
      ADD_FAILURE() << bad;
    } catch (const EScError &e) {
      EXPECT_EQ(e.ErrorCode, seUnexpectedEOP);
    }
  }
  TSSHDataReader empty(Hex("00000000"));
  EXPECT_EQ(empty.ReadString().Length(), 0u);
  // The second argument limits the reader to the first 2 of the 5 bytes.
  TSSHDataReader limited(Hex("0102030405"), 2);
  EXPECT_EQ(limited.ReadUInt16(), 0x0102);
  EXPECT_THROW(limited.ReadByte(), EScError);
  TSSHDataReader buf(Hex("00000003414243"));
  TBytes target(4);
  // Asking for 2 bytes when the stored string is 3 bytes long must throw.
  EXPECT_THROW(buf.ReadBuffer(target, 0, 2), EScError);
}

TEST(SSHEncoding, StreamGrowth) {
  struct Case {
    int32_t initial, written, capacity;
    bool oneWrite;
  } cases[] = {{10, 15, 20, false}, {1024, 1030, 2048, false}, {2000, 5000, 5000, true}};
  for (const auto &c : cases) {
    TSSHDataStream s(c.initial);
    if (c.oneWrite)
      s.WriteBytes(TBytes(static_cast<size_t>(c.written)));
    else
      for (int i = 0; i < c.written; ++i)
        s.WriteByte(static_cast<uint8_t>(i));
    EXPECT_EQ(s.GetCapacity(), c.capacity);
    EXPECT_EQ(s.ToBytes().Length(), static_cast<size_t>(c.written));
  }
}

} // namespace
} // namespace bigcommerce
