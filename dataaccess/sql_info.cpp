// Dialect answers, name normalising and the readers of FROM and select lists.
#include "dataaccess/sql_info.h"

#include "dataaccess/sql_text.h"
#include "dataaccess/table_info.h"
#include "rtl/format.h"
#include "rtl/startup.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

bool IsAsciiLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Under icUpper only A to Z fit and under icLower only a to z; icMixed and icMixedCaseSensitive
// take either case, and no byte outside the ASCII letters ever fits.
bool LetterFits(unsigned char c, TIdentCase identCase) {
  switch (identCase) {
  case icUpper:
    return c >= 'A' && c <= 'Z';
  case icLower:
    return c >= 'a' && c <= 'z';
  default:
    return IsAsciiLetter(c);
  }
}

// Reads past a bracketed stretch; `code` is its "(" on entry and the matching ")" (or the end) after.
void SkipBrackets(TSQLParser &p, int &code, std::string &lexem) {
  // Starts at depth 1 for the opening bracket already read; nested pairs raise and lower it, so
  // the loop stops on the bracket that closes the first one.
  int depth = 1;
  while (depth > 0) {
    code = p.GetNext(lexem);
    if (code == lxEnd)
      return;
    if (code == lcLeftBracket)
      ++depth;
    else if (code == lcRightBracket)
      --depth;
  }
}

// Codes of 100 and above count as words along with identifiers, so a keyword can stand as a name
// part.
bool IsWord(int code) {
  return code == lxIdent || code >= 100;
}

// The text inside the quotes with every doubled right quote made single.
std::string StripQuotes(const std::string &value, char rq) {
  std::string result;
  // Index 0 and the last index are the quotes themselves and are left out. Example with rq '"':
  // the value "a""b" gives a"b, since the second quote of the pair is skipped.
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    result += value[i];
    if (value[i] == rq && i + 2 < value.size() && value[i + 1] == rq)
      ++i;
  }
  return result;
}

} // namespace

// Items are held by unique_ptr, so the returned pointer stays valid when the vector grows, until
// Clear.
TCRColumnInfo *TCRColumnsInfo::Add() {
  Items.push_back(std::make_unique<TCRColumnInfo>());
  return Items.back().get();
}

TCRColumnInfo *TCRColumnsInfo::GetItem(int index) const {
  if (index < 0 || index >= Count())
    throw Exception(Format("List index (%d) out of bounds", {index}));
  return Items[index].get();
}

// The first character must be a letter that fits the case rule, so a digit, '$' or '_' at the
// start makes the name need quotes.
bool TSQLInfo::NeedQuoteFirstChar(char ch, TIdentCase identCase) const {
  return !LetterFits(static_cast<unsigned char>(ch), identCase);
}

bool TSQLInfo::NeedQuoteChar(char ch, TIdentCase identCase) const {
  unsigned char c = static_cast<unsigned char>(ch);
  // After the first character, digits, '$' and '_' pass whatever the case rule.
  if (c == '$' || c == '_' || (c >= '0' && c <= '9'))
    return false;
  return !LetterFits(c, identCase);
}

bool TSQLInfo::IsQuoted(const std::string &value) const {
  // Only the outer characters are compared with the dialect's quotes; the inside is not examined.
  return value.size() >= 2 && value.front() == LeftQuote() && value.back() == RightQuote();
}

std::string TSQLInfo::QuoteEx(const std::string &value, char lq, char rq) const {
  // A value counts as quoted only when no right quote inside it is left single, so a name can never
  // close its quotes early.
  if (value.size() >= 2 && value.front() == lq && value.back() == rq) {
    bool wellFormed = true;
    // A right quote followed by another right quote that is not the closing one is a doubled pair
    // and both are passed. Example: "a"b" has a lone quote inside, so it is wrapped again as
    // """a""b""".
    for (size_t i = 1; i + 1 < value.size() && wellFormed; ++i) {
      if (value[i] != rq)
        continue;
      if (i + 2 < value.size() && value[i + 1] == rq)
        ++i;
      else
        wellFormed = false;
    }
    if (wellFormed)
      return value;
  }
  // Every right quote in the value is doubled, so StripQuotes on the result gives back the value.
  std::string result(1, lq);
  for (char c : value) {
    result += c;
    if (c == rq)
      result += rq;
  }
  result += rq;
  return result;
}

std::string TSQLInfo::UnQuote(const std::string &value) const {
  return IsQuoted(value) ? StripQuotes(value, RightQuote()) : value;
}

bool TSQLInfo::QuotesNeeded(const std::string &value) const {
  if (value.empty())
    return false;
  TIdentCase identCase = IdentCase();
  if (NeedQuoteFirstChar(value[0], identCase))
    return true;
  for (size_t i = 1; i < value.size(); ++i)
    if (NeedQuoteChar(value[i], identCase))
      return true;
  return false;
}

std::string TSQLInfo::NormalizeName(const std::string &value, bool quoteNames, bool unQuoteNames) const {
  return NormalizeNameEx(value, LeftQuote(), RightQuote(), quoteNames, unQuoteNames);
}

std::string TSQLInfo::NormalizeNameEx(const std::string &value, char lq, char rq, bool quoteNames,
                                      bool unQuoteNames) const {
  if (value.empty())
    return std::string();
  size_t sep = std::string::npos;
  // A name opening with the left quote splits only at a right quote directly followed by a point,
  // so points inside the quotes stay. Otherwise the first point splits it, and the recursive call
  // splits the right half further. Example: "a.b".c gives "a.b" and c.
  if (value[0] == lq) {
    size_t p = value.find(std::string{rq, '.'}, 1);
    if (p != std::string::npos)
      sep = p + 1;
  } else {
    sep = value.find('.');
  }
  if (sep != std::string::npos)
    return NormalizeNameEx(value.substr(0, sep), lq, rq, quoteNames, unQuoteNames) + "." +
           NormalizeNameEx(value.substr(sep + 1), lq, rq, quoteNames, unQuoteNames);

  std::string result = value;
  bool quoted = result.size() >= 2 && result.front() == lq && result.back() == rq;
  // Case folding touches only unquoted names and only when quoting is not requested; under icMixed
  // nothing changes. Example with icUpper: emp.name becomes EMP.NAME.
  if (!quoteNames && !quoted) {
    if (IdentCase() == icUpper)
      result = AnsiUpperCase(result);
    else if (IdentCase() == icLower)
      result = AnsiLowerCase(result);
  }
  // A name already in quotes needs them for its first character, so without unQuoteNames it goes
  // to QuoteEx and is kept as it is: "Emp" stays "Emp".
  if (!unQuoteNames && (quoteNames || QuotesNeeded(result)))
    return QuoteEx(result, lq, rq);
  // Here quotes come off, and with quoteNames they go back on only when the bare name still needs
  // them.
  if (quoted)
    result = StripQuotes(result, rq);
  if (quoteNames && QuotesNeeded(result))
    result = QuoteEx(result, lq, rq);
  return result;
}

void TSQLInfo::ParseTableName(const std::string &name, TSQLObjectInfo &info) const {
  info.Name.clear();
  info.Schema.clear();
  info.Catalog.clear();
  info.Text4.clear();
  info.Text5.clear();
  // Pieces are read from the right into Name, then Schema, then Catalog; with more than three
  // pieces those left of Catalog are not stored. Example: "my.db".dbo.t gives Name t, Schema dbo
  // and Catalog "my.db", quotes kept.
  std::string *parts[] = {&info.Name, &info.Schema, &info.Catalog};
  int found = 0;
  bool inQuotes = false;
  size_t end = name.size(); // one past the current piece
  // Scanning backwards, a right quote opens a quoted stretch and the next left quote closes it,
  // which also holds when both quote characters are the same, so points inside quotes are not
  // separators.
  for (size_t i = name.size(); i-- > 0;) {
    char c = name[i];
    if (!inQuotes && c == RightQuote())
      inQuotes = true;
    else if (inQuotes && c == LeftQuote())
      inQuotes = false;
    else if (!inQuotes && c == '.') {
      if (found < 3)
        *parts[found] = name.substr(i + 1, end - i - 1);
      ++found;
      end = i;
    }
  }
  // The text left of the last point found, or the whole name when it has none, is the final piece.
  if (found < 3)
    *parts[found] = name.substr(0, end);
}

void TSQLInfo::CheckParserClass() const {
  // A TSQLInfo built without a parser class, such as DefaultSQLInfo, cannot parse statements.
  if (!ParserClass)
    throw EAssertionFailed("Assertion failure (CRAccess)");
}

void TSQLInfo::ReadFromList(TSQLParser &p, int &code, std::string &lexem, bool inBrackets,
                            TCRTablesInfo &tables) const {
  while (code != lxEnd) {
    // Outside brackets a clause keyword ends the FROM list; a right bracket ends a bracketed list
    // read by the recursive call.
    if ((!inBrackets && p.IsClauseLexem(code)) || code == lcRightBracket)
      return;
    if (p.IsJoinLexem(code) || code == lcComma) {
      code = p.GetNext(lexem);
      continue;
    }
    if (code == lcLeftBracket) {
      code = p.GetNext(lexem);
      // A bracket opening a subquery is skipped whole. Any other bracket holds nested table
      // references, read with inBrackets so clause keywords inside do not stop them.
      if (code == lxSELECT || code == lxWITH)
        SkipBrackets(p, code, lexem);
      else
        ReadFromList(p, code, lexem, true, tables);
      if (code == lcRightBracket)
        code = p.GetNext(lexem);
    } else {
      if (SkipLexem134BeforeTable() && code == 134)
        code = p.GetNext(lexem);
      std::string tableName;
      // After a word the loop ends unless a point follows. Example: s.t x reads s.t as the name
      // and leaves x for the alias.
      while (IsWord(code) || code == lcPoint) {
        tableName += lexem;
        bool namePart = code != lcPoint;
        code = p.GetNext(lexem);
        if (namePart && code != lcPoint)
          break;
      }
      if (!tableName.empty()) {
        if (SkipAsAfterTable() && code == lxAS)
          code = p.GetNext(lexem);
        AfterTableName(p, code, lexem, tableName);
        std::string alias;
        // A following identifier, or a keyword that is not a join, ON, clause or statement tail
        // keyword, is taken as the alias.
        if (code == lxIdent || (code >= 100 && !p.IsJoinLexem(code) && code != lxON &&
                                !p.IsClauseLexem(code) && !IsStatementTailLexem(code))) {
          alias = lexem;
          code = p.GetNext(lexem);
        }
        if (code != lcLeftBracket) { // a function call is no table
          tableName = NormalizeName(tableName, false, false);
          alias = NormalizeName(alias, false, false);
          // A name and alias pair already in the list is not added twice.
          if (!tables.FindByNameAndAlias(tableName, alias, false)) {
            TCRTableInfo *info = tables.Add();
            info->SetTableName(tableName);
            info->SetTableAlias(alias);
          }
        }
      }
    }
    // On to the next table reference.
    for (;;) {
      if (code == lxEnd)
        return;
      if (code == lcLeftBracket) {
        SkipBrackets(p, code, lexem);
        if (code == lxEnd)
          return;
        code = p.GetNext(lexem);
      } else if (p.IsJoinLexem(code) || code == lcComma) {
        code = p.GetNext(lexem);
        break;
      } else if (code == lcRightBracket || (!inBrackets && p.IsClauseLexem(code))) {
        return;
      } else {
        code = p.GetNext(lexem);
      }
    }
  }
}

void TSQLInfo::ParseTablesInfo(const std::string &sql, TCRTablesInfo &tablesInfo) const {
  CheckParserClass();
  std::unique_ptr<TSQLParser> p = ParserClass(sql);
  p->IgnoreComments = true;
  tablesInfo.BeginUpdate();
  // EndUpdate runs on every exit, early returns and exceptions included, so each BeginUpdate is
  // matched.
  struct EndUpdate {
    TCRTablesInfo &t;
    ~EndUpdate() { t.EndUpdate(); }
  } endUpdate{tablesInfo};
  int code = p->ToLexemAny({lxWITH, lxSELECT});
  if (code == lxWITH)
    code = p->ToLexem(lxSELECT, true);
  // Without a SELECT, or without a FROM after it, no tables are added.
  if (code != lxSELECT || p->ToLexem(lxFROM, true) != lxFROM)
    return;
  std::string lexem;
  code = p->GetNext(lexem);
  ReadFromList(*p, code, lexem, false, tablesInfo);
}

void TSQLInfo::ParseColumnsInfo(const std::string &sql, TCRColumnsInfo &columnsInfo) const {
  CheckParserClass();
  std::unique_ptr<TSQLParser> p = ParserClass(sql);
  p->IgnoreComments = true;
  // Quotes are kept in the lexems so quoted names reach NormalizeName whole and are unquoted
  // there.
  p->KeepQuotes = true;
  if (p->ToLexemAny({lxWITH, lxSELECT}) != lxWITH)
    p->RestorePosition();
  if (p->ToLexem(lxSELECT, true) != lxSELECT)
    return;
  std::string lexem;
  int depth = 0;
  int code = p->GetNext(lexem);
  while (code != lxEnd && code != lxFROM) {
    while (p->IsSelectModifier(code))
      code = p->GetNext(lexem);
    std::string name, table, alias, expr;
    bool isExpr = false;
    int prevCode = code;
    if (code == lxIdent || code == lcAsterisk || (code >= 100 && code != lxFROM)) {
      name = lexem;
      prevCode = code;
      code = p->GetNext(lexem);
      // Up to three points are followed, and each step moves the part read so far into table.
      // Example: s.t.col AS c gives table s.t, name col and alias c.
      for (int i = 0; i < 3 && code == lcPoint; ++i) {
        std::string partLexem;
        int part = p->GetNext(partLexem);
        if (!(IsWord(part) || part == lcAsterisk)) {
          // A point followed by neither a word nor * is handed back, so code still holds the point
          // and the item becomes an expression below.
          p->RestorePosition(); // the point belongs to an expression
          break;
        }
        table = table.empty() ? name : table + "." + name;
        name = partLexem;
        prevCode = part;
        code = p->GetNext(lexem);
      }
      AfterColumnName(*p, code);
      if (code == lxAS)
        code = p->GetNext(lexem);
      if (code == lxIdent || (code >= 100 && code != lxFROM)) {
        alias = lexem;
        prevCode = code;
        code = p->GetNext(lexem);
      }
    }
    // Any lexem left before the comma or FROM at depth 0 turns the item into an expression that
    // starts with the qualified name. Example: price * 2 total gives Expr price*2 and Alias total.
    while (code != lxEnd && (depth > 0 || (code != lcComma && code != lxFROM))) {
      if (!isExpr) {
        expr = table.empty() ? name : table + "." + name;
        alias.clear();
        isExpr = true;
      } else if (!alias.empty()) {
        expr += alias;
        alias.clear();
      }
      // The whole bracketed stretch joins the expression, so it reproduces the text without blanks.
      if (code == lcLeftBracket) {
        ++depth;
        expr += lexem;
      } else if (code == lcRightBracket) {
        --depth;
        expr += lexem;
      } else if (depth > 0) {
        expr += lexem;
      } else if (code == lxAS) {
        // skipped
      } else if (IsWord(code) && (IsWord(prevCode) || prevCode == lxNumber || prevCode == lxString ||
                                  prevCode == lcRightBracket)) {
        // A word right after a word, number, string or closing bracket is taken as the alias; if
        // more follows, the next step puts it back into the expression.
        alias = lexem;
      } else {
        expr += lexem;
      }
      // AS never becomes prevCode, so the word after it is judged by what came before AS.
      if (code != lxAS)
        prevCode = code;
      code = p->GetNext(lexem);
    }
    // A bare null word with no qualifier is kept as an expression, not as a column name.
    if (!isExpr && table.empty() && p->IsNullWord(name)) {
      isExpr = true;
      expr = name;
    }
    TCRColumnInfo *info = columnsInfo.Add();
    if (isExpr) {
      info->Expr = expr;
    } else {
      // Names are normalised with unQuoteNames, so they are stored without quotes.
      info->Name = NormalizeName(name, false, true);
      info->Table = NormalizeName(table, false, true);
    }
    info->TableIndex = -1;
    info->Alias = NormalizeName(alias, false, true);
    if (code == lcComma)
      code = p->GetNext(lexem);
  }
}

std::string TSQLInfo::NamesFromList(const TStrings &list, bool normalize,
                                    const std::string &delimiter) const {
  std::string result;
  for (int i = 0; i < list.Count(); ++i) {
    if (i > 0)
      result += delimiter;
    // Names are normalised without unquoting, so those that need quotes come out quoted.
    result += normalize ? NormalizeName(list.Get(i), false, false) : list.Get(i);
  }
  return result;
}

void TSQLInfo::NamesToList(const std::string &value, TStrings &list, bool normalize) const {
  list.Clear();
  std::string text = Trim(value);
  size_t start = 0;
  // The <= bound runs one more pass after a trailing separator; that piece is empty and skipped.
  // Example: a, b;;c gives a, b and c.
  while (start <= text.size()) {
    size_t end = text.find_first_of(",;", start);
    if (end == std::string::npos)
      end = text.size();
    std::string piece = Trim(text.substr(start, end - start));
    if (normalize)
      piece = NormalizeName(piece, false, true);
    if (!piece.empty())
      list.Add(piece);
    start = end + 1;
  }
}

std::string TSQLInfo::QuoteDoubling(const std::string &value) {
  return QuotedStr(value, '\'');
}

std::string ExtractSemicolonItem(const std::string &text, int &pos) {
  // pos is 1-based, and values below 1 start at the beginning. Example: for "a; b" from pos 1 it
  // returns a and sets pos 3; from pos 3 it returns b and sets pos 5, one past the end; a further
  // call returns an empty string.
  size_t start = pos < 1 ? 0 : static_cast<size_t>(pos - 1);
  if (start >= text.size()) {
    pos = static_cast<int>(text.size()) + 1;
    return std::string();
  }
  size_t end = text.find(';', start);
  if (end == std::string::npos) {
    pos = static_cast<int>(text.size()) + 1;
    return Trim(text.substr(start));
  }
  // end + 2 is the 1-based position just after the ';'.
  pos = static_cast<int>(end) + 2;
  return Trim(text.substr(start, end - start));
}

TSQLInfo &DefaultSQLInfo() {
  // Built on the first call with no parser class, so its parse methods raise through
  // CheckParserClass.
  static TSQLInfo info(nullptr);
  return info;
}

// The registered startup action only calls DefaultSQLInfo, which creates the shared instance.
BC_STARTUP(
    CRAccess, sbDataAccess + 30, [] { DefaultSQLInfo(); }, nullptr);

} // namespace bigcommerce
