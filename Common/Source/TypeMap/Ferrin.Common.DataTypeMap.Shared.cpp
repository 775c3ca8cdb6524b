// The routines the converter families share: text to dates, times and SQL
// time stamps under an optional pattern, GUID text and bytes, the bytes of a
// Variant, time-stamp checks and offsets, the split of a DateTime count,
// 64-bit narrowing, and fitting Currency and TBcd values to a precision and
// scale.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Ferrin.Common.DataTypeMap.Family.h"
#include "Ferrin.Common.DataTypeMap.Internal.h"
#include "Ferrin.Common.Functions.h"
#include "Ferrin.Common.VexMemUtils.h"
#include "Sys.CodePages.h"
#include "Sys.DateUtils.h"
#include "Sys.TimeZone.h"
#include "Sys.Variants.h"

namespace Ferrin {

namespace Detail::DataTypeMap {

constexpr const char16_t* ZeroGuidText = u"{00000000-0000-0000-0000-000000000000}";
constexpr int32_t GuidTextLength = 38;

// What an empty text Variant points at: its bytes still hold the zero.
constexpr char16_t EmptyUnicodeText[1] = {0};
constexpr char EmptyAnsiText[1] = {0};

// Step 1 of fitting a Currency value to a scale. False when the caller must
// return at once.
bool FitCurrencyScale(int64_t& value, int32_t destLen, int32_t destScale, bool ignore,
                      TConvertStatus& status) noexcept {
  status = TConvertStatus::csSuccess;
  if ((destLen > 0 || destScale > 0) && destScale >= 0 && destScale <= 3) {
    const int64_t d = ScaleDivisors[destScale];
    if (value % d != 0) {
      status = TConvertStatus::csInvalidValueScale;
      if (!ignore) return false;
      value = value / d * d;
    }
  }
  return true;
}

// Day, month and year all zero or a valid date; hour, minute and second all
// zero or a valid time. Fractions are not checked.
bool StampFieldsValid(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                      uint16_t second) noexcept {
  if (year != 0 || month != 0 || day != 0) {
    if (year == 0 || month == 0 || day == 0 || month > 12 || day > 31) return false;
    if (day > Sys::DaysInAMonth(year, month)) return false;
  }
  if (hour != 0 || minute != 0 || second != 0) {
    if (hour > 23 || minute > 59 || second > 59) return false;
  }
  return true;
}

// The local wall time a stamp names, for asking the offset in force then.
// Never raises: fields that name no date or time fall back to 1899-12-30 and
// midnight, and Fractions beyond a second are cut.
Sys::TDateTime StampInstant(const Sys::TSQLTimeStamp& ts) noexcept {
  Sys::TDateTime date, time;
  if (!Sys::TryEncodeDate(ts.Year, ts.Month, ts.Day, date)) date = 0;
  if (!Sys::TryEncodeTime(ts.Hour, ts.Minute, ts.Second, static_cast<int>(std::min<uint32_t>(ts.Fractions, 999)), time))
    time = 0;
  return Sys::ComposeDateTime(date, time);
}

template <class Stamp>
bool StampValid(const Stamp& ts) noexcept {
  return StampFieldsValid(static_cast<uint16_t>(ts.Year), ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second);
}

}  // namespace Detail::DataTypeMap

// ------------------------------------------------------- text to dates

bool TDataConverters::InternalStrToDateValue(const Sys::String& Text, const Sys::String& Format,
                                             Sys::TDateTime& Value) {
  using namespace Detail::DataTypeMap;
  if (Format.IsEmpty()) return Sys::TryStrToDateTime(Sys::Trim(Text), Value);
  return Sys::TryStrToDateTime(Sys::Trim(Text), Value, ParseSettings(Format, TFormatUse::fuDate));
}

TConvertStatus TDataConverters::InternalStrToDate(const Sys::String& Text, const Sys::String& Format, int32_t& Date,
                                                  bool Ignore) {
  Sys::TDateTime value;
  if (InternalStrToDateValue(Text, Format, value)) {
    const Sys::TTimeStamp ts = Sys::DateTimeToTimeStamp(value);
    Date = ts.Date;
    return ts.Time != 0 ? TConvertStatus::csDataTruncated : TConvertStatus::csSuccess;
  }
  if (Ignore) Date = Sys::DateDelta;
  return TConvertStatus::csInvalidDateTimeValue;
}

bool TDataConverters::InternalStrToTimeValue(const Sys::String& Text, const Sys::String& Format,
                                             Sys::TDateTime& Value) {
  using namespace Detail::DataTypeMap;
  if (Format.IsEmpty()) return Sys::TryStrToDateTime(Sys::Trim(Text), Value);
  return Sys::TryStrToDateTime(Sys::Trim(Text), Value, ParseSettings(Format, TFormatUse::fuTime));
}

TConvertStatus TDataConverters::InternalStrToTime(const Sys::String& Text, const Sys::String& Format, int32_t& Time,
                                                  bool Ignore) {
  Sys::TDateTime value;
  if (InternalStrToTimeValue(Text, Format, value)) {
    Time = Sys::DateTimeToTimeStamp(value).Time;
    return TConvertStatus::csSuccess;
  }
  if (Ignore) Time = 0;
  return TConvertStatus::csInvalidDateTimeValue;
}

bool TDataConverters::InternalStrToDateTime(const Sys::String& Text, const Sys::String& Format,
                                            Sys::TDateTime& Value) {
  using namespace Detail::DataTypeMap;
  if (Format.IsEmpty()) return Sys::TryStrToDateTime(Sys::Trim(Text), Value);
  return Sys::TryStrToDateTime(Sys::Trim(Text), Value, ParseSettings(Format, TFormatUse::fuDateTime));
}

bool TDataConverters::InternalStrToSQLTimeStamp(const Sys::String& Text, const Sys::String& Format,
                                                Sys::TSQLTimeStamp& Value) {
  using namespace Detail::DataTypeMap;
  if (Format.IsEmpty()) return Sys::TryStrToSQLTimeStamp(Sys::Trim(Text), Value);
  return Sys::TryStrToSQLTimeStamp(Sys::Trim(Text), Value, ParseSettings(Format, TFormatUse::fuDateTime));
}

// ------------------------------------------------------------------- GUIDs

TConvertStatus TDataConverters::InternalStrToGuid(const Sys::String& Text, int32_t& SourceLen, void* Dest,
                                                  int32_t& DestLen, bool Ignore) {
  using namespace Detail::DataTypeMap;
  Sys::String text = Sys::Trim(Text);
  if (text.Length() > 1) {
    if (text[0] != u'{') text = u"{" + text;
    if (text[text.size() - 1] != u'}') text += u'}';
  }
  TConvertStatus status = TConvertStatus::csSuccess;
  Sys::TGUID guid;
  if (!TryStrToGUIDValue(text, guid)) {
    status = TConvertStatus::csInvalidGUIDValue;
    if (!Ignore) return status;
    text = ZeroGuidText;
  }
  const Sys::AnsiString ansi = Sys::StringToAnsi(text.View());
  SourceLen = ansi.Length();
  DestLen = GuidTextLength;
  const TConvertStatus written = InternalWriteAStr(ansi.c_str(), 0, SourceLen, Dest, 0, DestLen, Ignore);
  return status != TConvertStatus::csSuccess ? status : written;
}

TConvertStatus TDataConverters::InternalGuidToBytes(const void* Source, int32_t SourceLen, void* Dest,
                                                    int32_t& DestLen, bool Ignore) {
  using namespace Detail::DataTypeMap;
  const char* chars = static_cast<const char*>(Source);
  const int32_t length = SourceLen < 0 ? static_cast<int32_t>(std::strlen(chars)) : SourceLen;
  // The digits in text order: a leading brace and whatever follows the 36
  // characters after it are dropped, and so is every hyphen.
  std::u16string text;
  for (int32_t i = 0; i < length; ++i) text.push_back(static_cast<uint8_t>(chars[i]));
  if (!text.empty() && text[0] == u'{') text = text.substr(1, 36);
  std::erase(text, u'-');

  uint8_t bytes[GuidByteCount] = {};
  TConvertStatus status = TConvertStatus::csSuccess;
  // A text with nothing but braces and hyphens holds no GUID at all.
  if (text.empty() || text == u"}")
    status = TConvertStatus::csInvalidGUIDValue;
  else
    HexTextToBin(text.c_str(), bytes, GuidByteCount);
  int32_t n = GuidByteCount;
  if (DestLen < GuidByteCount) {
    if (status == TConvertStatus::csSuccess) status = TConvertStatus::csBinaryTruncated;
    n = std::max(DestLen, 0);
  }
  if (status != TConvertStatus::csSuccess && !Ignore) return status;
  if (n > 0) std::memcpy(Dest, bytes, n);
  DestLen = n;
  return status;
}

// ---------------------------------------------------------------- Variants

TConvertStatus TDataConverters::InternalVariantToBytes(const Sys::Variant& V, const void*& Data, int32_t& Size) {
  using namespace Detail::DataTypeMap;
  const Sys::TVarData& d = V.Data();
  Data = nullptr;
  Size = 0;
  switch (d.VType) {
    case Sys::varEmpty:
    case Sys::varNull:
      return TConvertStatus::csSuccess;
    case Sys::varBoolean:
    case Sys::varShortInt:
    case Sys::varByte:
      Size = 1;
      break;
    case Sys::varSmallint:
    case Sys::varWord:
      Size = 2;
      break;
    case Sys::varInteger:
    case Sys::varLongWord:
    case Sys::varSingle:
      Size = 4;
      break;
    case Sys::varDouble:
    case Sys::varCurrency:
    case Sys::varDate:
    case Sys::varInt64:
    case Sys::varUInt64:
      Size = 8;
      break;
    case Sys::varOleStr:
    case Sys::varUString: {
      const void* chars = d.VType == Sys::varOleStr ? d.VOleStr : d.VUString;
      Data = chars ? chars : EmptyUnicodeText;
      Size = 2 * (chars ? Sys::Detail::HeaderOf(chars)->Length : 0) + 2;
      return TConvertStatus::csSuccess;
    }
    case Sys::varString:
      Data = d.VString ? d.VString : EmptyAnsiText;
      Size = (d.VString ? Sys::Detail::HeaderOf(d.VString)->Length : 0) + 1;
      return TConvertStatus::csSuccess;
    default: {
      if ((d.VType & Sys::varArray) == 0 || (d.VType & Sys::varByRef) != 0 || !d.VArray)
        return TConvertStatus::csInvalidDataMapping;
      // The whole element data: every element, each of its own size.
      const int64_t bytes = int64_t{Sys::VarArrayElementCount(V)} * Sys::VarArrayElementSize(V);
      if (bytes > std::numeric_limits<int32_t>::max()) return TConvertStatus::csInvalidDataMapping;
      Data = Sys::VarArrayData(V);
      Size = static_cast<int32_t>(bytes);
      return TConvertStatus::csSuccess;
    }
  }
  Data = &d.VAny;  // the value area: every scalar starts at its first byte
  return TConvertStatus::csSuccess;
}

// ------------------------------------------------------------ time stamps

void TDataConverters::InternalToSQLTimeStampOffset(const Sys::TSQLTimeStamp& Value,
                                                   Sys::TSQLTimeStampOffset& Result) {
  // The offset in force at the stamp's own local time, not the one in force
  // now: a summer value keeps its summer offset whenever it is converted.
  const int32_t m = Sys::LocalUtcOffsetAtLocal(Detail::DataTypeMap::StampInstant(Value));
  Result = Sys::SQLTimeStampToSQLTimeStampOffset(Value, static_cast<int16_t>(m / 60),
                                                 static_cast<int16_t>((m < 0 ? -m : m) % 60));
}

TConvertStatus TDataConverters::InternalMSecsToTimeStamp(double Value, Sys::TTimeStamp& Result) {
  // Day numbers are 32-bit: a count from 2^31 days on cannot be split.
  constexpr double Limit = 2147483648.0 * Sys::MSecsPerDay;
  const double count = std::nearbyint(Value);  // to nearest, ties to even
  if (std::isnan(count) || count < 0 || count >= Limit) {
    Result.Date = Sys::DateDelta;
    Result.Time = 0;
    return TConvertStatus::csInvalidDateTimeValue;
  }
  Result = Sys::MSecsToTimeStamp(static_cast<int64_t>(count));
  return TConvertStatus::csSuccess;
}

TConvertStatus TDataConverters::InternalCheckSQLTimeStamp(const Sys::TSQLTimeStamp& Value,
                                                          Sys::TSQLTimeStamp& Result) {
  Result = Value;
  if (Detail::DataTypeMap::StampValid(Value)) return TConvertStatus::csSuccess;
  Result = Sys::DateTimeToSQLTimeStamp(0);
  return TConvertStatus::csInvalidSQLTimeStampValue;
}

TConvertStatus TDataConverters::InternalCheckSQLTimeStampOffset(const Sys::TSQLTimeStampOffset& Value,
                                                                Sys::TSQLTimeStampOffset& Result) {
  Result = Value;
  if (!Detail::DataTypeMap::StampValid(Value)) {
    // The 16 stamp bytes take the substitute; the offset stays.
    const Sys::TSQLTimeStampOffset substitute = Sys::SQLTimeStampToSQLTimeStampOffset(
        Sys::DateTimeToSQLTimeStamp(0), Value.TimeZoneHour, Value.TimeZoneMinute);
    Result = substitute;
    return TConvertStatus::csInvalidSQLTimeStampValue;
  }
  if (Value.TimeZoneMinute < 0 || Value.TimeZoneMinute > 59) {
    Result.TimeZoneMinute = 0;
    return TConvertStatus::csInvalidSQLTimeStampValue;
  }
  return TConvertStatus::csSuccess;
}

// ------------------------------------------------------ integers, decimals

TConvertStatus TDataConverters::InternalInt64ToInt8(void* Dest, bool Ignore, int64_t Value) {
  return Detail::DataTypeMap::StoreInRange<int8_t>(Dest, Ignore, Value);
}
TConvertStatus TDataConverters::InternalInt64ToUInt8(void* Dest, bool Ignore, int64_t Value) {
  return Detail::DataTypeMap::StoreInRange<uint8_t>(Dest, Ignore, Value);
}
TConvertStatus TDataConverters::InternalInt64ToInt16(void* Dest, bool Ignore, int64_t Value) {
  return Detail::DataTypeMap::StoreInRange<int16_t>(Dest, Ignore, Value);
}
TConvertStatus TDataConverters::InternalInt64ToUInt16(void* Dest, bool Ignore, int64_t Value) {
  return Detail::DataTypeMap::StoreInRange<uint16_t>(Dest, Ignore, Value);
}
TConvertStatus TDataConverters::InternalInt64ToInt32(void* Dest, bool Ignore, int64_t Value) {
  return Detail::DataTypeMap::StoreInRange<int32_t>(Dest, Ignore, Value);
}
TConvertStatus TDataConverters::InternalInt64ToUInt32(void* Dest, bool Ignore, int64_t Value) {
  return Detail::DataTypeMap::StoreInRange<uint32_t>(Dest, Ignore, Value);
}

TConvertStatus TDataConverters::InternalCurrencyScale(void* Dest, int32_t DestLen, int64_t Value, int32_t DestScale,
                                                      bool Ignore) {
  TConvertStatus status;
  if (!Detail::DataTypeMap::FitCurrencyScale(Value, DestLen, DestScale, Ignore, status)) return status;
  TKindStorage<TDataKind::BCD>::Write(Dest, Value);
  return status;
}

TConvertStatus TDataConverters::InternalBcdToCurrency(const Sys::TBcd& Bcd, void* Dest, int32_t DestLen,
                                                      int32_t DestScale, bool Ignore) {
  Sys::TBcd bcd = Bcd;
  TConvertStatus fraction = TConvertStatus::csSuccess;
  if (BcdActualScale(bcd) > 4) {
    fraction = TConvertStatus::csFractionTruncated;
    if (!Ignore) return fraction;
    Sys::TBcd cut;
    BcdRescale(bcd, cut, bcd.Precision, 4);
    bcd = cut;
  }
  // At most four fraction digits are left, so the Currency value is exact.
  TConvertStatus range = TConvertStatus::csSuccess;
  int64_t value;
  Sys::Currency c;
  if (Sys::BcdToCurr(bcd, c)) {
    value = c.Raw();
  } else {
    range = TConvertStatus::csValueOutOfRange;
    if (!Ignore) return range;
    value = Sys::IsBcdNegative(bcd) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  TConvertStatus scale;
  if (!Detail::DataTypeMap::FitCurrencyScale(value, DestLen, DestScale, Ignore, scale)) return scale;
  TKindStorage<TDataKind::BCD>::Write(Dest, value);
  if (range != TConvertStatus::csSuccess) return range;
  return fraction != TConvertStatus::csSuccess ? fraction : scale;
}

TConvertStatus TDataConverters::InternalFitBcd(const Sys::TBcd& Bcd, void* Dest, int32_t DestLen, int32_t DestScale,
                                               bool Ignore) {
  Sys::TBcd bcd = Bcd;
  TConvertStatus status = TConvertStatus::csSuccess;
  if (DestLen > 0 || DestScale > 0) {
    int span = BcdDigitSpan(bcd);
    const int scale = BcdActualScale(bcd);
    if (DestScale >= 0 && DestScale < scale) {
      status = TConvertStatus::csInvalidValueScale;
      if (!Ignore) return status;
      // The digits from the first non-zero one to the point stay, the
      // surplus fraction digits go. A value below 1 keeps no integer digit,
      // and the precision never drops below the scale or to 0.
      const int integerDigits = std::max(span - scale, 0);
      Sys::TBcd cut;
      BcdRescale(bcd, cut, std::max(integerDigits + DestScale, 1), DestScale);
      bcd = cut;
      span = BcdDigitSpan(bcd);
    }
    if (DestLen >= 0 && DestLen < span) {
      status = TConvertStatus::csValueOutOfRange;
      if (!Ignore) return status;
      if (DestLen == 0) {
        bcd = ZeroBcd;
      } else {
        // The largest magnitude of the width, on the value's side.
        const char16_t separator = Sys::FormatSettings().DecimalSeparator;
        Sys::String text = Sys::IsBcdNegative(bcd) ? Sys::String(u"-") : Sys::String();
        text += DestLen - DestScale > 0 ? Sys::StringOfChar(u'9', DestLen - DestScale) : Sys::String(u"0");
        if (DestScale > 0) text += separator + Sys::StringOfChar(u'9', DestScale);
        bcd = Sys::StrToBcd(text);
      }
    }
  }
  TKindStorage<TDataKind::FMTBCD>::Write(Dest, bcd);
  return status;
}

}  // namespace Ferrin
