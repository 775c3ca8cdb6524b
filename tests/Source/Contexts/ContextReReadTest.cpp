// What a context holds after it reads a row again or undoes a change, in
// each mapping style, on SQLite, PostgreSQL, MariaDB and Firebird, read back
// past every context:
//  - a look-up with Reload over a plain object whose foreign-key member was
//    written directly puts the object back in the collection it belonged to;
//  - a re-read that finds the row gone (a look-up with Reload, the context's
//    or an entity data set's Reload) settles the element as gone and leaves the pending changes of
//    the elements it cascades to for the next submit (what the element
//    itself holds then is the save rules' table of re-reads);
//  - a re-read over a pending change of a row still there undoes it and
//    leaves the pending changes of the elements the element cascades to;
//  - a re-read settles as gone an element whose row it missed when its
//    statement reads every row it selects (the whole type, a query by
//    condition, a list by key), also when another context of the
//    connection found the row gone first, and leaves an element as it is
//    when its statement leaves rows out (a limit, an offset, SQL text) or
//    when the element's own change brought it into the selection;
//  - a stored change of a key is what another context of the same
//    connection reads from the shared row cache;
//  - an update reads back its synchronized columns, whatever it changed, so
//    the element holds what another program wrote there (a NULL read back
//    into a plain object's member that cannot hold null gives it its empty
//    value, and the save stands).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Ferrin.Cache.h"
#include "Ferrin.Collections.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Linq.h"
#include "Ferrin.SQLDialect.h"
#include "SaveRulesSupport.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace SaveRulesSupport;
using Sys::String;
using TestSupport::MessageOf;

namespace {

using DbRoads::TOwned;

// Road and mapping style, on the save rules' fixture.
class ContextReReadTest : public TRoadFixture {
 public:
  // Column of the row of Key in Kind's table as the database holds it,
  // read through the second connection: "-" for NULL.
  std::string Column(TKind Kind, int Key, const char16_t* Name) {
    const TKindNames& names = NamesOf(Kind);
    Sys::Ref<IFRCursor> c =
        Db->Second()->ExecuteCursor(u"select " + Db->Q(Name) + u" from " + Db->Q(names.Table) + u" where " +
                                        Db->Q(names.KeyColumn) + u" = " + Sys::IntToStr(int64_t{Key}),
                                    nullptr);
    if (c->Eof()) return "(no row)";
    const Sys::Variant v = c->Fields()->Fields(0)->AsVariant();
    return v.IsNull() ? "-" : v.AsString().ToUtf8();
  }
  // Another program runs SQL, its names quoted by Q.
  void Other(const std::function<String(const std::function<String(const char16_t*)>&)>& SQL) {
    Db->Second()->ExecuteSQL(SQL([this](const char16_t* Name) { return Db->Q(Name); }), nullptr);
  }

  TMappedMetaType* EmpType() { return Sys::ClassAs<TMappedMetaType>(Style->TypeOf(TKind::Emp)); }
  // The employees whose Attribute holds Value, as a list by key reads them.
  std::unique_ptr<TCustomKey> EmpKey(const char16_t* Attribute, const Sys::Variant& Value) {
    auto key =
        std::make_unique<TCustomKey>(EmpType(), TMetaAttributeArray{EmpType()->MetaAttributes()->Get(Attribute)});
    key->Values()->GetValue(0)->SetAsVariant(Value);
    return key;
  }
  // The employees of a collection read once, then read again by its Reload.
  static std::vector<Sys::TObject*> Reloaded(const Sys::Ref<IObjectEnumerable<Sys::TObject>>& Items) {
    Items->Count();
    dynamic_cast<ICustomCollection<Sys::TObject>*>(Items.Get())->Reload();
    std::vector<Sys::TObject*> items;
    for (int i = 0; i < Items->Count(); ++i) items.push_back(Items->GetItem(i));
    return items;
  }
  // A list read with Reload by the statement.
  std::vector<Sys::TObject*> ReadAgain(TDataContext* Context, const Sys::Ref<ISQLStatement>& Statement) {
    TMetaType* type = Style->TypeOf(TKind::Emp);
    return Context->GetEntityList(type, Statement.Get(), true);
  }
  // The employees' query over Empno >= 7300 in key order, its last steps
  // given by Finish (a limit, an offset, none).
  Sys::Ref<ISQLStatement> EmpQuery(TDataContext* Context,
                                   const std::function<ILinqQueryable(const ILinqQueryable&)>& Finish) {
    Sys::Ref<IMetaType> emp = Sys::Make<TMetaTypeExpression>(EmpType()->Model(), EmpType());
    const ILinqQueryable query = Linq()
                                     .From(emp)
                                     .Where(emp->AttributeByName(u"Empno") >= 7300)
                                     .OrderBy(emp->AttributeByName(u"Empno"))
                                     .Select(emp);
    return Context->CompileQuery(Finish(query).Expression());
  }
  // The employees' keys, in ascending order.
  std::vector<int> Keys(const std::vector<Sys::TObject*>& Objects) {
    std::vector<int> keys;
    for (Sys::TObject* object : Objects) keys.push_back(Style->Key(TKind::Emp, object));
    return Sorted(keys);
  }
  // Contexts A and B of the connection over the rows as made: A holds
  // employees 7302 (Ward) and 7101 (King), B employee 7302 (Theirs).
  struct TTwoContexts {
    TOwned<TDataContext> A, B;
    Sys::TObject *Ward = nullptr, *King = nullptr, *Theirs = nullptr;
  };
  TTwoContexts TwoContexts() {
    Db->Reset();
    TTwoContexts two{NewContext(Conn), NewContext(Conn)};
    two.Ward = Get(two.A.get(), TKind::Emp, 7302);
    two.King = Get(two.A.get(), TKind::Emp, 7101);
    two.Theirs = Get(two.B.get(), TKind::Emp, 7302);
    return two;
  }
};

// A re-read of one element's row that another program took away: a
// look-up by its key with Reload (which finds nothing), the context's
// Reload of the element, or an entity data set's Reload of it.
struct TGoneReRead {
  const char* Name;
  std::function<void(ContextReReadTest&, TDataContext*, TKind, int, Sys::TObject*)> ReRead;
};

const TGoneReRead kGoneReReads[] = {
    {"a look-up with Reload",
     [](ContextReReadTest& T, TDataContext* C, TKind Kind, int Key, Sys::TObject*) {
       EXPECT_EQ(T.Get(C, Kind, Key, true), nullptr);
     }},
    {"the context's Reload",
     [](ContextReReadTest&, TDataContext* C, TKind, int, Sys::TObject* E) { C->Reload(E); }},
    {"an entity data set's Reload of its element",
     [](ContextReReadTest&, TDataContext* C, TKind, int, Sys::TObject* E) {
       TOwned<TEntityDataSet> dataSet(Sys::Make<TEntityDataSet>(nullptr));
       dataSet->SetContextProperty(C);
       dataSet->SetSourceObject(E);
       dataSet->Open();
       dataSet->Reload();
       dataSet->Close();
     }},
};

}  // namespace

// Department 30 is renamed and so is its employee 7302; another program
// moves the employees to department 10 and deletes department 30. The
// re-read settles the department as gone and leaves the employee's rename
// pending (the department's cascade reaches its employees): the next
// submit stores it.
TEST_P(ContextReReadTest, AnElementFoundGoneLeavesThePendingChangesItCascadesTo) {
  if (!Conn) return;
  for (const TGoneReRead& reread : kGoneReReads) {
    SCOPED_TRACE(reread.Name);
    Db->Reset();
    TOwned<TDataContext> context = NewContext(Conn);
    Sys::TObject* sales = Get(context.get(), TKind::Dept, 30);
    Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
    ASSERT_EQ(Style->Members(TKind::Dept, sales), (std::vector<int>{7301, 7302, 7303}));
    Style->SetName(TKind::Dept, sales, u"SALES2");
    Style->SetName(TKind::Emp, ward, u"WARDEN");
    // (A look-up finds a plain object's change.)
    EXPECT_EQ(Get(context.get(), TKind::Dept, 30), sales);
    EXPECT_EQ(Get(context.get(), TKind::Emp, 7302), ward);
    ASSERT_EQ(Update(context.get(), sales), TUpdateState::usModified);
    ASSERT_EQ(Update(context.get(), ward), TUpdateState::usModified);
    Other([](auto Q) {
      return u"update " + Q(u"EMP") + u" set " + Q(u"DEPTNO") + u" = 10 where " + Q(u"DEPTNO") + u" = 30";
    });
    Db->DeleteRow(TKind::Dept, 30);

    reread.ReRead(*this, context.get(), TKind::Dept, 30, sales);
    EXPECT_EQ(State(context.get(), sales), TEntityState::esDeleted);
    EXPECT_EQ(Update(context.get(), sales), TUpdateState::usNone);
    EXPECT_EQ(Style->Name(TKind::Dept, sales), u"SALES");
    EXPECT_EQ(Style->Name(TKind::Emp, ward), u"WARDEN");
    EXPECT_EQ(State(context.get(), ward), TEntityState::esNormal);
    EXPECT_EQ(Update(context.get(), ward), TUpdateState::usModified);
    context->SubmitChanges();
    EXPECT_EQ(Update(context.get(), ward), TUpdateState::usNone);
    EXPECT_EQ(Db->Rows(TKind::Dept), "10:ACCOUNTING ");
    EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7302:WARDEN 7303:MARTIN ");
    EXPECT_EQ(Column(TKind::Emp, 7302, u"DEPTNO"), "10");
  }
}

// Department 30 is renamed and so is its employee 7302, and the
// department's row is still there. A re-read of the department (the
// context's Reload, an entity data set's Reload of its element, a look-up
// with Reload) drops the department's rename and nothing else: it undoes
// what the element holds, not what its cascade reaches, so the employee's
// rename stays pending and the next submit stores it. (A re-read that
// finds the row gone does the same: the test above.)
TEST_P(ContextReReadTest, AReReadOverAPendingChangeLeavesThePendingChangesItCascadesTo) {
  if (!Conn) return;
  const struct {
    const char* Name;
    std::function<void(ContextReReadTest&, TDataContext*, TEntityDataSet*, Sys::TObject*)> ReRead;
  } rereads[] = {
      {"the context's Reload",
       [](ContextReReadTest&, TDataContext* C, TEntityDataSet*, Sys::TObject* E) { C->Reload(E); }},
      {"the data set's Reload of its element",
       [](ContextReReadTest&, TDataContext* C, TEntityDataSet* D, Sys::TObject* E) {
         D->SetContextProperty(C);
         D->SetSourceObject(E);
         D->Open();
         D->Reload();
         EXPECT_EQ(D->FieldByName(u"Dname")->AsString(), u"SALES");
       }},
      {"a look-up with Reload",
       [](ContextReReadTest& T, TDataContext* C, TEntityDataSet*, Sys::TObject* E) {
         EXPECT_EQ(T.Get(C, TKind::Dept, 30, true), E);
       }},
  };
  for (const auto& reread : rereads) {
    SCOPED_TRACE(reread.Name);
    Db->Reset();
    TOwned<TDataContext> context = NewContext(Conn);
    TOwned<TEntityDataSet> dataSet(Sys::Make<TEntityDataSet>(nullptr));
    Sys::TObject* sales = Get(context.get(), TKind::Dept, 30);
    Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
    ASSERT_EQ(Sorted(Style->Members(TKind::Dept, sales)), (std::vector<int>{7301, 7302, 7303}));
    Style->SetName(TKind::Dept, sales, u"SALES2");
    Style->SetName(TKind::Emp, ward, u"WARDEN");
    // (A look-up finds a plain object's change.)
    EXPECT_EQ(Get(context.get(), TKind::Dept, 30), sales);
    EXPECT_EQ(Get(context.get(), TKind::Emp, 7302), ward);
    ASSERT_EQ(Update(context.get(), sales), TUpdateState::usModified);
    ASSERT_EQ(Update(context.get(), ward), TUpdateState::usModified);

    reread.ReRead(*this, context.get(), dataSet.get(), sales);
    EXPECT_EQ(Style->Name(TKind::Dept, sales), u"SALES");
    EXPECT_EQ(State(context.get(), sales), TEntityState::esNormal);
    EXPECT_EQ(Update(context.get(), sales), TUpdateState::usNone);
    EXPECT_EQ(Style->Name(TKind::Emp, ward), u"WARDEN");
    EXPECT_EQ(State(context.get(), ward), TEntityState::esNormal);
    EXPECT_EQ(Update(context.get(), ward), TUpdateState::usModified);
    if (dataSet->Active()) dataSet->Close();
    EXPECT_EQ(MessageOf<EDataContextException>([&] { context->SubmitChanges(); }), u"(no error)");
    EXPECT_EQ(Update(context.get(), ward), TUpdateState::usNone);
    EXPECT_EQ(Db->Rows(TKind::Dept), "10:ACCOUNTING 30:SALES ");
    EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7302:WARDEN 7303:MARTIN ");
  }
}

// Contexts A and B of one connection both read employee 7302, and A
// renames it; another program deletes its row, and B's look-up with
// Reload finds it gone first. A's re-read that misses the row (a list, a
// look-up by condition, a collection by condition, a list by key) settles
// A's element as gone all the same: its rename is cancelled, no list shows
// it, and the next submit stores the rest.
TEST_P(ContextReReadTest, ARowAnotherContextOfTheConnectionFoundGoneSettlesTheElementOnTheNextReRead) {
  if (!Conn) return;
  const struct {
    const char* Name;
    std::function<std::vector<Sys::TObject*>(ContextReReadTest&, TDataContext*)> ReRead;
  } rereads[] = {
      {"a list of every employee run with Reload",
       [](ContextReReadTest& T, TDataContext* C) {
         return T.ReadAgain(C, C->GetMetaTypeStatement(T.Style->TypeOf(TKind::Emp), false));
       }},
      {"a look-up by condition with Reload",
       [](ContextReReadTest& T, TDataContext* C) {
         TMetaType* type = T.Style->TypeOf(TKind::Emp);
         Sys::TObject* found = C->GetEntity(type, C->ParseCondition(type, u"Empno = 7302"), true);
         return found ? std::vector<Sys::TObject*>{found} : std::vector<Sys::TObject*>{};
       }},
      {"the Reload of a collection by condition",
       [](ContextReReadTest& T, TDataContext* C) {
         TMetaType* type = T.Style->TypeOf(TKind::Emp);
         return Reloaded(C->GetEntities(type, C->ParseCondition(type, u"Empno >= 7300")));
       }},
      {"a list by key run with Reload",
       [](ContextReReadTest& T, TDataContext* C) {
         return C->GetEntityList(T.EmpKey(u"Deptno", Sys::Variant(30)).get(), true);
       }},
  };
  for (const auto& reread : rereads) {
    SCOPED_TRACE(reread.Name);
    auto [a, b, ward, king, theirs] = TwoContexts();
    ASSERT_NE(ward, nullptr);
    ASSERT_NE(theirs, nullptr);
    Style->SetName(TKind::Emp, ward, u"WARDEN");
    EXPECT_EQ(Get(a.get(), TKind::Emp, 7302), ward);
    ASSERT_EQ(Update(a.get(), ward), TUpdateState::usModified);
    Db->DeleteRow(TKind::Emp, 7302);
    EXPECT_EQ(Get(b.get(), TKind::Emp, 7302, true), nullptr);
    ASSERT_EQ(State(b.get(), theirs), TEntityState::esDeleted);
    ASSERT_EQ(State(a.get(), ward), TEntityState::esNormal);

    const std::vector<Sys::TObject*> listed = reread.ReRead(*this, a.get());
    EXPECT_EQ(std::count(listed.begin(), listed.end(), ward), 0);
    EXPECT_EQ(State(a.get(), ward), TEntityState::esDeleted);
    EXPECT_EQ(Update(a.get(), ward), TUpdateState::usNone);
    EXPECT_EQ(Style->Name(TKind::Emp, ward), u"WARD");
    EXPECT_EQ(Get(a.get(), TKind::Emp, 7302), nullptr);
    Style->SetName(TKind::Emp, king, u"KONG");
    EXPECT_EQ(MessageOf<EDataContextException>([&] { a->SubmitChanges(); }), u"(no error)");
    EXPECT_EQ(Update(a.get(), king), TUpdateState::usNone);
    EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KONG 7301:ALLEN 7303:MARTIN ");
  }
}

// Contexts A and B of one connection both read employee 7302. Its shared
// row item is marked deleted before A stores its own deletion of it: B's
// look-up with Reload found the row another program deleted gone, or B
// stored the deletion first. A's deletion is stored all the same (a DELETE
// that finds no row is what was asked), through DeleteAndSave or a pending
// deletion and a submit, and a later submit of another change stores it.
TEST_P(ContextReReadTest, ADeletionOfARowAnotherContextFoundGoneIsStored) {
  if (!Conn) return;
  const struct {
    const char* Name;
    std::function<void(ContextReReadTest&, TDataContext*, Sys::TObject*)> Gone;
  } befores[] = {
      {"B's look-up with Reload found the row gone",
       [](ContextReReadTest& T, TDataContext* B, Sys::TObject*) {
         T.Db->DeleteRow(TKind::Emp, 7302);
         EXPECT_EQ(T.Get(B, TKind::Emp, 7302, true), nullptr);
       }},
      {"B stored the deletion",
       [](ContextReReadTest&, TDataContext* B, Sys::TObject* E) { B->DeleteAndSave(E, false); }},
  };
  const struct {
    const char* Name;
    std::function<void(TDataContext*, Sys::TObject*)> Store;
  } stores[] = {
      {"DeleteAndSave", [](TDataContext* A, Sys::TObject* E) { A->DeleteAndSave(E, false); }},
      {"a pending deletion submitted",
       [](TDataContext* A, Sys::TObject* E) {
         A->Delete(E);
         A->SubmitChanges();
       }},
  };
  for (const auto& before : befores) {
    for (const auto& store : stores) {
      SCOPED_TRACE(std::string(before.Name) + ", " + store.Name);
      auto [a, b, ward, king, theirs] = TwoContexts();
      ASSERT_NE(ward, nullptr);
      ASSERT_NE(theirs, nullptr);
      before.Gone(*this, b.get(), theirs);
      EXPECT_EQ(MessageOf<EBaseEntityException>([&] { store.Store(a.get(), ward); }), u"(no error)");
      EXPECT_EQ(State(a.get(), ward), TEntityState::esDeleted);
      EXPECT_EQ(Update(a.get(), ward), TUpdateState::usNone);
      EXPECT_EQ(Get(a.get(), TKind::Emp, 7302), nullptr);
      Style->SetName(TKind::Emp, king, u"KONG");
      EXPECT_EQ(MessageOf<EDataContextException>([&] { a->SubmitChanges(); }), u"(no error)");
      EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KONG 7301:ALLEN 7303:MARTIN ");
      TOwned<TDataContext> fresh = NewContext(Conn);
      EXPECT_EQ(Get(fresh.get(), TKind::Emp, 7302), nullptr);
    }
  }
}

// Employee 7302 is renamed WARDEN in this context; its row keeps WARD. A
// list of the employees named WARDEN with the local changes lists the
// element by its own values; read again, it finds no row of that name,
// and the element's row is there (its own change brought it in): the list
// still shows it, its rename pending, and the next submit stores it.
TEST_P(ContextReReadTest, AReReadKeepsListingAnElementItsOwnChangeBroughtIn) {
  if (!Conn) return;
  using TRead = std::function<std::vector<Sys::TObject*>(ContextReReadTest&, TDataContext*, bool Reload)>;
  const auto condition = [](ContextReReadTest& T, TDataContext* C) {
    TMetaType* type = T.Style->TypeOf(TKind::Emp);
    return C->ParseCondition(type, u"Ename = 'WARDEN'");
  };
  const auto collection = [](const Sys::Ref<IObjectEnumerable<Sys::TObject>>& Items, bool Reload) {
    if (Reload) return Reloaded(Items);
    std::vector<Sys::TObject*> items;
    for (int i = 0; i < Items->Count(); ++i) items.push_back(Items->GetItem(i));
    return items;
  };
  const struct {
    const char* Name;
    TRead Read;
  } reads[] = {
      {"a collection by condition",
       [condition, collection](ContextReReadTest& T, TDataContext* C, bool Reload) {
         return collection(C->GetEntities(T.Style->TypeOf(TKind::Emp), condition(T, C)), Reload);
       }},
      {"a list with the local changes",
       [condition](ContextReReadTest& T, TDataContext* C, bool Reload) {
         TMetaType* type = T.Style->TypeOf(TKind::Emp);
         Sys::Ref<ISQLStatement> statement =
             C->CompileQuery(TExpressionCompiler::CreateExpressionFromCondition(condition(T, C), type));
         return C->GetEntityListWithLocal(type, statement.Get(), Reload);
       }},
      {"a list by key",
       [](ContextReReadTest& T, TDataContext* C, bool Reload) {
         return C->GetEntityList(T.EmpKey(u"Ename", Sys::Variant(String(u"WARDEN"))).get(), Reload);
       }},
      {"a collection by key",
       [collection](ContextReReadTest& T, TDataContext* C, bool Reload) {
         TEntityKey key(TMetaAttributeArray{T.EmpType()->MetaAttributes()->Get(u"Ename")});
         key.Values()->GetValue(0)->SetAsString(u"WARDEN");
         return collection(C->GetEntities(&key), Reload);
       }},
      {"a look-up by condition",
       [condition](ContextReReadTest& T, TDataContext* C, bool Reload) {
         Sys::TObject* found = C->GetEntity(T.Style->TypeOf(TKind::Emp), condition(T, C), Reload);
         return found ? std::vector<Sys::TObject*>{found} : std::vector<Sys::TObject*>{};
       }},
  };
  for (const auto& read : reads) {
    SCOPED_TRACE(read.Name);
    Db->Reset();
    TOwned<TDataContext> context = NewContext(Conn);
    Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
    ASSERT_NE(ward, nullptr);
    Style->SetName(TKind::Emp, ward, u"WARDEN");
    EXPECT_EQ(read.Read(*this, context.get(), false), std::vector<Sys::TObject*>{ward});

    EXPECT_EQ(read.Read(*this, context.get(), true), std::vector<Sys::TObject*>{ward});
    EXPECT_EQ(State(context.get(), ward), TEntityState::esNormal);
    EXPECT_EQ(Update(context.get(), ward), TUpdateState::usModified);
    EXPECT_EQ(Style->Name(TKind::Emp, ward), u"WARDEN");
    EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7302:WARD 7303:MARTIN ");
    context->SubmitChanges();
    EXPECT_EQ(Update(context.get(), ward), TUpdateState::usNone);
    EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7302:WARDEN 7303:MARTIN ");
  }
}

// This context read employee 7302; another program deletes its row. A
// re-read whose statement reads every row it selects, and so misses that
// row (the statement of the whole type, a query by condition, a list or a
// collection of a department's employees by key), settles the element as
// gone. A statement that leaves rows out tells nothing of those it did
// not read, and leaves the element as it is: a query with a limit or an
// offset, SQL text (even the whole type's statement's own text), the
// whole type's statement given a new text. A look-up with Reload then
// finds the row gone.
TEST_P(ContextReReadTest, AReReadSettlesAsGoneOnlyWhatItsStatementReadsEveryRowOf) {
  if (!Conn) return;
  using TReRead = std::function<std::vector<Sys::TObject*>(ContextReReadTest&, TDataContext*)>;
  const auto wholeType = [](ContextReReadTest& T, TDataContext* C) {
    return C->GetMetaTypeStatement(T.Style->TypeOf(TKind::Emp), false);
  };
  const auto text = [](const String& SQL) { return Sys::Ref<ISQLStatement>(Sys::Make<TSQLStatement>(SQL)); };
  const struct {
    const char* Name;
    TReRead ReRead;
    std::vector<int> Listed;
    bool Settles;
  } rereads[] = {
      {"the statement of the whole type",
       [wholeType](ContextReReadTest& T, TDataContext* C) { return T.ReadAgain(C, wholeType(T, C)); },
       {7101, 7301, 7303}, true},
      {"a query by condition",
       [](ContextReReadTest& T, TDataContext* C) {
         return T.ReadAgain(C, T.EmpQuery(C, [](const ILinqQueryable& Q) { return Q; }));
       },
       {7301, 7303}, true},
      {"a list of a department's employees by key",
       [](ContextReReadTest& T, TDataContext* C) {
         return C->GetEntityList(T.EmpKey(u"Deptno", Sys::Variant(30)).get(), true);
       },
       {7301, 7303}, true},
      {"the Reload of a collection of a department's employees by key",
       [](ContextReReadTest& T, TDataContext* C) {
         TEntityKey key(TMetaAttributeArray{T.EmpType()->MetaAttributes()->Get(u"Deptno")});
         key.Values()->GetValue(0)->SetAsInteger(30);
         return Reloaded(C->GetEntities(&key));
       },
       {7301, 7303}, true},
      {"a query by condition with a limit",
       [](ContextReReadTest& T, TDataContext* C) {
         return T.ReadAgain(C, T.EmpQuery(C, [](const ILinqQueryable& Q) { return Q.Take(1); }));
       },
       {7301}, false},
      {"a query by condition with an offset",
       [](ContextReReadTest& T, TDataContext* C) {
         return T.ReadAgain(C, T.EmpQuery(C, [](const ILinqQueryable& Q) { return Q.Skip(1); }));
       },
       {7303}, false},
      {"SQL text",
       [wholeType, text](ContextReReadTest& T, TDataContext* C) {
         return T.ReadAgain(C, text(wholeType(T, C)->GetSQL() + u" where " + T.Db->Q(u"EMPNO") + u" >= 7300"));
       },
       {7301, 7303}, false},
      {"the text of the whole type's statement",
       [wholeType, text](ContextReReadTest& T, TDataContext* C) {
         return T.ReadAgain(C, text(wholeType(T, C)->GetSQL()));
       },
       {7101, 7301, 7303}, false},
      {"the whole type's statement given a new text",
       [wholeType](ContextReReadTest& T, TDataContext* C) {
         Sys::Ref<ISQLStatement> statement = wholeType(T, C);
         statement->SetSQL(statement->GetSQL() + u" where " + T.Db->Q(u"EMPNO") + u" = 7301");
         return T.ReadAgain(C, statement);
       },
       {7301}, false},
  };
  for (const auto& reread : rereads) {
    SCOPED_TRACE(reread.Name);
    Db->Reset();
    TOwned<TDataContext> context = NewContext(Conn);
    Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
    ASSERT_NE(ward, nullptr);
    Db->DeleteRow(TKind::Emp, 7302);

    const std::vector<Sys::TObject*> listed = reread.ReRead(*this, context.get());
    EXPECT_EQ(Keys(listed), reread.Listed);
    EXPECT_EQ(State(context.get(), ward), reread.Settles ? TEntityState::esDeleted : TEntityState::esNormal);
    EXPECT_EQ(Update(context.get(), ward), TUpdateState::usNone);
    EXPECT_EQ(Get(context.get(), TKind::Emp, 7302, true), nullptr);
    EXPECT_EQ(State(context.get(), ward), TEntityState::esDeleted);
  }
}

// Context A changes the key of employee 7302 to 7309 and submits; context
// B of the same connection shares its row cache: it finds the employee by
// the new key, with its row's values, and nothing by the old one.
TEST_P(ContextReReadTest, AStoredKeyChangeIsWhatAnotherContextOfTheConnectionReads) {
  if (!Conn) return;
  Db->Reset();
  TOwned<TDataContext> a = NewContext(Conn);
  Sys::TObject* ward = Get(a.get(), TKind::Emp, 7302);
  ASSERT_NE(ward, nullptr);
  Style->SetKey(TKind::Emp, ward, 7309);
  a->SubmitChanges();
  EXPECT_EQ(Update(a.get(), ward), TUpdateState::usNone);
  EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7303:MARTIN 7309:WARD ");
  EXPECT_EQ(Column(TKind::Emp, 7309, u"DEPTNO"), "30");

  TOwned<TDataContext> b = NewContext(Conn);
  Sys::TObject* renamed = Get(b.get(), TKind::Emp, 7309);
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(Style->Key(TKind::Emp, renamed), 7309);
  EXPECT_EQ(Style->Name(TKind::Emp, renamed), u"WARD");
  EXPECT_EQ(Get(b.get(), TKind::Emp, 7302), nullptr);
  // A's own cache files it under the new key too.
  EXPECT_EQ(Get(a.get(), TKind::Emp, 7309), ward);
  EXPECT_EQ(Get(a.get(), TKind::Emp, 7302), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Roads, ContextReReadTest,
                         ::testing::Combine(::testing::Values("SQLite", "PostgreSQL", "MySQL", "Firebird"),
                                            ::testing::ValuesIn(EntityDataSetSupport::MappingStyles())),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param)) + "_" + std::get<1>(Info.param);
                         });

// ------------------------------------------------------ plain objects only

namespace {

class ContextReReadPlainTest : public ContextReReadTest {};

}  // namespace

// A plain object's foreign-key member is written directly (its reference
// never loaded), so a list read of its owner's collection leaves it out;
// a look-up with Reload reads its row again over the change, and the
// object is back in the collection it belonged to, with its reference.
TEST_P(ContextReReadPlainTest, ALookUpWithReloadGivesAnObjectBackToItsCollection) {
  if (!Conn) return;
  const struct {
    const char* Name;
    TKind Kind, OwnerKind;
    int Key, Owner, Elsewhere;
    std::vector<int> Members;  // of Owner, as stored
  } cases[] = {
      {"an employee's department key", TKind::Emp, TKind::Dept, 7302, 30, 10, {7301, 7302, 7303}},
      {"a task's employee key", TKind::Task, TKind::Emp, 2, 7303, 7101, {2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Db->Reset();
    const std::string before = Db->AllRows();
    TOwned<TDataContext> context = NewContext(Conn);
    Sys::TObject* object = Get(context.get(), c.Kind, c.Key);
    ASSERT_NE(object, nullptr);
    if (c.Kind == TKind::Emp)
      static_cast<TPlainEmp*>(object)->FDeptno = c.Elsewhere;
    else
      static_cast<TPlainTask*>(object)->FEmpno = c.Elsewhere;
    Sys::TObject* owner = Get(context.get(), c.OwnerKind, c.Owner);
    std::vector<int> without = c.Members;
    std::erase(without, c.Key);
    ASSERT_EQ(Sorted(Style->Members(c.OwnerKind, owner)), without);

    EXPECT_EQ(Get(context.get(), c.Kind, c.Key, true), object);
    EXPECT_EQ(Update(context.get(), object), TUpdateState::usNone);
    EXPECT_EQ(Sorted(Style->Members(c.OwnerKind, owner)), c.Members);
    EXPECT_EQ(Style->Owner(c.Kind, object), c.Owner);
    context->SubmitChanges();
    EXPECT_EQ(Db->AllRows(), before);
    EXPECT_EQ(Column(c.Kind, c.Key, c.Kind == TKind::Emp ? u"DEPTNO" : u"EMPNO"), std::to_string(c.Owner));
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ContextReReadPlainTest,
                         ::testing::Combine(::testing::Values("SQLite", "PostgreSQL", "MySQL", "Firebird"),
                                            ::testing::Values("Plain")),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param)) + "_" + std::get<1>(Info.param);
                         });

// ------------------------------------------------------------ read-backs

namespace {

// The roads whose dialects read a column back on update (PostgreSQL and
// Firebird through RETURNING, MariaDB through a select after the update).
class ContextReadBackTest : public ContextReReadTest {};

}  // namespace

// Employee 7302's salary is read back on every update of it. Another
// program writes the salary after this context read the row; this context
// renames the employee and saves: the element, and the row every context
// of the connection reads, hold the salary the database holds (a plain
// object holds a NULL as its member's empty value).
TEST_P(ContextReadBackTest, AnUpdateReadsBackItsSynchronizedColumnsWhateverItChanged) {
  if (!Conn) return;
  SetAutoSync(Style->TypeOf(TKind::Emp)->MetaAttributes()->Get(u"Sal"), TAutoSync::asOnUpdate);
  const struct {
    const char* Name;
    const char16_t* Read;     // the salary when this context reads the row
    const char16_t* Written;  // the salary another program writes then
    std::string Stored, Held, HeldPlain;
  } cases[] = {
      {"a salary given", u"null", u"1500", "1500", "1500", "1500"},
      {"a salary changed", u"800", u"1500", "1500", "1500", "1500"},
      // (The plain object's member cannot hold null: it takes its empty
      // value, as a read of the row gives it.)
      {"a salary taken away", u"800", u"null", "-", "-", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Db->Reset();
    const auto setSalary = [&](const char16_t* Value) {
      Other([&](auto Q) {
        return u"update " + Q(u"EMP") + u" set " + Q(u"SAL") + u" = " + Value + u" where " + Q(u"EMPNO") + u" = 7302";
      });
    };
    setSalary(c.Read);
    TOwned<TDataContext> context = NewContext(Conn);
    Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
    ASSERT_NE(ward, nullptr);
    setSalary(c.Written);
    Style->SetName(TKind::Emp, ward, u"WARDEN");
    context->SaveEntity(ward, false);
    EXPECT_EQ(Update(context.get(), ward), TUpdateState::usNone);
    EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7302:WARDEN 7303:MARTIN ");
    EXPECT_EQ(Column(TKind::Emp, 7302, u"SAL"), c.Stored);
    const std::string held = Plain() ? c.HeldPlain : c.Held;
    EXPECT_EQ(Salary(ward), held);
    // Another context of the connection reads the same from the shared row
    // cache.
    {
      TOwned<TDataContext> other = NewContext(Conn);
      Sys::TObject* read = Get(other.get(), TKind::Emp, 7302);
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(Salary(read), held);
    }
    // Nothing is left to store: a submit leaves the row as it is.
    context->SubmitChanges();
    EXPECT_EQ(Column(TKind::Emp, 7302, u"SAL"), c.Stored);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ContextReadBackTest,
                         ::testing::Combine(::testing::Values("PostgreSQL", "MySQL", "Firebird"),
                                            ::testing::ValuesIn(EntityDataSetSupport::MappingStyles())),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param)) + "_" + std::get<1>(Info.param);
                         });
