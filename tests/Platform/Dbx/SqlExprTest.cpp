// The dbExpress-like components on the built-in SQLite driver: driver and
// named-connection side effects, errors, foreign keys, several statements
// in one text, transactions, the bidirectional data set and the
// unidirectional one.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Data.DB.Fields.h"
#include "Dbx.ConnectionFactory.h"
#include "Dbx.SqlExpr.h"
#include "Dbx.Sqlite.h"
#include "Platform/DbRoads.h"
#include "Sys.Classes.h"

namespace {

using DbRoads::TOwned;
using TestSupport::MessageOf;

class SqlExprTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FConnection.SetDriverName(u"Sqlite");
    FConnection.Params()->SetValues(u"Database", FFolder.File("t.db3"));
    FQuery->SetSQLConnection(&FConnection);
  }
  void Sql(const char16_t* text) { FQuery->SQL()->SetText(text); }

  TestSupport::TTempFolder FFolder;
  Dbx::TSQLConnection FConnection;
  TOwned<Dbx::TSQLQuery> FQuery{Sys::Make<Dbx::TSQLQuery>()};
};

TEST_F(SqlExprTest, DriverAndConnectionNamesSetTheirParameters) {
  Dbx::TSQLConnection c;
  c.SetDriverName(u"Sqlite");
  c.Params()->SetValues(u"Database", u"x.db3");
  c.SetDriverName(u"Other");  // another driver: its parameters start empty
  EXPECT_EQ(c.Params()->Count(), 0);
  c.SetVendorLib(u"libnothing.so");  // stored, never loaded
  EXPECT_EQ(c.VendorLib(), u"libnothing.so");

  Sys::TStringList file;
  file.SetText(u"; named connections\r\n[Demo]\r\nDriverName=Sqlite\r\nDatabase=" + FFolder.File("demo.db3") +
               u"\r\nVendorLib=\r\n[Other]\r\nDriverName=Elsewhere\r\n");
  file.SaveToFile(FFolder.File("connections.ini"));
  Dbx::TDBXConnectionFactory::SetConnectionsFolder(TestSupport::S(FFolder.Path().string().c_str()));
  c.SetConnectionName(u"demo");
  EXPECT_EQ(c.DriverName(), u"Sqlite");
  EXPECT_EQ(c.Params()->Values(u"Database"), FFolder.File("demo.db3"));
  c.Open();
  EXPECT_TRUE(c.Connected());

  std::unique_ptr<Dbx::TDBXProperties> driver(
      Dbx::TDBXConnectionFactory::GetConnectionFactory()->GetConnectionDriver(u"Other"));
  EXPECT_EQ(driver->GetValue(u"DriverName"), u"Elsewhere");
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { c.SetConnectionName(u"Missing"); }),
            u"Connection 'Missing' is not defined in " + FFolder.File("connections.ini"));
  Dbx::TDBXConnectionFactory::SetConnectionsFolder(Sys::String());
}

TEST_F(SqlExprTest, ConnectionErrorsSayWhatIsMissing) {
  Dbx::TSQLConnection c;
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { c.Open(); }), u"Missing DriverName property");
  c.SetDriverName(u"Oracle");
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { c.Open(); }), u"Unknown driver: Oracle. The built-in drivers are Sqlite and Firebird");
  c.SetDriverName(u"Sqlite");
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { c.Open(); }), u"Missing Database parameter");
  EXPECT_FALSE(c.Connected());
}

TEST_F(SqlExprTest, ForeignKeysAreEnforced) {
  FConnection.ExecuteDirect(u"CREATE TABLE dept (id INTEGER PRIMARY KEY)");
  FConnection.ExecuteDirect(u"CREATE TABLE emp (id INTEGER PRIMARY KEY, dept INTEGER REFERENCES dept(id))");
  FConnection.ExecuteDirect(u"INSERT INTO dept VALUES (1)");
  FConnection.ExecuteDirect(u"INSERT INTO emp VALUES (1, 1)");
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { FConnection.ExecuteDirect(u"DELETE FROM dept"); }),
            u"FOREIGN KEY constraint failed");
}

TEST_F(SqlExprTest, SeveralStatementsRunInOrderAndTheLastResultSetAnswers) {
  Sql(u"CREATE TABLE t (id INTEGER, name VARCHAR(10), at DATE);"
      u"INSERT INTO t VALUES (1, :n, :d); INSERT INTO t VALUES (2, 'b', NULL);"
      u"SELECT 'first'; SELECT id, name, at FROM t WHERE id >= :low ORDER BY id");
  ASSERT_EQ(FQuery->Params()->Count(), 3);
  FQuery->ParamByName(u"n")->SetAsString(u"a'; DROP TABLE t; --");  // a value, never text
  FQuery->ParamByName(u"d")->SetAsDate(Sys::EncodeDate(2024, 2, 29));
  FQuery->ParamByName(u"low")->SetAsInteger(1);
  FQuery->Open();
  EXPECT_EQ(FQuery->RecordCount(), 2);
  EXPECT_EQ(FQuery->Fields()->Count(), 3);
  EXPECT_EQ(FQuery->FieldByName(u"at")->DataType(), Data::TFieldType::ftDate);
  // Bidirectional: the whole answer is in memory.
  FQuery->Last();
  EXPECT_EQ(FQuery->FieldByName(u"id")->AsInteger(), 2);
  EXPECT_TRUE(FQuery->FieldByName(u"at")->IsNull());
  FQuery->Prior();
  EXPECT_EQ(FQuery->FieldByName(u"name")->AsString(), u"a'; DROP TABLE t; --");
  EXPECT_EQ(FQuery->FieldByName(u"at")->AsDateTime(), Sys::EncodeDate(2024, 2, 29));
  EXPECT_TRUE(FQuery->Bof() || FQuery->RecNo() == 1);
  FQuery->Close();

  Sql(u"UPDATE t SET name = 'c' WHERE id > :id");
  FQuery->ParamByName(u"id")->SetAsInteger(0);
  EXPECT_EQ(FQuery->ExecSQL(), 2);
  Sql(u"SELECT * FROM t WHERE id = :missing");
  FQuery->SetParamCheck(false);
  Sql(u"SELECT * FROM t WHERE id = :other");
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { FQuery->Open(); }), u"Parameter 'other' not found");
  Sql(u"DELETE FROM t");
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { FQuery->Open(); }), u"Cursor not returned from Query");
}

// A text run again reuses its prepared statement: the run must still see
// the table as it is now, and a failed run must not spoil the next one.
TEST_F(SqlExprTest, ARepeatedTextSeesTheCurrentTableAndSurvivesAFailedRun) {
  FConnection.ExecuteDirect(u"CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER)");
  FConnection.ExecuteDirect(u"INSERT INTO t VALUES (1, 10)");
  Sql(u"SELECT * FROM t");
  FQuery->Open();
  EXPECT_EQ(FQuery->Fields()->Count(), 2);
  EXPECT_EQ(FQuery->FieldByName(u"v")->AsInteger(), 10);
  FQuery->Close();
  // The same text after the table was made again with other columns.
  FConnection.ExecuteDirect(u"DROP TABLE t");
  FConnection.ExecuteDirect(u"CREATE TABLE t (id INTEGER PRIMARY KEY, v VARCHAR(5), w DATE)");
  FConnection.ExecuteDirect(u"INSERT INTO t VALUES (1, 'abc', NULL)");
  FQuery->Open();
  EXPECT_EQ(FQuery->Fields()->Count(), 3);
  EXPECT_EQ(FQuery->FieldByName(u"v")->AsString(), u"abc");
  EXPECT_EQ(FQuery->FieldByName(u"w")->DataType(), Data::TFieldType::ftDate);
  FQuery->Close();

  Sql(u"INSERT INTO t (id, v) VALUES (:id, 'x')");
  FQuery->ParamByName(u"id")->SetAsInteger(2);
  EXPECT_EQ(FQuery->ExecSQL(), 1);
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { FQuery->ExecSQL(); }), u"UNIQUE constraint failed: t.id");
  FQuery->ParamByName(u"id")->SetAsInteger(3);
  EXPECT_EQ(FQuery->ExecSQL(), 1);
  // Nothing the kept statements hold stops a table from being dropped.
  FConnection.ExecuteDirect(u"DROP TABLE t");
}

// A text run again binds its markers to the parameters found by name the
// first time, as long as the parameter list is the one they were found in.
TEST_F(SqlExprTest, ARepeatedTextFindsItsParametersAgainAfterTheListChanged) {
  FConnection.ExecuteDirect(u"CREATE TABLE t (a INTEGER, b INTEGER)");
  Sql(u"INSERT INTO t VALUES (:a, :b)");
  FQuery->ParamByName(u"a")->SetAsInteger(1);
  FQuery->ParamByName(u"b")->SetAsInteger(2);
  EXPECT_EQ(FQuery->ExecSQL(), 1);
  // The same text, the list made anew in the other order and case.
  Data::TParams* params = FQuery->Params();
  params->Clear();
  params->CreateParam(Data::TFieldType::ftInteger, u"B", Data::TParamType::ptInput)->SetAsInteger(4);
  params->CreateParam(Data::TFieldType::ftInteger, u"A", Data::TParamType::ptInput)->SetAsInteger(3);
  EXPECT_EQ(FQuery->ExecSQL(), 1);
  // A parameter renamed in place no longer answers for its marker.
  params->Items(0)->SetName(u"c");
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { FQuery->ExecSQL(); }), u"Parameter 'b' not found");
  params->Items(0)->SetName(u"b");
  params->Items(0)->SetAsInteger(6);
  params->Items(1)->SetAsInteger(5);
  EXPECT_EQ(FQuery->ExecSQL(), 1);
  Sql(u"SELECT a, b FROM t ORDER BY a");
  FQuery->Open();
  for (int a : {1, 3, 5}) {
    SCOPED_TRACE(a);
    EXPECT_EQ(FQuery->FieldByName(u"a")->AsInteger(), a);
    EXPECT_EQ(FQuery->FieldByName(u"b")->AsInteger(), a + 1);
    FQuery->Next();
  }
  EXPECT_TRUE(FQuery->Eof());
}

// With ParamCheck off the list is the caller's and may hold two parameters
// of one name: a marker binds the first of them (the one ParamByName
// finds), whichever parameter stands at the place of the marker's name.
TEST_F(SqlExprTest, AMarkerBindsTheFirstParameterOfItsName) {
  FQuery->SetParamCheck(false);
  const struct {
    const char* Name;
    std::vector<std::pair<const char16_t*, int>> Params;
    const char16_t* Text;
  } cases[] = {
      {"a later one of the name at the marker's place", {{u"a", 1}, {u"a", 2}, {u"b", 3}}, u"SELECT :b, :a"},
      {"in another case", {{u"a", 1}, {u"A", 2}, {u"b", 3}}, u"SELECT :B, :A"},
      {"the first of the name at its place", {{u"b", 3}, {u"a", 1}, {u"a", 2}}, u"SELECT :b, :a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FQuery->Params()->Clear();
    for (const auto& [name, value] : c.Params)
      FQuery->Params()->CreateParam(Data::TFieldType::ftInteger, name, Data::TParamType::ptInput)->SetAsInteger(value);
    Sql(c.Text);
    FQuery->Open();
    EXPECT_EQ(FQuery->Fields()->Fields(0)->AsInteger(), 3);
    EXPECT_EQ(FQuery->Fields()->Fields(1)->AsInteger(), 1);
    FQuery->Close();
  }
}

// A text of more than 16 names whose list stands in the reverse order and
// the other case: every marker (the first, the last and each between,
// their first letters spanning the alphabet) finds its own parameter by
// name, as the list's index of names answers.
TEST_F(SqlExprTest, ManyMarkersFindTheirParametersInAListOfAnotherOrderAndCase) {
  FQuery->SetParamCheck(false);
  const std::vector<Sys::String> names = DbRoads::SpanningNames(27);
  const std::vector<Sys::String> other = DbRoads::SpanningNames(27, true);
  for (int i = 26; i >= 0; --i)
    FQuery->Params()->CreateParam(Data::TFieldType::ftInteger, other[i], Data::TParamType::ptInput)->SetAsInteger(i);
  Sys::String text = u"SELECT ";
  for (int i = 0; i < 27; ++i) text += (i ? u", :" : u":") + names[i];
  Sql(text.c_str());
  FQuery->Open();
  ASSERT_EQ(FQuery->Fields()->Count(), 27);
  for (int i = 0; i < 27; ++i) {
    SCOPED_TRACE(names[i].ToUtf8());
    EXPECT_EQ(FQuery->Fields()->Fields(i)->AsInteger(), i);
  }
}

TEST_F(SqlExprTest, TransactionsCommitRollBackAndRollBackWhenFreedOpen) {
  FConnection.ExecuteDirect(u"CREATE TABLE t (id INTEGER)");
  auto count = [&] {
    Sql(u"SELECT COUNT(*) AS n FROM t");
    FQuery->Open();
    const int n = FQuery->FieldByName(u"n")->AsInteger();
    FQuery->Close();
    return n;
  };
  Dbx::TDBXTransaction* t = FConnection.BeginTransaction();
  EXPECT_TRUE(FConnection.InTransaction());
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { FConnection.BeginTransaction(); }),
            u"A transaction is already active");
  FConnection.ExecuteDirect(u"INSERT INTO t VALUES (1)");
  FConnection.CommitFreeAndNil(t);
  EXPECT_EQ(t, nullptr);
  EXPECT_FALSE(FConnection.InTransaction());

  t = FConnection.BeginTransaction();
  FConnection.ExecuteDirect(u"INSERT INTO t VALUES (2)");
  FConnection.RollbackFreeAndNil(t);
  EXPECT_EQ(count(), 1);

  t = FConnection.BeginTransaction();
  FConnection.ExecuteDirect(u"INSERT INTO t VALUES (3)");
  delete t;  // freed while open: rolled back
  EXPECT_FALSE(FConnection.InTransaction());
  EXPECT_EQ(count(), 1);
}

TEST_F(SqlExprTest, StoredProceduresAreRefusedBySqlite) {
  TOwned<Dbx::TSQLStoredProc> sp(Sys::Make<Dbx::TSQLStoredProc>());
  sp->SetSQLConnection(&FConnection);
  sp->SetStoredProcName(u"anything");
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { sp->ExecProc(); }), u"The Sqlite driver has no stored procedures");
}

// The typed getters read the row's cell directly; they must answer what
// the field's native buffer holds: a text cut at a NUL, whole numbers of
// every width, null as null.
TEST_F(SqlExprTest, TypedGettersReadTheCellAsTheNativeBufferHoldsIt) {
  Sql(u"CREATE TABLE t (id INTEGER, big BIGINT, small SMALLINT, x REAL, name VARCHAR(4));"
      u"INSERT INTO t VALUES (1, 9000000000, -7, 2.5, 'abcdefgh');"
      u"INSERT INTO t VALUES (2, NULL, NULL, NULL, 'ab' || char(0) || 'c');"
      u"INSERT INTO t VALUES (3, 0, 0, 0, 'xy');"
      u"SELECT id, big, small, x, name FROM t ORDER BY id");
  FQuery->Open();
  Data::TField* big = FQuery->FieldByName(u"big");
  Data::TField* small = FQuery->FieldByName(u"small");
  Data::TField* x = FQuery->FieldByName(u"x");
  Data::TField* name = FQuery->FieldByName(u"name");
  EXPECT_EQ(big->AsLargeInt(), 9000000000);
  EXPECT_EQ(small->AsInteger(), -7);
  EXPECT_EQ(x->AsFloat(), 2.5);
  EXPECT_EQ(name->AsString(), u"abcdefgh");
  FQuery->Next();
  EXPECT_TRUE(big->IsNull());
  EXPECT_EQ(big->AsLargeInt(), 0);
  EXPECT_EQ(small->AsInteger(), 0);
  EXPECT_EQ(x->AsFloat(), 0.0);
  EXPECT_EQ(name->AsString(), u"ab");
  FQuery->Next();
  EXPECT_FALSE(big->IsNull());
  EXPECT_EQ(name->AsWideString(), Sys::WideString(u"xy"));
}

// A step forward that nothing hears takes a short road; whatever listens
// (a scroll handler, a data source, a descendant's hook) hears every step,
// and every road leaves the query where the general one does.
class TScrollCountingQuery : public Dbx::TSQLQuery {
 public:
  int Scrolls = 0;

 protected:
  void DoAfterScroll() override {
    ++Scrolls;
    Dbx::TSQLQuery::DoAfterScroll();
  }
};

// Quiet steps are declared per class: a descendant declared as a class of
// its own does not take them over, whatever it overrides, and hears every
// step of Next (as does one declared without a class macro, above).
class TDeclaredScrollCountingQuery : public Dbx::TSQLQuery {
  SYS_CLASS(TDeclaredScrollCountingQuery, Dbx::TSQLQuery)
 public:
  using TSQLQuery::TSQLQuery;
  int Scrolls = 0;

 protected:
  void DoAfterScroll() override {
    ++Scrolls;
    Dbx::TSQLQuery::DoAfterScroll();
  }
};

TEST_F(SqlExprTest, OnlyTheClassThatDeclaresQuietStepsTakesThem) {
  EXPECT_TRUE(Dbx::TSQLQuery::StaticMeta()->StepsQuietly());
  EXPECT_FALSE(Data::TDataSet::StaticMeta()->StepsQuietly());
  EXPECT_FALSE(Dbx::TCustomSQLDataSet::StaticMeta()->StepsQuietly());
  EXPECT_FALSE(TDeclaredScrollCountingQuery::StaticMeta()->StepsQuietly());
}

TEST_F(SqlExprTest, NextLeavesTheSamePositionAndEventsWhoeverListens) {
  FConnection.ExecuteDirect(u"CREATE TABLE t (id INTEGER, name VARCHAR(5))");
  FConnection.ExecuteDirect(u"INSERT INTO t VALUES (1, 'a'), (2, NULL), (3, 'c')");
  enum class TListener { None, AfterScroll, Source, Descendant, DeclaredDescendant };
  for (const bool uni : {true, false})
    for (const TListener listener : {TListener::None, TListener::AfterScroll, TListener::Source, TListener::Descendant,
                                     TListener::DeclaredDescendant}) {
      SCOPED_TRACE(std::to_string(uni) + "/" + std::to_string(static_cast<int>(listener)));
      TOwned<TScrollCountingQuery> descendant{Sys::Make<TScrollCountingQuery>()};
      TOwned<TDeclaredScrollCountingQuery> declared{Sys::Make<TDeclaredScrollCountingQuery>(nullptr)};
      Dbx::TSQLQuery* q = listener == TListener::Descendant           ? descendant.get()
                          : listener == TListener::DeclaredDescendant ? declared.get()
                                                                      : FQuery.get();
      q->SetSQLConnection(&FConnection);
      q->SetUniDirectional(uni);
      q->SQL()->SetText(u"SELECT id, name FROM t ORDER BY id");
      int heard = 0;
      TOwned<Data::TDataSource> source{Sys::Make<Data::TDataSource>(nullptr)};
      if (listener == TListener::AfterScroll) q->SetAfterScroll(Data::TDataSetNotifyEvent([&](Data::TDataSet*) { ++heard; }));
      if (listener == TListener::Source) {
        source->SetDataSet(q);
        source->SetOnDataChange(Data::TDataChangeEvent([&](Sys::TObject*, Data::TField*) { ++heard; }));
      }
      q->Open();
      heard = descendant->Scrolls = declared->Scrolls = 0;  // the open's own scroll event
      std::u16string seen;
      for (int recNo = 1; recNo <= 3; ++recNo) {
        ASSERT_FALSE(q->Eof());
        EXPECT_EQ(q->Bof(), recNo == 1);
        EXPECT_EQ(q->RecNo(), recNo);
        EXPECT_EQ(q->State(), Data::TDataSetState::dsBrowse);
        EXPECT_EQ(q->FieldByName(u"id")->AsInteger(), recNo);
        seen += q->FieldByName(u"name")->IsNull() ? u"-" : q->FieldByName(u"name")->AsString().c_str();
        q->Next();
      }
      EXPECT_TRUE(q->Eof());
      EXPECT_FALSE(q->Bof());
      EXPECT_EQ(seen, u"a-c");
      // At the end the data set stays on the last row.
      EXPECT_EQ(q->RecNo(), 3);
      EXPECT_EQ(q->FieldByName(u"id")->AsInteger(), 3);
      q->Next();
      EXPECT_TRUE(q->Eof());
      // Each Next that moved or met the end is heard; one at the end is not.
      const int expected = listener == TListener::None ? 0 : 3;
      EXPECT_EQ(listener == TListener::Descendant           ? descendant->Scrolls
                : listener == TListener::DeclaredDescendant ? declared->Scrolls
                                                            : heard,
                expected);
      q->First();
      EXPECT_EQ(q->FieldByName(u"id")->AsInteger(), 1);
      EXPECT_FALSE(q->Eof());
      q->Close();
      q->SetAfterScroll(Data::TDataSetNotifyEvent());
      source->SetDataSet(nullptr);
    }
}

// The query serves its active record's cells whole, the very cells its
// fields read; with no record at hand (past the last row, closed) none.
TEST_F(SqlExprTest, TheQueryServesItsRowCells) {
  for (const bool uni : {false, true}) {
    SCOPED_TRACE(uni);
    FQuery->SetUniDirectional(uni);
    Sql(u"SELECT 1 AS a, 'x' AS b UNION ALL SELECT 2, 'y'");
    FQuery->Open();
    const Data::TRowCells* cells = FQuery->RowCells();
    ASSERT_NE(cells, nullptr);
    std::size_t count = 9;
    const Sys::Variant* row = cells->BrowseCells(count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(row, FQuery->FieldCell(FQuery->FieldByName(u"a")));
    EXPECT_EQ(row + 1, FQuery->FieldCell(FQuery->FieldByName(u"b")));
    FQuery->Next();
    EXPECT_EQ(cells->BrowseCells(count) + 1, FQuery->FieldCell(FQuery->FieldByName(u"b")));
    EXPECT_EQ(FQuery->FieldByName(u"b")->AsString(), u"y");
    FQuery->Close();
    EXPECT_EQ(cells->BrowseCells(count), nullptr);
    EXPECT_EQ(count, 0u);
  }
}

// A row the answer fails to give while its rows are read ahead (another
// statement is about to run) is raised after the rows read before it, once,
// as the driver's own error.
TEST_F(SqlExprTest, AFailureReadingAheadIsRaisedAfterTheRowsBeforeIt) {
  // In key order, so that SQLite computes each row as it steps to it.
  FConnection.ExecuteDirect(u"CREATE TABLE t (id INTEGER PRIMARY KEY)");
  FConnection.ExecuteDirect(u"INSERT INTO t VALUES (1), (2), (3)");
  FQuery->SetUniDirectional(true);
  Sql(u"SELECT id, CASE WHEN id = 3 THEN abs(-9223372036854775807 - 1) ELSE id END AS v FROM t ORDER BY id");
  FQuery->Open();
  EXPECT_EQ(FQuery->FieldByName(u"id")->AsInteger(), 1);
  FConnection.ExecuteDirect(u"INSERT INTO t VALUES (4)");
  FQuery->Next();
  EXPECT_EQ(FQuery->FieldByName(u"id")->AsInteger(), 2);
  EXPECT_EQ(MessageOf<Dbx::ESqliteError>([&] { FQuery->Next(); }), u"integer overflow");
  FQuery->Next();
  EXPECT_TRUE(FQuery->Eof());
}

// Unidirectional, the query steps SQLite as it moves. Its rows are those a
// whole read gives, its count is exact, its first row is reached again by
// running the statement again, a declared size stands while a longer text
// (which SQLite keeps) comes back whole, and an answer left open keeps what
// its statement saw when a write and a commit come in between.
TEST_F(SqlExprTest, AUnidirectionalQueryReadsForwardWhatItsStatementSaw) {
  FConnection.ExecuteDirect(u"CREATE TABLE t (id INTEGER, name VARCHAR(3), at DATE)");
  FConnection.ExecuteDirect(u"INSERT INTO t VALUES (1, 'abcdef', '2024-02-29'), (2, NULL, NULL), (3, 'c', NULL)");
  FQuery->SetUniDirectional(true);
  Sql(u"SELECT id, name, at FROM t ORDER BY id");
  FQuery->Open();
  EXPECT_EQ(FQuery->FieldByName(u"name")->Size(), 3);
  EXPECT_EQ(FQuery->FieldByName(u"name")->AsString(), u"abcdef");
  EXPECT_EQ(FQuery->FieldByName(u"at")->AsDateTime(), Sys::EncodeDate(2024, 2, 29));
  FQuery->Next();
  EXPECT_EQ(FQuery->RecNo(), 2);
  EXPECT_TRUE(FQuery->FieldByName(u"name")->IsNull());
  EXPECT_EQ(FQuery->RecordCount(), 3);
  for (auto back : {&Data::TDataSet::Prior, &Data::TDataSet::Last})
    EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { (FQuery.get()->*back)(); }),
              u"Operation not allowed on a unidirectional dataset");
  FQuery->Next();
  EXPECT_EQ(FQuery->FieldByName(u"id")->AsInteger(), 3);
  FQuery->First();
  EXPECT_EQ(FQuery->FieldByName(u"id")->AsInteger(), 1);
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { FQuery->SetUniDirectional(false); }),
            u"Cannot perform this operation on an open dataset");
  FQuery->Close();

  FQuery->Open();
  FQuery->First();  // still on the first row, which is served again
  Dbx::TDBXTransaction* t = FConnection.BeginTransaction();
  FConnection.ExecuteDirect(u"DELETE FROM t WHERE id > 1");
  FConnection.CommitFreeAndNil(t);
  for (int id : {1, 2, 3}) {
    SCOPED_TRACE(id);
    ASSERT_FALSE(FQuery->Eof());
    EXPECT_EQ(FQuery->FieldByName(u"id")->AsInteger(), id);
    FQuery->Next();
  }
  EXPECT_TRUE(FQuery->Eof());
  FQuery->Close();

  Sql(u"SELECT name || '!' AS e FROM t");
  FQuery->Open();
  EXPECT_EQ(FQuery->FieldByName(u"e")->Size(), 7);
  EXPECT_EQ(FQuery->FieldByName(u"e")->AsString(), u"abcdef!");
  EXPECT_EQ(FQuery->RecordCount(), 1);
}

}  // namespace

// Texts come back exactly, whether plain ASCII (widened by the driver) or
// not (converted by SQLite), short or longer than the driver's stack buffer,
// in a field as wide as the longest; and a text of up to 18 bytes with one
// non-ASCII character at its start, middle or end (the driver tests a text
// for ASCII by words, with a shorter tail).
TEST_F(SqlExprTest, TextsOfEveryFormReadBackExactly) {
  std::vector<Sys::String> cases = {
      Sys::String(u""),
      Sys::String(u"plain \x7f"),
      Sys::String(200, u'x'),
      Sys::String(u"caf\u00e9 \u6771\u4eac \U0001F600"),
      Sys::String(150, u'\u00e9'),
  };
  for (int length = 1; length <= 17; ++length)
    for (const int at : {0, length / 2, length - 1}) {
      std::u16string text(static_cast<std::size_t>(length), u'a');
      text[static_cast<std::size_t>(at)] = u'\u00e9';
      cases.emplace_back(text);
    }
  Sql(u"CREATE TABLE t (id INTEGER, s VARCHAR(300))");
  FQuery->ExecSQL();
  Sql(u"INSERT INTO t VALUES (:id, :s)");
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    FQuery->ParamByName(u"id")->SetAsInteger(i);
    FQuery->ParamByName(u"s")->SetAsString(cases[i]);
    FQuery->ExecSQL();
  }
  // An expression has no declared size: the field is sized by its values.
  Sql(u"SELECT s || '' AS s FROM t ORDER BY id");
  FQuery->Open();
  ASSERT_EQ(FQuery->FieldByName(u"s")->DataType(), Data::TFieldType::ftWideString);
  EXPECT_EQ(FQuery->FieldByName(u"s")->Size(), 200);
  for (const Sys::String& expected : cases) {
    SCOPED_TRACE(expected.Length());
    ASSERT_FALSE(FQuery->Eof());
    EXPECT_EQ(FQuery->FieldByName(u"s")->AsString(), expected);
    FQuery->Next();
  }
  EXPECT_TRUE(FQuery->Eof());
}

// Several texts of one row are bound side by side (each short ASCII one
// narrowed into a buffer of its own, a long one bound as it lies), a
// repeated statement binds each row's texts, and a query that steps after
// its run still sees the texts it was given.
TEST_F(SqlExprTest, EveryBoundTextKeepsItsOwnValue) {
  Sql(u"CREATE TABLE t (a VARCHAR(20), b VARCHAR(20), n INTEGER)");
  FQuery->ExecSQL();
  Sql(u"INSERT INTO t VALUES (:a, :b, :n)");
  const Sys::String longAscii(std::u16string(5000, u'x'));
  const Sys::String longOther(std::u16string(5000, u'y') + u"\u00e9");
  const Sys::String rows[][2] = {
      {Sys::String(u"first"), Sys::String(u"one")},
      {Sys::String(u"caf\u00e9"), Sys::String(u"two")},
      {Sys::String(u"third"), Sys::String(u"dr\u00e9i")},
      {longAscii, longOther},
      {Sys::String(u"fifth"), Sys::String(u"five")},
  };
  for (int i = 0; i < 5; ++i) {
    FQuery->ParamByName(u"a")->SetAsString(rows[i][0]);
    FQuery->ParamByName(u"b")->SetAsString(rows[i][1]);
    FQuery->ParamByName(u"n")->SetAsInteger(i);
    FQuery->ExecSQL();
  }
  Sql(u"SELECT a, b FROM t WHERE a <> :a ORDER BY n");
  FQuery->ParamByName(u"a")->SetAsString(Sys::String(u"caf\u00e9"));
  FQuery->Open();
  for (int i : {0, 2, 3, 4}) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(FQuery->Eof());
    EXPECT_EQ(FQuery->FieldByName(u"a")->AsString(), rows[i][0]);
    EXPECT_EQ(FQuery->FieldByName(u"b")->AsString(), rows[i][1]);
    FQuery->Next();
  }
  EXPECT_TRUE(FQuery->Eof());
  // Streamed: the condition reads its text at every step after the run.
  FQuery->Close();
  FQuery->SetUniDirectional(true);
  Sql(u"SELECT n FROM t WHERE a <> :a ORDER BY n");
  FQuery->ParamByName(u"a")->SetAsString(Sys::String(u"first"));
  FQuery->Open();
  for (int n : {1, 2, 3, 4}) {
    ASSERT_FALSE(FQuery->Eof());
    EXPECT_EQ(FQuery->FieldByName(u"n")->AsInteger(), n);
    FQuery->Next();
  }
  EXPECT_TRUE(FQuery->Eof());
}

// A kept statement is reset after its run with its texts still bound where
// they lay; a later run must bind every marker anew, whatever became of the
// values and the driver's scratch texts meanwhile (here another statement
// of more texts runs in between, a value turns null and one is renamed).
TEST_F(SqlExprTest, AKeptStatementBindsEveryMarkerAnewOnItsNextRun) {
  Sql(u"CREATE TABLE t (n INTEGER, a VARCHAR(20), b VARCHAR(20))");
  FQuery->ExecSQL();
  Sql(u"INSERT INTO t VALUES (:n, :a, :b)");
  FQuery->ParamByName(u"n")->SetAsInteger(1);
  FQuery->ParamByName(u"a")->SetAsString(Sys::String(u"first"));
  FQuery->ParamByName(u"b")->SetAsString(Sys::String(u"one"));
  FQuery->ExecSQL();
  Sql(u"SELECT :p || :q || :r || :s");
  for (const char16_t* name : {u"p", u"q", u"r", u"s"}) FQuery->ParamByName(name)->SetAsString(Sys::String(u"wide"));
  FQuery->Open();
  FQuery->Close();
  Sql(u"INSERT INTO t VALUES (:n, :a, :b)");
  FQuery->ParamByName(u"n")->SetAsInteger(2);
  FQuery->ParamByName(u"a")->Clear();
  FQuery->ParamByName(u"b")->SetAsString(Sys::String(u"two"));
  FQuery->ExecSQL();
  FQuery->ParamByName(u"a")->SetName(u"c");
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { FQuery->ExecSQL(); }), u"Parameter 'a' not found");
  FQuery->ParamByName(u"c")->SetName(u"a");
  FQuery->ParamByName(u"n")->SetAsInteger(3);
  FQuery->ParamByName(u"a")->SetAsString(Sys::String(u"third"));
  FQuery->ExecSQL();
  Sql(u"SELECT n, a, b FROM t ORDER BY n");
  FQuery->Open();
  const struct {
    int N;
    const char16_t* A;
    const char16_t* B;
  } rows[] = {{1, u"first", u"one"}, {2, nullptr, u"two"}, {3, u"third", u"two"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.N);
    ASSERT_FALSE(FQuery->Eof());
    EXPECT_EQ(FQuery->FieldByName(u"n")->AsInteger(), row.N);
    EXPECT_EQ(FQuery->FieldByName(u"a")->IsNull(), row.A == nullptr);
    if (row.A) {
      EXPECT_EQ(FQuery->FieldByName(u"a")->AsString(), row.A);
    }
    EXPECT_EQ(FQuery->FieldByName(u"b")->AsString(), row.B);
    FQuery->Next();
  }
  EXPECT_TRUE(FQuery->Eof());
}
