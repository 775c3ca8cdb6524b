// The about box: a fixed dialog with the program's picture, the product
// name, one line on what the program is, and three links (web page, mail,
// forum) that open through the desktop's shell. It is made once when the
// program starts and shown modally from the main window's About label.
#pragma once

#include "Gui.Forms.h"
#include "Gui.Graphics.h"

class QLabel;

namespace Gui {
class IShell;
}
namespace Ui {
class FerrinAboutForm;
}

namespace Demo {

namespace FerrinAboutMsg {
inline constexpr const char16_t* LinkNotOpened = u"The address %s could not be opened.";
}

class TFerrinAboutForm : public Gui::TForm {
  SYS_CLASS(TFerrinAboutForm, Gui::TForm)
 public:
  // The colour of a link label under the mouse.
  static constexpr Gui::TColor HotLinkColor = 4227327;
  // The targets of the three links.
  static constexpr const char16_t* WebTarget = u"https://ferrin.example.org";
  static constexpr const char16_t* MailTarget = u"mailto:tour@ferrin.example.org";
  static constexpr const char16_t* ForumTarget = u"https://ferrin.example.org/forum";

  // Becomes the program's about box (FerrinAboutForm()) until it goes.
  explicit TFerrinAboutForm(Sys::TComponent* AOwner);
  ~TFerrinAboutForm() override;

  // The mouse over a link label: its caption turns to HotLinkColor, the
  // other two blue; over the dialog's free area: all three turn blue again.
  void LinkMouseMove(QLabel* Link);
  void FormMouseMove();
  // Opens the label's target through the shell and turns it blue; a target
  // the shell could not open is named in an error box (LinkNotOpened).
  void LinkClick(QLabel* Link);
  // The shell the links open through (the desktop's).
  virtual Sys::Ref<Gui::IShell> Shell();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  // The target of one of the three link labels; empty for another label.
  Sys::String TargetOf(QLabel* Link) const;

  Ui::FerrinAboutForm* Ui;
};

// The program's about box; nil while there is none.
TFerrinAboutForm* FerrinAboutForm() noexcept;

}  // namespace Demo
