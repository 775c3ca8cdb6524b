// The main window's base: start-up of the window, the tree's handlers, the
// page panel and the source view, the history with its menus, and the
// window's own handlers (layout of the button band, splitter, About label).
#include "DemoForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "CategoryFrame.h"
#include "DemoFrame.h"
#include "Ferrin.EntityConnection.h"
#include "Gui.ComCtrls.h"
#include "Gui.Controls.h"
#include "Gui.DBCtrls.h"
#include "Gui.ExtCtrls.h"
#include "Gui.Menus.h"
#include "Gui.Shell.h"
#include "Gui.StdCtrls.h"
#include "Gui.Strings.h"
#include "Sys.Exceptions.h"
#include "ui_DemoForm.h"

namespace Demo {

namespace {

// Set by FormCreate and cleared by the destructor, there only if it still names that form, so the
// end of an older form does not wipe out a newer one.
TDemoForm* GCurrentDemoForm = nullptr;

// The colour of the title band, the band's bottom line and the splitter.
constexpr Gui::TColor BandColor = 9790720;

// The events that may press a button, as a user gives them.
bool MayPress(const QEvent* Event) {
  switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut: return true;
    default: return false;
  }
}

// The application's event filter of the form: every event that may press
// a button goes to the form's routine first, which may drop it.
class TPressFilter : public QObject {
 public:
  // The parent owns the filter as a QObject, but the form's destructor takes it off the
  // application before the form's parts go.
  TPressFilter(QObject* Parent, std::function<bool(QAbstractButton*, QEvent*)> Filter)
      : QObject(Parent), FFilter(std::move(Filter)) {}

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // The filter sits on the application and sees the events of all its objects, so the cheap test
    // of the event type comes first.
    if (!MayPress(Event)) return false;
    auto* button = qobject_cast<QAbstractButton*>(Watched);
    // True drops the event. Objects that are no buttons are passed on untouched.
    return button && FFilter(button, Event);
  }

 private:
  std::function<bool(QAbstractButton*, QEvent*)> FFilter;
};

}  // namespace

TDemoForm* CurrentDemoForm() noexcept { return GCurrentDemoForm; }

// Ui is a plain pointer, which the destructor deletes as its last step.
TDemoForm::TDemoForm(Sys::TComponent* AOwner) : Gui::TForm(AOwner), Ui(new Ui::DemoForm) {
  Ui->setupUi(this);
  Gui::DockChildren(this);
  Ui->cbDebug->hide();
  Ui->pnSource->hide();
  setFont(Gui::MakeFont(u"Tahoma", 11));
  Gui::SetColor(ClientArea(), Gui::clSilver);
  setWindowState(Qt::WindowMaximized);

  Gui::SetColor(Ui->pnTopLabel, BandColor);
  Ui->lbTitle->setFont(Gui::MakeFont(u"Verdana", 32, {Gui::TFontStyle::fsBold, Gui::TFontStyle::fsItalic}));
  Gui::SetFontColor(Ui->lbTitle, Gui::clWhite);
  Ui->lbAbout->setFont(Gui::MakeFont(u"Tahoma", 11, {Gui::TFontStyle::fsBold, Gui::TFontStyle::fsUnderline}));
  Gui::SetFontColor(Ui->lbAbout, Gui::clWhite);
  Ui->lbAbout->setMouseTracking(true);
  Ui->lbTitle->setMouseTracking(true);
  Gui::SetColor(Ui->Shape1, BandColor);
  Ui->cbProvider->SetStyle(Gui::TComboBoxStyle::csDropDownList);
  Ui->cbDialect->SetStyle(Gui::TComboBoxStyle::csDropDownList);
  Ui->edConnectionString->SetStyle(Gui::TComboBoxStyle::csDropDown);
  Ui->TVSplitter->SetBeveled(true);
  Ui->TVSplitter->SetMinSize(150);
  Gui::SetColor(Ui->TVSplitter, BandColor);
  // Panel 0 takes the hint of the selected node; the others are emptied whenever another page is
  // opened.
  for (int width : {220, 100, 480, 50}) Ui->StatusBar->AddPanel(width);

  BackHistoryPopup = new Gui::TPopupMenu(this);
  ForwardHistoryPopup = new Gui::TPopupMenu(this);
  Ui->tbBrowseBack->setMenu(BackHistoryPopup);
  Ui->tbBrowseForward->setMenu(ForwardHistoryPopup);
  // Both menus are filled at the moment they open, so they need no update when the history
  // changes.
  BackHistoryPopup->SetOnPopup([this] { FillHistoryMenu(true); });
  ForwardHistoryPopup->SetOnPopup([this] { FillHistoryMenu(false); });

  Gui::TTreeView* tree = Ui->TreeView;
  // The node images: a category's (0) and a demonstration's (1).
  FNodeImages.Add(style()->standardIcon(QStyle::SP_DirIcon));
  FNodeImages.Add(style()->standardIcon(QStyle::SP_FileIcon));
  tree->SetImages(&FNodeImages);
  tree->SetOnChange([this](Gui::TTreeNode* Node) { TreeViewChange(Node); });
  tree->SetOnClick([this](Gui::TTreeNode*) { TreeViewClick(); });
  tree->SetOnKeyDown([this](int& Key) { TreeViewKeyDown(Key); });
  tree->SetOnMouseUp([this] { TreeViewMouseUp(); });
  // Without tracking, Qt reports mouse moves only while a button is held, and the hints of the
  // nodes would not follow the pointer.
  tree->viewport()->setMouseTracking(true);
  tree->viewport()->installEventFilter(this);
  Ui->lbAbout->installEventFilter(this);
  Ui->lbTitle->installEventFilter(this);

  connect(Ui->sbDemo, &QToolButton::clicked, this, Gui::Guarded([this] { ShowDemoPanel(); }));
  connect(Ui->sbSource, &QToolButton::clicked, this, Gui::Guarded([this] { ShowDemoSource(); }));
  connect(Ui->sbFormText, &QToolButton::clicked, this, Gui::Guarded([this] { ShowFormText(); }));
  connect(Ui->sbOpenDemoDir, &QToolButton::clicked, this, Gui::Guarded([this] { OpenDemoFolder(); }));
  connect(Ui->cbDebug, &QCheckBox::toggled, this, Gui::Guarded([this](bool Checked) { SetDebug(Checked); }));
  connect(Ui->tbBrowseBack, &QToolButton::clicked, this, Gui::Guarded([this] { MoveInHistory(-1); }));
  connect(Ui->tbBrowseForward, &QToolButton::clicked, this, Gui::Guarded([this] { MoveInHistory(1); }));
  // Connect brings the database back under the page, which reads it again;
  // Disconnect takes it away. Either posts the page's edits first.
  connect(Ui->sbConnect, &QToolButton::clicked, this, Gui::Guarded([this] {
            PostOpenPageEdits();
            Connect(GetConnection());
            LoadOpenPage();
          }));
  connect(Ui->sbDisconnect, &QToolButton::clicked, this, Gui::Guarded([this] {
            PostOpenPageEdits();
            Disconnect();
          }));

  Ui->TVSplitter->SetOnCanResize([this](int& NewSize, bool& Accept) { TVSplitterCanResize(NewSize, Accept); });
  Ui->TVSplitter->SetOnMoved([this] { TVSplitterMoved(); });

  // Installed on the application and not on single buttons, so it also covers the buttons of pages
  // made later. FilterPagePress sorts out those that are not on the open page.
  FPressFilter = new TPressFilter(
      this, [this](QAbstractButton* Button, QEvent* Event) { return FilterPagePress(Button, Event); });
  QCoreApplication::instance()->installEventFilter(FPressFilter);
}

TDemoForm::~TDemoForm() {
  // The filter calls back into this form. It is a child of the form and would itself go only after
  // Ui is deleted, so it is taken off first.
  QCoreApplication::instance()->removeEventFilter(FPressFilter);
  // Freed without Free (deleted by a Qt parent): the registry still goes
  // first, with the pages and their contexts.
  if (FDemos) FormDestroy();
  // Comes after the registry, because the contexts on the pages unregister from the connection.
  // When the form went through BeforeDestruction, the connection was released there already.
  Sys::FreeAndNil(FConnection);
  if (GCurrentDemoForm == this) GCurrentDemoForm = nullptr;
  // The controls go after this body: their events must not reach the form.
  Ui->TreeView->SetOnChange(nullptr);
  Ui->TreeView->SetOnClick(nullptr);
  Ui->TreeView->SetOnKeyDown(nullptr);
  Ui->TreeView->SetOnMouseUp(nullptr);
  Ui->TreeView->viewport()->removeEventFilter(this);
  Ui->lbAbout->removeEventFilter(this);
  Ui->lbTitle->removeEventFilter(this);
  delete Ui;
}

// Start-up waits until construction is over: inside the constructor, calls to the product's
// operations would reach this class's own versions, which raise the abstract error.
void TDemoForm::AfterConstruction() {
  inherited::AfterConstruction();
  FormCreate(this);
}

// Runs while the form is still whole, and keeps the same order as the destructor: pages first,
// then their connection.
void TDemoForm::BeforeDestruction() {
  FormDestroy();
  Sys::FreeAndNil(FConnection);
  inherited::BeforeDestruction();
}

// ------------------------------------------------------------------ start-up

void TDemoForm::FormCreate(Sys::TObject*) {
  GCurrentDemoForm = this;
  // The history has a fixed number of slots. HistoryIndex -1 means nothing was visited yet, so the
  // first page opened takes slot 0.
  History.assign(HistorySize, 0);
  HistoryIndex = -1;
  // Must exist before RegisterDemos, which fills it.
  FDemos = new TDemos(Ui->TreeView->Items());
  RegisterDemos();
  FillConnectionLists();
  // The default connection is used only when LoadSettings answers false.
  if (!LoadSettings()) SetDefaultConnection();
  // Qt always draws with a style: the controls get the plain look.
  SetFlatStyle(ClientArea(), false);
  Gui::SetColor(Ui->pnTopLabel, ProductColor());

  // Made before the first page is opened, because ShowSourceText loads into this memo.
  FSourceBrowser = new Gui::TMemo(Ui->pnSource);
  FSourceBrowser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FSourceBrowser->setFont(Gui::MakeFont(u"Courier New", 13));
  FSourceBrowser->setReadOnly(true);
  Gui::SetAlign(FSourceBrowser, Gui::TAlign::alClient);
  Gui::SetParent(FSourceBrowser, Ui->pnSource);

  FormResize();
  if (Gui::TTreeNode* first = Ui->TreeView->Items()->GetFirstNode()) {
    first->Expand(true);
    // Selecting the first node only moves the selection; its page is opened by OpenSelectedNode at
    // the end of this routine.
    Ui->TreeView->SetSelected(first);
  }
  Ferrin::TEntityConnection* connection = GetConnection();
  if (connection) {
    // The two handlers keep just one of Connect and Disconnect enabled. They are set before the
    // first page opens, so a connection made while that page loads already switches the buttons.
    connection->SetAfterConnect([this](Sys::TObject*) {
      Ui->sbDisconnect->setEnabled(true);
      Ui->sbConnect->setEnabled(false);
    });
    connection->SetAfterDisconnect([this](Sys::TObject*) {
      Ui->sbDisconnect->setEnabled(false);
      Ui->sbConnect->setEnabled(true);
    });
  }
  OpenSelectedNode();
}

// Puts the label back to the look it has when the mouse is not on it.
void TDemoForm::lbAboutClick(Sys::TObject*) {
  Gui::SetFontColor(Ui->lbAbout, Gui::clWhite);
  Ui->lbAbout->unsetCursor();
}

// ------------------------------------------------- operations of the product

void TDemoForm::FillConnectionLists() { Sys::RaiseAbstractError(); }
// False makes FormCreate call SetDefaultConnection.
bool TDemoForm::LoadSettings() { Sys::RaiseAbstractError(); }
void TDemoForm::SaveSettings() { Sys::RaiseAbstractError(); }
void TDemoForm::SetDefaultConnection() { Sys::RaiseAbstractError(); }
Ferrin::TDataProvider* TDemoForm::SelectedProvider() { Sys::RaiseAbstractError(); }
Sys::String TDemoForm::ProductTitle() { Sys::RaiseAbstractError(); }
Sys::String TDemoForm::ProductCaption() { Sys::RaiseAbstractError(); }
void TDemoForm::RegisterDemos() { Sys::RaiseAbstractError(); }
// Replaces BandColor on the title band once the form is started.
Gui::TColor TDemoForm::ProductColor() { Sys::RaiseAbstractError(); }
void TDemoForm::ExecCreateScript() { Sys::RaiseAbstractError(); }
void TDemoForm::ExecDropScript() { Sys::RaiseAbstractError(); }
// The connection answered stays the form's own: FormClose, BeforeDestruction or the destructor
// frees it. It may be nil, which FormCreate checks.
Ferrin::TEntityConnection* TDemoForm::GetConnection() { return FConnection; }
void TDemoForm::Connect(Ferrin::TEntityConnection*) { Sys::RaiseAbstractError(); }
void TDemoForm::Disconnect() { Sys::RaiseAbstractError(); }
Sys::Ref<Gui::IShell> TDemoForm::Shell() { return Gui::Shell(); }

// The page gets its debug state, its place in the window and, for a category, its link handler
// before Initialize; LoadData comes last. The cast holds because the registry gives each category
// the page class TCategoryFrame.
void TDemoForm::PrepareFrame(TDemoFrame* Frame, TDemoType DemoType) {
  Frame->SetDebug(Ui->cbDebug->isChecked());
  Gui::SetParent(Frame, Ui->pnDemo);
  if (DemoType == TDemoType::dtCategory)
    static_cast<TCategoryFrame*>(Frame)->SetOnNavigate([this](int Index) { NavigateToDemo(Index); });
  SetFlatStyle(Frame, false);
  Frame->Initialize();
  Frame->LoadData();
}

// Goes by ActiveNode and not by the tree's selection, which can already stand on another node
// while the old page is still open. Answers nil before the first page and after the registry has
// gone.
TDemoFrame* TDemoForm::OpenPage() const {
  const TDemo* demo = DemoOf(ActiveNode);
  return demo ? demo->Frame() : nullptr;
}

// An exception from the page passes to the caller, and this is what keeps a page with a refused
// value from being left.
void TDemoForm::PostOpenPageEdits() {
  if (TDemoFrame* page = OpenPage()) page->PostEdits();
}

void TDemoForm::LoadOpenPage() {
  if (TDemoFrame* page = OpenPage()) Gui::RunGuarded([page] { page->LoadData(); }, this);
}

void TDemoForm::ClearOpenPage() {
  if (TDemoFrame* page = OpenPage()) page->ClearData();
}

bool TDemoForm::OpenPageEditsPosted() {
  // Stays false when posting throws, since the assignment after it is then skipped.
  bool posted = false;
  Gui::RunGuarded(
      [&] {
        PostOpenPageEdits();
        posted = true;
      },
      this);
  return posted;
}

bool TDemoForm::PressGoesOn(QAbstractButton* Button) {
  if (!OpenPage()->PostsBeforePress(Button)) return true;
  const bool posted = OpenPageEditsPosted();
  // The event that would have let the button up is dropped, so the button is raised here;
  // otherwise it would stay drawn as pressed.
  if (!posted) Button->setDown(false);
  return posted;
}

// Posts the page's edits just before a press takes effect, and drops the press when they are
// refused. True means the event is dropped. Disabled buttons and those outside the open page go
// their normal way.
bool TDemoForm::FilterPagePress(QAbstractButton* Button, QEvent* Event) {
  TDemoFrame* page = OpenPage();
  if (!page || !Button->isEnabled() || !page->isAncestorOf(Button)) return false;
  switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const auto* mouse = static_cast<QMouseEvent*>(Event);
      // Nothing is posted yet when the mouse goes down; that waits for the release which completes
      // the click.
      return mouse->button() == Qt::LeftButton && Gui::FocusKeptFrom(Button, mouse);
    }
    case QEvent::MouseButtonRelease: {
      // The release that clicks: the button is down and the mouse on it.
      const auto* mouse = static_cast<QMouseEvent*>(Event);
      // Letting go outside the button cancels the click in Qt, so there is no press to prepare
      // for.
      if (mouse->button() != Qt::LeftButton || !Button->isDown() ||
          !Button->rect().contains(mouse->position().toPoint()))
        return false;
      return !PressGoesOn(Button);
    }
    case QEvent::KeyRelease: {
      // Space (or Select) clicks when let go.
      const auto* key = static_cast<QKeyEvent*>(Event);
      // A key held down sends repeated releases; only the real one completes the click.
      if ((key->key() != Qt::Key_Space && key->key() != Qt::Key_Select) || key->isAutoRepeat() || !Button->isDown())
        return false;
      return !PressGoesOn(Button);
    }
    case QEvent::KeyPress: {
      // Enter (Return or the keypad's) presses a focused push button as
      // Space does; Qt would press only a default one. The press is made
      // here, once the edits are posted, whatever the button's kind.
      const auto* key = static_cast<QKeyEvent*>(Event);
      auto* push = qobject_cast<QPushButton*>(Button);
      if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || !push || !push->hasFocus())
        return false;
      // The event is consumed whether or not the edits were posted. If it went on after click(),
      // Qt could handle the same Enter again and press a button a second time.
      if (PressGoesOn(Button)) push->click();
      return true;
    }
    // A shortcut has no down state to wait for, so the edits are posted when it arrives.
    case QEvent::Shortcut: return !PressGoesOn(Button);
    default: return false;
  }
}

// ------------------------------------------------------------------- browsing

void TDemoForm::TreeViewChange(Gui::TTreeNode* Node) {
  if (Node) {
    const TDemo* demo = DemoOf(Node);
    // Changing the selection only updates this text and opens no page. A node without a hint shows
    // its own caption.
    Ui->StatusBar->SetPanelText(0, demo && !demo->Hint().IsEmpty() ? demo->Hint() : Node->Text());
  }
  Ui->StatusBar->repaint();
}

void TDemoForm::TreeViewClick() { OpenSelectedNode(); }

void TDemoForm::TreeViewKeyDown(int& Key) {
  // Key code 13 opens the selected node; with other keys the open page stays.
  if (Key == 13) OpenSelectedNode();
}

void TDemoForm::TreeViewMouseUp() {
  // A click opened its node before; a press released off its node, or with
  // another button, opened nothing.
  KeepTreeOnPage();
}

void TDemoForm::KeepTreeOnPage() {
  // Without an open page there is nothing to go back to, and the selection stays where it is.
  if (ActiveNode && Ui->TreeView->Selected() != ActiveNode) Ui->TreeView->SetSelected(ActiveNode);
}

void TDemoForm::TreeViewMouseMove(const QPoint& Pos) {
  const TDemo* demo = DemoOf(Ui->TreeView->GetNodeAt(Pos));
  // Over the empty part of the tree the tool tip is cleared, so the last node's hint does not
  // linger.
  Ui->TreeView->setToolTip(demo ? Gui::ToQString(demo->Hint()) : QString());
}

void TDemoForm::ShowDemoPanel() {
  Ui->pnSource->hide();
  Ui->pnDemo->show();
  // Hiding the page moved the focus out of it: the keys go to the control
  // that had it again.
  std::vector<QPointer<QWidget>> had;
  // The list is emptied before any focus is set, because it serves only once and setting the focus
  // can run other handlers.
  had.swap(FPageFocus);
  for (const QPointer<QWidget>& widget : had)
    if (widget && widget->isVisible() && widget->focusPolicy() != Qt::NoFocus) {
      // The list runs from the innermost control outwards. If an editor was deleted meanwhile, its
      // guarded pointer is nil and the nearest parent that is visible and takes focus gets it.
      widget->setFocus(Qt::OtherFocusReason);
      break;
    }
}

void TDemoForm::ShowDemoSource() { ShowSourceText(false); }

void TDemoForm::ShowFormText() { ShowSourceText(true); }

void TDemoForm::ShowSourceText(bool FormText) {
  // One memo holds either text: the other one is loaded again next time.
  bool& loaded = FormText ? FormSourceLoaded : DemoSourceLoaded;
  // The flags say which text the memo holds, so switching back and forth between page and source
  // does not read the file again. ShowSelectedDemo resets both when the page changes.
  if (!loaded) {
    const TDemo* demo = FDemos->SelectedDemo();
    if (FormText)
      demo->LoadFormCode(FSourceBrowser->Lines());
    else
      demo->LoadDemoCode(FSourceBrowser->Lines());
    // Set after loading, so a load that throws does not mark its text as present.
    DemoSourceLoaded = !FormText;
    FormSourceLoaded = FormText;
  }
  // Switching between the two texts finds the page already hidden and must keep the focus noted
  // when it was left. isHidden() asks for an explicit hide and so also works before the window
  // itself is shown.
  if (!Ui->pnDemo->isHidden()) {
    FPageFocus.clear();
    // Notes the focused control and its parents up to, but not including, pnDemo.
    for (QWidget* widget = focusWidget(); widget && Ui->pnDemo->isAncestorOf(widget); widget = widget->parentWidget())
      FPageFocus.emplace_back(widget);
  }
  Ui->pnSource->show();
  Ui->pnDemo->hide();
}

void TDemoForm::OpenDemoFolder() {
  const Sys::Ref<Gui::IShell> shell = Shell();
  const TDemo* demo = FDemos->SelectedDemo();
  if (!demo->OpenDemoFolder(*shell)) Gui::ShowNotOpened(DemoFormMsg::FolderNotOpened, demo->DemoFolder());
}

void TDemoForm::SetDebug(bool Value) {
  // With no demonstration selected SelectedDemo raises; with one whose page is gone nothing
  // happens.
  if (TDemoFrame* frame = FDemos->SelectedDemo()->Frame()) frame->SetDebug(Value);
}

void TDemoForm::OpenSelectedNode() {
  Gui::TTreeNode* node = Ui->TreeView->Selected();
  // Clicking the node of the open page again neither reloads the page nor adds a visit.
  if (node == ActiveNode) return;
  const auto visited = [&] {
    if (HistoryIndex == HistorySize - 1) {
      // The oldest visit is dropped.
      History.erase(History.begin());
      History.push_back(0);
    } else {
      ++HistoryIndex;
    }
    // Visits are kept as positions in the tree, so the nodes must not be moved or removed while
    // the history is in use.
    History[static_cast<std::size_t>(HistoryIndex)] = ActiveNode ? ActiveNode->AbsoluteIndex() : -1;
    // A new visit cuts off the way forward: with [4, 7, 9] at index 0, opening 12 gives index and
    // end 1, and 9 can no longer be reached.
    HistoryEnd = HistoryIndex;
    UpdateHistoryButtons();
  };
  ShowDemoOf(node, visited);
}

void TDemoForm::ShowDemoOf(const Gui::TTreeNode* Node, const std::function<void()>& Shown) {
  try {
    // Shown runs only once the new page counts as open. If the old page could not be left, the
    // history stays unchanged and the tree selection returns to it.
    ShowSelectedDemo();
  } catch (...) {
    // A page that failed once it was placed is still the open one.
    if (ActiveNode == Node)
      Shown();
    else
      KeepTreeOnPage();
    // Passed on after the tidying, so the caller still learns of the failure.
    throw;
  }
  Shown();
}

void TDemoForm::ShowSelectedDemo() {
  // Comes before anything is changed: if a value is refused, the exception leaves page, caption
  // and ActiveNode as they were.
  PostOpenPageEdits();
  Gui::TStatusBar* status = Ui->StatusBar;
  Gui::TTreeNode* selected = Ui->TreeView->Selected();
  const TDemo* node = DemoOf(selected);
  TDemo* demo = nullptr;
  if (node) {
    try {
      demo = FDemos->SelectDemo(node->Identity());
    } catch (...) {
      // A page that could not be left is still the open one; once the
      // registry has turned to the new page, that one is, made or not.
      bool turned = false;
      try {
        // SelectDemo notes the new demonstration before it makes the page, so this tells a failure
        // before the change from one after it. SelectedDemo raises when none was selected, and
        // turned then stays false.
        turned = FDemos->SelectedDemo() == node;
      } catch (const Sys::Exception&) {
      }
      if (turned) {
        ActiveNode = selected;
        SetCaption(ProductTitle() + u" - " + node->Name());
      }
      throw;
    }
  }
  // Set before PrepareFrame: if Initialize or LoadData throws, ShowDemoOf finds this node active
  // and still records the visit.
  ActiveNode = selected;
  // Starts at 1, because panel 0 holds the hint written by TreeViewChange.
  for (int i = 1; i < status->PanelCount(); ++i) status->SetPanelText(i, {});
  if (!demo) {
    status->repaint();
    return;
  }
  SetCaption(ProductTitle() + u" - " + demo->Name());
  // The focus the source view kept was the old page's.
  FPageFocus.clear();
  PrepareFrame(demo->Frame(), demo->DemoType());
  // The memo still holds the text of the page before, so both texts count as not loaded.
  DemoSourceLoaded = false;
  FormSourceLoaded = false;
  const bool category = demo->DemoType() == TDemoType::dtCategory;
  Ui->pnShowSource->setVisible(!category);
  Ui->pnOpenDemoDir->setVisible(!category);
  // The view chosen by the buttons carries over: with the source button checked, the next
  // demonstration opens in its source. A category has no source and shows its page.
  if (category || Ui->sbDemo->isChecked())
    ShowDemoPanel();
  else if (Ui->sbSource->isChecked())
    ShowDemoSource();
  else
    ShowFormText();
  if (Gui::TApplication* application = Gui::Application()) application->SetTitle(ProductTitle());
  status->repaint();
}

void TDemoForm::NavigateToDemo(int Index) {
  // Index is the identity number from a link of a category page, not a position in the tree. An
  // unknown number is ignored.
  if (TDemo* demo = FDemos->GetItems(Index)) {
    Ui->TreeView->SetSelected(demo->Node());
    OpenSelectedNode();
  }
}

void TDemoForm::MoveInHistory(int Offset) {
  const int target = HistoryIndex + Offset;
  // Checks only the fixed number of slots; the buttons and menus offer the entries that were
  // really visited.
  if (target < 0 || target >= HistorySize) throw Sys::Exception(DemoFormMsg::WrongHistoryIndex);
  Gui::TTreeNode* node = Ui->TreeView->Items()->Item(History[static_cast<std::size_t>(target)]);
  Ui->TreeView->SetSelected(node);
  // The index moves only after the page has changed, so a refused move leaves the history where it
  // was.
  const auto moved = [&] {
    HistoryIndex = target;
    UpdateHistoryButtons();
    // UpdateHistoryButtons has just switched Forward off. With HistoryEnd 4, moving to 3 enables
    // it again and moving to 4 does not.
    Ui->tbBrowseForward->setEnabled(HistoryIndex < HistoryEnd);
  };
  ShowDemoOf(node, moved);
}

void TDemoForm::UpdateHistoryButtons() {
  // Entry 0 has nothing before it.
  Ui->tbBrowseBack->setEnabled(HistoryIndex > 0);
  Ui->tbBrowseForward->setEnabled(false);
}

void TDemoForm::FillHistoryMenu(bool Back) {
  Gui::TPopupMenu* menu = Back ? BackHistoryPopup : ForwardHistoryPopup;
  menu->clear();
  // The tag is the offset later given to MoveInHistory. At index 3 with end 5, Back lists entries
  // 2, 1, 0 with tags -1, -2, -3, and Forward lists 4, 5 with 1, 2.
  const auto addItem = [&](int Entry, int Tag) {
    const TDemo* demo = DemoOf(Ui->TreeView->Items()->Item(History[static_cast<std::size_t>(Entry)]));
    menu->Add(demo ? demo->Name() : Sys::String(), Tag, [this](QAction* Item) { HistoryItemClick(Item); });
  };
  if (Back) {
    for (int entry = HistoryIndex - 1, i = 0; entry >= 0; --entry, ++i) addItem(entry, -(i + 1));
  } else {
    for (int entry = HistoryIndex + 1, i = 0; entry <= HistoryEnd; ++entry, ++i) addItem(entry, i + 1);
  }
}

void TDemoForm::HistoryItemClick(QAction* Sender) {
  if (Sender) MoveInHistory(Gui::TPopupMenu::Tag(Sender));
}

// ------------------------------------------------------ the window's handlers

void TDemoForm::FormClose() {
  // The settings are stored first, while connection and pages still exist.
  SaveSettings();
  Disconnect();
  // The pages' contexts unregister from the connection as they go: they go
  // before it.
  if (FDemos)
    for (int i = 0, n = Ui->TreeView->Items()->Count(); i < n; ++i)
      if (TDemo* demo = DemoOf(Ui->TreeView->Items()->Item(i))) demo->FreeFrame();
  // Sets the pointer to nil as well, so BeforeDestruction and the destructor do not free the
  // connection a second time.
  Sys::FreeAndNil(FConnection);
}

void TDemoForm::FormDestroy() {
  History.clear();
  HistoryIndex = -1;
  // Cleared before the registry goes, so OpenPage answers nil to events that arrive while the
  // pages are freed.
  ActiveNode = nullptr;
  TDemos* demos = FDemos;
  // The member is nil before the deletion starts, which also tells the destructor that this
  // routine has already run.
  FDemos = nullptr;
  delete demos;
}

void TDemoForm::FormResize() {
  // Placed from right to left, each control from the one before it, so the order matters. With a
  // Panel2 of 900, cbDebug stands at 800; a pnOpenDemoDir of width 120 goes to 800 - 15 - 120 =
  // 665, and pnShowSource is measured from there.
  const int right = Ui->Panel2->width() - 100;
  Ui->lbAbout->move(Ui->pnTopLabel->width() - 100, Ui->lbAbout->y());
  Ui->cbDebug->move(right, Ui->cbDebug->y());
  Ui->pnOpenDemoDir->move(Ui->cbDebug->x() - 15 - Ui->pnOpenDemoDir->width(), Ui->pnOpenDemoDir->y());
  Ui->pnShowSource->move(Ui->pnOpenDemoDir->x() - 15 - Ui->pnShowSource->width(), Ui->pnShowSource->y());
}

void TDemoForm::TVSplitterCanResize(int& NewSize, bool& Accept) {
  // With a client width of 1000 and a minimum of 300 for MainPanel, 699 is the largest size
  // accepted, since 700 leaves 0.
  Accept = NewSize >= Ui->PanelUnderTree->minimumWidth() &&
           ClientArea()->width() - Ui->MainPanel->minimumWidth() - NewSize > 0;
}

void TDemoForm::TVSplitterMoved() {
  // A tree panel dragged to nothing would be hard to get back, so it returns to 150, the same
  // value as the splitter's minimum.
  if (Ui->PanelUnderTree->contentsRect().width() == 0) Ui->PanelUnderTree->resize(150, Ui->PanelUnderTree->height());
}

void TDemoForm::lbAboutMouseMove() {
  Gui::SetFontColor(Ui->lbAbout, Gui::clHotLight);
  Ui->lbAbout->setCursor(Qt::PointingHandCursor);
}

// Undoes the highlight of the About label when the mouse moves over the title; no leave event is
// handled for the label itself.
void TDemoForm::lbTitleMouseMove() {
  Gui::SetFontColor(Ui->lbAbout, Gui::clWhite);
  Ui->lbAbout->unsetCursor();
}

void TDemoForm::SetFlatStyle(QWidget* Control, bool Flat) {
  for (QObject* child : Control->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    // The children of a widget also include layouts and other objects that cannot be styled.
    if (!widget) continue;
    if (auto* button = qobject_cast<QToolButton*>(widget)) {
      // Tool buttons and navigators are set as a whole; the walk does not go into their children.
      button->setAutoRaise(Flat);
    } else if (auto* navigator = dynamic_cast<Gui::TDBNavigator*>(widget)) {
      navigator->SetFlat(Flat);
    } else {
      // A panel (a plain frame) stops showing its parent's background; the
      // splitter, a frame too, keeps its own colour.
      if (widget->metaObject() == &QFrame::staticMetaObject && !dynamic_cast<Gui::TSplitter*>(widget))
        Gui::SetColor(widget, Gui::clBtnFace);
      // Goes down through all other widgets, so buttons in nested panels are reached too.
      // PrepareFrame calls this for each page, as pages are made after start-up.
      SetFlatStyle(widget, Flat);
    }
  }
}

// --------------------------------------------------------------- Qt's events

void TDemoForm::closeEvent(QCloseEvent* Event) {
  // A value the open page refuses keeps the window open.
  if (!OpenPageEditsPosted()) return Event->ignore();
  // Reached only when the open page's edits are posted, because FormClose frees the pages and
  // their values with them.
  Gui::RunGuarded([this] { FormClose(); }, this);
  inherited::closeEvent(Event);
}

void TDemoForm::resizeEvent(QResizeEvent* Event) {
  inherited::resizeEvent(Event);
  Gui::RunGuarded([this] { FormResize(); }, this);
}

bool TDemoForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseMove) {
    // The position is relative to the watched widget, which for the tree is its viewport, where
    // GetNodeAt expects it.
    const QPoint pos = static_cast<QMouseEvent*>(Event)->position().toPoint();
    if (Watched == Ui->TreeView->viewport()) Gui::RunGuarded([&] { TreeViewMouseMove(pos); }, this);
    if (Watched == Ui->lbAbout) Gui::RunGuarded([this] { lbAboutMouseMove(); }, this);
    if (Watched == Ui->lbTitle) Gui::RunGuarded([this] { lbTitleMouseMove(); }, this);
  } else if (Event->type() == QEvent::MouseButtonRelease && Watched == Ui->lbAbout) {
    Gui::RunGuarded([this] { lbAboutClick(this); }, this);
  }
  // The filter only observes: the events go on to their widgets, so the tree and the labels keep
  // their normal behaviour.
  return inherited::eventFilter(Watched, Event);
}

}  // namespace Demo
