// The data type of a member's declared type: by identity from the plain and
// large-object table, then from the nullable map, else by the type's kind;
// and the start-up that builds both tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Ferrin.ComplexData.h"
#include "Ferrin.Dictionary.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.NullableTypes.h"
#include "Ferrin.Utils.TypeMap.h"
#include "Sys.DateUtils.h"
#include "Sys.Exceptions.h"
#include "Sys.FmtBcd.h"
#include "Sys.Guid.h"
#include "Sys.Numbers.h"
#include "Sys.Rtti.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"

using namespace Ferrin;

namespace {

// Types of their own identity that neither table knows: each maps by kind.
struct TCount {  // a named integer subrange
  int32_t V = 0;
};
struct TBigCount {
  int64_t V = 0;
};
// A C++ alias of double would be the same type and would be found under double itself. A struct
// with its own identity isn't found in the table, so its Double can come just from its kind,
// tkFloat.
struct TAmount {  // a distinct alias of Double
  double V = 0;
};
struct TShortText {
  char V[8] = {};
};
struct TNameText {  // a distinct Unicode string type
  Sys::String V;
};
struct TOleText {
  Sys::WideString V;
};

}  // namespace

// The last argument is the kind that the fallback sees. TShortText and TNameText have different
// kinds, tkString and tkUString, yet both end as String, while tkWString makes TOleText a
// WideString. The lines stand outside the unnamed namespace, which is closed before them and
// opened again after.
SYS_TYPE_IDENTITY(TCount, u"TCount", tkInteger)
SYS_TYPE_IDENTITY(TBigCount, u"TBigCount", tkInt64)
SYS_TYPE_IDENTITY(TAmount, u"TAmount", tkFloat)
SYS_TYPE_IDENTITY(TShortText, u"TShortText", tkString)
SYS_TYPE_IDENTITY(TNameText, u"TNameText", tkUString)
SYS_TYPE_IDENTITY(TOleText, u"TOleText", tkWString)

namespace {

// An enumeration other than Boolean; it and the set built from it are expected to have no data
// type.
enum class TShade : uint8_t { Light, Dark };

struct TPoint {  // a record that is none of the known ones
  SYS_RECORD(TPoint)
  int32_t X = 0, Y = 0;
};

// A mapped class with a member of every kind the lookup distinguishes.
class TTypeSample : public Sys::TObject {
  SYS_CLASS(TTypeSample, Sys::TObject)
 public:
  static void RegisterRtti();
  // Makes a read-only property of a field that is registered too, so the lookup can be checked on
  // a property's declared type as well as on a field's.
  Sys::TDate GetHired() const { return FDate; }

  // The plain and large-object table.
  uint8_t FByte = 0;
  int8_t FShortInt = 0;
  int16_t FSmallInt = 0;
  int32_t FInteger = 0;
  int64_t FInt64 = 0;
  uint16_t FWord = 0;
  uint32_t FCardinal = 0;
  uint64_t FUInt64 = 0;
  // Expected to give Double, the same code as a plain double member.
  Sys::Real FReal;
  float FSingle = 0;
  double FDouble = 0;
  Sys::Extended FExtended = 0;
  bool FBoolean = false;
  Sys::String FString;
  Sys::AnsiString FAnsiString;
  Sys::WideString FWideString;
  Sys::TDate FDate;
  Sys::TTime FTime;
  Sys::TDateTime FDateTime;
  Sys::TSQLTimeStamp FTimeStamp{};
  Sys::Currency FCurrency;
  Sys::TBcd FBcd{};
  Sys::TGUID FGuid{};
  Sys::TBytes FBytes;
  TBlobData FBlob;
  TMemoData FMemo;
  TAnsiMemoData FAnsiMemo;
  TWideMemoData FWideMemo;
  TXMLData FXml;
  // The nullable map.
  IntegerNullable FIntegerNullable;
  TBytesNullable FBytesNullable;
  TDateNullable FDateNullable;
  ExtendedNullable FExtendedNullable;
  // By kind.
  TCount FCount;
  TBigCount FBigCount;
  TAmount FAmount;
  // Single characters map to text: char to String, char16_t to WideString.
  char FAnsiChar = 0;
  char16_t FWideChar = 0;
  TShortText FShortText;
  TNameText FNameText;
  TOleText FOleText;
  // Has its own identity beside AnsiString and gets the AnsiString code through its kind.
  Sys::RawByteString FRawBytes;
  Sys::Variant FVariant;
  Sys::Ref<Sys::IInterface> FIntf;
  // The pointer stays null throughout. The lookup works on declared types and needs no instance of
  // this class.
  Sys::TObject* FObject = nullptr;
  TShade FShade = TShade::Light;
  Sys::TSet<TShade> FShades;
  TPoint FPoint;
  Sys::TClass FClassRef = nullptr;
  void* FPointer = nullptr;
  // A typed pointer is expected to be Unknown just like the untyped one; the type it points to
  // plays no part.
  int32_t* FIntPointer = nullptr;
};

// Each data member must be listed here and in the expected table of the lookup test, which
// compares its length with the number of declared fields. A new member therefore needs its
// declaration, a Field line here and a row there. The property isn't part of that count and is
// checked on its own.
void TTypeSample::RegisterRtti() {
  using T = TTypeSample;
  Sys::Rtti::Register<T>()
      .Field(u"FByte", &T::FByte)
      .Field(u"FShortInt", &T::FShortInt)
      .Field(u"FSmallInt", &T::FSmallInt)
      .Field(u"FInteger", &T::FInteger)
      .Field(u"FInt64", &T::FInt64)
      .Field(u"FWord", &T::FWord)
      .Field(u"FCardinal", &T::FCardinal)
      .Field(u"FUInt64", &T::FUInt64)
      .Field(u"FReal", &T::FReal)
      .Field(u"FSingle", &T::FSingle)
      .Field(u"FDouble", &T::FDouble)
      .Field(u"FExtended", &T::FExtended)
      .Field(u"FBoolean", &T::FBoolean)
      .Field(u"FString", &T::FString)
      .Field(u"FAnsiString", &T::FAnsiString)
      .Field(u"FWideString", &T::FWideString)
      .Field(u"FDate", &T::FDate)
      .Field(u"FTime", &T::FTime)
      .Field(u"FDateTime", &T::FDateTime)
      .Field(u"FTimeStamp", &T::FTimeStamp)
      .Field(u"FCurrency", &T::FCurrency)
      .Field(u"FBcd", &T::FBcd)
      .Field(u"FGuid", &T::FGuid)
      .Field(u"FBytes", &T::FBytes)
      .Field(u"FBlob", &T::FBlob)
      .Field(u"FMemo", &T::FMemo)
      .Field(u"FAnsiMemo", &T::FAnsiMemo)
      .Field(u"FWideMemo", &T::FWideMemo)
      .Field(u"FXml", &T::FXml)
      .Field(u"FIntegerNullable", &T::FIntegerNullable)
      .Field(u"FBytesNullable", &T::FBytesNullable)
      .Field(u"FDateNullable", &T::FDateNullable)
      .Field(u"FExtendedNullable", &T::FExtendedNullable)
      .Field(u"FCount", &T::FCount)
      .Field(u"FBigCount", &T::FBigCount)
      .Field(u"FAmount", &T::FAmount)
      .Field(u"FAnsiChar", &T::FAnsiChar)
      .Field(u"FWideChar", &T::FWideChar)
      .Field(u"FShortText", &T::FShortText)
      .Field(u"FNameText", &T::FNameText)
      .Field(u"FOleText", &T::FOleText)
      .Field(u"FRawBytes", &T::FRawBytes)
      .Field(u"FVariant", &T::FVariant)
      .Field(u"FIntf", &T::FIntf)
      .Field(u"FObject", &T::FObject)
      .Field(u"FShade", &T::FShade)
      .Field(u"FShades", &T::FShades)
      .Field(u"FPoint", &T::FPoint)
      .Field(u"FClassRef", &T::FClassRef)
      .Field(u"FPointer", &T::FPointer)
      .Field(u"FIntPointer", &T::FIntPointer)
      .Property(u"Hired", &T::GetHired);
}

// Registers on the first call and just once, so any test can ask for the type first.
const Sys::TRttiType* SampleType() {
  static const bool registered = [] {
    TTypeSample::RegisterRtti();
    return true;
  }();
  (void)registered;
  return Sys::TRttiContext::Create().GetType<TTypeSample>();
}

// Pairs a registered field name with the code that its declared type must give.
struct TExpected {
  const char16_t* Field;
  DataTypeCode Code;
};

// ------------------------------------------------------------ lookup

TEST(TypeMapTest, EveryMemberOfTheSampleGetsItsDataType) {
  namespace D = DataTypes;
  // The rows follow the order of the lookup: 29 types from the plain and large-object table, 4
  // nullable records and 18 types decided by kind, 51 in all. For example, FXml is found by
  // identity, FDateNullable gives the Date code of its value, and FPoint, a record in neither
  // table, ends as Unknown.
  const TExpected expected[] = {
      {u"FByte", D::Byte},           {u"FShortInt", D::ShortInt},       {u"FSmallInt", D::SmallInt},
      {u"FInteger", D::Integer},     {u"FInt64", D::Int64},             {u"FWord", D::Word},
      {u"FCardinal", D::LongWord},   {u"FUInt64", D::UInt64},           {u"FReal", D::Double},
      {u"FSingle", D::Single},       {u"FDouble", D::Double},           {u"FExtended", D::Extended},
      {u"FBoolean", D::Boolean},     {u"FString", D::String},           {u"FAnsiString", D::AnsiString},
      {u"FWideString", D::WideString}, {u"FDate", D::Date},             {u"FTime", D::Time},
      {u"FDateTime", D::DateTime},   {u"FTimeStamp", D::TimeStamp},     {u"FCurrency", D::Currency},
      {u"FBcd", D::BCD},             {u"FGuid", D::Guid},               {u"FBytes", D::Bytes},
      {u"FBlob", D::Blob},           {u"FMemo", D::Memo},               {u"FAnsiMemo", D::AnsiMemo},
      {u"FWideMemo", D::WideMemo},   {u"FXml", D::Xml},
      {u"FIntegerNullable", D::Integer}, {u"FBytesNullable", D::Bytes}, {u"FDateNullable", D::Date},
      {u"FExtendedNullable", D::Extended},
      {u"FCount", D::Integer},       {u"FBigCount", D::Int64},          {u"FAmount", D::Double},
      {u"FAnsiChar", D::String},     {u"FWideChar", D::WideString},     {u"FShortText", D::String},
      {u"FNameText", D::String},     {u"FOleText", D::WideString},      {u"FRawBytes", D::AnsiString},
      {u"FVariant", D::Variant},     {u"FIntf", D::Interface},          {u"FObject", D::Object},
      {u"FShade", D::Unknown},       {u"FShades", D::Unknown},          {u"FPoint", D::Unknown},
      {u"FClassRef", D::Unknown},    {u"FPointer", D::Unknown},         {u"FIntPointer", D::Unknown},
  };
  const Sys::TRttiType* sample = SampleType();
  // Every member of the sample is checked, none twice.
  ASSERT_EQ(sample->GetDeclaredFields().size(), std::size(expected));
  for (const TExpected& e : expected) {
    const Sys::TRttiField* f = sample->GetField(e.Field);
    // Stops at a name that isn't registered, since the next line reads the field's type.
    ASSERT_NE(f, nullptr) << Sys::String(e.Field).ToUtf8();
    EXPECT_EQ(GetRttiDataType(f->FieldType()), e.Code) << Sys::String(e.Field).ToUtf8();
  }
  // A property is looked up by its own type, here the TDate that the getter returns.
  EXPECT_EQ(GetRttiDataType(sample->GetProperty(u"Hired")->PropertyType()), DataTypes::Date);
}

TEST(TypeMapTest, EveryNullableRecordGetsTheCodeOfItsValue) {
  const Sys::TRttiContext ctx = Sys::TRttiContext::Create();
  // A lambda with a template parameter but no argument that could supply it, so the call below has
  // to name the type explicitly. Each record carries its expected code in its DataType constant,
  // which keeps the test from repeating the codes.
  auto check = [&]<class R>() {
    EXPECT_EQ(GetRttiDataType(ctx.GetType<R>()), R::DataType) << R::RttiName().ToUtf8();
  };
  // Unpacks the type list and runs the check once for each of the 23 records. A new nullable
  // record is covered only after it is added to this list.
  [&]<class... R>() { (check.template operator()<R>(), ...); }
      .template operator()<BooleanNullable, ByteNullable, ShortIntNullable, WordNullable, SmallIntNullable,
                           LongWordNullable, IntegerNullable, UInt64Nullable, Int64Nullable, SingleNullable,
                           DoubleNullable, ExtendedNullable, CurrencyNullable, TBcdNullable, TDateNullable,
                           TTimeNullable, TDateTimeNullable, TSQLTimeStampNullable, StringNullable,
                           AnsiStringNullable, WideStringNullable, TBytesNullable, TGUIDNullable>();
}

TEST(TypeMapTest, KindsMapByTheFallbackTable) {
  using K = Sys::TTypeKind;
  namespace D = DataTypes;
  // Tests the fallback alone, without a type descriptor. Many kinds share a code, as tkChar,
  // tkString and tkUString all give String, so the kind can't be worked out from the result. Kinds
  // without a column type, such as sets, arrays and records, give Unknown.
  const struct {
    K Kind;
    DataTypeCode Code;
  } cases[] = {
      {K::tkUnknown, D::Unknown},     {K::tkInteger, D::Integer},   {K::tkChar, D::String},
      {K::tkEnumeration, D::Unknown}, {K::tkFloat, D::Double},      {K::tkString, D::String},
      {K::tkSet, D::Unknown},         {K::tkClass, D::Object},      {K::tkMethod, D::Unknown},
      {K::tkWChar, D::WideString},    {K::tkLString, D::AnsiString}, {K::tkWString, D::WideString},
      {K::tkVariant, D::Variant},     {K::tkArray, D::Unknown},     {K::tkRecord, D::Unknown},
      {K::tkInterface, D::Interface}, {K::tkInt64, D::Int64},       {K::tkDynArray, D::Unknown},
      {K::tkUString, D::String},      {K::tkClassRef, D::Unknown},  {K::tkPointer, D::Unknown},
      {K::tkProcedure, D::Unknown},   {K::tkMRecord, D::Unknown},
  };
  // The number of the kind is printed on failure, because the comparison itself shows just the
  // codes.
  for (const auto& c : cases)
    EXPECT_EQ(TypeKindToDataType(c.Kind), c.Code) << static_cast<int>(c.Kind);
  // 200 is outside the listed kinds and still gives Unknown, so a caller needn't check the range
  // first.
  EXPECT_EQ(TypeKindToDataType(static_cast<K>(200)), D::Unknown);
}

// A missing type descriptor gives Unknown and raises nothing, unlike a lookup made while the
// tables are missing.
TEST(TypeMapTest, NilTypeIsUnknown) { EXPECT_EQ(GetRttiDataType(nullptr), DataTypes::Unknown); }

TEST(TypeMapTest, TableHoldsTheKnownTypesOnly) {
  // The member scan tests membership directly to tell simple value members.
  const TIntDictionary* table = TypeInfoDataTypes();
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->ContainsKey(Sys::TypeInfo<Sys::TTime>()));
  EXPECT_TRUE(table->ContainsKey(Sys::TypeInfo<TXMLData>()));
  // The lookup does give TAmount a code, but by kind. Being in this table is thus a narrower test
  // than having a data type; the same goes for Variant, and IntegerNullable belongs to the
  // nullable map.
  EXPECT_FALSE(table->ContainsKey(Sys::TypeInfo<TAmount>()));
  EXPECT_FALSE(table->ContainsKey(Sys::TypeInfo<Sys::Variant>()));
  EXPECT_FALSE(table->ContainsKey(Sys::TypeInfo<IntegerNullable>()));
}

// ------------------------------------------------------------ start-up

TEST(TypeMapTest, MetaEntityStartUpBuildsBothTablesOnceAndShutDownFreesItsOwn) {
  // Keeps the current pointers, so that the second start-up can be shown to leave the same tables
  // in place instead of building new ones.
  TIntDictionary* table = TypeInfoDataTypes();
  TIntDictionary* nullable = NullableDataTypes();
  ASSERT_NE(table, nullptr);
  InitMetaEntityUnit();  // a second start-up returns at once
  EXPECT_EQ(TypeInfoDataTypes(), table);
  EXPECT_EQ(NullableDataTypes(), nullable);

  // Works on the process-wide tables that the other tests use too, which is why the test has to
  // start the unit again before it ends.
  FinalizeMetaEntityUnit();
  EXPECT_EQ(TypeInfoDataTypes(), nullptr);
  EXPECT_EQ(NullableDataTypes(), nullable);  // the nullable unit frees its own
  // Without the table the lookup refuses instead of falling back by kind.
  const Sys::TRttiType* date = Sys::TRttiContext::Create().GetType<Sys::TDate>();
  // Caught by hand so that the start of the message can be checked; the line number after it is
  // left open. A call that returns normally is reported as a failure.
  try {
    GetRttiDataType(date);
    ADD_FAILURE() << "no exception";
  } catch (const Sys::EAssertionFailed& e) {
    EXPECT_EQ(e.Message().ToUtf8().rfind("The type maps are not built (Ferrin.Utils, line ", 0), 0u)
        << e.Message().ToUtf8();
  }

  // Builds the table again. Without this, later tests in the same process would fail with the
  // assertion just checked. The lookup of TDate then shows that the new table is filled and not
  // merely present.
  InitMetaEntityUnit();
  ASSERT_NE(TypeInfoDataTypes(), nullptr);
  EXPECT_EQ(GetRttiDataType(date), DataTypes::Date);
}

}  // namespace
