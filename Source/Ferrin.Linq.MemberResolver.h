// The second rewriting pass of a query, after the columnizer: the object
// forms left in the tree become relational ones. Member accesses become
// the expressions they stand for (columns read through the selects between
// them and their use), aggregations become scalar sub-selects, element
// sub-selects become outer-apply joins (TProcessElements), links become
// joins of the referenced type's default query (TSqlLinkResolver), and
// unions get the columns of their row.
//
// RebindColumnRefs is shared with the where and order-by lifters: it makes
// an expression that reads columns of an inner alias readable from an outer
// one by adding pass-through columns to every select in between.
#pragma once

#include "Ferrin.Linq.Enums.h"
#include "Ferrin.Linq.Visitor.h"

namespace Ferrin {

class TSqlMemberResolver : public TSqlVisitor {
  SYS_CLASS(TSqlMemberResolver, TSqlVisitor)
 public:
  TSqlMemberResolver(TDictionary* NodeList, TCustomLinqCompiler* Compiler, TQueryContentState& State,
                     TSqlNode* TopNode) noexcept
      : TSqlVisitor(NodeList, Compiler), FTopNode(TopNode), FQueryContentState(State) {}

  // Node as TargetAlias can read it: every column reference in Node into an
  // alias outside Node (other than TargetAlias) is passed up, column by
  // column, through the aliases on the way from that alias towards
  // TargetAlias under TopNode; TargetAlias itself gets a column only with
  // IncludeTarget. Answers a copy of Node with the references replaced, or
  // Node itself when none changed.
  static TSqlExpression* RebindColumnRefs(TDictionary* NodeList, TCustomLinqCompiler* Compiler, bool IncludeTarget,
                                          TSqlExpression* Node, TSqlAlias* TargetAlias, TSqlNode* TopNode);
  // The column of Alias's row that already exposes Expression: a column
  // over an expression set holding it wins at once, else the last column
  // over it. Nil when none.
  static TSqlColumn* FindAliasColumn(TSqlAlias* Alias, TSqlExpression* Expression);

 private:
  TSqlNode* FTopNode;
  TQueryContentState& FQueryContentState;
};

}  // namespace Ferrin
