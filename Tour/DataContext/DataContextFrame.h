// The base page of the data-context and entity data set demonstrations: the
// source folder "DataContext" and the display operations that write
// entities, plain objects and collections into a result memo or grid, and
// the source piece of a button's click handler into the source memo.
//
// Every display appends to the lines of the memo it is given and never
// clears it; a block of lines starts and ends with the separator "---".
//
// Designer has no form inheritance, so the base form (the top panel pnTop
// holding the button panel pnButtons and the source memo mmSource) is the
// top of every family's .ui; the base reaches the source memo by its name.
// A family sets up its form, binds its buttons (BindClick) and calls
// SetUpForm, which writes what a .ui cannot hold and docks the controls.
#pragma once

#include <QAbstractButton>
#include <initializer_list>
#include <utility>

#include "DemoFrame.h"
#include "Ferrin.Enumerable.h"
#include "Gui.Controls.h"
#include "Sys.Exceptions.h"

namespace Data {
class TDataSource;
}
namespace Ferrin {
class TEntityDataSet;
class TEntity;
class TMappedEntity;
class TMetaEntity;
class TMetaAttribute;
}  // namespace Ferrin
namespace Gui {
class TDBEdit;
class TMemo;
class TStringGrid;
}  // namespace Gui

namespace Demo {

// The checked class cast of the pages: nil stays nil, an object of another
// class raises the platform's invalid-cast error.
template <class T>
T* As(Sys::TObject* Obj) {
  if (Obj && !Obj->InheritsFrom(T::StaticClass())) Sys::RaiseInvalidCast();
  return static_cast<T*>(Obj);
}

class TDataContextFrame : public TDemoFrame {
  SYS_CLASS(TDataContextFrame, TDemoFrame)
 public:
  using inherited::inherited;

  // "DataContext".
  Sys::String GetUnitFolder() const override;
  void Initialize() override;
  void Finalize() override;

  // "MetaType: " and the meta type's name, then "<attribute> = <text>" per
  // meta attribute ("NULL" for a null value); "NOT FOUND" for nil.
  void ShowEntity(Ferrin::TMappedEntity* Entity, Gui::TMemo* Memo);
  // The meta type line ("MetaType: LINQ custom" for a projection), "---",
  // then one line per entity with its attributes joined by " |-| ".
  void ShowEntities(const Sys::Ref<Ferrin::IObjectEnumerable<Sys::TObject>>& Collection, Gui::TMemo* Memo);
  // One column per attribute of the collection's meta type, headed by its
  // name, one row per element; a null value is an empty cell.
  void ShowEntitiesGrid(const Sys::Ref<Ferrin::IObjectEnumerable<Sys::TObject>>& Collection, Gui::TStringGrid* Grid);
  // A plain object by its class's mapping: "<attribute> = <member value>"
  // (a null value gives an empty text); "NOT FOUND" for nil or an unmapped
  // class.
  void ShowObject(Sys::TObject* Obj, Gui::TMemo* Memo);
  // One line per element, no meta type line: an entity as in ShowEntities,
  // a plain object by the collection's mapping; without a mapping,
  // "The entity = nil" and an empty line per element.
  void ShowObjects(const Sys::Ref<Ferrin::IObjectEnumerable<Sys::TObject>>& Collection, Gui::TMemo* Memo);
  // As ShowEntitiesGrid; a plain object's cells are its member values, and
  // without a mapping of the collection's meta type they stay empty.
  void ShowObjectsGrid(const Sys::Ref<Ferrin::IObjectEnumerable<Sys::TObject>>& Collection, Gui::TStringGrid* Grid);

  // The generic forms: the same over a typed collection's untyped view.
  template <class T>
  void ShowObjects(const Sys::Ref<Ferrin::IObjectEnumerable<T>>& Collection, Gui::TMemo* Memo) {
    ShowObjects(Untyped(Collection), Memo);
  }
  template <class T>
  void ShowEntitiesGrid(const Sys::Ref<Ferrin::IObjectEnumerable<T>>& Collection, Gui::TStringGrid* Grid) {
    ShowEntitiesGrid(Untyped(Collection), Grid);
  }
  template <class T>
  void ShowObjectsGrid(const Sys::Ref<Ferrin::IObjectEnumerable<T>>& Collection, Gui::TStringGrid* Grid) {
    ShowObjectsGrid(Untyped(Collection), Grid);
  }

  // The source piece of Button's click handler in mmSource, caret at the
  // top. The Sender form raises the invalid-cast error for anything but a
  // button.
  void ShowButtonPiece(const QAbstractButton* Button);
  void ShowButtonPiece(const QObject* Sender);

 protected:
  // The form's source memo (mmSource).
  Gui::TMemo* SourceMemo() const;
  // The source memo's colour and font, then the docking of the form.
  void SetUpForm();
  // A new entity data set of the page and a data source over it.
  std::pair<Ferrin::TEntityDataSet*, Data::TDataSource*> MakeDataSet();
  // Each data-aware edit shows its field of Source.
  static void BindDBEdits(Data::TDataSource* Source,
                          std::initializer_list<std::pair<Gui::TDBEdit*, const char16_t*>> Edits);
  // Every entity data set the page owns, last made first, is closed and
  // lets its source go, so that no collection outlives the contexts that
  // Finalize frees.
  void ReleaseEntityDataSets();
  // Gives a memo the info background (the tool-tip colour).
  static void SetInfoBackground(QWidget* Control);
  // The decimal text of a new pseudo-random number from 0 to 98
  // (Sys::Random), which the changing pages put into names.
  static Sys::String Rnd();
  // Binds Button's click to the page's handler Handler(Button), run
  // guarded and dispatched to the variant's override.
  template <class Page>
  void BindClick(QAbstractButton* Button, void (Page::*Handler)(QObject*)) {
    connect(Button, &QAbstractButton::clicked, this, Gui::Guarded([this, Button, Handler] {
              (static_cast<Page*>(this)->*Handler)(Button);
            }));
  }

 private:
  template <class T>
  static Sys::Ref<Ferrin::IObjectEnumerable<Sys::TObject>> Untyped(const Sys::Ref<Ferrin::IObjectEnumerable<T>>& C) {
    return C.template As<Ferrin::IObjectEnumerable<Sys::TObject>>();
  }
  // An entity's attributes, in its meta type's order, joined by " |-| ".
  static Sys::String EntityLine(Ferrin::TEntity* Entity);
  // The text of an entity attribute for a grid cell: empty for null.
  static Sys::String CellText(Ferrin::TEntity* Entity, Ferrin::TMetaAttribute* Attribute);
  // The text of a plain object's member mapped to Attribute: empty for
  // null.
  static Sys::String MemberText(Sys::TObject* Obj, Ferrin::TMetaEntity* MetaEntity, Ferrin::TMetaAttribute* Attribute);
  // The grid's size and header row for the collection's meta type.
  static void PrepareGrid(const Sys::Ref<Ferrin::IObjectEnumerable<Sys::TObject>>& Collection, Gui::TStringGrid* Grid);
};

}  // namespace Demo
