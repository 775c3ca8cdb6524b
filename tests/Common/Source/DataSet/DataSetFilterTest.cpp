// The memory data set's filter text, filter options and OnFilterRecord,
// the find operations, IndexFieldNames with the range it cancels, and the
// calculated and internally calculated fields kept in the store.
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
using TestSupport::MessageOf;
using TestSupport::TRowStore;

namespace {

// A data set that can set a range the way key ranges do.
class TRangeDataSet : public TFRMemDataSet {
  SYS_CLASS(TRangeDataSet, TFRMemDataSet)
 public:
  using inherited::inherited;
  void SetTestRange(std::function<bool(void*)> Accept) {
    Data->FilterRangeFunc = TFilterFunc(std::move(Accept));
    FRanged = true;
    Data->FilterUpdated();
    Resync(TResyncMode{});
    First();
  }
};

// Records ID 1-5: Name "Ann", "bob", "Bea", "carl", "Cid"; K 10 * ID.
void FillRows(TData* store, void* buf, int i) {
  static const char16_t* names[] = {u"Ann", u"bob", u"Bea", u"carl", u"Cid"};
  store->PutFieldAsVariant(store->FieldByName(u"ID"), buf, i + 1);
  store->PutFieldAsVariant(store->FieldByName(u"Name"), buf, Sys::String(names[i]));
  store->PutFieldAsVariant(store->FieldByName(u"K"), buf, (i + 1) * 10);
}

class DataSetFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Ds = Sys::Make<TRangeDataSet>();
    Ds->SetName(u"Mem");
    Store = Sys::Make<TRowStore>();
    Store->FieldList = {{u"ID", sdtInteger}, {u"Name", sdtString, 10}, {u"K", sdtInteger}};
    Store->Rows = 5;
    Store->Fill = FillRows;
    Ds->SetRecordSet(Store);
  }
  void TearDown() override { Ds->Free(); }

  // The IDs the data set shows, in order; leaves it on the first record.
  std::string Ids() {
    std::string out;
    for (Ds->First(); !Ds->Eof(); Ds->Next()) out += (out.empty() ? "" : " ") + Ds->FieldByName(u"ID")->AsString().ToUtf8();
    Ds->First();
    return out;
  }
  int Id() { return Ds->FieldByName(u"ID")->AsInteger(); }

  TRangeDataSet* Ds = nullptr;
  TRowStore* Store = nullptr;
};

TEST_F(DataSetFilterTest, FilterTextOptionsAndEvent) {
  const TFilterOptions none, caseless{TFilterOption::foCaseInsensitive},
      whole{TFilterOption::foNoPartialCompare};
  auto evenIds = TFilterRecordEvent([](TDataSet* ds, bool& accept) { accept = ds->FieldByName(u"ID")->AsInteger() % 2 == 0; });
  struct TCase {
    const char* Name;
    const char16_t* Text;
    TFilterOptions Options;
    bool Event;
    const char* Ids;
  };
  const std::vector<TCase> cases = {
      {"text", u"K > 20", none, false, "3 4 5"},
      {"case-sensitive", u"Name = 'bob'", none, false, "2"},
      {"case-insensitive", u"Name = 'BOB'", caseless, false, "2"},
      {"partial", u"Name = 'B%'", none, false, "3"},
      {"partial, case-insensitive", u"Name = 'B%'", caseless, false, "2 3"},
      {"no partial compare", u"Name = 'B%'", whole, false, ""},
      {"event", u"", none, true, "2 4"},
      {"text and event", u"K > 20", none, true, "4"},
      {"blank text", u"  ", none, false, "1 2 3 4 5"},
  };
  for (bool openFirst : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (openFirst ? ", set while open" : ", set before opening"));
      TearDown();
      SetUp();
      if (openFirst) Ds->Open();
      Ds->SetFilterOptions(c.Options);
      Ds->SetFilter(c.Text);
      if (c.Event) Ds->SetOnFilterRecord(evenIds);
      Ds->SetFiltered(true);
      Ds->Open();
      EXPECT_EQ(Ids(), c.Ids);
      EXPECT_EQ(Ds->RecordCount(), static_cast<int>((std::string(c.Ids).size() + 1) / 2));
      // Off again: every record.
      Ds->SetFiltered(false);
      EXPECT_EQ(Ids(), "1 2 3 4 5");
    }
  }
}

TEST_F(DataSetFilterTest, ChangesWhileFilteredAndErrors) {
  Ds->SetFilter(u"K > 20");
  Ds->SetFiltered(true);
  Ds->Open();
  // A new text applies at once; a text the store refuses keeps the old.
  Ds->SetFilter(u"K < 30");
  EXPECT_EQ(Ids(), "1 2");
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { Ds->SetFilter(u"K <"); }), u"Illegal filter expression");
  EXPECT_EQ(Ds->Filter(), u"K < 30");
  EXPECT_EQ(Ids(), "1 2");
  // Setting Filtered to its value only ends the edit.
  Ds->Next();
  Ds->Edit();
  Ds->FieldByName(u"K")->SetAsInteger(25);
  Ds->SetFiltered(true);
  EXPECT_EQ(Ds->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Id(), 2);
  // Removing the event refilters as well.
  Ds->SetOnFilterRecord(TFilterRecordEvent([](TDataSet*, bool& accept) { accept = false; }));
  EXPECT_EQ(Ids(), "");
  Ds->SetOnFilterRecord(TFilterRecordEvent());
  EXPECT_EQ(Ids(), "1 2");
  // Closing and opening keeps the filter.
  Ds->Close();
  Ds->Open();
  EXPECT_EQ(Ids(), "1 2");
}

TEST_F(DataSetFilterTest, AnExceptionInOnFilterRecordIsReportedAndAccepts) {
  std::vector<std::string> reported;
  Sys::TApplicationExceptionHandler old = Sys::SetApplicationExceptionHandler(
      [&](Sys::TObject*, const std::exception& e) { reported.push_back(e.what()); });
  Ds->SetOnFilterRecord(TFilterRecordEvent([](TDataSet* ds, bool& accept) {
    accept = false;
    if (ds->FieldByName(u"ID")->AsInteger() == 3) throw Sys::Exception(u"bad record");
  }));
  Ds->SetFiltered(true);
  Ds->Open();
  EXPECT_EQ(Ids(), "3");
  EXPECT_FALSE(reported.empty());
  Sys::SetApplicationExceptionHandler(old);
}

TEST_F(DataSetFilterTest, FindOnAnUnfilteredDataSetUsesTheFilterForTheSearchOnly) {
  Ds->Open();
  Ds->SetFilter(u"K > 10");
  Ds->SetOnFilterRecord(TFilterRecordEvent([](TDataSet* ds, bool& accept) { accept = ds->FieldByName(u"ID")->AsInteger() != 4; }));
  EXPECT_FALSE(Ds->Filtered());
  struct TStep {
    const char* Name;
    std::function<bool()> Find;
    bool Found;
    int Id;
  };
  const std::vector<TStep> steps = {
      {"FindFirst", [&] { return Ds->FindFirst(); }, true, 2},
      {"FindNext", [&] { return Ds->FindNext(); }, true, 3},
      {"FindNext skips the event's refusal", [&] { return Ds->FindNext(); }, true, 5},
      {"FindNext at the end", [&] { return Ds->FindNext(); }, false, 5},
      {"FindPrior", [&] { return Ds->FindPrior(); }, true, 3},
      {"FindLast", [&] { return Ds->FindLast(); }, true, 5},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.Name);
    EXPECT_EQ(s.Find(), s.Found);
    EXPECT_EQ(Ds->Found(), s.Found);
    EXPECT_EQ(Id(), s.Id);
    EXPECT_EQ(Ds->RecordCount(), 5);
    EXPECT_FALSE(Ds->Filtered());
  }
  EXPECT_EQ(Ids(), "1 2 3 4 5");
  // Filtered, the search follows the filter as the data set shows it.
  Ds->SetFiltered(true);
  EXPECT_TRUE(Ds->FindLast());
  EXPECT_EQ(Id(), 5);
  EXPECT_TRUE(Ds->FindPrior());
  EXPECT_EQ(Id(), 3);
}

TEST_F(DataSetFilterTest, IndexFieldNamesOrdersAndCancelsARange) {
  Ds->Open();
  Ds->SetIndexFieldNames(u"Name");
  EXPECT_EQ(Ids(), "1 3 2 4 5");  // in the process collation
  Ds->SetTestRange([this](void* rec) {
    Sys::Variant k;
    Store->GetFieldAsVariant(Store->FieldByName(u"K"), rec, k);
    return k.AsInteger() > 30;
  });
  EXPECT_TRUE(Ds->Ranged());
  EXPECT_EQ(Ids(), "4 5");
  // A text the store refuses keeps the index and the range in force.
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { Ds->SetIndexFieldNames(u"Nope"); }), u"Field Nope not found");
  EXPECT_EQ(Ds->IndexFieldNames(), u"Name");
  EXPECT_TRUE(Ds->Ranged());
  EXPECT_EQ(Ids(), "4 5");
  Ds->SetIndexFieldNames(u"K DESC");
  EXPECT_FALSE(Ds->Ranged());
  EXPECT_EQ(Ids(), "5 4 3 2 1");
  // A posted record goes to its place.
  Ds->Append();
  Ds->FieldByName(u"ID")->SetAsInteger(6);
  Ds->FieldByName(u"K")->SetAsInteger(35);
  Ds->Post();
  EXPECT_EQ(Ds->RecNo(), 3);
  Ds->SetIndexFieldNames(u"");
  EXPECT_EQ(Ids(), "1 2 3 4 5 6");
}

// ------------------------------------------------------- calculated fields

class DataSetCalcTest : public DataSetFilterTest {
 protected:
  void SetUp() override {
    DataSetFilterTest::SetUp();
    for (const char16_t* name : {u"ID", u"K"}) {
      auto* f = Sys::Make<TIntegerField>();
      f->SetFieldName(name);
      f->SetDataSet(Ds);
    }
    Double = Sys::Make<TIntegerField>();
    Double->SetFieldName(u"Double");
    Double->SetFieldKind(TFieldKind::fkInternalCalc);
    Double->SetDefaultExpression(u"K * 2");
    Double->SetDataSet(Ds);
    Label = Sys::Make<TStringField>();
    Label->SetFieldName(u"Label");
    Label->SetSize(8);
    Label->SetFieldKind(TFieldKind::fkCalculated);
    Label->SetDataSet(Ds);
    Ds->SetOnCalcFields(TDataSetNotifyEvent([this](TDataSet* ds) {
      ++Calculations;
      Label->SetAsString(u"#" + ds->FieldByName(u"ID")->AsString());
    }));
  }
  TIntegerField* Double = nullptr;
  TStringField* Label = nullptr;
  int Calculations = 0;
};

TEST_F(DataSetCalcTest, CalculatedFieldsAreStoreFields) {
  Ds->Open();
  TFieldDescs* descs = Store->Fields();
  ASSERT_EQ(descs->Count(), 5);
  EXPECT_EQ(descs->Items(3)->Name(), u"Double");
  EXPECT_EQ(descs->Items(3)->FieldDescKind(), TFieldDescKind::fdkInternalCalc);
  EXPECT_EQ(descs->Items(4)->Name(), u"Label");
  EXPECT_EQ(descs->Items(4)->FieldDescKind(), TFieldDescKind::fdkCalculated);
  EXPECT_EQ(descs->Items(4)->DataType(), sdtString);
  EXPECT_EQ(descs->Items(4)->Length(), 8);
  EXPECT_EQ(Ds->GetFieldDesc(Label), descs->Items(4));
  std::string shown;
  for (Ds->First(); !Ds->Eof(); Ds->Next())
    shown += Double->AsString().ToUtf8() + Label->AsString().ToUtf8() + " ";
  EXPECT_EQ(shown, "20#1 40#2 60#3 80#4 100#5 ");
  EXPECT_GT(Calculations, 0);
  // An edit recomputes on the post's re-read.
  Ds->First();
  Ds->Edit();
  Ds->FieldByName(u"K")->SetAsInteger(1);
  Ds->Post();
  EXPECT_EQ(Double->AsInteger(), 2);
  EXPECT_FALSE(Ds->Modified());
  // Filters read both through the calculated area the store asks for.
  Ds->SetFilter(u"Double > 50 AND Label <> '#4'");
  Ds->SetFiltered(true);
  EXPECT_EQ(Ids(), "3 5");
}

// An internally calculated field, with or without a plain calculated
// field beside it: a new record leaves its formula alone (it is no
// default value), and a filter sees its computed values.
TEST_F(DataSetCalcTest, NewRecordsAndFiltersWithAnInternallyCalculatedField) {
  for (bool withLabel : {true, false}) {
    SCOPED_TRACE(withLabel ? "with a calculated field" : "alone");
    TearDown();
    SetUp();
    if (!withLabel) {
      Ds->SetOnCalcFields(nullptr);
      Label->Free();
      Label = nullptr;
    }
    Ds->Open();
    Ds->SetFilter(u"Double > 50");
    Ds->SetFiltered(true);
    EXPECT_EQ(Ids(), "3 4 5");
    Ds->SetFiltered(false);
    Ds->Append();
    Ds->FieldByName(u"ID")->SetAsInteger(6);
    Ds->FieldByName(u"K")->SetAsInteger(7);
    Ds->Post();
    EXPECT_EQ(Double->AsInteger(), 14);
    Ds->SetFilter(u"Double < 50");
    Ds->SetFiltered(true);
    EXPECT_EQ(Ids(), "1 2 6");
  }
}

// An index column that is internally calculated orders by the values the
// field computes now: a record holds only what its last read computed
// (nothing yet for a record loaded at opening), which an edit or a change
// of what the handler reads leaves behind.
TEST_F(DataSetCalcTest, AnInternallyCalculatedIndexColumnOrdersByTheComputedValues) {
  struct TCase {
    const char* Name;
    const char16_t* Index;
    bool BeforeOpening;
    const char* Ids;
  };
  // Double is 100 - K: 90 80 70 60 50 for IDs 1-5; Label is the parity.
  const std::vector<TCase> cases = {
      {"set before opening", u"Double", true, "5 4 3 2 1"},
      {"set while open", u"Double", false, "5 4 3 2 1"},
      {"behind a calculated column", u"Label; Double", false, "4 2 5 3 1"},
      {"in front of a data column", u"Double DESC;Name", false, "1 2 3 4 5"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    Double->SetDefaultExpression(u"100 - K");
    Ds->SetOnCalcFields(TDataSetNotifyEvent([this](TDataSet* ds) {
      Label->SetAsString(ds->FieldByName(u"ID")->AsInteger() % 2 == 0 ? u"even" : u"odd");
    }));
    if (c.BeforeOpening) Ds->SetIndexFieldNames(c.Index);
    Ds->Open();
    if (!c.BeforeOpening) Ds->SetIndexFieldNames(c.Index);
    EXPECT_EQ(Ids(), c.Ids);
  }

  // An edit and an append go to the place of their new values.
  TearDown();
  SetUp();
  Double->SetDefaultExpression(u"100 - K");
  Ds->SetIndexFieldNames(u"Double");
  Ds->Open();
  ASSERT_TRUE(Ds->Locate(u"ID", 3, {}));
  Ds->Edit();
  Ds->FieldByName(u"K")->SetAsInteger(5);
  Ds->Post();
  EXPECT_EQ(Double->AsInteger(), 95);
  EXPECT_EQ(Ds->RecNo(), 5);
  EXPECT_EQ(Ids(), "5 4 2 1 3");
  Ds->Append();
  Ds->FieldByName(u"ID")->SetAsInteger(6);
  Ds->FieldByName(u"K")->SetAsInteger(25);
  Ds->Post();
  EXPECT_EQ(Ds->RecNo(), 3);
  EXPECT_EQ(Ids(), "5 4 6 2 1 3");

  // Values the handler takes from outside the record: sorting again takes
  // them as they are now.
  TearDown();
  SetUp();
  int sign = 1;
  Double->SetDefaultExpression(u"");
  Ds->SetOnCalcFields(TDataSetNotifyEvent([&](TDataSet* ds) {
    if (ds->State() == TDataSetState::dsInternalCalc) Double->SetAsInteger(sign * ds->FieldByName(u"K")->AsInteger());
  }));
  Ds->Open();
  Ds->SetIndexFieldNames(u"Double");
  EXPECT_EQ(Ids(), "1 2 3 4 5");
  sign = -1;
  Ds->Refresh();
  EXPECT_EQ(Ids(), "5 4 3 2 1");
  sign = 1;
  Ds->SetIndexFieldNames(u"Double DESC");
  EXPECT_EQ(Ids(), "5 4 3 2 1");
}

// Locate and Lookup read an internally calculated field as computed now,
// by a scan and by the binary search of an index on it.
TEST_F(DataSetCalcTest, LocateAndLookupByAnInternallyCalculatedField) {
  for (const char16_t* index : {u"", u"Double", u"Double DESC"}) {
    SCOPED_TRACE(Sys::String(index).ToUtf8());
    TearDown();
    SetUp();
    Ds->SetIndexFieldNames(index);
    Ds->Open();
    EXPECT_TRUE(Ds->Locate(u"Double", 60, {}));
    EXPECT_EQ(Id(), 3);
    EXPECT_FALSE(Ds->Locate(u"Double", 30, {}));
    EXPECT_EQ(Id(), 3);
    EXPECT_EQ(Ds->Lookup(u"ID", 4, u"Double").AsInteger(), 80);
    EXPECT_EQ(Ds->Lookup(u"Double", 100, u"ID").AsInteger(), 5);
  }
}

// A key range on a calculated or internally calculated index column
// compares the values the fields compute now, whether the bounds come as
// values or are written into the key buffers through the fields; an edit
// that changes a computed value moves the record into or out of the range.
TEST_F(DataSetCalcTest, KeyRangesOnComputedIndexColumns) {
  // Double is K * 2: 20 40 60 80 100 for IDs 1-5; Label is "#" + ID.
  struct TCase {
    const char* Name;
    const char16_t* Index;
    std::vector<Sys::Variant> Start, End;
    bool ThroughFields;
    const char* Ids;
  };
  const std::vector<TCase> cases = {
      {"internally calculated", u"Double", {40}, {80}, false, "2 3 4"},
      {"internally calculated, descending", u"Double DESC", {80}, {40}, false, "4 3 2"},
      {"internally calculated, open end", u"Double", {60}, {}, false, "3 4 5"},
      {"internally calculated, through the fields", u"Double", {40}, {80}, true, "2 3 4"},
      {"calculated", u"Label", {u"#2"}, {u"#4"}, false, "2 3 4"},
      {"calculated, through the fields", u"Label", {u"#2"}, {u"#4"}, true, "2 3 4"},
      // Equal K on a bound: Double decides (50 > 40 puts ID 2 out, 70 < 80 ID 4).
      {"behind a data column", u"K;Double", {20, 50}, {40, 70}, false, "3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    Ds->SetIndexFieldNames(c.Index);
    Ds->Open();
    if (c.ThroughFields) {
      TField* key = Ds->FieldByName(c.Index);
      Ds->SetRangeStart();
      key->SetValue(c.Start[0]);
      Ds->SetRangeEnd();
      key->SetValue(c.End[0]);
      Ds->ApplyRange();
    } else {
      Ds->SetRange(c.Start, c.End);
    }
    EXPECT_EQ(Ids(), c.Ids);
  }

  // Edits under the range and before it: a record goes where its new
  // computed value puts it.
  TearDown();
  SetUp();
  Ds->SetIndexFieldNames(u"Double");
  Ds->Open();
  ASSERT_TRUE(Ds->Locate(u"ID", 1, {}));
  Ds->Edit();
  Ds->FieldByName(u"K")->SetAsInteger(25);
  Ds->Post();
  Ds->SetRange({40}, {80});
  EXPECT_EQ(Ids(), "2 1 3 4");
  ASSERT_TRUE(Ds->Locate(u"ID", 3, {}));
  Ds->Edit();
  Ds->FieldByName(u"K")->SetAsInteger(50);
  Ds->Post();
  EXPECT_EQ(Ids(), "2 1 4");
  Ds->CancelRange();
  EXPECT_EQ(Ids(), "2 1 4 3 5");
}

TEST_F(DataSetCalcTest, AnIllegalExpressionFailsTheRead) {
  Double->SetDefaultExpression(u"K *");
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { Ds->Open(); }), u"Illegal internal calc expression");
  EXPECT_FALSE(Ds->Active());
  Double->SetDefaultExpression(u"K + 1");
  Ds->Open();
  EXPECT_EQ(Double->AsInteger(), 11);
}

}  // namespace
