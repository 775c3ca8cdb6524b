// Comparing field values of the record store, for sorting, locating, ranges
// and master/detail links: CompareFields (one field of two records),
// CompareFieldValue (a value against a record's field) and CompareValues,
// which knows every store code. Texts compare with the process collation
// (string sort) or by code unit; numbers, dates and time stamps compare
// without conversion, with the process-wide tolerances.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "Ferrin.Common.TimeStamp.h"
#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexMemData.Convert.h"
#include "Ferrin.Common.VexMemData.Private.h"
#include "Ferrin.Common.VexMemData.h"
#include "Ferrin.Common.VexMemUtils.h"
#include "Sys.CodePages.h"
#include "Sys.DateUtils.h"
#include "Sys.FmtBcd.h"
#include "Sys.Format.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"

namespace Ferrin {

// Orders two field values as negative, 0 or positive, the value on the left and the record's data
// on the right. CompareFields reads the first record's field, settles nulls and hands the rest to
// CompareFieldValue, which fetches the other record's field and calls CompareValues. That method
// branches on the value's type code, not the data's, so the value decides how the data bytes are
// read. Text values pull other data types up to text, while numeric and date codes expect data of
// a matching layout. Nulls must be settled before CompareFieldValue, since it ignores the null
// flag it receives. The three tolerances are shared by the whole process, so changing one alters
// sorting and locating alike.
double SingleCompareTolerance = 0;
// At 0 the tolerance test is skipped and doubles must match exactly; this also serves sdtExtended
// and sdtCurrency values.
double DoubleCompareTolerance = 0;
// Date values count in days, so 1.15e-8 x 86,400 s is about 0.99 ms: moments closer than that
// compare as equal despite rounding in the double.
double DateTimeCompareTolerance = 1.15e-8;

namespace Detail::VexMemCompare {

using VexMemData::Load;
using VexMemData::ReadRef;
using TOpt = TCompareOption;

// Compares instead of subtracting, because a difference could overflow for int32_t extremes or
// wrap for unsigned types: Sign(1u, 2u) is -1, where 1u - 2u would be a huge positive number.
template <class T>
int Sign(const T& a, const T& b) noexcept {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Reduces a result of which only the sign is defined, such as that of memcmp, to -1, 0 or 1.
int Clamp(int c) noexcept { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// The tolerance goes first and includes its limit: 1.0 against 1.000000005 with 1.15e-8 gives 0.
// Outside it, or with a tolerance of 0, the plain order decides.
int Floats(double value, double data, double tolerance) noexcept {
  if (tolerance > 0 && std::fabs(value - data) <= tolerance) return 0;
  return Sign(value, data);
}

// Only case folding is carried over. The ordinal option and the two partial ones have no
// counterpart here, so callers must deal with them before they reach the locale comparison.
Sys::TLocaleCompareOptions LocaleOptions(TCompareOptions o) {
  Sys::TLocaleCompareOptions r{Sys::TLocaleCompare::lcStringSort};
  if (o.Contains(TOpt::coCaseInsensitive)) r.Include(Sys::TLocaleCompare::lcIgnoreCase);
  return r;
}

// Bytes compare as unsigned values over the common length, then the shorter one is lower: "ab"
// against "abc" ties over 2 bytes and 2 < 3 gives -1.
int OrdinalBytes(std::string_view a, std::string_view b) noexcept {
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return c != 0 ? Clamp(c) : Sign(a.size(), b.size());
}

// Goes by 16-bit unit, not by code point, so a surrogate pair sorts below the characters U+E000 to
// U+FFFF.
int OrdinalUnits(std::u16string_view a, std::u16string_view b) noexcept { return Clamp(a.compare(b)); }

// ANSI text as UTF-16 in stack room when it fits: the direct comparison
// builds no strings.
class TWidened {
 public:
  // Takes n bytes without needing a terminator. The finished view points into this object's own
  // storage, so it must not outlive the object.
  TWidened(const char* p, int n) {
    // Up to 128 bytes go to the stack buffer; from 129 on the string is sized first and its memory
    // used instead.
    char16_t* out = n <= Room ? FBuf : (FSpill.resize(static_cast<std::size_t>(n)), FSpill.data());
    bool ascii = true;
    // Stops at the first byte of 0x80 or above; only pure ASCII can be widened byte by byte
    // without asking the code page.
    for (int i = 0; i < n && ascii; ++i) ascii = static_cast<uint8_t>(p[i]) < 0x80;
    if (ascii) {
      for (int i = 0; i < n; ++i) out[i] = static_cast<char16_t>(p[i]);
      FView = std::u16string_view(out, static_cast<std::size_t>(n));
      return;
    }
    // Short text has only the stack buffer so far, so the string gets its room here; for long text
    // the size is already right.
    FSpill.resize(static_cast<std::size_t>(n));
    // One unit of room per byte is offered. In a multi-byte code page several bytes can form one
    // unit, so the view is cut to the count returned rather than to n.
    const int units = Sys::CodePageToUnicode(Sys::AnsiCodePage(), p, n, FSpill.data(), n);
    FView = std::u16string_view(FSpill.data(), static_cast<std::size_t>(units));
  }
  // A copied view would still point into the source object's buffer, so copying is ruled out.
  TWidened(const TWidened&) = delete;
  TWidened& operator=(const TWidened&) = delete;
  std::u16string_view View() const noexcept { return FView; }

 private:
  static constexpr int Room = 128;
  char16_t FBuf[Room];
  std::u16string FSpill;
  std::u16string_view FView;
};

// The zero-terminated ANSI texts of two text fields, whole.
int DirectAnsi(const char* value, const char* data, TCompareOptions o) {
  // A heap slot without a string gives nil, which counts as empty text and keeps strlen and the
  // views off a null pointer.
  if (!value) value = "";
  if (!data) data = "";
  // Ordinal comparison works on the raw bytes, so it leaves before the widening is paid for.
  if (o.Contains(TOpt::coOrdinalCompare)) return OrdinalBytes(value, data);
  const TWidened v(value, static_cast<int>(std::strlen(value)));
  const TWidened d(data, static_cast<int>(std::strlen(data)));
  return Sys::LocaleCompare(v.View(), d.View(), LocaleOptions(o));
}

// Works from explicit lengths, unlike DirectAnsi, so it can take a prefix cut out of a longer
// text.
int FullAnsi(std::string_view value, std::string_view data, TCompareOptions o) {
  if (o.Contains(TOpt::coOrdinalCompare)) return OrdinalBytes(value, data);
  return Sys::LocaleCompare(Sys::AnsiString(value), Sys::AnsiString(data), LocaleOptions(o));
}

int FullWide(std::u16string_view value, std::u16string_view data, TCompareOptions o) {
  if (o.Contains(TOpt::coOrdinalCompare)) return OrdinalUnits(value, data);
  return Sys::LocaleCompare(value, data, LocaleOptions(o));
}

// The upper-casing routine takes UTF-16, hence the way there and back through the ANSI code page.
Sys::AnsiString UpperAnsi(const Sys::AnsiString& s) {
  return Sys::StringToAnsi(Sys::AnsiUpperCase(Sys::AnsiToString(s)).View());
}

// The text comparison with the options: containment, prefix, or whole. An
// empty value is contained in nothing; as a prefix it is compared over the
// data's own length (ANSI) or over none (wide, so it matches every text).
int AnsiByOptions(const Sys::AnsiString& value, const Sys::AnsiString& data, TCompareOptions o) {
  // Containment wins when both partial options are set. It yields only 0 for found and 1 for not
  // found, so the result cannot be used for ordering. The search is by exact bytes, after
  // upper-casing both sides if case is ignored.
  if (o.Contains(TOpt::coPartialCompare)) {
    const bool ci = o.Contains(TOpt::coCaseInsensitive);
    const Sys::AnsiString v = ci ? UpperAnsi(value) : value;
    const Sys::AnsiString d = ci ? UpperAnsi(data) : data;
    return !v.IsEmpty() && d.View().find(v.View()) != std::string_view::npos ? 0 : 1;
  }
  if (o.Contains(TOpt::coPartialKey)) {
    // Value "ab" against "abcd" gives a key of 2 and compares "ab" with "ab", so 0. An empty value
    // takes the data's whole length, so it matches only empty data.
    const std::size_t key = value.IsEmpty() ? data.size() : value.size();
    // Data shorter than the key cannot begin with it and yields 1 without a look at its
    // characters.
    if (data.size() < key) return 1;
    return FullAnsi(value.View(), data.View().substr(0, key), o);
  }
  return FullAnsi(value.View(), data.View(), o);
}

int WideByOptions(const Sys::String& value, const Sys::String& data, TCompareOptions o) {
  if (o.Contains(TOpt::coPartialCompare)) {
    const bool ci = o.Contains(TOpt::coCaseInsensitive);
    const Sys::String v = ci ? Sys::AnsiUpperCase(value) : value;
    const Sys::String d = ci ? Sys::AnsiUpperCase(data) : data;
    // Pos counts from 1, so any result above 0 is a match; as in the ANSI form the outcome says
    // found or not, never lower.
    return Sys::Pos(v, d) > 0 ? 0 : 1;
  }
  if (o.Contains(TOpt::coPartialKey)) {
    // An empty value passes this test and then compares two empty texts, giving 0 for any data.
    if (data.size() < value.size()) return 1;
    return FullWide(value.View(), data.View().substr(0, value.size()), o);
  }
  return FullWide(value.View(), data.View(), o);
}

// The characters of a text slot: in place, or behind the heap reference.
inline const char* AnsiChars(const void* buf, StoreDataType dt) noexcept {
  // The result may be nil when a heap slot holds no string, so callers check it. A GUID code also
  // comes through here and is read in place.
  return static_cast<const char*>(dt == sdtHeapString ? ReadRef(buf) : buf);
}
inline const char16_t* WideChars(const void* buf, StoreDataType dt) noexcept {
  return static_cast<const char16_t*>(dt == sdtHeapWideString ? ReadRef(buf) : buf);
}
inline const uint8_t* ByteData(const void* buf, StoreDataType dt) noexcept {
  return static_cast<const uint8_t*>(dt == sdtHeapVarBytes ? ReadRef(buf) : buf);
}

// Uses the length as given and does not look for a terminator; nil or length 0 gives an empty
// string.
Sys::AnsiString AnsiText(const char* p, uint16_t len, bool trim) {
  if (!p || len == 0) return {};
  return trim ? TrimTrailingBlanksToStr(p, len) : Sys::AnsiString(p, len);
}

// The length counts 16-bit units, not bytes.
Sys::String WideText(const char16_t* p, uint16_t len, bool trim) {
  if (!p || len == 0) return {};
  return trim ? TrimTrailingBlanksToWideStr(p, len) : Sys::String(std::u16string_view(p, len));
}

// The slot keeps an untyped address, so it is first taken as the shared base class and only then
// cast down. The caller gets a borrowed pointer, nil for an empty slot, and must not release it.
TBlob* BlobAt(const void* buf) noexcept { return static_cast<TBlob*>(static_cast<TSharedObject*>(ReadRef(buf))); }

[[noreturn]] void CannotConvert() { throw Sys::EConvertError(VexMemData::SCannotConvertType); }

// The text of a value whose code has no text of its own: numbers, dates,
// time stamps, variants. Other codes cannot be shown.
Sys::String FormattedText(const void* data, StoreDataType dt) {
  switch (dt) {
    case sdtShortInt: return Sys::IntToStr(int32_t{Load<int8_t>(data)});
    case sdtSmallInt: return Sys::IntToStr(int32_t{Load<int16_t>(data)});
    case sdtInteger: return Sys::IntToStr(Load<int32_t>(data));
    case sdtInt64: return Sys::IntToStr(Load<int64_t>(data));
    case sdtByte: return Sys::IntToStr(int32_t{Load<uint8_t>(data)});
    case sdtWord: return Sys::IntToStr(int32_t{Load<uint16_t>(data)});
    // Widened to 64 bits because 4,294,967,295 would turn into -1 as a signed 32-bit number.
    case sdtLongWord: return Sys::IntToStr(int64_t{Load<uint32_t>(data)});
    case sdtUInt64: return Sys::UIntToStr(Load<uint64_t>(data));
    case sdtSingle: return Sys::FloatToStr(Load<float>(data));
    case sdtFloat:
    // An sdtCurrency slot holds a double here, unlike sdtBCD, which holds a scaled 64-bit integer.
    case sdtCurrency: return Sys::FloatToStr(Load<double>(data));
    case sdtExtended: {
      Sys::Extended x = 0;
      // Copies just the 10 bytes of the stored number, as the slot need not hold more; the
      // variable starts at 0 so that it is defined beyond them.
      std::memcpy(&x, data, 10);
      return Sys::FloatToStr(x);
    }
    // The raw integer counts ten-thousandths: 12345 stands for 1.2345.
    case sdtBCD: return Sys::CurrToStr(Sys::Currency::FromRaw(Load<int64_t>(data)));
    case sdtFMTBCD: return Sys::BcdToStr(Load<Sys::TBcd>(data));
    case sdtDate: return Sys::DateToStr(Sys::TDateTime(Load<double>(data)));
    case sdtTime: return Sys::TimeToStr(Sys::TDateTime(Load<double>(data)));
    case sdtDateTime: return Sys::DateTimeToStr(Sys::TDateTime(Load<double>(data)));
    case sdtSQLTimeStamp: {
      const auto ts = Load<Sys::TSQLTimeStamp>(data);
      const Sys::TFormatSettings& fs = Sys::FormatSettings();
      Sys::String text = FormatSQLTimeStamp(fs.ShortDateFormat + u" " + fs.LongTimeFormat, ts, fs);
      if (ts.Fractions != 0)
        text = text + Sys::String(std::u16string_view(&fs.DecimalSeparator, 1)) + Sys::IntToStr(int64_t{ts.Fractions});
      return text;
    }
    case sdtVariant: {
      auto* holder = static_cast<TVariantObject*>(static_cast<TSharedObject*>(ReadRef(data)));
      // A variant slot without a holder object reads as empty text.
      return holder ? Sys::VarToStr(holder->Value()) : Sys::String();
    }
    // Codes not listed, among them sdtBoolean and the byte codes, raise the conversion error
    // instead of comparing as some made-up text.
    default: CannotConvert();
  }
}

// The field data as text for the ANSI and the wide comparison.
Sys::AnsiString AnsiDataText(TDataClass store, const void* data, uint16_t len, StoreDataType dt, bool trim) {
  switch (dt) {
    case sdtString:
    case sdtHeapString: return AnsiText(AnsiChars(data, dt), len, trim);
    // GUID text keeps its full length whatever the trim setting says.
    case sdtGuid: return AnsiText(static_cast<const char*>(data), len, false);
    case sdtWideString:
    case sdtHeapWideString: return Sys::StringToAnsi(WideText(WideChars(data, dt), len, trim).View());
    default:
      // Blob codes are known only to the store class, so they cannot be case labels. They must be
      // tested before FormattedText, which would raise for them.
      if (store->IsBlobDataType(dt)) {
        TBlob* blob = BlobAt(data);
        return blob ? blob->AsAnsiString() : Sys::AnsiString();
      }
      return Sys::StringToAnsi(FormattedText(data, dt).View());
  }
}

Sys::String WideDataText(TDataClass store, const void* data, uint16_t len, StoreDataType dt, bool trim) {
  switch (dt) {
    case sdtString:
    case sdtHeapString: return Sys::AnsiToString(AnsiText(AnsiChars(data, dt), len, trim));
    case sdtWideString:
    case sdtHeapWideString: return WideText(WideChars(data, dt), len, trim);
    // A GUID slot has a text form only in the ANSI comparison; a wide value against it raises the
    // conversion error.
    case sdtGuid: CannotConvert();
    default:
      if (store->IsBlobDataType(dt)) {
        TBlob* blob = BlobAt(data);
        return blob ? blob->AsString() : Sys::String();
      }
      return FormattedText(data, dt);
  }
}

// Byte values. Without partial options the common prefix decides, then the
// length; a partial key must begin the data, a partial value occur in it.
int Bytes(const uint8_t* value, std::size_t valueLen, const uint8_t* data, std::size_t dataLen,
          TCompareOptions o) noexcept {
  // A nil pointer counts as no bytes, whatever length comes with it.
  const auto v = std::string_view(reinterpret_cast<const char*>(value), value ? valueLen : 0);
  const auto d = std::string_view(reinterpret_cast<const char*>(data), data ? dataLen : 0);
  if (o.Contains(TOpt::coPartialCompare)) {
    if (d.size() < v.size()) return 1;
    // An empty value is found at position 0 and so matches, unlike the text comparisons, where it
    // is contained in nothing.
    return d.find(v) != std::string_view::npos ? 0 : 1;
  }
  if (o.Contains(TOpt::coPartialKey)) {
    if (d.size() < v.size()) return 1;
    // Value {1, 2} against {1, 2, 3} compares two bytes and gives 0; when the prefixes differ the
    // result still tells lower from higher.
    return OrdinalBytes(v, d.substr(0, v.size()));
  }
  return OrdinalBytes(v, d);
}

bool IsByteArray(const Sys::Variant& v) noexcept { return v.VType() == (Sys::varArray | Sys::varByte); }

// The numeric kinds the variant comparison takes as one family.
bool IsComparableNumber(Sys::TVarType vt) noexcept {
  // Dates, Booleans and strings are left out, so such a value meeting a number is settled by the
  // later rules of Variants.
  switch (vt) {
    case Sys::varSmallint:
    case Sys::varInteger:
    case Sys::varSingle:
    case Sys::varDouble:
    case Sys::varCurrency:
    case Sys::varDecimal:
    case Sys::varShortInt:
    case Sys::varByte:
    case Sys::varWord:
    case Sys::varLongWord:
    case Sys::varInt64: return true;
    default: return false;
  }
}

int Variants(const Sys::Variant& value, const Sys::Variant& data, TCompareOptions o) {
  // Arrays are settled before the general variant comparison below. A null sorts below an array,
  // and an array against any other type is ordered by type code.
  if (IsByteArray(value) || IsByteArray(data)) {
    if (value.IsNull() && data.IsNull()) return 0;
    if (data.IsNull()) return 1;
    if (value.IsNull()) return -1;
    if (value.VType() != data.VType()) return value.VType() > data.VType() ? 1 : -1;
    const Sys::TBytes v = Sys::VarArrayToBytes(value);
    const Sys::TBytes d = Sys::VarArrayToBytes(data);
    // Length decides before content, the reverse of Bytes: {9} sorts below {1, 1}. Only arrays of
    // equal length reach the byte comparison.
    if (v.Length() != d.Length()) return v.Length() > d.Length() ? 1 : -1;
    return Bytes(v.Data(), static_cast<std::size_t>(v.Length()), d.Data(), static_cast<std::size_t>(d.Length()), o);
  }
  if (value.VType() == data.VType() || (IsComparableNumber(value.VType()) && IsComparableNumber(data.VType()))) {
    switch (Sys::VarCompareValue(value, data)) {
      case Sys::TVariantRelationship::vrLessThan: return -1;
      case Sys::TVariantRelationship::vrGreaterThan: return 1;
      default: return 0;
    }
  }
  // One string side is enough to compare both as ANSI text, with the partial and case options
  // applied.
  if (Sys::VarIsStr(value) || Sys::VarIsStr(data))
    return AnsiByOptions(Sys::StringToAnsi(Sys::VarToStr(value).View()), Sys::StringToAnsi(Sys::VarToStr(data).View()),
                         o);
  // Unrelated types fall back to their type codes, which keeps the order consistent. Equal types
  // were handled above, so this never gives 0: Null (1) against Integer (3) yields -1.
  return data.VType() < value.VType() ? 1 : -1;
}

// The variant a variant slot holds (Empty without a holder); any other code
// gives its value as a variant.
Sys::Variant HeldVariant(TData* store, const void* buf, uint16_t len, StoreDataType dt) {
  if (dt == sdtVariant) {
    auto* holder = static_cast<TVariantObject*>(static_cast<TSharedObject*>(ReadRef(buf)));
    return holder ? holder->Value() : Sys::Variant();
  }
  Sys::Variant v;
  store->GetDataAsVariant(buf, len, dt, sdtUnknown, false, v, false);
  return v;
}

}  // namespace Detail::VexMemCompare

namespace VMCmp = Detail::VexMemCompare;

// ---------------------------------------------------------------- records

int TData::CompareFields(void* RecBuf1, void* RecBuf2, const TFieldDesc* FieldDesc, TCompareOptions Options,
                         bool Mapped) {
  uint16_t len;
  StoreDataType dt = FieldDesc->DataType();
  bool fixed = FieldDesc->Fixed(), blank1, native = true;
  // Mapping may change length, type and fixed flag along with the buffer, so the type passed on
  // below is the one set here, not the field's own.
  uint8_t* buf = Mapped ? GetMappedFieldBuf(RecBuf1, FieldDesc, len, dt, fixed, blank1, native)
                        : GetFieldBuf(RecBuf1, FieldDesc, len, blank1, native);
  // Declared ahead of the first return so that its destructor runs on each way out, and after the
  // buffer's last use in the final call.
  Detail::VexMemData::TMappedBuffer owner{buf, native};
  // Only the null state of the second record is needed here; CompareFieldValue fetches its buffer.
  const bool blank2 = GetNull(FieldDesc, RecBuf2);
  const bool invert = Options.Contains(TCompareOption::coInvertNullOrder);
  if (blank1 || blank2) {
    if (blank1 && blank2) return 0;
    // A null normally sorts first: blank1 true with invert false gives -1. With inversion true !=
    // true is false and gives 1, so the null moves to the end. A null in the second record mirrors
    // both cases.
    return (blank1 != invert) ? -1 : 1;
  }
  return CompareFieldValue(buf, len, dt, FieldDesc, RecBuf2, Options, Mapped);
}

// With Mapped set, the value must already be in the mapped form, because only the record's side is
// converted here.
int TData::CompareFieldValue(const void* ValuePtr, uint16_t ValueLen, StoreDataType ValueType,
                             const TFieldDesc* FieldDesc, void* RecBuf, TCompareOptions Options, bool Mapped) {
  uint16_t len;
  StoreDataType dt = FieldDesc->DataType();
  bool fixed = FieldDesc->Fixed(), blank, native;
  // The buffer is taken whatever the null flag says: callers handle nulls.
  uint8_t* buf = GetFieldBuf(RecBuf, FieldDesc, len, blank, native);
  // Overwrites length, type and fixed flag too, so CompareValues sees a description that fits the
  // converted buffer.
  if (Mapped) buf = GetMappedDataBuf(FieldDesc, buf, len, dt, fixed, native);
  Detail::VexMemData::TMappedBuffer owner{buf, native};
  return CompareValues(ValuePtr, ValueLen, ValueType, buf, len, dt, fixed, Options);
}

// Sort types other than these two give no options, which means the case-sensitive process
// collation.
TCompareOptions TData::GetSortOptions(const TSortColumn* SortColumn) {
  switch (SortColumn->SortType) {
    case TSortType::stCaseInsensitive: return {TCompareOption::coCaseInsensitive};
    case TSortType::stBinary: return {TCompareOption::coOrdinalCompare};
    default: return {};
  }
}

// ------------------------------------------------------------------ values

int TData::CompareValues(const void* ValuePtr, uint16_t ValueLen, StoreDataType ValueType, const void* DataBuf,
                         uint16_t DataLen, StoreDataType DataType, bool IsFixed, TCompareOptions Options) {
  using VMCmp::Load;
  // The data field's kind picks the trim setting, which then governs both sides.
  const bool trim = IsFixed ? FTrimFixedChar : FTrimVarChar;
  // Relies on the text codes being consecutive in the enumeration; a code placed between these two
  // would count as text.
  const bool textData = DataType >= sdtString && DataType <= sdtHeapWideString;
  const bool partial =
      Options.Contains(TCompareOption::coPartialKey) || Options.Contains(TCompareOption::coPartialCompare);
  switch (ValueType) {
    case sdtString:
    case sdtHeapString:
    case sdtGuid: {
      const char* chars = VMCmp::AnsiChars(ValuePtr, ValueType);
      // The fast way for plain ANSI columns: no strings are built, and both texts end at their
      // first zero byte, so the lengths passed in are not used. Trimming or a partial match needs
      // real strings and takes the slower way.
      if ((DataType == sdtString || DataType == sdtHeapString) && !partial && !trim)
        return VMCmp::DirectAnsi(chars, VMCmp::AnsiChars(DataBuf, DataType), Options);
      // A length of 0 with a non-nil pointer means the length was not given: "abc" with 0 is
      // measured as 3.
      const uint16_t n = ValueLen > 0 || !chars ? ValueLen : static_cast<uint16_t>(std::strlen(chars));
      // The value loses trailing blanks only if the data is text and loses them too, so "ab  " and
      // "ab" match.
      const Sys::AnsiString value = VMCmp::AnsiText(chars, n, trim && textData);
      TCompareOptions o = Options;
      // GUIDs that differ only in the case of their hex digits must match. The ordinal option
      // still overrides this, as it is tested before case is considered.
      if (DataType == sdtBCD || DataType == sdtFMTBCD || DataType == sdtGuid)
        o.Include(TCompareOption::coCaseInsensitive);
      // A number in the record is compared as text: value "9" against integer 10 gives 1, since
      // "9" sorts after "10".
      return VMCmp::AnsiByOptions(value, VMCmp::AnsiDataText(Class(), DataBuf, DataLen, DataType, trim), o);
    }
    case sdtWideString:
    case sdtHeapWideString: {
      const char16_t* chars = VMCmp::WideChars(ValuePtr, ValueType);
      const uint16_t n = ValueLen > 0 || !chars ? ValueLen : static_cast<uint16_t>(WideStrLength(chars));
      if ((DataType == sdtWideString || DataType == sdtHeapWideString) && !partial && !trim) {
        const char16_t* data = VMCmp::WideChars(DataBuf, DataType);
        // Unlike the ANSI fast way this goes by the lengths, so a zero unit inside the text takes
        // part. Nil becomes empty text of length 0.
        return VMCmp::FullWide(std::u16string_view(chars ? chars : u"", chars ? n : 0),
                               std::u16string_view(data ? data : u"", data ? DataLen : 0), Options);
      }
      const Sys::String value = VMCmp::WideText(chars, n, trim && textData);
      TCompareOptions o = Options;
      if (DataType == sdtBCD || DataType == sdtFMTBCD) o.Include(TCompareOption::coCaseInsensitive);
      return VMCmp::WideByOptions(value, VMCmp::WideDataText(Class(), DataBuf, DataLen, DataType, trim), o);
    }
    // From here through the numeric cases the data is read with the value's own type and DataType
    // does not steer the load. The caller must pass matching codes: an sdtInteger value reads 4
    // bytes from the data buffer.
    case sdtShortInt: return VMCmp::Sign(Load<int8_t>(ValuePtr), Load<int8_t>(DataBuf));
    case sdtSmallInt: return VMCmp::Sign(Load<int16_t>(ValuePtr), Load<int16_t>(DataBuf));
    case sdtInteger: return VMCmp::Sign(Load<int32_t>(ValuePtr), Load<int32_t>(DataBuf));
    case sdtInt64: return VMCmp::Sign(Load<int64_t>(ValuePtr), Load<int64_t>(DataBuf));
    case sdtByte: return VMCmp::Sign(Load<uint8_t>(ValuePtr), Load<uint8_t>(DataBuf));
    case sdtWord: return VMCmp::Sign(Load<uint16_t>(ValuePtr), Load<uint16_t>(DataBuf));
    case sdtLongWord: return VMCmp::Sign(Load<uint32_t>(ValuePtr), Load<uint32_t>(DataBuf));
    case sdtUInt64: return VMCmp::Sign(Load<uint64_t>(ValuePtr), Load<uint64_t>(DataBuf));
    case sdtSingle: return VMCmp::Floats(Load<float>(ValuePtr), Load<float>(DataBuf), SingleCompareTolerance);
    case sdtFloat:
    case sdtCurrency: {
      // A plain double may be compared with a date field, and then the date tolerance applies.
      // Like the text test above, this depends on the date codes being consecutive.
      const bool date = DataType >= sdtDate && DataType <= sdtDateTime;
      return VMCmp::Floats(Load<double>(ValuePtr), Load<double>(DataBuf),
                           date ? DateTimeCompareTolerance : DoubleCompareTolerance);
    }
    case sdtExtended: {
      Sys::Extended v = 0, d = 0;
      std::memcpy(&v, ValuePtr, 10);
      std::memcpy(&d, DataBuf, 10);
      // Repeats the steps of Floats because that helper takes doubles and would round away the
      // extra digits.
      if (DoubleCompareTolerance > 0 && std::fabs(v - d) <= DoubleCompareTolerance) return 0;
      return VMCmp::Sign(v, d);
    }
    // Both integers carry the same scale, so their order is that of the amounts and no decoding is
    // needed.
    case sdtBCD: return VMCmp::Sign(Load<int64_t>(ValuePtr), Load<int64_t>(DataBuf));
    case sdtFMTBCD: return Sys::BcdCompare(Load<Sys::TBcd>(ValuePtr), Load<Sys::TBcd>(DataBuf));
    case sdtDate:
    case sdtTime:
    case sdtDateTime: {
      double v, d;
      // Both sides go through the same conversion to a date-time double before the tolerance is
      // applied.
      Class()->GetDateFromBuf(ValuePtr, &v, TDateFormat::dfDateTime);
      Class()->GetDateFromBuf(DataBuf, &d, TDateFormat::dfDateTime);
      return VMCmp::Floats(v, d, DateTimeCompareTolerance);
    }
    case sdtSQLTimeStamp:
      return VMCmp::Clamp(CompareSQLTimeStamps(Load<Sys::TSQLTimeStamp>(ValuePtr), Load<Sys::TSQLTimeStamp>(DataBuf)));
    case sdtSQLTimeStampOffset:
      return VMCmp::Clamp(CompareSQLTimeStampOffsets(Load<Sys::TSQLTimeStampOffset>(ValuePtr),
                                                     Load<Sys::TSQLTimeStampOffset>(DataBuf)));
    case sdtBoolean: {
      // Any non-zero 16-bit value is true, so 1 and 0xFFFF are equal; false sorts below true.
      const bool v = Load<uint16_t>(ValuePtr) != 0, d = Load<uint16_t>(DataBuf) != 0;
      return v == d ? 0 : (d ? -1 : 1);
    }
    case sdtBytes:
    case sdtVarBytes:
    case sdtHeapVarBytes: {
      std::size_t v = ValueLen, d = DataLen;
      const uint8_t* vb = VMCmp::ByteData(ValuePtr, ValueType);
      const uint8_t* db = VMCmp::ByteData(DataBuf, DataType);
      if (ValueType == sdtBytes) {
        // Fixed-length values: trailing zeros of the longer one do not
        // count, down to the shorter one's length.
        std::size_t& longer = v > d ? v : d;
        const uint8_t* bytes = v > d ? vb : db;
        // Value {1, 2} against {1, 2, 0, 0} shortens the data to 2 bytes and matches. With {1, 2,
        // 0, 3} the last byte stops the loop at once and the value is lower.
        const std::size_t shorter = std::min(v, d);
        while (bytes && longer > shorter && bytes[longer - 1] == 0) --longer;
      }
      return VMCmp::Bytes(vb, v, db, d, Options);
    }
    case sdtVariant:
      return VMCmp::Variants(VMCmp::HeldVariant(this, ValuePtr, ValueLen, ValueType),
                             VMCmp::HeldVariant(this, DataBuf, DataLen, DataType), Options);
    default:
      if (Class()->IsBlobDataType(ValueType)) {
        TBlob* blob = VMCmp::BlobAt(ValuePtr);
        // The blob's own form picks wide or ANSI comparison. A nil blob counts as empty ANSI text,
        // and no trailing blanks are trimmed on either side.
        if (blob && blob->IsUnicode())
          return VMCmp::WideByOptions(blob->AsString(), VMCmp::WideDataText(Class(), DataBuf, DataLen, DataType, false),
                                      Options);
        return VMCmp::AnsiByOptions(blob ? blob->AsAnsiString() : Sys::AnsiString(),
                                    VMCmp::AnsiDataText(Class(), DataBuf, DataLen, DataType, false), Options);
      }
      Detail::VexMemData::Check(false);
      return 0;
  }
}

}  // namespace Ferrin
