// What settles an employee, in each mapping style, on SQLite, PostgreSQL,
// MariaDB and Firebird, read back past every context:
//  - a save writes only what the element changed, judged as its change is
//    found: the NULL JOB, SAL and HIREDATE that an element holds in members
//    that cannot be null stay NULL until the element gives them a value;
//  - a re-read of the row (a look-up with Reload, the context's Reload, an
//    entity data set's Reload) over a pending change drops it: nothing is
//    pending and the next submit stores nothing;
//  - a re-read that finds the row gone settles the element as gone: nothing
//    pending, no row of the context, and later submits store the rest.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "Data.DB.h"
#include "Ferrin.Cache.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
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

// Road and mapping style.
using TSettleParam = std::tuple<const char*, const char*>;

const Sys::TDateTime kHired = Sys::EncodeDate(1981, 2, 22);

class ContextSettleTest : public ::testing::TestWithParam<TSettleParam> {
 public:
  // Public: the tables of ways below drive the fixture.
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

  TOwned<TDataContext> NewContext(TEntityConnection* Connection) {
    return TOwned<TDataContext>(Style->NewContext(Connection));
  }
  Sys::TObject* Get(TDataContext* Context, int Key, bool Reload = false) {
    return Context->GetEntity(Style->TypeOf(TKind::Emp), Sys::Variant(Key), Reload);
  }
  TEntityState State(TDataContext* Context, Sys::TObject* Object) { return Context->ToCachedItem(Object)->EntityState(); }
  TUpdateState Update(TDataContext* Context, Sys::TObject* Object) {
    return Context->ToCachedItem(Object)->UpdateState();
  }
  // Whether the element has a change to store: marked, or (a plain object
  // written directly) found by comparison with its row.
  bool Pending(TDataContext* Context, Sys::TObject* Object) {
    TCachedItem* item = Context->ToCachedItem(Object);
    return item->UpdateState() == TUpdateState::usModified || Context->GetCacheManager()->CheckModified(item);
  }

  // "ENAME JOB SAL HIREDATE" of employee Key as the database holds them,
  // read through the second connection: "-" for NULL, the date as its
  // day number.
  std::string Columns(int Key) {
    const auto q = [this](const char16_t* Name) { return Db->Q(Name); };
    Sys::Ref<IFRCursor> c = Db->Second()->ExecuteCursor(
        u"select " + q(u"ENAME") + u", " + q(u"JOB") + u", " + q(u"SAL") + u", " + q(u"HIREDATE") + u" from " +
            q(u"EMP") + u" where " + q(u"EMPNO") + u" = " + Sys::IntToStr(int64_t{Key}),
        nullptr);
    if (c->Eof()) return "(no row)";
    std::string text;
    for (int i = 0; i < 4; ++i) {
      Data::TField* f = c->Fields()->Fields(i);
      std::string value = "-";
      if (!f->IsNull()) {
        if (i < 2) {
          value = "'" + f->AsString().ToUtf8() + "'";
        } else {
          char number[32];
          std::snprintf(number, sizeof number, "%g", i == 2 ? f->AsFloat() : static_cast<double>(f->AsDateTime()));
          value = number;
        }
      }
      text += (i ? " " : "") + value;
    }
    return text;
  }

  TestSupport::TTempFolder Folder;
  TCodeModel* CodeModel = nullptr;
  std::unique_ptr<TStyle> Style;
  std::unique_ptr<TDatabase> Db;
  TEntityConnection* Conn = nullptr;
};

// The ways a change of employee 7302 is saved: the context's submit, a save
// of the element alone, or the post of an entity data set that shows it,
// with SaveOnPost on (the post writes the name).
struct TSaveWay {
  const char* Name;
  std::function<void(ContextSettleTest&, TDataContext*, TEntityDataSet*, Sys::TObject*, const String&)> Rename;
};

const TSaveWay kSaveWays[] = {
    {"submit",
     [](ContextSettleTest& T, TDataContext* C, TEntityDataSet*, Sys::TObject* E, const String& Name) {
       T.Style->SetName(TKind::Emp, E, Name);
       C->SubmitChanges();
     }},
    {"save",
     [](ContextSettleTest& T, TDataContext* C, TEntityDataSet*, Sys::TObject* E, const String& Name) {
       T.Style->SetName(TKind::Emp, E, Name);
       C->SaveEntity(E, false);
     }},
    {"post with SaveOnPost",
     [](ContextSettleTest&, TDataContext* C, TEntityDataSet* D, Sys::TObject* E, const String& Name) {
       D->SetContextProperty(C);
       D->SetSourceObject(E);
       D->Open();
       D->Edit();
       D->FieldByName(u"Ename")->SetAsString(Name);
       D->Post();
     }},
};

}  // namespace

// Employee 7302 (WARD) holds NULL in JOB, SAL and HIREDATE. A save of
// another change leaves them NULL; one the element gave a value stores that
// value alone. Nothing is pending afterwards, and a submit stores nothing
// more.
TEST_P(ContextSettleTest, ASaveWritesOnlyWhatTheElementChanged) {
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
    for (const TSaveWay& way : kSaveWays) {
      SCOPED_TRACE(std::string(c.Name) + ", " + way.Name);
      Db->Reset();
      ASSERT_EQ(Columns(7302), "'WARD' - - -");
      TOwned<TDataContext> context = NewContext(Conn);
      TOwned<TEntityDataSet> dataSet(Sys::Make<TEntityDataSet>(nullptr));
      Sys::TObject* ward = Get(context.get(), 7302);
      ASSERT_NE(ward, nullptr);
      // Read, the element has nothing to store: a look-up and a submit
      // find no change.
      EXPECT_EQ(Get(context.get(), 7302), ward);
      EXPECT_EQ(Update(context.get(), ward), TUpdateState::usNone);
      if (c.Attribute) Style->SetEmpValue(ward, c.Attribute, c.Value);
      way.Rename(*this, context.get(), dataSet.get(), ward, u"ROSS");
      EXPECT_EQ(Columns(7302), c.Stored);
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

// A new element writes what it holds: the members that cannot be null
// store their values, empty or zero.
TEST_P(ContextSettleTest, AnInsertWritesWhatTheElementHolds) {
  if (!Conn) return;
  Db->Reset();
  TOwned<TDataContext> context = NewContext(Conn);
  Sys::TObject* e = context->CreateAttachedEntity(Style->TypeOf(TKind::Emp), Sys::Variant(7401));
  Style->SetName(TKind::Emp, e, u"NEW");
  Style->SetEmpValue(e, u"Sal", Sys::Variant(800.0));
  context->SubmitChanges();
  const std::string stored = Columns(7401);
  // The name and the salary; an entity leaves the job and the date it was
  // never given NULL, a plain object writes the empty text (stored as NULL
  // where the engine takes it so) and the zero date it holds.
  EXPECT_EQ(stored.substr(0, 5), "'NEW'");
  EXPECT_NE(stored.find(" 800"), std::string::npos) << stored;
  EXPECT_EQ(Update(context.get(), e), TUpdateState::usNone);
}

// Employee 7302 is changed and left pending; a re-read of its row drops
// the change on every road, in every style.
TEST_P(ContextSettleTest, AReReadOverAPendingChangeSettlesIt) {
  if (!Conn) return;
  const struct {
    const char* Name;
    std::function<void(ContextSettleTest&, TDataContext*, TEntityDataSet*, Sys::TObject*)> Change;
  } changes[] = {
      {"written directly",
       [](ContextSettleTest& T, TDataContext*, TEntityDataSet*, Sys::TObject* E) {
         T.Style->SetName(TKind::Emp, E, u"ROSS");
       }},
      {"written directly and looked up",
       [](ContextSettleTest& T, TDataContext* C, TEntityDataSet*, Sys::TObject* E) {
         T.Style->SetName(TKind::Emp, E, u"ROSS");
         T.Style->SetEmpValue(E, u"Sal", Sys::Variant(1999.0));
         EXPECT_EQ(T.Get(C, 7302), E);
       }},
      {"posted by a data set without SaveOnPost, then looked up",
       [](ContextSettleTest& T, TDataContext* C, TEntityDataSet* D, Sys::TObject* E) {
         D->Edit();
         D->FieldByName(u"Ename")->SetAsString(u"ROSS");
         D->Post();
         EXPECT_EQ(T.Get(C, 7302), E);
       }},
  };
  const struct {
    const char* Name;
    bool Collection;  // the data set shows a collection of every employee, else the element alone
    bool ByDataSet;   // the data set reads the row again itself, and so shows it
    std::function<void(ContextSettleTest&, TDataContext*, TEntityDataSet*, Sys::TObject*)> ReRead;
  } rereads[] = {
      {"a look-up with Reload", true, false,
       [](ContextSettleTest& T, TDataContext* C, TEntityDataSet*, Sys::TObject* E) { EXPECT_EQ(T.Get(C, 7302, true), E); }},
      {"the context's Reload", true, false,
       [](ContextSettleTest&, TDataContext* C, TEntityDataSet*, Sys::TObject* E) { C->Reload(E); }},
      {"the data set's Reload of its collection", true, true,
       [](ContextSettleTest&, TDataContext*, TEntityDataSet* D, Sys::TObject*) { D->Reload(); }},
      {"the data set's Reload of its element", false, true,
       [](ContextSettleTest&, TDataContext*, TEntityDataSet* D, Sys::TObject*) { D->Reload(); }},
  };
  for (const auto& change : changes) {
    for (const auto& reread : rereads) {
      SCOPED_TRACE(std::string(change.Name) + ", " + reread.Name);
      Db->Reset();
      const std::string before = Db->AllRows();
      TOwned<TDataContext> context = NewContext(Conn);
      TOwned<TEntityDataSet> dataSet(Sys::Make<TEntityDataSet>(nullptr));
      Sys::TObject* ward = Get(context.get(), 7302);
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

// This context read employee 7302 and renamed it; another session deleted
// its row meanwhile, so the submit is refused. A re-read that finds the row
// gone settles the element as gone: nothing is pending, it is no row of the
// context, and the next change is stored.
TEST_P(ContextSettleTest, AReReadThatFindsTheRowGoneSettlesTheElementAsGone) {
  if (!Conn) return;
  const struct {
    const char* Name;
    std::function<void(ContextSettleTest&, TDataContext*, TEntityDataSet*, Sys::TObject*)> ReRead;
  } rereads[] = {
      {"a look-up with Reload",
       [](ContextSettleTest& T, TDataContext* C, TEntityDataSet*, Sys::TObject*) {
         EXPECT_EQ(T.Get(C, 7302, true), nullptr);
       }},
      {"the context's Reload", [](ContextSettleTest&, TDataContext* C, TEntityDataSet*, Sys::TObject* E) { C->Reload(E); }},
      {"the data set's Reload of its element",
       [](ContextSettleTest&, TDataContext* C, TEntityDataSet* D, Sys::TObject* E) {
         D->SetContextProperty(C);
         D->SetSourceObject(E);
         D->Open();
         D->Reload();
       }},
  };
  for (bool pending : {true, false}) {
    for (const auto& reread : rereads) {
      SCOPED_TRACE(std::string(pending ? "renamed, " : "unchanged, ") + reread.Name);
      Db->Reset();
      TOwned<TDataContext> context = NewContext(Conn);
      TOwned<TEntityDataSet> dataSet(Sys::Make<TEntityDataSet>(nullptr));
      Sys::TObject* ward = Get(context.get(), 7302);
      Sys::TObject* king = Get(context.get(), 7101);
      {
        TOwned<TDataContext> other = NewContext(Db->Second());
        other->DeleteAndSave(Get(other.get(), 7302), false);
      }
      if (pending) {
        Style->SetName(TKind::Emp, ward, u"WARDEN");
        EXPECT_NE(MessageOf<EDataContextException>([&] { context->SubmitChanges(); }), u"(no error)");
      }

      reread.ReRead(*this, context.get(), dataSet.get(), ward);
      EXPECT_EQ(State(context.get(), ward), TEntityState::esDeleted);
      EXPECT_EQ(Update(context.get(), ward), TUpdateState::usNone);
      EXPECT_EQ(Get(context.get(), 7302), nullptr);
      if (dataSet->Active()) dataSet->Close();
      Style->SetName(TKind::Emp, king, u"KONG");
      context->SubmitChanges();
      EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KONG 7301:ALLEN 7303:MARTIN ");
      EXPECT_EQ(Update(context.get(), king), TUpdateState::usNone);
      // A reject has nothing left to bring back.
      context->RejectChanges();
      EXPECT_EQ(State(context.get(), ward), TEntityState::esDeleted);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ContextSettleTest,
                         ::testing::Combine(::testing::Values("SQLite", "PostgreSQL", "MySQL", "Firebird"),
                                            ::testing::ValuesIn(EntityDataSetSupport::MappingStyles())),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param)) + "_" + std::get<1>(Info.param);
                         });
