// "Get Single Entity" with code-mapped entities: a department by key value,
// condition text, expression, primary key and query, through the non-generic
// operations of the code-mapped context.
#include "GetEntityFrameM.h"

#include "Demo.Context.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.h"
#include "Ferrin.Values.h"
#include "variant_GetEntityFrameM.h"

namespace Demo {

// Loads single departments through the untyped GetEntity and prints each into mmResult, ending in
// the base handler that shows the source piece. As<TDept> turns each general result into the
// department type. Where a lookup has to be told its entity, the handler shows both ways of doing
// so, by class and by meta type; the key and the query already carry theirs.
TGetEntityFrameM::TGetEntityFrameM(Sys::TComponent* AOwner) : TGetEntityFrame(AOwner) {
  Ui::GetEntityFrameMVariant().setupVariant(this);
}

void TGetEntityFrameM::btGetEntityByIDClick(QObject* Sender) {
  auto* context = DemoContext();
  // Wrapping 20 in a Variant makes it a key value, while the next handler wraps its text in a
  // String to make it a condition.
  ShowEntity(As<TDept>(context->GetEntity(TDept::StaticClass(), Sys::Variant(20))), Form.mmResult);
  ShowEntity(As<TDept>(context->GetEntity(context->Dept(), Sys::Variant(30))), Form.mmResult);

  inherited::btGetEntityByIDClick(Sender);
}

void TGetEntityFrameM::btGetEntityByConditionClick(QObject* Sender) {
  auto* context = DemoContext();
  ShowEntity(As<TDept>(context->GetEntity(TDept::StaticClass(), Sys::String(u"DeptNo = 20"))), Form.mmResult);
  ShowEntity(As<TDept>(context->GetEntity(context->Dept(), Sys::String(u"DeptNo = 30"))), Form.mmResult);

  inherited::btGetEntityByConditionClick(Sender);
}

void TGetEntityFrameM::btGetEntityByExpressionClick(QObject* Sender) {
  auto* context = DemoContext();
  auto dept = context->Dept();
  // The same meta type supplies the attribute in both calls; only the first argument changes, with
  // 40 and 50 marking which result is which.
  ShowEntity(As<TDept>(context->GetEntity(TDept::StaticClass(), dept->Deptno() == 40)), Form.mmResult);
  ShowEntity(As<TDept>(context->GetEntity(dept, dept->Deptno() == 50)), Form.mmResult);

  inherited::btGetEntityByExpressionClick(Sender);
}

void TGetEntityFrameM::btGetEntityByPKClick(QObject* Sender) {
  auto* context = DemoContext();
  Ferrin::TPrimaryKey key(context->Dept());
  // A key made from Dept's meta type gets its value by position, so 50 goes to index 0 before
  // GetEntity reads the key.
  key.Values()->GetValue(0)->SetAsInteger(50);
  ShowEntity(As<TDept>(context->GetEntity(&key)), Form.mmResult);

  inherited::btGetEntityByPKClick(Sender);
}

void TGetEntityFrameM::btGetEntityByLinqClick(QObject* Sender) {
  auto* context = DemoContext();
  auto dept = context->Dept();
  // Unlike the generic form, this call names no result type, so the cast follows the query.
  ShowEntity(As<TDept>(context->GetEntity(Ferrin::Linq().From(dept).Where(dept->Deptno() == 10).Select())),
             Form.mmResult);

  inherited::btGetEntityByLinqClick(Sender);
}

}  // namespace Demo
