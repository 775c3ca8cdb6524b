// The shell's "open" verb: documents, folders and addresses handed to the
// desktop's handler (QDesktopServices). Nothing is started by a name the
// program chose: the desktop decides what opens a file or an address.
#pragma once

#include "Sys.Object.h"
#include "Sys.Strings.h"

class QUrl;

namespace Gui {

class IShell : public virtual Sys::IInterface {
 public:
  // Opens Target: an address with a scheme ("https://...", "mailto:...")
  // as it stands, anything else as a file or folder (Windows separators
  // converted, a relative name under the working folder, Sys::Paths). False
  // when the desktop could not open it; failures are not reported otherwise.
  virtual bool Open(const Sys::String& Target) = 0;
};

// The URL Open hands to the desktop.
QUrl ShellUrl(const Sys::String& Target);

// The shell on QDesktopServices.
Sys::Ref<IShell> Shell();

// Says in an error box (OK) that Target could not be opened: Message with
// Target in place of its %s. The answer to Open's False wherever a user asked
// for the target: without a desktop program for it nothing would be seen.
void ShowNotOpened(const Sys::String& Message, const Sys::String& Target);

}  // namespace Gui
