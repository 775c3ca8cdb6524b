// The grouping query: employees grouped by their department, with the
// department's name and its number of employees.
#include "LINQFrameGroup.h"

#include "Demo.Context.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.Linq.h"

namespace Demo {

void TFrameLINQGroup::ExecuteQuery(int Selector, Sys::String& PieceName, TQueryResult& Result) {
  switch (Selector) {
    case 0: PieceName = u"GroupBy"; Result = GroupBy(); break;
  }
}

TQueryResult TFrameLINQGroup::GroupBy() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  return context->GetEntities(Ferrin::Linq()
                                  .From(E)
                                  .GroupBy({E->Dept()->Deptno(), E->Dept()->Dname()})
                                  .Select({E->Dept()->Dname(), E->Dept()->Emps()->Count().As(u"EmpsCount")}));
}

}  // namespace Demo
