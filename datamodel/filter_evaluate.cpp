// Evaluation of filter expressions over one row, the filter text of a data, and constraint checks.
#include <cmath>
#include <limits>
#include <vector>

#include "datamodel/data.h"
#include "datamodel/filter_expression.h"
#include "datamodel/sql_timestamp_variant.h"
#include "rtl/datetime.h"
#include "rtl/format_settings.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

bool IsCalcField(const TFieldDesc *field) {
  return field->FieldDescKind == fdkCalculated || field->FieldDescKind == fdkInternalCalc;
}

// Only field nodes of the five date and timestamp codes count; text compared with them is read as
// a date.
bool IsDateField(const TExpressionNode *node) {
  if (node->NodeType != ntField)
    return false;
  uint16_t t = node->FieldDesc->DataType;
  return t == dtDate || t == dtTime || t == dtDateTime || t == dtSQLTimeStamp || t == dtSQLTimeStampOffset;
}

// A field or value node keeps its function node in LeftOperand.
bool CarriesFunction(const TExpressionNode *node) {
  return (node->NodeType == ntField || node->NodeType == ntValue) && node->LeftOperand;
}

bool IsArithmetic(TExpressionType t) {
  return t == ntPlus || t == ntMinus || t == ntMul || t == ntDiv;
}

// Read as a Boolean; no value counts as false.
bool Truth(const Variant &v) {
  return !VarIsEmptyOrNull(v) && v.AsBoolean();
}

std::u16string Chars(const Variant &v) {
  return VarToWideStr(v);
}

// "%" and "*" match any run, "_" one character; a backslash makes the next of "%*\_" literal.
// The pattern is read into steps first; the match then backtracks only to the last run, which
// keeps it within value length x pattern length steps whatever the pattern.
bool Matches(const std::u16string &value, const std::u16string &pattern) {
  enum TStepKind : uint8_t { skRun, skOne, skChar };
  struct TStep {
    TStepKind Kind;
    char16_t Char;
  };
  std::vector<TStep> steps;
  for (size_t pi = 0; pi < pattern.size(); ++pi) {
    char16_t c = pattern[pi];
    if (c == u'%' || c == u'*') {
      // Consecutive % and * merge into one run step.
      if (steps.empty() || steps.back().Kind != skRun)
        steps.push_back({skRun, 0});
    } else if (c == u'_') {
      steps.push_back({skOne, 0});
    } else {
      // A backslash before any other character, or at the pattern's end, stays a literal
      // backslash.
      if (c == u'\\' && pi + 1 < pattern.size()) {
        const char16_t n = pattern[pi + 1];
        if (n == u'%' || n == u'*' || n == u'\\' || n == u'_') {
          c = n;
          ++pi;
        }
      }
      steps.push_back({skChar, c});
    }
  }
  const size_t none = size_t(-1);
  size_t vi = 0, si = 0, runStep = none, runFrom = 0;
  while (vi < value.size()) {
    // A one-character step, or a character step equal to the value's character, advances both
    // sides.
    if (si < steps.size() &&
        (steps[si].Kind == skOne || (steps[si].Kind == skChar && steps[si].Char == value[vi]))) {
      ++vi;
      ++si;
    } else if (si < steps.size() && steps[si].Kind == skRun) {
      // Records where the run began, so a later mismatch can retry with the run one character
      // longer.
      runStep = si++;
      runFrom = vi;
    } else if (runStep != none) {
      // The last run takes one more character and the steps after it start again.
      si = runStep + 1;
      vi = ++runFrom;
    } else {
      return false;
    }
  }
  // Trailing runs match the empty rest, so "ab" matches "ab%".
  while (si < steps.size() && steps[si].Kind == skRun)
    ++si;
  return si == steps.size();
}

TDateTime AsDate(const Variant &v) {
  // Text is parsed with the default format settings; any other kind is taken as a date number.
  return VarIsStr(v) ? StrToDate(VarToStr(v), DefaultFormatSettings()) : v.AsDouble();
}

TDateTime AsTime(const Variant &v) {
  return VarIsStr(v) ? StrToTime(VarToStr(v), DefaultFormatSettings()) : v.AsDouble();
}

// Applies the function that `node` carries to its non-null value.
Variant ApplyFunction(const TExpressionNode *node, const Variant &v) {
  uint16_t y, m, d, h, n, s, ms;
  switch (node->LeftOperand->NodeType) {
  case ntLower:
    return Variant(LowerCase(VarToStr(v)));
  case ntUpper:
    return Variant(UpperCase(VarToStr(v)));
  case ntYear:
  case ntMonth:
  case ntDay: {
    DecodeDate(AsDate(v), y, m, d);
    auto t = node->LeftOperand->NodeType;
    return Variant(int32_t(t == ntYear ? y : t == ntMonth ? m : d));
  }
  case ntHour:
  case ntMinute:
  case ntSecond: {
    DecodeTime(AsTime(v), h, n, s, ms);
    auto t = node->LeftOperand->NodeType;
    return Variant(int32_t(t == ntHour ? h : t == ntMinute ? n : s));
  }
  case ntDate:
    // Date keeps the whole days, so 2.75 gives 2; Time below keeps the fraction, so 2.75 gives
    // 0.75.
    return Variant::FromDate(VarIsStr(v) ? AsDate(v) : std::trunc(v.AsDouble()));
  case ntTime: {
    if (VarIsStr(v))
      return Variant::FromDate(AsTime(v));
    double x = v.AsDouble();
    return Variant::FromDate(x - std::trunc(x));
  }
  case ntTrim:
    return Variant(Trim(Chars(v)));
  case ntTrimLeft:
    return Variant(TrimLeft(Chars(v)));
  case ntTrimRight:
    return Variant(TrimRight(Chars(v)));
  case ntSubstring: {
    // Counted in characters, so a multi-byte character is never cut.
    std::u16string text = Chars(v);
    // start is 1-based and raised to 1 when lower, and length defaults to the rest of the text.
    // "hello" with 2 and 3 gives "ell". A start past the end, or a length of 0 or less, gives
    // empty text.
    int64_t start = node->RightOperand->Value.AsInt64();
    bool hasLength = node->RightOperand->RightOperand != nullptr;
    int64_t length = hasLength ? node->RightOperand->RightOperand->Value.AsInt64() : int64_t(text.size());
    if (start < 1)
      start = 1;
    if (start > int64_t(text.size()) || length <= 0)
      return Variant(std::string());
    return Variant(VarToStr(Variant(text.substr(size_t(start - 1), size_t(length)))));
  }
  default:
    throw Exception("Internal error in MemData.\r\nInvalid function node");
  }
}

// One evaluation of a tree; the flag tells whether a calculated field was read on the way.
class TEvaluator {
public:
  TEvaluator(TData &data, void *recBuf, bool inPost) : Data(data), RecBuf(recBuf), InPost(inPost) {}

  // A null result turns into false unless KeepsNull holds. That covers calculated fields, fields
  // and values carrying a function, and arithmetic once a calculated field has been read.
  Variant Node(const TExpressionNode *node) {
    Variant result = Raw(node);
    if (result.IsNull() && !KeepsNull(node))
      return Variant(false);
    return result;
  }

private:
  bool KeepsNull(const TExpressionNode *node) const {
    if (node->NodeType == ntField && (IsCalcField(node->FieldDesc) || node->LeftOperand))
      return true;
    if (node->NodeType == ntValue && node->LeftOperand)
      return true;
    return IsArithmetic(node->NodeType) && CalcRead;
  }

  Variant FieldValue(const TExpressionNode *node) {
    Variant v;
    // InPost selects the inline reading of heap codes.
    Data.GetFieldAsVariantEx(node->FieldDesc, RecBuf, v, false, InPost);
    if (IsCalcField(node->FieldDesc))
      CalcRead = true;
    // The filter language knows dates: a timestamp field is compared as its date and time (a time
    // without a date as that time of day).
    if (const TSQLTimeStampData *ts = SQLTimeStampVariantType().GetInstance(v)) {
      const TSQLTimeStamp &t = ts->Value;
      v = Variant::FromDate(t.Year == 0 && t.Month == 0 && t.Day == 0
                                ? EncodeTime(t.Hour, t.Minute, t.Second, uint16_t(t.Fractions))
                                : SQLTimeStampToDateTime(t));
    }
    return v;
  }

  // A field or value node as a whole, with its function applied.
  Variant Whole(const TExpressionNode *node) {
    Variant v = node->NodeType == ntField ? FieldValue(node)
                : node->InnerExpression   ? Whole(node->InnerExpression)
                                          : node->Value;
    if (node->LeftOperand && !v.IsNull())
      v = ApplyFunction(node, v);
    return v;
  }

  // An operand's value before functions are applied.
  Variant OperandValue(const TExpressionNode *node, TExpressionType parent) {
    switch (node->NodeType) {
    case ntField:
      return FieldValue(node);
    case ntValue:
      return node->InnerExpression ? Whole(node->InnerExpression) : node->Value;
    case ntNot:
      // Under LIKE, a NOT around the operand is skipped here, and ItemMatches inverts the match
      // instead.
      return parent == ntLike || parent == ntNotLike ? OperandValue(node->LeftOperand, parent) : Node(node);
    default:
      // Any other node gives an unassigned Variant as an operand.
      return IsArithmetic(node->NodeType) ? Node(node) : Variant();
    }
  }

  Variant Raw(const TExpressionNode *node) {
    switch (node->NodeType) {
    case ntAnd:
      // The right side is evaluated only when && needs it, so a false left side skips it.
      return Variant(Truth(Node(node->LeftOperand)) && Truth(Node(node->RightOperand)));
    case ntOr:
      return Variant(Truth(Node(node->LeftOperand)) || Truth(Node(node->RightOperand)));
    case ntNot:
      return Variant(!Truth(Node(node->LeftOperand)));
    case ntTrue:
      return Variant(true);
    case ntFalse:
      return Variant(false);
    case ntField:
    case ntValue:
      return Whole(node);
    case ntEqual:
    case ntNoEqual:
    case ntMore:
    case ntLess:
    case ntMoreEqual:
    case ntLessEqual:
    case ntLike:
    case ntNotLike:
    case ntIn:
    case ntNotIn:
    case ntPlus:
    case ntMinus:
    case ntMul:
    case ntDiv:
      return Binary(node);
    default:
      throw Exception("Internal error in MemData.\r\nInvalid node type");
    }
  }

  // Text is tried as a date-time with the default settings; if that fails, VarToDateTime converts
  // the Variant.
  static Variant ToDate(const Variant &v) {
    TDateTime d;
    if (TryStrToDateTime(VarToStr(v), d, DefaultFormatSettings()))
      return Variant::FromDate(d);
    return Variant::FromDate(VarToDateTime(v));
  }

  Variant Binary(const TExpressionNode *node) {
    TExpressionType t = node->NodeType;
    const TExpressionNode *ln = node->LeftOperand, *rn = node->RightOperand;
    Variant l = OperandValue(ln, t), r = OperandValue(rn, t);
    // Text compared with a date field is converted before any function is applied.
    if (IsDateField(ln) && VarIsStr(r))
      r = ToDate(r);
    if (IsDateField(rn) && VarIsStr(l))
      l = ToDate(l);
    if (CarriesFunction(ln) && !l.IsNull())
      l = ApplyFunction(ln, l);
    if (CarriesFunction(rn) && !r.IsNull())
      r = ApplyFunction(rn, r);
    bool anyNull = l.IsNull() || r.IsNull();
    switch (t) {
    case ntMore:
    case ntLess:
    case ntMoreEqual:
    case ntLessEqual: {
      // An ordering against null is false for every relation.
      if (anyNull)
        return Variant(false);
      TVariantRelationship rel = VarCompareValue(l, r);
      bool res = t == ntMore        ? rel == vrGreaterThan
                 : t == ntLess      ? rel == vrLessThan
                 : t == ntMoreEqual ? rel == vrGreaterThan || rel == vrEqual
                                    : rel == vrLessThan || rel == vrEqual;
      return Variant(res);
    }
    case ntPlus:
    case ntMinus:
    case ntMul:
    case ntDiv:
      if (anyNull)
        return Variant::Null(); // the variant arithmetic of a null is null
      // Division by a numeric zero gives NaN for 0/0 and a signed infinity otherwise: 5/0 gives
      // +inf and -5/0 gives -inf.
      if (t == ntDiv && VarIsNumeric(r) && r.AsDouble() == 0) {
        double x = l.AsDouble();
        return Variant(x == 0  ? std::numeric_limits<double>::quiet_NaN()
                       : x > 0 ? std::numeric_limits<double>::infinity()
                               : -std::numeric_limits<double>::infinity());
      }
      return t == ntPlus ? l + r : t == ntMinus ? l - r : t == ntMul ? l * r : l / r;
    default:
      return Variant(Equality(node, l, r));
    }
  }

  bool ItemMatches(const TExpressionNode *node, const Variant &l, const Variant &item) {
    TExpressionType t = node->NodeType;
    bool like = t == ntLike || t == ntNotLike;
    // Pattern matching is used for LIKE, for text on the left unless the item is a date, and for a
    // text item under anything but =.
    if (like || (VarIsStr(l) && item.VType() != varDate) || (VarIsStr(item) && t != ntEqual)) {
      bool m = Matches(Chars(l), Chars(item));
      // A NOT wrapped around the left operand of a LIKE inverts the match.
      return like && node->LeftOperand->NodeType == ntNot ? !m : m;
    }
    // Null equals only null here.
    if (l.IsNull() || item.IsNull())
      return l.IsNull() && item.IsNull();
    if (node->LeftOperand->NodeType == ntField && node->LeftOperand->FieldDesc->DataType == dtBoolean)
      return l.AsBoolean() == item.AsBoolean();
    // Dates are compared after rounding to milliseconds, so values a fraction of a millisecond
    // apart count as equal.
    if (l.VType() == varDate && item.VType() == varDate)
      return std::trunc(std::fabs(l.AsDouble()) * 86400000 + 0.5) ==
             std::trunc(std::fabs(item.AsDouble()) * 86400000 + 0.5);
    return l == item;
  }

  bool Equality(const TExpressionNode *node, const Variant &l, const Variant &r) {
    TExpressionType t = node->NodeType;
    bool found = false;
    // IN over an array stops at the first matching item; IN against a single value compares with
    // that value alone.
    if ((t == ntIn || t == ntNotIn) && VarIsArray(r)) {
      for (int32_t i = VarArrayLowBound(r, 1), hi = VarArrayHighBound(r, 1); i <= hi && !found; ++i)
        found = ItemMatches(node, l, VarArrayGet(r, {i}));
    } else {
      found = ItemMatches(node, l, r);
    }
    // The negated forms invert the found flag.
    return t == ntNoEqual || t == ntNotLike || t == ntNotIn ? !found : found;
  }

  TData &Data;
  void *RecBuf;
  bool InPost;
  bool CalcRead = false;
};

} // namespace

Variant TData::Evaluate(TExpressionNode *node) {
  // Evaluates against FilterRecBuf, so callers must point it at the row first.
  TEvaluator evaluator(*this, FilterRecBuf, InPostRecord);
  return evaluator.Node(node);
}

void TData::SetFilterText(const std::string &value) {
  // A data with a Source keeps its source's filter and ignores this text; the text is parsed now
  // only while the data is active.
  if (Source)
    return;
  if (!Filter)
    Filter = std::make_shared<TFilter>(this, value);
  Filter->Text = value;
  FilterText = value;
  if (Active)
    Filter->Parse();
}

bool TData::HasFilter() const {
  // A filter is present when a filter event, cached updates or filter text is set, or when the
  // data's own or its source's filter has text or a parsed tree.
  if (OnFilterRecord || OnFilterRecord2 || CachedUpdates || !FilterText.empty())
    return true;
  const TFilter *filter = Filter ? Filter.get() : Source ? Source->Filter.get() : nullptr;
  return filter && (!filter->Text.empty() || filter->Root);
}

std::string TData::GetFilterText() const {
  return Filter ? Filter->Text : std::string();
}

bool TData::FilterExpressionAccepts() {
  const TFilter *filter = Filter ? Filter.get() : Source ? Source->Filter.get() : nullptr;
  // With no filter or no parsed tree every row passes; a null result rejects the row.
  return !filter || !filter->Root || Truth(Evaluate(filter->Root));
}

bool TData::FilterNeedsCalcFields() {
  const TFilter *filter = Filter ? Filter.get() : Source ? Source->Filter.get() : nullptr;
  return filter && filter->Root && filter->Root->UsesCalcFields;
}

void TData::CheckFieldConstraint(TFieldDesc *, void *recBuf, const void *, uint16_t,
                                 TFieldConstraint *constraint) {
  // Points the evaluator at the row being checked; a null result counts as a violation.
  FilterRecBuf = recBuf;
  if (constraint && constraint->Root && !Truth(Evaluate(constraint->Root)))
    constraint->RaiseConstraintViolation();
}

void TData::CheckConstraints(void *recBuf, const std::vector<TConstraint *> &constraints) {
  for (TConstraint *constraint : constraints) {
    // The row is set again before each check.
    FilterRecBuf = recBuf;
    if (constraint && constraint->Root && !Truth(Evaluate(constraint->Root)))
      constraint->RaiseConstraintViolation();
  }
}

} // namespace bigcommerce
