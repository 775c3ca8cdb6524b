// The one implementation of the sequences' operations, shared by every
// element class: First, Last, Single and their OrDefault forms, Contains,
// ToList and filtering, all on top of Count and GetItem.
#include "Ferrin.Enumerable.h"

#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.SQLDialect.h"

namespace Ferrin {

// The index starts at -1, so the first call lands on item 0. With two items the calls compare 0, 1
// and 2 against the count, and the third answers false. The index moves on even then.
bool TCustomEnumerator::MoveNext() {
  ++FCurrentIndex;
  return FCurrentIndex < GetCount();
}

// The enumerator gets a counted reference to this sequence, not a bare pointer. Typed sequences
// override this to make their typed enumerator.
Sys::Ref<Sys::IEnumerator<Sys::TObject>> TObjectEnumerable<Sys::TObject>::InternalGetEnumerator() {
  return Sys::Ref<Sys::IEnumerator<Sys::TObject>>(
      Sys::Make<TObjectEnumerator<Sys::TObject>>(Sys::Ref<IObjectEnumerable<Sys::TObject>>(this)));
}

void TObjectEnumerable<Sys::TObject>::RaiseEmpty() {
  throw EEntityException(ClassType(), EnumerableMsg::SEnumerationIsEmpty);
}

void TObjectEnumerable<Sys::TObject>::RaiseMoreThanOne() {
  throw EEntityException(ClassType(), EnumerableMsg::SSingleMoreThanOne);
}

bool TObjectEnumerable<Sys::TObject>::DoContains(Sys::TObject* Value) {
  // Count is asked again before each step, so the bound follows a sequence that changes size
  // during the search.
  for (int I = 0; I < Count(); ++I)
    if (DoGetItem(I) == Value) return true;
  return false;
}

Sys::TObject* TObjectEnumerable<Sys::TObject>::DoFirst() {
  // RaiseEmpty does not return, so item 0 is requested only when it exists.
  if (Count() < 1) RaiseEmpty();
  return DoGetItem(0);
}

Sys::TObject* TObjectEnumerable<Sys::TObject>::DoFirstOrDefault() { return Count() < 1 ? nullptr : DoGetItem(0); }

Sys::TObject* TObjectEnumerable<Sys::TObject>::DoLast() {
  // One reading of Count serves both the check and the index, so the two agree: 3 items give index
  // 2.
  const int N = Count();
  if (N < 1) RaiseEmpty();
  return DoGetItem(N - 1);
}

Sys::TObject* TObjectEnumerable<Sys::TObject>::DoLastOrDefault() {
  const int N = Count();
  return N < 1 ? nullptr : DoGetItem(N - 1);
}

Sys::TObject* TObjectEnumerable<Sys::TObject>::DoSingle() {
  const int N = Count();
  if (N < 1) RaiseEmpty();
  if (N > 1) RaiseMoreThanOne();
  return DoGetItem(0);
}

Sys::TObject* TObjectEnumerable<Sys::TObject>::DoSingleOrDefault() {
  const int N = Count();
  if (N < 1) return nullptr;
  // Only an empty sequence yields null; two or more items raise here just as in DoSingle.
  if (N > 1) RaiseMoreThanOne();
  return DoGetItem(0);
}

std::vector<Sys::TObject*> TObjectEnumerable<Sys::TObject>::DoToList() {
  std::vector<Sys::TObject*> Result;
  // Items come through the virtual enumerator, so a descendant's own enumerator also decides what
  // the list holds.
  Sys::Ref<Sys::IEnumerator<Sys::TObject>> Enumerator = DoGetEnumerator();
  while (Enumerator->MoveNext()) Result.push_back(Enumerator->GetCurrent());
  return Result;
}

// All three overloads end in GetFiltered, so a descendant supplies filtering once, for compiled
// conditions.
Sys::Ref<IObjectEnumerable<Sys::TObject>> TObjectEnumerable<Sys::TObject>::DoWhere(
    const Sys::Ref<ICompiledExpressionStatement>& Filter) {
  return GetFiltered(Filter);
}

Sys::Ref<IObjectEnumerable<Sys::TObject>> TObjectEnumerable<Sys::TObject>::DoWhere(const Sys::String& Filter) {
  // A text is compiled together with this sequence's meta type, while the TExpression overload
  // passes the expression alone.
  return GetFiltered(TExpressionCompiler::Compile(Filter, MetaType()));
}

Sys::Ref<IObjectEnumerable<Sys::TObject>> TObjectEnumerable<Sys::TObject>::DoWhere(const TExpression& Filter) {
  return GetFiltered(TExpressionCompiler::Compile(Filter));
}

}  // namespace Ferrin
