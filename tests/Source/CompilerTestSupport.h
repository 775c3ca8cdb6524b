// A query compiler for tests of the passes and the formatter: every hook
// answers from a dialect chosen by name, with no context or connection.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Ferrin.EntityConnection.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.SQLDialect.h"
#include "Platform/DbRoads.h"
#include "TestSupport.h"

namespace CompilerTestSupport {

class TDialectCompiler : public Ferrin::TQueryCompiler {
 public:
  explicit TDialectCompiler(const Sys::String& DialectName, Ferrin::TMetaModel* Model = nullptr,
                            Ferrin::TQueryVisitors Visitors = Ferrin::AllQueryVisitors)
      : TQueryCompiler(nullptr, Visitors) {
    SetDialect(DialectName);
    SetModel(Model);
  }

  // Another dialect from now on (the query cache is emptied on the next
  // Prepare).
  void SetDialect(const Sys::String& DialectName) {
    FDialect = Ferrin::SQLDialectManager()->GetSQLDialectByName(DialectName);
  }

 protected:
  Ferrin::TSQLDialect* Dialect() override { return FDialect; }
  // No connection to ask: the dialect stands for it.
  void CheckConnection() override {}

 private:
  Ferrin::TSQLDialect* FDialect = nullptr;
};

// An entity connection for the server tests of compiled queries: a SQLite
// file or a new Firebird database (through the dbExpress provider), or a
// PostgreSQL schema or MariaDB database named Stem and the process id, made
// empty on Open and dropped on Close. Without the
// server's environment Open skips the test (fails it under CI) and leaves
// Conn nil.
struct TServerConnection {
  void Open(const std::string& Road, const char* Stem) {
    const Sys::String area = Sys::String(TestSupport::S(Stem)) + u"_" + Sys::IntToStr(int64_t{::getpid()});
    if (Road == "SQLite") {
      Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" +
              Folder.File((std::string(Stem) + ".db3").c_str()));
    } else if (Road == "Firebird") {
      FERRIN_REQUIRE_ENV("FERRIN_FIREBIRD_DBX", fb);
      Connect(u"Data Provider=dbExpress;SQL Dialect=Firebird;" +
              DbRoads::FirebirdDatabase(Folder.File((std::string(Stem) + ".fdb").c_str())));
    } else if (Road == "MariaDB") {
      FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
      FERRIN_REQUIRE_ENV("FERRIN_MARIADB_ODBC", my);
      Connect(u"Data Provider=ADO;SQL Dialect=MySQL;" + TestSupport::S(my));
      Conn->ExecuteSQL(u"drop database if exists " + area, nullptr);
      Conn->ExecuteSQL(u"create database " + area, nullptr);
      Conn->ExecuteSQL(u"use " + area, nullptr);
      DropArea = u"drop database " + area;
      EnterArea = u"use " + area;
    } else {
      FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
      FERRIN_REQUIRE_ENV("FERRIN_PG_ODBC", pg);
      Connect(u"Data Provider=ADO;SQL Dialect=PostgreSQL;" + TestSupport::S(pg));
      Conn->ExecuteSQL(u"drop schema if exists " + area + u" cascade; create schema " + area +
                           u"; set search_path to " + area,
                       nullptr);
      DropArea = u"drop schema " + area + u" cascade";
      EnterArea = u"set search_path to " + area;
    }
  }
  // A second connection to the same database (in the same area), as
  // another application would open; the caller frees it.
  Ferrin::TEntityConnection* OpenAnother() {
    auto* other = Sys::Make<Ferrin::TEntityConnection>(nullptr);
    other->Connect(ConnectionString);
    if (!EnterArea.IsEmpty()) other->ExecuteSQL(EnterArea, nullptr);
    return other;
  }
  void Close() {
    if (!Conn) return;
    if (!DropArea.IsEmpty()) Conn->ExecuteSQL(DropArea, nullptr);
    Sys::Free(Conn);
    Conn = nullptr;
  }
  Sys::String Q(const Sys::String& Name) { return Conn->Dialect()->GetSQLQuotedName(Name); }

  TestSupport::TTempFolder Folder;
  Ferrin::TEntityConnection* Conn = nullptr;
  Sys::String ConnectionString, DropArea, EnterArea;

 private:
  void Connect(const Sys::String& AConnectionString) {
    ConnectionString = AConnectionString;
    Conn = Sys::Make<Ferrin::TEntityConnection>(nullptr);
    Conn->Connect(ConnectionString);
  }
};

}  // namespace CompilerTestSupport
