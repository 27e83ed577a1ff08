// Compiling description texts into templates, the process-wide template cache, and the parse entry
// points.
#include "pki/asn1_compiler.h"

#include <array>
#include <atomic>
#include <mutex>

#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Only these types can take a brace block of elements.
bool AllowsBlock(TScASN1DataType T) {
  return T == dtImplicitArray || T == dtChoice || T == dtBit || T == dtOctetString || T == dtSequence ||
         T == dtSet;
}

class TDescriptionParser {
public:
  explicit TDescriptionParser(const std::string &Text) : t(Text) {}

  // Compiles the elements between pos and end into parent, skipping the blanks and commas between
  // them.
  void CompileRange(size_t pos, size_t end, TScComplexLexemInfo &parent) {
    while (pos < end) {
      while (pos < end && (t[pos] == ' ' || t[pos] == ','))
        ++pos;
      if (pos >= end)
        break;
      if (t[pos] == '}') {
        // A lone closing brace as the very last character of a range ends it.
        if (pos + 1 == end)
          break;
        // Inside a CHOICE, BIT, OCTSTR, SEQUENCE or SET, a '}' ends the range.
        TScASN1DataType pt = parent.DataType();
        if (pt == dtChoice || pt == dtBit || pt == dtOctetString || pt == dtSequence || pt == dtSet)
          break;
      }
      pos = CompileElement(pos, end, parent);
    }
  }

private:
  const std::string &t;

  void SkipBlanks(size_t &pos, size_t end) {
    while (pos < end && t[pos] == ' ')
      ++pos;
  }
  // On a match pos moves past the word and the blanks after it; otherwise pos is left unchanged.
  bool Word(size_t &pos, size_t end, const char *w) {
    size_t n = std::char_traits<char>::length(w);
    if (pos + n <= end && t.compare(pos, n, w) == 0) {
      pos += n;
      SkipBlanks(pos, end);
      return true;
    }
    return false;
  }

  // Reads one element in the fixed order name, OPTIONAL, [n], IMPLICIT, keyword, OID text, [],
  // block, adds it to parent, and returns the position after it.
  size_t CompileElement(size_t pos, size_t end, TScComplexLexemInfo &parent) {
    std::string name;
    if (t[pos] == '"') {
      size_t close = t.find('"', pos + 1);
      if (close == std::string::npos || close >= end)
        throw EScError(seWrongDataFormat);
      name = t.substr(pos + 1, close - pos - 1);
      pos = close + 1;
      SkipBlanks(pos, end);
    }
    bool optional = Word(pos, end, "OPTIONAL");
    int tagNo = -1;
    if (pos < end && t[pos] == '[') {
      size_t close = t.find(']', pos);
      if (close == std::string::npos || close >= end)
        throw EScError(seWrongDataFormat);
      // Tag numbers run from 0 to 30, the range of the one-octet identifier form.
      tagNo = StrToInt(t.substr(pos + 1, close - pos - 1));
      if (tagNo < 0 || tagNo > 30)
        throw EScError(seWrongDataFormat);
      pos = close + 1;
      SkipBlanks(pos, end);
    }
    bool implicit = Word(pos, end, "IMPLICIT");
    size_t k = pos;
    // The keyword is the run of digits and capital letters that follows.
    while (k < end && ((t[k] >= '0' && t[k] <= '9') || (t[k] >= 'A' && t[k] <= 'Z')))
      ++k;
    TScASN1DataType type = KeywordToDataType(t.substr(pos, k - pos));
    pos = k;
    std::string predefined;
    bool hasPredefined = false;
    if (type == dtObjectIdentifier && pos < end && t[pos] == '(') {
      size_t close = t.find(')', pos);
      if (close == std::string::npos || close >= end)
        throw EScError(seWrongDataFormat);
      predefined = t.substr(pos + 1, close - pos - 1);
      hasPredefined = true;
      pos = close + 1;
    }
    // save keeps the position before blanks, so an element with no [] and no block ends right
    // after its keyword.
    size_t save = pos;
    SkipBlanks(pos, end);
    bool isArray = false;
    if (pos < end && t[pos] == '[') {
      if (pos + 1 >= end || t[pos + 1] != ']')
        throw EScError(seWrongDataFormat);
      isArray = true;
      pos += 2;
      save = pos;
      SkipBlanks(pos, end);
    }
    size_t blockStart = 0, blockEnd = 0;
    bool hasBlock = false;
    // Finds the matching brace by counting depth; the block is the text between the braces, e.g.
    // "SEQUENCE {INTEGER}" gives "INTEGER", and an empty block or one starting with '{' is
    // rejected.
    if (AllowsBlock(type) && pos < end && t[pos] == '{') {
      int depth = 1;
      size_t q = pos + 1;
      for (; q < end && depth; ++q) {
        if (t[q] == '{')
          ++depth;
        if (t[q] == '}')
          --depth;
      }
      if (depth)
        throw EScError(seWrongDataFormat);
      blockStart = pos + 1;
      blockEnd = q - 1;
      if (blockEnd <= blockStart || t[blockStart] == '{')
        throw EScError(seWrongDataFormat);
      hasBlock = true;
      pos = q;
    } else {
      pos = save;
    }
    // CHOICE, SEQUENCE and SET need a block, and IMPLICIT needs a [n] and a type whose own tag it
    // can replace.
    if ((type == dtChoice || type == dtSequence || type == dtSet) && !hasBlock)
      throw EScError(seWrongDataFormat);
    if (implicit && (tagNo < 0 || type == dtAny || type == dtImplicitArray || type == dtChoice))
      throw EScError(seWrongDataFormat);

    // Untagged elements take their keyword's universal tag, or 0xFF for ANY; [2] gives 0xA2, as
    // does [2] IMPLICIT SEQUENCE because it stays constructed, while [2] IMPLICIT INTEGER gives
    // 0x82.
    uint8_t tag;
    if (tagNo < 0)
      tag = type == dtAny ? 0xFF : ASN1Keywords[type].Tag;
    else if (!implicit || type == dtSequence || type == dtSet)
      tag = static_cast<uint8_t>(0xA0 + tagNo);
    else
      tag = static_cast<uint8_t>(0x80 + tagNo);

    TScLexemInfo *l = parent.AddItem(type, isArray);
    l->Tag = tag;
    l->Name = name;
    if (implicit)
      l->Include(lsIsImplicit);
    if (optional)
      l->Include(lsIsOptional);
    if (hasBlock)
      CompileRange(blockStart, blockEnd, static_cast<TScComplexLexemInfo &>(*l));

    // Runs after the block is compiled, so the CHOICE's alternatives are already known.
    if (type == dtChoice && !isArray)
      SimplifyChoice(parent);
    // A NULL is never left unset, so the builder writes it.
    if (type == dtNull)
      l->Exclude(lsIsNull);
    // A fixed OID is marked set so the builder writes it, encoding the text when no value is
    // given.
    if (hasPredefined) {
      static_cast<TScOidLexemInfo *>(l)->PredefinedOID = predefined;
      l->Exclude(lsIsNull);
      l->ClearNullInParents();
    }
    return pos;
  }

  // A CHOICE of simple, untagged types becomes one lexem that takes whichever of them the data has.
  void SimplifyChoice(TScComplexLexemInfo &parent) {
    // The CHOICE is the item just added, last in parent.
    auto &choice = static_cast<TScComplexLexemInfo &>(*parent.Items.back());
    if (choice.Items.empty())
      return;
    uint32_t types = 0;
    // Each alternative must be a simple type without an IMPLICIT tag; the set gets one bit per
    // alternative's type, and a single failing alternative leaves the CHOICE as it is.
    for (auto &alt : choice.Items) {
      if (!IsSimpleType(alt->DataType()) || alt->Has(lsIsImplicit))
        return;
      types |= 1u << alt->DataType();
    }
    auto simple = std::make_unique<TScLexemInfo>();
    choice.CopyTo(*simple);
    simple->ForceDataType(dtSimpleChoice);
    simple->ChoiceTypes = types;
    simple->Parent = &parent;
    parent.Items.back() = std::move(simple);
  }
};

} // namespace

std::unique_ptr<TScRootLexemInfo> TScASN1Compiler::CompileText(const std::string &Text) {
  auto root = std::make_unique<TScRootLexemInfo>();
  TDescriptionParser(Text).CompileRange(0, Text.size(), *root);
  return root;
}

// On a hit only one acquire load is made; on a miss the lock is taken and the pointer checked
// again, so each description is compiled at most once per cache and Compiles counts it once.
const TScRootLexemInfo &TScASN1TemplateCache::Get(TScASN1Description Desc) {
  if (Desc >= ASN1DescriptionCount)
    throw EScError(seInvalidInputArgs);
  // Published with release order after the template is complete, so a reader on another thread that
  // sees the pointer also sees the whole tree.
  const TScRootLexemInfo *t = Compiled[Desc].load(std::memory_order_acquire);
  if (t)
    return *t;
  std::lock_guard<std::mutex> lock(Lock);
  // A relaxed load is enough here because every store happens under this same lock.
  t = Compiled[Desc].load(std::memory_order_relaxed);
  if (!t) {
    Owned[Desc] = TScASN1Compiler::CompileText(ASN1DescriptionText(Desc));
    t = Owned[Desc].get();
    Compiles.fetch_add(1);
    Compiled[Desc].store(t, std::memory_order_release);
  }
  return *t;
}

// A function-local static is built once even under concurrent first calls, and the templates it
// owns live until the process ends.
const TScRootLexemInfo &TScASN1Compiler::GetTemplate(TScASN1Description Desc) {
  static TScASN1TemplateCache cache;
  return cache.Get(Desc);
}

TScASN1Compiler::~TScASN1Compiler() = default;

bool TScASN1Compiler::Parse(TScASN1Description Desc) {
  return ParseStream(Desc, nullptr);
}

bool TScASN1Compiler::ParseBytes(TScASN1Description Desc, const TBytes &Data) {
  return ParseBuffer(Desc, Data, 0, static_cast<int>(Data.size()));
}

bool TScASN1Compiler::ParseBuffer(TScASN1Description Desc, const TBytes &Buffer, int Offset, int Count) {
  // The bounds are checked in size_t, so Offset plus Count cannot overflow int.
  if (Offset < 0 || Count < 0 || static_cast<size_t>(Offset) + static_cast<size_t>(Count) > Buffer.size())
    throw EScError(seInvalidInputArgs);
  Root.reset();
  OwnedStream = std::make_unique<TBytesStream>(TBytes(Buffer.data() + Offset, static_cast<size_t>(Count)));
  return ParseStream(Desc, OwnedStream.get());
}

bool TScASN1Compiler::ParseShared(TScASN1Description Desc, const TBytes &Data) {
  return ParseShared(GetTemplate(Desc), Data);
}

bool TScASN1Compiler::ParseShared(const TScRootLexemInfo &Template, const TBytes &Data) {
  Root.reset();
  OwnedStream = std::make_unique<TBytesStream>(Data);
  return ParseStream(Template, OwnedStream.get());
}

bool TScASN1Compiler::ParseStream(TScASN1Description Desc, TStream *Stream) {
  return ParseStream(GetTemplate(Desc), Stream);
}

// Root is dropped first because it may read the stream about to be released; an owned stream is
// kept only when it is the one being parsed, as from ParseBuffer.
bool TScASN1Compiler::ParseStream(const TScRootLexemInfo &tmpl, TStream *Stream) {
  Root.reset();
  if (OwnedStream && OwnedStream.get() != Stream)
    OwnedStream.reset();
  // A tree to build gets every alternative's children; a parsed one only those of the alternatives
  // the data takes (the others come on first search).
  TScLexemInfoPtr copy = Stream ? tmpl.CloneForParse() : tmpl.Clone();
  Root.reset(static_cast<TScRootLexemInfo *>(copy.release()));
  Root->Parent = nullptr;
  // Without a stream the copy is an empty tree to fill and build.
  if (!Stream)
    return true;
  // The root spans from the stream's current position to its end.
  Root->Offset = Stream->Position();
  Root->Length = Stream->Size() - Root->Offset;
  Root->Stream = Stream;
  return DecodeTree(*Root, *Stream);
}

// The first top-level element, or null when no tree is loaded.
TScLexemInfo *TScASN1Compiler::GetRoot() const {
  if (!Root || Root->Items.empty())
    return nullptr;
  return Root->Items[0].get();
}

TScLexemInfo *TScASN1Compiler::GetValueByName(const std::string &Name) const {
  if (!Root)
    return nullptr;
  return Root->GetValueByName(Name);
}

void TScASN1Compiler::Build(TBytes &Bytes) {
  // Build needs a tree from an earlier parse, and BuildTree writes the root's children.
  if (!Root || Root->Items.empty())
    throw EScError(seInternalError);
  Bytes = BuildTree(*Root);
}

} // namespace bigcommerce
