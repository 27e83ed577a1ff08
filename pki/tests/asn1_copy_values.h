// Copying the values of a parsed tree into a fresh tree of the same description, as a caller that
// builds a structure would (shared by the tests and the DER round-trip fuzz target).
#pragma once
#include "pki/asn1_compiler.h"
#include "pki/der_reader.h"

namespace bigcommerce::asn1test {

inline bool Explicit(const TScLexemInfo &L) {
  return L.Tag != 0xFF && (L.Tag & 0xC0) == 0x80 && !L.Has(lsIsImplicit);
}

// Copies the values of a parsed tree into a fresh tree of the same description, as a caller that
// builds a structure would: rows by SetCount, CHOICEs by SelectChoice, leaves by their contents.
inline void CopyValues(TScLexemInfo &src, TScLexemInfo &dst) {
  if (src.IsNull() && !(src.DataType() == dtChoice && src.IsComplex()))
    return;
  if (src.Kind() == TScLexemKind::Array && static_cast<TScArrayLexemInfo &>(src).HasRows) {
    auto &s = static_cast<TScArrayLexemInfo &>(src);
    dst.SetCount(s.GetCount());
    for (int i = 0; i < s.GetCount(); ++i) {
      auto &srow = static_cast<TScComplexLexemInfo &>(*s.GetItem(i));
      auto &drow = static_cast<TScComplexLexemInfo &>(*dst.GetItem(i));
      for (size_t k = 0; k < srow.Items.size(); ++k)
        CopyValues(*srow.Items[k], *drow.Items[k]);
    }
    return;
  }
  if (src.IsComplex() && src.DataType() == dtChoice) {
    auto &s = static_cast<TScComplexLexemInfo &>(src);
    auto &d = static_cast<TScComplexLexemInfo &>(dst);
    if (s.ChoiceIndex < 0)
      return;
    d.ChoiceIndex = s.ChoiceIndex;
    CopyValues(*s.Items[s.ChoiceIndex], *d.Items[s.ChoiceIndex]);
    return;
  }
  if (src.IsComplex() && !static_cast<TScComplexLexemInfo &>(src).Items.empty() &&
      !static_cast<TScComplexLexemInfo &>(src).IsDynamic && dst.DataType() != dtAny) {
    auto &s = static_cast<TScComplexLexemInfo &>(src);
    auto &d = static_cast<TScComplexLexemInfo &>(dst);
    for (size_t k = 0; k < s.Items.size(); ++k)
      CopyValues(*s.Items[k], *d.Items[k]);
    if (d.IsNull()) {
      d.Exclude(lsIsNull);
      d.ClearNullInParents();
    }
    return;
  }
  TBytes contents = TScASN1Reader::GetContents(src.GetDataStream(), src.LexemValue());
  if (dst.DataType() == dtAny) {
    if (Explicit(dst))
      dst.SetEncodedData(contents);
    else
      dst.SetEncodedData(src.EncodedData());
    return;
  }
  dst.ForceDataType(src.DataType());
  dst.Value = contents;
  dst.Exclude(lsIsNull);
  dst.ClearNullInParents();
}

// The DER that a parse of `der` against `desc` gives when its values are copied into a fresh tree and
// built; false when `der` does not match.
inline bool Rebuild(TScASN1Description desc, const TBytes &der, TBytes &out) {
  TScASN1Compiler in, fresh;
  if (!in.ParseBytes(desc, der))
    return false;
  fresh.Parse(desc);
  auto &sroot = static_cast<TScComplexLexemInfo &>(*in.GetRoot()->Parent);
  auto &droot = static_cast<TScComplexLexemInfo &>(*fresh.GetRoot()->Parent);
  for (size_t k = 0; k < sroot.Items.size(); ++k)
    CopyValues(*sroot.Items[k], *droot.Items[k]);
  out = fresh.Build();
  return true;
}

} // namespace bigcommerce::asn1test
