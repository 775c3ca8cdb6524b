// "Modify Entity" with code-mapped entities: the last employee renamed,
// the change saved or cancelled, through the non-generic operations of the
// code-mapped context.
#include "ModifyEntityFrameM.h"

#include "Demo.Context.h"
#include "variant_ModifyEntityFrameM.h"

namespace Demo {

TModifyEntityFrameM::TModifyEntityFrameM(Sys::TComponent* AOwner) : TModifyEntityFrame(AOwner) {
  Ui::ModifyEntityFrameMVariant().setupVariant(this);
}

void TModifyEntityFrameM::RefreshGrid() {
  ShowEntitiesGrid(DemoContext()->GetEntities(TEmp::StaticClass()), Form.grdResult);
}

void TModifyEntityFrameM::btModifyEntityClick(QObject* Sender) {
  TEmp* emp = As<TEmp>(DemoContext()->GetEntities(TEmp::StaticClass())->Last());
  emp->SetEname(u"Name " + Rnd());
  emp->Save(false);
  RefreshGrid();

  inherited::btModifyEntityClick(Sender);
}

void TModifyEntityFrameM::btCancelModifyClick(QObject* Sender) {
  TEmp* emp = As<TEmp>(DemoContext()->GetEntities(TEmp::StaticClass())->Last());
  emp->SetEname(u"Name " + Rnd());
  emp->Cancel(false);
  RefreshGrid();

  inherited::btCancelModifyClick(Sender);
}

}  // namespace Demo
