// "Create New Entity" with attribute-mapped entities: a department numbered
// after the highest one, one numbered by the key generator, and one created
// attached, through the non-generic operations of the attribute-mapped
// entity context, with the meta type and its members looked up by name.
#include "CreateEntityFrameE.h"

#include "Demo.AttributeContext.h"
#include "Ferrin.Linq.h"
#include "Sys.Format.h"
#include "variant_CreateEntityFrameE.h"

namespace Demo {

TCreateEntityFrameE::TCreateEntityFrameE(Sys::TComponent* AOwner) : TCreateEntityFrame(AOwner) {
  Ui::CreateEntityFrameEVariant().setupVariant(this);
}

void TCreateEntityFrameE::RefreshGrid() {
  ShowEntitiesGrid(EntityContext()->GetEntities(TDept::StaticClass()), Form.grdResult);
}

void TCreateEntityFrameE::btCreateEntityClick(QObject* Sender) {
  auto* context = EntityContext();
  auto dept = context->GetIMetaType(u"Dept");
  auto* highest = As<TDept>(context->GetEntity(
      Ferrin::Linq().From(dept).OrderByDescending(dept->AttributeByName(u"Deptno")).Select().First()));
  auto* created = As<TDept>(context->CreateEntity(TDept::StaticClass()));
  // Without any department the numbers start at 1, as the key generator's.
  created->SetDeptno((highest ? highest->Deptno() : 0) + 1);
  created->Attach(context);
  created->SetDname(u"New Dept " + Sys::IntToStr(created->Deptno()));
  created->SetLoc(u"New LOC");
  created->Save(false);
  RefreshGrid();

  inherited::btCreateEntityClick(Sender);
}

void TCreateEntityFrameE::btCreateEntityWithAutoIDClick(QObject* Sender) {
  auto* context = EntityContext();
  auto* created = As<TDept>(context->CreateEntity(TDept::StaticClass()));
  created->SetDname(u"New Dept " + Sys::IntToStr(created->Deptno()));
  created->SetLoc(u"New LOC");
  created->Attach(context);
  created->Save(false);
  RefreshGrid();

  inherited::btCreateEntityWithAutoIDClick(Sender);
}

void TCreateEntityFrameE::btCreateAttachedEntityClick(QObject* Sender) {
  auto* created = As<TDept>(EntityContext()->CreateAttachedEntity(TDept::StaticClass()));
  created->SetDname(u"New Dept " + Sys::IntToStr(created->Deptno()));
  created->SetLoc(u"New LOC");
  created->Save(false);
  RefreshGrid();

  inherited::btCreateAttachedEntityClick(Sender);
}

}  // namespace Demo
