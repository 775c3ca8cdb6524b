// The partitioning queries: the first five employees by number, all but
// the first, three after the first, the first one, and the one at
// position five.
#include "LINQFramePart.h"

#include "Demo.Context.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.Linq.h"

namespace Demo {

// Answers the page's partitioning queries, which cut a range of rows out of a list of employee
// numbers and names. The partition operator is chained after Select, so it works on the finished
// list, and where an OrderBy is present it settles which rows count as first. RunQuery sizes the
// grid from the rows that remain, so a shorter result needs no special handling.
void TFrameLINQPart::ExecuteQuery(int Selector, Sys::String& PieceName, TQueryResult& Result) {
  switch (Selector) {
    case 0: PieceName = u"Take"; Result = Take(); break;
    case 1: PieceName = u"Skip"; Result = Skip(); break;
    case 2: PieceName = u"TakeSkip"; Result = TakeSkip(); break;
    case 3: PieceName = u"First"; Result = First(); break;
    case 4: PieceName = u"ElementAt"; Result = ElementAt(); break;
  }
}

// Sorting by Empno makes the five rows the lowest employee numbers; with fewer than five
// employees, all of them are returned.
TQueryResult TFrameLINQPart::Take() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  return context->GetEntities(Ferrin::Linq().From(E).OrderBy(E->Empno()).Select({E->Empno(), E->Ename()}).Take(5));
}

TQueryResult TFrameLINQPart::Skip() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  return context->GetEntities(Ferrin::Linq().From(E).Select({E->Empno(), E->Ename()}).Skip(1));
}

// The order of the two calls matters: Skip(1).Take(3) yields rows 2 to 4, whereas Take(3).Skip(1)
// would leave only two rows.
TQueryResult TFrameLINQPart::TakeSkip() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  return context->GetEntities(Ferrin::Linq().From(E).Select({E->Empno(), E->Ename()}).Skip(1).Take(3));
}

// The sort by Empno makes this the employee with the lowest number.
TQueryResult TFrameLINQPart::First() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  return context->GetEntities(Ferrin::Linq().From(E).OrderBy(E->Empno()).Select({E->Empno(), E->Ename()}).First());
}

// The position refers to the list in Empno order, not to an employee number.
TQueryResult TFrameLINQPart::ElementAt() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  return context->GetEntities(
      Ferrin::Linq().From(E).OrderBy(E->Empno()).Select({E->Empno(), E->Ename()}).ElementAt(5));
}

}  // namespace Demo
