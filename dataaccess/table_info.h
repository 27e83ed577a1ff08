// The tables a record set's statement reads, found by name or alias, and the core's field descriptor
// with the database type, mapping, encryption and smart-fetch state of a result column.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datamodel/field_desc.h"
#include "foundation/method_ref.h"

namespace bigcommerce {

class TCRTablesInfo;
class TCRMapRule;
class TOnDemandConverter;
class TSQLInfo;

class TCRTableInfo {
public:
  explicit TCRTableInfo(TCRTablesInfo *owner) : Owner(owner) {}
  virtual ~TCRTableInfo() = default;
  TCRTableInfo(const TCRTableInfo &) = delete;
  TCRTableInfo &operator=(const TCRTableInfo &) = delete;

  virtual std::string GetFullTableName() const { return TableName; }
  static std::unique_ptr<TCRTableInfo> Create(TCRTablesInfo *owner) {
    return std::make_unique<TCRTableInfo>(owner);
  }

  // Store the text and keep the owner's index current.
  void SetTableName(const std::string &value);
  void SetTableAlias(const std::string &value);
  const std::string &GetTableName() const { return TableName; }
  const std::string &GetTableAlias() const { return TableAlias; }
  TCRTablesInfo *GetOwner() const { return Owner; }
  int GetIndex() const { return Index; }

private:
  friend class TCRTablesInfo;
  TCRTablesInfo *Owner;
  int Index = -1;
  std::string TableName;
  std::string TableAlias;
};

// A class reference of TCRTableInfo's kind.
using TTableInfoClass = std::unique_ptr<TCRTableInfo> (*)(TCRTablesInfo *owner);

class TCRTablesInfo {
public:
  explicit TCRTablesInfo(TTableInfoClass itemClass = &TCRTableInfo::Create) : ItemClass(itemClass) {}
  virtual ~TCRTablesInfo() { Clear(); }
  TCRTablesInfo(const TCRTablesInfo &) = delete;
  TCRTablesInfo &operator=(const TCRTablesInfo &) = delete;

  virtual void BeginUpdate() { ++UpdateCount; }
  // Leaves an update bracket; the indexes are rebuilt once no bracket is open.
  virtual void EndUpdate();

  TCRTableInfo *Add();
  void AddItem(std::unique_ptr<TCRTableInfo> item);
  void Clear();
  int GetCount() const { return static_cast<int>(Items.size()); }
  // Raises "List index (%d) out of bounds" outside 0..Count-1.
  TCRTableInfo *GetItem(int index) const;
  TCRTableInfo *operator[](int index) const { return GetItem(index); }
  // Replaces the reference; the replaced item is released by the caller's ownership, not freed here.
  void SetItem(int index, TCRTableInfo *item);
  int IndexOf(const TCRTableInfo *item) const;

  bool GetCaseSensitive() const { return CaseSensitive; }
  void SetCaseSensitive(bool value) {
    CaseSensitive = value;
    RebuildNameIndex();
    RebuildAliasIndex();
  }
  int IndexByName(const std::string &name) const;
  int IndexByAlias(const std::string &alias) const;
  TCRTableInfo *FindByName(const std::string &name) const;
  // The first table named `name` whose alias is `alias` or, unless exactAlias, that has no alias.
  TCRTableInfo *FindByNameAndAlias(const std::string &name, const std::string &alias, bool exactAlias) const;

  void RebuildNameIndex();
  void RebuildAliasIndex();

private:
  using Index = std::vector<std::pair<std::string, TCRTableInfo *>>;
  bool Same(const std::string &a, const std::string &b) const;
  void Rebuild(Index &index, bool byName);
  int Find(const Index &index, const std::string &key, bool byName) const;

  bool CaseSensitive = false;
  std::vector<TCRTableInfo *> Items; // owned
  int UpdateCount = 0;
  TTableInfoClass ItemClass;
  Index NameIndex, AliasIndex;
};

class Variant;
// Field-encryption hooks: the encrypted form of a value (out value, data, data type, in-out length),
// and decryption in place (data, data type, in-out length, out result code).
using TFieldEncryptHook = TMethodRef<Variant &, const void *, uint16_t, int32_t &>;
using TFieldDecryptHook = TMethodRef<void *, uint16_t, int32_t &, uint8_t &>;

class TCRFieldDesc : public TFieldDesc {
public:
  explicit TCRFieldDesc(TData *owner) : TFieldDesc(owner) {}

  uint16_t GetLength() const override;
  uint16_t GetDataType() const override;
  std::unique_ptr<TFieldDesc> Create(TData *owner) const override {
    return std::make_unique<TCRFieldDesc>(owner);
  }
  void Assign(const TFieldDesc &source) override;
  // With value True only the fields of `updatingTable` stay writable; False makes the field writable.
  virtual void SetUpdatable(bool value, const TCRTableInfo *updatingTable);
  // The actual name written for SQL (kind 0: quoted when needed, 1: always quoted), cached per kind.
  virtual std::string GetQuotedActualName(const TSQLInfo &sqlInfo, int kind);

  uint16_t DBType = 0;
  int32_t DBLength = 0;
  int32_t DBScale = 0;
  bool InKeyOnlyResult = false;
  bool IsSmartKey = false;
  TCRMapRule *MapRule = nullptr;
  int32_t MapLength = -1;
  int32_t MapScale = -1;
  bool MapIsLengthPrefixed = false;
  TOnDemandConverter *Converter = nullptr;
  TFieldEncryptHook EncryptValue;
  TFieldDecryptHook DecryptValue;
  int32_t EncryptionBit = -1;
  TCRTableInfo *TableInfo = nullptr;
  std::string QuotedActualName[2];
  std::string Expression;
};

} // namespace bigcommerce
