// The virtual data set over a test descendant that keeps its rows in a
// vector: the descriptors made from one field definition per type of the
// field-definition table (and from persistent fields), unsupported types,
// the store's position and navigation (also to records the owner gets
// after the cursor was placed without any), the record numbers the owner's
// PostInsert, PostUpdate, PostDelete, PostCancel and RecordAfterCancel
// receive and answer (also an owner written without the last one),
// read-only data sets, and record buffers that own heap texts, variants
// and blobs through insert, edit, cancel, scrolling and close.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Data.DB.Fields.h"
#include "Ferrin.VirtualDataSet.h"
#include "Sys.Exceptions.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace Data;
using TestSupport::MessageOf;

namespace {

using TRow = std::vector<Sys::Variant>;

// A virtual data set over Rows (one value per field, in field order). It
// logs every Post* call with the number it received; PostInsert and
// PostUpdate take the active record's values and may answer another
// number (InsertAnswer, UpdateAnswer), moving the row there. It knows only
// the owner's hooks every owner must have: after a cancel it leaves the
// record to the data set.
class TRowDataSet : public TFRCustomVirtualDataSet {
  SYS_CLASS(TRowDataSet, TFRCustomVirtualDataSet)
 public:
  using inherited::inherited;

  std::vector<TRow> Rows;
  std::vector<std::string> Calls;
  int InsertAnswer = 0;
  int UpdateAnswer = 0;

  TFieldDef* AddDef(const char16_t* Name, TFieldType Type, int Size = 0, int Precision = 0) {
    TFieldDef* def = FieldDefs()->AddFieldDef();
    def->SetName(Name);
    def->SetDataType(Type);
    def->SetSize(Size);
    def->SetPrecision(Precision);
    return def;
  }

 protected:
  void ReadRecordCount(int& Count) override { Count = static_cast<int>(Rows.size()); }
  void ReadFieldValue(TFieldDesc* Field, int RecNo, Sys::Variant& Value) override {
    Value = Rows.at(static_cast<std::size_t>(RecNo - 1)).at(static_cast<std::size_t>(Field->FieldNo() - 1));
  }
  void PostInsert(int& RecNo) override {
    Log("PostInsert", RecNo);
    if (InsertAnswer > 0) RecNo = InsertAnswer;
    Rows.insert(Rows.begin() + (RecNo - 1), ActiveValues());
  }
  void PostUpdate(int& RecNo) override {
    Log("PostUpdate", RecNo);
    Rows.erase(Rows.begin() + (RecNo - 1));
    if (UpdateAnswer > 0) RecNo = UpdateAnswer;
    Rows.insert(Rows.begin() + (RecNo - 1), ActiveValues());
  }
  void PostDelete(int RecNo) override {
    Log("PostDelete", RecNo);
    Rows.erase(Rows.begin() + (RecNo - 1));
  }
  void PostCancel(int RecNo) override { Log("PostCancel", RecNo); }

  void Log(const char* What, int RecNo) { Calls.push_back(std::string(What) + "(" + std::to_string(RecNo) + ")"); }

 private:
  // The values of the record being posted, read from the active buffer.
  TRow ActiveValues() {
    TRow row;
    TFieldDescs* descs = RecordSet()->Fields();
    for (int i = 0; i < descs->Count(); ++i) {
      Sys::Variant v;
      RecordSet()->GetFieldAsVariant(descs->Items(i), GetActiveRecBuf(), v);
      row.push_back(v);
    }
    return row;
  }
};

// An owner that also says which record to show after a cancel
// (CancelAnswer; 0 keeps it), as when the row moved during the edit.
class TCancelAnsweringDataSet : public TRowDataSet {
  SYS_CLASS(TCancelAnsweringDataSet, TRowDataSet)
 public:
  using inherited::inherited;
  int CancelAnswer = 0;

 protected:
  void RecordAfterCancel(int& RecNo) override {
    Log("RecordAfterCancel", RecNo);
    if (CancelAnswer > 0) RecNo = CancelAnswer;
  }
};

// A store whose fields named "Heap..." keep their text in the string heap,
// as a descendant's store may lay out a long text.
class THeapTextStore : public TCustomVirtualDataSetData {
  SYS_CLASS(THeapTextStore, TCustomVirtualDataSetData)
 protected:
  void InternalInitFields() override {
    inherited::InternalInitFields();
    for (int i = 0; i < Fields()->Count(); ++i)
      if (Fields()->Items(i)->Name().ToUtf8().rfind("Heap", 0) == 0) Fields()->Items(i)->SetDataType(sdtHeapString);
  }
};

class THeapTextDataSet : public TRowDataSet {
  SYS_CLASS(THeapTextDataSet, TRowDataSet)
 public:
  using inherited::inherited;
  void CreateRecordSet() override { SetRecordSet(Sys::Make<THeapTextStore>()); }
};

class VirtualDataSetTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (Sys::TObject* o : Made) o->Free();
  }
  template <class T = TRowDataSet>
  T* Make() {
    T* ds = Sys::Make<T>();
    Made.insert(Made.begin(), ds);
    return ds;
  }
  // A data set of one integer field "ID" with the rows 1..Count.
  template <class T = TRowDataSet>
  T* MakeIds(int Count) {
    T* ds = Make<T>();
    ds->AddDef(u"ID", TFieldType::ftInteger);
    for (int i = 1; i <= Count; ++i) ds->Rows.push_back({i});
    return ds;
  }
  // A data link that keeps ten of DataSet's records in buffers, as a grid
  // would.
  void ShowInTenBuffers(TDataSet* DataSet) {
    auto* source = Sys::Make<TDataSource>();
    source->SetDataSet(DataSet);
    auto* link = Sys::Make<TDataLink>();
    link->SetBufferCount(10);
    link->SetDataSource(source);
    Made.insert(Made.begin(), {link, source});
  }
  static std::vector<int> Ids(TRowDataSet* ds) {
    std::vector<int> ids;
    for (const TRow& row : ds->Rows) ids.push_back(row[0].AsInteger());
    return ids;
  }
  std::vector<Sys::TObject*> Made;
};

std::string Text(const Sys::String& s) { return s.ToUtf8(); }

// The assertion text of f, with its source and line; "(no error)" when f
// returns.
std::string AssertionOf(const std::function<void()>& f) {
  return Text(MessageOf<Sys::EAssertionFailed>(f));
}

// ------------------------------------------------------------ descriptors

struct TDefCase {
  const char16_t* Name;
  TFieldType Type;
  int Size, Precision;
  StoreDataType Code;
  int Length, Scale;
  Sys::Variant Value;
};

TEST_F(VirtualDataSetTest, EachTypeOfTheTableGivesItsDescriptorAndReadsItsValue) {
  const std::vector<TDefCase> cases = {
      {u"Str", TFieldType::ftString, 20, 0, sdtString, 20, 0, Sys::String(u"abc")},
      {u"Wide", TFieldType::ftWideString, 10, 0, sdtWideString, 10, 0, Sys::String(u"wide")},
      // Two digits fit the 8-bit code; three and four keep 16 bits.
      {u"Small2", TFieldType::ftSmallint, 0, 2, sdtShortInt, 2, 0, -99},
      {u"Small4", TFieldType::ftSmallint, 0, 4, sdtSmallInt, 4, 0, 9999},
      {u"Small5", TFieldType::ftSmallint, 0, 5, sdtSmallInt, 0, 0, -32768},
      {u"Short", TFieldType::ftShortint, 0, 0, sdtShortInt, 0, 0, -128},
      {u"Byte", TFieldType::ftByte, 0, 0, sdtByte, 0, 0, 255},
      {u"Word", TFieldType::ftWord, 0, 0, sdtWord, 0, 0, 65535},
      {u"Bool", TFieldType::ftBoolean, 0, 0, sdtBoolean, 0, 0, true},
      {u"Int", TFieldType::ftInteger, 0, 0, sdtInteger, 0, 0, INT32_MIN},
      {u"Auto", TFieldType::ftAutoInc, 0, 0, sdtInteger, 0, 0, 7},
      // Ten digits of a large integer keep 64 bits: negative and above
      // 4,294,967,295 alike.
      {u"Large10", TFieldType::ftLargeint, 0, 10, sdtInt64, 10, 0, int64_t{-5000000000}},
      {u"Large", TFieldType::ftLargeint, 0, 0, sdtInt64, 0, 0, INT64_MAX},
      {u"LongWord10", TFieldType::ftLongWord, 0, 10, sdtLongWord, 10, 0, int64_t{4294967295}},
      {u"Float", TFieldType::ftFloat, 0, 15, sdtFloat, 15, 0, 1.5},
      {u"Single", TFieldType::ftSingle, 0, 7, sdtSingle, 7, 0, 2.5},
      {u"Ext", TFieldType::ftExtended, 0, 19, sdtExtended, 19, 0, 3.25},
      {u"Cur", TFieldType::ftCurrency, 0, 0, sdtCurrency, 0, 0, 4.75},
      {u"Bcd", TFieldType::ftBCD, 4, 18, sdtBCD, 18, 4, 12.3456},
      {u"Fmt", TFieldType::ftFMTBcd, 2, 18, sdtFMTBCD, 18, 2, 12.5},
      {u"Fmt34", TFieldType::ftFMTBcd, 4, 34, sdtFMTBCD, 34, 4, -7.125},
      {u"Fmt40", TFieldType::ftFMTBcd, 2, 40, sdtFMTBCD, 40, 2, 99.25},
      {u"Date", TFieldType::ftDate, 0, 0, sdtDate, 0, 0, Sys::TDateTime(45000.0)},
      {u"Time", TFieldType::ftTime, 0, 0, sdtTime, 0, 0, Sys::TDateTime(0.25)},
      {u"DT", TFieldType::ftDateTime, 0, 3, sdtDateTime, 3, 0, Sys::TDateTime(45000.25)},
      {u"TS", TFieldType::ftTimeStamp, 0, 0, sdtSQLTimeStamp, 0, 0,
       Sys::VarSQLTimeStampCreate(Sys::TDateTime(45000.5))},
      {u"TSO", TFieldType::ftTimeStampOffset, 0, 0, sdtSQLTimeStampOffset, 0, 0, Sys::Null()},
      {u"TSO99", ftStoreTimeStampOffset, 0, 0, sdtSQLTimeStampOffset, 0, 0, Sys::Null()},
      {u"Blob", TFieldType::ftBlob, 0, 0, sdtBlob, 0, 0, Sys::String(u"blob")},
      {u"Memo", TFieldType::ftMemo, 0, 0, sdtMemo, 0, 0, Sys::String(u"memo")},
      {u"WMemo", TFieldType::ftWideMemo, 0, 0, sdtWideMemo, 0, 0, Sys::String(u"wide memo")},
      {u"Var", TFieldType::ftVariant, 0, 0, sdtVariant, 0, 0, 42},
      {u"Guid", TFieldType::ftGuid, 38, 0, sdtGuid, 38, 0,
       Sys::String(u"{00000000-0000-0000-0000-000000000001}")},
      {u"Bytes", TFieldType::ftBytes, 4, 0, sdtBytes, 4, 0, Sys::VarByteArrayOf(Sys::TBytes{1, 2, 3, 4})},
      {u"VarBytes", TFieldType::ftVarBytes, 8, 0, sdtVarBytes, 8, 0, Sys::VarByteArrayOf(Sys::TBytes{9, 8})},
  };
  TRowDataSet* ds = Make();
  TRow row;
  for (const TDefCase& c : cases) {
    ds->AddDef(c.Name, c.Type, c.Size, c.Precision);
    row.push_back(c.Value);
  }
  TFieldAttributes first;
  first.Include(TFieldAttribute::faRequired);
  first.Include(TFieldAttribute::faFixed);
  ds->FieldDefs()->Items(0)->SetAttributes(first);
  ds->Rows.push_back(row);
  ds->Open();

  TData* store = ds->RecordSet();
  ASSERT_EQ(store->Fields()->Count(), static_cast<int>(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TDefCase& c = cases[i];
    SCOPED_TRACE(Text(c.Name));
    TFieldDesc* desc = store->Fields()->Items(static_cast<int>(i));
    EXPECT_EQ(Text(desc->Name()), Text(c.Name));
    EXPECT_EQ(desc->FieldNo(), i + 1);
    EXPECT_EQ(desc->DataType(), c.Code);
    EXPECT_EQ(desc->Length(), c.Length);
    EXPECT_EQ(desc->Scale(), c.Scale);
    EXPECT_EQ(desc->Size(), store->Class()->GetBufferSize(c.Code, c.Length));
    EXPECT_EQ(desc->Required(), i == 0);
    EXPECT_EQ(desc->Fixed(), i == 0);
    TField* field = ds->FieldByName(c.Name);
    if (c.Value.IsNull()) {
      EXPECT_TRUE(field->IsNull());
    } else if (c.Type == TFieldType::ftBytes || c.Type == TFieldType::ftVarBytes) {
      EXPECT_EQ(field->AsBytes(), Sys::VarArrayToBytes(c.Value));
    } else if (c.Type == TFieldType::ftDate || c.Type == TFieldType::ftTime || c.Type == TFieldType::ftDateTime) {
      EXPECT_EQ(field->AsDateTime().Value(), c.Value.AsDateTime().Value());
    } else {
      EXPECT_EQ(Text(field->AsString()), Text(Sys::VarToStr(c.Value)));
    }
  }
  // The sizes the table gives for a 32-bit record, where the layout keeps
  // them.
  EXPECT_EQ(store->FieldByName(u"Str")->Size(), 23);
  EXPECT_EQ(store->FieldByName(u"Wide")->Size(), 2 * (10 + 1) + 2);
  EXPECT_EQ(store->FieldByName(u"Fmt")->Size(), 34);
  // From precision 34 on, precision + 2 (the value is one TBcd at its start).
  EXPECT_EQ(store->FieldByName(u"Fmt34")->Size(), 36);
  EXPECT_EQ(store->FieldByName(u"Fmt40")->Size(), 42);
  EXPECT_EQ(store->FieldByName(u"Bytes")->Size(), 6);
}

// A wide BCD field holds its value at the start of its precision + 2
// bytes: written and read through its field, beside its neighbours.
TEST_F(VirtualDataSetTest, AWideBcdFieldIsWrittenAndReadBesideItsNeighbours) {
  TRowDataSet* ds = Make();
  ds->AddDef(u"Fmt40", TFieldType::ftFMTBcd, 2, 40);
  ds->AddDef(u"ID", TFieldType::ftInteger);
  ds->AddDef(u"Fmt", TFieldType::ftFMTBcd, 2, 18);
  ds->Rows.push_back({1.5, 7, 2.25});
  ds->Open();
  EXPECT_EQ(ds->RecordSet()->FieldByName(u"Fmt40")->Size(), 42);
  ds->Edit();
  ds->FieldByName(u"Fmt40")->SetAsString(u"-12345.67");
  ds->FieldByName(u"Fmt")->SetAsString(u"8.5");
  ds->Post();
  EXPECT_EQ(Text(ds->FieldByName(u"Fmt40")->AsString()), "-12345.67");
  EXPECT_EQ(ds->FieldByName(u"ID")->AsInteger(), 7);
  EXPECT_EQ(Text(ds->FieldByName(u"Fmt")->AsString()), "8.5");
  EXPECT_EQ(Text(Sys::VarToStr(ds->Rows[0][0])), "-12345.67");
}

TEST_F(VirtualDataSetTest, PersistentDataFieldsGiveTheDescriptorsWhenDefinitionsAreFewer) {
  TRowDataSet* ds = Make();
  auto* id = Sys::Make<TIntegerField>();
  id->SetFieldName(u"ID");
  id->SetDataSet(ds);
  auto* name = Sys::Make<TStringField>();
  name->SetFieldName(u"Name");
  name->SetSize(5);
  name->SetDataSet(ds);
  ds->Rows = {{1, Sys::String(u"one")}, {2, Sys::Null()}};
  ds->Open();
  TFieldDescs* descs = ds->RecordSet()->Fields();
  ASSERT_EQ(descs->Count(), 2);
  EXPECT_EQ(descs->Items(0)->DataType(), sdtInteger);
  EXPECT_EQ(descs->Items(1)->DataType(), sdtString);
  EXPECT_EQ(descs->Items(1)->Length(), 5);
  EXPECT_EQ(Text(name->AsString()), "one");
  ds->Next();
  EXPECT_EQ(id->AsInteger(), 2);
  EXPECT_TRUE(name->IsNull());
}

TEST_F(VirtualDataSetTest, TypeOutsideTheTableCannotBeOpened) {
  for (TFieldType type : {TFieldType::ftADT, TFieldType::ftFixedChar, TFieldType::ftInterface}) {
    SCOPED_TRACE(Text(FieldTypeName(type)));
    TRowDataSet* ds = Make();
    ds->AddDef(u"ID", TFieldType::ftInteger);
    ds->AddDef(u"X", type);
    ds->Rows.push_back({1, Sys::Null()});
    EXPECT_EQ(Text(MessageOf<EDatabaseError>([&] { ds->Open(); })),
              "Field type is not supported by TVirtualDataSet. \rValid types is String, WideString, Smallint, "
              "Integer, Word, Boolean, Largeint, Float, ftSingle, ftExtended, Currency, Date, Time, DateTime, "
              "SQLTimeStamp, Blob, Memo, Guid, Bcd, FmtBcd, Bytes, VarBytes, Variant");
    EXPECT_FALSE(ds->Active());
    EXPECT_FALSE(ds->RecordSet()->Active());
  }
}

// ----------------------------------------------------- position, navigation

TEST_F(VirtualDataSetTest, StoreMovesThroughTheOwnersRecordsAndPastBothEnds) {
  TRowDataSet* ds = MakeIds(3);
  ds->Open();
  TCustomVirtualDataSetData* store = ds->VirtualData();
  struct TStep {
    const char* What;
    std::function<void()> Move;
    int RecordNo;
    bool Bof, Eof;
  };
  const std::vector<TStep> steps = {
      {"SetToBegin", [&] { store->SetToBegin(); }, 0, true, false},
      {"next", [&] { store->GetNextRecord(nullptr); }, 1, false, false},
      {"next", [&] { store->GetNextRecord(nullptr); }, 2, false, false},
      {"next", [&] { store->GetNextRecord(nullptr); }, 3, false, false},
      {"next past the last", [&] { store->GetNextRecord(nullptr); }, 4, false, true},
      {"next at Eof", [&] { store->GetNextRecord(nullptr); }, 4, false, true},
      {"prior from Eof", [&] { store->GetPriorRecord(nullptr); }, 3, false, false},
      {"SetToEnd", [&] { store->SetToEnd(); }, 0, false, true},
      {"prior from the end", [&] { store->GetPriorRecord(nullptr); }, 3, false, false},
      {"RecordNo 1", [&] { store->SetRecordNo(1); }, 1, false, false},
      {"prior before the first", [&] { store->GetPriorRecord(nullptr); }, 0, true, false},
      {"prior at Bof", [&] { store->GetPriorRecord(nullptr); }, 0, true, false},
      {"RecordNo past the count", [&] { store->SetRecordNo(5); }, 5, false, true},
      {"prior from past the count", [&] { store->GetPriorRecord(nullptr); }, 3, false, false},
      {"ItemNo 2", [&] { store->SetItemNo(2); }, 2, false, false},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    step.Move();
    EXPECT_EQ(store->RecordNo(), step.RecordNo);
    EXPECT_EQ(store->ItemNo(), step.RecordNo);
    EXPECT_EQ(store->Bof(), step.Bof);
    EXPECT_EQ(store->Eof(), step.Eof);
  }
  EXPECT_EQ(store->RecordCount(), 3);
  EXPECT_EQ(store->GetItemCount(), 3);
}

TEST_F(VirtualDataSetTest, OwnerWithoutRecordsOpensAtBothEnds) {
  TRowDataSet* ds = MakeIds(0);
  ds->Open();
  TCustomVirtualDataSetData* store = ds->VirtualData();
  EXPECT_TRUE(store->Bof());
  EXPECT_TRUE(store->Eof());
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->RecordCount(), 0);
  ds->First();
  EXPECT_TRUE(ds->Eof());
  store->SetToBegin();
  store->GetNextRecord(nullptr);
  EXPECT_TRUE(store->Eof());
  EXPECT_EQ(store->RecordNo(), 0);
}

// The owner has no records while the data set's cursor is placed in each
// way, then gets two: the window read again shows the first, and from such
// a cursor the store's step forward reads the first record and its step
// back the last.
TEST_F(VirtualDataSetTest, RecordsTheOwnerGetsShowWhereverTheEmptyCursorStood) {
  const struct {
    const char* Name;
    std::function<void(TRowDataSet* DataSet)> Place;
  } ways[] = {
      {"opened", [](TRowDataSet*) {}},
      {"First", [](TRowDataSet* DataSet) { DataSet->First(); }},
      {"Last", [](TRowDataSet* DataSet) { DataSet->Last(); }},
      {"Next", [](TRowDataSet* DataSet) { DataSet->Next(); }},
      {"Prior", [](TRowDataSet* DataSet) { DataSet->Prior(); }},
      {"closed and opened again",
       [](TRowDataSet* DataSet) {
         DataSet->Close();
         DataSet->Open();
       }},
  };
  for (const auto& way : ways)
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(std::string(way.Name) + (forward ? ", read again" : ", a step back"));
      TRowDataSet* ds = MakeIds(0);
      ds->Open();
      way.Place(ds);
      ds->Rows = {{1}, {2}};
      if (forward) {
        ds->Resync({});
        EXPECT_FALSE(ds->IsEmpty());
        if (ds->IsEmpty()) continue;
        EXPECT_EQ(ds->FieldByName(u"ID")->AsInteger(), 1);
        ds->Next();
        EXPECT_EQ(ds->FieldByName(u"ID")->AsInteger(), 2);
        ds->Next();
        EXPECT_TRUE(ds->Eof());
      } else {
        TCustomVirtualDataSetData* store = ds->VirtualData();
        store->GetPriorRecord(nullptr);
        EXPECT_EQ(store->RecordNo(), 2);
        EXPECT_FALSE(store->Bof() || store->Eof());
      }
    }
}

TEST_F(VirtualDataSetTest, DataSetScrollsReadsAndFindsBookmarksThroughTheOwner) {
  TRowDataSet* ds = MakeIds(25);
  ShowInTenBuffers(ds);
  ds->Open();
  std::vector<int> seen;
  for (; !ds->Eof(); ds->Next()) {
    EXPECT_EQ(ds->RecNo(), ds->FieldByName(u"ID")->AsInteger());
    seen.push_back(ds->FieldByName(u"ID")->AsInteger());
  }
  EXPECT_EQ(seen, Ids(ds));
  ds->Last();
  ds->Prior();
  EXPECT_EQ(ds->FieldByName(u"ID")->AsInteger(), 24);
  ds->SetRecNo(13);
  const TBookmark mark = ds->Bookmark();
  ds->First();
  ds->GotoBookmark(mark);
  EXPECT_EQ(ds->FieldByName(u"ID")->AsInteger(), 13);
  // The owner's count is asked again: a refresh shows its new rows.
  ds->Rows.push_back({26});
  ds->Refresh();
  EXPECT_EQ(ds->RecordCount(), 26);
  ds->Last();
  EXPECT_EQ(ds->FieldByName(u"ID")->AsInteger(), 26);
  ds->Close();
  EXPECT_FALSE(ds->Active());
}

// ----------------------------------------------------------- the owner's posts

TEST_F(VirtualDataSetTest, StoreWritesReachTheOwnerWithTheirRecordNumbers) {
  TRowDataSet* ds = MakeIds(5);
  ds->Open();
  TCustomVirtualDataSetData* store = ds->VirtualData();
  void* buf = ds->GetActiveRecBuf();
  struct TStep {
    const char* What;
    std::function<void()> Write;
    std::string Call;
    int RecordNo;  // the current record afterwards
  };
  const std::vector<TStep> steps = {
      {"an append asks for count + 1", [&] { store->AppendRecord(buf); }, "PostInsert(6)", 6},
      {"an insert at 3 asks for 3",
       [&] {
         store->SetRecordNo(3);
         store->InsertRecord(buf);
       },
       "PostInsert(3)", 3},
      {"the number PostInsert answers becomes current",
       [&] {
         ds->InsertAnswer = 1;
         store->SetRecordNo(5);
         store->InsertRecord(buf);
         ds->InsertAnswer = 0;
       },
       "PostInsert(5)", 1},
      {"an update asks for the current record",
       [&] {
         store->SetRecordNo(2);
         store->PostRecord(buf);
       },
       "PostUpdate(2)", 2},
      {"the number PostUpdate answers becomes current",
       [&] {
         ds->UpdateAnswer = 4;
         store->UpdateRecord(buf);
         ds->UpdateAnswer = 0;
       },
       "PostUpdate(2)", 4},
      {"deleting in the middle keeps the number",
       [&] {
         store->SetRecordNo(3);
         store->DeleteRecord();
       },
       "PostDelete(3)", 3},
      {"deleting the last makes the new last current",
       [&] {
         store->SetRecordNo(store->RecordCount());
         store->DeleteRecord();
       },
       "PostDelete(7)", 6},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    ds->Calls.clear();
    step.Write();
    EXPECT_EQ(ds->Calls, std::vector<std::string>{step.Call});
    EXPECT_EQ(store->RecordNo(), step.RecordNo);
  }
  EXPECT_EQ(ds->RecordCount(), 6);
}

// One editing session per row: what the data set does, the Post* calls the
// owner receives, the current record and the owner's rows afterwards. An
// owner without RecordAfterCancel keeps the record after a cancel; one
// with it (CancelAnswer) puts the cursor where it answers.
TEST_F(VirtualDataSetTest, EditingSessionsCallTheOwnerInOrderWithTheirRecordNumbers) {
  struct TSession {
    const char* What;
    std::function<void(TRowDataSet*)> Run;
    std::vector<std::string> Calls;
    int RecNo;
    std::vector<int> Ids;
    std::optional<int> CancelAnswer = std::nullopt;
  };
  auto setId = [](TRowDataSet* ds, int id) { ds->FieldByName(u"ID")->SetAsInteger(id); };
  // Goes to record RecNo (0: stays), opens it with Begin (Insert, Edit or
  // Append), writes ID and posts.
  auto write = [&](TRowDataSet* ds, int recNo, void (TDataSet::*begin)(), int id) {
    if (recNo > 0) ds->SetRecNo(recNo);
    (ds->*begin)();
    setId(ds, id);
    ds->Post();
  };
  auto cancelAll = [&](TRowDataSet* ds) {
    ds->SetRecNo(3);
    ds->Insert();
    setId(ds, 100);
    ds->Cancel();
    ds->SetRecNo(4);
    ds->Edit();
    setId(ds, 100);
    ds->Cancel();
    ds->Append();
    ds->Cancel();
  };
  const std::vector<TSession> sessions = {
      {"append and post", [&](TRowDataSet* ds) { write(ds, 0, &TDataSet::Append, 100); }, {"PostInsert(6)"}, 6,
       {1, 2, 3, 4, 5, 100}},
      {"insert at 3 and post", [&](TRowDataSet* ds) { write(ds, 3, &TDataSet::Insert, 100); }, {"PostInsert(3)"}, 3,
       {1, 2, 100, 3, 4, 5}},
      {"the number PostInsert answers is the record shown",
       [&](TRowDataSet* ds) {
         ds->InsertAnswer = 1;
         write(ds, 4, &TDataSet::Insert, 100);
       },
       {"PostInsert(4)"}, 1, {100, 1, 2, 3, 4, 5}},
      {"edit and post", [&](TRowDataSet* ds) { write(ds, 2, &TDataSet::Edit, 20); }, {"PostUpdate(2)"}, 2,
       {1, 20, 3, 4, 5}},
      {"the number PostUpdate answers is the record shown",
       [&](TRowDataSet* ds) {
         ds->UpdateAnswer = 5;
         write(ds, 2, &TDataSet::Edit, 20);
       },
       {"PostUpdate(2)"}, 5, {1, 3, 4, 5, 20}},
      {"delete in the middle",
       [&](TRowDataSet* ds) {
         ds->SetRecNo(3);
         ds->Delete();
       },
       {"PostDelete(3)"}, 3, {1, 2, 4, 5}},
      {"delete the last",
       [&](TRowDataSet* ds) {
         ds->Last();
         ds->Delete();
       },
       {"PostDelete(5)"}, 4, {1, 2, 3, 4}},
      {"insert, edit and append cancelled", cancelAll, {"PostCancel(3)", "PostCancel(4)", "PostCancel(0)"}, 5,
       {1, 2, 3, 4, 5}},
      {"insert, edit and append cancelled, the owner answering the numbers given", cancelAll,
       {"PostCancel(3)", "RecordAfterCancel(3)", "PostCancel(4)", "RecordAfterCancel(4)", "PostCancel(0)",
        "RecordAfterCancel(0)"},
       5, {1, 2, 3, 4, 5}, 0},
      {"the number the owner answers after a cancelled edit is the record shown",
       [&](TRowDataSet* ds) {
         ds->SetRecNo(2);
         ds->Edit();
         setId(ds, 20);
         ds->Cancel();
       },
       {"PostCancel(2)", "RecordAfterCancel(2)"}, 5, {1, 2, 3, 4, 5}, 5},
      {"a cancelled append, without a current record, lands on the record the owner answers",
       [&](TRowDataSet* ds) {
         ds->Append();
         setId(ds, 100);
         ds->Cancel();
       },
       {"PostCancel(0)", "RecordAfterCancel(0)"}, 2, {1, 2, 3, 4, 5}, 2},
      {"an appended record posted in advance is updated after that",
       [&](TRowDataSet* ds) {
         ds->Append();
         setId(ds, 100);
         ds->DeferredPost();
         setId(ds, 101);
         ds->DeferredPost();
         setId(ds, 102);
         ds->Post();
       },
       {"PostInsert(6)", "PostUpdate(6)", "PostUpdate(6)"}, 6, {1, 2, 3, 4, 5, 102}},
  };
  for (const TSession& session : sessions) {
    SCOPED_TRACE(session.What);
    TRowDataSet* ds = nullptr;
    if (session.CancelAnswer) {
      auto* answering = MakeIds<TCancelAnsweringDataSet>(5);
      answering->CancelAnswer = *session.CancelAnswer;
      ds = answering;
    } else {
      ds = MakeIds(5);
    }
    ds->Open();
    session.Run(ds);
    EXPECT_EQ(ds->Calls, session.Calls);
    EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds->RecNo(), session.RecNo);
    EXPECT_EQ(Ids(ds), session.Ids);
    EXPECT_EQ(ds->RecordCount(), static_cast<int>(session.Ids.size()));
    if (ds->RecNo() > 0) {
      EXPECT_EQ(ds->FieldByName(u"ID")->AsInteger(), session.Ids[ds->RecNo() - 1]);
    }
  }
}

// The owner's error reaches the caller of Post or Delete and the record
// stays as it was: still being inserted, or still there.
TEST_F(VirtualDataSetTest, OwnersErrorPassesThroughPostAndDelete) {
  class TFailingDataSet : public TRowDataSet {
   public:
    using TRowDataSet::TRowDataSet;

   protected:
    void PostInsert(int&) override { throw Sys::Exception(u"no insert"); }
    void PostDelete(int) override { throw Sys::Exception(u"no delete"); }
  };
  auto* ds = Make<TFailingDataSet>();
  ds->AddDef(u"ID", TFieldType::ftInteger);
  ds->Rows = {{1}, {2}};
  ds->Open();
  ds->Append();
  ds->FieldByName(u"ID")->SetAsInteger(3);
  EXPECT_EQ(Text(MessageOf<Sys::Exception>([&] { ds->Post(); })), "no insert");
  EXPECT_EQ(ds->State(), TDataSetState::dsInsert);
  ds->Cancel();
  ds->First();
  EXPECT_EQ(Text(MessageOf<Sys::Exception>([&] { ds->Delete(); })), "no delete");
  EXPECT_EQ(ds->RecordCount(), 2);
  EXPECT_EQ(ds->FieldByName(u"ID")->AsInteger(), 1);
}

TEST_F(VirtualDataSetTest, UpdateOrDeleteWithoutACurrentRecordIsAnInternalError) {
  TRowDataSet* ds = MakeIds(2);
  ds->Open();
  TCustomVirtualDataSetData* store = ds->VirtualData();
  for (int recNo : {0, 3}) {
    SCOPED_TRACE(recNo);
    store->SetRecordNo(recNo);
    EXPECT_NE(AssertionOf([&] { store->UpdateRecord(ds->GetActiveRecBuf()); }).find("VirtualDataSet"),
              std::string::npos);
    EXPECT_NE(AssertionOf([&] { store->DeleteRecord(); }).find("VirtualDataSet"), std::string::npos);
  }
  EXPECT_TRUE(ds->Calls.empty());
}

TEST_F(VirtualDataSetTest, CancelAsksTheOwnerAfterTheDataSetsOwnCancel) {
  TRowDataSet* ds = MakeIds(5);
  ds->Open();
  ds->SetRecNo(3);
  ds->Insert();
  ds->FieldByName(u"ID")->SetAsInteger(99);
  ds->Cancel();
  ds->Edit();
  ds->FieldByName(u"ID")->SetAsInteger(98);
  ds->Cancel();
  EXPECT_EQ(ds->Calls, (std::vector<std::string>{"PostCancel(3)", "PostCancel(3)"}));
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds->FieldByName(u"ID")->AsInteger(), 3);
  EXPECT_EQ(ds->RecordCount(), 5);
}

TEST_F(VirtualDataSetTest, ReadOnlyOrClosedDataSetCannotBeModified) {
  TRowDataSet* ds = MakeIds(2);
  EXPECT_FALSE(ds->CanModify());
  ds->SetReadOnly(true);
  ds->Open();
  EXPECT_FALSE(ds->CanModify());
  EXPECT_EQ(Text(MessageOf<EDatabaseError>([&] { ds->Edit(); })), "Cannot modify a read-only dataset");
  EXPECT_EQ(Text(MessageOf<EDatabaseError>([&] { ds->Append(); })), "Cannot modify a read-only dataset");
  EXPECT_EQ(Text(MessageOf<EDatabaseError>([&] { ds->Delete(); })), "Cannot modify a read-only dataset");
  EXPECT_EQ(ds->RecordCount(), 2);
  ds->SetReadOnly(false);
  EXPECT_TRUE(ds->CanModify());
}

// --------------------------------------------------------- owned buffers

// Long heap texts live outside the heap's pooled blocks, and variants and
// blobs are objects of their own: a value a buffer loses or frees twice
// shows under the sanitizers.
TEST_F(VirtualDataSetTest, BuffersOwnHeapTextsVariantsAndBlobsThroughEditingScrollingAndClose) {
  THeapTextDataSet* ds = Make<THeapTextDataSet>();
  ds->AddDef(u"ID", TFieldType::ftInteger);
  ds->AddDef(u"HeapText", TFieldType::ftString, 4000);
  ds->AddDef(u"Var", TFieldType::ftVariant);
  ds->AddDef(u"Memo", TFieldType::ftMemo);
  auto longText = [](int i) { return Sys::String(3000, static_cast<char16_t>(u'a' + i % 26)); };
  for (int i = 1; i <= 30; ++i)
    ds->Rows.push_back({i, longText(i), Sys::String(u"v") + Sys::IntToStr(i), Sys::String(u"memo ") + Sys::IntToStr(i)});
  ShowInTenBuffers(ds);
  ds->Open();
  ASSERT_EQ(ds->RecordSet()->FieldByName(u"HeapText")->DataType(), sdtHeapString);

  auto setValues = [&](int i) {
    ds->FieldByName(u"HeapText")->SetAsString(longText(i));
    ds->FieldByName(u"Var")->SetValue(Sys::String(u"new"));
    ds->FieldByName(u"Memo")->SetAsString(u"new memo");
  };
  auto expectRow = [&](int id) {
    EXPECT_EQ(ds->FieldByName(u"ID")->AsInteger(), id);
    EXPECT_EQ(ds->FieldByName(u"HeapText")->AsString(), longText(id));
    EXPECT_EQ(Text(ds->FieldByName(u"Var")->AsString()), "v" + std::to_string(id));
    EXPECT_EQ(Text(ds->FieldByName(u"Memo")->AsString()), "memo " + std::to_string(id));
  };
  ds->SetRecNo(15);
  ds->Insert();
  setValues(7);
  ds->Cancel();
  expectRow(15);
  ds->Edit();
  setValues(8);
  ds->Cancel();
  expectRow(15);
  ds->Append();
  setValues(9);
  ds->Cancel();
  for (ds->First(); !ds->Eof(); ds->Next()) expectRow(ds->RecNo());
  // A deferred post keeps a copy of the record's values that borrows its
  // blob.
  ds->SetRecNo(20);
  ds->Edit();
  setValues(11);
  ds->DeferredPost();
  ds->FieldByName(u"Memo")->SetAsString(u"after");
  ds->Post();
  EXPECT_EQ(Text(ds->FieldByName(u"Memo")->AsString()), "after");
  EXPECT_EQ(ds->FieldByName(u"HeapText")->AsString(), longText(11));
  // A close ends the insert as Cancel does: the owner hears of it.
  ds->Last();
  ds->Insert();
  setValues(10);
  ds->Close();
  EXPECT_EQ(ds->Calls, (std::vector<std::string>{"PostCancel(15)", "PostCancel(15)", "PostCancel(0)", "PostUpdate(20)",
                                                "PostUpdate(20)", "PostCancel(30)"}));
}

}  // namespace
