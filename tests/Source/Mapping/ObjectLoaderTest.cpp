// The object loader: key values to and from plain objects, and plain
// objects saved to and loaded from an SQLite table through the untyped
// entities that the caches keep for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Data.DB.Fields.h"
#include "Ferrin.Dictionary.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.NullableTypes.h"
#include "Ferrin.ObjectLoader.h"
#include "Ferrin.Values.h"
#include "MetaEntityFixtures.h"
#include "Platform/DbRoads.h"
#include "Sys.DateUtils.h"
#include "Sys.Guid.h"
#include "Sys.Variants.h"
#include "TestSupport.h"

using namespace Ferrin;
using MetaEntityFixtures::TEmp;
using Sys::operator""_S;
using TestSupport::MessageOf;
using enum TColumnAttributeOption;

namespace {

// Both fixture classes are registered under this model name, and TearDown finds the model by it to
// free it, so registration and clean-up must keep using the same constant.
constexpr const char16_t* LoaderModel = u"LoaderModel";

// Ends an object through Free instead of delete. A unique_ptr doesn't call its deleter for a null
// pointer, so an empty owner needs no check here.
struct TFree {
  void operator()(Sys::TObject* o) const { o->Free(); }
};
template <class T>
using TOwned = std::unique_ptr<T, TFree>;

// A plain object with members of each kind of type, nullable records among
// them.
class TSample : public Sys::TObject {
  SYS_CLASS_FACTORY(TSample, Sys::TObject)
 public:
  int32_t FId = 0;
  bool FFlag = false;
  int16_t FSmall = 0;
  int64_t FBig = 0;
  double FRate = 0;
  Sys::Currency FAmount;
  Sys::TDateTime FWhen;
  Sys::TDate FDay;
  Sys::String FName;
  Sys::TBytes FData;
  Sys::TGUID FGuid{};
  // The nullable members start out null. NewSample relies on this: for the row with nulls it
  // simply leaves them alone.
  IntegerNullable FCount;
  StringNullable FNote;
  DoubleNullable FScore;
  TDateTimeNullable FStamp;
};

// The table of TSample: column, SQL type and parameter type, in member
// order.
struct TColumnDef {
  const char16_t* Member;
  // Used to create the table and to select from it. It has to equal the name in the member's
  // ColumnAttribute, because the load looks each result field up by the attribute's MappedName.
  const char16_t* Column;
  const char16_t* SqlType;
  // Sent with each value on insert, so a null still travels with a declared parameter type.
  Data::TFieldType ParamType;
};
// The order matters as much as the content. The INSERT names no columns, and entry i is paired
// with attribute i of the metatype, so this list, the table and the registration in SetUp must
// stay in step. Swapping two entries here alone would send values to the wrong columns.
const TColumnDef SampleColumns[] = {
    {u"FId", u"ID", u"INT", Data::TFieldType::ftInteger},
    {u"FFlag", u"FLAG", u"BOOLEAN", Data::TFieldType::ftBoolean},
    {u"FSmall", u"SMALL", u"SMALLINT", Data::TFieldType::ftSmallint},
    {u"FBig", u"BIG", u"BIGINT", Data::TFieldType::ftLargeint},
    {u"FRate", u"RATE", u"DOUBLE", Data::TFieldType::ftFloat},
    {u"FAmount", u"AMOUNT", u"DOUBLE", Data::TFieldType::ftCurrency},
    {u"FWhen", u"WHEN_AT", u"DATETIME", Data::TFieldType::ftDateTime},
    {u"FDay", u"DAY", u"DATE", Data::TFieldType::ftDate},
    {u"FName", u"NAME", u"VARCHAR(20)", Data::TFieldType::ftWideString},
    {u"FData", u"DATA", u"BLOB", Data::TFieldType::ftBlob},
    {u"FGuid", u"GID", u"GUID", Data::TFieldType::ftGuid},
    {u"FCount", u"COUNT_", u"INT", Data::TFieldType::ftInteger},
    {u"FNote", u"NOTE", u"VARCHAR(30)", Data::TFieldType::ftWideString},
    {u"FScore", u"SCORE", u"DOUBLE", Data::TFieldType::ftFloat},
    {u"FStamp", u"STAMP", u"DATETIME", Data::TFieldType::ftDateTime},
};

// Each test gets freshly registered classes, its own manager and the two meta entities found
// through it. The tests hand these meta entities to the loader explicitly, since the loader's
// overloads without one look elsewhere and don't find the fixture classes.
class ObjectLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Attributes given before the first Field belong to the class; those after a Field belong to
    // that member. The lengths 20 and 30 of NAME and NOTE agree with the VARCHAR sizes in
    // SampleColumns, and CanBeNull is set on exactly the four columns whose members are nullable
    // records.
    Sys::Rtti::Register<TSample>()
        .Attr<TableAttribute>(u"SAMPLE")
        .Attr<ModelAttribute>(LoaderModel)
        .Attr<KeyAttribute>(u"FId")
        .Field(u"FId", &TSample::FId)
        .Attr<ColumnAttribute>(u"ID"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Field(u"FFlag", &TSample::FFlag)
        .Attr<ColumnAttribute>(u"FLAG"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Field(u"FSmall", &TSample::FSmall)
        .Attr<ColumnAttribute>(u"SMALL"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Field(u"FBig", &TSample::FBig)
        .Attr<ColumnAttribute>(u"BIG"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Field(u"FRate", &TSample::FRate)
        .Attr<ColumnAttribute>(u"RATE"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Field(u"FAmount", &TSample::FAmount)
        .Attr<ColumnAttribute>(u"AMOUNT"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Field(u"FWhen", &TSample::FWhen)
        .Attr<ColumnAttribute>(u"WHEN_AT"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Field(u"FDay", &TSample::FDay)
        .Attr<ColumnAttribute>(u"DAY"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Field(u"FName", &TSample::FName)
        .Attr<ColumnAttribute>(u"NAME"_S, 20, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Field(u"FData", &TSample::FData)
        .Attr<ColumnAttribute>(u"DATA"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Field(u"FGuid", &TSample::FGuid)
        .Attr<ColumnAttribute>(u"GID"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Field(u"FCount", &TSample::FCount)
        .Attr<ColumnAttribute>(u"COUNT_"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
        .Field(u"FNote", &TSample::FNote)
        .Attr<ColumnAttribute>(u"NOTE"_S, 30, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
        .Field(u"FScore", &TSample::FScore)
        .Attr<ColumnAttribute>(u"SCORE"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
        .Field(u"FStamp", &TSample::FStamp)
        .Attr<ColumnAttribute>(u"STAMP"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever);
    // The key names FDeptno before FEmpno, the reverse of the field order. Key value 0 is
    // therefore the department and value 1 the employee number, and the key tests index by that
    // order.
    Sys::Rtti::Register<TEmp>()
        .Attr<TableAttribute>(u"EMP")
        .Attr<ModelAttribute>(LoaderModel)
        .Attr<KeyAttribute>(u"FDeptno, FEmpno")
        .Field(u"FEmpno", &TEmp::FEmpno)
        .Attr<ColumnAttribute>(u"EMPNO"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Field(u"FDeptno", &TEmp::FDeptno)
        .Attr<ColumnAttribute>(u"DEPTNO"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever);
    // Built after the registrations, so that Init and the lookups by class name below can find
    // both classes.
    Manager.reset(new TObjectMetaEntityManager(TEntityMappingType::mtLayout));
    Manager->Init();
    Sample = Manager->FindMetaEntity(u"TSample");
    Emp = Manager->FindMetaEntity(u"TEmp");
  }
  void TearDown() override {
    // The manager goes first, while the model its entities refer to still exists. The model sits
    // in a process-wide list, so it is freed separately if it is still there; otherwise the next
    // test would meet the old model under the same name.
    Manager.reset();
    if (TMetaModel* m = GetMetaModelList()->Find(LoaderModel)) m->Free();
  }

  // Declared first and so destroyed last: the scope opens before SetUp registers anything and
  // closes after the manager is gone.
  Sys::Rtti::TRegistrationScope Scope;
  TOwned<TObjectMetaEntityManager> Manager;
  // Both pointers are borrowed from the manager and dangle once it is reset; the tests must not
  // free them.
  TMetaEntity* Sample = nullptr;
  TMetaEntity* Emp = nullptr;
};

// Gives the same values on each call; just the id and the four nullable members depend on the
// arguments. A second call with the same arguments can thus serve as the expected object after a
// round trip. The caller owns the result.
TSample* NewSample(int32_t Id, bool WithNulls) {
  auto* s = Sys::Make<TSample>();
  s->FId = Id;
  s->FFlag = true;
  s->FSmall = -12;
  // 2^40 is 1099511627776, beyond 32 bits. A path that cut it to 32 bits would bring back 0.
  s->FBig = int64_t{1} << 40;
  s->FRate = 2.5;
  s->FAmount = Sys::Currency(1234.5);
  // A date-time is a day count plus a fraction of a day: 19:30:15 is 70215 of 86400 seconds, about
  // 0.8127. Adding the two parts gives one value that tests date and time together.
  s->FWhen = Sys::TDateTime(double(Sys::EncodeDate(2026, 12, 14)) + double(Sys::EncodeTime(19, 30, 15, 0)));
  // A leap day, with no time part.
  s->FDay = Sys::TDate(double(Sys::EncodeDate(2024, 2, 29)));
  s->FName = u"Ferrin";
  // The length is passed explicitly because the middle byte is zero and would end a C string. The
  // zero and 0xFF also show that the blob is carried as bytes, not as text.
  s->FData = Sys::TBytes(reinterpret_cast<const uint8_t*>("\x01\x00\xff"), 3);
  s->FGuid = Sys::StringToGUID(u"{0CC9C636-F54B-4AC2-86DE-95386B177BCC}");
  if (!WithNulls) {
    s->FCount = 7;
    s->FNote = Sys::String(u"note");
    s->FScore = 0.25;
    s->FStamp = Sys::TDateTime(double(Sys::EncodeDate(2000, 1, 2)) + double(Sys::EncodeTime(3, 4, 5, 0)));
  }
  return s;
}

// The ASSERT lines leave just this helper, not the calling test, so after a mismatch the caller
// still goes on to the next row.
void ExpectSame(const TSample& a, const TSample& b) {
  EXPECT_EQ(a.FId, b.FId);
  EXPECT_EQ(a.FFlag, b.FFlag);
  EXPECT_EQ(a.FSmall, b.FSmall);
  EXPECT_EQ(a.FBig, b.FBig);
  EXPECT_EQ(a.FRate, b.FRate);
  EXPECT_TRUE(a.FAmount == b.FAmount);
  // Dates are compared as doubles without tolerance, so the round trip has to return exactly the
  // value that was stored.
  EXPECT_EQ(double(a.FWhen), double(b.FWhen));
  EXPECT_EQ(double(a.FDay), double(b.FDay));
  EXPECT_EQ(a.FName, b.FName);
  // Equal lengths are required before the loop, since it indexes both arrays by the length of the
  // first.
  ASSERT_EQ(a.FData.Length(), b.FData.Length());
  for (int i = 0; i < a.FData.Length(); ++i) EXPECT_EQ(a.FData[i], b.FData[i]);
  EXPECT_TRUE(a.FGuid == b.FGuid);
  // The null states must agree before any value is read. After that, checking one side is enough
  // to know that both have a value; two nulls count as equal.
  ASSERT_EQ(a.FCount.HasValue(), b.FCount.HasValue());
  if (a.FCount.HasValue()) {
    EXPECT_EQ(a.FCount.GetValue(), b.FCount.GetValue());
  }
  ASSERT_EQ(a.FNote.HasValue(), b.FNote.HasValue());
  if (a.FNote.HasValue()) {
    EXPECT_EQ(a.FNote.GetValue(), b.FNote.GetValue());
  }
  ASSERT_EQ(a.FScore.HasValue(), b.FScore.HasValue());
  if (a.FScore.HasValue()) {
    EXPECT_EQ(a.FScore.GetValue(), b.FScore.GetValue());
  }
  ASSERT_EQ(a.FStamp.HasValue(), b.FStamp.HasValue());
  if (a.FStamp.HasValue()) {
    EXPECT_EQ(double(a.FStamp.GetValue()), double(b.FStamp.GetValue()));
  }
}

}  // namespace

// Takes a two-part key into an object, back into another key, and through the comparison, then
// repeats the trip with a null part.
TEST_F(ObjectLoaderTest, KeysMoveBetweenObjectsAndKeyValues) {
  TOwned<TEmp> emp(Sys::Make<TEmp>());
  TPrimaryKey key(Emp->MetaType());
  key.Values()->GetValue(0)->SetAsInteger(10);
  key.Values()->GetValue(1)->SetAsInteger(7369);
  TObjectLoader::KeyToEntity(&key, Emp, emp.get());
  ASSERT_TRUE(emp->FDeptno.HasValue());
  EXPECT_EQ(emp->FDeptno.GetValue(), 10);
  EXPECT_EQ(emp->FEmpno, 7369);
  EXPECT_EQ(TObjectLoader::Compare(Emp, emp.get(), &key), 0);

  // A separate key receives the values, so they can't be left over from the one that filled the
  // object.
  TPrimaryKey back(Emp->MetaType());
  TObjectLoader::EntityToKey(Emp, emp.get(), &back);
  EXPECT_EQ(back.Values()->GetValue(0)->AsInteger(), 10);
  EXPECT_EQ(back.Values()->GetValue(1)->AsInteger(), 7369);

  // The first differing key value decides, whatever comes after it.
  key.Values()->GetValue(0)->SetAsInteger(9);
  key.Values()->GetValue(1)->SetAsInteger(9999);
  // The sign is that of the key against the object. Key (9, 9999) against object (10, 7369) is
  // negative because 9 < 10, although 9999 > 7369; key (11, 1) below is positive for the same
  // reason.
  EXPECT_LT(TObjectLoader::Compare(Emp, emp.get(), &key), 0);
  key.Values()->GetValue(0)->SetAsInteger(11);
  key.Values()->GetValue(1)->SetAsInteger(1);
  EXPECT_GT(TObjectLoader::Compare(Emp, emp.get(), &key), 0);

  // A null key value clears the nullable member, and reads back as null.
  key.Values()->GetValue(0)->Clear();
  TObjectLoader::KeyToEntity(&key, Emp, emp.get());
  EXPECT_FALSE(emp->FDeptno.HasValue());
  // The key is reused on purpose: it still holds 10 from the first trip, so this shows that a null
  // member clears an old key value and isn't just skipped.
  TObjectLoader::EntityToKey(Emp, emp.get(), &back);
  EXPECT_FALSE(back.Values()->GetValue(0)->HasValue());
}

// Gathers the refusals: a class without meta entity, a key of another class, an entity that isn't
// mapped, and an unsupported call. Each is checked by exception class and text.
TEST_F(ObjectLoaderTest, ObjectsAndKeysTheLoaderCannotPair) {
  TOwned<TEmp> emp(Sys::Make<TEmp>());
  TPrimaryKey key(Emp->MetaType());
  // The process-wide manager knows no fixture class.
  EXPECT_EQ(MessageOf<EMetaEntityException>([&] { TObjectLoader::EntityToKey(emp.get(), &key); }),
            u"[TObjectLoader]\r\n\r\nCan not find meta entity information for the TEmp class");
  EXPECT_EQ(MessageOf<EMetaEntityException>([&] { TObjectLoader::KeyToEntity(&key, emp.get()); }),
            u"[TObjectLoader]\r\n\r\nCan not find meta entity information for the TEmp class");
  TPrimaryKey sampleKey(Sample->MetaType());
  // The key of TSample has one attribute, reported as Id, and TEmp has no such member. Compare and
  // KeyToEntity both refuse it, but with different exception classes and messages, so callers
  // can't catch both the same way.
  EXPECT_EQ(MessageOf<EDataContextException>([&] { TObjectLoader::Compare(Emp, emp.get(), &sampleKey); }),
            u"[TObjectLoader]\r\n\r\nCan not find corresponding column for TEmp.Id");
  EXPECT_EQ(MessageOf<EMetaEntityException>([&] { TObjectLoader::KeyToEntity(&sampleKey, Emp, emp.get()); }),
            u"[TObjectLoader]\r\n\r\nThe [Key] attribute for TEmp.Id does not have a corresponding Column attribute");
  // A shape of one integer column is enough to get an unmapped metatype from the model. An entity
  // of that type has no class members behind its values.
  const TMetaAttributeDescs shape = {{.Name = u"N", .AliasName = u"N", .DataType = DataTypes::Integer}};
  TOwned<TUnmappedEntity> unmapped(
      Sys::Make<TUnmappedEntity>(Sample->MetaType()->Model()->UnmappedMetaTypes()->Get(shape)));
  // Both copying calls take the target first: here the object is filled from the entity, below the
  // entity from the object. The message names the entity's metatype in either direction.
  EXPECT_EQ(MessageOf<EMetaEntityException>([&] { TObjectLoader::EntityFromParent(emp.get(), unmapped.get()); }),
            u"[TObjectLoader]\r\n\r\nThe TUnmappedMetaType metatype is not a TMappedMetaType descendant");
  EXPECT_EQ(MessageOf<EMetaEntityException>([&] { TObjectLoader::EntityFromChild(unmapped.get(), emp.get()); }),
            u"[TObjectLoader]\r\n\r\nThe TUnmappedMetaType metatype is not a TMappedMetaType descendant");
  // Just the start of the text is compared, so whatever the assertion appends doesn't matter.
  EXPECT_EQ(MessageOf<Sys::EAssertionFailed>([&] { TObjectLoader::EntityFromMetaType(Emp->MetaType()); })
                .View()
                .starts_with(u"TObjectLoader.EntityFromMetaType is not supported"),
            true);
}

// Makes a full trip: object to untyped entity, entity values to insert parameters, then result
// fields to a new entity and from there to a new object. It runs once with values and once with
// nulls.
TEST_F(ObjectLoaderTest, PlainObjectsSaveToAndLoadFromSqlite) {
  // The process id keeps test processes running at the same time out of each other's database. A
  // file left under the same name is removed first; removing a missing one is no error.
  const auto file = std::filesystem::path(::testing::TempDir()) / ("object_loader_" + std::to_string(::getpid()) + ".db3");
  std::filesystem::remove(file);
  DbRoads::TDbxRoad road(Sys::Utf8ToString(file.string()));
  // The three statements grow together, one column per turn. After two turns they read "CREATE
  // TABLE SAMPLE (ID INT, FLAG BOOLEAN", "INSERT INTO SAMPLE VALUES (:P0, :P1" and "SELECT ID,
  // FLAG"; the closing parentheses are added where the statements are run.
  Sys::String create = u"CREATE TABLE SAMPLE (";
  Sys::String insert = u"INSERT INTO SAMPLE VALUES (";
  Sys::String select = u"SELECT ";
  for (std::size_t i = 0; i < std::size(SampleColumns); ++i) {
    const Sys::String sep = i ? u", " : u"";
    create = create + sep + SampleColumns[i].Column + u" " + SampleColumns[i].SqlType;
    insert = insert + sep + u":P" + Sys::IntToStr(static_cast<int>(i));
    select = select + sep + SampleColumns[i].Column;
  }
  road.Exec(create + u")");
  TMappedMetaType* type = Sample->MetaType();
  // The loops below use one index for both lists. This catches a member added on one side alone,
  // but not a different order.
  ASSERT_EQ(type->MetaAttributes()->Count(), static_cast<int>(std::size(SampleColumns)));

  // Save: each object's members go into an untyped entity, whose values
  // become the statement's parameters.
  for (bool withNulls : {false, true}) {
    // Ids 1 and 2 follow the order of the loop, so ORDER BY ID returns the rows in the order in
    // which the load expects them.
    TOwned<TSample> s(NewSample(withNulls ? 2 : 1, withNulls));
    TOwned<TDBEntity> row(Sys::Make<TDBEntity>(type));
    TObjectLoader::EntityFromChild(row.get(), s.get());
    std::vector<DbRoads::TRoad::TValue> params;
    for (std::size_t i = 0; i < std::size(SampleColumns); ++i) {
      // One name per column, matching the numbered placeholders of the INSERT. A sixteenth column
      // would need a name here and another argument in the Run call below.
      static const char16_t* names[] = {u"P0", u"P1", u"P2",  u"P3",  u"P4",  u"P5",  u"P6", u"P7",
                                        u"P8", u"P9", u"P10", u"P11", u"P12", u"P13", u"P14"};
      params.push_back({names[i], SampleColumns[i].ParamType,
                        row->Attributes()->Items(static_cast<int>(i))->AsVariant()});
    }
    road.Run(insert + u")", {params[0], params[1], params[2], params[3], params[4], params[5], params[6], params[7],
                              params[8], params[9], params[10], params[11], params[12], params[13], params[14]});
  }

  // Load: each row's fields fill an untyped entity, whose values go into a
  // new object.
  Data::TDataSet* ds = road.Query(select + u" FROM SAMPLE ORDER BY ID", {});
  for (bool withNulls : {false, true}) {
    SCOPED_TRACE(withNulls ? "with nulls" : "with values");
    // Stops the test when a row is missing, before any field is read.
    ASSERT_FALSE(ds->Eof());
    TOwned<TDBEntity> row(Sys::Make<TDBEntity>(type));
    for (int i = 0; i < type->MetaAttributes()->Count(); ++i) {
      TMetaAttribute* a = type->MetaAttributes()->Items(i);
      // Fields are found by column name here, unlike the insert, which goes by position.
      row->Attributes()->Items(i)->SetAsVariant(ds->FieldByName(a->MappedName())->AsVariant());
    }
    // A new object has zeros, empty strings and nulls, so each non-default value found in it must
    // have come from the row.
    TOwned<TSample> loaded(Sys::Make<TSample>());
    TObjectLoader::EntityFromParent(loaded.get(), row.get());
    TOwned<TSample> expected(NewSample(withNulls ? 2 : 1, withNulls));
    ExpectSame(*loaded, *expected);
    ds->Next();
  }
  std::filesystem::remove(file);
}
