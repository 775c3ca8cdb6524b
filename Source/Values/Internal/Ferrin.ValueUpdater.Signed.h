// The updaters of the signed integers ShortInt, SmallInt, Integer and Int64
// (data type codes 6 to 9): the plain and nullable leaves of each, over the
// integer conversions they share.
#pragma once

#include "Ferrin.ValueUpdater.Integer.h"

namespace Ferrin {

FERRIN_DECLARE_UPDATERS(ShortInt, Detail::ValueUpdater::TIntegerConversions<TValueKind::ShortInt>)

FERRIN_DECLARE_UPDATERS(SmallInt, Detail::ValueUpdater::TIntegerConversions<TValueKind::SmallInt>)

FERRIN_DECLARE_UPDATERS(Integer, Detail::ValueUpdater::TIntegerConversions<TValueKind::Integer>)

FERRIN_DECLARE_UPDATERS(Int64, Detail::ValueUpdater::TIntegerConversions<TValueKind::Int64>)

// Start-up: the classes of codes 6 to 9 for GetUpdater.
void RegisterSignedUpdaters();

}  // namespace Ferrin
