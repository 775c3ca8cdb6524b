// The set queries: the distinct department numbers of the employees, and
// the employee numbers combined with the department numbers by union,
// concatenation, difference and intersection.
#include "LINQFrameSet.h"

#include "Demo.Context.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.Linq.h"

namespace Demo {

// Answers the page's set queries. Apart from Distinct, each builds two single-column queries, Q1
// with department numbers and Q2 with employee numbers, and combines them into one before
// GetEntities gets it. Both sides must select the same number of columns of compatible types, as
// SQL set operations require. Q2 is the left operand throughout.
void TFrameLINQSet::ExecuteQuery(int Selector, Sys::String& PieceName, TQueryResult& Result) {
  switch (Selector) {
    case 0: PieceName = u"Distinct"; Result = Distinct(); break;
    case 1: PieceName = u"Union"; Result = Union(); break;
    case 2: PieceName = u"Concat"; Result = Concat(); break;
    case 3: PieceName = u"_Except"; Result = _Except(); break;
    case 4: PieceName = u"Intersect"; Result = Intersect(); break;
  }
}

// Several employees share a department, so without Distinct its number would appear once for each
// of them.
TQueryResult TFrameLINQSet::Distinct() {
  Context::TDemoContext* context = DemoContext();
  const auto E = context->Emp();
  return context->GetEntities(Ferrin::Linq().From(E).Select(E->Deptno()).Distinct());
}

// Union drops duplicates: employee numbers 1, 2 with department numbers 2, 3 give 1, 2, 3.
TQueryResult TFrameLINQSet::Union() {
  Context::TDemoContext* context = DemoContext();
  const auto D = context->Dept();
  const auto E = context->Emp();
  const Ferrin::ILinqQueryable Q1 = Ferrin::Linq().From(D).Select(D->Deptno());
  const Ferrin::ILinqQueryable Q2 = Ferrin::Linq().From(E).Select(E->Empno());
  return context->GetEntities(Q2.Union(Q1));
}

// Unlike Union, this keeps duplicates: 1, 2 with 2, 3 give four rows, the 2 appearing twice.
TQueryResult TFrameLINQSet::Concat() {
  Context::TDemoContext* context = DemoContext();
  const auto D = context->Dept();
  const auto E = context->Emp();
  const Ferrin::ILinqQueryable Q1 = Ferrin::Linq().From(D).Select(D->Deptno());
  const Ferrin::ILinqQueryable Q2 = Ferrin::Linq().From(E).Select(E->Empno());
  return context->GetEntities(Q2.Concat(Q1));
}

// The order of the operands matters here: 1, 2 without 2, 3 leaves 1, while the reverse would
// leave 3. The underscore belongs to PieceName as well, which has to match the method's name.
TQueryResult TFrameLINQSet::_Except() {
  Context::TDemoContext* context = DemoContext();
  const auto D = context->Dept();
  const auto E = context->Emp();
  const Ferrin::ILinqQueryable Q1 = Ferrin::Linq().From(D).Select(D->Deptno());
  const Ferrin::ILinqQueryable Q2 = Ferrin::Linq().From(E).Select(E->Empno());
  return context->GetEntities(Q2.Except(Q1));
}

// Keeps only numbers found on both sides: 1, 2 with 2, 3 give 2. Numbers with nothing in common
// give no rows, and the grid then shows just its header.
TQueryResult TFrameLINQSet::Intersect() {
  Context::TDemoContext* context = DemoContext();
  const auto D = context->Dept();
  const auto E = context->Emp();
  const Ferrin::ILinqQueryable Q1 = Ferrin::Linq().From(D).Select(D->Deptno());
  const Ferrin::ILinqQueryable Q2 = Ferrin::Linq().From(E).Select(E->Empno());
  return context->GetEntities(Q2.Intersect(Q1));
}

}  // namespace Demo
