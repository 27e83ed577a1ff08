// The JSON text reader against RapidJSON (Debian's rapidjson-dev; scripts/fuzz.sh installs it):
// - every text RapidJSON accepts as strict JSON is accepted by our reader with the same values (our
//   reader is more lenient, so texts only we accept are not a difference);
// - whatever our reader accepts, our writer's text is strict JSON to RapidJSON and holds the values
//   of our tree.
#include <rapidjson/document.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "messaging/json_deserializer.h"
#include "messaging/json_serializer.h"
#include "messaging/json_text.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;

namespace {

// Not kParseFullPrecisionFlag: its reading of long numbers crashes in RapidJSON 1.1 (and reads 0e-31 as
// non-zero); the default reading is within a few units in the last place, which Same allows.
constexpr unsigned kStrict = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;

bool ValidUtf8(const std::string &s) {
  std::string a, b;
  AppendJSONEscaped(a, s);
  AppendJSONEscapedUtf8(b, s);
  return a == b;
}

// A string RapidJSON made from an escaped lone surrogate (kept as its three-byte form, where our
// reader puts U+FFFD) is not compared.
bool HasSurrogateBytes(const rapidjson::Value &v) {
  const auto *p = reinterpret_cast<const unsigned char *>(v.GetString());
  for (size_t i = 0; i + 1 < v.GetStringLength(); ++i)
    if (p[i] == 0xED && p[i + 1] >= 0xA0)
      return true;
  return false;
}

// Written: `theirs` is RapidJSON's reading of our writer's text, so a number text that is no JSON
// number may stand there as a string (no number at all) or null (not finite).
bool Same(const TCRJSONValue *ours, const rapidjson::Value &theirs, bool written) {
  // An object whose first name starts with "$" may be one of the extended forms: not compared.
  if (theirs.IsObject() && theirs.MemberCount() > 0 && theirs.MemberBegin()->name.GetStringLength() > 0 &&
      theirs.MemberBegin()->name.GetString()[0] == '$')
    return true;
  if (ours->Tag == jtNumber) {
    const std::string &text = static_cast<const TCRJSONNumber *>(ours)->Value;
    double value;
    if (!NumberTextToDouble(text, value))
      return written && theirs.IsString() &&
             (!ValidUtf8(text) || text == std::string(theirs.GetString(), theirs.GetStringLength()));
    // Beyond the double range our writer writes null, or the text itself when it is a JSON number,
    // which RapidJSON then reads to some number of its own (5e00308 gives -8.7e-309).
    if (!std::isfinite(value))
      return theirs.IsNumber() || (written && theirs.IsNull());
    if (!theirs.IsNumber())
      return false;
    const double other = theirs.GetDouble();
    return other == value || std::fabs(other - value) <= 1e-14 * std::fabs(value);
  }
  switch (theirs.GetType()) {
  case rapidjson::kNullType:
    return ours->Tag == jtNull;
  case rapidjson::kFalseType:
  case rapidjson::kTrueType:
    return ours->Tag == jtBoolean && static_cast<const TCRJSONBoolean *>(ours)->Value == theirs.IsTrue();
  case rapidjson::kStringType: {
    if (ours->Tag != jtString)
      return false;
    std::string text = static_cast<const TCRJSONString *>(ours)->GetAsAnsiString();
    if (HasSurrogateBytes(theirs) || (written && !ValidUtf8(text)))
      return true;
    return text == std::string(theirs.GetString(), theirs.GetStringLength());
  }
  case rapidjson::kArrayType: {
    if (ours->Tag != jtArray)
      return false;
    auto *a = static_cast<const TCRJSONArray *>(ours);
    if (a->Count() != static_cast<int>(theirs.Size()))
      return false;
    for (rapidjson::SizeType i = 0; i < theirs.Size(); ++i)
      if (!Same(a->GetElement(static_cast<int>(i)), theirs[i], written))
        return false;
    return true;
  }
  case rapidjson::kObjectType: {
    if (ours->Tag != jtObject)
      return false;
    auto *o = static_cast<const TCRJSONObject *>(ours);
    if (o->Count() != static_cast<int>(theirs.MemberCount()))
      return false;
    int i = 0;
    for (auto m = theirs.MemberBegin(); m != theirs.MemberEnd(); ++m, ++i) {
      TCRJSONPair *p = o->GetPair(i);
      std::string name = p->NameText();
      if (!HasSurrogateBytes(m->name) && !(written && !ValidUtf8(name)) &&
          name != std::string(m->name.GetString(), m->name.GetStringLength()))
        return false;
      if (!p->Value || !Same(p->Value.get(), m->value, written))
        return false;
    }
    return true;
  }
  case rapidjson::kNumberType:
    return false;
  }
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  rapidjson::Document theirs;
  theirs.Parse<kStrict>(text.data(), text.size());
  // RapidJSON takes a zero byte for the end of its input (strict JSON has none: inside a string it
  // would be escaped) and passes over the bytes of a byte-order mark, each alone, at the start (our
  // reader reads no mark): such texts are not compared.
  const bool theyAccept = !theirs.HasParseError() && text.find('\0') == std::string::npos &&
                          (text.empty() || (static_cast<unsigned char>(text[0]) != 0xEF &&
                                            static_cast<unsigned char>(text[0]) != 0xBB &&
                                            static_cast<unsigned char>(text[0]) != 0xBF));

  TCRJSONValuePtr ours;
  std::string error;
  try {
    TJSONDeserializer d;
    ours = d.FromText(text);
  } catch (const Exception &e) {
    error = e.Message;
  }
  if (theyAccept) {
    // Our reader refuses some strict JSON on purpose: nesting past its limit, and objects named like
    // the extended forms whose contents do not fit them.
    bool excused = error.find("nesting") != std::string::npos || text.find("\"$") != std::string::npos;
    if (!ours && !excused)
      std::abort();
    if (ours && !Same(ours.get(), theirs, false))
      std::abort();
  }
  if (!ours)
    return 0;
  TJSONSerializer s;
  std::string written = s.ToText(ours.get());
  rapidjson::Document back;
  back.Parse<kStrict>(written.data(), written.size());
  // RapidJSON refuses numbers beyond the double range (1e400), which JSON's grammar allows.
  if (back.HasParseError() && back.GetParseError() == rapidjson::kParseErrorNumberTooBig)
    return 0;
  if (back.HasParseError())
    std::abort();
  if (!Same(ours.get(), back, true))
    std::abort();
  return 0;
}
