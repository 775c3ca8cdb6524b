// The object context over attribute-mapped plain departments and
// employees: objects are created, attached, found by key, condition and
// query, listed (an object changed directly by its own values), saved with
// change detection (a member changed directly is stored, an unchanged
// object causes no statement), cancelled, deleted and reloaded, on SQLite,
// PostgreSQL and MariaDB; and the errors of classes
// and entities without mapping, and of objects another context holds.
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Ferrin.Cache.h"
#include "Ferrin.Context.h"
#include "DataContextSupport.h"
#include "Data.DB.Fields.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.DataProvider.DBX.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Linq.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.NullableTypes.h"
#include "Ferrin.ObjectContext.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "Platform/DbRoads.h"
#include "Sys.Rtti.h"
#include "Sys.Variants.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::MessageOf;

namespace {

// ------------------------------------------------------------ the classes

class TOCDept : public Sys::TObject {
  SYS_CLASS_FACTORY(TOCDept, Sys::TObject)
 public:
  ~TOCDept() override { ++Destroyed; }
  int32_t FDeptno = 0;
  String FDname;
  StringNullable FLoc;
  static inline int Destroyed = 0;
};

class TOCEmp : public Sys::TObject {
  SYS_CLASS_FACTORY(TOCEmp, Sys::TObject)
 public:
  int32_t FEmpno = 0;
  String FEname;
  IntegerNullable FDeptno;
  double FSal = 0;
};

// Registered, but with no mapping.
class TOCLoose : public Sys::TObject {
  SYS_CLASS_FACTORY(TOCLoose, Sys::TObject)
};

TOCDept* AsDept(Sys::TObject* O) { return dynamic_cast<TOCDept*>(O); }
TOCEmp* AsEmp(Sys::TObject* O) { return dynamic_cast<TOCEmp*>(O); }

// ------------------------------------------------------- counted statements

// The dbExpress provider, counting the statements it runs and opens.
inline int Statements = 0;

class TOCCountingQuery : public TDBXQueryProvider {
  SYS_CLASS(TOCCountingQuery, TDBXQueryProvider)
 public:
  using inherited::inherited;
  void DoOpen() override {
    ++Statements;
    TDBXQueryProvider::DoOpen();
  }
  int DoExecute() override {
    ++Statements;
    return TDBXQueryProvider::DoExecute();
  }
  // The statements Execute runs by its planned road, past DoExecute.
  std::optional<int> ExecuteValues(const String& Text, TFRParams* Params) override {
    const std::optional<int> served = TDBXQueryProvider::ExecuteValues(Text, Params);
    Statements += served ? 1 : 0;
    return served;
  }
};

class TOCCountingProvider : public TDBXDataProvider {
  SYS_CLASS(TOCCountingProvider, TDBXDataProvider)
 public:
  using inherited::inherited;
  static TQueryProviderClass GetQueryProviderClass() { return TOCCountingQuery::StaticMeta(); }
  static String ProviderName() { return u"ObjectCounting"; }
};

// ------------------------------------------------------------ the fixtures

// The classes registered for the test and the process-wide meta-entity
// managers rebuilt over them (the object context takes a class's meta type
// from the global manager); afterwards the managers come back over the
// test units' own registrations.
class ObjectModelTest : public ::testing::Test {
 protected:
  ObjectModelTest() {
    using enum TColumnAttributeOption;
    using Sys::operator""_S;
    FinalizeMetaEntityUnit();
    Sys::Rtti::Register<TOCDept>()
        .Attr<TableAttribute>(u"DEPT")
        .Attr<ModelAttribute>(ModelName)
        .Attr<KeyAttribute>(u"FDeptno")
        .Field(u"FDeptno", &TOCDept::FDeptno)
        .Attr<ColumnAttribute>(u"DEPTNO"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Field(u"FDname", &TOCDept::FDname)
        .Attr<ColumnAttribute>(u"DNAME"_S, 14, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
        .Field(u"FLoc", &TOCDept::FLoc)
        .Attr<ColumnAttribute>(u"LOC"_S, 13, u"HERE"_S, TDefaultExpressionType::etScalar,
                               TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever);
    Sys::Rtti::Register<TOCEmp>()
        .Attr<TableAttribute>(u"EMP")
        .Attr<ModelAttribute>(ModelName)
        .Attr<KeyAttribute>(u"FEmpno")
        .Field(u"FEmpno", &TOCEmp::FEmpno)
        .Attr<ColumnAttribute>(u"EMPNO"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Field(u"FEname", &TOCEmp::FEname)
        .Attr<ColumnAttribute>(u"ENAME"_S, 10, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
        .Field(u"FDeptno", &TOCEmp::FDeptno)
        .Attr<ColumnAttribute>(u"DEPTNO"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
        .Field(u"FSal", &TOCEmp::FSal)
        .Attr<ColumnAttribute>(u"SAL"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever);
    Sys::Rtti::Register<TOCLoose>();
    InitMetaEntityUnit();
    Model = GetMetaModelList()->Get(ModelName);
    Dept = Model->MetaTypes()->Get(TOCDept::StaticClass());
    Emp = Model->MetaTypes()->Get(TOCEmp::StaticClass());
  }
  ~ObjectModelTest() override {
    FinalizeMetaEntityUnit();
    Sys::Free(Model);
  }

  struct TRestore {
    ~TRestore() { InitMetaEntityUnit(); }
  } Restore;
  Sys::Rtti::TRegistrationScope Scope;
  static constexpr const char16_t* ModelName = u"ObjectContextTest";
  TMetaModel* Model;
  TMappedMetaType* Dept;
  TMappedMetaType* Emp;
};

// A context over the demonstration rows, in a SQLite file through the
// counting provider or in a PostgreSQL schema or MariaDB database of the
// test process.
class ObjectContextTest : public ObjectModelTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    DataProviderManager()->RegisterDataProvider(TOCCountingProvider::StaticMeta());
    Db = std::make_unique<DataContextSupport::TDemoDatabase>(GetParam(), *Model, Folder, "objects",
                                                             TOCCountingProvider::ProviderName());
    Conn = Db->Conn;
    if (Conn) Ctx = Sys::Make<TCustomObjectContext>(Model, Conn);
  }
  void TearDown() override {
    if (Ctx) Sys::Free(Ctx);
    Db.reset();
    DataProviderManager()->UnRegisterDataProvider(TOCCountingProvider::StaticMeta());
  }
  bool Counted() const { return std::string(GetParam()) == "SQLite"; }
  void Run(const String& SQL) { Db->Run(SQL); }
  String Q(const String& Name) { return Db->Q(Name); }
  // The stored departments as "10:ACCOUNTING:NEW YORK 20:...".
  std::string Depts() {
    Sys::Ref<IFRCursor> c = Conn->ExecuteCursor(u"select " + Q(u"DEPTNO") + u", " + Q(u"DNAME") + u", " + Q(u"LOC") +
                                                    u" from " + Q(u"DEPT") + u" order by 1",
                                                nullptr);
    std::string text;
    for (; !c->Eof(); c->Next()) {
      if (!text.empty()) text += " ";
      text += std::to_string(c->Fields()->Fields(0)->AsInteger()) + ":" + c->Fields()->Fields(1)->AsString().ToUtf8() +
              ":" + c->Fields()->Fields(2)->AsString().ToUtf8();
    }
    return text;
  }
  TOCDept* GetDept(int Key) { return AsDept(Ctx->GetEntity(TOCDept::StaticClass(), Sys::Variant(Key))); }
  // The statements run by Step (SQLite only: -1 elsewhere).
  template <class F>
  int StatementsOf(F&& Step) {
    const int before = Statements;
    Step();
    return Counted() ? Statements - before : -1;
  }
  static std::string Deptnos(IObjectEnumerable<Sys::TObject>* Items) {
    std::string text;
    for (int i = 0; i < Items->Count(); ++i) text += std::to_string(AsDept(Items->GetItem(i))->FDeptno) + " ";
    return text;
  }

  TestSupport::TTempFolder Folder;
  std::unique_ptr<DataContextSupport::TDemoDatabase> Db;
  TEntityConnection* Conn = nullptr;
  TCustomObjectContext* Ctx = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Roads, ObjectContextTest, ::testing::Values("SQLite", "PostgreSQL", "MySQL"));

// ------------------------------------------------------------------ tests

// The three forms of a meta type (mapped type, meta type expression,
// class) find the same cached object by key, condition expression and
// condition text; a miss is nil.
TEST_P(ObjectContextTest, ObjectsAreFoundByKeyConditionAndTextInEveryForm) {
  Sys::Ref<IMetaType> deptExpr = Ctx->GetIMetaType(u"OCDept");
  TOCDept* sales = GetDept(30);
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(sales->FDname, u"SALES");
  EXPECT_EQ(sales->FLoc.Value(), u"CHICAGO");
  EXPECT_TRUE(Ctx->IsAttached(sales));
  const Sys::Variant key(30);
  EXPECT_EQ(Ctx->GetEntity(Dept, key), sales);
  EXPECT_EQ(Ctx->GetEntity(deptExpr, key), sales);
  EXPECT_EQ(Ctx->GetEntity(TOCDept::StaticClass(), std::span<const Sys::Variant>(&key, 1)), sales);
  EXPECT_EQ(Ctx->GetEntity(TOCDept::StaticClass(), deptExpr->AttributeByName(u"Dname") == u"SALES"), sales);
  EXPECT_EQ(Ctx->GetEntity(deptExpr, String(u"Loc = 'CHICAGO'")), sales);
  EXPECT_EQ(Ctx->GetEntity(Dept, String(u"Dname = 'NOBODY'")), nullptr);
  EXPECT_EQ(GetDept(99), nullptr);
  // A second context of the same connection has its own object.
  TCustomObjectContext* other = Sys::Make<TCustomObjectContext>(Model, Conn);
  TOCDept* otherSales = AsDept(other->GetEntity(Dept, key));
  EXPECT_NE(otherSales, sales);
  EXPECT_EQ(otherSales->FDname, u"SALES");
  EXPECT_EQ(Ctx->ToCachedItem(otherSales), nullptr);
  Sys::Free(other);
}

// A query passes no meta type: the compiled statement's type decides. A
// selected meta type, or everything of it, gives the plain objects; chosen
// columns give a free-form row.
TEST_P(ObjectContextTest, QueriesAnswerTheStatementsOwnType) {
  Sys::Ref<IMetaType> emp = Ctx->GetIMetaType(u"OCEmp");
  TOCEmp* allen = AsEmp(Ctx->GetEntity(Linq().From(emp).Where(emp->AttributeByName(u"Empno") == 7499).Select(emp)));
  ASSERT_NE(allen, nullptr);
  EXPECT_EQ(allen->FEname, u"ALLEN");
  EXPECT_EQ(allen->FDeptno.Value(), 30);
  EXPECT_EQ(Ctx->GetEntity(Emp, Sys::Variant(7499)), allen);
  EXPECT_EQ(Ctx->GetEntity(Linq().From(emp).Where(emp->AttributeByName(u"Empno") == 7499).Select()), allen);
  Sys::TObject* row = Ctx->GetEntity(Linq()
                                         .From(emp)
                                         .Where(emp->AttributeByName(u"Empno") == 7499)
                                         .Select({emp->AttributeByName(u"Empno"), emp->AttributeByName(u"Ename")}));
  auto* unmapped = dynamic_cast<TUnmappedEntity*>(row);
  ASSERT_NE(unmapped, nullptr);
  EXPECT_EQ(Ctx->GetEntityMetaType(unmapped), unmapped->MetaType());
  ASSERT_NE(Ctx->ToCachedItem(unmapped), nullptr);
  EXPECT_EQ(Ctx->ToCachedItem(unmapped)->Entity(), unmapped);
  EXPECT_EQ(Ctx->GetEntity(Linq().From(emp).Where(emp->AttributeByName(u"Empno") == 1).Select(emp)), nullptr);

  Sys::Ref<IObjectEnumerable<Sys::TObject>> ofThirty =
      Ctx->GetEntities(Linq().From(emp).Where(emp->AttributeByName(u"Deptno") == 30).Select(emp));
  ASSERT_EQ(ofThirty->Count(), 2);
  EXPECT_EQ(ofThirty->GetItem(0), allen);
  EXPECT_EQ(AsEmp(ofThirty->GetItem(1))->FEname, u"WARD");
}

// Lists in key order, by class, condition and text, with the new objects
// of the context; a created object stays detached until it is attached or
// saved, and saving it stores it.
TEST_P(ObjectContextTest, CreatedObjectsAreListedAndStored) {
  auto* ops = AsDept(Ctx->CreateEntity(TOCDept::StaticClass(), Sys::Variant(50)));
  ASSERT_NE(ops, nullptr);
  EXPECT_EQ(ops->FDeptno, 50);
  EXPECT_FALSE(Ctx->IsAttached(ops));
  ops->FDname = u"OPERATIONS";
  Ctx->Attach(ops);
  EXPECT_TRUE(Ctx->IsAttached(ops));
  EXPECT_EQ(Deptnos(Ctx->GetEntities(TOCDept::StaticClass()).Get()), "10 20 30 50 ");
  EXPECT_EQ(Deptnos(Ctx->GetEntities(Dept, String(u"Deptno > 15")).Get()), "20 30 50 ");
  Sys::Ref<IMetaType> deptExpr = Ctx->GetIMetaType(u"OCDept");
  EXPECT_EQ(Deptnos(Ctx->GetEntities(deptExpr, deptExpr->AttributeByName(u"Loc") == u"DALLAS").Get()), "20 ");
  EXPECT_EQ(Depts(), "10:ACCOUNTING:NEW YORK 20:RESEARCH:DALLAS 30:SALES:CHICAGO");

  EXPECT_EQ(StatementsOf([&] { Ctx->Save(ops); }), Counted() ? 1 : -1);
  EXPECT_EQ(Depts(), "10:ACCOUNTING:NEW YORK 20:RESEARCH:DALLAS 30:SALES:CHICAGO 50:OPERATIONS:HERE");

  // Saving a detached object attaches it; an attached one is created so.
  auto* lab = AsDept(Ctx->CreateEntity(Dept, Sys::Variant(60)));
  lab->FDname = u"LAB";
  Ctx->Save(lab);
  EXPECT_TRUE(Ctx->IsAttached(lab));
  auto* store = AsDept(Ctx->CreateAttachedEntity(deptExpr, Sys::Variant(70)));
  EXPECT_TRUE(Ctx->IsAttached(store));
  store->FDname = u"STORE";
  Ctx->SubmitChanges();
  EXPECT_EQ(Depts(),
            "10:ACCOUNTING:NEW YORK 20:RESEARCH:DALLAS 30:SALES:CHICAGO 50:OPERATIONS:HERE 60:LAB:HERE 70:STORE:HERE");
  EXPECT_EQ(GetDept(70), store);
}

// Change detection: a member changed directly (no setter told the library)
// is stored by Save and undone by Cancel; an unchanged object causes no
// statement.
TEST_P(ObjectContextTest, SaveAndCancelCompareTheMembersWithTheStoredRow) {
  TOCDept* research = GetDept(20);
  ASSERT_NE(research, nullptr);
  EXPECT_EQ(StatementsOf([&] { Ctx->Save(research); }), Counted() ? 0 : -1);

  research->FLoc = u"BOSTON";
  EXPECT_EQ(StatementsOf([&] { Ctx->Save(research); }), Counted() ? 1 : -1);
  EXPECT_EQ(Depts(), "10:ACCOUNTING:NEW YORK 20:RESEARCH:BOSTON 30:SALES:CHICAGO");
  EXPECT_EQ(StatementsOf([&] { Ctx->Save(research); }), Counted() ? 0 : -1);

  research->FDname = u"LAB";
  research->FLoc = StringNullable();
  EXPECT_EQ(StatementsOf([&] { Ctx->Cancel(research); }), Counted() ? 0 : -1);
  EXPECT_EQ(research->FDname, u"RESEARCH");
  EXPECT_EQ(research->FLoc.Value(), u"BOSTON");
  EXPECT_EQ(Ctx->ToCachedItem(research)->UpdateState(), TUpdateState::usNone);

  // A null written into a member is stored as null.
  research->FLoc = StringNullable();
  Ctx->Save(research);
  EXPECT_EQ(Depts(), "10:ACCOUNTING:NEW YORK 20:RESEARCH: 30:SALES:CHICAGO");
}

// Submitting and rejecting all changes take in the objects whose members
// were changed directly.
TEST_P(ObjectContextTest, SubmitAndRejectTakeInDirectChanges) {
  TOCDept* accounting = GetDept(10);
  TOCDept* sales = GetDept(30);
  accounting->FLoc = u"BOSTON";
  sales->FDname = u"MARKETING";
  Ctx->RejectChanges();
  EXPECT_EQ(accounting->FLoc.Value(), u"NEW YORK");
  EXPECT_EQ(sales->FDname, u"SALES");

  accounting->FLoc = u"BOSTON";
  EXPECT_EQ(StatementsOf([&] { Ctx->SubmitChanges(); }), Counted() ? 1 : -1);
  EXPECT_EQ(Depts(), "10:ACCOUNTING:BOSTON 20:RESEARCH:DALLAS 30:SALES:CHICAGO");
  EXPECT_EQ(StatementsOf([&] { Ctx->SubmitChanges(); }), Counted() ? 0 : -1);
}

// SMITH moved into department 30 and ALLEN out of it, and SMITH renamed
// SMYTHE, through their members alone (nothing saved): every list read
// afresh takes them by their own values, as a look-up by key does, and so
// does a look-up that only the changed members satisfy.
TEST_P(ObjectContextTest, AnObjectChangedThroughItsMembersIsListedByItsOwnValues) {
  Sys::Ref<IMetaType> emp = Ctx->GetIMetaType(u"OCEmp");
  ASSERT_EQ(Ctx->GetEntities(Emp)->Count(), 3);
  TOCEmp* smith = AsEmp(Ctx->GetEntity(Emp, Sys::Variant(7369)));
  TOCEmp* allen = AsEmp(Ctx->GetEntity(Emp, Sys::Variant(7499)));
  smith->FDeptno = 30;
  smith->FEname = u"SMYTHE";
  allen->FDeptno = 20;
  TEntityKey key(ToMetaAttributeArray(Emp->MetaAttributes()->Get(u"Deptno")));
  key.LoadFrom(Sys::Variant(30));
  const auto empnos = [](IObjectEnumerable<Sys::TObject>* Items) {
    std::vector<int> keys;
    for (int i = 0; i < Items->Count(); ++i) keys.push_back(AsEmp(Items->GetItem(i))->FEmpno);
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  const struct {
    const char* Name;
    std::function<Sys::Ref<IObjectEnumerable<Sys::TObject>>()> Read;
  } reads[] = {
      {"condition", [&] { return Ctx->GetEntities(Emp, emp->AttributeByName(u"Deptno") == 30); }},
      {"condition's view",
       [&] { return Ctx->GetEntities(Emp, emp->AttributeByName(u"Deptno") == 30)->Where(u"Empno > 0"); }},
      {"key", [&] { return Ctx->GetEntities(&key); }},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(empnos(r.Read().Get()), (std::vector<int>{7369, 7521}));
  }
  EXPECT_EQ(Ctx->GetEntity(Emp, emp->AttributeByName(u"Ename") == u"SMYTHE"), smith);
  // Nothing was stored on the way.
  Ctx->RejectChanges();
  EXPECT_EQ(smith->FEname, u"SMITH");
  EXPECT_EQ(empnos(reads[0].Read().Get()), (std::vector<int>{7499, 7521}));
}

// Cancel and Delete free an object that is not in the context; Delete then
// Cancel restores an object, Delete then Save stores the DELETE.
TEST_P(ObjectContextTest, DeleteCancelAndDetachedObjects) {
  const int destroyed = TOCDept::Destroyed;
  Ctx->Cancel(Ctx->CreateEntity(Dept, Sys::Variant(80)));
  EXPECT_EQ(TOCDept::Destroyed, destroyed + 1);
  Ctx->Delete(Ctx->CreateEntity(Dept, Sys::Variant(81)), true);
  EXPECT_EQ(TOCDept::Destroyed, destroyed + 2);
  Ctx->DeleteAndSave(Ctx->CreateEntity(Dept, Sys::Variant(82)));
  EXPECT_EQ(TOCDept::Destroyed, destroyed + 3);

  TOCDept* sales = GetDept(30);
  Ctx->Delete(sales);
  EXPECT_EQ(Ctx->ToCachedItem(sales)->EntityState(), TEntityState::esDeleted);
  Ctx->Cancel(sales);
  EXPECT_EQ(Ctx->ToCachedItem(sales)->EntityState(), TEntityState::esNormal);
  EXPECT_EQ(GetDept(30), sales);
  EXPECT_EQ(sales->FDname, u"SALES");

  Ctx->Delete(sales, false);
  EXPECT_EQ(StatementsOf([&] { Ctx->Save(sales, false); }), Counted() ? 1 : -1);
  EXPECT_EQ(Depts(), "10:ACCOUNTING:NEW YORK 20:RESEARCH:DALLAS");
  EXPECT_EQ(GetDept(30), nullptr);

  TOCDept* research = GetDept(20);
  Ctx->DeleteAndSave(research, true);
  EXPECT_EQ(Depts(), "10:ACCOUNTING:NEW YORK");
}

// An object that another context holds is refused by Cancel, Delete and
// DeleteAndSave, which take over and free only a detached one, and by Save
// and Attach, which would make two contexts own it: the other context
// keeps its object as it was.
TEST_P(ObjectContextTest, AnotherContextsObjectsAreRefused) {
  std::unique_ptr<TCustomObjectContext, void (*)(TCustomObjectContext*)> other(
      Sys::Make<TCustomObjectContext>(Model, Conn), [](TCustomObjectContext* C) { Sys::Free(C); });
  TOCDept* stored = AsDept(other->GetEntity(TOCDept::StaticClass(), Sys::Variant(30)));
  TOCDept* fresh = AsDept(other->CreateAttachedEntity(Dept, Sys::Variant(90)));
  ASSERT_NE(stored, nullptr);
  const int destroyed = TOCDept::Destroyed;
  const String refused = u"[TCustomObjectContext]\r\n\r\nThe TOCDept object belongs to another context";
  for (TOCDept* theirs : {stored, fresh}) {
    SCOPED_TRACE(theirs->FDeptno);
    DataContextSupport::ExpectEachFreeingStepRefused(Ctx, theirs, refused);
    EXPECT_EQ(MessageOf<EDataContextException>([&] { Ctx->Save(theirs); }), refused);
    EXPECT_EQ(MessageOf<EDataContextException>([&] { Ctx->Attach(theirs); }), refused);
    EXPECT_FALSE(Ctx->IsAttached(theirs));
  }
  EXPECT_EQ(TOCDept::Destroyed, destroyed);
  EXPECT_EQ(other->ToCachedItem(stored)->EntityState(), TEntityState::esNormal);
  EXPECT_EQ(stored->FDname, u"SALES");
  EXPECT_EQ(other->ToCachedItem(fresh)->EntityState(), TEntityState::esNew);
  other->SubmitChanges();
  EXPECT_EQ(Depts(), "10:ACCOUNTING:NEW YORK 20:RESEARCH:DALLAS 30:SALES:CHICAGO 90::HERE");
}

// Reload reads the stored row again over the object's members.
TEST_P(ObjectContextTest, ReloadReadsTheRowAgain) {
  TOCDept* accounting = GetDept(10);
  Run(u"update " + Q(u"DEPT") + u" set " + Q(u"LOC") + u" = 'BOSTON' where " + Q(u"DEPTNO") + u" = 10");
  EXPECT_EQ(GetDept(10)->FLoc.Value(), u"NEW YORK");
  Ctx->Reload(accounting);
  EXPECT_EQ(accounting->FLoc.Value(), u"BOSTON");
  EXPECT_EQ(StatementsOf([&] { Ctx->Save(accounting); }), Counted() ? 0 : -1);
}

// Attaching wires an object to the context once: an object attached
// already keeps the values it holds (the constant default of LOC is not
// written again), so it stays unchanged.
TEST_P(ObjectContextTest, AttachingAnAttachedObjectKeepsItsMembers) {
  TOCDept* accounting = GetDept(10);
  Ctx->Attach(accounting);
  EXPECT_EQ(accounting->FLoc.Value(), u"NEW YORK");
  EXPECT_EQ(StatementsOf([&] { Ctx->Save(accounting); }), Counted() ? 0 : -1);
  EXPECT_EQ(Depts(), "10:ACCOUNTING:NEW YORK 20:RESEARCH:DALLAS 30:SALES:CHICAGO");
}

// The generic forms answer what the untyped forms answer for T's meta type.
TEST_P(ObjectContextTest, GenericFormsAnswerAsTheUntypedOnes) {
  Sys::Ref<IMetaType> emp = Ctx->GetIMetaType(u"OCEmp");
  TPrimaryKey key(Emp);
  key.Values()->GetValue(0)->SetAsInteger(7521);
  struct TCase {
    const char* Name;
    std::function<TOCEmp*()> Typed;
    std::function<Sys::TObject*()> Untyped;
  };
  const TCase cases[] = {
      {"key", [&] { return Ctx->GetEntity<TOCEmp>(&key); }, [&] { return Ctx->GetEntity(&key); }},
      {"key value", [&] { return Ctx->GetEntity<TOCEmp>(Sys::Variant(7369)); },
       [&] { return Ctx->GetEntity(TOCEmp::StaticClass(), Sys::Variant(7369)); }},
      {"missing key value", [&] { return Ctx->GetEntity<TOCEmp>(Sys::Variant(1)); },
       [&] { return Ctx->GetEntity(Emp, Sys::Variant(1)); }},
      {"condition", [&] { return Ctx->GetEntity<TOCEmp>(emp->AttributeByName(u"Ename") == u"ALLEN"); },
       [&] { return Ctx->GetEntity(emp, emp->AttributeByName(u"Ename") == u"ALLEN"); }},
      {"condition text", [&] { return Ctx->GetEntity<TOCEmp>(String(u"Ename = 'WARD'")); },
       [&] { return Ctx->GetEntity(Emp, String(u"Ename = 'WARD'")); }},
      {"query",
       [&] { return Ctx->GetEntity<TOCEmp>(Linq().From(emp).Where(emp->AttributeByName(u"Empno") == 7499).Select(emp)); },
       [&] { return Ctx->GetEntity(Linq().From(emp).Where(emp->AttributeByName(u"Empno") == 7499).Select(emp)); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Typed(), c.Untyped());
  }
  EXPECT_NE(Ctx->GetEntity<TOCEmp>(&key), nullptr);

  TOCDept* made = Ctx->CreateEntity<TOCDept>();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->FLoc.Value(), u"HERE");
  EXPECT_FALSE(Ctx->IsAttached(made));
  Ctx->Cancel(made);
  TOCDept* attached = Ctx->CreateAttachedEntity<TOCDept>();
  EXPECT_TRUE(Ctx->IsAttached(attached));

  // Collections: the same objects in the same order, as a collection of T
  // that is an object collection (no entity view).
  TEntityKey ofThirty(ToMetaAttributeArray(Emp->MetaAttributes()->Get(u"Deptno")));
  ofThirty.Values()->GetValue(0)->SetAsInteger(30);
  struct TListCase {
    const char* Name;
    std::function<Sys::Ref<IObjectEnumerable<TOCEmp>>()> Typed;
    std::function<Sys::Ref<IObjectEnumerable<Sys::TObject>>()> Untyped;
  };
  const TListCase lists[] = {
      {"all", [&] { return Ctx->GetEntities<TOCEmp>(); }, [&] { return Ctx->GetEntities(TOCEmp::StaticClass()); }},
      {"condition", [&] { return Ctx->GetEntities<TOCEmp>(emp->AttributeByName(u"Empno") > 7400); },
       [&] { return Ctx->GetEntities(emp, emp->AttributeByName(u"Empno") > 7400); }},
      {"condition text", [&] { return Ctx->GetEntities<TOCEmp>(u"Deptno = 20"); },
       [&] { return Ctx->GetEntities(Emp, String(u"Deptno = 20")); }},
      {"key", [&] { return Ctx->GetEntities<TOCEmp>(&ofThirty); }, [&] { return Ctx->GetEntities(&ofThirty); }},
  };
  for (const TListCase& c : lists) {
    SCOPED_TRACE(c.Name);
    Sys::Ref<IObjectEnumerable<TOCEmp>> typed = c.Typed();
    Sys::Ref<IObjectEnumerable<Sys::TObject>> untyped = c.Untyped();
    ASSERT_EQ(typed->Count(), untyped->Count());
    EXPECT_GT(typed->Count(), 0);
    for (int i = 0; i < typed->Count(); ++i) EXPECT_EQ(typed->GetItem(i), untyped->GetItem(i));
    EXPECT_NE(dynamic_cast<IObjectCollection<TOCEmp>*>(typed.Get()), nullptr);
    EXPECT_EQ(dynamic_cast<IEntityEnumerable<TOCEmp>*>(typed.Get()), nullptr);
  }
  EXPECT_EQ(Ctx->GetEntities<TOCEmp>(u"Deptno = 20")->First()->FEname, u"SMITH");

  // A key of another meta type is refused before any lookup.
  EXPECT_EQ(MessageOf<EDataContextException>([&] { Ctx->GetEntity<TOCDept>(&key); }),
            u"[TCustomObjectContext]\r\n\r\nInconsistent metatypes\r\n\r\nTOCDept metatype:\r\nOCDept\r\nKey "
            u"metatype:\r\nOCEmp");
}

// ------------------------------------------------------------------ errors

TEST_F(ObjectModelTest, ClassesAndEntitiesWithoutMappingAreRefused) {
  TCustomObjectContext* ctx = Sys::Make<TCustomObjectContext>(Model, nullptr);
  EXPECT_EQ(ctx->GetClassMetaType(TOCDept::StaticClass()), Dept);
  EXPECT_EQ(ctx->GetClassMetaType(TEntity::StaticClass()), nullptr);
  EXPECT_EQ(ctx->GetClassMetaType(TUnmappedEntity::StaticClass()), nullptr);
  EXPECT_EQ(MessageOf<EEntityException>([&] { ctx->GetClassMetaType(TOCLoose::StaticClass()); }),
            u"[TCustomObjectContext]\r\n\r\nTOCLoose: the class does not have an entity attrributes");
  EXPECT_EQ(MessageOf<EEntityException>([&] { ctx->CreateEntity(TOCLoose::StaticClass()); }),
            u"[TCustomObjectContext]\r\n\r\nTOCLoose: the class does not have an entity attrributes");
  // A class with no meta type of its own has no objects to make.
  EXPECT_EQ(MessageOf<EDataContextException>([&] { ctx->CreateEntity(TEntity::StaticClass()); }),
            u"[TCustomObjectContext]\r\n\r\nMeta data is not found\r\nMeta data: TMappedMetaType\r\nEntity class: TEntity");
  Sys::Free(ctx);

  TCustomObjectContext* noModel = Sys::Make<TCustomObjectContext>(static_cast<TMetaModel*>(nullptr), nullptr);
  EXPECT_EQ(MessageOf<EDataContextException>([&] { noModel->GetClassMetaType(TOCDept::StaticClass()); }),
            u"[TCustomObjectContext]\r\n\r\nMeta Model is not defined for this context");
  Sys::Free(noModel);
}

}  // namespace
