// The SQL formatter: the text of each node kind that has an SQL form, the
// literals of constants, and the layout of selects, joins and unions. The
// dialect's answers come through the compiler's hooks.
#include "Ferrin.Linq.Formatter.h"

#include <cmath>
#include <memory>
#include <utility>

#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Values.h"
#include "Sys.DateUtils.h"
#include "Sys.FmtBcd.h"
#include "Sys.Format.h"
#include "Sys.Guid.h"
#include "Sys.Numbers.h"
#include "Sys.SqlTimSt.h"

namespace Ferrin {

// File-local helpers, named so that a unity build keeps them apart.
namespace Detail::LinqFormatter {

// Count written when a select has a start but no count, because both limit forms in VisitSelect
// name the two together: a start of 20 alone gives "LIMIT 999999999 OFFSET 20".
constexpr const char16_t* NoLimitCount = u"999999999";

// "{ 13 }": the argument of "Could not format node for SQL".
Sys::String KindText(TSqlNodeType Kind) { return u"{ " + Sys::IntToStr(static_cast<int>(Kind)) + u" }"; }

// Literals never follow the process's settings: SQL wants "." and ":".
const Sys::TFormatSettings& SqlNumberSettings() {
  // Built by the lambda on the first call; C++ runs this initialisation a single time even when
  // several threads arrive together, and the callers share one constant object.
  static const Sys::TFormatSettings settings = [] {
    Sys::TFormatSettings fs = Sys::TFormatSettings::Defaults();
    fs.DecimalSeparator = u'.';
    fs.ThousandSeparator = u',';
    fs.TimeSeparator = u':';
    return fs;
  }();
  return settings;
}

// The ISO text of a date, a time of day (with milliseconds) or both: the
// text forms SQL servers read from a string in a date or time context, and
// the form the SQLite road stores, so a literal compares equal there too.
constexpr const char16_t* SqlDateFormat = u"yyyy-mm-dd";
// "nn" stands for minutes, ":" for the TimeSeparator of the settings passed along, and "zzz" for
// milliseconds padded to three digits, so 50 ms after 14:07:09 reads 14:07:09.050.
constexpr const char16_t* SqlTimeFormat = u"hh:nn:ss.zzz";
constexpr const char16_t* SqlDateTimeFormat = u"yyyy-mm-dd hh:nn:ss.zzz";

// Writes into a text of its own for its lifetime, then puts the
// formatter's text back (also on failure).
class TTextSwap {
 public:
  // Text refers to the formatter's own pointer, so redirecting it sends what Append writes into
  // FOwn. FSaved has to take the old pointer before the body overwrites it.
  explicit TTextSwap(WideStringBuilder*& Text) : FText(Text), FSaved(Text), FOwn(new WideStringBuilder(255)) {
    FText = FOwn.get();
  }
  // Runs before FOwn is released. The formatter's destructor deletes whatever its pointer holds,
  // so the pointer must not be left on this builder.
  ~TTextSwap() { FText = FSaved; }
  TTextSwap(const TTextSwap&) = delete;
  TTextSwap& operator=(const TTextSwap&) = delete;
  // Has to be read while the swap is alive, since the builder goes with it.
  Sys::String Text() const { return FOwn->ToString(); }

 private:
  WideStringBuilder*& FText;
  WideStringBuilder* FSaved;
  std::unique_ptr<WideStringBuilder> FOwn;
};

// Sets the placement for its lifetime, then the one before: ppUnknown at
// the top, and the outer clause's after a nested select, so that a
// parameter of a select list that follows a scalar sub-select is still
// placed in the select list.
class TPlacement {
 public:
  TPlacement(TSqlParameterPlacement& Field, TSqlParameterPlacement Value) : FField(Field), FSaved(Field) {
    FField = Value;
  }
  ~TPlacement() { FField = FSaved; }
  TPlacement(const TPlacement&) = delete;
  TPlacement& operator=(const TPlacement&) = delete;

 private:
  TSqlParameterPlacement& FField;
  TSqlParameterPlacement FSaved;
};

// Raises the nesting level by Step for its lifetime (0: only restores it).
class TDeeper {
 public:
  explicit TDeeper(int32_t& Depth, int32_t Step = 1) : FDepth(Depth), FSaved(Depth) { FDepth += Step; }
  // Puts back the saved number instead of subtracting Step, which also undoes raises made in the
  // meantime: OpenNested adds 1 on its own, and the guard with Step 0 in VisitSelect or VisitUnion
  // takes it back.
  ~TDeeper() { FDepth = FSaved; }
  TDeeper(const TDeeper&) = delete;
  TDeeper& operator=(const TDeeper&) = delete;

 private:
  int32_t& FDepth;
  int32_t FSaved;
};

}  // namespace Detail::LinqFormatter

namespace LF = Detail::LinqFormatter;

// --------------------------------------------------------------- basics

TSqlFormatter::TSqlFormatter(TCustomLinqCompiler* Compiler)
    : TSqlVisitor(nullptr, Compiler), FSqlText(new WideStringBuilder(255)) {}

TSqlFormatter::~TSqlFormatter() { delete FSqlText; }

// One formatter can serve several trees, as each call starts with empty text and no top select.
// Without clearing FTopSelect, the outermost select of the second tree would be taken for a nested
// one and put in brackets. CommandType stays untouched when the visit throws.
Sys::String TSqlFormatter::Format(TSqlNode* Node, TQueryCommandType& CommandType) {
  FSqlText->SetLength(0);
  FTopSelect = nullptr;
  Visit(Node);
  CommandType = TQueryCommandType::ctText;
  return FSqlText->ToString();
}

// A null node writes nothing and gives null, which lets the other methods pass optional parts
// without a test. The kinds listed here have no SQL text; one that is still in the tree ends the
// formatting with its kind number in the message.
TSqlNode* TSqlFormatter::Visit(TSqlNode* Node) {
  using enum TSqlNodeType;
  if (!Node) return nullptr;
  switch (Node->FNodeType) {
    case ntClientArray:
    case ntListInit:
    case ntClientCase:
    case ntClientParameter:
    case ntClientQuery:
    case ntGrouping:
    case ntJoinedCollection:
    case ntMemberAssign:
    case ntOptionalValue:
    case ntSimpleExpression:
    case ntTypeCase: {
      // Raised as if inside the node's own visit, so its text comes first.
      auto e = CreateFmt<ELINQException>(ClassType(), FormatterMsg::SCouldNotFormatNode, LF::KindText(Node->FNodeType));
      e.PrependText(NodeToString(Node));
      throw e;
    }
    default: return TSqlVisitor::Visit(Node);
  }
}

void TSqlFormatter::Append(const Sys::String& Text) { FSqlText->Append(Text); }

// Indents by four spaces a level, so depth 2 gives eight. An empty builder gets no line break,
// which keeps the start of the statement, and of the separate FROM text in VisitSelect, free of a
// blank line.
void TSqlFormatter::NewLine() {
  if (FSqlText->Length() > 0) FSqlText->Append(u"\r\n");
  FSqlText->Append(u' ', 4 * FDepth);
}

// Empty when no alias names are set or the node has none, as with the outermost select. The
// const_cast serves the key type of the dictionary.
Sys::String TSqlFormatter::AliasNameOf(const TSqlNode* Node) const {
  Sys::String name;
  if (FAliasNames && Node) FAliasNames->TryGetValue(const_cast<TSqlNode*>(Node), name);
  return name;
}

template <class T>
void TSqlFormatter::VisitList(const T& Items, const Sys::String& Separator) {
  bool first = true;
  for (auto* item : Items) {
    if (!first) Append(Separator);
    first = false;
    Visit(item);
  }
}

Sys::String TSqlFormatter::EmptyFromText() { return FCompiler->ProviderSQLEmptyFrom(); }

// The leading space belongs to the clause, so callers append it straight after a source or
// expression: " AS t1" or " t1", as the dialect asks.
Sys::String TSqlFormatter::AliasClause(const Sys::String& Name) {
  return (FCompiler->ProviderSQLAsInAliasesNeeded() ? u" AS " : u" ") + Name;
}

void TSqlFormatter::WriteName(const Sys::String& Name) { Append(FCompiler->ProviderGetSQLQuotedName(Name)); }

void TSqlFormatter::WriteAlias(TSqlNode* Node) {
  if (!FAliasNames || !Node) return;
  Sys::String name;
  if (FAliasNames->TryGetValue(Node, name)) WriteName(AliasClause(name));
}

// True for a lone table and for a tree of cross joins with a table at each leaf. VisitSelect then
// uses the comma form; a single other join kind or nested select in the tree turns the whole
// source to JOIN syntax.
bool TSqlFormatter::IsSimpleFrom(TSqlNode* Node) {
  using enum TSqlNodeType;
  if (!Node) return false;
  if (Node->FNodeType == ntTable) return true;
  if (Node->FNodeType != ntJoin) return false;
  auto* join = static_cast<TSqlJoin*>(Node);
  return join->FJoinType == jtCross && IsSimpleFrom(join->FLeft) && IsSimpleFrom(join->FRight);
}

// Flattens from left to right, so (t1 cross t2) cross t3 becomes "t1, t2, t3". Join kinds and
// conditions are not looked at here, so IsSimpleFrom must have answered true first.
void TSqlFormatter::VisitFromList(TSqlNode* Node) {
  using enum TSqlNodeType;
  if (Node && Node->FNodeType == ntJoin) {
    auto* join = static_cast<TSqlJoin*>(Node);
    VisitFromList(join->FLeft);
    Append(u", ");
    VisitFromList(join->FRight);
  } else {
    Visit(Node);
  }
}

// The brackets keep a join on the right side together as one source. A nested select needs none
// from here, as OpenNested writes them.
void TSqlFormatter::VisitJoinSide(TSqlNode* Node) {
  using enum TSqlNodeType;
  if (Node && Node->FNodeType == ntJoin) {
    LF::TDeeper deeper(FDepth);
    Append(u"(");
    Visit(Node);
    Append(u")");
  } else {
    Visit(Node);
  }
}

// Decides whether an operand needs brackets. Columns, constants and calls stand alone, and some
// operators do so under a parent of the same kind, where grouping does not matter: a + (b + c)
// reads as a + b + c. Subtraction is not among them, since 10 - (4 - 3) is 9 but 10 - 4 - 3 is 3.
// A kind that is not listed gets brackets.
void TSqlFormatter::VisitOperand(TSqlExpression* Operand, TSqlNode* Parent) {
  using enum TSqlNodeType;
  if (!Operand) return;
  bool bare = false;
  switch (Operand->FNodeType) {
    case ntColumnRef:
    case ntConstant:
    case ntParameter:
    case ntMember:
    case ntFunctionCall:
    case ntTableValuedFunctionCall:
    case ntOuterJoinedValue:
    case ntAny: bare = true; break;
    case ntAdd:
    case ntAnd:
    case ntBitAnd:
    case ntBitNot:
    case ntBitOr:
    case ntBitXor:
    case ntMul:
    case ntNot:
    case ntNot2V:
    case ntOr: bare = Parent && Operand->FNodeType == Parent->FNodeType; break;
    default: break;
  }
  if (bare) {
    Visit(Operand);
  } else {
    Append(u"(");
    Visit(Operand);
    Append(u")");
  }
}

// The common spelling of operators and aggregates. VisitBinary falls back on it when the dialect
// names no operator, while VisitUnary takes its text from here directly. An unlisted kind throws,
// so a new one needs an entry before either can use it.
Sys::String TSqlFormatter::OperatorText(TSqlNodeType Kind) {
  using enum TSqlNodeType;
  switch (Kind) {
    case ntAdd: return u"+";
    case ntAnd: return u"AND";
    case ntAvg: return u"AVG";
    case ntBitAnd: return u"&";
    case ntBitNot: return u"~";
    case ntBitOr: return u"|";
    case ntBitXor: return u"^";
    case ntLength: return u"LENGTH";
    case ntConcat: return u"+";
    case ntCount: return u"COUNT";
    case ntCovar: return u"COVAR";
    case ntDiv: return u"/";
    case ntEQ:
    case ntEQ2V: return u"=";
    case ntIsNotNull: return u"IS NOT NULL";
    case ntIsNull: return u"IS NULL";
    case ntLE: return u"<=";
    case ntLongCount: return u"COUNT_BIG";
    case ntLT: return u"<";
    case ntGE: return u">=";
    case ntGT: return u">";
    case ntMax: return u"MAX";
    case ntMin: return u"MIN";
    case ntMod: return u"%";
    case ntMul: return u"*";
    case ntNE:
    case ntNE2V: return u"<>";
    case ntNegate: return u"-";
    case ntNot:
    case ntNot2V: return u"NOT";
    case ntOr: return u"OR";
    case ntStddev: return u"STDEV";
    case ntSub: return u"-";
    case ntSum: return u"SUM";
    default: throw CreateFmt<ELINQException>(ClassType(), FormatterMsg::SCouldNotFormatNode, LF::KindText(Kind));
  }
}

// ------------------------------------------------------------- literals

TSqlNode* TSqlFormatter::VisitConstant(TSqlConstant* Node) {
  WriteConstant(Node);
  return Node;
}

// Constants still in the tree at this point become literals; those that TSqlParameterizer replaced
// arrive in VisitParameter instead. A missing value is written like a null one.
void TSqlFormatter::WriteConstant(TSqlConstant* Constant) {
  const TFRValue* v = Constant->FValue;
  if (!v || v->IsNull()) {
    Append(u"NULL");
    return;
  }
  auto noLiteral = [&]() -> ELINQException { return ELINQException(ClassType(), FormatterMsg::SNoLiteral); };
  // The dialect escapes the text before the quotes go around it; in the other order the enclosing
  // quotes could be escaped as well.
  auto quoted = [&](const Sys::String& Text) {
    const Sys::String quote = FCompiler->ProviderSQLStringQuote();
    Append(quote + FCompiler->ProviderSQLEscapeString(Text) + quote);
  };
  switch (v->DataType()) {
    case DataTypes::Boolean:
      Append(v->AsBoolean() ? FCompiler->ProviderSQLTrueConstant() : FCompiler->ProviderSQLFalseConstant());
      break;
    // Apart from the other integers because values from 9223372036854775808 on do not fit the
    // signed 64-bit number those go through.
    case DataTypes::UInt64: Append(Sys::UIntToStr(v->AsUInt64())); break;
    case DataTypes::Byte:
    case DataTypes::Word:
    case DataTypes::LongWord:
    case DataTypes::ShortInt:
    case DataTypes::SmallInt:
    case DataTypes::Integer:
    case DataTypes::Int64: Append(Sys::IntToStr(v->AsInt64())); break;
    case DataTypes::Single:
    case DataTypes::Double:
    case DataTypes::Extended: {
      const Sys::Extended x = v->AsExtended();
      // NaN and the infinities have no literal; their text would read as a
      // name.
      if (!std::isfinite(static_cast<long double>(x))) throw noLiteral();
      Append(Sys::FloatToStr(x, LF::SqlNumberSettings()));
      break;
    }
    case DataTypes::Currency: Append(Sys::CurrToStr(v->AsCurrency(), LF::SqlNumberSettings())); break;
    case DataTypes::BCD: Append(Sys::BcdToStr(v->AsBCD(), LF::SqlNumberSettings())); break;
    case DataTypes::Date: quoted(Sys::FormatDateTime(LF::SqlDateFormat, v->AsDateTime(), LF::SqlNumberSettings())); break;
    case DataTypes::Time: quoted(Sys::FormatDateTime(LF::SqlTimeFormat, v->AsDateTime(), LF::SqlNumberSettings())); break;
    case DataTypes::DateTime:
      quoted(Sys::FormatDateTime(LF::SqlDateTimeFormat, v->AsDateTime(), LF::SqlNumberSettings()));
      break;
    case DataTypes::TimeStamp:
      quoted(Sys::FormatDateTime(LF::SqlDateTimeFormat, Sys::SQLTimeStampToDateTime(v->AsTimeStamp()), LF::SqlNumberSettings()));
      break;
    case DataTypes::Guid: quoted(Sys::GUIDToString(v->AsGUID())); break;
    case DataTypes::String:
    case DataTypes::AnsiString:
    case DataTypes::WideString: {
      // The marker is the star of a select list and must stay bare; in quotes it would be a string
      // of one character.
      if (Constant->FAllMarker)
        Append(u"*");
      else
        quoted(v->AsString());
      break;
    }
    case DataTypes::Object: {
      Sys::TObject* obj = v->AsObject();
      Append(obj ? u"{" + obj->ClassName() + u"}" : Sys::String(u"NIL{TObject}"));
      break;
    }
    default: throw noLiteral();
  }
}

// ---------------------------------------------------------- expressions

TSqlNode* TSqlFormatter::VisitAggregation(TSqlAggregation* Node) { return TSqlVisitor::VisitAggregation(Node); }

// Writes the name alone, without a leading space or AS, because it refers to an alias instead of
// declaring one.
TSqlNode* TSqlFormatter::VisitAliasRef(TSqlAliasRef* Node) {
  Sys::String name;
  if (FAliasNames && Node->FAlias && FAliasNames->TryGetValue(Node->FAlias, name)) WriteName(name);
  return Node;
}

TSqlNode* TSqlFormatter::VisitAnyNode(TSqlAnyNode* Node) {
  // The search moves forward from the last placeholder, so {0}, {1} and so on must stand in
  // ascending order, once each. "f({0}, {1})" with a and b gives "f(a, b)". An item without a
  // placeholder is still written at the current place; with an empty format the items simply
  // follow each other.
  std::u16string_view rest = Node->FFormat.View();
  for (size_t i = 0; i < Node->FList.size(); ++i) {
    const Sys::String placeholderText = u"{" + Sys::IntToStr(static_cast<int64_t>(i)) + u"}";
    const std::u16string_view placeholder = placeholderText.View();
    const size_t pos = rest.find(placeholder);
    if (pos != std::u16string_view::npos) {
      Append(Sys::String(rest.substr(0, pos)));
      rest.remove_prefix(pos + placeholder.size());
    }
    Visit(Node->FList[i]);
  }
  Append(Sys::String(rest));
  return Node;
}

TSqlNode* TSqlFormatter::VisitFunctionCall(TSqlFunctionCall* Node) {
  const Sys::String form = FCompiler->ProviderGetSQLFunction(Node->FFunction);
  std::u16string_view rest = form.View();
  // Each {0} takes the argument, so a form that names it twice writes it twice, and a form without
  // it leaves the argument out.
  constexpr std::u16string_view placeholder = u"{0}";
  for (size_t pos; (pos = rest.find(placeholder)) != std::u16string_view::npos;) {
    Append(Sys::String(rest.substr(0, pos)));
    // Directly after "(" the argument needs no brackets of its own; elsewhere, as in "{0} + 1",
    // VisitOperand decides. The test of pos comes first because at 0 there is no character before
    // it.
    if (pos > 0 && rest[pos - 1] == u'(')
      Visit(Node->Argument());
    else
      VisitOperand(Node->Argument(), Node);
    rest.remove_prefix(pos + placeholder.size());
  }
  Append(Sys::String(rest));
  return Node;
}

// Writes "a + b" for an operator and "F(a, b) " for a function. A node with an alias name has its
// operands in brackets behind the dialect's function text, followed by the alias clause; VisitRow
// counts on that and adds no name of its own.
TSqlNode* TSqlFormatter::VisitBinary(TSqlBinary* Node) {
  const TSqlNodeType kind = Node->FNodeType;
  const bool isFunction = FCompiler->ProviderSQLBinaryIsFunction(kind);
  const bool aliased = !Node->FAliasName.IsEmpty();
  if (isFunction || aliased) Append(FCompiler->ProviderGetSQLBinaryFunction(kind) + u"(");
  VisitOperand(Node->Left(), Node);
  Sys::String separator;
  if (isFunction) {
    separator = u",";
  } else {
    Append(u" ");
    separator = FCompiler->ProviderGetSQLBinaryOperator(kind);
    // An empty answer means the dialect has no spelling of its own for this kind.
    if (separator.IsEmpty()) separator = OperatorText(kind);
  }
  Append(separator + u" ");
  VisitOperand(Node->Right(), Node);
  if (isFunction || aliased) {
    Append(u") ");
    if (aliased) Append(AliasClause(Node->FAliasName));
  }
  return Node;
}

TSqlNode* TSqlFormatter::VisitUnary(TSqlUnary* Node) {
  using enum TSqlNodeType;
  const TSqlNodeType kind = Node->FNodeType;
  switch (kind) {
    case ntAvg:
    case ntLength:
    case ntCount:
    case ntCovar:
    case ntLongCount:
    case ntMax:
    case ntMin:
    case ntStddev:
    case ntSum:
      Append(OperatorText(kind) + u"(");
      // A missing operand stands for whole rows, as in COUNT(*).
      if (Node->Operand())
        Visit(Node->Operand());
      else
        Append(u"*");
      Append(u")");
      break;
    case ntBitNot:
    case ntNegate: {
      Append(OperatorText(kind));
      // Taken before the operand is written, so that its first character can be inspected
      // afterwards. A constant -5 comes out of VisitOperand without brackets, and "--5" then
      // becomes "- -5".
      const int32_t at = FSqlText->Length();
      VisitOperand(Node->Operand(), Node);
      // "-" before a negative literal would open an SQL comment ("--").
      if (at < FSqlText->Length() && FSqlText->Chars(at) == u'-') FSqlText->Insert(at, u" ");
      break;
    }
    case ntIsNull:
    case ntIsNotNull:
      VisitOperand(Node->Operand(), Node);
      Append(u" " + OperatorText(kind));
      break;
    case ntNot:
    case ntNot2V:
      Append(OperatorText(kind) + u" ");
      VisitOperand(Node->Operand(), Node);
      break;
    // These kinds add no SQL of their own; the operand stands for them.
    case ntLift:
    case ntOuterJoinedValue:
    case ntValueOf: Visit(Node->Operand()); break;
    default: throw CreateFmt<ELINQException>(ClassType(), FormatterMsg::SCouldNotFormatNode, LF::KindText(kind));
  }
  return Node;
}

// A source without an alias name gives no prefix. The name is read from the column object at this
// moment, so a rename by TSqlNamer reaches its references. A column without a name ends the
// formatting, as nothing could refer to it.
TSqlNode* TSqlFormatter::VisitColumnRef(TSqlColumnRef* Node) {
  TSqlColumn* column = Node->FColumn;
  if (column && column->FAlias) {
    const Sys::String alias = AliasNameOf(column->FAlias);
    if (!alias.IsEmpty()) Append(alias + u".");
  }
  const Sys::String name = column ? column->FName : Sys::String();
  if (name.IsEmpty()) throw ELINQException(nullptr, FormatterMsg::SColumnNameEmpty);
  WriteName(name);
  return Node;
}

// Writes no brackets itself: it relies on an outer select having been entered, so that OpenNested
// treats the inner one as nested and brackets it.
TSqlNode* TSqlFormatter::VisitExists(TSqlSubSelect* Node) {
  LF::TDeeper deeper(FDepth);
  Append(u"EXISTS");
  NewLine();
  Visit(Node->FSelect);
  NewLine();
  return Node;
}

TSqlNode* TSqlFormatter::VisitExprSet(TSqlExprSet* Node) {
  VisitList(Node->FExpressions, u",");
  return Node;
}

TSqlNode* TSqlFormatter::VisitIn(TSqlIn* Node) {
  using enum TSqlNodeType;
  VisitOperand(Node->FExpr, Node);
  Append(u" IN ");
  // A single multiset goes without brackets here because a nested select already brings its own.
  const bool bare = Node->FValues.size() == 1 && Node->FValues[0] && Node->FValues[0]->FNodeType == ntMultiset;
  if (!bare) Append(u"(");
  VisitList(Node->FValues, u",");
  if (!bare) Append(u")");
  return Node;
}

TSqlNode* TSqlFormatter::VisitLike(TSqlLike* Node) {
  VisitOperand(Node->FLikeExpression, Node);
  Append(u" LIKE ");
  Visit(Node->FPattern);
  if (Node->FEscape) {
    Append(u" ESCAPE ");
    Visit(Node->FEscape);
  }
  return Node;
}

TSqlNode* TSqlFormatter::VisitMember(TSqlMember* Node) {
  Visit(Node->FExpression);
  return Node;
}

// The current placement goes along with type, length and scale, so the dialect can word a
// parameter in a select list differently from one in a condition.
TSqlNode* TSqlFormatter::VisitParameter(TSqlParameterNode* Node) {
  Append(FCompiler->ProviderGetSQLParamName(Node->FName, Node->GetNodeDataType().FDataType, Node->FLength,
                                            Node->FScale, FParameterPlacement));
  return Node;
}

// CASE stands one level deeper than its surroundings and the branches two. The inner guard ends
// before the closing line, which returns END to the level of CASE.
TSqlNode* TSqlFormatter::VisitSimpleCase(TSqlCase* Node) {
  LF::TDeeper outer(FDepth);
  NewLine();
  Append(u"(CASE");
  {
    LF::TDeeper inner(FDepth);
    if (Node->FExpression) {
      Append(u" ");
      Visit(Node->FExpression);
    }
    for (size_t i = 0; i < Node->FWhens.size(); ++i) {
      TSqlWhen* when = Node->FWhens[i];
      NewLine();
      // A last entry without a match expression is the ELSE branch: (1, a) and (none, b) give
      // "WHEN 1 THEN a" and "ELSE b".
      if (i + 1 == Node->FWhens.size() && !when->FMatchExpression) {
        Append(u"ELSE ");
      } else {
        Append(u"WHEN ");
        Visit(when->FMatchExpression);
        Append(u" THEN ");
      }
      Visit(when->FValueExpression);
    }
  }
  NewLine();
  Append(u" END)");
  return Node;
}

// --------------------------------------------------------------- sources

TSqlNode* TSqlFormatter::VisitScope(TSqlScope* Node) {
  // The names come from the scope that TSqlNamer puts around the tree, and the scope keeps owning
  // them. They must be set before the child is visited, since sources and column references look
  // them up.
  FAliasNames = Node->FAliasNames;
  return TSqlVisitor::VisitScope(Node);
}

TSqlNode* TSqlFormatter::VisitTable(TSqlTable* Node) {
  WriteName(Node->Name());
  WriteAlias(Node);
  return Node;
}

TSqlNode* TSqlFormatter::VisitJoin(TSqlJoin* Node) {
  using enum TSqlNodeType;
  Visit(Node->FLeft);
  NewLine();
  switch (Node->FJoinType) {
    case jtCross: Append(u"CROSS JOIN "); break;
    case jtLeft: Append(u"LEFT JOIN "); break;
    case jtRight: Append(u"RIGHT JOIN "); break;
    case jtInner: Append(u"INNER JOIN "); break;
    case jtLeftOuter: Append(u"LEFT OUTER JOIN "); break;
    case jtCrossApply: Append(u"CROSS APPLY "); break;
    case jtOuterApply: Append(u"OUTER APPLY "); break;
    case jtFull: Append(u"FULL JOIN "); break;
    default: break;
  }
  // For an apply even a cross join on the right side gets brackets; with the other join kinds it
  // is written without.
  const bool apply = Node->FJoinType == jtCrossApply || Node->FJoinType == jtOuterApply;
  TSqlNode* right = Node->FRight;
  const bool rightIsJoin = right && right->FNodeType == ntJoin && static_cast<TSqlJoin*>(right)->FJoinType != jtCross;
  if (rightIsJoin || apply)
    VisitJoinSide(right);
  else
    Visit(right);
  if (Node->RequiresOnCondition()) {
    Append(u" ON ");
    // The syntax demands a condition after ON, so a missing one is written as one that holds for
    // each pair of rows.
    if (Node->FCondition)
      Visit(Node->FCondition);
    else
      Append(u"1=1 ");
  }
  return Node;
}

// ---------------------------------------------------------- select list

TSqlNode* TSqlFormatter::VisitRow(TSqlRow* Node) {
  using enum TSqlNodeType;
  // The mapped types read through column references, first seen first, with
  // the alias name of the source they are read from.
  std::vector<std::pair<TMappedMetaType*, Sys::String>> noted;
  // The pointer it returns stays valid while the list does not grow; the second loop below no
  // longer adds to it.
  auto isNoted = [&](const TMappedMetaType* Type) -> const Sys::String* {
    for (const auto& [type, alias] : noted)
      if (type == Type) return &alias;
    return nullptr;
  };
  const bool as = FCompiler->ProviderSQLAsInAliasesNeeded();
  bool first = true;
  for (TSqlColumn* column : Node->FColumns.FItems) {
    // Skipped before the separator is written, so an empty slot leaves no stray comma.
    if (!column) continue;
    if (!first) Append(u", ");
    first = false;
    TSqlExpression* expr = column->FExpression;
    Visit(expr);
    const Sys::String name = column->FAliasName.IsEmpty() ? column->FName : column->FAliasName;
    const TSqlNodeType kind = expr ? expr->FNodeType : ntNop;
    if (kind == ntColumnRef ||
        (kind == ntAny && !static_cast<TSqlAnyNode*>(expr)->FFormat.IsEmpty() &&
         static_cast<TSqlAnyNode*>(expr)->FFormat != name)) {
      // The keyword is appended apart from the name, so that just the name goes through the
      // dialect's quoting.
      Append(as ? u" AS " : u" ");
      WriteName(name);
    } else if (!name.IsEmpty() && (!TSqlBinary::IsBinaryKind(kind) || expr->FAliasName.IsEmpty())) {
      // A binary node writes its own alias; one without an alias name of
      // its own (a column of an inner select) still needs the column's
      // name, or the outer select could not read it.
      Append(AliasClause(name));
    }
    if (kind == ntColumnRef) {
      auto* type = dynamic_cast<TMappedMetaType*>(column->GetNodeDataType().FMetaType);
      TSqlColumn* referenced = static_cast<TSqlColumnRef*>(expr)->FColumn;
      // A type is noted once, with the alias of the first column that reads it.
      if (type && !isNoted(type)) noted.emplace_back(type, AliasNameOf(referenced ? referenced->FAlias : nullptr));
    }
  }
  // Under table-per-type inheritance the derived types' link columns tell
  // the reader which derived type a row belongs to.
  for (const auto& [type, alias] : noted) {
    TMetaTypeInheritance* inheritance = type->Inheritance();
    if (!inheritance) continue;
    TMappedMetaTypeList* derived = inheritance->AllDerivedMetaTypes();
    for (int i = 0; derived && i < derived->Count(); ++i) {
      TMappedMetaType* child = derived->Items(i);
      // A derived type counts when this row reads it too, because its link columns need the alias
      // of its source as a prefix.
      const Sys::String* childAlias = isNoted(child);
      auto* tpt = dynamic_cast<TMetaTypeInheritanceTPT*>(child->Inheritance());
      if (!childAlias || !tpt || !tpt->BaseMetaType() || !tpt->ChildLink()) continue;
      TMetaAttributeList* attributes = tpt->ChildLink()->MetaAttributes();
      for (int a = 0; attributes && a < attributes->Count(); ++a) {
        TMetaAttribute* attribute = attributes->Items(a);
        Append(u", ");
        WriteName(*childAlias);
        Append(u".");
        WriteName(attribute->MappedName());
        Append(u" AS ");
        WriteName(u"link__" + attribute->Alias());
      }
    }
  }
  return Node;
}

// -------------------------------------------------------------- selects

bool TSqlFormatter::OpenNested(TSqlAlias* Top) {
  // The first select or union to arrive is the outermost and stays without brackets; later ones
  // open one level deeper. Top may be null, which leaves the outermost place free for the next one
  // visited. Neither this method nor CloseNested takes the raise back, so the caller must hold a
  // TDeeper with Step 0.
  if (!FTopSelect) {
    FTopSelect = Top;
    return false;
  }
  ++FDepth;
  Append(u"(");
  NewLine();
  return true;
}

void TSqlFormatter::CloseNested(bool Nested) {
  if (!Nested) return;
  NewLine();
  Append(u")");
}

// The FROM text is produced first, in a builder of its own, and added after the select list. The
// inner block ends before WriteAlias, so the depth is the caller's again when the alias follows
// the closing bracket.
TSqlNode* TSqlFormatter::VisitSelect(TSqlSelect* Node) {
  {
    LF::TDeeper keep(FDepth, 0);
    // Has to come before the sources are visited: a select inside FROM then finds the top place
    // taken and brackets itself.
    const bool nested = OpenNested(Node);
    Sys::String from;
    if (Node->FFrom) {
      LF::TTextSwap swap(FSqlText);
      if (IsSimpleFrom(Node->FFrom))
        VisitFromList(Node->FFrom);
      else
        Visit(Node->FFrom);
      from = swap.Text();
    }
    Append(u"SELECT ");
    // A limit is written as FIRST and SKIP after SELECT or as LIMIT and OFFSET at the end; for a
    // dialect that limits through the WHERE condition neither is written here. The half that is
    // absent gets a default, so a count of 10 alone gives "LIMIT 10 OFFSET 0".
    const bool limited = Node->FLimitStart || Node->FLimitCount;
    const bool limitInWhere = FCompiler->ProviderSQLUseWhereConditionForLimit();
    const bool limitAfterSelect = FCompiler->ProviderSQLLimitAfterSelect();
    auto writeLimit = [&](TSqlExpression* Expr, const char16_t* Default) {
      if (Expr)
        Visit(Expr);
      else
        Append(Default);
    };
    if (limited && limitAfterSelect && !limitInWhere) {
      Append(u" FIRST (");
      writeLimit(Node->FLimitCount, LF::NoLimitCount);
      Append(u") SKIP (");
      writeLimit(Node->FLimitStart, u"0");
      Append(u")");
    }
    if (Node->FPrefix) Visit(Node->FPrefix);
    if (Node->FIsDistinct) Append(u"DISTINCT ");
    {
      LF::TPlacement placement(FParameterPlacement, TSqlParameterPlacement::ppSelect);
      if (!Node->FRow || Node->FRow->FColumns.Count() == 0)
        Append(u"* ");
      else
        VisitRow(Node->FRow);
    }
    // Empty for a select without a source and also for a source that wrote nothing; the dialect
    // then says what stands in its place.
    if (!from.IsEmpty()) {
      NewLine();
      Append(u"FROM " + from);
    } else {
      Append(EmptyFromText());
    }
    if (Node->FWhere) {
      LF::TPlacement placement(FParameterPlacement, TSqlParameterPlacement::ppWhere);
      NewLine();
      Append(u"WHERE ");
      Visit(Node->FWhere);
    }
    if (!Node->FGroupBy.empty()) {
      LF::TPlacement placement(FParameterPlacement, TSqlParameterPlacement::ppGroup);
      NewLine();
      Append(u"GROUP BY ");
      VisitList(Node->FGroupBy, u", ");
    }
    // The mode omNever drops the sort terms even when the node has them.
    if (!Node->FOrderBy.empty() && Node->FOrderingMode != TSqlOrderingMode::omNever) {
      LF::TPlacement placement(FParameterPlacement, TSqlParameterPlacement::ppOrder);
      NewLine();
      Append(u"ORDER BY ");
      bool first = true;
      for (TSqlOrderExpression* item : Node->FOrderBy) {
        if (!item) continue;
        if (!first) Append(u", ");
        first = false;
        Visit(item->FExpression);
        if (item->FOrderType == TSqlOrderType::otDescending) Append(u" DESC");
      }
    }
    if (limited && !limitAfterSelect && !limitInWhere) {
      Append(u" LIMIT ");
      writeLimit(Node->FLimitCount, LF::NoLimitCount);
      Append(u" OFFSET ");
      writeLimit(Node->FLimitStart, u"0");
    }
    // Written before the closing bracket, so it belongs to this select and not to the one around
    // it.
    if (Node->FPostfix) Visit(Node->FPostfix);
    CloseNested(nested);
  }
  WriteAlias(Node);
  return Node;
}

TSqlNode* TSqlFormatter::VisitUnion(TSqlUnion* Node) {
  using enum TSqlNodeType;
  {
    LF::TDeeper keep(FDepth, 0);
    // With a union on the left, null leaves the outermost place to that union, so an outermost A
    // UNION B UNION C comes out as one flat chain instead of having its first pair in brackets.
    const bool nested = OpenNested(Node->FLeft && Node->FLeft->FNodeType == ntUnion ? nullptr : Node);
    const bool brackets = FCompiler->ProviderSQLUnionsWithBrackets();
    // For a dialect without brackets around the sides, an empty top place makes each side count as
    // outermost. It is emptied again before the right side because the left one has filled it.
    if (!brackets) FTopSelect = nullptr;
    Visit(Node->FLeft);
    NewLine();
    Append(Node->FAll ? u"UNION ALL" : u"UNION");
    if (!brackets) FTopSelect = nullptr;
    NewLine();
    Visit(Node->FRight);
    CloseNested(nested);
  }
  WriteAlias(Node);
  return Node;
}

}  // namespace Ferrin
