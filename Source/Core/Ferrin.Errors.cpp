// Message composition of the library's exceptions.
#include "Ferrin.Errors.h"

namespace Ferrin {

Sys::String EBaseEntityException::ComposeMessage(Sys::TClass aClass, const Sys::String& aMsg) {
  if (!aClass) return aMsg;
  return u"[" + aClass->ClassName() + u"]\r\n\r\n" + aMsg;
}

}  // namespace Ferrin
