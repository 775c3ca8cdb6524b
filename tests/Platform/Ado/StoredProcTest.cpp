// Stored procedures through ODBC: parameters read from the server's
// description, inputs bound, output, input-output and return values read
// back, on PostgreSQL and MariaDB.
#include <gtest/gtest.h>

#include "Platform/DbRoads.h"

namespace {

using namespace DbRoads;
using Ado::TParameterDirection;

// For each server the test creates a procedure, and a function where createFunc is set, calls them
// through TADOStoredProc and drops them. The procedure runs twice: the first call fills the
// emptied parameter list from the server's description, the second runs with inputs set and has
// its outputs checked. The function's parameters are created by hand instead.
struct TServer {
  const char* name;
  const char* env;
  const char* createProc;    // %s is the procedure name
  const char* createFunc;    // %s is the function name; nil where the driver has no "{? = call}"
};

// Both procedures compute the same results, so one set of expectations serves both servers. The
// PostgreSQL one is written as a function with OUT and INOUT parameters.
const TServer kServers[] = {
    {"Postgres", "FERRIN_PG_ODBC",
     "CREATE FUNCTION %s(a integer, b integer, OUT total integer, INOUT label varchar) AS "
     "'SELECT a + b, label || (a + b)::text' LANGUAGE sql",
     "CREATE FUNCTION %s(a integer) RETURNS integer AS 'SELECT a * 2' LANGUAGE sql"},
    {"MariaDb", "FERRIN_MARIADB_ODBC",
     "CREATE PROCEDURE %s(IN a INT, IN b INT, OUT total INT, INOUT label VARCHAR(40)) "
     "BEGIN SET total = a + b; SET label = CONCAT(label, total); END",
     nullptr},  // MariaDB's ODBC driver refuses the return-value escape
};

class StoredProcTest : public ::testing::TestWithParam<TServer> {
 protected:
  void Drop(Ado::TADOConnection& connection, const Sys::String& proc, const Sys::String& func, bool hasFunc) {
    // On PostgreSQL both objects are functions, so DROP PROCEDURE would not fit the first. No
    // argument types are given, which PostgreSQL accepts while only one function has the name.
    const bool pg = std::string(GetParam().name) == "Postgres";
    connection.Execute((pg ? u"DROP FUNCTION " : u"DROP PROCEDURE ") + proc);
    if (hasFunc) connection.Execute(u"DROP FUNCTION " + func);
  }
};

TEST_P(StoredProcTest, OutputAndReturnValuesComeBack) {
  FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
  const char* conn = std::getenv(GetParam().env);
  // An unset and an empty variable count alike. With CI set this is a failure, so a server missing
  // there cannot pass as a skip.
  if (!conn || !*conn) {
    if (std::getenv("CI")) FAIL() << "the environment variable " << GetParam().env << " is missing";
    GTEST_SKIP() << GetParam().env << " is not set (scripts/servers.sh)";
  }
  // Declared outside the try block so that it outlives sp and fn, which hold its address, and is
  // still open for the final Drop.
  Ado::TADOConnection connection;
  connection.SetConnectionString(TestSupport::S(conn));
  connection.Open();
  const Sys::String proc = UniqueTable("ferrin_proc"), func = UniqueTable("ferrin_func");
  connection.Execute(Sys::Format(TestSupport::S(GetParam().createProc), proc));
  const bool hasFunc = GetParam().createFunc != nullptr;
  if (hasFunc) connection.Execute(Sys::Format(TestSupport::S(GetParam().createFunc), func));
  try {
    TOwned<Ado::TADOStoredProc> sp(Sys::Make<Ado::TADOStoredProc>());
    sp->SetConnection(&connection);
    sp->SetProcedureName(proc);
    sp->Parameters()->Clear();
    // The parameters as the server describes them, in order.
    sp->ExecProc();  // reads the description; the inputs are Null
    // The items are read by index below, so a wrong count must stop the test first. The order is
    // a, b, total, label.
    ASSERT_EQ(sp->Parameters()->Count(), 4);
    EXPECT_EQ(sp->Parameters()->Items(0)->Direction(), TParameterDirection::pdInput);
    EXPECT_EQ(sp->Parameters()->Items(2)->Direction(), TParameterDirection::pdOutput);
    EXPECT_EQ(sp->Parameters()->Items(3)->Direction(), TParameterDirection::pdInputOutput);
    sp->Parameters()->ParamByName(u"a")->SetValue(Sys::Variant(40));
    // Declared as b in both procedures: the name is found without regard to case.
    sp->Parameters()->ParamByName(u"B")->SetValue(Sys::Variant(2));
    sp->Parameters()->ParamByName(u"label")->SetValue(Sys::Variant(Sys::String(u"sum ")));
    sp->ExecProc();
    // 40 + 2 = 42, and the same total is appended to the label: "sum " becomes "sum 42".
    EXPECT_EQ(sp->Parameters()->ParamByName(u"total")->Value().AsInteger(), 42);
    EXPECT_EQ(sp->Parameters()->ParamByName(u"label")->Value().AsString(), u"sum 42");
    EXPECT_EQ(sp->Parameters()->ParamByName(u"a")->Value().AsInteger(), 40);  // inputs keep their values

    // A function: its return value comes first, as "{? = call ...}".
    if (!hasFunc) return Drop(connection, proc, func, false);
    TOwned<Ado::TADOStoredProc> fn(Sys::Make<Ado::TADOStoredProc>());
    fn->SetConnection(&connection);
    fn->SetProcedureName(func);
    // The return value is created before the input because it is the first marker in the call. It
    // starts as Null and is filled by ExecProc: 21 * 2 = 42.
    fn->Parameters()->CreateParameter(u"result", Data::TFieldType::ftInteger, TParameterDirection::pdReturnValue, 0,
                                      Sys::Null());
    fn->Parameters()->CreateParameter(u"a", Data::TFieldType::ftInteger, TParameterDirection::pdInput, 0,
                                      Sys::Variant(21));
    fn->ExecProc();
    EXPECT_EQ(fn->Parameters()->ParamByName(u"result")->Value().AsInteger(), 42);
  } catch (const Sys::Exception& e) {
    ADD_FAILURE() << e.what();
  }
  Drop(connection, proc, func, hasFunc);
}

INSTANTIATE_TEST_SUITE_P(Servers, StoredProcTest, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
