// The pass that gives a query the dialect's forms: CONTAINS becomes IN or
// LIKE, a comparison with a null constant becomes IS NULL or IS NOT NULL,
// and the limit of every select (Skip and Take) takes the dialect's form:
// left on the select for the formatter, ROWNUM conditions over wrapping
// selects, or a TOP prefix or a ROW_NUMBER() OVER numbering over wrapping
// selects.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Ferrin.Linq.Enums.h"
#include "Ferrin.Linq.Visitor.h"

namespace Ferrin {

class TSqlDbMethodCallConverter : public TSqlVisitor {
  SYS_CLASS(TSqlDbMethodCallConverter, TSqlVisitor)
 public:
  TSqlDbMethodCallConverter(TDictionary* NodeList, TCustomLinqCompiler* Compiler, TQueryContentState& State);

  // Rewrites the tree under Node and answers its new top node, which
  // carries Node's node list. State learns of the orderings the SQL Server
  // form adds.
  static TSqlNode* Process(TSqlNode* Node, TCustomLinqCompiler* Compiler, TQueryContentState& State);

  TSqlNode* VisitAlias(TSqlAlias* Node) override;
  TSqlNode* VisitBinary(TSqlBinary* Node) override;
  TSqlNode* VisitMethodCall(TSqlMethodCall* Node) override;
  TSqlNode* VisitSelect(TSqlSelect* Node) override;

  // Whether the limit of a pass-through select may move into its source.
  virtual bool CanMoveLimitToSource(TSqlSelect* Select, TSqlSelect* Source);
  // The limit as the formatter writes it at the end of a select; a
  // dialect-specific converter may rewrite it.
  virtual void ApplyCommonLimit(TSqlExpression*& LimitStart, TSqlExpression*& LimitCount, TSqlAnyNode*& Postfix);

  // The integer value of a constant, or of sums and differences of
  // integer constants; false for anything else.
  static bool TryFoldInteger(const TSqlExpression* Node, int64_t& Value);
  // Whether a foldable expression reads a constant of the query (one that
  // changes from run to run of a cached statement).
  static bool UsesQueryValues(const TSqlExpression* Node);

 protected:
  TSqlExpression* VisitCommonMethodCalls(TSqlMethodCall* Node, const std::vector<TSqlExpression*>& Arguments);
  TSqlSelect* ApplyLimit(TSqlSelect* Select);
  TSqlSelect* ApplyOracleLimit(TSqlSelect* Select);
  TSqlSelect* ApplySqlServerLimit(TSqlSelect* Select);
  // A select over Select passing each of its columns through.
  TSqlSelect* WrapSelect(TSqlSelect* Select);
  TSqlSelect* WrapSelectTwice(TSqlSelect* Select, TSqlSelect*& Middle);

  TLimitBehaviour FLimitBehaviour = TLimitBehaviour::lbCommon;
  TSqlAlias* FTopAlias = nullptr;
  bool FHasNotProcessedMethods = false;
  TQueryContentState& FQueryContentState;

 private:
  friend class TPassThroughRepointer;

  // Moves the limit of a pass-through select into its source select when
  // the two limits combine into one; false when nothing moved.
  bool MoveLimitToSource(TSqlSelect* Select, TSqlSelect* Source);
  // Notes the columns a wrapper passes through; answers the wrapper.
  TSqlSelect* Remember(const std::unordered_map<TSqlColumn*, TSqlColumn*>& Passed, TSqlSelect* Wrapper);
  // Limits that are sums and differences of constants become one constant
  // each; a count never falls below 0.
  void FoldLimits(TSqlSelect* Select);
  // FromQueryValues marks a value folded from the query's constants.
  TSqlConstant* IntegerConstant(int64_t Value, bool FromQueryValues = false);
  TSqlColumn* AddColumn(TSqlSelect* Owner, const Sys::String& Name, TSqlExpression* Expression);
  TSqlColumnRef* OwnRef(TSqlColumn* Column);
  // The column of Select's row that reads Column of its source (added
  // when there is none).
  TSqlColumn* PassThrough(TSqlSelect* Select, TSqlColumn* Column);
  // The column of Select's row that reads Expression (added when none).
  TSqlColumn* ColumnFor(TSqlSelect* Select, TSqlExpression* Expression);
  // The row number's order items, as references to columns of Select.
  void NumberingOrder(TSqlSelect* Select, std::vector<TSqlColumnRef*>& Refs, std::vector<TSqlOrderType>& Types);

  struct TPassedThrough {
    TSqlColumn* Column;    // the outermost wrapper's column
    TSqlSelect* Wrapper;   // the outermost wrapper
  };
  // Columns of wrapped selects to the columns that pass them through, so
  // that readers outside the wrapping read the wrapper.
  std::unordered_map<TSqlColumn*, TPassedThrough> FPassedThrough;
  // References this pass made inside the wrappings: they stay as made.
  std::unordered_set<TSqlColumnRef*> FOwnRefs;
};

}  // namespace Ferrin
