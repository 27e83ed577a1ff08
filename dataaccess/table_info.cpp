// Table lists with name and alias indexes, and the core field descriptor.
#include "dataaccess/table_info.h"

#include <algorithm>

#include "conversion/converter_dictionary.h"
#include "dataaccess/sql_info.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

// Keeps an owned list of table descriptors with two sorted indexes, one by name and one by alias.
// The indexes are rebuilt by the name and alias setters, Clear, EndUpdate and a change of case
// sensitivity, but not while an update bracket is open. Lookups binary-search an index outside a
// bracket and scan the list inside one. The field descriptor reports its converter's type and
// mapped length, copies mapping state in Assign, and caches quoted names.
void TCRTableInfo::SetTableName(const std::string &value) {
  TableName = value;
  if (Owner)
    Owner->RebuildNameIndex();
}

void TCRTableInfo::SetTableAlias(const std::string &value) {
  TableAlias = value;
  if (Owner)
    Owner->RebuildAliasIndex();
}

void TCRTablesInfo::EndUpdate() {
  --UpdateCount;
  // Rebuild returns early while UpdateCount is still above zero, so with nested brackets only the
  // outermost EndUpdate actually rebuilds.
  RebuildNameIndex();
  RebuildAliasIndex();
}

TCRTableInfo *TCRTablesInfo::Add() {
  std::unique_ptr<TCRTableInfo> item = ItemClass(this);
  TCRTableInfo *result = item.get();
  AddItem(std::move(item));
  return result;
}

void TCRTablesInfo::AddItem(std::unique_ptr<TCRTableInfo> item) {
  // Index records the item's position, and Find returns it. Items holds the released raw pointer,
  // which is deleted in Clear.
  item->Index = static_cast<int>(Items.size());
  Items.push_back(item.release());
}

void TCRTablesInfo::Clear() {
  for (TCRTableInfo *item : Items)
    delete item;
  Items.clear();
  // Rebuilding here empties both indexes, so they hold no pointers to the deleted items.
  RebuildNameIndex();
  RebuildAliasIndex();
}

TCRTableInfo *TCRTablesInfo::GetItem(int index) const {
  if (index < 0 || index >= GetCount())
    throw Exception(Format("List index (%d) out of bounds", {index}));
  return Items[index];
}

void TCRTablesInfo::SetItem(int index, TCRTableInfo *item) {
  if (index >= 0 && index < GetCount() && Items[index] != item)
    Items[index] = item;
}

int TCRTablesInfo::IndexOf(const TCRTableInfo *item) const {
  auto it = std::find(Items.begin(), Items.end(), item);
  return it == Items.end() ? -1 : static_cast<int>(it - Items.begin());
}

bool TCRTablesInfo::Same(const std::string &a, const std::string &b) const {
  return CaseSensitive ? a == b : AnsiSameText(a, b);
}

void TCRTablesInfo::Rebuild(Index &index, bool byName) {
  if (UpdateCount > 0)
    return;
  index.clear();
  for (TCRTableInfo *item : Items)
    index.emplace_back(byName ? item->TableName : item->TableAlias, item);
  bool caseSensitive = CaseSensitive;
  // The stable sort keeps insertion order among equal keys. Two tables with the same alias
  // therefore resolve to the first one added, as the linear scan in Find also does.
  std::stable_sort(index.begin(), index.end(), [caseSensitive](const auto &a, const auto &b) {
    return (caseSensitive ? AnsiCompareStr(a.first, b.first) : AnsiCompareText(a.first, b.first)) < 0;
  });
}

void TCRTablesInfo::RebuildNameIndex() {
  Rebuild(NameIndex, true);
}
void TCRTablesInfo::RebuildAliasIndex() {
  Rebuild(AliasIndex, false);
}

int TCRTablesInfo::Find(const Index &index, const std::string &key, bool byName) const {
  if (UpdateCount > 0) {
    // The indexes may be stale inside an update bracket.
    for (size_t i = 0; i < Items.size(); ++i)
      if (Same(byName ? Items[i]->TableName : Items[i]->TableAlias, key))
        return static_cast<int>(i);
    return -1;
  }
  bool caseSensitive = CaseSensitive;
  auto compare = [caseSensitive](const std::string &a, const std::string &b) {
    return caseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
  };
  // The search must use the same comparison as the sort, or lower_bound could skip a matching
  // entry.
  auto it = std::lower_bound(index.begin(), index.end(), key, [&](const auto &entry, const std::string &k) {
    return compare(entry.first, k) < 0;
  });
  if (it == index.end() || compare(it->first, key) != 0)
    return -1;
  // This is the item's own Index, meaning its place in Items, not its place in the sorted index.
  return it->second->Index;
}

int TCRTablesInfo::IndexByName(const std::string &name) const {
  return Find(NameIndex, name, true);
}
int TCRTablesInfo::IndexByAlias(const std::string &alias) const {
  return Find(AliasIndex, alias, false);
}

TCRTableInfo *TCRTablesInfo::FindByName(const std::string &name) const {
  int i = IndexByName(name);
  return i >= 0 ? Items[i] : nullptr;
}

TCRTableInfo *TCRTablesInfo::FindByNameAndAlias(const std::string &name, const std::string &alias,
                                                bool exactAlias) const {
  for (TCRTableInfo *item : Items)
    if (Same(item->TableName, name) &&
        (Same(item->TableAlias, alias) || (!exactAlias && item->TableAlias.empty())))
      return item;
  return nullptr;
}

// ---- TCRFieldDesc ----

uint16_t TCRFieldDesc::GetLength() const {
  // With a converter, the length comes from MapLength, which Assign sets and which starts at -1.
  return Converter ? static_cast<uint16_t>(MapLength) : TFieldDesc::GetLength();
}

uint16_t TCRFieldDesc::GetDataType() const {
  return Converter ? Converter->DestType : TFieldDesc::GetDataType();
}

void TCRFieldDesc::Assign(const TFieldDesc &source) {
  TFieldDesc::Assign(source);
  const auto *src = dynamic_cast<const TCRFieldDesc *>(&source);
  if (!src)
    throw EAssertionFailed("Assertion failure (CRAccess)");
  DBType = src->DBType;
  DBLength = src->DBLength;
  DBScale = src->DBScale;
  MapRule = src->MapRule;
  MapScale = src->MapScale;
  MapIsLengthPrefixed = src->MapIsLengthPrefixed;
  Converter = src->Converter;
  // This takes the source's effective length. A source with a converter and MapLength 20 yields
  // 20, while one without a converter yields its base length.
  MapLength = src->GetLength();
}

void TCRFieldDesc::SetUpdatable(bool value, const TCRTableInfo *updatingTable) {
  // Only data fields are affected; other kinds keep their flags.
  if (FieldDescKind != fdkData)
    return;
  bool ofUpdatingTable = TableInfo != nullptr && TableInfo == updatingTable;
  if (value) {
    if (!ofUpdatingTable)
      ReadOnly = true;
  } else {
    // Making a field writable also drops Required for fields outside the updating table.
    ReadOnly = false;
    if (!ofUpdatingTable)
      Required = false;
  }
}

std::string TCRFieldDesc::GetQuotedActualName(const TSQLInfo &sqlInfo, int kind) {
  // Any kind other than 0 shares the always-quoted slot.
  std::string &cached = QuotedActualName[kind == 0 ? 0 : 1];
  // An empty cached value counts as not computed, so it is recomputed on each call until it holds
  // text.
  if (!cached.empty())
    return cached;
  if (kind == 0 && !sqlInfo.QuotesNeeded(ActualName))
    cached = ActualName;
  else
    cached = sqlInfo.Quote(ActualName);
  return cached;
}

} // namespace bigcommerce
