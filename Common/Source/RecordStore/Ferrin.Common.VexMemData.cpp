// The record store's share of the in-memory data unit: its plain data error.
#include "Ferrin.Common.VexMemData.h"

#include "Sys.Exceptions.h"

namespace Ferrin {

void RaiseDataError(const Sys::String& Msg) { throw Sys::Exception(Msg); }

}  // namespace Ferrin
