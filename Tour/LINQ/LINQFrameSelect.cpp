// The projection queries: a whole meta type, chosen attributes, attributes
// over a reference with a condition, and attributes over a collection.
#include "LINQFrameSelect.h"

#include "Demo.Context.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.Linq.h"

namespace Demo {

// Answers the page's projection queries, from a whole object to attributes reached through other
// objects. What is passed to Select decides the grid's shape, because FillGrid takes its columns
// from the meta type of the result rather than from a fixed list. A path over a reference such as
// Dept adds a column to the same row, while one over a collection such as Emps can multiply the
// rows.
void TFrameLINQSelect::ExecuteQuery(int Selector, Sys::String& PieceName, TQueryResult& Result) {
  switch (Selector) {
    case 0: PieceName = u"SelectSimple"; Result = SelectSimple(); break;
    case 1: PieceName = u"SelectComplex"; Result = SelectComplex(); break;
    case 2: PieceName = u"SelectFiltered"; Result = SelectFiltered(); break;
    case 3: PieceName = u"SelectMany"; Result = SelectMany(); break;
  }
}

// Select without arguments takes the whole department, so the grid's columns follow its mapped
// attributes.
TQueryResult TFrameLINQSelect::SelectSimple() {
  Context::TDemoContext* context = DemoContext();
  const auto D = context->Dept();
  return context->GetEntities(Ferrin::Linq().From(D).Select());
}

TQueryResult TFrameLINQSelect::SelectComplex() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  return context->GetEntities(Ferrin::Linq().From(E).Select({E->Empno(), E->Ename(), E->Job(), E->Dept()->Dname()}));
}

// Where tests the department's number through the reference, while the list also selects the
// employee's own Deptno, so that column shows 30 in each row.
TQueryResult TFrameLINQSelect::SelectFiltered() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  return context->GetEntities(Ferrin::Linq()
                                  .From(E)
                                  .Where(E->Dept()->Deptno() == 30)
                                  .Select({E->Empno(), E->Ename(), E->Job(), E->Deptno(), E->Dept()->Dname()}));
}

// The path runs through the collection, giving a row per employee: a department with three
// employees appears three times, its Dname repeated.
TQueryResult TFrameLINQSelect::SelectMany() {
  Context::TDemoContext* context = DemoContext();
  const auto D = context->Dept();
  return context->GetEntities(Ferrin::Linq().From(D).Select({D->Dname(), D->Emps()->RowTypeEmp()->Ename()}));
}

}  // namespace Demo
