// The splitter: finds its docked neighbour and resizes it while dragged.
#include "Gui.ExtCtrls.h"

#include <algorithm>
#include <QMouseEvent>
#include <climits>

#include "Gui.Controls.h"

namespace Gui {

// Turns a mouse drag into new sizes for the nearest control docked on the same side. A press
// records the mouse position and that control's size, each move works out a size from the two and
// hands it to Resize, and the release ends the drag and reports it. MoveTo reaches Resize from
// code, so the minimum and the OnCanResize handler apply there too.
TSplitter::TSplitter(QWidget* Parent) : QFrame(Parent) {
  setProperty("Align", QStringLiteral("alLeft"));
  resize(3, 100);
  setCursor(Qt::SplitHCursor);
}

void TSplitter::SetBeveled(bool Value) {
  setFrameShape(Value ? QFrame::Panel : QFrame::NoFrame);
  setFrameShadow(QFrame::Raised);
}

bool TSplitter::Horizontal() const {
  const TAlign a = AlignOf(this);
  return a == TAlign::alLeft || a == TAlign::alRight;
}

QWidget* TSplitter::Neighbour() const {
  const TAlign align = AlignOf(this);
  if (!parentWidget() || align == TAlign::alNone || align == TAlign::alClient) return nullptr;
  const QRect me = geometry();
  QWidget* best = nullptr;
  int bestGap = INT_MAX;
  for (QObject* o : parentWidget()->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w == this || w->isHidden() || AlignOf(w) != align) continue;
    const QRect r = w->geometry();
    int gap = -1;
    switch (align) {
      // QRect's right() is the last pixel inside, hence the + 1: a control at x 0 with width 100
      // ends at 99, and a splitter at 100 has gap 0. A negative gap means the control overlaps the
      // splitter or lies on its other side, and it is passed over.
      case TAlign::alLeft: gap = me.left() - (r.right() + 1); break;
      case TAlign::alRight: gap = r.left() - (me.right() + 1); break;
      case TAlign::alTop: gap = me.top() - (r.bottom() + 1); break;
      default: gap = r.top() - (me.bottom() + 1); break;
    }
    if (gap >= 0 && gap < bestGap) {
      best = w;
      bestGap = gap;
    }
  }
  return best;
}

bool TSplitter::MoveTo(int NewSize) {
  if (!Resize(NewSize)) return false;
  if (FOnMoved) RunGuarded(FOnMoved);
  return true;
}

bool TSplitter::Resize(int NewSize) {
  QWidget* neighbour = Neighbour();
  if (!neighbour) return false;
  bool accept = true;
  NewSize = std::max(NewSize, FMinSize);
  if (FOnCanResize) RunGuarded([&] { FOnCanResize(NewSize, accept); });
  if (!accept) return false;
  if (Horizontal())
    neighbour->resize(NewSize, neighbour->height());
  else
    neighbour->resize(neighbour->width(), NewSize);
  // A plain resize of a child does not make its parent's layout run again, so it is run here for
  // the other controls to follow at once.
  if (QLayout* layout = parentWidget()->layout()) {
    layout->invalidate();
    layout->activate();
  }
  return true;
}

void TSplitter::mousePressEvent(QMouseEvent* Event) {
  QWidget* neighbour = Neighbour();
  if (!neighbour || Event->button() != Qt::LeftButton) return QFrame::mousePressEvent(Event);
  // Global coordinates, because the splitter itself moves during the drag and local ones would
  // shift with it.
  const QPoint p = Event->globalPosition().toPoint();
  FDragStart = Horizontal() ? p.x() : p.y();
  FStartSize = Horizontal() ? neighbour->width() : neighbour->height();
}

void TSplitter::mouseMoveEvent(QMouseEvent* Event) {
  if (FDragStart < 0) return QFrame::mouseMoveEvent(Event);
  const QPoint p = Event->globalPosition().toPoint();
  int delta = (Horizontal() ? p.x() : p.y()) - FDragStart;
  const TAlign a = AlignOf(this);
  // Docked right or bottom, the neighbour grows as the mouse goes back: pressed at 500 with size
  // 200, a move to 480 gives 200 + 20 = 220.
  if (a == TAlign::alRight || a == TAlign::alBottom) delta = -delta;
  // Resize must stay left of the ||; the other way round, the first successful step would keep
  // later ones from running.
  FMoved = Resize(FStartSize + delta) || FMoved;
}

void TSplitter::mouseReleaseEvent(QMouseEvent* Event) {
  // OnMoved runs once for a whole drag, and only if some step was accepted.
  if (FDragStart >= 0 && FMoved && FOnMoved) RunGuarded(FOnMoved);
  FDragStart = -1;
  FMoved = false;
  QFrame::mouseReleaseEvent(Event);
}

}  // namespace Gui
