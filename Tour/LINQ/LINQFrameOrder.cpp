// The ordering queries, sorted in the database: by one attribute up and
// down, by two at once, and by a first key then a second one up or down.
#include "LINQFrameOrder.h"

#include "Demo.Context.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.Linq.h"

namespace Demo {

// Answers the page's ordering queries, handing RunQuery both the rows and the method name it shows
// the source for. The sort is part of the query expression given to GetEntities, and FillGrid then
// writes the rows in the order the result yields them, without sorting again. Each query also
// selects the department's name through the employee's reference, which plays no part in the
// order. Selectors outside the cases leave Result as it came in.
void TFrameLINQOrder::ExecuteQuery(int Selector, Sys::String& PieceName, TQueryResult& Result) {
  switch (Selector) {
    case 0: PieceName = u"OrderBy"; Result = OrderBy(); break;
    case 1: PieceName = u"OrderByDesc"; Result = OrderByDesc(); break;
    case 2: PieceName = u"OrderByMultiple"; Result = OrderByMultiple(); break;
    case 3: PieceName = u"ThenBy"; Result = ThenBy(); break;
    case 4: PieceName = u"ThenByDesc"; Result = ThenByDesc(); break;
  }
}

// Ascending is the direction OrderBy takes when none is named.
TQueryResult TFrameLINQOrder::OrderBy() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  return context->GetEntities(
      Ferrin::Linq().From(E).OrderBy(E->Ename()).Select({E->Ename(), E->Job(), E->Dept()->Dname()}));
}

// Same columns as OrderBy, with the direction reversed by the operator rather than by the key.
TQueryResult TFrameLINQOrder::OrderByDesc() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  return context->GetEntities(
      Ferrin::Linq().From(E).OrderByDescending(E->Ename()).Select({E->Ename(), E->Job(), E->Dept()->Dname()}));
}

// The order of the keys in the list matters: Job sorts first and Ename only decides between
// employees of the same job. Swapping them would leave Job with an effect only among equal names.
TQueryResult TFrameLINQOrder::OrderByMultiple() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  return context->GetEntities(
      Ferrin::Linq().From(E).OrderBy({E->Job(), E->Ename()}).Select({E->Job(), E->Ename(), E->Dept()->Dname()}));
}

// Gives the same order as OrderByMultiple, with the second key chained on instead of listed.
TQueryResult TFrameLINQOrder::ThenBy() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  return context->GetEntities(
      Ferrin::Linq().From(E).OrderBy(E->Job()).ThenBy(E->Ename()).Select({E->Job(), E->Ename(), E->Dept()->Dname()}));
}

// Only the second key is reversed: jobs still go up, so CLERK comes before MANAGER, while within
// CLERK the name SMITH comes before ADAMS.
TQueryResult TFrameLINQOrder::ThenByDesc() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  return context->GetEntities(Ferrin::Linq()
                                  .From(E)
                                  .OrderBy(E->Job())
                                  .ThenByDescending(E->Ename())
                                  .Select({E->Job(), E->Ename(), E->Dept()->Dname()}));
}

}  // namespace Demo
