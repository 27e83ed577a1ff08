// The ASN.1 value tree: one lexem per element of a description, carrying its expected shape (type,
// identifier octet, name, flags) and, after a parse, where the element lies in the source stream, or,
// before a build, the value set into it. Values are read lazily from the source.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pki/der_reader.h"
#include "pki/der_writer.h"
#include "rtl/classes.h"

namespace bigcommerce {

enum TScLexemStatus : uint8_t { lsIsEncodedData, lsIsNull, lsIsImplicit, lsIsOptional, lsIsPreDefined };

// The region of a stream that holds a value's contents.
struct TScStreamInfo {
  TStream *Stream = nullptr;
  int64_t Position = 0;
  int64_t Count = 0;
};

class TScLexemInfo;
using TScLexemInfoPtr = std::unique_ptr<TScLexemInfo>;

// Blocks of up to 256 bytes from the per-thread cache that value-tree nodes and their child lists
// share (larger sizes go to the heap directly).
void *LexemBlockAllocate(size_t Size);
void LexemBlockRelease(void *P, size_t Size);

template <class T> struct TLexemAllocator {
  using value_type = T;
  TLexemAllocator() = default;
  template <class U> TLexemAllocator(const TLexemAllocator<U> &) {}
  T *allocate(size_t N) { return static_cast<T *>(LexemBlockAllocate(N * sizeof(T))); }
  void deallocate(T *P, size_t N) { LexemBlockRelease(P, N * sizeof(T)); }
  friend bool operator==(const TLexemAllocator &, const TLexemAllocator &) { return true; }
};

// A node's children or rows.
using TScLexemInfos = std::vector<TScLexemInfoPtr, TLexemAllocator<TScLexemInfoPtr>>;

// Which class a lexem is; used where the behaviour depends on the exact class.
enum class TScLexemKind : uint8_t { Plain, Oid, Complex, Array, Root };

class TScLexemInfo : public TObject {
  BC_CLASS(TScLexemInfo, TObject)

public:
  TScLexemInfo() = default;
  ~TScLexemInfo() override = default;
  TScLexemKind Kind() const { return FKind; }
  bool IsComplex() const { return FKind >= TScLexemKind::Complex; }

  // Trees are made and dropped whole, a few hundred nodes at a time: nodes come from a per-thread
  // cache of freed node blocks instead of one heap call each.
  static void *operator new(size_t Size);
  static void operator delete(void *P, size_t Size);

  TBytes Value;
  int64_t Offset = 0;
  int64_t Length = 0;
  int32_t HeaderLength = 0;
  bool IsIndefinite = false;
  TScLexemInfo *Parent = nullptr;
  std::string Name;
  uint8_t Status = 1u << lsIsNull;
  uint32_t ChoiceTypes = 0;
  uint8_t Tag = 0;

  bool Has(TScLexemStatus S) const { return Status & (1u << S); }
  void Include(TScLexemStatus S) { Status |= static_cast<uint8_t>(1u << S); }
  void Exclude(TScLexemStatus S) { Status &= static_cast<uint8_t>(~(1u << S)); }
  bool IsNull() const { return Has(lsIsNull); }

  TScASN1DataType DataType() const { return FDataType; }
  // Only an ANY node may be given a type, once.
  void SetDataType(TScASN1DataType Value);
  void ForceDataType(TScASN1DataType Value) { FDataType = Value; }

  virtual TScLexemInfo *GetItem(int Index);
  virtual int GetCount() const { return 0; }
  virtual void SetCount(int Count);
  virtual void CopyTo(TScLexemInfo &Dest) const;
  // A copy of the shape (not the value), as `AsKind` or of the node's own class; its Parent is this
  // node.
  virtual TScLexemInfoPtr Clone(const TScLexemKind *AsKind = nullptr) const;
  virtual TScLexemInfo *FindLexem(const std::string &Name);
  virtual TScLexemInfo *GetActualLexem() { return this; }
  virtual void SelectChoice(const std::string &Name);

  TStream *GetDataStream() const;
  TScLexemValue LexemValue() const;
  TBytes EncodedData() const;
  void SetEncodedData(const TBytes &Bytes);

  TBytes AsBytes() const;
  std::string AsString() const;
  std::u16string AsWideString() const;
  bool AsBoolean() const;
  int64_t AsInteger() const;
  TBytes AsBigInteger() const;
  std::string AsOID() const;
  TDateTime AsDateTime() const;
  void SetAsBytes(const TBytes &V);
  void SetAsString(const std::string &V);
  void SetAsWideString(const std::u16string &V);
  void SetAsBoolean(bool V);
  void SetAsInteger(int64_t V);
  void SetAsBigInteger(const TBytes &V);
  void SetAsOID(const std::string &V);
  void SetAsDateTime(TDateTime V);
  // Contents octets taken as they are (no conversion by type), marking the path present.
  void SetContents(const TBytes &V);
  // The contents octets of a parsed element (the Value of a built one).
  TBytes Contents() const { return TScASN1Reader::GetContents(GetDataStream(), LexemValue()); }

  TScLexemInfo *GetValueByName(const std::string &Name);
  TScStreamInfo GetValueStreamInfo() const;
  void SetPreDefinedLength(int64_t Len);
  void ClearNullInParents();

  // Working values of the decoder and builder: contents octets skipped before the encoded structure
  // a BIT STRING carries, and the octets of predefined contents the build leaves out.
  int ContentSkip = 0;
  int64_t ExternalLength = 0;

protected:
  explicit TScLexemInfo(TScLexemKind K) : FKind(K) {}
  TScASN1DataType FDataType = dtAny;

  // Lazy: the alternatives of a CHOICE get their own children only when taken (ExpandPending), the
  // shape they are copied from staying alive as long as the copy (a template, or the array whose row
  // this is).
  static TScLexemInfoPtr CloneShape(const TScLexemInfo &Src, TScLexemKind AsKind, bool Lazy);

private:
  TScLexemKind FKind = TScLexemKind::Plain;
  template <class F> void SetValueWith(F &&Write);
};

class TScOidLexemInfo : public TScLexemInfo {
  BC_CLASS(TScOidLexemInfo, TScLexemInfo)

public:
  TScOidLexemInfo() : TScLexemInfo(TScLexemKind::Oid) {}
  void CopyTo(TScLexemInfo &Dest) const override;
  std::string PredefinedOID;
};

class TScComplexLexemInfo : public TScLexemInfo {
  BC_CLASS(TScComplexLexemInfo, TScLexemInfo)

public:
  TScComplexLexemInfo() : TScLexemInfo(TScLexemKind::Complex) {}
  void CopyTo(TScLexemInfo &Dest) const override;
  TScLexemInfoPtr Clone(const TScLexemKind *AsKind = nullptr) const override;
  TScLexemInfo *FindLexem(const std::string &Name) override;
  TScLexemInfo *GetActualLexem() override;
  void SelectChoice(const std::string &Name) override;
  // Appends a child of the class the type asks for and returns it.
  TScLexemInfo *AddItem(TScASN1DataType DataType, bool IsArray);
  // A copy for parsing into (see Clone): alternatives of CHOICEs not yet taken keep no children.
  TScLexemInfoPtr CloneForParse(const TScLexemKind *AsKind = nullptr) const;
  // Gives an alternative copied without its children (by a parse) those children now.
  void ExpandPending();
  bool IsPending() const { return FPending != nullptr; }

  TScLexemInfos Items;
  int ChoiceIndex = -1;
  bool IsDynamic = false;

protected:
  explicit TScComplexLexemInfo(TScLexemKind K) : TScLexemInfo(K) {}
  TScLexemInfo *SearchLexem(const std::string &Name);

private:
  // The node whose children this one is still to copy (null: it has its own).
  const TScComplexLexemInfo *FPending = nullptr;
  friend class TScLexemInfo;
};

class TScArrayLexemInfo : public TScComplexLexemInfo {
  BC_CLASS(TScArrayLexemInfo, TScComplexLexemInfo)

public:
  TScArrayLexemInfo() : TScComplexLexemInfo(TScLexemKind::Array) {}
  TScLexemInfo *GetItem(int Index) override;
  int GetCount() const override { return HasRows ? static_cast<int>(ArrayItems.size()) : 0; }
  void SetCount(int Count) override;

  // Rows; HasRows is false when there is no row list at all.
  TScLexemInfos ArrayItems;
  bool HasRows = false;

protected:
  explicit TScArrayLexemInfo(TScLexemKind K) : TScComplexLexemInfo(K) {}
};

class TScRootLexemInfo : public TScArrayLexemInfo {
  BC_CLASS(TScRootLexemInfo, TScArrayLexemInfo)

public:
  TScRootLexemInfo() : TScArrayLexemInfo(TScLexemKind::Root) {}
  TStream *Stream = nullptr;
};

// A new lexem of a class.
TScLexemInfoPtr NewLexem(TScLexemKind Kind);

} // namespace bigcommerce
