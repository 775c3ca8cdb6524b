// The integer updaters' conversions to and from the other numeric kinds and
// text, shared by the signed and unsigned families.
#include "Ferrin.ValueUpdater.Integer.h"

#include "Ferrin.Common.DataTypeMap.Bcd.h"
#include "Ferrin.Common.DataTypeMap.Float.h"
#include "Ferrin.Common.DataTypeMap.Integer.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace Detail::ValueUpdater {

// Picks one conversion path per target kind at compile time. Integer targets are cut to width
// without a range check, floating targets are rounded, Currency has three entry points by own
// kind, and BCD and text go through helpers. The final else takes what is left, which is String.
template <TValueKind Own>
template <TValueKind K>
KindType<K> TIntegerConversions<Own>::GetAs(const void* AStorage) const {
  using TWide = std::conditional_t<IsUnsigned, uint64_t, int64_t>;
  // Everything below works on this local copy, except that the text paths read the storage again
  // through InternalToString.
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  // Widening to 64 bits by the own signedness comes before the cut, so a ShortInt of -1 gives Byte
  // 255 and an Int64 of 300 gives Byte 44 (300 - 256). Floating targets are cast straight from the
  // own type and may lose low digits: 16777217 becomes 16777216 as a Single. The order of the
  // Currency tests matters: Int64 and the unsigned kinds are taken out first, so the int32_t cast
  // sees only ShortInt, SmallInt and Integer, which fit it.
  if constexpr (IsIntegerValueKind(K))
    return static_cast<KindType<K>>(static_cast<TWide>(v));
  else if constexpr (IsFloatValueKind(K))
    return static_cast<KindType<K>>(v);
  else if constexpr (K == TValueKind::Currency && Own == TValueKind::Int64)
    return Sys::Currency::FromInt64(v);  // beyond the Currency range: EInvalidOp
  else if constexpr (K == TValueKind::Currency && IsUnsigned)
    return Sys::Currency::FromUInt64(v);  // beyond the Currency range: EInvalidOp
  else if constexpr (K == TValueKind::Currency)
    return Sys::Currency(static_cast<int32_t>(v));
  else if constexpr (K == TValueKind::BCD)
    return ConvertNumeric<Own, K>(v, [&] { return InternalToString(AStorage); });
  else
    return InternalToString(AStorage);
}

// The reverse of GetAs: the offered value is first turned into the own kind, and only then
// written.
template <TValueKind Own>
template <TValueKind K>
void TIntegerConversions<Own>::SetAs(void* AStorage, KindParam<K> Value) const {
  KindType<Own> v;
  // Integer offers are never refused for their size: LongWord 4294967295 becomes Integer -1, and
  // 300 becomes Byte 44. Text, floating, Currency and BCD offers go to the shared converters
  // instead.
  if constexpr (IsIntegerValueKind(K)) {
    // The low bits: unsigned offers widen with zeros, signed ones with their
    // sign, and the cast keeps the own width.
    v = static_cast<KindType<Own>>(Value);
  } else if constexpr (K == TValueKind::String) {
    // The own kind is passed along, so the parse targets the type that is stored and nothing is
    // cut afterwards.
    v = NumericFromText<Own>(Value);
  } else {
    // The offered value's text is built only if the converter calls the lambda. It captures Value
    // by reference, so it must not outlive this call.
    v = ConvertNumeric<K, Own>(Value, [&] { return OfferedText<K>(Value); });
  }
  // The only write to the storage, and the last step: a conversion that raises leaves the old
  // value in place.
  InternalSetOf<Own>(this, AStorage, v);
}

// The value is handed over in its own C++ type, without widening, so that type selects the Variant
// constructor.
template <TValueKind Own>
Sys::Variant TIntegerConversions<Own>::InternalGetVariant(const void* AStorage) const {
  return Sys::Variant(InternalGetOf<Own>(this, AStorage));
}

// Also serves GetAs for String and supplies the text for its BCD conversion.
template <TValueKind Own>
Sys::String TIntegerConversions<Own>::InternalToString(const void* AStorage) const {
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  if constexpr (IsUnsigned)
    return Sys::UIntToStr(v);
  else
    return Sys::IntToStr(static_cast<int64_t>(v));
}

// Eight-byte kinds are folded to 32 bits by HashOf64Bits. Narrower kinds are their own hash, so
// LongWord 4294967295 hashes to -1 and Byte 255 to 255.
template <TValueKind Own>
int32_t TIntegerConversions<Own>::InternalGetHashCode(const void* AStorage) const {
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  if constexpr (sizeof(v) == 8)
    return HashOf64Bits(static_cast<uint64_t>(v));
  else
    return static_cast<int32_t>(v);
}

// The length is the count of decimal digits without the sign: -120 has length 3.
template <TValueKind Own>
int32_t TIntegerConversions<Own>::InternalGetLength(const void* AStorage) const {
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  if constexpr (IsUnsigned) {
    return DecimalDigitCount(v);
  } else {
    // The magnitude as unsigned, so that the smallest Int64 has one.
    const int64_t w = v;
    // Subtracting from zero in uint64_t is defined for every input. For -9223372036854775808 it
    // gives 9223372036854775808, 19 digits, where negating the signed value would overflow.
    return DecimalDigitCount(w < 0 ? 0 - static_cast<uint64_t>(w) : static_cast<uint64_t>(w));
  }
}

// The other updater is asked for its value in this updater's own kind, so both sides have one type
// when they are compared. Any conversion needed happens in that read, before the comparison.
template <TValueKind Own>
int32_t TIntegerConversions<Own>::CompareValue(const void* AStorage, const void* AValue,
                                               TValueUpdaterClass AValueUpdater) const {
  const KindType<Own> w = InternalGetOf<Own>(AValueUpdater, AValue);
  return CompareIntegerValues(InternalGetOf<Own>(this, AStorage), w);
}

// The leaves' slots that call GetAs and SetAs live in the signed and
// unsigned families' sources, so every conversion is instantiated here: an
// explicit instantiation of the class does not cover its member templates.
// Each own kind gets all of TNumericAndTextKinds (its own kind included,
// which the leaves never call but which compiles).
#define FERRIN_INTEGER_CONVERSION(Own, K)                                                                   \
  template KindType<TValueKind::K> TIntegerConversions<TValueKind::Own>::GetAs<TValueKind::K>(const void*) \
      const;                                                                                               \
  template void TIntegerConversions<TValueKind::Own>::SetAs<TValueKind::K>(void*, KindParam<TValueKind::K>) const;
// The first line instantiates the class with its ordinary members; the fourteen after it each add
// one GetAs and SetAs pair. The inner macro brings its own semicolons, so its uses carry none.
#define FERRIN_INTEGER_CONVERSIONS(Own)                                                                      \
  template class TIntegerConversions<TValueKind::Own>;                                                       \
  FERRIN_INTEGER_CONVERSION(Own, Byte)                                                                       \
  FERRIN_INTEGER_CONVERSION(Own, Word)                                                                       \
  FERRIN_INTEGER_CONVERSION(Own, LongWord)                                                                   \
  FERRIN_INTEGER_CONVERSION(Own, UInt64)                                                                     \
  FERRIN_INTEGER_CONVERSION(Own, ShortInt)                                                                   \
  FERRIN_INTEGER_CONVERSION(Own, SmallInt)                                                                   \
  FERRIN_INTEGER_CONVERSION(Own, Integer)                                                                    \
  FERRIN_INTEGER_CONVERSION(Own, Int64)                                                                      \
  FERRIN_INTEGER_CONVERSION(Own, Single)                                                                     \
  FERRIN_INTEGER_CONVERSION(Own, Double)                                                                     \
  FERRIN_INTEGER_CONVERSION(Own, Extended)                                                                   \
  FERRIN_INTEGER_CONVERSION(Own, Currency)                                                                   \
  FERRIN_INTEGER_CONVERSION(Own, BCD)                                                                        \
  FERRIN_INTEGER_CONVERSION(Own, String)

// The comparison is of whole type lists, so a kind added, removed or moved in TNumericAndTextKinds
// stops the build here. It checks only the list spelled out in this assertion: the lines of
// FERRIN_INTEGER_CONVERSIONS must be changed by hand along with it.
static_assert(std::is_same_v<TNumericAndTextKinds,
                             TValueKindList<TValueKind::Byte, TValueKind::Word, TValueKind::LongWord,
                                            TValueKind::UInt64, TValueKind::ShortInt, TValueKind::SmallInt,
                                            TValueKind::Integer, TValueKind::Int64, TValueKind::Single,
                                            TValueKind::Double, TValueKind::Extended, TValueKind::Currency,
                                            TValueKind::BCD, TValueKind::String>>,
              "the instantiation list below must follow TNumericAndTextKinds");

// Eight own kinds by fourteen targets make 112 conversion pairs. These lines have to stay after
// the member definitions, because an explicit instantiation needs the definition in view.
FERRIN_INTEGER_CONVERSIONS(Byte)
FERRIN_INTEGER_CONVERSIONS(Word)
FERRIN_INTEGER_CONVERSIONS(LongWord)
FERRIN_INTEGER_CONVERSIONS(UInt64)
FERRIN_INTEGER_CONVERSIONS(ShortInt)
FERRIN_INTEGER_CONVERSIONS(SmallInt)
FERRIN_INTEGER_CONVERSIONS(Integer)
FERRIN_INTEGER_CONVERSIONS(Int64)

#undef FERRIN_INTEGER_CONVERSIONS
#undef FERRIN_INTEGER_CONVERSION

}  // namespace Detail::ValueUpdater

}  // namespace Ferrin
