// The attribute-driven model builder: mapping attributes, the first pass
// with every mapping error, association resolution, and the same model
// built in code and from attribute-mapped plain objects.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Ferrin.Dictionary.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "MetaEntityFixtures.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace MetaEntityFixtures;
using TestSupport::MessageOf;
using Sys::operator""_S;
using enum TColumnAttributeOption;

namespace {

// Lets unique_ptr release library objects by Free, the way the rest of these tests release theirs.
struct TFree {
  void operator()(Sys::TObject* o) const { o->Free(); }
};

// TearDown frees the models of these two names. A test that builds a model under another name has
// to free it itself.
constexpr const char16_t* FixModel = u"FixModel";
constexpr const char16_t* FixModel2 = u"FixModel2";

// A build that fails early may leave no model of this name; Find then gives null and nothing is
// done.
void FreeModel(const Sys::String& Name) {
  if (TMetaModel* m = GetMetaModelList()->Find(Name)) m->Free();
}

// A manager over the classes registered in the test's own scope; it goes
// before the models it built, and the scope after both.
class MetaEntityBuilderTest : public ::testing::Test {
 public:
  // Resetting an empty Manager does nothing, so tests that clean up inside their loops can end
  // here as well. Scope is a member and is destroyed after this returns.
  void TearDown() override {
    Manager.reset();
    FreeModel(FixModel);
    FreeModel(FixModel2);
  }
  // The manager is stored before Init runs, so it stays owned when Init throws. Within a loop,
  // reset Manager and free the model before calling this again: the new manager is constructed
  // before reset lets go of the old one.
  TCustomMetaEntityManager* Build(TEntityMappingType Mapping = TEntityMappingType::mtLayout) {
    Manager.reset(new TObjectMetaEntityManager(Mapping));
    Manager->Init();
    return Manager.get();
  }
  // Registers the record types of the link members. Tests that open a registration scope of their
  // own call this again inside it.
  void RegisterRecords() {
    RegisterLinkRecord<Reference<TDept>>();
    RegisterLinkRecord<Collection<TEmp>>();
  }
  // The department with a key, a name and the two link members unmapped.
  auto DeptBase() {
    // The returned builder stands on FDeptno. An Attr chained to the call lands on that field, as
    // the "two generators" case uses, while Field moves on to another member.
    return Sys::Rtti::Register<TDept>()
        .Attr<TableAttribute>(u"DEPT")
        .Attr<ModelAttribute>(FixModel)
        .Attr<KeyAttribute>(u"FDeptno")
        .Field(u"FDeptno", &TDept::FDeptno)
        .Attr<ColumnAttribute>(u"DEPTNO", TColumnAttributeOptions{}, TAutoSync::asNever);
  }
  auto EmpBase() {
    // The builder ends on FDeptno, not on the key FEmpno. The department number may be null here,
    // unlike in the department itself.
    return Sys::Rtti::Register<TEmp>()
        .Attr<TableAttribute>(u"EMP")
        .Attr<ModelAttribute>(FixModel)
        .Attr<KeyAttribute>(u"FEmpno")
        .Field(u"FEmpno", &TEmp::FEmpno)
        .Attr<ColumnAttribute>(u"EMPNO", TColumnAttributeOptions{}, TAutoSync::asNever)
        .Field(u"FDeptno", &TEmp::FDeptno)
        .Attr<ColumnAttribute>(u"DEPTNO", TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever);
  }

  // Declared before Manager and so destroyed after it, even without TearDown.
  Sys::Rtti::TRegistrationScope Scope;
  std::unique_ptr<TCustomMetaEntityManager, TFree> Manager;
};

// Puts the manager's class line before the text: Raised(u"x") reads "[TObjectMetaEntityManager]",
// an empty line, then "x". Errors raised by other classes are spelled out in full where they are
// expected.
Sys::String Raised(const char16_t* Text) { return u"[TObjectMetaEntityManager]\r\n\r\n" + Sys::String(Text); }

// Adds no members, so what a test finds on its mapped type comes from TDept or from the attributes
// registered for it.
class TBigDept : public TDept {
  SYS_CLASS_FACTORY(TBigDept, TDept)
};

// A plate and a badge that hides the plate's label by a member of its own.
class TPlate : public Sys::TObject {
  SYS_CLASS_FACTORY(TPlate, Sys::TObject)
 public:
  int32_t FId = 0;
  int32_t FKind = 0;
  Sys::String FLabel;
};

class TBadge : public TPlate {
  SYS_CLASS_FACTORY(TBadge, TPlate)
 public:
  // A badge holds two labels, this one and the plate's. &TBadge::FLabel names this one, which is
  // how the hiding test registers it.
  Sys::String FLabel;
};

// Registered without [Key] and [Column] attributes, so its key and column names have to come from
// the member names.
class TAuto : public Sys::TObject {
  SYS_CLASS_FACTORY(TAuto, Sys::TObject)
 public:
  int32_t FId = 0;
  Sys::String FName;
};

}  // namespace

// ------------------------------------------------------------ attributes

TEST(MappingAttributeTest, GeneratorConstructorsCheckTheirType) {
  using enum TGeneratorType;
  using enum TGeneratorFires;
  struct TCase {
    const char* Name;
    // A function and not a finished object, because a refused combination throws from the
    // constructor and has to be run inside the check.
    std::function<GeneratorAttribute*()> Make;
    bool Accepted;
    // Read for accepted cases alone. The refused ones carry gtCustom just to fill the place.
    TGeneratorType Type;
  };
  // The arguments pick the overload and the overload implies the type: a name means a sequence, a
  // name with an int64_t means hi-lo, and four names with a number mean table hi-lo. A type passed
  // explicitly has to fit its overload, so gtGuid with a sequence name is refused.
  const TCase cases[] = {
      {"fires only", [] { return Sys::Make<GeneratorAttribute>(gfOnInsert); }, true, gtCustom},
      {"table", [] { return Sys::Make<GeneratorAttribute>(gtTable, gfOnCreate); }, true, gtTable},
      {"identity", [] { return Sys::Make<GeneratorAttribute>(gtIdentity, gfOnCreate); }, true, gtIdentity},
      {"sequence type alone", [] { return Sys::Make<GeneratorAttribute>(gtSequence, gfOnCreate); }, false, gtCustom},
      {"sequence name", [] { return Sys::Make<GeneratorAttribute>(Sys::String(u"S"), gfOnCreate); }, true, gtSequence},
      {"sequence hi-lo", [] { return Sys::Make<GeneratorAttribute>(Sys::String(u"S"), int64_t{10}, gfOnCreate); }, true,
       gtSequenceHiLo},
      {"sequence with the guid type",
       [] { return Sys::Make<GeneratorAttribute>(gtGuid, Sys::String(u"S"), gfOnCreate); }, false, gtCustom},
      {"table hi-lo",
       [] { return Sys::Make<GeneratorAttribute>(u"T"_S, u"C"_S, u"K"_S, u"V"_S, int64_t{5}, gfOnCreate); }, true,
       gtTableHiLo},
      {"table hi-lo with the table type",
       [] { return Sys::Make<GeneratorAttribute>(gtTable, u"T"_S, u"C"_S, u"K"_S, u"V"_S, int64_t{5}, gfOnCreate); },
       false, gtCustom},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Accepted) {
      GeneratorAttribute* a = c.Make();
      EXPECT_EQ(a->GeneratorType(), c.Type);
      a->Free();
    } else {
      EXPECT_EQ(MessageOf<EMetaEntityException>(c.Make), u"Invalid generator type in the [Generator] attribute");
    }
  }
}

TEST(MappingAttributeTest, ColumnAndCollectionDefaults) {
  // One number after the name is the length; precision and scale remain NotGiven.
  auto* column = Sys::Make<ColumnAttribute>(u"DNAME"_S, 14, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever);
  EXPECT_EQ(column->Length(), 14);
  EXPECT_EQ(column->Precision(), NotGiven);
  EXPECT_EQ(column->Scale(), NotGiven);
  EXPECT_TRUE(column->CanBeNull());
  EXPECT_FALSE(column->ReadOnly());
  column->Free();

  // With just the opposite class and member given, no save or delete rule applies, loading is
  // deferred and both key lists are empty.
  auto* collection = Sys::Make<CollectionAttribute>(u"TEmp"_S, u"FDept"_S);
  EXPECT_EQ(collection->SaveRule(), TSaveRule::srNone);
  EXPECT_EQ(collection->DeleteRule(), TDeleteRule::drNone);
  EXPECT_EQ(collection->LoadType(), TAssociationLoadType::ltDeferred);
  EXPECT_TRUE(collection->KeyMemberNames().IsEmpty());
  EXPECT_TRUE(collection->OppositeKeyMemberNames().IsEmpty());
  collection->Free();
}

// ------------------------------------------------------------ first pass

TEST_F(MetaEntityBuilderTest, NamesDefaultsAndKeyOrder) {
  RegisterRecords();
  // Names left out are derived from the code: class TDept gives type Dept and table DEPT, and
  // member FDeptno gives attribute Deptno and column DEPTNO. The key list is split at the comma
  // and trimmed, and its order counts: FCode is the second key member although three fields stand
  // before it.
  Sys::Rtti::Register<TDept>()
      .Attr<TableAttribute>()
      .Attr<ModelAttribute>(FixModel)
      .Attr<KeyAttribute>(u" FDeptno, FCode ")
      .Field(u"FDeptno", &TDept::FDeptno)
      .Attr<ColumnAttribute>(TColumnAttributeOptions{})
      .Field(u"FDname", &TDept::FDname)
      .Attr<ColumnAttribute>(u"DNAME"_S, 14, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FLoc", &TDept::FLoc)
      .Attr<ColumnAttribute>(u"LOC"_S, u"Here"_S, TDefaultExpressionType::etScalar, TColumnAttributeOptions{CanBeNull},
                             TAutoSync::asNever)
      .Field(u"FCode", &TDept::FCode)
      .Attr<ColumnAttribute>(u"CODE"_S, 10, 2, TColumnAttributeOptions{ReadOnly}, TAutoSync::asAlways)
      .Field(u"FEmps", &TDept::FEmps)
      .Attr<ColumnAttribute>(TColumnAttributeOptions{});
  TCustomMetaEntityManager* m = Build();

  ASSERT_EQ(m->MetaEntitiesCount(), 1);
  TMetaEntity* e = m->GetMetaEntity(TDept::StaticClass());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(m->FindMetaEntity(u"TDept"), e);
  // Class names are matched with regard to case.
  EXPECT_EQ(m->FindMetaEntity(u"tdept"), nullptr);
  // With one entity the valid index is 0, so 1 is the first one out of range.
  EXPECT_EQ(MessageOf<EMetaEntityException>([&] { m->GetMetaEntity(1); }), Raised(u"Index is out of range: 1"));
  // A meta entity moves to a derived class; its name stays.
  EXPECT_TRUE(m->ReplaceMetaEntity(TDept::StaticClass(), TBigDept::StaticClass()));
  EXPECT_EQ(m->GetMetaEntity(TBigDept::StaticClass()), e);
  EXPECT_EQ(m->GetMetaEntity(TDept::StaticClass()), nullptr);
  EXPECT_EQ(m->FindMetaEntity(u"TDept"), e);
  // The entity has moved to TBigDept by now. Nothing is mapped to TDept any more, so the same call
  // returns false.
  EXPECT_FALSE(m->ReplaceMetaEntity(TDept::StaticClass(), TBigDept::StaticClass()));

  TMappedMetaType* t = e->MetaType();
  EXPECT_EQ(t->Name(), u"Dept");
  EXPECT_EQ(t->MetaTable()->Name(), u"DEPT");
  EXPECT_EQ(t->MetaEntity(), e);
  // The key takes the type's name with "Key" appended. TCodeType follows the same rule, so that
  // its models compare equal.
  EXPECT_EQ(t->MetaKey()->Name(), u"DeptKey");
  ASSERT_EQ(t->MetaKey()->MetaAttributes()->Count(), 2);
  EXPECT_EQ(t->MetaKey()->MetaAttributes()->Items(0)->Name(), u"Deptno");
  EXPECT_EQ(t->MetaKey()->MetaAttributes()->Items(1)->Name(), u"Code");
  // Key members are stored under the upper-case member name, F included, whereas attribute names
  // drop the F and keep their case.
  EXPECT_EQ(e->KeyMembers()->GetKey(0), u"FDEPTNO");
  EXPECT_EQ(e->KeyMembers()->GetKey(1), u"FCODE");

  // Four value attributes; the collection member is mapped without one.
  ASSERT_EQ(t->MetaAttributes()->Count(), 4);
  TMetaAttribute* deptno = t->MetaAttributes()->Get(u"Deptno");
  EXPECT_EQ(deptno->MappedName(), u"DEPTNO");
  EXPECT_EQ(deptno->DataType(), DataTypes::Integer);
  EXPECT_FALSE(deptno->CanBeNull());
  TMetaAttribute* dname = t->MetaAttributes()->Get(u"Dname");
  EXPECT_EQ(dname->DataType(), DataTypes::String);
  EXPECT_EQ(dname->Lenght(), 14);
  EXPECT_EQ(dname->Scale(), NotGiven);
  EXPECT_TRUE(dname->CanBeNull());
  TMetaAttribute* loc = t->MetaAttributes()->Get(u"Loc");
  // Two separate facts: the member's nullable type makes NullableType true, while CanBeNull comes
  // from the column option.
  EXPECT_TRUE(loc->NullableType());
  EXPECT_EQ(loc->DefaultExpression(), u"Here");
  TMetaAttribute* code = t->MetaAttributes()->Get(u"Code");
  // The two numbers of the column attribute arrive as length and scale.
  EXPECT_EQ(code->Lenght(), 10);
  EXPECT_EQ(code->Scale(), 2);
  EXPECT_TRUE(code->IsReadOnly());
  EXPECT_EQ(code->AutoSync(), TAutoSync::asAlways);
  // The size is the plain sum of the four attributes. The collection member adds nothing to it.
  EXPECT_EQ(t->DataSize(), deptno->DataSize() + dname->DataSize() + loc->DataSize() + code->DataSize());
  // Attributes lie one after another in declaration order, so the offset of the last is the sum of
  // the sizes before it.
  EXPECT_EQ(code->DataOffset(), deptno->DataSize() + dname->DataSize() + loc->DataSize());

  // A link member has column properties although it has no meta attribute. It is found by its
  // member name and, below, by the column name derived from it.
  TColumnProperties* emps = e->FindColumnByMember(u"FEmps");
  ASSERT_NE(emps, nullptr);
  EXPECT_TRUE(emps->IsCollection());
  EXPECT_EQ(emps->MetaAttribute(), nullptr);
  EXPECT_EQ(e->FindColumn(u"EMPS"), emps);
  // The third way to a column is by its meta attribute, which leads back to the member and its
  // declared type.
  TColumnProperties* locColumn = e->FindColumn(loc);
  ASSERT_NE(locColumn, nullptr);
  EXPECT_TRUE(locColumn->IsNullable());
  EXPECT_TRUE(locColumn->IsScalar());
  EXPECT_EQ(locColumn->PropertyTypeInfo(), Sys::TypeInfo<StringNullable>());
}

TEST_F(MetaEntityBuilderTest, AutomaticMappingMakesFidTheKey) {
  Sys::Rtti::Register<TAuto>()
      .Attr<TableAttribute>()
      .Attr<ModelAttribute>(FixModel)
      .Field(u"FId", &TAuto::FId)
      .Field(u"FName", &TAuto::FName);
  // mtAuto maps the fields without [Column] attributes. In the layout mode used by the other tests
  // a class without [Key] is an error.
  TMappedMetaType* t = Build(TEntityMappingType::mtAuto)->GetMetaEntity(0)->MetaType();
  EXPECT_EQ(t->MetaTable()->Name(), u"AUTO");
  ASSERT_EQ(t->MetaAttributes()->Count(), 2);
  EXPECT_EQ(t->MetaAttributes()->Items(1)->MappedName(), u"NAME");
  ASSERT_EQ(t->MetaKey()->MetaAttributes()->Count(), 1);
  EXPECT_EQ(t->MetaKey()->MetaAttributes()->Items(0)->Name(), u"Id");
}

// Each case registers a mapping with one thing wrong and expects the whole message, class prefix
// included.
TEST_F(MetaEntityBuilderTest, EveryMappingErrorHasItsMessage) {
  using enum TGeneratorFires;
  // The case functions capture this by reference. They run inside this test, so it outlives their
  // calls.
  const auto none = TColumnAttributeOptions{};
  struct TCase {
    const char* Name;
    // Takes the fixture so that a case can start from DeptBase and spoil a mapping that is
    // otherwise complete.
    std::function<void(MetaEntityBuilderTest&)> Register;
    Sys::String Message;
  };
  const TCase cases[] = {
      {"no model",
       [&](MetaEntityBuilderTest&) {
         Sys::Rtti::Register<TDept>().Attr<TableAttribute>().Attr<KeyAttribute>(u"FDeptno");
       },
       Raised(u"The TDept class declaration does not contain a [Model] attribute")},
      {"parent registered after its derived class",
       [&](MetaEntityBuilderTest& t) {
         // The order of registration is the error here: the derived class comes first, so its base
         // is not known yet when it is read. The inheritance test below registers the base first.
         Sys::Rtti::Register<TBigDept>()
             .Attr<TableAttribute>(u"BIGDEPT")
             .Attr<ModelAttribute>(FixModel)
             .Attr<InheritanceAttribute>(TInheritanceKind::ikTablePerType, u"DEPTNO"_S);
         t.DeptBase();
       },
       Raised(u"Can not find RTTI information for TBigDept base class: TDept")},
      {"no key",
       [&](MetaEntityBuilderTest&) {
         Sys::Rtti::Register<TDept>()
             .Attr<TableAttribute>()
             .Attr<ModelAttribute>(FixModel)
             .Field(u"FDeptno", &TDept::FDeptno)
             .Attr<ColumnAttribute>(none);
       },
       Raised(u"The TDept class declaration does not contain a [Key] attribute")},
      {"key without column",
       [&](MetaEntityBuilderTest&) {
         // FDeptno is named as the key but has no column; FDname has one. The message gives the
         // key member in upper case.
         Sys::Rtti::Register<TDept>()
             .Attr<TableAttribute>()
             .Attr<ModelAttribute>(FixModel)
             .Attr<KeyAttribute>(u"FDeptno")
             .Field(u"FDname", &TDept::FDname)
             .Attr<ColumnAttribute>(none);
       },
       Raised(u"The [Key] attribute for TDept.FDEPTNO does not have a corresponding Column attribute")},
      {"duplicate key member",
       [&](MetaEntityBuilderTest&) {
         // A semicolon separates key members as well as a comma, and names are compared without
         // regard to case, so "fdeptno" repeats "FDeptno". The message quotes the second spelling.
         Sys::Rtti::Register<TDept>().Attr<TableAttribute>().Attr<ModelAttribute>(FixModel).Attr<KeyAttribute>(
             u"FDeptno;fdeptno");
       },
       Raised(u"Duplicate TDept.fdeptno field in the TDept [Key] attribute")},
      {"generator without column",
       [&](MetaEntityBuilderTest& t) {
         // FCode carries a generator and no column.
         t.DeptBase().Field(u"FCode", &TDept::FCode).Attr<GeneratorAttribute>(gfOnInsert);
       },
       Raised(u"The [Generator] attribute for TDept.FCode does not have a corresponding [Column] attribute")},
      {"generator on a collection",
       [&](MetaEntityBuilderTest& t) {
         // FEmps does have a column here, so it is the collection type that rules the generator
         // out.
         t.RegisterRecords();
         t.DeptBase().Field(u"FEmps", &TDept::FEmps).Attr<ColumnAttribute>(none).Attr<GeneratorAttribute>(gfOnInsert);
       },
       Raised(u"TDept.FEmps can not contain a [Generator] attribute")},
      {"two generators",
       [&](MetaEntityBuilderTest& t) {
         // Both attributes land on FDeptno, the field on which DeptBase ends.
         t.DeptBase().Attr<GeneratorAttribute>(gfOnInsert).Attr<GeneratorAttribute>(gfOnCreate);
       },
       Raised(u"Duplicate [Generator] attribute for the TDept.FDeptno field")},
      {"generator type that does not fit",
       [&](MetaEntityBuilderTest& t) { t.DeptBase().Attr<GeneratorAttribute>(TGeneratorType::gtSequence, gfOnCreate); },
       u"Invalid generator type in the [Generator] attribute"_S},
      {"sequence without name",
       [&](MetaEntityBuilderTest& t) { t.DeptBase().Attr<GeneratorAttribute>(TGeneratorType::gtSequence, u""_S, gfOnCreate); },
       u"[TGeneratorProperties]\r\n\r\nA sequence name has to be specified for a generator of type gtSequence or "
       u"gtSequenceHiLo"_S},
      {"reference on an integer",
       [&](MetaEntityBuilderTest& t) {
         // FCode is an integer. The member's type is checked first: TEmp is not registered in this
         // case, and that is not what gets reported.
         t.DeptBase().Field(u"FCode", &TDept::FCode).Attr<ReferenceAttribute>(u"TEmp"_S, u"FDept"_S, u""_S, u""_S);
       },
       Raised(u"The [Reference] attribute in the TDept class declaration can be defined only for a field of type "
              u"Reference<T>")},
      {"collection on an integer",
       [&](MetaEntityBuilderTest& t) { t.DeptBase().Field(u"FCode", &TDept::FCode).Attr<CollectionAttribute>(u"TEmp"_S, u"FDept"_S); },
       Raised(u"The [Collection] attribute in the TDept class declaration can be defined only for a field of type "
              u"Collection<T>")},
      {"two association attributes",
       [&](MetaEntityBuilderTest& t) {
         t.RegisterRecords();
         // The duplicate is found while the attributes of the member are read, before the opposite
         // class TEmp, which is not registered, is looked for.
         t.DeptBase()
             .Field(u"FEmps", &TDept::FEmps)
             .Attr<CollectionAttribute>(u"TEmp"_S, u"FDept"_S)
             .Attr<CollectionAttribute>(u"TEmp"_S, u"FDept"_S);
       },
       Raised(u"Duplicate association attribute for the TDept.FEmps field")},
      {"link class without a collection before it",
       [&](MetaEntityBuilderTest& t) {
         t.RegisterRecords();
         // The order of attributes on one member counts: a link class describes a collection, so
         // [Collection] has to come before [LinkClass].
         t.DeptBase()
             .Field(u"FEmps", &TDept::FEmps)
             .Attr<LinkClassAttribute>(u"TEmp"_S, u"FDept"_S, u"FDeptno"_S, u""_S)
             .Attr<CollectionAttribute>(u"TEmp"_S, u"FDept"_S);
       },
       Raised(u"The [LinkClass] attribute in the TDept class declaration can be defined only after a [Collection] "
              u"attribute")},
      {"two columns of one name",
       [&](MetaEntityBuilderTest& t) {
         // Column names are trimmed before they are compared, so " NAME " equals "NAME", and the
         // message shows the trimmed form.
         t.DeptBase()
             .Field(u"FDname", &TDept::FDname)
             .Attr<ColumnAttribute>(u"NAME"_S, none, TAutoSync::asNever)
             .Field(u"FCode", &TDept::FCode)
             .Attr<ColumnAttribute>(u" NAME "_S, none, TAutoSync::asNever);
       },
       Raised(u"Duplicate column name \"NAME\" in TDept [Column] attributes")},
      {"two inheritance attributes",
       [&](MetaEntityBuilderTest&) {
         // The class lacks a model and a key too. The repeated inheritance attribute is the error
         // that comes first.
         Sys::Rtti::Register<TDept>()
             .Attr<InheritanceAttribute>(TInheritanceKind::ikTablePerType, u"DEPTNO"_S)
             .Attr<InheritanceAttribute>(TInheritanceKind::ikTablePerType, u"DEPTNO"_S)
             .Attr<TableAttribute>();
       },
       Raised(u"Duplicate [Inheritance] attribute in the TDept class declaration")},
      {"table per hierarchy without discriminator",
       [&](MetaEntityBuilderTest&) {
         // Raised by the inheritance properties themselves, hence the other class in the prefix.
         // The empty text is the missing discriminator name; a table per type accepts an empty one
         // on its root.
         Sys::Rtti::Register<TDept>()
             .Attr<TableAttribute>()
             .Attr<InheritanceAttribute>(TInheritanceKind::ikTablePerHierarchy, u""_S);
       },
       u"[TInheritanceProperties]\r\n\r\nDiscriminator member for a TablePerHierarchy inheritance is not specified"_S},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A scope for each case, so that the classes one case registers are gone before the next
    // registers them anew.
    Sys::Rtti::TRegistrationScope scope;
    // Runs outside the check, so registering must not throw. Even an attribute whose constructor
    // refuses its arguments has to raise from Build, where the message is caught.
    c.Register(*this);
    EXPECT_EQ(MessageOf<EBaseEntityException>([&] { Build(); }), c.Message);
    // A failed Build leaves its manager stored and perhaps a model in the global list. Both go
    // before the scope closes and before the next case reuses the model name.
    Manager.reset();
    FreeModel(FixModel);
  }
}

// ------------------------------------------------------------ second pass

TEST_F(MetaEntityBuilderTest, EveryAssociationErrorHasItsMessage) {
  const auto none = TColumnAttributeOptions{};
  struct TCase {
    const char* Name;
    // The four arguments of the [Reference] attribute put on TEmp.FDept.
    Sys::String Class, Member, Keys, OppositeKeys;
    bool DeptLinks;  // TDept maps its FEmps and FCode members
    Sys::String Message;
  };
  // Each row gets one part of the reference wrong. A list of nothing but separators, " , " or ";",
  // counts as one without names and is an error, whereas an empty list is accepted: the collection
  // in CreatedObjectsGetDefaultsAndWiredLinks builds without key names.
  const TCase cases[] = {
      {"opposite class not mapped", u"TNone", u"FEmps", u"", u"", true,
       Raised(u"The TNone class for the TEmp - TNone reference is not found")},
      {"opposite member without column", u"TDept", u"FEmps", u"", u"", false,
       Raised(u"Can not find the TDept.FEmps field for the TEmp - TDept reference")},
      {"join member without column", u"TDept", u"FEmps", u"FSal", u"", true,
       Raised(u"Can not find the TEmp.FSal field for the reference")},
      {"opposite member is scalar", u"TDept", u"FCode", u"FDeptno", u"", true,
       Raised(u"The TEmp - TDept association cannot be created using the TDept.FCode scalar field")},
      {"no left members", u"TDept", u"FEmps", u" , ", u"", true,
       Raised(u"No left side member names defined in the TEmp - TDept reference")},
      {"no right members", u"TDept", u"FEmps", u"FDeptno", u";", true,
       Raised(u"No right side member names defined in the TEmp - TDept reference")},
      {"member counts differ", u"TDept", u"FEmps", u"FDeptno, FEmpno", u"FDeptno", true,
       Raised(u"Different opposite members number in the TEmp - TDept reference")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Sys::Rtti::TRegistrationScope scope;
    RegisterRecords();
    // Kept in a variable because the link members are added only for the cases that ask for them.
    auto dept = DeptBase();
    if (c.DeptLinks)
      dept.Field(u"FEmps", &TDept::FEmps)
          .Attr<ColumnAttribute>(none)
          .Field(u"FCode", &TDept::FCode)
          .Attr<ColumnAttribute>(none);
    // EmpBase maps FEmpno and FDeptno but not FSal, which the "join member without column" case
    // depends on.
    EmpBase().Field(u"FDept", &TEmp::FDept).Attr<ReferenceAttribute>(c.Class, c.Member, c.Keys, c.OppositeKeys);
    EXPECT_EQ(MessageOf<EBaseEntityException>([&] { Build(); }), c.Message);
    Manager.reset();
    FreeModel(FixModel);
  }
}

// Only the employee declares the association; the department maps FEmps as a bare column. The
// collection side has to be filled in from the reference, in either order of registration.
TEST_F(MetaEntityBuilderTest, ADeclaredSideWiresTheOtherWhicheverComesFirst) {
  const auto none = TColumnAttributeOptions{};
  for (bool deptFirst : {true, false}) {
    SCOPED_TRACE(deptFirst ? "department first" : "employee first");
    Sys::Rtti::TRegistrationScope scope;
    RegisterRecords();
    // Wrapped in a function, as is the employee below, so that the loop can run the two
    // registrations in either order.
    const auto dept = [&] { DeptBase().Field(u"FEmps", &TDept::FEmps).Attr<ColumnAttribute>(none); };
    const auto emp = [&] {
      EmpBase()
          .Field(u"FDept", &TEmp::FDept)
          .Attr<ReferenceAttribute>(u"TDept"_S, u"FEmps"_S, u"FDeptno"_S, u"FDeptno"_S, TSaveRule::srCascade,
                                    TDeleteRule::drCascade);
    };
    if (deptFirst) {
      dept();
      emp();
    } else {
      emp();
      dept();
    }
    TCustomMetaEntityManager* m = Build();
    TMetaEntity* d = m->FindMetaEntity(u"TDept");
    TMetaEntity* e = m->FindMetaEntity(u"TEmp");
    TReferenceProperties* ref = e->FindReference(u"FDept");
    TCollectionProperties* coll = d->FindCollection(u"FEmps");
    ASSERT_NE(coll, nullptr);
    // The two sides point at each other and share one meta association. A second association for
    // the same pair would fail here.
    EXPECT_EQ(ref->OppositeAssociation(), coll);
    EXPECT_EQ(coll->OppositeAssociation(), ref);
    EXPECT_EQ(coll->MetaAssociation(), ref->MetaAssociation());
    // TDept never states these names. They are taken from the class and member that declare the
    // reference, and the save rule comes along with them.
    EXPECT_EQ(coll->OppositeClassName(), u"TEmp");
    EXPECT_EQ(coll->OppositeMemberName(), u"FDept");
    EXPECT_EQ(coll->SaveRule(), TSaveRule::srCascade);
    auto* a = dynamic_cast<TMetaAssociationOneToMany*>(ref->MetaAssociation());
    ASSERT_NE(a, nullptr);
    // The parent link is named after the employee's member that leads to the parent, but its meta
    // type is the department, as checked below. The child link is named the other way round.
    EXPECT_EQ(a->ParentLink()->Name(), u"Emp.Dept");
    EXPECT_EQ(a->ChildLink()->Name(), u"Dept.Emps");
    EXPECT_EQ(a->ParentLink()->MetaType(), d->MetaType());
    EXPECT_EQ(a->DeleteRule(), TDeleteRule::drCascade);
    // One link on each side: completing the undeclared side must not add a second one.
    EXPECT_EQ(e->MetaType()->MetaReferences()->Count(), 1);
    EXPECT_EQ(d->MetaType()->MetaCollections()->Count(), 1);
    Manager.reset();
    FreeModel(FixModel);
  }
}

TEST_F(MetaEntityBuilderTest, CreatedObjectsGetDefaultsAndWiredLinks) {
  const auto none = TColumnAttributeOptions{};
  RegisterRecords();
  // Three kinds of default: a scalar on a plain string, a scalar on a nullable string, and an
  // expression on an integer. Here it is the department that declares the association, and the
  // employee has the bare column.
  DeptBase()
      .Field(u"FDname", &TDept::FDname)
      .Attr<ColumnAttribute>(u"DNAME"_S, u"Sales"_S, TDefaultExpressionType::etScalar, none, TAutoSync::asNever)
      .Field(u"FLoc", &TDept::FLoc)
      .Attr<ColumnAttribute>(u"LOC"_S, u"Here"_S, TDefaultExpressionType::etScalar, TColumnAttributeOptions{CanBeNull},
                             TAutoSync::asNever)
      .Field(u"FCode", &TDept::FCode)
      .Attr<ColumnAttribute>(u"CODE"_S, u"7"_S, TDefaultExpressionType::etExpression, none, TAutoSync::asNever)
      .Field(u"FEmps", &TDept::FEmps)
      .Attr<CollectionAttribute>(u"TEmp"_S, u"FDept"_S);
  EmpBase().Field(u"FDept", &TEmp::FDept).Attr<ColumnAttribute>(none);
  TCustomMetaEntityManager* m = Build();
  TMetaEntity* d = m->FindMetaEntity(u"TDept");
  // Stands in as the context, of which just the address is compared. It is declared before the
  // created object and so outlives it.
  Sys::TObject context;
  // The caller owns the object that CreateObject returns.
  std::unique_ptr<Sys::TObject, TFree> obj(TCustomMetaEntityManager::CreateObject(d->MetaType(), &context));
  auto* dept = dynamic_cast<TDept*>(obj.get());
  ASSERT_NE(dept, nullptr);
  EXPECT_EQ(dept->FDname, u"Sales");
  // The default has to set the nullable as well as its text, so HasValue is asserted before the
  // value is read.
  ASSERT_TRUE(dept->FLoc.HasValue());
  EXPECT_EQ(dept->FLoc.GetValue(), u"Here");
  EXPECT_EQ(dept->FCode, 0);  // not a constant default
  // A link record knows its owner, its context, its side of the association and its meta link. All
  // four have to be set by CreateObject, since the test does not touch the record itself.
  EXPECT_EQ(dept->FEmps.FOwner, dept);
  EXPECT_EQ(dept->FEmps.FContext, &context);
  EXPECT_EQ(dept->FEmps.FAssociation, d->FindCollection(u"FEmps"));
  EXPECT_EQ(dept->FEmps.FMetaLink, d->MetaType()->MetaCollections()->GetItem(0));
}

TEST_F(MetaEntityBuilderTest, EachRecordIsWiredToTheLinkOfItsAssociation) {
  const auto none = TColumnAttributeOptions{};
  RegisterRecords();
  // The department comes first and makes the employee's FDept record after
  // the employee's own FHome record, while the employee's link of FDept is
  // made before the one of FHome.
  DeptBase()
      .Field(u"FEmps", &TDept::FEmps)
      .Attr<CollectionAttribute>(u"TEmp"_S, u"FDept"_S, u"FDeptno"_S, u"FDeptno"_S)
      .Field(u"FParent", &TDept::FParent)
      .Attr<ColumnAttribute>(none);
  // FDept is left as a bare column for the department's [Collection] to complete, while FHome
  // declares its own reference.
  EmpBase()
      .Field(u"FDept", &TEmp::FDept)
      .Attr<ColumnAttribute>(none)
      .Field(u"FHome", &TEmp::FHome)
      .Attr<ReferenceAttribute>(u"TDept"_S, u"FParent"_S, u"FEmpno"_S, u"FDeptno"_S);
  TCustomMetaEntityManager* m = Build();
  TMetaEntity* e = m->FindMetaEntity(u"TEmp");
  ASSERT_EQ(e->References()->Count(), 2);
  // The two lists disagree on purpose: the reference records begin with FHome, the meta links with
  // Emp.Dept. Pairing them by index would give FDept the link of FHome, and the checks below would
  // fail.
  EXPECT_EQ(e->References()->GetKey(0), u"FHome");
  EXPECT_EQ(e->MetaType()->MetaReferences()->GetItem(0)->Name(), u"Emp.Dept");
  // No context is needed to create an object; null is passed here.
  std::unique_ptr<Sys::TObject, TFree> obj(TCustomMetaEntityManager::CreateObject(e->MetaType(), nullptr));
  auto* emp = static_cast<TEmp*>(obj.get());
  EXPECT_EQ(emp->FDept.FMetaLink->Name(), u"Emp.Dept");
  EXPECT_EQ(emp->FDept.FAssociation, e->FindReference(u"FDept"));
  EXPECT_EQ(emp->FHome.FMetaLink->Name(), u"Emp.Home");
  EXPECT_EQ(emp->FHome.FAssociation, e->FindReference(u"FHome"));
}

// ------------------------------------------------------------ three styles

namespace {

// What a model is made of, one line per table, type, attribute, key,
// generator and association, so that two models compare as texts and a
// difference names its line.
std::vector<std::string> Describe(const TMetaModel* Model) {
  std::vector<std::string> lines;
  const auto add = [&](const Sys::String& s) { lines.push_back(s.ToUtf8()); };
  // Everything is read in list order, so two models give equal texts only if their tables,
  // columns, types and attributes were also created in the same order.
  for (int i = 0; i < Model->MetaTables()->Count(); ++i) {
    TMetaTable* t = Model->MetaTables()->Items(i);
    Sys::String s = u"table " + t->Name() + u":";
    for (int j = 0; j < t->MetaColumns()->Count(); ++j) s = s + u" " + t->MetaColumns()->Items(j)->Name();
    add(s);
  }
  // Joins attribute names with commas and puts none before the first: Deptno and Code read
  // "Deptno,Code".
  const auto names = [](const TMetaAttributeList* list) {
    Sys::String s;
    for (int j = 0; j < list->Count(); ++j) s = s + (j ? u"," : u"") + list->Items(j)->Name();
    return s;
  };
  for (int i = 0; i < Model->MetaTypes()->Count(); ++i) {
    TMappedMetaType* t = Model->MetaTypes()->Items(i);
    // Reads the table and the key without testing for null, so a type handed to this has to have
    // both.
    add(u"type " + t->Name() + u" on " + t->MetaTable()->Name() + u" size " + Sys::IntToStr(t->DataSize()) +
        u" key " + t->MetaKey()->Name() + u"(" + names(t->MetaKey()->MetaAttributes()) + u")");
    for (int j = 0; j < t->MetaAttributes()->Count(); ++j) {
      TMetaAttribute* a = t->MetaAttributes()->Items(j);
      // Enums and flags are cast to int to fit %d.
      add(Sys::Format(u"attr %s.%s %d %s null=%d nullable=%d ro=%d len=%d scale=%d default=%s", t->Name(), a->Name(),
                      int(a->DataType()), a->MappedName(), int(a->CanBeNull()), int(a->NullableType()),
                      int(a->IsReadOnly()), a->Lenght(), a->Scale(), a->DefaultExpression()));
    }
    for (int j = 0; j < t->KeyGenerators()->Count(); ++j) {
      TMetaKeyGenerator* g = t->KeyGenerators()->Items(j);
      // The class name is part of the line, so a generator of another class shows up even where
      // name and type agree.
      add(Sys::Format(u"generator %s %s of %s type=%d fires=%d", g->ClassName(), g->Name(),
                      g->MetaAttribute()->Name(), int(g->GeneratorType()), int(g->GeneratorFires())));
    }
  }
  for (int i = 0; i < Model->MetaAssociations()->Count(); ++i) {
    auto* a = static_cast<TMetaAssociation*>(Model->MetaAssociations()->GetItem(i));
    // Reads as link name -> type (join attributes), the parent side first. An association that was
    // made twice would add a line.
    add(Sys::Format(u"association kind=%d %s->%s(%s) %s->%s(%s) save=%d delete=%d", int(a->AssociationKind()),
                    a->ParentLink()->Name(), a->ParentLink()->MetaType()->Name(),
                    names(a->ParentLink()->MetaAttributes()), a->ChildLink()->Name(),
                    a->ChildLink()->MetaType()->Name(), names(a->ChildLink()->MetaAttributes()),
                    int(a->SaveRule()), int(a->DeleteRule())));
  }
  return lines;
}

// A mapped type whose attributes come from a function passed in, so that BuildInCode needs no
// class of its own for each type.
class TCodeType : public TMappedMetaType {
  SYS_CLASS(TCodeType, TMappedMetaType)
 public:
  using TBuild = std::function<void(TCodeType*)>;
  // FBuild is set after the base constructor has finished. The two overrides below can therefore
  // run only later: during the base constructor a virtual call would not reach this class, and
  // FBuild would not exist yet.
  TCodeType(TMetaModel* AModel, TMetaTable* ATable, const Sys::String& AName, Sys::TClass AClass, TBuild ABuild)
      : TMappedMetaType(AModel, ATable, AName, AClass), FBuild(std::move(ABuild)) {}
  TMetaAttribute* Add(const char16_t* Name, DataTypeCode Type, TMetaAttributeArgs Args) {
    // The new attribute joins the type through its constructor, so callers may drop the returned
    // pointer.
    return Sys::Make<TMappedAttribute>(this, Name, Type, Args);
  }

 protected:
  void CreateMetaAttributes() override { FBuild(this); }
  void CreateMetaKey() override {
    // The first attribute becomes the key, so the function passed in has to add the key attribute
    // first, and the attributes have to exist before the key is made.
    Sys::Make<TMetaKey>(this, Name() + u"Key", ToMetaAttributeArray(MetaAttributes()->Items(0)));
  }

 private:
  TBuild FBuild;
};

// The small model in code.
void BuildInCode(TMetaModel* m) {
  // Tables, columns and types are created in the order in which RegisterSmallModel declares them,
  // because Describe compares in list order. The new objects are attached to the model and not
  // freed here.
  TMetaTable* dept = Sys::Make<TMetaTable>(m, u"DEPT");
  TMetaTable* emp = Sys::Make<TMetaTable>(m, u"EMP");
  for (const char16_t* c : {u"DEPTNO", u"DNAME", u"LOC"}) Sys::Make<TMetaColumn>(dept, c);
  for (const char16_t* c : {u"EMPNO", u"ENAME", u"DEPTNO", u"SAL"}) Sys::Make<TMetaColumn>(emp, c);
  // The model pointer is captured by value, so the function stays valid after BuildInCode has
  // returned, for as long as the model lives.
  auto* d = Sys::Make<TCodeType>(m, dept, u"Dept", TDept::StaticClass(), [m](TCodeType* t) {
    TMetaAttribute* deptno = t->Add(u"Deptno", DataTypes::Integer, {.MappedName = u"DEPTNO", .NullableType = false});
    t->Add(u"Dname", DataTypes::String, {.MappedName = u"DNAME", .CanBeNull = true, .Length = 14, .NullableType = false});
    // Matches the attribute version point by point: length 13, default "Here", and a nullable type
    // because FLoc is a StringNullable there.
    t->Add(u"Loc", DataTypes::String,
           {.MappedName = u"LOC", .CanBeNull = true, .Length = 13, .DefaultValue = u"Here", .NullableType = true});
    // The name follows the manager's rule, attribute name with "Gen" appended, which
    // EachGeneratorAttributeMakesItsGenerator checks.
    Sys::Make<TTableMetaKeyGenerator>(m, u"DeptnoGen", deptno, TGeneratorFires::gfOnCreate);
  });
  auto* e = Sys::Make<TCodeType>(m, emp, u"Emp", TEmp::StaticClass(), [m](TCodeType* t) {
    TMetaAttribute* empno = t->Add(u"Empno", DataTypes::Integer, {.MappedName = u"EMPNO", .NullableType = false});
    t->Add(u"Ename", DataTypes::String, {.MappedName = u"ENAME", .CanBeNull = true, .Length = 10, .NullableType = false});
    t->Add(u"Deptno", DataTypes::Integer, {.MappedName = u"DEPTNO", .CanBeNull = true, .NullableType = true});
    t->Add(u"Sal", DataTypes::Double, {.MappedName = u"SAL", .CanBeNull = true, .Length = 7, .Scale = 2,
                                       .NullableType = false});
    // No firing time is passed. The attribute version asks for gfOnCreate, but an identity
    // generator reports gfOnInsert all the same, as the generator test expects.
    Sys::Make<TIdentityMetaKeyGenerator>(m, u"EmpnoGen", empno);
  });
  // Comes last because it looks up Deptno in both types, which their functions have to have added
  // by then.
  Sys::Make<TMetaAssociationOneToMany>(m, u"Emp.Dept", d, ToMetaAttributeArray(d->MetaAttributes()->Get(u"Deptno")),
                                       u"Dept.Emps", e, ToMetaAttributeArray(e->MetaAttributes()->Get(u"Deptno")),
                                       TSaveRule::srCascade, TDeleteRule::drCascade);
}

// The small model's attributes, on plain object classes or entity classes.
template <class D, class E>
void RegisterSmallModel(const char16_t* Model) {
  using enum TGeneratorFires;
  // D and E depend on the template arguments, hence the template keyword before Attr. Any pair of
  // classes with these member names fits. The association is declared on both sides with the same
  // keys and rules, and still has to give a single one.
  Sys::Rtti::Register<D>()
      .template Attr<TableAttribute>(u"DEPT")
      .template Attr<ModelAttribute>(Model)
      .template Attr<KeyAttribute>(u"FDeptno")
      .Field(u"FDeptno", &D::FDeptno)
      .template Attr<ColumnAttribute>(u"DEPTNO"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
      .template Attr<GeneratorAttribute>(TGeneratorType::gtTable, gfOnCreate)
      .Field(u"FDname", &D::FDname)
      .template Attr<ColumnAttribute>(u"DNAME"_S, 14, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FLoc", &D::FLoc)
      .template Attr<ColumnAttribute>(u"LOC"_S, 13, u"Here"_S, TDefaultExpressionType::etScalar,
                                      TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FEmps", &D::FEmps)
      .template Attr<ColumnAttribute>(TColumnAttributeOptions{})
      .template Attr<CollectionAttribute>(u"TEmp"_S, u"FDept"_S, u"FDeptno"_S, u"FDeptno"_S, TSaveRule::srCascade,
                                          TDeleteRule::drCascade);
  // The class names in the association attributes are plain texts, "TDept" and "TEmp", so a pair
  // passed as D and E has to carry exactly these names.
  Sys::Rtti::Register<E>()
      .template Attr<TableAttribute>(u"EMP")
      .template Attr<ModelAttribute>(Model)
      .template Attr<KeyAttribute>(u"FEmpno")
      .Field(u"FEmpno", &E::FEmpno)
      .template Attr<ColumnAttribute>(u"EMPNO"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
      .template Attr<GeneratorAttribute>(TGeneratorType::gtIdentity, gfOnCreate)
      .Field(u"FEname", &E::FEname)
      .template Attr<ColumnAttribute>(u"ENAME"_S, 10, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FDeptno", &E::FDeptno)
      .template Attr<ColumnAttribute>(u"DEPTNO"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FSal", &E::FSal)
      .template Attr<ColumnAttribute>(u"SAL"_S, 7, 2, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FDept", &E::FDept)
      .template Attr<ColumnAttribute>(TColumnAttributeOptions{})
      .template Attr<ReferenceAttribute>(u"TDept"_S, u"FEmps"_S, u"FDeptno"_S, u"FDeptno"_S, TSaveRule::srCascade,
                                         TDeleteRule::drCascade);
}

// The same classes as entity classes, with the entity member records.
namespace Entities {

// Has the same class name as the plain TDept but lives in its own namespace, so that the names in
// the shared attributes fit both pairs. The member names match for the same reason.
class TDept : public TEntity {
  SYS_CLASS(TDept, TEntity)
 public:
  explicit TDept(TMetaType* AMetaType) : TEntity(AMetaType) {}
  int32_t FDeptno = 0;
  Sys::String FDname;
  StringNullable FLoc;
  TCollectionData FEmps;
};

// FDeptno is a nullable type, as the model in code has it, and the reference is kept in a record
// without a type parameter.
class TEmp : public TEntity {
  SYS_CLASS(TEmp, TEntity)
 public:
  explicit TEmp(TMetaType* AMetaType) : TEntity(AMetaType) {}
  int32_t FEmpno = 0;
  Sys::String FEname;
  IntegerNullable FDeptno;
  double FSal = 0;
  TReferenceData FDept;
};

}  // namespace Entities

}  // namespace

// One small model is made three ways, from plain classes, from entity classes and in code, and the
// three descriptions have to be equal line by line.
TEST_F(MetaEntityBuilderTest, CodeBuiltAndAttributeMappedModelsAgree) {
  RegisterRecords();
  RegisterSmallModel<TDept, TEmp>(FixModel);
  // Goes into a second model name, since both pairs are registered in one scope and would
  // otherwise meet in the same model.
  RegisterSmallModel<Entities::TDept, Entities::TEmp>(FixModel2);
  Build();
  // Both managers read the same registrations and each takes its own kind of class, two apiece.
  // This one is a local, so it is gone before TearDown frees the model it built.
  TEntityMetaEntityManager entities(TEntityMappingType::mtLayout);
  entities.Init();
  ASSERT_EQ(entities.MetaEntitiesCount(), 2);
  EXPECT_EQ(entities.GetMetaEntity(0)->EntityClass(), Entities::TDept::StaticClass());
  ASSERT_EQ(Manager->MetaEntitiesCount(), 2);

  struct TModelFree {
    void operator()(TMetaModel* m) const { m->Free(); }
  };
  // Owned here, because TearDown frees only the two fixture names.
  std::unique_ptr<TMetaModel, TModelFree> code(Sys::Make<TMetaModel>(u"CodeModel"));
  BuildInCode(code.get());
  const std::vector<std::string> expected = Describe(code.get());
  ASSERT_EQ(expected.size(), 15u);
  EXPECT_EQ(Describe(GetMetaModelList()->Get(FixModel)), expected);
  EXPECT_EQ(Describe(GetMetaModelList()->Get(FixModel2)), expected);
}

TEST_F(MetaEntityBuilderTest, EachGeneratorAttributeMakesItsGenerator) {
  using enum TGeneratorFires;
  using enum TGeneratorType;
  struct TCase {
    const char* Name;
    // Receives the builder that DeptBase returns, standing on FDeptno, so the attribute lands on
    // the key field.
    std::function<void(Sys::Rtti::TBuilder<TDept, Sys::atField>)> Attach;
    const char16_t* Class;
    TGeneratorFires Fires;
    // Null where a generator has no settings of its own to check; the loop tests for that before
    // the call.
    std::function<void(TMetaKeyGenerator*)> Check;
  };
  // The firing time asked for is kept, with identity as the exception: it asks for gfOnCreate and
  // is expected to report gfOnInsert. An attribute with nothing but a firing time makes a custom
  // generator.
  const TCase cases[] = {
      {"identity", [](auto f) { f.template Attr<GeneratorAttribute>(gtIdentity, gfOnCreate); },
       u"TIdentityMetaKeyGenerator", gfOnInsert, nullptr},
      {"table", [](auto f) { f.template Attr<GeneratorAttribute>(gtTable, gfOnCreate); }, u"TTableMetaKeyGenerator",
       gfOnCreate, nullptr},
      {"sequence", [](auto f) { f.template Attr<GeneratorAttribute>(u"DEPT_SEQ"_S, gfOnInsert); },
       u"TSequenceMetaKeyGenerator", gfOnInsert,
       [](TMetaKeyGenerator* g) {
         EXPECT_EQ(static_cast<TSequenceMetaKeyGenerator*>(g)->SequenceName(), u"DEPT_SEQ");
       }},
      {"sequence hi-lo", [](auto f) { f.template Attr<GeneratorAttribute>(u"DEPT_SEQ"_S, int64_t{100}, gfOnCreate); },
       u"TSequenceHiLoMetaKeyGenerator", gfOnCreate,
       [](TMetaKeyGenerator* g) {
         auto* h = static_cast<TSequenceHiLoMetaKeyGenerator*>(g);
         EXPECT_EQ(h->SequenceName(), u"DEPT_SEQ");
         EXPECT_EQ(h->MaxLo(), 100);
       }},
      {"table hi-lo",
       [](auto f) {
         // Table, column, key field and key value in this order, then the highest low value, which
         // comes back as MaxLo.
         f.template Attr<GeneratorAttribute>(u"HILO"_S, u"NEXT_HI"_S, u"NAME"_S, u"'DEPT'"_S, int64_t{10}, gfOnCreate);
       },
       u"TTableHiLoMetaKeyGenerator", gfOnCreate,
       [](TMetaKeyGenerator* g) {
         auto* h = static_cast<TTableHiLoMetaKeyGenerator*>(g);
         EXPECT_EQ(h->Table(), u"HILO");
         EXPECT_EQ(h->Column(), u"NEXT_HI");
         EXPECT_EQ(h->KeyFieldName(), u"NAME");
         EXPECT_EQ(h->MaxLo(), 10);
       }},
      {"guid", [](auto f) { f.template Attr<GeneratorAttribute>(gtGuid, gfOnCreate); }, u"TGuidMetaKeyGenerator",
       gfOnCreate, nullptr},
      {"custom", [](auto f) { f.template Attr<GeneratorAttribute>(gfOnInsert); }, u"TCustomMetaKeyGenerator",
       gfOnInsert, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Sys::Rtti::TRegistrationScope scope;
    // DeptBase registers TDept in the scope of this case, so the attribute of the case before is
    // not there any more.
    c.Attach(DeptBase());
    TMappedMetaType* t = Build()->GetMetaEntity(0)->MetaType();
    ASSERT_EQ(t->KeyGenerators()->Count(), 1);
    TMetaKeyGenerator* g = t->KeyGenerators()->Items(0);
    EXPECT_EQ(g->ClassName(), c.Class);
    EXPECT_EQ(g->Name(), u"DeptnoGen");
    EXPECT_EQ(g->GeneratorFires(), c.Fires);
    // The link runs both ways: the type lists the generator, and the attribute points to it.
    EXPECT_EQ(t->MetaAttributes()->Get(u"Deptno")->KeyGenerator(), g);
    if (c.Check) c.Check(g);
    Manager.reset();
    FreeModel(FixModel);
  }
}

TEST_F(MetaEntityBuilderTest, InheritanceJoinsTheDerivedTypeToItsBase) {
  const auto none = TColumnAttributeOptions{};
  for (TInheritanceKind kind : {TInheritanceKind::ikTablePerHierarchy, TInheritanceKind::ikTablePerType}) {
    const bool perType = kind == TInheritanceKind::ikTablePerType;
    SCOPED_TRACE(perType ? "table per type" : "table per hierarchy");
    Sys::Rtti::TRegistrationScope scope;
    // Kept at class level, so that the inheritance attribute can still be added before the first
    // field is opened further down.
    auto dept = Sys::Rtti::Register<TDept>().Attr<TableAttribute>(u"DEPT").Attr<ModelAttribute>(FixModel).Attr<
        KeyAttribute>(u"FDeptno");
    // Registered after its base, as the builder requires, and without a [Key]: the derived type
    // gets its key from the base.
    auto big = Sys::Rtti::Register<TBigDept>().Attr<ModelAttribute>(FixModel);
    if (perType) {
      // With a table per type the root names no column, and the derived class names the column
      // that joins its own table to the base table.
      dept.Attr<InheritanceAttribute>(kind, u""_S);
      big.Attr<TableAttribute>(u"BIGDEPT").Attr<InheritanceAttribute>(kind, u"DEPTNO"_S);
    } else {
      // With one table for the hierarchy, both classes name the discriminator column CODE and each
      // gives its own value, 1 for the base and 2 for the derived class. The derived [Table] stays
      // without a name.
      dept.Attr<InheritanceAttribute>(kind, u"CODE"_S, u"1"_S);
      big.Attr<TableAttribute>().Attr<InheritanceAttribute>(kind, u"CODE"_S, u"2"_S);
    }
    dept.Field(u"FDeptno", &TDept::FDeptno)
        .Attr<ColumnAttribute>(u"DEPTNO"_S, none, TAutoSync::asNever)
        .Field(u"FCode", &TDept::FCode)
        .Attr<ColumnAttribute>(u"CODE"_S, none, TAutoSync::asNever);
    TCustomMetaEntityManager* m = Build();
    TMetaEntity* baseEntity = m->FindMetaEntity(u"TDept");
    TMetaEntity* derivedEntity = m->FindMetaEntity(u"TBigDept");
    ASSERT_NE(derivedEntity, nullptr);
    EXPECT_EQ(derivedEntity->BaseEntity(), baseEntity);
    TMappedMetaType* base = baseEntity->MetaType();
    TMappedMetaType* derived = derivedEntity->MetaType();
    // The nameless [Table] of the hierarchy case resolves to the base's DEPT and not to a name
    // derived from the class.
    EXPECT_EQ(derived->MetaTable()->Name(), perType ? u"BIGDEPT" : u"DEPT");
    ASSERT_NE(derived->Inheritance(), nullptr);
    EXPECT_EQ(derived->Inheritance()->BaseMetaType(), base);
    EXPECT_EQ(derived->Inheritance()->Kind(), kind);
    // The base has an inheritance object as well, and there the root is the base itself.
    EXPECT_EQ(base->Inheritance()->RootMetaType(), base);
    // The derived key has an attribute of its own that points back to the base's key attribute.
    EXPECT_EQ(derived->MetaKey()->MetaAttributes()->Items(0)->BaseAttribute(), base->MetaKey()->MetaAttributes()->Items(0));
    if (perType) {
      auto* tpt = dynamic_cast<TMetaTypeInheritanceTPT*>(derived->Inheritance());
      ASSERT_NE(tpt, nullptr);
      // A table per type ties the two tables by an association, which saves with cascade although
      // no attribute asks for it.
      EXPECT_EQ(tpt->MetaAssociation()->SaveRule(), TSaveRule::srCascade);
    } else {
      // The discriminator value is held as the default of Code. Base and derived type each have
      // their own attribute, so one says "1" and the other "2".
      TMetaAttribute* code = derived->MetaAttributes()->Get(u"Code");
      EXPECT_TRUE(code->IsDiscriminator());
      EXPECT_EQ(code->DefaultExpression(), u"2");
      EXPECT_EQ(base->MetaAttributes()->Get(u"Code")->DefaultExpression(), u"1");
    }
    Manager.reset();
    FreeModel(FixModel);
  }
}

// A derived class's member of a base member's name hides it: the derived
// type's attribute of that name maps the member's own column, and the
// hierarchy's select names the two columns apart.
TEST_F(MetaEntityBuilderTest, AHidingMemberMapsItsOwnColumn) {
  const auto none = TColumnAttributeOptions{};
  constexpr TInheritanceKind kind = TInheritanceKind::ikTablePerHierarchy;
  // Plates and badges share one table with KIND as the discriminator, 0 for a plate and 1 for a
  // badge, so both labels end up as columns side by side.
  Sys::Rtti::Register<TPlate>()
      .Attr<TableAttribute>(u"PLATE")
      .Attr<ModelAttribute>(FixModel)
      .Attr<KeyAttribute>(u"FId")
      .Attr<InheritanceAttribute>(kind, u"KIND"_S, u"0"_S)
      .Field(u"FId", &TPlate::FId)
      .Attr<ColumnAttribute>(u"ID"_S, none, TAutoSync::asNever)
      .Field(u"FKind", &TPlate::FKind)
      .Attr<ColumnAttribute>(u"KIND"_S, none, TAutoSync::asNever)
      .Field(u"FLabel", &TPlate::FLabel)
      .Attr<ColumnAttribute>(u"LABEL"_S, none, TAutoSync::asNever);
  // Registers just the hiding member; the other columns come from the plate.
  Sys::Rtti::Register<TBadge>()
      .Attr<TableAttribute>()
      .Attr<ModelAttribute>(FixModel)
      .Attr<InheritanceAttribute>(kind, u"KIND"_S, u"1"_S)
      .Field(u"FLabel", &TBadge::FLabel)
      .Attr<ColumnAttribute>(u"BADGE_LABEL"_S, none, TAutoSync::asNever);
  TCustomMetaEntityManager* m = Build();
  TMetaEntity* badge = m->FindMetaEntity(u"TBadge");
  ASSERT_NE(badge, nullptr);
  TMappedMetaType* plate = m->FindMetaEntity(u"TPlate")->MetaType();
  ASSERT_EQ(badge->MetaType()->Inheritance()->BaseMetaType(), plate);
  // Looking up "Label" on the badge has to give its own attribute. If the inherited one won, the
  // mapped name would be LABEL.
  auto* label = static_cast<TMappedAttribute*>(badge->MetaType()->MetaAttributes()->Get(u"Label"));
  EXPECT_EQ(label->MappedName(), u"BADGE_LABEL");
  // The column has to lead to the member declared in TBadge. With the plate's member of the same
  // name, values would go to the wrong field of the object.
  EXPECT_EQ(badge->FindColumn(label)->RttiMember()->Parent()->Handle(), Sys::TypeInfo<TBadge>());
  EXPECT_EQ(static_cast<TMappedAttribute*>(plate->MetaAttributes()->Get(u"Label"))->FamilyFieldName(), u"Label");
  // The plate's attribute keeps "Label", so the badge's gets a number to keep the two apart in one
  // select.
  EXPECT_EQ(label->FamilyFieldName(), u"Label1");
}

TEST(MetaEntityStartupTest, AMappingErrorStopsTheStartUpWithItsCause) {
  // Both managers are global and exist before the test begins. The test takes them down and has to
  // put them back for the tests that follow.
  ASSERT_NE(ObjectMetaEntityManager(), nullptr);
  FinalizeMetaEntityUnit();
  EXPECT_EQ(EntityMetaEntityManager(), nullptr);
  {
    // The faulty class is known inside this block alone. The scope has to close before the second
    // start-up below, which would otherwise fail on the same class.
    Sys::Rtti::TRegistrationScope scope;
    Sys::Rtti::Register<TDept>().Attr<TableAttribute>().Attr<KeyAttribute>(u"FDeptno");
    // The cause is appended to the start-up error, so the class prefix appears twice. A mismatch
    // is recorded without leaving the test, and the start-up further down still runs.
    EXPECT_EQ(MessageOf<EMetaEntityException>([] { InitMetaEntityUnit(); }),
              u"[TObjectMetaEntityManager]\r\n\r\nInitialization error\r\n\r\n[TObjectMetaEntityManager]\r\n\r\n"
              u"The TDept class declaration does not contain a [Model] attribute");
    // A failed start-up leaves neither manager behind, not even the entity manager, whose classes
    // had no error.
    EXPECT_EQ(ObjectMetaEntityManager(), nullptr);
    EXPECT_EQ(EntityMetaEntityManager(), nullptr);
  }
  // Starting again after the failure has to work, and it restores the global managers.
  InitMetaEntityUnit();
  ASSERT_NE(ObjectMetaEntityManager(), nullptr);
  EXPECT_NE(EntityMetaEntityManager(), nullptr);
  // The class of the failed attempt left nothing in the new manager.
  EXPECT_EQ(ObjectMetaEntityManager()->FindMetaEntity(u"TDept"), nullptr);
}
