// The quantifier queries: whether any department has an employee earning
// over 10000, whether any salary is at most 1000, per department whether
// any employee earns at most 1000, whether all salaries exceed 500, and per
// department whether all its employees earn over 1000.
#include "LINQFrameQuant.h"

#include "Demo.Context.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.Linq.h"

namespace Demo {

// Answers the page's quantifier queries. Any or All chained after Select gives one answer for the
// whole result, while the same call on a department's Emps inside the Select list gives one answer
// per department. The conditions reach salaries from the department through Emps and RowTypeEmp.
// Results go back to RunQuery like those of other queries, so the truth value ends up as an
// ordinary grid cell.
void TFrameLINQQuant::ExecuteQuery(int Selector, Sys::String& PieceName, TQueryResult& Result) {
  switch (Selector) {
    case 0: PieceName = u"AnyResults"; Result = AnyResults(); break;
    case 1: PieceName = u"AnyCondition"; Result = AnyCondition(); break;
    case 2: PieceName = u"AnySelect"; Result = AnySelect(); break;
    case 3: PieceName = u"AllResults"; Result = AllResults(); break;
    case 4: PieceName = u"AllSelect"; Result = AllSelect(); break;
  }
}

// The condition sits in Where, so Any needs no argument: it only asks whether a row is left. A
// salary of exactly 10000 does not count.
TQueryResult TFrameLINQQuant::AnyResults() {
  Context::TDemoContext* context = DemoContext();
  const auto D = context->Dept();
  return context->GetEntities(
      Ferrin::Linq().From(D).Where(D->Emps()->RowTypeEmp()->Sal() > 10000).Select(D->Dname()).Any());
}

// Here the condition is passed to Any itself instead of a Where; the limit is inclusive, so a
// salary of 1000 satisfies it.
TQueryResult TFrameLINQQuant::AnyCondition() {
  Context::TDemoContext* context = DemoContext();
  const auto D = context->Dept();
  return context->GetEntities(Ferrin::Linq()
                                  .From(D)
                                  .Select({D->Dname(), D->Emps()->RowTypeEmp()->Sal()})
                                  .Any(D->Emps()->RowTypeEmp()->Sal() <= 1000));
}

// Any is called on the department's own collection, so one department's low salary does not affect
// another's answer.
TQueryResult TFrameLINQQuant::AnySelect() {
  Context::TDemoContext* context = DemoContext();
  const auto D = context->Dept();
  return context->GetEntities(
      Ferrin::Linq().From(D).Select({D->Dname(), D->Emps()->Any(D->Emps()->RowTypeEmp()->Sal() <= 1000)}));
}

// A single salary of 500 or less turns the answer false, since the comparison is strict.
TQueryResult TFrameLINQQuant::AllResults() {
  Context::TDemoContext* context = DemoContext();
  const auto D = context->Dept();
  return context->GetEntities(Ferrin::Linq()
                                  .From(D)
                                  .Select({D->Dname(), D->Emps()->RowTypeEmp()->Sal()})
                                  .All(D->Emps()->RowTypeEmp()->Sal() > 500));
}

// Uses the opposite condition to AnySelect: a department paying 900 and 1500 is true there and
// false here.
TQueryResult TFrameLINQQuant::AllSelect() {
  Context::TDemoContext* context = DemoContext();
  const auto D = context->Dept();
  return context->GetEntities(
      Ferrin::Linq().From(D).Select({D->Dname(), D->Emps()->All(D->Emps()->RowTypeEmp()->Sal() > 1000)}));
}

}  // namespace Demo
