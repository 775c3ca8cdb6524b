// The linked store's change log: cached-update sessions through apply (all
// kinds or some, skips, suspended runs, retries, failing handlers, handlers
// that revert, cancel, commit or close), restore, commit, cancel and revert,
// checking statuses, results, values, old values, counts and positions after
// each step, on plain, sorted and filtered stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Ferrin.Common.VexMemData.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"
#include "TestSupport.h"
#include "VexMemDataTestStore.h"

using namespace Ferrin;
using TestSupport::MessageOf;
using TestSupport::TRecBuf;
using TestSupport::TTestField;

namespace {

using THandler = std::function<void(TUpdateRecKind, TUpdateRecAction&, bool)>;

class TLogStore : public TVexMemData {
  SYS_CLASS(TLogStore, TVexMemData)
 public:
  THandler Handler;
  void Apply(TUpdateRecKind Kind, TUpdateRecAction& Action, bool Last) {
    if (Handler) Handler(Kind, Action, Last);
  }

 protected:
  void InternalInitFields() override {
    TestSupport::AddTestFields(this, {{u"ID", sdtInteger}, {u"K", sdtInteger}, {u"S", sdtHeapString, 10}});
  }
};

using Rows = std::vector<std::string>;
using R = TUpdateRecAction;

class VexMemDataChangeLogTest : public ::testing::Test {
 public:
  void SetUp() override {
    Store = Sys::Make<TLogStore>();
    Store->InitFields();
    Store->Open();
    Store->OnApplyRecord = TOnApplyRecord(Store, &TLogStore::Apply);
    NewBuf.resize(static_cast<std::size_t>(Store->RecordSize()));
    OldBuf.resize(NewBuf.size());
    Store->SetCacheRecBuf(NewBuf.data(), OldBuf.data());
    // Records 1-5 (K = 10 * ID), unmodified.
    Store->SetCachedUpdates(true);
    Store->SetLocalUpdate(true);
    for (int id = 1; id <= 5; ++id) Append(id, id * 10);
    Store->SetLocalUpdate(false);
  }
  void TearDown() override {
    if (Store->Active()) Store->Close();
    Store->Free();
  }

  TFieldDesc* F(const char16_t* name) const { return Store->FieldByName(name); }
  int Int(void* rec, const char16_t* name) {
    Sys::Variant v;
    Store->GetFieldAsVariant(F(name), rec, v);
    return v.IsNull() ? -1 : v.AsInteger();
  }
  void Append(int id, int k) {
    TRecBuf buf(Store);
    Store->PutFieldAsVariant(F(u"ID"), buf, id);
    Store->PutFieldAsVariant(F(u"K"), buf, k);
    Store->PutFieldAsVariant(F(u"S"), buf, Sys::String(u"s" + std::u16string(1, char16_t(u'0' + id % 10))));
    Store->AppendRecord(buf);
    buf.Forget();
  }
  TItemHeader* ItemOf(int id) {
    for (TItemHeader* i = Store->GetFirstItem(); i; i = TVexMemData::NextItem(i))
      if (Int(Store->ItemRecord(i), u"ID") == id) return i;
    return nullptr;
  }
  void Edit(int id, int k) {
    ASSERT_TRUE(Store->SetToItem(ItemOf(id)));
    std::vector<uint8_t> buf(NewBuf.size());
    Store->GetRecord(buf.data());
    Store->EditRecord(buf.data());
    Store->PutFieldAsVariant(F(u"K"), buf.data(), k);
    Store->PostRecord(buf.data());
  }
  void Delete(int id) {
    ASSERT_TRUE(Store->SetToItem(ItemOf(id)));
    Store->DeleteRecord();
  }
  void Revert(int id) {
    ASSERT_TRUE(Store->SetToItem(ItemOf(id)));
    Store->RevertRecord();
  }
  // Every item in list order: "ID:K/oldK status result", the old K only
  // when a rollback copy exists.
  Rows State() {
    static const char* const statuses = "uUAD";
    static const char* const results[] = {"fail", "abort", "skip", "retry", "ok", "-", "susp"};
    Rows out;
    for (TItemHeader* i = Store->GetFirstItem(); i; i = TVexMemData::NextItem(i)) {
      void* rec = Store->ItemRecord(i);
      std::string s = std::to_string(Int(rec, u"ID")) + ":" + std::to_string(Int(rec, u"K"));
      if (i->Rollback) s += "/" + std::to_string(Int(Store->ItemRecord(i->Rollback), u"K"));
      s += std::string(" ") + statuses[static_cast<int>(i->Status)] + " " +
           results[static_cast<int>(i->UpdateResult)];
      out.push_back(s);
    }
    return out;
  }
  // The visible IDs; each reads its own record number.
  std::vector<int> Visible() {
    std::vector<int> ids;
    std::vector<uint8_t> buf(NewBuf.size());
    Store->SetToBegin();
    for (;;) {
      Store->GetNextRecord(buf.data());
      if (Store->Eof()) break;
      ids.push_back(Int(buf.data(), u"ID"));
      EXPECT_EQ(Store->RecordNo(), static_cast<int>(ids.size()));
    }
    EXPECT_EQ(Store->RecordCount(), static_cast<int>(ids.size()));
    return ids;
  }
  int CacheEntries() const {
    int n = 0;
    for (TCacheItem* e = Store->GetCacheHead(); e; e = e->Next) ++n;
    return n;
  }
  static TUpdateRecKinds AllKinds() {
    return {TUpdateRecKind::ukUpdate, TUpdateRecKind::ukInsert, TUpdateRecKind::ukDelete};
  }
  // Handles every record with Action; logs "ID kind last".
  void AnswerAll(R action) {
    Store->Handler = [this, action](TUpdateRecKind kind, TUpdateRecAction& a, bool last) {
      Calls.push_back(std::to_string(Int(Store->NewCacheRecBuf(), u"ID")) + "uid"[static_cast<int>(kind)] +
                      (last ? "!" : ""));
      EXPECT_TRUE(Store->InCacheProcessing());
      a = action;
    };
  }
  // Edit 2, delete 3, append 6: one change of each kind.
  void ThreeChanges() {
    Edit(2, 21);
    Delete(3);
    Append(6, 60);
  }

  TLogStore* Store = nullptr;
  std::vector<uint8_t> NewBuf, OldBuf;
  std::vector<std::string> Calls;
};

TEST_F(VexMemDataChangeLogTest, ApplyRestoreApplyCommit) {
  ThreeChanges();
  EXPECT_EQ(State(), (Rows{"1:10 u -", "2:21/20 U -", "3:30 D -", "4:40 u -", "5:50 u -", "6:60 A -"}));
  EXPECT_EQ(Visible(), (std::vector<int>{1, 2, 4, 5, 6}));
  EXPECT_TRUE(Store->UpdatesPending());

  AnswerAll(R::urApplied);
  Store->SetToItem(ItemOf(4));
  Store->ApplyUpdates(AllKinds());
  EXPECT_EQ(Calls, (std::vector<std::string>{"2u!", "3d!", "6i!"}));
  EXPECT_FALSE(Store->InCacheProcessing());
  EXPECT_EQ(Store->GetCurrentItem(), ItemOf(4));
  // The old values of an applied update are the applied ones.
  EXPECT_EQ(State(), (Rows{"1:10 u -", "2:21/21 U ok", "3:30 D ok", "4:40 u -", "5:50 u -", "6:60 A ok"}));
  EXPECT_FALSE(Store->UpdatesPending());
  EXPECT_FALSE(Store->HasUpdatedOrDeletedRecords());

  // Restoring makes the log pending again with the old values from before
  // the apply; a second apply applies everything again.
  Store->RestoreUpdates();
  EXPECT_EQ(State(), (Rows{"1:10 u -", "2:21/20 U -", "3:30 D -", "4:40 u -", "5:50 u -", "6:60 A -"}));
  EXPECT_TRUE(Store->HasUpdatedOrDeletedRecords());
  Calls.clear();
  Store->ApplyUpdates(AllKinds());
  EXPECT_EQ(Calls.size(), 3u);

  // Commit settles the log: the deletion leaves the list.
  Calls.clear();
  Store->CommitUpdates();
  EXPECT_TRUE(Calls.empty());
  EXPECT_EQ(State(), (Rows{"1:10 u -", "2:21 u -", "4:40 u -", "5:50 u -", "6:60 u -"}));
  EXPECT_EQ(CacheEntries(), 0);
  EXPECT_EQ(Visible(), (std::vector<int>{1, 2, 4, 5, 6}));

  // Deleting a record that was inserted and applied logs its deletion.
  Append(7, 70);
  Store->ApplyUpdates(AllKinds());
  Delete(7);
  EXPECT_EQ(State().back(), "7:70 D -");
  EXPECT_EQ(CacheEntries(), 1);
}

TEST_F(VexMemDataChangeLogTest, ActionsAndKinds) {
  const struct {
    const char* Name;
    R Action;
    TUpdateRecKinds Kinds;
    Rows After;
    int KeptByCommit;
  } cases[] = {
      {"skip all", R::urSkip, AllKinds(),
       {"1:10 u -", "2:21/20 U skip", "3:30 D skip", "4:40 u -", "5:50 u -", "6:60 A skip"}, 3},
      {"inserts only", R::urApplied, {TUpdateRecKind::ukInsert},
       {"1:10 u -", "2:21/20 U fail", "3:30 D fail", "4:40 u -", "5:50 u -", "6:60 A ok"}, 0},
      {"fail", R::urFail, AllKinds(),
       {"1:10 u -", "2:21/20 U fail", "3:30 D fail", "4:40 u -", "5:50 u -", "6:60 A fail"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    ThreeChanges();
    AnswerAll(c.Action);
    Store->ApplyUpdates(c.Kinds);
    EXPECT_EQ(State(), c.After);
    EXPECT_TRUE(Store->UpdatesPending());
    // Commit applies all kinds again first and keeps what is not applied.
    Store->CommitUpdates();
    EXPECT_EQ(CacheEntries(), c.KeptByCommit);
    // Cancelling brings the originals back: a failed update kept them.
    Store->CancelUpdates();
    EXPECT_EQ(CacheEntries(), 0);
    EXPECT_EQ(Visible(), c.KeptByCommit ? (std::vector<int>{1, 2, 3, 4, 5}) : (std::vector<int>{1, 2, 4, 5, 6}));
    EXPECT_EQ(State()[1], c.KeptByCommit ? "2:20 u -" : "2:21 u -");
  }
}

TEST_F(VexMemDataChangeLogTest, RetryKeepsTheOriginalsForCancel) {
  Edit(2, 21);
  Edit(4, 41);
  // The handler rewrites the new values and asks for a retry once.
  int calls = 0;
  Store->Handler = [&](TUpdateRecKind, TUpdateRecAction& a, bool) {
    void* rec = Store->NewCacheRecBuf();
    EXPECT_EQ(Int(Store->OldCacheRecBuf(), u"K"), Int(rec, u"ID") * 10);  // always the originals
    Store->PutFieldAsVariant(F(u"K"), rec, Int(rec, u"K") + 100);
    a = ++calls == 1 ? R::urRetry : R::urFail;
  };
  Store->ApplyUpdates(AllKinds());
  EXPECT_EQ(calls, 3);  // 2 twice, then 4
  EXPECT_EQ(State(), (Rows{"1:10 u -", "2:221/20 U fail", "3:30 u -", "4:141/40 U fail", "5:50 u -"}));
  Store->CancelUpdates();
  EXPECT_EQ(State(), (Rows{"1:10 u -", "2:20 u -", "3:30 u -", "4:40 u -", "5:50 u -"}));
  EXPECT_FALSE(Store->UpdatesPending());
}

TEST_F(VexMemDataChangeLogTest, SuspendedRuns) {
  Edit(1, 11);
  Edit(2, 21);
  Edit(3, 31);
  Delete(4);
  // A batch: every record but the last of its status is suspended; the
  // last settles the run with its own action. The first time the last
  // update asks for a retry, which walks the run again from its start.
  int retries = 1;
  Store->Handler = [&](TUpdateRecKind kind, TUpdateRecAction& a, bool last) {
    Calls.push_back(std::to_string(Int(Store->NewCacheRecBuf(), u"ID")) + (last ? "!" : ""));
    if (!last)
      a = R::urSuspended;
    else if (kind == TUpdateRecKind::ukUpdate && retries-- > 0)
      a = R::urRetry;
    else
      a = R::urApplied;
  };
  Store->ApplyUpdates(AllKinds());
  EXPECT_EQ(Calls, (std::vector<std::string>{"1", "2", "3!", "1", "2", "3!", "4!"}));
  EXPECT_EQ(State(), (Rows{"1:11/11 U ok", "2:21/21 U ok", "3:31/31 U ok", "4:40 D ok", "5:50 u -"}));

  // A run whose settling record fails leaves every member with the
  // original old values.
  Store->RestoreUpdates();
  EXPECT_EQ(State(), (Rows{"1:11/10 U -", "2:21/20 U -", "3:31/30 U -", "4:40 D -", "5:50 u -"}));
  Store->Handler = [&](TUpdateRecKind, TUpdateRecAction& a, bool last) { a = last ? R::urFail : R::urSuspended; };
  Store->ApplyUpdates(AllKinds());
  EXPECT_EQ(State(), (Rows{"1:11/10 U fail", "2:21/20 U fail", "3:31/30 U fail", "4:40 D fail", "5:50 u -"}));
}

TEST_F(VexMemDataChangeLogTest, FailingHandler) {
  Edit(1, 11);
  Edit(2, 21);
  Edit(3, 31);
  Store->Handler = [&](TUpdateRecKind, TUpdateRecAction& a, bool) {
    if (Int(Store->NewCacheRecBuf(), u"ID") == 2) throw Sys::Exception(u"Update failed");
    a = R::urApplied;
  };
  Store->SetToItem(ItemOf(5));
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { Store->ApplyUpdates(AllKinds()); }), u"Update failed");
  EXPECT_FALSE(Store->InCacheProcessing());
  // The cursor rests on the record the walk stood on next.
  EXPECT_EQ(Store->GetCurrentItem(), ItemOf(3));
  EXPECT_EQ(State(), (Rows{"1:11/11 U ok", "2:21/20 U fail", "3:31/30 U -", "4:40 u -", "5:50 u -"}));
  // A later apply skips what was applied.
  AnswerAll(R::urApplied);
  Store->ApplyUpdates(AllKinds());
  EXPECT_EQ(Calls, (std::vector<std::string>{"2u", "3u!"}));
}

TEST_F(VexMemDataChangeLogTest, HandlersThatChangeTheLog) {
  // What the handler of record 2 does to the log; then the results.
  const struct {
    const char* Name;
    std::function<void(VexMemDataChangeLogTest*)> Act;
    Rows After;
  } cases[] = {
      {"reverts the next record", [](VexMemDataChangeLogTest* t) { t->Revert(3); },
       {"1:11/11 U ok", "2:21/21 U ok", "3:30 u -", "4:41/41 U ok", "5:50 u -"}},
      {"reverts itself", [](VexMemDataChangeLogTest* t) { t->Revert(2); },
       {"1:11/11 U ok", "2:20 u -", "3:31/31 U ok", "4:41/41 U ok", "5:50 u -"}},
      // The commit applies the rest first, then settles the whole log.
      {"commits", [](VexMemDataChangeLogTest* t) { t->Store->CommitUpdates(); },
       {"1:11 u -", "2:21 u -", "3:31 u -", "4:41 u -", "5:50 u -"}},
      // Record 1 was applied already: its old values are the applied ones.
      {"cancels", [](VexMemDataChangeLogTest* t) { t->Store->CancelUpdates(); },
       {"1:11 u -", "2:20 u -", "3:30 u -", "4:40 u -", "5:50 u -"}},
      {"closes the store", [](VexMemDataChangeLogTest* t) { t->Store->Close(); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    for (int id = 1; id <= 4; ++id) Edit(id, id * 10 + 1);
    bool acted = false;
    std::vector<int> handled;
    Store->Handler = [&](TUpdateRecKind, TUpdateRecAction& a, bool) {
      const int id = Int(Store->NewCacheRecBuf(), u"ID");
      handled.push_back(id);
      if (!acted && id == 2) {
        acted = true;
        c.Act(this);
        // The walk goes on in cache processing.
        if (Store->Active()) {
          EXPECT_TRUE(Store->InCacheProcessing());
        }
      }
      a = R::urApplied;
    };
    Store->ApplyUpdates(AllKinds());
    EXPECT_EQ(State(), c.After);
    // No record is applied twice.
    std::vector<int> once = handled;
    std::sort(once.begin(), once.end());
    EXPECT_EQ(std::adjacent_find(once.begin(), once.end()), once.end());
  }
}

// An apply asked for from a handler would walk the running apply's records
// again: it is refused, and the record whose handler asked fails.
TEST_F(VexMemDataChangeLogTest, AnApplyInsideAHandlerIsRefused) {
  Edit(1, 11);
  Edit(2, 21);
  std::string refused;
  Store->Handler = [&](TUpdateRecKind, TUpdateRecAction& a, bool) {
    if (Int(Store->NewCacheRecBuf(), u"ID") == 1)
      refused = MessageOf<Sys::Exception>([&] { Store->ApplyUpdates(AllKinds()); }).ToUtf8();
    a = R::urApplied;
  };
  Store->ApplyUpdates(AllKinds());
  EXPECT_EQ(refused, "Cached updates are being applied");
  EXPECT_EQ(State(), (Rows{"1:11/11 U ok", "2:21/21 U ok", "3:30 u -", "4:40 u -", "5:50 u -"}));
}

// AddRecord adds a record without logging it: under cached updates it is
// an unmodified record, which later changes log like any other (an
// appended status without a log entry was never applied, committed or
// cancelled).
TEST_F(VexMemDataChangeLogTest, ARecordAddedWithoutLoggingIsUnmodified) {
  {
    TRecBuf buf(Store);
    Store->PutFieldAsVariant(F(u"ID"), buf, 6);
    Store->PutFieldAsVariant(F(u"K"), buf, 60);
    Store->SetToEnd();
    Store->AddRecord(buf);
    buf.Forget();
  }
  EXPECT_EQ(State().back(), "6:60 u -");
  EXPECT_EQ(CacheEntries(), 0);
  EXPECT_FALSE(Store->UpdatesPending());
  Store->SetFilterItemTypes({TItemStatus::isUnmodified});
  EXPECT_EQ(Visible(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  Store->SetFilterItemTypes({TItemStatus::isUnmodified, TItemStatus::isUpdated, TItemStatus::isAppended});
  Edit(6, 61);
  AnswerAll(R::urApplied);
  Store->ApplyUpdates(AllKinds());
  EXPECT_EQ(Calls, (std::vector<std::string>{"6u!"}));
  Store->CommitUpdates();
  EXPECT_EQ(State().back(), "6:61 u -");
  EXPECT_EQ(CacheEntries(), 0);
}

TEST_F(VexMemDataChangeLogTest, RevertsRecountAndReposition) {
  // A deletion shown through the item types: counted before and after.
  Store->SetFilterItemTypes(
      {TItemStatus::isUnmodified, TItemStatus::isUpdated, TItemStatus::isAppended, TItemStatus::isDeleted});
  Delete(3);
  EXPECT_EQ(Visible(), (std::vector<int>{1, 2, 3, 4, 5}));
  Revert(3);
  EXPECT_EQ(Visible(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(CacheEntries(), 0);

  // An update that moved in the sort order goes back to its place.
  Store->SetIndexFieldNames(u"K");
  Edit(1, 99);
  EXPECT_EQ(Visible(), (std::vector<int>{2, 3, 4, 5, 1}));
  Revert(1);
  EXPECT_EQ(Visible(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Store->ItemRecordNo(ItemOf(1)), 1);

  // An update that left the filter comes back into it.
  Store->SetFilterText(u"K < 45");
  Store->FilterUpdated();
  Edit(2, 70);
  EXPECT_EQ(Visible(), (std::vector<int>{1, 3, 4}));
  Revert(2);
  EXPECT_EQ(Visible(), (std::vector<int>{1, 2, 3, 4}));

  // An appended record goes; a record without changes is left alone.
  Append(6, 5);
  EXPECT_EQ(Visible(), (std::vector<int>{6, 1, 2, 3, 4}));
  Revert(6);
  EXPECT_EQ(ItemOf(6), nullptr);
  Revert(1);
  EXPECT_EQ(Visible(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(VexMemDataChangeLogTest, CancelOnSortedStore) {
  Store->SetIndexFieldNames(u"K");
  Edit(1, 99);
  Edit(5, 1);
  Delete(3);
  Append(6, 25);
  EXPECT_EQ(Visible(), (std::vector<int>{5, 2, 6, 4, 1}));
  // Deleting an updated record brings its old values back first.
  Delete(5);
  EXPECT_EQ(State(), (Rows{"2:20 u -", "6:25 A -", "3:30 D -", "4:40 u -", "5:50 D -", "1:99/10 U -"}));
  Store->CancelUpdates();
  EXPECT_EQ(Visible(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(State(), (Rows{"1:10 u -", "2:20 u -", "3:30 u -", "4:40 u -", "5:50 u -"}));
  EXPECT_FALSE(Store->UpdatesPending());
}

}  // namespace
