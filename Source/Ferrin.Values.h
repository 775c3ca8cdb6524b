// Value boxes and value lists, and the one routine through which the value
// updaters turn a failed conversion into an exception.
#pragma once

#include "Ferrin.Common.VexMemData.Convert.h"
#include "Sys.Strings.h"

namespace Ferrin {

// Returns at once for csSuccess; for any other status raises
// EDataMappingError (no class header) with the status message formatted
// with Value, the text of the value that was being converted. The updaters
// store their result only after this has passed, so a failed conversion
// leaves the storage block unchanged.
void CheckConvertStatus(TConvertStatus Status, const Sys::String& Value);

}  // namespace Ferrin
