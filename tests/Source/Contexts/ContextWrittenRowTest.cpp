// What a stored change gives the row item that every context of a
// connection shares (TWrittenRow, TCachedItem::CompleteStore), in each
// mapping style: a column written and read back holds what the database
// stored, on update and on insert (a trigger stores other values than the
// ones written; PostgreSQL, MariaDB and Firebird), in the element, in the
// row item (what a fresh context of the connection reads) and in the
// database; a key the database fills, read back as an identity on insert,
// is the element's and its row item's (SQLite); a table-per-type entity's
// change of its base table's column and of its own table's column reaches
// the row item's attributes that hold them (all four engines).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Ferrin.Cache.h"
#include "Ferrin.Context.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.MetaData.h"
#include "SaveRulesSupport.h"
#include "SchemaModel.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace SaveRulesSupport;
using Sys::String;

namespace {

using DbRoads::TOwned;

// ------------------------------------------------- columns read back

// The roads whose dialects read a column back on insert and on update
// (PostgreSQL and Firebird through RETURNING, MariaDB through a select
// after the statement). SQLite reads back only an identity, on insert.
class ContextWrittenReadBackTest : public TRoadFixture {
 public:
  void SetUp() override {
    TRoadFixture::SetUp();
    if (Conn) KeepJobsAndSalaries();
  }
  // The schema keeps jobs in upper case, and no empty job and no zero
  // salary: a trigger on insert and on update stores JOB as
  // upper(nullif(JOB, '')) and SAL as nullif(SAL, 0), whatever the
  // statement wrote.
  void KeepJobsAndSalaries() {
    const String job = Db->Q(u"JOB"), sal = Db->Q(u"SAL"), emp = Db->Q(u"EMP");
    const String newJob = u"new." + job + u" = upper(nullif(new." + job + u", ''))";
    const String newSal = u"new." + sal + u" = nullif(new." + sal + u", 0)";
    if (Db->Is("PostgreSQL")) {
      Db->Run(u"create function keep_job() returns trigger language plpgsql as $$ begin " + newJob + u"; " + newSal +
              u"; return new; end $$");
      Db->Run(u"create trigger keep_job before insert or update on " + emp +
              u" for each row execute function keep_job()");
    } else if (Db->Is("MySQL")) {
      // (One statement: the MariaDB driver fails on a body of several.)
      for (const char16_t* event : {u"insert", u"update"})
        Db->Run(u"create trigger keep_job_" + String(event) + u" before " + event + u" on " + emp +
                u" for each row set " + newJob + u", " + newSal);
    } else {
      Db->Run(u"create trigger keep_job for " + emp + u" before insert or update as begin " + newJob + u"; " +
              newSal + u"; end");
    }
  }
  // The job and the salary are read back as Sync says.
  void ReadBack(TAutoSync Sync) {
    for (const char16_t* name : {u"Job", u"Sal"})
      SetAutoSync(Style->TypeOf(TKind::Emp)->MetaAttributes()->Get(name), Sync);
  }
  // An employee's job and salary as the element holds them: the job
  // quoted, "-" for an entity's null (a plain object holds a NULL as ''
  // and 0).
  std::string Held(Sys::TObject* Emp) {
    const Sys::Variant job = Plain() ? Sys::Variant(static_cast<TPlainEmp*>(Emp)->FJob)
                                     : static_cast<TEntity*>(Emp)->AttributeByName(u"Job")->AsVariant();
    return (job.IsNull() ? std::string("-") : "'" + job.AsString().ToUtf8() + "'") + " " + Salary(Emp);
  }
  // The same of employee Key as a fresh context of the connection reads
  // it: from the shared row item.
  std::string FreshHeld(int Key) {
    TOwned<TDataContext> c = NewContext(Conn);
    Sys::TObject* read = Get(c.get(), TKind::Emp, Key);
    return read ? Held(read) : "(none)";
  }
};

// How a context stores its change of an employee: a submit, or the save
// cascade of its department (read with its employees first).
struct TStoreRoad {
  const char* Name;
  bool Cascade;
};
const TStoreRoad kStoreRoads[] = {{"a submit", false}, {"the department's save cascade", true}};

// What the element writes into the job and the salary, and what the
// trigger stores: the database and the row item hold the stored values,
// the element holds them as its members can.
struct TWrittenCase {
  const char* Name;
  const char16_t* Job;
  double Sal;
  // The job and salary stored, and as the element holds them (an entity;
  // a plain object).
  const char* Stored;
  const char* Held;
  const char* HeldPlain;
};
const TWrittenCase kWrittenCases[] = {
    {"a job in lower case", u"clerk", 1600, "'CLERK' 1600", "'CLERK' 1600", "'CLERK' 1600"},
    // (NULL stays NULL in the row item, whatever a plain object's members
    // make of it.)
    {"an empty job and a zero salary, stored as NULL", u"", 0, "- -", "- -", "'' 0"},
};

}  // namespace

// Employee 7302's job and salary are read back on update. A context
// writes them and stores the change; the trigger stores other values than
// the ones written. The element, its row item and so a fresh context of
// the connection hold what the database stored: the value read back
// replaces the value written in what the update stored.
TEST_P(ContextWrittenReadBackTest, AColumnWrittenAndReadBackOnUpdateHoldsWhatTheDatabaseStored) {
  if (!Conn) return;
  ReadBack(TAutoSync::asOnUpdate);
  for (const TStoreRoad& road : kStoreRoads) {
    SCOPED_TRACE(road.Name);
    Db->Reset();
    TOwned<TDataContext> a = NewContext(Conn);
    Sys::TObject* sales = road.Cascade ? Get(a.get(), TKind::Dept, 30) : nullptr;
    if (sales) {
      ASSERT_EQ(Sorted(Style->Members(TKind::Dept, sales)), (std::vector<int>{7301, 7302, 7303}));
    }
    Sys::TObject* ward = Get(a.get(), TKind::Emp, 7302);
    ASSERT_NE(ward, nullptr);
    for (const TWrittenCase& c : kWrittenCases) {
      SCOPED_TRACE(c.Name);
      Style->SetEmpValue(ward, u"Job", Sys::Variant(String(c.Job)));
      Style->SetEmpValue(ward, u"Sal", Sys::Variant(c.Sal));
      if (sales)
        a->SaveEntity(sales, true);
      else
        a->SubmitChanges();
      EXPECT_EQ(Update(a.get(), ward), TUpdateState::usNone);
      const std::string stored = "'WARD' " + std::string(c.Stored) + " -";
      EXPECT_EQ(Columns(7302), stored);
      EXPECT_EQ(Held(ward), Plain() ? c.HeldPlain : c.Held);
      EXPECT_EQ(RowColumns(a.get(), ward), stored);
      EXPECT_EQ(FreshHeld(7302), Plain() ? c.HeldPlain : c.Held);
    }
  }
}

// A new employee's job and salary are read back on insert; the trigger
// stores other values than the ones written. The element and the row item
// its insert made (what a fresh context of the connection reads) hold what
// the database stored.
TEST_P(ContextWrittenReadBackTest, ANewRowItemHoldsTheColumnsReadBackOnInsert) {
  if (!Conn) return;
  ReadBack(TAutoSync::asOnInsert);
  for (const TStoreRoad& road : kStoreRoads) {
    SCOPED_TRACE(road.Name);
    for (const TWrittenCase& c : kWrittenCases) {
      SCOPED_TRACE(c.Name);
      Db->Reset();
      TOwned<TDataContext> a = NewContext(Conn);
      Sys::TObject* sales = road.Cascade ? Get(a.get(), TKind::Dept, 30) : nullptr;
      if (sales) {
        ASSERT_EQ(Sorted(Style->Members(TKind::Dept, sales)), (std::vector<int>{7301, 7302, 7303}));
      }
      Sys::TObject* turner = a->CreateAttachedEntity(Style->TypeOf(TKind::Emp), Sys::Variant(7401));
      Style->SetName(TKind::Emp, turner, u"TURNER");
      Style->SetEmpValue(turner, u"Job", Sys::Variant(String(c.Job)));
      Style->SetEmpValue(turner, u"Sal", Sys::Variant(c.Sal));
      if (sales) {
        Style->SetOwner(TKind::Emp, turner, sales);
        a->SaveEntity(sales, true);
      } else {
        a->SubmitChanges();
      }
      EXPECT_EQ(State(a.get(), turner), TEntityState::esNormal);
      EXPECT_EQ(Update(a.get(), turner), TUpdateState::usNone);
      // (A plain object writes its date member's zero.)
      const std::string stored = "'TURNER' " + std::string(c.Stored) + (Plain() ? " 0" : " -");
      EXPECT_EQ(Columns(7401), stored);
      EXPECT_EQ(Held(turner), Plain() ? c.HeldPlain : c.Held);
      EXPECT_EQ(RowColumns(a.get(), turner), stored);
      EXPECT_EQ(FreshHeld(7401), Plain() ? c.HeldPlain : c.Held);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ContextWrittenReadBackTest,
                         ::testing::Combine(::testing::Values("PostgreSQL", "MySQL", "Firebird"),
                                            ::testing::ValuesIn(EntityDataSetSupport::MappingStyles())),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param)) + "_" + std::get<1>(Info.param);
                         });

namespace {

// SQLite reads back no column but an identity: the key the database fills
// (its INTEGER PRIMARY KEY) is read back on insert, as the dialect returns
// it.
class ContextWrittenIdentityTest : public TRoadFixture {};

}  // namespace

// The employee's key is an identity. Two new employees, given no key, are
// stored in one save: each element and the row item its insert made (what
// a fresh context of the connection reads) hold the key the database gave
// its row.
TEST_P(ContextWrittenIdentityTest, ANewRowItemHoldsTheKeyTheDatabaseFilled) {
  if (!Conn) return;
  TMetaType* emp = Style->TypeOf(TKind::Emp);
  Sys::Make<TIdentityMetaKeyGenerator>(emp->Model(), u"EmpIdentity", emp->MetaAttributes()->Get(u"Empno"));
  for (const TStoreRoad& road : kStoreRoads) {
    SCOPED_TRACE(road.Name);
    Db->Reset();
    TOwned<TDataContext> a = NewContext(Conn);
    Sys::TObject* sales = road.Cascade ? Get(a.get(), TKind::Dept, 30) : nullptr;
    if (sales) {
      ASSERT_EQ(Sorted(Style->Members(TKind::Dept, sales)), (std::vector<int>{7301, 7302, 7303}));
    }
    std::vector<Sys::TObject*> news;
    for (const char16_t* name : {u"TURNER", u"ADAMS"}) {
      news.push_back(a->CreateAttachedEntity(emp));
      Style->SetName(TKind::Emp, news.back(), name);
      if (sales) Style->SetOwner(TKind::Emp, news.back(), sales);
    }
    EXPECT_EQ(TestSupport::MessageOf<Sys::Exception>([&] {
                if (sales)
                  a->SaveEntity(sales, true);
                else
                  a->SubmitChanges();
              }),
              u"(no error)");
    EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7302:WARD 7303:MARTIN 7304:TURNER 7305:ADAMS ");
    for (int i = 0; i < 2; ++i) {
      Sys::TObject* e = news[static_cast<std::size_t>(i)];
      const int key = 7304 + i;
      SCOPED_TRACE(key);
      EXPECT_EQ(Style->Key(TKind::Emp, e), key);
      EXPECT_EQ(State(a.get(), e), TEntityState::esNormal);
      EXPECT_EQ(a->ToCachedItem(e)->Parent()->AsEntity()->AttributeByName(u"Empno")->AsInteger(), key);
      TOwned<TDataContext> c = NewContext(Conn);
      Sys::TObject* read = Get(c.get(), TKind::Emp, key);
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(Style->Name(TKind::Emp, read), Style->Name(TKind::Emp, e));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ContextWrittenIdentityTest,
                         ::testing::Combine(::testing::Values("SQLite"),
                                            ::testing::ValuesIn(EntityDataSetSupport::MappingStyles())),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param)) + "_" + std::get<1>(Info.param);
                         });

// ------------------------------------------------------- table per type

namespace {

// A person (PERSON: ID, NAME) and a student (STUDENT: ID, SCHOOL), table
// per type, in each mapping style.
#define WRITTEN_ROW_TPT_CLASSES(Person, Student)                                          \
  class Person : public TMappedEntity {                                                   \
    SYS_CLASS(Person, TMappedEntity)                                                      \
   public:                                                                                \
    using inherited::inherited;                                                           \
    Person() : TMappedEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}          \
    int32_t FId = 0;                                                                      \
    String FName;                                                                         \
                                                                                          \
   protected:                                                                             \
    void BindMembers() override {                                                         \
      TMetaType* t = TEntity::MetaType();                                                 \
      BindAttributeStorage(&FId, t->MetaAttributes()->Get(u"Id"));                        \
      BindAttributeStorage(&FName, t->MetaAttributes()->Get(u"Name"));                    \
    }                                                                                     \
  };                                                                                      \
  class Student : public Person {                                                         \
    SYS_CLASS(Student, Person)                                                            \
   public:                                                                                \
    using inherited::inherited;                                                           \
    Student() : Person(GetMetaModelList()->GetMetaType(StaticClass())) {}                 \
    String FSchool;                                                                       \
                                                                                          \
   protected:                                                                             \
    void BindMembers() override {                                                         \
      Person::BindMembers();                                                              \
      BindAttributeStorage(&FSchool, TEntity::MetaType()->MetaAttributes()->Get(u"School")); \
    }                                                                                     \
  };

// Mapped in code; mapped by the attributes of their registration.
WRITTEN_ROW_TPT_CLASSES(TWrittenCodePerson, TWrittenCodeStudent)
WRITTEN_ROW_TPT_CLASSES(TWrittenAttrPerson, TWrittenAttrStudent)
#undef WRITTEN_ROW_TPT_CLASSES

class TWrittenPlainPerson : public Sys::TObject {
  SYS_CLASS_FACTORY(TWrittenPlainPerson, Sys::TObject)
 public:
  int32_t FId = 0;
  String FName;
};

class TWrittenPlainStudent : public TWrittenPlainPerson {
  SYS_CLASS_FACTORY(TWrittenPlainStudent, TWrittenPlainPerson)
 public:
  String FSchool;
};

// The two types in code; the database of every style is made from it.
// The student lists its own column before the person's name, so the
// person's attribute and the student's attribute of one column stand at
// other indexes: a value given to the one lands elsewhere in the other.
class TWrittenTptModel : public TMetaModel {
  SYS_CLASS(TWrittenTptModel, TMetaModel)
 public:
  explicit TWrittenTptModel(const String& Name) : TMetaModel(Name) {
    constexpr DataTypeCode Int = DataTypes::Integer, Str = DataTypes::String;
    Person = SchemaModel::TypeOf(
        this, u"PERSON", u"Person", {{u"Id", u"ID", Int, false}, {u"Name", u"NAME", Str, true, 20}}, 1,
        [](SchemaModel::TRowType* t) { Sys::Make<TMetaTypeInheritanceTPT>(t, nullptr, nullptr); },
        TWrittenCodePerson::StaticClass());
    Student = SchemaModel::TypeOf(
        this, u"STUDENT", u"Student",
        {{u"Id", u"ID", Int, false},
         {u"School", u"SCHOOL", Str, true, 20},
         {u"Name", u"NAME", Str, true, 20, NotGiven, {}, false}},
        1,
        [this](SchemaModel::TRowType* t) {
          auto* join = Sys::Make<TMetaAssociationOneToOne>(this, u"Student.Person", Person,
                                                           ToMetaAttributeArray(Person->A(u"Id")), u"Person.Student",
                                                           t, ToMetaAttributeArray(t->A(u"Id")), TSaveRule::srCascade,
                                                           TDeleteRule::drCascade);
          Sys::Make<TMetaTypeInheritanceTPT>(t, Person, join);
        },
        TWrittenCodeStudent::StaticClass());
  }
  SchemaModel::TRowType *Person = nullptr, *Student = nullptr;
};

// The classes of one style, as an application registers them at start-up.
template <class TPerson, class TStudent>
void RegisterTptClasses(const char16_t* ModelName) {
  using Sys::operator""_S;
  using enum TColumnAttributeOption;
  constexpr auto kind = TInheritanceKind::ikTablePerType;
  Sys::Rtti::Register<TPerson>()
      .template Attr<TableAttribute>(u"PERSON")
      .template Attr<ModelAttribute>(ModelName)
      .template Attr<KeyAttribute>(u"FId")
      .template Attr<InheritanceAttribute>(kind, u""_S)
      .Field(u"FId", &TPerson::FId)
      .template Attr<ColumnAttribute>(u"ID"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
      .Field(u"FName", &TPerson::FName)
      .template Attr<ColumnAttribute>(u"NAME"_S, 20, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever);
  Sys::Rtti::Register<TStudent>()
      .template Attr<TableAttribute>(u"STUDENT")
      .template Attr<ModelAttribute>(ModelName)
      .template Attr<InheritanceAttribute>(kind, u"ID"_S)
      .Field(u"FSchool", &TStudent::FSchool)
      .template Attr<ColumnAttribute>(u"SCHOOL"_S, 20, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever);
}

// What a test asks of a style: the student's type, its contexts, and the
// student's name and school, read and written as the application does.
class TTptStyle {
 public:
  virtual ~TTptStyle() = default;
  virtual TMetaType* StudentType() = 0;
  virtual TDataContext* NewContext(TEntityConnection* Conn) = 0;
  virtual String Name(Sys::TObject* Student) = 0;
  virtual String School(Sys::TObject* Student) = 0;
  virtual void Set(Sys::TObject* Student, const String& Name, const String& School) = 0;
};

template <class TStudent>
class TTptStyleOf : public TTptStyle {
 public:
  String Name(Sys::TObject* Student) override { return static_cast<TStudent*>(Student)->FName; }
  String School(Sys::TObject* Student) override { return static_cast<TStudent*>(Student)->FSchool; }
  void Set(Sys::TObject* Student, const String& Name, const String& School) override {
    if constexpr (std::is_base_of_v<TEntity, TStudent>) {
      static_cast<TEntity*>(Student)->AttributeByName(u"Name")->SetAsString(Name);
      static_cast<TEntity*>(Student)->AttributeByName(u"School")->SetAsString(School);
    } else {
      static_cast<TStudent*>(Student)->FName = Name;
      static_cast<TStudent*>(Student)->FSchool = School;
    }
  }
};

class TTptCodeStyle : public TTptStyleOf<TWrittenCodeStudent> {
 public:
  explicit TTptCodeStyle(TWrittenTptModel* AModel) : FModel(AModel) {}
  TMetaType* StudentType() override { return FModel->Student; }
  TDataContext* NewContext(TEntityConnection* Conn) override { return Sys::Make<TCustomEntityContext>(FModel, Conn); }

 private:
  TWrittenTptModel* FModel;
};

template <class TPerson, class TStudent, class TContext>
class TTptAttributeStyle : public TTptStyleOf<TStudent> {
 public:
  explicit TTptAttributeStyle(const char16_t* ModelName)
      : FMapping([ModelName] { RegisterTptClasses<TPerson, TStudent>(ModelName); }, ModelName) {}
  TMetaType* StudentType() override { return FMapping.TypeOf(TStudent::StaticClass()); }
  TDataContext* NewContext(TEntityConnection* Conn) override { return FMapping.NewContext(Conn); }

 private:
  EntityDataSetSupport::TAttributeMapping<TContext> FMapping;
};

// Person 1 ANN, a student of MIT; on the road's database made from the
// code model, in one mapping style.
class ContextWrittenTptTest : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {
 protected:
  void SetUp() override {
    CodeModel = Sys::Make<TWrittenTptModel>(u"WrittenRowTpt");
    const std::string style = std::get<1>(GetParam());
    if (style == "Code")
      Style = std::make_unique<TTptCodeStyle>(CodeModel);
    else if (style == "Attribute")
      Style = std::make_unique<TTptAttributeStyle<TWrittenAttrPerson, TWrittenAttrStudent, TCustomEntityContext>>(
          u"WrittenRowTptAttr");
    else
      Style = std::make_unique<TTptAttributeStyle<TWrittenPlainPerson, TWrittenPlainStudent, TCustomObjectContext>>(
          u"WrittenRowTptPlain");
    Db = std::make_unique<DataContextSupport::TDemoDatabase>(std::get<0>(GetParam()), *CodeModel, Folder, "tpt",
                                                             u"dbExpress", false);
    Conn = Db->Conn;
    if (!Conn) return;
    Db->Run(u"insert into " + Db->Q(u"PERSON") + u" (" + Db->Q(u"ID") + u", " + Db->Q(u"NAME") + u") values (1, 'ANN')");
    Db->Run(u"insert into " + Db->Q(u"STUDENT") + u" (" + Db->Q(u"ID") + u", " + Db->Q(u"SCHOOL") +
            u") values (1, 'MIT')");
  }
  void TearDown() override {
    Db.reset();
    Style.reset();
    Sys::Free(CodeModel);
  }
  TOwned<TDataContext> NewContext() { return TOwned<TDataContext>(Style->NewContext(Conn)); }
  Sys::TObject* Student(TDataContext* Context) {
    return Context->GetEntity(Style->StudentType(), Sys::Variant(1), false);
  }
  // "name school" of student 1 as the database holds it.
  std::string Stored() {
    Sys::Ref<IFRCursor> c = Conn->ExecuteCursor(u"select p." + Db->Q(u"NAME") + u", s." + Db->Q(u"SCHOOL") +
                                                    u" from " + Db->Q(u"PERSON") + u" p join " + Db->Q(u"STUDENT") +
                                                    u" s on s." + Db->Q(u"ID") + u" = p." + Db->Q(u"ID"),
                                                nullptr);
    if (c->Eof()) return "(no row)";
    return c->Fields()->Fields(0)->AsString().ToUtf8() + " " + c->Fields()->Fields(1)->AsString().ToUtf8();
  }
  std::string Held(Sys::TObject* Student) {
    return Style->Name(Student).ToUtf8() + " " + Style->School(Student).ToUtf8();
  }
  // The same of the element's row item.
  static std::string RowHeld(TDataContext* Context, Sys::TObject* Student) {
    TEntity* row = Context->ToCachedItem(Student)->Parent()->AsEntity();
    return row->AttributeByName(u"Name")->AsString().ToUtf8() + " " +
           row->AttributeByName(u"School")->AsString().ToUtf8();
  }

  TestSupport::TTempFolder Folder;
  TWrittenTptModel* CodeModel = nullptr;
  std::unique_ptr<TTptStyle> Style;
  std::unique_ptr<DataContextSupport::TDemoDatabase> Db;
  TEntityConnection* Conn = nullptr;
};

}  // namespace

// A student changes its name (a column of the base table, PERSON) and its
// school (its own table's, STUDENT). After the save the database, the
// element, its row item and so a fresh context of the connection hold
// both, each in the attribute of its own.
TEST_P(ContextWrittenTptTest, AStoredChangeOfBothTablesReachesTheRowItemsAttributes) {
  if (!Conn) return;
  TOwned<TDataContext> a = NewContext();
  Sys::TObject* ann = Student(a.get());
  ASSERT_NE(ann, nullptr);
  ASSERT_EQ(Held(ann), "ANN MIT");
  Style->Set(ann, u"ANNE", u"ETH");
  a->SubmitChanges();
  EXPECT_EQ(Stored(), "ANNE ETH");
  EXPECT_EQ(Held(ann), "ANNE ETH");
  EXPECT_EQ(RowHeld(a.get(), ann), "ANNE ETH");
  TOwned<TDataContext> fresh = NewContext();
  Sys::TObject* read = Student(fresh.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(Held(read), "ANNE ETH");
}

INSTANTIATE_TEST_SUITE_P(Roads, ContextWrittenTptTest,
                         ::testing::Combine(::testing::Values("SQLite", "PostgreSQL", "MySQL", "Firebird"),
                                            ::testing::ValuesIn(EntityDataSetSupport::MappingStyles())),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param)) + "_" + std::get<1>(Info.param);
                         });
