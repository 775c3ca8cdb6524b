// What every visual component shares: the guard that runs event handlers,
// the press a control that keeps the focus refuses, docking by Align,
// parents, and the platform's key codes.
//
// Handlers. Qt calls our handlers from its event dispatch, which no
// exception may cross. Every handler an adapter calls, and every handler the
// application connects to a Qt signal, runs through RunGuarded: an exception
// that escapes it goes to the application's exception display
// (Sys::HandleApplicationException; an EAbort silently), and the event loop
// goes on. Guarded(F) wraps F for QObject::connect.
//
// Docking. A control's Align (alTop, alBottom, alLeft, alRight, alClient)
// places it the platform's way: in its parent's client area, top-aligned
// controls stack downwards from the top, then bottom-aligned ones upwards
// from the bottom, then left- and right-aligned ones inwards in the band
// between, and a client-aligned control fills what remains; within one kind,
// in creation order. A docked control keeps its own height (top, bottom) or
// width (left, right). Margins, when set, keep space around it (the
// platform's AlignWithMargins). Hidden controls take no space. In a Designer
// .ui file a control carries these as dynamic properties: "Align" (a string,
// "alTop" ...) and "Margins" (a number for every side, or a string
// "left,top,right,bottom"); DockChildren, called after setupUi, installs the
// layout that honours them.
#pragma once

#include <QLayout>
#include <QMargins>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

class QKeyEvent;
class QMouseEvent;
class QWidget;

namespace Sys {
class TObject;
}

namespace Gui {

// ------------------------------------------------------------------ handlers

// Runs Handler; an escaping exception goes to Sys::HandleApplicationException
// with Sender.
void RunGuarded(const std::function<void()>& Handler, Sys::TObject* Sender = nullptr) noexcept;

// Whether Event, a user's press on Control, found the focus kept by
// another control: a user's click gives a control that takes the focus by
// clicks the focus before the control sees it, so when the window's focus
// is elsewhere a control kept it (a data-aware edit for a value its field
// refused), and the press must act on nothing (the grid, the tree).
bool FocusKeptFrom(const QWidget* Control, const QMouseEvent* Event);

// The rule on a user's clicks of a control that takes the focus by clicks
// (the grid, the tree), the one place that refuses them: a press that
// found the focus kept elsewhere (FocusKeptFrom) acts on nothing, and
// neither does the rest of its click up to the release (the moves with the
// button down, the release). A double-click's second press, which Qt hands
// over as a double-click event, is a press: it decides anew. A press that
// is not the user's (one the control's view makes of a double-click) goes
// with the click it came from. Acting on such a click would select, move a
// data set or open an editor, and a move would post the refused value
// again: a second error box.
class TClickRule {
 public:
  // Whether Control must act on nothing for Event, a mouse event handed to
  // it.
  bool Refuses(const QWidget* Control, const QMouseEvent* Event);
  // The click last pressed was refused (up to its release).
  bool Refused() const noexcept { return FRefused; }

 private:
  bool FRefused = false;
};

// A callable for QObject::connect running F guarded; F takes the signal's
// arguments or none.
template <class F>
auto Guarded(F Handler) {
  return [Handler = std::move(Handler)](auto&&... Args) mutable {
    RunGuarded([&] {
      if constexpr (std::is_invocable_v<F&, decltype(Args)...>)
        Handler(std::forward<decltype(Args)>(Args)...);
      else
        Handler();
    });
  };
}

// --------------------------------------------------------------------- align

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

TAlign AlignOf(const QWidget* Control);
// Sets the Align property and re-docks the parent's controls.
void SetAlign(QWidget* Control, TAlign Value);
QMargins MarginsOf(const QWidget* Control);
void SetMargins(QWidget* Control, const QMargins& Value);

// The layout of a parent that docks its controls by Align. Controls join it
// in creation order (DockChildren, SetParent); others keep their geometry.
class TAlignLayout : public QLayout {
 public:
  explicit TAlignLayout(QWidget* Parent);
  ~TAlignLayout() override;

  void addItem(QLayoutItem* Item) override;
  int count() const override;
  QLayoutItem* itemAt(int Index) const override;
  QLayoutItem* takeAt(int Index) override;
  void setGeometry(const QRect& Rect) override;
  // The room the docked controls take along their sides.
  QSize sizeHint() const override;
  QSize minimumSize() const override;

 private:
  std::vector<QLayoutItem*> FItems;
};

// Installs a TAlignLayout on Root and on every widget below it whose own
// child controls carry an Align, each with those children in creation
// order. Widgets that already have a layout (a main window's own) are left
// to it; their children are searched.
void DockChildren(QWidget* Root);

// The platform's Parent assignment: Control moves into Parent, is docked
// there when it has an Align, and is shown unless it was hidden on purpose.
void SetParent(QWidget* Control, QWidget* Parent);

// ---------------------------------------------------------------------- keys

// The platform's key code of a key event (13 Enter, 27 Escape, 33..40 the
// page and arrow keys, 45 Insert, 46 Delete, 8 Backspace, 9 Tab, 32 Space,
// "0".."9" and "A".."Z" as their upper-case character); 0 for others.
int VirtualKey(const QKeyEvent* Event);

}  // namespace Gui
