// TScASN1Compiler: the one entry point that turns DER into a value tree (against a built-in
// description) and a filled tree back into DER. Description texts are compiled once per process into
// templates; every parse works on its own copy.
//
// The description language: elements separated by blanks and/or commas, each
//   ["name"] [OPTIONAL] [[n]] [IMPLICIT] KEYWORD [[]] [{ elements }] [(dotted OID) for OID]
// with the keywords of asn1_types.h.
#pragma once
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "pki/asn1_descriptions.h"
#include "pki/asn1_value.h"

namespace bigcommerce {

// Compiled templates, one per description, each compiled on first use by whichever thread asks first.
// The process has one (behind TScASN1Compiler::GetTemplate); tests make their own.
class TScASN1TemplateCache {
public:
  const TScRootLexemInfo &Get(TScASN1Description Desc);
  // Descriptions this cache has compiled so far.
  int CompileCount() const { return Compiles.load(); }

private:
  std::mutex Lock;
  std::array<std::unique_ptr<TScRootLexemInfo>, ASN1DescriptionCount> Owned;
  std::array<std::atomic<const TScRootLexemInfo *>, ASN1DescriptionCount> Compiled{};
  std::atomic<int> Compiles{0};
};

class TScASN1Compiler {
public:
  TScASN1Compiler() = default;
  ~TScASN1Compiler();
  TScASN1Compiler(const TScASN1Compiler &) = delete;
  TScASN1Compiler &operator=(const TScASN1Compiler &) = delete;

  // A fresh empty tree to fill and build; always true.
  bool Parse(TScASN1Description Desc);
  bool ParseBytes(TScASN1Description Desc, const TBytes &Data);
  bool ParseBuffer(TScASN1Description Desc, const TBytes &Buffer, int Offset, int Count);
  // The stream must stay alive and unchanged while values of the tree are read.
  bool ParseStream(TScASN1Description Desc, TStream *Stream);
  // As ParseBytes, but the tree reads Data in place (the storage is shared, not copied): the caller
  // keeps the bytes unchanged while values of the tree are read. The second form parses against a
  // template of the caller's (made by CompileText).
  bool ParseShared(TScASN1Description Desc, const TBytes &Data);
  bool ParseShared(const TScRootLexemInfo &Template, const TBytes &Data);
  bool ParseStream(const TScRootLexemInfo &Template, TStream *Stream);

  TScLexemInfo *GetRoot() const;
  TScLexemInfo *GetValueByName(const std::string &Name) const;
  void Build(TBytes &Bytes);
  TBytes Build() {
    TBytes b;
    Build(b);
    return b;
  }

  // Compiles a description text into a new template (exposed for tests of the language).
  static std::unique_ptr<TScRootLexemInfo> CompileText(const std::string &Text);
  // The process-wide template of a description, compiled on first use.
  static const TScRootLexemInfo &GetTemplate(TScASN1Description Desc);

  // Nesting levels of elements with no template (BER indefinite forms inside ANY) the decoder follows
  // before it answers "no match".
  static constexpr int MaxDynamicDepth = 64;

private:
  std::unique_ptr<TScRootLexemInfo> Root;
  std::unique_ptr<TStream> OwnedStream;
};

// The decoder and builder behind the compiler (asn1_codec.cpp).
bool DecodeTree(TScRootLexemInfo &Root, TStream &Stream);
TBytes BuildTree(TScRootLexemInfo &Root);

} // namespace bigcommerce
