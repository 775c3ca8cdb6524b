// The Boolean updaters: conversions between a Boolean and the numeric kinds
// and text.
#include "Ferrin.ValueUpdater.Boolean.h"

#include "Ferrin.Common.Functions.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace Detail::ValueUpdater {

// True as a TBcd: 1.0, precision 2, scale 1 (digits 1 and 0).
inline constexpr Sys::TBcd BooleanTrueBcd = {2, 1, {0x10}};

// The target kind K picks one branch at compile time: true reads as 1 and false as 0 in every
// numeric kind, and the last branch yields text.
template <TValueKind K>
KindType<K> TBooleanConversions::GetAs(const void* AStorage) const {
  const bool v = InternalGetBoolean(AStorage);
  if constexpr (IsIntegerValueKind(K) || IsFloatValueKind(K))
    return v ? KindType<K>(1) : KindType<K>(0);
  else if constexpr (K == TValueKind::Currency)
    return v ? Sys::Currency(1) : Sys::Currency();
  else if constexpr (K == TValueKind::BCD)
    return v ? BooleanTrueBcd : Sys::TBcd{};
  else
    return Sys::BoolToStr(v, true);
}

// Collapses the offered value to a Boolean before storing, so the magnitude is lost: an integer 7
// written here reads back through GetAs as 1.
template <TValueKind K>
void TBooleanConversions::SetAs(void* AStorage, KindParam<K> Value) const {
  bool v;
  if constexpr (IsIntegerValueKind(K) || IsFloatValueKind(K)) {
    // Any nonzero number is true, negatives and fractions included: -3 and 0.5 both store true.
    v = Value != 0;
  } else if constexpr (K == TValueKind::Currency) {
    v = Value.Raw() != 0;
  } else if constexpr (K == TValueKind::BCD) {
    v = !Ferrin::BcdIsZero(Value);
  } else {
    // Blanks around the text are trimmed before parsing, but a failure is reported with the
    // untrimmed Value.
    if (!Sys::TryStrToBool(Sys::Trim(Value), v)) CheckConvertStatus(TConvertStatus::csInvalidBooleanValue, Value);
  }
  InternalSetBoolean(AStorage, v);
}

Sys::Variant TBooleanConversions::InternalGetVariant(const void* AStorage) const {
  return Sys::Variant(InternalGetBoolean(AStorage));
}

Sys::String TBooleanConversions::InternalToString(const void* AStorage) const {
  return Sys::BoolToStr(InternalGetBoolean(AStorage), true);
}

// Agrees with CompareValue: two stored Booleans that compare equal also hash equally.
int32_t TBooleanConversions::InternalGetHashCode(const void* AStorage) const {
  return InternalGetBoolean(AStorage) ? 1 : 0;
}

int32_t TBooleanConversions::CompareValue(const void* AStorage, const void* AValue,
                                          TValueUpdaterClass AValueUpdater) const {
  // The other operand is read through its own updater class, so its storage need not be laid out
  // like this one's.
  const bool other = InternalGetOf<TValueKind::Boolean>(AValueUpdater, AValue);
  const bool v = InternalGetBoolean(AStorage);
  if (v == other) return 0;
  // False sorts before true: false against true gives -1.
  return v ? 1 : -1;
}

}  // namespace Detail::ValueUpdater

// GetAs and SetAs are templates defined in this source file, so their instantiations must follow
// the definitions here.
FERRIN_INSTANTIATE_UPDATERS(Boolean)

void RegisterBooleanUpdaters() {
  RegisterUpdaters(DataTypes::Boolean, {UpdaterClass<TBooleanUpdater>(), UpdaterClass<TBooleanNullableUpdater>()});
}

}  // namespace Ferrin
