// Stateless helpers of the record store: time stamps and date encoding, trimming of character
// buffers, hexadecimal text, comparisons of character buffers, copies and byte-order swaps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace bigcommerce {

// Days since 1899-12-30; the fraction is the time of day (subtracted for negative day counts).
using TDateTime = double;

// Milliseconds since midnight and days counted from 0001-01-01 = 1.
struct TTimeStamp {
  int32_t Time;
  int32_t Date;
};

constexpr int32_t DateDelta = 693594; // day number of 1899-12-30
constexpr int32_t MSecsPerDay = 86400000;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

TDateTime TimeStampToDateTime(const TTimeStamp &ts);
bool TryEncodeDate(int year, int month, int day, TDateTime &date);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime &time);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime &value);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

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

int AnsiStrComp(const char *a, const char *b);
int AnsiStrIComp(const char *a, const char *b);
int AnsiCompareStr(const std::string &a, const std::string &b);
int AnsiCompareText(const std::string &a, const std::string &b);
int WideStrLComp(const char16_t *a, const char16_t *b, int maxLen);
int WideStrLIComp(const char16_t *a, const char16_t *b, int maxLen);
int WideStrComp(const char16_t *a, const char16_t *b);
int WideStrIComp(const char16_t *a, const char16_t *b);

void BytesToHexBuffer(const uint8_t *bytes, char *dest, int count);
void BytesToHexBufferW(const uint8_t *bytes, char16_t *dest, int count);
int HexToBytesBuffer(const char *text, uint8_t *dest, int count);
int HexToBytesBufferW(const char16_t *text, uint8_t *dest, int count);

void MoveBuffer(const void *source, void *dest, size_t count);
bool GuidEqual(const void *a, const void *b);

uint16_t ByteSwap16(uint16_t v);
uint32_t ByteSwap32(uint32_t v);
uint64_t ByteSwap64(uint64_t v);

} // namespace bigcommerce
