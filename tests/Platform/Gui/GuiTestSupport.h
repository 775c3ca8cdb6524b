// What the tests of the visual components share: the application object
// under Qt's offscreen platform, answering the next modal dialog or every
// message box shown for a while, Qt's warnings caught, and screenshots into
// the build folder.
#pragma once

#include <QImage>
#include <QString>
#include <QtMessageHandler>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
// two seconds, as a failure.
class TBoxCloser {
 public:
  TBoxCloser();
  ~TBoxCloser();
  std::vector<std::string> Texts;
  std::vector<std::string> Titles;

 private:
  void Poll();
  std::shared_ptr<bool> FStopped = std::make_shared<bool>(false);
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
