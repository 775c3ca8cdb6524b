// "Create New Entity" with attribute-mapped plain objects: a department
// numbered after the highest one, one numbered by the key generator, and
// one created attached, through the object context, with the meta type and
// its members looked up by name.
#include "CreateEntityFrameO.h"

#include "Demo.ObjectContext.h"
#include "Ferrin.Linq.h"
#include "Sys.Format.h"
#include "variant_CreateEntityFrameO.h"

namespace Demo {

TCreateEntityFrameO::TCreateEntityFrameO(Sys::TComponent* AOwner) : TCreateEntityFrame(AOwner) {
  Ui::CreateEntityFrameOVariant().setupVariant(this);
}

void TCreateEntityFrameO::RefreshGrid() {
  ShowObjectsGrid<TDept>(ObjectContext()->GetEntities<TDept>(), Form.grdResult);
}

void TCreateEntityFrameO::btCreateEntityClick(QObject* Sender) {
  auto* context = ObjectContext();
  auto dept = context->GetIMetaType(u"Dept");
  TDept* highest = context->GetEntity<TDept>(
      Ferrin::Linq().From(dept).OrderByDescending(dept->AttributeByName(u"Deptno")).Select().First());
  TDept* created = context->CreateEntity<TDept>();
  // Without any department the numbers start at 1, as the key generator's.
  created->SetDeptno((highest ? highest->Deptno() : 0) + 1);
  context->Attach(created);
  created->SetDname(u"New Dept " + Sys::IntToStr(created->Deptno()));
  created->SetLoc(u"New LOC");
  context->Save(created, false);
  RefreshGrid();

  inherited::btCreateEntityClick(Sender);
}

void TCreateEntityFrameO::btCreateEntityWithAutoIDClick(QObject* Sender) {
  auto* context = ObjectContext();
  TDept* created = context->CreateEntity<TDept>();
  created->SetDname(u"New Dept " + Sys::IntToStr(created->Deptno()));
  created->SetLoc(u"New LOC");
  context->Attach(created);
  context->Save(created, false);
  RefreshGrid();

  inherited::btCreateEntityWithAutoIDClick(Sender);
}

void TCreateEntityFrameO::btCreateAttachedEntityClick(QObject* Sender) {
  auto* context = ObjectContext();
  TDept* created = context->CreateAttachedEntity<TDept>();
  created->SetDname(u"New Dept " + Sys::IntToStr(created->Deptno()));
  created->SetLoc(u"New LOC");
  context->Save(created, false);
  RefreshGrid();

  inherited::btCreateAttachedEntityClick(Sender);
}

}  // namespace Demo
