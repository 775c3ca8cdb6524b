// The aggregate queries: the number of departments, each department's
// number of employees, the departments with more than two, the salaries of
// department 10 summed, and each department's sum of salaries.
#include "LINQFrameAgg.h"

#include "Demo.Context.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.Linq.h"

namespace Demo {

// Answers the page's aggregate queries through a switch that RunQuery reaches with the page's
// selector. An aggregate chained after Select folds the whole result into one row, while one
// placed inside the Select list is worked out per department. PieceName has to stay equal to the
// method's name, since RunQuery passes it to ShowDemoPiece to show the source. An unlisted
// selector leaves Result untouched, which RunQuery reports as an exception.
void TFrameLINQAgg::ExecuteQuery(int Selector, Sys::String& PieceName, TQueryResult& Result) {
  switch (Selector) {
    case 0: PieceName = u"CountResults"; Result = CountResults(); break;
    case 1: PieceName = u"CountSelect"; Result = CountSelect(); break;
    case 2: PieceName = u"CountWhere"; Result = CountWhere(); break;
    case 3: PieceName = u"SumResults"; Result = SumResults(); break;
    case 4: PieceName = u"SumSelect"; Result = SumSelect(); break;
  }
}

// Count follows Select, so it counts the selected rows: four departments give one row holding 4.
TQueryResult TFrameLINQAgg::CountResults() {
  Context::TDemoContext* context = DemoContext();
  const auto D = context->Dept();
  return context->GetEntities(Ferrin::Linq().From(D).Select(D->Dname()).Count().As(u"DeptCount"));
}

TQueryResult TFrameLINQAgg::CountSelect() {
  Context::TDemoContext* context = DemoContext();
  const auto D = context->Dept();
  return context->GetEntities(Ferrin::Linq().From(D).Select({D->Dname(), D->Emps()->Count().As(u"EmpsCount")}));
}

// The count serves only as a filter and is not selected; a department with exactly two employees
// is left out.
TQueryResult TFrameLINQAgg::CountWhere() {
  Context::TDemoContext* context = DemoContext();
  const auto D = context->Dept();
  return context->GetEntities(Ferrin::Linq().From(D).Where(D->Emps()->Count() > 2).Select(D->Dname()));
}

// The filter comes before the sum: salaries of 1000 and 2000 in department 10 give one row, 3000.
TQueryResult TFrameLINQAgg::SumResults() {
  Context::TDemoContext* context = DemoContext();
  const auto D = context->Dept();
  return context->GetEntities(
      Ferrin::Linq().From(D).Where(D->Deptno() == 10).Select(D->Emps()->RowTypeEmp()->Sal()).Sum().As(u"SalSum"));
}

// Sum sits inside the Select list, giving a SalSum beside each Dname.
TQueryResult TFrameLINQAgg::SumSelect() {
  Context::TDemoContext* context = DemoContext();
  const auto D = context->Dept();
  return context->GetEntities(
      Ferrin::Linq().From(D).Select({D->Dname(), D->Emps()->Sum(D->Emps()->RowTypeEmp()->Sal()).As(u"SalSum")}));
}

}  // namespace Demo
