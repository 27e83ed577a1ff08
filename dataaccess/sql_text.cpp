// Clause reading and editing over the SQL lexer.
#include "dataaccess/sql_text.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "dataaccess/sql_info.h"
#include "rtl/exceptions.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Positions the parser after the outer statement's SELECT (skipping a WITH list); false when none.
bool ToOuterSelect(TParser &p) {
  int code = p.ToLexemAny({lxWITH, lxSELECT});
  if (code == lxWITH)
    code = p.ToLexem(lxSELECT, true);
  return code == lxSELECT;
}

// Characters first..last (1-based, inclusive) of text.
std::string Slice(const std::string &text, int64_t first, int64_t last) {
  if (first < 1)
    first = 1;
  if (last > static_cast<int64_t>(text.size()))
    last = static_cast<int64_t>(text.size());
  if (last < first)
    return std::string();
  return text.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
}

void Insert(std::string &text, const std::string &piece, int64_t beforePos) {
  size_t at = static_cast<size_t>(std::clamp<int64_t>(beforePos - 1, 0, static_cast<int64_t>(text.size())));
  text.insert(at, piece);
}

void Delete(std::string &text, int64_t first, int64_t last) {
  if (first < 1 || last < first || first > static_cast<int64_t>(text.size()))
    return;
  text.erase(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
}

bool HasCR(const std::string &text, int64_t beforePos) {
  size_t n = static_cast<size_t>(std::clamp<int64_t>(beforePos - 1, 0, static_cast<int64_t>(text.size())));
  return text.find('\r', 0) < n;
}

// Deletes pos..blankEnd (the old clause body, or the whole clause) when pos is set and puts text
// there; without a clause (pos 0) a non-empty text becomes a new clause after blankEnd, on a line of
// its own when the statement has line ends. blankEnd 0 stands for the end of the statement.
std::string ReplaceClause(std::string result, int64_t pos, int64_t blankEnd, std::string text,
                          const std::string &keyword) {
  if (blankEnd == 0)
    blankEnd = static_cast<int64_t>(result.size());
  if (pos > 0)
    Delete(result, pos, blankEnd);
  if (!text.empty() && pos == 0) {
    pos = blankEnd + 1;
    text = keyword + text;
    if (HasCR(result, pos))
      text = "\n " + text;
  }
  if (!text.empty())
    Insert(result, text, pos);
  return result;
}

// After a macro character a keyword is a macro name, not a clause.
bool AfterMacro(int prevCode, const std::string &prevLexem, const std::string &macroText) {
  return prevCode != lxString && prevLexem == macroText;
}

} // namespace

bool IsStatementTailLexem(int code) {
  return code == lxLIMIT || code == lxOFFSET || code == lxFETCH || code == lxFOR;
}

std::string GetClauseText(const std::string &sql, TSQLParserClass parserClass, bool ignoreComments,
                          int clauseCode, const std::string &macroText) {
  std::unique_ptr<TSQLParser> p = parserClass(sql);
  p->IgnoreComments = ignoreComments;
  if (!ToOuterSelect(*p))
    return std::string();
  int depth = 0, prevCode = lxSELECT;
  int64_t start = 0;
  std::string lexem, prevLexem;
  for (int code = p->GetNext(lexem); code != lxEnd; code = p->GetNext(lexem)) {
    if (code == lcLeftBracket) {
      ++depth;
    } else if (code == lcRightBracket) {
      --depth;
    } else if (depth == 0) {
      if (code == clauseCode) {
        if (!AfterMacro(prevCode, prevLexem, macroText))
          start = p->CurrPos() + 2;
      } else if (p->IsClauseLexem(code)) {
        p->RestorePosition();
        break;
      }
    }
    prevCode = code;
    prevLexem = lexem;
  }
  return start > 0 ? Slice(sql, start, p->CurrPos()) : std::string();
}

std::string GetFromClause(const std::string &sql, TSQLParserClass parserClass, bool ignoreComments,
                          const std::string &macroText) {
  return GetClauseText(sql, parserClass, ignoreComments, lxFROM, macroText);
}

std::string GetWhereClause(const std::string &sql, TSQLParserClass parserClass, bool ignoreComments,
                           const std::string &macroText) {
  return GetClauseText(sql, parserClass, ignoreComments, lxWHERE, macroText);
}

std::string GetOrderByText(const std::string &sql, TSQLParserClass parserClass) {
  std::unique_ptr<TSQLParser> p = parserClass(sql);
  p->IgnoreComments = true;
  std::string lexem;
  if (!ToOuterSelect(*p) || p->ToLexem(lxORDER, true) != lxORDER || p->GetNext(lexem) != lxBY)
    return std::string();
  int64_t start = p->CurrPos() + 2;
  int depth = 0;
  for (int code = p->GetNext(lexem); code != lxEnd; code = p->GetNext(lexem)) {
    if (code == lcLeftBracket) {
      ++depth;
    } else if (code == lcRightBracket) {
      --depth;
    } else if (depth == 0 && (p->IsClauseLexem(code) || code == lxOFFSET)) {
      p->RestorePosition();
      break;
    }
  }
  return Trim(Slice(sql, start, p->CurrPos()));
}

void FindWhereInsertPoint(const std::string &sql, std::string &condition, TSQLParserClass parserClass,
                          bool ignoreComments, const std::string &macroText, int &startPos, int &endPos) {
  std::unique_ptr<TSQLParser> p = parserClass(sql);
  p->IgnoreComments = ignoreComments;
  startPos = endPos = -1;
  if (!ToOuterSelect(*p))
    return;
  bool whereFound = false, fromFound = false;
  int64_t wherePos = 0;
  int depth = 0, prevCode = lxSELECT, prevPrevCode = lxSELECT, code;
  std::string lexem, prevLexem;
  for (;;) {
    code = p->GetNext(lexem);
    if (code == lxEnd)
      break;
    if (code == lcLeftBracket) {
      ++depth;
    } else if (code == lcRightBracket) {
      --depth;
    } else if (depth == 0) {
      bool afterMacro = AfterMacro(prevCode, prevLexem, macroText);
      if (code == lxWHERE && !afterMacro) {
        whereFound = true;
        wherePos = p->CurrPos() + 2;
      } else if (code == lxFROM && !afterMacro) {
        fromFound = true;
      } else if (fromFound && ((code != lxWHERE && p->IsClauseLexem(code)) ||
                               (IsStatementTailLexem(code) && !afterMacro))) {
        break;
      }
    }
    prevPrevCode = prevCode;
    prevCode = code;
    prevLexem = lexem;
  }
  // `prevCode` is the lexem before the stopping one.
  int beforeStop = prevCode;
  endPos = static_cast<int>(p->PrevPos());
  if (code == lxEnd && prevCode == lcSemicolon) {
    endPos = static_cast<int>(p->PrevPrevPos());
    beforeStop = prevPrevCode;
  }
  if (!whereFound) {
    condition = "\nWHERE " + condition + " ";
    startPos = endPos + 1;
    return;
  }
  startPos = static_cast<int>(wherePos);
  if (beforeStop == lxComment) {
    // A "--" comment runs to the line end, so the closing bracket goes on a new line.
    condition = "\n) AND " + condition + " ";
  } else if (endPos < startPos) {
    condition = " " + condition;
    startPos = endPos + 1;
  } else {
    condition = ") AND " + condition + " ";
  }
}

namespace {

// The insert point of a non-blank condition, with the condition decorated for it; false when the
// condition is blank or the text holds no outer SELECT.
bool WhereInsertPoint(const std::string &sql, const std::string &condition, TSQLParserClass parserClass,
                      bool ignoreComments, const std::string &macroText, std::string &decorated,
                      int &startPos, int &endPos) {
  if (Trim(condition).empty())
    return false;
  decorated = condition;
  FindWhereInsertPoint(sql, decorated, parserClass, ignoreComments, macroText, startPos, endPos);
  return startPos != -1;
}

} // namespace

std::string AddWhere(const std::string &sql, const std::string &condition, TSQLParserClass parserClass,
                     bool ignoreComments, const std::string &macroText) {
  std::string result = sql, decorated;
  int startPos, endPos;
  if (!WhereInsertPoint(sql, condition, parserClass, ignoreComments, macroText, decorated, startPos, endPos))
    return result;
  Insert(result, decorated, endPos + 1);
  if (startPos <= endPos)
    Insert(result, "(", startPos);
  return result;
}

std::string ReplaceWhere(const std::string &sql, const std::string &condition, TSQLParserClass parserClass,
                         bool ignoreComments, const std::string &macroText) {
  std::string result = sql, decorated;
  int startPos, endPos;
  if (!WhereInsertPoint(sql, condition, parserClass, ignoreComments, macroText, decorated, startPos, endPos))
    return result;
  if (endPos < startPos) {
    Insert(result, decorated, startPos);
  } else {
    Delete(result, startPos, endPos);
    Insert(result, " " + condition, startPos);
  }
  return result;
}

std::string SetWhere(const std::string &sql, const std::string &condition, TSQLParserClass parserClass,
                     bool ignoreComments) {
  std::string result = sql;
  std::unique_ptr<TSQLParser> p = parserClass(sql);
  p->IgnoreComments = ignoreComments;
  p->IgnoreBlanks = false;
  if (!ToOuterSelect(*p))
    return result;
  int64_t blankEnd = 0, wherePos = 0;
  int depth = 0, prevCode = lxSELECT;
  bool fromFound = false;
  std::string lexem;
  for (int code = p->GetNext(lexem); code != lxEnd; prevCode = code, code = p->GetNext(lexem)) {
    if (code == lcLeftBracket) {
      ++depth;
    } else if (code == lcRightBracket) {
      --depth;
    } else if (depth == 0 && code == lxFROM) {
      fromFound = true;
    } else if (depth == 0 && code == lxWHERE) {
      if (condition.empty()) {
        wherePos = prevCode == lxBlank ? p->PrevPrevPos() + 1 : p->PrevPos() + 1;
      } else {
        if (p->GetNext(lexem) != lxBlank)
          p->RestorePosition();
        wherePos = p->CurrPos() + 1;
      }
    } else if (depth == 0 && (p->IsClauseLexem(code) || (fromFound && IsStatementTailLexem(code)))) {
      break;
    }
    blankEnd = code == lxBlank ? p->PrevPos() : 0;
  }
  return ReplaceClause(result, wherePos, blankEnd, condition, " WHERE ");
}

std::string SetOrderBy(const std::string &sql, const std::string &fields, TSQLParserClass parserClass) {
  std::string list = fields;
  std::replace(list.begin(), list.end(), ';', ',');
  std::string result = sql;
  std::unique_ptr<TSQLParser> p = parserClass(sql);
  p->IgnoreComments = true;
  p->IgnoreBlanks = false;
  if (!ToOuterSelect(*p))
    return result;
  int64_t blankEnd = 0, orderPos = 0;
  int depth = 0, prevCode = lxSELECT, code;
  bool inList = false, fromFound = false;
  int caseDepth = 0;
  std::string lexem;
  for (;;) {
    code = p->GetNext(lexem);
    if (code == lxEnd)
      break;
    if (code == lcLeftBracket) {
      ++depth;
    } else if (code == lcRightBracket) {
      if (depth > 0)
        --depth;
    } else if (inList && depth == 0) {
      if (code == lxCASE) {
        ++caseDepth;
      } else if (code == lxEND && caseDepth > 0) {
        --caseDepth;
      } else if (caseDepth == 0 && code >= 100 && code <= 999 && code != lxASC && code != lxDESC &&
                 code != lxFIRST) {
        blankEnd = p->PrevPos() - 1;
        break;
      }
    } else if (!inList && depth == 0 && code == lxFROM) {
      fromFound = true;
    } else if (!inList && depth == 0 && fromFound && IsStatementTailLexem(code)) {
      break;
    } else if (!inList && depth == 0 && code == lxORDER) {
      int64_t pos = 0;
      if (list.empty())
        pos = prevCode == lxBlank ? p->PrevPrevPos() + 1 : p->PrevPos() + 1;
      int next = p->GetNext(lexem);
      if (next == lxBlank)
        next = p->GetNext(lexem);
      if (next != lxBY) {
        p->RestorePosition();
        prevCode = code;
        blankEnd = 0;
        continue;
      }
      if (!list.empty()) {
        if (p->GetNext(lexem) != lxBlank)
          p->RestorePosition();
        pos = p->CurrPos() + 1;
      }
      orderPos = pos;
      inList = true;
      prevCode = lxBY;
      blankEnd = 0;
      continue;
    }
    blankEnd = code == lxBlank ? p->PrevPos() : 0;
    prevCode = code;
  }
  if (code == lxEnd && prevCode == lcSemicolon)
    blankEnd = p->PrevPrevPos();
  return ReplaceClause(result, orderPos, blankEnd, list, " ORDER BY ");
}

// ---- marker targets ----

namespace {

class TTargetFinder {
public:
  TTargetFinder(const std::string &sql, const TSQLInfo &info, char prefix) : Info(info), Prefix(prefix), Sql(sql) {
    std::unique_ptr<TSQLParser> parser = info.ParserClass(sql);
    parser->IgnoreBlanks = true;
    parser->IgnoreComments = true;
    parser->KeepQuotes = true;
    parser->UpperKeywords = false;
    T.reserve(sql.size() / 4);
    std::string lexem;
    // A lexem is kept as its place in the text: its span, quotes included, ends where the parser stands.
    for (int code = parser->GetNext(lexem); code != lxEnd; code = parser->GetNext(lexem)) {
      const int64_t end = parser->CurrPos();
      if (end < int64_t(lexem.size()) || end > int64_t(sql.size()) ||
          sql.compare(size_t(end) - lexem.size(), lexem.size(), lexem) != 0)
        throw Exception("a lexem is not where the parser stands");
      T.push_back({code, uint32_t(size_t(end) - lexem.size()), uint32_t(lexem.size())});
    }
    for (size_t i = 0; i < T.size(); ++i)
      if (IsMarker(i))
        MarkerAt.push_back(i);
    Targets.resize(MarkerAt.size());
  }

  std::vector<TMarkerTarget> Run() {
    if (!T.empty()) {
      if (T[0].Code == lxINSERT || IsWord(0, "REPLACE"))
        Insert();
      else if (T[0].Code == lxUPDATE)
        Update();
      else if (T[0].Code == lxDELETE)
        Delete();
      else if (T[0].Code == lxSELECT)
        Select();
    }
    for (size_t m = 0; m < MarkerAt.size(); ++m)
      Targets[m].Marker = Name(MarkerAt[m] + 1);
    return std::move(Targets);
  }

private:
  struct TLexem {
    int Code;
    uint32_t Start, Length;
  };
  // A table of the statement and the name its columns are qualified by.
  struct TTable {
    std::string Name, Alias;
  };

  const TSQLInfo &Info;
  const char Prefix;
  const std::string &Sql;
  std::vector<TLexem> T;
  std::vector<size_t> MarkerAt;       // the index of each marker's prefix lexem, ascending
  std::vector<TMarkerTarget> Targets; // one per marker
  std::vector<TTable> Tables;
  bool TablesKnown = false;

  size_t Count() const { return T.size(); }
  std::string_view Text(size_t i) const { return std::string_view(Sql).substr(T[i].Start, T[i].Length); }
  bool Is(size_t i, int code) const { return i < T.size() && T[i].Code == code; }
  // An unquoted word, keyword or not, without regard to case.
  bool IsWord(size_t i, std::string_view word) const {
    if (i >= T.size() || (T[i].Code != lxIdent && T[i].Code < 100) || T[i].Length != word.size())
      return false;
    const std::string_view text = Text(i);
    for (size_t k = 0; k < word.size(); ++k) {
      const char c = text[k];
      if ((c >= 'a' && c <= 'z' ? char(c - 32) : c) != word[k])
        return false;
    }
    return true;
  }
  bool IsIdent(size_t i) const { return Is(i, lxIdent); }
  bool IsMarker(size_t i) const {
    return i + 1 < T.size() && T[i].Length == 1 && Sql[T[i].Start] == Prefix && T[i].Code != lxString &&
           (T[i + 1].Code == lxIdent || T[i + 1].Code == lxNumber || T[i + 1].Code >= 100);
  }
  std::string Name(size_t i) const { return Info.UnQuote(std::string(Text(i))); }

  // The index of the ")" closing the "(" at i, or Count().
  size_t Closing(size_t i) const {
    int depth = 0;
    for (; i < T.size(); ++i) {
      if (T[i].Code == lcLeftBracket)
        ++depth;
      else if (T[i].Code == lcRightBracket && --depth == 0)
        return i;
    }
    return T.size();
  }
  // The first lexem at bracket depth 0 from i on whose code is one of codes (or ";"), or Count().
  size_t ToAny(size_t i, std::initializer_list<int> codes) const {
    for (; i < T.size(); ++i) {
      if (T[i].Code == lcLeftBracket) {
        i = Closing(i);
        continue;
      }
      if (T[i].Code == lcSemicolon || T[i].Code == lcRightBracket)
        return i;
      for (int c : codes)
        if (T[i].Code == c)
          return i;
    }
    return T.size();
  }

  // Each item of a comma list from begin to end (exclusive) at bracket depth 0: its first lexem, the
  // lexem after it (a comma or end) and its place.
  template <class F> void ForEachItem(size_t begin, size_t end, F &&each) const {
    int place = 0;
    for (size_t item = begin; item < end; ++place) {
      const size_t next = std::min(ToAny(item, {lcComma}), end);
      each(item, next, place);
      item = next + 1;
    }
  }

  // A name of one or more parts at i (a.b.c): i moves past it; last gets its last part.
  bool ReadName(size_t &i, std::string &last) const {
    if (!IsIdent(i))
      return false;
    while (Is(i + 1, lcPoint) && IsIdent(i + 2))
      i += 2;
    last = Name(i);
    ++i;
    return true;
  }
  // An optional alias after a table name ([AS] name).
  void ReadAlias(size_t &i, std::string &alias) const {
    if (Is(i, lxAS) && IsIdent(i + 1)) {
      alias = Name(i + 1);
      i += 2;
    } else if (IsIdent(i) && !IsWord(i, "NATURAL") && !IsWord(i, "CROSS") && !IsWord(i, "USING") &&
               !IsWord(i, "INDEXED") && !IsWord(i, "WINDOW")) {
      alias = Name(i);
      ++i;
    }
  }

  void SetTarget(size_t marker, const std::string &table, const std::string &column, int position = -1,
                 bool written = true) {
    const auto at = std::lower_bound(MarkerAt.begin(), MarkerAt.end(), marker);
    if (at == MarkerAt.end() || *at != marker)
      return;
    TMarkerTarget &target = Targets[size_t(at - MarkerAt.begin())];
    target.Table = table;
    target.Column = column;
    target.Position = position;
    target.Written = written;
  }

  // INSERT [OR ...] INTO t [(c, ...)] VALUES (...), ...
  void Insert() {
    size_t i = 1;
    if (Is(i, lxOR))
      i += 2;
    if (!Is(i, lxINTO))
      return;
    ++i;
    std::string table, alias;
    if (!ReadName(i, table))
      return;
    ReadAlias(i, alias);
    std::vector<std::string> columns;
    const bool listed = Is(i, lcLeftBracket);
    if (listed) {
      for (++i;; i += 2) {
        if (!IsIdent(i))
          return;
        columns.push_back(Name(i));
        if (Is(i + 1, lcRightBracket))
          break;
        if (!Is(i + 1, lcComma))
          return;
      }
      i += 2;
    }
    if (!Is(i, lxVALUES))
      return;
    for (++i; Is(i, lcLeftBracket);) {
      const size_t end = Closing(i);
      ForEachItem(i + 1, end, [&](size_t item, size_t next, int place) {
        if (next == item + 2 && IsMarker(item)) {
          if (!listed)
            SetTarget(item, table, std::string(), place);
          else if (size_t(place) < columns.size())
            SetTarget(item, table, columns[size_t(place)]);
        }
      });
      if (!Is(end + 1, lcComma))
        break;
      i = end + 2;
    }
  }

  // UPDATE [OR ...] t [[AS] alias] SET c = v, ... [FROM ...] [WHERE ...]
  void Update() {
    size_t i = 1;
    if (Is(i, lxOR))
      i += 2;
    TTable table;
    if (!ReadName(i, table.Name))
      return;
    if (!Is(i, lxSET))
      ReadAlias(i, table.Alias);
    if (!Is(i, lxSET))
      return;
    const size_t end = ToAny(i + 1, {lxFROM, lxWHERE, lxRETURNING, lxORDER, lxLIMIT});
    ForEachItem(i + 1, end, [&](size_t item, size_t next, int) {
      if (next == item + 4 && IsIdent(item) && Is(item + 1, lcEqual) && IsMarker(item + 2))
        SetTarget(item + 2, table.Name, Name(item));
    });
    Tables.push_back(table);
    // With a FROM list, only columns qualified by the updated table are known.
    TablesKnown = !Is(end, lxFROM);
    const size_t where = TablesKnown ? end : ToAny(end + 1, {lxWHERE});
    if (Is(where, lxWHERE))
      Where(where);
  }

  // DELETE FROM t [[AS] alias] [WHERE ...]
  void Delete() {
    size_t i = 1;
    if (!Is(i, lxFROM))
      return;
    ++i;
    TTable table;
    if (!ReadName(i, table.Name))
      return;
    ReadAlias(i, table.Alias);
    Tables.push_back(table);
    TablesKnown = true;
    if (Is(i, lxWHERE))
      Where(i);
  }

  // SELECT ... FROM t [[AS] a] [, | [kind] JOIN u [[AS] b] [ON ... | USING (...)]] ... [WHERE ...]
  void Select() {
    size_t i = ToAny(1, {lxFROM});
    if (!Is(i, lxFROM))
      return;
    ++i;
    for (;;) {
      TTable table;
      if (!ReadName(i, table.Name))
        return; // a subquery or a function: the columns' tables are not known
      if (Is(i, lcLeftBracket))
        return; // a table-valued function
      ReadAlias(i, table.Alias);
      Tables.push_back(table);
      if (Is(i, lxON))
        i = ToAny(i + 1, {lxWHERE, lxJOIN, lxLEFT, lxRIGHT, lxINNER, lxFULL, lxGROUP, lxORDER, lxLIMIT,
                          lxUNION, lcComma});
      else if (IsWord(i, "USING") && Is(i + 1, lcLeftBracket))
        i = Closing(i + 1) + 1;
      if (Is(i, lcComma)) {
        ++i;
        continue;
      }
      size_t j = i;
      while (IsWord(j, "NATURAL") || IsWord(j, "CROSS") || Is(j, lxLEFT) || Is(j, lxRIGHT) || Is(j, lxFULL) ||
             Is(j, lxINNER) || Is(j, lxOUTER))
        ++j;
      if (Is(j, lxJOIN)) {
        i = j + 1;
        continue;
      }
      break;
    }
    TablesKnown = true;
    if (Is(i, lxWHERE))
      Where(i);
  }

  // The table of a column reference first..last (a, t.a or s.t.a), '' when not known.
  std::string TableOf(size_t first, size_t last) const {
    if (first == last) {
      if (TablesKnown && Tables.size() == 1)
        return Tables[0].Name;
      return std::string();
    }
    const std::string qualifier = Name(last - 2);
    for (const TTable &t : Tables)
      if (t.Alias.empty() ? SameText(t.Name, qualifier) : SameText(t.Alias, qualifier))
        return t.Name;
    return std::string();
  }
  // The first lexem of a column reference ending at last, or Count() when there is none.
  size_t ColumnStart(size_t last, size_t lowest) const {
    if (last < lowest || last >= T.size() || !IsIdent(last))
      return T.size();
    size_t first = last;
    while (first >= lowest + 2 && Is(first - 1, lcPoint) && IsIdent(first - 2))
      first -= 2;
    return first;
  }
  // Whether the comparison operand ending before i, or starting after i, stands alone: nothing that
  // binds closer than a comparison is next to it.
  bool BoundaryBefore(size_t i, size_t start) const {
    return i < start || i == size_t(-1) || Is(i, lxWHERE) || Is(i, lxAND) || Is(i, lxOR) || Is(i, lxNOT) ||
           Is(i, lcLeftBracket) || Is(i, lxWHEN) || Is(i, lcComma);
  }
  bool BoundaryAfter(size_t i, size_t end) const {
    return i >= end || Is(i, lxAND) || Is(i, lxOR) || Is(i, lcRightBracket) || Is(i, lxTHEN) || Is(i, lcComma);
  }
  static bool IsOperatorText(std::string_view text) {
    return text == "=" || text == "<" || text == ">" || text == "!";
  }
  // The comparison operator at i (one or two symbols): its length, 0 when none.
  size_t OperatorAt(size_t i, size_t end) const {
    if (i >= end || !IsOperatorText(Text(i)))
      return 0;
    if (i + 1 < end && IsOperatorText(Text(i + 1)))
      return IsPairOperator(Text(i), Text(i + 1)) ? 2 : 0;
    return Text(i) == "!" ? 0 : 1;
  }
  // The same, read backwards from its last symbol at i.
  size_t OperatorBefore(size_t i, size_t start) const {
    if (i < start || i >= T.size() || !IsOperatorText(Text(i)))
      return 0;
    if (i > start && IsOperatorText(Text(i - 1)))
      return IsPairOperator(Text(i - 1), Text(i)) ? 2 : 0;
    return Text(i) == "!" ? 0 : 1;
  }
  static bool IsPairOperator(std::string_view first, std::string_view second) {
    const std::string op = std::string(first) + std::string(second);
    return op == "==" || op == "<=" || op == ">=" || op == "<>" || op == "!=";
  }

  void Compare(size_t marker, size_t first, size_t last) {
    const std::string table = TableOf(first, last);
    if (!table.empty())
      SetTarget(marker, table, Name(last), -1, false);
  }

  // Comparisons of markers with columns in the WHERE clause at where.
  void Where(size_t where) {
    const size_t start = where + 1;
    const size_t end = ToAny(start, {lxGROUP, lxORDER, lxLIMIT, lxHAVING, lxUNION, lxRETURNING, lxOFFSET});
    for (size_t i = start; i < end; ++i) {
      if (Is(i, lcLeftBracket) && (Is(i + 1, lxSELECT) || Is(i + 1, lxWITH))) {
        i = Closing(i);
        continue;
      }
      if (IsWord(i, "BETWEEN")) {
        Between(i, start, end);
        continue;
      }
      if (IsWord(i, "IN") && Is(i + 1, lcLeftBracket) && !Is(i + 2, lxSELECT) && !Is(i + 2, lxWITH)) {
        In(i, start, end);
        continue;
      }
      if (!IsMarker(i))
        continue;
      // column op marker
      if (i > start) {
        const size_t op = OperatorBefore(i - 1, start);
        if (op > 0 && i >= start + op + 1 && BoundaryAfter(i + 2, end)) {
          const size_t last = i - 1 - op;
          const size_t first = ColumnStart(last, start);
          if (first < T.size() && BoundaryBefore(first - 1, start)) {
            Compare(i, first, last);
            continue;
          }
        }
      }
      // marker op column
      if (BoundaryBefore(i - 1, start)) {
        const size_t op = OperatorAt(i + 2, end);
        if (op > 0) {
          size_t last = i + 2 + op;
          if (IsIdent(last)) {
            const size_t first = last;
            while (Is(last + 1, lcPoint) && IsIdent(last + 2))
              last += 2;
            if (BoundaryAfter(last + 1, end))
              Compare(i, first, last);
          }
        }
      }
    }
  }

  // The column reference before the word at `at` (BETWEEN, IN), over an optional NOT, standing alone.
  bool ColumnBefore(size_t at, size_t start, size_t &first, size_t &last) const {
    last = at - 1;
    if (Is(last, lxNOT))
      --last;
    first = ColumnStart(last, start);
    return first < T.size() && BoundaryBefore(first - 1, start);
  }

  // column [NOT] BETWEEN a AND b, at the word BETWEEN
  void Between(size_t at, size_t start, size_t end) {
    size_t first, last;
    if (!ColumnBefore(at, start, first, last))
      return;
    const size_t low = at + 1, and_ = ToAny(low, {lxAND});
    if (and_ >= end || !Is(and_, lxAND))
      return;
    if (and_ == low + 2 && IsMarker(low))
      Compare(low, first, last);
    const size_t high = and_ + 1;
    if (IsMarker(high) && BoundaryAfter(high + 2, end))
      Compare(high, first, last);
  }

  // column [NOT] IN (a, b, ...), at the word IN
  void In(size_t at, size_t start, size_t end) {
    size_t first, last;
    const size_t close = Closing(at + 1);
    if (!ColumnBefore(at, start, first, last) || close >= end)
      return;
    ForEachItem(at + 2, close, [&](size_t item, size_t next, int) {
      if (next == item + 2 && IsMarker(item))
        Compare(item, first, last);
    });
  }
};

} // namespace

std::vector<TMarkerTarget> FindMarkerTargets(const std::string &sql, const TSQLInfo &info, char prefix) {
  try {
    return TTargetFinder(sql, info, prefix).Run();
  } catch (const Exception &) {
    // A text the lexer refuses has no targets the statement could be trusted for.
    return {};
  }
}

} // namespace bigcommerce
