// What the tests of the visual components share: the application object
// under Qt's offscreen platform, answering the next modal dialog or every
// message box shown for a while, Qt's warnings caught, and screenshots into
// the build folder.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QtMessageHandler>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class QAbstractItemView;
class QLineEdit;
class QMessageBox;
class QWidget;

namespace GuiTest {

// Runs Answer on the next message box once it is shown modally (from inside
// its own event loop, within two seconds); Answer clicks one of its buttons.
// A Required dialog that never comes fails the test; one not required is
// waited for only briefly.
void AnswerNextDialog(std::function<void(QMessageBox* Box)> Answer, bool Required = true);
// Writes the next message box's text into *Text and closes it with the
// button of that caption.
void CloseNextDialog(QString* Text, const char* Button = "OK", bool Required = true);

// The texts and titles of the message boxes shown while it lives; each is
// closed with its OK once it is the active window (it has taken the focus,
// as a user's box does). A box that never becomes active is closed after
// two seconds, as a failure. Window, when given, takes the focus back as
// each box closes, before the code that showed the box goes on, as a
// desktop's window manager gives it back before the user's next click (the
// offscreen platform leaves no window active, and a click into a window
// that is not active moves its focus without a focus change).
class TBoxCloser {
 public:
  explicit TBoxCloser(QWidget* Window = nullptr);
  ~TBoxCloser();
  std::vector<std::string> Texts;
  std::vector<std::string> Titles;

 private:
  void Poll();
  std::shared_ptr<bool> FStopped = std::make_shared<bool>(false);
  QPointer<QWidget> FWindow;
  int FWaited = 0;
};

// The warnings (and worse) Qt prints while it lives, kept instead of
// printed: a test expects none.
class TQtWarnings {
 public:
  TQtWarnings();
  ~TQtWarnings();
  const std::vector<std::string>& Messages() const { return FMessages; }

 private:
  static void Handler(QtMsgType Type, const QMessageLogContext& Context, const QString& Message);
  std::vector<std::string> FMessages;
  QtMessageHandler FPrevious;
};

// A key pressed and let go as a user's keyboard sends it: to the focused
// control of the active window.
void PressKey(Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier);

// A user's double-click on Widget at At, through the window system as a
// mouse sends it (press, release, press, release): Qt hands the widget the
// first press and release, then the second press as a double-click.
// QTest's own double-click on a widget sends the double-click alone.
void DoubleClick(QWidget* Widget, QPoint At);

// The centre of the view's cell in Row and Column, in its viewport.
QPoint CellCentre(const QAbstractItemView* View, int Row, int Column);
// A user's click on that cell, or a double-click (as DoubleClick sends it).
void ClickCell(QAbstractItemView* View, int Row, int Column, bool Double = false);
// The view's open cell editor (it has the focus); nil without one.
QLineEdit* CellEditor(const QAbstractItemView* View);
// The cell editor stands over the view's current cell, in Column, which
// shows Shown: the cell under the editor is that one and the editor covers
// it. The editor holds Text, all of it selected where Selected (as an
// editor just opened shows the cell's text).
void ExpectEditorOnCurrentCell(const QAbstractItemView* View, int Column, const QString& Shown, const QString& Text,
                               bool Selected = false);

// What the data set does with an edited record after a way off it or out
// of its cell: posts it (browsing afterwards), keeps it in edit with the
// typed text in its field, drops the text, or deletes the record.
enum class TEnd { Posted, Kept, Dropped, Deleted };

// A way a user leaves a grid cell typed into, as a row of a table of cases:
// its name, the steps on the test (Args) and what the data set then does.
template <class... Args>
struct TWayOff {
  const char* Name;
  std::function<void(Args...)> Leave;
  TEnd End;
};

template <class... Args>
void PrintTo(const TWayOff<Args...>& Way, std::ostream* Out) {
  *Out << Way.Name;
}

// The ways of Ways that write the typed text (they post it or keep it in
// its field).
template <class Way, std::size_t N>
std::vector<Way> WritingWays(const Way (&Ways)[N]) {
  std::vector<Way> writing;
  for (const Way& way : Ways)
    if (way.End == TEnd::Posted || way.End == TEnd::Kept) writing.push_back(way);
  return writing;
}

// The mouse wheel turned over the middle of Widget, Notches towards the
// user (negative: away).
void TurnWheel(QWidget* Widget, int Notches);

// The widget's picture, saved as <test binary's folder>/screenshots/Name.png
// (Name may name folders below it: "SQLite/1-Page").
QImage Grab(QWidget* Widget, const std::string& Name);
// That file's path without the extension (its folders made).
QString ScreenshotFile(const std::string& Name);
// The number of distinct colours in Image, counted up to Limit.
int ColourCount(const QImage& Image, int Limit = 16);

}  // namespace GuiTest
