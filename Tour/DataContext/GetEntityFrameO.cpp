// "Get Single Entity" with attribute-mapped plain objects: a department by
// key value, condition text, expression, primary key and query, through the
// generic operations of the object context, with the meta type and its
// members looked up by name.
#include "GetEntityFrameO.h"

#include "Demo.ObjectContext.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.h"
#include "Ferrin.Values.h"
#include "variant_GetEntityFrameO.h"

namespace Demo {

TGetEntityFrameO::TGetEntityFrameO(Sys::TComponent* AOwner) : TGetEntityFrame(AOwner) {
  Ui::GetEntityFrameOVariant().setupVariant(this);
}

void TGetEntityFrameO::btGetGEntityByIDClick(QObject* Sender) {
  ShowObject(ObjectContext()->GetEntity<TDept>(Sys::Variant(10)), Form.mmResult);

  inherited::btGetGEntityByIDClick(Sender);
}

void TGetEntityFrameO::btGetGEntityByConditionClick(QObject* Sender) {
  ShowObject(ObjectContext()->GetEntity<TDept>(u"DeptNo = 10"), Form.mmResult);

  inherited::btGetGEntityByConditionClick(Sender);
}

void TGetEntityFrameO::btGetGEntityByExpressionClick(QObject* Sender) {
  auto* context = ObjectContext();
  auto dept = context->GetIMetaType(u"Dept");
  ShowObject(context->GetEntity<TDept>(dept->AttributeByName(u"Deptno") == 30), Form.mmResult);

  inherited::btGetGEntityByExpressionClick(Sender);
}

void TGetEntityFrameO::btGetGEntityByPKClick(QObject* Sender) {
  auto* context = ObjectContext();
  Ferrin::TPrimaryKey key(context->GetIMetaType(u"Dept"));
  key.Values()->GetValue(0)->SetAsInteger(40);
  ShowObject(context->GetEntity<TDept>(&key), Form.mmResult);

  inherited::btGetGEntityByPKClick(Sender);
}

void TGetEntityFrameO::btGetGEntityByLinqClick(QObject* Sender) {
  auto* context = ObjectContext();
  auto dept = context->GetIMetaType(u"Dept");
  ShowObject(
      context->GetEntity<TDept>(Ferrin::Linq().From(dept).Where(dept->AttributeByName(u"Deptno") == 10).Select()),
      Form.mmResult);

  inherited::btGetGEntityByLinqClick(Sender);
}

}  // namespace Demo
