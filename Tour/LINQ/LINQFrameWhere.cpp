// The restriction queries: a condition over a reference, and two
// conditions joined by "and", one of them a null test.
#include "LINQFrameWhere.h"

#include "Demo.Context.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.Linq.h"

namespace Demo {

void TFrameLINQWhere::ExecuteQuery(int Selector, Sys::String& PieceName, TQueryResult& Result) {
  switch (Selector) {
    case 0: PieceName = u"WhereSimple"; Result = WhereSimple(); break;
    case 1: PieceName = u"WhereComplex"; Result = WhereComplex(); break;
  }
}

TQueryResult TFrameLINQWhere::WhereSimple() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  return context->GetEntities(
      Ferrin::Linq().From(E).Where(E->Dept()->Deptno() == 30).Select({E->Empno(), E->Ename(), E->Dept()->Dname()}));
}

TQueryResult TFrameLINQWhere::WhereComplex() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  return context->GetEntities(Ferrin::Linq()
                                  .From(E)
                                  .Where((E->Dept()->Deptno() == 30) && (E->Comm() != Sys::Null()))
                                  .Select({E->Empno(), E->Ename(), E->Dept()->Dname()}));
}

}  // namespace Demo
