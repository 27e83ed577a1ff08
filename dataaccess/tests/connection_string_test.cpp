// Connection strings: the grammar's pairs, applying them to an owner's properties through a parameter
// table, and writing the properties back so that they read again to the same values.
#include <gtest/gtest.h>

#include <map>

#include "dataaccess/connection_string.h"

using namespace bigcommerce;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Flattens the parsed list into ordered name/value pairs so that a whole parse is checked with one
// EXPECT_EQ. The false argument makes names that differ only in case an error, as the "user
// id"/"USER ID" failure below shows.
Pairs Parse(const std::string &text) {
  auto list = ParseConnectionString(nullptr, text, false);
  Pairs out;
  for (int i = 0; i < list->GetCount(); ++i)
    out.emplace_back(list->GetKey(i), list->GetValue(i));
  return out;
}

// Runs f and turns any Exception into "ClassName: Message", or returns "no error" when f finishes
// normally, so expected failures can be listed as plain strings. Exceptions not derived from
// Exception are not caught here.
std::string ErrorOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const Exception &e) {
    return std::string(e.ClassName()) + ": " + e.Message;
  }
  return "no error";
}

// Blanks around names and values are trimmed. A double-quoted value keeps ";" and "=" and turns
// each doubled quote into one, while single quotes are ordinary characters and stay in the value.
// Empty segments such as ";;" are skipped, and only the first "=" splits a pair, so "A=b=c" gives
// the value "b=c".
TEST(ConnectionStringGrammar, Pairs) {
  struct {
    std::string text;
    Pairs expected;
  } cases[] = {
      {" Data Source = host ; Port = 10 ", {{"Data Source", "host"}, {"Port", "10"}}},
      {"A = \"x;y=z\" ; B='q'", {{"A", "x;y=z"}, {"B", "'q'"}}},
      {"A=\"say \"\"hi\"\"\"", {{"A", "say \"hi\""}}},
      {"A=\" padded \";B=it's", {{"A", "padded"}, {"B", "it's"}}},
      {"A=b=c", {{"A", "b=c"}}},
      {";;A=1;", {{"A", "1"}}},
      {"", {}},
      // A segment without "=" is a name with an empty value; the next segment is not swallowed.
      {"A=1;B;C=2", {{"A", "1"}, {"B", ""}, {"C", "2"}}},
      {"A=1;B", {{"A", "1"}, {"B", ""}}},
      // "/*" is plain text, so it cannot hide the pairs after it.
      {"A=x/*y;B=2 */", {{"A", "x/*y"}, {"B", "2 */"}}},
      {"A=x // y;B=1", {{"A", "x // y"}, {"B", "1"}}},
      {"A=\"1;2", {{"A", "\"1;2"}}},
      {std::string("A=\"x\x01y\""), {{"A", std::string("x\x01y")}}},
      {"A=1;a b=2", {{"A", "1"}, {"a b", "2"}}},
      // A quoted name loses its quotes and the blanks inside them, as a value does.
      {"\" a\"\"b \"=1;\" \"", {{"a\"b", "1"}}},
  };
  // Each case is parsed on its own, and the input text is streamed into the failure message. In
  // the unclosed-quote case, "A=\"1;2" gives the single value "\"1;2": the quote stays as text and
  // the ";" after it does not end the pair.
  for (auto &c : cases)
    EXPECT_EQ(Parse(c.text), c.expected) << c.text;

  // Duplicate names are compared without case, and the error names the second spelling. An empty
  // name before "=" fails even when the later pairs are valid. A control character outside quotes
  // is refused by the lexer with a plain Exception, while the same character inside quotes parses
  // (see the cases above).
  struct {
    std::string text, error;
  } failures[] = {
      {"user id=me;USER ID=you",
       "EConnectionStringError: Connection parameter can't be added twice: USER ID"},
      {"=5", "EConnectionStringError: Connection parameter name missing"},
      {" = 5;A=1", "EConnectionStringError: Connection parameter name missing"},
      {std::string("A=\x01z"), std::string("Exception: Parser: The unknown symbol $01  '\x01'")},
  };
  for (auto &f : failures)
    EXPECT_EQ(ErrorOf([&] { Parse(f.text); }), f.error) << f.text;
  // With the third argument true, "a=1;A=2" yields two entries instead of raising the
  // duplicate-name error.
  EXPECT_EQ(ParseConnectionString(nullptr, "a=1;A=2", true)->GetCount(), 2);
}

// QuoteValue leaves a value bare unless it holds ";", "=", a double quote or a control character,
// CR LF included. In those cases it wraps the value in double quotes and doubles every inner
// quote, so `say "hi"` becomes `"say ""hi"""`. A lone single quote does not force quoting. The
// value carrying ";Password=" stays inside one quoted value.
TEST(ConnectionStringGrammar, Quoting) {
  struct {
    std::string value, quoted;
  } cases[] = {{"plain value", "plain value"},
               {"a;b", "\"a;b\""},
               {"x=y", "\"x=y\""},
               {"say \"hi\"", "\"say \"\"hi\"\"\""},
               {"\"already\"", "\"\"\"already\"\"\""},
               {std::string("a\x01z"), std::string("\"a\x01z\"")},
               {"line\r\nbreak", "\"line\r\nbreak\""},
               {"\"a\";Password=\"x\"", "\"\"\"a\"\";Password=\"\"x\"\"\""},
               {"it's", "it's"}};
  for (auto &c : cases)
    EXPECT_EQ(TConnectionStringBuilder::QuoteValue(c.value), c.quoted) << c.value;
  // AppendNameValue writes "name=value", quoting the value as QuoteValue does, and puts ";" only
  // between items. AppendItem with an empty string adds nothing, so the result has no empty
  // segment and no doubled separator.
  std::string text;
  TConnectionStringBuilder::AppendNameValue(text, "A", "1");
  TConnectionStringBuilder::AppendItem(text, "");
  TConnectionStringBuilder::AppendNameValue(text, "B", "x;y");
  EXPECT_EQ(text, "A=1;B=\"x;y\"");
}

const TEnumTypeInfo kTimeKinds = {"tkLocal", "tkUTC"};

// An owner that keeps its properties by id and can refuse a password.
struct Owner {
  // Property values keyed by the code given to AddParam. A code that was never stored is read back
  // as Null.
  std::map<int32_t, Variant> props;
  // Counts successful writes only: the refused password throws before the increment. The
  // keep-or-restore test resets this counter to show that applying the same string again writes
  // nothing.
  int sets = 0;
  // The reader the builder calls with a parameter code. It fills v from props, or with Null when
  // the code has no entry.
  TGetParamValueFunc Get() {
    return [this](int32_t code, Variant &v) {
      auto it = props.find(code);
      v = it == props.end() ? Variant::Null() : it->second;
    };
  }
  // The writer refuses code 2 (Password in TestBuilder) with the value "abc", which lets the tests
  // check how the builder wraps and masks a setter's failure.
  TSetParamValueFunc Set() {
    return [this](int32_t code, const Variant &v) {
      if (code == 2 && v.AsString() == "abc")
        throw Exception("password abc is too short");
      ++sets;
      props[code] = v;
    };
  }
};

class TestBuilder : public TCRConnectionStringBuilder {
public:
  using TCRConnectionStringBuilder::TCRConnectionStringBuilder;

protected:
  void InitParams() override {
    AddParam(ppNormal, "Data Source", {"Server", "Host"}, 3, cpkString, Variant(""));
    AddParam(ppNormal, "Port", {}, 10, cpkInteger, Variant(int32_t(443)));
    AddParam(ppHigh, "User ID", {"UID"}, 1, cpkString, Variant(""));
    AddParam(ppNormal, "Password", {"PWD"}, 2, cpkString, Variant(""));
    AddParam(ppLow, "Pooling", {}, 16, cpkBoolean, Variant(true));
    AddParam(ppLowest, "Time Kind", {}, 20, cpkEnum, Variant(int32_t(0)), &kTimeKinds, "tk");
    AddParamEx(ppNormal, "Mode", {}, 21, cpkString, Variant("auto"), {Variant("default"), Variant("none")});
    AddParam(ppNormal, "Internal", {}, -8, cpkString, Variant("x"));
  }
};

// A table with a single parameter. It is attached later as an extension builder, so its names are
// looked up alongside TestBuilder's.
class ExtBuilder : public TConnectionStringBuilder {
public:
  using TConnectionStringBuilder::TConnectionStringBuilder;

protected:
  void InitParams() override { AddParam(ppNormal, "Api Version", {}, 2901, cpkInteger, Variant(int32_t(2))); }
};

// Each instance has a fresh owner and a builder wired to that owner's reader and writer.
// SetDefaultValues writes every default into the owner first, so the cases compare against a known
// starting state.
struct Fixture {
  Owner owner;
  std::unique_ptr<TestBuilder> builder =
      TConnectionStringBuilder::Create<TestBuilder>(owner.Get(), owner.Set());
  Fixture() { builder->SetDefaultValues(); }
  // Reads through VarToStr, so Booleans appear as "True"/"False". A missing code reads as empty,
  // because operator[] inserts a Null entry.
  std::string Prop(int32_t code) { return VarToStr(owner.props[code]); }
};

// Names match without case and through synonyms. When one parameter is given twice under different
// spellings, the later one wins ("Server=h1;Data Source=h2" gives h2) instead of raising the
// duplicate error. Booleans accept true/false in any case, or an integer where 0 is false and any
// other number, -3 included, is true.
TEST(ConnectionStringBuilder, AppliesValuesByNameSynonymAndPriority) {
  struct {
    std::string text;
    std::map<int32_t, std::string> expected;
  } cases[] = {
      {"uid=me;PWD=s3cret;port=10;pooling=false;time kind=UTC",
       {{1, "me"}, {2, "s3cret"}, {10, "10"}, {16, "False"}, {20, "1"}}},
      {"Server=h1;Data Source=h2", {{3, "h2"}}},
      {"Data Source=h2;HOST=h3", {{3, "h3"}}},
      {"Pooling=true", {{16, "True"}}},
      {"Pooling=FALSE", {{16, "False"}}},
      {"Pooling=0", {{16, "False"}}},
      {"Pooling=1", {{16, "True"}}},
      {"Pooling=-3", {{16, "True"}}},
      {"Time Kind=tkUTC", {{20, "1"}}},
      {"Time Kind=utc", {{20, "1"}}},
      {"Time Kind=Local", {{20, "0"}}},
      {"Time Kind=bogus", {{20, "0"}}},
      {"Internal=y", {{-8, ""}}},
      {"", {{3, ""}, {10, "443"}, {16, "True"}}},
  };
  // A fresh fixture for each case, so that values set by an earlier case cannot leak into the
  // next.
  for (auto &c : cases) {
    Fixture f;
    f.builder->SetConnectionString(c.text);
    for (auto &[code, value] : c.expected)
      EXPECT_EQ(f.Prop(code), value) << c.text << " / " << code;
  }
}

// An unknown name is reported with its own spelling. A bad value is reported as "Invalid
// connection parameter or value", followed by the pair and the converter's message, each after CR
// LF. When the Password setter fails, the echoed value and the value inside the setter's message
// are both shown as asterisks.
TEST(ConnectionStringBuilder, Errors) {
  struct {
    std::string text, error;
  } cases[] = {
      {"Colour=red", "EConnectionStringError: Connection parameter name is unknown: Colour"},
      {"Pooling=yes", "EConnectionStringError: Invalid connection parameter or value:\r\n  "
                      "Pooling=yes\r\n\"yes\" is not a valid "
                      "boolean."},
      {"Port=1x",
       "EConnectionStringError: Invalid connection parameter or value:\r\n  Port=1x\r\n\"1x\" is an invalid "
       "integer"},
      // A refused secret is not echoed.
      {"Password=abc", "EConnectionStringError: Invalid connection parameter or value:\r\n  "
                       "Password=********\r\npassword ******** is "
                       "too short"},
  };
  for (auto &c : cases) {
    Fixture f;
    EXPECT_EQ(ErrorOf([&] { f.builder->SetConnectionString(c.text); }), c.error);
  }
}

// GetConnectionString writes only values that differ from both the default and the omitted values,
// using canonical names in priority order. For example, Port=10 is written against the default
// 443, while Mode=default is dropped. GetChangedParamNames lists the same names joined by ";".
TEST(ConnectionStringBuilder, WritesNonDefaultValuesThatReadBackEqual) {
  Fixture f;
  f.builder->SetConnectionString("Port=10;uid=me;Mode=default;Pooling=False;Time Kind=UTC");
  EXPECT_EQ(f.builder->GetConnectionString(), "User ID=me;Port=10;Pooling=False;Time Kind=UTC")
      << "canonical names, priority order, defaults and omitted values left out";
  EXPECT_EQ(f.builder->GetChangedParamNames(), "User ID;Port;Pooling;Time Kind");

  // The values cover separators, quotes at the start, middle and end, the empty string, UTF-8
  // bytes, tab, CR LF, control and DEL bytes, and single quotes. Each is written by one fixture
  // and read by a fresh one, and must come back byte for byte. The password full of separators
  // travels alongside, to show that one value cannot spill into the next pair.
  const std::vector<std::string> values = {"plain",
                                           "a;b",
                                           "x=y",
                                           "say \"hi\"",
                                           "\"a\";Password=\"x\"",
                                           "it's",
                                           "x/*y",
                                           "tab\there",
                                           "",
                                           "\"",
                                           "a\"\"b",
                                           "b\"",
                                           "caf\xc3\xa9",
                                           "a b",
                                           "\"lit\"",
                                           "line\r\nbreak",
                                           std::string("a\x01z"),
                                           "\x7f",
                                           "'q'"};
  for (const std::string &v : values) {
    Fixture a, b;
    a.owner.props[3] = Variant(v);
    a.owner.props[2] = Variant("pw;=\"");
    std::string text = a.builder->GetConnectionString();
    b.builder->SetConnectionString(text);
    EXPECT_EQ(b.Prop(3), v) << text;
    EXPECT_EQ(b.Prop(2), "pw;=\"") << text;
  }
  // A value that is itself fully quoted is quoted again with every quote doubled, so reading it
  // back strips only the outer pair.
  Fixture q;
  q.owner.props[3] = Variant("\"quoted\"");
  std::string text = q.builder->GetConnectionString();
  EXPECT_EQ(text, "Data Source=\"\"\"quoted\"\"\"");
  Fixture r;
  r.builder->SetConnectionString(text);
  EXPECT_EQ(r.Prop(3), "\"quoted\"");
}

TEST(ConnectionStringBuilder, SetConnectionStringKeepsOrRestoresSettings) {
  Fixture f;
  f.builder->SetConnectionString("Port=10;UID=me");
  // The counter is reset so that only the next call's writes are counted. Applying the builder's
  // own output again leaves it at zero.
  f.owner.sets = 0;
  f.builder->SetConnectionString(f.builder->GetConnectionString());
  EXPECT_EQ(f.owner.sets, 0) << "the same string changes nothing";
  // Port=11 comes before the unknown name, yet Port is still 10 after the throw: a failed call
  // puts the earlier settings back.
  EXPECT_THROW(f.builder->SetConnectionString("Port=11;Colour=red"), EConnectionStringError);
  EXPECT_EQ(f.Prop(10), "10");
  EXPECT_EQ(f.Prop(1), "me");
  // A name the new string leaves out returns to its default, so User ID goes from "me" to "".
  f.builder->SetConnectionString("Port=12");
  EXPECT_EQ(f.Prop(1), "") << "a property the string does not name is back at its default";
  // Values that only read back quoted are restored too.
  f.owner.props[1] = Variant(std::string("me\x01you"));
  // The value containing \x01 was stored straight into the owner, and it is restored exactly after
  // the failed call, while Port keeps the 12 from the last successful call.
  EXPECT_THROW(f.builder->SetConnectionString("Port=13;Colour=red"), EConnectionStringError);
  EXPECT_EQ(f.Prop(1), std::string("me\x01you"));
  EXPECT_EQ(f.Prop(10), "12");
}

// Names that hold quotes, separators or control characters are written quoted and read back as
// themselves, however often they go round.
TEST(ConnectionStringGrammar, NamesRoundTrip) {
  // Each name goes through three rounds of write, parse and write again. ASSERT_EQ stops the loop
  // at the first mismatch, and SCOPED_TRACE shows the text of that round.
  for (const std::string name : {"plain", "a\"b", "\"q\"", "x'y", "'", "a;b", "k=v", "tab\tname"}) {
    std::string text;
    TConnectionStringBuilder::AppendNameValue(text, name, "v");
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(text);
      const Pairs pairs = Parse(text);
      ASSERT_EQ(pairs, (Pairs{{name, "v"}}));
      text.clear();
      TConnectionStringBuilder::AppendNameValue(text, pairs[0].first, pairs[0].second);
    }
  }
}

// The extension class adds its parameters to the lookup. "api version" is applied to code 2901,
// written after TestBuilder's own parameters, found without case, and counted by GetAllParams: 8
// own entries plus 1 gives 9.
TEST(ConnectionStringBuilder, ExtensionBuilderAndTable) {
  Fixture f;
  f.builder->SetExtBuilderClass(&TConnectionStringBuilder::ClassOf<ExtBuilder>);
  f.builder->SetConnectionString("api version=5;Port=1");
  EXPECT_EQ(f.Prop(2901), "5");
  EXPECT_EQ(f.builder->GetConnectionString(), "Port=1;Api Version=5");
  EXPECT_EQ(f.builder->FindParamByName("API VERSION")->Code, 2901);
  EXPECT_EQ(f.builder->GetAllParams().size(), 9u);
  // ChangeExtBuilderClass with the class already in use keeps the same instance.
  // SetExtBuilderClass(nullptr) removes it, after which its names no longer resolve.
  TConnectionStringBuilder *ext = f.builder->GetExtBuilder();
  f.builder->ChangeExtBuilderClass(&TConnectionStringBuilder::ClassOf<ExtBuilder>);
  EXPECT_EQ(f.builder->GetExtBuilder(), ext);
  f.builder->SetExtBuilderClass(nullptr);
  EXPECT_EQ(f.builder->FindParamByName("Api Version"), nullptr);

  // AddParam with a code already in the table replaces that entry at the same index, so the name
  // "Port" is no longer found. RemoveParamByCode then deletes the entry.
  int port = f.builder->IndexOfCode(10);
  f.builder->AddParam(ppNormal, "TCP Port", {}, 10, cpkInteger, Variant(int32_t(80)));
  EXPECT_EQ(f.builder->IndexOfCode(10), port) << "a parameter with the same id is replaced in place";
  EXPECT_EQ(f.builder->IndexOfName("Port"), -1);
  f.builder->RemoveParamByCode(10);
  EXPECT_EQ(f.builder->FindParamByCode(10), nullptr);
  // IsNameInList compares names without case.
  EXPECT_TRUE(TConnectionStringBuilder::IsNameInList({"a", "User ID"}, "user id"));
}

} // namespace
