// The filter language: its lexer and the recursive-descent parser that builds expression trees.
#include "datamodel/filter_expression.h"

#include <cctype>
#include <cstdlib>
#include <exception>
#include <map>

#include "datamodel/data.h"
#include "rtl/datetime.h"
#include "rtl/format.h"
#include "rtl/format_settings.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

using namespace boolcode;

// Maps operator text to its lexem code. GetNext looks up two characters first, so ">=" and "<>"
// win over ">" and "<". A character found in neither table comes back as Symbol.
const std::map<std::string, int> &Symbols() {
  static const std::map<std::string, int> table = {
      {"=", Equal},    {">", More},      {"<", Less},       {">=", MoreEqual}, {"<=", LessEqual},
      {"<>", NoEqual}, {"(", LeftParen}, {")", RightParen}, {"-", Minus},      {"+", Plus},
      {"*", Mul},      {"/", Div},       {"[", LeftSquare}, {"]", RightSquare}};
  return table;
}

// The identifier is uppercased before lookup, so keywords match in any case. SUBSTR and SUBSTRING
// give the same code.
const std::map<std::string, int> &Keywords() {
  static const std::map<std::string, int> table = {{"AND", And},
                                                   {"FALSE", False},
                                                   {"IS", Is},
                                                   {"LIKE", Like},
                                                   {"NOT", Not},
                                                   {"NULL", Null},
                                                   {"OR", Or},
                                                   {"TRUE", True},
                                                   {"IN", In},
                                                   {"LOWER", Lower},
                                                   {"UPPER", Upper},
                                                   {"BETWEEN", KwBetween},
                                                   {"YEAR", Year},
                                                   {"MONTH", Month},
                                                   {"DAY", Day},
                                                   {"HOUR", Hour},
                                                   {"MINUTE", Minute},
                                                   {"SECOND", Second},
                                                   {"GETDATE", GetDate},
                                                   {"DATE", KwDate},
                                                   {"TIME", KwTime},
                                                   {"TRIM", KwTrim},
                                                   {"TRIMLEFT", KwTrimLeft},
                                                   {"TRIMRIGHT", KwTrimRight},
                                                   {"SUBSTRING", Substring},
                                                   {"SUBSTR", Substring}};
  return table;
}

// Any byte from 128 up counts as a letter, so names with non-ASCII characters are read as one
// identifier. Digits and '$' may follow a letter but may not start a name.
bool IsIdentStart(unsigned char c) {
  return std::isalpha(c) || c == '_' || c >= 128;
}
bool IsIdentChar(unsigned char c) {
  return IsIdentStart(c) || std::isdigit(c) || c == '$';
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A string literal's text read as single-quoted: '' is one quote and a lone quote ends the value.
std::string Unquote(const std::string &s) {
  std::string out;
  // Example: the text it''s gives it's, and ab'c stops at the lone quote and gives ab.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\'') {
      if (i + 1 < s.size() && s[i + 1] == '\'')
        ++i;
      else
        break;
    }
    out += s[i];
  }
  return out;
}

// A number lexem: a 64-bit integer when the text is one, otherwise the double it denotes with the
// given decimal separator.
Variant NumberValue(const std::string &text, char separator) {
  // errno is cleared because strtoll sets it only on overflow. The integer path is taken only when
  // all the text was used without overflow. Example: "12" gives int64 12. With separator ',',
  // "1,5" stops strtoll at the comma, becomes "1.5" and gives 1.5. A 20-digit number overflows and
  // is read as a double.
  errno = 0;
  char *end = nullptr;
  long long i = std::strtoll(text.c_str(), &end, 10);
  if (*end == 0 && errno == 0 && !text.empty())
    return Variant(int64_t(i));
  std::string c = text;
  for (char &ch : c)
    if (ch == separator)
      ch = '.';
  return Variant(std::strtod(c.c_str(), nullptr));
}

// ntUnknown tells callers the code names no function, which is how Operand and ParseFunction
// decide whether a call starts here.
TExpressionType FunctionType(int code) {
  switch (code) {
  case Lower:
    return ntLower;
  case Upper:
    return ntUpper;
  case Year:
    return ntYear;
  case Month:
    return ntMonth;
  case Day:
    return ntDay;
  case Hour:
    return ntHour;
  case Minute:
    return ntMinute;
  case Second:
    return ntSecond;
  case KwDate:
    return ntDate;
  case KwTime:
    return ntTime;
  case KwTrim:
    return ntTrim;
  case KwTrimLeft:
    return ntTrimLeft;
  case KwTrimRight:
    return ntTrimRight;
  case Substring:
    return ntSubstring;
  default:
    return ntUnknown;
  }
}

} // namespace

// --- lexer -------------------------------------------------------------------------------------------

TBoolParser::TBoolParser(std::string text)
    : DecSeparator(DefaultFormatSettings().DecimalSeparator), Text(std::move(text)) {}

// Leaves Pos on the closing quote, or at the end of text when the literal is unclosed. The
// doubled-quote check looks for single quotes whichever quote opened the literal. Example: for
// 'it''s' the loop passes "it", skips the pair and stops on the last quote.
void TBoolParser::ToRightQuote(char quote) {
  while (Pos < Text.size()) {
    if (Text[Pos] == '\'' && Pos + 1 < Text.size() && Text[Pos + 1] == '\'') {
      Pos += 2;
      continue;
    }
    if (Text[Pos] == quote)
      break;
    ++Pos;
  }
}

int TBoolParser::GetNext(std::string &lexem) {
  lexem.clear();
  // With OmitBlank off, blanks are not skipped here; they come back below as one Blank lexem.
  if (OmitBlank)
    while (Pos < Text.size() && IsBlank(Text[Pos]))
      ++Pos;
  if (Pos >= Text.size())
    return End;
  size_t start = Pos;
  unsigned char c = static_cast<unsigned char>(Text[Pos]);
  if (IsBlank(char(c))) {
    while (Pos < Text.size() && IsBlank(Text[Pos]))
      ++Pos;
    lexem = Text.substr(start, Pos - start);
    return Blank;
  }
  // Control characters other than the four blanks are refused, with their hex code in the message.
  if (c < 32)
    throw Exception(Format("Parser: The unknown symbol $%.2X  '", {unsigned(c)}) + std::string(1, char(c)) +
                    "'");
  if (IsIdentStart(c)) {
    while (Pos < Text.size() && IsIdentChar(static_cast<unsigned char>(Text[Pos])))
      ++Pos;
    lexem = Text.substr(start, Pos - start);
    // The lexem keeps its written case; only the keyword lookup is uppercased.
    auto k = Keywords().find(UpperCase(lexem));
    return k == Keywords().end() ? Ident : k->second;
  }
  // Reads digits, then the separator and more digits only when a digit follows it: "5." gives
  // Number "5" and then "." as Symbol. No sign or exponent is read, so "1e5" is Number "1" then
  // Ident "e5".
  if (std::isdigit(c)) {
    auto digits = [&] {
      while (Pos < Text.size() && std::isdigit(static_cast<unsigned char>(Text[Pos])))
        ++Pos;
    };
    digits();
    if (Pos + 1 < Text.size() && Text[Pos] == DecSeparator &&
        std::isdigit(static_cast<unsigned char>(Text[Pos + 1]))) {
      ++Pos;
      digits();
    }
    lexem = Text.substr(start, Pos - start);
    return Number;
  }
  if (IsStringQuote(char(c))) {
    ++Pos;
    ToRightQuote(char(c));
    // The lexem drops both quotes but keeps doubled quotes inside; Unquote collapses them when the
    // value is made. An unclosed literal runs to the end of text.
    lexem = Text.substr(start + 1, Pos - start - 1);
    if (Pos < Text.size())
      ++Pos;
    return String;
  }
  if (Text.compare(Pos, 2, "//") == 0) {
    size_t eol = Text.find('\n', Pos);
    Pos = eol == std::string::npos ? Text.size() : eol;
    lexem = Text.substr(start, Pos - start);
    return Comment;
  }
  if (Text.compare(Pos, 2, "/*") == 0) {
    size_t close = Text.find("*/", Pos + 2);
    Pos = close == std::string::npos ? Text.size() : close + 2;
    lexem = Text.substr(start, Pos - start);
    return Comment;
  }
  // Two-character operators are tried only when at least two characters remain.
  if (Pos + 1 < Text.size()) {
    auto two = Symbols().find(Text.substr(Pos, 2));
    if (two != Symbols().end()) {
      Pos += 2;
      lexem = two->first;
      return two->second;
    }
  }
  // Unlisted characters such as "," and "." come back as Symbol; InList and Operand tell them
  // apart by Lexem.
  ++Pos;
  lexem = std::string(1, char(c));
  auto one = Symbols().find(lexem);
  return one == Symbols().end() ? Symbol : one->second;
}

// --- conditions --------------------------------------------------------------------------------------

TCondition::TCondition(TData *owner, std::string text) : Owner(owner), Text(std::move(text)) {}

// Calls the base version by name; while the base destructor runs, a derived override would not be
// reached anyway.
TCondition::~TCondition() {
  TCondition::FreeNodes();
}

TFieldDesc *TCondition::FindField(const std::string &name) {
  return Owner ? Owner->FindField(name) : nullptr;
}

// The NextNode list holds every node NewNode made. So a node shared by two parents, as in BETWEEN,
// is deleted exactly once.
void TCondition::FreeNodes() {
  while (FirstNode) {
    TExpressionNode *next = FirstNode->NextNode;
    delete FirstNode;
    FirstNode = next;
  }
  Root = nullptr;
}

// The node goes onto the front of the list at once, so nodes made before a parse error are still
// freed by FreeNodes.
TExpressionNode *TCondition::NewNode(TExpressionType type) {
  auto node = std::make_unique<TExpressionNode>();
  node->NodeType = type;
  node->NextNode = FirstNode;
  FirstNode = node.release();
  return FirstNode;
}

TExpressionNode *TCondition::NewValue(const Variant &value) {
  TExpressionNode *node = NewNode(ntValue);
  node->Value = value;
  return node;
}

// Code and Lexem hold one lexem of lookahead. Each parsing method starts on its first lexem and
// returns with them on the first lexem it did not consume.
void TCondition::Next() {
  Code = Parser->GetNext(Lexem);
}

// The subclass's syntax error; it always raises.
void TCondition::Illegal() {
  // std::terminate is reached only if an override returns; it keeps the [[noreturn]] promise of
  // Illegal.
  RaiseIllegalExpression();
  std::terminate();
}

void TCondition::Deepen(int levels) {
  // Each Operand call and each extra operator of a chain adds a level. So a flat chain of about a
  // thousand "+" is refused just like deep parentheses, since its left-grouped tree is that deep.
  Depth += levels;
  if (Depth > MaxDepth)
    throw Exception(Format("Expression nested deeper than %d levels", {MaxDepth}));
}

namespace {

// Gives back the levels a parsing step added once the step is done, also when it raises.
struct TDepthScope {
  int &Depth;
  // The counter's value when the step began, written back on exit.
  int Saved;
  explicit TDepthScope(int &depth) : Depth(depth), Saved(depth) {}
  ~TDepthScope() { Depth = Saved; }
  TDepthScope(const TDepthScope &) = delete;
  TDepthScope &operator=(const TDepthScope &) = delete;
};

} // namespace

void TCondition::Expect(int code) {
  if (Code != code)
    Illegal();
}

void TCondition::Parse() {
  FreeNodes();
  Depth = 0;
  // Blank text leaves no tree: Root stays null and nothing raises.
  if (Trim(Text).empty())
    return;
  try {
    Parser = std::make_unique<TBoolParser>(Text);
    Next();
    Root = Expression();
    // Walks the whole node list, not the tree. When any field node names a calculated or
    // internally calculated field, only Root is marked.
    for (TExpressionNode *n = FirstNode; n; n = n->NextNode)
      if (n->NodeType == ntField && n->FieldDesc &&
          (n->FieldDesc->FieldDescKind == fdkCalculated || n->FieldDesc->FieldDescKind == fdkInternalCalc))
        Root->UsesCalcFields = true;
    // Text left after a complete expression, such as "a = 1 b", is refused with the subclass's
    // error.
    if (Code != End)
      RaiseIllegalExpression();
  } catch (...) {
    // The lexer is dropped on both paths, so it lives only for one Parse call. FreeNodes here is
    // the virtual one, so subclass state is cleared too.
    Parser.reset();
    FreeNodes();
    throw;
  }
  Parser.reset();
}

TExpressionNode *TCondition::NewBinary(TExpressionType type, TExpressionNode *left, TExpressionNode *right) {
  TExpressionNode *node = NewNode(type);
  node->LeftOperand = left;
  node->RightOperand = right;
  return node;
}

// Operands joined by either of two operators, grouped from the left.
TExpressionNode *TCondition::LeftChain(TExpressionNode *(TCondition::*operand)(), int code1,
                                       TExpressionType type1, int code2, TExpressionType type2) {
  // The scope gives back the per-operator levels once the chain ends, so Depth follows nesting,
  // not the length of the whole text.
  TDepthScope scope(Depth);
  TExpressionNode *left = (this->*operand)();
  // Example: a - b - c builds Minus(Minus(a, b), c); the earlier result is always the left
  // operand.
  while (Code == code1 || Code == code2) {
    TExpressionType type = Code == code1 ? type1 : type2;
    Next();
    Deepen(1);
    left = NewBinary(type, left, (this->*operand)());
  }
  return left;
}

TExpressionNode *TCondition::Expression() {
  // Precedence from loosest to tightest is OR, AND, NOT, one comparison, + and -, then * and /. OR
  // is passed twice because this level has a single operator.
  return LeftChain(&TCondition::Conjunction, Or, ntOr, Or, ntOr);
}

TExpressionNode *TCondition::Conjunction() {
  return LeftChain(&TCondition::Negation, And, ntAnd, And, ntAnd);
}

TExpressionNode *TCondition::Negation() {
  // This NOT covers the whole comparison: NOT a = 1 is NOT (a = 1). A second NOT is left to
  // Operand, where it binds to one operand.
  if (Code != Not)
    return Comparison();
  Next();
  TExpressionNode *node = NewNode(ntNot);
  node->LeftOperand = Comparison();
  return node;
}

TExpressionNode *TCondition::Comparison() {
  // At most one comparison is read. "a = 1 = 2" leaves the second "=" unread, and Parse refuses
  // it.
  TExpressionNode *left = Sum();
  auto binary = [&](TExpressionType type, TExpressionNode *right) { return NewBinary(type, left, right); };
  switch (Code) {
  case Equal:
  case More:
  case Less:
  case MoreEqual:
  case LessEqual:
  case NoEqual: {
    // Relies on Equal..NoEqual (1..6) following the order of ntEqual..ntNoEqual. Example:
    // MoreEqual, 4, gives ntEqual + 3, which is ntMoreEqual.
    auto type = TExpressionType(ntEqual + (Code - Equal));
    Next();
    return binary(type, Sum());
  }
  case Is:
    Next();
    // NULL is left unread so that Sum turns it into a null value node. IS NULL thus becomes
    // ntEqual, and IS NOT NULL becomes ntNoEqual, against a null constant; neither uses ntIsNull
    // or ntIsNotNull.
    if (Code == Null)
      return binary(ntEqual, Sum());
    Expect(Not);
    Next();
    Expect(Null);
    return binary(ntNoEqual, Sum());
  case Like:
    Next();
    return binary(ntLike, Sum());
  case In:
    Next();
    return binary(ntIn, InList());
  case KwBetween:
    Next();
    return Between(left, false);
  // After the left operand, NOT may only start NOT LIKE, NOT IN or NOT BETWEEN. Anything else
  // raises, and Illegal never returns, so nothing falls through into default.
  case Not:
    Next();
    if (Code == Like) {
      Next();
      return binary(ntNotLike, Sum());
    }
    if (Code == In) {
      Next();
      return binary(ntNotIn, InList());
    }
    if (Code == KwBetween) {
      Next();
      // After NOT BETWEEN the low bound must start with a string, a number or a minus sign; plain
      // BETWEEN does not check its low bound.
      if (Code != String && Code != Number && Code != Minus)
        Illegal();
      return Between(left, true);
    }
    Illegal();
  default:
    return left;
  }
}

// x BETWEEN a AND b is (x >= a) AND (x <= b); NOT BETWEEN is (x < a) OR (x > b), x shared.
TExpressionNode *TCondition::Between(TExpressionNode *left, bool negated) {
  // Sum stops at AND because AND binds looser, which leaves BETWEEN's AND for Expect.
  TExpressionNode *low = Sum();
  Expect(And);
  Next();
  // The high bound must begin with a string, a number or a minus sign, so x BETWEEN 1 AND y, with
  // y a field, is refused.
  if (Code != String && Code != Number && Code != Minus)
    Illegal();
  TExpressionNode *high = Sum();
  // Example: x BETWEEN 1 AND 5 gives And(x >= 1, x <= 5), with one x node under both comparisons.
  return NewBinary(negated ? ntOr : ntAnd, NewBinary(negated ? ntLess : ntMoreEqual, left, low),
                   NewBinary(negated ? ntMore : ntLessEqual, left, high));
}

// The value list of IN, read with "." as the decimal separator whatever the settings say.
TExpressionNode *TCondition::InList() {
  Expect(LeftParen);
  Code = ListParen;
  // Puts the separator back on every exit from InList, including a raise from Illegal.
  struct SeparatorGuard {
    TBoolParser &p;
    char saved;
    ~SeparatorGuard() { p.DecSeparator = saved; }
  } guard{*Parser, Parser->DecSeparator};
  // With "," as the separator the lexer would read 1,2 as one number; with "." it gives 1, ",", 2.
  Parser->DecSeparator = '.';
  Next();
  // An empty list "()" is refused.
  if (Code == RightParen || Code == End)
    Illegal();
  std::vector<Variant> items;
  while (Code != RightParen && Code != End) {
    // Commas are skipped but never required: (1 2) reads like (1, 2).
    if (Code == Symbol && Lexem == ",") {
      Next();
      continue;
    }
    std::string sign;
    // A sign is joined to the text of the next item: -5 gives -5, and -'a' gives the string -a.
    if (Code == Minus || Code == Plus) {
      sign = Lexem;
      Next();
    }
    if (Code == Number) {
      std::string text = sign + Lexem;
      items.push_back(NumberValue(text, '.'));
    } else if (Code == String) {
      items.push_back(Variant(sign + Unquote(Lexem)));
    } else {
      Illegal();
    }
    Next();
  }
  Expect(RightParen);
  Next();
  // The items become one variant array, indexed 0 to n-1, in one value node that is the right
  // operand of ntIn or ntNotIn.
  Variant list = VarArrayCreate({0, int32_t(items.size()) - 1}, varVariant);
  for (size_t i = 0; i < items.size(); ++i)
    VarArrayPut(list, {int32_t(i)}, items[i]);
  return NewValue(list);
}

TExpressionNode *TCondition::Sum() {
  return LeftChain(&TCondition::Product, Plus, ntPlus, Minus, ntMinus);
}

TExpressionNode *TCondition::Product() {
  return LeftChain(&TCondition::Operand, Mul, ntMul, Div, ntDiv);
}

TExpressionNode *TCondition::FieldNode(const std::string &name) {
  // Uses the virtual FindField, so a field constraint can answer for names that are no field. An
  // unknown name raises "not found" rather than the syntax error.
  TFieldDesc *field = FindField(name);
  if (!field)
    throw Exception(Format("Field %s not found", {name}));
  TExpressionNode *node = NewNode(ntField);
  node->FieldDesc = field;
  return node;
}

// "[" read: the field name runs to "]" with blanks and quotes as part of it.
TExpressionNode *TCondition::BracketedField() {
  // Inside brackets, quotes are ordinary characters and blanks come back as lexems, so both become
  // part of the name.
  Parser->InBrackets = true;
  Parser->OmitBlank = false;
  std::string name;
  try {
    for (Next(); Code != RightSquare && Code != End; Next())
      name += Code > 0 ? UpperCase(Lexem) : Lexem;
  } catch (...) {
    // The lexer flags are put back on a raise too, so the lexer is never left in bracket mode.
    Parser->InBrackets = false;
    Parser->OmitBlank = true;
    throw;
  }
  Parser->InBrackets = false;
  Parser->OmitBlank = true;
  TExpressionNode *node = FieldNode(name);
  node->Value = Variant(name);
  // Steps past "]" only after OmitBlank is back on, so blanks after the bracket are skipped.
  Next();
  return node;
}

TExpressionNode *TCondition::Operand() {
  // Adds one level for this operand and gives it back on return; a subtree such as a parenthesized
  // expression adds on top.
  TDepthScope scope(Depth);
  Deepen(1);
  switch (Code) {
  case String: {
    TExpressionNode *node = NewValue(Variant(Unquote(Lexem)));
    Next();
    return node;
  }
  case Number: {
    TExpressionNode *node = NewValue(NumberValue(Lexem, Parser->DecSeparator));
    Next();
    return node;
  }
  case Ident: {
    std::string name = Lexem;
    Next();
    // Dotted names such as a.b.c are joined with dots before the lookup; each part after a dot
    // must be a plain identifier.
    while (Code == Symbol && Lexem == ".") {
      Next();
      Expect(Ident);
      name += "." + Lexem;
      Next();
    }
    TExpressionNode *node = FieldNode(name);
    node->Value = Variant(Lexem);
    return node;
  }
  case LeftSquare:
    return BracketedField();
  case LeftParen: {
    Next();
    TExpressionNode *node = Expression();
    Expect(RightParen);
    Next();
    return node;
  }
  // Unary minus becomes -1 * operand, so -x gives Mul(-1, x). Only a field, a number, "(" or "+"
  // may follow, so -'a' and --1 are refused.
  case Minus: {
    Next();
    if (Code != Ident && Code != Number && Code != LeftParen && Code != Plus)
      Illegal();
    TExpressionNode *node = NewNode(ntMul);
    node->LeftOperand = NewValue(Variant(int64_t(-1)));
    node->RightOperand = Operand();
    return node;
  }
  case Plus:
    // Unary plus adds no node; a minus may follow it, so +-1 reads as -1.
    Next();
    if (Code != Ident && Code != Number && Code != LeftParen && Code != Plus && Code != Minus)
      Illegal();
    return Operand();
  // Here NOT binds to one operand only, as in a = NOT b.
  case Not: {
    Next();
    TExpressionNode *node = NewNode(ntNot);
    node->LeftOperand = Operand();
    return node;
  }
  case True:
  case False:
  case Null: {
    TExpressionNode *node = NewValue(Code == True    ? Variant(true)
                                     : Code == False ? Variant(false)
                                                     : Variant::Null());
    Next();
    return node;
  }
  case GetDate: {
    // GETDATE becomes a constant while parsing: the value of Now() when Parse ran, not when the
    // tree is used.
    TExpressionNode *node = NewValue(Variant::FromDate(Now()));
    Next();
    return node;
  }
  case Substring:
    // SUBSTRING takes two or three arguments; every other function takes exactly one.
    return ParseFunction(ntSubstring, 2, 3);
  default:
    if (FunctionType(Code) != ntUnknown)
      return ParseFunction(FunctionType(Code), 1, 1);
    Illegal();
  }
}

// A function call; the word without "(" names a field instead (a field may be called Date).
TExpressionNode *TCondition::ParseFunction(TExpressionType type, int minArgs, int maxArgs) {
  TDepthScope scope(Depth);
  Deepen(1);
  // The function word is kept in case no "(" follows and the word names a field.
  std::string name = Lexem;
  Next();
  int parens = 0;
  // Any number of opening parentheses is taken: YEAR((d)) gives parens 2, and the same number of
  // ")" is required at the end.
  for (; Code == LeftParen; Next())
    ++parens;
  if (parens == 0) {
    TFieldDesc *field = FindField(name);
    // Without "(", an unknown word raises the syntax error, not "Field not found".
    if (!field)
      Illegal();
    TExpressionNode *node = NewNode(ntField);
    node->FieldDesc = field;
    node->Value = Variant(Lexem);
    return node;
  }
  TExpressionNode *arg = nullptr;
  // The first argument may only be a string literal, a plain field name or another function call.
  if (Code == String || Code == Ident) {
    arg = Operand();
  } else if (FunctionType(Code) != ntUnknown) {
    // The inner call keeps its own argument limits; its tree starts at its first argument, which
    // the value node links as InnerExpression.
    TExpressionType inner = FunctionType(Code);
    TExpressionNode *call = inner == ntSubstring ? ParseFunction(inner, 2, 3) : ParseFunction(inner, 1, 1);
    arg = NewNode(ntValue);
    arg->InnerExpression = call;
  } else {
    Illegal();
  }
  arg->LeftOperand = NewNode(type);
  TExpressionNode *last = arg;
  // Next skips the lexem between arguments. Example: SUBSTRING(name, 2, 3) reads 2 at count 1
  // because 1 < 2, reads 3 at count 2 because "," is not ")", then stops at ")". A fourth argument
  // hits count 3 >= 3 and raises, and YEAR(d, x) raises at count 1.
  for (int count = 1; count < minArgs || Code != RightParen; ++count) {
    if (count >= maxArgs)
      Illegal();
    Next();
    // Each later argument must start with a number, a field name or a string.
    if (Code != Number && Code != Ident && Code != String)
      Illegal();
    last->RightOperand = Operand();
    last = last->RightOperand;
  }
  for (int i = 0; i < parens; ++i) {
    Expect(RightParen);
    Next();
  }
  return arg;
}

// --- condition kinds ---------------------------------------------------------------------------------

void TFilter::RaiseIllegalExpression() {
  // Each condition kind raises its own message; Illegal and Parse reach it through the virtual
  // call.
  throw Exception("Illegal filter expression");
}
void TAggregateExpression::RaiseIllegalExpression() {
  throw Exception("Illegal aggregate expression");
}
void TInternalCalcExpression::RaiseIllegalExpression() {
  throw Exception("Illegal internal calc expression");
}

TConstraint::TConstraint(TData *owner, std::string text, std::string errorMessage, bool parseNow)
    : TCondition(owner, std::move(text)), ErrorMessage(std::move(errorMessage)) {
  // Called by name because a constructor cannot reach an override. TFieldConstraint passes false
  // here and parses in its own constructor once FieldDesc is set.
  if (parseNow)
    TConstraint::Parse();
}

void TConstraint::RaiseIllegalExpression() {
  throw Exception("Illegal constraint expression");
}

void TConstraint::Parse() {
  // FindField sets this flag during parsing, so it starts false for each parse.
  RefersToOtherFields = false;
  TCondition::Parse();
}

void TConstraint::FreeNodes() {
  TCondition::FreeNodes();
  RefersToOtherFields = false;
  // Cleared so that a new parse picks the alias afresh from the first unknown name.
  OwnFieldAlias.clear();
}

void TConstraint::RaiseConstraintViolation() const {
  throw Exception(ErrorMessage);
}

TFieldConstraint::TFieldConstraint(TData *owner, std::string text, std::string errorMessage,
                                   TFieldDesc *field, bool parseNow)
    : TConstraint(owner, std::move(text), std::move(errorMessage), false), FieldDesc(field) {
  // Parses only after FieldDesc is set, because FindField needs it.
  if (parseNow)
    Parse();
}

TFieldDesc *TFieldConstraint::FindField(const std::string &name) {
  if (TFieldDesc *field = TCondition::FindField(name)) {
    // A found field other than the constrained one marks the constraint as reading other fields;
    // with no FieldDesc, any found field does.
    if (!FieldDesc || !SameText(field->Name, FieldDesc->Name))
      RefersToOtherFields = true;
    return field;
  }
  // Example: on field Price, the text Value > 0, where Value is no field, makes Value the alias
  // and returns FieldDesc. A second, different unknown name then returns null, and FieldNode
  // raises its not-found error.
  if (OwnFieldAlias.empty())
    OwnFieldAlias = name;
  return SameText(name, OwnFieldAlias) ? FieldDesc : nullptr;
}

} // namespace bigcommerce
