// "Create New Entity" through generics: a department numbered after the
// highest one, one numbered by the key generator, and one created attached,
// through the generic operations of the code-mapped context.
#include "CreateEntityFrameG.h"

#include "Demo.Context.h"
#include "Ferrin.Linq.h"
#include "Sys.Format.h"
#include "variant_CreateEntityFrameG.h"

namespace Demo {

TCreateEntityFrameG::TCreateEntityFrameG(Sys::TComponent* AOwner) : TCreateEntityFrame(AOwner) {
  Ui::CreateEntityFrameGVariant().setupVariant(this);
}

void TCreateEntityFrameG::RefreshGrid() {
  ShowEntitiesGrid<TDept>(DemoContext()->GetEntities<TDept>(), Form.grdResult);
}

void TCreateEntityFrameG::btCreateEntityClick(QObject* Sender) {
  auto* context = DemoContext();
  auto dept = context->Dept();
  TDept* highest =
      context->GetEntity<TDept>(Ferrin::Linq().From(dept).OrderByDescending(dept->Deptno()).Select().First());
  TDept* created = context->CreateEntity<TDept>();
  // Without any department the numbers start at 1, as the key generator's.
  created->SetDeptno((highest ? highest->Deptno() : 0) + 1);
  created->Attach(context);
  created->SetDname(u"New Dept " + Sys::IntToStr(created->Deptno()));
  created->SetLoc(u"New LOC");
  created->Save(false);
  RefreshGrid();

  inherited::btCreateEntityClick(Sender);
}

void TCreateEntityFrameG::btCreateEntityWithAutoIDClick(QObject* Sender) {
  auto* context = DemoContext();
  TDept* created = context->CreateEntity<TDept>();
  created->Attach(context);
  created->SetDname(u"New Dept " + Sys::IntToStr(created->Deptno()));
  created->SetLoc(u"New LOC");
  created->Save(false);
  RefreshGrid();

  inherited::btCreateEntityWithAutoIDClick(Sender);
}

void TCreateEntityFrameG::btCreateAttachedEntityClick(QObject* Sender) {
  TDept* created = DemoContext()->CreateAttachedEntity<TDept>();
  created->SetDname(u"New Dept " + Sys::IntToStr(created->Deptno()));
  created->SetLoc(u"New LOC");
  created->Save(false);
  RefreshGrid();

  inherited::btCreateAttachedEntityClick(Sender);
}

}  // namespace Demo
