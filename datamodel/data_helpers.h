// Stateless helpers of the record store: time stamps and date encoding, trimming of character
// buffers, hexadecimal text, comparisons of character buffers, copies and byte-order swaps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "rtl/datetime.h"
#include "rtl/variant.h"

namespace bigcommerce {

// The time stamp conversions and date/time encodings (TimeStampToDateTime, TryEncodeDate,
// TryEncodeTime, TryEncodeDateTime) are the run-time library's own.
namespace DataHelpers {
// Date and time parts to a date-time value; any part out of range raises EConvertError
// "Invalid argument to date encode", the time parts included.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
} // namespace DataHelpers

// Drop trailing blanks and zeros, write a terminator after the last unit kept, answer the new length.
int TrimTrailingBlanksA(char *buf, int len);
int TrimTrailingBlanksW(char16_t *buf, int len);
// The text of the buffer without trailing blanks and zeros; len -1 means zero-terminated.
void TrimmedAnsiString(std::string &s, const char *buf, int len);
void TrimmedWideString(std::u16string &s, const char16_t *buf, int len);
int WideStrLen(const char16_t *p);
// Copies the units before the terminator, writing none.
void WideStrCopyUnterminated(char16_t *dest, const char16_t *src);
// Copies at most maxLen units, terminates, answers the address of the terminator.
char16_t *WideStrLCopy(char16_t *dest, const char16_t *src, int maxLen);

// Locale comparisons of zero-terminated texts (the string forms are the run-time library's
// AnsiCompareStr and AnsiCompareText); the L forms compare at most maxLen characters.
int AnsiStrComp(const char *a, const char *b);
int AnsiStrIComp(const char *a, const char *b);
int WideStrLComp(const char16_t *a, const char16_t *b, int maxLen);
int WideStrLIComp(const char16_t *a, const char16_t *b, int maxLen);
int WideStrComp(const char16_t *a, const char16_t *b);
int WideStrIComp(const char16_t *a, const char16_t *b);

void BytesToHexBuffer(const uint8_t *bytes, char *dest, int count);
void BytesToHexBufferW(const uint8_t *bytes, char16_t *dest, int count);
int HexToBytesBuffer(const char *text, uint8_t *dest, int count);
int HexToBytesBufferW(const char16_t *text, uint8_t *dest, int count);

void MoveBuffer(const void *source, void *dest, size_t count);
// Variant equality of field values: strings compare as UTF-16 text, Null equals only Null, an empty
// string only an empty string, byte arrays by their bytes; anything else by Variant equality.
bool VarIsEqual(const Variant &a, const Variant &b);
bool GuidEqual(const void *a, const void *b);

uint16_t ByteSwap16(uint16_t v);
uint32_t ByteSwap32(uint32_t v);
uint64_t ByteSwap64(uint64_t v);

} // namespace bigcommerce
