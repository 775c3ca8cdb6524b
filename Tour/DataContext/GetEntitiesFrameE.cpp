// "Get Entity Collection" with attribute-mapped entities: employees by
// condition text, expression, key and query, through the non-generic
// operations of the attribute-mapped entity context, with the meta type and
// its members looked up by name.
#include "GetEntitiesFrameE.h"

#include "Demo.AttributeContext.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.h"
#include "Ferrin.Values.h"
#include "variant_GetEntitiesFrameE.h"

namespace Demo {

// Four of the seven family handlers are overridden here; the three GCollection ones keep the base
// body.
TGetEntitiesFrameE::TGetEntitiesFrameE(Sys::TComponent* AOwner) : TGetEntitiesFrame(AOwner) {
  Ui::GetEntitiesFrameEVariant().setupVariant(this);
}

void TGetEntitiesFrameE::btGetCollectionByConditionClick(QObject* Sender) {
  auto* context = EntityContext();
  // The same kind of read is made twice, with the meta type given first by the class and then by
  // its name, for departments 20 and 30.
  ShowEntities(context->GetEntities(TEmp::StaticClass(), Sys::String(u"DeptNo = 20")), Form.mmResult);
  ShowEntities(context->GetEntities(context->GetIMetaType(u"Emp"), Sys::String(u"DeptNo = 30")), Form.mmResult);

  inherited::btGetCollectionByConditionClick(Sender);
}

void TGetEntitiesFrameE::btGetCollectionByExpressionClick(QObject* Sender) {
  auto* context = EntityContext();
  auto emp = context->GetIMetaType(u"Emp");
  // The comparison builds a condition for the context and is not a bool. The attribute is looked
  // up by name at run time, so a misspelt name still compiles.
  ShowEntities(context->GetEntities(TEmp::StaticClass(), emp->AttributeByName(u"Deptno") == 10), Form.mmResult);
  ShowEntities(context->GetEntities(emp, emp->AttributeByName(u"Deptno") == 20), Form.mmResult);

  inherited::btGetCollectionByExpressionClick(Sender);
}

void TGetEntitiesFrameE::btGetCollectionByKeyClick(QObject* Sender) {
  auto* context = EntityContext();
  // The key is built on the department number, which several employees can share, so the result is
  // a collection. Its single value, at index 0, must be set before the read.
  Ferrin::TEntityKey key(context->GetIMetaType(u"Emp")->AttributeByName(u"Deptno"));
  key.Values()->GetValue(0)->SetAsInteger(30);
  ShowEntities(context->GetEntities(&key), Form.mmResult);

  inherited::btGetCollectionByKeyClick(Sender);
}

void TGetEntitiesFrameE::btGetCollectionByLinqClick(QObject* Sender) {
  auto* context = EntityContext();
  auto emp = context->GetIMetaType(u"Emp");
  // The comparison is strict: department 20 is left out and 30 is included.
  ShowEntities(context->GetEntities(Ferrin::Linq().From(emp).Where(emp->AttributeByName(u"Deptno") > 20).Select()),
               Form.mmResult);

  inherited::btGetCollectionByLinqClick(Sender);
}

}  // namespace Demo
