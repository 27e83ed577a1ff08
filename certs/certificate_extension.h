// Certificate, CRL and CRL-entry extensions (RFC 5280 sections 4.2 and 5.2/5.3): the base class that
// keeps an extension's identifier, critical flag and raw value, the list that turns a decoded
// Extensions field into one object per extension of the class its identifier selects, and the small
// readers through which the certificate classes pull objects out of a value tree.
#pragma once
#include <memory>
#include <span>
#include <string>

#include "pki/algorithm_identifier.h"
#include "pki/asn1_compiler.h"
#include "pki/attributes.h"
#include "pki/distinguished_name.h"
#include "pki/general_name.h"

namespace bigcommerce {

class TScCertificateExtension : public TScPersistent {
  BC_CLASS(TScCertificateExtension, TScPersistent)

public:
  TScCertificateExtension() : OId(std::make_unique<TScOId>()) {}
  // The virtual constructor: a new object of `Class` (an extension class), decoded from Data. A decode
  // failure destroys the new object and passes the error on.
  static std::unique_ptr<TScCertificateExtension> Create(const TClass *Class, const std::string &OIdText,
                                                         bool Critical, const TBytes &Data);
  template <class T>
  static std::unique_ptr<T> CreateAs(const std::string &OIdText, bool Critical, const TBytes &Data) {
    auto e = Create(T::ClassInfo(), OIdText, Critical, Data);
    return std::unique_ptr<T>(static_cast<T *>(e.release()));
  }

  // A new object of this exact class, decoded again from RawData.
  std::unique_ptr<TScPersistent> Clone() const override;
  // Copies identifier, flag and raw bytes from any extension, then decodes with this class's decoder.
  void Assign(const TScPersistent *Source) override;
  // Fills the decoded fields from DER; the base keeps nothing.
  virtual void Decode(const TBytes &Data);
  // The base gives RawData as lower-case hexadecimal.
  virtual std::string GetText() const;

  const TScOId &GetOId() const { return *OId; }
  bool Critical() const { return FCritical; }
  const TBytes &RawData() const { return FRawData; }

protected:
  std::unique_ptr<TScOId> OId;
  bool FCritical = false;
  TBytes FRawData;

  // Step 2 of every decoder: parses Data against the class's description; a mismatch raises
  // seWrongExtensionData.
  static void ParseOrRaise(TScASN1Compiler &Compiler, TScASN1Description Desc, const TBytes &Data);

private:
  void Init(const std::string &OIdText, bool Critical, const TBytes &Data);
};

class TScExtensions : public TScPersistentObjectList<TScCertificateExtension> {
public:
  // Replaces the contents by the extensions of a decoded SEQUENCE OF Extension (null: empty list).
  // A failing row raises after the rows before it were kept.
  void ReadLexem(TScLexemInfo *Lexem);
  // The first extension whose class is exactly `Class` (descendants do not match); null when none.
  TScCertificateExtension *FindExtensionByClass(const TClass *Class) const;
  template <class T> T *Find() const { return static_cast<T *>(FindExtensionByClass(T::ClassInfo())); }
  TScCertificateExtension *GetExtension(int Index) const { return GetItem(Index); }
  void SetExtension(int Index, std::unique_ptr<TScCertificateExtension> Value) {
    SetItem(Index, std::move(Value));
  }

  // The class the registry gives an extension identifier (the base class for an unknown one).
  static const TClass *ClassForOId(const std::string &OIdText);
};

// The readers the certificate classes use to fill objects from a value tree.
class TScASNUtils {
public:
  static void ReadAlgorithmIdentifier(TScASN1AlgorithmIdentifier &Id, TScLexemInfo &Lexem) {
    Id.ReadLexem(Lexem);
  }
  static void ReadDistinguishedName(TScDistinguishedName &Name, TScLexemInfo *Lexem) {
    Name.ReadLexem(Lexem);
  }
  static void ReadPKCS7Attributes(TScPKCS7Attributes &Attrs, TScLexemInfo &Lexem) { Attrs.ReadLexem(Lexem); }
  static void ReadExtensions(TScExtensions &Exts, TScLexemInfo *Lexem) { Exts.ReadLexem(Lexem); }
  static void SetOIdReadOnly(TScOId &OId, bool Value) { OId.SetReadOnly(Value); }
  static void SetAlgorithmIdentifierReadOnly(TScASN1AlgorithmIdentifier &Id, bool Value) {
    Id.SetReadOnly(Value);
  }
};

// A copy of an extension (or any persistent object) as its own class.
template <class T> std::unique_ptr<T> CloneAs(const T &Source) {
  std::unique_ptr<TScPersistent> c = Source.Clone();
  return std::unique_ptr<T>(static_cast<T *>(c.release()));
}

// A named element of a parsed value: the top element itself when it carries that name.
TScLexemInfo *ElementOf(TScASN1Compiler &Compiler, const std::string &Name);
// A row's element: the row itself when it carries that name, else the named element inside it.
TScLexemInfo *RowElement(TScLexemInfo *Row, const std::string &Name);

// A present (parsed, not absent) element: not null, and for a CHOICE an alternative was taken.
bool LexemPresent(const TScLexemInfo *Lexem);
// Hexadecimal, two digits per byte.
std::string HexText(std::span<const uint8_t> Data, bool Upper);
std::string LowerHex(const TBytes &Data);
// "True" or "False".
inline const char *BoolText(bool Value) {
  return Value ? "True" : "False";
}

} // namespace bigcommerce
