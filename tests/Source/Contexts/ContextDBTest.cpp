// The database context's row writes on real servers: inserts with the
// identity read back, updates and deletes of a session's items, the key
// generators' last values, and the one-transaction submit that leaves the
// database and the caches untouched when a statement fails. An edit on
// another thread during a submit is ContextDBConcurrencyTest's.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "ContextDBTestSupport.h"
#include "Data.DB.Fields.h"
#include "Ferrin.Cache.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "Platform/DbRoads.h"
#include "SchemaModel.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::MessageOf;

namespace {

using ContextDBTestSupport::DBContextWriteTest;
using ContextDBTestSupport::ItemOf;
using ContextDBTestSupport::TDeptType;
using ContextDBTestSupport::TListFree;
using ContextDBTestSupport::TListHolder;
using ContextDBTestSupport::TSession;

// Model builders set an attribute's synchronization.
struct TAttributeFacts : TMappedMetaType {
  using TMappedMetaType::SetAttributeAutoSync;
};

// Keys the application hands out (500, 501, ...) as each row is inserted.
class TCountingGenerator : public TMetaKeyGenerator {
 public:
  TCountingGenerator(TMetaModel* M, TMetaAttribute* A)
      : TMetaKeyGenerator(M, nullptr, u"DeptCounting", A, TGeneratorType::gtCustom, TGeneratorFires::gfOnInsert) {}

 protected:
  bool InternalGenerate(IKeyGeneratorContext*, TFRValue*& Value) override {
    CreateValue(Value);
    Value->SetAsInteger(FNext++);
    return true;
  }

 private:
  int FNext = 500;
};

TEST_P(DBContextWriteTest, InsertReadsTheIdentityBackUpdateAndDeleteUseTheStoredKey) {
  if (!Conn) return;
  TSession session(DB);
  TEntity* first = session.New(Dept);
  Name(first)->SetAsString(u"SALES");
  first->Save(false);
  TEntity* second = session.New(Dept);
  Name(second)->SetAsString(u"LAB");
  second->Save(false);
  const int id = No(first)->AsInteger();
  EXPECT_GT(id, 0);
  EXPECT_EQ(No(second)->AsInteger(), id + 1);
  const std::string a = std::to_string(id) + ":", b = std::to_string(id + 1) + ":";
  EXPECT_EQ(Rows(), a + "SALES " + b + "LAB ");
  // The shared row item holds the identity too.
  TCachedItem* row = ItemOf(first)->Parent();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(No(row->AsEntity())->AsInteger(), id);
  EXPECT_EQ(RowOf(id), row);

  // An edited key: the WHERE clause takes the stored one.
  ItemOf(first)->Edit();
  No(first)->SetAsInteger(id + 50);
  Name(first)->SetAsString(u"MARKETING");
  first->Save(false);
  EXPECT_EQ(Rows(), b + "LAB " + std::to_string(id + 50) + ":MARKETING ");
  EXPECT_EQ(Name(row->AsEntity())->AsString(), u"MARKETING");

  ItemOf(second)->Delete();
  second->Save(false);
  EXPECT_EQ(Rows(), std::to_string(id + 50) + ":MARKETING ");

  // Free-form rows have no table to write to.
  Sys::Ref<ISQLStatement> all = DB->GetMetaTypeStatement(Dept, true);
  Sys::Ref<IFRCursor> shapeCursor = Conn->ExecuteCursor(all.Get());
  TUnmappedMetaType* shape = DB->GetUnmappedMetaType(shapeCursor.Get());
  shapeCursor = nullptr;
  std::unique_ptr<TCachedItemList, TListFree> free(DB->GetCachedItemsByStatement(shape, all.Get(), false));
  ASSERT_EQ(free->Count(), 1);
  TWrittenRow written;
  EXPECT_EQ(MessageOf<EEntityException>([&] { DB->InsertItem(free->Items(0), written); }),
            u"[TDBContext]\r\n\r\nThe " + shape->ClassName() + u" metatype is not a TMappedMetaType descendant");
}

// A session's copy of a row read just now is filed under its own key; so is
// a later session's copy once the first stored a new key for the row.
TEST_P(DBContextWriteTest, ASessionsCopyOfARowIsFoundByItsOwnKey) {
  if (!Conn) return;
  InsertRow(10, "A");
  InsertRow(20, "B");
  TListHolder rows(DB->GetCachedItemsByStatement(Dept, DB->GetMetaTypeStatement(Dept, true).Get(), false));
  ASSERT_EQ(rows->Count(), 2);
  // The load filed its row items where a lookup by key finds them.
  EXPECT_EQ(RowOf(10), rows->Items(0));
  EXPECT_EQ(RowOf(20), rows->Items(1));
  auto found = [&](TSession& S, int No) {
    TPrimaryKey key(Dept);
    key.Values()->GetValue(0)->SetAsInteger(No);
    return S.Cache(Dept)->FindByPrimaryKey(&key);
  };
  TSession first(DB);
  TCachedItem* a = first.Load(rows->Items(0));
  TCachedItem* b = first.Load(rows->Items(1));
  EXPECT_EQ(found(first, 10), a);
  EXPECT_EQ(found(first, 20), b);
  a->Edit();
  No(a->AsEntity())->SetAsInteger(30);
  a->AsEntity()->Save(false);
  EXPECT_EQ(Rows(), "20:B 30:A ");
  TSession second(DB);
  TCachedItem* again = second.Load(rows->Items(0));
  EXPECT_EQ(No(again->AsEntity())->AsInteger(), 30);
  EXPECT_EQ(found(second, 30), again);
  EXPECT_EQ(found(second, 10), nullptr);
}

// New rows whose key the database makes all hold the same unset key until
// they are stored: several wait for one submit, and each is found by the
// key read back afterwards.
TEST_P(DBContextWriteTest, SeveralNewRowsAwaitTheirIdentityInOneSubmit) {
  if (!Conn) return;
  TSession session(DB);
  std::vector<TEntity*> news;
  for (const char16_t* name : {u"SALES", u"LAB", u"OPERATIONS"}) {
    news.push_back(session.New(Dept));
    Name(news.back())->SetAsString(name);
  }
  TListHolder list(session.Manager->GetSubmitList());
  ASSERT_EQ(list->Count(), 3);
  DB->SubmitItems(list.get());
  const int id = No(news[0])->AsInteger();
  std::string want;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(No(news[i])->AsInteger(), id + i);
    EXPECT_EQ(ItemOf(news[i])->EntityState(), TEntityState::esNormal);
    // Filed by the key read back, in the session and in the row cache.
    TPrimaryKey key(Dept);
    key.Values()->GetValue(0)->SetAsInteger(id + i);
    EXPECT_EQ(session.Cache(Dept)->FindByPrimaryKey(&key), ItemOf(news[i]));
    EXPECT_EQ(RowOf(id + i), ItemOf(news[i])->Parent());
    want += std::to_string(id + i) + ":" + Name(news[i])->AsString().ToUtf8() + " ";
  }
  EXPECT_EQ(Rows(), want);
}

// Rows of one shape share an insert statement: each row must carry its own
// values, and a row that sets other columns must not take the columns of
// the rows before it.
TEST_P(DBContextWriteTest, RowsOfAlternatingShapesEachWriteTheirOwnColumns) {
  if (!Conn) return;
  TSession session(DB);
  std::string want;
  for (int i = 0; i < 5; ++i) {
    TEntity* e = session.New(Dept);
    const std::string value = std::to_string(i);
    e->Attributes()->Items(i % 2 ? 2 : 1)->SetAsString(String::FromUtf8(value));
    e->Save(false);
    want += (i % 2 ? "-/" + value : value + "/-") + " ";
  }
  Sys::Ref<IFRCursor> c = Conn->ExecuteCursor(u"select " + Q(u"DNAME") + u", " + Q(u"LOC") + u" from " +
                                                  Q(u"DEPT") + u" order by " + Q(u"DEPTNO"),
                                              nullptr);
  std::string rows;
  auto text = [](Data::TField* F) { return F->IsNull() ? std::string("-") : F->AsString().ToUtf8(); };
  for (; !c->Eof(); c->Next()) rows += text(c->Fields()->Fields(0)) + "/" + text(c->Fields()->Fields(1)) + " ";
  EXPECT_EQ(rows, want);
}

// A row of a shape met before reuses what the first row of that shape
// found out, as long as the model stands still: a row of another shape in
// between keeps its own columns, and a synchronization or a generator
// changed between two submits of one shape is obeyed by the next row.
TEST_P(DBContextWriteTest, RowsOfOneShapeFollowTheModelsChangesBetweenSubmits) {
  if (!Conn) return;
  TSession session(DB);
  // New rows, each setting one column, submitted together.
  auto submit = [&](std::vector<std::pair<int, const char16_t*>> Values) {
    std::vector<TEntity*> news;
    for (const auto& [column, value] : Values) {
      news.push_back(session.New(Dept));
      news.back()->Attributes()->Items(column)->SetAsString(value);
    }
    TListHolder list(session.Manager->GetSubmitList());
    DB->SubmitItems(list.get());
    return news;
  };
  auto rows = [&] {
    Sys::Ref<IFRCursor> c = Conn->ExecuteCursor(u"select " + Q(u"DEPTNO") + u", " + Q(u"DNAME") + u", " + Q(u"LOC") +
                                                    u" from " + Q(u"DEPT") + u" order by 1",
                                                nullptr);
    auto text = [](Data::TField* F) { return F->IsNull() ? std::string("-") : F->AsString().ToUtf8(); };
    std::string out;
    for (; !c->Eof(); c->Next())
      out += std::to_string(c->Fields()->Fields(0)->AsInteger()) + ":" + text(c->Fields()->Fields(1)) + "/" +
             text(c->Fields()->Fields(2)) + " ";
    return out;
  };

  // Dname, Loc, Dname: the third row neither takes the second's columns nor
  // loses its identity read back.
  const std::vector<TEntity*> first = submit({{1, u"A"}, {2, u"X"}, {1, u"B"}});
  const int id = No(first[0])->AsInteger();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(No(first[i])->AsInteger(), id + i);
  const std::string a = std::to_string(id) + ":A/- " + std::to_string(id + 1) + ":-/X " + std::to_string(id + 2) +
                        ":B/- ";
  EXPECT_EQ(rows(), a);

  // Loc synchronized on insert: a row setting only Dname again reads the
  // column's default back, or is refused where the dialect cannot.
  TMetaAttribute* loc = Dept->A(u"Loc");
  TAttributeFacts::SetAttributeAutoSync(loc, TAutoSync::asOnInsert);
  // Rows that leave Loc out get the column's default from now on.
  std::string fill = "HERE";
  if (std::string(GetParam()) == "SQLite") {
    TEntity* refused = session.New(Dept);
    Name(refused)->SetAsString(u"C");
    TListHolder list(session.Manager->GetSubmitList());
    EXPECT_EQ(MessageOf<EEntityException>([&] { DB->SubmitItems(list.get()); }),
              u"[TDBContext]\r\n\r\nAutoSync is not supported in SQLite");
    EXPECT_EQ(ItemOf(refused)->EntityState(), TEntityState::esNew);
    TAttributeFacts::SetAttributeAutoSync(loc, TAutoSync::asNever);
    DB->SubmitItems(list.get());
    fill = "-";
  } else {
    Conn->ExecuteSQL(u"alter table " + Q(u"DEPT") + u" alter column " + Q(u"LOC") + u" set default 'HERE'", nullptr);
    const std::vector<TEntity*> synced = submit({{1, u"C"}});
    EXPECT_EQ(No(synced[0])->AsInteger(), id + 3);
    EXPECT_EQ(synced[0]->Attributes()->Items(2)->AsString(), u"HERE");
    TAttributeFacts::SetAttributeAutoSync(loc, TAutoSync::asNever);
  }
  const std::string b = std::to_string(id + 3) + ":C/" + fill + " ";
  EXPECT_EQ(rows(), a + b);

  // Without a generator no key is asked for (the table still numbers the
  // row); then the key comes from the application's generator, which fires
  // for the next rows of that shape, and is written.
  Sys::Free(Dept->A(u"Deptno")->KeyGenerator());
  submit({{1, u"F"}});
  const std::string c = std::to_string(id + 4) + ":F/" + fill + " ";
  EXPECT_EQ(rows(), a + b + c);
  Sys::Make<TCountingGenerator>(Model, Dept->A(u"Deptno"));
  const std::vector<TEntity*> counted = submit({{1, u"D"}, {1, u"E"}});
  EXPECT_EQ(No(counted[0])->AsInteger(), 500);
  EXPECT_EQ(No(counted[1])->AsInteger(), 501);
  EXPECT_EQ(rows(), a + b + c + "500:D/" + fill + " 501:E/" + fill + " ");
}

// An attribute with a value cannot join a type while entities of it live:
// their records are laid out without it. The entity made before is
// inserted as it was; once the type's entities are gone the attribute may
// join.
TEST_P(DBContextWriteTest, AnAttributeWithAValueIsRefusedWhileTheTypeHasEntities) {
  if (!Conn) return;
  auto later = [&] {
    return Sys::Make<TMappedAttribute>(Dept, u"Later", DataTypes::Integer,
                                       TMetaAttributeArgs{.MappedName = u"LATER", .CanBeNull = true});
  };
  {
    TSession session(DB);
    TEntity* early = session.New(Dept);
    No(early)->SetAsInteger(70);
    Name(early)->SetAsString(u"EARLY");
    EXPECT_EQ(MessageOf<EMetaDataException>(later),
              u"An attribute with a value cannot be added to a meta type that has entities\r\nMeta type: Dept\r\n"
              u"Attribute: Later");
    EXPECT_EQ(Dept->MetaAttributes()->Find(u"Later"), nullptr);
    TListHolder list(session.Manager->GetSubmitList());
    DB->SubmitItems(list.get());
    EXPECT_EQ(ItemOf(early)->EntityState(), TEntityState::esNormal);
    EXPECT_EQ(Rows(), "70:EARLY ");
  }
  DB->ClearCache();
  EXPECT_EQ(later()->MetaType(), Dept);
}

TEST_P(DBContextWriteTest, AFailingStatementInTheSubmitLeavesDatabaseAndCachesAsBefore) {
  if (!Conn) return;
  InsertRow(10, "ACCOUNTING");
  InsertRow(20, "RESEARCH");
  InsertRow(40, "OPERATIONS");
  const std::string before = Rows();
  TSession session(DB);
  TCachedItem* row10 = RowOf(10);
  TCachedItem* row20 = RowOf(20);
  TCachedItem* edited = session.Load(row10);
  edited->Edit();
  Name(edited->AsEntity())->SetAsString(u"FINANCE");
  TCachedItem* gone = session.Load(row20);
  gone->Delete();
  // The server refuses this one: its key is taken (by a row this session
  // has not read).
  TEntity* clash = session.New(Dept);
  No(clash)->SetAsInteger(40);
  Name(clash)->SetAsString(u"CLASH");

  TListHolder list(session.Manager->GetSubmitList());
  ASSERT_EQ(list->Count(), 3);
  EXPECT_THROW(DB->SubmitItems(list.get()), Sys::Exception);
  EXPECT_FALSE(Conn->InTransaction());
  EXPECT_EQ(Rows(), before);
  // Every item is still pending; the row items are as read.
  for (TCachedItem* item : {edited, gone, ItemOf(clash)}) {
    SCOPED_TRACE(Name(item->AsEntity())->AsString().ToUtf8());
    EXPECT_EQ(item->UpdateState(), TUpdateState::usModified);
  }
  EXPECT_EQ(edited->EntityState(), TEntityState::esNormal);
  EXPECT_EQ(gone->EntityState(), TEntityState::esDeleted);
  EXPECT_EQ(ItemOf(clash)->EntityState(), TEntityState::esNew);
  EXPECT_EQ(row20->EntityState(), TEntityState::esNormal);
  EXPECT_EQ(Name(row10->AsEntity())->AsString(), u"ACCOUNTING");
  EXPECT_EQ(RowOf(10), row10);

  // Mended, the same list goes through and every item completes.
  No(clash)->SetAsInteger(30);
  list.reset(session.Manager->GetSubmitList());
  DB->SubmitItems(list.get());
  EXPECT_EQ(Rows(), "10:FINANCE 30:CLASH 40:OPERATIONS ");
  EXPECT_EQ(Name(row10->AsEntity())->AsString(), u"FINANCE");
  EXPECT_EQ(row20->EntityState(), TEntityState::esDeleted);
  EXPECT_EQ(ItemOf(clash)->EntityState(), TEntityState::esNormal);
  for (TCachedItem* item : {edited, ItemOf(clash)}) EXPECT_EQ(item->UpdateState(), TUpdateState::usNone);
}

// A key the application sets on a new entity is kept whatever generator
// fires on insert: an identity column takes the value written and reads it
// back, and a table generator serves only the rows whose key is unset, on
// the general road (a row's first shape) and on the planned one (the same
// shape again) alike.
TEST_P(DBContextWriteTest, AKeySetByHandIsKeptWhereAGeneratorFiresOnInsert) {
  if (!Conn) return;
  {
    SCOPED_TRACE("identity");
    TSession session(DB);
    TEntity* given = session.New(Dept);
    No(given)->SetAsInteger(77);
    Name(given)->SetAsString(u"GIVEN");
    given->Save(false);
    EXPECT_EQ(No(given)->AsInteger(), 77);
    EXPECT_EQ(Rows(), "77:GIVEN ");
    TPrimaryKey key(Dept);
    key.Values()->GetValue(0)->SetAsInteger(77);
    EXPECT_EQ(session.Cache(Dept)->FindByPrimaryKey(&key), ItemOf(given));
    Conn->ExecuteSQL(u"delete from " + Q(u"DEPT"), nullptr);
  }
  SCOPED_TRACE("table");
  TMetaModel* model = Sys::Make<TMetaModel>(u"DBContextHandKeys");
  auto* dept = Sys::Make<TDeptType>(model);
  Sys::Make<TTableMetaKeyGenerator>(model, u"DeptTable", dept->A(u"Deptno"), TGeneratorFires::gfOnInsert);
  {
    TDBContext* db = DBContextManager()->AllocDBContext(model, Conn);
    TSession session(db);
    std::vector<TEntity*> news;
    for (const int no : {0, 90, 91, 0, 95}) {
      TEntity* e = session.New(dept);
      if (no) No(e)->SetAsInteger(no);
      Name(e)->SetAsString(no ? u"GIVEN" : u"MADE");
      news.push_back(e);
    }
    TListHolder list(session.Manager->GetSubmitList());
    db->SubmitItems(list.get());
    std::vector<int> keys;
    for (TEntity* e : news) keys.push_back(No(e)->AsInteger());
    EXPECT_EQ(keys, (std::vector<int>{1, 90, 91, 92, 95}));
    EXPECT_EQ(Rows(), "1:MADE 90:GIVEN 91:GIVEN 92:MADE 95:GIVEN ");
  }
  Sys::Free(model);
}

TEST_P(DBContextWriteTest, AGeneratorNeverIssuesLessThanItsLastValuePlusOne) {
  if (!Conn) return;
  TMetaModel* model = Sys::Make<TMetaModel>(u"DBContextGenerators");
  auto* dept = Sys::Make<TDeptType>(model);
  Sys::Make<TCustomMetaKeyGenerator>(model, u"DeptCustom", dept->A(u"Deptno"), TGeneratorFires::gfOnInsert);
  TDBContext* db = DBContextManager()->AllocDBContext(model, Conn);
  // The application answers the same value every time (a lagging source).
  int answer = 7;
  TGetGeneratorValueProc same = [&](TMetaAttribute*, TFRValue* Value, bool& Success) {
    Value->SetAsInteger(answer);
    Success = true;
  };
  TValueHolder value(TFRValue::CreateValue(DataTypes::Integer));
  std::vector<int> issued;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(db->NextGeneratorValue(dept->A(u"Deptno"), value.get(), same));
    issued.push_back(value->AsInteger());
  }
  // A source that moves ahead is followed.
  answer = 20;
  ASSERT_TRUE(db->NextGeneratorValue(dept->A(u"Deptno"), value.get(), same));
  issued.push_back(value->AsInteger());
  EXPECT_EQ(issued, (std::vector<int>{7, 8, 9, 20}));
  // A refusal leaves the box as it was.
  TGetGeneratorValueProc refuse = [](TMetaAttribute*, TFRValue*, bool& Success) { Success = false; };
  EXPECT_FALSE(db->NextGeneratorValue(dept->A(u"Deptno"), value.get(), refuse));
  EXPECT_EQ(value->AsInteger(), 20);
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { db->NextGeneratorValue(dept->A(u"Dname"), value.get()); }),
            u"[TDBContext]\r\n\r\nKey generator is not found for Dept.Dname");
  Sys::Free(model);
}

INSTANTIATE_TEST_SUITE_P(Servers, DBContextWriteTest, ::testing::Values("SQLite", "PostgreSQL", "MariaDB"),
                         [](const auto& Info) { return std::string(Info.param); });

}  // namespace
