// The rules by which a re-read (a list or a collection read with Reload,
// or with the cache off) judges the elements whose rows it did not read,
// in each mapping style:
//  - an element whose row is there keeps a change it has pending, found by
//    comparison first for a plain object written directly, and the next
//    submit stores it; one with nothing pending takes its row's values,
//    counts a settle, and its links follow (its reference and the loaded
//    collections of both departments), also under an entity data set's
//    edit, which then gives nothing back on Cancel;
//  - whether the statement selects an element is the condition evaluated
//    in memory by SQL's rules for NULL: a member of another object reached
//    through a reference reads as it shows, and a plain object's member
//    that shows a NULL column reads NULL by the row the object read, not by
//    the shared row another context moved on;
// on SQLite, PostgreSQL, MariaDB and Firebird; and, counted in statements
// on SQLite, what a re-read asks for: with the cache off only the elements
// with a change pending, never a row another context of the connection
// found gone, and nothing for an element the condition does not select in
// memory (also one it cannot answer there).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "CountingProvider.h"
#include "Ferrin.Cache.h"
#include "Ferrin.Collections.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.Expression.h"
#include "SaveRulesSupport.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace SaveRulesSupport;
using Sys::String;
using TestSupport::MessageOf;

namespace {

using DbRoads::TOwned;

using CountingProvider::OpenedQueries;
using CountingProvider::TCountingProvider;

using TElements = std::vector<Sys::TObject*>;

// What the tests of both fixtures ask of the rows and the employees.
class TReReadRules : public TRoadFixture {
 public:
  TMappedMetaType* EmpType() { return Sys::ClassAs<TMappedMetaType>(Style->TypeOf(TKind::Emp)); }
  // Another program's SQL, its names quoted by Q.
  void Other(const std::function<String(const std::function<String(const char16_t*)>&)>& SQL) {
    Db->Second()->ExecuteSQL(SQL([this](const char16_t* Name) { return Db->Q(Name); }), nullptr);
  }
  // Another program moves employee Key to department Dept, and names it
  // Name when one is given.
  void Move(int Key, int Dept, const char16_t* Name = nullptr) {
    Other([&](auto Q) {
      return u"update " + Q(u"EMP") + u" set " + Q(u"DEPTNO") + u" = " + Sys::IntToStr(int64_t{Dept}) +
             (Name ? u", " + Q(u"ENAME") + u" = '" + Name + u"'" : String()) + u" where " + Q(u"EMPNO") + u" = " +
             Sys::IntToStr(int64_t{Key});
    });
  }
  // Column of employee Key as the database holds it: "-" for NULL.
  std::string EmpColumn(int Key, const char16_t* Name) {
    Sys::Ref<IFRCursor> c = Db->Second()->ExecuteCursor(u"select " + Db->Q(Name) + u" from " + Db->Q(u"EMP") +
                                                            u" where " + Db->Q(u"EMPNO") + u" = " +
                                                            Sys::IntToStr(int64_t{Key}),
                                                        nullptr);
    if (c->Eof()) return "(no row)";
    const Sys::Variant v = c->Fields()->Fields(0)->AsVariant();
    return v.IsNull() ? "-" : v.AsString().ToUtf8();
  }
  // Another program writes employee 7302's salary (SQL text).
  void SetSal(const char16_t* Value) {
    Other([&](auto Q) {
      return u"update " + Q(u"EMP") + u" set " + Q(u"SAL") + u" = " + Value + u" where " + Q(u"EMPNO") + u" = 7302";
    });
  }
  // The employees' statement of a condition.
  Sys::Ref<ISQLStatement> Where(TDataContext* Context, const char16_t* Condition) {
    return Context->CompileQuery(
        TExpressionCompiler::CreateExpressionFromCondition(Context->ParseCondition(EmpType(), Condition), EmpType()));
  }
  // The employees whose Attribute holds Value, as a list by key reads them.
  std::unique_ptr<TCustomKey> EmpKey(const char16_t* Attribute, const Sys::Variant& Value) {
    auto key =
        std::make_unique<TCustomKey>(EmpType(), TMetaAttributeArray{EmpType()->MetaAttributes()->Get(Attribute)});
    key->Values()->GetValue(0)->SetAsVariant(Value);
    return key;
  }
  static TElements Items(const Sys::Ref<IObjectEnumerable<Sys::TObject>>& Collection) {
    TElements items;
    for (int i = 0; i < Collection->Count(); ++i) items.push_back(Collection->GetItem(i));
    return items;
  }
  static void Reload(const Sys::Ref<IObjectEnumerable<Sys::TObject>>& Collection) {
    dynamic_cast<ICustomCollection<Sys::TObject>*>(Collection.Get())->Reload();
  }
  std::vector<int> Keys(const TElements& Objects) {
    std::vector<int> keys;
    for (Sys::TObject* object : Objects) keys.push_back(Style->Key(TKind::Emp, object));
    return Sorted(keys);
  }
  // The department key an employee holds (0: none), read from the element
  // without its reference.
  int HeldDeptno(Sys::TObject* Emp) {
    const IntegerNullable& deptno =
        Plain() ? static_cast<TPlainEmp*>(Emp)->FDeptno : static_cast<TEmpEntity*>(Emp)->FDeptno;
    return deptno.HasValue() ? deptno.Value() : 0;
  }
  uint8_t Settles(TDataContext* Context, Sys::TObject* Object) {
    return Context->ToCachedItem(Object)->SettleCount();
  }
};

// A re-read of the employees of department 30 (which reads every row it
// selects): Open reads the list or collection once, before the case's
// changes, and answers the re-read, which gives the elements it lists.
struct TDeptReRead {
  const char* Name;
  std::function<std::function<TElements()>(TReReadRules&, TDataContext*)> Open;
};

const TDeptReRead kDeptReReads[] = {
    {"the Reload of a collection by condition",
     [](TReReadRules& T, TDataContext* C) -> std::function<TElements()> {
       TMetaType* type = T.EmpType();
       Sys::Ref<IObjectEnumerable<Sys::TObject>> items = C->GetEntities(type, C->ParseCondition(type, u"Deptno = 30"));
       items->Count();
       return [items] {
         TReReadRules::Reload(items);
         return TReReadRules::Items(items);
       };
     }},
    {"a list run with Reload",
     [](TReReadRules& T, TDataContext* C) -> std::function<TElements()> {
       return [&T, C] {
         TMetaType* type = T.EmpType();
         return C->GetEntityList(type, T.Where(C, u"Deptno = 30").Get(), true);
       };
     }},
    {"a list by key run with Reload",
     [](TReReadRules& T, TDataContext* C) -> std::function<TElements()> {
       return [&T, C] { return C->GetEntityList(T.EmpKey(u"Deptno", Sys::Variant(30)).get(), true); };
     }},
    {"the Reload of a collection by key",
     [](TReReadRules& T, TDataContext* C) -> std::function<TElements()> {
       auto key = std::make_shared<TEntityKey>(TMetaAttributeArray{T.EmpType()->MetaAttributes()->Get(u"Deptno")});
       key->Values()->GetValue(0)->SetAsInteger(30);
       Sys::Ref<IObjectEnumerable<Sys::TObject>> items = C->GetEntities(key.get());
       items->Count();
       return [items, key] {
         TReReadRules::Reload(items);
         return TReReadRules::Items(items);
       };
     }},
};

// On every road.
class ContextReReadRulesTest : public TReReadRules {};

}  // namespace

// This context holds employees 7302 (Ward) and 7303 (Martin) of
// department 30, Martin's reference and both departments' collections
// loaded. Another program moves both to department 10 and renames Martin
// MOVED; then the application renames Ward WARDEN (a plain object through
// its member, which nothing has compared since). A re-read of department
// 30 misses both rows, which are there:
//  - Ward's rename is found and kept pending, with what Ward holds, and
//    the next submit stores it (and only it: the row keeps department 10);
//  - Martin, with nothing pending, takes its row's values, counts a
//    settle, and its reference and both collections follow it.
TEST_P(ContextReReadRulesTest, AMissedElementKeepsItsChangeOrTakesItsRow) {
  if (!Conn) return;
  for (const TDeptReRead& reread : kDeptReReads) {
    SCOPED_TRACE(reread.Name);
    Db->Reset();
    TOwned<TDataContext> context = NewContext(Conn);
    Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
    Sys::TObject* martin = Get(context.get(), TKind::Emp, 7303);
    Sys::TObject* accounting = Get(context.get(), TKind::Dept, 10);
    Sys::TObject* sales = Get(context.get(), TKind::Dept, 30);
    ASSERT_NE(ward, nullptr);
    ASSERT_NE(martin, nullptr);
    ASSERT_EQ(Sorted(Style->Members(TKind::Dept, accounting)), (std::vector<int>{7101}));
    ASSERT_EQ(Sorted(Style->Members(TKind::Dept, sales)), (std::vector<int>{7301, 7302, 7303}));
    ASSERT_EQ(Style->Owner(TKind::Emp, martin), 30);
    const std::function<TElements()> reRead = reread.Open(*this, context.get());
    Move(7302, 10);
    Move(7303, 10, u"MOVED");
    Style->SetName(TKind::Emp, ward, u"WARDEN");
    const uint8_t martinSettles = Settles(context.get(), martin);

    const TElements listed = reRead();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), martin), 0);
    EXPECT_EQ(Style->Name(TKind::Emp, ward), u"WARDEN");
    EXPECT_EQ(State(context.get(), ward), TEntityState::esNormal);
    EXPECT_EQ(Update(context.get(), ward), TUpdateState::usModified);
    EXPECT_EQ(HeldDeptno(ward), 30);
    EXPECT_EQ(Style->Name(TKind::Emp, martin), u"MOVED");
    EXPECT_EQ(HeldDeptno(martin), 10);
    EXPECT_EQ(State(context.get(), martin), TEntityState::esNormal);
    EXPECT_EQ(Update(context.get(), martin), TUpdateState::usNone);
    EXPECT_NE(Settles(context.get(), martin), martinSettles);
    EXPECT_EQ(Style->Owner(TKind::Emp, martin), 10);
    EXPECT_EQ(Sorted(Style->Members(TKind::Dept, accounting)), (std::vector<int>{7101, 7303}));
    EXPECT_EQ(Sorted(Style->Members(TKind::Dept, sales)), (std::vector<int>{7301, 7302}));

    EXPECT_EQ(MessageOf<EDataContextException>([&] { context->SubmitChanges(); }), u"(no error)");
    EXPECT_EQ(Update(context.get(), ward), TUpdateState::usNone);
    EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7302:WARDEN 7303:MOVED ");
    EXPECT_EQ(EmpColumn(7302, u"DEPTNO"), "10");
    EXPECT_EQ(EmpColumn(7303, u"DEPTNO"), "10");
  }
}

// An entity data set edits employee 7302 (SaveOnPost off): a rename to
// HOLT posted and not saved, then an edit that writes ZED and then the
// row's name WARD back. Another program moves the employee to department
// 10, and a re-read of department 30 misses its row. A plain object then
// holds its row's values (nothing pending): the re-read gives it the row
// and counts a settle, which the edit sees, so Cancel gives back nothing
// (not HOLT, not department 30) and nothing is left to store. An entity
// written to has a change pending: the re-read leaves it, and Cancel gives
// back what the edit began with, which the next submit stores.
TEST_P(ContextReReadRulesTest, AnEditSeesTheSettleOfAReReadThatGaveItsElementItsRow) {
  if (!Conn) return;
  for (const TDeptReRead& reread : kDeptReReads) {
    SCOPED_TRACE(reread.Name);
    Db->Reset();
    TOwned<TDataContext> context = NewContext(Conn);
    Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
    ASSERT_NE(ward, nullptr);
    const std::function<TElements()> reRead = reread.Open(*this, context.get());
    TOwned<TEntityDataSet> dataSet(Sys::Make<TEntityDataSet>(nullptr));
    dataSet->SetContextProperty(context.get());
    dataSet->Options()->SetSaveOnPost(false);
    dataSet->SetSourceObject(ward);
    dataSet->Open();
    dataSet->Edit();
    dataSet->FieldByName(u"Ename")->SetAsString(u"HOLT");
    dataSet->Post();
    dataSet->Edit();
    dataSet->FieldByName(u"Ename")->SetAsString(u"ZED");
    dataSet->FieldByName(u"Ename")->SetAsString(u"WARD");
    Move(7302, 10);

    reRead();
    dataSet->Cancel();
    const char16_t* name = Plain() ? u"WARD" : u"HOLT";
    EXPECT_EQ(Style->Name(TKind::Emp, ward), name);
    EXPECT_EQ(dataSet->FieldByName(u"Ename")->AsString(), name);
    EXPECT_EQ(HeldDeptno(ward), Plain() ? 10 : 30);
    EXPECT_EQ(Update(context.get(), ward), Plain() ? TUpdateState::usNone : TUpdateState::usModified);
    dataSet->Close();
    context->SubmitChanges();
    EXPECT_EQ(Db->Rows(TKind::Emp), Plain() ? "7101:KING 7301:ALLEN 7302:WARD 7303:MARTIN "
                                            : "7101:KING 7301:ALLEN 7302:HOLT 7303:MARTIN ");
    EXPECT_EQ(EmpColumn(7302, u"DEPTNO"), "10");
  }
}

// Employee 7302's row names no department (another program cleared it
// before this context read it); the application makes department 30 its
// department. A condition on the department's key, reached through the
// reference, reads the department's member as it shows (30), though the
// row the employee read holds NULL for its own member of that name: the
// lists with the local changes and a look-up by condition that finds no
// row take the employee by its own values.
TEST_P(ContextReReadRulesTest, AConditionThroughAReferenceReadsTheReferencedMemberAsItShows) {
  if (!Conn) return;
  const struct {
    const char* Name;
    std::function<TElements(ContextReReadRulesTest&, TDataContext*)> Read;
    std::vector<int> Listed;
  } reads[] = {
      {"a list with the local changes",
       [](ContextReReadRulesTest& T, TDataContext* C) {
         TMetaType* type = T.EmpType();
         return C->GetEntityListWithLocal(type, T.Where(C, u"Dept.Deptno = 30").Get(), false);
       },
       {7301, 7302, 7303}},
      {"a collection by condition",
       [](ContextReReadRulesTest& T, TDataContext* C) {
         TMetaType* type = T.EmpType();
         return Items(C->GetEntities(type, C->ParseCondition(type, u"Dept.Deptno = 30")));
       },
       {7301, 7302, 7303}},
      {"a look-up by condition",
       [](ContextReReadRulesTest& T, TDataContext* C) {
         TMetaType* type = T.EmpType();
         Sys::TObject* found = C->GetEntity(type, C->ParseCondition(type, u"Dept.Deptno = 30 and Empno = 7302"));
         return found ? TElements{found} : TElements{};
       },
       {7302}},
  };
  for (const auto& read : reads) {
    SCOPED_TRACE(read.Name);
    Db->Reset();
    Other([](auto Q) {
      return u"update " + Q(u"EMP") + u" set " + Q(u"DEPTNO") + u" = null where " + Q(u"EMPNO") + u" = 7302";
    });
    TOwned<TDataContext> context = NewContext(Conn);
    Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
    Sys::TObject* sales = Get(context.get(), TKind::Dept, 30);
    ASSERT_NE(ward, nullptr);
    Style->SetOwner(TKind::Emp, ward, sales);

    TElements listed;
    EXPECT_EQ(MessageOf<Sys::Exception>([&] { listed = read.Read(*this, context.get()); }), u"(no error)");
    EXPECT_EQ(Keys(listed), read.Listed);
    context->SubmitChanges();
    EXPECT_EQ(EmpColumn(7302, u"DEPTNO"), "30");
  }
}

// Context A reads employee 7302 and changes it; the shared row the
// contexts of the connection read moves on since: context B stores a
// salary of its own, or reads again the NULL another program wrote. A's
// element is judged by the row it read, whatever the shared row holds: a
// salary read as NULL (a plain object shows 0) meets no comparison, so a
// list with the local changes under "Sal < 100" leaves it out; a salary
// A gave the value 0 over the 800 it read is a value, which the same list
// takes.
TEST_P(ContextReReadRulesTest, ALocalListJudgesANullMemberByTheRowTheObjectRead) {
  if (!Conn) return;
  const struct {
    const char* Name;
    const char16_t* Read;  // the salary when A reads the row
    std::function<void(ContextReReadRulesTest&, Sys::TObject* Ward)> Change;
    std::function<void(ContextReReadRulesTest&, TDataContext* B, Sys::TObject* Theirs)> Since;
    std::vector<int> Listed;
  } cases[] = {
      {"a NULL read, a salary B stored since", u"null",
       [](ContextReReadRulesTest& T, Sys::TObject* Ward) { T.Style->SetName(TKind::Emp, Ward, u"WARDEN"); },
       [](ContextReReadRulesTest& T, TDataContext* B, Sys::TObject* Theirs) {
         T.Style->SetEmpValue(Theirs, u"Sal", Sys::Variant(1500.0));
         B->SubmitChanges();
       },
       {}},
      {"800 read and A's 0 written over it, a NULL B read again since", u"800",
       [](ContextReReadRulesTest& T, Sys::TObject* Ward) { T.Style->SetEmpValue(Ward, u"Sal", Sys::Variant(0.0)); },
       [](ContextReReadRulesTest& T, TDataContext* B, Sys::TObject* Theirs) {
         T.SetSal(u"null");
         EXPECT_EQ(T.Get(B, TKind::Emp, 7302, true), Theirs);
       },
       {7302}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Db->Reset();
    SetSal(c.Read);
    TOwned<TDataContext> a = NewContext(Conn);
    TOwned<TDataContext> b = NewContext(Conn);
    Sys::TObject* ward = Get(a.get(), TKind::Emp, 7302);
    Sys::TObject* theirs = Get(b.get(), TKind::Emp, 7302);
    ASSERT_NE(ward, nullptr);
    ASSERT_NE(theirs, nullptr);
    c.Change(*this, ward);
    c.Since(*this, b.get(), theirs);

    TMetaType* type = EmpType();
    EXPECT_EQ(Keys(a->GetEntityListWithLocal(type, Where(a.get(), u"Sal < 100").Get(), false)), c.Listed);
    EXPECT_EQ(Update(a.get(), ward), TUpdateState::usModified);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ContextReReadRulesTest,
                         ::testing::Combine(::testing::Values("SQLite", "PostgreSQL", "MySQL", "Firebird"),
                                            ::testing::ValuesIn(EntityDataSetSupport::MappingStyles())),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param)) + "_" + std::get<1>(Info.param);
                         });

// ------------------------------------------------- statements, on SQLite

namespace {

// The rows above on SQLite through the query-counting provider.
class ContextReReadAsksTest : public TReReadRules {
 public:
  void SetUp() override {
    DataProviderManager()->RegisterDataProvider(TCountingProvider::StaticMeta());
    CodeModel = Sys::Make<TCodeModel>(u"SaveRulesCode");
    Style = MakeStyle(std::get<1>(GetParam()), CodeModel);
    Db = std::make_unique<TDatabase>("SQLite", *CodeModel, Folder, TCountingProvider::ProviderName());
    Conn = Db->Conn;
  }
  void TearDown() override {
    TRoadFixture::TearDown();
    DataProviderManager()->UnRegisterDataProvider(TCountingProvider::StaticMeta());
  }
  // The statements a step sends.
  static int Statements(const std::function<void()>& Step) {
    const int before = OpenedQueries;
    Step();
    return OpenedQueries - before;
  }
};

}  // namespace

// This context read the employees of department 30; another program moves
// 7301 and 7302 to department 10 and renames them MOVED. With the cache
// off (the context's, or the meta type's), a list of department 30 by key
// without Reload sends its own statement and asks nothing for the
// elements it missed with nothing pending, which it neither lists nor
// changes. Once Ward is renamed directly (nothing has compared it), the
// list asks for its row, keeps its change and lists it by its own values.
TEST_P(ContextReReadAsksTest, AListByKeyWithTheCacheOffAsksOnlyForElementsWithAChangePending) {
  const struct {
    const char* Name;
    std::function<void(ContextReReadAsksTest&, TDataContext*, bool Enabled)> Switch;
  } switches[] = {
      {"the context's cache",
       [](ContextReReadAsksTest&, TDataContext* C, bool Enabled) { C->Options()->Cache()->SetEnabled(Enabled); }},
      {"the meta type's cache",
       [](ContextReReadAsksTest& T, TDataContext*, bool Enabled) { T.EmpType()->SetAllowCaching(Enabled); }},
  };
  for (const auto& off : switches) {
    SCOPED_TRACE(off.Name);
    Db->Reset();
    TOwned<TDataContext> context = NewContext(Conn);
    const auto list = [&] { return context->GetEntityList(EmpKey(u"Deptno", Sys::Variant(30)).get(), false); };
    const TElements read = list();
    ASSERT_EQ(Keys(read), (std::vector<int>{7301, 7302, 7303}));
    Sys::TObject* allen = Get(context.get(), TKind::Emp, 7301);
    Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
    Move(7301, 10, u"MOVED");
    Move(7302, 10, u"MOVED");
    off.Switch(*this, context.get(), false);

    TElements listed;
    EXPECT_EQ(Statements([&] { listed = list(); }), 1);
    EXPECT_EQ(Keys(listed), (std::vector<int>{7303}));
    for (Sys::TObject* clean : {allen, ward}) {
      EXPECT_EQ(Style->Name(TKind::Emp, clean), Style->Key(TKind::Emp, clean) == 7301 ? u"ALLEN" : u"WARD");
      EXPECT_EQ(HeldDeptno(clean), 30);
      EXPECT_EQ(Update(context.get(), clean), TUpdateState::usNone);
    }

    Style->SetName(TKind::Emp, ward, u"WARDEN");
    EXPECT_EQ(Statements([&] { listed = list(); }), 2);
    EXPECT_EQ(Keys(listed), (std::vector<int>{7302, 7303}));
    EXPECT_EQ(Style->Name(TKind::Emp, ward), u"WARDEN");
    EXPECT_EQ(Update(context.get(), ward), TUpdateState::usModified);
    EXPECT_EQ(Style->Name(TKind::Emp, allen), u"ALLEN");
    off.Switch(*this, context.get(), true);
    context->SubmitChanges();
    EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:MOVED 7302:WARDEN 7303:MARTIN ");
  }
}

// Contexts A and B of the connection both read employee 7302; another
// program deletes its row, and B's look-up with Reload finds it gone. A's
// re-read of department 30 misses the row and settles its element as gone
// without asking for the row again: it sends its own statement only. So
// does a read with the employees' cache off over a rename of A's element
// (the employees' alone: with the context's whole cache off, the cancel of
// a plain object's rename would read its department again to follow it).
TEST_P(ContextReReadAsksTest, ARowAnotherContextFoundGoneIsNotAskedForAgain) {
  std::vector<TDeptReRead> cases(std::begin(kDeptReReads), std::end(kDeptReReads));
  cases.push_back({"a list by key with the cache off over a pending rename",
                   [](TReReadRules& T, TDataContext* C) -> std::function<TElements()> {
                     return [&T, C] {
                       T.Style->SetName(TKind::Emp, T.Get(C, TKind::Emp, 7302), u"WARDEN");
                       T.EmpType()->SetAllowCaching(false);
                       TElements listed = C->GetEntityList(T.EmpKey(u"Deptno", Sys::Variant(30)).get(), false);
                       T.EmpType()->SetAllowCaching(true);
                       return listed;
                     };
                   }});
  for (const TDeptReRead& c : cases) {
    SCOPED_TRACE(c.Name);
    Db->Reset();
    TOwned<TDataContext> a = NewContext(Conn);
    TOwned<TDataContext> b = NewContext(Conn);
    // A knows department 30 and its employees, so that settling one of
    // them as gone reads nothing to tell its department.
    Sys::TObject* sales = Get(a.get(), TKind::Dept, 30);
    ASSERT_EQ(Sorted(Style->Members(TKind::Dept, sales)), (std::vector<int>{7301, 7302, 7303}));
    Sys::TObject* ward = Get(a.get(), TKind::Emp, 7302);
    ASSERT_NE(Get(b.get(), TKind::Emp, 7302), nullptr);
    const std::function<TElements()> reRead = c.Open(*this, a.get());
    Db->DeleteRow(TKind::Emp, 7302);
    ASSERT_EQ(Get(b.get(), TKind::Emp, 7302, true), nullptr);

    TElements listed;
    EXPECT_EQ(Statements([&] { listed = reRead(); }), 1);
    EXPECT_EQ(Keys(listed), (std::vector<int>{7301, 7303}));
    EXPECT_EQ(State(a.get(), ward), TEntityState::esDeleted);
    EXPECT_EQ(Update(a.get(), ward), TUpdateState::usNone);
    EXPECT_EQ(Style->Name(TKind::Emp, ward), u"WARD");
  }
}

// Employee 7302's row names no department (another program cleared it
// before context A read every employee and both departments). A re-read
// asks for a missed element only when its statement selects the element
// as the element holds it; one its condition does not select in memory is
// asked nothing, whatever its row holds:
//  - a condition the element cannot answer in memory (SQLite answers NULL
//    for a division by zero, the calculator raises) does not select it;
//  - a NULL column a plain object shows as '' reads NULL by the row the
//    object read, though context B of the connection stored CLERK there
//    since: "Job <> 'CLERK'" does not select it;
// and one it selects is asked for:
//  - a condition through a reference, over the element's own change (its
//    department made 30), reads the department's key as it shows, so the
//    element is asked for, and keeps its change.
TEST_P(ContextReReadAsksTest, AReReadAsksOnlyForTheElementsItsConditionSelectsInMemory) {
  const auto collection = [](const char16_t* Condition) {
    return [Condition](ContextReReadAsksTest& T, TDataContext* C) -> std::function<void()> {
      TMetaType* type = T.EmpType();
      Sys::Ref<IObjectEnumerable<Sys::TObject>> items = C->GetEntities(type, C->ParseCondition(type, Condition));
      items->Count();
      return [items] { Reload(items); };
    };
  };
  const auto lookUp = [](const char16_t* Condition) {
    return [Condition](ContextReReadAsksTest& T, TDataContext* C) -> std::function<void()> {
      return [&T, C, Condition] {
        TMetaType* type = T.EmpType();
        EXPECT_EQ(C->GetEntity(type, C->ParseCondition(type, Condition), true), nullptr);
      };
    };
  };
  const auto list = [](const char16_t* Condition) {
    return [Condition](ContextReReadAsksTest& T, TDataContext* C) -> std::function<void()> {
      return [&T, C, Condition] {
        TMetaType* type = T.EmpType();
        C->GetEntityList(type, T.Where(C, Condition).Get(), true);
      };
    };
  };
  using TOpen = std::function<std::function<void()>(ContextReReadAsksTest&, TDataContext*)>;
  using TBefore = std::function<void(ContextReReadAsksTest&, TDataContext* A, TDataContext* B)>;
  const TBefore nothing = [](ContextReReadAsksTest&, TDataContext*, TDataContext*) {};
  const TBefore jobStoredByB = [](ContextReReadAsksTest& T, TDataContext*, TDataContext* B) {
    Sys::TObject* theirs = T.Get(B, TKind::Emp, 7302);
    T.Style->SetEmpValue(theirs, u"Job", Sys::Variant(String(u"CLERK")));
    B->SubmitChanges();
  };
  const TBefore departmentGiven = [](ContextReReadAsksTest& T, TDataContext* A, TDataContext*) {
    T.Style->SetOwner(TKind::Emp, T.Get(A, TKind::Emp, 7302), T.Get(A, TKind::Dept, 30));
  };
  const struct {
    const char* Name;
    TBefore Before;  // after A read the rows
    TOpen Open;
    int Statements;
  } cases[] = {
      {"a collection by a condition the element cannot answer", nothing, collection(u"Empno / 0 = 1"), 1},
      {"a look-up by a condition the element cannot answer", nothing, lookUp(u"Empno / 0 = 1"), 1},
      {"a collection by a NULL column B gave a value", jobStoredByB, collection(u"Job <> 'CLERK'"), 1},
      {"a list by a NULL column B gave a value", jobStoredByB, list(u"Job <> 'CLERK'"), 1},
      {"a list by a condition through a reference", departmentGiven, list(u"Dept.Deptno = 30"), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Db->Reset();
    Other([](auto Q) {
      return u"update " + Q(u"EMP") + u" set " + Q(u"DEPTNO") + u" = null where " + Q(u"EMPNO") + u" = 7302";
    });
    TOwned<TDataContext> a = NewContext(Conn);
    TOwned<TDataContext> b = NewContext(Conn);
    TMetaType* type = EmpType();
    ASSERT_EQ(a->GetEntityList(type, a->GetMetaTypeStatement(type, false).Get(), false).size(), 4u);
    // (Every department known: the condition through a reference reads
    // nothing to reach one.)
    ASSERT_NE(Get(a.get(), TKind::Dept, 10), nullptr);
    ASSERT_NE(Get(a.get(), TKind::Dept, 30), nullptr);
    Sys::TObject* ward = Get(a.get(), TKind::Emp, 7302);
    c.Before(*this, a.get(), b.get());
    const std::function<void()> reRead = c.Open(*this, a.get());
    const TUpdateState pending = Update(a.get(), ward);

    EXPECT_EQ(Statements(reRead), c.Statements);
    EXPECT_EQ(State(a.get(), ward), TEntityState::esNormal);
    EXPECT_EQ(Update(a.get(), ward), pending);
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, ContextReReadAsksTest,
                         ::testing::Combine(::testing::Values("SQLite"),
                                            ::testing::ValuesIn(EntityDataSetSupport::MappingStyles())),
                         [](const auto& Info) { return std::string(std::get<1>(Info.param)); });
