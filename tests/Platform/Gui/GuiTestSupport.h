// What the tests of the visual components share: the application object
// under Qt's offscreen platform, answering the next modal dialog, and
// screenshots into the build folder.
#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <string>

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

// The widget's picture, saved as <test binary's folder>/screenshots/Name.png
// (Name may name folders below it: "SQLite/1-Page").
QImage Grab(QWidget* Widget, const std::string& Name);
// That file's path without the extension (its folders made).
QString ScreenshotFile(const std::string& Name);
// The number of distinct colours in Image, counted up to Limit.
int ColourCount(const QImage& Image, int Limit = 16);

}  // namespace GuiTest
