// "Get Single Entity" through generics: a department by key value, condition
// text, expression, primary key and query, through the generic operations of
// the code-mapped context.
#include "GetEntityFrameG.h"

#include "Demo.Context.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.h"
#include "Ferrin.Values.h"
#include "variant_GetEntityFrameG.h"

namespace Demo {

// Reads one department per click with GetEntity<TDept>, whose typed result goes straight to
// ShowEntity without a cast. The base handler runs last and shows the source piece.
TGetEntityFrameG::TGetEntityFrameG(Sys::TComponent* AOwner) : TGetEntityFrame(AOwner) {
  Ui::GetEntityFrameGVariant().setupVariant(this);
}

void TGetEntityFrameG::btGetGEntityByIDClick(QObject* Sender) {
  // The Variant marks 10 as a primary key value; the plain text in the next handler is taken as a
  // condition instead.
  ShowEntity(DemoContext()->GetEntity<TDept>(Sys::Variant(10)), Form.mmResult);

  inherited::btGetGEntityByIDClick(Sender);
}

void TGetEntityFrameG::btGetGEntityByConditionClick(QObject* Sender) {
  ShowEntity(DemoContext()->GetEntity<TDept>(u"DeptNo = 10"), Form.mmResult);

  inherited::btGetGEntityByConditionClick(Sender);
}

void TGetEntityFrameG::btGetGEntityByExpressionClick(QObject* Sender) {
  auto* context = DemoContext();
  // Deptno() is the meta type's attribute, so the comparison describes a filter and not a test on
  // a loaded department.
  ShowEntity(context->GetEntity<TDept>(context->Dept()->Deptno() == 30), Form.mmResult);

  inherited::btGetGEntityByExpressionClick(Sender);
}

void TGetEntityFrameG::btGetGEntityByPKClick(QObject* Sender) {
  auto* context = DemoContext();
  Ferrin::TPrimaryKey key(context->Dept());
  // The meta type decides which attributes form the key, and the first value is set to 40 before
  // the key is used.
  key.Values()->GetValue(0)->SetAsInteger(40);
  ShowEntity(context->GetEntity<TDept>(&key), Form.mmResult);

  inherited::btGetGEntityByPKClick(Sender);
}

void TGetEntityFrameG::btGetGEntityByLinqClick(QObject* Sender) {
  auto* context = DemoContext();
  auto dept = context->Dept();
  // TDept is still named here although From(dept) already fixes the entity, because it sets the
  // type of the result.
  ShowEntity(context->GetEntity<TDept>(Ferrin::Linq().From(dept).Where(dept->Deptno() == 10).Select()),
             Form.mmResult);

  inherited::btGetGEntityByLinqClick(Sender);
}

}  // namespace Demo
