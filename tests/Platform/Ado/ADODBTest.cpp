// The ADO-like components over ODBC to SQLite: connection errors, the
// connection's transactions, parameters by position, and texts of several
// statements; a PostgreSQL uuid column as a GUID field and an opened
// statement that returns rows and finds none; and MariaDB's count of the
// rows a change finds.
#include <gtest/gtest.h>

#include "Ado.Odbc.h"
#include "Platform/DbRoads.h"

namespace {

using DbRoads::TOwned;
using TestSupport::MessageOf;

TEST(ADODBTest, AConnectionWithoutStringOrDriverSaysSo) {
  Ado::TADOConnection c;
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { c.Open(); }), u"Missing Connection or ConnectionString");
  // A driver value that is no registered driver is never loaded as a path.
  for (const char16_t* text : {u"Driver={No Such Driver};Database=x", u"DRIVER=/tmp/libevil.so",
                               u"Database=x; driver = {./lib;evil.so}"}) {
    SCOPED_TRACE(Sys::String(text).ToUtf8());
    c.SetConnectionString(text);
    const Sys::String message = MessageOf<Ado::EOdbcError>([&] { c.Open(); });
    EXPECT_EQ(message.View().substr(0, 16), u"The ODBC driver ");
    EXPECT_NE(message.View().find(u"' is not registered"), std::u16string_view::npos);
    EXPECT_FALSE(c.Connected());
  }
  TOwned<Ado::TADOQuery> q(Sys::Make<Ado::TADOQuery>());
  q->SQL()->SetText(u"select 1");
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { q->Open(); }), u"Missing Connection or ConnectionString");
}

TEST(ADODBTest, TransactionsAndRepeatedMarkers) {
  FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
  TestSupport::TTempFolder folder;
  Ado::TADOConnection c;
  c.SetConnectionString(u"Driver={SQLite3};Database=" + folder.File("a.db3"));
  c.Open();
  c.Execute(u"CREATE TABLE t (a INTEGER, b INTEGER)");
  TOwned<Ado::TADOQuery> q(Sys::Make<Ado::TADOQuery>());
  q->SetConnection(&c);
  q->SQL()->SetText(u"INSERT INTO t VALUES (:x, :x + :y)");
  ASSERT_EQ(q->Parameters()->Count(), 2);  // one parameter per name
  q->Parameters()->ParamByName(u"X")->SetValue(Sys::Variant(2));
  q->Parameters()->ParamByName(u"y")->SetValue(Sys::Variant(3));
  EXPECT_EQ(c.BeginTrans(), 1);
  EXPECT_TRUE(c.InTransaction());
  EXPECT_EQ(q->ExecSQL(), 1);
  c.RollbackTrans();
  EXPECT_FALSE(c.InTransaction());
  c.BeginTrans();
  q->ExecSQL();
  c.CommitTrans();
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { c.CommitTrans(); }), u"No transaction is active");

  q->SQL()->SetText(u"SELECT a, b FROM t");
  q->Open();
  EXPECT_EQ(q->RecordCount(), 1);
  EXPECT_EQ(q->FieldByName(u"b")->AsInteger(), 5);
  c.Close();  // closes the data sets that use it
  EXPECT_FALSE(q->Active());
}

// The SQLite driver runs one statement per text: a text of several reaches
// it statement by statement, each with its own parameters, and answers
// what its last statement answers.
TEST(ADODBTest, ATextOfSeveralStatementsRunsWhole) {
  FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
  TestSupport::TTempFolder folder;
  Ado::TADOConnection c;
  c.SetConnectionString(u"Driver={SQLite3};Database=" + folder.File("m.db3"));
  c.Open();
  c.Execute(u"CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, b TEXT); INSERT INTO t (a, b) VALUES (1, 'x;y')");
  TOwned<Ado::TADOQuery> q(Sys::Make<Ado::TADOQuery>());
  q->SetConnection(&c);
  q->SQL()->SetText(u"INSERT INTO t (a, b) VALUES (:a, ';'); INSERT INTO t (a, b) VALUES (:b, :c);\n"
                    u"SELECT last_insert_rowid() AS id, sum(a) AS s, group_concat(b, '|') AS g FROM t");
  q->Parameters()->ParamByName(u"a")->SetValue(Sys::Variant(20));
  q->Parameters()->ParamByName(u"b")->SetValue(Sys::Variant(300));
  q->Parameters()->ParamByName(u"c")->SetValue(Sys::Variant(Sys::String(u"z")));
  q->Open();
  ASSERT_EQ(q->RecordCount(), 1);
  EXPECT_EQ(q->FieldByName(u"id")->AsInteger(), 3);
  EXPECT_EQ(q->FieldByName(u"s")->AsInteger(), 321);
  EXPECT_EQ(q->FieldByName(u"g")->AsString(), u"x;y|;|z");

  // Markers that do not add up to the values given are refused before any
  // statement runs.
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { c.Execute(u"INSERT INTO t (a) VALUES (4000); SELECT ?"); }),
            u"The statements of the text take 1 parameters, but 0 were given");
  q->SQL()->SetText(u"SELECT count(*) AS n FROM t");
  q->Open();
  EXPECT_EQ(q->FieldByName(u"n")->AsInteger(), 3);
}

// PostgreSQL's driver gives a uuid as its 36 characters without braces; the
// GUID field holds the braced form the GUID conversions read.
TEST(ADODBTest, AUuidColumnIsAGuidFieldInBraces) {
  FERRIN_REQUIRE_ENV("FERRIN_PG_ODBC", pg);
  Ado::TADOConnection c;
  c.SetConnectionString(TestSupport::S(pg));
  c.Open();
  TOwned<Ado::TADOQuery> q(Sys::Make<Ado::TADOQuery>());
  q->SetConnection(&c);
  q->SQL()->SetText(u"SELECT CAST('6f9619ff-8b86-d011-b42d-00c04fc964ff' AS uuid) AS g, CAST(NULL AS uuid) AS n");
  q->Open();
  EXPECT_EQ(q->FieldByName(u"g")->DataType(), Data::TFieldType::ftGuid);
  EXPECT_EQ(q->FieldByName(u"g")->AsString(), u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  EXPECT_TRUE(q->FieldByName(u"n")->IsNull());
}

// PostgreSQL's driver answers an UPDATE ... RETURNING that finds no row as
// "no data": opened, it is an empty answer, as one that finds its row is an
// answer of that row; a statement that returns no rows still fails to open.
TEST(ADODBTest, AStatementThatReturnsRowsAndFindsNoneOpensEmpty) {
  FERRIN_REQUIRE_ENV("FERRIN_PG_ODBC", pg);
  const Sys::String table = DbRoads::UniqueTable("returning_none");
  Ado::TADOConnection c;
  c.SetConnectionString(TestSupport::S(pg));
  c.Open();
  c.Execute(u"DROP TABLE IF EXISTS " + table);
  c.Execute(u"CREATE TABLE " + table + u" (id INTEGER PRIMARY KEY, v INTEGER)");
  c.Execute(u"INSERT INTO " + table + u" VALUES (1, 1)");
  TOwned<Ado::TADOQuery> q(Sys::Make<Ado::TADOQuery>());
  q->SetConnection(&c);
  const struct {
    const char16_t* Key;
    int Rows;  // -1: the open fails
  } cases[] = {{u"1 RETURNING v", 1}, {u"99 RETURNING v", 0}, {u"99", -1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(Sys::String(k.Key).ToUtf8());
    q->SQL()->SetText(u"UPDATE " + table + u" SET v = v + 1 WHERE id = " + k.Key);
    if (k.Rows < 0) {
      EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { q->Open(); }), u"CommandText does not return a result set");
      EXPECT_FALSE(q->Active());
      continue;
    }
    q->Open();
    EXPECT_EQ(q->RecordCount(), k.Rows);
    EXPECT_EQ(q->Eof(), k.Rows == 0);
    if (k.Rows) {
      EXPECT_EQ(q->FieldByName(u"v")->AsInteger(), 2);
    }
    q->Close();
  }
  EXPECT_EQ(c.Execute(u"UPDATE " + table + u" SET v = v WHERE v = 2"), 1);
  c.Execute(u"DROP TABLE " + table);
}

// MariaDB counts the rows a change found only for a client that asks: a
// connection opens with the found-rows bit of "OPTION" whatever its string
// says of it, so an update that leaves its rows as they were counts them.
TEST(ADODBTest, AMariaDbConnectionCountsTheRowsAChangeFinds) {
  FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
  FERRIN_REQUIRE_ENV("FERRIN_MARIADB_ODBC", my);
  const Sys::String table = DbRoads::UniqueTable("found_rows");
  for (const char16_t* option : {u"", u";OPTION=0", u"; option = 1", u";OPTION={8}", u";OPTION=2;"}) {
    SCOPED_TRACE(Sys::String(option).ToUtf8());
    Ado::TADOConnection c;
    c.SetConnectionString(TestSupport::S(my) + option);
    c.Open();
    c.Execute(u"DROP TABLE IF EXISTS " + table);
    c.Execute(u"CREATE TABLE " + table + u" (a INTEGER)");
    c.Execute(u"INSERT INTO " + table + u" VALUES (1), (2)");
    EXPECT_EQ(c.Execute(u"UPDATE " + table + u" SET a = a"), 2);
    EXPECT_EQ(c.Execute(u"UPDATE " + table + u" SET a = 2 WHERE a = 2"), 1);
    c.Execute(u"DROP TABLE " + table);
  }
}

}  // namespace
