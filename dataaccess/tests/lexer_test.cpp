// Lexem codes and texts of the general and the SQL lexer, navigation and positions.
#include <gtest/gtest.h>

#include "dataaccess/lexer.h"
#include "rtl/exceptions.h"
#include "rtl/format_settings.h"

using namespace bigcommerce;

namespace {

using Lexems = std::vector<std::pair<int, std::string>>;

// Bit flags combined with |; Lex maps them onto parser switches, and with kNone the base lexer
// skips blanks, returns comments, strips quotes and upper-cases keywords.
enum Opt { kNone = 0, kSQL = 1, kBlanks = 2, kNoComments = 4, kKeepQuotes = 8, kNoUpper = 16 };

// Collects every lexem up to but not including lxEnd, so empty input gives an empty list; the text
// stored is whatever GetNext left in lexem for that code.
Lexems ReadAllLexems(TParser &p) {
  Lexems out;
  std::string lexem;
  for (int code = p.GetNext(lexem); code != lxEnd; code = p.GetNext(lexem))
    out.emplace_back(code, lexem);
  return out;
}

// kSQL picks the SQL lexer through its factory and any other value the base TParser; the switches
// are set before the first GetNext because they decide how each lexem is cut and spelt.
Lexems Lex(const std::string &text, int opts) {
  std::unique_ptr<TParser> p;
  if (opts & kSQL)
    p = TSQLParser::Create(text);
  else
    p = std::make_unique<TParser>(text);
  // Two switches are inverted, so opts 0 means blanks skipped and keywords upper-cased; kBlanks
  // and kNoUpper only turn those off.
  p->IgnoreBlanks = !(opts & kBlanks);
  p->IgnoreComments = (opts & kNoComments) != 0;
  p->KeepQuotes = (opts & kKeepQuotes) != 0;
  p->UpperKeywords = !(opts & kNoUpper);
  return ReadAllLexems(*p);
}

// One row of the parameterised test; name becomes the test's suffix through the lambda at the end,
// so each must be unique and made of letters, digits and underscores.
struct LexCase {
  const char *name;
  std::string text;
  int opts;
  Lexems expected;
};

class LexerCases : public ::testing::TestWithParam<LexCase> {};

// The input text is streamed on failure because the case name alone does not show it.
TEST_P(LexerCases, CodesAndTexts) {
  const LexCase &c = GetParam();
  EXPECT_EQ(Lex(c.text, c.opts), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Lexer, LexerCases,
    ::testing::Values(
        LexCase{"empty", "", kSQL, {}},
        LexCase{"sql_ident_with_hash_dollar", "a$b#c", kSQL, {{lxIdent, "a$b#c"}}},
        LexCase{"base_ident_ends_at_hash", "a$b#c", kNone, {{lxIdent, "a$b"}, {lcHash, "#"}, {lxIdent, "c"}}},
        LexCase{"keyword_upper", "select Select", kSQL, {{lxSELECT, "SELECT"}, {lxSELECT, "SELECT"}}},
        LexCase{"keyword_spelling_kept", "select", kSQL | kNoUpper, {{lxSELECT, "select"}}},
        LexCase{"quoted_name_is_ident",
                "\"select\" \"My Col\"",
                kSQL,
                {{lxIdent, "\"select\""}, {lxIdent, "\"My Col\""}}},
        LexCase{"numbers",
                "12.5 12. x -5",
                kSQL,
                {{lxNumber, "12.5"},
                 {lxNumber, "12"},
                 {lcPoint, "."},
                 {lxIdent, "x"},
                 {lxSymbol, "-"},
                 {lxNumber, "5"}}},
        LexCase{"no_exponent", "1e5", kSQL, {{lxNumber, "1"}, {lxIdent, "e5"}}},
        LexCase{"strings",
                "'abc' '' 'it''s'",
                kSQL,
                {{lxString, "abc"}, {lxString, ""}, {lxString, "it"}, {lxString, "s"}}},
        LexCase{"keep_quotes", "'abc'", kSQL | kKeepQuotes, {{lxString, "'abc'"}}},
        LexCase{"unclosed_string", "'abc", kSQL | kKeepQuotes, {{lxString, "'abc"}}},
        LexCase{"double_quote_string_in_base", "\"ab\"", kNone, {{lxString, "ab"}}},
        LexCase{"line_comment", "a --note\nb", kSQL, {{lxIdent, "a"}, {lxComment, "--note"}, {lxIdent, "b"}}},
        LexCase{"line_comment_skipped", "a --note\nb", kSQL | kNoComments, {{lxIdent, "a"}, {lxIdent, "b"}}},
        LexCase{"slash_comment_base_only",
                "a //x\nb",
                kNone,
                {{lxIdent, "a"}, {lxComment, "//x"}, {lxIdent, "b"}}},
        LexCase{"block_comment_short_form", "/*/x", kSQL, {{lxComment, "/*/"}, {lxIdent, "x"}}},
        LexCase{"unclosed_block_comment", "a /* b", kSQL, {{lxIdent, "a"}, {lxComment, "/* b"}}},
        LexCase{"blanks", "a  b", kSQL | kBlanks, {{lxIdent, "a"}, {lxBlank, "  "}, {lxIdent, "b"}}},
        LexCase{"sql_symbols",
                "<=(?:p)",
                kSQL,
                {{lxSymbol, "<"},
                 {lcEqual, "="},
                 {lcLeftBracket, "("},
                 {lcQuestion, "?"},
                 {lcColon, ":"},
                 {lxIdent, "p"},
                 {lcRightBracket, ")"}}},
        LexCase{"base_keywords", "a and B", kNone, {{lxIdent, "a"}, {lcAND, "AND"}, {lxIdent, "B"}}},
        LexCase{"parameters",
                "SELECT * FROM \"Order Lines\" /* c */ WHERE id = :id AND qty > ? -- end",
                kSQL,
                {{lxSELECT, "SELECT"},
                 {lcAsterisk, "*"},
                 {lxFROM, "FROM"},
                 {lxIdent, "\"Order Lines\""},
                 {lxComment, "/* c */"},
                 {lxWHERE, "WHERE"},
                 {lxIdent, "id"},
                 {lcEqual, "="},
                 {lcColon, ":"},
                 {lxIdent, "id"},
                 {lxAND, "AND"},
                 {lxIdent, "qty"},
                 {lxSymbol, ">"},
                 {lcQuestion, "?"},
                 {lxComment, "-- end"}}}),
    [](const auto &info) { return std::string(info.param.name); });

// The counts pin the table sizes; the 28 characters in the loop below are exactly the base
// symbols, and each must answer a symbol code.
TEST(Lexer, TablesAnswerTheirCodes) {
  EXPECT_EQ(BaseSymbolLexems().GetCount(), 28);
  EXPECT_EQ(SQLSymbolLexems().GetCount(), 11);
  EXPECT_EQ(SQLKeywordLexems().GetCount(), 53);
  for (char c : std::string("!\"#$%&'()*+,-./:;<=>?@[\\]^_`")) {
    int code = BaseSymbolLexems().CodeOf(std::string(1, c), -1);
    EXPECT_TRUE(TParser::IsSymbolCode(code)) << c;
    // For each of these characters the SQL table either lacks it, so the -1 default comes back, or
    // gives it the same code as the base table.
    int sql = SQLSymbolLexems().CodeOf(std::string(1, c), -1);
    EXPECT_TRUE(sql == -1 || sql == code) << c;
  }
  // Lookups ignore case but not length, so SELECTS is no keyword; the second argument is what
  // comes back when nothing matches.
  EXPECT_EQ(SQLKeywordLexems().CodeOf("transaction"), lxTRANSACTION);
  EXPECT_EQ(SQLKeywordLexems().CodeOf("SELECTS", -1), -1);
  TLexemList list;
  // Keys are matched without case after sorting; MaxKeyLength follows the longest key added, here
  // 2 for CC.
  list.Add("B", 2);
  list.Add("A", 1);
  list.Sort();
  EXPECT_EQ(list.CodeOf("a"), 1);
  list.Add("CC", 3); // a change drops the index; the new key is found without sorting again
  EXPECT_EQ(list.CodeOf("cc"), 3);
  EXPECT_EQ(list.MaxKeyLength(), 2);
}

TEST(Lexer, UnknownCharacterRaises) {
  // The explicit length keeps the control byte in the text; the message gives the byte in hex and
  // then the character itself.
  TSQLParser p(std::string("a \x01", 3));
  std::string lexem;
  EXPECT_EQ(p.GetNext(lexem), lxIdent);
  try {
    p.GetNext(lexem);
    FAIL();
  } catch (const Exception &e) {
    EXPECT_STREQ(e.ClassName(), "Exception");
    EXPECT_EQ(e.Message, std::string("Parser: The unknown symbol $01  '\x01'"));
  }
  // Without the length 3 the constructor from a char pointer would stop at the NUL and the input
  // would be just a.
  TSQLParser z(std::string("a\0b", 3));
  EXPECT_EQ(z.GetNext(lexem), lxIdent);
  EXPECT_THROW(z.GetNext(lexem), Exception);
  // Control characters inside strings and comments are text.
  EXPECT_EQ(Lex(std::string("'\x01' /*\x02*/"), kSQL | kNoComments), (Lexems{{lxString, "\x01"}}));
}

TEST(Lexer, NavigationAndPositions) {
  TSQLParser p("SELECT (SELECT 1) x,\n  y FROM t WHERE (a) ORDER BY b");
  EXPECT_EQ(p.ToLexem(lxSELECT, true), lxSELECT);
  EXPECT_EQ(p.ToLexem(lxSELECT, true), lxEnd) << "the inner SELECT is inside brackets";
  p.Reset();
  EXPECT_EQ(p.ToLexem(lxSELECT), lxSELECT);
  EXPECT_EQ(p.ToLexem(lxSELECT), lxSELECT);
  EXPECT_EQ(p.ToLexemAny({lxWHERE, lxORDER}), lxEnd) << "the closing bracket leaves depth 0";
  p.Reset();
  EXPECT_EQ(p.ToLexem(lxFROM), lxFROM);
  EXPECT_EQ(p.ToLexemAny({lxWHERE, lxORDER}), lxWHERE);
  // PrevPos is where the lexem before WHERE ended, 31 just after t, and CurrPos is 37 just past
  // WHERE; lines and columns count from 0, so the columns are 31-21=10 and 37-21=16.
  EXPECT_EQ(p.PrevPos(), 31); // the blank before WHERE
  EXPECT_EQ(p.CurrPos(), 37);
  EXPECT_EQ(p.CurrLine(), 1);
  EXPECT_EQ(p.PrevCol(), 10);
  EXPECT_EQ(p.CurrCol(), 16);
  std::string lexem;
  // RestorePosition goes back to PrevPos, so the next GetNext reads WHERE again; the search after
  // it passes over the bracket of (a), which sits at depth 1, and runs to the end.
  p.RestorePosition();
  EXPECT_EQ(p.GetNext(lexem), lxWHERE);
  EXPECT_EQ(p.ToLexemAny({lxWHERE, lcRightBracket}, true), lxEnd);

  // The pair around a balances and is skipped; the second ) is what the search for WHERE returns,
  // before z is reached.
  TSQLParser q("f(a)) z");
  EXPECT_EQ(q.ToLexemAny({lxIdent}, true), lxIdent);
  EXPECT_EQ(q.ToLexemAny({lxWHERE}, true), lcRightBracket) << "the unbalanced bracket stops the search";

  TSQLParser w("select 'Key' \"key\" /* key */ KEY x");
  // FindWord skips the string 'Key', the quoted name "key" and the comment, and matches the bare
  // KEY without case; 32 is just past it, as KEY spans 29 to 31, and only x is left for the second
  // search.
  EXPECT_TRUE(w.FindWord("key"));
  EXPECT_EQ(w.CurrPos(), 32);
  EXPECT_FALSE(w.FindWord("key"));
}

TEST(Lexer, ClauseOrderAndPredicates) {
  TSQLParser p("");
  // Clauses compare by their place in a statement: WHERE before ORDER gives -1, ORDER after GROUP
  // gives 1 and equal clauses give 0, while the pair FROM and ORDER gives -2.
  EXPECT_EQ(p.CompareClauses(lxWHERE, lxORDER), -1);
  EXPECT_EQ(p.CompareClauses(lxORDER, lxGROUP), 1);
  EXPECT_EQ(p.CompareClauses(lxHAVING, lxHAVING), 0);
  EXPECT_EQ(p.CompareClauses(lxFROM, lxORDER), -2);
  EXPECT_TRUE(p.IsClauseLexem(123));
  EXPECT_TRUE(p.IsJoinLexem(lxOUTER));
  EXPECT_FALSE(p.IsJoinLexem(lxON));
  // IsNullWord compares the spelling exactly, so only upper-case NULL counts.
  EXPECT_TRUE(p.IsNullWord("NULL"));
  EXPECT_FALSE(p.IsNullWord("null"));
  std::string lexem;
  TSQLParser k("select");
  // GetNextCode answers lxIdent for the word select even with NoKeywords left false.
  EXPECT_EQ(k.GetNextCode(lexem), lxIdent);
  EXPECT_FALSE(k.NoKeywords);
}

} // namespace

namespace {

TEST(Lexer, NumbersUseTheProcessDecimalSeparator) {
  // The base lexer takes the separator when it is constructed: both parsers are built while it is
  // a comma, and the settings are restored before any lexem is read, so the process default is
  // back for other tests.
  TFormatSettings saved = DefaultFormatSettings();
  DefaultFormatSettings().DecimalSeparator = ',';
  TParser base("1,5 2");
  TSQLParser sql("1,5");
  DefaultFormatSettings() = saved;
  EXPECT_EQ(ReadAllLexems(base), (Lexems{{lxNumber, "1,5"}, {lxNumber, "2"}}));
  EXPECT_EQ(ReadAllLexems(sql), (Lexems{{lxNumber, "1"}, {lcComma, ","}, {lxNumber, "5"}}))
      << "SQL numbers use a full stop";
  // With the default restored, a new base parser reads 1.5 as one number again.
  TParser dot("1.5");
  EXPECT_EQ(ReadAllLexems(dot), (Lexems{{lxNumber, "1.5"}}));
}

} // namespace
