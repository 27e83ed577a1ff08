// Record layout, type groups and field naming of the record store's data (see data.h).
#include "datamodel/data.h"

#include <algorithm>
#include <vector>

#include "datamodel/object_types.h"
#include "datamodel/string_heap.h"
#include "foundation/byte_conversion.h"
#include "rtl/strings.h"

namespace bigcommerce {

// Slot bytes per type code, with length used only by the inline string and byte codes; for example
// an inline string of length 10 takes 13 bytes and an inline wide string of length 10 takes (10 +
// 1) * 2 + 2 = 24 bytes.
int32_t TData::GetFieldDataSize(uint16_t dataType, uint16_t length) const {
  switch (dataType) {
  case dtString:
    return int32_t(length) + 3;
  case dtWideString:
    return (int32_t(length) + 1) * 2 + 2;
  case dtHeapString:
  case dtHeapWideString:
  case dtHeapVarBytes:
    return 10;
  case dtInt8:
  case dtInt16:
  case dtUInt8:
  case dtUInt16:
  case dtBoolean:
    return 2;
  case dtInt32:
  case dtUInt32:
  case dtSingle:
    return 4;
  case dtExtended:
    return 10;
  case dtFmtBCD:
    return 34;
  case dtSQLTimeStamp:
    return 16;
  case dtSQLTimeStampOffset:
    return 20;
  case dtBytes:
  case dtVarBytes:
    return int32_t(length) + 2;
  case dtGuid:
    return 41;
  case dtPythonTime:
    return 12;
  case dtPythonTimeStamp:
    return 16;
  default:
    return 8;
  }
}

bool TData::IsBlobDataType(uint16_t dataType) const {
  return dataType == dtBlob || dataType == dtMemo || dataType == dtWideMemo;
}

bool TData::IsComplexDataType(uint16_t) const {
  return false;
}

bool TData::IsSharedObjectDataType(uint16_t dataType) const {
  return IsBlobDataType(dataType) || IsComplexDataType(dataType);
}

// The heap codes and variants count as pointers here too, even though they are not shared objects.
bool TData::IsPointerDataType(uint16_t dataType) const {
  return dataType == dtHeapString || dataType == dtHeapWideString || dataType == dtHeapVarBytes ||
         dataType == dtVariant || IsSharedObjectDataType(dataType);
}

bool TData::IsLengthPrefixedDataType(uint16_t dataType) const {
  return (dataType >= dtString && dataType <= dtFixedWideString) || dataType == dtBytes ||
         dataType == dtVarBytes || dataType == dtHeapVarBytes || dataType == dtGuid;
}

namespace {
// Places one slot at `position`; only an inline wide string starts on an even position.
void PlaceSlot(TFieldDesc &fd, int32_t base, int32_t &position) {
  // An odd position is bumped by one for an inline wide string: a slot placed at 5 starts at 6,
  // and the next slot starts at 6 + Size.
  if (fd.DataType == dtWideString && (position & 1))
    ++position;
  fd.Offset = base + position;
  // A length-prefixed value begins 2 bytes after its slot, behind the count.
  fd.DataOffset = fd.Offset + (fd.IsLengthPrefixed ? 2 : 0);
  position += fd.Size;
}
// Rounds an odd size up by one: 7 becomes 8, and 8 stays 8.
int32_t RoundUpEven(int32_t n) {
  return n + (n & 1);
}
} // namespace

void TData::InitRecordSize() {
  DataSize = 0;
  for (int i = 0; i < FieldDescs->Count(); ++i) {
    TFieldDesc &fd = *(*FieldDescs)[i];
    // Calculated fields and child fields get no slot in the data area.
    if (fd.FieldDescKind != fdkCalculated && !fd.HasParent)
      PlaceSlot(fd, 0, DataSize);
  }
  // One indicator item for each descriptor, including children and calculated ones: 13 data bytes
  // plus 3 indicators gives a RecordSize of 16.
  RecordSize = RoundUpEven(DataSize + GetIndicatorSize());
}

// Reads RecordSize, so it must run after InitRecordSize.
void TData::InitCalcFieldsLayout() {
  CalcDataSize = 0;
  int32_t count = 0;
  for (int i = 0; i < FieldDescs->Count(); ++i) {
    TFieldDesc &fd = *(*FieldDescs)[i];
    if (fd.FieldDescKind != fdkCalculated)
      continue;
    // Offsets are based at RecordSize, so calculated slots lie behind the whole stored record.
    PlaceSlot(fd, RecordSize, CalcDataSize);
    // Calculated fields are numbered 1, 2, ... in descriptor order.
    fd.ActualFieldNo = ++count;
  }
  // One indicator byte per calculated field follows the calculated data.
  CalcRecordSize = RoundUpEven(CalcDataSize + count);
}

void TData::AllocRecBuf(void *&recBuf) const {
  recBuf = Marshal::AllocMemory(size_t(RecordSize));
}

void TData::FreeRecBuf(void *recBuf) const {
  Marshal::FreeMemory(recBuf);
}

std::unique_ptr<TFieldDesc> TData::CreateFieldDesc() {
  return std::make_unique<TFieldDesc>(this);
}

void TData::CreateObjectFields(TObjectType *objectType, TFieldDesc *parent) {
  const bool named = objectType->DataType == dtObjectTyped35 || objectType->DataType == dtObjectTyped38;
  // Named object types get one child per attribute; any other type gets min(Size, 100) children
  // per attribute, or one when SingleArrayItem is set.
  const int items = named || SingleArrayItem ? 1 : std::min<int>(objectType->Size, MaxArrayItem);
  for (int a = 0; a < objectType->GetAttributeCount(); ++a) {
    TAttribute *attr = objectType->GetAttributes(a);
    for (int j = 0; j < items; ++j) {
      std::unique_ptr<TFieldDesc> fd = CreateFieldDesc();
      fd->SetParentField(parent);
      if (named) {
        fd->Name = attr->Name;
        fd->ActualName = parent ? parent->ActualName + "." + fd->Name : fd->Name;
      } else {
        fd->Name = GetArrayItemName(j);
        fd->ActualName = parent ? parent->ActualName + fd->Name : fd->Name;
      }
      fd->SetDataType(attr->DataType);
      fd->Size = attr->Size;
      fd->Fixed = attr->Fixed;
      fd->Length = attr->Length;
      fd->SetObjectType(attr->ObjectType.get());
      // FieldNo is the 1-based position the descriptor takes in the list.
      fd->FieldNo = uint16_t(FieldDescs->Count() + 1);
      if (parent)
        fd->ReadOnly = parent->ReadOnly;
      TFieldDesc *added = fd.get();
      FieldDescs->Add(std::move(fd));
      // Recurses into nested object types, so names build up as "parent.attr" or "parent[0]".
      if ((added->DataType == dtObjectTyped35 || added->DataType == dtObjectTyped37) &&
          added->GetObjectType())
        CreateObjectFields(added->GetObjectType(), added);
    }
  }
}

void TData::MakeUniqueFieldNames() {
  std::vector<TFieldDesc *> list;
  for (int i = 0; i < FieldDescs->Count(); ++i)
    if (!(*FieldDescs)[i]->ParentField)
      list.push_back((*FieldDescs)[i]);
  // Equal names end up next to each other, so each was compared with its neighbour and is marked.
  std::sort(list.begin(), list.end(),
            [](TFieldDesc *a, TFieldDesc *b) { return CompareFieldDescsByName(a, b) < 0; });
  // n is the suffix that the next member of the current group of equal names will try.
  int n = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    TFieldDesc &fd = *list[i];
    if (!fd.DuplicateName && !fd.Name.empty()) {
      n = 0;
      continue;
    }
    // The previous name minus its "_k" suffix must equal this name, or a new group starts. For
    // three fields named ID: the first keeps ID, the second becomes ID_1, and for the third the
    // suffix "_1" (2 chars) is cut from ID_1, ID matches, so it becomes ID_2.
    if (n > 1) {
      const std::string &prev = list[i - 1]->Name;
      const size_t suffix = 1 + std::to_string(n - 1).size();
      const std::string base = prev.size() >= suffix ? prev.substr(0, prev.size() - suffix) : std::string();
      if (!SameText(base, fd.Name))
        n = 0;
    }
    if (n == 0 && !fd.Name.empty()) {
      n = 1;
      continue;
    }
    std::string unique = fd.Name + "_" + std::to_string(n);
    // Skips suffixes that another field already holds.
    while (FindField(unique))
      unique = fd.Name + "_" + std::to_string(++n);
    fd.Name = unique;
    ++n;
  }
}

} // namespace bigcommerce
