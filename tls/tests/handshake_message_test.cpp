// Handshake and record message buffers: framing, growth, big-endian writers, and readers that refuse
// to pass the end of data.
#include <gtest/gtest.h>

#include "tls/handshake_message.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::ErrorCodeOf;
using testing::Hex;
using testing::ToHex;

TEST(HandshakeMessage, BuildsHeaderVectorsAndPatchedLengths) {
  THandshakeMessage m;
  EXPECT_EQ(m.Capacity, 18432);
  m.Init(htServerHelloDone);
  m.Complete();
  // Complete fills the 4-byte header: type 0x0e, then a 24-bit body length, here 0.
  EXPECT_EQ(ToHex(m.GetMessageBytes()), "0e000000");

  m.Init(htCertificate);
  // at marks where the 3-byte length placeholder begins. SkipWrite reserves it, and WriteUInt24At
  // patches it once the fields are written.
  int at = m.WritePosition;
  m.SkipWrite(3);
  m.WriteUInt8(1);
  m.WriteUInt16(0x0203);
  m.WriteUInt24(0x040506);
  m.WriteUInt32(0x0708090A);
  m.WriteUInt64(0x0B0C0D0E0F101112);
  m.WriteVector8(TBytes(300)); // the length byte is taken modulo 256: 44 bytes follow
  // 1+2+3+4+8+1+44 = 63 bytes follow the placeholder, giving 00003f. The header then records 3+63
  // = 66, which is 0x42.
  m.WriteUInt24At(static_cast<uint32_t>(m.WritePosition - at - 3), at);
  m.Complete();
  TBytes bytes = m.GetMessageBytes();
  EXPECT_EQ(ToHex(bytes.Copy(0, 26)), "0b000042"
                                      "00003f"
                                      "01"
                                      "0203"
                                      "040506"
                                      "0708090a"
                                      "0b0c0d0e0f101112"
                                      "2c");
  EXPECT_EQ(bytes.Length(), 4u + 3 + 18 + 1 + 44);
  // At-writers refuse a field that would end past WritePosition, or a negative position. A UInt16
  // at WritePosition-1 would end one byte past.
  EXPECT_EQ(ErrorCodeOf([&] { m.WriteUInt16At(1, m.WritePosition - 1); }), seInvalidInputArgs);
  EXPECT_EQ(ErrorCodeOf([&] { m.WriteUInt8At(1, -1); }), seInvalidInputArgs);

  THandshakeMessage big;
  big.Init(htCertificate);
  big.WriteBuffer(TBytes(20000), 0, 20000);
  EXPECT_EQ(big.Capacity, 18432 + 8192);
}

TEST(HandshakeMessage, ReadersStopAtTheEndOfData) {
  TBytes wire = Hex("02 000005 0102030405 ff"); // one trailing byte after the message
  // Reads are bounded by the header's declared body length of 5, so the trailing ff lies outside
  // the message.
  THandshakeMessage m = THandshakeMessage::CreateFromBuffer(wire, 0);
  EXPECT_EQ(m.Type, htServerHello);
  EXPECT_EQ(m.GetRestCount(), 5);
  EXPECT_EQ(m.ReadUInt16(), 0x0102);
  EXPECT_EQ(m.ReadUInt24(), 0x030405u);
  EXPECT_EQ(m.ReadBytes(0).Length(), 0u);
  EXPECT_EQ(ErrorCodeOf([&] { m.ReadUInt8(); }), seInvalidMessage); // the trailing byte is not the message's

  THandshakeMessage n = THandshakeMessage::CreateFromBuffer(wire, 0);
  n.Skip(3);
  EXPECT_EQ(ErrorCodeOf([&] { n.ReadUInt24(); }), seInvalidMessage);
  // The position counts from the buffer start: a 4-byte header plus 3 skipped bytes gives 7.
  EXPECT_EQ(n.ReadPosition, 7); // a failed read does not move
  EXPECT_EQ(ErrorCodeOf([&] { n.ReadBytes(-1); }), seInvalidMessage);
  EXPECT_EQ(ErrorCodeOf([&] { n.Skip(3); }), seInvalidMessage);
  TBytes target(1);
  // Three bytes pass the message end, and that check comes first. Two bytes fit the message but
  // not the 1-byte target, which is an argument error.
  EXPECT_EQ(ErrorCodeOf([&] { n.ReadBuffer(target, 0, 3); }), seInvalidMessage);
  EXPECT_EQ(ErrorCodeOf([&] { n.ReadBuffer(target, 0, 2); }), seInvalidInputArgs); // the target is short

  // A body length past the buffer, and a header cut short, are refused before any read.
  EXPECT_EQ(ErrorCodeOf([] { THandshakeMessage::CreateFromBuffer(Hex("01 000010 00"), 0); }),
            seInvalidInputArgs);
  // A header cut to 2 of its 4 bytes. The next line uses offset 5, past the end of a 4-byte
  // buffer.
  EXPECT_EQ(ErrorCodeOf([] { THandshakeMessage::CreateFromBuffer(Hex("01 00"), 0); }), seInvalidInputArgs);
  EXPECT_EQ(ErrorCodeOf([] { THandshakeMessage::CreateFromBuffer(Hex("01 000000"), 5); }),
            seInvalidInputArgs);

  // A nested field narrows the readable end until its scope ends.
  THandshakeMessage o = THandshakeMessage::CreateFromBuffer(wire, 0);
  {
    // The limit narrows reads to 2 bytes until its destructor restores the end. A limit larger
    // than the rest (6 > 5) raises when it is constructed.
    TMessageLimit limit(o, 2);
    EXPECT_EQ(o.GetRestCount(), 2);
    EXPECT_EQ(ErrorCodeOf([&] { o.ReadUInt24(); }), seInvalidMessage);
  }
  EXPECT_EQ(o.GetRestCount(), 5);
  EXPECT_EQ(ErrorCodeOf([&] { TMessageLimit limit(o, 6); }), seInvalidMessage);
}

TEST(RecordMessage, CompactsOnlyLargeProcessedPrefixes) {
  TRecordMessage r;
  // A fresh record buffer holds 55296 bytes.
  EXPECT_EQ(r.Data.Length(), 55296u);
  r.ReadOffset = 16384;
  r.WriteOffset = 16390;
  r.Data[16384] = 0xAB;
  // Compacting moves unread bytes to the front once ReadOffset has reached 16384. At 16373 nothing
  // moves, and when everything has been read both offsets return to 0.
  r.Compact();
  EXPECT_EQ(r.ReadOffset, 0);
  EXPECT_EQ(r.WriteOffset, 6);
  EXPECT_EQ(r.Data[0], 0xAB);
  r.ReadOffset = 16383 - 10;
  r.WriteOffset = 16390;
  r.Compact();
  EXPECT_EQ(r.ReadOffset, 16373);
  r.ReadOffset = r.WriteOffset = 100;
  r.Compact();
  EXPECT_EQ(r.WriteOffset, 0);
  r.WriteOffset = 55290;
  // Growth is exact: WriteOffset 55290 plus 10 needed gives 55300.
  r.EnsureCapacity(10);
  EXPECT_EQ(r.Data.Length(), 55300u);

  r.ContentType = ctHandshake;
  r.Major = 3;
  r.Minor = 3;
  r.ReadOffset = 0;
  // The header is type, major, minor and the 16-bit length. 70000 keeps its low 16 bits: 70000 -
  // 65536 = 4464 = 0x1170.
  r.WriteHeader(70000);
  EXPECT_EQ(ToHex(r.Data.Copy(0, 5)), "1603031170");
  TRecordMessageInfo info{ctAlert, 3, 1, 0, 0};
  uint8_t header[5];
  // The header comes from the info's type and version plus the given length: 15, 03 01, 0002.
  info.WriteHeaderTo(header, 2);
  EXPECT_EQ(ToHex(TBytes(header, 5)), "1503010002");
}

} // namespace
} // namespace bigcommerce
