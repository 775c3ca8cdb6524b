// "Nullable Types" with code-mapped entities: the last employee's
// commission set to 501 or to null and saved, and read back, through the
// non-generic operations of the code-mapped context.
#include "NullableTypesFrameM.h"

#include "Demo.Context.h"
#include "Sys.Format.h"
#include "Sys.Variants.h"
#include "variant_NullableTypesFrameM.h"

namespace Demo {

TNullableTypesFrameM::TNullableTypesFrameM(Sys::TComponent* AOwner) : TNullableTypesFrame(AOwner) {
  Ui::NullableTypesFrameMVariant().setupVariant(this);
}

void TNullableTypesFrameM::btSetNumericClick(QObject* Sender) {
  TEmp* emp = As<TEmp>(DemoContext()->GetEntities(TEmp::StaticClass())->Last());
  emp->SetComm(Ferrin::DoubleNullable(int16_t{501}));
  emp->Save(false);
  ShowEntity(emp, Form.mmResult);

  inherited::btSetNumericClick(Sender);
}

void TNullableTypesFrameM::btSetNullClick(QObject* Sender) {
  TEmp* emp = As<TEmp>(DemoContext()->GetEntities(TEmp::StaticClass())->Last());
  emp->SetComm(Ferrin::DoubleNullable(Sys::Null()));
  emp->Save(false);
  ShowEntity(emp, Form.mmResult);

  inherited::btSetNullClick(Sender);
}

void TNullableTypesFrameM::btGetNullableClick(QObject*) {
  TEmp* emp = As<TEmp>(DemoContext()->GetEntities(TEmp::StaticClass())->Last());
  Sys::TStrings* lines = Form.mmResult->Lines();
  lines->Add(u"---");
  if (emp->Comm().HasValue())
    lines->Add(u"Emp.Comm = " + Sys::FloatToStr(emp->Comm().Value()));
  else
    lines->Add(u"Emp.Comm is NULL");
  lines->Add(u"---");
}

}  // namespace Demo
