// Local master/detail links of the memory data set on a department/employee
// fixture: following the master through scrolling, null links, an empty
// master, an integer master field against a large-integer detail field,
// the pairing of the field lists, master inserts, a master that closes or
// resizes its buffers under a detail that edits, master values copied into
// a new detail record, the errors, and the delayed refresh through TKSTimer
// driven by a fake clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../Platform/Db/TestDataSet.h"
#include "DataSetTestStore.h"
#include "Ferrin.Common.DataSet.h"
#include "Sys.Exceptions.h"
#include "Sys.Timer.h"
#include "Sys.Variants.h"
#include "TestSupport.h"

using namespace Ferrin;
using TestSupport::MessageOf;
using TestSupport::TFilledStore;
using TestSupport::TTestField;

namespace {

// A clock the tests move by hand; its timers fire while it moves.
class TFakeClock {
 public:
  class TTimer : public Sys::TTimerPort {
   public:
    TTimer(TFakeClock* Clock, Sys::TTimerHandler Handler) : FClock(Clock), FHandler(std::move(Handler)) {}
    bool Start(uint32_t Interval) override {
      FInterval = Interval;
      FDue = FClock->Now + Interval;
      FRunning = true;
      return true;
    }
    void Stop() override { FRunning = false; }
    ~TTimer() override {
      if (FClock) std::erase(FClock->Timers, this);
    }

   private:
    friend class TFakeClock;
    TFakeClock* FClock;
    Sys::TTimerHandler FHandler;
    uint64_t FDue = 0;
    uint32_t FInterval = 0;
    bool FRunning = false;
  };

  TFakeClock() {
    FPrevious = Sys::SetTimerFactory([this](Sys::TTimerHandler Handler) {
      auto timer = std::make_unique<TTimer>(this, std::move(Handler));
      Timers.push_back(timer.get());
      return std::unique_ptr<Sys::TTimerPort>(std::move(timer));
    });
  }
  // Timers that outlive the clock stop hearing it.
  ~TFakeClock() {
    for (TTimer* t : Timers) t->FClock = nullptr;
    Sys::SetTimerFactory(std::move(FPrevious));
  }

  // Moves the clock by Milliseconds, one at a time, firing what is due.
  void Advance(uint32_t Milliseconds) {
    for (uint32_t i = 0; i < Milliseconds; ++i) {
      ++Now;
      for (TTimer* t : std::vector<TTimer*>(Timers))
        if (t->FRunning && t->FDue <= Now) {
          t->FDue = Now + t->FInterval;
          t->FHandler();
        }
    }
  }
  uint64_t Now = 0;
  std::vector<TTimer*> Timers;

 private:
  Sys::TTimerFactory FPrevious;
};

// A detail that counts its refreshes and may copy master values.
class TDetailSet : public TFRMemDataSet {
  SYS_CLASS(TDetailSet, TFRMemDataSet)
 public:
  using TFRMemDataSet::TFRMemDataSet;
  using TFRMemDataSet::CopyMasterValues;
  int Refreshes = 0;
  void RefreshDetail() override {
    ++Refreshes;
    inherited::RefreshDetail();
  }
};

struct TDept {
  int No;  // 0: Null
  const char16_t* Name;
};
const TDept Depts[] = {{10, u"ACCOUNTING"}, {20, u"RESEARCH"}, {30, u"SALES"}, {0, u"NONE"}, {40, u"EMPTY"}};
struct TEmp {
  int No, Dept;  // Dept 0: Null
};
const TEmp Emps[] = {{1, 10}, {2, 20}, {3, 10}, {4, 0}, {5, 30}, {6, 20}};

class DataSetMasterDetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Master = MakeSet<TFRMemDataSet>(u"Dept",
                                    {{u"DeptNo", sdtInteger}, {u"DName", sdtString, 20}}, 5,
                                    [](TData* s, void* buf, int i) {
                                      if (Depts[i].No) s->PutFieldAsVariant(s->FieldByName(u"DeptNo"), buf, Depts[i].No);
                                      s->PutFieldAsVariant(s->FieldByName(u"DName"), buf, Sys::String(Depts[i].Name));
                                    });
    Detail = MakeSet<TDetailSet>(u"Emp",
                                 {{u"EmpNo", sdtInteger}, {u"DeptNo", sdtInteger}, {u"DeptBig", sdtInt64},
                                  {u"Note", sdtHeapString, 20}},
                                 6, [](TData* s, void* buf, int i) {
                                   s->PutFieldAsVariant(s->FieldByName(u"EmpNo"), buf, Emps[i].No);
                                   if (Emps[i].Dept) {
                                     s->PutFieldAsVariant(s->FieldByName(u"DeptNo"), buf, Emps[i].Dept);
                                     s->PutFieldAsVariant(s->FieldByName(u"DeptBig"), buf, int64_t{Emps[i].Dept});
                                   }
                                 });
    Source = Sys::Make<Data::TDataSource>(nullptr);
    Source->SetDataSet(Master);
    Master->Open();
  }
  void TearDown() override {
    Detail->Free();
    Source->Free();
    Master->Free();
  }
  template <class T>
  T* MakeSet(const char16_t* Name, std::vector<TTestField> Fields, int Rows,
             std::function<void(TData*, void*, int)> Fill) {
    auto* store = Sys::Make<TFilledStore>();
    store->FieldList = std::move(Fields);
    store->Rows = Rows;
    store->Fill = std::move(Fill);
    auto* ds = Sys::Make<T>(nullptr);
    ds->SetName(Name);
    ds->SetRecordSet(store);
    return ds;
  }
  // Links the detail by DetailFields to the master's department number and
  // opens it.
  void Link(const Sys::String& MasterFields = u"DeptNo", const Sys::String& DetailFields = u"DeptNo") {
    Detail->SetMasterFields(MasterFields);
    Detail->SetDetailFields(DetailFields);
    Detail->SetMasterSource(Source);
    Detail->Open();
  }
  std::vector<int> Shown() {
    std::vector<int> ids;
    Data::TBookmark at = Detail->GetBookmark();
    for (Detail->First(); !Detail->Eof(); Detail->Next()) ids.push_back(Detail->FieldByName(u"EmpNo")->AsInteger());
    if (!at.IsEmpty()) Detail->GotoBookmark(at);
    return ids;
  }
  TFRMemDataSet* Master = nullptr;
  TDetailSet* Detail = nullptr;
  Data::TDataSource* Source = nullptr;
};

using TIds = std::vector<int>;

TEST_F(DataSetMasterDetailTest, TheDetailFollowsTheMasterThroughScrolling) {
  // The same links by an integer detail field and by a large-integer one,
  // which takes the master's value converted.
  for (const char16_t* detailField : {u"DeptNo", u"DeptBig"}) {
    SCOPED_TRACE(Sys::String(detailField).ToUtf8());
    Link(u"DeptNo", detailField);
    const TIds expected[] = {{1, 3}, {2, 6}, {5}, {4}, {}};
    Master->First();
    for (const TIds& ids : expected) {
      SCOPED_TRACE(Master->FieldByName(u"DName")->AsString().ToUtf8());
      EXPECT_EQ(Shown(), ids);
      EXPECT_EQ(Detail->RecordCount(), static_cast<int>(ids.size()));
      Master->Next();
    }
    Master->Prior();
    EXPECT_EQ(Shown(), TIds{4});
    Detail->Close();
    Detail->SetMasterSource(nullptr);
  }
}

TEST_F(DataSetMasterDetailTest, AnEmptyMasterShowsAnEmptyDetail) {
  Link();
  Master->SetIndexFieldNames(u"DeptNo");
  Master->SetRange({50}, {60});
  EXPECT_TRUE(Master->IsEmpty());
  EXPECT_EQ(Shown(), TIds{});
  Master->CancelRange();
  EXPECT_EQ(Shown(), (TIds{4}));
}

TEST_F(DataSetMasterDetailTest, FieldListsPairInOrderAndSkipMissingNames) {
  struct TCase {
    const char16_t *MasterFields, *DetailFields;
    std::size_t Links;
  };
  const TCase cases[] = {
      {u"DeptNo;DName", u"DeptNo", 1},
      {u"Nope; DeptNo", u"EmpNo ;DeptNo", 1},
      {u"DeptNo", u"Nope", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Sys::String(c.MasterFields).ToUtf8());
    Link(c.MasterFields, c.DetailFields);
    Master->Locate(u"DeptNo", 20, {});
    EXPECT_EQ(Detail->LocalMDLinks().size(), c.Links);
    EXPECT_EQ(Shown(), (c.Links ? TIds{2, 6} : TIds{1, 2, 3, 4, 5, 6}));
    std::vector<Data::TField*> masterFields, detailFields;
    Detail->GetDetailLinkFields(masterFields, detailFields);
    EXPECT_EQ(detailFields.size(), c.Links);
    Detail->Close();
    Detail->SetMasterSource(nullptr);
  }
}

TEST_F(DataSetMasterDetailTest, MasterInsertsAndADetailThatEdits) {
  Link();
  Master->Locate(u"DeptNo", 10, {});
  EXPECT_EQ(Shown(), (TIds{1, 3}));
  // A new master record has null links.
  Master->Insert();
  EXPECT_EQ(Shown(), TIds{4});
  // A detail editing its record keeps it while the master's new record is
  // typed and cancelled.
  Detail->Edit();
  Detail->FieldByName(u"Note")->SetAsString(u"pending");
  Master->FieldByName(u"DeptNo")->SetAsInteger(20);
  EXPECT_EQ(Detail->State(), Data::TDataSetState::dsEdit);
  EXPECT_EQ(Detail->FieldByName(u"Note")->AsString(), u"pending");
  EXPECT_EQ(Detail->FieldByName(u"EmpNo")->AsInteger(), 4);
  Detail->Cancel();
  Master->Cancel();
  EXPECT_EQ(Shown(), (TIds{1, 3}));
}

// Typing the key of a new master record does not move a detail that only
// browses: it follows once the master posts.
TEST_F(DataSetMasterDetailTest, TypingANewMastersKeyLeavesABrowsingDetail) {
  Link();
  Master->Locate(u"DeptNo", 10, {});
  Master->Append();
  EXPECT_EQ(Shown(), TIds{4});
  const int refreshes = Detail->Refreshes;
  Master->FieldByName(u"DeptNo")->SetAsInteger(20);
  Master->FieldByName(u"DName")->SetAsString(u"NEW");
  EXPECT_EQ(Detail->State(), Data::TDataSetState::dsBrowse);
  EXPECT_EQ(Detail->Refreshes, refreshes);
  EXPECT_EQ(Shown(), TIds{4});
  Master->Post();
  EXPECT_EQ(Shown(), (TIds{2, 6}));
}

// A bookmark of the detail's last record is valid again after the detail
// closes and opens, and leads back to that record.
TEST_F(DataSetMasterDetailTest, ABookmarkOfTheLastRecordSurvivesCloseAndOpen) {
  Link();
  Master->Locate(u"DeptNo", 20, {});
  Detail->Last();
  ASSERT_EQ(Detail->FieldByName(u"EmpNo")->AsInteger(), 6);
  const Data::TBookmark last = Detail->GetBookmark();
  Detail->Close();
  Detail->Open();
  EXPECT_EQ(Shown(), (TIds{2, 6}));
  EXPECT_TRUE(Detail->BookmarkValid(last));
  Detail->First();
  Detail->GotoBookmark(last);
  EXPECT_EQ(Detail->FieldByName(u"EmpNo")->AsInteger(), 6);
}

TEST_F(DataSetMasterDetailTest, ANewDetailRecordTakesTheMastersValues) {
  Link(u"DeptNo;DeptNo", u"DeptNo;DeptBig");
  Master->Locate(u"DeptNo", 30, {});
  Detail->Insert();
  Detail->CopyMasterValues();
  EXPECT_EQ(Detail->FieldByName(u"DeptNo")->AsInteger(), 30);
  EXPECT_EQ(Detail->FieldByName(u"DeptBig")->AsLargeInt(), 30);
  Detail->Cancel();
  // A read-only detail field is left alone.
  Detail->FieldByName(u"DeptBig")->SetReadOnly(true);
  Detail->Insert();
  Detail->CopyMasterValues();
  EXPECT_EQ(Detail->FieldByName(u"DeptNo")->AsInteger(), 30);
  EXPECT_TRUE(Detail->FieldByName(u"DeptBig")->IsNull());
  Detail->Cancel();
}

// The links hold their own copies: the master frees its record buffers when
// it closes or when a wider link changes their count, while the detail keeps
// filtering by the last values (under the sanitizers a link into those
// buffers would read freed memory).
TEST_F(DataSetMasterDetailTest, TheMasterClosesOrResizesItsBuffersUnderAnEditingDetail) {
  Link();
  Master->Locate(u"DeptNo", 20, {});
  Detail->Edit();
  auto* wide = Sys::Make<Data::TDataLink>();
  wide->SetBufferCount(30);
  wide->SetDataSource(Source);
  Detail->Cancel();
  Detail->Refresh();
  EXPECT_EQ(Shown(), (TIds{2, 6}));
  Detail->Edit();
  Master->Close();
  Detail->Cancel();
  Detail->Refresh();
  EXPECT_EQ(Shown(), (TIds{2, 6}));
  wide->Free();
  Master->Open();
  EXPECT_EQ(Shown(), (TIds{1, 3}));
}

TEST_F(DataSetMasterDetailTest, Errors) {
  // A source fed by the detail itself, directly or through its master.
  auto* own = Sys::Make<Data::TDataSource>(nullptr);
  own->SetDataSet(Detail);
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { Detail->SetMasterSource(own); }),
            u"Emp: Circular datalinks are not allowed");
  Detail->SetMasterSource(Source);
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { Master->SetMasterSource(own); }),
            u"Dept: Circular datalinks are not allowed");
  own->Free();

  // A master of another class.
  auto* other = Sys::Make<TestDb::TTestDataSet>(u"Other");
  other->FieldDefs()->Add(u"DeptNo", Data::TFieldType::ftInteger);
  other->Open();
  auto* otherSource = Sys::Make<Data::TDataSource>(nullptr);
  otherSource->SetDataSet(other);
  Detail->SetMasterFields(u"DeptNo");
  Detail->SetDetailFields(u"DeptNo");
  Detail->SetMasterSource(otherSource);
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { Detail->Open(); }),
            u"Master dataset must be inherited from TFRMemDataSet");
  Detail->SetMasterSource(nullptr);
  otherSource->Free();
  other->Free();
}

// ------------------------------------------------------------- the timer

TEST_F(DataSetMasterDetailTest, ADelayedRefreshRunsOnceAfterTheLastMasterChange) {
  TFakeClock clock;
  EXPECT_EQ(Detail->DetailRefreshTimer(), nullptr);
  Detail->SetDetailDelay(50);
  ASSERT_NE(Detail->DetailRefreshTimer(), nullptr);
  Link();
  Master->First();
  Detail->Refreshes = 0;
  Master->Next();
  clock.Advance(30);
  Master->Next();
  clock.Advance(49);
  EXPECT_EQ(Detail->Refreshes, 0);
  EXPECT_TRUE(Detail->DetailRefreshTimer()->Running());
  clock.Advance(1);
  EXPECT_EQ(Detail->Refreshes, 1);
  EXPECT_FALSE(Detail->DetailRefreshTimer()->Running());
  EXPECT_EQ(Shown(), TIds{5});
  clock.Advance(200);
  EXPECT_EQ(Detail->Refreshes, 1);
}

TEST_F(DataSetMasterDetailTest, WithoutTimersADelayedRefreshFails) {
  Detail->SetDetailDelay(50);
  Link();
  EXPECT_EQ(MessageOf<Sys::EOutOfResources>([&] { Master->Next(); }), u"Not enough timers available");
}

TEST(KSTimerTest, FiresWhileEnabledAndReportsItsHandlersErrors) {
  TFakeClock clock;
  auto* timer = Sys::Make<TKSTimer>(nullptr);
  EXPECT_TRUE(timer->Enabled());
  EXPECT_EQ(timer->Interval(), 1000u);
  EXPECT_FALSE(timer->Running());  // no handler yet
  int fired = 0;
  timer->SetInterval(10);
  timer->SetOnTimer(Sys::TNotifyEvent([&](Sys::TObject*) {
    if (++fired == 2) throw Sys::Exception(u"tick failed");
  }));
  std::vector<std::string> seen;
  Sys::TApplicationExceptionHandler previous = Sys::SetApplicationExceptionHandler(
      [&](Sys::TObject*, const std::exception& e) { seen.push_back(Sys::ExceptionMessage(e).ToUtf8()); });
  clock.Advance(35);
  Sys::SetApplicationExceptionHandler(previous);
  EXPECT_EQ(fired, 3);
  EXPECT_EQ(seen, std::vector<std::string>{"tick failed"});
  timer->SetEnabled(false);
  clock.Advance(100);
  EXPECT_EQ(fired, 3);
  timer->Free();
  EXPECT_TRUE(clock.Timers.empty());
}

}  // namespace
