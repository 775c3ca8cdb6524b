// "Modify Entity" with attribute-mapped plain objects: the last employee
// renamed, the change saved or cancelled, through the object context.
#include "ModifyEntityFrameO.h"

#include "Demo.ObjectContext.h"
#include "variant_ModifyEntityFrameO.h"

namespace Demo {

TModifyEntityFrameO::TModifyEntityFrameO(Sys::TComponent* AOwner) : TModifyEntityFrame(AOwner) {
  Ui::ModifyEntityFrameOVariant().setupVariant(this);
}

void TModifyEntityFrameO::RefreshGrid() {
  ShowObjectsGrid<TEmp>(ObjectContext()->GetEntities<TEmp>(), Form.grdResult);
}

void TModifyEntityFrameO::btModifyEntityClick(QObject* Sender) {
  auto* context = ObjectContext();
  TEmp* emp = context->GetEntities<TEmp>()->Last();
  emp->SetEname(u"Name " + Rnd());
  context->Save(emp, false);
  RefreshGrid();

  inherited::btModifyEntityClick(Sender);
}

void TModifyEntityFrameO::btCancelModifyClick(QObject* Sender) {
  auto* context = ObjectContext();
  TEmp* emp = context->GetEntities<TEmp>()->Last();
  emp->SetEname(u"Name " + Rnd());
  context->Cancel(emp, false);
  RefreshGrid();

  inherited::btCancelModifyClick(Sender);
}

}  // namespace Demo
