// Positions, measuring, seeking, slicing, searching and enumerating over a chain of buffer segments.
#include "net/read_only_sequence.h"

#include <algorithm>
#include <cstring>

#include "crypto/sc_errors.h"
#include "foundation/framework_exceptions.h"

namespace bigcommerce {

namespace {

// Every argument or range failure below raises ArgumentException with a short text naming the
// argument. The constructor passes an empty text.
[[noreturn]] void Fail(const char *Text) {
  throw ArgumentException(Text);
}

const char *const NotReached = "End position was not reached during enumeration";

// Turns a position into a chain offset: the segment's RunningIndex plus the index. A segment with
// RunningIndex 4096 and index 10 gives 4106. A null segment counts as 0.
int64_t Absolute(const TScSequencePosition &p) {
  return (p.Segment ? p.Segment->RunningIndex : 0) + p.Index;
}

} // namespace

TScReadOnlySequence::TScReadOnlySequence(TScBufferSegment *StartSegment_, int32_t StartIndex_,
                                         TScBufferSegment *EndSegment_, int32_t EndIndex_)
    : StartSegment(StartSegment_), StartIndex(StartIndex_), EndSegment(EndSegment_), EndIndex(EndIndex_) {
  // Only null ends and negative indexes are refused here. Whether the end follows the start is not
  // tested, and ToArray catches that case later.
  if (!StartSegment || !EndSegment || StartIndex < 0 || EndIndex < 0)
    Fail("");
}

// Within one segment this is the index difference. Across segments it is the difference of chain
// offsets.
int64_t TScReadOnlySequence::Length() const {
  if (StartSegment == EndSegment)
    return EndIndex - StartIndex;
  return AbsoluteEnd() - AbsoluteStart();
}

// The whole sequence when it lies in one segment. Otherwise the rest of the start segment from
// StartIndex.
TScMemoryRef TScReadOnlySequence::First() const {
  if (!StartSegment)
    return TScMemoryRef{};
  if (IsSingleSegment())
    return TScMemoryRefHelper::Slice(StartSegment->Memory, StartIndex, EndIndex - StartIndex);
  return TScMemoryRefHelper::Slice(StartSegment->Memory, StartIndex);
}

// Walks forward Offset bytes from segment S. The start flavour moves a position at the end of a segment
// to the start of the next; the end flavour (StayAtEnd) keeps it at the end of that segment.
TScSequencePosition TScReadOnlySequence::Walk(TScBufferSegment *S, int64_t Offset, bool StayAtEnd) const {
  // With 100-byte segments and Offset 100, the start flavour moves on to {next, 0} and the end
  // flavour stops at {S, 100}. In EndSegment the loop ends and the offset must not pass EndIndex.
  while (S && S != EndSegment) {
    if (Offset < S->Memory.Count || (StayAtEnd && Offset == S->Memory.Count))
      return {S, static_cast<int32_t>(Offset)};
    Offset -= S->Memory.Count;
    S = S->NextSegment;
  }
  if (!S || EndIndex < Offset)
    Fail("");
  return {S, static_cast<int32_t>(Offset)};
}

TScSequencePosition TScReadOnlySequence::Seek(const TScSequencePosition &From, int64_t Offset) const {
  // In the end segment the target is bounded by EndIndex. Elsewhere, an offset inside the current
  // segment stays there. An offset equal to the remaining bytes walks on and lands at {next, 0}.
  if (From.Segment == EndSegment) {
    if (EndIndex - From.Index < Offset)
      Fail("Offset");
    return {EndSegment, static_cast<int32_t>(From.Index + Offset)};
  }
  int64_t remaining = static_cast<int64_t>(From.Segment->Memory.Count) - From.Index;
  if (Offset < remaining)
    return {From.Segment, static_cast<int32_t>(From.Index + Offset)};
  if (remaining < 0)
    Fail("Position out of range");
  return Walk(From.Segment->NextSegment, Offset - remaining, false);
}

// Unlike Seek, a count that reaches exactly the segment's end stays there (<=), and the walk
// beyond keeps the end flavour. An end on a segment boundary therefore sits at the end of the
// earlier segment.
TScSequencePosition TScReadOnlySequence::SeekEnd(TScBufferSegment *Segment, int32_t Index,
                                                 int64_t Count) const {
  int64_t remaining = static_cast<int64_t>(Segment->Memory.Count) - Index;
  if (Count <= remaining)
    return {Segment, static_cast<int32_t>(Index + Count)};
  if (remaining < 0)
    Fail("Position out of range");
  return Walk(Segment->NextSegment, Count - remaining, true);
}

TScSequencePosition TScReadOnlySequence::GetPosition(int64_t Offset) const {
  return GetPosition(Offset, GetStart());
}

// A negative offset fails, and an origin with no segment means the sequence start.
TScSequencePosition TScReadOnlySequence::GetPosition(int64_t Offset,
                                                     const TScSequencePosition &Origin) const {
  if (Offset < 0)
    Fail("Offset");
  return Seek(Origin.Segment ? Origin : GetStart(), Offset);
}

// Searches the start segment from StartIndex, then each later segment from 0, limited to EndIndex
// in the end segment. A default position means not found.
TScSequencePosition TScReadOnlySequence::PositionOf(uint8_t Value) const {
  if (IsSingleSegment()) {
    int32_t i = TScMemoryRefHelper::IndexOf(StartSegment->Memory, StartIndex, EndIndex - StartIndex, Value);
    return i >= 0 ? TScSequencePosition{StartSegment, StartIndex + i} : TScSequencePosition{};
  }
  int32_t i = TScMemoryRefHelper::IndexOf(StartSegment->Memory, StartIndex,
                                          StartSegment->Memory.Count - StartIndex, Value);
  if (i >= 0)
    return {StartSegment, StartIndex + i};
  // Stops at EndSegment, or earlier if the chain runs out.
  for (TScBufferSegment *s = StartSegment->NextSegment; s; s = s->NextSegment) {
    int32_t count = s == EndSegment ? EndIndex : s->Memory.Count;
    i = TScMemoryRefHelper::IndexOf(s->Memory, 0, count, Value);
    if (i >= 0)
      return {s, i};
    if (s == EndSegment)
      break;
  }
  return {};
}

// Each call yields the piece from Position to its segment's end, or to EndIndex in the end
// segment, and moves Position to the next segment's start. After the end segment Position becomes
// default, so the next call answers false. A chain that ends before EndSegment throws.
bool TScReadOnlySequence::TryGetNext(TScSequencePosition &Position, TScMemoryRef &Memory) const {
  if (!Position.Segment) {
    Memory = TScMemoryRef{};
    return false;
  }
  if (Position.Segment == EndSegment) {
    Memory = TScMemoryRefHelper::Slice(EndSegment->Memory, Position.Index, EndIndex - Position.Index);
    Position = TScSequencePosition{};
    return true;
  }
  if (!Position.Segment->NextSegment)
    throw InvalidOperationException(NotReached);
  Memory = TScMemoryRefHelper::Slice(Position.Segment->Memory, Position.Index);
  Position = TScSequencePosition{Position.Segment->NextSegment, 0};
  return true;
}

// Take one segment with StartIndex 10 and EndIndex 50. Slice(5, 20) gives 15..35. Start 41 fails
// "Start", and Count 36 at Start 5 fails "Count".
std::unique_ptr<TScReadOnlySequence> TScReadOnlySequence::Slice(int64_t Start, int64_t Count) const {
  if (Start < 0 || Count < 0)
    Fail("Start, Count");
  if (IsSingleSegment()) {
    if (EndIndex - StartIndex < Start)
      Fail("Start");
    int64_t b = StartIndex + Start;
    if (EndIndex - b < Count)
      Fail("Count");
    return std::make_unique<TScReadOnlySequence>(StartSegment, static_cast<int32_t>(b), StartSegment,
                                                 static_cast<int32_t>(b + Count));
  }
  int64_t remaining = static_cast<int64_t>(StartSegment->Memory.Count) - StartIndex;
  TScSequencePosition begin, end;
  // Across segments the begin uses the start flavour and the end uses the end flavour. A slice
  // beginning on a boundary starts in the next segment, and one ending on a boundary ends in the
  // earlier one.
  if (Start < remaining) {
    begin = {StartSegment, static_cast<int32_t>(StartIndex + Start)};
    end = SeekEnd(StartSegment, begin.Index, Count);
  } else {
    if (remaining < 0)
      Fail("Position out of range");
    begin = Walk(StartSegment->NextSegment, Start - remaining, false);
    // SeekEnd measures against a segment's whole Memory.Count, so in the end segment the count is
    // bounded by EndIndex here instead.
    if (begin.Segment == EndSegment) {
      if (EndIndex - begin.Index < Count)
        Fail("Count");
      end = {EndSegment, static_cast<int32_t>(begin.Index + Count)};
    } else {
      if (!begin.Segment)
        Fail("BeginObject");
      end = SeekEnd(begin.Segment, begin.Index, Count);
    }
  }
  return std::make_unique<TScReadOnlySequence>(begin.Segment, begin.Index, end.Segment, end.Index);
}

std::unique_ptr<TScReadOnlySequence>
TScReadOnlySequence::Slice(int64_t Start, const TScSequencePosition &EndPosition) const {
  if (Start < 0)
    Fail("Start");
  if (EndPosition.Index < 0)
    Fail("EndPos");
  // An end position with no segment means the sequence start, so only Start 0 then passes.
  TScSequencePosition endPos = EndPosition.Segment ? EndPosition : GetStart();
  int64_t absEnd = Absolute(endPos);
  if (absEnd < AbsoluteStart() || absEnd > AbsoluteEnd())
    Fail("Position out of range");
  TScSequencePosition begin;
  // When the end shares the start segment, indexes compare directly. Otherwise Start is checked
  // against the chain offset of the end before walking.
  if (endPos.Segment == StartSegment) {
    if (endPos.Index - StartIndex < Start)
      Fail("Start");
    begin = {StartSegment, static_cast<int32_t>(StartIndex + Start)};
  } else {
    if (absEnd < AbsoluteStart() + Start)
      Fail("Start");
    int64_t remaining = static_cast<int64_t>(StartSegment->Memory.Count) - StartIndex;
    if (Start < remaining)
      begin = {StartSegment, static_cast<int32_t>(StartIndex + Start)};
    else if (remaining < 0)
      Fail("Position out of range");
    else
      begin = Walk(StartSegment->NextSegment, Start - remaining, false);
  }
  return std::make_unique<TScReadOnlySequence>(begin.Segment, begin.Index, endPos.Segment, endPos.Index);
}

std::unique_ptr<TScReadOnlySequence> TScReadOnlySequence::Slice(const TScSequencePosition &StartPosition,
                                                                int64_t Count) const {
  if (Count < 0)
    Fail("Count");
  if (StartPosition.Index < 0)
    Fail("Start");
  // A start with no segment means the sequence start. In one segment indexes compare directly;
  // across segments chain offsets bound both the start and start+Count by the sequence end.
  TScSequencePosition startPos = StartPosition.Segment ? StartPosition : GetStart();
  TScSequencePosition end;
  if (IsSingleSegment()) {
    if (startPos.Segment != StartSegment || startPos.Index < StartIndex || startPos.Index > EndIndex)
      Fail("Position out of range");
    if (EndIndex - startPos.Index < Count)
      Fail("Count");
    end = {startPos.Segment, static_cast<int32_t>(startPos.Index + Count)};
  } else {
    int64_t absStart = Absolute(startPos);
    if (absStart < AbsoluteStart() || absStart > AbsoluteEnd())
      Fail("Position out of range");
    if (AbsoluteEnd() < absStart + Count)
      Fail("Count");
    end = SeekEnd(startPos.Segment, startPos.Index, Count);
  }
  return std::make_unique<TScReadOnlySequence>(startPos.Segment, startPos.Index, end.Segment, end.Index);
}

std::unique_ptr<TScReadOnlySequence>
TScReadOnlySequence::Slice(const TScSequencePosition &StartPosition,
                           const TScSequencePosition &EndPosition) const {
  bool ok;
  if (IsSingleSegment()) {
    ok = StartPosition.Segment == StartSegment && EndPosition.Segment == StartSegment &&
         StartPosition.Index <= EndPosition.Index && StartIndex <= StartPosition.Index &&
         EndPosition.Index <= EndIndex;
  } else {
    // Across segments both positions must name a segment and are compared by chain offset. Two
    // positions with the same offset on either side of a boundary count as equal.
    int64_t s = Absolute(StartPosition), e = Absolute(EndPosition);
    ok = StartPosition.Segment && EndPosition.Segment && s <= e && s >= AbsoluteStart() && e <= AbsoluteEnd();
  }
  if (!ok)
    Fail("Position out of range");
  return std::make_unique<TScReadOnlySequence>(StartPosition.Segment, StartPosition.Index,
                                               EndPosition.Segment, EndPosition.Index);
}

void TScReadOnlySequence::CheckPosition(const TScSequencePosition &Position) const {
  bool ok;
  // In one segment, a position with no segment is judged by its index alone against
  // StartIndex..EndIndex.
  if (IsSingleSegment())
    ok = (!Position.Segment || Position.Segment == StartSegment) && StartIndex <= Position.Index &&
         Position.Index <= EndIndex;
  else {
    int64_t a = Absolute(Position);
    ok = a >= AbsoluteStart() && a <= AbsoluteEnd();
  }
  if (!ok)
    Fail("Position out of range");
}

std::unique_ptr<TScReadOnlySequence>
TScReadOnlySequence::Slice(const TScSequencePosition &StartPosition) const {
  CheckPosition(StartPosition);
  TScSequencePosition from = StartPosition.Segment ? StartPosition : GetStart();
  // Checks the position, then keeps the sequence's own end.
  return std::make_unique<TScReadOnlySequence>(from.Segment, from.Index, EndSegment, EndIndex);
}

std::unique_ptr<TScReadOnlySequence> TScReadOnlySequence::Slice(int64_t Start) const {
  if (Start < 0)
    Fail("Start");
  // Start 0 copies the bounds without a walk. Any other Start goes through GetPosition, so a Start
  // on a boundary begins in the next segment.
  if (Start == 0)
    return std::make_unique<TScReadOnlySequence>(StartSegment, StartIndex, EndSegment, EndIndex);
  TScSequencePosition from = GetPosition(Start);
  return std::make_unique<TScReadOnlySequence>(from.Segment, from.Index, EndSegment, EndIndex);
}

void TScReadOnlySequence::ToArray(TBytes &Bytes) const {
  int64_t length = Length();
  if (length < 0) // the end lies before the start: it cannot be on the chain
    throw InvalidOperationException(NotReached);
  Bytes.SetLength(static_cast<size_t>(length));
  if (length == 0)
    return;
  uint8_t *out = Bytes.data();
  if (IsSingleSegment()) {
    std::memcpy(out, StartSegment->Memory.Data() + StartIndex, static_cast<size_t>(length));
    return;
  }
  // Take a start segment of 100 bytes with StartIndex 90 and an end segment with EndIndex 5.
  // Length is 15, copied as 10 then 5, each piece clipped to what is still due. Fewer bytes than
  // Length raises.
  int64_t done = 0;
  for (TScBufferSegment *s = StartSegment; done < length; s = s->NextSegment) {
    if (!s)
      throw InvalidOperationException(NotReached);
    int32_t from = s == StartSegment ? StartIndex : 0;
    int64_t n = s == EndSegment ? EndIndex - from : s->Memory.Count - from;
    n = std::min(n, length - done);
    if (n > 0)
      std::memcpy(out + done, s->Memory.Data() + from, static_cast<size_t>(n));
    done += n;
    if (s == EndSegment)
      break;
  }
  if (done < length)
    throw InvalidOperationException(NotReached);
}

// --- the read-only stream -----------------------------------------------------------------------------

TScReadOnlyStream::TScReadOnlyStream(const TScReadOnlySequence *Sequence_) : Sequence(Sequence_) {
  if (!Sequence)
    throw ArgumentException("ReadOnlySequence");
  Position = Sequence->GetStart();
  // Records where the sequence begins as a chain offset, so Seek can turn Position into an offset
  // from the stream start.
  StartAbsolute = Sequence->StartIndex + Sequence->StartSegment->RunningIndex;
}

// Copies from Position onward and stops at EndIndex in the end segment. Position is updated after
// each copy, so the next Read continues there. It returns fewer bytes than asked near the end, and
// 0 at the end.
int32_t TScReadOnlyStream::Read(void *Buffer, int32_t Count) {
  auto *out = static_cast<uint8_t *>(Buffer);
  int32_t copied = 0;
  TScBufferSegment *s = Position.Segment;
  int32_t index = Position.Index;
  while (s && Count > 0) {
    int32_t available = (s == Sequence->EndSegment ? Sequence->EndIndex : s->Memory.Count) - index;
    if (available > 0) {
      int32_t n = std::min(available, Count);
      std::memcpy(out + copied, s->Memory.Data() + index, static_cast<size_t>(n));
      copied += n;
      Count -= n;
      index += n;
      Position = {s, index};
    }
    // Position moves to the next segment only when more bytes are wanted. After an exact fill it
    // stays at the end of the current segment.
    if (Count == 0 || s == Sequence->EndSegment)
      break;
    s = s->NextSegment;
    index = 0;
    if (s)
      Position = {s, 0};
  }
  return copied;
}

int32_t TScReadOnlyStream::Write(const void *, int32_t) {
  throw Exception("The stream is read-only");
}

int64_t TScReadOnlyStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Negative offsets fail whatever the origin, so soEnd works only with Offset 0. With size 100
  // and current 30: soCurrent 20 gives 50, soEnd 0 gives 100, and soEnd 5 raises.
  if (Offset < 0)
    throw ArgumentException("Offset");
  int64_t size = Sequence->Length();
  int64_t current = Absolute(Position) - StartAbsolute;
  int64_t target = current;
  switch (Origin) {
  case soBeginning:
    target = Offset;
    break;
  case soCurrent:
    target = current + Offset;
    break;
  case soEnd:
    target = Offset + size;
    break;
  }
  if (target > size)
    throw EScError(sePositionMoreSize);
  if (target != current)
    Position = target == size ? Sequence->GetEnd() : Sequence->GetPosition(target);
  return target;
}

} // namespace bigcommerce
