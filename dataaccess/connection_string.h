// Connection strings: name=value pairs separated by semicolons, values with quotes, semicolons or
// equals signs in double quotes. A builder owns a table of known parameters tied to the property ids
// of its owner, sets the owner's properties from a string and writes back every non-default value.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/lexer.h"
#include "foundation/value_lists.h"
#include "rtl/exceptions.h"
#include "rtl/variant.h"

namespace bigcommerce {

BC_DECLARE_EXCEPTION(EConnectionStringError, Exception)

enum TConnectionStringParamPriotity { ppLowest, ppLow, ppNormal, ppHigh, ppHighest };

// Value kinds of a parameter.
constexpr uint16_t cpkInteger = 3;
constexpr uint16_t cpkBoolean = 11;
constexpr uint16_t cpkString = 256;
constexpr uint16_t cpkEnum = 511;

// The value names of an enumeration type, in ordinal order.
using TEnumTypeInfo = std::vector<std::string>;

class TConnectionStringParam {
public:
  TConnectionStringParamPriotity Priority = ppNormal;
  std::string Name;
  std::string UpperName;
  std::vector<std::string> Synonyms;
  std::vector<std::string> UpperSynonyms;
  int32_t Code = 0;
  uint16_t DataType = cpkString;
  Variant DefaultValue;
  Variant OmitValues = Variant::Null();
  const TEnumTypeInfo *EnumType = nullptr;
  std::string EnumPrefix;

  // True when `upperName` (ASCII upper case) is the name or one of the synonyms.
  bool Matches(const std::string &upperName) const;
};

using TGetParamValueFunc = std::function<void(int32_t code, Variant &value)>;
using TSetParamValueFunc = std::function<void(int32_t code, const Variant &value)>;
using TDefaultValueHook = std::function<void(int32_t code, Variant &value)>;
using TTextFilter = std::function<std::string(int32_t code, const std::string &text)>;

class TConnectionStringBuilder;
// A class reference of TConnectionStringBuilder's kind.
using TConnectionStringBuilderClass =
    std::unique_ptr<TConnectionStringBuilder> (*)(const TGetParamValueFunc &, const TSetParamValueFunc &);

class TConnectionStringBuilder {
public:
  // Builders are made by Create, which fills the parameter table through the virtual InitParams.
  template <class T = TConnectionStringBuilder>
  static std::unique_ptr<T> Create(const TGetParamValueFunc &getValue, const TSetParamValueFunc &setValue) {
    auto builder = std::make_unique<T>(getValue, setValue);
    static_cast<TConnectionStringBuilder *>(builder.get())->InitParams();
    return builder;
  }
  template <class T = TConnectionStringBuilder>
  static std::unique_ptr<T> CreateEx(const TGetParamValueFunc &getValue, const TSetParamValueFunc &setValue,
                                     const TDefaultValueHook &defaultValueHook) {
    auto builder = std::make_unique<T>(getValue, setValue);
    builder->DefaultValueHook = defaultValueHook;
    static_cast<TConnectionStringBuilder *>(builder.get())->InitParams();
    return builder;
  }
  // The class reference of T.
  template <class T>
  static std::unique_ptr<TConnectionStringBuilder> ClassOf(const TGetParamValueFunc &getValue,
                                                           const TSetParamValueFunc &setValue) {
    return Create<T>(getValue, setValue);
  }

  // Use Create, so that the table is filled.
  TConnectionStringBuilder(const TGetParamValueFunc &getValue, const TSetParamValueFunc &setValue);
  virtual ~TConnectionStringBuilder();
  TConnectionStringBuilder(const TConnectionStringBuilder &) = delete;
  TConnectionStringBuilder &operator=(const TConnectionStringBuilder &) = delete;

  // Table.
  void AddParam(TConnectionStringParamPriotity priority, const std::string &name,
                const std::vector<std::string> &synonyms, int32_t code, uint16_t dataType,
                const Variant &defaultValue, const TEnumTypeInfo *enumType = nullptr,
                const std::string &enumPrefix = std::string());
  void AddParamEx(TConnectionStringParamPriotity priority, const std::string &name,
                  const std::vector<std::string> &synonyms, int32_t code, uint16_t dataType,
                  const Variant &defaultValue, const std::vector<Variant> &omitValues,
                  const TEnumTypeInfo *enumType = nullptr, const std::string &enumPrefix = std::string());
  void RemoveParamByCode(int32_t code);
  TConnectionStringParam *GetParam(int index) const { return Params.at(index).get(); }
  int GetParamCount() const { return static_cast<int>(Params.size()); }
  int IndexOfCode(int32_t code) const;
  int IndexOfName(const std::string &name) const;
  int IndexOfNameAndPriority(TConnectionStringParamPriotity priority, const std::string &name) const;
  TConnectionStringParam *FindParamByCode(int32_t code) const;
  TConnectionStringParam *FindParamByName(const std::string &name) const;
  // The own parameters followed by the extension builder's (not owned by the result).
  std::vector<TConnectionStringParam *> GetAllParams() const;
  static bool IsNameInList(const std::vector<std::string> &names, const std::string &name);

  // Extension builder.
  virtual void SetExtBuilderClass(TConnectionStringBuilderClass builderClass);
  void ChangeExtBuilderClass(TConnectionStringBuilderClass builderClass);
  virtual void FreeExtBuilder();
  TConnectionStringBuilder *GetExtBuilder() const { return ExtBuilder.get(); }
  TConnectionStringBuilderClass GetExtBuilderClass() const { return ExtBuilderClass; }
  void SetReadTextFilter(const TTextFilter &filter);
  void SetWriteTextFilter(const TTextFilter &filter);

  // Reading and writing.
  void SetConnectionString(const std::string &text);
  virtual void ApplyConnectionString(const std::string &text);
  virtual void SetDefaultValues();
  std::string GetConnectionString();
  std::string GetChangedParamNames();

  // Quoting.
  static std::string QuoteValue(const std::string &value);
  static std::string QuoteName(const std::string &name);
  // A value in double quotes whose inner double quotes are all doubled.
  static bool IsQuotedValue(const std::string &value);
  static std::string GetCharsToQuote() { return "\";="; }
  // The value without its enclosing double quotes (trimmed, inner pairs made single).
  static std::string UnquoteValue(const std::string &value, bool &wasQuoted);
  static void AppendNameValue(std::string &text, const std::string &name, const std::string &value);
  static void AppendNameValueEx(std::string &text, const std::string &name, const std::string &value,
                                bool withValues);
  static void AppendItem(std::string &text, const std::string &item);

  // Hooks.
  virtual bool IsSkippedParam(int32_t) const { return false; }
  virtual bool IsIgnoredParam(const std::string &, const std::string &) const { return false; }
  // Pairs that no table claimed; the base drops the ignored ones, a subclass may claim the rest.
  virtual void ProcessExtraParams(TStrValueStringList &pairs);
  virtual void AppendExtraParams(std::string &, bool) {}
  virtual void CheckPair(const std::string &, const std::string &, bool) {}
  // Whether error texts must hide the parameter's value (passwords, tokens, keys).
  virtual bool IsSecretParam(const TConnectionStringParam &param) const;

  virtual Variant GetParamValue(const TConnectionStringParam &param);
  virtual void SetParamValue(const TConnectionStringParam &param, const Variant &value);
  virtual std::string ParamValueToText(const TConnectionStringParam &param, const Variant &value);
  virtual Variant TextToParamValue(const TConnectionStringParam &param, const std::string &text);
  virtual Variant GetDefaultValue(const TConnectionStringParam &param);

  TDefaultValueHook DefaultValueHook;

protected:
  virtual void InitParams() {}
  virtual void ProcessParamValue(const TConnectionStringParam &param, const std::string &text);
  virtual void ValueToConnectionText(std::string &text, const TConnectionStringParam &param, bool withValues);

  std::vector<std::unique_ptr<TConnectionStringParam>> Params;
  TGetParamValueFunc GetValue;
  TSetParamValueFunc SetValue;
  TTextFilter ReadTextFilter;
  TTextFilter WriteTextFilter;
  TConnectionStringBuilderClass ExtBuilderClass = nullptr;
  std::unique_ptr<TConnectionStringBuilder> ExtBuilder;

private:
  void ApplyTable(TStrValueStringList &pairs);
  void WriteTable(std::string &text, bool withValues);
  std::string WriteAll(bool withValues);
  std::string DefaultText(const TConnectionStringParam &param, const Variant &value);
  void AddParamObject(std::unique_ptr<TConnectionStringParam> param);
  bool Restoring = false;
};

// The common base of the provider builders.
class TCRConnectionStringBuilder : public TConnectionStringBuilder {
public:
  using TConnectionStringBuilder::TConnectionStringBuilder;
  bool IsSkippedParam(int32_t code) const override { return code == -8; }
};

// The lexer of connection strings: no keywords, no comments, and only the double quote opens a string.
class TConnectionStringParser : public TParser {
public:
  explicit TConnectionStringParser(const std::string &text);

protected:
  void InitParser() override;
  bool IsStringQuote(char ch) const override { return ch == '"'; }
};

// The pairs of `text` in order, names and values trimmed and values unquoted. Unless allowDuplicates,
// a name given twice (without regard to case) raises.
std::unique_ptr<TStrValueStringList> ParseConnectionString(TConnectionStringBuilder *builder,
                                                           const std::string &text, bool allowDuplicates);

} // namespace bigcommerce
