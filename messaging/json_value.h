// The in-memory JSON document: a tree of value objects covering plain JSON and the extended kinds of
// BSON (object ids, sized integers, dates, code, regular expressions, timestamps, binary, decimals).
// A value owns its parts; Parent and Stream are plain references.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "messaging/json_value_pool.h"
#include "rtl/classes.h"
#include "rtl/datetime.h"
#include "rtl/dynarray.h"

namespace bigcommerce {

class TStream;

// Value kinds and the tokens of the text reader, in this order (ordinals are observable).
enum TCRJSONTag : uint8_t {
  jtNone,
  jtObject,
  jtObjectEnd,
  jtPair,
  jtArray,
  jtArrayEnd,
  jtString,
  jtNumber,
  jtBoolean,
  jtNull,
  jtComma,
  jtColon,
  jtObjectId,
  jtInt32,
  jtInt64,
  jtDateTime,
  jtJavaCode,
  jtUndefined,
  jtJavaScopeCode,
  jtRegex,
  jtTimestamp,
  jtBinary,
  jtDouble,
  jtBytes,
  jtMinKey,
  jtMaxKey,
  jtDBPointer,
  jtDecimal128
};

// A set of tags (bit n = ordinal n).
using TCRJSONTags = uint32_t;
constexpr TCRJSONTags JSONTagSet(std::initializer_list<TCRJSONTag> tags) {
  TCRJSONTags s = 0;
  for (TCRJSONTag t : tags)
    s |= TCRJSONTags(1) << t;
  return s;
}
constexpr bool InTags(TCRJSONTag tag, TCRJSONTags set) {
  return (set >> tag) & 1;
}

enum TJSONStringType : uint8_t { jsAnsiString, jsWideString };

using TObjectIdBytes = std::array<uint8_t, 12>;

class TCRJSONValue;
class TCRJSONPair;
// The deserializer's direct reading of plain JSON: it builds fresh values in place, so it sets their
// source, path and number fields directly.
class TPlainTextReader;

// The dotted path of a value. A value inside a container keeps no text: it keeps its container and
// its key there (a member, an element index or a part name), and the text is built on request from
// the container's path; so the paths of a document take memory in proportion to the document, not to
// its depth times its names. A path given as text (a value outside any container, or one set by hand)
// is kept as text until its container derives it again.
class TJSONPath {
public:
  TJSONPath() = default;
  ~TJSONPath() { DropText(); }
  TJSONPath(const TJSONPath &) = delete;
  TJSONPath &operator=(const TJSONPath &) = delete;
  // Keeps `text` as the path.
  TJSONPath &operator=(const std::string &text);

  std::string Text() const;
  operator std::string() const { return Text(); }
  bool empty() const;
  bool IsText() const { return Kind() == kText; }

  friend bool operator==(const TJSONPath &a, const std::string &b) { return a.Text() == b; }
  friend bool operator==(const TJSONPath &a, const char *b) { return a.Text() == b; }
  friend std::string operator+(const TJSONPath &a, const std::string &b) { return a.Text() + b; }
  friend std::string operator+(const std::string &a, const TJSONPath &b) { return a + b.Text(); }

private:
  friend class TCRJSONValue;
  friend class TPlainTextReader;
  enum : uintptr_t { kEmpty, kText, kMember, kIndex, kPart, kKindMask = 7 };
  // base_: the container the path derives from (kept also for a text path, to mark it), with the
  // kind in its low bits. key_: the text, the pair or the index or part number shifted by one; its low
  // bit says that this value or one below it holds a text path.
  uintptr_t base_ = kEmpty;
  uintptr_t key_ = 0;

  uintptr_t Kind() const { return base_ & kKindMask; }
  TCRJSONValue *Base() const { return reinterpret_cast<TCRJSONValue *>(base_ & ~uintptr_t(kKindMask)); }
  bool TextBelow() const { return key_ & 1; }
  void SetTextBelow(bool on) { key_ = (key_ & ~uintptr_t(1)) | uintptr_t(on); }
  std::string *TextPtr() const { return reinterpret_cast<std::string *>(key_ & ~uintptr_t(1)); }
  void DropText();
  void Derive(TCRJSONValue *base, uintptr_t kind, uintptr_t key);
  void AppendOwnPart(std::string &out) const;
};

std::ostream &operator<<(std::ostream &os, const TJSONPath &path);

// Where a value was read from: the stream and the offsets of its first byte and of the byte after it.
struct TJSONSource {
  TStream *Stream = nullptr;
  int64_t Start = 0;
  int64_t End = 0;
};

// How the values the deserializer gives a source (containers, pairs and compound values) keep it:
// the stream and both offsets in 32 bits. A record with an offset that does not fit (a value read
// from 4 GiB or more into its stream, or a negative offset set by hand) is kept whole in the table
// shared by all values, and Start reads kFar here.
struct TJSONPackedSource {
  static constexpr uint32_t kFar = UINT32_MAX;
  TStream *Stream = nullptr;
  uint32_t Start = 0;
  uint32_t End = 0;
  static bool Fits(int64_t offset) { return offset >= 0 && offset < kFar; }
};

// One of a value's source fields (Stream, ValueStart, ValueEnd), read and written like a plain field
// of type T. It takes no room in the value itself: the values the deserializer gives a source
// keep it in their own packed storage, and any other value keeps one set by hand in a table shared
// by all values, so the scalars that make up most of a document carry none of it. A field cannot be
// copied out on its own (it finds its value by its own address): read it into a T.
template <class T, T TJSONSource::*Member> class TJSONSourceField {
public:
  TJSONSourceField() = default;
  TJSONSourceField(const TJSONSourceField &) = delete;
  TJSONSourceField &operator=(const TJSONSourceField &other) { return *this = static_cast<T>(other); }
  operator T() const;
  TJSONSourceField &operator=(T value);
  // The stream field reads like the pointer it holds.
  template <class U = T, class = std::enable_if_t<std::is_pointer_v<U>>> U operator->() const {
    return static_cast<T>(*this);
  }

private:
  const TCRJSONValue *Owner() const;
};

// A value's Context (an opaque pointer-sized number), read and written like a plain intptr_t field in
// one byte: 0 for the zero context, otherwise a slot of a process-wide table of the contexts values
// hold, shared by every value holding the same one (the values of a document all hold the
// deserializer's). Past 254 distinct contexts held at once, a value keeps its own in a side table.
// Like the source fields it cannot be copied out on its own: read it into an intptr_t.
class TJSONContextField {
public:
  TJSONContextField() = default;
  ~TJSONContextField() {
    if (Slot)
      Release();
  }
  TJSONContextField(const TJSONContextField &) = delete;
  TJSONContextField &operator=(const TJSONContextField &other) { return *this = static_cast<intptr_t>(other); }
  operator intptr_t() const { return Slot ? Read() : 0; }
  TJSONContextField &operator=(intptr_t value) {
    if (Slot || value)
      Assign(value);
    return *this;
  }
  // Takes the same context as `other` (what a new value does with its parent's).
  void CopyFrom(const TJSONContextField &other) {
    if (Slot || other.Slot)
      Share(other);
  }

private:
  intptr_t Read() const;
  void Assign(intptr_t value);
  void Share(const TJSONContextField &other);
  void Release();
  uint8_t Slot = 0;
};

class TCRJSONValue : public TObject {
  BC_CLASS(TCRJSONValue, TObject)
public:
  explicit TCRJSONValue(TCRJSONValue *parent = nullptr) : TCRJSONValue(jtNone, parent) {}
  ~TCRJSONValue() override {
    // Only while some value keeps its source in the shared table can this one have an entry there.
    if (SharedSourceEntries.load(std::memory_order_relaxed))
      DropSharedSource();
  }
  TCRJSONValue(const TCRJSONValue &) = delete;
  TCRJSONValue &operator=(const TCRJSONValue &) = delete;
  // Values live in the JSON value pool (the size passed to delete is that of the value's own class).
  static void *operator new(size_t size) { return JSONValueAlloc(size); }
  static void operator delete(void *block, size_t size) noexcept { JSONValueFree(block, size); }

  virtual void SetValueSize(int32_t size) { ValueSize = size; }
  // The value as compact JSON text; strings answer their raw text.
  virtual std::string GetAsString() const;
  // Address of the payload; kinds without one raise "Cannot access ValuePtr".
  virtual const void *GetValuePtr() const;
  virtual void SetPath(const std::string &path);
  // A deep copy under `parent` carrying `context`.
  virtual std::unique_ptr<TCRJSONValue> Clone(TCRJSONValue *parent, intptr_t context) const;
  // Copies path, size and (in descendants) the payload of a source of the same class.
  virtual void Assign(const TCRJSONValue *source);
  virtual bool IsEqual(const TCRJSONValue *other) const { return other && other->Tag == Tag; }

  // The small fields come last, so that descendants' own one-byte fields fill the padding after them.
  TCRJSONValue *Parent;
  TJSONPath Path;
  [[no_unique_address]] TJSONSourceField<TStream *, &TJSONSource::Stream> Stream;
  [[no_unique_address]] TJSONSourceField<int64_t, &TJSONSource::Start> ValueStart;
  [[no_unique_address]] TJSONSourceField<int64_t, &TJSONSource::End> ValueEnd;
  int32_t ValueSize = 0;
  TCRJSONTag Tag;
  TJSONContextField Context;

  // The value's source record (zeros when it has none), from its own storage or the shared table.
  TJSONSource GetSource() const;
  // Stores the record: in the value's own storage when it has one and the offsets fit, otherwise in
  // the shared table (an all-zero record needs no entry).
  void SetSource(const TJSONSource &source);

protected:
  // The storage of the classes that keep their source themselves.
  virtual TJSONPackedSource *OwnSource() { return nullptr; }

  TCRJSONValue(TCRJSONTag tag, TCRJSONValue *parent) : Parent(parent), Tag(tag) {
    if (parent)
      Context.CopyFrom(parent->Context);
  }
  // Clone's common tail: the source's path and size.
  std::unique_ptr<TCRJSONValue> Finish(std::unique_ptr<TCRJSONValue> clone, intptr_t context) const;
  // Stores `path` as this value's own text unless it already reads so.
  void StorePath(const std::string &path);
  // Makes `member`'s path derive from this container: as the member named by `pair`, the element at
  // `index`, or the part with the fixed name number `part`. Text paths set by hand below the member
  // are derived again, as giving the member a new path would.
  void DeriveMemberPath(TCRJSONValue *member, const TCRJSONPair *pair);
  void DeriveElementPath(TCRJSONValue *member, size_t index);
  void DerivePartPath(TCRJSONValue *member, int part);
  // Every part of this value derives its path from it again.
  void DeriveAllParts();

private:
  friend class TPlainTextReader;
  void Attach(TCRJSONValue *member, uintptr_t kind, uintptr_t key);
  void DropSharedSource();

  // How many values have an entry in the shared source table (changed under the table's lock).
  inline static std::atomic<size_t> SharedSourceEntries{0};
};

template <class T, T TJSONSource::*Member> const TCRJSONValue *TJSONSourceField<T, Member>::Owner() const {
  // The field's place less its offset in the value is the value (the value class has no virtual base,
  // so the offset is fixed).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  size_t offset;
  if constexpr (std::is_pointer_v<T>)
    offset = offsetof(TCRJSONValue, Stream);
  else if constexpr (Member == &TJSONSource::Start)
    offset = offsetof(TCRJSONValue, ValueStart);
  else
    offset = offsetof(TCRJSONValue, ValueEnd);
#pragma GCC diagnostic pop
  return reinterpret_cast<const TCRJSONValue *>(reinterpret_cast<const char *>(this) - offset);
}

template <class T, T TJSONSource::*Member> TJSONSourceField<T, Member>::operator T() const {
  return Owner()->GetSource().*Member;
}

template <class T, T TJSONSource::*Member>
TJSONSourceField<T, Member> &TJSONSourceField<T, Member>::operator=(T value) {
  auto *owner = const_cast<TCRJSONValue *>(Owner());
  TJSONSource s = owner->GetSource();
  s.*Member = value;
  owner->SetSource(s);
  return *this;
}

using TCRJSONValuePtr = std::unique_ptr<TCRJSONValue>;

class TCRJSONNull : public TCRJSONValue {
  BC_CLASS(TCRJSONNull, TCRJSONValue)
public:
  explicit TCRJSONNull(TCRJSONValue *parent = nullptr) : TCRJSONNull(jtNull, parent) {}
  const void *GetValuePtr() const override { return nullptr; }
  TCRJSONValuePtr Clone(TCRJSONValue *parent, intptr_t context) const override;

protected:
  TCRJSONNull(TCRJSONTag tag, TCRJSONValue *parent) : TCRJSONValue(tag, parent) {}
};

class TCRJSONUndefined : public TCRJSONNull {
  BC_CLASS(TCRJSONUndefined, TCRJSONNull)
public:
  explicit TCRJSONUndefined(TCRJSONValue *parent = nullptr) : TCRJSONNull(jtUndefined, parent) {
    ValueSize = 4;
  }
  TCRJSONValuePtr Clone(TCRJSONValue *parent, intptr_t context) const override;
};

class TCRJSONMinKey : public TCRJSONNull {
  BC_CLASS(TCRJSONMinKey, TCRJSONNull)
public:
  explicit TCRJSONMinKey(TCRJSONValue *parent = nullptr) : TCRJSONNull(jtMinKey, parent) { ValueSize = 1; }
  TCRJSONValuePtr Clone(TCRJSONValue *parent, intptr_t context) const override;
};

class TCRJSONMaxKey : public TCRJSONNull {
  BC_CLASS(TCRJSONMaxKey, TCRJSONNull)
public:
  explicit TCRJSONMaxKey(TCRJSONValue *parent = nullptr) : TCRJSONNull(jtMaxKey, parent) { ValueSize = 1; }
  TCRJSONValuePtr Clone(TCRJSONValue *parent, intptr_t context) const override;
};

// Text held either as UTF-8 (the 8-bit form) or as UTF-16.
class TCRJSONString : public TCRJSONValue {
  BC_CLASS(TCRJSONString, TCRJSONValue)
public:
  virtual std::string GetAsAnsiString() const;
  virtual void SetAsAnsiString(const std::string &s);
  virtual std::u16string GetAsWideString() const;
  virtual void SetAsWideString(const std::u16string &w);
  virtual void SetStringSize(int32_t size) { ValueSize = size; }
  std::string GetAsString() const override;
  void SetAsString(const std::string &s);
  const void *GetValuePtr() const override;
  TCRJSONValuePtr Clone(TCRJSONValue *parent, intptr_t context) const override;
  void Assign(const TCRJSONValue *source) override;

  TJSONStringType StringType = jsAnsiString;

protected:
  TCRJSONString(TCRJSONTag tag, TCRJSONValue *parent, TJSONStringType type)
      : TCRJSONValue(tag, parent), StringType(type) {}
};

class TCRJSONAnsiString : public TCRJSONString {
  BC_CLASS(TCRJSONAnsiString, TCRJSONString)
public:
  explicit TCRJSONAnsiString(TCRJSONValue *parent = nullptr) : TCRJSONAnsiString(jtString, parent) {}
  TCRJSONAnsiString(TCRJSONValue *parent, const std::string &text) : TCRJSONAnsiString(jtString, parent) {
    SetAsAnsiString(text);
  }
  std::string GetAsAnsiString() const override { return Value; }
  void SetAsAnsiString(const std::string &s) override;
  std::u16string GetAsWideString() const override;
  void SetAsWideString(const std::u16string &w) override;
  void SetStringSize(int32_t size) override;
  const void *GetValuePtr() const override { return Value.empty() ? nullptr : Value.data(); }

private:
  friend class TJSONNumberKindField;
  friend class TPlainTextReader;
  // A byte in what would be padding before Value: a number keeps its kind here.
  TCRJSONTag Kind = jtNone;

public:
  std::string Value;

protected:
  TCRJSONAnsiString(TCRJSONTag tag, TCRJSONValue *parent) : TCRJSONString(tag, parent, jsAnsiString) {
    ValueSize = 1;
  }
  // The same holding `text` from the start.
  TCRJSONAnsiString(TCRJSONTag tag, TCRJSONValue *parent, std::string_view text)
      : TCRJSONString(tag, parent, jsAnsiString), Value(text) {
    ValueSize = 1;
  }
  TCRJSONAnsiString(TCRJSONTag tag, TCRJSONValue *parent, std::string &&text)
      : TCRJSONString(tag, parent, jsAnsiString), Value(std::move(text)) {
    ValueSize = 1;
  }
};

// A number's NumberKind, read and written like a plain TCRJSONTag field. It takes no room of its own:
// it keeps the kind in a spare byte of the number's string part, so a number is no larger than a
// string. Like the source fields it cannot be copied out on its own: read it into a TCRJSONTag.
class TJSONNumberKindField {
public:
  TJSONNumberKindField() = default;
  TJSONNumberKindField(const TJSONNumberKindField &) = delete;
  TJSONNumberKindField &operator=(const TJSONNumberKindField &other) {
    return *this = static_cast<TCRJSONTag>(other);
  }
  inline operator TCRJSONTag() const;
  inline TJSONNumberKindField &operator=(TCRJSONTag kind);

private:
  inline TCRJSONTag &Byte() const;
};

class TCRJSONWideString : public TCRJSONString {
  BC_CLASS(TCRJSONWideString, TCRJSONString)
public:
  explicit TCRJSONWideString(TCRJSONValue *parent = nullptr) : TCRJSONString(jtString, parent, jsWideString) {
    ValueSize = 2;
  }
  TCRJSONWideString(TCRJSONValue *parent, const std::u16string &text) : TCRJSONWideString(parent) {
    SetAsWideString(text);
  }
  std::string GetAsAnsiString() const override;
  void SetAsAnsiString(const std::string &s) override;
  std::u16string GetAsWideString() const override { return Value; }
  void SetAsWideString(const std::u16string &w) override;
  void SetStringSize(int32_t size) override;
  const void *GetValuePtr() const override { return Value.empty() ? nullptr : Value.data(); }

  std::u16string Value;
};

// A number kept as its text, with the kind the reader saw (jtInt32, jtInt64 or jtDouble).
class TCRJSONNumber : public TCRJSONAnsiString {
  BC_CLASS(TCRJSONNumber, TCRJSONAnsiString)
public:
  explicit TCRJSONNumber(TCRJSONValue *parent = nullptr) : TCRJSONAnsiString(jtNumber, parent) {
    NumberKind = jtInt32;
    SetAsAnsiString("0");
  }
  TCRJSONNumber(TCRJSONValue *parent, const std::string &text, TCRJSONTag kind)
      : TCRJSONAnsiString(jtNumber, parent) {
    NumberKind = kind;
    SetAsAnsiString(text);
  }
  TCRJSONValuePtr Clone(TCRJSONValue *parent, intptr_t context) const override;
  void Assign(const TCRJSONValue *source) override;

  // jtInt32 unless set.
  [[no_unique_address]] TJSONNumberKindField NumberKind;

private:
  friend class TPlainTextReader;
  // What the default constructor followed by setting Value and NumberKind gives (ValueSize stays that
  // of "0").
  TCRJSONNumber(TCRJSONValue *parent, std::string_view text, TCRJSONTag kind, int)
      : TCRJSONAnsiString(jtNumber, parent, text) {
    NumberKind = kind;
    ValueSize = 2;
  }
};

TCRJSONTag &TJSONNumberKindField::Byte() const {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  auto *number = reinterpret_cast<const TCRJSONNumber *>(reinterpret_cast<const char *>(this) -
                                                         offsetof(TCRJSONNumber, NumberKind));
#pragma GCC diagnostic pop
  return const_cast<TCRJSONNumber *>(number)->Kind;
}
TJSONNumberKindField::operator TCRJSONTag() const {
  return Byte();
}
TJSONNumberKindField &TJSONNumberKindField::operator=(TCRJSONTag kind) {
  Byte() = kind;
  return *this;
}

// A 128-bit decimal kept as its text.
class TCRJSONDecimal128 : public TCRJSONAnsiString {
  BC_CLASS(TCRJSONDecimal128, TCRJSONAnsiString)
public:
  explicit TCRJSONDecimal128(TCRJSONValue *parent = nullptr) : TCRJSONAnsiString(jtDecimal128, parent) {
    SetAsAnsiString("0");
  }
  TCRJSONValuePtr Clone(TCRJSONValue *parent, intptr_t context) const override;
  void Assign(const TCRJSONValue *source) override;
};

// Scalars whose payload is one field.
template <class T, TCRJSONTag K, int32_t InitialSize> class TCRJSONScalar : public TCRJSONValue {
public:
  explicit TCRJSONScalar(TCRJSONValue *parent = nullptr, T value = T())
      : TCRJSONValue(K, parent), Value(value) {
    ValueSize = InitialSize;
  }
  const void *GetValuePtr() const override { return &Value; }
  void Assign(const TCRJSONValue *source) override;
  T Value;
};

#define BC_JSON_SCALAR(Name, T, K, Size)                                                                     \
  class Name : public TCRJSONScalar<T, K, Size> {                                                            \
    BC_CLASS(Name, TCRJSONValue)                                                                             \
  public:                                                                                                    \
    using TCRJSONScalar::TCRJSONScalar;                                                                      \
    TCRJSONValuePtr Clone(TCRJSONValue *parent, intptr_t context) const override;                            \
  };

BC_JSON_SCALAR(TCRJSONBoolean, bool, jtBoolean, 1)
BC_JSON_SCALAR(TCRJSONInt32, int32_t, jtInt32, 4)
BC_JSON_SCALAR(TCRJSONInt64, int64_t, jtInt64, 8)
BC_JSON_SCALAR(TCRJSONDateTime, TDateTime, jtDateTime, 8)
BC_JSON_SCALAR(TCRJSONDouble, double, jtDouble, 0)
#undef BC_JSON_SCALAR

class TCRJSONObjectId : public TCRJSONValue {
  BC_CLASS(TCRJSONObjectId, TCRJSONValue)
public:
  explicit TCRJSONObjectId(TCRJSONValue *parent = nullptr) : TCRJSONValue(jtObjectId, parent) {}
  const TObjectIdBytes &GetValue() const { return Value; }
  void SetValue(const TObjectIdBytes &id) {
    Value = id;
    ValueSize = 12;
  }
  const void *GetValuePtr() const override { return Value.data(); }
  TCRJSONValuePtr Clone(TCRJSONValue *parent, intptr_t context) const override;
  void Assign(const TCRJSONValue *source) override;

  TObjectIdBytes Value{};
};

class TCRJSONBytes : public TCRJSONValue {
  BC_CLASS(TCRJSONBytes, TCRJSONValue)
public:
  explicit TCRJSONBytes(TCRJSONValue *parent = nullptr) : TCRJSONValue(jtBytes, parent) {}
  const TBytes &GetValue() const { return Value; }
  void SetValue(const TBytes &bytes) {
    Value = bytes;
    ValueSize = static_cast<int32_t>(bytes.Length());
  }
  void SetValueSize(int32_t size) override;
  const void *GetValuePtr() const override { return ValueSize >= 1 ? Value.data() : nullptr; }
  TCRJSONValuePtr Clone(TCRJSONValue *parent, intptr_t context) const override;
  void Assign(const TCRJSONValue *source) override;

  TBytes Value;
};

class TCRJSONPair : public TCRJSONValue {
  BC_CLASS(TCRJSONPair, TCRJSONValue)
public:
  explicit TCRJSONPair(TCRJSONValue *parent = nullptr) : TCRJSONValue(jtPair, parent) {}
  TCRJSONPair(TCRJSONValue *parent, const std::string &name, bool wideName);
  // The setters take ownership and make the pair the part's parent.
  void SetName(std::unique_ptr<TCRJSONString> name);
  void SetValue(TCRJSONValuePtr value);
  TCRJSONString *GetName() const { return Name.get(); }
  TCRJSONValue *GetValue() const { return Value.get(); }
  std::string NameText() const;
  TCRJSONValuePtr Clone(TCRJSONValue *parent, intptr_t context) const override;
  void Assign(const TCRJSONValue *source) override;
  bool IsEqual(const TCRJSONValue *other) const override;

  std::unique_ptr<TCRJSONString> Name;
  TCRJSONValuePtr Value;

protected:
  TJSONPackedSource *OwnSource() override { return &Origin; }

private:
  friend class TPlainTextReader;
  TJSONPackedSource Origin;
};

class TCRJSONObject : public TCRJSONValue {
  BC_CLASS(TCRJSONObject, TCRJSONValue)
public:
  explicit TCRJSONObject(TCRJSONValue *parent = nullptr) : TCRJSONValue(jtObject, parent) {}
  ~TCRJSONObject() override;
  void AddPair(std::unique_ptr<TCRJSONPair> pair);
  int Count() const { return static_cast<int>(Pairs.size()); }
  TCRJSONPair *GetPair(int index) const { return Pairs.at(static_cast<size_t>(index)).get(); }
  // First pair whose name equals `name` ignoring ASCII case; nullptr when none.
  TCRJSONPair *GetPairByName(const std::string &name) const;
  void RemovePair(TCRJSONPair *pair);
  void SetPath(const std::string &path) override;
  TCRJSONValuePtr Clone(TCRJSONValue *parent, intptr_t context) const override;
  void Assign(const TCRJSONValue *source) override;
  bool IsEqual(const TCRJSONValue *other) const override;

  std::vector<std::unique_ptr<TCRJSONPair>> Pairs;

protected:
  TJSONPackedSource *OwnSource() override { return &Origin; }

private:
  friend class TPlainTextReader;
  TJSONPackedSource Origin;
};

class TCRJSONArray : public TCRJSONValue {
  BC_CLASS(TCRJSONArray, TCRJSONValue)
public:
  explicit TCRJSONArray(TCRJSONValue *parent = nullptr) : TCRJSONValue(jtArray, parent) {}
  ~TCRJSONArray() override;
  // Raises JSONException "Invalid value" for a missing element.
  void AddElement(TCRJSONValuePtr element);
  int Count() const { return static_cast<int>(Elements.size()); }
  TCRJSONValue *GetElement(int index) const { return Elements.at(static_cast<size_t>(index)).get(); }
  void RemoveElement(TCRJSONValue *element);
  void SetPath(const std::string &path) override;
  TCRJSONValuePtr Clone(TCRJSONValue *parent, intptr_t context) const override;
  void Assign(const TCRJSONValue *source) override;
  bool IsEqual(const TCRJSONValue *other) const override;

  std::vector<TCRJSONValuePtr> Elements;

protected:
  TJSONPackedSource *OwnSource() override { return &Origin; }

private:
  friend class TPlainTextReader;
  TJSONPackedSource Origin;
};

class TCRJSONJavaCode : public TCRJSONValue {
  BC_CLASS(TCRJSONJavaCode, TCRJSONValue)
public:
  explicit TCRJSONJavaCode(TCRJSONValue *parent = nullptr) : TCRJSONValue(jtJavaCode, parent) {}
  void SetCode(std::unique_ptr<TCRJSONString> code);
  void SetPath(const std::string &path) override;
  TCRJSONValuePtr Clone(TCRJSONValue *parent, intptr_t context) const override;
  void Assign(const TCRJSONValue *source) override;

  std::unique_ptr<TCRJSONString> Code;

protected:
  TCRJSONJavaCode(TCRJSONTag tag, TCRJSONValue *parent) : TCRJSONValue(tag, parent) {}
};

class TCRJSONJavaScopeCode : public TCRJSONJavaCode {
  BC_CLASS(TCRJSONJavaScopeCode, TCRJSONJavaCode)
public:
  explicit TCRJSONJavaScopeCode(TCRJSONValue *parent = nullptr) : TCRJSONJavaCode(jtJavaScopeCode, parent) {}
  ~TCRJSONJavaScopeCode() override { Scope.reset(); }
  void SetPath(const std::string &path) override;
  TCRJSONValuePtr Clone(TCRJSONValue *parent, intptr_t context) const override;
  void Assign(const TCRJSONValue *source) override;

  std::unique_ptr<TCRJSONObject> Scope;
};

class TCRJSONRegex : public TCRJSONValue {
  BC_CLASS(TCRJSONRegex, TCRJSONValue)
public:
  explicit TCRJSONRegex(TCRJSONValue *parent = nullptr) : TCRJSONValue(jtRegex, parent) {}
  void SetPattern(std::unique_ptr<TCRJSONString> pattern);
  void SetOptions(std::unique_ptr<TCRJSONString> options);
  void SetPath(const std::string &path) override;
  TCRJSONValuePtr Clone(TCRJSONValue *parent, intptr_t context) const override;
  void Assign(const TCRJSONValue *source) override;

  std::unique_ptr<TCRJSONString> Pattern;
  std::unique_ptr<TCRJSONString> Options;

protected:
  TJSONPackedSource *OwnSource() override { return &Origin; }

private:
  TJSONPackedSource Origin;
};

class TCRJSONTimestamp : public TCRJSONValue {
  BC_CLASS(TCRJSONTimestamp, TCRJSONValue)
public:
  explicit TCRJSONTimestamp(TCRJSONValue *parent = nullptr) : TCRJSONValue(jtTimestamp, parent) {}
  void SetTime(std::unique_ptr<TCRJSONInt32> time);
  void SetIncrement(std::unique_ptr<TCRJSONInt32> increment);
  void SetPath(const std::string &path) override;
  TCRJSONValuePtr Clone(TCRJSONValue *parent, intptr_t context) const override;
  void Assign(const TCRJSONValue *source) override;

  std::unique_ptr<TCRJSONInt32> Time;
  std::unique_ptr<TCRJSONInt32> Increment;

protected:
  TJSONPackedSource *OwnSource() override { return &Origin; }

private:
  TJSONPackedSource Origin;
};

class TCRJSONBinary : public TCRJSONValue {
  BC_CLASS(TCRJSONBinary, TCRJSONValue)
public:
  explicit TCRJSONBinary(TCRJSONValue *parent = nullptr) : TCRJSONValue(jtBinary, parent) {}
  ~TCRJSONBinary() override { Data.reset(); }
  void SetSubtype(std::unique_ptr<TCRJSONInt32> subtype);
  void SetData(std::unique_ptr<TCRJSONBytes> data);
  void SetPath(const std::string &path) override;
  TCRJSONValuePtr Clone(TCRJSONValue *parent, intptr_t context) const override;
  void Assign(const TCRJSONValue *source) override;

  std::unique_ptr<TCRJSONInt32> Subtype;
  std::unique_ptr<TCRJSONBytes> Data;
};

class TCRJSONDBPointer : public TCRJSONValue {
  BC_CLASS(TCRJSONDBPointer, TCRJSONValue)
public:
  explicit TCRJSONDBPointer(TCRJSONValue *parent = nullptr) : TCRJSONValue(jtDBPointer, parent) {}
  void SetRef(std::unique_ptr<TCRJSONString> ref);
  void SetId(std::unique_ptr<TCRJSONObjectId> id);
  void SetPath(const std::string &path) override;
  TCRJSONValuePtr Clone(TCRJSONValue *parent, intptr_t context) const override;
  void Assign(const TCRJSONValue *source) override;

  std::unique_ptr<TCRJSONString> Ref;
  std::unique_ptr<TCRJSONObjectId> Id;

protected:
  TJSONPackedSource *OwnSource() override { return &Origin; }

private:
  TJSONPackedSource Origin;
};

// Searches a tree for the value at `path` (compared ignoring ASCII case); nullptr when none.
TCRJSONValue *FindValueByPath(const TCRJSONValue *root, const std::string &path);

// Joins a container's path and a member's name or index.
std::string JoinJSONPath(const std::string &parent, const std::string &name);
std::string JoinJSONPath(const std::string &parent, std::string_view name);
std::string JoinJSONPath(const std::string &parent, size_t index);
// The path a pair's value takes inside a container at `parent`.
std::string MemberPath(const std::string &parent, const TCRJSONPair *pair);

} // namespace bigcommerce
