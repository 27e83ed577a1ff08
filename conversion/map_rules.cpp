// Mapping rules: validation against the database type table, lookup by field name and by database
// type, and default formats from the provider's converter registry.
#include "conversion/map_rules.h"

#include <algorithm>

#include "conversion/converter_manager.h"
#include "conversion/db_type_infos.h"
#include "datamodel/data_types.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// A value of -1 counts as unknown and passes any bounds, and a bound of -1 leaves that side open.
// Example: value 20 with min 10 and max -1 passes; value 5 with the same bounds fails.
bool InBounds(int32_t value, int32_t min, int32_t max) {
  return value == -1 || ((min == -1 || min <= value) && (max == -1 || max >= value));
}

} // namespace

TMapRule::TMapRule(TMapRules *collection) : FCollection(collection) {}

// A null destination or the rule itself is ignored; the owning collection is not copied, so the
// destination stays where it is.
void TMapRule::AssignTo(TMapRule *dest) const {
  if (!dest || dest == this)
    return;
  dest->FieldName = FieldName;
  dest->DBType = DBType;
  dest->DBLengthMin = DBLengthMin;
  dest->DBLengthMax = DBLengthMax;
  dest->DBScaleMin = DBScaleMin;
  dest->DBScaleMax = DBScaleMax;
  dest->FieldLength = FieldLength;
  dest->FieldScale = FieldScale;
  dest->Format = Format;
  dest->IgnoreErrors = IgnoreErrors;
}

// The base fields always go over; FieldType goes only when the destination is a TCRMapRule too, so
// a plain TMapRule gets just the base fields.
void TCRMapRule::AssignTo(TMapRule *dest) const {
  TMapRule::AssignTo(dest);
  if (auto *d = dynamic_cast<TCRMapRule *>(dest))
    d->FieldType = FieldType;
}

// Linear search of the owning collection by address; -1 when the rule has no collection or is not
// in it.
int TMapRule::GetIndex() const {
  if (!FCollection)
    return -1;
  auto &items = FCollection->FItems;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].get() == this)
      return static_cast<int>(i);
  return -1;
}

// A detached rule or an unchanged index does nothing; other targets are clamped to the list.
// Example: with three rules, moving the first to 7 clamps to 2 and it becomes the last.
void TMapRule::SetIndex(int index) {
  int cur = GetIndex();
  if (cur < 0 || index == cur)
    return;
  auto &items = FCollection->FItems;
  index = std::clamp(index, 0, static_cast<int>(items.size()) - 1);
  std::unique_ptr<TMapRule> self = std::move(items[cur]);
  items.erase(items.begin() + cur);
  items.insert(items.begin() + index, std::move(self));
}

TMapRule *TMapRules::GetItem(int index) const {
  if (index < 0 || index >= Count())
    throw EListError(Format("List index (%d) out of bounds", {index}));
  return FItems[index].get();
}

TMapRule *TMapRules::Append(std::unique_ptr<TMapRule> rule) {
  // The back-pointer is what lets GetIndex and SetIndex find the rule later.
  rule->FCollection = this;
  FItems.push_back(std::move(rule));
  return FItems.back().get();
}

void TMapRules::Delete(int index) {
  // Called only for its range check, which throws EListError before anything is erased.
  GetItem(index);
  FItems.erase(FItems.begin() + index);
}

TConverterManager *TCRMapRules::GetConverterManager() const {
  // Every call raises, so on this class AddRule fails for date and time field types given no
  // explicit format; a subclass must override it.
  throw Exception(Format("The %s function must be overriden", {"TCRMapRules.GetConverterManager"}));
}

TCRMapRule *TCRMapRules::AddRule(const std::string &fieldName, uint16_t dbType, int32_t dbLengthMin,
                                 int32_t dbLengthMax, int32_t dbScaleMin, int32_t dbScaleMax,
                                 uint16_t fieldType, int32_t fieldLength, int32_t fieldScale,
                                 bool ignoreErrors, const std::string &format) {
  // A null DBTypeInfos falls back to an empty table. The check runs before the rule is created, so
  // a rejected rule leaves the collection unchanged.
  static const TDBTypeInfos noTypes;
  const TDBTypeInfos &infos = DBTypeInfos ? *DBTypeInfos : noTypes;
  if (auto error =
          infos.CheckDBType(dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax, fieldName.empty()))
    throw *error;
  std::unique_ptr<TCRMapRule> rule = CreateMapRule();
  rule->FieldName = fieldName;
  rule->DBType = dbType;
  rule->DBLengthMin = dbLengthMin;
  rule->DBLengthMax = dbLengthMax;
  rule->DBScaleMin = dbScaleMin;
  rule->DBScaleMax = dbScaleMax;
  rule->FieldType = fieldType;
  rule->FieldLength = fieldLength;
  rule->FieldScale = fieldScale;
  rule->IgnoreErrors = ignoreErrors;
  // FieldType must already be set here, since the default format is chosen from it.
  rule->Format = SetRuleFormat(*rule, format);
  return static_cast<TCRMapRule *>(Append(std::move(rule)));
}

std::string TCRMapRules::SetRuleFormat(const TCRMapRule &rule, const std::string &format) const {
  // An explicit format always wins over the converter manager's defaults; field types other than
  // the date and time ones default to an empty format.
  if (!format.empty())
    return format;
  switch (rule.FieldType) {
  case dtDate:
    return GetConverterManager()->GetDateFormat();
  case dtTime:
    return GetConverterManager()->GetTimeFormat();
  case dtDateTime:
  case dtSQLTimeStamp:
  case dtSQLTimeStampOffset:
    return GetConverterManager()->GetDateTimeFormat();
  default:
    return "";
  }
}

bool TCRMapRules::RuleMatches(const TMapRule &rule, uint16_t dbType, int32_t dbLength, int32_t dbScale) {
  return rule.DBType == dbType && InBounds(dbLength, rule.DBLengthMin, rule.DBLengthMax) &&
         InBounds(dbScale, rule.DBScaleMin, rule.DBScaleMax);
}

TCRMapRule *TCRMapRules::FindFieldRule(const std::string &fieldName, uint16_t dbType, int32_t dbLength,
                                       int32_t dbScale) const {
  // Names compare case-insensitively through AnsiUpperCase; rules without a field name never match
  // here.
  std::string wanted = AnsiUpperCase(fieldName);
  for (int i = 0; i < Count(); ++i) {
    TCRMapRule *rule = GetItem(i);
    if (rule->FieldName.empty() || AnsiUpperCase(rule->FieldName) != wanted)
      continue;
    // A rule with DBType 0 matches on the name alone; otherwise type, length and scale must fit
    // too. The first match in list order wins.
    if (rule->DBType == 0 || RuleMatches(*rule, dbType, dbLength, dbScale))
      return rule;
  }
  return nullptr;
}

TCRMapRule *TCRMapRules::FindDBTypeRule(uint16_t dbType, int32_t dbLength, int32_t dbScale) const {
  for (int i = 0; i < Count(); ++i) {
    TCRMapRule *rule = GetItem(i);
    // Rules with DBType 0 are skipped, but rules that also name a field are not, so a
    // field-specific rule can match by type here. The first match in list order wins.
    if (rule->DBType != 0 && RuleMatches(*rule, dbType, dbLength, dbScale))
      return rule;
  }
  return nullptr;
}

} // namespace bigcommerce
