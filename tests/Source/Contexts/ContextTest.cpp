// The context base over the recording provider: lazy model resolution and
// its errors, the tree of contexts, the way connection and context events
// travel to every context, child and collection updater, and what a model
// change, a disconnect and a destroyed parent do to caches and the tree.
#include "Ferrin.Context.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Data.DB.Types.h"
#include "FakeDataProvider.h"
#include "Platform/DbRoads.h"
#include "Ferrin.Cache.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Linq.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "SchemaModel.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace FakeProvider;
using Sys::String;
using TestSupport::MessageOf;

namespace ContextTestSupport {

using TLog = std::vector<std::string>;

// The log expectations in the tests compare these words literally, so a changed word here breaks
// them. A value outside the five cases gives "?" instead of running off the end of the function.
const char* EventName(TContextEvent Event) {
  switch (Event) {
    case TContextEvent::ceConnected: return "connected";
    case TContextEvent::ceDisconnected: return "disconnected";
    case TContextEvent::ceDestroyed: return "destroyed";
    case TContextEvent::ceModelChanged: return "model changed";
    case TContextEvent::ceModelDestroyed: return "model destroyed";
  }
  return "?";
}

// A context that logs the events it handles and counts the cache managers
// it makes (a new one after a clear shows the clear).
class TTestContext : public TCustomContext {
  SYS_CLASS(TTestContext, TCustomContext)
 public:
  // A null log silences the context. The tests that look only at models, caches or messages pass
  // null, and HandleContextEvent checks for it.
  TTestContext(std::string AName, TLog* ALog, TMetaModel* AModel = nullptr, TEntityConnection* AConnection = nullptr)
      : TCustomContext(AModel, AConnection), Name(std::move(AName)), Log(ALog) {}
  explicit TTestContext(Sys::TComponent* AOwner) : TCustomContext(AOwner), Log(nullptr) {}
  // The line is written before the base class handles the event, so a parent's line stands ahead
  // of those its children add: "db connected" comes before "first connected".
  void HandleContextEvent(Sys::TObject* Sender, TContextEvent Event) override {
    if (Log) Log->push_back(Name + " " + EventName(Event));
    TCustomContext::HandleContextEvent(Sender, Event);
  }
  std::string Name;
  TLog* Log;
  // The number of cache managers made so far: 1 after the first GetCacheManager, still 1 while
  // that manager is kept, and 2 once a clear has forced a new one.
  int Made = 0;

 protected:
  // Runs when the context needs a manager and holds none, so the count rises on the first use
  // after a clear and not at the clear itself.
  TCacheManager* CreateCacheManager() override {
    ++Made;
    return new TDBCacheManager(nullptr);
  }
};

// A collection updater's stand-in: it hears a context's events.
struct TUpdaterProbe : Sys::TObject {
  std::string Name;
  TLog* Log;
  TUpdaterProbe(std::string AName, TLog* ALog) : Name(std::move(AName)), Log(ALog) {}
  // Unlike the context above, the probe does not check its log, which therefore must not be null.
  // The sender is ignored.
  void Handle(Sys::TObject*, TContextEvent Event) { Log->push_back(Name + " " + EventName(Event)); }
};

}  // namespace ContextTestSupport

using namespace ContextTestSupport;

// Gives each test its own unconnected connection on the fake provider and two models with
// different names, so that a change of model can be told from a repeated assignment.
class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registered before the connection string below names the provider as "Fake".
    DataProviderManager()->RegisterDataProvider(TFakeProvider::StaticMeta());
    Conn = Sys::Make<TEntityConnection>(nullptr);
    Conn->SetConnectionString(u"Data Provider=Fake;SQL Dialect=SQLite;Host=h");
    // GoogleTest makes a new fixture object for each test, so only a static counter can keep the
    // model names distinct across tests. The first test gets ContextTestA1 and ContextTestB1, the
    // second A2 and B2: only the first line increments, and the second reuses the number.
    static int models = 0;
    ModelA = Sys::Make<TMetaModel>(Sys::Format(u"ContextTestA%d", ++models));
    ModelB = Sys::Make<TMetaModel>(Sys::Format(u"ContextTestB%d", models));
  }
  // Runs after the test body's local contexts are gone, so none of them still refers to the
  // connection or the models. The provider goes last, when the connection made from it has been
  // freed.
  void TearDown() override {
    Sys::Free(Conn);
    Sys::Free(ModelA);
    Sys::Free(ModelB);
    DataProviderManager()->UnRegisterDataProvider(TFakeProvider::StaticMeta());
  }
  TEntityConnection* Conn = nullptr;
  TMetaModel* ModelA = nullptr;
  TMetaModel* ModelB = nullptr;
  TLog Log;
};

TEST_F(ContextTest, ConnectionEventsReachEveryContextChildAndUpdaterInOrder) {
  TUpdaterProbe updater("updater", &Log);  // outlives the contexts
  TTestContext db("db", &Log, ModelA, Conn);
  // These two get neither a model nor a connection of their own, so whatever they log about the
  // connection has come to them through their parent.
  TTestContext first("first", &Log), second("second", &Log);
  first.SetParent(&db);
  second.SetParent(&db);
  // Registered with the first child rather than with db, which is why the updater's line falls
  // between those of the two children.
  first.ContextNotifier()->Register(TContextEventProc(&updater, &TUpdaterProbe::Handle));
  // Each context must hold a manager before the disconnect. Without these three calls the count
  // below would reach only 1 and show nothing about a clear.
  db.GetCacheManager();
  first.GetCacheManager();
  second.GetCacheManager();

  Conn->Connect();
  Conn->Disconnect();
  // The order is depth first: a context, then its first child with that child's listeners, then
  // the second child. Connecting and disconnecting use the same order.
  EXPECT_EQ(Log, (TLog{"db connected", "first connected", "updater connected", "second connected",
                       "db disconnected", "first disconnected", "updater disconnected", "second disconnected"}));
  // The disconnect emptied every cache: the next use makes a new manager.
  for (TTestContext* c : {&db, &first, &second}) {
    SCOPED_TRACE(c->Name);
    c->GetCacheManager();
    // One manager from before the disconnect and one from the call just above make 2.
    EXPECT_EQ(c->Made, 2);
  }
}

TEST_F(ContextTest, ModelResolvesOnFirstUseFromTheNameOrTheConnection) {
  TTestContext named("named", nullptr);
  named.SetModelName(u"NoSuchModel");  // no failure yet
  // The message starts with the context's class name in brackets, so renaming TTestContext means
  // changing these expected texts too.
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { named.GetModel(); }),
            String(u"[TTestContext]\r\n\r\nInvalid meta model name\r\nNoSuchModel"));
  // The lower-case name still finds the model, so the look-up ignores case. It also shows that a
  // failed look-up does not stick: a new name is resolved afresh.
  named.SetModelName(Sys::LowerCase(ModelA->Name()));
  EXPECT_EQ(named.GetModel(), ModelA);

  TTestContext none("none", nullptr);
  // Having no name, model or connection is not an error for GetModel, which answers null.
  // CheckModel and CheckDialect are the calls that turn the same state into an exception.
  EXPECT_EQ(none.GetModel(), nullptr);
  EXPECT_EQ(MessageOf<EDataContextException>([&] { none.CheckModel(); }),
            String(u"[TTestContext]\r\n\r\nMeta Model is not defined for this context"));
  EXPECT_EQ(MessageOf<EDataContextException>([&] { none.CheckDialect(); }),
            String(u"[TTestContext]\r\n\r\nSQL Dialect is not defined for this context"));

  // The default model of the connection serves a context without a name and
  // is forgotten (caches too) when the connection's default changes; a
  // named context keeps its model.
  TTestContext byConnection("byConnection", nullptr, nullptr, Conn);
  // The named context gets the same connection, so the changes of default below concern it too.
  // The last expectation then proves that its own name wins over the default.
  named.SetConnection(Conn);
  Conn->SetDefaultModelName(ModelA->Name());
  EXPECT_EQ(byConnection.GetModel(), ModelA);
  byConnection.GetCacheManager();
  Conn->SetDefaultModelName(ModelB->Name());
  EXPECT_EQ(byConnection.GetModel(), ModelB);
  byConnection.GetCacheManager();
  // The first manager was made under ModelA. The switch to ModelB dropped it, and the call above
  // made the second.
  EXPECT_EQ(byConnection.Made, 2);
  EXPECT_EQ(named.GetModel(), ModelA);
}

TEST_F(ContextTest, AnotherModelClearsTheTreeAndDetaches) {
  TTestContext db("db", nullptr, ModelA);
  // The child has the same model as db, while the grandchild has none of its own. Only the child
  // logs to the same list as the grandchild; db is silent because its log is null.
  TTestContext child("child", &Log, ModelA), grandchild("grandchild", &Log);
  child.SetParent(&db);
  grandchild.SetParent(&child);
  child.GetCacheManager();
  grandchild.GetCacheManager();

  child.SetModel(ModelA);  // unchanged: nothing
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(db.GetChildCount(), 1);

  // A child whose model now differs from its parent's cannot stay under it, so it leaves db. The
  // event goes down the tree, not up, and the grandchild stays with the child.
  child.SetModel(ModelB);
  EXPECT_EQ(Log, (TLog{"child model changed", "grandchild model changed"}));
  EXPECT_EQ(child.Parent(), nullptr);
  EXPECT_EQ(db.GetChildCount(), 0);
  EXPECT_EQ(grandchild.Parent(), &child);
  child.GetCacheManager();
  grandchild.GetCacheManager();
  // Both counts go from 1 to 2, so the change emptied the cache of the whole subtree and not just
  // that of the context it was made on.
  EXPECT_EQ(child.Made, 2);
  EXPECT_EQ(grandchild.Made, 2);
  EXPECT_EQ(child.ModelName(), ModelB->Name());
}

TEST_F(ContextTest, DestroyedParentDetachesEveryChild) {
  // On the heap, because it has to die while its two children are still alive.
  auto* db = new TTestContext("db", &Log, ModelA, Conn);
  TTestContext first("first", &Log), second("second", &Log);
  first.SetParent(db);
  second.SetParent(db);
  EXPECT_EQ(db->GetChild(1), &second);
  delete db;
  // No "db destroyed" is expected: when the base class's destructor runs, the TTestContext part is
  // already gone and a virtual call no longer reaches its override.
  EXPECT_EQ(Log, (TLog{"first destroyed", "second destroyed"}));
  EXPECT_EQ(first.Parent(), nullptr);
  EXPECT_EQ(second.Parent(), nullptr);
  // The connection no longer knows the freed context.
  Log.clear();
  // A registration left behind in the connection would make this call into freed memory. The
  // children stay silent too, as they heard the connection only through their parent.
  Conn->Connect();
  EXPECT_TRUE(Log.empty());
}

// The SQL text of the statement the context's query compiler compiled or
// found last, which FerrinTour shows; nothing before the first.
TEST_F(ContextTest, LastQueryTextIsTheStatementCompiledOrFoundLast) {
  // Declared before the context, so it is destroyed after it.
  SchemaModel::TSchemaModel model{SchemaModel::pDemo, {}, u"ContextLastQuery"};
  TTestContext context("context", nullptr, &model, Conn);
  EXPECT_EQ(context.LastQueryText(), u"");
  const Sys::Ref<IMetaType> emp = Sys::Make<TMetaTypeExpression>(&model, model.Emp);
  const TExpression all = Linq().From(emp).Select().Expression();
  const Sys::Ref<ISQLStatement> first = context.CompileQuery(all);
  const Sys::Ref<ISQLStatement> rich =
      context.CompileQuery(Linq().From(emp).Where(emp->AttributeByName(u"Sal") > 5000).Select().Expression());
  // Makes sure that the two texts differ. If they were equal, the checks of the last text could
  // not tell which statement it came from.
  EXPECT_NE(rich->GetSQL(), first->GetSQL());
  EXPECT_EQ(context.LastQueryText(), rich->GetSQL());
  // Found in the compiler's cache this time.
  context.CompileQuery(all);
  // The text goes back from the second statement to the first, so a statement found in the cache
  // updates it just as a compiled one does.
  EXPECT_EQ(context.LastQueryText(), first->GetSQL());
}

// The statement services on a real SQLite database with the demonstration
// tables.
TEST(ContextSqliteTest, KeyAndMetaTypeStatementsReadTheRows) {
  // Declared first so that the folder with the database file goes last, after the connection has
  // been freed at the end of the test.
  TestSupport::TTempFolder folder;
  SchemaModel::TSchemaModel model{SchemaModel::pDemo, {}, u"ContextSqlite"};
  TEntityConnection* conn = Sys::Make<TEntityConnection>(nullptr);
  conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" + folder.File("c.db3"));
  conn->CreateDatabase(&model, {});
  conn->ExecuteSQL(u"insert into DEPT (DEPTNO, DNAME, LOC) values (10, 'ACCOUNTING', 'NEW YORK')", nullptr);
  conn->ExecuteSQL(u"insert into DEPT (DEPTNO, DNAME, LOC) values (20, 'RESEARCH', 'DALLAS')", nullptr);
  {
    // The inner block ends the contexts before the connection is freed below it.
    TTestContext context("context", nullptr, &model, conn);

    TPrimaryKey key(model.Dept);
    key.Values()->GetValue(0)->SetAsInteger(20);
    // The statement is held by a temporary reference, which lives until the end of this full
    // expression, long enough for OpenSingle to use the plain pointer.
    Sys::Ref<IFRCursor> one = context.OpenSingle(context.GetKeyStatement(&key, false).Get());
    ASSERT_FALSE(one->Eof());
    EXPECT_EQ(one->FieldByAttribute(model.Dept->A(u"Dname"))->AsString(), u"RESEARCH");
    one = nullptr;

    Sys::Ref<ISQLStatement> all = context.GetMetaTypeStatement(model.Dept, true);
    Sys::Ref<IFRCursor> rows = context.OpenCursor(all.Get());
    std::vector<int> keys;
    for (; !rows->Eof(); rows->Next()) keys.push_back(rows->FieldByAttribute(model.Dept->A(u"Deptno"))->AsInteger());
    rows = nullptr;
    EXPECT_EQ(keys, (std::vector<int>{10, 20}));
    // The statement yields departments 10 and 20, one row too many for OpenSingle. The error
    // carries the SQL text after the message.
    EXPECT_EQ(MessageOf<EDataContextException>([&] { context.OpenSingle(all.Get()); }),
              u"[TTestContext]\r\n\r\nThe statement returns more than one entity\r\n\r\n" + all->GetSQL());

    TMetaType* unmapped = Sys::Make<TUnmappedMetaType>(&model, u"Scalar", DataTypes::Integer);
    EXPECT_EQ(MessageOf<EMetaDataException>([&] { context.GetMetaTypeStatement(unmapped, false); }),
              u"[TTestContext]\r\n\r\nThe " + unmapped->ClassName() + u" metatype is not a TMappedMetaType descendant");

    // A free-form row shape becomes one unmapped type, shared by equal
    // shapes.
    Sys::Ref<IFRCursor> shaped = conn->ExecuteCursor(u"select DEPTNO, DNAME from DEPT", nullptr);
    TUnmappedMetaType* shape = context.GetUnmappedMetaType(shaped.Get());
    // Asking twice with the same cursor gives the same type object, not a second equal one.
    EXPECT_EQ(context.GetUnmappedMetaType(shaped.Get()), shape);
    shaped = nullptr;
    ASSERT_EQ(shape->MetaAttributes()->Count(), 2);
    EXPECT_EQ(shape->MetaAttributes()->Items(1)->Name(), u"DNAME");

    // It has a model but no connection, hence no dialect. The two calls below report this with
    // different exception classes: building a statement raises the provider's, opening a cursor
    // the context's.
    TTestContext detached("detached", nullptr, &model);
    EXPECT_EQ(MessageOf<EProviderException>([&] { detached.GetKeyStatement(&key, false); }),
              u"[TTestContext]\r\n\r\nThe SQL dialect is not specified");
    EXPECT_EQ(MessageOf<EDataContextException>([&] { detached.OpenCursor(all.Get()); }),
              u"[TTestContext]\r\n\r\nSQL Dialect is not defined for this context");
  }
  Sys::Free(conn);
}

TEST(ContextFieldTypeTest, FieldTypesMapToDataTypes) {
  using Data::TFieldType;
  namespace D = DataTypes;
  // The pairs worth noting are those where the target is not the obvious one: an auto-increment
  // field becomes a 64-bit integer and a BCD field a currency, while only ftFMTBcd becomes a BCD.
  // The last four have no counterpart and give Unknown, without an exception.
  const std::pair<TFieldType, DataTypeCode> cases[] = {
      {TFieldType::ftAutoInc, D::Int64},        {TFieldType::ftLargeint, D::Int64},
      {TFieldType::ftBCD, D::Currency},         {TFieldType::ftFMTBcd, D::BCD},
      {TFieldType::ftFloat, D::Double},         {TFieldType::ftOraTimeStamp, D::TimeStamp},
      {TFieldType::ftFixedChar, D::AnsiString}, {TFieldType::ftFixedWideChar, D::WideString},
      {TFieldType::ftMemo, D::AnsiMemo},        {TFieldType::ftVarBytes, D::Bytes},
      {TFieldType::ftGraphic, D::Blob},         {TFieldType::ftIDispatch, D::Interface},
      {TFieldType::ftFmtMemo, D::Unknown},      {TFieldType::ftVariant, D::Unknown},
      {TFieldType::ftOraClob, D::Unknown},      {TFieldType::ftStream, D::Unknown}};
  for (const auto& [field, code] : cases) {
    SCOPED_TRACE(static_cast<int>(field));
    EXPECT_EQ(FieldTypeToDataType(static_cast<uint8_t>(field)), code);
  }
}

// The shared database contexts over SQLite: one per model and connection,
// rows read by key and by statement into the shared cache.
class DBContextSqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Conn = Open();
    Conn->CreateDatabase(&Model, {});
    for (const char16_t* sql : {u"insert into DEPT (DEPTNO, DNAME, LOC) values (10, 'ACCOUNTING', 'NEW YORK')",
                                u"insert into DEPT (DEPTNO, DNAME, LOC) values (20, 'RESEARCH', 'DALLAS')"})
      Conn->ExecuteSQL(sql, nullptr);
  }
  void TearDown() override { Sys::Free(Conn); }
  // Each call makes a further connection to the same file, so a test can hold two connections to
  // one database. The caller must free what it gets.
  TEntityConnection* Open() {
    auto* conn = Sys::Make<TEntityConnection>(nullptr);
    conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" + Folder.File("d.db3"));
    return conn;
  }
  // The folder is the first member and so the last to be destroyed; the connection to the file in
  // it is already freed in TearDown.
  TestSupport::TTempFolder Folder;
  SchemaModel::TSchemaModel Model{SchemaModel::pDemo, {}, u"DBContextSqlite"};
  TEntityConnection* Conn = nullptr;
  TLog Log;
};

TEST_F(DBContextSqliteTest, OneContextPerModelAndConnectionFreedWithEither) {
  TDBContextManager* manager = DBContextManager();
  // The manager is shared with the other tests, so the counts are compared with this starting
  // value rather than with fixed numbers.
  const int before = manager->Count();
  TDBContext* db = manager->AllocDBContext(&Model, Conn);
  EXPECT_EQ(manager->AllocDBContext(&Model, Conn), db);
  // The model is called DBContextSqlite, so the look-up by name ignores case and arrives at the
  // same context.
  EXPECT_EQ(manager->AllocDBContext(u"dbcontextsqlite", Conn), db);
  TEntityConnection* other = Open();
  TDBContext* second = manager->AllocDBContext(&Model, other);
  EXPECT_NE(second, db);
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { manager->AllocDBContext(u"NoSuchModel", Conn); }),
            u"Meta data is not found\r\nMeta data: TMetaModel\r\nName: NoSuchModel");

  // A freed connection disconnects, then takes its context along; the child
  // hears both and detaches.
  TTestContext child("child", &Log);
  child.SetParent(second);
  // The variable second dangles from here on, because its context went with the connection. Only
  // db is left, hence the count of before + 1 below.
  Sys::Free(other);
  EXPECT_EQ(child.Parent(), nullptr);
  EXPECT_EQ(Log, (std::vector<std::string>{"child disconnected", "child destroyed"}));
  EXPECT_EQ(manager->Count(), before + 1);
  manager->FreeDBContexts(Conn);
  EXPECT_EQ(manager->Count(), before);
}

TEST_F(DBContextSqliteTest, DestroyedModelFreesItsContextsAfterTellingTheChildren) {
  // Made here and not taken from the fixture, because the test has to free the model while the
  // connection and the child live on.
  auto* model = Sys::Make<SchemaModel::TSchemaModel>(SchemaModel::pDemo, std::vector<DataTypeCode>{}, u"Doomed");
  TDBContext* db = DBContextManager()->AllocDBContext(model, Conn);
  const int count = DBContextManager()->Count();
  TTestContext child("child", &Log, model);
  child.SetParent(db);
  Sys::Free(model);
  // Dropping the model already detached the child from the context.
  EXPECT_EQ(Log, (TLog{"child model destroyed", "child model changed"}));
  EXPECT_EQ(child.Parent(), nullptr);
  // The child loses the model object but keeps its name.
  EXPECT_EQ(child.ModelName(), u"Doomed");
  EXPECT_EQ(DBContextManager()->Count(), count - 1);
}

// The same reads on the servers of the suite.
class DBContextServerTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string road = GetParam();
    if (road == "SQLite") {
      Open(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" + Folder.File("r.db3"));
    } else {
      FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
      FERRIN_REQUIRE_ENV("FERRIN_PG_ODBC", pg);
      Open(u"Data Provider=ADO;SQL Dialect=PostgreSQL;" + TestSupport::S(pg));
      // The process id keeps runs that share a server apart: process 4711 works in the schema
      // ctx_4711.
      const String area = u"ctx_" + Sys::IntToStr(int64_t{getpid()});
      // The drop removes a schema left by an earlier run with the same process id. The search path
      // then sends the tables, which are named without a schema, into the new one.
      Conn->ExecuteSQL(u"drop schema if exists " + area + u" cascade; create schema " + area +
                           u"; set search_path to " + area,
                       nullptr);
      // Set only after the schema has been created, so TearDown drops nothing that SetUp did not
      // make. It stays empty for SQLite.
      DropArea = u"drop schema " + area + u" cascade";
    }
    Conn->CreateDatabase(&Model, {});
    for (const char16_t* row : {u"10, 'ACCOUNTING', 'NEW YORK'", u"20, 'RESEARCH', 'DALLAS'"})
      Conn->ExecuteSQL(u"insert into " + Q(u"DEPT") + u" (" + Q(u"DEPTNO") + u", " + Q(u"DNAME") + u", " +
                           Q(u"LOC") + u") values (" + row + u")",
                       nullptr);
  }
  // The order matters: the contexts go while their connection still exists, the schema is dropped
  // while the connection is still open, and the connection is freed last. A null connection means
  // that SetUp stopped early and there is nothing to undo.
  void TearDown() override {
    if (!Conn) return;
    DBContextManager()->FreeDBContexts(Conn);
    if (!DropArea.IsEmpty()) Conn->ExecuteSQL(DropArea, nullptr);
    Sys::Free(Conn);
  }
  void Open(const String& ConnectionString) {
    Conn = Sys::Make<TEntityConnection>(nullptr);
    Conn->Connect(ConnectionString);
  }
  // PostgreSQL folds an unquoted name to lower case, so DEPT would be looked up as dept. Quoting
  // through the dialect keeps the spelling on either server.
  String Q(const String& Name) { return Conn->Dialect()->GetSQLQuotedName(Name); }
  TestSupport::TTempFolder Folder;
  SchemaModel::TSchemaModel Model{SchemaModel::pDemo, {}, u"DBContextServer"};
  TEntityConnection* Conn = nullptr;
  String DropArea;
};

TEST_P(DBContextServerTest, RowsAreReadByKeyAndStatementIntoTheSharedCache) {
  if (!Conn) return;
  TDBContext* db = DBContextManager()->AllocDBContext(&Model, Conn);
  TPrimaryKey key(Model.Dept);
  key.Values()->GetValue(0)->SetAsInteger(20);
  TCachedItem* item = db->GetCachedItemByKey(&key, false);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->AsEntity()->Attributes()->Items(1)->AsString(), u"RESEARCH");

  // The database changes; the cache answers until asked to reload.
  Conn->ExecuteSQL(u"update " + Q(u"DEPT") + u" set " + Q(u"DNAME") + u" = 'LAB' where " + Q(u"DEPTNO") + u" = 20",
                   nullptr);
  // The same item with the old name shows that no row was read. With true, the row is read again
  // into that very item, so pointers held elsewhere see the new value.
  EXPECT_EQ(db->GetCachedItemByKey(&key, false), item);
  EXPECT_EQ(item->AsEntity()->Attributes()->Items(1)->AsString(), u"RESEARCH");
  EXPECT_EQ(db->GetCachedItemByKey(&key, true), item);
  EXPECT_EQ(item->AsEntity()->Attributes()->Items(1)->AsString(), u"LAB");

  // The list is the caller's to free, hence the unique_ptr. The entry for key 20 is the item
  // already in the cache, not a copy.
  std::unique_ptr<TCachedItemList> all(db->GetCachedItemsByStatement(
      Model.Dept, db->GetMetaTypeStatement(Model.Dept, true).Get(), false));
  ASSERT_EQ(all->Count(), 2);
  EXPECT_EQ(all->Items(1), item);

  // Two rows with one key for a mapped type.
  const String one = u"select " + Q(u"DEPTNO") + u", " + Q(u"DNAME") + u", " + Q(u"LOC") + u" from " + Q(u"DEPT");
  // A union all keeps duplicates, so the two departments come back as four rows with each key
  // twice. A plain union would remove them.
  Sys::Ref<ISQLStatement> twice = Sys::Make<TSQLStatement>(one + u" union all " + one);
  EXPECT_EQ(MessageOf<EDataContextException>([&] { db->GetCachedItemsByStatement(Model.Dept, twice.Get(), false); }),
            u"Duplicated primary key value");
  // The same rows of a free-form shape are accepted.
  Sys::Ref<IFRCursor> shapeCursor = Conn->ExecuteCursor(twice.Get());
  TUnmappedMetaType* shape = db->GetUnmappedMetaType(shapeCursor.Get());
  shapeCursor = nullptr;
  std::unique_ptr<TCachedItemList> free(db->GetCachedItemsByStatement(shape, twice.Get(), false));
  // Two rows taken twice make 4; no key is compared for the free-form shape.
  EXPECT_EQ(free->Count(), 4);
  // A ready single-row statement finds the shared item.
  Sys::Ref<ISQLStatement> lab = Sys::Make<TSQLStatement>(one + u" where " + Q(u"DNAME") + u" = 'LAB'");
  // Only department 20 is now called LAB, so the statement gives one row, and its key leads to the
  // cached item.
  EXPECT_EQ(db->GetCachedItemByStatement(Model.Dept, lab.Get(), false), item);

  // The row is deleted in the database: a reload marks the item deleted.
  Conn->ExecuteSQL(u"delete from " + Q(u"DEPT") + u" where " + Q(u"DEPTNO") + u" = 20", nullptr);
  // The look-up answers null, yet the item itself survives, so whoever holds it can read its
  // state.
  EXPECT_EQ(db->GetCachedItemByKey(&key, true), nullptr);
  EXPECT_EQ(item->EntityState(), TEntityState::esDeleted);

  // Into an empty cache: the second row finds the item the first made.
  db->ClearCache();
  EXPECT_EQ(MessageOf<EDataContextException>([&] { db->GetCachedItemsByStatement(Model.Dept, twice.Get(), false); }),
            u"Duplicated primary key value");
}

// Each string serves twice: SetUp compares it to choose the server, and it ends the test's name,
// where GoogleTest allows no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Servers, DBContextServerTest, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& Info) { return std::string(Info.param); });

TEST(ContextOptionsTest, DefaultsAndTheIgnoredCacheProperty) {
  TContextOptions options(nullptr);
  EXPECT_FALSE(options.AllowNullableString());
  EXPECT_FALSE(options.AllowNullableBytes());
  EXPECT_EQ(options.CollectionOptions(), TCollectionOptions{TCollectionOption::coKeyOrdered});
  TCacheOptions* cache = options.Cache();
  EXPECT_TRUE(cache->Enabled());
  TCacheOptions other(nullptr);
  other.SetEnabled(false);
  // Neither the object nor its value is taken over: the options keep their own cache object, which
  // stays enabled although the other is disabled.
  options.SetCache(&other);  // changed only in place
  EXPECT_EQ(options.Cache(), cache);
  EXPECT_TRUE(options.Cache()->Enabled());
}
