/*
 * Tests TList notifications and index errors, TObjectList ownership, and TStringList sorting,
 * duplicates, name=value lines, delimited text and owned objects. Tracked counts its live
 * instances in a static counter that each ownership test resets to 0, so the count after a scope
 * closes shows whether a list freed exactly what it owned. RecordingList logs every Notify call,
 * so the exact sequence of add, delete and extract events can be compared with a list. Sort order
 * is checked against Python's sorted, run once for each case mode.
 */
#include <gtest/gtest.h>

#include "testing/oracle.h"
#include "rtl/lists.h"

using namespace bigcommerce;

namespace {

// Counts its live instances so ownership mistakes show up as leaks or double frees.
struct Tracked : TPersistent {
  BC_CLASS(Tracked, TPersistent)
public:
  // Shared by all instances; an ownership test resets it before counting.
  static inline int Live = 0;
  Tracked() { ++Live; }
  ~Tracked() override { --Live; }
};

struct RecordingList : TList {
  std::vector<std::pair<void *, TListNotification>> log;
  // Clearing here, while the derived object is still whole, lets this Notify receive the removals;
  // once the base destructor is running, a virtual call no longer reaches this override.
  ~RecordingList() override { Clear(); }

protected:
  void Notify(void *item, TListNotification action) override { log.emplace_back(item, action); }
};

} // namespace

TEST(Lists, PointerListNotificationsAndErrors) {
  RecordingList l;
  int a = 0, b = 0, c = 0;
  l.Add(&a);
  l.Add(&b);
  // The list is now c, a, b.
  l.Insert(0, &c);
  // The list is now c, a, b, a.
  l.Add(&a);
  // Remove returns index 1, where the first a was, and leaves c, b, a.
  EXPECT_EQ(l.Remove(&a), 1);  // first occurrence only
  EXPECT_EQ(l.IndexOf(&a), 2);
  // Extract takes b out and logs lnExtracted rather than lnDeleted; a second attempt finds
  // nothing, returns nullptr and logs nothing.
  EXPECT_EQ(l.Extract(&b), &b);
  EXPECT_EQ(l.Extract(&b), nullptr);
  const std::vector<std::pair<void *, TListNotification>> expected = {
      {&a, lnAdded}, {&b, lnAdded}, {&c, lnAdded}, {&a, lnAdded}, {&a, lnDeleted}, {&b, lnExtracted}};
  // Insert logs lnAdded just as Add does, so the log holds four adds, then the delete from Remove
  // and the extraction.
  EXPECT_EQ(l.log, expected);
  try {
    l.Get(5);
    FAIL();
  } catch (const EListError &e) {
    // The message includes the bad index.
    EXPECT_STREQ(e.what(), "List index out of bounds (5)");
  }
  EXPECT_THROW(l.Delete(-1), EListError);
}

TEST(Lists, ObjectListFreesOnDeleteNotOnExtract) {
  Tracked::Live = 0;
  auto *kept = new Tracked;
  {
    TObjectList list;
    list.Add(new Tracked);
    list.Add(kept);
    list.Add(new Tracked);
    EXPECT_EQ(Tracked::Live, 3);
    // Delete frees the object it removes.
    list.Delete(0);
    EXPECT_EQ(Tracked::Live, 2);
    // Extract hands kept back without freeing it.
    list.Extract(kept);
    EXPECT_EQ(Tracked::Live, 2);
  }
  // The list freed its one remaining object on leaving scope, so only kept is still alive.
  EXPECT_EQ(Tracked::Live, 1);
  delete kept;
}

// Case-insensitive sorting must order like Python's stable sort on upper-cased keys; case-sensitive
// sorting like plain code-point order.
TEST(StringList, SortingMatchesPython) {
  const std::vector<std::string> words = {"banana", "Apple", "cherry", "apple", "Banana", "_x", "Zed",
                                          "a1",     "A10",   "a2",     "",      "\xc3\xa9t\xc3\xa9", "Eta"};
  std::string list = "[";
  for (auto &w : words) list += "'" + w + "',";
  list += "]";
  // Python writes raw UTF-8 bytes with '|' after each word, and print() ends each line; the first
  // line sorts on upper-cased keys and the second in plain order.
  auto lines = bigcommerce::testing::Lines(bigcommerce::testing::RunPython(
      "import sys\nw = " + list +
      "\nfor s in sorted(w, key=str.upper): sys.stdout.buffer.write(s.encode() + b'|')\nprint()\n"
      "for s in sorted(w): sys.stdout.buffer.write(s.encode() + b'|')\nprint()\n"));
  ASSERT_EQ(lines.size(), 2u);
  for (int cs = 0; cs < 2; ++cs) {
    TStringList sl;
    // Pass 0 is case-insensitive and is compared with the first line; pass 1 is compared with the
    // second.
    sl.SetCaseSensitive(cs == 1);
    // dupAccept keeps words that differ only in case, as Python does, so both sides hold the same
    // number of items.
    sl.Duplicates = dupAccept;
    for (auto &w : words) sl.Add(w);
    // Sorting happens after all the adds, so items with equal keys, such as "apple" and "Apple",
    // must keep their insertion order to match Python's stable sort.
    sl.SetSorted(true);
    std::string joined;
    for (int i = 0; i < sl.Count(); ++i) joined += sl[i] + "|";
    EXPECT_EQ(joined, lines[static_cast<size_t>(cs)]) << (cs ? "case-sensitive" : "case-insensitive");
  }
}

TEST(StringList, SortedDuplicatesAndFind) {
  TStringList sl;
  sl.SetSorted(true);
  // Add returns the index the string lands at in a sorted list.
  EXPECT_EQ(sl.Add("b"), 0);
  EXPECT_EQ(sl.Add("a"), 0);
  EXPECT_EQ(sl.Add("B"), 1);  // ignored: same as "b" without case
  EXPECT_EQ(sl.Count(), 2);
  sl.Duplicates = dupError;
  try {
    sl.Add("A");
    FAIL();
  } catch (const EStringListError &e) {
    EXPECT_STREQ(e.what(), "String list does not allow duplicates");
  }
  // With case sensitivity on, "B" sorts before both lower-case letters in code-point order.
  sl.SetCaseSensitive(true);
  sl.Duplicates = dupAccept;
  sl.Add("B");
  EXPECT_EQ(sl.ToVector(), (std::vector<std::string>{"B", "a", "b"}));
  int idx;
  EXPECT_TRUE(sl.Find("a", idx));
  EXPECT_EQ(idx, 1);
  // On a miss, Find sets idx to the insertion point, here 3, past all the items.
  EXPECT_FALSE(sl.Find("c", idx));
  EXPECT_EQ(idx, 3);
  // Inserting at a chosen position is refused while the list is sorted.
  EXPECT_THROW(sl.Insert(0, "x"), EStringListError);
}

TEST(StringList, NameValueLines) {
  TStringList sl;
  // CRLF, LF and a lone CR each end a line, and the final newline adds no empty line.
  sl.SetText("Host=example.com\r\nport=443\nPath=/a=b\rflag\n");
  EXPECT_EQ(sl.Count(), 4);
  EXPECT_EQ(sl.Values("PORT"), "443");  // names compare without case
  EXPECT_EQ(sl.Values("path"), "/a=b");  // split at the first '='
  // "flag" has no separator, so its name is empty.
  EXPECT_EQ(sl.Names(3), "");
  EXPECT_EQ(sl.Values("missing"), "");
  EXPECT_EQ(sl.IndexOfName("host"), 0);
  sl.SetValue("port", "8443");
  sl.SetValue("Extra", "1");
  sl.SetValue("flag", "");  // no such name: nothing happens
  sl.SetValue("Host", "");  // empty value deletes the line
  // Host's line is gone, Extra is appended at the end, and Text ends every line with LF.
  EXPECT_EQ(sl.Text(), "port=8443\nPath=/a=b\nflag\nExtra=1\n");
  sl.SetCaseSensitive(true);
  // Once case-sensitive, "PORT" no longer matches "port".
  EXPECT_EQ(sl.IndexOfName("PORT"), -1);
  sl.NameValueSeparator = ':';
  sl.SetText("a:1");
  EXPECT_EQ(sl.Values("a"), "1");
}

TEST(StringList, DelimitedAndCommaText) {
  struct Case {
    std::vector<std::string> items;
    const char *text;
  };
  TStringList sl;
  sl.Delimiter = ';';
  // Items containing a blank, a quote or the delimiter are quoted, with inner quotes doubled; an
  // empty last item leaves a trailing delimiter.
  const Case out[] = {{{"a", "b c", "say \"hi\"", "x;y", ""}, "a;\"b c\";\"say \"\"hi\"\"\";\"x;y\";"},
                      {{""}, "\"\""},
                      {{}, ""}};
  for (const auto &c : out) {
    sl.Clear();
    for (auto &s : c.items) sl.Add(s);
    EXPECT_EQ(sl.DelimitedText(), c.text);
    sl.SetDelimitedText(c.text);  // and back
    EXPECT_EQ(sl.ToVector(), c.items) << c.text;
  }
  sl.SetDelimitedText("  a b ;c;");  // blanks separate items when not strict; a trailing delimiter adds ""
  EXPECT_EQ(sl.ToVector(), (std::vector<std::string>{"a", "b", "c", ""}));
  sl.StrictDelimiter = true;
  sl.SetDelimitedText(" a b ;c");
  // Under StrictDelimiter only ';' splits items, and the blanks stay inside them.
  EXPECT_EQ(sl.ToVector(), (std::vector<std::string>{" a b ", "c"}));
  // A quoted field keeps its comma.
  sl.SetCommaText("one,\"two, three\",four");
  EXPECT_EQ(sl.ToVector(), (std::vector<std::string>{"one", "two, three", "four"}));
  EXPECT_EQ(sl.Delimiter, ';');  // CommaText leaves the list's own settings alone
}

TEST(StringList, ObjectsAndOwnership) {
  Tracked::Live = 0;
  {
    // true makes the list own its objects and free them.
    TStringList sl(true);
    auto *t = new Tracked;
    sl.AddObject("one", t);
    sl.AddObject("two", new Tracked);
    // IndexOf ignores case by default.
    EXPECT_EQ(sl.GetObject(sl.IndexOf("ONE")), t);
    EXPECT_EQ(sl.IndexOfObject(t), 0);
    // Deleting a line frees the object it owned.
    sl.Delete(0);
    EXPECT_EQ(Tracked::Live, 1);
    TStringList copy;
    copy.Assign(&sl);  // copies strings and object references
    EXPECT_EQ(copy.GetObject(0), sl.GetObject(0));
  }
  // copy was built without ownership, so only sl freed the remaining object, and the count ends at
  // 0 with no double free.
  EXPECT_EQ(Tracked::Live, 0);
}
