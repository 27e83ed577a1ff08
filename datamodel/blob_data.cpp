// Blob storage in pieces (see blob_data.h).
#include "datamodel/blob_data.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "datamodel/mem_data_assert.h"
#include "rtl/strings.h"

namespace bigcommerce {

// Frees every piece.
TCRBlobData::~TCRBlobData() {
  Clear();
}

// The content size is the sum of each piece's used bytes, not of their capacities.
uint32_t TCRBlobData::GetSize() const {
  uint32_t size = 0;
  for (PPieceHeader p = FirstPiece; p; p = p->Next)
    size += uint32_t(p->Used);
  return size;
}

// Growing appends one zero-filled piece of exactly the difference, e.g. going from 10 to 25 bytes
// adds a 15-byte piece. Shrinking goes through Truncate.
void TCRBlobData::SetSize(uint32_t newSize) {
  const uint32_t size = GetSize();
  if (newSize < size) {
    Truncate(newSize);
  } else if (newSize > size) {
    PPieceHeader piece;
    AllocPiece(piece, int32_t(newSize - size));
    std::memset(BlobPieceData(piece), 0, size_t(piece->Size));
    piece->Used = piece->Size;
    AppendPiece(piece);
  }
}

// Frees all pieces and marks the value null; Write clears the mark.
void TCRBlobData::Clear() {
  Truncate(0);
  IsNull = true;
}

// Zero frees all pieces. Any other size keeps every piece and cuts used counts, e.g. pieces of 10,
// 10 and 10 cut to 15 become 10, 5 and 0, leaving empty pieces in the chain.
void TCRBlobData::Truncate(uint32_t newSize) {
  if (newSize == 0) {
    while (FirstPiece)
      FreePiece(FirstPiece);
    return;
  }
  uint32_t start = 0;
  for (PPieceHeader p = FirstPiece; p; p = p->Next) {
    if (start + uint32_t(p->Used) > newSize)
      p->Used = int32_t(newSize > start ? newSize - start : 0);
    start += uint32_t(p->Used);
  }
}

// Returns the bytes copied. A zero count means up to the end, and a start at or past the end
// returns 0.
uint32_t TCRBlobData::Read(uint32_t position, uint32_t count, void *dest) {
  const uint32_t size = GetSize();
  if (!FirstPiece || position >= size)
    return 0;
  if (count == 0)
    count = size;
  // The sum is taken in 64 bits so that position plus count cannot wrap.
  if (uint64_t(position) + count > size)
    count = size - position;
  const uint64_t end = uint64_t(position) + count;
  auto *out = static_cast<uint8_t *>(dest);
  uint32_t copied = 0;
  uint64_t start = 0;
  // E.g. pieces of 4 and 4 bytes, position 3 and count 3: 1 byte comes from offset 3 of the first
  // piece, then 2 from the start of the second, and 3 is returned.
  for (PPieceHeader p = FirstPiece; p && start < end; p = p->Next) {
    const uint64_t pieceEnd = start + uint32_t(p->Used);
    if (pieceEnd > position) {
      const uint64_t from = position > start ? position - start : 0;
      const uint64_t n = std::min(end, pieceEnd) - (start + from);
      std::memcpy(out + copied, BlobPieceData(p) + from, size_t(n));
      copied += uint32_t(n);
    }
    start = pieceEnd;
  }
  return copied;
}

// A piece takes bytes up to its capacity only when no content follows it; a piece with content
// after it takes them only up to its own content, so a write always overwrites in place and never
// pushes later content back.
void TCRBlobData::Write(uint32_t position, uint32_t count, const void *source) {
  IsNull = false;
  const uint32_t size = GetSize();
  // A start past the end is moved to the end, so a write never leaves a gap.
  if (position > size)
    position = size;
  const uint64_t end = uint64_t(position) + count;
  const auto *in = static_cast<const uint8_t *>(source);
  uint64_t start = 0, taken = 0;
  PPieceHeader last = nullptr;
  for (PPieceHeader p = FirstPiece; start < end; p = p->Next) {
    // Past the last piece a new one is linked in, sized to the whole count but at most the large
    // piece size.
    if (!p) {
      AllocPiece(p, int32_t(std::min<int64_t>(GetLargePieceSize(), count)));
      p->Blob = Identity();
      p->Prev = last;
      if (last)
        last->Next = p;
      else
        FirstPiece = p;
    }
    // E.g. writing 10 bytes into empty data allocates a 10-byte piece; its limit is its capacity,
    // all 10 bytes land there and Used becomes 10.
    const uint64_t limit = start + uint32_t(p->Used) < size ? uint32_t(p->Used) : uint32_t(p->Size);
    const uint64_t at = position + taken;
    if (at < start + limit) {
      const uint64_t offset = at - start;
      // A write begins inside a piece's content or right at its end, so Used never leaves a hole.
      MemDataAssert(offset <= uint64_t(p->Used), "Write failed");
      const uint64_t n = std::min(end - at, limit - offset);
      std::memcpy(BlobPieceData(p) + offset, in + taken, size_t(n));
      taken += n;
      // Used grows only when the write passes its old end.
      p->Used = int32_t(std::max<uint64_t>(uint32_t(p->Used), offset + n));
    }
    start += uint32_t(p->Used);
    last = p;
  }
}

// Allocates the header and the data area in one block and returns it detached and empty. It is
// static because it touches no chain.
void TCRBlobData::AllocPiece(PPieceHeader &piece, int32_t size) {
  MemDataAssert(size >= 1, "AllocPiece failed");
  piece = static_cast<PPieceHeader>(std::malloc(sizeof(TPieceHeader) + size_t(size)));
  if (!piece)
    throw std::bad_alloc();
  piece->Blob = 0;
  piece->Size = size;
  piece->Used = 0;
  piece->Prev = nullptr;
  piece->Next = nullptr;
}

// Zero frees the piece and nulls the caller's pointer. realloc may move the block, so an attached
// piece's neighbours, or FirstPiece, are pointed at the new address. Used is cut to the new
// capacity.
void TCRBlobData::ReallocPiece(PPieceHeader &piece, int32_t newSize) {
  if (newSize == 0) {
    FreePiece(piece);
    piece = nullptr;
    return;
  }
  if (newSize == piece->Size)
    return;
  auto *moved = static_cast<PPieceHeader>(std::realloc(piece, sizeof(TPieceHeader) + size_t(newSize)));
  if (!moved)
    throw std::bad_alloc();
  piece = moved;
  piece->Size = newSize;
  if (piece->Used > newSize)
    piece->Used = newSize;
  if (piece->Blob) {
    if (!piece->Prev)
      FirstPiece = piece;
    else
      piece->Prev->Next = piece;
    if (piece->Next)
      piece->Next->Prev = piece;
  }
}

// Unlinks only attached pieces, so detached ones can be freed too.
void TCRBlobData::FreePiece(PPieceHeader piece) {
  if (piece->Blob)
    RemovePiece(piece);
  std::free(piece);
}

// Walks to the end of the chain on each call and marks the piece as owned by this storage.
void TCRBlobData::AppendPiece(PPieceHeader piece) {
  piece->Blob = Identity();
  piece->Next = nullptr;
  if (!FirstPiece) {
    piece->Prev = nullptr;
    FirstPiece = piece;
    return;
  }
  PPieceHeader last = FirstPiece;
  while (last->Next)
    last = last->Next;
  last->Next = piece;
  piece->Prev = last;
}

void TCRBlobData::RemovePiece(PPieceHeader piece) {
  // The piece must belong to this storage. It is unlinked and detached, but its own Prev and Next
  // are left as they were.
  MemDataAssert(piece->Blob == Identity(), "RemovePiece failed");
  if (piece == FirstPiece) {
    FirstPiece = piece->Next;
    if (FirstPiece)
      FirstPiece->Prev = nullptr;
  } else {
    if (piece->Prev)
      piece->Prev->Next = piece->Next;
    if (piece->Next)
      piece->Next->Prev = piece->Prev;
  }
  piece->Blob = 0;
}

// Shrinks capacity to content. A piece with no content is freed and the pointer nulled.
void TCRBlobData::CompressPiece(PPieceHeader &piece) {
  if (piece->Used < piece->Size)
    ReallocPiece(piece, piece->Used);
}

void TCRBlobData::Compress() {
  PPieceHeader piece = FirstPiece;
  while (piece) {
    // Next is saved first, because the piece may be moved or freed.
    PPieceHeader next = piece->Next;
    CompressPiece(piece);
    piece = next;
  }
}

namespace {
PPieceHeader NextWithContent(PPieceHeader piece) {
  while (piece && piece->Used == 0)
    piece = piece->Next;
  return piece;
}
} // namespace

// Merges small pieces so each holds target bytes. target is newPieceSize, or the whole size when
// newPieceSize is zero or less or exceeds the content.
void TCRBlobData::Defrag(int32_t newPieceSize) {
  if (!FirstPiece)
    return;
  uint32_t remaining = GetSize();
  uint32_t target = uint32_t(newPieceSize);
  if (newPieceSize <= 0 || target > remaining)
    target = remaining;
  PPieceHeader piece = FirstPiece;
  while (piece) {
    // Empty pieces are freed on the way.
    if (piece->Used == 0) {
      PPieceHeader next = piece->Next;
      FreePiece(piece);
      piece = next;
      continue;
    }
    // Pieces already holding target bytes, or all that remains, are left as they are.
    if (uint32_t(piece->Used) >= target || uint32_t(piece->Used) >= remaining) {
      remaining -= uint32_t(piece->Used);
      piece = piece->Next;
      continue;
    }
    // This piece becomes the destination; the content of the following pieces is pulled into it.
    PPieceHeader dest = piece;
    // E.g. target 10 and pieces of 4, 3 and 5: the first piece grows to 10 and takes 3 and then 3
    // bytes. Once it is full, the second piece is grown to 10 and receives the last 2 bytes, and
    // the third is freed, leaving 10 and 2.
    ReallocPiece(dest, int32_t(target));
    int32_t filled = dest->Used;
    PPieceHeader src = NextWithContent(dest->Next);
    int32_t srcPos = 0;
    for (;;) {
      if (src) {
        const int32_t n = std::min(dest->Size - filled, src->Used - srcPos);
        std::memcpy(BlobPieceData(dest) + filled, BlobPieceData(src) + srcPos, size_t(n));
        filled += n;
        srcPos += n;
        if (srcPos == src->Used) {
          src = NextWithContent(src->Next);
          srcPos = 0;
        }
      }
      // Once every source byte has been pulled, the pieces after the destination hold only copied
      // or empty content and are freed.
      if (!src) {
        dest->Used = filled;
        while (dest->Next)
          FreePiece(dest->Next);
        return;
      }
      if (filled < dest->Size)
        continue;
      // A full destination moves on to its successor, which is grown to target when smaller.
      dest->Used = dest->Size;
      PPieceHeader succ = dest->Next;
      MemDataAssert(succ != nullptr, "Defrag failed");
      if (succ == src) {
        // The source becomes the destination: its unread bytes move to its front.
        const int32_t unread = src->Used - srcPos;
        std::memmove(BlobPieceData(src), BlobPieceData(src) + srcPos, size_t(unread));
        src->Used = unread;
        dest = src;
        if (uint32_t(dest->Size) < target)
          ReallocPiece(dest, int32_t(target));
        filled = unread;
        src = NextWithContent(dest->Next);
        srcPos = 0;
      } else {
        dest = succ;
        if (uint32_t(dest->Size) < target)
          ReallocPiece(dest, int32_t(target));
        filled = 0;
      }
    }
  }
}

// dest gets this chain as it is, re-tagged as its own, and this storage keeps a new single piece
// with the same bytes. Without pieces, only dest's old pieces are freed and IsNull is copied.
void TCRBlobData::CopyTo(TCRBlobData &dest) {
  dest.Truncate(0);
  dest.IsNull = IsNull;
  if (!FirstPiece)
    return;
  const uint32_t size = GetSize();
  PPieceHeader compact = nullptr;
  // Content of 0 bytes gets no compact piece, since AllocPiece needs at least 1 byte.
  if (size > 0) {
    AllocPiece(compact, int32_t(size));
    compact->Used = int32_t(Read(0, size, BlobPieceData(compact)));
  }
  dest.FirstPiece = FirstPiece;
  for (PPieceHeader p = FirstPiece; p; p = p->Next)
    p->Blob = dest.Identity();
  FirstPiece = nullptr;
  if (compact)
    AppendPiece(compact);
}

// Rewrites the content with CR LF line ends (addCR) or LF line ends, reading the old chain in
// order and freeing each old piece once read, so the content is never held twice in full.
void TCRBlobData::ConvertLineEnds(int unit, bool addCR) {
  // The old chain is detached first, and the output is built into an empty chain.
  PPieceHeader old = FirstPiece;
  uint32_t unconsumed = GetSize();
  FirstPiece = nullptr;
  PPieceHeader out = nullptr;
  const int32_t needRoom = addCR ? 2 * unit : unit;

  // Makes room for the output of one input unit: a new output piece when too little is left.
  auto ensure = [&]() {
    if (out && out->Size - out->Used >= needRoom)
      return;
    int32_t capacity;
    // New pieces are sized to the unread input, doubled when CRs are added and capped at
    // PieceSize, e.g. 100 unread bytes when adding CRs give 200.
    if (addCR)
      capacity = unconsumed < uint32_t(PieceSize / 2) ? int32_t(2 * unconsumed) : PieceSize;
    else
      capacity = unconsumed < uint32_t(PieceSize) ? int32_t(unconsumed) : PieceSize;
    PPieceHeader piece;
    // There is always room for one unit's output, so put cannot overrun.
    AllocPiece(piece, std::max(capacity, needRoom));
    piece->Blob = Identity();
    piece->Prev = out;
    if (out)
      out->Next = piece;
    else
      FirstPiece = piece;
    out = piece;
  };
  auto put = [&](uint16_t c) {
    std::memcpy(BlobPieceData(out) + out->Used, &c, size_t(unit));
    out->Used += unit;
  };

  // Reads the next unit across pieces (a unit may be split between two pieces).
  int32_t pos = 0;
  int trailing = -1; // an odd last byte of UTF-16 content, kept as it is
  auto next = [&](uint16_t &c) -> bool {
    uint8_t bytes[2] = {0, 0};
    for (int k = 0; k < unit; ++k) {
      // Old pieces are freed as soon as they are fully read.
      while (old && pos >= old->Used) {
        PPieceHeader done = old;
        old = old->Next;
        done->Blob = 0;
        std::free(done);
        pos = 0;
      }
      if (!old) {
        // Only a UTF-16 unit cut after its first byte leaves a trailing byte.
        if (k > 0)
          trailing = bytes[0];
        return false;
      }
      bytes[k] = BlobPieceData(old)[pos++];
    }
    c = uint16_t(bytes[0] | bytes[1] << 8);
    return true;
  };

  const uint16_t CR = 13, LF = 10;
  uint16_t c;
  bool afterCR = false;
  // Each LF not already preceded by CR gets one, e.g. a LF b becomes a CR LF b, while a CR LF b
  // stays.
  if (addCR) {
    while (next(c)) {
      ensure();
      if (c == LF && !afterCR)
        put(CR);
      put(c);
      afterCR = c == CR;
      // unconsumed only steers the size of new output pieces.
      unconsumed -= uint32_t(unit);
    }
  } else {
    // A CR is held back until the next unit: it is dropped before LF and written otherwise, e.g. a
    // CR LF b CR c becomes a LF b CR c.
    while (next(c)) {
      if (afterCR && c != LF) {
        ensure();
        put(CR);
        unconsumed -= uint32_t(unit);
      } else if (afterCR) {
        unconsumed -= uint32_t(unit); // the CR of a pair is dropped
      }
      afterCR = c == CR;
      if (!afterCR) {
        ensure();
        put(c);
        unconsumed -= uint32_t(unit);
      }
    }
    // A CR at the very end is kept.
    if (afterCR) {
      ensure();
      put(CR);
    }
  }
  if (trailing >= 0) {
    ensure();
    BlobPieceData(out)[out->Used++] = uint8_t(trailing);
  }
}

void TCRBlobData::AddCRAnsi() {
  ConvertLineEnds(1, true);
}
void TCRBlobData::RemoveCRAnsi() {
  ConvertLineEnds(1, false);
}
void TCRBlobData::AddCRWide() {
  ConvertLineEnds(2, true);
}
void TCRBlobData::RemoveCRWide() {
  ConvertLineEnds(2, false);
}

// Each piece's whole 2-byte units are converted separately and the lengths summed.
uint32_t TCRBlobData::GetAnsiTextSize() const {
  uint32_t size = 0;
  for (PPieceHeader p = FirstPiece; p; p = p->Next) {
    std::u16string units(size_t(p->Used / 2), u'\0');
    std::memcpy(units.data(), BlobPieceData(p), units.size() * 2);
    size += uint32_t(Utf16ToUtf8(units).size());
  }
  return size;
}

// Each piece's used bytes are converted separately, and each resulting UTF-16 unit counts as 2
// bytes.
uint32_t TCRBlobData::GetWideTextSize() const {
  uint32_t size = 0;
  for (PPieceHeader p = FirstPiece; p; p = p->Next) {
    const std::string bytes(reinterpret_cast<const char *>(BlobPieceData(p)), size_t(p->Used));
    size += uint32_t(Utf8ToUtf16(bytes).size() * 2);
  }
  return size;
}

} // namespace bigcommerce
