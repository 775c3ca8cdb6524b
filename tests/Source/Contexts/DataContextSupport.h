// Data contexts of untyped entities (as the entity context will make them)
// over the demonstration's departments and employees, on a SQLite file, in
// a PostgreSQL schema or a MariaDB database of the test process's own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "EntityDataContext.h"
#include "Ferrin.Cache.h"
#include "Ferrin.Context.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Keys.h"
#include "Ferrin.SQLDialect.h"
#include "SchemaModel.h"
#include "Platform/DbRoads.h"
#include "TestSupport.h"

namespace DataContextSupport {

using namespace Ferrin;

// A connection to the road's database ("SQLite" through SQLiteProvider,
// "PostgreSQL" or "MySQL" for MariaDB through ADO, "Firebird" through the
// dbExpress driver on a database file of its own) holding the demonstration tables of Model with three departments (10,
// 20, 30) and three employees (7369 of 20, 7499 and 7521 of 30); without
// DemoRows, the tables of any model, empty. Without the server's
// environment the constructor skips the test and leaves Conn nil.
// EnterArea, run on another connection to the same database (a copy of
// Conn), enters the test's schema or database of a server.
class TDemoDatabase {
 public:
  TDemoDatabase(const std::string& Road, TMetaModel& Model, const TestSupport::TTempFolder& Folder, const char* Area,
                const Sys::String& SQLiteProvider = u"dbExpress", bool DemoRows = true) {
    Conn = Sys::Make<TEntityConnection>(nullptr);
    if (Road == "SQLite") {
      Conn->Connect(u"Data Provider=" + SQLiteProvider + u";SQL Dialect=SQLite;DriverName=Sqlite;Database=" +
                    Folder.File(std::string(Area) + ".db3"));
    } else {
      if (Road == "Firebird")
        ConnectFirebird(Folder, Area);
      else
        ConnectServer(Road, Area);
      if (!Conn->Connected()) {
        // Skipped (or failed, under CI): no server.
        Sys::Free(Conn);
        Conn = nullptr;
        return;
      }
    }
    Conn->CreateDatabase(&Model, {});
    if (!DemoRows) return;
    for (const char16_t* row : {u"10, 'ACCOUNTING', 'NEW YORK'", u"20, 'RESEARCH', 'DALLAS'", u"30, 'SALES', 'CHICAGO'"})
      Run(u"insert into " + Q(u"DEPT") + u" (" + Q(u"DEPTNO") + u", " + Q(u"DNAME") + u", " + Q(u"LOC") +
          u") values (" + row + u")");
    for (const char16_t* row : {u"7369, 'SMITH', 800, 20", u"7499, 'ALLEN', 1600, 30", u"7521, 'WARD', 1250, 30"})
      Run(u"insert into " + Q(u"EMP") + u" (" + Q(u"EMPNO") + u", " + Q(u"ENAME") + u", " + Q(u"SAL") + u", " +
          Q(u"DEPTNO") + u") values (" + row + u")");
  }
  ~TDemoDatabase() {
    if (!Conn) return;
    DBContextManager()->FreeDBContexts(Conn);
    if (!DropArea.IsEmpty()) Run(DropArea);
    Sys::Free(Conn);
  }
  TDemoDatabase(const TDemoDatabase&) = delete;
  TDemoDatabase& operator=(const TDemoDatabase&) = delete;

  void Run(const Sys::String& SQL) { Conn->ExecuteSQL(SQL, nullptr); }
  Sys::String Q(const Sys::String& Name) { return Conn->Dialect()->GetSQLQuotedName(Name); }

  TEntityConnection* Conn = nullptr;
  Sys::String DropArea;
  Sys::String EnterArea;

 private:
  // A server, in a PostgreSQL schema or a MariaDB database named after the
  // area and the process; sets DropArea once there.
  void ConnectServer(const std::string& Road, const char* Area) {
    FERRIN_REQUIRE_ROAD(Road);
    const Sys::String area = TestSupport::S(Area) + u"_" + Sys::IntToStr(int64_t{getpid()});
    if (Road == "MySQL") {
      Conn->Connect(u"Data Provider=ADO;SQL Dialect=MySQL;" + TestSupport::S(std::getenv("FERRIN_MARIADB_ODBC")));
      Run(u"drop database if exists " + area);
      Run(u"create database " + area);
      EnterArea = u"use " + area;
      Run(EnterArea);
      DropArea = u"drop database " + area;
      return;
    }
    Conn->Connect(u"Data Provider=ADO;SQL Dialect=PostgreSQL;" + TestSupport::S(std::getenv("FERRIN_PG_ODBC")));
    EnterArea = u"set search_path to " + area;
    Run(u"drop schema if exists " + area + u" cascade; create schema " + area + u"; " + EnterArea);
    DropArea = u"drop schema " + area + u" cascade";
  }
  // A new Firebird database file named after the area.
  void ConnectFirebird(const TestSupport::TTempFolder& Folder, const char* Area) {
    FERRIN_REQUIRE_ROAD(std::string("Firebird"));
    Conn->Connect(u"Data Provider=dbExpress;SQL Dialect=Firebird;" +
                  DbRoads::FirebirdDatabase(Folder.File(std::string(Area) + ".fdb")));
  }
};

// The text of an untyped entity's attribute, by name.
inline Sys::String Text(Sys::TObject* Entity, const char16_t* Attribute) {
  return static_cast<TEntity*>(Entity)->AttributeByName(Attribute)->AsString();
}

// Cancel, Delete and DeleteAndSave of Context each refuse Entity, which
// another context holds, with Message; Check runs after each refusal.
inline void ExpectEachFreeingStepRefused(TDataContext* Context, Sys::TObject* Entity, const Sys::String& Message,
                                         const std::function<void()>& Check = {}) {
  const struct {
    const char* Name;
    std::function<void()> Call;
  } calls[] = {
      {"cancel", [&] { Context->CancelEntity(Entity, false); }},
      {"delete", [&] { Context->Delete(Entity); }},
      {"delete and save", [&] { Context->DeleteAndSave(Entity, false); }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TestSupport::MessageOf<EDataContextException>(c.Call), Message);
    if (Check) Check();
  }
}

}  // namespace DataContextSupport
