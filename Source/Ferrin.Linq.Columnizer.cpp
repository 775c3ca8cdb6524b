// The columnizer: which selection parts become columns, where the columns
// go (the select's row, or the grouped source's row for grouping keys and
// groups) and what they are called.
#include "Ferrin.Linq.Columnizer.h"

#include <algorithm>
#include <memory>

#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Values.h"

namespace Ferrin {

namespace ColumnizerMsg {
// The first two texts are raised as ELINQException when the tree has the wrong shape; the third is
// the text of an assertion.
constexpr const char16_t* SIllegalUnion = u"Illegal Union expression arguments";
constexpr const char16_t* SIllegalSelectSource = u"Illegal Select expression source";
constexpr const char16_t* SNoTreeNodeList = u"TSqlColumnizer.Process: the node does not have a TreeNodeList";
}  // namespace ColumnizerMsg

namespace {

using enum TSqlNodeType;

// The node type is tested before the static_cast, which is valid only for a constant. A null
// selection is no star.
bool IsStar(const TSqlExpression* Node) {
  return Node && Node->FNodeType == ntConstant && static_cast<const TSqlConstant*>(Node)->FAllMarker;
}

}  // namespace

// --------------------------------------------------------- TSqlColumnizer

TSqlNode* TSqlColumnizer::Process(TSqlNode* Node, TCustomLinqCompiler* Compiler, TQueryContentState& State) {
  // A null node takes the same path as a node without a list and trips the assertion below.
  TDictionary* list = Node ? Node->TreeNodeList() : nullptr;
  SYS_ASSERT_MSG(list != nullptr, ColumnizerMsg::SNoTreeNodeList);
  auto visitor = std::unique_ptr<TSqlColumnizer>(Sys::Make<TSqlColumnizer>(list, Compiler, State));
  TSqlNode* result = visitor->Visit(Node);
  // The replacements run after the walk, when the map holds the entries of every select visited.
  // It stays empty unless a grouping made columns, and the second pass is then skipped.
  if (!visitor->FColumnized.empty())
    result = TSqlColumnRefReplacer::Replace(list, Compiler, visitor->FColumnized, result);
  // The root may now be another node than the one passed in. It must carry the list, since Process
  // reads the list from the node it is given.
  if (result) result->SetTreeNodeList(list);
  return result;
}

TSqlNode* TSqlColumnizer::VisitJoin(TSqlJoin* Node) {
  // The content flags are only raised here, so one cross apply at any depth marks the whole query.
  if (Node->FJoinType == jtCrossApply) FQueryContentState.HasCrossApply = true;
  if (Node->FJoinType == jtOuterApply) FQueryContentState.HasOuterApply = true;
  return TSqlVisitor::VisitJoin(Node);
}

TSqlNode* TSqlColumnizer::VisitUnion(TSqlUnion* Node) {
  // Only the left side must be a select; the right may be any node but null.
  if (!dynamic_cast<TSqlSelect*>(Node->FLeft) || !Node->FRight)
    throw ELINQException(ClassType(), ColumnizerMsg::SIllegalUnion);
  TSqlAlias* saved = FUpperAlias;
  // With the union as upper alias, a select inside it does not count as outermost.
  FUpperAlias = Node;
  try {
    TSqlVisitor::VisitUnion(Node);
  } catch (...) {
    // The previous alias is restored on failure as well, so the visitor never keeps pointing at a
    // node it has left.
    FUpperAlias = saved;
    throw;
  }
  FUpperAlias = saved;
  return Node;
}

TSqlNode* TSqlColumnizer::VisitSelect(TSqlSelect* Node) {
  TSqlAlias* saved = FUpperAlias;
  FUpperAlias = Node;
  try {
    // The nested parts are walked first, so inner selects have their columns before this one makes
    // its own.
    TSqlVisitor::VisitSelect(Node);
    // "*" over a source selects that source's whole row.
    if (IsStar(Node->FSelection))
      if (auto* source = dynamic_cast<TSqlAlias*>(Node->FFrom))
        Node->SetSelection(NewNode<TSqlAliasRef>(FNodeList, source));
    // The last argument is true only for a select with no select or union around it.
    TCreateColumnsVisitor columns(FNodeList, FCompiler, Node, saved == nullptr);
    if (Node->FSelection) Node->SetSelection(static_cast<TSqlExpression*>(columns.Visit(Node->FSelection)));
    // emplace keeps an entry that is already there, so the mapping of an inner select wins over a
    // later one for the same node.
    for (const auto& [k, v] : columns.Columnized()) FColumnized.emplace(k, v);
    if (!Node->FOrderBy.empty()) FQueryContentState.HasOrderBy = true;
  } catch (...) {
    FUpperAlias = saved;
    throw;
  }
  FUpperAlias = saved;
  return Node;
}

// -------------------------------------------------- TCreateColumnsVisitor

bool TCreateColumnsVisitor::BecomesColumn(const TSqlExpression* Node) const {
  // The types answered with false are left alone or opened up by Visit. A type not listed becomes
  // a column as a whole.
  switch (Node->FNodeType) {
    case ntAliasRef: case ntClientArray: case ntListInit: case ntClientCase: case ntClientQuery: case ntColumn:
    case ntColumnRef: case ntDiscriminatedType: case ntElement: case ntLink: case ntGrouping: case ntMultiset:
    case ntNew: case ntNop: case ntOptionalValue: case ntSharedExpression: case ntSharedExpressionRef:
    case ntSimpleExpression: case ntTypeCase:
      return false;
    case ntConstant: return FPutLocalConstantsToSql;
    case ntMember:
      return dynamic_cast<TMetaAttribute*>(static_cast<const TSqlMember*>(Node)->FMetaDataMember) != nullptr;
    // The wrapper follows its operand: around a mapped attribute it becomes one column, around an
    // alias reference it does not.
    case ntOuterJoinedValue: {
      auto* u = dynamic_cast<const TSqlUnary*>(Node);
      return u && u->Operand() && BecomesColumn(u->Operand());
    }
    default: return true;
  }
}

TSqlNode* TCreateColumnsVisitor::Visit(TSqlNode* Node) {
  auto* expr = dynamic_cast<TSqlExpression*>(Node);
  // Null also ends here and comes back as null, so callers may pass an absent key or group.
  if (!expr) return Node;
  if (BecomesColumn(expr)) {
    try {
      return MakeColumn(expr);
    } catch (EBaseEntityException& e) {
      e.PrependText(NodeToString(Node));
      throw;
    }
  }
  // These types are returned without a look inside; the others have their parts visited. A "new"
  // over an attribute and a constant thus gets a column for the attribute, while the constant
  // stays unless constants go to SQL.
  switch (expr->FNodeType) {
    case ntAliasRef: case ntClientQuery: case ntColumn: case ntColumnRef: case ntConstant: case ntElement:
    case ntLink: case ntMultiset: case ntNop: case ntSharedExpressionRef:
      return Node;
    default: return TSqlVisitor::Visit(Node);
  }
}

TSqlNode* TCreateColumnsVisitor::MakeColumn(TSqlExpression* Node) {
  // Only grouped expressions are found here, because only the grouped branch below records its
  // result.
  if (auto found = FColumnized.find(Node); found != FColumnized.end()) return found->second;
  Sys::String name = u"DUMMY";
  switch (Node->FNodeType) {
    case ntColumn: name = static_cast<TSqlColumn*>(Node)->FName; break;
    case ntColumnRef: name = static_cast<TSqlColumnRef*>(Node)->FColumn->FName; break;
    // A set takes the name of its first expression if that is a column, and stays DUMMY otherwise.
    case ntExprSet:
      if (TSqlExpression* first = static_cast<TSqlExprSet*>(Node)->GetFirstExpression()) {
        if (first->FNodeType == ntColumn) name = static_cast<TSqlColumn*>(first)->FName;
      }
      break;
    case ntMember: {
      auto* member = static_cast<TSqlMember*>(Node);
      if (!member->FMetaDataMember) {
        name = u"NIL MEMBER";
      } else if (auto* attribute = dynamic_cast<TMetaAttribute*>(member->FMetaDataMember)) {
        name = attribute->MappedName();
        if (member->FAliasName.IsEmpty()) member->SetAliasName(attribute->Name());
      } else {
        name = Sys::String();
      }
      break;
    }
    default: break;
  }
  TSqlSelect* owner = FCurrentSqlSelect;
  // A grouped expression is computed in the source's row, so the source must itself be a select.
  if (FInGroup) {
    owner = dynamic_cast<TSqlSelect*>(FCurrentSqlSelect->FFrom);
    if (!owner) throw ELINQException(ClassType(), ColumnizerMsg::SIllegalSelectSource);
  }
  auto* column = NewNode<TSqlColumn>(FNodeList, name, Node);
  column->SetAlias(owner);
  owner->Row()->Columns().Add(column);
  TSqlColumnRef* ref = NewNode<TSqlColumnRef>(FNodeList, column);
  if (!FInGroup) return ref;
  // Grouping needs two columns. For a key mapped to CITY, the source select gets CITY over the
  // expression, the current select gets CITY over a reference to it, and the caller receives a
  // reference to the second.
  auto* outer = NewNode<TSqlColumn>(FNodeList, name, ref);
  outer->SetAlias(FCurrentSqlSelect);
  FCurrentSqlSelect->Row()->Columns().Add(outer);
  TSqlColumnRef* outerRef = NewNode<TSqlColumnRef>(FNodeList, outer);
  FColumnized[Node] = outerRef;
  return outerRef;
}

void TCreateColumnsVisitor::AddGroupBy(TSqlExpression* Column) {
  auto& groupBy = FCurrentSqlSelect->FGroupBy;
  // Duplicates are found by pointer, so two separate columns of the same name both stay.
  if (Column && std::find(groupBy.begin(), groupBy.end(), Column) == groupBy.end()) groupBy.push_back(Column);
}

TSqlNode* TCreateColumnsVisitor::VisitGrouping(TSqlGrouping* Node) {
  const bool own = Node->FAlias == FCurrentSqlSelect;
  FInGroup = own;
  try {
    // The set is opened here because Visit would turn it into a single column. A key of two
    // attributes gives two columns.
    if (auto* set = dynamic_cast<TSqlExprSet*>(Node->FKey))
      for (TSqlExpression*& e : set->FExpressions) e = static_cast<TSqlExpression*>(Visit(e));
    else
      Node->FKey = static_cast<TSqlExpression*>(Visit(Node->FKey));
    Node->FGroup = static_cast<TSqlExpression*>(Visit(Node->FGroup));
  } catch (...) {
    FInGroup = false;
    throw;
  }
  FInGroup = false;
  if (!own || !Node->FKey) return Node;
  auto columnOf = [](TSqlNode* e) -> TSqlExpression* {
    if (!e) return nullptr;
    if (e->FNodeType == ntColumnRef) return static_cast<TSqlColumnRef*>(e)->FColumn;
    if (e->FNodeType == ntColumn) return static_cast<TSqlColumn*>(e);
    return nullptr;
  };
  // Visit leaves a link unopened, so its key expressions are read directly; those that are neither
  // column nor reference are dropped by AddGroupBy.
  if (auto* link = dynamic_cast<TSqlLink*>(Node->FKey)) {
    for (TSqlExpression* e : link->FKeyExpressions) AddGroupBy(columnOf(e));
  } else {
    std::vector<TSqlNode*> refs;
    // The key's references to the current select's columns are collected, the outer ones
    // MakeColumn just added.
    TGatherColumnRefByAlias::Gather(FNodeList, FCompiler, refs, FCurrentSqlSelect, Node->FKey);
    for (TSqlNode* r : refs) AddGroupBy(columnOf(r));
  }
  return Node;
}

}  // namespace Ferrin
