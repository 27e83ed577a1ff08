/*
 * Exercises the stream classes. Memory streams zero-fill any gap left by a write past their end. A
 * byte-array stream shares storage with its array until it grows. File streams handle 64-bit
 * sizes, open modes, error messages and share-mode conflicts between streams on the same file.
 * TempFile gives each file test its own path, created empty by mkstemp and unlinked when it goes
 * out of scope, so the streams inside open a file that already exists.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "rtl/streams.h"

using namespace bigcommerce;

namespace {
// Holds a unique file path for one test. The descriptor from mkstemp is closed at once so only the
// name is used. Each TempFile is declared before the streams that use it, so it is destroyed last
// and removes the file only after those streams are gone.
struct TempFile {
  std::string path;
  TempFile() {
    char buf[] = "/tmp/rtl_stream_XXXXXX";
    int fd = mkstemp(buf);
    close(fd);
    path = buf;
  }
  ~TempFile() { unlink(path.c_str()); }
};
} // namespace

TEST(Streams, MemoryStreamReadWriteSeek) {
  TMemoryStream m;
  m.WriteBuffer("hello", 5);
  EXPECT_EQ(m.Size(), 5);
  EXPECT_EQ(m.Seek(8, soBeginning), 8);  // past the end: a later write fills the gap with zeros
  m.WriteBuffer("!", 1);
  EXPECT_EQ(m.Size(), 9);
  // Seeking from the end is relative to Size 9, so -4 lands at 5, where the three zero gap bytes
  // and '!' remain. Read then returns only those 4 of the 8 bytes asked for.
  EXPECT_EQ(m.Seek(-4, soEnd), 5);
  char buf[16] = {1, 1, 1, 1};
  EXPECT_EQ(m.Read(buf, 8), 4);
  EXPECT_EQ(std::string(buf, 4), std::string("\0\0\0!", 4));
  m.SetPosition(0);
  // ReadBuffer, unlike Read, treats a short read as an error: only 9 bytes exist from position 0,
  // so asking for 10 throws.
  try {
    m.ReadBuffer(buf, 10);
    FAIL();
  } catch (const EReadError &e) {
    EXPECT_STREQ(e.what(), "Stream read error");
    EXPECT_TRUE(e.InheritsFrom("EStreamError"));
  }
  m.SetSize(2);
  EXPECT_EQ(m.Position(), 2);
  TStringStream s("abc");
  TMemoryStream copy;
  // A count of 0 is expected to copy all three bytes of the string stream and report that count.
  EXPECT_EQ(copy.CopyFrom(s, 0), 3);
  EXPECT_EQ(std::string(static_cast<const char *>(copy.Memory()), 3), "abc");
}

TEST(Streams, BytesStreamSharesItsArray) {
  TBytesStream b(TBytes{1, 2, 3});
  TBytes view = b.Bytes();
  view[0] = 9;  // the stream's bytes are the array's bytes
  uint8_t x;
  b.ReadBuffer(&x, 1);
  EXPECT_EQ(x, 9);
  // Appending two bytes at the end grows Size from 3 to 5. Bytes() may hold more capacity than
  // Size, hence the GE check.
  b.Seek(0, soEnd);
  b.WriteBuffer("\x04\x05", 2);
  EXPECT_EQ(b.Size(), 5);
  EXPECT_GE(b.Bytes().Length(), 5u);
  EXPECT_EQ(b.Bytes()[4], 5);
  EXPECT_EQ(view.Length(), 3u);  // growing gave the stream a private copy; the old holder keeps its view
}

TEST(Streams, FileStreamModesAndSixtyFourBitSize) {
  TempFile f;
  {
    TFileStream w(f.path, fmCreate);
    w.WriteBuffer("data", 4);
    // The 5 GiB size only has to fit in 64 bits. Shrinking back to 4 afterwards leaves just "data"
    // for the reader below.
    w.SetSize(int64_t(5) << 30);  // sparse 5 GiB
    EXPECT_EQ(w.Size(), int64_t(5) << 30);
    EXPECT_EQ(w.Seek(-1, soEnd), (int64_t(5) << 30) - 1);
    w.SetSize(4);
  }
  TFileStream r(f.path, fmOpenRead);
  char buf[4];
  r.ReadBuffer(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "data");
  // A stream opened with fmOpenRead refuses writes with EWriteError.
  EXPECT_THROW(r.WriteBuffer("x", 1), EWriteError);
  try {
    TFileStream missing("/nonexistent/dir/file", fmOpenRead);
    FAIL();
  } catch (const EFOpenError &e) {
    // The message quotes the path and appends the system's error text for the missing directory.
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"/nonexistent/dir/file\". No such file or directory");
  }
  // Creating in a missing directory raises the create-specific error, not the open error.
  EXPECT_THROW(TFileStream("/nonexistent/dir/file", fmCreate), EFCreateError);
}

TEST(Streams, FileShareModesAreHonouredBetweenStreams) {
  struct Case {
    uint16_t first, second;
    bool secondOpens;
  };
  // Each case keeps a first stream open while a second open with its own mode is tried, and
  // secondOpens says whether the pair can coexist. For example, two readers that both deny writing
  // coexist, but a read-write open against a deny-write reader is refused.
  const Case cases[] = {
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
      {fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyNone, false},
      {fmOpenRead | fmShareDenyWrite, fmCreate, false},
      {fmOpenReadWrite | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, false},
      {fmOpenReadWrite | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
      {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
      {fmOpenWrite | fmShareDenyRead, fmOpenRead, false},
      {fmOpenWrite | fmShareDenyRead, fmOpenWrite | fmShareDenyNone, true},
      {fmOpenRead, fmOpenRead | fmShareExclusive, false},
  };
  TempFile f;
  {
    TFileStream w(f.path, fmCreate);
    w.WriteBuffer("keep", 4);
  }
  // The first stream of each case is destroyed at the end of its iteration, so a conflict never
  // carries into the next case.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    TFileStream first(f.path, cases[i].first);
    if (cases[i].secondOpens) {
      EXPECT_NO_THROW(TFileStream(f.path, cases[i].second));
    } else {
      EXPECT_THROW(TFileStream(f.path, cases[i].second), EStreamError);
    }
  }
  {
    TFileStream r(f.path, fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(r.Size(), 4);  // the refused create did not truncate the file
  }
  TFileStream again(f.path, fmOpenReadWrite | fmShareExclusive);  // conflicts end with their streams
  EXPECT_THROW(TFileStream(f.path, fmOpenRead), EFOpenError);
}
