// "Get Entity Collection" through generics: employees by condition text,
// expression and key, through the generic operations of the code-mapped
// context.
#include "GetEntitiesFrameG.h"

#include "Demo.Context.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Values.h"
#include "variant_GetEntitiesFrameG.h"

namespace Demo {

// Runs an employee lookup for each of three buttons and prints the matches into mmResult before
// passing the same Sender to the inherited handler. The base constructor runs first, so
// setupVariant adjusts a frame whose base part already exists.
TGetEntitiesFrameG::TGetEntitiesFrameG(Sys::TComponent* AOwner) : TGetEntitiesFrame(AOwner) {
  Ui::GetEntitiesFrameGVariant().setupVariant(this);
}

void TGetEntitiesFrameG::btGetGCollectionByConditionClick(QObject* Sender) {
  ShowObjects<TEmp>(DemoContext()->GetEntities<TEmp>(u"DeptNo = 10"), Form.mmResult);

  inherited::btGetGCollectionByConditionClick(Sender);
}

void TGetEntitiesFrameG::btGetGCollectionByExpressionClick(QObject* Sender) {
  auto* context = DemoContext();
  ShowObjects<TEmp>(context->GetEntities<TEmp>(context->Emp()->Deptno() == 30), Form.mmResult);

  inherited::btGetGCollectionByExpressionClick(Sender);
}

void TGetEntitiesFrameG::btGetGCollectionByKeyClick(QObject* Sender) {
  auto* context = DemoContext();
  Ferrin::TEntityKey key(context->Emp()->Deptno());
  // The key is built from the single attribute Deptno, so its value is at index 0. It must be set
  // before the lookup; 20 selects the employees of department 20.
  key.Values()->GetValue(0)->SetAsInteger(20);
  ShowObjects<TEmp>(context->GetEntities<TEmp>(&key), Form.mmResult);

  inherited::btGetGCollectionByKeyClick(Sender);
}

}  // namespace Demo
