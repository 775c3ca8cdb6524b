// SQL parameters: a new parameter, data type changes, names generated from
// attribute indexes, the column's data type, and copying lists.
#include <gtest/gtest.h>

#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Params.h"
#include "Ferrin.Values.h"
#include "Sys.XmlDoc.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::MessageOf;

namespace {

// An entity class without members of its own, needed because a mapped type is made over a class.
class TParamEntity : public Sys::TObject {
  SYS_CLASS(TParamEntity, Sys::TObject)
};

// Eight attributes A0..A7 over columns C0..C7; C3 has data type 0.
class TWideType : public TMappedMetaType {
  SYS_CLASS(TWideType, TMappedMetaType)
 public:
  using TMappedMetaType::TMappedMetaType;

 protected:
  // Attribute i is named after its index and mapped to the column with the same digit, so A4 reads
  // C4. Only A3 is a String; its column C3 has type 0, which lets a test tell the attribute's type
  // from the column's.
  void CreateMetaAttributes() override {
    for (int i = 0; i < 8; ++i)
      Sys::Make<TMappedAttribute>(this, u"A" + Sys::IntToStr(static_cast<int64_t>(i)),
                                  i == 3 ? DataTypes::String : DataTypes::Integer,
                                  TMetaAttributeArgs{.MappedName = u"C" + Sys::IntToStr(static_cast<int64_t>(i))});
  }
};

// Builds the table with its columns first and then the mapped type over it. The destructor frees
// the model alone, so a test must not free the table or the type itself.
struct TFixture {
  TMetaModel* M = Sys::Make<TMetaModel>(u"Params");
  TMappedMetaType* T;
  TFixture() {
    TMetaTable* table = Sys::Make<TMetaTable>(M, u"W");
    for (int i = 0; i < 8; ++i)
      Sys::Make<TMetaColumn>(table, i == 3 ? DataTypeCode(0) : DataTypes::SmallInt,
                             u"C" + Sys::IntToStr(static_cast<int64_t>(i)));
    T = Sys::Make<TWideType>(M, table, u"W", TParamEntity::StaticClass());
  }
  ~TFixture() { Sys::Free(M); }
  // Valid for 0 to 7; the position equals the digit in the attribute's name.
  TMetaAttribute* A(int i) const { return T->MetaAttributes()->Items(i); }
};

}  // namespace

TEST(ParamsTest, NewParameterHasNoTypeAndRefusesItsValue) {
  TFRParams params;
  TFRParam* p = params.Add();
  EXPECT_EQ(p->DataType(), 0);
  EXPECT_EQ(p->ParamType(), Data::TParamType::ptUnknown);
  EXPECT_EQ(p->Name(), u"");
  p->SetName(u"x");
  // With the data type still 0 no value can be made, so Value() raises instead of returning null.
  // The message carries the name set just before.
  EXPECT_EQ(MessageOf<EValueException>([&] { p->Value(); }),
            u"[TFRParam]\r\n\r\nUnsupported data type for the x parameter: dbUnknown");

  p->SetDataType(DataTypes::Integer);
  p->Value()->SetAsInteger(5);
  // Setting the type the parameter already has must keep the value, so the 5 is still there.
  p->SetDataType(DataTypes::Integer);
  EXPECT_EQ(p->Value()->AsInteger(), 5);
  // A real change of type drops the old value: what follows is a null String, not "5".
  p->SetDataType(DataTypes::String);
  EXPECT_TRUE(p->Value()->IsNull());
  EXPECT_EQ(p->Value()->DataType(), DataTypes::String);
}

TEST(ParamsTest, LoadFromNamesByKindAndIndexAndTakesTheColumnsType) {
  TFixture f;
  TMetaAttributes attrs;
  // The order is deliberately not ascending, so names can only come from the attribute's own
  // index: the second parameter is key4, not key1.
  for (int i : {0, 4, 7, 3}) attrs.Add(f.A(i));
  TFRParams params;
  // This leftover must vanish, because LoadFrom replaces the list: four parameters are expected,
  // not five.
  params.Add();
  params.LoadFrom(&attrs, TParamKind::pkKey);
  ASSERT_EQ(params.Count(), 4);
  const char16_t* names[] = {u"key0", u"key4", u"key7", u"key3"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(params.Items(i)->Name(), names[i]);
    EXPECT_EQ(params.Items(i)->ParamType(), Data::TParamType::ptInput);
  }
  // A0 is declared Integer but its column is SmallInt, and the column's type wins. A3 keeps its
  // own String.
  EXPECT_EQ(params.Items(0)->DataType(), DataTypes::SmallInt);
  EXPECT_EQ(params.Items(3)->DataType(), DataTypes::String);  // the column has none

  TFRValues values;
  for (int i = 0; i < 4; ++i) values.Add(DataTypes::Integer)->SetAsInteger(i + 10);
  // AddFrom appends to the list where LoadFrom replaces it, so 4 + 4 = 8. Index 5 is the second
  // one added: attribute A4 with the value 11.
  params.AddFrom(&attrs, &values, TParamKind::pkReturn, Data::TParamType::ptOutput);
  EXPECT_EQ(params.Count(), 8);
  EXPECT_EQ(params.Items(5)->Name(), u"return4");
  EXPECT_EQ(params.Items(5)->Value()->AsInteger(), 11);

  TFRParams copy;
  copy.Assign(&params);
  EXPECT_EQ(copy.Count(), 8);
  EXPECT_EQ(copy.Items(7)->Value()->AsString(), u"13");
  // Assigning null empties the list and raises nothing.
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Count(), 0);
}

TEST(ParamsTest, AnAttributeThatIsNotMappedAddsNothing) {
  TFixture f;
  TMetaType* row = Sys::Make<TUnmappedMetaType>(f.M, u"Row", TMetaAttributeDescs{{.Name = u"X", .DataType = DataTypes::Integer}});
  TFRParams params;
  params.AddFrom(f.A(1), TParamKind::pkParam, Data::TParamType::ptInput);
  // The failed cast must leave the list untouched, so the count below is still the one from A1.
  EXPECT_EQ(MessageOf<Sys::EInvalidCast>(
                [&] { params.AddFrom(row->MetaAttributes()->Items(0), TParamKind::pkParam, Data::TParamType::ptInput); }),
            u"Invalid class typecast");
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params.Items(0)->Name(), u"param1");

  // SetItem copies type, direction, name and value into the one at the index.
  TFRParams other;
  TFRParam* source = other.AddFrom(f.A(2), TParamKind::pkKey, Data::TParamType::ptOutput);
  source->Value()->SetAsInteger(42);
  params.SetItem(0, source);
  EXPECT_EQ(params.Items(0)->Name(), u"key2");
  EXPECT_EQ(params.Items(0)->ParamType(), Data::TParamType::ptOutput);
  EXPECT_EQ(params.Items(0)->Value()->AsInteger(), 42);
}
