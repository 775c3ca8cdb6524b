// "Get Entity Collection" with code-mapped entities: employees by condition
// text, expression, key and query, through the non-generic operations of the
// code-mapped context.
#include "GetEntitiesFrameM.h"

#include "Demo.Context.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.h"
#include "Ferrin.Values.h"
#include "variant_GetEntitiesFrameM.h"

namespace Demo {

// Fetches employees through the untyped GetEntities and prints them with ShowEntities, then lets
// the inherited handler finish the click. The condition and expression handlers run the lookup
// twice, once naming the entity by its class and once by its meta type, with a different
// department each time so the two results can be told apart in mmResult. The key and query
// handlers name no class, since the key's attribute or the query's From supplies the entity.
TGetEntitiesFrameM::TGetEntitiesFrameM(Sys::TComponent* AOwner) : TGetEntitiesFrame(AOwner) {
  Ui::GetEntitiesFrameMVariant().setupVariant(this);
}

void TGetEntitiesFrameM::btGetCollectionByConditionClick(QObject* Sender) {
  auto* context = DemoContext();
  ShowEntities(context->GetEntities(TEmp::StaticClass(), Sys::String(u"DeptNo = 20")), Form.mmResult);
  ShowEntities(context->GetEntities(context->Emp(), Sys::String(u"DeptNo = 30")), Form.mmResult);

  inherited::btGetCollectionByConditionClick(Sender);
}

void TGetEntitiesFrameM::btGetCollectionByExpressionClick(QObject* Sender) {
  auto* context = DemoContext();
  auto emp = context->Emp();
  ShowEntities(context->GetEntities(TEmp::StaticClass(), emp->Deptno() == 10), Form.mmResult);
  ShowEntities(context->GetEntities(emp, emp->Deptno() == 20), Form.mmResult);

  inherited::btGetCollectionByExpressionClick(Sender);
}

void TGetEntitiesFrameM::btGetCollectionByKeyClick(QObject* Sender) {
  auto* context = DemoContext();
  // The key starts from an attribute of Emp, not from a primary key, so several employees can
  // match.
  Ferrin::TEntityKey key(context->Emp()->Deptno());
  key.Values()->GetValue(0)->SetAsInteger(30);
  ShowEntities(context->GetEntities(&key), Form.mmResult);

  inherited::btGetCollectionByKeyClick(Sender);
}

void TGetEntitiesFrameM::btGetCollectionByLinqClick(QObject* Sender) {
  auto* context = DemoContext();
  auto emp = context->Emp();
  // The comparison is strict: of departments 10, 20 and 30, only employees of 30 pass.
  ShowEntities(context->GetEntities(Ferrin::Linq().From(emp).Where(emp->Deptno() > 20).Select()), Form.mmResult);

  inherited::btGetCollectionByLinqClick(Sender);
}

}  // namespace Demo
