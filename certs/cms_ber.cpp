// Two passes over the input: the first reads the element tree (headers only; contents are skipped)
// and works out every DER length, the second writes the DER form, copying contents in pieces.
#include "certs/cms_ber.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/sc_errors.h"
#include "pki/der_reader.h"

namespace bigcommerce {

namespace {

constexpr const char *OID_EnvelopedData = "1.2.840.113549.1.7.3";
constexpr int CopyChunk = 65536;

struct TNode {
  uint8_t Tag = 0;
  uint8_t OutTag = 0;
  bool Constructed = false;
  bool Flatten = false; // a constructed string written as one primitive element
  int64_t ContentPos = 0;
  int64_t SrcLength = 0; // definite contents length of a primitive element
  int64_t DerLength = 0;
  std::vector<int> Children;
};

[[noreturn]] void Bad() {
  throw EScError(seWrongDataFormat);
}

// The headers are read through a window of the source, so that a stream with a system call per read
// (a file) is read in large pieces however small its elements are.
class TReadWindow {
public:
  explicit TReadWindow(TStream &S) : Src(S), Pos(S.Position()) {}
  int64_t Position() const { return Pos; }
  void SetPosition(int64_t P) { Pos = P; }
  // Count bytes at the position, which then moves past them; false when the source has fewer.
  bool Read(uint8_t *Out, int Count) {
    if (Pos < Start || Pos + Count > Start + static_cast<int64_t>(Data.size()))
      Fill();
    const int64_t at = Pos - Start;
    if (at < 0 || at + Count > static_cast<int64_t>(Data.size()))
      return false;
    std::memcpy(Out, Data.data() + at, static_cast<size_t>(Count));
    Pos += Count;
    return true;
  }
  void ReadBuffer(uint8_t *Out, int Count) {
    if (!Read(Out, Count))
      Bad();
  }

private:
  static constexpr int64_t WindowSize = CopyChunk; // the largest read asked for
  void Fill() {
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(WindowSize, Src.Size() - Pos));
    Data.resize(static_cast<size_t>(n));
    Src.SetPosition(Pos);
    if (n > 0)
      Src.ReadBuffer(Data.data(), n);
    Start = Pos;
  }
  TStream &Src;
  int64_t Pos;
  int64_t Start = 0;
  std::vector<uint8_t> Data;
};

class TParser {
public:
  explicit TParser(TStream &S) : In(S) {}

  // The position after the element Parse read last.
  int64_t Position() const { return In.Position(); }

  // Reads the element at the stream position; Limit is the end of the enclosing region (-1: the end of
  // the stream). Returns the node index.
  int Parse(int64_t Limit, int Depth) {
    if (Depth > TScCMSBerNormalizer::MaxDepth)
      Bad();
    int64_t pos = In.Position();
    uint8_t hdr[10];
    int64_t avail = Limit - pos;
    if (avail < 2)
      Bad();
    int n = static_cast<int>(avail < 10 ? avail : 10);
    if (!In.Read(hdr, n))
      Bad();
    TDerCursor cur(std::span<const uint8_t>(hdr, static_cast<size_t>(n)));
    TDerHeader h = cur.ReadHeader();
    if ((h.Tag & 0x1F) == 0x1F)
      Bad(); // multi-octet tags do not occur in these messages
    // Nodes are at most one per two input octets; the cap keeps a hostile count from growing memory.
    if (Nodes.size() >= MaxNodes)
      Bad();
    int idx = static_cast<int>(Nodes.size());
    Nodes.emplace_back();
    Nodes[idx].Tag = h.Tag;
    Nodes[idx].OutTag = h.Tag;
    Nodes[idx].Constructed = (h.Tag & 0x20) != 0;
    int64_t contents = pos + h.HeaderSize;
    Nodes[idx].ContentPos = contents;
    if (h.Length < 0) {
      if (!Nodes[idx].Constructed)
        Bad();
      Changed = true;
      In.SetPosition(contents);
      for (;;) {
        if (Limit - In.Position() < 2)
          Bad();
        uint8_t eoc[2];
        int64_t at = In.Position();
        In.ReadBuffer(eoc, 2);
        if (eoc[0] == 0 && eoc[1] == 0)
          break;
        In.SetPosition(at);
        int c = Parse(Limit, Depth + 1);
        Nodes[idx].Children.push_back(c);
      }
    } else {
      if (h.Length > Limit - contents)
        Bad();
      int64_t end = contents + h.Length;
      if (Nodes[idx].Constructed) {
        In.SetPosition(contents);
        while (In.Position() < end) {
          int c = Parse(end, Depth + 1);
          Nodes[idx].Children.push_back(c);
        }
        if (In.Position() != end)
          Bad();
      } else {
        Nodes[idx].SrcLength = h.Length;
        In.SetPosition(end);
      }
    }
    if (h.Tag == 0x24)
      MarkFlatten(idx, 0x04);
    return idx;
  }

  void MarkFlatten(int idx, uint8_t OutTag) {
    CheckStringPieces(idx);
    Nodes[idx].Flatten = true;
    Nodes[idx].OutTag = OutTag;
    Changed = true;
  }

  // The pieces of a constructed OCTET STRING are OCTET STRINGs, primitive or constructed again.
  void CheckStringPieces(int idx) {
    for (int c : Nodes[idx].Children) {
      const TNode &n = Nodes[c];
      if (n.Tag == 0x04)
        continue;
      if (n.Tag == 0x24)
        continue; // checked when it was read
      Bad();
    }
  }

  int64_t Measure(int idx) {
    TNode &n = Nodes[idx];
    int64_t len = 0;
    if (n.Flatten) {
      len = LeafSum(idx);
    } else if (n.Constructed) {
      for (int c : n.Children) {
        int64_t l = Measure(c);
        len += DerHeaderSize(l) + l;
      }
    } else {
      len = n.SrcLength;
    }
    n.DerLength = len;
    return len;
  }

  int64_t LeafSum(int idx) {
    const TNode &n = Nodes[idx];
    if (!n.Constructed)
      return n.SrcLength;
    int64_t s = 0;
    for (int c : n.Children)
      s += LeafSum(c);
    return s;
  }

  std::string ReadOid(int idx) {
    const TNode &n = Nodes[idx];
    if (n.Tag != 0x06 || n.SrcLength > 64)
      return std::string();
    std::vector<uint8_t> b(static_cast<size_t>(n.SrcLength));
    In.SetPosition(n.ContentPos);
    In.ReadBuffer(b.data(), static_cast<int>(n.SrcLength));
    try {
      return DerOidToText(std::span<const uint8_t>(b.data(), b.size()));
    } catch (const Exception &) {
      return std::string();
    }
  }

  // The encrypted content of an EnvelopedData is [0] IMPLICIT OCTET STRING: a constructed form of it
  // becomes the primitive one.
  void MarkEnvelopedContent(int root) {
    const TNode &r = Nodes[root];
    if (r.Tag != 0x30 || r.Children.size() < 2 || ReadOid(r.Children[0]) != OID_EnvelopedData)
      return;
    const TNode &wrap = Nodes[r.Children[1]];
    if (wrap.Tag != 0xA0 || wrap.Children.empty())
      return;
    const TNode &env = Nodes[wrap.Children[0]];
    if (env.Tag != 0x30)
      return;
    for (int c : env.Children) {
      const TNode &eci = Nodes[c];
      if (eci.Tag != 0x30 || eci.Children.size() < 3 || Nodes[eci.Children[0]].Tag != 0x06)
        continue;
      int content = eci.Children[2];
      if (Nodes[content].Tag == 0xA0)
        MarkFlatten(content, 0x80);
      return;
    }
  }

  void Write(int idx, TStream &Dest) {
    const TNode &n = Nodes[idx];
    std::string hdr(1, static_cast<char>(n.OutTag & (n.Flatten ? 0xDF : 0xFF)));
    AppendDerLength(hdr, n.DerLength);
    Emit(Dest, reinterpret_cast<const uint8_t *>(hdr.data()), hdr.size());
    if (n.Flatten)
      WriteLeaves(idx, Dest);
    else if (n.Constructed)
      for (int c : n.Children)
        Write(c, Dest);
    else
      Copy(n.ContentPos, n.SrcLength, Dest);
  }

  void WriteLeaves(int idx, TStream &Dest) {
    const TNode &n = Nodes[idx];
    if (!n.Constructed) {
      Copy(n.ContentPos, n.SrcLength, Dest);
      return;
    }
    for (int c : n.Children)
      WriteLeaves(c, Dest);
  }

  void Copy(int64_t Pos, int64_t Count, TStream &Dest) {
    In.SetPosition(Pos);
    while (Count > 0) {
      int n = static_cast<int>(Count < CopyChunk ? Count : CopyChunk);
      if (Buf.size() < static_cast<size_t>(n))
        Buf.resize(CopyChunk);
      In.ReadBuffer(Buf.data(), n);
      Emit(Dest, Buf.data(), static_cast<size_t>(n));
      Count -= n;
    }
  }

  // Writes the DER form of the element tree rooted at idx.
  void WriteAll(int idx, TStream &Dest) {
    Write(idx, Dest);
    Flush(Dest);
  }

  // Output goes out in pieces of about CopyChunk bytes however small the elements are.
  void Emit(TStream &Dest, const uint8_t *Data, size_t Count) {
    Pending.insert(Pending.end(), Data, Data + Count);
    if (Pending.size() >= static_cast<size_t>(CopyChunk))
      Flush(Dest);
  }
  void Flush(TStream &Dest) {
    if (!Pending.empty())
      Dest.WriteBuffer(Pending.data(), static_cast<int64_t>(Pending.size()));
    Pending.clear();
  }

  // About 4 GiB of content in the 4 KiB pieces streaming writers use.
  static constexpr size_t MaxNodes = 1u << 20;
  TReadWindow In;
  std::vector<TNode> Nodes;
  std::vector<uint8_t> Buf, Pending;
  bool Changed = false;
};

// Walks the element at the window's position and everything inside it, keeping nothing: true when
// all of it is DER in the forms TParser would change (definite lengths, no constructed OCTET STRING)
// and well formed within Limit, within the same depth and element count. False on anything else, and
// TParser then reads the input and decides. A DER message of thousands of certificates is so passed
// through without a node per element.
bool IsDer(TReadWindow &In, int64_t Limit, int Depth, size_t &Count, size_t MaxCount) {
  if (Depth > TScCMSBerNormalizer::MaxDepth || ++Count > MaxCount)
    return false;
  const int64_t pos = In.Position();
  const int64_t avail = Limit - pos;
  if (avail < 2)
    return false;
  uint8_t hdr[10];
  const int n = static_cast<int>(avail < 10 ? avail : 10);
  if (!In.Read(hdr, n))
    return false;
  TDerHeader h{};
  try {
    TDerCursor cur(std::span<const uint8_t>(hdr, static_cast<size_t>(n)));
    h = cur.ReadHeader();
  } catch (const Exception &) {
    return false;
  }
  if ((h.Tag & 0x1F) == 0x1F || h.Length < 0 || h.Tag == 0x24)
    return false;
  const int64_t contents = pos + h.HeaderSize;
  if (h.Length > Limit - contents)
    return false;
  const int64_t end = contents + h.Length;
  In.SetPosition(contents);
  if ((h.Tag & 0x20) != 0) {
    while (In.Position() < end)
      if (!IsDer(In, end, Depth + 1, Count, MaxCount))
        return false;
    return In.Position() == end;
  }
  In.SetPosition(end);
  return true;
}

} // namespace

namespace {

bool NormalizeTo(TStream &Source, const std::function<TStream &()> &MakeDest) {
  int64_t start = Source.Position();
  // An EnvelopedData may hold its encrypted content in a constructed [0], which TParser flattens; the
  // other messages need TParser's nodes only when they are not DER already.
  if (TScCMSBerNormalizer::PeekContentType(Source) != OID_EnvelopedData) {
    TReadWindow window(Source);
    size_t count = 0;
    const bool der = IsDer(window, Source.Size(), 0, count, TParser::MaxNodes);
    Source.SetPosition(start);
    if (der)
      return false;
  }
  TParser p(Source);
  int root = p.Parse(Source.Size(), 0);
  int64_t end = p.Position();
  p.MarkEnvelopedContent(root);
  if (!p.Changed) {
    Source.SetPosition(start);
    return false;
  }
  p.Measure(root);
  p.WriteAll(root, MakeDest());
  Source.SetPosition(end);
  return true;
}

std::unique_ptr<TStream> ScratchFile() {
  const char *dir = getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/cms_ber_XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0)
    throw EScError(seInternalError);
  close(fd);
  auto f = std::make_unique<TFileStream>(path, fmOpenReadWrite);
  unlink(path.c_str());
  return f;
}

} // namespace

bool TScCMSBerNormalizer::Normalize(TStream &Source, TStream &Dest) {
  return NormalizeTo(Source, [&]() -> TStream & { return Dest; });
}

TStream *TScCMSBerNormalizer::PrepareStream(TStream &Source, std::unique_ptr<TStream> &Holder) {
  std::unique_ptr<TStream> scratch;
  if (!NormalizeTo(Source, [&]() -> TStream & {
        scratch = ScratchFile();
        return *scratch;
      }))
    return &Source;
  scratch->SetPosition(0);
  Holder = std::move(scratch);
  return Holder.get();
}

std::string TScCMSBerNormalizer::PeekContentType(TStream &Source) {
  const int64_t start = Source.Position();
  uint8_t buf[64];
  int64_t avail = Source.Size() - start;
  int n = Source.Read(buf, static_cast<int32_t>(avail < 64 ? (avail < 0 ? 0 : avail) : 64));
  Source.SetPosition(start);
  try {
    TDerCursor cur(std::span<const uint8_t>(buf, static_cast<size_t>(n > 0 ? n : 0)));
    TDerHeader outer = cur.ReadHeader();
    if (outer.Tag != 0x30)
      return std::string();
    uint8_t tag;
    std::span<const uint8_t> oid = cur.ReadElement(tag);
    if (tag != 0x06)
      return std::string();
    return DerOidToText(oid);
  } catch (const Exception &) {
    return std::string();
  }
}

bool TScCMSBerNormalizer::NormalizeBytes(const TBytes &In, TBytes &Out) {
  TBytesStream src(In);
  TMemoryStream dst;
  if (!Normalize(src, dst))
    return false;
  Out.SetLength(static_cast<int64_t>(dst.Size()));
  if (dst.Size() > 0)
    memcpy(Out.data(), dst.Memory(), static_cast<size_t>(dst.Size()));
  return true;
}

} // namespace bigcommerce
