// The one lexer of the system: TParser cuts text into lexems (identifiers, numbers, strings, symbols,
// blanks, comments) and maps symbols and keywords to numeric codes through lexem tables; TSQLParser
// configures it for SQL. The connection-string, filter and JSON lexers derive from TParser.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/value_lists.h"

namespace bigcommerce {
class Encoding;
class TStream;
} // namespace bigcommerce

namespace bigcommerce {

// Lexem kinds; positive codes come from the symbol and keyword tables of the parser in use.
constexpr int lxEnd = 0;
constexpr int lxSymbol = -102;
constexpr int lxIdent = -103;
constexpr int lxNumber = -105;
constexpr int lxString = -106;
constexpr int lxBlank = -107;
constexpr int lxComment = -108;

// Symbol codes shared by every table.
constexpr int lcExclamation = 1, lcDoubleQuote = 2, lcHash = 3, lcDollar = 4, lcPercent = 5, lcAmpersand = 6,
              lcApostrophe = 7, lcLeftBracket = 8, lcRightBracket = 9, lcAsterisk = 10, lcPlus = 11,
              lcComma = 12, lcMinus = 13, lcPoint = 14, lcSlash = 15, lcColon = 16, lcSemicolon = 17,
              lcLess = 18, lcEqual = 19, lcGreater = 20, lcQuestion = 21, lcAt = 22, lcLeftSquare = 23,
              lcBackslash = 24, lcRightSquare = 25, lcCaret = 26, lcUnderscore = 27, lcBackquote = 28;
// Keywords of the general lexer.
constexpr int lcAND = 29, lcNOT = 30, lcOR = 31;

// SQL keyword codes.
constexpr int lxALL = 100, lxAND = 101, lxAS = 102, lxASC = 103, lxBEGIN = 104, lxBY = 105, lxCASE = 106,
              lxCOMMIT = 107, lxDELETE = 109, lxDESC = 110, lxDISTINCT = 111, lxELSE = 112, lxEND = 113,
              lxEXECUTE = 114, lxFETCH = 115, lxFOR = 116, lxFROM = 117, lxFULL = 118, lxGROUP = 119,
              lxHAVING = 120, lxINNER = 121, lxINSERT = 122, lxINTO = 124, lxIS = 125, lxJOIN = 126,
              lxLEFT = 127, lxLIMIT = 128, lxLOCK = 129, lxMINUS = 130, lxNOT = 131, lxOFFSET = 132,
              lxON = 133, lxOR = 135, lxORDER = 136, lxOUTER = 138, lxRELEASE = 143, lxRETURNING = 144,
              lxRIGHT = 145, lxROLLBACK = 146, lxSAVEPOINT = 147, lxSELECT = 148, lxSET = 149, lxTHEN = 150,
              lxTO = 151, lxTRANSACTION = 152, lxUNION = 153, lxUPDATE = 154, lxWHEN = 155, lxWHERE = 156,
              lxWITH = 157, lxVALUES = 158, lxCONFLICT = 163, lxFIRST = 164;

// A table of lexem texts (upper case) with their codes. Lookups go through an index by key length
// and a byte-wise binary search; the index is built on first lookup and dropped on every change.
class TLexemList : public TIntValueStringList {
public:
  // Position of the item whose key equals text[0..length) read with ASCII upper case, or -1.
  int FindLexem(const char *text, int length) const;
  int FindLexem(const std::string &text) const {
    return FindLexem(text.data(), static_cast<int>(text.size()));
  }
  // Code of the item for text, or `notFound`.
  int CodeOf(const std::string &text, int notFound = 0) const;
  int MaxKeyLength() const;
  void Changed() override;

private:
  void BuildIndex() const;

  mutable std::mutex Lock;
  mutable std::atomic<bool> Indexed{false};
  mutable std::vector<std::vector<int>> LengthIndex;
};

// The codes of the SQL clauses in the order they stand in a statement.
class TClauseList {
public:
  void Add(int code) { Codes.push_back(code); }
  int IndexOf(int code) const;
  int GetItem(int index) const { return Codes.at(index); }
  void SetItem(int index, int code) { Codes.at(index) = code; }
  int Count() const { return static_cast<int>(Codes.size()); }

private:
  std::vector<int> Codes;
};

// The process-wide tables, created together and shared read-only by every parser.
const TLexemList &BaseSymbolLexems();
const TLexemList &BaseKeywordLexems();
const TLexemList &SQLSymbolLexems();
const TLexemList &SQLKeywordLexems();
const TClauseList &SQLClauseLexems();

class TParser {
public:
  explicit TParser(const std::string &text);
  // Stream mode: `size` bytes from the stream's position (-1: to its end), read in 64 KB blocks and
  // decoded by `encoding` (nil: the default encoding, UTF-8, whose bytes are taken as they are).
  TParser(TStream *stream, int64_t size, Encoding *encoding);
  static std::unique_ptr<TParser> CreateFromBuffer(TStream *stream, int64_t size, Encoding *encoding) {
    return std::make_unique<TParser>(stream, size, encoding);
  }
  static std::unique_ptr<TParser> CreateFromStream(TStream *stream, Encoding *encoding) {
    return CreateFromBuffer(stream, -1, encoding);
  }
  virtual ~TParser();
  TParser(const TParser &) = delete;
  TParser &operator=(const TParser &) = delete;

  void SetText(const std::string &text);
  TStream *GetStream() const { return FStream; }
  virtual void Reset();

  // The next lexem's code; lexem receives its text.
  virtual int GetNext(std::string &lexem);
  // GetNext with keyword recognition off for this one call.
  int GetNextCode(std::string &lexem);
  int InternalGetNext();
  // Reads on to the lexem with `code` (at bracket depth 0 when balanced); 0 at the end of the text.
  int ToLexem(int code, bool balanced = false);
  // Reads on to a lexem of `codes` at bracket depth 0; with stopAtUnbalanced a ")" closing an outer
  // bracket stops the search and answers its code.
  int ToLexemAny(const std::vector<int> &codes, bool stopAtUnbalanced = false);
  // Scans on until an unquoted identifier, number or symbol with the text `word` (identifiers
  // compared without regard to ASCII case) or the end of the text.
  bool FindWord(const std::string &word);
  // Moves back to the start of the last scan, so the last lexem is read again.
  void RestorePosition();

  // Absolute positions, 0-based (characters dropped from the front of a stream counted in).
  int64_t CurrPos() const { return FPos - 1 + FDropped; }
  int64_t PrevPos() const { return FScanStart - 1 + FDropped; }
  int64_t PrevPrevPos() const { return FPrevPrevPos; }
  int64_t CurrLine() const { return FLine; }
  int64_t PrevLine() const { return FSavedLine; }
  int64_t CurrCol() const { return FPos - FLineStart; }
  int64_t PrevCol() const { return FScanStart - FSavedLineStart; }

  int CurrCode() const { return FCode; }
  const std::string &CurrLexem() const { return FLexem; }
  const std::string &Text() const { return FText; }

  // Key of the first symbol table item with `code`, '' when none.
  std::string SymbolText(int code) const;
  static bool IsSymbolCode(int code) { return code >= 1 && code <= 28; }

  bool IgnoreBlanks = true;
  bool IgnoreComments = false;
  bool NoLineComments = false;
  bool UpperKeywords = true;
  bool KeepQuotes = false;
  bool NoKeywords = false;
  char DecimalSeparator = '.';
  std::string CommentBegin = "/*";
  std::string CommentEnd = "*/";
  // Count line ends inside quoted text also in text mode.
  bool QuoteLineCounting = false;
  const TLexemList *SymbolLexems = nullptr;
  const TLexemList *KeywordLexems = nullptr;

protected:
  // A descendant that overrides InitParser or Reset calls InitParser in its own constructor, since
  // the base constructor can only reach the base versions.
  virtual void InitParser();
  virtual bool IsSymbol(char ch) const;
  virtual bool IsAlpha(char ch) const;
  virtual bool IsNumber(char ch) const;
  virtual bool IsStringQuote(char ch) const;
  // Moves to the next `quote`, counting line ends; stops on the quote or past the end.
  virtual void ScanToQuote(char quote);
  // Moves to the next `quote` (or past the end); lexers with escapes in quoted text override it.
  virtual void ToRightQuote(char quote);
  virtual bool IsIdentQuote(char ch) const;
  virtual bool IsInlineComment(char ch, int64_t pos) const;

  // The character at a 1-based position, #0 beyond the text; in stream mode the next block is read
  // when the position lies past the current one.
  char GetChar(int64_t pos) const {
    if (pos < 1 || pos > FTextLength)
      return '\0';
    if (!FStream)
      return FText[pos - 1];
    return GetStreamChar(pos);
  }
  // Stream mode: the character at a position in a stored (earlier) block.
  char GetStoredChar(int64_t pos) const;
  // Stream mode: keeps the current block among the stored ones and reads the next.
  void ReadNextBlock() const;
  std::string GetText(int64_t start, int64_t length) const;
  int ScanLexem();
  [[noreturn]] void UnknownSymbol(char ch) const;

  std::string FText;
  mutable int64_t FTextLength = 0;
  int64_t FPos = 1;
  int64_t FScanStart = 1;
  int64_t FPrevPrevPos = 0;
  int64_t FLine = 0;
  int64_t FLineStart = 1;
  int64_t FSavedLine = 0;
  int64_t FSavedLineStart = 1;
  int64_t FSpanStart = -1;
  int64_t FSpanLength = 0;
  int FCode = lxBlank;
  std::string FLexem;

  // Stream mode state.
  TStream *FStream = nullptr;
  Encoding *FEncoding = nullptr;
  mutable int64_t FBytesLeft = 0;
  mutable int64_t FTotalChars = 0;
  mutable std::string FBlock;
  mutable int64_t FBlockStart = 1;
  mutable int64_t FBlockLength = 0;
  mutable std::vector<uint8_t> FBuffer;
  mutable std::vector<std::string> FStoredBlocks;
  mutable std::vector<uint8_t> FCarry; // bytes of a character split by the block boundary
  int64_t FDropped = 0;

private:
  char GetStreamChar(int64_t pos) const;
  void DropStoredBlocks();
  void CountLineEnd();

  std::string FSoughtWord;
  bool FWordFound = false;
};

class TSQLParser;
// A class reference of TSQLParser's kind: creates a parser of that class over a text.
using TSQLParserClass = std::unique_ptr<TSQLParser> (*)(const std::string &text);

class TSQLParser : public TParser {
public:
  explicit TSQLParser(const std::string &text);
  static std::unique_ptr<TSQLParser> Create(const std::string &text) {
    return std::make_unique<TSQLParser>(text);
  }

  bool IsClauseLexem(int code) const { return ClauseLexems->IndexOf(code) >= 0; }
  // -2 when either code is no clause, else -1, 0 or 1 by clause order.
  int CompareClauses(int code1, int code2) const;
  virtual bool IsJoinLexem(int code) const;
  virtual bool IsNotStringLexem(int code) const { return code != lxString; }
  virtual bool IsSelectModifier(int code) const { return code == lxALL || code == lxDISTINCT; }
  virtual bool IsNullWord(const std::string &text) const { return text == "NULL"; }

  const TClauseList *ClauseLexems = nullptr;

protected:
  void InitParser() override;
  bool IsAlpha(char ch) const override;
  bool IsStringQuote(char ch) const override { return ch == '\''; }
  bool IsIdentQuote(char ch) const override { return ch == '"'; }
  bool IsInlineComment(char ch, int64_t pos) const override;
};

} // namespace bigcommerce
