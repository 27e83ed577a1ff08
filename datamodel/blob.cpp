// Blobs (see blob.h).
#include "datamodel/blob.h"

#include <cstring>
#include <vector>

#include "datamodel/mem_data_assert.h"
#include "rtl/scope_guard.h"
#include "rtl/strings.h"

namespace bigcommerce {

// CreateBlobData is virtual, but called from the constructor it resolves to TBlob's own version,
// so a derived override does not supply this first storage.
TBlob::TBlob(bool isUnicode) : IsUnicode(isUnicode) {
  Data = TSharedRef<TCRBlobData>(CreateBlobData());
}

TBlob::~TBlob() {
  // Destroyed while the rollback copy is shown: the current storage is the one waiting aside.
  if (SavedData)
    SetUseRollback(false);
}

// Clone fills this fresh, empty blob of the same text width.
TBlob *TBlob::CreateSimilar() const {
  return new TBlob(IsUnicode);
}

TCRBlobData *TBlob::CreateBlobData() const {
  return new TCRBlobData;
}

void TBlob::CheckCached() const {
  if (!Cached)
    throw Exception(SBlobMustBeCached);
}

// CopyTo hands the existing piece chain to the new Rollback storage and leaves Data with the same
// content compacted into one piece. Piece pointers taken before this call now belong to the
// rollback copy.
void TBlob::EnableRollback() {
  CheckCached();
  Rollback = TSharedRef<TCRBlobData>(CreateBlobData());
  Data->CopyTo(*Rollback);
}

// Only the first change made while no rollback copy exists takes one; later changes of the same
// edit reuse it.
void TBlob::PrepareChange() {
  if (Cached && !Rollback)
    EnableRollback();
}

// Keeps the current content and drops the copy taken at the first change.
void TBlob::Commit() {
  if (!Rollback)
    return;
  Rollback.reset();
}

// Makes the storage kept at the first change current again, discarding the edits.
void TBlob::Cancel() {
  if (!Rollback)
    return;
  Data = std::move(Rollback);
}

// Showing the rollback copy needs one and does not nest: a second true while it is shown changes
// nothing, so the stashed storage is never overwritten. false puts the stashed storage back.
void TBlob::SetUseRollback(bool value) {
  if (value) {
    if (!SavedData && Rollback) {
      SavedData = std::move(Data);
      Data = Rollback;
    }
  } else if (SavedData) {
    Data = std::move(SavedData);
  }
}

// The result is held by a shared reference while it is filled, so an exception frees it; Detach
// passes it to the caller. With fromRollback the rollback copy is shown only for the copy, and the
// Finally guard restores the previous view, also on exceptions. Without a rollback copy the
// current storage is shared. copyData false without fromRollback gives an empty blob.
TBlob *TBlob::Clone(bool fromRollback, bool copyData) {
  TSharedRef<TBlob> result(CreateSimilar());
  if (fromRollback) {
    const bool saved = GetUseRollback();
    SetUseRollback(true);
    auto restore = Finally([&] { SetUseRollback(saved); });
    result->SetData(Data.get());
  } else if (copyData) {
    result->SetData(Data.get());
  }
  return result.Detach();
}

// Setting the storage already held does nothing. The storage cannot change while the rollback copy
// is shown, because SetUseRollback(false) would then assign SavedData over it.
void TBlob::SetData(TCRBlobData *value) {
  if (value == Data.get())
    return;
  MemDataAssert(!GetUseRollback(), "SetData failed");
  MemDataAssert(value != nullptr, "SetData failed");
  Data = TSharedRef<TCRBlobData>::Retain(value);
}

// Existing content is rewritten in the new width through 8-bit text, e.g. 8-bit "ab" (2 bytes)
// becomes 4 bytes of UTF-16. Empty content only needs the flag.
void TBlob::SetIsUnicode(bool value) {
  if (value == IsUnicode)
    return;
  if (IsEmpty()) {
    IsUnicode = value;
    return;
  }
  const std::string text = GetAsAnsiString();
  IsUnicode = value;
  SetAsAnsiString(text);
}

uint32_t TBlob::GetAnsiTextSize() const {
  MemDataAssert(IsUnicode, "GetAnsiTextSize failed");
  return Data->GetAnsiTextSize();
}

uint32_t TBlob::GetWideTextSize() const {
  MemDataAssert(!IsUnicode, "GetWideTextSize failed");
  return Data->GetWideTextSize();
}

// Positions scale by two, e.g. 8-bit position 5 is UTF-16 byte position 10.
uint32_t TBlob::AnsiPosToWidePos(uint32_t position) const {
  MemDataAssert(IsUnicode, "AnsiPosToWidePos failed");
  return TCRBlobData::AnsiPosToWidePos(position);
}

uint32_t TBlob::WidePosToAnsiPos(uint32_t position) const {
  MemDataAssert(!IsUnicode, "WidePosToAnsiPos failed");
  return TCRBlobData::WidePosToAnsiPos(position);
}

uint32_t TBlob::Read(uint32_t position, uint32_t count, void *dest) {
  EnsureLoaded();
  return Data->Read(position, count, dest);
}

void TBlob::Write(uint32_t position, uint32_t count, const void *source) {
  // The rollback copy must be taken before the storage is modified.
  PrepareChange();
  Data->Write(position, count, source);
}

void TBlob::Clear() {
  // A null blob takes no rollback copy; only leftover empty pieces, if any, are freed.
  if (IsNull()) {
    if (Data->FirstPiece)
      Data->Clear();
    return;
  }
  PrepareChange();
  Data->Clear();
}

void TBlob::Truncate(uint32_t newSize) {
  PrepareChange();
  Data->Truncate(newSize);
}

bool TBlob::IsEmpty() {
  EnsureLoaded();
  return Data->IsEmpty();
}

bool TBlob::IsNull() {
  EnsureLoaded();
  // Null needs both the storage flag (set by clearing, reset by writing) and no content.
  return Data->IsNull && Data->IsEmpty();
}

void TBlob::AddCR() {
  EnsureLoaded();
  // ConvertLineEnds rebuilds the whole chain, so the rollback copy is taken first.
  PrepareChange();
  if (IsUnicode)
    Data->AddCRWide();
  else
    Data->AddCRAnsi();
}

void TBlob::RemoveCR() {
  EnsureLoaded();
  PrepareChange();
  if (IsUnicode)
    Data->RemoveCRWide();
  else
    Data->RemoveCRAnsi();
}

std::string TBlob::GetAsAnsiString() {
  if (IsUnicode)
    return Utf16ToUtf8(GetAsWideString());
  // The string is sized to the whole content, then shrunk to the bytes Read actually returned.
  std::string s(GetSize(), '\0');
  if (!s.empty())
    s.resize(Read(0, uint32_t(s.size()), s.data()));
  return s;
}

void TBlob::SetAsAnsiString(const std::string &value) {
  if (IsUnicode) {
    SetAsWideString(Utf8ToUtf16(value));
    return;
  }
  // Clearing before writing keeps shorter new text from leaving old bytes after it.
  Clear();
  Write(0, uint32_t(value.size()), value.data());
}

// An odd trailing byte of UTF-16 content becomes the low byte of a last unit whose high byte is 0.
std::u16string TBlob::GetAsWideString() {
  if (!IsUnicode)
    return Utf8ToUtf16(GetAsAnsiString());
  const uint32_t size = GetSize();
  std::u16string w((size + 1) / 2, u'\0');
  if (size)
    Read(0, size, w.data());
  return w;
}

void TBlob::SetAsWideString(const std::u16string &value) {
  if (!IsUnicode) {
    // 8-bit blobs store the text in its UTF-8 form.
    const std::string utf8 = Utf16ToUtf8(value);
    SetAsBytes(TBytes(reinterpret_cast<const uint8_t *>(utf8.data()), utf8.size()));
    return;
  }
  Clear();
  // Each UTF-16 unit takes 2 bytes, e.g. 3 units write 6 bytes.
  Write(0, uint32_t(value.size() * 2), value.data());
}

TBytes TBlob::GetAsBytes() {
  TBytes bytes(GetSize());
  if (bytes.Length())
    Read(0, uint32_t(bytes.Length()), bytes.data());
  return bytes;
}

void TBlob::SetAsBytes(const TBytes &value) {
  Clear();
  Write(0, uint32_t(value.Length()), value.data());
}

void TBlob::Assign(TBlob &source) {
  // Self-assignment would clear the source before it is read.
  if (&source == this)
    return;
  // Clearing first means SetIsUnicode only flips the flag instead of converting content.
  Clear();
  SetIsUnicode(source.GetIsUnicode());
  std::vector<uint8_t> buffer(65536);
  uint32_t position = 0;
  // Copies in 64 KiB chunks until Read returns 0 at the end of the source.
  while (uint32_t n = source.Read(position, uint32_t(buffer.size()), buffer.data())) {
    Write(position, n, buffer.data());
    position += n;
  }
}

} // namespace bigcommerce
