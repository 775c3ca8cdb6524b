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

  // Resolves the tree under Node and answers its new top node. The
  // compiler's translator and factory build the joined default queries.
  static TSqlNode* Process(TSqlNode* Node, TCustomLinqCompiler* Compiler, TQueryContentState& State);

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

  TSqlNode* VisitAlias(TSqlAlias* Node) override;
  TSqlNode* VisitSelect(TSqlSelect* Node) override;
  TSqlNode* VisitUnion(TSqlUnion* Node) override;
  TSqlNode* VisitAggregation(TSqlAggregation* Node) override;
  TSqlNode* VisitAliasRef(TSqlAliasRef* Node) override;
  TSqlNode* VisitBinary(TSqlBinary* Node) override;
  TSqlNode* VisitGrouping(TSqlGrouping* Node) override;
  TSqlNode* VisitLink(TSqlLink* Node) override { return Node; }
  TSqlNode* VisitMember(TSqlMember* Node) override;
  TSqlNode* VisitNew(TSqlNew* Node) override;

 private:
  TSqlExpression* ResolveMemberAccess(TSqlMember* Member, const TNodeDataType& DataType);
  TSqlExpression* ResolveMember(TSqlExpression* Node, const TNodeDataType& DataType, std::vector<TMetaData*>& MetaList);
  // A member of a sub-select's single row: the member read inside a copy
  // of its select, as a scalar sub-select.
  TSqlExpression* ResolveSubSelectMember(TSqlSubSelect* Node, TSqlMember* Member);
  void BuildUnionSelection(TSqlUnion* Node);
  // Node as Source itself reads it: references to Source's own columns
  // give way to what those columns compute.
  TSqlExpression* ReadInside(TSqlSelect* Source, TSqlExpression* Node);
  [[noreturn]] static void CorrectLink();

  TSqlAlias* FCurrentSqlAlias = nullptr;
  bool FIsProcessingSelection = false;
  TSqlBinary* FLeaveLinks = nullptr;
  TSqlSelect* FOuterSelect = nullptr;
  bool FInSelection = false;
  bool FInGrouping = false;
  TSqlNode* FTopNode;
  TSqlAlias* FUnionColumnRefsGatherAlias = nullptr;
  TSqlSelect* FCurrentGroupAlias = nullptr;
  TQueryContentState& FQueryContentState;
};

// Element sub-selects of a select's selection become outer-apply joins of
// that select: the element's select joins its source, and the element node
// gives way to its selection, read through new columns of the select.
class TProcessElements : public TSqlVisitor {
  SYS_CLASS(TProcessElements, TSqlVisitor)
 public:
  TProcessElements(TDictionary* NodeList, TCustomLinqCompiler* Compiler, TQueryContentState& State,
                   TSqlSelect* Select) noexcept
      : TSqlVisitor(NodeList, Compiler), FSelect(Select), FQueryContentState(State) {}

  // Answers Select, processed; any other alias is answered unchanged.
  static TSqlAlias* Process(TDictionary* NodeList, TCustomLinqCompiler* Compiler, TQueryContentState& State,
                            TSqlAlias* Select);

  TSqlNode* VisitElement(TSqlSubSelect* Node) override;
  // Selects nested in the selection keep their own elements.
  TSqlNode* VisitSelect(TSqlSelect* Node) override { return Node; }

 private:
  TSqlSelect* FSelect;
  TQueryContentState& FQueryContentState;
  TSqlSelect* FCurSelect = nullptr;
};

// Turns a link into a join of the referenced type's default query onto the
// alias that holds the link's key columns, and answers a reference to that
// query. Links in a select's selection stay links: the client builds them.
class TSqlLinkResolver : public TSqlVisitor {
  SYS_CLASS(TSqlLinkResolver, TSqlVisitor)
 public:
  TSqlLinkResolver(TDictionary* NodeList, TCustomLinqCompiler* Compiler, TSqlNode* TopNode) noexcept
      : TSqlVisitor(NodeList, Compiler), FTopNode(TopNode) {}

  // The node that replaces StartNode; the joins go in under TopNode.
  static TSqlNode* Process(TDictionary* NodeList, TCustomLinqCompiler* Compiler, TSqlNode* StartNode,
                           TSqlNode* TopNode);

  TSqlNode* VisitAlias(TSqlAlias* Node) override;
  TSqlNode* VisitSelect(TSqlSelect* Node) override;
  TSqlNode* VisitBinary(TSqlBinary* Node) override;
  TSqlNode* VisitGrouping(TSqlGrouping* Node) override;
  TSqlNode* VisitLink(TSqlLink* Node) override;

 private:
  TSqlNode* TranslateLink(TSqlLink* Node);
  [[noreturn]] static void TranslateLinkInSelection();

  bool FClientSideCode = false;
  TSqlNode* FTopNode;
};

}  // namespace Ferrin
