// The pass for dialects without a Boolean value type: a condition that
// stands where a value is expected becomes CASE WHEN condition THEN True
// ELSE False END, and a value that stands where a condition is expected
// becomes value = True.
#pragma once

#include "Ferrin.Linq.Visitor.h"

namespace Ferrin {

class ILinqCompilerHooks;

class TSqlBooleanizer : public TSqlVisitor {
  SYS_CLASS(TSqlBooleanizer, TSqlVisitor)
 public:
  TSqlBooleanizer(TDictionary* NodeList, ILinqCompilerHooks* Hooks) noexcept
      : TSqlVisitor(NodeList, nullptr), FHooks(Hooks) {}

  // Rewrites the tree under Node and answers its new top node, which
  // carries Node's node list. The constants come from the compiler's node
  // factory.
  static TSqlNode* Rationalize(TSqlNode* Node, ILinqCompilerHooks* Compiler);

  // Whether the node is a condition rather than a value.
  static bool IsPredicate(const TSqlNode* Node) noexcept;

  TSqlNode* Visit(TSqlNode* Node) override;
  // A child in value position.
  TSqlExpression* VisitExpression(TSqlExpression* Node) override;
  TSqlNode* VisitBinary(TSqlBinary* Node) override;
  TSqlNode* VisitUnary(TSqlUnary* Node) override;
  TSqlNode* VisitJoin(TSqlJoin* Node) override;
  TSqlNode* VisitSearchedCase(TSqlCase* Node) override;
  TSqlNode* VisitSelect(TSqlSelect* Node) override;

 private:
  // A child in condition position.
  TSqlExpression* VisitPredicate(TSqlExpression* Node);
  [[noreturn]] void InvalidNodeType(TSqlNodeType Kind) const;

  ILinqCompilerHooks* FHooks;
};

}  // namespace Ferrin
