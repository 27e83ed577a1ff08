// Reading and editing the clauses of a SELECT statement as text: the FROM list, the WHERE condition
// and the ORDER BY list. The statement is walked with a SQL lexer, tracking brackets and the clause
// order; it is never parsed fully. Positions are 1-based character indexes into the SQL text.
#pragma once
#include <string>
#include <vector>

#include "dataaccess/lexer.h"

namespace bigcommerce {

// Row-limiting and locking clauses (LIMIT, OFFSET, FETCH, FOR) close a SELECT after its WHERE and
// ORDER BY clauses: a condition or an ORDER BY list added to a statement goes before them, and none of
// them is a table alias.
bool IsStatementTailLexem(int code);

// The text of the outer statement's clause `clauseCode` (FROM, WHERE, ...), '' when absent. A
// keyword right after a lexem whose text is `macroText` (other than a string) does not count.
std::string GetClauseText(const std::string &sql, TSQLParserClass parserClass, bool ignoreComments,
                          int clauseCode, const std::string &macroText);
std::string GetFromClause(const std::string &sql, TSQLParserClass parserClass, bool ignoreComments,
                          const std::string &macroText);
std::string GetWhereClause(const std::string &sql, TSQLParserClass parserClass, bool ignoreComments,
                           const std::string &macroText);
std::string GetOrderByText(const std::string &sql, TSQLParserClass parserClass);

// Where a condition goes into the outer WHERE clause, and the condition decorated for that place.
// startPos and endPos are -1 when the text holds no outer SELECT.
void FindWhereInsertPoint(const std::string &sql, std::string &condition, TSQLParserClass parserClass,
                          bool ignoreComments, const std::string &macroText, int &startPos, int &endPos);
// ANDs `condition` to the outer WHERE condition (which is put in brackets), or adds a WHERE clause.
std::string AddWhere(const std::string &sql, const std::string &condition, TSQLParserClass parserClass,
                     bool ignoreComments, const std::string &macroText);
// Replaces the outer WHERE condition by `condition`, or adds a WHERE clause.
std::string ReplaceWhere(const std::string &sql, const std::string &condition, TSQLParserClass parserClass,
                         bool ignoreComments, const std::string &macroText);
// Sets the outer WHERE condition; an empty condition removes the WHERE clause.
std::string SetWhere(const std::string &sql, const std::string &condition, TSQLParserClass parserClass,
                     bool ignoreComments);
// Sets the ORDER BY list (";" in `fields` separates like ","); empty fields remove ORDER BY.
std::string SetOrderBy(const std::string &sql, const std::string &fields, TSQLParserClass parserClass);

class TSQLInfo;

// The column a parameter marker stands for in the simple forms of a statement: a value of
// INSERT ... VALUES (by the column list, or by place without one), the value of an UPDATE ... SET
// assignment, and an operand of a comparison with a column (=, ==, <>, !=, <, <=, >, >=, BETWEEN, IN)
// in the outer WHERE clause of an UPDATE, a DELETE or a SELECT over plain tables. Markers are the
// prefix character followed by a name, as a command's final text has them. Every marker of the text
// gets one entry, in the order of the text; Table is empty where the statement does not say.
struct TMarkerTarget {
  std::string Marker; // the name after the prefix, unquoted
  std::string Table;  // unquoted, without its schema
  std::string Column; // unquoted; empty when Position says
  int Position = -1;  // INSERT without a column list: the value's place in its row
  bool Written = false; // a value the statement stores in the column (not one it compares with)
};
std::vector<TMarkerTarget> FindMarkerTargets(const std::string &sql, const TSQLInfo &info, char prefix);

} // namespace bigcommerce
