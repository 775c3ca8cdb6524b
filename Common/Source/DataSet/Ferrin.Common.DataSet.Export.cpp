// The data set's XML and JSON exports: field metadata and value texts from
// the service, the persisted-recordset layout from the XML serializer and
// the metadata and rows from the JSON serializer. Structure goes through the
// XML and JSON text writers; the rows, the bulk of a document, are built as
// the stream's bytes in one buffer (escaped and checked as the writers
// would) and handed to the stream in large pieces, and the values of plain
// data fields are read from the store and formatted without the field
// objects, so that an export costs little more than writing its text.
#include "Ferrin.Common.DataSet.Export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include "Data.DB.Fields.h"
#include "Ferrin.Common.DataSet.Private.h"
#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexJson.h"
#include "Ferrin.Common.VexXml.h"
#include "Sys.DateUtils.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace {

// Written as maxLength for memo and blob fields, in place of the descriptor's own length.
constexpr int32_t MaxLengthUnlimited = 2147483647;

// ASCII letters, "_" and (not first) digits; the empty name is valid.
bool IsValidIdentifier(const Sys::String& Name) {
  // Every name that fails here gets a generated alias in CollectFields, so both documents use
  // ASCII names as row keys.
  const char16_t* p = Name.c_str();
  for (int32_t i = 0; i < Name.Length(); ++i) {
    const char16_t c = p[i];
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
    // A digit passes from the second position on: "a1" is valid, while "1a", "a b" and a name with
    // an accented letter are not.
    if (!letter && !(i > 0 && c >= u'0' && c <= u'9')) return false;
  }
  return true;
}

// Puts Count characters (UTF-16, or ASCII bytes) into Text, in Text's own
// buffer when Text is its only owner and the buffer has room, so that a
// text reused from value to value is not made anew each time.
template <class Char>
void SetText(Sys::String& Text, const Char* Chars, int32_t Count) {
  // A shared text must not be written in place, since its other holders would see their value
  // change. A count of zero also takes the path below, which makes a new text.
  if (Count > 0 && Text.RefCount() == 1) {
    Sys::Detail::StrHeader* h = Sys::Detail::HeaderOf(Text.Data());
    // Capacity has to be counted without the terminator: a text of exactly Capacity characters is
    // accepted here, and one more unit is still written behind it.
    if (h->Capacity >= Count) {
      char16_t* d = Text.UniqueData();
      for (int32_t i = 0; i < Count; ++i) d[i] = static_cast<char16_t>(Chars[i]);
      // The old text may have been longer, so both the terminator and the length have to move:
      // when "7" replaces "2024", index 1 becomes the terminator and the length becomes 1.
      d[Count] = u'\0';
      h->Length = Count;
      return;
    }
  }
  Text = Sys::String(static_cast<std::size_t>(Count), u'\0');
  char16_t* d = Text.UniqueData();
  for (int32_t i = 0; i < Count; ++i) d[i] = static_cast<char16_t>(Chars[i]);
}

// Writes the last two decimal digits of v, so 7 gives "07", and returns the position behind them.
// No terminator is written here or in the functions built on it; callers take the length from the
// returned pointer.
char* TwoDigits(char* p, int v) {
  *p++ = static_cast<char>('0' + v / 10 % 10);
  *p++ = static_cast<char>('0' + v % 10);
  return p;
}

// "yyyy-mm-dd", every position zero-padded.
char* DateChars(char* p, int Year, int Month, int Day) {
  // The year is written as two pairs: 2024 gives "20" and "24", and year 5 gives "00" and "05".
  // The whole date always takes ten characters.
  p = TwoDigits(p, Year / 100);
  p = TwoDigits(p, Year % 100);
  *p++ = '-';
  p = TwoDigits(p, Month);
  *p++ = '-';
  return TwoDigits(p, Day);
}

// "hh:nn:ss" of the milliseconds of a day.
char* TimeChars(char* p, int32_t MSecs) {
  // Milliseconds are cut off, not rounded: 45,296,789 gives 45,296 seconds and so "12:34:56".
  // Rounding up could turn the last second of a day into "24:00:00".
  const int32_t s = MSecs / 1000;
  p = TwoDigits(p, s / 3600);
  *p++ = ':';
  p = TwoDigits(p, s / 60 % 60);
  *p++ = ':';
  return TwoDigits(p, s % 60);
}

constexpr int32_t MaxDayNumber = 3652059;  // 31 December 9999

// The date of a time stamp's day number (1 is 1 January 0001, at most
// MaxDayNumber) as "yyyy-mm-dd".
char* DayNumberChars(char* p, int32_t DayNumber) {
  // Days since 1 March of year 0, in 400-year eras of 146,097 days.
  const int32_t z = DayNumber + 305;
  // Counting from 1 March puts the leap day at the end of each counted year. Day number 1 gives z
  // = 306, era 0 and doe 306, which the steps below turn into year 0, day 306 of that year, and so
  // into 0001-01-01.
  const int32_t era = z / 146097;
  const int32_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365: one in 1460 days, back again at each century,
  // out again at the era's last day. For that last day, 146096, the sum is 146096 - 100 + 4 - 1 =
  // 145999, which gives year 399 and not 400.
  const int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // Day of the counted year, with 0 for 1 March and 365 for a 29 February.
  const int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Five months from March on take 153 days (31, 30, 31, 30, 31), and the pattern repeats, so one
  // linear formula finds the month. mp is 0 for March, 10 for January and 11 for February.
  const int32_t mp = (5 * doy + 2) / 153;
  const int day = doy - (153 * mp + 2) / 5 + 1;
  const int month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began in the previous March, so the calendar year is
  // one higher. For day number 1, mp is 10, the month is 1 and the year becomes 0 + 1.
  const int year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return DateChars(p, year, month, day);
}

// The field object path's counterpart of DayNumberChars. Both end in DateChars, so a date has the
// same form whichever way its value was read.
Sys::String DateText(Sys::TDateTime Value) {
  int y = 0, m = 0, d = 0;
  Sys::DecodeDate(Value, y, m, d);
  char buf[16];
  return Sys::String(std::u16string(buf, DateChars(buf, y, m, d)));
}

Sys::String TimeText(Sys::TDateTime Value) {
  int h = 0, mi = 0, s = 0, ms = 0;
  Sys::DecodeTime(Value, h, mi, s, ms);
  char buf[16];
  // TimeChars wants milliseconds and divides them by 1000 again, so the fraction in ms is left out
  // here. The largest value, 86,399,000, fits an int32_t.
  return Sys::String(std::u16string(buf, TimeChars(buf, ((h * 60 + mi) * 60 + s) * 1000)));
}

// The first locale decimal separator becomes ".".
Sys::String DotDecimal(Sys::String Text) {
  const char16_t sep = Sys::FormatSettings().DecimalSeparator;
  // With a dot as separator the text goes back as it came. With a comma, "1234,5" becomes
  // "1234.5", so the documents do not depend on the locale.
  if (sep == u'.') return Text;
  std::u16string s(Text.c_str(), static_cast<std::size_t>(Text.Length()));
  const std::size_t at = s.find(sep);
  if (at != std::u16string::npos) s[at] = u'.';
  return Sys::String(s.c_str(), static_cast<int32_t>(s.size()));
}

// Two upper-case digits a byte, the high half first: the bytes 10 and 255 append "0AFF". With a
// count of zero Bytes is not read, so it may be null.
void AppendHex(std::u16string& Out, const uint8_t* Bytes, std::size_t Count) {
  static const char16_t Digits[] = u"0123456789ABCDEF";
  for (std::size_t i = 0; i < Count; ++i) {
    Out.push_back(Digits[Bytes[i] >> 4]);
    Out.push_back(Digits[Bytes[i] & 15]);
  }
}

// The text FloatToStr gives for a double that is a decimal of at most four
// places and below 10^11 (a price, a quantity, a measure), without the
// general conversion: then that decimal is the double's shortest text, since
// the double's spacing is far finer than the last place. Null for any other
// double.
char* ShortDoubleChars(double Value, char* Out) {
  static constexpr double Scales[] = {1, 10, 100, 1000, 10000};
  const double magnitude = std::fabs(Value);
  // The test is negated so that a NaN, for which every comparison is false, also lands here and
  // gives null. Zero gives "0", and negative zero does too, without a sign.
  if (!(magnitude >= 1e-4 && magnitude < 1e11)) return Value == 0 ? (*Out = '0', Out + 1) : nullptr;
  // Tries the fewest places first. For 12.5, no places gives 12.5, which is not whole; one place
  // gives 125, and 125 / 10 is 12.5 again, so the digits are 125 with one place.
  for (int places = 0; places <= 4; ++places) {
    const double scaled = magnitude * Scales[places];
    const double whole = std::nearbyint(scaled);
    // The scaled value may round to a whole number by accident: the
    // decimal must read back as the double itself.
    if (whole != scaled || whole / Scales[places] != magnitude) continue;
    auto digits = static_cast<uint64_t>(whole);
    // A product rounded to a whole number can end in zeros that the
    // decimal does not have.
    while (places > 0 && digits % 10 == 0) {
      digits /= 10;
      --places;
    }
    char* p = Out;
    if (Value < 0) *p++ = '-';
    char buf[24];
    const int n = static_cast<int>(std::to_chars(buf, buf + sizeof buf, digits).ptr - buf);
    // No digit is left for the integer part, so "0." and the missing zeros come first. For 0.05
    // the digits are 5 (n = 1) with two places, which gives "0.", one "0" and "5".
    if (n <= places) {
      *p++ = '0';
      *p++ = '.';
      for (int i = n; i < places; ++i) *p++ = '0';
      std::memcpy(p, buf, static_cast<std::size_t>(n));
      return p + n;
    }
    // The last places digits go behind the point and the others in front: 125 with one place gives
    // "12", "." and "5". With no places the whole number stands alone.
    std::memcpy(p, buf, static_cast<std::size_t>(n - places));
    p += n - places;
    if (places > 0) {
      *p++ = '.';
      std::memcpy(p, buf + n - places, static_cast<std::size_t>(places));
      p += places;
    }
    return p;
  }
  return nullptr;
}

// Is Field a data field of the type the store type maps to by default, of
// a class that declares its text the store's form of the value
// (TFieldMeta::TextFromStore)? Then the value text comes from that form, as
// the field object would give it.
bool IsPlainField(Data::TField* Field, StoreDataType Type) {
  using FT = Data::TFieldType;
  // A field without a positive field number, or one that is not a data field, has no value of its
  // own in the store to read directly.
  if (Field->FieldNo() <= 0 || Field->FieldKind() != Data::TFieldKind::fkData) return false;
  FT expected;
  // A store type without a case here, such as sdtUInt64, sdtBCD or a memo, is not plain and takes
  // the field object's way in FieldValueText. A type added here needs its cases in both switches
  // of PlainValueText as well.
  switch (Type) {
    case sdtString:
    case sdtHeapString: expected = FT::ftString; break;
    case sdtWideString:
    case sdtHeapWideString: expected = FT::ftWideString; break;
    case sdtShortInt: expected = FT::ftShortint; break;
    case sdtSmallInt: expected = FT::ftSmallint; break;
    case sdtInteger: expected = FT::ftInteger; break;
    case sdtInt64: expected = FT::ftLargeint; break;
    case sdtByte: expected = FT::ftByte; break;
    case sdtWord: expected = FT::ftWord; break;
    case sdtLongWord: expected = FT::ftLongWord; break;
    case sdtFloat: expected = FT::ftFloat; break;
    case sdtBoolean: expected = FT::ftBoolean; break;
    case sdtDate: expected = FT::ftDate; break;
    case sdtTime: expected = FT::ftTime; break;
    case sdtDateTime: expected = FT::ftDateTime; break;
    default: return false;
  }
  // A field whose type differs from the store's default mapping, or whose class does not vouch for
  // its text, may show the value differently, so it must not take the short way.
  return Field->DataType() == expected && Sys::ClassOf(Field)->TextFromStore();
}

// The text of a plain field's value of the store types read here, from the
// store's form of the value (see TData::GetField); False for the other
// types, which go through the field object.
bool PlainValueText(TFRMemDataSet* DataSet, TFieldDesc* Desc, Sys::String& Text, bool& NeedsQuoting) {
  TData* store = DataSet->RecordSet();
  Data::TRecordBuffer rec = DataSet->GetActiveRecBuf();
  // Without a store or an active record there is nothing to read here, and the caller falls back
  // to the field object.
  if (!store || !rec) return false;
  const StoreDataType type = Desc->DataType();
  alignas(8) uint8_t value[16];
  uint16_t len = 0;
  bool blank = true;
  // Room enough for the lowest 64-bit integer with 20 characters and for a date with time with 19.
  char chars[40];
  char* end = chars;
  // The first switch only reads the value, and strings are finished right here. The second one
  // formats the fixed-size types, after the common test for blank.
  switch (type) {
    case sdtShortInt:
    case sdtSmallInt:
    case sdtInteger:
    case sdtInt64:
    case sdtByte:
    case sdtWord:
    case sdtLongWord:
    case sdtFloat:
    case sdtBoolean:
    case sdtDate:
    case sdtTime:
    case sdtDateTime: store->GetField(Desc, rec, value, len, false, blank); break;
    case sdtString:
    case sdtHeapString:
    case sdtWideString:
    case sdtHeapWideString: {
      const bool wide = type == sdtWideString || type == sdtHeapWideString;
      // One more character than the field's length, and two bytes for each wide one. The local
      // buffer so serves up to 511 ANSI or 255 wide characters, and longer fields allocate from
      // the heap for each value.
      const std::size_t room = (static_cast<std::size_t>(Desc->Length()) + 1) * (wide ? 2 : 1);
      alignas(8) uint8_t local[512];
      std::unique_ptr<uint8_t[]> heap(room > sizeof local ? new uint8_t[room] : nullptr);
      uint8_t* buf = heap ? heap.get() : local;
      store->GetField(Desc, rec, buf, len, false, blank);
      if (blank) return false;
      if (wide) {
        // The length the store reports is used as a count of characters, not of bytes, for wide
        // text too.
        SetText(Text, reinterpret_cast<const char16_t*>(buf), len);
      } else {
        // ANSI text: only ASCII reads the same in every code page.
        for (uint16_t i = 0; i < len; ++i)
          if (buf[i] >= 0x80) return false;
        SetText(Text, buf, len);
      }
      // Strings are the one kind that sets this flag here. The other types leave it at the False
      // that FieldValueText set before the call.
      NeedsQuoting = true;
      return true;
    }
    default: return false;
  }
  if (blank) return false;
  // The argument only names the type to read, as in load(int16_t{}). Copying the bytes avoids
  // reading the byte array through a pointer of another type.
  const auto load = [&value]<class T>(T) {
    T v;
    std::memcpy(&v, value, sizeof v);
    return v;
  };
  const auto digits = [&chars](auto v) { return std::to_chars(chars, chars + sizeof chars, v).ptr; };
  switch (type) {
    case sdtShortInt: end = digits(load(int8_t{})); break;
    case sdtSmallInt: end = digits(load(int16_t{})); break;
    case sdtInteger: end = digits(load(int32_t{})); break;
    case sdtInt64: end = digits(load(int64_t{})); break;
    case sdtByte: end = digits(load(uint8_t{})); break;
    case sdtWord: end = digits(load(uint16_t{})); break;
    case sdtLongWord: end = digits(load(uint32_t{})); break;
    case sdtDate: {
      // A day out of the calendar's range goes the field object's way.
      const int32_t v = load(int32_t{});
      if (v <= 0 || v > MaxDayNumber) return false;
      end = DayNumberChars(chars, v);
      break;
    }
    case sdtTime: {
      // The store keeps a time as milliseconds since midnight, so 86,400,000 is already out of
      // range and is left to the field object.
      const int32_t v = load(int32_t{});
      if (v < 0 || v >= Sys::MSecsPerDay) return false;
      end = TimeChars(chars, v);
      break;
    }
    case sdtFloat: {
      const double v = load(double{});
      // A scale asks for a fixed number of places, which FieldValueText gets from FloatToStrF. NaN
      // and the infinities are left to the field object as well.
      if (!std::isfinite(v) || Desc->Scale() != 0) return false;
      end = ShortDoubleChars(v, chars);
      // Tries the cheap decimal form first. FormatDouble handles what it turns down, such as 1e20
      // or a third, and returns a length rather than a pointer.
      if (!end) end = chars + TJSONTextWriter::FormatDouble(v, chars);
      break;
    }
    case sdtBoolean: {
      // The store keeps a Boolean in 16 bits, and any value other than zero counts as True. The
      // spelling has to match the one in FieldValueText.
      const bool v = load(uint16_t{}) != 0;
      std::memcpy(chars, v ? "True" : "False", v ? 4 : 5);
      end = chars + (v ? 4 : 5);
      break;
    }
    case sdtDateTime: {
      // The time stamp's milliseconds, split as the field object splits them;
      // a day out of the calendar's range (which the field object refuses
      // or shows as zeros) goes the field object's way.
      const double rounded = std::nearbyint(load(double{}));
      // Accepts day 1 up to and including the whole of day 3652059. The negated form refuses NaN
      // too, which the cast below could not convert.
      if (!(rounded >= double{Sys::MSecsPerDay} && rounded < double{Sys::MSecsPerDay} * (MaxDayNumber + 1)))
        return false;
      const auto msecs = static_cast<int64_t>(rounded);
      end = DayNumberChars(chars, static_cast<int32_t>(msecs / Sys::MSecsPerDay));
      *end++ = 'T';
      end = TimeChars(end, static_cast<int32_t>(msecs % Sys::MSecsPerDay));
      break;
    }
    default: return false;
  }
  // The characters carry no terminator, so the length comes from the end pointer.
  SetText(Text, reinterpret_cast<const unsigned char*>(chars), static_cast<int32_t>(end - chars));
  return true;
}

// Is an unquoted text a JSON number or literal (a float that is NaN or
// infinite is not)?
bool IsJsonNumberOrLiteral(const Sys::String& Text) {
  const char16_t* p = Text.c_str();
  const int32_t n = Text.Length();
  // The literals are matched in lower case, so JsonFieldValueText has to lower "True" and "False"
  // before this is asked.
  if (Text == u"true" || Text == u"false") return true;
  int32_t i = 0;
  if (i < n && p[i] == u'-') ++i;
  // At least one digit must follow the optional minus sign. That refuses an empty text as well as
  // words such as "NAN" or "-INF", and WriteData then puts null in their place.
  if (i >= n || p[i] < u'0' || p[i] > u'9') return false;
  for (; i < n; ++i)
    if (!((p[i] >= u'0' && p[i] <= u'9') || p[i] == u'.' || p[i] == u'E' || p[i] == u'e' || p[i] == u'+' ||
          p[i] == u'-'))
      return false;
  return true;
}

}  // namespace

// ------------------------------------------------------------ serializer

TDataSetSerializer::~TDataSetSerializer() = default;

// Runs the steps in the order both formats need: the metadata step collects the fields that the
// data step writes. On success and on failure the writer is freed first and the data set put back
// last. After an exception the stream keeps what was written so far.
void TDataSetSerializer::Write() {
  // Stands outside the try block because it undoes its own changes when it fails. Restoring after
  // that would enable the controls a second time.
  SaveDataSetState();
  try {
    // If this raises, FreeWriter is not called. The derived class's destructor then frees whatever
    // had been created.
    CreateWriter();
    try {
      WriteDocumentBegin();
      WriteHeader();
      WriteMetaData();
      WriteData();
      WriteDocumentEnd();
    } catch (...) {
      FreeWriter();
      throw;
    }
    FreeWriter();
  } catch (...) {
    RestoreDataSetState();
    throw;
  }
  RestoreDataSetState();
}

void TDataSetSerializer::CreateWriter() {
  // Starts empty on each run, so a serializer could write more than one document. The row buffer
  // itself keeps its size.
  FFieldAliases.clear();
  FRowLen = 0;
}

void TDataSetSerializer::FreeWriter() {
  FFieldAliases.clear();
  // After a failure, rows still waiting in the buffer are dropped here and do not reach the
  // stream.
  FRowLen = 0;
}

void TDataSetSerializer::SaveDataSetState() {
  // Must be noted before Open, since RestoreDataSetState closes a data set that was closed before.
  // Controls are disabled first so that they do not follow the scan through the rows.
  FOldActive = FDataSet->Active();
  FDataSet->DisableControls();
  try {
    FDataSet->Open();
    FBookmark = FDataSet->GetBookmark();
  } catch (...) {
    // Controls left disabled by a failed open would never show the data set
    // again.
    if (!FOldActive) FDataSet->Close();
    FDataSet->EnableControls();
    throw;
  }
}

void TDataSetSerializer::RestoreDataSetState() {
  // A data set that was closed gets closed again, and its bookmark is then freed without being
  // used. Controls are enabled last, when the old row is current again.
  FDataSet->SetActive(FOldActive);
  if (FOldActive && !FBookmark.IsEmpty()) FDataSet->GotoBookmark(FBookmark);
  FDataSet->FreeBookmark(FBookmark);
  FDataSet->EnableControls();
}

void TDataSetSerializer::CollectFields() {
  FFields.clear();
  FFieldAliases.clear();
  Data::TFields* fields = FDataSet->Fields();
  // Takes the names of all fields, also of those left out below, so that a generated alias can
  // clash with none of them.
  std::vector<Sys::String> names;
  for (int i = 0; i < fields->Count(); ++i) names.push_back(fields->Fields(i)->FieldName());
  int next = 0;
  for (int i = 0; i < fields->Count(); ++i) {
    Data::TField* field = fields->Fields(i);
    // Calculated and lookup fields are not exported, nor are fields without a store description.
    // Metadata and rows both walk FFields, so they leave out the same ones.
    if (field->FieldKind() == Data::TFieldKind::fkCalculated || field->FieldKind() == Data::TFieldKind::fkLookup)
      continue;
    TFieldDesc* desc = FDataSet->GetFieldDesc(field);
    if (!desc) continue;
    const Sys::String& name = desc->Name();
    Sys::String alias;
    // XML reserves names that begin with "xml" in any case. The rule applies to JSON too, since
    // both formats share this list. Copy counts from 1.
    const bool xmlName = name.Length() >= 3 && Sys::SameText(Sys::Copy(name, 1, 3), u"xml");
    if (!IsValidIdentifier(name) || xmlName) {
      // The counter goes on from field to field, and a taken name is skipped without regard to
      // case. If a field is called "C1", the first alias is "c2" and the next one "c3".
      for (;;) {
        alias = Sys::String(u"c") + Sys::IntToStr(++next);
        bool used = false;
        for (const Sys::String& n : names) used = used || Sys::SameText(n, alias);
        if (!used) break;
      }
      // This list holds the field's own name, not the alias, which travels in the FFields entry.
      FFieldAliases.push_back(name);
    }
    // The last member tells IsNullValue whether the value can be looked up in the store or must be
    // asked of the field object.
    FFields.push_back({field, desc, alias, field->FieldNo() > 0 && field->FieldKind() == Data::TFieldKind::fkData});
  }
}

// For a stored field the store is asked with no destination, so no value is copied and just the
// blank flag comes back. Without a record buffer a stored field counts as null.
bool TDataSetSerializer::IsNullValue(const TWrittenField& Field, void* RecBuf) {
  if (!Field.Stored) return Field.Field->IsNull();
  if (!RecBuf) return true;
  uint16_t len = 0;
  bool blank = true;
  FDataSet->RecordSet()->GetField(Field.Desc, RecBuf, nullptr, len, false, blank);
  return blank;
}

void TDataSetSerializer::FlushRows() {
  // Just the used part of the buffer is written. FRows keeps its size and is filled again from the
  // start.
  if (FRowLen > 0) FStream->WriteBuffer(FRows.data(), static_cast<int64_t>(FRowLen));
  FRowLen = 0;
}

// Doubling keeps the copying small as the buffer grows, and a single long value gets its full size
// at once. The resize can move the buffer, so a pointer into FRows taken before the call must not
// be used after it.
void TDataSetSerializer::GrowRows(std::size_t Count) {
  FRows.resize(std::max<std::size_t>(FRows.size() * 2, std::max<std::size_t>(FRowLen + Count, RowFlushBytes * 2)));
}

// --------------------------------------------------------- XML serializer

TXmlDataSetSerializer::~TXmlDataSetSerializer() { FreeXmlWriter(); }

void TXmlDataSetSerializer::WriteFieldName(const Sys::String& /*Namespace*/, const Sys::String& Name,
                                           const Sys::String& Alias) {
  // A name that is valid in XML is used as it is. Otherwise "name" holds the alias, which the row
  // attributes use as their key, and "rs:name" holds the real field name.
  if (Alias.IsEmpty()) {
    FXMLWriter->WriteAttributeString(u"name", Name);
  } else {
    FXMLWriter->WriteAttributeString(u"name", Alias);
    FXMLWriter->WriteAttributeString(u"rs:name", Name);
  }
}

void TXmlDataSetSerializer::WriteAttributeString(const Sys::String& Namespace, const Sys::String& Name,
                                                 const Sys::String& Value) {
  // The namespace becomes a prefix, so "dt" and "type" give "dt:type". The prefixes must be among
  // those WriteHeader declares.
  FXMLWriter->WriteAttributeString(Namespace.IsEmpty() ? Name : Namespace + u":" + Name, Value);
}

void TXmlDataSetSerializer::WriteAttributeInteger(const Sys::String& Namespace, const Sys::String& Name,
                                                  int32_t Value) {
  WriteAttributeString(Namespace, Name, Sys::IntToStr(Value));
}

void TXmlDataSetSerializer::WriteAttributeBoolean(const Sys::String& Namespace, const Sys::String& Name, bool Value) {
  WriteAttributeString(Namespace, Name, Value ? u"true" : u"false");
}

void TXmlDataSetSerializer::CreateWriter() {
  TDataSetSerializer::CreateWriter();
  FDestWriter = new StreamWriter(FStream, Encoding::UTF8());
  FXMLWriter = new XmlTextWriter(FDestWriter);
  // The same quote character that WriteData puts around the row values by hand.
  FXMLWriter->SetQuoteChar(u'\'');
  FXMLWriter->SetFormatting(XmlFormatting::fmtIndented);
  switch (FIndentFormat) {
    case TXmlIndentFormat::ifSpace:
      FXMLWriter->SetIndentChar(u' ');
      FXMLWriter->SetIndentation(2);
      break;
    case TXmlIndentFormat::ifTabulation:
      FXMLWriter->SetIndentChar(u'\t');
      FXMLWriter->SetIndentation(1);
      break;
    // The writer stays in its indented format with a width of zero.
    case TXmlIndentFormat::ifNone: FXMLWriter->SetIndentation(0); break;
  }
}

void TXmlDataSetSerializer::FreeWriter() {
  FreeXmlWriter();
  TDataSetSerializer::FreeWriter();
}

void TXmlDataSetSerializer::FreeXmlWriter() {
  // The XML writer goes before the stream writer it writes through. The pointers are cleared
  // because the destructor calls this again after FreeWriter has run.
  delete FXMLWriter;
  FXMLWriter = nullptr;
  delete FDestWriter;
  FDestWriter = nullptr;
}

// This element stays open around schema and rows until WriteDocumentEnd closes it.
void TXmlDataSetSerializer::WriteDocumentBegin() { FXMLWriter->WriteStartElement(u"xml"); }

void TXmlDataSetSerializer::WriteHeader() {
  // These attributes belong to the root element just opened, so they must be written before any
  // child element starts. The names in the schema and in the rows use the four prefixes.
  FXMLWriter->WriteAttributeString(u"xmlns:s", u"uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882");
  FXMLWriter->WriteAttributeString(u"xmlns:dt", u"uuid:C2F41010-65B3-11d1-A29F-00AA00C14882");
  FXMLWriter->WriteAttributeString(u"xmlns:rs", u"urn:schemas-microsoft-com:rowset");
  FXMLWriter->WriteAttributeString(u"xmlns:z", u"#RowsetSchema");
}

void TXmlDataSetSerializer::WriteMetaData() {
  CollectFields();
  FXMLWriter->WriteStartElement(u"s:Schema");
  FXMLWriter->WriteAttributeString(u"id", u"RowsetSchema");
  FXMLWriter->WriteStartElement(u"s:ElementType");
  FXMLWriter->WriteAttributeString(u"name", u"row");
  FXMLWriter->WriteAttributeString(u"content", u"eltOnly");
  FXMLWriter->WriteAttributeString(u"rs:updatable", u"true");
  for (const TWrittenField& f : FFields) {
    FXMLWriter->WriteStartElement(u"s:AttributeType");
    // Goes before the s:datatype element is started, because attributes attach to the element
    // opened last. The type attributes from WriteFieldType then land on s:datatype.
    FOwner->WriteFieldAttributes(f.Field, f.Desc, this, f.Alias);
    FXMLWriter->WriteStartElement(u"s:datatype");
    FOwner->WriteFieldType(f.Field, f.Desc, this, f.Alias);
    FXMLWriter->WriteEndElement();
    FXMLWriter->WriteFullEndElement();
  }
  FXMLWriter->WriteStartElement(u"s:extends");
  FXMLWriter->WriteAttributeString(u"type", u"rs:rowbase");
  FXMLWriter->WriteEndElement();
  FXMLWriter->WriteFullEndElement();
  FXMLWriter->WriteFullEndElement();
}

// Escape is False for keys, which are valid identifiers or aliases, and for numbers, dates,
// Booleans and hex digits. Room for the worst case is reserved once, so the loop writes without
// checking bounds, and the bytes count as written only with the RowCommit at the end.
void TXmlDataSetSerializer::RowValue(const Sys::String& Text, bool Escape) {
  const char16_t* p = Text.c_str();
  const int32_t n = Text.Length();
  // A reference takes at most six bytes, a unit of UTF-16 at most three.
  char* const start = RowRoom(static_cast<std::size_t>(n) * 6);
  char* o = start;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t c = p[i];
    if (c < 0x80) {
      const char* ref = nullptr;
      if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) {
        // Committing at the start position adds nothing of this value to the buffer before the
        // exception leaves.
        RowCommit(start);
        XmlTextWriter::CheckText(Text);  // raises for c
      }
      if (Escape) {
        // Both kinds of quote, "&", "<" and ">" are replaced so that a value cannot end its
        // attribute or be read as markup. Line breaks and tabs are replaced because an XML parser
        // turns them into blanks in attribute values, and they would be lost on reading.
        switch (c) {
          case '"': ref = "&#x22;"; break;
          case '&': ref = "&#x26;"; break;
          case '\'': ref = "&#x27;"; break;
          case '<': ref = "&#x3c;"; break;
          case '>': ref = "&#x3e;"; break;
          case '\r': ref = "&#xd;"; break;
          case '\n': ref = "&#xa;"; break;
          case '\t': ref = "&#x9;"; break;
          default: break;
        }
      }
      if (ref) {
        const std::size_t len = std::strlen(ref);
        std::memcpy(o, ref, len);
        o += len;
      } else {
        *o++ = static_cast<char>(c);
      }
      continue;
    }
    // Two bytes: U+00E9 gives C3 A9.
    if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | c >> 6);
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      // A high unit directly followed by a low one makes one character. D83D DE00 gives 0x10000 +
      // 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80. The second unit is consumed here.
      if (c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (p[++i] - 0xDC00u);
        *o++ = static_cast<char>(0xF0 | c >> 18);
        *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
        continue;
      }
      RowCommit(start);
      XmlTextWriter::CheckText(Text);  // raises for the lone surrogate
    }
    // U+FFFE and U+FFFF are not XML characters, so CheckText is given the text here too.
    if (c >= 0xFFFE) {
      RowCommit(start);
      XmlTextWriter::CheckText(Text);
    }
    *o++ = static_cast<char>(0xE0 | c >> 12);
    *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  RowCommit(o);
}

void TXmlDataSetSerializer::WriteData() {
  const bool space = FIndentFormat == TXmlIndentFormat::ifSpace;
  const std::string_view rowStart = space                                            ? "\r    <z:row"
                                    : FIndentFormat == TXmlIndentFormat::ifTabulation ? "\r\t<z:row"
                                                                                      : "\r<z:row";
  // What comes before each value: a blank, the name or alias, "='".
  const std::vector<std::string> keys = RowKeys(" ", "='", [this](const Sys::String& Key) { RowValue(Key, false); });
  // The writer holds nothing now: everything up to the schema's end tag is
  // in the stream, and the rows follow it there.
  FXMLWriter->Close();
  if (space)
    RowText("\r  <rs:data>");
  else
    RowText("\r<rs:data>");
  // An empty data set gives an rs:data element without rows. The scan moves the cursor, which the
  // saved bookmark later puts back.
  for (FDataSet->First(); !FDataSet->Eof(); FDataSet->Next()) {
    RowText(rowStart);
    // Fetched again for each row, since the active record changes with Next.
    void* rec = FDataSet->GetActiveRecBuf();
    for (std::size_t i = 0; i < FFields.size(); ++i) {
      const TWrittenField& f = FFields[i];
      // A null value has no attribute at all, while a value with an empty text gives name=''. That
      // is how the two stay apart in the document.
      if (IsNullValue(f, rec)) continue;
      bool quote = false;
      FOwner->FieldValueText(f.Field, f.Desc, FValue, quote);
      RowText(keys[i]);
      // The quoting flag decides about escaping here. The quotes themselves are written around
      // every value, numbers included.
      RowValue(FValue, quote);
      RowText("'");
    }
    RowText(" />");
    RowTextEnd();
  }
  if (space)
    RowText("\r  </rs:data>");
  else
    RowText("\r</rs:data>");
  // The end tag is written through the writer next, so rows still in the buffer must reach the
  // stream before it.
  FlushRows();
}

void TXmlDataSetSerializer::WriteDocumentEnd() {
  FXMLWriter->WriteFullEndElement();
  FXMLWriter->Close();
}

// -------------------------------------------------------- JSON serializer

TJsonDataSetSerializer::~TJsonDataSetSerializer() { FreeJsonWriter(); }

void TJsonDataSetSerializer::WriteFieldName(const Sys::String& Namespace, const Sys::String& Name,
                                            const Sys::String& Alias) {
  // Here "name" is always the real field name and the alias an extra member, the other way round
  // from the XML form. The row keys still use the alias when there is one.
  WriteAttributeString(Namespace, u"name", Name);
  if (Alias.IsEmpty()) return;
  WriteSeparator();
  WriteAttributeString(Namespace, u"alias", Alias);
}

void TJsonDataSetSerializer::WriteAttributeString(const Sys::String& /*Namespace*/, const Sys::String& Name,
                                                  const Sys::String& Value) {
  // JSON has no prefixes, so the namespace is dropped and "rs" with "precision" becomes just
  // "precision".
  WriteKey(Name);
  FJsonWriter->WriteWideString(Value, false, true);
}

void TJsonDataSetSerializer::WriteAttributeInteger(const Sys::String& /*Namespace*/, const Sys::String& Name,
                                                   int32_t Value) {
  WriteKey(Name);
  FJsonWriter->WriteInt32(Value);
}

void TJsonDataSetSerializer::WriteAttributeBoolean(const Sys::String& /*Namespace*/, const Sys::String& Name,
                                                   bool Value) {
  WriteKey(Name);
  FJsonWriter->WriteBoolean(Value);
}

void TJsonDataSetSerializer::WriteSeparator() { FJsonWriter->WriteElementSeparator(); }

void TJsonDataSetSerializer::WriteKey(const Sys::String& Name) {
  FJsonWriter->WriteWideString(Name, false, false);
  FJsonWriter->WriteValueSeparator();
}

void TJsonDataSetSerializer::CreateWriter() {
  TDataSetSerializer::CreateWriter();
  FJsonWriter = new TJSONTextWriter(FStream);
  FJsonWriter->Clear();
}

void TJsonDataSetSerializer::FreeWriter() {
  FreeJsonWriter();
  TDataSetSerializer::FreeWriter();
}

void TJsonDataSetSerializer::FreeJsonWriter() {
  delete FJsonWriter;
  FJsonWriter = nullptr;
}

void TJsonDataSetSerializer::WriteDocumentBegin() { FJsonWriter->WriteObjectBegin(0); }

void TJsonDataSetSerializer::WriteDocumentEnd() { FJsonWriter->WriteObjectEnd(); }

void TJsonDataSetSerializer::WriteMetaData() {
  // Runs even when the metadata is not wanted, because WriteData takes its fields from the same
  // list.
  CollectFields();
  if (!FStoreFields) return;
  WriteKey(u"meta");
  FJsonWriter->WriteObjectBegin(0);
  WriteKey(u"fields");
  FJsonWriter->WriteArrayBegin(0);
  for (std::size_t i = 0; i < FFields.size(); ++i) {
    const TWrittenField& f = FFields[i];
    if (i > 0) FJsonWriter->WriteElementSeparator();
    FJsonWriter->WriteObjectBegin(0);
    FOwner->WriteFieldAttributes(f.Field, f.Desc, this, f.Alias);
    // Attributes and type go into one object, unlike in XML, so a comma is needed between the two
    // groups.
    FJsonWriter->WriteElementSeparator();
    FOwner->WriteFieldType(f.Field, f.Desc, this, f.Alias);
    FJsonWriter->WriteObjectEnd();
  }
  FJsonWriter->WriteArrayEnd();
  FJsonWriter->WriteObjectEnd();
}

void TJsonDataSetSerializer::RowJson(const Sys::String& Text, bool Escape) {
  const int32_t n = Text.Length();
  char* const start = RowRoom(static_cast<std::size_t>(n) * TJSONTextWriter::MaxBytesPerUnit);
  if (!Escape) {
    // Numbers and literals: ASCII, one byte a character.
    const char16_t* p = Text.c_str();
    int32_t i = 0;
    // Copies until the first character beyond ASCII. If there is one, AppendUtf8 below starts
    // again at the same position and overwrites these bytes.
    while (i < n && p[i] < 0x80) {
      start[i] = static_cast<char>(p[i]);
      ++i;
    }
    if (i == n) {
      RowCommit(start + n);
      return;
    }
  }
  RowCommit(TJSONTextWriter::AppendUtf8(start, Text.c_str(), n, Escape));
}

void TJsonDataSetSerializer::WriteData() {
  FJsonWriter->WriteElementSeparator();
  WriteKey(u"data");
  FJsonWriter->WriteObjectBegin(0);
  WriteKey(u"rows");
  FJsonWriter->WriteArrayBegin(0);
  // The key of each value: the name or alias in double quotes and ":".
  const std::vector<std::string> keys = RowKeys("\"", "\":", [this](const Sys::String& Key) { RowJson(Key, false); });
  bool firstRow = true;
  for (FDataSet->First(); !FDataSet->Eof(); FDataSet->Next()) {
    if (!firstRow) RowText(",");
    firstRow = false;
    RowText(FDataAsArray ? "[" : "{");
    void* rec = FDataSet->GetActiveRecBuf();
    bool firstValue = true;
    for (std::size_t i = 0; i < FFields.size(); ++i) {
      const TWrittenField& f = FFields[i];
      const bool isNull = IsNullValue(f, rec);
      // For fields id and name, with name null, a row is {"id":1}, or {"id":1,"name":null} when
      // nulls are included. In array form it is always [1,null], since a value is known there by
      // its position alone.
      if (isNull && !FDataAsArray && !FIncludeNulls) continue;
      // Depends on what was written and not on i, because the first fields of a row may have been
      // left out as null.
      if (!firstValue) RowText(",");
      firstValue = false;
      if (!FDataAsArray) RowText(keys[i]);
      bool quote = false;
      if (!isNull) FOwner->JsonFieldValueText(f.Field, f.Desc, FValue, quote);
      // For a null field FValue still holds the text of an earlier value, so isNull has to be
      // tested first. A float that is NaN or infinite also ends up as null.
      if (isNull || (!quote && !IsJsonNumberOrLiteral(FValue))) {
        RowText("null");
      } else if (quote) {
        RowText("\"");
        RowJson(FValue, true);
        RowText("\"");
      } else {
        RowJson(FValue, false);
      }
    }
    RowText(FDataAsArray ? "]" : "}");
    RowTextEnd();
  }
  // The writer writes at the stream's position: the rows go first.
  FlushRows();
  FJsonWriter->WriteArrayEnd();
  FJsonWriter->WriteObjectEnd();
}

// --------------------------------------------------------------- service

void TDataSetService::WriteFieldAttributes(Data::TField* Field, TFieldDesc* FieldDesc, TDataSetSerializer* Serializer,
                                           const Sys::String& Alias) {
  Serializer->WriteFieldName(u"rs", FieldDesc->Name(), Alias);
  // The column name in the source is written only when the description knows one.
  if (!FieldDesc->ActualName().IsEmpty()) {
    Serializer->WriteSeparator();
    Serializer->WriteAttributeString(u"rs", u"basecolumn", FieldDesc->ActualName());
  }
  if (!Serializer->ExtendedMetaData()) return;
  // Only flags that are set are written, so a missing one means False.
  auto flag = [&](const char16_t* name, bool on) {
    if (!on) return;
    Serializer->WriteSeparator();
    Serializer->WriteAttributeBoolean(u"rs", name, true);
  };
  Serializer->WriteSeparator();
  Serializer->WriteAttributeInteger(u"rs", u"number", FieldDesc->FieldNo());
  flag(u"nullable", !Field->Required() && !Field->ReadOnly());
  flag(u"writeunknown", !Field->ReadOnly());
  flag(u"keycolumn", FieldDesc->IsKey());
  flag(u"autoincrement", FieldDesc->IsAutoIncrement());
}

void TDataSetService::WriteFieldType(Data::TField* Field, TFieldDesc* FieldDesc, TDataSetSerializer* Serializer,
                                     const Sys::String& /*Alias*/) {
  // The first attribute gets no separator, and the later ones get theirs in front. A caller that
  // has already written something into the same object must put a separator before this call, as
  // the JSON metadata does.
  bool first = true;
  auto sep = [&] {
    if (!first) Serializer->WriteSeparator();
    first = false;
  };
  auto str = [&](const char16_t* ns, const char16_t* name, const char16_t* value) {
    sep();
    Serializer->WriteAttributeString(ns, name, value);
  };
  auto num = [&](const char16_t* ns, const char16_t* name, int32_t value) {
    sep();
    Serializer->WriteAttributeInteger(ns, name, value);
  };
  auto flag = [&](const char16_t* name, bool value) {
    sep();
    Serializer->WriteAttributeBoolean(u"rs", name, value);
  };
  // Marks blob fields of open length, and stays away where the description says the length is
  // fixed.
  auto longFlag = [&] {
    if (Field->IsBlob() && !FieldDesc->Fixed()) flag(u"long", true);
  };
  const int32_t len = FieldDesc->Length(), size = FieldDesc->Size(), scale = FieldDesc->Scale();
  // maxLength is the storage size here and precision the number of decimal digits: sdtSmallInt
  // gives "i2" with 5 digits, enough for 32767.
  auto integer = [&](const char16_t* type, int32_t precision) {
    str(u"dt", u"type", type);
    num(u"dt", u"maxLength", size);
    num(u"rs", u"precision", precision);
  };
  // Also serves sdtFMTBCD, which has the same attributes. Without a dbtype that attribute is left
  // out.
  auto dated = [&](const char16_t* type, const char16_t* dbtype) {
    str(u"dt", u"type", type);
    if (dbtype) str(u"rs", u"dbtype", dbtype);
    num(u"dt", u"maxLength", size);
    num(u"rs", u"scale", scale);
    num(u"rs", u"precision", len);
  };
  const StoreDataType type = FieldDesc->DataType();
  switch (type) {
    case sdtUnknown:
    case sdtVariant: str(u"dt", u"type", u"string"); break;
    case sdtString:
    case sdtHeapString:
    case sdtWideString:
    case sdtHeapWideString:
    case sdtMemo:
    case sdtWideMemo: {
      const bool memo = type == sdtMemo || type == sdtWideMemo;
      str(u"dt", u"type", u"string");
      num(u"dt", u"maxLength", memo ? MaxLengthUnlimited : len);
      // Marks the ANSI types. The wide ones have no dbtype, which tells the two apart in the
      // schema.
      if (type == sdtString || type == sdtHeapString || type == sdtMemo) str(u"rs", u"dbtype", u"str");
      longFlag();
      break;
    }
    case sdtShortInt: integer(u"i1", len); break;
    case sdtSmallInt: integer(u"i2", 5); break;
    case sdtInteger: integer(u"int", 10); break;
    case sdtInt64: integer(u"i8", 19); break;
    case sdtByte: integer(u"ui1", len); break;
    case sdtWord: integer(u"ui2", len); break;
    case sdtLongWord: integer(u"ui4", len); break;
    case sdtUInt64: integer(u"ui8", 19); break;
    case sdtSingle:
    case sdtFloat:
    case sdtExtended: {
      // More than 7 digits or 4 bytes need a double. Length 15 and size 8 give "float" with
      // maxLength 8, while length 7 and size 4 give "r4" with 4.
      const bool wide = len > 7 || size > 4;
      str(u"dt", u"type", wide ? u"float" : u"r4");
      num(u"dt", u"maxLength", wide ? size : 4);
      num(u"rs", u"precision", len);
      break;
    }
    case sdtCurrency:
    case sdtBCD:
      str(u"dt", u"type", u"number");
      str(u"rs", u"dbtype", u"currency");
      num(u"dt", u"maxLength", size);
      num(u"rs", u"precision", len);
      break;
    case sdtFMTBCD: dated(u"number", u"numeric"); break;
    case sdtDate: dated(u"date", nullptr); break;
    case sdtTime: dated(u"time", nullptr); break;
    case sdtDateTime: dated(u"datetime", u"variantdate"); break;
    case sdtSQLTimeStamp: dated(u"datetime", u"timestamp"); break;
    case sdtBoolean:
      str(u"dt", u"type", u"boolean");
      num(u"dt", u"maxLength", size);
      break;
    case sdtBytes:
    case sdtVarBytes:
    case sdtHeapVarBytes:
    case sdtBlob:
      str(u"dt", u"type", u"bin.hex");
      num(u"dt", u"maxLength", type == sdtBlob ? MaxLengthUnlimited : len);
      longFlag();
      break;
    case sdtGuid:
      str(u"dt", u"type", u"uuid");
      num(u"dt", u"maxLength", 16);
      break;
    // A type without a case ends the export with an exception, which Write passes on after freeing
    // the writer and restoring the data set.
    default: Data::DatabaseError(u"Data type is not supported", FDataSet->Name());
  }
  if (FieldDesc->Fixed() && type != sdtUnknown && type != sdtVariant) flag(u"fixedlength", true);
  // Written just for required fields that can be edited, and then always as False.
  if (Field->Required() && !Field->ReadOnly()) flag(u"maybenull", false);
}

void TDataSetService::FieldValueText(Data::TField* Field, TFieldDesc* FieldDesc, Sys::String& Text,
                                     bool& NeedsQuoting) {
  NeedsQuoting = false;
  // Tries the direct way from the store first. When either function says no, the text is made
  // through the field object below, so both ways have to give the same text for the same value.
  if (IsPlainField(Field, FieldDesc->DataType()) && PlainValueText(FDataSet, FieldDesc, Text, NeedsQuoting)) return;
  NeedsQuoting = false;
  Text = Sys::String();
  const int32_t len = FieldDesc->Length(), scale = FieldDesc->Scale();
  switch (FieldDesc->DataType()) {
    case sdtShortInt:
    case sdtSmallInt:
    case sdtInteger:
    case sdtInt64:
    case sdtByte:
    case sdtWord:
    case sdtLongWord:
    case sdtUInt64: Text = Field->AsString(); break;
    case sdtSingle:
    case sdtExtended: {
      const long double v = FieldDesc->DataType() == sdtSingle ? Field->AsSingle() : Field->AsExtended();
      // With a length or a scale the field's own format counts, and otherwise the general
      // conversion. Either may use the locale's separator, hence DotDecimal around both.
      Text = DotDecimal(len != 0 || scale != 0 ? Sys::FloatToStrF(v, Sys::TFloatFormat::ffGeneral, len, scale)
                                               : Sys::FloatToStr(v));
      break;
    }
    case sdtFloat:
      Text = DotDecimal(scale != 0 ? Sys::FloatToStrF(Field->AsFloat(), Sys::TFloatFormat::ffFixed, len, scale)
                                   : Sys::FloatToStr(Field->AsFloat()));
      break;
    case sdtCurrency:
    case sdtBCD:
    case sdtFMTBCD: Text = DotDecimal(Field->AsString()); break;
    case sdtDate: Text = DateText(Field->AsDateTime()); break;
    case sdtTime: Text = TimeText(Field->AsDateTime()); break;
    case sdtDateTime:
    // The two parts are joined as in "2024-03-01T12:34:56", and fractions of a second are dropped.
    case sdtSQLTimeStamp: Text = DateText(Field->AsDateTime()) + u"T" + TimeText(Field->AsDateTime()); break;
    case sdtBoolean: Text = Field->AsBoolean() ? u"True" : u"False"; break;
    case sdtBytes:
    case sdtVarBytes:
    case sdtHeapVarBytes: {
      const Sys::TBytes bytes = Field->AsBytes();
      std::u16string hex;
      AppendHex(hex, bytes.Data(), bytes.size());
      Text = Sys::String(hex.c_str(), static_cast<int32_t>(hex.size()));
      break;
    }
    case sdtBlob: {
      TBlob* blob = FDataSet->GetBlob(Field);
      std::u16string hex;
      if (blob) {
        // The blob is loaded as a whole, and its hex text takes two characters for each byte. A
        // missing blob object gives an empty text.
        std::vector<uint8_t> bytes(static_cast<std::size_t>(blob->GetSize()));
        if (!bytes.empty()) blob->Read(0, static_cast<int32_t>(bytes.size()), bytes.data());
        AppendHex(hex, bytes.data(), bytes.size());
      }
      Text = Sys::String(hex.c_str(), static_cast<int32_t>(hex.size()));
      break;
    }
    default:
      // Strings, memos, GUIDs and variants may contain any character, so they are escaped in both
      // formats, and in JSON they stand in quotes. Strings that PlainValueText turned down, such
      // as ANSI text beyond ASCII, arrive here too.
      NeedsQuoting = true;
      if (Field->InheritsFrom(Data::TWideMemoField::StaticClass()))
        Text = Field->AsWideString().ToString();
      else if (Field->InheritsFrom(Data::TWideStringField::StaticClass()))
        Text = Sys::VarToStr(Field->AsVariant());
      else
        Text = Field->AsString();
  }
}

void TDataSetService::JsonFieldValueText(Data::TField* Field, TFieldDesc* FieldDesc, Sys::String& Text,
                                         bool& NeedsQuoting) {
  FieldValueText(Field, FieldDesc, Text, NeedsQuoting);
  // JSON has no form of its own for dates, times and binary data, so their texts become strings.
  // In XML they stay without escaping, which is why the flag is changed here and not in
  // FieldValueText.
  switch (FieldDesc->DataType()) {
    case sdtDate:
    case sdtTime:
    case sdtDateTime:
    case sdtSQLTimeStamp:
    case sdtBytes:
    case sdtVarBytes:
    case sdtHeapVarBytes:
    case sdtBlob: NeedsQuoting = true; break;
    case sdtBoolean: {
      // ASCII lower case, as LowerCase gives it, in the text's own buffer.
      char16_t* p = Text.UniqueData();
      for (int32_t i = 0; i < Text.Length(); ++i)
        if (p[i] >= u'A' && p[i] <= u'Z') p[i] = static_cast<char16_t>(p[i] + (u'a' - u'A'));
      break;
    }
    default: break;
  }
}

void TDataSetService::SaveToJSON(Sys::TStream* Destination, TJsonOptions Options) {
  TJsonDataSetSerializer serializer(this, FDataSet, Destination);
  // The option asks for data only, while the serializer wants to know whether to write the
  // metadata, so the sense is turned round.
  serializer.SetStoreFields(!Options.Contains(TJsonOption::joDataOnly));
  serializer.SetDataAsArray(Options.Contains(TJsonOption::joDataAsArray));
  serializer.SetIncludeNulls(Options.Contains(TJsonOption::joIncludeNulls));
  serializer.Write();
}

void TDataSetService::SaveToXML(Sys::TStream* Destination, TXmlIndentFormat IndentFormat) {
  TXmlDataSetSerializer serializer(this, FDataSet, Destination);
  serializer.SetIndentFormat(IndentFormat);
  serializer.Write();
}

// ---------------------------------------------------------- the data set

void TFRMemDataSet::SaveToXML(Sys::TStream* Destination, TXmlIndentFormat IndentFormat) {
  DataSetService()->SaveToXML(Destination, IndentFormat);
}

void TFRMemDataSet::SaveToXML(const Sys::String& FileName, TXmlIndentFormat IndentFormat) {
  // The file is created before the export starts, so a failed export leaves behind a file with
  // what had been written by then. The stream closes it on every way out.
  Sys::TFileStream file(FileName, Sys::fmCreate);
  SaveToXML(&file, IndentFormat);
}

void TFRMemDataSet::SaveToJSON(Sys::TStream* Destination, TJsonOptions Options) {
  DataSetService()->SaveToJSON(Destination, Options);
}

void TFRMemDataSet::SaveToJSON(const Sys::String& FileName, TJsonOptions Options) {
  Sys::TFileStream file(FileName, Sys::fmCreate);
  SaveToJSON(&file, Options);
}

}  // namespace Ferrin
