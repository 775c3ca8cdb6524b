// The text form of query expressions: conditions and selections written as
// text ("Emp.Sal > 1000 AND Emp.Comm <> 0", "Dept.Emps.Max(e => e.Sal)")
// become TExpression trees whose member references are meta expressions.
//
// Three parsers share one lexer base (TParser of Ferrin.Common.Parser):
// - TExpressionParser reads whole expressions in the keyword syntax (AND,
//   "=", apostrophe strings, "[...]" arrays) with an implicit range
//   variable;
// - TOperandParser reads operands and operators in the symbolic syntax
//   ("&&", "==", double-quoted strings); aggregate arguments and array
//   items go through it;
// - TMetaTypeParser reads one member path: a range variable (or the
//   implicit one), then members separated by dots, optionally ending in an
//   aggregate with arguments.
//
// The grammar has no operator precedence: operations group in pairs from
// the left ("a + b * c" is "(a + b) * c") and parentheses group explicitly.
// Names are resolved against a meta model and a dictionary of range
// variables (TLexemDictionary, name to meta expression).
//
// The unit's start-up adds "{" (32) and "}" (33) to the lexer's shared
// symbol table and builds the keyword table.
#pragma once

#include <cstdint>

#include "Ferrin.Common.Parser.h"
#include "Ferrin.Dictionary.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Ferrin {

class TMetaModel;
struct TExpression;
class IMetaExpression;

enum class TSyntaxType : uint8_t { stSymbolic, stKeyword, stMixed };

// Token codes of the parsers' own lexemes.
inline constexpr int32_t LexemArrayOpen = 32;   // "{"
inline constexpr int32_t LexemArrayClose = 33;  // "}"

// Range variables: upper-cased name to meta expression. Every operation
// upper-cases the name first (ASCII); errors are the dictionary's.
class TLexemDictionary : public TTypedDictionary<DictionaryTraits::TStringKind, DictionaryTraits::TInterfaceKind> {
  SYS_CLASS(TLexemDictionary, TCustomDictionary)
  using Base = TTypedDictionary<DictionaryTraits::TStringKind, DictionaryTraits::TInterfaceKind>;

 public:
  explicit TLexemDictionary(int Capacity = 0, TDictionaryOptions Options = {}) : Base(Capacity, Options) {}

  Sys::Ref<Sys::IInterface> GetItem(const Sys::String& Key) const { return Base::GetItem(Sys::UpperCase(Key)); }
  Sys::Ref<Sys::IInterface> Items(const Sys::String& Key) const { return GetItem(Key); }
  void Add(const Sys::String& Key, Sys::IInterface* Value) { Base::Add(Sys::UpperCase(Key), Value); }
  void AddOrReplace(const Sys::String& Key, Sys::IInterface* Value) { Base::AddOrReplace(Sys::UpperCase(Key), Value); }
  void Remove(const Sys::String& Key) { Base::Remove(Sys::UpperCase(Key)); }
  bool ContainsKey(const Sys::String& Key) const { return Base::ContainsKey(Sys::UpperCase(Key)); }
  using Base::ContainsValue;
  bool TryGetValue(const Sys::String& Key, Sys::Ref<Sys::IInterface>& Value) const {
    return Base::TryGetValue(Sys::UpperCase(Key), Value);
  }
};

// ----------------------------------------------------------- the parsers

// The lexer set-up and the spellings shared by the three parsers. Made with
// Sys::Make; the syntax is stSymbolic until changed.
class TBaseLINQParser : public TParser {
  SYS_CLASS(TBaseLINQParser, TParser)
 public:
  // Variables: the caller's dictionary, not owned; nil gives the parser a
  // private empty one (lambdas register there).
  TBaseLINQParser(const Sys::String& Text, TMetaModel* Model, TLexemDictionary* Variables);
  ~TBaseLINQParser() override;

  // Block comments and blanks skipped, quoted strings kept whole with their
  // quotes, the parsers' keyword table.
  void InitDefaults() override;

  TSyntaxType SyntaxType() const noexcept { return FSyntaxType; }
  void SetSyntaxType(TSyntaxType Value) noexcept { FSyntaxType = Value; }

  // COUNT, MIN, MAX, AVERAGE, SUM and CONTAINS, in any case.
  static bool IsAggregate(const Sys::String& Name);
  char16_t ArrayOpenChar() const noexcept;
  char16_t ArrayCloseChar() const noexcept;
  char16_t QuoteOpenChar() const noexcept;
  char16_t QuoteCloseChar() const noexcept;
  // Longer than one character, opened and closed by this syntax's quotes.
  bool IsQuoted(const Sys::String& S) const;
  Sys::String Unquote(const Sys::String& S) const;
  Sys::String Quote(const Sys::String& S) const;
  // A string token of text that the symbolic operand parser reads next
  // (aggregate arguments, array items): Quote, except that a keyword-syntax
  // string goes over in double quotes, so 'AR' stays the text AR there.
  Sys::String QuoteForOperands(const Sys::String& S) const;

 protected:
  // After an aggregate name: the argument text up to the matching ")",
  // string tokens quoted, tokens joined without separators; empty (and the
  // token given back) when no "(" follows.
  Sys::String ReadArguments();
  // The next token; an "&" takes the token after it with "&" in front (an
  // escaped name).
  int32_t NextName(Sys::String& Lexem);

  TLexemDictionary* FVariables;
  TMetaModel* FModel;
  TSyntaxType FSyntaxType = TSyntaxType::stSymbolic;

 private:
  TLexemDictionary* FOwnVariables = nullptr;
};

// Member paths.
class TMetaTypeParser : public TBaseLINQParser {
  SYS_CLASS(TMetaTypeParser, TBaseLINQParser)
 public:
  using inherited::inherited;

  // The meta expression of the path in Expression. ContainVariables: the
  // path starts with a range variable of Variables (or, failing that, is a
  // member of MetaDataExpression); otherwise it starts with a meta type,
  // optionally prefixed by the model's name. Unique marks a root meta type
  // unique.
  static Sys::Ref<IMetaExpression> ParseExpression(const Sys::String& Expression, TMetaModel* Model,
                                                   TLexemDictionary* Variables, bool ContainVariables,
                                                   const Sys::Ref<IMetaExpression>& MetaDataExpression, bool Unique);

 protected:
  Sys::Ref<IMetaExpression> DoParse(const Sys::String& Text);

  bool FContainVariables = true;
  Sys::Ref<IMetaExpression> FMetaDataExpression;
  bool FUnique = false;
};

// Operands and operators in the symbolic syntax.
class TOperandParser : public TBaseLINQParser {
  SYS_CLASS(TOperandParser, TBaseLINQParser)
 public:
  using inherited::inherited;

  // Syntax stSymbolic; no array literal; member paths must start with a
  // range variable. MetaDataExpression is what a lambda's name stands for.
  static TExpression ParseExpression(const Sys::String& Expression, TMetaModel* Model, TLexemDictionary* Variables,
                                     const Sys::Ref<IMetaExpression>& MetaDataExpression);

  // One side's text as an expression: a constant, the Null constant, or a
  // member path.
  virtual TExpression ParseOperand(const Sys::String& Text, bool IsConstant, int32_t Kind);

 protected:
  // The recursive expression loop over this parser's token stream; ends at
  // the end of the text or after a ")" that closes the current group.
  TExpression DoParseExpression();
  TExpression ParseConstant(const Sys::String& Text, int32_t Kind);
  // The operand form shared by both operand parsers; M is the implicit
  // range variable of member paths (nil: none).
  TExpression ParseOperandWith(const Sys::String& Text, bool IsConstant, int32_t Kind,
                               const Sys::Ref<IMetaExpression>& M);
  bool IsOperatorToken(const Sys::String& Token, const Sys::String& Prev) const;
  // AND, OR or NOT where the syntax spells them as words.
  bool IsWordOperator(const Sys::String& Token) const;

  Sys::Ref<IMetaExpression> FMetaDataExpression;

 private:
  struct TSide;
  struct TState;
  TExpression BuildOperation(TState& S);
};

// Whole expressions in the keyword syntax, with an implicit range variable.
class TExpressionParser : public TOperandParser {
  SYS_CLASS(TExpressionParser, TOperandParser)
 public:
  using inherited::inherited;

  // Syntax stKeyword. A text that starts with "[" is an array literal;
  // otherwise an expression. A name that is not a variable is taken as a
  // member of MetaDataExpression.
  static TExpression ParseExpression(const Sys::String& Expression, TMetaModel* Model, TLexemDictionary* Variables,
                                     const Sys::Ref<IMetaExpression>& MetaDataExpression);

  TExpression ParseOperand(const Sys::String& Text, bool IsConstant, int32_t Kind) override;

 protected:
  TExpression ParseArray();
};

// The parsers' keyword table (BY, DESCENDING, ... WHERE); built at unit
// start-up, freed at shut-down.
TLexemList* LinqKeywords() noexcept;

void InitLinqParserUnit();
void FinalizeLinqParserUnit();

}  // namespace Ferrin
