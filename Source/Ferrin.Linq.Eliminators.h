// The passes that make a resolved query tree smaller and flatter before it
// is named and printed. Conversion gives every navigation and projection a
// select of its own; these passes remove what no one reads and move
// conditions and orderings up to where one select can carry them:
//
//   TSqlColumnsEliminator  drops the row columns nothing can read;
//   TSqlSelectEliminator   drops selects that only pass their source's
//                          columns through, and joins left over from
//                          element processing;
//   TSqlWhereLifter        moves the where condition of an inner select
//                          into the outermost select it can reach;
//   TSqlOrderByLifter      moves order items of inner selects outwards and
//                          drops the ordering of scalar sub-selects that
//                          have no TOP or LIMIT.
//
// Each pass runs through its class-level Process, which requires the top
// node's node list, makes the visitor, runs it, frees it also on failure,
// and gives the same node list to the top node it answers. The lifters
// report whether they changed the tree, so that the compiler can run the
// select eliminator once more.
#pragma once

#include <vector>

#include "Ferrin.Linq.Visitor.h"

namespace Ferrin {

class TSqlColumnsEliminator : public TSqlVisitor {
  SYS_CLASS(TSqlColumnsEliminator, TSqlVisitor)
 public:
  using TSqlVisitor::TSqlVisitor;

  static TSqlNode* Process(TSqlNode* Node, TCustomLinqCompiler* Compiler);

  TSqlNode* VisitAlias(TSqlAlias* Node) override;
  TSqlNode* VisitJoin(TSqlJoin* Node) override;
  TSqlNode* VisitRow(TSqlRow* Node) override;

  // The columns the tree can still read (the visitor owns the list, not
  // the columns).
  std::vector<TSqlNode*> FUsedColumns;
  // Set while the left side of an outer join or outer apply is visited.
  bool FLeftOfOuter = false;
};

class TSqlSelectEliminator : public TSqlVisitor {
  SYS_CLASS(TSqlSelectEliminator, TSqlVisitor)
 public:
  using TSqlVisitor::TSqlVisitor;

  static TSqlNode* Process(TSqlNode* Node, TCustomLinqCompiler* Compiler);

  TSqlNode* VisitAlias(TSqlAlias* Node) override;
  TSqlNode* VisitJoin(TSqlJoin* Node) override;
  TSqlNode* VisitSubSelect(TSqlSubSelect* Node) override;
  TSqlNode* VisitUnion(TSqlUnion* Node) override;

  // A select that only passes its source's columns through.
  static bool IsEliminable(const TSqlSelect* Select);

  // Every column reference of the tree.
  std::vector<TSqlNode*> FChildColumnRefs;
  // The first select met at the current nesting level.
  TSqlSelect* FTopSelect = nullptr;

 private:
  // The node that takes the place of an eliminable select (its source,
  // possibly nil; or the select itself when it is the outermost one over
  // a table or a join).
  TSqlNode* Eliminate(TSqlSelect* Select);
  // A select without source or columns whose row holds nothing that any
  // column reference reads.
  bool IsRemovable(const TSqlSelect* Select) const;
  // A select without source, selecting nothing.
  TSqlSelect* EmptySelect();
};

// Deletes the row columns of a select that its selection cannot read.
class TSqlResultColumnsEliminator : public TSqlVisitor {
  SYS_CLASS(TSqlResultColumnsEliminator, TSqlVisitor)
 public:
  using TSqlVisitor::TSqlVisitor;

  // A non-select, and a select whose selection is a nop, come back as
  // they are.
  static TSqlNode* Process(TSqlNode* Node, TCustomLinqCompiler* Compiler);

  std::vector<TSqlNode*> FUsedColumns;
};

}  // namespace Ferrin
