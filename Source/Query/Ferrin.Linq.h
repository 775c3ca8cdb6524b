// The fluent query builder: a query written as a chain of calls,
//
//   Linq().From(Emp).Where(Emp->AttributeByName(u"Sal") > 1000).Select()
//
// handed, finished, to a data context. Each call makes one new node
// (TLinqBase) that remembers its parent, its own argument and the query step
// it stands for; nothing is checked or compiled while the chain is built. The
// chain becomes one TExpression only when Expression() is asked for (the
// query compiler does), left-deep: Select(Where(From(nil, E), C), S).
//
// One node class serves every step; the typed handles (ILinq, ILinqFrom,
// ILinqWhere, ILinqQueryable, ...) are thin values over a node that only
// decide which call may follow which: after From come joins, Where,
// ordering, grouping and Select; after Select the aggregates, partitioning,
// set operators and As. A handle derives from the handles of the steps its
// node may also stand for, so an ILinqFrom is usable as an ILinqWhere, an
// ILinqSelect or an ILinqBase.
//
// A text argument ("Emp.Sal > 1000") stays unparsed in the node; the query
// compiler parses it. Text may be given as String, char16_t or UTF-8
// literal; an expression argument is anything that converts to TExpression.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "Ferrin.Linq.Expression.h"

namespace Ferrin {

// One step of a chain. Immutable after creation except through SetAliasName
// (the builder's As), which every chain sharing the node sees.
class TLinqBase : public Sys::TInterfacedObject {
  SYS_CLASS(TLinqBase, Sys::TInterfacedObject)
 public:
  // AContext is nil or a data context (an assertion otherwise).
  TLinqBase(Sys::TObject* AContext, const Sys::Ref<TLinqBase>& AParent, TExpressionType AExpressionType,
            const TExpression& AExpression, bool AUseMetaInstance);
  // The argument as text, left unparsed.
  TLinqBase(Sys::TObject* AContext, const Sys::Ref<TLinqBase>& AParent, TExpressionType AExpressionType,
            const Sys::String& AExpression, bool AUseMetaInstance);

  // The chain folded into one tree, rebuilt on every call.
  TExpression Expression() const;
  const Sys::Ref<TLinqBase>& Parent() const noexcept { return FParent; }
  Sys::TObject* Context() const noexcept { return FContext; }
  TExpressionType ExpressionType() const noexcept { return FExpressionType; }
  const TExpression& StepExpression() const noexcept { return FExpression; }
  const Sys::String& StringExpression() const noexcept { return FStringExpression; }
  bool UseMetaInstance() const noexcept { return FUseMetaInstance; }
  // The alias of the step's own argument (no effect on the fold when the
  // argument was given as text).
  void SetAliasName(const Sys::String& AliasName) { TExpressionUtil::SetAliasName(FExpression, AliasName); }

 private:
  TExpression FExpression;
  Sys::String FStringExpression;
  TExpressionType FExpressionType;
  Sys::Ref<TLinqBase> FParent;
  Sys::TObject* FContext;
  bool FUseMetaInstance;
};

// A text argument given as a literal: it must pick the text overload, not
// turn into a string constant.
template <class S>
concept LinqTextLiteral = std::is_convertible_v<S, const char16_t*> || std::is_convertible_v<S, const char*>;

namespace LinqDetail {
inline Sys::String Text(const char16_t* S) { return Sys::String(S); }
inline Sys::String Text(const char* S) { return Sys::String::FromUtf8(S ? S : ""); }
}  // namespace LinqDetail

// The base of the handles: the fold and the parent.
class ILinqBase {
 public:
  ILinqBase() noexcept = default;
  explicit ILinqBase(Sys::Ref<TLinqBase> ANode) noexcept : FNode(std::move(ANode)) {}

  TExpression Expression() const;
  // Empty for the first node of a chain.
  ILinqBase Parent() const;
  TLinqBase* Node() const noexcept { return FNode.Get(); }
  explicit operator bool() const noexcept { return static_cast<bool>(FNode); }

 protected:
  // A new node under this one, with this node's context and flag.
  Sys::Ref<TLinqBase> Step(TExpressionType Kind, const TExpression& Argument) const;
  Sys::Ref<TLinqBase> Step(TExpressionType Kind, const Sys::String& Argument) const;
  TLinqBase& Checked() const;

  Sys::Ref<TLinqBase> FNode;
};

// A finished query: aggregates, quantifiers, partitioning, set operators.
class ILinqQueryable : public ILinqBase {
 public:
  using ILinqBase::ILinqBase;
  ILinqQueryable Count() const;
  // Over the argument of the nearest step before this one that is not a
  // Take or Skip (typically the Select's).
  ILinqQueryable Max() const;
  ILinqQueryable Min() const;
  ILinqQueryable Sum() const;
  ILinqQueryable Average() const;
  ILinqQueryable Any() const;
  ILinqQueryable Any(const TExpression& Condition) const;
  ILinqQueryable Any(const Sys::String& Condition) const;
  template <LinqTextLiteral S>
  ILinqQueryable Any(S Condition) const {
    return Any(LinqDetail::Text(Condition));
  }
  ILinqQueryable All(const TExpression& Condition) const;
  ILinqQueryable All(const Sys::String& Condition) const;
  template <LinqTextLiteral S>
  ILinqQueryable All(S Condition) const {
    return All(LinqDetail::Text(Condition));
  }
  // Take (1).
  ILinqQueryable First() const;
  ILinqQueryable Take(int32_t Count) const;
  ILinqQueryable Skip(int32_t Count) const;
  // Skip (Index), then Take (1).
  ILinqQueryable ElementAt(int32_t Index) const;
  ILinqQueryable Distinct() const;
  // The other query is folded when the call is made.
  ILinqQueryable Union(const ILinqQueryable& Source) const;
  ILinqQueryable Concat(const ILinqQueryable& Source) const;
  ILinqQueryable Except(const ILinqQueryable& Source) const;
  ILinqQueryable Intersect(const ILinqQueryable& Source) const;
  // Names this step's argument (and so, as the last step, the query) and
  // answers the same node.
  ILinqQueryable As(const Sys::String& AliasName) const;
};

class ILinqSelect : public ILinqBase {
 public:
  using ILinqBase::ILinqBase;
  ILinqQueryable Select(const TExpression& Source) const;
  ILinqQueryable Select(const TExpressionArray& Source) const;
  ILinqQueryable Select(const Sys::String& Source) const;
  template <LinqTextLiteral S>
  ILinqQueryable Select(S Source) const {
    return Select(LinqDetail::Text(Source));
  }
  // The whole meta type.
  ILinqQueryable Select() const;
};

class ILinqThenBy : public ILinqSelect {
 public:
  using ILinqSelect::ILinqSelect;
  ILinqThenBy ThenBy(const TExpression& Source) const;
  ILinqThenBy ThenBy(const TExpressionArray& Source) const;
  ILinqThenBy ThenBy(const Sys::String& Source) const;
  template <LinqTextLiteral S>
  ILinqThenBy ThenBy(S Source) const {
    return ThenBy(LinqDetail::Text(Source));
  }
  ILinqThenBy ThenByDescending(const TExpression& Source) const;
  ILinqThenBy ThenByDescending(const TExpressionArray& Source) const;
  ILinqThenBy ThenByDescending(const Sys::String& Source) const;
  template <LinqTextLiteral S>
  ILinqThenBy ThenByDescending(S Source) const {
    return ThenByDescending(LinqDetail::Text(Source));
  }
};

class ILinqOrderBy : public ILinqSelect {
 public:
  using ILinqSelect::ILinqSelect;
  ILinqThenBy OrderBy(const TExpression& Source) const;
  ILinqThenBy OrderBy(const TExpressionArray& Source) const;
  ILinqThenBy OrderBy(const Sys::String& Source) const;
  template <LinqTextLiteral S>
  ILinqThenBy OrderBy(S Source) const {
    return OrderBy(LinqDetail::Text(Source));
  }
  ILinqThenBy OrderByDescending(const TExpression& Source) const;
  ILinqThenBy OrderByDescending(const TExpressionArray& Source) const;
  ILinqThenBy OrderByDescending(const Sys::String& Source) const;
  template <LinqTextLiteral S>
  ILinqThenBy OrderByDescending(S Source) const {
    return OrderByDescending(LinqDetail::Text(Source));
  }
  ILinqOrderBy GroupBy(const TExpression& Source) const;
  ILinqOrderBy GroupBy(const TExpressionArray& Source) const;
  ILinqOrderBy GroupBy(const Sys::String& Source) const;
  template <LinqTextLiteral S>
  ILinqOrderBy GroupBy(S Source) const {
    return GroupBy(LinqDetail::Text(Source));
  }
};

class ILinqWhere : public ILinqOrderBy {
 public:
  using ILinqOrderBy::ILinqOrderBy;
  ILinqOrderBy Where(const TExpression& Source) const;
  ILinqOrderBy Where(const Sys::String& Source) const;
  template <LinqTextLiteral S>
  ILinqOrderBy Where(S Source) const {
    return Where(LinqDetail::Text(Source));
  }
};

class ILinqOn;

class ILinqJoin : public ILinqWhere {
 public:
  using ILinqWhere::ILinqWhere;
  ILinqOn Join(const TExpression& Source) const;
  ILinqOn Join(const Sys::String& Source) const;
  template <LinqTextLiteral S>
  ILinqOn Join(S Source) const;
  ILinqOn LeftJoin(const TExpression& Source) const;
  ILinqOn LeftJoin(const Sys::String& Source) const;
  template <LinqTextLiteral S>
  ILinqOn LeftJoin(S Source) const;
  ILinqOn RightJoin(const TExpression& Source) const;
  ILinqOn RightJoin(const Sys::String& Source) const;
  template <LinqTextLiteral S>
  ILinqOn RightJoin(S Source) const;
  ILinqOn FullJoin(const TExpression& Source) const;
  ILinqOn FullJoin(const Sys::String& Source) const;
  template <LinqTextLiteral S>
  ILinqOn FullJoin(S Source) const;
};

class ILinqOn : public ILinqJoin {
 public:
  using ILinqJoin::ILinqJoin;
  ILinqJoin On(const TExpression& Source) const;
  ILinqJoin On(const Sys::String& Source) const;
  template <LinqTextLiteral S>
  ILinqJoin On(S Source) const {
    return On(LinqDetail::Text(Source));
  }
};

template <LinqTextLiteral S>
ILinqOn ILinqJoin::Join(S Source) const {
  return Join(LinqDetail::Text(Source));
}
template <LinqTextLiteral S>
ILinqOn ILinqJoin::LeftJoin(S Source) const {
  return LeftJoin(LinqDetail::Text(Source));
}
template <LinqTextLiteral S>
ILinqOn ILinqJoin::RightJoin(S Source) const {
  return RightJoin(LinqDetail::Text(Source));
}
template <LinqTextLiteral S>
ILinqOn ILinqJoin::FullJoin(S Source) const {
  return FullJoin(LinqDetail::Text(Source));
}

// After a second From: more sources, then Where and the rest, no joins.
class ILinqFromFrom : public ILinqWhere {
 public:
  using ILinqWhere::ILinqWhere;
  ILinqFromFrom From(const TExpression& Source) const;
  ILinqFromFrom From(const Sys::String& Source) const;
  template <LinqTextLiteral S>
  ILinqFromFrom From(S Source) const {
    return From(LinqDetail::Text(Source));
  }
};

class ILinqFrom : public ILinqJoin {
 public:
  using ILinqJoin::ILinqJoin;
  ILinqFromFrom From(const TExpression& Source) const;
  ILinqFromFrom From(const Sys::String& Source) const;
  template <LinqTextLiteral S>
  ILinqFromFrom From(S Source) const {
    return From(LinqDetail::Text(Source));
  }
};

// The root of a chain: it offers From only and is no ILinqBase.
class ILinq {
 public:
  explicit ILinq(Sys::Ref<TLinqBase> ANode) noexcept : FNode(std::move(ANode)) {}
  ILinqFrom From(const TExpression& Source) const;
  ILinqFrom From(const Sys::String& Source) const;
  template <LinqTextLiteral S>
  ILinqFrom From(S Source) const {
    return From(LinqDetail::Text(Source));
  }
  TLinqBase* Node() const noexcept { return FNode.Get(); }

 private:
  Sys::Ref<TLinqBase> FNode;
};

// A new root: no context, no parent, step etNil, an empty expression, use
// meta instances.
ILinq Linq();

}  // namespace Ferrin
