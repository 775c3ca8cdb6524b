// The signed integer updaters (ShortInt, SmallInt, Integer, Int64) and their
// registration; their conversions live in Ferrin.ValueUpdater.Integer.cpp.
#include "Ferrin.ValueUpdater.Signed.h"

namespace Ferrin {

FERRIN_INSTANTIATE_UPDATERS(ShortInt)
FERRIN_INSTANTIATE_UPDATERS(SmallInt)
FERRIN_INSTANTIATE_UPDATERS(Integer)
FERRIN_INSTANTIATE_UPDATERS(Int64)

void RegisterSignedUpdaters() {
  RegisterUpdaters(DataTypes::ShortInt,
                   {UpdaterClass<TShortIntUpdater>(), UpdaterClass<TShortIntNullableUpdater>()});
  RegisterUpdaters(DataTypes::SmallInt,
                   {UpdaterClass<TSmallIntUpdater>(), UpdaterClass<TSmallIntNullableUpdater>()});
  RegisterUpdaters(DataTypes::Integer, {UpdaterClass<TIntegerUpdater>(), UpdaterClass<TIntegerNullableUpdater>()});
  RegisterUpdaters(DataTypes::Int64, {UpdaterClass<TInt64Updater>(), UpdaterClass<TInt64NullableUpdater>()});
}

}  // namespace Ferrin
