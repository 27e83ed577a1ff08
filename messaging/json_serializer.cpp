// The value-tree walk behind JSON text and BSON output.
#include "messaging/json_serializer.h"

#include <typeinfo>

#include "messaging/bson_writer.h"

namespace bigcommerce {

// Only a writer made here is reused across calls: one left by ToTextStream or ToBinaryStream has
// TextWriter false and is replaced, and Reset clears the text of the previous call before the
// walk.
std::string TJSONSerializer::ToText(const TCRJSONValue *value) {
  if (!Writer || !TextWriter) {
    Writer = CreateTextWriter();
    TextWriter = true;
  }
  // The cast holds because, whenever TextWriter is true, Writer was set from CreateTextWriter in
  // this method.
  auto *w = static_cast<TJSONTextWriter *>(Writer.get());
  w->Reset();
  WriteValue(value);
  // A null value makes WriteValue write nothing, so the text after Reset is returned as it stands.
  return w->TakeText();
}

void TJSONSerializer::ToTextStream(const TCRJSONValue *value, TStream *stream) {
  // The writer is made per call and released at the end, so the serializer keeps no pointer to the
  // caller's stream afterwards.
  Writer = std::make_unique<TJSONTextWriter>(stream);
  TextWriter = false; // bound to the caller's stream: not reused by ToText
  WriteValue(value);
  Writer.reset();
}

void TJSONSerializer::ToBinaryStream(TCRJSONValue *value, TStream *stream) {
  auto w = std::make_unique<TJSONBinaryWriter>(stream);
  w->Reset();
  Writer = std::move(w);
  TextWriter = false;
  // CalcSize takes the tree as non-const and runs before any byte is written; the walk then hands
  // each object's, array's and scope code's ValueSize to the writer.
  if (value)
    TJSONBinaryWriter::CalcSize(value);
  WriteValue(value);
  Writer.reset();
}

void TJSONSerializer::WriteStringPart(const TCRJSONString *s, bool withLength, bool escape) {
  // A null string is written as an empty 8-bit string, so a pair with no name or a code node with
  // no text still gives a string part rather than nothing.
  if (!s)
    return Writer->WriteAnsiString(std::string(), withLength, escape);
  // A plain 8-bit string is written from its own text, without a copy.
  if (typeid(*s) == typeid(TCRJSONAnsiString))
    return Writer->WriteAnsiString(static_cast<const TCRJSONAnsiString *>(s)->Value, withLength, escape);
  // Other string classes are written in their own StringType: wide ones through GetAsWideString,
  // the rest converted through GetAsAnsiString.
  if (s->StringType == jsWideString)
    Writer->WriteWideString(s->GetAsWideString(), withLength, escape);
  else
    Writer->WriteAnsiString(s->GetAsAnsiString(), withLength, escape);
}

void TJSONSerializer::WriteMembers(const TCRJSONObject *object) {
  Writer->WriteObjectBegin(object->ValueSize);
  const auto &pairs = object->Pairs;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const TCRJSONPair *pair = pairs[i].get();
    // A large tree is far from the cache: the next members are fetched while this one is written.
    if (i + 2 < pairs.size())
      __builtin_prefetch(pairs[i + 2].get());
    if (i + 1 < pairs.size()) {
      __builtin_prefetch(pairs[i + 1]->Name.get());
      __builtin_prefetch(pairs[i + 1]->Value.get());
    }
    // The comma goes between members, not before the first: with three pairs, commas are written
    // before i = 1 and i = 2.
    if (i > 0)
      Writer->WriteComma();
    // The writer is given the value for its tag before the member's name is written.
    Writer->WriteTag(pair->Value.get());
    // Names are escaped like string values, so a name cannot close its quotes early.
    WriteStringPart(pair->Name.get(), false, true);
    Writer->WriteColon();
    WriteValue(pair->Value.get());
  }
  Writer->WriteObjectEnd();
}

void TJSONSerializer::WriteValue(const TCRJSONValue *value) {
  // A null pointer writes nothing at all; a JSON null comes only from a node tagged jtNull.
  if (!value)
    return;
  switch (value->Tag) {
  case jtObject:
    WriteMembers(static_cast<const TCRJSONObject *>(value));
    break;
  case jtArray: {
    auto *a = static_cast<const TCRJSONArray *>(value);
    Writer->WriteArrayBegin(a->ValueSize);
    for (size_t i = 0; i < a->Elements.size(); ++i) {
      // Only the element two ahead is prefetched, since an element has no separate name and value
      // to fetch.
      if (i + 2 < a->Elements.size())
        __builtin_prefetch(a->Elements[i + 2].get());
      if (i > 0)
        Writer->WriteComma();
      Writer->WriteTag(a->Elements[i].get());
      // The index goes to the writer after the tag, where an object member writes its name.
      Writer->WriteElementIndex(static_cast<int>(i));
      WriteValue(a->Elements[i].get());
    }
    Writer->WriteArrayEnd();
    break;
  }
  case jtString:
    WriteStringPart(static_cast<const TCRJSONString *>(value), true, true);
    break;
  case jtNumber: {
    auto *n = static_cast<const TCRJSONNumber *>(value);
    Writer->WriteNumber(n->Value, n->NumberKind);
    break;
  }
  case jtBoolean:
    Writer->WriteBoolean(static_cast<const TCRJSONBoolean *>(value)->Value);
    break;
  case jtNull:
    Writer->WriteNull();
    break;
  case jtObjectId:
    Writer->WriteObjectId(static_cast<const TCRJSONObjectId *>(value)->Value);
    break;
  case jtInt32:
    Writer->WriteInt32(static_cast<const TCRJSONInt32 *>(value)->Value);
    break;
  case jtInt64:
    Writer->WriteInt64(static_cast<const TCRJSONInt64 *>(value)->Value, true);
    break;
  case jtDateTime:
    Writer->WriteDateTime(static_cast<const TCRJSONDateTime *>(value)->Value);
    break;
  case jtJavaCode:
    Writer->WriteJavaCodeBegin();
    WriteStringPart(static_cast<const TCRJSONJavaCode *>(value)->Code.get(), true, true);
    Writer->WriteJavaCodeEnd();
    break;
  case jtUndefined:
    Writer->WriteUndefined();
    break;
  case jtJavaScopeCode: {
    auto *c = static_cast<const TCRJSONJavaScopeCode *>(value);
    // A scope code is nested as code begin, scope-code begin, the code string, a comma, then the
    // scope's members between the scope begin and end.
    Writer->WriteJavaScopeCodeBegin(c->ValueSize);
    Writer->WriteJavaCodeBegin();
    WriteStringPart(c->Code.get(), true, true);
    Writer->WriteComma();
    Writer->WriteJavaScopeBegin();
    // A missing scope is written as an empty object, so the scope part is present in the output
    // either way.
    if (c->Scope)
      WriteMembers(c->Scope.get());
    else
      WriteMembers(std::make_unique<TCRJSONObject>().get());
    Writer->WriteJavaScopeEnd();
    Writer->WriteJavaCodeEnd();
    break;
  }
  case jtRegex: {
    auto *r = static_cast<const TCRJSONRegex *>(value);
    Writer->WriteRegexBegin();
    // Pattern and options are written without a length, unlike string values, and both are
    // escaped.
    WriteStringPart(r->Pattern.get(), false, true);
    Writer->WriteRegexPatternEnd();
    Writer->WriteComma();
    Writer->WriteRegexOptionsBegin();
    WriteStringPart(r->Options.get(), false, true);
    Writer->WriteRegexEnd();
    break;
  }
  case jtTimestamp:
    Writer->WriteTimestamp(static_cast<const TCRJSONTimestamp *>(value));
    break;
  case jtBinary: {
    auto *b = static_cast<const TCRJSONBinary *>(value);
    // A missing data or subtype node is written as empty bytes or subtype 0.
    Writer->WriteBinary(b->Data ? b->Data->Value : TBytes(),
                        static_cast<uint8_t>(b->Subtype ? b->Subtype->Value : 0));
    break;
  }
  case jtDouble:
    Writer->WriteDouble(static_cast<const TCRJSONDouble *>(value)->Value);
    break;
  case jtMinKey:
    Writer->WriteMinKey();
    break;
  case jtMaxKey:
    Writer->WriteMaxKey();
    break;
  case jtDBPointer: {
    auto *d = static_cast<const TCRJSONDBPointer *>(value);
    Writer->WriteDBPointerBegin();
    // The reference name is the one string part the walk writes unescaped, and it is written with
    // its length.
    WriteStringPart(d->Ref.get(), true, false);
    Writer->WriteComma();
    Writer->WriteDBPointerIdBegin();
    // A missing id node gives a value-initialized TObjectIdBytes.
    Writer->WriteObjectIdValue(d->Id ? d->Id->Value : TObjectIdBytes{});
    Writer->WriteDBPointerEnd();
    break;
  }
  case jtDecimal128:
    Writer->WriteDecimal128(static_cast<const TCRJSONDecimal128 *>(value)->Value);
    break;
  // Any tag without a case here writes nothing.
  default:
    break;
  }
}

} // namespace bigcommerce
