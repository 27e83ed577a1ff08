// Blobs: null and empty states, text widths, cached mode with rollback, sharing and copying.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "datamodel/blob.h"
#include "rtl/streams.h"

using namespace bigcommerce;

namespace {

using BlobRef = TSharedRef<TBlob>;

TEST(Blob, NullEmptyAndText) {
  BlobRef blob(new TCompressedBlob);
  EXPECT_STREQ(blob->ClassName(), "TCompressedBlob");
  EXPECT_TRUE(blob->InheritsFromClassName("TSharedObject"));
  // A new blob is both null and empty. An empty string or empty bytes make it non-null while it
  // stays empty.
  EXPECT_TRUE(blob->IsNull());
  EXPECT_TRUE(blob->IsEmpty());
  EXPECT_EQ(blob->GetSize(), 0u);
  blob->SetAsString("");
  EXPECT_FALSE(blob->IsNull());
  EXPECT_TRUE(blob->IsEmpty());
  blob->Clear();
  EXPECT_TRUE(blob->IsNull());
  blob->SetAsBytes(TBytes{});
  EXPECT_FALSE(blob->IsNull());

  blob->SetAsString("abc");
  blob->SetIsUnicode(true);
  // Switching the width converts the content: 3 bytes become 6 and then 3 again.
  EXPECT_EQ(blob->GetSize(), 6u);
  EXPECT_EQ(blob->GetAsWideString(), u"abc");
  blob->SetIsUnicode(false);
  EXPECT_EQ(blob->GetSize(), 3u);
  EXPECT_EQ(blob->GetAsString(), "abc");

  blob->SetAsWideString(u"caf\u00e9");
  // Wide text in an 8-bit blob is stored as UTF-8. "é" takes 2 of its 5 bytes, while the wide size
  // is 4 characters, or 8 bytes.
  EXPECT_EQ(blob->GetAsString(), "caf\xc3\xa9"); // UTF-8 bytes in an 8-bit blob
  EXPECT_EQ(blob->GetWideTextSize(), 8u);
  // The 8-bit text size is asked of a blob that is not wide, and the call fails an assertion.
  EXPECT_THROW(blob->GetAnsiTextSize(), EAssertionFailed);

  BlobRef wide(new TBlob(true));
  wide->SetAsString("\xe2\x82\xac!");
  EXPECT_EQ(wide->GetAsWideString(), u"\u20ac!");
  EXPECT_EQ(wide->GetAsString(), "\xe2\x82\xac!");
  // "€!" takes 4 UTF-8 bytes but is stored as 2 UTF-16 units.
  EXPECT_EQ(wide->GetAnsiTextSize(), 4u);
  EXPECT_EQ(wide->AnsiPosToWidePos(7), 14u);
  // On a wide blob only the 8-bit to wide conversion is allowed; the other direction fails an
  // assertion.
  EXPECT_THROW(wide->WidePosToAnsiPos(7), EAssertionFailed);
  wide->SetAsString("ab\ncd");
  wide->AddCR();
  EXPECT_EQ(wide->GetAsWideString(), u"ab\r\ncd");
  wide->RemoveCR();
  EXPECT_EQ(wide->GetAsWideString(), u"ab\ncd");
  TBytes odd{0x41, 0x00, 0x42};
  wide->SetAsBytes(odd);
  // With an odd byte count the last byte is left out of the wide string.
  EXPECT_EQ(wide->GetAsWideString(), std::u16string(u"AB"));
}

TEST(Blob, CachedModeRollback) {
  BlobRef blob(new TBlob);
  // EnableRollback fails unless the blob is in cached mode.
  EXPECT_THROW(blob->EnableRollback(), Exception);
  try {
    blob->EnableRollback();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "Blob must be in cached mode");
  }
  blob->Write(0, 2, "hi"); // not cached: simply writes
  EXPECT_FALSE(blob->HasRollback());

  blob->Clear();
  blob->SetCachedMode();
  blob->SetAsString("x");
  EXPECT_TRUE(blob->HasRollback());
  blob->Cancel();
  EXPECT_TRUE(blob->IsNull()); // back to the null state saved by the first change
  EXPECT_FALSE(blob->HasRollback());

  blob->SetAsString("x");
  blob->Commit();
  // After a commit there is nothing to cancel, so the value stays "x".
  blob->Cancel();
  EXPECT_EQ(blob->GetAsString(), "x");

  // Two writes in one edit take one rollback copy; the view of it shows the old content.
  blob->Write(1, 2, "yz");
  TCRBlobData *rollback = nullptr;
  blob->SetUseRollback(true);
  // While the view is on, GetData is the rollback storage. After the second write it is the same
  // pointer, so only one copy was taken.
  rollback = blob->GetData();
  EXPECT_EQ(blob->GetAsString(), "x");
  blob->SetUseRollback(false);
  blob->Write(3, 1, "!");
  blob->SetUseRollback(true);
  EXPECT_EQ(blob->GetData(), rollback);
  blob->SetUseRollback(false);
  EXPECT_EQ(blob->GetAsString(), "xyz!");
  BlobRef old(blob->Clone(true));
  // The clone takes the rollback content "x", and the blob's view stays off.
  EXPECT_EQ(old->GetAsString(), "x");
  EXPECT_FALSE(blob->GetUseRollback());
  blob->Truncate(1);
  // Cancel goes back to the committed "x", undoing both writes and the truncation.
  blob->Cancel();
  EXPECT_EQ(blob->GetAsString(), "x");

  BlobRef plain(new TBlob);
  // A blob that is not cached does not take the view.
  plain->SetUseRollback(true);
  EXPECT_FALSE(plain->GetUseRollback());

  // A blob released while its rollback view is shown frees both storages once.
  TBlob *shown = new TBlob;
  shown->SetCachedMode();
  shown->SetAsString("new");
  shown->SetUseRollback(true);
  shown->Free();
}

TEST(Blob, SharingCloningAndAssign) {
  BlobRef blob(new TBlob(true));
  blob->SetAsWideString(u"shared");
  const int before = blob->GetData()->GetRefCount();
  // Sharing clone: the same data with one more reference, and the wide flag is kept.
  BlobRef clone(blob->Clone(false, true));
  EXPECT_EQ(clone->GetData(), blob->GetData());
  EXPECT_EQ(blob->GetData()->GetRefCount(), before + 1);
  EXPECT_TRUE(clone->GetIsUnicode());
  // Without data, the clone is null but keeps the width, until ShareData gives it the content.
  BlobRef empty(blob->Clone(false, false));
  EXPECT_TRUE(empty->IsNull());
  EXPECT_TRUE(empty->GetIsUnicode());
  empty->ShareData(*blob);
  EXPECT_EQ(empty->GetAsWideString(), u"shared");

  BlobRef big(new TBlob);
  std::vector<uint8_t> bytes(100000);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(i % 251);
  big->Write(0, uint32_t(bytes.size()), bytes.data());
  BlobRef copy(new TBlob(true));
  // Assign also copies the width, so the wide target becomes 8-bit.
  copy->Assign(*big);
  EXPECT_FALSE(copy->GetIsUnicode());
  // Two chunks of 65536 and 34464 bytes, each written as its own piece.
  std::vector<int> used;
  for (PPieceHeader p = copy->GetFirstPiece(); p; p = BlobPieceNext(p))
    used.push_back(p->Used);
  // The 100000 bytes split as 65536 + 34464.
  EXPECT_EQ(used, (std::vector<int>{65536, 34464}));
  const TBytes back = copy->GetAsBytes();
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), bytes);
}

} // namespace

namespace {

TEST(Blob, StreamsAndFiles) {
  BlobRef blob(new TBlob);
  blob->SetPieceSize(4); // small transfer chunks
  std::string text;
  for (int i = 0; i < 50; ++i)
    text += char('a' + i % 26);
  TStringStream source(text);
  source.SetPosition(7);
  // The stream's position of 7 is ignored; all 50 characters are loaded.
  blob->LoadFromStream(source);
  EXPECT_EQ(blob->GetAsString(), text);

  TStringStream dest("previous content that is longer than the blob's content ......");
  blob->SetAsString("short");
  blob->SaveToStream(dest);
  // The longer earlier content is replaced, so the stream holds only "short".
  EXPECT_EQ(dest.DataString(), "short");

  // The file goes in the build directory and is removed after loading.
  const std::string path = std::string(BC_BINARY_DIR) + "/datamodel_blob_file.bin";
  blob->SetAsString(text);
  blob->SaveToFile(path);
  BlobRef loaded(new TBlob);
  loaded->LoadFromFile(path);
  EXPECT_EQ(loaded->GetAsString(), text);
  std::remove(path.c_str());
  EXPECT_THROW(loaded->LoadFromFile(path), EFOpenError);
  EXPECT_EQ(loaded->GetAsString(), text); // a failed open leaves the blob as it was
}

} // namespace
