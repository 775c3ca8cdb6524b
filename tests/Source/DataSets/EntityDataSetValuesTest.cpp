// The entity data set's field table and value transfer on the elements'
// side: every attribute data type lays out as its field and travels both
// ways through an entity's storage; large objects travel as the element's
// own blob object; plain objects are read and written through their mapped
// members; refusals carry their texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "Ferrin.Common.VexMemData.h"
#include "Ferrin.ComplexData.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.NullableTypes.h"
#include "ObjectContextSupport.h"
#include "Sys.Classes.h"
#include "Sys.CodePages.h"
#include "Sys.FmtBcd.h"
#include "Sys.Rtti.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"
#include "Sys.XmlDoc.h"
#include "TestSupport.h"

using namespace Ferrin;
using EntityTest::TAttributeShape;
using Sys::String;
using TestSupport::MessageOf;

namespace EntityDataSetValuesTestSupport {

// The data set's store class sizes its fields; until a test needs the
// store itself, the record store's sizes serve (equal for every code but
// the XML code, which the entity store sizes as a reference).
inline TDataClass StoreClass() { return TData::StaticMeta(); }

// One row of the layout table: an attribute's data type and declared length go in, and the field's
// store code, length and byte size are expected out. Rows are positional, so a new member must go
// at the end or every row shifts.
struct TLayoutCase {
  DataTypeCode Type;
  // The length declared on the attribute; NotGiven stands for an attribute that declares none,
  // which is a different input from zero.
  int32_t Length;
  StoreDataType Code;
  // The length the field ends up with, which may differ from the declared one: a 70000-character
  // WideString becomes a field of 65533. Types without a length expect 0 here.
  uint16_t FieldLength;
  int32_t Size;
};

// Size of a pointer on the platform being built for. Heap text and large objects are expected to
// take a pointer's room in the record, so their sizes are written with this instead of a fixed 4
// or 8.
constexpr int32_t Ref = static_cast<int32_t>(sizeof(void*));

}  // namespace EntityDataSetValuesTestSupport

using namespace EntityDataSetValuesTestSupport;

TEST(EntityFieldTableTest, EachDataTypeLaysOutAsItsField) {
  // Sizes that need working out: WideString 10 is (10 + 1) * 2 + 2 = 24 bytes; Bytes 16 has no
  // terminator, so 16 + 2 = 18; Guid is text of 38 characters, so 38 + 1 + 2 = 41. Lengths 255 and
  // 256 sit on either side of the step from in-place to heap text, while 65535 and 70000 show the
  // cap on the field length.
  const TLayoutCase cases[] = {
      {DataTypes::Boolean, NotGiven, sdtBoolean, 0, 2},
      {DataTypes::Byte, NotGiven, sdtByte, 0, 2},
      {DataTypes::Word, NotGiven, sdtWord, 0, 2},
      {DataTypes::LongWord, NotGiven, sdtLongWord, 0, 4},
      {DataTypes::UInt64, NotGiven, sdtUInt64, 0, 8},
      {DataTypes::ShortInt, NotGiven, sdtShortInt, 0, 2},
      {DataTypes::SmallInt, NotGiven, sdtSmallInt, 0, 2},
      {DataTypes::Integer, NotGiven, sdtInteger, 0, 4},
      {DataTypes::Int64, NotGiven, sdtInt64, 0, 8},
      {DataTypes::Single, NotGiven, sdtSingle, 0, 4},
      {DataTypes::Double, NotGiven, sdtFloat, 0, 8},
      {DataTypes::Extended, NotGiven, sdtExtended, 0, 10},
      {DataTypes::Currency, NotGiven, sdtCurrency, 0, 8},
      {DataTypes::BCD, NotGiven, sdtFMTBCD, 0, 34},
      {DataTypes::Date, NotGiven, sdtDate, 0, 8},
      {DataTypes::Time, NotGiven, sdtTime, 0, 8},
      {DataTypes::DateTime, NotGiven, sdtDateTime, 0, 8},
      {DataTypes::TimeStamp, NotGiven, sdtSQLTimeStamp, 0, 16},
      // Text: in place up to 255 characters (L + 1, then the length word),
      // an unspecified length counts as 20, longer text in the heap.
      {DataTypes::String, 10, sdtString, 10, 13},
      {DataTypes::String, NotGiven, sdtString, 20, 23},
      {DataTypes::AnsiString, 255, sdtString, 255, 258},
      {DataTypes::String, 256, sdtHeapString, 256, 2 + Ref},
      {DataTypes::String, 65535, sdtHeapString, 65534, 2 + Ref},
      {DataTypes::WideString, 10, sdtWideString, 10, 24},
      {DataTypes::WideString, 300, sdtHeapWideString, 300, 2 + Ref},
      {DataTypes::WideString, 70000, sdtHeapWideString, 65533, 2 + Ref},
      {DataTypes::Memo, NotGiven, sdtMemo, 0, Ref},
      {DataTypes::AnsiMemo, NotGiven, sdtMemo, 0, Ref},
      {DataTypes::WideMemo, NotGiven, sdtWideMemo, 0, Ref},
      {DataTypes::Bytes, 16, sdtVarBytes, 16, 18},
      {DataTypes::Blob, NotGiven, sdtBlob, 0, Ref},
      {DataTypes::Guid, NotGiven, sdtGuid, 38, 41},
  };
  for (const TLayoutCase& c : cases) {
    // The length belongs in the trace because several types have more than one row; the name alone
    // would not tell String 10 from String 256.
    SCOPED_TRACE(std::string(String(DataTypeNames[c.Type]).ToUtf8()) + " " + std::to_string(c.Length));
    const TEntityFieldLayout layout = EntityFieldLayout(c.Type, c.Length);
    EXPECT_EQ(layout.DataType, c.Code);
    EXPECT_EQ(layout.Length, c.FieldLength);
    // The size is computed from the layout just returned, not from the expected columns, so a
    // wrong code or length can show up here as a wrong size too.
    EXPECT_EQ(StoreClass()->GetBufferSize(layout.DataType, layout.Length), c.Size);
  }
  // XML is checked by its code alone, outside the table, because the record store used here sizes
  // it differently from the entity store.
  EXPECT_EQ(EntityFieldLayout(DataTypes::Xml, NotGiven).DataType, sdtXml);
}

TEST(EntityFieldTableTest, DataTypesWithoutARowAreRefusedWithTheirNames) {
  EntityTest::TModelFixture fx;
  // Attribute 0 has a data type with a field and attribute 1 has none, so the same call is seen
  // both succeeding and refusing. The fixture names them by position: A0, A1.
  EntityTest::TShapedType* type = fx.Type({{DataTypes::Integer}, {DataTypes::Object}});
  TFieldDesc desc(StoreClass());
  // The last argument is the component class the error text is attributed to; it supplies the
  // [TXMLField] prefix expected in the refusal below.
  DescribeEntityField(&desc, type->A(0), StoreClass(), TXMLField::StaticClass());
  EXPECT_EQ(desc.Name(), u"A0");
  EXPECT_EQ(desc.DataType(), sdtInteger);
  EXPECT_EQ(desc.Size(), 4);
  EXPECT_EQ(MessageOf<EEntityComponentException>(
                [&] { DescribeEntityField(&desc, type->A(1), StoreClass(), TXMLField::StaticClass()); }),
            u"[TXMLField]\r\n\r\nUnsupported data type for the A1 field: Object");
  // Asked for the layout alone, a type without a row is answered with sdtUnknown and no exception;
  // the refusal that names the field comes from DescribeEntityField.
  for (DataTypeCode unsupported : {DataTypes::Unknown, DataTypes::Variant, DataTypes::Cursor, DataTypes::Pointer,
                                   DataTypes::Interface}) {
    SCOPED_TRACE(unsupported);
    EXPECT_EQ(EntityFieldLayout(unsupported, NotGiven).DataType, sdtUnknown);
  }
}

// ------------------------------------------------------------- XML field

TEST(XMLFieldTest, KeepsItsOwnFieldTypeAndDescribesItsValue) {
  TXMLField* field = Sys::Make<TXMLField>();
  EXPECT_EQ(field->DataType(), Data::ftStoreXml);
  // Both setters are called with memo types before anything is checked again. The field must come
  // out unchanged: its data type stays ftStoreXml and its blob type reads ftBlob, neither of the
  // two values passed in.
  field->SetFieldType(Data::TFieldType::ftMemo);
  field->SetBlobType(Data::TFieldType::ftWideMemo);
  EXPECT_EQ(field->DataType(), Data::ftStoreXml);
  EXPECT_EQ(field->BlobType(), Data::TFieldType::ftBlob);
  Sys::Free(field);

  // The XML pair has to map in both directions, since a store type turned into a field type must
  // lead back to the same store type.
  EXPECT_EQ(TEntityFieldTypeMap::Instance()->GetFieldType(sdtXml), Data::ftStoreXml);
  EXPECT_EQ(TEntityFieldTypeMap::Instance()->GetDataType(Data::ftStoreXml, 0), sdtXml);
  // For a type the entity map does not treat specially it must agree with the general field type
  // map; the integer stands as the sample.
  EXPECT_EQ(TEntityFieldTypeMap::Instance()->GetFieldType(sdtInteger), TFieldTypeMap::Instance()->GetFieldType(sdtInteger));
}

TEST(XMLFieldTest, IsFoundByNameInTheClassRegistry) {
  // The lookup by text must give the very class reference that StaticClass returns, so the class
  // has to be registered before this runs, without any call from the test.
  EXPECT_EQ(Sys::FindClass(u"TXMLField"), TXMLField::StaticClass());
}

// --------------------------------------------------------------- options

TEST(EntityDataSetOptionsTest, AssignCopiesBothOptionsAndRefusesOtherClasses) {
  TEntityDataSetOptions a(nullptr), b(nullptr);
  // Both options start as True. That is why the source is switched to False before the copy: an
  // Assign that did nothing would leave the target at True and fail the checks.
  EXPECT_TRUE(a.SaveOnPost());
  EXPECT_TRUE(a.SyncFieldValues());
  a.SetSaveOnPost(false);
  a.SetSyncFieldValues(false);
  b.Assign(&a);
  EXPECT_FALSE(b.SaveOnPost());
  EXPECT_FALSE(b.SyncFieldValues());
  // A string list does not know how to take the options, so the assignment ends in the conversion
  // error, whose text names the source class first and the target second.
  Sys::TStringList other;
  EXPECT_EQ(MessageOf<Sys::EConvertError>([&] { other.Assign(&a); }),
            u"Cannot assign a TEntityDataSetOptions to a TStringList");
}

// ------------------------------------------------------- entity transfer

namespace EntityDataSetValuesTestSupport {

// A value to send through an entity, with the attribute shape that can hold it. The name appears
// only in failure traces.
struct TTransferCase {
  const char* Name;
  TAttributeShape Shape;
  Sys::Variant Value;
};

// A leap day whose parts all differ from one another (2024, 2, 29, 13, 14, 15, 16), so two swapped
// parts cannot cancel out in the comparison.
Sys::TSQLTimeStamp Stamp() {
  Sys::TSQLTimeStamp ts;
  ts.Year = 2024;
  ts.Month = 2;
  ts.Day = 29;
  ts.Hour = 13;
  ts.Minute = 14;
  ts.Second = 15;
  ts.Fractions = 16;
  return ts;
}

// Integer values are picked to break a wrong width or sign: 200 does not fit a signed byte, 60000
// a signed 16-bit number, 4000000000 a signed 32-bit one, and 1 << 60 needs more than 32 bits. The
// binary fractions 1.5, 2.25 and 3.125 are exact in floating point, so comparing them needs no
// tolerance.
std::vector<TTransferCase> ScalarCases() {
  return {
      {"Boolean", {DataTypes::Boolean}, Sys::Variant(true)},
      {"Byte", {DataTypes::Byte}, Sys::Variant(uint8_t{200})},
      {"Word", {DataTypes::Word}, Sys::Variant(uint16_t{60000})},
      {"LongWord", {DataTypes::LongWord}, Sys::Variant(uint32_t{4000000000u})},
      {"UInt64", {DataTypes::UInt64}, Sys::Variant(uint64_t{1} << 60)},
      {"ShortInt", {DataTypes::ShortInt}, Sys::Variant(int8_t{-100})},
      {"SmallInt", {DataTypes::SmallInt}, Sys::Variant(int16_t{-30000})},
      {"Integer", {DataTypes::Integer}, Sys::Variant(int32_t{-2000000000})},
      {"Int64", {DataTypes::Int64}, Sys::Variant(int64_t{-1} << 50)},
      {"Single", {DataTypes::Single}, Sys::Variant(1.5f)},
      {"Double", {DataTypes::Double}, Sys::Variant(2.25)},
      {"Extended", {DataTypes::Extended}, Sys::Variant(3.125)},
      {"Currency", {DataTypes::Currency}, Sys::Variant(Sys::Currency::FromRaw(12345678))},
      {"BCD", {DataTypes::BCD}, Sys::VarFMTBcdCreate(String(u"12345.678"))},
      {"Date", {DataTypes::Date}, Sys::Variant(Sys::TDateTime(45000.0))},
      {"Time", {DataTypes::Time}, Sys::Variant(Sys::TDateTime(0.5))},
      {"DateTime", {DataTypes::DateTime}, Sys::Variant(Sys::TDateTime(45000.25))},
      {"TimeStamp", {DataTypes::TimeStamp}, Sys::VarSQLTimeStampCreate(Stamp())},
      {"String", {DataTypes::String, true, 20}, Sys::Variant(String(u"text \u00e9"))},
      {"AnsiString", {DataTypes::AnsiString, true, 20}, Sys::Variant(String(u"ansi"))},
      {"WideString", {DataTypes::WideString, true, 300}, Sys::Variant(String(u"wide \u03a9"))},
      {"Bytes", {DataTypes::Bytes, true, 8}, Sys::VarByteArrayOf(Sys::TBytes({1, 2, 3}))},
      {"Guid", {DataTypes::Guid}, Sys::Variant(String(u"{0FDFB7AD-B121-4875-A9E0-93BE718583C9}"))},
  };
}

}  // namespace EntityDataSetValuesTestSupport

TEST(EntityValueTransferTest, EveryScalarTypeTravelsBothWaysAndNullClears) {
  EntityTest::TModelFixture fx;
  const std::vector<TTransferCase> cases = ScalarCases();
  std::vector<TAttributeShape> shapes;
  // Shapes are added in the order of the cases, so index i means the same thing in the case list,
  // the meta type and the entity's attributes.
  for (const TTransferCase& c : cases) shapes.push_back(c.Shape);
  EntityTest::TShapedType* type = fx.Type(shapes);
  auto* entity = Sys::Make<EntityTest::TTestEntity>(type);
  for (int i = 0; i < static_cast<int>(cases.size()); ++i) {
    SCOPED_TRACE(cases[i].Name);
    // An attribute nobody has written yet reads as Null, which also shows that writing an earlier
    // attribute did not spill into this one.
    EXPECT_TRUE(Sys::VarIsNull(EntityValues::Read(entity, type->A(i), {}, nullptr)));
    // Write addresses the attribute by index, while Read takes the meta attribute itself; both
    // must land on the same storage.
    EntityValues::Write(entity, i, cases[i].Value, {}, nullptr);
    const Sys::Variant read = EntityValues::Read(entity, type->A(i), {}, nullptr);
    // Byte arrays are compared byte by byte and everything else as text. The text comparison lets
    // the Variant come back with another type code as long as it shows the same value.
    if (Sys::VarIsArray(read))
      EXPECT_EQ(Sys::VarArrayToBytes(read), Sys::VarArrayToBytes(cases[i].Value));
    else
      EXPECT_EQ(Sys::VarToStr(read), Sys::VarToStr(cases[i].Value));
    EXPECT_TRUE(entity->Attributes()->GetAttribute(i)->IsModified());
    // Writing Null is the way to clear a value: the attribute must report itself null and the next
    // read must give Null, not a zero or an empty text.
    EntityValues::Write(entity, i, Sys::Variant::Null(), {}, nullptr);
    EXPECT_TRUE(entity->Attributes()->GetAttribute(i)->IsNull());
    EXPECT_TRUE(Sys::VarIsNull(EntityValues::Read(entity, type->A(i), {}, nullptr)));
  }
  Sys::Free(entity);
}

// A record reads the integer, Int64, Double and in-place text attributes
// straight from the entity, and every other value through a Variant: both
// must show what the Variant of the attribute gives, nulls, empty text and
// text beyond ASCII included.
TEST(EntityValueTransferTest, ARecordShowsEachValueAsItsVariantDoes) {
  EntityTest::TModelFixture fx;
  // The first four attributes are those read straight from the entity; SmallInt at index 4 goes
  // through a Variant, so both roads are compared within one record.
  EntityTest::TShapedType* type = fx.Type({{DataTypes::Integer},
                                           {DataTypes::Int64},
                                           {DataTypes::Double},
                                           {DataTypes::String, true, 5},
                                           {DataTypes::SmallInt}});
  struct TCase {
    const char* Name;
    int Attribute;
    Sys::Variant Value;
  };
  // The text column holds 5 characters: "abcde" fills it exactly, leaving no spare room before the
  // terminator, and the empty text must stay distinct from Null.
  const TCase cases[] = {
      {"integer", 0, Sys::Variant(int32_t{-7})},
      {"Int64", 1, Sys::Variant(int64_t{1} << 40)},
      {"double", 2, Sys::Variant(2.5)},
      {"text", 3, Sys::Variant(String(u"abc"))},
      {"text of the whole length", 3, Sys::Variant(String(u"abcde"))},
      {"text beyond ASCII", 3, Sys::Variant(String(u"\u00e9t\u00e9"))},
      {"empty text", 3, Sys::Variant(String())},
      {"small integer (the Variant road)", 4, Sys::Variant(int16_t{-3})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh entity for each case has just one attribute written, so the other four are null and
    // the loop below checks null handling along with the value.
    auto* entity = Sys::Make<EntityTest::TTestEntity>(type);
    EntityValues::Write(entity, c.Attribute, c.Value, {}, nullptr);
    TEntityDataSet* ds = Sys::Make<TEntityDataSet>(nullptr);
    ds->SetSourceEntity(entity);
    ds->Open();
    for (int i = 0; i < type->MetaAttributes()->Count(); ++i) {
      SCOPED_TRACE(i);
      const Sys::Variant read = EntityValues::Read(entity, type->A(i), {}, nullptr);
      Data::TField* f = ds->Fields()->Fields(i);
      // Null state is compared first and ends the test on a mismatch, because comparing texts
      // would tell nothing when just one side has a value.
      ASSERT_EQ(f->IsNull(), Sys::VarIsNull(read));
      if (Sys::VarIsNull(read)) continue;
      // In-place text is held in the ANSI code page.
      EXPECT_EQ(f->AsString(), i == 3 ? Sys::AnsiToString(read.AsAnsiString()) : Sys::VarToStr(read));
    }
    // The data set goes before the entity, since the entity is its source and must outlive it.
    Sys::Free(ds);
    Sys::Free(entity);
  }
}

TEST(EntityValueTransferTest, LargeObjectsTravelAsTheEntitysOwnBlob) {
  EntityTest::TModelFixture fx;
  // The order matters further down: index 3 is the Blob attribute used for the creation check.
  const DataTypeCode lobs[] = {DataTypes::Memo, DataTypes::AnsiMemo, DataTypes::WideMemo, DataTypes::Blob,
                               DataTypes::Xml};
  std::vector<TAttributeShape> shapes;
  for (DataTypeCode t : lobs) shapes.push_back({t});
  EntityTest::TShapedType* type = fx.Type(shapes);
  auto* entity = Sys::Make<EntityTest::TTestEntity>(type);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(DataTypeNames[lobs[i]] == nullptr ? "" : String(DataTypeNames[lobs[i]]).ToUtf8());
    TMetaAttribute* a = type->A(i);
    // A large object without value is Null, and nothing is attached to it
    // by reading.
    EXPECT_TRUE(Sys::VarIsNull(EntityValues::Read(entity, a, {}, nullptr)));
    // With the create flag False, LobOf only looks. A null result right after a read shows that
    // the read attached nothing.
    EXPECT_EQ(EntityValues::LobOf(entity, a, false, nullptr), nullptr);

    EntityValues::Write(entity, i, Sys::Variant(String(u"<a>1</a>")), {}, nullptr);
    const Sys::Variant read = EntityValues::Read(entity, a, {}, nullptr);
    // The Variant carries a reference to the blob, not a copy of its content. The test stops here
    // if that fails, since BlobOfVariant below relies on it.
    ASSERT_TRUE(Sys::VarIsByRef(read));
    TBlob* blob = EntityValues::BlobOfVariant(read);
    EXPECT_EQ(blob, EntityValues::LobOf(entity, a, false, nullptr));
    EXPECT_EQ(blob->AsString(), u"<a>1</a>");
    // Writing into the shared blob changes the entity's value.
    blob->SetAsString(u"<b/>");
    EXPECT_EQ(entity->Attributes()->GetAttribute(i)->AsString(), u"<b/>");
  }
  // Asked to create, an empty attribute gets a blob of its own that stays.
  auto* other = Sys::Make<EntityTest::TTestEntity>(type);
  // Uses a second entity whose attributes were never written; with the create flag True the lookup
  // makes the blob. The call after it passes False and must find the same object, so the new blob
  // was kept by the entity and not merely handed out.
  TBlob* made = EntityValues::LobOf(other, type->A(3), true, nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(EntityValues::LobOf(other, type->A(3), false, nullptr), made);
  Sys::Free(other);
  Sys::Free(entity);
}

TEST(EntityValueTransferTest, TooLongTextIsRefusedByTheAttributeAndLeavesTheValue) {
  EntityTest::TModelFixture fx;
  EntityTest::TShapedType* type = fx.Type({{DataTypes::String, true, 5}});
  auto* entity = Sys::Make<EntityTest::TTestEntity>(type);
  EntityValues::Write(entity, 0, Sys::Variant(String(u"abc")), {}, nullptr);
  // Eight characters against a declared length of 5. The message is searched for the phrase and
  // not compared whole.
  EXPECT_NE(MessageOf<EBaseEntityException>(
                [&] { EntityValues::Write(entity, 0, Sys::Variant(String(u"abcdefgh")), {}, nullptr); })
                .View()
                .find(u"Value is too long"),
            std::u16string_view::npos);
  // The earlier value must survive the refused write: neither cleared nor replaced by a cut
  // "abcde".
  EXPECT_EQ(Sys::VarToStr(EntityValues::Read(entity, type->A(0), {}, nullptr)), u"abc");
  Sys::Free(entity);
}

// With SyncFieldValues False the post writes back only the fields set in
// the edit: a text longer than its field (of unspecified length, shown as
// 20 characters) stays whole in the entity.
TEST(EntityValueTransferTest, WithoutSyncAnUntouchedLongTextIsNotCutAtThePost) {
  EntityTest::TModelFixture fx;
  EntityTest::TShapedType* type = fx.Type({{DataTypes::Integer}, {DataTypes::String}});
  auto* entity = Sys::Make<EntityTest::TTestEntity>(type);
  const String text = u"a text of more than twenty characters";
  // The attribute declares no length, so the entity takes all 37 characters; the limit of 20
  // belongs to the data set's field alone.
  EntityValues::Write(entity, 1, Sys::Variant(text), {}, nullptr);
  TEntityDataSet* ds = Sys::Make<TEntityDataSet>(nullptr);
  ds->Options()->SetSyncFieldValues(false);
  // No context: the post stays with the entity.
  ds->OnPost = [](Sys::TObject*, Sys::TObject*, TDataSetAction, TApplyActions& Actions) { Actions = {}; };
  ds->SetSourceEntity(entity);
  ds->Open();
  // The field shows the first 20 characters, ending in the space after "than". Writing this back
  // at the post would lose the other 17.
  EXPECT_EQ(ds->Fields()->Fields(1)->AsString(), String(u"a text of more than "));
  ds->Edit();
  // Only field 0 is set during the edit, so only attribute 0 may change at the post; the text
  // field stays untouched.
  ds->Fields()->Fields(0)->SetAsInteger(5);
  ds->Post();
  EXPECT_EQ(entity->Attributes()->GetAttribute(0)->AsInteger(), 5);
  EXPECT_EQ(entity->Attributes()->GetAttribute(1)->AsString(), text);
  Sys::Free(ds);
  Sys::Free(entity);
}

// --------------------------------------------------- plain-object transfer

namespace EntityDataSetValuesTestSupport {

// An ordinary object with no entity base class, offering one member of each kind the transfer has
// to handle: a plain number, a text, a nullable number and two large-object holders.
class TPlainItem : public Sys::TObject {
  SYS_CLASS_FACTORY(TPlainItem, Sys::TObject)
 public:
  int32_t FId = 0;
  String FName;
  // Nullable, so "no value" can be told apart from 0; it must read as Null until something is
  // assigned.
  DoubleNullable FPrice;
  TBlobData FPicture;
  TMemoData FNotes;
};

// Has a class factory like TPlainItem but is never given a mapping, which is what makes the
// transfer refuse it.
class TUnmapped : public Sys::TObject {
  SYS_CLASS_FACTORY(TUnmapped, Sys::TObject)
};

inline void RegisterPlainItem(const char16_t* ModelName) {
  using enum TColumnAttributeOption;
  using Sys::operator""_S;
  // The calls are order dependent: attributes given before the first Field describe the class, and
  // those after a Field describe that member. Moving a Column line would map another member. The 6
  // on NAME is its length, which "lamp" and "desk" both fit.
  Sys::Rtti::Register<TPlainItem>()
      .Attr<TableAttribute>(u"ITEM")
      .Attr<ModelAttribute>(ModelName)
      .Attr<KeyAttribute>(u"FId")
      .Field(u"FId", &TPlainItem::FId)
      .Attr<ColumnAttribute>(u"ID"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
      .Field(u"FName", &TPlainItem::FName)
      .Attr<ColumnAttribute>(u"NAME"_S, 6, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FPrice", &TPlainItem::FPrice)
      .Attr<ColumnAttribute>(u"PRICE"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FPicture", &TPlainItem::FPicture)
      .Attr<ColumnAttribute>(u"PICTURE"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FNotes", &TPlainItem::FNotes)
      .Attr<ColumnAttribute>(u"NOTES"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever);
}

// TPlainItem mapped as an application maps it at start-up.
struct TPlainModel : ObjectContextSupport::TProcessPlainClasses {
  // The base class receives the registration before the body runs, and the body's lookup depends
  // on it: the meta entity for TPlainItem can be found only once the class is mapped.
  TPlainModel() : TProcessPlainClasses([] { RegisterPlainItem(ModelName); }, ModelName) {
    Type = ObjectMetaEntityManager()->GetMetaEntity(TPlainItem::StaticClass())->MetaType();
  }
  TMetaAttribute* A(const char16_t* Name) const { return Type->MetaAttributes()->Get(Name); }
  // Gives the position that Write expects, looked up by name so the tests do not depend on the
  // order in which members were mapped.
  int Index(const char16_t* Name) const { return A(Name)->Index(); }

  static constexpr const char16_t* ModelName = u"EntityDataSetPlain";
  TMappedMetaType* Type = nullptr;
};

}  // namespace EntityDataSetValuesTestSupport

TEST(EntityValueTransferTest, PlainObjectsTravelThroughTheirMappedMembers) {
  // Declared before the item, so the mapping is still in place when the item is destroyed at the
  // end of the test.
  TPlainModel model;
  TPlainItem item;
  // Set directly on the members, bypassing the transfer, so the reads below prove that values are
  // fetched from the object itself.
  item.FId = 7;
  item.FName = u"lamp";
  EXPECT_EQ(Sys::VarToStr(EntityValues::Read(&item, model.A(u"Id"), {}, nullptr)), u"7");
  EXPECT_EQ(Sys::VarToStr(EntityValues::Read(&item, model.A(u"Name"), {}, nullptr)), u"lamp");
  EXPECT_TRUE(Sys::VarIsNull(EntityValues::Read(&item, model.A(u"Price"), {}, nullptr)));

  EntityValues::Write(&item, model.Index(u"Price"), Sys::Variant(9.5), {}, nullptr);
  EntityValues::Write(&item, model.Index(u"Name"), Sys::Variant(String(u"desk")), {}, nullptr);
  EXPECT_TRUE(item.FPrice.HasValue());
  EXPECT_EQ(item.FPrice.Value(), 9.5);
  EXPECT_EQ(item.FName, u"desk");
  // Null must empty the nullable member, not store 0 in it.
  EntityValues::Write(&item, model.Index(u"Price"), Sys::Variant::Null(), {}, nullptr);
  EXPECT_FALSE(item.FPrice.HasValue());
}

TEST(EntityValueTransferTest, PlainLargeObjectsAreTheMembersOwnBlobs) {
  TPlainModel model;
  TPlainItem item;
  EXPECT_TRUE(Sys::VarIsNull(EntityValues::Read(&item, model.A(u"Picture"), {}, nullptr)));
  // Creating through LobOf must fill the object's own member: FindLob returns the same pointer,
  // text set through it shows up in FNotes, and a later read refers to that blob again.
  TBlob* made = EntityValues::LobOf(&item, model.A(u"Notes"), true, nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(item.FNotes.FindLob(), made);
  made->SetAsString(u"remember");
  EXPECT_EQ(item.FNotes.AsString(), u"remember");
  EXPECT_EQ(EntityValues::BlobOfVariant(EntityValues::Read(&item, model.A(u"Notes"), {}, nullptr)), made);

  // Here a byte array is written instead of a blob; its content has to end up in the member's own
  // storage.
  EntityValues::Write(&item, model.Index(u"Picture"), Sys::VarByteArrayOf(Sys::TBytes({5, 6})), {}, nullptr);
  EXPECT_EQ(item.FPicture.AsBytes(), Sys::TBytes({5, 6}));
}

TEST(EntityValueTransferTest, AnUnmappedClassIsRefusedWithItsName) {
  // The model is needed even though the object is of another class: it supplies a valid meta
  // attribute for the read, so the refusal can come only from the object's class.
  TPlainModel model;
  TUnmapped other;
  const String expected = u"[TXMLField]\r\n\r\nCan not find meta entity information for the TUnmapped class";
  EXPECT_EQ(MessageOf<EEntityComponentException>(
                [&] { EntityValues::Read(&other, model.A(u"Id"), {}, TXMLField::StaticClass()); }),
            expected);
  // Write must refuse with the same text as Read. Passing a component class, where the other
  // transfer tests pass nullptr, puts the [TXMLField] prefix in the message.
  EXPECT_EQ(MessageOf<EEntityComponentException>(
                [&] { EntityValues::Write(&other, 0, Sys::Variant(1), {}, TXMLField::StaticClass()); }),
            expected);
}
