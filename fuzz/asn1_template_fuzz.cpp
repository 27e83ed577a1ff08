// Arbitrary bytes matched against the built-in descriptions (the first byte picks one): a parse
// answers true or false or raises the library's error, every value of a matched tree reads without
// touching memory outside the input, and a parsed name encodes to DER that parses to an equal name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pki/asn1_compiler.h"
#include "pki/distinguished_name.h"
#include "pki/general_name.h"

using namespace bigcommerce;

namespace {

void ReadAll(TScLexemInfo &l, int depth) {
  if (depth > 200)
    return;
  try {
    (void)l.AsString();
    (void)l.AsBytes();
  } catch (const Exception &) {
  }
  if (!l.IsComplex())
    return;
  auto &c = static_cast<TScComplexLexemInfo &>(l);
  for (auto &i : c.Items)
    ReadAll(*i, depth + 1);
  if (c.Kind() == TScLexemKind::Array)
    for (auto &r : static_cast<TScArrayLexemInfo &>(c).ArrayItems)
      ReadAll(*r, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  auto desc = static_cast<TScASN1Description>(data[0] % ASN1DescriptionCount);
  TBytes input(data + 1, size - 1);
  try {
    TScASN1Compiler c;
    if (c.ParseBytes(desc, input)) {
      auto *root = static_cast<TScLexemInfo *>(c.GetRoot());
      if (root)
        ReadAll(*root->Parent, 0);
    }
  } catch (const Exception &) {
  }
  try {
    TScDistinguishedName dn;
    dn.Decode(input, 0, static_cast<int>(input.size()));
    (void)dn.GetText();
    TBytes der = dn.Encode();
    TScDistinguishedName back;
    back.Decode(der, 0, static_cast<int>(der.size()));
    if (!back.Equals(&dn))
      std::abort();
  } catch (const Exception &) {
  }
  try {
    TScASN1Compiler g;
    if (g.ParseBytes(asn1_ALTERNATIVE_NAME_EXTENSION_DESC, input)) {
      TScGeneralNames names;
      names.ReadLexem(g.GetValueByName("GeneralNames"));
      (void)names.GetText();
    }
  } catch (const Exception &) {
  }
  return 0;
}
