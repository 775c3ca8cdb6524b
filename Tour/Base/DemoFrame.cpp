// The demonstration page base: lazily made contexts over the main form's
// connection, their release, and the source piece display.
#include "DemoFrame.h"

#include <QAbstractButton>
#include <QTableWidget>

#include "Data.DB.h"
#include "Demo.AttributeContext.h"
#include "Demo.Context.h"
#include "Demo.ObjectContext.h"
#include "DemoBase.h"
#include "DemoForm.h"
#include "Gui.Controls.h"
#include "Gui.DBCtrls.h"
#include "Gui.Graphics.h"
#include "Gui.Grids.h"
#include "Gui.StdCtrls.h"
#include "Sys.Exceptions.h"

namespace Demo {

namespace {

// The context made over the main form's connection the first time Field is
// read.
template <class T>
T* ContextOnFirstUse(T*& Field) {
  if (!Field) {
    T* made = Sys::Make<T>();
    // The field takes the context before the connection is set, so Finalize still frees it when
    // GetConnection or SetConnection raises.
    Field = made;
    made->SetConnection(CurrentDemoForm()->GetConnection());
  }
  return Field;
}

}  // namespace

TDemoFrame::TDemoFrame(Sys::TComponent* AOwner) : Gui::TFrame(AOwner) {
  Gui::SetAlign(this, Gui::TAlign::alClient);
  setFont(Gui::MakeFont(u"Tahoma", 11));
}

// In a destructor the call can't reach an override of a derived page, so only the three contexts
// are released here; what an override frees needs a Finalize call before destruction. A second run
// is harmless, since FreeAndNil leaves the fields null.
TDemoFrame::~TDemoFrame() { TDemoFrame::Finalize(); }

Context::TDemoContext* TDemoFrame::DemoContext() { return ContextOnFirstUse(FDemoContext); }
AttributeContext::TDemoContext* TDemoFrame::EntityContext() { return ContextOnFirstUse(FEntityContext); }
ObjectContext::TDemoContext* TDemoFrame::ObjectContext() { return ContextOnFirstUse(FObjectContext); }

Ferrin::TDataContext* TDemoFrame::UsedContext() {
  switch (FContextType) {
    case TContextType::ctEntity: return DemoContext();
    case TContextType::ctPlainEntity: return EntityContext();
    case TContextType::ctPlainObject: return ObjectContext();
  }
  // Reached only when FContextType holds a value outside the three enumerators.
  return nullptr;
}

Sys::String TDemoFrame::GetUnitFolder() const { return u"Base"; }

void TDemoFrame::Initialize() {}

void TDemoFrame::LoadData() {}

void TDemoFrame::ClearData() {
  // The search goes through nested children too, so a grid inside a panel is covered; a table
  // widget that is not a TStringGrid keeps its rows.
  for (QTableWidget* table : findChildren<QTableWidget*>())
    if (auto* grid = dynamic_cast<Gui::TStringGrid*>(table)) grid->SetRowCount(1);
}

void TDemoFrame::Finalize() {
  Sys::FreeAndNil(FDemoContext);
  Sys::FreeAndNil(FEntityContext);
  Sys::FreeAndNil(FObjectContext);
}

void TDemoFrame::PostEdits() {
  // Goes through the components the page owns, in order. A data set that raises ends the loop:
  // those before it have already left their edits, those after it are not asked.
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* dataSet = dynamic_cast<Data::TDataSet*>(Components(i)); dataSet && dataSet->Active())
      dataSet->CheckBrowseMode();
}

bool TDemoFrame::PostsBeforePress(const QAbstractButton* Button) const {
  // The walk starts at the button itself and climbs to the page, so a button nested at some depth
  // inside a navigator is still recognized.
  for (const QWidget* w = Button; w && w != this; w = w->parentWidget())
    if (dynamic_cast<const Gui::TDBNavigator*>(w)) return false;
  return true;
}

void TDemoFrame::SetDebug(bool) {}

void TDemoFrame::ShowDemoPiece(const QAbstractButton* Button, Sys::TStrings* Strings) {
  CurrentDemoForm()->Demos()->SelectedDemo()->LoadDemoPiece(Button, Strings);
}

void TDemoFrame::ShowDemoPiece(const QAbstractButton* Button, Gui::TMemo* Memo) {
  ShowDemoPiece(Button, Memo->Lines());
  // The caret is set after the lines are loaded, so the memo shows the piece from its start with
  // nothing selected.
  Memo->SetSelStart(0);
  Memo->SetSelLength(0);
}

void TDemoFrame::ShowDemoPiece(const Sys::String& ProcedureName, Sys::TStrings* Strings) {
  CurrentDemoForm()->Demos()->SelectedDemo()->LoadDemoPiece(ProcedureName, Strings);
}

void TDemoFrame::ShowDemoPiece(const Sys::String& ProcedureName, Gui::TMemo* Memo) {
  ShowDemoPiece(ProcedureName, Memo->Lines());
  Memo->SetSelStart(0);
  Memo->SetSelLength(0);
}

bool TDemoFrame::CheckProperty(const Sys::String& PatternName, const Sys::String& NameToVerify) const {
  // The pattern is tested first, so two empty names raise instead of answering true. With the
  // pattern "Query", both "QUERY" and an empty name give true, and "Table" gives false.
  if (PatternName.IsEmpty()) throw Sys::Exception(DemoFrameMsg::PatternNameEmpty);
  return NameToVerify.IsEmpty() || Sys::SameText(PatternName, NameToVerify);
}

}  // namespace Demo
