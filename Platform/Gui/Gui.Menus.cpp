// Pop-up menus on QMenu; an item's tag is its action's data.
#include "Gui.Menus.h"

#include "Gui.Controls.h"
#include "Gui.Strings.h"

namespace Gui {

TPopupMenu::TPopupMenu(QWidget* Parent) : QMenu(Parent) {
  // Qt emits aboutToShow before the menu is laid out on screen, so items the handler adds still
  // appear in this opening.
  connect(this, &QMenu::aboutToShow, this, Guarded([this] {
            if (FOnPopup) FOnPopup();
          }));
}

QAction* TPopupMenu::Add(const Sys::String& Caption, int Tag, TItemEvent OnClick) {
  QAction* item = addAction(ToQString(Caption));
  item->setData(Tag);
  connect(item, &QAction::triggered, this, Guarded([item, OnClick = std::move(OnClick)] {
            if (OnClick) OnClick(item);
          }));
  return item;
}

// A null item and an item without data both give 0, the same as a tag of 0.
int TPopupMenu::Tag(const QAction* Item) { return Item ? Item->data().toInt() : 0; }

}  // namespace Gui
