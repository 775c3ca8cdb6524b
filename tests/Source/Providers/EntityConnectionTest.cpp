// The entity connection over the recording provider: the order of the
// connect and disconnect events and of the notifications a registered
// context receives, the connection string with the connection's own keys
// and the provider part, provider resolution and its errors, transactions,
// running SQL, cursors, stored procedures and scripts, loading, Assign and
// destruction, each under the connection's lock. The connection used from
// several threads is EntityConnectionConcurrencyTest's.
#include "Ferrin.EntityConnection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Data.DB.Fields.h"
#include "EntityConnectionTestSupport.h"
#include "FakeDataProvider.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Params.h"
#include "Ferrin.SQLDialect.MySQL.h"
#include "Ferrin.SQLDialect.SQLite.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "Platform/DbRoads.h"
#include "SchemaModel.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace FakeProvider;
using Sys::String;
using TestSupport::MessageOf;

namespace EntityConnectionTestSupport {

class TRecordingPort : public IConnectionContextPort {
 public:
  void FreeDBContexts(TEntityConnection* Connection) override { Freed.push_back(Connection); }
  std::vector<TEntityConnection*> Freed;
};

}  // namespace EntityConnectionTestSupport

using namespace EntityConnectionTestSupport;

TEST_F(EntityConnectionTest, ConnectAndDisconnectRunTheirEventsInOrderOnce) {
  Ready();
  Conn->Connect();
  EXPECT_TRUE(Conn->Connected());
  EXPECT_EQ(Take(), (TLog{"BeforeConnect", "String Host=h", "LoginPrompt 1", "Open", "ctx connected", "AfterConnect"}));
  Conn->Connect();
  EXPECT_TRUE(Take().empty());

  Conn->Disconnect();
  EXPECT_FALSE(Conn->Connected());
  EXPECT_EQ(Take(), (TLog{"BeforeDisconnect", "Close", "ctx disconnected", "AfterDisconnect"}));
  Conn->Disconnect();
  EXPECT_TRUE(Take().empty());

  Conn->SetConnected(true);
  Take();
  // A change of default model disconnects first, then tells the contexts.
  Conn->SetDefaultModelName(u"Other");
  EXPECT_EQ(Take(), (TLog{"BeforeDisconnect", "Close", "ctx disconnected", "AfterDisconnect", "ctx model changed"}));
  Conn->SetDefaultModelName(u"Other");
  EXPECT_TRUE(Take().empty());

  // An unregistered context hears nothing more.
  Conn->Notifier()->UnRegister(Context.Method());
  Conn->Connect();
  EXPECT_EQ(Take(), (TLog{"BeforeConnect", "LoginPrompt 1", "Open", "AfterConnect"}));
}

TEST_F(EntityConnectionTest, ConnectionStringKeepsItsOwnKeysAndPassesTheRestOn) {
  Conn->SetConnectionString(u"path=\"a;b\";Login Prompt=False;Host = h ;DATAPROVIDER=Fake;SQLDialect=Test");
  EXPECT_EQ(Conn->ProviderName(), u"Fake");
  EXPECT_EQ(Conn->DialectName(), u"Test");
  EXPECT_FALSE(Conn->LoginPrompt());
  EXPECT_EQ(Conn->ConnectionString(), u"Data Provider=Fake;SQL Dialect=Test;Login Prompt=False;path=\"a;b\";Host=h");
  Conn->Connect();
  EXPECT_EQ(Take(), (TLog{"String path=\"a;b\";Host=h", "BeforeConnect", "LoginPrompt 0", "Open", "ctx connected",
                          "AfterConnect"}));

  // The same text again changes nothing, not even the connected state.
  Conn->SetConnectionString(Conn->ConnectionString());
  EXPECT_TRUE(Take().empty());

  // Without those keys: provider and dialect stay, the login prompt is true
  // again, the provider part goes to the provider connection.
  Conn->SetConnectionString(u"Data Provider=;Host=x");
  EXPECT_EQ(Take(), (TLog{"BeforeDisconnect", "Close", "ctx disconnected", "AfterDisconnect", "String Host=x"}));
  EXPECT_EQ(Conn->ProviderName(), u"Fake");
  EXPECT_EQ(Conn->DialectName(), u"Test");
  EXPECT_TRUE(Conn->LoginPrompt());
  EXPECT_EQ(Conn->ConnectionString(), u"Data Provider=Fake;SQL Dialect=Test;Host=x");

  // A failed set keeps the previous text.
  EXPECT_EQ(MessageOf<EConnectionStringError>([&] { Conn->SetConnectionString(u"Login Prompt=perhaps;Host=y"); }),
            u"Invalid connection parameter or value:\r\n  Login Prompt=perhaps\r\n'perhaps' is not a valid boolean "
            u"value");
  EXPECT_EQ(Conn->ConnectionString(), u"Data Provider=Fake;SQL Dialect=Test;Host=x");
  // A control character fails the set too, also at the end of the text.
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { Conn->SetConnectionString(u"Data Provider=Fake;Host=y\x01"); }),
            u"Parser: The unknown symbol $0001  '\x01'");
  EXPECT_EQ(Conn->ConnectionString(), u"Data Provider=Fake;SQL Dialect=Test;Host=x");
}

TEST_F(EntityConnectionTest, AnotherProviderInTheTextReplacesTheProviderConnection) {
  Ready();
  Conn->Connect();
  Take();
  Conn->SetConnectionString(u"Data Provider=Fake2;SQL Dialect=Test;Host=h");
  TLog log = Take();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(TLog(log.begin(), log.begin() + 5),
            (TLog{"BeforeDisconnect", "Close", "ctx disconnected", "AfterDisconnect", "~Connection"}));
  EXPECT_EQ(Conn->Provider(), Fake2);
  Conn->Connect();
  Take();
  EXPECT_EQ(Fake2->State.Log.back(), "Open");
}

TEST_F(EntityConnectionTest, ProviderErrors) {
  EXPECT_EQ(MessageOf<EEntityConnectionException>([&] { Conn->Connect(); }),
            u"[TEntityConnection]\r\n\r\nData provider is not specified");
  EXPECT_EQ(MessageOf<EEntityConnectionException>([&] { Conn->ExecuteSQL(u"select 1", nullptr); }),
            u"[TEntityConnection]\r\n\r\nData provider is not specified");
  EXPECT_EQ(Conn->Dialect(), nullptr);
  EXPECT_EQ(Conn->DialectName(), u"");

  Conn->SetProviderName(u"Nowhere");
  EXPECT_EQ(MessageOf<EProviderException>([&] { Conn->Connect(); }),
            u"[TEntityConnection]\r\n\r\nInvalid provider name: Nowhere");
  // Reading the text asks for the dialect name, which needs the provider.
  EXPECT_EQ(MessageOf<EConnectionStringError>([&] { (void)Conn->ConnectionString(); }),
            u"Internal error\r\nConnection parameter: SQL Dialect\r\n[TEntityConnection]\r\n\r\nInvalid provider "
            u"name: Nowhere");

  // A described provider that nobody registered.
  TDataProviderManager* m = DataProviderManager();
  TDataProviderDesc* desc = nullptr;
  for (int i = 0; i < m->DescCount() && !desc; ++i)
    if (!m->FindDataProviderByName(m->GetProviderDesc(i)->Name())) desc = m->GetProviderDesc(i);
  ASSERT_NE(desc, nullptr);
  Conn->SetProviderName(desc->Name());
  EXPECT_EQ(MessageOf<EProviderException>([&] { Conn->Connect(); }),
            u"[TEntityConnection]\r\n\r\n" + desc->Name() + u" provider is not registered.\r\nYou should add the \"" +
                desc->ProviderUnitName() + u"\" unit to the uses clause of any unit in your project or place the " +
                desc->ComponentName() + u" component on the form.");

  // A provider set directly is used as it is; the name stays.
  Conn->SetProvider(Fake);
  EXPECT_EQ(Conn->Provider(), Fake);
  EXPECT_EQ(Conn->ProviderName(), desc->Name());
}

TEST_F(EntityConnectionTest, DialectFollowsTheProviderConnection) {
  Conn->SetDialectName(u"Test");
  EXPECT_EQ(Conn->DialectName(), u"Test");  // no provider: the stored name
  Conn->SetProviderName(u"Fake");
  EXPECT_EQ(Conn->Dialect(), Lookup.Dialect);
  Conn->SetDialectName(u"Unknown");
  EXPECT_EQ(Conn->DialectName(), u"Unknown");
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { Conn->Dialect(); }),
            u"[TSQLDialectManager]\r\n\r\nInvalid SQL dialect: Unknown");
  Conn->SetDialect(Lookup.Dialect);
  EXPECT_EQ(Conn->DialectName(), u"Test");
  EXPECT_EQ(Conn->Dialect(), Lookup.Dialect);
}

TEST_F(EntityConnectionTest, DefaultModelByName) {
  EXPECT_EQ(Conn->DefaultModel(), nullptr);
  Conn->SetDefaultModelName(u"No Such Model");
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { Conn->DefaultModel(); }),
            u"[TEntityConnection]\r\n\r\nInvalid meta model name\r\nNo Such Model");
  TMetaModel* model = Sys::Make<TMetaModel>(u"ConnectionTestModel");
  Conn->SetDefaultModel(model);
  EXPECT_EQ(Conn->DefaultModelName(), u"ConnectionTestModel");
  EXPECT_EQ(Conn->DefaultModel(), model);
  model->Free();
  Conn->SetDefaultModel(nullptr);
  EXPECT_EQ(Conn->DefaultModelName(), u"");
}

TEST_F(EntityConnectionTest, TransactionsNeedAConnectionAndAnActiveTransaction) {
  Ready();
  struct TCase {
    const char* Name;
    std::function<void()> Call;
    const char16_t* Message;
  };
  const TCase cases[] = {
      {"InTransaction", [&] { Conn->InTransaction(); }, u"[TEntityConnection]\r\n\r\nConnection is not connected"},
      {"Commit", [&] { Conn->CommitTransaction(); }, u"[TEntityConnection]\r\n\r\nConnection is not connected"},
      {"Rollback", [&] { Conn->RollbackTransaction(); }, u"[TEntityConnection]\r\n\r\nConnection is not connected"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MessageOf<EEntityComponentException>(c.Call), c.Message);
  }
  Conn->StartTransaction();  // connects
  EXPECT_TRUE(Conn->InTransaction());
  Conn->CommitTransaction();
  EXPECT_FALSE(Conn->InTransaction());
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { Conn->CommitTransaction(); }),
            u"[TEntityConnection]\r\n\r\nNo active transactions found");
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { Conn->RollbackTransaction(); }),
            u"[TEntityConnection]\r\n\r\nNo active transactions found");
  Conn->StartTransaction();
  Conn->RollbackTransaction();
  EXPECT_EQ(Take(), (TLog{"BeforeConnect", "String Host=h", "LoginPrompt 1", "Open", "ctx connected", "AfterConnect",
                          "+Transaction", "Start", "Commit", "Start", "Rollback"}));
}

TEST_F(EntityConnectionTest, RunningSQLConnectsFirst) {
  Ready();
  TFRParams params;
  TFRParam* id = params.Add();
  id->SetName(u"id");
  id->SetDataType(DataTypes::Integer);
  id->Value()->SetAsInteger(7);
  // Each form answers the rows the provider's command says it affected.
  Fake->State.RowsAffected = 3;
  EXPECT_EQ(Conn->ExecuteSQL(u"delete from t where id = :id", &params), 3);
  EXPECT_EQ(Take(), (TLog{"BeforeConnect", "String Host=h", "LoginPrompt 1", "Open", "ctx connected", "AfterConnect",
                          "+Query", "SetSQL delete from t where id = :id", "FindParam id", "Execute"}));

  Conn->ExecuteStoredProc(u"proc", nullptr);
  Conn->ExecuteScript(u"a;\r\nb;", &params);
  EXPECT_EQ(Take(), (TLog{"+StoredProc", "SetName proc", "ExecProc proc", "+Script", "Script a;\r\nb;", "RunScript"}));

  Fake->State.Rows = [](TestDb::TTestDataSet* Rows) {
    Rows->FieldDefs()->Add(u"N", Data::TFieldType::ftInteger);
    Rows->Open();
    Rows->AppendRecord({Sys::Variant(int32_t{1})});
    Rows->AppendRecord({Sys::Variant(int32_t{2})});
  };
  {
    Sys::Ref<IFRCursor> cursor = Conn->ExecuteCursor(u"select n from t", nullptr);
    EXPECT_TRUE(cursor->MoreThanOneRecord());
    EXPECT_EQ(cursor->FieldByName(u"N")->AsInteger(), 1);
  }
  EXPECT_EQ(Take(), (TLog{"+Query", "SetSQL select n from t", "Open", "-Query"}));

  // Statements run through the same two roads.
  Sys::Ref<ISQLStatement> statement(Sys::Make<TSQLStatement>(u"select n\r\nfrom t"));
  Fake->State.RowsAffected = 0;
  EXPECT_EQ(Conn->ExecuteSQL(statement.Get()), 0);
  EXPECT_EQ(Conn->ExecuteCursor(statement.Get())->RecordCount(), 2);
  EXPECT_EQ(Take(), (TLog{"SetSQL select n from t", "Execute", "+Query", "SetSQL select n from t", "Open", "-Query"}));

  // A query that fails to open is freed.
  Fake->State.Rows = [](TestDb::TTestDataSet*) { throw Sys::Exception(u"no table t"); };
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { Conn->ExecuteCursor(u"select n from t", nullptr); }), u"no table t");
  EXPECT_EQ(Take(), (TLog{"+Query", "SetSQL select n from t", "Open", "-Query"}));
}

// Both forms of ExecuteSQL answer the rows the provider's command affected,
// on a connection they connect first and on a connected one.
TEST_F(EntityConnectionTest, ExecuteSQLAnswersTheRowsAffectedConnectedOrNot) {
  Ready();
  Sys::Ref<ISQLStatement> statement(Sys::Make<TSQLStatement>(u"update t set a = 1"));
  const struct {
    const char* Name;
    std::function<int()> Run;
  } forms[] = {
      {"text", [&] { return Conn->ExecuteSQL(u"update t set a = 1", nullptr); }},
      {"statement", [&] { return Conn->ExecuteSQL(statement.Get()); }},
  };
  Fake->State.RowsAffected = 2;
  for (const auto& form : forms) {
    for (const bool connected : {false, true}) {
      SCOPED_TRACE(std::string(form.Name) + (connected ? ", connected" : ", connecting first"));
      Conn->SetConnected(connected);
      EXPECT_EQ(form.Run(), 2);
      EXPECT_TRUE(Conn->Connected());
    }
  }
}

TEST_F(EntityConnectionTest, LoadingRemembersConnectedUntilLoaded) {
  Ready();
  Conn->BeginLoading();
  Conn->SetConnected(true);
  EXPECT_FALSE(Conn->Connected());
  Conn->EndLoading();
  EXPECT_TRUE(Conn->Connected());

  Conn->BeginLoading();
  Conn->SetConnected(false);
  EXPECT_TRUE(Conn->Connected());
  Conn->EndLoading();
  EXPECT_FALSE(Conn->Connected());
}

TEST_F(EntityConnectionTest, AssignCopiesTheSettingsAndTheConnectedState) {
  Conn->SetConnectionString(u"Data Provider=Fake;SQL Dialect=Test;Login Prompt=False;Host=h");
  Conn->SetDefaultModelName(u"M");
  Conn->Connect();
  TEntityConnection* copy = Sys::Make<TEntityConnection>(nullptr);
  copy->Assign(Conn);
  EXPECT_EQ(copy->ConnectionString(), Conn->ConnectionString());
  EXPECT_EQ(copy->DefaultModelName(), u"M");
  EXPECT_FALSE(copy->LoginPrompt());
  EXPECT_TRUE(copy->Connected());
  Sys::TComponent* other = Sys::Make<Sys::TComponent>(nullptr);
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { copy->Assign(other); }),
            u"[TEntityConnection]\r\n\r\nCan not assign TComponent to TEntityConnection");
  other->Free();
  copy->Free();
}

TEST_F(EntityConnectionTest, FreeingDisconnectsAndFreesTheDatabaseContexts) {
  // The process's port (the database-context manager) comes back at the
  // end, so that the tests after this one free their database contexts.
  IConnectionContextPort* previous = ConnectionContextPort();
  TRecordingPort port;
  SetConnectionContextPort(&port);
  Ready();
  Conn->Connect();
  Take();
  TEntityConnection* freed = Conn;
  Conn->Free();
  Conn = nullptr;
  SetConnectionContextPort(previous);
  TLog log = Take();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(TLog(log.begin(), log.begin() + 4),
            (TLog{"BeforeDisconnect", "Close", "ctx disconnected", "AfterDisconnect"}));
  EXPECT_EQ(port.Freed, std::vector<TEntityConnection*>{freed});
}

// ------------------------------------------------------------ schema scripts

class EntityConnectionSchemaTest : public EntityConnectionTest {
 protected:
  void SetUp() override {
    EntityConnectionTest::SetUp();
    Conn->SetConnectionString(u"Data Provider=Fake;SQL Dialect=SQLite;Host=h");
    // A statement that names FailOn fails when it runs.
    Fake->State.Rows = [this](TestDb::TTestDataSet* Rows) {
      const std::string& sql = LastSQL();
      if (!FailOn.empty() && sql.find(FailOn) != std::string::npos) throw Sys::Exception(u"refused");
      Rows->FieldDefs()->Add(u"N", Data::TFieldType::ftInteger);
      Rows->Open();
    };
    Take();
  }
  void TearDown() override {
    Model->Free();
    EntityConnectionTest::TearDown();
  }
  const std::string& LastSQL() const {
    for (auto it = Fake->State.Log.rbegin(); it != Fake->State.Log.rend(); ++it)
      if (it->starts_with("SetSQL ")) return *it;
    static const std::string none;
    return none;
  }
  // The transaction steps and the statements run, each as its first words
  // up to the table name ("CREATE TABLE IF NOT EXISTS DEPT"), in order.
  TLog Steps() {
    TLog steps;
    for (const std::string& line : Take()) {
      if (line == "Start" || line == "Commit" || line == "Rollback") steps.push_back(line);
      if (line.starts_with("SetSQL ")) {
        std::string text = line.substr(7, line.find_first_of("(;") - 7);
        while (text.ends_with(" ")) text.pop_back();
        steps.push_back(text);
      }
    }
    return steps;
  }
  String Statement(const char* Prefix) {
    for (const std::string& line : Fake->State.Log)
      if (line.starts_with(std::string("SetSQL ") + Prefix)) return Sys::Utf8ToString(line.substr(7).c_str());
    return String();
  }

  TMetaModel* Model =
      Sys::Make<SchemaModel::TSchemaModel>(SchemaModel::pDemo, std::vector<DataTypeCode>{}, u"ConnectionSchema");
  std::string FailOn;
};

TEST_F(EntityConnectionSchemaTest, CreateAndDropRunTheScriptInOneTransaction) {
  Conn->CreateDatabase(Model, {});
  EXPECT_EQ(Steps(), (TLog{"Start", "CREATE TABLE IF NOT EXISTS DEPT", "CREATE TABLE IF NOT EXISTS EMP", "Commit"}));
  EXPECT_FALSE(Conn->InTransaction());
  Conn->DropDatabase(Model, {});
  EXPECT_EQ(Steps(), (TLog{"Start", "DROP TABLE EMP", "DROP TABLE DEPT", "Commit"}));
  // The default model stands in for a missing one.
  Conn->SetDefaultModel(Model);
  Conn->Connect();
  Conn->DropDatabase(nullptr, {});
  EXPECT_EQ(Steps(), (TLog{"Start", "DROP TABLE EMP", "DROP TABLE DEPT", "Commit"}));
}

TEST_F(EntityConnectionSchemaTest, AFailingStatementEndsOrSkipsAsTheOptionsSay) {
  using O = TDatabaseModifyOption;
  struct TCase {
    const char* Name;
    TDatabaseModifyOptions Options;
    bool Raises;
    TLog Steps;
  };
  const TCase cases[] = {
      {"one transaction",
       {},
       true,
       {"Start", "CREATE TABLE IF NOT EXISTS DEPT", "CREATE TABLE IF NOT EXISTS EMP", "Rollback"}},
      {"one transaction, ignore errors",
       {O::moIgnoreErrors},
       false,
       {"Start", "CREATE TABLE IF NOT EXISTS DEPT", "CREATE TABLE IF NOT EXISTS EMP", "Commit"}},
      {"commit each",
       {O::moCommitEachStatement},
       true,
       {"Start", "CREATE TABLE IF NOT EXISTS DEPT", "Commit", "Start", "CREATE TABLE IF NOT EXISTS EMP", "Rollback"}},
      {"commit each, ignore errors",
       {O::moCommitEachStatement, O::moIgnoreErrors},
       false,
       {"Start", "CREATE TABLE IF NOT EXISTS DEPT", "Commit", "Start", "CREATE TABLE IF NOT EXISTS EMP", "Rollback"}},
  };
  FailOn = "EXISTS EMP";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const String message = MessageOf<EEntityComponentException>([&] { Conn->CreateDatabase(Model, c.Options); });
    if (c.Raises) {
      // The statement as the builder wrote it; the provider saw its line
      // breaks as blanks.
      const std::u16string_view head = u"[TEntityConnection]\r\n\r\nError executing SQL statement\r\n\r\n";
      const std::u16string_view tail = u"\r\n\r\nrefused";
      ASSERT_TRUE(message.View().starts_with(head) && message.View().ends_with(tail)) << message.ToUtf8();
      const String statement(message.View().substr(head.size(), message.Length() - head.size() - tail.size()));
      EXPECT_EQ(ReplaceLineBreaks(statement), Statement("CREATE TABLE IF NOT EXISTS EMP"));
    } else {
      EXPECT_EQ(message, u"(no error)");
    }
    EXPECT_EQ(Steps(), c.Steps);
    EXPECT_FALSE(Conn->InTransaction());
  }
}

TEST_F(EntityConnectionSchemaTest, AnErrorOfTheSchemaBuilderRollsBackToo) {
  TMetaModel* empty = Sys::Make<TMetaModel>(u"ConnectionEmpty");
  const String message = MessageOf<Sys::Exception>([&] { Conn->CreateDatabase(empty, {}); });
  empty->Free();
  EXPECT_NE(message.View().find(u"The metamodel does not contain any tables"), std::u16string_view::npos);
  EXPECT_EQ(Steps(), (TLog{"Start", "Rollback"}));
  EXPECT_FALSE(Conn->InTransaction());
}

TEST_F(EntityConnectionSchemaTest, Refusals) {
  struct TCase {
    const char* Name;
    std::function<void()> Call;
    const char16_t* Message;
  };
  TEntityConnection* bare = Sys::Make<TEntityConnection>(nullptr);
  const TCase cases[] = {
      {"drop while disconnected", [&] { Conn->DropDatabase(Model, {}); },
       u"[TEntityConnection]\r\n\r\nConnection is not connected"},
      {"no model", [&] { Conn->CreateDatabase(nullptr, {}); },
       u"[TEntityConnection]\r\n\r\nMeta model is not specified"},
      {"no provider", [&] { bare->CreateDatabase(Model, {}); },
       u"[TEntityConnection]\r\n\r\nData provider is not specified"},
      {"inside a transaction",
       [&] {
         Conn->StartTransaction();
         Conn->CreateDatabase(Model, {});
       },
       u"[TEntityConnection]\r\n\r\nCannot perform the operation on an active transaction"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MessageOf<EBaseEntityException>(c.Call), c.Message);
  }
  bare->Free();
  Conn->RollbackTransaction();
  EXPECT_EQ(Steps(), (TLog{"Start", "Rollback"}));  // no statement ran
}

// ------------------------------------------------------------ real servers

namespace EntityConnectionTestSupport {

// Connects an entity connection to a private area of one database: a new
// file for SQLite, a schema of its own on PostgreSQL, a database of its own
// on MariaDB (test processes share the servers).
class EntityConnectionServerTest : public ::testing::TestWithParam<const char*> {
 protected:
  void TearDown() override {
    if (Conn && !DropArea.IsEmpty()) {
      try {
        Conn->ExecuteSQL(DropArea, nullptr);
      } catch (const Sys::Exception&) {
        // A leftover area goes with the server at the end of the run.
      }
    }
    Sys::Free(Conn);
  }
  // Connects and, for a server, makes the area (Use) and remembers how to
  // drop it again.
  void Open(const String& ConnectionString, const String& Use = String(), const String& Drop = String()) {
    Conn = Sys::Make<TEntityConnection>(nullptr);
    Conn->Connect(ConnectionString);
    if (!Use.IsEmpty()) {
      DropArea = Drop;
      Conn->ExecuteSQL(Use, nullptr);
    }
  }
  String Area() const { return u"conn_" + Sys::IntToStr(int64_t{getpid()}); }
  int Count(const String& SQL) {
    Sys::Ref<IFRCursor> c = Conn->ExecuteCursor(SQL, nullptr);
    return c->Fields()->Fields(0)->AsInteger();
  }
  // Whether the table exists in the connection's own area.
  bool HasTable(const String& Name) {
    const std::string road = GetParam();
    if (road == "SQLite")
      return Count(u"select count(*) from sqlite_master where type = 'table' and upper(name) = '" + Name + u"'") > 0;
    const String area = road == "PostgreSQL" ? u"current_schema()" : u"database()";
    return Count(u"select count(*) from information_schema.tables where table_schema = " + area +
                 u" and upper(table_name) = '" + Name + u"'") > 0;
  }

  TestSupport::TTempFolder Folder;
  TEntityConnection* Conn = nullptr;
  String DropArea;
  SchemaModel::TSchemaModel Model{SchemaModel::pDemo, {}, u"ConnectionServer"};
};

}  // namespace EntityConnectionTestSupport

#define FERRIN_OPEN_ROAD()                                                                                        \
  const std::string road = GetParam();                                                                            \
  if (road == "SQLite") {                                                                                         \
    Open(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" + Folder.File("s.db3"));       \
  } else if (road == "PostgreSQL") {                                                                              \
    FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);                                                                     \
    FERRIN_REQUIRE_ENV("FERRIN_PG_ODBC", pg);                                                                     \
    Open(u"Data Provider=ADO;SQL Dialect=PostgreSQL;" + TestSupport::S(pg),                                       \
         u"create schema " + Area() + u"; set search_path to " + Area(), u"drop schema " + Area() + u" cascade"); \
  } else {                                                                                                        \
    FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);                                                                     \
    FERRIN_REQUIRE_ENV("FERRIN_MARIADB_ODBC", my);                                                                \
    Open(u"Data Provider=ADO;SQL Dialect=MySQL;" + TestSupport::S(my), u"create database " + Area(),              \
         u"drop database " + Area());                                                                             \
    Conn->ExecuteSQL(u"use " + Area(), nullptr);                                                                  \
  }

TEST_P(EntityConnectionServerTest, CreateAndDropScriptsRunThroughTheConnection) {
  FERRIN_OPEN_ROAD();
  Conn->CreateDatabase(&Model, {});
  EXPECT_TRUE(HasTable(u"DEPT"));
  EXPECT_TRUE(HasTable(u"EMP"));
  // The foreign key holds: an employee of a missing department is refused.
  Conn->ExecuteSQL(u"insert into " + Conn->Dialect()->GetSQLQuotedName(u"DEPT") + u" (" +
                       Conn->Dialect()->GetSQLQuotedName(u"DEPTNO") + u") values (10)",
                   nullptr);
  EXPECT_THROW(Conn->ExecuteSQL(u"insert into " + Conn->Dialect()->GetSQLQuotedName(u"EMP") + u" (" +
                                    Conn->Dialect()->GetSQLQuotedName(u"EMPNO") + u", " +
                                    Conn->Dialect()->GetSQLQuotedName(u"DEPTNO") + u") values (1, 99)",
                                nullptr),
               Sys::Exception);
  Conn->DropDatabase(&Model, {});
  EXPECT_FALSE(HasTable(u"DEPT"));
  EXPECT_FALSE(HasTable(u"EMP"));
  EXPECT_FALSE(Conn->InTransaction());
}

// Where the server has transactional DDL (not MariaDB, which commits each
// CREATE TABLE at once), a create that fails half way leaves nothing
// behind: an index already named as the second table makes its CREATE
// TABLE fail after the first table was made.
class EntityConnectionTransactionalDdlTest : public EntityConnectionServerTest {};

TEST_P(EntityConnectionTransactionalDdlTest, AFailingCreateLeavesNoTable) {
  FERRIN_OPEN_ROAD();
  TSQLDialect* d = Conn->Dialect();
  Conn->ExecuteSQL(u"create table " + d->GetSQLQuotedName(u"HOLDER") + u" (X integer)", nullptr);
  Conn->ExecuteSQL(u"create index " + d->GetSQLQuotedName(u"EMP") + u" on " + d->GetSQLQuotedName(u"HOLDER") + u" (X)",
                   nullptr);
  const String message = MessageOf<EEntityComponentException>([&] { Conn->CreateDatabase(&Model, {}); });
  EXPECT_TRUE(
      message.View().starts_with(u"[TEntityConnection]\r\n\r\nError executing SQL statement\r\n\r\nCREATE TABLE"))
      << message.ToUtf8();
  EXPECT_FALSE(HasTable(u"DEPT"));
  EXPECT_FALSE(Conn->InTransaction());
}

INSTANTIATE_TEST_SUITE_P(Servers, EntityConnectionServerTest, ::testing::Values("SQLite", "PostgreSQL", "MySQL"),
                         [](const auto& Info) { return std::string(Info.param); });
INSTANTIATE_TEST_SUITE_P(Servers, EntityConnectionTransactionalDdlTest, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& Info) { return std::string(Info.param); });

// The application's default connection string reaches an SQLite file by its
// relative path.
TEST(EntityConnectionDefaultTest, TheDefaultConnectionStringConnectsToAnSQLiteFile) {
  TestSupport::TTempFolder folder;
  std::filesystem::create_directories(folder.Path() / "DB" / "SQLite");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  struct TRestore {
    std::filesystem::path Path;
    ~TRestore() { std::filesystem::current_path(Path); }
  } restore{previous};

  TEntityConnection* conn = Sys::Make<TEntityConnection>(nullptr);
  conn->SetProviderName(u"dbExpress");
  conn->SetConnectionString(u"DriverName=Sqlite;Database=DB\\SQLite\\demo.db3;LoginPrompt=False");
  EXPECT_FALSE(conn->LoginPrompt());
  EXPECT_EQ(conn->ConnectionString(),
            u"Data Provider=dbExpress;Login Prompt=False;DriverName=Sqlite;Database=DB\\SQLite\\demo.db3");
  conn->Connect();
  EXPECT_TRUE(conn->Connected());
  EXPECT_EQ(conn->Dialect()->Name(), u"SQLite");
  conn->ExecuteSQL(u"create table T (X integer)", nullptr);
  conn->Free();
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "DB" / "SQLite" / "demo.db3"));
}

// A new connection string replaces every part of the one before, those
// that go to the provider included: a pair it does not name is gone (the
// driver too), and an empty string connects nowhere and says so, where the
// database named before was opened.
TEST(EntityConnectionDefaultTest, ANewConnectionStringReplacesEveryPartOfTheOldOne) {
  TestSupport::TTempFolder folder;
  TEntityConnection* conn = Sys::Make<TEntityConnection>(nullptr);
  conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" + folder.File("a.db3"));
  conn->ExecuteSQL(u"create table T (X integer)", nullptr);
  conn->Disconnect();
  // Without a DriverName the text names no driver: the one before, with
  // its parameters, is not used (provider and dialect are the connection's
  // own keys and stay).
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { conn->Connect(u"Database=" + folder.File("b.db3")); }),
            u"Missing DriverName property");
  EXPECT_FALSE(conn->Connected());
  EXPECT_FALSE(std::filesystem::exists(folder.File("b.db3").ToUtf8()));
  conn->SetConnectionString(u"");
  EXPECT_EQ(MessageOf<EProviderException>([&] { conn->Connect(); }),
            u"[TDBXConnectionProvider]\r\n\r\nThe connection string is not specified");
  EXPECT_FALSE(conn->Connected());
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { conn->Connect(u"DriverName=Sqlite"); }),
            u"Missing Database parameter");
  EXPECT_FALSE(conn->Connected());
  conn->Connect(u"DriverName=Sqlite;Database=" + folder.File("b.db3"));
  Sys::Ref<IFRCursor> tables = conn->ExecuteCursor(u"select count(*) from sqlite_master where name = 'T'", nullptr);
  EXPECT_EQ(tables->Fields()->Fields(0)->AsInteger(), 0);
  conn->Free();
}

// The connection remembers its dialect: a new driver in the text, or the
// dialect instance made again, is seen at once, whether the driver implies
// the dialect or the connection names it.
TEST(EntityConnectionDefaultTest, TheRememberedDialectFollowsTheDriverAndTheDialectManager) {
  TEntityConnection* conn = Sys::Make<TEntityConnection>(nullptr);
  conn->SetProviderName(u"dbExpress");
  conn->SetConnectionString(u"DriverName=MySQL;Database=x");
  EXPECT_EQ(conn->Dialect(), SQLDialectManager()->FindSQLDialectByClass(TMySQLDialect::StaticMeta()));
  conn->SetConnectionString(u"DriverName=Sqlite;Database=x.db3");
  EXPECT_EQ(conn->Dialect(), SQLDialectManager()->FindSQLDialectByClass(TSQLiteDialect::StaticMeta()));
  TEntityConnection* named = Sys::Make<TEntityConnection>(nullptr);
  named->SetProviderName(u"ADO");
  named->SetDialectName(u"SQLite");
  EXPECT_EQ(named->Dialect(), SQLDialectManager()->FindSQLDialectByClass(TSQLiteDialect::StaticMeta()));
  // The remembered dialect goes with the manager's: without one the
  // connection says so, naming the dialect its driver asks for (a dialect
  // made again could land at the freed one's address, so comparing with it
  // would not tell a stale answer).
  SQLDialectManager()->UnRegisterSQLDialect(TSQLiteDialect::StaticMeta());
  {
    // SQLite is registered last: making it again keeps the manager's order.
    struct TRegisterAgain {
      ~TRegisterAgain() { SQLDialectManager()->RegisterSQLDialect(TSQLiteDialect::StaticMeta()); }
    } again;
    for (TEntityConnection* c : {conn, named})
      EXPECT_EQ(MessageOf<EEntityComponentException>([&] { c->Dialect(); }),
                u"[TSQLDialectManager]\r\n\r\nInvalid SQL dialect: SQLite");
  }
  for (TEntityConnection* c : {conn, named})
    EXPECT_EQ(c->Dialect(), SQLDialectManager()->FindSQLDialectByClass(TSQLiteDialect::StaticMeta()));
  named->Free();
  conn->Free();
}
