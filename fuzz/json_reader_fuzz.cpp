// The JSON text reader on arbitrary bytes fails only with the system's exceptions, and what it reads,
// once written, is strict JSON (RapidJSON, from Debian's rapidjson-dev, is the judge), reads back and
// writes to the same text (see below for names of extended forms). Its scanner cuts the bytes into the
// same lexems, offsets and errors as the system's lexer. The deserializer's direct reading of plain
// documents builds the same tree as its token-driven reading (which a derived deserializer always
// uses) and fails alike.
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include "messaging/json_deserializer.h"
#include "messaging/json_scanner.h"
#include "messaging/json_serializer.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;

namespace {

// Both lexers over the same text; blank omission and un-reading follow the input's own bytes.
void CompareLexers(const std::string &text) {
  TJSONParser parser(text);
  parser.KeepQuotes = true;
  parser.DecimalSeparator = '.';
  TJSONScanner scanner(text);
  bool undone = false;
  for (size_t step = 0;; ++step) {
    unsigned char choice = text.empty() ? 0 : static_cast<unsigned char>(text[step % text.size()]);
    parser.IgnoreBlanks = scanner.IgnoreBlanks = (choice & 3) != 0;
    std::string e1, e2;
    int c1 = 0, c2 = 0;
    try {
      c1 = parser.InternalGetNext();
    } catch (const Exception &e) {
      e1 = e.Message;
    }
    try {
      c2 = scanner.Next();
    } catch (const Exception &e) {
      e2 = e.Message;
    }
    if (e1 != e2)
      std::abort();
    if (!e1.empty())
      return;
    if (c1 != c2 || parser.CurrPos() != scanner.Position())
      std::abort();
    if (c1 == lxEnd)
      return;
    if (parser.CurrLexem() != scanner.Lexem())
      std::abort();
    // Never twice in a row, so the walk always moves on.
    undone = (choice & 0x1C) == 0 && !undone;
    if (undone) {
      parser.RestorePosition();
      scanner.Undo();
    }
  }
}

// Reads through the tokens only.
class TTokenDeserializer : public TJSONDeserializer {};

void Check(bool ok) {
  if (!ok)
    std::abort();
}

void SameTree(const TCRJSONValue *a, const TCRJSONValue *b, const TCRJSONValue *pa, const TCRJSONValue *pb) {
  Check((a == nullptr) == (b == nullptr));
  if (!a)
    return;
  Check(typeid(*a) == typeid(*b) && a->Tag == b->Tag && a->Parent == pa && b->Parent == pb);
  Check(a->ValueSize == b->ValueSize && a->Context == b->Context && a->Path.Text() == b->Path.Text());
  Check(a->ValueStart == b->ValueStart && a->ValueEnd == b->ValueEnd);
  Check((static_cast<TStream *>(a->Stream) == nullptr) == (static_cast<TStream *>(b->Stream) == nullptr));
  if (auto *n = dynamic_cast<const TCRJSONNumber *>(a))
    Check(n->NumberKind == static_cast<const TCRJSONNumber *>(b)->NumberKind);
  if (auto *s = dynamic_cast<const TCRJSONAnsiString *>(a))
    Check(s->Value == static_cast<const TCRJSONAnsiString *>(b)->Value);
  if (auto *s = dynamic_cast<const TCRJSONBoolean *>(a))
    Check(s->Value == static_cast<const TCRJSONBoolean *>(b)->Value);
  if (auto *p = dynamic_cast<const TCRJSONPair *>(a)) {
    auto *q = static_cast<const TCRJSONPair *>(b);
    SameTree(p->Name.get(), q->Name.get(), p, q);
    SameTree(p->Value.get(), q->Value.get(), p, q);
  } else if (auto *o = dynamic_cast<const TCRJSONObject *>(a)) {
    auto *q = static_cast<const TCRJSONObject *>(b);
    Check(o->Count() == q->Count());
    for (int i = 0; i < o->Count(); ++i)
      SameTree(o->GetPair(i), q->GetPair(i), o, q);
  } else if (auto *o = dynamic_cast<const TCRJSONArray *>(a)) {
    auto *q = static_cast<const TCRJSONArray *>(b);
    Check(o->Count() == q->Count());
    for (int i = 0; i < o->Count(); ++i)
      SameTree(o->GetElement(i), q->GetElement(i), o, q);
  } else if (a->Tag >= jtObjectId && a->Tag != jtDouble) {
    Check(a->GetAsString() == b->GetAsString());
  }
}

// Both readings of the text agree on the tree or on the failure and where it happened.
void CompareReadings(const std::string &text) {
  TJSONDeserializer plain;
  TTokenDeserializer tokens;
  TCRJSONValuePtr a, b;
  std::string ea, eb;
  try {
    a = plain.FromText(text, 5);
  } catch (const Exception &e) {
    ea = e.Message + "|";
  }
  try {
    b = tokens.FromText(text, 5);
  } catch (const Exception &e) {
    eb = e.Message + "|";
  }
  Check(ea == eb && plain.ErrorOffset == tokens.ErrorOffset);
  SameTree(a.get(), b.get(), nullptr, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  CompareLexers(std::string(reinterpret_cast<const char *>(data), size));
  CompareReadings(std::string(reinterpret_cast<const char *>(data), size));
  std::string text1;
  try {
    TJSONDeserializer d;
    TCRJSONValuePtr v = d.FromText(std::string(reinterpret_cast<const char *>(data), size));
    if (!v)
      return 0;
    TJSONSerializer s;
    text1 = s.ToText(v.get());
  } catch (const Exception &) {
    return 0;
  }
  rapidjson::Document strict;
  strict.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(text1.data(),
                                                                                       text1.size());
  // RapidJSON refuses numbers beyond the double range (1e400), which JSON's grammar allows.
  if (strict.HasParseError() && strict.GetParseError() != rapidjson::kParseErrorNumberTooBig)
    std::abort();
  // An ordinary object whose first member is named like an extended form ("$oid", "$scope", ...) is
  // written as it is and read back as that form, which it may not fit: only such texts may fail.
  bool extendedName = text1.find("{\"$") != std::string::npos;
  try {
    TJSONDeserializer d;
    TCRJSONValuePtr again = d.FromText(text1);
    if (!again)
      std::abort();
    TJSONSerializer s;
    if (!extendedName && s.ToText(again.get()) != text1)
      std::abort();
  } catch (const Exception &) {
    if (!extendedName)
      std::abort();
  }
  return 0;
}
