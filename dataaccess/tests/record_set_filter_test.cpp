// A filter expression over a record set that fetches in blocks: set before the first open, kept over
// close and open, and a filter text that fails to parse when the set opens.
#include <gtest/gtest.h>

#include "conversion/adonet_type_map.h"
#include "dataaccess/tests/mem_table_provider.h"
#include "dataaccess/tests/message_of.h"

using namespace bigcommerce;
using namespace bigcommerce::memtable;
using bigcommerce::testing::MessageOf;

namespace {

TTable IdTable(int rows) {
  TTable t;
  t.Columns = {{"id", dtInt32, 0, adtInt32, true, true}, {"name", dtString, 20, adtAnsiString}};
  for (int i = 1; i <= rows; ++i)
    t.Rows.push_back({Variant(int32_t(i)), Variant("row " + std::to_string(i))});
  return t;
}

// Counts the engine-side closes, which must follow a failed open as they follow a close.
class TCountingSet : public TMemRecordSet {
  BC_CLASS(TCountingSet, TMemRecordSet)
public:
  int InternalCloses = 0;
  const std::string &IndexText() const { return IndexFieldNames; }

protected:
  void InternalClose() override {
    ++InternalCloses;
    TMemRecordSet::InternalClose();
  }
};

class RecordSetFilter : public ::testing::Test {
protected:
  static void SetUpTestSuite() { AdoNetDataTypeMapInit(); }
  void SetUp() override {
    Rs = TCRRecordSet::Create<TCountingSet>();
    Rs->Cmd().Table = &Table;
    Rs->SetSQL("SELECT * FROM t");
  }

  // The ids of the shown rows with their record numbers as "id@no".
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    std::vector<uint8_t> record(size_t(Rs->RecordSize) + 8);
    TFieldDesc *id = Rs->FieldByName("id");
    Rs->SetToBegin();
    for (Rs->GetNextRecord(record.data()); !Rs->IsEOF(); Rs->GetNextRecord(record.data())) {
      Variant v;
      Rs->GetFieldAsVariant(id, record.data(), v);
      out.push_back(std::to_string(v.AsInteger()) + "@" + std::to_string(Rs->GetRecordNo()));
    }
    return out;
  }

  TTable Table = IdTable(5);
  std::unique_ptr<TCountingSet> Rs;
};

TEST_F(RecordSetFilter, FilterSetBeforeTheFirstOpenHidesRowsOfTheFirstBlock) {
  Rs->SetFilterText("id > 3");
  EXPECT_TRUE(Rs->HasFilter());
  const std::vector<std::string> expected{"4@1", "5@2"};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Rs->Open();
    EXPECT_EQ(Rs->GetRecordCount(), 2);
    EXPECT_EQ(Shown(), expected);
    // Closing drops the parsed tree (it points at this open's fields); the text stays.
    Rs->Close();
    EXPECT_EQ(Rs->GetFilterText(), "id > 3");
  }
}

TEST_F(RecordSetFilter, BookmarkOfARowTheFilterHidesIsInvalid) {
  Rs->Open();
  Shown();
  Rs->SetRecordNo(2);
  TRecBookmark mark;
  Rs->GetBookmark(&mark);
  ASSERT_TRUE(Rs->BookmarkValid(&mark));
  Rs->OnFilterRecord = [this](void *buf) {
    Variant v;
    Rs->GetFieldAsVariant(Rs->FieldByName("id"), buf, v);
    return v.AsInteger() != 2;
  };
  Rs->RefreshFilter();
  EXPECT_FALSE(Rs->BookmarkValid(&mark));
  Rs->OnFilterRecord = nullptr;
}

TEST_F(RecordSetFilter, FilterThatFailsToParseLeavesTheSetClosedAndReusable) {
  Rs->SetFilterText("id >");
  EXPECT_EQ(MessageOf([&] { Rs->Open(); }), "Illegal filter expression");
  EXPECT_FALSE(Rs->GetActive());
  EXPECT_EQ(Rs->InternalCloses, 1);
  Rs->SetFilterText("id <= 2");
  Rs->Open();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"1@1", "2@2"}));
}

} // namespace

namespace {

// A local order on a unidirectional set: the text is kept, and refused when it is parsed.
TEST_F(RecordSetFilter, IndexFieldNamesOnAUniDirectionalSetIsRefusedWhenParsed) {
  Rs->SetProp(propUniDirectional, Variant(true));
  Rs->SetProp(propIndexFieldNames, Variant(std::string("id DESC")));
  EXPECT_EQ(Rs->IndexText(), "id DESC");
  EXPECT_EQ(MessageOf([&] { Rs->Open(); }), SIndexFieldNamesWithUniDirectional);
  EXPECT_FALSE(Rs->GetActive());
  Rs->SetProp(propIndexFieldNames, Variant(std::string()));
  Rs->Open();
  EXPECT_EQ(MessageOf([&] { Rs->SetProp(propIndexFieldNames, Variant(std::string("name"))); }),
            SIndexFieldNamesWithUniDirectional);
  EXPECT_EQ(Rs->IndexText(), "name");
}

} // namespace
