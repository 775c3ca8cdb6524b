// "Create New Entity" with code-mapped entities: a department numbered
// after the highest one, one numbered by the key generator, and one created
// attached, through the non-generic operations of the code-mapped context.
#include "CreateEntityFrameM.h"

#include "Demo.Context.h"
#include "Ferrin.Linq.h"
#include "Sys.Format.h"
#include "variant_CreateEntityFrameM.h"

namespace Demo {

TCreateEntityFrameM::TCreateEntityFrameM(Sys::TComponent* AOwner) : TCreateEntityFrame(AOwner) {
  Ui::CreateEntityFrameMVariant().setupVariant(this);
}

void TCreateEntityFrameM::RefreshGrid() {
  ShowEntitiesGrid(DemoContext()->GetEntities(TDept::StaticClass()), Form.grdResult);
}

void TCreateEntityFrameM::btCreateEntityClick(QObject* Sender) {
  auto* context = DemoContext();
  auto dept = context->Dept();
  auto* highest =
      As<TDept>(context->GetEntity(Ferrin::Linq().From(dept).OrderByDescending(dept->Deptno()).Select().First()));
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

void TCreateEntityFrameM::btCreateEntityWithAutoIDClick(QObject* Sender) {
  auto* context = DemoContext();
  auto* created = As<TDept>(context->CreateEntity(TDept::StaticClass()));
  created->Attach(context);
  created->SetDname(u"New Dept " + Sys::IntToStr(created->Deptno()));
  created->SetLoc(u"New LOC");
  created->Save(false);
  RefreshGrid();

  inherited::btCreateEntityWithAutoIDClick(Sender);
}

void TCreateEntityFrameM::btCreateAttachedEntityClick(QObject* Sender) {
  auto* created = As<TDept>(DemoContext()->CreateAttachedEntity(TDept::StaticClass()));
  created->SetDname(u"New Dept " + Sys::IntToStr(created->Deptno()));
  created->SetLoc(u"New LOC");
  created->Save(false);
  RefreshGrid();

  inherited::btCreateAttachedEntityClick(Sender);
}

}  // namespace Demo
