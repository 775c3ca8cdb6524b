// The member resolver: member accesses, aggregations, alias references,
// unions and groupings of the tree, and the pass-through columns that let
// an outer alias read a column of an inner one.
#include "Ferrin.Linq.MemberResolver.h"

#include <algorithm>
#include <memory>

#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.Utils.h"
#include "Ferrin.MetaData.h"

namespace Ferrin {

namespace MemberResolverMsg {
constexpr const char16_t* SCurIndexSelectIsUnion = u"CurIndexSelect is a Union";
constexpr const char16_t* SNoTreeNodeList = u"TSqlMemberResolver.Process: the node does not have a TreeNodeList";
constexpr const char16_t* SIllegalUnion = u"Illegal Union expression arguments";
constexpr const char16_t* SUnionColumnCount = u"Different columns number in Union expression arguments";
constexpr const char16_t* SUnionColumnTypes = u"Column types differ in Union expression arguments";
constexpr const char16_t* SIllegalAggregationSource = u"Illegal aggregation expression source";
constexpr const char16_t* SInvalidAliasRef = u"Invalid AliasRef expression alias";
constexpr const char16_t* SInvalidTarget = u"Invalid target expression";
// The two placeholders take the name of the member's owning type, which OwnerName leaves empty
// when it knows none, and the member's own name.
constexpr const char16_t* SCannotResolveMember = u"Cannot resolve metadata member\r\n%s.%s";
constexpr const char16_t* SInvalidLink = u"Invalid link expression";
constexpr const char16_t* SMasterIsTop = u"MasterSelect = FTopNode";
constexpr const char16_t* SAssertionFailure = u"Assertion failure";
constexpr const char16_t* SCorrectLink = u"TSqlMemberResolver.CorrectLink has to be implemented";
}  // namespace MemberResolverMsg

namespace {

using enum TSqlNodeType;

// Two expressions name the same value: the same node, or references to
// the same column.
bool SameValue(const TSqlExpression* A, const TSqlExpression* B) {
  if (A == B) return true;
  // A null A matches nothing but a null B. Past the identity test A has to be a column reference,
  // so two separately built but alike computed expressions count as different values.
  return A && A->FNodeType == ntColumnRef && static_cast<const TSqlColumnRef*>(A)->Equals(B);
}

}  // namespace

namespace MemberResolverDetail {

// Null counts as neither, so callers can pass an operand without testing it first.
bool IsEntityOrLink(const TSqlNode* Node) {
  return Node && (Node->FNodeType == TSqlNodeType::ntNew || Node->FNodeType == TSqlNodeType::ntLink);
}

// The column an expression of a group-by list stands for.
TSqlExpression* ColumnOf(TSqlExpression* Node) {
  // Null and nodes of other types give null, which AddOnce drops; a computed key expression
  // therefore adds nothing to the group-by list.
  if (!Node) return nullptr;
  if (Node->FNodeType == TSqlNodeType::ntColumnRef) return static_cast<TSqlColumnRef*>(Node)->FColumn;
  if (Node->FNodeType == TSqlNodeType::ntColumn) return Node;
  return nullptr;
}

// Compares by address and keeps the order of first insertion. Two column nodes that merely share a
// name both stay in the list.
void AddOnce(std::vector<TSqlExpression*>& List, TSqlExpression* Item) {
  if (Item && std::find(List.begin(), List.end(), Item) == List.end()) List.push_back(Item);
}

// The constructor of MetaType: Node itself or one nested in its arguments,
// depth first.
TSqlNew* FindConstructor(TSqlNew* Node, TMetaType* MetaType) {
  // Meta types are compared by address. A match on Node itself wins over nested ones, and the
  // search goes through FArgs alone, not through the member assignments.
  if (Node->FMetaType == MetaType) return Node;
  for (TSqlExpression* e : Node->FArgs)
    if (e && e->FNodeType == TSqlNodeType::ntNew)
      if (TSqlNew* found = FindConstructor(static_cast<TSqlNew*>(e), MetaType)) return found;
  return nullptr;
}

Sys::String OwnerName(TMetaData* Member) {
  if (auto* m = dynamic_cast<TMetaDataMember*>(Member); m && m->MetaType()) return m->MetaType()->Name();
  return Sys::String();
}

// Null passes through as null and a wrong class throws, so a caller that needs a node still has to
// test for null, as VisitUnion does.
template <class T>
T* As(TSqlNode* Node) {
  if (!Node) return nullptr;
  if (T* t = dynamic_cast<T*>(Node)) return t;
  throw Sys::EInvalidCast(u"Invalid class typecast");
}

}  // namespace MemberResolverDetail

// Looks for a column of Alias that already exposes Expression. A match inside an expression set (a
// union column) returns at once; for plain columns the search runs on, so the last match wins.
// With columns a and b both reading x, a search for x gives b.
TSqlColumn* TSqlMemberResolver::FindAliasColumn(TSqlAlias* Alias, TSqlExpression* Expression) {
  if (!Alias || !Alias->FRow) return nullptr;
  TSqlColumn* found = nullptr;
  for (TSqlColumn* c : Alias->FRow->FColumns.FItems) {
    if (!c || !c->FExpression) continue;
    if (c->FExpression->FNodeType == ntExprSet) {
      for (TSqlExpression* e : static_cast<TSqlExprSet*>(c->FExpression)->FExpressions)
        if (SameValue(e, Expression)) return c;
    } else if (SameValue(c->FExpression, Expression)) {
      found = c;
    }
  }
  return found;
}

// Makes Node readable from TargetAlias. For every alias Node reads from, the path down to it is
// gathered, a pass-through column is found or added at the steps of that path, and the references
// in a copy of Node are pointed at the last column made. IncludeTarget decides whether TargetAlias
// itself gets such a column or Node reads from the step just below it.
TSqlExpression* TSqlMemberResolver::RebindColumnRefs(TDictionary* NodeList, TCustomLinqCompiler* Compiler,
                                                     bool IncludeTarget, TSqlExpression* Node, TSqlAlias* TargetAlias,
                                                     TSqlNode* TopNode) {
  if (!Node) return nullptr;
  std::vector<TSqlNode*> external;
  TGatherExternalColumnRefAliases::Gather(NodeList, Compiler, external, Node);
  TSqlNodeMap map;
  for (TSqlNode* s : external) {
    auto* source = static_cast<TSqlAlias*>(s);
    // References to the target's own columns are already readable there and need no path.
    if (source == TargetAlias) continue;
    std::vector<TSqlNode*> path;
    TGetPathToAlias::Gather(NodeList, Compiler, path, TargetAlias, source, TopNode);
    // Without a path from the target to the source the references stay as they are.
    if (path.empty()) continue;
    // A path through an inheritance root (the joins of a hierarchy's
    // tables) passes the reference to its outermost alias only.
    const bool inheritance = std::any_of(path.begin(), path.end(), [](TSqlNode* n) {
      return n && static_cast<TSqlAlias*>(n)->FInheritanceRoot;
    });
    std::vector<TSqlNode*> refs;
    TGatherColumnRefByAlias::Gather(NodeList, Compiler, refs, source, Node);
    for (TSqlNode* r : refs) {
      auto* original = static_cast<TSqlColumnRef*>(r);
      TSqlColumnRef* current = original;
      // The path runs from the outermost alias at index 0 to the innermost, so it is walked
      // backwards. For path {A, B} and a reference t.x, B first gets a column x over t.x, then A
      // gets a column x over B.x, and the result reads A.x. If A is the target and IncludeTarget
      // is false, it ends at B.x.
      for (std::size_t i = inheritance ? 1 : path.size(); i-- > 0;) {
        auto* alias = static_cast<TSqlAlias*>(path[i]);
        if (!alias || (alias == TargetAlias && !IncludeTarget)) continue;
        // Looking for an existing column first lets a value that is read several times share one
        // pass-through column.
        TSqlColumn* column = FindAliasColumn(alias, current);
        if (!column) {
          // A union's column holds a pair, one expression from either side, so a column over a
          // single reference cannot be added to it.
          if (alias->FNodeType == ntUnion)
            throw ELINQException(StaticClass(), MemberResolverMsg::SCurIndexSelectIsUnion);
          column = NewNode<TSqlColumn>(NodeList, current->FColumn->FName, current);
          column->SetAlias(alias);
          alias->FRow->FColumns.Add(column);
        }
        current = NewNode<TSqlColumnRef>(NodeList, column);
      }
      if (current != original) map[original] = current;
    }
  }
  // With nothing to redirect the caller gets Node itself, not a copy, so a later change to the
  // result changes Node too.
  if (map.empty()) return Node;
  // The replacement works on a copy because Node may still belong to another alias, as when
  // VisitAliasRef passes in that alias's selection.
  TSqlNode* copy = TSqlDuplicator::Copy(NodeList, Compiler, Node);
  return static_cast<TSqlExpression*>(TSqlReplacer::Replace(NodeList, Compiler, map, ntColumnRef, copy));
}

// --------------------------------------------------------- TSqlMemberResolver

TSqlNode* TSqlMemberResolver::Process(TSqlNode* Node, TCustomLinqCompiler* Compiler, TQueryContentState& State) {
  // The node list comes from the node itself. Nodes made on the way are created with it, and it is
  // set on the result again, since the visit may return a different node from the one it was
  // given.
  TDictionary* list = Node ? Node->TreeNodeList() : nullptr;
  SYS_ASSERT_MSG(list != nullptr, MemberResolverMsg::SNoTreeNodeList);
  auto visitor = std::unique_ptr<TSqlMemberResolver>(Sys::Make<TSqlMemberResolver>(list, Compiler, State, Node));
  TSqlNode* result = visitor->Visit(Node);
  if (result) result->SetTreeNodeList(list);
  return result;
}

// Makes Node the alias that VisitMember and VisitAliasRef rebind their columns to while its inside
// is visited, then puts the enclosing state back.
TSqlNode* TSqlMemberResolver::VisitAlias(TSqlAlias* Node) {
  TSqlAlias* savedAlias = FCurrentSqlAlias;
  const bool savedInSelection = FInSelection, savedProcessing = FIsProcessingSelection;
  FCurrentSqlAlias = Node;
  // The clauses of a nested alias are no selection, even when the alias itself stands in one;
  // ResolveMember depends on this when it decides how to treat a link.
  FInSelection = false;
  TSqlNode* result = TSqlVisitor::VisitAlias(Node);
  FCurrentSqlAlias = savedAlias;
  FInSelection = savedInSelection;
  // An alias met inside a selection (a sub-select) leaves the selection
  // being processed as it found it.
  FIsProcessingSelection = savedProcessing;
  return result;
}

TSqlNode* TSqlMemberResolver::VisitSelect(TSqlSelect* Node) {
  // FOuterSelect is set once, so element sub-selects are processed here for the first select
  // reached and not for those nested in it. The sides of a union get the same step in VisitUnion.
  if (!FOuterSelect) {
    FOuterSelect = Node;
    TProcessElements::Process(FNodeList, FCompiler, FQueryContentState, Node);
  }
  // The clauses go before the selection, so the selection resolves against sources that have been
  // visited already.
  VisitSelectClauses(Node);
  if (Node->FSelection) {
    // FIsProcessingSelection is handed to RebindColumnRefs as IncludeTarget: what the selection
    // reads becomes a column of this select, where otherwise a reference stops at the alias below.
    FInSelection = FIsProcessingSelection = true;
    Node->SetSelection(VisitExpression(Node->FSelection));
    FInSelection = FIsProcessingSelection = false;
  }
  return Node;
}

// Resolves both sides before pairing their columns. The left side may be any alias, another union
// included, while the right side has to be a select.
TSqlNode* TSqlMemberResolver::VisitUnion(TSqlUnion* Node) {
  using MemberResolverDetail::As;
  Node->FLeft = As<TSqlAlias>(Visit(Node->FLeft));
  Node->FRight = As<TSqlSelect>(Visit(Node->FRight));
  if (!Node->FLeft || !Node->FRight || !Node->FLeft->FSelection || !Node->FRight->FSelection)
    throw ELINQException(ClassType(), MemberResolverMsg::SIllegalUnion);
  // Elements add columns and column references to a side's selection, so they are processed before
  // BuildUnionSelection counts and pairs those references.
  Node->FLeft = TProcessElements::Process(FNodeList, FCompiler, FQueryContentState, Node->FLeft);
  TProcessElements::Process(FNodeList, FCompiler, FQueryContentState, Node->FRight);
  BuildUnionSelection(Node);
  return Node;
}

// Pairs the column references of the two selections by position. Left {a.Id, a.Name} and right
// {b.Key, b.Title} give the union a column Id over the set {a.Id, b.Key} and a column Name over
// {a.Name, b.Title}. Through these sets FindAliasColumn finds the union's column from a reference
// of either side.
void TSqlMemberResolver::BuildUnionSelection(TSqlUnion* Node) {
  std::vector<TSqlNode*> sides[2];
  TSqlAlias* aliases[2] = {Node->FLeft, Node->FRight};
  for (int i = 0; i < 2; ++i) {
    FUnionColumnRefsGatherAlias = aliases[i];
    TGatherColumnRefByAlias::Gather(FNodeList, FCompiler, sides[i], aliases[i], aliases[i]->FSelection);
  }
  FUnionColumnRefsGatherAlias = nullptr;
  const std::vector<TSqlNode*>& left = sides[0];
  const std::vector<TSqlNode*>& right = sides[1];
  // The loops below index the right list by the left list's size, so the counts have to agree
  // first.
  if (left.size() != right.size()) throw ELINQException(ClassType(), MemberResolverMsg::SUnionColumnCount);
  for (std::size_t i = 0; i < left.size(); ++i) {
    TSqlColumn* l = static_cast<TSqlColumnRef*>(left[i])->FColumn;
    TSqlColumn* r = static_cast<TSqlColumnRef*>(right[i])->FColumn;
    // FDataType alone has to agree; the union column takes the left side's full type and name.
    // Every pair is checked before the first column is added, so a mismatch leaves the union's row
    // unchanged.
    if (l->GetNodeDataType().FDataType != r->GetNodeDataType().FDataType)
      throw ELINQException(ClassType(), MemberResolverMsg::SUnionColumnTypes);
  }
  TSqlNodeMap map;
  for (std::size_t i = 0; i < left.size(); ++i) {
    auto* l = static_cast<TSqlColumnRef*>(left[i]);
    auto* r = static_cast<TSqlColumnRef*>(right[i]);
    auto* set = NewNode<TSqlExprSet>(FNodeList, l->FColumn->GetNodeDataType(), std::vector<TSqlExpression*>{l, r});
    auto* column = NewNode<TSqlColumn>(FNodeList, l->FColumn->FName, set);
    column->SetAlias(Node);
    Node->FRow->FColumns.Add(column);
    // The map holds the left references alone, because the union's selection is modelled on a copy
    // of the left one.
    map[l] = NewNode<TSqlColumnRef>(FNodeList, column);
  }
  TSqlNode* copy = TSqlDuplicator::Copy(FNodeList, FCompiler, Node->FLeft->FSelection);
  Node->SetSelection(MemberResolverDetail::As<TSqlExpression>(
      TSqlReplacer::Replace(FNodeList, FCompiler, map, TSqlNodeType::ntColumnRef, copy)));
}

// Ends in one of three forms: an exists sub-select whose where holds the predicate, a reference to
// a new column of the grouping select, or a scalar sub-select whose one column is the aggregate.
TSqlNode* TSqlMemberResolver::VisitAggregation(TSqlAggregation* Node) {
  // The source is visited first, because the tests below depend on what it resolves to: it has to
  // be a select, and its selection shows whether it is grouped.
  Node->FSource = Visit(Node->FSource);
  auto* source = dynamic_cast<TSqlSelect*>(Node->FSource);
  if (!source) throw ELINQException(ClassType(), MemberResolverMsg::SIllegalAggregationSource);
  TSqlGrouping* grouping = nullptr;
  if (Node->FIsAliasRefSource && source->FSelection && source->FSelection->FNodeType == ntGrouping)
    grouping = static_cast<TSqlGrouping*>(source->FSelection);

  // The aggregated expression is computed inside the source (the grouping
  // select when grouped), so it is read from there.
  TSqlAlias* outer = FCurrentSqlAlias;
  FCurrentSqlAlias = grouping && grouping->FAlias ? grouping->FAlias : source;
  Node->FExpression = VisitExpression(Node->FExpression);
  FCurrentSqlAlias = outer;

  TSqlExpression* operand = nullptr;
  switch (Node->FAggregationType) {
    case ntAvg: case ntMax: case ntMin: case ntSum:
      // An aggregate without an expression works on what the source selects, as in a sum over a
      // select of plain numbers.
      operand = Node->FExpression ? Node->FExpression : source->FSelection;
      // A grouping is no value to aggregate. The elements of the group come from the select that
      // the grouping select reads from, so that one's selection is taken.
      if (operand && operand->FNodeType == ntGrouping) {
        auto* inner = dynamic_cast<TSqlSelect*>(static_cast<TSqlGrouping*>(operand)->FAlias);
        if (auto* from = inner ? dynamic_cast<TSqlAlias*>(inner->FFrom) : nullptr) operand = from->FSelection;
      }
      break;
    case ntCount: case ntLongCount: break;
    default: operand = Node->FExpression; break;
  }
  // The operand may refer to columns of the source's own row. It has to stop doing so before the
  // row is emptied further down, and also because the aggregate is computed in that same select.
  operand = ReadInside(source, operand);

  if (Node->FAggregationType == ntExists) {
    // Exists(predicate): the predicate restricts the source.
    if (operand)
      source->SetWhere(source->FWhere ? NewNode<TSqlBinary>(FNodeList, ntAnd, TNodeDataType::BooleanType(),
                                                            source->FWhere, operand)
                                      : operand);
    return NewNode<TSqlSubSelect>(FNodeList, ntExists, TNodeDataType::BooleanType(), source);
  }

  auto* value = NewNode<TSqlUnary>(FNodeList, Node->FAggregationType, Node->GetNodeDataType(), operand);
  value->FNodeDataType = Node->GetNodeDataType();
  auto* column = NewNode<TSqlColumn>(FNodeList, Node->FAliasName, value);
  column->SetAlias(source);
  if (grouping) {
    // The grouping select keeps its key and its other aggregates.
    source->FRow->FColumns.Add(column);
    // The aggregate is now a column of the grouping select, so no sub-select is needed. The
    // reference is passed up to the alias that was current before the expression was visited,
    // without adding a column to that alias.
    return RebindColumnRefs(FNodeList, FCompiler, false, NewNode<TSqlColumnRef>(FNodeList, column), outer, FTopNode);
  }
  while (source->FRow->FColumns.Count() > 0) source->FRow->FColumns.Delete(0);
  // A scalar sub-select yields one value, so the aggregate is the one column left in the row, and
  // the selection reads it.
  source->FRow->FColumns.Add(column);
  source->SetSelection(NewNode<TSqlColumnRef>(FNodeList, column));
  return NewNode<TSqlSubSelect>(FNodeList, ntScalarSubSelect, Node->GetNodeDataType(), source);
}

// Replaces references to Source's own columns by copies of the expressions behind them. If Source
// has a column Total over Price * Qty, an operand Total becomes Price * Qty, which can be summed
// within Source. It goes one level deep, and a column without an expression keeps its reference.
TSqlExpression* TSqlMemberResolver::ReadInside(TSqlSelect* Source, TSqlExpression* Node) {
  if (!Node) return nullptr;
  std::vector<TSqlNode*> refs;
  TGatherColumnRefByAlias::Gather(FNodeList, FCompiler, refs, Source, Node);
  TSqlNodeMap map;
  for (TSqlNode* r : refs)
    if (TSqlExpression* e = static_cast<TSqlColumnRef*>(r)->FColumn->FExpression)
      map[r] = TSqlDuplicator::Copy(FNodeList, FCompiler, e);
  if (map.empty()) return Node;
  TSqlNode* copy = TSqlDuplicator::Copy(FNodeList, FCompiler, Node);
  return MemberResolverDetail::As<TSqlExpression>(
      TSqlReplacer::Replace(FNodeList, FCompiler, map, TSqlNodeType::ntColumnRef, copy));
}

// Replaces the reference by what the alias selects, with the columns passed up to the current
// alias. Tables are refused, as is an alias without a selection.
TSqlNode* TSqlMemberResolver::VisitAliasRef(TSqlAliasRef* Node) {
  TSqlAlias* alias = Node->FAlias;
  if (!alias || alias->FNodeType == ntTable || !alias->FSelection)
    throw ELINQException(ClassType(), MemberResolverMsg::SInvalidAliasRef);
  TSqlExpression* result =
      RebindColumnRefs(FNodeList, FCompiler, FIsProcessingSelection, alias->FSelection, FCurrentSqlAlias, FTopNode);
  // An unknown type would only hide the constructor's meta type.
  if (result->FNodeType == ntNew && Node->GetNodeDataType() != DataTypes::Unknown)
    result->SetNodeDataType(Node->GetNodeDataType());
  return result;
}

TSqlNode* TSqlMemberResolver::VisitBinary(TSqlBinary* Node) {
  using MemberResolverDetail::IsEntityOrLink;
  TSqlBinary* saved = FLeaveLinks;
  if (Node->FNodeType == ntEQ) {
    // Two member accesses are visited once and compared as values. At most one side may turn out
    // to be an entity or a link.
    if (Node->Left()->FNodeType == ntMember && Node->Right()->FNodeType == ntMember) {
      Node->SetLeft(VisitExpression(Node->Left()));
      Node->SetRight(VisitExpression(Node->Right()));
      SYS_ASSERT_MSG(!(IsEntityOrLink(Node->Left()) && IsEntityOrLink(Node->Right())),
                     MemberResolverMsg::SAssertionFailure);
      return Node;
    }
    // Two entities or links compare as they are; the booleanizer expands
    // them into their keys.
    FLeaveLinks = Node;
    // While FLeaveLinks is set, ResolveMember returns a link it reaches with no member left to
    // look up, instead of joining its target.
    Node->SetLeft(VisitExpression(Node->Left()));
    Node->SetRight(VisitExpression(Node->Right()));
    FLeaveLinks = saved;
    if (IsEntityOrLink(Node->Left()) && IsEntityOrLink(Node->Right())) return Node;
  }
  // Reached by equalities whose sides are not both entities or links, and by the other operators.
  // The operands are visited with FLeaveLinks cleared, so the setting of an enclosing equality
  // does not leak into them; the equality's own operands get a second visit here.
  FLeaveLinks = nullptr;
  TSqlVisitor::VisitBinary(Node);
  FLeaveLinks = saved;
  // A row comparison (Except, Intersect) is typed Unknown while its sides
  // are rows; resolved into what the rows hold it is a condition like any
  // other, which the where lifter joins to others by AND.
  if (Node->FNodeType == ntEQ2V && Node->GetNodeDataType() == DataTypes::Unknown)
    Node->SetNodeDataType(TNodeDataType::BooleanType());
  return Node;
}

// Resolves the key and the group, then derives the group-by columns of the grouping select from
// the key.
TSqlNode* TSqlMemberResolver::VisitGrouping(TSqlGrouping* Node) {
  using MemberResolverDetail::AddOnce;
  using MemberResolverDetail::ColumnOf;
  auto* alias = dynamic_cast<TSqlSelect*>(Node->FAlias);
  const bool saved = FInGrouping;
  // Inside a grouping ResolveMember keeps looking for the member when it meets a link, provided a
  // selection is being visited.
  FInGrouping = true;
  Node->FKey = VisitExpression(Node->FKey);
  // A link as key is grouped by the columns of its key expressions.
  if (alias && Node->FKey && Node->FKey->FNodeType == ntLink)
    for (TSqlExpression* e : static_cast<TSqlLink*>(Node->FKey)->FKeyExpressions) AddOnce(alias->FGroupBy, ColumnOf(e));
  Node->SetGroup(VisitExpression(Node->FGroup));
  FInGrouping = saved;
  FCurrentGroupAlias = alias;
  if (alias) {
    std::vector<TSqlNode*> refs;
    // Columns of the grouping select that the key reads are grouped by as well: a key built from A
    // and B adds both. AddOnce keeps a column already taken from a link key from being listed
    // twice.
    TGatherColumnRefByAlias::Gather(FNodeList, FCompiler, refs, alias, Node->FKey);
    for (TSqlNode* r : refs) AddOnce(alias->FGroupBy, static_cast<TSqlColumnRef*>(r)->FColumn);
  }
  return Node;
}

TSqlNode* TSqlMemberResolver::VisitMember(TSqlMember* Node) {
  TSqlExpression* result = ResolveMemberAccess(Node, Node->GetNodeDataType());
  // A member that did not resolve to anything else still has its inner expression visited.
  if (result->FNodeType == ntMember) return TSqlVisitor::VisitMember(static_cast<TSqlMember*>(result));
  return result;
}

TSqlNode* TSqlMemberResolver::VisitNew(TSqlNew* Node) {
  for (TSqlExpression*& e : Node->FArgs) e = VisitExpression(e);
  for (TSqlMemberAssign* m : Node->FMembers) {
    if (!m) continue;
    const bool wasLink = m->FExpression && m->FExpression->FNodeType == ntLink;
    TSqlExpression* v = VisitExpression(m->FExpression);
    if (v && v->FNodeType == ntLink && !wasLink) CorrectLink();
    m->SetExpression(v);
  }
  return Node;
}

void TSqlMemberResolver::CorrectLink() {
  Sys::AssertFailed(MemberResolverMsg::SCorrectLink, Sys::SourceBaseName(__FILE__), __LINE__);
}

// Resolves the member and then fits the result to the current alias: an alias reference is
// visited, which rebinds it in VisitAliasRef, and other results are rebound here.
TSqlExpression* TSqlMemberResolver::ResolveMemberAccess(TSqlMember* Member, const TNodeDataType& DataType) {
  std::vector<TMetaData*> metas;
  TSqlExpression* result = ResolveMember(Member, DataType, metas);
  if (result->FNodeType == ntColumnRef) {
    // The reference found can belong to the constructor of another alias's selection. Setting the
    // type on a new reference leaves that one's type as it is.
    result = NewNode<TSqlColumnRef>(FNodeList, static_cast<TSqlColumnRef*>(result)->FColumn);
    result->SetNodeDataType(DataType);
  }
  if (result->FNodeType != ntAliasRef) {
    result = RebindColumnRefs(FNodeList, FCompiler, FIsProcessingSelection, result, FCurrentSqlAlias, FTopNode);
  } else {
    result = VisitExpression(result);
    // When the member's metadata is itself a mapped type, the constructor of that type is picked
    // out of the result; if none is nested there, the whole result stays.
    auto* type = dynamic_cast<TMappedMetaType*>(Member->FMetaDataMember);
    if (type && result->FNodeType == ntNew)
      if (TSqlNew* found = MemberResolverDetail::FindConstructor(static_cast<TSqlNew*>(result), type)) result = found;
  }
  result->FMetaList = metas;
  return result;
}

// Follows Node through alias selections, links, groupings and constructors until a case sets
// result. pending is the member still to be found, null when Node is no member access. MetaList
// fills from the outermost access inwards: for a.B.C it receives C, then B.
TSqlExpression* TSqlMemberResolver::ResolveMember(TSqlExpression* Node, const TNodeDataType& DataType,
                                                  std::vector<TMetaData*>& MetaList) {
  auto* start = Node->FNodeType == ntMember ? static_cast<TSqlMember*>(Node) : nullptr;
  TMetaData* pending = nullptr;
  if (start) {
    pending = start->FMetaDataMember;
    MetaList.push_back(pending);
  }
  // What is left when nothing resolves further: the member over the
  // resolved object, or the node reached.
  auto rest = [&](TSqlExpression* Current) -> TSqlExpression* {
    if (!pending || !start || Current == start) return Current;
    start->SetExpression(Current);
    return start;
  };
  TSqlExpression* current = Node;
  TSqlExpression* result = nullptr;
  while (!result) {
    switch (current->FNodeType) {
      case ntAliasRef: {
        TSqlAlias* alias = static_cast<TSqlAliasRef*>(current)->FAlias;
        if (alias->FNodeType == ntUnion || alias->FNodeType == ntTable || !alias->FSelection)
          throw ELINQException(ClassType(), MemberResolverMsg::SInvalidTarget);
        // An alias stands for what it selects, so the search goes on in its selection.
        current = alias->FSelection;
        break;
      }
      case ntElement: case ntExists: case ntMultiset: case ntScalarSubSelect:
        // A member of a sub-select's row has to be read inside that sub-select; without a member
        // the sub-select is the answer.
        result = pending ? ResolveSubSelectMember(static_cast<TSqlSubSelect*>(current), start) : current;
        break;
      case ntLink: {
        if (FLeaveLinks && !pending) {
          result = current;
          break;
        }
        // A resolver that hands back the same link has not joined it, and the link is the result.
        // Otherwise it gives a reference to the joined query, and the next rounds step into that
        // query's constructor.
        TSqlNode* resolved = TSqlLinkResolver::Process(FNodeList, FCompiler, current, FTopNode);
        if (resolved == current)
          result = current;
        else
          current = MemberResolverDetail::As<TSqlExpression>(resolved);
        break;
      }
      case ntGrouping: {
        auto* grouping = static_cast<TSqlGrouping*>(current);
        if (!pending) {
          result = grouping;
        } else if (pending->Name() == u"Key") {
          // Key gives the grouping's key. Another member name belongs to the grouped elements, so
          // it is looked up in the selection of the select under the grouping select.
          result = grouping->FKey;
        } else {
          auto* alias = dynamic_cast<TSqlSelect*>(grouping->FAlias);
          auto* source = alias ? dynamic_cast<TSqlSelect*>(alias->FFrom) : nullptr;
          if (!source || !source->FSelection) throw ELINQException(ClassType(), MemberResolverMsg::SInvalidTarget);
          current = source->FSelection;
        }
        break;
      }
      case ntMember: {
        auto* member = static_cast<TSqlMember*>(current);
        if (!member->FExpression) {
          result = rest(current);
        } else if (member == start) {
          // The object is resolved first and the loop then looks for the member in it. For
          // o.Customer.Name the inner call yields the customer's constructor, in which Name is
          // found.
          current = ResolveMember(member->FExpression, member->GetNodeDataType(), MetaList);
        } else {
          // A member reached on the way resolves on its own.
          TSqlExpression* resolved = ResolveMember(member, member->GetNodeDataType(), MetaList);
          if (resolved == member)
            result = rest(current);
          else
            current = resolved;
        }
        break;
      }
      case ntNew: {
        auto* constructor = static_cast<TSqlNew*>(current);
        if (!pending) {
          result = constructor;
          break;
        }
        // A link kept pending (a grouping key) was followed to its target:
        // the target's whole entity stands for it.
        if (auto* link = dynamic_cast<TMetaLink*>(pending); link && constructor->FMetaType == link->MetaType()) {
          result = constructor;
          break;
        }
        IMetaExpression* instance = start ? start->FMetaInstance : nullptr;
        TSqlExpression* found = constructor->FindExpression(pending, instance, false);
        if (!found) found = constructor->FindExpression(pending, instance, true);
        if (!found)
          throw CreateFmt<ELINQException>(ClassType(), MemberResolverMsg::SCannotResolveMember,
                                          MemberResolverDetail::OwnerName(pending), pending->Name());
        if (found->FNodeType == ntLink) {
          auto* link = static_cast<TSqlLink*>(found);
          // Clearing pending makes the link the thing asked for, so it is returned or followed to
          // its whole entity. Outside a selection this holds for all links; inside one, outside a
          // grouping, for a link whose member has the row type as its meta type.
          if (!FInSelection || (!FInGrouping && link->FMember && link->FMember->MetaType() == link->FRowType))
            pending = nullptr;
          current = found;
        } else {
          result = found;
        }
        break;
      }
      default: result = rest(current); break;
    }
  }
  if (start) start->FMetaList = MetaList;
  (void)DataType;
  return result;
}

// Reads one member of a sub-select's row: a copy of the select is resolved, its selection narrowed
// to that member, and the copy wrapped as a scalar sub-select. An element that selects a whole
// order thus becomes one that selects its date.
TSqlExpression* TSqlMemberResolver::ResolveSubSelectMember(TSqlSubSelect* Node, TSqlMember* Member) {
  SYS_ASSERT(FCompiler != nullptr);
  auto* copy = MemberResolverDetail::As<TSqlSelect>(TSqlDuplicator::Copy(FNodeList, FCompiler, Node->FSelect));
  TSqlNode* savedTop = FTopNode;
  // Paths and link joins are worked out from FTopNode, so the copy has to be the top while it is
  // resolved and its value passed up; the old top comes back afterwards.
  FTopNode = copy;
  Visit(copy);
  TSqlMember* member =
      FCompiler->SqlFactory()->Member(copy->FSelection, Member->FMetaDataMember, Member->FMetaInstance);
  std::vector<TMetaData*> metas;
  TSqlExpression* value = ResolveMember(member, member->GetNodeDataType(), metas);
  // The member may lie deeper than the copy's source: pass it up to the copy.
  value = RebindColumnRefs(FNodeList, FCompiler, false, value, copy, copy);
  FTopNode = savedTop;
  copy->SetSelection(value);
  return NewNode<TSqlSubSelect>(FNodeList, ntScalarSubSelect, member->GetNodeDataType(), copy);
}

// ----------------------------------------------------------- TProcessElements

TSqlAlias* TProcessElements::Process(TDictionary* NodeList, TCustomLinqCompiler* Compiler, TQueryContentState& State,
                                     TSqlAlias* Select) {
  // Works in place and returns the alias it was given. Unions, tables and selects without a
  // selection pass unchanged.
  auto* select = dynamic_cast<TSqlSelect*>(Select);
  if (!select || !select->FSelection) return Select;
  auto visitor = std::unique_ptr<TProcessElements>(Sys::Make<TProcessElements>(NodeList, Compiler, State, select));
  select->SetSelection(visitor->VisitExpression(select->FSelection));
  return select;
}

// Moves an element sub-select from the selection into the from clause. The columns it selects get
// counterparts in the outer select's row, and a copy of its selection, reading those counterparts,
// takes its place.
TSqlNode* TProcessElements::VisitElement(TSqlSubSelect* Node) {
  TSqlSelect* inner = Node->FSelect;
  if (!inner || !inner->FSelection) return Node;
  FCurSelect = inner;
  std::vector<TSqlNode*> refs;
  TGatherColumnRefByAlias::Gather(FNodeList, FCompiler, refs, inner, inner->FSelection);
  TSqlNodeMap map;
  for (TSqlNode* r : refs) {
    TSqlColumn* innerColumn = static_cast<TSqlColumnRef*>(r)->FColumn;
    auto* column = NewNode<TSqlColumn>(FNodeList, innerColumn->FName, NewNode<TSqlColumnRef>(FNodeList, innerColumn));
    column->SetAlias(FSelect);
    FSelect->FRow->FColumns.Add(column);
    map[r] = NewNode<TSqlColumnRef>(FNodeList, column);
  }
  TSqlNode* copy = TSqlDuplicator::Copy(FNodeList, FCompiler, inner->FSelection);
  auto* replacement = MemberResolverDetail::As<TSqlExpression>(
      TSqlReplacer::Replace(FNodeList, FCompiler, map, TSqlNodeType::ntColumnRef, copy));
  if (!FSelect->FFrom) {
    FSelect->FFrom = inner;
  } else {
    // An outer apply evaluates the inner select per row of the existing source and keeps rows for
    // which it finds nothing. Without a source the inner select simply becomes the from clause.
    FSelect->FFrom = NewNode<TSqlJoin>(FNodeList, jtOuterApply, FSelect->FFrom, inner, nullptr);
    FQueryContentState.HasOuterApply = true;
  }
  FCurSelect = nullptr;
  return replacement;
}

// ----------------------------------------------------------- TSqlLinkResolver

TSqlNode* TSqlLinkResolver::Process(TDictionary* NodeList, TCustomLinqCompiler* Compiler, TSqlNode* StartNode,
                                    TSqlNode* TopNode) {
  if (auto* select = dynamic_cast<TSqlSelect*>(TopNode); select && select->FSelection &&
                                                          select->FSelection->FNodeType == ntLink &&
                                                          dynamic_cast<TMetaReference*>(
                                                              static_cast<TSqlLink*>(select->FSelection)->FMember))
    TranslateLinkInSelection();
  auto resolver = std::unique_ptr<TSqlLinkResolver>(Sys::Make<TSqlLinkResolver>(NodeList, Compiler, TopNode));
  return resolver->Visit(StartNode);
}

void TSqlLinkResolver::TranslateLinkInSelection() {
  Sys::AssertFailed(MemberResolverMsg::SAssertionFailure, Sys::SourceBaseName(__FILE__), __LINE__);
}

// The flag describes the select being visited, so a nested alias starts with it off and the
// enclosing value returns afterwards.
TSqlNode* TSqlLinkResolver::VisitAlias(TSqlAlias* Node) {
  const bool saved = FClientSideCode;
  FClientSideCode = false;
  TSqlNode* result = TSqlVisitor::VisitAlias(Node);
  FClientSideCode = saved;
  return result;
}

TSqlNode* TSqlLinkResolver::VisitSelect(TSqlSelect* Node) {
  VisitSelectClauses(Node);
  if (Node->FSelection) {
    const bool saved = FClientSideCode;
    // Links in the selection are left as they are, while those met in the clauses just visited can
    // become joins.
    FClientSideCode = true;
    Node->SetSelection(VisitExpression(Node->FSelection));
    FClientSideCode = saved;
  }
  return Node;
}

// In client-side code the operands are not visited at all, so links below them stay untranslated.
TSqlNode* TSqlLinkResolver::VisitBinary(TSqlBinary* Node) {
  if (FClientSideCode) return Node;
  return TSqlVisitor::VisitBinary(Node);
}

TSqlNode* TSqlLinkResolver::VisitGrouping(TSqlGrouping* Node) {
  Node->FKey = VisitExpression(Node->FKey);
  const bool saved = FClientSideCode;
  // The group is visited with the flag off, even inside a selection, so its links can be joined;
  // the key keeps the setting of its surroundings.
  FClientSideCode = false;
  Node->SetGroup(VisitExpression(Node->FGroup));
  FClientSideCode = saved;
  return Node;
}

TSqlNode* TSqlLinkResolver::VisitLink(TSqlLink* Node) {
  if (FClientSideCode) return Node;
  // A link node that was joined before gives its stored reference again, so reading two members
  // through the same node adds one join, not two.
  if (Node->FTranslatedJoinedSelect) return Node->FTranslatedJoinedSelect;
  return TranslateLink(Node);
}

// Joins the link's target to the alias that holds its key (the master) and returns a reference to
// the target's query. The checks come before the tree is changed.
TSqlNode* TSqlLinkResolver::TranslateLink(TSqlLink* Node) {
  SYS_ASSERT(FCompiler != nullptr);
  auto invalid = [&] { return ELINQException(ClassType(), MemberResolverMsg::SInvalidLink); };
  auto* first = Node->FKeyExpressions.empty() ? nullptr : dynamic_cast<TSqlColumnRef*>(Node->FKeyExpressions.front());
  auto* metaLink = dynamic_cast<TMetaLink*>(Node->FMember);
  if (!first || !first->FColumn || !first->FColumn->FAlias || !metaLink || !Node->FRowType) throw invalid();
  TSqlAlias* master = first->FColumn->FAlias;

  TMetaLink *thisKey = nullptr, *otherKey = nullptr;
  TSqlTranslator::GetMetaLinkKeys(metaLink, thisKey, otherKey);
  // Only the way from a child to its parent over a key that is always
  // given finds a row on the other side for every row on this side.
  bool nullable = false;
  TMetaAttributeList* own = thisKey->MetaAttributes();
  // One attribute that can be null is enough to make the whole key nullable.
  for (int i = 0; own && i < own->Count(); ++i) nullable = nullable || own->Items(i)->CanBeNull();
  // An order's link to its customer over a required key gives an inner join. With a nullable key,
  // or from customer to orders, a left outer join keeps master rows without a match.
  const TSqlJoinType kind = metaLink->ToParent() && !nullable ? jtInner : jtLeftOuter;

  TSqlTranslator* translator = FCompiler->Translator();
  TSqlSelect* query = translator->BuildDefaultQuery(Node->FRowType, Node->FMetaInstance);
  TSqlExpression* selection = query->FSelection;
  // A default query may select a link; the constructor is then the expression inside it.
  if (selection && selection->FNodeType == ntLink) selection = static_cast<TSqlLink*>(selection)->FExpression;
  std::vector<TSqlExpression*> otherValues;
  if (selection && selection->FNodeType == ntNew) {
    auto* constructor = static_cast<TSqlNew*>(selection);
    TMetaAttributeList* other = otherKey->MetaAttributes();
    // The values follow the order of the other key's attributes, because BuildLinkCondition
    // receives them as a list parallel to the link's key expressions.
    for (int i = 0; other && i < other->Count(); ++i) {
      TMetaAttribute* attribute = other->Items(i);
      TSqlExpression* value =
          constructor->FindExpression(attribute, Node->FMetaInstance, attribute->BaseAttribute() != nullptr);
      if (!value) throw invalid();
      otherValues.push_back(value);
    }
  } else if (!selection || selection->FNodeType != ntConstant) {
    throw invalid();
  }
  // The join is put where the master stood below FTopNode, so the master cannot be that top node
  // itself.
  if (master == FTopNode) throw ELINQException(ClassType(), MemberResolverMsg::SMasterIsTop);
  // A key without values on the other side joins on nothing.
  if (otherValues.size() != Node->FKeyExpressions.size()) throw invalid();

  auto* join =
      NewNode<TSqlJoin>(FNodeList, kind, master, query, translator->BuildLinkCondition(Node->FKeyExpressions, otherValues));
  TSqlReplaceAlias::Replace(FNodeList, FCompiler, TSqlNodeMap{{master, join}}, FTopNode);
  auto* ref = NewNode<TSqlAliasRef>(FNodeList, query);
  // Stored last, so a link whose translation threw is not taken for a joined one.
  Node->FTranslatedJoinedSelect = ref;
  return ref;
}

}  // namespace Ferrin
