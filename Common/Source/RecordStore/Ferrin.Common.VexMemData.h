// The in-memory data unit: the memory the record store of the in-memory data
// sets is built from (the block manager and the string heap), the blobs that
// hold its large values, and the record store's own vocabulary: its filter
// and constraint language and the object types of structured values.
//
// The allocators, the blobs, the record store, the linked record store, the
// language and the object types are declared in the area headers included
// below.
#pragma once

#include "Ferrin.Common.VexMemData.Blob.h"
#include "Ferrin.Common.VexMemData.Condition.h"
#include "Ferrin.Common.VexMemData.Data.h"
#include "Ferrin.Common.VexMemData.Heap.h"
#include "Ferrin.Common.VexMemData.Linked.h"
#include "Ferrin.Common.VexMemData.ObjectType.h"
#include "Sys.Strings.h"

namespace Ferrin {

// Raises the platform's plain Exception with exactly Msg (no class header).
[[noreturn]] void RaiseDataError(const Sys::String& Msg);

}  // namespace Ferrin
