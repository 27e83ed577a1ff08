// Shared-object counting and blob storage in pieces: reads and writes across pieces, truncation,
// compaction, the rollback hand-over and line-end conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datamodel/blob_data.h"
#include "datamodel/shared_object.h"

using namespace bigcommerce;

namespace {

using Blob = TSharedRef<TCRBlobData>;

// Appends pieces holding the given texts, each with the given spare capacity.
void AddPieces(TCRBlobData &blob, const std::vector<std::string> &parts, int spare = 0) {
  // Each piece's capacity is the text length plus the spare, but never below 1: AllocPiece rejects
  // a size of 0, so an empty text with no spare still gets a one-byte piece.
  for (const auto &part : parts) {
    PPieceHeader piece;
    TCRBlobData::AllocPiece(piece, int32_t(part.size()) + spare > 0 ? int32_t(part.size()) + spare : 1);
    std::memcpy(BlobPieceData(piece), part.data(), part.size());
    // Used is set by hand so that only the text counts as content; the spare bytes stay free
    // capacity that later writes can fill.
    piece->Used = int32_t(part.size());
    blob.AppendPiece(piece);
  }
}

// Reads the whole blob in one call: a count of 0 reads from the position to the end, as the read
// cases show.
std::string Content(TCRBlobData &blob) {
  std::string s(blob.GetSize(), '\0');
  // An empty blob gives an empty string without reading at all.
  if (!s.empty())
    blob.Read(0, 0, s.data());
  return s;
}

// The used byte count of each piece in chain order; empty pieces show up as 0.
std::vector<int> Used(const TCRBlobData &blob) {
  std::vector<int> v;
  for (PPieceHeader p = blob.FirstPiece; p; p = BlobPieceNext(p))
    v.push_back(p->Used);
  return v;
}

// The capacity of each piece in chain order, so a test can check how many pieces a write or a
// compaction produced.
std::vector<int> Capacities(const TCRBlobData &blob) {
  std::vector<int> v;
  for (PPieceHeader p = blob.FirstPiece; p; p = p->Next)
    v.push_back(p->Size);
  return v;
}

// A new object starts with a count of 1. AddRef raises the count and returns the same object, and
// Free lowers it again.
TEST(SharedObject, CountingAndRelease) {
  TCRBlobData *obj = new TCRBlobData;
  EXPECT_EQ(obj->GetRefCount(), 1);
  EXPECT_EQ(obj->AddRef(), obj);
  obj->Free();
  EXPECT_EQ(obj->GetRefCount(), 1);
  // The handle is the address of the TSharedObject base, not the address of the derived object.
  EXPECT_EQ(obj->GetHandle(), static_cast<void *>(static_cast<TSharedObject *>(obj)));
  EXPECT_NO_THROW(obj->CheckValid());
  obj->Free(); // destroyed (ASan reports a leak otherwise)
  // Free is also called on a null pointer here, and the call must not fail.
  TSharedObject::Free(nullptr);
}

TEST(BlobData, WritesGrowByPiecesAndOverwriteInPlace) {
  Blob blob(new TCRBlobData);
  EXPECT_TRUE(blob->IsNull);
  // An empty write makes the blob non-null even though its size stays 0. Clear is what makes it
  // null again.
  blob->Write(0, 0, "");
  EXPECT_FALSE(blob->IsNull);
  EXPECT_EQ(blob->GetSize(), 0u);
  blob->Clear();
  EXPECT_TRUE(blob->IsNull);

  // Each write that extends the end adds a piece sized to that write, so two writes of 10 bytes
  // give capacities {10, 10}.
  blob->Write(0, 10, "0123456789");
  blob->Write(10, 10, "abcdefghij");
  EXPECT_EQ(Capacities(*blob), (std::vector<int>{10, 10}));
  blob->Write(1000, 5, "VWXYZ"); // beyond the end: appended
  EXPECT_EQ(Content(*blob), "0123456789abcdefghijVWXYZ");
  // The overwrite at position 8 crosses the piece boundary: bytes 8 and 9 are replaced in the
  // first piece, and bytes 10 and 11 in the second.
  blob->Write(8, 4, "####");
  EXPECT_EQ(Content(*blob), "01234567####cdefghijVWXYZ");
  // Truncate(0) drops every piece but leaves the blob non-null, unlike Clear.
  blob->Truncate(0);
  EXPECT_FALSE(blob->IsNull);
  EXPECT_EQ(blob->FirstPiece, nullptr);

  // A large first write: pieces of the large size, capped by the write's own count.
  Blob large(new TCRBlobData);
  std::vector<uint8_t> bytes(2000000);
  // Varied bytes, so that a piece boundary in the wrong place changes the content compared at the
  // end.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(i * 7);
  large->Write(0, uint32_t(bytes.size()), bytes.data());
  // The 2000000 bytes fill the first 1114078-byte piece, and the remaining 885922 bytes go into a
  // second piece of the same capacity (1114078 + 885922 = 2000000).
  EXPECT_EQ(Capacities(*large), (std::vector<int>{1114078, 1114078}));
  EXPECT_EQ(Used(*large), (std::vector<int>{1114078, 885922}));
  std::vector<uint8_t> back(bytes.size());
  EXPECT_EQ(large->Read(0, 0, back.data()), bytes.size());
  EXPECT_EQ(back, bytes);
}

TEST(BlobData, WriteIntoMiddlePieceWithSpareCapacityOverwrites) {
  Blob blob(new TCRBlobData);
  AddPieces(*blob, {"abcde", "fghij"}, 5);
  // Position 5 is the start of the second piece, so "fgh" is overwritten in place and the size
  // stays 10.
  blob->Write(5, 3, "XYZ");
  EXPECT_EQ(Content(*blob), "abcdeXYZij");
  blob->Write(10, 2, "!!"); // the end: the last piece's spare capacity takes it
  // The second piece grows from 5 to 7 used bytes within its capacity of 10, and no piece is
  // added.
  EXPECT_EQ(Used(*blob), (std::vector<int>{5, 7}));
  EXPECT_EQ(Content(*blob), "abcdeXYZij!!");
}

TEST(BlobData, ReadsAcrossPieces) {
  Blob blob(new TCRBlobData);
  // The empty piece must not shift the offsets: case {3, 3} reads "d" from the first piece and
  // "ef" from the third.
  AddPieces(*blob, {"abcd", "", "efgh", "ijkl"});
  const struct {
    uint32_t Position, Count;
    std::string Expected;
  } cases[] = {{5, 0, "fghijkl"}, {3, 3, "def"}, {10, 100, "kl"},
               {12, 1, ""},       {13, 1, ""},   {0, 12, "abcdefghijkl"}};
  for (const auto &c : cases) {
    char buf[16] = {};
    EXPECT_EQ(blob->Read(c.Position, c.Count, buf), c.Expected.size()) << c.Position;
    EXPECT_EQ(std::string(buf, c.Expected.size()), c.Expected);
  }
  Blob empty(new TCRBlobData);
  char buf[4];
  EXPECT_EQ(empty->Read(0, 4, buf), 0u);
}

TEST(BlobData, TruncateCompressAndSetSize) {
  Blob blob(new TCRBlobData);
  AddPieces(*blob, {"abcde", "fghij"});
  // Truncate keeps both pieces and sets the second one's used count to 0.
  blob->Truncate(3);
  EXPECT_EQ(Used(*blob), (std::vector<int>{3, 0}));
  EXPECT_EQ(blob->GetSize(), 3u);
  // Compress drops the empty piece and shrinks the first piece's capacity to its 3 used bytes.
  blob->Compress();
  EXPECT_EQ(Capacities(*blob), (std::vector<int>{3}));
  // Growing to 8 appends a new piece holding 5 zero bytes after "abc".
  blob->SetSize(8);
  EXPECT_EQ(Content(*blob), std::string("abc\0\0\0\0\0", 8));
  EXPECT_EQ(Used(*blob), (std::vector<int>{3, 5}));
  blob->SetSize(2);
  EXPECT_EQ(Content(*blob), "ab");
  PPieceHeader none = nullptr;
  // AllocPiece with a size of 0 fails an assertion.
  EXPECT_THROW(TCRBlobData::AllocPiece(none, 0), EAssertionFailed);
}

TEST(BlobData, Defrag) {
  Blob blob(new TCRBlobData);
  AddPieces(*blob, {"a", "", "bc", "def"});
  // The pieces are at most 4 bytes after Defrag: the 6 bytes "abcdef" become pieces of 4 and 2.
  blob->Defrag(4);
  EXPECT_EQ(Used(*blob), (std::vector<int>{4, 2}));
  EXPECT_EQ(Content(*blob), "abcdef");

  Blob big(new TCRBlobData);
  AddPieces(*big, {"0123456789", "ab", "cdefgh", "", "ijk"});
  // The 10-byte piece is already over 8 and stays as it is. "ab" and "cdefgh" join into one piece
  // of 8, and "ijk" stays at 3 after the empty piece is dropped.
  big->Defrag(8);
  EXPECT_EQ(Used(*big), (std::vector<int>{10, 8, 3}));
  EXPECT_EQ(Content(*big), "0123456789abcdefghijk");
  // With 0, all 21 bytes end up in a single piece.
  big->Defrag(0);
  EXPECT_EQ(Used(*big), (std::vector<int>{21}));
  EXPECT_EQ(Content(*big), "0123456789abcdefghijk");
}

TEST(BlobData, CopyToHandsOverTheChain) {
  Blob blob(new TCRBlobData), rollback(new TCRBlobData);
  AddPieces(*blob, {"abc", "def"});
  PPieceHeader oldFirst = blob->FirstPiece;
  // The flag is set here so that, after the hand-over, the rollback's IsNull can be checked.
  blob->IsNull = false;
  blob->CopyTo(*rollback);
  // The rollback receives the original chain itself; its first piece is the same pointer.
  EXPECT_EQ(rollback->FirstPiece, oldFirst);
  EXPECT_FALSE(rollback->IsNull);
  EXPECT_EQ(Content(*rollback), "abcdef");
  // The source keeps the same content in one new piece of 6 bytes.
  EXPECT_EQ(Capacities(*blob), (std::vector<int>{6}));
  EXPECT_EQ(Content(*blob), "abcdef");
  rollback->FreePiece(rollback->FirstPiece); // the moved pieces belong to their new owner
  // Freeing the first piece leaves "def", which shows the rollback holds the original two pieces.
  EXPECT_EQ(Content(*rollback), "def");
}

TEST(BlobData, LineEnds) {
  const struct {
    std::vector<std::string> Pieces;
    bool Add;
    std::string Expected;
  } cases[] = {
      {{"a\nb\r\nc\r"}, true, "a\r\nb\r\nc\r"},
      {{"a\r\nb\rc\n"}, false, "a\nb\rc\n"},
      {{"x\r", "\ny"}, true, "x\r\ny"},
      {{"x\r", "\n", "y\nz"}, false, "x\ny\nz"},
      {{"x\r", "\n", "\rq"}, false, "x\n\rq"},
      {{"\r"}, false, "\r"},
      {{""}, true, ""},
  };
  for (const auto &c : cases) {
    Blob blob(new TCRBlobData);
    AddPieces(*blob, c.Pieces);
    if (c.Add)
      blob->AddCRAnsi();
    else
      blob->RemoveCRAnsi();
    EXPECT_EQ(Content(*blob), c.Expected);
  }
  Blob three(new TCRBlobData);
  AddPieces(*three, {"\n\n\n"});
  three->AddCRAnsi();
  // Three line feeds grow to 6 bytes, held in a single piece of that capacity.
  EXPECT_EQ(Capacities(*three), (std::vector<int>{6}));
  EXPECT_EQ(Content(*three), "\r\n\r\n\r\n");

  // Small output pieces: the content stays whole across them.
  Blob small(new TCRBlobData);
  // Output pieces of 8 bytes force the 20 bytes produced to span several pieces.
  small->PieceSize = 8;
  AddPieces(*small, {"ab\ncd\nef\ngh\nij\n"});
  small->AddCRAnsi();
  EXPECT_EQ(Content(*small), "ab\r\ncd\r\nef\r\ngh\r\nij\r\n");
  small->RemoveCRAnsi();
  EXPECT_EQ(Content(*small), "ab\ncd\nef\ngh\nij\n");

  const std::u16string wide = u"a\nb\r\n\u00e9";
  Blob w(new TCRBlobData);
  std::string bytes(reinterpret_cast<const char *>(wide.data()), wide.size() * 2);
  AddPieces(*w, {bytes.substr(0, 3), bytes.substr(3)}); // a unit split between pieces
  w->AddCRWide();
  const std::u16string added = u"a\r\nb\r\n\u00e9";
  // Only the line feed after "a" gains a carriage return; "é" stays one 16-bit unit.
  EXPECT_EQ(Content(*w), std::string(reinterpret_cast<const char *>(added.data()), added.size() * 2));
  w->RemoveCRWide();
  const std::u16string removed = u"a\nb\n\u00e9";
  EXPECT_EQ(Content(*w), std::string(reinterpret_cast<const char *>(removed.data()), removed.size() * 2));
  w->Write(w->GetSize(), 1, "Z"); // an odd last byte survives both directions
  w->AddCRWide();
  w->RemoveCRWide();
  EXPECT_EQ(Content(*w),
            std::string(reinterpret_cast<const char *>(removed.data()), removed.size() * 2) + "Z");
}

TEST(BlobData, TextSizesAndPositions) {
  Blob wide(new TCRBlobData);
  const std::u16string text = u"ab\u00e9\u20ac";
  wide->Write(0, uint32_t(text.size() * 2), text.data());
  // UTF-8 sizes per character: "a" and "b" take 1 byte each, "é" takes 2 and "€" takes 3, for 7
  // bytes.
  EXPECT_EQ(wide->GetAnsiTextSize(), 2u + 2 + 3);
  Blob ansi(new TCRBlobData);
  AddPieces(*ansi, {"ab\xc3\xa9", "\xe2\x82\xac"});
  // The 7 UTF-8 bytes decode to 4 characters, which take 8 bytes as UTF-16, even though "€" is
  // split between pieces.
  EXPECT_EQ(ansi->GetWideTextSize(), 8u);
  EXPECT_EQ(TCRBlobData::AnsiPosToWidePos(7), 14u);
  // Byte positions convert by doubling (7 to 14) and by halving rounded down (7 to 3).
  EXPECT_EQ(TCRBlobData::WidePosToAnsiPos(7), 3u);
}

} // namespace
