// Shared by the tests of the dbExpress and ADO providers: one table of
// values that both providers write as statement parameters inside
// transactions and read back through a parameterized query and the
// connection's field provider, on every database either reaches; and the
// rows each run answers it affected.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Data.DB.h"
#include "Ferrin.DataProvider.h"
#include "Ferrin.Params.h"
#include "Ferrin.Values.h"
#include "Platform/DbRoads.h"
#include "Sys.DateUtils.h"
#include "Sys.FmtBcd.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"
#include "TestSupport.h"

namespace ProviderRoundTrip {

using namespace Ferrin;

enum TServer { sSqlite, sPostgres, sMariaDb, sFirebird };

struct TCase {
  const char* Name;
  DataTypeCode Code;
  Sys::Variant Value;
  const char* Column[4];  // SQLite, PostgreSQL, MariaDB, Firebird
};

// The types whose road differs between the providers (Word, Single,
// TimeStamp, Extended, a UInt64 above the signed range, which SQLite keeps
// as its two's complement on both roads and Firebird 3, without a wider
// integer than BIGINT, as its text) and one of every other family.
inline std::vector<TCase> Cases() {
  namespace D = DataTypes;
  using TestSupport::S;
  return {
      {"Boolean", D::Boolean, Sys::Variant(true), {"BOOLEAN", "BOOLEAN", "BOOLEAN", "BOOLEAN"}},
      {"SmallInt", D::SmallInt, Sys::Variant(int16_t{-32768}), {"SMALLINT", "SMALLINT", "SMALLINT", "SMALLINT"}},
      {"Integer", D::Integer, Sys::Variant(int32_t{-2147483647}), {"INT", "INTEGER", "INT", "INTEGER"}},
      {"Int64", D::Int64, Sys::Variant(int64_t{9007199254740993}), {"BIGINT", "BIGINT", "BIGINT", "BIGINT"}},
      {"Word", D::Word, Sys::Variant(uint16_t{65535}), {"INT", "INTEGER", "INT", "INTEGER"}},
      {"UInt64", D::UInt64, Sys::Variant(uint64_t{UINT64_MAX - 1}), {"UINT64", "NUMERIC(20)", "BIGINT UNSIGNED", "VARCHAR(20)"}},
      {"Single", D::Single, Sys::Variant(1.5f), {"REAL", "REAL", "FLOAT", "FLOAT"}},
      {"Double", D::Double, Sys::Variant(0.1), {"DOUBLE", "DOUBLE PRECISION", "DOUBLE", "DOUBLE PRECISION"}},
      {"Extended", D::Extended, Sys::Variant(2.75), {"DOUBLE", "DOUBLE PRECISION", "DOUBLE", "DOUBLE PRECISION"}},
      {"Currency", D::Currency, Sys::Variant(Sys::Currency::FromRaw(-12345678)),
       {"DECIMAL(19,4)", "DECIMAL(19,4)", "DECIMAL(19,4)", "DECIMAL(18,4)"}},
      {"BCD", D::BCD, Sys::VarFMTBcdCreate(Sys::StrToBcd(u"-1234567890.12345")),
       {"DECIMAL(18,5)", "NUMERIC(18,5)", "DECIMAL(18,5)", "DECIMAL(18,5)"}},
      {"Date", D::Date, Sys::Variant(Sys::EncodeDate(2024, 2, 29)), {"DATE", "DATE", "DATE", "DATE"}},
      {"Time", D::Time, Sys::Variant(Sys::EncodeTime(23, 59, 58, 0)), {"TIME", "TIME", "TIME", "TIME"}},
      {"DateTime", D::DateTime,
       Sys::Variant(Sys::TDateTime(double(Sys::EncodeDate(1999, 12, 31)) + double(Sys::EncodeTime(23, 59, 59, 0)))),
       {"DATETIME", "TIMESTAMP(3)", "DATETIME(3)", "TIMESTAMP"}},
      {"TimeStamp", D::TimeStamp, Sys::VarSQLTimeStampCreate(DbRoads::Stamp(2024, 2, 29, 13, 14, 15, 678)),
       {"TIMESTAMP", "TIMESTAMP(3)", "DATETIME(3)", "TIMESTAMP"}},
      {"String", D::String, Sys::Variant(Sys::String(u"abc")), {"VARCHAR(50)", "VARCHAR(50)", "VARCHAR(50)", "VARCHAR(50)"}},
      {"WideString", D::WideString, Sys::Variant(S("Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\xAD\xE6\x96\x87")),
       {"VARCHAR(50)", "VARCHAR(50)", "VARCHAR(50)", "VARCHAR(50)"}},
      {"WideMemo", D::WideMemo, Sys::Variant(Sys::String(u"a memo; with 'quotes'")), {"TEXT", "TEXT", "LONGTEXT", "BLOB SUB_TYPE TEXT"}},
      {"Blob", D::Blob, Sys::VarByteArrayOf(Sys::TBytes{0, 1, 2, 255}), {"BLOB", "BYTEA", "LONGBLOB", "BLOB"}},
  };
}

inline Sys::String Column(std::size_t i) { return TestSupport::S(("c" + std::to_string(i)).c_str()); }

// The row's parameters: "id" and one per case, the values given or all null.
inline void FillRow(TFRParams& Params, int Id, const std::vector<TCase>& Cases, bool Nulls) {
  Params.Clear();
  TFRParam* id = Params.Add();
  id->SetName(u"id");
  id->SetParamType(Data::TParamType::ptInput);
  id->SetDataType(DataTypes::Integer);
  id->Value()->SetAsInteger(Id);
  for (std::size_t i = 0; i < Cases.size(); ++i) {
    TFRParam* p = Params.Add();
    p->SetName(Column(i));
    p->SetParamType(Data::TParamType::ptInput);
    p->SetDataType(Cases[i].Code);
    if (!Nulls) p->Value()->SetAsVariant(Cases[i].Value);
  }
}

// Writes the table's rows through Connection: row 1 committed, row 2 rolled
// back, row 3 (all null) committed; then reads rows 1 and 3 back through a
// parameterized query and the field provider and compares every value.
inline void RunRoundTrip(TConnectionProvider* Connection, TServer Server) {
  const std::vector<TCase> cases = Cases();
  const Sys::String table = DbRoads::UniqueTable("provider_rt");
  TQueryProvider* command = Connection->DefaultCommand();
  // A Firebird database is the test's own and new (and has no IF EXISTS).
  if (Server != sFirebird) command->Execute(u"DROP TABLE IF EXISTS " + table, nullptr);
  Sys::String create = u"CREATE TABLE " + table + u" (id INTEGER NOT NULL PRIMARY KEY";
  Sys::String names = u"id", markers = u":id";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    create += u",\r\n  " + Column(i) + u" " + TestSupport::S(cases[i].Column[Server]);
    names += u", " + Column(i);
    markers += u", :" + Column(i);
  }
  command->Execute(create + u")", nullptr);
  const Sys::String insert = u"INSERT INTO " + table + u" (" + names + u")\r\nVALUES (" + markers + u")";

  TTransactionProvider* transaction = Connection->DefaultTransaction();
  TFRParams params;
  const struct {
    int Id;
    bool Nulls, Commit;
  } rows[] = {{1, false, true}, {2, false, false}, {3, true, true}};
  for (const auto& row : rows) {
    transaction->Start();
    EXPECT_TRUE(transaction->Active());
    FillRow(params, row.Id, cases, row.Nulls);
    command->Execute(insert, &params);
    if (row.Commit)
      transaction->Commit();
    else
      transaction->Rollback();
    EXPECT_FALSE(transaction->Active());
  }

  const std::unique_ptr<TQueryProvider, void (*)(TQueryProvider*)> query(Connection->CreateQuery(),
                                                                         [](TQueryProvider* q) { q->Free(); });
  query->Open(u"SELECT id FROM " + table + u" ORDER BY id", nullptr, nullptr);
  Data::TDataSet* ids = query->GetDataSet();
  std::vector<int64_t> found;
  for (ids->First(); !ids->Eof(); ids->Next()) found.push_back(ids->Fields()->Fields(0)->AsLargeInt());
  EXPECT_EQ(found, (std::vector<int64_t>{1, 3}));
  ids->Close();

  TFRParams key;
  TFRParam* id = key.Add();
  id->SetName(u"id");
  id->SetParamType(Data::TParamType::ptInput);
  id->SetDataType(DataTypes::Integer);
  for (const int row : {1, 3}) {
    SCOPED_TRACE(row == 1 ? "values" : "nulls");
    id->Value()->SetAsInteger(row);
    query->Open(u"SELECT " + names + u" FROM " + table + u" WHERE id = :id", &key, nullptr);
    Data::TDataSet* r = query->GetDataSet();
    ASSERT_FALSE(r->IsEmpty());
    Sys::TBytes scratch;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].Name);
      const std::unique_ptr<TFRValue> sent(TFRValue::CreateValue(cases[i].Code, true));
      const std::unique_ptr<TFRValue> got(TFRValue::CreateValue(cases[i].Code, true));
      if (row == 1) sent->SetAsVariant(cases[i].Value);
      try {
        Connection->FieldProvider()->ReadFromField(r->FieldByName(Column(i)), got->Storage(), scratch,
                                                   got->Updater());
        EXPECT_EQ(got->Compare(sent.get()), 0) << got->ToString().ToUtf8() << " vs " << sent->ToString().ToUtf8();
      } catch (const Sys::Exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
    r->Close();
  }

  // Each run answers the rows it affected; an UPDATE counts the rows it
  // found, also those whose values it leaves as they were (MariaDB counts
  // them only for a connection that asks for rows found). With parameters
  // a driver that binds values takes its own road.
  {
    std::size_t text = 0;
    while (std::string(cases[text].Name) != "String") ++text;
    TFRParams update;
    TFRParam* value = update.Add();
    value->SetName(u"v");
    value->SetParamType(Data::TParamType::ptInput);
    value->SetDataType(DataTypes::String);
    value->Value()->SetAsVariant(cases[text].Value);
    TFRParam* row = update.Add();
    row->SetName(u"id");
    row->SetParamType(Data::TParamType::ptInput);
    row->SetDataType(DataTypes::Integer);
    const Sys::String set = u"UPDATE " + table + u" SET " + Column(text) + u" = :v WHERE id = :id";
    const struct {
      const char* Name;
      std::function<int()> Run;
      int Rows;
    } runs[] = {
        {"the value the row holds", [&] { row->Value()->SetAsInteger(1); return command->Execute(set, &update); }, 1},
        {"no row of the key", [&] { row->Value()->SetAsInteger(99); return command->Execute(set, &update); }, 0},
        {"every row, unchanged", [&] { return command->Execute(u"UPDATE " + table + u" SET id = id", nullptr); }, 2},
        {"a delete of no row",
         [&] { return command->Execute(u"DELETE FROM " + table + u" WHERE id = 99", nullptr); }, 0},
        {"a delete of one row", [&] { return command->Execute(u"DELETE FROM " + table + u" WHERE id = 3", nullptr); },
         1},
    };
    for (const auto& run : runs) {
      SCOPED_TRACE(run.Name);
      EXPECT_EQ(run.Run(), run.Rows);
    }
  }
  command->Execute(u"DROP TABLE " + table, nullptr);
}

}  // namespace ProviderRoundTrip
