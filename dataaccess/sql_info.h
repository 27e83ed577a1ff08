// The SQL dialect of a provider: identifier quoting and case rules, normalising, splitting and joining
// dotted names, and reading the table list and the select list of a SELECT statement.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/lexer.h"
#include "rtl/lists.h"

namespace bigcommerce {

class TCRTablesInfo;

enum TIdentCase { icUpper, icLower, icMixed, icMixedCaseSensitive };

// The parts of a qualified object name; ParseTableName fills the first three.
struct TSQLObjectInfo {
  std::string Name, Schema, Catalog, Text4, Text5;
  uint8_t Flag = 0;
};
using TSQLObjectsInfo = std::vector<TSQLObjectInfo>;

// One item of a select list: a column (Name with its qualifier Table) or an expression.
class TCRColumnInfo {
public:
  std::string Name;
  std::string Table;
  int32_t TableIndex = -1;
  std::string Expr;
  std::string Alias;
  bool Used = false;
};

class TCRColumnsInfo {
public:
  TCRColumnInfo *Add();
  int Count() const { return static_cast<int>(Items.size()); }
  // Raises "List index (%d) out of bounds" outside 0..Count-1.
  TCRColumnInfo *GetItem(int index) const;
  TCRColumnInfo *operator[](int index) const { return GetItem(index); }
  void Clear() { Items.clear(); }

private:
  std::vector<std::unique_ptr<TCRColumnInfo>> Items;
};

class TSQLInfo {
public:
  explicit TSQLInfo(TSQLParserClass parserClass) : ParserClass(parserClass) {}
  virtual ~TSQLInfo() = default;
  TSQLInfo(const TSQLInfo &) = delete;
  TSQLInfo &operator=(const TSQLInfo &) = delete;

  virtual void AfterColumnName(TSQLParser &, int &) const {}
  virtual bool NeedQuoteFirstChar(char ch, TIdentCase identCase) const;
  virtual bool NeedQuoteChar(char ch, TIdentCase identCase) const;
  virtual bool SkipAsAfterTable() const { return true; }
  virtual bool SkipLexem134BeforeTable() const { return false; }
  virtual void AfterTableName(TSQLParser &, int &, std::string &, std::string &) const {}

  virtual char LeftQuote() const { return '"'; }
  virtual char RightQuote() const { return '"'; }
  virtual TIdentCase IdentCase() const { return icMixed; }
  virtual bool ParamNamesMayHaveSpaces() const { return true; }
  virtual char ParamPrefix() const { return ':'; }
  virtual bool IsSpecialLexem(int) const { return false; }
  virtual bool ReturningSupported() const { return false; }

  // `value` in the quote characters with every inner right quote doubled; a value that already is a
  // well-formed quoted name stays as it is.
  virtual std::string QuoteEx(const std::string &value, char lq, char rq) const;
  // The text inside the quotes with doubled right quotes made single; other values unchanged.
  virtual std::string UnQuote(const std::string &value) const;
  virtual bool IsQuoted(const std::string &value) const;
  virtual bool QuotesNeeded(const std::string &value) const;
  virtual std::string NormalizeName(const std::string &value, bool quoteNames = false,
                                    bool unQuoteNames = false) const;
  virtual std::string NormalizeNameEx(const std::string &value, char lq, char rq, bool quoteNames,
                                      bool unQuoteNames) const;
  virtual void ParseTableName(const std::string &name, TSQLObjectInfo &info) const;
  // Adds the tables of the statement's FROM list.
  virtual void ParseTablesInfo(const std::string &sql, TCRTablesInfo &tablesInfo) const;
  // Adds the items of the statement's select list.
  virtual void ParseColumnsInfo(const std::string &sql, TCRColumnsInfo &columnsInfo) const;
  virtual std::string NamesFromList(const TStrings &list, bool normalize,
                                    const std::string &delimiter = ";") const;
  // Splits at every "," and ";", trims the pieces and keeps the non-empty ones.
  virtual void NamesToList(const std::string &value, TStrings &list, bool normalize) const;

  std::string Quote(const std::string &value) const { return QuoteEx(value, LeftQuote(), RightQuote()); }
  std::string QuoteIfNeeded(const std::string &value) const {
    return QuotesNeeded(value) ? Quote(value) : value;
  }
  // The SQL string literal of value.
  static std::string QuoteDoubling(const std::string &value);

  TSQLParserClass ParserClass;

private:
  void CheckParserClass() const;
  void ReadFromList(TSQLParser &p, int &code, std::string &lexem, bool inBrackets,
                    TCRTablesInfo &tables) const;
};

// The piece of text from pos (1-based) to the next ";" or the end, trimmed; pos moves past the ";".
std::string ExtractSemicolonItem(const std::string &text, int &pos);

// The process-wide dialect for SQL generation without a command; it has no parser class.
TSQLInfo &DefaultSQLInfo();

} // namespace bigcommerce
