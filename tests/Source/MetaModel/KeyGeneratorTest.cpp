// The key generators on real databases: what each kind reports and
// computes, the counter row a table high/low generator creates when it is
// missing, the high-water mark of the table generator, sequences on
// PostgreSQL and Firebird, a counter row's draw in a snapshot on Firebird
// and tried again while Firebird reports a concurrent update, two sessions
// on two connections asking one generator of each kind at once, two
// processes drawing from one counter row that both made, and a draw that
// the server ended as a deadlock. Threads drawing from one high/low
// block are KeyGeneratorConcurrencyTest's.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Ferrin.Context.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Errors.h"
#include "Ferrin.SQLDialect.SQLite.h"
#include "Ferrin.Values.h"
#include "KeyGeneratorTestSupport.h"
#include "SchemaModel.h"
#include "SchemaRoads.h"
#include "Sys.Guid.h"
#include "Sys.Variants.h"

using namespace Ferrin;
using namespace SchemaModel;
using namespace SchemaRoads;

namespace {

using KeyGeneratorTestSupport::KeyGeneratorTest;
using KeyGeneratorTestSupport::Next;
using KeyGeneratorTestSupport::TValue;

// SQLite with a sequence that always answers 3.
class TFixedSequenceDialect : public TSQLiteDialect {
  SYS_CLASS(TFixedSequenceDialect, TSQLiteDialect)
 public:
  static String DBName() { return u"FixedSequence"; }
  Sys::Ref<ISQLStatement> GetSQLSequenceValue(const String&) const override {
    return Sys::Ref<ISQLStatement>(Sys::Make<TSQLStatement>(u"select 3"));
  }
};

// A generator's context whose first Conflicts updates of a counter row fail
// as Firebird fails an update of a row that another session changed and
// committed meanwhile (the message as its client library gives it).
class TConflictingContext : public TRoadContext {
 public:
  using TRoadContext::TRoadContext;
  static constexpr const char16_t* Conflict =
      u"deadlock\r\nupdate conflicts with concurrent update\r\nconcurrent transaction number is 12";
  void ExecuteSQL(const String& SQL) override {
    if (Conflicts > 0 && SQL.View().starts_with(u"update ")) {
      --Conflicts;
      ++Met;
      throw Data::EDatabaseError(String(Conflict));
    }
    TRoadContext::ExecuteSQL(SQL);
  }
  int Conflicts = 0;
  int Met = 0;
};

// A generator's context whose first PassOvers updates of a counter row do
// what Firebird's read-committed update does when another session changed
// and committed the row after the update read it: the other session's
// update is committed (on Other) and ours writes nothing, without an error.
class TPassingOverContext : public TRoadContext {
 public:
  TPassingOverContext(TRoad& ARoad, const TSQLDialect* ADialect, TRoad& AOther)
      : TRoadContext(ARoad, ADialect), Other(AOther) {}
  void ExecuteSQL(const String& SQL) override {
    if (PassOvers > 0 && SQL.View().starts_with(u"update ")) {
      --PassOvers;
      Other.Exec(SQL);
      return;
    }
    TRoadContext::ExecuteSQL(SQL);
  }
  TRoad& Other;
  int PassOvers = 0;
};

// A generator's context that counts the updates of the counter it runs
// and holds each one after the first until Retry is ready.
class TCountingContext : public TRoadContext {
 public:
  TCountingContext(TRoad& ARoad, const TSQLDialect* ADialect, std::shared_future<void> ARetry)
      : TRoadContext(ARoad, ADialect), Retry(std::move(ARetry)) {}
  void ExecuteSQL(const String& SQL) override {
    if (SQL.View().starts_with(u"update ")) {
      if (Updates > 0) Retry.wait();
      ++Updates;
    }
    TRoadContext::ExecuteSQL(SQL);
  }
  std::shared_future<void> Retry;
  int Updates = 0;
};

// The installed statements, except that the first two reads that find the
// counter row missing wait for each other: two sessions then both make
// the row.
class TMeetingStatements final : public IKeyGeneratorStatements {
 public:
  explicit TMeetingStatements(IKeyGeneratorStatements& AInner) : Inner(AInner) {}
  std::optional<int64_t> MaxValue(IKeyGeneratorContext* Context, TMappedMetaType* MetaType,
                                  TMetaAttribute* Attribute) override {
    return Inner.MaxValue(Context, MetaType, Attribute);
  }
  bool SequenceValue(IKeyGeneratorContext* Context, const String& Sequence, std::optional<int64_t>& Value) override {
    return Inner.SequenceValue(Context, Sequence, Value);
  }
  std::optional<int64_t> CounterValue(IKeyGeneratorContext* Context, const THiMetaKeyGenerator& Counter) override {
    const std::optional<int64_t> value = Inner.CounterValue(Context, Counter);
    if (!value) {
      std::unique_lock lock(FLock);
      if (FMissing < 2 && ++FMissing == 2) FMet.notify_all();
      // Bounded only so that a session that failed before its read leaves
      // the other failing instead of waiting for ever.
      if (!FMet.wait_for(lock, std::chrono::minutes(2), [&] { return FMissing == 2; }))
        throw std::runtime_error("the other session never found the counter row missing");
    }
    return value;
  }
  void InsertCounter(IKeyGeneratorContext* Context, const THiMetaKeyGenerator& Counter) override {
    Inner.InsertCounter(Context, Counter);
  }
  std::optional<int64_t> DrawCounter(IKeyGeneratorContext* Context, const THiMetaKeyGenerator& Counter) override {
    return Inner.DrawCounter(Context, Counter);
  }
  bool IsUpdateConflict(IKeyGeneratorContext* Context, const Sys::Exception& Error) override {
    return Inner.IsUpdateConflict(Context, Error);
  }
  bool IsDeadlock(IKeyGeneratorContext* Context, const Sys::Exception& Error) override {
    return Inner.IsDeadlock(Context, Error);
  }
  // Meets the next two sessions that find the row missing.
  void Reset() {
    std::lock_guard lock(FLock);
    FMissing = 0;
  }
  IKeyGeneratorStatements& Inner;

 private:
  std::mutex FLock;
  std::condition_variable FMet;
  int FMissing = 0;
};

// Installs Statements for its life, then the ones installed before.
struct TInstalled {
  IKeyGeneratorStatements* Before = KeyGeneratorStatements();
  explicit TInstalled(IKeyGeneratorStatements* Statements) { SetKeyGeneratorStatements(Statements); }
  ~TInstalled() { SetKeyGeneratorStatements(Before); }
};

}  // namespace

TEST_F(KeyGeneratorTest, EachKindReportsItsTypeFiringAndSettings) {
  TMetaAttribute* deptno = M->Dept->A(u"Deptno");
  auto* identity = Sys::Make<TIdentityMetaKeyGenerator>(M, u"Ident", deptno);
  auto* table = Sys::Make<TTableMetaKeyGenerator>(M, u"Table", deptno, TGeneratorFires::gfOnCreate);
  auto* sequence = Sys::Make<TSequenceMetaKeyGenerator>(M, u"Seq", u"DEPT_SEQ", deptno, TGeneratorFires::gfOnInsert);
  auto* seqHiLo = Sys::Make<TSequenceHiLoMetaKeyGenerator>(M, u"SeqHiLo", u"HI_SEQ", 100, deptno,
                                                           TGeneratorFires::gfOnCreate);
  auto* tableHiLo = Sys::Make<TTableHiLoMetaKeyGenerator>(M, u"TableHiLo", u"COUNTERS", u"VAL", u"NAME", u"'DEPT'",
                                                          10, deptno, TGeneratorFires::gfOnInsert);
  auto* guid = Sys::Make<TGuidMetaKeyGenerator>(M, u"Guid", deptno, u"B", TGeneratorFires::gfOnCreate);
  auto* custom = Sys::Make<TCustomMetaKeyGenerator>(M, u"Custom", deptno, TGeneratorFires::gfOnInsert);

  struct TCase {
    TMetaKeyGenerator* G;
    TGeneratorType Type;
    TGeneratorFires Fires;
  };
  using T = TGeneratorType;
  using F = TGeneratorFires;
  for (const TCase& c : {TCase{identity, T::gtIdentity, F::gfOnInsert}, TCase{table, T::gtTable, F::gfOnCreate},
                         TCase{sequence, T::gtSequence, F::gfOnInsert}, TCase{seqHiLo, T::gtSequenceHiLo, F::gfOnCreate},
                         TCase{tableHiLo, T::gtTableHiLo, F::gfOnInsert}, TCase{guid, T::gtGuid, F::gfOnCreate},
                         TCase{custom, T::gtCustom, F::gfOnInsert}}) {
    SCOPED_TRACE(c.G->Name().ToUtf8());
    EXPECT_EQ(c.G->GeneratorType(), c.Type);
    EXPECT_EQ(c.G->GeneratorFires(), c.Fires);
    EXPECT_EQ(c.G->MetaAttribute(), deptno);
    EXPECT_EQ(c.G->Parent(), nullptr);
  }
  EXPECT_EQ(sequence->SequenceName(), u"DEPT_SEQ");
  EXPECT_EQ(seqHiLo->SequenceName(), u"HI_SEQ");
  EXPECT_EQ(seqHiLo->MaxLo(), 100);
  EXPECT_EQ(tableHiLo->Table(), u"COUNTERS");
  EXPECT_EQ(tableHiLo->Column(), u"VAL");
  EXPECT_EQ(tableHiLo->KeyFieldName(), u"NAME");
  EXPECT_EQ(tableHiLo->KeyFieldValue().VType(), Sys::varUString);
  EXPECT_EQ(Sys::VarToStr(tableHiLo->KeyFieldValue()), u"'DEPT'");
  EXPECT_EQ(guid->StringFormat(), u"B");
  // The inner generators of the high/low generators are not filed.
  EXPECT_EQ(M->Dept->KeyGenerators()->Count(), 7);
  // Neither identity nor custom generators produce a value themselves.
  TValue v;
  EXPECT_FALSE(identity->Generate(nullptr, v.V));
  EXPECT_FALSE(custom->Generate(nullptr, v.V));
  EXPECT_EQ(v.V, nullptr);
}

TEST_F(KeyGeneratorTest, GuidGeneratorMakesANewGuidValueEachTime) {
  auto* g = Sys::Make<TGuidMetaKeyGenerator>(M, u"Guid", M->Dept->A(u"Deptno"), u"", TGeneratorFires::gfOnCreate);
  TValue a, b;
  ASSERT_TRUE(g->Generate(nullptr, a.V));
  ASSERT_TRUE(g->Generate(nullptr, b.V));
  EXPECT_EQ(a.V->DataType(), DataTypes::Guid);
  EXPECT_NE(a.V->AsGUID(), b.V->AsGUID());
  EXPECT_NE(a.V->AsGUID(), Sys::TGUID{});
}

TEST_F(KeyGeneratorTest, TableGeneratorGivesMaxPlusOneAndNeverRepeatsAnUnsavedValue) {
  auto db = Open(TServer::sSqlite);
  TRoadContext ctx(*db->Road, db->Dialect);
  auto* g = Sys::Make<TTableMetaKeyGenerator>(M, u"T", M->Dept->A(u"Deptno"), TGeneratorFires::gfOnCreate);
  EXPECT_EQ(Next(g, &ctx), 1);  // empty table
  db->Road->Exec(u"insert into DEPT (DEPTNO) values (41)");
  EXPECT_EQ(Next(g, &ctx), 42);
  // 42 is not saved yet: the next entity gets 43, not 42 again.
  EXPECT_EQ(Next(g, &ctx), 43);
  db->Road->Exec(u"insert into DEPT (DEPTNO) values (100)");
  EXPECT_EQ(Next(g, &ctx), 101);
}

TEST_F(KeyGeneratorTest, SequenceHiLoFetchesOneHighValuePerBlock) {
  auto db = std::make_unique<TDatabase>(TServer::sSqlite, Folder);
  TFixedSequenceDialect* dialect = Sys::Make<TFixedSequenceDialect>();
  TRoadContext ctx(*db->Road, dialect);
  auto* seq = Sys::Make<TSequenceMetaKeyGenerator>(M, u"S", u"ANY", M->Dept->A(u"Deptno"), TGeneratorFires::gfOnCreate);
  EXPECT_EQ(Next(seq, &ctx), 3);  // the sequence's value, unchanged
  auto* g = Sys::Make<TSequenceHiLoMetaKeyGenerator>(M, u"H", u"ANY", 100, M->Dept->A(u"Deptno"),
                                                     TGeneratorFires::gfOnCreate);
  ctx.Statements = 0;
  EXPECT_EQ(Next(g, &ctx), 201);
  EXPECT_EQ(Next(g, &ctx), 202);
  EXPECT_EQ(ctx.Statements, 1);
  dialect->Free();

  // A dialect without sequences gives no high value: high 0, so the first
  // value is 1 - MaxLo.
  TDatabase plain(TServer::sSqlite, Folder, false);
  TSQLDialect* none = Sys::Make<TSQLDialect>();
  TRoadContext noSeq(*plain.Road, none);
  auto* z = Sys::Make<TSequenceHiLoMetaKeyGenerator>(M, u"Z", u"ANY", 10, M->Dept->A(u"Deptno"),
                                                     TGeneratorFires::gfOnCreate);
  EXPECT_EQ(Next(z, &noSeq), 1 - 10);
  none->Free();
}

TEST_F(KeyGeneratorTest, SequencesAreRefusedWhereTheDialectHasNone) {
  auto db = Open(TServer::sSqlite);
  TRoadContext ctx(*db->Road, db->Dialect);
  auto* g = Sys::Make<TSequenceMetaKeyGenerator>(M, u"S", u"ANY", M->Dept->A(u"Deptno"), TGeneratorFires::gfOnCreate);
  TValue v;
  EXPECT_EQ(TestSupport::MessageOf<EProviderException>([&] { g->Generate(&ctx, v.V); }),
            u"[TSQLiteDialect]\r\n\r\nSequences are not supported");
}

TEST_F(KeyGeneratorTest, ANonNumericCounterRaisesTheIntegerConversionError) {
  auto db = Open(TServer::sSqlite);
  db->Road->Exec(u"create table COUNTERS (NAME varchar(10) not null, VAL varchar(10))");
  db->Road->Exec(u"insert into COUNTERS (NAME, VAL) values ('DEPT', 'abc')");
  TRoadContext ctx(*db->Road, db->Dialect);
  auto* g = Sys::Make<TTableHiLoMetaKeyGenerator>(M, u"H", u"COUNTERS", u"VAL", u"NAME", u"'DEPT'", 3,
                                                  M->Dept->A(u"Deptno"), TGeneratorFires::gfOnInsert);
  TValue v;
  EXPECT_EQ(TestSupport::MessageOf<Sys::EConvertError>([&] { g->Generate(&ctx, v.V); }),
            u"'abc' is not a valid integer value");
  // The block did not move: the generator asks again, and fails again.
  EXPECT_EQ(TestSupport::MessageOf<Sys::EConvertError>([&] { g->Generate(&ctx, v.V); }),
            u"'abc' is not a valid integer value");
}

// A commit of the counter that SQLite refuses without ending the
// transaction (a deferred foreign key here; another connection's lock
// held past the wait is the same) raises, and the draw gives no key. The
// transaction is rolled back: the next draw neither runs inside it nor
// hands out a value it wrote.
TEST_F(KeyGeneratorTest, ACounterCommitTheDatabaseRefusesGivesNoKey) {
  auto db = Open(TServer::sSqlite);
  db->Road->Exec(u"create table HIGHS (V integer primary key)");
  db->Road->Exec(u"insert into HIGHS (V) values (1)");
  db->Road->Exec(
      u"create table COUNTERS (NAME varchar(10) not null, VAL integer references HIGHS (V) deferrable initially "
      u"deferred)");
  db->Road->Exec(u"insert into COUNTERS (NAME, VAL) values ('ROW', 1)");
  TMetaAttribute* deptno = M->Dept->A(u"Deptno");
  Sys::Make<THiMetaKeyGenerator>(M, nullptr, u"COUNTERS", u"VAL", u"NAME", u"'ROW'", deptno,
                                 TGeneratorFires::gfOnCreate);
  auto* conn = Sys::Make<TEntityConnection>(nullptr);
  conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" +
                Folder.File("schema.db3"));
  TDBContext* context = DBContextManager()->AllocDBContext(M, conn);
  std::unique_ptr<TFRValue> value(TFRValue::CreateValue(deptno->DataType()));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(TestSupport::MessageOf<Sys::Exception>([&] { context->NextGeneratorValue(deptno, value.get()); }),
              u"FOREIGN KEY constraint failed");
    EXPECT_FALSE(conn->InTransaction());
  }
  db->Road->Exec(u"insert into HIGHS (V) values (2)");
  ASSERT_TRUE(context->NextGeneratorValue(deptno, value.get()));
  EXPECT_EQ(value->AsInt64(), 2);
  DBContextManager()->FreeDBContexts(conn);
  Sys::Free(conn);
}

// Firebird refuses a read-committed update of a row that another session
// changed and committed meanwhile: the counter row's draw is tried again
// (at once, then after short pauses), each time in a transaction of its
// own, and after a bounded number of tries it fails with a clear error and
// gives no key; the counter has not moved.
TEST_F(KeyGeneratorTest, ACounterRowDrawMeetingConcurrentUpdatesIsTriedAgainThenRefused) {
  SCHEMA_REQUIRE_SERVER(TServer::sFirebird);
  auto db = Open(TServer::sFirebird);
  db->Road->Exec(u"create table COUNTERS (NAME varchar(10) not null, VAL integer)");
  TConflictingContext ctx(*db->Road, db->Dialect);
  auto* g = Sys::Make<THiMetaKeyGenerator>(M, nullptr, u"COUNTERS", u"VAL", u"NAME", u"'ROW'", M->Dept->A(u"Deptno"),
                                           TGeneratorFires::gfOnCreate);
  ctx.Conflicts = 3;
  EXPECT_EQ(Next(g, &ctx), 1);
  EXPECT_EQ(ctx.Met, 3);
  ctx.Conflicts = 1000;
  ctx.Met = 0;
  TValue v;
  EXPECT_EQ(TestSupport::MessageOf<EMetaDataException>([&] { g->Generate(&ctx, v.V); }),
            String(u"[THiMetaKeyGenerator]\r\n\r\nThe counter COUNTERS.VAL met a concurrent update at each of 50 "
                   u"tries; no key was drawn\r\n") +
                TConflictingContext::Conflict);
  EXPECT_EQ(ctx.Met, 50);
  EXPECT_EQ(ctx.OpenTransaction(), 0u);
  ctx.Conflicts = 0;
  EXPECT_EQ(Next(g, &ctx), 2);
}

// An update that passed over the counter row another session had just
// raised and committed leaves the row with that session's value: the read
// must not take it for this draw's (both would hold the same key). The draw
// is undone and tried again.
TEST_F(KeyGeneratorTest, ACounterRowDrawWhoseUpdatePassedOverTheRowIsTriedAgain) {
  SCHEMA_REQUIRE_SERVER(TServer::sFirebird);
  auto db = Open(TServer::sFirebird);
  db->Road->Exec(u"create table COUNTERS (NAME varchar(10) not null, VAL integer)");
  db->Road->Exec(u"insert into COUNTERS (NAME, VAL) values ('ROW', 0)");
  TDatabase other(TServer::sFirebird, Folder, false);
  TPassingOverContext ctx(*db->Road, db->Dialect, *other.Road);
  auto* g = Sys::Make<THiMetaKeyGenerator>(M, nullptr, u"COUNTERS", u"VAL", u"NAME", u"'ROW'", M->Dept->A(u"Deptno"),
                                           TGeneratorFires::gfOnCreate);
  ctx.PassOvers = 1;  // the other session drew 1
  EXPECT_EQ(Next(g, &ctx), 2);
  EXPECT_EQ(ctx.OpenTransaction(), 0u);
  Data::TDataSet* rows = db->Road->Query(u"select VAL from COUNTERS", {});
  ASSERT_EQ(rows->RecordCount(), 1);
  EXPECT_EQ(rows->FieldByName(u"VAL")->AsInteger(), 2);
}

// A counter row is drawn in a snapshot on Firebird, where a read-committed
// update may go on from a value another session replaced meanwhile: the
// snapshot's update of a row that another connection changed and committed
// after it began fails with the conflict the draw tries again, where the
// read-committed one goes on.
TEST_F(KeyGeneratorTest, ASnapshotTransactionRefusesAnUpdateOfARowChangedSinceItBegan) {
  SCHEMA_REQUIRE_SERVER(TServer::sFirebird);
  auto db = Open(TServer::sFirebird);
  db->Road->Exec(u"create table COUNTERS (NAME varchar(10) not null, VAL integer)");
  db->Road->Exec(u"insert into COUNTERS (NAME, VAL) values ('ROW', 0)");
  EXPECT_TRUE(db->Dialect->DrawsCountersInSnapshots());
  const String connectionString = u"Data Provider=dbExpress;SQL Dialect=Firebird;" +
                                  DbRoads::FirebirdDatabase(Folder.File("schema.fdb"), false);
  auto* drawing = Sys::Make<TEntityConnection>(nullptr);
  auto* other = Sys::Make<TEntityConnection>(nullptr);
  drawing->Connect(connectionString);
  other->Connect(connectionString);
  const String raise = u"update COUNTERS set VAL = VAL + 1 where NAME = 'ROW'";
  for (bool snapshot : {true, false}) {
    SCOPED_TRACE(snapshot ? "snapshot" : "read committed");
    if (snapshot)
      drawing->StartSnapshotTransaction();
    else
      drawing->StartTransaction();
    other->StartTransaction();
    other->ExecuteSQL(raise, nullptr);
    other->CommitTransaction();
    bool conflict = false;
    try {
      drawing->ExecuteSQL(raise, nullptr);
    } catch (const Sys::Exception& E) {
      conflict = db->Dialect->IsUpdateConflict(E);
      EXPECT_TRUE(conflict) << E.Message().ToUtf8();
    }
    drawing->RollbackTransaction();
    EXPECT_EQ(conflict, snapshot);
  }
  Sys::Free(other);
  Sys::Free(drawing);
}

// The draw itself asks for the snapshot: a counter row's draw through a
// database context on Firebird updates the row in a transaction whose
// isolation a trigger writes beside the counter.
TEST_F(KeyGeneratorTest, ACounterRowDrawOnFirebirdRunsInASnapshot) {
  SCHEMA_REQUIRE_SERVER(TServer::sFirebird);
  auto db = Open(TServer::sFirebird);
  db->Road->Exec(u"create table COUNTERS (NAME varchar(10) not null, VAL integer, DRAWN_IN varchar(20))");
  db->Road->Exec(u"insert into COUNTERS (NAME, VAL) values ('ROW', 0)");
  db->Road->Exec(
      u"create trigger COUNTERS_DRAWN_IN for COUNTERS before update as begin "
      u"new.DRAWN_IN = rdb$get_context('SYSTEM', 'ISOLATION_LEVEL'); end");
  TMetaAttribute* deptno = M->Dept->A(u"Deptno");
  Sys::Make<THiMetaKeyGenerator>(M, nullptr, u"COUNTERS", u"VAL", u"NAME", u"'ROW'", deptno,
                                 TGeneratorFires::gfOnCreate);
  auto* conn = Sys::Make<TEntityConnection>(nullptr);
  conn->Connect(u"Data Provider=dbExpress;SQL Dialect=Firebird;" +
                DbRoads::FirebirdDatabase(Folder.File("schema.fdb"), false));
  TDBContext* context = DBContextManager()->AllocDBContext(M, conn);
  std::unique_ptr<TFRValue> value(TFRValue::CreateValue(deptno->DataType()));
  EXPECT_TRUE(context->NextGeneratorValue(deptno, value.get()));
  EXPECT_EQ(value->AsInt64(), 1);
  DBContextManager()->FreeDBContexts(conn);
  Sys::Free(conn);
  Data::TDataSet* rows = db->Road->Query(u"select VAL, DRAWN_IN from COUNTERS", {});
  ASSERT_EQ(rows->RecordCount(), 1);
  EXPECT_EQ(rows->FieldByName(u"VAL")->AsInteger(), 1);
  EXPECT_EQ(rows->FieldByName(u"DRAWN_IN")->AsString(), String(u"SNAPSHOT"));
}

// The generators run the statements that the providers install at
// start-up: without them (before start-up, after shut-down) a generator
// that needs the database raises a clear error; one that does not still
// gives its value.
TEST_F(KeyGeneratorTest, AGeneratorNeedingStatementsRaisesWhileNoneAreInstalled) {
  auto db = Open(TServer::sSqlite);
  TRoadContext ctx(*db->Road, db->Dialect);
  TMetaAttribute* deptno = M->Dept->A(u"Deptno");
  using F = TGeneratorFires;
  auto* table = Sys::Make<TTableMetaKeyGenerator>(M, u"T", deptno, F::gfOnCreate);
  auto* sequence = Sys::Make<TSequenceMetaKeyGenerator>(M, u"S", u"KEY_SEQ", deptno, F::gfOnCreate);
  auto* counter = Sys::Make<THiMetaKeyGenerator>(M, nullptr, u"COUNTERS", u"VAL", u"NAME", u"'ROW'", deptno,
                                                 F::gfOnCreate);
  auto* guid = Sys::Make<TGuidMetaKeyGenerator>(M, u"G", deptno, u"", F::gfOnCreate);
  IKeyGeneratorStatements* installed = KeyGeneratorStatements();
  ASSERT_NE(installed, nullptr);
  struct TReinstall {
    IKeyGeneratorStatements* Statements;
    ~TReinstall() { SetKeyGeneratorStatements(Statements); }
  } reinstall{installed};
  SetKeyGeneratorStatements(nullptr);
  for (auto [g, name] : {std::pair<TMetaKeyGenerator*, const char16_t*>{table, u"TTableMetaKeyGenerator"},
                         {sequence, u"TSequenceMetaKeyGenerator"},
                         {counter, u"THiMetaKeyGenerator"}}) {
    SCOPED_TRACE(String(name).ToUtf8());
    TValue v;
    EXPECT_EQ(TestSupport::MessageOf<EMetaDataException>([&] { g->Generate(&ctx, v.V); }),
              u"[" + String(name) + u"]\r\n\r\nThe statements of the key generators are not installed");
  }
  TValue v;
  EXPECT_TRUE(guid->Generate(&ctx, v.V));
}

// Table high/low on each server: the missing counter row is created, each
// block of MaxLo values costs one read and one write of the row.
class KeyGeneratorServerTest : public KeyGeneratorTest, public ::testing::WithParamInterface<TServer> {};

TEST_P(KeyGeneratorServerTest, TableHiLoCreatesTheMissingCounterRowAndCountsBlocks) {
  SCHEMA_REQUIRE_SERVER(GetParam());
  auto db = Open(GetParam());
  db->Road->Exec(u"create table COUNTERS (NAME varchar(10) not null, VAL integer)");
  db->Road->Exec(u"insert into COUNTERS (NAME, VAL) values ('OTHER', 70)");
  TRoadContext ctx(*db->Road, db->Dialect);
  auto* g = Sys::Make<TTableHiLoMetaKeyGenerator>(M, u"H", u"COUNTERS", u"VAL", u"NAME", u"'DEPT'", 3,
                                                  M->Dept->A(u"Deptno"), TGeneratorFires::gfOnInsert);
  std::vector<int64_t> values;
  for (int i = 0; i < 7; ++i) values.push_back(Next(g, &ctx));
  EXPECT_EQ(values, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7}));
  Data::TDataSet* rows = db->Road->Query(u"select NAME, VAL from COUNTERS order by NAME", {});
  ASSERT_EQ(rows->RecordCount(), 2);
  EXPECT_EQ(rows->FieldByName(u"NAME")->AsString(), u"DEPT");
  EXPECT_EQ(rows->FieldByName(u"VAL")->AsInteger(), 3);  // blocks 1, 2 and 3
  rows->Next();
  EXPECT_EQ(rows->FieldByName(u"VAL")->AsInteger(), 70);  // another counter is left alone
}

// Runs Draw(session) on two threads at once and answers what each threw.
template <class F>
std::vector<std::string> OnTwoThreads(const F& Draw) {
  std::vector<std::string> errors(2);
  auto run = [&](int Index) {
    try {
      Draw(Index);
    } catch (const std::exception& e) {
      errors[static_cast<std::size_t>(Index)] = e.what();
    }
  };
  std::thread a(run, 0);
  std::thread b(run, 1);
  a.join();
  b.join();
  return errors;
}

// Two sessions, each on its own connection and thread, take keys from one
// generator of each kind at once (the high/low ones with blocks of two and
// three, so blocks change all the time) and insert their rows: no key is
// given twice.
TEST_P(KeyGeneratorServerTest, TwoSessionsOnTwoConnectionsNeverGetTheSameKey) {
  SCHEMA_REQUIRE_SERVER(GetParam());
  auto first = Open(GetParam());
  TDatabase second(GetParam(), Folder, false);
  // As in the two-process test: no disk wait at every commit on SQLite.
  if (GetParam() == TServer::sSqlite)
    for (TDatabase* db : {first.get(), &second}) db->Road->Exec(u"PRAGMA synchronous = OFF");
  first->Road->Exec(u"create table COUNTERS (NAME varchar(10) not null, VAL integer)");
  const bool sequences = GetParam() == TServer::sPostgres || GetParam() == TServer::sFirebird;
  if (sequences) first->Road->Exec(u"create sequence KEY_SEQ");
  TMetaAttribute* deptno = M->Dept->A(u"Deptno");
  using F = TGeneratorFires;
  struct TKind {
    const char* Name;
    TMetaKeyGenerator* G;
    bool Rows;  // keys that go into DEPTNO
  };
  std::vector<TKind> kinds{
      {"table", Sys::Make<TTableMetaKeyGenerator>(M, u"T", deptno, F::gfOnCreate), true},
      {"counter row",
       Sys::Make<THiMetaKeyGenerator>(M, nullptr, u"COUNTERS", u"VAL", u"NAME", u"'ROW'", deptno, F::gfOnCreate), true},
      {"table high/low of 3",
       Sys::Make<TTableHiLoMetaKeyGenerator>(M, u"H", u"COUNTERS", u"VAL", u"NAME", u"'HILO'", 3, deptno, F::gfOnInsert),
       true},
      {"guid", Sys::Make<TGuidMetaKeyGenerator>(M, u"G", deptno, u"", F::gfOnCreate), false}};
  if (sequences) {
    kinds.push_back({"sequence", Sys::Make<TSequenceMetaKeyGenerator>(M, u"S", u"KEY_SEQ", deptno, F::gfOnCreate), true});
    kinds.push_back({"sequence high/low of 2",
                     Sys::Make<TSequenceHiLoMetaKeyGenerator>(M, u"SH", u"KEY_SEQ", 2, deptno, F::gfOnCreate), true});
  }
  TDatabase* dbs[2] = {first.get(), &second};
  constexpr int PerSession = 60;
  for (const TKind& kind : kinds) {
    SCOPED_TRACE(kind.Name);
    first->Road->Exec(u"delete from DEPT");
    std::vector<String> keys[2];
    const std::vector<std::string> errors = OnTwoThreads([&](int Index) {
      TDatabase& db = *dbs[Index];
      TRoadContext ctx(*db.Road, db.Dialect);
      for (int i = 0; i < PerSession; ++i) {
        TValue v;
        kind.G->Generate(&ctx, v.V);
        keys[Index].push_back(v.V->AsString());
        if (kind.Rows)
          db.Road->Run(u"insert into DEPT (DEPTNO, DNAME) values (:k, :n)",
                       {{u"k", Data::TFieldType::ftInteger, Sys::Variant(static_cast<int32_t>(v.Get()))},
                        {u"n", Data::TFieldType::ftString, Sys::Variant(String(u"S") + Sys::IntToStr(Index))}});
      }
    });
    EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
    std::set<String> all(keys[0].begin(), keys[0].end());
    all.insert(keys[1].begin(), keys[1].end());
    EXPECT_EQ(all.size(), 2u * PerSession);
  }
}

// Two processes on one database: each has its own model, generator, entity
// connection and database context, and nothing else in common. They draw
// keys from one counter row at once, through a counter row generator and
// a table high/low generator: the counter moves on the database, so no key
// is given twice. On one SQLite file the two connections take turns at its
// write lock, each waiting while the other commits; on Firebird an update
// that met the other's is tried again. Both first draws find the row
// missing and make it, so every later update raises two rows, which
// PostgreSQL may lock in opposite orders (a deadlock, tried again): no
// draw fails for the other's.
class KeyGeneratorProcessTest : public KeyGeneratorServerTest {};

TEST_P(KeyGeneratorProcessTest, TwoProcessesNeverGetTheSameKeyFromOneCounterRow) {
  SCHEMA_REQUIRE_SERVER(GetParam());
  auto db = Open(GetParam());
  db->Road->Exec(u"create table COUNTERS (NAME varchar(10) not null, VAL integer)");
  using F = TGeneratorFires;
  struct TKind {
    const char* Name;
    std::function<void(TSchemaModel*)> Make;
  };
  const TKind kinds[] = {
      {"counter row",
       [](TSchemaModel* Model) {
         Sys::Make<THiMetaKeyGenerator>(Model, nullptr, u"COUNTERS", u"VAL", u"NAME", u"'ROW'",
                                        Model->Dept->A(u"Deptno"), F::gfOnCreate);
       }},
      {"table high/low of 3", [](TSchemaModel* Model) {
         Sys::Make<TTableHiLoMetaKeyGenerator>(Model, u"H", u"COUNTERS", u"VAL", u"NAME", u"'HILO'", 3,
                                               Model->Dept->A(u"Deptno"), F::gfOnInsert);
       }}};
  String connectionString;
  String enter;
  const String ns = TestSupport::S(TDatabase::Namespace().c_str());
  switch (GetParam()) {
    case TServer::sSqlite:
      connectionString = u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" +
                         Folder.File("schema.db3");
      // Not waiting for the disk at every commit keeps the test short; the
      // locks are the same.
      enter = u"PRAGMA synchronous = OFF";
      break;
    case TServer::sPostgres:
      connectionString = u"Data Provider=ADO;SQL Dialect=PostgreSQL;" + TestSupport::S(std::getenv("FERRIN_PG_ODBC"));
      enter = u"set search_path to " + ns;
      break;
    case TServer::sMariaDb:
      connectionString = u"Data Provider=ADO;SQL Dialect=MySQL;" + TestSupport::S(std::getenv("FERRIN_MARIADB_ODBC"));
      enter = u"use " + ns;
      break;
    case TServer::sFirebird:
      // The database the fixture made, which both processes share.
      connectionString = u"Data Provider=dbExpress;SQL Dialect=Firebird;" +
                         DbRoads::FirebirdDatabase(Folder.File("schema.fdb"), false);
      break;
  }
  TMeetingStatements meeting(*KeyGeneratorStatements());
  TInstalled installed(&meeting);
  constexpr int PerProcess = 2000;
  for (const TKind& kind : kinds) {
    SCOPED_TRACE(kind.Name);
    meeting.Reset();
    std::vector<int64_t> keys[2];
    const std::vector<std::string> errors = OnTwoThreads([&](int Index) {
      TSchemaModel* model = Sys::Make<TSchemaModel>(pDemo, std::vector<DataTypeCode>{},
                                                    String(u"Process") + Sys::IntToStr(int64_t{Index}));
      auto* conn = Sys::Make<TEntityConnection>(nullptr);
      try {
        kind.Make(model);
        conn->Connect(connectionString);
        if (!enter.IsEmpty()) conn->ExecuteSQL(enter, nullptr);
        TDBContext* context = DBContextManager()->AllocDBContext(model, conn);
        TMetaAttribute* deptno = model->Dept->A(u"Deptno");
        std::unique_ptr<TFRValue> value(TFRValue::CreateValue(deptno->DataType()));
        for (int i = 0; i < PerProcess; ++i) {
          if (!context->NextGeneratorValue(deptno, value.get())) throw std::runtime_error("no key");
          keys[Index].push_back(value->AsInt64());
        }
      } catch (...) {
        DBContextManager()->FreeDBContexts(conn);
        Sys::Free(conn);
        Sys::Free(model);
        throw;
      }
      DBContextManager()->FreeDBContexts(conn);
      Sys::Free(conn);
      Sys::Free(model);
    });
    EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
    // A key given twice is named with where each process drew it.
    std::map<int64_t, std::string> drawn;
    for (int p = 0; p < 2; ++p)
      for (std::size_t i = 0; i < keys[p].size(); ++i) {
        std::string& at = drawn[keys[p][i]];
        if (!at.empty()) ADD_FAILURE() << "key " << keys[p][i] << " drawn at " << at << " and at " << p << "#" << i;
        at = std::to_string(p) + "#" + std::to_string(i);
      }
    EXPECT_EQ(drawn.size(), 2u * PerProcess);
  }
  Data::TDataSet* rows = db->Road->Query(u"select NAME from COUNTERS order by NAME", {});
  std::vector<String> names;
  for (; !rows->Eof(); rows->Next()) names.push_back(rows->FieldByName(u"NAME")->AsString());
  EXPECT_EQ(names, (std::vector<String>{u"HILO", u"HILO", u"ROW", u"ROW"}));
}

// Two counter rows (two sessions both made the missing one): the draw's
// update locks the row its scan meets first and waits for the other, which
// another session's draw holds and which then asks for the first. The
// server ends one of the two as a deadlock, and it must be the draw. The
// server looks for the circle once per wait, a while after the wait began,
// and ends the session that finds it; so the test's connection plays the
// other session with a look it never reaches, and the draw's wait that
// closes the circle begins only after the other session waits. For that a
// third session shares the second row's lock with the other session and
// took it first: the draw waits for the holders of a shared row lock one by
// one, the older transaction first, and the third lets go only when the
// other session waits for the draw. Who waits for whom is read from
// pg_locks, and the scan's order from where the rows lie. In a transaction
// of its own the draw is tried again once the other session holds both
// rows (sooner, it could take its first row back before the woken session
// took it, and meet it again), waits for its commit and gets the next key;
// inside the caller's transaction, which the server ended whole, it is not
// tried again and the server's error reaches the caller.
class KeyGeneratorDeadlockTest : public KeyGeneratorServerTest {};

TEST_P(KeyGeneratorDeadlockTest, ACounterDrawEndedByADeadlockIsTriedAgainOnlyInItsOwnTransaction) {
  SCHEMA_REQUIRE_SERVER(GetParam());
  auto db = Open(GetParam());
  db->Road->Exec(u"create table COUNTERS (ID integer not null primary key, NAME varchar(10) not null, VAL integer)");
  TDatabase drawing(GetParam(), Folder, false);
  TDatabase holding(GetParam(), Folder, false);
  TDatabase watching(GetParam(), Folder, false);
  auto session = [](TDatabase& Db) {
    return Db.Road->Query(u"select pg_backend_pid()", {})->Fields()->Fields(0)->AsLargeInt();
  };
  const int64_t drawer = session(drawing), other = session(*db), holder = session(holding);
  // Waits until Waiter waits for the end of Holder's transaction (the
  // holder of a row it asks for). Bounded only so that a wait that never
  // comes fails the test instead of hanging the run.
  auto waitsFor = [&](int64_t Waiter, int64_t Holder) {
    const String sql =
        u"select count(*) from pg_locks w join pg_locks h on h.locktype = 'transactionid' and "
        u"h.transactionid = w.transactionid and h.granted where w.locktype = 'transactionid' and not w.granted "
        u"and w.pid = " +
        Sys::IntToStr(Waiter) + u" and h.pid = " + Sys::IntToStr(Holder);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (watching.Road->Query(sql, {})->Fields()->Fields(0)->AsInteger() == 0) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::yield();
    }
    return true;
  };
  TMetaAttribute* deptno = M->Dept->A(u"Deptno");
  using F = TGeneratorFires;
  struct TKind {
    const char* Name;
    std::function<TMetaKeyGenerator*()> Make;
    int64_t Key;  // drawn after the other session's draw
  };
  const TKind kinds[] = {
      {"counter row",
       [&] { return Sys::Make<THiMetaKeyGenerator>(M, nullptr, u"COUNTERS", u"VAL", u"NAME", u"'ROW'", deptno,
                                                   F::gfOnCreate); },
       2},
      {"table high/low of 3",
       [&] { return Sys::Make<TTableHiLoMetaKeyGenerator>(M, u"", u"COUNTERS", u"VAL", u"NAME", u"'ROW'", 3, deptno,
                                                          F::gfOnInsert); },
       4}};
  for (const TKind& kind : kinds)
    for (bool callers : {false, true}) {
      SCOPED_TRACE(std::string(kind.Name) + (callers ? ", in the caller's transaction" : ", on its own"));
      db->Road->Exec(u"delete from COUNTERS");
      db->Road->Exec(u"insert into COUNTERS (ID, NAME, VAL) values (1, 'ROW', 0)");
      db->Road->Exec(u"insert into COUNTERS (ID, NAME, VAL) values (2, 'ROW', 0)");
      // The update's scan meets the rows in the order they lie.
      const int64_t first =
          db->Road->Query(u"select ID from COUNTERS order by ctid", {})->Fields()->Fields(0)->AsLargeInt();
      const String firstRow = u" where ID = " + Sys::IntToStr(first);
      const String secondRow = u" where ID = " + Sys::IntToStr(3 - first);
      TMetaKeyGenerator* g = kind.Make();  // the model's, like the ones before
      std::promise<void> othersDraw;
      TCountingContext ctx(*drawing.Road, drawing.Dialect, othersDraw.get_future().share());
      holding.Road->Begin();
      holding.Road->Query(u"select VAL from COUNTERS" + secondRow + u" for share", {});
      db->Road->Begin();
      db->Road->Exec(u"set local deadlock_timeout = '1h'");
      db->Road->Query(u"select VAL from COUNTERS" + secondRow + u" for share", {});
      std::optional<int64_t> key;
      String error;
      std::thread draw([&] {
        try {
          if (callers) ctx.StartTransaction();
          TValue v;
          if (g->Generate(&ctx, v.V)) key = v.Get();
          if (callers) ctx.CommitTransaction();
        } catch (const Sys::Exception& E) {
          error = E.Message();
          if (callers) ctx.RollbackTransaction();
        }
      });
      // The draw holds the first row and waits for the second, behind the
      // third session.
      if (!waitsFor(drawer, holder)) {
        othersDraw.set_value();
        holding.Road->Rollback();
        db->Road->Rollback();
        draw.join();
        FAIL() << "the draw never waited for the second row";
      }
      // Asking for the first row, the other session's draw waits for the
      // draw; then the draw waits for it, which closes the circle.
      String otherError;
      std::thread otherDraw([&] {
        try {
          db->Road->Exec(u"update COUNTERS set VAL = VAL + 1" + firstRow);
          db->Road->Exec(u"update COUNTERS set VAL = VAL + 1" + secondRow);
        } catch (const Sys::Exception& E) {
          otherError = E.Message();
        }
        othersDraw.set_value();
      });
      const bool closed = waitsFor(other, drawer);
      holding.Road->Rollback();
      otherDraw.join();
      if (closed && otherError.IsEmpty())
        db->Road->Commit();
      else
        db->Road->Rollback();
      draw.join();
      ASSERT_TRUE(closed) << "the other session never waited for the draw";
      EXPECT_EQ(otherError, String()) << otherError.ToUtf8();
      if (callers) {
        EXPECT_FALSE(key);
        // The server's own text, which names the sessions' process numbers.
        EXPECT_TRUE(error.View().starts_with(u"[40P01] ")) << error.ToUtf8();
        EXPECT_NE(error.View().find(u"ERROR: deadlock detected"), std::u16string_view::npos)
            << error.ToUtf8();
        EXPECT_EQ(ctx.Updates, 1);
      } else {
        EXPECT_EQ(error, String()) << error.ToUtf8();
        EXPECT_EQ(key, kind.Key);
        EXPECT_EQ(ctx.Updates, 2);
      }
      Data::TDataSet* rows = db->Road->Query(u"select VAL from COUNTERS order by ID", {});
      std::vector<int> values;
      for (; !rows->Eof(); rows->Next()) values.push_back(rows->FieldByName(u"VAL")->AsInteger());
      EXPECT_EQ(values, callers ? (std::vector<int>{1, 1}) : (std::vector<int>{2, 2}));
    }
}

// PostgreSQL only: there the order in which one update locks two rows
// changes from one update to the next, which is how two draws met. MariaDB
// scans both rows in key order, so its draws never lock them in opposite
// orders; its deadlock is known by the dialect's test of error texts.
INSTANTIATE_TEST_SUITE_P(Servers, KeyGeneratorDeadlockTest, ::testing::Values(TServer::sPostgres),
                         [](const auto& Info) { return std::string(ServerName(Info.param)); });

INSTANTIATE_TEST_SUITE_P(Servers, KeyGeneratorServerTest,
                         ::testing::Values(TServer::sSqlite, TServer::sPostgres, TServer::sMariaDb,
                                           TServer::sFirebird),
                         [](const auto& Info) { return std::string(ServerName(Info.param)); });

INSTANTIATE_TEST_SUITE_P(Servers, KeyGeneratorProcessTest,
                         ::testing::Values(TServer::sSqlite, TServer::sPostgres, TServer::sMariaDb,
                                           TServer::sFirebird),
                         [](const auto& Info) { return std::string(ServerName(Info.param)); });

// The databases with sequences. Firebird 3 answers START WITH plus one
// first.
class KeyGeneratorSequenceTest : public KeyGeneratorTest, public ::testing::WithParamInterface<TServer> {};

TEST_P(KeyGeneratorSequenceTest, SequencesFeedSequenceAndHiLoGenerators) {
  SCHEMA_REQUIRE_SERVER(GetParam());
  auto db = Open(GetParam());
  const bool firebird = GetParam() == TServer::sFirebird;
  db->Road->Exec(firebird ? u"create sequence DEPT_SEQ start with 6" : u"create sequence DEPT_SEQ start with 7");
  db->Road->Exec(firebird ? u"create sequence HI_SEQ start with 2" : u"create sequence HI_SEQ start with 3");
  TRoadContext ctx(*db->Road, db->Dialect);
  auto* seq = Sys::Make<TSequenceMetaKeyGenerator>(M, u"S", u"DEPT_SEQ", M->Dept->A(u"Deptno"),
                                                   TGeneratorFires::gfOnInsert);
  EXPECT_EQ(Next(seq, &ctx), 7);
  EXPECT_EQ(Next(seq, &ctx), 8);
  auto* hilo = Sys::Make<TSequenceHiLoMetaKeyGenerator>(M, u"H", u"HI_SEQ", 100, M->Emp->A(u"Empno"),
                                                        TGeneratorFires::gfOnCreate);
  EXPECT_EQ(Next(hilo, &ctx), 201);
  EXPECT_EQ(Next(hilo, &ctx), 202);
}

INSTANTIATE_TEST_SUITE_P(Servers, KeyGeneratorSequenceTest, ::testing::Values(TServer::sPostgres, TServer::sFirebird),
                         [](const auto& Info) { return std::string(ServerName(Info.param)); });
