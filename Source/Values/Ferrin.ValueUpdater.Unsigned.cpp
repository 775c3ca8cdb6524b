// The unsigned integer updaters (Byte, Word, LongWord, UInt64) and their
// registration; their conversions live in Ferrin.ValueUpdater.Integer.cpp.
#include "Ferrin.ValueUpdater.Unsigned.h"

namespace Ferrin {

FERRIN_INSTANTIATE_UPDATERS(Byte)
FERRIN_INSTANTIATE_UPDATERS(Word)
FERRIN_INSTANTIATE_UPDATERS(LongWord)
FERRIN_INSTANTIATE_UPDATERS(UInt64)

void RegisterUnsignedUpdaters() {
  RegisterUpdaters(DataTypes::Byte, {UpdaterClass<TByteUpdater>(), UpdaterClass<TByteNullableUpdater>()});
  RegisterUpdaters(DataTypes::Word, {UpdaterClass<TWordUpdater>(), UpdaterClass<TWordNullableUpdater>()});
  RegisterUpdaters(DataTypes::LongWord,
                   {UpdaterClass<TLongWordUpdater>(), UpdaterClass<TLongWordNullableUpdater>()});
  RegisterUpdaters(DataTypes::UInt64, {UpdaterClass<TUInt64Updater>(), UpdaterClass<TUInt64NullableUpdater>()});
}

}  // namespace Ferrin
