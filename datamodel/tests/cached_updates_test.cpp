// Cached updates of a record list: row states, the apply with its handler results, commit, cancel,
// revert and restore, blob values kept for the revert, and a sorted list kept in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datamodel/blob.h"
#include "datamodel/tests/record_list_fixture.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;
using bigcommerce::testing::TTestList;

namespace {

class CachedUpdates : public ::testing::Test {
protected:
  TTestList List{{{"ID", dtInt32}, {"NAME", dtString, 20}, {"NOTE", dtMemo}}};
  void *NewBuf = nullptr;
  void *OldBuf = nullptr;
  // What the handler saw: kind, ID and NAME of the new and old values, per call.
  std::vector<std::string> Calls;
  std::vector<TUpdateRecAction> Answers;  // answered in turn; urApplied once used up

  void SetUp() override {
    for (int id = 1; id <= 4; ++id)
      List.AppendRow({id, std::string(1, char('a' + id - 1)), "note" + std::to_string(id)});
    List.SetCachedUpdates(true);
    List.AllocRecBuf(NewBuf);
    List.AllocRecBuf(OldBuf);
    List.SetApplyRecordBuffers(NewBuf, OldBuf);
    List.OnApplyRecord = [this](TUpdateRecKind kind, TUpdateRecAction &action, bool) {
      Variant id, name, old;
      List.GetFieldAsVariant(List.F(0), NewBuf, id);
      List.GetFieldAsVariant(List.F(1), NewBuf, name);
      List.GetFieldAsVariant(List.F(1), OldBuf, old);
      Calls.push_back("UID"[kind] + VarToStr(id) + ":" + VarToStr(old) + ">" + VarToStr(name));
      const size_t n = Calls.size() - 1;
      action = n < Answers.size() ? Answers[n] : urApplied;
    };
  }
  void TearDown() override {
    List.FreeRecBuf(NewBuf);
    List.FreeRecBuf(OldBuf);
  }

  std::string Ids() {
    std::string out;
    for (const std::string &id : List.Column0())
      out += id;
    return out;
  }
  void Goto(int id) {
    List.SetToBegin();
    for (List.GetNextRecord(nullptr); !List.IsEOF(); List.GetNextRecord(nullptr))
      if (VarToStr(List.CurrentRow()[0]) == std::to_string(id))
        return;
    FAIL() << "no row " << id;
  }
  void Update(int id, const std::string &name) {
    Goto(id);
    void *buf = nullptr;
    List.AllocRecBuf(buf);
    List.GetRecord(buf);
    List.PutFieldAsVariant(List.F(1), buf, name);
    List.UpdateRecord(buf);
    List.FreeRecBuf(buf);
  }
  void Delete(int id) {
    Goto(id);
    List.DeleteRecord();
  }
  std::string Name() { return VarToStr(List.CurrentRow()[1]); }
  std::string Results() {
    std::string out;
    for (PItemHeader it = List.GetFirstItem(); it; it = it->Next)
      out += "FBSRANU"[it->UpdateResult];
    return out;
  }
};

TEST_F(CachedUpdates, RowStatesAndRevert) {
  Update(2, "x");
  Update(2, "y");
  EXPECT_EQ(List.GetUpdateStatus(), isUpdated);
  void *buf = nullptr;
  List.AllocRecBuf(buf);
  List.GetSavedRecord(buf);
  Variant old;
  List.GetFieldAsVariant(List.F(1), buf, old);
  List.FreeRecBuf(buf);
  EXPECT_EQ(VarToStr(old), "b");  // the values before the first change
  EXPECT_TRUE(List.GetUpdatesPending());
  List.RevertRecord();
  EXPECT_EQ(List.GetUpdateStatus(), isUnmodified);
  EXPECT_EQ(Name(), "b");
  EXPECT_FALSE(List.GetHasUnappliedItems());

  // An inserted row deleted before any apply leaves no trace.
  List.AppendRow({5, "e", ""});
  EXPECT_EQ(List.GetUpdateStatus(), isAppended);
  EXPECT_FALSE(List.GetUpdatesPending());
  EXPECT_TRUE(List.GetHasUnappliedItems());
  Delete(5);
  EXPECT_FALSE(List.GetHasUnappliedItems());
  EXPECT_EQ(Ids(), "1234");
  EXPECT_EQ(List.GetRecordCount(), 4);

  // A deleted row is hidden until the deleted kind is shown; its revert shows it again.
  Delete(3);
  EXPECT_EQ(Ids(), "124");
  EXPECT_EQ(List.GetRecordCount(), 3);
  EXPECT_TRUE(List.GetUpdatesPending());
  List.SetUpdateRecordTypes(ItemTypeBit(isDeleted));
  EXPECT_EQ(Ids(), "3");
  Goto(3);
  List.RevertRecord();
  List.SetCachedUpdates(true);
  EXPECT_EQ(Ids(), "1234");
  EXPECT_EQ(List.GetRecordCount(), 4);

  // Deleting an updated row gives it its earlier values first.
  Update(4, "z");
  Delete(4);
  List.SetUpdateRecordTypes(ItemTypeBit(isDeleted));
  Goto(4);
  EXPECT_EQ(Name(), "d");
}

TEST_F(CachedUpdates, ApplyByKindThenCommit) {
  Update(1, "x");
  Delete(2);
  List.AppendRow({5, "e", ""});
  List.ApplyUpdates(UpdateKindBit(ukInsert));
  EXPECT_EQ(Calls, (std::vector<std::string>{"I5:e>e"}));
  EXPECT_EQ(Results(), "FFNNA");  // rows 1 2 3 4 5 in list order
  EXPECT_FALSE(List.GetHasUnappliedItems() == false);

  List.ApplyRange();
  EXPECT_EQ(Calls, (std::vector<std::string>{"I5:e>e", "U1:a>x", "D2:b>b"}));
  EXPECT_FALSE(List.GetHasUnappliedItems());
  EXPECT_FALSE(List.GetUpdatesPending());
  List.SetUpdateRecordTypes(ItemTypeBit(isUnmodified) | ItemTypeBit(isDeleted));
  EXPECT_EQ(Ids(), "1345");  // the deleted row is gone for good, the others unmodified
  Goto(1);
  EXPECT_EQ(List.GetUpdateStatus(), isUnmodified);
  EXPECT_EQ(Name(), "x");
}

TEST_F(CachedUpdates, CommitKeepsFailedRowsCached) {
  Update(1, "x");
  Update(3, "z");
  Update(4, "w");
  Answers = {urApplied, urApplied, urFail};
  List.ApplyRange();
  EXPECT_EQ(Results(), "NNNF");
  EXPECT_TRUE(List.GetUpdatesPending());
  // The cache goes on behind the row left in it; the restore gives the failed row its earlier
  // values back for the next attempt.
  List.AppendRow({5, "e", ""});
  List.RestoreUpdates();
  Calls.clear();
  Answers.clear();
  List.ApplyRange();
  EXPECT_EQ(Calls, (std::vector<std::string>{"U4:d>w", "I5:e>e"}));
  EXPECT_FALSE(List.GetHasUnappliedItems());
  Goto(4);
  EXPECT_EQ(List.GetUpdateStatus(), isUnmodified);
}

TEST_F(CachedUpdates, HandlerResults) {
  struct Case {
    const char *Name;
    std::vector<TUpdateRecAction> Answers;
    std::vector<std::string> Calls;
    const char *Results;
  } cases[] = {
      {"suspended run closed by applied", {urSuspended, urSuspended, urApplied}, {"U1", "U2", "U3"}, "AAAN"},
      {"retry applies the row again", {urRetry, urSkip, urApplied}, {"U1", "U1", "U2", "U3"}, "SAAN"},
      {"retry goes back to the run's start",
       {urSuspended, urRetry, urFail, urApplied, urAbort},
       {"U1", "U2", "U1", "U2", "U3"},
       "FABN"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    List.CancelUpdates();
    Calls.clear();
    Answers = c.Answers;
    Update(1, "x");
    Update(2, "y");
    Update(3, "z");
    List.ApplyUpdates(AllUpdateKinds);
    std::vector<std::string> seen;
    for (const std::string &call : Calls)
      seen.push_back(call.substr(0, 2));
    EXPECT_EQ(seen, c.Calls);
    EXPECT_EQ(Results(), c.Results);
  }
}

TEST_F(CachedUpdates, HandlerFailureKeepsEarlierResults) {
  Update(1, "x");
  Update(3, "z");
  Update(4, "w");
  List.OnApplyRecord = [this](TUpdateRecKind, TUpdateRecAction &action, bool) {
    if (List.GetCurrentItem() == List.GetFirstItem()->Next->Next)
      throw EAbort("lost connection");
    action = urApplied;
  };
  Goto(4);
  EXPECT_THROW(List.ApplyUpdates(AllUpdateKinds), EAbort);
  EXPECT_FALSE(List.InApplyUpdates);
  EXPECT_EQ(Results(), "ANFN");
  EXPECT_EQ(VarToStr(List.CurrentRow()[0]), "3");  // the failed row is current
}

TEST_F(CachedUpdates, RestoreUpdatesSendsTheSameOldValuesAgain) {
  Update(2, "x");
  List.ApplyUpdates(AllUpdateKinds);
  Update(2, "y");
  List.ApplyUpdates(AllUpdateKinds);
  // The transaction around both applies failed: the saved values go back to before the first.
  List.RestoreUpdates();
  EXPECT_EQ(Results(), "NNNN");
  List.ApplyUpdates(AllUpdateKinds);
  EXPECT_EQ(Calls, (std::vector<std::string>{"U2:b>x", "U2:x>y", "U2:b>y"}));
  // Reverting after an apply goes back to the applied values, after a restore to the first ones.
  Goto(2);
  List.RevertRecord();
  EXPECT_EQ(Name(), "y");
  Update(2, "z");
  List.ApplyUpdates(AllUpdateKinds);
  List.RestoreUpdates();
  Goto(2);
  List.RevertRecord();
  EXPECT_EQ(Name(), "y");
}

TEST_F(CachedUpdates, CancelAndSwitchOff) {
  Update(1, "x");
  Delete(2);
  List.AppendRow({5, "e", ""});
  Update(5, "f");
  int before = 0;
  List.OnBeforeCancelUpdates = [&] { ++before; };
  List.SetCachedUpdates(false);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(Ids(), "1234");
  EXPECT_EQ(List.GetRecordCount(), 4);
  Goto(1);
  EXPECT_EQ(Name(), "a");
  EXPECT_EQ(List.GetUpdateStatus(), isUnmodified);
  List.SetCachedUpdates(true);
  List.CancelUpdates();  // nothing cached: no notification
  EXPECT_EQ(before, 1);
}

TEST_F(CachedUpdates, BlobValuesRevertAndReachTheHandler) {
  Goto(2);
  void *buf = nullptr;
  List.AllocRecBuf(buf);
  List.GetRecord(buf);
  List.WriteBlob(List.F(2), buf, 0, 7, "changed", false);
  List.TruncateBlob(List.F(2), buf, 7, false);
  List.UpdateRecord(buf);
  List.FreeRecBuf(buf);
  EXPECT_EQ(VarToStr(List.CurrentRow()[2]), "changed");

  std::string oldNote;
  List.OnApplyRecord = [&](TUpdateRecKind, TUpdateRecAction &action, bool) {
    Variant v;
    List.GetFieldAsVariant(List.F(2), OldBuf, v);
    oldNote = VarToStr(v);
    action = urApplied;
  };
  List.ApplyUpdates(AllUpdateKinds);
  EXPECT_EQ(oldNote, "note2");
  List.RestoreUpdates();
  List.RevertRecord();
  EXPECT_EQ(VarToStr(List.CurrentRow()[2]), "note2");
  EXPECT_FALSE(List.GetBlob(List.F(2), List.GetRecordFromItem(List.GetCurrentItem()))->HasRollback());
}

TEST_F(CachedUpdates, SortedListKeepsOrderThroughRevertAndApply) {
  List.SetIndexFieldNames("NAME");
  Update(1, "z");
  EXPECT_EQ(Ids(), "2341");
  Goto(1);
  List.RevertRecord();
  EXPECT_EQ(Ids(), "1234");
  Update(4, "0");
  EXPECT_EQ(Ids(), "4123");
  // The handler may change the values it stores; the row moves with them.
  List.OnApplyRecord = [this](TUpdateRecKind, TUpdateRecAction &action, bool) {
    List.PutFieldAsVariant(List.F(1), NewBuf, "bb");
    action = urApplied;
  };
  List.ApplyUpdates(AllUpdateKinds);
  EXPECT_EQ(Ids(), "1243");
  EXPECT_EQ(List.RecordNumbers(), (std::vector<int32_t>{1, 2, 3, 4}));
}

} // namespace

TEST_F(CachedUpdates, DeletingAnUnappliedInsertRenumbersTheRowsAfterIt) {
  Goto(2);
  void *buf = List.NewBuffer();
  List.PutFieldAsVariant(List.F(0), buf, 9);
  List.InsertRecord(buf);
  List.FreeRecBuf(buf);
  EXPECT_EQ(Ids(), "19234");
  Delete(9);
  EXPECT_EQ(Ids(), "1234");
  EXPECT_EQ(List.GetRecordCount(), 4);
  EXPECT_EQ(List.RecordNumbers(), (std::vector<int32_t>{1, 2, 3, 4}));
  Goto(4);
  EXPECT_EQ(List.GetRecordNo(), 4);
}
