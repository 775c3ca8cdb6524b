// Message dialogs: the platform's ShowMessage and MessageDlg behind an
// interface, implemented on QMessageBox. Dialogs are modal; they return when
// the user chooses a button. A box is at least as wide as its caption needs
// beside the window frame's icon and buttons (CaptionWidth), so that a
// window manager shows the caption whole, however short the text.
#pragma once

#include "Sys.Object.h"
#include "Sys.Strings.h"

class QString;

namespace Gui {

// The room a window manager's frame takes in the caption's row beside the
// caption's text: the window's icon and its buttons (minimize, maximize,
// close) with their spacing, in pixels.
inline constexpr int CaptionFrameRoom = 160;
// The width a window needs to show Caption whole: its text in the title
// font, drawn bold as window managers draw captions, and CaptionFrameRoom.
int CaptionWidth(const QString& Caption);

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum class TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore };
using TMsgDlgButtons = Sys::TSet<TMsgDlgBtn, 7>;
// The platform's modal results (mrNone while a modal form is open).
enum class TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

class IDialogs : public virtual Sys::IInterface {
 public:
  // Msg with an OK button, titled with the application's title.
  virtual void ShowMessage(const Sys::String& Msg) = 0;
  // Msg with the icon and title of DlgType ("Warning", "Error",
  // "Information", "Confirm", or the application's title for mtCustom) and
  // Buttons; the chosen button's result, mrCancel when the dialog is closed
  // otherwise.
  virtual TModalResult MessageDlg(const Sys::String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) = 0;
};

// The dialogs on QMessageBox.
Sys::Ref<IDialogs> Dialogs();

}  // namespace Gui
