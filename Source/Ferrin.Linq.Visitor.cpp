// The SQL visitor base: dispatch by node kind, the default traversal, the
// readable node texts of error messages, and the shared gatherer,
// replacers, copier and marker.
#include "Ferrin.Linq.Visitor.h"

#include <algorithm>
#include <unordered_set>

#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Values.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace VisitorMsg {
constexpr const char16_t* SInvalidNodeType = u"Invalid node type\r\n%s";
constexpr const char16_t* SInvalidSubSelect = u"Invalid sub-select node type: %d";
constexpr const char16_t* SNoTreeNodeList = u"TSqlNodeMarker.Mark: the node does not have a TreeNodeList";
}  // namespace VisitorMsg

namespace {

// The checked cast of a visit's answer: nil passes, a node of another class
// raises the platform's invalid-cast error.
template <class T>
T* Checked(TSqlNode* Node) {
  if (!Node) return nullptr;
  if (T* t = dynamic_cast<T*>(Node)) return t;
  throw Sys::EInvalidCast(u"Invalid class typecast");
}

// The kinds here must match the cases of TSqlVisitor::VisitAlias. A kind added here alone would
// reach that method's default and come back with none of its children visited.
bool IsAliasKind(TSqlNodeType Kind) noexcept {
  return Kind == TSqlNodeType::ntSelect || Kind == TSqlNodeType::ntTable || Kind == TSqlNodeType::ntUnion;
}

// These four kinds share the class TSqlSubSelect, and both Dispatch and the duplicator cast on the
// strength of this test. VisitSubSelect switches over the same four and throws for anything else,
// so a new kind has to be added in both places.
bool IsSubSelectKind(TSqlNodeType Kind) noexcept {
  using enum TSqlNodeType;
  return Kind == ntElement || Kind == ntExists || Kind == ntMultiset || Kind == ntScalarSubSelect;
}

// The unary kinds that Visit sends to VisitUnary (a cast or treat node is
// not among them).
bool IsVisitedUnaryKind(TSqlNodeType Kind) noexcept {
  // CopyNode tests TSqlUnary::IsUnaryKind directly, so a cast or treat node can be duplicated
  // although Dispatch has no branch for it.
  return TSqlUnary::IsUnaryKind(Kind) && Kind != TSqlNodeType::ntCast && Kind != TSqlNodeType::ntTreat;
}

// Marked noreturn because Dispatch and CopyNode end their switches with this call and have no
// return statement after it.
[[noreturn]] void InvalidNodeType(const TSqlVisitor* Visitor, const TSqlNode* Node) {
  throw CreateFmt<ELINQException>(Visitor->ClassType(), VisitorMsg::SInvalidNodeType, Node->ClassName());
}

}  // namespace

// ------------------------------------------------------------ TSqlVisitor

template <class F>
auto TSqlVisitor::WithNodeText(const TSqlNode* Node, F&& Body) -> decltype(Body()) {
  // An entity error is caught by reference, extended and rethrown as the same object, so its class
  // and earlier text survive. Every nested Visit passes through here, so a failure deep in the
  // tree collects the text of each node on the way out, with the outermost node in front.
  // Exceptions of other classes pass through untouched.
  try {
    return Body();
  } catch (EBaseEntityException& e) {
    e.PrependText(NodeToString(Node));
    throw;
  }
}

// Visits one node and returns what the parent should hold in its place: the node itself, a
// replacement, or nil. Callers must store the answer, because that is how a replacer changes the
// tree.
TSqlNode* TSqlVisitor::Visit(TSqlNode* Node) {
  if (!Node) return nullptr;
  TSqlNode* result = WithNodeText(Node, [&] { return Dispatch(Node); });
  // A replacement takes over the alias name of the node it stands in for. An override that returns
  // before calling this method, as TSqlReplacer::Visit does on a hit, skips this step.
  if (result) result->SetAliasName(Node->FAliasName);
  return result;
}

// Picks the Visit method by FNodeType alone. The static casts are unchecked, so a node's kind and
// its class must agree. The grouped kinds are tested first and therefore need no case in the
// switch, while a kind that matches neither a group nor a case ends in the invalid node type
// error.
TSqlNode* TSqlVisitor::Dispatch(TSqlNode* Node) {
  using enum TSqlNodeType;
  const TSqlNodeType k = Node->FNodeType;
  if (IsAliasKind(k)) return VisitAlias(static_cast<TSqlAlias*>(Node));
  if (IsSubSelectKind(k)) return VisitSubSelect(static_cast<TSqlSubSelect*>(Node));
  if (TSqlBinary::IsBinaryKind(k)) return VisitBinary(static_cast<TSqlBinary*>(Node));
  if (IsVisitedUnaryKind(k)) return VisitUnary(static_cast<TSqlUnary*>(Node));
  switch (k) {
    case ntAggregation: return VisitAggregation(static_cast<TSqlAggregation*>(Node));
    case ntAliasRef: return VisitAliasRef(static_cast<TSqlAliasRef*>(Node));
    case ntAny: return VisitAnyNode(static_cast<TSqlAnyNode*>(Node));
    case ntColumn: return VisitColumn(static_cast<TSqlColumn*>(Node));
    case ntColumnRef: return VisitColumnRef(static_cast<TSqlColumnRef*>(Node));
    case ntExprSet: return VisitExprSet(static_cast<TSqlExprSet*>(Node));
    case ntFunctionCall: return VisitFunctionCall(static_cast<TSqlFunctionCall*>(Node));
    case ntGrouping: return VisitGrouping(static_cast<TSqlGrouping*>(Node));
    case ntIn: return VisitIn(static_cast<TSqlIn*>(Node));
    case ntIncludeScope: return VisitScope(static_cast<TSqlScope*>(Node));
    case ntJoin: return VisitJoin(static_cast<TSqlJoin*>(Node));
    case ntLike: return VisitLike(static_cast<TSqlLike*>(Node));
    case ntLink: return VisitLink(static_cast<TSqlLink*>(Node));
    case ntMember: return VisitMember(static_cast<TSqlMember*>(Node));
    case ntMemberAssign: return VisitMemberAssign(static_cast<TSqlMemberAssign*>(Node));
    case ntMethodCall: return VisitMethodCall(static_cast<TSqlMethodCall*>(Node));
    case ntNew: return VisitNew(static_cast<TSqlNew*>(Node));
    case ntNop: return VisitNop(static_cast<TSqlNopNode*>(Node));
    case ntParameter: return VisitParameter(static_cast<TSqlParameterNode*>(Node));
    case ntRow: return VisitRow(static_cast<TSqlRow*>(Node));
    case ntSearchedCase: return VisitSearchedCase(static_cast<TSqlCase*>(Node));
    case ntSimpleCase: return VisitSimpleCase(static_cast<TSqlCase*>(Node));
    case ntConstant: return VisitConstant(static_cast<TSqlConstant*>(Node));
    default: InvalidNodeType(this, Node);
  }
}

// Used for slots that hold expressions. A visitor that answers with a node of another class causes
// an invalid-cast error here, before the parent's slot is written.
TSqlExpression* TSqlVisitor::VisitExpression(TSqlExpression* Node) {
  if (!Node) return nullptr;
  return Checked<TSqlExpression>(Visit(Node));
}

// The source must still be an alias after the visit, so a replacement of any other class raises
// the cast error. TSqlReplaceAlias overrides this method to leave some sources alone.
TSqlNode* TSqlVisitor::VisitAggregation(TSqlAggregation* Node) {
  Node->FSource = Checked<TSqlAlias>(Visit(Node->FSource));
  Node->FExpression = VisitExpression(Node->FExpression);
  return Node;
}

TSqlNode* TSqlVisitor::VisitAlias(TSqlAlias* Node) {
  switch (Node->FNodeType) {
    case TSqlNodeType::ntSelect: return VisitSelect(static_cast<TSqlSelect*>(Node));
    case TSqlNodeType::ntTable: return VisitTable(static_cast<TSqlTable*>(Node));
    case TSqlNodeType::ntUnion: return VisitUnion(static_cast<TSqlUnion*>(Node));
    default: return Node;
  }
}

// The list may mix expressions with other nodes, so the items go through Visit without a class
// check.
TSqlNode* TSqlVisitor::VisitAnyNode(TSqlAnyNode* Node) {
  for (TSqlNode*& item : Node->FList) item = Visit(item);
  return Node;
}

TSqlNode* TSqlVisitor::VisitBinary(TSqlBinary* Node) {
  Node->SetLeft(VisitExpression(Node->Left()));
  Node->SetRight(VisitExpression(Node->Right()));
  return Node;
}

TSqlNode* TSqlVisitor::VisitColumn(TSqlColumn* Node) {
  Node->SetExpression(VisitExpression(Node->FExpression));
  return Node;
}

// The four sub-select kinds do the same by default. They are separate methods so that a descendant
// can treat one kind differently, or override VisitSubSelect to catch them all.
TSqlNode* TSqlVisitor::VisitElement(TSqlSubSelect* Node) {
  Node->SetSelect(VisitSubSelectQuery(Node->FSelect));
  return Node;
}

TSqlNode* TSqlVisitor::VisitExists(TSqlSubSelect* Node) {
  Node->SetSelect(VisitSubSelectQuery(Node->FSelect));
  return Node;
}

TSqlNode* TSqlVisitor::VisitMultiset(TSqlSubSelect* Node) {
  Node->SetSelect(VisitSubSelectQuery(Node->FSelect));
  return Node;
}

TSqlNode* TSqlVisitor::VisitScalarSubSelect(TSqlSubSelect* Node) {
  Node->SetSelect(VisitSubSelectQuery(Node->FSelect));
  return Node;
}

TSqlNode* TSqlVisitor::VisitExprSet(TSqlExprSet* Node) {
  for (TSqlExpression*& e : Node->FExpressions) e = VisitExpression(e);
  return Node;
}

TSqlNode* TSqlVisitor::VisitGrouping(TSqlGrouping* Node) {
  Node->FKey = VisitExpression(Node->FKey);
  Node->FGroup = VisitExpression(Node->FGroup);
  return Node;
}

TSqlNode* TSqlVisitor::VisitIn(TSqlIn* Node) {
  Node->FExpr = VisitExpression(Node->FExpr);
  for (TSqlExpression*& e : Node->FValues) e = VisitExpression(e);
  return Node;
}

TSqlNode* TSqlVisitor::VisitScope(TSqlScope* Node) {
  Node->FChild = Visit(Node->FChild);
  return Node;
}

// Both sides are visited before the condition, so a visitor meets the sources before the
// expressions that compare their columns.
TSqlNode* TSqlVisitor::VisitJoin(TSqlJoin* Node) {
  Node->FLeft = VisitSource(Node->FLeft);
  Node->FRight = VisitSource(Node->FRight);
  Node->FCondition = VisitExpression(Node->FCondition);
  return Node;
}

TSqlNode* TSqlVisitor::VisitLike(TSqlLike* Node) {
  Node->FLikeExpression = VisitExpression(Node->FLikeExpression);
  Node->FPattern = VisitExpression(Node->FPattern);
  Node->FEscape = VisitExpression(Node->FEscape);
  return Node;
}

// The default traversal enters just the key expressions. The link's expression, expansion and
// translated select are not visited here, though the duplicator and the marker do follow the
// expansion and the translated select.
TSqlNode* TSqlVisitor::VisitLink(TSqlLink* Node) {
  for (TSqlExpression*& e : Node->FKeyExpressions) e = VisitExpression(e);
  return Node;
}

TSqlNode* TSqlVisitor::VisitMember(TSqlMember* Node) {
  Node->FExpression = VisitExpression(Node->FExpression);
  return Node;
}

TSqlNode* TSqlVisitor::VisitMemberAssign(TSqlMemberAssign* Node) {
  Node->SetExpression(VisitExpression(Node->FExpression));
  return Node;
}

TSqlNode* TSqlVisitor::VisitMethodCall(TSqlMethodCall* Node) {
  Node->FObj = VisitExpression(Node->FObj);
  for (TSqlExpression*& e : Node->FArguments) e = VisitExpression(e);
  return Node;
}

// Member assignments are not passed to Visit themselves; only their expressions are. An override
// of VisitMemberAssign or a TSqlGather comparison therefore does not see the assignments of a new
// node through this path.
TSqlNode* TSqlVisitor::VisitNew(TSqlNew* Node) {
  for (TSqlExpression*& e : Node->FArgs) {
    TSqlExpression* v = VisitExpression(e);
    if (v != e) e = v;
  }
  for (TSqlMemberAssign* m : Node->FMembers)
    if (m) m->SetExpression(VisitExpression(m->FExpression));
  return Node;
}

// Goes straight to each column's expression, so VisitColumn is not called for the columns of a
// row. Descendants that need the column itself, such as TSqlAccessibleColumnGather and
// TSqlColumnRefReplacer, override this method.
TSqlNode* TSqlVisitor::VisitRow(TSqlRow* Node) {
  for (TSqlColumn* c : Node->FColumns.FItems)
    if (c) c->SetExpression(VisitExpression(c->FExpression));
  return Node;
}

// FExpression is visited after the branches here but before them in VisitSimpleCase. The order
// shows in the result of a gatherer, whose list follows the order of visiting.
TSqlNode* TSqlVisitor::VisitSearchedCase(TSqlCase* Node) {
  for (TSqlWhen* w : Node->FWhens) {
    w->FMatchExpression = VisitExpression(w->FMatchExpression);
    w->SetValue(VisitExpression(w->FValueExpression));
  }
  Node->FExpression = VisitExpression(Node->FExpression);
  return Node;
}

TSqlNode* TSqlVisitor::VisitSimpleCase(TSqlCase* Node) {
  Node->FExpression = VisitExpression(Node->FExpression);
  for (TSqlWhen* w : Node->FWhens) {
    w->FMatchExpression = VisitExpression(w->FMatchExpression);
    w->SetValue(VisitExpression(w->FValueExpression));
  }
  return Node;
}

// The selection is visited last and apart from the clauses. This split lets an override reuse
// VisitSelectClauses and decide for itself what happens to the selection, as
// TSqlAccessibleColumnGather and TGetPathToAlias do.
TSqlNode* TSqlVisitor::VisitSelect(TSqlSelect* Node) {
  VisitSelectClauses(Node);
  if (Node->FSelection) Node->SetSelection(VisitExpression(Node->FSelection));
  return Node;
}

// Starts with the source, so the aliases that the other clauses refer to are met first. The row
// comes at the end, and the selection is left to the caller.
TSqlNode* TSqlVisitor::VisitSelectClauses(TSqlSelect* Node) {
  Node->FFrom = VisitSource(Node->FFrom);
  Node->FWhere = VisitExpression(Node->FWhere);
  for (TSqlExpression*& e : Node->FGroupBy) {
    TSqlExpression* v = VisitExpression(e);
    if (v != e) e = v;
  }
  // Order expressions stay in place and are not passed to Visit; just the expression inside each
  // one can be replaced.
  for (TSqlOrderExpression* o : Node->FOrderBy)
    if (o) o->SetExpression(VisitExpression(o->FExpression));
  Node->FLimitStart = VisitExpression(Node->FLimitStart);
  Node->FLimitCount = VisitExpression(Node->FLimitCount);
  // Prefix and postfix must remain TSqlAnyNode after the visit. A replacer that maps one of them
  // to another kind of expression raises the cast error.
  Node->FPostfix = Checked<TSqlAnyNode>(VisitExpression(Node->FPostfix));
  Node->FPrefix = Checked<TSqlAnyNode>(VisitExpression(Node->FPrefix));
  Node->FRow = Checked<TSqlRow>(Visit(Node->FRow));
  return Node;
}

// A sub-select can hold nothing but a select, so replacing its query with a table or a union
// raises the cast error.
TSqlSelect* TSqlVisitor::VisitSubSelectQuery(TSqlSelect* Node) { return Checked<TSqlSelect>(Visit(Node)); }

TSqlNode* TSqlVisitor::VisitSubSelect(TSqlSubSelect* Node) {
  switch (Node->FNodeType) {
    case TSqlNodeType::ntElement: return VisitElement(Node);
    case TSqlNodeType::ntExists: return VisitExists(Node);
    case TSqlNodeType::ntMultiset: return VisitMultiset(Node);
    case TSqlNodeType::ntScalarSubSelect: return VisitScalarSubSelect(Node);
    default:
      throw CreateFmt<ELINQException>(ClassType(), VisitorMsg::SInvalidSubSelect, static_cast<int>(Node->FNodeType));
  }
}

TSqlNode* TSqlVisitor::VisitFunctionCall(TSqlFunctionCall* Node) {
  Node->SetExpression(VisitExpression(Node->Argument()));
  return Node;
}

TSqlNode* TSqlVisitor::VisitUnary(TSqlUnary* Node) {
  Node->SetOperand(VisitExpression(Node->Operand()));
  return Node;
}

// The left arm may be any alias, including another union, while the right arm must be a select. A
// chain of three queries is therefore held as a union whose left arm is the union of the first
// two.
TSqlNode* TSqlVisitor::VisitUnion(TSqlUnion* Node) {
  Node->FLeft = Checked<TSqlAlias>(Visit(Node->FLeft));
  Node->FRight = Checked<TSqlSelect>(Visit(Node->FRight));
  Node->FRow = Checked<TSqlRow>(Visit(Node->FRow));
  Node->FSelection = VisitExpression(Node->FSelection);
  return Node;
}

// Tells whether every column of the select's row merely passes on another column. A missing or an
// empty row counts as simple; a nil column, a column without an expression, or any computed
// expression makes the answer false.
bool TSqlVisitor::IsSimpleColumnExpressions(const TSqlSelect* Select) {
  if (!Select->FRow) return true;
  for (const TSqlColumn* c : Select->FRow->FColumns.FItems)
    if (!c || !c->FExpression || c->FExpression->FNodeType != TSqlNodeType::ntColumnRef) return false;
  return true;
}

// Builds a short text for error messages, not SQL to be run. Operands are joined without
// parentheses, so the product of (a + b) and c reads 'a' + 'b' * 'c'. Nil gives an empty string,
// and a kind without a case gives its class name.
Sys::String TSqlVisitor::NodeToString(const TSqlNode* Node) {
  using enum TSqlNodeType;
  if (!Node) return {};
  // The cast is valid just for the binary kinds, so this helper may be called only from their
  // cases. The same holds for the unary helper and unary kinds.
  auto binary = [&](const char16_t* op) {
    auto* b = static_cast<const TSqlBinary*>(Node);
    return NodeToString(b->Left()) + op + NodeToString(b->Right());
  };
  auto unary = [&](const char16_t* prefix, const char16_t* suffix) {
    return prefix + NodeToString(static_cast<const TSqlUnary*>(Node)->Operand()) + suffix;
  };
  auto quoted = [](const Sys::String& s) { return u"'" + s + u"'"; };
  switch (Node->FNodeType) {
    case ntAdd: return binary(u" + ");
    case ntAnd: return binary(u" and ");
    case ntOr: return binary(u" or ");
    case ntSub: return binary(u" - ");
    case ntMul: return binary(u" * ");
    case ntDiv: return binary(u" / ");
    // The 2V variants print the same as the plain operators, so a message does not show which of
    // the two the tree held.
    case ntEQ:
    case ntEQ2V: return binary(u" = ");
    case ntNE:
    case ntNE2V: return binary(u" <> ");
    case ntLT: return binary(u" < ");
    case ntLE: return binary(u" <= ");
    case ntGT: return binary(u" > ");
    case ntGE: return binary(u" >= ");
    case ntAvg: return unary(u"avg(", u")");
    case ntCount: return unary(u"count(", u")");
    case ntMax: return unary(u"max(", u")");
    case ntMin: return unary(u"min(", u")");
    case ntSum: return unary(u"sum(", u")");
    case ntNegate: return unary(u"-", u"");
    case ntFunctionCall: {
      auto* f = static_cast<const TSqlFunctionCall*>(Node);
      return (f->FFunction == TSqlFunction::sfTrunc ? u"trunc(" : u"round(") + NodeToString(f->Argument()) + u")";
    }
    case ntNot:
    case ntNot2V: return unary(u"not ", u"");
    case ntColumn: return quoted(static_cast<const TSqlColumn*>(Node)->FName);
    case ntColumnRef: {
      auto* c = static_cast<const TSqlColumnRef*>(Node)->FColumn;
      return quoted(c ? c->FName : Sys::String());
    }
    case ntConstant: {
      TFRValue* v = static_cast<const TSqlConstant*>(Node)->FValue;
      return v ? v->ToString() : Sys::String();
    }
    // Gives the owning type's name, a dot and the member name when the metadata is a data member
    // with a known type, such as Person.Age. Otherwise it is the bare member name.
    case ntMember: {
      TMetaData* m = static_cast<const TSqlMember*>(Node)->FMetaDataMember;
      if (!m) return {};
      Sys::String prefix;
      if (auto* dm = dynamic_cast<TMetaDataMember*>(m); dm && dm->MetaType()) prefix = dm->MetaType()->Name() + u".";
      return prefix + m->Name();
    }
    case ntJoin: {
      auto* j = static_cast<const TSqlJoin*>(Node);
      return NodeToString(j->FLeft) + u" join " + NodeToString(j->FRight);
    }
    case ntTable: return quoted(static_cast<const TSqlTable*>(Node)->Name());
    // A select over a table or another select reads like its source, and a filter is appended: a
    // select from Orders where Id equals Ref gives 'Orders'.Where('Id' = 'Ref'). Other sources,
    // such as joins, are wrapped in From(...), and a select with no source starts with its class
    // name.
    case ntSelect: {
      auto* s = static_cast<const TSqlSelect*>(Node);
      Sys::String text;
      if (!s->FFrom)
        text = Node->ClassName();
      else if (s->FFrom->FNodeType == ntTable || s->FFrom->FNodeType == ntSelect)
        text = NodeToString(s->FFrom);
      else
        text = u"From(" + NodeToString(s->FFrom) + u")";
      if (s->FWhere) text = text + u".Where(" + NodeToString(s->FWhere) + u")";
      return text;
    }
    case ntUnion: {
      auto* u = static_cast<const TSqlUnion*>(Node);
      return NodeToString(u->FLeft) + u" union " + NodeToString(u->FRight);
    }
    default: return Node->ClassName();
  }
}

// ---------------------------------------------------------------- gathers

void TBaseGather::AddNode(TSqlNode* Node) {
  // Keeps the list free of duplicates by pointer and in the order of first sight. The list belongs
  // to the caller and is appended to, so nodes that were in it before the run take part in the
  // check. The search is linear.
  if (std::find(FList->begin(), FList->end(), Node) == FList->end()) FList->push_back(Node);
}

// Tests a node before its children, so parents precede their descendants in the list. A match does
// not stop the descent. Nodes that the default traversal steps over, such as the columns inside a
// row, are not offered to the comparison.
TSqlNode* TSqlGather::Visit(TSqlNode* Node) {
  if (Node && FCompare(Node)) AddNode(Node);
  return TBaseGather::Visit(Node);
}

// Appends to List without clearing it, so several trees can be gathered into one list by repeated
// calls.
void TSqlGather::Gather(TDictionary* NodeList, TCustomLinqCompiler* Compiler, std::vector<TSqlNode*>& List,
                        const TSqlGatherCompareFunction& Compare, TSqlNode* Node) {
  TSqlGather gather(NodeList, Compiler, &List, Compare);
  gather.Visit(Node);
}

// Records the column and then goes on into its expression, where further column references lead to
// the columns beneath it.
TSqlNode* TSqlAccessibleColumnGather::VisitColumn(TSqlColumn* Node) {
  AddNode(Node);
  return TBaseGather::VisitColumn(Node);
}

// Reading a column is what makes it count. Following the reference to its column, and from there
// through VisitColumn into that column's expression, collects the whole chain: if an outer column
// reads one of an inner select, which reads one of a table, all three are listed.
TSqlNode* TSqlAccessibleColumnGather::VisitColumnRef(TSqlColumnRef* Node) {
  Visit(Node->FColumn);
  return Node;
}

TSqlNode* TSqlAccessibleColumnGather::VisitRow(TSqlRow* Node) {
  // A select's row offers columns; only what reads them makes them count.
  // The rows of tables and unions count whole.
  if (Node->FParent && Node->FParent->FNodeType == TSqlNodeType::ntSelect) return Node;
  for (TSqlColumn* c : Node->FColumns.FItems) Visit(c);
  return Node;
}

// The row is visited explicitly, which brings in every column of the table whether or not
// something refers to it.
TSqlNode* TSqlAccessibleColumnGather::VisitTable(TSqlTable* Node) {
  Visit(Node->FRow);
  return Node;
}

TSqlNode* TSqlAccessibleColumnGather::VisitSubSelect(TSqlSubSelect* Node) {
  // A sub-select starts a scope of its own. With FOuterAlias cleared, its select counts as
  // outermost in VisitSelect and keeps its selection; otherwise the selection would be replaced by
  // a nop. The saved alias is put back on both the normal and the failing path.
  TSqlAlias* saved = FOuterAlias;
  FOuterAlias = nullptr;
  try {
    TBaseGather::VisitSubSelect(Node);
  } catch (...) {
    FOuterAlias = saved;
    throw;
  }
  FOuterAlias = saved;
  return Node;
}

namespace {
// The selection of an inner select or union: nothing reads it any more.
TSqlExpression* NopFor(TDictionary* NodeList, TSqlExpression* Selection) {
  // The nop keeps the data type of the selection it displaces, so code that asks the select for
  // its type still gets the same answer.
  if (!Selection) return nullptr;
  return NewNode<TSqlNopNode>(NodeList, Selection->GetNodeDataType());
}
}  // namespace

// This gatherer also changes the tree. The first select met becomes the outer one and its
// selection is visited; selects below it lose theirs to a nop. Run it when the inner selections
// are no longer needed.
TSqlNode* TSqlAccessibleColumnGather::VisitSelect(TSqlSelect* Node) {
  const bool outer = FOuterAlias == nullptr;
  if (outer) FOuterAlias = Node;
  VisitSelectClauses(Node);
  if (!Node->FSelection) return Node;
  // A distinct select keeps its selection even when it is an inner one, because the selected
  // columns decide which rows are duplicates. Dropping one of them could change the number of
  // rows.
  if (outer || Node->FIsDistinct)
    Node->SetSelection(VisitExpression(Node->FSelection));
  else
    Node->SetSelection(NopFor(FNodeList, Node->FSelection));
  return Node;
}

// In a UNION ALL both arms are treated as inner, so their selections become nops. In a plain UNION
// each arm is treated as outermost and keeps its selection, because the compared columns decide
// which rows are merged.
TSqlNode* TSqlAccessibleColumnGather::VisitUnion(TSqlUnion* Node) {
  TSqlAlias* saved = FOuterAlias;
  // Taken before the arms are visited, because FOuterAlias changes on the way and can no longer
  // tell whether this union was the outermost alias.
  const bool noOuter = saved == nullptr;
  try {
    if (noOuter && Node->FAll) FOuterAlias = Node;
    if (!Node->FAll) FOuterAlias = nullptr;
    Node->FLeft = Checked<TSqlAlias>(Visit(Node->FLeft));
    // Cleared a second time because a select in the left arm has set FOuterAlias to itself.
    // Without this the right arm would be taken for an inner select and lose its selection.
    if (!Node->FAll) FOuterAlias = nullptr;
    Node->FRight = Checked<TSqlSelect>(Visit(Node->FRight));
    Node->FRow = Checked<TSqlRow>(Visit(Node->FRow));
    Node->FSelection = noOuter ? VisitExpression(Node->FSelection) : NopFor(FNodeList, Node->FSelection);
  } catch (...) {
    FOuterAlias = saved;
    throw;
  }
  FOuterAlias = saved;
  return Node;
}

void TSqlAccessibleColumnGather::Gather(TDictionary* NodeList, TCustomLinqCompiler* Compiler,
                                        std::vector<TSqlNode*>& List, TSqlNode* Node) {
  TSqlAccessibleColumnGather gather(NodeList, Compiler, &List);
  gather.Visit(Node);
}

TSqlNode* TGatherExternalColumnRefAliases::VisitColumnRef(TSqlColumnRef* Node) {
  // Records the alias that owns the column and does not follow the column further. References
  // without a column or an alias are passed over.
  if (Node->FColumn && Node->FColumn->FAlias) AddNode(Node->FColumn->FAlias);
  return Node;
}

TSqlNode* TGatherExternalColumnRefAliases::VisitAlias(TSqlAlias* Node) {
  // Remembers each alias found inside the tree, so that Gather can tell inner aliases from
  // external ones.
  FInnerAliases.push_back(Node);
  return TBaseGather::VisitAlias(Node);
}

// Lists the aliases that the tree refers to but does not contain. For a tree that holds A and
// refers to columns of A and B, the list ends up with B.
void TGatherExternalColumnRefAliases::Gather(TDictionary* NodeList, TCustomLinqCompiler* Compiler,
                                             std::vector<TSqlNode*>& List, TSqlNode* Node) {
  TGatherExternalColumnRefAliases gather(NodeList, Compiler, &List);
  gather.Visit(Node);
  // Filtering waits until the traversal is over, since a reference may be visited before the alias
  // it points to. It runs over the whole list, so entries the caller had put in beforehand are
  // removed too if they are inner aliases of this tree.
  std::erase_if(List, [&](TSqlNode* n) {
    return std::find(gather.FInnerAliases.begin(), gather.FInnerAliases.end(), n) != gather.FInnerAliases.end();
  });
}

TSqlNode* TGatherColumnRefByAlias::VisitColumnRef(TSqlColumnRef* Node) {
  // Collects the reference nodes, not the columns. Two different references to the same column of
  // the alias both enter the list.
  if (Node->FColumn && Node->FColumn->FAlias == FAlias) AddNode(Node);
  return Node;
}

void TGatherColumnRefByAlias::Gather(TDictionary* NodeList, TCustomLinqCompiler* Compiler,
                                     std::vector<TSqlNode*>& List, TSqlAlias* Alias, TSqlNode* Node) {
  TGatherColumnRefByAlias gather(NodeList, Compiler, &List, Alias);
  gather.Visit(Node);
}

// Finds the source alias and then builds the path while the recursion unwinds. The list first
// becomes the alias alone, and each enclosing Visit puts its node in front. For a select S over a
// join J that holds T it grows from T to J, T and then to S, J, T.
TSqlNode* TGetPathToTopAlias::Visit(TSqlNode* Node) {
  // Once the alias is found, the remaining siblings return here at once. They must not reach the
  // insert below, which would put nodes on the path that do not enclose the alias.
  if (!Node || FFound) return Node;
  if (Node == FSourceAlias) {
    FFound = true;
    FList->assign(1, Node);
    return Node;
  }
  TSqlNode* result = TBaseGather::Visit(Node);
  if (FFound) FList->insert(FList->begin(), Node);
  return result;
}

// If the alias is not under TopNode, List keeps its former content. SourceAlias is added to
// Aliases in either case, at most once, so the caller can accumulate aliases over several calls.
void TGetPathToTopAlias::Gather(TDictionary* NodeList, TCustomLinqCompiler* Compiler, std::vector<TSqlNode*>& List,
                                std::vector<TSqlAlias*>& Aliases, TSqlAlias* SourceAlias, TSqlNode* TopNode) {
  if (std::find(Aliases.begin(), Aliases.end(), SourceAlias) == Aliases.end()) Aliases.push_back(SourceAlias);
  TGetPathToTopAlias gather(NodeList, Compiler, &List, SourceAlias);
  gather.Visit(TopNode);
}

TSqlNode* TGetPathToAlias::Visit(TSqlNode* Node) {
  if (FFound) return Node;
  return TBaseGather::Visit(Node);
}

TSqlNode* TGetPathToAlias::VisitAlias(TSqlAlias* Node) {
  // The path is copied at the moment of the hit, because FPath is popped again while the recursion
  // returns. It holds the enclosing aliases from the top down, without the sought alias itself.
  if (Node == FSoughtAlias) {
    FFound = true;
    *FList = FPath;
    return Node;
  }
  FPath.push_back(Node);
  TBaseGather::VisitAlias(Node);
  FPath.pop_back();
  return Node;
}

// Separates an alias found among the clauses from one found in the selection. A nil entry is
// pushed while the selection is visited, so in a path the sequence A, nil, C means that C lies in
// the selection of A.
TSqlNode* TGetPathToAlias::VisitSelect(TSqlSelect* Node) {
  VisitSelectClauses(Node);
  if (FFound || !Node->FSelection) return Node;
  FPath.push_back(nullptr);
  Node->SetSelection(VisitExpression(Node->FSelection));
  FPath.pop_back();
  return Node;
}

// Gives the aliases that enclose the source but not the target, outermost first. Both paths are
// taken from TopNode and their common beginning is cut off. The result can contain nil entries,
// the selection markers of VisitSelect, and callers must allow for them.
void TGetPathToAlias::Gather(TDictionary* NodeList, TCustomLinqCompiler* Compiler, std::vector<TSqlNode*>& List,
                             TSqlAlias* TargetAlias, TSqlAlias* SourceAlias, TSqlNode* TopNode) {
  List.clear();
  std::vector<TSqlNode*> target;
  TGetPathToAlias(NodeList, Compiler, &List, SourceAlias).Visit(TopNode);
  TGetPathToAlias(NodeList, Compiler, &target, TargetAlias).Visit(TopNode);
  std::size_t common = 0;
  while (common < List.size() && common < target.size() && List[common] == target[common]) ++common;
  // With nothing in common, for instance when the target is not found, the list keeps the full
  // path to the source.
  if (common == 0) return;
  TSqlNode* lastCommon = List[common - 1];
  List.erase(List.begin(), List.begin() + static_cast<std::ptrdiff_t>(common));
  target.erase(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(common));
  // The target sits in the selection of the last common alias.
  if (!target.empty() && target.front() == nullptr) List.insert(List.begin(), lastCommon);
}

// -------------------------------------------------------------- replacers

TSqlNode* TBaseSqlReplacer::Replacement(TSqlNode* Node) const {
  // Nil means no replacement, whether the map is missing, the node is not a key, or the key maps
  // to nil. Callers then carry on with the normal traversal.
  if (!Node || !FReplaceColumsSet) return nullptr;
  auto it = FReplaceColumsSet->find(Node);
  return it == FReplaceColumsSet->end() ? nullptr : it->second;
}

// ntAny as the sought type means every kind of node; any other value limits the lookup to that
// kind. A replacement is returned without being visited, so it may contain the replaced node
// without causing endless recursion.
TSqlNode* TSqlReplacer::Visit(TSqlNode* Node) {
  if (Node && (FNodeType == TSqlNodeType::ntAny || Node->FNodeType == FNodeType))
    if (TSqlNode* r = Replacement(Node)) return r;
  return TBaseSqlReplacer::Visit(Node);
}

TSqlNode* TSqlReplacer::Replace(TDictionary* NodeList, TCustomLinqCompiler* Compiler, const TSqlNodeMap& Map,
                                TSqlNodeType NodeType, TSqlNode* Node) {
  TSqlReplacer replacer(NodeList, &Map, NodeType, Compiler);
  return replacer.Visit(Node);
}

// The lookup sits here and not in Visit, so it applies to nodes held in expression slots. The
// expression that directly defines the current column is exempt: if a column's expression is x and
// x is in the map, x stays, but within x + y below that column it is replaced.
TSqlExpression* TSqlColumnRefReplacer::VisitExpression(TSqlExpression* Node) {
  if (Node && !(FLastColumn && FLastColumn->FExpression == Node))
    if (TSqlNode* r = Replacement(Node)) return Checked<TSqlExpression>(r);
  return TBaseSqlReplacer::VisitExpression(Node);
}

TSqlNode* TSqlColumnRefReplacer::VisitColumn(TSqlColumn* Node) {
  TSqlColumn* saved = FLastColumn;
  // Names the column whose expression comes next, which is what VisitExpression compares with. The
  // former value has to return afterwards, since columns can nest through sub-selects in their
  // expressions.
  FLastColumn = Node;
  try {
    TBaseSqlReplacer::VisitColumn(Node);
  } catch (...) {
    FLastColumn = saved;
    throw;
  }
  FLastColumn = saved;
  return Node;
}

// Needed besides VisitColumn because rows do not send their columns there. Without setting
// FLastColumn for each column, the defining expressions would themselves be replaced.
TSqlNode* TSqlColumnRefReplacer::VisitRow(TSqlRow* Node) {
  TSqlColumn* saved = FLastColumn;
  try {
    for (TSqlColumn* c : Node->FColumns.FItems) {
      if (!c) continue;
      FLastColumn = c;
      c->SetExpression(VisitExpression(c->FExpression));
    }
  } catch (...) {
    FLastColumn = saved;
    throw;
  }
  FLastColumn = saved;
  return Node;
}

// The top node is passed to Visit, which does not look it up, so replacement begins with the
// expressions below it.
TSqlNode* TSqlColumnRefReplacer::Replace(TDictionary* NodeList, TCustomLinqCompiler* Compiler, const TSqlNodeMap& Map,
                                         TSqlNode* Node) {
  TSqlColumnRefReplacer replacer(NodeList, &Map, Compiler);
  return replacer.Visit(Node);
}

TSqlNode* TSqlReplaceAlias::VisitAlias(TSqlAlias* Node) {
  // A replacement met again is returned as it is. Suppose T is mapped to a select S whose source
  // is T: visiting S on a second encounter would replace its T by S and make S select from itself.
  if (std::find(FNewAddedNodes.begin(), FNewAddedNodes.end(), Node) != FNewAddedNodes.end()) return Node;
  if (TSqlNode* r = Replacement(Node)) {
    FNewAddedNodes.push_back(r);
    return r;
  }
  return TBaseSqlReplacer::VisitAlias(Node);
}

TSqlNode* TSqlReplaceAlias::VisitAggregation(TSqlAggregation* Node) {
  // A source that has a replacement is left in place, neither exchanged nor entered. Other sources
  // are visited as usual, and the aggregated expression is visited in both cases.
  if (!Replacement(Node->FSource)) Node->FSource = Checked<TSqlAlias>(Visit(Node->FSource));
  Node->FExpression = VisitExpression(Node->FExpression);
  return Node;
}

TSqlNode* TSqlReplaceAlias::Replace(TDictionary* NodeList, TCustomLinqCompiler* Compiler, const TSqlNodeMap& Map,
                                    TSqlNode* Node) {
  TSqlReplaceAlias replacer(NodeList, &Map, Compiler);
  return replacer.Visit(Node);
}

// -------------------------------------------------------------- duplicator

TSqlDuplicator::TSqlDuplicator(TDictionary* NodeList, TCustomLinqCompiler* Compiler, bool IgnoreExternalRefs)
    : TSqlVisitor(NodeList, Compiler), FIgnoreExternalRefs(IgnoreExternalRefs) {}

// Copies a tree for use elsewhere. A lone reference, constant, parameter or variable is returned
// as it is. References to columns or aliases outside the tree keep pointing to the originals,
// while those within it are redirected to the copies.
TSqlNode* TSqlDuplicator::Copy(TDictionary* NodeList, TCustomLinqCompiler* Compiler, TSqlNode* Node) {
  using enum TSqlNodeType;
  if (!Node) return nullptr;
  switch (Node->FNodeType) {
    case ntColumnRef:
    case ntConstant:
    case ntParameter:
    case ntVariable: return Node;
    default: break;
  }
  TSqlDuplicator duplicator(NodeList, Compiler, true);
  return duplicator.Duplicate(Node);
}

TSqlNode* TSqlDuplicator::Mapped(TSqlNode* Node) const {
  // A node that was copied before yields its earlier copy. This keeps shared nodes shared in the
  // new tree and stops the recursion at cycles.
  if (auto it = FNodeMap.find(Node); it != FNodeMap.end()) return it->second;
  if (Node->FNodeType != TSqlNodeType::ntColumnRef) return nullptr;
  // Another reference to the same column with an equal type is the same key.
  auto* ref = static_cast<TSqlColumnRef*>(Node);
  auto refs = FColumnRefs.find(ref->FColumn);
  if (refs == FColumnRefs.end()) return nullptr;
  // Looking up the other reference with at() relies on Visit, which enters a reference in FNodeMap
  // and FColumnRefs together. Two separate references with the same column and type thus end up as
  // one node in the copy.
  for (TSqlColumnRef* other : refs->second)
    if (other->GetNodeDataType() == ref->GetNodeDataType()) return FNodeMap.at(other);
  return nullptr;
}

// Replaces the base method entirely, so dispatch goes through CopyNode and not through the
// VisitXxx methods. The original is not altered.
TSqlNode* TSqlDuplicator::Visit(TSqlNode* Node) {
  if (!Node) return nullptr;
  if (TSqlNode* m = Mapped(Node)) return m;
  TSqlNode* copy = WithNodeText(Node, [&] { return CopyNode(Node); });
  // CopyNode may return the original, as for constants or external references, and there is then
  // nothing to carry over. For a real copy the data type is set again, so it matches the original
  // whatever the constructor made of it.
  if (copy != Node) {
    if (dynamic_cast<TSqlExpression*>(Node)) copy->SetNodeDataType(Node->GetNodeDataType());
    copy->FAliasName = Node->FAliasName;
    copy->FFlag = Node->FFlag;
  }
  if (FMap) {
    FNodeMap[Node] = copy;
    if (Node->FNodeType == TSqlNodeType::ntColumnRef)
      FColumnRefs[static_cast<TSqlColumnRef*>(Node)->FColumn].push_back(static_cast<TSqlColumnRef*>(Node));
  }
  return copy;
}

TSqlExpression* TSqlDuplicator::CopyExpr(TSqlExpression* Node) { return Checked<TSqlExpression>(Visit(Node)); }

std::vector<TSqlExpression*> TSqlDuplicator::CopyExprs(const std::vector<TSqlExpression*>& List) {
  std::vector<TSqlExpression*> copies;
  copies.reserve(List.size());
  for (TSqlExpression* e : List) copies.push_back(CopyExpr(e));
  return copies;
}

// Fills an existing row, since new tables, selects and unions already have one from their
// constructor. From must not be nil. Nil columns are skipped, so the copy can have fewer entries
// than the original.
void TSqlDuplicator::CopyRowInto(TSqlRow* From, TSqlRow* To, TSqlAlias* Alias) {
  FNodeMap[From] = To;
  for (TSqlColumn* c : From->FColumns.FItems) {
    if (!c) continue;
    auto* nc = NewNode<TSqlColumn>(FNodeList, c->GetNodeDataType(), c->FName, c->FMember, nullptr);
    // Registered before the expression is copied, so a reference that leads back to this column
    // finds the new column and does not start a second copy.
    FNodeMap[c] = nc;
    nc->FAlias = Alias;
    nc->FOrdinal = c->FOrdinal;
    nc->FFlag = c->FFlag;
    nc->SetExpression(CopyExpr(c->FExpression));
    // Set after SetExpression so that the original's type has the last word over anything the
    // setter derives from the expression.
    nc->FNodeDataType = c->GetNodeDataType();
    nc->FAliasName = c->FAliasName;
    To->FColumns.Add(nc);
  }
}

// Builds the bare copy of one node and copies its children through Visit, so each child is mapped.
// Alias name and flag are added by Visit afterwards. Kinds whose children can refer back to them
// are put in FNodeMap before those children are copied.
TSqlNode* TSqlDuplicator::CopyNode(TSqlNode* Node) {
  using enum TSqlNodeType;
  TDictionary* L = FNodeList;
  const TNodeDataType dt = Node->GetNodeDataType();
  const TSqlNodeType k = Node->FNodeType;
  if (TSqlBinary::IsBinaryKind(k)) {
    auto* b = static_cast<TSqlBinary*>(Node);
    return NewNode<TSqlBinary>(L, k, dt, CopyExpr(b->Left()), CopyExpr(b->Right()));
  }
  if (TSqlUnary::IsUnaryKind(k)) {
    auto* u = static_cast<TSqlUnary*>(Node);
    return NewNode<TSqlUnary>(L, k, dt, CopyExpr(u->Operand()));
  }
  if (IsSubSelectKind(k)) {
    auto* s = static_cast<TSqlSubSelect*>(Node);
    return NewNode<TSqlSubSelect>(L, k, dt, Checked<TSqlSelect>(Visit(s->FSelect)));
  }
  switch (k) {
    case ntNop:
    case ntParameter:
    case ntConstant: return Node;
    case ntColumnRef: {
      auto* r = static_cast<TSqlColumnRef*>(Node);
      // A column that has been copied gives a reference to the new column. Otherwise the column
      // lies outside the tree, or has not been reached yet, and FIgnoreExternalRefs decides
      // between keeping the original reference and copying the column as well. This is why sources
      // must be copied before the expressions that read them.
      TSqlNode* col = Mapped(r->FColumn);
      if (!col) {
        if (FIgnoreExternalRefs) return Node;
        col = Visit(r->FColumn);
      }
      return NewNode<TSqlColumnRef>(L, static_cast<TSqlColumn*>(col));
    }
    case ntAliasRef: {
      auto* r = static_cast<TSqlAliasRef*>(Node);
      TSqlNode* alias = Mapped(r->FAlias);
      if (!alias) {
        if (FIgnoreExternalRefs) return Node;
        alias = Visit(r->FAlias);
      }
      return NewNode<TSqlAliasRef>(L, static_cast<TSqlAlias*>(alias));
    }
    case ntColumn: {
      auto* c = static_cast<TSqlColumn*>(Node);
      auto* nc = NewNode<TSqlColumn>(L, dt, c->FName, c->FMember, nullptr);
      FNodeMap[c] = nc;
      nc->FOrdinal = c->FOrdinal;
      nc->SetExpression(CopyExpr(c->FExpression));
      nc->FAlias = MappedOr(c->FAlias);
      return nc;
    }
    case ntRow: {
      auto* r = static_cast<TSqlRow*>(Node);
      auto* nr = NewNode<TSqlRow>(L);
      // The first column's alias is taken for the whole row, and every copied column receives it.
      // An empty row, or one whose first column is nil, gets columns without an alias.
      TSqlAlias* alias = r->FColumns.Count() > 0 && r->FColumns.FItems.front()
                             ? MappedOr(r->FColumns.FItems.front()->FAlias)
                             : nullptr;
      CopyRowInto(r, nr, alias);
      return nr;
    }
    case ntTable: {
      auto* t = static_cast<TSqlTable*>(Node);
      auto* nt = NewNode<TSqlTable>(L, t->FTable, t->FRowType);
      // The table must be in the map before its row is copied, so that expressions pointing back
      // to the table find the copy.
      FNodeMap[t] = nt;
      // A name that the constructor has already supplied is kept; the original's name fills in
      // when there is none.
      if (nt->FTableName.IsEmpty()) nt->FTableName = t->FTableName;
      nt->FInheritanceRoot = t->FInheritanceRoot;
      CopyRowInto(t->FRow, nt->FRow, nt);
      nt->FSelection = CopyExpr(t->FSelection);
      return nt;
    }
    case ntSelect: {
      auto* s = static_cast<TSqlSelect*>(Node);
      auto* ns = NewNode<TSqlSelect>(L, nullptr, nullptr);
      FNodeMap[s] = ns;
      ns->FRowType = s->FRowType;
      ns->FInheritanceRoot = s->FInheritanceRoot;
      // The source comes first because grouping, ordering, limits, filter and row all refer to its
      // columns. Were it copied later, those references would find no mapped column and, with
      // FIgnoreExternalRefs, would stay tied to the original tree.
      ns->FFrom = Visit(s->FFrom);
      ns->FGroupBy = CopyExprs(s->FGroupBy);
      for (TSqlOrderExpression* o : s->FOrderBy) {
        auto* no = NewNode<TSqlOrderExpression>(L, o->FOrderType, CopyExpr(o->FExpression));
        FNodeMap[o] = no;
        ns->FOrderBy.push_back(no);
      }
      ns->FLimitStart = CopyExpr(s->FLimitStart);
      ns->FLimitCount = CopyExpr(s->FLimitCount);
      ns->FWhere = CopyExpr(s->FWhere);
      // The row is copied before the selection, whose references read this select's own columns
      // and need them in the map.
      if (s->FRow) CopyRowInto(s->FRow, ns->FRow, ns);
      ns->FSelection = CopyExpr(s->FSelection);
      ns->FOrderingMode = s->FOrderingMode;
      ns->FLimitIsUsed = s->FLimitIsUsed;
      ns->FIsDistinct = s->FIsDistinct;
      return ns;
    }
    case ntUnion: {
      auto* u = static_cast<TSqlUnion*>(Node);
      auto* nu = NewNode<TSqlUnion>(L, Checked<TSqlAlias>(Visit(u->FLeft)), Checked<TSqlSelect>(Visit(u->FRight)),
                                    u->FAll);
      FNodeMap[u] = nu;
      nu->FRowType = u->FRowType;
      // The arms are already copied at this point, so the row's references to their columns
      // resolve to the new arms.
      if (u->FRow) CopyRowInto(u->FRow, nu->FRow, nu);
      return nu;
    }
    case ntJoin: {
      auto* j = static_cast<TSqlJoin*>(Node);
      return NewNode<TSqlJoin>(L, j->FJoinType, Visit(j->FLeft), Visit(j->FRight), CopyExpr(j->FCondition));
    }
    case ntExprSet: return NewNode<TSqlExprSet>(L, dt, CopyExprs(static_cast<TSqlExprSet*>(Node)->FExpressions));
    case ntFunctionCall: {
      auto* f = static_cast<TSqlFunctionCall*>(Node);
      return NewNode<TSqlFunctionCall>(L, f->FFunction, dt, CopyExpr(f->Argument()));
    }
    case ntAny: {
      auto* a = static_cast<TSqlAnyNode*>(Node);
      std::vector<TSqlNode*> args;
      for (TSqlNode* n : a->FList) args.push_back(Visit(n));
      return NewNode<TSqlAnyNode>(L, dt, a->FFormat, std::move(args));
    }
    case ntAggregation: {
      auto* a = static_cast<TSqlAggregation*>(Node);
      return NewNode<TSqlAggregation>(L, dt, a->FAggregationType, Visit(a->FSource), CopyExpr(a->FExpression),
                                      a->FIsAliasRefSource);
    }
    case ntSearchedCase:
    case ntSimpleCase:
    case ntClientCase: {
      auto* c = static_cast<TSqlCase*>(Node);
      TSqlExpression* expr = CopyExpr(c->FExpression);
      std::vector<TSqlWhen*> whens;
      // The branches go through Visit as nodes of their own, which works because CopyNode has a
      // case for ntClientWhen. Visit then also carries over their type, alias name and flag.
      for (TSqlWhen* w : c->FWhens) whens.push_back(Checked<TSqlWhen>(Visit(w)));
      return NewNode<TSqlCase>(L, k, expr, whens);
    }
    case ntClientWhen: {
      auto* w = static_cast<TSqlWhen*>(Node);
      return NewNode<TSqlWhen>(L, CopyExpr(w->FMatchExpression), CopyExpr(w->FValueExpression));
    }
    case ntMemberAssign: {
      auto* m = static_cast<TSqlMemberAssign*>(Node);
      return NewNode<TSqlMemberAssign>(L, m->FMetaDataMember, CopyExpr(m->FExpression), m->FMetaInstance);
    }
    case ntMember: {
      auto* m = static_cast<TSqlMember*>(Node);
      return NewNode<TSqlMember>(L, dt, CopyExpr(m->FExpression), m->FMetaDataMember, nullptr);
    }
    case ntLike: {
      auto* l = static_cast<TSqlLike*>(Node);
      return NewNode<TSqlLike>(L, dt, CopyExpr(l->FLikeExpression), CopyExpr(l->FPattern), CopyExpr(l->FEscape));
    }
    case ntIn: {
      auto* i = static_cast<TSqlIn*>(Node);
      return NewNode<TSqlIn>(L, dt, CopyExpr(i->FExpr), CopyExprs(i->FValues));
    }
    case ntMethodCall: {
      auto* m = static_cast<TSqlMethodCall*>(Node);
      return NewNode<TSqlMethodCall>(L, m->FMethod, CopyExpr(m->FObj), CopyExprs(m->FArguments));
    }
    case ntOptionalValue: {
      auto* o = static_cast<TSqlOptionalValue*>(Node);
      return NewNode<TSqlOptionalValue>(L, CopyExpr(o->FHasValue), CopyExpr(o->FExpressionValue));
    }
    case ntOrderBy: {
      auto* o = static_cast<TSqlOrderExpression*>(Node);
      return NewNode<TSqlOrderExpression>(L, o->FOrderType, CopyExpr(o->FExpression));
    }
    case ntGrouping: {
      auto* g = static_cast<TSqlGrouping*>(Node);
      auto* ng = NewNode<TSqlGrouping>(L, dt, CopyExpr(g->FKey), CopyExpr(g->FGroup));
      ng->FAlias = MappedOr(g->FAlias);
      return ng;
    }
    case ntIncludeScope: {
      auto* s = static_cast<TSqlScope*>(Node);
      TSqlNode* child = Visit(s->FChild);
      TStrDictionary* names = nullptr;
      if (s->FAliasNames) {
        names = Sys::Make<TStrDictionary>();
        names->Assign(s->FAliasNames);
      }
      // Until NewNode returns, the copied dictionary belongs to this method and has to be freed if
      // the construction fails. The scope gets its own copy of the names and does not share the
      // original's dictionary.
      try {
        return NewNode<TSqlScope>(L, child, names);
      } catch (...) {
        Sys::Free(names);
        throw;
      }
    }
    case ntLink: {
      auto* l = static_cast<TSqlLink*>(Node);
      std::vector<TSqlExpression*> keys = CopyExprs(l->FKeyExpressions);
      auto* nl = NewNode<TSqlLink>(L, l->FRowType, l->FOtherKey, dt, CopyExpr(l->FExpression), l->FMember, &keys,
                                   CopyExpr(l->FExpansion), l->FMetaInstance);
      nl->FTranslatedJoinedSelect = Checked<TSqlAliasRef>(Visit(l->FTranslatedJoinedSelect));
      return nl;
    }
    case ntNew: {
      auto* n = static_cast<TSqlNew*>(Node);
      // Created empty and registered first, then filled, so that arguments and members referring
      // back to this node find the copy.
      auto* nn = NewNode<TSqlNew>(L, n->FMetaType, dt, std::vector<TSqlExpression*>{},
                                  std::vector<TSqlMemberAssign*>{});
      FNodeMap[n] = nn;
      nn->FArgs = CopyExprs(n->FArgs);
      for (TSqlMemberAssign* m : n->FMembers) nn->FMembers.push_back(Checked<TSqlMemberAssign>(Visit(m)));
      return nn;
    }
    default: InvalidNodeType(this, Node);
  }
}

// ----------------------------------------------------------------- marker

void TSqlNodeMarker::ForEachHeldNode(TSqlNode* Node, const std::function<void(TSqlNode*)>& Fn) {
  using enum TSqlNodeType;
  // Calls Fn for the nodes a node holds directly, without descending. Fn must accept nil, because
  // empty slots are passed on unchecked, and it may get the same child twice when a shared base
  // class and the switch report the same field.
  if (!Node) return;
  // Row and selection are common to tables, selects and unions, so they are handled here and the
  // cases below list just what is particular to each kind.
  if (auto* a = dynamic_cast<TSqlAlias*>(Node)) {
    Fn(a->FRow);
    Fn(a->FSelection);
  }
  if (auto* s = dynamic_cast<TSqlSimpleTypeExpression*>(Node)) Fn(s->FExpression);
  switch (Node->FNodeType) {
    case ntRow:
      for (TSqlColumn* c : static_cast<TSqlRow*>(Node)->FColumns.FItems) Fn(c);
      break;
    case ntColumn:
      // A column leads to its alias, and the alias leads through its row back to the column. The
      // links therefore form cycles, and a caller that walks them must remember what it has seen.
      Fn(static_cast<TSqlColumn*>(Node)->FAlias);
      Fn(static_cast<TSqlColumn*>(Node)->FExpression);
      break;
    case ntColumnRef: Fn(static_cast<TSqlColumnRef*>(Node)->FColumn); break;
    case ntAliasRef: Fn(static_cast<TSqlAliasRef*>(Node)->FAlias); break;
    case ntSelect: {
      auto* s = static_cast<TSqlSelect*>(Node);
      Fn(s->FFrom);
      Fn(s->FWhere);
      for (TSqlExpression* e : s->FGroupBy) Fn(e);
      for (TSqlOrderExpression* o : s->FOrderBy) Fn(o);
      Fn(s->FLimitStart);
      Fn(s->FLimitCount);
      Fn(s->FPrefix);
      Fn(s->FPostfix);
      break;
    }
    case ntUnion:
      Fn(static_cast<TSqlUnion*>(Node)->FLeft);
      Fn(static_cast<TSqlUnion*>(Node)->FRight);
      break;
    case ntExprSet:
      for (TSqlExpression* e : static_cast<TSqlExprSet*>(Node)->FExpressions) Fn(e);
      break;
    case ntAny:
      for (TSqlNode* n : static_cast<TSqlAnyNode*>(Node)->FList) Fn(n);
      break;
    case ntAggregation:
      Fn(static_cast<TSqlAggregation*>(Node)->FSource);
      Fn(static_cast<TSqlAggregation*>(Node)->FExpression);
      break;
    case ntSearchedCase:
    case ntSimpleCase:
    case ntClientCase:
      Fn(static_cast<TSqlCase*>(Node)->FExpression);
      for (TSqlWhen* w : static_cast<TSqlCase*>(Node)->FWhens) Fn(w);
      break;
    case ntClientWhen:
      Fn(static_cast<TSqlWhen*>(Node)->FMatchExpression);
      Fn(static_cast<TSqlWhen*>(Node)->FValueExpression);
      break;
    case ntMemberAssign: Fn(static_cast<TSqlMemberAssign*>(Node)->FExpression); break;
    case ntJoin:
      Fn(static_cast<TSqlJoin*>(Node)->FLeft);
      Fn(static_cast<TSqlJoin*>(Node)->FRight);
      Fn(static_cast<TSqlJoin*>(Node)->FCondition);
      break;
    case ntIncludeScope: Fn(static_cast<TSqlScope*>(Node)->FChild); break;
    case ntMethodCall:
      Fn(static_cast<TSqlMethodCall*>(Node)->FObj);
      for (TSqlExpression* e : static_cast<TSqlMethodCall*>(Node)->FArguments) Fn(e);
      break;
    case ntOptionalValue:
      Fn(static_cast<TSqlOptionalValue*>(Node)->FHasValue);
      Fn(static_cast<TSqlOptionalValue*>(Node)->FExpressionValue);
      break;
    case ntIn:
      Fn(static_cast<TSqlIn*>(Node)->FExpr);
      for (TSqlExpression* e : static_cast<TSqlIn*>(Node)->FValues) Fn(e);
      break;
    case ntLike:
      Fn(static_cast<TSqlLike*>(Node)->FLikeExpression);
      Fn(static_cast<TSqlLike*>(Node)->FPattern);
      Fn(static_cast<TSqlLike*>(Node)->FEscape);
      break;
    case ntGrouping:
      Fn(static_cast<TSqlGrouping*>(Node)->FKey);
      Fn(static_cast<TSqlGrouping*>(Node)->FGroup);
      Fn(static_cast<TSqlGrouping*>(Node)->FAlias);
      break;
    case ntLink: {
      auto* l = static_cast<TSqlLink*>(Node);
      Fn(l->FExpansion);
      for (TSqlExpression* e : l->FKeyExpressions) Fn(e);
      Fn(l->FTranslatedJoinedSelect);
      break;
    }
    case ntNew:
      for (TSqlExpression* e : static_cast<TSqlNew*>(Node)->FArgs) Fn(e);
      for (TSqlMemberAssign* m : static_cast<TSqlNew*>(Node)->FMembers) Fn(m);
      break;
    default:
      // Binary and sub-select kinds are recognised by predicate and so need no cases. A node of
      // any other kind without a case adds nothing beyond what the two class tests above have
      // reported.
      if (TSqlBinary::IsBinaryKind(Node->FNodeType)) Fn(static_cast<TSqlBinary*>(Node)->FRight);
      else if (IsSubSelectKind(Node->FNodeType)) Fn(static_cast<TSqlSubSelect*>(Node)->FSelect);
      break;
  }
}

// Walks everything reachable from Node and, for each node that is a key of the list, enters it
// again with itself as the value. The list is taken from the starting node, which must belong to
// one. Nodes are handled in no particular order.
void TSqlNodeMarker::Mark(TSqlNode* Node, TCustomLinqCompiler* /*Compiler*/) {
  if (!Node) return;
  TDictionary* list = Node->FTreeNodeList;
  SYS_ASSERT_MSG(list != nullptr, VisitorMsg::SNoTreeNodeList);
  // An explicit stack: trees can nest deeper than the call stack likes.
  std::unordered_set<TSqlNode*> seen{Node};
  std::vector<TSqlNode*> stack{Node};
  while (!stack.empty()) {
    TSqlNode* n = stack.back();
    stack.pop_back();
    // A node of another list is followed but never entered here: this list
    // would free a node it does not own.
    if (list->ContainsKey(n)) list->AddOrReplace(n, n);
    // A child is put in the seen set when it is pushed, not when it is popped, so it is stacked at
    // most once even if many nodes hold it. This is also what ends the walk on cyclic links.
    ForEachHeldNode(n, [&](TSqlNode* child) {
      if (child && seen.insert(child).second) stack.push_back(child);
    });
  }
}

}  // namespace Ferrin
