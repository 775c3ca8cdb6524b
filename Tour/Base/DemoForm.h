// The main window's base: the demonstration browser (tree, page panel,
// source view, six-step Back/Forward history) and the operations a
// concrete application fills in (connection lists, settings, scripts, the
// demonstration tree). An operation left abstract here raises the
// platform's abstract-call error when called.
//
// The window is laid out in DemoForm.ui. FormCreate runs once the form is
// made (AfterConstruction), FormClose when it is closed, FormDestroy before
// it goes (BeforeDestruction). CurrentDemoForm() is the form from the
// start of its FormCreate on: pages reach the connection, the registry and
// the shell through it.
//
// Pressing a button. A user's press on a button of the open page (a mouse
// click, Space where the button takes it, Enter on a focused push button,
// a shortcut) first posts the page's pending edits
// (TDemoFrame::PostsBeforePress says which buttons do); a refused post shows its one error box and the press does
// nothing. The form sees every such press (an event filter on the
// application), so a button a page adds later is covered without code of
// its own. A press that found the focus kept by a field refusing its
// value acts on nothing, as on the tree and the grid: the field has shown
// its box. The window's buttons that change what lies under the page
// (Connect, Disconnect, and a product's Create and Drop) post the page's
// edits first in their handlers.
#pragma once

#include <QPointer>
#include <functional>
#include <vector>

#include "DemoBase.h"
#include "Gui.ComCtrls.h"
#include "Gui.Forms.h"
#include "Gui.Graphics.h"

class QAbstractButton;
class QAction;
class QPoint;

namespace Ferrin {
class TDataProvider;
class TEntityConnection;
}  // namespace Ferrin
namespace Gui {
class IShell;
class TMemo;
class TPopupMenu;
}  // namespace Gui
namespace Ui {
class DemoForm;
}

namespace Demo {

class TDemoFrame;

namespace DemoFormMsg {
inline constexpr const char16_t* WrongHistoryIndex = u"Wrong history index";
inline constexpr const char16_t* FolderNotOpened = u"The demo folder %s could not be opened.";
}

class TDemoForm : public Gui::TForm {
  SYS_CLASS(TDemoForm, Gui::TForm)
 public:
  // The number of history entries.
  static constexpr int HistorySize = 6;

  explicit TDemoForm(Sys::TComponent* AOwner);
  ~TDemoForm() override;

  TDemos* Demos() const noexcept { return FDemos; }
  // The source view (made by FormCreate).
  Gui::TMemo* SourceBrowser() const noexcept { return FSourceBrowser; }

  virtual void FormCreate(Sys::TObject* Sender);
  virtual void lbAboutClick(Sys::TObject* Sender);
  virtual void FillConnectionLists();
  virtual bool LoadSettings();
  virtual void SaveSettings();
  virtual void SetDefaultConnection();
  virtual Ferrin::TDataProvider* SelectedProvider();
  virtual Sys::String ProductTitle();
  virtual Sys::String ProductCaption();
  virtual void RegisterDemos();
  // Places a page in the demonstration panel and initializes it.
  virtual void PrepareFrame(TDemoFrame* Frame, TDemoType DemoType);
  virtual Gui::TColor ProductColor();
  virtual void ExecCreateScript();
  virtual void ExecDropScript();
  virtual Ferrin::TEntityConnection* GetConnection();
  virtual void Connect(Ferrin::TEntityConnection* Connection);
  virtual void Disconnect();
  // The shell that opens folders (the desktop's).
  virtual Sys::Ref<Gui::IShell> Shell();

  // Browsing. A click or Enter opens the selected node; the arrow keys only
  // move the selection (the status bar shows the selected node's hint). A
  // selection that a press moved without opening its page (a press released
  // elsewhere, a click refused by a field that keeps the focus, a page that
  // could not be left) goes back to the open page's node.
  void TreeViewChange(Gui::TTreeNode* Node);
  void TreeViewClick();
  void TreeViewKeyDown(int& Key);
  void TreeViewMouseUp();
  void TreeViewMouseMove(const QPoint& Pos);
  // The page back in place of the source view; the focus goes back to the
  // control of the page that had it (the nearest one still there).
  void ShowDemoPanel();
  void ShowDemoSource();
  void ShowFormText();
  // Opens the selected demonstration's folder; a box names the folder when
  // the desktop could not open it.
  void OpenDemoFolder();
  void SetDebug(bool Value);
  // Opens the tree's selected node unless it is shown already, as a new
  // history entry; when it fails before the page changed, the tree's
  // selection goes back to the open page.
  void OpenSelectedNode();
  // Shows the tree's selected node; the history is not changed.
  void ShowSelectedDemo();
  // Shows the tree's selected node, Node, and runs Shown once it is the
  // open page, also when the page failed after it was placed; when it
  // failed before the page changed, the tree goes back to the open page.
  void ShowDemoOf(const Gui::TTreeNode* Node, const std::function<void()>& Shown);
  // Selects the open page's node again (TreeViewChange puts its hint into
  // the status bar) when the selection has moved off it.
  void KeepTreeOnPage();
  // A link of a category page: opens the demonstration with this identity
  // number, if there is one.
  void NavigateToDemo(int Index);
  // Raises "Wrong history index" outside the six entries.
  void MoveInHistory(int Offset);
  void FillHistoryMenu(bool Back);
  void HistoryItemClick(QAction* Sender);
  void UpdateHistoryButtons();

  // The window's own handlers.
  void FormClose();
  void FormDestroy();
  void FormResize();
  void TVSplitterCanResize(int& NewSize, bool& Accept);
  void TVSplitterMoved();
  void lbAboutMouseMove();
  void lbTitleMouseMove();
  // Speed buttons and navigators get Flat; panels the button face; the
  // walk goes through every child control.
  static void SetFlatStyle(QWidget* Control, bool Flat);

  // The history as it stands (tree positions), for the browser's users.
  const std::vector<int>& HistoryEntries() const noexcept { return History; }
  int CurrentHistoryIndex() const noexcept { return HistoryIndex; }
  int LastHistoryIndex() const noexcept { return HistoryEnd; }

  void AfterConstruction() override;
  void BeforeDestruction() override;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  // The unit source or the form text into the source view, shown.
  void ShowSourceText(bool FormText);
  // The open demonstration's page; nil on none.
  TDemoFrame* OpenPage() const;
  // What the user typed on the open page reaches its data sets (every
  // open data set's CheckBrowseMode); raises, and the page stays, when a
  // value is refused.
  void PostOpenPageEdits();
  // The same, its error shown by the application's display: whether the
  // edits were posted.
  bool OpenPageEditsPosted();
  // The open page reads the database again (TDemoFrame::LoadData); an error
  // goes to the application's display.
  void LoadOpenPage();
  // The open page shows none of the database's rows (TDemoFrame::ClearData):
  // its tables are gone.
  void ClearOpenPage();
  // A user's press on Button, a button of the open page, as Event brings
  // it: true when Event is to go no further (a refused post, whose box was
  // shown; a press that found the focus kept elsewhere; Enter on a focused
  // push button, which is pressed here once the edits are posted).
  bool FilterPagePress(QAbstractButton* Button, QEvent* Event);

  Ui::DemoForm* Ui;
  Gui::TPopupMenu* BackHistoryPopup;
  Gui::TPopupMenu* ForwardHistoryPopup;

  TDemos* FDemos = nullptr;
  Gui::TTreeNode* ActiveNode = nullptr;
  std::vector<int> History;
  int HistoryIndex = -1;
  int HistoryEnd = 0;
  bool DemoSourceLoaded = false;
  bool FormSourceLoaded = false;
  Ferrin::TEntityConnection* FConnection = nullptr;

 private:
  // Whether a press on Button, a button of the open page, may run: the
  // page's edits are posted first unless the button acts on the edit; a
  // refused post shows its box, lets the button up and answers false.
  bool PressGoesOn(QAbstractButton* Button);

  Gui::TMemo* FSourceBrowser = nullptr;
  Gui::TImageList FNodeImages;
  // The application's event filter that hands page presses to
  // FilterPagePress.
  QObject* FPressFilter = nullptr;
  // While the source view is shown: the page's focused control and its
  // parents up to the page panel, the nearest still there to get the focus
  // back.
  std::vector<QPointer<QWidget>> FPageFocus;
};

// The main form from the start of its FormCreate on; nil before.
TDemoForm* CurrentDemoForm() noexcept;

}  // namespace Demo
