// The ADO provider: its registration, the Variant road of its parameters,
// the dialect it needs before connecting, its transactions, the refused
// script, and the round-trip table and stored procedures through ODBC to
// SQLite, PostgreSQL and MariaDB.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Ado.ADODB.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.ADO.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Params.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "Platform/DbRoads.h"
#include "ProviderRoundTrip.h"
#include "TestSupport.h"

using namespace Ferrin;
using Data::TFieldType;
using Sys::String;
using TestSupport::MessageOf;
using TestSupport::S;

namespace {

// Drives the ADO provider at three depths: with no open connection (registration, parameter
// conversion, the refused script), over ODBC to a SQLite file in the test's own folder, and
// against the servers listed in kServers. The base fixture looks the provider up by name and makes
// one connection provider from it; the tests reach parameters, commands, transactions and
// procedures through that object. Open names the dialect before it connects, because connecting
// without a known dialect raises. The parameterized fixtures reuse all of this and change only the
// connection string and the dialect.
class DataProviderADOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The provider is borrowed from the manager, so TearDown frees the connection and leaves the
    // provider alone.
    Provider = DataProviderManager()->GetDataProviderByName(u"ADO");
    // The cast holds because the registered class names TADOConnectionProvider as its connection
    // class; the tests need the derived type to reach ADOConnection().
    Conn = static_cast<TADOConnectionProvider*>(Provider->CreateConnection());
  }
  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so the connection is gone before
    // Folder is.
    Conn->Free();
  }
  // Connects to the ODBC database of ConnectionString in the dialect named.
  void Open(const String& ConnectionString, const String& Dialect = u"SQLite") {
    // Both settings have to be in place before Connect, which looks the dialect up by this name.
    Conn->SetDialectName(Dialect);
    Conn->SetConnectionString(ConnectionString);
    Conn->Connect();
  }
  // Folder is a member and gtest builds a new fixture for each test, so tables made in one test do
  // not show up in the next. Within a test the text is the same on each call.
  String SqliteOdbc() { return u"Driver={SQLite3};Database=" + Folder.File("ado.db3"); }

  TestSupport::TTempFolder Folder;
  TDataProvider* Provider = nullptr;
  TADOConnectionProvider* Conn = nullptr;
};

// Sets no value itself. The parameter is returned so that a caller can chain one on, or leave it
// out for a pure output.
TFRParam* AddParam(TFRParams& Params, const char16_t* Name, DataTypeCode Code, Data::TParamType Type) {
  TFRParam* p = Params.Add();
  p->SetName(Name);
  p->SetDataType(Code);
  p->SetParamType(Type);
  return p;
}

}  // namespace

TEST_F(DataProviderADOTest, TheProviderIsRegisteredAtStartUpWithItsFamily) {
  // The start-up made the two registries first, then registered the provider.
  EXPECT_NE(DBContextManager(), nullptr);
  ASSERT_NE(Provider, nullptr);
  // The lower-case name has to find the same object, so the lookup ignores case.
  EXPECT_EQ(DataProviderManager()->FindDataProviderByName(u"ado"), Provider);
  const TDataProviderMeta* c = Provider->ProviderClass();
  EXPECT_EQ(c, TADODataProvider::StaticMeta());
  EXPECT_EQ(c->ProviderName(), u"ADO");
  EXPECT_TRUE(c->MultiDialect());
  EXPECT_EQ(c->GetConnectionProviderClass(), TADOConnectionProvider::StaticMeta());
  EXPECT_EQ(c->GetTransactionProviderClass(), TADOTransactionProvider::StaticMeta());
  EXPECT_EQ(c->GetParameterProviderClass(), TADOParameterProvider::StaticMeta());
  EXPECT_EQ(c->GetFieldProviderClass(), TFieldProvider::StaticMeta());
  EXPECT_EQ(c->GetQueryProviderClass(), TADOQueryProvider::StaticMeta());
  EXPECT_EQ(c->GetStoredProcProviderClass(), TADOStoredProcProvider::StaticMeta());
  EXPECT_EQ(c->GetScriptProviderClass(), TADOScriptProvider::StaticMeta());
  EXPECT_EQ(c->GetParamsClass(), TFRParams::StaticClass());
  // The start-up registers it once however often it runs.
  const int count = DataProviderManager()->Count();
  // The count is taken before this second call, so a duplicate registration would show up as count
  // + 1.
  InitADODataProviderUnit();
  EXPECT_EQ(DataProviderManager()->Count(), count);
}

// Needs no database: the parameter provider is there before the connection opens, and the ADO
// parameter comes from a free-standing TParameters list.
TEST_F(DataProviderADOTest, ParametersTravelAsVariantsWithTheirAdoTypesAndDirections) {
  TParameterProvider* params = Conn->ParameterProvider();
  struct Case {
    DataTypeCode Code;
    TFieldType Declared;
  };
  // Single and TimeStamp are declared as ftFloat and ftDateTime here, where the fake provider of
  // the conversion tests gives ftSingle and ftTimeStamp.
  const Case cases[] = {
      {DataTypes::TimeStamp, TFieldType::ftDateTime},
      {DataTypes::Single, TFieldType::ftFloat},
      {DataTypes::Word, TFieldType::ftWord},  // unlike dbExpress
      {DataTypes::Integer, TFieldType::ftInteger},
      {DataTypes::BCD, TFieldType::ftFMTBcd},
  };
  TFRParams list;
  for (const Case& c : cases) {
    SCOPED_TRACE(String(DataTypeNames[c.Code]).ToUtf8());
    list.Clear();
    TFRParam* p = AddParam(list, u"p", c.Code, Data::TParamType::ptInput);
    EXPECT_EQ(params->GetFieldType(p), c.Declared);
  }

  const struct {
    Data::TParamType From;
    Ado::TParameterDirection To;
  } directions[] = {{Data::TParamType::ptUnknown, Ado::TParameterDirection::pdUnknown},
                    {Data::TParamType::ptInput, Ado::TParameterDirection::pdInput},
                    {Data::TParamType::ptOutput, Ado::TParameterDirection::pdOutput},
                    {Data::TParamType::ptInputOutput, Ado::TParameterDirection::pdInputOutput},
                    {Data::TParamType::ptResult, Ado::TParameterDirection::pdReturnValue}};
  Ado::TParameters adoParams;
  Ado::TParameter* target = adoParams.AddParameter();
  target->SetName(u"p");
  // One target passes through all the directions, so each call has to replace what the previous
  // one left.
  for (const auto& d : directions) {
    SCOPED_TRACE(static_cast<int>(d.From));
    params->SetParamType(target, d.From);
    EXPECT_EQ(target->Direction(), d.To);
  }

  // A value goes across as the value box's Variant and comes back the same
  // way; a parameter without a value is sent as Null.
  list.Clear();
  // A leap day with 678 milliseconds gives the trip through ftDateTime something to lose; Compare
  // must still find no difference.
  TFRParam* stamp = AddParam(list, u"p", DataTypes::TimeStamp, Data::TParamType::ptInputOutput);
  stamp->Value()->SetAsTimeStamp(DbRoads::Stamp(2024, 2, 29, 13, 14, 15, 678));
  params->WriteToParam(stamp, target);
  EXPECT_EQ(target->DataType(), TFieldType::ftDateTime);
  EXPECT_EQ(target->Direction(), Ado::TParameterDirection::pdInputOutput);
  EXPECT_FALSE(params->GetParamIsNull(target));
  TFRParams back;
  TFRParam* received = AddParam(back, u"p", DataTypes::TimeStamp, Data::TParamType::ptInputOutput);
  params->ReadFromParam(target, received);
  EXPECT_EQ(received->Value()->Compare(stamp->Value()), 0);

  stamp->Value()->Clear();
  // The target still holds the stamp from the first write, so this shows that a cleared value
  // overwrites it with Null.
  params->WriteToParam(stamp, target);
  EXPECT_TRUE(target->Value().IsNull());
  // A Null (or unassigned) value read back clears the library value.
  params->ReadFromParam(target, received);
  EXPECT_FALSE(received->Value()->HasValue());
  received->Value()->SetAsTimeStamp(DbRoads::Stamp(2000, 1, 1, 0, 0, 0, 0));
  // A default-made Variant is unassigned, which is a different state from Null; GetParamIsNull has
  // to count both as null.
  target->SetValue(Sys::Variant());
  EXPECT_TRUE(params->GetParamIsNull(target));

  // Anything but an ADO parameter is the invalid-cast error.
  Data::TParam other;
  // The call compiles with a parameter of the other database layer, so the mismatch can only be
  // caught at run time.
  EXPECT_THROW(params->SetParamNull(&other), Sys::EInvalidCast);
}

// Runs without the ODBC requirement because the dialect lookup fails before the ADO connection is
// opened, as the checks on ADOConnection() confirm.
TEST_F(DataProviderADOTest, NoDialectNameMeansNoConnectionWhateverTheConnectionStringNames) {
  Conn->SetConnectionString(SqliteOdbc());
  EXPECT_EQ(Conn->ADOConnection()->ConnectionString(), SqliteOdbc());  // handed on unchanged
  // The name is still empty here, so the message ends right after the colon and space; the second
  // attempt fails the same way with the unknown name filled in.
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { Conn->Connect(); }),
            u"[TSQLDialectManager]\r\n\r\nInvalid SQL dialect: ");
  EXPECT_FALSE(Conn->Connected());
  EXPECT_FALSE(Conn->ADOConnection()->Connected());
  Conn->SetDialectName(u"NoSuchDialect");
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { Conn->Connect(); }),
            u"[TSQLDialectManager]\r\n\r\nInvalid SQL dialect: NoSuchDialect");
  EXPECT_FALSE(Conn->ADOConnection()->Connected());
}

TEST_F(DataProviderADOTest, ConnectsPushesTheLoginPromptAndDisconnects) {
  FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
  // Set on the provider while it is closed and read from the ADO connection after Open, so the
  // setting must have been handed down by then.
  Conn->SetLoginPrompt(false);
  Open(SqliteOdbc());
  EXPECT_TRUE(Conn->Connected());
  EXPECT_FALSE(Conn->ADOConnection()->LoginPrompt());
  Conn->Disconnect();
  EXPECT_FALSE(Conn->Connected());
  EXPECT_FALSE(Conn->ADOConnection()->Connected());
}

TEST_F(DataProviderADOTest, QueryTextIsTakenAsItIsAndFailsOnlyWhenRun) {
  FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
  Open(SqliteOdbc());
  TQueryProvider* q = Conn->DefaultCommand();
  // A misspelled keyword, a parameter marker and an unclosed quote: assigning the text must not
  // raise, which it would if it were parsed here.
  q->SetSQL(u"SELEC nothing FROM :p WHERE 'open");
  EXPECT_THROW(q->Execute(u"SELEC nothing FROM nowhere", nullptr), Sys::Exception);
  // The connection stays usable.
  q->Execute(u"CREATE TABLE t (id INTEGER)", nullptr);
}

TEST_F(DataProviderADOTest, ATransactionOutlivesItsProviderObject) {
  FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
  Open(SqliteOdbc());
  TTransactionProvider* t = Conn->CreateTransaction();
  t->Start();
  EXPECT_TRUE(t->Active());
  // Freeing the provider object neither commits nor rolls back. The transaction belongs to the ADO
  // connection, so the default transaction object can end it.
  t->Free();
  EXPECT_TRUE(Conn->ADOConnection()->InTransaction());
  Conn->DefaultTransaction()->Rollback();
  EXPECT_FALSE(Conn->ADOConnection()->InTransaction());
  // With nothing left to commit, Commit has to raise instead of passing silently.
  EXPECT_THROW(Conn->DefaultTransaction()->Commit(), Data::EDatabaseError);
}

// The connection is never opened and the statement is well formed, so the refusal depends on
// neither.
TEST_F(DataProviderADOTest, ScriptsAreRefused) {
  EXPECT_EQ(MessageOf<EProviderException>([&] { Conn->DefaultScript()->Execute(u"CREATE TABLE a (b INT);"); }),
            u"[TADOScriptProvider]\r\n\r\nA script execution is not supported");
}

// ------------------------------------------------------------ the servers

namespace {

// CreateProc and DropProc are either both set or both nil. Rows given to the procedure test need
// them and Env as well, since that test uses all three without a nil check.
struct TServerCase {
  const char* Name;
  const char* Env;  // the ODBC connection string's variable; nil: SQLite in a temporary folder
  ProviderRoundTrip::TServer Server;
  const char16_t* Dialect;
  // The procedure with two inputs, an output and an input-output
  // parameter (%s is its name); nil where the server has none.
  const char* CreateProc;
  const char* DropProc;
};

// Both procedures do the same sum. With a = 40, b = 2 and label = "sum ", total becomes 42 and
// label "sum 42". PostgreSQL returns its two select columns as total and label in that order,
// while MariaDB sets total first because the CONCAT reads it. The procedure suite picks its rows
// by index, so a change of order here has to be followed there.
const TServerCase kServers[] = {
    {"OdbcSqlite", nullptr, ProviderRoundTrip::sSqlite, u"SQLite", nullptr, nullptr},
    {"OdbcPostgres", "FERRIN_PG_ODBC", ProviderRoundTrip::sPostgres, u"PostgreSQL",
     "CREATE FUNCTION %s(a integer, b integer, OUT total integer, INOUT label varchar) AS "
     "'SELECT a + b, label || (a + b)::text' LANGUAGE sql",
     "DROP FUNCTION %s"},
    {"OdbcMariaDb", "FERRIN_MARIADB_ODBC", ProviderRoundTrip::sMariaDb, u"MySQL",
     "CREATE PROCEDURE %s(IN a INT, IN b INT, OUT total INT, INOUT label VARCHAR(40)) "
     "BEGIN SET total = a + b; SET label = CONCAT(label, total); END",
     "DROP PROCEDURE %s"},
};

class DataProviderADOServerTest : public DataProviderADOTest,
                                  public ::testing::WithParamInterface<TServerCase> {
 protected:
  // The ODBC connection string of the server's database.
  String ConnectionString() {
    const TServerCase& s = GetParam();
    if (!s.Env) return SqliteOdbc();
    // Expects the variable to be set; the tests check that before they call this.
    return S(std::getenv(s.Env));
  }
};

}  // namespace

TEST_P(DataProviderADOServerTest, TheRoundTripTableComesBackThroughTheProvider) {
  FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
  // The nil test comes first because the SQLite row has no variable to look up. A missing variable
  // is a failure where CI is set and a skip elsewhere, so a CI run cannot quietly lose a server.
  if (GetParam().Env && !std::getenv(GetParam().Env)) {
    if (std::getenv("CI")) FAIL() << GetParam().Env << " is missing";
    GTEST_SKIP() << GetParam().Env << " is not set (scripts/servers.sh)";
  }
  Open(ConnectionString(), GetParam().Dialect);
  ProviderRoundTrip::RunRoundTrip(Conn, GetParam().Server);
}

// The servers that have stored procedures.
class DataProviderADOProcTest : public DataProviderADOServerTest {};

TEST_P(DataProviderADOProcTest, StoredProceduresTakeInputsAndGiveBackOutputs) {
  FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
  const TServerCase& s = GetParam();
  // No nil test on Env here, since the suite is instantiated only with rows that name a variable.
  if (!std::getenv(s.Env)) {
    if (std::getenv("CI")) FAIL() << s.Env << " is missing";
    GTEST_SKIP() << s.Env << " is not set (scripts/servers.sh)";
  }
  Open(ConnectionString(), GetParam().Dialect);
  const String proc = DbRoads::UniqueTable("provider_proc");
  Conn->DefaultCommand()->Execute(Sys::Format(S(s.CreateProc), proc), nullptr);
  // Drops the procedure on each way out, including the early return of a failed ASSERT. As a local
  // it goes before TearDown frees the connection. Errors are swallowed because an exception that
  // leaves a destructor ends the program.
  struct TDrop {
    TConnectionProvider* C;
    String Text;
    ~TDrop() {
      try {
        C->DefaultCommand()->Execute(Text, nullptr);
      } catch (const Sys::Exception&) {
      }
    }
  } drop{Conn, Sys::Format(S(s.DropProc), proc)};

  TFRParams params;
  AddParam(params, u"a", DataTypes::Integer, Data::TParamType::ptInput)->Value()->SetAsInteger(40);
  // Upper case on purpose: the procedure declares b, so the value 2 arrives only if names are
  // matched without regard to case.
  AddParam(params, u"B", DataTypes::Integer, Data::TParamType::ptInput)->Value()->SetAsInteger(2);
  TFRParam* total = AddParam(params, u"total", DataTypes::Integer, Data::TParamType::ptOutput);
  TFRParam* label = AddParam(params, u"label", DataTypes::String, Data::TParamType::ptInputOutput);
  label->Value()->SetAsString(u"sum ");
  Conn->DefaultStoredProc()->Execute(proc, &params);
  ASSERT_TRUE(total->Value()->HasValue());
  EXPECT_EQ(total->Value()->AsInteger(), 42);
  EXPECT_EQ(label->Value()->AsString(), u"sum 42");
  EXPECT_EQ(params.Items(0)->Value()->AsInteger(), 40);  // inputs keep their values
  // The name given to Execute is kept, and the shorter Execute call below relies on it to run the
  // same procedure again.
  EXPECT_EQ(Conn->DefaultStoredProc()->Name(), proc);

  // A parameter the procedure does not have is not sent.
  AddParam(params, u"extra", DataTypes::Integer, Data::TParamType::ptInput)->Value()->SetAsInteger(1);
  // The first call left "sum 42" in this input-output parameter; without a new value the second
  // would give "sum 4242".
  label->Value()->SetAsString(u"again ");
  Conn->DefaultStoredProc()->Execute(&params);
  EXPECT_EQ(label->Value()->AsString(), u"again 42");
}

INSTANTIATE_TEST_SUITE_P(Servers, DataProviderADOServerTest, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return std::string(info.param.Name); });
// Only the PostgreSQL and MariaDB rows, the ones with a procedure to create.
INSTANTIATE_TEST_SUITE_P(Servers, DataProviderADOProcTest, ::testing::Values(kServers[1], kServers[2]),
                         [](const auto& info) { return std::string(info.param.Name); });
