// "Modify Entity" through generics: the last employee renamed, the change
// saved or cancelled, through the generic operations of the code-mapped
// context.
#include "ModifyEntityFrameG.h"

#include "Demo.Context.h"
#include "variant_ModifyEntityFrameG.h"

namespace Demo {

TModifyEntityFrameG::TModifyEntityFrameG(Sys::TComponent* AOwner) : TModifyEntityFrame(AOwner) {
  Ui::ModifyEntityFrameGVariant().setupVariant(this);
}

void TModifyEntityFrameG::RefreshGrid() {
  ShowEntitiesGrid<TEmp>(DemoContext()->GetEntities<TEmp>(), Form.grdResult);
}

void TModifyEntityFrameG::btModifyEntityClick(QObject* Sender) {
  TEmp* emp = DemoContext()->GetEntities<TEmp>()->Last();
  emp->SetEname(u"Name " + Rnd());
  emp->Save(false);
  RefreshGrid();

  inherited::btModifyEntityClick(Sender);
}

void TModifyEntityFrameG::btCancelModifyClick(QObject* Sender) {
  TEmp* emp = DemoContext()->GetEntities<TEmp>()->Last();
  emp->SetEname(u"Name " + Rnd());
  emp->Cancel(false);
  RefreshGrid();

  inherited::btCancelModifyClick(Sender);
}

}  // namespace Demo
