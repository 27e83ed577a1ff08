// Small text helpers shared by the JSON writers and readers: quotes around tokens, hexadecimal text,
// object-id text, JSON string escaping and unescaping, and the date-time format of the extended forms.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "messaging/json_value.h"
#include "rtl/format_settings.h"

namespace bigcommerce {

bool IsQuoted(std::string_view s);
std::string AddQuotes(const std::string &s);
std::string RemoveQuotes(const std::string &s);
// Two upper-case hexadecimal digits per byte.
std::string BytesToHex(const uint8_t *bytes, size_t count);
// Accepts a bare id, a quoted one or the {"$oid": ...} form; raises JSONException "Invalid ObjectId".
void ParseObjectId(const std::string &text, TObjectIdBytes &id);

// Appends `s` to `out` as the content of a JSON string: quote, backslash and slash get their escapes,
// b t n f r their short forms, every other byte below 0x20 becomes \u00XX; the rest is copied.
void AppendJSONEscaped(std::string &out, std::string_view s);
// Replaces the backslash escapes of JSON string content, \uXXXX included (a surrogate pair becomes one
// character, a lone surrogate U+FFFD). Unknown escapes and malformed \u forms keep their backslash.
std::string UnescapeJSON(std::string_view s);
// UnescapeJSON appending to `out`, so a reader can unescape straight into the value it fills.
void AppendJSONUnescaped(std::string &out, std::string_view s);

// Date-time settings of the extended "$date" form: "yyyy-mm-dd" and "h:mm:ss" with "-" and ":".
const TFormatSettings &JSONFormatSettings();

} // namespace bigcommerce
