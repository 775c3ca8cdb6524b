// Comparing field values: a table of (field code, value, data, options) to
// the sign of CompareFields, covering the null order, case, ordinal order,
// partial keys and partial compares of ANSI, wide and byte values, the
// trailing zeros of fixed bytes, tolerances, BCD near zero, Booleans and the
// other codes; and the sort options of the index columns.
#include <gtest/gtest.h>

#include <string>

#include "Ferrin.Common.VexMemData.h"
#include "Sys.DateUtils.h"
#include "Sys.FmtBcd.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"
#include "TestSupport.h"
#include "VexMemDataTestStore.h"

using namespace Ferrin;
using TestSupport::TTestField;
using TestSupport::TRecBuf;
using TestSupport::TTestStore;
using CO = TCompareOption;

namespace {

// The array behind the braces lives only until the end of the full expression, while the variants
// made here stay in the table of cases, so the result has to hold its own bytes. A constant above
// 255 in the braces is a narrowing and does not compile.
Sys::Variant Bytes(std::initializer_list<uint8_t> b) { return Sys::VarByteArrayOf(b.begin(), b.size()); }

// Date, hour and minute are the same in each stamp, so two of them differ only in the second and
// then the millisecond. Stamp(6, 0) against Stamp(5, 999) shows that the second decides before the
// fraction.
Sys::Variant Stamp(uint16_t second, uint32_t ms) {
  Sys::TSQLTimeStamp ts{};
  ts.Year = 2020;
  ts.Month = 1;
  ts.Day = 2;
  ts.Second = second;
  ts.Fractions = ms;
  return Sys::VarSQLTimeStampCreate(ts);
}

// A value for the trace: byte arrays by their length.
std::string Shown(const Sys::Variant& v) {
  // The array test comes first, so a byte array never reaches VarToStr.
  if (Sys::VarIsArray(v)) return "bytes[" + std::to_string(Sys::VarArrayElementCount(v)) + "]";
  return Sys::VarToStr(v).ToUtf8();
}

// Cuts the result down to -1, 0 or 1, so the expected values do not depend on how large a number a
// comparison returns.
int SignOf(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

// Each test gets a new fixture, so a setting made on the store in one test does not reach the
// next. The usual path is Compare, which writes one value into each record through Put and then
// compares just that field of the two records.
class VexMemDataCompareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Store = Sys::Make<TTestStore>();
    // One field for each code under test, so that a case picks its comparison by the field's name
    // alone. The third number is the size of text and byte fields; values put there must fit it,
    // for example at most 3 bytes in By and 4 in VB.
    Store->OpenWith({
        {u"S", sdtString, 10},
        {u"HS", sdtHeapString, 10},
        {u"W", sdtWideString, 10},
        {u"HW", sdtHeapWideString, 10},
        {u"Fix", sdtString, 6},
        {u"I8", sdtShortInt},
        {u"I32", sdtInteger},
        {u"I64", sdtInt64},
        {u"U8", sdtByte},
        {u"U64", sdtUInt64},
        {u"F32", sdtSingle},
        {u"F64", sdtFloat},
        {u"F80", sdtExtended},
        {u"Cur", sdtCurrency},
        {u"BCD", sdtBCD},
        {u"FMT", sdtFMTBCD},
        {u"D", sdtDate},
        {u"DT", sdtDateTime},
        {u"TS", sdtSQLTimeStamp},
        {u"Bool", sdtBoolean},
        {u"By", sdtBytes, 3},
        {u"VB", sdtVarBytes, 4},
        {u"HVB", sdtHeapVarBytes, 4},
        {u"Memo", sdtMemo},
        {u"WMemo", sdtWideMemo},
        {u"Var", sdtVariant},
        {u"G", sdtGuid, 38},
    });
    // Of the text fields only this one is fixed. S has the same code, sdtString, and stays
    // variable, which lets the trimming test set the two side by side.
    Store->FieldByName(u"Fix")->SetFixed(true);
    // The buffers are made from the store, so this has to come after OpenWith has given it its
    // fields.
    Rec1 = new TRecBuf(Store);
    Rec2 = new TRecBuf(Store);
  }
  void TearDown() override {
    // The buffers were built on the store, so they go before it is freed.
    delete Rec1;
    delete Rec2;
    Store->Free();
  }
  // Both records are used again for case after case, so a Put has to replace whatever the last one
  // left, the null state included. The first row leaves I32 null in Rec1 and the second puts 5
  // there and expects 1, which holds only if writing a value ends the null state.
  void Put(TRecBuf* rec, TFieldDesc* f, const Sys::Variant& v) {
    if (v.IsNull())
      Store->SetNull(f, *rec, true);
    else
      Store->PutFieldAsVariant(f, *rec, v);
  }
  // The sign of the first value against the second in one field.
  int Compare(const char16_t* field, const Sys::Variant& v1, const Sys::Variant& v2, TCompareOptions options) {
    // Only this field is written. The other fields keep what earlier cases left in them, which
    // does no harm because CompareFields is given this field alone.
    TFieldDesc* f = Store->FieldByName(field);
    Put(Rec1, f, v1);
    Put(Rec2, f, v2);
    return SignOf(Store->CompareFields(*Rec1, *Rec2, f, options, false));
  }

  TTestStore* Store = nullptr;
  // Rec1 takes the first value and Rec2 the data it is held against. The two are not
  // interchangeable: with coPartialKey "Jo" against "John" is 0, while "Johnny" against "John" is
  // 1.
  TRecBuf* Rec1 = nullptr;
  TRecBuf* Rec2 = nullptr;
};

TEST_F(VexMemDataCompareTest, FieldValuesCompareByCodeAndOptions) {
  const Sys::Variant null = Sys::Variant::Null();
  const auto s = [](const char16_t* t) { return Sys::Variant(Sys::String(t)); };
  // A TDateTime counts days, so this is one millisecond as a part of a day, about 1.16e-8.
  const double ms = 1.0 / Sys::MSecsPerDay;
  // A quarter past day 43000, which is 06:00. Doubles of this size are about 7e-12 apart, so
  // adding half a millisecond (about 5.8e-9) really changes the value, and the expected 0 comes
  // from the tolerance and not from rounding.
  const Sys::Variant base = Sys::TDateTime(43000.25);
  // For the partial options Value1 is the key or the part looked for and Value2 the data searched.
  // A part that is not found gives 1, whatever the order of the two texts. An empty partial key
  // depends on the code: against "John" it gives -1 in the ANSI field S but 0 in the wide field W,
  // and both rows must keep holding.
  const struct {
    const char16_t* Field;
    // Currency::FromRaw counts ten-thousandths: raw 5000 is 0.5 and raw -1 is -0.0001, so these
    // rows also lie close to zero.
    Sys::Variant Value1, Value2;
    TCompareOptions Options;
    int Expected;
  } cases[] = {
      // Null sorts first, or last when inverted.
      {u"I32", null, 5, {}, -1},
      {u"I32", 5, null, {}, 1},
      {u"I32", null, 5, {CO::coInvertNullOrder}, 1},
      {u"I32", 5, null, {CO::coInvertNullOrder}, -1},
      {u"I32", null, null, {}, 0},
      {u"S", null, s(u"a"), {}, -1},
      // Case and ordinal order, in place and in the heap, ANSI and wide.
      {u"S", s(u"abc"), s(u"ABC"), {}, -1},
      {u"S", s(u"abc"), s(u"ABC"), {CO::coCaseInsensitive}, 0},
      {u"S", s(u"B"), s(u"a"), {}, 1},
      {u"S", s(u"B"), s(u"a"), {CO::coOrdinalCompare}, -1},
      {u"S", s(u"co-op"), s(u"coop"), {}, -1},
      {u"HS", s(u"abc"), s(u"ABC"), {CO::coCaseInsensitive}, 0},
      {u"HS", s(u"B"), s(u"a"), {CO::coOrdinalCompare}, -1},
      {u"HS", s(u"a"), s(u"ab"), {}, -1},
      {u"W", s(u"abc"), s(u"ABC"), {CO::coCaseInsensitive}, 0},
      {u"W", s(u"B"), s(u"a"), {}, 1},
      {u"W", s(u"B"), s(u"a"), {CO::coOrdinalCompare}, -1},
      {u"HW", s(u"\u00e9t\u00e9"), s(u"ETE"), {CO::coCaseInsensitive}, 1},
      {u"HW", s(u"zz"), s(u"zza"), {}, -1},
      // Partial keys: the value begins the data.
      {u"S", s(u"Jo"), s(u"John"), {CO::coPartialKey}, 0},
      {u"S", s(u"Jo"), s(u"J"), {CO::coPartialKey}, 1},
      {u"S", s(u"jo"), s(u"John"), {CO::coPartialKey, CO::coCaseInsensitive}, 0},
      {u"S", s(u""), s(u"John"), {CO::coPartialKey}, -1},
      {u"S", s(u""), s(u""), {CO::coPartialKey}, 0},
      {u"W", s(u"Jo"), s(u"John"), {CO::coPartialKey}, 0},
      {u"W", s(u"Jo"), s(u"John"), {CO::coPartialKey, CO::coOrdinalCompare}, 0},
      {u"W", s(u"Jx"), s(u"John"), {CO::coPartialKey, CO::coOrdinalCompare}, 1},
      {u"W", s(u""), s(u"John"), {CO::coPartialKey}, 0},
      {u"HW", s(u"Johnny"), s(u"John"), {CO::coPartialKey}, 1},
      // Partial compares: the data contains the value.
      {u"S", s(u"oh"), s(u"John"), {CO::coPartialCompare}, 0},
      {u"S", s(u"OH"), s(u"John"), {CO::coPartialCompare}, 1},
      {u"S", s(u"OH"), s(u"John"), {CO::coPartialCompare, CO::coCaseInsensitive}, 0},
      {u"W", s(u"hn"), s(u"John"), {CO::coPartialCompare}, 0},
      {u"W", s(u"xy"), s(u"John"), {CO::coPartialCompare}, 1},
      // Trailing blanks of a fixed field count unless trimmed (below).
      {u"Fix", s(u"ab  "), s(u"ab"), {}, 1},
      // Bytes: prefix, then length; partial key and partial compare.
      {u"VB", Bytes({1, 2}), Bytes({1, 2, 3}), {}, -1},
      {u"VB", Bytes({1, 3}), Bytes({1, 2, 3}), {}, 1},
      {u"VB", Bytes({1, 2}), Bytes({1, 2}), {}, 0},
      {u"VB", Bytes({1, 2}), Bytes({1, 2, 3}), {CO::coPartialKey}, 0},
      {u"VB", Bytes({1, 2}), Bytes({1}), {CO::coPartialKey}, 1},
      {u"VB", Bytes({1, 2}), Bytes({0, 1, 2}), {CO::coPartialCompare}, 0},
      {u"VB", Bytes({1, 2}), Bytes({1, 2}), {CO::coPartialCompare}, 0},
      {u"VB", Bytes({1, 2}), Bytes({2, 1, 0}), {CO::coPartialCompare}, 1},
      {u"HVB", Bytes({9}), Bytes({1, 2}), {}, 1},
      {u"HVB", Bytes({0, 1, 2}), Bytes({1, 2}), {CO::coPartialCompare}, 1},
      // Fixed bytes: trailing zeros of the longer do not count.
      {u"By", Bytes({0x41, 0, 0}), Bytes({0x41, 0}), {}, 0},
      {u"By", Bytes({0x41, 0}), Bytes({0x41, 0, 0}), {}, 0},
      {u"By", Bytes({0x41, 0, 0}), Bytes({0x41, 0x42}), {}, -1},
      {u"By", Bytes({0x41, 0, 1}), Bytes({0x41, 0}), {}, 1},
      // Numbers.
      {u"I8", -5, 3, {}, -1},
      {u"U8", 200, 100, {}, 1},
      {u"I64", -(int64_t{1} << 40), 1, {}, -1},
      {u"U64", uint64_t{1} << 63, 1, {}, 1},
      {u"F32", 1.5, 2.5, {}, -1},
      {u"F64", 1.0, 1.005, {}, -1},
      {u"F80", 2.5, 2.25, {}, 1},
      {u"Cur", 1.5, 1.25, {}, 1},
      {u"BCD", Sys::Currency::FromRaw(5000), Sys::Currency::FromRaw(-5000), {}, 1},
      {u"BCD", Sys::Currency::FromRaw(-1), Sys::Currency::FromRaw(0), {}, -1},
      // BCD near zero, where the value lies between -1 and 1.
      {u"FMT", Sys::VarFMTBcdCreate(u"-0.5"), Sys::VarFMTBcdCreate(u"0.5"), {}, -1},
      {u"FMT", Sys::VarFMTBcdCreate(u"0.001"), Sys::VarFMTBcdCreate(u"0.002"), {}, -1},
      {u"FMT", Sys::VarFMTBcdCreate(u"0"), Sys::VarFMTBcdCreate(u"-0.0001"), {}, 1},
      {u"FMT", Sys::VarFMTBcdCreate(u"-0.25"), Sys::VarFMTBcdCreate(u"-0.250"), {}, 0},
      {u"FMT", Sys::VarFMTBcdCreate(u"0.75"), Sys::VarFMTBcdCreate(u"12"), {}, -1},
      // Dates within the date-time tolerance are equal.
      {u"DT", base, Sys::TDateTime(base.AsDouble() + 0.5 * ms), {}, 0},
      {u"DT", base, Sys::TDateTime(base.AsDouble() + 2 * ms), {}, -1},
      {u"D", Sys::EncodeDate(2020, 1, 2), Sys::EncodeDate(2020, 1, 1), {}, 1},
      {u"TS", Stamp(5, 0), Stamp(5, 1), {}, -1},
      {u"TS", Stamp(6, 0), Stamp(5, 999), {}, 1},
      // Booleans: False below True.
      {u"Bool", true, false, {}, 1},
      {u"Bool", false, true, {}, -1},
      {u"Bool", true, true, {}, 0},
      // Variants, blobs and GUID text.
      {u"Var", 3, 5, {}, -1},
      {u"Var", 3, 2.5, {}, 1},
      {u"Var", s(u"b"), s(u"a"), {}, 1},
      {u"Var", Bytes({1, 2}), Bytes({1, 2, 3}), {}, -1},
      {u"Var", Bytes({1, 3}), Bytes({1, 2}), {}, 1},
      {u"Memo", s(u"abc"), s(u"abd"), {}, -1},
      {u"Memo", s(u"abc"), s(u"ABC"), {CO::coCaseInsensitive}, 0},
      {u"WMemo", s(u"\u00fcber"), s(u"\u00dcBER"), {CO::coCaseInsensitive}, 0},
      {u"WMemo", s(u"be"), s(u"\u00fcber"), {CO::coPartialCompare}, 0},
      {u"G", s(u"{0000000A-0000-0000-0000-000000000000}"), s(u"{0000000a-0000-0000-0000-000000000000}"), {}, 0},
  };
  for (const auto& c : cases) {
    // All rows share one expectation line, so the trace is what tells a failing row. It leaves out
    // the options: "abc" against "ABC" in S stands there twice with the same trace and differs
    // only in coCaseInsensitive.
    SCOPED_TRACE(Sys::String(c.Field).ToUtf8() + " " + Shown(c.Value1) + " vs " + Shown(c.Value2));
    EXPECT_EQ(Compare(c.Field, c.Value1, c.Value2, c.Options), c.Expected);
  }
}

TEST_F(VexMemDataCompareTest, TrimmedFixedTextIgnoresTrailingBlanks) {
  // The switch belongs to the store and not to a field, and still it must change only fixed
  // fields, as the last check on S shows.
  Store->SetTrimFixedChar(true);
  EXPECT_EQ(Compare(u"Fix", Sys::String(u"ab  "), Sys::String(u"ab"), {}), 0);
  // With its blanks "ab  " would not begin "abc". Trimmed to "ab" it does, so the trimming has to
  // come before the partial key is matched.
  EXPECT_EQ(Compare(u"Fix", Sys::String(u"ab  "), Sys::String(u"abc"), {CO::coPartialKey}), 0);
  // A variable field keeps its blanks.
  EXPECT_EQ(Compare(u"S", Sys::String(u"ab  "), Sys::String(u"ab"), {}), 1);
}

TEST_F(VexMemDataCompareTest, PositiveTolerancesMakeNearNumbersEqual) {
  // The tolerances are globals. The members save them when the object is made, which must be
  // before the assignments below, and the destructor puts them back even if a comparison throws.
  // Otherwise later tests in the same process would run with 0.01, and the table row that expects
  // 1.0 below 1.005 would fail.
  struct TRestore {
    double Single = SingleCompareTolerance, Double = DoubleCompareTolerance;
    ~TRestore() {
      SingleCompareTolerance = Single;
      DoubleCompareTolerance = Double;
    }
  } restore;
  // The starting point: with the tolerance as it stands, a difference of 0.005 still counts.
  EXPECT_EQ(Compare(u"F64", 1.0, 1.005, {}), -1);
  DoubleCompareTolerance = 0.01;
  SingleCompareTolerance = 0.01;
  EXPECT_EQ(Compare(u"F64", 1.0, 1.005, {}), 0);
  EXPECT_EQ(Compare(u"F64", 1.0, 1.02, {}), -1);
  EXPECT_EQ(Compare(u"F32", 1.0, 1.005, {}), 0);
  // Both globals are 0.01 here, so this shows that a tolerance applies to currency but not which
  // of the two.
  EXPECT_EQ(Compare(u"Cur", 1.0, 1.005, {}), 0);
}

TEST_F(VexMemDataCompareTest, AValueComparesAgainstARecordInItsBufferForm) {
  TFieldDesc* w = Store->FieldByName(u"W");
  Store->PutFieldAsVariant(w, *Rec2, Sys::String(u"John"));
  const char16_t key[] = u"Jo";
  // The length passed is the 2 characters of the key, not its 4 bytes. As a partial key "Jo"
  // matches "John"; without the option, in the next line, it is the shorter text and sorts first.
  EXPECT_EQ(Store->CompareFieldValue(key, 2, sdtWideString, w, *Rec2, {CO::coPartialKey}, false), 0);
  EXPECT_EQ(SignOf(Store->CompareFieldValue(key, 2, sdtWideString, w, *Rec2, {}, false)), -1);
  // A zero length reads the zero-terminated value whole.
  EXPECT_EQ(Store->CompareFieldValue(u"John", 0, sdtWideString, w, *Rec2, {}, true), 0);
  TFieldDesc* i = Store->FieldByName(u"I32");
  Store->PutFieldAsVariant(i, *Rec2, 7);
  // The value is handed over as an untyped address, so the variable must have the width of the
  // field's code: 32 bits for sdtInteger. The length is 0, as the code alone fixes the size.
  const int32_t seven = 7, eight = 8;
  EXPECT_EQ(Store->CompareFieldValue(&seven, 0, sdtInteger, i, *Rec2, {}, false), 0);
  EXPECT_EQ(Store->CompareFieldValue(&eight, 0, sdtInteger, i, *Rec2, {}, true), 1);
}

TEST_F(VexMemDataCompareTest, IndexColumnsGiveTheirSortOptions) {
  TSortColumn column;
  // A column whose SortType was never set gives the empty set.
  EXPECT_TRUE(Store->GetSortOptions(&column) == TCompareOptions{});
  column.SortType = TSortType::stCaseInsensitive;
  EXPECT_TRUE(Store->GetSortOptions(&column) == TCompareOptions{CO::coCaseInsensitive});
  // The same column is used again, so the result must come from the present SortType alone. A case
  // flag left over from the step before would make this set differ.
  column.SortType = TSortType::stBinary;
  EXPECT_TRUE(Store->GetSortOptions(&column) == TCompareOptions{CO::coOrdinalCompare});
}

}  // namespace
