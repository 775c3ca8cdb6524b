// The Boolean rewrite for dialects whose conditions are no values: which
// node kinds are conditions, which children stand in value position and
// which in condition position.
#include "Ferrin.Linq.Booleanizer.h"

#include <memory>

#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Utils.h"
#include "Ferrin.Values.h"
#include "Sys.Format.h"
#include "Sys.Variants.h"

namespace Ferrin {

namespace BooleanizerMsg {
constexpr const char16_t* SInvalidNodeType = u"Invalid node type\r\n%s";
constexpr const char16_t* SNoTreeNodeList = u"TSqlBooleanizer.Rationalize: the node does not have a TreeNodeList";
}  // namespace BooleanizerMsg

namespace {

using enum TSqlNodeType;

bool IsValueOperandBinary(TSqlNodeType Kind) noexcept {
  switch (Kind) {
    case ntAdd: case ntSub: case ntMul: case ntDiv: case ntMod: case ntBitAnd: case ntBitOr: case ntBitXor:
    case ntCoalesce: case ntConcat: case ntEQ: case ntEQ2V: case ntNE: case ntNE2V: case ntLT: case ntLE:
    case ntGT: case ntGE:
      return true;
    default: return false;
  }
}

// Unary kinds that no dialect-free rewrite knows: procedure calls, the
// table-like kinds from ntTable to ntVariable and every kind from
// ntIncludeScope on.
bool IsInvalidUnary(TSqlNodeType Kind) noexcept {
  const auto k = static_cast<int>(Kind);
  return Kind == ntStoredProcedureCall || Kind == ntSub ||
         (k >= static_cast<int>(ntTable) && k <= static_cast<int>(ntVariable)) ||
         k >= static_cast<int>(ntIncludeScope);
}

}  // namespace

bool TSqlBooleanizer::IsPredicate(const TSqlNode* Node) noexcept {
  if (!Node) return false;
  switch (Node->FNodeType) {
    case ntAnd: case ntOr: case ntNot: case ntNot2V: case ntBetween: case ntEQ: case ntEQ2V: case ntNE:
    case ntNE2V: case ntLT: case ntLE: case ntGT: case ntGE: case ntExists: case ntIn: case ntIsNull:
    case ntIsNotNull: case ntLike:
      return true;
    case ntLift: {
      auto* u = dynamic_cast<const TSqlUnary*>(Node);
      return u && IsPredicate(u->Operand());
    }
    default: return false;
  }
}

TSqlNode* TSqlBooleanizer::Rationalize(TSqlNode* Node, ILinqCompilerHooks* Compiler) {
  TDictionary* list = Node ? Node->TreeNodeList() : nullptr;
  SYS_ASSERT_MSG(list != nullptr, BooleanizerMsg::SNoTreeNodeList);
  auto visitor = std::unique_ptr<TSqlBooleanizer>(Sys::Make<TSqlBooleanizer>(list, Compiler));
  TSqlNode* result = visitor->Visit(Node);
  if (result) result->SetTreeNodeList(list);
  return result;
}

void TSqlBooleanizer::InvalidNodeType(TSqlNodeType Kind) const {
  throw CreateFmt<ELINQException>(ClassType(), BooleanizerMsg::SInvalidNodeType,
                                  Sys::String(u"{ ") + Sys::IntToStr(static_cast<int>(Kind)) + u" }");
}

TSqlNode* TSqlBooleanizer::Visit(TSqlNode* Node) {
  // Casts and treats never reach VisitUnary through the base dispatch;
  // the unary rules hold for them too.
  if (Node && (Node->FNodeType == ntCast || Node->FNodeType == ntTreat))
    if (auto* u = dynamic_cast<TSqlUnary*>(Node)) {
      try {
        return VisitUnary(u);
      } catch (EBaseEntityException& e) {
        e.PrependText(NodeToString(Node));
        throw;
      }
    }
  return TSqlVisitor::Visit(Node);
}

TSqlExpression* TSqlBooleanizer::VisitExpression(TSqlExpression* Node) {
  TSqlExpression* e = TSqlVisitor::VisitExpression(Node);
  if (!IsPredicate(e)) return e;
  TSqlFactory* f = FHooks->SqlFactory();
  auto* yes = NewNode<TSqlWhen>(FNodeList, e, f->ValueFromObject(Sys::Variant(true)));
  auto* no = NewNode<TSqlWhen>(FNodeList, nullptr, f->ValueFromObject(Sys::Variant(false)));
  return NewNode<TSqlCase>(FNodeList, ntSimpleCase, nullptr, std::vector<TSqlWhen*>{yes, no});
}

TSqlExpression* TSqlBooleanizer::VisitPredicate(TSqlExpression* Node) {
  TSqlExpression* e = TSqlVisitor::VisitExpression(Node);
  if (!e || IsPredicate(e)) return e;
  TSqlConstant* yes = FHooks->SqlFactory()->Value(TNodeDataType::BooleanType(), Sys::Variant(true), false);
  return NewNode<TSqlBinary>(FNodeList, ntEQ, e->NodeDataType(), e, yes);
}

TSqlNode* TSqlBooleanizer::VisitBinary(TSqlBinary* Node) {
  const TSqlNodeType k = Node->FNodeType;
  if (k == ntAnd || k == ntOr) {
    Node->SetLeft(VisitPredicate(Node->Left()));
    Node->SetRight(VisitPredicate(Node->Right()));
  } else if (IsValueOperandBinary(k)) {
    Node->SetLeft(VisitExpression(Node->Left()));
    Node->SetRight(VisitExpression(Node->Right()));
  } else {
    InvalidNodeType(k);
  }
  return Node;
}

TSqlNode* TSqlBooleanizer::VisitUnary(TSqlUnary* Node) {
  const TSqlNodeType k = Node->FNodeType;
  if (IsInvalidUnary(k)) InvalidNodeType(k);
  if (k == ntNot || k == ntNot2V)
    Node->SetOperand(VisitPredicate(Node->Operand()));
  else
    Node->SetOperand(VisitExpression(Node->Operand()));
  return Node;
}

TSqlNode* TSqlBooleanizer::VisitJoin(TSqlJoin* Node) {
  Node->FLeft = VisitSource(Node->FLeft);
  Node->FRight = VisitSource(Node->FRight);
  Node->FCondition = VisitPredicate(Node->FCondition);
  return Node;
}

TSqlNode* TSqlBooleanizer::VisitSearchedCase(TSqlCase* Node) {
  for (TSqlWhen* w : Node->FWhens) {
    w->FMatchExpression = VisitPredicate(w->FMatchExpression);
    w->SetValue(VisitExpression(w->FValueExpression));
  }
  Node->FExpression = VisitExpression(Node->FExpression);
  return Node;
}

TSqlNode* TSqlBooleanizer::VisitSelect(TSqlSelect* Node) {
  Node->FFrom = VisitSource(Node->FFrom);
  Node->FWhere = VisitPredicate(Node->FWhere);
  for (TSqlExpression*& e : Node->FGroupBy) e = VisitExpression(e);
  for (TSqlOrderExpression* o : Node->FOrderBy)
    if (o) o->SetExpression(VisitExpression(o->FExpression));
  Node->FLimitStart = VisitExpression(Node->FLimitStart);
  Node->FLimitCount = VisitExpression(Node->FLimitCount);
  if (Node->FPrefix) Visit(Node->FPrefix);
  if (Node->FPostfix) Visit(Node->FPostfix);
  if (Node->FRow)
    for (TSqlColumn* c : Node->FRow->FColumns.FItems)
      if (c) c->SetExpression(VisitExpression(c->FExpression));
  return Node;
}

}  // namespace Ferrin
