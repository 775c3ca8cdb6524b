// Mapped entity classes over departments, employees and badges: a typed
// reference keeps the employee's foreign key and both ends of the
// association in step, the parent side of a one-to-one moves its child,
// references load lazily with one query each, and a moved employee's row is
// stored with the new foreign key on SQLite, PostgreSQL and MariaDB. The typed
// operations of the entity context answer what their untyped forms answer,
// as T or as entity collections of T.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Ferrin.Cache.h"
#include "Ferrin.Collections.h"
#include "Data.DB.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.DataProvider.DBX.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Linq.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.NullableTypes.h"
#include "Ferrin.SQLDialect.h"
#include "CountingProvider.h"
#include "DataContextSupport.h"
#include "Platform/DbRoads.h"
#include "Sys.Variants.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::MessageOf;

namespace {

// ------------------------------------------------------------- the model

struct TField {
  String Name;
  String Column;
  DataTypeCode Type;
  bool Null;
};

// A code-mapped type whose entities are objects of EntityClass; the first
// KeyCount attributes are the key.
class TCodeType : public TMappedMetaType {
  SYS_CLASS(TCodeType, TMappedMetaType)
 public:
  TCodeType(TMetaModel* M, const String& Table, const String& Name, Sys::TClass EntityClass,
            std::vector<TField> Fields, int KeyCount = 1)
      : TMappedMetaType(M, MakeTable(M, Table, Fields), Name, EntityClass),
        FFields(std::move(Fields)),
        FKeyCount(KeyCount) {}
  TMetaAttribute* A(const String& Name) const { return MetaAttributes()->Get(Name); }

 protected:
  void CreateMetaAttributes() override {
    for (const TField& f : FFields)
      Sys::Make<TMappedAttribute>(this, f.Name, f.Type,
                                  TMetaAttributeArgs{.MappedName = f.Column,
                                                     .CanBeNull = f.Null,
                                                     .Length = f.Type == DataTypes::String ? 20 : NotGiven,
                                                     .NullableType = false});
  }
  void CreateMetaKey() override {
    TMetaAttributeArray key;
    for (int i = 0; i < FKeyCount; ++i) key.push_back(MetaAttributes()->Items(i));
    Sys::Make<TMetaKey>(this, u"", key);
  }

 private:
  static TMetaTable* MakeTable(TMetaModel* M, const String& Name, const std::vector<TField>& Fields) {
    TMetaTable* t = Sys::Make<TMetaTable>(M, Name);
    for (const TField& f : Fields) Sys::Make<TMetaColumn>(t, f.Type, f.Column);
    return t;
  }
  std::vector<TField> FFields;
  int FKeyCount;
};

class TEmp;

class TDept : public TMappedEntity {
  SYS_CLASS(TDept, TMappedEntity)
 public:
  using inherited::inherited;
  // The cache makes entities with the parameterless constructor.
  TDept() : TMappedEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}
  int32_t Deptno() const { return FDeptno; }
  const String& Dname() const { return FDname; }
  void SetDname(const String& Value) { SetMember(u"Dname", FDname, Value); }
  TMappedCollection<TEmp>* Emps();

 protected:
  void BindMembers() override {
    TMetaType* t = TEntity::MetaType();
    BindAttributeStorage(&FDeptno, t->MetaAttributes()->Get(u"Deptno"));
    BindAttributeStorage(&FDname, t->MetaAttributes()->Get(u"Dname"));
    BindAttributeStorage(&FLoc, t->MetaAttributes()->Get(u"Loc"));
    Collections()->InitCollectionData(FEmps, t->MetaCollections()->Get(u"Emps"), TMappedCollection<TEmp>::StaticMeta());
  }

 private:
  int32_t FDeptno = 0;
  String FDname, FLoc;
  TCollectionData FEmps;
};

class TEmp : public TMappedEntity {
  SYS_CLASS(TEmp, TMappedEntity)
 public:
  using inherited::inherited;
  // The cache makes entities with the parameterless constructor.
  TEmp() : TMappedEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}
  int32_t Empno() const { return FEmpno; }
  IntegerNullable DeptnoValue() const { return FDeptno; }
  void SetDeptno(IntegerNullable Value) { SetMember(u"Deptno", FDeptno, Value); }
  TDept* Dept() { return static_cast<TDept*>(FDept.GetValue()); }
  void SetDept(TDept* Value) { FDept.SetValue(Value); }
  TMappedEntity* Badge() { return FBadge.GetValue(); }
  void SetBadge(TMappedEntity* Value) { FBadge.SetValue(Value); }
  TEntityReferenceUpdater* DeptEnd() { return References()->Find(u"Emp.Dept")->Updater(); }

 protected:
  void BindMembers() override {
    TMetaType* t = TEntity::MetaType();
    BindAttributeStorage(&FEmpno, t->MetaAttributes()->Get(u"Empno"));
    BindAttributeStorage(&FEname, t->MetaAttributes()->Get(u"Ename"));
    BindAttributeStorage(&FDeptno, t->MetaAttributes()->Get(u"Deptno"));
    References()->InitReferenceData(FDept, t->MetaReferences()->Get(u"Dept"));
    References()->InitReferenceData(FBadge, t->MetaReferences()->Get(u"Badge"));
  }

 private:
  int32_t FEmpno = 0;
  String FEname;
  IntegerNullable FDeptno;
  TReferenceData FDept, FBadge;
};

class TBadge : public TMappedEntity {
  SYS_CLASS(TBadge, TMappedEntity)
 public:
  using inherited::inherited;
  // The cache makes entities with the parameterless constructor.
  TBadge() : TMappedEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}
  IntegerNullable EmpnoValue() const { return FEmpno; }
  TEmp* Emp() { return static_cast<TEmp*>(FEmp.GetValue()); }

 protected:
  void BindMembers() override {
    TMetaType* t = TEntity::MetaType();
    BindAttributeStorage(&FId, t->MetaAttributes()->Get(u"Id"));
    BindAttributeStorage(&FEmpno, t->MetaAttributes()->Get(u"Empno"));
    References()->InitReferenceData(FEmp, t->MetaReferences()->Get(u"Emp"));
  }

 private:
  int32_t FId = 0;
  IntegerNullable FEmpno;
  TReferenceData FEmp;
};

TMappedCollection<TEmp>* TDept::Emps() { return FEmps.GetCollection<TEmp>(); }

// Projects and their employees, linked by junction rows.
class TProj : public TMappedEntity {
  SYS_CLASS(TProj, TMappedEntity)
 public:
  using inherited::inherited;
  // The cache makes entities with the parameterless constructor.
  TProj() : TMappedEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}
  TMappedCollection<TEmp>* Emps();

 protected:
  void BindMembers() override {
    TMetaType* t = TEntity::MetaType();
    BindAttributeStorage(&FProjno, t->MetaAttributes()->Get(u"Projno"));
    BindAttributeStorage(&FPname, t->MetaAttributes()->Get(u"Pname"));
    Collections()->InitCollectionData(FEmps, t->MetaCollections()->Get(u"Emps"), TMappedCollection<TEmp>::StaticMeta());
  }

 private:
  int32_t FProjno = 0;
  String FPname;
  TCollectionData FEmps;
};

TMappedCollection<TEmp>* TProj::Emps() { return FEmps.GetCollection<TEmp>(); }

class TEmpProj : public TMappedEntity {
  SYS_CLASS(TEmpProj, TMappedEntity)
 public:
  using inherited::inherited;
  // The cache makes entities with the parameterless constructor.
  TEmpProj() : TMappedEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}

 protected:
  void BindMembers() override {
    TMetaType* t = TEntity::MetaType();
    BindAttributeStorage(&FProjno, t->MetaAttributes()->Get(u"Projno"));
    BindAttributeStorage(&FEmpno, t->MetaAttributes()->Get(u"Empno"));
  }

 private:
  int32_t FProjno = 0, FEmpno = 0;
};

class TDemoModel : public TMetaModel {
  SYS_CLASS(TDemoModel, TMetaModel)
 public:
  TDemoModel(const String& Name, TDeleteRule EmpsRule) : TMetaModel(Name) {
    constexpr DataTypeCode Int = DataTypes::Integer, Str = DataTypes::String;
    Dept = Sys::Make<TCodeType>(this, u"DEPT", u"Dept", TDept::StaticClass(),
                                std::vector<TField>{{u"Deptno", u"DEPTNO", Int, false},
                                                    {u"Dname", u"DNAME", Str, true},
                                                    {u"Loc", u"LOC", Str, true}});
    Emp = Sys::Make<TCodeType>(this, u"EMP", u"Emp", TEmp::StaticClass(),
                               std::vector<TField>{{u"Empno", u"EMPNO", Int, false},
                                                   {u"Ename", u"ENAME", Str, true},
                                                   {u"Deptno", u"DEPTNO", Int, true}});
    Badge = Sys::Make<TCodeType>(this, u"BADGE", u"Badge", TBadge::StaticClass(),
                                 std::vector<TField>{{u"Id", u"ID", Int, false}, {u"Empno", u"EMPNO", Int, true}});
    Sys::Make<TMetaAssociationOneToMany>(this, u"Emp.Dept", Dept, ToMetaAttributeArray(Dept->A(u"Deptno")),
                                         u"Dept.Emps", Emp, ToMetaAttributeArray(Emp->A(u"Deptno")),
                                         TSaveRule::srCascade, EmpsRule);
    Sys::Make<TMetaAssociationOneToOne>(this, u"Badge.Emp", Emp, ToMetaAttributeArray(Emp->A(u"Empno")),
                                        u"Emp.Badge", Badge, ToMetaAttributeArray(Badge->A(u"Empno")),
                                        TSaveRule::srCascade, TDeleteRule::drCascade);
    Proj = Sys::Make<TCodeType>(this, u"PROJ", u"Proj", TProj::StaticClass(),
                                std::vector<TField>{{u"Projno", u"PROJNO", Int, false}, {u"Pname", u"PNAME", Str, true}});
    EmpProj = Sys::Make<TCodeType>(
        this, u"EMPPROJ", u"EmpProj", TEmpProj::StaticClass(),
        std::vector<TField>{{u"Projno", u"PROJNO", Int, false}, {u"Empno", u"EMPNO", Int, false}}, 2);
    Sys::Make<TMetaAssociationManyToMany>(this, u"Emp.Projs", Proj, ToMetaAttributeArray(Proj->A(u"Projno")),
                                          u"Proj.Emps", Emp, ToMetaAttributeArray(Emp->A(u"Empno")), EmpProj,
                                          u"EmpProj.Proj", ToMetaAttributeArray(EmpProj->A(u"Projno")),
                                          u"EmpProj.Emp", ToMetaAttributeArray(EmpProj->A(u"Empno")));
  }
  TCodeType *Dept, *Emp, *Badge, *Proj, *EmpProj;
};

// ------------------------------------------------------- counted queries

using CountingProvider::OpenedQueries;
using CountingProvider::TCountingProvider;

// --------------------------------------------------------------- fixture

TEntityCollectionUpdater* Members(TDept* D) { return D->Emps()->Updater(); }
bool HasMember(TDept* D, TEmp* E) {
  for (int i = 0; i < Members(D)->GetCount(); ++i)
    if (Members(D)->GetItem(i) == E) return true;
  return false;
}

class EntityContextTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string road = GetParam();
    DataProviderManager()->RegisterDataProvider(TCountingProvider::StaticMeta());
    Model = Sys::Make<TDemoModel>(u"MappedDemo", EmpsRule());
    Conn = Sys::Make<TEntityConnection>(nullptr);
    if (road == "SQLite") {
      ConnectionString = u"Data Provider=Counting;SQL Dialect=SQLite;DriverName=Sqlite;Database=" + Folder.File("m.db3");
      Conn->Connect(ConnectionString);
    } else if (road == "PostgreSQL") {
      FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
      FERRIN_REQUIRE_ENV("FERRIN_PG_ODBC", pg);
      ConnectionString = u"Data Provider=ADO;SQL Dialect=PostgreSQL;" + TestSupport::S(pg);
      Conn->Connect(ConnectionString);
      const String area = u"mapped_" + Sys::IntToStr(int64_t{getpid()});
      Run(u"drop schema if exists " + area + u" cascade; create schema " + area + u"; set search_path to " + area);
      DropArea = u"drop schema " + area + u" cascade";
      EnterArea = u"set search_path to " + area;
    } else {
      FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
      FERRIN_REQUIRE_ENV("FERRIN_MARIADB_ODBC", my);
      ConnectionString = u"Data Provider=ADO;SQL Dialect=MySQL;" + TestSupport::S(my);
      Conn->Connect(ConnectionString);
      const String area = u"mapped_" + Sys::IntToStr(int64_t{getpid()});
      Run(u"drop database if exists " + area);
      Run(u"create database " + area);
      Run(u"use " + area);
      DropArea = u"drop database " + area;
      EnterArea = u"use " + area;
    }
    Conn->CreateDatabase(Model, {});
    for (const char16_t* row : {u"10, 'ACCOUNTING', 'NEW YORK'", u"20, 'RESEARCH', 'DALLAS'", u"30, 'SALES', 'CHICAGO'"})
      Run(u"insert into " + Q(u"DEPT") + u" (" + Q(u"DEPTNO") + u", " + Q(u"DNAME") + u", " + Q(u"LOC") +
          u") values (" + row + u")");
    for (const char16_t* row : {u"7369, 'SMITH', 20", u"7499, 'ALLEN', 30", u"7521, 'WARD', 30", u"7900, 'JAMES', null"})
      Run(u"insert into " + Q(u"EMP") + u" (" + Q(u"EMPNO") + u", " + Q(u"ENAME") + u", " + Q(u"DEPTNO") +
          u") values (" + row + u")");
    for (const char16_t* row : {u"1, 7369", u"2, null"})
      Run(u"insert into " + Q(u"BADGE") + u" (" + Q(u"ID") + u", " + Q(u"EMPNO") + u") values (" + row + u")");
    for (const char16_t* row : {u"1, 'ROADS'", u"2, 'BRIDGES'"})
      Run(u"insert into " + Q(u"PROJ") + u" (" + Q(u"PROJNO") + u", " + Q(u"PNAME") + u") values (" + row + u")");
    for (const char16_t* row : {u"1, 7369", u"1, 7900", u"2, 7369"})
      Run(u"insert into " + Q(u"EMPPROJ") + u" (" + Q(u"PROJNO") + u", " + Q(u"EMPNO") + u") values (" + row + u")");
    Ctx = Sys::Make<TCustomEntityContext>(Model, Conn);
  }
  void TearDown() override {
    if (Ctx) Sys::Free(Ctx);
    if (Conn) {
      DBContextManager()->FreeDBContexts(Conn);
      if (!DropArea.IsEmpty()) Run(DropArea);
      Sys::Free(Conn);
    }
    DataProviderManager()->UnRegisterDataProvider(TCountingProvider::StaticMeta());
    if (Model) Sys::Free(Model);
  }
  // The delete rule of a department's employees.
  virtual TDeleteRule EmpsRule() const { return TDeleteRule::drNone; }
  void Run(const String& SQL) { Conn->ExecuteSQL(SQL, nullptr); }
  // Runs SQL on a connection of its own, as another application would.
  void RunElsewhere(const String& SQL) {
    std::unique_ptr<TEntityConnection, void (*)(TEntityConnection*)> other(
        Sys::Make<TEntityConnection>(nullptr), [](TEntityConnection* C) { Sys::Free(C); });
    other->Connect(ConnectionString);
    if (!EnterArea.IsEmpty()) other->ExecuteSQL(EnterArea, nullptr);
    other->ExecuteSQL(SQL, nullptr);
  }
  void MoveElsewhere(int Empno, const String& Deptno) {
    RunElsewhere(u"update " + Q(u"EMP") + u" set " + Q(u"DEPTNO") + u" = " + Deptno + u" where " + Q(u"EMPNO") +
                 u" = " + Sys::IntToStr(int64_t{Empno}));
  }
  String Q(const String& Name) { return Conn->Dialect()->GetSQLQuotedName(Name); }
  bool Counted() const { return std::string(GetParam()) == "SQLite"; }

  TDept* Dept(int Key) { return static_cast<TDept*>(Ctx->GetEntity(Model->Dept, Sys::Variant(Key))); }
  TEmp* Emp(int Key) { return static_cast<TEmp*>(Ctx->GetEntity(Model->Emp, Sys::Variant(Key))); }
  TBadge* Badge(int Key) { return static_cast<TBadge*>(Ctx->GetEntity(Model->Badge, Sys::Variant(Key))); }

  TestSupport::TTempFolder Folder;
  TDemoModel* Model = nullptr;
  TEntityConnection* Conn = nullptr;
  TCustomEntityContext* Ctx = nullptr;
  String ConnectionString, DropArea, EnterArea;
};

// ------------------------------------------------------------------ tests

TEST_P(EntityContextTest, MovingAnEmployeeRewritesItsForeignKeyAndBothEnds) {
  if (!Ctx) return;
  TEmp* allen = Emp(7499);
  TDept* sales = allen->Dept();
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(sales->Deptno(), 30);
  EXPECT_TRUE(HasMember(sales, allen));  // the resolved reference joined the known members
  EXPECT_FALSE(allen->DeptEnd()->IsModified());

  // The same department again changes nothing.
  allen->SetDept(sales);
  EXPECT_FALSE(allen->DeptEnd()->IsModified());
  EXPECT_FALSE(Members(sales)->IsModified());

  TDept* accounting = Dept(10);
  TEmp* clark = Emp(7521);
  ASSERT_EQ(clark->Dept(), sales);
  accounting->Emps();  // the collection object exists before the move
  allen->SetDept(accounting);
  EXPECT_EQ(allen->DeptnoValue().GetValue(), 10);
  EXPECT_EQ(allen->Dept(), accounting);
  EXPECT_FALSE(HasMember(sales, allen));
  EXPECT_TRUE(HasMember(sales, clark));
  EXPECT_TRUE(HasMember(accounting, allen));
  EXPECT_TRUE(allen->DeptEnd()->IsModified());
  EXPECT_TRUE(Members(sales)->IsModified());
  EXPECT_TRUE(Members(accounting)->IsModified());
  EXPECT_EQ(allen->UpdateState(), TUpdateState::usModified);

  // Members stay in key order whatever order they joined in.
  clark->SetDept(accounting);
  ASSERT_EQ(Members(accounting)->GetCount(), 2);
  EXPECT_EQ(Members(accounting)->GetItem(0), allen);
  EXPECT_EQ(Members(accounting)->GetItem(1), clark);
  EXPECT_EQ(MessageOf<EEntityException>([&] { Members(accounting)->GetItem(2); }),
            String(u"[TEntityCollectionUpdater]\r\n\r\nInvalid collection index: 2"));

  // The submitted rows take the new key; a fresh context reads them back.
  Ctx->SubmitChanges();
  EXPECT_EQ(allen->DeptnoValue().GetValue(), 10);
  EXPECT_EQ(allen->Dept(), accounting);
  EXPECT_TRUE(HasMember(accounting, allen));
  {
    std::unique_ptr<TCustomEntityContext, void (*)(TCustomEntityContext*)> other(
        Sys::Make<TCustomEntityContext>(Model, Conn), [](TCustomEntityContext* C) { Sys::Free(C); });
    auto* again = static_cast<TEmp*>(other->GetEntity(Model->Emp, Sys::Variant(7499), true));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->DeptnoValue().GetValue(), 10);
    ASSERT_NE(again->Dept(), nullptr);
    EXPECT_EQ(again->Dept()->Dname(), String(u"ACCOUNTING"));
  }

  // No department: the foreign key becomes null and the old end lets go.
  allen->SetDept(nullptr);
  EXPECT_FALSE(allen->DeptnoValue().HasValue());
  EXPECT_EQ(allen->Dept(), nullptr);
  EXPECT_FALSE(HasMember(accounting, allen));
  Ctx->SubmitChanges();
  auto* stored = static_cast<TEmp*>(Ctx->GetEntity(Model->Emp, Sys::Variant(7499), true));
  EXPECT_FALSE(stored->DeptnoValue().HasValue());
}

TEST_P(EntityContextTest, ForeignKeyAttributesMoveTheReference) {
  if (!Ctx) return;
  TEmp* smith = Emp(7369);
  TDept* research = smith->Dept();
  TDept* accounting = Dept(10);
  ASSERT_NE(research, nullptr);
  EXPECT_EQ(Members(research)->GetCount(), 1);
  EXPECT_EQ(Members(accounting)->GetCount(), 0);

  // A cached department is linked at once, with no query.
  OpenedQueries = 0;
  smith->SetDeptno(IntegerNullable(10));
  EXPECT_EQ(smith->Dept(), accounting);
  EXPECT_TRUE(HasMember(accounting, smith));
  EXPECT_FALSE(HasMember(research, smith));
  if (Counted()) {
    EXPECT_EQ(OpenedQueries, 0);
  }

  // A department not in the cache leaves the reference unresolved; the
  // next read loads it with one query.
  smith->SetDeptno(IntegerNullable(30));
  EXPECT_FALSE(HasMember(accounting, smith));
  EXPECT_EQ(smith->DeptEnd()->LoadState(), TLoadState::lsNone);
  ASSERT_NE(smith->Dept(), nullptr);
  EXPECT_EQ(smith->Dept()->Deptno(), 30);
  if (Counted()) {
    EXPECT_EQ(OpenedQueries, 1);
  }

  // A key that names no department.
  smith->SetDeptno(IntegerNullable(99));
  EXPECT_EQ(MessageOf<EEntityException>([&] { smith->Dept(); }),
            String(u"[TEntityParentReferenceUpdater]\r\n\r\nReferenced entity does not exists"));

  // Null: no department and no query.
  OpenedQueries = 0;
  smith->SetDeptno(IntegerNullable());
  EXPECT_EQ(smith->Dept(), nullptr);
  EXPECT_EQ(smith->Dept(), nullptr);
  if (Counted()) {
    EXPECT_EQ(OpenedQueries, 0);
  }

  // A cancel follows the restored attributes back to the stored department.
  smith->Cancel();
  EXPECT_EQ(smith->DeptnoValue().GetValue(), 20);
  EXPECT_EQ(smith->Dept(), research);
}

TEST_P(EntityContextTest, ReferencesLoadLazilyOnceWhileTheCacheIsOn) {
  if (!Ctx || !Counted()) return;
  TEmp* allen = Emp(7499);
  TEmp* james = Emp(7900);
  OpenedQueries = 0;
  ASSERT_NE(allen->Dept(), nullptr);
  EXPECT_EQ(OpenedQueries, 1);
  allen->Dept();
  EXPECT_EQ(OpenedQueries, 1);
  EXPECT_EQ(james->Dept(), nullptr);  // null key: nothing to ask
  EXPECT_EQ(OpenedQueries, 1);

  // A department's members load with one query, and once.
  TDept* sales = allen->Dept();
  OpenedQueries = 0;
  ASSERT_EQ(Members(sales)->GetCount(), 2);
  EXPECT_EQ(Members(sales)->GetItem(0), allen);
  EXPECT_EQ(Members(sales)->GetItem(1)->AttributeByName(u"Empno")->AsInteger(), 7521);
  EXPECT_EQ(Members(sales)->GetCount(), 2);
  EXPECT_EQ(OpenedQueries, 1);
  EXPECT_TRUE(Members(sales)->IsLoaded());

  // A new entity's reference asks nothing unless the options say so.
  auto* fresh = static_cast<TEmp*>(Ctx->CreateAttachedEntity(Model->Emp, Sys::Variant(8000)));
  fresh->SetDeptno(IntegerNullable(20));
  OpenedQueries = 0;
  EXPECT_EQ(fresh->Dept(), nullptr);
  EXPECT_EQ(OpenedQueries, 0);
  Ctx->Options()->SetCollectionOptions(TCollectionOptions{TCollectionOption::coLoadForNewEntities});
  ASSERT_NE(fresh->Dept(), nullptr);
  EXPECT_EQ(fresh->Dept()->Deptno(), 20);
  EXPECT_EQ(OpenedQueries, 1);

  // With the cache off, every read resolves again.
  Ctx->Options()->Cache()->SetEnabled(false);
  TEmp* ward = static_cast<TEmp*>(Ctx->GetEntity(Model->Emp, Sys::Variant(7521)));
  OpenedQueries = 0;
  ASSERT_EQ(ward->Dept(), sales);
  const int first = OpenedQueries;
  EXPECT_GE(first, 1);
  EXPECT_EQ(ward->Dept(), sales);
  EXPECT_GT(OpenedQueries, first);
  // The collection reloads on every access too, keeping its members.
  OpenedQueries = 0;
  EXPECT_EQ(Members(sales)->GetCount(), 2);
  EXPECT_GE(OpenedQueries, 1);
}

TEST_P(EntityContextTest, OneToOneParentSideMovesItsChild) {
  if (!Ctx) return;
  TEmp* smith = Emp(7369);
  TEmp* allen = Emp(7499);
  auto* first = static_cast<TBadge*>(smith->Badge());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Emp(), smith);  // both ends linked by one resolve
  EXPECT_EQ(allen->Badge(), nullptr);

  allen->SetBadge(first);
  EXPECT_EQ(first->EmpnoValue().GetValue(), 7499);
  EXPECT_EQ(first->Emp(), allen);
  EXPECT_EQ(allen->Badge(), first);
  EXPECT_EQ(smith->References()->Find(u"Emp.Badge")->Updater()->OppositeUpdater(), nullptr);

  // Another badge: the previous one's reference and foreign key are cleared.
  TBadge* second = Badge(2);
  allen->SetBadge(second);
  EXPECT_EQ(second->EmpnoValue().GetValue(), 7499);
  EXPECT_EQ(second->Emp(), allen);
  EXPECT_FALSE(first->EmpnoValue().HasValue());
  EXPECT_EQ(first->Emp(), nullptr);
}

TEST_P(EntityContextTest, KeyChangesOfAttachedEntities) {
  if (!Ctx) return;
  TDept* research = Dept(20);
  TDept* sales = Dept(30);
  TEmp* smith = Emp(7369);
  ASSERT_EQ(smith->Dept(), research);
  TEntityAttribute* key = research->Attributes()->GetAttribute(Model->Dept->A(u"Deptno")->Index());

  // Another cached department's key is refused, and each is still found
  // by its own key; the current one passes.
  EXPECT_EQ(MessageOf<EValueException>([&] { key->SetAsInteger(30); }), String(u"[TDept]\r\n\r\nDuplicated primary key value"));
  EXPECT_EQ(research->Deptno(), 20);
  EXPECT_EQ(Dept(20), research);
  EXPECT_EQ(Dept(30), sales);
  key->SetAsInteger(20);

  // A new key reaches the known members' foreign keys.
  key->SetAsInteger(40);
  EXPECT_EQ(smith->DeptnoValue().GetValue(), 40);
  ASSERT_EQ(Members(research)->GetCount(), 1);
  EXPECT_EQ(Members(research)->GetItem(0), smith);
  EXPECT_EQ(smith->Dept(), research);
}

TEST_P(EntityContextTest, DeletedEntitiesDropTheirParentLinks) {
  if (!Ctx) return;
  TEmp* allen = Emp(7499);
  TEmp* ward = Emp(7521);
  TDept* sales = allen->Dept();
  ASSERT_EQ(ward->Dept(), sales);
  allen->Delete();
  EXPECT_FALSE(HasMember(sales, allen));
  EXPECT_TRUE(HasMember(sales, ward));
  EXPECT_TRUE(Members(sales)->IsModified());
  EXPECT_EQ(allen->DeptnoValue().GetValue(), 30);  // the stored row is deleted by its key, not rewritten

  // The parent side of a one-to-one keeps its child.
  TEmp* smith = Emp(7369);
  TMappedEntity* badge = smith->Badge();
  ASSERT_NE(badge, nullptr);
  smith->Delete();
  EXPECT_EQ(smith->References()->Find(u"Emp.Badge")->Updater()->GetOppositeEntity(), badge);
}

TEST_P(EntityContextTest, CollectionsMoveMembersThroughTheirReferences) {
  if (!Ctx) return;
  TDept* accounting = Dept(10);
  TDept* sales = Dept(30);
  ASSERT_EQ(Members(sales)->GetCount(), 2);
  TEmp* allen = Emp(7499);
  TEmp* ward = Emp(7521);
  TEmp* smith = Emp(7369);

  // Adding a member of another department moves it.
  EXPECT_EQ(Members(accounting)->Add(allen), 0);
  EXPECT_EQ(allen->DeptnoValue().GetValue(), 10);
  EXPECT_EQ(allen->Dept(), accounting);
  EXPECT_FALSE(HasMember(sales, allen));
  EXPECT_EQ(Members(sales)->GetCount(), 1);

  // Insert places a member at its index, whatever its key.
  Members(accounting)->Insert(0, ward);
  EXPECT_EQ(Members(accounting)->GetItem(0), ward);
  EXPECT_EQ(Members(accounting)->GetItem(1), allen);
  EXPECT_EQ(ward->DeptnoValue().GetValue(), 10);

  TEmp* detached = static_cast<TEmp*>(Ctx->CreateEntity(Model->Emp, Sys::Variant(9000)));
  const struct {
    const char* Name;
    std::function<void()> Call;
    const char16_t* Message;
  } refused[] = {
      {"duplicate", [&] { Members(accounting)->Add(allen); }, u"TEntityCollection: duplicates not allowed"},
      {"nil", [&] { Members(accounting)->Add(nullptr); }, u"TEntityCollection: can not add nil to the collection"},
      {"other type", [&] { Members(accounting)->Add(sales); }, u"TEntityCollection: invalid metatype"},
      {"detached", [&] { Members(accounting)->Add(detached); },
       u"TEntityCollection: the entity is not attached to a data context"},
      {"beyond the end", [&] { Members(accounting)->Insert(3, smith); }, u"TEntityCollection.Insert: invalid index"},
      {"negative", [&] { Members(accounting)->Insert(-1, smith); }, u"TEntityCollection.Insert: invalid index"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MessageOf<EEntityException>(c.Call), String(c.Message));
  }
  detached->Free();
  EXPECT_EQ(smith->DeptnoValue().GetValue(), 20);

  // Removing a member clears its reference and foreign key; a non-member
  // is left alone.
  Members(accounting)->Remove(ward);
  EXPECT_FALSE(ward->DeptnoValue().HasValue());
  EXPECT_EQ(ward->Dept(), nullptr);
  Members(accounting)->Remove(smith);
  EXPECT_EQ(smith->DeptnoValue().GetValue(), 20);
  Members(accounting)->Delete(0);
  EXPECT_FALSE(allen->DeptnoValue().HasValue());
  EXPECT_EQ(Members(accounting)->GetCount(), 0);
}

TEST_P(EntityContextTest, ManyToManyMembersFollowTheirJunctionRows) {
  if (!Ctx) return;
  auto stored = [&](int Projno) {
    std::unique_ptr<TCustomEntityContext, void (*)(TCustomEntityContext*)> other(
        Sys::Make<TCustomEntityContext>(Model, Conn), [](TCustomEntityContext* C) { Sys::Free(C); });
    return other->GetEntities(Model->EmpProj, String(u"Projno = ") + Sys::IntToStr(int64_t{Projno}))->Count();
  };
  auto* roads = static_cast<TProj*>(Ctx->GetEntity(Model->Proj, Sys::Variant(1)));
  ASSERT_NE(roads, nullptr);
  TEmp* smith = Emp(7369);
  TEmp* allen = Emp(7499);
  TEmp* james = Emp(7900);
  TEntityCollectionUpdater* staff = roads->Emps()->Updater();
  EXPECT_EQ(staff->GetMetaType(), Model->Emp);

  // One query loads the junctions; their far ends are cached already.
  OpenedQueries = 0;
  ASSERT_EQ(staff->GetCount(), 2);
  EXPECT_EQ(staff->GetItem(0), smith);
  EXPECT_EQ(staff->GetItem(1), james);
  if (Counted()) {
    EXPECT_EQ(OpenedQueries, 1);
  }
  // The far end sees the same links from its side.
  TEntityCollectionUpdater* smithsProjects =
      smith->Collections()->GetMappedCollection(Model->Emp->MetaCollections()->Get(u"Projs")->Index())->Updater();
  EXPECT_EQ(smithsProjects->GetCount(), 2);
  EXPECT_EQ(smithsProjects->GetItem(0), roads);

  EXPECT_EQ(MessageOf<EEntityException>([&] { staff->Add(Dept(10)); }), String(u"TEntityCollection: invalid metatype"));

  // Adding makes a junction; its row is stored with the submit.
  EXPECT_EQ(staff->Add(allen), 1);
  EXPECT_EQ(staff->GetCount(), 3);
  // A far end already linked is refused before a second junction of the
  // same key is made.
  for (const auto& add : std::vector<std::function<void()>>{[&] { staff->Add(allen); }, [&] { staff->Insert(0, smith); }})
    EXPECT_EQ(MessageOf<EEntityException>(add), String(u"TEntityCollection: duplicates not allowed"));
  EXPECT_EQ(staff->GetCount(), 3);
  EXPECT_EQ(smithsProjects->GetCount(), 2);
  EXPECT_EQ(stored(1), 2);
  Ctx->SubmitChanges();
  EXPECT_EQ(stored(1), 3);

  // Removing and deleting members delete their junctions; the rows go with
  // the submit.
  staff->Remove(smith);
  staff->Delete(0);  // allen
  ASSERT_EQ(staff->GetCount(), 1);
  EXPECT_EQ(staff->GetItem(0), james);
  EXPECT_EQ(stored(1), 3);
  Ctx->SubmitChanges();
  EXPECT_EQ(stored(1), 1);
  EXPECT_EQ(stored(2), 1);

  // Saving the owner stores a new junction whose ends are both stored;
  // cancelling the owner drops one.
  staff->Add(smith);
  Ctx->Save(roads);
  EXPECT_EQ(stored(1), 2);
  staff->Add(allen);
  Ctx->Cancel(roads);
  EXPECT_EQ(staff->GetCount(), 2);
  Ctx->SubmitChanges();
  EXPECT_EQ(stored(1), 2);
}

// A member removed and added back before a submit is a member again
// through its one junction: after the submit exactly one junction row joins
// the two ends, whichever side removed it and whether it is removed once
// more or the changes are rejected.
TEST_P(EntityContextTest, AManyToManyMemberRemovedAndAddedBackKeepsOneJunction) {
  if (!Ctx) return;
  auto junctionRows = [&](int Projno, int Empno) {
    const Sys::Ref<IFRCursor> c = Conn->ExecuteCursor(u"select count(*) from " + Q(u"EMPPROJ") + u" where " +
                                                          Q(u"PROJNO") + u" = " + Sys::IntToStr(int64_t{Projno}) +
                                                          u" and " + Q(u"EMPNO") + u" = " + Sys::IntToStr(int64_t{Empno}),
                                                      nullptr);
    return c->Fields()->Fields(0)->AsInteger();
  };
  auto* roads = static_cast<TProj*>(Ctx->GetEntity(Model->Proj, Sys::Variant(1)));
  ASSERT_NE(roads, nullptr);
  TEmp* smith = Emp(7369);
  TEntityCollectionUpdater* staff = roads->Emps()->Updater();
  TEntityCollectionUpdater* smithsProjects =
      smith->Collections()->GetMappedCollection(Model->Emp->MetaCollections()->Get(u"Projs")->Index())->Updater();
  auto isMember = [&] {
    for (int i = 0; i < staff->GetCount(); ++i)
      if (staff->GetItem(i) == smith) return true;
    return false;
  };
  const struct {
    const char* Name;
    std::function<void()> Change;
    bool Member;
  } cases[] = {
      {"removed and added back", [&] { staff->Remove(smith); staff->Add(smith); }, true},
      {"removed at the far end and added back", [&] { smithsProjects->Remove(roads); staff->Add(smith); }, true},
      {"removed, added back and removed again",
       [&] {
         staff->Remove(smith);
         staff->Insert(0, smith);
         staff->Remove(smith);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!isMember()) {
      staff->Add(smith);
      Ctx->SubmitChanges();
    }
    ASSERT_EQ(junctionRows(1, 7369), 1);
    c.Change();
    EXPECT_EQ(isMember(), c.Member);
    Ctx->SubmitChanges();
    EXPECT_EQ(isMember(), c.Member);
    EXPECT_EQ(junctionRows(1, 7369), c.Member ? 1 : 0);
    EXPECT_EQ(smithsProjects->GetCount(), c.Member ? 2 : 1);
  }
  // Rejected: the stored junction stays the one member.
  staff->Add(smith);
  Ctx->SubmitChanges();
  staff->Remove(smith);
  staff->Add(smith);
  Ctx->RejectChanges();
  EXPECT_TRUE(isMember());
  EXPECT_EQ(staff->GetCount(), 2);
  Ctx->SubmitChanges();
  EXPECT_EQ(junctionRows(1, 7369), 1);
}

// An entity that another context holds is refused by Cancel, Delete,
// DeleteAndSave and Save: they act on this context's entities and take over
// only a detached one.
TEST_P(EntityContextTest, AnotherContextsEntitiesAreRefused) {
  if (!Ctx) return;
  std::unique_ptr<TCustomEntityContext, void (*)(TCustomEntityContext*)> other(
      Sys::Make<TCustomEntityContext>(Model, Conn), [](TCustomEntityContext* C) { Sys::Free(C); });
  auto* theirs = static_cast<TDept*>(other->GetEntity(Model->Dept, Sys::Variant(30)));
  ASSERT_NE(theirs, nullptr);
  theirs->SetDname(u"LAB");
  const String refused = u"[TCustomEntityContext]\r\n\r\nThe TDept object belongs to another context";
  DataContextSupport::ExpectEachFreeingStepRefused(Ctx, theirs, refused, [&] {
    EXPECT_EQ(theirs->EntityState(), TEntityState::esNormal);
    EXPECT_EQ(theirs->Dname(), String(u"LAB"));
  });
  EXPECT_EQ(MessageOf<EDataContextException>([&] { Ctx->Save(theirs); }), refused);
  EXPECT_EQ(theirs->UpdateState(), TUpdateState::usModified);
  other->SubmitChanges();
  EXPECT_EQ(static_cast<TDept*>(Ctx->GetEntity(Model->Dept, Sys::Variant(30)))->Dname(), String(u"LAB"));
}

// Records the collection events of an updater.
struct TEventLog : Sys::TObject {
  std::vector<TCollectionEvent> Events;
  void Handle(Sys::TObject*, TCollectionEvent Event) { Events.push_back(Event); }
  TCollectionEventProc Proc() { return TCollectionEventProc(this, &TEventLog::Handle); }
};

TEST_P(EntityContextTest, CollectionsServeAsCollectionUpdaters) {
  if (!Ctx) return;
  TDept* sales = Dept(30);
  TEmp* allen = Emp(7499);
  TEmp* ward = Emp(7521);
  TEntityCollectionUpdater* staff = Members(sales);
  TEventLog log;
  staff->GetNotifier()->Register(log.Proc());
  using E = TCollectionEvent;
  ASSERT_EQ(staff->GetCount(), 2);
  staff->Remove(ward);
  staff->Add(ward);
  staff->Reset();
  EXPECT_EQ(log.Events, (std::vector<E>{E::ceLoaded, E::ceModified, E::ceModified, E::ceReset}));
  staff->GetNotifier()->UnRegister(log.Proc());

  // The data context's collection view over it, filtered by a query.
  Sys::Ref<ICollectionUpdater> face(staff);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> view = Ctx->CreateCollection(face);
  EXPECT_EQ(view->Count(), 2);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> only = view->Where(u"Empno = 7521");
  ASSERT_EQ(only->Count(), 1);
  EXPECT_EQ(only->GetItem(0), ward);

  // Deleted members wait in the deleted list until they are stored.
  allen->Delete();
  EXPECT_EQ(staff->GetCount(), 1);
  Sys::Ref<Sys::IEnumerable<Sys::TObject>> gone = staff->GetDeleted();
  ASSERT_TRUE(gone);
  std::vector<Sys::TObject*> deleted;
  for (auto it = gone->GetEnumerator(); it->MoveNext();) deleted.push_back(it->Current());
  EXPECT_EQ(deleted, std::vector<Sys::TObject*>{allen});

  // A disconnect closes the collection.
  staff->GetNotifier()->Register(log.Proc());
  log.Events.clear();
  Conn->Disconnect();
  EXPECT_FALSE(staff->IsLoaded());
  ASSERT_FALSE(log.Events.empty());
  EXPECT_EQ(log.Events.front(), E::ceClosed);
  EXPECT_EQ(log.Events.back(), E::ceReset);
  staff->GetNotifier()->UnRegister(log.Proc());
  Conn->Connect();
  // A new session starts outside the test's schema.
  if (!EnterArea.IsEmpty()) Run(EnterArea);
}

TEST_P(EntityContextTest, LoadedCollectionsFollowStoredMembers) {
  if (!Ctx) return;
  TDept* sales = Dept(30);
  TEntityCollectionUpdater* staff = Members(sales);
  ASSERT_EQ(staff->GetCount(), 2);
  TEmp* allen = Emp(7499);
  TEmp* ward = Emp(7521);

  // An employee made elsewhere with the department's key: its reference
  // never linked it, so the loaded list learns of it when its insert is
  // stored, in key order and without a change of its own.
  auto* fresh = static_cast<TEmp*>(static_cast<TEntityClass>(Model->Emp->EntityClass())->Create(Model->Emp));
  fresh->Attributes()->GetAttribute(0)->SetAsInteger(7500);
  fresh->SetDeptno(IntegerNullable(30));
  fresh->Attach(Ctx);
  EXPECT_EQ(staff->GetCount(), 2);
  Ctx->SubmitChanges();
  ASSERT_EQ(staff->GetCount(), 3);
  EXPECT_EQ(staff->GetItem(0), allen);
  EXPECT_EQ(staff->GetItem(1), fresh);
  EXPECT_EQ(staff->GetItem(2), ward);
  EXPECT_EQ(fresh->UpdateState(), TUpdateState::usNone);
  EXPECT_EQ(fresh->Dept(), sales);

  // A member whose key moved, or that was deleted, leaves with its stored
  // foreign key untouched.
  allen->SetDeptno(IntegerNullable(20));
  ward->Delete();
  Ctx->SubmitChanges();
  ASSERT_EQ(staff->GetCount(), 1);
  EXPECT_EQ(staff->GetItem(0), fresh);
  EXPECT_EQ(allen->DeptnoValue().GetValue(), 20);
  EXPECT_EQ(allen->UpdateState(), TUpdateState::usNone);
  ASSERT_NE(allen->Dept(), nullptr);
  EXPECT_EQ(allen->Dept()->Deptno(), 20);
  EXPECT_TRUE(HasMember(allen->Dept(), allen));

  // The context goes with loaded collections on both sides of its caches;
  // the sanitizer watches that none is left registered with a freed
  // notifier or notified once freed.
  EXPECT_TRUE(Members(Dept(20))->IsLoaded());
  Sys::Free(Ctx);
  Ctx = nullptr;
}

TEST_P(EntityContextTest, ReloadedEntitiesMoveTheirLinksAndChangeNothing) {
  if (!Ctx) return;
  TEmp* allen = Emp(7499);
  TEmp* ward = Emp(7521);
  TDept* sales = Dept(30);
  TDept* research = Dept(20);
  ASSERT_EQ(allen->Dept(), sales);
  ASSERT_EQ(ward->Dept(), sales);
  ASSERT_EQ(Members(sales)->GetCount(), 2);
  ASSERT_EQ(Members(research)->GetCount(), 1);
  auto expectUnchanged = [&](TEmp* E) {
    SCOPED_TRACE(E->Empno());
    EXPECT_EQ(E->UpdateState(), TUpdateState::usNone);
    EXPECT_FALSE(E->DeptEnd()->IsModified());
    EXPECT_FALSE(Members(sales)->IsModified());
    EXPECT_FALSE(Members(research)->IsModified());
  };

  // Another application moves an employee; reloading it moves its loaded
  // reference and both loaded collections with the row.
  MoveElsewhere(7499, u"20");
  Ctx->Reload(allen);
  EXPECT_EQ(allen->DeptnoValue().GetValue(), 20);
  EXPECT_EQ(allen->Dept(), research);
  ASSERT_EQ(Members(research)->GetCount(), 2);
  EXPECT_EQ(Members(research)->GetItem(1), allen);
  EXPECT_FALSE(HasMember(sales, allen));
  expectUnchanged(allen);

  // A collection reloaded with its cached entities: one employee now has
  // no department, the other one that is not cached yet.
  MoveElsewhere(7521, u"null");
  MoveElsewhere(7499, u"10");
  Ctx->GetEntities(Model->Emp).As<ICustomCollection<Sys::TObject>>()->Reload();
  EXPECT_EQ(ward->Dept(), nullptr);
  EXPECT_EQ(Members(sales)->GetCount(), 0);
  EXPECT_FALSE(HasMember(research, allen));
  TDept* accounting = allen->Dept();
  ASSERT_NE(accounting, nullptr);
  EXPECT_EQ(accounting->Deptno(), 10);
  EXPECT_TRUE(HasMember(accounting, allen));
  expectUnchanged(allen);
  expectUnchanged(ward);
}

// An entity class that no model maps.
class TStray : public TMappedEntity {
  SYS_CLASS(TStray, TMappedEntity)
 public:
  using inherited::inherited;

 protected:
  void BindMembers() override {}
};

TEST_P(EntityContextTest, TypedOperationsTakeMetaTypesClassesAndExpressions) {
  if (!Ctx) return;
  TDept* sales = Ctx->GetEntity<TDept>(Sys::Variant(30));
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(sales->Dname(), String(u"SALES"));
  EXPECT_EQ(Ctx->GetEntity(TDept::StaticClass(), Sys::Variant(30)), sales);
  EXPECT_EQ(Ctx->GetEntity(Ctx->GetIMetaType(u"Dept"), Sys::Variant(30)), sales);
  EXPECT_EQ(Ctx->GetEntity(TDept::StaticClass(), Sys::Variant(99)), nullptr);
  EXPECT_EQ(Ctx->GetEntities(TDept::StaticClass())->Count(), 3);
  EXPECT_EQ(Ctx->GetEntities(Model->Emp, String(u"Deptno = 30"))->Count(), 2);
  EXPECT_EQ(Ctx->GetClassMetaType(TEntity::StaticClass()), nullptr);
  EXPECT_EQ(Ctx->GetClassMetaType(Sys::TObject::StaticClass()), nullptr);

  TEmp* detached = Ctx->CreateEntity<TEmp>();
  EXPECT_FALSE(Ctx->IsAttached(detached));
  detached->Free();
  TMappedEntity* attached = Ctx->CreateAttachedEntity(TEmp::StaticClass(), Sys::Variant(9001));
  EXPECT_TRUE(Ctx->IsAttached(attached));
  EXPECT_EQ(attached->EntityState(), TEntityState::esNew);
  EXPECT_EQ(static_cast<TEmp*>(attached)->Empno(), 9001);

  const String stray = u"TEntityContext.CreateEntity: can not find metatype for TStray";
  const struct {
    const char* Name;
    std::function<void()> Call;
  } unmapped[] = {
      {"create", [&] { Ctx->CreateEntity(TStray::StaticClass()); }},
      {"create attached", [&] { Ctx->CreateAttachedEntity(TStray::StaticClass(), Sys::Variant(1)); }},
      {"get", [&] { Ctx->GetEntity(TStray::StaticClass(), Sys::Variant(1)); }},
      {"get all", [&] { Ctx->GetEntities(TStray::StaticClass()); }},
  };
  for (const auto& c : unmapped) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MessageOf<EDataContextException>(c.Call), stray);
  }

  // A key of another meta type, or a class without one, is refused before
  // anything is read.
  TPrimaryKey key(Model->Emp);
  key.LoadFrom(Sys::Variant(7369));
  OpenedQueries = 0;
  EXPECT_EQ(MessageOf<EDataContextException>([&] { Ctx->GetEntity<TDept>(&key); }),
            String(u"[TCustomEntityContext]\r\n\r\nInconsistent metatypes\r\n\r\nTDept metatype:\r\nDept\r\nKey metatype:\r\nEmp"));
  EXPECT_EQ(MessageOf<EDataContextException>([&] { Ctx->GetEntity<TEntity>(&key); }),
            String(u"[TCustomEntityContext]\r\n\r\nInconsistent metatypes\r\n\r\nTEntity metatype:\r\n\r\nKey metatype:\r\nEmp"));
  if (Counted()) {
    EXPECT_EQ(OpenedQueries, 0);
  }
}

// The Empno of each member, in order.
template <class L>
std::vector<int> Empnos(L& List) {
  std::vector<int> keys;
  for (int i = 0; i < List->Count(); ++i)
    keys.push_back(static_cast<TEntity*>(List->GetItem(i))->AttributeByName(u"Empno")->AsInteger());
  return keys;
}

TEST_P(EntityContextTest, TypedOperationsAnswerWhatTheirUntypedFormsAnswer) {
  if (!Ctx) return;
  Sys::Ref<IMetaType> dept = Ctx->GetIMetaType(u"Dept");
  Sys::Ref<IMetaType> emp = Ctx->GetIMetaType(u"Emp");
  TPrimaryKey deptKey(Model->Dept);
  deptKey.LoadFrom(Sys::Variant(30));
  auto bySelect = [&](int Deptno) { return Linq().From(dept).Where(dept->AttributeByName(u"Deptno") == Deptno).Select(dept); };
  // A select without arguments answers rows of its From source's type.
  auto bySelectAll = [&](int Deptno) {
    return Linq().From(dept).Where(dept->AttributeByName(u"Deptno") == Deptno).Select();
  };

  const struct {
    const char* Name;
    std::function<Sys::TObject*()> Typed, Untyped;
  } single[] = {
      {"key", [&] { return Ctx->GetEntity<TDept>(&deptKey); }, [&] { return Ctx->GetEntity(&deptKey); }},
      {"key value", [&] { return Ctx->GetEntity<TDept>(Sys::Variant(30)); },
       [&] { return Ctx->GetEntity(Model->Dept, Sys::Variant(30)); }},
      {"condition", [&] { return Ctx->GetEntity<TDept>(dept->AttributeByName(u"Dname") == u"SALES"); },
       [&] { return Ctx->GetEntity(Model->Dept, dept->AttributeByName(u"Dname") == u"SALES"); }},
      {"condition text", [&] { return Ctx->GetEntity<TDept>(u"Dname = 'SALES'"); },
       [&] { return Ctx->GetEntity(Model->Dept, String(u"Dname = 'SALES'")); }},
      {"query", [&] { return Ctx->GetEntity<TDept>(bySelect(30)); }, [&] { return Ctx->GetEntity(bySelect(30)); }},
      {"query of everything", [&] { return Ctx->GetEntity<TDept>(bySelectAll(30)); },
       [&] { return Ctx->GetEntity(bySelectAll(30)); }},
      {"no key value", [&] { return Ctx->GetEntity<TDept>(Sys::Variant(99)); },
       [&] { return Ctx->GetEntity(Model->Dept, Sys::Variant(99)); }},
      {"no condition", [&] { return Ctx->GetEntity<TDept>(u"Dname = 'NONE'"); },
       [&] { return Ctx->GetEntity(Model->Dept, String(u"Dname = 'NONE'")); }},
      {"no query", [&] { return Ctx->GetEntity<TDept>(bySelect(99)); }, [&] { return Ctx->GetEntity(bySelect(99)); }},
  };
  TDept* sales = Dept(30);
  for (const auto& c : single) {
    SCOPED_TRACE(c.Name);
    Sys::TObject* typed = c.Typed();
    EXPECT_EQ(typed, c.Untyped());
    EXPECT_EQ(typed != nullptr, std::string(c.Name).find("no ") != 0);
    if (typed) {
      EXPECT_EQ(typed, sales);
    }
  }

  TEntityKey ofDept(ToMetaAttributeArray(Model->Emp->A(u"Deptno")));
  ofDept.LoadFrom(Sys::Variant(30));
  using TUntyped = Sys::Ref<IObjectEnumerable<Sys::TObject>>;
  const struct {
    const char* Name;
    std::function<Sys::Ref<IEntityEnumerable<TEmp>>()> Typed;
    std::function<TUntyped()> Untyped;
    std::vector<int> Expected;
  } lists[] = {
      {"every one", [&] { return Ctx->GetEntities<TEmp>(); }, [&] { return Ctx->GetEntities(Model->Emp); },
       {7369, 7499, 7521, 7900}},
      {"condition", [&] { return Ctx->GetEntities<TEmp>(emp->AttributeByName(u"Deptno") == 30); },
       [&] { return Ctx->GetEntities(Model->Emp, emp->AttributeByName(u"Deptno") == 30); }, {7499, 7521}},
      {"condition text", [&] { return Ctx->GetEntities<TEmp>(u"Deptno = 20"); },
       [&] { return Ctx->GetEntities(Model->Emp, String(u"Deptno = 20")); }, {7369}},
      {"key", [&] { return Ctx->GetEntities<TEmp>(&ofDept); }, [&] { return Ctx->GetEntities(&ofDept); }, {7499, 7521}},
      {"nothing", [&] { return Ctx->GetEntities<TEmp>(u"Deptno = 99"); },
       [&] { return Ctx->GetEntities(Model->Emp, String(u"Deptno = 99")); }, {}},
  };
  for (const auto& c : lists) {
    SCOPED_TRACE(c.Name);
    Sys::Ref<IEntityEnumerable<TEmp>> typed = c.Typed();
    TUntyped untyped = c.Untyped();
    EXPECT_EQ(Empnos(typed), c.Expected);
    EXPECT_EQ(Empnos(untyped), c.Expected);
    for (int i = 0; i < typed->Count(); ++i) EXPECT_EQ(typed->GetItem(i), untyped->GetItem(i));
    EXPECT_EQ(typed->MetaType(), Model->Emp);
    EXPECT_EQ(typed.As<IEntityCollection<TEmp>>()->GetDeleted(), nullptr);
  }
  // So does a query that selects everything of its source: the employees
  // themselves, not free-form rows.
  const TUntyped everything =
      Ctx->GetEntities(Linq().From(emp).Where(emp->AttributeByName(u"Deptno") == 30).Select());
  ASSERT_EQ(everything->Count(), 2);
  EXPECT_EQ(everything->GetItem(0), Emp(7499));
  EXPECT_EQ(everything->GetItem(1), Emp(7521));

  // A condition naming an attribute the type lacks fails at the call,
  // before any row is read.
  OpenedQueries = 0;
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { Ctx->GetEntities<TEmp>(u"Salary > 1"); }),
            String(u"[TMetaTypeParser]\r\n\r\nInvalid metadata\r\nSalary"));
  if (Counted()) {
    EXPECT_EQ(OpenedQueries, 0);
  }

  TEmp* made = Ctx->CreateEntity<TEmp>();
  EXPECT_EQ(made->MetaType(), Model->Emp);
  EXPECT_FALSE(Ctx->IsAttached(made));
  made->Free();
  TEmp* attached = Ctx->CreateAttachedEntity<TEmp>();
  EXPECT_TRUE(Ctx->IsAttached(attached));
  EXPECT_EQ(attached->EntityState(), TEntityState::esNew);
}

// Records the collection events of a collection.
struct TCollectionLog : Sys::TObject {
  std::vector<TCollectionEvent> Events;
  void Handle(Sys::TObject*, TCollectionEvent Event) { Events.push_back(Event); }
  TCollectionEventProc Proc() { return TCollectionEventProc(this, &TCollectionLog::Handle); }
};

TEST_P(EntityContextTest, TypedCollectionsAnswerTheirViewsWhateverTheirElementClass) {
  if (!Ctx) return;
  Sys::Ref<IEntityEnumerable<TEmp>> emps = Ctx->GetEntities<TEmp>();
  Sys::Ref<IEntityEnumerable<TDept>> depts = Ctx->GetEntities<TDept>();
  EXPECT_TRUE(emps.Query<ICustomCollection<TEmp>>());
  EXPECT_TRUE(emps.Query<IEntityCollection<TEmp>>());
  EXPECT_TRUE(emps.Query<INotifiableCollection>());
  EXPECT_FALSE(emps.Query<IObjectCollection<TEmp>>());
  // The core interfaces find both, whatever their element class.
  EXPECT_TRUE(emps.Query<IObjectEnumerable<Sys::TObject>>());
  EXPECT_TRUE(depts.Query<IObjectEnumerable<Sys::TObject>>());
  EXPECT_TRUE(depts.Query<ICustomCollection<Sys::TObject>>());
  EXPECT_TRUE(depts.Query<IEntityEnumerable<Sys::TObject>>());
  EXPECT_FALSE(depts.Query<IEntityEnumerable<TEmp>>());

  // Where makes a plain collection and leaves the source as it was.
  Sys::Ref<IObjectEnumerable<TEmp>> sales = emps->Where(u"Deptno = 30");
  EXPECT_EQ(Empnos(sales), (std::vector<int>{7499, 7521}));
  EXPECT_EQ(Empnos(emps), (std::vector<int>{7369, 7499, 7521, 7900}));
  EXPECT_TRUE(sales.Query<ICustomCollection<TEmp>>());
  EXPECT_FALSE(sales.Query<IEntityEnumerable<TEmp>>());
  EXPECT_FALSE(sales.Query<IEntityCollection<TEmp>>());
  EXPECT_THROW(sales.As<IEntityEnumerable<TEmp>>(), Sys::EIntfCastError);
  Sys::Ref<IObjectEnumerable<TEmp>> staff = Dept(30)->Emps()->Where(u"Empno > 7500");
  EXPECT_EQ(Empnos(staff), (std::vector<int>{7521}));
  EXPECT_FALSE(staff.Query<IEntityEnumerable<TEmp>>());

  // Adding to a query result notifies and changes nothing else.
  auto research = Ctx->GetEntities<TEmp>(u"Deptno = 20").As<ICustomCollection<TEmp>>();
  ASSERT_EQ(research->Count(), 1);
  TCollectionLog log;
  research.As<INotifiableCollection>()->Notifier()->Register(log.Proc());
  TEmp* allen = Emp(7499);
  EXPECT_EQ(research->Add(allen), 1);
  EXPECT_EQ(research->GetItem(1), allen);
  EXPECT_EQ(log.Events, std::vector<TCollectionEvent>{TCollectionEvent::ceModified});
  research.As<INotifiableCollection>()->Notifier()->UnRegister(log.Proc());
  EXPECT_EQ(allen->DeptnoValue().GetValue(), 30);
  EXPECT_EQ(allen->UpdateState(), TUpdateState::usNone);
}

TEST_P(EntityContextTest, DeletedMembersAndFilteredViewsFollowChanges) {
  if (!Ctx) return;
  TDept* sales = Dept(30);
  TMappedCollection<TEmp>* staff = sales->Emps();
  EXPECT_EQ(staff->MetaCollection(), Model->Dept->MetaCollections()->Get(u"Emps"));
  EXPECT_EQ(staff->Count(), 2);
  TEmp* allen = staff->GetItem(0);
  TEmp* ward = staff->GetItem(1);
  EXPECT_TRUE(staff->GetDeleted());  // the member keeps its deleted ones
  EXPECT_EQ(staff->GetDeleted()->Count(), 0);

  Sys::Ref<IObjectEnumerable<TEmp>> late = Ctx->GetEntities<TEmp>()->Where(u"Empno > 7400");
  EXPECT_EQ(late->ToList(), (std::vector<TEmp*>{allen, ward, Emp(7900)}));

  // An uncommitted delete: the employee leaves the member at once and
  // waits among the member's deleted ones, as a TEmp.
  ward->Delete();
  EXPECT_EQ(staff->ToList(), std::vector<TEmp*>{allen});
  Sys::Ref<IObjectEnumerable<TEmp>> gone = staff->GetDeleted();
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->ToList(), std::vector<TEmp*>{ward});
  EXPECT_EQ(gone->Single(), ward);

  // Once stored it is no longer pending, and the filtered view lets it go.
  Ctx->SubmitChanges();
  EXPECT_EQ(staff->GetDeleted()->Count(), 0);
  EXPECT_EQ(late->ToList(), (std::vector<TEmp*>{allen, Emp(7900)}));

  // The typed member adds (in key order) and removes through the
  // association.
  TEmp* smith = Emp(7369);
  EXPECT_EQ(staff->Add(smith), 0);
  EXPECT_EQ(smith->Dept(), sales);
  staff->Remove(allen);
  EXPECT_FALSE(allen->DeptnoValue().HasValue());
  EXPECT_EQ(staff->ToList(), std::vector<TEmp*>{smith});
}

// ------------------------------------------------------------ rejecting

// What the database holds: "empno:deptno" of every employee, "deptno" of
// every department and "id:empno" of every badge (a null as nothing).
std::string StoredRows(TEntityConnection* Conn) {
  const auto q = [&](const char16_t* Name) { return Conn->Dialect()->GetSQLQuotedName(Name); };
  std::string text;
  for (const auto& [table, key, value] : {std::tuple{u"EMP", u"EMPNO", u"DEPTNO"}, std::tuple{u"DEPT", u"DEPTNO", u"DNAME"},
                                          std::tuple{u"BADGE", u"ID", u"EMPNO"}}) {
    Sys::Ref<IFRCursor> c = Conn->ExecuteCursor(
        u"select " + q(key) + u", " + q(value) + u" from " + q(table) + u" order by 1", nullptr);
    for (; !c->Eof(); c->Next())
      text += c->Fields()->Fields(0)->AsString().ToUtf8() + ":" + c->Fields()->Fields(1)->AsString().ToUtf8() + " ";
    text += "| ";
  }
  return text;
}

const std::string StoredAtStart =
    "7369:20 7499:30 7521:30 7900: | 10:ACCOUNTING 20:RESEARCH 30:SALES | 1:7369 2: | ";

// Names of the entity's attributes marked modified.
std::string ModifiedAttributes(TEntity* E) {
  std::string text;
  for (int i = 0; i < E->Attributes()->Count(); ++i)
    if (E->Attributes()->Items(i)->IsModified()) text += E->MetaType()->MetaAttributes()->Items(i)->Name().ToUtf8() + " ";
  return text;
}

// Undoing is how a user takes back bad input: a reject, or a cascading
// cancel of each entity touched, puts every entity back as stored whatever
// its references name (a missing department or employee, a deleted
// department), among good changes too, and a later submit stores what it
// is given.
TEST_P(EntityContextTest, ChangesNamingMissingOrDeletedEntitiesAreUndone) {
  if (!Ctx) return;
  struct TCase {
    const char* Name;
    // Makes the changes; answers the entities it touched and the new ones.
    std::function<std::vector<TMappedEntity*>(std::vector<TMappedEntity*>& News)> Change;
  };
  const auto fresh = [&](TMetaType* Type, int Key) {
    return static_cast<TMappedEntity*>(Ctx->CreateAttachedEntity(Type, Sys::Variant(Key)));
  };
  const TCase cases[] = {
      {"key to a cached department, then to a missing one",
       [&](std::vector<TMappedEntity*>&) {
         Dept(10);
         TEmp* smith = Emp(7369);
         smith->SetDeptno(IntegerNullable(10));
         smith->SetDeptno(IntegerNullable(99));
         return std::vector<TMappedEntity*>{smith};
       }},
      {"reference set, then the key to a missing department",
       [&](std::vector<TMappedEntity*>&) {
         TEmp* smith = Emp(7369);
         smith->Dept();
         smith->SetDept(Dept(10));
         smith->SetDeptno(IntegerNullable(99));
         return std::vector<TMappedEntity*>{smith};
       }},
      {"new employee naming a missing department",
       [&](std::vector<TMappedEntity*>& News) {
         auto* late = static_cast<TEmp*>(fresh(Model->Emp, 8000));
         late->SetDeptno(IntegerNullable(10));
         late->SetDeptno(IntegerNullable(99));
         News.push_back(late);
         return std::vector<TMappedEntity*>{late};
       }},
      {"employee moved to a deleted department",
       [&](std::vector<TMappedEntity*>&) {
         TEmp* smith = Emp(7369);
         TDept* accounting = Dept(10);
         accounting->Delete();
         smith->SetDeptno(IntegerNullable(10));
         EXPECT_EQ(MessageOf<EDataContextException>([&] { Ctx->SubmitChanges(); }),
                   String(u"[TEntityCacheManager]\r\n\r\nThe entity cannot be deleted"));
         return std::vector<TMappedEntity*>{smith, accounting};
       }},
      {"new badge naming a missing employee",
       [&](std::vector<TMappedEntity*>& News) {
         Emp(7499);
         TMappedEntity* badge = fresh(Model->Badge, 3);
         badge->AttributeByName(u"Empno")->SetAsInteger(7499);
         badge->AttributeByName(u"Empno")->SetAsInteger(99);
         News.push_back(badge);
         return std::vector<TMappedEntity*>{badge};
       }},
      {"missing references among good changes",
       [&](std::vector<TMappedEntity*>& News) {
         auto* operations = static_cast<TDept*>(fresh(Model->Dept, 50));
         operations->SetDname(u"OPERATIONS");
         auto* newcomer = static_cast<TEmp*>(fresh(Model->Emp, 8001));
         newcomer->SetDept(operations);
         TEmp* smith = Emp(7369);
         smith->SetDeptno(IntegerNullable(10));
         smith->SetDeptno(IntegerNullable(99));
         TEmp* allen = Emp(7499);
         allen->SetDept(operations);
         TEmp* ward = Emp(7521);
         ward->Delete();
         auto* stray = static_cast<TEmp*>(fresh(Model->Emp, 8002));
         stray->SetDept(Dept(10));
         stray->SetDeptno(IntegerNullable(98));
         News.insert(News.end(), {operations, newcomer, stray});
         return std::vector<TMappedEntity*>{operations, newcomer, smith, allen, ward, stray};
       }},
  };
  for (const char* road : {"reject", "cancel each"}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(road) + ": " + c.Name);
      Ctx->ClearCache();
      std::vector<TMappedEntity*> news;
      const std::vector<TMappedEntity*> touched = c.Change(news);
      if (std::string(road) == "reject") {
        EXPECT_NO_THROW(Ctx->RejectChanges());
      } else {
        for (auto it = touched.rbegin(); it != touched.rend(); ++it) EXPECT_NO_THROW(Ctx->Cancel(*it, true));
      }
      EXPECT_EQ(StoredRows(Conn), StoredAtStart);
      for (TMappedEntity* e : touched) {
        const bool isNew = std::find(news.begin(), news.end(), e) != news.end();
        EXPECT_EQ(e->EntityState(), isNew ? TEntityState::esDeleted : TEntityState::esNormal);
        EXPECT_EQ(e->UpdateState(), TUpdateState::usNone);
        EXPECT_EQ(ModifiedAttributes(e), "");
      }
      TEmp* smith = Emp(7369);
      EXPECT_EQ(smith->DeptnoValue().GetValue(), 20);
      EXPECT_EQ(smith->Dept(), Dept(20));
      EXPECT_TRUE(HasMember(Dept(20), smith));
      // Nothing is left pending, and a later submit stores what it gets.
      EXPECT_NO_THROW(Ctx->SubmitChanges());
      EXPECT_EQ(StoredRows(Conn), StoredAtStart);
      smith->SetDept(Dept(30));
      ASSERT_NO_THROW(Ctx->SubmitChanges());
      EXPECT_EQ(StoredRows(Conn), "7369:30 7499:30 7521:30 7900: | 10:ACCOUNTING 20:RESEARCH 30:SALES | 1:7369 2: | ");
      smith->SetDept(Dept(20));
      ASSERT_NO_THROW(Ctx->SubmitChanges());
    }
  }
  // A submit still refuses the missing department, before it writes.
  TEmp* smith = Emp(7369);
  smith->SetDeptno(IntegerNullable(10));
  smith->SetDeptno(IntegerNullable(99));
  EXPECT_EQ(MessageOf<EEntityException>([&] { Ctx->SubmitChanges(); }),
            String(u"[TEntityParentReferenceUpdater]\r\n\r\nReferenced entity does not exists"));
  EXPECT_EQ(StoredRows(Conn), StoredAtStart);
}

// The same through an entity data set over the employees that keeps its
// posts in the context: the reject puts the record back with the stored
// department, and the next post and submit store.
TEST_P(EntityContextTest, ADataSetsPostsNamingAMissingDepartmentAreRejected) {
  if (!Ctx) return;
  Sys::Ref<IObjectEnumerable<Sys::TObject>> emps = Ctx->GetEntities(Model->Emp, TExpression());
  Ctx->GetEntities(Model->Dept, TExpression())->Count();  // the departments loaded
  std::unique_ptr<TEntityDataSet, void (*)(TEntityDataSet*)> data(Sys::Make<TEntityDataSet>(nullptr),
                                                                   [](TEntityDataSet* D) { Sys::Free(D); });
  data->Options()->SetSaveOnPost(false);
  data->SetSourceCollection(emps);
  data->Open();
  Data::TField* deptno = data->FieldByName(u"Deptno");
  ASSERT_EQ(data->FieldByName(u"Ename")->AsString(), u"SMITH");
  for (int value : {10, 99}) {
    data->Edit();
    deptno->SetAsInteger(value);
    data->Post();
  }
  data->Next();
  data->Edit();
  data->FieldByName(u"Ename")->SetAsString(u"ALLAN");
  data->Post();
  EXPECT_NO_THROW(Ctx->RejectChanges());
  EXPECT_EQ(StoredRows(Conn), StoredAtStart);
  data->First();
  EXPECT_EQ(deptno->AsInteger(), 20);
  auto* smith = static_cast<TEmp*>(data->CurrentObject());
  EXPECT_EQ(smith->Empno(), 7369);
  EXPECT_EQ(smith->UpdateState(), TUpdateState::usNone);
  EXPECT_EQ(ModifiedAttributes(smith), "");
  EXPECT_EQ(smith->Dept(), Dept(20));
  data->Next();
  EXPECT_EQ(data->FieldByName(u"Ename")->AsString(), u"ALLEN");

  data->First();
  data->Edit();
  deptno->SetAsInteger(10);
  data->Post();
  Ctx->SubmitChanges();
  EXPECT_EQ(StoredRows(Conn), "7369:10 7499:30 7521:30 7900: | 10:ACCOUNTING 20:RESEARCH 30:SALES | 1:7369 2: | ");
}

// A deletion saved by DeleteAndSaveOrUndo that the database refuses (SMITH
// keeps a badge and projects) is taken back: SMITH is as before the call,
// his unsaved move to ACCOUNTING still pending (its modified attribute, both
// ends of the department link) and his badge linked, and the submit stores
// the move and no delete. DeleteAndSave leaves the refused deletion pending.
TEST_P(EntityContextTest, ADeleteAndSaveOrUndoTheDatabaseRefusesLeavesTheEntityAsItWas) {
  if (!Ctx) return;
  TEmp* smith = Emp(7369);
  TDept* accounting = Dept(10);
  TDept* research = Dept(20);
  ASSERT_EQ(smith->Dept(), research);
  TMappedEntity* badge = smith->Badge();
  ASSERT_NE(badge, nullptr);
  // Both departments' members loaded: a loaded list is not read again.
  ASSERT_TRUE(HasMember(research, smith));
  ASSERT_FALSE(HasMember(accounting, smith));
  smith->SetDept(accounting);
  ASSERT_EQ(ModifiedAttributes(smith), "Deptno ");
  EXPECT_THROW(Ctx->DeleteAndSaveOrUndo(smith), Sys::Exception);
  EXPECT_EQ(StoredRows(Conn), StoredAtStart);
  EXPECT_EQ(smith->EntityState(), TEntityState::esNormal);
  EXPECT_EQ(smith->UpdateState(), TUpdateState::usModified);
  EXPECT_EQ(ModifiedAttributes(smith), "Deptno ");
  // The department's members first: reading SMITH's reference would
  // resolve it anew.
  EXPECT_TRUE(HasMember(accounting, smith));
  EXPECT_FALSE(HasMember(research, smith));
  EXPECT_EQ(smith->Dept(), accounting);
  EXPECT_EQ(smith->Badge(), badge);
  EXPECT_TRUE(Ctx->GetEntities<TEmp>()->Contains(smith));
  Ctx->SubmitChanges();
  EXPECT_EQ(StoredRows(Conn), "7369:10 7499:30 7521:30 7900: | 10:ACCOUNTING 20:RESEARCH 30:SALES | 1:7369 2: | ");

  EXPECT_THROW(Ctx->DeleteAndSave(smith, false), Sys::Exception);
  EXPECT_EQ(smith->EntityState(), TEntityState::esDeleted);
  Ctx->RejectChanges();
  EXPECT_EQ(smith->EntityState(), TEntityState::esNormal);
}

// An entity data set edits SMITH over a change posted and not saved; a
// cascading cancel reaches him meanwhile (from his department through its
// loaded employees, from his badge through its reference never read): the
// edit's Cancel or Close, also after a write that follows the cascade,
// leaves him as stored, and a later submit writes nothing.
TEST_P(EntityContextTest, ACascadingCancelSettlesTheEmployeeADataSetEdits) {
  if (!Ctx) return;
  const struct {
    const char* Name;
    std::function<void()> Cascade;
  } cascades[] = {
      {"from the department", [&] {
         ASSERT_EQ(Dept(20)->Emps()->Count(), 1);
         Ctx->Cancel(Dept(20), true);
       }},
      {"from the badge", [&] { Ctx->Cancel(Badge(1), true); }},
  };
  const auto storedName = [&] {
    Sys::Ref<IFRCursor> c = Conn->ExecuteCursor(
        u"select " + Q(u"ENAME") + u" from " + Q(u"EMP") + u" where " + Q(u"EMPNO") + u" = 7369", nullptr);
    return c->Fields()->Fields(0)->AsString();
  };
  enum class TEnd { Cancel, Close, WriteCancel };
  const std::pair<TEnd, const char*> ends[] = {
      {TEnd::Cancel, "Cancel"}, {TEnd::Close, "Close"}, {TEnd::WriteCancel, "a write, then Cancel"}};
  for (const auto& cascade : cascades)
    for (const auto& [end, endName] : ends) {
      SCOPED_TRACE(std::string(cascade.Name) + ", " + endName);
      Ctx->ClearCache();
      std::unique_ptr<TEntityDataSet, void (*)(TEntityDataSet*)> data(Sys::Make<TEntityDataSet>(nullptr),
                                                                       [](TEntityDataSet* D) { Sys::Free(D); });
      data->Options()->SetSaveOnPost(false);
      data->SetSourceCollection(Ctx->GetEntities(Model->Emp, TExpression()));
      data->Open();
      Data::TField* ename = data->FieldByName(u"Ename");
      auto* smith = static_cast<TEmp*>(data->CurrentObject());
      ASSERT_EQ(smith->Empno(), 7369);
      data->Edit();
      ename->SetAsString(u"HOLT");
      data->Post();
      data->Edit();
      ename->SetAsString(u"ZED");
      cascade.Cascade();
      if (end == TEnd::Close) {
        data->Close();
      } else {
        if (end == TEnd::WriteCancel) data->FieldByName(u"Deptno")->SetAsInteger(30);
        data->Cancel();
        EXPECT_EQ(ename->AsString(), u"SMITH");
      }
      EXPECT_EQ(smith->AttributeByName(u"Ename")->AsString(), u"SMITH");
      EXPECT_EQ(smith->UpdateState(), TUpdateState::usNone);
      EXPECT_EQ(ModifiedAttributes(smith), "");
      EXPECT_EQ(smith->DeptnoValue().GetValue(), 20);
      Ctx->SubmitChanges();
      EXPECT_EQ(storedName(), u"SMITH");
      EXPECT_EQ(StoredRows(Conn), StoredAtStart);
    }
}

// Undoing follows a reference by the entity the context holds for it,
// never by a read: a cascading cancel through a badge's reference to its
// employee, never read, gives the modified employee its stored values
// back, and a reject orders an employee whose reference was set and then
// moved by its key to a department cached afterwards. With the cache off,
// any lookup of the target would read its row: none does.
TEST_P(EntityContextTest, UndoingFollowsAReferenceNeverReadToTheHeldTarget) {
  if (!Ctx) return;
  struct TChanged {
    TMappedEntity* Owner;   // the entity whose reference is followed
    TMappedEntity* Target;  // the modified entity it names
    const char16_t* Attribute;
    const char16_t* Stored;  // the attribute's stored value
  };
  const struct {
    const char* Name;
    std::function<TChanged()> Change;
    std::function<void(TMappedEntity* Owner)> Undo;
  } cases[] = {
      {"a cascading cancel of the badge",
       [&] {
         TEmp* smith = Emp(7369);
         smith->AttributeByName(u"Ename")->SetAsString(u"SMYTHE");
         return TChanged{Badge(1), smith, u"Ename", u"SMITH"};
       },
       [&](TMappedEntity* Owner) { Ctx->Cancel(Owner, true); }},
      {"a reject",
       [&] {
         TEmp* smith = Emp(7369);
         smith->SetDept(Dept(10));
         smith->SetDeptno(IntegerNullable(30));
         TDept* sales = Dept(30);
         sales->SetDname(u"MARKETING");
         return TChanged{smith, sales, u"Dname", u"SALES"};
       },
       [&](TMappedEntity*) { Ctx->RejectChanges(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Ctx->ClearCache();
    const TChanged changed = c.Change();
    ASSERT_EQ(changed.Target->UpdateState(), TUpdateState::usModified);
    Ctx->Options()->Cache()->SetEnabled(false);
    OpenedQueries = 0;
    c.Undo(changed.Owner);
    if (Counted()) {
      EXPECT_EQ(OpenedQueries, 0);
    }
    Ctx->Options()->Cache()->SetEnabled(true);
    EXPECT_EQ(changed.Target->AttributeByName(changed.Attribute)->AsString(), changed.Stored);
    EXPECT_EQ(changed.Target->UpdateState(), TUpdateState::usNone);
    EXPECT_EQ(ModifiedAttributes(changed.Target), "");
    EXPECT_NO_THROW(Ctx->SubmitChanges());
    EXPECT_EQ(StoredRows(Conn), StoredAtStart);
  }
}

// New entities that reference each other (an employee and its badge): a
// submit refuses the cycle and stores nothing; a reject undoes both without
// refusing anything, and afterwards no lookup, collection or submit of the
// context knows them.
TEST_P(EntityContextTest, ARejectUndoesACycleOfNewEntities) {
  if (!Ctx) return;
  auto* clerk = static_cast<TEmp*>(Ctx->CreateAttachedEntity(Model->Emp, Sys::Variant(8000)));
  auto* badge = static_cast<TBadge*>(Ctx->CreateAttachedEntity(Model->Badge, Sys::Variant(3)));
  clerk->SetBadge(badge);
  ASSERT_EQ(badge->Emp(), clerk);
  EXPECT_EQ(MessageOf<EDataContextException>([&] { Ctx->SubmitChanges(); }),
            u"[TEntityCacheManager]\r\n\r\nCircular dependencies detected");
  EXPECT_NO_THROW(Ctx->RejectChanges());
  for (TMappedEntity* e : {static_cast<TMappedEntity*>(clerk), static_cast<TMappedEntity*>(badge)}) {
    EXPECT_EQ(e->EntityState(), TEntityState::esDeleted);
    EXPECT_EQ(e->UpdateState(), TUpdateState::usNone);
  }
  EXPECT_EQ(Ctx->GetEntity(Model->Emp, Sys::Variant(8000)), nullptr);
  EXPECT_EQ(Ctx->GetEntity(Model->Badge, Sys::Variant(3)), nullptr);
  EXPECT_FALSE(Ctx->GetEntities(Model->Emp, TExpression())->Contains(clerk));
  EXPECT_FALSE(Ctx->GetEntities(Model->Badge, TExpression())->Contains(badge));
  EXPECT_EQ(Emp(7369)->Badge(), Badge(1));
  EXPECT_NO_THROW(Ctx->SubmitChanges());
  EXPECT_EQ(StoredRows(Conn), StoredAtStart);
}

INSTANTIATE_TEST_SUITE_P(Roads, EntityContextTest, ::testing::Values("SQLite", "PostgreSQL", "MySQL"),
                         [](const ::testing::TestParamInfo<const char*>& Info) { return std::string(Info.param); });

// ------------------------------------------------------------ delete rules

// The department's employees by the rule of the fixture; what a fresh
// context reads of an employee's row: its department, 0 for null, -1 when
// the row is gone.
template <TDeleteRule Rule>
class DeleteRuleTest : public EntityContextTest {
 protected:
  TDeleteRule EmpsRule() const override { return Rule; }
  int StoredDept(int Empno) {
    std::unique_ptr<TCustomEntityContext, void (*)(TCustomEntityContext*)> other(
        Sys::Make<TCustomEntityContext>(Model, Conn), [](TCustomEntityContext* C) { Sys::Free(C); });
    auto* e = static_cast<TEmp*>(other->GetEntity(Model->Emp, Sys::Variant(Empno), true));
    if (!e) return -1;
    return e->DeptnoValue().HasValue() ? e->DeptnoValue().GetValue() : 0;
  }
};

using CascadeDeleteTest = DeleteRuleTest<TDeleteRule::drCascade>;
using SetNullDeleteTest = DeleteRuleTest<TDeleteRule::drSetNull>;
using RestrictDeleteTest = DeleteRuleTest<TDeleteRule::drRestrict>;

TEST_P(CascadeDeleteTest, DeletingADepartmentDeletesItsEmployees) {
  if (!Ctx) return;
  TDept* sales = Dept(30);
  Ctx->DeleteAndSave(sales, true);
  EXPECT_EQ(StoredDept(7499), -1);
  EXPECT_EQ(StoredDept(7521), -1);
  EXPECT_EQ(StoredDept(7369), 20);
}

TEST_P(SetNullDeleteTest, DeletingADepartmentLetsItsEmployeesGo) {
  if (!Ctx) return;
  TEmp* allen = Emp(7499);
  TDept* sales = Dept(30);
  Ctx->Delete(sales, true);
  // The rule runs when the deletion is saved with its cascade.
  Ctx->Save(sales, true);
  EXPECT_FALSE(allen->DeptnoValue().HasValue());
  EXPECT_EQ(allen->Dept(), nullptr);
  EXPECT_EQ(StoredDept(7499), 0);
  EXPECT_EQ(StoredDept(7521), 0);
  EXPECT_EQ(StoredDept(7369), 20);
}

TEST_P(RestrictDeleteTest, ADepartmentWithEmployeesIsNotDeleted) {
  if (!Ctx) return;
  TDept* research = Dept(20);
  EXPECT_EQ(MessageOf<EEntityException>([&] { Ctx->Delete(research); }),
            String(u"[TCachedEntity]\r\n\r\nThe entity cannot be deleted"));
  EXPECT_NE(research->EntityState(), TEntityState::esDeleted);
  // Without its member it goes.
  TEmp* smith = Emp(7369);
  smith->SetDept(Dept(10));
  Ctx->Save(smith);
  Ctx->DeleteAndSave(research, false);
  EXPECT_EQ(StoredDept(7369), 10);
  EXPECT_EQ(Ctx->GetEntity(TDept::StaticClass(), Sys::Variant(20)), nullptr);
}

auto RoadName = [](const ::testing::TestParamInfo<const char*>& Info) { return std::string(Info.param); };
INSTANTIATE_TEST_SUITE_P(Roads, CascadeDeleteTest, ::testing::Values("SQLite", "PostgreSQL", "MySQL"), RoadName);
INSTANTIATE_TEST_SUITE_P(Roads, SetNullDeleteTest, ::testing::Values("SQLite", "PostgreSQL", "MySQL"), RoadName);
INSTANTIATE_TEST_SUITE_P(Roads, RestrictDeleteTest, ::testing::Values("SQLite", "PostgreSQL", "MySQL"), RoadName);

// Entities that no context holds: references keep what was set.
TEST(MappedEntityTest, DetachedEntitiesKeepWhatWasSet) {
  std::unique_ptr<TDemoModel, void (*)(TDemoModel*)> holder(Sys::Make<TDemoModel>(u"MappedDetached", TDeleteRule::drNone),
                                                            [](TDemoModel* M) { Sys::Free(M); });
  TDemoModel& model = *holder;
  auto* dept = static_cast<TDept*>(static_cast<TEntityClass>(model.Dept->EntityClass())->Create(model.Dept));
  auto* emp = static_cast<TEmp*>(static_cast<TEntityClass>(model.Emp->EntityClass())->Create(model.Emp));
  EXPECT_EQ(emp->Dept(), nullptr);
  EXPECT_EQ(dept->Emps(), dept->Emps());  // one collection object per entity
  EXPECT_EQ(emp->References()->Find(u"Emp.Dept"), emp->References()->Find(u"Emp.Dept"));
  EXPECT_EQ(emp->References()->Find(u"emp.dept"), nullptr);  // names match exactly
  emp->SetDept(dept);
  EXPECT_EQ(emp->Dept(), dept);
  EXPECT_EQ(Members(dept)->GetCount(), 1);
  // A typed setter stores nothing that is too long.
  dept->SetDname(u"OPERATIONS");
  EXPECT_EQ(MessageOf<EValueException>([&] { dept->SetDname(u"A NAME OF MORE THAN TWENTY"); }),
            String(u"[TEntityAttribute]\r\n\r\nValue is too long"));
  EXPECT_EQ(dept->Dname(), String(u"OPERATIONS"));
  // The key of a detached entity changes freely, and its members follow
  // only once attached.
  dept->Attributes()->GetAttribute(0)->SetAsInteger(50);
  EXPECT_EQ(dept->Deptno(), 50);
  // Freeing either end leaves the other without a dangling link.
  emp->Free();
  EXPECT_EQ(Members(dept)->GetCount(), 0);
  dept->Free();
}

}  // namespace
