// Read-only sequences over a chain of buffer segments: the view through which a pipe's reader sees the
// bytes it may consume, without copying; and a stream that reads such a sequence.
#pragma once
#include <cstdint>
#include <memory>

#include "net/memory_pool.h"
#include "rtl/dynarray.h"
#include "rtl/streams.h"

namespace bigcommerce {

// A byte position: a segment and an index into its committed bytes. The empty position is nil, 0.
struct TScSequencePosition {
  TScBufferSegment *Segment = nullptr;
  int32_t Index = 0;

  bool operator==(const TScSequencePosition &o) const { return Segment == o.Segment && Index == o.Index; }
};

// The bytes from (StartSegment, StartIndex) up to, not including, (EndSegment, EndIndex). It does not
// own the segments: it stays valid while the pipe that produced them keeps them (until its reader
// advances past them). Slices are new sequences owned by the caller. Argument failures raise
// ArgumentException with the texts of the operation; a failed operation changes nothing.
class TScReadOnlySequence {
public:
  TScReadOnlySequence(TScBufferSegment *StartSegment, int32_t StartIndex, TScBufferSegment *EndSegment,
                      int32_t EndIndex);

  TScSequencePosition GetStart() const { return {StartSegment, StartIndex}; }
  TScSequencePosition GetEnd() const { return {EndSegment, EndIndex}; }
  int64_t Length() const;
  bool IsEmpty() const { return Length() == 0; }
  bool IsSingleSegment() const { return StartSegment == EndSegment; }
  TScMemoryRef First() const;

  TScSequencePosition GetPosition(int64_t Offset) const;
  TScSequencePosition GetPosition(int64_t Offset, const TScSequencePosition &Origin) const;
  TScSequencePosition PositionOf(uint8_t Value) const;
  // One enumeration step; start with GetStart() and stop when it answers false.
  bool TryGetNext(TScSequencePosition &Position, TScMemoryRef &Memory) const;

  std::unique_ptr<TScReadOnlySequence> Slice(int64_t Start, int64_t Count) const;
  std::unique_ptr<TScReadOnlySequence> Slice(int64_t Start, const TScSequencePosition &EndPosition) const;
  std::unique_ptr<TScReadOnlySequence> Slice(const TScSequencePosition &StartPosition, int64_t Count) const;
  std::unique_ptr<TScReadOnlySequence> Slice(const TScSequencePosition &StartPosition,
                                             const TScSequencePosition &EndPosition) const;
  std::unique_ptr<TScReadOnlySequence> Slice(const TScSequencePosition &StartPosition) const;
  std::unique_ptr<TScReadOnlySequence> Slice(int64_t Start) const;

  void ToArray(TBytes &Bytes) const;

  TScBufferSegment *const StartSegment;
  const int32_t StartIndex;
  TScBufferSegment *const EndSegment;
  const int32_t EndIndex;

private:
  int64_t AbsoluteStart() const { return StartSegment->RunningIndex + StartIndex; }
  int64_t AbsoluteEnd() const { return EndSegment->RunningIndex + EndIndex; }
  TScSequencePosition Walk(TScBufferSegment *From, int64_t Offset, bool StayAtEnd) const;
  TScSequencePosition Seek(const TScSequencePosition &From, int64_t Offset) const;
  TScSequencePosition SeekEnd(TScBufferSegment *Segment, int32_t Index, int64_t Count) const;
  void CheckPosition(const TScSequencePosition &Position) const;
};

// Reads a sequence (not owned) through the stream interface; writing raises "The stream is read-only"
// and seeking past the end raises EScError sePositionMoreSize.
class TScReadOnlyStream : public TStream {
public:
  explicit TScReadOnlyStream(const TScReadOnlySequence *Sequence);

  int32_t Read(void *Buffer, int32_t Count) override;
  int32_t Write(const void *Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return Sequence->Length(); }

private:
  const TScReadOnlySequence *Sequence;
  TScSequencePosition Position;
  int64_t StartAbsolute;
};

} // namespace bigcommerce
