// Database type descriptions: registration, lookup by id and name, and validation of a rule's
// database part.
#include "conversion/db_type_infos.h"

#include "rtl/format.h"
#include "rtl/startup.h"
#include "rtl/strings.h"

namespace bigcommerce {

// Created by DBTypeInfosInit in the startup step registered below; it stays null until that step
// has run.
TDBTypeInfos *DBTypeInfos = nullptr;

void DBTypeInfosInit() {
  if (!DBTypeInfos)
    DBTypeInfos = new TDBTypeInfos();
}

void DBTypeInfosFinal() {
  delete DBTypeInfos;
  DBTypeInfos = nullptr;
}

// The startup key sbConversion + 10 sets when this list is built and freed relative to other
// startup steps.
BC_STARTUP(DBTypeInfos, sbConversion + 10, DBTypeInfosInit, DBTypeInfosFinal);

TDBTypeInfo *TDBTypeInfos::GetItem(int index) const {
  // An index outside 0..count-1 throws EListError instead of returning null.
  if (index < 0 || index >= GetCount())
    throw EListError(Format("List index (%d) out of bounds", {index}));
  return FList[index].get();
}

void TDBTypeInfos::Add(uint16_t id, const std::string &name, bool lengthAllowed, bool scaleAllowed) {
  // A repeated id is ignored, so the first registration's name and flags win.
  if (FindTypeInfo(id))
    return;
  FList.push_back(std::make_unique<TDBTypeInfo>(id, name, lengthAllowed, scaleAllowed));
}

void TDBTypeInfos::Delete(int index) {
  // Called only for its bounds check, so a bad index throws before erase is reached.
  GetItem(index);
  FList.erase(FList.begin() + index);
}

TDBTypeInfo *TDBTypeInfos::FindTypeInfo(uint16_t id) const {
  for (const auto &info : FList)
    if (info->Id == id)
      return info.get();
  return nullptr;
}

TDBTypeInfo *TDBTypeInfos::FindTypeInfoByName(const std::string &name, uint16_t provider) const {
  // Names match after trimming and upper-casing the sought name, in registration order. Provider 0
  // accepts any provider.
  std::string wanted = AnsiUpperCase(Trim(name));
  for (const auto &info : FList) {
    if (provider != 0 && info->GetProvider() != provider)
      continue;
    if (AnsiUpperCase(info->Name) == wanted)
      return info.get();
  }
  return nullptr;
}

std::unique_ptr<EInvalidDBTypeMapping> TDBTypeInfos::CheckDBType(uint16_t dbType, int32_t dbLengthMin,
                                                                 int32_t dbLengthMax, int32_t dbScaleMin,
                                                                 int32_t dbScaleMax, bool requireType) const {
  // Type 0 means no type given; it fails only when requireType is set.
  if (dbType == 0) {
    if (requireType)
      return std::make_unique<EInvalidDBTypeMapping>("Database type is not defined");
    return nullptr;
  }
  TDBTypeInfo *info = FindTypeInfo(dbType);
  if (!info)
    return std::make_unique<EInvalidDBTypeMapping>(
        Format("Unsupported database type: %s", {std::to_string(dbType)}));
  // Lengths and scales use -1 for "not given". The checks run in order (type, length, scale), and
  // the first failure is returned for the caller to raise or keep.
  if (!info->LengthAllowed && (dbLengthMin != -1 || dbLengthMax != -1))
    return std::make_unique<EInvalidDBTypeMapping>(
        Format("Length can't be specified for the \"%s\" database type", {info->Name}));
  if (!info->ScaleAllowed && (dbScaleMin != -1 || dbScaleMax != -1))
    return std::make_unique<EInvalidDBTypeMapping>(
        Format("Scale can't be specified for the \"%s\" database type", {info->Name}));
  return nullptr;
}

} // namespace bigcommerce
