// The provider framework with a recording provider: the class functions of
// the provider classes, the connection's role objects and their lifetimes,
// the lock around every public operation, connection strings and dialect
// resolution, and the runs of queries, stored procedures and scripts with
// their parameters.
#include <gtest/gtest.h>

#include "FakeDataProvider.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Params.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace FakeProvider;
using Sys::String;
using TestSupport::MessageOf;

namespace {

using TLog = std::vector<std::string>;

// A provider class that names only its connection class.
class TPartialProvider : public TFakeProvider {
  SYS_CLASS(TPartialProvider, TFakeProvider)
 public:
  using inherited::inherited;
  static TParameterProviderClass GetParameterProviderClass() { return TDataProvider::GetParameterProviderClass(); }
  static TFieldProviderClass GetFieldProviderClass() { return TDataProvider::GetFieldProviderClass(); }
  static TQueryProviderClass GetQueryProviderClass() { return TDataProvider::GetQueryProviderClass(); }
};

// Dialect stand-ins: two classes and a lookup that knows one instance of
// the first, registered under the names the test gives.
class TDialectA : public TSQLDialect {
  SYS_CLASS(TDialectA, TSQLDialect)
 public:
  static String DBName() { return u"A"; }
};
class TDialectB : public TSQLDialect {
  SYS_CLASS(TDialectB, TSQLDialect)
 public:
  static String DBName() { return u"B"; }
};

class TTestDialectLookup : public ISQLDialectLookup {
 public:
  TSQLDialect* FindSQLDialectByClass(TSQLDialectClass DialectClass) const override {
    return DialectClass == TDialectA::StaticMeta() ? A : nullptr;
  }
  TSQLDialect* GetSQLDialectByName(const String& Name) const override {
    if (Sys::UpperCase(Name) == u"A") return A;
    throw CreateFmt<EEntityComponentException>(nullptr, ProviderMsg::SInvalidSQLDialect, Name);
  }
  TSQLDialect* A = reinterpret_cast<TSQLDialect*>(&Marker);
  int Marker = 0;
};

class DataProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Provider = Sys::Make<TFakeProvider>(nullptr);
    Conn = Fake(Provider->CreateConnection());
    Saved = SQLDialectLookup();
    SetSQLDialectLookup(&Lookup);
  }
  void TearDown() override {
    SetSQLDialectLookup(Saved);
    if (Conn) Conn->Free();
    Provider->Free();
  }
  const ISQLDialectLookup* Saved = nullptr;
  TLog TakeLog() {
    TLog l;
    l.swap(Provider->State.Log);
    return l;
  }

  TTestDialectLookup Lookup;
  TFakeProvider* Provider = nullptr;
  TFakeConnection* Conn = nullptr;
};

}  // namespace

TEST(DataProviderClassTest, TheBaseAnswersTheDefaultRolesAndAssertsTheRest) {
  const TDataProviderMeta* base = TDataProvider::StaticMeta();
  EXPECT_EQ(base->GetParameterProviderClass(), TParameterProvider::StaticMeta());
  EXPECT_EQ(base->GetFieldProviderClass(), TFieldProvider::StaticMeta());
  EXPECT_EQ(base->GetParamsClass(), TFRParams::StaticClass());
  struct Case {
    const char16_t* Name;
    std::function<void()> Call;
  };
  const Case cases[] = {
      {u"GetConnectionProviderClass", [&] { base->GetConnectionProviderClass(); }},
      {u"GetTransactionProviderClass", [&] { base->GetTransactionProviderClass(); }},
      {u"GetQueryProviderClass", [&] { base->GetQueryProviderClass(); }},
      {u"GetStoredProcProviderClass", [&] { base->GetStoredProcProviderClass(); }},
      {u"GetScriptProviderClass", [&] { base->GetScriptProviderClass(); }},
      {u"ProviderName", [&] { base->ProviderName(); }},
      {u"MultiDialect", [&] { base->MultiDialect(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.Name).ToUtf8());
    const String m = MessageOf<Sys::EAssertionFailed>(c.Call);
    EXPECT_EQ(m.View().substr(0, m.View().find(u" (")),
              u"The method TDataProvider." + std::u16string(c.Name) + u" must be overriden");
  }
  // A provider class is made through its class reference.
  TDataProvider* p = TFakeProvider::StaticMeta()->Create(nullptr);
  EXPECT_EQ(p->ProviderClass()->ProviderName(), u"Fake");
  EXPECT_TRUE(p->ProviderClass()->MultiDialect());
  p->Free();
}

TEST(DataProviderClassTest, AForgottenQueryClassFailsWhenTheFirstQueryIsMade) {
  auto* provider = Sys::Make<TPartialProvider>(nullptr);
  TConnectionProvider* c = provider->CreateConnection();
  // The parameter and field roles come from the base.
  EXPECT_EQ(c->ParameterProvider()->ClassType(), TParameterProvider::StaticClass());
  EXPECT_EQ(c->FieldProvider()->ClassType(), TFieldProvider::StaticClass());
  const String m = MessageOf<Sys::EAssertionFailed>([&] { c->CreateQuery(); });
  EXPECT_EQ(m.View().substr(0, m.View().find(u" (")), u"The method TDataProvider.GetQueryProviderClass must be overriden");
  EXPECT_THROW(c->DefaultCommand(), Sys::EAssertionFailed);
  c->Free();
  provider->Free();
}

TEST_F(DataProviderTest, RoleObjectsAreMadeOnceAndFreedByTheConnection) {
  EXPECT_EQ(TakeLog(), (TLog{"+Parameters!", "+Fields!"}));
  EXPECT_EQ(Conn->DataProvider(), Provider);
  EXPECT_TRUE(Conn->LoginPrompt());
  EXPECT_EQ(Conn->ParameterProvider()->Connection(), Conn);

  TTransactionProvider* t = Conn->DefaultTransaction();
  EXPECT_EQ(Conn->DefaultTransaction(), t);
  TQueryProvider* q = Conn->DefaultCommand();
  EXPECT_EQ(Conn->DefaultCommand(), q);
  EXPECT_EQ(Conn->DefaultStoredProc(), Conn->DefaultStoredProc());
  EXPECT_EQ(Conn->DefaultScript(), Conn->DefaultScript());
  EXPECT_EQ(TakeLog(), (TLog{"+Transaction", "+Query", "+StoredProc", "+Script"}));

  // Objects of the create operations belong to the caller.
  TQueryProvider* own = Conn->CreateQuery();
  EXPECT_NE(own, q);
  own->Free();
  EXPECT_EQ(TakeLog(), (TLog{"+Query", "-Query!"}));

  // The connection frees stored procedure, query, transaction, script, then
  // the parameter and field objects; it does not disconnect.
  Conn->Open = true;
  TLog outside;
  Provider->State.Mirror = &outside;
  Conn->Free();
  Conn = nullptr;
  EXPECT_EQ(outside, (TLog{"~Connection!", "-StoredProc!", "-Query!", "-Transaction!", "-Script!", "-Parameters!",
                           "-Fields!"}));
}

TEST_F(DataProviderTest, EveryPublicOperationRunsUnderTheConnectionLock) {
  TakeLog();
  Conn->SetConnectionString(u"Database=x");
  Conn->SetDialectName(u" A ");
  EXPECT_EQ(Conn->DialectName(), u"A");
  Conn->Connect();
  TTransactionProvider* t = Conn->DefaultTransaction();
  t->Start();
  EXPECT_TRUE(t->Active());
  t->Commit();
  t->Start();
  t->Rollback();
  TFRParams params;
  Conn->DefaultCommand()->Execute(u"UPDATE T SET A = 1", &params);
  Conn->DefaultCommand()->Open(u"SELECT 1", &params, nullptr);
  Conn->DefaultStoredProc()->Execute(u"P", &params);
  Conn->DefaultScript()->Execute(u"CREATE TABLE T (A INT)");
  Conn->Disconnect();
  for (const std::string& line : TakeLog()) {
    SCOPED_TRACE(line);
    // Role objects are made under the lock too; only their frees are not.
    EXPECT_NE(line.back(), '!');
  }
}

TEST_F(DataProviderTest, ConnectionStringChangesDisconnectAndForgetTheDialect) {
  Conn->SetDialectName(u"A");
  Conn->SetConnectionString(u"Database=x");
  Conn->Connect();
  EXPECT_TRUE(Conn->Connected());
  EXPECT_EQ(Conn->Dialect(), Lookup.A);
  TakeLog();

  Conn->SetConnectionString(u"Database=x");  // the same text: nothing
  EXPECT_TRUE(Conn->Connected());
  EXPECT_EQ(TakeLog(), TLog{});

  Conn->SetConnectionString(u"Database=y");
  EXPECT_FALSE(Conn->Connected());
  EXPECT_EQ(TakeLog(), (TLog{"Close", "String Database=y"}));
  EXPECT_EQ(Conn->ConnectionString(), u"Database=y");
}

TEST_F(DataProviderTest, ConnectNeedsAConnectionStringAndRunsOnce) {
  Conn->SetDialectName(u"A");
  EXPECT_EQ(MessageOf<EProviderException>([&] { Conn->Connect(); }),
            u"[TFakeConnection]\r\n\r\nThe connection string is not specified");
  Conn->SetConnectionString(u"Database=x");
  TakeLog();
  Conn->Connect();
  Conn->Connect();  // connected already: nothing
  EXPECT_EQ(TakeLog(), (TLog{"LoginPrompt 1", "Open"}));

  // With a connection string the connect step always runs; clearing and
  // restoring the dialect name disconnects on the way.
  Conn->SetLoginPrompt(false);
  Conn->Connect(u"Database=x");
  EXPECT_EQ(TakeLog(), (TLog{"Close", "Close", "LoginPrompt 0", "Open"}));
  // The dialect name survives a new connection string that names none.
  Conn->Connect(u"Database=z");
  EXPECT_EQ(Conn->DialectName(), u"A");
}

TEST_F(DataProviderTest, TheDialectManagerAnswersTheConnectionsAfterStartUp) {
  // The start-up installed the manager's lookup; the fixture replaced it.
  EXPECT_EQ(Saved, DialectManagerLookup());
  SetSQLDialectLookup(DialectManagerLookup());
  SQLDialectManager()->RegisterSQLDialect(TDialectA::StaticMeta());
  Conn->SetDialectName(u"a");
  EXPECT_EQ(Conn->Dialect(), SQLDialectManager()->FindSQLDialectByClass(TDialectA::StaticMeta()));
  // A class without its own instance finds the dialect registered under its name.
  EXPECT_EQ(DialectManagerLookup()->FindSQLDialectByClass(TDialectB::StaticMeta()), nullptr);
  Conn->SetDialectName(u"B");
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { Conn->Dialect(); }),
            u"[TSQLDialectManager]\r\n\r\nInvalid SQL dialect: B");
  SQLDialectManager()->UnRegisterSQLDialect(TDialectA::StaticMeta());
}

TEST_F(DataProviderTest, TheDialectComesFromTheConnectionElseFromItsName) {
  Conn->SetConnectionString(u"Database=x");
  // No name, no implied class.
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { Conn->Connect(); }), u"Invalid SQL dialect: ");
  Conn->SetDialectName(u"Nope");
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { Conn->Dialect(); }), u"Invalid SQL dialect: Nope");
  EXPECT_FALSE(Conn->Connected());

  // An implied class wins over the name, on every read.
  Provider->State.ImpliedDialect = TDialectA::StaticMeta();
  EXPECT_EQ(Conn->Dialect(), Lookup.A);
  // An implied class without a registered dialect falls back to the name.
  Provider->State.ImpliedDialect = TDialectB::StaticMeta();
  Conn->SetDialectName(u"a");
  EXPECT_EQ(Conn->Dialect(), Lookup.A);

  // Without a dialect registry no name is known.
  SetSQLDialectLookup(nullptr);
  Conn->SetDialectName(u"A");
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { Conn->Dialect(); }),
            u"[TFakeConnection]\r\n\r\nInvalid SQL dialect: A");
}

TEST_F(DataProviderTest, LineBreakPairsBecomeBlanksOutsideLiteralsAndComments) {
  struct Case {
    const char16_t* In;
    const char16_t* Out;
  };
  const Case cases[] = {
      {u"SELECT A\r\nFROM T", u"SELECT A FROM T"},
      {u"A\r\n\r\nB", u"A  B"},
      {u"A\nB\rC", u"A\nB\rC"},  // lone breaks stay
      {u"SELECT 'x\r\ny'\r\nFROM T", u"SELECT 'x\r\ny' FROM T"},
      {u"SELECT \"a\r\nb\", 'it''s\r\n'\r\nFROM T", u"SELECT \"a\r\nb\", 'it''s\r\n' FROM T"},
      {u"SELECT A -- note\r\nFROM T\r\nWHERE B = 1", u"SELECT A -- note\r\nFROM T WHERE B = 1"},
      {u"SELECT `a\r\nb`\r\n", u"SELECT `a\r\nb` "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.In).ToUtf8());
    EXPECT_EQ(ReplaceLineBreaks(c.In), c.Out);
  }
  // The query sends the replaced text; a script keeps its line breaks.
  Conn->DefaultCommand()->Execute(u"SELECT 1\r\nFROM T", nullptr);
  EXPECT_EQ(static_cast<TFakeQuery*>(Conn->DefaultCommand())->SQL, u"SELECT 1 FROM T");
  // A statement hands over its own text.
  Sys::Ref<ISQLStatement> statement(Sys::Make<TSQLStatement>(u"SELECT 2\r\nFROM T"));
  Conn->DefaultCommand()->Execute(statement.Get());
  EXPECT_EQ(static_cast<TFakeQuery*>(Conn->DefaultCommand())->SQL, u"SELECT 2 FROM T");
  TakeLog();
  Conn->DefaultScript()->Execute(u"A;\r\nB;");
  EXPECT_EQ(TakeLog(), (TLog{"+Script", "Script A;\r\nB;", "RunScript"}));
}

TEST_F(DataProviderTest, QueriesWriteInputsAndReadBackOutputs) {
  TFRParams params;
  TFRParam* in = params.Add();
  in->SetName(u"a");
  in->SetParamType(Data::TParamType::ptInput);
  in->SetDataType(DataTypes::Integer);
  in->Value()->SetAsInteger(5);
  TFRParam* io = params.Add();
  io->SetName(u"b");
  io->SetParamType(Data::TParamType::ptInputOutput);
  io->SetDataType(DataTypes::String);
  io->Value()->SetAsString(u"in");
  TFRParam* out = params.Add();
  out->SetName(u"c");
  out->SetParamType(Data::TParamType::ptOutput);
  out->SetDataType(DataTypes::Double);
  out->Value()->SetAsDouble(1.5);
  TFRParam* nul = params.Add();
  nul->SetName(u"d");
  nul->SetParamType(Data::TParamType::ptInput);
  nul->SetDataType(DataTypes::Integer);

  Data::TParams* sent = nullptr;
  Provider->State.Outputs = [&](Data::TParams* p) {
    sent = p;
    EXPECT_EQ(p->ParamByName(u"a")->AsInteger(), 5);
    EXPECT_EQ(p->ParamByName(u"b")->AsString(), u"in");
    // An output parameter is typed, never written.
    EXPECT_EQ(p->ParamByName(u"c")->DataType(), Data::TFieldType::ftFloat);
    EXPECT_TRUE(p->ParamByName(u"c")->IsNull());
    EXPECT_EQ(p->ParamByName(u"c")->ParamType(), Data::TParamType::ptOutput);
    // A null input is cleared on the platform side.
    EXPECT_TRUE(p->ParamByName(u"d")->IsNull());
    EXPECT_EQ(p->ParamByName(u"d")->DataType(), Data::TFieldType::ftInteger);
    p->ParamByName(u"a")->SetAsInteger(99);
    p->ParamByName(u"b")->SetAsString(u"out");
    p->ParamByName(u"c")->SetAsFloat(2.25);
  };
  Conn->DefaultCommand()->Execute(u"CALL X(:a, :b, :c, :d)", &params);
  ASSERT_NE(sent, nullptr);
  // Inputs keep their values; in-out and output parameters are overwritten.
  EXPECT_EQ(in->Value()->AsInteger(), 5);
  EXPECT_EQ(io->Value()->AsString(), u"out");
  EXPECT_EQ(out->Value()->AsDouble(), 2.25);
  EXPECT_FALSE(nul->Value()->HasValue());

  // The stored procedure takes its name and runs the same transfer.
  auto* proc = static_cast<TFakeStoredProc*>(Conn->DefaultStoredProc());
  proc->Params.CreateParam(Data::TFieldType::ftUnknown, u"c", Data::TParamType::ptOutput);
  Provider->State.Outputs = [](Data::TParams* p) { p->ParamByName(u"c")->SetAsFloat(7.5); };
  TakeLog();
  proc->Execute(u"PROC1", &params);
  EXPECT_EQ(out->Value()->AsDouble(), 7.5);
  EXPECT_EQ(TakeLog(), (TLog{"SetName PROC1", "ExecProc PROC1"}));
}

TEST_F(DataProviderTest, ParametersTheTextLacksAreSkippedOrFilledFromTheReturnedRow) {
  TFRParams params;
  TFRParam* key = params.Add();  // listed by the statement, not in its text
  key->SetName(u"key0");
  key->SetParamType(Data::TParamType::ptInput);
  key->SetDataType(DataTypes::Integer);
  key->Value()->SetAsInteger(1);
  TFRParam* id = params.Add();  // a RETURNING value
  id->SetName(u"return0");
  id->SetParamType(Data::TParamType::ptOutput);
  id->SetDataType(DataTypes::Int64);
  TFRParam* name = params.Add();
  name->SetName(u"return1");
  name->SetParamType(Data::TParamType::ptOutput);
  name->SetDataType(DataTypes::String);

  Provider->State.Rows = [](TestDb::TTestDataSet* ds) {
    ds->FieldDefs()->Add(u"ID", Data::TFieldType::ftLargeint);
    ds->FieldDefs()->Add(u"NAME", Data::TFieldType::ftString, 10);
    ds->Open();
    ds->AppendRecord({Sys::Variant(int64_t{42}), Sys::Variant(String(u"new"))});
    ds->AppendRecord({Sys::Variant(int64_t{43}), Sys::Variant(String(u"other"))});
  };
  Conn->DefaultCommand()->Open(u"INSERT INTO T (NAME) VALUES ('x') RETURNING ID, NAME", &params, nullptr);
  EXPECT_EQ(id->Value()->AsInt64(), 42);
  EXPECT_EQ(name->Value()->AsString(), u"new");
  EXPECT_EQ(key->Value()->AsInteger(), 1);

  // Without rows the outputs stay as they were.
  Provider->State.Rows = nullptr;
  id->Value()->SetAsInt64(5);
  Conn->DefaultCommand()->Execute(u"DELETE FROM T", &params);
  EXPECT_EQ(id->Value()->AsInt64(), 5);
}

TEST(DataProviderHelperTest, SplitNameValueTrimsBothSidesOfTheFirstEqualsSign) {
  struct Case {
    const char16_t* Text;
    const char16_t* Name;
    const char16_t* Value;
  };
  const Case cases[] = {
      {u" Driver = Sqlite ", u"Driver", u"Sqlite"},
      {u"A=b=c", u"A", u"b=c"},
      {u"=x", u"", u"x"},
      {u"NoEquals", u"", u""},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    String n = u"old", v = u"old";
    SplitNameValue(c.Text, n, v);
    EXPECT_EQ(n, c.Name);
    EXPECT_EQ(v, c.Value);
  }
}
