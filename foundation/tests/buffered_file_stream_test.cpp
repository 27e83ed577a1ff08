/*
 * Tests TBufferedFileStream on real files in a per-process temporary directory: byte-by-byte reads
 * served from one buffer fill, writes past the end, transfers at least as large as the buffer, and
 * resizing while writes are still pending. The fixture creates the directory in SetUp and removes
 * it, with every file in it, in TearDown. File writes a file, or only builds its path when create
 * is false, and Content reads a file back whole after the stream is gone. Counts of read calls
 * come from the kernel's per-process I/O counters, and the first test is skipped where those
 * counters cannot be read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "foundation/buffered_file_stream.h"

using namespace bigcommerce;
namespace fs = std::filesystem;

namespace {

// Read system calls made by this process so far, as the kernel counts them.
long ReadCalls() {
  // Scans the key/value pairs of /proc/self/io for "syscr:"; -1 means the file or that key could
  // not be read.
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value)
    if (key == "syscr:")
      return value;
  return -1;
}

class BufferedFileStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test runs that happen at the same time from sharing a directory.
    dir_ = fs::temp_directory_path() / ("bc_buffered_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string File(const char *name, const std::string &content = std::string(), bool create = true) {
    std::string path = (dir_ / name).string();
    if (create)
      std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string Content(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  fs::path dir_;
};

// Cycles 100 bytes through A..Z, so each offset can be read off its letter: byte 10 is 'K'.
std::string Hundred() {
  std::string s;
  for (int i = 0; i < 100; ++i)
    s += char('A' + i % 26);
  return s;
}

} // namespace

TEST_F(BufferedFileStreamTest, ByteByByteReadsTouchTheFileOnce) {
  std::string path = File("hundred", Hundred());
  if (ReadCalls() < 0)
    GTEST_SKIP() << "the kernel's per-process I/O counters are not readable here";
  // ReadCalls opens and reads a file itself, so its own cost is measured first and subtracted from
  // every later count.
  long cost = ReadCalls();
  cost = ReadCalls() - cost; // what one measurement itself costs
  long before = ReadCalls();
  TBufferedFileStream s(path, fmOpenRead, 4096);
  EXPECT_EQ(ReadCalls() - before, cost + 1); // the construction fills the buffer
  std::string got;
  before = ReadCalls();
  char c;
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(s.Read(&c, 1), 1);
    got += c;
  }
  // All 100 one-byte reads come from the 4096-byte buffer and add no read call.
  EXPECT_EQ(ReadCalls() - before, cost);
  EXPECT_EQ(got, Hundred());
  // Seeking inside the window and reading again costs nothing.
  before = ReadCalls();
  EXPECT_EQ(s.Seek(10, soBeginning), 10);
  char four[4];
  EXPECT_EQ(s.Read(four, 4), 4);
  EXPECT_EQ(std::string(four, 4), "KLMN");
  EXPECT_EQ(ReadCalls() - before, cost);
  // Position 100 is the end of the 100-byte file.
  s.Seek(100, soBeginning);
  before = ReadCalls();
  EXPECT_EQ(s.Read(&c, 1), 0); // the 101st read refills at the end and finds nothing
  EXPECT_EQ(ReadCalls() - before, cost + 1);
}

TEST_F(BufferedFileStreamTest, WritesReachTheFile) {
  std::string path = File("new", "", false);
  {
    TBufferedFileStream s(path, fmCreate, 4096);
    // The closing brace ends the stream's life before Content reads the file back.
    s.Write("0123456789", 10);
  }
  EXPECT_EQ(Content(path), "0123456789");

  // A write 50 bytes past the end leaves a gap of zeros, never stale buffer content.
  std::string gap = File("gap", Hundred());
  {
    TBufferedFileStream s(gap, fmOpenReadWrite, 4096);
    char c;
    // This one-byte read fills the buffer with the whole 100-byte file before the seek to 150.
    s.Read(&c, 1);
    EXPECT_EQ(s.Seek(150, soBeginning), 150);
    s.Write("xxxxxxxxxx", 10);
  }
  std::string content = Content(gap);
  ASSERT_EQ(content.size(), 160u);
  EXPECT_EQ(content.substr(0, 100), Hundred());
  EXPECT_EQ(content.substr(100, 50), std::string(50, '\0'));
  EXPECT_EQ(content.substr(150), "xxxxxxxxxx");
}

TEST_F(BufferedFileStreamTest, LargeTransfersBypassTheBufferConsistently) {
  std::string path = File("large", Hundred());
  // A 16-byte buffer makes the 16-byte read and the 20-byte write below at least as large as the
  // buffer.
  TBufferedFileStream s(path, fmOpenReadWrite, 16);
  s.Write("ab", 2); // buffered at 0
  char block[16];
  long before = ReadCalls();
  EXPECT_EQ(s.Read(block, 16), 16); // exactly the buffer size: straight from the file, after write-back
  // The call count is checked only where the counters can be read.
  if (before >= 0) {
    EXPECT_GE(ReadCalls() - before, 1);
  }
  // The read starts at 2, after the two written bytes, so it returns file bytes 2..17.
  EXPECT_EQ(std::string(block, 16), Hundred().substr(2, 16));
  // Written at positions 18..37, inside the file's existing 100 bytes.
  EXPECT_EQ(s.Write("ZZZZZZZZZZZZZZZZZZZZ", 20), 20);
  EXPECT_EQ(s.Seek(0, soBeginning), 0);
  char head[4];
  s.Read(head, 4);
  // The buffered "ab" was written back before the large read, so bytes 0..1 hold it and bytes 2..3
  // still hold the original 'C' and 'D'.
  EXPECT_EQ(std::string(head, 4), "abCD");
  EXPECT_EQ(s.Seek(18, soBeginning), 18);
  s.Read(head, 4);
  EXPECT_EQ(std::string(head, 4), "ZZZZ");
  // The size stays 100 because the 20 bytes written at 18 stayed inside the file.
  EXPECT_EQ(s.Seek(0, soEnd), 100);
  EXPECT_EQ(s.Size(), 100);
  EXPECT_EQ(s.Seek(-10, soCurrent), 90);
}

TEST_F(BufferedFileStreamTest, TruncatingWritesBackPendingChangesFirst) {
  std::string path = File("trunc", Hundred());
  {
    TBufferedFileStream s(path, fmOpenReadWrite, 4096);
    // The "**" at 5..6 is still pending when SetSize(20) runs; position 7 is below the new size
    // and is kept.
    s.Seek(5, soBeginning);
    s.Write("**", 2);
    s.SetSize(20);
    EXPECT_EQ(s.Position(), 7);
    EXPECT_EQ(s.Seek(0, soEnd), 20);
    s.SetSize(30); // growing keeps the position
    EXPECT_EQ(s.Position(), 20);
    // Writing at 20 after growing to 30 leaves bytes 21..29 as zeros.
    s.Write("!", 1);
  }
  std::string content = Content(path);
  ASSERT_EQ(content.size(), 30u);
  EXPECT_EQ(content.substr(0, 20), Hundred().substr(0, 5) + "**" + Hundred().substr(7, 13));
  EXPECT_EQ(content[20], '!');
  EXPECT_EQ(content.substr(21), std::string(9, '\0'));
  // Opening for reading inside a directory that does not exist raises EFOpenError.
  EXPECT_THROW(TBufferedFileStream((dir_ / "missing" / "x").string(), fmOpenRead), EFOpenError);
}
