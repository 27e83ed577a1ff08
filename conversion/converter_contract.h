// What every converter of the family relies on: the value forms it reads and writes, the shared
// outcome rule, the private format settings of the converters, and the table of converters by
// (source, destination) data type from which the registry's default pairs are built.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "conversion/convert_info.h"
#include "conversion/data_converters.h"
#include "datamodel/data_types.h"
#include "rtl/format_settings.h"

namespace bigcommerce {

// Fixed-width values travel as raw little-endian bytes at possibly unaligned addresses.
template <class T> inline T ReadValue(const void *source) {
  T value;
  std::memcpy(&value, source, sizeof(T));
  return value;
}
template <class T> inline void WriteValue(void *dest, T value) {
  std::memcpy(dest, &value, sizeof(T));
}

// Booleans are stored as a 16-bit word: $FFFF for true, 0 for false; any non-zero word reads true.
constexpr uint16_t BooleanTrueWord = 0xFFFF;
inline bool ReadBoolean(const void *source) {
  return ReadValue<uint16_t>(source) != 0;
}
inline void WriteBoolean(void *dest, bool value) {
  WriteValue<uint16_t>(dest, value ? BooleanTrueWord : 0);
}

// The outcome rule shared by the family: a destination is written on success, or on any status
// when the caller asked to ignore conversion errors.
inline bool ShouldWrite(TConvertStatus status, const TConvertInfo &info) {
  return status == csSuccess || info.IgnoreConvertErrors;
}

// The converters' own format settings: empty at first, then the process default's decimal, date and
// time separators, short date and long time formats and AM/PM texts as they stood at first use; the
// thousand separator stays zero. Parsers that take a format text rewrite it under the lock.
struct TConverterFormatSettings {
  std::mutex Lock;
  TFormatSettings Settings;
  TConverterFormatSettings();
};
TConverterFormatSettings &ConverterFormatSettings();

namespace TDataConverters {
// Stands in for a direction whose converter the family does not provide: nothing is written.
TConvertStatus UnsupportedConversion(TConvertInfo &info);
} // namespace TDataConverters

// One converter of the family under its pair of data type codes.
struct TDataConverterEntry {
  uint16_t From;
  uint16_t To;
  TConvertProc Proc;
};

// Adds converters to the family table; a pair already present keeps its first converter. Each
// converter unit fills the table from a static initialiser (BC_DATA_CONVERTERS below); the table is
// made on first use, so the order of initialisers does not matter, and all of them have run before
// the start-up list builds the registry from it.
void AddDataConverters(const TDataConverterEntry *entries, size_t count);
template <size_t N> void AddDataConverters(const TDataConverterEntry (&entries)[N]) {
  AddDataConverters(entries, N);
}
// The family's converter for the pair, or nullptr.
TConvertProc FindDataConverter(uint16_t from, uint16_t to);

#define BC_DATA_CONVERTERS(id, table)                                                                        \
  static const bool bc_converters_##id = (::bigcommerce::AddDataConverters(table), true)

} // namespace bigcommerce
