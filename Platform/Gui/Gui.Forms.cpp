// The application object with the default exception display, forms and
// frames.
#include "Gui.Forms.h"

#include <QCloseEvent>
#include <QEventLoop>

#include "Gui.Strings.h"

namespace Gui {

// Ties the application object, its error display and its forms to Qt. While a TApplication exists,
// exceptions given to the application's handler end in ShowException, which shows their text in an
// error box. A form runs modally in a local event loop, which ends once SetModalResult gets a
// result other than mrNone, from code or from closing the window.
TApplication::TApplication(int& Argc, char** Argv)
    : QApplication(Argc, Argv),
      FPreviousHandler(Sys::SetApplicationExceptionHandler(
          [](Sys::TObject*, const std::exception& E) { ShowException(E); })) {}

// Runs before the QApplication base is destroyed, so the handler that opens a message box is gone
// before Qt's widgets lose their application.
TApplication::~TApplication() { Sys::SetApplicationExceptionHandler(std::move(FPreviousHandler)); }

TApplication* Application() { return dynamic_cast<TApplication*>(QCoreApplication::instance()); }

Sys::String ExceptionDisplayText(const std::exception& E) {
  Sys::String msg = Sys::ExceptionMessage(E);
  // Compares character codes: a message ending in a letter or digit gets a period, one ending in
  // '.', '!' or ')' stays as it is.
  if (!msg.IsEmpty() && msg.View().back() > u'.') msg += u".";
  return msg;
}

void ShowException(const std::exception& E) {
  Dialogs()->MessageDlg(ExceptionDisplayText(E), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
}

// ---------------------------------------------------------------------- TForm

TForm::TForm(Sys::TComponent* AOwner) : QMainWindow(nullptr), Sys::TComponent(AOwner) {
  setCentralWidget(new QWidget(this));
}

TForm::~TForm() = default;

Sys::String TForm::Caption() const { return ToString(windowTitle()); }
void TForm::SetCaption(const Sys::String& Value) { setWindowTitle(ToQString(Value)); }
void TForm::SetClientSize(int Width, int Height) { resize(Width, Height); }

void TForm::SetName(const Sys::String& NewName) {
  inherited::SetName(NewName);
  setObjectName(ToQString(NewName));
}

TModalResult TForm::ShowModal() {
  FModalResult = TModalResult::mrNone;
  setWindowModality(Qt::ApplicationModal);
  show();
  QEventLoop loop;
  // Points to a local, so it must be cleared before returning; non-null also tells SetModalResult
  // and closeEvent that the form is modal.
  FModalLoop = &loop;
  loop.exec(QEventLoop::DialogExec);
  FModalLoop = nullptr;
  hide();
  setWindowModality(Qt::NonModal);
  return FModalResult;
}

void TForm::SetModalResult(TModalResult Value) {
  FModalResult = Value;
  if (FModalLoop && Value != TModalResult::mrNone) FModalLoop->quit();
}

void TForm::closeEvent(QCloseEvent* Event) {
  // Closing the window with no result yet gives mrCancel; a result already set is kept. Either way
  // SetModalResult ends the loop.
  if (FModalLoop) SetModalResult(FModalResult == TModalResult::mrNone ? TModalResult::mrCancel : FModalResult);
  QMainWindow::closeEvent(Event);
}

// --------------------------------------------------------------------- TFrame

TFrame::TFrame(Sys::TComponent* AOwner) : QWidget(nullptr), Sys::TComponent(AOwner) {}
TFrame::~TFrame() = default;

void TFrame::SetName(const Sys::String& NewName) {
  inherited::SetName(NewName);
  setObjectName(ToQString(NewName));
}

}  // namespace Gui
