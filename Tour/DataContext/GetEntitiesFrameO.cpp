// "Get Entity Collection" with attribute-mapped plain objects: employees by
// condition text, expression, key and query, through the object context,
// with the meta type and its members looked up by name.
#include "GetEntitiesFrameO.h"

#include "Demo.ObjectContext.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.h"
#include "Ferrin.Values.h"
#include "variant_GetEntitiesFrameO.h"

namespace Demo {

// Looks up employees as plain objects and prints them with ShowObjects, then calls the inherited
// handler. Members are reached through GetIMetaType and AttributeByName, so a misspelt name is not
// caught by the compiler, unlike a generated accessor. Each handler asks for ObjectContext afresh
// and keeps nothing between clicks.
TGetEntitiesFrameO::TGetEntitiesFrameO(Sys::TComponent* AOwner) : TGetEntitiesFrame(AOwner) {
  Ui::GetEntitiesFrameOVariant().setupVariant(this);
}

void TGetEntitiesFrameO::btGetGCollectionByConditionClick(QObject* Sender) {
  ShowObjects<TEmp>(ObjectContext()->GetEntities<TEmp>(u"DeptNo = 10"), Form.mmResult);

  inherited::btGetGCollectionByConditionClick(Sender);
}

void TGetEntitiesFrameO::btGetGCollectionByExpressionClick(QObject* Sender) {
  auto* context = ObjectContext();
  // Comparing the attribute with 30 yields an expression for the context to apply, not a bool
  // worked out here.
  ShowObjects<TEmp>(context->GetEntities<TEmp>(context->GetIMetaType(u"Emp")->AttributeByName(u"Deptno") == 30),
                    Form.mmResult);

  inherited::btGetGCollectionByExpressionClick(Sender);
}

void TGetEntitiesFrameO::btGetGCollectionByKeyClick(QObject* Sender) {
  auto* context = ObjectContext();
  Ferrin::TEntityKey key(context->GetIMetaType(u"Emp")->AttributeByName(u"Deptno"));
  // Index 0 is the value for Deptno, the one attribute given to the key; it is filled in before
  // the key's address is passed on.
  key.Values()->GetValue(0)->SetAsInteger(20);
  ShowObjects<TEmp>(context->GetEntities<TEmp>(&key), Form.mmResult);

  inherited::btGetGCollectionByKeyClick(Sender);
}

void TGetEntitiesFrameO::btGetCollectionByLinqClick(QObject* Sender) {
  auto* context = ObjectContext();
  auto emp = context->GetIMetaType(u"Emp");
  // From names the entity, so this call needs no TEmp argument. Employees of department 20 itself
  // are left out, because the test is greater than 20.
  ShowObjects(context->GetEntities(Ferrin::Linq().From(emp).Where(emp->AttributeByName(u"Deptno") > 20).Select()),
              Form.mmResult);

  inherited::btGetCollectionByLinqClick(Sender);
}

}  // namespace Demo
