// Blob fields read and written through records in either text width, with the null indicator kept.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datamodel/blob.h"
#include "datamodel/tests/record_list_fixture.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;
using bigcommerce::testing::TTestList;

namespace {

// Each test gets one record buffer with an integer field, an 8-bit memo and a wide memo.
class BlobField : public ::testing::Test {
protected:
  TTestList List{{{"ID", dtInt32}, {"NOTE", dtMemo}, {"WNOTE", dtWideMemo}}};
  void *Buf = List.NewBuffer();
  TFieldDesc *Memo = List.F(1);
  TFieldDesc *Wide = List.F(2);

  ~BlobField() override {
    // The blob fields are freed before the buffer that holds their slots.
    List.FreeComplexFields(Buf, true);
    List.FreeRecBuf(Buf);
  }
  // The raw stored bytes, whatever width the field has.
  std::string Bytes(TFieldDesc *f) {
    TBlob *blob = List.GetBlob(f, Buf);
    std::string out(blob->GetSize(), '\0');
    blob->Read(0, uint32_t(out.size()), out.data());
    return out;
  }
};

TEST_F(BlobField, ReadsTranslateWidths) {
  List.WriteBlob(Wide, Buf, 0, 6, u"abc", true);
  char out[16] = {};
  // Position and count are in the width of the caller's text. Position 1 in 8-bit characters skips
  // "a" of the wide field, and count 0 reads to the end.
  EXPECT_EQ(List.ReadBlob(Wide, Buf, 1, 0, out, false, false), 2u);
  EXPECT_EQ(std::string(out, 2), "bc");
  EXPECT_EQ(List.GetBlobSize(Wide, Buf, false, false), 3u);
  // The same 3 characters measure 3 bytes as 8-bit text and 6 as wide text.
  EXPECT_EQ(List.GetBlobSize(Wide, Buf, false, true), 6u);

  List.WriteBlob(Memo, Buf, 0, 4, "wxyz", false);
  std::memset(out, 0, sizeof out);
  // Wide position 2 is the memo's second character, and wide count 4 is two characters, so "xy"
  // comes back.
  EXPECT_EQ(List.ReadBlob(Memo, Buf, 2, 4, out, false, true), 4u);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(out), 2), u"xy");
  EXPECT_EQ(List.GetBlobSize(Memo, Buf, false, true), 8u);
  // Past the end nothing is read in either width.
  EXPECT_EQ(List.ReadBlob(Memo, Buf, 9, 0, out, false, true), 0u);
  EXPECT_EQ(List.ReadBlob(Wide, Buf, 7, 0, out, false, false), 0u);
}

TEST_F(BlobField, WritesTranslateWidthsAndSetNotNull) {
  EXPECT_TRUE(List.GetNull(Wide, Buf));
  // 8-bit text written into the wide field is stored as UTF-16, 6 bytes for 3 characters.
  List.WriteBlob(Wide, Buf, 0, 3, "abc", false);
  EXPECT_FALSE(List.GetNull(Wide, Buf));
  EXPECT_EQ(Bytes(Wide), std::string("a\0b\0c\0", 6));
  List.WriteBlob(Wide, Buf, 1, 1, "Z", false);
  EXPECT_EQ(List.GetBlob(Wide, Buf)->GetAsWideString(), u"aZc");

  List.WriteBlob(Memo, Buf, 0, 6, u"abc", true);
  EXPECT_EQ(Bytes(Memo), "abc");
  // Non-ASCII text keeps its characters across the widths.
  List.WriteBlob(Memo, Buf, 6, 2, u"\u00e9", true);
  EXPECT_EQ(Bytes(Memo), "abc\xc3\xa9");
  EXPECT_EQ(List.GetBlobSize(Memo, Buf, false, true), 8u);
}

TEST_F(BlobField, TruncateAndNull) {
  for (bool asUnicode : {false, true}) {
    SCOPED_TRACE(asUnicode);
    List.WriteBlob(Memo, Buf, 0, 4, "wxyz", false);
    // Wide length 4 is two 8-bit characters. In both widths the result is the stored size, 2
    // bytes.
    EXPECT_EQ(List.TruncateBlob(Memo, Buf, asUnicode ? 4 : 2, asUnicode), 2u);
    EXPECT_EQ(Bytes(Memo), "wx");
    EXPECT_FALSE(List.GetNull(Memo, Buf));
    // Truncating to 0 turns the field null again.
    EXPECT_EQ(List.TruncateBlob(Memo, Buf, 0, asUnicode), 0u);
    EXPECT_TRUE(List.GetNull(Memo, Buf));
  }
  List.WriteBlob(Wide, Buf, 0, 6, u"abc", true);
  // One 8-bit character of the wide field keeps "a", which is 2 stored bytes.
  EXPECT_EQ(List.TruncateBlob(Wide, Buf, 1, false), 2u);
  EXPECT_EQ(List.GetBlob(Wide, Buf)->GetAsWideString(), u"a");
}

TEST_F(BlobField, SetSizeInEitherWidth) {
  List.WriteBlob(Wide, Buf, 0, 2, "ab", false);
  // Five 8-bit characters of the wide field need 10 bytes; the bytes after "ab" are zeros.
  List.SetBlobSize(Wide, Buf, 5, false, false);
  EXPECT_EQ(Bytes(Wide), std::string("a\0b\0\0\0\0\0\0\0", 10));
  List.SetBlobSize(Wide, Buf, 1, false, false);
  EXPECT_EQ(Bytes(Wide), std::string("a\0", 2));

  // In wide units, 6 bytes is 3 characters of the memo and 2 bytes is 1 character. Without the
  // wide flag, 4 means 4 bytes.
  List.SetBlobSize(Memo, Buf, 6, false, true);
  EXPECT_FALSE(List.GetNull(Memo, Buf));
  EXPECT_EQ(Bytes(Memo), std::string(3, '\0'));
  List.SetBlobSize(Memo, Buf, 2, false, true);
  EXPECT_EQ(Bytes(Memo), std::string(1, '\0'));
  List.SetBlobSize(Memo, Buf, 4, false, false);
  EXPECT_EQ(Bytes(Memo), std::string(4, '\0'));
}

TEST_F(BlobField, RollbackViewIsOffAfterEveryOperation) {
  TBlob *blob = List.GetBlob(Memo, Buf);
  blob->SetAsString("old");
  blob->Commit();
  List.WriteBlob(Memo, Buf, 0, 3, "NEW", false);
  ASSERT_TRUE(blob->HasRollback());
  char out[8] = {};
  // Asking for the rollback view reads the committed "old", and afterwards the view is switched
  // off again.
  EXPECT_EQ(List.ReadBlob(Memo, Buf, 0, 0, out, true, false), 3u);
  EXPECT_EQ(std::string(out, 3), "old");
  EXPECT_FALSE(blob->GetUseRollback());
  EXPECT_EQ(List.GetBlobSize(Memo, Buf, true, true), 6u);
  EXPECT_FALSE(blob->GetUseRollback());
  blob->SetUseRollback(true);
  // A view left on by hand is also switched off: this read shows "NEW".
  EXPECT_EQ(List.ReadBlob(Memo, Buf, 0, 0, out, false, false), 3u);
  EXPECT_EQ(std::string(out, 3), "NEW");
  EXPECT_FALSE(blob->GetUseRollback());
}

TEST_F(BlobField, Errors) {
  char out[4];
  auto message = [](auto f) {
    try {
      f();
    } catch (const Exception &e) {
      return std::string(e.ClassName()) + ": " + e.Message;
    }
    return std::string("no error");
  };
  TFieldDesc *id = List.F(0);
  // Reading, setting and writing a non-blob field each fail with the same message.
  EXPECT_EQ(message([&] { List.ReadBlob(id, Buf, 0, 0, out, false, false); }),
            "Exception: Field is not BLOB");
  EXPECT_EQ(message([&] { List.SetBlob(id, Buf, nullptr); }), "Exception: Field is not BLOB");
  EXPECT_EQ(message([&] { List.WriteBlob(id, Buf, 0, 1, "a", false); }), "Exception: Field is not BLOB");

  // Retain adds a reference of our own, so the blob outlives its slot.
  auto blob = TSharedRef<TBlob>::Retain(List.GetBlob(Wide, Buf));
  List.SetBlob(Wide, Buf, nullptr); // the slot lets its reference go; ours keeps the blob
  EXPECT_EQ(blob->GetRefCount(), 1);
  EXPECT_EQ(message([&] { List.ReadBlob(Wide, Buf, 0, 0, out, false, true); }),
            "EAssertionFailed: Object for field WNOTE (2) = nil (MemData)");
  // Putting the blob back gives the slot its own reference again, so the count is 2.
  List.SetBlob(Wide, Buf, blob);
  EXPECT_EQ(blob->GetRefCount(), 2);
}

} // namespace
