// Golden texts of the statement builders with the base dialect and small
// test dialects that answer what the real dialects differ in (name quote,
// always-quoted names, parameter marker, returning support, builder
// class): key and condition selects, INSERT, UPDATE and DELETE with their
// parameters, composite keys with null values, both inheritance kinds and
// the counter texts of the table generators.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Ferrin.MetaData.h"
#include "Ferrin.Params.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "Sys.XmlDoc.h"
#include "Sys.Classes.h"
#include "SQLDialectFixture.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using namespace SQLDialectFixture;

namespace {

// Always quotes "VALUE" and "TABLE" with the backquote, marks parameters
// with "@" and reads returned columns back through output parameters.
class TReturningDialect : public TSQLDialect {
  SYS_CLASS(TReturningDialect, TSQLDialect)
 public:
  static String DBName() { return u"Returning"; }
  TReturningDialect() {
    QuotedNames()->Add(u"VALUE");
    QuotedNames()->Add(u"TABLE");
  }
  String GetSQLNameQuote() const override { return u"`"; }
  String GetSQLParameterMarker() const override { return u"@"; }
  TReturningSupport GetReturningSupport() const override { return TReturningSupport::rsParameters; }
};

// A builder that writes RETURNING without INTO, and a dialect that uses it.
class TNoIntoBuilder : public TSQLBuilder {
  SYS_CLASS(TNoIntoBuilder, TSQLBuilder)
 public:
  using inherited::inherited;

 protected:
  void BuildSQLTail() override {}
};

class TNoIntoDialect : public TReturningDialect {
  SYS_CLASS(TNoIntoDialect, TReturningDialect)
 public:
  static String DBName() { return u"No Into"; }
  TSQLBuilderClass GetSQLBuilderClass() const override { return TNoIntoBuilder::StaticMeta(); }
};

class SQLBuilderTest : public ::testing::Test {
 protected:
  TShopModel* M = Sys::Make<TShopModel>();
  TSQLDialect* Base = Sys::Make<TSQLDialect>();
  TSQLDialect* Returning = Sys::Make<TReturningDialect>();
  ~SQLBuilderTest() override {
    Returning->Free();
    Base->Free();
    Sys::Free(M);
  }
};

}  // namespace

// ------------------------------------------------------------------ inserts

TEST_F(SQLBuilderTest, InsertWritesColumnsAndParametersAndEndsWithTwoBlanks) {
  TAttrs attrs{M->Emp->A(u"Ename"), M->Emp->A(u"Sal")};
  TVals vals{{DataTypes::String, u"SMITH"}, {DataTypes::Double, u"800"}};
  auto s = Base->GetInsertStatement(M->Emp, attrs, vals, nullptr, nullptr);
  EXPECT_EQ(s->SQL(), u"insert into EMP (ENAME, SAL) values (:param1, :param2)  ");
  EXPECT_EQ(Describe(s->Params()), "param1:String:in=SMITH; param2:Double:in=800");
  EXPECT_EQ(s->MetaType(), nullptr);
}

TEST_F(SQLBuilderTest, ReturnedColumnsAreWrittenOnlyWhereTheDialectReadsThemBack) {
  TAttrs attrs{M->Odd->A(u"Value")};
  TAttrs returning{M->Odd->A(u"Id")};
  TVals vals{{DataTypes::String, u"x"}};
  auto s = Returning->GetInsertStatement(M->Odd, attrs, vals, returning, nullptr);
  EXPECT_EQ(s->SQL(), u"insert into `TABLE` (`VALUE`) values (@param1) returning ID into @return0");
  EXPECT_EQ(Describe(s->Params()), "param1:String:in=x; return0:Integer:out");

  // Without returning support no clause is written (the caller reads the
  // values back afterwards) and no output parameter is made.
  auto b = Base->GetInsertStatement(M->Odd, attrs, vals, returning, nullptr);
  EXPECT_EQ(b->SQL(), u"insert into TABLE (VALUE) values (:param1)  ");
  EXPECT_EQ(Describe(b->Params()), "param1:String:in=x");

  // A dialect's own builder class is used.
  TSQLDialect* noInto = Sys::Make<TNoIntoDialect>();
  EXPECT_EQ(noInto->GetInsertStatement(M->Odd, attrs, vals, returning, nullptr)->SQL(),
            u"insert into `TABLE` (`VALUE`) values (@param1) returning ID ");
  noInto->Free();
}

// ---------------------------------------------------------- update, delete

TEST_F(SQLBuilderTest, UpdateAndDeleteByKeyWithNullKeyValues) {
  struct TCase {
    const char* Name;
    TRowType* Type;
    const char16_t* Written;
    std::vector<const char16_t*> Keys;
    std::vector<const char16_t*> KeyValues;
    const char16_t* Update;
    const char16_t* Delete;
    const char* UpdateParams;
    const char* DeleteParams;
  };
  const TCase cases[] = {
      {"single key",
       M->Emp,
       u"Deptno",
       {u"Empno"},
       {u"7369"},
       u"update EMP set DEPTNO = :param3 where EMPNO = :key0  ",
       u"delete from EMP where EMPNO = :key0  ",
       "param3:Integer:in=10; key0:Integer:in=7369",
       "key0:Integer:in=7369"},
      {"composite key",
       M->Line,
       u"Qty",
       {u"Orderno", u"Lineno"},
       {u"5", u"2"},
       u"update ORDERLINE set QTY = :param2 where ORDERNO = :key0 and LINENO = :key1  ",
       u"delete from ORDERLINE where ORDERNO = :key0 and LINENO = :key1  ",
       "param2:Integer:in=10; key0:Integer:in=5; key1:Integer:in=2",
       "key0:Integer:in=5; key1:Integer:in=2"},
      {"composite key with a null",
       M->Line,
       u"Qty",
       {u"Orderno", u"Lineno"},
       {u"5", nullptr},
       u"update ORDERLINE set QTY = :param2 where ORDERNO = :key0 and LINENO is null  ",
       u"delete from ORDERLINE where ORDERNO = :key0 and LINENO is null  ",
       "param2:Integer:in=10; key0:Integer:in=5; key1:Integer:in=null",
       "key0:Integer:in=5; key1:Integer:in=null"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TAttrs attrs{c.Type->A(c.Written)};
    TVals vals{{DataTypes::Integer, u"10"}};
    TAttrs keys{};
    TVals keyValues{};
    for (std::size_t i = 0; i < c.Keys.size(); ++i) {
      keys.L->Add(c.Type->A(c.Keys[i]));
      TFRValue* v = keyValues.V->Add(DataTypes::Integer);
      if (c.KeyValues[i]) v->SetAsString(c.KeyValues[i]);
    }
    auto u = Base->GetUpdateStatement(c.Type, attrs, vals, keys, keyValues, nullptr);
    EXPECT_EQ(u->SQL(), c.Update);
    EXPECT_EQ(Describe(u->Params()), c.UpdateParams);
    auto d = Base->GetDeleteStatement(c.Type, keys, keyValues);
    EXPECT_EQ(d->SQL(), c.Delete);
    EXPECT_EQ(Describe(d->Params()), c.DeleteParams);
  }
}

TEST_F(SQLBuilderTest, UpdateReadsReturnedColumnsBackAsTheDialectAllows) {
  TAttrs attrs{M->Odd->A(u"Value")};
  TAttrs keys{M->Odd->A(u"Id")};
  TAttrs returning{M->Odd->A(u"Value")};
  TVals vals{{DataTypes::String, u"y"}};
  TVals keyValues{{DataTypes::Integer, u"3"}};
  auto r = Returning->GetUpdateStatement(M->Odd, attrs, vals, keys, keyValues, returning);
  EXPECT_EQ(r->SQL(), u"update `TABLE` set `VALUE` = @param1 where ID = @key0 returning `VALUE` into @return1");
  EXPECT_EQ(Describe(r->Params()), "param1:String:in=y; key0:Integer:in=3; return1:String:out");
  auto b = Base->GetUpdateStatement(M->Odd, attrs, vals, keys, keyValues, returning);
  EXPECT_EQ(b->SQL(), u"update TABLE set VALUE = :param1 where ID = :key0  ");
  EXPECT_EQ(Describe(b->Params()), "param1:String:in=y; key0:Integer:in=3");
}

// ------------------------------------------------------------------ selects

TEST_F(SQLBuilderTest, ConditionSelectsByAttributeValues) {
  TAttrs key{M->Emp->A(u"Empno")};
  TVals keyValue{{DataTypes::Integer, u"7369"}};
  auto s = Base->GetConditionStatement(M->Emp, key, keyValue, true);
  EXPECT_EQ(s->SQL(),
            u"select EMP.EMPNO as Empno, EMP.ENAME as Ename, EMP.SAL as Sal, EMP.DEPTNO as Deptno from EMP "
            u"where EMP.EMPNO = :param0 order by EMPNO");
  EXPECT_EQ(s->MetaType(), M->Emp);
  EXPECT_EQ(Describe(s->Params()), "param0:Integer:in=7369");

  // Composite key, one value null: " is null", and the parameter is kept.
  TAttrs keys{M->Line->A(u"Orderno"), M->Line->A(u"Lineno")};
  TVals values{{DataTypes::Integer, u"5"}, {DataTypes::Integer, nullptr}};
  auto c = Base->GetConditionStatement(M->Line, keys, values, false);
  EXPECT_EQ(c->SQL(),
            u"select ORDERLINE.ORDERNO as Orderno, ORDERLINE.LINENO as Lineno, ORDERLINE.QTY as Qty from ORDERLINE "
            u"where ORDERLINE.ORDERNO = :param0 and ORDERLINE.LINENO is null");
  EXPECT_EQ(Describe(c->Params()), "param0:Integer:in=5; param1:Integer:in=null");

  // Quoted names everywhere a name is written.
  TAttrs value{M->Odd->A(u"Value")};
  TVals text{{DataTypes::String, u"z"}};
  EXPECT_EQ(Returning->GetConditionStatement(M->Odd, value, text, true)->SQL(),
            u"select `TABLE`.ID as Id, `TABLE`.`VALUE` as `Value` from `TABLE` where `TABLE`.`VALUE` = @param1 "
            u"order by ID");
}

// Many keys a statement: a key of one attribute "in" a list, a composite
// key (or a null value) by each key's conditions joined by "or", after a
// hierarchy's discriminators; the parameters named "k" and their position.
TEST_F(SQLBuilderTest, KeysSelectManyRowsByOneStatement) {
  TAttrs key{M->Emp->A(u"Empno")};
  TVals a{{DataTypes::Integer, u"7369"}}, b{{DataTypes::Integer, u"7499"}};
  const TFRValues* two[] = {a, b};
  auto s = Base->GetKeysStatement(M->Emp, key, two);
  EXPECT_EQ(s->SQL(),
            u"select EMP.EMPNO as Empno, EMP.ENAME as Ename, EMP.SAL as Sal, EMP.DEPTNO as Deptno from EMP "
            u"where EMP.EMPNO in (:k0,:k1)");
  EXPECT_EQ(s->MetaType(), M->Emp);
  EXPECT_EQ(Describe(s->Params()), "k0:Integer:in=7369; k1:Integer:in=7499");

  TAttrs keys{M->Line->A(u"Orderno"), M->Line->A(u"Lineno")};
  TVals x{{DataTypes::Integer, u"5"}, {DataTypes::Integer, u"1"}};
  TVals y{{DataTypes::Integer, u"6"}, {DataTypes::Integer, nullptr}};
  const TFRValues* lines[] = {x, y};
  auto c = Base->GetKeysStatement(M->Line, keys, lines);
  EXPECT_EQ(c->SQL(),
            u"select ORDERLINE.ORDERNO as Orderno, ORDERLINE.LINENO as Lineno, ORDERLINE.QTY as Qty from ORDERLINE "
            u"where ((ORDERLINE.ORDERNO = :k0 and ORDERLINE.LINENO = :k1) or (ORDERLINE.ORDERNO = :k2 and "
            u"ORDERLINE.LINENO is null))");
  EXPECT_EQ(Describe(c->Params()), "k0:Integer:in=5; k1:Integer:in=1; k2:Integer:in=6");

  // A key of one attribute holding NULL, among others: "in" a list would
  // never select its row, so each key is its own condition.
  TVals none{{DataTypes::Integer, nullptr}};
  const TFRValues* withNull[] = {a, none, b};
  auto n = Base->GetKeysStatement(M->Emp, key, withNull);
  EXPECT_EQ(n->SQL(),
            u"select EMP.EMPNO as Empno, EMP.ENAME as Ename, EMP.SAL as Sal, EMP.DEPTNO as Deptno from EMP "
            u"where ((EMP.EMPNO = :k0) or (EMP.EMPNO is null) or (EMP.EMPNO = :k1))");
  EXPECT_EQ(Describe(n->Params()), "k0:Integer:in=7369; k1:Integer:in=7499");

  TAttrs circle{M->Circle->A(u"Id")};
  TVals four{{DataTypes::Integer, u"4"}};
  const TFRValues* one[] = {four};
  auto h = Base->GetKeysStatement(M->Circle, circle, one);
  EXPECT_EQ(h->SQL(),
            u"select SHAPE.ID as Id, SHAPE.KIND as Kind, SHAPE.RADIUS as Radius from SHAPE "
            u"where KIND in (:disc0) and SHAPE.ID in (:k0)");
  EXPECT_EQ(Describe(h->Params()), "disc0:Integer:in=1; k0:Integer:in=4");

  // As many keys as the engine binds, at most 1000.
  EXPECT_EQ(Base->GetSQLMaxKeysPerStatement(1), 949);
  EXPECT_EQ(Base->GetSQLMaxKeysPerStatement(3), 316);
}

// Each dialect binds no more parameters in one statement than its engine
// takes: SQL Server 2100, PostgreSQL 32767 (a signed 16-bit count in its
// drivers), MySQL and Oracle 65535, and 999 where a build of the engine may
// take no more (SQLite) or the dialect keeps to the base's (InterBase,
// Firebird). A statement of keys leaves 50 of them to a hierarchy's
// discriminators, divides the rest among the key's attributes and takes at
// most 1000 keys. A bound raised past the engine's fails here.
TEST_F(SQLBuilderTest, EachDialectBindsWhatItsEngineTakesAndItsKeysStayWithinIt) {
  const struct {
    const char16_t* Dialect;
    int Bound;
    // Keys a statement, for keys of one, two and three attributes.
    int Keys[3];
  } dialects[] = {
      {u"Oracle", 65535, {1000, 1000, 1000}},  {u"SQL Server", 2100, {1000, 1000, 683}},
      {u"MySQL", 65535, {1000, 1000, 1000}},   {u"PostgreSQL", 32767, {1000, 1000, 1000}},
      {u"InterBase", 999, {949, 474, 316}},    {u"Firebird", 999, {949, 474, 316}},
      {u"SQLite", 999, {949, 474, 316}},
  };
  for (const auto& d : dialects) {
    SCOPED_TRACE(String(d.Dialect).ToUtf8());
    const TSQLDialect* dialect = SQLDialectManager()->GetSQLDialectByName(d.Dialect);
    ASSERT_NE(dialect, nullptr);
    EXPECT_EQ(dialect->GetSQLMaxParameters(), d.Bound);
    for (int attributes = 1; attributes <= 3; ++attributes) {
      SCOPED_TRACE(attributes);
      const int keys = dialect->GetSQLMaxKeysPerStatement(attributes);
      EXPECT_EQ(keys, d.Keys[attributes - 1]);
      EXPECT_LE(keys * attributes + 50, d.Bound);
    }
  }
}

TEST_F(SQLBuilderTest, ConditionTextAndMetaTypeSelects) {
  const String all = u"select EMP.EMPNO as Empno, EMP.ENAME as Ename, EMP.SAL as Sal, EMP.DEPTNO as Deptno from EMP";
  EXPECT_EQ(Base->GetConditionStatement(M->Emp, u"SAL > 1000", false)->SQL(), all + u" where SAL > 1000");
  EXPECT_EQ(Base->GetConditionStatement(M->Emp, u"", true)->SQL(), all + u" order by EMPNO");
  auto s = Base->GetMetaTypeStatement(M->Emp, false);
  EXPECT_EQ(s->SQL(), all);
  EXPECT_EQ(s->MetaType(), M->Emp);
  EXPECT_EQ(s->Params()->Count(), 0);
  // A type without a key has no order.
  EXPECT_EQ(Base->GetMetaTypeStatement(M->Log, true)->SQL(), u"select LOG.MSG as Msg from LOG");
  EXPECT_EQ(Base->GetSQLSelectClause(M->Emp, nullptr), u"select *");
  EXPECT_EQ(Base->GetSQLOrderByClause(M->Emp, nullptr), u"");
}

TEST_F(SQLBuilderTest, TablePerHierarchyBindsTheDiscriminatorValuesInTheColumnsType) {
  auto s = Base->GetMetaTypeStatement(M->Shape, true);
  EXPECT_EQ(s->SQL(),
            u"select SHAPE.ID as Id, SHAPE.KIND as Kind, SHAPE.RADIUS as Radius, SHAPE.SIDE as Side from SHAPE "
            u"where KIND in (:disc0,:disc1,:disc2) order by ID");
  EXPECT_EQ(Describe(s->Params()), "disc0:Integer:in=0; disc1:Integer:in=1; disc2:Integer:in=2");

  // The discriminator's parameters come first, as in the text.
  TAttrs key{M->Circle->A(u"Id")};
  TVals keyValue{{DataTypes::Integer, u"4"}};
  auto c = Base->GetConditionStatement(M->Circle, key, keyValue, false);
  EXPECT_EQ(c->SQL(),
            u"select SHAPE.ID as Id, SHAPE.KIND as Kind, SHAPE.RADIUS as Radius from SHAPE "
            u"where KIND in (:disc0) and SHAPE.ID = :param0");
  EXPECT_EQ(Describe(c->Params()), "disc0:Integer:in=1; param0:Integer:in=4");
  EXPECT_EQ(Base->GetConditionStatement(M->Square, u"SIDE > 2", false)->SQL(),
            u"select SHAPE.ID as Id, SHAPE.KIND as Kind, SHAPE.SIDE as Side from SHAPE "
            u"where KIND in (:disc0) and SIDE > 2");

  // A text discriminator is a value, never a name.
  auto p = Base->GetMetaTypeStatement(M->Pet, false);
  EXPECT_EQ(p->SQL(), u"select PET.ID as Id, PET.KIND as Kind from PET where KIND in (:disc0,:disc1)");
  EXPECT_EQ(Describe(p->Params()), "disc0:String:in=PET; disc1:String:in=CAT");
  EXPECT_EQ(Base->GetInheritanceCondition(M->Emp->Inheritance(), p->Params()), u"");
  EXPECT_EQ(Base->GetInheritanceCondition(M->Person->Inheritance(), p->Params()), u"");
}

// Siblings with attributes of one name on different columns: each column
// is selected under a name of its own, the same in the select of every type
// of the family (the ring's column keeps the circle's name in the round
// shape's select too, where the coin's column is named as in the root's).
TEST_F(SQLBuilderTest, TablePerHierarchyNamesColumnsOfOneAttributeNameApart) {
  TMetaTable* shapes = M->Shape->MetaTable();
  for (const char16_t* column : {u"DIAMETER", u"EDGE"}) Sys::Make<TMetaColumn>(shapes, DataTypes::Integer, column);
  auto shape = [&](const char16_t* Name, const char16_t* Disc, std::vector<TAttrSpec> Own, TRowType* Base) {
    std::vector<TAttrSpec> attrs{{u"Id", u"ID"},
                                 {u"Kind", u"KIND", DataTypes::Integer, true, NotGiven, NotGiven, Disc}};
    attrs.insert(attrs.end(), Own.begin(), Own.end());
    return Sys::Make<TRowType>(M, shapes, Name, attrs, 1,
                               [Base](TRowType* t) { Sys::Make<TMetaTypeInheritanceTPH>(t, Base, t->A(u"Kind")); });
  };
  TRowType* round = shape(u"Round", u"3", {}, M->Shape);
  shape(u"Ring", u"4", {{u"Width", u"RADIUS"}}, round);
  shape(u"Coin", u"5", {{u"Width", u"DIAMETER"}}, round);
  TRowType* tile = shape(u"Tile", u"6", {{u"Width", u"EDGE"}}, M->Shape);
  const String common = u"select SHAPE.ID as Id, SHAPE.KIND as Kind, ";
  EXPECT_EQ(Base->GetMetaTypeStatement(M->Shape, false)->SQL(),
            common + u"SHAPE.RADIUS as Radius, SHAPE.SIDE as Side, SHAPE.DIAMETER as Width, SHAPE.EDGE as Width1 "
                     u"from SHAPE where KIND in (:disc0,:disc1,:disc2,:disc3,:disc4,:disc5,:disc6)");
  EXPECT_EQ(Base->GetMetaTypeStatement(round, false)->SQL(),
            common + u"SHAPE.RADIUS as Radius, SHAPE.DIAMETER as Width from SHAPE "
                     u"where KIND in (:disc0,:disc1,:disc2)");
  EXPECT_EQ(Base->GetMetaTypeStatement(tile, false)->SQL(),
            common + u"SHAPE.EDGE as Width1 from SHAPE where KIND in (:disc0)");
}

// A derived type's attribute of its base attribute's name on another column
// of their table is selected apart from the base's, in the root's select
// and in its own, and written to its own column.
TEST_F(SQLBuilderTest, ADerivedAttributeOfItsBasesNameSelectsAndWritesItsOwnColumn) {
  constexpr DataTypeCode Str = DataTypes::String;
  const std::vector<TAttrSpec> common{{u"Id", u"ID"}, {u"Kind", u"KIND"}};
  auto with = [&](TAttrSpec Label, const char16_t* Disc) {
    std::vector<TAttrSpec> attrs = common;
    attrs[1].Default = Disc;
    attrs.push_back(Label);
    return attrs;
  };
  TRowType* plate = SchemaModel::TypeOf(M, u"PLATE", u"Plate", with({u"Label", u"LABEL", Str, true, 20}, u"0"), 1,
                                        [](TRowType* t) { Sys::Make<TMetaTypeInheritanceTPH>(t, nullptr, t->A(u"Kind")); });
  Sys::Make<TMetaColumn>(plate->MetaTable(), Str, u"BADGE_LABEL");
  TRowType* badge = Sys::Make<TRowType>(M, plate->MetaTable(), u"Badge",
                                        with({u"Label", u"BADGE_LABEL", Str, true, 20}, u"1"), 1, [plate](TRowType* t) {
                                          Sys::Make<TMetaTypeInheritanceTPH>(t, plate, t->A(u"Kind"));
                                        });
  EXPECT_EQ(Base->GetMetaTypeStatement(plate, false)->SQL(),
            u"select PLATE.ID as Id, PLATE.KIND as Kind, PLATE.LABEL as Label, PLATE.BADGE_LABEL as Label1 "
            u"from PLATE where KIND in (:disc0,:disc1)");
  EXPECT_EQ(Base->GetMetaTypeStatement(badge, false)->SQL(),
            u"select PLATE.ID as Id, PLATE.KIND as Kind, PLATE.BADGE_LABEL as Label1 from PLATE where KIND in (:disc0)");
  TAttrs attrs{badge->A(u"Id"), badge->A(u"Label")};
  TVals vals{{DataTypes::Integer, u"2"}, {Str, u"own"}};
  EXPECT_EQ(Base->GetInsertStatement(badge, attrs, vals, nullptr, nullptr)->SQL(),
            u"insert into PLATE (ID, BADGE_LABEL) values (:param0, :param2)  ");
}

TEST_F(SQLBuilderTest, TablePerTypeJoinsTheBaseAndTheDerivedTables) {
  TMetaAttribute* link = M->Student->A(u"Id");
  auto person = Base->GetMetaTypeStatement(M->Person, true);
  EXPECT_EQ(person->SQL(),
            u"select PERSON.ID as Id, PERSON.NAME as Name, STUDENT.SCHOOL as School, STUDENT.ID as link__" +
                link->Alias() + u" from PERSON left join STUDENT on PERSON.ID = STUDENT.ID order by PERSON.ID");

  TAttrs name{M->Student->A(u"Name")};
  TVals value{{DataTypes::String, u"Ann"}};
  auto student = Base->GetConditionStatement(M->Student, name, value, true);
  EXPECT_EQ(student->SQL(),
            u"select STUDENT.ID as Id, PERSON.NAME as Name, STUDENT.SCHOOL as School from STUDENT "
            u"join PERSON on STUDENT.ID = PERSON.ID where PERSON.NAME = :param1 order by STUDENT.ID");
  EXPECT_EQ(Describe(student->Params()), "param1:String:in=Ann");

  Sys::TStringList* list = Base->GetSQLSelectList(M->Person);
  ASSERT_EQ(list->Count(), 4);
  EXPECT_EQ(list->Objects(3), link);
  delete list;
  EXPECT_EQ(Base->GetSQLSelectField(M->Student, M->Student->A(u"Name")), u"PERSON.NAME as Name");
  EXPECT_EQ(Base->GetSQLSelectField(M->Emp, M->Emp->A(u"Ename")), u"ENAME as Ename");
}

// --------------------------------------------------------- generator texts

TEST_F(SQLBuilderTest, MaximumAndCounterTexts) {
  EXPECT_EQ(Base->GetSQLMaxFieldValue(M->Emp, M->Emp->A(u"Empno"))->SQL(), u"select max(EMP.EMPNO) from EMP");
  EXPECT_EQ(Base->GetSQLMaxFieldValue(M->Student, M->Student->A(u"Id"))->SQL(),
            u"select max(STUDENT.ID) from STUDENT join PERSON on STUDENT.ID = PERSON.ID");
  EXPECT_EQ(Returning->GetSQLMaxFieldValue(u"GEN", u"VALUE", u"NAME", u"'EMP'"),
            u"select max(`VALUE`) from GEN where NAME = 'EMP'");
  EXPECT_EQ(Returning->GetSQLMaxFieldValue(u"GEN", u"VALUE", u"", u""), u"select max(`VALUE`) from GEN");
  EXPECT_EQ(Returning->GetSQLInsertFieldValue(u"GEN", u"VALUE", u"1", u"NAME", u"'EMP'"),
            u"insert into GEN(`VALUE`, NAME) values (1, 'EMP')");
  EXPECT_EQ(Returning->GetSQLInsertFieldValue(u"TABLE", u"N", u"1", u"", u""), u"insert into `TABLE`(N) values (1)");
  EXPECT_EQ(Returning->GetSQLUpdateFieldValue(u"GEN", u"VALUE", u"2", u"NAME", u"'EMP'"),
            u"update GEN set `VALUE` = 2 where NAME = 'EMP'");
  EXPECT_EQ(Returning->GetSQLUpdateFieldValue(u"GEN", u"N", u"2", u"", u""), u"update GEN set N = 2");
}
