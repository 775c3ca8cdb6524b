// Binding an entity class's member as the storage of an attribute: a member
// that cannot hold the storage (another data type, a bare value where the
// storage keeps a has-value flag after the value, a type without identity)
// is refused with its text before anything is bound; one that holds it
// carries values both ways through a SQLite database, NULL included where
// the storage can be null, and leaves the bytes right after it alone. Both
// mapping styles: a meta type built in code (the storage as the test
// declares it) and a class mapped by the attributes of its RTTI registration
// (the storage as the mapping derives it from the mapped member and its
// CanBeNull option). The untyped null, a storage of no bytes, takes a
// member of any type and writes nothing there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <type_traits>

#include "DataContextSupport.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.NullableTypes.h"
#include "ObjectContextSupport.h"
#include "Sys.DateUtils.h"
#include "Sys.Rtti.h"
#include "Sys.Variants.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::MessageOf;

namespace EntityAttributesBindingTestSupport {

// What lies right after the bound member; a write past the member (a
// has-value flag stored after a bare value) lands in it first.
constexpr uint8_t GuardByte = 0xA5;

// A member type the library cannot know.
struct TNoIdentity {
  double Value = 0;
};

// An entity class binding FValue to the attribute on VAL. In the attribute
// style the registration maps FValue, or FMapped where the two differ (a
// class that binds another member than the one it maps).
template <class TValue, class TMapped = TValue>
class TBound : public TMappedEntity {
  SYS_CLASS(TBound, TMappedEntity)
 public:
  using inherited::inherited;
  // The cache makes entities with the parameterless constructor.
  TBound() : TMappedEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}

  bool GuardIntact() const {
    return std::all_of(std::begin(FGuard), std::end(FGuard), [](uint8_t b) { return b == GuardByte; });
  }
  bool GuardRightAfter() const {
    return FGuard == reinterpret_cast<const uint8_t*>(&FValue) + sizeof(TValue);
  }

  int32_t FId = 0;
  TMapped FMapped{};
  TValue FValue{};
  uint8_t FGuard[8] = {GuardByte, GuardByte, GuardByte, GuardByte, GuardByte, GuardByte, GuardByte, GuardByte};

 protected:
  void BindMembers() override {
    const TMetaAttributeList* attributes = TEntity::MetaType()->MetaAttributes();
    BindAttributeStorage(&FId, attributes->FindByMappedName(u"ID"));
    BindAttributeStorage(&FValue, attributes->FindByMappedName(u"VAL"));
  }
};

// The storage of VAL in the code style: data type, CanBeNull and
// NullableType (False: a text whose empty value is null). In the
// attribute style only CanBeNull counts: it is the column's option.
struct TShape {
  DataTypeCode Type;
  bool CanBeNull;
  bool NullableType = true;
};

class TBoundType : public TMappedMetaType {
  SYS_CLASS(TBoundType, TMappedMetaType)
 public:
  TBoundType(TMetaModel* M, TMetaTable* T, Sys::TClass EntityClass, TShape Shape)
      : TMappedMetaType(M, T, u"Bound", EntityClass), FShape(Shape) {}

 protected:
  void CreateMetaAttributes() override {
    Sys::Make<TMappedAttribute>(this, u"Id", DataTypes::Integer,
                                TMetaAttributeArgs{.MappedName = u"ID", .CanBeNull = false});
    Sys::Make<TMappedAttribute>(this, u"Value", FShape.Type,
                                TMetaAttributeArgs{.MappedName = u"VAL",
                                                   .CanBeNull = FShape.CanBeNull,
                                                   .Length = FShape.Type == DataTypes::String ? 20 : NotGiven,
                                                   .NullableType = FShape.NullableType});
  }
  void CreateMetaKey() override { Sys::Make<TMetaKey>(this, u"", ToMetaAttributeArray(MetaAttributes()->Items(0))); }

 private:
  TShape FShape;
};

// The model of one case, in the code style or the attribute style, alive
// as long as this object.
class TModelOf {
 public:
  virtual ~TModelOf() = default;
  TMetaModel* Model = nullptr;
  TMappedMetaType* Type = nullptr;
};

class TCodeModel : public TModelOf {
 public:
  TCodeModel(Sys::TClass EntityClass, TShape Shape) {
    Model = Sys::Make<TMetaModel>(u"BindingCode");
    TMetaTable* table = Sys::Make<TMetaTable>(Model, u"BOUND");
    Sys::Make<TMetaColumn>(table, DataTypes::Integer, u"ID");
    Sys::Make<TMetaColumn>(table, Shape.Type, u"VAL");
    Type = Sys::Make<TBoundType>(Model, table, EntityClass, Shape);
  }
  ~TCodeModel() override { Sys::Free(Model); }
  TCodeModel(const TCodeModel&) = delete;
  TCodeModel& operator=(const TCodeModel&) = delete;
};

// The class registered as an application registers it at start-up, VAL
// on FValue, or on FMapped where the class binds a member of another type.
template <class TValue, class TMapped>
void RegisterBound(bool CanBeNull) {
  using C = TBound<TValue, TMapped>;
  using Sys::operator""_S;
  const TColumnAttributeOptions options =
      CanBeNull ? TColumnAttributeOptions{TColumnAttributeOption::CanBeNull} : TColumnAttributeOptions{};
  const auto type = Sys::Rtti::Register<C>()
                        .template Attr<TableAttribute>(u"BOUND")
                        .template Attr<ModelAttribute>(u"BindingAttributes")
                        .template Attr<KeyAttribute>(u"FId")
                        .Field(u"FId", &C::FId)
                        .template Attr<ColumnAttribute>(u"ID"_S, TColumnAttributeOptions{}, TAutoSync::asNever);
  const auto value = [&] {
    if constexpr (std::is_same_v<TValue, TMapped>)
      return type.Field(u"FValue", &C::FValue);
    else
      return type.Field(u"FMapped", &C::FMapped);
  }();
  if constexpr (std::is_same_v<TMapped, String> || std::is_same_v<TMapped, StringNullable>)
    value.template Attr<ColumnAttribute>(u"VAL"_S, 20, options, TAutoSync::asNever);
  else
    value.template Attr<ColumnAttribute>(u"VAL"_S, options, TAutoSync::asNever);
}

template <class TValue, class TMapped>
class TAttributeModel : public TModelOf {
 public:
  explicit TAttributeModel(bool CanBeNull)
      : FClasses([CanBeNull] { RegisterBound<TValue, TMapped>(CanBeNull); }, u"BindingAttributes") {
    Model = FClasses.Model;
    Type = static_cast<TMappedMetaType*>(GetMetaModelList()->GetMetaType(TBound<TValue, TMapped>::StaticClass()));
  }

 private:
  ObjectContextSupport::TProcessPlainClasses FClasses;
};

// A value of each member type the table binds, not its type's empty one.
template <class T>
T Sample() {
  if constexpr (requires { typename T::TraitsType; })
    return T(Sample<typename T::ValueType>());
  else if constexpr (std::is_same_v<T, int32_t>)
    return 1234567;
  else if constexpr (std::is_same_v<T, double>)
    return 25000000000.25;
  else if constexpr (std::is_same_v<T, bool>)
    return true;
  else if constexpr (std::is_same_v<T, Sys::TDateTime>)
    return Sys::TDateTime(45123.5);
  else
    return String(u"bound text");
}

// The sample's text as the attribute's updater gives it, read from the
// member.
template <class TValue>
String SampleText(const TMetaAttribute* Attribute) {
  const TValue sample = Sample<TValue>();
  return Attribute->ValueUpdater()->ToString(&sample);
}

enum class TStyle { Code, Attributes };

// One binding, run by Refused (Refusal: the message's lines from the
// attribute's name on) or Carried (Null: a second row stores NULL, the
// member's empty value: a null record, an empty text).
struct TBindCase {
  const char* Name;
  TStyle Style;
  TShape Shape;
  void (*Run)(const TBindCase&);
  const char16_t* Refusal = nullptr;
  bool Null = false;
};

// A failing case names itself.
inline void PrintTo(const TBindCase& c, std::ostream* Out) { *Out << c.Name; }

constexpr const char16_t* RefusalHead =
    u"[TBound]\r\n\r\nA member cannot hold the storage of the attribute it is bound to\r\n"
    u"Class: TBound\r\nAttribute: Bound.";

// The case's SQLite database, made from its model.
class TRoundTrip {
 public:
  TRoundTrip(TModelOf& M, const TestSupport::TTempFolder& Folder, const char* Area)
      : FModel(M), FDb("SQLite", *M.Model, Folder, Area, u"dbExpress", false) {}

  TEntityConnection* Conn() const { return FDb.Conn; }
  TCustomEntityContext* NewContext() { return Sys::Make<TCustomEntityContext>(FModel.Model, FDb.Conn); }
  String Q(const String& Name) { return FDb.Q(Name); }
  void Run(const String& SQL) { FDb.Run(SQL); }
  int64_t Count(const String& Where) {
    Sys::Ref<IFRCursor> c =
        FDb.Conn->ExecuteCursor(u"select count(*) from " + Q(u"BOUND") + u" where " + Where, nullptr);
    return c->Fields()->Fields(0)->AsLargeInt();
  }

 private:
  TModelOf& FModel;
  DataContextSupport::TDemoDatabase FDb;
};

// The model of the case's style: the code style's storage is c.Shape; the
// attribute style's follows TMapped and the CanBeNull option.
template <class TValue, class TMapped>
void InModel(const TBindCase& c, void (*Body)(const TBindCase&, TModelOf&)) {
  if (c.Style == TStyle::Code) {
    TCodeModel m(TBound<TValue, TMapped>::StaticClass(), c.Shape);
    Body(c, m);
  } else if constexpr (Sys::HasTypeIdentity<TMapped>) {
    // (A member without identity cannot be registered at all.)
    TAttributeModel<TValue, TMapped> m(c.Shape.CanBeNull);
    Body(c, m);
  }
}

// The binding is refused with c.Refusal, for an entity made anew and for
// one the cache makes for a stored row alike.
template <class TValue, class TMapped = TValue>
void Refused(const TBindCase& c) {
  InModel<TValue, TMapped>(c, [](const TBindCase& c, TModelOf& M) {
    TestSupport::TTempFolder folder;
    TRoundTrip db(M, folder, c.Name);
    ASSERT_TRUE(db.Conn());
    TCustomEntityContext* context = db.NewContext();
    const String expected = String(RefusalHead) + c.Refusal;
    EXPECT_EQ(MessageOf<EEntityException>([&] { context->CreateEntity(M.Type); }), expected);
    db.Run(u"insert into " + db.Q(u"BOUND") + u" values (1, 0)");
    EXPECT_EQ(MessageOf<EEntityException>([&] { context->GetEntity(M.Type, Sys::Variant(1)); }), expected);
    Sys::Free(context);
  });
}

// The member holds the storage: the sample (and NULL, with c.Null) saved
// and read back in a fresh context, the bytes after the member untouched.
template <class TValue>
void Carried(const TBindCase& c) {
  InModel<TValue, TValue>(c, [](const TBindCase& c, TModelOf& M) {
    using C = TBound<TValue>;
    TestSupport::TTempFolder folder;
    TRoundTrip db(M, folder, c.Name);
    ASSERT_TRUE(db.Conn());
    TCustomEntityContext* context = db.NewContext();
    auto* one = static_cast<C*>(context->CreateAttachedEntity(M.Type));
    ASSERT_TRUE(one->GuardRightAfter());
    one->SetMember(u"Id", one->FId, 1);
    one->SetMember(u"Value", one->FValue, Sample<TValue>());
    C* two = nullptr;
    if (c.Null) {
      two = static_cast<C*>(context->CreateAttachedEntity(M.Type));
      two->SetMember(u"Id", two->FId, 2);
      two->SetMember(u"Value", two->FValue, TValue{});
    }
    context->SubmitChanges();
    const String expected = SampleText<TValue>(M.Type->MetaAttributes()->Get(u"Value"));
    EXPECT_EQ(one->AttributeByName(u"Value")->ToString(), expected);
    EXPECT_TRUE(one->GuardIntact());
    if (two) {
      EXPECT_TRUE(two->GuardIntact());
    }
    Sys::Free(context);
    EXPECT_EQ(db.Count(db.Q(u"VAL") + u" is null"), c.Null ? 1 : 0);

    // A fresh context, the rows read from the database.
    DBContextManager()->FreeDBContexts(db.Conn());
    context = db.NewContext();
    one = static_cast<C*>(context->GetEntity(M.Type, Sys::Variant(1)));
    EXPECT_EQ(one->AttributeByName(u"Value")->ToString(), expected);
    EXPECT_TRUE(one->FValue == Sample<TValue>());
    EXPECT_TRUE(one->GuardIntact());
    if (c.Null) {
      two = static_cast<C*>(context->GetEntity(M.Type, Sys::Variant(2)));
      EXPECT_TRUE(two->AttributeByName(u"Value")->IsNull());
      EXPECT_TRUE(two->FValue == TValue{});
      EXPECT_TRUE(two->GuardIntact());
    }
    Sys::Free(context);
  });
}

constexpr DataTypeCode Int = DataTypes::Integer, Dbl = DataTypes::Double, Bool = DataTypes::Boolean,
                       Date = DataTypes::DateTime, Str = DataTypes::String;
constexpr TStyle Code = TStyle::Code, Attr = TStyle::Attributes;

const TBindCase Cases[] = {
    // ---- a storage that can be null, a bare value: the flag lies past it
    {"CodeIntegerBare", Code, {Int, true}, &Refused<int32_t>,
     u"Value\r\nMember: Integer, size 4\r\nStorage: Integer, nullable, size 8, held by a member of type "
     u"IntegerNullable"},
    {"CodeDoubleBare", Code, {Dbl, true}, &Refused<double>,
     u"Value\r\nMember: Double, size 8\r\nStorage: Double, nullable, size 16, held by a member of type "
     u"DoubleNullable"},
    {"CodeBooleanBare", Code, {Bool, true}, &Refused<bool>,
     u"Value\r\nMember: Boolean, size 1\r\nStorage: Boolean, nullable, size 2, held by a member of type "
     u"BooleanNullable"},
    {"CodeDateTimeBare", Code, {Date, true}, &Refused<Sys::TDateTime>,
     u"Value\r\nMember: TDateTime, size 8\r\nStorage: DateTime, nullable, size 16, held by a member of type "
     u"TDateTimeNullable"},
    {"CodeStringBare", Code, {Str, true}, &Refused<String>,
     u"Value\r\nMember: string, size 8\r\nStorage: String, nullable, size 16, held by a member of type "
     u"StringNullable"},
    {"AttrIntegerBare", Attr, {Int, true}, &Refused<int32_t>,
     u"Value\r\nMember: Integer, size 4\r\nStorage: Integer, nullable, size 8, held by a member of type "
     u"IntegerNullable"},
    {"AttrDoubleBare", Attr, {Dbl, true}, &Refused<double>,
     u"Value\r\nMember: Double, size 8\r\nStorage: Double, nullable, size 16, held by a member of type "
     u"DoubleNullable"},
    {"AttrBooleanBare", Attr, {Bool, true}, &Refused<bool>,
     u"Value\r\nMember: Boolean, size 1\r\nStorage: Boolean, nullable, size 2, held by a member of type "
     u"BooleanNullable"},
    {"AttrDateTimeBare", Attr, {Date, true}, &Refused<Sys::TDateTime>,
     u"Value\r\nMember: TDateTime, size 8\r\nStorage: DateTime, nullable, size 16, held by a member of type "
     u"TDateTimeNullable"},

    // ---- another data type, though as large or larger
    {"CodeIntegerRecordOverDouble", Code, {Dbl, false}, &Refused<IntegerNullable>,
     u"Value\r\nMember: IntegerNullable, size 8\r\nStorage: Double, not null, size 8, held by a member of type "
     u"Double"},
    {"CodeIntegerRecordOverNullableDouble", Code, {Dbl, true}, &Refused<IntegerNullable>,
     u"Value\r\nMember: IntegerNullable, size 8\r\nStorage: Double, nullable, size 16, held by a member of type "
     u"DoubleNullable"},
    {"CodeInt64OverInteger", Code, {Int, false}, &Refused<int64_t>,
     u"Value\r\nMember: Int64, size 8\r\nStorage: Integer, not null, size 4, held by a member of type Integer"},
    {"CodeStringOverDateTime", Code, {Date, true}, &Refused<StringNullable>,
     u"Value\r\nMember: StringNullable, size 16\r\nStorage: DateTime, nullable, size 16, held by a member of "
     u"type TDateTimeNullable"},
    {"CodeNoIdentity", Code, {Dbl, false}, &Refused<TNoIdentity>,
     u"Value\r\nMember: a type without identity, size 8\r\nStorage: Double, not null, size 8, held by a member "
     u"of type Double"},
    // The class maps a Double member and binds an IntegerNullable.
    {"AttrIntegerRecordOverDouble", Attr, {Dbl, false}, &Refused<IntegerNullable, double>,
     u"Mapped\r\nMember: IntegerNullable, size 8\r\nStorage: Double, not null, size 8, held by a member of type "
     u"Double"},

    // ---- fits: the storage's own layout
    {"CodeInteger", Code, {Int, false}, &Carried<int32_t>},
    {"CodeDouble", Code, {Dbl, false}, &Carried<double>},
    {"CodeBoolean", Code, {Bool, false}, &Carried<bool>},
    {"CodeDateTime", Code, {Date, false}, &Carried<Sys::TDateTime>},
    {"CodeString", Code, {Str, false}, &Carried<String>},
    {"CodeStringEmptyAsNull", Code, {Str, true, false}, &Carried<String>, nullptr, true},
    {"CodeIntegerRecord", Code, {Int, true}, &Carried<IntegerNullable>, nullptr, true},
    {"CodeDoubleRecord", Code, {Dbl, true}, &Carried<DoubleNullable>, nullptr, true},
    {"CodeBooleanRecord", Code, {Bool, true}, &Carried<BooleanNullable>, nullptr, true},
    {"CodeDateTimeRecord", Code, {Date, true}, &Carried<TDateTimeNullable>, nullptr, true},
    {"CodeStringRecord", Code, {Str, true}, &Carried<StringNullable>, nullptr, true},
    {"AttrInteger", Attr, {Int, false}, &Carried<int32_t>},
    {"AttrDouble", Attr, {Dbl, false}, &Carried<double>},
    {"AttrBoolean", Attr, {Bool, false}, &Carried<bool>},
    {"AttrDateTime", Attr, {Date, false}, &Carried<Sys::TDateTime>},
    {"AttrString", Attr, {Str, false}, &Carried<String>},
    // A text member whose column can be null: empty as null.
    {"AttrStringCanBeNull", Attr, {Str, true}, &Carried<String>, nullptr, true},
    {"AttrIntegerRecord", Attr, {Int, true}, &Carried<IntegerNullable>, nullptr, true},
    {"AttrDoubleRecord", Attr, {Dbl, true}, &Carried<DoubleNullable>, nullptr, true},
    {"AttrBooleanRecord", Attr, {Bool, true}, &Carried<BooleanNullable>, nullptr, true},
    {"AttrDateTimeRecord", Attr, {Date, true}, &Carried<TDateTimeNullable>, nullptr, true},
    {"AttrStringRecord", Attr, {Str, true}, &Carried<StringNullable>, nullptr, true},

    // ---- refused: a nullable record over a bare value, whose flag the
    // library would never set (the class would read its values as null)
    {"CodeIntegerRecordOverNotNull", Code, {Int, false}, &Refused<IntegerNullable>,
     u"Value\r\nMember: IntegerNullable, size 8\r\nStorage: Integer, not null, size 4, held by a member of type "
     u"Integer"},
    {"CodeStringRecordOverEmptyAsNull", Code, {Str, true, false}, &Refused<StringNullable>,
     u"Value\r\nMember: StringNullable, size 16\r\nStorage: String, empty as null, size 8, held by a member of "
     u"type string"},
    {"AttrDateTimeRecordNotNull", Attr, {Date, false}, &Refused<TDateTimeNullable>,
     u"Value\r\nMember: TDateTimeNullable, size 16\r\nStorage: DateTime, not null, size 8, held by a member of "
     u"type TDateTime"},
};

}  // namespace EntityAttributesBindingTestSupport

namespace {

using namespace EntityAttributesBindingTestSupport;

class EntityAttributesBindingTest : public ::testing::TestWithParam<TBindCase> {};

TEST_P(EntityAttributesBindingTest, RefusesAMemberThatCannotHoldTheStorageAndCarriesOneThatCan) {
  GetParam().Run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Bindings, EntityAttributesBindingTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TBindCase>& Info) { return std::string(Info.param.Name); });

// A refused binding leaves the storage bound before it, and writes nothing.
TEST(EntityAttributesBindingRefusalTest, LeavesTheFormerStorageBound) {
  TCodeModel m(TBound<DoubleNullable>::StaticClass(), {Dbl, true});
  auto* entity = Sys::Make<TBound<DoubleNullable>>();
  TMetaAttribute* attribute = m.Type->MetaAttributes()->Get(u"Value");
  entity->Attributes()->Items(attribute->Index())->SetAsDouble(2.5);
  struct {
    double Value = 7.0;
    uint8_t After[8] = {GuardByte, GuardByte, GuardByte, GuardByte, GuardByte, GuardByte, GuardByte, GuardByte};
  } other;
  EXPECT_EQ(MessageOf<EEntityException>([&] { entity->BindAttributeStorage(&other.Value, attribute); }),
            String(RefusalHead) +
                u"Value\r\nMember: Double, size 8\r\nStorage: Double, nullable, size 16, held by a member of type "
                u"DoubleNullable");
  EXPECT_EQ(entity->Attributes()->Storage(attribute->Index()), static_cast<void*>(&entity->FValue));
  EXPECT_EQ(entity->Attributes()->Items(attribute->Index())->AsDouble(), 2.5);
  EXPECT_EQ(other.Value, 7.0);
  EXPECT_TRUE(std::all_of(std::begin(other.After), std::end(other.After), [](uint8_t b) { return b == GuardByte; }));
  entity->Free();
}

// The untyped null (data type Unknown) has a storage of no bytes: a member
// of any type is bound to it, the attribute reads null, and a write is
// refused by the null's updater, leaving the member and the bytes after it
// as they were.
template <class TValue>
void BoundToTheUntypedNull() {
  TCodeModel m(TBound<TValue>::StaticClass(), {DataTypes::Unknown, true});
  TMetaAttribute* attribute = m.Type->MetaAttributes()->Get(u"Value");
  ASSERT_EQ(attribute->DataSize(), 0);
  TBound<TValue>* entity = nullptr;
  EXPECT_EQ(MessageOf<EEntityException>([&] { entity = Sys::Make<TBound<TValue>>(); }), u"(no error)");
  if (!entity) return;
  const TValue before = entity->FValue;
  EXPECT_EQ(entity->Attributes()->Storage(attribute->Index()), static_cast<void*>(&entity->FValue));
  EXPECT_TRUE(entity->AttributeByName(u"Value")->IsNull());
  EXPECT_EQ(MessageOf<EValueException>([&] { entity->AttributeByName(u"Value")->SetAsInteger(5); }),
            String(u"[TNullUpdater]\r\n\r\nValue cannot be converted to Unknown\r\nSource data type: Integer\r\n"
                   u"Value: 5"));
  EXPECT_EQ(std::memcmp(&entity->FValue, &before, sizeof(TValue)), 0);
  EXPECT_TRUE(entity->GuardIntact());
  // Bound again, as a class binds another member over it.
  TValue other{};
  EXPECT_EQ(entity->BindAttributeStorage(&other, attribute), attribute->Index());
  EXPECT_EQ(entity->Attributes()->Storage(attribute->Index()), static_cast<void*>(&other));
  entity->Free();
}

TEST(EntityAttributesBindingUntypedNullTest, TakesAMemberOfAnyType) {
  const struct {
    const char* Name;
    void (*Run)();
  } members[] = {
      {"Integer", &BoundToTheUntypedNull<int32_t>},
      {"Double", &BoundToTheUntypedNull<double>},
      {"string", &BoundToTheUntypedNull<String>},
      {"IntegerNullable", &BoundToTheUntypedNull<IntegerNullable>},
      {"a type without identity", &BoundToTheUntypedNull<TNoIdentity>},
  };
  for (const auto& member : members) {
    SCOPED_TRACE(member.Name);
    member.Run();
  }
}

}  // namespace
