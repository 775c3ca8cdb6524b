// The dbExpress provider: its registration, the connection string's keys
// (named connections of the connections file included), dialect selection
// from the driver name and then the dialect name, the SQLite format swap,
// text cells shared with the storages they reach, transactions that roll back when their objects go, Word parameters, the
// refused script, stored procedures (refused by SQLite, run on Firebird),
// and the round-trip table on SQLite and Firebird.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "Data.DB.h"
#include "Dbx.ConnectionFactory.h"
#include "Dbx.SqlExpr.h"
#include "Ferrin.Common.ConnectionString.h"
#include "Ferrin.DataProvider.DBX.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Params.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "Platform/DbRoads.h"
#include "ProviderRoundTrip.h"
#include "Sys.DateUtils.h"
#include "Sys.Format.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::MessageOf;
using TestSupport::S;

namespace {

class DataProviderDBXTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Provider = DataProviderManager()->GetDataProviderByName(u"dbExpress");
    Conn = NewConnection();
  }
  void TearDown() override {
    if (Conn) Conn->Free();
    Dbx::TDBXConnectionFactory::SetConnectionsFolder(String());
  }
  TDBXConnectionProvider* NewConnection() {
    return static_cast<TDBXConnectionProvider*>(Provider->CreateConnection());
  }
  Dbx::TSQLConnection* Platform() const { return Conn->DBXConnection(); }
  String Database() { return Folder.File("dbx.db3"); }
  // Opens the SQLite database through the driver named Driver.
  void OpenSqlite(const String& Driver = u"Sqlite") {
    Conn->SetConnectionString(u"DriverName=" + Driver + u";Database=" + Database());
    Conn->Connect();
  }
  int64_t Count(const String& Table) {
    TQueryProvider* q = Conn->CreateQuery();
    q->Open(u"SELECT COUNT(*) FROM " + Table, nullptr, nullptr);
    const int64_t n = q->GetDataSet()->Fields()->Fields(0)->AsLargeInt();
    q->Free();
    return n;
  }

  TestSupport::TTempFolder Folder;
  TDataProvider* Provider = nullptr;
  TDBXConnectionProvider* Conn = nullptr;
};

}  // namespace

TEST_F(DataProviderDBXTest, TheProviderIsRegisteredAtStartUpWithItsFamily) {
  ASSERT_NE(Provider, nullptr);
  EXPECT_EQ(DataProviderManager()->FindDataProviderByName(u"DBEXPRESS"), Provider);
  // The description is found under its provider name, not the unit's suffix.
  EXPECT_EQ(DataProviderManager()->FindProviderDesc(u"DBEXPRESS")->ComponentName(), u"TDBXDataProvider");
  EXPECT_EQ(DataProviderManager()->FindProviderDesc(u"DBX"), nullptr);
  const TDataProviderMeta* c = Provider->ProviderClass();
  EXPECT_EQ(c, TDBXDataProvider::StaticMeta());
  EXPECT_EQ(c->ProviderName(), u"dbExpress");
  EXPECT_TRUE(c->MultiDialect());
  EXPECT_EQ(c->GetConnectionProviderClass(), TDBXConnectionProvider::StaticMeta());
  EXPECT_EQ(c->GetTransactionProviderClass(), TDBXTransactionProvider::StaticMeta());
  EXPECT_EQ(c->GetParameterProviderClass(), TDBXParameterProvider::StaticMeta());
  EXPECT_EQ(c->GetFieldProviderClass(), TDBXFieldProvider::StaticMeta());
  EXPECT_EQ(c->GetQueryProviderClass(), TDBXQueryProvider::StaticMeta());
  EXPECT_EQ(c->GetStoredProcProviderClass(), TDBXStoredProcProvider::StaticMeta());
  EXPECT_EQ(c->GetScriptProviderClass(), TDBXScriptProvider::StaticMeta());
  EXPECT_EQ(c->GetParamsClass(), TFRParams::StaticClass());
  // The cursor never asks this query for its record count.
  TQueryProvider* q = Conn->CreateQuery();
  EXPECT_FALSE(q->IsRecordCountSupported());
  q->Free();
  const int count = DataProviderManager()->Count();
  InitDBXDataProviderUnit();
  EXPECT_EQ(DataProviderManager()->Count(), count);
}

TEST_F(DataProviderDBXTest, TheDriverNameChoosesTheDialectBeforeTheDialectName) {
  struct Case {
    const char16_t* Driver;
    const char16_t* DialectName;
    const char16_t* Expected;  // nil: no dialect; the name's error
  };
  const Case cases[] = {
      {u"Sqlite", u"", u"SQLite"},
      {u"sqlite", u"Oracle", u"SQLite"},  // the driver wins
      {u"MySQL", u"", u"MySQL"},
      {u"Oracle", u"", u"Oracle"},
      {u"mssql", u"", u"SQL Server"},
      {u"InterBase Server", u"", u"InterBase"},
      {u"Firebird", u"Firebird", u"InterBase"},
      {u"IBLite/ToGo", u"", u"InterBase"},
      {u"FerrinMySQL", u"", u"MySQL"},
      {u"FerrinOracle", u"", u"Oracle"},
      {u"FerrinPostgreSQL", u"", u"PostgreSQL"},
      {u"FerrinSQLite", u"", u"SQLite"},
      {u"FerrinSQLServer", u"", u"SQL Server"},
      {u"FerrinInterBase", u"", u"InterBase"},
      // No other driver name chooses PostgreSQL.
      {u"PostgreSQL", u"", nullptr},
      {u"Elsewhere", u"sql SERVER", u"SQL Server"},
      {u"Elsewhere", u"FIREBIRD", u"Firebird"},
      {u"Elsewhere", u"postgresql", u"PostgreSQL"},
      {u"", u"InterBase", u"InterBase"},
      {u"Elsewhere", u"Nope", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.Driver).ToUtf8() + " / " + String(c.DialectName).ToUtf8());
    Conn->SetConnectionString(u"DriverName=" + String(c.Driver) + u";Database=" + Database());
    Conn->SetDialectName(c.DialectName);
    if (c.Expected) {
      EXPECT_EQ(Conn->Dialect()->Name(), c.Expected);
    } else {
      EXPECT_EQ(MessageOf<EEntityComponentException>([&] { Conn->Connect(); }),
                u"[TSQLDialectManager]\r\n\r\nInvalid SQL dialect: " + String(c.DialectName));
      EXPECT_FALSE(Platform()->Connected());
    }
  }
}

TEST_F(DataProviderDBXTest, ConnectionStringKeysSetTheDriverAndEveryOtherPairGoesToParams) {
  Conn->SetConnectionString(u"Database = a.db3 ; drivername=Sqlite; VendorLib=/tmp/lib.so;LibraryName=dbx.so;"
                            u"GetDriverFunc=getSQLDriver;Empty=;Bare;HostName=\"h;1\"");
  EXPECT_EQ(Platform()->DriverName(), u"Sqlite");
  EXPECT_EQ(Platform()->VendorLib(), u"/tmp/lib.so");
  EXPECT_EQ(Platform()->LibraryName(), u"dbx.so");
  EXPECT_EQ(Platform()->GetDriverFunc(), u"getSQLDriver");
  // The keys come first whatever their place, so the driver's change does
  // not clear the pairs; empty values put nothing in.
  EXPECT_EQ(Platform()->Params()->Text(), u"Database=a.db3\r\nHostName=h;1\r\n");

  // Another text first empties every key, so one it does not name stays
  // empty.
  Conn->SetConnectionString(u"DriverName=Sqlite;Database=b.db3");
  EXPECT_EQ(Platform()->VendorLib(), u"");
  EXPECT_EQ(Platform()->LibraryName(), u"");
  EXPECT_EQ(Platform()->GetDriverFunc(), u"");
  EXPECT_EQ(Platform()->Params()->Values(u"Database"), u"b.db3");
  EXPECT_EQ(Platform()->Params()->Count(), 1);

  // A text without a DriverName leaves the connection without one: it does
  // not open through the driver and parameters of the text before.
  Conn->SetConnectionString(u"DriverName=Sqlite;VendorLib=/tmp/lib.so;HostName=h;Database=" + Database());
  Conn->SetDialectName(u"SQLite");
  Conn->Connect();
  const String other = Folder.File("b.db3");
  Conn->SetConnectionString(u"Database=" + other);
  EXPECT_FALSE(Conn->Connected());
  EXPECT_EQ(Platform()->DriverName(), u"");
  EXPECT_EQ(Platform()->VendorLib(), u"");
  EXPECT_EQ(Platform()->Params()->Text(), u"Database=" + other + u"\r\n");
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { Conn->Connect(); }), u"Missing DriverName property");
  EXPECT_FALSE(Conn->Connected());
  EXPECT_FALSE(std::filesystem::exists(other.ToUtf8()));

  // A library named by the text is never loaded: only built-in drivers run.
  Conn->SetConnectionString(u"DriverName=MySQL;VendorLib=/tmp/libmysql.so;Database=" + Database());
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { Conn->Connect(); }),
            u"Unknown driver: MySQL. The built-in drivers are Sqlite and Firebird");
  EXPECT_FALSE(Conn->Connected());

  // A text the parser refuses is the builder's error.
  EXPECT_EQ(MessageOf<EConnectionStringError>([&] { Conn->SetConnectionString(u"=1"); }),
            u"Connection parameter name missing");
}

// A new text replaces the one before also where no change of driver clears
// the pairs: an empty text (the builder finds nothing to apply in it) and a
// text after one that named no driver either.
TEST_F(DataProviderDBXTest, ATextReplacesTheOneBeforeWhereNoDriverChangeClearsIt) {
  const String a = Folder.File("a.db3"), b = Folder.File("b.db3");
  const struct {
    const char* Name;
    String Before, Text, Params, Error;
  } cases[] = {
      {"an empty text", u"DriverName=Sqlite;VendorLib=/tmp/lib.so;Database=" + a, u"", u"",
       u"[TDBXConnectionProvider]\r\n\r\nThe connection string is not specified"},
      {"two texts without a driver", u"Database=" + a + u";HostName=h;VendorLib=/tmp/lib.so", u"Database=" + b,
       u"Database=" + b + u"\r\n", u"Missing DriverName property"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Conn->Free();
    Conn = NewConnection();
    Conn->SetDialectName(u"SQLite");
    Conn->SetConnectionString(c.Before);
    Conn->SetConnectionString(c.Text);
    EXPECT_EQ(Platform()->DriverName(), u"");
    EXPECT_EQ(Platform()->VendorLib(), u"");
    EXPECT_EQ(Platform()->Params()->Text(), c.Params);
    EXPECT_EQ(MessageOf<Sys::Exception>([&] { Conn->Connect(); }), c.Error);
    EXPECT_FALSE(Conn->Connected());
    EXPECT_FALSE(std::filesystem::exists(a.ToUtf8()));
  }
}

TEST_F(DataProviderDBXTest, AConnectionDriverNamesAConnectionOfTheConnectionsFile) {
  Sys::TStringList file;
  file.SetText(u"[Demo]\r\nDriverName=Sqlite\r\nDatabase=" + Database() +
               u"\r\nVendorLib=sqlite3.so\r\nGetDriverFunc=getSQLDriverSQLite\r\n");
  file.SaveToFile(Folder.File("connections.ini"));
  Dbx::TDBXConnectionFactory::SetConnectionsFolder(S(Folder.Path().string().c_str()));

  struct Case {
    const char16_t* Text;
    const char16_t* VendorLib;
  };
  // The key and its alternative name in any letter case; the connection
  // driver goes first, so a VendorLib in the text wins over the file's.
  const Case cases[] = {
      {u"Connection Driver=Demo", u"sqlite3.so"},
      {u"connectiondriver=demo", u"sqlite3.so"},
      {u"VendorLib=mine.so;ConnectionDriver=Demo", u"mine.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    Conn->SetConnectionString(c.Text);
    EXPECT_TRUE(Sys::SameText(Platform()->ConnectionName(), u"Demo"));
    EXPECT_EQ(Platform()->DriverName(), u"Sqlite");
    EXPECT_EQ(Platform()->VendorLib(), c.VendorLib);
    EXPECT_EQ(Platform()->GetDriverFunc(), u"getSQLDriverSQLite");
    EXPECT_EQ(Platform()->Params()->Values(u"Database"), Database());
  }
  Conn->Connect();
  EXPECT_TRUE(Conn->Connected());
  EXPECT_EQ(Conn->Dialect()->Name(), u"SQLite");

  // An empty value changes nothing.
  Conn->SetConnectionString(u"ConnectionDriver=;DriverName=Sqlite");
  EXPECT_EQ(Platform()->ConnectionName(), u"");
  EXPECT_EQ(Platform()->Params()->Count(), 0);
  // A connection the file does not hold fails the whole text, every time.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(MessageOf<EConnectionStringError>([&] { Conn->SetConnectionString(u"Connection Driver=Missing"); }),
              u"Invalid connection parameter or value:\r\n  Connection Driver=Missing\r\nConnection 'Missing' is "
              u"not defined in " +
                  Folder.File("connections.ini"));
    EXPECT_EQ(Conn->ConnectionString(), u"ConnectionDriver=;DriverName=Sqlite");
  }
}

TEST_F(DataProviderDBXTest, OnlyTheDriverNamedSqliteReadsUnderSqliteFormats) {
  Sys::TFormatSettings locale = Sys::FormatSettings();
  locale.DateSeparator = u'.';
  locale.TimeSeparator = u'.';
  locale.DecimalSeparator = u',';
  locale.ShortDateFormat = u"dd.mm.yyyy";
  locale.ShortTimeFormat = u"hh.nn";
  const Sys::TFormatSettingsOverride scope(locale);
  auto unchanged = [&] {
    const Sys::TFormatSettings& fs = Sys::FormatSettings();
    EXPECT_EQ(fs.DateSeparator, u'.');
    EXPECT_EQ(fs.TimeSeparator, u'.');
    EXPECT_EQ(fs.DecimalSeparator, u',');
    EXPECT_EQ(fs.ShortDateFormat, u"dd.mm.yyyy");
    EXPECT_EQ(fs.ShortTimeFormat, u"hh.nn");
  };

  struct Read {
    const char* Column;
    DataTypeCode Code;
    Sys::Variant Expected;
    bool FailsUnswapped;
  };
  // A float into a text storage is written with SQLite's "." too.
  const Read reads[] = {{"d", DataTypes::Date, Sys::Variant(Sys::EncodeDate(2024, 3, 5)), true},
                        {"t", DataTypes::Time, Sys::Variant(Sys::EncodeTime(13, 14, 15, 0)), true},
                        {"n", DataTypes::Double, Sys::Variant(1.5), false},
                        {"f", DataTypes::String, Sys::Variant(u"2.5"), false}};
  const struct {
    const char16_t* Driver;
    bool Swap;
  } drivers[] = {{u"Sqlite", true}, {u"SQLITE", false}, {u"sqlite", false}};
  for (const auto& driver : drivers) {
    SCOPED_TRACE(String(driver.Driver).ToUtf8());
    OpenSqlite(driver.Driver);
    EXPECT_EQ(Conn->Dialect()->Name(), u"SQLite");
    auto* fields = static_cast<TDBXFieldProvider*>(Conn->FieldProvider());
    EXPECT_EQ(fields->NeedChangeFormatSettings(), driver.Swap);
    TQueryProvider* q = Conn->DefaultCommand();
    q->Open(u"SELECT '2024-03-05' AS d, '13:14:15' AS t, '1.5' AS n, 2.5 AS f, 'not a date' AS bad", nullptr,
            nullptr);
    Sys::TBytes scratch;
    for (const Read& r : reads) {
      SCOPED_TRACE(r.Column);
      const std::unique_ptr<TFRValue> v(TFRValue::CreateValue(r.Code, true));
      auto read = [&] { fields->ReadFromField(q->GetDataSet()->FieldByName(S(r.Column)), v->Storage(), scratch,
                                              v->Updater()); };
      if (driver.Swap) {
        read();
        const std::unique_ptr<TFRValue> expected(TFRValue::CreateValue(r.Code, true));
        expected->SetAsVariant(r.Expected);
        EXPECT_EQ(v->Compare(expected.get()), 0) << v->ToString().ToUtf8();
      } else if (r.FailsUnswapped) {
        EXPECT_THROW(read(), EProviderException);
      }
      unchanged();
    }
    // A failed read under the swap leaves the locale's settings too.
    const std::unique_ptr<TFRValue> date(TFRValue::CreateValue(DataTypes::Date, true));
    EXPECT_THROW(
        fields->ReadFromField(q->GetDataSet()->FieldByName(u"bad"), date->Storage(), scratch, date->Updater()),
        EProviderException);
    unchanged();
    q->GetDataSet()->Close();
    Conn->Disconnect();
  }
}

// Dates and times that another program wrote into SQLite as text, read
// through DATETIME and TIME columns: a fraction of 1, 2, 3 or 6 digits is
// a fraction of a second ("05.5" is 500 milliseconds, more than three
// digits are cut), the date and time may be joined by "T", and seconds may
// be left out.
TEST_F(DataProviderDBXTest, DateAndTimeTextsOfOtherProgramsReadAsTheySay) {
  OpenSqlite();
  Conn->DefaultCommand()->Execute(u"CREATE TABLE stamps (id INTEGER, at DATETIME, t TIME)", nullptr);
  const struct {
    const char16_t* At;
    const char16_t* Time;
    int Second, Millisecond;
  } cases[] = {
      {u"2024-03-05 10:20:05.5", u"10:20:05.5", 5, 500},
      {u"2024-03-05 10:20:05.25", u"10:20:05.25", 5, 250},
      {u"2024-03-05 10:20:05.125", u"10:20:05.125", 5, 125},
      {u"2024-03-05 10:20:05.123456", u"10:20:05.123456", 5, 123},
      {u"2024-03-05T10:20:05", u"10:20:05", 5, 0},
      {u"2024-03-05 10:20", u"10:20", 0, 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    Conn->DefaultCommand()->Execute(u"INSERT INTO stamps VALUES (" + Sys::IntToStr(int64_t(i)) + u", '" + cases[i].At +
                                        u"', '" + cases[i].Time + u"')",
                                    nullptr);
  TQueryProvider* q = Conn->CreateQuery();
  q->Open(u"SELECT at, t FROM stamps ORDER BY id", nullptr, nullptr);
  Data::TDataSet* rows = q->GetDataSet();
  Sys::TBytes scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.At).ToUtf8());
    const Sys::TDateTime time = Sys::EncodeTime(10, 20, static_cast<uint16_t>(c.Second),
                                                static_cast<uint16_t>(c.Millisecond));
    const struct {
      const char16_t* Column;
      DataTypeCode Code;
      Sys::TDateTime Expected;
    } reads[] = {{u"at", DataTypes::DateTime, Sys::TDateTime(double(Sys::EncodeDate(2024, 3, 5)) + double(time))},
                 {u"t", DataTypes::Time, time}};
    for (const auto& r : reads) {
      const std::unique_ptr<TFRValue> v(TFRValue::CreateValue(r.Code, true));
      Conn->FieldProvider()->ReadFromField(rows->FieldByName(r.Column), v->Storage(), scratch, v->Updater());
      const std::unique_ptr<TFRValue> expected(TFRValue::CreateValue(r.Code, true));
      expected->SetAsVariant(Sys::Variant(r.Expected));
      EXPECT_EQ(v->Compare(expected.get()), 0) << String(r.Column).ToUtf8() << ": " << v->ToString().ToUtf8();
    }
    rows->Next();
  }
  EXPECT_TRUE(rows->Eof());
  q->Free();
}

// The provider's queries read forward, stepping SQLite as the cursor
// moves: a text longer than its column's declared size (SQLite keeps it
// whole) still reaches the storage whole, and a write while an answer is
// open leaves the answer's rows as they were.
TEST_F(DataProviderDBXTest, QueriesReadForwardAndTextsReachTheStorageWhole) {
  OpenSqlite();
  Conn->DefaultCommand()->Execute(u"CREATE TABLE t (id INTEGER, name VARCHAR(3))", nullptr);
  Conn->DefaultCommand()->Execute(u"INSERT INTO t VALUES (1, 'abcdef'), (2, 'xy')", nullptr);
  TQueryProvider* q = Conn->CreateQuery();
  q->Open(u"SELECT id, name FROM t ORDER BY id", nullptr, nullptr);
  Data::TDataSet* rows = q->GetDataSet();
  EXPECT_TRUE(static_cast<Dbx::TSQLQuery*>(rows)->IsUniDirectional());
  // The declared size stands, and SQLite does not keep it: the field's
  // getter reads the text whole, as the provider's read does.
  EXPECT_EQ(rows->FieldByName(u"name")->Size(), 3);
  EXPECT_EQ(rows->FieldByName(u"name")->AsString(), u"abcdef");
  const std::unique_ptr<TFRValue> name(TFRValue::CreateValue(DataTypes::WideString, true));
  Sys::TBytes scratch;
  Conn->FieldProvider()->ReadFromField(rows->FieldByName(u"name"), name->Storage(), scratch, name->Updater());
  EXPECT_EQ(name->AsString(), u"abcdef");
  Conn->DefaultCommand()->Execute(u"DELETE FROM t", nullptr);
  rows->Next();
  EXPECT_EQ(rows->FieldByName(u"id")->AsInteger(), 2);
  rows->Next();
  EXPECT_TRUE(rows->Eof());
  q->Free();
  EXPECT_EQ(Count(u"t"), 0);
}

// A text cell reaches a String or WideString storage by sharing the cell's
// buffer with one count of the storage's own (it outlives the row), and any
// text storage by value.
TEST_F(DataProviderDBXTest, ATextCellReachesTheStorageWithOneCountOfItsOwn) {
  OpenSqlite();
  Conn->DefaultCommand()->Execute(u"CREATE TABLE t (id INTEGER, name VARCHAR(8))", nullptr);
  Conn->DefaultCommand()->Execute(u"INSERT INTO t VALUES (1, 'w\u00e9x'), (2, 'next')", nullptr);
  const struct {
    DataTypeCode Code;
    bool CanBeNull, Shared;
  } storages[] = {{DataTypes::String, true, true},
                  {DataTypes::String, false, true},
                  {DataTypes::WideString, true, true},
                  {DataTypes::AnsiString, true, false}};
  auto handle = [](const void* At) {
    void* h;
    std::memcpy(&h, At, sizeof h);
    return h;
  };
  for (const auto& st : storages) {
    SCOPED_TRACE(testing::Message() << st.Code << (st.CanBeNull ? " nullable" : " plain"));
    TQueryProvider* q = Conn->CreateQuery();
    q->Open(u"SELECT name FROM t ORDER BY id", nullptr, nullptr);
    Data::TField* field = q->GetDataSet()->FieldByName(u"name");
    const std::unique_ptr<TFRValue> v(TFRValue::CreateValue(st.Code, st.CanBeNull));
    Sys::TBytes scratch;
    Conn->FieldProvider()->ReadFromField(field, v->Storage(), scratch, v->Updater());
    EXPECT_EQ(v->AsString(), u"w\u00e9x");
    void* const text = handle(v->Storage());
    if (st.Shared) {
      ASSERT_EQ(text, field->DirectCell()->Data().VUString);
      EXPECT_EQ(String::FromHandle(text).RefCount(), 3);  // the cell, the storage, this one
    }
    q->GetDataSet()->Next();
    EXPECT_EQ(field->AsString(), u"next");
    EXPECT_EQ(handle(v->Storage()), text);
    q->Free();
    EXPECT_EQ(v->AsString(), u"w\u00e9x");
    if (st.Shared) {
      EXPECT_EQ(String::FromHandle(text).RefCount(), 2);  // the storage, this one
    }
  }
}

TEST_F(DataProviderDBXTest, OpenTransactionsRollBackWhenTheirObjectsGo) {
  OpenSqlite();
  Conn->DefaultCommand()->Execute(u"CREATE TABLE t (id INTEGER)", nullptr);

  // A transaction object of its own, freed while open.
  TTransactionProvider* t = Conn->CreateTransaction();
  t->Start();
  Conn->DefaultCommand()->Execute(u"INSERT INTO t VALUES (1)", nullptr);
  t->Free();
  EXPECT_FALSE(Platform()->InTransaction());
  EXPECT_EQ(Count(u"t"), 0);

  // The default transaction, open when its connection goes.
  Conn->DefaultTransaction()->Start();
  Conn->DefaultCommand()->Execute(u"INSERT INTO t VALUES (2)", nullptr);
  Conn->Free();
  Conn = NewConnection();
  OpenSqlite();
  EXPECT_EQ(Count(u"t"), 0);

  // A transaction the connection ended when it closed is only forgotten.
  TTransactionProvider* d = Conn->DefaultTransaction();
  d->Start();
  Conn->Disconnect();
  EXPECT_FALSE(d->Active());
  Conn->Connect();
  d->Start();
  Conn->DefaultCommand()->Execute(u"INSERT INTO t VALUES (3)", nullptr);
  d->Commit();
  EXPECT_EQ(Count(u"t"), 1);
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { d->Commit(); }), u"No transaction is active");
}

TEST_F(DataProviderDBXTest, WordParametersAreSentAsIntegers) {
  TFRParams list;
  TFRParam* p = list.Add();
  p->SetName(u"w");
  p->SetDataType(DataTypes::Word);
  p->SetParamType(Data::TParamType::ptInput);
  p->Value()->SetAsWord(65535);
  EXPECT_EQ(Conn->ParameterProvider()->GetFieldType(p), Data::TFieldType::ftInteger);
  Data::TParam target;
  Conn->ParameterProvider()->WriteToParam(p, &target);
  EXPECT_EQ(target.DataType(), Data::TFieldType::ftInteger);
  EXPECT_EQ(target.AsInteger(), 65535);
  p->SetDataType(DataTypes::TimeStamp);  // other types as the base maps them
  EXPECT_EQ(Conn->ParameterProvider()->GetFieldType(p), Data::TFieldType::ftTimeStamp);
}

// A parameter provider of a class derived from the driver's that changes a
// step, and says so: its steps are called for every parameter.
class TTypedParameters : public TDBXParameterProvider {
  SYS_CLASS(TTypedParameters, TDBXParameterProvider)
 public:
  using TDBXParameterProvider::TDBXParameterProvider;
  TFieldTypeStep DirectFieldType() override { return nullptr; }
  void SetParamType(Sys::TObject* Param, Data::TParamType Value) override {
    ++Calls;
    TDBXParameterProvider::SetParamType(Param, Value);
  }
  int Calls = 0;
};

TEST_F(DataProviderDBXTest, ACommandsParametersAreWrittenAsEachParameterOnItsOwn) {
  OpenSqlite();
  TQueryProvider* q = Conn->DefaultCommand();
  q->SetSQL(u"SELECT :w, :s, :n, :o");
  TFRParams list;
  auto add = [&](const char16_t* Name, DataTypeCode Type, Data::TParamType Direction) {
    TFRParam* p = list.Add();
    p->SetName(Name);
    p->SetDataType(Type);
    p->SetParamType(Direction);
    return p;
  };
  add(u"w", DataTypes::Word, Data::TParamType::ptInput)->Value()->SetAsWord(65535);
  add(u"s", DataTypes::String, Data::TParamType::ptInput)->Value()->SetAsString(u"abc");
  add(u"n", DataTypes::Integer, Data::TParamType::ptInput);  // null
  add(u"o", DataTypes::Integer, Data::TParamType::ptOutput)->Value()->SetAsInteger(7);
  Conn->ParameterProvider()->WriteToCommand(&list, q);
  for (int i = 0; i < list.Count(); ++i) {
    TFRParam* p = list.Items(i);
    SCOPED_TRACE(p->Name().ToUtf8());
    Data::TParam alone;
    Conn->ParameterProvider()->WriteToParam(p, &alone);
    auto* written = static_cast<Data::TParam*>(q->FindParam(p));
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->DataType(), alone.DataType());
    EXPECT_EQ(written->ParamType(), alone.ParamType());
    EXPECT_EQ(written->IsNull(), alone.IsNull());
    EXPECT_EQ(written->AsString(), alone.AsString());
  }
  EXPECT_EQ(static_cast<Data::TParam*>(q->FindParam(list.Items(0)))->DataType(), Data::TFieldType::ftInteger);

  // A value without a platform form names the parameter and the provider.
  TFRParams objects;
  TFRParam* obj = objects.Add();
  obj->SetName(u"w");
  obj->SetDataType(DataTypes::Object);
  obj->SetParamType(Data::TParamType::ptInput);
  Sys::TObject thing;
  obj->Value()->SetAsObject(&thing);
  const String m = MessageOf<EProviderException>([&] { Conn->ParameterProvider()->WriteToCommand(&objects, q); });
  EXPECT_TRUE(m.View().starts_with(u"[TDBXParameterProvider]\r\n\r\nError writing to parameter w\r\n")) << m.ToUtf8();
  EXPECT_TRUE(m.View().ends_with(u"Unsupported data type for the w parameter: ftObject")) << m.ToUtf8();

  // A derived provider's own step is not passed by.
  auto* typed = new TTypedParameters(Conn);
  typed->WriteToCommand(&list, q);
  EXPECT_EQ(typed->Calls, list.Count());
  typed->Free();
}

// A command asked for its parameters by the library's parameters' names, in
// the reverse order of its text and the other case: past 16 names the
// query's index of names answers for each (the first, the last and every
// one between, their first letters spanning the alphabet), and a name the
// text lacks finds nothing.
TEST_F(DataProviderDBXTest, ACommandFindsEachOfManyParametersByNameInAnyOrderAndCase) {
  OpenSqlite();
  TQueryProvider* q = Conn->DefaultCommand();
  const std::vector<String> names = DbRoads::SpanningNames(27);
  const std::vector<String> other = DbRoads::SpanningNames(27, true);
  String text = u"SELECT ";
  for (int i = 0; i < 27; ++i) text += (i ? u", :" : u":") + names[i];
  q->SetSQL(text);
  TFRParams list;
  for (int i = 26; i >= 0; --i) list.Add()->SetName(other[i]);
  list.Add()->SetName(u"a");
  for (int i = 0; i < 27; ++i) {
    SCOPED_TRACE(other[26 - i].ToUtf8());
    auto* found = static_cast<Data::TParam*>(q->FindParam(list.Items(i)));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Name(), names[26 - i]);
  }
  EXPECT_EQ(q->FindParam(list.Items(27)), nullptr);
}

// The driver's query provider, counting the runs its planned road served.
class TCountedQuery : public TDBXQueryProvider {
  SYS_CLASS(TCountedQuery, TDBXQueryProvider)
 public:
  using TDBXQueryProvider::TDBXQueryProvider;
  std::optional<int> ExecuteValues(const String& Text, TFRParams* Params) override {
    const std::optional<int> served = TDBXQueryProvider::ExecuteValues(Text, Params);
    Served += served ? 1 : 0;
    return served;
  }
  int Served = 0;
};

// A statement run again with its list keeps the platform parameters and
// field types it found; each change below must be noticed, or a value
// goes to the wrong parameter, in the wrong type, or to one freed with an
// earlier text (which the sanitizer build reports). The runs whose values
// are all plain inputs take the planned road past the platform parameters,
// which must then hold what the general road would have left in them.
TEST_F(DataProviderDBXTest, AKeptCommandNoticesEveryChangeThatBreaksItsReuse) {
  OpenSqlite();
  auto* counted = new TCountedQuery(Conn);
  TQueryProvider* q = counted;
  q->Execute(u"CREATE TABLE t (n INTEGER, k INTEGER, v)", nullptr);
  q->Execute(u"CREATE TABLE u (k INTEGER)", nullptr);
  const String insert = u"INSERT INTO t (n, k, v) VALUES (:n, :k, :v)";
  TFRParams list;
  auto add = [&](const char16_t* Name, DataTypeCode Type) {
    TFRParam* p = list.Add();
    p->SetName(Name);
    p->SetDataType(Type);
    p->SetParamType(Data::TParamType::ptInput);
    return p;
  };
  TFRParam* n = add(u"n", DataTypes::Integer);
  TFRParam* k = add(u"k", DataTypes::Integer);
  auto run = [&](int Row, const String& SQL = String()) {
    n->Value()->SetAsInteger(Row);
    k->Value()->SetAsInteger(Row * 10);
    q->Execute(SQL.IsEmpty() ? insert : SQL, &list);
  };
  run(1);  // v is not in the list: its platform parameter stays null
  run(2);
  TFRParam* v = add(u"v", DataTypes::String);  // added
  v->Value()->SetAsString(u"three");
  run(3);
  v->Value()->Clear();  // turned null
  run(4);
  v->SetDataType(DataTypes::Double);  // retyped
  v->Value()->SetAsDouble(2.5);
  run(5);
  k->SetName(u"v");  // renamed: the two swap their markers
  v->SetName(u"k");
  run(6);
  k->SetName(u"k");
  v->SetName(u"v");
  run(7, u"INSERT INTO u (k) VALUES (:k)");  // another text frees :n and :v
  run(8);                                     // and the first text makes them anew
  // An output is not sent (its marker keeps the value it had) and is read
  // back after the run.
  k->SetParamType(Data::TParamType::ptOutput);
  run(9);
  EXPECT_EQ(k->Value()->AsInteger(), 80);
  EXPECT_EQ(counted->Served, 6);  // runs 3 to 8; 1 and 2 lack v, 9 has an output
  counted->Free();

  TQueryProvider* read = Conn->CreateQuery();
  read->Open(u"SELECT n, quote(k), quote(v) FROM t ORDER BY n", nullptr, nullptr);
  Data::TDataSet* rows = read->GetDataSet();
  const struct {
    int N;
    const char16_t *K, *V;
  } expected[] = {{1, u"10", u"NULL"}, {2, u"20", u"NULL"}, {3, u"30", u"'three'"}, {4, u"40", u"NULL"},
                  {5, u"50", u"2.5"},  {6, u"2.5", u"60"},  {8, u"80", u"2.5"},      {9, u"80", u"2.5"}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.N);
    ASSERT_FALSE(rows->Eof());
    EXPECT_EQ(rows->Fields()->Fields(0)->AsInteger(), e.N);
    EXPECT_EQ(rows->Fields()->Fields(1)->AsString(), e.K);
    EXPECT_EQ(rows->Fields()->Fields(2)->AsString(), e.V);
    rows->Next();
  }
  EXPECT_TRUE(rows->Eof());
  read->Free();
  EXPECT_EQ(Count(u"u"), 1);
}

TEST_F(DataProviderDBXTest, ScriptsAndStoredProceduresAreRefused) {
  EXPECT_EQ(MessageOf<EProviderException>([&] { Conn->DefaultScript()->Execute(u"CREATE TABLE a (b INT);"); }),
            u"[TDBXScriptProvider]\r\n\r\nA script execution is not supported");
  OpenSqlite();
  TFRParams none;
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { Conn->DefaultStoredProc()->Execute(u"proc", &none); }),
            u"The Sqlite driver has no stored procedures");
  EXPECT_EQ(Conn->DefaultStoredProc()->Name(), u"proc");
}

TEST_F(DataProviderDBXTest, TheRoundTripTableComesBackThroughTheProvider) {
  OpenSqlite();
  ProviderRoundTrip::RunRoundTrip(Conn, ProviderRoundTrip::sSqlite);
}

// On the embedded Firebird engine, through the "Firebird" driver.
class DataProviderDBXFirebirdTest : public DataProviderDBXTest {
 protected:
  void SetUp() override {
    DataProviderDBXTest::SetUp();
    FERRIN_REQUIRE_ENV("FERRIN_FIREBIRD_DBX", fb);
    Conn->SetConnectionString(DbRoads::FirebirdDatabase(Folder.File("dbx.fdb")));
    Conn->Connect();
  }
};

TEST_F(DataProviderDBXFirebirdTest, TheRoundTripTableComesBackThroughTheProvider) {
  EXPECT_EQ(Conn->Dialect()->Name(), u"InterBase");  // the driver name decides
  ProviderRoundTrip::RunRoundTrip(Conn, ProviderRoundTrip::sFirebird);
}

// The procedure's parameters come from the database's description: inputs
// go in by name, a parameter it does not have is not sent, and the outputs
// come back.
TEST_F(DataProviderDBXFirebirdTest, StoredProceduresTakeInputsAndGiveBackOutputs) {
  Conn->DefaultCommand()->Execute(
      u"CREATE PROCEDURE add_up (a INTEGER, b INTEGER, label VARCHAR(20)) RETURNS (total INTEGER, text VARCHAR(40))\r\n"
      u"AS BEGIN total = a + b; text = label || total; END",
      nullptr);
  TFRParams params;
  const auto add = [&](const char16_t* Name, DataTypeCode Type, Data::TParamType Kind) {
    TFRParam* p = params.Add();
    p->SetName(Name);
    p->SetDataType(Type);
    p->SetParamType(Kind);
    return p;
  };
  add(u"extra", DataTypes::Integer, Data::TParamType::ptInput)->Value()->SetAsInteger(1);
  add(u"a", DataTypes::Integer, Data::TParamType::ptInput)->Value()->SetAsInteger(40);
  add(u"B", DataTypes::Integer, Data::TParamType::ptInput)->Value()->SetAsInteger(2);
  add(u"label", DataTypes::String, Data::TParamType::ptInput)->Value()->SetAsString(u"sum ");
  TFRParam* total = add(u"total", DataTypes::Integer, Data::TParamType::ptOutput);
  TFRParam* text = add(u"text", DataTypes::String, Data::TParamType::ptOutput);
  Conn->DefaultStoredProc()->Execute(u"add_up", &params);
  EXPECT_EQ(total->Value()->AsInteger(), 42);
  EXPECT_EQ(text->Value()->AsString(), u"sum 42");
  EXPECT_EQ(MessageOf<EProviderException>([&] { Conn->DefaultScript()->Execute(u"CREATE TABLE a (b INT);"); }),
            u"[TDBXScriptProvider]\r\n\r\nA script execution is not supported");
}
