// The filter and constraint language's parser: each text to its tree
// (printed on one line) or to its message, the four condition classes, the
// field-constraint aliases, and the nesting limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ferrin.Common.VexMemData.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"
#include "TestSupport.h"
#include "VexMemDataTestStore.h"

using namespace Ferrin;
using TestSupport::MessageOf;
using TestSupport::TTestStore;
using NT = MemFilter::TExpressionType;

namespace {

std::string Utf8(const Sys::String& s) { return s.ToUtf8(); }

// A node type without an entry prints as "?", so an unexpected one shows up as a difference in the
// tree's text.
std::string Operator(NT t) {
  switch (t) {
    case NT::ntEqual: return "=";
    case NT::ntMore: return ">";
    case NT::ntLess: return "<";
    case NT::ntMoreEqual: return ">=";
    case NT::ntLessEqual: return "<=";
    case NT::ntNoEqual: return "<>";
    case NT::ntAnd: return "AND";
    case NT::ntOr: return "OR";
    case NT::ntLike: return "LIKE";
    case NT::ntNotLike: return "NOT LIKE";
    case NT::ntIn: return "IN";
    case NT::ntNotIn: return "NOT IN";
    case NT::ntPlus: return "+";
    case NT::ntMinus: return "-";
    case NT::ntMul: return "*";
    case NT::ntDiv: return "/";
    default: return "?";
  }
}

// SUBSTR and SUBSTRING in a filter give the same node type, so both print as SUBSTRING.
std::string Function(NT t) {
  switch (t) {
    case NT::ntLower: return "LOWER";
    case NT::ntUpper: return "UPPER";
    case NT::ntYear: return "YEAR";
    case NT::ntMonth: return "MONTH";
    case NT::ntDay: return "DAY";
    case NT::ntHour: return "HOUR";
    case NT::ntMinute: return "MINUTE";
    case NT::ntSecond: return "SECOND";
    case NT::ntDate: return "DATE";
    case NT::ntTime: return "TIME";
    case NT::ntTrim: return "TRIM";
    case NT::ntTrimLeft: return "TRIMLEFT";
    case NT::ntTrimRight: return "TRIMRIGHT";
    case NT::ntSubstring: return "SUBSTRING";
    default: return "?";
  }
}

// Strings are put in quotes to tell 'x' from a number or a field name. Quotes inside are not
// doubled, so the filter text 'O''Brien' prints as 'O'Brien'.
std::string Constant(const Sys::Variant& v) {
  if (v.IsNull()) return "NULL";
  if (v.VType() == Sys::varBoolean) return v.AsBoolean() ? "TRUE" : "FALSE";
  if (Sys::VarIsStr(v)) return "'" + Utf8(v.AsString()) + "'";
  if (Sys::VarIsArray(v)) {
    std::string s = "[";
    // The comma depends on i being above 0, which fits lists whose low bound is 0.
    for (int i = Sys::VarArrayLowBound(v, 1); i <= Sys::VarArrayHighBound(v, 1); ++i)
      s += (i > 0 ? ", " : "") + Constant(Sys::VarArrayGet(v, {i}));
    return s + "]";
  }
  // Numbers are written with the process's format settings, so the value 1.5 prints as "1,5" when
  // the decimal separator is a comma.
  return Utf8(Sys::VarToStr(v));
}

// A tree on one line: binary nodes in brackets, calls with their
// arguments, fields by their name, constants as written.
std::string Print(const TExpressionNode* n) {
  if (!n) return "nil";
  // NOT gets no brackets of its own, so its reach shows in those of its operand. NOT C = 3 prints
  // as NOT (C = 3), with the whole comparison negated. In NOT NOT A = 1 the second NOT belongs to
  // A alone, hence NOT (NOT A = 1).
  if (n->NodeType == NT::ntNot) return "NOT " + Print(n->LeftOperand);
  // A call has no node above its argument. The argument's own node carries it: LeftOperand is the
  // function and RightOperand starts the chain of further arguments. These links must therefore
  // not be read as the two sides of an operator.
  if (n->NodeType == NT::ntField || n->NodeType == NT::ntValue) {
    // In a nested call the outer node is a value whose NextOperand is the inner call. For
    // UPPER(TRIM(Name)) the recursion first gives TRIM(Name), which the lines below wrap in UPPER.
    std::string self = n->NodeType == NT::ntField ? Utf8(n->Value.AsString())
                       : n->NextOperand           ? Print(n->NextOperand)
                                                  : Constant(n->Value);
    if (!n->LeftOperand) return self;
    std::string call = Function(n->LeftOperand->NodeType) + "(" + self;
    // Further arguments hang one behind the other on RightOperand: for SUBSTRING(Name, 2, 3) the
    // first step adds 2 and the second adds 3.
    for (const TExpressionNode* a = n->RightOperand; a; a = a->RightOperand) call += ", " + Constant(a->Value);
    return call + ")";
  }
  // Brackets around each binary node make precedence and grouping visible: A = 1 OR B = 2 OR C = 3
  // prints with the first two terms bracketed together, so equal operators group from the left.
  return "(" + Print(n->LeftOperand) + " " + Operator(n->NodeType) + " " + Print(n->RightOperand) + ")";
}

class VexMemDataConditionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Store = Sys::Make<TTestStore>();
    // Some names are there for the scanner: "Unit Price" has a blank and is written in square
    // brackets in a filter, while "T.Name" is one field whose name contains a dot. Calc is the
    // only calculated field, which the test of UseCalculatedFields relies on.
    Store->OpenWith({{u"A", sdtInteger},
                     {u"B", sdtInteger},
                     {u"C", sdtInteger},
                     {u"ID", sdtInteger},
                     {u"Name", sdtString, 20},
                     {u"Price", sdtFloat},
                     {u"Unit Price", sdtFloat},
                     {u"T.Name", sdtString, 20},
                     {u"Calc", sdtInteger, 0, 0, TFieldDescKind::fdkCalculated}});
  }
  void TearDown() override { Store->Free(); }

  // The tree of a filter text, or "error: <message>".
  std::string Parse(const char16_t* text) {
    // Each text gets a new filter, so no tree from an earlier case can pass for the result. The
    // handler does not leave the function, so the filter is freed after a syntax error as well.
    TFilter* filter = Sys::Make<TFilter>(Store, text);
    std::string result;
    try {
      filter->CreateExpression();
      result = Print(filter->Expression());
    } catch (const Sys::Exception& e) {
      result = "error: " + Utf8(e.Message());
      // A failed parse must not leave half a tree behind.
      EXPECT_EQ(filter->Expression(), nullptr);
    }
    filter->Free();
    return result;
  }

  TTestStore* Store = nullptr;
};

TEST_F(VexMemDataConditionTest, TextsBuildTheirTreesOrFailWithTheFilterMessage) {
  const std::string illegal = "error: Illegal filter expression";
  // Several forms have no node of their own and show up rewritten. A BETWEEN 1 AND 5 becomes two
  // comparisons joined by AND, and with NOT the opposite comparisons joined by OR. IS NULL becomes
  // a comparison with NULL, a minus before a field becomes a product with -1, and a plus sign
  // disappears. Blank text is no error and gives no tree.
  const struct {
    const char16_t* Text;
    // Field names print as the text wrote them, so "a <> 1" keeps its small letter although the
    // field is called A.
    std::string Tree;
  } cases[] = {
      {u"A = 1", "(A = 1)"},
      {u"a <> 1", "(a <> 1)"},
      {u"A >= 1 AND B <= 2", "((A >= 1) AND (B <= 2))"},
      {u"A = 1 OR B = 2 AND NOT C = 3", "((A = 1) OR ((B = 2) AND NOT (C = 3)))"},
      {u"(A = 1 OR B = 2) AND C < 3", "(((A = 1) OR (B = 2)) AND (C < 3))"},
      {u"A = 1 OR B = 2 OR C = 3", "(((A = 1) OR (B = 2)) OR (C = 3))"},
      {u"A + 2 * B - C / 4 > 0", "(((A + (2 * B)) - (C / 4)) > 0)"},
      {u"A BETWEEN 1 AND 5", "((A >= 1) AND (A <= 5))"},
      {u"A NOT BETWEEN 1 AND 5", "((A < 1) OR (A > 5))"},
      {u"A BETWEEN B AND 5", "((A >= B) AND (A <= 5))"},
      {u"A BETWEEN 1 AND B", illegal},
      {u"A NOT BETWEEN B AND 5", illegal},
      {u"A BETWEEN 1 OR 5", illegal},
      {u"Name IS NULL", "(Name = NULL)"},
      {u"Name IS NOT NULL", "(Name <> NULL)"},
      {u"Name IS 5", illegal},
      {u"ID IN (1, -2, 3.5, 'x')", "(ID IN [1, -2, 3.5, 'x'])"},
      {u"ID NOT IN (7)", "(ID NOT IN [7])"},
      {u"ID IN ()", illegal},
      {u"ID IN (1, 2", illegal},
      {u"ID IN (A)", illegal},
      {u"ID IN 1", illegal},
      {u"Name LIKE 'J%'", "(Name LIKE 'J%')"},
      {u"Name NOT LIKE 'J%'", "(Name NOT LIKE 'J%')"},
      {u"Name NOT 'x'", illegal},
      {u"UPPER(Name) = 'A'", "(UPPER(Name) = 'A')"},
      {u"UPPER(TRIM(Name)) = 'A'", "(UPPER(TRIM(Name)) = 'A')"},
      {u"LOWER('ABC') = Name", "(LOWER('ABC') = Name)"},
      {u"SUBSTRING(Name, 2) = 'x'", "(SUBSTRING(Name, 2) = 'x')"},
      {u"SUBSTR(Name, 2, 3) = 'x'", "(SUBSTRING(Name, 2, 3) = 'x')"},
      {u"SUBSTRING(Name) = 'x'", illegal},
      {u"SUBSTRING(Name, 1, 2, 3) = 'x'", illegal},
      {u"UPPER(5) = 'x'", illegal},
      {u"UPPER Name = 'x'", illegal},
      {u"UPPER((Name)) = 'x'", "(UPPER(Name) = 'x')"},
      {u"YEAR(Name = 1", illegal},
      {u"-Price > 0", "((-1 * Price) > 0)"},
      {u"+Price > 0", "(Price > 0)"},
      {u"-+1 < A", "((-1 * 1) < A)"},
      {u"--1 < A", illegal},
      {u"[Unit Price] > 0", "(Unit Price > 0)"},
      {u"T.Name = 'x'", "(T.Name = 'x')"},
      {u"Name = 'O''Brien'", "(Name = 'O'Brien')"},
      {u"Name = \"a'b\"", "(Name = 'a')"},
      {u"Name = ''", "(Name = '')"},
      {u"A = TRUE OR B = FALSE", "((A = TRUE) OR (B = FALSE))"},
      {u"NOT NOT A = 1", "NOT (NOT A = 1)"},
      {u"A = 1 B", illegal},
      {u"A = ", illegal},
      {u"(A = 1", illegal},
      {u"A = 1)", illegal},
      {u"A = 1 /* note */", illegal},
      {u"A = 1 // note", illegal},
      {u"Missing = 1", "error: Field Missing not found"},
      {u"[No Such] = 1", "error: Field No Such not found"},
      {u"   ", "nil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.Text));
    EXPECT_EQ(Parse(c.Text), c.Tree);
  }
}

TEST_F(VexMemDataConditionTest, InListsReadTheirNumbersWithAPointWhateverTheProcessSeparator) {
  Sys::TFormatSettings comma = Sys::FormatSettings();
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  // Has to stand before the calls to Parse, because both the parser and the printing of constants
  // see these settings.
  Sys::TFormatSettingsOverride scope(comma);
  // The list is written with a point and printed with a comma, so "[1,5, -2]" holds two numbers,
  // 1.5 and -2. Outside a list, in the next line, the number is read with the process's own comma.
  EXPECT_EQ(Parse(u"ID IN (1.5, -2)"), "(ID IN [1,5, -2])");
  EXPECT_EQ(Parse(u"Price > 1,5"), "(Price > 1,5)");
}

TEST_F(VexMemDataConditionTest, EachConditionClassRaisesItsOwnSyntaxMessage) {
  // Takes over the condition made in the argument and frees it once its message is in hand.
  const auto build = [this](TCondition* condition) {
    const Sys::String message = MessageOf<Sys::Exception>([&] { condition->CreateExpression(); });
    condition->Free();
    return Utf8(message);
  };
  EXPECT_EQ(build(Sys::Make<TFilter>(Store, u"A =")), "Illegal filter expression");
  EXPECT_EQ(build(Sys::Make<TInternalCalcExpression>(Store, u"A +")), "Illegal internal calc expression");
  // "A = 1" is complete in itself; the error comes from the second 1 that is left over.
  EXPECT_EQ(build(Sys::Make<TConstraint>(Store, u"A = 1 1", u"no", false)), "Illegal constraint expression");
  // With true as the last argument the constructor parses at once, so the error already comes out
  // of Make and there is no object to free. With false, as in the line above, it waits for
  // CreateExpression.
  EXPECT_EQ(MessageOf<Sys::Exception>([this] { Sys::Make<TConstraint>(Store, u"A >", u"no", true); }),
            u"Illegal constraint expression");
}

TEST_F(VexMemDataConditionTest, GetDateIsTheTimeOfBuildingAndTakesNoBrackets) {
  TFilter* filter = Sys::Make<TFilter>(Store, u"Price < GETDATE");
  filter->CreateExpression();
  // GETDATE is replaced by a constant when the tree is built, so the right side of the comparison
  // already holds the time. Evaluating the tree later does not move it on.
  const Sys::Variant now = filter->Expression()->RightOperand->Value;
  EXPECT_EQ(now.VType(), Sys::varDate);
  EXPECT_GT(now.AsDouble(), 45000.0);  // after 2023
  filter->Free();
  EXPECT_EQ(Parse(u"Price < GETDATE()"), "error: Illegal filter expression");
}

TEST_F(VexMemDataConditionTest, TheRootKnowsWhenACalculatedFieldOccurs) {
  TFilter* filter = Sys::Make<TFilter>(Store, u"A = 1 OR Calc > 2");
  filter->CreateExpression();
  // Calc stands only in the right branch of the OR, yet the flag is read from the root.
  EXPECT_TRUE(filter->Expression()->UseCalculatedFields);
  filter->SetText(u"A = 1");
  // The flag belongs to the tree, so the new text counts only after the expression has been built
  // again.
  filter->CreateExpression();
  EXPECT_FALSE(filter->Expression()->UseCalculatedFields);
  filter->Free();
}

TEST_F(VexMemDataConditionTest, AFieldConstraintTakesOneAliasForItsFieldAndTurnsComplexOnOtherFields) {
  TFieldDesc* price = Store->FieldByName(u"Price");
  // The store has no field called Value, so the first unknown name becomes the alias of the
  // guarded field and may occur again. A second unknown name, Other, is an ordinary missing field.
  // Naming a real field other than the guarded one, as in Price > A, makes the constraint complex.
  const struct {
    const char16_t* Text;
    std::string Tree;
    bool Complex;
  } cases[] = {
      {u"Price > 0", "(Price > 0)", false},
      {u"price > 0", "(price > 0)", false},
      {u"Value > 0 AND Value < 10", "((Value > 0) AND (Value < 10))", false},
      {u"Price > A", "(Price > A)", true},
      {u"Value > 0 AND Other < 10", "error: Field Other not found", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.Text));
    // The last argument is false, so parsing waits for CreateExpression inside the try block and
    // its error can be compared with the table.
    TFieldConstraint* constraint = Sys::Make<TFieldConstraint>(Store, c.Text, u"bad price", price, false);
    try {
      constraint->CreateExpression();
      EXPECT_EQ(Print(constraint->Expression()), c.Tree);
      EXPECT_EQ(constraint->ComplexConstraint(), c.Complex);
      // The leftmost field, by name or by alias, is the guarded one.
      const TExpressionNode* field = constraint->Expression();
      while (field->NodeType != NT::ntField) field = field->LeftOperand;
      EXPECT_EQ(field->FieldDesc, price);
    } catch (const Sys::Exception& e) {
      // Error rows end here and do not check Complex. Should such a row parse after all, the
      // comparison of the printed tree fails, since no tree begins with "error: ".
      EXPECT_EQ("error: " + Utf8(e.Message()), c.Tree);
    }
    constraint->Free();
  }
}

TEST_F(VexMemDataConditionTest, NestingUpToTheLimitParsesAndBeyondItIsTheSyntaxError) {
  // Brackets leave no node, so however many are accepted the tree is just (A = 1).
  const auto nested = [](int depth) {
    std::u16string text;
    for (int i = 0; i < depth; ++i) text += u"(";
    text += u"A = 1";
    for (int i = 0; i < depth; ++i) text += u")";
    return Sys::String(std::u16string_view(text));
  };
  // Here the depth comes from NOT on the right of a comparison, a second way for the parser to
  // nest, which the same limit has to cover.
  const auto nots = [](int depth) {
    std::u16string text = u"A = ";
    for (int i = 0; i < depth; ++i) text += u"NOT ";
    return Sys::String(std::u16string_view(text + u"TRUE"));
  };
  // One below the limit must parse and five above must fail. The depths in between are not pinned
  // down here.
  EXPECT_EQ(Parse(nested(TCondition::MaxNestingDepth - 1).c_str()), "(A = 1)");
  EXPECT_EQ(Parse(nested(TCondition::MaxNestingDepth + 5).c_str()), "error: Illegal filter expression");
  // With 100000 levels a parser that recursed for each of them could run out of stack, so the
  // limit has to stop it early and give the usual syntax error.
  EXPECT_EQ(Parse(nested(100000).c_str()), "error: Illegal filter expression");
  EXPECT_EQ(Parse(nots(100000).c_str()), "error: Illegal filter expression");
  // Only the first 9 characters are compared, as the full text repeats NOT for each level.
  const std::string deepNot = Parse(nots(TCondition::MaxNestingDepth - 1).c_str());
  EXPECT_EQ(deepNot.substr(0, 9), "(A = NOT ");
}

TEST_F(VexMemDataConditionTest, LongChainsOfOneOperatorParseWithoutNesting) {
  std::u16string text = u"A = 0";
  // Starts from "A = 0" and adds the terms 1 to 19999, so 20000 comparisons are joined by 19999
  // ORs. Such a chain must not count as nesting.
  for (int i = 1; i < 20000; ++i) text += u" OR A = " + std::u16string(Sys::IntToStr(i).View());
  TFilter* filter = Sys::Make<TFilter>(Store, Sys::String(std::u16string_view(text)));
  filter->CreateExpression();
  int chain = 0;
  // The chain leans to the left, so following LeftOperand passes each OR once. It is walked in a
  // loop because Print would recurse 19999 levels deep on it.
  for (const TExpressionNode* n = filter->Expression(); n->NodeType == NT::ntOr; n = n->LeftOperand) ++chain;
  EXPECT_EQ(chain, 19999);
  filter->Free();
}

}  // namespace
