// The updaters of the unsigned integers Byte, Word, LongWord and UInt64
// (data type codes 2 to 5): the plain and nullable leaves of each, over the
// integer conversions they share.
#pragma once

#include "Ferrin.ValueUpdater.Integer.h"

namespace Ferrin {

FERRIN_DECLARE_UPDATERS(Byte, Detail::ValueUpdater::TIntegerConversions<TValueKind::Byte>)

FERRIN_DECLARE_UPDATERS(Word, Detail::ValueUpdater::TIntegerConversions<TValueKind::Word>)

FERRIN_DECLARE_UPDATERS(LongWord, Detail::ValueUpdater::TIntegerConversions<TValueKind::LongWord>)

FERRIN_DECLARE_UPDATERS(UInt64, Detail::ValueUpdater::TIntegerConversions<TValueKind::UInt64>)

// Start-up: the classes of codes 2 to 5 for GetUpdater.
void RegisterUnsignedUpdaters();

}  // namespace Ferrin
