// The tree view on QTreeWidget and the status bar on QStatusBar.
#include "Gui.ComCtrls.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include "Gui.Controls.h"
#include "Gui.Strings.h"

namespace Gui {

// Puts nodes, images and panels addressed by number on top of Qt's tree and status bar. Nodes are
// created through TTreeNodes and hang below Qt's invisible root; the depth-first walks start
// there, so that root is not counted as a node. A node keeps an image index, and its icon is
// looked up in the tree's image list when either the index or the list is set. Key events pass the
// application's handler and mouse events the click rule before QTreeWidget gets them. The tree's
// handlers run guarded, so their exceptions stay out of Qt's event dispatch.
int TImageList::Add(const QIcon& Image) {
  FImages.push_back(Image);
  return Count() - 1;
}

QIcon TImageList::Image(int Index) const {
  // A node's initial image index of -1 ends here too and gives no icon.
  return Index >= 0 && Index < Count() ? FImages[static_cast<std::size_t>(Index)] : QIcon();
}

// ------------------------------------------------------------------ TTreeNode

namespace {

// Counts the nodes of Node's subtree before Target in depth-first order;
// true when Target was met.
bool CountNodesBefore(const QTreeWidgetItem* Node, const QTreeWidgetItem* Target, int& Count) {
  for (int i = 0; i < Node->childCount(); ++i) {
    const QTreeWidgetItem* child = Node->child(i);
    if (child == Target) return true;
    // Counted before the descent, so a parent precedes its children: with A holding A1 and A2, and
    // B after A, the search for B counts A, A1 and A2 and stops at 3.
    ++Count;
    if (CountNodesBefore(child, Target, Count)) return true;
  }
  return false;
}

// The node Index steps into Node's subtree in depth-first order; Index
// counts down.
QTreeWidgetItem* NodeAtIndex(QTreeWidgetItem* Node, int& Index) {
  for (int i = 0; i < Node->childCount(); ++i) {
    QTreeWidgetItem* child = Node->child(i);
    // The whole recursion shares Index, so each node passed uses up one step. For 3 in the tree A
    // (A1, A2), B it falls to 2 at A, 1 at A1 and 0 at A2, and B is returned.
    if (Index-- == 0) return child;
    if (QTreeWidgetItem* found = NodeAtIndex(child, Index)) return found;
  }
  return nullptr;
}

int NodesBelow(const QTreeWidgetItem* Node) {
  int n = Node->childCount();
  for (int i = 0; i < Node->childCount(); ++i) n += NodesBelow(Node->child(i));
  return n;
}

}  // namespace

Sys::String TTreeNode::Text() const { return ToString(text(0)); }
void TTreeNode::SetText(const Sys::String& Value) { setText(0, ToQString(Value)); }

// The index is kept even when there is no tree or image list to take an icon from;
// TTreeView::SetImages applies it later.
void TTreeNode::SetImageIndex(int Value) {
  FImageIndex = Value;
  const TTreeView* tree = TreeView();
  setIcon(0, tree && tree->Images() ? tree->Images()->Image(Value) : QIcon());
}

// The static casts here rely on the private constructor: only TTreeNodes makes nodes, and it puts
// them into a TTreeView.
TTreeView* TTreeNode::TreeView() const { return static_cast<TTreeView*>(treeWidget()); }
TTreeNode* TTreeNode::Parent() const { return static_cast<TTreeNode*>(parent()); }
TTreeNode* TTreeNode::Item(int Index) const { return static_cast<TTreeNode*>(child(Index)); }
TTreeNode* TTreeNode::getFirstChild() const { return Item(0); }

TTreeNode* TTreeNode::getNextSibling() const {
  // A top-level node has no parent() in Qt, so its siblings are found through the invisible root.
  // Past the last sibling, child() gives null.
  const QTreeWidgetItem* up = parent() ? parent() : (treeWidget() ? treeWidget()->invisibleRootItem() : nullptr);
  return up ? static_cast<TTreeNode*>(up->child(up->indexOfChild(const_cast<TTreeNode*>(this)) + 1)) : nullptr;
}

int TTreeNode::AbsoluteIndex() const {
  if (!treeWidget()) return -1;
  int count = 0;
  return CountNodesBefore(treeWidget()->invisibleRootItem(), this, count) ? count : -1;
}

// Selected means being the tree's current item, not Qt's own selection flag.
bool TTreeNode::Selected() const { return treeWidget() && treeWidget()->currentItem() == this; }

void TTreeNode::SetSelected(bool Value) {
  if (TTreeView* tree = TreeView()) tree->SetSelected(Value ? this : nullptr);
}

void TTreeNode::Expand(bool Recurse) {
  setExpanded(true);
  if (Recurse)
    for (int i = 0; i < childCount(); ++i) Item(i)->Expand(true);
}

// ----------------------------------------------------------------- TTreeNodes

int TTreeNodes::Count() const { return NodesBelow(FOwner->invisibleRootItem()); }

TTreeNode* TTreeNodes::Item(int AbsoluteIndex) const {
  // NodeAtIndex stops only on reaching exactly zero, so a negative index would walk the whole tree
  // for nothing.
  if (AbsoluteIndex < 0) return nullptr;
  return static_cast<TTreeNode*>(NodeAtIndex(FOwner->invisibleRootItem(), AbsoluteIndex));
}

TTreeNode* TTreeNodes::GetFirstNode() const { return static_cast<TTreeNode*>(FOwner->topLevelItem(0)); }

TTreeNode* TTreeNodes::AddChild(TTreeNode* Parent, const Sys::String& S) { return AddChildObject(Parent, S, nullptr); }

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* Parent, const Sys::String& S, void* Ptr) {
  auto* node = new TTreeNode();
  // Text and data are set before the node joins the tree, so anything that reacts to the insertion
  // finds it complete.
  node->SetText(S);
  node->SetData(Ptr);
  if (Parent)
    Parent->addChild(node);
  else
    FOwner->addTopLevelItem(node);
  return node;
}

void TTreeNodes::Clear() { FOwner->clear(); }

// ------------------------------------------------------------------ TTreeView

TTreeView::TTreeView(QWidget* Parent) : QTreeWidget(Parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  // Labels are shown whole, as a native tree does: the column is as wide as
  // the widest label, and a narrower tree scrolls sideways.
  setTextElideMode(Qt::ElideNone);
  // The only column is also the last one; stretched, it would take the tree's width instead of its
  // widest label's.
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(this, &QTreeWidget::currentItemChanged, this, Guarded([this](QTreeWidgetItem* Current, QTreeWidgetItem*) {
            if (FOnChange) FOnChange(static_cast<TTreeNode*>(Current));
          }));
  connect(this, &QTreeWidget::itemClicked, this, Guarded([this](QTreeWidgetItem* Item, int) {
            if (FOnClick) FOnClick(static_cast<TTreeNode*>(Item));
          }));
}

TTreeView::~TTreeView() { blockSignals(true); }

void TTreeView::SetImages(TImageList* Value) {
  FImages = Value;
  // FImages is already replaced here, because SetImageIndex reads the list back through Images().
  // Setting each node's own index again renews its icon, or clears it when the list is null. Item
  // walks from the first node each time, so the cost grows with the square of the node count.
  for (int i = 0, n = FItems.Count(); i < n; ++i) {
    TTreeNode* node = FItems.Item(i);
    node->SetImageIndex(node->ImageIndex());
  }
}

TTreeNode* TTreeView::Selected() const { return static_cast<TTreeNode*>(currentItem()); }

void TTreeView::SetSelected(TTreeNode* Node) {
  // The current item changes first, so OnChange has run before the tree scrolls. A null Node
  // clears the current item and leaves nothing to scroll to.
  setCurrentItem(Node);
  if (Node) scrollToItem(Node);
}

TTreeNode* TTreeView::GetNodeAt(const QPoint& Pos) const { return static_cast<TTreeNode*>(itemAt(Pos)); }

void TTreeView::keyPressEvent(QKeyEvent* Event) {
  int key = VirtualKey(Event);
  if (FOnKeyDown) RunGuarded([&] { FOnKeyDown(key); });
  // Zero alone is ambiguous, since VirtualKey also gives 0 for keys it has no code for. Enter
  // starts as 13, so a 0 afterwards came from the handler and the key is dropped; F5 is 0 from the
  // start and goes on to the tree. Any other code the handler writes has no effect, as the tree
  // gets the original Event.
  if (key == 0 && VirtualKey(Event) != 0) return;
  QTreeWidget::keyPressEvent(Event);
}

// The press, move and release handlers must all ask the same FClicks: the press stores the
// decision that the later events of the click follow.
void TTreeView::mousePressEvent(QMouseEvent* Event) {
  if (!FClicks.Refuses(this, Event)) QTreeWidget::mousePressEvent(Event);
}

void TTreeView::mouseDoubleClickEvent(QMouseEvent* Event) {
  // The second press of a double click: Qt takes it for a press when the
  // first one selected nothing.
  if (!FClicks.Refuses(this, Event)) QTreeWidget::mouseDoubleClickEvent(Event);
}

void TTreeView::mouseMoveEvent(QMouseEvent* Event) {
  if (!FClicks.Refuses(this, Event)) QTreeWidget::mouseMoveEvent(Event);
}

void TTreeView::mouseReleaseEvent(QMouseEvent* Event) {
  if (!FClicks.Refuses(this, Event)) QTreeWidget::mouseReleaseEvent(Event);
  // Runs for a refused click too. OnClick comes out of QTreeWidget's release handling above, so it
  // precedes this call.
  if (FOnMouseUp) RunGuarded([this] { FOnMouseUp(); });
}

// ----------------------------------------------------------------- TStatusBar

TStatusBar::TStatusBar(QWidget* Parent) : QStatusBar(Parent) { setSizeGripEnabled(false); }

int TStatusBar::AddPanel(int Width) {
  // The status bar owns the label as its Qt parent; FPanels only refers to it, in the order of the
  // indexes handed out.
  auto* panel = new QLabel(this);
  panel->setFixedWidth(Width);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  addWidget(panel);
  FPanels.push_back(panel);
  return PanelCount() - 1;
}

// at() throws std::out_of_range for an index without a panel; a negative one turns into a huge
// unsigned value and throws as well.
Sys::String TStatusBar::PanelText(int Index) const { return ToString(FPanels.at(static_cast<std::size_t>(Index))->text()); }

void TStatusBar::SetPanelText(int Index, const Sys::String& Value) {
  FPanels.at(static_cast<std::size_t>(Index))->setText(ToQString(Value));
}

}  // namespace Gui
