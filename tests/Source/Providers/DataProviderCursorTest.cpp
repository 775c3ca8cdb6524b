// The cursor over an opened query: fields found by attribute for the
// sibling types of a table-per-hierarchy result, by alias or link column for
// a table-per-type type, navigation under the connection's lock, and
// MoreThanOneRecord with and without a record count, a cursor that
// outlives its entity connection, and the row cache's whole-row reader on
// SQLite through both providers.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "FakeDataProvider.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Keys.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.ValueUpdater.h"
#include "Ferrin.Values.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace FakeProvider;
using Data::TFieldType;
using Sys::String;
using TestSupport::MessageOf;

namespace {

class TShapeEntity : public Sys::TObject {
  SYS_CLASS(TShapeEntity, Sys::TObject)
};

// A mapped type of integer attributes given as (name, column) pairs.
class TShapeType : public TMappedMetaType {
  SYS_CLASS(TShapeType, TMappedMetaType)
 public:
  TShapeType(TMetaModel* M, TMetaTable* T, const String& Name, std::vector<std::pair<String, String>> Attrs)
      : TMappedMetaType(M, T, Name, TShapeEntity::StaticClass()), FAttrs(std::move(Attrs)) {}
  TMetaAttribute* A(const char16_t* Name) const { return MetaAttributes()->Get(Name); }

 protected:
  void CreateMetaAttributes() override {
    for (const auto& [name, column] : FAttrs)
      Sys::Make<TMappedAttribute>(this, name, DataTypes::Integer,
                                  TMetaAttributeArgs{.MappedName = column, .CanBeNull = true});
  }
  void CreateMetaKey() override { Sys::Make<TMetaKey>(this, u"", ToMetaAttributeArray(MetaAttributes()->Items(0))); }

 private:
  std::vector<std::pair<String, String>> FAttrs;
};

TMetaTable* Table(TMetaModel* m, const char16_t* name, std::initializer_list<const char16_t*> columns) {
  TMetaTable* t = Sys::Make<TMetaTable>(m, name);
  for (const char16_t* c : columns) Sys::Make<TMetaColumn>(t, DataTypes::Integer, c);
  return t;
}

class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Provider = Sys::Make<TFakeProvider>(nullptr);
    Conn = Provider->CreateConnection();
    Model = Sys::Make<TMetaModel>(u"Shapes");
  }
  void TearDown() override {
    Sys::Free(Model);
    Conn = nullptr;
    Provider->Free();
  }
  // Opens a query whose rows Fill makes and wraps it in a cursor.
  Sys::Ref<IFRCursor> Open(std::function<void(TestDb::TTestDataSet*)> Fill, bool CountSupported = true) {
    Provider->State.Rows = std::move(Fill);
    auto* q = static_cast<TFakeQuery*>(Conn->CreateQuery());
    q->CountSupported = CountSupported;
    q->Open(u"SELECT", nullptr, nullptr);
    Rows = static_cast<TFakeRows*>(q->GetDataSet());
    return Sys::Ref<IFRCursor>(Sys::Make<TFRCursor>(q));
  }
  int Read(IFRCursor* c, TMetaAttribute* a) {
    std::unique_ptr<TFRValue> v(TFRValue::CreateValue(DataTypes::Integer, true));
    c->ToValue(a, v->Storage(), v->Updater());
    return v->HasValue() ? v->AsInteger() : -1;
  }

  TFakeProvider* Provider = nullptr;
  // Held by a counted reference, as every connection that cursors share.
  Sys::Ref<TConnectionProvider> Conn;
  TMetaModel* Model = nullptr;
  TFakeRows* Rows = nullptr;  // of the last opened cursor
};

void IntRows(TestDb::TTestDataSet* ds, std::initializer_list<const char16_t*> names,
             std::initializer_list<std::initializer_list<int>> rows) {
  for (const char16_t* n : names) ds->FieldDefs()->Add(n, TFieldType::ftInteger);
  ds->Open();
  for (const auto& r : rows) {
    ds->Append();
    int i = 0;
    for (int v : r) ds->Fields()->Fields(i++)->SetAsInteger(v);
    ds->Post();
  }
}

}  // namespace

TEST_F(CursorTest, SiblingTypesOfOneTableReadTheirOwnColumns) {
  TMetaTable* t = Table(Model, u"SHAPE", {u"ID", u"KIND", u"RADIUS", u"WIDTH"});
  auto* shape = Sys::Make<TShapeType>(Model, t, u"Shape",
                                      std::vector<std::pair<String, String>>{{u"Id", u"ID"}, {u"Kind", u"KIND"}});
  auto* circle = Sys::Make<TShapeType>(
      Model, t, u"Circle", std::vector<std::pair<String, String>>{{u"Id", u"ID"}, {u"Kind", u"KIND"}, {u"Radius", u"RADIUS"}});
  auto* square = Sys::Make<TShapeType>(
      Model, t, u"Square", std::vector<std::pair<String, String>>{{u"Id", u"ID"}, {u"Kind", u"KIND"}, {u"Width", u"WIDTH"}});
  shape->A(u"Kind")->SetIsDiscriminator(true);
  Sys::Make<TMetaTypeInheritanceTPH>(shape, nullptr, shape->A(u"Kind"));
  Sys::Make<TMetaTypeInheritanceTPH>(circle, shape, circle->A(u"Kind"));
  Sys::Make<TMetaTypeInheritanceTPH>(square, shape, square->A(u"Kind"));
  ASSERT_EQ(circle->A(u"Radius")->Index(), square->A(u"Width")->Index());

  auto c = Open([](TestDb::TTestDataSet* ds) {
    IntRows(ds, {u"Id", u"Kind", u"Radius", u"Width"}, {{1, 1, 10, 0}, {2, 2, 0, 20}});
  });
  EXPECT_EQ(Read(c.Get(), circle->A(u"Radius")), 10);
  EXPECT_EQ(Read(c.Get(), square->A(u"Width")), 0);
  c->Next();
  EXPECT_EQ(Read(c.Get(), circle->A(u"Radius")), 0);
  EXPECT_EQ(Read(c.Get(), square->A(u"Width")), 20);
  EXPECT_EQ(c->FieldByAttribute(square->A(u"Width"))->FieldName(), u"Width");
  EXPECT_EQ(c->FieldByAttribute(circle->A(u"Radius"))->FieldName(), u"Radius");
}

TEST_F(CursorTest, TablePerTypeAttributesAreFoundByAliasOrLinkColumn) {
  auto* person = Sys::Make<TShapeType>(Model, Table(Model, u"PERSON", {u"ID", u"NAME"}), u"Person",
                                       std::vector<std::pair<String, String>>{{u"Id", u"ID"}, {u"Name", u"NAME"}});
  auto* student = Sys::Make<TShapeType>(Model, Table(Model, u"STUDENT", {u"ID", u"GRADE"}), u"Student",
                                        std::vector<std::pair<String, String>>{{u"Id", u"ID"}, {u"Grade", u"GRADE"}});
  auto* join = Sys::Make<TMetaAssociationOneToOne>(Model, u"Student.Person", person, ToMetaAttributeArray(person->A(u"Id")),
                                                   u"Person.Student", student, ToMetaAttributeArray(student->A(u"Id")),
                                                   TSaveRule::srCascade, TDeleteRule::drCascade);
  Sys::Make<TMetaTypeInheritanceTPT>(person, nullptr, nullptr);
  Sys::Make<TMetaTypeInheritanceTPT>(student, person, join);
  TMetaAttribute* id = student->A(u"Id");
  ASSERT_NE(id->Alias(), id->Name());
  const String link = String(u"link__") + id->Alias();

  // The link column is taken when the alias itself is not a column; the
  // other attributes are found by name.
  auto c = Open([&](TestDb::TTestDataSet* ds) { IntRows(ds, {u"Id", link.c_str(), u"Grade"}, {{1, 7, 3}}); });
  EXPECT_EQ(Read(c.Get(), id), 7);
  EXPECT_EQ(Read(c.Get(), student->A(u"Grade")), 3);
  // The alias column comes first.
  auto c2 = Open([&](TestDb::TTestDataSet* ds) {
    IntRows(ds, {id->Alias().c_str(), link.c_str(), u"Grade"}, {{5, 7, 3}});
  });
  EXPECT_EQ(Read(c2.Get(), id), 5);
  // None of the names: the data set's not-found error for the name.
  auto c3 = Open([&](TestDb::TTestDataSet* ds) { IntRows(ds, {u"Other"}, {{1}}); });
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { Read(c3.Get(), student->A(u"Grade")); }),
            u"Result: Field 'Grade' not found");
}

TEST_F(CursorTest, AMissingFieldFailsOnTheFirstRead) {
  auto* t = Sys::Make<TShapeType>(Model, Table(Model, u"T", {u"ID", u"GONE"}), u"T",
                                  std::vector<std::pair<String, String>>{{u"Id", u"ID"}, {u"Gone", u"GONE"}});
  auto c = Open([](TestDb::TTestDataSet* ds) { IntRows(ds, {u"Id"}, {{1}}); });
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { Read(c.Get(), t->A(u"Gone")); }), u"Result: Field 'Gone' not found");
  EXPECT_EQ(Read(c.Get(), t->A(u"Id")), 1);
}

TEST_F(CursorTest, MoreThanOneRecordWithAndWithoutARecordCount) {
  for (bool counted : {true, false}) {
    SCOPED_TRACE(counted);
    auto empty = Open([](TestDb::TTestDataSet* ds) { IntRows(ds, {u"A"}, {}); }, counted);
    EXPECT_FALSE(empty->MoreThanOneRecord());
    EXPECT_TRUE(empty->IsEmpty());
    auto one = Open([](TestDb::TTestDataSet* ds) { IntRows(ds, {u"A"}, {{1}}); }, counted);
    EXPECT_FALSE(one->MoreThanOneRecord());
    EXPECT_FALSE(one->Eof());
    EXPECT_EQ(one->FieldByName(u"A")->AsInteger(), 1);
    auto two = Open([](TestDb::TTestDataSet* ds) { IntRows(ds, {u"A"}, {{1}, {2}}); }, counted);
    EXPECT_TRUE(two->MoreThanOneRecord());
    EXPECT_EQ(two->FieldByName(u"A")->AsInteger(), 1);  // back on the first row
    EXPECT_EQ(two->IsRecordCountSupported(), counted);
  }
}

TEST_F(CursorTest, NavigationTakesTheLockAndTheCursorFreesItsQuery) {
  {
    auto c = Open([](TestDb::TTestDataSet* ds) { IntRows(ds, {u"A"}, {{1}, {2}, {3}}); });
    Provider->State.Log.clear();
    Rows->Watch = true;
    c->Last();
    EXPECT_EQ(c->FieldByName(u"A")->AsInteger(), 3);
    c->Prior();
    EXPECT_EQ(c->FieldByName(u"A")->AsInteger(), 2);
    c->First();
    EXPECT_TRUE(c->Bof());
    c->Next();
    EXPECT_EQ(c->Fields()->Fields(0)->AsInteger(), 2);
    EXPECT_EQ(c->RecordCount(), 3);
    EXPECT_TRUE(c->MoreThanOneRecord());
    EXPECT_GT(Rows->Moves, 0);
    EXPECT_EQ(Rows->UnlockedMoves, 0);
  }
  // The last reference freed the query, under the connection's lock.
  EXPECT_EQ(Provider->State.Log.back(), "-Query");
}

TEST_F(CursorTest, AKeyReadsItsValuesFromTheCurrentRow) {
  TMetaTable* t = Table(Model, u"PAIR", {u"A", u"B"});
  auto* pair = Sys::Make<TShapeType>(Model, t, u"Pair",
                                     std::vector<std::pair<String, String>>{{u"A", u"A"}, {u"B", u"B"}});
  auto c = Open([](TestDb::TTestDataSet* ds) { IntRows(ds, {u"A", u"B"}, {{1, 7}, {2, 8}}); });
  c->Next();
  // Key order, not column order: B first.
  TEntityKey key(TMetaAttributeArray{pair->A(u"B"), pair->A(u"A")});
  key.LoadFrom(c.Get());
  EXPECT_EQ(key.Values()->GetValue(0)->AsInteger(), 8);
  EXPECT_EQ(key.Values()->GetValue(1)->AsInteger(), 2);
}

// A cursor holds its provider connection by a counted reference, so it
// outlives the entity connection that opened it, and a change of that
// connection's provider. Either one disconnects, which closes the cursor's
// rows (and frees their fields): reads then fail with the data set's error,
// and releasing the cursor frees its query, then the connection.
TEST_F(CursorTest, ACursorOutlivesItsEntityConnectionAndAProviderChange) {
  auto* t = Sys::Make<TShapeType>(Model, Table(Model, u"T", {u"N"}), u"T",
                                  std::vector<std::pair<String, String>>{{u"N", u"N"}});
  TestSupport::TTempFolder folder;
  for (const bool freed : {true, false}) {
    SCOPED_TRACE(freed ? "entity connection freed" : "provider changed");
    auto* conn = Sys::Make<TEntityConnection>(nullptr);
    conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" +
                  folder.File(freed ? "freed.db3" : "changed.db3"));
    conn->ExecuteSQL(u"create table T (N integer)", nullptr);
    conn->ExecuteSQL(u"insert into T (N) values (1), (2)", nullptr);
    Sys::Ref<IFRCursor> c = conn->ExecuteCursor(u"select N from T order by N", nullptr);
    EXPECT_EQ(Read(c.Get(), t->A(u"N")), 1);
    if (freed)
      Sys::FreeAndNil(conn);
    else
      conn->SetProviderName(u"ADO");
    const String closed = u"Cannot perform this operation on a closed dataset";
    EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { Read(c.Get(), t->A(u"N")); }), closed);
    EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { c->Next(); }), closed);
    EXPECT_TRUE(c->IsEmpty());
    c = nullptr;
    if (conn) {
      // The entity connection goes on with its new provider's connection.
      EXPECT_FALSE(conn->Connected());
      conn->Free();
    }
  }
}

// The row cache's whole-row reader gives every cell the value, or the
// error, that the cursor's ToValue gives it, through both providers: each
// column type it writes straight and one it leaves to ToValue, rows of
// values, nulls, values of another type than their column's and an integer
// beyond 32 bits in an INT column, into storages of every kind the straight
// road takes and some it does not.
TEST(RowReaderTest, EveryCellReadsAsToValueReadsIt) {
  TestSupport::TTempFolder folder;
  TMetaModel* model = Sys::Make<TMetaModel>(u"Rows");
  const std::vector<std::pair<String, String>> columns = {{u"ID", u"ID"}, {u"B", u"B"}, {u"I", u"I"}, {u"R", u"R"},
                                                          {u"S", u"S"},   {u"M", u"M"}, {u"D", u"D"}};
  auto* type =
      Sys::Make<TShapeType>(model, Table(model, u"R", {u"ID", u"B", u"I", u"R", u"S", u"M", u"D"}), u"R", columns);
  // Texts that can be null are empty-as-null unless NullableText.
  const struct {
    DataTypeCode Code;
    bool CanBeNull, NullableText;
  } storages[] = {{DataTypes::Integer, true, false},    {DataTypes::Integer, false, false},
                  {DataTypes::Int64, true, false},      {DataTypes::Int64, false, false},
                  {DataTypes::SmallInt, true, false},   {DataTypes::Double, true, false},
                  {DataTypes::Double, false, false},    {DataTypes::String, true, false},
                  {DataTypes::String, true, true},      {DataTypes::String, false, false},
                  {DataTypes::WideString, true, false}, {DataTypes::WideString, true, true},
                  {DataTypes::AnsiString, true, false}, {DataTypes::Date, true, false}};
  const char16_t* connections[] = {u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=",
                                   u"Data Provider=ADO;SQL Dialect=SQLite;Driver={SQLite3};Database="};
  for (const char16_t* connection : connections) {
    SCOPED_TRACE(String(connection).ToUtf8());
    auto* conn = Sys::Make<TEntityConnection>(nullptr);
    conn->Connect(connection + folder.File(connection[14] == u'd' ? "dbx.db3" : "ado.db3"));
    conn->ExecuteSQL(u"create table R (ID integer, B integer, I int, R real, S varchar(8), M text, D date)", nullptr);
    conn->ExecuteSQL(u"insert into R values (1, 2, 7, 1.5, 'abc', 'a longer text', '2024-03-05'),"
                     u" (2, null, null, null, null, null, null),"
                     u" (3, -1099511627775, 1099511627776, 2, 'x' || char(0) || 'y', '', 'bad'),"
                     u" (4, 'x', '12', 'abc', 5, 6.5, 7), (5, 1.5, -3, -0.25, '', 'w\u00e9x', null)",
                     nullptr);
    Sys::Ref<IFRCursor> c = conn->ExecuteCursor(u"select ID, B, I, R, S, M, D from R order by ID", nullptr);
    std::unique_ptr<TFRRowReader> reader = TFRRowReader::Create(c.Get());
    ASSERT_NE(reader, nullptr);
    struct TCase {
      TMetaAttribute* Attribute;
      std::unique_ptr<TFRValue> Planned, Read;
    };
    std::vector<TCase> cases;
    for (const auto& [name, column] : columns)
      for (const auto& st : storages) {
        auto box = [&] {
          return std::unique_ptr<TFRValue>(TFRValue::CreateValue(st.Code, st.CanBeNull, st.NullableText, false));
        };
        TCase k{type->A(name.c_str()), box(), box()};
        EXPECT_EQ(reader->AddStep(k.Attribute, k.Planned->Updater()), static_cast<int>(cases.size()));
        cases.push_back(std::move(k));
      }
    auto outcome = [](TFRValue* v, auto&& read) -> String {
      try {
        read();
      } catch (const Sys::Exception& e) {
        return u"error: " + e.Message();
      }
      return v->HasValue() ? v->ToString() : String(u"null");
    };
    int rows = 0;
    for (; !c->Eof(); c->Next(), ++rows) {
      reader->BeginRow();
      for (std::size_t i = 0; i < cases.size(); ++i) {
        TCase& k = cases[i];
        SCOPED_TRACE(testing::Message() << "row " << rows + 1 << ", " << k.Attribute->Name().ToUtf8() << " into "
                                        << String(DataTypeNames[k.Read->DataType()]).ToUtf8()
                                        << (k.Read->Updater()->CanBeNull() ? "" : " (plain)") << ", case " << i);
        const String planned =
            outcome(k.Planned.get(), [&] { reader->Read(static_cast<int>(i), k.Planned->Storage()); });
        const String read =
            outcome(k.Read.get(), [&] { c->ToValue(k.Attribute, k.Read->Storage(), k.Read->Updater()); });
        EXPECT_EQ(planned, read);  // texts compared whole, past a U+0000
      }
    }
    EXPECT_EQ(rows, 5);
    c = nullptr;
    conn->Free();
  }
  Sys::Free(model);
}

// Siblings of one table per hierarchy with attributes of one name on
// different columns: in rows named as the family's selects name them (the
// ring's column under the circle's attribute name, the coin's under the
// shared name, the tile's under it and a number), each attribute reads its
// own column through the cursor and through the whole-row reader alike,
// though the field of its own name is another column's. Rows of a select of
// the caller's that names the column as the attribute are read there.
TEST(RowReaderTest, SiblingAttributesOfOneNameReadTheirOwnColumns) {
  TestSupport::TTempFolder folder;
  TMetaModel* model = Sys::Make<TMetaModel>(u"Rows");
  TMetaTable* t = Table(model, u"SHAPE", {u"ID", u"KIND", u"RADIUS", u"DIAMETER", u"EDGE"});
  using TPairs = std::vector<std::pair<String, String>>;
  auto make = [&](const char16_t* Name, TPairs Own, TShapeType* Base) {
    TPairs attrs{{u"Id", u"ID"}, {u"Kind", u"KIND"}};
    attrs.insert(attrs.end(), Own.begin(), Own.end());
    auto* type = Sys::Make<TShapeType>(model, t, Name, attrs);
    Sys::Make<TMetaTypeInheritanceTPH>(type, Base, type->A(u"Kind"));
    return type;
  };
  TShapeType* shape = make(u"Shape", {}, nullptr);
  make(u"Circle", {{u"Radius", u"RADIUS"}}, shape);
  TMetaAttribute* widths[] = {make(u"Ring", {{u"Width", u"RADIUS"}}, shape)->A(u"Width"),
                              make(u"Coin", {{u"Width", u"DIAMETER"}}, shape)->A(u"Width"),
                              make(u"Tile", {{u"Width", u"EDGE"}}, shape)->A(u"Width")};
  auto* conn = Sys::Make<TEntityConnection>(nullptr);
  conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" + folder.File("shapes.db3"));
  conn->ExecuteSQL(u"create table SHAPE (ID integer, KIND integer, RADIUS integer, DIAMETER integer, EDGE integer)",
                   nullptr);
  conn->ExecuteSQL(u"insert into SHAPE values (1, 2, 10, null, null), (2, 3, null, 20, null), (3, 4, null, null, 30)",
                   nullptr);
  auto box = [] { return std::unique_ptr<TFRValue>(TFRValue::CreateValue(DataTypes::Integer, true)); };
  auto number = [](const std::unique_ptr<TFRValue>& V) { return V->HasValue() ? V->AsInteger() : -1; };
  Sys::Ref<IFRCursor> c = conn->ExecuteCursor(
      u"select ID as Id, KIND as Kind, RADIUS as Radius, DIAMETER as Width, EDGE as Width1 from SHAPE order by ID",
      nullptr);
  std::unique_ptr<TFRRowReader> reader = TFRRowReader::Create(c.Get());
  ASSERT_NE(reader, nullptr);
  for (TMetaAttribute* width : widths) reader->AddStep(width, box()->Updater());
  std::vector<std::vector<int>> read, stepped;  // the widths of each row, -1 for null
  for (; !c->Eof(); c->Next()) {
    reader->BeginRow();
    read.emplace_back();
    stepped.emplace_back();
    for (int i = 0; i < 3; ++i) {
      std::unique_ptr<TFRValue> byCursor = box(), byReader = box();
      c->ToValue(widths[i], byCursor->Storage(), byCursor->Updater());
      reader->Read(i, byReader->Storage());
      read.back().push_back(number(byCursor));
      stepped.back().push_back(number(byReader));
    }
  }
  const std::vector<std::vector<int>> widthsOfRows{{10, -1, -1}, {-1, 20, -1}, {-1, -1, 30}};
  EXPECT_EQ(read, widthsOfRows);
  EXPECT_EQ(stepped, widthsOfRows);
  reader.reset();
  c = conn->ExecuteCursor(u"select ID as Id, EDGE as Width from SHAPE where ID = 3", nullptr);
  std::unique_ptr<TFRValue> tile = box();
  c->ToValue(widths[2], tile->Storage(), tile->Updater());
  EXPECT_EQ(number(tile), 30);
  c = nullptr;
  conn->Free();
  Sys::Free(model);
}

// Rows the reader does not know go through the cursor's ToValue: a cursor
// over rows of another data set than the drivers' has no reader.
TEST_F(CursorTest, RowsOfAnotherDataSetHaveNoRowReader) {
  auto c = Open([](TestDb::TTestDataSet* ds) { IntRows(ds, {u"A"}, {{1}}); });
  EXPECT_EQ(TFRRowReader::Create(c.Get()), nullptr);
}

namespace {

// A cursor of its own kind that adds nothing: it serves a reader as its
// base does.
class TPlainCursor : public TFRCursor {
  SYS_CLASS(TPlainCursor, TFRCursor)
 public:
  using TFRCursor::TFRCursor;
};

// A cursor that reads its cells otherwise, and says so.
class TOwnCursor : public TFRCursor {
  SYS_CLASS(TOwnCursor, TFRCursor)
 public:
  using TFRCursor::TFRCursor;
  bool ServesRowReader() override { return false; }
};

}  // namespace

// The reader's roads skip ToValue: a cursor that declares it reads its
// cells otherwise keeps the general path, and a descendant that declares
// nothing takes the reader as its base does.
TEST(RowReaderTest, ACursorThatServesNoReaderHasNone) {
  TestSupport::TTempFolder folder;
  Sys::Ref<TConnectionProvider> conn = DataProviderManager()->GetDataProviderByName(u"dbExpress")->CreateConnection();
  conn->SetConnectionString(u"DriverName=Sqlite;Database=" + folder.File("own.db3"));
  conn->Connect();
  auto open = [&] {
    TQueryProvider* q = conn->CreateQuery();
    q->Open(u"select 1 as A", nullptr, nullptr);
    return q;
  };
  Sys::Ref<IFRCursor> base(Sys::Make<TFRCursor>(open()));
  Sys::Ref<IFRCursor> plain(Sys::Make<TPlainCursor>(open()));
  Sys::Ref<IFRCursor> own(Sys::Make<TOwnCursor>(open()));
  EXPECT_NE(TFRRowReader::Create(base.Get()), nullptr);
  EXPECT_NE(TFRRowReader::Create(plain.Get()), nullptr);
  EXPECT_EQ(TFRRowReader::Create(own.Get()), nullptr);
}

// The reader's steps keep the connection's lock between the rows of a
// batch: another thread cannot take it in the middle of one, can after the
// batch's last step, and can once the reader is gone in the middle of a
// batch (as when a row's read fails and the load ends).
TEST(RowReaderTest, StepsHoldTheConnectionsLockForABatchOfRows) {
  TestSupport::TTempFolder folder;
  Sys::Ref<TConnectionProvider> conn = DataProviderManager()->GetDataProviderByName(u"dbExpress")->CreateConnection();
  conn->SetConnectionString(u"DriverName=Sqlite;Database=" + folder.File("batch.db3"));
  conn->Connect();
  TQueryProvider* q = conn->CreateQuery();
  q->Open(u"with recursive N(V) as (select 1 union all select V + 1 from N where V < 300) select V from N", nullptr,
          nullptr);
  Sys::Ref<IFRCursor> c(Sys::Make<TFRCursor>(q));
  auto othersMayTake = [&] {
    bool taken = false;
    std::thread([&] {
      taken = conn->Lock().TryEnter();
      if (taken) conn->Lock().Leave();
    }).join();
    return taken;
  };
  std::unique_ptr<TFRRowReader> reader = TFRRowReader::Create(c.Get());
  ASSERT_NE(reader, nullptr);
  EXPECT_TRUE(othersMayTake());
  // Held from the first step until the batch's last.
  int batch = 0;
  do {
    reader->Next();
    ++batch;
  } while (!othersMayTake() && !c->Eof());
  EXPECT_GT(batch, 1);
  EXPECT_FALSE(c->Eof());
  // The rows stepped are the cursor's own.
  EXPECT_EQ(c->Fields()->Fields(0)->AsInteger(), batch + 1);
  reader->Next();
  EXPECT_FALSE(othersMayTake());
  reader.reset();
  EXPECT_TRUE(othersMayTake());
}
