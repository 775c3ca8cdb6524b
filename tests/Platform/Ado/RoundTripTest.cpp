// One table of values, each written as a parameter and read back, run on
// every road: the built-in SQLite and Firebird drivers, and ODBC to SQLite,
// PostgreSQL and MariaDB. Every parameter data type, nulls, empty and Unicode text,
// large blobs, exact numbers and time stamps.
#include <gtest/gtest.h>

#include <random>

#include "Platform/DbRoads.h"
#include "Sys.DateUtils.h"
#include "Sys.FmtBcd.h"
#include "Sys.SqlTimSt.h"

namespace {

using namespace DbRoads;
using Data::TFieldType;
using TestSupport::S;

// Each value makes one trip per road: Cases() lists the values, MakeRoad() opens the road named by
// the test parameter, and the one test creates a table, inserts the value as a parameter, selects
// it and hands the field to ExpectSame. The column texts of a case are picked by the road's
// dialect cast to int, so their order must match that enum. All cases of a run share one table
// name, so each case first drops the table the one before it left.
struct TCase {
  const char* name;
  TFieldType type;
  Sys::Variant value;
  const char* column[4];  // SQLite, PostgreSQL, MariaDB, Firebird
};

// The fixed seed gives the same bytes on each run, so a failure can be repeated. The cast keeps
// the low 8 bits of each generated number, and n = 0 gives an empty array.
Sys::TBytes Bytes(std::size_t n, unsigned seed) {
  Sys::TBytes b(n);
  std::mt19937 gen(seed);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(gen());
  // Code that took the data for a zero-ended string would stop after one byte. With n above 2,
  // index 1 is neither the first nor the last byte.
  if (n > 2) b[1] = 0;  // an inner zero byte
  return b;
}

std::vector<TCase> Cases() {
  using enum TFieldType;
  // 70002 UTF-16 units in all. That is more than the 65535 bytes a MariaDB TEXT column holds,
  // hence LONGTEXT in its case. The two non-ASCII characters stand last, so a cut tail or a
  // narrowing conversion shows.
  const Sys::String longText = [] {
    std::u16string s;
    for (int i = 0; i < 70000; ++i) s += static_cast<char16_t>(u'a' + i % 26);
    s += u"\u00e9\u4e2d";
    return Sys::String(std::u16string_view(s));
  }();
  // Integer values sit at the ends of their ranges, and unsigned ones get a column wide enough for
  // them: 65535 does not fit a signed 16-bit SMALLINT, and 4294967295 does not fit a signed 32-bit
  // INTEGER. The large blob has 3 * 1024 * 1024 + 7 = 3145735 bytes, so reading in chunks of a
  // power of two above 1 ends with a partial chunk.
  return {
      {"String", ftString, Sys::Variant(Sys::String(u"abc")), {"VARCHAR(50)", "VARCHAR(50)", "VARCHAR(50)", "VARCHAR(50)"}},
      {"EmptyString", ftString, Sys::Variant(Sys::String()), {"VARCHAR(50)", "VARCHAR(50)", "VARCHAR(50)", "VARCHAR(50)"}},
      {"UnicodeText", ftWideString, Sys::Variant(S("Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80")),
       {"VARCHAR(50)", "VARCHAR(50)", "VARCHAR(50)", "VARCHAR(50)"}},
      {"LongMemo", ftWideMemo, Sys::Variant(longText), {"TEXT", "TEXT", "LONGTEXT", "BLOB SUB_TYPE TEXT"}},
      {"Smallint", ftSmallint, Sys::Variant(int16_t{-32768}), {"SMALLINT", "SMALLINT", "SMALLINT", "SMALLINT"}},
      {"Integer", ftInteger, Sys::Variant(int32_t{INT32_MIN}), {"INT", "INTEGER", "INT", "INTEGER"}},
      {"Largeint", ftLargeint, Sys::Variant(int64_t{INT64_MAX}), {"BIGINT", "BIGINT", "BIGINT", "BIGINT"}},
      {"Word", ftWord, Sys::Variant(uint16_t{65535}), {"INT", "INTEGER", "INT", "INTEGER"}},
      {"Byte", ftByte, Sys::Variant(uint8_t{255}), {"SMALLINT", "SMALLINT", "SMALLINT", "SMALLINT"}},
      {"Shortint", ftShortint, Sys::Variant(int8_t{-128}), {"SMALLINT", "SMALLINT", "SMALLINT", "SMALLINT"}},
      {"LongWord", ftLongWord, Sys::Variant(uint32_t{4294967295u}), {"BIGINT", "BIGINT", "BIGINT", "BIGINT"}},
      {"BooleanTrue", ftBoolean, Sys::Variant(true), {"BOOLEAN", "BOOLEAN", "BOOLEAN", "BOOLEAN"}},
      {"BooleanFalse", ftBoolean, Sys::Variant(false), {"BOOLEAN", "BOOLEAN", "BOOLEAN", "BOOLEAN"}},
      {"Float", ftFloat, Sys::Variant(0.1), {"DOUBLE", "DOUBLE PRECISION", "DOUBLE", "DOUBLE PRECISION"}},
      {"FloatLarge", ftFloat, Sys::Variant(-1.25e300), {"DOUBLE", "DOUBLE PRECISION", "DOUBLE", "DOUBLE PRECISION"}},
      {"Single", ftSingle, Sys::Variant(1.5f), {"REAL", "REAL", "FLOAT", "FLOAT"}},
      {"Extended", ftExtended, Sys::Variant(2.75), {"DOUBLE", "DOUBLE PRECISION", "DOUBLE", "DOUBLE PRECISION"}},
      {"Currency", ftCurrency, Sys::Variant(Sys::Currency::FromRaw(-12345678)),
       {"DECIMAL(19,4)", "DECIMAL(19,4)", "DECIMAL(19,4)", "DECIMAL(18,4)"}},
      {"BCD", ftBCD, Sys::Variant(Sys::Currency::FromRaw(99990001)), {"DECIMAL(19,4)", "DECIMAL(19,4)", "DECIMAL(19,4)", "DECIMAL(18,4)"}},
      {"FMTBcd", ftFMTBcd, Sys::VarFMTBcdCreate(Sys::StrToBcd(u"-1234567890.12345")),
       {"DECIMAL(18,5)", "NUMERIC(18,5)", "DECIMAL(18,5)", "DECIMAL(18,5)"}},
      // SQLite's numeric affinity keeps 15 significant digits, and Firebird 3's
      // exact numbers 18: a column that must keep more is declared as text.
      {"FMTBcdWide", ftFMTBcd, Sys::VarFMTBcdCreate(Sys::StrToBcd(u"-12345678901234567890.123456789")),
       {"VARCHAR(40)", "NUMERIC(38,9)", "DECIMAL(38,9)", "VARCHAR(40)"}},
      {"Date", ftDate, Sys::Variant(Sys::EncodeDate(2024, 2, 29)), {"DATE", "DATE", "DATE", "DATE"}},
      {"Time", ftTime, Sys::Variant(Sys::EncodeTime(23, 59, 58, 0)), {"TIME", "TIME", "TIME", "TIME"}},
      {"DateTime", ftDateTime, Sys::Variant(Sys::TDateTime(double(Sys::EncodeDate(1999, 12, 31)) +
                                                           double(Sys::EncodeTime(23, 59, 59, 0)))),
       {"DATETIME", "TIMESTAMP(3)", "DATETIME(3)", "TIMESTAMP"}},
      {"TimeStamp", ftTimeStamp, Sys::VarSQLTimeStampCreate(Stamp(2024, 2, 29, 13, 14, 15, 678)),
       {"TIMESTAMP", "TIMESTAMP(3)", "DATETIME(3)", "TIMESTAMP"}},
      {"TimeStampOldDate", ftTimeStamp, Sys::VarSQLTimeStampCreate(Stamp(1601, 1, 2, 0, 0, 0, 1)),
       {"TIMESTAMP", "TIMESTAMP(3)", "DATETIME(3)", "TIMESTAMP"}},
      {"VarBytes", ftVarBytes, Sys::VarByteArrayOf(Sys::TBytes{0, 1, 2, 255}),
       {"BLOB", "BYTEA", "VARBINARY(100)", "VARCHAR(100) CHARACTER SET OCTETS"}},
      {"LargeBlob", ftBlob, Sys::VarByteArrayOf(Bytes(3 * 1024 * 1024 + 7, 42)), {"BLOB", "BYTEA", "LONGBLOB", "BLOB"}},
      {"EmptyBlob", ftBlob, Sys::VarByteArrayOf(Sys::TBytes()), {"BLOB", "BYTEA", "LONGBLOB", "BLOB"}},
      {"NullInteger", ftInteger, Sys::Null(), {"INT", "INTEGER", "INT", "INTEGER"}},
      {"NullString", ftWideString, Sys::Null(), {"VARCHAR(50)", "VARCHAR(50)", "VARCHAR(50)", "VARCHAR(50)"}},
      {"NullTimeStamp", ftTimeStamp, Sys::Null(), {"TIMESTAMP", "TIMESTAMP(3)", "DATETIME(3)", "TIMESTAMP"}},
      {"NullBlob", ftBlob, Sys::Null(), {"BLOB", "BYTEA", "LONGBLOB", "BLOB"}},
      {"NullFMTBcd", ftFMTBcd, Sys::Null(), {"DECIMAL(18,5)", "NUMERIC(18,5)", "DECIMAL(18,5)", "DECIMAL(18,5)"}},
  };
}

// Compares the field read back with what went in, in the terms of the
// case's type (a parameter of that type reads the value sent).
void ExpectSame(TFieldType type, const Sys::Variant& sent, Data::TField* got) {
  using enum TFieldType;
  // A null that became a value, or a value that became null, stops here. ASSERT returns from this
  // function only, so the caller goes on to close the result and try the next case.
  ASSERT_EQ(got->IsNull(), sent.IsNull()) << "got " << got->AsString().ToUtf8();
  if (sent.IsNull()) return;
  Data::TParam a;
  // The type goes in before the value: an untyped parameter would take its type from the variant,
  // and a later change of type can drop the value.
  a.SetDataType(type);
  a.SetValue(sent);
  switch (type) {
    case ftSmallint: case ftInteger: case ftLargeint: case ftWord: case ftByte: case ftShortint: case ftLongWord:
      // All integer types are compared in 64 bits, so 4294967295 stays positive and a column wider
      // than the parameter's type makes no difference.
      EXPECT_EQ(got->AsLargeInt(), a.AsLargeInt());
      break;
    // MariaDB's BOOLEAN is a small integer: compare the values.
    case ftBoolean: EXPECT_EQ(got->AsVariant().AsBoolean(), a.AsBoolean()); break;
    // No tolerance is allowed: 0.1 must come back as the very same double, not as a near one.
    case ftFloat: case ftExtended: EXPECT_EQ(got->AsFloat(), a.AsFloat()); break;
    // 1.5 has an exact binary form, so this equality does not depend on rounding.
    case ftSingle: EXPECT_EQ(got->AsSingle(), a.AsSingle()); break;
    // Some roads give exact numbers as text: compare the numbers.
    case ftCurrency: case ftBCD: case ftFMTBcd: {
      // FMTBcdWide needs this conversion: its SQLite and Firebird columns are VARCHAR(40), so the
      // field there holds text, which is turned into a number before the comparison.
      const Sys::TBcd x = Sys::VarToBcd(got->AsVariant());
      EXPECT_EQ(Sys::BcdCompare(x, a.AsFMTBCD()), 0)
          << Sys::BcdToStr(x).ToUtf8() << " vs " << Sys::BcdToStr(a.AsFMTBCD()).ToUtf8();
      break;
    }
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: {
      // In this mask nn is the minutes, as mm is the month. Both sides are cut to milliseconds,
      // the three digits that the TIMESTAMP(3) and DATETIME(3) columns keep.
      const char16_t* f = u"yyyy-mm-dd hh:nn:ss.zzz";
      EXPECT_EQ(Sys::SQLTimeStampToStr(f, got->AsSQLTimeStamp()), Sys::SQLTimeStampToStr(f, a.AsSQLTimeStamp()));
      break;
    }
    case ftBlob: case ftVarBytes: case ftBytes: {
      const Sys::TBytes x = got->AsBytes(), y = a.AsBytes();
      // The sizes are compared first, so a truncated blob is reported as two counts and the
      // contents are not compared.
      ASSERT_EQ(x.size(), y.size());
      // Comparing inside EXPECT_TRUE keeps the bytes of a blob of 3 MB out of the failure message.
      EXPECT_TRUE(x == y);
      break;
    }
    default:
      // The string and memo cases end here. A type added to Cases() without a branch of its own is
      // compared as text too.
      EXPECT_EQ(got->AsString(), a.AsString());
  }
}

class RoundTripTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Call this only after the test's environment checks, since the result of getenv, null for an
  // unset variable, goes straight into S(). A name that matches no branch gets the MariaDB road,
  // so a new road needs a branch here.
  std::unique_ptr<TRoad> MakeRoad() {
    const std::string road = GetParam();
    if (road == "SqliteDirect") return std::make_unique<TDbxRoad>(FFolder.File("rt.db3"));
    if (road == "FirebirdDirect") return std::make_unique<TFirebirdRoad>(FFolder.File("rt.fdb"));
    if (road == "OdbcSqlite")
      return std::make_unique<TAdoRoad>(u"Driver={SQLite3};Database=" + FFolder.File("rt.db3"), TDialect::dSqlite);
    if (road == "OdbcPostgres") return std::make_unique<TAdoRoad>(S(std::getenv("FERRIN_PG_ODBC")), TDialect::dPostgres);
    return std::make_unique<TAdoRoad>(S(std::getenv("FERRIN_MARIADB_ODBC")), TDialect::dMariaDb);
  }
  // Holds the database files of the file-based roads. The road is a local of the test body, so it
  // is destroyed before the fixture and this folder.
  TestSupport::TTempFolder FFolder;
};

TEST_P(RoundTripTest, EveryValueComesBackAsItWasSent) {
  const std::string road = GetParam();
  if (road == "FirebirdDirect") {
    FERRIN_REQUIRE_ENV("FERRIN_FIREBIRD_DBX", fb);
  } else if (road != "SqliteDirect") {
    // The three ODBC roads share this check; the PostgreSQL and MariaDB ones also need their own
    // connection string, checked below.
    FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
  }
  if (road == "OdbcPostgres") {
    FERRIN_REQUIRE_ENV("FERRIN_PG_ODBC", pg);
  }
  if (road == "OdbcMariaDb") {
    FERRIN_REQUIRE_ENV("FERRIN_MARIADB_ODBC", my);
  }
  const std::unique_ptr<TRoad> db = MakeRoad();
  // Must lie between 0 and 3, the bounds of TCase::column. A further dialect needs a further entry
  // in each case.
  const int dialect = static_cast<int>(db->Dialect());
  const Sys::String table = UniqueTable("round_trip");
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The try stands inside the loop, so an exception costs only its own case and the next one
    // still runs.
    try {
      db->DropTableIfExists(table);
      db->Exec(u"CREATE TABLE " + table + u" (id INTEGER NOT NULL PRIMARY KEY, v " + S(c.column[dialect]) + u")");
      db->Run(u"INSERT INTO " + table + u" (id, v) VALUES (:id, :v)",
              {{u"id", TFieldType::ftInteger, Sys::Variant(1)}, {u"v", c.type, c.value}});
      Data::TDataSet* r = db->Query(u"SELECT v FROM " + table + u" WHERE id = :id",
                                    {{u"id", TFieldType::ftInteger, Sys::Variant(1)}});
      // ASSERT returns from the test body here, so a wrong row count ends the run for this road,
      // unlike an exception.
      ASSERT_EQ(r->RecordCount(), 1);
      ExpectSame(c.type, c.value, r->FieldByName(u"v"));
      // An open result can keep the table in use, and SQLite, for one, refuses to drop a table
      // that is still being read. It is closed before the next case drops it.
      r->Close();
    } catch (const Sys::Exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  // The drop at the head of the loop only removes the table of an earlier case, so the last one is
  // removed here. On a server no temporary folder takes it away.
  db->Exec(u"DROP TABLE " + table);
}

// The strings must match those compared in MakeRoad and in the test. They also become test names,
// for which GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Roads, RoundTripTest,
                         ::testing::Values("SqliteDirect", "FirebirdDirect", "OdbcSqlite", "OdbcPostgres",
                                           "OdbcMariaDb"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
