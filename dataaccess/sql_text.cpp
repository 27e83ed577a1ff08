// Clause reading and editing over the SQL lexer.
#include "dataaccess/sql_text.h"

#include <algorithm>
#include <memory>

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

} // namespace bigcommerce
