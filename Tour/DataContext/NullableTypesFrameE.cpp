// "Nullable Types" with attribute-mapped entities: the last employee's
// commission set to 501 or to null and saved, and read back, through the
// non-generic operations of the attribute-mapped entity context.
#include "NullableTypesFrameE.h"

#include "Demo.AttributeContext.h"
#include "Sys.Format.h"
#include "Sys.Variants.h"
#include "variant_NullableTypesFrameE.h"

namespace Demo {

TNullableTypesFrameE::TNullableTypesFrameE(Sys::TComponent* AOwner) : TNullableTypesFrame(AOwner) {
  Ui::NullableTypesFrameEVariant().setupVariant(this);
}

void TNullableTypesFrameE::btSetNumericClick(QObject* Sender) {
  TEmp* emp = As<TEmp>(EntityContext()->GetEntities(TEmp::StaticClass())->Last());
  emp->SetComm(Ferrin::DoubleNullable(int16_t{501}));
  emp->Save(false);
  ShowEntity(emp, Form.mmResult);

  inherited::btSetNumericClick(Sender);
}

void TNullableTypesFrameE::btSetNullClick(QObject* Sender) {
  TEmp* emp = As<TEmp>(EntityContext()->GetEntities(TEmp::StaticClass())->Last());
  emp->SetComm(Ferrin::DoubleNullable(Sys::Null()));
  emp->Save(false);
  ShowEntity(emp, Form.mmResult);

  inherited::btSetNullClick(Sender);
}

void TNullableTypesFrameE::btGetNullableClick(QObject*) {
  TEmp* emp = As<TEmp>(EntityContext()->GetEntities(TEmp::StaticClass())->Last());
  Sys::TStrings* lines = Form.mmResult->Lines();
  lines->Add(u"---");
  if (emp->Comm().HasValue())
    lines->Add(u"Emp.Comm = " + Sys::FloatToStr(emp->Comm().Value()));
  else
    lines->Add(u"Emp.Comm is NULL");
  lines->Add(u"---");
}

}  // namespace Demo
