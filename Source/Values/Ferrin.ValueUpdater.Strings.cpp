// The text updaters: conversions of String, AnsiString and WideString values
// to and from the numeric kinds, Booleans (WideString) and each other, and
// the linguistic comparison of texts.
#include "Ferrin.ValueUpdater.Strings.h"

#include <cstring>

#include "Ferrin.Common.DataTypeMap.String.h"
#include "Sys.CodePages.h"
#include "Sys.Format.h"
#include "Sys.Numbers.h"

namespace Ferrin {

namespace Detail::ValueUpdater {

namespace TextUpdater {

// Any text kind as a String, and a String as any text kind (ANSI in the
// process code page).
template <TValueKind K>
Sys::String TextToString(const KindType<K>& v) {
  // The last branch takes every remaining kind for AnsiString, so K must be one of the three text
  // kinds.
  if constexpr (K == TValueKind::String)
    return v;
  else if constexpr (K == TValueKind::WideString)
    return v.ToString();
  else
    return Sys::AnsiToString(v);
}
template <TValueKind K>
KindType<K> TextFromString(const Sys::String& s) {
  // A character that the process code page cannot represent does not survive the conversion to
  // AnsiString.
  if constexpr (K == TValueKind::String)
    return s;
  else if constexpr (K == TValueKind::WideString)
    return Sys::WideString(s);
  else
    return Sys::StringToAnsi(s.View());
}

// The text of an offered value of kind K.
template <TValueKind K>
Sys::String NumberText(KindParam<K> Value) {
  // The unsigned kinds are tested before the general integer branch, because its cast to int64_t
  // would turn a UInt64 of 9223372036854775808 into a negative number. The last branch takes
  // whatever is left as BCD.
  if constexpr (K == TValueKind::Boolean)
    return Sys::BoolToStr(Value, true);
  else if constexpr (IsUnsignedValueKind(K))
    return Sys::UIntToStr(Value);
  else if constexpr (IsIntegerValueKind(K))
    return Sys::IntToStr(static_cast<int64_t>(Value));
  else if constexpr (IsFloatValueKind(K))
    return Sys::FloatToStr(static_cast<long double>(Value));
  else if constexpr (K == TValueKind::Currency)
    return Sys::CurrToStr(Value);
  else
    return Sys::BcdToStr(Value);
}

}  // namespace TextUpdater

// Reads the block's own text once and converts it to K: text kinds go through String, Booleans and
// numbers through the text parser. A parse that does not succeed is handed to CheckConvertStatus
// together with the text.
template <TValueKind Own>
template <TValueKind K>
KindType<K> TTextConversions<Own>::GetAs(const void* AStorage) const {
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  // With String and WideString on the two sides the inner test compares false with false and
  // holds, so the text is only rewrapped. With AnsiString on one side only, the text passes
  // through the process code page.
  if constexpr (K == TValueKind::String || K == TValueKind::AnsiString || K == TValueKind::WideString) {
    if constexpr ((Own == TValueKind::AnsiString) == (K == TValueKind::AnsiString))
      return KindType<K>(TextUpdater::TextToString<Own>(v));  // UTF-16 both: the same text
    else
      return TextUpdater::TextFromString<K>(TextUpdater::TextToString<Own>(v));
  } else if constexpr (K == TValueKind::Boolean) {
    const Sys::String text = TextUpdater::TextToString<Own>(v);
    // The parser writes its result as raw bytes through ci.Dest, and TKindStorage reads them back
    // in the layout of the same data kind. The status is dealt with before that read.
    alignas(8) unsigned char dest[sizeof(int64_t)] = {};
    TConvertInfo ci;
    ci.Dest = dest;
    const TConvertStatus status = TStringConverters::ParseText(TDataKind::Bool, ci, text);
    if (status != TConvertStatus::csSuccess) CheckConvertStatus(status, text);
    return static_cast<bool>(TKindStorage<TDataKind::Bool>::Read(dest));
  } else {
    return NumericFromText<K>(TextUpdater::TextToString<Own>(v));
  }
}

template <TValueKind Own>
template <TValueKind K>
void TTextConversions<Own>::SetAs(void* AStorage, KindParam<K> Value) const {
  Sys::String text;
  if constexpr (K == TValueKind::String || K == TValueKind::AnsiString || K == TValueKind::WideString) {
    text = TextUpdater::TextToString<K>(Value);
  } else {
    // Numbers are rendered first and then checked for length. Only the kinds with a fraction need
    // the check; an integer has at most 20 characters and a Boolean is a single word.
    text = TextUpdater::NumberText<K>(Value);
    if constexpr (IsFloatValueKind(K) || K == TValueKind::Currency || K == TValueKind::BCD) {
      const TConvertStatus status = NumberTextStatus(text);
      if (status != TConvertStatus::csSuccess) CheckConvertStatus(status, OfferedText<K>(Value));
    }
  }
  // The block is written last, so an exception from the steps above leaves its old text in place.
  InternalSetOf<Own>(this, AStorage, TextUpdater::TextFromString<Own>(text));
}

template <TValueKind Own>
Sys::Variant TTextConversions<Own>::InternalGetVariant(const void* AStorage) const {
  return Sys::Variant(InternalGetOf<Own>(this, AStorage));
}

template <TValueKind Own>
Sys::String TTextConversions<Own>::InternalToString(const void* AStorage) const {
  return TextUpdater::TextToString<Own>(InternalGetOf<Own>(this, AStorage));
}

// These lines instantiate the ordinary members only. GetAs and SetAs are templates themselves and
// are instantiated for a kind K where they are used with it.
template class TTextConversions<TValueKind::String>;
template class TTextConversions<TValueKind::AnsiString>;
template class TTextConversions<TValueKind::WideString>;

// The collation decides; where it calls two different texts equal, their
// code units decide, so that equal values always hash alike.
int32_t CompareTextValues(const Sys::String& A, const Sys::String& B) {
  const int r = Sys::LocaleCompare(A.View(), B.View());
  // The result is reduced to -1 or 1, whatever magnitude the collation returns.
  if (r != 0) return r < 0 ? -1 : 1;
  return CompareOrdered(A.View(), B.View());
}

int32_t CompareAnsiTextValues(const Sys::AnsiString& A, const Sys::AnsiString& B) {
  const int r = Sys::LocaleCompare(A, B, {Sys::TLocaleCompare::lcStringSort});
  if (r != 0) return r < 0 ? -1 : 1;
  // Breaks a tie of the collation by bytes: first over the length both texts share, then by size.
  // If the first 2 bytes agree and the sizes are 2 and 3, memcmp gives 0 and the sizes decide.
  // With an empty text n is 0 and memcmp is skipped.
  const std::size_t n = std::min(A.size(), B.size());
  const int o = n ? std::memcmp(A.c_str(), B.c_str(), n) : 0;
  if (o != 0) return o < 0 ? -1 : 1;
  return CompareOrdered(A.size(), B.size());
}

}  // namespace Detail::ValueUpdater

FERRIN_INSTANTIATE_CONTENT_UPDATERS(String)
FERRIN_INSTANTIATE_CONTENT_UPDATERS(AnsiString)
FERRIN_INSTANTIATE_CONTENT_UPDATERS(WideString)

void RegisterStringUpdaters() {
  // The third entry is the updater that takes an empty text for null. GetUpdater returns it when
  // the block can be null and ANullableUpdater is false.
  RegisterUpdaters(DataTypes::String, {UpdaterClass<TStringUpdater>(), UpdaterClass<TStringNullableUpdater>(),
                                       UpdaterClass<TStringEmptyAsNullUpdater>()});
  RegisterUpdaters(DataTypes::AnsiString,
                   {UpdaterClass<TAnsiStringUpdater>(), UpdaterClass<TAnsiStringNullableUpdater>(),
                    UpdaterClass<TAnsiStringEmptyAsNullUpdater>()});
  RegisterUpdaters(DataTypes::WideString,
                   {UpdaterClass<TWideStringUpdater>(), UpdaterClass<TWideStringNullableUpdater>(),
                    UpdaterClass<TWideStringEmptyAsNullUpdater>()});
}

}  // namespace Ferrin
