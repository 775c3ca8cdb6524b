// The eliminators and lifters: which row columns can go, which selects only
// pass columns through (and how references to their columns are re-pointed
// at the source), what becomes of a join that lost a side, and how far a
// where condition or an order item may move up before a clause of an outer
// select would change what it means.
#include "Ferrin.Linq.Eliminators.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.MemberResolver.h"
#include "Ferrin.Linq.Utils.h"

namespace Ferrin {

namespace EliminatorsMsg {
constexpr const char16_t* SColumnsNoTreeNodeList =
    u"TSqlColumnsEliminator.Process: the node does not have a TreeNodeList";
constexpr const char16_t* SSelectNoTreeNodeList = u"TSqlSelectEliminator.Process: the node does not have a TreeNodeList";
constexpr const char16_t* SResultColumnsNoTreeNodeList =
    u"TSqlResultColumnsEliminator.Process: the node does not have a TreeNodeList";
constexpr const char16_t* SWhereNoTreeNodeList = u"TSqlWhereLifter.Process: the node does not have a TreeNodeList";
constexpr const char16_t* SOrderByNoTreeNodeList = u"TSqlOrderByLifter.Process: the node does not have a TreeNodeList";
constexpr const char16_t* SInvalidJoin = u"Invalid Join expression";
// The column that keeps a select over nothing readable valid SQL.
constexpr const char16_t* SDummyColumn = u"DUMMY";
// The format of the node that numbers a select's rows in the Oracle form.
constexpr const char16_t* SRowNumber = u"ROWNUM";
}  // namespace EliminatorsMsg

namespace EliminatorsDetail {

using enum TSqlNodeType;

// Sets a visitor field for a scope and puts the old value back on every
// exit.
template <class T>
class TKeep {
 public:
  TKeep(T& Field, T Value) : FField(Field), FSaved(Field) { FField = Value; }
  ~TKeep() { FField = FSaved; }
  TKeep(const TKeep&) = delete;
  TKeep& operator=(const TKeep&) = delete;

 private:
  T& FField;
  T FSaved;
};

// The unnamed join kind 16 and the outer apply: the joins whose left side
// must keep a column.
bool IsOuterLeftKeeping(TSqlJoinType Kind) noexcept { return Kind == 16 || Kind == jtOuterApply; }

bool IsSelect(const TSqlNode* Node) noexcept { return Node && Node->FNodeType == TSqlNodeType::ntSelect; }

bool IsCrossInnerOrApply(TSqlJoinType Kind) noexcept {
  return Kind == jtCross || Kind == jtInner || Kind == jtCrossApply;
}

bool Contains(const std::vector<TSqlNode*>& List, const TSqlNode* Node) {
  return std::find(List.begin(), List.end(), Node) != List.end();
}

bool IsSubSelectKind(TSqlNodeType Kind) noexcept {
  return Kind == ntElement || Kind == ntExists || Kind == ntMultiset || Kind == ntScalarSubSelect;
}

// A union side must stay an alias (the visitor base's checked cast).
template <class T>
T* CheckedSide(TSqlNode* Node) {
  if (!Node) return nullptr;
  if (T* t = dynamic_cast<T*>(Node)) return t;
  throw Sys::EInvalidCast(u"Invalid class typecast");
}

// A select over nothing, an alias or a join, with no clause that filters,
// groups, orders, limits or decorates its rows.
bool IsBareSelect(const TSqlSelect* Select) {
  const TSqlNode* from = Select->FFrom;
  if (from && !dynamic_cast<const TSqlAlias*>(from) && from->FNodeType != ntJoin) return false;
  return !Select->FWhere && Select->FGroupBy.empty() && Select->FOrderBy.empty() && !Select->FLimitIsUsed &&
         !Select->FPrefix && !Select->FPostfix && !Select->FIsDistinct;
}

bool IsRowNumber(const TSqlNode* Node) {
  return Node && Node->FNodeType == ntAny &&
         static_cast<const TSqlAnyNode*>(Node)->FFormat == EliminatorsMsg::SRowNumber;
}

// A select that numbers its rows (Oracle's ROWNUM) in one of its columns,
// or counts them in its where (a first-rows limit whose number column
// nothing reads is gone by now, but its ROWNUM condition still counts the
// rows in the order they come).
bool NumbersRows(const TSqlSelect* Select, TDictionary* NodeList, TCustomLinqCompiler* Compiler) {
  for (const TSqlColumn* c : Select->FRow->FColumns.FItems)
    if (c && IsRowNumber(c->FExpression)) return true;
  if (!Select->FWhere) return false;
  std::vector<TSqlNode*> found;
  TSqlGather::Gather(NodeList, Compiler, found, [](TSqlNode* n) { return IsRowNumber(n); }, Select->FWhere);
  return !found.empty();
}

TDictionary* RequireNodeList(const TSqlNode* Node, const char16_t* Text) {
  TDictionary* list = Node ? Node->TreeNodeList() : nullptr;
  SYS_ASSERT_MSG(list != nullptr, Text);
  return list;
}

// Makes the pass, runs Body on it and frees it on every exit; the answer
// carries the node list.
template <class V, class F, class... A>
TSqlNode* RunPass(TDictionary* List, TCustomLinqCompiler* Compiler, F&& Body, A... Args) {
  auto visitor = std::unique_ptr<V>(Sys::Make<V>(List, Compiler, Args...));
  TSqlNode* result = Body(*visitor);
  if (result) result->SetTreeNodeList(List);
  return result;
}

// A lifter over the tree under Node, which is also its top node.
template <class V>
TSqlNode* RunLifter(TDictionary* List, TCustomLinqCompiler* Compiler, TSqlNode* Node, bool& Modified) {
  return RunPass<V>(
      List, Compiler,
      [&](V& v) {
        TSqlNode* result = v.Visit(Node);
        Modified = v.FModified;
        return result;
      },
      Node);
}

}  // namespace EliminatorsDetail

// -------------------------------------------------- TSqlColumnsEliminator

TSqlNode* TSqlColumnsEliminator::Process(TSqlNode* Node, TCustomLinqCompiler* Compiler) {
  using namespace EliminatorsDetail;
  TDictionary* list = RequireNodeList(Node, EliminatorsMsg::SColumnsNoTreeNodeList);
  return RunPass<TSqlColumnsEliminator>(list, Compiler, [&](TSqlColumnsEliminator& v) {
    TSqlAccessibleColumnGather::Gather(list, Compiler, v.FUsedColumns, Node);
    return v.Visit(Node);
  });
}

TSqlNode* TSqlColumnsEliminator::VisitJoin(TSqlJoin* Node) {
  using namespace EliminatorsDetail;
  if (!IsOuterLeftKeeping(Node->FJoinType)) return TSqlVisitor::VisitJoin(Node);
  {
    TKeep<bool> keep(FLeftOfOuter, true);
    Node->FLeft = VisitSource(Node->FLeft);
  }
  {
    TKeep<bool> keep(FLeftOfOuter, false);
    Node->FRight = VisitSource(Node->FRight);
  }
  Node->FCondition = VisitExpression(Node->FCondition);
  return Node;
}

TSqlNode* TSqlColumnsEliminator::VisitAlias(TSqlAlias* Node) {
  using namespace EliminatorsDetail;
  // Only the alias itself stands left of the outer join, not what lies
  // below it.
  const bool leftOfOuter = FLeftOfOuter;
  const int before = Node->FRow ? Node->FRow->FColumns.Count() : 0;
  TSqlNode* result;
  {
    TKeep<bool> keep(FLeftOfOuter, false);
    result = TSqlVisitor::VisitAlias(Node);
  }
  if (leftOfOuter && before > 0 && Node->FRow && Node->FRow->FColumns.Count() == 0) {
    TSqlConstant* null = FCompiler->SqlFactory()->TypedLiteralNull(TNodeDataType::StringType());
    auto* dummy = NewNode<TSqlColumn>(FNodeList, Sys::String(EliminatorsMsg::SDummyColumn), null);
    dummy->SetAlias(Node);
    Node->FRow->FColumns.Add(dummy);
  }
  return result;
}

TSqlNode* TSqlColumnsEliminator::VisitRow(TSqlRow* Node) {
  using namespace EliminatorsDetail;
  TSqlColumns& columns = Node->FColumns;
  for (int i = columns.Count() - 1; i >= 0; --i) {
    TSqlColumn* c = columns.Get(i);
    if (!Contains(FUsedColumns, c))
      columns.Delete(i);
    else if (c)
      c->SetExpression(VisitExpression(c->FExpression));
  }
  return Node;
}

// --------------------------------------------------- TSqlSelectEliminator

TSqlNode* TSqlSelectEliminator::Process(TSqlNode* Node, TCustomLinqCompiler* Compiler) {
  using namespace EliminatorsDetail;
  TDictionary* list = RequireNodeList(Node, EliminatorsMsg::SSelectNoTreeNodeList);
  return RunPass<TSqlSelectEliminator>(list, Compiler, [&](TSqlSelectEliminator& v) {
    TSqlGather::Gather(list, Compiler, v.FChildColumnRefs,
                       [](TSqlNode* n) { return n->FNodeType == ntColumnRef; }, Node);
    return v.Visit(Node);
  });
}

bool TSqlSelectEliminator::IsEliminable(const TSqlSelect* Select) {
  using namespace EliminatorsDetail;
  return IsBareSelect(Select) && IsSimpleColumnExpressions(Select);
}

bool TSqlSelectEliminator::IsRemovable(const TSqlSelect* Select) const {
  using namespace EliminatorsDetail;
  if (!IsBareSelect(Select)) return false;
  const std::vector<TSqlColumn*>& columns = Select->FRow->FColumns.FItems;
  if (columns.empty()) return true;
  if (columns.size() > 1) return false;
  return std::none_of(FChildColumnRefs.begin(), FChildColumnRefs.end(), [&](TSqlNode* n) {
    return static_cast<TSqlColumnRef*>(n)->FColumn == columns.front();
  });
}

TSqlSelect* TSqlSelectEliminator::EmptySelect() {
  using namespace EliminatorsDetail;
  return NewNode<TSqlSelect>(FNodeList, NewNode<TSqlNopNode>(FNodeList, TNodeDataType::StringType()), nullptr);
}

TSqlNode* TSqlSelectEliminator::Eliminate(TSqlSelect* Select) {
  using namespace EliminatorsDetail;
  TSqlNode* source = Select->FFrom;
  const bool top = Select == FTopSelect;
  // The outermost select over a table or a join is what the query selects.
  if (top && !(source && (source->FNodeType == ntSelect || source->FNodeType == ntUnion))) return Select;
  // Each column of the select reads one column of its source.
  std::unordered_map<TSqlColumn*, TSqlColumn*> through;
  for (TSqlColumn* c : Select->FRow->FColumns.FItems)
    if (c) through.emplace(c, static_cast<TSqlColumnRef*>(c->FExpression)->FColumn);
  for (TSqlNode* n : FChildColumnRefs) {
    auto* ref = static_cast<TSqlColumnRef*>(n);
    auto it = through.find(ref->FColumn);
    if (it == through.end()) continue;
    TSqlColumn* passed = it->first;
    TSqlColumn* target = it->second;
    if (!passed->FAliasName.IsEmpty()) target->SetAliasName(passed->FAliasName);
    ref->SetColumn(target);
  }
  if (top) static_cast<TSqlAlias*>(source)->SetSelection(Select->FSelection);
  return source;
}

TSqlNode* TSqlSelectEliminator::VisitAlias(TSqlAlias* Node) {
  using namespace EliminatorsDetail;
  if (!FTopSelect && Node->FNodeType == ntSelect) FTopSelect = static_cast<TSqlSelect*>(Node);
  TSqlNode* result = TSqlVisitor::VisitAlias(Node);
  auto* select = dynamic_cast<TSqlSelect*>(result);
  if (!select || !IsEliminable(select)) return result;
  TSqlNode* replacement = Eliminate(select);
  if (replacement != select && replacement && replacement->FNodeType == ntSelect)
    replacement = TSqlResultColumnsEliminator::Process(replacement, FCompiler);
  return replacement;
}

TSqlNode* TSqlSelectEliminator::VisitJoin(TSqlJoin* Node) {
  using namespace EliminatorsDetail;
  TSqlNode* left = VisitSource(Node->FLeft);
  TSqlNode* right = VisitSource(Node->FRight);
  Node->FCondition = VisitExpression(Node->FCondition);
  const TSqlJoinType kind = Node->FJoinType;
  if (left && right) {
    Node->FLeft = left;
    Node->FRight = right;
    // A select that holds nothing anyone reads, left over on the left of an
    // outer apply, gives its place to this join's left side.
    if (IsCrossInnerOrApply(kind) && right->FNodeType == ntJoin) {
      auto* apply = static_cast<TSqlJoin*>(right);
      auto* inner = dynamic_cast<TSqlSelect*>(apply->FLeft);
      if (IsOuterLeftKeeping(apply->FJoinType) && inner && IsRemovable(inner)) {
        apply->SetLeft(left);
        return apply;
      }
    }
    return Node;
  }
  if (!IsCrossInnerOrApply(kind))
    return NewNode<TSqlJoin>(FNodeList, kind, left ? left : EmptySelect(), right ? right : EmptySelect(),
                             Node->FCondition);
  TSqlNode* remaining = left ? left : right;
  if (!remaining) return EmptySelect();
  // The side that vanished was a select over nothing: a condition would
  // have nothing left to join.
  if (Node->FCondition) throw ELINQException(ClassType(), EliminatorsMsg::SInvalidJoin);
  return remaining;
}

TSqlNode* TSqlSelectEliminator::VisitSubSelect(TSqlSubSelect* Node) {
  using namespace EliminatorsDetail;
  TKeep<TSqlSelect*> keep(FTopSelect, nullptr);
  return TSqlVisitor::VisitSubSelect(Node);
}

TSqlNode* TSqlSelectEliminator::VisitUnion(TSqlUnion* Node) {
  using namespace EliminatorsDetail;
  TKeep<TSqlSelect*> keep(FTopSelect, nullptr);
  Node->FLeft = CheckedSide<TSqlAlias>(Visit(Node->FLeft));
  FTopSelect = nullptr;
  Node->FRight = CheckedSide<TSqlSelect>(Visit(Node->FRight));
  FTopSelect = nullptr;
  Node->FRow = CheckedSide<TSqlRow>(Visit(Node->FRow));
  Node->FSelection = VisitExpression(Node->FSelection);
  return Node;
}

// -------------------------------------------- TSqlResultColumnsEliminator

TSqlNode* TSqlResultColumnsEliminator::Process(TSqlNode* Node, TCustomLinqCompiler* Compiler) {
  using namespace EliminatorsDetail;
  TDictionary* list = RequireNodeList(Node, EliminatorsMsg::SResultColumnsNoTreeNodeList);
  return RunPass<TSqlResultColumnsEliminator>(list, Compiler, [&](TSqlResultColumnsEliminator& v) -> TSqlNode* {
    auto* select = dynamic_cast<TSqlSelect*>(Node);
    if (!select || !select->FSelection || select->FSelection->FNodeType == ntNop) return Node;
    TSqlAccessibleColumnGather::Gather(list, Compiler, v.FUsedColumns, select->FSelection);
    TSqlColumns& columns = select->FRow->FColumns;
    for (int i = columns.Count() - 1; i >= 0; --i)
      if (!Contains(v.FUsedColumns, columns.Get(i))) columns.Delete(i);
    return select;
  });
}

// ------------------------------------------------------------- TSqlLifter

TSqlNode* TSqlLifter::VisitSelect(TSqlSelect* Node) {
  TSqlVisitor::VisitSelect(Node);
  Lift(Node);
  return Node;
}

bool TSqlLifter::IsBlockingJoin(const TSqlNode* Node) noexcept {
  using namespace EliminatorsDetail;
  if (!Node || Node->FNodeType != ntJoin) return false;
  switch (static_cast<const TSqlJoin*>(Node)->FJoinType) {
    case jtLeft: case jtRight: case 16: case jtLeftOuter: case jtOuterApply: case jtFull: return true;
    default: return false;
  }
}

std::vector<TSqlNode*> TSqlLifter::PathTo(TSqlSelect* Select, TSqlNode* Expression) {
  std::vector<TSqlNode*> external;
  TGatherExternalColumnRefAliases::Gather(FNodeList, FCompiler, external, Expression);
  std::vector<TSqlAlias*> aliases;
  for (TSqlNode* n : external) aliases.push_back(static_cast<TSqlAlias*>(n));
  std::vector<TSqlNode*> path;
  TGetPathToTopAlias::Gather(FNodeList, FCompiler, path, aliases, Select, FTopNode);
  return path;
}

// -------------------------------------------------------- TSqlWhereLifter

TSqlNode* TSqlWhereLifter::Process(TSqlNode* Node, TCustomLinqCompiler* Compiler, bool& Modified) {
  using namespace EliminatorsDetail;
  TDictionary* list = RequireNodeList(Node, EliminatorsMsg::SWhereNoTreeNodeList);
  Modified = false;
  // A limit on the whole query counts the rows its where lets through.
  if (IsSelect(Node) && static_cast<TSqlSelect*>(Node)->FLimitIsUsed) return Node;
  return RunLifter<TSqlWhereLifter>(list, Compiler, Node, Modified);
}

void TSqlWhereLifter::Lift(TSqlSelect* Select) {
  using namespace EliminatorsDetail;
  if (!Select->FWhere) return;
  const std::vector<TSqlNode*> path = PathTo(Select, Select->FWhere);
  TSqlSelect* target = Select;
  // A where condition filters the rows of the select it stands in before
  // grouping, DISTINCT or a limit count them: it may move into such a
  // select, never past it.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    TSqlNode* n = *it;
    if (IsSelect(n)) {
      target = static_cast<TSqlSelect*>(n);
      if (target->FIsDistinct || target->FLimitIsUsed || target->FPrefix || target->FPostfix ||
          !target->FGroupBy.empty())
        break;
    } else if (IsSubSelectKind(n->FNodeType) || n->FNodeType == ntUnion || IsBlockingJoin(n)) {
      break;
    }
  }
  if (target == Select) return;
  TSqlExpression* where =
      TSqlMemberResolver::RebindColumnRefs(FNodeList, FCompiler, false, Select->FWhere, target, FTopNode);
  target->FWhere = target->FWhere ? FCompiler->SqlFactory()->Binary(ntAnd, target->FWhere, where) : where;
  Select->FWhere = nullptr;
  FModified = true;
}

// ------------------------------------------------------ TSqlOrderByLifter

TSqlNode* TSqlOrderByLifter::Process(TSqlNode* Node, TCustomLinqCompiler* Compiler, bool& Modified) {
  using namespace EliminatorsDetail;
  TDictionary* list = RequireNodeList(Node, EliminatorsMsg::SOrderByNoTreeNodeList);
  Modified = false;
  return RunLifter<TSqlOrderByLifter>(list, Compiler, Node, Modified);
}

TSqlNode* TSqlOrderByLifter::VisitSubSelect(TSqlSubSelect* Node) {
  using namespace EliminatorsDetail;
  TSqlNode* result = TSqlLifter::VisitSubSelect(Node);
  TSqlSelect* select = Node->FSelect;
  // A limit left for the formatter to write (LIMIT n) picks rows by the
  // ordering as much as a TOP does.
  if (Node->FNodeType == ntScalarSubSelect && select && !select->FOrderBy.empty() && !select->FPrefix &&
      !select->FPostfix && !select->FLimitIsUsed) {
    select->FOrderBy.clear();
    FModified = true;
  }
  return result;
}

void TSqlOrderByLifter::Lift(TSqlSelect* Select) {
  using namespace EliminatorsDetail;
  if (Select->FOrderBy.empty()) return;
  std::vector<TSqlNode*> items;
  for (TSqlOrderExpression* o : Select->FOrderBy) items.push_back(o->FExpression);
  auto* all = NewNode<TSqlAnyNode>(FNodeList, TNodeDataType::UnknownType(), Sys::String(u"*"), std::move(items));
  const std::vector<TSqlNode*> path = PathTo(Select, all);
  TSqlSelect* target = Select;
  // An ordering moves from a select into the select over it, straight or
  // through the joins of that select's source, and only where the outer
  // select neither groups nor numbers its rows and the inner one neither
  // drops nor counts rows. A join, of any kind, keeps no order of its
  // sides' rows, so an ordering left below one would be lost: it moves past
  // every join (it filters nothing, unlike a where condition).
  for (std::size_t i = path.size() >= 2 ? path.size() - 1 : 0; i-- > 0;) {
    TSqlNode* parent = path[i];
    TSqlNode* child = path[i + 1];
    if (IsSubSelectKind(parent->FNodeType) || parent->FNodeType == ntUnion) break;
    if (!IsSelect(parent)) continue;
    if (!IsSelect(child) && child->FNodeType != ntJoin) break;
    auto* outer = static_cast<TSqlSelect*>(parent);
    TSqlSelect* inner = target;
    if (inner->FIsDistinct || inner->FLimitIsUsed || inner->FPrefix || inner->FPostfix || !outer->FGroupBy.empty() ||
        NumbersRows(outer, FNodeList, FCompiler))
      break;
    target = outer;
  }
  if (target == Select) return;
  std::vector<TSqlOrderExpression*> order = target->FOrderBy;
  const std::size_t own = order.size();
  for (TSqlOrderExpression* o : Select->FOrderBy) {
    TSqlExpression* e =
        TSqlMemberResolver::RebindColumnRefs(FNodeList, FCompiler, false, o->FExpression, target, FTopNode);
    // An item the target already orders by adds nothing.
    const bool already =
        e->FNodeType == ntColumnRef && std::any_of(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(own),
                                                   [&](TSqlOrderExpression* t) {
                                                     return static_cast<TSqlColumnRef*>(e)->Equals(t->FExpression);
                                                   });
    if (!already) order.push_back(NewNode<TSqlOrderExpression>(FNodeList, o->FOrderType, e));
  }
  target->FOrderBy = std::move(order);
  Select->FOrderBy.clear();
  FModified = true;
}

}  // namespace Ferrin
