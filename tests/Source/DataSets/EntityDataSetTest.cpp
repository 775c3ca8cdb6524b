// The entity data set over a data context's employees on SQLite (through
// dbExpress) and PostgreSQL (through ADO): a query collection and a single
// entity shown as records, fields written into the entities, inserts,
// edits, deletes and cancels with both options and the OnPost and OnDelete
// actions leaving database, context and collection as they should (also
// when a save fails), an insert under a filter, a refused value, editing
// sessions over each shape of source with and without a grid's window, a
// cancel's modified flags, an edit whose element moves in its collection or
// leaves it, and the component's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DataContextSupport.h"
#include "Data.DB.h"
#include "EntityDataSetSupport.h"
#include "Ferrin.Cache.h"
#include "Ferrin.Collections.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Linq.h"
#include "Ferrin.Values.h"
#include "SchemaModel.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::MessageOf;

namespace EntityDataSetTestSupport {

using TEntities = Sys::Ref<IObjectEnumerable<Sys::TObject>>;
using TSession = DataContextSupport::TEntityDataContext;

inline TEntityAttribute* A(Sys::TObject* Entity, const char16_t* Name) {
  return static_cast<TEntity*>(Entity)->AttributeByName(Name);
}

inline TCachedItem* ItemOf(Sys::TObject* Entity) {
  return dynamic_cast<TCachedItem*>(static_cast<TEntity*>(Entity)->CachedItem());
}

// "Empno/Ename" of the members, in order.
inline std::string Members(IObjectEnumerable<Sys::TObject>* List) {
  std::string text;
  for (int i = 0; i < List->Count(); ++i)
    text += std::to_string(A(List->GetItem(i), u"Empno")->AsInteger()) + "/" +
            A(List->GetItem(i), u"Ename")->AsString().ToUtf8() + " ";
  return text;
}

class EntityDataSetTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { Start("eds"); }
  void TearDown() override { Stop(); }
  // A database of its own (Area names it), its context, the employees'
  // collection and a data set.
  void Start(const std::string& Area) {
    Db = std::make_unique<DataContextSupport::TDemoDatabase>(GetParam(), Model, Folder, Area.c_str());
    Conn = Db->Conn;
    if (!Conn) return;
    Session = Sys::Make<TSession>(&Model, Conn);
    Emps = Session->GetEntities(Model.Emp, TExpression());
    DataSet = Sys::Make<TEntityDataSet>(nullptr);
  }
  void Stop() {
    Sys::Free(DataSet);
    DataSet = nullptr;
    Emps = nullptr;
    Sys::Free(Session);
    Session = nullptr;
    Db.reset();
  }
  void Open() {
    DataSet->SetSourceCollection(Emps);
    DataSet->Open();
  }
  Data::TField* F(const char16_t* Name) { return DataSet->FieldByName(Name); }
  // The Ename of each row of Grid's window, top to bottom; the grid's
  // active record is left where it was.
  std::string GridRows(Data::TDataLink* Grid) {
    std::string text;
    const int active = Grid->ActiveRecord();
    for (int i = 0; i < Grid->RecordCount(); ++i) {
      Grid->SetActiveRecord(i);
      text += (text.empty() ? "" : " ") + F(u"Ename")->AsString().ToUtf8();
    }
    Grid->SetActiveRecord(active);
    return text;
  }
  String Q(const String& Name) { return Db->Q(Name); }
  // "key:name" of every employee row, in key order.
  std::string Rows() { return EntityDataSetSupport::KeyNameRows(*Db, u"EMP", u"EMPNO", u"ENAME"); }
  // Fills a new record (the data set in insert state).
  void FillNew(int Empno, const char16_t* Ename, int Deptno) {
    F(u"Empno")->SetAsInteger(Empno);
    F(u"Ename")->SetAsString(Ename);
    F(u"Deptno")->SetAsInteger(Deptno);
  }

  TestSupport::TTempFolder Folder;
  SchemaModel::TSchemaModel Model{SchemaModel::pDemo, {}, u"EntityDataSetDemo"};
  std::unique_ptr<DataContextSupport::TDemoDatabase> Db;
  TEntityConnection* Conn = nullptr;
  TSession* Session = nullptr;
  TEntities Emps;
  TEntityDataSet* DataSet = nullptr;
};

}  // namespace EntityDataSetTestSupport

using namespace EntityDataSetTestSupport;

TEST_P(EntityDataSetTest, ShowsAQueryCollectionAsRecords) {
  if (!Conn) return;
  Open();
  ASSERT_EQ(DataSet->FieldCount(), 4);
  EXPECT_EQ(F(u"Ename")->DataType(), Data::TFieldType::ftString);
  EXPECT_EQ(F(u"Ename")->Size(), 10);
  EXPECT_EQ(F(u"Sal")->DataType(), Data::TFieldType::ftFloat);
  EXPECT_EQ(DataSet->RecordCount(), 3);
  EXPECT_EQ(DataSet->Context(), Session);
  std::string seen;
  for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) {
    seen += std::to_string(F(u"Empno")->AsInteger()) + "/" + F(u"Ename")->AsString().ToUtf8() + "/" +
            std::to_string(F(u"Deptno")->AsInteger()) + " ";
    EXPECT_EQ(DataSet->CurrentObject(), Emps->GetItem(DataSet->RecNo() - 1));
  }
  EXPECT_EQ(seen, "7369/SMITH/20 7499/ALLEN/30 7521/WARD/30 ");
  // The same collection again leaves the data set open.
  DataSet->SetSourceCollection(Emps);
  EXPECT_TRUE(DataSet->Active());

  // An empty collection opens with no records.
  TEntities none = Session->GetEntities(Model.Emp, Session->Types(u"Emp")->AttributeByName(u"Deptno") == 40);
  DataSet->SetSourceCollection(none);
  DataSet->Open();
  EXPECT_EQ(DataSet->RecordCount(), 0);
  EXPECT_TRUE(DataSet->Eof());
  EXPECT_EQ(DataSet->CurrentObject(), nullptr);
}

TEST_P(EntityDataSetTest, ShowsASingleEntityAsItsOneRecord) {
  if (!Conn) return;
  TEntity* ward = Session->Get(Model.Emp, 7521);
  DataSet->SetSourceEntity(ward);
  DataSet->Open();
  EXPECT_EQ(DataSet->RecordCount(), 1);
  EXPECT_EQ(F(u"Ename")->AsString(), u"WARD");
  EXPECT_EQ(DataSet->CurrentEntity(), ward);
  EXPECT_EQ(DataSet->Context(), Session);
  DataSet->Edit();
  F(u"Ename")->SetAsString(u"WARDEN");
  DataSet->Post();
  EXPECT_EQ(Rows(), "7369:SMITH 7499:ALLEN 7521:WARDEN ");
}

TEST_P(EntityDataSetTest, AnEditWritesTheEntityAtOnceAndThePostSavesIt) {
  if (!Conn) return;
  Open();
  DataSet->Next();
  Sys::TObject* allen = DataSet->CurrentObject();
  DataSet->Edit();
  F(u"Ename")->SetAsString(u"ALLAN");
  EXPECT_EQ(A(allen, u"Ename")->AsString(), u"ALLAN");
  EXPECT_EQ(Rows(), "7369:SMITH 7499:ALLEN 7521:WARD ");
  DataSet->Post();
  EXPECT_EQ(Rows(), "7369:SMITH 7499:ALLAN 7521:WARD ");
  EXPECT_EQ(ItemOf(allen)->UpdateState(), TUpdateState::usNone);
}

TEST_P(EntityDataSetTest, AnInsertJoinsCollectionContextAndDatabase) {
  if (!Conn) return;
  Open();
  DataSet->Append();
  FillNew(7900, u"JAMES", 30);
  DataSet->Post();
  EXPECT_EQ(Members(Emps.Get()), "7369/SMITH 7499/ALLEN 7521/WARD 7900/JAMES ");
  EXPECT_EQ(DataSet->RecNo(), 4);
  EXPECT_EQ(F(u"Ename")->AsString(), u"JAMES");
  EXPECT_NE(ItemOf(Emps->GetItem(3)), nullptr);
  EXPECT_EQ(Rows(), "7369:SMITH 7499:ALLEN 7521:WARD 7900:JAMES ");

  // Inserting at a record puts the element there.
  DataSet->SetRecNo(2);
  DataSet->Insert();
  FillNew(7902, u"FORD", 20);
  DataSet->Post();
  EXPECT_EQ(Members(Emps.Get()), "7369/SMITH 7902/FORD 7499/ALLEN 7521/WARD 7900/JAMES ");
  EXPECT_EQ(DataSet->RecNo(), 2);
  EXPECT_EQ(F(u"Ename")->AsString(), u"FORD");
}

// Each action set an OnPost or OnDelete handler leaves: the data set takes
// only the steps it names. The collection is Research's employees, which
// takes in by itself only the stored employees of department 20: new
// employees go to department 30, so that only the data set's collection
// step puts them there.
TEST_P(EntityDataSetTest, EachActionSetTakesOnlyItsSteps) {
  if (!Conn) return;
  using enum TApplyAction;
  using enum TDataSetAction;
  for (const char16_t* row : {u"8101, 'D1', 20", u"8102, 'D2', 20", u"8103, 'D3', 20", u"8104, 'D4', 20"})
    Db->Run(u"insert into " + Q(u"EMP") + u" (" + Q(u"EMPNO") + u", " + Q(u"ENAME") + u", " + Q(u"DEPTNO") +
            u") values (" + row + u")");
  struct TCase {
    TDataSetAction Action;
    TApplyActions Actions;
  };
  const TApplyActions both{aaSave, aaUpdateCollection}, save{aaSave}, collect{aaUpdateCollection}, none{};
  const TCase cases[] = {{daInsert, both}, {daInsert, save}, {daInsert, collect}, {daInsert, none},
                         {daEdit, both},   {daEdit, save},   {daEdit, collect},   {daEdit, none},
                         {daDelete, both}, {daDelete, save}, {daDelete, collect}, {daDelete, none}};
  int n = 0;
  for (const TCase& c : cases) {
    ++n;
    const bool saves = c.Actions.Contains(aaSave), collects = c.Actions.Contains(aaUpdateCollection);
    SCOPED_TRACE("action " + std::to_string(static_cast<int>(c.Action)) + (saves ? " save" : "") +
                 (collects ? " collection" : ""));
    TSession* session = Sys::Make<TSession>(&Model, Conn);
    TEntities research =
        session->GetEntities(Model.Emp, session->Types(u"Emp")->AttributeByName(u"Deptno") == 20);
    TEntityDataSet* ds = Sys::Make<TEntityDataSet>(nullptr);
    Sys::TObject* seen = nullptr;
    const TOnModifyEvent handler = [&](Sys::TObject*, Sys::TObject* Entity, TDataSetAction Action,
                                       TApplyActions& Actions) {
      EXPECT_EQ(Action, c.Action);
      seen = Entity;
      Actions = c.Actions;
    };
    (c.Action == daDelete ? ds->OnDelete : ds->OnPost) = handler;
    ds->SetSourceCollection(research);
    ds->Open();
    // A new employee 8001 to 8004, SMITH edited, 8101 to 8104 deleted.
    const int k = (n - 1) % 4 + 1;
    const std::string key = std::to_string(c.Action == daInsert ? 8000 + k : c.Action == daEdit ? 7369 : 8100 + k);
    const std::string member = key + "/", row = key + ":";
    // The employee edited or deleted (the server gives no order).
    while (c.Action != daInsert && !ds->Eof() && ds->FieldByName(u"Empno")->AsInteger() != std::stoi(key)) ds->Next();
    ASSERT_FALSE(ds->Eof());
    if (c.Action == daInsert) {
      ds->Append();
      ds->FieldByName(u"Empno")->SetAsInteger(std::stoi(key));
      ds->FieldByName(u"Ename")->SetAsString(u"NEW");
      ds->FieldByName(u"Deptno")->SetAsInteger(30);
      ds->Post();
      EXPECT_EQ(session->IsAttached(seen), saves);
      EXPECT_EQ(Rows().find(row) != std::string::npos, saves);
      EXPECT_EQ(Members(research.Get()).find(member) != std::string::npos, collects);
      // Neither step: the handler's code owns the new employee.
      if (!saves) {
        if (collects) dynamic_cast<ICustomCollection<Sys::TObject>*>(research.Get())->Remove(seen);
        Sys::Free(seen);
      }
    } else if (c.Action == daEdit) {
      const String name = u"E" + Sys::IntToStr(int64_t{n});
      ds->Edit();
      ds->FieldByName(u"Ename")->SetAsString(name);
      ds->Post();
      EXPECT_EQ(A(seen, u"Ename")->AsString(), name);
      EXPECT_EQ(ItemOf(seen)->UpdateState(), saves ? TUpdateState::usNone : TUpdateState::usModified);
      EXPECT_EQ(Rows().find(row + name.ToUtf8() + " ") != std::string::npos, saves);
    } else {
      ds->Delete();
      EXPECT_EQ(Rows().find(row) != std::string::npos, !saves);
      // Deleted and saved, the employee leaves the query's collection by
      // itself as well; otherwise only the collection step takes it out,
      // and the context keeps it as it was.
      EXPECT_EQ(Members(research.Get()).find(member) != std::string::npos, !collects && !saves);
      EXPECT_EQ(ds->RecordCount(), research->Count());
      if (!saves) {
        EXPECT_EQ(ItemOf(seen)->EntityState(), TEntityState::esNormal);
      }
    }
    Sys::Free(ds);
    research = nullptr;
    Sys::Free(session);
  }
}

TEST_P(EntityDataSetTest, WithoutSaveOnPostChangesWaitInTheContext) {
  if (!Conn) return;
  DataSet->Options()->SetSaveOnPost(false);
  Open();
  DataSet->Edit();
  F(u"Ename")->SetAsString(u"SMYTHE");
  DataSet->Post();
  EXPECT_EQ(ItemOf(Emps->GetItem(0))->UpdateState(), TUpdateState::usModified);
  DataSet->Last();
  Sys::TObject* ward = DataSet->CurrentObject();
  DataSet->Delete();
  EXPECT_EQ(ItemOf(ward)->EntityState(), TEntityState::esDeleted);
  EXPECT_EQ(Members(Emps.Get()), "7369/SMYTHE 7499/ALLEN ");
  EXPECT_EQ(Rows(), "7369:SMITH 7499:ALLEN 7521:WARD ");
  Session->SubmitChanges();
  EXPECT_EQ(Rows(), "7369:SMYTHE 7499:ALLEN ");
}

TEST_P(EntityDataSetTest, ADeleteLeavesCollectionContextAndDatabase) {
  if (!Conn) return;
  Open();
  DataSet->Next();
  DataSet->Delete();
  EXPECT_EQ(Members(Emps.Get()), "7369/SMITH 7521/WARD ");
  EXPECT_EQ(Rows(), "7369:SMITH 7521:WARD ");
  EXPECT_EQ(DataSet->RecordCount(), 2);
  EXPECT_EQ(F(u"Ename")->AsString(), u"WARD");
}

TEST_P(EntityDataSetTest, CancelsUndoTheEntityAndDisposeOfTheNewOne) {
  if (!Conn) return;
  Open();
  Sys::TObject* smith = DataSet->CurrentObject();
  DataSet->Edit();
  F(u"Ename")->SetAsString(u"SMYTHE");
  DataSet->Cancel();
  EXPECT_EQ(A(smith, u"Ename")->AsString(), u"SMITH");
  EXPECT_EQ(F(u"Ename")->AsString(), u"SMITH");
  EXPECT_EQ(Emps->Count(), 3);

  // The new element goes with the cancel (the leak check sees it).
  DataSet->Append();
  FillNew(7900, u"JAMES", 30);
  DataSet->Cancel();
  EXPECT_EQ(Members(Emps.Get()), "7369/SMITH 7499/ALLEN 7521/WARD ");
  EXPECT_EQ(DataSet->RecordCount(), 3);
}

TEST_P(EntityDataSetTest, AFailedSaveLeavesTheNewEntityOutOfTheCollection) {
  if (!Conn) return;
  Open();
  DataSet->Append();
  FillNew(7369, u"TWIN", 20);  // the key is taken
  EXPECT_THROW(DataSet->Post(), Sys::Exception);
  EXPECT_EQ(Members(Emps.Get()), "7369/SMITH 7499/ALLEN 7521/WARD ");
  EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsInsert);
  DataSet->Cancel();
  EXPECT_EQ(DataSet->RecordCount(), 3);
  EXPECT_EQ(Rows(), "7369:SMITH 7499:ALLEN 7521:WARD ");
}

// The database refuses to store the name "BAD" and to delete WARD.
TEST_P(EntityDataSetTest, ASaveTheDatabaseRefusesLosesNothing) {
  if (!Conn) return;
  if (std::string(GetParam()) == "SQLite") {
    Db->Run(u"create trigger " + Q(u"NOBAD") + u" before update on " + Q(u"EMP") + u" when new." + Q(u"ENAME") +
            u" = 'BAD' begin select raise(abort, 'refused'); end");
    Db->Run(u"create trigger " + Q(u"KEEPWARD") + u" before delete on " + Q(u"EMP") + u" when old." + Q(u"ENAME") +
            u" = 'WARD' begin select raise(abort, 'refused'); end");
  } else {
    Db->Run(u"create function refuse() returns trigger as $$ begin raise exception 'refused'; end $$ language plpgsql");
    Db->Run(u"create trigger nobad before update on " + Q(u"EMP") + u" for each row when (new." + Q(u"ENAME") +
            u" = 'BAD') execute function refuse()");
    Db->Run(u"create trigger keepward before delete on " + Q(u"EMP") + u" for each row when (old." + Q(u"ENAME") +
            u" = 'WARD') execute function refuse()");
  }
  Open();
  while (F(u"Ename")->AsString() != u"SMITH") DataSet->Next();
  Sys::TObject* smith = DataSet->CurrentObject();
  DataSet->Edit();
  F(u"Ename")->SetAsString(u"BAD");
  EXPECT_THROW(DataSet->Post(), Sys::Exception);
  EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsEdit);
  EXPECT_EQ(Rows(), "7369:SMITH 7499:ALLEN 7521:WARD ");
  DataSet->Cancel();
  EXPECT_EQ(A(smith, u"Ename")->AsString(), u"SMITH");
  EXPECT_EQ(F(u"Ename")->AsString(), u"SMITH");
  EXPECT_EQ(ItemOf(smith)->UpdateState(), TUpdateState::usNone);

  DataSet->First();
  while (F(u"Ename")->AsString() != u"WARD") DataSet->Next();
  Sys::TObject* ward = DataSet->CurrentObject();
  EXPECT_THROW(DataSet->Delete(), Sys::Exception);
  EXPECT_EQ(Rows(), "7369:SMITH 7499:ALLEN 7521:WARD ");
  EXPECT_EQ(DataSet->RecordCount(), 3);
  // The context still holds WARD, not deleted (the refused deletion is
  // taken back), and the collection shows it where it was.
  EXPECT_TRUE(Session->IsAttached(ward));
  EXPECT_EQ(ItemOf(ward)->EntityState(), TEntityState::esNormal);
  EXPECT_EQ(ItemOf(ward)->UpdateState(), TUpdateState::usNone);
  EXPECT_EQ(Members(Emps.Get()), "7369/SMITH 7499/ALLEN 7521/WARD ");
  EXPECT_EQ(DataSet->CurrentObject(), ward);
}

TEST_P(EntityDataSetTest, ARefusedValueLeavesBufferEntityAndDatabaseAgreeing) {
  if (!Conn) return;
  Open();
  Sys::TObject* smith = DataSet->CurrentObject();
  DataSet->Edit();
  F(u"Ename")->SetAsString(u"SMYTHE");
  // The key cannot be null: the attribute refuses, and the buffer keeps the
  // value the entity keeps.
  const String message = MessageOf<Sys::Exception>([&] { F(u"Empno")->Clear(); });
  EXPECT_NE(message.View().find(u"Value cannot be set to Null"), std::u16string_view::npos) << message.ToUtf8();
  EXPECT_EQ(F(u"Empno")->AsInteger(), 7369);
  EXPECT_EQ(A(smith, u"Empno")->AsInteger(), 7369);
  DataSet->Post();
  EXPECT_EQ(F(u"Empno")->AsInteger(), 7369);
  EXPECT_EQ(Rows(), "7369:SMYTHE 7499:ALLEN 7521:WARD ");
}

TEST_P(EntityDataSetTest, AnExpressionFieldIsNeverWrittenIntoTheEntity) {
  if (!Conn) return;
  Open();
  DataSet->AddFieldExpression(String(u"Doubled"), String(u"Sal * 2"));
  DataSet->Edit();
  EXPECT_EQ(MessageOf<EEntityComponentException>(
                [&] { DataSet->SetObjectFieldValue(DataSet->CurrentObject(), F(u"Doubled")); }),
            u"[TEntityDataSet]\r\n\r\nAn expression field is always read-only\r\n\r\nField: Doubled");
  DataSet->Cancel();
  EXPECT_EQ(F(u"Doubled")->AsFloat(), 1600);
}

TEST_P(EntityDataSetTest, WithoutSyncTheChangedFieldsAreWrittenAtThePost) {
  if (!Conn) return;
  DataSet->Options()->SetSyncFieldValues(false);
  Open();
  DataSet->Edit();
  F(u"Sal")->SetAsFloat(900);
  DataSet->Post();
  EXPECT_EQ(A(Emps->GetItem(0), u"Sal")->AsDouble(), 900);
  EXPECT_EQ(A(Emps->GetItem(0), u"Ename")->AsString(), u"SMITH");
  EXPECT_EQ(ItemOf(Emps->GetItem(0))->UpdateState(), TUpdateState::usNone);
}

TEST_P(EntityDataSetTest, AnInsertUnderAFilterShowsTheNewEntityAtTheCursorOnce) {
  if (!Conn) return;
  Open();
  DataSet->SetFilter(u"Deptno = 30");
  DataSet->SetFiltered(true);
  EXPECT_EQ(DataSet->RecordCount(), 2);
  EXPECT_EQ(F(u"Ename")->AsString(), u"ALLEN");
  DataSet->Next();  // WARD, record 2 of the filtered view
  DataSet->Insert();
  FillNew(7900, u"JAMES", 30);
  DataSet->Post();
  EXPECT_EQ(DataSet->RecNo(), 2);
  EXPECT_EQ(F(u"Ename")->AsString(), u"JAMES");
  EXPECT_EQ(DataSet->RecordCount(), 3);
  std::string shown;
  for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) shown += F(u"Ename")->AsString().ToUtf8() + " ";
  EXPECT_EQ(shown, "ALLEN JAMES WARD ");
  // In the source in front of the element it precedes in the view.
  EXPECT_EQ(Members(Emps.Get()), "7369/SMITH 7499/ALLEN 7900/JAMES 7521/WARD ");

  // An edit that leaves the filter takes the element out of the view.
  DataSet->First();
  DataSet->Edit();
  F(u"Deptno")->SetAsInteger(20);
  DataSet->Post();
  EXPECT_EQ(DataSet->RecordCount(), 2);
  DataSet->SetFiltered(false);
  EXPECT_EQ(DataSet->RecordCount(), 4);
}

TEST_P(EntityDataSetTest, BookmarksFollowTheirEntity) {
  if (!Conn) return;
  Open();
  DataSet->Last();
  Data::TBookmark ward = DataSet->GetBookmark();
  DataSet->First();
  Data::TBookmark smith = DataSet->GetBookmark();
  DataSet->Delete();  // SMITH
  DataSet->GotoBookmark(ward);
  EXPECT_EQ(F(u"Ename")->AsString(), u"WARD");
  EXPECT_EQ(DataSet->RecNo(), 2);
  // The bookmark of an element that left the collection leads to record 1.
  DataSet->GotoBookmark(smith);
  EXPECT_EQ(DataSet->RecNo(), 1);
  EXPECT_EQ(F(u"Ename")->AsString(), u"ALLEN");
}

TEST_P(EntityDataSetTest, TheCollectionsChangesReachTheDataSet) {
  if (!Conn) return;
  Open();
  DataSet->Last();
  // The context stores a new employee that the query's collection takes
  // in; the data set shows it and stays on its record.
  TEntity* james = Session->New(Model.Emp, 7900);
  A(james, u"Ename")->SetAsString(u"JAMES");
  Session->SaveEntity(james, false);
  EXPECT_EQ(DataSet->RecordCount(), 4);
  EXPECT_EQ(F(u"Ename")->AsString(), u"WARD");
  // A refresh reads the collection again and keeps the record.
  DataSet->Refresh();
  EXPECT_EQ(F(u"Ename")->AsString(), u"WARD");
}

TEST_P(EntityDataSetTest, ASingleEntityDeletedOrDestroyedClosesTheDataSet) {
  if (!Conn) return;
  TEntity* ward = Session->Get(Model.Emp, 7521);
  DataSet->SetSourceEntity(ward);
  DataSet->Open();
  Session->DeleteAndSave(ward, false);
  EXPECT_FALSE(DataSet->Active());
  EXPECT_EQ(DataSet->SourceEntity(), ward);

  // Deleted through the data set, its own delete ends with the close.
  TEntity* allen = Session->Get(Model.Emp, 7499);
  DataSet->SetSourceEntity(allen);
  DataSet->Open();
  DataSet->Delete();
  EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsInactive);
  EXPECT_EQ(Rows(), "7369:SMITH ");

  TEntity* smith = Session->Get(Model.Emp, 7369);
  DataSet->SetSourceEntity(smith);
  DataSet->Open();
  // Freeing the context destroys the entity: the data set forgets it.
  Sys::Free(Session);
  Session = nullptr;
  EXPECT_FALSE(DataSet->Active());
  EXPECT_EQ(DataSet->SourceEntity(), nullptr);
}

// The source going while an edit is pending closes the data set without
// giving the elements anything back: a context's end frees its entities
// before its collections close, and the context's cancel of a deleted
// source entity would bring back what was deleted.
TEST_P(EntityDataSetTest, AnEditEndsUntouchedWhenItsSourceGoes) {
  if (!Conn) return;
  Open();
  DataSet->Last();
  DataSet->Edit();
  F(u"Ename")->SetAsString(u"OTHER");
  Sys::Free(Session);
  Session = nullptr;
  EXPECT_FALSE(DataSet->Active());

  Stop();
  Start("edsgone");
  TEntity* ward = Session->Get(Model.Emp, 7521);
  DataSet->SetSourceEntity(ward);
  DataSet->Open();
  DataSet->Edit();
  F(u"Ename")->SetAsString(u"OTHER");
  Session->DeleteAndSave(ward, false);
  EXPECT_FALSE(DataSet->Active());
  EXPECT_EQ(Rows(), "7369:SMITH 7499:ALLEN ");
}

// The source entity destroyed by any road (its owner freeing it, the cache
// cleared, the context freed) closes the data set and clears the source,
// so that nothing reads the freed entity. A new source entity rejected is
// deleted with nothing pending (the context keeps it): the data set closes
// as for a deletion and keeps it.
TEST_P(EntityDataSetTest, ASourceEntityDestroyedOrRejectedClosesTheDataSet) {
  if (!Conn) return;
  const struct {
    const char* Name;
    std::function<TEntity*()> Source;
    std::function<void(TEntity*)> End;
    bool Kept;
  } cases[] = {
      {"a new entity rejected",
       [&] { return Session->New(Model.Emp, 7900); },
       [&](TEntity*) { Session->RejectChanges(); }, true},
      {"freed by its owner", [&] { return Session->New(Model.Emp, 7902); }, [](TEntity* e) { Sys::Free(e); }, false},
      {"the cache cleared", [&] { return Session->Get(Model.Emp, 7369); }, [&](TEntity*) { Session->ClearCache(); },
       false},
  };
  // (The context freed: ASingleEntityDeletedOrDestroyedClosesTheDataSet.)
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TEntity* source = c.Source();
    DataSet->SetSourceEntity(source);
    DataSet->Open();
    ASSERT_EQ(DataSet->RecordCount(), 1);
    c.End(source);
    EXPECT_FALSE(DataSet->Active());
    EXPECT_EQ(DataSet->SourceEntity(), c.Kept ? source : nullptr);
    if (c.Kept) {
      EXPECT_EQ(ItemOf(source)->EntityState(), TEntityState::esDeleted);
      EXPECT_EQ(ItemOf(source)->UpdateState(), TUpdateState::usNone);
    } else {
      EXPECT_EQ(MessageOf<EEntityComponentException>([&] { DataSet->Open(); }),
                u"[TEntityDataSet]\r\n\r\nNone of source collection, source entity or source object is specified");
    }
  }
}

// Editing sessions over each shape of source, without a control (a window
// of one record), with a grid's link (a window of five) and with one
// attached during the edit (the window grows): a post keeps what was
// written; a cancel, after writes or after a write the field or the
// element refused, gives the record and the element the values they had
// when the edit began, and the data set is back in browse state on that
// record. A new element stays with the context as new: the submit stores
// it with those values.
TEST_P(EntityDataSetTest, EditingSessionsOverEachSourceAndWindow) {
  if (!Conn) return;
  const struct {
    const char* Name;
    std::function<void()> Open;
    bool Single;
    bool New;
  } shapes[] = {
      {"one stored entity",
       [&] {
         DataSet->SetSourceEntity(Session->Get(Model.Emp, 7521));
         DataSet->Open();
       },
       true, false},
      {"one new entity",
       [&] {
         TEntity* james = Session->New(Model.Emp, 7900);
         A(james, u"Ename")->SetAsString(u"JAMES");
         A(james, u"Deptno")->SetAsInteger(30);
         DataSet->SetSourceEntity(james);
         DataSet->Open();
       },
       true, true},
      {"a stored element of a collection",
       [&] {
         Open();
         DataSet->Last();
       },
       false, false},
      {"a new element of a collection, not saved yet",
       [&] {
         DataSet->Options()->SetSaveOnPost(false);
         Open();
         DataSet->Append();
         FillNew(7900, u"JAMES", 30);
         DataSet->Post();
       },
       false, true},
  };
  const struct {
    const char* Name;
    std::function<void()> Write;
    const char16_t* Refusal;  // part of the refused write's message
    void (Data::TDataSet::*End)();
    bool Posted;
  } sessions[] = {
      {"edit, post", [] {}, nullptr, &Data::TDataSet::Post, true},
      {"edit, cancel", [] {}, nullptr, &Data::TDataSet::Cancel, false},
      {"a text the integer field refuses, cancel", [&] { F(u"Deptno")->SetAsString(u"zz"); },
       u"'zz' is not a valid integer value for field 'Deptno'", &Data::TDataSet::Cancel, false},
      {"a null the entity's key refuses, cancel", [&] { F(u"Empno")->Clear(); }, u"Value cannot be set to Null",
       &Data::TDataSet::Cancel, false},
  };
  enum class TWindow { None, Grid, GridDuringEdit };
  const std::pair<TWindow, const char*> windows[] = {{TWindow::None, "without a control"},
                                                     {TWindow::Grid, "with a grid"},
                                                     {TWindow::GridDuringEdit, "with a grid attached during the edit"}};
  int area = 0;
  for (const auto& shape : shapes)
    for (const auto& session : sessions)
      for (const auto& [window, windowName] : windows) {
        SCOPED_TRACE(std::string(shape.Name) + ", " + session.Name + ", " + windowName);
        Stop();
        Start("edss" + std::to_string(++area));
        auto* source = Sys::Make<Data::TDataSource>(nullptr);
        source->SetDataSet(DataSet);
        auto* grid = Sys::Make<Data::TDataLink>();
        if (window == TWindow::Grid) {
          grid->SetBufferCount(5);
          grid->SetDataSource(source);
        }
        // The grid's rows, top to bottom: the record's Ename where the
        // single entity or the edited element shows it.
        const auto rows = [&] { return GridRows(grid); };
        const auto allRows = [&](const std::string& Edited) {
          return shape.Single ? Edited : "SMITH ALLEN " + (shape.New ? "WARD " + Edited : Edited);
        };
        // A failure that leaves the data set unusable ends this case only.
        const auto run = [&] {
          shape.Open();
          const std::string name = shape.New ? "JAMES" : "WARD";
          DataSet->Edit();
          if (window == TWindow::GridDuringEdit) {
            // As a grid does: its link becomes active, then it sizes the
            // window to its rows.
            grid->SetDataSource(source);
            grid->SetBufferCount(5);
            EXPECT_EQ(rows(), allRows(name));
          }
          F(u"Ename")->SetAsString(u"CHANGED");
          if (session.Refusal) {
            EXPECT_NE(MessageOf<Sys::Exception>(session.Write).View().find(session.Refusal), std::u16string_view::npos);
          } else {
            F(u"Deptno")->SetAsInteger(10);
          }
          EXPECT_NO_THROW((DataSet->*session.End)());
          EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsBrowse);
          const std::string shown = session.Posted ? "CHANGED" : name;
          const int deptno = session.Posted ? 10 : 30;
          EXPECT_EQ(F(u"Ename")->AsString().ToUtf8(), shown);
          EXPECT_EQ(F(u"Deptno")->AsInteger(), deptno);
          Sys::TObject* element = DataSet->CurrentObject();
          ASSERT_NE(element, nullptr);
          EXPECT_EQ(A(element, u"Ename")->AsString().ToUtf8(), shown);
          EXPECT_EQ(A(element, u"Deptno")->AsInteger(), deptno);
          if (window != TWindow::None) {
            EXPECT_EQ(rows(), allRows(shown));
          }
          Session->SubmitChanges();
          EXPECT_EQ(Rows(), "7369:SMITH 7499:ALLEN 7521:" + (shape.New ? "WARD 7900:" + shown : shown) + " ");
        };
        try {
          run();
        } catch (const Sys::Exception& e) {
          ADD_FAILURE() << e.Message().ToUtf8();
        }
        Sys::Free(grid);
        Sys::Free(source);
      }
}

// A cancel gives each attribute the edit changed its modified flag back
// with its value: one a change posted earlier without a save left modified
// stays modified, one only the edit changed is unmodified again, so that
// the submit writes the earlier change alone and leaves the salary another
// session changed meanwhile as it is. (Through the context when nothing
// was pending, by the data set otherwise.) A close in edit state ends the
// edit the same way, whatever closes: Close, a new source, a field
// expression added (the fields are rebuilt), the data set freed.
TEST_P(EntityDataSetTest, ACancelOrACloseGivesTheModifiedFlagsBack) {
  if (!Conn) return;
  const struct {
    const char* Name;
    std::function<void()> Before;  // leaves the element to edit current
    const char16_t* Ename;         // as the edit begins
    bool Pending;                  // Ename modified as the edit begins
    double Sal;                    // as the edit begins; 0: null
    const char* Submitted;         // "key:name" and "key:salary" rows after the submit
  } cases[] = {
      {"a stored element with nothing pending", [] {}, u"SMITH", false, 800,
       "7369:SMITH 7499:ALLEN 7521:WARD | 7369:5000 7499:1600 7521:1250 "},
      {"a stored element with a change posted",
       [&] {
         DataSet->Edit();
         F(u"Ename")->SetAsString(u"SMYTHE");
         DataSet->Post();
       },
       u"SMYTHE", true, 800, "7369:SMYTHE 7499:ALLEN 7521:WARD | 7369:5000 7499:1600 7521:1250 "},
      {"a new element posted",
       [&] {
         DataSet->Append();
         FillNew(7900, u"JAMES", 30);
         DataSet->Post();
       },
       u"JAMES", true, 0, "7369:SMITH 7499:ALLEN 7521:WARD 7900:JAMES | 7369:5000 7499:1600 7521:1250 7900: "},
  };
  const struct {
    const char* Name;
    std::function<void()> Run;
  } ends[] = {
      {"cancel", [&] { DataSet->Cancel(); }},
      {"close", [&] { DataSet->Close(); }},
      {"a new source",
       [&] {
         DataSet->SetSourceCollection(
             Session->GetEntities(Model.Emp, Session->Types(u"Emp")->AttributeByName(u"Deptno") == 30));
       }},
      {"a field expression added", [&] { DataSet->AddFieldExpression(u"Income", String(u"Sal + 1")); }},
      {"the data set freed",
       [&] {
         Sys::Free(DataSet);
         DataSet = nullptr;
       }},
  };
  int area = 0;
  for (const auto& c : cases)
    for (const auto& end : ends) {
      SCOPED_TRACE(std::string(c.Name) + ", " + end.Name);
      Stop();
      Start("edsf" + std::to_string(++area));
      DataSet->Options()->SetSaveOnPost(false);
      Open();
      c.Before();
      Sys::TObject* element = DataSet->CurrentObject();
      const TEntityState entityState = ItemOf(element)->EntityState();
      const TUpdateState updateState = ItemOf(element)->UpdateState();
      DataSet->Edit();
      F(u"Ename")->SetAsString(u"OTHER");
      F(u"Sal")->SetAsFloat(999);
      EXPECT_TRUE(A(element, u"Sal")->IsModified());
      end.Run();
      EXPECT_EQ(A(element, u"Ename")->AsString(), c.Ename);
      EXPECT_EQ(A(element, u"Ename")->IsModified(), c.Pending);
      EXPECT_EQ(A(element, u"Sal")->IsNull(), c.Sal == 0);
      if (c.Sal != 0) {
        EXPECT_EQ(A(element, u"Sal")->AsDouble(), c.Sal);
      }
      EXPECT_FALSE(A(element, u"Sal")->IsModified());
      EXPECT_EQ(ItemOf(element)->EntityState(), entityState);
      EXPECT_EQ(ItemOf(element)->UpdateState(), updateState);
      Db->Run(u"update " + Q(u"EMP") + u" set " + Q(u"SAL") + u" = 5000 where " + Q(u"EMPNO") + u" = 7369");
      Session->SubmitChanges();
      EXPECT_EQ(Rows() + "| " + EntityDataSetSupport::KeyNameRows(*Db, u"EMP", u"EMPNO", u"SAL"), c.Submitted);
    }
}

// An edit whose element moves in its collection meanwhile (a re-read that
// puts a new row ahead of it, the application moving it) or leaves it: the
// fields write into the element being edited, never into the one that took
// its record (SMITH in each case); the post or the cancel leaves the record
// on the edited element wherever it now is, with its posted or restored
// values, or within the records when it left (the post still saving it,
// without the store finding its record past the end); the submit stores
// each element as it should be. (The cancel through the context when
// nothing was pending, by the data set after a change posted earlier; the
// re-read drops that change, as a cancel would, and the cancel of the
// edit does not bring it back.)
TEST_P(EntityDataSetTest, AnEditWritesIntoItsElementAfterItMovedInTheCollection) {
  if (!Conn) return;
  const struct {
    const char* Name;
    std::function<void(IObjectEnumerable<Sys::TObject>*, Sys::TObject*)> Move;
    bool Kept;           // the edited element is still in the collection
    bool Drops;          // the move reads the edited element's row again, dropping its unsaved change
    int RecNo;           // the record afterwards: the edited element's, or within the records
    const char* Others;  // "key:salary" rows after the submit, but for the edited 7521
  } moves[] = {
      {"a re-read with a new row ahead of it",
       [&](IObjectEnumerable<Sys::TObject>* Collection, Sys::TObject*) {
         Db->Run(u"insert into " + Q(u"EMP") + u" (" + Q(u"EMPNO") + u", " + Q(u"ENAME") + u", " + Q(u"DEPTNO") +
                 u") values (7400, 'ADAMS', 20)");
         dynamic_cast<ICustomCollection<Sys::TObject>*>(Collection)->Reload();
       },
       true, true, 4, "7369:800 7400: 7499:1600 "},
      {"moved to the front by the application",
       [&](IObjectEnumerable<Sys::TObject>* Collection, Sys::TObject* Edited) {
         auto* collection = dynamic_cast<ICustomCollection<Sys::TObject>*>(Collection);
         collection->Remove(Edited);
         collection->Insert(0, Edited);
       },
       true, false, 1, "7369:800 7499:1600 "},
      {"taken out by the application",
       [&](IObjectEnumerable<Sys::TObject>* Collection, Sys::TObject* Edited) {
         dynamic_cast<ICustomCollection<Sys::TObject>*>(Collection)->Remove(Edited);
       },
       false, false, 2, "7369:800 7499:1600 "},
  };
  const struct {
    const char* Name;
    int Earlier;  // the salary a post without a save left pending before the edit; 0: none
    void (Data::TDataSet::*End)();
    bool Posted;
  } ends[] = {{"post", 0, &Data::TDataSet::Post, true},
              {"cancel", 0, &Data::TDataSet::Cancel, false},
              {"cancel after a change posted earlier", 1500, &Data::TDataSet::Cancel, false}};
  int area = 0;
  for (const auto& m : moves)
    for (const auto& e : ends) {
      SCOPED_TRACE(std::string(m.Name) + ", " + e.Name);
      Stop();
      Start("edsm" + std::to_string(++area));
      const Sys::Ref<IMetaType> emp = Session->Types(u"Emp");
      TEntities byName =
          Session->GetEntities(Model.Emp, Linq().From(emp).OrderBy(emp->AttributeByName(u"Ename")).Select());
      DataSet->Options()->SetSaveOnPost(false);
      DataSet->SetSourceCollection(byName);
      DataSet->Open();
      DataSet->Last();
      Sys::TObject* ward = DataSet->CurrentObject();
      ASSERT_EQ(A(ward, u"Ename")->AsString(), u"WARD");
      Sys::TObject* smith = byName->GetItem(1);
      if (e.Earlier) {
        DataSet->Edit();
        F(u"Sal")->SetAsFloat(e.Earlier);
        DataSet->Post();
      }
      DataSet->Edit();
      m.Move(byName.Get(), ward);
      // SMITH now shows at WARD's record, or is the last one when WARD left.
      ASSERT_EQ(byName->GetItem(std::min(2, byName->Count() - 1)), smith);
      F(u"Sal")->SetAsFloat(2000);
      EXPECT_EQ(A(ward, u"Sal")->AsDouble(), 2000);
      (DataSet->*e.End)();
      EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsBrowse);
      const bool earlier = e.Earlier && !m.Drops;
      const int sal = e.Posted ? 2000 : earlier ? e.Earlier : 1250;
      EXPECT_EQ(A(ward, u"Sal")->AsDouble(), sal);
      EXPECT_EQ(ItemOf(ward)->UpdateState(), e.Posted || earlier ? TUpdateState::usModified : TUpdateState::usNone);
      EXPECT_EQ(A(smith, u"Sal")->AsDouble(), 800);
      EXPECT_EQ(ItemOf(smith)->UpdateState(), TUpdateState::usNone);
      EXPECT_EQ(DataSet->RecNo(), m.RecNo);
      Sys::TObject* shown = m.Kept ? ward : smith;
      EXPECT_EQ(DataSet->CurrentObject(), shown);
      EXPECT_EQ(F(u"Ename")->AsString(), A(shown, u"Ename")->AsString());
      EXPECT_EQ(F(u"Sal")->AsFloat(), A(shown, u"Sal")->AsDouble());
      Session->SubmitChanges();
      EXPECT_EQ(EntityDataSetSupport::KeyNameRows(*Db, u"EMP", u"EMPNO", u"SAL"),
                std::string(m.Others) + "7521:" + std::to_string(sal) + " ");
      DataSet->Close();
    }
}

// A grid attached while a record is inserted reads the records around the
// new one (the record it was inserted before first), which show their own
// elements; a reload keeps the current record though the grid's reading
// moved the store's cursor.
TEST_P(EntityDataSetTest, AGridReadingItsRowsMovesNeitherRecordNorElement) {
  if (!Conn) return;
  const struct {
    const char* Name;
    std::function<void()> Begin;
    std::function<void()> End;
    const char* During;
    const char* After;
    const char16_t* Current;
  } cases[] = {
      {"an insert posted",
       [&] {
         DataSet->Next();
         DataSet->Insert();
         FillNew(7900, u"JAMES", 30);
       },
       [&] { DataSet->Post(); }, "SMITH JAMES ALLEN WARD", "SMITH JAMES ALLEN WARD", u"JAMES"},
      {"an insert cancelled",
       [&] {
         DataSet->Next();
         DataSet->Insert();
         FillNew(7900, u"JAMES", 30);
       },
       [&] { DataSet->Cancel(); }, "SMITH JAMES ALLEN WARD", "SMITH ALLEN WARD", u"ALLEN"},
      {"a reload", [&] { DataSet->Next(); }, [&] { DataSet->Reload(); }, "SMITH ALLEN WARD", "SMITH ALLEN WARD",
       u"ALLEN"},
  };
  int area = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Stop();
    Start("edsg" + std::to_string(++area));
    Open();
    c.Begin();
    auto* source = Sys::Make<Data::TDataSource>(nullptr);
    source->SetDataSet(DataSet);
    auto* grid = Sys::Make<Data::TDataLink>();
    grid->SetBufferCount(5);
    grid->SetDataSource(source);
    auto rows = [&] { return GridRows(grid); };
    EXPECT_EQ(rows(), c.During);
    c.End();
    EXPECT_EQ(rows(), c.After);
    EXPECT_EQ(F(u"Ename")->AsString(), c.Current);
    EXPECT_EQ(A(DataSet->CurrentObject(), u"Ename")->AsString(), c.Current);
    Sys::Free(grid);
    Sys::Free(source);
  }
}

// Under a filter, an edit that takes the current element out of the view
// (the context stores the element meanwhile, and the view lets it go):
// until the post the element keeps its record and the rows after it keep
// theirs, also when a grid reads them again (which moves the store's
// cursor); after the post they move up by one.
TEST_P(EntityDataSetTest, AnEditLeavingTheFilterKeepsTheRowsAfterIt) {
  if (!Conn) return;
  for (const auto& [no, name] : {std::pair{7900, u"JAMES"}, std::pair{7844, u"TURNER"}}) {
    TEntity* e = Session->New(Model.Emp, no);
    A(e, u"Ename")->SetAsString(name);
    A(e, u"Deptno")->SetAsInteger(30);
    Session->SaveEntity(e, false);
  }
  Open();
  DataSet->SetFilter(u"Deptno = 30");
  DataSet->SetFiltered(true);
  // Each record as a grid refilling its rows reads it, through the store.
  auto* store = static_cast<TCustomVirtualDataSetData*>(DataSet->RecordSet());
  auto storeRows = [&] {
    std::string text;
    void* buf = store->AllocRecBuf();
    const int count = store->RecordCount();
    for (int n = 1; n <= count; ++n) {
      store->SetItemNo(n);
      store->GetRecord(buf);
      Sys::Variant v;
      store->GetFieldAsVariant(store->FieldByName(u"Ename"), buf, v);
      text += Sys::VarToStr(v).ToUtf8() + " ";
    }
    store->FreeRecBuf(buf);
    return text;
  };
  auto shown = [&] {
    std::string text;
    for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) text += F(u"Ename")->AsString().ToUtf8() + " ";
    return text;
  };
  EXPECT_EQ(shown(), "ALLEN WARD TURNER JAMES ");
  DataSet->SetRecNo(2);
  DataSet->Edit();
  F(u"Deptno")->SetAsInteger(20);
  Session->SaveEntity(DataSet->CurrentObject(), false);
  EXPECT_EQ(DataSet->RecordCount(), 4);
  EXPECT_EQ(storeRows(), "ALLEN WARD TURNER JAMES ");
  EXPECT_EQ(DataSet->RecNo(), 2);
  EXPECT_EQ(F(u"Ename")->AsString(), u"WARD");
  DataSet->Post();
  EXPECT_EQ(DataSet->RecordCount(), 3);
  EXPECT_EQ(DataSet->RecNo(), 2);
  EXPECT_EQ(F(u"Ename")->AsString(), u"TURNER");
  EXPECT_EQ(shown(), "ALLEN TURNER JAMES ");
}

// SMITH, the only employee of department 20 a data set shows, is edited
// (Ename SMYTHE) while his collection lets him go, so that it holds none:
// he keeps his record until the end of the edit, the post stores what the
// record shows and the cancel ends the edit, and the data set then shows
// what the collection holds.
TEST_P(EntityDataSetTest, AnEditKeepsItsRecordWhenItsElementWasTheCollectionsLast) {
  if (!Conn) return;
  const auto storeMovedOut = [&] {
    A(DataSet->CurrentObject(), u"Deptno")->SetAsInteger(30);
    Session->SaveEntity(DataSet->CurrentObject(), false);
  };
  const struct {
    const char* Name;
    std::function<void()> Show;
    std::function<void()> LetGo;
    bool Removed = false;  // by the application: nothing stored
  } ways[] = {
      {"a query the stored element leaves",
       [&] {
         DataSet->SetSourceCollection(
             Session->GetEntities(Model.Emp, Session->Types(u"Emp")->AttributeByName(u"Deptno") == 20));
         DataSet->Open();
       },
       storeMovedOut},
      {"a filter the stored element leaves",
       [&] {
         Open();
         DataSet->SetFilter(u"Deptno = 20");
         DataSet->SetFiltered(true);
       },
       storeMovedOut},
      {"the application taking it out",
       [&] {
         DataSet->SetSourceCollection(
             Session->GetEntities(Model.Emp, Session->Types(u"Emp")->AttributeByName(u"Deptno") == 20));
         DataSet->Open();
       },
       [&] {
         auto* collection = dynamic_cast<ICustomCollection<Sys::TObject>*>(DataSet->SourceCollection().Get());
         collection->Remove(DataSet->CurrentObject());
       },
       true},
  };
  int area = 0;
  for (const auto& way : ways)
    for (const bool post : {true, false}) {
      SCOPED_TRACE(std::string(way.Name) + (post ? ", Post" : ", Cancel"));
      Stop();
      Start("edslast" + std::to_string(++area));
      way.Show();
      ASSERT_EQ(DataSet->RecordCount(), 1);
      DataSet->Edit();
      F(u"Ename")->SetAsString(u"SMYTHE");
      way.LetGo();
      EXPECT_EQ(DataSet->RecordCount(), 1);
      EXPECT_EQ(DataSet->RecNo(), 1);
      EXPECT_EQ(F(u"Ename")->AsString(), u"SMYTHE");
      if (post)
        DataSet->Post();
      else
        DataSet->Cancel();
      EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsBrowse);
      // The stored move took the typed name along; the application's
      // removal stored nothing, and SMITH stored by the post satisfies the
      // query again, which takes him back in.
      EXPECT_EQ(DataSet->RecordCount(), way.Removed && post ? 1 : 0);
      const bool stored = post || !way.Removed;
      EXPECT_EQ(Rows(), std::string("7369:") + (stored ? "SMYTHE" : "SMITH") + " 7499:ALLEN 7521:WARD ");
    }
}

// WARD, the last of the three employees shown, is edited while the
// application takes him and then ALLEN, a row before him, out of the
// collection: his record stays within the records (the last one), and the
// post stores what it shows, the cancel ends the edit.
TEST_P(EntityDataSetTest, AnEditedLastElementStaysWithinTheRecordsWhenRowsBeforeItGoToo) {
  if (!Conn) return;
  for (const bool post : {true, false}) {
    SCOPED_TRACE(post ? "Post" : "Cancel");
    Stop();
    Start(std::string("edsfewer") + (post ? "1" : "2"));
    Open();
    DataSet->Last();
    DataSet->Edit();
    F(u"Ename")->SetAsString(u"WARDEN");
    auto* collection = dynamic_cast<ICustomCollection<Sys::TObject>*>(DataSet->SourceCollection().Get());
    collection->Remove(DataSet->CurrentObject());
    collection->Remove(collection->GetItem(1));
    EXPECT_EQ(DataSet->RecordCount(), 2);
    EXPECT_EQ(F(u"Ename")->AsString(), u"WARDEN");
    if (post)
      DataSet->Post();
    else
      DataSet->Cancel();
    EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsBrowse);
    // The stored change satisfies the query again, which takes WARD back.
    EXPECT_EQ(DataSet->RecordCount(), post ? 2 : 1);
    EXPECT_EQ(Rows(), std::string("7369:SMITH 7499:ALLEN 7521:") + (post ? "WARDEN " : "WARD "));
  }
}

// The collection read again behind the data set (an entity of its type
// destroyed resets it) after the database lost a row the data set shows,
// while a grid's window ends at the current record (the store's cursor
// stands on it, at its record number): each record keeps its element. An
// edit or a delete of the record shown reaches its element wherever the
// collection now places it; a record whose own element the collection no
// longer holds is not found, its window is read again, and no other element
// is written or deleted.
TEST_P(EntityDataSetTest, AStepAfterTheCollectionWasReadAgainReachesTheRecordsOwnElement) {
  if (!Conn) return;
  const auto edit = [&] {
    DataSet->Edit();
    F(u"Ename")->SetAsString(u"TYPED");
    DataSet->Post();
  };
  const auto remove = [&] { DataSet->Delete(); };
  const struct {
    const char* Name;
    const char16_t* Gone;  // the key of the row the database loses
    std::function<void()> Step;  // on ALLEN's record
    const char16_t* Refusal;
    const char* Stored;
    const char* Shown;  // the grid's rows afterwards
  } cases[] = {
      {"an edit after the row before it went", u"7369", edit, u"(no error)", "7499:TYPED 7521:WARD ", "TYPED WARD"},
      {"a delete after the row before it went", u"7369", remove, u"(no error)", "7521:WARD ", "WARD"},
      {"an edit after its own row went", u"7499", edit, u"Record not found", "7369:SMITH 7521:WARD ", "SMITH WARD"},
      {"a delete after its own row went", u"7499", remove, u"Record not found", "7369:SMITH 7521:WARD ",
       "SMITH WARD"},
  };
  int area = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Stop();
    Start("edsr" + std::to_string(++area));
    auto* source = Sys::Make<Data::TDataSource>(nullptr);
    source->SetDataSet(DataSet);
    auto* grid = Sys::Make<Data::TDataLink>();
    grid->SetBufferCount(2);
    grid->SetDataSource(source);
    // A new entity, which joins the collection before the data set opens;
    // freeing it resets the collection.
    TEntity* spare = Session->New(Model.Emp, 7900);
    Open();
    DataSet->Next();
    Db->Run(u"delete from " + Q(u"EMP") + u" where " + Q(u"EMPNO") + u" = " + c.Gone);
    Sys::Free(spare);
    EXPECT_EQ(GridRows(grid), "SMITH ALLEN");
    EXPECT_EQ(MessageOf<Data::EDatabaseError>(c.Step), String(c.Refusal));
    EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsBrowse);
    EXPECT_EQ(Rows(), c.Stored);
    EXPECT_EQ(GridRows(grid), c.Shown);
    Sys::Free(grid);
    Sys::Free(source);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, EntityDataSetTest, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& Info) { return std::string(Info.param); });

// ------------------------------------------------------ without a database

namespace EntityDataSetTestSupport {
// An interface that is no sequence.
class TNotEnumerable : public Sys::TInterfacedObject {
  SYS_CLASS(TNotEnumerable, Sys::TInterfacedObject)
};
}  // namespace EntityDataSetTestSupport

TEST(EntityDataSetRefusalTest, SourcesAndAssignmentsAreCheckedWithTheirTexts) {
  TEntityDataSet* ds = Sys::Make<TEntityDataSet>(nullptr);
  const String head = u"[TEntityDataSet]\r\n\r\n";
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { ds->Open(); }),
            head + u"None of source collection, source entity or source object is specified");
  EXPECT_FALSE(ds->Active());

  Sys::TStringList notMapped;
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { ds->SetSourceObject(&notMapped); }),
            head + u"Source object is of type TStringList and is not a TEntity descendant");
  EXPECT_EQ(ds->SourceObject(), nullptr);

  Sys::Ref<Sys::IInterface> plain(Sys::Make<TNotEnumerable>());
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { ds->SetSourceCollection(plain); }),
            head + u"The source collection must support the IEntityEnumerable interface");
  EXPECT_FALSE(ds->SourceCollection());

  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { ds->Assign(&notMapped); }),
            head + u"Can not assign TStringList to TEntityDataSet");
  Sys::Free(ds);
}

// ------------------------------------------------------- every data type

namespace EntityDataSetTestSupport {

class EntityDataSetTypesTest : public ::testing::TestWithParam<const char*> {};

}  // namespace EntityDataSetTestSupport

TEST_P(EntityDataSetTypesTest, EveryDataTypeIsWrittenThroughTheFieldsAndReadBack) {
  TestSupport::TTempFolder folder;
  // The types the road's dialect maps, one column each (texts of 20).
  const bool postgres = std::string(GetParam()) == "PostgreSQL";
  std::vector<DataTypeCode> types =
      SchemaModel::MappedTypes(SQLDialectManager()->GetSQLDialectByName(postgres ? u"PostgreSQL" : u"SQLite"));
  SchemaModel::TSchemaModel model(0u, types, u"EntityDataSetTypes");
  SchemaModel::TRowType* t = model.AllTypesType;
  DataContextSupport::TDemoDatabase db(GetParam(), model, folder, "edstypes", u"dbExpress", false);
  if (!db.Conn) return;
  const int count = t->MetaAttributes()->Count();
  std::vector<std::unique_ptr<TFRValue>> samples(count);
  for (int i = 1; i < count; ++i) {
    samples[i].reset(TFRValue::CreateValue(t->MetaAttributes()->Items(i)->DataType(), true));
    SchemaModel::SetSample(samples[i].get(), t->MetaAttributes()->Items(i)->DataType());
  }
  {
    TSession* session = Sys::Make<TSession>(&model, db.Conn);
    TEntities rows = session->GetEntities(t, TExpression());
    TEntityDataSet* ds = Sys::Make<TEntityDataSet>(nullptr);
    ds->SetSourceCollection(rows);
    ds->Open();
    ds->Append();
    ds->FieldByName(u"Id")->SetAsInteger(1);
    for (int i = 1; i < count; ++i) {
      TMetaAttribute* a = t->MetaAttributes()->Items(i);
      SCOPED_TRACE(String(DataTypeNames[a->DataType()]).ToUtf8());
      Data::TField* f = ds->FieldByName(a->Name());
      if (a->DataType() == DataTypes::Xml) {
        EXPECT_NE(dynamic_cast<TXMLField*>(f), nullptr);
      }
      if (a->DataType() == DataTypes::Blob || a->DataType() == DataTypes::Bytes)
        f->SetAsBytes(samples[i]->AsBytes());
      else
        f->SetAsVariant(samples[i]->AsVariant());
    }
    ds->Post();
    ds->Append();
    ds->FieldByName(u"Id")->SetAsInteger(2);
    ds->Post();
    Sys::Free(ds);
    rows = nullptr;
    Sys::Free(session);
  }
  // A new context reads the rows from the database.
  TSession* session = Sys::Make<TSession>(&model, db.Conn);
  TEntities rows = session->GetEntities(t, TExpression());
  TEntityDataSet* ds = Sys::Make<TEntityDataSet>(nullptr);
  ds->SetSourceCollection(rows);
  ds->Open();
  ASSERT_EQ(ds->RecordCount(), 2);
  for (int row = 1; row <= 2; ++row, ds->Next()) {
    EXPECT_EQ(ds->FieldByName(u"Id")->AsInteger(), row);
    for (int i = 1; i < count; ++i) {
      TMetaAttribute* a = t->MetaAttributes()->Items(i);
      SCOPED_TRACE(String(DataTypeNames[a->DataType()]).ToUtf8() + " row " + std::to_string(row));
      Data::TField* f = ds->FieldByName(a->Name());
      if (row == 2) {
        EXPECT_TRUE(f->IsNull());
        continue;
      }
      std::unique_ptr<TFRValue> got(TFRValue::CreateValue(a->DataType(), true));
      if (a->DataType() == DataTypes::Blob || a->DataType() == DataTypes::Bytes)
        got->SetAsBytes(f->AsBytes());
      else
        got->SetAsVariant(f->AsVariant());
      EXPECT_EQ(got->Compare(samples[i].get()), 0)
          << got->ToString().ToUtf8() << " <> " << samples[i]->ToString().ToUtf8();
    }
  }
  Sys::Free(ds);
  rows = nullptr;
  Sys::Free(session);
}

TEST_P(EntityDataSetTypesTest, BlobStreamsEditTheEntitysOwnLargeObjects) {
  TestSupport::TTempFolder folder;
  SchemaModel::TSchemaModel model(0u, {DataTypes::Blob, DataTypes::Memo, DataTypes::Xml}, u"EntityDataSetBlob");
  SchemaModel::TRowType* t = model.AllTypesType;
  DataContextSupport::TDemoDatabase db(GetParam(), model, folder, "edsblob", u"dbExpress", false);
  if (!db.Conn) return;
  db.Run(u"insert into " + db.Q(u"ALLTYPES") + u" (" + db.Q(u"ID") + u", " + db.Q(u"C_MEMO") + u") values (1, 'old')");
  TSession* session = Sys::Make<TSession>(&model, db.Conn);
  TEntities rows = session->GetEntities(t, TExpression());
  TEntityDataSet* ds = Sys::Make<TEntityDataSet>(nullptr);
  // Without sync the fields reach the entity only at the post: before it,
  // the entity shows a stream's write only through the blob it shares.
  ds->Options()->SetSyncFieldValues(false);
  ds->SetSourceCollection(rows);
  ds->Open();
  TEntity* entity = ds->CurrentEntity();
  EXPECT_EQ(ds->FieldByName(u"CMemo")->AsString(), u"old");
  EXPECT_TRUE(ds->FieldByName(u"CBlob")->IsNull());
  EXPECT_TRUE(ds->FieldByName(u"CXml")->IsNull());
  // Text travels through a memo's and an XML field's stream as ANSI bytes.
  const struct {
    const char16_t* Field;
    const char16_t* Column;
    std::string Value;
    bool Text;
  } writes[] = {{u"CMemo", u"C_MEMO", "new text", true},
                {u"CBlob", u"C_BLOB", std::string("\x07\x00\x08", 3), false},
                {u"CXml", u"C_XML", "<a>1</a>", true}};
  const auto valueOf = [](bool Text, const auto* Holder) {
    if (Text) return Holder->AsString().ToUtf8();
    const Sys::TBytes bytes = Holder->AsBytes();
    return std::string(bytes.begin(), bytes.end());
  };
  ds->Edit();
  for (const auto& w : writes) {
    SCOPED_TRACE(String(w.Field).ToUtf8());
    // The edit gave every large object of the entity a blob of its own,
    // and the stream writes into that one.
    TMetaAttribute* a = t->MetaAttributes()->Get(w.Field);
    TBlob* own = EntityValues::LobOf(entity, a, false, nullptr);
    ASSERT_NE(own, nullptr);
    Sys::TStream* s = ds->CreateBlobStream(ds->FieldByName(w.Field), Data::TBlobStreamMode::bmWrite);
    s->Write(w.Value.data(), static_cast<int64_t>(w.Value.size()));
    Sys::Free(s);
    EXPECT_EQ(EntityValues::LobOf(entity, a, false, nullptr), own);
    EXPECT_EQ(valueOf(w.Text, entity->AttributeByName(w.Field)), w.Value);
  }
  ds->Post();
  for (const auto& w : writes) {
    SCOPED_TRACE(String(w.Field).ToUtf8());
    Sys::Ref<IFRCursor> c = db.Conn->ExecuteCursor(u"select " + db.Q(w.Column) + u" from " + db.Q(u"ALLTYPES"), nullptr);
    EXPECT_EQ(valueOf(w.Text, c->Fields()->Fields(0)), w.Value);
  }
  // A change posted without a save is pending in the context; the cancel of
  // the next edit gives the large objects the content and the modified flag
  // they had when that edit began, the pending one included (the streams
  // never touched the flags: only the cancel's write-back does).
  const auto stream = [&](const char16_t* Field, const std::string& Value) {
    Sys::TStream* s = ds->CreateBlobStream(ds->FieldByName(Field), Data::TBlobStreamMode::bmWrite);
    s->Write(Value.data(), static_cast<int64_t>(Value.size()));
    Sys::Free(s);
  };
  ds->Options()->SetSaveOnPost(false);
  ds->Edit();
  stream(u"CMemo", "pending");
  ds->Post();
  ds->Edit();
  for (const auto& w : writes) stream(w.Field, "<b>other</b>");
  ds->Cancel();
  for (const auto& w : writes) {
    SCOPED_TRACE(String(w.Field).ToUtf8());
    const std::string kept = w.Column == std::u16string_view(u"C_MEMO") ? "pending" : w.Value;
    EXPECT_EQ(valueOf(w.Text, entity->AttributeByName(w.Field)), kept);
    EXPECT_EQ(valueOf(w.Text, ds->FieldByName(w.Field)), kept);
    EXPECT_EQ(entity->AttributeByName(w.Field)->IsModified(), kept == "pending");
  }
  session->SubmitChanges();
  Sys::Ref<IFRCursor> c = db.Conn->ExecuteCursor(u"select " + db.Q(u"C_MEMO") + u" from " + db.Q(u"ALLTYPES"), nullptr);
  EXPECT_EQ(c->Fields()->Fields(0)->AsString(), u"pending");
  c = nullptr;
  Sys::Free(ds);
  rows = nullptr;
  Sys::Free(session);
}

INSTANTIATE_TEST_SUITE_P(Servers, EntityDataSetTypesTest, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& Info) { return std::string(Info.param); });
