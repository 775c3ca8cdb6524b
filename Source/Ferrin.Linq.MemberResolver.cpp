// The member resolver: member accesses, aggregations, alias references,
// unions and groupings of the tree, and the pass-through columns that let
// an outer alias read a column of an inner one.
#include "Ferrin.Linq.MemberResolver.h"

#include <algorithm>

#include "Ferrin.Errors.h"

namespace Ferrin {

namespace MemberResolverMsg {
constexpr const char16_t* SCurIndexSelectIsUnion = u"CurIndexSelect is a Union";
}  // namespace MemberResolverMsg

namespace {

using enum TSqlNodeType;

// Two expressions name the same value: the same node, or references to
// the same column.
bool SameValue(const TSqlExpression* A, const TSqlExpression* B) {
  if (A == B) return true;
  return A && A->FNodeType == ntColumnRef && static_cast<const TSqlColumnRef*>(A)->Equals(B);
}

}  // namespace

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

TSqlExpression* TSqlMemberResolver::RebindColumnRefs(TDictionary* NodeList, TCustomLinqCompiler* Compiler,
                                                     bool IncludeTarget, TSqlExpression* Node, TSqlAlias* TargetAlias,
                                                     TSqlNode* TopNode) {
  if (!Node) return nullptr;
  std::vector<TSqlNode*> external;
  TGatherExternalColumnRefAliases::Gather(NodeList, Compiler, external, Node);
  TSqlNodeMap map;
  for (TSqlNode* s : external) {
    auto* source = static_cast<TSqlAlias*>(s);
    if (source == TargetAlias) continue;
    std::vector<TSqlNode*> path;
    TGetPathToAlias::Gather(NodeList, Compiler, path, TargetAlias, source, TopNode);
    if (path.empty()) continue;
    // Below an inheritance root only the outermost alias of the path takes
    // the column: the root's own joins already expose it.
    const bool inheritance = std::any_of(path.begin(), path.end(), [](TSqlNode* n) {
      return n && static_cast<TSqlAlias*>(n)->FInheritanceRoot;
    });
    std::vector<TSqlNode*> refs;
    TGatherColumnRefByAlias::Gather(NodeList, Compiler, refs, source, Node);
    for (TSqlNode* r : refs) {
      auto* original = static_cast<TSqlColumnRef*>(r);
      TSqlColumnRef* current = original;
      for (std::size_t i = inheritance ? 1 : path.size(); i-- > 0;) {
        auto* alias = static_cast<TSqlAlias*>(path[i]);
        if (!alias || (alias == TargetAlias && !IncludeTarget)) continue;
        TSqlColumn* column = FindAliasColumn(alias, current);
        if (!column) {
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
  if (map.empty()) return Node;
  TSqlNode* copy = TSqlDuplicator::Copy(NodeList, Compiler, Node);
  return static_cast<TSqlExpression*>(TSqlReplacer::Replace(NodeList, Compiler, map, ntColumnRef, copy));
}

}  // namespace Ferrin
