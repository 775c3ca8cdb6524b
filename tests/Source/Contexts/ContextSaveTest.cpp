// What a save stores, in each mapping style, on SQLite, PostgreSQL, MariaDB
// and Firebird, read back past every context:
//  - an update of an entity whose row another session deleted or re-keyed
//    (a context on a second connection, another program) is refused with an
//    error naming its type and key, whichever road saves it (a submit, a
//    single save, an entity data set's post with SaveOnPost); the change
//    stays pending, and a reject or a read of the row settles it;
//  - an update that writes the values the row already holds is stored on
//    every engine (rows found count, not rows changed), and a delete of a row
//    already gone is stored;
//  - a cascade the database refuses partway (a delete cascading to
//    employees and their tasks, a save cascading to new rows) stores
//    nothing: every row stays, every item of the cascade stays pending, and
//    a reject brings each back with its links;
//  - an entity data set's saved delete of a department the database refuses
//    leaves the department and its employees as they were;
//  - a save writes only what the element changed, judged as its change is
//    found: the NULL JOB, SAL and HIREDATE a plain object holds in members
//    that cannot be null stay NULL until it gives them a value;
//  - a re-read of the row (a look-up with Reload, the context's Reload, an
//    entity data set's Reload) over a pending change drops it, and every
//    road that reads rows again (also with the cache off, a collection's
//    Reload, a list or a look-up by condition run with Reload) and finds the
//    row gone settles the element as gone, so later submits store the rest;
//  - an element of one context is judged against its row as it read it
//    while another context of the connection moves the shared row item on.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Data.DB.h"
#include "FakeDataProvider.h"
#include "Ferrin.Cache.h"
#include "Ferrin.Collections.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Errors.h"
#include "SaveRulesSupport.h"
#include "Sys.DateUtils.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace SaveRulesSupport;
using Sys::String;
using TestSupport::MessageOf;

namespace {

using DbRoads::TOwned;

// The message of the refused update of employee Key in Context.
String RowNotFound(TDataContext* Context, TStyle& Style, int Key) {
  return u"[" + Context->ClassName() + u"]\r\n\r\nCannot update " + Style.TypeOf(TKind::Emp)->Name() + u" (Empno = " +
         Sys::IntToStr(int64_t{Key}) + u"): its row was deleted, or its key changed, since it was read";
}

// Road and mapping style, on the save rules' fixture.
class ContextSaveTest : public TRoadFixture {
 public:
  // The rows of the demonstration again, with no context or row cache left
  // over from the case before (whose contexts are freed).
  void Restore() { Db->Reset(); }
  // Whether the element has a change to store: marked, or (a plain object
  // written directly) found by comparison with its row.
  bool Pending(TDataContext* Context, Sys::TObject* Object) {
    TCachedItem* item = Context->ToCachedItem(Object);
    return item->UpdateState() == TUpdateState::usModified || Context->GetCacheManager()->CheckModified(item);
  }
};

// How an entity's change is saved: the context's submit, a save of the
// entity alone, or the post of an entity data set that shows it, with
// SaveOnPost on. Rename renames it on that road and saves.
struct TSaveRoad {
  const char* Name;
  std::function<void(ContextSaveTest&, TDataContext*, TEntityDataSet*, Sys::TObject*, const String&)> Rename;
};

const TSaveRoad kSaveRoads[] = {
    {"rename and submit",
     [](ContextSaveTest& T, TDataContext* C, TEntityDataSet*, Sys::TObject* E, const String& Name) {
       T.Style->SetName(TKind::Emp, E, Name);
       C->SubmitChanges();
     }},
    {"rename and save it",
     [](ContextSaveTest& T, TDataContext* C, TEntityDataSet*, Sys::TObject* E, const String& Name) {
       T.Style->SetName(TKind::Emp, E, Name);
       C->SaveEntity(E, false);
     }},
    {"post with SaveOnPost",
     [](ContextSaveTest&, TDataContext* C, TEntityDataSet* D, Sys::TObject* E, const String& Name) {
       D->SetContextProperty(C);
       D->SetSourceObject(E);
       D->Open();
       D->Edit();
       D->FieldByName(u"Ename")->SetAsString(Name);
       D->Post();
     }},
};

}  // namespace

// Employee 7302 (WARD) is read by this session; then another session takes
// its row away, or changes another row (where the rename is stored), and
// this session renames it to WARDEN.
TEST_P(ContextSaveTest, AnUpdateThatFindsNoRowIsRefusedAndStaysPending) {
  if (!Conn) return;
  struct TOther {
    const char* Name;
    std::function<void(ContextSaveTest&)> Act;
    const char* Emps;  // what the database holds afterwards, "" when the rename is stored
  };
  const TOther others[] = {
      {"a context of another connection deletes it",
       [](ContextSaveTest& T) {
         TOwned<TDataContext> other = T.NewContext(T.Db->Second());
         other->DeleteAndSave(T.Get(other.get(), TKind::Emp, 7302), false);
       },
       "7101:KING 7301:ALLEN 7303:MARTIN "},
      {"a context of another connection changes its key",
       [](ContextSaveTest& T) {
         TOwned<TDataContext> other = T.NewContext(T.Db->Second());
         T.Style->SetKey(TKind::Emp, T.Get(other.get(), TKind::Emp, 7302), 7309);
         other->SubmitChanges();
       },
       "7101:KING 7301:ALLEN 7303:MARTIN 7309:WARD "},
      {"another program deletes it",
       [](ContextSaveTest& T) { T.Db->DeleteRow(TKind::Emp, 7302); },
       "7101:KING 7301:ALLEN 7303:MARTIN "},
      {"another program changes another row",
       [](ContextSaveTest& T) {
         T.Db->Second()->ExecuteSQL(u"update " + T.Db->Q(u"EMP") + u" set " + T.Db->Q(u"ENAME") + u" = 'KONG' where " +
                                        T.Db->Q(u"EMPNO") + u" = 7101",
                                    nullptr);
       },
       ""},
  };
  for (const TOther& other : others) {
    for (const TSaveRoad& road : kSaveRoads) {
      SCOPED_TRACE(std::string(other.Name) + ", " + road.Name);
      Restore();
      TOwned<TDataContext> context = NewContext(Conn);
      TOwned<TEntityDataSet> dataSet(Sys::Make<TEntityDataSet>(nullptr));
      Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
      ASSERT_NE(ward, nullptr);
      other.Act(*this);

      const String message =
          MessageOf<EDataContextException>([&] { road.Rename(*this, context.get(), dataSet.get(), ward, u"WARDEN"); });
      if (!*other.Emps) {
        EXPECT_EQ(message, u"(no error)");
        EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KONG 7301:ALLEN 7302:WARDEN 7303:MARTIN ");
        EXPECT_EQ(Update(context.get(), ward), TUpdateState::usNone);
        continue;
      }
      EXPECT_EQ(message, RowNotFound(context.get(), *Style, 7302));
      EXPECT_EQ(Db->Rows(TKind::Emp), other.Emps);
      // Nothing was stored: the change is still pending, and a submit
      // tries it again and is refused again.
      EXPECT_EQ(State(context.get(), ward), TEntityState::esNormal);
      EXPECT_EQ(Update(context.get(), ward), TUpdateState::usModified);
      EXPECT_EQ(Style->Name(TKind::Emp, ward), u"WARDEN");
      EXPECT_EQ(MessageOf<EDataContextException>([&] { context->SubmitChanges(); }),
                RowNotFound(context.get(), *Style, 7302));
      // The user rejects (a data set's cancel goes through the context) or
      // reads the row again: the change is gone, nothing is pending, and
      // the database is as the other session left it.
      if (dataSet->Active()) {
        dataSet->Cancel();
        dataSet->Close();
      }
      context->RejectChanges();
      EXPECT_EQ(Style->Name(TKind::Emp, ward), u"WARD");
      EXPECT_EQ(Update(context.get(), ward), TUpdateState::usNone);
      context->Reload(ward);
      EXPECT_EQ(State(context.get(), ward), TEntityState::esDeleted);
      context->SubmitChanges();
      EXPECT_EQ(Db->Rows(TKind::Emp), other.Emps);
    }
  }
}

// Another program writes the name this session then writes too: the
// update finds its row (MariaDB counts it only when the connection asks
// for rows found), on every road.
TEST_P(ContextSaveTest, AnUpdateToTheValuesTheRowHoldsIsStored) {
  if (!Conn) return;
  for (const TSaveRoad& road : kSaveRoads) {
    SCOPED_TRACE(road.Name);
    Restore();
    TOwned<TDataContext> context = NewContext(Conn);
    TOwned<TEntityDataSet> dataSet(Sys::Make<TEntityDataSet>(nullptr));
    Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
    Db->Second()->ExecuteSQL(u"update " + Db->Q(u"EMP") + u" set " + Db->Q(u"ENAME") + u" = 'WARDEN' where " +
                                 Db->Q(u"EMPNO") + u" = 7302",
                             nullptr);
    road.Rename(*this, context.get(), dataSet.get(), ward, u"WARDEN");
    EXPECT_EQ(Update(context.get(), ward), TUpdateState::usNone);
    EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7302:WARDEN 7303:MARTIN ");
  }
}

// Another program deletes employee 7302; this session deletes it too: the
// row is gone as asked, so the delete is stored, whichever road saves it.
TEST_P(ContextSaveTest, ADeleteOfARowAlreadyGoneIsStored) {
  if (!Conn) return;
  const struct {
    const char* Name;
    std::function<void(TDataContext*, TEntityDataSet*, Sys::TObject*)> Delete;
  } roads[] = {
      {"delete and save", [](TDataContext* C, TEntityDataSet*, Sys::TObject* E) { C->DeleteAndSave(E, false); }},
      {"delete and submit",
       [](TDataContext* C, TEntityDataSet*, Sys::TObject* E) {
         C->Delete(E);
         C->SubmitChanges();
       }},
      {"data set delete with SaveOnPost",
       [](TDataContext* C, TEntityDataSet* D, Sys::TObject* E) {
         D->SetContextProperty(C);
         D->SetSourceObject(E);
         D->Open();
         D->Delete();
       }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.Name);
    Restore();
    TOwned<TDataContext> context = NewContext(Conn);
    TOwned<TEntityDataSet> dataSet(Sys::Make<TEntityDataSet>(nullptr));
    Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
    Db->DeleteRow(TKind::Emp, 7302);
    road.Delete(context.get(), dataSet.get(), ward);
    EXPECT_EQ(State(context.get(), ward), TEntityState::esDeleted);
    EXPECT_EQ(Update(context.get(), ward), TUpdateState::usNone);
    context->SubmitChanges();
    EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7303:MARTIN ");
  }
}

// Department 30 is deleted and saved with its cascade (employees 7303,
// 7302 and 7301 from the last, each after its tasks: 3 and 2 of 7303, 1 of
// 7301; the department last) while the database refuses one of the rows.
TEST_P(ContextSaveTest, ACascadeRefusedPartwayStoresNothing) {
  if (!Conn) return;
  const std::vector<int> everyMember{7301, 7302, 7303, 1, 2, 3};
  const struct {
    const char* Name;
    TKind Kind;
    int Key;  // 0: nothing is refused
    // The employees and tasks the cascade has marked deleted when the
    // database refuses (the cascade deletes each before it stores it).
    std::vector<int> Deleted;
  } cases[] = {
      {"nothing refused", TKind::Dept, 0, everyMember},
      {"the first employee deleted", TKind::Emp, 7303, {7303, 3, 2}},
      {"a task of the first employee", TKind::Task, 2, {7303, 3, 2}},
      {"the middle employee", TKind::Emp, 7302, {7303, 3, 2, 7302}},
      {"the last employee deleted", TKind::Emp, 7301, everyMember},
      {"the department itself", TKind::Dept, 30, everyMember},
  };
  const std::string before = "10:ACCOUNTING 30:SALES | 7101:KING 7301:ALLEN 7302:WARD 7303:MARTIN | "
                             "1:PLAN 2:CALL 3:VISIT 4:AUDIT ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Restore();
    TOwned<TDataContext> context = NewContext(Conn);
    Sys::TObject* sales = Get(context.get(), TKind::Dept, 30);
    std::vector<Sys::TObject*> emps, tasks;
    for (int key : {7301, 7302, 7303}) emps.push_back(Get(context.get(), TKind::Emp, key));
    for (int key : {1, 2, 3}) tasks.push_back(Get(context.get(), TKind::Task, key));
    // In the order of everyMember.
    std::vector<Sys::TObject*> members = emps;
    members.insert(members.end(), tasks.begin(), tasks.end());
    EXPECT_EQ(Style->Members(TKind::Dept, sales), (std::vector<int>{7301, 7302, 7303}));
    EXPECT_EQ(Style->Members(TKind::Emp, emps[2]), (std::vector<int>{2, 3}));
    if (c.Key) Db->RefuseDelete(c.Kind, c.Key);
    ASSERT_EQ(Db->AllRows(), before);
    // Exactly the members of Deleted are deleted, with MarkedUpdate, and
    // every other member is as it was read.
    const auto expectDeleted = [&](TUpdateState MarkedUpdate) {
      for (size_t i = 0; i < members.size(); ++i) {
        const bool deleted = std::find(c.Deleted.begin(), c.Deleted.end(), everyMember[i]) != c.Deleted.end();
        EXPECT_EQ(State(context.get(), members[i]), deleted ? TEntityState::esDeleted : TEntityState::esNormal)
            << everyMember[i];
        EXPECT_EQ(Update(context.get(), members[i]), deleted ? MarkedUpdate : TUpdateState::usNone) << everyMember[i];
      }
    };

    const String message = MessageOf<Sys::Exception>([&] { context->DeleteAndSave(sales, true); });
    if (!c.Key) {
      EXPECT_EQ(message, u"(no error)");
      EXPECT_EQ(Db->AllRows(), "10:ACCOUNTING | 7101:KING | 4:AUDIT ");
      EXPECT_EQ(State(context.get(), sales), TEntityState::esDeleted);
      EXPECT_EQ(Update(context.get(), sales), TUpdateState::usNone);
      expectDeleted(TUpdateState::usNone);
      continue;
    }
    EXPECT_NE(Sys::Pos(Db->Refusal(), message), 0) << message.ToUtf8();
    // Every row is still there.
    EXPECT_EQ(Db->AllRows(), before);
    // The department is a pending deletion, as a refused delete is; every
    // member the cascade reached is one too, and none is stored.
    EXPECT_EQ(State(context.get(), sales), TEntityState::esDeleted);
    EXPECT_EQ(Update(context.get(), sales), TUpdateState::usModified);
    expectDeleted(TUpdateState::usModified);
    // A reject brings back every member with its links.
    context->RejectChanges();
    for (Sys::TObject* m : members) {
      EXPECT_EQ(State(context.get(), m), TEntityState::esNormal);
      EXPECT_EQ(Update(context.get(), m), TUpdateState::usNone);
    }
    EXPECT_EQ(State(context.get(), sales), TEntityState::esNormal);
    // (A plain object's collection takes a member back at its end.)
    EXPECT_EQ(Sorted(Style->Members(TKind::Dept, sales)), (std::vector<int>{7301, 7302, 7303}));
    EXPECT_EQ(Style->Members(TKind::Emp, emps[0]), (std::vector<int>{1}));
    EXPECT_EQ(Sorted(Style->Members(TKind::Emp, emps[2])), (std::vector<int>{2, 3}));
    for (Sys::TObject* e : emps) EXPECT_EQ(Style->Owner(TKind::Emp, e), 30);
    EXPECT_EQ(Style->Owner(TKind::Task, tasks[1]), 7303);
    // And an unrelated change is stored by the next submit.
    Style->SetName(TKind::Emp, Get(context.get(), TKind::Emp, 7101), u"KONG");
    context->SubmitChanges();
    EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KONG 7301:ALLEN 7302:WARD 7303:MARTIN ");
    EXPECT_EQ(Db->Rows(TKind::Task), "1:PLAN 2:CALL 3:VISIT 4:AUDIT ");
  }
}

// A new department 40 with two new employees, 7401 and one whose key
// 7101 the database already holds, saved with its cascade: the department
// and 7401 are inserted, the third insert is refused. Nothing is stored and
// the three stay pending, so the same save stores them all once the
// database takes them.
TEST_P(ContextSaveTest, ASaveCascadeOfNewRowsRefusedPartwayStoresNothing) {
  if (!Conn) return;
  Restore();
  const std::string before = Db->AllRows();
  TOwned<TDataContext> context = NewContext(Conn);
  Sys::TObject* ops = context->CreateAttachedEntity(Style->TypeOf(TKind::Dept), Sys::Variant(40));
  Style->SetName(TKind::Dept, ops, u"OPS");
  std::vector<Sys::TObject*> emps;
  for (int key : {7401, 7101}) {
    Sys::TObject* e = context->CreateAttachedEntity(Style->TypeOf(TKind::Emp), Sys::Variant(key));
    Style->SetName(TKind::Emp, e, key == 7401 ? u"NEW" : u"CLASH");
    Style->SetOwner(TKind::Emp, e, ops);
    emps.push_back(e);
  }
  ASSERT_EQ(Sorted(Style->Members(TKind::Dept, ops)), (std::vector<int>{7101, 7401}));

  EXPECT_NE(MessageOf<Sys::Exception>([&] { context->SaveEntity(ops, true); }), u"(no error)");
  EXPECT_EQ(Db->AllRows(), before);
  for (Sys::TObject* o : {ops, emps[0], emps[1]}) {
    EXPECT_EQ(State(context.get(), o), TEntityState::esNew);
    EXPECT_EQ(Update(context.get(), o), TUpdateState::usModified);
  }

  // The row in the way goes (another program deletes it): the same save
  // stores the whole cascade.
  // (Task 4 is the only task of 7101.)
  Db->DeleteRow(TKind::Task, 4);
  Db->DeleteRow(TKind::Emp, 7101);
  context->SaveEntity(ops, true);
  EXPECT_EQ(Db->Rows(TKind::Dept), "10:ACCOUNTING 30:SALES 40:OPS ");
  EXPECT_EQ(Db->Rows(TKind::Emp), "7101:CLASH 7301:ALLEN 7302:WARD 7303:MARTIN 7401:NEW ");
  for (Sys::TObject* o : {ops, emps[0], emps[1]}) {
    EXPECT_EQ(State(context.get(), o), TEntityState::esNormal);
    EXPECT_EQ(Update(context.get(), o), TUpdateState::usNone);
  }
}

// An entity data set over department 30 deletes it with SaveOnPost: the
// database refuses (its employees name it), and the department, its
// employees and their links are as before.
TEST_P(ContextSaveTest, ADataSetsRefusedDeleteOfADepartmentLeavesItsEmployees) {
  if (!Conn) return;
  Restore();
  const std::string before = Db->AllRows();
  TOwned<TDataContext> context = NewContext(Conn);
  TOwned<TEntityDataSet> dataSet(Sys::Make<TEntityDataSet>(nullptr));
  Sys::TObject* sales = Get(context.get(), TKind::Dept, 30);
  std::vector<Sys::TObject*> emps;
  for (int key : {7301, 7302, 7303}) emps.push_back(Get(context.get(), TKind::Emp, key));
  ASSERT_EQ(Style->Members(TKind::Dept, sales), (std::vector<int>{7301, 7302, 7303}));
  dataSet->SetContextProperty(context.get());
  dataSet->SetSourceObject(sales);
  dataSet->Open();
  EXPECT_NE(MessageOf<Sys::Exception>([&] { dataSet->Delete(); }), u"(no error)");
  EXPECT_EQ(Db->AllRows(), before);
  EXPECT_TRUE(dataSet->Active());
  EXPECT_EQ(dataSet->CurrentObject(), sales);
  for (Sys::TObject* o : {sales, emps[0], emps[1], emps[2]}) {
    EXPECT_EQ(State(context.get(), o), TEntityState::esNormal);
    EXPECT_EQ(Update(context.get(), o), TUpdateState::usNone);
  }
  EXPECT_EQ(Sorted(Style->Members(TKind::Dept, sales)), (std::vector<int>{7301, 7302, 7303}));
  for (Sys::TObject* e : emps) EXPECT_EQ(Style->Owner(TKind::Emp, e), 30);
}

// Inside a transaction the application opened, a save neither commits nor
// rolls back: what it stored is the application's to keep, and a refused
// cascade leaves its items pending for the application's rollback.
TEST_P(ContextSaveTest, ASaveInsideTheApplicationsTransactionLeavesItToTheApplication) {
  if (!Conn) return;
  Restore();
  const std::string before = Db->AllRows();
  TOwned<TDataContext> context = NewContext(Conn);
  Sys::TObject* sales = Get(context.get(), TKind::Dept, 30);
  Sys::TObject* king = Get(context.get(), TKind::Emp, 7101);
  Style->Members(TKind::Dept, sales);
  Db->RefuseDelete(TKind::Emp, 7302);

  Conn->StartTransaction();
  Style->SetName(TKind::Emp, king, u"KONG");
  context->SaveEntity(king, false);
  EXPECT_EQ(Update(context.get(), king), TUpdateState::usNone);
  EXPECT_NE(MessageOf<Sys::Exception>([&] { context->DeleteAndSave(sales, true); }), u"(no error)");
  EXPECT_TRUE(Conn->InTransaction());
  EXPECT_EQ(State(context.get(), sales), TEntityState::esDeleted);
  EXPECT_EQ(Update(context.get(), sales), TUpdateState::usModified);
  Conn->RollbackTransaction();
  EXPECT_EQ(Db->AllRows(), before);
}

// A key the database fills (SQLite's INTEGER PRIMARY KEY) with no
// generator in the model: the new entity keeps the key it holds, so a
// later update of it finds no row and is refused instead of storing
// nothing.
TEST(ContextSaveKeyTest, AKeyTheDatabaseFillsIsNotReadBackAndALaterUpdateIsRefused) {
  TestSupport::TTempFolder folder;
  TCodeModel* model = Sys::Make<TCodeModel>(u"SaveRulesFilledKey");
  {
    TDatabase db("SQLite", *model, folder);
    TCodeStyle style(model);
    TOwned<TDataContext> context(style.NewContext(db.Conn));
    Sys::TObject* e = context->CreateAttachedEntity(style.TypeOf(TKind::Emp));
    style.SetName(TKind::Emp, e, u"NOKEY");
    context->SaveEntity(e, false);
    EXPECT_EQ(style.Key(TKind::Emp, e), 0);
    EXPECT_EQ(db.Rows(TKind::Emp), "7101:KING 7301:ALLEN 7302:WARD 7303:MARTIN 7304:NOKEY ");
    style.SetName(TKind::Emp, e, u"RENAMED");
    EXPECT_EQ(MessageOf<EDataContextException>([&] { context->SaveEntity(e, false); }),
              RowNotFound(context.get(), style, 0));
    EXPECT_EQ(db.Rows(TKind::Emp), "7101:KING 7301:ALLEN 7302:WARD 7303:MARTIN 7304:NOKEY ");
  }
  Sys::Free(model);
}

// ------------------------------------------- NULLs kept, re-reads settled

const Sys::TDateTime kHired = Sys::EncodeDate(1981, 2, 22);

// Employee 7302 (WARD) holds NULL in JOB, SAL and HIREDATE. A save of
// another change leaves them NULL; one the element gave a value stores that
// value alone. Nothing is pending afterwards, and a submit stores nothing
// more.
TEST_P(ContextSaveTest, ASaveWritesOnlyWhatTheElementChanged) {
  if (!Conn) return;
  const struct {
    const char* Name;
    const char16_t* Attribute;  // nil: only the name changes
    Sys::Variant Value;
    std::string Stored;
  } cases[] = {
      {"the name alone", nullptr, {}, "'ROSS' - - -"},
      {"the job given", u"Job", Sys::Variant(String(u"CLERK")), "'ROSS' 'CLERK' - -"},
      {"the salary given", u"Sal", Sys::Variant(1999.0), "'ROSS' - 1999 -"},
      {"the hire date given", u"Hiredate", Sys::Variant(kHired),
       "'ROSS' - - " + std::to_string(static_cast<int>(static_cast<double>(kHired)))},
  };
  for (const auto& c : cases) {
    for (const TSaveRoad& way : kSaveRoads) {
      SCOPED_TRACE(std::string(c.Name) + ", " + way.Name);
      Restore();
      ASSERT_EQ(Columns(7302), "'WARD' - - -");
      TOwned<TDataContext> context = NewContext(Conn);
      TOwned<TEntityDataSet> dataSet(Sys::Make<TEntityDataSet>(nullptr));
      Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
      ASSERT_NE(ward, nullptr);
      // Read, the element has nothing to store: a look-up and a submit
      // find no change.
      EXPECT_EQ(Get(context.get(), TKind::Emp, 7302), ward);
      EXPECT_EQ(Update(context.get(), ward), TUpdateState::usNone);
      if (c.Attribute) Style->SetEmpValue(ward, c.Attribute, c.Value);
      way.Rename(*this, context.get(), dataSet.get(), ward, u"ROSS");
      EXPECT_EQ(Columns(7302), c.Stored);
      EXPECT_EQ(RowColumns(context.get(), ward), c.Stored);
      EXPECT_EQ(Update(context.get(), ward), TUpdateState::usNone);
      if (dataSet->Active()) dataSet->Close();
      // Another program writes the row; nothing of this context's is
      // pending, so its submit leaves the row as that program left it.
      Db->Second()->ExecuteSQL(u"update " + Db->Q(u"EMP") + u" set " + Db->Q(u"ENAME") + u" = 'KONG' where " +
                                   Db->Q(u"EMPNO") + u" = 7302",
                               nullptr);
      context->SubmitChanges();
      EXPECT_EQ(Columns(7302), "'KONG'" + c.Stored.substr(6));
    }
  }
}

// A new element writes what it holds: an entity leaves the job and the
// date it was never given NULL; a plain object's members that cannot be
// null store their empty text and zero date.
TEST_P(ContextSaveTest, AnInsertWritesWhatTheElementHolds) {
  if (!Conn) return;
  Restore();
  TOwned<TDataContext> context = NewContext(Conn);
  Sys::TObject* e = context->CreateAttachedEntity(Style->TypeOf(TKind::Emp), Sys::Variant(7401));
  Style->SetName(TKind::Emp, e, u"NEW");
  Style->SetEmpValue(e, u"Sal", Sys::Variant(800.0));
  context->SubmitChanges();
  const bool plain = std::string(std::get<1>(GetParam())) == "Plain";
  EXPECT_EQ(Columns(7401), plain ? "'NEW' '' 800 0" : "'NEW' - 800 -");
  EXPECT_EQ(Update(context.get(), e), TUpdateState::usNone);
}

// Employee 7302 is changed and left pending; a re-read of its row drops
// the change on every road, in every style.
TEST_P(ContextSaveTest, AReReadOverAPendingChangeSettlesIt) {
  if (!Conn) return;
  const struct {
    const char* Name;
    std::function<void(ContextSaveTest&, TDataContext*, TEntityDataSet*, Sys::TObject*)> Change;
  } changes[] = {
      {"written directly",
       [](ContextSaveTest& T, TDataContext*, TEntityDataSet*, Sys::TObject* E) {
         T.Style->SetName(TKind::Emp, E, u"ROSS");
       }},
      {"written directly and looked up",
       [](ContextSaveTest& T, TDataContext* C, TEntityDataSet*, Sys::TObject* E) {
         T.Style->SetName(TKind::Emp, E, u"ROSS");
         T.Style->SetEmpValue(E, u"Sal", Sys::Variant(1999.0));
         EXPECT_EQ(T.Get(C, TKind::Emp, 7302), E);
       }},
      {"posted by a data set without SaveOnPost, then looked up",
       [](ContextSaveTest& T, TDataContext* C, TEntityDataSet* D, Sys::TObject* E) {
         D->Edit();
         D->FieldByName(u"Ename")->SetAsString(u"ROSS");
         D->Post();
         EXPECT_EQ(T.Get(C, TKind::Emp, 7302), E);
       }},
  };
  const struct {
    const char* Name;
    bool Collection;  // the data set shows a collection of every employee, else the element alone
    bool ByDataSet;   // the data set reads the row again itself, and so shows it
    std::function<void(ContextSaveTest&, TDataContext*, TEntityDataSet*, Sys::TObject*)> ReRead;
  } rereads[] = {
      {"a look-up with Reload", true, false,
       [](ContextSaveTest& T, TDataContext* C, TEntityDataSet*, Sys::TObject* E) { EXPECT_EQ(T.Get(C, TKind::Emp, 7302, true), E); }},
      {"the context's Reload", true, false,
       [](ContextSaveTest&, TDataContext* C, TEntityDataSet*, Sys::TObject* E) { C->Reload(E); }},
      {"the data set's Reload of its collection", true, true,
       [](ContextSaveTest&, TDataContext*, TEntityDataSet* D, Sys::TObject*) { D->Reload(); }},
      {"the data set's Reload of its element", false, true,
       [](ContextSaveTest&, TDataContext*, TEntityDataSet* D, Sys::TObject*) { D->Reload(); }},
  };
  for (const auto& change : changes) {
    for (const auto& reread : rereads) {
      SCOPED_TRACE(std::string(change.Name) + ", " + reread.Name);
      Restore();
      const std::string before = Db->AllRows();
      TOwned<TDataContext> context = NewContext(Conn);
      TOwned<TEntityDataSet> dataSet(Sys::Make<TEntityDataSet>(nullptr));
      Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
      dataSet->SetContextProperty(context.get());
      dataSet->Options()->SetSaveOnPost(false);
      if (reread.Collection)
        dataSet->SetSourceCollection(context->GetEntities(Style->TypeOf(TKind::Emp), TExpression()));
      else
        dataSet->SetSourceObject(ward);
      dataSet->Open();
      ASSERT_TRUE(dataSet->Locate(u"Empno", Sys::Variant(7302), {}));
      change.Change(*this, context.get(), dataSet.get(), ward);
      EXPECT_TRUE(Pending(context.get(), ward));

      reread.ReRead(*this, context.get(), dataSet.get(), ward);
      EXPECT_EQ(Style->Name(TKind::Emp, ward), u"WARD");
      EXPECT_EQ(State(context.get(), ward), TEntityState::esNormal);
      EXPECT_EQ(Update(context.get(), ward), TUpdateState::usNone);
      EXPECT_FALSE(Pending(context.get(), ward));
      if (reread.ByDataSet) {
        EXPECT_EQ(dataSet->FieldByName(u"Ename")->AsString(), u"WARD");
      }
      context->SubmitChanges();
      EXPECT_EQ(Db->AllRows(), before);
      EXPECT_EQ(Columns(7302), "'WARD' - - -");
    }
  }
}

// This context read employee 7302 (WARD); another session deleted its row
// meanwhile. Whatever the context holds of it (nothing changed, a rename
// nothing has found yet, a rename posted by a data set without SaveOnPost,
// a rename whose submit was refused, a deletion pending), every road that
// reads the row again finds it gone and settles the element as gone: its
// change is cancelled (it shows WARD again), it is deleted with nothing
// pending, no look-up, list, collection or data set shows it, the next
// change is stored and a reject has nothing to bring back.
TEST_P(ContextSaveTest, AReReadThatFindsTheRowGoneSettlesTheElementAsGone) {
  if (!Conn) return;
  using TStep = std::function<void(ContextSaveTest&, TDataContext*, TEntityDataSet*, Sys::TObject*)>;
  const struct {
    const char* Name;
    TStep Hold;
  } holds[] = {
      {"unchanged", [](ContextSaveTest&, TDataContext*, TEntityDataSet*, Sys::TObject*) {}},
      {"renamed and paid, found by nothing",
       [](ContextSaveTest& T, TDataContext*, TEntityDataSet*, Sys::TObject* E) {
         T.Style->SetName(TKind::Emp, E, u"WARDEN");
         T.Style->SetEmpValue(E, u"Sal", Sys::Variant(1999.0));
       }},
      {"renamed by a data set without SaveOnPost",
       [](ContextSaveTest&, TDataContext* C, TEntityDataSet*, Sys::TObject* E) {
         TOwned<TEntityDataSet> poster(Sys::Make<TEntityDataSet>(nullptr));
         poster->SetContextProperty(C);
         poster->Options()->SetSaveOnPost(false);
         poster->SetSourceObject(E);
         poster->Open();
         poster->Edit();
         poster->FieldByName(u"Ename")->SetAsString(u"WARDEN");
         poster->Post();
       }},
      {"renamed, its submit refused",
       [](ContextSaveTest& T, TDataContext* C, TEntityDataSet*, Sys::TObject* E) {
         T.Style->SetName(TKind::Emp, E, u"WARDEN");
         EXPECT_EQ(MessageOf<EDataContextException>([&] { C->SubmitChanges(); }), RowNotFound(C, *T.Style, 7302));
       }},
      {"its deletion pending",
       [](ContextSaveTest&, TDataContext* C, TEntityDataSet*, Sys::TObject* E) { C->Delete(E); }},
  };
  const auto query = [](ContextSaveTest& T, TDataContext* C) {
    TMetaType* type = T.Style->TypeOf(TKind::Emp);
    return C->GetEntities(type, C->ParseCondition(type, u"Empno >= 7300"));
  };
  const auto showCollection = [](TDataContext* C, TEntityDataSet* D, Sys::Ref<IObjectEnumerable<Sys::TObject>> Items) {
    D->SetContextProperty(C);
    D->SetSourceCollection(Items);
    D->Open();
  };
  const struct {
    const char* Name;
    TStep Before;  // after the row is gone, before the change is made
    TStep ReRead;
  } rereads[] = {
      {"a look-up with Reload", nullptr,
       [](ContextSaveTest& T, TDataContext* C, TEntityDataSet*, Sys::TObject*) {
         EXPECT_EQ(T.Get(C, TKind::Emp, 7302, true), nullptr);
       }},
      {"a look-up with the cache off", nullptr,
       [](ContextSaveTest& T, TDataContext* C, TEntityDataSet*, Sys::TObject*) {
         C->Options()->Cache()->SetEnabled(false);
         EXPECT_EQ(T.Get(C, TKind::Emp, 7302), nullptr);
         C->Options()->Cache()->SetEnabled(true);
       }},
      {"the context's Reload", nullptr,
       [](ContextSaveTest&, TDataContext* C, TEntityDataSet*, Sys::TObject* E) { C->Reload(E); }},
      {"the data set's Reload of its element",
       [](ContextSaveTest&, TDataContext* C, TEntityDataSet* D, Sys::TObject* E) {
         D->SetContextProperty(C);
         D->SetSourceObject(E);
         D->Open();
       },
       [](ContextSaveTest&, TDataContext*, TEntityDataSet* D, Sys::TObject*) { D->Reload(); }},
      {"the data set's Reload of its collection",
       [showCollection](ContextSaveTest& T, TDataContext* C, TEntityDataSet* D, Sys::TObject*) {
         showCollection(C, D, C->GetEntities(T.Style->TypeOf(TKind::Emp), TExpression()));
       },
       [](ContextSaveTest&, TDataContext*, TEntityDataSet* D, Sys::TObject*) { D->Reload(); }},
      {"the Reload of a collection by condition a data set shows",
       [showCollection, query](ContextSaveTest& T, TDataContext* C, TEntityDataSet* D, Sys::TObject*) {
         showCollection(C, D, query(T, C));
       },
       [](ContextSaveTest&, TDataContext*, TEntityDataSet* D, Sys::TObject*) {
         dynamic_cast<ICustomCollection<Sys::TObject>*>(D->SourceCollection().Get())->Reload();
       }},
      {"a list run again with Reload", nullptr,
       [](ContextSaveTest& T, TDataContext* C, TEntityDataSet*, Sys::TObject* E) {
         TMetaType* type = T.Style->TypeOf(TKind::Emp);
         const std::vector<Sys::TObject*> listed = C->GetEntityList(type, C->GetMetaTypeStatement(type, false).Get(), true);
         EXPECT_EQ(std::count(listed.begin(), listed.end(), E), 0);
       }},
      {"a look-up by condition with Reload", nullptr,
       [](ContextSaveTest& T, TDataContext* C, TEntityDataSet*, Sys::TObject*) {
         TMetaType* type = T.Style->TypeOf(TKind::Emp);
         EXPECT_EQ(C->GetEntity(type, C->ParseCondition(type, u"Empno = 7302"), true), nullptr);
       }},
  };
  for (const auto& hold : holds) {
    for (const auto& reread : rereads) {
      SCOPED_TRACE(std::string(hold.Name) + ", " + reread.Name);
      Restore();
      TOwned<TDataContext> context = NewContext(Conn);
      TOwned<TEntityDataSet> dataSet(Sys::Make<TEntityDataSet>(nullptr));
      Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
      Sys::TObject* king = Get(context.get(), TKind::Emp, 7101);
      Sys::TObject* sales = Get(context.get(), TKind::Dept, 30);
      ASSERT_EQ(Sorted(Style->Members(TKind::Dept, sales)), (std::vector<int>{7301, 7302, 7303}));
      {
        TOwned<TDataContext> other = NewContext(Db->Second());
        other->DeleteAndSave(Get(other.get(), TKind::Emp, 7302), false);
      }
      if (reread.Before) reread.Before(*this, context.get(), dataSet.get(), ward);
      hold.Hold(*this, context.get(), dataSet.get(), ward);

      reread.ReRead(*this, context.get(), dataSet.get(), ward);
      EXPECT_EQ(State(context.get(), ward), TEntityState::esDeleted);
      EXPECT_EQ(Update(context.get(), ward), TUpdateState::usNone);
      EXPECT_FALSE(Pending(context.get(), ward));
      // A change is cancelled before the element goes: it holds its row as
      // last read.
      EXPECT_EQ(Style->Name(TKind::Emp, ward), u"WARD");
      EXPECT_EQ(Salary(ward), Plain() ? "0" : "-");
      EXPECT_EQ(Get(context.get(), TKind::Emp, 7302), nullptr);
      EXPECT_EQ(Sorted(Style->Members(TKind::Dept, sales)), (std::vector<int>{7301, 7303}));
      if (dataSet->Active()) {
        EXPECT_FALSE(dataSet->Locate(u"Empno", Sys::Variant(7302), {}));
        Sys::Ref<IObjectEnumerable<Sys::TObject>> shown = dataSet->SourceCollection();
        for (int i = 0; i < shown->Count(); ++i) EXPECT_NE(shown->GetItem(i), ward);
        dataSet->Close();
      }
      {
        Sys::Ref<IObjectEnumerable<Sys::TObject>> listed = query(*this, context.get());
        for (int i = 0; i < listed->Count(); ++i) EXPECT_NE(listed->GetItem(i), ward);
      }
      Style->SetName(TKind::Emp, king, u"KONG");
      context->SubmitChanges();
      EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KONG 7301:ALLEN 7303:MARTIN ");
      EXPECT_EQ(Columns(7101), "'KONG' - - -");
      EXPECT_EQ(Columns(7302), "(no row)");
      EXPECT_EQ(Update(context.get(), king), TUpdateState::usNone);
      // A reject has nothing left to bring back.
      context->RejectChanges();
      EXPECT_EQ(State(context.get(), ward), TEntityState::esDeleted);
      EXPECT_EQ(Update(context.get(), ward), TUpdateState::usNone);
      EXPECT_EQ(Sorted(Style->Members(TKind::Dept, sales)), (std::vector<int>{7301, 7303}));
      EXPECT_EQ(Get(context.get(), TKind::Emp, 7302, true), nullptr);
      EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KONG 7301:ALLEN 7303:MARTIN ");
    }
  }
}

// Employee 7302 is renamed in this context (a plain object in its members,
// so that nothing has found the change yet), and another program gives it
// a salary. A read with the cache off reads the row again, but it is no
// Reload: the change stays pending, and the submit stores the rename and
// leaves the other program's salary.
TEST_P(ContextSaveTest, AReadWithTheCacheOffKeepsAChangeNothingHasFound) {
  if (!Conn) return;
  const struct {
    const char* Name;
    std::function<void(ContextSaveTest&, TDataContext*)> Read;
  } reads[] = {
      {"a look-up by key",
       [](ContextSaveTest& T, TDataContext* C) { EXPECT_NE(T.Get(C, TKind::Emp, 7302), nullptr); }},
      {"a list of every employee",
       [](ContextSaveTest& T, TDataContext* C) {
         TMetaType* type = T.Style->TypeOf(TKind::Emp);
         EXPECT_EQ(C->GetEntityList(type, C->GetMetaTypeStatement(type, false).Get()).size(), 4u);
       }},
      {"a look-up by condition",
       [](ContextSaveTest& T, TDataContext* C) {
         TMetaType* type = T.Style->TypeOf(TKind::Emp);
         EXPECT_NE(C->GetEntity(type, C->ParseCondition(type, u"Empno = 7302")), nullptr);
       }},
  };
  for (const auto& read : reads) {
    SCOPED_TRACE(read.Name);
    Restore();
    TOwned<TDataContext> context = NewContext(Conn);
    Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
    Style->SetName(TKind::Emp, ward, u"WARDEN");
    Db->Second()->ExecuteSQL(u"update " + Db->Q(u"EMP") + u" set " + Db->Q(u"SAL") + u" = 1999 where " +
                                 Db->Q(u"EMPNO") + u" = 7302",
                             nullptr);
    context->Options()->Cache()->SetEnabled(false);
    read.Read(*this, context.get());
    context->Options()->Cache()->SetEnabled(true);
    EXPECT_EQ(Style->Name(TKind::Emp, ward), u"WARDEN");
    EXPECT_TRUE(Pending(context.get(), ward));
    context->SubmitChanges();
    EXPECT_EQ(Columns(7302), "'WARDEN' - 1999 -");
    EXPECT_FALSE(Pending(context.get(), ward));
  }
}

// Two contexts of one connection share the row item of employee 7302; the
// second one moves it on (it reads again a change another program made, or
// stores a rename of its own) while the first holds the row as it read it,
// unchanged or with a new salary. The first one's save writes only what it
// changed: the rename stays in the database, and an element it never
// changed has nothing pending.
TEST_P(ContextSaveTest, AnElementIsJudgedAgainstItsRowAsItReadIt) {
  if (!Conn) return;
  const struct {
    const char* Name;
    std::function<void(ContextSaveTest&, TDataContext*)> Move;
  } moves[] = {
      {"another program's rename, read again by a look-up with Reload",
       [](ContextSaveTest& T, TDataContext* Second) {
         T.Db->Second()->ExecuteSQL(u"update " + T.Db->Q(u"EMP") + u" set " + T.Db->Q(u"ENAME") + u" = 'OTHER' where " +
                                        T.Db->Q(u"EMPNO") + u" = 7302",
                                    nullptr);
         EXPECT_EQ(T.Style->Name(TKind::Emp, T.Get(Second, TKind::Emp, 7302, true)), u"OTHER");
       }},
      {"another program's rename, read again by a list with Reload",
       [](ContextSaveTest& T, TDataContext* Second) {
         T.Db->Second()->ExecuteSQL(u"update " + T.Db->Q(u"EMP") + u" set " + T.Db->Q(u"ENAME") + u" = 'OTHER' where " +
                                        T.Db->Q(u"EMPNO") + u" = 7302",
                                    nullptr);
         TMetaType* type = T.Style->TypeOf(TKind::Emp);
         Second->GetEntityList(type, Second->GetMetaTypeStatement(type, false).Get(), true);
       }},
      {"a rename the other context stores",
       [](ContextSaveTest& T, TDataContext* Second) {
         T.Style->SetName(TKind::Emp, T.Get(Second, TKind::Emp, 7302), u"OTHER");
         Second->SubmitChanges();
       }},
  };
  for (bool salary : {false, true}) {
    for (const auto& move : moves) {
      SCOPED_TRACE(std::string(salary ? "salary changed, " : "unchanged, ") + move.Name);
      Restore();
      TOwned<TDataContext> first = NewContext(Conn);
      TOwned<TDataContext> second = NewContext(Conn);
      Sys::TObject* ward = Get(first.get(), TKind::Emp, 7302);
      Get(second.get(), TKind::Emp, 7302);
      move.Move(*this, second.get());
      EXPECT_EQ(Columns(7302), "'OTHER' - - -");
      if (salary) Style->SetEmpValue(ward, u"Sal", Sys::Variant(1999.0));
      EXPECT_EQ(Pending(first.get(), ward), salary);
      Style->SetName(TKind::Emp, Get(first.get(), TKind::Emp, 7101), u"KONG");
      first->SubmitChanges();
      EXPECT_EQ(Columns(7302), salary ? "'OTHER' - 1999 -" : "'OTHER' - - -");
      EXPECT_EQ(Columns(7101), "'KONG' - - -");
      EXPECT_FALSE(Pending(first.get(), ward));
      // A re-read gives the element what the database holds.
      EXPECT_EQ(Style->Name(TKind::Emp, Get(first.get(), TKind::Emp, 7302, true)), u"OTHER");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ContextSaveTest,
                         ::testing::Combine(::testing::Values("SQLite", "PostgreSQL", "MySQL", "Firebird"),
                                            ::testing::ValuesIn(EntityDataSetSupport::MappingStyles())),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param)) + "_" + std::get<1>(Info.param);
                         });

// ------------------------------------------- read-back roads and save runs

namespace {

// An employee's department is read back on every update of it.
void ReadBackDepartmentOnUpdate(TStyle& Style) {
  SetAutoSync(Style.TypeOf(TKind::Emp)->MetaAttributes()->Get(u"Deptno"), TAutoSync::asOnUpdate);
}

// What the employees' state hook runs at the end of a save of one of them
// (StateChanged 2), while a THook holds it.
std::function<void(Sys::TObject*)> GSavedHook;

struct THook {
  explicit THook(std::function<void(Sys::TObject*)> Hook) { GSavedHook = std::move(Hook); }
  ~THook() { GSavedHook = nullptr; }
  THook(const THook&) = delete;
  THook& operator=(const THook&) = delete;
};

// An employee class whose state hook runs GSavedHook, as an application's
// class may save another entity there; the code-built model's employee
// type takes it (RegisterEntityClass).
class THookedEmp : public TCodeEmp {
  SYS_CLASS(THookedEmp, TCodeEmp)
 public:
  using inherited::inherited;
  THookedEmp() : TCodeEmp(GetMetaModelList()->GetMetaType(StaticClass())) {}
  void StateChanged(uint8_t Kind) override {
    inherited::StateChanged(Kind);
    if (Kind == 2 && GSavedHook) GSavedHook(this);
  }
};

// The save rules of an entity class of the application's own, mapped in
// code (a plain object has no state hook).
class ContextSaveHookTest : public ContextSaveTest {};

}  // namespace

// Employee 7302's department is read back on update (PostgreSQL and
// Firebird through RETURNING, MariaDB through a select after the update;
// SQLite reads nothing back). Another program deletes its row, and this
// session renames it: the update is refused with the message every engine
// gives, nothing is stored and the change stays pending.
TEST_P(ContextSaveTest, AnUpdateWithAReadBackThatFindsNoRowIsRefused) {
  if (!Conn) return;
  Restore();
  ReadBackDepartmentOnUpdate(*Style);
  TOwned<TDataContext> context = NewContext(Conn);
  Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
  ASSERT_NE(ward, nullptr);
  Db->DeleteRow(TKind::Emp, 7302);
  Style->SetName(TKind::Emp, ward, u"WARDEN");
  EXPECT_EQ(MessageOf<EDataContextException>([&] { context->SubmitChanges(); }),
            RowNotFound(context.get(), *Style, 7302));
  EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7303:MARTIN ");
  EXPECT_EQ(State(context.get(), ward), TEntityState::esNormal);
  EXPECT_EQ(Update(context.get(), ward), TUpdateState::usModified);
  EXPECT_EQ(Style->Name(TKind::Emp, ward), u"WARDEN");
}

// A save of department 50 with employee 7501 keeps its insert statements,
// which the next rows of the same shapes take (an entity's planned insert).
// A save of department 40 cascading to 7401 and 7101, whose key the
// database holds, is then refused: nothing of it is stored, and the three
// stay pending.
TEST_P(ContextSaveTest, ARefusedSaveCascadeOfNewRowsAfterKeptInsertsStoresNothing) {
  if (!Conn) return;
  Restore();
  TOwned<TDataContext> context = NewContext(Conn);
  // A new department with new employees: the department first.
  const auto newDept = [&](int Key, const char16_t* Name, std::initializer_list<int> Emps) {
    std::vector<Sys::TObject*> objects{context->CreateAttachedEntity(Style->TypeOf(TKind::Dept), Sys::Variant(Key))};
    Style->SetName(TKind::Dept, objects[0], Name);
    for (int key : Emps) {
      Sys::TObject* e = context->CreateAttachedEntity(Style->TypeOf(TKind::Emp), Sys::Variant(key));
      Style->SetName(TKind::Emp, e, u"NEW");
      Style->SetOwner(TKind::Emp, e, objects[0]);
      objects.push_back(e);
    }
    return objects;
  };
  context->SaveEntity(newDept(50, u"HR", {7501})[0], true);
  const std::string before = Db->AllRows();
  ASSERT_EQ(before, "10:ACCOUNTING 30:SALES 50:HR | 7101:KING 7301:ALLEN 7302:WARD 7303:MARTIN 7501:NEW | "
                    "1:PLAN 2:CALL 3:VISIT 4:AUDIT ");

  const std::vector<Sys::TObject*> refused = newDept(40, u"OPS", {7401, 7101});
  EXPECT_NE(MessageOf<Sys::Exception>([&] { context->SaveEntity(refused[0], true); }), u"(no error)");
  EXPECT_EQ(Db->AllRows(), before);
  for (Sys::TObject* o : refused) {
    EXPECT_EQ(State(context.get(), o), TEntityState::esNew);
    EXPECT_EQ(Update(context.get(), o), TUpdateState::usModified);
  }
}

// Employee 7101's class saves employee 7302, whose row another program
// deleted, at the end of 7101's save, and goes on past the refusal: the
// save of 7101 is refused all the same (a save of its run failed), stores
// nothing, and both changes stay pending.
TEST_P(ContextSaveHookTest, ASaveRefusedInsideTheRunRefusesTheRunThoughItsCallerCaughtIt) {
  if (!Conn) return;
  Restore();
  CodeModel->Emp->RegisterEntityClass(THookedEmp::StaticClass());
  TOwned<TDataContext> context = NewContext(Conn);
  Sys::TObject* king = Get(context.get(), TKind::Emp, 7101);
  Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
  Db->DeleteRow(TKind::Emp, 7302);
  Style->SetName(TKind::Emp, ward, u"WARDEN");
  Style->SetName(TKind::Emp, king, u"KONG");
  String caught;
  const THook hook([&](Sys::TObject* Saved) {
    if (Saved == king && caught.IsEmpty())
      caught = MessageOf<EDataContextException>([&] { context->SaveEntity(ward, false); });
  });

  EXPECT_EQ(MessageOf<EDataContextException>([&] { context->SaveEntity(king, false); }),
            RowNotFound(context.get(), *Style, 7302));
  EXPECT_EQ(caught, RowNotFound(context.get(), *Style, 7302));
  EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7303:MARTIN ");
  for (Sys::TObject* e : {king, ward}) EXPECT_EQ(Update(context.get(), e), TUpdateState::usModified);
  EXPECT_EQ(Style->Name(TKind::Emp, king), u"KONG");
}

INSTANTIATE_TEST_SUITE_P(Roads, ContextSaveHookTest,
                         ::testing::Combine(::testing::Values("SQLite", "PostgreSQL", "MySQL", "Firebird"),
                                            ::testing::Values("Code")),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param)) + "_" + std::get<1>(Info.param);
                         });

// The RETURNING-cursor road (SQL Server's dialect returns the row the
// update wrote, with no read-back select) on a provider whose update
// answers no row: the update found none and is refused, and stays pending.
TEST(ContextSaveCursorRoadTest, AnUpdateWhoseReturnedRowsAreNoneIsRefused) {
  using namespace FakeProvider;
  DataProviderManager()->RegisterDataProvider(TFakeProvider::StaticMeta());
  auto* fake = static_cast<TFakeProvider*>(DataProviderManager()->FindDataProviderByName(u"Fake"));
  TCodeModel* model = Sys::Make<TCodeModel>(u"SaveRulesCursorRoad");
  TCodeStyle style(model);
  ReadBackDepartmentOnUpdate(style);
  TEntityConnection* conn = Sys::Make<TEntityConnection>(nullptr);
  conn->SetConnectionString(u"Data Provider=Fake;SQL Dialect=SQL Server;Host=h");
  // Everything made here goes also when a check stops the test, so that no
  // later test meets its model or provider.
  struct TCleanUp {
    TEntityConnection* Conn;
    TCodeModel* Model;
    TFakeProvider* Fake;
    ~TCleanUp() {
      DBContextManager()->FreeDBContexts(Conn);
      Sys::Free(Conn);
      Sys::Free(Model);
      Fake->State = TFakeState();
      DataProviderManager()->UnRegisterDataProvider(TFakeProvider::StaticMeta());
    }
  } cleanUp{conn, model, fake};
  {
    TOwned<TDataContext> context(style.NewContext(conn));
    // The read finds employee 7302; the update, none.
    const auto rows = [](bool Ward) {
      return [Ward](TestDb::TTestDataSet* Rows) {
        Rows->FieldDefs()->Add(u"Empno", Data::TFieldType::ftInteger);
        Rows->FieldDefs()->Add(u"Ename", Data::TFieldType::ftWideString, 10);
        Rows->FieldDefs()->Add(u"Deptno", Data::TFieldType::ftInteger);
        Rows->FieldDefs()->Add(u"Job", Data::TFieldType::ftWideString, 9);
        Rows->FieldDefs()->Add(u"Sal", Data::TFieldType::ftFloat);
        Rows->FieldDefs()->Add(u"Hiredate", Data::TFieldType::ftDateTime);
        Rows->Open();
        if (Ward)
          Rows->AppendRecord({Sys::Variant(int32_t{7302}), Sys::Variant(String(u"WARD")), Sys::Variant(int32_t{30}),
                              Sys::Variant::Null(), Sys::Variant::Null(), Sys::Variant::Null()});
      };
    };
    fake->State.Rows = rows(true);
    Sys::TObject* ward = context->GetEntity(style.TypeOf(TKind::Emp), Sys::Variant(7302));
    ASSERT_NE(ward, nullptr);
    fake->State.Rows = rows(false);
    fake->State.Log.clear();
    style.SetName(TKind::Emp, ward, u"WARDEN");
    EXPECT_EQ(MessageOf<EDataContextException>([&] { context->SaveEntity(ward, false); }),
              RowNotFound(context.get(), style, 7302));
    EXPECT_EQ(context->ToCachedItem(ward)->UpdateState(), TUpdateState::usModified);
    // The update was opened for its rows, not executed.
    EXPECT_NE(std::find(fake->State.Log.begin(), fake->State.Log.end(), "Open"), fake->State.Log.end());
    EXPECT_EQ(std::find(fake->State.Log.begin(), fake->State.Log.end(), "Execute"), fake->State.Log.end());
  }
}
