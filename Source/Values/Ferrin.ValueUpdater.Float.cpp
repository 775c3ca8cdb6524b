// The floating-point, Currency and BCD updaters: conversions of Single,
// Double, Extended, Currency and TBcd values to and from the other numeric
// kinds and text.
#include "Ferrin.ValueUpdater.Float.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Ferrin.Common.DataTypeMap.Bcd.h"
#include "Ferrin.Common.DataTypeMap.Float.h"
#include "Ferrin.Common.DataTypeMap.Integer.h"
#include "Ferrin.Common.Functions.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace Detail::ValueUpdater::FloatKinds {

// x in the floating kind K: narrowing raises EOverflow when a finite value
// does not fit.
template <TValueKind K>
KindType<K> NarrowTo(Sys::Extended x) {
  if constexpr (K == TValueKind::Single)
    return Sys::ExtendedToSingle(x);
  else if constexpr (K == TValueKind::Double)
    return Sys::ExtendedToDouble(x);
  else
    return x;
}

// The number of decimal digits of the integer part of |x|: 0 below 1, none
// for NaN and infinities. Magnitudes beyond 64 bits are counted from their
// exact decimal form rather than through an integer cast.
int32_t IntegerDigits(Sys::Extended x) {
  if (std::isnan(x) || std::isinf(x)) return NoValueLength;
  const Sys::Extended whole = std::trunc(std::fabs(x));
  if (whole < 1) return 0;
  if (whole < 18446744073709551616.0L) return DecimalDigitCount(static_cast<uint64_t>(whole));
  return std::snprintf(nullptr, 0, "%.0Lf", whole);
}

// A text read as a floating-point number with the process-wide settings; no
// number raises with csInvalidNumericValue. There is no range step: the
// caller narrows, which raises EOverflow past its format.
Sys::Extended FloatFromText(const Sys::String& Text) {
  Sys::Extended x = 0;
  if (!Sys::TryStrToFloat(Sys::Trim(Text), x)) CheckConvertStatus(TConvertStatus::csInvalidNumericValue, Text);
  return x;
}

}  // namespace Detail::ValueUpdater::FloatKinds

namespace Detail::ValueUpdater {

template <TValueKind Own>
template <TValueKind K>
KindType<K> TFloatConversions<Own>::GetAs(const void* AStorage) const {
  using namespace Detail::ValueUpdater::FloatKinds;
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  const auto text = [&] { return InternalToString(AStorage); };
  if constexpr (K == TValueKind::String) {
    return TextOut(AStorage);
  } else if constexpr (Own == TValueKind::BCD) {
    if constexpr (IsIntegerValueKind(K))
      // Through the decimal text: a fraction or a value beyond Int64 raises
      // EConvertError; the width is then cut as between integer kinds.
      return static_cast<KindType<K>>(Sys::StrToInt64(Sys::BcdToStr(v)));
    else if constexpr (IsFloatValueKind(K))
      return NarrowTo<K>(Sys::BcdToDouble(v));
    else  // Currency: beyond its range EConvertError
      return Sys::StrToCurr(Sys::BcdToStr(v));
  } else if constexpr (IsIntegerValueKind(K) || K == TValueKind::BCD) {
    return ConvertNumeric<Own, K>(v, text);
  } else if constexpr (Own == TValueKind::Currency) {
    return NarrowTo<K>(v.ToExtended());
  } else if constexpr (K == TValueKind::Currency) {
    return Sys::Currency::FromExtended(v);  // beyond the Currency range: EInvalidOp
  } else {
    return NarrowTo<K>(static_cast<Sys::Extended>(v));
  }
}

template <TValueKind Own>
template <TValueKind K>
void TFloatConversions<Own>::SetAs(void* AStorage, KindParam<K> Value) const {
  using namespace Detail::ValueUpdater::FloatKinds;
  KindType<Own> v;
  if constexpr (K == TValueKind::String) {
    if constexpr (Own == TValueKind::Double || Own == TValueKind::Extended)
      v = NarrowTo<Own>(FloatFromText(Value));
    else
      v = NumericFromText<Own>(Value);  // Single within +-3.4e38; Currency and TBcd by the BCD parse
  } else if constexpr (Own == TValueKind::BCD) {
    if constexpr (IsUnsignedValueKind(K))
      v = Sys::StrToBcd(Sys::UIntToStr(static_cast<uint64_t>(Value)));
    else if constexpr (IsIntegerValueKind(K))
      v = Sys::StrToBcd(Sys::IntToStr(static_cast<int64_t>(Value)));
    else if constexpr (IsFloatValueKind(K))
      v = Sys::DoubleToBcd(NarrowTo<TValueKind::Double>(static_cast<Sys::Extended>(Value)));
    else  // Currency
      v = Sys::StrToBcd(Sys::CurrToStr(Value));
  } else if constexpr (K == TValueKind::BCD) {
    v = ConvertNumeric<K, Own>(Value, [&] { return OfferedText<K>(Value); });
  } else if constexpr (Own == TValueKind::Currency) {
    if constexpr (IsUnsignedValueKind(K))
      v = Sys::Currency::FromUInt64(Value);  // beyond the Currency range: EInvalidOp
    else if constexpr (IsIntegerValueKind(K))
      v = Sys::Currency::FromInt64(Value);
    else
      v = Sys::Currency::FromExtended(Value);
  } else if constexpr (K == TValueKind::Currency) {
    v = NarrowTo<Own>(Value.ToExtended());
  } else {
    v = NarrowTo<Own>(static_cast<Sys::Extended>(Value));
  }
  InternalSetOf<Own>(this, AStorage, v);
}

template <TValueKind Own>
Sys::String TFloatConversions<Own>::TextOut(const void* AStorage) const {
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  Sys::String text;
  if constexpr (Own == TValueKind::Currency)
    text = Sys::CurrToStr(v);  // exact, independent of floating point
  else if constexpr (Own == TValueKind::BCD)
    text = Sys::BcdToStr(v);
  else
    text = Sys::FloatToStr(static_cast<Sys::Extended>(v));
  const TConvertStatus status = NumberTextStatus(text);
  if (status != TConvertStatus::csSuccess) CheckConvertStatus(status, text);
  return text;
}

template <TValueKind Own>
Sys::Variant TFloatConversions<Own>::InternalGetVariant(const void* AStorage) const {
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  if constexpr (Own == TValueKind::Currency)
    return Sys::Variant(v);
  else if constexpr (Own == TValueKind::BCD)
    return Sys::VarFMTBcdCreate(v);
  else
    return Sys::Variant(Detail::ValueUpdater::FloatKinds::NarrowTo<TValueKind::Double>(v));
}

template <TValueKind Own>
Sys::String TFloatConversions<Own>::InternalToString(const void* AStorage) const {
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  if constexpr (Own == TValueKind::Currency)
    return Sys::FloatToStr(v.ToExtended());
  else if constexpr (Own == TValueKind::BCD)
    return Sys::BcdToStr(v);
  else
    return Sys::FloatToStr(static_cast<Sys::Extended>(v));
}

template <TValueKind Own>
int32_t TFloatConversions<Own>::InternalGetHashCode(const void* AStorage) const {
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  if constexpr (Own == TValueKind::Single) {
    int32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
  } else if constexpr (Own == TValueKind::Double) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return HashOf64Bits(bits);
  } else if constexpr (Own == TValueKind::Extended) {
    // The significand only: the sign and exponent word does not enter.
    unsigned char bytes[Sys::ExtendedSize];
    Sys::ExtendedToBytes(v, bytes);
    uint64_t significand;
    std::memcpy(&significand, bytes, sizeof significand);
    return HashOf64Bits(significand);
  } else if constexpr (Own == TValueKind::Currency) {
    return HashOf64Bits(static_cast<uint64_t>(v.Raw()));
  } else {
    return HashBuffer(&v, static_cast<int32_t>(sizeof v), 0);
  }
}

template <TValueKind Own>
int32_t TFloatConversions<Own>::InternalGetLength(const void* AStorage) const {
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  if constexpr (Own == TValueKind::BCD) {
    return Sys::BcdPrecision(v);
  } else if constexpr (Own == TValueKind::Currency) {
    const int64_t whole = v.Trunc();
    return Detail::ValueUpdater::FloatKinds::IntegerDigits(static_cast<Sys::Extended>(whole));
  } else {
    return Detail::ValueUpdater::FloatKinds::IntegerDigits(static_cast<Sys::Extended>(v));
  }
}

template <TValueKind Own>
int32_t TFloatConversions<Own>::CompareValue(const void* AStorage, const void* AValue,
                                             TValueUpdaterClass AValueUpdater) const {
  const KindType<Own> w = InternalGetOf<Own>(AValueUpdater, AValue);
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  if constexpr (Own == TValueKind::BCD) {
    return Sys::BcdCompare(v, w);
  } else if constexpr (Own == TValueKind::Currency) {
    return CompareOrdered(v, w);
  } else {
    // Absolute tolerances: the Single nearest to 0.0001, the Double nearest
    // to 1e-12.
    const Sys::Extended tolerance =
        Own == TValueKind::Single ? static_cast<Sys::Extended>(0.0001f) : static_cast<Sys::Extended>(1e-12);
    const Sys::Extended a = v;
    const Sys::Extended b = w;
    if (std::fabs(a - b) <= tolerance) return 0;
    return a < b ? -1 : 1;
  }
}

template class TFloatConversions<TValueKind::Single>;
template class TFloatConversions<TValueKind::Double>;
template class TFloatConversions<TValueKind::Extended>;
template class TFloatConversions<TValueKind::Currency>;
template class TFloatConversions<TValueKind::BCD>;

}  // namespace Detail::ValueUpdater

FERRIN_INSTANTIATE_UPDATERS(Single)
FERRIN_INSTANTIATE_UPDATERS(Double)
FERRIN_INSTANTIATE_UPDATERS(Extended)
FERRIN_INSTANTIATE_UPDATERS(Currency)
FERRIN_INSTANTIATE_UPDATERS(Bcd)

void RegisterFloatUpdaters() {
  RegisterUpdaters(DataTypes::Single, {UpdaterClass<TSingleUpdater>(), UpdaterClass<TSingleNullableUpdater>()});
  RegisterUpdaters(DataTypes::Double, {UpdaterClass<TDoubleUpdater>(), UpdaterClass<TDoubleNullableUpdater>()});
  RegisterUpdaters(DataTypes::Extended,
                   {UpdaterClass<TExtendedUpdater>(), UpdaterClass<TExtendedNullableUpdater>()});
  RegisterUpdaters(DataTypes::Currency,
                   {UpdaterClass<TCurrencyUpdater>(), UpdaterClass<TCurrencyNullableUpdater>()});
  RegisterUpdaters(DataTypes::BCD, {UpdaterClass<TBcdUpdater>(), UpdaterClass<TBcdNullableUpdater>()});
}

}  // namespace Ferrin
