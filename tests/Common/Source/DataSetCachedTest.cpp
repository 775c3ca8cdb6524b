// The memory data set's cached updates: the operations outside cached
// updates, OnUpdateRecord's actions, OnUpdateError, the updater's default
// processing, and cancelling through the data set.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Data.DB.Fields.h"
#include "Ferrin.Common.DataSet.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"
#include "TestSupport.h"
#include "VexMemDataTestStore.h"

using namespace Ferrin;
using namespace Data;
using TestSupport::MessageOf;

namespace {

// Records ID 1-3 with K = 10 * ID.
class TRowsStore : public TVexMemData {
  SYS_CLASS(TRowsStore, TVexMemData)
 protected:
  void InternalInitFields() override { TestSupport::AddTestFields(this, {{u"ID", sdtInteger}, {u"K", sdtInteger}}); }
  void InternalOpen(bool Flag) override {
    inherited::InternalOpen(Flag);
    if (Fields()->Count() == 0) InitFields();
    // Loaded records are unmodified ones.
    const bool local = LocalUpdate();
    SetLocalUpdate(true);
    void* buf = AllocRecBuf();
    for (int id = 1; id <= 3; ++id) {
      InitRecord(buf);
      PutFieldAsVariant(FieldByName(u"ID"), buf, id);
      PutFieldAsVariant(FieldByName(u"K"), buf, id * 10);
      SetToEnd();
      AddRecord(buf);
    }
    FreeRecBuf(buf);
    SetLocalUpdate(local);
    SetToBegin();
  }
};

class DataSetCachedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Ds = Sys::Make<TFRMemDataSet>();
    Ds->SetName(u"Mem");
    Store = Sys::Make<TRowsStore>();
    Ds->SetRecordSet(Store);
    Ds->SetCachedUpdates(true);
    Ds->Open();
  }
  void TearDown() override { Ds->Free(); }
  int K() { return Ds->FieldByName(u"K")->AsInteger(); }
  // Record 2 gets K; the store takes the change (the data set's own posting
  // is not the change log's), the data set shows it on record 2.
  void EditSecond(int k = 99) {
    Store->SetRecordNo(2);
    std::vector<uint8_t> buf(static_cast<std::size_t>(Store->RecordSize()));
    Store->GetRecord(buf.data());
    Store->EditRecord(buf.data());
    Store->PutFieldAsVariant(Store->FieldByName(u"K"), buf.data(), k);
    Store->PostRecord(buf.data());
    Ds->Resync(TResyncMode{});
    Ds->SetRecNo(2);
  }
  TFRMemDataSet* Ds = nullptr;
  TRowsStore* Store = nullptr;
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

}  // namespace
