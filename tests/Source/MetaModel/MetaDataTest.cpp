// The meta model: the global model list, named lists, models, tables,
// columns, mapped and unmapped meta types, attributes, keys, generators and
// the inheritance record, built in code the way a model class builds them.
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "Ferrin.Common.Functions.h"
#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.ValueUpdater.h"
#include "Sys.Variants.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::MessageOf;

namespace {

// Entity classes of the fixture model.
class TDeptEntity : public Sys::TObject {
  SYS_CLASS(TDeptEntity, Sys::TObject)
};
// Descends from TDeptEntity, which is what lets RegisterEntityClass accept it as the Dept type's
// new entity class.
class TSpecialDeptEntity : public TDeptEntity {
  SYS_CLASS(TSpecialDeptEntity, TDeptEntity)
};
class TEmpEntity : public Sys::TObject {
  SYS_CLASS(TEmpEntity, Sys::TObject)
};
// No meta type maps this class and it does not descend from TDeptEntity, so it serves both the
// lookups that must fail and the replacement that must be refused.
class TUnrelated : public Sys::TObject {
  SYS_CLASS(TUnrelated, Sys::TObject)
};

// A code-built meta type: attributes and key come from the creation hooks.
class TDeptType : public TMappedMetaType {
  SYS_CLASS(TDeptType, TMappedMetaType)
 public:
  TDeptType(TMetaModel* AModel, TMetaTable* ATable) : TMappedMetaType(AModel, ATable, u"Dept", TDeptEntity::StaticClass()) {}
  TMappedAttribute* Deptno = nullptr;
  TMappedAttribute* Dname = nullptr;
  TMappedAttribute* Loc = nullptr;

 protected:
  // The order of these lines is the record layout: Deptno starts at 0, Dname after one plain
  // integer, Loc after that integer and one nullable string. Moving a line moves the offsets that
  // the layout test expects. Making an attribute with this type as its owner is enough to list it
  // there; the three fields are shortcuts to the listed objects.
  void CreateMetaAttributes() override {
    Deptno = Sys::Make<TMappedAttribute>(this, u"Deptno", DataTypes::Integer, u"DEPTNO", false);
    Dname = Sys::Make<TMappedAttribute>(this, u"Dname", DataTypes::String,
                                        TMetaAttributeArgs{.MappedName = u"DNAME", .CanBeNull = true, .Length = 14});
    Loc = Sys::Make<TMappedAttribute>(this, u"Loc", DataTypes::String,
                                      TMetaAttributeArgs{.MappedName = u"LOC", .CanBeNull = true, .Length = 13});
  }
  // Needs Deptno already set, so this hook has to run after CreateMetaAttributes. The key gets an
  // empty name, and making it for this type is what installs it as the type's MetaKey.
  void CreateMetaKey() override { Sys::Make<TMetaKey>(this, u"", ToMetaAttributeArray(Deptno)); }
};

// Deliberately has no CreateMetaKey, unlike TDeptType. The test of the cached key role depends on
// this: it reads the role of Empno while the type has no key and adds the key afterwards.
class TEmpType : public TMappedMetaType {
  SYS_CLASS(TEmpType, TMappedMetaType)
 public:
  TEmpType(TMetaModel* AModel, TMetaTable* ATable) : TMappedMetaType(AModel, ATable, u"Emp", TEmpEntity::StaticClass()) {}

 protected:
  void CreateMetaAttributes() override {
    // The last argument is the nullable flag: false gives the attribute the plain size of its data
    // type, true the nullable size, as for Deptno below.
    Sys::Make<TMappedAttribute>(this, u"Empno", DataTypes::Integer, u"EMPNO", false);
    Sys::Make<TMappedAttribute>(this, u"Sal", DataTypes::Double,
                                TMetaAttributeArgs{.MappedName = u"SAL", .CanBeNull = true, .Length = 7, .Scale = 2});
    Sys::Make<TMappedAttribute>(this, u"Deptno", DataTypes::Integer, u"DEPTNO", true);
  }
};

// A code-built model: two tables, two mapped types.
class TFixtureModel : public TMetaModel {
  SYS_CLASS(TFixtureModel, TMetaModel)
 public:
  // Tables and columns come before the types, because a mapped attribute looks up its column by
  // mapped name while its type is being made; an unknown column refuses the type. The order also
  // fixes the indexes: the Dept type gets 0 and the Emp type 1. The name is a parameter so that
  // tests can avoid a clash in the global list, where names must differ by more than letter case.
  explicit TFixtureModel(const String& AName = u"Fixture") : TMetaModel(AName) {
    Dept = Sys::Make<TMetaTable>(this, u"DEPT");
    Sys::Make<TMetaColumn>(Dept, DataTypes::Integer, u"DEPTNO");
    Sys::Make<TMetaColumn>(Dept, DataTypes::String, u"DNAME", 14);
    Sys::Make<TMetaColumn>(Dept, DataTypes::String, u"LOC", 13);
    Emp = Sys::Make<TMetaTable>(this, u"EMP");
    Sys::Make<TMetaColumn>(Emp, DataTypes::Integer, u"EMPNO");
    Sys::Make<TMetaColumn>(Emp, DataTypes::Double, u"SAL", 7, 2);
    Sys::Make<TMetaColumn>(Emp, DataTypes::Integer, u"DEPTNO");
    DeptType = Sys::Make<TDeptType>(this, Dept);
    EmpType = Sys::Make<TEmpType>(this, Emp);
  }
  TMetaTable* Dept;
  TMetaTable* Emp;
  TDeptType* DeptType;
  TEmpType* EmpType;
};

// Frees a model at the end of a test, so that each test starts with the
// global list it found.
struct TModelGuard {
  // The guard is a plain aggregate, so a copy of it would free the same model twice. As a local it
  // also frees the model when a failed ASSERT leaves the test early. Locals declared after it,
  // such as a list that borrows the model's columns, are destroyed first.
  TMetaModel* Model;
  ~TModelGuard() { Sys::Free(Model); }
  TMetaModel* operator->() const { return Model; }
};

// A generator kind for the tests; the real kinds live with the contexts.
class TTestGenerator : public TMetaKeyGenerator {
  // Leaves Generate as inherited, which for this class answers false. The tests use it for the
  // naming, order and lookup of generators, not for key values.
  SYS_CLASS(TTestGenerator, TMetaKeyGenerator)
 public:
  TTestGenerator(TMetaModel* AModel, const String& AName, TMetaAttribute* AAttribute)
      : TMetaKeyGenerator(AModel, nullptr, AName, AAttribute, TGeneratorType::gtCustom, TGeneratorFires::gfOnCreate) {}
};

// The positional form takes its flag as a bool only, so a size cannot slide
// into its place.
static_assert(std::is_constructible_v<TMappedAttribute, TMetaType*, String, DataTypeCode, String, bool>);
// C++ converts both an int and a pointer to bool implicitly, so with an ordinary bool parameter
// these two forms would compile: a length of 14 would turn into true and make the attribute
// nullable without a word. Lengths go through TMetaAttributeArgs instead.
static_assert(!std::is_constructible_v<TMappedAttribute, TMetaType*, String, DataTypeCode, String, int>);
static_assert(!std::is_constructible_v<TMappedAttribute, TMetaType*, String, DataTypeCode, String, const char16_t*>);

const String SNotFoundModelX = u"Meta data is not found\r\nMeta data: TMetaModel\r\nName: X";

}  // namespace

// ------------------------------------------------------------- registry

TEST(MetaDataRegistryTest, CodeBuiltModelIsFoundByNameClassAndTable) {
  // Counts are compared with the value read here, not with a fixed number, since the list is
  // global to the process and may already hold other models.
  const int before = GetMetaModelList()->Count();
  TModelGuard m{Sys::Make<TFixtureModel>()};
  auto* fixture = static_cast<TFixtureModel*>(m.Model);
  EXPECT_EQ(GetMetaModelList()->Count(), before + 1);

  // Find and Get compare names without regard to letter case. They differ in the answer for an
  // unknown name: Find gives null, Get raises EMetaDataException.
  EXPECT_EQ(GetMetaModelList()->Find(u"fIXTURE"), m.Model);
  EXPECT_EQ(GetMetaModelList()->Get(u"Fixture"), m.Model);
  EXPECT_EQ(GetMetaModelList()->FindMetaType(TDeptEntity::StaticClass()), fixture->DeptType);
  EXPECT_EQ(GetMetaModelList()->GetMetaType(TEmpEntity::StaticClass()), fixture->EmpType);
  EXPECT_EQ(m->MetaTypes()->GetByTable(fixture->Emp), fixture->EmpType);
  EXPECT_EQ(m->GetMetaType(u"dept"), fixture->DeptType);
  // A mapped type has the data type Object, so a lookup by that code can fit more than one type;
  // here it gives the Dept type, which stands first in the list.
  EXPECT_EQ(m->MetaTypes()->Get(DataTypes::Object), fixture->DeptType);
  EXPECT_EQ(fixture->Dept->RootMetaType(), fixture->DeptType);
  EXPECT_EQ(fixture->DeptType->Index(), 0);
  EXPECT_EQ(fixture->EmpType->Index(), 1);
}

TEST(MetaDataRegistryTest, UnknownNamesClassesAndTablesRaiseTheirMessages) {
  TModelGuard m{Sys::Make<TFixtureModel>()};
  EXPECT_EQ(GetMetaModelList()->Find(u"X"), nullptr);
  EXPECT_EQ(GetMetaModelList()->Find(u""), nullptr);
  EXPECT_EQ(MessageOf<EMetaDataException>([] { GetMetaModelList()->Get(u"X"); }), SNotFoundModelX);
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { m->MetaTables()->Get(u"NOPE"); }),
            u"Meta data is not found\r\nMeta data: TMetaTable\r\nName: NOPE");
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { m->GetMetaType(u"Nope"); }),
            u"Meta data is not found\r\nMeta data: TMappedMetaType\r\nName: Nope");
  EXPECT_EQ(MessageOf<EMetaDataException>([] { GetMetaModelList()->GetMetaType(TUnrelated::StaticClass()); }),
            u"Meta data is not found\r\nMeta data: TMappedMetaType\r\nEntity class: TUnrelated");
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { m->MetaTypes()->Get(TUnrelated::StaticClass()); }),
            u"Meta data is not found\r\nMeta data: TMappedMetaType\r\nEntity class: TUnrelated");
  // 40 lies past the known data type codes. The lookup still raises the ordinary message, with the
  // display name Invalid for the code, so it must not index a table of codes without a range
  // check.
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { m->MetaTypes()->Get(DataTypeCode{40}); }),
            u"Meta data is not found\r\nMeta data: TMappedMetaType\r\nData type: Invalid");
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { m->MetaTypes()->Get(DataTypes::Integer); }),
            u"Meta data is not found\r\nMeta data: TMappedMetaType\r\nData type: Integer");
  // No type maps the unmapped table, though the list is not empty.
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { m->MetaTypes()->GetByTable(m->MetaTables()->Unmapped()); }),
            u"Meta-type is not found\r\nTable class: TUnmappedMetaTable");
  // Item 0 is the Dept type. Its columns are DEPTNO, DNAME and LOC, so no attribute has the mapped
  // name X.
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { m->MetaTypes()->Items(0)->MetaAttributes()->GetByMappedName(u"X"); }),
            u"Meta data is not found\r\nMeta data: TMetaAttribute\r\nMapped name: X");
}

TEST(MetaDataRegistryTest, DuplicateModelNameIsRefusedAndLeavesTheListAsItWas) {
  TModelGuard m{Sys::Make<TFixtureModel>()};
  // Read after the first model is registered, so an equal count at the end shows that the refused
  // model neither stayed in the list nor pushed out the first one. The message carries the new
  // model's own spelling of the name, FIXTURE, though it clashes with Fixture.
  const int before = GetMetaModelList()->Count();
  // The second model builds its whole content before it is refused; all of
  // it is freed again.
  EXPECT_EQ(MessageOf<EMetaDataException>([] { Sys::Make<TFixtureModel>(u"FIXTURE"); }),
            u"The name is duplicated\r\nMeta data: TFixtureModel\r\nName: FIXTURE");
  EXPECT_EQ(GetMetaModelList()->Count(), before);
  EXPECT_EQ(GetMetaModelList()->Find(u"Fixture"), m.Model);
}

TEST(MetaDataRegistryTest, ModelIndexNumbersTheGlobalList) {
  TModelGuard a{Sys::Make<TMetaModel>(u"A")};
  TModelGuard b{Sys::Make<TMetaModel>(u"B")};
  const int ia = a->Index();
  EXPECT_EQ(b->Index(), ia + 1);
  EXPECT_EQ(GetMetaModelList()->Items(b->Index()), b.Model);
}

// The port is a process-wide pointer, and the fake one lives on this test's stack. It must
// therefore be taken out again before the test returns, and that is why the ASSERT, which can
// return early, stands after the line that puts the previous port back.
TEST(MetaDataRegistryTest, ModelGoingAwayTellsTheContextPortFirst) {
  struct TFakeContexts : IModelContextPort {
    std::vector<String> Freed;
    void FreeDBContexts(TMetaModel* Model) override {
      // Still whole and still registered when told.
      Freed.push_back(Model->Name() + u":" + Sys::IntToStr(Model->MetaTables()->Count()));
      // The notification has to come before the model is taken from the global list and before its
      // tables are freed, because a listener may still look the model up by name or walk its
      // tables.
      EXPECT_EQ(GetMetaModelList()->Find(Model->Name()), Model);
    }
  } fake;
  // The process's port (the database-context manager) comes back at the
  // end, so that the tests after this one find it.
  IModelContextPort* previous = ModelContextPort();
  SetModelContextPort(&fake);
  Sys::Free(Sys::Make<TFixtureModel>(u"Told"));
  // With no port set, freeing a model must simply skip the notification. NotTold is freed in this
  // state, so the fake holds one entry in the end.
  SetModelContextPort(nullptr);
  Sys::Free(Sys::Make<TMetaModel>(u"NotTold"));
  SetModelContextPort(previous);
  ASSERT_EQ(fake.Freed.size(), 1u);
  // The 3 is DEPT and EMP plus the unmapped table that a new model brings along.
  EXPECT_EQ(fake.Freed[0], u"Told:3");
  EXPECT_EQ(GetMetaModelList()->Find(u"Told"), nullptr);
}

// ---------------------------------------------------------- named lists

TEST(MetaListTest, NamesClashWithoutRegardToCaseButEmptyNamesNever) {
  TModelGuard m{Sys::Make<TMetaModel>(u"Lists")};
  TMetaTable* t = Sys::Make<TMetaTable>(m.Model, u"T");
  Sys::Make<TMetaColumn>(t, u"DEPT");
  // DEPT and Dept clash because letter case is ignored. The refused column must not stay in the
  // table, so the count remains 1 and a search for dept still gives the first column with its own
  // spelling.
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { Sys::Make<TMetaColumn>(t, u"Dept"); }),
            u"The name is duplicated\r\nMeta data: TMetaColumn\r\nName: Dept");
  EXPECT_EQ(t->MetaColumns()->Count(), 1);
  EXPECT_EQ(t->MetaColumns()->Find(u"dept")->Name(), u"DEPT");

  TMetaFunction* f = Sys::Make<TMetaFunction>(m.Model, u"F");
  // The flag makes this list the owner of its items. Making a parameter for f does not put it into
  // f's own list, as the zero count below shows, so this list has to free the two. It is declared
  // after the guard and so goes before the model.
  TMetaParameterList unnamed(true);
  unnamed.Add(Sys::Make<TMetaParameter>(f, u""));
  unnamed.Add(Sys::Make<TMetaParameter>(f, u""));
  EXPECT_EQ(unnamed.Count(), 2);
  // An empty name is no key for searching: with two unnamed items in the list, Find still gives
  // null. That is also why two of them can stand side by side without a clash.
  EXPECT_EQ(unnamed.Find(u""), nullptr);
  EXPECT_EQ(m->MetaFunctions()->Get(u"f"), f);
  EXPECT_EQ(f->MetaParameters()->Count(), 0);
}

namespace {
// Adds nothing but its own class identity. The inherited constructors are needed so that the class
// reference can create it with the same arguments as a plain table.
class TAuditedTable : public TMetaTable {
  SYS_CLASS(TAuditedTable, TMetaTable)
 public:
  using inherited::inherited;
};
}  // namespace

TEST(MetaListTest, TablesAreMadeThroughTheirClassReference) {
  TModelGuard m{Sys::Make<TMetaModel>(u"ByClass")};
  const TMetaTableClass classes[] = {TMetaTable::StaticMeta(), TAuditedTable::StaticMeta()};
  int n = 0;
  for (TMetaTableClass cls : classes) {
    SCOPED_TRACE(cls->ClassName().ToUtf8());
    TMetaTable* t = cls->Create(m.Model, Sys::Format(u"T%d", n++));
    // Create must build the class that the reference stands for, not the base table. The two
    // rounds make T0 as a TMetaTable and T1 as a TAuditedTable, and both register themselves in
    // the model by name.
    EXPECT_EQ(t->ClassType(), cls);
    EXPECT_EQ(m->MetaTables()->Find(t->Name()), t);
  }
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { TAuditedTable::StaticMeta()->Create(m.Model, u"t0"); }),
            u"The name is duplicated\r\nMeta data: TAuditedTable\r\nName: t0");
  // Three tables: the unmapped one, T0 and T1. The refused t0, which clashes with T0, is gone
  // again.
  EXPECT_EQ(m->MetaTables()->Count(), 3);
}

TEST(MetaListTest, FreshModelHoldsOnlyTheUnmappedTable) {
  TModelGuard m{Sys::Make<TMetaModel>(u"Fresh")};
  ASSERT_EQ(m->MetaTables()->Count(), 1);
  EXPECT_EQ(m->MetaTables()->Items(0), m->MetaTables()->Unmapped());
  EXPECT_EQ(m->MetaTables()->Unmapped()->Name(), u"UNMAPPED_TYPES");
  EXPECT_EQ(m->MetaTables()->Unmapped()->RootMetaType(), nullptr);
  EXPECT_FALSE(m->AllowNullableString());
  EXPECT_FALSE(m->AllowNullableBytes());
}

// An item's Index is its place in the owner's list. The unmapped table holds 0, so SECOND is 1 and
// THIRD is 2. Freeing an item takes it out of its list by itself, and those behind it move up: C
// goes from 2 to 1 when B is freed, THIRD from 2 to 1 when SECOND is freed. Code must not keep an
// index across such a change.
TEST(MetaListTest, DestroyingATableOrColumnRenumbersTheRest) {
  TModelGuard m{Sys::Make<TMetaModel>(u"Idx")};
  TMetaTable* second = Sys::Make<TMetaTable>(m.Model, u"SECOND");
  TMetaTable* third = Sys::Make<TMetaTable>(m.Model, u"THIRD");
  EXPECT_EQ(third->Index(), 2);
  EXPECT_EQ(third->RootMetaType(), nullptr);
  Sys::Make<TMetaColumn>(third, u"A");
  TMetaColumn* b = Sys::Make<TMetaColumn>(third, DataTypes::BCD, u"B", 10, 2);
  TMetaColumn* c = Sys::Make<TMetaColumn>(third, u"C");
  EXPECT_EQ(c->Index(), 2);
  EXPECT_EQ(b->Lenght(), 10);
  EXPECT_EQ(b->Scale(), 2);
  Sys::Free(b);
  EXPECT_EQ(c->Index(), 1);
  EXPECT_EQ(third->MetaColumns()->Find(u"B"), nullptr);
  Sys::Free(second);
  EXPECT_EQ(third->Index(), 1);
  EXPECT_EQ(m->MetaTables()->Count(), 2);
}

TEST(MetaListTest, ColumnListAssignSharesTheColumnsWithoutOwningThem) {
  TModelGuard m{Sys::Make<TFixtureModel>(u"Assign")};
  auto* fixture = static_cast<TFixtureModel*>(m.Model);
  // False makes the list a borrower: Assign copies the pointers, so item 1 is the very column of
  // the table, and the list leaves the columns to their table when it is destroyed. With true they
  // would be freed twice.
  TMetaColumnList copy(false);
  copy.Assign(fixture->Dept->MetaColumns());
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.Items(1), fixture->Dept->MetaColumns()->Items(1));
  EXPECT_FALSE(copy.NeedFreeItems());
}

// ------------------------------------------------------------ attributes

TEST(MetaAttributeTest, EveryDataTypeCodeGetsItsSizeAndUpdaterOrIsRefused) {
  TModelGuard m{Sys::Make<TMetaModel>(u"AllTypes")};
  TMetaTable* t = Sys::Make<TMetaTable>(m.Model, u"T");
  TMappedMetaType* type = Sys::Make<TMappedMetaType>(m.Model, t, u"All", TDeptEntity::StaticClass());
  int32_t offset = 0;
  // Walks past the last known code on purpose, so that codes from DataTypes::Count up to 40 are
  // tested as refused ones. A new data type must either get a size and an updater or be added to
  // the exceptions in the supported condition.
  for (DataTypeCode code = 0; code <= 40; ++code) {
    for (bool canBeNull : {false, true}) {
      // The nullable flag is part of the name, as in A3_0 and A3_1, because both variants go into
      // one type, where names must differ.
      const String name = Sys::Format(u"A%d_%d", static_cast<int>(code), canBeNull ? 1 : 0);
      SCOPED_TRACE(name.ToUtf8());
      const int count = type->MetaAttributes()->Count();
      const bool supported = code < DataTypes::Count && code != DataTypes::Variant && code != DataTypes::Cursor &&
                             code != DataTypes::Pointer && code != DataTypes::Interface;
      if (!supported) {
        EXPECT_EQ(MessageOf<EValueException>([&] {
                    Sys::Make<TUnMappedAttribute>(type, name, code, TMetaAttributeArgs{.CanBeNull = canBeNull});
                  }),
                  u"[TValueUpdater]\r\n\r\nUnsupported data type\r\nData type: " + DataTypeDisplayName(code));
        // The refusal happens while the attribute is being made. It must not leave a half-made
        // attribute in the type, or the Index expected for the next supported one would be off.
        EXPECT_EQ(type->MetaAttributes()->Count(), count);
        continue;
      }
      TMetaAttribute* a = Sys::Make<TUnMappedAttribute>(type, name, code, TMetaAttributeArgs{.CanBeNull = canBeNull});
      EXPECT_EQ(a->DataSize(), canBeNull ? DataTypeInfos[code].NullableSize : DataTypeInfos[code].Size);
      EXPECT_EQ(a->ValueUpdater(), TValueUpdater::GetUpdater(code, canBeNull, false));
      EXPECT_EQ(a->Lenght(), NotGiven);
      EXPECT_EQ(a->Scale(), NotGiven);
      EXPECT_EQ(a->MemberKind(), TMemberKind::mkScalar);
      EXPECT_EQ(a->Index(), count);
      // Sums the sizes of the accepted attributes; the second type, which gets the same attributes
      // from its creation hook, must come out with exactly this total as its DataSize.
      offset += a->DataSize();
    }
  }
  // A second layout of the same type (as a type re-initialised would do)
  // is not run; the offsets come from the one after construction, so lay a
  // fresh type out over the same attributes' sizes instead.
  TMetaTable* t2 = Sys::Make<TMetaTable>(m.Model, u"T2");
  // FFrom is set only after the base constructor has finished, yet CreateMetaAttributes reads it.
  // This works because the hooks run once the whole constructor is done; called from the base
  // constructor, they would not reach this override at all.
  struct TLaidOut : TMappedMetaType {
    TLaidOut(TMetaModel* M, TMetaTable* T, const TMetaAttributeList* From)
        : TMappedMetaType(M, T, u"LaidOut", TEmpEntity::StaticClass()), FFrom(From) {}
    void CreateMetaAttributes() override {
      for (int i = 0; i < FFrom->Count(); ++i)
        Sys::Make<TUnMappedAttribute>(this, FFrom->Items(i)->Name(), FFrom->Items(i)->DataType(),
                                      TMetaAttributeArgs{.CanBeNull = FFrom->Items(i)->CanBeNull()});
    }
    const TMetaAttributeList* FFrom;
  };
  TMappedMetaType* laid = Sys::Make<TLaidOut>(m.Model, t2, type->MetaAttributes());
  int32_t running = 0;
  for (int i = 0; i < laid->MetaAttributes()->Count(); ++i) {
    // Attributes are packed in list order without padding: an offset is the sum of the sizes
    // before it, and the sum after the last one is the size of the whole record.
    EXPECT_EQ(laid->MetaAttributes()->Items(i)->DataOffset(), running);
    running += laid->MetaAttributes()->Items(i)->DataSize();
  }
  EXPECT_EQ(laid->DataSize(), offset);
  EXPECT_EQ(running, offset);
}

TEST(MetaAttributeTest, CodeBuiltTypeLaysOutItsAttributesAndResolvesColumns) {
  TModelGuard m{Sys::Make<TFixtureModel>(u"Layout")};
  auto* fixture = static_cast<TFixtureModel*>(m.Model);
  TDeptType* dept = fixture->DeptType;
  // Deptno is not nullable and takes the plain integer size, while Dname and Loc are nullable and
  // take the nullable string size. That gives the offsets 0, intSize and intSize + strNull, and a
  // record of intSize + 2 * strNull.
  const int32_t intSize = DataTypeInfos[DataTypes::Integer].Size;
  const int32_t strNull = DataTypeInfos[DataTypes::String].NullableSize;
  EXPECT_EQ(dept->Deptno->DataOffset(), 0);
  EXPECT_EQ(dept->Dname->DataOffset(), intSize);
  EXPECT_EQ(dept->Loc->DataOffset(), intSize + strNull);
  EXPECT_EQ(dept->DataSize(), intSize + 2 * strNull);
  EXPECT_EQ(dept->DataType(), DataTypes::Object);
  EXPECT_EQ(dept->Dname->Lenght(), 14);
  EXPECT_EQ(dept->Dname->Scale(), NotGiven);
  EXPECT_EQ(dept->Dname->MetaColumn(), fixture->Dept->MetaColumns()->Get(u"DNAME"));
  EXPECT_EQ(dept->Dname->MappedName(), u"DNAME");
  // Without the model's nullable flags the text attribute uses the
  // empty-as-null updater.
  EXPECT_FALSE(dept->Dname->NullableType());
  EXPECT_EQ(dept->Dname->ValueUpdater(), TValueUpdater::GetUpdater(DataTypes::String, true, false));
  EXPECT_EQ(dept->MetaAttributes()->FindByMappedName(u"dname"), dept->Dname);
  EXPECT_EQ(dept->Index(), 0);
  EXPECT_TRUE(dept->Deptno->IsPrimaryKey());
  EXPECT_FALSE(dept->Dname->IsPrimaryKey());
  EXPECT_EQ(dept->MetaKey()->MetaAttributes()->Count(), 1);
  EXPECT_EQ(dept->MetaKey()->MetaType(), dept);
}

TEST(MetaAttributeTest, AliasIsStableAndDiffersByMappedName) {
  TModelGuard m{Sys::Make<TFixtureModel>(u"Alias")};
  auto* dept = static_cast<TFixtureModel*>(m.Model)->DeptType;
  const String first = dept->Dname->Alias();
  EXPECT_EQ(first.Length(), 8);
  EXPECT_EQ(dept->Dname->Alias(), first);
  EXPECT_NE(dept->Loc->Alias(), first);
  // The alias is a hash of the type's name, two underscores and the mapped name, here Dept__DNAME,
  // in hexadecimal. The cast to 32 unsigned bits and the padding to 8 digits keep its length at 8
  // for whatever hash. Renaming the type or the column therefore changes the alias.
  EXPECT_EQ(first, Sys::IntToHex(static_cast<uint32_t>(HashUnicodeString(u"Dept__DNAME", 0)), 8));
}

TEST(MetaAttributeTest, DefaultValueConvertsTheTextByDataType) {
  TModelGuard m{Sys::Make<TMetaModel>(u"Defaults")};
  TMetaType* type = Sys::Make<TUnmappedMetaType>(m.Model, u"U", DataTypes::Unknown);
  struct TCase {
    DataTypeCode Code;
    const char16_t* Text;
    Sys::Variant Expected;
  };
  // Text that does not fit its data type gives that type's zero value and no error: abc becomes 0,
  // nope becomes false and x becomes 0.0. An Integer default comes back as a 64-bit variant, just
  // as an Int64 one does.
  const TCase cases[] = {
      {DataTypes::Integer, u"abc", Sys::Variant(0LL)},  {DataTypes::Integer, u"42", Sys::Variant(42LL)},
      {DataTypes::Int64, u"-7", Sys::Variant(-7LL)},    {DataTypes::Boolean, u"True", Sys::Variant(true)},
      {DataTypes::Boolean, u"nope", Sys::Variant(false)}, {DataTypes::Double, u"1.5", Sys::Variant(1.5)},
      {DataTypes::Double, u"x", Sys::Variant(0.0)},     {DataTypes::String, u"abc", Sys::Variant(String(u"abc"))},
      {DataTypes::Currency, u"2.5", Sys::Variant(Sys::Currency::FromExtended(2.5L))},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(Sys::Format(u"%s %s", DataTypeDisplayName(c.Code), String(c.Text)).ToUtf8());
    TMetaAttribute* a = Sys::Make<TUnMappedAttribute>(
        type, Sys::Format(u"A%d", n++), c.Code, TMetaAttributeArgs{.CanBeNull = true, .DefaultValue = c.Text});
    const Sys::Variant v = a->DefaultValue();
    // The variant's type is checked apart from its value, so that a default of equal value but
    // another variant type does not pass.
    EXPECT_EQ(v.VType(), c.Expected.VType());
    EXPECT_TRUE(v == c.Expected);
  }
}

TEST(MetaAttributeTest, KeyRoleIsCachedOnFirstRead) {
  TModelGuard m{Sys::Make<TFixtureModel>(u"Cache")};
  TMappedMetaType* emp = static_cast<TFixtureModel*>(m.Model)->EmpType;
  TMetaAttribute* empno = emp->MetaAttributes()->Get(u"EMPNO");
  // This first read fixes the answer. The key made on the next line names Empno, but the attribute
  // goes on saying that it is no primary key. A type's key therefore has to exist before anything
  // asks for the role, which is what the creation hooks ensure for TDeptType.
  EXPECT_FALSE(empno->IsPrimaryKey());
  Sys::Make<TMetaKey>(emp, u"", ToMetaAttributeArray(empno));
  EXPECT_FALSE(empno->IsPrimaryKey());
  EXPECT_TRUE(emp->MetaAttributes()->Get(u"Empno") == empno);
}

TEST(MetaAttributeTest, UnmappedAttributesAreNeverFoundByMappedName) {
  TModelGuard m{Sys::Make<TMetaModel>(u"Unmapped")};
  // In a result shape the attribute goes by its alias, D, and keeps DEPTNO as its mapped name. The
  // mapped name can be read, but the search by mapped name passes over it because the attribute is
  // not a mapped one.
  TMetaType* type = Sys::Make<TUnmappedMetaType>(m.Model, u"U", TMetaAttributeDescs{{.Name = u"DEPTNO", .AliasName = u"D", .DataType = DataTypes::Integer}});
  EXPECT_EQ(type->MetaAttributes()->Get(u"D")->MappedName(), u"DEPTNO");
  EXPECT_EQ(type->MetaAttributes()->FindByMappedName(u"DEPTNO"), nullptr);
}

TEST(MetaAttributeTest, GeneratorIsFoundForItsAttribute) {
  TModelGuard m{Sys::Make<TFixtureModel>(u"Gen")};
  TDeptType* dept = static_cast<TFixtureModel*>(m.Model)->DeptType;
  // Asking before a generator exists must not fix the answer at none: the generator made on the
  // next line is found, unlike a key that is added after its role was read.
  EXPECT_FALSE(dept->Deptno->HasKeyGenerator());
  TMetaKeyGenerator* g = Sys::Make<TTestGenerator>(m.Model, u"G", dept->Deptno);
  EXPECT_EQ(dept->Deptno->KeyGenerator(), g);
  EXPECT_EQ(dept->Dname->KeyGenerator(), nullptr);
  EXPECT_EQ(dept->KeyGenerators()->Count(), 1);
  // Generator names clash without regard to letter case, even when the second generator is for
  // another attribute.
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { Sys::Make<TTestGenerator>(m.Model, u"g", dept->Dname); }),
            u"The name is duplicated\r\nMeta data: TTestGenerator\r\nName: g");
  TFRValue* value = nullptr;
  EXPECT_FALSE(g->Generate(nullptr, value));
  // The answer is remembered; reordering or freeing the generators is seen.
  TMetaKeyGenerator* second = Sys::Make<TTestGenerator>(m.Model, u"G2", dept->Deptno);
  EXPECT_EQ(dept->Deptno->KeyGenerator(), g);
  // Of several generators for one attribute, the first in the type's list counts. The exchange
  // moves G2 to the front, so it takes over from G; once G2 is freed, G is the answer again, and
  // after G is freed there is none. A remembered pointer that outlived its generator would show
  // here.
  dept->KeyGenerators()->Exchange(0, 1);
  EXPECT_EQ(dept->Deptno->KeyGenerator(), second);
  Sys::Free(second);
  EXPECT_EQ(dept->Deptno->KeyGenerator(), g);
  Sys::Free(g);
  EXPECT_EQ(dept->KeyGenerators()->Count(), 0);
  EXPECT_EQ(dept->Deptno->KeyGenerator(), nullptr);
}

// ------------------------------------------------- half-built construction

namespace {

// A type whose second attribute repeats the first one's name.
class TBrokenType : public TMappedMetaType {
  SYS_CLASS(TBrokenType, TMappedMetaType)
 public:
  TBrokenType(TMetaModel* AModel, TMetaTable* ATable) : TMappedMetaType(AModel, ATable, u"Broken", TEmpEntity::StaticClass()) {}

 protected:
  // The columns and data types of the two attributes are in order, so nothing but the name check
  // can refuse the second one. The exception leaves the hook with the first attribute already
  // made, which has to be freed along with the type.
  void CreateMetaAttributes() override {
    Sys::Make<TMappedAttribute>(this, u"A", DataTypes::Integer, u"DEPTNO", false);
    Sys::Make<TMappedAttribute>(this, u"a", DataTypes::String, u"DNAME", true);
  }
};

// A model whose constructor fails after it made tables.
class TBrokenModel : public TMetaModel {
  SYS_CLASS(TBrokenModel, TMetaModel)
 public:
  // The second table's name, t, clashes with T, so the exception comes out of the constructor
  // itself. In C++ the destructor of TBrokenModel does not run then, only those of its finished
  // base and members, so the base class has to free the tables and the column made so far.
  TBrokenModel() : TMetaModel(u"BrokenModel") {
    TMetaTable* t = Sys::Make<TMetaTable>(this, u"T");
    Sys::Make<TMetaColumn>(t, u"C");
    Sys::Make<TMetaTable>(this, u"t");
  }
};

}  // namespace

TEST(MetaConstructionTest, FailedConstructionsLeaveTheOwnersAsTheyWere) {
  TModelGuard m{Sys::Make<TFixtureModel>(u"Half")};
  auto* fixture = static_cast<TFixtureModel*>(m.Model);
  const int types = m->MetaTypes()->Count();

  EXPECT_EQ(MessageOf<EMetaDataException>([&] { Sys::Make<TBrokenType>(m.Model, fixture->Dept); }),
            u"The name is duplicated\r\nMeta data: TMappedAttribute\r\nName: a");
  // An unknown column stops the type in its after-construction step.
  EXPECT_EQ(MessageOf<EMetaDataException>([&] {
              // Declares the attribute without trouble but maps a column that DEPT does not have.
              // The failure thus comes later than in TBrokenType: not from the attribute list but
              // from the search for the column.
              struct TNoColumn : TMappedMetaType {
                using TMappedMetaType::TMappedMetaType;
                void CreateMetaAttributes() override {
                  Sys::Make<TMappedAttribute>(this, u"X", DataTypes::Integer, u"NO_SUCH", false);
                }
              };
              Sys::Make<TNoColumn>(m.Model, fixture->Dept, u"NoColumn", TEmpEntity::StaticClass());
            }),
            u"Meta data is not found\r\nMeta data: TMetaColumn\r\nName: NO_SUCH");
  // A duplicate type name is refused after the type was fully built.
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { Sys::Make<TDeptType>(m.Model, fixture->Dept); }),
            u"The name is duplicated\r\nMeta data: TDeptType\r\nName: Dept");
  EXPECT_EQ(m->MetaTypes()->Count(), types);
  // The refused types were made over the same DEPT table, so a type that was not taken out of it
  // on failure could have been left behind as the table's root.
  EXPECT_EQ(fixture->Dept->RootMetaType(), fixture->DeptType);

  const int models = GetMetaModelList()->Count();
  EXPECT_EQ(MessageOf<EMetaDataException>([] { Sys::Make<TBrokenModel>(); }),
            u"The name is duplicated\r\nMeta data: TMetaTable\r\nName: t");
  EXPECT_EQ(GetMetaModelList()->Count(), models);
  EXPECT_EQ(GetMetaModelList()->Find(u"BrokenModel"), nullptr);
}

// A key may hold an attribute once. The refusal must come before the new key takes the place of
// the old one, so that the type keeps a usable key.
TEST(MetaConstructionTest, KeyWithARepeatedAttributeIsRefused) {
  TModelGuard m{Sys::Make<TFixtureModel>(u"KeyTwice")};
  TDeptType* dept = static_cast<TFixtureModel*>(m.Model)->DeptType;
  TMetaKey* key = dept->MetaKey();
  EXPECT_EQ(MessageOf<EMetaDataException>(
                [&] { Sys::Make<TMetaKey>(dept, u"", ToMetaAttributeArray({dept->Deptno, dept->Deptno})); }),
            u"The name is duplicated\r\nMeta data: TMappedAttribute\r\nName: Deptno");
  EXPECT_EQ(dept->MetaKey(), key);
}

// ------------------------------------------------------------ meta types

TEST(MetaTypeTest, EntityClassCanBeADescendantOnly) {
  TModelGuard m{Sys::Make<TFixtureModel>(u"Classes")};
  TDeptType* dept = static_cast<TFixtureModel*>(m.Model)->DeptType;
  // The fixture's entity classes count as entity classes only without the
  // port that the meta-entity start-up installs.
  IEntityClassPort* const installed = EntityClassPort();
  SetEntityClassPort(nullptr);
  dept->RegisterEntityClass(TSpecialDeptEntity::StaticClass());
  SetEntityClassPort(installed);
  EXPECT_EQ(dept->EntityClass(), TSpecialDeptEntity::StaticClass());
  // Classes are looked up exactly, not by ancestry: once the Dept type stands for
  // TSpecialDeptEntity, its old class TDeptEntity no longer leads to it.
  EXPECT_EQ(GetMetaModelList()->FindMetaType(TDeptEntity::StaticClass()), nullptr);
  EXPECT_EQ(GetMetaModelList()->FindMetaType(TSpecialDeptEntity::StaticClass()), dept);
  // Null is ignored: the type keeps its current entity class and nothing is raised.
  dept->RegisterEntityClass(nullptr);
  EXPECT_EQ(dept->EntityClass(), TSpecialDeptEntity::StaticClass());
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { dept->RegisterEntityClass(TUnrelated::StaticClass()); }),
            u"[TDeptType]\r\n\r\nTUnrelated is not inherited from TDeptEntity\r"
            u"and cannot be registred as EntityClass for Dept meta type.");
}

TEST(MetaTypeTest, PlainObjectClassNeedsItsMetaEntityMoved) {
  // Stands in for the store of meta entities. IsEntityClass answers false, so RegisterEntityClass
  // has to ask for the meta entity to be moved from the old class to the new one. Has decides
  // whether that works, and Moves records the requests.
  struct TFakeEntities : IEntityClassPort {
    bool Has = false;
    std::vector<String> Moves;
    bool IsEntityClass(Sys::TClass) const override { return false; }
    bool ReplaceMetaEntity(Sys::TClass From, Sys::TClass To) override {
      Moves.push_back(From->ClassName() + u">" + To->ClassName());
      return Has;
    }
  } fake;
  TModelGuard m{Sys::Make<TFixtureModel>(u"Plain")};
  TDeptType* dept = static_cast<TFixtureModel*>(m.Model)->DeptType;
  IEntityClassPort* const installed = EntityClassPort();
  SetEntityClassPort(&fake);
  EXPECT_EQ(MessageOf<ELINQException>([&] { dept->RegisterEntityClass(TSpecialDeptEntity::StaticClass()); }),
            u"[TDeptType]\r\n\r\nCan not find meta entity information for the TSpecialDeptEntity class");
  // The entity class changes only after the move has succeeded. Refused, it is still TDeptEntity,
  // so the second attempt asks for the same move again and the fake ends with two entries.
  EXPECT_EQ(dept->EntityClass(), TDeptEntity::StaticClass());
  fake.Has = true;
  dept->RegisterEntityClass(TSpecialDeptEntity::StaticClass());
  SetEntityClassPort(installed);
  EXPECT_EQ(dept->EntityClass(), TSpecialDeptEntity::StaticClass());
  ASSERT_EQ(fake.Moves.size(), 2u);
  EXPECT_EQ(fake.Moves[1], u"TDeptEntity>TSpecialDeptEntity");
}

TEST(MetaTypeTest, UnmappedTypesAreSharedPerResultShape) {
  TModelGuard m{Sys::Make<TMetaModel>(u"Shapes")};
  const TMetaAttributeDescs shape = {
      {.Name = u"DEPTNO", .AliasName = u"NO", .DataType = DataTypes::Integer},
      {.Name = u"DNAME", .AliasName = u"NAME", .DataType = DataTypes::String, .Lenght = 14},
  };
  // Get makes a type for a shape it has not seen and hands out the same object for an equal shape
  // later, so the count stays at 1 after the second call.
  TUnmappedMetaType* a = m->UnmappedMetaTypes()->Get(shape);
  EXPECT_EQ(m->UnmappedMetaTypes()->Count(), 1);
  // The alias differs from the name; the shape still finds its type.
  EXPECT_EQ(m->UnmappedMetaTypes()->Get(shape), a);
  EXPECT_EQ(m->UnmappedMetaTypes()->Count(), 1);
  EXPECT_EQ(a->Name().Length(), 38);
  EXPECT_EQ(a->MetaTable(), m->MetaTables()->Unmapped());
  EXPECT_EQ(m->MetaTables()->Unmapped()->RootMetaType(), a);
  ASSERT_EQ(a->DataTypeCount(), 2);
  EXPECT_EQ(a->DataTypes(1), DataTypes::String);
  EXPECT_EQ(a->MetaAttributes()->Get(u"NAME")->Lenght(), 14);
  EXPECT_TRUE(a->MetaAttributes()->Get(u"NAME")->CanBeNull());

  TMetaAttributeDescs other = shape;
  // Only the length differs, 14 against 20, and that is enough for another type: lengths belong to
  // the shape, so two results with different text lengths do not share a type.
  other[1].Lenght = 20;
  TUnmappedMetaType* b = m->UnmappedMetaTypes()->Get(other);
  EXPECT_NE(b, a);
  EXPECT_EQ(m->MetaTables()->Unmapped()->RootMetaType(), b);
  EXPECT_FALSE(a->EqualTo(b));
  EXPECT_FALSE(a->EqualTo(nullptr));
  // Made directly, the twin bypasses the search by shape. There are then two separate types of one
  // shape: EqualTo compares the shapes and says true, although the pointers differ.
  TUnmappedMetaType* twin = Sys::Make<TUnmappedMetaType>(m.Model, u"Twin", shape);
  EXPECT_TRUE(a->EqualTo(twin));
  EXPECT_EQ(m->MetaTables()->Unmapped()->RootMetaType(), twin);
  // The last one made is the root; once it is gone the first one is.
  Sys::Free(twin);
  EXPECT_EQ(m->UnmappedMetaTypes()->Count(), 2);
  EXPECT_EQ(m->MetaTables()->Unmapped()->RootMetaType(), a);
}

TEST(MetaTypeTest, HierarchyRecordsRootAndDerivedTypes) {
  TModelGuard m{Sys::Make<TMetaModel>(u"Tree")};
  TMetaTable* t = Sys::Make<TMetaTable>(m.Model, u"T");
  Sys::Make<TMetaColumn>(t, u"ID");
  auto makeType = [&](const char16_t* name) {
    // The local type has no class registration of its own, so messages name it by the nearest
    // class that has one. The duplicate error further down therefore says TMappedMetaType.
    struct TNode : TMappedMetaType {
      using TMappedMetaType::TMappedMetaType;
      void CreateMetaAttributes() override { Sys::Make<TMappedAttribute>(this, u"Id", DataTypes::Integer, u"ID", false); }
    };
    return static_cast<TMappedMetaType*>(Sys::Make<TNode>(m.Model, t, name, TDeptEntity::StaticClass()));
  };
  TMappedMetaType* a = makeType(u"A");
  TMappedMetaType* b = makeType(u"B");
  TMappedMetaType* c = makeType(u"C");
  // Bases get their record before the types derived from them. With a null base, a becomes the
  // root. Recording b puts it into a's lists; recording c puts it into b's lists and also into the
  // full list of a. So a has 1 direct derived type and 2 in all, with b before c.
  Sys::Make<TMetaTypeInheritance>(a, nullptr, TInheritanceKind::ikTablePerHierarchy);
  Sys::Make<TMetaTypeInheritance>(b, a, TInheritanceKind::ikTablePerHierarchy);
  Sys::Make<TMetaTypeInheritance>(c, b, TInheritanceKind::ikTablePerHierarchy);
  EXPECT_EQ(c->Inheritance()->RootMetaType(), a);
  EXPECT_EQ(c->Inheritance()->BaseMetaType(), b);
  ASSERT_EQ(a->Inheritance()->DerivedMetaTypes()->Count(), 1);
  EXPECT_EQ(a->Inheritance()->DerivedMetaTypes()->Items(0), b);
  ASSERT_EQ(a->Inheritance()->AllDerivedMetaTypes()->Count(), 2);
  EXPECT_EQ(a->Inheritance()->AllDerivedMetaTypes()->Items(1), c);
  EXPECT_EQ(b->Inheritance()->AllDerivedMetaTypes()->Items(0), c);
  EXPECT_TRUE(a->Inheritance()->IsRoot());
  EXPECT_FALSE(c->Inheritance()->IsRoot());
  EXPECT_TRUE(c->DerivedFrom(a));
  EXPECT_FALSE(a->DerivedFrom(c));
  // DerivedFrom counts a type as derived from itself, so a caller that wants true descendants has
  // to rule out equality first.
  EXPECT_TRUE(b->DerivedFrom(b));
  EXPECT_EQ(t->RootMetaType(), a);
  // A type cannot derive twice from the same base; the lists stay as they
  // were.
  EXPECT_EQ(MessageOf<EMetaDataException>(
                [&] { Sys::Make<TMetaTypeInheritance>(c, b, TInheritanceKind::ikTablePerHierarchy); }),
            u"The name is duplicated\r\nMeta data: TMappedMetaType\r\nName: C");
  EXPECT_EQ(b->Inheritance()->DerivedMetaTypes()->Count(), 1);
  EXPECT_EQ(a->Inheritance()->AllDerivedMetaTypes()->Count(), 2);
  EXPECT_EQ(c->Inheritance()->BaseMetaType(), b);
  // A derived type with more attributes still equals its base's shape.
  EXPECT_TRUE(a->EqualTo(c));
}

namespace {

// A type of a shapes' table over (name, data type, column) attributes, its
// Id the key, whose table-per-hierarchy inheritance under Base is attached
// while it is made (Early, as a model built in code attaches it) or by
// Attach once it exists (as the attribute-driven builder attaches it).
class TShapeType : public TMappedMetaType {
  SYS_CLASS(TShapeType, TMappedMetaType)
 public:
  struct TAttr {
    const char16_t* Name;
    DataTypeCode Type;
    const char16_t* Column;
  };
  // The attribute list is stored because the hooks that use it run after this constructor, when
  // the caller's arguments may be gone.
  TShapeType(TMetaModel* M, TMetaTable* T, const String& Name, std::vector<TAttr> Attrs, TMappedMetaType* Base,
             bool Early)
      : TMappedMetaType(M, T, Name, TDeptEntity::StaticClass()), FAttrs(std::move(Attrs)), FBase(Base), FEarly(Early) {}
  // Kind is the discriminator. It is fetched with Get, so a shape without such an attribute raises
  // here and is not attached without one.
  void Attach() { Sys::Make<TMetaTypeInheritanceTPH>(this, FBase, MetaAttributes()->Get(u"Kind")); }

 protected:
  void CreateMetaAttributes() override {
    for (const TAttr& a : FAttrs) Sys::Make<TMappedAttribute>(this, a.Name, a.Type, a.Column, true);
  }
  void CreateMetaKey() override {
    if (TMetaAttribute* id = MetaAttributes()->Find(u"Id")) Sys::Make<TMetaKey>(this, u"", TMetaAttributeArray{id});
  }
  // Comes after the attribute hook, as Attach needs Kind to be there. A refusal here happens while
  // the type is still being made and so undoes the whole type, whereas a refusal from a later call
  // of Attach leaves the type standing without inheritance.
  void AfterCreate() override {
    if (FEarly) Attach();
  }

 private:
  std::vector<TAttr> FAttrs;
  TMappedMetaType* FBase;
  bool FEarly;
};

}  // namespace

// Columns of a table per hierarchy whose attributes share a name with those
// of another column (letter case aside, as fields are found) get one field
// name for every select of the family, in the root's order: the name of
// their first attribute, unless a column before has it; then that name and
// the first free number, passing over the names of attributes. Columns
// without such a clash and inherited attributes of them get none.
TEST(MetaTypeTest, ColumnsOfOneAttributeNameGetTheirFamilysFieldNames) {
  using TAttr = TShapeType::TAttr;
  constexpr DataTypeCode Int = DataTypes::Integer;
  TModelGuard guard{Sys::Make<TMetaModel>(u"Shapes")};
  TMetaTable* t = Sys::Make<TMetaTable>(guard.Model, u"T");
  for (const char16_t* column : {u"ID", u"KIND", u"RADIUS", u"DIAMETER", u"SLAB", u"EDGE", u"RIM"})
    Sys::Make<TMetaColumn>(t, column);
  // Puts Id and Kind in front of a type's own attributes. Both map the same columns in the whole
  // family, so their names do not clash and they get no family field name.
  auto make = [&](const char16_t* Name, std::vector<TAttr> Own, TMappedMetaType* Base) {
    std::vector<TAttr> attrs{{u"Id", Int, u"ID"}, {u"Kind", Int, u"KIND"}};
    attrs.insert(attrs.end(), Own.begin(), Own.end());
    return Sys::Make<TShapeType>(guard.Model, t, Name, attrs, Base, true);
  };
  TMappedMetaType* shape = make(u"Shape", {}, nullptr);
  TMappedMetaType* circle = make(u"Circle", {{u"Radius", Int, u"RADIUS"}}, shape);
  TMappedMetaType* round = make(u"Round", {}, shape);
  TMappedMetaType* ring = make(u"Ring", {{u"Width", Int, u"RADIUS"}}, round);
  TMappedMetaType* coin = make(u"Coin", {{u"Width", Int, u"DIAMETER"}}, round);
  TMappedMetaType* slab = make(u"Slab", {{u"Width1", Int, u"SLAB"}}, shape);
  TMappedMetaType* tile = make(u"Tile", {{u"WIDTH", Int, u"EDGE"}}, shape);
  TMappedMetaType* hoop = make(u"Hoop", {{u"Width", Int, u"RIM"}}, shape);
  // Width, letter case aside, stands on four columns: RADIUS, DIAMETER, EDGE and RIM. RADIUS takes
  // Radius from its first attribute, Circle's, and Ring's Width reads under that name too.
  // DIAMETER finds Width free. EDGE finds it taken; 1 is passed over because Slab has an attribute
  // Width1, so it becomes WIDTH2. RIM passes 1 for the same reason and 2 as taken, and becomes
  // Width3. SLAB's Width1 clashes with no attribute name, so it gets none.
  const struct {
    TMappedMetaType* Type;
    const char16_t* Attribute;
    const char16_t* FieldName;
  } cases[] = {{circle, u"Radius", u"Radius"}, {ring, u"Width", u"Radius"}, {coin, u"Width", u"Width"},
               {slab, u"Width1", u""},         {tile, u"WIDTH", u"WIDTH2"}, {hoop, u"Width", u"Width3"},
               {ring, u"Id", u""},             {shape, u"Kind", u""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.Type->Name() + u"." + c.Attribute).ToUtf8());
    EXPECT_EQ(static_cast<TMappedAttribute*>(c.Type->MetaAttributes()->Get(c.Attribute))->FamilyFieldName().ToUtf8(),
              String(c.FieldName).ToUtf8());
  }
}

// A derived type's attribute of its base attribute's name that declares
// another column of their table maps that column, however the inheritance
// is attached: it is an attribute of its own, and the two columns get field
// names apart. A key attribute or the discriminator cannot leave the
// base's column (the rows are found and told apart there), nor can a
// column the table lacks be mapped: each is refused, naming the attribute
// and both columns, and the hierarchy stays as it was.
TEST(MetaTypeTest, ADerivedAttributeOfItsBasesNameMapsAColumnOfItsOwn) {
  using TAttr = TShapeType::TAttr;
  constexpr DataTypeCode Int = DataTypes::Integer, Str = DataTypes::String;
  struct TModel {
    TModelGuard Guard;
    TMetaTable* Table;
    TMappedMetaType* Shape;
  };
  auto makeModel = [] {
    auto* m = Sys::Make<TMetaModel>(u"Plates");
    TMetaTable* t = Sys::Make<TMetaTable>(m, u"T");
    for (const char16_t* column : {u"ID", u"KIND", u"LABEL", u"BADGE_LABEL", u"BADGE_ID", u"BADGE_KIND"})
      Sys::Make<TMetaColumn>(t, column);
    TMappedMetaType* shape = Sys::Make<TShapeType>(
        m, t, u"Plate", std::vector<TAttr>{{u"Id", Int, u"ID"}, {u"Kind", Int, u"KIND"}, {u"Label", Str, u"LABEL"}},
        nullptr, true);
    // The result is built directly in the caller's variable, without a copy of the guard inside
    // it, so the model is freed once.
    return TModel{{m}, t, shape};
  };
  auto attribute = [](TMappedMetaType* Type, const char16_t* Name) {
    return static_cast<TMappedAttribute*>(Type->MetaAttributes()->Get(Name));
  };
  // Label is an Integer here although the base's Label is a String. That is accepted when it maps
  // BADGE_LABEL, because it then shares neither the column nor the select item with the base
  // attribute.
  auto badge = [](TModel& M, const char16_t* Id, const char16_t* Kind, const char16_t* Label, bool Early) {
    auto* type = Sys::Make<TShapeType>(
        M.Guard.Model, M.Table, u"Badge",
        std::vector<TAttr>{{u"Id", Int, Id}, {u"Kind", Int, Kind}, {u"Label", DataTypes::Integer, Label}}, M.Shape,
        Early);
    if (!Early) type->Attach();
    return type;
  };
  for (bool early : {true, false}) {
    SCOPED_TRACE(early ? "attached while made" : "attached later");
    TModel m = makeModel();
    TMappedMetaType* b = badge(m, u"ID", u"KIND", u"BADGE_LABEL", early);
    TMappedAttribute* label = attribute(b, u"Label");
    EXPECT_EQ(label->MappedName(), u"BADGE_LABEL");
    EXPECT_FALSE(label->InheritsColumn());
    EXPECT_EQ(attribute(b, u"Id")->InheritsColumn(), early);  // a base attribute only when attached while made
    EXPECT_EQ(attribute(m.Shape, u"Label")->FamilyFieldName(), u"Label");
    // LABEL comes first and takes Label. BADGE_LABEL wants the same name, finds it taken and gets
    // the first free number, 1.
    EXPECT_EQ(label->FamilyFieldName(), u"Label1");
    // The list of attributes that read a column includes the attribute itself. The base's Label is
    // not in it, as it reads LABEL and not BADGE_LABEL.
    EXPECT_EQ(label->SharedColumnAttributes(), TMetaAttributeArray{label});
  }

  const String refused =
      u"An attribute of a table-per-hierarchy inheritance cannot map a column other than its base attribute's\r\n"
      u"Attribute: Badge.";
  const struct {
    const char* Name;
    const char16_t *Id, *Kind, *Label;
    std::vector<bool> Attachments;
    String Message;
  } refusals[] = {
      {"the key", u"BADGE_ID", u"KIND", u"LABEL", {true, false},
       refused + u"Id\r\nColumn: T.BADGE_ID\r\nBase attribute's column: T.ID\r\nThe base attribute belongs to the key"},
      {"the discriminator", u"ID", u"BADGE_KIND", u"LABEL", {true, false},
       refused +
           u"Kind\r\nColumn: T.BADGE_KIND\r\nBase attribute's column: T.KIND\r\nThe base attribute is the "
           u"discriminator"},
      // Attached later, the type is made without a base attribute first.
      {"a column the table lacks", u"ID", u"KIND", u"NO_SUCH", {true},
       refused + u"Label\r\nColumn: T.NO_SUCH\r\nBase attribute's column: T.LABEL\r\nThe column is not in the table"},
  };
  for (const auto& r : refusals)
    for (bool early : r.Attachments) {
      SCOPED_TRACE(std::string(r.Name) + (early ? ", attached while made" : ", attached later"));
      // A fresh model for each round: the previous one, also named Plates, has been freed at the
      // end of its round, so the name is free in the global list again.
      TModel m = makeModel();
      EXPECT_EQ(MessageOf<EMetaDataException>([&] { badge(m, r.Id, r.Kind, r.Label, early); }), r.Message);
      // The check has to come before the type is entered in its base's lists, or be undone there;
      // otherwise the shape would keep a pointer to a type that was refused.
      EXPECT_EQ(m.Shape->Inheritance()->AllDerivedMetaTypes()->Count(), 0);
    }
}

// Types of one table per hierarchy that map one column read it from one
// select item, so they must agree in its data type: a type that maps it
// with another one is refused, naming both attributes, whichever way its
// inheritance is attached, and the hierarchy stays as it was. The column
// may be that of an attribute of the base's name that maps a column of its
// own: it is the derived type's own all the same.
TEST(MetaTypeTest, SiblingsOfATablePerHierarchyMapASharedColumnWithOneDataType) {
  using TAttr = TShapeType::TAttr;
  constexpr DataTypeCode Int = DataTypes::Integer, Dbl = DataTypes::Double, Str = DataTypes::String;
  const std::vector<TAttr> common{{u"Id", Int, u"ID"}, {u"Kind", Int, u"KIND"}};
  // Works on a copy of the common attributes, so the calls do not affect each other.
  auto with = [&](TAttr Own) {
    std::vector<TAttr> attrs = common;
    attrs.push_back(Own);
    return attrs;
  };
  struct TModel {
    TModelGuard Guard;
    TMetaTable* Table;
    TMappedMetaType* Shape;
    TMappedMetaType* Circle;
  };
  // BaseSize: the shape has a Size on a column of its own, so that the
  // circle's Size is derived from it on another column.
  auto makeModel = [&](bool BaseSize) {
    auto* m = Sys::Make<TMetaModel>(u"Shapes");
    TMetaTable* t = Sys::Make<TMetaTable>(m, u"T");
    for (const char16_t* column : {u"ID", u"KIND", u"SIZE", u"SHAPE_SIZE"}) Sys::Make<TMetaColumn>(t, column);
    TMappedMetaType* shape =
        Sys::Make<TShapeType>(m, t, u"Shape", BaseSize ? with({u"Size", Str, u"SHAPE_SIZE"}) : common, nullptr, true);
    TMappedMetaType* circle = Sys::Make<TShapeType>(m, t, u"Circle", with({u"Size", Dbl, u"SIZE"}), shape, true);
    return TModel{{m}, t, shape, circle};
  };
  // The attribute that already has the column, Circle's Size, is named first and the newcomer
  // second. The text ends at the newcomer's type, and the test adds the attribute's name and data
  // type.
  const String refused =
      u"Attributes of one table-per-hierarchy inheritance map a column with different data types\r\n"
      u"Column: T.SIZE\r\nAttribute: Circle.Size (Double)\r\nAttribute: Tile.";
  for (bool baseSize : {false, true})
    for (bool early : {true, false})
      for (const char16_t* name : {u"Size", u"Width"}) {
        SCOPED_TRACE(Sys::String(name).ToUtf8() + (early ? ", attached while made" : ", attached later") +
                     (baseSize ? ", the circle's Size derived" : ""));
        TModel m = makeModel(baseSize);
        // Makes sure that the round tests what it says: Circle's Size has a base attribute exactly
        // when the shape has a Size too. A check that passed over derived attributes would miss
        // the conflict in that half of the rounds.
        ASSERT_EQ(m.Circle->MetaAttributes()->Get(u"Size")->BaseAttribute() != nullptr, baseSize);
        EXPECT_EQ(MessageOf<EMetaDataException>([&] {
                    auto* tile = Sys::Make<TShapeType>(m.Guard.Model, m.Table, u"Tile", with({name, Int, u"SIZE"}),
                                                       m.Shape, early);
                    if (!early) tile->Attach();
                  }),
                  refused + name + u" (Integer)");
        // Circle alone is left under the shape; the refused Tile is in neither the direct nor the
        // full list.
        EXPECT_EQ(m.Shape->Inheritance()->DerivedMetaTypes()->Count(), 1);
        EXPECT_EQ(m.Shape->Inheritance()->AllDerivedMetaTypes()->Count(), 1);
        // Find and not Get, since no Tile is one of the expected outcomes: refused while being
        // made, the type is gone from the model; refused by the later Attach, it stays in the
        // model without an inheritance record.
        TMappedMetaType* tile = m.Guard->MetaTypes()->Find(u"Tile");
        if (early)
          EXPECT_EQ(tile, nullptr);
        else
          EXPECT_EQ(tile->Inheritance(), nullptr);
      }

  // The same data type is accepted, under any name; each attribute knows
  // the others that read its column.
  for (bool baseSize : {false, true}) {
    SCOPED_TRACE(baseSize ? "the circle's Size derived" : "the circle's Size its own");
    TModel m = makeModel(baseSize);
    TMappedMetaType* disc =
        Sys::Make<TShapeType>(m.Guard.Model, m.Table, u"Disc", with({u"Size", Dbl, u"SIZE"}), m.Shape, true);
    auto* ring = Sys::Make<TShapeType>(m.Guard.Model, m.Table, u"Ring", with({u"Width", Dbl, u"SIZE"}), m.Shape, false);
    ring->Attach();
    // Circle, Disc and Ring. Ring was attached after it was made and counts like the other two.
    EXPECT_EQ(m.Shape->Inheritance()->AllDerivedMetaTypes()->Count(), 3);
    auto* size = static_cast<TMappedAttribute*>(disc->MetaAttributes()->Get(u"Size"));
    // The attributes come in the order of the hierarchy, with the asking one among them: Circle's,
    // Disc's and Ring's. The parentheses around the array are needed because braces do not shield
    // commas from the preprocessor, which would otherwise pass the macro too many arguments.
    EXPECT_EQ(size->SharedColumnAttributes(), (TMetaAttributeArray{m.Circle->MetaAttributes()->Get(u"Size"), size,
                                                                   ring->MetaAttributes()->Get(u"Width")}));
    auto* id = static_cast<TMappedAttribute*>(m.Shape->MetaAttributes()->Get(u"Id"));
    // The ID column is read by four attributes: the Id of the shape itself and those of Circle,
    // Disc and Ring.
    EXPECT_EQ(id->SharedColumnAttributes().size(), 4u);
  }
}
