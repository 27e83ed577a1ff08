// Object types, attribute paths and object values (see object_types.h).
#include "datamodel/object_types.h"

#include <charconv>

#include "datamodel/data_types.h"
#include "rtl/strings.h"

namespace bigcommerce {

TAttribute::~TAttribute() = default;

void TAttribute::SetObjectType(TObjectType *value) {
  if (ObjectType.get() != value)
    ObjectType = TSharedRef<TObjectType>::Retain(value);
}

// The constructor links the new step after prev, so steps are built from first to last.
TAttributeChain::TAttributeChain(TAttribute *attribute, int32_t index, TAttributeChain *prev)
    : Attribute(attribute), Index(index), Prev(prev) {
  if (prev)
    prev->Next = this;
}

// Each neighbour's link back is cleared before it is deleted, so the deletion spreads outward and
// never returns to this step; the whole chain is freed.
TAttributeChain::~TAttributeChain() {
  if (Prev) {
    Prev->Next = nullptr;
    delete Prev;
  }
  if (Next) {
    Next->Prev = nullptr;
    delete Next;
  }
}

TAttributeChain *TAttributeChain::First() {
  TAttributeChain *step = this;
  while (step->Prev)
    step = step->Prev;
  return step;
}

// Example: the steps PHONES, ELEMENT with index 2, and NUMBER give "PHONES[2].NUMBER".
std::string TAttributeChain::AsString() const {
  std::string result;
  for (const TAttributeChain *step = this; step; step = step->Next) {
    if (step->Index >= 0) {
      result += "[" + std::to_string(step->Index) + "]"; // the array's ELEMENT attribute is implied
    } else {
      result += (result.empty() ? "" : ".") + step->Attribute->Name;
    }
  }
  return result;
}

TAttribute *TObjectType::AddAttribute(std::unique_ptr<TAttribute> attribute) {
  Attributes.push_back(std::move(attribute));
  return Attributes.back().get();
}

// Trace of "phones[2].number": the text is upper-cased. "[" comes before ".", so PHONES is looked
// up and the text becomes "[2].NUMBER". Then "[2]" gives ELEMENT with index 2, and the dot after
// it is dropped. Finally NUMBER has neither "." nor "[" and ends the chain. On any failure the
// partial chain is freed and nullptr is returned.
TAttributeChain *TObjectType::ParseAttributeChain(const std::string &name) {
  std::string text = AnsiUpperCase(name);
  TObjectType *type = this;
  TAttributeChain *last = nullptr;
  auto fail = [&]() -> TAttributeChain * {
    delete last;
    return nullptr;
  };
  for (;;) {
    size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) <= 32)
      ++start;
    text.erase(0, start);
    const size_t dot = text.find('.'), open = text.find('[');
    // These flags cover the whole remaining text, so a dot anywhere later marks the step as one
    // that must be object-typed.
    const bool hadDot = dot != std::string::npos, hadOpen = open != std::string::npos;
    int32_t index = -1;
    std::string attrName;
    if (!text.empty() && text[0] == '[') {
      const size_t close = text.find(']');
      if (close == std::string::npos)
        return fail();
      const std::string digits = text.substr(1, close - 1);
      const char *end = digits.data() + digits.size();
      auto parsed = std::from_chars(digits.data(), end, index);
      if (digits.empty() || parsed.ec != std::errc() || parsed.ptr != end)
        return fail();
      size_t rest = close + 1;
      if (rest < text.size() && text[rest] == '.')
        ++rest;
      attrName = "ELEMENT";
      text.erase(0, rest);
    } else if (hadDot && (!hadOpen || dot < open)) {
      attrName = text.substr(0, dot);
      text.erase(0, dot + 1);
    } else if (hadOpen) {
      attrName = text.substr(0, open);
      text.erase(0, open);
    } else {
      attrName = text;
    }
    TAttribute *found = nullptr;
    if (type) {
      for (int i = 0; i < type->GetAttributeCount() && !found; ++i)
        if (AnsiUpperCase(type->GetAttributes(i)->Name) == attrName)
          found = type->GetAttributes(i);
    }
    if (!found)
      return fail();
    last = new TAttributeChain(found, index, last);
    if (hadDot && !IsObjectDataType(found->DataType))
      return fail();
    type = found->ObjectType.get();
    if (hadDot)
      continue;
    if (!hadOpen || text.empty())
      return last;
  }
}

TAttribute *TObjectType::FindAttribute(const std::string &name) {
  // Freeing the last step frees the whole chain; the attribute itself is not owned by the chain.
  std::unique_ptr<TAttributeChain> chain(ParseAttributeChain(name));
  return chain ? chain->Attribute : nullptr;
}

TAttribute *TObjectType::AttributeByName(const std::string &name) {
  TAttribute *result = FindAttribute(name);
  if (!result)
    throw Exception("Attribute " + name + " not found");
  return result;
}

TAttributeChain *TObjectType::AttributeChainByName(const std::string &name) {
  TAttributeChain *last = ParseAttributeChain(name);
  if (!last)
    throw Exception("Attribute " + name + " not found");
  return last->First();
}

TDBObject::~TDBObject() = default;

void TDBObject::SetObjectType(TObjectType *value) {
  if (ObjectType.get() != value)
    ObjectType = TSharedRef<TObjectType>::Retain(value);
}

// The base value reads every attribute as blank, with no data.
void TDBObject::GetAttributeValue(const std::string &, void *&data, uint16_t &len, bool &isBlank,
                                  bool &nativeBuffer) {
  data = nullptr;
  len = 0;
  isBlank = true;
  nativeBuffer = true;
}

void TDBObject::SetAttributeValue(const std::string &, const void *, uint16_t) {}

bool TDBObject::GetAttrIsNull(const std::string &) {
  return true;
}

} // namespace bigcommerce
