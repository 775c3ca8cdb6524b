// Parameters: typed setters set the type, getters convert, nulls read as
// defaults, names are found without regard to case (the first parameter of
// a name, also at a place given, also in a list long enough to be
// indexed), and ParseSQL keeps what the caller set on parameters that
// survive a new text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Data.Params.h"
#include "Platform/DbRoads.h"
#include "Sys.DateUtils.h"
#include "TestSupport.h"

namespace {

using Data::TFieldType;
using Data::TParam;
using Data::TParams;
using Data::TParamType;
using DbRoads::SpanningNames;

TEST(DataParamsTest, TypedSettersSetTheTypeAndTheValueReadsBack) {
  struct TCase {
    const char* name;
    std::function<void(TParam&)> set;
    TFieldType type;
    std::function<bool(const TParam&)> check;
  };
  const Sys::TBytes bytes{1, 0, 255};
  Sys::TSQLTimeStamp ts;
  ts.Year = 2024;
  ts.Month = 2;
  ts.Day = 29;
  ts.Hour = 23;
  ts.Minute = 59;
  ts.Second = 58;
  ts.Fractions = 999;
  const TCase cases[] = {
      {"String", [](TParam& p) { p.SetAsString(u"abc"); }, TFieldType::ftString,
       [](const TParam& p) { return p.AsString() == u"abc"; }},
      {"WideString", [](TParam& p) { p.SetAsWideString(u"\u00e9\u4e2d"); }, TFieldType::ftWideString,
       [](const TParam& p) { return p.AsWideString() == u"\u00e9\u4e2d"; }},
      {"Integer", [](TParam& p) { p.SetAsInteger(-7); }, TFieldType::ftInteger,
       [](const TParam& p) { return p.AsInteger() == -7 && p.AsLargeInt() == -7 && p.AsString() == u"-7"; }},
      {"Word", [](TParam& p) { p.SetAsWord(65535); }, TFieldType::ftWord,
       [](const TParam& p) { return p.AsWord() == 65535; }},
      {"LargeInt", [](TParam& p) { p.SetAsLargeInt(INT64_MIN); }, TFieldType::ftLargeint,
       [](const TParam& p) { return p.AsLargeInt() == INT64_MIN; }},
      {"Boolean", [](TParam& p) { p.SetAsBoolean(true); }, TFieldType::ftBoolean,
       [](const TParam& p) { return p.AsBoolean(); }},
      {"Float", [](TParam& p) { p.SetAsFloat(0.1); }, TFieldType::ftFloat,
       [](const TParam& p) { return p.AsFloat() == 0.1; }},
      {"Currency", [](TParam& p) { p.SetAsCurrency(Sys::Currency::FromRaw(-12345678)); }, TFieldType::ftCurrency,
       [](const TParam& p) { return p.AsCurrency() == Sys::Currency::FromRaw(-12345678); }},
      {"FMTBcd", [](TParam& p) { p.SetAsFMTBCD(Sys::StrToBcd(u"-12345678901234567890.125")); },
       TFieldType::ftFMTBcd,
       [](const TParam& p) { return Sys::BcdToStr(p.AsFMTBCD()) == u"-12345678901234567890.125"; }},
      {"SQLTimeStamp", [&](TParam& p) { p.SetAsSQLTimeStamp(ts); }, TFieldType::ftTimeStamp,
       [&](const TParam& p) {
         const Sys::TSQLTimeStamp r = p.AsSQLTimeStamp();
         return r.Year == 2024 && r.Day == 29 && r.Second == 58 && r.Fractions == 999;
       }},
      {"Date", [](TParam& p) { p.SetAsDate(Sys::EncodeDate(1999, 12, 31)); }, TFieldType::ftDate,
       [](const TParam& p) { return p.AsDateTime() == Sys::EncodeDate(1999, 12, 31); }},
      {"Blob", [&](TParam& p) { p.SetAsBlob(bytes); }, TFieldType::ftBlob,
       [&](const TParam& p) { return p.AsBlob() == bytes; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TParam p;
    c.set(p);
    EXPECT_EQ(p.DataType(), c.type);
    EXPECT_FALSE(p.IsNull());
    EXPECT_TRUE(p.Bound());
    EXPECT_TRUE(c.check(p));
    p.Clear();
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(p.DataType(), c.type);  // clearing keeps the type
    EXPECT_EQ(p.AsString(), u"");
    EXPECT_EQ(p.AsInteger(), 0);
  }
}

TEST(DataParamsTest, AVariantGivesAnUntypedParameterItsType) {
  TParam p;
  p.SetValue(Sys::Variant(int64_t{5}));
  EXPECT_EQ(p.DataType(), TFieldType::ftLargeint);
  TParam q;
  q.SetValue(Sys::Variant(Sys::String(u"x")));
  EXPECT_EQ(q.DataType(), TFieldType::ftWideString);
  q.SetValue(Sys::Variant(3));  // a typed parameter keeps its type
  EXPECT_EQ(q.DataType(), TFieldType::ftWideString);
  q.SetDataType(TFieldType::ftInteger);
  EXPECT_EQ(q.Value().VType(), Sys::varInteger);
  q.SetAsString(u"not a number");
  q.SetDataType(TFieldType::ftInteger);  // does not convert: the value is dropped
  EXPECT_TRUE(q.IsNull());
}

TEST(DataParamsTest, NamesAreFoundWithoutRegardToCase) {
  TParams params;
  params.CreateParam(TFieldType::ftInteger, u"DeptNo", TParamType::ptInput);
  TParam* out = params.CreateParam(TFieldType::ftString, u"Result", TParamType::ptOutput);
  EXPECT_EQ(params.FindParam(u"RESULT"), out);
  EXPECT_EQ(params.ParamByName(u"result"), out);
  EXPECT_EQ(params.FindParam(u"nope"), nullptr);
  EXPECT_EQ(TestSupport::MessageOf<Data::EDatabaseError>([&] { params.ParamByName(u"nope"); }),
            u"Parameter 'nope' not found");
  delete out;  // a freed parameter leaves its list
  EXPECT_EQ(params.Count(), 1);
}

// A list of a few names is searched; one of more than 16 through an index:
// each finds the first, the last and every name between in the other case
// (a second parameter of the first name and of a name between is passed
// by), and a name it lacks finds nothing.
TEST(DataParamsTest, EveryNameIsFoundInTheOtherCaseInShortAndLongLists) {
  for (const int count : {5, 27}) {
    SCOPED_TRACE(count);
    const std::vector<Sys::String> names = SpanningNames(count), other = SpanningNames(count, true);
    TParams params;
    std::vector<TParam*> made;
    for (int i = 0; i < count; ++i) {
      made.push_back(params.CreateParam(TFieldType::ftInteger, names[i], TParamType::ptInput));
      if (i == 0 || i == count / 2) params.CreateParam(TFieldType::ftInteger, other[i], TParamType::ptInput);
    }
    ASSERT_EQ(params.Items(params.Count() - 1), made.back());
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE(other[i].ToUtf8());
      EXPECT_EQ(params.FindParam(other[i]), made[i]);
      const int place = params.IndexOfParam(other[i]);
      ASSERT_GE(place, 0);
      EXPECT_EQ(params.Items(place), made[i]);
    }
    EXPECT_EQ(params.FindParam(u"a"), nullptr);
    EXPECT_EQ(params.FindParam(u"zzz"), nullptr);
    EXPECT_EQ(params.IndexOfParam(u"_"), -1);
  }
}

// A place given is only a faster road to what the search by name finds,
// the first parameter of the name: a later one of that name at the place
// is passed by, and so is a place out of the list.
TEST(DataParamsTest, APlaceGivenFindsWhatTheSearchByNameFinds) {
  for (const int count : {5, 27}) {
    SCOPED_TRACE(count);
    TParams params;
    params.CreateParam(TFieldType::ftInteger, u"a", TParamType::ptInput);
    params.CreateParam(TFieldType::ftInteger, u"A", TParamType::ptInput);
    params.CreateParam(TFieldType::ftInteger, u"b", TParamType::ptInput);
    for (const Sys::String& name : SpanningNames(count))
      params.CreateParam(TFieldType::ftInteger, u"x" + name, TParamType::ptInput);
    params.CreateParam(TFieldType::ftInteger, u"B", TParamType::ptInput);
    const int last = params.Count() - 1;
    const struct {
      const char16_t* Name;
      int Place;
      int Found;
    } cases[] = {
        {u"a", 0, 0}, {u"a", 1, 0}, {u"A", 1, 0}, {u"b", 2, 2}, {u"b", last, 2}, {u"B", last, 2},
        {u"b", -1, 2}, {u"b", last + 1, 2}, {u"c", 0, -1}, {u"xbb", 4, 4},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(Sys::String(c.Name).ToUtf8() + " at " + std::to_string(c.Place));
      EXPECT_EQ(params.IndexOfParam(c.Name, c.Place), c.Found);
    }
    // The list changed: the place answers again for the name it holds now.
    params.Items(0)->SetName(u"c");
    EXPECT_EQ(params.IndexOfParam(u"a", 1), 1);
    EXPECT_EQ(params.IndexOfParam(u"C", 1), 0);
    delete params.Items(0);
    EXPECT_EQ(params.IndexOfParam(u"B", last - 1), 1);
  }
}

TEST(DataParamsTest, ParseSqlCreatesOneParameterPerNameAndKeepsSurvivors) {
  TParams params;
  EXPECT_EQ(params.ParseSQL(u"select :a, :b, :A", true), u"select ?, ?, ?");
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params[0]->ParamType(), TParamType::ptInput);
  params.ParamByName(u"b")->SetAsInteger(9);
  params.ParseSQL(u"select :c, :B", true);
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params[0]->Name(), u"c");
  EXPECT_EQ(params[1]->AsInteger(), 9);
  EXPECT_EQ(params.ParseSQL(u"select :z", false), u"select ?");
  EXPECT_EQ(params.Count(), 2);
}

}  // namespace
