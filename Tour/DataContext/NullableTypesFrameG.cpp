// "Nullable Types" through generics: the last employee's commission set to
// 501 or to null and saved, and read back, through the generic operations
// of the code-mapped context.
#include "NullableTypesFrameG.h"

#include "Demo.Context.h"
#include "Sys.Format.h"
#include "Sys.Variants.h"
#include "variant_NullableTypesFrameG.h"

namespace Demo {

TNullableTypesFrameG::TNullableTypesFrameG(Sys::TComponent* AOwner) : TNullableTypesFrame(AOwner) {
  Ui::NullableTypesFrameGVariant().setupVariant(this);
}

void TNullableTypesFrameG::btSetNumericClick(QObject* Sender) {
  TEmp* emp = DemoContext()->GetEntities<TEmp>()->Last();
  emp->SetComm(Ferrin::DoubleNullable(int16_t{501}));
  emp->Save(false);
  ShowEntity(emp, Form.mmResult);

  inherited::btSetNumericClick(Sender);
}

void TNullableTypesFrameG::btSetNullClick(QObject* Sender) {
  TEmp* emp = DemoContext()->GetEntities<TEmp>()->Last();
  emp->SetComm(Ferrin::DoubleNullable(Sys::Null()));
  emp->Save(false);
  ShowEntity(emp, Form.mmResult);

  inherited::btSetNullClick(Sender);
}

void TNullableTypesFrameG::btGetNullableClick(QObject*) {
  TEmp* emp = DemoContext()->GetEntities<TEmp>()->Last();
  Sys::TStrings* lines = Form.mmResult->Lines();
  lines->Add(u"---");
  if (emp->Comm().HasValue())
    lines->Add(u"Emp.Comm = " + Sys::FloatToStr(emp->Comm().Value()));
  else
    lines->Add(u"Emp.Comm is NULL");
  lines->Add(u"---");
}

}  // namespace Demo
