// Blob storage: the bytes of a large value kept as a chain of separately allocated pieces, with
// reading and writing across pieces, truncation, compaction, the rollback hand-over and the
// line-end and text-width helpers.
//
// Piece headers are read directly by field encryption: the content is exactly the concatenation of
// the pieces' used bytes in chain order.
#pragma once
#include <cstdint>

#include "datamodel/shared_object.h"

namespace bigcommerce {

struct TPieceHeader {
  intptr_t Blob; // identity of the owning blob data; 0 while detached
  int32_t Size;  // capacity of the data area
  int32_t Used;  // bytes of content at the start of the data area
  TPieceHeader *Prev;
  TPieceHeader *Next;
};

using PPieceHeader = TPieceHeader *;

inline uint8_t *BlobPieceData(PPieceHeader piece) {
  return piece ? reinterpret_cast<uint8_t *>(piece) + sizeof(TPieceHeader) : nullptr;
}
inline PPieceHeader BlobPieceNext(PPieceHeader piece) {
  return piece ? piece->Next : nullptr;
}

class TCRBlobData : public TSharedObject {
  BC_CLASS(TCRBlobData, TSharedObject)

public:
  static constexpr int32_t DefaultPieceSize = 65502;
  static constexpr int32_t DefaultLargePieceSize = 1114078;

  TCRBlobData() = default;

  virtual uint32_t GetSize() const;
  virtual void SetSize(uint32_t newSize);
  virtual void Clear();
  virtual void Truncate(uint32_t newSize);
  virtual uint32_t Read(uint32_t position, uint32_t count, void *dest);
  virtual void Write(uint32_t position, uint32_t count, const void *source);

  bool IsEmpty() const { return !FirstPiece || FirstPiece->Used == 0; }
  int32_t GetLargePieceSize() const { return LargePieceSize > PieceSize ? LargePieceSize : PieceSize; }

  static void AllocPiece(PPieceHeader &piece, int32_t size);
  void ReallocPiece(PPieceHeader &piece, int32_t newSize);
  void FreePiece(PPieceHeader piece);
  void AppendPiece(PPieceHeader piece);
  void RemovePiece(PPieceHeader piece);
  void CompressPiece(PPieceHeader &piece);
  void Compress();
  void Defrag(int32_t newPieceSize);
  // Hands the whole chain to `dest` and keeps the same content compacted into one piece.
  void CopyTo(TCRBlobData &dest);

  void AddCRAnsi();
  void RemoveCRAnsi();
  void AddCRWide();
  void RemoveCRWide();
  // Size of UTF-16 content as 8-bit text, and of 8-bit content as UTF-16, counted piece by piece.
  uint32_t GetAnsiTextSize() const;
  uint32_t GetWideTextSize() const;
  static uint32_t AnsiPosToWidePos(uint32_t position) { return position * 2; }
  static uint32_t WidePosToAnsiPos(uint32_t position) { return position / 2; }

  PPieceHeader FirstPiece = nullptr;
  int32_t PieceSize = DefaultPieceSize;
  int32_t LargePieceSize = DefaultLargePieceSize;
  bool IsNull = true;

protected:
  ~TCRBlobData() override;

private:
  intptr_t Identity() const { return reinterpret_cast<intptr_t>(this); }
  void ConvertLineEnds(int unit, bool addCR);
};

} // namespace bigcommerce
