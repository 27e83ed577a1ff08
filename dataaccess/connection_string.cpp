// Connection-string grammar, parameter tables and the builder's reading and writing.
#include "dataaccess/connection_string.h"

#include <algorithm>

#include "rtl/format.h"
#include "rtl/startup.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Property ids whose values are secrets: the password, the HTTP password and token, the proxy, TLS key
// and SSH passwords, and the service's authentication and access tokens.
bool IsSecretCode(int32_t code) {
  switch (code) {
  case 2:
  case 52:
  case 53:
  case 60:
  case 73:
  case 78:
  case 82:
  case 2903:
  case 2906:
    return true;
  default:
    return false;
  }
}

// A function-local static is constructed once, on first call, so every parser can point at the
// same empty keyword list without owning or copying it.
const TLexemList &EmptyKeywordTable() {
  static const TLexemList empty;
  return empty;
}

// The registered lambda only calls EmptyKeywordTable, so the shared empty table is constructed
// when this startup hook runs rather than during the first parse.
BC_STARTUP(
    CRConnectionString, sbDataAccess + 40, [] { EmptyKeywordTable(); }, nullptr);

} // namespace

// Callers must pass text that is already upper-cased, as IndexOfName and IndexOfNameAndPriority
// do. Case is ignored only because both sides were upper-cased beforehand; AddParamObject fills
// the stored side.
bool TConnectionStringParam::Matches(const std::string &upperName) const {
  return upperName == UpperName ||
         std::find(UpperSynonyms.begin(), UpperSynonyms.end(), upperName) != UpperSynonyms.end();
}

// ---- lexer and grammar ----

TConnectionStringParser::TConnectionStringParser(const std::string &text) : TParser(text) {
  // The qualified call fixes this class's version; from inside a constructor a virtual call could
  // not reach a subclass override in any case.
  TConnectionStringParser::InitParser();
}

void TConnectionStringParser::InitParser() {
  // The base setup runs first, so the keyword table and comment settings below replace its values
  // instead of being replaced by them.
  TParser::InitParser();
  KeywordLexems = &EmptyKeywordTable();
  // "/*" is ordinary text here: a comment would swallow the pairs after it.
  CommentBegin.clear();
}

// Each segment is read as a name up to '=', ';' or the end, then as a value up to ';' or the end.
// For example, `a=1; B="x;y"` gives a=1 and B=x;y, because the quoted string is a single lexem and
// its semicolon does not end the pair.
std::unique_ptr<TStrValueStringList> ParseConnectionString(TConnectionStringBuilder *builder,
                                                           const std::string &text, bool allowDuplicates) {
  auto pairs = std::make_unique<TStrValueStringList>();
  TConnectionStringParser parser(Trim(text));
  // Blanks are kept as lexems, so spaces inside an unquoted name or value survive; only the ends
  // are trimmed afterwards.
  parser.IgnoreBlanks = false;
  parser.NoLineComments = true;
  // String lexems keep their quotes, so UnquoteValue can tell a quoted value from a bare one and
  // set wasQuoted.
  parser.KeepQuotes = true;
  std::string lexem;
  // This start value only lets the loop run once; the first GetNext overwrites code.
  int code = lcSemicolon;
  // After each pass, code holds the lexem that ended the segment just read, so parsing stops once
  // a name or a value read reaches lxEnd.
  while (code != lxEnd) {
    std::string name;
    for (code = parser.GetNext(lexem); code != lcEqual && code != lcSemicolon && code != lxEnd;
         code = parser.GetNext(lexem))
      name += lexem;
    name = Trim(name);
    // A quoted name such as `"a=b"=1` loses its quotes and its doubled inner quotes here, so a
    // name written by QuoteName reads back unchanged.
    if (TConnectionStringBuilder::IsQuotedValue(name)) // trimmed inside, as values are
      name = Trim(StringReplace(name.substr(1, name.size() - 2), "\"\"", "\"", rfReplaceAll));
    // Text such as `=5` has an '=' with nothing before it and raises. An empty segment, such as
    // `;;` or a trailing ';', is instead skipped by the next check.
    if (code == lcEqual && name.empty())
      throw EConnectionStringError("Connection parameter name missing");
    if (name.empty())
      continue;
    // A segment without "=" is a name with an empty value; the next segment stays a pair of its own.
    std::string value;
    // When the name ended at ';' or the end, the value stays empty and code is not advanced, so
    // that same terminator also ends this pair.
    if (code == lcEqual)
      for (code = parser.GetNext(lexem); code != lcSemicolon && code != lxEnd; code = parser.GetNext(lexem))
        value += lexem;
    bool wasQuoted;
    // Trimming comes first, so a quoted value surrounded by spaces is still recognised as quoted:
    // ` "a""b" ` becomes a"b with wasQuoted set to true.
    value = TConnectionStringBuilder::UnquoteValue(Trim(value), wasQuoted);
    // The hook sees each pair before the duplicate check, so a subclass can reject a pair even in
    // a string that would fail later on a repeated name.
    if (builder)
      builder->CheckPair(name, value, wasQuoted);
    // When duplicates are refused, the second occurrence raises; when they are allowed, both pairs
    // are kept in their order.
    if (!allowDuplicates && pairs->IndexOf(name) >= 0)
      throw EConnectionStringError(Format("Connection parameter can't be added twice: %s", {name}));
    pairs->Add(name, value);
  }
  return pairs;
}

// ---- quoting ----

bool TConnectionStringBuilder::IsQuotedValue(const std::string &value) {
  // At least two characters are required, so a lone `"` is not taken as quoted even though it is
  // both the first and the last character.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"')
    return false;
  // Every inner double quote must be doubled, or the value would end early and let the rest of it
  // read as further pairs.
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] != '"')
      continue;
    // The test `i + 2 < size` stops the closing quote from counting as the second half of a pair.
    // `"a"""` gives true, with inner text a"", while `"a""` gives false because its last quote
    // cannot pair.
    if (i + 2 < value.size() && value[i + 1] == '"')
      ++i;
    else
      return false;
  }
  return true;
}

namespace {

// Casting to uint8_t keeps bytes of 0x80 and above, as found in UTF-8 text, from reading as
// negative, so they are not treated as control characters.
bool HasControlChar(const std::string &text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; });
}

// Every inner quote is doubled before the text is wrapped, which is the form IsQuotedValue
// accepts. For example, a"b becomes "a""b".
std::string DoubleQuoted(const std::string &text) {
  return "\"" + StringReplace(text, "\"", "\"\"", rfReplaceAll) + "\"";
}

} // namespace

// Every value that the grammar would read differently is quoted: one holding a quote, a separator
// or a control character (unquoted, the lexer refuses those); quotes that are part of the value
// are doubled, so they read back as part of it.
std::string TConnectionStringBuilder::QuoteValue(const std::string &value) {
  // A value containing none of `"`, `;` or `=`, and no control character, is written bare: abc
  // stays abc, while a;b becomes "a;b".
  if (value.find_first_of(GetCharsToQuote()) == std::string::npos && !HasControlChar(value))
    return value;
  return DoubleQuoted(value);
}

// A name is quoted on the same terms (a single quote too, which would open a literal); reading a
// name that is one quoted literal takes the quotes off again.
std::string TConnectionStringBuilder::QuoteName(const std::string &name) {
  // A name is also quoted when it contains a single quote, which values do not check for.
  if (name.find_first_of(GetCharsToQuote() + "'") == std::string::npos && !HasControlChar(name))
    return name;
  return DoubleQuoted(name);
}

std::string TConnectionStringBuilder::UnquoteValue(const std::string &value, bool &wasQuoted) {
  // wasQuoted depends only on the first and last characters.
  wasQuoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
  if (!wasQuoted)
    return value;
  // Spaces just inside the quotes are trimmed as well, so `" x "` reads back as x.
  return StringReplace(Trim(value.substr(1, value.size() - 2)), "\"\"", "\"", rfReplaceAll);
}

// Empty items are dropped, and ';' is added only between items, so this call never adds a leading
// or doubled separator.
void TConnectionStringBuilder::AppendItem(std::string &text, const std::string &item) {
  if (item.empty())
    return;
  if (!text.empty())
    text += ";";
  text += item;
}

void TConnectionStringBuilder::AppendNameValueEx(std::string &text, const std::string &name,
                                                 const std::string &value, bool withValues) {
  // Without values, only the quoted name is written; GetChangedParamNames relies on this to list
  // the names of non-default parameters.
  AppendItem(text, withValues ? QuoteName(name) + "=" + QuoteValue(value) : QuoteName(name));
}

void TConnectionStringBuilder::AppendNameValue(std::string &text, const std::string &name,
                                               const std::string &value) {
  AppendNameValueEx(text, name, value, true);
}

// ---- table ----

TConnectionStringBuilder::TConnectionStringBuilder(const TGetParamValueFunc &getValue,
                                                   const TSetParamValueFunc &setValue)
    : GetValue(getValue), SetValue(setValue) {
  // Both callbacks are required, because every read and write of a parameter value goes through
  // them.
  if (!GetValue || !SetValue)
    throw EAssertionFailed("Assertion failure (CRConnectionString)");
}

TConnectionStringBuilder::~TConnectionStringBuilder() = default;

void TConnectionStringBuilder::AddParamObject(std::unique_ptr<TConnectionStringParam> param) {
  // The upper-cased forms are computed once here, so that lookups can compare by plain equality.
  param->UpperName = UpperCase(param->Name);
  for (const std::string &s : param->Synonyms)
    param->UpperSynonyms.push_back(UpperCase(s));
  // A code already in the table has its entry replaced in place, keeping its position and
  // therefore its write order within its priority. A new code is appended.
  int i = IndexOfCode(param->Code);
  if (i >= 0)
    Params[i] = std::move(param);
  else
    Params.push_back(std::move(param));
}

void TConnectionStringBuilder::AddParam(TConnectionStringParamPriotity priority, const std::string &name,
                                        const std::vector<std::string> &synonyms, int32_t code,
                                        uint16_t dataType, const Variant &defaultValue,
                                        const TEnumTypeInfo *enumType, const std::string &enumPrefix) {
  auto p = std::make_unique<TConnectionStringParam>();
  p->Priority = priority;
  p->Name = name;
  p->Synonyms = synonyms;
  p->Code = code;
  p->DataType = dataType;
  p->DefaultValue = defaultValue;
  p->EnumType = enumType;
  p->EnumPrefix = enumPrefix;
  AddParamObject(std::move(p));
}

void TConnectionStringBuilder::AddParamEx(TConnectionStringParamPriotity priority, const std::string &name,
                                          const std::vector<std::string> &synonyms, int32_t code,
                                          uint16_t dataType, const Variant &defaultValue,
                                          const std::vector<Variant> &omitValues,
                                          const TEnumTypeInfo *enumType, const std::string &enumPrefix) {
  AddParam(priority, name, synonyms, code, dataType, defaultValue, enumType, enumPrefix);
  // The omit values are copied into a variant array with bounds 0 to n-1, which
  // ValueToConnectionText later reads by those bounds.
  Variant omit = VarArrayCreate({0, static_cast<int32_t>(omitValues.size()) - 1}, varVariant);
  for (size_t i = 0; i < omitValues.size(); ++i)
    VarArrayPut(omit, {static_cast<int32_t>(i)}, omitValues[i]);
  // AddParam has just stored a parameter with this code, so IndexOfCode finds it here.
  Params[IndexOfCode(code)]->OmitValues = omit;
}

void TConnectionStringBuilder::RemoveParamByCode(int32_t code) {
  // Only the first match is removed. Entries added through AddParamObject have unique codes, so
  // there is at most one match for those.
  auto it = std::find_if(Params.begin(), Params.end(), [code](const auto &p) { return p->Code == code; });
  if (it != Params.end())
    Params.erase(it);
}

int TConnectionStringBuilder::IndexOfCode(int32_t code) const {
  for (int i = GetParamCount() - 1; i >= 0; --i)
    if (Params[i]->Code == code)
      return i;
  return -1;
}

int TConnectionStringBuilder::IndexOfName(const std::string &name) const {
  std::string upper = UpperCase(name);
  // When two parameters share a name or synonym, the first one in table order wins.
  for (int i = 0; i < GetParamCount(); ++i)
    if (Params[i]->Matches(upper))
      return i;
  return -1;
}

// ApplyTable uses this so that a pair is claimed only during the pass for its parameter's
// priority.
int TConnectionStringBuilder::IndexOfNameAndPriority(TConnectionStringParamPriotity priority,
                                                     const std::string &name) const {
  std::string upper = UpperCase(name);
  for (int i = 0; i < GetParamCount(); ++i)
    if (Params[i]->Priority == priority && Params[i]->Matches(upper))
      return i;
  return -1;
}

TConnectionStringParam *TConnectionStringBuilder::FindParamByCode(int32_t code) const {
  int i = IndexOfCode(code);
  if (i >= 0)
    return Params[i].get();
  // The extension builder is consulted only when the own table lacks the code, so own entries
  // shadow its entries; FindParamByName follows the same order.
  return ExtBuilder ? ExtBuilder->FindParamByCode(code) : nullptr;
}

TConnectionStringParam *TConnectionStringBuilder::FindParamByName(const std::string &name) const {
  int i = IndexOfName(name);
  if (i >= 0)
    return Params[i].get();
  return ExtBuilder ? ExtBuilder->FindParamByName(name) : nullptr;
}

std::vector<TConnectionStringParam *> TConnectionStringBuilder::GetAllParams() const {
  std::vector<TConnectionStringParam *> all;
  for (const auto &p : Params)
    all.push_back(p.get());
  // Only the extension builder's own table is added, not the table of any extension it has itself.
  if (ExtBuilder)
    for (const auto &p : ExtBuilder->Params)
      all.push_back(p.get());
  return all;
}

bool TConnectionStringBuilder::IsNameInList(const std::vector<std::string> &names, const std::string &name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string &n) { return SameText(n, name); });
}

// ---- extension builder ----

void TConnectionStringBuilder::FreeExtBuilder() {
  ExtBuilder.reset();
}

// Any previous extension builder is destroyed first, so pointers obtained earlier from
// GetExtBuilder or GetAllParams into it no longer point at live objects.
void TConnectionStringBuilder::SetExtBuilderClass(TConnectionStringBuilderClass builderClass) {
  FreeExtBuilder();
  ExtBuilderClass = builderClass;
  if (!builderClass)
    return;
  ExtBuilder = builderClass(GetValue, SetValue);
  // The hook and filters are copied at this moment. A later change to DefaultValueHook is not
  // passed on, whereas SetReadTextFilter and SetWriteTextFilter do forward to the extension
  // builder.
  ExtBuilder->DefaultValueHook = DefaultValueHook;
  ExtBuilder->ReadTextFilter = ReadTextFilter;
  ExtBuilder->WriteTextFilter = WriteTextFilter;
}

void TConnectionStringBuilder::ChangeExtBuilderClass(TConnectionStringBuilderClass builderClass) {
  // An extension builder of the same class is kept, not rebuilt.
  if (builderClass != ExtBuilderClass)
    SetExtBuilderClass(builderClass);
}

void TConnectionStringBuilder::SetReadTextFilter(const TTextFilter &filter) {
  ReadTextFilter = filter;
  if (ExtBuilder)
    ExtBuilder->SetReadTextFilter(filter);
}

void TConnectionStringBuilder::SetWriteTextFilter(const TTextFilter &filter) {
  WriteTextFilter = filter;
  if (ExtBuilder)
    ExtBuilder->SetWriteTextFilter(filter);
}

// ---- values ----

bool TConnectionStringBuilder::IsSecretParam(const TConnectionStringParam &param) const {
  // The fixed codes are checked first, then the names: any name or synonym containing PASSWORD,
  // PWD, TOKEN or SECRET counts, so a synonym ProxyPwd (upper-cased to PROXYPWD) makes the
  // parameter secret.
  if (IsSecretCode(param.Code))
    return true;
  auto secretName = [](const std::string &upper) {
    return upper.find("PASSWORD") != std::string::npos || upper.find("PWD") != std::string::npos ||
           upper.find("TOKEN") != std::string::npos || upper.find("SECRET") != std::string::npos;
  };
  return secretName(param.UpperName) ||
         std::any_of(param.UpperSynonyms.begin(), param.UpperSynonyms.end(), secretName);
}

Variant TConnectionStringBuilder::GetParamValue(const TConnectionStringParam &param) {
  Variant value;
  // The value starts default-constructed, and whatever the getter leaves in it is returned.
  GetValue(param.Code, value);
  return value;
}

void TConnectionStringBuilder::SetParamValue(const TConnectionStringParam &param, const Variant &value) {
  SetValue(param.Code, value);
}

Variant TConnectionStringBuilder::GetDefaultValue(const TConnectionStringParam &param) {
  Variant value = param.DefaultValue;
  // The hook receives a copy of the table default and may change it; the stored DefaultValue
  // itself is not modified.
  if (DefaultValueHook)
    DefaultValueHook(param.Code, value);
  return value;
}

Variant TConnectionStringBuilder::TextToParamValue(const TConnectionStringParam &param,
                                                   const std::string &source) {
  // The read filter sees the raw text together with the parameter code, before any conversion.
  std::string text = ReadTextFilter ? ReadTextFilter(param.Code, source) : source;
  switch (param.DataType) {
  case cpkInteger:
    return Variant(StrToInt(text));
  case cpkBoolean:
    return Variant(StrToBool(text));
  case cpkString:
    return Variant(text);
  // Names are first matched without regard to case, then matched again with EnumPrefix put in
  // front. With prefix cm and names {cmNone, cmFull}, the text full fails the first loop and
  // matches cmFull in the second, giving 1.
  case cpkEnum: {
    if (param.EnumType) {
      const TEnumTypeInfo &names = *param.EnumType;
      for (size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], text))
          return Variant(static_cast<int32_t>(i));
      if (!param.EnumPrefix.empty())
        for (size_t i = 0; i < names.size(); ++i)
          if (SameText(names[i], param.EnumPrefix + text))
            return Variant(static_cast<int32_t>(i));
    }
    // Text that matches no name, or a missing EnumType, yields the default value instead of
    // raising.
    return param.DefaultValue;
  }
  default:
    // This throws a plain Exception, so ProcessParamValue wraps it in a message that names the
    // parameter.
    throw Exception("Unknown parameter type");
  }
}

std::string TConnectionStringBuilder::ParamValueToText(const TConnectionStringParam &param,
                                                       const Variant &source) {
  // Deref comes first, so a by-reference variant is judged by the value it refers to.
  Variant value = source.Deref();
  if (value.IsEmpty())
    throw Exception("Value can't be Empty");
  if (value.IsNull())
    throw Exception("Value can't be Null");
  if (value.VType() == varUnknown)
    throw Exception("Value can't be Unknown");
  std::string text;
  switch (param.DataType) {
  case cpkInteger:
    if (VarIsStr(value))
      text = value.AsString();
    else if (VarIsOrdinal(value))
      text = value.VType() == varUInt64 ? UIntToStr(value.AsUInt64()) : IntToStr(value.AsInt64());
    else
      throw Exception("Could not convert into ordinal value");
    break;
  case cpkBoolean:
    if (VarIsStr(value))
      text = value.AsString();
    else if (value.VType() == varBoolean)
      text = value.AsBoolean() ? "True" : "False";
    else
      throw Exception("Could not convert into boolean value");
    break;
  case cpkString:
    text = VarToStr(value);
    break;
  case cpkEnum:
    // A string value passes through as given, without a check that it names a member.
    if (VarIsStr(value)) {
      text = value.AsString();
    } else if (VarIsOrdinal(value)) {
      int64_t ordinal = value.AsInt64();
      if (!param.EnumType || ordinal < 0 || ordinal >= static_cast<int64_t>(param.EnumType->size()))
        throw Exception("Could not convert into enumeration");
      text = (*param.EnumType)[static_cast<size_t>(ordinal)];
      // The prefix is stripped, mirroring the second loop of TextToParamValue, so cmFull is
      // written as Full and reads back to the same ordinal.
      if (!param.EnumPrefix.empty() && text.compare(0, param.EnumPrefix.size(), param.EnumPrefix) == 0)
        text = text.substr(param.EnumPrefix.size());
    } else {
      throw Exception("Could not convert into enumeration");
    }
    break;
  default:
    throw Exception("Unknown parameter type");
  }
  // The write filter is applied last, to the finished text of every type, including text that came
  // in as a string.
  return WriteTextFilter ? WriteTextFilter(param.Code, text) : text;
}

void TConnectionStringBuilder::ProcessParamValue(const TConnectionStringParam &param,
                                                 const std::string &text) {
  try {
    SetParamValue(param, TextToParamValue(param, text));
  } catch (const EConnectionStringError &) {
    throw;
  } catch (const Exception &e) {
    std::string shown = text, inner = e.Message;
    // For a secret parameter, the value is masked both in the shown pair and inside the inner
    // message. Empty text is skipped because there is nothing to hide.
    if (IsSecretParam(param)) {
      shown = "********";
      if (!text.empty())
        inner = StringReplace(inner, text, shown, rfReplaceAll);
    }
    throw EConnectionStringError(
        Format("Invalid connection parameter or value:\r\n  %s=%s", {param.Name, shown}) + "\r\n" + inner);
  }
}

// ---- reading ----

void TConnectionStringBuilder::ApplyTable(TStrValueStringList &pairs) {
  // Higher priorities are applied first, so a ppHighest parameter is set before lower ones
  // wherever it appears in the string; within one priority, the string's order holds.
  for (int priority = ppHighest; priority >= ppLowest; --priority) {
    int i = 0;
    while (i < pairs.GetCount()) {
      int index =
          IndexOfNameAndPriority(static_cast<TConnectionStringParamPriotity>(priority), pairs.GetKey(i));
      if (index < 0) {
        ++i;
        continue;
      }
      std::string value = pairs.GetValue(i);
      // The pair is deleted before it is processed, and i is not advanced because the next pair
      // moves into slot i. What remains in the list afterwards is unclaimed.
      pairs.Delete(i);
      const TConnectionStringParam &param = *Params[index];
      // A skipped parameter still consumes its pair, so its name is not reported as unknown.
      if (!IsSkippedParam(param.Code))
        ProcessParamValue(param, value);
    }
  }
}

void TConnectionStringBuilder::ProcessExtraParams(TStrValueStringList &pairs) {
  // The list is walked backwards, so each Delete shifts only entries that have already been
  // visited.
  for (int i = pairs.GetCount() - 1; i >= 0; --i)
    if (IsIgnoredParam(pairs.GetKey(i), pairs.GetValue(i)))
      pairs.Delete(i);
}

void TConnectionStringBuilder::ApplyConnectionString(const std::string &text) {
  // This builder is passed as the CheckPair hook, and duplicate names are refused.
  std::unique_ptr<TStrValueStringList> pairs = ParseConnectionString(this, text, false);
  ApplyTable(*pairs);
  // The extension builder sees only the pairs that the own table did not claim.
  if (ExtBuilder)
    ExtBuilder->ApplyTable(*pairs);
  ProcessExtraParams(*pairs);
  if (ExtBuilder)
    ExtBuilder->ProcessExtraParams(*pairs);
  // Only the first leftover name is reported.
  if (pairs->GetCount() > 0)
    throw EConnectionStringError(Format("Connection parameter name is unknown: %s", {pairs->GetKey(0)}));
}

void TConnectionStringBuilder::SetDefaultValues() {
  for (const auto &p : Params) {
    if (IsSkippedParam(p->Code))
      continue;
    Variant value = GetDefaultValue(*p);
    // A Null default means there is no default, so the owner's property is left as it is.
    if (!value.IsNull())
      SetParamValue(*p, value);
  }
}

void TConnectionStringBuilder::SetConnectionString(const std::string &text) {
  // The current state is rendered first, both to skip an unchanged string and to restore it on
  // failure. The comparison is on text, so a string differing only in spacing or order is applied
  // again.
  std::string current = GetConnectionString();
  if (text == current)
    return;
  // Defaults are reset before applying, so any parameter absent from the text ends at its default
  // instead of keeping its old value.
  try {
    if (ExtBuilder)
      ExtBuilder->SetDefaultValues();
    SetDefaultValues();
    ApplyConnectionString(text);
  } catch (...) {
    // Put the previous settings back; a failure while doing so leaves the first error standing.
    if (!Restoring) {
      // While restoring, a failure in the nested call skips this block and rethrows, and that
      // error is swallowed below, so restoring never recurses a second time.
      Restoring = true;
      try {
        SetConnectionString(current);
      } catch (...) {
      }
      Restoring = false;
    }
    throw;
  }
}

// ---- writing ----

std::string TConnectionStringBuilder::DefaultText(const TConnectionStringParam &param, const Variant &value) {
  // An Empty variant gives empty text, which is how an Empty default or omit value is compared.
  return value.IsEmpty() ? std::string() : ParamValueToText(param, value);
}

void TConnectionStringBuilder::ValueToConnectionText(std::string &text, const TConnectionStringParam &param,
                                                     bool withValues) {
  try {
    Variant value = GetParamValue(param);
    // A Null value counts as not set, and nothing is written for it.
    if (value.IsNull())
      return;
    // An empty string held by a non-string parameter is also left out.
    if (param.DataType != cpkString && VarIsStr(value) && value.AsString().empty())
      return;
    std::string valueText = ParamValueToText(param, value);
    Variant def = GetDefaultValue(param);
    // With a Null default, the value is always written. Otherwise it is written only when its text
    // differs from the default's text and from every omit value's text: with default 0 and omit
    // {-1}, the value 5 is written, while 0 and -1 are left out.
    bool write = def.IsNull();
    if (!write) {
      write = valueText != DefaultText(param, def);
      if (write && !param.OmitValues.IsNull()) {
        if (VarIsArray(param.OmitValues)) {
          for (int32_t i = VarArrayLowBound(param.OmitValues, 1);
               write && i <= VarArrayHighBound(param.OmitValues, 1); ++i)
            write = valueText != DefaultText(param, VarArrayGet(param.OmitValues, {i}));
        } else {
          write = valueText != DefaultText(param, param.OmitValues);
        }
      }
    }
    if (write)
      AppendNameValueEx(text, param.Name, valueText, withValues);
  } catch (const EConnectionStringError &) {
    throw;
  } catch (const Exception &e) {
    // The message names the parameter but not its value, whether or not the parameter is secret.
    throw EConnectionStringError(Format("Internal error\r\nConnection parameter: %s", {param.Name}) + "\r\n" +
                                 e.Message);
  }
}

void TConnectionStringBuilder::WriteTable(std::string &text, bool withValues) {
  // This uses the same priority order as ApplyTable; within one priority, table order decides the
  // output order.
  for (int priority = ppHighest; priority >= ppLowest; --priority)
    for (const auto &p : Params)
      if (p->Priority == priority && !IsSkippedParam(p->Code))
        ValueToConnectionText(text, *p, withValues);
}

// The order is: own table, then the extension table, then the extra pairs of each builder.
std::string TConnectionStringBuilder::WriteAll(bool withValues) {
  std::string text;
  WriteTable(text, withValues);
  if (ExtBuilder)
    ExtBuilder->WriteTable(text, withValues);
  AppendExtraParams(text, withValues);
  if (ExtBuilder)
    ExtBuilder->AppendExtraParams(text, withValues);
  return text;
}

std::string TConnectionStringBuilder::GetConnectionString() {
  return WriteAll(true);
}

std::string TConnectionStringBuilder::GetChangedParamNames() {
  return WriteAll(false);
}

} // namespace bigcommerce
