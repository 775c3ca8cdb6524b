// A key names the row the database holds under it, in each mapping style,
// on SQLite, PostgreSQL, MariaDB and Firebird. Contexts A and B of one
// connection: B holds employee 7302 (WARD) and a list of every employee;
// the row goes (another program deletes it, or A deletes it and saves);
// then A stores a new row under 7302 (a new employee saved, another
// employee's key changed to it, a data set's post of a new record). The
// store is told no error, as the database took it; the database, a fresh
// context of the connection and A's next change all see A's row; and B,
// on every road by which it reads the key again (a look-up with Reload,
// its list's Reload, a data set's Reload of that list or of the element),
// settles its element of the old row as gone and lists the new row once. B's element
// of the gone row is never stored onto the new row.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Ferrin.Cache.h"
#include "Ferrin.Collections.h"
#include "Ferrin.Context.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.MetaData.h"
#include "SaveRulesSupport.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace SaveRulesSupport;
using Sys::String;
using TestSupport::MessageOf;

namespace {

using DbRoads::TOwned;

class ContextKeyRuleTest : public TRoadFixture {
 public:
  // Another program runs SQL on the database.
  void Other(const String& SQL) { Db->Second()->ExecuteSQL(SQL, nullptr); }
  // A spare employee 7309 (SPARE, of no department) that no task names,
  // whose key a case may change.
  void AddSpare() {
    Other(u"insert into " + Db->Q(u"EMP") + u" (" + Db->Q(u"EMPNO") + u", " + Db->Q(u"ENAME") +
          u") values (7309, 'SPARE')");
  }
  TMetaType* EmpType() { return Style->TypeOf(TKind::Emp); }
  // Every employee, as a collection of the context.
  Sys::Ref<IObjectEnumerable<Sys::TObject>> AllEmps(TDataContext* Context) {
    Sys::Ref<IObjectEnumerable<Sys::TObject>> items = Context->GetEntities(EmpType(), TExpression());
    items->Count();
    return items;
  }
  // "key:name " of the collection's elements, in its order.
  std::string Listed(const Sys::Ref<IObjectEnumerable<Sys::TObject>>& Items) {
    std::string text;
    for (int i = 0; i < Items->Count(); ++i) {
      Sys::TObject* e = Items->GetItem(i);
      text += std::to_string(Style->Key(TKind::Emp, e)) + ":" + Style->Name(TKind::Emp, e).ToUtf8() + " ";
    }
    return text;
  }
};

// How employee 7302's row goes while B holds it.
struct TGone {
  const char* Name;
  std::function<void(ContextKeyRuleTest&, TDataContext* A)> Act;
  // Whether the row item B's element belongs to is still live afterwards
  // (nothing of the connection knows the row is gone).
  bool Unseen;
};

const TGone kGone[] = {
    {"another program deletes it", [](ContextKeyRuleTest& T, TDataContext*) { T.Db->DeleteRow(TKind::Emp, 7302); },
     true},
    {"context A deletes it", [](ContextKeyRuleTest& T, TDataContext* A) {
       A->DeleteAndSave(T.Get(A, TKind::Emp, 7302), false);
     },
     false},
};

// How A puts a new row under 7302; answers A's element of it.
struct TStore {
  const char* Name;
  std::function<Sys::TObject*(ContextKeyRuleTest&, TDataContext* A, TEntityDataSet*)> Act;
  const char16_t* Ename;
  // Whether the spare employee 7309 is the one moved to 7302.
  bool MovesSpare = false;
};

const TStore kStores[] = {
    {"a new employee saved",
     [](ContextKeyRuleTest& T, TDataContext* A, TEntityDataSet*) {
       Sys::TObject* e = A->CreateAttachedEntity(T.EmpType(), Sys::Variant(7302));
       T.Style->SetName(TKind::Emp, e, u"NEWMAN");
       A->SubmitChanges();
       return e;
     },
     u"NEWMAN"},
    {"another employee's key changed to it",
     [](ContextKeyRuleTest& T, TDataContext* A, TEntityDataSet*) {
       Sys::TObject* e = T.Get(A, TKind::Emp, 7309);
       T.Style->SetKey(TKind::Emp, e, 7302);
       A->SubmitChanges();
       return e;
     },
     u"SPARE", true},
    {"a data set's post of a new record",
     [](ContextKeyRuleTest& T, TDataContext* A, TEntityDataSet* D) {
       D->SetContextProperty(A);
       D->SetSourceCollection(T.AllEmps(A));
       D->Open();
       D->Append();
       D->FieldByName(u"Empno")->SetAsInteger(7302);
       D->FieldByName(u"Ename")->SetAsString(u"NEWMAN");
       D->Post();
       return D->CurrentObjectAs<Sys::TObject>();
     },
     u"NEWMAN"},
};

// How B reads the key again (Theirs: its element of the gone row);
// answers what it lists of employee 7302. A data set is opened as soon as
// B holds the element (Open).
using TReReadStep = std::function<std::string(ContextKeyRuleTest&, TDataContext* B,
                                              const Sys::Ref<IObjectEnumerable<Sys::TObject>>&, TEntityDataSet*,
                                              Sys::TObject* Theirs)>;

// The records of a data set that show employee 7302, after its Reload (a
// data set over a gone element alone closes as it hears of the settle).
std::string ReloadedRecords(TEntityDataSet* D) {
  std::string listed;
  if (D->Active()) D->Reload();
  if (!D->Active()) return listed;
  for (D->First(); !D->Eof(); D->Next())
    if (D->FieldByName(u"Empno")->AsInteger() == 7302)
      listed += "7302:" + D->FieldByName(u"Ename")->AsString().ToUtf8() + " ";
  D->Close();
  return listed;
}

struct TReRead {
  const char* Name;
  TReReadStep Act;
  // Whether the road lists the new row (a data set over the gone element
  // alone shows nothing once it is settled).
  bool Lists = true;
  TReReadStep Open = nullptr;
};

const TReRead kReReads[] = {
    {"a look-up with Reload",
     [](ContextKeyRuleTest& T, TDataContext* B, const Sys::Ref<IObjectEnumerable<Sys::TObject>>&, TEntityDataSet*,
        Sys::TObject*) {
       Sys::TObject* e = T.Get(B, TKind::Emp, 7302, true);
       return e ? std::to_string(T.Style->Key(TKind::Emp, e)) + ":" + T.Style->Name(TKind::Emp, e).ToUtf8() + " "
                : std::string("(none)");
     }},
    {"the list's Reload",
     [](ContextKeyRuleTest& T, TDataContext*, const Sys::Ref<IObjectEnumerable<Sys::TObject>>& Items,
        TEntityDataSet*, Sys::TObject*) {
       dynamic_cast<ICustomCollection<Sys::TObject>*>(Items.Get())->Reload();
       std::string listed;
       for (int i = 0; i < Items->Count(); ++i)
         if (T.Style->Key(TKind::Emp, Items->GetItem(i)) == 7302)
           listed += "7302:" + T.Style->Name(TKind::Emp, Items->GetItem(i)).ToUtf8() + " ";
       return listed;
     }},
    {"a data set's Reload of the list",
     [](ContextKeyRuleTest&, TDataContext*, const Sys::Ref<IObjectEnumerable<Sys::TObject>>&, TEntityDataSet* D,
        Sys::TObject*) { return ReloadedRecords(D); },
     true,
     [](ContextKeyRuleTest&, TDataContext* B, const Sys::Ref<IObjectEnumerable<Sys::TObject>>& Items,
        TEntityDataSet* D, Sys::TObject*) {
       D->SetContextProperty(B);
       D->SetSourceCollection(Items);
       D->Open();
       return std::string();
     }},
    {"a data set's Reload of the element",
     [](ContextKeyRuleTest&, TDataContext*, const Sys::Ref<IObjectEnumerable<Sys::TObject>>&, TEntityDataSet* D,
        Sys::TObject*) { return ReloadedRecords(D); },
     false,
     [](ContextKeyRuleTest&, TDataContext* B, const Sys::Ref<IObjectEnumerable<Sys::TObject>>&, TEntityDataSet* D,
        Sys::TObject* Theirs) {
       D->SetContextProperty(B);
       D->SetSourceObject(Theirs);
       D->Open();
       return std::string();
     }},
};

}  // namespace

TEST_P(ContextKeyRuleTest, AStoreUnderAKeyWhoseRowWentNamesTheNewRowInEveryContext) {
  if (!Conn) return;
  for (const TGone& gone : kGone) {
    for (const TStore& store : kStores) {
      for (const TReRead& reread : kReReads) {
        SCOPED_TRACE(std::string(gone.Name) + ", " + store.Name + ", " + reread.Name);
        Db->Reset();
        AddSpare();
        TOwned<TDataContext> a = NewContext(Conn);
        TOwned<TDataContext> b = NewContext(Conn);
        TOwned<TEntityDataSet> aSet(Sys::Make<TEntityDataSet>(nullptr));
        TOwned<TEntityDataSet> bSet(Sys::Make<TEntityDataSet>(nullptr));
        Sys::Ref<IObjectEnumerable<Sys::TObject>> theirList = AllEmps(b.get());
        Sys::TObject* theirs = Get(b.get(), TKind::Emp, 7302);
        ASSERT_NE(theirs, nullptr);
        if (reread.Open) reread.Open(*this, b.get(), theirList, bSet.get(), theirs);
        gone.Act(*this, a.get());

        Sys::TObject* ours = nullptr;
        EXPECT_EQ(MessageOf<Sys::Exception>([&] { ours = store.Act(*this, a.get(), aSet.get()); }), u"(no error)");
        ASSERT_NE(ours, nullptr);
        if (aSet->Active()) aSet->Close();
        const std::string name = String(store.Ename).ToUtf8();
        const std::string spare = store.MovesSpare ? "" : "7309:SPARE ";
        EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7302:" + name + " 7303:MARTIN " + spare);
        EXPECT_EQ(State(a.get(), ours), TEntityState::esNormal);
        EXPECT_EQ(Update(a.get(), ours), TUpdateState::usNone);
        // The row item of the gone row is settled as gone in B at once when
        // the store replaced it; else B settles it when it reads the key.
        if (gone.Unseen) {
          EXPECT_EQ(State(b.get(), theirs), TEntityState::esDeleted);
          EXPECT_EQ(Update(b.get(), theirs), TUpdateState::usNone);
        }
        {
          TOwned<TDataContext> c = NewContext(Conn);
          Sys::TObject* read = Get(c.get(), TKind::Emp, 7302);
          ASSERT_NE(read, nullptr);
          EXPECT_EQ(Style->Name(TKind::Emp, read), store.Ename);
        }

        // A's next change of its element is stored.
        Style->SetName(TKind::Emp, ours, u"NEWER");
        EXPECT_EQ(MessageOf<Sys::Exception>([&] { a->SubmitChanges(); }), u"(no error)");
        EXPECT_EQ(Update(a.get(), ours), TUpdateState::usNone);
        EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7302:NEWER 7303:MARTIN " + spare);

        // B reads the key again: its element of the gone row is settled as
        // gone, and the new row is listed once.
        std::string listed;
        EXPECT_EQ(
            MessageOf<Sys::Exception>([&] { listed = reread.Act(*this, b.get(), theirList, bSet.get(), theirs); }),
            u"(no error)");
        EXPECT_EQ(listed, reread.Lists ? "7302:NEWER " : "");
        EXPECT_EQ(State(b.get(), theirs), TEntityState::esDeleted);
        EXPECT_EQ(Update(b.get(), theirs), TUpdateState::usNone);
        // (Read again: B's element of a row whose key A changed shows the
        // key it read until it reads the row.)
        Sys::TObject* again = Get(b.get(), TKind::Emp, 7302, true);
        ASSERT_NE(again, nullptr);
        EXPECT_NE(again, theirs);
        EXPECT_EQ(Style->Name(TKind::Emp, again), u"NEWER");
        // B's next change of the new row is stored, and nothing else.
        Style->SetName(TKind::Emp, again, u"NEWEST");
        EXPECT_EQ(MessageOf<Sys::Exception>([&] { b->SubmitChanges(); }), u"(no error)");
        EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7302:NEWEST 7303:MARTIN " + spare);
      }
    }
  }
}

// B still holds its element of 7302 when A deleted the row and saved a new
// one under the key: B's change of its element names a row that is gone,
// so its update is refused, and the new row keeps what A stored.
TEST_P(ContextKeyRuleTest, AnElementOfAGoneRowIsNeverStoredOntoTheRowNowUnderItsKey) {
  if (!Conn) return;
  Db->Reset();
  TOwned<TDataContext> a = NewContext(Conn);
  TOwned<TDataContext> b = NewContext(Conn);
  Sys::TObject* theirs = Get(b.get(), TKind::Emp, 7302);
  ASSERT_NE(theirs, nullptr);
  a->DeleteAndSave(Get(a.get(), TKind::Emp, 7302), false);
  Sys::TObject* ours = a->CreateAttachedEntity(EmpType(), Sys::Variant(7302));
  Style->SetName(TKind::Emp, ours, u"NEWMAN");
  a->SubmitChanges();

  Style->SetName(TKind::Emp, theirs, u"WARDEN");
  EXPECT_EQ(MessageOf<EDataContextException>([&] { b->SubmitChanges(); }),
            u"[" + b->ClassName() + u"]\r\n\r\nCannot update " + EmpType()->Name() +
                u" (Empno = 7302): its row was deleted, or its key changed, since it was read");
  EXPECT_EQ(Update(b.get(), theirs), TUpdateState::usModified);
  EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7302:NEWMAN 7303:MARTIN ");
  // A re-read settles it as gone; then nothing is left to store.
  EXPECT_NE(Get(b.get(), TKind::Emp, 7302, true), theirs);
  EXPECT_EQ(State(b.get(), theirs), TEntityState::esDeleted);
  EXPECT_EQ(Update(b.get(), theirs), TUpdateState::usNone);
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { b->SubmitChanges(); }), u"(no error)");
  EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7302:NEWMAN 7303:MARTIN ");
}

INSTANTIATE_TEST_SUITE_P(Roads, ContextKeyRuleTest,
                         ::testing::Combine(::testing::Values("SQLite", "PostgreSQL", "MySQL", "Firebird"),
                                            ::testing::ValuesIn(EntityDataSetSupport::MappingStyles())),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param)) + "_" + std::get<1>(Info.param);
                         });
