// The memory data set's cached updates: the operations outside cached
// updates, OnUpdateRecord's actions, OnUpdateError, the updater's default
// processing, and sessions of edits, inserts and deletes through the data
// set with apply, commit, cancel and revert.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Data.DB.Fields.h"
#include "Ferrin.Common.DataSet.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"
#include "DataSetEditSupport.h"
#include "TestSupport.h"
#include "VexMemDataTestStore.h"

using namespace Ferrin;
using namespace Data;
using TestSupport::MessageOf;

namespace {

// Records ID 1-3 with K = 10 * ID.
TestSupport::TRowStore* NewRowsStore() {
  auto* store = Sys::Make<TestSupport::TRowStore>();
  store->FieldList = {{u"ID", sdtInteger}, {u"K", sdtInteger}};
  store->Rows = 3;
  store->Fill = [](TData* s, void* b, int i) {
    s->PutFieldAsVariant(s->FieldByName(u"ID"), b, i + 1);
    s->PutFieldAsVariant(s->FieldByName(u"K"), b, (i + 1) * 10);
  };
  return store;
}

// A data set that can be switched to designing.
class TDesignedDataSet : public TFRMemDataSet {
  SYS_CLASS(TDesignedDataSet, TFRMemDataSet)
 public:
  using inherited::inherited;
  using inherited::SetDesigning;
};

class DataSetCachedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Ds = Sys::Make<TDesignedDataSet>();
    Ds->SetName(u"Mem");
    Store = NewRowsStore();
    Ds->SetRecordSet(Store);
    Ds->SetCachedUpdates(true);
    Ds->Open();
  }
  void TearDown() override { Ds->Free(); }
  int K() { return Ds->FieldByName(u"K")->AsInteger(); }
  // Record 2 gets K through the data set's own edit and post.
  void EditSecond(int k = 99) {
    Ds->SetRecNo(2);
    Ds->Edit();
    Ds->FieldByName(u"K")->SetAsInteger(k);
    Ds->Post();
  }
  TDesignedDataSet* Ds = nullptr;
  TestSupport::TRowStore* Store = nullptr;
};

TEST_F(DataSetCachedTest, OperationsNeedCachedUpdates) {
  Ds->Close();
  Ds->SetCachedUpdates(false);
  Ds->Open();
  const std::vector<std::function<void()>> ops = {
      [&] { Ds->ApplyUpdates(); },   [&] { Ds->CommitUpdates(); },  [&] { Ds->CancelUpdates(); },
      [&] { Ds->RestoreUpdates(); }, [&] { Ds->RevertRecord(); },
  };
  for (std::size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(MessageOf<EDatabaseError>(ops[i]), u"Not in cached update mode");
  }
}

TEST_F(DataSetCachedTest, UpdateRecordActions) {
  EditSecond();
  EXPECT_TRUE(Ds->UpdatesPending());
  EXPECT_EQ(Ds->UpdateResult(), TUpdateAction::uaApplied);  // not yet applied reads so

  // Skipped: pending, and the handler saw the new and the old values.
  int oldK = 0;
  Ds->OnUpdateRecord = TUpdateRecordEvent([&](TDataSet*, TUpdateKind kind, TUpdateAction& a) {
    EXPECT_EQ(kind, TUpdateKind::ukModify);
    EXPECT_EQ(Ds->FieldByName(u"K")->AsInteger(), 99);
    oldK = Ds->FieldByName(u"K")->OldValue().AsInteger();
    a = TUpdateAction::uaSkip;
  });
  Ds->ApplyUpdates();
  EXPECT_EQ(oldK, 20);
  EXPECT_EQ(Ds->UpdateResult(), TUpdateAction::uaSkip);
  EXPECT_TRUE(Ds->UpdatesPending());

  // Left at uaFail: "Update failed", unless OnUpdateError settles it.
  Ds->OnUpdateRecord = TUpdateRecordEvent([](TDataSet*, TUpdateKind, TUpdateAction&) {});
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { Ds->ApplyUpdates(); }), u"Update failed");
  EXPECT_EQ(Ds->UpdateResult(), TUpdateAction::uaFail);
  Ds->OnUpdateError = TUpdateErrorEvent([&](TDataSet*, EDatabaseError& e, TUpdateKind, TUpdateAction& a) {
    EXPECT_EQ(e.Message(), u"Update failed");
    EXPECT_FALSE(Ds->InCacheProcessing());
    a = TUpdateAction::uaApplied;
  });
  Ds->ApplyUpdates();
  EXPECT_FALSE(Ds->UpdatesPending());
  EXPECT_EQ(K(), 99);
}

TEST_F(DataSetCachedTest, DefaultProcessingCommitAndCancel) {
  EditSecond();
  Ds->ApplyUpdates();
  EXPECT_EQ(Ds->UpdateResult(), TUpdateAction::uaApplied);
  EXPECT_FALSE(Ds->UpdatesPending());
  Ds->CommitUpdates();
  EXPECT_EQ(K(), 99);

  // A change cancelled brings the committed values back.
  EditSecond(5);
  EXPECT_EQ(K(), 5);
  Ds->CancelUpdates();
  EXPECT_EQ(K(), 99);
  EXPECT_FALSE(Ds->UpdatesPending());
  EXPECT_EQ(Ds->RecordCount(), 3);
}

TEST_F(DataSetCachedTest, UpdateRecordTypesAndCachedUpdatesRules) {
  // Outside cached updates the record types are out of reach.
  Ds->Close();
  Ds->SetCachedUpdates(false);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { Ds->UpdateRecordTypes(); }), u"Not in cached update mode");
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { Ds->SetUpdateRecordTypes(TUpdateRecordTypes{}); }),
            u"Not in cached update mode");
  // An open data set refuses the switch, unless it is being designed.
  Ds->Open();
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { Ds->SetCachedUpdates(true); }),
            u"Mem: Cannot perform this operation on an open dataset");
  Ds->SetDesigning(true);
  Ds->SetCachedUpdates(true);
  EXPECT_FALSE(Ds->Active());
  EXPECT_TRUE(Ds->CachedUpdates());
  Ds->SetDesigning(false);
  // Writing the types ends a pending edit: posted when modified.
  Ds->Open();
  Ds->SetRecNo(2);
  Ds->Edit();
  Ds->FieldByName(u"K")->SetAsInteger(5);
  Ds->SetUpdateRecordTypes(TUpdateRecordTypes{TUpdateRecordType::rtModified});
  EXPECT_EQ(Ds->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Ds->RecordCount(), 1);
  EXPECT_EQ(K(), 5);
}

// A memo changed again after an apply: its old value is the applied one,
// so that cancelling brings that back, and restoring brings back the one
// from before the apply. (The old values once shared the memo's blob with
// the record after an apply, so the second change overwrote them too.)
TEST(DataSetCachedMemoTest, AMemoChangedAfterAnApplyKeepsItsOldValues) {
  auto* store = Sys::Make<TestSupport::TRowStore>();
  store->FieldList = {{u"ID", sdtInteger}, {u"M", sdtMemo}};
  store->Rows = 1;
  store->Fill = [](TData* s, void* b, int) {
    s->PutFieldAsVariant(s->FieldByName(u"ID"), b, 1);
    s->PutFieldAsVariant(s->FieldByName(u"M"), b, Sys::String(u"first"));
  };
  auto* ds = Sys::Make<TFRMemDataSet>();
  ds->SetRecordSet(store);
  ds->SetCachedUpdates(true);
  ds->Open();
  TField* memo = ds->FieldByName(u"M");
  auto setMemo = [&](const char16_t* text) {
    ds->Edit();
    memo->SetAsString(text);
    ds->Post();
  };
  setMemo(u"second");
  ds->ApplyUpdates();
  EXPECT_EQ(memo->OldValue().AsString(), u"second");
  setMemo(u"third");
  EXPECT_EQ(memo->AsString(), u"third");
  EXPECT_EQ(memo->OldValue().AsString(), u"second");
  ds->RestoreUpdates();
  EXPECT_EQ(memo->AsString(), u"third");
  EXPECT_EQ(memo->OldValue().AsString(), u"first");
  ds->ApplyUpdates();
  setMemo(u"fourth");
  ds->CancelUpdates();
  EXPECT_EQ(memo->AsString(), u"third");
  EXPECT_FALSE(ds->UpdatesPending());
  ds->Free();
}

// One row ID 1, K 0 and B 'old' of Type (a memo, wide memo or blob), open
// with cached updates.
TFRMemDataSet* OneBlobRowCached(StoreDataType Type) {
  auto* store = Sys::Make<TestSupport::TRowStore>();
  store->FieldList = {{u"ID", sdtInteger}, {u"K", sdtInteger}, {u"B", Type}};
  store->Rows = 1;
  store->Fill = [](TData* s, void* b, int) {
    s->PutFieldAsVariant(s->FieldByName(u"ID"), b, 1);
    s->PutFieldAsVariant(s->FieldByName(u"K"), b, 0);
    s->PutFieldAsVariant(s->FieldByName(u"B"), b, Sys::String(u"old"));
  };
  auto* ds = Sys::Make<TFRMemDataSet>();
  ds->SetRecordSet(store);
  ds->SetCachedUpdates(true);
  ds->Open();
  return ds;
}

// The old value of a memo or blob field as text; "(null)" without one.
std::string OldText(TField* Field, StoreDataType Type) {
  const Sys::Variant v = Field->OldValue();
  if (Sys::VarIsNull(v)) return "(null)";
  if (Type != sdtBlob) return v.AsString().ToUtf8();
  const Sys::TBytes bytes = Sys::VarArrayToBytes(v);
  return std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<std::size_t>(bytes.Length()));
}

// A cancel or revert leaves every blob as it was stored, without a rollback
// copy: no later step that reads a rollback copy (the cancel of an edit, a
// revert, a cancel of updates, the old value) brings back a value that was
// cancelled. (Restoring the old content once saved the cancelled one as the
// blob's rollback copy, and a record deleted while it was edited kept the
// unposted value.) Each way of cancelling, with every later step, for memos,
// wide memos and blobs.
TEST(DataSetCachedBlobTest, ACancelledValueNeverComesBack) {
  struct TWay {
    const char* Name;
    std::function<void(TFRMemDataSet*, TField*)> Cancel;
    const char* Stored;  // the value the record shows after it
  };
  auto set = [](TFRMemDataSet* ds, TField* f, const char16_t* text) {
    ds->Edit();
    f->SetAsString(text);
    ds->Post();
  };
  const std::vector<TWay> ways = {
      {"CancelUpdates", [](TFRMemDataSet* ds, TField*) { ds->CancelUpdates(); }, "old"},
      {"RevertRecord", [](TFRMemDataSet* ds, TField*) { ds->RevertRecord(); }, "old"},
      {"Delete, CancelUpdates",
       [](TFRMemDataSet* ds, TField*) {
         ds->Delete();
         ds->CancelUpdates();
       },
       "old"},
      {"CancelUpdates twice",
       [&](TFRMemDataSet* ds, TField* f) {
         ds->CancelUpdates();
         set(ds, f, u"newer");
         ds->CancelUpdates();
       },
       "old"},
      {"a committed value, an edit deleted unposted, CancelUpdates",
       [](TFRMemDataSet* ds, TField* f) {
         ds->ApplyUpdates();
         ds->CommitUpdates();
         ds->Edit();
         f->SetAsString(u"newer");
         ds->Delete();
         ds->CancelUpdates();
       },
       "new"},
      {"ApplyUpdates, a change, CancelUpdates",
       [&](TFRMemDataSet* ds, TField* f) {
         ds->ApplyUpdates();
         set(ds, f, u"newer");
         ds->CancelUpdates();
       },
       "new"},
  };
  struct TLater {
    const char* Name;
    std::function<void(TFRMemDataSet*)> Run;
  };
  auto setK = [](TFRMemDataSet* ds) {
    ds->Edit();
    ds->FieldByName(u"K")->SetAsInteger(7);
    ds->Post();
  };
  const std::vector<TLater> laters = {
      {"nothing", [](TFRMemDataSet*) {}},
      {"Edit, Cancel",
       [](TFRMemDataSet* ds) {
         ds->Edit();
         ds->Cancel();
       }},
      {"Edit, a new value, Post, RevertRecord",
       [&](TFRMemDataSet* ds) {
         set(ds, ds->FieldByName(u"B"), u"newest");
         ds->RevertRecord();
       }},
      {"another field changed, CancelUpdates",
       [&](TFRMemDataSet* ds) {
         setK(ds);
         ds->CancelUpdates();
       }},
      {"another field changed, RevertRecord",
       [&](TFRMemDataSet* ds) {
         setK(ds);
         ds->RevertRecord();
       }},
      {"another field changed", setK},
  };
  for (StoreDataType type : {sdtMemo, sdtWideMemo, sdtBlob})
    for (const TWay& way : ways)
      for (const TLater& later : laters) {
        SCOPED_TRACE(std::string(way.Name) + " / " + later.Name + " / type " + std::to_string(type));
        TFRMemDataSet* ds = OneBlobRowCached(type);
        TField* b = ds->FieldByName(u"B");
        set(ds, b, u"new");
        way.Cancel(ds, b);
        later.Run(ds);
        EXPECT_EQ(b->AsString().ToUtf8(), way.Stored);
        EXPECT_EQ(OldText(b, type), way.Stored);
        // The record as the store keeps it: its blob holds no rollback copy.
        EXPECT_FALSE(ds->GetBlob(b)->CanRollback());
        ds->Free();
      }
}

// The old values from before an apply are kept apart from the record's
// blobs: a blob the first change left alone, changed after the apply, is
// still the old value that RestoreUpdates brings back (and a cancel then
// restores). (They once shared the blob, which the later change overwrote.)
TEST(DataSetCachedBlobTest, RestoreUpdatesBringsBackTheBlobsOfBeforeTheApply) {
  for (StoreDataType type : {sdtMemo, sdtBlob})
    for (const char16_t* first : {u"K", u"B"}) {
      SCOPED_TRACE(std::to_string(type) + " " + Sys::String(first).ToUtf8());
      TFRMemDataSet* ds = OneBlobRowCached(type);
      TField* b = ds->FieldByName(u"B");
      ds->Edit();
      if (Sys::String(first) == u"K")
        ds->FieldByName(u"K")->SetAsInteger(1);
      else
        b->SetAsString(u"old");
      ds->Post();
      ds->ApplyUpdates();
      ds->Edit();
      b->SetAsString(u"newer");
      ds->Post();
      ds->RestoreUpdates();
      EXPECT_EQ(b->AsString().ToUtf8(), "newer");
      EXPECT_EQ(OldText(b, type), "old");
      ds->CancelUpdates();
      EXPECT_EQ(b->AsString().ToUtf8(), "old");
      ds->Free();
    }
}

// A record whose deletion is cancelled or reverted is as stored, without
// old values, also when RestoreUpdates had given the deleted record the old
// values from before an apply: a later change cancelled brings back what the
// record showed, not those. (The deleted record kept them.)
TEST_F(DataSetCachedTest, ACancelledDeletionLeavesNoOldValues) {
  struct TCase {
    const char* Name;
    bool Revert;  // RevertRecord with the deleted records shown, else CancelUpdates
  };
  for (const TCase& c : {TCase{"CancelUpdates", false}, TCase{"RevertRecord", true}}) {
    SCOPED_TRACE(c.Name);
    Ds->Close();
    Ds->Open();
    EditSecond(99);  // K 20 -> 99
    Ds->ApplyUpdates();
    Ds->Delete();  // shows the applied 99 again, deleted
    Ds->RestoreUpdates();
    if (c.Revert) {
      Ds->SetUpdateRecordTypes(TUpdateRecordTypes{TUpdateRecordType::rtDeleted});
      Ds->First();
      Ds->RevertRecord();
      Ds->SetUpdateRecordTypes(
          TUpdateRecordTypes{TUpdateRecordType::rtModified, TUpdateRecordType::rtInserted, TUpdateRecordType::rtUnmodified});
    } else {
      Ds->CancelUpdates();
    }
    Ds->SetRecNo(2);
    EXPECT_EQ(K(), 99);
    EXPECT_EQ(Ds->UpdateStatus(), TUpdateStatus::usUnmodified);
    EXPECT_EQ(Ds->FieldByName(u"K")->OldValue().AsInteger(), 99);
    EditSecond(5);
    Ds->CancelUpdates();
    EXPECT_EQ(K(), 99);
  }
}

// Sessions of changes through the data set under cached updates, with an
// updater that logs (and can refuse) what it is asked to write.
class DataSetCachedSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Ds = Sys::Make<TestSupport::TLogDataSet>();
    Ds->SetName(u"Mem");
    Ds->SetRecordSet(NewRowsStore());
    Ds->SetCachedUpdates(true);
    Ds->Open();
  }
  void TearDown() override { Ds->Free(); }
  void Goto(int id) { ASSERT_TRUE(Ds->Locate(u"ID", id, TLocateOptions{})); }
  void SetK(int k) {
    Ds->Edit();
    Ds->FieldByName(u"K")->SetAsInteger(k);
    Ds->Post();
  }
  void Append(int id, int k) { Ds->AppendRecord({id, k}); }
  // "ID:K" per record shown, with the status (M, I, D) and, once applied
  // or refused, the result; then the current ID and the pending flag.
  std::string Shown() {
    if (!Ds->Active()) return "closed";
    const TBookmark here = Ds->GetBookmark();
    std::string out;
    for (Ds->First(); !Ds->Eof(); Ds->Next()) {
      out += Ds->FieldByName(u"ID")->AsString().ToUtf8() + ":" + Ds->FieldByName(u"K")->AsString().ToUtf8();
      static const char* status[] = {"", "M", "I", "D"};
      out += status[static_cast<int>(Ds->UpdateStatus())];
      static const char* result[] = {"/fail", "/abort", "/skip", "/retry", "/applied"};
      if (Ds->UpdateStatus() != TUpdateStatus::usUnmodified && Ds->UpdateResult() != TUpdateAction::uaApplied)
        out += result[static_cast<int>(Ds->UpdateResult())];
      out += " ";
    }
    if (!here.IsEmpty() && Ds->BookmarkValid(here)) Ds->GotoBookmark(here);
    out += "@" + (Ds->IsEmpty() ? std::string("-") : Ds->FieldByName(u"ID")->AsString().ToUtf8());
    out += Ds->UpdatesPending() ? " pending" : "";
    return out;
  }
  std::string Log() {
    std::string out;
    for (const std::string& line : Ds->Log) out += (out.empty() ? "" : ", ") + line;
    Ds->Log.clear();
    return out;
  }
  TestSupport::TLogDataSet* Ds = nullptr;
};

TEST_F(DataSetCachedSessionTest, Sessions) {
  struct TStep {
    std::function<void()> Run;
    const char* Shown;
    const char* Log;  // the updater's calls during the step
  };
  struct TSession {
    const char* Name;
    std::vector<TStep> Steps;
  };
  std::vector<std::string> seen;
  auto onUpdate = [&](TUpdateAction action) {
    Ds->OnUpdateRecord = TUpdateRecordEvent([&, action](TDataSet*, TUpdateKind, TUpdateAction& a) {
      seen.push_back(Ds->FieldByName(u"ID")->AsString().ToUtf8() + " new " + Ds->FieldByName(u"K")->AsString().ToUtf8() +
                     " old " + Ds->FieldByName(u"K")->OldValue().AsString().ToUtf8());
      a = action;
    });
  };
  const std::vector<TSession> sessions = {
      {"edit, insert, delete; apply; commit",
       {{[&] { Goto(2); SetK(99); }, "1:10 2:99M 3:30 @2 pending", ""},
        {[&] { Append(4, 40); }, "1:10 2:99M 3:30 4:40I @4 pending", ""},
        {[&] { Goto(1); Ds->Delete(); }, "2:99M 3:30 4:40I @2 pending", ""},
        {[&] { Ds->ApplyUpdates(); }, "2:99M 3:30 4:40I @2", "update 2, append 4, delete 1"},
        {[&] { Ds->CommitUpdates(); }, "2:99 3:30 4:40 @2", ""}}},
      {"cancel brings back deletions and values, removes new records",
       {{[&] { Goto(3); SetK(1); }, "1:10 2:20 3:1M @3 pending", ""},
        {[&] { Append(4, 40); Goto(1); Ds->Delete(); }, "2:20 3:1M 4:40I @2 pending", ""},
        {[&] { Ds->CancelUpdates(); }, "1:10 2:20 3:30 @2", ""}}},
      {"the handler sees new and old values and skips",
       {{[&] { Goto(2); SetK(99); onUpdate(TUpdateAction::uaSkip); }, "1:10 2:99M 3:30 @2 pending", ""},
        {[&] { Ds->ApplyUpdates(); }, "1:10 2:99M/skip 3:30 @2 pending", ""},
        {[&] { EXPECT_EQ(seen, std::vector<std::string>{"2 new 99 old 20"}); Ds->CommitUpdates(); },
         "1:10 2:99M/skip 3:30 @2 pending", ""},
        {[&] { Ds->RevertRecord(); }, "1:10 2:20 3:30 @2", ""}}},
      {"a refused write goes to OnUpdateError",
       {{[&] {
           Goto(2);
           SetK(99);
           Ds->FailNext = "refused";
           Ds->OnUpdateError = TUpdateErrorEvent([&](TDataSet*, EDatabaseError& e, TUpdateKind k, TUpdateAction& a) {
             seen.push_back(e.Message().ToUtf8() + (k == TUpdateKind::ukModify ? " modify" : " other"));
             a = TUpdateAction::uaSkip;
           });
         },
         "1:10 2:99M 3:30 @2 pending", ""},
        {[&] {
           Ds->ApplyUpdates();
           EXPECT_EQ(seen, std::vector<std::string>{"refused modify"});
         },
         "1:10 2:99M/skip 3:30 @2 pending", "update 2"},
        {[&] { Ds->ApplyUpdates(); }, "1:10 2:99M 3:30 @2", "update 2"}}},
      {"an OnUpdateError that leaves the action at fail fails the apply",
       {{[&] {
           Goto(2);
           SetK(99);
           Ds->FailNext = "refused";
           Ds->OnUpdateError = TUpdateErrorEvent([&](TDataSet*, EDatabaseError& e, TUpdateKind, TUpdateAction& a) {
             seen.push_back(e.Message().ToUtf8() + (a == TUpdateAction::uaFail ? " fail" : " other"));
           });
         },
         "1:10 2:99M 3:30 @2 pending", ""},
        {[&] {
           EXPECT_EQ(MessageOf<EDatabaseError>([&] { Ds->ApplyUpdates(); }), u"refused");
           EXPECT_EQ(seen, std::vector<std::string>{"refused fail"});
           EXPECT_FALSE(Ds->InCacheProcessing());
         },
         "1:10 2:99M/fail 3:30 @2 pending", "update 2"}}},
      {"an apply posts the pending edit or insert first",
       {{[&] {
           Goto(2);
           Ds->Edit();
           Ds->FieldByName(u"K")->SetAsInteger(77);
           Ds->ApplyUpdates();
           EXPECT_EQ(Ds->State(), TDataSetState::dsBrowse);
         },
         "1:10 2:77M 3:30 @2", "update 2"},
        {[&] {
           Ds->Append();
           Ds->FieldByName(u"ID")->SetAsInteger(4);
           Ds->FieldByName(u"K")->SetAsInteger(40);
           Ds->ApplyUpdates();
           EXPECT_EQ(Ds->State(), TDataSetState::dsBrowse);
         },
         "1:10 2:77M 3:30 4:40I @4", "append 4"}}},
      // A commit asked for by a handler follows the apply: before, it ran a
      // nested apply that applied the records again, ended the running
      // apply's cache processing and freed its buffers.
      {"a commit asked for by OnUpdateRecord follows the apply",
       {{[&] {
           Goto(1);
           SetK(11);
           Goto(3);
           SetK(33);
           Ds->OnUpdateRecord = TUpdateRecordEvent([&](TDataSet*, TUpdateKind, TUpdateAction& a) {
             seen.push_back(Ds->FieldByName(u"ID")->AsString().ToUtf8());
             if (seen.size() == 1) {
               Ds->CommitUpdates();
               EXPECT_TRUE(Ds->InCacheProcessing());
               EXPECT_TRUE(Ds->UpdatesPending());
             }
             a = static_cast<TUpdateAction>(10);  // the default processing
           });
         },
         "1:11M 2:20 3:33M @3 pending", ""},
        {[&] {
           Ds->ApplyUpdates();
           EXPECT_EQ(seen, (std::vector<std::string>{"1", "3"}));
         },
         "1:11 2:20 3:33 @3", "update 1, update 3"}}},
      // An apply asked for by a handler is refused: it would walk the
      // running apply's records again and free its buffers.
      {"an apply asked for by OnUpdateRecord is refused",
       {{[&] {
           Goto(1);
           SetK(11);
           Ds->OnUpdateRecord = TUpdateRecordEvent([&](TDataSet*, TUpdateKind, TUpdateAction& a) {
             seen.push_back(MessageOf<EDatabaseError>([&] { Ds->ApplyUpdates(); }).ToUtf8());
             a = TUpdateAction::uaApplied;
           });
           Ds->ApplyUpdates();
           EXPECT_EQ(seen, std::vector<std::string>{"Cached updates are being applied"});
         },
         "1:11M 2:20 3:30 @1", ""}}},
      {"a refused write without OnUpdateError fails the apply",
       {{[&] { Goto(2); SetK(99); Goto(3); SetK(98); Ds->FailNext = "refused"; }, "1:10 2:99M 3:98M @3 pending", ""},
        {[&] { EXPECT_EQ(MessageOf<EDatabaseError>([&] { Ds->ApplyUpdates(); }), u"refused"); },
         "1:10 2:99M/fail 3:98M @3 pending", "update 2"},
        {[&] { Ds->ApplyUpdates(); }, "1:10 2:99M 3:98M @3", "update 2, update 3"}}},
      {"a handler that closes the data set",
       {{[&] {
           Goto(2);
           SetK(99);
           Goto(3);
           SetK(98);
           Ds->OnUpdateRecord = TUpdateRecordEvent([&](TDataSet*, TUpdateKind, TUpdateAction& a) {
             Ds->Close();
             a = TUpdateAction::uaApplied;
           });
         },
         "1:10 2:99M 3:98M @3 pending", ""},
        {[&] { Ds->ApplyUpdates(); }, "closed", ""}}},
      {"a deletion shown through the record types, reverted",
       {{[&] {
           Ds->SetUpdateRecordTypes(TUpdateRecordTypes{TUpdateRecordType::rtModified, TUpdateRecordType::rtInserted,
                                                       TUpdateRecordType::rtUnmodified, TUpdateRecordType::rtDeleted});
           Goto(2);
           Ds->Delete();
         },
         "1:10 2:20D 3:30 @3 pending", ""},
        {[&] { Goto(2); Ds->RevertRecord(); }, "1:10 2:20 3:30 @2", ""},
        {[&] { EXPECT_EQ(Ds->RecordCount(), 3); }, "1:10 2:20 3:30 @2", ""}}},
      {"an update that moved in the sort order, reverted",
       {{[&] { Ds->SetIndexFieldNames(u"K"); Goto(1); SetK(50); }, "2:20 3:30 1:50M @1 pending", ""},
        {[&] { EXPECT_EQ(Ds->RecNo(), 3); Ds->RevertRecord(); }, "1:10 2:20 3:30 @1", ""},
        {[&] { EXPECT_EQ(Ds->RecNo(), 1); }, "1:10 2:20 3:30 @1", ""}}},
  };
  for (const TSession& session : sessions) {
    SCOPED_TRACE(session.Name);
    TearDown();
    SetUp();
    seen.clear();
    int step = 0;
    for (const TStep& s : session.Steps) {
      SCOPED_TRACE("step " + std::to_string(++step));
      s.Run();
      EXPECT_EQ(Shown(), s.Shown);
      EXPECT_EQ(Log(), s.Log);
    }
  }
}

}  // namespace
