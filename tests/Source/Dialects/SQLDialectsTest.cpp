// The seven dialects as the global dialect manager holds them: their
// answers, type names and parameter casts, and golden texts of every
// statement builder for every dialect (key and condition selects, INSERT
// with identity read-back, also with no column to write, UPDATE with and
// without returned columns, DELETE by a composite key with a null value),
// including the read-back selects of the dialects that cannot return
// values from the statement.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Params.h"
#include "Ferrin.SQLDialect.InterBase.h"
#include "Ferrin.SQLDialect.MySQL.h"
#include "Ferrin.SQLDialect.Oracle.h"
#include "Ferrin.SQLDialect.PostgreSQL.h"
#include "Ferrin.SQLDialect.SQLServer.h"
#include "Ferrin.SQLDialect.SQLite.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "SQLDialectFixture.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace SQLDialectFixture;
using Sys::String;
using TestSupport::MessageOf;

namespace {

// In the order of registration, which the first test compares position by position; the test of
// composite keys only walks through it.
constexpr const char16_t* DialectNames[] = {u"Oracle",    u"SQL Server", u"MySQL", u"PostgreSQL",
                                            u"InterBase", u"Firebird",   u"SQLite"};

// Uses the lookup that raises, so a mistyped name in a table of cases fails with a message instead
// of a null pointer.
TSQLDialect* Dialect(const char16_t* Name) { return SQLDialectManager()->GetSQLDialectByName(Name); }

std::string Utf8(const String& s) { return s.ToUtf8(); }

}  // namespace

// ------------------------------------------------------------------ manager

TEST(SQLDialectsTest, TheUnitsRegisterTheSevenDialectsInOrder) {
  // Runs parallel to DialectNames: entry i of both has to describe the dialect at position i of
  // the manager.
  const TSQLDialectClass classes[] = {TOracleDialect::StaticMeta(),    TSQLServerDialect::StaticMeta(),
                                      TMySQLDialect::StaticMeta(),     TPostgreSQLDialect::StaticMeta(),
                                      TInterBaseDialect::StaticMeta(), TFirebirdDialect::StaticMeta(),
                                      TSQLiteDialect::StaticMeta()};
  // An ASSERT, since the loop reads seven positions. The number also means that a dialect
  // registered by another test has to be unregistered again before this one runs.
  ASSERT_EQ(SQLDialectManager()->Count(), 7);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(Utf8(DialectNames[i]));
    TSQLDialect* d = SQLDialectManager()->GeTSQLDialect(i);
    EXPECT_EQ(d->Name(), DialectNames[i]);
    EXPECT_EQ(d->DialectClass(), classes[i]);
    EXPECT_EQ(SQLDialectManager()->FindSQLDialectByName(Sys::LowerCase(DialectNames[i])), d);
    EXPECT_EQ(SQLDialectManager()->FindSQLDialectByName(Sys::UpperCase(DialectNames[i])), d);
    // The lookup by class has to return the same instance as the lookup by position, so there is
    // one object per dialect and not one per request.
    EXPECT_EQ(SQLDialectManager()->GetSQLDialectByClass(classes[i]), d);
  }
  // The shared base of InterBase and Firebird is not a dialect of its own.
  EXPECT_EQ(SQLDialectManager()->FindSQLDialectByClass(TCustomInterBaseDialect::StaticMeta()), nullptr);
  // The registered name is "SQL Server"; case is ignored in a lookup, a missing space is not.
  EXPECT_EQ(SQLDialectManager()->FindSQLDialectByName(u"SQLServer"), nullptr);
}

// ------------------------------------------------------------------ answers

TEST(SQLDialectsTest, AnswersThatDifferFromTheBase) {
  // One row holds all the answers of one dialect, so a new dialect needs a complete row and cannot
  // silently inherit a base answer that does not fit.
  struct TCase {
    const char16_t* Name;
    const char16_t* True;
    const char16_t* False;
    const char16_t* Quote;
    bool AsInAliases;
    TLimitBehaviour Limit;
    bool IfExists;
    bool LimitAfterSelect;
    const char16_t* EmptyFrom;
    const char16_t* DefaultValue;
    TIdentitySupport Identity;
    TReturningSupport Returning;
    const char16_t* Concat;  // operator, or "concat()" for a function
  };
  using I = TIdentitySupport;
  using R = TReturningSupport;
  using L = TLimitBehaviour;
  // Identity and Returning steer the statement builders tested further down. With isReturning the
  // new key comes back through the insert's returning clause, with isSQL through an extra select.
  // SQLite returns no values from a statement at all, while SQL Server and MySQL use further SQL
  // for it; MySQL alone joins texts by a function.
  const TCase cases[] = {
      {u"Oracle", u"'TRUE'", u"'FALSE'", u"\"", false, L::lbOracle, false, false, u" FROM DUAL",
       u"SELECT 1 FROM DUAL", I::isReturning, R::rsParameters, u"||"},
      {u"SQL Server", u"'TRUE'", u"'FALSE'", u"\"", false, L::lbSqlServer, false, false, u"", u"SELECT 1", I::isSQL,
       R::rsSQL, u"+"},
      {u"MySQL", u"1", u"0", u"`", false, L::lbCommon, false, false, u"", u"SELECT 1", I::isSQL, R::rsSQL,
       u"concat()"},
      {u"PostgreSQL", u"'TRUE'", u"'FALSE'", u"\"", true, L::lbCommon, false, false, u"", u"SELECT 1",
       I::isReturning, R::rsParameters, u"||"},
      {u"InterBase", u"1", u"0", u"\"", false, L::lbCommon, false, true, u" FROM RDB$DATABASE",
       u"SELECT 1 FROM RDB$DATABASE", I::isReturning, R::rsParameters, u"||"},
      {u"Firebird", u"1", u"0", u"\"", false, L::lbCommon, false, true, u" FROM RDB$DATABASE",
       u"SELECT 1 FROM RDB$DATABASE", I::isReturning, R::rsParameters, u"||"},
      {u"SQLite", u"1", u"0", u"\"", true, L::lbCommon, true, false, u"", u"SELECT 1", I::isSQL,
       R::rsNotSupported, u"||"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8(c.Name));
    TSQLDialect* d = Dialect(c.Name);
    EXPECT_EQ(d->SQLTrueConstant(), c.True);
    EXPECT_EQ(d->SQLFalseConstant(), c.False);
    EXPECT_EQ(d->GetSQLNameQuote(), c.Quote);
    EXPECT_EQ(d->SQLAsInAliasesNeeded(), c.AsInAliases);
    EXPECT_EQ(d->SQLLimitBehaviour(), c.Limit);
    EXPECT_EQ(d->AllowIfExists(), c.IfExists);
    EXPECT_EQ(d->GetSQLLimitAfterSelect(), c.LimitAfterSelect);
    EXPECT_EQ(d->GetSQLEmptyFrom(), c.EmptyFrom);
    // The statement is the value behind SELECT, followed by the dialect's answer for an empty
    // FROM: "SELECT 1" and " FROM DUAL" for Oracle, "SELECT 1" and nothing for MySQL.
    EXPECT_EQ(d->GetSQLDefaultValue(u"1"), c.DefaultValue);
    EXPECT_EQ(d->GetIdentitySupport(), c.Identity);
    EXPECT_EQ(d->GetReturningSupport(), c.Returning);
    // The marker "concat()" in the table turns the three checks round: the function name is then
    // filled and the operator empty, and for the other dialects it is the reverse.
    const bool function = String(c.Concat) == u"concat()";
    EXPECT_EQ(d->GetSQLBinaryIsFunction(TSqlNodeType::ntConcat), function);
    EXPECT_EQ(d->GetSQLBinaryFunction(TSqlNodeType::ntConcat), function ? u"concat" : u"");
    EXPECT_EQ(d->GetSQLBinaryOperator(TSqlNodeType::ntConcat), function ? u"" : c.Concat);
    // An empty operator means that the dialect has nothing of its own to say about the node type,
    // as here for addition in all seven.
    EXPECT_EQ(d->GetSQLBinaryOperator(TSqlNodeType::ntAdd), u"");
    EXPECT_FALSE(d->GetSQLBinaryIsFunction(TSqlNodeType::ntAdd));
    // The same names as every dialect quotes, in its own quote.
    EXPECT_EQ(d->GetSQLQuotedName(u"value"), c.Quote + String(u"value") + c.Quote);
    EXPECT_EQ(d->GetSQLQuotedName(u"Table"), c.Quote + String(u"Table") + c.Quote);
    // A name that is not on the list stays bare, even in mixed case.
    EXPECT_EQ(d->GetSQLQuotedName(u"Dept"), u"Dept");
    EXPECT_TRUE(d->ConvertBooleanExpressions());
  }
}

TEST(SQLDialectsTest, SequenceValueStatements) {
  struct TCase {
    const char16_t* Name;
    const char16_t* Text;  // nil: not supported
  };
  // InterBase and Firebird close the statement with the same table that their empty FROM uses.
  // PostgreSQL passes the sequence as a text in quotes, the others write it as a name.
  const TCase cases[] = {
      {u"Oracle", u"SELECT SEQ.nextval FROM dual"},
      {u"SQL Server", u"SELECT NEXT VALUE FOR SEQ"},
      {u"MySQL", nullptr},
      {u"PostgreSQL", u"SELECT nextval('SEQ')"},
      {u"InterBase", u"SELECT NEXT VALUE FOR SEQ FROM RDB$DATABASE"},
      {u"Firebird", u"SELECT NEXT VALUE FOR SEQ FROM RDB$DATABASE"},
      {u"SQLite", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8(c.Name));
    TSQLDialect* d = Dialect(c.Name);
    if (c.Text) {
      EXPECT_EQ(d->GetSQLSequenceValue(u"SEQ")->SQL(), c.Text);
      continue;
    }
    // A dialect without sequences raises instead of answering nullptr as the base class does. The
    // message starts with the class name of the dialect, which the test takes from the instance.
    EXPECT_EQ(MessageOf<EProviderException>([&] { d->GetSQLSequenceValue(u"SEQ"); }),
              u"[" + d->ClassName() + u"]\r\n\r\nSequences are not supported");
  }
}

// A deadlock is known by its SQLSTATE at the head of any of the message's
// diagnostic records (an ODBC message may carry a warning first), never by
// the state somewhere inside a record's text nor by a longer state that
// begins with it; the dialects without a server this library reaches
// through ODBC know none.
TEST(SQLDialectsTest, DeadlocksAreKnownByTheSqlStateOfADiagnosticRecord) {
  const String postgres = u"[40P01] ERROR:  deadlock detected;\nError while executing the query";
  const String mariaDb = u"[40001] [ma-3.1.20][10.11.6-MariaDB]Deadlock found when trying to get lock; try restarting "
                         u"transaction";
  const String second = u"[01000] a warning\r\n" + postgres;
  // Both states stand inside the text of one record, whose own state is HY000; a plain search for
  // the state would wrongly report a deadlock here.
  const String inside = u"[HY000] not [40P01] nor [40001]";
  // Waiting too long for a lock is not a deadlock, though its text looks much like the one above;
  // the state is what tells them apart.
  const String timeout = u"[HY000] [ma-3.1.20][10.11.6-MariaDB]Lock wait timeout exceeded; try restarting transaction";
  // Two records, each headed by a six-character state that begins with a deadlock state. The
  // closing bracket has to follow directly after the fifth character for a match.
  const String longer = u"[40P010] not a deadlock\n[400012] nor this";
  struct TCase {
    const char16_t* Name;
    std::vector<String> Deadlocks;
  };
  // Each dialect knows its own state only: PostgreSQL does not take 40001 for a deadlock, nor
  // MySQL 40P01. An empty list means that no text counts.
  const TCase cases[] = {{u"PostgreSQL", {postgres, second}}, {u"MySQL", {mariaDb}}, {u"Oracle", {}},
                         {u"SQL Server", {}},                  {u"InterBase", {}},  {u"Firebird", {}},
                         {u"SQLite", {}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8(c.Name));
    // Every text is tried on every dialect, with an empty message at the end, so the texts missing
    // from a dialect's list are checked to be refused.
    for (const String& text : {postgres, mariaDb, second, inside, timeout, longer, String()}) {
      SCOPED_TRACE(Utf8(text));
      const bool deadlock = std::find(c.Deadlocks.begin(), c.Deadlocks.end(), text) != c.Deadlocks.end();
      EXPECT_EQ(Dialect(c.Name)->IsDeadlock(Sys::Exception(text)), deadlock);
    }
  }
}

TEST(SQLDialectsTest, TypeNamesByDataTypeCode) {
  // One column per dialect (Firebird writes what InterBase writes); "!"
  // marks a type the dialect refuses.
  struct TRow {
    // The position in Names is the position in columns below; the two have to be kept in the same
    // order.
    DataTypeCode Code;
    const char16_t* Names[6];  // Oracle, SQL Server, MySQL, PostgreSQL, InterBase, SQLite
  };
  namespace D = DataTypes;
  // PostgreSQL has no unsigned integers, so each goes to the next type that holds its whole range:
  // Byte to SMALLINT, Word to INTEGER, LongWord to BIGINT and UInt64, whose largest value has 20
  // digits, to NUMERIC(20). MySQL writes UNSIGNED instead. The SQLite column repeats the names of
  // the base dialect, and Oracle differs from them only for times, texts and memos. Variant is no
  // refusal: its answer is the text NOT SUPPORTED, and nothing is raised.
  const TRow rows[] = {
      {D::Boolean, {u"BOOLEAN", u"BOOLEAN", u"TINYINT", u"BOOLEAN", u"SMALLINT", u"BOOLEAN"}},
      {D::Byte, {u"BYTE", u"TINYINT", u"TINYINT UNSIGNED", u"SMALLINT", u"SMALLINT", u"BYTE"}},
      {D::Word, {u"WORD", u"SMALLINT", u"SMALLINT UNSIGNED", u"INTEGER", u"INTEGER", u"WORD"}},
      {D::LongWord, {u"LONGWORD", u"INT", u"INTEGER UNSIGNED", u"BIGINT", u"BIGINT", u"LONGWORD"}},
      {D::UInt64, {u"UINT64", u"BIGINT", u"BIGINT UNSIGNED", u"NUMERIC(20)", u"BIGINT", u"UINT64"}},
      {D::ShortInt, {u"SHORTINT", u"SMALLINT", u"SMALLINT", u"SMALLINT", u"SMALLINT", u"SHORTINT"}},
      {D::SmallInt, {u"SMALLINT", u"SMALLINT", u"SMALLINT", u"SMALLINT", u"SMALLINT", u"SMALLINT"}},
      {D::Integer, {u"INTEGER", u"INT", u"INTEGER", u"INTEGER", u"INTEGER", u"INTEGER"}},
      {D::Int64, {u"INT64", u"BIGINT", u"BIGINT", u"BIGINT", u"BIGINT", u"INT64"}},
      {D::Single, {u"SINGLE", u"REAL", u"DOUBLE", u"REAL", u"DOUBLE PRECISION", u"SINGLE"}},
      {D::Double, {u"DOUBLE", u"FLOAT", u"DOUBLE", u"DOUBLE PRECISION", u"DOUBLE PRECISION", u"DOUBLE"}},
      {D::Extended, {u"EXTENDED", u"FLOAT", u"DOUBLE", u"DOUBLE PRECISION", u"DOUBLE PRECISION", u"EXTENDED"}},
      {D::Currency, {u"CURRENCY", u"FLOAT", u"DOUBLE", u"MONEY", u"DOUBLE PRECISION", u"CURRENCY"}},
      {D::BCD, {u"BCD", u"NUMERIC", u"NUMERIC", u"NUMERIC", u"NUMERIC", u"BCD"}},
      {D::Date, {u"DATE", u"DATE", u"DATE", u"DATE", u"DATE", u"DATE"}},
      {D::Time, {u"DATE", u"TIME", u"TIME", u"TIME", u"TIME", u"TIME"}},
      {D::DateTime, {u"DATE", u"DATETIME", u"DATETIME", u"TIMESTAMP", u"TIMESTAMP", u"DATETIME"}},
      {D::TimeStamp, {u"TIMESTAMP", u"!", u"TIMESTAMP", u"TIMESTAMP", u"TIMESTAMP", u"TIMESTAMP"}},
      {D::String, {u"VARCHAR2", u"VARCHAR", u"VARCHAR", u"VARCHAR", u"VARCHAR", u"VARCHAR"}},
      {D::AnsiString, {u"VARCHAR2", u"VARCHAR", u"VARCHAR", u"VARCHAR", u"VARCHAR", u"VARCHAR"}},
      {D::WideString, {u"NVARCHAR2", u"VARCHAR", u"VARCHAR", u"VARCHAR", u"VARCHAR", u"VARCHAR"}},
      {D::Memo, {u"CLOB", u"TEXT", u"TEXT", u"TEXT", u"BLOB SUB_TYPE TEXT", u"TEXT"}},
      {D::AnsiMemo, {u"CLOB", u"TEXT", u"TEXT", u"TEXT", u"BLOB SUB_TYPE TEXT", u"TEXT"}},
      {D::WideMemo, {u"NCLOB", u"TEXT", u"TEXT", u"TEXT", u"BLOB SUB_TYPE TEXT", u"TEXT"}},
      {D::Bytes, {u"BYTES", u"VARBINARY", u"VARBINARY", u"BYTEA", u"!", u"BYTES"}},
      {D::Blob, {u"BLOB", u"VARBINARY", u"BLOB", u"BYTEA", u"BLOB", u"BLOB"}},
      {D::Guid, {u"GUID", u"UNIQUEIDENTIFIER", u"!", u"UUID", u"CHAR(38)", u"GUID"}},
      {D::Xml, {u"XML", u"XML", u"!", u"XML", u"!", u"XML"}},
      {D::Variant, {u"NOT SUPPORTED", u"NOT SUPPORTED", u"NOT SUPPORTED", u"NOT SUPPORTED", u"NOT SUPPORTED",
                 u"NOT SUPPORTED"}},
      {D::Object, {u"OBJECT", u"!", u"!", u"!", u"!", u"OBJECT"}},
      {D::Interface, {u"INTERFACE", u"!", u"!", u"!", u"!", u"INTERFACE"}},
  };
  const char16_t* columns[] = {u"Oracle", u"SQL Server", u"MySQL", u"PostgreSQL", u"InterBase", u"SQLite"};
  for (const TRow& row : rows) {
    for (int c = 0; c < 6; ++c) {
      SCOPED_TRACE(Utf8(columns[c]) + " " + Utf8(DataTypeNames[row.Code]));
      std::vector<TSQLDialect*> dialects{Dialect(columns[c])};
      // Position 4 is InterBase; its column is checked for Firebird as well, so a difference
      // between the two has to get a column of its own.
      if (c == 4) dialects.push_back(Dialect(u"Firebird"));
      for (TSQLDialect* d : dialects) {
        // The cell is wrapped in a String so that the texts are compared and not the addresses of
        // two literals.
        if (String(row.Names[c]) != u"!") {
          EXPECT_EQ(d->GetSQLTypeName(row.Code), row.Names[c]);
          continue;
        }
        // The exception names the class of the dialect that was asked, so Firebird's message
        // differs from InterBase's even though both share one column.
        EXPECT_EQ(MessageOf<ESQLDialectException>([&] { d->GetSQLTypeName(row.Code); }),
                  u"[" + d->ClassName() + u"]\r\n\r\n" + DataTypeNames[row.Code] + u" data type is not supported");
      }
    }
  }
}

namespace {

// One attribute per length case, over a table of their own.
class TSizedModel : public TMetaModel {
  SYS_CLASS(TSizedModel, TMetaModel)
 public:
  TSizedModel() : TMetaModel(u"Sized") {
    TMetaTable* t = Sys::Make<TMetaTable>(this, u"SIZED");
    // The row class serves only to satisfy the mapping; no rows are made, the type is there to
    // carry attributes.
    Type = Sys::Make<TMappedMetaType>(this, t, u"Sized", TRowEntity::StaticClass());
  }
  // Makes a column and an attribute mapped to it under one name. The names have to differ between
  // calls, as all attributes join the one type of the model.
  TMetaAttribute* Add(const char16_t* Name, DataTypeCode Code, int32_t Length, int32_t Scale) {
    Sys::Make<TMetaColumn>(Type->MetaTable(), Code, Name);
    return Sys::Make<TMappedAttribute>(Type, Name, Code,
                                       TMetaAttributeArgs{.MappedName = Name, .Length = Length, .Scale = Scale});
  }
  TMappedMetaType* Type;
};

}  // namespace

TEST(SQLDialectsTest, ColumnTypesCarryALengthOnlyWhereTheServerTakesOne) {
  struct TCase {
    DataTypeCode Code;
    int32_t Length, Scale;
    const char16_t* Oracle;  // the base rule: the length after any name
    const char16_t* MySQL;
    const char16_t* PostgreSQL;
  };
  namespace D = DataTypes;
  // Oracle follows the base rule and puts a given length behind any name, even DATE(10), and the
  // scale only when there is one. MySQL and PostgreSQL drop the length where the type takes none,
  // as for TEXT or INTEGER. MySQL in turn demands one for VARCHAR and VARBINARY and gets 255 when
  // the attribute has none.
  const TCase cases[] = {
      {D::String, 50, NotGiven, u"VARCHAR2(50)", u"VARCHAR(50)", u"VARCHAR(50)"},
      {D::String, NotGiven, NotGiven, u"VARCHAR2", u"VARCHAR(255)", u"VARCHAR"},
      {D::Bytes, 16, NotGiven, u"BYTES(16)", u"VARBINARY(16)", u"BYTEA"},
      {D::Bytes, NotGiven, NotGiven, u"BYTES", u"VARBINARY(255)", u"BYTEA"},
      {D::BCD, 18, 4, u"BCD(18, 4)", u"NUMERIC(18, 4)", u"NUMERIC(18, 4)"},
      {D::BCD, 10, NotGiven, u"BCD(10)", u"NUMERIC(10)", u"NUMERIC(10)"},
      {D::Memo, 2000, NotGiven, u"CLOB(2000)", u"TEXT", u"TEXT"},
      {D::Guid, 38, NotGiven, u"GUID(38)", u"", u"UUID"},
      {D::Currency, 19, 4, u"CURRENCY(19, 4)", u"DOUBLE", u"MONEY"},
      {D::Integer, 10, NotGiven, u"INTEGER(10)", u"INTEGER", u"INTEGER"},
      {D::Date, 10, NotGiven, u"DATE(10)", u"DATE", u"DATE"},
  };
  TSizedModel* m = Sys::Make<TSizedModel>();
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8(DataTypeNames[c.Code]) + " " + std::to_string(c.Length));
    // The running number makes the names A0, A1 and so on, since several cases share a data type
    // and could not be told apart by it.
    TMetaAttribute* a = m->Add(Sys::Format(u"A%d", n++).c_str(), c.Code, c.Length, c.Scale);
    EXPECT_EQ(Dialect(u"Oracle")->GetSQLType(a), c.Oracle);
    // An empty cell stands for a type that MySQL refuses with an exception, here Guid; the refusal
    // itself is checked in the test of the type names.
    if (*c.MySQL) {
      EXPECT_EQ(Dialect(u"MySQL")->GetSQLType(a), c.MySQL);
    }
    EXPECT_EQ(Dialect(u"PostgreSQL")->GetSQLType(a), c.PostgreSQL);
  }
  Sys::Free(m);
}

TEST(SQLDialectsTest, ParameterCasts) {
  using P = TSqlParameterPlacement;
  struct TCase {
    const char16_t* Name;
    DataTypeCode Type;
    int32_t Length;
    P Placement;
    const char16_t* Text;
  };
  // PostgreSQL casts in the select list only and leaves a condition or an order bare, whereas
  // InterBase and Firebird cast in every placement listed. A length of 0 becomes 1, because a
  // VARCHAR(0) would be invalid there. For numbers the length is ignored: an Integer of length 4
  // is a plain INTEGER. Oracle and SQLite never cast in these cases.
  const TCase cases[] = {
      {u"PostgreSQL", DataTypes::String, 0, P::ppSelect, u"cast (:p0 as VARCHAR(1))"},
      {u"PostgreSQL", DataTypes::String, 20, P::ppSelect, u"cast (:p0 as VARCHAR(20))"},
      {u"PostgreSQL", DataTypes::Integer, 4, P::ppSelect, u"cast (:p0 as INTEGER)"},
      {u"PostgreSQL", DataTypes::String, 0, P::ppWhere, u":p0"},
      {u"PostgreSQL", DataTypes::Integer, NotGiven, P::ppOrder, u":p0"},
      {u"InterBase", DataTypes::String, 20, P::ppWhere, u"cast (:p0 as VARCHAR(20))"},
      // Firebird refuses a VARCHAR without a length or of length 0, and a
      // NUMERIC without a precision keeps no decimals.
      {u"InterBase", DataTypes::WideString, NotGiven, P::ppSelect, u"cast (:p0 as VARCHAR(8191))"},
      {u"Firebird", DataTypes::String, 0, P::ppWhere, u"cast (:p0 as VARCHAR(1))"},
      {u"InterBase", DataTypes::Double, 8, P::ppWhere, u"cast (:p0 as DOUBLE PRECISION)"},
      {u"Firebird", DataTypes::Int64, NotGiven, P::ppUnknown, u"cast (:p0 as BIGINT)"},
      {u"Firebird", DataTypes::BCD, NotGiven, P::ppWhere, u"cast (:p0 as NUMERIC(18, 4))"},
      {u"Oracle", DataTypes::String, 20, P::ppSelect, u":p0"},
      {u"SQLite", DataTypes::String, 20, P::ppSelect, u":p0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8(c.Name) + " " + Utf8(DataTypeNames[c.Type]));
    // The scale is never given, so the precision and scale in the NUMERIC case are the dialect's
    // own choice and not taken from the call.
    EXPECT_EQ(Dialect(c.Name)->GetSQLParamName(u"p0", c.Type, c.Length, NotGiven, c.Placement), c.Text);
  }
}

// ---------------------------------------------------------------- statements

namespace {

// Every test gets a fixture object and with it a fresh shop model, so a test may add tables and
// types to the model without any effect on the others.
class SQLDialectsStatementTest : public ::testing::Test {
 protected:
  TShopModel* M = Sys::Make<TShopModel>();
  // Frees the model after the test body. The lists of attributes declared in a test do not own
  // their entries and are gone by then.
  ~SQLDialectsStatementTest() override { Sys::Free(M); }
};

}  // namespace

// Every builder for every dialect, on a table and a column that every
// dialect quotes ("TABLE", "VALUE") and a two-column key with a null value.
TEST_F(SQLDialectsStatementTest, GoldenTextsOfEveryStatementForEveryDialect) {
  struct TCase {
    // Dialects that share a row must write identical texts, down to the double and trailing
    // spaces, which are part of the comparison.
    std::vector<const char16_t*> Names;  // the dialects that write these texts
    const char16_t* Insert;          // VALUE written, ID an identity column
    const char* InsertParams;
    const char16_t* InsertReadBack;  // empty: none
    const char16_t* Update;
    const char16_t* UpdateReturning;  // VALUE read back
    const char16_t* UpdateReadBack;
    const char16_t* Delete;  // ORDERLINE by ORDERNO = 5 and LINENO null
    const char16_t* KeySelect;
  };
  // The number in a parameter name is the position of the attribute in its type, not in the list
  // passed in: VALUE is attribute 1 of Odd, so it is param1 even when it is written alone, and a
  // returned ID is return0. Conditions by key use the prefix key, so a column can be written and
  // searched in one update without a clash.
  const TCase cases[] = {
      {{u"Oracle"}, u"insert into \"TABLE\" (\"VALUE\") values (:param1) returning ID into :return0",
       "param1:String:in=x; return0:Integer:out", u"", u"update \"TABLE\" set \"VALUE\" = :param1 where ID = :key0  ",
       u"update \"TABLE\" set \"VALUE\" = :param1 where ID = :key0 returning \"VALUE\" into :return1", u"",
       u"delete from ORDERLINE where ORDERNO = :key0 and LINENO is null  ",
       u"select \"TABLE\".ID as Id, \"TABLE\".\"VALUE\" as \"Value\" from \"TABLE\" where \"TABLE\".ID = :param0"},
      {{u"SQL Server"}, u"insert into \"TABLE\" (\"VALUE\")  values (:param1); select SCOPE_IDENTITY();",
       "param1:String:in=x", u"", u"update \"TABLE\" set \"VALUE\" = :param1  where ID = :key0",
       u"DECLARE @tempVar TABLE(\"VALUE\" NVARCHAR(MAX)); update \"TABLE\" set \"VALUE\" = :param1  OUTPUT "
       u"INSERTED.\"VALUE\" INTO @tempVar  where ID = :key0 ; select * from @tempVar;",
       u"", u"delete from ORDERLINE where ORDERNO = :key0 and LINENO is null  ",
       u"select \"TABLE\".ID as Id, \"TABLE\".\"VALUE\" as \"Value\" from \"TABLE\" where \"TABLE\".ID = :param0"},
      {{u"MySQL"}, u"insert into `TABLE` (`VALUE`) values (:param1)  ", "param1:String:in=x",
       u"select ID from `TABLE` where ID = LAST_INSERT_ID()", u"update `TABLE` set `VALUE` = :param1 where ID = :key0  ",
       u"update `TABLE` set `VALUE` = :param1 where ID = :key0  ", u"select `VALUE` from `TABLE` where ID = :key0",
       u"delete from ORDERLINE where ORDERNO = :key0 and LINENO is null  ",
       u"select `TABLE`.ID as Id, `TABLE`.`VALUE` as `Value` from `TABLE` where `TABLE`.ID = :param0"},
      {{u"PostgreSQL", u"InterBase", u"Firebird"}, u"insert into \"TABLE\" (\"VALUE\") values (:param1) returning ID ",
       "param1:String:in=x; return0:Integer:out", u"", u"update \"TABLE\" set \"VALUE\" = :param1 where ID = :key0  ",
       u"update \"TABLE\" set \"VALUE\" = :param1 where ID = :key0 returning \"VALUE\" ", u"",
       u"delete from ORDERLINE where ORDERNO = :key0 and LINENO is null  ",
       u"select \"TABLE\".ID as Id, \"TABLE\".\"VALUE\" as \"Value\" from \"TABLE\" where \"TABLE\".ID = :param0"},
      {{u"SQLite"}, u"insert into \"TABLE\" (\"VALUE\") values (:param1)  ; select last_insert_rowid()",
       "param1:String:in=x", u"", u"update \"TABLE\" set \"VALUE\" = :param1 where ID = :key0  ",
       u"update \"TABLE\" set \"VALUE\" = :param1 where ID = :key0  ", u"select \"VALUE\" from \"TABLE\" where ID = :key0",
       u"delete from ORDERLINE where ORDERNO = :key0 and LINENO is null  ",
       u"select \"TABLE\".ID as Id, \"TABLE\".\"VALUE\" as \"Value\" from \"TABLE\" where \"TABLE\".ID = :param0"},
  };
  // The lists made here are only read by the builders and can serve all dialects; those that a
  // builder may add to are made anew inside the loop.
  TAttrs written{M->Odd->A(u"Value")};
  TVals values{{DataTypes::String, u"x"}};
  TAttrs key{M->Odd->A(u"Id")};
  TVals keyValue{{DataTypes::Integer, u"3"}};
  TAttrs lineKey{M->Line->A(u"Orderno"), M->Line->A(u"Lineno")};
  // The second value is null. It has to appear in the condition as "is null", since a comparison
  // with a null parameter would match no row.
  TVals lineKeyValue{{DataTypes::Integer, u"5"}, {DataTypes::Integer, nullptr}};
  for (const TCase& c : cases) {
    for (const char16_t* name : c.Names) {
      SCOPED_TRACE(Utf8(name));
      TSQLDialect* d = Dialect(name);
      // The caller's lists: an identity column is read back as a returned
      // column where the dialect returns identity values that way.
      TAttrs identity{M->Odd->A(u"Id")};
      TAttrs returning{};
      // Oracle, PostgreSQL, InterBase and Firebird take the identity from the returning list; for
      // the other three the list stays empty and the identity list alone leads to the value.
      if (d->GetIdentitySupport() == TIdentitySupport::isReturning) returning.L->Add(M->Odd->A(u"Id"));
      auto insert = d->GetInsertStatement(M->Odd, written, values, returning, identity);
      EXPECT_EQ(insert->SQL(), c.Insert);
      EXPECT_EQ(Describe(insert->Params()), c.InsertParams);
      // Only MySQL builds a statement here. The others answer nullptr, because the insert itself
      // already brings the identity back, and nullptr is compared as an empty text.
      auto insertReadBack = d->GetInsertReadBackStatement(M->Odd, written, values, returning, identity);
      EXPECT_EQ(insertReadBack ? insertReadBack->SQL() : String(), c.InsertReadBack);

      EXPECT_EQ(d->GetUpdateStatement(M->Odd, written, values, key, keyValue, nullptr)->SQL(), c.Update);
      // Without a list of columns to synchronise there is nothing to read back, so no dialect may
      // build a statement.
      EXPECT_EQ(d->GetUpdateReadBackStatement(M->Odd, written, values, key, keyValue, nullptr), nullptr);
      TAttrs synced{M->Odd->A(u"Value")};
      // For MySQL and SQLite the text equals the plain update, since they return nothing from it;
      // the select built next fetches the value for them.
      EXPECT_EQ(d->GetUpdateStatement(M->Odd, written, values, key, keyValue, synced)->SQL(), c.UpdateReturning);
      auto updateReadBack = d->GetUpdateReadBackStatement(M->Odd, written, values, key, keyValue, synced);
      EXPECT_EQ(updateReadBack ? updateReadBack->SQL() : String(), c.UpdateReadBack);
      if (updateReadBack) {
        // The read-back select finds the row by its key, so it carries the key parameter alone and
        // not the value that was written.
        EXPECT_EQ(Describe(updateReadBack->Params()), "key0:Integer:in=3");
      }

      auto remove = d->GetDeleteStatement(M->Line, lineKey, lineKeyValue);
      EXPECT_EQ(remove->SQL(), c.Delete);
      // The null key part still gets its parameter, although the text says "is null" and holds no
      // marker for it. Code that binds by position has to allow for more parameters than markers.
      EXPECT_EQ(Describe(remove->Params()), "key0:Integer:in=5; key1:Integer:in=null");

      // False for the last argument leaves out the order by, which the test of composite keys
      // below asks for with true.
      auto select = d->GetConditionStatement(M->Odd, key, keyValue, false);
      EXPECT_EQ(select->SQL(), c.KeySelect);
      EXPECT_EQ(Describe(select->Params()), "param0:Integer:in=3");
      // A select carries the type of its rows, which is what lets a reader map the columns by the
      // aliases in the text.
      EXPECT_EQ(select->MetaType(), M->Odd);
    }
  }
}

// A row whose columns are all left to the database (here the identity ID)
// has no column to write: each dialect writes the form its server takes,
// and the identity still comes back the dialect's way.
TEST_F(SQLDialectsStatementTest, AnInsertWithNoColumnToWriteLeavesTheWholeRowToTheDatabase) {
  struct TCase {
    const char16_t* Name;
    const char16_t* Insert;
    const char* Params;
    const char16_t* ReadBack;  // empty: none
  };
  // Oracle names a column and gives it the word default, MySQL writes two empty pairs of
  // parentheses, and the rest use default values. The ways back to the identity are those of an
  // ordinary insert: a returning clause, a second select in the same text, or for MySQL a separate
  // statement.
  const TCase cases[] = {
      {u"Oracle", u"insert into \"TABLE\" (ID) values (default) returning ID into :return0", "return0:Integer:out", u""},
      {u"SQL Server", u"insert into \"TABLE\"  default values; select SCOPE_IDENTITY();", "", u""},
      {u"MySQL", u"insert into `TABLE` () values ()  ", "", u"select ID from `TABLE` where ID = LAST_INSERT_ID()"},
      {u"PostgreSQL", u"insert into \"TABLE\" default values returning ID ", "return0:Integer:out", u""},
      {u"InterBase", u"insert into \"TABLE\" default values returning ID ", "return0:Integer:out", u""},
      {u"Firebird", u"insert into \"TABLE\" default values returning ID ", "return0:Integer:out", u""},
      {u"SQLite", u"insert into \"TABLE\" default values  ; select last_insert_rowid()", "", u""},
  };
  // Both lists are empty, and their lengths agree: a written column and its value belong together
  // by position.
  TAttrs none{};
  TVals noValues{};
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8(c.Name));
    TSQLDialect* d = Dialect(c.Name);
    // Made again for each dialect, because an insert may add identity columns it discovers to the
    // list it is given, as the SQL Server test below shows.
    TAttrs identity{M->Odd->A(u"Id")};
    TAttrs returning{};
    if (d->GetIdentitySupport() == TIdentitySupport::isReturning) returning.L->Add(M->Odd->A(u"Id"));
    auto insert = d->GetInsertStatement(M->Odd, none, noValues, returning, identity);
    EXPECT_EQ(insert->SQL(), c.Insert);
    // An output parameter appears only where the returning clause delivers the identity; with
    // nothing written there are no input parameters at all.
    EXPECT_EQ(Describe(insert->Params()), c.Params);
    auto readBack = d->GetInsertReadBackStatement(M->Odd, none, noValues, returning, identity);
    EXPECT_EQ(readBack ? readBack->SQL() : String(), c.ReadBack);
  }
  // Nothing to read back either: Oracle gives the table's first column its
  // default.
  EXPECT_EQ(Dialect(u"Oracle")->GetInsertStatement(M->Log, none, noValues, nullptr, nullptr)->SQL(),
            u"insert into LOG (MSG) values (default)  ");
}

TEST_F(SQLDialectsStatementTest, ConditionSelectByACompositeKeyWithANullIsAlikeInEveryDialect) {
  // The key columns are not on the quoted list, so the differing quote characters do not show and
  // one text can serve all seven dialects.
  TAttrs keys{M->Line->A(u"Orderno"), M->Line->A(u"Lineno")};
  TVals values{{DataTypes::Integer, u"5"}, {DataTypes::Integer, nullptr}};
  for (const char16_t* name : DialectNames) {
    SCOPED_TRACE(Utf8(name));
    // True adds the order by over the two key columns at the end of the statement.
    auto s = Dialect(name)->GetConditionStatement(M->Line, keys, values, true);
    EXPECT_EQ(s->SQL(),
              u"select ORDERLINE.ORDERNO as Orderno, ORDERLINE.LINENO as Lineno, ORDERLINE.QTY as Qty from ORDERLINE "
              u"where ORDERLINE.ORDERNO = :param0 and ORDERLINE.LINENO is null order by ORDERNO, LINENO");
    // As in a delete, the null part has a parameter but no marker in the text.
    EXPECT_EQ(Describe(s->Params()), "param0:Integer:in=5; param1:Integer:in=null");
  }
}

TEST_F(SQLDialectsStatementTest, SQLServerInsertsWrapExplicitIdentityValuesAndSelectTheTableVariable) {
  TSQLDialect* d = Dialect(u"SQL Server");
  TVals both{{DataTypes::Integer, u"7"}, {DataTypes::String, u"x"}};
  TAttrs idAndValue{M->Odd->A(u"Id"), M->Odd->A(u"Value")};
  // SQL Server refuses an explicit value for an identity column unless this option is on, and
  // raises an error if the table has no such column. The empty catch block lets the insert go on
  // in that case.
  const String on = u"BEGIN TRY SET IDENTITY_INSERT \"TABLE\" ON; END TRY BEGIN CATCH END CATCH; ";
  const String off = u" BEGIN TRY SET IDENTITY_INSERT \"TABLE\" OFF; END TRY BEGIN CATCH END CATCH;";

  // The identity column written by the statement.
  TAttrs identity{M->Odd->A(u"Id")};
  // Writing ID, which the identity list names, brings the wrapping in. The option is switched off
  // again only after SCOPE_IDENTITY has been read.
  EXPECT_EQ(d->GetInsertStatement(M->Odd, idAndValue, both, nullptr, identity)->SQL(),
            on + u"insert into \"TABLE\" (ID, \"VALUE\")  values (:param0, :param1); select SCOPE_IDENTITY();" + off);

  // An identity server type makes the column an identity attribute.
  TShopModel* m = M;
  // The new table and type join the shop model of this test and are freed with it by the fixture.
  TMetaTable* t = Table(m, u"TICKET", {{u"NO"}, {u"NOTE", DataTypes::String}});
  auto* ticket = Sys::Make<TMappedMetaType>(m, t, u"Ticket", TRowEntity::StaticClass());
  TMetaAttribute* no = Sys::Make<TMappedAttribute>(
      ticket, u"No", DataTypes::Integer, TMetaAttributeArgs{.MappedName = u"NO", .ServerDataType = u"INT IDENTITY"});
  TAttrs noList{no};
  TVals noValue{{DataTypes::Integer, u"1"}};
  // Passed in empty and used as an output: the builder recognises the column by its server type,
  // INT IDENTITY, and adds the attribute to the list. The caller learns in this way which
  // attribute the selected identity belongs to.
  TAttrs found{};
  EXPECT_EQ(d->GetInsertStatement(ticket, noList, noValue, nullptr, found)->SQL(),
            u"BEGIN TRY SET IDENTITY_INSERT TICKET ON; END TRY BEGIN CATCH END CATCH; insert into TICKET (NO)  values "
            u"(:param0); select SCOPE_IDENTITY(); BEGIN TRY SET IDENTITY_INSERT TICKET OFF; END TRY BEGIN CATCH END "
            u"CATCH;");
  // An ASSERT, so that the next line reads an entry only when the builder has really added one.
  ASSERT_EQ(found.L->Count(), 1);
  EXPECT_EQ(found.L->Items(0), no);

  // Returned columns: the table variable is declared first, filled by the
  // OUTPUT clause before VALUES and selected last.
  TAttrs value{M->Odd->A(u"Value")};
  TVals x{{DataTypes::String, u"x"}};
  TAttrs returning{M->Odd->A(u"Value")};
  // No identity column is named, so the statement has no select of SCOPE_IDENTITY and the table
  // variable is the only thing selected.
  TAttrs none{};
  auto s = d->GetInsertStatement(M->Odd, value, x, returning, none);
  EXPECT_EQ(s->SQL(),
            u"DECLARE @tempVar TABLE(\"VALUE\" NVARCHAR(MAX)); insert into \"TABLE\" (\"VALUE\")  OUTPUT INSERTED.\"VALUE\" "
            u"INTO @tempVar  values (:param1); select * from @tempVar;");
  // The values come back as rows, never as output parameters.
  EXPECT_EQ(Describe(s->Params()), "param1:String:in=x");
  // A text or byte value with a length keeps it in the table variable; one
  // without would be a bare VARCHAR or VARBINARY, one character or byte there.
  TMetaAttribute* note = Sys::Make<TMappedAttribute>(ticket, u"Note", DataTypes::String,
                                                     TMetaAttributeArgs{.MappedName = u"NOTE", .Length = 30});
  // Without a length, so the table variable declares it as NVARCHAR(MAX). Note above has length 30
  // and stays VARCHAR(30), and Tag below has length 8 and becomes VARBINARY(8).
  TMetaAttribute* wide = Sys::Make<TMappedAttribute>(ticket, u"Wide", DataTypes::WideString,
                                                     TMetaAttributeArgs{.MappedName = u"WIDE"});
  TMetaAttribute* tag = Sys::Make<TMappedAttribute>(ticket, u"Tag", DataTypes::Bytes,
                                                    TMetaAttributeArgs{.MappedName = u"TAG", .Length = 8});
  TMetaAttribute* photo = Sys::Make<TMappedAttribute>(ticket, u"Photo", DataTypes::Blob,
                                                      TMetaAttributeArgs{.MappedName = u"PHOTO"});
  // Serves as the written and as the returned list at once: the same four columns appear in the
  // insert, in the OUTPUT clause and in the table variable, each time in this order. That order
  // matters, because the rows of the OUTPUT clause go into the variable by position.
  TAttrs texts{note, wide, tag, photo};
  // The numbers run from param1 to param4 because attribute 0 of the type is No, which is not
  // written here.
  EXPECT_EQ(d->GetInsertStatement(ticket, texts,
                                  TVals{{DataTypes::String, u"a"},
                                        {DataTypes::WideString, u"b"},
                                        {DataTypes::Bytes, u"c"},
                                        {DataTypes::Blob, u"d"}},
                                  texts, none)
                ->SQL(),
            u"DECLARE @tempVar TABLE(NOTE VARCHAR(30), WIDE NVARCHAR(MAX), TAG VARBINARY(8), PHOTO VARBINARY(MAX)); "
            u"insert into TICKET (NOTE, WIDE, TAG, PHOTO)  OUTPUT INSERTED.NOTE, INSERTED.WIDE, INSERTED.TAG, "
            u"INSERTED.PHOTO INTO @tempVar  values (:param1, :param2, :param3, :param4); select * from @tempVar;");

  // A table-per-type derived row writes the key its base row got.
  TAttrs studentId{M->Student->A(u"Id"), M->Student->A(u"School")};
  // One value for each of the two written attributes, in their order: 1 for Id and "MIT" for
  // School.
  TVals studentValues{{DataTypes::Integer, u"1"}, {DataTypes::String, u"MIT"}};
  // The wrapping appears although no identity is named, since the key of a derived row is always
  // written explicitly. SCOPE_IDENTITY is not selected, as the key is known already. The
  // parameters are param0 and param2: attribute 1, Name, belongs to the base table and is not
  // written, and its number is skipped.
  EXPECT_EQ(d->GetInsertStatement(M->Student, studentId, studentValues, nullptr, none)->SQL(),
            u"BEGIN TRY SET IDENTITY_INSERT STUDENT ON; END TRY BEGIN CATCH END CATCH; insert into STUDENT (ID, SCHOOL)  "
            u"values (:param0, :param2); BEGIN TRY SET IDENTITY_INSERT STUDENT OFF; END TRY BEGIN CATCH END CATCH;");
}

TEST_F(SQLDialectsStatementTest, MySQLReadsGeneratedValuesBackByAnExplicitColumnList) {
  TSQLDialect* d = Dialect(u"MySQL");
  TAttrs idAndValue{M->Odd->A(u"Id"), M->Odd->A(u"Value")};
  TAttrs identity{M->Odd->A(u"Id")};
  TAttrs returning{M->Odd->A(u"Value")};

  // An identity value written by the statement finds the row; a NULL
  // written into it generates one, found by LAST_INSERT_ID().
  TVals seven{{DataTypes::Integer, u"7"}, {DataTypes::String, u"x"}};
  // The written 7 identifies the row, so the condition takes it as param0, the name it has in the
  // insert, and the server is not asked for the last identity.
  auto explicitId = d->GetInsertReadBackStatement(M->Odd, idAndValue, seven, returning, identity);
  // The identity column comes first in the select, followed by the returned columns, so a reader
  // can expect both in a fixed order.
  EXPECT_EQ(explicitId->SQL(), u"select ID, `VALUE` from `TABLE` where ID = :param0");
  EXPECT_EQ(Describe(explicitId->Params()), "param0:Integer:in=7");
  // The same columns are written as before, but a null ID makes the server generate one. The
  // builder therefore has to look at the value and not only at the list of written columns.
  TVals nullId{{DataTypes::Integer, nullptr}, {DataTypes::String, u"x"}};
  auto generated = d->GetInsertReadBackStatement(M->Odd, idAndValue, nullId, returning, identity);
  EXPECT_EQ(generated->SQL(), u"select ID, `VALUE` from `TABLE` where ID = LAST_INSERT_ID()");
  // LAST_INSERT_ID() stands in the text itself. The function answers per connection, so the select
  // has to run on the connection that made the insert.
  EXPECT_EQ(generated->Params()->Count(), 0);

  // Without identity: the row is found by the whole key the statement wrote.
  TAttrs lineWritten{M->Line->A(u"Orderno"), M->Line->A(u"Lineno"), M->Line->A(u"Qty")};
  TVals lineValues{{DataTypes::Integer, u"5"}, {DataTypes::Integer, u"2"}, {DataTypes::Integer, u"9"}};
  TAttrs qty{M->Line->A(u"Qty")};
  // No identity list is passed, which leaves the key of the type as the only way to the row.
  auto byKey = d->GetInsertReadBackStatement(M->Line, lineWritten, lineValues, qty, nullptr);
  EXPECT_EQ(byKey->SQL(), u"select QTY from ORDERLINE where ORDERNO = :param0 and LINENO = :param1");
  // Qty was written too, but only the two key values are needed to find the row, so its parameter
  // is absent.
  EXPECT_EQ(Describe(byKey->Params()), "param0:Integer:in=5; param1:Integer:in=2");
  // Part of a key could match several rows; nothing to read, nothing built.
  TAttrs partWritten{M->Line->A(u"Orderno"), M->Line->A(u"Qty")};
  TVals partValues{{DataTypes::Integer, u"5"}, {DataTypes::Integer, u"9"}};
  // Lineno is missing from the written columns, so the key is incomplete and no statement is built
  // at all.
  EXPECT_EQ(d->GetInsertReadBackStatement(M->Line, partWritten, partValues, qty, nullptr), nullptr);
  // The whole key is known here, but neither a returned nor an identity column is asked for.
  EXPECT_EQ(d->GetInsertReadBackStatement(M->Line, lineWritten, lineValues, nullptr, nullptr), nullptr);

  // An update finds the row by its new key when it writes the key.
  TAttrs keyWritten{M->Line->A(u"Lineno"), M->Line->A(u"Qty")};
  // Lineno is part of the key and changes from 2 to 3, while Orderno keeps its 5 and is not
  // written.
  TVals keyValuesWritten{{DataTypes::Integer, u"3"}, {DataTypes::Integer, u"9"}};
  TAttrs keys{M->Line->A(u"Orderno"), M->Line->A(u"Lineno")};
  // The key as it was before the update; the update itself searches by it.
  TVals oldKey{{DataTypes::Integer, u"5"}, {DataTypes::Integer, u"2"}};
  auto update = d->GetUpdateReadBackStatement(M->Line, keyWritten, keyValuesWritten, keys, oldKey, qty);
  // The select runs after the update, when no row with Lineno 2 is left under this key. The
  // condition therefore mixes both sources: key0 takes the unchanged Orderno from the old key,
  // param1 the new Lineno from the written values.
  EXPECT_EQ(update->SQL(), u"select QTY from ORDERLINE where ORDERNO = :key0 and LINENO = :param1");
  EXPECT_EQ(Describe(update->Params()), "key0:Integer:in=5; param1:Integer:in=3");
  // No output parameters: the server has none for these statements.
  EXPECT_EQ(Describe(d->GetUpdateStatement(M->Line, keyWritten, keyValuesWritten, keys, oldKey, qty)->Params()),
            "param1:Integer:in=3; param2:Integer:in=9; key0:Integer:in=5; key1:Integer:in=2");
}
