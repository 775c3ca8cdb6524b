// The application object of the visual components' tests (a GoogleTest
// environment, made once per test process), dialog answering and
// screenshots.
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <set>

#include "Gui.Forms.h"

namespace GuiTest {

namespace {

// Runs one application object for the whole test process and gives tests the means to act on
// widgets as a user would. Modal boxes block the code that opens them, so their answers are set up
// beforehand as timers, which fire inside the box's own event loop and poll until it is visible.
// Keys, clicks and wheel turns go through Qt's event handling, and the cell helpers share the
// view's viewport coordinates. Warnings reach the living catcher through a global pointer.
class TQtEnvironment : public ::testing::Environment {
 public:
  // The last argument 0 keeps a platform already set in the environment. This has to run before
  // the application is made, since Qt picks its platform plugin then.
  void SetUp() override {
    // ctest sets it; a hand-run binary needs no display either.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    FApp = new Gui::TApplication(FArgc, FArgv);
    FApp->SetTitle(u"Ferrin tests");
  }
  void TearDown() override {
    delete FApp;
    FApp = nullptr;
  }

 private:
  // Qt refers to the argument count and vector as long as the application lives, so they are
  // members and not locals of SetUp.
  int FArgc = 1;
  // 17 characters and the terminating zero.
  char FName[18] = "test_platform_gui";
  char* FArgv[2] = {FName, nullptr};
  Gui::TApplication* FApp = nullptr;
};

// The initializer runs before main, so the environment is registered before the tests start.
// GoogleTest takes ownership and deletes it.
[[maybe_unused]] ::testing::Environment* const GEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

QMessageBox* ShownMessageBox() {
  // A box already closed but not yet deleted is still a top-level widget, hence the test for
  // visibility.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  return nullptr;
}

// Looks once, then again after each 10 ms timer, so the event loop runs between tries: 200 tries
// wait about two seconds, 5 about 50 ms.
void PollForDialog(std::function<void(QMessageBox*)> Answer, int TriesLeft, bool Required) {
  if (QMessageBox* box = ShownMessageBox()) return Answer(box);
  if (TriesLeft == 0) {
    if (Required) ADD_FAILURE() << "no dialog was shown";
    return;
  }
  QTimer::singleShot(10, [Answer = std::move(Answer), TriesLeft, Required] {
    PollForDialog(Answer, TriesLeft - 1, Required);
  });
}

}  // namespace

// Returns at once, so call it before the code that opens the dialog. Whatever Answer refers to
// must live until the dialog is answered.
void AnswerNextDialog(std::function<void(QMessageBox* Box)> Answer, bool Required) {
  QTimer::singleShot(0, [Answer = std::move(Answer), Required] { PollForDialog(Answer, Required ? 200 : 5, Required); });
}

void CloseNextDialog(QString* Text, const char* Button, bool Required) {
  AnswerNextDialog(
      [Text, Button](QMessageBox* Box) {
        *Text = Box->text();
        // Captions may mark a shortcut, so "&Yes" matches "Yes". text() returns a copy, which
        // leaves the button's caption as it was.
        for (QAbstractButton* b : Box->buttons())
          if (b->text().remove(u'&') == QLatin1String(Button)) return b->click();
        ADD_FAILURE() << "the dialog has no button " << Button;
        // Without this the modal loop would go on and the test would hang instead of failing.
        Box->reject();
      },
      Required);
}

TBoxCloser::TBoxCloser(QWidget* Window) : FWindow(Window) { Poll(); }
// A timer may still be pending here. Its callback holds its own share of the flag and reads it
// before touching the object, which is gone by then.
TBoxCloser::~TBoxCloser() { *FStopped = true; }

void TBoxCloser::Poll() {
  QTimer::singleShot(10, [this, stopped = FStopped] {
    if (*stopped) return;
    QMessageBox* shown = ShownMessageBox();
    // Counts polls in a row that saw a box; at 10 ms each, more than 200 is about two seconds. A
    // poll without a box starts again from 0.
    FWaited = shown ? FWaited + 1 : 0;
    if (shown && (QApplication::activeWindow() == shown || FWaited > 200)) {
      if (QApplication::activeWindow() != shown) ADD_FAILURE() << "the box never took the focus";
      // Text and title are taken before the click, which may end the box's life.
      Texts.push_back(shown->text().toStdString());
      Titles.push_back(shown->windowTitle().toStdString());
      FWaited = 0;
      shown->button(QMessageBox::Ok)->click();
      if (FWindow) {
        FWindow->activateWindow();
        if (!QTest::qWaitForWindowActive(FWindow)) ADD_FAILURE() << "the window never took the focus back";
      }
    }
    // The next timer is set only after this box is dealt with, so the wait above, which runs
    // events, can't start a second poll inside this one.
    Poll();
  });
}

namespace {
// Qt's message handler is a plain function without a context argument, so it finds the catcher
// here.
TQtWarnings* GWarnings = nullptr;
}  // namespace

TQtWarnings::TQtWarnings() : FPrevious(qInstallMessageHandler(&TQtWarnings::Handler)) { GWarnings = this; }

TQtWarnings::~TQtWarnings() {
  qInstallMessageHandler(FPrevious);
  GWarnings = nullptr;
}

void TQtWarnings::Handler(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
  // The offscreen platform says so for every dialog it shows; a desktop's
  // does not.
  const bool platform = Message == QLatin1String("This plugin does not support propagateSizeHints()");
  // Debug and info output and the platform's notice go on to the handler installed before; the
  // rest is kept for Messages().
  if (Type == QtDebugMsg || Type == QtInfoMsg || platform || !GWarnings) {
    if (GWarnings && GWarnings->FPrevious) GWarnings->FPrevious(Type, Context, Message);
    return;
  }
  GWarnings->FMessages.push_back(Message.toStdString());
}

void PressKey(Qt::Key Key, Qt::KeyboardModifiers Modifiers) {
  QTest::keyClick(static_cast<QWidget*>(nullptr), Key, Modifiers);
}

void DoubleClick(QWidget* Widget, QPoint At) {
  // The window has a handle only once it has been created natively, so show it first. QTest wants
  // the point in that window's coordinates, hence the way through global ones.
  QWindow* window = Widget->window()->windowHandle();
  QTest::mouseDClick(window, Qt::LeftButton, {}, window->mapFromGlobal(Widget->mapToGlobal(At)));
}

QPoint CellCentre(const QAbstractItemView* View, int Row, int Column) {
  return View->visualRect(View->model()->index(Row, Column)).center();
}

void ClickCell(QAbstractItemView* View, int Row, int Column, bool Double) {
  const QPoint at = CellCentre(View, Row, Column);
  if (Double)
    DoubleClick(View->viewport(), at);
  else
    QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, at);
}

QLineEdit* CellEditor(const QAbstractItemView* View) {
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  // A line edit focused elsewhere, such as one beside the grid, doesn't count: a view's editors
  // are children of its viewport.
  return editor && editor->parentWidget() == View->viewport() ? editor : nullptr;
}

void ExpectEditorOnCurrentCell(const QAbstractItemView* View, int Column, const QString& Shown, const QString& Text,
                               bool Selected) {
  QLineEdit* editor = CellEditor(View);
  // Ends only this function; the calling test goes on after the failure.
  ASSERT_NE(editor, nullptr);
  const QModelIndex cell = View->currentIndex();
  EXPECT_EQ(cell.column(), Column);
  EXPECT_EQ(cell.data().toString().toStdString(), Shown.toStdString());
  EXPECT_EQ(View->indexAt(editor->geometry().center()).row(), cell.row());
  EXPECT_EQ(editor->geometry(), View->visualRect(cell));
  EXPECT_EQ(editor->text().toStdString(), Text.toStdString());
  if (Selected) {
    EXPECT_EQ(editor->selectedText().toStdString(), editor->text().toStdString());
  }
}

void TurnWheel(QWidget* Widget, int Notches) {
  const QPointF at = Widget->rect().center();
  // Qt counts 120 for one notch and takes negative values as towards the user: 2 notches give
  // -240.
  QWheelEvent wheel(at, Widget->mapToGlobal(at), QPoint(), QPoint(0, -120 * Notches), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(Widget, &wheel);
}

QString ScreenshotFile(const std::string& Name) {
  // The binary's own folder, also while a test points the paths object at
  // a temporary one.
  // Name may hold folders of its own.
  const QString file = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/") +
                       QString::fromStdString(Name);
  // Saving an image makes no folders, so a name like "GridReload/X" needs its folder made first.
  QDir().mkpath(QFileInfo(file).absolutePath());
  return file;
}

QImage Grab(QWidget* Widget, const std::string& Name) {
  const QImage image = Widget->grab().toImage();
  image.save(ScreenshotFile(Name) + QStringLiteral(".png"));
  return image;
}

int ColourCount(const QImage& Image, int Limit) {
  std::set<QRgb> colours;
  // Both loops stop at Limit, so a large picture isn't read to its end; an empty image gives 0.
  for (int y = 0; y < Image.height() && static_cast<int>(colours.size()) < Limit; ++y)
    for (int x = 0; x < Image.width() && static_cast<int>(colours.size()) < Limit; ++x) colours.insert(Image.pixel(x, y));
  return static_cast<int>(colours.size());
}

}  // namespace GuiTest
