// Value boxes and value lists: the class CreateValue picks for each code and
// null flags, the new box's value, the typed properties and their null
// rules, Clone, Compare and the lists' ownership; and the conversion status
// check: success passes, every other status raises EDataMappingError with
// its message filled with the value's text and no class header.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>

#include "Ferrin.Common.DataTypeMap.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Values.h"
#include "Sys.Classes.h"
#include "Sys.Exceptions.h"
#include "Sys.Guid.h"
#include "Sys.XmlDoc.h"
#include "ValueUpdaterTestSupport.h"

using namespace Ferrin;
using UpdaterTest::Headed;
using UpdaterTest::MessageOf;

namespace {

// Exercises the boxes that hold one typed value and the lists that own them, checking results
// through class names, converted values and exact error messages. BoxRows feeds both the class
// checks in ExpectBox and the last test, which fills a list from the table, gives its boxes values
// with SetSample and copies it into a second list. TBoxGuard frees a box that belongs to a scope,
// while a box accepted by a TFRValues list is freed by the list. GFreedBoxes is the one mutable
// global: TCountedValue raises it on destruction, and the test that reads it resets it first, so
// test order does not matter.
TEST(ValuesTest, CheckConvertStatusPassesSuccessWhateverTheText) {
  // The text holds a format mark and no value for it, so success must return without formatting
  // anything.
  EXPECT_NO_THROW(CheckConvertStatus(TConvertStatus::csSuccess, u"anything %s"));
  EXPECT_NO_THROW(CheckConvertStatus(TConvertStatus::csSuccess, Sys::String()));
}

TEST(ValuesTest, CheckConvertStatusRaisesTheStatusMessageWithTheValue) {
  struct Case {
    TConvertStatus Status;
    const char16_t* Text;
    const char16_t* Message;
  };
  for (const Case& c : {Case{TConvertStatus::csValueOutOfRange, u"300", u"Value is out of range: 300"},
                        Case{TConvertStatus::csFractionTruncated, u"3.5", u"Fractional part was truncated: 3.5"},
                        Case{TConvertStatus::csInvalidIntegerValue, u"abc", u"abc is an invalid integer value"},
                        Case{TConvertStatus::csInvalidBooleanValue, u"yes", u"yes is an invalid boolean value"},
                        Case{TConvertStatus::csValueOverflow, u"%s", u"Value is too long: %s"}}) {
    try {
      CheckConvertStatus(c.Status, c.Text);
      // Without this line a call that raised nothing would leave the try block quietly and the
      // case would pass.
      ADD_FAILURE() << "nothing was raised for " << Sys::String(c.Text);
    } catch (const EDataMappingError& e) {
      // Comparing the whole message also proves that no class header precedes it, unlike the
      // EValueException messages below, which are built with Headed.
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

// ---------------------------------------------------------------- boxes

// Frees a box at the end of a scope.
struct TBoxGuard {
  // Public so that tests can pass the raw pointer to Compare or Assign; the guard still owns the
  // box, so it must not be freed or added to a list elsewhere.
  TFRValue* Box;
  explicit TBoxGuard(TFRValue* b) : Box(b) {}
  ~TBoxGuard() { Sys::Free(Box); }
  TFRValue* operator->() const { return Box; }
  // A copied guard would free the same box a second time when it left its scope.
  TBoxGuard(const TBoxGuard&) = delete;
  TBoxGuard& operator=(const TBoxGuard&) = delete;
};

// The classes of each code: plain, nullable, empty-as-null (nil where none).
struct TBoxRow {
  // The numeric code goes straight to CreateValue and must come back from DataType().
  DataTypeCode Code;
  const char16_t* Plain;
  const char16_t* Nullable;
  // Set only for codes 19, 20, 21 and 25; the last test also uses it to decide whether a row
  // yields a third box.
  const char16_t* EmptyAsNull;
};
// Codes 1 to 28 without a gap. Codes 0 and 32 ignore the null flag and are checked apart from the
// table, and the refused codes have their own test.
constexpr TBoxRow BoxRows[] = {
    {1, u"TBooleanValue", u"TBooleanNullableValue", nullptr},
    {2, u"TByteValue", u"TByteNullableValue", nullptr},
    {3, u"TWordValue", u"TWordNullableValue", nullptr},
    {4, u"TLongWordValue", u"TLongWordNullableValue", nullptr},
    {5, u"TUInt64Value", u"TUInt64NullableValue", nullptr},
    {6, u"TShortIntValue", u"TShortIntNullableValue", nullptr},
    {7, u"TSmallIntValue", u"TSmallIntNullableValue", nullptr},
    {8, u"TIntegerValue", u"TIntegerNullableValue", nullptr},
    {9, u"TInt64Value", u"TInt64NullableValue", nullptr},
    {10, u"TSingleValue", u"TSingleNullableValue", nullptr},
    {11, u"TDoubleValue", u"TDoubleNullableValue", nullptr},
    {12, u"TExtendedValue", u"TExtendedNullableValue", nullptr},
    {13, u"TCurrencyValue", u"TCurrencyNullableValue", nullptr},
    {14, u"TBcdValue", u"TBcdNullableValue", nullptr},
    {15, u"TDateValue", u"TDateNullableValue", nullptr},
    {16, u"TTimeValue", u"TTimeNullableValue", nullptr},
    {17, u"TDateTimeValue", u"TDateTimeNullableValue", nullptr},
    {18, u"TTimeStampValue", u"TTimeStampNullableValue", nullptr},
    {19, u"TStringValue", u"TStringNullableValue", u"TStringEmptyAsNullValue"},
    {20, u"TAnsiStringValue", u"TAnsiStringNullableValue", u"TAnsiStringEmptyAsNullValue"},
    {21, u"TWideStringValue", u"TWideStringNullableValue", u"TWideStringEmptyAsNullValue"},
    {22, u"TMemoValue", u"TMemoNullableValue", nullptr},
    {23, u"TAnsiMemoValue", u"TAnsiMemoNullableValue", nullptr},
    {24, u"TWideMemoValue", u"TWideMemoNullableValue", nullptr},
    {25, u"TBytesValue", u"TBytesNullableValue", u"TBytesEmptyAsNullValue"},
    {26, u"TBlobValue", u"TBlobNullableValue", nullptr},
    {27, u"TGUIDValue", u"TGUIDNullableValue", nullptr},
    {28, u"TXMLValue", u"TXMLNullableValue", nullptr},
};

// The box's updater is named after the box: TIntegerNullableValue holds a
// TIntegerNullableUpdater.
Sys::String UpdaterNameOf(const Sys::String& boxName) {
  const std::u16string_view v = boxName.View();
  // Cuts the five characters of "Value" and appends the new ending, so the name passed in has to
  // end in "Value": TIntegerNullableValue keeps its first 16 characters and becomes
  // TIntegerNullableUpdater.
  return Sys::String(v.substr(0, v.size() - 5)) + u"Updater";
}

// Checks the class CreateValue gives for the flags, its updater, its data
// type and null flag, where its block lies, and that a new box is null
// exactly when its class can be null.
void ExpectBox(DataTypeCode code, bool n, bool s, bool b, const char16_t* name) {
  // The flags go on in CreateValue's order: can be null, then the string flag, then the bytes
  // flag. The guard frees the box even though a failed EXPECT lets the function run on.
  TBoxGuard box(TFRValue::CreateValue(code, n, s, b));
  const Sys::String where = Sys::String(u"code ") + Sys::IntToStr(code) + u" " + name;
  EXPECT_EQ(box->ClassName(), name) << where;
  // Each box class descends directly from TFRValue; a nullable class is not derived from its plain
  // one.
  EXPECT_EQ(box->ClassType()->ClassParent(), TFRValue::StaticClass()) << where;
  EXPECT_EQ(box->Updater()->ClassName(), UpdaterNameOf(name)) << where;
  EXPECT_EQ(box->DataType(), code) << where;
  const std::u16string_view view(name);
  // Nullability is read from the expected class name, so the table needs no column for it.
  // TNullValue and TObjectValue can be null without saying so in their names, hence the tests for
  // codes 0 and 32 below.
  const bool nullable = view.find(u"Nullable") != view.npos || view.find(u"EmptyAsNull") != view.npos;
  EXPECT_EQ(box->CanBeNull(), nullable || code == 0 || code == 32) << where;
  if (nullable || code == 0 || code == 32) {
    EXPECT_TRUE(box->IsNull()) << where;
  }
  if (code != 0) {
    const char* self = reinterpret_cast<const char*>(box.Box);
    const char* block = static_cast<const char*>(box->Storage());
    // The value block lies after the start of the object and less than 256 bytes into it, so it is
    // part of the box and not a separate allocation. The null box has no block at all.
    EXPECT_TRUE(block > self && block < self + 256) << where;  // inside the box
  } else {
    EXPECT_EQ(box->Storage(), nullptr);
  }
}

TEST(ValuesTest, CreateValuePicksTheClassOfEveryCodeAndNullFlags) {
  for (const TBoxRow& r : BoxRows) {
    // With the null flag False the other two flags make no difference, so both settings must give
    // the plain class.
    ExpectBox(r.Code, false, true, true, r.Plain);
    ExpectBox(r.Code, false, false, false, r.Plain);
    ExpectBox(r.Code, true, true, true, r.Nullable);
    // The string flag serves the three texts only, the bytes flag Bytes only.
    const bool text = r.Code >= 19 && r.Code <= 21;
    // A False flag is what selects the empty-as-null class. With only the string flag False, code
    // 19 gives TStringEmptyAsNullValue, while code 25 stays TBytesNullableValue.
    ExpectBox(r.Code, true, false, true, text ? r.EmptyAsNull : r.Nullable);
    // The mirror case: with only the bytes flag False, code 25 gives TBytesEmptyAsNullValue and
    // code 19 stays TStringNullableValue.
    ExpectBox(r.Code, true, true, false, r.Code == 25 ? r.EmptyAsNull : r.Nullable);
    // The short forms: CanBeNull True, both flags True.
    TBoxGuard one(TFRValue::CreateValue(r.Code));
    TBoxGuard two(TFRValue::CreateValue(r.Code, false));
    EXPECT_EQ(one->ClassName(), r.Nullable);
    EXPECT_EQ(two->ClassName(), r.Plain);
  }
  // These two codes have a single class each, whichever null flag is asked for.
  for (bool n : {false, true}) {
    ExpectBox(0, n, false, false, u"TNullValue");
    ExpectBox(32, n, false, false, u"TObjectValue");
  }
}

TEST(ValuesTest, CreateValueRefusesTheCodesWithoutABox) {
  struct Case {
    DataTypeCode Code;
    const char16_t* Name;
  };
  // Code 40 lies beyond the named codes and is reported as Invalid, just like 34. The null flag
  // must not let a refused code through, so both settings are tried.
  for (const Case& c : {Case{29, u"Variant"}, Case{30, u"Cursor"}, Case{31, u"Pointer"}, Case{33, u"Interface"},
                        Case{34, u"Invalid"}, Case{40, u"Invalid"}})
    for (bool n : {false, true})
      EXPECT_EQ(MessageOf<EValueException>([&] { TFRValue::CreateValue(c.Code, n, false, false); }),
                Headed(u"TFRValue", Sys::String(u"Unsupported data type\r\nData type: ") + c.Name))
          << c.Code;
}

TEST(ValuesTest, BoxesAreMadeFromTheirClassAndNeverCopiedOrMoved) {
  // Checked at compile time: if a box class became copyable or movable, this file would no longer
  // build.
  static_assert(!std::is_copy_constructible_v<TIntegerValue> && !std::is_move_constructible_v<TIntegerValue>);
  static_assert(!std::is_copy_assignable_v<TStringNullableValue> && !std::is_move_assignable_v<TStringNullableValue>);
  TGUIDValue* guid = Sys::Make<TGUIDValue>();
  EXPECT_EQ(guid->AsGUID(), Sys::TGUID::Empty());
  EXPECT_EQ(guid->Updater()->ClassName(), u"TGUIDUpdater");
  guid->Free();
  // Creates the box through its class reference, the path that does not know the type at compile
  // time. The box must still start out null.
  TFRValue* byClass = static_cast<TFRValue*>(TCurrencyNullableValue::StaticClass()->CreateInstance());
  EXPECT_TRUE(byClass->IsNull());
  byClass->Free();
}

TEST(ValuesTest, ANewBoxHoldsZeroEmptyOrNull) {
  TBoxGuard nullable(TFRValue::CreateValue(DataTypes::Integer));
  EXPECT_TRUE(nullable->IsNull());
  EXPECT_FALSE(nullable->HasValue());
  EXPECT_EQ(nullable->ToString(), u"NULL");
  EXPECT_EQ(nullable->GetHashCode(), 0);
  // A null box answers -2147483647, one above the smallest 32-bit integer, for length and scale
  // instead of raising.
  EXPECT_EQ(nullable->GetLength(), -2147483647);
  EXPECT_EQ(nullable->GetScale(), -2147483647);
  TBoxGuard plain(TFRValue::CreateValue(DataTypes::Integer, false));
  EXPECT_TRUE(plain->HasValue());
  EXPECT_EQ(plain->AsInteger(), 0);
  EXPECT_EQ(plain->ToString(), u"0");
  TBoxGuard date(TFRValue::CreateValue(DataTypes::DateTime, false));
  EXPECT_EQ(date->AsDateTime().Value(), 0.0);
  TBoxGuard text(TFRValue::CreateValue(DataTypes::String, false));
  EXPECT_EQ(text->AsString(), u"");
  TBoxGuard object(TFRValue::CreateValue(DataTypes::Object, false));
  // An object box starts as null even when created with the null flag False, since it has no zero
  // value to hold.
  EXPECT_TRUE(object->IsNull());
}

TEST(ValuesTest, TypedPropertiesConvertIntoTheBoxsKindAndFollowItsNullRules) {
  TBoxGuard box(TFRValue::CreateValue(DataTypes::Integer));
  EXPECT_EQ(MessageOf<EValueException>([&] { box->AsInteger(); }),
            Headed(u"TIntegerNullableUpdater", u"Cannot convert Null to Integer value"));
  // The message names the box's own kind and not the type asked for: reading a null Integer box as
  // a string still says Integer.
  EXPECT_EQ(MessageOf<EValueException>([&] { box->AsString(); }),
            Headed(u"TIntegerNullableUpdater", u"Cannot convert Null to Integer value"));
  // The nullable getters and AsVariant pass null on where the plain getters raise.
  EXPECT_FALSE(box->AsIntegerNullable().HasValue());
  EXPECT_TRUE(box->AsVariant().IsNull());

  box->SetAsString(u"12");
  EXPECT_EQ(box->AsInteger(), 12);
  EXPECT_EQ(box->GetAsInteger(), 12);
  EXPECT_EQ(box->AsInt64Nullable().Value(), 12);
  // The variant takes its type from the box: text "12" was stored as an Integer, so varInteger
  // comes back and not a string type.
  EXPECT_EQ(box->AsVariant().VType(), Sys::varInteger);
  box->SetAsByte(200);
  EXPECT_EQ(box->AsInteger(), 200);
  // An empty nullable clears a box that can be null; the plain box further down refuses the same
  // call.
  box->SetAsIntegerNullable(IntegerNullable());
  EXPECT_TRUE(box->IsNull());
  box->SetAsVariant(Sys::Variant(int64_t(77)));
  EXPECT_EQ(box->AsWord(), 77);
  EXPECT_EQ(box->AsBcdNullable().HasValue(), true);
  EXPECT_EQ(Sys::BcdToStr(box->AsBCD()), u"77");

  // A failed conversion leaves the value as it was.
  EXPECT_THROW(box->SetAsString(u"abc"), EDataMappingError);
  EXPECT_EQ(box->AsInteger(), 77);

  TBoxGuard plain(TFRValue::CreateValue(DataTypes::Integer, false));
  EXPECT_EQ(MessageOf<EValueException>([&] { plain->SetAsIntegerNullable(IntegerNullable()); }),
            Headed(u"TIntegerUpdater", u"Value cannot be set to Null"));
  EXPECT_EQ(MessageOf<EValueException>([&] { plain->Clear(); }),
            Headed(u"TIntegerUpdater", u"Value cannot be set to Null"));
  // A source type with no conversion to the box's kind raises with both types and the value's
  // text, even for the all-zero GUID.
  EXPECT_EQ(MessageOf<EValueException>([&] { plain->SetAsGUID(Sys::TGUID::Empty()); }),
            Headed(u"TIntegerUpdater", u"Value cannot be converted to Integer\r\nSource data type: GUID\r\nValue: "
                                       u"{00000000-0000-0000-0000-000000000000}"));
}

TEST(ValuesTest, EmptyAsNullBoxesReadEmptyWhenNullAndCloneIntoNullableBoxes) {
  // Only the string flag is False, which gives the empty-as-null class. Such a box is null and yet
  // reads as "", so only IsNull or the nullable getter can tell null from empty.
  TBoxGuard text(TFRValue::CreateValue(DataTypes::String, true, false, true));
  EXPECT_TRUE(text->IsNull());
  EXPECT_EQ(text->AsString(), u"");
  EXPECT_FALSE(text->AsStringNullable().HasValue());
  TBoxGuard emptyClone(text->Clone());
  // Clone does not keep the empty-as-null class: the copy is a plain nullable box that carries the
  // same null or value.
  EXPECT_EQ(emptyClone->ClassName(), u"TStringNullableValue");
  EXPECT_TRUE(emptyClone->IsNull());

  text->SetAsString(u"abc");
  TBoxGuard clone(text->Clone());
  EXPECT_EQ(clone->ClassName(), u"TStringNullableValue");
  EXPECT_EQ(clone->AsString(), u"abc");
  EXPECT_EQ(clone->Compare(text.Box), 0);

  // For Bytes it is the last flag that has to be False to get the empty-as-null class.
  TBoxGuard bytes(TFRValue::CreateValue(DataTypes::Bytes, true, true, false));
  EXPECT_EQ(bytes->AsBytes().Length(), 0);
}

TEST(ValuesTest, CloneCopiesValueAndKindAndTheNullBoxRefuses) {
  TBoxGuard box(TFRValue::CreateValue(DataTypes::Currency, false));
  box->SetAsString(u"12.5");
  TBoxGuard clone(box->Clone());
  EXPECT_NE(clone.Box, box.Box);
  EXPECT_EQ(clone->ClassName(), u"TCurrencyValue");
  EXPECT_EQ(clone->AsString(), u"12.5");
  // Changes the source after cloning; the clone must stay at 12.5, which shows that the two share
  // no value.
  box->SetAsInteger(3);
  EXPECT_EQ(clone->AsString(), u"12.5");

  TBoxGuard none(TFRValue::CreateValue(DataTypes::Unknown));
  // The guard inside the lambda would free the clone if Clone returned one instead of raising.
  EXPECT_EQ(MessageOf<EValueException>([&] { TBoxGuard c(none->Clone()); }),
            Headed(u"TNullUpdater", u"TNullValue does not support the ReadValue method"));
}

TEST(ValuesTest, AsInterfaceOfANullObjectBoxIsNilWhereAsObjectRaises) {
  TBoxGuard box(TFRValue::CreateValue(DataTypes::Object, false));
  EXPECT_EQ(box->AsInterface().Get(), nullptr);
  EXPECT_EQ(MessageOf<EValueException>([&] { box->AsObject(); }),
            Headed(u"TObjectUpdater", u"Cannot convert Null to Object value"));
  Sys::TObject someone;
  // The box keeps a reference without owning it: the object lives on the stack and is gone before
  // the guard frees the box.
  box->SetAsObject(&someone);
  EXPECT_EQ(box->AsObject(), &someone);
}

TEST(ValuesTest, CompareSortsANullBoxLastAndComparesInTheBoxsKind) {
  TBoxGuard a(TFRValue::CreateValue(DataTypes::Integer));
  TBoxGuard b(TFRValue::CreateValue(DataTypes::Byte));
  EXPECT_EQ(a->Compare(b.Box), 0);
  b->SetAsByte(1);
  // Two null boxes are equal, and a null box ranks above any value, so the result is 1 from the
  // null side and -1 from the other.
  EXPECT_EQ(a->Compare(b.Box), 1);
  EXPECT_EQ(b->Compare(a.Box), -1);
  a->SetAsInteger(257);  // 1 as a Byte
  // The other value is first read in the kind of the box being called, so the result depends on
  // the side. The Integer box compares 257 with 1 and is greater; the Byte box reads 257 as 257 -
  // 256 = 1 and finds them equal.
  EXPECT_GT(a->Compare(b.Box), 0);
  EXPECT_EQ(b->Compare(a.Box), 0);
}

TEST(ValuesTest, AssignConvertsIntoTheBoxsKindAndKeepsItOnFailure) {
  TBoxGuard integer(TFRValue::CreateValue(DataTypes::Integer, false));
  TBoxGuard text(TFRValue::CreateValue(DataTypes::String));
  text->SetAsString(u"12");
  integer->Assign(text.Box);
  EXPECT_EQ(integer->AsInteger(), 12);
  text->Clear();
  // The error carries the source's updater name: reading the null text fails before the target is
  // written, so the target still holds 12.
  EXPECT_EQ(MessageOf<EValueException>([&] { integer->Assign(text.Box); }),
            Headed(u"TStringNullableUpdater", u"Cannot convert Null to String value"));
  EXPECT_EQ(integer->AsInteger(), 12);
}

// ---------------------------------------------------------------- lists

// A box that counts its destructions.
int GFreedBoxes = 0;
// Counts through its destructor, so a box freed by way of a TFRValue pointer is counted too. Plain
// boxes in the same list do not change the count.
class TCountedValue : public TIntegerValue {
  SYS_CLASS_FACTORY(TCountedValue, TIntegerValue)
 public:
  ~TCountedValue() override { ++GFreedBoxes; }
};

TEST(ValuesTest, ListsOwnTheirBoxesAndFreeTheOnesTheyLetGo) {
  GFreedBoxes = 0;
  {
    TFRValues list;
    TCountedValue* first = Sys::Make<TCountedValue>();
    list.Add(first);
    TFRValue* second = list.Add(DataTypes::Integer, false);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetValue(0), first);
    EXPECT_EQ(list.GetValue(1), second);
    EXPECT_EQ(second->ClassName(), u"TIntegerValue");
    EXPECT_EQ(list.Add(DataTypes::Integer)->ClassName(), u"TIntegerNullableValue");

    list.SetValue(0, first);  // the box already there: nothing freed
    EXPECT_EQ(GFreedBoxes, 0);
    first->SetAsInteger(5);
    // Replacing a box frees the old one, so first is dangling from here on.
    list.SetValue(0, Sys::Make<TCountedValue>());
    EXPECT_EQ(GFreedBoxes, 1);
    // The box replaced here is a plain TIntegerValue and leaves the count at 1. The Delete that
    // follows frees the counted box now at index 1 and brings it to 2.
    list.SetValue(1, Sys::Make<TCountedValue>());
    list.Delete(1);
    EXPECT_EQ(GFreedBoxes, 2);
    EXPECT_EQ(list.Count(), 2);

    EXPECT_THROW(list.GetValue(2), Sys::EListError);
    EXPECT_THROW(list.Delete(-1), Sys::EListError);
    TCountedValue* stray = Sys::Make<TCountedValue>();
    // The index is checked before the list takes the box over; if it were not, the Free below
    // would release the box twice.
    EXPECT_THROW(list.SetValue(5, stray), Sys::EListError);
    stray->Free();  // refused: still the caller's
    EXPECT_EQ(GFreedBoxes, 3);
    EXPECT_THROW(list.Add(DataTypes::Variant), EValueException);
    EXPECT_EQ(list.Count(), 2);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // Two boxes were left, one counted and one TIntegerNullableValue, so Clear adds only one.
    EXPECT_EQ(GFreedBoxes, 4);
    // Left in the list on purpose: the list's destructor has to free it at the end of the block,
    // giving 5.
    list.Add(Sys::Make<TCountedValue>());
  }
  EXPECT_EQ(GFreedBoxes, 5);
}

TEST(ValuesTest, ListAssignNeedsListsOfOneLengthAndConvertsEachItem) {
  TFRValues target, source, shorter;
  target.Add(DataTypes::Integer, false)->SetAsInteger(1);
  target.Add(DataTypes::String);
  target.Add(DataTypes::Byte, false);
  source.Add(DataTypes::String)->SetAsString(u"12");
  source.Add(DataTypes::Integer)->SetAsInteger(34);
  source.Add(DataTypes::String)->SetAsString(u"x");
  shorter.Add(DataTypes::String)->SetAsString(u"99");
  shorter.Add(DataTypes::String);

  try {
    // Lengths are compared before anything is copied, so the first item stays 1 and does not
    // become 99.
    target.Assign(&shorter);
    ADD_FAILURE() << "nothing was raised";
  } catch (const Sys::EAssertionFailed& e) {
    EXPECT_NE(e.Message().View().find(u"Ferrin.Values"), std::u16string_view::npos);
  }
  EXPECT_EQ(target.GetValue(0)->AsInteger(), 1);

  // The third item cannot take "x": the two before it are already copied.
  EXPECT_THROW(target.Assign(&source), EDataMappingError);
  EXPECT_EQ(target.GetValue(0)->AsInteger(), 12);
  // Items keep their own class and convert what they receive: the Integer 34 arrives in the String
  // box as "34".
  EXPECT_EQ(target.GetValue(1)->AsString(), u"34");
  EXPECT_EQ(target.GetValue(1)->ClassName(), u"TStringNullableValue");
  // Assign does not roll back, but it can be run again once the source item is convertible.
  source.GetValue(2)->SetAsString(u"7");
  target.Assign(&source);
  EXPECT_EQ(target.GetValue(2)->AsByte(), 7);
}

// A sample value of each code, set through the box's own kind.
void SetSample(TFRValue* box) {
  switch (box->DataType()) {
    case DataTypes::Boolean: box->SetAsBoolean(true); break;
    case DataTypes::Byte: box->SetAsByte(250); break;
    case DataTypes::Word: box->SetAsWord(65000); break;
    // Above 2147483647, so the sample fits only an unsigned 32-bit value. The UInt64 sample
    // likewise exceeds the signed 64-bit limit, and a signed detour on the way to the copy would
    // show.
    case DataTypes::LongWord: box->SetAsLongWord(4000000000u); break;
    case DataTypes::UInt64: box->SetAsUInt64(18000000000000000000u); break;
    case DataTypes::ShortInt: box->SetAsShortInt(-100); break;
    case DataTypes::SmallInt: box->SetAsSmallInt(-30000); break;
    case DataTypes::Integer: box->SetAsInteger(-2000000000); break;
    case DataTypes::Int64: box->SetAsInt64(-9000000000000); break;
    // This fraction and the two below are exact in binary, so copies can be compared without a
    // tolerance.
    case DataTypes::Single: box->SetAsSingle(1.5f); break;
    case DataTypes::Double: box->SetAsDouble(2.25); break;
    case DataTypes::Extended: box->SetAsExtended(3.125L); break;
    case DataTypes::Currency: box->SetAsCurrency(Sys::Currency::FromRaw(123456)); break;
    case DataTypes::BCD: box->SetAsString(u"12.34"); break;
    case DataTypes::Date: box->SetAsDate(Sys::TDate(45000)); break;
    case DataTypes::Time: box->SetAsTime(Sys::TTime(0.25)); break;
    case DataTypes::DateTime: box->SetAsDateTime(Sys::TDateTime(45000.25)); break;
    case DataTypes::TimeStamp: box->SetAsTimeStamp(Sys::TSQLTimeStamp{2024, 2, 29, 13, 14, 15, 0}); break;
    case DataTypes::String: box->SetAsString(u"text"); break;
    case DataTypes::AnsiString: box->SetAsAnsiString(Sys::AnsiString("ansi")); break;
    case DataTypes::WideString: box->SetAsWideString(Sys::WideString(u"wide")); break;
    case DataTypes::Memo:
    case DataTypes::AnsiMemo:
    case DataTypes::WideMemo: box->SetAsString(u"a longer text"); break;
    case DataTypes::Bytes:
    case DataTypes::Blob: box->SetAsBytes(Sys::TBytes{1, 2, 3}); break;
    case DataTypes::Guid: box->SetAsGUID(Sys::StringToGUID(u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}")); break;
    case DataTypes::Xml: box->SetAsString(u"<a>xml</a>"); break;
    // The box refers to itself, which spares a separate object and works because an object box
    // does not own what it points to.
    case DataTypes::Object: box->SetAsObject(box); break;
    default: break;
  }
}

TEST(ValuesTest, ListsHoldFindAndCopyValuesOfEveryKind) {
  TFRValues list, copy;
  for (const TBoxRow& r : BoxRows) {
    list.Add(TFRValue::CreateValue(r.Code, false));
    list.Add(TFRValue::CreateValue(r.Code, true));
    // Both flags False select the empty-as-null class for texts and Bytes alike.
    if (r.EmptyAsNull) list.Add(TFRValue::CreateValue(r.Code, true, false, false));
  }
  list.Add(DataTypes::Object);
  for (int32_t i = 0; i < list.Count(); ++i) {
    SetSample(list.GetValue(i));
    // This short form leaves the string and bytes flags True, so an empty-as-null original is
    // paired with an ordinary nullable box.
    copy.Add(list.GetValue(i)->DataType(), list.GetValue(i)->CanBeNull());
  }
  // 28 rows with two boxes each make 56, the four empty-as-null classes make 60 and the object box
  // makes 61. ASSERT stops the test here, since the loops below rely on the pairing.
  ASSERT_EQ(list.Count(), 61);
  copy.Assign(&list);
  for (int32_t i = 0; i < list.Count(); ++i) {
    TFRValue* original = list.GetValue(i);
    TFRValue* copied = copy.GetValue(i);
    const Sys::String where = original->ClassName();
    EXPECT_TRUE(original->HasValue()) << where;
    EXPECT_EQ(copied->Compare(original), 0) << where;
    EXPECT_EQ(copied->ToString(), original->ToString()) << where;
    EXPECT_EQ(copied->GetHashCode(), original->GetHashCode()) << where;
    TBoxGuard clone(original->Clone());
    EXPECT_EQ(clone->Compare(original), 0) << where;
  }
  // Each copy holds its own value: clearing the source leaves it.
  for (int32_t i = 0; i < list.Count(); ++i)
    if (list.GetValue(i)->CanBeNull()) list.GetValue(i)->Clear();
  for (int32_t i = 0; i < copy.Count(); ++i) {
    EXPECT_TRUE(copy.GetValue(i)->HasValue()) << copy.GetValue(i)->ClassName();
    if (copy.GetValue(i)->ClassType() == TMemoNullableValue::StaticClass()) {
      EXPECT_EQ(copy.GetValue(i)->AsString(), u"a longer text");
    }
  }
  copy.Delete(0);
  // Frees the source boxes while copy still holds the rest of its own, which its destructor
  // releases at the end of the test.
  list.Clear();
}

}  // namespace
