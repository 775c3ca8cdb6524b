// The memory data set over a linked record store: opening, scrolling through
// a ten-buffer data link and reading every store code through the typed
// field getters, writing in edit state, the two type-map tables, field
// definitions, blob streams, old values of a new record, clones, the
// errors and assertions, and an exception raised while the data set
// handles a store event.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Data.DB.Fields.h"
#include "Ferrin.Common.DataSet.h"
#include "Sys.DateUtils.h"
#include "Sys.Exceptions.h"
#include "Sys.FmtBcd.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"
#include "TestSupport.h"
#include "DataSetTestStore.h"
#include "VexMemDataTestStore.h"

using namespace Ferrin;
using namespace Data;
using TestSupport::MessageOf;
using TestSupport::TFilledStore;
using TestSupport::TTestField;

namespace {

// One field per store code the data set shows.
const std::vector<TTestField> AllCodes = {
    {u"S", sdtString, 20},         {u"HS", sdtHeapString, 20},    {u"W", sdtWideString, 20},
    {u"HW", sdtHeapWideString, 20}, {u"I8", sdtShortInt},          {u"I16", sdtSmallInt},
    {u"I32", sdtInteger},          {u"I64", sdtInt64},            {u"U8", sdtByte},
    {u"U16", sdtWord},             {u"U32", sdtLongWord},         {u"U64", sdtUInt64},
    {u"F32", sdtSingle},           {u"F64", sdtFloat},            {u"F80", sdtExtended},
    {u"Cur", sdtCurrency},         {u"Bcd", sdtBCD, 18, 4},       {u"Fmt", sdtFMTBCD, 20, 4},
    {u"D", sdtDate},               {u"T", sdtTime},               {u"DT", sdtDateTime},
    {u"TS", sdtSQLTimeStamp},      {u"TSO", sdtSQLTimeStampOffset}, {u"B", sdtBoolean},
    {u"By", sdtBytes, 4},          {u"VB", sdtVarBytes, 8},       {u"HVB", sdtHeapVarBytes, 8},
    {u"Blob", sdtBlob},            {u"Memo", sdtMemo},            {u"WMemo", sdtWideMemo},
    {u"V", sdtVariant},            {u"G", sdtGuid, 38}};

// The prefix and number are joined as UTF-8 and converted once, so Text("s", 3) yields the same s3
// that Expected builds for row 3.
Sys::String Text(const char* prefix, int i) { return Sys::Utf8ToString(prefix + std::to_string(i)); }

// The value each field of AllCodes holds in row i, as text.
std::string Expected(const std::string& name, int i) {
  // The result must match what FillAllCodes stores for the same row. A field added to AllCodes
  // needs a value in both places, or it is compared with the bare row number at the end.
  const std::string n = std::to_string(i);
  if (name == "S" || name == "HS") return "s" + n;
  if (name == "W" || name == "HW") return "w" + n;
  if (name == "Memo") return "memo " + n;
  if (name == "WMemo") return "wide " + n;
  if (name == "V") return "v" + n;
  // Only the last digit varies, which keeps the text at the 38 characters declared for G. Row 13
  // therefore ends in 3, the same as row 3.
  if (name == "G") return "{00000000-0000-0000-0000-00000000000" + std::to_string(i % 10) + "}";
  if (name == "B") return i % 2 ? "True" : "False";
  // The fill stores i + 0.5, and halves are exact in binary and in decimal, so the tests can
  // compare these values with == and need no tolerance.
  if (name == "F32" || name == "F64" || name == "F80" || name == "Cur" || name == "Bcd" || name == "Fmt")
    return std::to_string(i) + ".5";
  // This serves the integers and also the date, time and byte fields, because the scrolling test
  // turns those values back into the row number before it compares them.
  return n;
}

// Writes row i so that nearly every value can be traced back to i. TSO is deliberately not in the
// list of writes here, and the scrolling test expects it to read as null.
void FillAllCodes(TData* store, void* buf, int i) {
  // Every value goes in as a variant, so the store does the conversion to the native form of the
  // field and the tests later read that form back.
  auto put = [&](const char16_t* name, const Sys::Variant& v) { store->PutFieldAsVariant(store->FieldByName(name), buf, v); };
  for (const char16_t* name : {u"S", u"HS"}) put(name, Text("s", i));
  for (const char16_t* name : {u"W", u"HW"}) put(name, Text("w", i));
  for (const char16_t* name : {u"I8", u"I16", u"I32", u"I64", u"U8", u"U16", u"U32", u"U64"}) put(name, i);
  for (const char16_t* name : {u"F32", u"F64", u"F80", u"Cur", u"Bcd", u"Fmt"}) put(name, i + 0.5);
  // The whole part carries the row: row 3 stores 45003, and taking off 45000 gives 3 again.
  put(u"D", Sys::TDateTime(45000.0 + i));
  // A quarter of a day is six in the morning. It is the same in each row, so the reading side
  // checks the constant and cannot recover the row from it.
  put(u"T", Sys::TDateTime(0.25));
  put(u"DT", Sys::TDateTime(45000.25 + i));
  put(u"TS", Sys::VarSQLTimeStampCreate(Sys::DateTimeToSQLTimeStamp(Sys::TDateTime(45000.0 + i))));
  put(u"B", i % 2 == 1);
  // The first byte carries the row. The four bytes fill the declared size of By exactly.
  put(u"By", Sys::VarByteArrayOf(Sys::TBytes{uint8_t(i), 2, 3, 4}));
  // Two bytes go into fields declared with room for eight, so a getter that returned the capacity
  // and not the stored length would be caught by the size check.
  for (const char16_t* name : {u"VB", u"HVB"}) put(name, Sys::VarByteArrayOf(Sys::TBytes{uint8_t(i), 9}));
  put(u"Memo", Text("memo ", i));
  put(u"WMemo", Text("wide ", i));
  put(u"Blob", Text("blob ", i));
  put(u"V", Text("v", i));
  put(u"G", Sys::Utf8ToString("{00000000-0000-0000-0000-00000000000" + std::to_string(i % 10) + "}"));
}

// Counts the notifications that arrive through a data source. The overrides do not call the
// inherited methods, so counting is the only effect.
class TEventLink : public TDataLink {
  SYS_CLASS(TEventLink, TDataLink)
 public:
  int Changed = 0, Scrolled = 0;

 protected:
  void DataSetChanged() override { ++Changed; }
  void DataSetScrolled(int) override { ++Scrolled; }
};

// Fixture that owns the data sets built by Make. A test that creates a data set, link or source in
// another way has to free it itself.
class DataSetTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // This also runs after a failed ASSERT. The data sets go in the order they were made, so a
    // source made before its clone is freed before it.
    for (TFRMemDataSet* ds : Made) ds->Free();
  }
  // A data set over a new store of FieldList filled with Rows rows.
  TFRMemDataSet* Make(std::vector<TTestField> FieldList, int Rows = 0,
                      std::function<void(TData*, void*, int)> Fill = nullptr) {
    // The rows and the fill function are handed over before the store is attached. Tests that also
    // need FieldSetup put it on the store after Make and before Open.
    auto* store = Sys::Make<TFilledStore>();
    store->FieldList = std::move(FieldList);
    store->Rows = Rows;
    store->Fill = std::move(Fill);
    auto* ds = Sys::Make<TFRMemDataSet>();
    // The name is part of the checked results: database errors are expected with the prefix "Mem:
    // ".
    ds->SetName(u"Mem");
    ds->SetRecordSet(store);
    Made.push_back(ds);
    return ds;
  }
  std::vector<TFRMemDataSet*> Made;
};

// The assertion text without its source and line, and the source.
std::string AssertionOf(const std::function<void()>& f) {
  // The message comes back whole. Callers compare only the part before " (VexMemDS, line", and
  // when that tail is absent find returns npos and substr keeps the full text.
  try {
    // Only assertion failures are caught. Another exception type passes through and fails the test
    // with its own message.
    f();
  } catch (const Sys::EAssertionFailed& e) {
    return e.Message().ToUtf8();
  }
  // Reached when f raised nothing, so a missing assertion shows up as a readable mismatch in the
  // caller's comparison.
  return "(no error)";
}

// Reads 25 rows through a window of ten buffers, so the records have to be shifted through the
// buffers while every field is compared on every row. Navigation and the order of the open and
// close events follow.
TEST_F(DataSetTest, OpensScrollsThroughTenBuffersReadsEveryCodeAndCloses) {
  TFRMemDataSet* ds = Make(AllCodes, 25, FillAllCodes);
  std::vector<std::string> events;
  // Builds a handler that records its label together with the state the data set has at that
  // moment. The handlers write to the local vector by reference, so they must not fire after the
  // test body returns; the Close below comes before TearDown.
  auto note = [&](const char* what) {
    return TDataSetNotifyEvent([&events, what](TDataSet* d) {
      events.push_back(what + std::string(d->State() == TDataSetState::dsBrowse ? "/browse" : "/other"));
    });
  };
  ds->SetBeforeOpen(note("BeforeOpen"));
  ds->SetAfterOpen(note("AfterOpen"));
  ds->SetBeforeClose(note("BeforeClose"));
  ds->SetAfterClose(note("AfterClose"));
  auto* source = Sys::Make<TDataSource>();
  source->SetDataSet(ds);
  auto* link = Sys::Make<TEventLink>();
  // The window size is fixed before the link is connected and the data set opened, so the buffers
  // are laid out for ten records from the start.
  link->SetBufferCount(10);
  link->SetDataSource(source);

  ds->Open();
  EXPECT_EQ(ds->FieldCount(), static_cast<int>(AllCodes.size()));
  EXPECT_EQ(ds->RecordCount(), 25);
  EXPECT_EQ(ds->BookmarkSize(), static_cast<int>(sizeof(TRecBookmark)));
  // With 25 rows in the store all ten buffers are filled; the link counts buffered records, not
  // the rows of the data set.
  EXPECT_EQ(link->RecordCount(), 10);
  int row = 0;
  // row counts from 0, as the fill does, while RecNo counts from 1. Keeping a separate counter
  // also shows a skipped or repeated record.
  for (; !ds->Eof(); ds->Next(), ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(ds->RecNo(), row + 1);
    for (TField* f : *ds->Fields()) {
      const std::string name = f->FieldName().ToUtf8();
      // Expected has no case for Blob and would answer with the bare number, so the text is
      // checked here and the rest of the chain is skipped.
      if (name == "Blob") {
        EXPECT_EQ(f->AsString().ToUtf8(), "blob " + std::to_string(row));
        continue;
      }
      std::string got;
      // Each branch reads through the getter that suits the type and reduces the value to the text
      // Expected gives. For D in row 3 that is 45003 - 45000 = 3. Where the value cannot yield the
      // row, as for T or the null TSO, a correct value is replaced by the row number and a wrong
      // one by a message.
      if (name == "D") got = std::to_string(static_cast<int>(f->AsDateTime().Value()) - 45000);
      else if (name == "T") got = f->AsDateTime().Value() == 0.25 ? std::to_string(row) : "bad time";
      else if (name == "DT") got = f->AsFloat() == 45000.25 + row ? std::to_string(row) : "bad date-time";
      else if (name == "TS") got = std::to_string(static_cast<int>(Sys::SQLTimeStampToDateTime(f->AsSQLTimeStamp()).Value()) - 45000);
      else if (name == "TSO") got = f->IsNull() ? std::to_string(row) : "not null";
      else if (name == "By") got = std::to_string(f->AsBytes()[0]) + (f->AsBytes().size() == 4 ? "" : " wrong size");
      else if (name == "VB" || name == "HVB") got = std::to_string(f->AsBytes()[0]) + (f->AsBytes().size() == 2 ? "" : " wrong size");
      else if (name == "B") got = f->AsBoolean() ? "True" : "False";
      else if (name == "F32" || name == "F64" || name == "F80" || name == "Cur")
        got = f->AsFloat() == row + 0.5 ? std::to_string(row) + ".5" : f->AsString().ToUtf8();
      else if (name == "Bcd" || name == "Fmt")
        got = f->AsCurrency() == Sys::Currency(row + 0.5) ? std::to_string(row) + ".5" : f->AsString().ToUtf8();
      else if (name.rfind("I", 0) == 0 || name.rfind("U", 0) == 0) got = std::to_string(f->AsLargeInt());
      else got = f->AsString().ToUtf8();
      EXPECT_EQ(got, Expected(name, row)) << name;
    }
  }
  // Guards the loop itself: had Eof come early, the comparisons inside would have passed on fewer
  // rows.
  EXPECT_EQ(row, 25);
  // Shows that moving past the tenth record was reported to the link as scrolling.
  EXPECT_GT(link->Scrolled, 0);
  ds->First();
  EXPECT_EQ(ds->FieldByName(u"I32")->AsInteger(), 0);
  ds->Last();
  EXPECT_EQ(ds->FieldByName(u"I32")->AsInteger(), 24);
  // Record numbers start at 1 and the filled values at 0, so record 13 holds 12.
  ds->SetRecNo(13);
  EXPECT_EQ(ds->FieldByName(u"I32")->AsInteger(), 12);
  // The cursor is moved away before the jump back, so the 12 read afterwards can only come from
  // the bookmark having been followed.
  const TBookmark mark = ds->Bookmark();
  ds->First();
  ds->GotoBookmark(mark);
  EXPECT_EQ(ds->FieldByName(u"I32")->AsInteger(), 12);
  EXPECT_TRUE(ds->BookmarkValid(mark));
  ds->Close();
  // BeforeOpen and AfterClose see a state other than browse, while AfterOpen and BeforeClose see
  // browse: the data set is still readable when BeforeClose runs.
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeOpen/other", "AfterOpen/browse", "BeforeClose/browse",
                                              "AfterClose/other"}));
  EXPECT_EQ(ds->FieldCount(), 0);  // default fields go with the close
  // The link refers to the source, so it is freed first. The data set itself is left to TearDown.
  link->Free();
  source->Free();
}

// The typed getters read through ReadFieldData, which copies the value out
// of the record in place: it must answer and fill exactly what GetData's
// buffer gets, for every native form, for a null record, and in edit state.
TEST_F(DataSetTest, ReadFieldDataCopiesWhatGetDataReads) {
  // The first record is filled as row 7, not row 0, so that the integers are non-zero and B is
  // true. A getter that copied nothing into a zeroed buffer would then be noticed.
  TFRMemDataSet* ds = Make(AllCodes, 2, [](TData* s, void* b, int i) {
    if (i == 0) FillAllCodes(s, b, 7);  // record 2 stays all null
  });
  ds->Open();
  auto compare = [&](const char* where) {
    for (TField* f : *ds->Fields()) {
      // The comparison is byte by byte over DataSize, so blob and variant fields are left out of
      // it.
      if (f->IsBlob() || f->DataType() == TFieldType::ftVariant) continue;
      SCOPED_TRACE(std::string(where) + " " + f->FieldName().ToUtf8());
      TValueBuffer viaGetData(static_cast<std::size_t>(f->DataSize()));
      const bool notNull = f->GetData(viaGetData);
      std::vector<uint8_t> inPlace(static_cast<std::size_t>(f->DataSize()), 0);
      // Both paths must agree on whether there is a value before their bytes are worth comparing.
      EXPECT_EQ(ds->ReadFieldData(f, inPlace.data()), notNull);
      // A null buffer asks only whether the field has a value; the answer must be the same as with
      // a buffer.
      EXPECT_EQ(ds->ReadFieldData(f, nullptr), notNull);
      // For a null field the buffer contents are not compared, only the answers above.
      if (notNull) {
        EXPECT_EQ(inPlace, std::vector<uint8_t>(viaGetData.Data(), viaGetData.Data() + viaGetData.size()));
      }
    }
  };
  compare("filled");
  ds->Next();
  compare("null");
  ds->First();
  ds->Edit();
  // One value is replaced by a longer text, one becomes negative and one is cleared, so the third
  // pass sees all three kinds of change. Reading the stored record in place of the edit buffer
  // would fail the checks after it.
  ds->FieldByName(u"S")->SetAsString(u"edited");
  ds->FieldByName(u"I16")->SetAsInteger(-3);
  ds->FieldByName(u"D")->Clear();
  compare("editing");
  EXPECT_EQ(ds->FieldByName(u"S")->AsString(), u"edited");
  EXPECT_EQ(ds->FieldByName(u"I16")->AsInteger(), -3);
  EXPECT_TRUE(ds->FieldByName(u"D")->IsNull());
  ds->Cancel();
}

// Works on the middle record, whose values are known from row 1, writes nearly every field and
// reads it back at once, then relies on Cancel to bring the old values back.
TEST_F(DataSetTest, EditWritesEveryFieldIntoTheActiveBufferAndCancelRestores) {
  TFRMemDataSet* ds = Make(AllCodes, 3, FillAllCodes);
  ds->Open();
  ds->Next();
  ds->Edit();
  ASSERT_EQ(ds->State(), TDataSetState::dsEdit);
  for (TField* f : *ds->Fields()) {
    SCOPED_TRACE(f->FieldName().ToUtf8());
    const std::string name = f->FieldName().ToUtf8();
    // These types are not set from a simple text or number here. By gets its own check with
    // SetAsBytes after the loop.
    if (name == "TSO" || name == "TS" || name == "G" || name == "By" || name == "VB" || name == "HVB") continue;
    if (name == "B") {
      // Row 1 holds true, so writing false is a real change.
      f->SetAsBoolean(false);
      EXPECT_FALSE(f->AsBoolean());
    } else if (name == "D" || name == "DT") {
      f->SetAsDateTime(Sys::TDateTime(46000.0));
      EXPECT_EQ(f->AsDateTime().Value(), 46000.0);
    } else if (name == "T") {
      f->SetAsDateTime(Sys::TDateTime(0.5));
      // The prefix test also takes in F32, F64 and F80. The value 7.25 is exact in binary and
      // needs only two of the four decimals of Bcd and Fmt, so it survives each conversion
      // unchanged.
      EXPECT_EQ(f->AsDateTime().Value(), 0.5);
    } else if (name == "Bcd" || name == "Fmt" || name == "Cur" || name.rfind("F", 0) == 0) {
      f->SetAsFloat(7.25);
      EXPECT_EQ(f->AsFloat(), 7.25);
    } else if (name.rfind("I", 0) == 0 || name.rfind("U", 0) == 0) {
      // 77 fits every integer width in the list, including the signed 8-bit one.
      f->SetAsInteger(77);
      EXPECT_EQ(f->AsInteger(), 77);
    } else {
      // What is left are the string, memo and blob fields and the variant, which all take text.
      f->SetAsString(u"new");
      EXPECT_EQ(f->AsString(), u"new");
    }
  }
  ds->FieldByName(u"By")->SetAsBytes(Sys::TBytes{9, 8, 7, 6});
  EXPECT_EQ(ds->FieldByName(u"By")->AsBytes()[3], 6);
  ds->FieldByName(u"I32")->Clear();
  EXPECT_TRUE(ds->FieldByName(u"I32")->IsNull());
  ds->Cancel();
  // The three fields checked were written in different ways: one cleared, one heap string, one
  // memo. All must show row 1 again, so Cancel has to restore values kept outside the fixed part
  // of the record too.
  EXPECT_EQ(ds->FieldByName(u"I32")->AsInteger(), 1);
  EXPECT_EQ(ds->FieldByName(u"HS")->AsString(), u"s1");
  EXPECT_EQ(ds->FieldByName(u"Memo")->AsString(), u"memo 1");
}

TEST_F(DataSetTest, WritesOutsideEditingAndToReadOnlyFieldsAreRefused) {
  TFRMemDataSet* ds = Make({{u"ID", sdtInteger}, {u"RO", sdtInteger}}, 1,
                           [](TData* s, void* b, int) { s->PutFieldAsVariant(s->FieldByName(u"ID"), b, 1); });
  // Entries go by field position and a null entry leaves its field as it is, so only RO becomes
  // read-only.
  static_cast<TFilledStore*>(ds->RecordSet())->FieldSetup = {nullptr, [](TFieldDesc* d) { d->SetReadOnly(true); }};
  ds->Open();
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds->FieldByName(u"ID")->SetAsInteger(2); }),
            u"Mem: Dataset not in edit or insert mode");
  // Edit comes first so that the refusal that follows is due to the field and not to the state.
  ds->Edit();
  EXPECT_TRUE(ds->FieldByName(u"RO")->ReadOnly());
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds->FieldByName(u"RO")->SetAsInteger(2); }),
            u"Mem: Field 'RO' cannot be modified");
  ds->Cancel();
}

// A record being appended has no earlier version, so its old values are null even after new ones
// were written, while the normal getters return the new ones.
TEST_F(DataSetTest, OldValuesOfANewRecordReadAsNull) {
  TFRMemDataSet* ds = Make({{u"ID", sdtInteger}, {u"S", sdtHeapString, 10}}, 2,
                           [](TData* s, void* b, int i) { s->PutFieldAsVariant(s->FieldByName(u"ID"), b, i); });
  ds->Open();
  ds->Append();
  ds->FieldByName(u"ID")->SetAsInteger(5);
  ds->FieldByName(u"S")->SetAsString(u"abc");
  EXPECT_TRUE(Sys::VarIsNull(ds->FieldByName(u"ID")->OldValue()));
  EXPECT_TRUE(Sys::VarIsNull(ds->FieldByName(u"S")->OldValue()));
  EXPECT_EQ(ds->FieldByName(u"ID")->AsInteger(), 5);
  ds->Cancel();
  // Cancel drops the appended record, so the count is that of the two filled rows.
  EXPECT_EQ(ds->RecordCount(), 2);
  // Closing with a new record open releases its values.
  ds->Insert();
  // A heap string is used because its value needs storage of its own beyond the record, which
  // Close must release without a Post or Cancel.
  ds->FieldByName(u"S")->SetAsString(u"gone");
  ds->Close();
}

// The codes are written as plain numbers, so the table is pinned by value and renumbering a
// constant would show. Several codes share a type, such as 1 and 2 or 10 and 14, so the mapping
// cannot be inverted without loss.
TEST(FieldTypeMapTest, StoreCodesToFieldTypes) {
  const TFieldTypeMap* map = TFieldTypeMap::Instance();
  const std::vector<std::pair<StoreDataType, TFieldType>> cases = {
      {0, TFieldType::ftUnknown},     {1, TFieldType::ftString},        {2, TFieldType::ftString},
      {3, TFieldType::ftWideString},  {4, TFieldType::ftWideString},    {7, TFieldType::ftShortint},
      {8, TFieldType::ftSmallint},    {9, TFieldType::ftInteger},       {10, TFieldType::ftLargeint},
      {11, TFieldType::ftByte},       {12, TFieldType::ftWord},         {13, TFieldType::ftLongWord},
      {14, TFieldType::ftLargeint},   {15, TFieldType::ftSingle},       {16, TFieldType::ftFloat},
      {17, TFieldType::ftExtended},   {18, TFieldType::ftCurrency},     {19, TFieldType::ftBCD},
      {20, TFieldType::ftFMTBcd},     {21, TFieldType::ftDate},         {22, TFieldType::ftTime},
      {23, TFieldType::ftDateTime},   {24, TFieldType::ftTimeStamp},    {25, ftStoreTimeStampOffset},
      {26, TFieldType::ftBoolean},    {27, TFieldType::ftBytes},        {28, TFieldType::ftVarBytes},
      {30, TFieldType::ftVarBytes},   {31, TFieldType::ftBlob},         {32, TFieldType::ftMemo},
      {33, TFieldType::ftWideMemo},   {34, TFieldType::ftVariant},      {35, TFieldType::ftADT},
      {36, TFieldType::ftReference},  {37, TFieldType::ftArray},        {38, TFieldType::ftDataSet},
      {39, TFieldType::ftGuid},       {40, TFieldType::ftCursor}};
  for (const auto& [code, type] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(map->GetFieldType(code), type);
  }
  // 5, 6 and 29 are gaps in the table above and 41 lies just past its last code. Such codes raise
  // an assertion and are not reported as ftUnknown, which is the answer for code 0 only.
  for (StoreDataType code : {5, 6, 29, 41}) {
    SCOPED_TRACE(code);
    const std::string text = AssertionOf([&] { map->GetFieldType(code); });
    EXPECT_EQ(text.substr(0, text.find(" (VexMemDS, line")), "Unknown data type");
  }
}

// The way back picks one code where several share a type: ftString gives 1 and never 2, ftVarBytes
// gives 28 and not 30. Types that have no store code give 0 and raise nothing.
TEST(FieldTypeMapTest, FieldTypesToStoreCodes) {
  const TFieldTypeMap* map = TFieldTypeMap::Instance();
  // Sub is the store code of the wanted narrower type, with 0 for none. For example ftSmallint
  // with 7 gives 7, while ftLargeint with 14 falls back to its usual 10.
  struct Case {
    TFieldType Type;
    StoreDataType Sub;
    int32_t Code;
  };
  const std::vector<Case> cases = {
      {TFieldType::ftString, 0, 1},         {TFieldType::ftFixedChar, 0, 1},   {TFieldType::ftWideString, 0, 3},
      {TFieldType::ftFixedWideChar, 0, 3},  {TFieldType::ftShortint, 0, 7},    {TFieldType::ftSmallint, 0, 8},
      {TFieldType::ftInteger, 0, 9},        {TFieldType::ftAutoInc, 0, 9},     {TFieldType::ftLargeint, 0, 10},
      {TFieldType::ftByte, 0, 11},          {TFieldType::ftWord, 0, 12},       {TFieldType::ftLongWord, 0, 13},
      {TFieldType::ftSingle, 0, 15},        {TFieldType::ftFloat, 0, 16},      {TFieldType::ftExtended, 0, 17},
      {TFieldType::ftCurrency, 0, 18},      {TFieldType::ftBCD, 0, 19},        {TFieldType::ftFMTBcd, 0, 20},
      {TFieldType::ftDate, 0, 21},          {TFieldType::ftTime, 0, 22},       {TFieldType::ftDateTime, 0, 23},
      {TFieldType::ftTimeStamp, 0, 24},     {TFieldType::ftTimeStampOffset, 0, 25}, {ftStoreTimeStampOffset, 0, 25},
      {TFieldType::ftBoolean, 0, 26},       {TFieldType::ftBytes, 0, 27},      {TFieldType::ftVarBytes, 0, 28},
      {TFieldType::ftBlob, 0, 31},          {TFieldType::ftGraphic, 0, 31},    {TFieldType::ftMemo, 0, 32},
      {TFieldType::ftFmtMemo, 0, 32},       {TFieldType::ftWideMemo, 0, 33},   {TFieldType::ftVariant, 0, 34},
      {TFieldType::ftADT, 0, 35},           {TFieldType::ftReference, 0, 36},  {TFieldType::ftArray, 0, 37},
      {TFieldType::ftDataSet, 0, 38},       {TFieldType::ftGuid, 0, 39},       {TFieldType::ftCursor, 0, 40},
      {TFieldType::ftUnknown, 0, 0},        {TFieldType::ftOraBlob, 0, 0},     {TFieldType::ftInterface, 0, 0},
      {TFieldType::ftObject, 0, 0},         {ftStoreXml, 0, 0},
      // Sub-types narrow 16-bit integers, large integers and doubles only.
      {TFieldType::ftSmallint, 7, 7},       {TFieldType::ftSmallint, 11, 11},  {TFieldType::ftLargeint, 13, 13},
      {TFieldType::ftFloat, 15, 15},        {TFieldType::ftLargeint, 14, 10},  {TFieldType::ftString, 7, 1},
      {TFieldType::ftInteger, 7, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.Type)) + "/" + std::to_string(c.Sub));
    EXPECT_EQ(map->GetDataType(c.Type, c.Sub), c.Code);
  }
}

TEST_F(DataSetTest, FieldDefinitionsFromTheStoreFields) {
  TFRMemDataSet* ds = Make({{u"Name", sdtString, 0},
                            {u"Code", sdtWideString, 12},
                            {u"Amount", sdtBCD, 18, 4},
                            {u"Count", sdtInteger, 10},
                            {u"Raw", sdtBytes, 6},
                            {u"Memo", sdtMemo},
                            {u"Secret", sdtInteger}});
  // One entry for each field in order: Name is required, Code is read-only and fixed, the next
  // four stay as they are and Secret is hidden.
  static_cast<TFilledStore*>(ds->RecordSet())->FieldSetup = {
      [](TFieldDesc* d) { d->SetRequired(true); },
      [](TFieldDesc* d) {
        d->SetReadOnly(true);
        d->SetFixed(true);
      },
      nullptr, nullptr, nullptr, nullptr, [](TFieldDesc* d) { d->SetHidden(true); }};
  ds->Open();
  // The expected definition of one store field. Size and Precision depend on the type, so they are
  // not simply the two numbers given to Make.
  struct Row {
    const char* Name;
    TFieldType Type;
    int Size, Precision;
    bool Required, ReadOnly, Hidden, Fixed;
  };
  // Amount was declared with 18 and 4: its scale becomes Size 4 and its digits become Precision
  // 18. The 10 of Count goes to Precision and leaves Size 0. Name was declared with size 0 and
  // gets 1.
  const std::vector<Row> rows = {{"Name", TFieldType::ftString, 1, 0, true, false, false, false},
                                 {"Code", TFieldType::ftWideString, 12, 0, false, true, false, true},
                                 {"Amount", TFieldType::ftBCD, 4, 18, false, false, false, false},
                                 {"Count", TFieldType::ftInteger, 0, 10, false, false, false, false},
                                 {"Raw", TFieldType::ftBytes, 6, 0, false, false, false, false},
                                 {"Memo", TFieldType::ftMemo, 0, 0, false, false, false, false},
                                 {"Secret", TFieldType::ftInteger, 0, 0, false, false, true, false}};
  // An ASSERT, because the loop indexes the definitions by the same positions.
  ASSERT_EQ(ds->FieldDefs()->Count(), static_cast<int>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.Name);
    TFieldDef* def = ds->FieldDefs()->Items(static_cast<int>(i));
    EXPECT_EQ(def->Name().ToUtf8(), r.Name);
    EXPECT_EQ(def->DataType(), r.Type);
    EXPECT_EQ(def->Size(), r.Size);
    EXPECT_EQ(def->Precision(), r.Precision);
    EXPECT_EQ(def->Required(), r.Required);
    EXPECT_EQ(def->Attributes().Contains(TFieldAttribute::faReadonly), r.ReadOnly);
    EXPECT_EQ(def->Attributes().Contains(TFieldAttribute::faHiddenCol), r.Hidden);
    EXPECT_EQ(def->Attributes().Contains(TFieldAttribute::faFixed), r.Fixed);
    // Field numbers start at 1, in store order, and the hidden column has one as well.
    EXPECT_EQ(def->FieldNo(), static_cast<int>(i) + 1);
  }
  // A hidden column gets no default field.
  EXPECT_EQ(ds->FindField(u"Secret"), nullptr);
  // Definitions asked of a closed data set come from the store's fields.
  ds->Close();
  // The definitions left from the open are removed first, so what Update produces must have been
  // built anew.
  ds->FieldDefs()->Clear();
  ds->FieldDefs()->Update();
  EXPECT_FALSE(ds->Active());
  ASSERT_EQ(ds->FieldDefs()->Count(), static_cast<int>(rows.size()));
  EXPECT_EQ(ds->FieldDefs()->Items(2)->DataType(), TFieldType::ftBCD);
  // Without local constraints a required store field makes no required
  // definition.
  TFRMemDataSet* loose = Make({{u"Name", sdtString, 0}});
  static_cast<TFilledStore*>(loose->RecordSet())->FieldSetup = {[](TFieldDesc* d) { d->SetRequired(true); }};
  // Has to be set before Open, since opening is what builds the definitions.
  loose->SetLocalConstraints(false);
  loose->Open();
  EXPECT_FALSE(loose->FieldDefs()->Items(0)->Required());
}

// Fields created by hand before the open replace the default ones: Extra gets no field, so the
// count is 2 and its descriptor is not updateable, while that of ID is.
TEST_F(DataSetTest, PersistentFieldsTakeTheStoreSizesAndMarkTheUpdateableDescriptors) {
  TFRMemDataSet* ds = Make({{u"ID", sdtInteger}, {u"Name", sdtString, 20}, {u"Extra", sdtInteger}}, 1,
                           [](TData* s, void* b, int) {
                             s->PutFieldAsVariant(s->FieldByName(u"ID"), b, 7);
                             s->PutFieldAsVariant(s->FieldByName(u"Name"), b, Sys::String(u"a long enough name"));
                           });
  auto* id = Sys::Make<TIntegerField>();
  id->SetFieldName(u"ID");
  id->SetDataSet(ds);
  auto* name = Sys::Make<TStringField>();
  name->SetFieldName(u"Name");
  // Deliberately too small. Opening must replace it with the store's 20, or the 18 characters of
  // the stored name would not fit.
  name->SetSize(5);
  name->SetDataSet(ds);
  ds->DataSetService();
  ds->Open();
  EXPECT_EQ(ds->FieldCount(), 2);
  EXPECT_EQ(name->Size(), 20);
  EXPECT_EQ(name->AsString(), u"a long enough name");
  EXPECT_EQ(id->AsInteger(), 7);
  EXPECT_TRUE(ds->GetFieldDesc(u"ID")->Updateable());
  EXPECT_FALSE(ds->GetFieldDesc(u"Extra")->Updateable());
}

TEST_F(DataSetTest, AStoreFieldWithoutFieldTypeIsNotSupported) {
  TFRMemDataSet* ds = Make({{u"ID", sdtInteger}, {u"X", sdtUnknown}});
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds->Open(); }), u"Mem: Data type is not supported");
  // The open fails part way, and the data set must be left closed and not half active.
  EXPECT_FALSE(ds->Active());
}

TEST_F(DataSetTest, ErrorsAndAssertions) {
  TFRMemDataSet* ds = Make({{u"ID", sdtInteger}, {u"Memo", sdtMemo}}, 1,
                           [](TData* s, void* b, int) { s->PutFieldAsVariant(s->FieldByName(u"ID"), b, 1); });
  // Checked before Prepare, as the same call must pass without an error once Prepare has run.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds->CheckPrepared(); }), u"Mem: DataSet is not prepared");
  ds->Prepare();
  EXPECT_TRUE(ds->Prepared());
  ds->CheckPrepared();
  ds->Open();
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds->GetBlob(ds->FieldByName(u"ID")); }), u"Mem: Field is not BLOB");
  // The fill writes only ID, so the memo is null here, and still a blob object is returned.
  EXPECT_NE(ds->GetBlob(u"Memo"), nullptr);
  // This message carries no "Mem: " prefix, unlike the database errors around it.
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { ds->GetFieldDesc(u"Nope"); }), u"Field Nope not found");

  TFRMemDataSet* other = Make({{u"ID", sdtInteger}}, 1);
  other->Open();
  auto cut = [](const std::string& s) { return s.substr(0, s.find(" (VexMemDS, line")); };
  EXPECT_EQ(cut(AssertionOf([&] { ds->GetFieldDesc(other->FieldByName(u"ID")); })), "Wrong DataSet");
  // The cast selects the overload that takes a field; a bare nullptr would not say whether a field
  // or a name is meant.
  EXPECT_EQ(cut(AssertionOf([&] { ds->GetFieldDesc(static_cast<const TField*>(nullptr)); })), "Field cannot be nil");
  // Has no record set, which both following assertions depend on. It is not made by Make, so it is
  // freed by hand below.
  auto* bare = Sys::Make<TFRMemDataSet>();
  EXPECT_EQ(cut(AssertionOf([&] { bare->GetFieldDesc(ds->FieldByName(u"ID")); })),
            "FIRecordSet must be setted to this time");
  EXPECT_EQ(cut(AssertionOf([&] { bare->Open(); })), "Assertion failure");
  bare->Free();

  // A plain data set of the base class, which cannot serve as the source of a clone.
  auto* foreign = Sys::Make<TDataSet>();
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { ds->CheckSourceDataSet(foreign); }), u"Incompatible source class");
  foreign->Free();
}

// -------------------------------------------------------------- blob streams

class DataSetBlobTest : public DataSetTest {
 protected:
  // Every blob test starts with one open record in browse state: Memo holds "hello", WMemo holds
  // "wide", and ID and the read-only RO are null.
  void SetUp() override {
    DS = Make({{u"ID", sdtInteger}, {u"Memo", sdtMemo}, {u"WMemo", sdtWideMemo}, {u"RO", sdtMemo}}, 1,
              [](TData* s, void* b, int) {
                s->PutFieldAsVariant(s->FieldByName(u"Memo"), b, Sys::String(u"hello"));
                s->PutFieldAsVariant(s->FieldByName(u"WMemo"), b, Sys::String(u"wide"));
              });
    static_cast<TFilledStore*>(DS->RecordSet())->FieldSetup = {nullptr, nullptr, nullptr,
                                                               [](TFieldDesc* d) { d->SetReadOnly(true); }};
    DS->Open();
  }
  // The caller owns the stream and frees it. When CreateBlobStream raises, there is nothing to
  // free.
  Sys::TStream* Open(const char16_t* name, TBlobStreamMode mode) {
    return DS->CreateBlobStream(DS->FieldByName(name), mode);
  }
  // Rewinds, reads everything and leaves the position at the end of the stream, which later writes
  // in these tests build on. It asks for ten bytes more than the size to show that Read stops at
  // the end, and cuts the result to the count returned.
  static std::string ReadAll(Sys::TStream* s) {
    std::string out(static_cast<std::size_t>(s->Size()), '\0');
    s->SetPosition(0);
    out.resize(static_cast<std::size_t>(s->Read(out.data(), static_cast<int64_t>(out.size()) + 10)));
    return out;
  }
  TFRMemDataSet* DS = nullptr;
};

TEST_F(DataSetBlobTest, ReadSeekAndReadPastTheEnd) {
  Sys::TStream* s = Open(u"Memo", TBlobStreamMode::bmRead);
  EXPECT_EQ(s->Size(), 5);
  EXPECT_EQ(ReadAll(s), "hello");
  // Two back from the end of five bytes is position 3, so the next read finds only "lo" although
  // eight bytes are asked for.
  EXPECT_EQ(s->Seek(-2, Sys::TSeekOrigin::soEnd), 3);
  // Zero filled, so the two bytes read are followed by a terminator and can be compared as a
  // string.
  char buf[8] = {};
  EXPECT_EQ(s->Read(buf, 8), 2);  // only the bytes left
  EXPECT_EQ(std::string(buf), "lo");
  EXPECT_EQ(s->Read(buf, 8), 0);
  // A seek before the start is refused and leaves the position.
  EXPECT_EQ(s->Seek(1, Sys::TSeekOrigin::soBeginning), 1);
  // 1 - 5 would be -4. The refusal is reported as -1, which is not a position.
  EXPECT_EQ(s->Seek(-5, Sys::TSeekOrigin::soCurrent), -1);
  EXPECT_EQ(s->Position(), 1);
  // An offset that needs more than 32 bits is refused like a negative one, and not cut down to 0.
  EXPECT_EQ(s->Seek(int64_t{1} << 32, Sys::TSeekOrigin::soBeginning), -1);
  EXPECT_EQ(s->Position(), 1);
  s->Free();
  // A wide memo's stream carries UTF-16 bytes.
  Sys::TStream* w = Open(u"WMemo", TBlobStreamMode::bmRead);
  // Four characters of two bytes each: sizes and counts of a wide memo are in bytes.
  EXPECT_EQ(w->Size(), 8);
  std::u16string wide(4, u'\0');
  EXPECT_EQ(w->Read(wide.data(), 100), 8);
  EXPECT_EQ(wide, u"wide");
  w->Free();
  // Read mode on a read-only field opens without error.
  Sys::TStream* ro = Open(u"RO", TBlobStreamMode::bmRead);
  // RO was never filled, so its stream is empty.
  EXPECT_EQ(ro->Size(), 0);
  ro->Free();
}

TEST_F(DataSetBlobTest, WriteModesInEditState) {
  DS->Edit();
  {
    // bmWrite truncates; the wide memo takes UTF-16 bytes.
    Sys::TStream* s = Open(u"WMemo", TBlobStreamMode::bmWrite);
    EXPECT_EQ(s->Size(), 0);
    const std::u16string text = u"new text";
    // The count passed and returned is in bytes, 8 characters times 2.
    EXPECT_EQ(s->Write(text.data(), static_cast<int64_t>(text.size() * 2)), 16);
    s->Free();
    // Read after the stream is freed, so the text must have reached the record by then.
    EXPECT_EQ(DS->FieldByName(u"WMemo")->AsString(), u"new text");
    EXPECT_TRUE(static_cast<TBlobField*>(DS->FieldByName(u"WMemo"))->Modified());
  }
  {
    Sys::TStream* s = Open(u"Memo", TBlobStreamMode::bmReadWrite);
    EXPECT_EQ(ReadAll(s), "hello");
    EXPECT_EQ(s->Seek(0, Sys::TSeekOrigin::soEnd), 5);
    EXPECT_EQ(s->Write("!!", 2), 2);
    EXPECT_EQ(ReadAll(s), "hello!!");
    EXPECT_EQ(s->Seek(4, Sys::TSeekOrigin::soBeginning), 4);
    // Cuts at the current position, so "hello!!" becomes "hell". The cast is needed because Open
    // returns the base stream type.
    static_cast<TBlobStream*>(s)->Truncate();
    EXPECT_EQ(s->Size(), 4);
    s->SetSize(2);
    // Besides checking the text this leaves the position at 2, where the write after the refused
    // seek must land to make "hey".
    EXPECT_EQ(ReadAll(s), "he");
    // A refused seek moves nothing: the next write lands at the old place.
    EXPECT_EQ(s->Seek(-1, Sys::TSeekOrigin::soBeginning), -1);
    EXPECT_EQ(s->Write("y", 1), 1);
    EXPECT_EQ(ReadAll(s), "hey");
    s->Free();
  }
  DS->Cancel();
  // The stream wrote into the edited record only, so Cancel brings back the stored text.
  EXPECT_EQ(DS->FieldByName(u"Memo")->AsString(), u"hello");
}

TEST_F(DataSetBlobTest, WritingNeedsEditingAndAModifiableField) {
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { Open(u"Memo", TBlobStreamMode::bmWrite); }),
            u"Mem: Dataset not in edit or insert mode");
  DS->Edit();
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { Open(u"RO", TBlobStreamMode::bmReadWrite); }),
            u"Mem: Field 'RO' cannot be modified");
  DS->Cancel();
}

// A memo written and posted leaves no trace that lets a later stream skip
// its checks: in browse state writing is refused, and a field made
// read-only refuses it in edit state.
TEST_F(DataSetBlobTest, WritingAMemoOnceDoesNotLiftTheChecks) {
  // The posted record stays current, and the rest of the test works on it and not on the one from
  // SetUp.
  DS->Append();
  DS->FieldByName(u"Memo")->SetAsString(u"posted");
  DS->Post();
  EXPECT_FALSE(static_cast<TBlobField*>(DS->FieldByName(u"Memo"))->Modified());
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { Open(u"Memo", TBlobStreamMode::bmWrite); }),
            u"Mem: Dataset not in edit or insert mode");
  // Edited, written through a stream, cancelled.
  DS->Edit();
  Sys::TStream* s = Open(u"Memo", TBlobStreamMode::bmWrite);
  s->Write("x", 1);
  s->Free();
  // Covers the other way out of an edit: a stream has written, but the change is dropped and the
  // text is "posted" again.
  DS->Cancel();
  // A stream that outlives the edit it wrote in marks nothing.
  DS->Edit();
  s = Open(u"Memo", TBlobStreamMode::bmWrite);
  s->Write("posted", 6);
  // Post before Free is the point of this step: the stream is released when the data set is back
  // in browse state. Its text equals the old one, so the last check holds either way.
  DS->Post();
  s->Free();
  EXPECT_FALSE(static_cast<TBlobField*>(DS->FieldByName(u"Memo"))->Modified());
  // Set on the field itself, not on the store's descriptor as for RO, so the check must also look
  // at the field.
  DS->FieldByName(u"Memo")->SetReadOnly(true);
  DS->Edit();
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { Open(u"Memo", TBlobStreamMode::bmWrite); }),
            u"Mem: Field 'Memo' cannot be modified");
  DS->Cancel();
  EXPECT_EQ(DS->FieldByName(u"Memo")->AsString(), u"posted");
}

TEST_F(DataSetBlobTest, ANewRecordsStreamStartsEmpty) {
  DS->Append();
  Sys::TStream* s = Open(u"Memo", TBlobStreamMode::bmWrite);
  // The record the fixture filled has "hello" in this field; none of it may show in the appended
  // one.
  EXPECT_EQ(s->Size(), 0);
  EXPECT_EQ(s->Write("abc", 3), 3);
  EXPECT_EQ(ReadAll(s), "abc");
  s->Free();
  DS->Cancel();
}

// ---------------------------------------------------------- clones, events

TEST_F(DataSetTest, ACloneSharesTheStoreAndClosesWithIt) {
  TFRMemDataSet* ds = Make({{u"ID", sdtInteger}}, 4,
                           [](TData* s, void* b, int i) { s->PutFieldAsVariant(s->FieldByName(u"ID"), b, i); });
  ds->Open();
  TFRMemDataSet* clone = Make({});
  // The clone takes over the store of ds in place of the empty one from Make, and it can be read
  // at once without a call to Open.
  clone->BindToDataSet(ds);
  EXPECT_TRUE(clone->Cloned());
  EXPECT_EQ(clone->RecordCount(), 4);
  clone->Last();
  EXPECT_EQ(clone->FieldByName(u"ID")->AsInteger(), 3);
  EXPECT_EQ(ds->FieldByName(u"ID")->AsInteger(), 0);  // own cursor

  // An exception raised while the clone handles its store's close reaches
  // the application's handler, and the source closes all the same.
  std::vector<std::string> seen;
  Sys::TApplicationExceptionHandler previous = Sys::SetApplicationExceptionHandler(
      [&](Sys::TObject* sender, const std::exception& e) {
        // The sender is recorded with the text, so the check proves that the clone was named as
        // the object that failed.
        seen.push_back((sender == clone ? "clone: " : "other: ") + Sys::ExceptionMessage(e).ToUtf8());
      });
  clone->SetBeforeClose(TDataSetNotifyEvent([](TDataSet*) { throw Sys::Exception(u"refused"); }));
  ds->Close();
  // The handler refers to local variables, so the previous one goes back before they end.
  Sys::SetApplicationExceptionHandler(previous);
  EXPECT_EQ(seen, std::vector<std::string>{"clone: refused"});
  EXPECT_FALSE(ds->Active());
  // Removed so that freeing the clone in TearDown cannot run the throwing handler again.
  clone->SetBeforeClose(nullptr);
}

// M and D name no field of the store. Both data sets stay closed, so the names are only copied and
// not looked up.
TEST_F(DataSetTest, AssignToCopiesTheOptions) {
  TFRMemDataSet* a = Make({{u"ID", sdtInteger}});
  TFRMemDataSet* b = Make({{u"ID", sdtInteger}});
  a->SetLocalConstraints(false);
  a->SetMasterFields(u"M");
  a->SetDetailFields(u"D");
  a->SetDetailDelay(5);
  b->Assign(a);
  EXPECT_FALSE(b->LocalConstraints());
  EXPECT_EQ(b->MasterFields(), u"M");
  EXPECT_EQ(b->DetailFields(), u"D");
  EXPECT_EQ(b->DetailDelay(), 5);
}

}  // namespace
