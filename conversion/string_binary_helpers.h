// Where converters put text and bytes: writers into record slots, string-heap blocks and blobs with
// their length bookkeeping and cut statuses, blob readers, bytes-to-text moves and the GUID forms.
// Slots: an 8-bit or UTF-16 text slot is the address of the first character; a heap slot and a blob
// slot are 8-byte cells holding the address of a heap block or a TBlob.
#pragma once
#include <cstdint>
#include <string>

#include "conversion/convert_info.h"
#include "rtl/variant.h"

namespace bigcommerce {

class TBlob;
class TStringHeap;

namespace TDataConverters {

// Heap writers: a new block of DestOffset + count + 1 characters replaces the slot's block, keeping
// the old block's first DestOffset characters; csStringTruncated when the text does not fit.
TConvertStatus WriteHeapAnsiString(TStringHeap *heap, const char *source, int32_t sourceOffset,
                                   int32_t &sourceLength, void *dest, int32_t destOffset, int32_t &destLength,
                                   bool ignoreErrors);
TConvertStatus WriteHeapWideString(TStringHeap *heap, const char16_t *source, int32_t sourceOffset,
                                   int32_t &sourceLength, void *dest, int32_t destOffset, int32_t &destLength,
                                   bool ignoreErrors);

// Byte writers; csBinaryTruncated when the bytes do not fit. Var-bytes carry a 16-bit length
// (DestOffset + count) in front; heap blocks replace the slot's block.
TConvertStatus WriteBytes(const void *source, int32_t sourceOffset, int32_t &sourceLength, void *dest,
                          int32_t destOffset, int32_t &destLength, bool ignoreErrors);
TConvertStatus WriteVarBytes(const void *source, int32_t sourceOffset, int32_t &sourceLength, void *dest,
                             int32_t destOffset, int32_t &destLength, bool ignoreErrors);
TConvertStatus WriteHeapBytes(TStringHeap *heap, const void *source, int32_t sourceOffset,
                              int32_t &sourceLength, void *dest, int32_t destOffset, int32_t &destLength,
                              bool ignoreErrors);
TConvertStatus WriteHeapVarBytes(TStringHeap *heap, const void *source, int32_t sourceOffset,
                                 int32_t &sourceLength, void *dest, int32_t destOffset, int32_t &destLength,
                                 bool ignoreErrors);
// Short forms: both offsets 0, lengths by value.
TConvertStatus WriteBytes(const void *source, int32_t sourceLength, void *dest, int32_t destLength,
                          bool ignoreErrors);
TConvertStatus WriteVarBytes(const void *source, int32_t sourceLength, void *dest, int32_t destLength,
                             bool ignoreErrors);
TConvertStatus WriteHeapBytes(TStringHeap *heap, const void *source, int32_t sourceLength, void *dest,
                              int32_t destLength, bool ignoreErrors);
TConvertStatus WriteHeapVarBytes(TStringHeap *heap, const void *source, int32_t sourceLength, void *dest,
                                 int32_t destLength, bool ignoreErrors);

// Blob writers: a positive DestLength limits the value, 0 or less means no limit. The blob goes into
// cached mode and is cleared first when DestOffset is 0. Text writers set the blob's text width
// when it is empty and require it to match otherwise.
TConvertStatus WriteBlob(const void *source, int32_t sourceOffset, int32_t &sourceLength, void *dest,
                         int32_t destOffset, int32_t &destLength, bool ignoreErrors);
TConvertStatus WriteBlob(const void *source, int32_t sourceLength, void *dest, int32_t destLength,
                         bool ignoreErrors);
TConvertStatus WriteAnsiStringToBlob(const std::string &text, int32_t sourceOffset, int32_t &sourceLength,
                                     void *dest, int32_t destOffset, int32_t &destLength, bool ignoreErrors);
TConvertStatus WriteWideStringToBlob(const std::u16string &text, int32_t sourceOffset, int32_t &sourceLength,
                                     void *dest, int32_t destOffset, int32_t &destLength, bool ignoreErrors,
                                     bool makeUnicode);

// Blob readers.
TConvertStatus ReadBlobValue(void *source, void *dest, int32_t destSize, bool ignoreErrors);
TConvertStatus ReadBlobBytes(void *source, int32_t sourceOffset, int32_t &sourceLength, void *dest,
                             int32_t destOffset, int32_t &destLength, bool ignoreErrors);
TConvertStatus ReadBlobVarBytes(void *source, int32_t sourceOffset, int32_t &sourceLength, void *dest,
                                int32_t destOffset, int32_t &destLength, bool ignoreErrors);
TConvertStatus ReadBlobHeapBytes(TStringHeap *heap, void *source, int32_t sourceOffset, int32_t &sourceLength,
                                 void *dest, int32_t destOffset, int32_t &destLength, bool ignoreErrors);
TConvertStatus ReadBlobHeapVarBytes(TStringHeap *heap, void *source, int32_t sourceOffset,
                                    int32_t &sourceLength, void *dest, int32_t destOffset,
                                    int32_t &destLength, bool ignoreErrors);
// MaxLength -1 means no limit; SourceOffset is 0 on return.
TConvertStatus ReadBlobAnsiString(void *source, int32_t &sourceOffset, int32_t &sourceLength,
                                  int32_t destOffset, int32_t maxLength, std::string &text);
TConvertStatus ReadBlobAnsiAsWide(void *source, int32_t &sourceOffset, int32_t &sourceLength,
                                  int32_t destOffset, int32_t maxLength, std::u16string &text);
TConvertStatus ReadBlobWideString(void *source, int32_t &sourceOffset, int32_t &sourceLength,
                                  int32_t destOffset, int32_t maxLength, std::u16string &text,
                                  bool requireUnicode);
// A binary value into a fixed-size destination: csInvalidBinaryValue unless the sizes agree.
TConvertStatus ReadFixedBytes(const void *source, int32_t sourceLength, void *dest, int32_t destLength,
                              bool ignoreErrors);
TConvertStatus ReadFixedVarBytes(const void *source, void *dest, int32_t destLength, bool ignoreErrors);

// Bytes to text.
void BytesToAnsiString(std::string &text, const void *source, int32_t length);
void BytesToWideString(std::u16string &text, const void *source, int32_t length);
void HeapBytesToAnsiString(std::string &text, const void *source, int32_t length);
void HeapBytesToWideString(std::u16string &text, const void *source, int32_t length);
void TrimmedBytesToAnsiString(const void *source, int32_t &length, std::string &text);
// `length` in bytes on entry, in code units on return.
void TrimmedBytesToWideString(const void *source, int32_t &length, std::u16string &text);
void VarBytesToAnsiString(const void *source, std::string &text, int32_t &length);
void VarBytesToWideString(const void *source, std::u16string &text, int32_t &length);

// GUID forms: braced text checked and written into a 38-character text slot; 16 bytes to that text
// and back.
TConvertStatus WriteGuidText(const std::string &text, int32_t &sourceLength, void *dest, int32_t &destLength,
                             bool ignoreErrors);
TConvertStatus BytesToGuidText(const void *source, int32_t &sourceLength, void *dest, int32_t &destLength,
                               bool ignoreErrors);
TConvertStatus GuidTextToBytes(const char *source, int32_t sourceLength, void *dest, int32_t destLength,
                               bool ignoreErrors);

// The raw value of a variant for the converters from dtVariant to the binary types: numbers,
// dates and booleans by their width, strings with their terminator, arrays by their data and the
// element count of the first dimension; nothing for empty and null; csInvalidDataMapping for any
// other kind. The bytes of a scalar or string are laid out in `storage`, which `data` then points
// into; an array's data is its own.
TConvertStatus GetVariantBuffer(const Variant &value, const void *&data, int32_t &size, std::string &storage);

// The blob converter among the large-object types: the destination slot refers to the source's blob.
TConvertStatus BlobToBlob(TConvertInfo &info);

// The blob a slot refers to; an empty slot is an internal error.
TBlob &BlobOfSlot(void *slot);
} // namespace TDataConverters

// The unit named by the internal-error assertions of the converters.
inline constexpr const char *ConversionUnit = "DIRaruZoraRod";

inline constexpr const char *ZeroGuidText = "{00000000-0000-0000-0000-000000000000}";

} // namespace bigcommerce
