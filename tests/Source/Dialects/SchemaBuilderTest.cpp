// The schema builder against small test dialects: golden create and drop
// scripts of a model with a dependency, a cycle, quoted names and both
// hierarchy kinds; the form without ALTER TABLE constraints; the callback;
// and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ferrin.Errors.h"
#include "Ferrin.SQLDialect.Schema.h"
#include "Ferrin.SQLDialect.h"
#include "SchemaModel.h"
#include "Sys.Exceptions.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace SchemaModel;

namespace {

// Quotes "VALUE" and "TABLE", as every real dialect does.
class TSchemaDialect : public TSQLDialect {
  SYS_CLASS(TSchemaDialect, TSQLDialect)
 public:
  static String DBName() { return u"Schema"; }
  TSchemaDialect() {
    QuotedNames()->Add(u"VALUE");
    QuotedNames()->Add(u"TABLE");
  }
};

// Cannot change constraints after CREATE TABLE and writes IF NOT EXISTS,
// as SQLite.
class TLiteLikeDialect : public TSchemaDialect {
  SYS_CLASS(TLiteLikeDialect, TSchemaDialect)
 public:
  static String DBName() { return u"LiteLike"; }
  bool GetAllowChangeConstraints() const override { return false; }
  bool GetAllowIfExists() const override { return true; }
};

// Also quotes every name that starts with "PK_" or "FK_".
class TQuoteAll : public TSchemaDialect {
  SYS_CLASS(TQuoteAll, TSchemaDialect)
 public:
  static String DBName() { return u"QuoteAll"; }
  bool NameNeedsQuote(const String& Name) const override {
    return TSchemaDialect::NameNeedsQuote(Name) || Name.View().starts_with(u"PK_") || Name.View().starts_with(u"FK_");
  }
};

// A builder whose constraint drop writes nothing.
class TSilentDropBuilder : public TSQLSchemaBuilder {
  SYS_CLASS(TSilentDropBuilder, TSQLSchemaBuilder)
 public:
  using inherited::inherited;

 protected:
  void WriteDropConstraint(TMetaTable*, TMetaLink*, int) override {}
};

template <class D>
struct TDialect {
  D* Object = Sys::Make<D>();
  ~TDialect() { Object->Free(); }
};

// Lines joined by "\r\n", each one ended by it.
std::string Lines(std::initializer_list<const char*> L) {
  std::string text;
  for (const char* l : L) text += std::string(l) + "\r\n";
  return text;
}

class SchemaBuilderTest : public ::testing::Test {
 protected:
  TSchemaModel* M = Sys::Make<TSchemaModel>(pAll);
  TDialect<TSchemaDialect> Plain;
  TDialect<TLiteLikeDialect> Lite;
  ~SchemaBuilderTest() override { Sys::Free(M); }

  std::string Create(const TSQLDialect* D) { return TSQLSchemaBuilder(M, D).GenerateCreateScript().ToUtf8(); }
  std::string Drop(const TSQLDialect* D) { return TSQLSchemaBuilder(M, D).GenerateDropScript().ToUtf8(); }
};

}  // namespace

TEST_F(SchemaBuilderTest, CreateScriptWritesReferencedTablesFirstAndCycleKeysAfterAllTables) {
  // PLAYER and TEAM reference each other: the finder sets PLAYER's key to
  // TEAM aside, so PLAYER comes first and that key is added at the end. A
  // table-per-hierarchy table holds its derived types' columns (nullable);
  // a table-per-type table holds its own columns and a key to its base.
  EXPECT_EQ(Create(Plain.Object),
            Lines({"CREATE TABLE DEPT", " (  DEPTNO INTEGER NOT NULL", ",  DNAME VARCHAR(14)", ",  LOC VARCHAR(13)",
                   ",  CONSTRAINT PK_DEPT PRIMARY KEY (DEPTNO)", ");", "",
                   "CREATE TABLE PLAYER", " (  ID INTEGER NOT NULL", ",  NAME VARCHAR(20)", ",  TEAMID INTEGER",
                   ",  CONSTRAINT PK_PLAYER PRIMARY KEY (ID)", ");", "",
                   "CREATE TABLE PERSON", " (  ID INTEGER NOT NULL", ",  NAME VARCHAR(20)",
                   ",  CONSTRAINT PK_PERSON PRIMARY KEY (ID)", ");", "",
                   "CREATE TABLE EMP", " (  EMPNO INTEGER NOT NULL", ",  ENAME VARCHAR(10)", ",  SAL DOUBLE",
                   ",  DEPTNO INTEGER", ",  CONSTRAINT PK_EMP PRIMARY KEY (EMPNO)",
                   ",  CONSTRAINT FK_EMP_DEPT_0 FOREIGN KEY (DEPTNO) REFERENCES DEPT (DEPTNO)", ");", "",
                   "CREATE TABLE TEAM", " (  ID INTEGER NOT NULL", ",  NAME VARCHAR(20)", ",  CAPTAIN INTEGER",
                   ",  CONSTRAINT PK_TEAM PRIMARY KEY (ID)",
                   ",  CONSTRAINT FK_TEAM_PLAYER_0 FOREIGN KEY (CAPTAIN) REFERENCES PLAYER (ID)", ");", "",
                   "CREATE TABLE \"TABLE\"", " (  ID INTEGER NOT NULL", ",  \"VALUE\" VARCHAR(20)",
                   ",  CONSTRAINT PK_TABLE PRIMARY KEY (ID)", ");", "",
                   "CREATE TABLE SHAPE", " (  ID INTEGER NOT NULL", ",  KIND INTEGER NOT NULL", ",  RADIUS DOUBLE",
                   ",  SIDE DOUBLE", ",  CONSTRAINT PK_SHAPE PRIMARY KEY (ID)", ");", "",
                   "CREATE TABLE STUDENT", " (  ID INTEGER NOT NULL", ",  SCHOOL VARCHAR(20) NOT NULL",
                   ",  CONSTRAINT PK_STUDENT PRIMARY KEY (ID)",
                   ",  CONSTRAINT FK_STUDENT_PERSON_0 FOREIGN KEY (ID) REFERENCES PERSON (ID)", ");", "",
                   "ALTER TABLE PLAYER ADD CONSTRAINT FK_PLAYER_TEAM_0 FOREIGN KEY (TEAMID) REFERENCES TEAM (ID);"}));
}

TEST_F(SchemaBuilderTest, DropScriptDropsCycleKeysThenTablesThatReferenceOthersFirst) {
  EXPECT_EQ(Drop(Plain.Object),
            Lines({"ALTER TABLE PLAYER  DROP CONSTRAINT FK_PLAYER_TEAM_0;", "DROP TABLE STUDENT;", "DROP TABLE SHAPE;",
                   "DROP TABLE \"TABLE\";", "DROP TABLE TEAM;", "DROP TABLE EMP;", "DROP TABLE PERSON;",
                   "DROP TABLE PLAYER;", "DROP TABLE DEPT;"}));
}

TEST_F(SchemaBuilderTest, WithoutConstraintChangesCycleKeysStayInsideCreateTable) {
  const std::string create = Create(Lite.Object);
  EXPECT_EQ(create.find("ALTER"), std::string::npos) << create;
  EXPECT_NE(create.find(Lines({"CREATE TABLE IF NOT EXISTS PLAYER", " (  ID INTEGER NOT NULL", ",  NAME VARCHAR(20)",
                               ",  TEAMID INTEGER", ",  CONSTRAINT PK_PLAYER PRIMARY KEY (ID)",
                               ",  CONSTRAINT FK_PLAYER_TEAM_0 FOREIGN KEY (TEAMID) REFERENCES TEAM (ID)", ");"})),
            std::string::npos)
      << create;
  // The cycle's key columns let go of their rows first: dropping a table
  // deletes its rows and checks the keys that point at them.
  EXPECT_EQ(Drop(Lite.Object),
            Lines({"UPDATE PLAYER SET TEAMID = NULL;", "DROP TABLE STUDENT;", "DROP TABLE SHAPE;", "DROP TABLE \"TABLE\";", "DROP TABLE TEAM;",
                   "DROP TABLE EMP;", "DROP TABLE PERSON;", "DROP TABLE PLAYER;", "DROP TABLE DEPT;"}));
}

TEST_F(SchemaBuilderTest, EveryStatementGoesToTheCallbackAndAbortEndsTheScript) {
  for (int abortAt : {1, 2, 100}) {
    SCOPED_TRACE(abortAt);
    std::vector<std::string> seen;
    TSQLSchemaBuilder b(M, Plain.Object);
    b.SetOnStatement([&](Sys::TObject* Sender, const String& S, TSQLSchemaBuilderStatementAction& Action) {
      EXPECT_EQ(Sender, &b);
      seen.push_back(S.ToUtf8());
      if (static_cast<int>(seen.size()) == abortAt) Action = TSQLSchemaBuilderStatementAction::saAbort;
    });
    const std::string script = b.GenerateDropScript().ToUtf8();
    std::string kept;
    for (std::size_t i = 0; i < seen.size() && static_cast<int>(i) + 1 < abortAt; ++i) kept += seen[i] + "\r\n";
    EXPECT_EQ(script, kept);
    EXPECT_EQ(seen.size(), abortAt == 100 ? 9u : static_cast<std::size_t>(abortAt));
  }
}

TEST_F(SchemaBuilderTest, AnEmptyConstraintDropIsNoStatement) {
  TSilentDropBuilder b(M, Plain.Object);
  int calls = 0;
  b.SetOnStatement([&](Sys::TObject*, const String& S, TSQLSchemaBuilderStatementAction&) {
    EXPECT_GT(S.Length(), 0);
    ++calls;
  });
  EXPECT_EQ(b.GenerateDropScript().ToUtf8().substr(0, 20), "DROP TABLE STUDENT;\r");
  EXPECT_EQ(calls, 8);
}

TEST_F(SchemaBuilderTest, QuotedNamesAreQuotedWholeInConstraintsAndBuiltFromThePlainName) {
  // The constraint name is built from the plain table name and quoted whole.
  TDialect<TQuoteAll> q;
  const std::string create = Create(q.Object);
  EXPECT_NE(create.find("CONSTRAINT \"PK_TABLE\" PRIMARY KEY (ID)"), std::string::npos) << create;
  EXPECT_NE(create.find("ALTER TABLE PLAYER ADD CONSTRAINT \"FK_PLAYER_TEAM_0\" FOREIGN KEY"), std::string::npos);
  EXPECT_NE(Drop(q.Object).find("ALTER TABLE PLAYER  DROP CONSTRAINT \"FK_PLAYER_TEAM_0\";"), std::string::npos);
}

TEST(SchemaBuilderErrorTest, RefusesModelsItCannotWrite) {
  TDialect<TSchemaDialect> d;
  {
    TSchemaModel* m = Sys::Make<TSchemaModel>(0u, std::vector<DataTypeCode>{}, u"Empty");
    // Its only table is the one of the unmapped types.
    EXPECT_EQ(TestSupport::MessageOf<EMetaDataException>([&] { TSQLSchemaBuilder(m, d.Object).GenerateCreateScript(); }),
              u"[TSQLSchemaBuilder]\r\n\r\nThe metamodel does not contain any tables");
    Sys::Free(m);
  }
  {
    // Two types that are no hierarchy on one table.
    TSchemaModel* m = Sys::Make<TSchemaModel>(pDemo, std::vector<DataTypeCode>{}, u"Twice");
    Sys::Make<TRowType>(m, m->Dept->MetaTable(), u"Dept2", std::vector<TAttr>{{u"Deptno", u"DEPTNO"}});
    EXPECT_EQ(TestSupport::MessageOf<Sys::EListError>([&] { TSQLSchemaBuilder(m, d.Object).GenerateDropScript(); }),
              u"List does not allow duplicates");
    Sys::Free(m);
  }
  {
    // A table without a name has no simple name to build constraints from.
    TSchemaModel* m = Sys::Make<TSchemaModel>(0u, std::vector<DataTypeCode>{}, u"Nameless");
    TypeOf(m, u"", u"Nameless", {{u"Id", u"ID"}});
    EXPECT_EQ(TestSupport::MessageOf<EMetaDataException>([&] { TSQLSchemaBuilder(m, d.Object).GenerateCreateScript(); }),
              u"[TSQLSchemaBuilder]\r\n\r\nInvalid table name\r\n");
    Sys::Free(m);
  }
  EXPECT_THROW(TSQLSchemaBuilder(nullptr, d.Object), Sys::EAssertionFailed);
}

// The create and drop scripts of every registered dialect, through its own
// builder class, for the whole test model with a column of each data type
// the dialect maps. Oracle, SQL Server, InterBase and Firebird have no
// server here: their scripts keep the type names the design gives.
TEST(SchemaBuilderGoldenTest, CreateAndDropScriptsOfEveryDialect) {
  struct TCase {
    const char16_t* Dialect;
    const char* Golden;
  };
  const TCase cases[] = {
      {u"Oracle",
#include "SchemaGolden/Oracle.inc"
      },
      {u"SQL Server",
#include "SchemaGolden/SQLServer.inc"
      },
      {u"MySQL",
#include "SchemaGolden/MySQL.inc"
      },
      {u"PostgreSQL",
#include "SchemaGolden/PostgreSQL.inc"
      },
      {u"InterBase",
#include "SchemaGolden/InterBase.inc"
      },
      {u"Firebird",
#include "SchemaGolden/Firebird.inc"
      },
      {u"SQLite",
#include "SchemaGolden/SQLite.inc"
      },
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(String(c.Dialect).ToUtf8());
    const TSQLDialect* d = SQLDialectManager()->GetSQLDialectByName(c.Dialect);
    TSchemaModel* m = Sys::Make<TSchemaModel>(pAll, MappedTypes(d), u"Golden");
    auto script = [&](bool Create) {
      TSQLSchemaBuilder* b = d->GetSQLSchemaBuilderClass()->Create(m, d);
      const String text = Create ? b->GenerateCreateScript() : b->GenerateDropScript();
      b->Free();
      return text.ToUtf8();
    };
    std::string text = script(true) + "-- drop --\n" + script(false);
    Sys::Free(m);
    // Every line break of a script is "\r\n"; the golden files hold "\n".
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        EXPECT_EQ(text[i + 1], '\n') << "at " << i;
        continue;
      }
      if (text[i] == '\n' && i > 0 && text[i - 1] != '\r' && text.compare(i - 10, 10, "-- drop --") != 0)
        ADD_FAILURE() << "a bare line feed at " << i;
      plain += text[i];
    }
    EXPECT_EQ(plain, c.Golden);
  }
}
