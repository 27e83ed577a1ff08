// Lexem tables, the general lexer and its SQL configuration.
#include "dataaccess/lexer.h"

#include <algorithm>
#include <cstring>

#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/format_settings.h"
#include "rtl/scope_guard.h"
#include "rtl/startup.h"

namespace bigcommerce {

namespace {

// Only ASCII a to z are raised. Bytes of 128 and above stay as they are, so keys with UTF-8 text
// compare byte for byte.
inline unsigned char UpAscii(unsigned char c) {
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}

// All five tables are built in one step on first use, which happens before any parser exists.
struct LexerTables {
  TLexemList BaseSymbols, BaseKeywords, SQLSymbols, SQLKeywords;
  TClauseList SQLClauses;

  LexerTables() {
    // A base symbol's code is its position in this string plus one, so '!' is 1 and '(' is 8.
    static const char *symbols = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`";
    for (int i = 0; symbols[i]; ++i)
      BaseSymbols.Add(std::string(1, symbols[i]), i + 1);
    BaseSymbols.Sort();
    BaseKeywords.Add("AND", lcAND);
    BaseKeywords.Add("NOT", lcNOT);
    BaseKeywords.Add("OR", lcOR);
    BaseKeywords.Sort();
    // The SQL symbol table is a subset of the base one and takes its codes from there, so a symbol
    // has the same code under both parsers.
    for (char c : std::string("()*,./:;=?@"))
      SQLSymbols.Add(std::string(1, c), BaseSymbols.CodeOf(std::string(1, c)));
    SQLSymbols.Sort();
    static const std::pair<const char *, int> keywords[] = {
        {"ALL", 100},      {"AND", 101},       {"AS", 102},     {"ASC", 103},      {"BEGIN", 104},
        {"BY", 105},       {"CASE", 106},      {"COMMIT", 107}, {"DELETE", 109},   {"DESC", 110},
        {"DISTINCT", 111}, {"ELSE", 112},      {"END", 113},    {"EXECUTE", 114},  {"FETCH", 115},
        {"FOR", 116},      {"FROM", 117},      {"FULL", 118},   {"GROUP", 119},    {"HAVING", 120},
        {"INNER", 121},    {"INSERT", 122},    {"INTO", 124},   {"IS", 125},       {"JOIN", 126},
        {"LEFT", 127},     {"LIMIT", 128},     {"LOCK", 129},   {"MINUS", 130},    {"NOT", 131},
        {"OFFSET", 132},   {"ON", 133},        {"OR", 135},     {"ORDER", 136},    {"OUTER", 138},
        {"RELEASE", 143},  {"RETURNING", 144}, {"RIGHT", 145},  {"ROLLBACK", 146}, {"SAVEPOINT", 147},
        {"SELECT", 148},   {"SET", 149},       {"THEN", 150},   {"TO", 151},       {"TRANSACTION", 152},
        {"UNION", 153},    {"UPDATE", 154},    {"WHEN", 155},   {"WHERE", 156},    {"WITH", 157},
        {"VALUES", 158},   {"CONFLICT", 163},  {"FIRST", 164}};
    for (auto &k : keywords)
      SQLKeywords.Add(k.first, k.second);
    // Sorting after loading lets FindLexem binary-search each length group.
    SQLKeywords.Sort();
    // The list keeps the order of insertion, which CompareClauses uses as the order in which
    // clauses rank.
    for (int c : {lxWHERE, lxGROUP, lxHAVING, lxUNION, 123, lxMINUS, lxORDER})
      SQLClauses.Add(c);
  }
};

// The tables are built in the first call; the language makes one thread build a function-local
// static while any others wait.
const LexerTables &Tables() {
  static const LexerTables tables;
  return tables;
}

} // namespace

// ---- TLexemList ----

void TLexemList::Changed() {
  // The length index is dropped under the lock, and the next lookup rebuilds it.
  std::lock_guard<std::mutex> guard(Lock);
  Indexed.store(false, std::memory_order_release);
  LengthIndex.clear();
}

void TLexemList::BuildIndex() const {
  // Lookups check the flag without the lock. Only the first lookup after a change takes the lock,
  // and the second check keeps two threads from both rebuilding.
  if (Indexed.load(std::memory_order_acquire))
    return;
  std::lock_guard<std::mutex> guard(Lock);
  if (Indexed.load(std::memory_order_relaxed))
    return;
  LengthIndex.clear();
  for (int i = 0; i < GetCount(); ++i) {
    size_t len = items_[i]->Key.size();
    if (LengthIndex.size() <= len)
      LengthIndex.resize(len + 1);
    // Each length group lists indexes in list order, so in a sorted list every group is ascending
    // too, as FindLexem's binary search needs.
    LengthIndex[len].push_back(i);
  }
  Indexed.store(true, std::memory_order_release);
}

int TLexemList::MaxKeyLength() const {
  BuildIndex();
  // The index has one slot per length up to the longest key, so this gives that key's length: 1
  // for a list of one-character symbols, -1 for an empty list.
  return static_cast<int>(LengthIndex.size()) - 1;
}

int TLexemList::FindLexem(const char *text, int length) const {
  BuildIndex();
  // Only keys of exactly length characters can match, so a length with no keys fails without
  // comparing any text.
  if (length < 0 || length >= static_cast<int>(LengthIndex.size()))
    return -1;
  const std::vector<int> &group = LengthIndex[length];
  if (group.empty())
    return -1;
  char upper[256];
  std::string longCopy;
  char *copy = upper;
  // Texts up to 256 characters are upper-cased into the stack buffer, longer ones into a heap
  // string.
  if (length > static_cast<int>(sizeof upper)) {
    longCopy.resize(length);
    copy = longCopy.data();
  }
  for (int i = 0; i < length; ++i)
    copy[i] = static_cast<char>(UpAscii(text[i]));
  int lo = 0, hi = static_cast<int>(group.size()) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    const std::string &key = items_[group[mid]]->Key;
    int cmp = 0;
    // Both sides are compared upper-cased, so "select" finds the key SELECT.
    for (int i = 0; i < length && cmp == 0; ++i)
      cmp = int(UpAscii(static_cast<unsigned char>(key[i]))) - int(static_cast<unsigned char>(copy[i]));
    if (cmp == 0)
      return group[mid];
    if (cmp < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

int TLexemList::CodeOf(const std::string &text, int notFound) const {
  // notFound is returned when the text is not a key of this list.
  int i = FindLexem(text);
  return i < 0 ? notFound : items_[i]->Value;
}

int TClauseList::IndexOf(int code) const {
  // A linear search; the position found is the clause's rank.
  auto it = std::find(Codes.begin(), Codes.end(), code);
  return it == Codes.end() ? -1 : static_cast<int>(it - Codes.begin());
}

const TLexemList &BaseSymbolLexems() {
  return Tables().BaseSymbols;
}
const TLexemList &BaseKeywordLexems() {
  return Tables().BaseKeywords;
}
const TLexemList &SQLSymbolLexems() {
  return Tables().SQLSymbols;
}
const TLexemList &SQLKeywordLexems() {
  return Tables().SQLKeywords;
}
const TClauseList &SQLClauseLexems() {
  return Tables().SQLClauses;
}

// The tables are built at load, before any parser runs; they live until the process ends.
BC_STARTUP(
    CRParser, sbDataAccess + 10, [] { Tables(); }, nullptr);

// ---- TParser ----

TParser::TParser(const std::string &text) : FText(text), FTextLength(static_cast<int64_t>(text.size())) {
  // The call is qualified, so the base setup runs here. TSQLParser's constructor then runs its own
  // InitParser, which repeats the base setup and replaces the tables.
  TParser::InitParser();
}

void TParser::InitParser() {
  SymbolLexems = &BaseSymbolLexems();
  KeywordLexems = &BaseKeywordLexems();
  CommentBegin = "/*";
  CommentEnd = "*/";
  // The decimal separator follows the default format settings, so where that is a comma "1,5"
  // scans as one number.
  DecimalSeparator = DefaultFormatSettings().DecimalSeparator;
  IgnoreBlanks = true;
  UpperKeywords = true;
  KeepQuotes = false;
  Reset();
}

void TParser::SetText(const std::string &text) {
  FText = text;
  FTextLength = static_cast<int64_t>(text.size());
  Reset();
}

TParser::~TParser() = default;

void TParser::Reset() {
  // Text positions count from 1, lines from 0.
  FPos = 1;
  FScanStart = 1;
  FPrevPrevPos = 0;
  FLine = 0;
  FLineStart = 1;
  FSavedLine = 0;
  FSavedLineStart = 1;
  FSpanStart = -1;
  FSpanLength = 0;
  FCode = lxBlank;
  FLexem.clear();
  FBlockStart = 1;
  // A streamed parser also drops its buffered block.
  if (FStream) {
    FBlock.clear();
    FBlockLength = 0;
  }
}

bool TParser::IsSymbol(char ch) const {
  unsigned char c = static_cast<unsigned char>(ch);
  // Printable ASCII punctuation plus DEL counts as a symbol; '_' is a letter instead, and digits,
  // letters and blanks are excluded.
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 94) || c == 96 ||
         (c >= 123 && c <= 127);
}

bool TParser::IsAlpha(char ch) const {
  unsigned char c = static_cast<unsigned char>(ch);
  // Every byte of 128 and above counts as a letter, so multi-byte UTF-8 text stays inside one
  // identifier.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 128;
}

bool TParser::IsNumber(char ch) const {
  return ch >= '0' && ch <= '9';
}

bool TParser::IsStringQuote(char ch) const {
  return ch == '\'' || ch == '"';
}

bool TParser::IsIdentQuote(char) const {
  // The base parser has no quoted identifiers; a subclass can supply them.
  return false;
}

bool TParser::IsInlineComment(char ch, int64_t pos) const {
  // A line comment starts with two slashes, and the second one must still be inside the text.
  return ch == '/' && pos + 1 <= FTextLength && GetChar(pos + 1) == '/';
}

void TParser::CountLineEnd() {
  // At a CR or LF: CR, LF and CR LF are one line end each.
  if (GetChar(FPos) == '\r' && GetChar(FPos + 1) == '\n')
    ++FPos;
  ++FPos;
  ++FLine;
  // FLineStart points at the first character of the new line.
  FLineStart = FPos;
}

// Stops on the closing quote, or past the end if there is none, counting line ends on the way.
void TParser::ScanToQuote(char quote) {
  while (FPos <= FTextLength) {
    char c = GetChar(FPos);
    if (c == '\r' || c == '\n')
      CountLineEnd();
    else if (c == quote)
      return;
    else
      ++FPos;
  }
}

void TParser::ToRightQuote(char quote) {
  // Only streamed text and QuoteLineCounting pay for line counting; the direct scan below leaves
  // FLine unchanged across line ends inside a quoted text.
  if (FStream || QuoteLineCounting) {
    ScanToQuote(quote);
    return;
  }
  const char *p = FText.data();
  while (FPos <= FTextLength && p[FPos - 1] != quote)
    ++FPos;
}

void TParser::UnknownSymbol(char ch) const {
  // Reached for control characters other than tab, CR and LF; the message shows the byte both in
  // hex and as a character.
  throw Exception(
      Format("Parser: The unknown symbol $%.2X  '", {static_cast<unsigned>(static_cast<unsigned char>(ch))}) +
      std::string(1, ch) + "'");
}

int TParser::ScanLexem() {
  if (FStream)
    DropStoredBlocks();
  // FPrevPrevPos keeps where the previous lexem began, as an offset from 0 that adds FDropped.
  FPrevPrevPos = FScanStart - 1 + FDropped;
  // RestorePosition rewinds to these saved values.
  FScanStart = FPos;
  FSavedLine = FLine;
  FSavedLineStart = FLineStart;
  for (;;) {
    // Each pass skips blanks and then either returns a lexem or, for an ignored comment, starts
    // again.
    FSpanStart = -1;
    if (FPos > FTextLength)
      return lxEnd;
    FSpanLength = 0;
    int64_t start = FPos;
    for (;;) {
      char c = GetChar(FPos);
      if (c == '\r' || c == '\n')
        CountLineEnd();
      else if (c == '\t' || c == ' ')
        ++FPos;
      else
        break;
    }
    if (FPos > start) {
      FSpanStart = start;
      FSpanLength = FPos - start;
      // With IgnoreBlanks false, the run of blanks, line ends included, is its own lexem.
      if (!IgnoreBlanks)
        return lxBlank;
      FSpanStart = -1;
      FSpanLength = 0;
    }
    if (FPos > FTextLength)
      return lxEnd;

    char c = GetChar(FPos);
    start = FPos;
    bool comment = false;
    if (!NoLineComments && IsInlineComment(c, FPos)) {
      // A line comment runs up to the line end but not over it, so the next scan counts the line.
      while (FPos <= FTextLength && GetChar(FPos) != '\r' && GetChar(FPos) != '\n')
        ++FPos;
      comment = true;
    } else if (!CommentBegin.empty() && FPos + static_cast<int64_t>(CommentBegin.size()) - 1 <= FTextLength &&
               GetText(FPos, CommentBegin.size()) == CommentBegin) {
      // The end marker is sought from the first character of the begin marker, so "/*/" is closed.
      int64_t endLen = static_cast<int64_t>(CommentEnd.size());
      for (;;) {
        // An unclosed block comment runs to the end of the text.
        if (FPos > FTextLength)
          break;
        if (FPos + endLen - 1 <= FTextLength && GetText(FPos, endLen) == CommentEnd) {
          FPos += endLen;
          break;
        }
        char d = GetChar(FPos);
        if (d == '\r' || d == '\n')
          CountLineEnd();
        else
          ++FPos;
      }
      comment = true;
    }
    if (comment) {
      FSpanStart = start;
      FSpanLength = FPos - start;
      if (!IgnoreComments)
        return lxComment;
      continue;
    }

    if (IsAlpha(c)) {
      // Digits and '$' may follow the first letter, so "a1$b" is one identifier, while "1a" is a
      // number followed by an identifier.
      ++FPos;
      for (char d = GetChar(FPos); FPos <= FTextLength && (IsAlpha(d) || IsNumber(d) || d == '$');
           d = GetChar(FPos))
        ++FPos;
      FSpanStart = start;
      FSpanLength = FPos - start;
      return lxIdent;
    }
    if (IsNumber(c)) {
      while (FPos <= FTextLength && IsNumber(GetChar(FPos)))
        ++FPos;
      // A fraction is taken only when a digit follows the separator: "3.14" is one number, while
      // "3." gives 3 and then a symbol. Exponents and signs are never part of a number.
      if (GetChar(FPos) == DecimalSeparator && FPos + 1 <= FTextLength && IsNumber(GetChar(FPos + 1))) {
        FPos += 2;
        while (FPos <= FTextLength && IsNumber(GetChar(FPos)))
          ++FPos;
      }
      FSpanStart = start;
      FSpanLength = FPos - start;
      return lxNumber;
    }
    bool stringQuote = IsStringQuote(c);
    if (stringQuote || IsIdentQuote(c)) {
      // Identifier quotes are always kept in the span; string quotes are kept only with
      // KeepQuotes.
      bool keep = KeepQuotes || !stringQuote;
      ++FPos;
      ToRightQuote(c);
      int64_t inner = FPos - start - 1;
      bool closed = FPos <= FTextLength;
      if (closed)
        ++FPos;
      FSpanStart = keep ? start : start + 1;
      // For 'abc' at position 1 the closing quote is at 5, so inner is 3: the span is abc from
      // position 2, or all 5 characters with KeepQuotes. An unclosed 'ab at the end gives ab, or
      // 'ab with its one quote.
      FSpanLength = inner + (keep ? 1 + (closed ? 1 : 0) : 0);
      return stringQuote ? lxString : lxIdent;
    }
    if (IsSymbol(c)) {
      int maxLen = SymbolLexems ? SymbolLexems->MaxKeyLength() : 0;
      int code = lxSymbol;
      int64_t end = FPos + 1;
      int64_t len = 1;
      // The symbol grows while the following characters are symbols, up to the table's longest
      // key, and the longest match is kept. With no match the single character comes back as
      // lxSymbol: in the SQL table, whose keys are one character, "<=" gives '<' and then '='.
      for (;;) {
        int item = !SymbolLexems ? -1
                   : FStream     ? SymbolLexems->FindLexem(GetText(start, len))
                                 : SymbolLexems->FindLexem(FText.data() + start - 1, static_cast<int>(len));
        if (item >= 0) {
          code = SymbolLexems->GetValue(item);
          end = start + len;
        }
        if (len >= maxLen || start + len > FTextLength || !IsSymbol(GetChar(start + len)))
          break;
        ++len;
      }
      FPos = end;
      FSpanStart = start;
      FSpanLength = end - start;
      return code;
    }
    UnknownSymbol(c);
  }
}

int TParser::InternalGetNext() {
  int code = ScanLexem();
  // A symbol's span is its table key (symbols carry no letters).
  FLexem = FSpanStart < 0 ? std::string() : GetText(FSpanStart, FSpanLength);
  // An identifier becomes a keyword when the keyword table holds it, and with UpperKeywords the
  // lexem then takes the upper-case spelling.
  if (code == lxIdent && !NoKeywords && KeywordLexems) {
    int item = KeywordLexems->FindLexem(FLexem);
    if (item >= 0) {
      code = KeywordLexems->GetValue(item);
      if (UpperKeywords)
        for (char &ch : FLexem)
          ch = static_cast<char>(UpAscii(ch));
    }
  }
  FCode = code;
  return code;
}

int TParser::GetNext(std::string &lexem) {
  int code = InternalGetNext();
  lexem = FLexem;
  return code;
}

int TParser::GetNextCode(std::string &lexem) {
  // Keyword lookup is off for this one call, so a keyword comes back as lxIdent spelled as
  // written. The old setting returns even if scanning raises.
  const bool saved = NoKeywords;
  NoKeywords = true;
  auto restore = Finally([&] { NoKeywords = saved; });
  return GetNext(lexem);
}

int TParser::ToLexem(int code, bool balanced) {
  // In balanced mode brackets are counted and a match counts only at depth 0, so looking for ','
  // in "f(a, b), c" stops at the comma after the bracket.
  int depth = 0;
  for (;;) {
    int c = InternalGetNext();
    if (c == lxEnd)
      return lxEnd;
    if (balanced) {
      if (c == lcLeftBracket)
        ++depth;
      else if (c == lcRightBracket)
        --depth;
      if (c == code && depth == 0)
        return c;
    } else if (c == code) {
      return c;
    }
  }
}

int TParser::ToLexemAny(const std::vector<int> &codes, bool stopAtUnbalanced) {
  // A bracket is only counted, never matched, even if its code is in codes. With stopAtUnbalanced,
  // a right bracket that closes a level opened before the call ends the search: from just inside
  // "(a, b)" it stops at ')'.
  int depth = 0;
  for (;;) {
    int c = InternalGetNext();
    if (c == lxEnd)
      return lxEnd;
    if (c == lcLeftBracket) {
      ++depth;
    } else if (c == lcRightBracket) {
      --depth;
      if (stopAtUnbalanced && depth < 0)
        return c;
    } else if (depth == 0 && std::find(codes.begin(), codes.end(), c) != codes.end()) {
      return c;
    }
  }
}

bool TParser::FindWord(const std::string &word) {
  // The word is stored upper-case and compared against the raw scan, with no keyword lookup.
  FSoughtWord = word;
  for (char &ch : FSoughtWord)
    ch = static_cast<char>(UpAscii(ch));
  FWordFound = false;
  // The guard clears the sought word and the found flag on every way out, exceptions included.
  struct Clear {
    TParser *p;
    ~Clear() {
      p->FSoughtWord.clear();
      p->FWordFound = false;
    }
  } clear{this};
  for (;;) {
    int code = ScanLexem();
    if (code == lxEnd)
      return false;
    if (FSpanStart < 0)
      continue;
    if (code == lxIdent) {
      char first = GetChar(FSpanStart);
      // Quoted identifiers never match, and the lengths must agree before any characters are
      // compared.
      if (IsIdentQuote(first) || FSpanLength != static_cast<int64_t>(FSoughtWord.size()))
        continue;
      bool same = true;
      for (int64_t i = 0; i < FSpanLength && same; ++i)
        same = UpAscii(GetChar(FSpanStart + i)) == static_cast<unsigned char>(FSoughtWord[i]);
      FWordFound = same;
    } else if (code == lxNumber || code == lxSymbol || code > 0) {
      // Numbers and symbols must match exactly as written.
      FWordFound = GetText(FSpanStart, FSpanLength) == FSoughtWord;
    }
    if (FWordFound)
      return true;
  }
}

void TParser::RestorePosition() {
  // Undoes the last scan only; FPrevPrevPos and the current lexem are not restored.
  FPos = FScanStart;
  FLine = FSavedLine;
  FLineStart = FSavedLineStart;
}

std::string TParser::SymbolText(int code) const {
  if (!SymbolLexems)
    return std::string();
  // A linear search that returns the first key with the code, or an empty string if there is none.
  for (int i = 0; i < SymbolLexems->GetCount(); ++i)
    if (SymbolLexems->GetValue(i) == code)
      return SymbolLexems->GetKey(i);
  return std::string();
}

// ---- TSQLParser ----

TSQLParser::TSQLParser(const std::string &text) : TParser(text) {
  TSQLParser::InitParser();
}

void TSQLParser::InitParser() {
  // The base setup runs first, then the SQL tables are set; the decimal separator is fixed to '.'
  // whatever the format settings.
  TParser::InitParser();
  SymbolLexems = &SQLSymbolLexems();
  KeywordLexems = &SQLKeywordLexems();
  ClauseLexems = &SQLClauseLexems();
  DecimalSeparator = '.';
}

bool TSQLParser::IsAlpha(char ch) const {
  // '#' and '$' may also start an identifier here, so "#tmp" and "$1" are identifiers; because
  // letters are tested first, these characters are never scanned as symbols.
  return TParser::IsAlpha(ch) || ch == '#' || ch == '$';
}

bool TSQLParser::IsInlineComment(char ch, int64_t pos) const {
  // A line comment starts with two hyphens instead of two slashes.
  return ch == '-' && pos + 1 <= FTextLength && GetChar(pos + 1) == '-';
}

int TSQLParser::CompareClauses(int code1, int code2) const {
  // WHERE ranks first and ORDER last, so CompareClauses(lxWHERE, lxORDER) gives -1 and the reverse
  // gives 1; the result is -2 when either code is not in the list.
  int i1 = ClauseLexems->IndexOf(code1), i2 = ClauseLexems->IndexOf(code2);
  if (i1 < 0 || i2 < 0)
    return -2;
  return i1 < i2 ? -1 : (i1 == i2 ? 0 : 1);
}

bool TSQLParser::IsJoinLexem(int code) const {
  return code == lxFULL || code == lxINNER || code == lxJOIN || code == lxLEFT || code == lxOUTER ||
         code == lxRIGHT;
}

} // namespace bigcommerce
