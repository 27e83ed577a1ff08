// Data type mapping rules: which data type a field gets, by field name or by database type with
// length and scale bounds, with a text format and whether conversion failures are ignored.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bigcommerce {

class TConverterManager;
class TMapRules;

class TMapRule {
public:
  // Appends the new rule to `collection` (which owns it) when one is given.
  explicit TMapRule(TMapRules *collection = nullptr);
  virtual ~TMapRule() = default;

  uint16_t GetProvider() const { return static_cast<uint16_t>(DBType / 100 * 100); }
  // Copies the rule's fields into `dest` when it is a rule; any other object is left alone.
  virtual void AssignTo(TMapRule *dest) const;
  void Assign(const TMapRule &source) { source.AssignTo(this); }
  TMapRules *GetCollection() const { return FCollection; }
  int GetIndex() const;
  void SetIndex(int index);

  std::string FieldName;
  uint16_t DBType = 0;
  int32_t DBLengthMin = -1, DBLengthMax = -1, DBScaleMin = -1, DBScaleMax = -1;
  int32_t FieldLength = -1, FieldScale = -1;
  std::string Format;
  bool IgnoreErrors = false;

private:
  friend class TMapRules;
  TMapRules *FCollection = nullptr;
};

class TCRMapRule : public TMapRule {
public:
  using TMapRule::TMapRule;
  void AssignTo(TMapRule *dest) const override;

  uint16_t FieldType = 0;
};

// An owning collection of rules in insertion order.
class TMapRules {
public:
  TMapRules() = default;
  virtual ~TMapRules() = default;
  TMapRules(const TMapRules &) = delete;
  TMapRules &operator=(const TMapRules &) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  TMapRule *GetItem(int index) const;
  void SetItem(int index, const TMapRule &value) { GetItem(index)->Assign(value); }
  void Clear() { FItems.clear(); }
  void Delete(int index);

protected:
  // Takes the rule into the collection at its end.
  TMapRule *Append(std::unique_ptr<TMapRule> rule);

private:
  friend class TMapRule;
  std::vector<std::unique_ptr<TMapRule>> FItems;
};

class TCRMapRules : public TMapRules {
public:
  TCRMapRules() = default;

  TCRMapRule *GetItem(int index) const { return static_cast<TCRMapRule *>(TMapRules::GetItem(index)); }
  // The provider's converter registry; the generic rule list has none and raises.
  virtual TConverterManager *GetConverterManager() const;

  TCRMapRule *AddRule(const std::string &fieldName, uint16_t dbType, int32_t dbLengthMin, int32_t dbLengthMax,
                      int32_t dbScaleMin, int32_t dbScaleMax, uint16_t fieldType, int32_t fieldLength,
                      int32_t fieldScale, bool ignoreErrors, const std::string &format);
  TCRMapRule *FindFieldRule(const std::string &fieldName, uint16_t dbType, int32_t dbLength,
                            int32_t dbScale) const;
  TCRMapRule *FindDBTypeRule(uint16_t dbType, int32_t dbLength, int32_t dbScale) const;
  static bool RuleMatches(const TMapRule &rule, uint16_t dbType, int32_t dbLength, int32_t dbScale);
  std::string SetRuleFormat(const TCRMapRule &rule, const std::string &format) const;

  bool Enabled = true;

protected:
  virtual std::unique_ptr<TCRMapRule> CreateMapRule() { return std::make_unique<TCRMapRule>(); }
};

} // namespace bigcommerce
