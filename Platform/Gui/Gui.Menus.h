// Pop-up menus whose items carry a tag and a click handler, filled (for
// example) just before they open.
#pragma once

#include <QMenu>
#include <functional>

#include "Sys.Strings.h"

namespace Gui {

class TPopupMenu : public QMenu {
 public:
  using TItemEvent = std::function<void(QAction* Sender)>;

  explicit TPopupMenu(QWidget* Parent = nullptr);

  // A new last item; OnClick runs guarded with the item as Sender.
  QAction* Add(const Sys::String& Caption, int Tag, TItemEvent OnClick);
  int Count() const { return static_cast<int>(actions().size()); }
  QAction* Items(int Index) const { return actions().value(Index); }
  static int Tag(const QAction* Item);
  // Runs just before the menu opens.
  void SetOnPopup(std::function<void()> Handler) { FOnPopup = std::move(Handler); }

 private:
  std::function<void()> FOnPopup;
};

}  // namespace Gui
