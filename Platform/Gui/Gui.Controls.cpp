// The handler guard, the rule on clicks the focus kept elsewhere refuses,
// the Align layout and the key codes of the visual components.
#include "Gui.Controls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <array>

#include "Sys.Exceptions.h"

namespace Gui {

// Holds the mechanics that visual controls share: guarded handlers, refused clicks, docking and
// key codes. Docking is driven by two dynamic properties, Align and Margins, which are read afresh
// at each layout pass. DockControl enters a control into its parent's TAlignLayout, and
// setGeometry then deals out the parent's rectangle side by side. Changing a property only
// invalidates that layout, so the controls move when Qt next lays out the parent. TClickRule
// carries one decision from a press to its release, so it has to see the events of a click in
// order.
void RunGuarded(const std::function<void()>& Handler, Sys::TObject* Sender) noexcept {
  try {
    Handler();
  } catch (...) {
    // The exception is not passed along, so this call has to stay inside the catch block, where it
    // is still the current one.
    Sys::HandleApplicationException(Sender);
  }
}

bool FocusKeptFrom(const QWidget* Control, const QMouseEvent* Event) {
  // Only events from the window system are spontaneous; one sent by code never counts as refused
  // here. A window with no focus widget at all also gives true.
  return Event->spontaneous() && (Control->focusPolicy() & Qt::ClickFocus) &&
         Control->window()->focusWidget() != Control;
}

bool TClickRule::Refuses(const QWidget* Control, const QMouseEvent* Event) {
  switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // A press made by code leaves FRefused as the user's press set it.
      if (Event->spontaneous()) FRefused = FocusKeptFrom(Control, Event);
      return FRefused;
    case QEvent::MouseButtonRelease: {
      // Read before the reset, so that the release ending a refused click is itself refused. With
      // two buttons down the first release leaves buttons() non-empty and the refusal stands; the
      // second one ends it.
      const bool refused = FRefused;
      if (Event->buttons() == Qt::NoButton) FRefused = false;
      return refused;
    }
    default:
      // A move: a drag would select where it goes. Without a button down
      // the click is over (its release may have gone to the error box).
      return FRefused && Event->buttons() != Qt::NoButton;
  }
}

// --------------------------------------------------------------------- align

namespace {

constexpr const char* kAlignProperty = "Align";
constexpr const char* kMarginsProperty = "Margins";
// The order must match TAlign, because positions are cast to the enum and back: "alLeft" is at 3,
// the value of TAlign::alLeft.
constexpr std::array<const char*, 6> kAlignNames = {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"};

TAlignLayout* AlignLayoutOf(QWidget* Parent) { return Parent ? dynamic_cast<TAlignLayout*>(Parent->layout()) : nullptr; }

void RedockChildren(QWidget* Parent) {
  // invalidate() posts a layout request instead of moving anything at once. A parent with another
  // kind of layout, or none, is left alone.
  if (TAlignLayout* layout = AlignLayoutOf(Parent)) layout->invalidate();
}

// Joins Control to its parent's Align layout (installing one on a parent
// without a layout).
void DockControl(QWidget* Control) {
  QWidget* parent = Control->parentWidget();
  if (!parent || AlignOf(Control) == TAlign::alNone) return;
  TAlignLayout* layout = AlignLayoutOf(parent);
  if (!layout) {
    // A widget has room for one layout, so a parent laid out by other means keeps its own and
    // Control stays undocked.
    if (parent->layout()) return;
    layout = new TAlignLayout(parent);
  }
  // A control already in the layout is not added twice and keeps its place, which decides the
  // stacking order within its kind.
  if (layout->indexOf(Control) < 0) layout->addWidget(Control);
}

}  // namespace

TAlign AlignOf(const QWidget* Control) {
  const QVariant v = Control->property(kAlignProperty);
  if (v.typeId() == QMetaType::QString) {
    const QString name = v.toString();
    for (std::size_t i = 0; i < kAlignNames.size(); ++i)
      if (name == QLatin1String(kAlignNames[i])) return static_cast<TAlign>(i);
    return TAlign::alNone;
  }
  // A numeric property works as well: 3 is alLeft. An unset property reads as 0 and, like numbers
  // outside 1 to 5, gives alNone.
  const int i = v.toInt();
  return i > 0 && i < static_cast<int>(kAlignNames.size()) ? static_cast<TAlign>(i) : TAlign::alNone;
}

void SetAlign(QWidget* Control, TAlign Value) {
  // The property must be written first, since DockControl reads it through AlignOf. A control
  // switched to alNone stays in the layout's list, but setGeometry passes it over.
  Control->setProperty(kAlignProperty, QString::fromLatin1(kAlignNames[static_cast<std::size_t>(Value)]));
  DockControl(Control);
  RedockChildren(Control->parentWidget());
}

QMargins MarginsOf(const QWidget* Control) {
  const QVariant v = Control->property(kMarginsProperty);
  if (v.typeId() == QMetaType::QString) {
    const QStringList parts = v.toString().split(u',');
    if (parts.size() == 4) return QMargins(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
  }
  // Also reached by a string without four parts: "8" gives 8 on every side, while "1,2" is no
  // number and gives 0, as does an unset property.
  const int all = v.toInt();
  return QMargins(all, all, all, all);
}

void SetMargins(QWidget* Control, const QMargins& Value) {
  Control->setProperty(kMarginsProperty, QStringLiteral("%1,%2,%3,%4")
                                             .arg(Value.left())
                                             .arg(Value.top())
                                             .arg(Value.right())
                                             .arg(Value.bottom()));
  RedockChildren(Control->parentWidget());
}

TAlignLayout::TAlignLayout(QWidget* Parent) : QLayout(Parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(0);
}

TAlignLayout::~TAlignLayout() {
  // The layout owns its items, not the widgets in them; those belong to their parent widget.
  for (QLayoutItem* item : FItems) delete item;
}

void TAlignLayout::addItem(QLayoutItem* Item) { FItems.push_back(Item); }
int TAlignLayout::count() const { return static_cast<int>(FItems.size()); }

QLayoutItem* TAlignLayout::itemAt(int Index) const {
  // Qt walks a layout until itemAt gives null, so an index past the end must be answered this way.
  return Index >= 0 && Index < count() ? FItems[static_cast<std::size_t>(Index)] : nullptr;
}

// Ownership of the item passes to the caller. Qt also calls this when a child widget leaves the
// parent, which keeps FItems free of items for departed widgets.
QLayoutItem* TAlignLayout::takeAt(int Index) {
  if (Index < 0 || Index >= count()) return nullptr;
  QLayoutItem* item = FItems[static_cast<std::size_t>(Index)];
  FItems.erase(FItems.begin() + Index);
  return item;
}

void TAlignLayout::setGeometry(const QRect& Rect) {
  QLayout::setGeometry(Rect);
  // What is left of the client area; each docked control cuts its strip off. In a 200 by 100 area
  // a top control 20 high with margins of 2 lands at (2, 2), 196 wide, and free then starts at 24.
  QRect free = Rect;
  for (TAlign kind : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
    for (QLayoutItem* item : FItems) {
      QWidget* w = item->widget();
      // isHidden rather than isVisible: a control whose parent is not shown yet still gets its
      // place.
      if (!w || w->isHidden() || AlignOf(w) != kind) continue;
      const QMargins m = MarginsOf(w);
      const QRect room = free.marginsRemoved(m);
      switch (kind) {
        case TAlign::alTop:
          w->setGeometry(room.left(), room.top(), room.width(), w->height());
          free.setTop(free.top() + w->height() + m.top() + m.bottom());
          break;
        case TAlign::alBottom:
          // QRect's bottom() is the last row inside, hence the + 1: with bottom 99 and height 10
          // the control starts at 90 and covers 90 to 99. The right side is worked out the same
          // way.
          w->setGeometry(room.left(), room.bottom() - w->height() + 1, room.width(), w->height());
          free.setBottom(free.bottom() - w->height() - m.top() - m.bottom());
          break;
        case TAlign::alLeft:
          w->setGeometry(room.left(), room.top(), w->width(), room.height());
          free.setLeft(free.left() + w->width() + m.left() + m.right());
          break;
        case TAlign::alRight:
          w->setGeometry(room.right() - w->width() + 1, room.top(), w->width(), room.height());
          free.setRight(free.right() - w->width() - m.left() - m.right());
          break;
        // A client control takes nothing off free, so a second one would get the same rectangle,
        // less its own margins.
        default: w->setGeometry(room); break;
      }
    }
  }
}

QSize TAlignLayout::sizeHint() const {
  // Sums only the docked direction: a top control 20 high, a bottom one 10 high and a left one 50
  // wide give 50 by 30 without margins. Client controls add nothing.
  QSize taken(0, 0);
  for (QLayoutItem* item : FItems) {
    const QWidget* w = item->widget();
    if (!w || w->isHidden()) continue;
    const QMargins m = MarginsOf(w);
    switch (AlignOf(w)) {
      case TAlign::alTop:
      case TAlign::alBottom: taken.rheight() += w->height() + m.top() + m.bottom(); break;
      case TAlign::alLeft:
      case TAlign::alRight: taken.rwidth() += w->width() + m.left() + m.right(); break;
      default: break;
    }
  }
  return taken;
}

// Zero, so the docked controls never stop the parent from being made smaller.
QSize TAlignLayout::minimumSize() const { return QSize(0, 0); }

void DockChildren(QWidget* Root) {
  // A copy: the layout a first docked control gets becomes Root's child.
  const QObjectList children = Root->children();
  // Children are visited in creation order, which becomes the stacking order. Child windows are
  // skipped, as they take no room in the client area.
  for (QObject* child : children)
    if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) DockControl(w);
  for (QObject* child : children)
    if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) DockChildren(w);
}

void SetParent(QWidget* Control, QWidget* Parent) {
  // Read before setParent, which itself hides the widget. Both flags are needed: an explicit
  // show() sets the first too, and a window not shown yet has the second.
  const bool hiddenOnPurpose =
      Control->testAttribute(Qt::WA_WState_ExplicitShowHide) && Control->testAttribute(Qt::WA_WState_Hidden);
  Control->setParent(Parent);
  DockControl(Control);
  // Docked first, so the control is already in the layout when it appears. Without a Parent it
  // becomes a window of its own and is not shown here.
  if (Parent && !hiddenOnPurpose) Control->show();
}

// ---------------------------------------------------------------------- keys

int VirtualKey(const QKeyEvent* Event) {
  const int key = Event->key();
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    default: break;
  }
  // Qt's codes for these keys equal the upper-case characters, so A gives 65 with or without
  // Shift.
  if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) return key;
  return 0;
}

}  // namespace Gui
