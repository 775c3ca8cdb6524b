// The application object of the visual components' tests (a GoogleTest
// environment, made once per test process), dialog answering and
// screenshots.
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <set>

#include "Gui.Forms.h"

namespace GuiTest {

namespace {

class TQtEnvironment : public ::testing::Environment {
 public:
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
  int FArgc = 1;
  char FName[18] = "test_platform_gui";
  char* FArgv[2] = {FName, nullptr};
  Gui::TApplication* FApp = nullptr;
};

[[maybe_unused]] ::testing::Environment* const GEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

QMessageBox* ShownMessageBox() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  return nullptr;
}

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

void AnswerNextDialog(std::function<void(QMessageBox* Box)> Answer, bool Required) {
  QTimer::singleShot(0, [Answer = std::move(Answer), Required] { PollForDialog(Answer, Required ? 200 : 5, Required); });
}

void CloseNextDialog(QString* Text, const char* Button, bool Required) {
  AnswerNextDialog(
      [Text, Button](QMessageBox* Box) {
        *Text = Box->text();
        for (QAbstractButton* b : Box->buttons())
          if (b->text().remove(u'&') == QLatin1String(Button)) return b->click();
        ADD_FAILURE() << "the dialog has no button " << Button;
        Box->reject();
      },
      Required);
}

QString ScreenshotFile(const std::string& Name) {
  // The binary's own folder, also while a test points the paths object at
  // a temporary one.
  // Name may hold folders of its own.
  const QString file = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/") +
                       QString::fromStdString(Name);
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
  for (int y = 0; y < Image.height() && static_cast<int>(colours.size()) < Limit; ++y)
    for (int x = 0; x < Image.width() && static_cast<int>(colours.size()) < Limit; ++x) colours.insert(Image.pixel(x, y));
  return static_cast<int>(colours.size());
}

}  // namespace GuiTest
