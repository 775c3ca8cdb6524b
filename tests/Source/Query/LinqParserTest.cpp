// The text expression parser: trees of the keyword and symbolic syntaxes
// written as one-line descriptions, constants and their data types, array
// literals, aggregates with lambdas, every error text of the parsers, and
// the lexer symbols the unit adds at start-up.
#include <gtest/gtest.h>

#include <string>

#include "ExpressionTestSupport.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Linq.Parser.h"
#include "Ferrin.MetaData.h"
#include "SchemaModel.h"
#include "Sys.Format.h"
#include "Sys.Variants.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::MessageOf;

namespace {

// A readable form of a tree: "$Emp" a range variable, "x.Name" a member
// step, "v:code" a constant with its data type code, "Kind(operands)" an
// operation, " as N" an alias.
std::string Describe(const TExpression& E) {
  std::string text;
  TExpression e = E;
  switch (e.NodeType()) {
    case TExpressionType::etConstant:
      if (e.IsInterface())
        text = "meta";
      else if (e.Value().IsNull())
        text = "null";
      else
        text = Sys::VarToStr(e.Value()).ToUtf8() + ":" + std::to_string(e.DataType().DataType());
      break;
    case TExpressionType::etVariable: {
      auto m = e.Left().ToInterface().Query<IMetaExpression>();
      text = "$" + (m ? m->MetaData()->SimpleName().ToUtf8() : std::string("?"));
      break;
    }
    case TExpressionType::etEntity:
      text = Describe(e.Left()) + "." + e.Member()->SimpleName().ToUtf8();
      break;
    default: {
      text = ExpressionTestSupport::KindName(e.NodeType());
      const int n = e.Operands()->GetCount();
      if (n > 0 || e.NodeType() != TExpressionType::etNil) {
        text += "(";
        for (int i = 0; i < n; ++i) text += (i ? "," : "") + Describe(e.Operands()->GetOperand(i));
        text += ")";
      }
    }
  }
  const String alias = e.AliasName();
  if (!alias.IsEmpty()) text += " as " + alias.ToUtf8();
  return text;
}

// Departments and employees (Dept.Emps, Emp.Dept) in a model named
// "ParserDemo",
// with the range variables Emp and Dept.
struct LinqParserTest : ::testing::Test {
  SchemaModel::TSchemaModel* Model =
      Sys::Make<SchemaModel::TSchemaModel>(SchemaModel::pDemo, std::vector<DataTypeCode>{}, u"ParserDemo");
  TLexemDictionary* Variables = Sys::Make<TLexemDictionary>();
  Sys::Ref<IMetaExpression> Emp{Sys::Make<TMetaTypeExpression>(Model, Model->Emp)};
  Sys::Ref<IMetaExpression> Dept{Sys::Make<TMetaTypeExpression>(Model, Model->Dept)};

  LinqParserTest() {
    Variables->Add(u"Emp", Emp.Get());
    Variables->Add(u"Dept", Dept.Get());
  }
  ~LinqParserTest() override {
    Sys::Free(Variables);
    Emp = nullptr;
    Dept = nullptr;
    Sys::Free(Model);
  }

  // Keyword syntax, Emp the implicit variable.
  std::string Keyword(const char16_t* Text) {
    return Describe(TExpressionParser::ParseExpression(Text, Model, Variables, Emp));
  }
  std::string Symbolic(const char16_t* Text) {
    return Describe(TOperandParser::ParseExpression(Text, Model, Variables, nullptr));
  }
};

struct TTreeCase {
  const char16_t* Text;
  const char* Tree;
};

// Member steps of Emp and Dept as they print.
#define SAL "$Emp.Emp.Sal"
#define DEPTNO "$Emp.Emp.Deptno"

TEST_F(LinqParserTest, KeywordSyntaxPairsFromTheLeft) {
  const TTreeCase cases[] = {
      {u"Emp.Sal > 1000 AND Emp.Deptno <> 0", "And(GreaterThan(" SAL ",1000:8),NotEqual(" DEPTNO ",0:8))"},
      {u"emp.sal >= 1 or EMP.DEPTNO <= 2", "Or(GreaterThanOrEqual(" SAL ",1:8),LessThanOrEqual(" DEPTNO ",2:8))"},
      // Without precedence: a + b * c is (a + b) * c; groups are explicit.
      {u"Emp.Sal + Emp.Deptno * 2", "Multiply(Add(" SAL "," DEPTNO "),2:8)"},
      {u"Emp.Sal * (Emp.Deptno - 2)", "Multiply(" SAL ",Subtract(" DEPTNO ",2:8))"},
      {u"Emp.Sal / 2 - 1", "Subtract(Divide(" SAL ",2:8),1:8)"},
      // The rest after an inner pair ends its group; the outer pair goes on.
      {u"(Emp.Sal + 1 * 2) + 3", "Add(Multiply(Add(" SAL ",1:8),2:8),3:8)"},
      {u"(Emp.Sal > 1) AND (Emp.Deptno < 2) OR Emp.Empno = 3",
       "Or(And(GreaterThan(" SAL ",1:8),LessThan(" DEPTNO ",2:8)),Equal($Emp.Emp.Empno,3:8))"},
      // "=" before AND or OR is an equality, not an alias assignment.
      {u"Emp.Deptno = 10 AND Emp.Sal > 1000", "And(Equal(" DEPTNO ",10:8),GreaterThan(" SAL ",1000:8))"},
      {u"Emp.Deptno = 10 or Emp.Sal > 1000", "Or(Equal(" DEPTNO ",10:8),GreaterThan(" SAL ",1000:8))"},
      // Before another operator it still names the value.
      {u"Total = Emp.Sal + 1", "Add(" SAL ",1:8) as Total"},
      {u"Emp.Sal > 1 AND NOT (Emp.Deptno = 2)", "And(GreaterThan(" SAL ",1:8),Not(Equal(" DEPTNO ",2:8)))"},
      {u"NOT Emp.Deptno", "Not(" DEPTNO ")"},
      // A sign where an operand must come is unary; a negative number is
      // one constant.
      {u"Emp.Sal > -5", "GreaterThan(" SAL ",-5:8)"},
      {u"Emp.Sal - -1.5 < 0", "LessThan(Subtract(" SAL ",-1.5:13),0:8)"},
      {u"Emp.Sal * -Emp.Deptno", "Multiply(" SAL ",Negate(" DEPTNO "))"},
      {u"-(Emp.Sal + 1) >= -1", "GreaterThanOrEqual(Negate(Add(" SAL ",1:8)),-1:8)"},
      // "==" is no keyword-syntax operator: an etNil node over the right side.
      {u"Emp.Sal == 1", "Nil(1:8)"},
      // A name that is no variable is a member of the implicit one, which
      // may also be named first.
      {u"Sal > 1000", "GreaterThan(" SAL ",1000:8)"},
      {u"Emp.Dept.Dname = 'SALES'", "Equal($Emp.Emp.Dept.Dname,SALES:21)"},
      {u"Emp.Ename = NULL OR Emp.Ename = null", "Or(Equal($Emp.Emp.Ename,null),Equal($Emp.Emp.Ename,null))"},
      {u"Emp.Sal > 1 /* comment */ ) text after a stray parenthesis", "GreaterThan(" SAL ",1:8)"},
      {u"", ":21"},
      {u"  /* only a comment */ ", ":21"},
  };
  for (const TTreeCase& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    EXPECT_EQ(Keyword(c.Text), c.Tree);
  }
}

TEST_F(LinqParserTest, SymbolicSyntaxSpellsOperatorsWithSymbols) {
  Variables->Add(u"x", Emp.Get());
  const TTreeCase cases[] = {
      {u"x.Sal > 1000 && x.Deptno != 0", "And(GreaterThan(" SAL ",1000:8),NotEqual(" DEPTNO ",0:8))"},
      {u"x.Sal == 1 || x.Deptno >= 2", "Or(Equal(" SAL ",1:8),GreaterThanOrEqual(" DEPTNO ",2:8))"},
      {u"!x.Deptno", "Not(" DEPTNO ")"},
      {u"x.Sal == 1 || !x.Deptno", "Or(Equal(" SAL ",1:8),Not(" DEPTNO "))"},
      {u"Total = -5", "-5:8 as Total"},
      // A lone "=" names the value.
      {u"Total = x.Sal + x.Empno", "Add(" SAL ",$Emp.Emp.Empno) as Total"},
      {u"Total = x.Sal", SAL " as Total"},
      // Only the syntax's own quotes are removed.
      {u"x.Ename == \"KING\"", "Equal($Emp.Emp.Ename,KING:21)"},
      {u"x.Ename == 'KING'", "Equal($Emp.Emp.Ename,'KING':21)"},
      // "<>" is no symbolic operator.
      {u"x.Sal <> 1", "Nil(1:8)"},
  };
  for (const TTreeCase& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    EXPECT_EQ(Symbolic(c.Text), c.Tree);
  }
}

TEST_F(LinqParserTest, NumbersTakeTheNarrowestExactType) {
  const TTreeCase cases[] = {
      {u"12", "12:8"},
      {u"2147483648", "2147483648:9"},
      {u"1.5", "1.5:13"},
      {u"0.0001", "0.0001:13"},
      // More decimals than Currency keeps: floating point, not 0.
      {u"0.00001", "1E-5:12"},
      {u"1.23456", "1.23456:12"},
      {u"99999999999999999999", "1E20:12"},
  };
  for (const TTreeCase& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    EXPECT_EQ(Keyword(c.Text), c.Tree);
  }
}

TEST_F(LinqParserTest, CommaDecimalSeparatorReadsDottedNumbersAsFloatingPoint) {
  Sys::TFormatSettings fs = Sys::FormatSettings();
  fs.DecimalSeparator = u',';
  Sys::TFormatSettingsOverride scope(fs);
  TExpression e = TExpressionParser::ParseExpression(u"1.5", Model, Variables, Emp);
  EXPECT_EQ(e.DataType().DataType(), DataTypes::Extended);
  EXPECT_EQ(e.Value().AsDouble(), 1.5);
}

TEST_F(LinqParserTest, ArrayLiteralsHoldTextConstants) {
  const TTreeCase cases[] = {
      {u"[1, 2, 3]", "Array(1:21,2:21,3:21)"},
      {u"['a', 'b c']", "Array(a:21,b c:21)"},
      {u"[]", "Array(:21)"},
      // A non-constant item is an operand of the symbolic syntax.
      {u"[Emp.Sal + 1, 2]", "Array(Add(" SAL ",1:8),2:21)"},
      // A keyword ends the array.
      {u"[1, 2 IN 3]", "Array(1:21,2:21)"},
  };
  for (const TTreeCase& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    EXPECT_EQ(Keyword(c.Text), c.Tree);
  }
}

TEST_F(LinqParserTest, AggregatesOverCollectionsTakeLambdaArguments) {
  EXPECT_EQ(Keyword(u"Dept.Emps.Count > 2"), "GreaterThan(Count($Dept.Dept.Emps,*:21),2:8)");
  // A keyword-syntax string argument is read as the same text, in array
  // items too; the symbolic syntax keeps apostrophes as text.
  EXPECT_EQ(Keyword(u"Emp.Ename.Contains('AR')"), "Contains($Emp.Emp.Ename,AR:21)");
  EXPECT_EQ(Keyword(u"[Emp.Ename + 'X']"), "Array(Add($Emp.Emp.Ename,X:21))");
  Variables->Add(u"x", Emp.Get());
  EXPECT_EQ(Symbolic(u"x.Ename.Contains('AR')"), "Contains($Emp.Emp.Ename,'AR':21)");

  TExpression max = TExpressionParser::ParseExpression(u"Dept.Emps.Max(e => e.Sal)", Model, Variables, nullptr);
  ASSERT_EQ(max.NodeType(), TExpressionType::etMax);
  EXPECT_EQ(Describe(max.Right()), "$Dept.Dept.Emps.Sal as e");
  // The argument's alias names the node.
  EXPECT_EQ(TExpressionUtil::GetAliasName(max), u"e");
  // The lambda's name became a range variable of the collection.
  EXPECT_TRUE(Variables->ContainsKey(u"e"));

  EXPECT_EQ(Keyword(u"Dept.Emps.Sum(e => e.Sal + e.Empno) > 10"),
            "GreaterThan(Sum($Dept.Dept.Emps,Add($Dept.Dept.Emps.Sal as e,$Dept.Dept.Emps.Empno)),10:8)");
}

TEST_F(LinqParserTest, SelectAllMarkerIsTheLibrarysOwnNotAUsersText) {
  TExpression count = TExpressionParser::ParseExpression(u"Dept.Emps.Count", Model, Variables, nullptr);
  ASSERT_EQ(count.NodeType(), TExpressionType::etCount);
  EXPECT_TRUE(count.Right().IsAllMarker());
  TExpression star = TExpressionParser::ParseExpression(u"'*'", Model, Variables, nullptr);
  EXPECT_EQ(Sys::VarToStr(star.Value()), u"*");
  EXPECT_FALSE(star.IsAllMarker());
}

TEST_F(LinqParserTest, MemberPathsMayNameTheModelWithoutVariables) {
  Sys::Ref<IMetaExpression> m =
      TMetaTypeParser::ParseExpression(u"ParserDemo.Emp.Dept", Model, Variables, false, nullptr, true);
  EXPECT_EQ(m->MetaData()->SimpleName(), u"Dept");
  ASSERT_TRUE(m->Parent());
  EXPECT_EQ(m->Parent()->MetaData(), Model->Emp);
  EXPECT_TRUE(m->Parent()->IsUnique());
  EXPECT_EQ(TMetaTypeParser::ParseExpression(u"Emp", Model, Variables, false, nullptr, false)->MetaData(), Model->Emp);
}

// How a malformed text is read: a whole keyword expression without an
// implicit variable, a symbolic operand, or a member path without variables.
enum class TRoad { Keyword, Symbolic, Path };

struct TErrorCase {
  TRoad Road;
  const char16_t* Text;
  const char16_t* Message;
};

TEST_F(LinqParserTest, MalformedTextsRaiseTheParserErrors) {
  const TErrorCase cases[] = {
      {TRoad::Keyword, u"Dept.Nope > 1", u"Invalid metadata\r\nNope"},
      {TRoad::Keyword, u"Emp.Sal.Dname > 1", u"Invalid expression\r\nEmp.Sal.Dname"},
      // Without an implicit variable an unknown first name shows the path.
      {TRoad::Keyword, u"Foo.Sal > 1", u"Invalid expression\r\nFoo.Sal"},
      // In the symbolic syntax AND is part of a name.
      {TRoad::Symbolic, u"Emp.Sal > 1 AND Emp.Deptno", u"Invalid expression\r\n1ANDEmp.Deptno"},
      {TRoad::Keyword, u"Emp.Sal.Max(e => e) > 1", u"Max can be applied on collections only"},
      {TRoad::Keyword, u"Dept.Emps.Count(e => e.Sal > 1) > 1", u"Conditional Count is not supported"},
      {TRoad::Keyword, u"Dept.Emps.sum > 1", u"sum can not be used without arguments"},
      {TRoad::Keyword, u"Dept.Emps.Average() > 1", u"Average can not be used without arguments"},
      // Paths without variables start with a meta type or the model's name.
      {TRoad::Path, u"Nope", u"Invalid metatype\r\nNope"},
      {TRoad::Path, u"Other.Emp", u"Invalid metamodel\r\nOther"},
      {TRoad::Path, u"ParserDemo.Nope", u"Invalid metatype\r\nNOPE"},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    const String message = MessageOf<ELINQParserException>([&] {
      switch (c.Road) {
        case TRoad::Keyword:
          TExpressionParser::ParseExpression(c.Text, Model, Variables, nullptr);
          break;
        case TRoad::Symbolic:
          TOperandParser::ParseExpression(c.Text, Model, Variables, nullptr);
          break;
        case TRoad::Path:
          TMetaTypeParser::ParseExpression(c.Text, Model, Variables, false, nullptr, false);
          break;
      }
    });
    EXPECT_EQ(message, String(u"[TMetaTypeParser]\r\n\r\n") + c.Message);
  }

  // A number the numeric types cannot hold: an expression error (not a
  // parser error) under the class of the parser that read it.
  try {
    TExpressionParser::ParseExpression(u"1.2.3", Model, Variables, Emp);
    ADD_FAILURE() << "no error";
  } catch (const EExpressionException& e) {
    EXPECT_EQ(e.ClassType(), EExpressionException::StaticClass());
    EXPECT_EQ(e.Message(), u"[TExpressionParser]\r\n\r\nInvalid number\r\n1.2.3");
  }

  // The lexer's own error passes through as it is.
  EXPECT_EQ(MessageOf<Sys::Exception>(
                [&] { TExpressionParser::ParseExpression(u"Emp.Sal > \u0001", Model, Variables, Emp); }),
            u"Parser: The unknown symbol $0001  '\u0001'");
}

TEST(LinqParserUnitTest, SharedSymbolTableHoldsTheArrayBraces) {
  TLexemList* symbols = DefaultSymbols();
  int32_t code = 0;
  ASSERT_TRUE(symbols->TryGetValue(u"{", code));
  EXPECT_EQ(code, LexemArrayOpen);
  ASSERT_TRUE(symbols->TryGetValue(u"}", code));
  EXPECT_EQ(code, LexemArrayClose);
  // Every lexer now reads them as symbols; the vertical bar stays unlisted.
  TParser* p = Sys::Make<TParser>(String(u"{|}"));
  EXPECT_EQ(p->GetNextToken(), LexemArrayOpen);
  EXPECT_EQ(p->GetNextToken(), LexemSymbol);
  EXPECT_EQ(p->Lexem(), u"|");
  EXPECT_EQ(p->GetNextToken(), LexemArrayClose);
  Sys::Free(p);
}

#undef SAL
#undef DEPTNO

}  // namespace
