// Evaluating filter and constraint texts against records: a table of
// (text, record, case-insensitive, no-partial-compare) to result covering
// patterns, Nulls, dates, functions, division and NaN; the field and record
// constraint checks; long chains, deep nesting and huge patterns; and a
// randomized run of generated texts and records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexMemData.h"
#include "Sys.DateUtils.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"
#include "TestSupport.h"
#include "VexMemDataTestStore.h"

using namespace Ferrin;
using TestSupport::MessageOf;
using TestSupport::TTestStore;

namespace {

// Evaluates filter and constraint texts against one hand-made record. The fixture opens a store
// with stored, variant and calculated fields, fills a raw buffer from a TRec and points the
// store's expressions at it, so no record is ever appended. Setting a filter text on the open
// store builds the expression, and Eval then turns its value into text for comparison. Constraint
// tests use the same buffer through PutField and the check calls. Each Fill must release the
// variant holder of the previous record before it wipes the buffer.
std::string Utf8(const Sys::String& s) { return s.ToUtf8(); }

// A result as text: Booleans and Null by name, floats that are no number by
// their kind, anything else as the platform writes it.
std::string Text(const Sys::Variant& v) {
  // Null is answered first, so that the conversions below only see real values.
  if (v.IsNull()) return "null";
  if (v.VType() == Sys::varBoolean) return v.AsBoolean() ? "true" : "false";
  // Infinity and NaN get fixed names, because their usual text could depend on the platform.
  if (v.VType() == Sys::varDouble && !std::isfinite(v.AsDouble()))
    return std::isnan(v.AsDouble()) ? "nan" : (v.AsDouble() > 0 ? "inf" : "-inf");
  return Utf8(Sys::VarToStr(v));
}

// A store whose expression buffer the test chooses.
class TEvalStore : public TTestStore {
  SYS_CLASS(TEvalStore, TTestStore)
 public:
  // Only the address is kept, so the buffer has to outlive each evaluation that reads it.
  void UseRecord(void* RecBuf) { FExpressionRecBuf = RecBuf; }
};

// The fields' values of one record; Null where a field is null.
struct TRec {
  // The defaults make a complete record, and a test names only what differs, as in {.Qty = 0}.
  // Designated initializers must follow the order of declaration here, so moving a member can
  // break the cases that set several.
  Sys::Variant Name = Sys::String(u"John");
  Sys::Variant Price = 10.0;
  Sys::Variant Birth = Sys::EncodeDate(1990, 5, 17);
  Sys::Variant Qty = 3;
  Sys::Variant Active = true;
  // The capital letter outside ASCII lets a case show that folding is not limited to A to Z.
  Sys::Variant Note = Sys::String(u"\u00dcber");
  Sys::Variant Calc = 7;     // internally calculated
  Sys::Variant Shown = 2.5;  // calculated
  Sys::Variant Any = Sys::Variant::Null();
};

class VexMemDataEvalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Store = Sys::Make<TEvalStore>();
    Store->OpenWith({{u"Name", sdtString, 20},
                     {u"Price", sdtFloat},
                     {u"Birth", sdtDate},
                     {u"Qty", sdtInteger},
                     {u"Active", sdtBoolean},
                     {u"Note", sdtWideString, 20},
                     {u"Any", sdtVariant},
                     {u"Calc", sdtInteger, 0, 0, TFieldDescKind::fdkInternalCalc},
                     {u"Shown", sdtFloat, 0, 0, TFieldDescKind::fdkCalculated}});
    // Room for the calculated fields behind the record.
    Size = Store->RecordSize() + Store->CalcRecordSize();
    Buf = static_cast<uint8_t*>(Marshal::AllocHGlobal(static_cast<std::size_t>(Size)));
    // The block is still uninitialized here. Filled is false, which keeps Fill from releasing
    // whatever bytes happen to be in it.
    Fill(TRec{});
  }
  void TearDown() override {
    // Values are released through the store while the buffer still holds their pointers; only then
    // may the memory go, and the store last.
    Store->FreeComplexFields(Buf, true);
    Marshal::FreeHGlobal(Buf);
    Store->Free();
  }

  // Null only sets the field's flag, and other values go through the variant path, which also
  // clears it. A wrong name raises an error in FieldByName instead of being passed over.
  void Put(const char16_t* name, const Sys::Variant& v) {
    TFieldDesc* f = Store->FieldByName(name);
    if (v.IsNull())
      Store->SetNull(f, Buf, true);
    else
      Store->PutFieldAsVariant(f, Buf, v);
  }
  // The variant field's holder of the record before goes with it.
  void Fill(const TRec& r) {
    if (Filled) Store->FreeComplexFields(Buf, true);
    // Zeroes the calculated area too, whose flags InitRecord does not set. Old bytes there could
    // otherwise make a field look null.
    std::memset(Buf, 0, static_cast<std::size_t>(Size));
    Store->InitRecord(Buf);
    // The variant field needs its holder before a value is put into it, so this has to come after
    // the wipe and before the first Put.
    Store->CreateComplexFields(Buf, true);
    Filled = true;
    Put(u"Name", r.Name);
    Put(u"Price", r.Price);
    Put(u"Birth", r.Birth);
    Put(u"Qty", r.Qty);
    Put(u"Active", r.Active);
    Put(u"Note", r.Note);
    Put(u"Calc", r.Calc);
    Put(u"Shown", r.Shown);
    Put(u"Any", r.Any);
    Store->UseRecord(Buf);
  }

  // Reads the field back from the buffer rather than from an expression, so constraint tests can
  // see what was really stored.
  std::string Value(TFieldDesc* field) {
    Sys::Variant v;
    Store->GetFieldAsVariant(field, Buf, v);
    return Text(v);
  }

  // The value of a filter text for the record in Buf.
  std::string Eval(const Sys::String& text, bool caseInsensitive = false, bool noPartial = false) {
    // Both options are set before the text, since SetFilterText builds the expression at once
    // while the store is open.
    Store->SetFilterCaseInsensitive(caseInsensitive);
    Store->SetFilterNoPartialCompare(noPartial);
    Store->SetFilterText(text);
    return Text(Store->Eval(Store->FilterExpression()));
  }

  TEvalStore* Store = nullptr;
  uint8_t* Buf = nullptr;
  int32_t Size = 0;
  // Tells whether Buf holds values that have to be released before the next record is written.
  bool Filled = false;
};

TEST_F(VexMemDataEvalTest, FilterTextsGiveTheirValueForARecord) {
  const Sys::Variant null = Sys::Variant::Null();
  // Single and double NaN are separate variant types, and a comparison has to recognize both.
  const Sys::Variant singleNaN = std::numeric_limits<float>::quiet_NaN();
  const Sys::Variant doubleNaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char16_t* Text;
    // The record the text is evaluated for; {} stands for the default John with a Qty of 3 and a
    // Price of 10.
    TRec Rec;
    bool CaseInsensitive;
    // Turns off patterns for =, <> and IN, but not for LIKE. 'Jo%' then equals only the text Jo%
    // itself, while John no longer matches. It also decides about empty text: Name IS NULL holds
    // for '' when the option is off and fails when it is on.
    bool NoPartial;
    // Kept as text so that Null, infinity, NaN and Booleans fit one column. With the default Qty
    // of 3, (Qty - 3) / 0 is 0 / 0 and gives NaN, while (Qty - 4) / 0 is -1 / 0 and gives minus
    // infinity, which is below 0. Arithmetic on Null stays null, but a comparison with Null gives
    // false, also in its negated forms NOT LIKE, NOT IN and <>.
    std::string Result;
  } cases[] = {
      // Partial equality is a pattern match unless switched off.
      {u"Name = 'Jo%'", {}, false, false, "true"},
      {u"Name = 'Jo%'", {}, false, true, "false"},
      {u"Name = 'Jo%'", {.Name = Sys::String(u"Jo%")}, false, true, "true"},
      {u"Name = 'A_C'", {.Name = Sys::String(u"ABC")}, false, false, "true"},
      {u"Name = 'A_C'", {.Name = Sys::String(u"ABC")}, false, true, "false"},
      {u"Name LIKE 'A\\_C'", {.Name = Sys::String(u"ABC")}, false, true, "false"},
      {u"Name LIKE 'A\\_C'", {.Name = Sys::String(u"A_C")}, false, true, "true"},
      {u"Name LIKE 'A\\%'", {.Name = Sys::String(u"A%")}, false, false, "true"},
      {u"Name LIKE '*son'", {.Name = Sys::String(u"Johnson")}, false, false, "true"},
      {u"Name LIKE '*son'", {.Name = Sys::String(u"Sonny")}, false, false, "false"},
      {u"Name LIKE '%o%n'", {.Name = Sys::String(u"Johnson")}, false, false, "true"},
      {u"Name LIKE 'J_h%n'", {}, false, false, "true"},
      {u"Name LIKE ''", {.Name = Sys::String(u"")}, false, false, "true"},
      // The text may end where a trailing wildcard starts.
      {u"Name LIKE 'John%'", {}, false, false, "true"},
      {u"Name LIKE 'John*'", {}, false, false, "true"},
      {u"Name LIKE 'J%n%'", {}, false, false, "true"},
      {u"Name LIKE '%'", {.Name = Sys::String(u"")}, false, false, "true"},
      {u"Name LIKE '%%'", {.Name = Sys::String(u"")}, false, false, "true"},
      {u"Name = 'John%'", {}, false, false, "true"},
      {u"Name LIKE 'John_'", {}, false, false, "false"},
      {u"Name LIKE ''", {}, false, false, "false"},
      {u"Name NOT LIKE 'J%'", {}, false, false, "false"},
      {u"NOT Name LIKE 'J%'", {}, false, false, "false"},
      {u"Name <> 'Jo%'", {}, false, false, "false"},
      {u"Name <> 'Jo%'", {}, false, true, "true"},
      // Case folding.
      {u"Name = 'JOHN'", {.Name = Sys::String(u"john")}, true, false, "true"},
      {u"Name = 'JOHN'", {.Name = Sys::String(u"john")}, false, false, "false"},
      {u"Name LIKE 'jO%'", {}, true, false, "true"},
      {u"LOWER(Name) = 'john'", {}, true, true, "true"},
      {u"Note = '\u00fcber'", {}, true, true, "true"},
      {u"Name IN ('x', 'JOHN')", {}, true, true, "true"},
      // Nulls.
      {u"Price > 10", {.Price = null}, false, false, "false"},
      {u"Price <= 10", {.Price = null}, false, false, "false"},
      {u"Price IS NULL", {.Price = null}, false, false, "true"},
      {u"Price IS NOT NULL", {.Price = null}, false, false, "false"},
      {u"Price IS NULL", {}, false, false, "false"},
      {u"Name IS NULL", {.Name = Sys::String(u"")}, false, false, "true"},
      {u"Name IS NULL", {.Name = Sys::String(u"")}, false, true, "false"},
      {u"Name IS NULL", {.Name = null}, false, true, "true"},
      {u"Name = 'x'", {.Name = null}, false, false, "false"},
      {u"Name LIKE '%'", {.Name = null}, false, false, "false"},
      {u"Name NOT LIKE 'x'", {.Name = null}, false, false, "false"},
      {u"Name <> 'x'", {.Name = null}, false, false, "false"},
      {u"Name IN ('x', 'y')", {.Name = null}, false, false, "false"},
      {u"Name NOT IN ('x', 'y')", {.Name = null}, false, false, "false"},
      {u"Price * 2 < 5", {.Price = null}, false, false, "false"},
      {u"Price * 2 > 5", {.Price = null}, false, false, "false"},
      {u"Price * 2", {.Price = null}, false, false, "null"},
      {u"Price * 2", {}, false, false, "20"},
      {u"Qty + Price", {.Qty = null}, false, false, "null"},
      {u"Qty", {.Qty = null}, false, false, "false"},
      {u"Calc", {.Calc = null}, false, false, "null"},
      {u"Active = TRUE", {.Active = null}, false, false, "false"},
      {u"Active IS NULL", {.Active = null}, false, false, "true"},
      {u"Active AND Qty = 3", {.Active = null}, false, false, "false"},
      // Dates given as text compare as dates on a date field.
      {u"Birth BETWEEN '1/1/1990' AND '12/31/1990'", {}, false, false, "true"},
      {u"Birth BETWEEN '1/1/1991' AND '12/31/1991'", {}, false, false, "false"},
      {u"Birth NOT BETWEEN '1/1/1991' AND '12/31/1991'", {}, false, false, "true"},
      {u"Birth = '5/17/1990'", {}, false, false, "true"},
      {u"Birth > '5/17/1990'", {}, false, false, "false"},
      {u"'5/17/1990' = Birth", {}, false, false, "true"},
      {u"YEAR(Birth) = 1990", {}, false, false, "true"},
      {u"MONTH(Birth) = 5 AND DAY(Birth) = 17", {}, false, false, "true"},
      {u"YEAR('3/4/2001') = 2001", {}, false, false, "true"},
      {u"HOUR(Birth) = 0", {}, false, false, "true"},
      {u"YEAR(Birth) = 1990", {.Birth = null}, false, false, "false"},
      // Other functions.
      {u"UPPER(Name) = 'JOHN'", {}, false, true, "true"},
      {u"TRIM(Name) = 'John'", {.Name = Sys::String(u"  John ")}, false, true, "true"},
      {u"TRIMLEFT(Name) = 'John '", {.Name = Sys::String(u"  John ")}, false, true, "true"},
      {u"TRIMRIGHT(Name) = '  John'", {.Name = Sys::String(u"  John ")}, false, true, "true"},
      {u"SUBSTRING(Name, 2, 2) = 'oh'", {}, false, true, "true"},
      {u"SUBSTR(Name, 3) = 'hn'", {}, false, true, "true"},
      {u"UPPER(TRIM(Name)) = 'JOHN'", {.Name = Sys::String(u" john ")}, false, true, "true"},
      // Booleans, numbers, lists, logic.
      {u"Active = TRUE", {}, false, false, "true"},
      {u"Active = FALSE", {}, false, false, "false"},
      {u"Active = 'True'", {}, false, false, "true"},
      {u"Qty * 2 + 1 = 7", {}, false, false, "true"},
      {u"Price - Qty = 7", {}, false, false, "true"},
      {u"-Qty = -3", {}, false, false, "true"},
      {u"Qty IN (1, 3, 5)", {}, false, false, "true"},
      {u"Qty NOT IN (1, 3)", {}, false, false, "false"},
      {u"Price IN (9.5, 10.0)", {}, false, false, "true"},
      {u"Name IN ('Jo%', 'x')", {}, false, false, "true"},
      {u"Name IN ('Jo%', 'x')", {}, false, true, "false"},
      {u"Qty = 1 OR Qty = 3", {}, false, false, "true"},
      {u"Qty = 3 AND Name = 'x'", {}, false, true, "false"},
      {u"NOT (Qty = 3)", {}, false, false, "false"},
      {u"Calc > 5", {}, false, false, "true"},
      // Division by zero.
      {u"10 / 0", {}, false, false, "inf"},
      {u"-10 / 0", {}, false, false, "-inf"},
      {u"0 / 0", {}, false, false, "nan"},
      {u"Qty / 0", {}, false, false, "inf"},
      {u"Qty / 2", {}, false, false, "1.5"},
      // NaN stands in no order: no comparison but <> holds for it.
      {u"(Qty - 3) / 0 < 0", {}, false, false, "false"},
      {u"(Qty - 3) / 0 > 0", {}, false, false, "false"},
      {u"(Qty - 3) / 0 <= 0", {}, false, false, "false"},
      {u"0 >= (Qty - 3) / 0", {}, false, false, "false"},
      {u"(Qty - 3) / 0 = 0", {}, false, false, "false"},
      {u"(Qty - 3) / 0 <> 0", {}, false, false, "true"},
      {u"(Qty - 3) / 0 BETWEEN -1 AND 1", {}, false, false, "false"},
      {u"(Qty - 4) / 0 < 0", {}, false, false, "true"},
      // So does a variant field's single or double NaN.
      {u"Any < 1", {.Any = singleNaN}, false, false, "false"},
      {u"Any > 1", {.Any = singleNaN}, false, false, "false"},
      {u"1 >= Any", {.Any = singleNaN}, false, false, "false"},
      {u"Any <= Any", {.Any = singleNaN}, false, false, "false"},
      {u"Any = 1", {.Any = singleNaN}, false, false, "false"},
      {u"Any <> 1", {.Any = singleNaN}, false, false, "true"},
      {u"Any < 1", {.Any = doubleNaN}, false, false, "false"},
      {u"Any < 1", {.Any = 0.5f}, false, false, "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.Text) + (c.CaseInsensitive ? " ci" : "") + (c.NoPartial ? " no-partial" : ""));
    // The record is rebuilt for every row, so no row depends on the one before it.
    Fill(c.Rec);
    // An error is a result of its own, so that the table goes on.
    std::string result;
    try {
      result = Eval(c.Text, c.CaseInsensitive, c.NoPartial);
    } catch (const Sys::Exception& e) {
      // No expected result starts with this prefix, so an unexpected error fails its row and shows
      // its message.
      result = "error: " + Utf8(e.Message());
    }
    EXPECT_EQ(result, c.Result);
  }
}

TEST_F(VexMemDataEvalTest, CalculatedFieldsAreReportedAndReadFromTheCalculationBuffer) {
  Store->SetFilterText(u"Shown > 2");
  bool used = false;
  // The flag reports that the evaluation read a calculated field, here 2.5 > 2.
  EXPECT_EQ(Text(Store->Eval(Store->FilterExpression(), used)), "true");
  EXPECT_TRUE(used);
  // A calculation buffer given without a constraint field is read instead.
  std::vector<uint8_t> calc(static_cast<std::size_t>(Size));
  // The copy takes every byte, pointers included, but the vector releases none of them. Buf stays
  // the only owner.
  std::memcpy(calc.data(), Buf, calc.size());
  // Shown is 1.0 here and 2.5 in Buf, so the answer shows which buffer was read: 1.0 > 2 is false.
  Store->PutFieldAsVariant(Store->FieldByName(u"Shown"), calc.data(), 1.0);
  used = false;
  EXPECT_EQ(Text(Store->Eval(Store->FilterExpression(), nullptr, calc.data(), 0, used)), "false");
  EXPECT_TRUE(used);
  Store->SetFilterText(u"Qty = 3");
  // The flag is reset by hand, as a true left from the previous call would spoil the next check.
  used = false;
  Store->Eval(Store->FilterExpression(), used);
  EXPECT_FALSE(used);
}

TEST_F(VexMemDataEvalTest, AFieldConstraintTestsTheNewValueNotTheStoredOne) {
  TFieldDesc* price = Store->FieldByName(u"Price");
  // The constraint has to be known in two places: the store's list keeps it, and the descriptor
  // points to it so that PutField finds it.
  auto* constraint = Sys::Make<TFieldConstraint>(Store, u"Price > 0", u"Price must be positive", price, true);
  Store->FieldConstraints()->Add(constraint);
  price->SetCustomConstraint(constraint);
  const double bad = -1, good = 5;
  // The stored value now breaks the constraint. If the check read the buffer instead of the new
  // value, the next write of 5 would be refused.
  Store->PutFieldAsVariant(price, Buf, -3.0);  // no check on this path
  Store->PutField(price, Buf, &good, 0, false, false);
  EXPECT_EQ(Value(price), "5");
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { Store->PutField(price, Buf, &bad, 0, false, false); }),
            u"Price must be positive");
  // The check runs before the write, so a refused value leaves the old one in place.
  EXPECT_EQ(Value(price), "5");
  // Writing Null tests Null, which is not above 0.
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { Store->PutField(price, Buf, nullptr, 0, false, false); }),
            u"Price must be positive");
  // The field lets go of the constraint, which stays in the store's list, so no descriptor points
  // to it during teardown.
  price->SetCustomConstraint(nullptr);
}

TEST_F(VexMemDataEvalTest, FieldConstraintsReadDatesTextsAndAliasesInTheNativeForm) {
  TFieldDesc* birth = Store->FieldByName(u"Birth");
  // The date is given as text, while PutField passes a day number. Both have to be brought to one
  // form before they are compared.
  auto* dates = Sys::Make<TFieldConstraint>(Store, u"Birth > '1/1/1900'", u"too old", birth, true);
  Store->FieldConstraints()->Add(dates);
  birth->SetCustomConstraint(dates);
  // Native date form: the time stamp's day number.
  const int32_t recent = Sys::DateTimeToTimeStamp(Sys::EncodeDate(2000, 1, 1)).Date;
  const int32_t ancient = Sys::DateTimeToTimeStamp(Sys::EncodeDate(1800, 1, 1)).Date;
  Store->PutField(birth, Buf, &recent, 0, false, false);
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { Store->PutField(birth, Buf, &ancient, 0, false, false); }), u"too old");
  birth->SetCustomConstraint(nullptr);

  TFieldDesc* name = Store->FieldByName(u"Name");
  // Value stands for the constrained field itself, whatever its name is.
  auto* names = Sys::Make<TFieldConstraint>(Store, u"Value LIKE 'J%'", u"J names only", name, true);
  Store->FieldConstraints()->Add(names);
  name->SetCustomConstraint(names);
  // Narrow text is passed as bytes with its length, here 4.
  Store->PutField(name, Buf, "Jane", 4, false, false);
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { Store->PutField(name, Buf, "Mary", 4, false, false); }), u"J names only");
  name->SetCustomConstraint(nullptr);
}

TEST_F(VexMemDataEvalTest, AComplexFieldConstraintWaitsForTheRecordCheck) {
  TFieldDesc* price = Store->FieldByName(u"Price");
  // The condition also reads Qty. While a record is being filled that field may not have its final
  // value yet, so such a constraint cannot be decided by a single field write.
  auto* constraint = Sys::Make<TFieldConstraint>(Store, u"Price > Qty", u"below quantity", price, true);
  Store->FieldConstraints()->Add(constraint);
  price->SetCustomConstraint(constraint);
  // The rest of the test means nothing unless the constraint was recognized as complex, hence
  // ASSERT.
  ASSERT_TRUE(constraint->ComplexConstraint());
  const double low = 1;
  // 1 is not above the Qty of 3, yet the write goes through because PutField leaves complex
  // constraints alone.
  Store->PutField(price, Buf, &low, 0, false, false);  // not checked here
  // The explicit check gets the same value and now refuses it, since 1 > 3 is false.
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { Store->CheckConstraint(price, Buf, &low, 0, constraint); }),
            u"below quantity");
  price->SetCustomConstraint(nullptr);
}

TEST_F(VexMemDataEvalTest, RecordConstraintsStopAtTheFirstFailure) {
  Store->Constraints()->Add(Sys::Make<TConstraint>(Store, u"Qty > 0", u"no quantity", true));
  Store->Constraints()->Add(Sys::Make<TConstraint>(Store, u"Price < 100", u"too dear", true));
  // A constraint without text has nothing to test and must let each record pass.
  Store->Constraints()->Add(Sys::Make<TConstraint>(Store, u"", u"never", true));
  // Qty 3 and Price 10 meet both conditions, so this call must return without an error.
  Store->CheckConstraints(Buf, Store->Constraints());
  // Both conditions fail for this record, and the message has to be that of the one added first.
  Fill({.Price = 500.0, .Qty = 0});
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { Store->CheckConstraints(Buf, Store->Constraints()); }), u"no quantity");
  // Qty is back at its default of 3, so the check gets past the first constraint to the second.
  Fill({.Price = 500.0});
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { Store->CheckConstraints(Buf, Store->Constraints()); }), u"too dear");
  // A Null result (a Null calculated field) is no Boolean.
  Store->Constraints()->Clear();
  Store->Constraints()->Add(Sys::Make<TConstraint>(Store, u"Calc", u"calc", true));
  Fill({.Calc = Sys::Variant::Null()});
  // The result has to be converted to a Boolean, and Null does not convert. The caller gets a cast
  // error and not the constraint's own message.
  EXPECT_THROW(Store->CheckConstraints(Buf, Store->Constraints()), Sys::EVariantTypeCastError);
}

TEST_F(VexMemDataEvalTest, TheStoreBuildsItsFilterWhenActiveAndAtOpen) {
  Store->SetFilterText(u"Qty = 3");
  // The store is open, so the expression exists as soon as the text is set.
  ASSERT_NE(Store->FilterExpression(), nullptr);
  EXPECT_EQ(Utf8(Store->FilterText()), "Qty = 3");
  EXPECT_THROW(Store->SetFilterText(u"Qty ="), Sys::Exception);
  // A text that cannot be parsed also drops the expression before it, so an old filter does not
  // stay in force under a new text.
  EXPECT_EQ(Store->FilterExpression(), nullptr);
  Store->Close();
  // Close has dropped the fields, so they are set up again from the field list before the next
  // opening.
  Store->InitFields();
  Store->SetFilterText(u"Qty = 4");
  // A closed store only keeps the text. Building waits for Open.
  EXPECT_EQ(Store->FilterExpression(), nullptr);
  Store->Open();
  EXPECT_NE(Store->FilterExpression(), nullptr);
  Store->Close();
  EXPECT_EQ(Store->FilterExpression(), nullptr);
  // A bad text fails the opening and leaves the store closed.
  Store->InitFields();
  // Setting the text raises nothing while the store is closed, as the field name is looked up only
  // when Open builds the expression.
  Store->SetFilterText(u"Nothing = 1");
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { Store->Open(); }), u"Field Nothing not found");
  EXPECT_FALSE(Store->Active());
}

TEST_F(VexMemDataEvalTest, LongChainsDeepNestingAndHugePatternsStayOnTheStack) {
  // Only the last comparison of the OR chain, Qty = 1999, is true, so an evaluation from the left
  // has to pass through all 2000.
  Fill({.Qty = 1999});
  std::u16string ors = u"Qty = 0";
  // Every link is true, so the AND chain cannot stop early either.
  std::u16string ands = u"Qty > -1";
  std::u16string sum = u"Qty";
  for (int i = 1; i < 2000; ++i) {
    ors += u" OR Qty = " + std::u16string(Sys::IntToStr(i).View());
    ands += u" AND Qty > -1";
    // After 1999 additions the sum is 1999 + 1999 = 3998.
    sum += u" + 1";
  }
  EXPECT_EQ(Eval(Sys::String(std::u16string_view(ors))), "true");
  EXPECT_EQ(Eval(Sys::String(std::u16string_view(ands))), "true");
  EXPECT_EQ(Eval(Sys::String(std::u16string_view(sum + u" = 3998"))), "true");

  std::u16string nested;
  // Each level adds a term that leaves the result open: true AND x, then false OR x. The value of
  // the innermost Qty = 1999 therefore has to come up through every level.
  for (int i = 0; i < TCondition::MaxNestingDepth - 1; ++i) nested += i % 2 ? u"(Qty = 1 OR " : u"(Qty > 0 AND ";
  nested += u"Qty = 1999";
  // One parenthesis fewer than MaxNestingDepth is still accepted. The extra pair below reaches the
  // limit and must raise an error instead of using up the stack.
  nested += std::u16string(TCondition::MaxNestingDepth - 1, u')');
  EXPECT_EQ(Eval(Sys::String(std::u16string_view(nested))), "true");
  EXPECT_THROW(Eval(Sys::String(std::u16string_view(u"(" + nested + u")"))), Sys::Exception);

  // A run of wildcards matches like a single one, so John passes with a final n and fails when an
  // x is required in between.
  const std::u16string stars(100000, u'%');
  EXPECT_EQ(Eval(Sys::String(std::u16string_view(u"Name LIKE '" + stars + u"'"))), "true");
  EXPECT_EQ(Eval(Sys::String(std::u16string_view(u"Name LIKE '" + stars + u"n'"))), "true");
  EXPECT_EQ(Eval(Sys::String(std::u16string_view(u"Name LIKE '" + stars + u"x" + stars + u"'"))), "false");
  Fill({.Name = Sys::String(u"aaaaaaaaaaaaaaaaaaab")});
  std::u16string alternating;
  // The pattern asks for 5000 letters a, far more than the text has, so it cannot match. A matcher
  // that tried every way of sharing out the wildcards would take practically forever to find that
  // out.
  for (int i = 0; i < 5000; ++i) alternating += u"%a";
  EXPECT_EQ(Eval(Sys::String(std::u16string_view(u"Name LIKE '" + alternating + u"%b'"))), "false");
  EXPECT_EQ(Eval(Sys::String(std::u16string_view(u"Name LIKE '%a%a%b'"))), "true");
}

// Random texts from the language's pieces (valid or not) against random
// records: every outcome is a value or a library error, never a crash.
TEST_F(VexMemDataEvalTest, GeneratedTextsAndRecordsNeverCrash) {
  // The fixed seed makes a failing run repeatable with the same build. Another standard library
  // may draw other numbers, and the order in which the operands of + are evaluated may differ, so
  // the texts are not the same everywhere.
  std::mt19937 rng(20240615);
  // Picks one piece with equal chance. The list must not be empty, since size() - 1 would wrap
  // around.
  const auto pick = [&rng](std::initializer_list<const char16_t*> items) {
    return std::u16string(*(items.begin() + std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(rng)));
  };
  // Draws 0 to 99, so chance(25) is true for 25 of the 100 numbers.
  const auto chance = [&rng](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
  // Held in a std::function so that the lambda can call itself through the captured reference.
  std::function<std::u16string(int)> expr = [&](int depth) -> std::u16string {
    // Below depth 4 only a single piece is returned, which bounds the recursion: the deepest call
    // has depth 5.
    if (depth > 4 || chance(30)) {
      return pick({u"Name", u"Price", u"Birth", u"Qty", u"Active", u"Note", u"Calc", u"Shown", u"0", u"-7", u"2.5",
                   u"'J%'", u"'5/17/1990'", u"''", u"'%_\\%'", u"NULL", u"TRUE", u"GETDATE", u"999999999999"});
    }
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
      case 0: return u"(" + expr(depth + 1) + u")";
      case 1: return u"NOT " + expr(depth + 1);
      case 2:
        return pick({u"UPPER(", u"LOWER(", u"YEAR(", u"DAY(", u"TRIM(", u"SECOND(", u"DATE("}) +
               pick({u"Name", u"Birth", u"Qty", u"'x'"}) + u")";
      // Start positions of 0, -3 and 40 and a length of -1 lie outside the name and must not lead
      // to reads beyond it.
      case 3: return u"SUBSTRING(Name, " + pick({u"1", u"0", u"-3", u"40"}) + pick({u")", u", 2)", u", -1)"});
      // The empty list is there to reach the error path.
      case 4: return expr(depth + 1) + pick({u" IN (1, 'a', -2.5)", u" NOT IN ('J%')", u" IN ()"});
      case 5:
        return expr(depth + 1) + pick({u" BETWEEN ", u" NOT BETWEEN "}) + pick({u"1", u"'a'"}) + u" AND " +
               pick({u"5", u"'z'", u"Qty"});
      case 6: return expr(depth + 1) + pick({u" IS NULL", u" IS NOT NULL"});
      case 7: return expr(depth + 1) + pick({u" + ", u" - ", u" * ", u" / "}) + expr(depth + 1);
      case 8:
        return expr(depth + 1) + pick({u" = ", u" <> ", u" < ", u" >= ", u" LIKE ", u" NOT LIKE "}) + expr(depth + 1);
      // A blank or a comma between two expressions usually makes the text invalid, which feeds the
      // parser's error handling.
      default: return expr(depth + 1) + pick({u" AND ", u" OR ", u" ", u" , "}) + expr(depth + 1);
    }
  };
  int values = 0, errors = 0;
  for (int i = 0; i < 3000; ++i) {
    // Starts from the defaults in each round, then replaces some fields by Null or zero. Zero in
    // Price and Qty also brings in divisions by zero.
    TRec r;
    if (chance(25)) r.Name = Sys::Variant::Null();
    if (chance(25)) r.Price = chance(50) ? Sys::Variant::Null() : Sys::Variant(0.0);
    if (chance(25)) r.Birth = Sys::Variant::Null();
    if (chance(25)) r.Qty = chance(50) ? Sys::Variant::Null() : Sys::Variant(0);
    if (chance(25)) r.Active = Sys::Variant::Null();
    if (chance(25)) r.Calc = Sys::Variant::Null();
    // Comes after the Null choice and may override it. The name holds both wildcards and the
    // escape character, so they also occur on the text side of a match.
    if (chance(10)) r.Name = Sys::String(u"%_\\x");
    Fill(r);
    const std::u16string text = expr(0);
    try {
      Eval(Sys::String(std::u16string_view(text)), chance(50), chance(50));
      // Reached only if Eval returned, so a text that raises is counted below and not here.
      ++values;
    } catch (const Sys::EAssertionFailed& e) {
      // A failed assertion is a broken rule inside the library and not a bad text. Its handler
      // stands first so that the general one does not count it as an ordinary error.
      ADD_FAILURE() << Utf8(e.Message()) << " for " << Utf8(Sys::String(std::u16string_view(text)));
    } catch (const Sys::Exception&) {
      ++errors;
    }
  }
  // Both roads are taken.
  EXPECT_GT(values, 300);
  EXPECT_GT(errors, 300);
}

}  // namespace
