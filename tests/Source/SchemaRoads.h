// Real databases for the schema builder and key generator tests: a SQLite
// file and a Firebird database through the built-in drivers, PostgreSQL and
// MariaDB through ODBC, each with the dialect that writes for it. A server
// test works in a schema (PostgreSQL) or database (MariaDB) of its own
// process, so fixed table names never meet another test's; a Firebird
// database is a file of the test's own. The key generators reach a road
// through TRoadContext, a plain implementation of their context port.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Data.DB.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.Schema.h"
#include "Ferrin.SQLDialect.h"
#include "Platform/DbRoads.h"
#include "Sys.Exceptions.h"
#include "TestSupport.h"

namespace SchemaRoads {

using namespace Ferrin;
using DbRoads::TDialect;
using DbRoads::TRoad;

// The rows of a road's open query, read by a key generator. Only the
// navigation and the fields are served.
class TDataSetCursor : public Sys::TInterfacedObject, public IFRCursor {
  SYS_CLASS(TDataSetCursor, Sys::TInterfacedObject)
 public:
  explicit TDataSetCursor(Data::TDataSet* ADataSet) : FDataSet(ADataSet) {}
  void ToValue(TMetaAttribute*, void*, TValueUpdaterClass) override { throw Sys::ENotSupportedException(u"ToValue"); }
  Data::TFields* Fields() override { return FDataSet->Fields(); }
  Data::TField* FieldByName(const Sys::String& Name) override { return FDataSet->FieldByName(Name); }
  Data::TField* FieldByAttribute(TMetaAttribute* Attribute) override {
    return FDataSet->FieldByName(Attribute->MappedName());
  }
  bool IsRecordCountSupported() override { return true; }
  int RecordCount() override { return FDataSet->RecordCount(); }
  bool MoreThanOneRecord() override { return RecordCount() > 1; }
  bool Eof() override { return FDataSet->Eof(); }
  bool Bof() override { return FDataSet->Bof(); }
  bool IsEmpty() override { return FDataSet->IsEmpty(); }
  void First() override { FDataSet->First(); }
  void Last() override { FDataSet->Last(); }
  void Next() override { FDataSet->Next(); }
  void Prior() override { FDataSet->Prior(); }

 private:
  Data::TDataSet* FDataSet;
};

// A key generator's context over one road: the road's dialect, its query
// for cursors (statements of generators have no parameters) and its
// connection for plain SQL.
class TRoadContext : public IKeyGeneratorContext {
 public:
  TRoadContext(TRoad& ARoad, const TSQLDialect* ADialect) : FRoad(ARoad), FDialect(ADialect) {}
  const TSQLDialect* GetDialect() override { return FDialect; }
  Sys::Ref<IFRCursor> ExecuteCursor(const Sys::Ref<ISQLStatement>& Statement) override {
    ++Statements;
    return Sys::Ref<IFRCursor>(Sys::Make<TDataSetCursor>(FRoad.Query(Statement->SQL(), {})));
  }
  void ExecuteSQL(const Sys::String& SQL) override {
    ++Statements;
    FRoad.Exec(SQL);
  }
  // Transactions through the road, as each database runs them.
  uint64_t OpenTransaction() override { return FTransaction; }
  void StartTransaction() override {
    static std::atomic<uint64_t> last{0};
    FRoad.Begin();
    FTransaction = ++last;
  }
  void CommitTransaction() override {
    FRoad.Commit();
    FTransaction = 0;
  }
  void RollbackTransaction() override {
    FRoad.Rollback();
    FTransaction = 0;
  }
  int Statements = 0;

 private:
  TRoad& FRoad;
  const TSQLDialect* FDialect;
  uint64_t FTransaction = 0;
};

enum class TServer { sSqlite, sPostgres, sMariaDb, sFirebird };

inline const char* ServerName(TServer S) {
  return S == TServer::sSqlite     ? "SQLite"
         : S == TServer::sPostgres ? "PostgreSQL"
         : S == TServer::sMariaDb  ? "MariaDB"
                                   : "Firebird";
}

// One connection to a database of the kind, in this process's own
// namespace, with the registered dialect that writes for it.
class TDatabase {
 public:
  // Folder holds the SQLite or Firebird file (two connections to one
  // database share it; the owner makes it).
  TDatabase(TServer AServer, const TestSupport::TTempFolder& Folder, bool Owner = true) : FServer(AServer) {
    using TestSupport::S;
    const std::string ns = Namespace();
    switch (AServer) {
      case TServer::sSqlite:
        Road = std::make_unique<DbRoads::TDbxRoad>(Folder.File("schema.db3"));
        Dialect = SQLDialectManager()->GetSQLDialectByName(u"SQLite");
        break;
      case TServer::sPostgres:
        Road = std::make_unique<DbRoads::TAdoRoad>(S(std::getenv("FERRIN_PG_ODBC")), TDialect::dPostgres);
        Dialect = SQLDialectManager()->GetSQLDialectByName(u"PostgreSQL");
        if (Owner) Road->Exec(S(("DROP SCHEMA IF EXISTS " + ns + " CASCADE; CREATE SCHEMA " + ns).c_str()));
        Road->Exec(S(("SET search_path TO " + ns).c_str()));
        FDrop = "DROP SCHEMA IF EXISTS " + ns + " CASCADE";
        break;
      case TServer::sMariaDb:
        Road = std::make_unique<DbRoads::TAdoRoad>(S(std::getenv("FERRIN_MARIADB_ODBC")), TDialect::dMariaDb);
        Dialect = SQLDialectManager()->GetSQLDialectByName(u"MySQL");
        if (Owner) {
          Road->Exec(S(("DROP DATABASE IF EXISTS " + ns).c_str()));
          Road->Exec(S(("CREATE DATABASE " + ns).c_str()));
        }
        Road->Exec(S(("USE " + ns).c_str()));
        FDrop = "DROP DATABASE IF EXISTS " + ns;
        break;
      case TServer::sFirebird:
        Road = std::make_unique<DbRoads::TFirebirdRoad>(Folder.File("schema.fdb"), Owner);
        Dialect = SQLDialectManager()->GetSQLDialectByName(u"Firebird");
        break;
    }
    if (!Owner) FDrop.clear();
  }
  ~TDatabase() {
    if (!FDrop.empty()) {
      try {
        Road->Exec(TestSupport::S(FDrop.c_str()));
      } catch (const Sys::Exception&) {
      }
    }
  }
  TServer Server() const noexcept { return FServer; }
  // The schema (PostgreSQL) or database (MariaDB) of this process.
  static std::string Namespace() { return "t" + std::to_string(::getpid()); }

  std::unique_ptr<TRoad> Road;
  const TSQLDialect* Dialect = nullptr;

 private:
  TServer FServer;
  std::string FDrop;
};

// Runs the create (or drop) script of Model for the database's dialect, one
// statement at a time, through the dialect's own builder class; answers
// the statements run.
inline std::vector<Sys::String> RunScript(TDatabase& Db, TMetaModel* Model, bool Create) {
  DbRoads::TOwned<TSQLSchemaBuilder> b(Db.Dialect->GetSQLSchemaBuilderClass()->Create(Model, Db.Dialect));
  std::vector<Sys::String> run;
  b->SetOnStatement([&](Sys::TObject*, const Sys::String& S, TSQLSchemaBuilderStatementAction&) {
    Db.Road->Exec(S);
    run.push_back(S);
  });
  if (Create)
    b->GenerateCreateScript();
  else
    b->GenerateDropScript();
  return run;
}

// Ends the test unless the server of S is at hand (skip, or fail under CI).
#define SCHEMA_REQUIRE_SERVER(S)                                        \
  if ((S) == SchemaRoads::TServer::sFirebird) {                         \
    FERRIN_REQUIRE_ENV("FERRIN_FIREBIRD_DBX", fbDbx);                   \
  } else if ((S) == SchemaRoads::TServer::sPostgres) {                  \
    FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIniPg);                         \
    FERRIN_REQUIRE_ENV("FERRIN_PG_ODBC", pgOdbc);                       \
  } else if ((S) == SchemaRoads::TServer::sMariaDb) {                   \
    FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIniMy);                         \
    FERRIN_REQUIRE_ENV("FERRIN_MARIADB_ODBC", myOdbc);                  \
  }

}  // namespace SchemaRoads
