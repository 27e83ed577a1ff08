// The process-wide table of database type descriptions against which mapping rules are checked, and
// the exception family of data type mapping.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/exceptions.h"

namespace bigcommerce {

// Base of the mapping failures; the parameterless form carries the generic text.
class EDataTypeMappingError : public Exception {
public:
  EDataTypeMappingError() : Exception("Unexpected data type mapping error") {}
  explicit EDataTypeMappingError(std::string message) : Exception(std::move(message)) {}
  const char *ClassName() const noexcept override { return "EDataTypeMappingError"; }
  bool InheritsFrom(const std::string &name) const override {
    return name == "EDataTypeMappingError" || Exception::InheritsFrom(name);
  }
};
BC_DECLARE_EXCEPTION(EInvalidDBTypeMapping, EDataTypeMappingError)
BC_DECLARE_EXCEPTION(EDataMappingError, EDataTypeMappingError)
BC_DECLARE_EXCEPTION(EInvalidMapRuleExpression, EDataTypeMappingError)
BC_DECLARE_EXCEPTION(EUnsupportedDataTypeMapping, EDataTypeMappingError)
BC_DECLARE_EXCEPTION(EInvalidFieldTypeMapping, EDataTypeMappingError)

class TDBTypeInfo {
public:
  TDBTypeInfo(uint16_t id, std::string name, bool lengthAllowed, bool scaleAllowed)
      : Id(id), Name(std::move(name)), LengthAllowed(lengthAllowed), ScaleAllowed(scaleAllowed) {}
  // The provider family: the id rounded down to a multiple of 100.
  uint16_t GetProvider() const { return static_cast<uint16_t>(Id / 100 * 100); }

  uint16_t Id;
  std::string Name;
  bool LengthAllowed;
  bool ScaleAllowed;
};

class TDBTypeInfos {
public:
  TDBTypeInfos() = default;
  ~TDBTypeInfos() { Clear(); }
  TDBTypeInfos(const TDBTypeInfos &) = delete;
  TDBTypeInfos &operator=(const TDBTypeInfos &) = delete;

  int GetCount() const { return static_cast<int>(FList.size()); }
  TDBTypeInfo *GetItem(int index) const;
  // Appends a description; an id already present keeps its first description.
  void Add(uint16_t id, const std::string &name, bool lengthAllowed, bool scaleAllowed);
  void Delete(int index);
  void Clear() { FList.clear(); }
  TDBTypeInfo *FindTypeInfo(uint16_t id) const;
  // Name compared without regard to case after trimming; Provider 0 searches every family.
  TDBTypeInfo *FindTypeInfoByName(const std::string &name, uint16_t provider) const;
  // The exception that a rule with this database part deserves, or null when the part is valid.
  std::unique_ptr<EInvalidDBTypeMapping> CheckDBType(uint16_t dbType, int32_t dbLengthMin,
                                                     int32_t dbLengthMax, int32_t dbScaleMin,
                                                     int32_t dbScaleMax, bool requireType) const;

private:
  std::vector<std::unique_ptr<TDBTypeInfo>> FList;
};

// The process's table: created by the conversion start-up step before the providers register types.
extern TDBTypeInfos *DBTypeInfos;
void DBTypeInfosInit();
void DBTypeInfosFinal();

} // namespace bigcommerce
