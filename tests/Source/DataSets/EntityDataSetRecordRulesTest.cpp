// The entity data set's rules over the classes of their cases, against
// SQLite with the database read back: every way a data set opens with a
// filter in force shows only the elements that satisfy it; whatever moves
// the elements of the collection under a shown record, CurrentObject, the
// fields, the post, the cancel and the delete act on that record's
// element; and after the context rejected the element an insert or an
// edit holds, Cancel, Close and freeing end it without raising and a Post
// stores or refuses, never reporting success without storing; so too after
// the context freed that element, which nothing touches again, nor a
// shown record's, also once the collection was read again from a cache
// made anew.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Data.DB.h"
#include "DataContextSupport.h"
#include "EntityDataSetSupport.h"
#include "Ferrin.Collections.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Expression.h"
#include "SchemaModel.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::MessageOf;

namespace EntityDataSetRecordRulesTestSupport {

using TEntities = Sys::Ref<IObjectEnumerable<Sys::TObject>>;
using TSession = DataContextSupport::TEntityDataContext;

TEntityAttribute* Attr(Sys::TObject* Entity, const char16_t* Name) {
  return static_cast<TEntity*>(Entity)->AttributeByName(Name);
}

// Employees 7369 SMITH (800, 20), 7499 ALLEN (1600, 30), 7521 WARD (1250,
// 30), 7566 JONES (2975, 20), 7698 BLAKE (2850, 30) and 7839 KING (5000,
// 10), in a database of each case's own.
class EntityDataSetRecordRulesTest : public ::testing::Test {
 protected:
  void TearDown() override { Stop(); }
  void Start(const std::string& Area) {
    Stop();
    Db = std::make_unique<DataContextSupport::TDemoDatabase>("SQLite", Model, Folder, Area.c_str());
    for (const char16_t* row : {u"7566, 'JONES', 2975, 20", u"7698, 'BLAKE', 2850, 30", u"7839, 'KING', 5000, 10"})
      Db->Run(u"insert into " + Db->Q(u"EMP") + u" (" + Db->Q(u"EMPNO") + u", " + Db->Q(u"ENAME") + u", " +
              Db->Q(u"SAL") + u", " + Db->Q(u"DEPTNO") + u") values (" + row + u")");
    Session = Sys::Make<TSession>(&Model, Db->Conn);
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
  TEntities EmpsOf(TSession* Context, int Deptno) {
    return Context->GetEntities(Model.Emp, Context->Types(u"Emp")->AttributeByName(u"Deptno") == Deptno);
  }
  Data::TField* F(const char16_t* Name) { return DataSet->FieldByName(Name); }
  // Employee 8000 NEW of the missing department 99 appended; the database
  // refuses its post, and the data set stays in insert.
  void InsertRefusedByTheDatabase() {
    DataSet->Append();
    F(u"Empno")->SetAsInteger(8000);
    F(u"Ename")->SetAsString(u"NEW");
    F(u"Deptno")->SetAsInteger(99);
    EXPECT_THROW(DataSet->Post(), Sys::Exception);
    EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsInsert);
  }
  // Employee 8000 NEW appended and posted without saving (the context holds
  // it new), then edited: Ename NEWER, not posted.
  void EditANewUnsavedElement() {
    DataSet->Options()->SetSaveOnPost(false);
    DataSet->Append();
    F(u"Empno")->SetAsInteger(8000);
    F(u"Ename")->SetAsString(u"NEW");
    F(u"Deptno")->SetAsInteger(20);
    DataSet->Post();
    DataSet->Edit();
    F(u"Ename")->SetAsString(u"NEWER");
  }
  // The Ename of every record, in order.
  std::string Shown() {
    std::string text;
    for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) text += F(u"Ename")->AsString().ToUtf8() + " ";
    return text;
  }
  // "key:name" of every employee row, in key order.
  std::string Rows() { return EntityDataSetSupport::KeyNameRows(*Db, u"EMP", u"EMPNO", u"ENAME"); }
  int DeptnoRow(int Empno) {
    Sys::Ref<IFRCursor> c = Db->Conn->ExecuteCursor(u"select " + Db->Q(u"DEPTNO") + u" from " + Db->Q(u"EMP") +
                                                        u" where " + Db->Q(u"EMPNO") + u" = " +
                                                        Sys::IntToStr(int64_t{Empno}),
                                                    nullptr);
    return c->Fields()->Fields(0)->AsInteger();
  }

  TestSupport::TTempFolder Folder;
  SchemaModel::TSchemaModel Model{SchemaModel::pDemo, {}, u"EntityDataSetRecordRules"};
  std::unique_ptr<DataContextSupport::TDemoDatabase> Db;
  TSession* Session = nullptr;
  TEntities Emps;
  TEntityDataSet* DataSet = nullptr;
};

}  // namespace EntityDataSetRecordRulesTestSupport

using namespace EntityDataSetRecordRulesTestSupport;

// Filter "Sal > 2000" in force over department 20 (JONES); then the data
// set opens again in each way, over department 30 where a new source is
// given: only BLAKE shows, and Filter and Filtered are as they were.
TEST_F(EntityDataSetRecordRulesTest, EveryOpeningWithAFilterInForceShowsOnlyItsElements) {
  TSession* other = nullptr;
  TEntityDataSet* master = nullptr;
  Data::TDataSource* masterSource = nullptr;
  const struct {
    const char* Name;
    std::function<void()> Reopen;
    const char* Shown;
  } ways[] = {
      {"a new source, then Open",
       [&] {
         DataSet->SetSourceCollection(EmpsOf(Session, 30));
         DataSet->Open();
       },
       "BLAKE "},
      {"Close and Open", [&] {
         DataSet->Close();
         DataSet->Open();
       },
       "JONES "},
      {"a new context and its source, then Open",
       [&] {
         other = Sys::Make<TSession>(&Model, Db->Conn);
         DataSet->SetContextProperty(other);
         DataSet->SetSourceCollection(EmpsOf(other, 30));
         DataSet->Open();
       },
       "BLAKE "},
      {"the same source given again after a source entity",
       [&] {
         TEntities twenty = EmpsOf(Session, 20);
         DataSet->SetSourceEntity(Session->Get(Model.Emp, 7369));
         DataSet->Open();
         EXPECT_EQ(DataSet->RecordCount(), 1);  // a single entity is never filtered
         DataSet->SetSourceCollection(twenty);
         DataSet->Open();
       },
       "JONES "},
      {"the fields rebuilt by a field expression",
       [&] { DataSet->AddFieldExpression(String(u"Doubled"), String(u"Sal * 2")); }, "JONES "},
      {"a new source under a master on department 30",
       [&] {
         master = Sys::Make<TEntityDataSet>(nullptr);
         masterSource = Sys::Make<Data::TDataSource>(nullptr);
         masterSource->SetDataSet(master);
         master->SetSourceCollection(Session->GetEntities(Model.Dept, TExpression()));
         master->Open();
         master->Last();  // 30
         DataSet->SetMasterSource(masterSource);
         DataSet->SetMasterFields(u"Deptno");
         DataSet->SetDetailFields(u"Deptno");
         DataSet->SetSourceCollection(Emps);
         DataSet->Open();
       },
       "BLAKE "},
  };
  int area = 0;
  for (const auto& way : ways) {
    SCOPED_TRACE(way.Name);
    Start("rrfilter" + std::to_string(++area));
    DataSet->SetSourceCollection(EmpsOf(Session, 20));
    DataSet->Open();
    DataSet->SetFilter(u"Sal > 2000");
    DataSet->SetFiltered(true);
    ASSERT_EQ(Shown(), "JONES ");
    way.Reopen();
    EXPECT_TRUE(DataSet->Filtered());
    EXPECT_EQ(DataSet->Filter(), u"Sal > 2000");
    EXPECT_EQ(Shown(), way.Shown);
    EXPECT_EQ(DataSet->RecordCount(), 1);
    // The element shown is the one the records name; switching the filter
    // off shows the rest of the source.
    DataSet->First();
    EXPECT_EQ(Attr(DataSet->CurrentObject(), u"Ename")->AsString().ToUtf8() + " ", way.Shown);
    DataSet->SetFiltered(false);
    EXPECT_GT(DataSet->RecordCount(), 1);
    DataSet->Close();
    DataSet->SetMasterSource(nullptr);
    Sys::Free(masterSource);
    masterSource = nullptr;
    Sys::Free(master);
    master = nullptr;
    Sys::Free(DataSet);
    DataSet = nullptr;
    Sys::Free(other);
    other = nullptr;
  }
}

// LEE (8032) is inserted at record 2 and shown; then the collection moves
// its elements without the data set: LEE stays the element of the record
// shown for CurrentObject and for the post, the cancel and the delete that
// follow, whatever number the collection now gives it.
TEST_F(EntityDataSetRecordRulesTest, TheShownRecordsElementIsTheOneEveryStepActsOn) {
  TEntityDataSet* second = nullptr;
  const struct {
    const char* Name;
    std::function<void()> Move;
  } moves[] = {
      {"nothing moved", [] {}},
      {"an employee destroyed (the collection reads its rows again)",
       [&] { Sys::Free(Session->New(Model.Emp, 7999)); }},
      {"the collection refreshed by the application",
       [&] { dynamic_cast<ICustomCollection<Sys::TObject>*>(Emps.Get())->Refresh(); }},
      {"the element in front taken out by the application",
       [&] {
         auto* collection = dynamic_cast<ICustomCollection<Sys::TObject>*>(Emps.Get());
         collection->Remove(Emps->GetItem(0));
       }},
      {"another data set's append of the same key refused",
       [&] {
         second = Sys::Make<TEntityDataSet>(nullptr);
         second->SetSourceCollection(EmpsOf(Session, 20));
         second->Open();
         second->Append();
         second->FieldByName(u"Empno")->SetAsInteger(8032);
         second->FieldByName(u"Ename")->SetAsString(u"TWIN");
         second->FieldByName(u"Deptno")->SetAsInteger(20);
         EXPECT_THROW(second->Post(), Sys::Exception);
         second->Cancel();
       }},
  };
  const struct {
    const char* Name;
    std::function<void(Sys::TObject* Lee)> Step;
    const char* Rows;
  } steps[] = {
      {"edit, post",
       [&](Sys::TObject* Lee) {
         DataSet->Edit();
         EXPECT_EQ(DataSet->CurrentObject(), Lee);
         F(u"Ename")->SetAsString(u"LEEDS");
         EXPECT_EQ(Attr(Lee, u"Ename")->AsString(), u"LEEDS");
         DataSet->Post();
         EXPECT_EQ(F(u"Ename")->AsString(), u"LEEDS");
         EXPECT_EQ(DataSet->CurrentObject(), Lee);
         EXPECT_EQ(Emps->GetItem(DataSet->RecNo() - 1), Lee);
       },
       "8032:LEEDS "},
      {"edit, cancel",
       [&](Sys::TObject* Lee) {
         DataSet->Edit();
         EXPECT_EQ(DataSet->CurrentObject(), Lee);
         F(u"Ename")->SetAsString(u"LEEDS");
         DataSet->Cancel();
         EXPECT_EQ(Attr(Lee, u"Ename")->AsString(), u"LEE");
         EXPECT_EQ(F(u"Ename")->AsString(), u"LEE");
         EXPECT_EQ(DataSet->CurrentObject(), Lee);
       },
       "8032:LEE "},
      {"delete", [&](Sys::TObject*) { DataSet->Delete(); }, ""},
  };
  int area = 0;
  for (const auto& move : moves)
    for (const auto& step : steps) {
      SCOPED_TRACE(std::string(move.Name) + ", " + step.Name);
      Start("rrshown" + std::to_string(++area));
      DataSet->SetSourceCollection(Emps);
      DataSet->Open();
      DataSet->Next();
      DataSet->Insert();
      F(u"Empno")->SetAsInteger(8032);
      F(u"Ename")->SetAsString(u"LEE");
      F(u"Deptno")->SetAsInteger(20);
      DataSet->Post();
      ASSERT_EQ(DataSet->RecNo(), 2);
      Sys::TObject* lee = DataSet->CurrentObject();
      ASSERT_EQ(Attr(lee, u"Empno")->AsInteger(), 8032);
      move.Move();
      EXPECT_EQ(F(u"Ename")->AsString(), u"LEE");
      EXPECT_EQ(DataSet->CurrentObject(), lee);
      EXPECT_EQ(DataSet->CurrentEntity(), lee);
      step.Step(lee);
      EXPECT_EQ(Rows(), std::string("7369:SMITH 7499:ALLEN 7521:WARD 7566:JONES 7698:BLAKE 7839:KING ") + step.Rows);
      Sys::Free(second);
      second = nullptr;
    }
}

// An insert or an edit pending when the context rejects its element (an
// insert and an edit the database refused, an edit of a new element not
// saved, which the reject deletes, an edit not posted yet): Cancel,
// Close and freeing end it without raising and leave the database as the
// reject left it; a Post refuses what the database refuses or an element
// the reject deleted (also when it would not save), and stores what the
// record shows otherwise.
TEST_F(EntityDataSetRecordRulesTest, AfterARejectTheEditEndsCleanlyAndAPostNeverFeignsSuccess) {
  const struct {
    const char* Name;
    std::function<void()> Begin;
    const char16_t* PostRefusal;  // part of the Post's error; nil: the post stores
  } pendings[] = {
      {"an insert the database refused",
       [&] { InsertRefusedByTheDatabase(); },
       u"The deleted entity can't be modified"},
      {"an insert the database refused, posted again without saving",
       [&] {
         InsertRefusedByTheDatabase();
         DataSet->Options()->SetSaveOnPost(false);
       },
       u"The deleted entity can't be modified"},
      {"an edit the database refused",
       [&] {
         DataSet->Edit();
         F(u"Deptno")->SetAsInteger(99);
         EXPECT_THROW(DataSet->Post(), Sys::Exception);
         EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsEdit);
       },
       u"FOREIGN KEY constraint failed"},
      {"an edit of a new element the context holds unsaved",
       [&] { EditANewUnsavedElement(); },
       u"The deleted entity can't be modified"},
      {"an edit not posted yet",
       [&] {
         DataSet->Edit();
         F(u"Deptno")->SetAsInteger(20);
       },
       nullptr},
  };
  enum class TEnd { Cancel, Close, Post, Free };
  const std::pair<TEnd, const char*> ends[] = {
      {TEnd::Cancel, "Cancel"}, {TEnd::Close, "Close"}, {TEnd::Post, "Post"}, {TEnd::Free, "the data set freed"}};
  int area = 0;
  for (const auto& pending : pendings)
    for (const auto& [end, endName] : ends) {
      SCOPED_TRACE(std::string(pending.Name) + ", " + endName);
      Start("rrreject" + std::to_string(++area));
      DataSet->SetSourceCollection(Emps);
      DataSet->Open();
      DataSet->Last();  // KING, of department 10
      Sys::TObject* king = DataSet->CurrentObject();
      pending.Begin();
      Session->RejectChanges();
      EXPECT_EQ(Attr(king, u"Deptno")->AsInteger(), 10);
      const bool stores = end == TEnd::Post && !pending.PostRefusal;
      switch (end) {
        case TEnd::Cancel:
          EXPECT_NO_THROW(DataSet->Cancel());
          EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsBrowse);
          EXPECT_EQ(DataSet->RecordCount(), 6);
          EXPECT_EQ(F(u"Ename")->AsString(), u"KING");
          EXPECT_EQ(F(u"Deptno")->AsInteger(), 10);
          break;
        case TEnd::Close:
          EXPECT_NO_THROW(DataSet->Close());
          EXPECT_FALSE(DataSet->Active());
          DataSet->Open();
          EXPECT_EQ(DataSet->RecordCount(), 6);
          break;
        case TEnd::Post:
          if (pending.PostRefusal) {
            const String message = MessageOf<Sys::Exception>([&] { DataSet->Post(); });
            EXPECT_NE(message.View().find(pending.PostRefusal), std::u16string_view::npos) << message.ToUtf8();
            EXPECT_NE(DataSet->State(), Data::TDataSetState::dsBrowse);
            EXPECT_NO_THROW(DataSet->Cancel());
          } else {
            DataSet->Post();
            EXPECT_EQ(F(u"Deptno")->AsInteger(), 20);
          }
          EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsBrowse);
          break;
        case TEnd::Free:
          EXPECT_NO_THROW(Sys::Free(DataSet));
          DataSet = nullptr;
          break;
      }
      EXPECT_EQ(Rows(), "7369:SMITH 7499:ALLEN 7521:WARD 7566:JONES 7698:BLAKE 7839:KING ");
      EXPECT_EQ(DeptnoRow(7839), stores ? 20 : 10);
      EXPECT_EQ(Emps->Count(), 6);
      // Nothing is left pending in the context: a submit writes nothing.
      EXPECT_NO_THROW(Session->SubmitChanges());
      EXPECT_EQ(Rows(), "7369:SMITH 7499:ALLEN 7521:WARD 7566:JONES 7698:BLAKE 7839:KING ");
    }
}

// The context frees the element an edit or an insert holds, or lets it go
// (its cache cleared, the entity freed or detached by the application, the
// context freed): Cancel, Close and freeing end the edit without touching
// it, a Post is refused ("... has been freed by its data context ...") and
// stores nothing, and the records shown afterwards are live elements. A new element the context
// does not hold yet is not freed with the cache: its post stores it. A
// data set over a single source entity closes when the entity goes.
TEST_F(EntityDataSetRecordRulesTest, AnElementTheContextFreesIsNeverTouchedAgain) {
  const struct {
    const char* Name;
    std::function<void()> Begin;
    bool Freed;   // whether freeing the context's elements frees the pending one
    bool Single;  // over a single source entity, whose end closes the data set
  } pendings[] = {
      {"an edit",
       [&] {
         DataSet->Edit();
         F(u"Deptno")->SetAsInteger(20);
       },
       true, false},
      {"an edit over a single source entity",
       [&] {
         DataSet->SetSourceEntity(static_cast<TEntity*>(DataSet->CurrentObject()));
         DataSet->Open();
         DataSet->Edit();
         F(u"Deptno")->SetAsInteger(20);
       },
       true, true},
      {"an edit of a new element the context holds unsaved",
       [&] { EditANewUnsavedElement(); },
       true, false},
      {"an insert the database refused (the context holds its element)",
       [&] { InsertRefusedByTheDatabase(); },
       true, false},
      {"an insert not posted yet",
       [&] {
         DataSet->Append();
         F(u"Empno")->SetAsInteger(8000);
         F(u"Ename")->SetAsString(u"NEW");
         F(u"Deptno")->SetAsInteger(20);
       },
       false, false},
  };
  // An entity the application detaches is the application's to free.
  Sys::TObject* detached = nullptr;
  const struct {
    const char* Name;
    std::function<void(Sys::TObject* Pending)> Free;
    bool ContextGone;
    bool ByTheApplication;  // the application frees or detaches the element itself
  } frees[] = {
      {"the cache cleared", [&](Sys::TObject*) { Session->ClearCache(); }, false, false},
      {"the entity freed by the application", [&](Sys::TObject* Pending) { Sys::Free(Pending); }, false, true},
      {"the entity detached by the application",
       [&](Sys::TObject* Pending) {
         static_cast<TEntity*>(Pending)->Detach();
         detached = Pending;
       },
       false, true},
      {"the context freed",
       [&](Sys::TObject*) {
         Sys::Free(Session);
         Session = nullptr;
       },
       true, false},
  };
  enum class TEnd { Cancel, Close, Post, Free };
  const std::pair<TEnd, const char*> ends[] = {
      {TEnd::Cancel, "Cancel"}, {TEnd::Close, "Close"}, {TEnd::Post, "Post"}, {TEnd::Free, "the data set freed"}};
  const std::string six = "7369:SMITH 7499:ALLEN 7521:WARD 7566:JONES 7698:BLAKE 7839:KING ";
  int area = 0;
  for (const auto& pending : pendings)
    for (const auto& free : frees) {
      // Freeing or detaching an element the context does not hold is the
      // application's own affair, never the context's.
      if (!pending.Freed && free.ByTheApplication) continue;
      for (const auto& [end, endName] : ends) {
        SCOPED_TRACE(std::string(pending.Name) + ", " + free.Name + ", " + endName);
        Start("rrfreed" + std::to_string(++area));
        DataSet->SetSourceCollection(Emps);
        DataSet->Open();
        DataSet->Last();  // KING, of department 10
        pending.Begin();
        free.Free(DataSet->CurrentObject());
        const bool freed = pending.Freed || free.ContextGone;
        const bool closes = free.ContextGone || pending.Single;
        if (closes) {
          // The source went with the context: the data set closed itself.
          EXPECT_FALSE(DataSet->Active());
        } else {
          EXPECT_NE(DataSet->State(), Data::TDataSetState::dsBrowse);
        }
        bool stored = false;
        switch (end) {
          case TEnd::Cancel:
            EXPECT_NO_THROW(DataSet->Cancel());
            if (!closes) {
              EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsBrowse);
              EXPECT_EQ(Shown(), "SMITH ALLEN WARD JONES BLAKE KING ");
            }
            break;
          case TEnd::Close:
            EXPECT_NO_THROW(DataSet->Close());
            EXPECT_FALSE(DataSet->Active());
            if (!closes) {
              DataSet->Open();
              EXPECT_EQ(DataSet->RecordCount(), 6);
            }
            break;
          case TEnd::Post:
            if (closes) {
              EXPECT_THROW(DataSet->Post(), Sys::Exception);
            } else if (freed) {
              const String message = MessageOf<Sys::Exception>([&] { DataSet->Post(); });
              EXPECT_EQ(message,
                        u"[TEntityDataSet]\r\n\r\nThe element of the record being edited or inserted has been freed by its data context; "
                        u"the edit can only be cancelled");
              EXPECT_NE(DataSet->State(), Data::TDataSetState::dsBrowse);
              EXPECT_NO_THROW(DataSet->Cancel());
              EXPECT_EQ(Shown(), "SMITH ALLEN WARD JONES BLAKE KING ");
            } else {
              DataSet->Post();
              stored = true;
              EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsBrowse);
              EXPECT_EQ(Shown(), "SMITH ALLEN WARD JONES BLAKE KING NEW ");
            }
            break;
          case TEnd::Free:
            EXPECT_NO_THROW(Sys::Free(DataSet));
            DataSet = nullptr;
            break;
        }
        Sys::Free(detached);
        detached = nullptr;
        EXPECT_EQ(Rows(), stored ? six + "8000:NEW " : six);
        EXPECT_EQ(DeptnoRow(7839), 10);
        if (Session) {
          // Nothing is left pending in the context: a submit writes nothing.
          EXPECT_NO_THROW(Session->SubmitChanges());
          EXPECT_EQ(Rows(), stored ? six + "8000:NEW " : six);
        }
      }
    }
}

// A browsing data set whose shown element the context frees (the first or
// the last record shown): the record shows the live element of its row at
// once, without a step between, and an edit posted right away is stored
// into that row alone. (A new element may take a freed element's address:
// a record naming the freed one would take it for its own.)
TEST_F(EntityDataSetRecordRulesTest, AfterTheContextFreesTheShownElementTheRecordIsALiveOne) {
  const struct {
    const char* Name;
    std::function<void(Sys::TObject* Shown)> Free;
  } frees[] = {
      {"the cache cleared", [&](Sys::TObject*) { Session->ClearCache(); }},
      {"the shown entity freed by the application", [&](Sys::TObject* Shown) { Sys::Free(Shown); }},
  };
  const struct {
    bool Last;
    int Empno;
    const char16_t* Ename;
    int Deptno;
  } records[] = {{false, 7369, u"SMITH", 20}, {true, 7839, u"KING", 10}};
  int area = 0;
  for (const auto& free : frees)
    for (const auto& record : records) {
      SCOPED_TRACE(std::string(free.Name) + (record.Last ? ", the last record" : ", the first record"));
      Start("rrfreedshown" + std::to_string(++area));
      DataSet->SetSourceCollection(Emps);
      DataSet->Open();
      if (record.Last) DataSet->Last();
      free.Free(DataSet->CurrentObject());
      EXPECT_EQ(F(u"Ename")->AsString(), record.Ename);
      Sys::TObject* shown = DataSet->CurrentObject();
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(Attr(shown, u"Ename")->AsString(), record.Ename);
      EXPECT_TRUE(Emps->Contains(shown));
      DataSet->Edit();
      F(u"Deptno")->SetAsInteger(30);
      DataSet->Post();
      EXPECT_EQ(F(u"Ename")->AsString(), record.Ename);
      EXPECT_EQ(DeptnoRow(7369), record.Empno == 7369 ? 30 : 20);
      EXPECT_EQ(DeptnoRow(7839), record.Empno == 7839 ? 30 : 10);
      EXPECT_EQ(Shown(), "SMITH ALLEN WARD JONES BLAKE KING ");
      EXPECT_EQ(Rows(), "7369:SMITH 7499:ALLEN 7521:WARD 7566:JONES 7698:BLAKE 7839:KING ");
    }
}

// The context's cache cleared while the data set browses (its elements
// freed, the collection read again from a cache made anew): an element of
// the collection read again that the context frees during an edit is heard
// to go as well, by either road, and the post is refused.
TEST_F(EntityDataSetRecordRulesTest, AnElementFreedAfterItsCollectionWasReadAgainIsStillHeard) {
  const struct {
    const char* Name;
    std::function<void(Sys::TObject* Edited)> Free;
  } frees[] = {
      {"the cache cleared again", [&](Sys::TObject*) { Session->ClearCache(); }},
      {"the entity freed by the application", [&](Sys::TObject* Edited) { Sys::Free(Edited); }},
  };
  int area = 0;
  for (const auto& free : frees) {
    SCOPED_TRACE(free.Name);
    Start("rrfreedagain" + std::to_string(++area));
    DataSet->SetSourceCollection(Emps);
    DataSet->Open();
    DataSet->Last();
    Session->ClearCache();
    ASSERT_EQ(F(u"Ename")->AsString(), u"KING");
    DataSet->Edit();
    F(u"Deptno")->SetAsInteger(20);
    free.Free(DataSet->CurrentObject());
    EXPECT_EQ(MessageOf<Sys::Exception>([&] { DataSet->Post(); }),
              u"[TEntityDataSet]\r\n\r\nThe element of the record being edited or inserted has been freed by its data "
              u"context; the edit can only be cancelled");
    EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsEdit);
    EXPECT_NO_THROW(DataSet->Cancel());
    EXPECT_EQ(Shown(), "SMITH ALLEN WARD JONES BLAKE KING ");
    EXPECT_EQ(DeptnoRow(7839), 10);
    EXPECT_NO_THROW(Session->SubmitChanges());
    EXPECT_EQ(DeptnoRow(7839), 10);
  }
}
