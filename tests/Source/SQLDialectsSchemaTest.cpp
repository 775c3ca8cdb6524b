// Each dialect's schema builder class, and the foreign keys of a cycle:
// added after all tables where the dialect can change constraints, kept
// inside CREATE TABLE on SQLite. The whole-model golden scripts of every
// dialect are SchemaBuilderTest's.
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
