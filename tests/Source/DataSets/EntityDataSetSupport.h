// A connection of the entity data set tests to the road's database: a new
// SQLite file through dbExpress, or a PostgreSQL schema of the test
// process's own through ADO, with a model's tables created. Without the
// server's environment the constructor ends the test (it fails under CI).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "Ferrin.Context.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.h"
#include "Platform/DbRoads.h"
#include "TestSupport.h"

namespace EntityDataSetSupport {

class TRoadDatabase {
 public:
  TRoadDatabase(const std::string& Road, Ferrin::TMetaModel* Model, const TestSupport::TTempFolder& Folder,
                const char* Area) {
    if (Road == "SQLite") {
      Conn = Sys::Make<Ferrin::TEntityConnection>(nullptr);
      Conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" +
                    Folder.File(std::string(Area) + ".db3"));
    } else {
      ConnectServer(Road, Area);
      if (!Conn) return;
    }
    Conn->CreateDatabase(Model, {});
  }
  ~TRoadDatabase() {
    if (!Conn) return;
    Ferrin::DBContextManager()->FreeDBContexts(Conn);
    if (!DropArea.IsEmpty()) Run(DropArea);
    Sys::Free(Conn);
  }
  TRoadDatabase(const TRoadDatabase&) = delete;
  TRoadDatabase& operator=(const TRoadDatabase&) = delete;

  void Run(const Sys::String& SQL) { Conn->ExecuteSQL(SQL, nullptr); }
  Sys::String Q(const Sys::String& Name) { return Conn->Dialect()->GetSQLQuotedName(Name); }

  Ferrin::TEntityConnection* Conn = nullptr;
  Sys::String DropArea;

 private:
  // A PostgreSQL schema named after the area and the process; Conn stays
  // nil when the test ends for want of the server.
  void ConnectServer(const std::string& Road, const char* Area) {
    FERRIN_REQUIRE_ROAD(Road);
    Conn = Sys::Make<Ferrin::TEntityConnection>(nullptr);
    Conn->Connect(u"Data Provider=ADO;SQL Dialect=PostgreSQL;" + TestSupport::S(std::getenv("FERRIN_PG_ODBC")));
    const Sys::String area = TestSupport::S(Area) + u"_" + Sys::IntToStr(int64_t{getpid()});
    Run(u"drop schema if exists " + area + u" cascade; create schema " + area + u"; set search_path to " + area);
    DropArea = u"drop schema " + area + u" cascade";
  }
};

}  // namespace EntityDataSetSupport
