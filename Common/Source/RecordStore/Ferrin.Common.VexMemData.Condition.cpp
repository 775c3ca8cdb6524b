// The filter and constraint language of the record store: its lexeme
// tables, the lexer TBoolParser, and the recursive-descent parser TCondition
// with its four descendants, which build TExpressionNode trees.
#include "Ferrin.Common.VexMemData.Condition.h"

#include <chrono>
#include <cmath>
#include <vector>

#include "Ferrin.Common.VexMemData.Private.h"
#include "Sys.CodePages.h"
#include "Sys.DateUtils.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.TimeZone.h"

namespace Ferrin {

namespace Detail::VexMemCondition {

constexpr TLexemEntry SymbolEntries[] = {
    {u"=", blEqual},    {u">", blMore}, {u"<", blLess},        {u">=", blMoreEqual},   {u"<=", blLessEqual},
    {u"<>", blNoEqual}, {u"(", blOpen}, {u")", blClose},       {u"-", blMinus},        {u"+", blPlus},
    {u"*", blMul},      {u"/", blDiv},  {u"[", blBracketOpen}, {u"]", blBracketClose},
};

constexpr TLexemEntry KeywordEntries[] = {
    {u"AND", blAnd},
    {u"FALSE", blFalse},
    {u"IS", blIs},
    {u"LIKE", blLike},
    {u"NOT", blNot},
    {u"NULL", blNull},
    {u"OR", blOr},
    {u"TRUE", blTrue},
    {u"IN", blIn},
    {u"LOWER", blLower},
    {u"UPPER", blUpper},
    {u"BETWEEN", blBetween},
    {u"YEAR", blYear},
    {u"MONTH", blMonth},
    {u"DAY", blDay},
    {u"HOUR", blHour},
    {u"MINUTE", blMinute},
    {u"SECOND", blSecond},
    {u"GETDATE", blGetDate},
    {u"DATE", blDate},
    {u"TIME", blTime},
    {u"TRIM", blTrim},
    {u"TRIMLEFT", blTrimLeft},
    {u"TRIMRIGHT", blTrimRight},
    {u"SUBSTRING", blSubstring},
    {u"SUBSTR", blSubstring},
};

TLexemList* GSymbols = nullptr;
TLexemList* GKeywords = nullptr;


bool IsFunctionCode(int32_t code) noexcept {
  return code == blLower || code == blUpper || (code >= blYear && code <= blSecond) ||
         (code >= blDate && code <= blSubstring);
}

// A string token's content read as apostrophe-quoted text: a doubled
// apostrophe is one, a single one ends the value.
Sys::String Dequoted(const Sys::String& content) {
  const std::u16string_view s = content.View();
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\'') {
      if (i + 1 < s.size() && s[i + 1] == u'\'') {
        out += u'\'';
        ++i;
        continue;
      }
      break;
    }
    out += s[i];
  }
  return Sys::String(std::u16string_view(out));
}

// A number's text: a 64-bit integer when it is one, else a float read with
// the process decimal separator.
Sys::Variant NumberValue(const Sys::String& text) {
  int64_t i;
  if (Sys::TryStrToInt64(text, i)) return Sys::Variant(i);
  return Sys::Variant(static_cast<double>(Sys::StrToFloat(text)));
}

// The local date and time now.
Sys::TDateTime Now() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const double utc = Sys::UnixDateDelta + static_cast<double>(ms) / Sys::MSecsPerDay;
  return Sys::TDateTime(utc + Sys::LocalUtcOffsetNow() / static_cast<double>(Sys::MinsPerDay));
}

// Restores the parser's switches after a bracketed name, also on error.
struct TBracketMode {
  TBoolParser* Parser;
  explicit TBracketMode(TBoolParser* parser) : Parser(parser) {
    Parser->SetOmitBlank(false);
    Parser->SetOmitStringQuote(true);
  }
  ~TBracketMode() {
    Parser->SetOmitBlank(true);
    Parser->SetOmitStringQuote(false);
  }
};

// Counts one level of nesting while it lives.
struct TNesting {
  int32_t& Depth;
  explicit TNesting(int32_t& depth) : Depth(depth) { ++Depth; }
  ~TNesting() { --Depth; }
};

}  // namespace Detail::VexMemCondition

namespace VMCond = Detail::VexMemCondition;

// ------------------------------------------------------------------ tables

TLexemList* BoolSymbols() noexcept { return VMCond::GSymbols; }
TLexemList* BoolKeywords() noexcept { return VMCond::GKeywords; }

void InitVexMemDataUnit() {
  if (VMCond::GSymbols) return;
  TLexemList* symbols = MakeLexemList(VMCond::SymbolEntries);
  try {
    VMCond::GKeywords = MakeLexemList(VMCond::KeywordEntries);
  } catch (...) {
    Sys::Free(symbols);
    throw;
  }
  VMCond::GSymbols = symbols;
}

void FinalizeVexMemDataUnit() {
  Sys::FreeAndNil(VMCond::GSymbols);
  Sys::FreeAndNil(VMCond::GKeywords);
}

// ------------------------------------------------------------------- lexer

void TBoolParser::InitDefaults() {
  inherited::InitDefaults();
  Detail::VexMemData::Check(BoolSymbols() != nullptr);
  FSymbolLexems = BoolSymbols();
  FKeywordLexems = BoolKeywords();
}

bool TBoolParser::IsQuoteChar(char16_t C) { return !FOmitStringQuote && (C == u'\'' || C == u'"'); }

void TBoolParser::SkipToQuote(char16_t Quote) {
  for (;;) {
    const char16_t c = GetChar(Pos);
    if (Pos > TextLength) return;
    if (c == u'\'' && GetChar(Pos + 1) == u'\'' && Pos + 1 <= TextLength) {
      Pos += 2;
      continue;
    }
    if (c == Quote) return;
    ++Pos;
  }
}

// --------------------------------------------------------------- condition

TCondition::TCondition(TData* Data, const Sys::String& Text) : FData(Data), FText(Text) {}

TCondition::~TCondition() { FreeNodes(); }

void TCondition::BeforeDestruction() {
  FreeExpression();
  inherited::BeforeDestruction();
}

void TCondition::Fail() {
  ExpressionError();
  // ExpressionError must raise; one that returns is a broken descendant.
  Detail::VexMemData::Check(false);
  throw Sys::Exception(Detail::VexMemData::SAssertionFailure);
}

TFieldDesc* TCondition::GetField(const Sys::String& FieldName) { return FData->FindField(FieldName); }

void TCondition::FreeNodes() noexcept {
  TExpressionNode* node = FFirstAlloc;
  while (node) {
    TExpressionNode* next = node->NextAlloc;
    delete node;
    node = next;
  }
  FFirstAlloc = nullptr;
  FExpression = nullptr;
}

void TCondition::FreeExpression() { FreeNodes(); }

void TCondition::CreateExpression() {
  FreeExpression();
  if (Sys::Trim(FText).IsEmpty()) return;
  FParser = Sys::Make<TBoolParser>(FText);
  FDepth = 0;
  try {
    NextToken();
    TExpressionNode* root = OrExpr();
    if (FCode != LexemEnd) Fail();
    for (TExpressionNode* node = FFirstAlloc; node; node = node->NextAlloc)
      if (node->NodeType == TExpressionType::ntField && node->FieldDesc &&
          (node->FieldDesc->FieldDescKind() == TFieldDescKind::fdkCalculated ||
           node->FieldDesc->FieldDescKind() == TFieldDescKind::fdkInternalCalc))
        root->UseCalculatedFields = true;
    FExpression = root;
  } catch (...) {
    Sys::FreeAndNil(FParser);
    FreeExpression();
    throw;
  }
  Sys::FreeAndNil(FParser);
}

void TCondition::NextToken() {
  FStrLexem = Sys::String();
  FCode = FParser->GetNext(FStrLexem);
}

TExpressionNode* TCondition::AllocNode() {
  auto* node = new TExpressionNode;
  node->NextAlloc = FFirstAlloc;
  FFirstAlloc = node;
  return node;
}

TExpressionNode* TCondition::ConstantNode(const Sys::Variant& Value) {
  TExpressionNode* node = AllocNode();
  node->NodeType = TExpressionType::ntValue;
  node->Value = Value;
  return node;
}

TExpressionNode* TCondition::BinaryNode(TExpressionType Type, TExpressionNode* Left, TExpressionNode* Right) {
  TExpressionNode* node = AllocNode();
  node->NodeType = Type;
  node->LeftOperand = Left;
  node->RightOperand = Right;
  return node;
}

TCondition::TExpressionType TCondition::ConvertCodeToExpressionType(int32_t Code) {
  switch (Code) {
    case blEqual: return TExpressionType::ntEqual;
    case blMore: return TExpressionType::ntMore;
    case blLess: return TExpressionType::ntLess;
    case blMoreEqual: return TExpressionType::ntMoreEqual;
    case blLessEqual: return TExpressionType::ntLessEqual;
    case blNoEqual: return TExpressionType::ntNoEqual;
    case blAnd: return TExpressionType::ntAnd;
    case blOr: return TExpressionType::ntOr;
    case blNot: return TExpressionType::ntNot;
    case blLike: return TExpressionType::ntLike;
    case blIn: return TExpressionType::ntIn;
    case blBetween: return TExpressionType::ntBetween;
    case blPlus: return TExpressionType::ntPlus;
    case blMinus: return TExpressionType::ntMinus;
    case blMul: return TExpressionType::ntMul;
    case blDiv: return TExpressionType::ntDiv;
    default: return TExpressionType::ntUnknown;
  }
}

TCondition::TExpressionType TCondition::ConvertFunctionCodeToExpressionType(int32_t Code) {
  switch (Code) {
    case blLower: return TExpressionType::ntLower;
    case blUpper: return TExpressionType::ntUpper;
    case blYear: return TExpressionType::ntYear;
    case blMonth: return TExpressionType::ntMonth;
    case blDay: return TExpressionType::ntDay;
    case blHour: return TExpressionType::ntHour;
    case blMinute: return TExpressionType::ntMinute;
    case blSecond: return TExpressionType::ntSecond;
    case blDate: return TExpressionType::ntDate;
    case blTime: return TExpressionType::ntTime;
    case blTrim: return TExpressionType::ntTrim;
    case blTrimLeft: return TExpressionType::ntTrimLeft;
    case blTrimRight: return TExpressionType::ntTrimRight;
    case blSubstring: return TExpressionType::ntSubstring;
    default: return TExpressionType::ntUnknown;
  }
}

// ---- grammar: every level left-associative, chains built in loops ----

TExpressionNode* TCondition::OrExpr() {
  TExpressionNode* node = AndExpr();
  while (FCode == blOr) {
    NextToken();
    node = BinaryNode(TExpressionType::ntOr, node, AndExpr());
  }
  return node;
}

TExpressionNode* TCondition::AndExpr() {
  TExpressionNode* node = NotExpr();
  while (FCode == blAnd) {
    NextToken();
    node = BinaryNode(TExpressionType::ntAnd, node, NotExpr());
  }
  return node;
}

TExpressionNode* TCondition::NotExpr() {
  if (FCode != blNot) return CompareExpr();
  NextToken();
  TExpressionNode* node = AllocNode();
  node->NodeType = TExpressionType::ntNot;
  node->LeftOperand = CompareExpr();
  return node;
}

TExpressionNode* TCondition::CompareExpr() {
  TExpressionNode* left = MathExpr();
  const int32_t code = FCode;
  switch (code) {
    case blEqual:
    case blMore:
    case blLess:
    case blMoreEqual:
    case blLessEqual:
    case blNoEqual: {
      NextToken();
      const TExpressionType type = ConvertCodeToExpressionType(code);
      return BinaryNode(type, left, MathExpr());
    }
    case blIs: {
      NextToken();
      TExpressionType type = TExpressionType::ntEqual;
      if (FCode == blNot) {
        NextToken();
        type = TExpressionType::ntNoEqual;
      }
      if (FCode != blNull) Fail();
      return BinaryNode(type, left, Argument());
    }
    case blLike: NextToken(); return BinaryNode(TExpressionType::ntLike, left, MathExpr());
    case blIn:
      NextToken();
      if (FCode != blOpen) Fail();
      FCode = blInList;
      return BinaryNode(TExpressionType::ntIn, left, MathExpr());
    case blBetween: NextToken(); return BetweenExpr(left, false);
    case blNot:
      NextToken();
      switch (FCode) {
        case blLike: NextToken(); return BinaryNode(TExpressionType::ntNotLike, left, MathExpr());
        case blIn:
          NextToken();
          if (FCode != blOpen) Fail();
          FCode = blInList;
          return BinaryNode(TExpressionType::ntNotIn, left, MathExpr());
        case blBetween:
          NextToken();
          if (FCode != blMinus && FCode != LexemString && FCode != LexemNumber) Fail();
          return BetweenExpr(left, true);
        default: Fail();
      }
    default: return left;
  }
}

TExpressionNode* TCondition::BetweenExpr(TExpressionNode* Node, bool IsNot) {
  TExpressionNode* low = MathExpr();
  if (FCode != blAnd) Fail();
  NextToken();
  if (FCode != blMinus && FCode != LexemString && FCode != LexemNumber) Fail();
  TExpressionNode* high = MathExpr();
  // Both comparisons share the left operand.
  TExpressionNode* from = BinaryNode(IsNot ? TExpressionType::ntLess : TExpressionType::ntMoreEqual, Node, low);
  TExpressionNode* to = BinaryNode(IsNot ? TExpressionType::ntMore : TExpressionType::ntLessEqual, Node, high);
  return BinaryNode(IsNot ? TExpressionType::ntOr : TExpressionType::ntAnd, from, to);
}

TExpressionNode* TCondition::MathExpr() {
  TExpressionNode* node = TermExpr();
  while (FCode == blPlus || FCode == blMinus) {
    const TExpressionType type = ConvertCodeToExpressionType(FCode);
    NextToken();
    node = BinaryNode(type, node, TermExpr());
  }
  return node;
}

TExpressionNode* TCondition::TermExpr() {
  TExpressionNode* node = Argument();
  while (FCode == blMul || FCode == blDiv) {
    const TExpressionType type = ConvertCodeToExpressionType(FCode);
    NextToken();
    node = BinaryNode(type, node, Argument());
  }
  return node;
}

TExpressionNode* TCondition::Argument() {
  const VMCond::TNesting nesting(FDepth);
  if (FDepth > MaxNestingDepth) Fail();
  TExpressionNode* node = nullptr;
  switch (FCode) {
    case blOpen:
      NextToken();
      node = OrExpr();
      if (FCode != blClose) Fail();
      break;
    case blInList: node = InExpr(); break;
    case blMinus: {
      NextToken();
      if (FCode != blOpen && FCode != blPlus && FCode != LexemNumber && FCode != LexemIdentifier) Fail();
      TExpressionNode* sign = ConstantNode(Sys::Variant(int8_t{-1}));
      return BinaryNode(TExpressionType::ntMul, sign, Argument());
    }
    case blPlus:
      NextToken();
      if (FCode != blOpen && FCode != blMinus && FCode != blPlus && FCode != LexemNumber && FCode != LexemIdentifier)
        Fail();
      return Argument();
    case blBracketOpen: node = BracketedField(); break;
    case blFalse: node = ConstantNode(false); break;
    case blTrue: node = ConstantNode(true); break;
    case blNull: node = ConstantNode(Sys::Variant::Null()); break;
    case blNot: {
      NextToken();
      node = AllocNode();
      node->NodeType = TExpressionType::ntNot;
      TExpressionNode* operand = Argument();
      node->LeftOperand = operand;
      return node;
    }
    case blSubstring: return FunctionExpr(2, 3);
    case blGetDate: node = ConstantNode(Sys::Variant(VMCond::Now())); break;
    case LexemString: node = ConstantNode(VMCond::Dequoted(FStrLexem)); break;
    case LexemNumber: node = ConstantNode(VMCond::NumberValue(FStrLexem)); break;
    case LexemIdentifier: return IdentifierField();
    default:
      if (VMCond::IsFunctionCode(FCode)) return FunctionExpr(1, 1);
      Fail();
  }
  NextToken();
  return node;
}

TExpressionNode* TCondition::FieldNode(const Sys::String& Name) {
  TFieldDesc* field = GetField(Name);
  if (!field) throw Sys::Exception::CreateFmt(Detail::VexMemData::SFieldNotFound, Name);
  TExpressionNode* node = AllocNode();
  node->NodeType = TExpressionType::ntField;
  node->FieldDesc = field;
  node->Value = Name;
  return node;
}

TExpressionNode* TCondition::BracketedField() {
  // Blanks and quotes are part of the name between the brackets.
  std::u16string name;
  {
    const VMCond::TBracketMode mode(FParser);
    NextToken();
    while (FCode != blBracketClose && FCode != LexemEnd) {
      name += FStrLexem.View();
      NextToken();
    }
  }
  return FieldNode(Sys::String(std::u16string_view(name)));
}

TExpressionNode* TCondition::IdentifierField() {
  std::u16string name(FStrLexem.View());
  NextToken();
  // Dotted names: "." followed by an identifier extends the name.
  while (FCode == LexemSymbol && FStrLexem.View() == u".") {
    NextToken();
    if (FCode != LexemIdentifier) Fail();
    name += u'.';
    name += FStrLexem.View();
    NextToken();
  }
  return FieldNode(Sys::String(std::u16string_view(name)));
}

TExpressionNode* TCondition::InExpr() {
  // List elements are written with "." as decimal separator, whatever the
  // process uses.
  struct TSeparator {
    TBoolParser* Parser;
    char16_t Saved;
    ~TSeparator() { Parser->SetDecSeparator(Saved); }
  } separator{FParser, FParser->DecSeparator()};
  FParser->SetDecSeparator(u'.');
  NextToken();
  if (FCode == blClose || FCode == LexemEnd) Fail();
  std::vector<Sys::Variant> items;
  for (;;) {
    if (FCode == LexemSymbol && FStrLexem.View() == u",") {
      NextToken();
    } else {
      std::u16string sign;
      if (FCode == blMinus || FCode == blPlus) {
        sign = FStrLexem.View();
        NextToken();
      }
      if (FCode == LexemNumber) {
        const Sys::String text(sign + std::u16string(FStrLexem.View()));
        int64_t i;
        if (Sys::TryStrToInt64(text, i))
          items.emplace_back(i);
        else
          items.emplace_back(static_cast<double>(Sys::StrToFloat(Sys::StringReplace(
              text, u".", Sys::String(std::u16string_view(&Sys::FormatSettings().DecimalSeparator, 1))))));
      } else if (FCode == LexemString) {
        items.emplace_back(Sys::String(sign + std::u16string(VMCond::Dequoted(FStrLexem).View())));
      } else {
        Fail();
      }
      NextToken();
    }
    if (FCode == blClose) break;
    if (FCode == LexemEnd) Fail();
  }
  return ConstantNode(Sys::VarArrayOf(std::span<const Sys::Variant>(items.data(), items.size())));
}

TExpressionNode* TCondition::FunctionExpr(int MinArguments, int MaxArguments) {
  TExpressionNode* function = AllocNode();
  function->NodeType = ConvertFunctionCodeToExpressionType(FCode);
  NextToken();
  int opened = 0;
  while (FCode == blOpen) {
    ++opened;
    NextToken();
  }
  if (opened == 0) Fail();
  TExpressionNode* first = nullptr;
  if (FCode == LexemString || FCode == LexemIdentifier) {
    first = Argument();
  } else if (VMCond::IsFunctionCode(FCode)) {
    first = AllocNode();
    first->NodeType = TExpressionType::ntValue;
    TExpressionNode* inner = Argument();
    first->NextOperand = inner;
  } else {
    Fail();
  }
  first->LeftOperand = function;
  TExpressionNode* last = first;
  for (int count = 1;; ++count) {
    if (count >= MinArguments && FCode == blClose) break;
    if (count == MaxArguments) Fail();
    NextToken();  // the separator
    if (FCode != LexemNumber && FCode != LexemString && FCode != LexemIdentifier) Fail();
    TExpressionNode* argument = Argument();
    last->RightOperand = argument;
    last = argument;
  }
  for (; opened > 0; --opened) {
    if (FCode != blClose) Fail();
    NextToken();
  }
  return first;
}

// -------------------------------------------------------------- descendants

void TFilter::ExpressionError() { throw Sys::Exception(Detail::VexMemData::SIllegalFilter); }

void TInternalCalcExpression::ExpressionError() { throw Sys::Exception(Detail::VexMemData::SIllegalCalcExpression); }

TConstraint::TConstraint(TData* Data, const Sys::String& Text, const Sys::String& ConstraintErrorMessage,
                         bool UseCreateExpression)
    : TCondition(Data, Text), FErrorMessage(ConstraintErrorMessage), FUseCreateExpression(UseCreateExpression) {}

void TConstraint::AfterConstruction() {
  inherited::AfterConstruction();
  // Built here, where descendants' GetField is in place.
  if (FUseCreateExpression) CreateExpression();
}

void TConstraint::ExpressionError() { throw Sys::Exception(Detail::VexMemData::SIllegalConstraint); }

void TConstraint::CreateExpression() {
  FComplexConstraint = false;
  inherited::CreateExpression();
}

void TConstraint::FreeExpression() {
  inherited::FreeExpression();
  FComplexConstraint = false;
  FAlias = Sys::String();
}

void TConstraint::ConstraintError() { throw Sys::Exception(FErrorMessage); }

TFieldConstraint::TFieldConstraint(TData* Data, const Sys::String& Text, const Sys::String& ConstraintErrorMessage,
                                   TFieldDesc* Field, bool UseCreateExpression)
    : TConstraint(Data, Text, ConstraintErrorMessage, UseCreateExpression), FField(Field) {}

TFieldDesc* TFieldConstraint::GetField(const Sys::String& FieldName) {
  if (TFieldDesc* field = FData->FindField(FieldName)) {
    if (!Sys::AnsiSameText(FieldName, FField->Name())) FComplexConstraint = true;
    return field;
  }
  if (FAlias.IsEmpty()) {
    FAlias = FieldName;
    return FField;
  }
  return Sys::AnsiSameText(FAlias, FieldName) ? FField : nullptr;
}

}  // namespace Ferrin
