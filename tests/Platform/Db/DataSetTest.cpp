// The data-set protocol through a descendant that only overrides the hooks:
// navigation, the buffer window seen by data links (also as it grows),
// bookmarks, editing with the platform's event order and errors (and a
// descendant that closes the data set in an editing step), calculated and
// lookup fields, locating, filtering, blob streams.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Sys.Streams.h"
#include "TestDataSet.h"
#include "TestSupport.h"

using namespace Data;
using TestDb::TLogLink;
using TestDb::TTestDataSet;
using TestSupport::MessageOf;

namespace {

using Log = std::vector<std::string>;

class DataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds = Sys::Make<TTestDataSet>(u"Rows");
    ds->FieldDefs()->Add(u"ID", TFieldType::ftInteger);
    ds->FieldDefs()->Add(u"NAME", TFieldType::ftString, 20);
    ds->FieldDefs()->Add(u"NOTE", TFieldType::ftMemo);
    ds->Open();
    for (int i = 1; i <= 5; ++i)
      ds->AppendRecord({Sys::Variant(int32_t{i}), Sys::Variant(Sys::String(u"row") + Sys::IntToStr(i)), Sys::Null()});
    ds->First();
    src = Sys::Make<TDataSource>(nullptr);
    src->SetDataSet(ds);
    link = new TLogLink(&log);
    link->SetDataSource(src);
  }
  void TearDown() override {
    delete link;
    src->Free();
    ds->Free();
  }
  // Logs every Before/After event of the data set.
  void HookEvents() {
    auto put = [this](const char* s) { return TDataSetNotifyEvent([this, s](TDataSet*) { log.push_back(s); }); };
    ds->SetBeforeOpen(put("BeforeOpen"));
    ds->SetAfterOpen(put("AfterOpen"));
    ds->SetBeforeClose(put("BeforeClose"));
    ds->SetAfterClose(put("AfterClose"));
    ds->SetBeforeInsert(put("BeforeInsert"));
    ds->SetAfterInsert(put("AfterInsert"));
    ds->SetBeforeEdit(put("BeforeEdit"));
    ds->SetAfterEdit(put("AfterEdit"));
    ds->SetBeforePost(put("BeforePost"));
    ds->SetAfterPost(put("AfterPost"));
    ds->SetBeforeCancel(put("BeforeCancel"));
    ds->SetAfterCancel(put("AfterCancel"));
    ds->SetBeforeDelete(put("BeforeDelete"));
    ds->SetAfterDelete(put("AfterDelete"));
    ds->SetBeforeScroll(put("BeforeScroll"));
    ds->SetAfterScroll(put("AfterScroll"));
    ds->SetOnNewRecord(put("OnNewRecord"));
    log.clear();
  }
  int Id() { return ds->FieldByName(u"ID")->AsInteger(); }
  std::vector<int> Ids() {
    std::vector<int> r;
    for (ds->First(); !ds->Eof(); ds->Next()) r.push_back(Id());
    return r;
  }
  Log Take() {
    Log r;
    r.swap(log);
    return r;
  }

  TTestDataSet* ds = nullptr;
  TDataSource* src = nullptr;
  TLogLink* link = nullptr;
  Log log;
};

}  // namespace

TEST_F(DataSetTest, NavigationMovesOverTheRecordsAndSetsTheEnds) {
  EXPECT_EQ(ds->RecordCount(), 5);
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(ds->MoveBy(3), 3);
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(ds->RecNo(), 4);
  EXPECT_FALSE(ds->Bof());
  ds->Next();
  EXPECT_EQ(Id(), 5);
  EXPECT_FALSE(ds->Eof());
  ds->Next();
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(Id(), 5);
  EXPECT_EQ(ds->MoveBy(1), 0);
  EXPECT_EQ(ds->MoveBy(-10), -4);
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(Id(), 1);
  ds->Last();
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(Id(), 5);
  ds->Prior();
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(DataSetTest, AnEmptyOrClosedDataSetRefusesWithThePlatformTexts) {
  while (!ds->IsEmpty()) ds->Delete();
  EXPECT_TRUE(ds->Eof());
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(ds->RecNo(), 0);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds->Delete(); }),
            u"Rows: Cannot perform this operation on an empty dataset");
  ds->Close();
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds->First(); }),
            u"Rows: Cannot perform this operation on a closed dataset");
  EXPECT_EQ(ds->FieldCount(), 0);  // default fields go with the cursor
  ds->Open();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds->FieldByName(u"ID")->SetDataSet(nullptr); }),
            u"Rows: Cannot perform this operation on an open dataset");
}

TEST_F(DataSetTest, EventsAndLinkNotificationsComeInThePlatformOrder) {
  HookEvents();
  ds->Close();
  EXPECT_EQ(Take(), (Log{"BeforeClose", "link.Active", "AfterClose"}));
  ds->Open();
  EXPECT_EQ(Take(), (Log{"BeforeOpen", "link.Active", "AfterOpen", "AfterScroll"}));
  ds->Next();
  EXPECT_EQ(Take(), (Log{"BeforeScroll", "link.Scrolled", "AfterScroll"}));
  ds->Edit();
  EXPECT_EQ(Take(), (Log{"BeforeEdit", "link.Editing", "link.Record", "AfterEdit"}));
  ds->FieldByName(u"NAME")->SetAsString(u"two");
  EXPECT_EQ(Take(), (Log{"link.Record(NAME)"}));
  EXPECT_TRUE(ds->Modified());
  ds->Post();
  EXPECT_EQ(Take(), (Log{"BeforePost", "link.Editing", "link.Changed", "AfterPost"}));
  ds->Edit();
  Take();
  ds->Cancel();
  EXPECT_EQ(Take(), (Log{"BeforeCancel", "link.Editing", "link.Changed", "AfterCancel"}));
  ds->Insert();
  EXPECT_EQ(Take(), (Log{"BeforeInsert", "BeforeScroll", "link.Editing", "OnNewRecord", "link.Changed", "AfterInsert",
                         "AfterScroll"}));
  ds->Cancel();
  EXPECT_EQ(Take(), (Log{"BeforeCancel", "BeforeScroll", "link.Editing", "link.Changed", "AfterCancel", "AfterScroll"}));
  ds->Delete();
  EXPECT_EQ(Take(), (Log{"BeforeDelete", "BeforeScroll", "link.Changed", "AfterDelete", "AfterScroll"}));
  EXPECT_EQ(Ids(), (std::vector<int>{1, 3, 4, 5}));
  ds->First();
  EXPECT_EQ(ds->FieldByName(u"NAME")->AsString(), u"row1");
  ds->Next();
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
}

TEST_F(DataSetTest, InsertPlacesTheRecordBeforeTheCurrentOneAndAppendAtTheEnd) {
  ds->MoveBy(2);
  ds->Insert();
  EXPECT_EQ(ds->State(), TDataSetState::dsInsert);
  EXPECT_TRUE(ds->FieldByName(u"ID")->IsNull());
  EXPECT_TRUE(ds->FieldByName(u"ID")->OldValue().IsNull());
  ds->FieldByName(u"ID")->SetAsInteger(30);
  ds->FieldByName(u"NAME")->SetAsString(u"new");
  ds->Post();
  EXPECT_EQ(Id(), 30);
  ds->Append();
  ds->SetFields({Sys::Variant(int32_t{60}), Sys::Variant(Sys::String(u"end"))});
  ds->Post();
  EXPECT_EQ(Id(), 60);
  EXPECT_TRUE(ds->Eof() || ds->RecNo() == 7);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 30, 3, 4, 5, 60}));
}

TEST_F(DataSetTest, LeavingAnEditPostsWhenModifiedAndCancelsOtherwise) {
  ds->Edit();
  ds->FieldByName(u"NAME")->SetAsString(u"changed");
  EXPECT_EQ(ds->FieldByName(u"NAME")->OldValue().AsString(), u"row1");
  ds->Next();  // CheckBrowseMode posts
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
  ds->Prior();
  EXPECT_EQ(ds->FieldByName(u"NAME")->AsString(), u"changed");
  ds->Edit();
  ds->Next();
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds->RowCount(), 5);
}

TEST_F(DataSetTest, EditingErrorsUseThePlatformTexts) {
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds->FieldByName(u"NAME")->SetAsString(u"x"); }),
            u"Rows: Dataset not in edit or insert mode");
  ds->FieldByName(u"NAME")->SetRequired(true);
  ds->Append();
  ds->FieldByName(u"ID")->SetAsInteger(9);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds->Post(); }), u"Field 'NAME' must have a value");
  EXPECT_EQ(ds->State(), TDataSetState::dsInsert);
  ds->Cancel();
  ds->FieldByName(u"ID")->SetReadOnly(true);
  ds->Edit();
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds->FieldByName(u"ID")->SetAsInteger(1); }),
            u"Rows: Field 'ID' cannot be modified");
  ds->Cancel();
  ds->ReadOnlyData = true;
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds->Edit(); }), u"Rows: Cannot modify a read-only dataset");
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
}

TEST_F(DataSetTest, PostErrorHandlerCanRetryOrAbort) {
  ds->FieldByName(u"NAME")->SetRequired(true);
  int calls = 0;
  ds->SetOnPostError([&](TDataSet* d, EDatabaseError&, TDataAction& action) {
    if (++calls == 1) {
      d->FieldByName(u"NAME")->SetAsString(u"fixed");
      action = TDataAction::daRetry;
    } else {
      action = TDataAction::daAbort;
    }
  });
  ds->Edit();
  ds->FieldByName(u"NAME")->Clear();
  ds->Post();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ds->FieldByName(u"NAME")->AsString(), u"fixed");
  ds->Edit();
  ds->FieldByName(u"NAME")->Clear();
  EXPECT_EQ(MessageOf<Sys::EAbort>([&] { ds->Post(); }), u"Operation aborted");
  EXPECT_EQ(ds->State(), TDataSetState::dsEdit);
  ds->Cancel();
}

namespace {
// Closes itself in its step of the operation named, as a data set does that
// hears there that its record's source is gone.
class TSelfClosingDataSet : public TTestDataSet {
  SYS_CLASS(TSelfClosingDataSet, TTestDataSet)
 public:
  using TTestDataSet::TTestDataSet;
  std::string CloseIn;

 protected:
  void InternalPost() override {
    TTestDataSet::InternalPost();
    CloseOn("post");
  }
  void InternalCancel() override {
    TTestDataSet::InternalCancel();
    CloseOn("cancel");
  }
  void InternalDelete() override {
    TTestDataSet::InternalDelete();
    CloseOn("delete");
  }

 private:
  void CloseOn(const char* Step) {
    if (CloseIn == Step) Close();
  }
};
}  // namespace

// A post, cancel or delete whose descendant's step closed the data set ends
// with the close: the data set stays closed (its window gone, not read
// again), the operation's own after-events do not run, and it opens again
// on what the step did.
TEST(DataSetClosedByItsStepTest, TheOperationEndsWithTheClose) {
  auto edit = [](TDataSet* d) {
    d->Edit();
    d->FieldByName(u"ID")->SetAsInteger(20);
  };
  const struct {
    const char* Name;
    const char* Step;
    std::function<void(TDataSet*)> Begin;
    void (TDataSet::*Operation)();
    std::vector<int> Ids;
  } cases[] = {
      {"post of an edit", "post", edit, &TDataSet::Post, {1, 20, 3}},
      {"cancel of an edit", "cancel", edit, &TDataSet::Cancel, {1, 2, 3}},
      {"cancel of an insert", "cancel", [](TDataSet* d) { d->Insert(); }, &TDataSet::Cancel, {1, 2, 3}},
      {"delete", "delete", [](TDataSet*) {}, &TDataSet::Delete, {1, 3}},
  };
  for (const auto& c : cases)
    for (const int window : {1, 3}) {
      SCOPED_TRACE(std::string(c.Name) + ", window of " + std::to_string(window));
      auto* ds = Sys::Make<TSelfClosingDataSet>(u"Rows");
      ds->FieldDefs()->Add(u"ID", TFieldType::ftInteger);
      ds->Open();
      for (int i = 1; i <= 3; ++i) ds->AppendRecord({Sys::Variant(int32_t{i})});
      auto* src = Sys::Make<TDataSource>(nullptr);
      src->SetDataSet(ds);
      Log log;
      auto* link = new TLogLink(nullptr);
      link->SetBufferCount(window);
      link->SetDataSource(src);
      auto put = [&log](const char* s) { return TDataSetNotifyEvent([&log, s](TDataSet*) { log.push_back(s); }); };
      ds->SetAfterPost(put("AfterPost"));
      ds->SetAfterCancel(put("AfterCancel"));
      ds->SetAfterDelete(put("AfterDelete"));
      ds->SetAfterScroll(put("AfterScroll"));
      ds->SetAfterClose(put("AfterClose"));
      ds->First();
      ds->Next();
      c.Begin(ds);
      log.clear();
      ds->CloseIn = c.Step;
      EXPECT_NO_THROW((ds->*c.Operation)());
      EXPECT_EQ(ds->State(), TDataSetState::dsInactive);
      EXPECT_FALSE(link->Active());
      EXPECT_EQ(ds->LiveBuffers, 0);
      EXPECT_EQ(log, (Log{"AfterClose"}));
      ds->CloseIn.clear();
      ds->Open();
      std::vector<int> ids;
      for (; !ds->Eof(); ds->Next()) ids.push_back(ds->FieldByName(u"ID")->AsInteger());
      EXPECT_EQ(ids, c.Ids);
      delete link;
      src->Free();
      ds->Free();
    }
}

// An OnNewRecord handler that closes the data set and raises: Insert and
// Append pass its error on and end with the close, as an editing step that
// closes does; nothing reads the gone window again and no event follows the
// close's. Opened again, the data set holds what it held.
TEST_F(DataSetTest, AnOnNewRecordHandlerThatClosesAndRaisesLeavesTheDataSetClosed) {
  const struct {
    const char* Name;
    void (TDataSet::*Operation)();
  } cases[] = {{"insert", &TDataSet::Insert}, {"append", &TDataSet::Append}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ds->First();
    ds->Next();
    HookEvents();
    ds->SetOnNewRecord(TDataSetNotifyEvent([this](TDataSet* d) {
      log.push_back("OnNewRecord");
      d->Close();
      throw Sys::Exception(u"no new record here");
    }));
    EXPECT_EQ(MessageOf<Sys::Exception>([d = ds, op = c.Operation] { (d->*op)(); }), u"no new record here");
    // The close leaves the insert state: the link hears it before AfterClose.
    EXPECT_EQ(Take(), (Log{"BeforeInsert", "BeforeScroll", "link.Editing", "OnNewRecord", "BeforeClose",
                           "link.Active", "link.Editing", "AfterClose"}));
    EXPECT_EQ(ds->State(), TDataSetState::dsInactive);
    EXPECT_FALSE(ds->Active());
    EXPECT_FALSE(link->Active());
    EXPECT_EQ(ds->LiveBuffers, 0);
    ds->SetOnNewRecord(TDataSetNotifyEvent());
    ds->Open();
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
  }
}

TEST_F(DataSetTest, BookmarksSurviveInsertsAndDeletesOfOtherRows) {
  ds->MoveBy(2);
  const TBookmark mark = ds->GetBookmark();
  ASSERT_EQ(static_cast<int>(mark.size()), ds->BookmarkSize());
  ds->First();
  ds->InsertRecord({Sys::Variant(int32_t{99}), Sys::Variant(Sys::String(u"first"))});
  ds->Last();
  ds->Delete();
  ds->First();
  ds->Next();
  ds->Delete();  // row 1
  ds->GotoBookmark(mark);
  EXPECT_EQ(Id(), 3);
  EXPECT_TRUE(ds->BookmarkValid(mark));
  ds->First();
  const TBookmark first = ds->GetBookmark();
  EXPECT_LT(ds->CompareBookmarks(first, mark), 0);
  ds->GotoBookmark(mark);
  ds->Delete();
  EXPECT_FALSE(ds->BookmarkValid(mark));
  const Sys::String msg = MessageOf<Sys::EAssertionFailed>([&] { ds->GotoBookmark(mark); });
  EXPECT_NE(msg.ToUtf8().find("Bookmark to a deleted record"), std::string::npos) << msg.ToUtf8();
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Ids(), (std::vector<int>{99, 2, 4}));
}

TEST_F(DataSetTest, ALinkWithSeveralBuffersSeesAWindowAroundTheActiveRecord) {
  link->SetBufferCount(3);
  ds->First();
  EXPECT_EQ(link->RecordCount(), 3);
  auto window = [&] {
    std::vector<int> ids;
    const int active = link->ActiveRecord();
    for (int i = 0; i < link->RecordCount(); ++i) {
      link->SetActiveRecord(i);
      ids.push_back(Id());
    }
    link->SetActiveRecord(active);
    return ids;
  };
  EXPECT_EQ(window(), (std::vector<int>{1, 2, 3}));
  ds->Next();
  ds->Next();
  EXPECT_EQ(link->ActiveRecord(), 2);
  EXPECT_EQ(link->LastScroll, 0);
  ds->Next();
  EXPECT_EQ(link->ActiveRecord(), 2);
  EXPECT_EQ(link->LastScroll, 1);
  EXPECT_EQ(window(), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(Id(), 4);
  ds->Last();
  EXPECT_EQ(window(), (std::vector<int>{3, 4, 5}));
  link->SetBufferCount(1);
  EXPECT_EQ(link->RecordCount(), 1);
  EXPECT_EQ(Id(), 5);
  ds->Prior();
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(ds->LiveBuffers, 2);  // one window buffer and the spare
}

// A link whose window grows while the data set browses, edits or inserts
// (a grid attached or made taller) sees the records around the active one
// from its first row, a new record in its place among them; shrunk again,
// it keeps the active record.
TEST_F(DataSetTest, ALinkWhoseWindowGrowsSeesTheRecordsAroundTheActiveOne) {
  // The link's rows by ID ("new" for a new record), the active one in
  // brackets.
  auto window = [&] {
    std::string text;
    const int active = link->ActiveRecord();
    for (int i = 0; i < link->RecordCount(); ++i) {
      link->SetActiveRecord(i);
      const std::string id = ds->FieldByName(u"ID")->IsNull() ? "new" : std::to_string(Id());
      text += (text.empty() ? "" : " ") + (i == active ? "[" + id + "]" : id);
    }
    link->SetActiveRecord(active);
    return text;
  };
  const struct {
    const char* Name;
    int RecNo;
    std::function<void()> Begin;
    const char* Grown;
    const char* Shrunk;
  } cases[] = {
      {"browsing the last record", 5, [] {}, "3 4 [5]", "[5]"},
      {"browsing a middle record", 3, [] {}, "[3] 4 5", "[3]"},
      {"editing the last record", 5, [&] { ds->Edit(); }, "3 4 [5]", "[5]"},
      {"inserting before the last record", 5, [&] { ds->Insert(); }, "4 [new] 5", "[new]"},
      {"appending", 5, [&] { ds->Append(); }, "4 5 [new]", "[new]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ds->First();
    ds->MoveBy(c.RecNo - 1);
    c.Begin();
    link->SetBufferCount(3);
    EXPECT_EQ(window(), c.Grown);
    link->SetBufferCount(1);
    EXPECT_EQ(window(), c.Shrunk);
    ds->Cancel();
    EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
  }
}

TEST_F(DataSetTest, DisabledControlsHearOneChangeWhenEnabledAgain) {
  const int changed = link->Changed, scrolled = link->Scrolled;
  ds->DisableControls();
  ds->Next();
  ds->Next();
  ds->Edit();
  ds->FieldByName(u"NAME")->SetAsString(u"quiet");
  ds->Post();
  EXPECT_EQ(link->Scrolled, scrolled);
  EXPECT_EQ(link->Changed, changed);
  ds->EnableControls();
  EXPECT_EQ(link->Changed, changed + 1);
  EXPECT_EQ(Id(), 3);
}

TEST_F(DataSetTest, ControlsDisabledAcrossACloseHearOfTheNewLayout) {
  const int layout = link->Layout;
  ds->DisableControls();
  ds->Close();
  ds->Open();
  EXPECT_EQ(link->Layout, layout);
  ds->EnableControls();
  EXPECT_EQ(link->Layout, layout + 1);
}

namespace {
// Logs the fields its data set lets go and the notifications that change
// what a control shows.
class TFieldLink : public TDataLink {
  SYS_CLASS(TFieldLink, TDataLink)
 public:
  Log Heard;

 protected:
  void FieldRemoved(TField* Field) override { Heard.push_back("removed " + Field->FieldName().ToUtf8()); }
  void ActiveChanged() override { Heard.push_back("active"); }
  void EditingChanged() override { Heard.push_back("editing"); }
  void LayoutChanged() override { Heard.push_back("layout"); }
  void DataSetChanged() override { Heard.push_back("changed"); }
};
}  // namespace

// A close under DisableControls frees the default fields: every link hears
// each one go at once, before anything could read it, and hears of the new
// fields from the layout change EnableControls sends after the state's,
// whether the close ended an edit or not.
TEST_F(DataSetTest, LinksHearTheFieldsGoAtOnceAndTheNewOnesWhenEnabled) {
  for (const bool editing : {false, true}) {
    SCOPED_TRACE(editing ? "editing" : "browsing");
    auto* fields = new TFieldLink;
    fields->SetDataSource(src);
    if (editing) ds->Edit();
    fields->Heard.clear();
    ds->DisableControls();
    ds->Close();
    ds->Open();
    EXPECT_EQ(fields->Heard, (Log{"removed NOTE", "removed NAME", "removed ID"}));
    ds->EnableControls();
    const Log enabled = editing ? Log{"removed NOTE", "removed NAME", "removed ID", "editing", "layout"}
                                : Log{"removed NOTE", "removed NAME", "removed ID", "layout"};
    EXPECT_EQ(fields->Heard, enabled);
    delete fields;
  }
}

// A data set deleted without Free (its hooks can no longer run) still tells
// the links of its sources that its fields go, before it frees them.
TEST_F(DataSetTest, ADataSetDeletedWithoutFreeTellsItsLinksItsFieldsGo) {
  auto* other = Sys::Make<TTestDataSet>(u"Other");
  auto* a = Sys::Make<TIntegerField>();
  a->SetFieldName(u"A");
  a->SetDataSet(other);
  auto* source = Sys::Make<TDataSource>(nullptr);
  source->SetDataSet(other);
  auto* fields = new TFieldLink;
  fields->SetDataSource(source);
  fields->Heard.clear();
  delete other;
  EXPECT_EQ(fields->Heard, (Log{"removed A"}));
  EXPECT_EQ(source->DataSet(), nullptr);
  delete fields;
  source->Free();
}

// A data set that cannot insert says so (CanInsert) and refuses Insert and
// Append with its own error before anything changes: an edit pending stays
// pending, unposted. One that cannot modify cannot insert either.
TEST_F(DataSetTest, ADataSetThatCannotInsertRefusesBeforeItsEditEnds) {
  EXPECT_TRUE(ds->CanInsert());
  ds->ReadOnlyData = true;
  EXPECT_FALSE(ds->CanInsert());
  ds->ReadOnlyData = false;
  ds->NoInserts = true;
  EXPECT_FALSE(ds->CanInsert());
  EXPECT_TRUE(ds->CanModify());
  void (TDataSet::*const adds[])() = {&TDataSet::Insert, &TDataSet::Append};
  for (const auto add : adds) {
    ds->First();
    ds->Edit();
    ds->FieldByName(u"NAME")->SetAsString(u"changed");
    TDataSet* const data = ds;
    EXPECT_EQ(MessageOf<EDatabaseError>([data, add] { (data->*add)(); }), u"Rows: no inserts");
    EXPECT_EQ(ds->State(), TDataSetState::dsEdit);
    ds->Cancel();
    EXPECT_EQ(ds->FieldByName(u"NAME")->AsString(), u"row1");
    EXPECT_EQ(ds->RowCount(), 5);
  }
}

namespace {
// Logs its cancel step, which may refuse or close the data set.
class TCancelStepDataSet : public TTestDataSet {
  SYS_CLASS(TCancelStepDataSet, TTestDataSet)
 public:
  using TTestDataSet::TTestDataSet;
  Log* Steps = nullptr;
  // The row the cursor stands on when the cancel step runs.
  int64_t* CursorAtCancel = nullptr;
  bool Refuse = false;
  bool CloseItself = false;

 protected:
  void InternalCancel() override {
    if (Steps) Steps->push_back(State() == TDataSetState::dsInsert ? "InternalCancel(insert)" : "InternalCancel(edit)");
    if (CursorAtCancel) *CursorAtCancel = CursorRowId();
    if (Refuse) DatabaseError(u"refused");
    TTestDataSet::InternalCancel();
    if (CloseItself) Close();
  }
};
}  // namespace

// A close finds the data set editing or inserting: the edit ends through the
// descendant's cancel step, as Cancel ends it (what the step undoes past the
// record buffer is undone), without Cancel's events. Freeing the data set
// does the same. A cancel step that refuses keeps the data set open and
// editing, except when it is freed; one that closes the data set itself is
// part of the same close.
TEST(DataSetCloseTest, AClosingDataSetEndsItsEditThroughItsCancelStep) {
  const struct {
    const char* Name;
    void (TDataSet::*Begin)();
    bool Refuse;
    bool CloseItself;
    bool Free;
    const char16_t* Error;
    Log Steps;
  } cases[] = {
      {"an edit closed", &TDataSet::Edit, false, false, false, u"(no error)",
       {"BeforeClose", "InternalCancel(edit)", "AfterClose"}},
      {"an insert closed", &TDataSet::Insert, false, false, false, u"(no error)",
       {"BeforeClose", "InternalCancel(insert)", "AfterClose"}},
      {"a cancel step that closes", &TDataSet::Edit, false, true, false, u"(no error)",
       {"BeforeClose", "InternalCancel(edit)", "AfterClose"}},
      {"a cancel step that refuses (the data set freed then)", &TDataSet::Edit, true, false, false, u"refused",
       {"BeforeClose", "InternalCancel(edit)", "InternalCancel(edit)"}},
      {"an edit freed", &TDataSet::Edit, false, false, true, u"(no error)", {"InternalCancel(edit)"}},
      {"a refusing edit freed", &TDataSet::Edit, true, false, true, u"(no error)", {"InternalCancel(edit)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Log steps;
    auto* ds = Sys::Make<TCancelStepDataSet>(u"Rows");
    ds->Steps = &steps;
    ds->FieldDefs()->Add(u"ID", TFieldType::ftInteger);
    ds->Open();
    ds->AppendRecord({Sys::Variant(int32_t{1})});
    auto put = [&steps](const char* s) { return TDataSetNotifyEvent([&steps, s](TDataSet*) { steps.push_back(s); }); };
    ds->SetBeforeClose(put("BeforeClose"));
    ds->SetAfterClose(put("AfterClose"));
    ds->SetBeforeCancel(put("BeforeCancel"));
    ds->SetAfterCancel(put("AfterCancel"));
    (ds->*c.Begin)();
    ds->Refuse = c.Refuse;
    ds->CloseItself = c.CloseItself;
    if (c.Free) {
      ds->Free();
    } else {
      EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds->Close(); }), Sys::String(c.Error));
      EXPECT_EQ(ds->State(), c.Refuse ? TDataSetState::dsEdit : TDataSetState::dsInactive);
      ds->Refuse = false;
      ds->Free();
    }
    EXPECT_EQ(steps, c.Steps);
  }
}

TEST_F(DataSetTest, CalculatedAndLookupFieldsFollowTheRecord) {
  TTestDataSet* names = Sys::Make<TTestDataSet>(u"Names");
  names->FieldDefs()->Add(u"CODE", TFieldType::ftInteger);
  names->FieldDefs()->Add(u"LABEL", TFieldType::ftString, 10);
  names->Open();
  names->AppendRecord({Sys::Variant(int32_t{2}), Sys::Variant(Sys::String(u"two"))});
  names->AppendRecord({Sys::Variant(int32_t{3}), Sys::Variant(Sys::String(u"three"))});

  ds->Close();
  auto* id = Sys::Make<TIntegerField>();
  id->SetFieldName(u"ID");
  id->SetDataSet(ds);
  auto* name = Sys::Make<TStringField>();
  name->SetFieldName(u"NAME");
  name->SetDataSet(ds);
  auto* twice = Sys::Make<TIntegerField>();
  twice->SetFieldName(u"TWICE");
  twice->SetFieldKind(TFieldKind::fkCalculated);
  twice->SetDataSet(ds);
  auto* label = Sys::Make<TStringField>();
  label->SetFieldName(u"LABEL");
  label->SetFieldKind(TFieldKind::fkLookup);
  label->SetSize(10);
  label->SetKeyFields(u"ID");
  label->SetLookupDataSet(names);
  label->SetLookupKeyFields(u"CODE");
  label->SetLookupResultField(u"LABEL");
  label->SetDataSet(ds);
  ds->SetOnCalcFields([](TDataSet* d) {
    if (!d->FieldByName(u"ID")->IsNull()) d->FieldByName(u"TWICE")->SetAsInteger(2 * d->FieldByName(u"ID")->AsInteger());
  });
  ds->Open();
  EXPECT_FALSE(ds->DefaultFields());
  EXPECT_EQ(twice->FieldNo(), -3);
  ds->Next();
  EXPECT_EQ(twice->AsInteger(), 4);
  EXPECT_EQ(label->AsString(), u"two");
  ds->Next();
  EXPECT_EQ(twice->AsInteger(), 6);
  EXPECT_EQ(label->AsString(), u"three");
  ds->Next();
  EXPECT_TRUE(label->IsNull());
  ds->Edit();
  id->SetAsInteger(2);  // recalculated at once
  EXPECT_EQ(twice->AsInteger(), 4);
  EXPECT_EQ(label->AsString(), u"two");
  EXPECT_FALSE(twice->CanModify());
  ds->Cancel();
  EXPECT_EQ(names->RecNo(), 2);  // lookups leave the lookup data set where it was
  label->Free();                 // a field leaving an open data set closes it
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(ds->FindField(u"LABEL"), nullptr);
  names->Free();
}

TEST_F(DataSetTest, LocateAndLookupFindRecordsByKeyValues) {
  HookEvents();
  EXPECT_TRUE(ds->Locate(u"NAME", Sys::Variant(Sys::String(u"row3")), TLocateOptions{}));
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(Take(), (Log{"BeforeScroll", "link.Changed", "AfterScroll"}));
  EXPECT_FALSE(ds->Locate(u"NAME", Sys::Variant(Sys::String(u"ROW4")), TLocateOptions{}));
  EXPECT_EQ(Id(), 3);
  EXPECT_TRUE(ds->Locate(u"NAME", Sys::Variant(Sys::String(u"ROW4")), TLocateOptions{TLocateOption::loCaseInsensitive}));
  EXPECT_EQ(Id(), 4);
  EXPECT_TRUE(ds->Locate(u"id;name", Sys::VarArrayOf({Sys::Variant(int32_t{2}), Sys::Variant(Sys::String(u"ro"))}),
                         TLocateOptions{TLocateOption::loPartialKey}));
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(ds->Lookup(u"ID", Sys::Variant(int32_t{5}), u"NAME").AsString(), u"row5");
  EXPECT_TRUE(ds->Lookup(u"ID", Sys::Variant(int32_t{42}), u"NAME").IsNull());
  EXPECT_EQ(Id(), 2);
  Take();
  ds->Lookup(u"ID", Sys::Variant(int32_t{5}), u"NAME");
  EXPECT_EQ(Take(), (Log{"link.Changed"}));
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds->Locate(u"NOPE", Sys::Variant(int32_t{1}), TLocateOptions{}); }),
            u"Rows: Field 'NOPE' not found");
}

// A Lookup (found or not) and a Locate that finds nothing scan the records
// and come back: at the first record with and without Bof, in the middle and
// at the last with and without Eof, the record, Bof and Eof stay.
TEST_F(DataSetTest, LookupAndAFailedLocateLeaveTheRecordBofAndEof) {
  const std::vector<std::pair<const char*, std::function<void()>>> ops = {
      {"Lookup found", [&] { EXPECT_EQ(ds->Lookup(u"ID", Sys::Variant(int32_t{3}), u"NAME").AsString(), u"row3"); }},
      {"Lookup not found", [&] { EXPECT_TRUE(ds->Lookup(u"ID", Sys::Variant(int32_t{9}), u"NAME").IsNull()); }},
      {"Locate not found",
       [&] { EXPECT_FALSE(ds->Locate(u"ID", Sys::Variant(int32_t{9}), TLocateOptions{})); }},
  };
  const std::vector<std::pair<const char*, std::function<void()>>> stands = {
      {"First", [&] { ds->First(); }},
      {"first without Bof",
       [&] {
         ds->First();
         ds->Next();
         ds->Prior();
       }},
      {"middle",
       [&] {
         ds->First();
         ds->MoveBy(2);
       }},
      {"last without Eof",
       [&] {
         ds->Last();
         ds->Prior();
         ds->Next();
       }},
      {"Last", [&] { ds->Last(); }},
  };
  for (const auto& [opName, op] : ops)
    for (const auto& [standName, stand] : stands) {
      SCOPED_TRACE(std::string(opName) + " at " + standName);
      stand();
      const int id = Id();
      const bool bof = ds->Bof(), eof = ds->Eof();
      op();
      EXPECT_EQ(Id(), id);
      EXPECT_EQ(ds->Bof(), bof);
      EXPECT_EQ(ds->Eof(), eof);
    }
}

TEST_F(DataSetTest, AFilteredDataSetShowsTheAcceptedRecordsOnly) {
  ds->SetOnFilterRecord([](TDataSet* d, bool& accept) {
    EXPECT_EQ(d->State(), TDataSetState::dsFilter);
    accept = d->FieldByName(u"ID")->AsInteger() % 2 == 0;
  });
  ds->SetFiltered(true);
  EXPECT_EQ(Ids(), (std::vector<int>{2, 4}));
  ds->Last();
  EXPECT_TRUE(ds->FindPrior());
  EXPECT_EQ(Id(), 2);
  EXPECT_FALSE(ds->FindPrior());
  EXPECT_TRUE(ds->FindLast());
  EXPECT_EQ(Id(), 4);
  ds->SetFiltered(false);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(DataSetTest, BlobStreamsReadAlwaysAndWriteOnlyWhileEditing) {
  TField* note = ds->FieldByName(u"NOTE");
  EXPECT_TRUE(note->IsNull());
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { note->SetAsString(u"x"); }), u"Rows: Dataset not in edit or insert mode");
  ds->Edit();
  Sys::TStringStream* in = new Sys::TStringStream(u"from a stream");
  static_cast<TBlobField*>(note)->LoadFromStream(in);
  in->Free();
  ds->Post();
  EXPECT_EQ(note->AsString(), u"from a stream");
  EXPECT_EQ(static_cast<TBlobField*>(note)->BlobSize(), 13);
  Sys::TStream* read = ds->CreateBlobStream(note, TBlobStreamMode::bmRead);
  char head[4] = {};
  EXPECT_EQ(read->Read(head, 4), 4);
  EXPECT_EQ(std::string(head, 4), "from");
  read->Free();
  ds->Edit();
  Sys::TStream* write = ds->CreateBlobStream(note, TBlobStreamMode::bmWrite);
  EXPECT_EQ(write->Size(), 0);
  write->WriteBuffer("new", 3);
  write->Free();
  EXPECT_EQ(note->AsString(), u"new");
  ds->Cancel();
  EXPECT_EQ(note->AsString(), u"from a stream");
}

// A blob field's Modified flag (set by a stream that wrote it) belongs to
// the record's edit: every way that edit ends clears it. The field is
// persistent, so it outlives a close (default fields go with the cursor).
TEST_F(DataSetTest, ABlobFieldsModifiedFlagEndsWithTheEdit) {
  const struct {
    const char* Name;
    std::function<void()> End;
  } cases[] = {
      {"post", [&] { ds->Post(); }},
      {"cancel", [&] { ds->Cancel(); }},
      {"moving to another record", [&] { ds->Next(); }},
      {"delete", [&] { ds->Delete(); }},
      {"close", [&] { ds->Close(); }},
  };
  ds->Close();
  auto* note = Sys::Make<TMemoField>();
  note->SetFieldName(u"NOTE");
  note->SetDataSet(ds);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ds->Open();
    ds->First();
    ds->Edit();
    note->SetAsString(u"written");
    note->SetModified(true);  // as the memory data set's streams do
    c.End();
    EXPECT_FALSE(note->Modified());
  }
}

TEST_F(DataSetTest, ADataSourceRefusesACircularLink) {
  class TDetail : public TTestDataSet {
   public:
    TDataSource* Master = nullptr;
    TDataSource* GetDataSource() const override { return Master; }
  };
  TDetail* detail = Sys::Make<TDetail>();
  detail->Master = src;  // detail follows ds through src
  TDataSource* detailSource = Sys::Make<TDataSource>(nullptr);
  detailSource->SetDataSet(detail);
  EXPECT_TRUE(detail->IsLinkedTo(src));
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { src->SetDataSet(detail); }), u"Circular datalinks are not allowed");
  detailSource->Free();
  detail->Free();
}

TEST_F(DataSetTest, FreeingTheDataSetDetachesItsSourcesAndLinks) {
  TTestDataSet* other = Sys::Make<TTestDataSet>(u"Other");
  other->FieldDefs()->Add(u"A", TFieldType::ftInteger);
  other->Open();
  src->SetDataSet(other);
  EXPECT_TRUE(link->Active());
  other->Free();
  EXPECT_EQ(src->DataSet(), nullptr);
  EXPECT_FALSE(link->Active());
  EXPECT_EQ(src->State(), TDataSetState::dsInactive);
}

TEST_F(DataSetTest, APersistentFieldOfTheWrongTypeKeepsTheDataSetClosed) {
  ds->Close();
  auto* name = Sys::Make<TIntegerField>();
  name->SetFieldName(u"NAME");
  name->SetDataSet(ds);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds->Open(); }),
            u"Rows: Type mismatch for field 'NAME', expecting: ftInteger actual: ftString");
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(ds->LiveBuffers, 0);
  name->Free();
  ds->Open();
  EXPECT_EQ(ds->FieldByName(u"NAME")->DataType(), TFieldType::ftString);
}

// A link's window grown during an edit has read the records after the
// edited one, moving the cursor: every end of the edit through the cancel
// step (Cancel, a close, the data set freed) puts the cursor back on the
// edited record first, so that what the step undoes is that record's.
TEST(DataSetCloseTest, TheCancelStepFindsTheCursorOnTheEditedRecord) {
  const struct {
    const char* Name;
    void (*End)(TDataSet*);
    bool Frees;
  } ends[] = {
      {"Cancel", [](TDataSet* ds) { ds->Cancel(); }, false},
      {"Close", [](TDataSet* ds) { ds->Close(); }, false},
      {"the data set freed", [](TDataSet* ds) { ds->Free(); }, true},
  };
  for (const auto& end : ends) {
    SCOPED_TRACE(end.Name);
    int64_t cursor = 0;
    auto* ds = Sys::Make<TCancelStepDataSet>(u"Rows");
    ds->CursorAtCancel = &cursor;
    ds->FieldDefs()->Add(u"ID", TFieldType::ftInteger);
    ds->Open();
    for (int i = 1; i <= 5; ++i) ds->AppendRecord({Sys::Variant(int32_t{i})});
    auto* source = Sys::Make<TDataSource>(nullptr);
    source->SetDataSet(ds);
    auto* grid = new TLogLink(nullptr);
    grid->SetDataSource(source);
    ds->First();
    ds->Next();
    ds->Edit();
    grid->SetBufferCount(5);
    EXPECT_NE(ds->CursorRowId(), 2);  // the window's reads moved it
    end.End(ds);
    EXPECT_EQ(cursor, 2);
    delete grid;
    source->Free();
    if (!end.Frees) ds->Free();
  }
}
