// The text expression parser: the lexer set-up of the three parsers, the
// expression loop that pairs operands from the left, the member-path reader
// that resolves names against range variables and the meta model, and the
// unit's keyword table.
#include "Ferrin.Linq.Parser.h"

#include <span>
#include <utility>
#include <vector>

#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.MetaData.h"
#include "Sys.Format.h"
#include "Sys.Numbers.h"
#include "Sys.Variants.h"

namespace Ferrin {

namespace Detail::LinqParser {

struct TKeywordEntry {
  const char16_t* Text;
  int32_t Code;
};

// The entries may stand in free order, since the list is sorted once filled. A new one needs a
// code of at least 100, the bound by which IsKeywordCode knows a keyword and ParseArray ends an
// item.
constexpr TKeywordEntry KeywordEntries[] = {
    {u"BY", 104},      {u"DESCENDING", 10004}, {u"DISTINCT", 110}, {u"EQUALS", 10003}, {u"FROM", 116},  {u"GROUP", 118},
    {u"IN", 10001},    {u"INTO", 123},         {u"IS", 124},       {u"JOIN", 125},     {u"NEW", 10002}, {u"ON", 132},
    {u"ORDERBY", 135}, {u"THENBY", 10006},     {u"SELECT", 147},   {u"UNION", 152},    {u"WHERE", 155},
};
// Every keyword code lies above the symbol codes (1 to 33).
constexpr int32_t FirstKeywordCode = 100;

constexpr const char16_t* AggregateNames[] = {u"COUNT", u"MIN", u"MAX", u"AVERAGE", u"SUM", u"CONTAINS"};

// Error texts.
constexpr const char16_t* SInvalidMetaType = u"Invalid metatype\r\n%s";
constexpr const char16_t* SInvalidMetaModel = u"Invalid metamodel\r\n%s";
constexpr const char16_t* SInvalidMetaData = u"Invalid metadata\r\n%s";
constexpr const char16_t* SInvalidExpression = u"Invalid expression\r\n%s";
constexpr const char16_t* SCollectionsOnly = u"%s can be applied on collections only";
constexpr const char16_t* SConditional = u"Conditional %s is not supported";
constexpr const char16_t* SWithoutArguments = u"%s can not be used without arguments";
constexpr const char16_t* SInvalidNumber = u"Invalid number\r\n%s";

// Currency keeps four decimals; a constant with more is a floating-point
// value, so 0.00001 does not round to 0.
constexpr int CurrencyDecimals = 4;

// Built by InitLinqParserUnit and freed by FinalizeLinqParserUnit. Parsers borrow the pointer in
// InitDefaults, so none may still be in use when the unit shuts down.
TLexemList* GKeywords = nullptr;

// Frees a parser made for one class-level call, also on failure.
template <class P>
struct TParserScope {
  P* Parser;
  ~TParserScope() { Sys::Free(Parser); }
  P* operator->() const noexcept { return Parser; }
};

bool IsKeywordCode(int32_t Code) noexcept { return Code >= FirstKeywordCode; }

// A name without the "&" that escapes it.
Sys::String NameOf(const Sys::String& T) {
  // "&Order" gives "Order"; a lone "&" has no name behind it and is returned as it is.
  if (T.Length() > 1 && T[0] == u'&') return Sys::String(T.View().substr(1));
  return T;
}

// Digits after the first decimal separator of Text.
int DecimalsOf(const Sys::String& Text, char16_t Separator) {
  const std::u16string_view v = Text.View();
  // With a point as separator 12.345 gives 3, and a text without one gives 0.
  const std::size_t at = v.find(Separator);
  return at == std::u16string_view::npos ? 0 : static_cast<int>(v.size() - at - 1);
}

[[noreturn]] void RaiseParser(const char16_t* Fmt, const Sys::String& Arg) {
  throw CreateFmt<ELINQParserException>(TMetaTypeParser::StaticClass(), Fmt, Arg);
}

struct TSpelling {
  const char16_t* Text;
  TExpressionType Type;
  bool Symbolic;  // spelled so in stSymbolic
  bool Keyword;   // spelled so in stKeyword
};

constexpr TSpelling Spellings[] = {
    {u"==", TExpressionType::etEqual, true, false},
    {u"!=", TExpressionType::etNotEqual, true, false},
    {u"&&", TExpressionType::etAnd, true, false},
    {u"||", TExpressionType::etOr, true, false},
    {u"!", TExpressionType::etNot, true, false},
    {u"=", TExpressionType::etEqual, false, true},
    {u"<>", TExpressionType::etNotEqual, false, true},
    {u"AND", TExpressionType::etAnd, false, true},
    {u"OR", TExpressionType::etOr, false, true},
    {u"NOT", TExpressionType::etNot, false, true},
    {u">=", TExpressionType::etGreaterThanOrEqual, true, true},
    {u"<=", TExpressionType::etLessThanOrEqual, true, true},
    {u">", TExpressionType::etGreaterThan, true, true},
    {u"<", TExpressionType::etLessThan, true, true},
    {u"+", TExpressionType::etAdd, true, true},
    {u"-", TExpressionType::etSubtract, true, true},
    {u"*", TExpressionType::etMultiply, true, true},
    {u"/", TExpressionType::etDivide, true, true},
};

// The operation a spelling stands for in Syntax; Found false when none.
TExpressionType GetOperator(const Sys::String& UpperOp, TSyntaxType Syntax, bool& Found) {
  for (const TSpelling& s : Spellings) {
    if (UpperOp != s.Text) continue;
    // The mixed syntax accepts the spellings of both others. A text stands in the table once, so a
    // match that belongs to the other syntax ends the search: "==" is not found in keyword syntax.
    const bool spelled = Syntax == TSyntaxType::stMixed || (Syntax == TSyntaxType::stSymbolic ? s.Symbolic : s.Keyword);
    if (!spelled) break;
    Found = true;
    return s.Type;
  }
  Found = false;
  return TExpressionType::etNil;
}

// Whether Op, grown by one more operator token, can still be an operator
// of either syntax ("=" then "=", "<" then ">", "=" then ">"): operators
// of two characters arrive as two tokens. Words never grow.
bool IsOperatorPrefix(const Sys::String& Op) {
  const std::u16string_view v = Op.View();
  // The lambda arrow is missing from Spellings and has to be tested by itself; its first character
  // already passes as the start of "==".
  if (v == u"=>") return true;
  for (const TSpelling& s : Spellings) {
    const std::u16string_view text(s.Text);
    if (text[0] >= u'A' && text[0] <= u'Z') continue;
    if (text.starts_with(v)) return true;
  }
  return false;
}

}  // namespace Detail::LinqParser

namespace LP = Detail::LinqParser;

TLexemList* LinqKeywords() noexcept { return LP::GKeywords; }

void InitLinqParserUnit() {
  if (LP::GKeywords) return;
  TLexemList* symbols = DefaultSymbols();
  SYS_ASSERT_MSG(symbols != nullptr, u"The lexer unit must start before the text expression parser");
  TLexemList* keywords = Sys::Make<TLexemList>();
  try {
    for (const LP::TKeywordEntry& e : LP::KeywordEntries) keywords->Add(Sys::String(e.Text), e.Code);
    keywords->Sort();
    // The braces go into the lexer's own symbol table, because they have to arrive as symbols for
    // the array syntax; one already there is not entered twice.
    if (symbols->IndexOf(u"{") < 0) symbols->Add(u"{", LexemArrayOpen);
    if (symbols->IndexOf(u"}") < 0) symbols->Add(u"}", LexemArrayClose);
  } catch (...) {
    Sys::Free(keywords);
    throw;
  }
  // Set last: a failure above frees the list and leaves the unit not started, so a further call
  // tries again.
  LP::GKeywords = keywords;
}

void FinalizeLinqParserUnit() {
  // The shared table goes back to what the lexer unit built.
  if (TLexemList* symbols = DefaultSymbols()) {
    for (const char16_t* s : {u"{", u"}"}) {
      const int at = symbols->IndexOf(s);
      if (at >= 0) symbols->Delete(at);
    }
  }
  // The pointer is cleared as well, so InitDefaults fails its check after shutdown and a new start
  // builds the list again.
  Sys::FreeAndNil(LP::GKeywords);
}

// -------------------------------------------------------- TBaseLINQParser

TBaseLINQParser::TBaseLINQParser(const Sys::String& Text, TMetaModel* Model, TLexemDictionary* Variables)
    : TParser(Text), FVariables(Variables), FModel(Model) {
  // A caller's dictionary is borrowed, so lambda names added by BuildOperation show up in it. A
  // parser given none makes its own, which the destructor frees through FOwnVariables.
  if (!FVariables) FVariables = FOwnVariables = Sys::Make<TLexemDictionary>();
}

TBaseLINQParser::~TBaseLINQParser() { Sys::Free(FOwnVariables); }

void TBaseLINQParser::InitDefaults() {
  inherited::InitDefaults();
  SYS_ASSERT_MSG(LP::GKeywords != nullptr, u"The text expression parser unit is not started");
  FKeywordLexems = LP::GKeywords;
  FCommentBegin = u"/*";
  FCommentEnd = u"*/";
  FOmitBlank = true;
  FOmitComment = true;
  FQuotedString = true;
  // The options above change how the text is cut into tokens, so reading starts over once they are
  // set.
  ToBegin();
}

bool TBaseLINQParser::IsAggregate(const Sys::String& Name) {
  for (const char16_t* a : LP::AggregateNames)
    if (Sys::SameText(Name, a)) return true;
  return false;
}

// Brackets and quotes follow the syntax: [ ] and single quotes in keyword syntax, { } and double
// quotes in the other two.
char16_t TBaseLINQParser::ArrayOpenChar() const noexcept { return FSyntaxType == TSyntaxType::stKeyword ? u'[' : u'{'; }
char16_t TBaseLINQParser::ArrayCloseChar() const noexcept {
  return FSyntaxType == TSyntaxType::stKeyword ? u']' : u'}';
}
char16_t TBaseLINQParser::QuoteOpenChar() const noexcept {
  return FSyntaxType == TSyntaxType::stKeyword ? u'\'' : u'"';
}
char16_t TBaseLINQParser::QuoteCloseChar() const noexcept { return QuoteOpenChar(); }

bool TBaseLINQParser::IsQuoted(const Sys::String& S) const {
  const int32_t n = S.Length();
  // The length test comes first, so an empty text is not indexed and a single quote character does
  // not pass as its own closing quote, which would give Unquote a length of -1.
  return n > 1 && S[0] == QuoteOpenChar() && S[static_cast<std::size_t>(n - 1)] == QuoteCloseChar();
}

Sys::String TBaseLINQParser::Unquote(const Sys::String& S) const {
  if (!IsQuoted(S)) return S;
  return Sys::String(S.View().substr(1, static_cast<std::size_t>(S.Length() - 2)));
}

Sys::String TBaseLINQParser::Quote(const Sys::String& S) const {
  if (IsQuoted(S)) return S;
  return QuoteOpenChar() + S + QuoteCloseChar();
}

Sys::String TBaseLINQParser::QuoteForOperands(const Sys::String& S) const {
  // The text is read again by a TOperandParser in symbolic syntax, which knows strings by double
  // quotes, so 'abc' is handed on as "abc".
  if (FSyntaxType == TSyntaxType::stKeyword && IsQuoted(S)) return u'"' + Unquote(S) + u'"';
  return Quote(S);
}

// Returns the text between the parentheses with inner ones kept: (f(1), 2) gives f(1),2. Without a
// "(" the token is put back and the result is empty, just as for (), so callers do not tell the
// two apart.
Sys::String TBaseLINQParser::ReadArguments() {
  GetNextToken();
  if (Lexem() != u"(") {
    Back();
    return {};
  }
  Sys::String text;
  int depth = 1;
  for (;;) {
    const int32_t code = GetNextToken();
    if (code == LexemEnd) break;
    if (code > 0 && Lexem() == u"(") {
      ++depth;
    } else if (code > 0 && Lexem() == u")") {
      if (--depth == 0) break;
    }
    text += code == LexemString ? QuoteForOperands(Lexem()) : Lexem();
  }
  return text;
}

// The "&" and the word after it arrive as two tokens and are joined here, so an escaped name
// travels as one and NameOf strips the mark at lookup. The code returned is that of the word.
int32_t TBaseLINQParser::NextName(Sys::String& Lexem) {
  int32_t code = GetNextToken();
  Lexem = this->Lexem();
  if (code != LexemEnd && Lexem == u"&") {
    code = GetNextToken();
    Lexem = u"&" + this->Lexem();
  }
  return code;
}

// -------------------------------------------------------- TMetaTypeParser

Sys::Ref<IMetaExpression> TMetaTypeParser::ParseExpression(const Sys::String& Expression, TMetaModel* Model,
                                                           TLexemDictionary* Variables, bool ContainVariables,
                                                           const Sys::Ref<IMetaExpression>& MetaDataExpression,
                                                           bool Unique) {
  LP::TParserScope<TMetaTypeParser> p{Sys::Make<TMetaTypeParser>(Expression, Model, Variables)};
  p->FContainVariables = ContainVariables;
  p->FMetaDataExpression = MetaDataExpression;
  p->FUnique = Unique;
  return p->DoParse(Expression);
}

// Follows the path from left to right: r is the expression reached so far, n the name of the meta
// data it started from. Once a step has settled r, the loop goes back for the next name; the end
// of the text returns r, null if no name was read.
Sys::Ref<IMetaExpression> TMetaTypeParser::DoParse(const Sys::String& Text) {
  Sys::Ref<IMetaExpression> r;
  Sys::String n;  // the current meta name
  Sys::String t;
  for (;;) {
    if (NextName(t) == LexemEnd) return r;

    // The range variable, or else the implicit one with T its first member.
    if (FContainVariables && !r) {
      try {
        Sys::Ref<Sys::IInterface> v;
        if (FVariables->TryGetValue(LP::NameOf(t), v)) {
          r = v.As<IMetaExpression>();
          if (!r) LP::RaiseParser(LP::SInvalidMetaType, t);
          GetNextToken();  // the "."
          // With a range variable o, the path o.Customer.Name starts from o's expression and steps
          // into Customer and then Name.
          n = r->MetaData()->Name();
          continue;
        }
        if (!FMetaDataExpression) LP::RaiseParser(LP::SInvalidMetaType, t);
        // Unlike a named variable this one does not use T up: control goes on below, where T is
        // looked up as its member.
        r = FMetaDataExpression;
        n = r->MetaData()->Name();
      } catch (const Sys::Exception&) {
        LP::RaiseParser(LP::SInvalidExpression, Text);
      }
    }

    // The model's name may prefix the first meta type, the meta type's own
    // name its members; a token other than "." read here is dropped.
    if (!r) {
      // One token is read ahead to tell Model.Type from a bare Type. A dot makes T the model's
      // name, which has to match, and the word after it the type.
      GetNextToken();
      if (Lexem() == u".") {
        if (!FModel || !Sys::SameText(LP::NameOf(t), FModel->Name())) LP::RaiseParser(LP::SInvalidMetaModel, t);
        GetNextToken();
        t = Sys::UpperCase(Lexem());
      }
    } else if (Sys::SameText(t, n)) {
      GetNextToken();
      if (Lexem() == u".") {
        GetNextToken();
        t = Sys::UpperCase(Lexem());
      }
    }

    // With no name yet, T is the meta type the path starts from; what follows is read as its
    // members.
    if (n.IsEmpty()) {
      n = t;
      try {
        if (!FModel) LP::RaiseParser(LP::SInvalidMetaType, t);
        r = Sys::Make<TMetaTypeExpression>(FModel, FModel->GetMetaType(LP::NameOf(t)));
        if (FUnique) r = r->Unique();
      } catch (const Sys::Exception&) {
        LP::RaiseParser(LP::SInvalidMetaType, t);
      }
      continue;
    }

    // Skips the dot between two steps, so the tests below see the name after it.
    if (t == u".") NextName(t);

    if (IsAggregate(t)) {
      const bool contains = Sys::SameText(t, u"CONTAINS");
      // CONTAINS is let through on a single value, while the others need a collection. COUNT takes
      // no arguments and the rest must have some, so SUM without a selector is refused.
      if (!contains && !dynamic_cast<TMetaCollection*>(r->MetaData())) LP::RaiseParser(LP::SCollectionsOnly, t);
      const Sys::String args = ReadArguments();
      if (Sys::SameText(t, u"COUNT")) {
        if (!args.IsEmpty()) LP::RaiseParser(LP::SConditional, t);
      } else if (args.IsEmpty()) {
        LP::RaiseParser(LP::SWithoutArguments, t);
      }
      if (args.IsEmpty()) {
        r = Sys::Make<TMetaMethodExpression>(r, t, r);
      } else {
        // r goes along as the expression a lambda binds to: in Lines.SUM(x => x.Price) the name x
        // stands for Lines as reached so far.
        const TExpression a = TOperandParser::ParseExpression(args, FModel, FVariables, r);
        r = Sys::Make<TMetaMethodExpression>(r, t, std::vector<TExpression>{TExpression(r), a});
      }
      continue;
    }

    TMetaData* md = r->MetaData();
    auto* link = dynamic_cast<TMetaLink*>(md);
    if (t == u"ROWTYPE") {
      if (!link) LP::RaiseParser(LP::SInvalidExpression, Text);
      r = Sys::Make<TMetaExpression>(r, link->MetaType());
      continue;
    }

    TMetaType* rowType = nullptr;
    // The next name is looked up in a row type. A link leads to the type it points at, and a meta
    // type serves as its own; after other meta data a further name is an error.
    if (link)
      rowType = link->MetaType();
    else if (dynamic_cast<TMappedMetaType*>(md) || dynamic_cast<TUnmappedMetaType*>(md))
      rowType = static_cast<TMetaType*>(md);
    if (!rowType) LP::RaiseParser(LP::SInvalidExpression, Text);
    const Sys::String name = LP::NameOf(t);
    // Collections come before references and references before attributes, so a name found in two
    // of them means the earlier kind.
    if (TMetaCollection* c = rowType->MetaCollections()->Find(name))
      r = Sys::Make<TMetaCollectionExpression>(r, c);
    else if (TMetaReference* ref = rowType->MetaReferences()->Find(name))
      r = Sys::Make<TMetaExpression>(r, ref);
    else if (TMetaAttribute* a = rowType->MetaAttributes()->Find(name))
      r = Sys::Make<TMetaExpression>(r, a);
    else
      LP::RaiseParser(LP::SInvalidMetaData, t);
  }
}

// --------------------------------------------------------- TOperandParser

// One side of a pending operation: its text, whether every token so far
// was a number or a string, the kind of the last such token, and the
// expression once a group or an earlier operation has given it one.
struct TOperandParser::TSide {
  Sys::String Text;
  bool Constant = true;
  int32_t Kind = LexemString;
  bool HasExpr = false;
  TExpression Expr;

  bool Present() const noexcept { return HasExpr || !Text.IsEmpty(); }
  void SetExpr(const TExpression& E) {
    Expr = E;
    HasExpr = true;
  }
  // Decides whether the side is still a plain constant. 1.5 may arrive as 1, "." and 5, and a dot
  // after a number keeps it one; a name clears Constant for good.
  void Append(int32_t Code, const Sys::String& Lexem, int32_t PrevCode) {
    Text += Lexem;
    if (Code == LexemNumber || Code == LexemString)
      Kind = Code;
    else if (!(Lexem == u"." && PrevCode == LexemNumber))
      Constant = false;
  }
};

struct TOperandParser::TState {
  TSide Left;
  TSide Right;
  Sys::String Op;
  Sys::String AliasName;

  // "Name = value": the name becomes the alias, the value the left side.
  void Assign() {
    // Op is left to the caller, which sets the operator that comes next or clears it.
    AliasName = Left.Text;
    Left = std::move(Right);
    Right = TSide{};
  }
};

TExpression TOperandParser::ParseExpression(const Sys::String& Expression, TMetaModel* Model,
                                            TLexemDictionary* Variables,
                                            const Sys::Ref<IMetaExpression>& MetaDataExpression) {
  LP::TParserScope<TOperandParser> p{Sys::Make<TOperandParser>(Expression, Model, Variables)};
  p->FSyntaxType = TSyntaxType::stSymbolic;
  p->FMetaDataExpression = MetaDataExpression;
  return p->DoParseExpression();
}

bool TOperandParser::IsWordOperator(const Sys::String& Token) const {
  if (FSyntaxType == TSyntaxType::stSymbolic) return false;
  return Sys::SameText(Token, u"AND") || Sys::SameText(Token, u"OR") || Sys::SameText(Token, u"NOT");
}

bool TOperandParser::IsOperatorToken(const Sys::String& Token, const Sys::String& Prev) const {
  if (Token.IsEmpty()) return false;
  if (std::u16string_view(u"!*+-/<=>|").find(Token[0]) != std::u16string_view::npos) return true;
  // At the start of a text or after a dot "&" begins an escaped name; elsewhere it is half of
  // "&&".
  if (Token == u"&" && !Prev.IsEmpty() && Prev != u".") return true;
  return IsWordOperator(Token);
}

// Reads one group, up to its ")" or the end of the text, and calls itself for a nested group and
// for the rest of a chain. s holds the single operation being collected at this level.
TExpression TOperandParser::DoParseExpression() {
  TState s;
  Sys::String prev;
  int32_t prevCode = LexemEnd;
  for (;;) {
    int32_t code = GetNextToken();
    if (code == LexemEnd) break;
    Sys::String t = Lexem();
    if (t == u"&" && (prev.IsEmpty() || prev == u".")) {
      code = GetNextToken();
      t = u"&" + Lexem();
    }
    // Set before the operator test on purpose: an escaping "&" is already joined to its name by
    // now, so a bare one, tested against itself, counts as an operator.
    prev = t;
    // The arguments go back into the operand's text and are parsed with it later by
    // TMetaTypeParser, so an operator inside them does not split the expression here.
    if (IsAggregate(t)) {
      const Sys::String args = ReadArguments();
      if (!args.IsEmpty()) t = t + u"(" + args + u")";
    }

    if (code > 0 && t == u"(") {
      TSide& side = s.Op.IsEmpty() ? s.Left : s.Right;
      TExpression group = DoParseExpression();
      // A sign in front of the parenthesis is waiting in the side's text, so -(a + b) becomes the
      // negation of the group. From here on the side's expression counts and its text is not
      // parsed.
      if (side.Text == u"-") group = TExpression::CreateOperation(TExpressionType::etNegate, {group});
      side.SetExpr(group);
      prevCode = code;
      continue;
    }
    if (code > 0 && t == u")") break;  // the caller's group is closed

    if (IsOperatorToken(t, prev)) {
      // A "-" or "+" where an operand must come is its sign; the side stays
      // a constant, so -5 is one number as the same literal in code.
      TSide& target = s.Op.IsEmpty() ? s.Left : s.Right;
      // In a * -5 the right side is empty and "*-" begins no operator, so "-" is a sign. In 5 - 3
      // the left side has text already and "-" is the operator.
      if ((t == u"-" || t == u"+") && target.Text.IsEmpty() && !target.HasExpr &&
          !(!s.Op.IsEmpty() && LP::IsOperatorPrefix(s.Op + t))) {
        target.Text += t;
        prevCode = code;
        continue;
      }
      // A token that cannot grow the operator starts a unary right side:
      // "a AND NOT b", "a || !b".
      const bool joins = s.Op.IsEmpty() || LP::IsOperatorPrefix(s.Op + t);
      if (!s.Right.Present() && joins) {
        s.Op += t;  // two-character operators arrive as two tokens
      } else if (!s.Right.Present()) {
        // At NOT in "a AND NOT b" the token is put back, and the nested call reads NOT b as the
        // whole right operand. That call has also consumed the end of this group, hence the break.
        Back();
        s.Right.SetExpr(DoParseExpression());
        break;
      } else if (s.Op == u"=" &&
                 !(FSyntaxType != TSyntaxType::stSymbolic && (Sys::SameText(t, u"AND") || Sys::SameText(t, u"OR")))) {
        // An assignment; in the keyword syntax "a = b AND ..." stays an
        // equality.
        s.Assign();
        s.Op = t;
      } else {
        // At the AND of "a = 1 AND b = 2" the finished a = 1 becomes the left side, and the nested
        // call below returns b = 2 as the right one.
        TExpression left = BuildOperation(s);
        if (!s.AliasName.IsEmpty()) {
          left = left.As(s.AliasName);
          s.AliasName = Sys::String();
        }
        s.Left = TSide{};
        s.Left.SetExpr(left);
        s.Right = TSide{};
        s.Op = t;
        // Collects the second character of an operator such as "&&". A sign or a NOT cannot extend
        // it and is put back for the nested call.
        for (;;) {
          const int32_t next = GetNextToken();
          if (next == LexemEnd) break;
          const Sys::String u = Lexem();
          if (!IsOperatorToken(u, u) || !LP::IsOperatorPrefix(s.Op + u)) {
            Back();
            break;
          }
          s.Op += u;
        }
        // The rest of the group pairs the same way and is the right
        // operand; it ends this group too (at its ")" or the end).
        s.Right.SetExpr(DoParseExpression());
        break;
      }
      prevCode = code;
      continue;
    }

    (s.Op.IsEmpty() ? s.Left : s.Right).Append(code, t, prevCode);
    prevCode = code;
  }

  // With nothing after the value, no operator in the loop has triggered the assignment, so it is
  // made here. In keyword syntax the same text stays a comparison.
  if (FSyntaxType == TSyntaxType::stSymbolic && s.Op == u"=") {
    s.Assign();
    s.Op = Sys::String();
  }
  TExpression result = BuildOperation(s);
  if (!s.AliasName.IsEmpty()) result = result.As(s.AliasName);
  return result;
}

TExpression TOperandParser::BuildOperation(TState& S) {
  Sys::String lambdaName;
  const bool lambda = S.Op == u"=>";
  if (lambda) {
    // Registered before the body is parsed, since the body uses the name. It stays in the
    // dictionary, so in "x => x.A + x.B" the second x, read by a nested call, is found as well.
    FVariables->AddOrReplace(Sys::UpperCase(S.Left.Text), FMetaDataExpression.Get());
    lambdaName = S.Left.Text;
    S.Left = std::move(S.Right);
    S.Right = TSide{};
    S.Op = Sys::String();
  }
  if (!S.Left.HasExpr) S.Left.SetExpr(ParseOperand(S.Left.Text, S.Left.Constant, S.Left.Kind));
  if (!S.Op.IsEmpty() && !S.Right.HasExpr) S.Right.SetExpr(ParseOperand(S.Right.Text, S.Right.Constant, S.Right.Kind));
  if (lambda) S.Left.Expr = S.Left.Expr.As(lambdaName);
  if (S.Op.IsEmpty()) return S.Left.Expr;

  bool found = false;
  const TExpressionType kind = LP::GetOperator(Sys::UpperCase(S.Op), FSyntaxType, found);
  if (!found) return TExpression::CreateOperation(TExpressionType::etNil, {S.Right.Expr});
  // Takes the right operand alone, because a NOT has nothing in front of it and the left side is
  // empty.
  if (kind == TExpressionType::etNot) return TExpression::CreateOperation(TExpressionType::etNot, {S.Right.Expr});
  return TExpression::CreateOperation(kind, {S.Left.Expr, S.Right.Expr});
}

TExpression TOperandParser::ParseOperand(const Sys::String& Text, bool IsConstant, int32_t Kind) {
  // No implicit range variable here: a member path has to begin with a name in the dictionary.
  return ParseOperandWith(Text, IsConstant, Kind, nullptr);
}

TExpression TOperandParser::ParseOperandWith(const Sys::String& Text, bool IsConstant, int32_t Kind,
                                             const Sys::Ref<IMetaExpression>& M) {
  // Tested first, so a quoted NULL stays a string, while the bare word below becomes the null
  // constant.
  if (IsConstant) return ParseConstant(Text, Kind);
  // A signed operand other than a number.
  if (Text.Length() > 1 && (Text[0] == u'-' || Text[0] == u'+')) {
    // One sign is taken off per call: -o.Price is o.Price under a negation, and a leading "+" adds
    // nothing.
    const TExpression operand = ParseOperandWith(Sys::String(Text.View().substr(1)), false, Kind, M);
    return Text[0] == u'+' ? operand : TExpression::CreateOperation(TExpressionType::etNegate, {operand});
  }
  if (Sys::SameText(Text, u"NULL")) return TExpression::Constant(Sys::Variant::Null());
  return TExpression(TMetaTypeParser::ParseExpression(Text, FModel, FVariables, true, M, false));
}

TExpression TOperandParser::ParseConstant(const Sys::String& Text, int32_t Kind) {
  if (Kind != LexemNumber) return TExpression::Constant(Sys::Variant(Unquote(Text)), TNodeDataType::StringType());
  int32_t i = 0;
  // The conversions go from narrow to wide and the first that succeeds sets the type. With a point
  // as separator 5 is an integer, 3000000000 an Int64, 1.25 currency, and 0.00001 with five
  // decimals goes on to floating point.
  if (Sys::TryStrToInt(Text, i)) return TExpression::Constant(Sys::Variant(i), TNodeDataType::IntegerType());
  int64_t l = 0;
  if (Sys::TryStrToInt64(Text, l)) return TExpression::Constant(Sys::Variant(l), TNodeDataType::Int64Type());
  const Sys::TFormatSettings& fs = Sys::FormatSettings();
  Sys::Currency c;
  if (LP::DecimalsOf(Text, fs.DecimalSeparator) <= LP::CurrencyDecimals && Sys::TryStrToCurr(Text, c))
    return TExpression::Constant(Sys::Variant(c), TNodeDataType::CurrencyType());
  Sys::String text = Text;
  std::u16string buf(text.View());
  // A point or comma is turned into the configured separator, so a constant written with the other
  // one can still be read.
  for (char16_t& ch : buf)
    if (ch == u'.' || ch == u',') ch = fs.DecimalSeparator;
  double d = 0;
  if (Sys::TryStrToFloat(Sys::String(buf), d))
    return TExpression::Constant(Sys::Variant(d), TNodeDataType::FloatType());
  throw CreateFmt<EExpressionException>(ClassType(), LP::SInvalidNumber, Text);
}

// ------------------------------------------------------ TExpressionParser

TExpression TExpressionParser::ParseExpression(const Sys::String& Expression, TMetaModel* Model,
                                               TLexemDictionary* Variables,
                                               const Sys::Ref<IMetaExpression>& MetaDataExpression) {
  LP::TParserScope<TExpressionParser> p{Sys::Make<TExpressionParser>(Expression, Model, Variables)};
  p->FSyntaxType = TSyntaxType::stKeyword;
  p->FMetaDataExpression = MetaDataExpression;
  // The first token decides. An opening bracket is used up and ParseArray goes on with the first
  // item; otherwise the parser rewinds, so the token is read again as part of the expression.
  const int32_t code = p->GetNextToken();
  if (code > 0 && p->Lexem().Length() == 1 && p->Lexem()[0] == p->ArrayOpenChar()) return p->ParseArray();
  p->ToBegin();
  return p->DoParseExpression();
}

TExpression TExpressionParser::ParseOperand(const Sys::String& Text, bool IsConstant, int32_t Kind) {
  // Passing the parser's own meta expression lets a bare member name work without a range variable
  // in front, unlike in the base class.
  return ParseOperandWith(Text, IsConstant, Kind, FMetaDataExpression);
}

TExpression TExpressionParser::ParseArray() {
  std::vector<TExpression> items;
  for (;;) {
    Sys::String text;         // as a constant item reads it
    Sys::String operandText;  // as the operand parser reads it
    bool constant = true;
    bool quoted = false;
    int32_t code;
    for (;;) {
      code = GetNextToken();
      // An item ends at a comma, the closing bracket, a keyword or the end of the text. code keeps
      // which it was, for the test after the item.
      if (code == LexemEnd || LP::IsKeywordCode(code)) break;
      if (code > 0 && (Lexem() == u"," || (Lexem().Length() == 1 && Lexem()[0] == ArrayCloseChar()))) break;
      if (code == LexemString) {
        // Two versions are built side by side, because it is known at the item's end which one is
        // needed: a constant is unquoted by this parser, an operand is read by another one with
        // other quotes.
        text += Quote(Lexem());
        operandText += QuoteForOperands(Lexem());
        quoted = true;
      } else {
        text += Lexem();
        operandText += Lexem();
        // In [1, 'a', -5] the first two items stay constants. The "-" makes the third an operand,
        // which TOperandParser then reads as the number -5.
        if (code != LexemNumber) constant = false;
      }
    }
    if (constant)
      items.push_back(TExpression::Constant(Sys::Variant(quoted ? Unquote(text) : text)));
    else
      items.push_back(TOperandParser::ParseExpression(operandText, FModel, FVariables, nullptr));
    if (!(code > 0 && Lexem() == u",")) break;
  }
  return TExpression::ArrayAccess(items);
}

}  // namespace Ferrin
