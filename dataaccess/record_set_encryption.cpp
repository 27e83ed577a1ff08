// The record set's field encryption: the named fields get the encryptor's operations, every fetched
// row is decrypted in place once its block is placed, and each record keeps one bit per encrypted
// field that tells whether the field was given a value since.
#include <cstring>

#include "conversion/db_type_infos.h"
#include "dataaccess/field_encryptor.h"
#include "dataaccess/record_set.h"
#include "datamodel/blob.h"
#include "datamodel/data_types.h"
#include "datamodel/slot_access.h"
#include "rtl/format.h"

namespace bigcommerce {

namespace {
// Attaches the encryptor's encrypt and decrypt operations to the fields named in EncryptedFields,
// and numbers those fields so each owns one bit in a per-record flag area at
// EncryptionFlagsOffset. SetNull keeps that bit set while the field holds a value. DecryptRecord
// clears the area, then decrypts every non-null encrypted value of a placed row in place,
// rewriting length prefixes, terminators or blob contents. InitRecordSize sizes the area by
// counting fields with DecryptValue, so it covers them only after InitEncryptedFields has run. An
// unsupported type raises an exception naming the type, or its number when no type info is found.
[[noreturn]] void RaiseNotEncryptable(const TCRFieldDesc &field) {
  TDBTypeInfo *info = DBTypeInfos ? DBTypeInfos->FindTypeInfo(field.DBType) : nullptr;
  const std::string name = info ? info->Name : std::to_string(field.GetDataType());
  throw Exception(Format("Data type can't be encrypted: %s", {name}));
}
} // namespace

void TCRRecordSet::InternalInitFieldDescs() {
  InitFieldMapping();
  InitEncryptedFields();
}

// Matches only the name as given, not the actual name as InitEncryptedFields also does, and is
// false whenever no encryptor is set.
bool TCRRecordSet::IsEncryptedField(const std::string &name) {
  if (!Encryptor || EncryptedFields.empty())
    return false;
  TStringList names;
  GetCommand()->GetSQLInfo()->NamesToList(EncryptedFields, names, false);
  return names.IndexOf(name) >= 0;
}

void TCRRecordSet::InitEncryptedFields() {
  if (!Encryptor || EncryptedFields.empty())
    return;
  TStringList names;
  GetCommand()->GetSQLInfo()->NamesToList(EncryptedFields, names, false);
  int32_t n = 0;
  for (int i = 0; i < FieldDescs->Count(); ++i) {
    auto *fd = dynamic_cast<TCRFieldDesc *>((*FieldDescs)[i]);
    // A field is picked up when either its name or its actual name is listed; a listed name that
    // matches no field is ignored.
    if (!fd || (names.IndexOf(fd->Name) < 0 && names.IndexOf(fd->ActualName) < 0))
      continue;
    // Only top-level data fields of a type accepted by IsEncryptableDataType may be encrypted; any
    // other listed field aborts the whole setup.
    if (fd->FieldDescKind != fdkData || fd->HasParent || !IsEncryptableDataType(fd->GetDataType()))
      RaiseNotEncryptable(*fd);
    fd->EncryptValue = TCREncryptorUtils::GetEncryptValueFunc(Encryptor);
    fd->DecryptValue = TCREncryptorUtils::GetDecryptValueFunc(Encryptor);
    // Packs the byte index above the low byte and the bit mask into it: the eleventh encrypted
    // field (n = 10) gets (1 << 8) | (1 << 2) = 0x104, byte 1, mask 4.
    fd->EncryptionBit = (n / 8) << 8 | (1 << (n % 8));
    ++n;
  }
}

// After the base class records the null state, the field's encryption bit is cleared on null and
// set on a value; a negative EncryptionBit marks an unencrypted field.
void TCRRecordSet::SetNull(TFieldDesc *field, void *recBuf, bool value) {
  TMemData::SetNull(field, recBuf, value);
  auto *fd = dynamic_cast<TCRFieldDesc *>(field);
  if (!fd || fd->EncryptionBit < 0)
    return;
  uint8_t &byte = static_cast<uint8_t *>(recBuf)[EncryptionFlagsOffset + (fd->EncryptionBit >> 8)];
  const uint8_t mask = uint8_t(fd->EncryptionBit & 0xFF);
  byte = value ? uint8_t(byte & ~mask) : uint8_t(byte | mask);
}

void TCRRecordSet::DecryptRecord(PItemHeader item) {
  if (!Encryptor)
    throw EAssertionFailed("Encryptor is not set");
  uint8_t *rec = TBlockManager::GetItemData(item);
  int32_t encrypted = 0;
  for (int i = 0; i < FieldDescs->Count(); ++i)
    if (auto *fd = dynamic_cast<TCRFieldDesc *>((*FieldDescs)[i]); fd && fd->DecryptValue)
      ++encrypted;
  // Clears every flag bit of the row first, e.g. 10 encrypted fields clear (10 - 1) / 8 + 1 = 2
  // bytes, matching the numbering from InitEncryptedFields.
  if (encrypted > 0)
    std::memset(rec + EncryptionFlagsOffset, 0, size_t((encrypted - 1) / 8 + 1));

  for (int i = 0; i < FieldDescs->Count(); ++i) {
    auto *fd = dynamic_cast<TCRFieldDesc *>((*FieldDescs)[i]);
    if (!fd || !fd->DecryptValue)
      continue;
    // A key-only row holds only the values that need no later loading.
    if (SmartFetchState == sfKeyOnly && FieldNeedsLoading(fd))
      continue;
    if (GetNull(fd, rec))
      continue;
    const uint16_t type = GetEncryptionDataType(fd->GetDataType());
    uint8_t *slot = SlotOf(fd, rec);
    uint8_t *prefix = PrefixOf(fd, rec);
    void *value = nullptr;
    int32_t len = 0;
    uint16_t code = type;
    TBlob *blob = nullptr;
    TBytes contents;
    // Inline types are decrypted in the slot itself, heap types through the pointer stored there,
    // and large types through their blob.
    switch (type) {
    case dtString:
    case dtWideString:
    case dtBytes:
    case dtVarBytes:
      value = slot;
      break;
    case dtHeapString:
    case dtHeapWideString:
    case dtHeapVarBytes:
      value = LoadSlot<void *>(slot);
      break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
      blob = GetBlob(fd, rec);
      break;
    default:
      RaiseNotEncryptable(*fd);
    }
    // Folds heap and variable kinds into the dtString, dtWideString or dtBytes code passed to the
    // decryptor; memos are decrypted from a byte copy, halved to characters when the blob is
    // Unicode.
    switch (type) {
    case dtString:
    case dtHeapString:
      len = GetPrefix(fd, rec);
      code = dtString;
      break;
    case dtWideString:
    case dtHeapWideString:
      len = GetPrefix(fd, rec);
      code = dtWideString;
      break;
    case dtBytes:
    case dtVarBytes:
    case dtHeapVarBytes:
      len = GetPrefix(fd, rec);
      code = dtBytes;
      break;
    case dtBlob:
      value = blob;
      len = blob ? int32_t(blob->GetSize()) : 0;
      break;
    default: // memos
      if (blob)
        contents = blob->GetAsBytes();
      value = contents.data();
      len = int32_t(contents.Length());
      if (blob && blob->GetIsUnicode()) {
        len /= 2;
        code = dtWideMemo;
      } else {
        code = dtMemo;
      }
    }
    if (len == 0 || !value)
      continue;
    uint8_t status = 0;
    // Decrypts in place and may shorten len; status tells whether the value had been encrypted.
    fd->DecryptValue(value, code, len, status);
    // Only a decrypted value is written back: strings get a new prefix (wide ones in characters)
    // and a terminator, fixed bytes keep their size, and memos are rewritten with Cached off
    // around the clear and write, then restored.
    if (status != EncryptionStatusNotEncrypted) {
      switch (type) {
      case dtString:
      case dtHeapString:
        StoreSlot<uint16_t>(prefix, uint16_t(len));
        static_cast<char *>(value)[len] = 0;
        break;
      case dtWideString:
      case dtHeapWideString:
        StoreSlot<uint16_t>(prefix, uint16_t(len / 2));
        std::memset(static_cast<uint8_t *>(value) + len, 0, 2);
        break;
      case dtBytes:
        break;
      case dtVarBytes:
      case dtHeapVarBytes:
        StoreSlot<uint16_t>(prefix, uint16_t(len));
        break;
      case dtBlob:
        if (len == 0 && blob)
          blob->Clear();
        break;
      default: {
        const bool cached = blob->Cached;
        blob->Cached = false;
        blob->Clear();
        if (len > 0)
          blob->Write(0, uint32_t(len), value);
        blob->Cached = cached;
      }
      }
    }
    // A skipped value with no content becomes null, which also clears its encryption bit.
    if (status == EncryptionStatusSkipped && len == 0)
      SetNull(fd, rec, true);
  }
}

} // namespace bigcommerce
