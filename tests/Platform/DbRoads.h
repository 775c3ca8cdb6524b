// Shared by the data-access tests: the five roads a value can take to a
// database and back (the built-in SQLite and Firebird drivers; ODBC to
// SQLite, PostgreSQL and MariaDB), each behind one small interface, and the
// guard for tests that need a server.
//
// Servers come from scripts/servers.sh through the environment:
// FERRIN_PG_ODBC, FERRIN_MARIADB_ODBC and ODBCSYSINI (the folder of the
// odbcinst.ini that registers the ODBC drivers), and FERRIN_FIREBIRD_DBX
// (the dbExpress connection string of an empty Firebird database, which a
// test copies to a file of its own: FirebirdDatabase). Without them a test
// skips, and fails when CI is set.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Ado.ADODB.h"
#include "Data.Params.h"
#include "Data.DB.Fields.h"
#include "Dbx.SqlExpr.h"
#include "Sys.SqlTimSt.h"
#include "TestSupport.h"

namespace DbRoads {

// Sets `out` to the value of the environment variable, or ends the test:
// a failure naming the variable when CI is set, a skip otherwise.
#define FERRIN_REQUIRE_ENV(var, out)                                                      \
  const char* out = std::getenv(var);                                                     \
  if (!out || !*out) {                                                                    \
    if (std::getenv("CI")) FAIL() << "the environment variable " var " is missing";       \
    GTEST_SKIP() << "the environment variable " var " is not set (scripts/servers.sh)";   \
  }

enum class TDialect { dSqlite, dPostgres, dMariaDb, dFirebird };

// A database reached by one road. Values travel as parameters.
class TRoad {
 public:
  virtual ~TRoad() = default;
  virtual TDialect Dialect() const = 0;
  virtual void Exec(const Sys::String& SQL) = 0;
  // Drops the table when it exists (Firebird has no DROP TABLE IF EXISTS).
  virtual void DropTableIfExists(const Sys::String& Table) { Exec(u"DROP TABLE IF EXISTS " + Table); }
  // A transaction as SQL text, which SQLite, PostgreSQL and MariaDB share;
  // Firebird has no such statement and goes through its driver.
  virtual void Begin() { Exec(u"BEGIN"); }
  virtual void Commit() { Exec(u"COMMIT"); }
  virtual void Rollback() { Exec(u"ROLLBACK"); }
  // Runs SQL with the parameters set by Params (name, type, value).
  struct TValue {
    const char16_t* Name;
    Data::TFieldType Type;
    Sys::Variant Value;
  };
  virtual void Run(const Sys::String& SQL, const std::vector<TValue>& Params) = 0;
  // Opens a query with parameters; the data set stays the road's.
  virtual Data::TDataSet* Query(const Sys::String& SQL, const std::vector<TValue>& Params) = 0;
  void Run(const Sys::String& SQL, std::initializer_list<TValue> Params) { Run(SQL, std::vector<TValue>(Params)); }
  Data::TDataSet* Query(const Sys::String& SQL, std::initializer_list<TValue> Params) {
    return Query(SQL, std::vector<TValue>(Params));
  }
};

// Frees a component made with Sys::Make.
struct TFree {
  void operator()(Sys::TObject* o) const { o->Free(); }
};
template <class T>
using TOwned = std::unique_ptr<T, TFree>;

inline Data::TParam* ParamOf(Dbx::TSQLQuery& Query, const Sys::String& Name) { return Query.ParamByName(Name); }
inline Ado::TParameter* ParamOf(Ado::TADOQuery& Query, const Sys::String& Name) {
  return Query.Parameters()->ParamByName(Name);
}

// What both roads share: a connection and one query component, prepared
// again for every call. The connection is declared first, so the query goes
// first.
template <class TConnection, class TQuery>
class TQueryRoad : public TRoad {
 public:
  using TRoad::Query;
  using TRoad::Run;
  void Run(const Sys::String& SQL, const std::vector<TValue>& Params) override {
    Prepare(SQL, Params);
    FQuery->ExecSQL();
  }
  Data::TDataSet* Query(const Sys::String& SQL, const std::vector<TValue>& Params) override {
    Prepare(SQL, Params);
    FQuery->Open();
    return FQuery.get();
  }

 protected:
  TConnection FConnection;
  TOwned<TQuery> FQuery{Sys::Make<TQuery>()};

 private:
  void Prepare(const Sys::String& SQL, const std::vector<TValue>& Params) {
    FQuery->Close();
    FQuery->SQL()->SetText(SQL);
    for (const TValue& v : Params) {
      auto* p = ParamOf(*FQuery, v.Name);
      p->SetDataType(v.Type);
      p->SetValue(v.Value);
    }
  }
};

class TDbxRoad : public TQueryRoad<Dbx::TSQLConnection, Dbx::TSQLQuery> {
 public:
  explicit TDbxRoad(const Sys::String& File) {
    FConnection.SetDriverName(Dbx::SqliteDriverName);
    FConnection.Params()->SetValues(u"Database", File);
    FQuery->SetSQLConnection(&FConnection);
  }
  TDialect Dialect() const override { return TDialect::dSqlite; }
  void Exec(const Sys::String& SQL) override { FConnection.ExecuteDirect(SQL); }
};

// The dbExpress connection string of the Firebird database at File: a
// new copy of the empty database FERRIN_FIREBIRD_DBX names, or, with New
// false, the one made there before (check the environment first with
// FERRIN_REQUIRE_ENV).
inline Sys::String FirebirdDatabase(const Sys::String& File, bool New = true) {
  const Sys::String given = TestSupport::S(std::getenv("FERRIN_FIREBIRD_DBX"));
  Sys::TStringList pairs;
  pairs.SetDelimiter(u';');
  pairs.SetStrictDelimiter(true);
  pairs.SetDelimitedText(given);
  if (New)
    std::filesystem::copy_file(pairs.Values(u"Database").ToUtf8(), File.ToUtf8(),
                               std::filesystem::copy_options::overwrite_existing);
  pairs.SetValues(u"Database", File);
  return pairs.DelimitedText();
}

// The built-in Firebird driver on the database at File (FirebirdDatabase).
class TFirebirdRoad : public TQueryRoad<Dbx::TSQLConnection, Dbx::TSQLQuery> {
 public:
  explicit TFirebirdRoad(const Sys::String& File, bool New = true) {
    Sys::TStringList pairs;
    pairs.SetDelimiter(u';');
    pairs.SetStrictDelimiter(true);
    pairs.SetDelimitedText(FirebirdDatabase(File, New));
    FConnection.SetDriverName(pairs.Values(u"DriverName"));
    for (int i = 0; i < pairs.Count(); ++i)
      if (pairs.Names(i) != u"DriverName") FConnection.Params()->Add(pairs.Strings(i));
    FQuery->SetSQLConnection(&FConnection);
  }
  TDialect Dialect() const override { return TDialect::dFirebird; }
  void Exec(const Sys::String& SQL) override { FConnection.ExecuteDirect(SQL); }
  void DropTableIfExists(const Sys::String& Table) override {
    Exec(u"EXECUTE BLOCK AS BEGIN IF (EXISTS(SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = UPPER('" + Table +
         u"'))) THEN EXECUTE STATEMENT 'DROP TABLE " + Table + u"'; END");
  }
  void Begin() override { FTransaction = FConnection.BeginTransaction(); }
  void Commit() override { FConnection.CommitFreeAndNil(FTransaction); }
  void Rollback() override { FConnection.RollbackFreeAndNil(FTransaction); }
  Dbx::TSQLConnection& Connection() noexcept { return FConnection; }

 private:
  Dbx::TDBXTransaction* FTransaction = nullptr;
};

class TAdoRoad : public TQueryRoad<Ado::TADOConnection, Ado::TADOQuery> {
 public:
  TAdoRoad(const Sys::String& ConnectionString, TDialect Dialect) : FDialect(Dialect) {
    FConnection.SetConnectionString(ConnectionString);
    FConnection.Open();
    FQuery->SetConnection(&FConnection);
  }
  TDialect Dialect() const override { return FDialect; }
  void Exec(const Sys::String& SQL) override { FConnection.Execute(SQL); }

 private:
  TDialect FDialect;
};

// The road of a test parameterized by dialect name ("SQLite",
// "PostgreSQL", "MySQL" or "Firebird"): the built-in SQLite driver on the
// file File, the built-in Firebird driver on a new database at File and
// ".fdb", else ODBC to the server the environment names. Check the
// environment first with FERRIN_REQUIRE_ROAD.
inline std::unique_ptr<TRoad> MakeDialectRoad(const std::string& Dialect, const Sys::String& File) {
  if (Dialect == "SQLite") return std::make_unique<TDbxRoad>(File);
  if (Dialect == "Firebird") return std::make_unique<TFirebirdRoad>(File + u".fdb");
  if (Dialect == "PostgreSQL")
    return std::make_unique<TAdoRoad>(TestSupport::S(std::getenv("FERRIN_PG_ODBC")), TDialect::dPostgres);
  return std::make_unique<TAdoRoad>(TestSupport::S(std::getenv("FERRIN_MARIADB_ODBC")), TDialect::dMariaDb);
}

// Ends the test when the server of MakeDialectRoad's dialect is not
// configured (FERRIN_REQUIRE_ENV).
#define FERRIN_REQUIRE_ROAD(dialect)                                  \
  if ((dialect) == "Firebird") {                                       \
    FERRIN_REQUIRE_ENV("FERRIN_FIREBIRD_DBX", fb);                     \
  } else if ((dialect) != "SQLite") {                                  \
    FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);                          \
  }                                                                    \
  if ((dialect) == "PostgreSQL") {                                     \
    FERRIN_REQUIRE_ENV("FERRIN_PG_ODBC", pg);                          \
  }                                                                    \
  if ((dialect) == "MySQL") {                                          \
    FERRIN_REQUIRE_ENV("FERRIN_MARIADB_ODBC", my);                     \
  }

// A table name no other test process uses at the same time.
inline Sys::String UniqueTable(const char* stem) {
  return TestSupport::S((std::string(stem) + "_" + std::to_string(::getpid())).c_str());
}

inline Sys::TSQLTimeStamp Stamp(int y, int mo, int d, int h, int mi, int s, int ms) {
  Sys::TSQLTimeStamp ts;
  ts.Year = static_cast<int16_t>(y);
  ts.Month = static_cast<uint16_t>(mo);
  ts.Day = static_cast<uint16_t>(d);
  ts.Hour = static_cast<uint16_t>(h);
  ts.Minute = static_cast<uint16_t>(mi);
  ts.Second = static_cast<uint16_t>(s);
  ts.Fractions = static_cast<uint32_t>(ms);
  return ts;
}

// Parameter names whose first letters span the range a search by name
// folds, for the searches' tests: "aa" to "zz", then "_q" (an underscore,
// which no case changes, before a letter), Count of them (at most 27). The
// even letters are in lower case, the odd ones and the last in upper case;
// Flip gives each in the other case.
inline std::vector<Sys::String> SpanningNames(int Count, bool Flip = false) {
  std::vector<Sys::String> names;
  for (int i = 0; i < Count; ++i) {
    const bool upper = (i % 2 == 1 || i == 26) != Flip;
    const char16_t letter = static_cast<char16_t>((i == 26 ? u'q' : u'a' + i) - (upper ? u'a' - u'A' : 0));
    const char16_t name[] = {i == 26 ? u'_' : letter, letter, 0};
    names.push_back(Sys::String(name));
  }
  return names;
}

}  // namespace DbRoads
