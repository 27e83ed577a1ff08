// Blob fields of a record: the blob object behind a field's slot, and reads, writes, truncation and
// sizes of its contents counted in either text width, with the field's null indicator kept.
#include <cstring>
#include <string>
#include <vector>

#include "datamodel/blob.h"
#include "datamodel/data.h"
#include "datamodel/mem_data_assert.h"
#include "datamodel/slot_access.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Every blob accessor below runs this first, so a non-blob descriptor raises an Exception before
// its slot is read as an object reference.
void CheckBlobField(const TFieldDesc *field) {
  if (!field->IsBlob)
    throw Exception("Field is not BLOB");
}

// Shows the blob's rollback copy for the duration of one operation when asked to; the view is
// always switched off afterwards.
class TRollbackView {
public:
  // The constructor sets the rollback flag from fromRollback, and the destructor always clears it,
  // even if it was set before the view existed. The destructor swallows exceptions because a
  // destructor that throws during stack unwinding would terminate the program.
  TRollbackView(TBlob *blob, bool fromRollback) : Blob(blob) { Blob->SetUseRollback(fromRollback); }
  ~TRollbackView() {
    try {
      Blob->SetUseRollback(false);
    } catch (...) {
    }
  }
  // Copying is disabled so that only one object clears the flag for a blob when its scope ends.
  TRollbackView(const TRollbackView &) = delete;
  TRollbackView &operator=(const TRollbackView &) = delete;

private:
  TBlob *Blob;
};

// Copies n / 2 UTF-16 units from the front of the bytes and drops an odd trailing byte. For
// example, n = 5 yields 2 units taken from the first 4 bytes, and n = 0 or 1 yields an empty
// string without touching the buffer.
std::u16string WideFromBytes(const std::vector<char> &bytes, uint32_t n) {
  std::u16string units(n / 2, u'\0');
  if (!units.empty())
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
  return units;
}

} // namespace

// Reads the reference held in a record slot as a shared-object pointer without changing its
// ownership.
TSharedObject *TData::GetSharedObjectFromBuf(const void *buf) {
  return static_cast<TSharedObject *>(LoadRef(buf));
}

// Stores the object's handle in the slot, or a null reference when obj is nullptr.
void TData::PutSharedObjectToBuf(void *buf, TSharedObject *obj) {
  StoreRef(buf, obj ? obj->GetHandle() : nullptr);
}

TSharedObject *TData::GetFieldObject(TFieldDesc *field, void *recBuf) const {
  return GetSharedObjectFromBuf(SlotOf(field, recBuf));
}

// An empty slot answers nullptr here: records whose complex values are not made yet pass through the
// null and commit checks; the content operations below refuse such a field.
TBlob *TData::GetBlob(TFieldDesc *field, void *recBuf) const {
  // The field kind is checked before the slot is read, and ObjectAs narrows the stored object to a
  // blob.
  CheckBlobField(field);
  return ObjectAs<TBlob>(GetFieldObject(field, recBuf));
}

void TData::SetBlob(TFieldDesc *field, void *recBuf, TSharedRef<TBlob> blob) {
  CheckBlobField(field);
  void *slot = SlotOf(field, recBuf);
  // The slot's previous object is released only when this guard leaves scope, which is after the
  // new blob has been stored.
  const TSharedRef<TSharedObject> previous(GetSharedObjectFromBuf(slot)); // the slot's own reference
  // Detach hands the caller's reference to the slot, so the slot owns it and no extra release
  // follows.
  PutSharedObjectToBuf(slot, blob.Detach());
}

namespace {

// Unlike GetBlob, an empty slot here is reported through MemDataAssertFailed. The message gives
// the zero-based field number, so FieldNo 3 appears as "(2)".
TBlob *FieldBlob(TData &data, TFieldDesc *field, void *recBuf) {
  TBlob *blob = data.GetBlob(field, recBuf);
  if (!blob)
    MemDataAssertFailed("Object for field " + field->Name + " (" + std::to_string(int(field->FieldNo) - 1) +
                        ") = nil");
  return blob;
}

} // namespace

// When the requested width matches the blob's storage, the bytes are copied straight through.
// Otherwise the position and count are translated into the blob's own units, that span is read
// into a scratch buffer, and it is converted to the other width before being copied into dest. The
// return value is the byte count in the requested width, which can differ from the number of bytes
// read, and dest must have room for it.
uint32_t TData::ReadBlob(TBlob *blob, uint32_t position, uint32_t count, void *dest, bool fromRollback,
                         bool asUnicode) {
  TRollbackView view(blob, fromRollback);
  if (asUnicode == blob->GetIsUnicode())
    return blob->Read(position, count, dest);
  const uint32_t size = blob->GetSize();
  uint32_t start, n;
  if (blob->GetIsUnicode()) {
    start = blob->AnsiPosToWidePos(position);
    // Count 0 means "to the end". The start < size guard stops an out-of-range start from wrapping
    // around. For example, with start 4 and size 10, n is 6; with start 12, n is 0.
    n = count == 0 ? (start < size ? size - start : 0) : blob->AnsiPosToWidePos(count);
  } else {
    start = blob->WidePosToAnsiPos(position);
    n = count == 0 ? (start < size ? size - start : 0) : blob->WidePosToAnsiPos(count);
  }
  std::vector<char> buffer(n);
  // When n is 0, Read is skipped and an empty result is converted.
  const uint32_t got = n ? blob->Read(start, n, buffer.data()) : 0;
  if (blob->GetIsUnicode()) {
    const std::string text = Utf16ToUtf8(WideFromBytes(buffer, got));
    std::memcpy(dest, text.data(), text.size());
    return uint32_t(text.size());
  }
  const std::u16string text = Utf8ToUtf16(std::string(buffer.data(), got));
  std::memcpy(dest, text.data(), text.size() * 2);
  return uint32_t(text.size() * 2);
}

// Source text in the other width is converted first and written at the translated position with
// its converted length. UTF-8 input of count bytes becomes text.size() * 2 bytes. UTF-16 input
// keeps only count / 2 whole units, so an odd last byte is dropped.
void TData::WriteBlob(TBlob *blob, uint32_t position, uint32_t count, const void *source, bool asUnicode) {
  blob->SetCachedMode();
  if (asUnicode == blob->GetIsUnicode()) {
    blob->Write(position, count, source);
  } else if (blob->GetIsUnicode()) {
    const std::u16string text = Utf8ToUtf16(std::string(static_cast<const char *>(source), count));
    blob->Write(blob->AnsiPosToWidePos(position), uint32_t(text.size() * 2), text.data());
  } else {
    std::u16string units(count / 2, u'\0');
    if (!units.empty())
      std::memcpy(units.data(), source, units.size() * 2);
    const std::string text = Utf16ToUtf8(units);
    blob->Write(blob->WidePosToAnsiPos(position), uint32_t(text.size()), text.data());
  }
}

// The returned size is in the blob's own units after translation. The field overload uses a result
// of 0 to mark the field empty.
uint32_t TData::TruncateBlob(TBlob *blob, uint32_t size, bool asUnicode) {
  blob->SetCachedMode();
  if (asUnicode != blob->GetIsUnicode())
    size = blob->GetIsUnicode() ? blob->AnsiPosToWidePos(size) : blob->WidePosToAnsiPos(size);
  blob->Truncate(size);
  return size;
}

uint32_t TData::GetBlobSize(TBlob *blob, bool fromRollback, bool asUnicode) {
  TRollbackView view(blob, fromRollback);
  if (asUnicode == blob->GetIsUnicode())
    return blob->GetSize();
  // For the other width, the blob reports its text length counted in that width instead of its
  // stored byte size.
  return blob->GetIsUnicode() ? blob->GetAnsiTextSize() : blob->GetWideTextSize();
}

// A size in the other width is met by growing or shrinking the stored bytes. Growth adds the
// difference in the blob's own units. For example, with a UTF-16 blob whose 8-bit length is 5,
// newSize 8 adds 6 bytes. With an 8-bit blob whose wide length is 10, newSize 14 adds 2 bytes.
// Shrinking translates newSize as a position instead.
void TData::SetBlobSize(TBlob *blob, uint32_t newSize, bool fromRollback, bool asUnicode) {
  TRollbackView view(blob, fromRollback);
  if (asUnicode == blob->GetIsUnicode()) {
    blob->SetSize(newSize);
  } else if (blob->GetIsUnicode()) {
    const uint32_t current = blob->GetAnsiTextSize();
    if (newSize > current)
      blob->SetSize(blob->GetSize() + 2 * (newSize - current));
    else
      blob->SetSize(blob->AnsiPosToWidePos(newSize));
  } else {
    const uint32_t current = blob->GetWideTextSize();
    if (newSize > current)
      blob->SetSize(blob->GetSize() + (newSize - current) / 2);
    else
      blob->SetSize(blob->WidePosToAnsiPos(newSize));
  }
}

uint32_t TData::ReadBlob(TFieldDesc *field, void *recBuf, uint32_t position, uint32_t count, void *dest,
                         bool fromRollback, bool asUnicode) {
  return ReadBlob(FieldBlob(*this, field, recBuf), position, count, dest, fromRollback, asUnicode);
}

void TData::WriteBlob(TFieldDesc *field, void *recBuf, uint32_t position, uint32_t count, const void *source,
                      bool asUnicode) {
  // The null indicator is cleared after every write, including one with count 0, so the field then
  // reads as holding a value.
  WriteBlob(FieldBlob(*this, field, recBuf), position, count, source, asUnicode);
  SetNull(field, recBuf, false);
}

uint32_t TData::TruncateBlob(TFieldDesc *field, void *recBuf, uint32_t size, bool asUnicode) {
  const uint32_t applied = TruncateBlob(FieldBlob(*this, field, recBuf), size, asUnicode);
  // Only a truncation to 0 writes the indicator byte directly; any other size leaves it as it was.
  if (applied == 0)
    *IndicatorOf(field, recBuf) = 1;
  return applied;
}

uint32_t TData::GetBlobSize(TFieldDesc *field, void *recBuf, bool fromRollback, bool asUnicode) {
  // A null field answers 0 without looking up the blob, so a field with an empty slot that is also
  // null does not reach FieldBlob's assertion.
  if (GetNull(field, recBuf))
    return 0;
  return GetBlobSize(FieldBlob(*this, field, recBuf), fromRollback, asUnicode);
}

void TData::SetBlobSize(TFieldDesc *field, void *recBuf, uint32_t newSize, bool fromRollback,
                        bool asUnicode) {
  // The indicator is cleared before the blob is looked up, so it stays cleared even if FieldBlob
  // then fails.
  SetNull(field, recBuf, false);
  SetBlobSize(FieldBlob(*this, field, recBuf), newSize, fromRollback, asUnicode);
}

} // namespace bigcommerce
