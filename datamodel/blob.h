// Blobs: the value of large-object fields and parameters (bytes, 8-bit text or UTF-16 text) over
// blob storage in pieces, with text-width conversion, a cached mode whose first change keeps a
// rollback copy, a view of that copy, and sharing of the storage between blobs.
//
// A blob belongs to one record set or parameter and is used by one thread at a time (see
// shared_object.h on the reference count).
#pragma once
#include <cstdint>
#include <string>

#include "datamodel/blob_data.h"
#include "rtl/dynarray.h"

namespace bigcommerce {

class TStream;

class TBlob : public TSharedObject {
  BC_CLASS(TBlob, TSharedObject)

public:
  explicit TBlob(bool isUnicode = false);

  virtual TBlob *CreateSimilar() const;
  virtual TCRBlobData *CreateBlobData() const;
  // Loads content whose reading was deferred; empty here.
  virtual void EnsureLoaded() {}
  virtual void EnableRollback();
  virtual uint32_t GetSize() const { return Data->GetSize(); }
  virtual void SetSize(uint32_t newSize) { Data->SetSize(newSize); }
  virtual void SetIsUnicode(bool value);
  virtual uint32_t GetAnsiTextSize() const;
  virtual uint32_t GetWideTextSize() const;
  virtual uint32_t Read(uint32_t position, uint32_t count, void *dest);
  virtual void Write(uint32_t position, uint32_t count, const void *source);
  virtual void Clear();
  virtual void Truncate(uint32_t newSize);
  virtual void Defrag(int32_t pieceSize = 0) { Data->Defrag(pieceSize); }
  // Transfers move at most PieceSize bytes at a time.
  virtual void LoadFromStream(TStream &stream);
  virtual void SaveToStream(TStream &stream);
  virtual void Commit();
  virtual void Cancel();

  // Raises "Invalid BLOB" unless the reference leads to a live blob.
  // A new blob sharing the current (or, with fromRollback, the rollback) storage, or an empty one.
  TBlob *Clone(bool fromRollback = false, bool copyData = true);
  TCRBlobData *GetData() const { return Data.get(); }
  void SetData(TCRBlobData *value);
  void ShareData(TBlob &source) { SetData(source.GetData()); }
  void Assign(TBlob &source);
  // Reads the file while denying writes to others; writing replaces an existing file.
  void LoadFromFile(const std::string &fileName);
  void SaveToFile(const std::string &fileName);

  bool IsEmpty();
  bool IsNull();
  bool GetIsUnicode() const { return IsUnicode; }
  PPieceHeader GetFirstPiece() const { return Data->FirstPiece; }
  int32_t GetPieceSize() const { return Data->PieceSize; }
  void SetPieceSize(int32_t value) { Data->PieceSize = value; }
  int32_t GetLargePieceSize() const { return Data->GetLargePieceSize(); }
  void SetLargePieceSize(int32_t value) { Data->LargePieceSize = value; }
  void AllocPiece(PPieceHeader &piece, int32_t size) { TCRBlobData::AllocPiece(piece, size); }
  void ReallocPiece(PPieceHeader &piece, int32_t size) { Data->ReallocPiece(piece, size); }
  void FreePiece(PPieceHeader piece) { Data->FreePiece(piece); }
  void AppendPiece(PPieceHeader piece) { Data->AppendPiece(piece); }
  void RemovePiece(PPieceHeader piece) { Data->RemovePiece(piece); }
  void CompressPiece(PPieceHeader &piece) { Data->CompressPiece(piece); }
  void Compress() { Data->Compress(); }
  uint32_t AnsiPosToWidePos(uint32_t position) const;
  uint32_t WidePosToAnsiPos(uint32_t position) const;
  void AddCR();
  void RemoveCR();

  std::string GetAsString() { return GetAsAnsiString(); }
  void SetAsString(const std::string &value) { SetAsAnsiString(value); }
  std::string GetAsAnsiString();
  void SetAsAnsiString(const std::string &value);
  std::u16string GetAsWideString();
  void SetAsWideString(const std::u16string &value);
  TBytes GetAsBytes();
  void SetAsBytes(const TBytes &value);

  void SetCachedMode() { Cached = true; }
  void CheckCached() const;
  bool HasRollback() const { return Rollback != nullptr; }
  bool GetUseRollback() const { return SavedData != nullptr; }
  void SetUseRollback(bool value);

  // Cached mode; the owning record set may also set and clear it directly.
  bool Cached = false;

protected:
  ~TBlob() override;
  // In cached mode the first change of an edit keeps the previous content as the rollback copy.
  void PrepareChange();

  TSharedRef<TCRBlobData> Data;
  bool IsUnicode;
  TSharedRef<TCRBlobData> Rollback;
  // While the rollback copy is shown, Data shares Rollback's storage and the current one waits here.
  TSharedRef<TCRBlobData> SavedData;
};

// The class the record store creates for blob fields; it behaves exactly like TBlob.
class TCompressedBlob : public TBlob {
  BC_CLASS(TCompressedBlob, TBlob)

public:
  using TBlob::TBlob;
};

} // namespace bigcommerce
