// The shell's "open" verb on QDesktopServices.
#include "Gui.Shell.h"

#include <QDesktopServices>
#include <QUrl>

#include "Gui.Dialogs.h"
#include "Gui.Strings.h"
#include "Sys.Format.h"
#include "Sys.Paths.h"

namespace Gui {

namespace {

class TQtShell : public Sys::TInterfacedObject, public IShell {
  SYS_CLASS(TQtShell, Sys::TInterfacedObject)
 public:
  bool Open(const Sys::String& Target) override { return QDesktopServices::openUrl(ShellUrl(Target)); }
};

// "scheme:" of two or more letters; one letter is a Windows drive.
bool HasScheme(std::u16string_view t) {
  const auto colon = t.find(u':');
  // The colon's position is the length of the scheme: "C:\a" has it at 1 and is a path, "mailto:x"
  // has it at 6 and is an address. Without any colon the target is a path too.
  if (colon == std::u16string_view::npos || colon < 2) return false;
  for (char16_t c : t.substr(0, colon))
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'+' || c == u'-' || c == u'.')) return false;
  return true;
}

}  // namespace

QUrl ShellUrl(const Sys::String& Target) {
  // Only path targets go through ExpandFileName; an address would be damaged by being resolved
  // against the working folder.
  if (HasScheme(Target.View())) return QUrl(ToQString(Target), QUrl::TolerantMode);
  return QUrl::fromLocalFile(ToQString(Sys::Paths().ExpandFileName(Target)));
}

// Each call makes a new object; it holds no state, so callers need not share one.
Sys::Ref<IShell> Shell() { return Sys::Ref<IShell>(Sys::Make<TQtShell>()); }

void ShowNotOpened(const Sys::String& Message, const Sys::String& Target) {
  Dialogs()->MessageDlg(Sys::Format(Message, Target), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
}

}  // namespace Gui
