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
// AppendJSONEscaped for text that must come out as UTF-8: a byte that does not start a well-formed
// UTF-8 sequence (RFC 3629: no overlong forms, no surrogates, nothing past U+10FFFF) is written as
// U+FFFD.
void AppendJSONEscapedUtf8(std::string &out, std::string_view s);
// Replaces the backslash escapes of JSON string content, \uXXXX included (a surrogate pair becomes one
// character, a lone surrogate U+FFFD). Unknown escapes and malformed \u forms keep their backslash.
std::string UnescapeJSON(std::string_view s);
// UnescapeJSON appending to `out`, so a reader can unescape straight into the value it fills.
void AppendJSONUnescaped(std::string &out, std::string_view s);

// True when `text` is a number in JSON's grammar (RFC 8259 section 6).
bool IsJSONNumberText(std::string_view text);
// The double a decimal number text stands for (a leading "+" is allowed). A text beyond the double
// range gives an infinity, one below it a zero, with the text's sign. False when the whole text is no
// decimal number.
bool NumberTextToDouble(std::string_view text, double &value);

// Date-time settings of the extended "$date" form: "yyyy-mm-dd" and "h:mm:ss" with "-" and ":".
const TFormatSettings &JSONFormatSettings();

} // namespace bigcommerce
