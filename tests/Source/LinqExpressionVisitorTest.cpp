// The expression passes: the readable text of each node kind, merging,
// binding, detecting and stripping range variables, and the query-cache key
// with its lifted constants (equal keys only for equal shapes with constants
// of equal text length, unique variables told apart).
#include <gtest/gtest.h>

#include <memory>

#include "ExpressionTestSupport.h"
#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.ExpressionVisitor.h"
#include "Ferrin.Linq.h"
#include "Ferrin.Params.h"
#include "Ferrin.Values.h"
#include "SchemaModel.h"
#include "TestSupport.h"

using namespace Ferrin;
using ExpressionTestSupport::Dump;
using Sys::String;
using TestSupport::MessageOf;
using ET = TExpressionType;
using TX = TExpression;

namespace {

class ExpressionVisitorTest : public ::testing::Test {
 protected:
  SchemaModel::TSchemaModel* M =
      Sys::Make<SchemaModel::TSchemaModel>(SchemaModel::pDemo, std::vector<DataTypeCode>{}, u"VisitorModel");
  ~ExpressionVisitorTest() override { Sys::Free(M); }

  Sys::Ref<IMetaType> Root(TMappedMetaType* T) { return Sys::Make<TMetaTypeExpression>(M, T); }

  // From Emp Where Emp.Sal > Value Select, over fresh meta expressions.
  TX SalaryQuery(const TX& Value, bool UniqueWhere = false) {
    const auto from = Root(M->Emp);
    const auto where = Root(M->Emp);
    if (UniqueWhere) where->Unique();
    return Linq().From(from).Where(where->AttributeByName(u"Sal") > Value).Select().Expression();
  }
};

struct TKeyDeleter {
  void operator()(TQueryCacheItem* P) const { Sys::Free(P); }
};
using TKey = std::unique_ptr<TQueryCacheItem, TKeyDeleter>;

TKey KeyOf(const TX& E, IQueryParameterTypes* Compiler = nullptr) {
  TExpressionHasher* hasher = Sys::Make<TExpressionHasher>(Compiler);
  TKey key;
  try {
    key.reset(hasher->ComputeKey(E));
  } catch (...) {
    Sys::Free(hasher);
    throw;
  }
  Sys::Free(hasher);
  return key;
}

// A dialect that takes no text as a parameter.
class TNoTextParameters : public IQueryParameterTypes {
 public:
  bool ProviderTypeCanBeParameter(DataTypeCode DBType) override {
    return DBType < DataTypes::String || DBType > DataTypes::WideString;
  }
};

// The meta expression held by the variable at the root of an entity path.
Sys::IInterface* RootVariableOf(const TX& Path) {
  TX e = Path;
  while (e.NodeType() == ET::etEntity) e = e.Left();
  return e.NodeType() == ET::etVariable ? e.Left().ToInterface().Get() : nullptr;
}

}  // namespace

// ------------------------------------------------------------- readable text

TEST_F(ExpressionVisitorTest, ReadableTextOfEachKind) {
  const auto E = Root(M->Emp);
  const TX sal = E->AttributeByName(u"Sal"), a = E->AttributeByName(u"Deptno"), b = E->AttributeByName(u"Empno");
  const Sys::TDateTime day = Sys::EncodeDate(2024, 3, 5);
  struct TCase {
    const char* Name;
    TX E;
    String Text;
  };
  const TCase cases[] = {
      {"null", TX(Sys::Null()), u"null"},
      {"empty", TX::Constant(Sys::Variant()), u"null"},
      {"integer", TX(-42), u"-42"},
      {"text with a quote", TX(u"O'Brien"), u"'O''Brien'"},
      {"date", TX::Constant(Sys::Variant(day), TNodeDataType::Create(DataTypes::Date)),
       Sys::QuotedStr(Sys::DateToStr(day))},
      {"meta type, reference, attribute",
       E->ReferenceByName(u"Dept")->AttributeByName(u"Dname"), u"Emp.Dept.Dname"},
      {"collection", Root(M->Dept)->CollectionByName(u"Emps")->Count(), u"Dept.Emps.Count"},
      {"nil object", TX(static_cast<const TMetaData*>(nullptr)), u""},
      {"string expression", TX::StringExpression(u"Emp.Sal > 'x'"), u"StrExpr='Emp.Sal > ''x'''"},
      {"complex left operand", TX::Equal(sal + a, b), u"(Emp.Sal + Emp.Deptno) = (Emp.Empno)"},
      {"plain left operand", TX::Equal(b, sal + a), u"Emp.Empno = Emp.Sal + Emp.Deptno"},
      {"negate, trunc, round", -TX::Trunc(sal) + TX::Round(sal / 2), u"(-(TRUNC(Emp.Sal))) + (ROUND((Emp.Sal/2)))"},
      {"not, xor", !(TX::IntDivide(sal, 2) ^ TX::Modulo(a, 3)), u"NOT ((Emp.Sal div 2) xor (Emp.Deptno mod 3))"},
      {"shifts", (a << 1) >> 2, u"(Emp.Deptno shl 1) shr (2)"},
      {"array", TX::ArrayAccess({sal, 1, u"x"}), u"[Emp.Sal, 1, 'x']"},
      {"query", SalaryQuery(1000), u"From(Emp).Where(Emp.Sal > 1000).Select('*')"},
      {"kind nothing builds", TX::CreateOperation(ET::etIn, {sal, 1}), u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string before = Dump(c.E);
    EXPECT_EQ(c.E.ToString(), c.Text);
    EXPECT_EQ(Dump(c.E), before);
  }
}

// ------------------------------------------------------------- variables

TEST_F(ExpressionVisitorTest, ReducerMergesVariablesOverOneMetaTypeUnlessUnique) {
  for (const bool unique : {false, true}) {
    SCOPED_TRACE(unique ? "unique" : "shared");
    const auto from = Root(M->Emp), where = Root(M->Emp);
    if (unique) where->Unique();
    const TX condition = (where->AttributeByName(u"Sal") > 1000) && (where->AttributeByName(u"Ename") == u"KING");
    TX q = Linq().From(from).Where(condition).Select().Expression();
    TIDictionary variables;
    q = TExpressionVariableReducer::Reduce(q, &variables);
    EXPECT_EQ(variables.Count(), 1);
    EXPECT_EQ(variables.GetItem(M->Emp).Get(), static_cast<Sys::IInterface*>(from.Get()));
    // The rewrite lands in the input tree's lists; constants stay.
    const TX where2 = q.Left().Right();
    EXPECT_EQ(RootVariableOf(q.Left().Left().Right()), static_cast<Sys::IInterface*>(from.Get()));
    EXPECT_EQ(RootVariableOf(where2.Left().Left()),
              unique ? static_cast<Sys::IInterface*>(where.Get()) : static_cast<Sys::IInterface*>(from.Get()));
    EXPECT_EQ(Dump(where2.Left().Right()), Dump(TX(1000)));
    EXPECT_EQ(Dump(where2.Right().Right()), Dump(TX(u"KING")));
  }

  // A dictionary holding something else than a meta expression.
  TIDictionary variables;
  Sys::Ref<Sys::IInterface> plain = Sys::Make<TExpresisonOperands>();
  variables.Add(M->Emp, plain.Get());
  EXPECT_EQ(MessageOf<EExpressionException>(
                [&] { TExpressionVariableReducer::Reduce(Root(M->Emp)->AttributeByName(u"Sal"), &variables); }),
            u"[TExpressionVariableReducer]\r\n\r\nVariable is not an IMetaExpression");
}

TEST_F(ExpressionVisitorTest, ReplacerBindsAndDetectorFindsVariables) {
  const auto emp = Root(M->Emp), dept = Root(M->Dept);
  Sys::TObject* empObject = M->Emp;
  Sys::TObject* deptObject = M->Dept;
  // The bound object of each variable, or nil while unbound (still a meta
  // expression).
  const auto bound = [](const TX& Path) -> Sys::TObject* {
    TX e = Path;
    while (e.NodeType() == ET::etEntity) e = e.Left();
    EXPECT_TRUE(e.Right().ToInterface().Query<IMetaExpression>());  // meta expression kept
    return e.Left().IsObject() ? e.Left().ToObject() : nullptr;
  };
  const auto make = [&] { return TX::Equal(emp->AttributeByName(u"Deptno"), dept->AttributeByName(u"Deptno")); };

  TX all = TExpressionVariableReplacer::Replace(make(), nullptr, empObject);
  EXPECT_EQ(bound(all.Left()), empObject);
  EXPECT_EQ(bound(all.Right()), empObject);

  TX one = TExpressionVariableReplacer::Replace(make(), dept.Get(), deptObject);
  EXPECT_EQ(bound(one.Left()), nullptr);
  EXPECT_EQ(bound(one.Right()), deptObject);

  TIKeyDictionary map;
  map.Add(emp.Get(), empObject);
  TX mapped = TExpressionVariableReplacer::Replace(make(), &map);
  EXPECT_EQ(bound(mapped.Left()), empObject);
  EXPECT_EQ(bound(mapped.Right()), nullptr);

  Sys::Ref<Sys::IInterface> found;
  TExpressionVariableDetector::Detect(make(), found);
  EXPECT_EQ(found.Get(), static_cast<Sys::IInterface*>(dept.Get()));
  TExpressionVariableDetector::Detect(TX(1), found);
  EXPECT_FALSE(found);
}

TEST_F(ExpressionVisitorTest, StripperKeepsOnlyTheMember) {
  const TX dname = Root(M->Emp)->ReferenceByName(u"Dept")->AttributeByName(u"Dname");
  const TX stripped = TExpressionMetaDataStripper::Strip(dname);
  const TX expected =
      TX::CreateOperation(ET::etEntity, {TX::Variable(TX(static_cast<const TMetaData*>(nullptr))),
                                         TX(static_cast<const TMetaData*>(M->Dept->A(u"Dname")))});
  EXPECT_EQ(Dump(stripped), Dump(expected));
}

// ------------------------------------------------------------- cache key

TEST_F(ExpressionVisitorTest, KeyTextOfAQuery) {
  const TKey key = KeyOf(SalaryQuery(1000));
  const String type = M->Emp->ClassName() + u"Emp";
  const String sal = M->Emp->A(u"Sal")->ClassName() + u"Sal";
  EXPECT_EQ(key->TreeHash(), u"NIL|Emp|VAR|" + type + u"|CON|ENT|FRM|Emp|VAR|" + type + u"|CON|ENT|" + sal +
                                 u"|CON|ENT|p0(8,4)|CON|>|WHR|*|CON|SEL");
  ASSERT_EQ(key->Params()->Count(), 1);
  TFRParam* p = key->Params()->Items(0);
  EXPECT_EQ(p->Name(), u"p0");
  EXPECT_EQ(p->DataType(), DataTypes::Integer);
  EXPECT_EQ(p->ParamType(), Data::TParamType::ptInput);
  EXPECT_EQ(p->Value()->AsVariant().AsInteger(), 1000);
}

TEST_F(ExpressionVisitorTest, EqualKeysOnlyForConstantsOfEqualTextLength) {
  TNoTextParameters noText;
  struct TCase {
    const char* Name;
    TX A, B;
    bool Equal;
    IQueryParameterTypes* Compiler = nullptr;
  };
  const TCase cases[] = {
      {"same digits", SalaryQuery(1000), SalaryQuery(2000), true},
      {"more digits", SalaryQuery(1000), SalaryQuery(10000), false},
      {"texts of one length", SalaryQuery(u"ab"), SalaryQuery(u"cd"), true},
      {"texts of two lengths", SalaryQuery(u"ab"), SalaryQuery(u"abc"), false},
      // Only the library's select-all marker stays in the key by value.
      {"a user's star", SalaryQuery(u"*"), SalaryQuery(u"x"), true},
      {"other data type", SalaryQuery(1000), SalaryQuery(int64_t{1000}), false},
      {"text refused as parameter", SalaryQuery(u"ab"), SalaryQuery(u"cd"), false, &noText},
      {"unique variable", SalaryQuery(1000), SalaryQuery(1000, true), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TKey a = KeyOf(c.A, c.Compiler), b = KeyOf(c.B, c.Compiler);
    EXPECT_EQ(a->TreeHash() == b->TreeHash(), c.Equal) << a->TreeHash().ToUtf8() << "\n" << b->TreeHash().ToUtf8();
    if (c.Equal) EXPECT_EQ(a->HashCode(), b->HashCode());
    else EXPECT_NE(a->HashCode(), b->HashCode());
  }
  EXPECT_EQ(KeyOf(SalaryQuery(u"*"))->Params()->Count(), 1);
  const TKey refused = KeyOf(SalaryQuery(u"ab"), &noText);
  EXPECT_EQ(refused->Params()->Count(), 0);
  EXPECT_NE(refused->TreeHash().ToUtf8().find("|ab|CON|>"), std::string::npos);
}

TEST_F(ExpressionVisitorTest, LiftedConstantsAreNumberedInVisitOrder) {
  const auto E = Root(M->Emp);
  // Inner steps before outer ones, left operands before right ones; the
  // select-all marker and Null stay in the text.
  const TX q = Linq()
                   .From(E)
                   .Where((E->AttributeByName(u"Sal") > 1000) && (E->AttributeByName(u"Ename") != Sys::Null()))
                   .Select({E->AttributeByName(u"Ename"), E->AttributeByName(u"Sal") + 2.5})
                   .Skip(7)
                   .Take(3)
                   .Expression();
  const std::string before = Dump(q);
  const TKey key = KeyOf(q);
  EXPECT_EQ(Dump(q), before);
  const std::string text = key->TreeHash().ToUtf8();
  EXPECT_NE(text.find("|p0(8,4)|CON|>|"), std::string::npos) << text;
  EXPECT_NE(text.find("||CON|<>|&|WHR|"), std::string::npos) << text;
  EXPECT_NE(text.find("|p1(11,3)|CON|+|ARR|SEL|p2(8,1)|CON|SK|p3(8,1)|CON|TK"), std::string::npos) << text;
  ASSERT_EQ(key->Params()->Count(), 4);
  const double values[] = {1000, 2.5, 7, 3};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(key->Params()->Items(i)->Name(), u"p" + Sys::IntToStr(i));
    EXPECT_EQ(key->Params()->Items(i)->Value()->AsVariant().AsDouble(), values[i]);
  }
  // Count's marker makes no parameter either.
  EXPECT_EQ(KeyOf(Root(M->Dept)->CollectionByName(u"Emps")->Count())->Params()->Count(), 0);
}

// The probe leaves to ComputeKey what it cannot key as ComputeKey would:
// text arguments (parsed first), a nil object (whose error ComputeKey
// raises) and a missing operand; it raises nothing itself. Numbers of every
// sign and width keep the text lengths of their value texts.
TEST_F(ExpressionVisitorTest, ProbeLeavesTextsAndFaultsToComputeKey) {
  TExpressionHasher* hasher = Sys::Make<TExpressionHasher>();
  const TX nil = TX::Equal(Root(M->Emp)->AttributeByName(u"Sal"), TX(static_cast<const TMetaData*>(nullptr)));
  const TX texts = Linq().From(String(u"Emp")).Where(String(u"Emp.Sal > 1000")).Select().Expression();
  EXPECT_EQ(hasher->ProbeShape(texts), nullptr);
  EXPECT_EQ(hasher->ProbeShape(nil), nullptr);
  EXPECT_EQ(hasher->ProbeShape(TX::Create(ET::etAdd)), nullptr);
  const TX numbers[] = {TX(0), TX(-7), TX(int64_t{-9223372036854775807LL - 1}), TX(uint64_t{18446744073709551615ULL}),
                        TX(int16_t{-32768}), TX(uint8_t{255}), TX(uint32_t{4294967295U}), TX(2.5), TX(String(u"*")),
                        TX(true), TX(Sys::Null())};
  for (const TX& n : numbers) {
    const TX q = SalaryQuery(n);
    SCOPED_TRACE(q.ToString().ToUtf8());
    const TKey computed = KeyOf(q);
    const TQueryCacheItem* probed = hasher->ProbeShape(q);
    ASSERT_NE(probed, nullptr);
    hasher->FillParams();
    EXPECT_EQ(probed->TreeHash(), computed->TreeHash());
    EXPECT_EQ(probed->Params()->Count(), computed->Params()->Count());
  }
  Sys::Free(hasher);
}

TEST_F(ExpressionVisitorTest, NilObjectConstantHasNoKey) {
  const TX q = TX::Equal(Root(M->Emp)->AttributeByName(u"Sal"), TX(static_cast<const TMetaData*>(nullptr)));
  EXPECT_EQ(MessageOf<ELINQException>([&] { KeyOf(q); }), u"[TExpressionHasher]\r\n\r\nIllegal constant value: NIL");
}

namespace {

// The data context's side of the text pass: the model and its meta types
// by name, as fresh root expressions.
class TTextContext : public IStringExpressionContext {
 public:
  explicit TTextContext(TMetaModel* AModel) : FModel(AModel) {}
  TMetaModel* GetModel() override { return FModel; }
  Sys::Ref<IMetaType> GetIMetaType(const Sys::String& Name) override {
    return Sys::Make<TMetaTypeExpression>(FModel, FModel->GetMetaType(Name));
  }

 private:
  TMetaModel* FModel;
};

}  // namespace

TEST_F(ExpressionVisitorTest, TextArgumentsParseIntoTheTreeOfExpressions) {
  TTextContext context(M);
  const auto emp = Root(M->Emp);
  const TX expected = Linq().From(emp).Where(emp->AttributeByName(u"Sal") > 1000).Select().Expression();
  const auto texts = [] { return Linq().From(String(u"Emp")).Where(String(u"Emp.Sal > 1000")).Select().Expression(); };
  // From and Where given as text: the From registers the range variable
  // EMP, which the condition's text then uses. The same shape as the tree
  // of expressions, except that a From given as text names no step (the
  // expression form takes its step's name from the meta expression).
  std::string parsed = Dump(TStringExpressionVisitor::Process(texts(), &context));
  std::string shape = Dump(expected);
  shape.replace(shape.find("QueryFrom<0:Emp>"), 16, "QueryFrom<0>");
  EXPECT_EQ(parsed, shape);
  // A tree without texts passes unchanged.
  EXPECT_EQ(Dump(TStringExpressionVisitor::Process(expected, &context)), Dump(expected));
  // A second From of one name is the range-variable dictionary's duplicate.
  const TX twice = Linq().From(String(u"Emp")).From(String(u"Emp")).Select().Expression();
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { TStringExpressionVisitor::Process(twice, &context); }),
            String(u"List does not allow duplicates"));
  // Only a data context parses texts.
  EXPECT_THROW(TStringExpressionVisitor::Process(texts(), nullptr), Sys::EAssertionFailed);
}
