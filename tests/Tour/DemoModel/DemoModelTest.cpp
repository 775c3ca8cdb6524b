// The demonstration model without a database: the shape of the code-built
// model "Demo" and of the models the attribute scan builds from the mapped
// classes and plain objects, the setters' length check, the three
// contexts' constructors, and the typed expressions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Demo.AttributeClasses.h"
#include "Demo.AttributeContext.h"
#include "Demo.Classes.h"
#include "Demo.Context.h"
#include "Demo.ObjectContext.h"
#include "Demo.Objects.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Errors.h"
#include "Sys.Exceptions.h"
#include "TestSupport.h"

namespace {

using namespace Ferrin;
using Sys::String;
using TNames = std::vector<std::string>;

// Keeps the list's own order, so the comparisons below check order as well as content. It fits
// whatever list offers Count() and an Items(i) whose elements have a Name(); an empty list gives
// an empty vector.
template <class List>
TNames NamesOf(const List* L) {
  TNames names;
  for (int i = 0; i < L->Count(); ++i) names.push_back(L->Items(i)->Name().ToUtf8());
  return names;
}

TMetaModel* ModelNamed(const char16_t* Name) { return GetMetaModelList()->Get(Name); }

// ------------------------------------------------------------ the models

TEST(DemoModelTest, TheCodeBuiltModelMapsDeptAndEmpWithTheirAttributes) {
  Demo::TDemoModel* m = Demo::GlobalDemoModel;
  // Ends the test if the model was not built, because everything below reads through m.
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Name(), u"Demo");
  EXPECT_EQ(ModelNamed(u"Demo"), m);
  EXPECT_EQ(NamesOf(m->DBDept()->MetaColumns()), (TNames{"DEPTNO", "DNAME", "LOC"}));
  EXPECT_EQ(NamesOf(m->DBEmp()->MetaColumns()),
            (TNames{"EMPNO", "ENAME", "JOB", "MGR", "HIREDATE", "SAL", "COMM", "DEPTNO"}));
  // The table's column carries no data type itself: EMPNO reads Unknown here, while the attribute
  // Empno mapped to it is Integer in the rows below.
  EXPECT_EQ(m->DBEmp()->MetaColumns()->Items(0)->DataType(), DataTypes::Unknown);
  EXPECT_EQ(m->Dept()->MetaTable(), m->DBDept());
  EXPECT_EQ(m->Emp()->EntityClass(), Demo::Classes::TEmp::StaticClass());
  // One association serves both directions, Emp.Dept and Dept.Emps; its ends are checked at the
  // end of this test.
  EXPECT_EQ(m->MetaAssociations()->Count(), 1);

  // Attribute, data type, nullable record, column, can be null, length,
  // server data type.
  struct TRow {
    TMappedAttribute* Attribute;
    const char* Name;
    DataTypeCode Type;
    // Independent of CanBeNull. Dname has false and true: its column accepts null though its type
    // is no nullable record. Mgr has true for both, Dept's Deptno false for both.
    bool NullableType;
    const char* Column;
    bool CanBeNull;
    // Only the string attributes have a length, such as 14 for Dname; the others expect NotGiven.
    int32_t Length;
    const char* Server;
  };
  const Demo::TDeptMetaType* d = m->Dept();
  const Demo::TEmpMetaType* e = m->Emp();
  const TRow rows[] = {
      {d->Deptno(), "Deptno", DataTypes::Integer, false, "DEPTNO", false, NotGiven, "INTEGER NOT NULL"},
      {d->Dname(), "Dname", DataTypes::String, false, "DNAME", true, 14, "VARCHAR(14)"},
      {d->Loc(), "Loc", DataTypes::String, false, "LOC", true, 13, "VARCHAR(13)"},
      {e->Empno(), "Empno", DataTypes::Integer, false, "EMPNO", false, NotGiven, "INTEGER NOT NULL"},
      {e->Ename(), "Ename", DataTypes::String, false, "ENAME", true, 10, "VARCHAR(10)"},
      {e->Job(), "Job", DataTypes::String, false, "JOB", true, 9, "VARCHAR2(9)"},
      {e->Mgr(), "Mgr", DataTypes::Integer, true, "MGR", true, NotGiven, "INTEGER"},
      {e->Hiredate(), "Hiredate", DataTypes::DateTime, true, "HIREDATE", true, NotGiven, "TIMESTAMP"},
      {e->Sal(), "Sal", DataTypes::Double, true, "SAL", true, NotGiven, "REAL"},
      {e->Comm(), "Comm", DataTypes::Double, true, "COMM", true, NotGiven, "REAL"},
      {e->Deptno(), "Deptno", DataTypes::Integer, true, "DEPTNO", true, NotGiven, "INTEGER"},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Column);
    TMappedAttribute* a = r.Attribute;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Name().ToUtf8(), r.Name);
    EXPECT_EQ(a->DataType(), r.Type);
    EXPECT_EQ(a->NullableType(), r.NullableType);
    // Compares pointers, not names: the attribute must hold the very column object of its own
    // type's table. Emp and Dept both have a DEPTNO, and each Deptno must lead to the one in its
    // own table.
    EXPECT_EQ(a->MetaColumn(), a->MetaType()->MetaTable()->MetaColumns()->Get(TestSupport::S(r.Column)));
    EXPECT_EQ(a->CanBeNull(), r.CanBeNull);
    EXPECT_EQ(a->Lenght(), r.Length);
    EXPECT_EQ(a->ServerDataType().ToUtf8(), r.Server);
    EXPECT_FALSE(a->IsReadOnly() || a->IsUnique());
  }

  // Keys with table generators that fire on create; the association's two
  // ends in the typed fields.
  for (TMappedAttribute* key : {d->Deptno(), e->Empno()}) {
    SCOPED_TRACE(key->Name().ToUtf8());
    EXPECT_TRUE(key->IsPrimaryKey());
    // The cast gives null for a missing generator as well as for one of another class, and the
    // assertion stops the test before the next line would use it.
    ASSERT_NE(dynamic_cast<TTableMetaKeyGenerator*>(key->KeyGenerator()), nullptr);
    EXPECT_EQ(key->KeyGenerator()->GeneratorFires(), TGeneratorFires::gfOnCreate);
  }
  EXPECT_EQ(e->Dept(), e->MetaReferences()->Get(u"Dept"));
  EXPECT_EQ(d->Emps(), d->MetaCollections()->Get(u"Emps"));
  // MetaType() of an end is the type it leads to, not the one that owns it: the reference held by
  // Emp gives Dept, the collection held by Dept gives Emp.
  EXPECT_EQ(e->Dept()->MetaType(), d);
  EXPECT_EQ(d->Emps()->MetaType(), e);
  EXPECT_EQ(e->Dept()->MetaAssociation()->DeleteRule(), TDeleteRule::drCascade);
  EXPECT_EQ(e->Dept()->MetaAssociation()->SaveRule(), TSaveRule::srCascade);
}

TEST(DemoModelTest, EveryStyleGivesTheSameTypesMembersAndKeys) {
  for (const char16_t* name : {u"Demo", u"DemoEntity", u"DemoObject"}) {
    SCOPED_TRACE(String(name).ToUtf8());
    TMetaModel* m = ModelNamed(name);
    EXPECT_EQ(NamesOf(m->MetaTypes()), (TNames{"Dept", "Emp"}));
    TMappedMetaType* dept = m->GetMetaType(u"Dept");
    TMappedMetaType* emp = m->GetMetaType(u"Emp");
    EXPECT_EQ(dept->MetaTable()->Name(), u"DEPT");
    EXPECT_EQ(emp->MetaTable()->Name(), u"EMP");
    EXPECT_EQ(NamesOf(dept->MetaAttributes()), (TNames{"Deptno", "Dname", "Loc"}));
    EXPECT_EQ(NamesOf(emp->MetaAttributes()),
              (TNames{"Empno", "Ename", "Job", "Mgr", "Hiredate", "Sal", "Comm", "Deptno"}));
    // Asserted rather than expected, so that Items(0) is not read from an empty list.
    ASSERT_EQ(dept->MetaCollections()->Count(), 1);
    EXPECT_EQ(dept->MetaCollections()->Items(0)->SimpleName(), u"Emps");
    ASSERT_EQ(emp->MetaReferences()->Count(), 1);
    EXPECT_EQ(emp->MetaReferences()->Items(0)->SimpleName(), u"Dept");
    EXPECT_EQ(NamesOf(dept->MetaKey()->MetaAttributes()), TNames{"Deptno"});
    EXPECT_EQ(NamesOf(emp->MetaKey()->MetaAttributes()), TNames{"Empno"});
    EXPECT_EQ(emp->MetaAttributes()->Get(u"Ename")->Lenght(), 10);
    // Asks only that some generator exists in each style; its class and when it fires are checked
    // for the code-built model alone, in the test above.
    EXPECT_NE(emp->MetaAttributes()->Get(u"Empno")->KeyGenerator(), nullptr);
  }
  EXPECT_EQ(ModelNamed(u"DemoEntity")->GetMetaType(u"Dept")->EntityClass(),
            Demo::AttributeClasses::TDept::StaticClass());
  EXPECT_EQ(ModelNamed(u"DemoObject")->GetMetaType(u"Emp")->EntityClass(), Demo::Objects::TEmp::StaticClass());
}

// ------------------------------------------------------------ setters

template <class TEmp>
void ExpectEnameLengthChecked() {
  // Works on a bare entity without a context, so the length check has to come from the entity and
  // its mapping, with no connection involved.
  TEmp* emp = Sys::Make<TEmp>();
  const String eleven = u"ABCDEFGHIJK", ten = u"ABCDEFGHIJ";
  EXPECT_EQ(TestSupport::MessageOf<EValueException>([&] { emp->SetEname(eleven); }),
            u"[TEntityAttribute]\r\n\r\nValue is too long");
  // The refused value must leave no trace: the length check has to run before the value is stored
  // and before the attribute is marked as modified.
  EXPECT_EQ(emp->Ename(), u"");
  EXPECT_FALSE(emp->AttributeByName(u"Ename")->IsModified());
  // Ten characters equal the mapped length of Ename, so the limit is inclusive: 10 passes and 11
  // fails.
  emp->SetEname(ten);
  EXPECT_EQ(emp->Ename(), ten);
  EXPECT_TRUE(emp->AttributeByName(u"Ename")->IsModified());
  Sys::Free(emp);
}

TEST(DemoModelTest, AnEnameOfElevenCharactersIsRefusedAndOfTenStoredAndMarkedModified) {
  {
    SCOPED_TRACE("code-mapped");
    ExpectEnameLengthChecked<Demo::Classes::TEmp>();
  }
  {
    SCOPED_TRACE("attribute-mapped");
    ExpectEnameLengthChecked<Demo::AttributeClasses::TEmp>();
  }
}

TEST(DemoModelTest, TheEntitiesOfEachStyleTakeTheMetaTypeOfTheirModel) {
  Demo::Classes::TDept* code = Sys::Make<Demo::Classes::TDept>();
  // The qualified call runs the base class's MetaType(), the plain call below the one TDept itself
  // offers; both must give the same object.
  EXPECT_EQ(code->TEntity::MetaType(), Demo::GlobalDemoModel->Dept());
  EXPECT_EQ(code->MetaType(), Demo::GlobalDemoModel->Dept());
  Demo::AttributeClasses::TDept* mapped = Sys::Make<Demo::AttributeClasses::TDept>();
  EXPECT_EQ(mapped->TEntity::MetaType(), ModelNamed(u"DemoEntity")->GetMetaType(u"Dept"));
  mapped->SetDeptno(50);
  // Set through the typed setter and read back by attribute name two lines down, which shows that
  // both ways reach the same value.
  mapped->SetLoc(u"LIMA");
  EXPECT_EQ(mapped->Deptno(), 50);
  EXPECT_EQ(mapped->AttributeByName(u"Loc")->AsString(), u"LIMA");
  Sys::Free(code);
  Sys::Free(mapped);
}

// ------------------------------------------------------------ contexts

TEST(DemoModelTest, EveryConstructorOfTheThreeContextsLeavesTheNullableOptionsOff) {
  Sys::TComponent* owner = Sys::Make<Sys::TComponent>(nullptr);
  TEntityConnection* conn = Sys::Make<TEntityConnection>(nullptr);
  TMetaModel* demo = ModelNamed(u"Demo");
  TMetaModel* entity = ModelNamed(u"DemoEntity");
  TMetaModel* object = ModelNamed(u"DemoObject");
  // The six constructors of one unit's context, in the order they are
  // declared, with the model each must end with.
  struct TCase {
    // Deferred, so that each context is made inside the checking loop, under the trace that names
    // its index.
    std::function<TDataContext*()> Make;
    TMetaModel* Model;
  };
  std::vector<TCase> all;
  // The stored functions run after add has returned, so those that need M copy it. The captures by
  // reference reach owner and conn, which live until the end of the test.
  const auto add = [&]<class C>(TMetaModel* M) {
    all.push_back({[&] { return Sys::Make<C>(owner); }, M});
    all.push_back({[&] { return Sys::Make<C>(owner, conn); }, M});
    all.push_back({[&, M] { return Sys::Make<C>(owner, M, conn); }, M});
    all.push_back({[] { return Sys::Make<C>(); }, M});
    all.push_back({[&] { return Sys::Make<C>(conn); }, M});
    all.push_back({[&, M] { return Sys::Make<C>(M, conn); }, M});
  };
  // The class cannot be deduced from the argument, so the lambda's call operator is named with its
  // template argument spelled out.
  add.operator()<Demo::Context::TDemoContext>(demo);
  add.operator()<Demo::AttributeContext::TDemoContext>(entity);
  add.operator()<Demo::ObjectContext::TDemoContext>(object);
  int index = 0;
  for (const TCase& c : all) {
    // Units in the order Demo.Context, Demo.AttributeContext,
    // Demo.ObjectContext; six constructors each.
    SCOPED_TRACE(index++);
    TDataContext* ctx = c.Make();
    EXPECT_FALSE(ctx->Options()->AllowNullableString());
    EXPECT_FALSE(ctx->Options()->AllowNullableBytes());
    // Four of the six constructors take no model, so there the context has to find the model of
    // its own unit.
    EXPECT_EQ(ctx->GetModel(), c.Model);
    // Contexts made with an owner are left for the owner to free; freeing them here too would
    // release them twice. The others belong to nobody and go now.
    if (ctx->Owner() != owner) Sys::Free(ctx);
  }
  EXPECT_EQ(all.size(), 18u);
  // Takes along the nine contexts left to it, three for each unit. The connection goes after them
  // because six of those were given it.
  Sys::Free(owner);
  Sys::Free(conn);
}

TEST(DemoModelTest, TheCodeContextReportsTheModelDemoWhateverModelItWasGiven) {
  // The model passed in is a different one on purpose, and there is no connection; the context
  // must still answer with its own model.
  auto* ctx = Sys::Make<Demo::Context::TDemoContext>(ModelNamed(u"DemoObject"), nullptr);
  EXPECT_EQ(ctx->GetModel()->Name(), u"Demo");
  EXPECT_EQ(ctx->Model(), Demo::GlobalDemoModel);
  Sys::Free(ctx);
}

// ------------------------------------------------------ typed expressions

// The names of a meta expression's chain, from the step up to the root.
TNames Chain(Sys::Ref<IMetaExpression> X) {
  TNames names;
  // Each turn replaces X with its parent. A root has none, which ends the loop, so the root's name
  // comes last.
  for (; X; X = X->Parent()) names.push_back(X->MetaData()->Name().ToUtf8());
  return names;
}

template <class Context>
void ExpectExpressionShapes() {
  auto* ctx = Sys::Make<Context>();
  const auto dept = ctx->Dept();
  // Dept.Emps.RowTypeEmp.Sal: attribute, row type, collection, root.
  const TExpression sal = dept->Emps()->RowTypeEmp()->Sal();
  const auto rowType = dept->Emps()->RowTypeEmp();
  // The walk starts at the row type, so Sal is not in it. A collection or reference step carries
  // its qualified name, "Dept.Emps", where SimpleName() would give "Emps".
  EXPECT_EQ(Chain(Sys::Ref<IMetaExpression>(rowType.Get())), (TNames{"Emp", "Dept.Emps", "Dept"}));
  EXPECT_EQ(Chain(Sys::Ref<IMetaExpression>(ctx->Emp()->Dept().Get())), (TNames{"Emp.Dept", "Emp"}));
  // The attribute must be the object from this context's own model, so the same check holds for
  // all three styles.
  EXPECT_EQ(sal.Member(), ctx->GetModel()->GetMetaType(u"Emp")->MetaAttributes()->Get(u"Sal"));
  // Roots are new each time; UniqueDept marks this one and answers it.
  const auto other = ctx->Dept();
  EXPECT_NE(dept.Get(), other.Get());
  EXPECT_EQ(dept->Parent(), nullptr);
  // Has to be read before UniqueDept is called, because that call changes this expression itself
  // instead of returning a marked copy.
  EXPECT_FALSE(dept->IsUnique());
  EXPECT_EQ(dept->UniqueDept().Get(), dept.Get());
  EXPECT_TRUE(dept->IsUnique());
  EXPECT_FALSE(other->IsUnique());
  EXPECT_EQ(ctx->Emp()->UniqueEmp()->IsUnique(), true);
  EXPECT_EQ(dept->Model(), ctx->GetModel());
  Sys::Free(ctx);
}

TEST(DemoModelTest, TypedExpressionsChainToTheirRootInEveryStyle) {
  {
    SCOPED_TRACE("Demo.Linq");
    ExpectExpressionShapes<Demo::Context::TDemoContext>();
  }
  {
    SCOPED_TRACE("Demo.AttributeLinq");
    ExpectExpressionShapes<Demo::AttributeContext::TDemoContext>();
  }
  {
    SCOPED_TRACE("Demo.ObjectLinq");
    ExpectExpressionShapes<Demo::ObjectContext::TDemoContext>();
  }
}

TEST(DemoModelTest, ACodeModelExpressionOverAnotherModelIsAnInvalidCast) {
  TMetaModel* entity = ModelNamed(u"DemoEntity");
  // Built by hand, since the code context reports the model Demo whatever it is given and so could
  // not pair this class with another model.
  const Sys::Ref<Demo::Linq::IDeptExpression> dept(
      Sys::Make<Demo::Linq::TDeptExpression>(entity, entity->GetMetaType(u"Dept")));
  // Making the expression succeeds; the mismatch only shows when a member is asked for, be it an
  // attribute or a collection.
  EXPECT_THROW(dept->Deptno(), Sys::EInvalidCast);
  EXPECT_THROW(dept->Emps(), Sys::EInvalidCast);
  // The attribute-mapped style finds its members by name in any model that
  // has them.
  const Sys::Ref<Demo::AttributeLinq::IDeptExpression> byName(
      Sys::Make<Demo::AttributeLinq::TDeptExpression>(Demo::GlobalDemoModel, Demo::GlobalDemoModel->Dept()));
  // The reverse pairing works: the lookup by name ends at the same attribute object that the
  // code-built model holds in its typed field.
  EXPECT_EQ(byName->Loc().Member(), Demo::GlobalDemoModel->Dept()->Loc());
}

}  // namespace
