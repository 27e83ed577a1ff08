// Matching DER (and the BER forms callers meet: indefinite lengths, non-minimal lengths) against a
// template tree, and building DER from a filled tree into one buffer.
#include <algorithm>
#include <cstring>

#include "pki/asn1_compiler.h"

namespace bigcommerce {

namespace {

// The top two bits of an identifier octet give its class, and zero means universal: 0x30
// (SEQUENCE) is universal, 0xA0 (context-specific [0]) is not.
bool IsUniversal(uint8_t Tag) {
  return (Tag & 0xC0) == 0;
}
bool IsChoiceType(TScASN1DataType T) {
  return T == dtChoice || T == dtSimpleChoice;
}

// Reads the source of a parse at absolute positions; a byte stream is read in place.
class TDerSource {
public:
  // For a TBytesStream the vector's storage is read directly, and the source size is the smaller
  // of the stream's size and the vector's length, so ReadAt never copies past either; any other
  // stream is read through SetPosition and Read.
  explicit TDerSource(TStream &S) : stream_(S) {
    if (auto *bs = dynamic_cast<TBytesStream *>(&S)) {
      mem_ = bs->Bytes().data();
      size_ = std::min<int64_t>(bs->Size(), static_cast<int64_t>(bs->Bytes().size()));
    } else {
      size_ = S.Size();
    }
  }
  // Up to Count octets at Pos (fewer at the end of the source).
  size_t ReadAt(int64_t Pos, uint8_t *Out, size_t Count) {
    // A position before the start, or at or past the end, yields zero octets rather than an error;
    // callers treat a short count as no match.
    if (Pos < 0 || Pos >= size_)
      return 0;
    // Count is cut to what is left: with a 100-octet source, Pos 95 and Count 10, five octets are
    // copied.
    Count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(Count), size_ - Pos));
    if (mem_) {
      std::memcpy(Out, mem_ + Pos, Count);
      return Count;
    }
    // Each read on a plain stream seeks first, so the stream's own position is left wherever the
    // last read stopped.
    stream_.SetPosition(Pos);
    return static_cast<size_t>(stream_.Read(Out, static_cast<int32_t>(Count)));
  }

private:
  TStream &stream_;
  const uint8_t *mem_ = nullptr;
  int64_t size_ = 0;
};

// Walks a template tree over the source and fills each matched node's Offset (absolute, at its
// first header octet), HeaderLength and Length; Pos arguments are relative to the start of the
// parent's contents.
class TDecoder {
public:
  explicit TDecoder(TStream &S) : src(S) {}

  // Strict: P is a constructed element, whose contents must all be taken by its children; the root
  // (data after the top element) and array rows (the next row's elements) are not.
  bool Decode(TScComplexLexemInfo &P, int64_t &Pos, int Depth, bool Strict) {
    // Depth only grows on entering a dynamic node, so this limit bounds the nesting of elements
    // that have no template.
    if (Depth > TScASN1Compiler::MaxDynamicDepth)
      return false;
    P.ExpandPending();
    // i is the template child being matched; a dynamic node has no template children and gets one
    // appended for each element found.
    size_t i = 0;
    for (;;) {
      // Once every template child has been tried the node matches; any octets left are for the
      // caller, and an indefinite element must find its end-of-contents octets there.
      if (!P.IsDynamic && i >= P.Items.size())
        return true;
      // Octets of P's contents after Pos; fewer than two cannot hold a tag and a length, so a
      // fixed node then matches only if every untried child is optional.
      int64_t left = P.Length - P.ContentSkip - Pos;
      if (left < 2)
        return P.IsDynamic || RestOptional(P, i);
      int64_t start = Pos;
      TScLexemInfo *child;
      TDerHeader h{};
      if (P.IsDynamic) {
        // A dynamic node peeks at the header: a length that overflows what is left fails, and 00
        // 00 ends the list; otherwise Pos goes back and an optional untagged ANY child is appended
        // for the common path below to match.
        h = ReadHeader(P, Pos);
        if (h.Length > left - h.HeaderSize)
          return false;
        if (h.Tag == 0 && h.Length == 0)
          return true;
        Pos = start;
        child = P.AddItem(dtAny, false);
        child->Include(lsIsOptional);
        child->Tag = 0xFF;
      } else {
        child = P.Items[i].get();
      }

      // An implicit array has no header of its own and spans P's whole contents from their first
      // octet; Pos is then set to that length, so nothing after it in P finds room.
      if (child->DataType() == dtImplicitArray) {
        child->Offset = Contents(P);
        child->HeaderLength = 0;
        child->Length = P.Length - P.ContentSkip;
        child->IsIndefinite = false;
        child->Exclude(lsIsNull);
        int64_t used = 0;
        if (child->Kind() == TScLexemKind::Array) {
          if (!DecodeRows(static_cast<TScArrayLexemInfo &>(*child), used, Depth))
            return false;
        } else if (!Decode(static_cast<TScComplexLexemInfo &>(*child), used, Depth, Strict)) {
          return false;
        }
        Pos = child->Length;
        ++i;
        continue;
      }

      // A negative length is the indefinite form and passes the fit check; its real end is found
      // later by CheckContents.
      h = ReadHeader(P, Pos);
      Pos += h.HeaderSize;
      if (h.Length > left - h.HeaderSize)
        return false;
      // In an indefinite parent, 00 00 is the parent's end-of-contents: Pos goes back onto it so
      // the caller can check and count it.
      if (P.IsIndefinite && h.Tag == 0 && h.Length == 0) {
        Pos = start;
        return RestOptional(P, i);
      }
      // Pass over optional children that cannot take this element. An untagged ANY takes any
      // element; a tagged one only an element with its tag.
      while (child->Tag != h.Tag && !(child->DataType() == dtAny && child->Tag == 0xFF) &&
             !(IsChoiceType(child->DataType()) && child->Tag == 0x3F)) {
        // A required child whose tag does not match fails the whole node; only optional children
        // are passed over.
        if (!child->Has(lsIsOptional))
          return false;
        if (++i >= P.Items.size()) {
          // An element that no child takes: inside a constructed element it would be dropped, so
          // the element does not match.
          Pos = start;
          return !Strict;
        }
        child = P.Items[i].get();
      }

      // t and len start as the outer header's tag and length; an explicit tag or a tagged CHOICE
      // replaces them with those of the inner header.
      TScLexemInfo *node = child;
      uint8_t t = h.Tag;
      int64_t len = h.Length;
      // An explicit tag written with the indefinite form ends with its own end-of-contents octets.
      bool wrapperIndefinite = false;
      if (IsChoiceType(child->DataType())) {
        // A tagged CHOICE (tag other than 0x3F) has a wrapper header of its own; nested complex
        // CHOICEs are followed level by level, and each tagged level in indefinite form owes
        // closing octets.
        wrapperIndefinite = len < 0 && child->Tag != 0x3F;
        node = MatchChoice(P, *child, t, len, Pos, start);
        while (node && node->DataType() == dtChoice && node->IsComplex()) {
          wrapperIndefinite = wrapperIndefinite || (len < 0 && node->Tag != 0x3F);
          node = MatchChoice(P, *node, t, len, Pos, start);
        }
        // No alternative took the element: an optional CHOICE is passed over with Pos put back at
        // the element, and a required one fails.
        if (!node) {
          if (!child->Has(lsIsOptional))
            return false;
          Pos = start;
          ++i;
          continue;
        }
      }

      TScASN1DataType found;
      // An implicit tag stands in for the type, so the template's type is taken as found.
      if (node->Has(lsIsImplicit)) {
        found = node->DataType();
      } else if (node->DataType() == dtAny) {
        // A non-universal tag in indefinite form wraps an inner element whose header gives the
        // type; with a definite inner length the ANY spans that element plus the wrapper's 00 00,
        // e.g. inner header 2 and length 10 give len 14, and Pos stays at the inner header.
        if (!IsUniversal(t) && len < 0) {
          int64_t inLeft = P.Length - P.ContentSkip - Pos;
          if (inLeft < 2)
            return false;
          TDerHeader in = ReadHeader(P, Pos);
          if (!TagToDataType(in.Tag, found))
            return false;
          if (in.Length > 0) {
            len = in.Length + in.HeaderSize + 2;
            if (len > inLeft)
              return false;
          }
        } else if (IsUniversal(t)) {
          // A universal tag with no known type, or a non-universal tag in definite form, is kept
          // as raw contents typed PrintableString.
          if (!TagToDataType(t, found))
            found = dtPrintableString;
        } else {
          found = dtPrintableString;
        }
        // An indefinite SEQUENCE or SET inside ANY has no template, so the node becomes dynamic
        // and collects whatever elements it holds.
        if (len < 0 && (found == dtSequence || found == dtSet) && node->IsComplex())
          static_cast<TScComplexLexemInfo *>(node)->IsDynamic = true;
        node->ForceDataType(found);
      } else {
        // A non-universal tag on a typed node is an explicit wrapper: the inner header follows at
        // once and its tag must map to the template's type, and a wrapper in indefinite form owes
        // its own 00 00 after the inner element.
        if (!IsUniversal(t)) {
          int64_t inLeft = P.Length - P.ContentSkip - Pos;
          if (inLeft < 2)
            return false;
          TDerHeader in = ReadHeader(P, Pos);
          wrapperIndefinite = wrapperIndefinite || len < 0;
          Pos += in.HeaderSize;
          if (in.Length > inLeft - in.HeaderSize)
            return false;
          t = in.Tag;
          len = in.Length;
        }
        if (!TagToDataType(t, found) || found != node->DataType())
          return false;
      }

      // Offset points at the outer header, and HeaderLength covers the outer header plus any inner
      // one.
      node->Offset = Contents(P) + start;
      node->HeaderLength = static_cast<int32_t>(Pos - start);
      // For the indefinite form the length is provisionally the rest of P's contents and Pos does
      // not move; CheckContents sets the real length and advances Pos once the end-of-contents
      // octets are found.
      if (len < 0) {
        node->Length = P.Length - P.ContentSkip - Pos;
        node->IsIndefinite = true;
      } else {
        node->Length = len;
        node->IsIndefinite = false;
        Pos += len;
      }
      node->Exclude(lsIsNull);

      if (!CheckContents(*node, found, Pos, Depth))
        return false;
      if (wrapperIndefinite) {
        if (!AtEndOfContents(P, Pos))
          return false;
        Pos += 2;
      }
      ++i;
    }
  }

  // Each row is a copy of the array's template decoded over the octets still left, and its Length
  // becomes the octets it took: with 20 octets and a first row taking 8, the second row starts at
  // 8 with 12 available.
  bool DecodeRows(TScArrayLexemInfo &A, int64_t &Used, int Depth) {
    int64_t limit = A.Length - A.ContentSkip;
    int64_t rowPos = 0;
    A.ArrayItems.clear();
    A.HasRows = limit > 0;
    const TScLexemKind asComplex = TScLexemKind::Complex;
    while (rowPos < limit) {
      if (A.IsIndefinite && AtEndOfContents(A, rowPos))
        break;
      // The copy is made with kind Complex, so a row is decoded as the element list rather than as
      // another array.
      TScLexemInfoPtr row = A.CloneForParse(&asComplex);
      auto &r = static_cast<TScComplexLexemInfo &>(*row);
      r.Parent = &A;
      r.Offset = Contents(A) + rowPos;
      r.HeaderLength = 0;
      r.Length = limit - rowPos;
      r.IsIndefinite = false;
      r.Exclude(lsIsNull);
      A.ArrayItems.push_back(std::move(row));
      int64_t sub = 0;
      // Non-strict, because the octets after a row belong to the next row.
      if (!Decode(r, sub, Depth, false))
        return false;
      // A row that takes nothing would never end the array.
      if (sub <= 0)
        return false;
      r.Length = sub;
      rowPos += sub;
    }
    // The terminator of an indefinite array is counted in Used, so the caller's length covers it.
    if (A.IsIndefinite) {
      if (!AtEndOfContents(A, rowPos))
        return false;
      rowPos += 2;
    }
    // An indefinite-length array that ends at once has no rows, as the definite empty one.
    A.HasRows = !A.ArrayItems.empty();
    Used = rowPos;
    return true;
  }

private:
  TDerSource src;

  // Absolute offset of the first content octet: Offset 10, HeaderLength 2 and ContentSkip 1 (a BIT
  // STRING's unused-bits octet) give 13.
  static int64_t Contents(const TScLexemInfo &L) { return L.Offset + L.HeaderLength + L.ContentSkip; }

  // True when every child from i on is optional, and also when none remain.
  static bool RestOptional(const TScComplexLexemInfo &P, size_t i) {
    for (; i < P.Items.size(); ++i)
      if (!P.Items[i]->Has(lsIsOptional))
        return false;
    return true;
  }

  // The header at Pos inside P's contents; header octets past P's end raise seWrongDataFormat.
  TDerHeader ReadHeader(const TScLexemInfo &P, int64_t Pos) {
    // At most ten octets are read, and never past P's contents: with 3 octets left, only 3 reach
    // the cursor.
    uint8_t buf[10];
    int64_t avail = P.Length - P.ContentSkip - Pos;
    size_t n = static_cast<size_t>(std::clamp<int64_t>(avail, 0, 10));
    n = src.ReadAt(Contents(P) + Pos, buf, n);
    TDerCursor c(std::span<const uint8_t>(buf, n));
    return c.ReadHeader();
  }

  bool AtEndOfContents(const TScLexemInfo &L, int64_t Pos) {
    // Needs two octets left inside L's contents, and both must be zero.
    if (L.Length - L.ContentSkip - Pos < 2)
      return false;
    uint8_t buf[2];
    return src.ReadAt(Contents(L) + Pos, buf, 2) == 2 && buf[0] == 0 && buf[1] == 0;
  }

  TScLexemInfo *MatchChoice(TScComplexLexemInfo &P, TScLexemInfo &Choice, uint8_t &t, int64_t &len,
                            int64_t &Pos, int64_t start) {
    // A tagged CHOICE's header is its wrapper: the inner header is read, Pos moves past it, and
    // its tag and length replace t and len for the caller.
    if (Choice.Tag != 0x3F) {
      int64_t inLeft = P.Length - P.ContentSkip - Pos;
      if (inLeft < 2)
        return nullptr;
      TDerHeader in = ReadHeader(P, Pos);
      if (in.Length > inLeft - in.HeaderSize)
        return nullptr;
      Pos += in.HeaderSize;
      t = in.Tag;
      len = in.Length;
    }
    // A simple CHOICE takes the element when the bit for its type is set in ChoiceTypes, and the
    // lexem is then retyped to that type.
    if (Choice.DataType() == dtSimpleChoice) {
      TScASN1DataType ty;
      if (TagToDataType(t, ty) && (Choice.ChoiceTypes & (1u << ty))) {
        Choice.ForceDataType(ty);
        return &Choice;
      }
      Pos = start;
      return nullptr;
    }
    auto &c = static_cast<TScComplexLexemInfo &>(Choice);
    // The first alternative whose tag equals t is chosen and recorded in ChoiceIndex; untagged ANY
    // (0xFF) and untagged CHOICE (0x3F) alternatives are never chosen here.
    for (size_t k = 0; k < c.Items.size(); ++k) {
      uint8_t at = c.Items[k]->Tag;
      if (at == 0xFF || at == 0x3F)
        continue;
      if (at == t) {
        c.ChoiceIndex = static_cast<int>(k);
        return c.GetActualLexem();
      }
    }
    Pos = start;
    return nullptr;
  }

  // Checks a matched node's contents against its type and descends into structured ones; only
  // indefinite structured nodes move Pos, because Decode has already moved it past definite ones.
  bool CheckContents(TScLexemInfo &node, TScASN1DataType found, int64_t &Pos, int Depth) {
    switch (found) {
    case dtImplicitArray:
    case dtOctetString:
    case dtSequence:
    case dtSet:
    case dtBit: {
      auto *c = node.IsComplex() ? static_cast<TScComplexLexemInfo *>(&node) : nullptr;
      // inner is true when there are children to match, from template items or a dynamic node;
      // without them the contents are kept whole.
      bool inner = c && (c->IsDynamic || !c->Items.empty());
      // A BIT STRING must be definite and hold at least the unused-bits octet; a structured one
      // skips that octet through ContentSkip before its children.
      if (found == dtBit) {
        if (node.IsIndefinite)
          return false;
        if (!inner)
          return node.Length >= 1;
        if (node.Length < 1)
          return false;
        node.ContentSkip = 1;
      }
      if (!inner)
        return !node.IsIndefinite;
      int nextDepth = c->IsDynamic ? Depth + 1 : Depth;
      if (c->Kind() == TScLexemKind::Array) {
        int64_t used = 0;
        if (!DecodeRows(static_cast<TScArrayLexemInfo &>(*c), used, nextDepth))
          return false;
        // An indefinite array's length becomes the octets its rows and terminator used.
        if (c->IsIndefinite) {
          c->Length = used;
          c->IsIndefinite = false;
          Pos += used;
        }
        return true;
      }
      int64_t sub = 0;
      // Strict, because a constructed element's contents must all be taken by its children.
      if (!Decode(*c, sub, nextDepth, true))
        return false;
      // An indefinite element's children must be followed by 00 00, and its Length then counts
      // both: children taking 12 octets give Length 14, and Pos moves past all of it.
      if (c->IsIndefinite) {
        if (!AtEndOfContents(*c, sub))
          return false;
        c->Length = sub + 2;
        c->IsIndefinite = false;
        Pos += c->Length;
      }
      return true;
    }
    // BOOLEAN contents are exactly one octet and NULL contents are empty, while INTEGER,
    // ENUMERATED and the time types need at least one octet.
    case dtBoolean:
      return !node.IsIndefinite && node.Length == 1;
    case dtInteger:
    case dtEnumerated:
    case dtUTCTime:
    case dtGeneralizedTime:
      return !node.IsIndefinite && node.Length >= 1;
    case dtNull:
      return !node.IsIndefinite && node.Length == 0;
    case dtObjectIdentifier: {
      if (node.IsIndefinite || node.Length < 1)
        return false;
      // An OID template with fixed dotted text matches only when its contents, at most 4096
      // octets, convert to that same text; an OID that cannot be decoded fails the match instead
      // of throwing.
      if (node.Kind() == TScLexemKind::Oid) {
        const std::string &pre = static_cast<TScOidLexemInfo &>(node).PredefinedOID;
        if (!pre.empty()) {
          if (node.Length > 4096)
            return false;
          std::vector<uint8_t> buf(static_cast<size_t>(node.Length));
          if (src.ReadAt(node.Offset + node.HeaderLength, buf.data(), buf.size()) != buf.size())
            return false;
          std::string text;
          try {
            text = DerOidToText(buf);
          } catch (const EScError &) {
            return false;
          }
          if (text != pre)
            return false;
        }
      }
      return true;
    }
    // Decode resolves ANY and both CHOICE forms to concrete types before this point.
    case dtAny:
    case dtChoice:
    case dtSimpleChoice:
      throw EScError(seInternalError);
    default:
      return !node.IsIndefinite;
    }
  }
};

// ---- building ----

bool IsExplicit(const TScLexemInfo &L) {
  // A context-class tag (0x80 to 0xBF) not marked IMPLICIT is written as a header of its own
  // around the element; 0xFF marks an untagged ANY.
  return L.Tag != 0xFF && (L.Tag & 0xC0) == 0x80 && !L.Has(lsIsImplicit);
}

// Builds in two passes: CalcLengths fills every Length bottom-up, then Write appends headers and
// contents and records each Offset; WriteElement relies on the lengths and CHOICE index that the
// first pass checked.
class TBuilder {
public:
  // Contents length of L (and its external length, returned).
  int64_t CalcLengths(TScLexemInfo &L) {
    L.ExternalLength = 0;
    bool encoded = L.Has(lsIsEncodedData);
    switch (L.DataType()) {
    // An unset CHOICE is empty and encoded data keeps its bytes; otherwise the chosen alternative
    // must exist, or the build throws.
    case dtChoice: {
      if (L.IsNull()) {
        L.Length = 0;
      } else if (encoded) {
        if (L.Has(lsIsPreDefined))
          L.ExternalLength = L.Length;
        else
          L.Length = static_cast<int64_t>(L.Value.size());
      } else {
        auto &c = static_cast<TScComplexLexemInfo &>(L);
        if (c.ChoiceIndex < 0 || static_cast<size_t>(c.ChoiceIndex) >= c.Items.size())
          throw EScError(seChoiceLexemNotDefined);
        TScLexemInfo &alt = *c.GetActualLexem();
        L.ExternalLength = CalcLengths(alt);
        // The CHOICE is written as its alternative: its contents are the alternative's whole element.
        L.Length = ElementSize(alt);
      }
      return L.ExternalLength;
    }
    case dtBoolean:
    case dtInteger:
    case dtEnumerated:
      // A BOOLEAN, INTEGER or ENUMERATED with no value gets one zero octet, so it is written as
      // false or zero.
      if (!L.IsNull() && L.Value.empty() && !encoded)
        L.Value = TBytes{0};
      L.Length = static_cast<int64_t>(L.Value.size());
      return 0;
    case dtNull:
      L.Length = encoded ? static_cast<int64_t>(L.Value.size()) : 0;
      return 0;
    case dtObjectIdentifier:
      // An OID with no value but fixed dotted text is encoded from that text here.
      if (L.Value.empty() && L.Kind() == TScLexemKind::Oid) {
        const std::string &pre = static_cast<TScOidLexemInfo &>(L).PredefinedOID;
        if (!pre.empty())
          L.SetAsOID(pre);
      }
      L.Length = static_cast<int64_t>(L.Value.size());
      return 0;
    case dtUTCTime:
    case dtGeneralizedTime:
      L.Length = static_cast<int64_t>(L.Value.size());
      return 0;
    default:
      break;
    }
    if (IsStringType(L.DataType())) {
      if (L.Has(lsIsPreDefined))
        L.ExternalLength = L.Length;
      else
        L.Length = static_cast<int64_t>(L.Value.size());
      return L.ExternalLength;
    }
    // ANY, ARRAY, simple CHOICE, BIT, OCTSTR, SEQ, SET
    if (L.IsNull()) {
      L.Length = 0;
    } else if (L.Has(lsIsPreDefined)) {
      L.ExternalLength = L.Length;
    } else if (!L.Value.empty() || encoded || !L.IsComplex()) {
      L.Length = static_cast<int64_t>(L.Value.size());
    } else {
      // A BIT STRING around a structure starts with its unused-bits octet.
      L.Length = L.DataType() == dtBit ? 1 : 0;
      for (TScLexemInfo *c : Children(L)) {
        // Array rows are written without a header, so each adds only its own Length, and a null
        // row adds nothing.
        if (IsRow(L, c)) {
          L.ExternalLength += CalcLengths(*c);
          if (!c->IsNull())
            L.Length += RowSize(*c);
        } else {
          L.ExternalLength += CalcLengths(*c);
          L.Length += ElementSize(*c);
        }
      }
    }
    return L.ExternalLength;
  }

  // Rows are appended bare, as their encoded bytes, value or children; other children are written
  // as whole elements.
  void Write(TScLexemInfo &Parent, std::string &Out) {
    for (TScLexemInfo *c : Children(Parent)) {
      if (IsRow(Parent, *c)) {
        if (c->IsNull())
          continue;
        c->Offset = static_cast<int64_t>(Out.size());
        if (c->Has(lsIsEncodedData) || !c->Value.empty())
          Out.append(reinterpret_cast<const char *>(c->Value.data()), c->Value.size());
        else
          Write(*c, Out);
        continue;
      }
      WriteElement(*c, Out);
    }
  }

private:
  static bool IsRow(TScLexemInfo &Parent, TScLexemInfo *C) { return IsRow(Parent, *C); }
  static bool IsRow(TScLexemInfo &Parent, TScLexemInfo &C) {
    return Parent.Kind() == TScLexemKind::Array && C.Parent == &Parent &&
           static_cast<TScArrayLexemInfo &>(Parent).HasRows;
  }

  // Children written in place of the node: the rows of an array that has them, else the items.
  static std::vector<TScLexemInfo *> Children(TScLexemInfo &L) {
    std::vector<TScLexemInfo *> out;
    if (!L.IsComplex())
      return out;
    static_cast<TScComplexLexemInfo &>(L).ExpandPending();
    if (L.Kind() == TScLexemKind::Array && static_cast<TScArrayLexemInfo &>(L).HasRows) {
      for (auto &r : static_cast<TScArrayLexemInfo &>(L).ArrayItems)
        out.push_back(r.get());
      return out;
    }
    for (auto &c : static_cast<TScComplexLexemInfo &>(L).Items)
      out.push_back(c.get());
    return out;
  }

  static int64_t RowSize(TScLexemInfo &Row) { return Row.Length; }

  // An unset element of any type but NULL is left out; a NULL is written even when unset.
  static bool Absent(const TScLexemInfo &C) { return C.IsNull() && C.DataType() != dtNull; }

  // These have no header of their own: encoded data holds its own, an implicit array has none, and
  // a CHOICE is written as its alternative.
  static bool Headerless(const TScLexemInfo &C) {
    return C.Has(lsIsEncodedData) || C.DataType() == dtImplicitArray || C.DataType() == dtChoice;
  }

  // Header plus contents, plus an explicit tag's outer header around both; for an explicit tag the
  // inner header's size is kept in HeaderLength.
  static int64_t ElementSize(TScLexemInfo &C) {
    if (Absent(C))
      return 0;
    int64_t h = Headerless(C) ? 0 : DerHeaderSize(C.Length);
    int64_t size = h + C.Length;
    if (IsExplicit(C)) {
      C.HeaderLength = static_cast<int32_t>(h);
      size += DerHeaderSize(size);
    }
    return size;
  }

  static uint8_t TypeOctet(const TScLexemInfo &C) { return ASN1Keywords[C.DataType()].Tag; }

  void WriteElement(TScLexemInfo &C, std::string &Out) {
    if (Absent(C))
      return;
    bool encoded = C.Has(lsIsEncodedData);
    // A CHOICE is written as its explicit wrapper, if any, with the chosen alternative inside;
    // CalcLengths has already checked ChoiceIndex.
    if (C.DataType() == dtChoice && !encoded) {
      auto &c = static_cast<TScComplexLexemInfo &>(C);
      if (IsExplicit(C)) {
        Out += static_cast<char>(C.Tag);
        AppendDerLength(Out, C.Length);
      }
      C.Offset = static_cast<int64_t>(Out.size());
      WriteElement(*c.Items[c.ChoiceIndex], Out);
      return;
    }
    // Encoded data is the whole element, so only an explicit wrapper is added, and predefined
    // contents are not appended.
    if (encoded) {
      if (IsExplicit(C)) {
        Out += static_cast<char>(C.Tag);
        AppendDerLength(Out, C.Length);
      }
      C.Offset = static_cast<int64_t>(Out.size());
      if (!C.Has(lsIsPreDefined))
        Out.append(reinterpret_cast<const char *>(C.Value.data()), C.Value.size());
      return;
    }
    if (C.DataType() != dtImplicitArray) {
      // An untagged or universal node gets its keyword's tag; an explicit context tag writes the
      // wrapper length (inner header plus contents) and then the type octet, and an implicit one
      // puts its tag in place of the type.
      if (C.Tag == 0xFF || IsUniversal(C.Tag)) {
        Out += static_cast<char>(TypeOctet(C));
      } else {
        Out += static_cast<char>(C.Tag);
        if (!C.Has(lsIsImplicit)) {
          AppendDerLength(Out, DerHeaderSize(C.Length) + C.Length);
          Out += static_cast<char>(TypeOctet(C));
        }
      }
      AppendDerLength(Out, C.Length);
    }
    C.Offset = static_cast<int64_t>(Out.size());
    if (C.Has(lsIsPreDefined))
      return;
    // A bare structure writes its children; a BIT STRING first writes the zero unused-bits octet
    // that CalcLengths counted.
    if (C.Value.empty() && C.IsComplex() && !Children(C).empty()) {
      if (C.DataType() == dtBit)
        Out += '\0';
      Write(C, Out);
    } else
      Out.append(reinterpret_cast<const char *>(C.Value.data()), C.Value.size());
  }
};

} // namespace

// The root is matched non-strict, so octets after the top element do not fail the parse.
bool DecodeTree(TScRootLexemInfo &Root, TStream &Stream) {
  TDecoder d(Stream);
  int64_t pos = 0;
  return d.Decode(Root, pos, 0, false);
}

TBytes BuildTree(TScRootLexemInfo &Root) {
  TBuilder b;
  // The root must not be null, or CalcLengths would give it length 0 without summing its children.
  Root.Exclude(lsIsNull);
  int64_t ext = b.CalcLengths(Root);
  std::string out;
  // Room for Length minus the predefined octets that are not written, never below zero.
  out.reserve(static_cast<size_t>(std::max<int64_t>(Root.Length - ext, 0)));
  Root.Offset = 0;
  b.Write(Root, out);
  return BytesOf(out);
}

} // namespace bigcommerce
