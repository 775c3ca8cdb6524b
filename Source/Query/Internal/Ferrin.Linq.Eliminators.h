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

// What the two lifters share: the top of the tree, whether the tree was
// changed, and the way from the top down to a select. Each select is lifted
// once its own clauses and selection are visited, so inner selects go
// first and what they move up moves on with their parent's turn.
class TSqlLifter : public TSqlVisitor {
  SYS_CLASS(TSqlLifter, TSqlVisitor)
 public:
  TSqlLifter(TDictionary* NodeList, TCustomLinqCompiler* Compiler, TSqlNode* TopNode) noexcept
      : TSqlVisitor(NodeList, Compiler), FTopNode(TopNode) {}

  TSqlNode* VisitSelect(TSqlSelect* Node) override;

  TSqlNode* FTopNode;
  bool FModified = false;

 protected:
  virtual void Lift(TSqlSelect* Select) = 0;
  // The nodes from the top node down to Select, top first, found with the
  // aliases that Expression reads from outside itself.
  std::vector<TSqlNode*> PathTo(TSqlSelect* Select, TSqlNode* Expression);
  // An outer join or outer apply: what lies below it cannot move past it.
  static bool IsBlockingJoin(const TSqlNode* Node) noexcept;
};

class TSqlWhereLifter : public TSqlLifter {
  SYS_CLASS(TSqlWhereLifter, TSqlLifter)
 public:
  using TSqlLifter::TSqlLifter;

  // Nothing moves when Node is a select with a limit.
  static TSqlNode* Process(TSqlNode* Node, TCustomLinqCompiler* Compiler, bool& Modified);

 protected:
  void Lift(TSqlSelect* Select) override;
};

class TSqlOrderByLifter : public TSqlLifter {
  SYS_CLASS(TSqlOrderByLifter, TSqlLifter)
 public:
  using TSqlLifter::TSqlLifter;

  static TSqlNode* Process(TSqlNode* Node, TCustomLinqCompiler* Compiler, bool& Modified);

  // A scalar sub-select yields one value: without a TOP, a postfix or a
  // limit its ordering changes nothing and goes.
  TSqlNode* VisitSubSelect(TSqlSubSelect* Node) override;

 protected:
  void Lift(TSqlSelect* Select) override;
};

}  // namespace Ferrin
