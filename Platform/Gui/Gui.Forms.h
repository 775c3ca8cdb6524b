// The application object, forms and frames.
//
// TApplication is the QApplication of the program. While it lives, the
// default exception display is the application exception handler of Sys
// (Sys::SetApplicationExceptionHandler): an exception that escapes an event
// handler (Gui::RunGuarded) is shown in an error dialog with its message,
// ended by a full stop as on the platform, and the program goes on.
//
// Owner and parent. On the platform a control has an owner, which frees it,
// and a parent, in which it is shown; Qt has only the parent, which deletes
// its children. TForm and TFrame are both: a Qt widget and a Sys::TComponent.
// Whichever goes first frees the widget and the other forgets it: freed by
// its owner (Free), a form or frame leaves its Qt parent; deleted with its
// Qt parent, it leaves its owner's components first. So a widget its owner
// frees is never deleted again by its Qt parent, nor the other way round.
// A frame's or form's own components (data sets, data sources) are freed
// before its child widgets.
//
// Designer forms: a form or frame is laid out in a .ui file; its class
// calls setupUi(this) and then DockChildren(this) (Gui.Controls.h), so that
// the controls' Align properties take effect.
#pragma once

#include <QApplication>
#include <QMainWindow>
#include <QWidget>
#include <exception>

#include "Gui.Dialogs.h"
#include "Sys.Classes.h"
#include "Sys.Exceptions.h"

class QEventLoop;

namespace Gui {

class TApplication : public QApplication {
 public:
  // Installs the default exception display; the destructor puts the
  // previous handler back.
  TApplication(int& Argc, char** Argv);
  ~TApplication() override;

  // The caption of the program's message boxes that name no kind
  // (ShowMessage). Kept apart from Qt's application display name, which Qt
  // would append to every window's caption.
  Sys::String Title() const { return FTitle; }
  void SetTitle(const Sys::String& Value) { FTitle = Value; }
  // The message loop; returns when the last form has closed.
  int Run() { return exec(); }

 private:
  Sys::TApplicationExceptionHandler FPreviousHandler;
  Sys::String FTitle;
};

// The running TApplication; nil when there is none (or the application
// object is a plain QApplication).
TApplication* Application();

// The default exception display: the message (with a full stop added when
// it ends in a character after ".") in an error dialog.
void ShowException(const std::exception& E);
// The text ShowException shows for E.
Sys::String ExceptionDisplayText(const std::exception& E);

// A top-level window. Its controls live in ClientArea().
class TForm : public QMainWindow, public Sys::TComponent {
  SYS_CLASS(TForm, Sys::TComponent)
 public:
  explicit TForm(Sys::TComponent* AOwner);
  ~TForm() override;

  // The central widget, in which controls dock.
  QWidget* ClientArea() const { return centralWidget(); }
  Sys::String Caption() const;
  void SetCaption(const Sys::String& Value);
  void SetClientSize(int Width, int Height);
  // Also names the Qt object.
  void SetName(const Sys::String& NewName) override;

  // Shows the form modally and returns its ModalResult once it is set
  // (SetModalResult) or the form is closed (mrCancel).
  TModalResult ShowModal();
  TModalResult ModalResult() const noexcept { return FModalResult; }
  void SetModalResult(TModalResult Value);

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  TModalResult FModalResult = TModalResult::mrNone;
  QEventLoop* FModalLoop = nullptr;
};

// A piece of a form designed on its own and placed into a parent at run
// time; made through its class reference with Create(AOwner).
class TFrame : public QWidget, public Sys::TComponent {
  SYS_CLASS(TFrame, Sys::TComponent)
 public:
  explicit TFrame(Sys::TComponent* AOwner);
  ~TFrame() override;
  void SetName(const Sys::String& NewName) override;
};

}  // namespace Gui
