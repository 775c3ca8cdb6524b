// The query converter: one conversion per expression kind, the query
// operators building selects over selects, and the error wrapping that
// names the innermost failing expression.
#include "Ferrin.Linq.Converter.h"

#include <memory>
#include <vector>

#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.ExpressionVisitor.h"
#include "Ferrin.Linq.Trees.h"
#include "Ferrin.Linq.Utils.h"
#include "Ferrin.Linq.Visitor.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Values.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace ConverterMsg {
constexpr const char* Unit = "Ferrin.Linq.Converter";
// The placeholder takes either an expression kind as a number in braces, from InvalidKind, or a
// node's class name, from InvalidNode.
constexpr const char16_t* SInvalidNodeType = u"Invalid node type\r\n%s";
constexpr const char16_t* SInvalidVariable = u"Invalid variable expression";
constexpr const char16_t* SVariableNotUsable = u"The variable cannot be used in the expression";
constexpr const char16_t* SInvalidResultSelector = u"Invalid result selector";
constexpr const char16_t* STakeNotPositive = u"The Take argument must be greater than zero";
constexpr const char16_t* SManyToMany =
    u"TQueryConverter.TranslateMemberLink: TMetaAssociationManyToMany is not implemented yet";
}  // namespace ConverterMsg

namespace {
using ET = TExpressionType;
using enum TSqlNodeType;
}  // namespace

// File-local helpers, named so that the unity build keeps them apart.
namespace ConverterDetail {

// This is a range test over the enum, so a data type code declared between String and WideString
// counts as text too.
bool IsText(DataTypeCode Code) noexcept { return Code >= DataTypes::String && Code <= DataTypes::WideString; }

// The meta expression a variable node stands for (its second operand), or
// nil.
IMetaExpression* MetaInstanceOf(const TExpression& Variable) {
  // The count is tested first because a variable may lack a second operand. A second operand that
  // does not implement IMetaExpression also ends as nil, through the dynamic_cast.
  if (Variable.OperandCount() < 2) return nullptr;
  return dynamic_cast<IMetaExpression*>(Variable.Right().ToInterface().Get());
}

bool IsAliasRef(const TSqlNode* Node) noexcept { return Node && Node->FNodeType == ntAliasRef; }

}  // namespace ConverterDetail

// The converter owns nothing but the variable map, which the destructor deletes. The node list and
// the compiler are borrowed and have to outlive it.
TQueryConverter::TQueryConverter(TDictionary* NodeList, TCustomLinqCompiler* Compiler)
    : FCompiler(Compiler), FNodeList(NodeList), FVariableMap(new TIKeyDictionary()) {}

TQueryConverter::~TQueryConverter() { delete FVariableMap; }

TSqlFactory* TQueryConverter::SqlFactory() const { return FCompiler->SqlFactory(); }
TSqlTranslator* TQueryConverter::Translator() const { return FCompiler->Translator(); }

// The converter lives for this one call, while the returned tree is used after it is gone. New
// nodes are therefore created through the caller's NodeList and not kept in the converter.
TSqlNode* TQueryConverter::ConvertExpression(const TExpression& Expression, TDictionary* NodeList,
                                             TCustomLinqCompiler* Compiler) {
  std::unique_ptr<TQueryConverter> converter(Sys::Make<TQueryConverter>(NodeList, Compiler));
  TSqlNode* result = converter->Visit(Expression);
  // A bare scalar is no complete statement, so it becomes the selection of a select without a
  // From. An aggregation is returned unwrapped, as is a node that is already a select.
  if (auto* e = dynamic_cast<TSqlExpression*>(result); e && e->FNodeType != ntAggregation)
    result = NewNode<TSqlSelect>(NodeList, e, nullptr);
  return result;
}

TSqlNode* TQueryConverter::Visit(const TExpression& Node) {
  TSqlNode* result;
  try {
    // Conversion recurses through Visit, so the handler below runs once per nesting level while
    // the exception unwinds, beginning at the innermost expression. The bare rethrow passes on the
    // same exception object with its changed text. Exceptions of other types go through untouched.
    result = Dispatch(Node);
  } catch (EBaseEntityException& e) {
    e.PrependText(TExpressionToString::GetValue(Node));
    throw;
  }
  // The result is dereferenced without a test, so a conversion has to return a node or throw,
  // never nil.
  result->SetAliasName(TExpressionUtil::GetAliasName(Node));
  return result;
}

namespace ConverterDetail {
// The exception is returned and not thrown here, so that callers write the throw themselves and
// the compiler sees that the path ends there. A kind with the ordinal 7 is reported as { 7 }.
EExpressionException InvalidKind(ET Kind) {
  return CreateFmt<EExpressionException>(TQueryConverter::StaticClass(), ConverterMsg::SInvalidNodeType,
                                         Sys::Format(u"{ %d }", static_cast<int>(Kind)));
}

EExpressionException InvalidNode(const TSqlNode* Node) {
  return CreateFmt<EExpressionException>(TQueryConverter::StaticClass(), ConverterMsg::SInvalidNodeType,
                                         Node ? Node->ClassName() : Sys::String(u"nil"));
}
}  // namespace ConverterDetail

// Single kinds are picked out by the switch first, and what remains is routed by enum ranges. The
// declaration order of TExpressionType therefore matters: a kind inserted inside a range goes to
// that range's converter unless the switch gets a case for it.
TSqlNode* TQueryConverter::Dispatch(const TExpression& Node) {
  const ET kind = Node.NodeType();
  switch (kind) {
    case ET::etConstant: return ConvertConstant(Node);
    case ET::etEntity: return ConvertMember(Node);
    case ET::etVariable: return ConvertVariable(Node);
    case ET::etArray: return ConvertArray(Node);
    case ET::etNegate:
    case ET::etTrunc:
    case ET::etRound:
    case ET::etNot: return ConvertUnary(Node);
    // Refused here, before the range tests, so the outcome does not depend on where the kind
    // stands in the enum.
    case ET::etIn: throw ConverterDetail::InvalidKind(kind);
    default: break;
  }
  if (kind >= ET::etCount && kind <= ET::etContains) return ConvertAggregate(Node);
  if (kind >= ET::etQueryFrom && kind <= ET::etQueryAll) return ConvertQueryOperator(Node);
  // The other kinds from etAdd on are binary; ConvertBinary refuses those
  // without a node kind.
  if (kind >= ET::etAdd && kind <= ET::etRightShift) return ConvertBinary(Node);
  throw ConverterDetail::InvalidKind(kind);
}

// ------------------------------------------------------------ shared steps

TExpression TQueryConverter::Bind(const TExpression& E, TSqlNode* Node) {
  // The node takes the place of the variable inside the expression, where ConvertVariable later
  // finds it as the bound object. An expression with a variable must go through this step, or
  // through the map-based replacement in ConvertJoin, before it is visited.
  return TExpressionVariableReplacer::Replace(E, nullptr, Node);
}

TSqlExpression* TQueryConverter::ConvertOperand(const TExpression& E) { return ToExpression(E, Visit(E)); }

// Turns any conversion result into something usable as an operand: expressions pass unchanged and
// a select becomes a multiset subselect typed like the expression. Nil fails both casts and is
// reported as an invalid node.
TSqlExpression* TQueryConverter::ToExpression(const TExpression& E, TSqlNode* Node) {
  if (auto* e = dynamic_cast<TSqlExpression*>(Node)) return e;
  if (auto* s = dynamic_cast<TSqlSelect*>(Node)) return SqlFactory()->SubSelect(ntMultiset, s, E.DataType());
  throw ConverterDetail::InvalidNode(Node);
}

TSqlSelect* TQueryConverter::ConvertQuery(const TExpression& E) { return ToQuery(Visit(E)); }

TSqlSelect* TQueryConverter::ToQuery(TSqlNode* Node) {
  // A grouping stands for the rows of its group. ConvertGroupBy stores these as a multiset
  // subselect, so the node goes on to the multiset case below.
  if (auto* g = dynamic_cast<TSqlGrouping*>(Node)) Node = g->FGroup;
  if (auto* m = dynamic_cast<TSqlMember*>(Node)) return TranslateMemberLink(m);
  if (auto* s = dynamic_cast<TSqlSelect*>(Node)) return s;
  // The subselect is copied because the query operators edit the select they receive in place.
  // Without the copy, a Where on a group's rows would also change the select held by the grouping
  // node.
  if (Node && Node->FNodeType == ntMultiset) {
    auto* copy = static_cast<TSqlSubSelect*>(TSqlDuplicator::Copy(FNodeList, FCompiler, Node));
    return copy->FSelect;
  }
  // A constant source becomes a select whose selection and From are both placeholders that do
  // nothing. The constant's value is not carried into it.
  if (Node && Node->FNodeType == ntConstant)
    return NewNode<TSqlSelect>(FNodeList, NewNode<TSqlNopNode>(FNodeList, TNodeDataType::UnknownType()),
                               NewNode<TSqlNopNode>(FNodeList, TNodeDataType::UnknownType()));
  throw ConverterDetail::InvalidNode(Node);
}

TSqlSelect* TQueryConverter::ToAggregationSource(TSqlNode* Node) {
  // Alias references are handled here because ToQuery has no case for them. A reference to a
  // select yields that very select, not a copy, and a reference to another alias gets a new select
  // around it.
  if (auto* ref = dynamic_cast<TSqlAliasRef*>(Node)) {
    if (auto* s = dynamic_cast<TSqlSelect*>(ref->FAlias)) return s;
    return NewNode<TSqlSelect>(FNodeList, ref, ref->FAlias);
  }
  return ToQuery(Node);
}

TSqlSelect* TQueryConverter::ConvertSource(const TExpression& E) {
  if (E.NodeType() == ET::etEntity)
    if (auto* type = dynamic_cast<TMetaType*>(E.Member())) {
      // The meta expression comes from the second operand of the entity's variable, and it counts
      // only when the expression says that it is to be used. Entities whose member is not a meta
      // type, such as links, fall through to ConvertQuery.
      IMetaExpression* instance =
          TExpressionUtil::GetUseMetaInstance(E) ? ConverterDetail::MetaInstanceOf(E.Left()) : nullptr;
      return Translator()->BuildDefaultQuery(type, instance, true, true);
    }
  return ConvertQuery(E);
}

TSqlSelect* TQueryConverter::SelectOver(TSqlNode* From) {
  // The cast is unchecked, so From must really be a TSqlAlias, such as a select, join or union.
  // The selection is a reference to it, which makes the new select pass on the rows unchanged and
  // leaves its other clauses free.
  return NewNode<TSqlSelect>(FNodeList, NewNode<TSqlAliasRef>(FNodeList, static_cast<TSqlAlias*>(From)), From);
}

// A select that already limits its rows is wrapped as well: Take and Skip
// store their limits without marking them used, and a condition, ordering
// or Distinct that follows them must apply to the limited rows.
TSqlSelect* TQueryConverter::WrapQuery(TSqlSelect* Select) {
  // The caller gets a select it may edit: its selection is an alias reference, and it has no
  // condition, grouping, ordering, limit or Distinct. A projected select fails the first test, so
  // a condition after Select is applied around the projection and sees its results.
  if (!ConverterDetail::IsAliasRef(Select->FSelection) || Select->FWhere || !Select->FGroupBy.empty() ||
      !Select->FOrderBy.empty() || Select->FLimitIsUsed || Select->FLimitStart || Select->FLimitCount ||
      Select->FOrderingMode != TSqlOrderingMode::omDefault || Select->FIsDistinct)
    return SelectOver(Select);
  return Select;
}

TSqlSelect* TQueryConverter::JoinToSelect(TSqlJoin* Join) {
  auto ref = [&](TSqlNode* Side) { return NewNode<TSqlAliasRef>(FNodeList, static_cast<TSqlAlias*>(Side)); };
  // The left side comes first in the pair and the right side second. No meta type is given, since
  // the pair belongs to no single entity.
  TSqlNew* pair = SqlFactory()->New(nullptr, {ref(Join->FLeft), ref(Join->FRight)}, {});
  return NewNode<TSqlSelect>(FNodeList, pair, Join);
}

// ------------------------------------------------------ scalar expressions

TSqlNode* TQueryConverter::ConvertConstant(const TExpression& E) {
  const Sys::Variant& value = E.Value();
  if (value.IsEmpty() || value.IsNull()) return SqlFactory()->Value(TNodeDataType::UnknownType(), Sys::Null(), true);
  // With nullable strings allowed, an empty text constant becomes a null that keeps its data type.
  // Otherwise it goes on as an ordinary constant.
  if (ConverterDetail::IsText(E.DataType().FDataType) && value.AsString().IsEmpty() && FCompiler->AllowNullableString())
    return SqlFactory()->TypedLiteralNull(E.DataType());
  // The node keeps the key number the hasher gave the constant, so the
  // parameter made from it is bound to the right value of each run.
  TSqlConstant* constant = SqlFactory()->ValueFromObject(value, E.DataType(), true);
  constant->FKeyIndex = E.KeyIndex();
  constant->FAllMarker = E.IsAllMarker();
  return constant;
}

TSqlNode* TQueryConverter::ConvertVariable(const TExpression& E) {
  const TExpression bound = E.Left();
  // A left operand that is still an interface means that no SQL node has been put in the
  // variable's place.
  if (bound.IsInterface()) throw EExpressionException(StaticClass(), ConverterMsg::SInvalidVariable);
  // The bound node itself is returned, not a copy, so several uses of one variable within an
  // expression share the same node.
  if (bound.IsObject())
    if (auto* node = dynamic_cast<TSqlExpression*>(bound.ToObject())) return node;
  throw EExpressionException(StaticClass(), ConverterMsg::SVariableNotUsable);
}

TSqlNode* TQueryConverter::ConvertMember(const TExpression& E) {
  TMetaData* member = E.Member();
  const TExpression source = E.Left();
  IMetaExpression* instance = dynamic_cast<TMetaType*>(member) ? ConverterDetail::MetaInstanceOf(source) : nullptr;
  TSqlExpression* object = ConvertOperand(source);
  // Without a meta expression of its own, the member inherits the one of the member it is reached
  // through, so it is handed along a chain of members.
  if (!instance)
    if (auto* m = dynamic_cast<TSqlMember*>(object)) instance = m->FMetaInstance;
  // This test comes last so that it overrides both sources, the variable's own and the inherited
  // one.
  if (!TExpressionUtil::GetUseMetaInstance(E)) instance = nullptr;
  return SqlFactory()->Member(object, member, instance);
}

TSqlNode* TQueryConverter::ConvertArray(const TExpression& E) {
  // This handles arrays used as operands, for example value lists. An array that is a result
  // selector never gets here, because ConvertSelector sends it to ConvertNew.
  std::vector<TSqlExpression*> items;
  for (int i = 0; i < E.OperandCount(); ++i) items.push_back(ConvertOperand(E.Operands()->GetOperand(i)));
  return NewNode<TSqlExprSet>(FNodeList, TNodeDataType::UnknownType(), std::move(items));
}

TSqlNode* TQueryConverter::ConvertUnary(const TExpression& E) {
  TSqlNodeType kind;
  switch (E.NodeType()) {
    case ET::etNegate: kind = ntNegate; break;
    case ET::etNot: kind = ntNot; break;
    // Trunc and Round are SQL functions, which each dialect writes in its
    // own form. Their whole-number result is 64 bits wide, as the
    // language's Trunc and Round answer, so that no large value is cut.
    case ET::etTrunc:
    case ET::etRound:
      return NewNode<TSqlFunctionCall>(FNodeList,
                                       E.NodeType() == ET::etTrunc ? TSqlFunction::sfTrunc : TSqlFunction::sfRound,
                                       TNodeDataType::Int64Type(), ConvertOperand(E.Left()));
    default: throw ConverterDetail::InvalidKind(E.NodeType());
  }
  return SqlFactory()->Unary(kind, ConvertOperand(E.Left()));
}

TSqlNode* TQueryConverter::ConvertBinary(const TExpression& E) {
  TSqlNodeType kind;
  switch (E.NodeType()) {
    case ET::etAdd: kind = ntAdd; break;
    case ET::etSubtract: kind = ntSub; break;
    case ET::etMultiply: kind = ntMul; break;
    case ET::etDivide: kind = ntDiv; break;
    case ET::etModulo: kind = ntMod; break;
    case ET::etEqual: kind = ntEQ; break;
    case ET::etNotEqual: kind = ntNE; break;
    case ET::etGreaterThan: kind = ntGT; break;
    case ET::etGreaterThanOrEqual: kind = ntGE; break;
    case ET::etLessThan: kind = ntLT; break;
    case ET::etLessThanOrEqual: kind = ntLE; break;
    case ET::etOr: kind = ntOr; break;
    case ET::etAnd: kind = ntAnd; break;
    case ET::etExclusiveOr: kind = ntBitXor; break;
    default: throw ConverterDetail::InvalidKind(E.NodeType());
  }
  // The operands are converted in separate statements because C++ does not fix the order in which
  // function arguments are evaluated. This way the nodes of the left side are always created
  // before those of the right.
  TSqlExpression* left = ConvertOperand(E.Left());
  TSqlExpression* right = ConvertOperand(E.Right());
  return SqlFactory()->Binary(kind, left, right, E.DataType());
}

// ---------------------------------------------------- aggregates and links

TSqlNode* TQueryConverter::ConvertAggregate(const TExpression& E) {
  // Count and Exists have fixed result types, while the other aggregations take the type of their
  // argument, which ConvertAggregation may still refine. Contains builds a method call on its left
  // operand instead of an aggregation.
  switch (E.NodeType()) {
    case ET::etCount: return ConvertAggregation(E, ntCount, TNodeDataType::IntegerType());
    case ET::etMax: return ConvertAggregation(E, ntMax, E.Right().DataType());
    case ET::etMin: return ConvertAggregation(E, ntMin, E.Right().DataType());
    case ET::etSum: return ConvertAggregation(E, ntSum, E.Right().DataType());
    case ET::etAverage: return ConvertAggregation(E, ntAvg, E.Right().DataType());
    case ET::etExists: return ConvertAggregation(E, ntExists, TNodeDataType::BooleanType());
    case ET::etContains: {
      TSqlExpression* object = ConvertOperand(E.Left());
      TSqlExpression* argument = ConvertOperand(E.Right());
      return NewNode<TSqlMethodCall>(FNodeList, Sys::String(u"CONTAINS"), object,
                                     std::vector<TSqlExpression*>{argument});
    }
    default: throw ConverterDetail::InvalidKind(E.NodeType());
  }
}

TSqlNode* TQueryConverter::ConvertAggregation(const TExpression& E, TSqlNodeType AggregationType,
                                              TNodeDataType DataType) {
  const bool counting = AggregationType == ntCount || AggregationType == ntLongCount;
  TSqlNode* node = Visit(E.Left());
  // This has to be noted now, since the steps below turn the node into a select and the
  // aggregation could no longer tell that it began as a reference.
  const bool aliasRefSource = ConverterDetail::IsAliasRef(node);
  TSqlSelect* source;
  TSqlExpression* aggregated = nullptr;
  if (E.OperandCount() < 2) {
    source = ToAggregationSource(node);
  } else if (auto* grouping = dynamic_cast<TSqlGrouping*>(node)) {
    // The rows of one group: the grouped select restricted by the argument.
    TSqlAlias* base = grouping->FAlias;
    TSqlExpression* condition = ConvertOperand(Bind(E.Right(), NewNode<TSqlAliasRef>(FNodeList, base)));
    source = SelectOver(base);
    source->FWhere = condition;
  } else {
    source = counting ? ToQuery(node) : ToAggregationSource(node);
    const TExpression argument = TExpressionMetaDataStripper::Strip(E.Right());
    // The argument is bound to a reference to the same select that becomes the aggregation's
    // source, so its members resolve against the rows being aggregated.
    aggregated = ConvertOperand(Bind(argument, NewNode<TSqlAliasRef>(FNodeList, source)));
  }
  // Object says nothing about the real type, so the converted argument decides. If an argument
  // typed as Object converts to a Trunc call, the result is Int64, the type ConvertUnary gives
  // that call.
  if (aggregated && DataType == DataTypes::Object) DataType = aggregated->GetNodeDataType();
  return NewNode<TSqlAggregation>(FNodeList, DataType, AggregationType, source, aggregated, aliasRefSource);
}

TSqlSelect* TQueryConverter::TranslateMemberLink(TSqlMember* Member) {
  // Only a link leads to further rows. A member that is an ordinary attribute has no query behind
  // it and is refused.
  auto* link = dynamic_cast<TMetaLink*>(Member->FMetaDataMember);
  if (!link) throw ConverterDetail::InvalidNode(Member);
  TSqlSelect* target = Translator()->BuildDefaultQuery(link->MetaType(), Member->FMetaInstance, true, true);
  TMetaAssociation* association = link->MetaAssociation();
  SYS_ASSERT_UNIT(ConverterMsg::Unit, !dynamic_cast<TMetaAssociationManyToMany*>(association),
                  ConverterMsg::SManyToMany);
  // The holder's join attributes are the opposite link's, the target's the
  // link's own; for a collection these are the parent's and the child's.
  TMetaAttributeList* holderKey = link->OppositeLink()->MetaAttributes();
  TMetaAttributeList* targetKey = link->MetaAttributes();
  TSqlExpression* condition = nullptr;
  // The two lists are paired by position, so the target list needs at least as many attributes, in
  // matching order. Holder keys (A, B) and target keys (C, D) give A = C and B = D.
  for (int i = 0; i < holderKey->Count(); ++i) {
    TSqlExpression* part = SqlFactory()->Binary(
        ntEQ, SqlFactory()->Member(Member->FExpression, holderKey->Items(i), nullptr),
        SqlFactory()->Member(NewNode<TSqlAliasRef>(FNodeList, target), targetKey->Items(i), nullptr),
        TNodeDataType::BooleanType());
    // The first pair stands alone and later ones are joined on from the left: three pairs give
    // ((p1 and p2) and p3). An empty key list leaves the condition nil.
    condition = condition ? SqlFactory()->Binary(ntAnd, condition, part, TNodeDataType::BooleanType()) : part;
  }
  // The condition goes onto a new select around the target, because its references name the target
  // as an alias and setting it on the target itself would replace a condition already there.
  TSqlSelect* result = SelectOver(target);
  result->FWhere = condition;
  return result;
}

// --------------------------------------------------------- query operators

TSqlNode* TQueryConverter::ConvertQueryOperator(const TExpression& E) {
  const TExpression L = E.Left(), R = E.Right();
  switch (E.NodeType()) {
    case ET::etQueryFrom: return ConvertFrom(E);
    case ET::etQueryWhere: return ConvertWhere(L, R);
    case ET::etQuerySelect: return ConvertSelect(L, R);
    case ET::etQueryJoin:
    // A join reached here has no On around it. The empty condition makes ConvertJoin build a cross
    // join, whatever the join kind.
    case ET::etQueryLeftJoin:
    case ET::etQueryRightJoin:
    case ET::etQueryFullJoin: return ConvertJoin(E, L, TExpression(), R);
    // The left operand of On is the join itself, so it is taken apart here and never visited on
    // its own. Visiting it would convert it without its condition. It is also passed whole,
    // because its kind decides the join type.
    case ET::etQueryOn: return ConvertJoin(L, L.Left(), R, L.Right());
    case ET::etQueryOrderBy: return ConvertOrderBy(L, R, TSqlOrderType::otAscending, true);
    case ET::etQueryOrderByDesc: return ConvertOrderBy(L, R, TSqlOrderType::otDescending, true);
    case ET::etQueryThenBy: return ConvertOrderBy(L, R, TSqlOrderType::otAscending, false);
    case ET::etQueryThenByDesc: return ConvertOrderBy(L, R, TSqlOrderType::otDescending, false);
    case ET::etQueryGroupBy: return ConvertGroupBy(L, R);
    case ET::etQueryUnion: return ConvertUnion(L, R, false);
    case ET::etQueryUnionAll: return ConvertUnion(L, R, true);
    case ET::etQueryExcept: return ConvertExceptIntersect(L, R, true);
    case ET::etQueryIntersect: return ConvertExceptIntersect(L, R, false);
    case ET::etQueryTake: return ConvertTake(L, R);
    case ET::etQuerySkip: return ConvertSkip(L, R);
    // Distinct carries its source in the right operand, unlike the operators around it.
    case ET::etQueryDistinct: return ConvertDistinct(R);
    case ET::etQueryAny: return ConvertAnyAll(L, R, true);
    case ET::etQueryAll: return ConvertAnyAll(L, R, false);
    default: throw ConverterDetail::InvalidKind(E.NodeType());
  }
}

TSqlSelect* TQueryConverter::ConvertFrom(const TExpression& E) {
  // A nil left operand marks the first From of a query. With a left operand there are rows
  // already, which the new source is combined with.
  if (E.Left().NodeType() == ET::etNil) return ConvertSource(E.Right());
  return ConvertFromFrom(E);
}

TSqlSelect* TQueryConverter::ConvertFromFrom(const TExpression& E) {
  TSqlSelect* previous = ConvertQuery(E.Left());
  // The new source as a first From, its variables bound to the rows so far.
  const TExpression source = Bind(E.Right(), NewNode<TSqlAliasRef>(FNodeList, previous));
  // The rebuilt From has an empty left operand, so the recursion takes the first branch of
  // ConvertFrom and ends there. That also lets the bound source go through ConvertSource, as a
  // first one does.
  TSqlSelect* next = ConvertQuery(TExpression::CreateOperation(ET::etQueryFrom, {TExpression(), source}));
  return JoinToSelect(NewNode<TSqlJoin>(FNodeList, jtCross, previous, next, nullptr));
}

TSqlSelect* TQueryConverter::ConvertWhere(const TExpression& L, const TExpression& R) {
  // Wrapping has to come before binding, since it may change the selection that the condition
  // refers to. In Where (a).Where (b) the first select already holds a, so b goes onto a new
  // select around it and does not replace a.
  TSqlSelect* select = WrapQuery(ConvertQuery(L));
  select->FWhere = ConvertOperand(Bind(R, select->FSelection));
  return select;
}

TSqlSelect* TQueryConverter::ConvertSelect(const TExpression& L, const TExpression& R) {
  TSqlSelect* from = ConvertQuery(L);
  // The selector sees the source through a reference to the whole select, and the result is a new
  // select over it. The source is never edited, so it needs no WrapQuery.
  const TExpression selector = Bind(R, NewNode<TSqlAliasRef>(FNodeList, from));
  return SqlFactory()->Select(ConvertSelector(selector), from);
}

TSqlExpression* TQueryConverter::ConvertSelector(const TExpression& E) {
  // An array in this place lists the result columns and becomes a constructor node, not the
  // expression set that Visit would build. A selector that yields rows becomes a multiset nested
  // in each result row.
  TSqlNode* node = E.NodeType() == ET::etArray ? ConvertNew(E) : Visit(E);
  if (auto* s = dynamic_cast<TSqlSelect*>(node)) return SqlFactory()->SubSelect(ntMultiset, s, E.DataType());
  if (auto* e = dynamic_cast<TSqlExpression*>(node)) return e;
  throw EExpressionException(StaticClass(), ConverterMsg::SInvalidResultSelector);
}

TSqlExpression* TQueryConverter::ConvertNew(const TExpression& E) {
  std::vector<TSqlExpression*> args;
  TMetaType* type = nullptr;
  // Only a single member can name one owning meta type. Several operands, none, or a single
  // operand that is no member leave the type nil.
  if (E.OperandCount() == 1) {
    TSqlExpression* only = ConvertOperand(E.Operands()->GetOperand(0));
    args.push_back(only);
    if (auto* m = dynamic_cast<TSqlMember*>(only)) {
      // The meta type that owns the member: a link's own meta type is its
      // target, its holder is the opposite link's target.
      if (auto* t = dynamic_cast<TMetaType*>(m->FMetaDataMember))
        type = t;
      else if (auto* link = dynamic_cast<TMetaLink*>(m->FMetaDataMember))
        type = link->OppositeLink()->MetaType();
      else if (auto* member = dynamic_cast<TMetaDataMember*>(m->FMetaDataMember))
        type = member->MetaType();
    }
  } else {
    for (int i = 0; i < E.OperandCount(); ++i) args.push_back(ConvertOperand(E.Operands()->GetOperand(i)));
  }
  return SqlFactory()->New(type, std::move(args), {});
}

TSqlSelect* TQueryConverter::ConvertOrderBy(const TExpression& L, const TExpression& R, TSqlOrderType OrderType,
                                            bool Wrap) {
  TSqlSelect* from = ConvertQuery(L);
  // OrderBy starts a new ordering on a plain select, while ThenBy appends to the select as it
  // stands. OrderBy (A).ThenByDesc (B) thus leaves A ascending and B descending in one list;
  // wrapping for ThenBy would split them over two selects.
  if (Wrap) {
    from = WrapQuery(from);
    if (!ConverterDetail::IsAliasRef(from->FSelection) || !from->FOrderBy.empty()) from = SelectOver(from);
  }
  const TExpression keys = Bind(R, from->FSelection);
  auto add = [&](const TExpression& Key) {
    from->FOrderBy.push_back(NewNode<TSqlOrderExpression>(FNodeList, OrderType, ConvertOperand(Key)));
  };
  // An array gives several sort keys in array order, which share one direction.
  if (keys.NodeType() == ET::etArray)
    for (int i = 0; i < keys.OperandCount(); ++i) add(keys.Operands()->GetOperand(i));
  else
    add(keys);
  return from;
}

TSqlSelect* TQueryConverter::ConvertTake(const TExpression& L, const TExpression& R) {
  TSqlSelect* select = ConvertQuery(L);
  // A second Take counts within the rows the first one left (Take (10).
  // Skip (3).Take (20) is 7 rows), never instead of them: it goes onto a
  // select over the limited one; the method-call converter keeps the
  // smaller count where both are constants.
  if (select->FLimitCount) select = SelectOver(select);
  TSqlExpression* count = ConvertOperand(Bind(R, select->FSelection));
  // The check covers counts known at conversion time: Take (0) is refused and Take (1) passes.
  // Null constants and computed counts go through, as they have no value to compare here.
  if (auto* c = dynamic_cast<TSqlConstant*>(count);
      c && c->FValue && !c->FValue->IsNull() && c->FValue->AsVariant().AsInt64() <= 0)
    throw EExpressionException(StaticClass(), ConverterMsg::STakeNotPositive);
  select->SetLimitCount(count);
  return select;
}

TSqlSelect* TQueryConverter::ConvertSkip(const TExpression& L, const TExpression& R) {
  TSqlSelect* select = ConvertQuery(L);
  // The offset goes onto the select as it is, without wrapping. After Take (10), a Skip (3)
  // therefore sits beside the count of 10 on the same select.
  select->SetLimitStart(ConvertOperand(Bind(R, select->FSelection)));
  return select;
}

TSqlSelect* TQueryConverter::ConvertDistinct(const TExpression& E) {
  TSqlSelect* select = WrapQuery(ConvertQuery(E));
  select->FIsDistinct = true;
  // The changed ordering mode, like the Distinct mark, makes WrapQuery put a following Where or
  // OrderBy onto an outer select, after the duplicates are removed.
  select->FOrderingMode = TSqlOrderingMode::omBlocked;
  return select;
}

TSqlSelect* TQueryConverter::ConvertUnion(const TExpression& L, const TExpression& R, bool All) {
  TSqlSelect* left = ConvertQuery(L);
  TSqlSelect* right;
  // A mapped meta type named directly as the second operand has no From around it, so its default
  // query is built here. Other operands convert as ordinary queries.
  auto* mapped = R.NodeType() == ET::etEntity ? dynamic_cast<TMappedMetaType*>(R.Member()) : nullptr;
  if (mapped)
    right = Translator()->BuildDefaultQuery(mapped, nullptr, true, true);
  else
    right = ConvertQuery(R);
  TSqlSelect* result = SelectOver(NewNode<TSqlUnion>(FNodeList, left, right, All));
  // With this mode WrapQuery adds another select for a later operator, so a Where after a union
  // filters the combined rows from outside.
  result->FOrderingMode = TSqlOrderingMode::omBlocked;
  return result;
}

TSqlSelect* TQueryConverter::ConvertExceptIntersect(const TExpression& L, const TExpression& R, bool Except) {
  TSqlSelect* from = WrapQuery(ConvertQuery(L));
  TSqlSelect* other = ConvertQuery(R);
  // The comparison relates a row of the left query to a row of the right one. Inside the Exists,
  // the reference to the left select points outwards, so the test is made for each left row.
  TSqlExpression* same =
      SqlFactory()->Binary(ntEQ2V, NewNode<TSqlAliasRef>(FNodeList, from), NewNode<TSqlAliasRef>(FNodeList, other));
  TSqlExpression* condition = BuildExists(other, same, true);
  if (Except) condition = SqlFactory()->Unary(ntNot, condition);
  // The result must select from this same left select, as the condition refers to it by alias.
  // With left rows 1, 1, 2 and a right row 2, Except keeps 1, 1 and Distinct leaves 1, while
  // Intersect keeps 2.
  TSqlSelect* result = SelectOver(from);
  result->FWhere = condition;
  result->FIsDistinct = true;
  result->FOrderingMode = TSqlOrderingMode::omBlocked;
  return result;
}

// Any asks whether a matching row exists, and All asks that no row fails the condition. For rows 1
// and 5 with x > 2, Any finds 5 and is true; All finds 1 failing and is false. An empty source
// makes Any false and All true.
TSqlExpression* TQueryConverter::BuildExists(TSqlSelect* Source, TSqlExpression* Condition, bool IsAny) {
  TSqlSelect* select = SelectOver(Source);
  if (IsAny) {
    select->FWhere = Condition;
    // Row order cannot change whether a row exists, so the subselect needs no ordering.
    select->FOrderingMode = TSqlOrderingMode::omNever;
    return SqlFactory()->SubSelect(ntExists, select);
  }
  // Without a condition the select stays unrestricted, and All is then true only for a source
  // without rows.
  if (Condition) select->FWhere = SqlFactory()->Unary(ntNot2V, Condition);
  return SqlFactory()->Unary(ntNot, SqlFactory()->SubSelect(ntExists, select));
}

TSqlExpression* TQueryConverter::ConvertAnyAll(const TExpression& L, const TExpression& R, bool IsAny) {
  TSqlSelect* source = ConvertQuery(L);
  TSqlExpression* condition = nullptr;
  // A nil argument leaves the condition nil, which BuildExists accepts. Otherwise it is bound to
  // the same source that BuildExists selects from, so both name one alias.
  if (R.NodeType() != ET::etNil)
    condition = ConvertOperand(Bind(TExpressionMetaDataStripper::Strip(R), NewNode<TSqlAliasRef>(FNodeList, source)));
  return BuildExists(source, condition, IsAny);
}

TSqlSelect* TQueryConverter::ConvertJoin(const TExpression& JoinExpression, const TExpression& Outer,
                                         const TExpression& Condition, const TExpression& Inner) {
  Sys::Ref<Sys::IInterface> outerVariable, innerVariable;
  TExpressionVariableDetector::Detect(Outer, outerVariable);
  TExpressionVariableDetector::Detect(Inner, innerVariable);
  TSqlSelect* left = ConvertQuery(Outer);
  // The inner side may be a bare entity, for which ConvertSource builds the default query. The
  // outer side is converted as a query.
  TSqlSelect* right = ConvertSource(Inner);
  TSqlJoinType kind = jtCross;
  TSqlExpression* on = nullptr;
  if (Condition.NodeType() != ET::etNil) {
    // The map is kept for the life of the converter, so variables of earlier joins stay known to
    // later conditions. A variable met again is pointed at its newest source.
    if (outerVariable) FVariableMap->AddOrReplace(outerVariable.Get(), NewNode<TSqlAliasRef>(FNodeList, left));
    if (innerVariable) FVariableMap->AddOrReplace(innerVariable.Get(), NewNode<TSqlAliasRef>(FNodeList, right));
    // Two variables are replaced at once here, hence the map instead of Bind. The clone keeps the
    // replacement out of the caller's expression.
    on = ConvertOperand(TExpressionVariableReplacer::Replace(Condition.Clone(), FVariableMap));
    switch (JoinExpression.NodeType()) {
      case ET::etQueryLeftJoin: kind = jtLeft; break;
      case ET::etQueryRightJoin: kind = jtRight; break;
      case ET::etQueryFullJoin: kind = jtFull; break;
      default: kind = jtInner; break;
    }
  }
  return JoinToSelect(NewNode<TSqlJoin>(FNodeList, kind, left, right, on));
}

TSqlSelect* TQueryConverter::ConvertGroupBy(const TExpression& L, const TExpression& R) {
  TSqlSelect* source = WrapQuery(ConvertQuery(L));
  TSqlAliasRef* ref = NewNode<TSqlAliasRef>(FNodeList, source);
  TSqlExpression* key = ConvertOperand(Bind(R, ref));
  // The rows of a group: a copy of the source whose key equals the key.
  auto* copy = static_cast<TSqlSelect*>(TSqlDuplicator::Copy(FNodeList, FCompiler, source));
  TSqlAliasRef* copyRef = NewNode<TSqlAliasRef>(FNodeList, copy);
  // The key selector is bound a second time, now to the copy, so that the two keys differ only in
  // the select they refer to. This relies on the first Bind having left the variables in R in
  // place.
  TSqlExpression* copyKey = ConvertOperand(Bind(R, copyRef));
  TSqlSelect* rows = NewNode<TSqlSelect>(FNodeList, copyRef, copy);
  // The outer key is compared with the copy's key, which ties the rows to one group. With rows (A,
  // 1), (A, 2) and (B, 3) grouped by letter, group A gets 1 and 2.
  rows->FWhere = SqlFactory()->Binary(ntEQ2V, key, copyKey, TNodeDataType::UnknownType());
  TSqlSubSelect* group = SqlFactory()->SubSelect(ntMultiset, rows);

  auto* grouping = NewNode<TSqlGrouping>(FNodeList, key->GetNodeDataType(), key, group);
  TSqlSelect* result = NewNode<TSqlSelect>(FNodeList, grouping, NewNode<TSqlSelect>(FNodeList, ref, source));
  // The grouping and the select refer to each other, so the alias can be set only once the select
  // has been built around the grouping.
  grouping->SetAlias(result);
  return result;
}

}  // namespace Ferrin
