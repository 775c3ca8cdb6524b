// The join queries: employees with their departments by an inner, left,
// right, cross and full join, and employees with their managers by a left
// join of the employees with themselves.
#include "LINQFrameJoin.h"

#include "Demo.Context.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.Linq.h"

namespace Demo {

// Answers the page's join queries; RunQuery passes the selector in and puts the returned rows into
// the grid. The joins on Deptno share one condition and one pair of columns, so switching
// selectors shows only what the kind of join changes. The source object is the left side and the
// joined one the right, which decides whose unmatched rows survive. A new query needs a case here
// whose PieceName equals the method's name, because the page looks up the source by it.
void TFrameLINQJoin::ExecuteQuery(int Selector, Sys::String& PieceName, TQueryResult& Result) {
  switch (Selector) {
    case 0: PieceName = u"JoinInner"; Result = JoinInner(); break;
    case 1: PieceName = u"JoinLeft"; Result = JoinLeft(); break;
    case 2: PieceName = u"JoinRight"; Result = JoinRight(); break;
    case 3: PieceName = u"JoinCross"; Result = JoinCross(); break;
    case 4: PieceName = u"JoinFull"; Result = JoinFull(); break;
    case 5: PieceName = u"JoinSelf"; Result = JoinSelf(); break;
  }
}

// Only matching pairs remain: an employee without a department and a department without employees
// are both missing.
TQueryResult TFrameLINQJoin::JoinInner() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  const auto D = context->Dept();
  return context->GetEntities(
      Ferrin::Linq().From(E).Join(D).On(D->Deptno() == E->Deptno()).Select({E->Ename(), D->Dname()}));
}

// Employees are the left side, so one without a matching department still gets a row, with a null
// Dname that FillGrid shows as an empty cell.
TQueryResult TFrameLINQJoin::JoinLeft() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  const auto D = context->Dept();
  return context->GetEntities(
      Ferrin::Linq().From(E).LeftJoin(D).On(D->Deptno() == E->Deptno()).Select({E->Ename(), D->Dname()}));
}

// The mirror of JoinLeft: a department without employees keeps a row, with Ename null.
TQueryResult TFrameLINQJoin::JoinRight() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  const auto D = context->Dept();
  return context->GetEntities(
      Ferrin::Linq().From(E).RightJoin(D).On(D->Deptno() == E->Deptno()).Select({E->Ename(), D->Dname()}));
}

// Without an On condition each employee pairs with each department, so 3 employees and 2
// departments give 6 rows.
TQueryResult TFrameLINQJoin::JoinCross() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  const auto D = context->Dept();
  return context->GetEntities(Ferrin::Linq().From(E).Join(D).Select({E->Ename(), D->Dname()}));
}

// Keeps the unmatched rows of both sides, so either column can be null.
TQueryResult TFrameLINQJoin::JoinFull() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  const auto D = context->Dept();
  return context->GetEntities(
      Ferrin::Linq().From(E).FullJoin(D).On(D->Deptno() == E->Deptno()).Select({E->Ename(), D->Dname()}));
}

TQueryResult TFrameLINQJoin::JoinSelf() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  // A second employee, marked unique: the query reads EMP twice.
  const auto E2 = context->Emp()->UniqueEmp();
  // The left join keeps an employee whose Mgr is null or matches nobody; an inner join would drop
  // the top of the hierarchy. In the condition E2 is the manager and E the subordinate, and
  // swapping them would list subordinates instead.
  return context->GetEntities(Ferrin::Linq()
                                  .From(E)
                                  .LeftJoin(E2)
                                  .On(E2->Empno() == E->Mgr())
                                  .OrderBy(E->Ename())
                                  .Select({E->Ename(), E2->Ename()}));
}

}  // namespace Demo
