// The memory data set's editing against its store: sessions of insert,
// edit, post, cancel, delete and deferred post, with required fields,
// constraints, default expressions and a failing updater, each with and
// without a grid's window, checking the state, the record shown, the
// stored records (heap values owned exactly once, blobs) and the updater's
// calls; the update status under cached updates.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DataSetEditSupport.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace Data;
using TestSupport::TLogDataSet;
using TestSupport::TRowStore;

namespace {

const std::string LongText(2500, 'a');

// Records ID 1-3: S "s<ID>", L a text of 2,500 characters (larger than
// the string heap's small buffers), K 10 * ID, Memo "m<ID>", V "v<ID>".
void FillRows(TData* store, void* buf, int i) {
  auto put = [&](const char16_t* name, const Sys::Variant& v) { store->PutFieldAsVariant(store->FieldByName(name), buf, v); };
  const std::string id = std::to_string(i + 1);
  put(u"ID", i + 1);
  put(u"S", Sys::Utf8ToString("s" + id));
  put(u"L", Sys::Utf8ToString(LongText));
  put(u"K", (i + 1) * 10);
  put(u"Memo", Sys::Utf8ToString("m" + id));
  put(u"V", Sys::Utf8ToString("v" + id));
}

class DataSetEditTest : public ::testing::Test {
 public:
  void SetUp() override {
    Ds = Sys::Make<TLogDataSet>();
    Ds->SetName(u"Mem");
    Store = Sys::Make<TRowStore>();
    Store->FieldList = {{u"ID", sdtInteger}, {u"S", sdtHeapString, 20}, {u"L", sdtHeapString, 3000},
                        {u"K", sdtInteger},  {u"Memo", sdtMemo},        {u"V", sdtVariant}};
    Store->Rows = 3;
    Store->Fill = FillRows;
    Ds->SetRecordSet(Store);
    Ds->Open();
  }
  void TearDown() override { Ds->Free(); }

  TField* F(const char16_t* name) { return Ds->FieldByName(name); }

  // The stored records as "ID:S:K:Memo:V:length of L", a "!" behind a heap
  // value that is not owned exactly once. Reads the store directly and
  // leaves the data set to find its cursor again.
  std::string Stored() {
    std::string out;
    std::vector<uint8_t> buf(static_cast<std::size_t>(Store->RecordSize()));
    Store->SetToBegin();
    for (Store->GetNextRecord(buf.data()); !Store->Eof(); Store->GetNextRecord(buf.data())) {
      auto text = [&](const char16_t* name) {
        Sys::Variant v;
        Store->GetFieldAsVariant(Store->FieldByName(name), buf.data(), v);
        return v.IsNull() ? std::string("-") : v.AsString().ToUtf8();
      };
      auto owned = [&](const char16_t* name) {
        void* value;
        std::memcpy(&value, buf.data() + Store->FieldByName(name)->DataOffset(), sizeof value);
        uint16_t refs = TStringHeap::RefOne;
        if (value) std::memcpy(&refs, static_cast<uint8_t*>(value) + TStringHeap::RefOffset, sizeof refs);
        return refs == TStringHeap::RefOne ? "" : "!";
      };
      if (!out.empty()) out += ' ';
      out += text(u"ID") + ":" + text(u"S") + owned(u"S") + ":" + text(u"K") + ":" + text(u"Memo") + ":" +
             text(u"V") + ":" + std::to_string(text(u"L").size()) + owned(u"L");
    }
    Ds->CursorPosChanged();
    return out;
  }
  // The current record as Stored writes a record, read through the fields.
  std::string Shown() {
    auto text = [&](const char16_t* name) {
      return F(name)->IsNull() ? std::string("-") : F(name)->AsString().ToUtf8();
    };
    return text(u"ID") + ":" + text(u"S") + ":" + text(u"K") + ":" + text(u"Memo") + ":" + text(u"V") + ":" +
           std::to_string(text(u"L").size());
  }
  // The IDs of a link's rows, in order.
  std::string WindowIds(TDataLink* Link) {
    std::string ids;
    const int active = Link->ActiveRecord();
    for (int i = 0; i < Link->RecordCount(); ++i) {
      Link->SetActiveRecord(i);
      ids += (ids.empty() ? "" : " ") + F(u"ID")->AsString().ToUtf8();
    }
    Link->SetActiveRecord(active);
    return ids;
  }
  std::string Log() {
    std::string out;
    for (const std::string& line : Ds->Log) out += (out.empty() ? "" : ", ") + line;
    return out;
  }

  TLogDataSet* Ds = nullptr;
  TRowStore* Store = nullptr;
};

const char* StateName(TDataSetState s) {
  switch (s) {
    case TDataSetState::dsBrowse: return "browse";
    case TDataSetState::dsEdit: return "edit";
    case TDataSetState::dsInsert: return "insert";
    default: return "other";
  }
}

constexpr const char* Unchanged = "1:s1:10:m1:v1:2500 2:s2:20:m2:v2:2500 3:s3:30:m3:v3:2500";

TEST_F(DataSetEditTest, EditingSessions) {
  struct TCase {
    const char* Name;
    std::function<void(DataSetEditTest&)> Run;  // on record 2
    const char* Error;
    const char* State;
    const char* Stored;
    const char* Log;
  };
  auto set = [](DataSetEditTest& t, const char16_t* name, const Sys::Variant& v) { t.F(name)->SetAsVariant(v); };
  const std::vector<TCase> cases = {
      {"edit, post",
       [&](DataSetEditTest& t) {
         t.Ds->Edit();
         set(t, u"S", u"x");
         set(t, u"L", Sys::Utf8ToString(std::string(2600, 'b')));
         set(t, u"K", 7);
         set(t, u"Memo", u"mm");
         set(t, u"V", u"vv");
         t.Ds->Post();
       },
       "", "browse", "1:s1:10:m1:v1:2500 2:x:7:mm:vv:2600 3:s3:30:m3:v3:2500", "update 2"},
      {"edit, cancel",
       [&](DataSetEditTest& t) {
         t.Ds->Edit();
         set(t, u"S", u"x");
         set(t, u"L", u"short");
         set(t, u"Memo", u"mm");
         set(t, u"V", 5);
         t.Ds->Cancel();
       },
       "", "browse", Unchanged, ""},
      {"insert, post",
       [&](DataSetEditTest& t) {
         t.Ds->Insert();
         set(t, u"ID", 9);
         set(t, u"S", u"n");
         set(t, u"Memo", u"nm");
         t.Ds->Post();
       },
       "", "browse", "1:s1:10:m1:v1:2500 9:n:-:nm:-:1 2:s2:20:m2:v2:2500 3:s3:30:m3:v3:2500", "append 9"},
      {"append, post",
       [&](DataSetEditTest& t) {
         t.Ds->Append();
         set(t, u"ID", 9);
         set(t, u"L", Sys::Utf8ToString(std::string(2100, 'c')));
         t.Ds->Post();
       },
       "", "browse", "1:s1:10:m1:v1:2500 2:s2:20:m2:v2:2500 3:s3:30:m3:v3:2500 9:-:-:-:-:2100", "append 9"},
      {"insert, cancel",
       [&](DataSetEditTest& t) {
         t.Ds->Insert();
         set(t, u"ID", 9);
         set(t, u"L", Sys::Utf8ToString(std::string(2100, 'c')));
         set(t, u"Memo", u"nm");
         set(t, u"V", u"nv");
         t.Ds->Cancel();
       },
       "", "browse", Unchanged, ""},
      {"delete", [](DataSetEditTest& t) { t.Ds->Delete(); }, "", "browse",
       "1:s1:10:m1:v1:2500 3:s3:30:m3:v3:2500", "delete 2"},
      {"deferred post of an edit, then post",
       [&](DataSetEditTest& t) {
         t.Ds->Edit();
         set(t, u"K", 5);
         t.Ds->DeferredPost();
         EXPECT_EQ(t.Ds->State(), TDataSetState::dsEdit);
         // Old values are those of the deferred post.
         EXPECT_EQ(t.F(u"K")->OldValue().AsInteger(), 5);
         set(t, u"K", 6);
         t.Ds->Post();
       },
       "", "browse", "1:s1:10:m1:v1:2500 2:s2:6:m2:v2:2500 3:s3:30:m3:v3:2500", "update 2, update 2"},
      {"a new record deferred twice is appended once",
       [&](DataSetEditTest& t) {
         t.Ds->Insert();
         set(t, u"ID", 9);
         t.Ds->DeferredPost();
         set(t, u"K", 1);
         t.Ds->DeferredPost();
         t.Ds->Post();
       },
       "", "browse", "1:s1:10:m1:v1:2500 9:-:1:-:-:1 2:s2:20:m2:v2:2500 3:s3:30:m3:v3:2500",
       "append 9, update 9, update 9"},
      {"deferred post, then cancel",
       [&](DataSetEditTest& t) {
         t.Ds->Edit();
         set(t, u"S", u"x");
         t.Ds->DeferredPost();
         t.Ds->Cancel();
       },
       "", "browse", Unchanged, "update 2"},
      {"required field on post",
       [&](DataSetEditTest& t) {
         t.F(u"ID")->SetRequired(true);
         t.Ds->Insert();
         set(t, u"S", u"n");
         t.Ds->Post();
       },
       "Field 'ID' must have a value", "insert", Unchanged, ""},
      {"required field on deferred post",
       [&](DataSetEditTest& t) {
         t.F(u"ID")->SetRequired(true);
         t.Ds->Insert();
         set(t, u"L", Sys::Utf8ToString(std::string(2100, 'c')));
         t.Ds->DeferredPost();
       },
       "Field 'ID' must have a value", "insert", Unchanged, ""},
      {"record constraint",
       [&](DataSetEditTest& t) {
         t.Ds->Constraints().push_back({u"K < 100", u"", u"K too large", false});
         t.Ds->CreateConstraints();
         t.Ds->Edit();
         set(t, u"S", u"x");
         set(t, u"K", 500);
         t.Ds->Post();
       },
       "K too large", "edit", Unchanged, ""},
      {"field constraint",
       [&](DataSetEditTest& t) {
         t.F(u"K")->SetCustomConstraint(u"K > 0");
         t.F(u"K")->SetConstraintErrorMessage(u"K must be positive");
         t.Ds->CreateConstraints();
         t.Ds->Edit();
         set(t, u"S", u"x");
         set(t, u"K", -1);
       },
       "K must be positive", "edit", Unchanged, ""},
      {"failing updater on post",
       [&](DataSetEditTest& t) {
         t.Ds->FailNext = "refused";
         t.Ds->Edit();
         set(t, u"S", u"x");
         t.Ds->Post();
       },
       "refused", "edit", Unchanged, "update 2"},
      {"failing updater on delete",
       [](DataSetEditTest& t) {
         t.Ds->FailNext = "refused";
         t.Ds->Delete();
       },
       "refused", "browse", Unchanged, "delete 2"},
      {"delete from a read-only data set",
       [](DataSetEditTest& t) {
         t.Ds->ReadOnly = true;
         t.Ds->Delete();
       },
       "Mem: Cannot modify a read-only dataset", "browse", Unchanged, ""},
      {"default expressions, a read-only field too",
       [&](DataSetEditTest& t) {
         t.F(u"S")->SetDefaultExpression(u"'it''s'");
         t.F(u"S")->SetReadOnly(true);
         t.F(u"K")->SetDefaultExpression(u"42");
         t.F(u"Memo")->SetDefaultExpression(u"'open");
         t.Ds->Insert();
         set(t, u"ID", 9);
         t.Ds->Post();
       },
       "", "browse", "1:s1:10:m1:v1:2500 9:it's:42:'open:-:1 2:s2:20:m2:v2:2500 3:s3:30:m3:v3:2500", "append 9"},
      {"a failing new-record event cancels the record",
       [&](DataSetEditTest& t) {
         t.F(u"L")->SetDefaultExpression(Sys::Utf8ToString(std::string(2200, 'd')));
         t.Ds->SetOnNewRecord(TDataSetNotifyEvent([](TDataSet*) { throw Sys::Exception(u"no new record"); }));
         t.Ds->Append();
       },
       "no new record", "browse", Unchanged, ""},
      {"local update writes the store only",
       [&](DataSetEditTest& t) {
         t.Ds->SetLocalUpdate(true);
         t.Ds->Edit();
         set(t, u"K", 8);
         t.Ds->Post();
         t.Ds->Delete();
       },
       "", "browse", "1:s1:10:m1:v1:2500 3:s3:30:m3:v3:2500", ""},
  };
  // Each session without a control (a window of one record) and with a
  // grid's link (a window of ten). Back in browse state, the record shown
  // is the one stored (a cancel shows the values it had), and the grid's
  // rows are the stored records in order.
  for (const TCase& c : cases)
    for (const bool grid : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (grid ? ", with a grid" : ", without a control"));
      TearDown();
      SetUp();
      TDataSource* source = nullptr;
      TDataLink* link = nullptr;
      if (grid) {
        source = Sys::Make<TDataSource>();
        source->SetDataSet(Ds);
        link = Sys::Make<TDataLink>();
        link->SetBufferCount(10);
        link->SetDataSource(source);
      }
      Ds->SetRecNo(2);
      std::string error;
      try {
        c.Run(*this);
      } catch (const Sys::Exception& e) {
        error = e.Message().ToUtf8();
      }
      EXPECT_EQ(error, c.Error);
      EXPECT_STREQ(StateName(Ds->State()), c.State);
      if (Ds->State() == TDataSetState::dsBrowse && !Ds->IsEmpty()) {
        const std::string shown = Shown();
        const std::string stored = " " + Stored() + " ";
        EXPECT_NE(stored.find(" " + shown + " "), std::string::npos) << shown;
        if (link) {
          std::string ids;
          for (std::size_t at = 1; at < stored.size(); at = stored.find(' ', at) + 1)
            ids += (ids.empty() ? "" : " ") + stored.substr(at, stored.find(':', at) - at);
          EXPECT_EQ(WindowIds(link), ids);
        }
      }
      EXPECT_EQ(Stored(), c.Stored);
      EXPECT_EQ(Log(), c.Log);
      if (link) link->Free();
      if (source) source->Free();
    }
}

TEST_F(DataSetEditTest, PostedRecordsAreShownWhereTheyWent) {
  Ds->SetRecNo(2);
  Ds->Insert();
  F(u"ID")->SetAsInteger(9);
  Ds->Post();
  EXPECT_EQ(Ds->RecNo(), 2);
  EXPECT_EQ(F(u"ID")->AsInteger(), 9);
  EXPECT_EQ(Ds->RecordCount(), 4);
  Ds->Append();
  F(u"ID")->SetAsInteger(10);
  Ds->Post();
  EXPECT_EQ(Ds->RecNo(), 5);
  Ds->Delete();
  EXPECT_EQ(Ds->RecordCount(), 4);
  EXPECT_EQ(F(u"ID")->AsInteger(), 3);  // the last record now
  // Blobs written in edit state are committed by the post.
  Ds->First();
  Ds->Edit();
  F(u"Memo")->SetAsString(u"new memo");
  Ds->Post();
  EXPECT_EQ(F(u"Memo")->AsString(), u"new memo");
  EXPECT_FALSE(Ds->GetBlob(F(u"Memo"))->CanRollback());
}

// A clone shares its source's records. Closed in the middle of an edit, it
// drops the edit as Cancel does: a memo the edit wrote in place (the stored
// record's own blob) gets its value back, and the source sees the record
// unchanged. (DataSetCloneTest.cpp tests every change through either view.)
TEST(DataSetCloneTest, AClonesCloseDropsItsEditFromTheSharedRecords) {
  auto* source = Sys::Make<TLogDataSet>();
  auto* store = Sys::Make<TRowStore>();
  store->FieldList = {{u"ID", sdtInteger}, {u"Memo", sdtMemo}};
  store->Rows = 2;
  store->Fill = [](TData* Store, void* Buf, int I) {
    Store->PutFieldAsVariant(Store->FieldByName(u"ID"), Buf, I + 1);
    Store->PutFieldAsVariant(Store->FieldByName(u"Memo"), Buf, Sys::Utf8ToString("m" + std::to_string(I + 1)));
  };
  source->SetRecordSet(store);
  source->Open();
  auto* clone = Sys::Make<TLogDataSet>();
  clone->CreateRecordSet();
  clone->BindToDataSet(source);
  clone->Edit();
  clone->FieldByName(u"Memo")->SetAsString(u"typed");
  clone->Close();
  source->First();
  EXPECT_EQ(source->FieldByName(u"Memo")->AsString(), u"m1");
  clone->Free();
  source->Free();
}

TEST_F(DataSetEditTest, UpdateStatusFollowsTheChangeLog) {
  EXPECT_EQ(Ds->UpdateStatus(), TUpdateStatus::usUnmodified);
  Ds->Close();
  Ds->SetCachedUpdates(true);
  Ds->Open();
  Ds->SetRecNo(2);
  Ds->Edit();
  F(u"K")->SetAsInteger(5);
  Ds->Post();
  EXPECT_EQ(Ds->UpdateStatus(), TUpdateStatus::usModified);
  Ds->Append();
  F(u"ID")->SetAsInteger(9);
  Ds->Post();
  EXPECT_EQ(Ds->UpdateStatus(), TUpdateStatus::usInserted);
  Ds->First();
  EXPECT_EQ(Ds->UpdateStatus(), TUpdateStatus::usUnmodified);
  Ds->Delete();
  EXPECT_EQ(Ds->RecordCount(), 3);
  // Deleted records are shown when asked for.
  Ds->SetUpdateRecordTypes(TUpdateRecordTypes{TUpdateRecordType::rtDeleted});
  EXPECT_EQ(Ds->RecordCount(), 1);
  EXPECT_EQ(Ds->UpdateStatus(), TUpdateStatus::usDeleted);
  EXPECT_EQ(F(u"ID")->AsInteger(), 1);
  // Nothing reached the updater: the changes wait for ApplyUpdates.
  EXPECT_EQ(Log(), "");
  // A deferred post does nothing under cached updates.
  Ds->SetUpdateRecordTypes(TUpdateRecordTypes{TUpdateRecordType::rtModified});
  Ds->Edit();
  F(u"K")->SetAsInteger(6);
  Ds->DeferredPost();
  EXPECT_EQ(Ds->State(), TDataSetState::dsEdit);
  Ds->Post();
  Ds->ApplyUpdates();
  // In the order of the first change of each record.
  EXPECT_EQ(Log(), "update 2, append 9, delete 1");
}

}  // namespace
