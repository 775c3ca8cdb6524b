// The first rewriting pass of a query: every select exposes what its
// selection computes as columns of its own row, so that selections consist
// of column references. Grouped expressions get a column in the grouped
// source and one in the grouping select, and every other use of them
// reads the latter.
#pragma once

#include "Ferrin.Linq.Enums.h"
#include "Ferrin.Linq.Visitor.h"

namespace Ferrin {

class TSqlColumnizer : public TSqlVisitor {
  SYS_CLASS(TSqlColumnizer, TSqlVisitor)
 public:
  TSqlColumnizer(TDictionary* NodeList, TCustomLinqCompiler* Compiler, TQueryContentState& State) noexcept
      : TSqlVisitor(NodeList, Compiler), FQueryContentState(State) {}

  // Columnizes the tree under Node and answers its new top node. State
  // records apply joins and ordered selects met on the way.
  static TSqlNode* Process(TSqlNode* Node, TCustomLinqCompiler* Compiler, TQueryContentState& State);

  TSqlNode* VisitJoin(TSqlJoin* Node) override;
  TSqlNode* VisitUnion(TSqlUnion* Node) override;
  TSqlNode* VisitSelect(TSqlSelect* Node) override;

 private:
  TQueryContentState& FQueryContentState;
  TSqlAlias* FUpperAlias = nullptr;
  TSqlNodeMap FColumnized;
};

// Turns the parts of one select's selection into columns of its row.
class TCreateColumnsVisitor : public TSqlVisitor {
  SYS_CLASS(TCreateColumnsVisitor, TSqlVisitor)
 public:
  TCreateColumnsVisitor(TDictionary* NodeList, TCustomLinqCompiler* Compiler, TSqlSelect* Select,
                        bool PutLocalConstantsToSql) noexcept
      : TSqlVisitor(NodeList, Compiler), FCurrentSqlSelect(Select), FPutLocalConstantsToSql(PutLocalConstantsToSql) {}

  TSqlNode* Visit(TSqlNode* Node) override;
  TSqlNode* VisitGrouping(TSqlGrouping* Node) override;
  // Grouped expression to the column reference that replaces it.
  const TSqlNodeMap& Columnized() const noexcept { return FColumnized; }

 private:
  bool BecomesColumn(const TSqlExpression* Node) const;
  TSqlNode* MakeColumn(TSqlExpression* Node);
  void AddGroupBy(TSqlExpression* Column);

  TSqlSelect* FCurrentSqlSelect;
  bool FInGroup = false;
  bool FPutLocalConstantsToSql;
  TSqlNodeMap FColumnized;
};

}  // namespace Ferrin
