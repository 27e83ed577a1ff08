// Writers, readers and byte/text moves shared by every converter that produces or reads text, bytes
// and large objects.
#include "conversion/string_binary_helpers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "conversion/data_converters.h"
#include "datamodel/blob.h"
#include "datamodel/data_helpers.h"
#include "datamodel/string_heap.h"
#include "foundation/guid_hex.h"
#include "rtl/codepages.h"
#include "rtl/strings.h"
#include "rtl/system.h"

namespace bigcommerce {

namespace {

// Steps shared by every writer: reduce both lengths by their offsets, decide the status and how many
// units to write (left in destLength). False when nothing may be written.
bool FitWrite(int32_t sourceOffset, int32_t &sourceLength, int32_t destOffset, int32_t &destLength,
              bool ignoreErrors, TConvertStatus cutStatus, TConvertStatus &status) {
  // Both lengths become counts past their offsets. Example: sourceOffset 2, sourceLength 10,
  // destOffset 0 and destLength 5 give 8 against 5, so status is cutStatus and, when errors are
  // ignored, 5 units are written.
  sourceLength -= sourceOffset;
  destLength -= destOffset;
  if (sourceLength <= destLength) {
    destLength = sourceLength;
    status = csSuccess;
    return true;
  }
  status = cutStatus;
  // On a cut, destLength keeps the room left, so a writer that goes on copies only what fits.
  return ignoreErrors;
}

// The slot at dest holds a pointer to a heap block; returning a reference lets callers replace
// that pointer in place.
void *&HeapSlot(void *dest) {
  return *static_cast<void **>(dest);
}

// A new heap block of `blockBytes` replacing the slot's block; the old block's first `keepBytes`
// bytes (after `prefix` bytes) are carried over. The new block is taken before the old one goes.
uint8_t *ReplaceHeapBlock(TStringHeap *heap, void *dest, int32_t blockBytes, int32_t prefix,
                          int32_t keepBytes) {
  Assert(heap != nullptr, "", ConversionUnit, __LINE__);
  // At least one byte is taken, so even an empty value gets a real block.
  auto *block = static_cast<uint8_t *>(heap->AllocStr(std::max(blockBytes, 1)));
  void *&slot = HeapSlot(dest);
  // Allocating first lets the kept bytes be copied from the old block before it is disposed; an
  // empty slot has nothing to carry over.
  if (slot != nullptr) {
    if (keepBytes > 0)
      std::memcpy(block + prefix, static_cast<uint8_t *>(slot) + prefix, static_cast<size_t>(keepBytes));
    heap->DisposeBuf(slot);
  }
  slot = block;
  return block;
}

template <class Char>
TConvertStatus WriteHeapText(TStringHeap *heap, const Char *source, int32_t sourceOffset,
                             int32_t &sourceLength, void *dest, int32_t destOffset, int32_t &destLength,
                             bool ignoreErrors) {
  // A negative sourceLength means the source is zero-terminated and its length is counted here; a
  // null source counts as empty.
  if (sourceLength < 0) {
    sourceLength = 0;
    if (source != nullptr)
      while (source[sourceLength] != 0)
        ++sourceLength;
  }
  TConvertStatus status;
  if (!FitWrite(sourceOffset, sourceLength, destOffset, destLength, ignoreErrors, csStringTruncated, status))
    return status;
  // One unit more than the text is allocated for the terminating zero. Example: destOffset 3 and
  // destLength 4 give a block of 8 units, the first 3 carried from the old block, 4 copied, and
  // the zero at index 7.
  if (destLength >= 0) {
    int32_t units = destOffset + destLength + 1;
    auto *block =
        reinterpret_cast<Char *>(ReplaceHeapBlock(heap, dest, units * static_cast<int32_t>(sizeof(Char)), 0,
                                                  destOffset * static_cast<int32_t>(sizeof(Char))));
    if (destLength > 0)
      std::memcpy(block + destOffset, source + sourceOffset, static_cast<size_t>(destLength) * sizeof(Char));
    block[destOffset + destLength] = 0;
  }
  // On return destLength is the total length including the kept prefix, not just the units
  // written.
  destLength += destOffset;
  return status;
}

// Reads `count` bytes from position `position` of the blob into `dest`.
void ReadBlob(TBlob &blob, uint32_t position, int32_t count, void *dest) {
  // A zero or negative count reads nothing.
  if (count > 0)
    blob.Read(position, static_cast<uint32_t>(count), dest);
}

// Common counts of the byte readers of a blob: whole rest or a cut.
bool FitBlobRead(TBlob &blob, int32_t sourceOffset, int32_t &sourceLength, int32_t destOffset,
                 int32_t &destLength, bool ignoreErrors, TConvertStatus &status) {
  // The caller's sourceLength is not used: it is recomputed as the blob's size past sourceOffset,
  // which needs the blob loaded first.
  blob.EnsureLoaded();
  sourceLength = static_cast<int32_t>(blob.GetSize()) - sourceOffset;
  destLength -= destOffset;
  // Example: a 100-byte blob read from offset 40 into room for 50 bytes is a cut with
  // csBinaryTruncated; with ignoreErrors the reader copies the 50 that fit.
  if (destLength >= sourceLength) {
    destLength = sourceLength;
    status = csSuccess;
    return true;
  }
  status = csBinaryTruncated;
  return ignoreErrors;
}

void PutLength16(void *dest, int32_t length) {
  // Only the low 16 bits of the length are kept, stored in the machine's byte order through memcpy
  // so dest need not be aligned.
  uint16_t len = static_cast<uint16_t>(length);
  std::memcpy(dest, &len, 2);
}

uint16_t GetLength16(const void *source) {
  uint16_t len;
  std::memcpy(&len, source, 2);
  return len;
}

// Length bookkeeping of the blob writers: a positive DestLength is a limit.
bool FitBlobWrite(int32_t &sourceLength, int32_t destOffset, int32_t &destLength, bool ignoreErrors,
                  TConvertStatus cutStatus, TConvertStatus &status) {
  // A destLength of zero or less, or no room left after destOffset, means no limit and the whole
  // source is written. Example: destLength 10, destOffset 4 and sourceLength 8 leave room for 6,
  // so the write is cut.
  if (destLength > 0) {
    destLength -= destOffset;
    if (destLength > 0 && sourceLength > destLength) {
      status = cutStatus;
      return ignoreErrors;
    }
  }
  destLength = sourceLength;
  status = csSuccess;
  return true;
}

void WriteIntoBlob(TBlob &blob, int32_t destOffset, int32_t count, const void *source, int unit) {
  // Writing at offset 0 clears the blob first, so a fresh value replaces the old one while a later
  // offset continues it. Offsets and counts are in units of `unit` bytes: 1 for 8-bit data, 2 for
  // UTF-16.
  blob.SetCachedMode();
  if (destOffset == 0)
    blob.Clear();
  if (count > 0)
    blob.Write(static_cast<uint32_t>(destOffset * unit), static_cast<uint32_t>(count * unit), source);
}

// Where a binary value's bytes go: in place, after a 16-bit length, or in a new heap block with or
// without that length. Returns the address for `count` bytes after `destOffset` (nullptr when a heap
// form gets a negative count, which writes nothing).
enum class TByteForm { Plain, Var, Heap, HeapVar };

uint8_t *ByteTarget(TByteForm form, TStringHeap *heap, void *dest, int32_t destOffset, int32_t count) {
  switch (form) {
  case TByteForm::Plain:
    return static_cast<uint8_t *>(dest) + destOffset;
  case TByteForm::Var:
    // The stored length covers the kept prefix plus the new bytes; a negative count adds nothing
    // to it.
    PutLength16(dest, destOffset + std::max(count, 0));
    return static_cast<uint8_t *>(dest) + 2 + destOffset;
  case TByteForm::Heap:
    // The new block holds destOffset + count bytes, its first destOffset carried over from the old
    // block.
    return count < 0 ? nullptr : ReplaceHeapBlock(heap, dest, destOffset + count, 0, destOffset) + destOffset;
  case TByteForm::HeapVar: {
    if (count < 0)
      return nullptr;
    // Two extra bytes hold the length in front; carrying starts after them so the old length is
    // not copied as data.
    uint8_t *block = ReplaceHeapBlock(heap, dest, destOffset + count + 2, 2, destOffset);
    PutLength16(block, destOffset + count);
    return block + 2 + destOffset;
  }
  }
  return nullptr;
}

TConvertStatus WriteByteForm(TByteForm form, TStringHeap *heap, const void *source, int32_t sourceOffset,
                             int32_t &sourceLength, void *dest, int32_t destOffset, int32_t &destLength,
                             bool ignoreErrors) {
  TConvertStatus status;
  if (!FitWrite(sourceOffset, sourceLength, destOffset, destLength, ignoreErrors, csBinaryTruncated, status))
    return status;
  // destLength can be negative here when sourceOffset passes the source's end; the heap forms then
  // return nullptr, the slot keeps its block and nothing is copied.
  uint8_t *target = ByteTarget(form, heap, dest, destOffset, destLength);
  if (target != nullptr && destLength > 0)
    std::memcpy(target, static_cast<const uint8_t *>(source) + sourceOffset, static_cast<size_t>(destLength));
  destLength += destOffset;
  return status;
}

} // namespace

TBlob &TDataConverters::BlobOfSlot(void *slot) {
  // The slot holds a pointer to the blob, not the blob itself; a null slot or a null pointer in it
  // fails the assertion.
  TBlob *blob = slot != nullptr ? *static_cast<TBlob **>(slot) : nullptr;
  Assert(blob != nullptr, "", ConversionUnit, __LINE__);
  return *blob;
}

namespace {

// How much of a blob's text a reader takes: all of it, or MaxLength - DestOffset units with
// csStringTruncated (a MaxLength of -1 means no limit).
int32_t LimitedTextCount(int32_t sourceLength, int32_t maxLength, int32_t destOffset,
                         TConvertStatus &status) {
  // Example: maxLength 10, destOffset 4 and sourceLength 8 leave room for 6, so 6 units are taken
  // with csStringTruncated.
  status = csSuccess;
  if (maxLength == -1)
    return sourceLength;
  maxLength -= destOffset;
  if (sourceLength <= maxLength)
    return sourceLength;
  status = csStringTruncated;
  return maxLength;
}

TConvertStatus ReadBlobForm(TByteForm form, TStringHeap *heap, void *source, int32_t sourceOffset,
                            int32_t &sourceLength, void *dest, int32_t destOffset, int32_t &destLength,
                            bool ignoreErrors) {
  TBlob &blob = TDataConverters::BlobOfSlot(source);
  TConvertStatus status;
  if (!FitBlobRead(blob, sourceOffset, sourceLength, destOffset, destLength, ignoreErrors, status))
    return status;
  // The byte form decides where the bytes land; for the Var forms the 16-bit length written first
  // is destOffset plus the count read.
  ReadBlob(blob, static_cast<uint32_t>(sourceOffset), destLength,
           ByteTarget(form, heap, dest, destOffset, destLength));
  destLength += destOffset;
  return status;
}

} // namespace

TConvertStatus TDataConverters::WriteHeapAnsiString(TStringHeap *heap, const char *source,
                                                    int32_t sourceOffset, int32_t &sourceLength, void *dest,
                                                    int32_t destOffset, int32_t &destLength,
                                                    bool ignoreErrors) {
  // The 8-bit and UTF-16 writers share the same steps; counts and offsets are in characters, not
  // bytes.
  return WriteHeapText(heap, source, sourceOffset, sourceLength, dest, destOffset, destLength, ignoreErrors);
}

TConvertStatus TDataConverters::WriteHeapWideString(TStringHeap *heap, const char16_t *source,
                                                    int32_t sourceOffset, int32_t &sourceLength, void *dest,
                                                    int32_t destOffset, int32_t &destLength,
                                                    bool ignoreErrors) {
  return WriteHeapText(heap, source, sourceOffset, sourceLength, dest, destOffset, destLength, ignoreErrors);
}

TConvertStatus TDataConverters::WriteBytes(const void *source, int32_t sourceOffset, int32_t &sourceLength,
                                           void *dest, int32_t destOffset, int32_t &destLength,
                                           bool ignoreErrors) {
  return WriteByteForm(TByteForm::Plain, nullptr, source, sourceOffset, sourceLength, dest, destOffset,
                       destLength, ignoreErrors);
}

TConvertStatus TDataConverters::WriteVarBytes(const void *source, int32_t sourceOffset, int32_t &sourceLength,
                                              void *dest, int32_t destOffset, int32_t &destLength,
                                              bool ignoreErrors) {
  return WriteByteForm(TByteForm::Var, nullptr, source, sourceOffset, sourceLength, dest, destOffset,
                       destLength, ignoreErrors);
}

TConvertStatus TDataConverters::WriteHeapBytes(TStringHeap *heap, const void *source, int32_t sourceOffset,
                                               int32_t &sourceLength, void *dest, int32_t destOffset,
                                               int32_t &destLength, bool ignoreErrors) {
  return WriteByteForm(TByteForm::Heap, heap, source, sourceOffset, sourceLength, dest, destOffset,
                       destLength, ignoreErrors);
}

TConvertStatus TDataConverters::WriteHeapVarBytes(TStringHeap *heap, const void *source, int32_t sourceOffset,
                                                  int32_t &sourceLength, void *dest, int32_t destOffset,
                                                  int32_t &destLength, bool ignoreErrors) {
  return WriteByteForm(TByteForm::HeapVar, heap, source, sourceOffset, sourceLength, dest, destOffset,
                       destLength, ignoreErrors);
}

TConvertStatus TDataConverters::WriteBytes(const void *source, int32_t sourceLength, void *dest,
                                           int32_t destLength, bool ignoreErrors) {
  // These shorter overloads start both sides at offset zero and take the lengths by value, so the
  // caller does not see the adjusted counts.
  return WriteBytes(source, 0, sourceLength, dest, 0, destLength, ignoreErrors);
}

TConvertStatus TDataConverters::WriteVarBytes(const void *source, int32_t sourceLength, void *dest,
                                              int32_t destLength, bool ignoreErrors) {
  return WriteVarBytes(source, 0, sourceLength, dest, 0, destLength, ignoreErrors);
}

TConvertStatus TDataConverters::WriteHeapBytes(TStringHeap *heap, const void *source, int32_t sourceLength,
                                               void *dest, int32_t destLength, bool ignoreErrors) {
  return WriteHeapBytes(heap, source, 0, sourceLength, dest, 0, destLength, ignoreErrors);
}

TConvertStatus TDataConverters::WriteHeapVarBytes(TStringHeap *heap, const void *source, int32_t sourceLength,
                                                  void *dest, int32_t destLength, bool ignoreErrors) {
  return WriteHeapVarBytes(heap, source, 0, sourceLength, dest, 0, destLength, ignoreErrors);
}

TConvertStatus TDataConverters::WriteBlob(const void *source, int32_t sourceOffset, int32_t &sourceLength,
                                          void *dest, int32_t destOffset, int32_t &destLength,
                                          bool ignoreErrors) {
  // Here the caller's sourceLength is used, unlike the text writers below, which take it from the
  // string's size.
  sourceLength -= sourceOffset;
  TConvertStatus status;
  if (!FitBlobWrite(sourceLength, destOffset, destLength, ignoreErrors, csBinaryTruncated, status))
    return status;
  // The blob is looked up only after the length check, so a refused write does not touch dest.
  TBlob &blob = BlobOfSlot(dest);
  WriteIntoBlob(blob, destOffset, destLength, static_cast<const uint8_t *>(source) + sourceOffset, 1);
  destLength += destOffset;
  return status;
}

TConvertStatus TDataConverters::WriteBlob(const void *source, int32_t sourceLength, void *dest,
                                          int32_t destLength, bool ignoreErrors) {
  return WriteBlob(source, 0, sourceLength, dest, 0, destLength, ignoreErrors);
}

TConvertStatus TDataConverters::WriteAnsiStringToBlob(const std::string &text, int32_t sourceOffset,
                                                      int32_t &sourceLength, void *dest, int32_t destOffset,
                                                      int32_t &destLength, bool ignoreErrors) {
  sourceLength = static_cast<int32_t>(text.size()) - sourceOffset;
  TConvertStatus status;
  if (!FitBlobWrite(sourceLength, destOffset, destLength, ignoreErrors, csStringTruncated, status))
    return status;
  TBlob &blob = BlobOfSlot(dest);
  // An empty blob is marked as 8-bit text; a non-empty one must already be 8-bit, since this write
  // may continue it at destOffset.
  if (blob.GetSize() == 0)
    blob.SetIsUnicode(false);
  else
    Assert(!blob.GetIsUnicode(), "", ConversionUnit, __LINE__);
  WriteIntoBlob(blob, destOffset, destLength, text.data() + sourceOffset, 1);
  destLength += destOffset;
  return status;
}

TConvertStatus TDataConverters::WriteWideStringToBlob(const std::u16string &text, int32_t sourceOffset,
                                                      int32_t &sourceLength, void *dest, int32_t destOffset,
                                                      int32_t &destLength, bool ignoreErrors,
                                                      bool makeUnicode) {
  sourceLength = static_cast<int32_t>(text.size()) - sourceOffset;
  TConvertStatus status;
  if (!FitBlobWrite(sourceLength, destOffset, destLength, ignoreErrors, csStringTruncated, status))
    return status;
  TBlob &blob = BlobOfSlot(dest);
  // Only with makeUnicode is the blob marked or checked as UTF-16; otherwise its flag is left as
  // it is while UTF-16 units are written.
  if (makeUnicode) {
    if (blob.GetSize() == 0)
      blob.SetIsUnicode(true);
    else
      Assert(blob.GetIsUnicode(), "", ConversionUnit, __LINE__);
  }
  WriteIntoBlob(blob, destOffset, destLength, text.data() + sourceOffset, 2);
  destLength += destOffset;
  return status;
}

TConvertStatus TDataConverters::ReadBlobValue(void *source, void *dest, int32_t destSize, bool ignoreErrors) {
  TBlob &blob = BlobOfSlot(source);
  blob.EnsureLoaded();
  int32_t size = static_cast<int32_t>(blob.GetSize());
  // An empty blob gives an all-zero value; any other size must equal destSize exactly.
  if (size == 0) {
    std::memset(dest, 0, static_cast<size_t>(destSize));
    return csSuccess;
  }
  if (size == destSize) {
    ReadBlob(blob, 0, size, dest);
    return csSuccess;
  }
  // A size mismatch always reports csInvalidBlobValue; with ignoreErrors the overlapping bytes are
  // still copied and the rest of dest is left as it was.
  if (ignoreErrors)
    ReadBlob(blob, 0, std::min(size, destSize), dest);
  return csInvalidBlobValue;
}

TConvertStatus TDataConverters::ReadBlobBytes(void *source, int32_t sourceOffset, int32_t &sourceLength,
                                              void *dest, int32_t destOffset, int32_t &destLength,
                                              bool ignoreErrors) {
  return ReadBlobForm(TByteForm::Plain, nullptr, source, sourceOffset, sourceLength, dest, destOffset,
                      destLength, ignoreErrors);
}

TConvertStatus TDataConverters::ReadBlobVarBytes(void *source, int32_t sourceOffset, int32_t &sourceLength,
                                                 void *dest, int32_t destOffset, int32_t &destLength,
                                                 bool ignoreErrors) {
  return ReadBlobForm(TByteForm::Var, nullptr, source, sourceOffset, sourceLength, dest, destOffset,
                      destLength, ignoreErrors);
}

TConvertStatus TDataConverters::ReadBlobHeapBytes(TStringHeap *heap, void *source, int32_t sourceOffset,
                                                  int32_t &sourceLength, void *dest, int32_t destOffset,
                                                  int32_t &destLength, bool ignoreErrors) {
  return ReadBlobForm(TByteForm::Heap, heap, source, sourceOffset, sourceLength, dest, destOffset, destLength,
                      ignoreErrors);
}

TConvertStatus TDataConverters::ReadBlobHeapVarBytes(TStringHeap *heap, void *source, int32_t sourceOffset,
                                                     int32_t &sourceLength, void *dest, int32_t destOffset,
                                                     int32_t &destLength, bool ignoreErrors) {
  return ReadBlobForm(TByteForm::HeapVar, heap, source, sourceOffset, sourceLength, dest, destOffset,
                      destLength, ignoreErrors);
}

TConvertStatus TDataConverters::ReadBlobAnsiString(void *source, int32_t &sourceOffset, int32_t &sourceLength,
                                                   int32_t destOffset, int32_t maxLength, std::string &text) {
  TBlob &blob = BlobOfSlot(source);
  Assert(!blob.GetIsUnicode(), "", ConversionUnit, __LINE__);
  blob.EnsureLoaded();
  // sourceLength is recomputed from the blob's size, and sourceOffset is set to 0 afterwards
  // because the returned text starts at the position read from.
  sourceLength = static_cast<int32_t>(blob.GetSize()) - sourceOffset;
  TConvertStatus status;
  int32_t count = LimitedTextCount(sourceLength, maxLength, destOffset, status);
  // A negative count, from an offset past the end, gives an empty string and reads nothing.
  text.assign(static_cast<size_t>(std::max(count, 0)), '\0');
  ReadBlob(blob, static_cast<uint32_t>(sourceOffset), count, text.data());
  sourceOffset = 0;
  return status;
}

TConvertStatus TDataConverters::ReadBlobAnsiAsWide(void *source, int32_t &sourceOffset, int32_t &sourceLength,
                                                   int32_t destOffset, int32_t maxLength,
                                                   std::u16string &text) {
  // One UTF-16 unit may take three bytes of 8-bit text.
  maxLength = maxLength < 715827882 ? maxLength * 3 : 2147483647;
  std::string ansi;
  // The limit above is in bytes: 715827882 or more would overflow when tripled, so it becomes the
  // largest int32 instead. The bytes read are then converted with the system code page.
  TConvertStatus status = ReadBlobAnsiString(source, sourceOffset, sourceLength, destOffset, maxLength, ansi);
  text = CodePageConverter(DefaultSystemCodePage()).ToUnicode(ansi);
  // sourceLength becomes the converted text's length in UTF-16 units, which can differ from the
  // byte count read.
  sourceLength = static_cast<int32_t>(text.size());
  sourceOffset = 0;
  return status;
}

TConvertStatus TDataConverters::ReadBlobWideString(void *source, int32_t &sourceOffset, int32_t &sourceLength,
                                                   int32_t destOffset, int32_t maxLength,
                                                   std::u16string &text, bool requireUnicode) {
  TBlob &blob = BlobOfSlot(source);
  if (requireUnicode)
    Assert(blob.GetIsUnicode(), "", ConversionUnit, __LINE__);
  blob.EnsureLoaded();
  // Lengths and offsets here are in UTF-16 units, so the blob size is halved and positions are
  // doubled to bytes; an odd last byte is not read.
  sourceLength = static_cast<int32_t>(blob.GetSize() / 2) - sourceOffset;
  TConvertStatus status;
  int32_t count = LimitedTextCount(sourceLength, maxLength, destOffset, status);
  text.assign(static_cast<size_t>(std::max(count, 0)), u'\0');
  if (count > 0)
    blob.Read(static_cast<uint32_t>(sourceOffset) * 2, static_cast<uint32_t>(count) * 2, text.data());
  sourceOffset = 0;
  return status;
}

TConvertStatus TDataConverters::ReadFixedBytes(const void *source, int32_t sourceLength, void *dest,
                                               int32_t destLength, bool ignoreErrors) {
  // The lengths must match exactly; any other length gives csInvalidBinaryValue, with the
  // overlapping bytes copied only when errors are ignored.
  if (sourceLength == destLength) {
    if (destLength > 0)
      std::memcpy(dest, source, static_cast<size_t>(destLength));
    return csSuccess;
  }
  int32_t count = std::min(sourceLength, destLength);
  if (ignoreErrors && count > 0)
    std::memcpy(dest, source, static_cast<size_t>(count));
  return csInvalidBinaryValue;
}

TConvertStatus TDataConverters::ReadFixedVarBytes(const void *source, void *dest, int32_t destLength,
                                                  bool ignoreErrors) {
  // The value's 16-bit length prefix serves as its source length, and its bytes start right after
  // the prefix.
  return ReadFixedBytes(static_cast<const uint8_t *>(source) + 2, GetLength16(source), dest, destLength,
                        ignoreErrors);
}

void TDataConverters::BytesToAnsiString(std::string &text, const void *source, int32_t length) {
  // A negative length gives an empty string.
  text.assign(static_cast<const char *>(source), static_cast<size_t>(std::max(length, 0)));
}

void TDataConverters::BytesToWideString(std::u16string &text, const void *source, int32_t length) {
  text.assign(static_cast<size_t>(std::max(length, 0)), u'\0');
  if (length > 0)
    std::memcpy(text.data(), source, static_cast<size_t>(length) * 2);
}

void TDataConverters::HeapBytesToAnsiString(std::string &text, const void *source, int32_t length) {
  // The source is a slot holding a pointer to the heap block; the text is read from that block.
  BytesToAnsiString(text, *static_cast<void *const *>(source), length);
}

void TDataConverters::HeapBytesToWideString(std::u16string &text, const void *source, int32_t length) {
  BytesToWideString(text, *static_cast<void *const *>(source), length);
}

void TDataConverters::TrimmedBytesToAnsiString(const void *source, int32_t &length, std::string &text) {
  const auto *bytes = static_cast<const uint8_t *>(source);
  // Trailing zero bytes are dropped, so a field padded with zeros gives just its text; length
  // returns the trimmed count.
  while (length > 0 && bytes[length - 1] == 0)
    --length;
  length = std::max(length, 0);
  BytesToAnsiString(text, source, length);
}

void TDataConverters::TrimmedBytesToWideString(const void *source, int32_t &length, std::u16string &text) {
  const auto *bytes = static_cast<const uint8_t *>(source);
  // An odd byte count whose last byte is not zero keeps every byte, rounding up to whole UTF-16
  // units. Example: 5 bytes give 3 units.
  if (length > 0 && length % 2 == 1 && bytes[length - 1] != 0) {
    int32_t units = (length + 1) / 2;
    text.assign(static_cast<size_t>(units), u'\0');
    std::memcpy(text.data(), bytes, static_cast<size_t>(length)); // the last unit's high byte stays 0
    length = units;
    return;
  }
  // Otherwise the count is halved, dropping an odd trailing byte, and trailing all-zero units are
  // trimmed; length returns units, not bytes.
  int32_t units = std::max(length, 0) / 2;
  while (units > 0 && bytes[units * 2 - 1] == 0 && bytes[units * 2 - 2] == 0)
    --units;
  BytesToWideString(text, source, units);
  length = units;
}

void TDataConverters::VarBytesToAnsiString(const void *source, std::string &text, int32_t &length) {
  length = GetLength16(source);
  BytesToAnsiString(text, static_cast<const uint8_t *>(source) + 2, length);
}

void TDataConverters::VarBytesToWideString(const void *source, std::u16string &text, int32_t &length) {
  int32_t bytes = GetLength16(source);
  // The unit count rounds up, so an odd byte count leaves the high byte of the last unit zero.
  // Example: 5 bytes give 3 units.
  length = (bytes + 1) / 2;
  text.assign(static_cast<size_t>(length), u'\0');
  if (bytes > 0)
    std::memcpy(text.data(), static_cast<const uint8_t *>(source) + 2, static_cast<size_t>(bytes));
}

TConvertStatus TDataConverters::WriteGuidText(const std::string &text, int32_t &sourceLength, void *dest,
                                              int32_t &destLength, bool ignoreErrors) {
  // Surrounding spaces are trimmed and missing braces are added, so both bare and braced GUID text
  // reach the parser in braced form; text of one character or less goes to it unchanged.
  std::string t = Trim(text);
  if (t.size() > 1) {
    if (t.front() != '{')
      t.insert(t.begin(), '{');
    if (t.back() != '}')
      t.push_back('}');
  }
  TGUID guid;
  TConvertStatus status = csSuccess;
  if (!TryStrToGUID(t, guid)) {
    status = csInvalidGUIDValue;
    if (!ignoreErrors)
      return status;
    // With ignoreErrors a text that does not parse is replaced by ZeroGuidText and still reports
    // csInvalidGUIDValue.
    t = ZeroGuidText;
  }
  sourceLength = static_cast<int32_t>(t.size());
  // The destination room is fixed at 38 characters, the braced GUID text form.
  destLength = 38;
  TConvertStatus written =
      TDataConverters::WriteAnsiString(t.c_str(), 0, sourceLength, dest, 0, destLength, ignoreErrors);
  // A parse failure outranks the write's own status.
  return status != csSuccess ? status : written;
}

TConvertStatus TDataConverters::BytesToGuidText(const void *source, int32_t &sourceLength, void *dest,
                                                int32_t &destLength, bool ignoreErrors) {
  // Only exactly 16 bytes form a GUID; other sizes write ZeroGuidText when errors are ignored and
  // report csInvalidGUIDValue either way.
  if (sourceLength != 16) {
    if (!ignoreErrors)
      return csInvalidGUIDValue;
    WriteGuidText(ZeroGuidText, sourceLength, dest, destLength, ignoreErrors);
    return csInvalidGUIDValue;
  }
  char hex[32];
  BytesToHexBuffer(static_cast<const uint8_t *>(source), hex, 16);
  std::string h(hex, 32);
  // The 32 hex digits are grouped 8-4-4-4-12 in the stored byte order and braced, then written
  // through WriteGuidText like any GUID text.
  std::string text = "{" + h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" +
                     h.substr(16, 4) + "-" + h.substr(20, 12) + "}";
  return WriteGuidText(text, sourceLength, dest, destLength, ignoreErrors);
}

TConvertStatus TDataConverters::GuidTextToBytes(const char *source, int32_t sourceLength, void *dest,
                                                int32_t destLength, bool ignoreErrors) {
  // Too little room fails at once unless errors are ignored, in which case the first destLength
  // bytes are still written below with csBinaryTruncated.
  if (destLength < 16 && !ignoreErrors)
    return csBinaryTruncated;
  std::string text(source, static_cast<size_t>(std::max(sourceLength, 0)));
  // After a leading brace at most 36 characters are kept, which drops the closing brace; hyphens
  // are then removed wherever they are.
  if (!text.empty() && text.front() == '{')
    text = text.substr(1, 36);
  text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
  const bool wellFormed = text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
                            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                          });
  if (!wellFormed && !ignoreErrors)
    return csInvalidGUIDValue;
  // Padding to 32 characters keeps the hex reader within the string when the text is short.
  text.resize(std::max<size_t>(text.size(), 32), '\0');
  // Digits that cannot be read give zero bytes; an ignored error still reports its status.
  uint8_t bytes[16] = {};
  HexToBytesBuffer(text.c_str(), bytes, 16);
  if (destLength < 16) {
    if (destLength > 0)
      std::memcpy(dest, bytes, static_cast<size_t>(destLength));
    return csBinaryTruncated;
  }
  std::memcpy(dest, bytes, 16);
  // A malformed text read with ignoreErrors still reports csInvalidGUIDValue after its bytes are
  // written.
  return wellFormed ? csSuccess : csInvalidGUIDValue;
}

namespace {

template <class T> void StoreRaw(std::string &storage, T value) {
  // The value's raw bytes in the machine's representation, sized exactly to T.
  storage.assign(sizeof(T), '\0');
  std::memcpy(storage.data(), &value, sizeof(T));
}

} // namespace

TConvertStatus TDataConverters::GetVariantBuffer(const Variant &value, const void *&data, int32_t &size,
                                                 std::string &storage) {
  // Outputs are reset first, so empty and null values give a null pointer and size 0.
  data = nullptr;
  size = 0;
  storage.clear();
  TVarType type = value.VType();
  // An array is not copied: data points into its storage and size is the element count of its
  // first dimension, 0 when it has no dimensions.
  if (type & varArray) {
    TVarArray *array = value.VArray();
    data = array->Data();
    size = array->DimCount() > 0 ? array->Bound(0).ElementCount : 0;
    return csSuccess;
  }
  switch (type) {
  case varEmpty:
  case varNull:
    return csSuccess;
  case varSmallint:
    StoreRaw(storage, static_cast<int16_t>(value.AsInteger()));
    break;
  case varWord:
    StoreRaw(storage, static_cast<uint16_t>(value.AsInteger()));
    break;
  case varInteger:
    StoreRaw(storage, value.AsInteger());
    break;
  case varLongWord:
    StoreRaw(storage, static_cast<uint32_t>(value.AsInt64()));
    break;
  case varSingle:
    StoreRaw(storage, static_cast<float>(value.AsDouble()));
    break;
  case varDouble:
  case varDate:
    StoreRaw(storage, value.AsDouble());
    break;
  case varCurrency:
    StoreRaw(storage, value.AsCurrency().Value);
    break;
  case varInt64:
    StoreRaw(storage, value.AsInt64());
    break;
  case varUInt64:
    StoreRaw(storage, value.AsUInt64());
    break;
  case varBoolean: // the low byte of the 16-bit boolean word
    StoreRaw(storage, static_cast<uint8_t>(value.AsBoolean() ? 0xFF : 0));
    break;
  case varShortInt:
    StoreRaw(storage, static_cast<int8_t>(value.AsInteger()));
    break;
  case varByte:
    StoreRaw(storage, static_cast<uint8_t>(value.AsInteger()));
    break;
  case varOleStr: {
    // UTF-16 text gets two zero bytes after it, and size counts them.
    std::u16string text = value.AsUString();
    storage.assign((text.size() + 1) * 2, '\0');
    std::memcpy(storage.data(), text.data(), text.size() * 2);
    break;
  }
  case varString:
    // 8-bit text also keeps a terminating zero, which size includes.
    storage = value.AsString();
    storage.push_back('\0');
    break;
  default:
    // Any other variant type cannot be turned into bytes here.
    return csInvalidDataMapping;
  }
  // data points into storage, so it stays valid only while storage is unchanged.
  data = storage.data();
  size = static_cast<int32_t>(storage.size());
  return csSuccess;
}

TConvertStatus TDataConverters::BlobToBlob(TConvertInfo &info) {
  // Only the pointer in the slot is copied, so both slots refer to the same blob object
  // afterwards.
  std::memcpy(info.Dest, info.Source, sizeof(void *));
  return csSuccess;
}

} // namespace bigcommerce
