// The tree view with its nodes, the image list of its node images, and the
// status bar with fixed-width panels.
//
// A TTreeNode is a QTreeWidgetItem; the tree owns and frees its nodes. A
// node's Data is a pointer the application keeps there (the tree frees only
// the node). AbsoluteIndex is the node's place in the depth-first order of
// all nodes, 0 for the first node; TTreeNodes::Item finds a node by it.
//
// A user's click gives the tree the focus before the tree sees it; when a
// control of the window keeps the focus (a data-aware edit whose value was
// refused), the click, up to its release, selects nothing, as in the
// data-aware grid.
#pragma once

#include <QIcon>
#include <QStatusBar>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "Gui.Controls.h"
#include "Sys.Strings.h"

class QLabel;
class QMouseEvent;

namespace Gui {

class TTreeView;

// Images by index.
class TImageList {
 public:
  int Add(const QIcon& Image);
  int Count() const noexcept { return static_cast<int>(FImages.size()); }
  // The image at Index; an empty icon outside the list.
  QIcon Image(int Index) const;

 private:
  std::vector<QIcon> FImages;
};

class TTreeNode : public QTreeWidgetItem {
 public:
  Sys::String Text() const;
  void SetText(const Sys::String& Value);
  void* Data() const noexcept { return FData; }
  void SetData(void* Value) noexcept { FData = Value; }
  // Indexes into the tree's Images; the image shown is ImageIndex.
  int ImageIndex() const noexcept { return FImageIndex; }
  void SetImageIndex(int Value);
  int SelectedIndex() const noexcept { return FSelectedIndex; }
  void SetSelectedIndex(int Value) noexcept { FSelectedIndex = Value; }
  int StateIndex() const noexcept { return FStateIndex; }
  void SetStateIndex(int Value) noexcept { FStateIndex = Value; }

  TTreeView* TreeView() const;
  TTreeNode* Parent() const;
  int Count() const { return childCount(); }
  TTreeNode* Item(int Index) const;
  bool HasChildren() const { return childCount() > 0; }
  TTreeNode* getFirstChild() const;
  TTreeNode* getNextSibling() const;
  int AbsoluteIndex() const;
  bool Selected() const;
  void SetSelected(bool Value);
  // Expands the node, with Recurse every node below it too.
  void Expand(bool Recurse);

 private:
  friend class TTreeNodes;
  TTreeNode() = default;

  void* FData = nullptr;
  int FImageIndex = -1;
  int FSelectedIndex = -1;
  int FStateIndex = -1;
};

// The nodes of a tree view.
class TTreeNodes {
 public:
  explicit TTreeNodes(TTreeView* Owner) noexcept : FOwner(Owner) {}
  TTreeView* Owner() const noexcept { return FOwner; }
  // The number of all nodes.
  int Count() const;
  // The node at AbsoluteIndex; nil outside 0..Count-1.
  TTreeNode* Item(int AbsoluteIndex) const;
  TTreeNode* GetFirstNode() const;
  // A new last child of Parent (of the top level when Parent is nil).
  TTreeNode* AddChild(TTreeNode* Parent, const Sys::String& S);
  TTreeNode* AddChildObject(TTreeNode* Parent, const Sys::String& S, void* Ptr);
  void Clear();

 private:
  TTreeView* FOwner;
};

// A tree of nodes in one column, without header. Labels are never elided:
// the column takes the widest label, and a narrower tree scrolls sideways.
class TTreeView : public QTreeWidget {
 public:
  using TNodeEvent = std::function<void(TTreeNode* Node)>;
  using TKeyEvent = std::function<void(int& Key)>;
  using TNotifyEvent = std::function<void()>;

  explicit TTreeView(QWidget* Parent = nullptr);
  // Quiet while QTreeWidget frees the nodes: the handlers are gone by then.
  ~TTreeView() override;

  TTreeNodes* Items() noexcept { return &FItems; }
  TImageList* Images() const noexcept { return FImages; }
  // The images of the nodes (not owned); the nodes' images follow.
  void SetImages(TImageList* Value);
  TTreeNode* Selected() const;
  void SetSelected(TTreeNode* Node);
  // The node at a point of the viewport; nil there is none.
  TTreeNode* GetNodeAt(const QPoint& Pos) const;

  // The selection moved (to nil when it was cleared).
  void SetOnChange(TNodeEvent Handler) { FOnChange = std::move(Handler); }
  // A node was clicked.
  void SetOnClick(TNodeEvent Handler) { FOnClick = std::move(Handler); }
  // A key went down (its platform code, VirtualKey); a handler that sets
  // Key to 0 keeps it from the tree.
  void SetOnKeyDown(TKeyEvent Handler) { FOnKeyDown = std::move(Handler); }
  // A mouse button went up over the tree, after its click was handled.
  void SetOnMouseUp(TNotifyEvent Handler) { FOnMouseUp = std::move(Handler); }

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  TTreeNodes FItems{this};
  TImageList* FImages = nullptr;
  TNodeEvent FOnChange;
  TNodeEvent FOnClick;
  TKeyEvent FOnKeyDown;
  TNotifyEvent FOnMouseUp;
  // A click that found the focus kept elsewhere selects nothing.
  TClickRule FClicks;
};

// A status bar of fixed-width text panels.
class TStatusBar : public QStatusBar {
 public:
  explicit TStatusBar(QWidget* Parent = nullptr);
  // Adds a panel Width pixels wide; returns its index.
  int AddPanel(int Width);
  int PanelCount() const noexcept { return static_cast<int>(FPanels.size()); }
  Sys::String PanelText(int Index) const;
  void SetPanelText(int Index, const Sys::String& Value);

 private:
  std::vector<QLabel*> FPanels;
};

}  // namespace Gui
