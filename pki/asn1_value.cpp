// The lexems of the value tree: shape copies, name search, rows of arrays and the typed accessors.
#include "pki/asn1_value.h"

#include <algorithm>
#include <new>

#include "rtl/strings.h"

namespace bigcommerce {

// ---- node blocks ----

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define BC_LEXEM_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BC_LEXEM_POOL 0
#endif
#endif
#ifndef BC_LEXEM_POOL
#define BC_LEXEM_POOL 1
#endif

#if BC_LEXEM_POOL
// Freed node blocks by size (16-byte steps up to 256 bytes), kept per thread up to a bound; every
// block is an ordinary heap block, so a node freed on another thread simply joins that thread's cache.
constexpr size_t PoolStep = 16;
constexpr size_t PoolClasses = 16;
constexpr uint32_t PoolBound = 8192;

struct TFreeBlock {
  TFreeBlock *Next;
};

// Trivially destructible, so it stays usable while other thread-local and static objects are
// destroyed after the drain below has run.
struct TFreeLists {
  TFreeBlock *Head[PoolClasses];
  uint32_t Count[PoolClasses];
  bool Registered;
  bool Closed;
};
thread_local TFreeLists FreeLists{};

struct TFreeListsDrain {
  ~TFreeListsDrain() {
    FreeLists.Closed = true;
    for (size_t k = 0; k < PoolClasses; ++k) {
      while (TFreeBlock *b = FreeLists.Head[k]) {
        FreeLists.Head[k] = b->Next;
        ::operator delete(b);
      }
      FreeLists.Count[k] = 0;
    }
  }
};
thread_local TFreeListsDrain FreeListsDrain;

inline size_t PoolClass(size_t Size) {
  return (Size + PoolStep - 1) / PoolStep - 1;
}
#endif

} // namespace

// Pops the cached block of the size's class when one is there; a miss allocates the full class
// size. Any block on list k therefore fits every request that maps to k. Sizes above 256 bytes,
// and a size of 0 (whose class wraps past PoolClasses), go straight to the heap.
void *LexemBlockAllocate(size_t Size) {
#if BC_LEXEM_POOL
  const size_t k = PoolClass(Size);
  if (k < PoolClasses) {
    if (TFreeBlock *b = FreeLists.Head[k]) {
      FreeLists.Head[k] = b->Next;
      --FreeLists.Count[k];
      return b;
    }
    return ::operator new((k + 1) * PoolStep);
  }
#endif
  return ::operator new(Size);
}

// Size must be the size given at allocation so that the block lands on the list of the class it
// was rounded up for.
void LexemBlockRelease(void *P, size_t Size) {
  if (!P)
    return;
#if BC_LEXEM_POOL
  const size_t k = PoolClass(Size);
  if (k < PoolClasses) {
    // The first cached release on a thread touches the drain object, so that object exists to
    // empty this thread's lists when the thread exits.
    if (!FreeLists.Registered) {
      FreeLists.Registered = true;
      (void)&FreeListsDrain; // constructs this thread's drain, which empties the cache at thread exit
    }
    // Once the drain has run, or a class already holds PoolBound blocks, the block goes back to
    // the heap instead.
    if (!FreeLists.Closed && FreeLists.Count[k] < PoolBound) {
      auto *b = static_cast<TFreeBlock *>(P);
      b->Next = FreeLists.Head[k];
      FreeLists.Head[k] = b;
      ++FreeLists.Count[k];
      return;
    }
  }
#endif
  ::operator delete(P);
}

// Node classes of every size share this allocator. Each is placed in the class its sizeof rounds
// up to, for example 24 bytes in the 32-byte class.
void *TScLexemInfo::operator new(size_t Size) {
  return LexemBlockAllocate(Size);
}

// The destructor is virtual, so a delete expression passes the size of the most derived class.
// That size is the same one the allocation used.
void TScLexemInfo::operator delete(void *P, size_t Size) {
  LexemBlockRelease(P, Size);
}

// Returns null for a kind value outside the five listed.
TScLexemInfoPtr NewLexem(TScLexemKind Kind) {
  switch (Kind) {
  case TScLexemKind::Plain:
    return std::make_unique<TScLexemInfo>();
  case TScLexemKind::Oid:
    return std::make_unique<TScOidLexemInfo>();
  case TScLexemKind::Complex: {
    return std::make_unique<TScComplexLexemInfo>();
  }
  case TScLexemKind::Array:
    return std::make_unique<TScArrayLexemInfo>();
  case TScLexemKind::Root:
    return std::make_unique<TScRootLexemInfo>();
  }
  return nullptr;
}

// ForceDataType skips this check. A node that already has a type raises seDataTypeIsSet, even when
// it is given the same type.
void TScLexemInfo::SetDataType(TScASN1DataType Value) {
  if (FDataType != dtAny)
    throw EScError(seDataTypeIsSet);
  FDataType = Value;
}

// Only arrays have rows; any other node raises here.
TScLexemInfo *TScLexemInfo::GetItem(int) {
  throw EScError(seInvalidInputArgs);
}

void TScLexemInfo::SetCount(int) {
  throw EScError(seCannotConvert);
}

// Copies shape fields only. Value, Parent, IsIndefinite, ContentSkip and ExternalLength keep the
// destination's own values.
void TScLexemInfo::CopyTo(TScLexemInfo &Dest) const {
  Dest.Offset = Offset;
  Dest.HeaderLength = HeaderLength;
  Dest.Length = Length;
  Dest.FDataType = FDataType;
  Dest.Name = Name;
  Dest.Tag = Tag;
  Dest.Status = Status;
  Dest.ChoiceTypes = ChoiceTypes;
}

// What CopyTo of the source's class copies, and for a complex source the copies of its children, in
// one pass without virtual calls (templates are copied for every parse and every array row).
TScLexemInfoPtr TScLexemInfo::CloneShape(const TScLexemInfo &Src, TScLexemKind AsKind, bool Lazy) {
  // The new node is of AsKind, not necessarily Src's class. Class-specific fields are copied only
  // when both sides have them.
  TScLexemInfoPtr copy = NewLexem(AsKind);
  TScLexemInfo &d = *copy;
  d.Offset = Src.Offset;
  d.HeaderLength = Src.HeaderLength;
  d.Length = Src.Length;
  d.FDataType = Src.FDataType;
  d.Name = Src.Name;
  d.Tag = Src.Tag;
  d.Status = Src.Status;
  d.ChoiceTypes = Src.ChoiceTypes;
  if (AsKind == TScLexemKind::Oid && Src.FKind == TScLexemKind::Oid)
    static_cast<TScOidLexemInfo &>(d).PredefinedOID = static_cast<const TScOidLexemInfo &>(Src).PredefinedOID;
  if (d.IsComplex() && Src.IsComplex()) {
    auto &dc = static_cast<TScComplexLexemInfo &>(d);
    const auto &sc = static_cast<const TScComplexLexemInfo &>(Src);
    dc.ChoiceIndex = sc.ChoiceIndex;
    // A source that is itself still pending has its children in its own source.
    const TScComplexLexemInfo &from = sc.FPending ? *sc.FPending : sc;
    dc.Items.reserve(from.Items.size());
    // Laziness applies only to the direct alternatives of a CHOICE. The recursion below passes
    // Lazy down, so nested CHOICEs are lazy too.
    const bool choice = Lazy && from.FDataType == dtChoice;
    for (const auto &child : from.Items) {
      if (choice && child->IsComplex()) {
        // An alternative: its own fields now, its children when the data takes it.
        TScLexemInfoPtr alt = NewLexem(child->FKind);
        const auto &sa = static_cast<const TScComplexLexemInfo &>(*child);
        auto &da = static_cast<TScComplexLexemInfo &>(*alt);
        da.Offset = sa.Offset;
        da.HeaderLength = sa.HeaderLength;
        da.Length = sa.Length;
        da.FDataType = sa.FDataType;
        da.Name = sa.Name;
        da.Tag = sa.Tag;
        da.Status = sa.Status;
        da.ChoiceTypes = sa.ChoiceTypes;
        da.ChoiceIndex = sa.ChoiceIndex;
        // If the source alternative is itself still pending, the copy points at the same final
        // shape, so chains of pending nodes never form.
        const TScComplexLexemInfo &shape = sa.FPending ? *sa.FPending : sa;
        // An alternative with no children has nothing to copy later, so it is not marked pending.
        if (!shape.Items.empty())
          da.FPending = &shape;
        dc.Items.push_back(std::move(alt));
      } else {
        dc.Items.push_back(CloneShape(*child, child->FKind, Lazy));
      }
      // Children point to the new parent, so ClearNullInParents and GetDataStream walk the copy's
      // own chain up to its top.
      dc.Items.back()->Parent = &dc;
    }
  }
  return copy;
}

// With Lazy false, pending sources are copied from their FPending shape. The result therefore
// holds no pending nodes at any depth.
TScLexemInfoPtr TScLexemInfo::Clone(const TScLexemKind *AsKind) const {
  TScLexemInfoPtr copy = CloneShape(*this, AsKind ? *AsKind : Kind(), false);
  // The copy's top is this node, not this node's parent. A copy's chain reaches the source tree's
  // root, and GetDataStream reads that root's stream.
  copy->Parent = const_cast<TScLexemInfo *>(this);
  return copy;
}

// A plain node has no children, so every name is reported as not found.
TScLexemInfo *TScLexemInfo::FindLexem(const std::string &Name) {
  throw EScError::CreateFmt(seLexemNotFound, {Name});
}

void TScLexemInfo::SelectChoice(const std::string &) {
  throw EScError(seInvalidInputArgs);
}

// Raises seInvalidInputArgs when the topmost node is not a root.
TStream *TScLexemInfo::GetDataStream() const {
  const TScLexemInfo *top = this;
  while (top->Parent)
    top = top->Parent;
  if (top->Kind() != TScLexemKind::Root)
    throw EScError(seInvalidInputArgs);
  return static_cast<const TScRootLexemInfo *>(top)->Stream;
}

TScLexemValue TScLexemInfo::LexemValue() const {
  TScLexemValue v;
  v.Value = Value;
  v.Offset = Offset;
  v.Length = Length;
  v.HeaderLength = HeaderLength;
  v.DataType = FDataType;
  return v;
}

// With no stream, returns HeaderLength + Length zero bytes, with a negative sum clamped to 0. For
// example, HeaderLength 2 and Length 5 give 7 zero bytes.
TBytes TScLexemInfo::EncodedData() const {
  TStream *s = GetDataStream();
  if (!s)
    return TBytes(static_cast<size_t>(std::max<int64_t>(HeaderLength + Length, 0)));
  // Header and contents together, read as the contents of a value without a header.
  TScLexemValue whole;
  // With no header, the reader takes the region from Offset for header plus length. For example,
  // Offset 10, HeaderLength 2 and Length 5 read octets 10 to 16.
  whole.Offset = Offset;
  whole.HeaderLength = 0;
  whole.Length = HeaderLength + Length;
  return TScASN1Reader::GetContents(s, whole);
}

void TScLexemInfo::SetEncodedData(const TBytes &Bytes) {
  Value = Bytes;
  Include(lsIsEncodedData);
  Exclude(lsIsNull);
  // Marks every ancestor present, so that the build writes the whole path down to this node.
  ClearNullInParents();
}

TBytes TScLexemInfo::AsBytes() const {
  TBytes b;
  TScASN1Reader::GetAsBytes(GetDataStream(), LexemValue(), b);
  return b;
}
std::string TScLexemInfo::AsString() const {
  std::string s;
  TScASN1Reader::GetAsString(GetDataStream(), LexemValue(), s);
  return s;
}
std::u16string TScLexemInfo::AsWideString() const {
  std::u16string w;
  TScASN1Reader::GetAsWideString(GetDataStream(), LexemValue(), w);
  return w;
}
bool TScLexemInfo::AsBoolean() const {
  return TScASN1Reader::GetAsBoolean(GetDataStream(), LexemValue());
}
int64_t TScLexemInfo::AsInteger() const {
  return TScASN1Reader::GetAsInteger(GetDataStream(), LexemValue());
}
TBytes TScLexemInfo::AsBigInteger() const {
  TBytes b;
  TScASN1Reader::GetAsBigInteger(GetDataStream(), LexemValue(), b);
  return b;
}
std::string TScLexemInfo::AsOID() const {
  std::string s;
  TScASN1Reader::GetAsOID(GetDataStream(), LexemValue(), s);
  return s;
}
TDateTime TScLexemInfo::AsDateTime() const {
  return TScASN1Reader::GetAsDateTime(GetDataStream(), LexemValue());
}

// The writer receives the node's current type, offsets and value. Only its Value is kept; the
// other fields of v are discarded.
template <class F> void TScLexemInfo::SetValueWith(F &&Write) {
  TScLexemValue v = LexemValue();
  Write(v);
  Value = v.Value;
  Exclude(lsIsNull);
  ClearNullInParents();
}

void TScLexemInfo::SetAsBytes(const TBytes &V) {
  SetValueWith([&](TScLexemValue &v) { TScASN1Writer::SetAsBytes(v, V); });
}
void TScLexemInfo::SetAsString(const std::string &V) {
  SetValueWith([&](TScLexemValue &v) { TScASN1Writer::SetAsString(v, V); });
}
void TScLexemInfo::SetAsWideString(const std::u16string &V) {
  SetValueWith([&](TScLexemValue &v) { TScASN1Writer::SetAsWideString(v, V); });
}
void TScLexemInfo::SetAsBoolean(bool V) {
  SetValueWith([&](TScLexemValue &v) { TScASN1Writer::SetAsBoolean(v, V); });
}
void TScLexemInfo::SetAsInteger(int64_t V) {
  SetValueWith([&](TScLexemValue &v) { TScASN1Writer::SetAsInteger(v, V); });
}
void TScLexemInfo::SetAsBigInteger(const TBytes &V) {
  SetValueWith([&](TScLexemValue &v) { TScASN1Writer::SetAsBigInteger(v, V); });
}
void TScLexemInfo::SetAsOID(const std::string &V) {
  SetValueWith([&](TScLexemValue &v) { TScASN1Writer::SetAsOID(v, V); });
}
void TScLexemInfo::SetAsDateTime(TDateTime V) {
  SetValueWith([&](TScLexemValue &v) { TScASN1Writer::SetAsDateTime(v, V); });
}

void TScLexemInfo::SetContents(const TBytes &V) {
  SetValueWith([&](TScLexemValue &v) { v.Value = V.Copy(); });
}

// For a CHOICE whose alternative is taken, returns the alternative (with its children) rather than
// the CHOICE node.
TScLexemInfo *TScLexemInfo::GetValueByName(const std::string &Name) {
  TScLexemInfo *l = FindLexem(Name);
  if (l->FDataType == dtChoice && l->IsComplex()) {
    auto *c = static_cast<TScComplexLexemInfo *>(l);
    if (c->ChoiceIndex >= 0)
      return c->GetActualLexem();
  }
  return l;
}

// Position skips the header. A null node without a stream is allowed and gives a null Stream.
TScStreamInfo TScLexemInfo::GetValueStreamInfo() const {
  TStream *s = GetDataStream();
  if (!IsNull() && !s)
    throw EScError(seInternalError);
  return TScStreamInfo{s, Offset + HeaderLength, Length};
}

// A length of 0 clears the predefined flag but still marks the node and its ancestors present.
void TScLexemInfo::SetPreDefinedLength(int64_t Len) {
  if (Len < 0)
    throw EScError(seInvalidInputArgs);
  Length = Len;
  if (Len > 0)
    Include(lsIsPreDefined);
  else
    Exclude(lsIsPreDefined);
  Exclude(lsIsNull);
  ClearNullInParents();
}

void TScLexemInfo::ClearNullInParents() {
  for (TScLexemInfo *p = Parent; p; p = p->Parent)
    p->Exclude(lsIsNull);
}

// ---- descendants ----

void TScOidLexemInfo::CopyTo(TScLexemInfo &Dest) const {
  TScLexemInfo::CopyTo(Dest);
  if (Dest.Kind() == TScLexemKind::Oid)
    static_cast<TScOidLexemInfo &>(Dest).PredefinedOID = PredefinedOID;
}

void TScComplexLexemInfo::CopyTo(TScLexemInfo &Dest) const {
  TScLexemInfo::CopyTo(Dest);
  if (Dest.IsComplex())
    static_cast<TScComplexLexemInfo &>(Dest).ChoiceIndex = ChoiceIndex;
}

// CloneShape handles every class, so this only forwards.
TScLexemInfoPtr TScComplexLexemInfo::Clone(const TScLexemKind *AsKind) const {
  return TScLexemInfo::Clone(AsKind);
}

// An array that has rows is searched only through its rows, in order, and the first match wins.
// Its template children are ignored then.
TScLexemInfo *TScComplexLexemInfo::SearchLexem(const std::string &Name) {
  if (Kind() == TScLexemKind::Array) {
    auto *a = static_cast<TScArrayLexemInfo *>(this);
    if (a->HasRows) {
      for (auto &row : a->ArrayItems)
        if (row->IsComplex())
          if (TScLexemInfo *r = static_cast<TScComplexLexemInfo *>(row.get())->SearchLexem(Name))
            return r;
      return nullptr;
    }
  }
  // Direct children are checked before any deeper level.
  for (auto &child : Items)
    if (SameText(child->Name, Name))
      return child.get();
  for (auto &child : Items) {
    if (!child->IsComplex())
      continue;
    auto *c = static_cast<TScComplexLexemInfo *>(child.get());
    // Searching has a side effect: every complex child it passes gets its pending children.
    // Through an untaken CHOICE, this includes each of its alternatives.
    c->ExpandPending();
    TScLexemInfo *r = nullptr;
    // Below a taken CHOICE, only the taken alternative is searched.
    if (c->FDataType == dtChoice && c->ChoiceIndex >= 0) {
      TScLexemInfo *alt = c->GetActualLexem();
      if (SameText(alt->Name, Name))
        r = alt;
      else if (alt->IsComplex())
        r = static_cast<TScComplexLexemInfo *>(alt)->SearchLexem(Name);
    } else if (!c->Items.empty() || c->Kind() == TScLexemKind::Array) {
      r = c->SearchLexem(Name);
    }
    if (r)
      return r;
  }
  return nullptr;
}

TScLexemInfo *TScComplexLexemInfo::FindLexem(const std::string &Name) {
  if (TScLexemInfo *r = SearchLexem(Name))
    return r;
  throw EScError::CreateFmt(seLexemNotFound, {Name});
}

// Precondition: ChoiceIndex is a valid index into Items. The alternative gets its children before
// it is returned, so callers never see it pending.
TScLexemInfo *TScComplexLexemInfo::GetActualLexem() {
  if (FDataType == dtChoice && ChoiceIndex >= 0) {
    TScLexemInfo *alt = Items[ChoiceIndex].get();
    if (alt->IsComplex())
      static_cast<TScComplexLexemInfo *>(alt)->ExpandPending();
    return alt;
  }
  return this;
}

// Takes the first alternative whose name matches. It raises when the node is not a CHOICE or when
// no alternative matches; ChoiceIndex is left unchanged in both cases.
void TScComplexLexemInfo::SelectChoice(const std::string &Name) {
  if (FDataType != dtChoice)
    throw EScError(seInvalidInputArgs);
  for (size_t i = 0; i < Items.size(); ++i)
    if (SameText(Items[i]->Name, Name)) {
      if (Items[i]->IsComplex())
        static_cast<TScComplexLexemInfo *>(Items[i].get())->ExpandPending();
      ChoiceIndex = static_cast<int>(i);
      return;
    }
  throw EScError(seInvalidInputArgs);
}

TScLexemInfoPtr TScComplexLexemInfo::CloneForParse(const TScLexemKind *AsKind) const {
  TScLexemInfoPtr copy = CloneShape(*this, AsKind ? *AsKind : Kind(), true);
  copy->Parent = const_cast<TScComplexLexemInfo *>(this);
  return copy;
}

// FPending is cleared before copying and the children are copied lazily. Their own CHOICE
// alternatives therefore stay pending until they are taken. The shape pointed to must still be
// alive.
void TScComplexLexemInfo::ExpandPending() {
  const TScComplexLexemInfo *from = FPending;
  if (!from)
    return;
  FPending = nullptr;
  Items.reserve(from->Items.size());
  for (const auto &child : from->Items) {
    Items.push_back(CloneShape(*child, child->Kind(), true));
    Items.back()->Parent = this;
  }
}

// IsArray wins over the type. CHOICE, ANY, BIT STRING, OCTET STRING, SEQUENCE, SET and implicit
// arrays get a complex node, OID gets an OID node, and every other type gets a plain one.
TScLexemInfo *TScComplexLexemInfo::AddItem(TScASN1DataType DataType, bool IsArray) {
  TScLexemKind kind = TScLexemKind::Plain;
  if (IsArray)
    kind = TScLexemKind::Array;
  else if (DataType == dtAny || DataType == dtImplicitArray || DataType == dtChoice || DataType == dtBit ||
           DataType == dtOctetString || DataType == dtSequence || DataType == dtSet)
    kind = TScLexemKind::Complex;
  else if (DataType == dtObjectIdentifier)
    kind = TScLexemKind::Oid;
  Items.push_back(NewLexem(kind));
  TScLexemInfo *l = Items.back().get();
  l->ForceDataType(DataType);
  l->Parent = this;
  return l;
}

// Raises seInvalidInputArgs when there is no row list, and EListError for an index outside it.
TScLexemInfo *TScArrayLexemInfo::GetItem(int Index) {
  if (!HasRows)
    throw EScError(seInvalidInputArgs);
  if (Index < 0 || static_cast<size_t>(Index) >= ArrayItems.size())
    throw EListError(Format("List index out of bounds (%d)", {Index}));
  return ArrayItems[Index].get();
}

// Only implicit arrays, SEQUENCE and SET accept a count; other types raise seCannotConvert.
void TScArrayLexemInfo::SetCount(int Count) {
  if (FDataType != dtImplicitArray && FDataType != dtSequence && FDataType != dtSet)
    throw EScError(seCannotConvert);
  // A count of 0 or below removes the row list. Searches then fall back to the template children.
  if (Count <= 0) {
    ArrayItems.clear();
    HasRows = false;
    return;
  }
  HasRows = true;
  // Each new row is a full copy of this array's shape, of the array's own class, with this array
  // as its parent. Existing rows keep their values, and shrinking drops rows from the end.
  while (ArrayItems.size() < static_cast<size_t>(Count))
    ArrayItems.push_back(Clone());
  while (ArrayItems.size() > static_cast<size_t>(Count))
    ArrayItems.pop_back();
}

} // namespace bigcommerce
