// "Get Single Entity" with attribute-mapped entities: a department by key
// value, condition text, expression, primary key and query, through the
// non-generic operations of the attribute-mapped entity context, with the
// meta type and its members looked up by name.
#include "GetEntityFrameE.h"

#include "Demo.AttributeContext.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.h"
#include "Ferrin.Values.h"
#include "variant_GetEntityFrameE.h"

namespace Demo {

// Fetches single departments through the untyped GetEntity, casts each to TDept and prints it into
// mmResult, then calls the base handler to show the source piece. The type of the argument selects
// the kind of lookup: a Variant is a key value, a String is condition text, and expressions, keys
// and queries have their own forms.
TGetEntityFrameE::TGetEntityFrameE(Sys::TComponent* AOwner) : TGetEntityFrame(AOwner) {
  Ui::GetEntityFrameEVariant().setupVariant(this);
}

void TGetEntityFrameE::btGetEntityByIDClick(QObject* Sender) {
  auto* context = EntityContext();
  // The class and the meta type are two ways of naming the same entity; 20 and 30 keep the two
  // results distinct.
  ShowEntity(As<TDept>(context->GetEntity(TDept::StaticClass(), Sys::Variant(20))), Form.mmResult);
  ShowEntity(As<TDept>(context->GetEntity(context->GetIMetaType(u"Dept"), Sys::Variant(30))), Form.mmResult);

  inherited::btGetEntityByIDClick(Sender);
}

void TGetEntityFrameE::btGetEntityByConditionClick(QObject* Sender) {
  auto* context = EntityContext();
  ShowEntity(As<TDept>(context->GetEntity(TDept::StaticClass(), Sys::String(u"DeptNo = 20"))), Form.mmResult);
  ShowEntity(As<TDept>(context->GetEntity(context->GetIMetaType(u"Dept"), Sys::String(u"DeptNo = 30"))),
             Form.mmResult);

  inherited::btGetEntityByConditionClick(Sender);
}

void TGetEntityFrameE::btGetEntityByExpressionClick(QObject* Sender) {
  auto* context = EntityContext();
  auto dept = context->GetIMetaType(u"Dept");
  // The expression is built from the meta type's attribute even though the entity is named by its
  // class here.
  ShowEntity(As<TDept>(context->GetEntity(TDept::StaticClass(), dept->AttributeByName(u"Deptno") == 40)),
             Form.mmResult);
  ShowEntity(As<TDept>(context->GetEntity(dept, dept->AttributeByName(u"Deptno") == 50)), Form.mmResult);

  inherited::btGetEntityByExpressionClick(Sender);
}

void TGetEntityFrameE::btGetEntityByPKClick(QObject* Sender) {
  auto* context = EntityContext();
  // Built from the whole meta type, so the key attribute is not named here; compare TEntityKey,
  // which is given an attribute. The value at index 0 is set to 50 before the lookup.
  Ferrin::TPrimaryKey key(context->GetIMetaType(u"Dept"));
  key.Values()->GetValue(0)->SetAsInteger(50);
  ShowEntity(As<TDept>(context->GetEntity(&key)), Form.mmResult);

  inherited::btGetEntityByPKClick(Sender);
}

void TGetEntityFrameE::btGetEntityByLinqClick(QObject* Sender) {
  auto* context = EntityContext();
  auto dept = context->GetIMetaType(u"Dept");
  // From, Where and Select only compose the query; it is handed to GetEntity, which returns the
  // one department numbered 10.
  ShowEntity(
      As<TDept>(context->GetEntity(Ferrin::Linq().From(dept).Where(dept->AttributeByName(u"Deptno") == 10).Select())),
      Form.mmResult);

  inherited::btGetEntityByLinqClick(Sender);
}

}  // namespace Demo
