// The record store's filter and constraint language: one small boolean
// expression language for filter texts, record and field constraints and
// internally calculated fields. TBoolParser is its lexer (on the TParser
// base), TCondition its recursive-descent parser, which turns a text into a
// tree of TExpressionNode; TFilter, TInternalCalcExpression, TConstraint and
// TFieldConstraint differ in their error text and in how field names
// resolve. TData::Eval (Ferrin.Common.VexMemData.Eval.cpp) computes a tree
// for one record.
//
// Chains of one operator (OR, AND, + and -, * and /) are parsed in loops
// into left-deep trees, so only nesting (brackets, NOT, signs, function
// calls) deepens the recursion; nesting beyond MaxNestingDepth is the
// condition's syntax error. Part of Ferrin.Common.VexMemData; include that
// header.
#pragma once

#include <cstdint>

#include "Ferrin.Common.Parser.h"
#include "Ferrin.Common.VexMemData.Data.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"
#include "Sys.Variants.h"

namespace Ferrin {

// ------------------------------------------------------------------- lexer

// Token codes of the language's symbol and keyword tables. Code 8 has no
// text: the parser marks the bracketed list of an IN with it.
inline constexpr int32_t blEqual = 1, blMore = 2, blLess = 3, blMoreEqual = 4, blLessEqual = 5, blNoEqual = 6;
inline constexpr int32_t blOpen = 7, blInList = 8, blClose = 9, blMinus = 10, blPlus = 11, blMul = 12, blDiv = 13;
inline constexpr int32_t blBracketOpen = 14, blBracketClose = 15;
inline constexpr int32_t blAnd = 16, blFalse = 17, blIs = 18, blLike = 19, blNot = 20, blNull = 21, blOr = 22;
inline constexpr int32_t blTrue = 23, blIn = 24, blLower = 25, blUpper = 26, blBetween = 27, blYear = 28;
inline constexpr int32_t blMonth = 29, blDay = 30, blHour = 31, blMinute = 32, blSecond = 33, blGetDate = 34;
inline constexpr int32_t blDate = 35, blTime = 36, blTrim = 37, blTrimLeft = 38, blTrimRight = 39, blSubstring = 40;

// The lexer of the language: the apostrophe and the double quote open
// strings (a doubled apostrophe inside one is kept, escaped); with
// OmitStringQuote set quotes are ordinary symbols. Make it with
// Sys::Make<TBoolParser>(Text).
class TBoolParser : public TParser {
  SYS_CLASS(TBoolParser, TParser)
 public:
  using TParser::TParser;

  // The language's tables, on top of the base defaults.
  void InitDefaults() override;
  bool IsQuoteChar(char16_t C) override;
  // Stops at Quote; two apostrophes in a row are passed as one escaped
  // apostrophe.
  void SkipToQuote(char16_t Quote) override;

  bool OmitStringQuote() const noexcept { return FOmitStringQuote; }
  void SetOmitStringQuote(bool Value) noexcept { FOmitStringQuote = Value; }

 private:
  bool FOmitStringQuote = false;
};

// The tables, built at unit start-up (InitVexMemDataUnit).
TLexemList* BoolSymbols() noexcept;
TLexemList* BoolKeywords() noexcept;

// ------------------------------------------------------------- node tree

// The node types. The query expressions' own TExpressionType
// (Ferrin.Linq.Expression.h) takes that name in namespace Ferrin, so this one
// lives in MemFilter and the language's classes name it through an alias.
namespace MemFilter {
enum class TExpressionType : uint8_t {
  ntUnknown,
  ntEqual,
  ntMore,
  ntLess,
  ntMoreEqual,
  ntLessEqual,
  ntNoEqual,
  ntAnd,
  ntOr,
  ntNot,
  ntField,
  ntValue,
  ntTrue,
  ntFalse,
  ntLike,
  ntNotLike,
  ntIn,
  ntNotIn,
  ntLower,
  ntUpper,
  ntBetween,
  ntNotBetween,
  ntYear,
  ntMonth,
  ntDay,
  ntHour,
  ntMinute,
  ntSecond,
  ntDate,
  ntTime,
  ntTrim,
  ntTrimLeft,
  ntTrimRight,
  ntSubstring,
  ntPlus,
  ntMinus,
  ntMul,
  ntDiv,
  ntMatch,
  ntGlob,
  ntRegExp,
  ntIsNull,
  ntIsNotNull,
};
}  // namespace MemFilter

// One node. Binary operators use LeftOperand and RightOperand, ntNot its
// LeftOperand. A function call hangs on its first argument (an ntField, or
// an ntValue for a string or for a nested call, whose NextOperand is the
// inner call's first argument): the argument's LeftOperand is a node of the
// function's type and its RightOperand chain holds the further arguments.
// The right operand of IN is an ntValue holding a Variant array.
struct TExpressionNode {
  using TExpressionType = MemFilter::TExpressionType;
  TExpressionNode* NextAlloc = nullptr;  // every node of the condition, for freeing
  TExpressionType NodeType = TExpressionType::ntUnknown;
  TExpressionNode* LeftOperand = nullptr;
  TExpressionNode* RightOperand = nullptr;
  TExpressionNode* NextOperand = nullptr;
  TFieldDesc* FieldDesc = nullptr;   // ntField
  Sys::Variant Value;                // the constant of ntValue, the name of ntField
  bool UseCalculatedFields = false;  // on the root: a calculated field occurs
};

// ------------------------------------------------------------- conditions

// A text of the language and the tree built from it (nil for an empty text
// or one not built yet). Make conditions with Sys::Make.
class TCondition : public Sys::TObject {
  SYS_CLASS(TCondition, Sys::TObject)
 public:
  using TExpressionType = MemFilter::TExpressionType;
  // Nesting (brackets, NOT, signs, function calls) the parser accepts.
  static constexpr int32_t MaxNestingDepth = 1000;

  TCondition(TData* Data, const Sys::String& Text);
  ~TCondition() override;
  void BeforeDestruction() override;
  TCondition(const TCondition&) = delete;
  TCondition& operator=(const TCondition&) = delete;

  // ---- virtual operations, in slot order ----
  // Raises the class's syntax error.
  virtual void ExpressionError() = 0;
  // The store's field of that name, or nil.
  virtual TFieldDesc* GetField(const Sys::String& FieldName);
  // Builds the tree of Text (none for a blank text). A syntax error raises
  // ExpressionError, an unknown field Exception "Field %s not found"; the
  // condition then has no tree.
  virtual void CreateExpression();
  // Frees every node built, also those left outside the tree.
  virtual void FreeExpression();

  // ---- parsing steps, lowest precedence first ----
  TExpressionNode* AllocNode();
  TExpressionNode* OrExpr();
  TExpressionNode* AndExpr();
  TExpressionNode* NotExpr();
  TExpressionNode* CompareExpr();
  TExpressionNode* BetweenExpr(TExpressionNode* Node, bool IsNot);
  TExpressionNode* MathExpr();
  TExpressionNode* TermExpr();
  TExpressionNode* Argument();
  TExpressionNode* InExpr();
  TExpressionNode* FunctionExpr(int MinArguments, int MaxArguments);
  static TExpressionType ConvertCodeToExpressionType(int32_t Code);
  static TExpressionType ConvertFunctionCodeToExpressionType(int32_t Code);

  TData* Data() const noexcept { return FData; }
  const Sys::String& Text() const noexcept { return FText; }
  // Stores the text only; CreateExpression builds it.
  void SetText(const Sys::String& Value) { FText = Value; }
  TExpressionNode* Expression() const noexcept { return FExpression; }

 protected:
  // ExpressionError, which must not return.
  [[noreturn]] void Fail();
  // FCode and FStrLexem from the next token.
  void NextToken();
  // A field node for Name, or Exception "Field %s not found".
  TExpressionNode* FieldNode(const Sys::String& Name);
  TExpressionNode* BracketedField();
  TExpressionNode* IdentifierField();
  TExpressionNode* ConstantNode(const Sys::Variant& Value);
  TExpressionNode* BinaryNode(TExpressionType Type, TExpressionNode* Left, TExpressionNode* Right);
  void FreeNodes() noexcept;

  TData* FData;
  TExpressionNode* FExpression = nullptr;
  TExpressionNode* FFirstAlloc = nullptr;
  TBoolParser* FParser = nullptr;
  int32_t FCode = 0;
  Sys::String FStrLexem;
  Sys::String FText;
  int32_t FDepth = 0;
};

// The store's filter: "Illegal filter expression".
class TFilter : public TCondition {
  SYS_CLASS(TFilter, TCondition)
 public:
  using TCondition::TCondition;
  void ExpressionError() override;
};

// The expression of an internally calculated field: "Illegal internal calc
// expression".
class TInternalCalcExpression : public TCondition {
  SYS_CLASS(TInternalCalcExpression, TCondition)
 public:
  using TCondition::TCondition;
  void ExpressionError() override;
};

// A record constraint: "Illegal constraint expression" for its syntax, and
// its own ErrorMessage when a record fails it.
class TConstraint : public TCondition {
  SYS_CLASS(TConstraint, TCondition)
 public:
  // UseCreateExpression builds the text at once (after construction).
  TConstraint(TData* Data, const Sys::String& Text, const Sys::String& ConstraintErrorMessage,
              bool UseCreateExpression);
  void AfterConstruction() override;

  void ExpressionError() override;
  // Clears ComplexConstraint, then builds.
  void CreateExpression() override;
  // Frees, and clears ComplexConstraint and the alias.
  void FreeExpression() override;
  // Raises Exception with ErrorMessage.
  [[noreturn]] void ConstraintError();

  const Sys::String& ErrorMessage() const noexcept { return FErrorMessage; }
  void SetErrorMessage(const Sys::String& Value) { FErrorMessage = Value; }
  // A field constraint that reads another field than its own: it is not
  // checked on single-field writes.
  bool ComplexConstraint() const noexcept { return FComplexConstraint; }

 protected:
  Sys::String FErrorMessage;
  Sys::String FAlias;
  bool FComplexConstraint = false;
  bool FUseCreateExpression;
};

// The constraint of one field. A name that is no field becomes the
// constraint's alias for that field (the first such name only); naming
// another field makes the constraint complex.
class TFieldConstraint : public TConstraint {
  SYS_CLASS(TFieldConstraint, TConstraint)
 public:
  TFieldConstraint(TData* Data, const Sys::String& Text, const Sys::String& ConstraintErrorMessage, TFieldDesc* Field,
                   bool UseCreateExpression);

  TFieldDesc* GetField(const Sys::String& FieldName) override;

  TFieldDesc* Field() const noexcept { return FField; }

 protected:
  TFieldDesc* FField;
};

// Unit start-up and shut-down: the lexeme tables.
void InitVexMemDataUnit();
void FinalizeVexMemDataUnit();

}  // namespace Ferrin
