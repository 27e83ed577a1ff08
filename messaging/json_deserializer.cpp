// The JSON deserializer: tags from a reader become value objects.
#include "messaging/json_deserializer.h"

#include <cstring>
#include <new>
#include <typeinfo>

#include "foundation/framework_exceptions.h"
#include "messaging/bson_reader.h"
#include "messaging/json_text.h"
#include "messaging/json_text_reader.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

bool NameIsEmpty(const TCRJSONPair *pair) {
  const TCRJSONString *name = pair->Name.get();
  if (name && typeid(*name) == typeid(TCRJSONAnsiString))
    return static_cast<const TCRJSONAnsiString *>(name)->Value.empty();
  return pair->NameText().empty();
}

// Drops what a container left in the pending list when its reading ends early (a failure).
struct TPendingScope {
  std::vector<TCRJSONValuePtr> &List;
  size_t Base;
  ~TPendingScope() { List.resize(Base); }
};

inline bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The characters that continue a bare word: letters, digits, "_", "$" and bytes from 128.
inline bool IsWordTail(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || IsDigit(c) || c == '_' || c == '$' || u >= 128;
}

} // namespace

// Plain JSON read straight from the text, without tokens: for every text it accepts, the same tree as
// the token-driven reading gives (values and their classes, names, number texts and kinds, sizes,
// contexts, parents, paths, streams and offsets). What it does not take on (comments, single quotes,
// bare words, "+" before numbers, extended "$" forms, missing, doubled or trailing commas, nesting at
// the limit, anything malformed) it leaves by answering nullptr, and the token-driven reading starts
// over from the beginning, with its own results and errors.
class TPlainTextReader {
public:
  TPlainTextReader(TJSONDeserializer &owner, std::string_view text, int64_t base, TStream *stream)
      : Owner(owner), S(text.data()), N(text.size()), Base(base), Stream(stream) {}

  TCRJSONValuePtr ReadRoot() { return ReadValue(nullptr, 0, 1); }

private:
  void SkipBlanks() {
    while (P < N && IsBlank(S[P]))
      ++P;
  }

  // Containers and pairs keep their source in their own packed storage; these are the fresh ones read
  // here. Offsets past its 32 bits go through the fields, which keep such a record aside.
  template <class T> void SetStart(T *v, size_t start) {
    if (Near) {
      v->Origin.Stream = Stream;
      v->Origin.Start = static_cast<uint32_t>(Base + static_cast<int64_t>(start));
    } else {
      v->Stream = Stream;
      v->ValueStart = Base + static_cast<int64_t>(start);
    }
  }
  template <class T> void SetEnd(T *v) {
    if (Near)
      v->Origin.End = static_cast<uint32_t>(Base + static_cast<int64_t>(P));
    else
      v->ValueEnd = Base + static_cast<int64_t>(P);
  }

  // A fresh member takes its path from its container `c` (nothing below it holds a path of its own):
  // what the containers' own attaching gives such a member.
  static void AttachFresh(TCRJSONValue *c, TCRJSONValue *member, uintptr_t kind, uintptr_t key) {
    member->Path.base_ = reinterpret_cast<uintptr_t>(c) | kind;
    member->Path.key_ = key;
  }

  // The double-quoted string at P: its body as written and whether it holds an escape; false when it
  // is not closed.
  bool ScanString(std::string_view &body, bool &escaped) {
    // Most strings are short and hold no escape: read up to the closing quote in place.
    for (size_t q = P + 1; q < N; ++q) {
      char c = S[q];
      if (c == '"') {
        body = std::string_view(S + P + 1, q - P - 1);
        escaped = false;
        P = q + 1;
        return true;
      }
      if (c == '\\')
        break;
    }
    size_t q = P + 1;
    for (;;) {
      const void *hit = q < N ? std::memchr(S + q, '"', N - q) : nullptr;
      if (!hit)
        return false;
      q = static_cast<size_t>(static_cast<const char *>(hit) - S);
      // A quote after an odd number of backslashes is part of the string.
      size_t backslashes = 0;
      for (size_t b = q; b > P + 1 && S[b - 1] == '\\'; --b)
        ++backslashes;
      if (backslashes % 2 == 0)
        break;
      ++q;
    }
    body = std::string_view(S + P + 1, q - P - 1);
    escaped = std::memchr(body.data(), '\\', body.size()) != nullptr;
    P = q + 1;
    return true;
  }

  // A new 8-bit string under `parent` holding the string at P, its size that of its text; nullptr
  // when the string is not closed.
  std::unique_ptr<TCRJSONAnsiString> ReadString(TCRJSONValue *parent) {
    std::string_view body;
    bool escaped;
    if (!ScanString(body, escaped))
      return nullptr;
    std::unique_ptr<TCRJSONAnsiString> s;
    if (escaped) {
      std::string text;
      AppendJSONUnescaped(text, body);
      s.reset(new TCRJSONAnsiString(jtString, parent, std::move(text)));
    } else {
      s.reset(new TCRJSONAnsiString(jtString, parent, body));
    }
    s->ValueSize = static_cast<int32_t>(s->Value.size());
    return s;
  }

  // The value at P (after blanks); `start` is where its reading began, before the blanks.
  TCRJSONValuePtr ReadValue(TCRJSONValue *parent, size_t start, int depth) {
    SkipBlanks();
    if (P >= N)
      return nullptr;
    switch (S[P]) {
    case '{':
      return ReadObject(parent, start, depth);
    case '[':
      return ReadArray(parent, start, depth);
    case '"': {
      return ReadString(parent);
    }
    case 't':
    case 'f': {
      bool value = S[P] == 't';
      size_t n = value ? 4 : 5;
      if (N - P < n || std::memcmp(S + P, value ? "true" : "false", n) != 0 || (P + n < N && IsWordTail(S[P + n])))
        return nullptr;
      P += n;
      auto b = std::make_unique<TCRJSONBoolean>(parent);
      b->Value = value;
      b->ValueSize = 1;
      return b;
    }
    case 'n':
      if (N - P < 4 || std::memcmp(S + P, "null", 4) != 0 || (P + 4 < N && IsWordTail(S[P + 4])))
        return nullptr;
      P += 4;
      return std::make_unique<TCRJSONNull>(parent);
    default:
      return ReadNumber(parent);
    }
  }

  // A number: its text as written; a double when it has a fraction or a signed exponent (the
  // token-driven reading sees the exponent letter as a word of its own only before a sign).
  TCRJSONValuePtr ReadNumber(TCRJSONValue *parent) {
    size_t begin = P;
    TCRJSONTag kind = jtInt32;
    if (S[P] == '-')
      ++P;
    if (P >= N || !IsDigit(S[P]))
      return nullptr;
    while (P < N && IsDigit(S[P]))
      ++P;
    if (P < N && S[P] == '.') {
      if (P + 1 >= N || !IsDigit(S[P + 1]))
        return nullptr;
      P += 2;
      while (P < N && IsDigit(S[P]))
        ++P;
      kind = jtDouble;
    }
    if (P < N && (S[P] == 'e' || S[P] == 'E')) {
      ++P;
      if (P < N && (S[P] == '+' || S[P] == '-')) {
        ++P;
        kind = jtDouble;
      }
      if (P >= N || !IsDigit(S[P]))
        return nullptr;
      while (P < N && IsDigit(S[P]))
        ++P;
    }
    if (P < N && !(IsBlank(S[P]) || S[P] == ',' || S[P] == ']' || S[P] == '}'))
      return nullptr;
    return TCRJSONValuePtr(new TCRJSONNumber(parent, std::string_view(S + begin, P - begin), kind, 0));
  }

  TCRJSONValuePtr ReadObject(TCRJSONValue *parent, size_t start, int depth) {
    if (depth >= MaxJSONDepth)
      return nullptr;
    auto o = std::make_unique<TCRJSONObject>(parent);
    SetStart(o.get(), start);
    o->Context = Owner.Context;
    ++P;
    std::vector<TCRJSONValuePtr> &pending = Owner.Pending;
    TPendingScope scope{pending, pending.size()};
    size_t pairStart = P;
    SkipBlanks();
    if (P < N && S[P] == '}') {
      ++P;
    } else {
      for (bool first = true;; first = false) {
        // An extended form announces itself by the object's first name.
        if (P >= N || S[P] != '"' || (first && P + 1 < N && S[P + 1] == '$'))
          return nullptr;
        auto pair = std::make_unique<TCRJSONPair>(o.get());
        SetStart(pair.get(), pairStart);
        pair->Name = ReadString(pair.get());
        if (!pair->Name)
          return nullptr;
        SkipBlanks();
        if (P >= N || S[P] != ':')
          return nullptr;
        ++P;
        TCRJSONValuePtr value = ReadValue(pair.get(), P, depth + 1);
        if (!value)
          return nullptr;
        AttachFresh(o.get(), value.get(), TJSONPath::kMember, reinterpret_cast<uintptr_t>(pair.get()));
        pair->Value = std::move(value);
        SetEnd(pair.get());
        pending.push_back(std::move(pair));
        SkipBlanks();
        if (P < N && S[P] == ',') {
          pairStart = ++P;
          SkipBlanks();
          continue;
        }
        if (P < N && S[P] == '}') {
          ++P;
          break;
        }
        return nullptr;
      }
    }
    o->Pairs.reserve(pending.size() - scope.Base);
    for (size_t i = scope.Base; i < pending.size(); ++i)
      o->Pairs.emplace_back(static_cast<TCRJSONPair *>(pending[i].release()));
    SetEnd(o.get());
    return o;
  }

  TCRJSONValuePtr ReadArray(TCRJSONValue *parent, size_t start, int depth) {
    if (depth >= MaxJSONDepth)
      return nullptr;
    auto a = std::make_unique<TCRJSONArray>(parent);
    SetStart(a.get(), start);
    ++P;
    std::vector<TCRJSONValuePtr> &pending = Owner.Pending;
    TPendingScope scope{pending, pending.size()};
    size_t elementStart = P;
    SkipBlanks();
    if (P < N && S[P] == ']') {
      ++P;
    } else {
      for (;;) {
        TCRJSONValuePtr element = ReadValue(a.get(), elementStart, depth + 1);
        if (!element)
          return nullptr;
        pending.push_back(std::move(element));
        SkipBlanks();
        if (P < N && S[P] == ',') {
          elementStart = ++P;
          continue;
        }
        if (P < N && S[P] == ']') {
          ++P;
          break;
        }
        return nullptr;
      }
    }
    a->Elements.reserve(pending.size() - scope.Base);
    for (size_t i = scope.Base; i < pending.size(); ++i) {
      AttachFresh(a.get(), pending[i].get(), TJSONPath::kIndex, uintptr_t(i - scope.Base) << 1);
      a->Elements.push_back(std::move(pending[i]));
    }
    SetEnd(a.get());
    return a;
  }

  TJSONDeserializer &Owner;
  const char *S;
  size_t N;
  size_t P = 0;
  int64_t Base;
  TStream *Stream;
  // Every offset of the text fits the values' packed source storage.
  bool Near = TJSONPackedSource::Fits(Base) && TJSONPackedSource::Fits(Base + static_cast<int64_t>(N));
};

TCRJSONValuePtr TJSONDeserializer::ReadPlainText(TJSONTextReader *reader) {
  try {
    return TPlainTextReader(*this, reader->SourceText(), reader->SourceStart(), reader->GetStream()).ReadRoot();
  } catch (const std::exception &) {
    // Whatever fails here fails again in the token-driven reading, which reports it with its offset.
    return nullptr;
  }
}

std::unique_ptr<TJSONStreamReader> TJSONDeserializer::CreateTextReader() const {
  return std::make_unique<TJSONTextReader>();
}

void TJSONDeserializer::UseOwnReader(std::unique_ptr<TJSONStreamReader> reader) {
  OwnReader = std::move(reader);
  Reader = OwnReader.get();
}

TCRJSONValuePtr TJSONDeserializer::FromText(const std::string &text, intptr_t context, bool wideStrings) {
  Context = context;
  WideStrings = wideStrings;
  UseOwnReader(CreateTextReader());
  OwnReader->SetText(text);
  return Deserialize();
}

TCRJSONValuePtr TJSONDeserializer::FromStream(TStream *stream, intptr_t context, bool wideStrings) {
  Context = context;
  WideStrings = wideStrings;
  UseOwnReader(CreateTextReader());
  OwnReader->SetStream(stream, -1);
  return Deserialize();
}

TCRJSONValuePtr TJSONDeserializer::FromBinaryStream(TStream *stream, intptr_t context, bool wideStrings) {
  Context = context;
  WideStrings = wideStrings;
  UseOwnReader(std::make_unique<TJSONBinaryReader>());
  OwnReader->SetStream(stream, -1);
  return Deserialize();
}

TCRJSONValuePtr TJSONDeserializer::FromReader(TCustomJSONReader *reader, intptr_t context, bool wideStrings) {
  OwnReader.reset();
  Reader = reader;
  Context = context;
  WideStrings = wideStrings;
  return Deserialize();
}

TCRJSONValuePtr TJSONDeserializer::Deserialize() {
  bool owns = OwnReader && Reader == OwnReader.get();
  Depth = 0;
  ErrorOffset = -1;
  TJSONReadScope scope(owns ? Reader : nullptr);
  // A failure keeps its text and records where the reader stood; running out of memory for a
  // document is the reader's failure too, not the process's.
  try {
    // A plain document read by this class's own text reader is read straight from the text.
    if (owns && !WideStrings && typeid(*this) == typeid(TJSONDeserializer) &&
        typeid(*Reader) == typeid(TJSONTextReader))
      if (TCRJSONValuePtr v = ReadPlainText(static_cast<TJSONTextReader *>(Reader)))
        return v;
    TCRJSONTag tag = Reader->ReadTag();
    return tag == jtNone ? nullptr : ReadValue(tag, nullptr);
  } catch (const JSONException &) {
    ErrorOffset = Reader->GetPosition();
    throw;
  } catch (const std::bad_alloc &) {
    Pending.clear();
    ErrorOffset = Reader->GetPosition();
    throw JSONException("Not enough memory to read the document");
  }
}

void TJSONDeserializer::Start(TCRJSONValue *v) {
  v->Stream = Reader->GetStream();
  v->ValueStart = Reader->GetValueStart();
}

void TJSONDeserializer::End(TCRJSONValue *v) {
  v->ValueEnd = Reader->GetPosition();
}

void TJSONDeserializer::Colon(const char *message) {
  if (!Reader->ReadColon())
    throw JSONException(message);
}

void TJSONDeserializer::Comma(const char *message) {
  if (!Reader->ReadComma())
    throw JSONException(message);
}

std::unique_ptr<TCRJSONString> TJSONDeserializer::ReadStringValue(TCRJSONValue *parent, bool zeroTerminated,
                                                                  bool unescape) {
  int32_t size = 0;
  std::unique_ptr<TCRJSONString> s;
  if (WideStrings) {
    std::u16string w;
    Reader->ReadWideString(w, zeroTerminated, unescape, size);
    s = std::make_unique<TCRJSONWideString>(parent);
    s->SetAsWideString(w);
  } else {
    std::string a;
    Reader->ReadAnsiString(a, zeroTerminated, unescape, size);
    auto as = std::make_unique<TCRJSONAnsiString>(parent);
    as->Value = std::move(a);
    s = std::move(as);
  }
  s->SetValueSize(size);
  return s;
}

std::unique_ptr<TCRJSONObject> TJSONDeserializer::ReadObject(TCRJSONValue *parent) {
  TJSONNestingGuard depth(Depth);
  auto o = std::make_unique<TCRJSONObject>(parent);
  Start(o.get());
  o->Context = Context;
  o->SetValueSize(Reader->ReadObjectSize());
  ReadMembers(o.get());
  End(o.get());
  return o;
}

void TJSONDeserializer::ReadMembers(TCRJSONObject *object) {
  TPendingScope pending{Pending, Pending.size()};
  for (;;) {
    TCRJSONTag tag = Reader->ReadTag();
    if (tag == jtNone || tag == jtArrayEnd)
      throw JSONException("Invalid Object");
    if (tag == jtObjectEnd)
      break;
    if (tag == jtComma)
      continue;
    std::unique_ptr<TCRJSONPair> pair = ReadPair(object, tag);
    if (!pair)
      break;
    if (!pair->Value)
      throw JSONException("Invalid value");
    Pending.push_back(std::move(pair));
  }
  object->Pairs.reserve(object->Pairs.size() + Pending.size() - pending.Base);
  for (size_t i = pending.Base; i < Pending.size(); ++i)
    object->AddPair(std::unique_ptr<TCRJSONPair>(static_cast<TCRJSONPair *>(Pending[i].release())));
}

std::unique_ptr<TCRJSONPair> TJSONDeserializer::ReadPair(TCRJSONObject *parent, TCRJSONTag tag) {
  auto pair = std::make_unique<TCRJSONPair>(parent);
  Start(pair.get());
  // Names are unescaped like string values, so escaped names read back as they were written.
  pair->SetName(ReadStringValue(pair.get(), true, true));
  // An empty name is refused only when no name token was there at all ("" is a valid name).
  if (tag != jtArray && NameIsEmpty(pair.get()) && !Reader->LastNameFound())
    throw JSONException("Invalid value");
  Colon("Invalid Object");
  TCRJSONTag valueTag = Reader->ReadValueTag(tag);
  if (valueTag == jtNone)
    return pair;
  TCRJSONValuePtr value = ReadValue(valueTag, pair.get());
  if (!value)
    throw JSONException("Invalid value");
  pair->SetValue(std::move(value));
  End(pair.get());
  return pair;
}

std::unique_ptr<TCRJSONRegex> TJSONDeserializer::ReadRegex(TCRJSONValue *parent) {
  auto r = std::make_unique<TCRJSONRegex>(parent);
  Start(r.get());
  Colon("Invalid Regex");
  r->SetPattern(ReadStringValue(r.get(), true, true));
  Comma("Invalid Regex");
  Reader->ReadRegexOptionsKey();
  r->SetOptions(ReadStringValue(r.get(), true, true));
  Reader->ReadRegexEnd();
  End(r.get());
  return r;
}

TCRJSONValuePtr TJSONDeserializer::ReadValue(TCRJSONTag tag, TCRJSONValue *parent) {
  switch (tag) {
  case jtObject:
    return ReadObject(parent);
  case jtArray: {
    TJSONNestingGuard depth(Depth);
    auto a = std::make_unique<TCRJSONArray>(parent);
    Start(a.get());
    a->SetValueSize(Reader->ReadArraySize());
    TPendingScope pending{Pending, Pending.size()};
    std::string name;
    for (;;) {
      TCRJSONTag t = Reader->ReadTag();
      if (InTags(t, Reader->ArrayErrorTags))
        throw JSONException("Invalid Array");
      if (InTags(t, Reader->ArrayEndTags))
        break;
      if (t == jtComma)
        continue;
      Reader->ReadElementName(name);
      TCRJSONValuePtr element = ReadValue(t, a.get());
      if (!element)
        throw JSONException("Invalid value");
      Pending.push_back(std::move(element));
    }
    a->Elements.reserve(Pending.size() - pending.Base);
    for (size_t i = pending.Base; i < Pending.size(); ++i)
      a->AddElement(std::move(Pending[i]));
    End(a.get());
    return a;
  }
  case jtString:
    return ReadStringValue(parent, false, true);
  case jtNumber: {
    std::string text;
    TCRJSONTag kind;
    Reader->ReadNumber(text, kind);
    if (text.empty())
      return nullptr;
    auto n = std::make_unique<TCRJSONNumber>(parent);
    n->Value = std::move(text);
    n->NumberKind = kind;
    return n;
  }
  case jtBoolean: {
    auto b = std::make_unique<TCRJSONBoolean>(parent);
    b->Value = Reader->ReadBoolean();
    b->SetValueSize(1);
    return b;
  }
  case jtNull:
    return std::make_unique<TCRJSONNull>(parent);
  case jtUndefined: {
    auto u = std::make_unique<TCRJSONUndefined>(parent);
    Colon("Invalid Undefined");
    Reader->ReadUndefined();
    u->SetValueSize(0);
    return u;
  }
  case jtObjectId: {
    auto o = std::make_unique<TCRJSONObjectId>(parent);
    Colon("Invalid ObjectId");
    TObjectIdBytes id;
    Reader->ReadObjectId(id);
    o->SetValue(id);
    o->SetValueSize(24);
    return o;
  }
  case jtInt32: {
    auto i = std::make_unique<TCRJSONInt32>(parent);
    Colon("Invalid Integer");
    i->Value = Reader->ReadInt32();
    return i;
  }
  case jtInt64: {
    auto i = std::make_unique<TCRJSONInt64>(parent);
    Colon("Invalid Int64");
    i->Value = Reader->ReadInt64();
    return i;
  }
  case jtDateTime: {
    auto d = std::make_unique<TCRJSONDateTime>(parent);
    Colon("Invalid DateTime");
    d->Value = Reader->ReadDateTime();
    return d;
  }
  case jtTimestamp: {
    auto t = std::make_unique<TCRJSONTimestamp>(parent);
    Start(t.get());
    Colon("Invalid TimeStamp");
    auto time = std::make_unique<TCRJSONInt32>(t.get());
    time->Value = Reader->ReadTimestampTime();
    t->SetTime(std::move(time));
    Comma("Invalid TimeStamp");
    auto inc = std::make_unique<TCRJSONInt32>(t.get());
    inc->Value = Reader->ReadTimestampIncrement();
    t->SetIncrement(std::move(inc));
    t->SetValueSize(8);
    End(t.get());
    return t;
  }
  case jtMinKey:
  case jtMaxKey: {
    TCRJSONValuePtr k;
    if (tag == jtMinKey)
      k = std::make_unique<TCRJSONMinKey>(parent);
    else
      k = std::make_unique<TCRJSONMaxKey>(parent);
    Colon("Invalid Key");
    Reader->ReadKeyValue();
    k->SetValueSize(0);
    return k;
  }
  case jtDBPointer: {
    auto d = std::make_unique<TCRJSONDBPointer>(parent);
    Start(d.get());
    Colon("Invalid DBPointer");
    d->SetRef(ReadStringValue(d.get(), false, false));
    Comma("Invalid DBPointer");
    auto id = std::make_unique<TCRJSONObjectId>(d.get());
    TObjectIdBytes bytes;
    Reader->ReadDBPointerId(bytes);
    id->SetValue(bytes);
    id->SetValueSize(24);
    d->SetId(std::move(id));
    End(d.get());
    return d;
  }
  case jtJavaCode:
  case jtJavaScopeCode: {
    TJSONNestingGuard depth(Depth);
    std::string code;
    bool hasScope = false;
    int32_t size = 0;
    if (tag == jtJavaScopeCode) {
      Reader->ReadJavaScopeCodeSize();
      hasScope = true;
    }
    bool readScope;
    Reader->ReadJavaCode(code, readScope, size);
    hasScope = hasScope || readScope;
    std::unique_ptr<TCRJSONJavaCode> c;
    TCRJSONJavaScopeCode *sc = nullptr;
    if (hasScope) {
      auto s = std::make_unique<TCRJSONJavaScopeCode>(parent);
      sc = s.get();
      c = std::move(s);
    } else {
      c = std::make_unique<TCRJSONJavaCode>(parent);
    }
    std::unique_ptr<TCRJSONString> codeValue;
    if (WideStrings)
      codeValue = std::make_unique<TCRJSONWideString>(c.get(), Utf8ToUtf16(code));
    else
      codeValue = std::make_unique<TCRJSONAnsiString>(c.get(), code);
    codeValue->SetValueSize(size);
    c->SetCode(std::move(codeValue));
    if (sc) {
      sc->Scope = ReadObject(sc);
      if (tag == jtJavaCode)
        Reader->ReadJavaCodeEnd();
    }
    return c;
  }
  case jtRegex:
    return ReadRegex(parent);
  case jtBinary: {
    auto b = std::make_unique<TCRJSONBinary>(parent);
    Colon("Invalid Binary");
    auto subtype = std::make_unique<TCRJSONInt32>(b.get());
    auto data = std::make_unique<TCRJSONBytes>(b.get());
    int32_t st = 0;
    int32_t n = Reader->ReadBinary(data->Value, st);
    subtype->Value = st;
    data->ValueSize = n;
    subtype->SetValueSize(4);
    b->SetSubtype(std::move(subtype));
    b->SetData(std::move(data));
    return b;
  }
  case jtDouble: {
    auto d = std::make_unique<TCRJSONDouble>(parent);
    Colon("Invalid Double");
    d->Value = Reader->ReadDouble();
    d->SetValueSize(8);
    return d;
  }
  case jtDecimal128: {
    auto d = std::make_unique<TCRJSONDecimal128>(parent);
    Colon("Invalid Decimal128");
    std::string text;
    Reader->ReadDecimal128(text);
    d->SetAsString(text);
    d->SetValueSize(16);
    return d;
  }
  default:
    return nullptr;
  }
}

} // namespace bigcommerce
