// The schema builder on real servers (SQLite, PostgreSQL, MariaDB with the
// MySQL dialect, Firebird): a model with departments and employees, a cycle of
// references, quoted names, both hierarchy kinds and a column of every data
// type the dialect maps is created by the dialect's builder, filled through
// the statement builders with keys from the generators, read back through
// them and dropped again.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "Ferrin.Errors.h"
#include "Ferrin.Params.h"
#include "Ferrin.Values.h"
#include "SchemaModel.h"
#include "SchemaRoads.h"
#include "Sys.Guid.h"
#include "Sys.Variants.h"

using namespace Ferrin;
using namespace SchemaModel;
using namespace SchemaRoads;

namespace {

using Data::TFieldType;

// The database layer's type of a parameter of each data type code.
constexpr TFieldType FieldTypeOf[DataTypes::Count] = {
    TFieldType::ftUnknown,  TFieldType::ftBoolean,  TFieldType::ftByte,       TFieldType::ftWord,
    TFieldType::ftLongWord, TFieldType::ftLargeint, TFieldType::ftShortint,   TFieldType::ftSmallint,
    TFieldType::ftInteger,  TFieldType::ftLargeint, TFieldType::ftSingle,     TFieldType::ftFloat,
    TFieldType::ftExtended, TFieldType::ftCurrency, TFieldType::ftFMTBcd,     TFieldType::ftDate,
    TFieldType::ftTime,     TFieldType::ftDateTime, TFieldType::ftTimeStamp,  TFieldType::ftString,
    TFieldType::ftString,   TFieldType::ftWideString, TFieldType::ftMemo,     TFieldType::ftMemo,
    TFieldType::ftWideMemo, TFieldType::ftVarBytes, TFieldType::ftBlob,       TFieldType::ftGuid,
    TFieldType::ftMemo,     TFieldType::ftVariant,  TFieldType::ftCursor,     TFieldType::ftUnknown,
    TFieldType::ftObject,   TFieldType::ftInterface};

// Whether the text has the marker ":Name" (not as the start of a longer
// name).
bool HasMarker(std::u16string_view SQL, std::u16string_view Name) {
  const std::u16string marker = u":" + std::u16string(Name);
  for (std::size_t at = SQL.find(marker); at != std::u16string_view::npos; at = SQL.find(marker, at + 1)) {
    const std::size_t end = at + marker.size();
    if (end == SQL.size() || !(std::isalnum(static_cast<unsigned char>(SQL[end] & 0x7F)) || SQL[end] == u'_'))
      return true;
  }
  return false;
}

// The statement's parameters as the road binds them, as a provider binds
// them: those the text does not name (a key written " is null") are left
// out. Names keeps the names alive.
std::vector<TRoad::TValue> Bound(const Sys::Ref<ISQLStatement>& S, std::vector<Sys::String>& Names) {
  TFRParams* p = S->Params();
  const Sys::String sql = S->SQL();
  std::vector<TRoad::TValue> values;
  Names.clear();
  for (int i = 0; i < p->Count(); ++i) Names.push_back(p->Items(i)->Name());
  for (int i = 0; i < p->Count(); ++i) {
    TFRParam* x = p->Items(i);
    if (!HasMarker(sql.View(), Names[i].View())) continue;
    values.push_back({Names[i].Data(), FieldTypeOf[x->DataType()], x->Value()->AsVariant()});
  }
  return values;
}

void Execute(TRoad& Road, const Sys::Ref<ISQLStatement>& S) {
  std::vector<Sys::String> names;
  Road.Run(S->SQL(), Bound(S, names));
}

Data::TDataSet* Open(TRoad& Road, const Sys::Ref<ISQLStatement>& S) {
  std::vector<Sys::String> names;
  return Road.Query(S->SQL(), Bound(S, names));
}

}  // namespace

namespace {

// A list of attributes of a type, by name (not owning).
struct TAttrs {
  TMetaAttributes* L = new TMetaAttributes();
  TAttrs(TRowType* T, std::initializer_list<const char16_t*> Names) {
    for (const char16_t* n : Names) L->Add(T->A(n));
  }
  ~TAttrs() { L->Free(); }
  operator TMetaAttributeList*() const { return L; }
};

// Values for the attributes, each a Variant (Null for a null value).
struct TVals {
  TFRValues* V = new TFRValues();
  TVals(const TAttrs& A, std::initializer_list<Sys::Variant> Values) {
    int i = 0;
    for (const Sys::Variant& v : Values) V->Add(A.L->Items(i++)->DataType())->SetAsVariant(v);
  }
  ~TVals() { V->Free(); }
  operator TFRValues*() const { return V; }
};

Sys::Variant I(int32_t v) { return Sys::Variant(v); }
Sys::Variant S(const char16_t* v) { return Sys::Variant(String(v)); }
Sys::Variant D(double v) { return Sys::Variant(v); }
Sys::Variant Null() { return Sys::Null(); }

struct TFreeModel {
  void operator()(TMetaModel* M) const { Sys::Free(M); }
};
using TModel = std::unique_ptr<TSchemaModel, TFreeModel>;

class SchemaRoundTripTest : public ::testing::TestWithParam<TServer> {
 protected:
  TestSupport::TTempFolder Folder;

  static void Insert(TDatabase& Db, TRowType* T, std::initializer_list<const char16_t*> Names,
                     std::initializer_list<Sys::Variant> Values) {
    TAttrs a(T, Names);
    TVals v(a, Values);
    Execute(*Db.Road, Db.Dialect->GetInsertStatement(T, a, v, nullptr, nullptr));
  }
  // The rows of T whose attribute Name equals Value, through the condition
  // select.
  static Data::TDataSet* Where(TDatabase& Db, TRowType* T, const char16_t* Name, const Sys::Variant& Value) {
    TAttrs a(T, {Name});
    TVals v(a, {Value});
    return Open(*Db.Road, Db.Dialect->GetConditionStatement(T, a, v, true));
  }
  static int Count(TDatabase& Db, const String& SQL) {
    return Db.Road->Query(SQL, {})->Fields()->Fields(0)->AsInteger();
  }
  // The tables left in the database's namespace.
  static int Tables(TDatabase& Db) {
    switch (Db.Server()) {
      case TServer::sSqlite:
        return Count(Db, u"select count(*) from sqlite_master where type = 'table'");
      case TServer::sPostgres:
        return Count(Db, u"select count(*) from information_schema.tables where table_schema = current_schema()");
      case TServer::sFirebird:
        return Count(Db, u"select count(*) from rdb$relations where coalesce(rdb$system_flag, 0) = 0");
      default:
        return Count(Db, u"select count(*) from information_schema.tables where table_schema = database()");
    }
  }
};

}  // namespace

TEST_P(SchemaRoundTripTest, ModelIsCreatedFilledReadBackAndDropped) {
  SCHEMA_REQUIRE_SERVER(GetParam());
  TDatabase db(GetParam(), Folder);
  TModel model(Sys::Make<TSchemaModel>(pAll));
  TSchemaModel* m = model.get();
  const std::vector<String> created = RunScript(db, m, true);
  EXPECT_EQ(created.size(), db.Server() == TServer::sSqlite ? 8u : 9u);  // + the cycle key on the servers
  EXPECT_EQ(Tables(db), 8);

  // Departments and employees with keys from a table generator.
  TRoadContext ctx(*db.Road, db.Dialect);
  auto* deptKeys = Sys::Make<TTableMetaKeyGenerator>(m, u"DeptKeys", m->Dept->A(u"Deptno"), TGeneratorFires::gfOnCreate);
  auto* empKeys = Sys::Make<TTableMetaKeyGenerator>(m, u"EmpKeys", m->Emp->A(u"Empno"), TGeneratorFires::gfOnInsert);
  auto next = [&](TMetaKeyGenerator* g) {
    TFRValue* v = nullptr;
    g->Generate(&ctx, v);
    const int32_t k = v->AsInteger();
    delete v;
    return k;
  };
  const int32_t sales = next(deptKeys), research = next(deptKeys);
  Insert(db, m->Dept, {u"Deptno", u"Dname", u"Loc"}, {I(sales), S(u"SALES"), S(u"CHICAGO")});
  Insert(db, m->Dept, {u"Deptno", u"Dname", u"Loc"}, {I(research), S(u"RESEARCH"), Null()});
  for (const char16_t* name : {u"ALLEN", u"WARD", u"SMITH"})
    Insert(db, m->Emp, {u"Empno", u"Ename", u"Sal", u"Deptno"},
           {I(next(empKeys)), S(name), D(1250.5), I(name == std::u16string_view(u"SMITH") ? research : sales)});
  EXPECT_EQ(Where(db, m->Emp, u"Deptno", I(sales))->RecordCount(), 2);
  Data::TDataSet* smith = Where(db, m->Emp, u"Ename", S(u"SMITH"));
  ASSERT_EQ(smith->RecordCount(), 1);
  EXPECT_EQ(smith->FieldByName(u"Empno")->AsInteger(), 3);
  EXPECT_EQ(smith->FieldByName(u"Sal")->AsFloat(), 1250.5);
  Data::TDataSet* research_ = Where(db, m->Dept, u"Loc", Null());
  ASSERT_EQ(research_->RecordCount(), 1);
  EXPECT_EQ(research_->FieldByName(u"Dname")->AsString(), u"RESEARCH");
  // The foreign key holds: no employee of a department that does not exist.
  EXPECT_ANY_THROW(Insert(db, m->Emp, {u"Empno", u"Deptno"}, {I(99), I(77)}));

  // The cycle: a team, its player, and the team's captain set afterwards.
  Insert(db, m->Team, {u"Id", u"Name", u"Captain"}, {I(1), S(u"Reds"), Null()});
  Insert(db, m->Player, {u"Id", u"Name", u"TeamId"}, {I(5), S(u"Kim"), I(1)});
  {
    TAttrs a(m->Team, {u"Captain"}), k(m->Team, {u"Id"});
    TVals v(a, {I(5)}), kv(k, {I(1)});
    Execute(*db.Road, db.Dialect->GetUpdateStatement(m->Team, a, v, k, kv, nullptr));
  }
  EXPECT_EQ(Where(db, m->Team, u"Captain", I(5))->FieldByName(u"Name")->AsString(), u"Reds");
  EXPECT_ANY_THROW(Insert(db, m->Player, {u"Id", u"TeamId"}, {I(6), I(2)}));

  // Names that need quotes, in DDL and DML alike.
  Insert(db, m->Odd, {u"Id", u"Value"}, {I(1), S(u"odd")});
  EXPECT_EQ(Where(db, m->Odd, u"Value", S(u"odd"))->FieldByName(u"Id")->AsInteger(), 1);

  // Table per hierarchy: one table, rows told apart by the discriminator.
  Insert(db, m->Circle, {u"Id", u"Kind", u"Radius"}, {I(1), I(1), D(2.5)});
  Insert(db, m->Square, {u"Id", u"Kind", u"Side"}, {I(2), I(2), D(3)});
  EXPECT_EQ(Open(*db.Road, db.Dialect->GetMetaTypeStatement(m->Shape, true))->RecordCount(), 2);
  Data::TDataSet* circles = Open(*db.Road, db.Dialect->GetMetaTypeStatement(m->Circle, true));
  ASSERT_EQ(circles->RecordCount(), 1);
  EXPECT_EQ(circles->FieldByName(u"Radius")->AsFloat(), 2.5);

  // Table per type: the derived row joins its base row.
  Insert(db, m->Person, {u"Id", u"Name"}, {I(1), S(u"Ann")});
  Insert(db, m->Student, {u"Id", u"School"}, {I(1), S(u"Tech")});
  Data::TDataSet* ann = Where(db, m->Student, u"Id", I(1));
  ASSERT_EQ(ann->RecordCount(), 1);
  EXPECT_EQ(ann->FieldByName(u"Name")->AsString(), u"Ann");
  EXPECT_EQ(ann->FieldByName(u"School")->AsString(), u"Tech");
  EXPECT_ANY_THROW(Insert(db, m->Student, {u"Id", u"School"}, {I(2), S(u"None")}));

  // A delete through the builder, then the drop script, data and all.
  {
    TAttrs k(m->Emp, {u"Empno"});
    TVals kv(k, {I(1)});
    Execute(*db.Road, db.Dialect->GetDeleteStatement(m->Emp, k, kv));
  }
  EXPECT_EQ(Count(db, u"select count(*) from EMP"), 2);
  const std::vector<String> dropped = RunScript(db, m, false);
  // The cycle's key goes first: dropped on the servers; on SQLite, which
  // cannot drop it, its columns are set to null, so the rows of the cycle
  // do not block the drops.
  EXPECT_EQ(dropped.size(), 9u);
  EXPECT_EQ(Tables(db), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, SchemaRoundTripTest,
                         ::testing::Values(TServer::sSqlite, TServer::sPostgres, TServer::sMariaDb,
                                           TServer::sFirebird),
                         [](const auto& Info) { return std::string(ServerName(Info.param)); });

TEST_P(SchemaRoundTripTest, EveryMappedDataTypeIsCreatedWrittenAndReadBack) {
  SCHEMA_REQUIRE_SERVER(GetParam());
  TDatabase db(GetParam(), Folder);
  const std::vector<DataTypeCode> types = MappedTypes(db.Dialect);
  TModel model(Sys::Make<TSchemaModel>(0u, types, u"AllTypes"));
  TRowType* t = model->AllTypesType;
  RunScript(db, model.get(), true);

  // One row with a value in every column, one with nulls only.
  DbRoads::TOwned<TMetaAttributes> attrsOwned(new TMetaAttributes());
  DbRoads::TOwned<TFRValues> fullOwned(new TFRValues()), nullsOwned(new TFRValues());
  TMetaAttributes* attrs = attrsOwned.get();
  TFRValues *full = fullOwned.get(), *nulls = nullsOwned.get();
  for (int i = 0; i < t->MetaAttributes()->Count(); ++i) {
    TMetaAttribute* a = t->MetaAttributes()->Items(i);
    attrs->Add(a);
    TFRValue* v = full->Add(a->DataType());
    TFRValue* n = nulls->Add(a->DataType());
    if (i == 0) {
      v->SetAsInteger(1);
      n->SetAsInteger(2);
    } else {
      SetSample(v, a->DataType());
    }
  }
  Execute(*db.Road, db.Dialect->GetInsertStatement(t, attrs, full, nullptr, nullptr));
  Execute(*db.Road, db.Dialect->GetInsertStatement(t, attrs, nulls, nullptr, nullptr));

  for (int row = 1; row <= 2; ++row) {
    Data::TDataSet* read = Where(db, t, u"Id", I(row));
    ASSERT_EQ(read->RecordCount(), 1);
    for (int i = 1; i < t->MetaAttributes()->Count(); ++i) {
      TMetaAttribute* a = t->MetaAttributes()->Items(i);
      SCOPED_TRACE(String(DataTypeNames[a->DataType()]).ToUtf8() + " row " + std::to_string(row));
      Data::TField* f = read->FieldByName(a->Name());
      if (row == 2) {
        EXPECT_TRUE(f->IsNull());
        continue;
      }
      std::unique_ptr<TFRValue> got(TFRValue::CreateValue(a->DataType(), true));
      Sys::Variant value = f->AsVariant();
      // A server's text of a GUID may come without braces.
      if (a->DataType() == DataTypes::Guid && Sys::VarIsStr(value) && !Sys::VarToStr(value).View().starts_with(u"{"))
        value = Sys::Variant(u"{" + Sys::VarToStr(value) + u"}");
      try {
        got->SetAsVariant(value);
      } catch (const Sys::Exception& e) {
        ADD_FAILURE() << e.what() << " (" << f->AsString().ToUtf8() << ")";
        continue;
      }
      EXPECT_EQ(got->Compare(full->GetValue(i)), 0)
          << got->ToString().ToUtf8() << " <> " << full->GetValue(i)->ToString().ToUtf8();
    }
  }
  RunScript(db, model.get(), false);
  EXPECT_EQ(Tables(db), 0);
}

// Keys the database makes (an identity column, which the create script
// writes for the key with an identity generator, read back as the dialect
// allows) and GUID keys from the generator, where the server has a GUID
// type.
TEST_P(SchemaRoundTripTest, IdentityAndGuidKeysAreReadBackThroughTheStatementBuilders) {
  SCHEMA_REQUIRE_SERVER(GetParam());
  TDatabase db(GetParam(), Folder);
  const bool guids = db.Server() != TServer::sMariaDb;
  TModel model(Sys::Make<TSchemaModel>(pDemo, guids ? std::vector<DataTypeCode>{DataTypes::Guid}
                                                    : std::vector<DataTypeCode>{},
                                       u"Keys"));
  TSchemaModel* m = model.get();
  auto* identity = Sys::Make<TIdentityMetaKeyGenerator>(m, u"DeptIdentity", m->Dept->A(u"Deptno"));
  ASSERT_EQ(m->Dept->A(u"Deptno")->KeyGenerator(), identity);
  RunScript(db, m, true);

  std::vector<int32_t> made;
  for (const char16_t* name : {u"SALES", u"RESEARCH"}) {
    TAttrs a(m->Dept, {u"Dname"}), ids(m->Dept, {u"Deptno"});
    TVals v(a, {S(name)});
    const TIdentitySupport support = db.Dialect->GetIdentitySupport();
    ASSERT_NE(support, TIdentitySupport::isNotSupported);
    // Returning dialects read identity columns back as returned columns.
    const bool returning = support == TIdentitySupport::isReturning;
    Sys::Ref<ISQLStatement> insert = db.Dialect->GetInsertStatement(m->Dept, a, v, returning ? ids.L : nullptr, ids);
    Sys::Ref<ISQLStatement> readBack = db.Dialect->GetInsertReadBackStatement(m->Dept, a, v, nullptr, ids);
    Data::TDataSet* row;
    if (readBack) {
      Execute(*db.Road, insert);
      row = Open(*db.Road, readBack);
    } else {
      row = Open(*db.Road, insert);
    }
    ASSERT_EQ(row->RecordCount(), 1);
    made.push_back(row->Fields()->Fields(0)->AsInteger());
  }
  EXPECT_EQ(made, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Where(db, m->Dept, u"Deptno", I(2))->FieldByName(u"Dname")->AsString(), u"RESEARCH");

  if (guids) {
    TRowType* t = m->AllTypesType;
    auto* g = Sys::Make<TGuidMetaKeyGenerator>(m, u"Guids", t->A(u"CGuid"), u"", TGeneratorFires::gfOnCreate);
    TFRValue* key = nullptr;
    ASSERT_TRUE(g->Generate(nullptr, key));
    std::unique_ptr<TFRValue> owned(key);
    Insert(db, t, {u"Id", u"CGuid"}, {I(1), key->AsVariant()});
    Data::TDataSet* row = Where(db, t, u"CGuid", key->AsVariant());
    ASSERT_EQ(row->RecordCount(), 1);
    EXPECT_EQ(row->FieldByName(u"Id")->AsInteger(), 1);
  }
  RunScript(db, m, false);
}

// Each unsigned type's column holds the type's whole range: the maximum and
// 0 are written through the insert statement, found again by the condition
// select with the same value as its parameter, and read back unchanged.
// Firebird 3 has no integer wider than BIGINT: its UInt64 column holds the
// signed range, and a greater value is refused, not cut.
TEST_P(SchemaRoundTripTest, UnsignedTypesKeepTheirWholeRange) {
  SCHEMA_REQUIRE_SERVER(GetParam());
  TDatabase db(GetParam(), Folder);
  const std::vector<DataTypeCode> types{DataTypes::Byte, DataTypes::Word, DataTypes::LongWord, DataTypes::UInt64};
  TModel model(Sys::Make<TSchemaModel>(0u, types, u"Unsigned"));
  TRowType* t = model->AllTypesType;
  RunScript(db, model.get(), true);

  const bool signed64 = db.Server() == TServer::sFirebird;
  const std::vector<Sys::Variant> maxima{Sys::Variant(uint8_t{UINT8_MAX}), Sys::Variant(uint16_t{UINT16_MAX}),
                                         Sys::Variant(uint32_t{UINT32_MAX}),
                                         Sys::Variant(signed64 ? uint64_t{INT64_MAX} : uint64_t{UINT64_MAX})};
  if (signed64) {
    TAttrs a(t, {u"Id", u"CUInt64"});
    TVals v(a, {I(3), Sys::Variant(uint64_t{UINT64_MAX})});
    EXPECT_ANY_THROW(Execute(*db.Road, db.Dialect->GetInsertStatement(t, a, v, nullptr, nullptr)));
  }
  for (int row = 1; row <= 2; ++row) {
    TAttrs a(t, {u"Id", u"CByte", u"CWord", u"CLongWord", u"CUInt64"});
    TVals v(a, {I(row), Null(), Null(), Null(), Null()});
    for (int i = 1; i < a.L->Count(); ++i) v.V->GetValue(i)->SetAsVariant(row == 1 ? maxima[i - 1] : Sys::Variant(0));
    Execute(*db.Road, db.Dialect->GetInsertStatement(t, a, v, nullptr, nullptr));
  }
  for (int row = 1; row <= 2; ++row) {
    for (std::size_t i = 0; i < types.size(); ++i) {
      TMetaAttribute* a = t->MetaAttributes()->Items(static_cast<int>(i) + 1);
      SCOPED_TRACE(String(DataTypeNames[a->DataType()]).ToUtf8() + " row " + std::to_string(row));
      std::unique_ptr<TFRValue> want(TFRValue::CreateValue(a->DataType(), false));
      want->SetAsVariant(row == 1 ? maxima[i] : Sys::Variant(0));
      Data::TDataSet* read = Where(db, t, a->Name().Data(), want->AsVariant());
      ASSERT_EQ(read->RecordCount(), 1);
      EXPECT_EQ(read->FieldByName(u"Id")->AsInteger(), row);
      std::unique_ptr<TFRValue> got(TFRValue::CreateValue(a->DataType(), false));
      try {
        got->SetAsVariant(read->FieldByName(a->Name())->AsVariant());
      } catch (const Sys::Exception& e) {
        ADD_FAILURE() << e.what() << " (" << read->FieldByName(a->Name())->AsString().ToUtf8() << ")";
        continue;
      }
      EXPECT_EQ(got->Compare(want.get()), 0) << got->ToString().ToUtf8() << " <> " << want->ToString().ToUtf8();
    }
  }
  RunScript(db, model.get(), false);
}
