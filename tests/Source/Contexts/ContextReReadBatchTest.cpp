// The rows a re-read missed, read again together (TDBContext::ReadRowsAgain)
// on SQLite, the statements counted: as many keys a statement as the
// engine binds (949 keys of one attribute: 949 missed rows take one ask,
// 950 two), and the rows of a hierarchy's types by one statement a type,
// however their keys interleave. A table-per-type derived type is asked for
// by its base table's key: a re-read of its rows another program deleted
// runs and settles them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "CountingProvider.h"
#include "DataContextSupport.h"
#include "Ferrin.Cache.h"
#include "Ferrin.Collections.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.MetaData.h"
#include "Platform/DbRoads.h"
#include "SchemaModel.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;

namespace {

using CountingProvider::OpenedQueries;
using CountingProvider::TCountingProvider;
using DataContextSupport::TEntityDataContext;
using DbRoads::TOwned;
using TCollection = Sys::Ref<IObjectEnumerable<Sys::TObject>>;

class ContextReReadBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataProviderManager()->RegisterDataProvider(TCountingProvider::StaticMeta());
    Db = std::make_unique<DataContextSupport::TDemoDatabase>("SQLite", Model, Folder, "batch",
                                                             TCountingProvider::ProviderName());
  }
  void TearDown() override {
    Db.reset();
    DataProviderManager()->UnRegisterDataProvider(TCountingProvider::StaticMeta());
  }
  void Run(const String& SQL) { Db->Run(SQL); }
  String Q(const String& Name) { return Db->Q(Name); }
  // A context over database contexts freed, so that it reads every row.
  TOwned<TEntityDataContext> NewContext() {
    DBContextManager()->FreeDBContexts(Db->Conn);
    return TOwned<TEntityDataContext>(Sys::Make<TEntityDataContext>(&Model, Db->Conn));
  }
  // The statements a collection's Reload sends.
  static int Reloads(const TCollection& Collection) {
    const int before = OpenedQueries;
    dynamic_cast<ICustomCollection<Sys::TObject>*>(Collection.Get())->Reload();
    return OpenedQueries - before;
  }

  // Members 1 ANN, 2 BOB, 3 CY, 4 DOT; members 1 to 3 are pupils (of MIT,
  // ETH, EPFL), with a table of their own joined to the members' by a link
  // column named apart from the members' key (PUPILS.MEMBER_ID to
  // MEMBERS.ID).
  std::pair<TMetaType*, TMetaType*> MembersAndPupils() {
    using SchemaModel::TAttr;
    constexpr DataTypeCode Int = DataTypes::Integer, Str = DataTypes::String;
    SchemaModel::TRowType* member = SchemaModel::TypeOf(
        &Model, u"MEMBERS", u"Member", {{u"Id", u"ID", Int, false}, {u"Name", u"NAME", Str, true, 20}}, 1,
        [](SchemaModel::TRowType* t) { Sys::Make<TMetaTypeInheritanceTPT>(t, nullptr, nullptr); });
    SchemaModel::TRowType* pupil = SchemaModel::TypeOf(
        &Model, u"PUPILS", u"Pupil",
        {{u"Id", u"ID", Int, false, NotGiven, NotGiven, {}, false},
         {u"Name", u"NAME", Str, true, 20, NotGiven, {}, false},
         {u"MemberId", u"MEMBER_ID", Int, false},
         {u"School", u"SCHOOL", Str, true, 20}},
        1, [&](SchemaModel::TRowType* t) {
          auto* join = Sys::Make<TMetaAssociationOneToOne>(
              &Model, u"Pupil.Member", member, ToMetaAttributeArray(member->A(u"Id")), u"Member.Pupil", t,
              ToMetaAttributeArray(t->A(u"MemberId")), TSaveRule::srCascade, TDeleteRule::drCascade);
          Sys::Make<TMetaTypeInheritanceTPT>(t, member, join);
        });
    Run(u"create table " + Q(u"MEMBERS") + u" (" + Q(u"ID") + u" integer not null primary key, " + Q(u"NAME") +
        u" varchar(20))");
    Run(u"create table " + Q(u"PUPILS") + u" (" + Q(u"MEMBER_ID") + u" integer not null primary key, " + Q(u"SCHOOL") +
        u" varchar(20))");
    for (const char16_t* row : {u"1, 'ANN'", u"2, 'BOB'", u"3, 'CY'", u"4, 'DOT'"})
      Run(u"insert into " + Q(u"MEMBERS") + u" (" + Q(u"ID") + u", " + Q(u"NAME") + u") values (" + row + u")");
    for (const char16_t* row : {u"1, 'MIT'", u"2, 'ETH'", u"3, 'EPFL'"})
      Run(u"insert into " + Q(u"PUPILS") + u" (" + Q(u"MEMBER_ID") + u", " + Q(u"SCHOOL") + u") values (" + row + u")");
    return {member, pupil};
  }

  TestSupport::TTempFolder Folder;
  SchemaModel::TSchemaModel Model{SchemaModel::pDemo | SchemaModel::pHierarchies, {}, u"ReReadBatch"};
  std::unique_ptr<DataContextSupport::TDemoDatabase> Db;
};

}  // namespace

// SQLite binds 999 parameters a statement, of which 50 are kept for a
// hierarchy's discriminators: 949 missed rows are asked for by one
// statement, 950 by two, and each element is settled as gone.
TEST_F(ContextReReadBatchTest, MissedRowsAreAskedForAsManyKeysAStatementAsTheEngineBinds) {
  constexpr int Extra = 950;
  const struct {
    int Missed;
    int Asks;
  } cases[] = {{949, 1}, {950, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Missed);
    Run(u"delete from " + Q(u"EMP") + u" where " + Q(u"EMPNO") + u" > 10000");
    Run(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < " + Sys::IntToStr(int64_t{Extra}) +
        u") insert into " + Q(u"EMP") + u" (" + Q(u"EMPNO") + u", " + Q(u"ENAME") + u", " + Q(u"DEPTNO") +
        u") select 10000 + i, 'E' || i, 30 from n");
    TOwned<TEntityDataContext> a = NewContext();
    TCollection all = a->GetEntities(Model.Emp, TExpression());
    ASSERT_EQ(all->Count(), 3 + Extra);
    TEntity* first = a->Get(Model.Emp, 10001);
    TEntity* last = a->Get(Model.Emp, 10000 + c.Missed);
    Run(u"delete from " + Q(u"EMP") + u" where " + Q(u"EMPNO") + u" between 10001 and " +
        Sys::IntToStr(int64_t{10000 + c.Missed}));
    EXPECT_EQ(Reloads(all), 1 + c.Asks);
    EXPECT_EQ(all->Count(), 3 + Extra - c.Missed);
    EXPECT_EQ(a->Item(first)->EntityState(), TEntityState::esDeleted);
    EXPECT_EQ(a->Item(last)->EntityState(), TEntityState::esDeleted);
    EXPECT_EQ(Reloads(all), 1);
  }
}

// Shapes, circles and squares share a table, their keys interleaved (1 a
// circle, 2 a square, 3 a shape, 4 a circle...). Another program deletes
// all but the last: the rows of each type the Reload of every shape missed
// are asked for by one statement of that type, not one a run of keys.
TEST_F(ContextReReadBatchTest, MissedRowsOfAHierarchysTypesAreAskedForByOneStatementAType) {
  const char16_t* kinds[] = {u"1, 2.5, null", u"2, null, 3.5", u"0, null, null"};
  for (int id = 1; id <= 9; ++id)
    Run(u"insert into " + Q(u"SHAPE") + u" (" + Q(u"ID") + u", " + Q(u"KIND") + u", " + Q(u"RADIUS") + u", " +
        Q(u"SIDE") + u") values (" + Sys::IntToStr(int64_t{id}) + u", " + kinds[(id - 1) % 3] + u")");
  TOwned<TEntityDataContext> a = NewContext();
  TCollection all = a->GetEntities(Model.Shape, TExpression());
  ASSERT_EQ(all->Count(), 9);
  std::vector<TEntity*> gone;
  for (int id = 1; id <= 8; ++id) gone.push_back(a->Get(Model.Shape, id));
  ASSERT_EQ(gone[0]->MetaType(), Model.Circle);
  ASSERT_EQ(gone[1]->MetaType(), Model.Square);
  ASSERT_EQ(gone[2]->MetaType(), Model.Shape);
  Run(u"delete from " + Q(u"SHAPE") + u" where " + Q(u"ID") + u" < 9");
  EXPECT_EQ(Reloads(all), 1 + 3);
  EXPECT_EQ(all->Count(), 1);
  for (TEntity* e : gone) EXPECT_EQ(a->Item(e)->EntityState(), TEntityState::esDeleted);
}

// Pupils are members with a table of their own, joined to the members' by
// a link column named apart from the members' key (PUPILS.MEMBER_ID to
// MEMBERS.ID): a pupil's row is asked for by the members' key column.
// Another program deletes two pupils; the Reload of the pupils misses them,
// asks for them by one statement and settles them as gone.
TEST_F(ContextReReadBatchTest, ATablePerTypeDerivedTypeIsAskedForByItsBaseTablesKey) {
  auto [member, pupil] = MembersAndPupils();
  (void)member;
  TOwned<TEntityDataContext> a = NewContext();
  TCollection pupils = a->GetEntities(pupil, TExpression());
  ASSERT_EQ(pupils->Count(), 3);
  TEntity* one = a->Get(pupil, 1);
  TEntity* two = a->Get(pupil, 2);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  Run(u"delete from " + Q(u"PUPILS") + u" where " + Q(u"MEMBER_ID") + u" < 3");
  Run(u"delete from " + Q(u"MEMBERS") + u" where " + Q(u"ID") + u" < 3");
  // Asked for by a column the pupils' table lacks, the statement would fail.
  EXPECT_EQ(TestSupport::MessageOf<Sys::Exception>([&] { EXPECT_EQ(Reloads(pupils), 2); }), u"(no error)");
  EXPECT_EQ(pupils->Count(), 1);
  EXPECT_EQ(a->Item(one)->EntityState(), TEntityState::esDeleted);
  EXPECT_EQ(a->Item(two)->EntityState(), TEntityState::esDeleted);
  EXPECT_EQ(a->Get(pupil, 1), nullptr);
  EXPECT_EQ(Reloads(pupils), 1);
}

// A row of a table-per-type hierarchy is one element whatever type reads
// it: the members' list and a look-up of a pupil find the same entity,
// without a statement, either way round; and the members' Reload settles
// the pupils whose rows another program deleted, so the next one asks for
// nothing.
TEST_F(ContextReReadBatchTest, ATablePerTypeRowIsOneElementWhateverTypeReadsIt) {
  auto [member, pupil] = MembersAndPupils();
  TOwned<TEntityDataContext> a = NewContext();
  TCollection members = a->GetEntities(member, TExpression());
  ASSERT_EQ(members->Count(), 4);
  TEntity* one = nullptr;
  TEntity* two = nullptr;
  for (int i = 0; i < members->Count(); ++i) {
    auto* e = static_cast<TEntity*>(members->GetItem(i));
    const int id = e->AttributeByName(u"Id")->AsInteger();
    if (id == 1) one = e;
    if (id == 2) two = e;
  }
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->MetaType(), pupil);
  int before = OpenedQueries;
  EXPECT_EQ(a->Get(pupil, 1), one);
  EXPECT_EQ(a->Get(member, 2), two);
  EXPECT_EQ(OpenedQueries - before, 0);
  {
    // The other way round, in a second context of the connection: the
    // pupils first, then a member.
    TOwned<TEntityDataContext> b(Sys::Make<TEntityDataContext>(&Model, Db->Conn));
    TCollection pupils = b->GetEntities(pupil, TExpression());
    ASSERT_EQ(pupils->Count(), 3);
    TEntity* three = b->Get(pupil, 3);
    before = OpenedQueries;
    EXPECT_EQ(b->Get(member, 3), three);
    EXPECT_EQ(OpenedQueries - before, 0);
  }
  Run(u"delete from " + Q(u"PUPILS") + u" where " + Q(u"MEMBER_ID") + u" < 3");
  Run(u"delete from " + Q(u"MEMBERS") + u" where " + Q(u"ID") + u" < 3");
  EXPECT_EQ(Reloads(members), 2);
  EXPECT_EQ(members->Count(), 2);
  EXPECT_EQ(a->Item(one)->EntityState(), TEntityState::esDeleted);
  EXPECT_EQ(a->Item(two)->EntityState(), TEntityState::esDeleted);
  EXPECT_EQ(a->Get(member, 1), nullptr);
  EXPECT_EQ(Reloads(members), 1);
}
