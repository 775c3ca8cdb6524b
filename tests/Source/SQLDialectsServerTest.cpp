// The dialects' statements run on real databases: SQLite through the
// built-in driver, PostgreSQL and MariaDB (the MySQL dialect) over ODBC.
// A table made by hand with an identity key and a column every dialect
// quotes is filled, changed, read and emptied through the statement
// builders, each generated value read back the way the dialect answers:
// from the statement's own row, or from its read-back select run right
// after it in the same connection.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Ferrin.DataProvider.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Params.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "Platform/DbRoads.h"
#include "SQLDialectFixture.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace SQLDialectFixture;
using DbRoads::TRoad;
using Sys::String;

namespace {

// The platform parameters of a statement's input parameters (outputs have
// no marker in the text: their values come back as a row).
class TBinder {
 public:
  std::vector<TRoad::TValue> Inputs(TFRParams* Params) {
    std::vector<TRoad::TValue> values;
    FNames.clear();
    FNames.reserve(Params->Count());
    for (int i = 0; i < Params->Count(); ++i) {
      TFRParam* p = Params->Items(i);
      if (p->ParamType() != Data::TParamType::ptInput) continue;
      FNames.push_back(p->Name());
      values.push_back({FNames.back().c_str(), FTypes->GetFieldType(p),
                        p->Value()->HasValue() ? p->Value()->AsVariant() : Sys::Null()});
    }
    return values;
  }
  ~TBinder() { FTypes->Free(); }

 private:
  TParameterProvider* FTypes = Sys::Make<TParameterProvider>(nullptr);
  std::vector<String> FNames;
};

class SQLDialectsServerTest : public ::testing::TestWithParam<const char*> {
 protected:
  std::unique_ptr<TRoad> MakeRoad() { return DbRoads::MakeDialectRoad(GetParam(), FFolder.File("dml.db3")); }
  // The dialect's statement run as the database context runs it: with a
  // read-back select, the statement and then the select; when the
  // statement yields the row itself, opened; else executed. The answer is
  // the row's data set, nil when there is none.
  Data::TDataSet* Execute(const Sys::Ref<ISQLStatement>& Statement, const Sys::Ref<ISQLStatement>& ReadBack,
                          bool YieldsRow) {
    if (ReadBack) {
      FDb->Run(Statement->SQL(), FBinder.Inputs(Statement->Params()));
      return FDb->Query(ReadBack->SQL(), FBinder.Inputs(ReadBack->Params()));
    }
    if (YieldsRow) return FDb->Query(Statement->SQL(), FBinder.Inputs(Statement->Params()));
    FDb->Run(Statement->SQL(), FBinder.Inputs(Statement->Params()));
    return nullptr;
  }

  TestSupport::TTempFolder FFolder;
  std::unique_ptr<TRoad> FDb;
  TBinder FBinder;
};

TEST_P(SQLDialectsServerTest, StatementsOfTheBuildersRunAndReadGeneratedValuesBack) {
  const std::string road = GetParam();
  FERRIN_REQUIRE_ROAD(road);
  FDb = MakeRoad();
  TSQLDialect* d = SQLDialectManager()->GetSQLDialectByName(TestSupport::S(road.c_str()));
  const String table = DbRoads::UniqueTable("dialect_dml");
  const String value = d->GetSQLQuotedName(u"VALUE");
  const String identity = road == "SQLite"       ? u"INTEGER PRIMARY KEY AUTOINCREMENT"
                          : road == "PostgreSQL" ? u"SERIAL PRIMARY KEY"
                                                 : u"INTEGER AUTO_INCREMENT PRIMARY KEY";
  FDb->Exec(u"DROP TABLE IF EXISTS " + table);
  FDb->Exec(u"CREATE TABLE " + table + u" (ID " + identity + u", " + value + u" VARCHAR(20), QTY INTEGER)");

  TMetaModel* m = Sys::Make<TMetaModel>(u"Dml");
  TMetaTable* t = Table(m, table.c_str(), {{u"ID"}, {u"VALUE", DataTypes::String}, {u"QTY"}});
  auto* item = Sys::Make<TRowType>(m, t, u"Item",
                                   std::vector<TAttrSpec>{
                                       {u"Id", u"ID"}, {u"Value", u"VALUE", DataTypes::String}, {u"Qty", u"QTY"}});
  TMetaAttribute* id = item->A(u"Id");
  try {
    // Inserts: the identity column is generated, then written explicitly.
    TAttrs written{item->A(u"Value"), item->A(u"Qty")};
    TAttrs identities{id};
    TAttrs returning{};
    if (d->GetIdentitySupport() == TIdentitySupport::isReturning) returning.L->Add(id);
    std::vector<int> ids;
    for (const char16_t* text : {u"one", u"two"}) {
      SCOPED_TRACE(String(text).ToUtf8());
      TVals values{{DataTypes::String, text}, {DataTypes::Integer, u"5"}};
      Data::TDataSet* row = Execute(d->GetInsertStatement(item, written, values, returning, identities),
                                    d->GetInsertReadBackStatement(item, written, values, returning, identities), true);
      ASSERT_NE(row, nullptr);
      ASSERT_EQ(row->RecordCount(), 1);
      ids.push_back(row->Fields()->Fields(0)->AsInteger());
      row->Close();
    }
    EXPECT_GT(ids[0], 0);
    EXPECT_EQ(ids[1], ids[0] + 1);

    TAttrs all{id, item->A(u"Value"), item->A(u"Qty")};
    TVals explicitValues{{DataTypes::Integer, u"100"}, {DataTypes::String, u"hundred"}, {DataTypes::Integer, u"1"}};
    Data::TDataSet* row = Execute(d->GetInsertStatement(item, all, explicitValues, returning, identities),
                                  d->GetInsertReadBackStatement(item, all, explicitValues, returning, identities), true);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->RecordCount(), 1);
    EXPECT_EQ(row->Fields()->Fields(0)->AsInteger(), 100);
    row->Close();

    // An update whose quantity is read back (set by the server's own rule
    // in real use; here the written value must come back).
    TAttrs key{id};
    TVals keyValue{{DataTypes::Integer, Sys::IntToStr(ids[0]).c_str()}};
    TAttrs changed{item->A(u"Value"), item->A(u"Qty")};
    TVals changes{{DataTypes::String, u"uno"}, {DataTypes::Integer, u"7"}};
    TAttrs synced{item->A(u"Qty")};
    const bool updateYieldsRow = d->GetReturningSupport() != TReturningSupport::rsNotSupported;
    row = Execute(d->GetUpdateStatement(item, changed, changes, key, keyValue, synced),
                  d->GetUpdateReadBackStatement(item, changed, changes, key, keyValue, synced), updateYieldsRow);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->RecordCount(), 1);
    EXPECT_EQ(row->Fields()->Fields(0)->AsInteger(), 7);
    row->Close();

    // The key select sees the change; the other rows are untouched.
    auto select = d->GetConditionStatement(item, key, keyValue, false);
    row = FDb->Query(select->SQL(), FBinder.Inputs(select->Params()));
    ASSERT_EQ(row->RecordCount(), 1);
    EXPECT_EQ(row->FieldByName(u"Value")->AsString(), u"uno");
    EXPECT_EQ(row->FieldByName(u"Qty")->AsInteger(), 7);
    row->Close();
    auto everything = d->GetMetaTypeStatement(item, true);
    row = FDb->Query(everything->SQL(), FBinder.Inputs(everything->Params()));
    EXPECT_EQ(row->RecordCount(), 3);
    row->Close();

    // Delete by key: the row is gone, the others stay.
    auto remove = d->GetDeleteStatement(item, key, keyValue);
    FDb->Run(remove->SQL(), FBinder.Inputs(remove->Params()));
    row = FDb->Query(select->SQL(), FBinder.Inputs(select->Params()));
    EXPECT_EQ(row->RecordCount(), 0);
    row->Close();
    row = FDb->Query(everything->SQL(), FBinder.Inputs(everything->Params()));
    EXPECT_EQ(row->RecordCount(), 2);
    row->Close();
  } catch (const Sys::Exception& e) {
    ADD_FAILURE() << e.what();
  }
  Sys::Free(m);
  FDb->Exec(u"DROP TABLE " + table);
}

INSTANTIATE_TEST_SUITE_P(Servers, SQLDialectsServerTest, ::testing::Values("SQLite", "PostgreSQL", "MySQL"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
