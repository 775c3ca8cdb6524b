// "Modify Entity" with attribute-mapped entities: the last employee
// renamed, the change saved or cancelled, through the non-generic
// operations of the attribute-mapped entity context.
#include "ModifyEntityFrameE.h"

#include "Demo.AttributeContext.h"
#include "variant_ModifyEntityFrameE.h"

namespace Demo {

TModifyEntityFrameE::TModifyEntityFrameE(Sys::TComponent* AOwner) : TModifyEntityFrame(AOwner) {
  Ui::ModifyEntityFrameEVariant().setupVariant(this);
}

void TModifyEntityFrameE::RefreshGrid() {
  ShowEntitiesGrid(EntityContext()->GetEntities(TEmp::StaticClass()), Form.grdResult);
}

void TModifyEntityFrameE::btModifyEntityClick(QObject* Sender) {
  TEmp* emp = As<TEmp>(EntityContext()->GetEntities(TEmp::StaticClass())->Last());
  emp->SetEname(u"Name " + Rnd());
  emp->Save(false);
  RefreshGrid();

  inherited::btModifyEntityClick(Sender);
}

void TModifyEntityFrameE::btCancelModifyClick(QObject* Sender) {
  TEmp* emp = As<TEmp>(EntityContext()->GetEntities(TEmp::StaticClass())->Last());
  emp->SetEname(u"Name " + Rnd());
  emp->Cancel(false);
  RefreshGrid();

  inherited::btCancelModifyClick(Sender);
}

}  // namespace Demo
