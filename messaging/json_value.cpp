// The JSON value tree: construction, paths, cloning, assignment, equality and the path search.
#include "messaging/json_value.h"

#include <atomic>
#include <charconv>
#include <mutex>
#include <typeinfo>
#include <unordered_map>

#include "foundation/framework_exceptions.h"
#include "messaging/json_serializer.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Puts the method in place of %s and the kind after it. For example, ("function",
// "TCRJSONString.GetAsAnsiString") throws "The TCRJSONString.GetAsAnsiString function must be
// overriden".
[[noreturn]] void MustOverride(const char *kind, const char *method) {
  throw Exception(Format(std::string("The %s ") + kind + " must be overriden", {method}));
}

// The checked cast of Assign and Clone: a part of another class is the invalid type-cast error.
template <class T> const T *As(const TCRJSONValue *v) {
  // A null value passes through as null. Only a non-null value of another class throws.
  if (!v)
    return nullptr;
  if (auto *t = dynamic_cast<const T *>(v))
    return t;
  throw EInvalidCast("Invalid class typecast");
}

// Clones the part through its virtual Clone, then checks with As that the copy really is a T
// before giving ownership to a unique_ptr<T>. If the check throws, c still owns the copy and frees
// it. A missing part stays missing.
template <class T>
std::unique_ptr<T> CloneAs(const std::unique_ptr<T> &part, TCRJSONValue *parent, intptr_t context) {
  if (!part)
    return nullptr;
  TCRJSONValuePtr c = part->Clone(parent, context);
  As<T>(c.get());
  return std::unique_ptr<T>(static_cast<T *>(c.release()));
}

// A part is assigned in place only when both sides have one. A part missing on either side is
// neither created nor removed.
template <class T> void AssignPart(T *target, const T *source) {
  if (target && source)
    target->Assign(source);
}

// Null never matches. Otherwise the full text of v's path is built by walking up its bases and
// compared with SameText.
bool PathIs(const TCRJSONValue *v, const std::string &path) {
  return v && SameText(v->Path.Text(), path);
}

// The fixed names of the parts of compound values, by part number.
const char *const PartNames[] = {"code", "scope",  "regex", "options", "t",
                                 "i",    "binary", "type",  "ref",     "id"};
// These index PartNames. For example, kOptions (3) names "options", so a regex at "a" gives its
// options the path "a.options".
enum : int { kCode, kScope, kRegex, kOptions, kTime, kIncrement, kBinary, kType, kRef, kId };

} // namespace

// ---- paths ----

TJSONPath &TJSONPath::operator=(const std::string &text) {
  // A text path is updated in place. Otherwise the derived link is replaced: the kind bits of
  // base_ become kText and key_ takes the owned string's address. SetTextBelow then sets the low
  // bit of key_.
  if (Kind() == kText) {
    *TextPtr() = text;
  } else {
    auto owned = std::make_unique<std::string>(text);
    base_ = (base_ & ~uintptr_t(kKindMask)) | kText;
    key_ = reinterpret_cast<uintptr_t>(owned.release());
  }
  // Marked up to the top, so that a container whose path changes knows to derive this one again.
  SetTextBelow(true);
  // These marks are what make Attach run DeriveAllParts down the chain to this value when a
  // container above gets a new path.
  for (TCRJSONValue *b = Base(); b && !b->Path.TextBelow(); b = b->Path.Base())
    b->Path.SetTextBelow(true);
  return *this;
}

// The unique_ptr deletes the owned text on scope exit. key_ keeps only its TextBelow bit and base_
// loses its kind bits. A path not kept as text is left untouched.
void TJSONPath::DropText() {
  if (Kind() == kText) {
    std::unique_ptr<std::string> owned(TextPtr());
    key_ &= 1;
    base_ &= ~uintptr_t(kKindMask);
  }
}

// The TextBelow bit survives the change. The base pointer carries the kind in its low bits, and
// key_ carries the key with the bit in bit 0. Every key must leave bit 0 free, which is why
// indices and part numbers are shifted left by one and pair addresses are used as they are.
void TJSONPath::Derive(TCRJSONValue *base, uintptr_t kind, uintptr_t key) {
  DropText();
  bool below = TextBelow();
  base_ = reinterpret_cast<uintptr_t>(base) | kind;
  key_ = key | uintptr_t(below);
}

void TJSONPath::AppendOwnPart(std::string &out) const {
  // The dot is added only after earlier text, so a top without text yields "items.2" rather than
  // ".items.2".
  if (!out.empty())
    out += '.';
  switch (Kind()) {
  case kMember: {
    auto *pair = reinterpret_cast<const TCRJSONPair *>(key_ & ~uintptr_t(1));
    const TCRJSONString *name = pair->Name.get();
    // A plain 8-bit name is read in place; other name classes answer through GetAsString.
    if (name && typeid(*name) == typeid(TCRJSONAnsiString))
      out += static_cast<const TCRJSONAnsiString *>(name)->Value;
    else
      out += pair->NameText();
    break;
  }
  case kIndex: {
    char digits[24];
    // Shifting right drops the TextBelow bit and gives back the index.
    auto end = std::to_chars(digits, digits + sizeof digits, key_ >> 1).ptr;
    out.append(digits, end);
    break;
  }
  case kPart:
    out += PartNames[key_ >> 1];
    break;
  default:
    break;
  }
}

std::string TJSONPath::Text() const {
  // Up to the first path kept as text (or the top), then the keys written back down.
  std::vector<const TJSONPath *> chain;
  const TJSONPath *p = this;
  // Each kind from kMember up names one step from its base. The walk stops at a text or empty
  // path, which starts the result. For example, index 2 of member "items" under a top whose text
  // is "root" gives "root.items.2".
  while (p->Kind() >= kMember) {
    chain.push_back(p);
    p = &p->Base()->Path;
  }
  std::string out = p->Kind() == kText ? *p->TextPtr() : std::string();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    (*it)->AppendOwnPart(out);
  return out;
}

bool TJSONPath::empty() const {
  // Indices and part numbers always write something, so those kinds are never empty. A member path
  // is empty only when its name and everything above it are empty.
  switch (Kind()) {
  case kEmpty:
    return true;
  case kText:
    return TextPtr()->empty();
  case kMember:
    return Text().empty();
  default:
    return false;
  }
}

std::ostream &operator<<(std::ostream &os, const TJSONPath &path) {
  return os << path.Text();
}

void TCRJSONValue::SetPath(const std::string &path) {
  StorePath(path);
}

void TCRJSONValue::StorePath(const std::string &path) {
  // An equal path returns early, so it neither reallocates the text nor marks the bases above. For
  // a derived path, the comparison builds its text first.
  if (Path.IsText() ? *Path.TextPtr() == path : Path.Text() == path)
    return;
  Path = path;
}

void TCRJSONValue::Attach(TCRJSONValue *member, uintptr_t kind, uintptr_t key) {
  if (!member)
    return;
  // Derive replaces any text path the member had but keeps its TextBelow mark, which the test
  // below reads.
  member->Path.Derive(this, kind, key);
  // The parts of a compound value (code, regex, timestamp, binary, pointer) take their paths whenever
  // it gets one; members of objects and arrays already derive theirs, unless set by hand below.
  if (member->Path.TextBelow() || !(member->Tag == jtObject || member->Tag == jtArray))
    member->DeriveAllParts();
}

void TCRJSONValue::DeriveMemberPath(TCRJSONValue *member, const TCRJSONPair *pair) {
  // The key is the pair's address, so the name is read whenever the text is built, and a pair
  // given a new name needs no new derive.
  Attach(member, TJSONPath::kMember, reinterpret_cast<uintptr_t>(pair));
}

void TCRJSONValue::DeriveElementPath(TCRJSONValue *member, size_t index) {
  // The index is shifted left one bit so bit 0 stays free for the TextBelow mark.
  Attach(member, TJSONPath::kIndex, uintptr_t(index) << 1);
}

void TCRJSONValue::DerivePartPath(TCRJSONValue *member, int part) {
  Attach(member, TJSONPath::kPart, uintptr_t(part) << 1);
}

// Every part of this value derives its path from it again (what giving a container a new path does).
void TCRJSONValue::DeriveAllParts() {
  // The static casts rely on Tag matching the value's dynamic class.
  switch (Tag) {
  case jtObject:
    for (const auto &p : static_cast<TCRJSONObject *>(this)->Pairs)
      if (p->Value)
        DeriveMemberPath(p->Value.get(), p.get());
    break;
  case jtArray: {
    auto &elements = static_cast<TCRJSONArray *>(this)->Elements;
    for (size_t i = 0; i < elements.size(); ++i)
      DeriveElementPath(elements[i].get(), i);
    break;
  }
  case jtJavaScopeCode:
    DerivePartPath(static_cast<TCRJSONJavaScopeCode *>(this)->Scope.get(), kScope);
    // A scope code value also has a code part, so after its scope it falls into the code case.
    [[fallthrough]];
  case jtJavaCode:
    DerivePartPath(static_cast<TCRJSONJavaCode *>(this)->Code.get(), kCode);
    break;
  case jtRegex:
    DerivePartPath(static_cast<TCRJSONRegex *>(this)->Pattern.get(), kRegex);
    DerivePartPath(static_cast<TCRJSONRegex *>(this)->Options.get(), kOptions);
    break;
  case jtTimestamp:
    DerivePartPath(static_cast<TCRJSONTimestamp *>(this)->Time.get(), kTime);
    DerivePartPath(static_cast<TCRJSONTimestamp *>(this)->Increment.get(), kIncrement);
    break;
  case jtBinary:
    DerivePartPath(static_cast<TCRJSONBinary *>(this)->Data.get(), kBinary);
    DerivePartPath(static_cast<TCRJSONBinary *>(this)->Subtype.get(), kType);
    break;
  case jtDBPointer:
    DerivePartPath(static_cast<TCRJSONDBPointer *>(this)->Ref.get(), kRef);
    DerivePartPath(static_cast<TCRJSONDBPointer *>(this)->Id.get(), kId);
    break;
  default:
    break;
  }
  // Once every part is derived again, no hand-set text remains below. The mark stays only when
  // this value's own path is text.
  Path.SetTextBelow(Path.IsText());
}

std::string JoinJSONPath(const std::string &parent, const std::string &name) {
  return JoinJSONPath(parent, std::string_view(name));
}

std::string JoinJSONPath(const std::string &parent, std::string_view name) {
  std::string path;
  path.reserve(parent.size() + 1 + name.size());
  // An empty parent gives the name alone. For example, ("", "a") gives "a" and ("a", 3) gives
  // "a.3".
  if (!parent.empty()) {
    path += parent;
    path += '.';
  }
  path += name;
  return path;
}

std::string JoinJSONPath(const std::string &parent, size_t index) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
  return JoinJSONPath(parent, std::string_view(digits, static_cast<size_t>(end - digits)));
}

std::string MemberPath(const std::string &parent, const TCRJSONPair *pair) {
  // Builds the same step that AppendOwnPart writes for a member, starting from a given parent
  // text.
  const TCRJSONString *name = pair->Name.get();
  // A plain 8-bit name is read in place; other name classes answer through GetAsString.
  if (name && typeid(*name) == typeid(TCRJSONAnsiString))
    return JoinJSONPath(parent, std::string_view(static_cast<const TCRJSONAnsiString *>(name)->Value));
  return JoinJSONPath(parent, pair->NameText());
}

// ---- contexts ----

namespace {

// The contexts values hold: slots 1 to 254 each hold one context and count the values holding it; a
// slot whose count is 0 is free. A count only rises from 0 under the lock (a value copying another's
// slot holds a count already), so a slot is never handed out twice. Slot 255 means the value's own
// context is in the side map, by the address of its field.
struct TContextTable {
  static constexpr uint8_t kAside = 255;
  std::mutex Lock;
  // The arrays are indexed directly by slot number. Acquire never hands out index 0, and a Slot of
  // 0 means the field has no context.
  std::atomic<intptr_t> Values[255];
  std::atomic<uint32_t> Counts[255];
  // Holds the contexts of fields given kAside, keyed by each field's own address.
  std::unordered_map<const TJSONContextField *, intptr_t> Aside;

  // A slot holding `value` (not 0), counted once more; kAside when every slot is taken.
  uint8_t Acquire(intptr_t value) {
    std::lock_guard<std::mutex> guard(Lock);
    // Scanning continues past the first free slot because a slot already holding the same value is
    // preferred. For example, with slot 3 free and slot 7 holding the value, Acquire returns 7 and
    // its count rises.
    uint8_t free = 0;
    for (uint8_t i = 1; i < kAside; ++i) {
      uint32_t count = Counts[i].load(std::memory_order_acquire);
      if (count && Values[i].load(std::memory_order_relaxed) == value) {
        Counts[i].fetch_add(1, std::memory_order_relaxed);
        return i;
      }
      if (!count && !free)
        free = i;
    }
    // All 254 numbered slots are taken by other values.
    if (!free)
      return kAside;
    // The value is stored before the count makes the slot taken, so a reader seeing a nonzero
    // count sees its value.
    Values[free].store(value, std::memory_order_relaxed);
    Counts[free].store(1, std::memory_order_release);
    return free;
  }
};

TContextTable &Contexts() {
  // Never destroyed: values may be freed during the process's exit.
  static TContextTable *table = new TContextTable;
  return *table;
}

} // namespace

intptr_t TJSONContextField::Read() const {
  TContextTable &t = Contexts();
  // Numbered slots are read without the lock. An aside value needs it and reads 0 once its entry
  // is gone.
  if (Slot != TContextTable::kAside)
    return t.Values[Slot].load(std::memory_order_relaxed);
  std::lock_guard<std::mutex> guard(t.Lock);
  auto it = t.Aside.find(this);
  return it == t.Aside.end() ? 0 : it->second;
}

void TJSONContextField::Release() {
  TContextTable &t = Contexts();
  if (Slot != TContextTable::kAside) {
    // The slot's value is left in place. With its count back at 0, the slot is free for Acquire to
    // reuse.
    t.Counts[Slot].fetch_sub(1, std::memory_order_acq_rel);
  } else {
    std::lock_guard<std::mutex> guard(t.Lock);
    t.Aside.erase(this);
  }
  Slot = 0;
}

void TJSONContextField::Assign(intptr_t value) {
  // Assigning the value already held does nothing. A value of 0 releases and leaves Slot at 0. For
  // example, Assign(5) while slot 4 holds 5 for another field joins slot 4, raising its count to
  // 2.
  if (Slot && Read() == value)
    return;
  if (Slot)
    Release();
  if (!value)
    return;
  TContextTable &t = Contexts();
  Slot = t.Acquire(value);
  if (Slot == TContextTable::kAside) {
    std::lock_guard<std::mutex> guard(t.Lock);
    t.Aside[this] = value;
  }
}

void TJSONContextField::Share(const TJSONContextField &other) {
  if (other.Slot && other.Slot == Slot)
    return;
  if (other.Slot && other.Slot != TContextTable::kAside) {
    // The other field holds a count on its slot, so the slot stays its value's while this one joins.
    Contexts().Counts[other.Slot].fetch_add(1, std::memory_order_relaxed);
    if (Slot)
      Release();
    Slot = other.Slot;
    return;
  }
  // Otherwise, when other has no context or keeps it aside, its value is copied through Assign,
  // which may take a slot of its own. Sharing from a field with no context clears this one.
  Assign(static_cast<intptr_t>(other));
}

// ---- source fields ----

namespace {

// The sources set by hand on values that have no storage of their own for one, and the records with
// offsets too far for a value's packed storage.
struct TSharedSources {
  std::mutex Lock;
  std::unordered_map<const TCRJSONValue *, TJSONSource> Map;
};

TSharedSources &SharedSources() {
  // Never destroyed: values may be freed during the process's exit.
  static TSharedSources *table = new TSharedSources;
  return *table;
}

} // namespace

TJSONSource TCRJSONValue::GetSource() const {
  const TJSONPackedSource *own = const_cast<TCRJSONValue *>(this)->OwnSource();
  // Packed storage answers without the lock unless it holds the kFar mark. A zero entry count lets
  // a value skip the locked map lookup.
  if (own && own->Start != TJSONPackedSource::kFar)
    return TJSONSource{own->Stream, own->Start, own->End};
  if (!SharedSourceEntries.load(std::memory_order_relaxed))
    return TJSONSource();
  TSharedSources &table = SharedSources();
  std::lock_guard<std::mutex> guard(table.Lock);
  auto it = table.Map.find(this);
  return it == table.Map.end() ? TJSONSource() : it->second;
}

void TCRJSONValue::SetSource(const TJSONSource &source) {
  TJSONPackedSource *own = OwnSource();
  // Packing is used only when both offsets fit. A value moving from far back to packed loses its
  // shared entry first, so the map never holds a stale copy.
  if (own && TJSONPackedSource::Fits(source.Start) && TJSONPackedSource::Fits(source.End)) {
    if (own->Start == TJSONPackedSource::kFar)
      DropSharedSource();
    own->Stream = source.Stream;
    own->Start = static_cast<uint32_t>(source.Start);
    own->End = static_cast<uint32_t>(source.End);
    return;
  }
  // A value without packed storage reads zeros when it has no entry, so storing an all-zero source
  // only removes any entry.
  if (!own && !source.Stream && !source.Start && !source.End) {
    // A value without storage of its own reads zeros already when it has no entry.
    if (SharedSourceEntries.load(std::memory_order_relaxed))
      DropSharedSource();
    return;
  }
  if (own)
    *own = TJSONPackedSource{nullptr, TJSONPackedSource::kFar, 0};
  TSharedSources &table = SharedSources();
  std::lock_guard<std::mutex> guard(table.Lock);
  // try_emplace keeps one entry per value. The entry count rises only when an entry is added,
  // matching the decrement in DropSharedSource.
  auto [it, added] = table.Map.try_emplace(this, source);
  if (added)
    SharedSourceEntries.fetch_add(1, std::memory_order_relaxed);
  else
    it->second = source;
}

void TCRJSONValue::DropSharedSource() {
  TSharedSources &table = SharedSources();
  std::lock_guard<std::mutex> guard(table.Lock);
  if (table.Map.erase(this))
    SharedSourceEntries.fetch_sub(1, std::memory_order_relaxed);
}

// ---- TCRJSONValue ----

std::string TCRJSONValue::GetAsString() const {
  // The text is the serializer's output for this value and everything under it.
  TJSONSerializer serializer;
  return serializer.ToText(this);
}

const void *TCRJSONValue::GetValuePtr() const {
  throw Exception("Cannot access ValuePtr");
}

TCRJSONValuePtr TCRJSONValue::Clone(TCRJSONValue *parent, intptr_t context) const {
  // Only the fields common to every value are carried over, through Finish.
  return Finish(std::make_unique<TCRJSONValue>(parent), context);
}

TCRJSONValuePtr TCRJSONValue::Finish(TCRJSONValuePtr clone, intptr_t context) const {
  // The clone's path becomes text built from this value's path. A container that adopts the clone
  // through AddPair or AddElement derives it again, which drops that text.
  clone->Context = context;
  clone->SetPath(Path.Text());
  clone->ValueSize = ValueSize;
  return clone;
}

void TCRJSONValue::Assign(const TCRJSONValue *source) {
  // The path is copied as text along with the size. Context is not copied.
  SetPath(source->Path.Text());
  ValueSize = source->ValueSize;
}

// Each of these classes makes a new value of its own class, copies this one into it through
// Assign, and lets Finish set context, path and size.
#define BC_SIMPLE_CLONE(Name)                                                                                \
  TCRJSONValuePtr Name::Clone(TCRJSONValue *parent, intptr_t context) const {                                \
    auto c = std::make_unique<Name>(parent);                                                                 \
    c->Assign(this);                                                                                         \
    return Finish(std::move(c), context);                                                                    \
  }
BC_SIMPLE_CLONE(TCRJSONNull)
BC_SIMPLE_CLONE(TCRJSONUndefined)
BC_SIMPLE_CLONE(TCRJSONMinKey)
BC_SIMPLE_CLONE(TCRJSONMaxKey)
BC_SIMPLE_CLONE(TCRJSONNumber)
BC_SIMPLE_CLONE(TCRJSONDecimal128)
BC_SIMPLE_CLONE(TCRJSONBoolean)
BC_SIMPLE_CLONE(TCRJSONInt32)
BC_SIMPLE_CLONE(TCRJSONInt64)
BC_SIMPLE_CLONE(TCRJSONDateTime)
BC_SIMPLE_CLONE(TCRJSONDouble)
BC_SIMPLE_CLONE(TCRJSONObjectId)
BC_SIMPLE_CLONE(TCRJSONBytes)
#undef BC_SIMPLE_CLONE

template <class T, TCRJSONTag K, int32_t S> void TCRJSONScalar<T, K, S>::Assign(const TCRJSONValue *source) {
  // Path and size are copied before the tag check, so a source of another tag throws after they
  // have already changed.
  TCRJSONValue::Assign(source);
  if (source->Tag != K)
    throw EInvalidCast("Invalid class typecast");
  Value = static_cast<const TCRJSONScalar *>(source)->Value;
}
template class TCRJSONScalar<bool, jtBoolean, 1>;
template class TCRJSONScalar<int32_t, jtInt32, 4>;
template class TCRJSONScalar<int64_t, jtInt64, 8>;
template class TCRJSONScalar<TDateTime, jtDateTime, 8>;
template class TCRJSONScalar<double, jtDouble, 0>;

// ---- strings ----

std::string TCRJSONString::GetAsAnsiString() const {
  // The four 8-bit and wide accessors of the base string throw through MustOverride.
  // TCRJSONAnsiString and TCRJSONWideString supply them.
  MustOverride("function", "TCRJSONString.GetAsAnsiString");
}
void TCRJSONString::SetAsAnsiString(const std::string &) {
  MustOverride("procedure", "TCRJSONString.SetAsAnsiString");
}
std::u16string TCRJSONString::GetAsWideString() const {
  MustOverride("function", "TCRJSONString.GetAsWideString");
}
void TCRJSONString::SetAsWideString(const std::u16string &) {
  MustOverride("procedure", "TCRJSONString.SetAsWideString");
}

std::string TCRJSONString::GetAsString() const {
  // StringType picks the side to read. Wide text is converted from UTF-16 to UTF-8.
  return StringType == jsWideString ? Utf16ToUtf8(GetAsWideString()) : GetAsAnsiString();
}

void TCRJSONString::SetAsString(const std::string &s) {
  if (StringType == jsWideString)
    SetAsWideString(Utf8ToUtf16(s));
  else
    SetAsAnsiString(s);
}

const void *TCRJSONString::GetValuePtr() const {
  return TCRJSONValue::GetValuePtr();
}

// The clone's class follows StringType, not this value's dynamic class.
TCRJSONValuePtr TCRJSONString::Clone(TCRJSONValue *parent, intptr_t context) const {
  TCRJSONValuePtr c;
  if (StringType == jsWideString)
    c = std::make_unique<TCRJSONWideString>(parent);
  else
    c = std::make_unique<TCRJSONAnsiString>(parent);
  c->Assign(this);
  return Finish(std::move(c), context);
}

void TCRJSONString::Assign(const TCRJSONValue *source) {
  TCRJSONValue::Assign(source);
  // The qualified call reads the source's text by its own StringType without virtual dispatch. The
  // size is copied again afterwards because the setters recompute it.
  SetAsString(As<TCRJSONString>(source)->TCRJSONString::GetAsString());
  ValueSize = source->ValueSize;
}

void TCRJSONAnsiString::SetAsAnsiString(const std::string &s) {
  Value = s;
  // The size is the bytes plus one. For example, "abc" gives 4.
  ValueSize = static_cast<int32_t>(s.size()) + 1;
}
std::u16string TCRJSONAnsiString::GetAsWideString() const {
  return Utf8ToUtf16(Value);
}
void TCRJSONAnsiString::SetAsWideString(const std::u16string &w) {
  SetAsAnsiString(Utf16ToUtf8(w));
}
void TCRJSONAnsiString::SetStringSize(int32_t size) {
  ValueSize = size;
  // A size of 0 or less empties the text.
  Value.resize(size > 0 ? static_cast<size_t>(size) : 0);
}

std::string TCRJSONWideString::GetAsAnsiString() const {
  return Utf16ToUtf8(Value);
}
void TCRJSONWideString::SetAsAnsiString(const std::string &s) {
  SetAsWideString(Utf8ToUtf16(s));
}
void TCRJSONWideString::SetAsWideString(const std::u16string &w) {
  Value = w;
  // The size is two bytes per unit plus two. For example, three UTF-16 units give 8.
  ValueSize = 2 * static_cast<int32_t>(w.size()) + 2;
}
void TCRJSONWideString::SetStringSize(int32_t size) {
  ValueSize = size;
  Value.resize(size > 0 ? static_cast<size_t>(size) : 0);
}

void TCRJSONNumber::Assign(const TCRJSONValue *source) {
  TCRJSONValue::Assign(source);
  // As throws when the source is not a number, after the base fields have already been copied.
  auto *n = As<TCRJSONNumber>(source);
  Value = n->Value;
  NumberKind = n->NumberKind;
}

void TCRJSONDecimal128::Assign(const TCRJSONValue *source) {
  TCRJSONValue::Assign(source);
  Value = As<TCRJSONDecimal128>(source)->Value;
}

// ---- scalars ----

void TCRJSONObjectId::Assign(const TCRJSONValue *source) {
  TCRJSONValue::Assign(source);
  Value = As<TCRJSONObjectId>(source)->Value;
}

void TCRJSONBytes::SetValueSize(int32_t size) {
  ValueSize = size;
  // A non-positive size empties the bytes, while ValueSize keeps the given number.
  Value.SetLength(size > 0 ? static_cast<size_t>(size) : 0);
}

void TCRJSONBytes::Assign(const TCRJSONValue *source) {
  TCRJSONValue::Assign(source);
  Value = As<TCRJSONBytes>(source)->Value;
}

// ---- pair ----

TCRJSONPair::TCRJSONPair(TCRJSONValue *parent, const std::string &name, bool wideName) : TCRJSONPair(parent) {
  // wideName picks the name class. A wide name is converted from the UTF-8 argument.
  if (wideName)
    Name = std::make_unique<TCRJSONWideString>(this, Utf8ToUtf16(name));
  else
    Name = std::make_unique<TCRJSONAnsiString>(this, name);
}

void TCRJSONPair::SetName(std::unique_ptr<TCRJSONString> name) {
  // The name's Parent points back at this pair before it is stored.
  if (name)
    name->Parent = this;
  Name = std::move(name);
}

void TCRJSONPair::SetValue(TCRJSONValuePtr value) {
  if (value)
    value->Parent = this;
  Value = std::move(value);
}

std::string TCRJSONPair::NameText() const {
  return Name ? Name->GetAsString() : std::string();
}

TCRJSONValuePtr TCRJSONPair::Clone(TCRJSONValue *parent, intptr_t context) const {
  auto c = std::make_unique<TCRJSONPair>(parent);
  // The name's clone must be a string class or CloneAs throws. A pair without a value gets none.
  c->SetName(CloneAs(Name, c.get(), context));
  if (Value)
    c->SetValue(Value->Clone(c.get(), context));
  return Finish(std::move(c), context);
}

void TCRJSONPair::Assign(const TCRJSONValue *source) {
  TCRJSONValue::Assign(source);
  auto *p = As<TCRJSONPair>(source);
  // Name and value are assigned in place only where both pairs have them. A part missing on either
  // side is not created.
  AssignPart<TCRJSONValue>(Name.get(), p->Name.get());
  AssignPart(Value.get(), p->Value.get());
  TCRJSONValue::Assign(source);
}

bool TCRJSONPair::IsEqual(const TCRJSONValue *other) const {
  if (!TCRJSONValue::IsEqual(other))
    return false;
  auto *p = static_cast<const TCRJSONPair *>(other);
  // When either name is missing, the pairs are equal only if both are.
  if (!Name || !p->Name)
    return Name == p->Name;
  // The compare uses this pair's name type. An 8-bit name is compared with the other through its
  // 8-bit getter, whatever the other's class.
  bool sameName = Name->StringType == jsAnsiString ? Name->GetAsAnsiString() == p->Name->GetAsAnsiString()
                                                   : Name->GetAsWideString() == p->Name->GetAsWideString();
  if (!sameName)
    return false;
  // A missing value equals only another missing value.
  if (!Value || !p->Value)
    return !Value && !p->Value;
  return Value->IsEqual(p->Value.get());
}

// ---- object ----

// Members are freed in order; the ones a few places ahead are fetched meanwhile, since a large tree
// is far from the cache when it is freed.
TCRJSONObject::~TCRJSONObject() {
  for (size_t i = 0; i < Pairs.size(); ++i) {
    if (i + 2 < Pairs.size())
      __builtin_prefetch(Pairs[i + 2].get());
    if (i + 1 < Pairs.size()) {
      __builtin_prefetch(Pairs[i + 1]->Name.get());
      __builtin_prefetch(Pairs[i + 1]->Value.get());
    }
    Pairs[i].reset();
  }
}

void TCRJSONObject::AddPair(std::unique_ptr<TCRJSONPair> pair) {
  // The value's path is derived before the pair is stored, keyed on the pair's address.
  pair->Parent = this;
  if (pair->Value)
    DeriveMemberPath(pair->Value.get(), pair.get());
  Pairs.push_back(std::move(pair));
}

TCRJSONPair *TCRJSONObject::GetPairByName(const std::string &name) const {
  // Returns the first pair whose name matches by SameText. Later pairs with the same name are
  // never found, and no match gives null.
  for (const auto &p : Pairs)
    if (SameText(p->NameText(), name))
      return p.get();
  return nullptr;
}

void TCRJSONObject::RemovePair(TCRJSONPair *pair) {
  // Erasing frees the pair and its value. The other members need no new derive, since their paths
  // key on pair addresses rather than positions. A pointer not held here changes nothing.
  for (auto it = Pairs.begin(); it != Pairs.end(); ++it)
    if (it->get() == pair) {
      Pairs.erase(it);
      return;
    }
}

void TCRJSONObject::SetPath(const std::string &path) {
  // An equal path skips the store and the walk. Otherwise the members derive again from the new
  // path.
  if (Path == path)
    return;
  StorePath(path);
  DeriveAllParts();
}

TCRJSONValuePtr TCRJSONObject::Clone(TCRJSONValue *parent, intptr_t context) const {
  auto c = std::make_unique<TCRJSONObject>(parent);
  for (const auto &p : Pairs) {
    // Each pair's clone goes through AddPair, which sets its parent and derives its value's path
    // from the new object.
    TCRJSONValuePtr pc = p->Clone(c.get(), context);
    c->AddPair(std::unique_ptr<TCRJSONPair>(static_cast<TCRJSONPair *>(pc.release())));
  }
  return Finish(std::move(c), context);
}

void TCRJSONObject::Assign(const TCRJSONValue *source) {
  TCRJSONValue::Assign(source);
  auto *o = As<TCRJSONObject>(source);
  // Pairs are matched by name. Pairs absent from the source stay unchanged, and source pairs
  // absent here are not added.
  for (const auto &p : Pairs)
    if (TCRJSONPair *s = o->GetPairByName(p->NameText()))
      p->Assign(s);
  TCRJSONValue::Assign(source);
}

bool TCRJSONObject::IsEqual(const TCRJSONValue *other) const {
  if (!TCRJSONValue::IsEqual(other))
    return false;
  auto *o = static_cast<const TCRJSONObject *>(other);
  if (o->Pairs.size() != Pairs.size())
    return false;
  // Pairs are compared by position, so the same pairs in another order are unequal.
  for (size_t i = 0; i < Pairs.size(); ++i)
    if (!Pairs[i]->IsEqual(o->Pairs[i].get()))
      return false;
  return true;
}

// ---- array ----

TCRJSONArray::~TCRJSONArray() {
  for (size_t i = 0; i < Elements.size(); ++i) {
    // Frees elements in order, fetching the one two places ahead meanwhile, as the object does.
    if (i + 2 < Elements.size())
      __builtin_prefetch(Elements[i + 2].get());
    Elements[i].reset();
  }
}

void TCRJSONArray::AddElement(TCRJSONValuePtr element) {
  // A null element throws, so every element can be dereferenced.
  if (!element)
    throw JSONException("Invalid value");
  // The new index is the size before the push.
  DeriveElementPath(element.get(), Elements.size());
  Elements.push_back(std::move(element));
}

void TCRJSONArray::RemoveElement(TCRJSONValue *element) {
  for (size_t i = 0; i < Elements.size(); ++i)
    if (Elements[i].get() == element) {
      Elements.erase(Elements.begin() + static_cast<ptrdiff_t>(i));
      // Later elements are renumbered. For example, removing index 1 of four turns the old 2 and 3
      // into 1 and 2.
      for (size_t j = i; j < Elements.size(); ++j)
        DeriveElementPath(Elements[j].get(), j);
      return;
    }
}

void TCRJSONArray::SetPath(const std::string &path) {
  // An equal path skips the store and the walk. Otherwise the elements derive again from the new
  // path.
  if (Path == path)
    return;
  StorePath(path);
  DeriveAllParts();
}

TCRJSONValuePtr TCRJSONArray::Clone(TCRJSONValue *parent, intptr_t context) const {
  auto c = std::make_unique<TCRJSONArray>(parent);
  // AddElement numbers each clone by its position in the new array.
  for (const auto &e : Elements)
    c->AddElement(e->Clone(c.get(), context));
  return Finish(std::move(c), context);
}

void TCRJSONArray::Assign(const TCRJSONValue *source) {
  TCRJSONValue::Assign(source);
  auto *a = As<TCRJSONArray>(source);
  // Elements are assigned pairwise up to the shorter length. Extra elements on either side are
  // neither added nor removed.
  for (size_t i = 0; i < Elements.size() && i < a->Elements.size(); ++i)
    Elements[i]->Assign(a->Elements[i].get());
  TCRJSONValue::Assign(source);
}

bool TCRJSONArray::IsEqual(const TCRJSONValue *other) const {
  if (!TCRJSONValue::IsEqual(other))
    return false;
  auto *a = static_cast<const TCRJSONArray *>(other);
  if (a->Elements.size() != Elements.size())
    return false;
  // Equal arrays have the same length and equal elements at each index.
  for (size_t i = 0; i < Elements.size(); ++i)
    if (!Elements[i]->IsEqual(a->Elements[i].get()))
      return false;
  return true;
}

// ---- compound values ----

#define BC_PART_SETTER(Class, Setter, Field, Type)                                                           \
  void Class::Setter(std::unique_ptr<Type> part) {                                                           \
    if (part)                                                                                                \
      part->Parent = this;                                                                                   \
    Field = std::move(part);                                                                                 \
  }
// These setters only set the parent. The part takes its path when the compound value next gets one
// through SetPath or Attach.
BC_PART_SETTER(TCRJSONJavaCode, SetCode, Code, TCRJSONString)
BC_PART_SETTER(TCRJSONRegex, SetPattern, Pattern, TCRJSONString)
BC_PART_SETTER(TCRJSONRegex, SetOptions, Options, TCRJSONString)
BC_PART_SETTER(TCRJSONTimestamp, SetTime, Time, TCRJSONInt32)
BC_PART_SETTER(TCRJSONTimestamp, SetIncrement, Increment, TCRJSONInt32)
BC_PART_SETTER(TCRJSONBinary, SetSubtype, Subtype, TCRJSONInt32)
BC_PART_SETTER(TCRJSONBinary, SetData, Data, TCRJSONBytes)
BC_PART_SETTER(TCRJSONDBPointer, SetRef, Ref, TCRJSONString)
BC_PART_SETTER(TCRJSONDBPointer, SetId, Id, TCRJSONObjectId)
#undef BC_PART_SETTER

// Compound values with two parts share one shape: fixed part names, deep clone, part-wise assign.
#define BC_TWO_PARTS(Class, A, B)                                                                            \
  void Class::SetPath(const std::string &path) {                                                             \
    StorePath(path);                                                                                         \
    DeriveAllParts();                                                                                        \
  }                                                                                                          \
  TCRJSONValuePtr Class::Clone(TCRJSONValue *parent, intptr_t context) const {                               \
    auto c = std::make_unique<Class>(parent);                                                                \
    c->A = CloneAs(A, c.get(), context);                                                                     \
    c->B = CloneAs(B, c.get(), context);                                                                     \
    return Finish(std::move(c), context);                                                                    \
  }                                                                                                          \
  void Class::Assign(const TCRJSONValue *source) {                                                           \
    TCRJSONValue::Assign(source);                                                                            \
    auto *s = As<Class>(source);                                                                             \
    AssignPart<TCRJSONValue>(A.get(), s->A.get());                                                           \
    AssignPart<TCRJSONValue>(B.get(), s->B.get());                                                           \
    SetPath(source->Path.Text());                                                                            \
    ValueSize = source->ValueSize;                                                                           \
  }
BC_TWO_PARTS(TCRJSONRegex, Pattern, Options)
BC_TWO_PARTS(TCRJSONTimestamp, Time, Increment)
BC_TWO_PARTS(TCRJSONBinary, Data, Subtype)
BC_TWO_PARTS(TCRJSONDBPointer, Ref, Id)
#undef BC_TWO_PARTS

void TCRJSONJavaCode::SetPath(const std::string &path) {
  // The parts derive again even when the path is unchanged, since StorePath's early return does
  // not skip DeriveAllParts.
  StorePath(path);
  DeriveAllParts();
}

TCRJSONValuePtr TCRJSONJavaCode::Clone(TCRJSONValue *parent, intptr_t context) const {
  auto c = std::make_unique<TCRJSONJavaCode>(parent);
  // Only the code part is cloned here. A scope code value clones its scope in its own Clone.
  c->Code = CloneAs(Code, c.get(), context);
  return Finish(std::move(c), context);
}

void TCRJSONJavaCode::Assign(const TCRJSONValue *source) {
  TCRJSONValue::Assign(source);
  AssignPart<TCRJSONValue>(Code.get(), As<TCRJSONJavaCode>(source)->Code.get());
  // Assigning the code part copies its source path. SetPath then derives it from this value's new
  // path instead, the same order the two-part classes use.
  SetPath(source->Path.Text());
  ValueSize = source->ValueSize;
}

void TCRJSONJavaScopeCode::SetPath(const std::string &path) {
  // The Tag switch in DeriveAllParts covers the scope as well as the code.
  TCRJSONJavaCode::SetPath(path);
}

TCRJSONValuePtr TCRJSONJavaScopeCode::Clone(TCRJSONValue *parent, intptr_t context) const {
  auto c = std::make_unique<TCRJSONJavaScopeCode>(parent);
  c->Code = CloneAs(Code, c.get(), context);
  c->Scope = CloneAs(Scope, c.get(), context);
  return Finish(std::move(c), context);
}

void TCRJSONJavaScopeCode::Assign(const TCRJSONValue *source) {
  // The base Assign already sets code, path and size. The path is set again after the scope is
  // assigned so the scope also derives from it.
  TCRJSONJavaCode::Assign(source);
  AssignPart<TCRJSONValue>(Scope.get(), As<TCRJSONJavaScopeCode>(source)->Scope.get());
  SetPath(source->Path.Text());
  ValueSize = source->ValueSize;
}

// ---- path search ----

TCRJSONValue *FindValueByPath(const TCRJSONValue *root, const std::string &path) {
  // The root itself is never compared. The search goes depth first in stored order, and the first
  // match wins.
  if (!root)
    return nullptr;
  auto firstOf = [&](TCRJSONValue *a, TCRJSONValue *b) -> TCRJSONValue * {
    if (PathIs(a, path))
      return a;
    if (PathIs(b, path))
      return b;
    return nullptr;
  };
  switch (root->Tag) {
  case jtObject:
    for (const auto &p : static_cast<const TCRJSONObject *>(root)->Pairs)
      if (TCRJSONValue *r = FindValueByPath(p.get(), path))
        return r;
    return nullptr;
  case jtPair: {
    auto *p = static_cast<const TCRJSONPair *>(root);
    if (!p->Value)
      return nullptr;
    // A pair also matches by its bare name. A path "x" therefore returns the value of the first
    // pair named "x" anywhere in the search, not only at the top.
    if (PathIs(p->Value.get(), path) || SameText(p->NameText(), path))
      return p->Value.get();
    return FindValueByPath(p->Value.get(), path);
  }
  case jtArray:
    for (const auto &e : static_cast<const TCRJSONArray *>(root)->Elements) {
      // Each element's own path is checked before the search descends into it.
      if (PathIs(e.get(), path))
        return e.get();
      if (TCRJSONValue *r = FindValueByPath(e.get(), path))
        return r;
    }
    return nullptr;
  case jtJavaCode:
    // Only the direct parts of compound values are compared. A scope code value also searches
    // inside its scope.
    return firstOf(static_cast<const TCRJSONJavaCode *>(root)->Code.get(), nullptr);
  case jtJavaScopeCode: {
    auto *c = static_cast<const TCRJSONJavaScopeCode *>(root);
    if (TCRJSONValue *r = firstOf(c->Code.get(), c->Scope.get()))
      return r;
    return FindValueByPath(c->Scope.get(), path);
  }
  case jtRegex: {
    auto *r = static_cast<const TCRJSONRegex *>(root);
    return firstOf(r->Pattern.get(), r->Options.get());
  }
  case jtTimestamp: {
    auto *t = static_cast<const TCRJSONTimestamp *>(root);
    return firstOf(t->Time.get(), t->Increment.get());
  }
  case jtDBPointer: {
    auto *d = static_cast<const TCRJSONDBPointer *>(root);
    return firstOf(d->Ref.get(), d->Id.get());
  }
  case jtBinary: {
    auto *b = static_cast<const TCRJSONBinary *>(root);
    return firstOf(b->Data.get(), b->Subtype.get());
  }
  default:
    return nullptr;
  }
}

} // namespace bigcommerce
