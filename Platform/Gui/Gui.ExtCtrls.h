// The splitter: a thin docked control that resizes the control docked
// before it on the same side by dragging (the platform's TSplitter, not
// Qt's container splitter). Its Align is alLeft unless set otherwise; it
// resizes the nearest control with the same Align on its inner side.
#pragma once

#include <QFrame>
#include <functional>

namespace Gui {

class TSplitter : public QFrame {
 public:
  // NewSize is the size the neighbour would get (already at least
  // MinSize); clearing Accept keeps the old size.
  using TCanResizeEvent = std::function<void(int& NewSize, bool& Accept)>;

  explicit TSplitter(QWidget* Parent = nullptr);

  int MinSize() const noexcept { return FMinSize; }
  void SetMinSize(int Value) noexcept { FMinSize = Value; }
  void SetBeveled(bool Value);
  void SetOnCanResize(TCanResizeEvent Handler) { FOnCanResize = std::move(Handler); }
  void SetOnMoved(std::function<void()> Handler) { FOnMoved = std::move(Handler); }

  // The control it resizes; nil when none is docked beside it.
  QWidget* Neighbour() const;
  // Gives the neighbour NewSize as a drag would (MinSize, OnCanResize,
  // OnMoved); false when refused or without a neighbour.
  bool MoveTo(int NewSize);

 protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  bool Horizontal() const;  // docked left or right: resizes widths
  // MinSize and OnCanResize, then the neighbour's new size; false when
  // refused.
  bool Resize(int NewSize);

  TCanResizeEvent FOnCanResize;
  std::function<void()> FOnMoved;
  int FMinSize = 30;
  int FDragStart = -1;  // the mouse position where a drag began
  int FStartSize = 0;
  bool FMoved = false;
};

}  // namespace Gui
