// The create and drop scripts of every dialect: golden texts of a model
// with a reference and a table and a column that every dialect quotes
// (type names, quotes and IF NOT EXISTS as each dialect writes them, "\r\n"
// and all), and the foreign keys of a cycle, added after all tables where
// the dialect can change constraints and kept inside CREATE TABLE on
// SQLite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ferrin.SQLDialect.InterBase.h"
#include "Ferrin.SQLDialect.Oracle.h"
#include "Ferrin.SQLDialect.PostgreSQL.h"
#include "Ferrin.SQLDialect.SQLite.h"
#include "Ferrin.SQLDialect.Schema.h"
#include "Ferrin.SQLDialect.h"
#include "SchemaModel.h"

using namespace Ferrin;
using namespace SchemaModel;

namespace {

TSQLDialect* Dialect(const char16_t* Name) { return SQLDialectManager()->GetSQLDialectByName(Name); }

// Lines joined by "\r\n", each one ended by it.
std::string Lines(std::initializer_list<const char*> L) {
  std::string text;
  for (const char* l : L) text += std::string(l) + "\r\n";
  return text;
}

// The script of the dialect's own schema builder.
std::string Script(TMetaModel* M, const TSQLDialect* D, bool Create) {
  TSQLSchemaBuilder* b = D->GetSQLSchemaBuilderClass()->Create(M, D);
  const Sys::String text = Create ? b->GenerateCreateScript() : b->GenerateDropScript();
  b->Free();
  return text.ToUtf8();
}

}  // namespace

TEST(SQLDialectsSchemaTest, EveryDialectNamesItsSchemaBuilder) {
  struct TCase {
    const char16_t* Name;
    TSQLSchemaBuilderClass Class;
  };
  const TCase cases[] = {
      {u"Oracle", TOracleSQLSchemaBuilder::StaticMeta()},    {u"SQL Server", TSQLSchemaBuilder::StaticMeta()},
      {u"MySQL", TSQLSchemaBuilder::StaticMeta()},           {u"PostgreSQL", TPostgreSQLSchemaBuilder::StaticMeta()},
      {u"InterBase", TInterBaseSQLSchemaBuilder::StaticMeta()}, {u"Firebird", TInterBaseSQLSchemaBuilder::StaticMeta()},
      {u"SQLite", TLiteSQLSchemaBuilder::StaticMeta()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Sys::String(c.Name).ToUtf8());
    EXPECT_EQ(Dialect(c.Name)->GetSQLSchemaBuilderClass(), c.Class);
    // SQLite alone cannot change constraints after CREATE TABLE.
    EXPECT_EQ(Dialect(c.Name)->AllowChangeConstraints(), Sys::String(c.Name) != u"SQLite");
  }
}

TEST(SQLDialectsSchemaTest, GoldenCreateAndDropScriptsOfEveryDialect) {
  struct TCase {
    std::vector<const char16_t*> Names;  // the dialects that write these scripts
    std::string Create;
    std::string Drop;
  };
  const TCase cases[] = {
      {{u"Oracle"},
       Lines({"CREATE TABLE DEPT", " (  DEPTNO INTEGER NOT NULL", ",  DNAME VARCHAR2(14)", ",  LOC VARCHAR2(13)",
              ",  CONSTRAINT PK_DEPT PRIMARY KEY (DEPTNO)", ");", "",
              "CREATE TABLE EMP", " (  EMPNO INTEGER NOT NULL", ",  ENAME VARCHAR2(10)", ",  SAL DOUBLE",
              ",  DEPTNO INTEGER", ",  CONSTRAINT PK_EMP PRIMARY KEY (EMPNO)",
              ",  CONSTRAINT FK_EMP_DEPT_0 FOREIGN KEY (DEPTNO) REFERENCES DEPT (DEPTNO)", ");", "",
              "CREATE TABLE \"TABLE\"", " (  ID INTEGER NOT NULL", ",  \"VALUE\" VARCHAR2(20)",
              ",  CONSTRAINT PK_TABLE PRIMARY KEY (ID)", ");", ""}),
       Lines({"DROP TABLE \"TABLE\";", "DROP TABLE EMP;", "DROP TABLE DEPT;"})},
      {{u"SQL Server"},
       Lines({"CREATE TABLE DEPT", " (  DEPTNO INT NOT NULL", ",  DNAME VARCHAR(14)", ",  LOC VARCHAR(13)",
              ",  CONSTRAINT PK_DEPT PRIMARY KEY (DEPTNO)", ");", "",
              "CREATE TABLE EMP", " (  EMPNO INT NOT NULL", ",  ENAME VARCHAR(10)", ",  SAL FLOAT", ",  DEPTNO INT",
              ",  CONSTRAINT PK_EMP PRIMARY KEY (EMPNO)",
              ",  CONSTRAINT FK_EMP_DEPT_0 FOREIGN KEY (DEPTNO) REFERENCES DEPT (DEPTNO)", ");", "",
              "CREATE TABLE \"TABLE\"", " (  ID INT NOT NULL", ",  \"VALUE\" VARCHAR(20)",
              ",  CONSTRAINT PK_TABLE PRIMARY KEY (ID)", ");", ""}),
       Lines({"DROP TABLE \"TABLE\";", "DROP TABLE EMP;", "DROP TABLE DEPT;"})},
      {{u"MySQL"},
       Lines({"CREATE TABLE DEPT", " (  DEPTNO INTEGER NOT NULL", ",  DNAME VARCHAR(14)", ",  LOC VARCHAR(13)",
              ",  CONSTRAINT PK_DEPT PRIMARY KEY (DEPTNO)", ");", "",
              "CREATE TABLE EMP", " (  EMPNO INTEGER NOT NULL", ",  ENAME VARCHAR(10)", ",  SAL DOUBLE",
              ",  DEPTNO INTEGER", ",  CONSTRAINT PK_EMP PRIMARY KEY (EMPNO)",
              ",  CONSTRAINT FK_EMP_DEPT_0 FOREIGN KEY (DEPTNO) REFERENCES DEPT (DEPTNO)", ");", "",
              "CREATE TABLE `TABLE`", " (  ID INTEGER NOT NULL", ",  `VALUE` VARCHAR(20)",
              ",  CONSTRAINT PK_TABLE PRIMARY KEY (ID)", ");", ""}),
       Lines({"DROP TABLE `TABLE`;", "DROP TABLE EMP;", "DROP TABLE DEPT;"})},
      {{u"PostgreSQL", u"InterBase", u"Firebird"},
       Lines({"CREATE TABLE DEPT", " (  DEPTNO INTEGER NOT NULL", ",  DNAME VARCHAR(14)", ",  LOC VARCHAR(13)",
              ",  CONSTRAINT PK_DEPT PRIMARY KEY (DEPTNO)", ");", "",
              "CREATE TABLE EMP", " (  EMPNO INTEGER NOT NULL", ",  ENAME VARCHAR(10)", ",  SAL DOUBLE PRECISION",
              ",  DEPTNO INTEGER", ",  CONSTRAINT PK_EMP PRIMARY KEY (EMPNO)",
              ",  CONSTRAINT FK_EMP_DEPT_0 FOREIGN KEY (DEPTNO) REFERENCES DEPT (DEPTNO)", ");", "",
              "CREATE TABLE \"TABLE\"", " (  ID INTEGER NOT NULL", ",  \"VALUE\" VARCHAR(20)",
              ",  CONSTRAINT PK_TABLE PRIMARY KEY (ID)", ");", ""}),
       Lines({"DROP TABLE \"TABLE\";", "DROP TABLE EMP;", "DROP TABLE DEPT;"})},
      {{u"SQLite"},
       Lines({"CREATE TABLE IF NOT EXISTS DEPT", " (  DEPTNO INTEGER NOT NULL", ",  DNAME VARCHAR(14)",
              ",  LOC VARCHAR(13)", ",  CONSTRAINT PK_DEPT PRIMARY KEY (DEPTNO)", ");", "",
              "CREATE TABLE IF NOT EXISTS EMP", " (  EMPNO INTEGER NOT NULL", ",  ENAME VARCHAR(10)", ",  SAL DOUBLE",
              ",  DEPTNO INTEGER", ",  CONSTRAINT PK_EMP PRIMARY KEY (EMPNO)",
              ",  CONSTRAINT FK_EMP_DEPT_0 FOREIGN KEY (DEPTNO) REFERENCES DEPT (DEPTNO)", ");", "",
              "CREATE TABLE IF NOT EXISTS \"TABLE\"", " (  ID INTEGER NOT NULL", ",  \"VALUE\" VARCHAR(20)",
              ",  CONSTRAINT PK_TABLE PRIMARY KEY (ID)", ");", ""}),
       Lines({"DROP TABLE \"TABLE\";", "DROP TABLE EMP;", "DROP TABLE DEPT;"})},
  };
  TSchemaModel* m = Sys::Make<TSchemaModel>(pDemo | pQuoted);
  for (const TCase& c : cases) {
    for (const char16_t* name : c.Names) {
      SCOPED_TRACE(Sys::String(name).ToUtf8());
      EXPECT_EQ(Script(m, Dialect(name), true), c.Create);
      EXPECT_EQ(Script(m, Dialect(name), false), c.Drop);
    }
  }
  Sys::Free(m);
}

TEST(SQLDialectsSchemaTest, CycleKeysAreAddedAfterAllTablesExceptOnSQLite) {
  TSchemaModel* m = Sys::Make<TSchemaModel>(pCycle);
  const std::string fk = "CONSTRAINT FK_PLAYER_TEAM_0 FOREIGN KEY (TEAMID) REFERENCES TEAM (ID)";
  for (const char16_t* name : {u"Oracle", u"SQL Server", u"MySQL", u"PostgreSQL", u"InterBase", u"Firebird"}) {
    SCOPED_TRACE(Sys::String(name).ToUtf8());
    const std::string create = Script(m, Dialect(name), true);
    EXPECT_TRUE(create.ends_with(");\r\n\r\nALTER TABLE PLAYER ADD " + fk + ";\r\n")) << create;
    EXPECT_EQ(create.find(fk), create.rfind(fk)) << create;
    EXPECT_EQ(Script(m, Dialect(name), false),
              Lines({"ALTER TABLE PLAYER  DROP CONSTRAINT FK_PLAYER_TEAM_0;", "DROP TABLE TEAM;", "DROP TABLE PLAYER;"}));
  }
  // SQLite keeps the key inside CREATE TABLE (a reference may name a table
  // created later) and has no constraint to drop.
  EXPECT_EQ(Script(m, Dialect(u"SQLite"), true),
            Lines({"CREATE TABLE IF NOT EXISTS PLAYER", " (  ID INTEGER NOT NULL", ",  NAME VARCHAR(20)",
                   ",  TEAMID INTEGER", ",  CONSTRAINT PK_PLAYER PRIMARY KEY (ID)",
                   ",  CONSTRAINT FK_PLAYER_TEAM_0 FOREIGN KEY (TEAMID) REFERENCES TEAM (ID)", ");", "",
                   "CREATE TABLE IF NOT EXISTS TEAM", " (  ID INTEGER NOT NULL", ",  NAME VARCHAR(20)",
                   ",  CAPTAIN INTEGER", ",  CONSTRAINT PK_TEAM PRIMARY KEY (ID)",
                   ",  CONSTRAINT FK_TEAM_PLAYER_0 FOREIGN KEY (CAPTAIN) REFERENCES PLAYER (ID)", ");", ""}));
  // Its drop lets go of the cycle's rows first, or dropping TEAM would fail.
  EXPECT_EQ(Script(m, Dialect(u"SQLite"), false),
            Lines({"UPDATE PLAYER SET TEAMID = NULL;", "DROP TABLE TEAM;", "DROP TABLE PLAYER;"}));
  Sys::Free(m);
}
