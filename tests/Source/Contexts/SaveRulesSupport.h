// Departments, their employees and the employees' tasks in each mapping
// style (entities mapped in code, entities mapped by the attributes of
// their RTTI registration, plain objects mapped the same way), each link
// saving and deleting in cascade, on a database of the test's own reached
// by one of four roads: SQLite and Firebird through the dbExpress drivers,
// PostgreSQL and MariaDB through ADO.
//
// The rows: departments 10 ACCOUNTING and 30 SALES; employees 7101 KING
// (of 10), 7301 ALLEN, 7302 WARD and 7303 MARTIN (of 30), each with a NULL
// JOB, SAL and HIREDATE, which the plain objects hold in members that
// cannot be null (a text, a number, a date); tasks 1 PLAN (of 7301), 2 CALL and 3
// VISIT (of 7303) and 4 AUDIT (of 7101). A test reads
// them back past every context (Rows) and makes the database refuse to
// delete or change a row of its choice (Refuse), as a trigger of the
// application's schema would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "DataContextSupport.h"
#include "EntityDataSetSupport.h"
#include "Ferrin.Cache.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.NullableTypes.h"
#include "Ferrin.ObjectContext.h"
#include "SchemaModel.h"
#include "Sys.Rtti.h"
#include "TestSupport.h"

namespace SaveRulesSupport {

using namespace Ferrin;
using Sys::String;

enum class TKind { Dept, Emp, Task };

// Where each kind lies: its table, its key and name columns, and the
// attributes of its key and name in every style's model.
struct TKindNames {
  const char16_t* Table;
  const char16_t* KeyColumn;
  const char16_t* NameColumn;
  const char16_t* KeyAttribute;
  const char16_t* NameAttribute;
};

inline const TKindNames& NamesOf(TKind Kind) {
  static constexpr TKindNames names[] = {
      {u"DEPT", u"DEPTNO", u"DNAME", u"Deptno", u"Dname"},
      {u"EMP", u"EMPNO", u"ENAME", u"Empno", u"Ename"},
      {u"TASK", u"TASKNO", u"TITLE", u"Taskno", u"Title"},
  };
  return names[static_cast<int>(Kind)];
}

// ------------------------------------------------------- entity classes

// The members every style's classes have; the entity classes bind them
// to the attributes of their meta type, found by name (the code-built
// model and the attribute builder name them alike).
class TTaskEntity;

class TDeptEntity : public TMappedEntity {
  SYS_CLASS(TDeptEntity, TMappedEntity)
 public:
  using inherited::inherited;
  int32_t FDeptno = 0;
  String FDname;
  TCollectionData FEmps;

 protected:
  void BindMembers() override {
    TMetaType* t = TEntity::MetaType();
    BindAttributeStorage(&FDeptno, t->MetaAttributes()->Get(u"Deptno"));
    BindAttributeStorage(&FDname, t->MetaAttributes()->Get(u"Dname"));
    Collections()->InitCollectionData(FEmps, t->MetaCollections()->Get(u"Emps"),
                                      TMappedCollection<TEntity>::StaticMeta());
  }
};

class TEmpEntity : public TMappedEntity {
  SYS_CLASS(TEmpEntity, TMappedEntity)
 public:
  using inherited::inherited;
  int32_t FEmpno = 0;
  String FEname;
  IntegerNullable FDeptno;
  // Columns that may hold NULL: an entity binds the text to a member that
  // cannot (its attribute holds the NULL), the number and the date to
  // nullable records.
  String FJob;
  DoubleNullable FSal;
  TDateTimeNullable FHiredate;
  TReferenceData FDept;
  TCollectionData FTasks;

 protected:
  void BindMembers() override {
    TMetaType* t = TEntity::MetaType();
    BindAttributeStorage(&FEmpno, t->MetaAttributes()->Get(u"Empno"));
    BindAttributeStorage(&FEname, t->MetaAttributes()->Get(u"Ename"));
    BindAttributeStorage(&FDeptno, t->MetaAttributes()->Get(u"Deptno"));
    BindAttributeStorage(&FJob, t->MetaAttributes()->Get(u"Job"));
    BindAttributeStorage(&FSal, t->MetaAttributes()->Get(u"Sal"));
    BindAttributeStorage(&FHiredate, t->MetaAttributes()->Get(u"Hiredate"));
    References()->InitReferenceData(FDept, t->MetaReferences()->Get(u"Dept"));
    Collections()->InitCollectionData(FTasks, t->MetaCollections()->Get(u"Tasks"),
                                      TMappedCollection<TEntity>::StaticMeta());
  }
};

class TTaskEntity : public TMappedEntity {
  SYS_CLASS(TTaskEntity, TMappedEntity)
 public:
  using inherited::inherited;
  int32_t FTaskno = 0;
  String FTitle;
  IntegerNullable FEmpno;
  TReferenceData FEmp;

 protected:
  void BindMembers() override {
    TMetaType* t = TEntity::MetaType();
    BindAttributeStorage(&FTaskno, t->MetaAttributes()->Get(u"Taskno"));
    BindAttributeStorage(&FTitle, t->MetaAttributes()->Get(u"Title"));
    BindAttributeStorage(&FEmpno, t->MetaAttributes()->Get(u"Empno"));
    References()->InitReferenceData(FEmp, t->MetaReferences()->Get(u"Emp"));
  }
};

// An entity class of one mapping style over one of the classes above: its
// own class (a style's model finds its meta type by it), made by the cache
// with the parameterless constructor.
#define SAVE_RULES_ENTITY_CLASS(Name, Base)                              \
  class Name : public Base {                                              \
    SYS_CLASS(Name, Base)                                                 \
   public:                                                                \
    using inherited::inherited;                                           \
    Name() : Base(GetMetaModelList()->GetMetaType(StaticClass())) {}      \
  };

// Mapped in code.
SAVE_RULES_ENTITY_CLASS(TCodeDept, TDeptEntity)
SAVE_RULES_ENTITY_CLASS(TCodeEmp, TEmpEntity)
SAVE_RULES_ENTITY_CLASS(TCodeTask, TTaskEntity)
// Mapped by the attributes of their registration.
SAVE_RULES_ENTITY_CLASS(TAttrDept, TDeptEntity)
SAVE_RULES_ENTITY_CLASS(TAttrEmp, TEmpEntity)
SAVE_RULES_ENTITY_CLASS(TAttrTask, TTaskEntity)
#undef SAVE_RULES_ENTITY_CLASS

// Plain objects.
class TPlainEmp;
class TPlainTask;

class TPlainDept : public Sys::TObject {
  SYS_CLASS_FACTORY(TPlainDept, Sys::TObject)
 public:
  int32_t FDeptno = 0;
  String FDname;
  Collection<TPlainEmp> FEmps;
};

class TPlainEmp : public Sys::TObject {
  SYS_CLASS_FACTORY(TPlainEmp, Sys::TObject)
 public:
  int32_t FEmpno = 0;
  String FEname;
  IntegerNullable FDeptno;
  String FJob;
  double FSal = 0;
  Sys::TDateTime FHiredate;
  Reference<TPlainDept> FDept;
  Collection<TPlainTask> FTasks;
};

class TPlainTask : public Sys::TObject {
  SYS_CLASS_FACTORY(TPlainTask, Sys::TObject)
 public:
  int32_t FTaskno = 0;
  String FTitle;
  IntegerNullable FEmpno;
  Reference<TPlainEmp> FEmp;
};

// The three tables in code, every link saving and deleting in cascade; the
// database of every style is made from it (its associations are the
// foreign keys).
class TCodeModel : public TMetaModel {
  SYS_CLASS(TCodeModel, TMetaModel)
 public:
  explicit TCodeModel(const String& Name) : TMetaModel(Name) {
    using SchemaModel::TAttr;
    constexpr DataTypeCode Int = DataTypes::Integer, Str = DataTypes::String;
    const auto attr = [](const char16_t* Name, const char16_t* Column, DataTypeCode Type, bool Null,
                         int32_t Length = NotGiven, bool Nullable = false) {
      return TAttr{.Name = Name, .Column = Column, .Type = Type, .Null = Null, .Length = Length,
                   .NullableType = Nullable};
    };
    Dept = SchemaModel::TypeOf(this, u"DEPT", u"Dept",
                               {attr(u"Deptno", u"DEPTNO", Int, false), attr(u"Dname", u"DNAME", Str, true, 14)}, 1,
                               {}, TCodeDept::StaticClass());
    Emp = SchemaModel::TypeOf(this, u"EMP", u"Emp",
                              {attr(u"Empno", u"EMPNO", Int, false), attr(u"Ename", u"ENAME", Str, true, 10),
                               attr(u"Deptno", u"DEPTNO", Int, true, NotGiven, true),
                               attr(u"Job", u"JOB", Str, true, 9),
                               attr(u"Sal", u"SAL", DataTypes::Double, true, NotGiven, true),
                               attr(u"Hiredate", u"HIREDATE", DataTypes::DateTime, true, NotGiven, true)},
                              1, {}, TCodeEmp::StaticClass());
    Task = SchemaModel::TypeOf(this, u"TASK", u"Task",
                               {attr(u"Taskno", u"TASKNO", Int, false), attr(u"Title", u"TITLE", Str, true, 10),
                                attr(u"Empno", u"EMPNO", Int, true, NotGiven, true)},
                               1, {}, TCodeTask::StaticClass());
    Sys::Make<TMetaAssociationOneToMany>(this, u"Emp.Dept", Dept, ToMetaAttributeArray(Dept->A(u"Deptno")),
                                         u"Dept.Emps", Emp, ToMetaAttributeArray(Emp->A(u"Deptno")),
                                         TSaveRule::srCascade, TDeleteRule::drCascade);
    Sys::Make<TMetaAssociationOneToMany>(this, u"Task.Emp", Emp, ToMetaAttributeArray(Emp->A(u"Empno")),
                                         u"Emp.Tasks", Task, ToMetaAttributeArray(Task->A(u"Empno")),
                                         TSaveRule::srCascade, TDeleteRule::drCascade);
  }
  SchemaModel::TRowType *Dept = nullptr, *Emp = nullptr, *Task = nullptr;
};

// The attributes of the classes of one style, as an application registers
// them at start-up.
template <class TDept, class TEmp, class TTask>
void RegisterClasses(const char16_t* ModelName) {
  using enum TColumnAttributeOption;
  using Sys::operator""_S;
  constexpr auto cascade = TDeleteRule::drCascade;
  const String DeptClass = TDept::StaticClass()->ClassName(), EmpClass = TEmp::StaticClass()->ClassName(),
               TaskClass = TTask::StaticClass()->ClassName();
  Sys::Rtti::Register<TDept>()
      .template Attr<TableAttribute>(u"DEPT")
      .template Attr<ModelAttribute>(ModelName)
      .template Attr<KeyAttribute>(u"FDeptno")
      .Field(u"FDeptno", &TDept::FDeptno)
      .template Attr<ColumnAttribute>(u"DEPTNO"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
      .Field(u"FDname", &TDept::FDname)
      .template Attr<ColumnAttribute>(u"DNAME"_S, 14, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FEmps", &TDept::FEmps)
      .template Attr<ColumnAttribute>(TColumnAttributeOptions{})
      .template Attr<CollectionAttribute>(EmpClass, u"FDept"_S, u"FDeptno"_S, u"FDeptno"_S, TSaveRule::srCascade,
                                          cascade);
  Sys::Rtti::Register<TEmp>()
      .template Attr<TableAttribute>(u"EMP")
      .template Attr<ModelAttribute>(ModelName)
      .template Attr<KeyAttribute>(u"FEmpno")
      .Field(u"FEmpno", &TEmp::FEmpno)
      .template Attr<ColumnAttribute>(u"EMPNO"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
      .Field(u"FEname", &TEmp::FEname)
      .template Attr<ColumnAttribute>(u"ENAME"_S, 10, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FDeptno", &TEmp::FDeptno)
      .template Attr<ColumnAttribute>(u"DEPTNO"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FJob", &TEmp::FJob)
      .template Attr<ColumnAttribute>(u"JOB"_S, 9, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FSal", &TEmp::FSal)
      .template Attr<ColumnAttribute>(u"SAL"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FHiredate", &TEmp::FHiredate)
      .template Attr<ColumnAttribute>(u"HIREDATE"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FDept", &TEmp::FDept)
      .template Attr<ColumnAttribute>(TColumnAttributeOptions{})
      .template Attr<ReferenceAttribute>(DeptClass, u"FEmps"_S, u"FDeptno"_S, u"FDeptno"_S, TSaveRule::srCascade,
                                         cascade)
      .Field(u"FTasks", &TEmp::FTasks)
      .template Attr<ColumnAttribute>(TColumnAttributeOptions{})
      .template Attr<CollectionAttribute>(TaskClass, u"FEmp"_S, u"FEmpno"_S, u"FEmpno"_S, TSaveRule::srCascade,
                                          cascade);
  Sys::Rtti::Register<TTask>()
      .template Attr<TableAttribute>(u"TASK")
      .template Attr<ModelAttribute>(ModelName)
      .template Attr<KeyAttribute>(u"FTaskno")
      .Field(u"FTaskno", &TTask::FTaskno)
      .template Attr<ColumnAttribute>(u"TASKNO"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
      .Field(u"FTitle", &TTask::FTitle)
      .template Attr<ColumnAttribute>(u"TITLE"_S, 10, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FEmpno", &TTask::FEmpno)
      .template Attr<ColumnAttribute>(u"EMPNO"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FEmp", &TTask::FEmp)
      .template Attr<ColumnAttribute>(TColumnAttributeOptions{})
      .template Attr<ReferenceAttribute>(EmpClass, u"FTasks"_S, u"FEmpno"_S, u"FEmpno"_S, TSaveRule::srCascade,
                                         cascade);
}

// ------------------------------------------------------------ the styles

// What a test asks of a mapping style: its meta types, a context of the
// kind it uses, and the members of its objects.
class TStyle {
 public:
  virtual ~TStyle() = default;
  virtual TMetaType* TypeOf(TKind Kind) = 0;
  virtual TDataContext* NewContext(TEntityConnection* Conn) = 0;
  // The key, and the name (Dname, Ename or Title), of an object of Kind.
  virtual int Key(TKind Kind, Sys::TObject* Object) = 0;
  virtual String Name(TKind Kind, Sys::TObject* Object) = 0;
  // Changes the name or the key as the application does (an entity through
  // its attribute, a plain object's member directly).
  virtual void SetName(TKind Kind, Sys::TObject* Object, const String& Value) = 0;
  virtual void SetKey(TKind Kind, Sys::TObject* Object, int Value) = 0;
  // Writes an employee's "Job", "Sal" or "Hiredate" the same way.
  virtual void SetEmpValue(Sys::TObject* Emp, const String& Attribute, const Sys::Variant& Value) = 0;
  // The keys of a department's employees or an employee's tasks, as its
  // collection lists them; the key of the department of an employee or the
  // employee of a task, as its reference names it (0: none).
  virtual std::vector<int> Members(TKind Kind, Sys::TObject* Owner) = 0;
  virtual int Owner(TKind Kind, Sys::TObject* Object) = 0;
  // Makes Owner the department of an employee or the employee of a task,
  // as the application sets a reference.
  virtual void SetOwner(TKind Kind, Sys::TObject* Object, Sys::TObject* Owner) = 0;
};

template <class TDept, class TEmp, class TTask>
class TStyleOf : public TStyle {
  static constexpr bool Entities = std::is_base_of_v<TEntity, TDept>;

 public:
  int Key(TKind Kind, Sys::TObject* Object) override {
    switch (Kind) {
      case TKind::Dept: return static_cast<TDept*>(Object)->FDeptno;
      case TKind::Emp: return static_cast<TEmp*>(Object)->FEmpno;
      default: return static_cast<TTask*>(Object)->FTaskno;
    }
  }
  String Name(TKind Kind, Sys::TObject* Object) override {
    switch (Kind) {
      case TKind::Dept: return static_cast<TDept*>(Object)->FDname;
      case TKind::Emp: return static_cast<TEmp*>(Object)->FEname;
      default: return static_cast<TTask*>(Object)->FTitle;
    }
  }
  void SetName(TKind Kind, Sys::TObject* Object, const String& Value) override {
    if constexpr (Entities) {
      static_cast<TEntity*>(Object)->AttributeByName(NamesOf(Kind).NameAttribute)->SetAsString(Value);
    } else {
      switch (Kind) {
        case TKind::Dept: static_cast<TDept*>(Object)->FDname = Value; break;
        case TKind::Emp: static_cast<TEmp*>(Object)->FEname = Value; break;
        default: static_cast<TTask*>(Object)->FTitle = Value; break;
      }
    }
  }
  void SetKey(TKind Kind, Sys::TObject* Object, int Value) override {
    if constexpr (Entities) {
      static_cast<TEntity*>(Object)->AttributeByName(NamesOf(Kind).KeyAttribute)->SetAsInteger(Value);
    } else {
      switch (Kind) {
        case TKind::Dept: static_cast<TDept*>(Object)->FDeptno = Value; break;
        case TKind::Emp: static_cast<TEmp*>(Object)->FEmpno = Value; break;
        default: static_cast<TTask*>(Object)->FTaskno = Value; break;
      }
    }
  }
  void SetEmpValue(Sys::TObject* Emp, const String& Attribute, const Sys::Variant& Value) override {
    if constexpr (Entities) {
      static_cast<TEntity*>(Emp)->AttributeByName(Attribute)->SetAsVariant(Value);
    } else {
      auto* e = static_cast<TEmp*>(Emp);
      if (Attribute == u"Job")
        e->FJob = Value.AsString();
      else if (Attribute == u"Sal")
        e->FSal = Value.AsDouble();
      else
        e->FHiredate = Value.AsDateTime();
    }
  }
  std::vector<int> Members(TKind Kind, Sys::TObject* Owner) override {
    std::vector<int> keys;
    const TKind memberKind = Kind == TKind::Dept ? TKind::Emp : TKind::Task;
    if constexpr (Entities) {
      TCollectionData& data = Kind == TKind::Dept ? static_cast<TDept*>(Owner)->FEmps : static_cast<TEmp*>(Owner)->FTasks;
      TMappedCollection<TEntity>* members = data.template GetCollection<TEntity>();
      for (int i = 0; i < members->Count(); ++i) keys.push_back(Key(memberKind, members->GetItem(i)));
    } else if (Kind == TKind::Dept) {
      Collection<TEmp>& members = static_cast<TDept*>(Owner)->FEmps;
      for (int i = 0; i < members.Count(); ++i) keys.push_back(Key(memberKind, members.GetItem(i)));
    } else {
      Collection<TTask>& members = static_cast<TEmp*>(Owner)->FTasks;
      for (int i = 0; i < members.Count(); ++i) keys.push_back(Key(memberKind, members.GetItem(i)));
    }
    return keys;
  }
  int Owner(TKind Kind, Sys::TObject* Object) override {
    Sys::TObject* owner = nullptr;
    if (Kind == TKind::Emp)
      owner = static_cast<TEmp*>(Object)->FDept.GetValue();
    else if (Kind == TKind::Task)
      owner = static_cast<TTask*>(Object)->FEmp.GetValue();
    return owner ? Key(Kind == TKind::Emp ? TKind::Dept : TKind::Emp, owner) : 0;
  }
  void SetOwner(TKind Kind, Sys::TObject* Object, Sys::TObject* Owner) override {
    if (Kind == TKind::Emp) SetReference(static_cast<TEmp*>(Object)->FDept, static_cast<TDept*>(Owner));
    if (Kind == TKind::Task) SetReference(static_cast<TTask*>(Object)->FEmp, static_cast<TEmp*>(Owner));
  }

 private:
  // An entity's reference record takes the entity; a plain object's, as
  // the demonstration's setters do it, then hears that it changed.
  template <class TRecord, class TTarget>
  static void SetReference(TRecord& Record, TTarget* Target) {
    Record.SetValue(Target);
    if constexpr (!Entities) Record.FieldChanged(false);
  }
};

class TCodeStyle : public TStyleOf<TCodeDept, TCodeEmp, TCodeTask> {
 public:
  explicit TCodeStyle(TCodeModel* AModel) : FModel(AModel) {}
  TMetaType* TypeOf(TKind Kind) override {
    return Kind == TKind::Dept ? FModel->Dept : Kind == TKind::Emp ? FModel->Emp : FModel->Task;
  }
  TDataContext* NewContext(TEntityConnection* Conn) override { return Sys::Make<TCustomEntityContext>(FModel, Conn); }

 private:
  TCodeModel* FModel;
};

template <class TDept, class TEmp, class TTask, class TContext>
class TAttributeStyle : public TStyleOf<TDept, TEmp, TTask> {
 public:
  explicit TAttributeStyle(const char16_t* ModelName)
      : FMapping([ModelName] { RegisterClasses<TDept, TEmp, TTask>(ModelName); }, ModelName) {}
  TMetaType* TypeOf(TKind Kind) override {
    return FMapping.TypeOf(Kind == TKind::Dept  ? TDept::StaticClass()
                           : Kind == TKind::Emp ? TEmp::StaticClass()
                                                : TTask::StaticClass());
  }
  TDataContext* NewContext(TEntityConnection* Conn) override { return FMapping.NewContext(Conn); }

 private:
  EntityDataSetSupport::TAttributeMapping<TContext> FMapping;
};

inline std::unique_ptr<TStyle> MakeStyle(const std::string& Name, TCodeModel* CodeModel) {
  if (Name == "Code") return std::make_unique<TCodeStyle>(CodeModel);
  if (Name == "Attribute")
    return std::make_unique<TAttributeStyle<TAttrDept, TAttrEmp, TAttrTask, TCustomEntityContext>>(u"SaveRulesAttr");
  return std::make_unique<TAttributeStyle<TPlainDept, TPlainEmp, TPlainTask, TCustomObjectContext>>(
      u"SaveRulesPlain");
}

// ---------------------------------------------------------- the database

// The rows above on the road's database ("SQLite", "PostgreSQL", "MySQL"
// for MariaDB, "Firebird"), made from the code model. Without the
// server's environment the constructor skips the test (fails under CI)
// and leaves Conn nil; SQLite is reached through the provider named
// SQLiteProvider. Second() is another connection to the same
// database, made on first use: what another program or a context of
// another session sees.
class TDatabase : public DataContextSupport::TDemoDatabase {
 public:
  TDatabase(const std::string& Road, TCodeModel& Model, const TestSupport::TTempFolder& Folder,
            const Sys::String& SQLiteProvider = u"dbExpress")
      : TDemoDatabase(Road, Model, Folder, "save", SQLiteProvider, false), FRoad(Road) {
    if (Conn) Fill();
  }

  bool Is(const char* Road) const { return FRoad == Road; }
  // The rows above again, every refusal dropped and every database
  // context of both connections freed (the contexts of the case before
  // must be freed first).
  void Reset() {
    for (const auto& drop : FRefusals) Run(drop);
    FRefusals.clear();
    DBContextManager()->FreeDBContexts(Conn);
    if (FSecond) DBContextManager()->FreeDBContexts(FSecond.get());
    for (TKind kind : {TKind::Task, TKind::Emp, TKind::Dept}) Run(u"delete from " + Q(NamesOf(kind).Table));
    Fill();
  }

  // Another connection to the same database (in the same schema or
  // database of a server).
  TEntityConnection* Second() {
    if (FSecond) return FSecond.get();
    FSecond.reset(Sys::Make<TEntityConnection>(nullptr));
    FSecond->Assign(Conn);
    if (!EnterArea.IsEmpty()) FSecond->ExecuteSQL(EnterArea, nullptr);
    return FSecond.get();
  }

  // "key:name " of every row of Kind's table, in key order, read through
  // the second connection (past every context and its transaction).
  std::string Rows(TKind Kind) {
    const TKindNames& names = NamesOf(Kind);
    return EntityDataSetSupport::KeyNameRows(Second(), names.Table, names.KeyColumn, names.NameColumn);
  }
  std::string AllRows() { return Rows(TKind::Dept) + "| " + Rows(TKind::Emp) + "| " + Rows(TKind::Task); }
  // Another program deletes the row of Key in Kind's table.
  void DeleteRow(TKind Kind, int Key) {
    Second()->ExecuteSQL(u"delete from " + Q(NamesOf(Kind).Table) + u" where " + Q(NamesOf(Kind).KeyColumn) +
                             u" = " + Sys::IntToStr(int64_t{Key}),
                         nullptr);
  }

  // The database refuses to delete the row of Key in Kind's table from now
  // on, as a trigger of the schema refuses it (MariaDB: a foreign key);
  // Refusal() is a part of the database's message then.
  const char16_t* Refusal() const { return Is("MySQL") ? u"foreign key constraint fails" : u"refused"; }
  void RefuseDelete(TKind Kind, int Key) {
    const String table = NamesOf(Kind).Table;
    const String column = NamesOf(Kind).KeyColumn;
    const String key = Sys::IntToStr(int64_t{Key});
    const String name = u"refuse_" + table;
    if (Is("SQLite")) {
      Run(u"create trigger " + name + u" before delete on " + Q(table) + u" when old." + Q(column) + u" = " + key +
          u" begin select raise(abort, 'refused'); end");
      FRefusals.push_back(u"drop trigger " + name);
    } else if (Is("PostgreSQL")) {
      Run(u"create function " + name + u"() returns trigger language plpgsql as $$ begin if old." + Q(column) +
          u" = " + key + u" then raise exception 'refused'; end if; return old; end $$");
      Run(u"create trigger " + name + u" before delete on " + Q(table) + u" for each row execute function " + name +
          u"()");
      FRefusals.push_back(u"drop function " + name + u"() cascade");
    } else if (Is("MySQL")) {
      // The MariaDB driver fails on a trigger body of several statements:
      // a row of another table that names it refuses the delete instead.
      Run(u"create table " + name + u" (" + Q(u"K") + u" integer, foreign key (" + Q(u"K") + u") references " +
          Q(table) + u" (" + Q(column) + u"))");
      Run(u"insert into " + name + u" values (" + key + u")");
      FRefusals.push_back(u"drop table " + name);
    } else {
      if (!FFirebirdException) {
        Run(u"create exception refused 'refused'");
        FFirebirdException = true;
      }
      Run(u"create trigger " + name + u" for " + Q(table) + u" before delete as begin if (old." + Q(column) +
          u" = " + key + u") then exception refused; end");
      FRefusals.push_back(u"drop trigger " + name);
    }
  }

 private:
  std::string FRoad;
  // Freed before the demonstration database drops its schema or database.
  DbRoads::TOwned<TEntityConnection> FSecond;
  bool FFirebirdException = false;
  // What drops each refusal made.
  std::vector<String> FRefusals;

  void Fill() {
    for (const char16_t* row : {u"10, 'ACCOUNTING'", u"30, 'SALES'"})
      Run(u"insert into " + Q(u"DEPT") + u" (" + Q(u"DEPTNO") + u", " + Q(u"DNAME") + u") values (" + row + u")");
    for (const char16_t* row : {u"7101, 'KING', 10", u"7301, 'ALLEN', 30", u"7302, 'WARD', 30", u"7303, 'MARTIN', 30"})
      Run(u"insert into " + Q(u"EMP") + u" (" + Q(u"EMPNO") + u", " + Q(u"ENAME") + u", " + Q(u"DEPTNO") +
          u") values (" + row + u")");
    for (const char16_t* row : {u"1, 'PLAN', 7301", u"2, 'CALL', 7303", u"3, 'VISIT', 7303", u"4, 'AUDIT', 7101"})
      Run(u"insert into " + Q(u"TASK") + u" (" + Q(u"TASKNO") + u", " + Q(u"TITLE") + u", " + Q(u"EMPNO") +
          u") values (" + row + u")");
  }
};

// A model builder's synchronization of an attribute (read back on insert or
// update), set by a test for its case.
inline void SetAutoSync(TMetaAttribute* Attribute, TAutoSync Value) {
  struct TSync : TMappedMetaType {
    using TMappedMetaType::SetAttributeAutoSync;
  };
  TSync::SetAttributeAutoSync(Attribute, Value);
}

// Keys in ascending order.
inline std::vector<int> Sorted(std::vector<int> Keys) {
  std::sort(Keys.begin(), Keys.end());
  return Keys;
}

// A case on one road (engine) in one mapping style: the database of the
// rows above, the style's model and contexts over its connection.
class TRoadFixture : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {
 public:
  // Public: the tables of roads in the tests drive the fixture.
  void SetUp() override {
    CodeModel = Sys::Make<TCodeModel>(u"SaveRulesCode");
    Style = MakeStyle(std::get<1>(GetParam()), CodeModel);
    Db = std::make_unique<TDatabase>(std::get<0>(GetParam()), *CodeModel, Folder);
    Conn = Db->Conn;
  }
  void TearDown() override {
    Db.reset();
    Style.reset();
    Sys::Free(CodeModel);
  }

  bool Plain() const { return std::string(std::get<1>(GetParam())) == "Plain"; }
  DbRoads::TOwned<Ferrin::TDataContext> NewContext(Ferrin::TEntityConnection* Connection) {
    return DbRoads::TOwned<Ferrin::TDataContext>(Style->NewContext(Connection));
  }
  Sys::TObject* Get(Ferrin::TDataContext* Context, TKind Kind, int Key, bool Reload = false) {
    return Context->GetEntity(Style->TypeOf(Kind), Sys::Variant(Key), Reload);
  }
  Ferrin::TEntityState State(Ferrin::TDataContext* Context, Sys::TObject* Object) {
    return Context->ToCachedItem(Object)->EntityState();
  }
  Ferrin::TUpdateState Update(Ferrin::TDataContext* Context, Sys::TObject* Object) {
    return Context->ToCachedItem(Object)->UpdateState();
  }
  // An employee's salary as the element holds it: "-" for an entity's null
  // (a plain object holds a NULL column as its member's empty value).
  std::string Salary(Sys::TObject* Emp) {
    const Sys::Variant v = Plain() ? Sys::Variant(static_cast<TPlainEmp*>(Emp)->FSal)
                                   : static_cast<Ferrin::TEntity*>(Emp)->AttributeByName(u"Sal")->AsVariant();
    return v.IsNull() ? "-" : v.AsString().ToUtf8();
  }
  // "ENAME JOB SAL HIREDATE" of employee Key as the database holds them,
  // read through the second connection: "-" for NULL, the date as its day
  // number.
  std::string Columns(int Key) {
    const auto q = [this](const char16_t* Name) { return Db->Q(Name); };
    Sys::Ref<IFRCursor> c = Db->Second()->ExecuteCursor(
        u"select " + q(u"ENAME") + u", " + q(u"JOB") + u", " + q(u"SAL") + u", " + q(u"HIREDATE") + u" from " +
            q(u"EMP") + u" where " + q(u"EMPNO") + u" = " + Sys::IntToStr(int64_t{Key}),
        nullptr);
    if (c->Eof()) return "(no row)";
    return ShowColumns([&](int I) { return c->Fields()->Fields(I)->AsVariant(); });
  }
  // The same of the element's row item: what the context knows the
  // database holds.
  std::string RowColumns(TDataContext* Context, Sys::TObject* Object) {
    TEntity* row = Context->ToCachedItem(Object)->Parent()->AsEntity();
    static const char16_t* const names[] = {u"Ename", u"Job", u"Sal", u"Hiredate"};
    return ShowColumns([&](int I) { return row->AttributeByName(names[I])->AsVariant(); });
  }
  static std::string ShowColumns(const std::function<Sys::Variant(int)>& Value) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
      const Sys::Variant v = Value(i);
      std::string shown = "-";
      if (v.IsNull()) {
      } else if (i < 2) {
        shown = "'" + v.AsString().ToUtf8() + "'";
      } else {
        char number[32];
        std::snprintf(number, sizeof number, "%g", i == 2 ? v.AsDouble() : static_cast<double>(v.AsDateTime()));
        shown = number;
      }
      text += (i ? " " : "") + shown;
    }
    return text;
  }

  TestSupport::TTempFolder Folder;
  TCodeModel* CodeModel = nullptr;
  std::unique_ptr<TStyle> Style;
  std::unique_ptr<TDatabase> Db;
  Ferrin::TEntityConnection* Conn = nullptr;
};

}  // namespace SaveRulesSupport
