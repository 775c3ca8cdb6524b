// The fluent query builder: the step node, the fold of a chain into one
// expression tree, and the steps each typed handle offers.
#include "Ferrin.Linq.h"

#include "Ferrin.Linq.Ports.h"
#include "Sys.Exceptions.h"

namespace Ferrin {

namespace {

using ET = TExpressionType;

constexpr const char* LinqUnit = "Ferrin.Linq";
constexpr const char16_t* NotADataContext =
    u"TLinqBase.Create: the DataContext parameter must be a TDataContext descendant";
constexpr const char16_t* EmptyQuery = u"ILinqBase: the query is empty";

// A data context is known by the builder's port, which no other context
// implements.
void CheckContext(Sys::TObject* AContext) {
  // Supports needs an output for the port it finds; only its yes or no answer counts here, and the
  // pointer is dropped.
  ILinqContextPort* port = nullptr;
  // Null is let through before Supports is asked. Linq() starts its chain with a null context and
  // each step hands that context on, so rejecting null here would stop such chains at their root.
  SYS_ASSERT_UNIT(LinqUnit, !AContext || Sys::Supports(AContext, port), NotADataContext);
}

}  // namespace

// ------------------------------------------------------------- TLinqBase

TLinqBase::TLinqBase(Sys::TObject* AContext, const Sys::Ref<TLinqBase>& AParent, TExpressionType AExpressionType,
                     const TExpression& AExpression, bool AUseMetaInstance)
    : FExpression(AExpression),
      FExpressionType(AExpressionType),
      FParent(AParent),
      FContext(AContext),
      FUseMetaInstance(AUseMetaInstance) {
  // FStringExpression stays empty in this form, which is how Expression() knows to use
  // FExpression.
  CheckContext(AContext);
}

// Only the text is stored and FExpression keeps its default value. Expression() tells the two
// forms apart by whether the text is empty, so an empty string counts as no text and yields that
// default expression.
TLinqBase::TLinqBase(Sys::TObject* AContext, const Sys::Ref<TLinqBase>& AParent, TExpressionType AExpressionType,
                     const Sys::String& AExpression, bool AUseMetaInstance)
    : FStringExpression(AExpression),
      FExpressionType(AExpressionType),
      FParent(AParent),
      FContext(AContext),
      FUseMetaInstance(AUseMetaInstance) {
  CheckContext(AContext);
}

// Recurses through the parents to the root, then builds operations on the way back, so the depth
// of the recursion equals the length of the chain. For Linq().From(E).Where(C), the root yields
// its empty expression, From wraps it as {empty, E}, and Where wraps that as {From, C}.
TExpression TLinqBase::Expression() const {
  const TExpression argument =
      FStringExpression.IsEmpty() ? FExpression : TExpression::StringExpression(FStringExpression);
  // A node without a parent contributes just its argument; its step kind does not enter the tree.
  TExpression result =
      FParent ? TExpression::CreateOperation(FExpressionType, {FParent->Expression(), argument}) : argument;
  // The parent's fold passed through this same line, so each level of the tree is marked with its
  // own node's flag.
  TExpressionUtil::SetUseMetaInstance(result, FUseMetaInstance);
  return result;
}

// ------------------------------------------------------------- ILinqBase

TLinqBase& ILinqBase::Checked() const {
  // A default-made handle has no node, and neither does the result of Parent() on a first node;
  // both stop here instead of dereferencing null.
  SYS_ASSERT_UNIT(LinqUnit, FNode, EmptyQuery);
  return *FNode;
}

TExpression ILinqBase::Expression() const { return Checked().Expression(); }

ILinqBase ILinqBase::Parent() const { return ILinqBase(Checked().Parent()); }

// The new node refers to the current one as its parent and leaves it unchanged, so one handle can
// be extended several times into separate queries that share their beginning.
Sys::Ref<TLinqBase> ILinqBase::Step(TExpressionType Kind, const TExpression& Argument) const {
  const TLinqBase& node = Checked();
  return Sys::Make<TLinqBase>(node.Context(), FNode, Kind, Argument, node.UseMetaInstance());
}

Sys::Ref<TLinqBase> ILinqBase::Step(TExpressionType Kind, const Sys::String& Argument) const {
  const TLinqBase& node = Checked();
  return Sys::Make<TLinqBase>(node.Context(), FNode, Kind, Argument, node.UseMetaInstance());
}

// ------------------------------------------------------------- ILinqQueryable

namespace {

// The argument of the nearest step from Node back that is not a Take or a
// Skip: what an aggregate after partitioning aggregates over.
TExpression AggregateArgument(const Sys::Ref<TLinqBase>& Node) {
  // A plain pointer is enough for the walk: Node keeps the last step alive, and each step holds a
  // counted reference to its parent.
  TLinqBase* current = Node.Get();
  TExpression fold = current->Expression();
  // For Select(S).Skip(5).Take(10), the walk passes Take and Skip and stops at Select. The parent
  // test ends it at the first node of the chain. Each move folds the chain again from that node.
  while ((fold.NodeType() == ET::etQueryTake || fold.NodeType() == ET::etQuerySkip) && current->Parent()) {
    current = current->Parent().Get();
    fold = current->Expression();
  }
  // The right operand is the argument of the step where the walk stopped, S in that example.
  return fold.Right();
}

}  // namespace

ILinqQueryable ILinqQueryable::Count() const { return ILinqQueryable(Step(ET::etCount, TExpression::AllMarker())); }
ILinqQueryable ILinqQueryable::Max() const {
  // The aggregate is still placed under FNode, not under the step that was found, so any Take or
  // Skip remains in the tree below it.
  return ILinqQueryable(Step(ET::etMax, AggregateArgument(FNode)));
}
ILinqQueryable ILinqQueryable::Min() const {
  return ILinqQueryable(Step(ET::etMin, AggregateArgument(FNode)));
}
ILinqQueryable ILinqQueryable::Sum() const {
  return ILinqQueryable(Step(ET::etSum, AggregateArgument(FNode)));
}
ILinqQueryable ILinqQueryable::Average() const {
  return ILinqQueryable(Step(ET::etAverage, AggregateArgument(FNode)));
}
ILinqQueryable ILinqQueryable::Any() const {
  // Without a condition, an etNil expression fills the argument slot, so the operation keeps its
  // two operands.
  return ILinqQueryable(Step(ET::etQueryAny, TExpression::Create(ET::etNil)));
}
ILinqQueryable ILinqQueryable::Any(const TExpression& Condition) const {
  return ILinqQueryable(Step(ET::etQueryAny, Condition));
}
ILinqQueryable ILinqQueryable::Any(const Sys::String& Condition) const {
  return ILinqQueryable(Step(ET::etQueryAny, Condition));
}
ILinqQueryable ILinqQueryable::All(const TExpression& Condition) const {
  return ILinqQueryable(Step(ET::etQueryAll, Condition));
}
ILinqQueryable ILinqQueryable::All(const Sys::String& Condition) const {
  return ILinqQueryable(Step(ET::etQueryAll, Condition));
}
ILinqQueryable ILinqQueryable::First() const { return Take(1); }
ILinqQueryable ILinqQueryable::Take(int32_t Count) const {
  return ILinqQueryable(Step(ET::etQueryTake, TExpression::Constant(Sys::Variant(Count))));
}
ILinqQueryable ILinqQueryable::Skip(int32_t Count) const {
  return ILinqQueryable(Step(ET::etQuerySkip, TExpression::Constant(Sys::Variant(Count))));
}
// ElementAt(3) adds two nodes, Skip(3) and then Take(1) above it; the index is zero-based.
ILinqQueryable ILinqQueryable::ElementAt(int32_t Index) const { return Skip(Index).Take(1); }
ILinqQueryable ILinqQueryable::Distinct() const {
  // The argument is the whole chain so far, which is also the parent, so the folded tree carries
  // that chain as both operands.
  return ILinqQueryable(Step(ET::etQueryDistinct, Checked().Expression()));
}
ILinqQueryable ILinqQueryable::Union(const ILinqQueryable& Source) const {
  // The node stores the other query's tree, not its handle. An empty Source fails the assertion in
  // Checked() here, before any node is made.
  return ILinqQueryable(Step(ET::etQueryUnion, Source.Expression()));
}
ILinqQueryable ILinqQueryable::Concat(const ILinqQueryable& Source) const {
  return ILinqQueryable(Step(ET::etQueryUnionAll, Source.Expression()));
}
ILinqQueryable ILinqQueryable::Except(const ILinqQueryable& Source) const {
  return ILinqQueryable(Step(ET::etQueryExcept, Source.Expression()));
}
ILinqQueryable ILinqQueryable::Intersect(const ILinqQueryable& Source) const {
  return ILinqQueryable(Step(ET::etQueryIntersect, Source.Expression()));
}
ILinqQueryable ILinqQueryable::As(const Sys::String& AliasName) const {
  // Changes the current node instead of adding one, so the position of the call matters:
  // Select(S).As(A).Take(1) names S, while Select(S).Take(1).As(A) names the Take's constant.
  Checked().SetAliasName(AliasName);
  return *this;
}

// ------------------------------------------------------------- the other steps

ILinqQueryable ILinqSelect::Select(const TExpression& Source) const {
  return ILinqQueryable(Step(ET::etQuerySelect, Source));
}
ILinqQueryable ILinqSelect::Select(const TExpressionArray& Source) const {
  // The array is wrapped into a single expression because a node has room for one argument.
  return ILinqQueryable(Step(ET::etQuerySelect, TExpression::ArrayAccess(Source)));
}
ILinqQueryable ILinqSelect::Select(const Sys::String& Source) const {
  return ILinqQueryable(Step(ET::etQuerySelect, Source));
}
ILinqQueryable ILinqSelect::Select() const {
  return ILinqQueryable(Step(ET::etQuerySelect, TExpression::AllMarker()));
}

// The three argument forms of an ordering or grouping step.
#define FERRIN_LINQ_STEP3(Handle, Result, Name, Kind)                            \
  Result Handle::Name(const TExpression& Source) const {                        \
    return Result(Step(Kind, Source));                                           \
  }                                                                              \
  Result Handle::Name(const TExpressionArray& Source) const {                   \
    return Result(Step(Kind, TExpression::ArrayAccess(Source)));                \
  }                                                                              \
  Result Handle::Name(const Sys::String& Source) const { return Result(Step(Kind, Source)); }

// The result type decides what may follow: ordering yields ILinqThenBy, which offers ThenBy and
// Select, while GroupBy yields ILinqOrderBy, so further grouping or ordering can come after it.
FERRIN_LINQ_STEP3(ILinqThenBy, ILinqThenBy, ThenBy, ET::etQueryThenBy)
FERRIN_LINQ_STEP3(ILinqThenBy, ILinqThenBy, ThenByDescending, ET::etQueryThenByDesc)
FERRIN_LINQ_STEP3(ILinqOrderBy, ILinqThenBy, OrderBy, ET::etQueryOrderBy)
FERRIN_LINQ_STEP3(ILinqOrderBy, ILinqThenBy, OrderByDescending, ET::etQueryOrderByDesc)
FERRIN_LINQ_STEP3(ILinqOrderBy, ILinqOrderBy, GroupBy, ET::etQueryGroupBy)
#undef FERRIN_LINQ_STEP3

// The expression and text forms of a step.
#define FERRIN_LINQ_STEP2(Handle, Result, Name, Kind)                                                      \
  Result Handle::Name(const TExpression& Source) const { return Result(Step(Kind, Source)); }             \
  Result Handle::Name(const Sys::String& Source) const { return Result(Step(Kind, Source)); }

FERRIN_LINQ_STEP2(ILinqWhere, ILinqOrderBy, Where, ET::etQueryWhere)
FERRIN_LINQ_STEP2(ILinqJoin, ILinqOn, Join, ET::etQueryJoin)
FERRIN_LINQ_STEP2(ILinqJoin, ILinqOn, LeftJoin, ET::etQueryLeftJoin)
FERRIN_LINQ_STEP2(ILinqJoin, ILinqOn, RightJoin, ET::etQueryRightJoin)
FERRIN_LINQ_STEP2(ILinqJoin, ILinqOn, FullJoin, ET::etQueryFullJoin)
FERRIN_LINQ_STEP2(ILinqOn, ILinqJoin, On, ET::etQueryOn)
FERRIN_LINQ_STEP2(ILinqFromFrom, ILinqFromFrom, From, ET::etQueryFrom)
FERRIN_LINQ_STEP2(ILinqFrom, ILinqFromFrom, From, ET::etQueryFrom)
#undef FERRIN_LINQ_STEP2

// ------------------------------------------------------------- the root

// From on the root always uses meta instances.
ILinqFrom ILinq::From(const TExpression& Source) const {
  // ILinq has no Step(), so the node is built directly with the root as its parent. Later steps
  // copy the flag from their parent node, so the true given here holds for the chain that follows.
  return ILinqFrom(Sys::Make<TLinqBase>(FNode->Context(), FNode, ET::etQueryFrom, Source, true));
}
ILinqFrom ILinq::From(const Sys::String& Source) const {
  return ILinqFrom(Sys::Make<TLinqBase>(FNode->Context(), FNode, ET::etQueryFrom, Source, true));
}

ILinq Linq() { return ILinq(Sys::Make<TLinqBase>(nullptr, nullptr, ET::etNil, TExpression(), true)); }

}  // namespace Ferrin
