// Date and time text: the pattern engine shared by FormatDateTime and the SQL
// time stamp routines, and the scanner behind StrToDate/StrToTime/
// StrToDateTime. Both work on calendar fields.
#include <chrono>
#include <string>

#include "Sys.DateFormat.h"
#include "Sys.DateUtils.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

namespace Sys {

namespace Detail::DateText {

// The era of the calendar; no alternative calendar is configured, so the
// era year is the Gregorian year.
constexpr const char16_t* GregorianEraName = u"A.D.";

// Only ASCII a to z change. Every case-insensitive match below rests on this, so accented letters
// in the AM and PM strings must match exactly.
constexpr char16_t Upper(char16_t c) noexcept { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

bool StartsWithNoCase(std::u16string_view s, std::size_t at, std::u16string_view pattern) noexcept {
  // Needs at <= s.size(): the subtraction is unsigned and would wrap to a huge length otherwise.
  // Callers pass an index inside the text or, from the scanner, at most its end.
  if (s.size() - at < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (Upper(s[at + i]) != Upper(pattern[i])) return false;
  return true;
}

// Expands one pattern into Out. It keeps references to the fields and settings, so both must
// outlive it.
class TFormatter {
 public:
  TFormatter(const TDateFields& f, TFractionStyle style, const TFormatSettings& fs) : F(f), Style(style), Fs(fs) {}

  // Level is 0 for the caller's pattern and rises by one for each pattern taken from the settings.
  // Text at level 2 is dropped, which stops a short date format that itself contains ddddd or c
  // from recursing without end.
  void Append(std::u16string_view format, int level) {
    if (format.empty() || level >= 2) return;
    // Local to each call, so an h in the outer pattern does not turn an m in a nested one into
    // minutes.
    char16_t lastToken = u' ';
    std::size_t i = 0;
    while (i < format.size()) {
      const char16_t starter = format[i++];
      char16_t token = Upper(starter);
      if (token >= u'A' && token <= u'Z') {
        // An m whose preceding pattern letter is h means minutes, so "hh:mm" needs no n.
        // Separators and quoted text leave lastToken alone. It then becomes N, so a second m run,
        // as in "h:m m", is a month again.
        if (token == u'M' && lastToken == u'H') token = u'N';
        lastToken = token;
      }
      // Length of the run of the starter character (compared exactly).
      auto count = [&]() {
        // Starts at 1 because the starter is already consumed. The comparison is case-sensitive,
        // so "yyYY" is two runs of two and prints the short year twice.
        int n = 1;
        while (i < format.size() && format[i] == starter) {
          ++i;
          ++n;
        }
        return n;
      };
      switch (token) {
        case u'Y': {
          const int n = count();
          // Adding 100 before the second remainder keeps the result in 0..99 for a negative year
          // too: -5 gives 95. Year 2007 gives "07".
          if (n <= 2)
            Number(((F.Year % 100) + 100) % 100, 2);
          else
            Number(F.Year, 4);
          break;
        }
        case u'E': {
          const int n = count();
          // Unlike y, a single e does not pad: 2007 gives "7" for e and "07" for ee.
          if (n >= 3)
            Number(F.Year, 4);
          else
            Number(((F.Year % 100) + 100) % 100, n);
          break;
        }
        case u'G':
          // Called to consume the run, so "ggg" writes the era once.
          count();
          Out += GregorianEraName;
          break;
        case u'M': {
          const int n = count();
          if (n <= 2)
            Number(F.Month, n);
          else
            Out += MonthName(n == 3);
          break;
        }
        case u'D': {
          const int n = count();
          // One or two letters give the number, three and four the day names, five the short date
          // pattern and six or more the long one.
          if (n <= 2)
            Number(F.Day, n);
          else if (n == 3)
            Out += Fs.ShortDayNames[WeekdayIndex()].View();
          else if (n == 4)
            Out += Fs.LongDayNames[WeekdayIndex()].View();
          else if (n == 5)
            Append(Fs.ShortDateFormat.View(), level + 1);
          else
            Append(Fs.LongDateFormat.View(), level + 1);
          break;
        }
        case u'H': {
          const int n = count();
          int h = F.Hour;
          // The scan starts behind the h run, so a marker standing before the hour does not select
          // the 12-hour clock.
          if (TwelveHourClockFollows(format, i)) {
            // Hour 0 shows as 12 and 13 as 1, while 12 itself stays.
            if (h == 0)
              h = 12;
            else if (h > 12)
              h -= 12;
          }
          Number(h, n > 2 ? 2 : n);
          break;
        }
        case u'N': {
          const int n = count();
          Number(F.Minute, n > 2 ? 2 : n);
          break;
        }
        case u'S': {
          const int n = count();
          Number(F.Second, n > 2 ? 2 : n);
          break;
        }
        case u'Z':
          Fraction(count());
          break;
        case u'T':
          Append(count() == 1 ? Fs.ShortTimeFormat.View() : Fs.LongTimeFormat.View(), level + 1);
          break;
        case u'C':
          count();
          Append(Fs.ShortDateFormat.View(), level + 1);
          // At exactly midnight the time part is left out and only the date appears.
          if (F.Hour != 0 || F.Minute != 0 || F.Second != 0 || F.Fraction != 0) {
            Out += u' ';
            Append(Fs.LongTimeFormat.View(), level + 1);
          }
          break;
        case u'A':
          AmPm(format, i, starter);
          break;
        case u'/':
          // A separator of zero writes nothing, so no NUL gets into the text.
          if (Fs.DateSeparator != 0) Out += Fs.DateSeparator;
          break;
        case u':':
          if (Fs.TimeSeparator != 0) Out += Fs.TimeSeparator;
          break;
        case u'\'':
        case u'"': {
          // Text runs to the next quote of the same kind, so the other kind can stand inside it.
          // There is no escape by doubling, and an unclosed quote takes the rest of the pattern.
          const std::size_t start = i;
          while (i < format.size() && format[i] != starter) ++i;
          Out += format.substr(start, i - start);
          if (i < format.size()) ++i;
          break;
        }
        default:
          // Anything else, including letters without a meaning here, is copied with its original
          // case.
          Out += starter;
      }
    }
  }

  std::u16string Out;

 private:
  // Digits is a minimum: longer numbers are written in full. The sign is not counted, so -5 with
  // four digits gives "-0005".
  void Number(int64_t v, int digits) {
    const bool neg = v < 0;
    // Negating in unsigned arithmetic stays defined even for the smallest int64_t, where -v would
    // overflow.
    uint64_t m = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    char16_t buf[24];
    int n = 0;
    // The loop runs at least once so that zero yields a digit. Digits are collected lowest first
    // and written out backwards.
    do {
      buf[n++] = static_cast<char16_t>(u'0' + m % 10);
      m /= 10;
    } while (m);
    if (neg) Out += u'-';
    for (int k = n; k < digits; ++k) Out += u'0';
    while (n) Out += buf[--n];
  }

  void Fraction(int n) {
    if (Style == TFractionStyle::MSecs) {
      Number(F.Fraction, n > 3 ? 3 : n);
      return;
    }
    if (n > 7) n = 7;
    // Number writes at least n characters from here, so the resize can only shorten. A fraction of
    // 123 with n = 2 is written as "123" and cut to "12"; 45 with n = 3 stays "045".
    const std::size_t mark = Out.size();
    Number(F.Fraction, n);
    Out.resize(mark + static_cast<std::size_t>(n));
  }

  std::u16string_view MonthName(bool shortName) const {
    // A month outside 1..12 gives an empty name instead of indexing past the array, whereas a day
    // name for such a date raises.
    if (F.Month < 1 || F.Month > 12) return {};
    return shortName ? Fs.ShortMonthNames[F.Month - 1].View() : Fs.LongMonthNames[F.Month - 1].View();
  }

  // 0 = Sunday. The date is encoded once per call, on first use.
  int WeekdayIndex() {
    // -1 means not computed yet. DayOfWeek counts from 1, the name arrays from 0. Patterns without
    // day names never reach EncodeDate, so they can format fields that are no valid date.
    if (Weekday < 0) Weekday = DayOfWeek(EncodeDate(F.Year, F.Month, F.Day)) - 1;
    return Weekday;
  }

  // An hour uses the 12-hour clock when an am/pm, a/p or ampm pattern
  // follows, outside quotes and before the next h.
  static bool TwelveHourClockFollows(std::u16string_view format, std::size_t from) noexcept {
    // Holds the open quote character, or 0 outside quotes, so letters in literal text neither end
    // the search nor count as a marker.
    char16_t quote = 0;
    for (std::size_t p = from; p < format.size(); ++p) {
      const char16_t c = format[p];
      if (quote) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == u'\'' || c == u'"') {
        quote = c;
      } else if (c == u'h' || c == u'H') {
        // Each hour looks only as far as the next one: in "h - h am/pm" the first uses the 24-hour
        // clock and the second the 12-hour clock.
        return false;
      } else if (c == u'a' || c == u'A') {
        if (StartsWithNoCase(format, p, u"am/pm") || StartsWithNoCase(format, p, u"a/p") ||
            StartsWithNoCase(format, p, u"ampm"))
          return true;
      }
    }
    return false;
  }

  // The starter a is already consumed, so matching begins at i - 1, and each match moves i past
  // its whole pattern. The order matters: aaaa must be tried before aaa, which is its prefix.
  void AmPm(std::u16string_view format, std::size_t& i, char16_t starter) {
    const std::size_t at = i - 1;
    const bool pm = F.Hour >= 12;
    if (StartsWithNoCase(format, at, u"am/pm")) {
      // The marker is copied from the pattern itself and so keeps its case: "AM/PM" gives "PM",
      // "am/pm" gives "pm". In the pattern, pm starts at offset 3.
      Out += format.substr(pm ? at + 3 : at, 2);
      i = at + 5;
    } else if (StartsWithNoCase(format, at, u"a/p")) {
      Out += format.substr(pm ? at + 2 : at, 1);
      i = at + 3;
    } else if (StartsWithNoCase(format, at, u"ampm")) {
      // This form takes the text from the settings instead of the pattern.
      Out += pm ? Fs.TimePMString.View() : Fs.TimeAMString.View();
      i = at + 4;
    } else if (StartsWithNoCase(format, at, u"aaaa")) {
      Out += Fs.LongDayNames[WeekdayIndex()].View();
      i = at + 4;
    } else if (StartsWithNoCase(format, at, u"aaa")) {
      Out += Fs.ShortDayNames[WeekdayIndex()].View();
      i = at + 3;
    } else {
      // Only this one letter is consumed; what follows is read as pattern again.
      Out += starter;
    }
  }

  const TDateFields& F;
  TFractionStyle Style;
  const TFormatSettings& Fs;
  int Weekday = -1;
};

// ---------------------------------------------------------------- scanning

enum class TDateOrder : uint8_t { MDY, DMY, YMD };

// The first e, y, m or d in the pattern decides, so "dd.mm.yyyy" gives DMY. Without any of them
// the order is MDY.
TDateOrder DateOrderOf(std::u16string_view shortDateFormat) noexcept {
  for (char16_t c : shortDateFormat) {
    switch (Upper(c)) {
      case u'E':
      case u'Y':
        return TDateOrder::YMD;
      case u'M':
        return TDateOrder::MDY;
      case u'D':
        return TDateOrder::DMY;
      default:
        break;
    }
  }
  return TDateOrder::MDY;
}

int CurrentYear() {
  // The system clock counts in UTC, so around New Year this can differ from the local year.
  const auto days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return static_cast<int>(std::chrono::year_month_day(days).year());
}

// A cursor over the text. A method that fails may already have moved P and does not put it back,
// so another reading of the same text needs a new scanner.
class TScanner {
 public:
  TScanner(std::u16string_view s, const TFormatSettings& fs) : S(s), Fs(fs) {}

  void Blanks() noexcept {
    while (P < S.size() && S[P] <= u' ') ++P;
  }
  bool AtEnd() noexcept {
    Blanks();
    return P >= S.size();
  }
  bool Char(char16_t c) noexcept {
    Blanks();
    // A zero character never matches. With a zero date separator no date can be read, and with a
    // zero time separator a time is just the hour.
    if (c != 0 && P < S.size() && S[P] == c) {
      ++P;
      return true;
    }
    return false;
  }
  // Up to 9 digits (larger numbers are never valid fields); len digits read.
  bool Number(int& value, int& len) noexcept {
    Blanks();
    value = 0;
    len = 0;
    while (P < S.size() && S[P] >= u'0' && S[P] <= u'9') {
      // Nine digits reach at most 999999999, which fits an int, so the multiplication below cannot
      // overflow.
      if (len == 9) return false;
      value = value * 10 + (S[P++] - u'0');
      ++len;
    }
    return len > 0;
  }
  bool Number(int& value) noexcept {
    int len;
    return Number(value, len);
  }
  // Milliseconds from the digits of a decimal fraction (".5" is 500 ms);
  // digits past the third are dropped.
  bool Fraction(uint32_t& ms) noexcept {
    Blanks();
    ms = 0;
    int n = 0;
    while (P < S.size() && S[P] >= u'0' && S[P] <= u'9') {
      if (n < 3) ms = ms * 10 + static_cast<uint32_t>(S[P] - u'0');
      ++n;
      ++P;
    }
    // Scales short fractions up to milliseconds: "25" is read as 25 and becomes 250.
    for (int k = n; k < 3; ++k) ms *= 10;
    return n > 0;
  }
  // An AM/PM marker: the settings' strings first, then "AM"/"PM". Returns 0
  // for none, 1 for AM, 2 for PM.
  int AmPm() noexcept {
    Blanks();
    const std::u16string_view candidates[4] = {Fs.TimeAMString.View(), Fs.TimePMString.View(), u"AM", u"PM"};
    for (int k = 0; k < 4; ++k) {
      // An empty settings string would match at every position and report a marker that is not
      // there, so it is skipped. AM and PM alternate in the array, which lets k % 2 + 1 give 1 or
      // 2.
      if (!candidates[k].empty() && StartsWithNoCase(S, P, candidates[k])) {
        P += candidates[k].size();
        return k % 2 + 1;
      }
    }
    return 0;
  }

  bool Date(TDateFields& f) {
    int n1, n2, n3 = 0, l1, l2, l3 = 0;
    if (!Number(n1, l1) || !Char(Fs.DateSeparator) || !Number(n2, l2)) return false;
    // The third number is optional, but once its separator is there it must follow: "3/4" is
    // accepted, "3/4/" is not.
    const bool three = Char(Fs.DateSeparator);
    if (three && !Number(n3, l3)) return false;
    int y, m, d, yLen;
    switch (DateOrderOf(Fs.ShortDateFormat.View())) {
      case TDateOrder::YMD:
        if (three) {
          y = n1, yLen = l1, m = n2, d = n3;
        } else {
          // The current year fills in. A length of 4 keeps it out of the two-digit handling below.
          y = CurrentYear(), yLen = 4, m = n1, d = n2;
        }
        break;
      case TDateOrder::DMY:
        if (three) {
          d = n1, m = n2, y = n3, yLen = l3;
        } else {
          d = n1, m = n2, y = CurrentYear(), yLen = 4;
        }
        break;
      default:
        if (three) {
          m = n1, d = n2, y = n3, yLen = l3;
        } else {
          m = n1, d = n2, y = CurrentYear(), yLen = 4;
        }
        break;
    }
    // Places a year of one or two digits in the 100 years starting at centuryBase. In 2024 with a
    // window of 50 the base is 1974: "99" becomes 1999, while "30" becomes 1930 and then 2030.
    // With a window of 0 the current century is used. "0030" has four digits and stays year 30.
    if (yLen <= 2 && y <= 99) {
      const int centuryBase = CurrentYear() - Fs.TwoDigitYearCenturyWindow;
      y += centuryBase / 100 * 100;
      if (Fs.TwoDigitYearCenturyWindow > 0 && y < centuryBase) y += 100;
    }
    f.Year = y;
    f.Month = m;
    f.Day = d;
    return true;
  }

  // Minutes and seconds are optional, so "15" reads as 15:00. The fields are stored only on
  // success, and ranges are left to ComposeFields.
  bool Time(TDateFields& f) {
    int marker = AmPm();
    int h, n = 0, s = 0;
    uint32_t ms = 0;
    if (!Number(h)) return false;
    if (Char(Fs.TimeSeparator)) {
      if (!Number(n)) return false;
      if (Char(Fs.TimeSeparator)) {
        if (!Number(s)) return false;
        if (Char(Fs.DecimalSeparator) && !Fraction(ms)) return false;
      }
    }
    // The marker may stand before or after the time, but only one is read: in "AM 3 PM" the last
    // word stays unread and the caller's end check fails.
    if (marker == 0) marker = AmPm();
    if (marker != 0) {
      // With a marker the hour must be 1..12. Then 12 AM becomes 0, 12 PM stays 12 and 3 PM
      // becomes 15.
      if (h == 0 || h > 12) return false;
      if (h == 12) h = 0;
      if (marker == 2) h += 12;
    }
    f.Hour = h;
    f.Minute = n;
    f.Second = s;
    f.Fraction = ms;
    return true;
  }

  // Index of the next unread unit. It never passes S.size(), which StartsWithNoCase relies on.
  std::size_t P = 0;

 private:
  std::u16string_view S;
  const TFormatSettings& Fs;
};

// The scanner accepts numbers such as month 13; the encode calls here turn them down. Without a
// date the day part stays 0, and value is written only when both parts are valid.
bool ComposeFields(const TDateFields& f, bool hasDate, TDateTime& value) noexcept {
  TDateTime date = 0, time = 0;
  if (hasDate && !TryEncodeDate(f.Year, f.Month, f.Day, date)) return false;
  if (!TryEncodeTime(f.Hour, f.Minute, f.Second, static_cast<int>(f.Fraction), time)) return false;
  value = ComposeDateTime(date, time);
  return true;
}

bool TryParse(const String& s, TDateScanMode mode, TDateTime& value, const TFormatSettings& fs) {
  TDateFields f;
  bool hasDate = false;
  if (!ScanDateTimeText(s.View(), mode, fs, f, hasDate)) return false;
  return ComposeFields(f, hasDate, value);
}

TDateFields FieldsOf(TDateTime dt) {
  TDateFields f;
  int ms;
  DecodeDateTime(dt, f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second, ms);
  f.Fraction = static_cast<uint32_t>(ms);
  return f;
}

}  // namespace Detail::DateText

namespace Detail {

String FormatDateFields(std::u16string_view format, const TDateFields& f, TFractionStyle style,
                        const TFormatSettings& fs) {
  DateText::TFormatter formatter(f, style, fs);
  // Append writes nothing for an empty pattern, so the default has to be put in here. Empty
  // patterns in the settings therefore stay empty.
  formatter.Append(format.empty() ? std::u16string_view(u"C") : format, 0);
  return String(std::u16string_view(formatter.Out));
}

bool ScanDateTimeText(std::u16string_view text, TDateScanMode mode, const TFormatSettings& fs, TDateFields& f,
                      bool& hasDate) {
  // Cleared first, so after a failed scan the caller sees zero fields and no date.
  f = TDateFields{};
  hasDate = false;
  if (mode != TDateScanMode::Time) {
    DateText::TScanner sc(text, fs);
    TDateFields g;
    if (sc.Date(g)) {
      if (sc.AtEnd()) {
        f = g;
        hasDate = true;
        return true;
      }
      // Time continues from where the date ended and adds to the same fields, so "3/4 10:30" gives
      // that day of the current year at 10:30.
      if (mode == TDateScanMode::DateTime && sc.Time(g) && sc.AtEnd()) {
        f = g;
        hasDate = true;
        return true;
      }
    }
    if (mode == TDateScanMode::Date) return false;
  }
  // Starts over from the beginning, because the date attempt has moved its own scanner. With "/"
  // as date separator, "10:30" fails as a date and is read here.
  DateText::TScanner sc(text, fs);
  TDateFields g;
  if (sc.Time(g) && sc.AtEnd()) {
    f = g;
    return true;
  }
  return false;
}

}  // namespace Detail

// -------------------------------------------------------------- formatting

String FormatDateTime(const String& format, TDateTime dt) { return FormatDateTime(format, dt, FormatSettings()); }

String FormatDateTime(const String& format, TDateTime dt, const TFormatSettings& fs) {
  // The temporary fields live until the end of this statement, which is long enough for the
  // reference the formatter keeps.
  return Detail::FormatDateFields(format.View(), Detail::DateText::FieldsOf(dt), Detail::TFractionStyle::MSecs, fs);
}

String DateToStr(TDateTime dt) { return DateToStr(dt, FormatSettings()); }
String DateToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(u"ddddd", dt, fs); }
String TimeToStr(TDateTime dt) { return TimeToStr(dt, FormatSettings()); }
String TimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(u"tt", dt, fs); }
String DateTimeToStr(TDateTime dt) { return DateTimeToStr(dt, FormatSettings()); }
String DateTimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(u"c", dt, fs); }

// ----------------------------------------------------------------- parsing

bool TryStrToDate(const String& s, TDateTime& value) { return TryStrToDate(s, value, FormatSettings()); }
bool TryStrToDate(const String& s, TDateTime& value, const TFormatSettings& fs) {
  // The whole text must be a date, so one followed by a time fails.
  return Detail::DateText::TryParse(s, Detail::TDateScanMode::Date, value, fs);
}
TDateTime StrToDate(const String& s) { return StrToDate(s, FormatSettings()); }
TDateTime StrToDate(const String& s, const TFormatSettings& fs) {
  TDateTime v;
  // v is read only after a successful parse; failure raises EConvertError quoting the text.
  if (!TryStrToDate(s, v, fs)) throw EConvertError(Format(Msg::SInvalidDate, s));
  return v;
}

bool TryStrToTime(const String& s, TDateTime& value) { return TryStrToTime(s, value, FormatSettings()); }
bool TryStrToTime(const String& s, TDateTime& value, const TFormatSettings& fs) {
  return Detail::DateText::TryParse(s, Detail::TDateScanMode::Time, value, fs);
}
TDateTime StrToTime(const String& s) { return StrToTime(s, FormatSettings()); }
TDateTime StrToTime(const String& s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToTime(s, v, fs)) throw EConvertError(Format(Msg::SInvalidTime, s));
  return v;
}

bool TryStrToDateTime(const String& s, TDateTime& value) { return TryStrToDateTime(s, value, FormatSettings()); }
bool TryStrToDateTime(const String& s, TDateTime& value, const TFormatSettings& fs) {
  // Accepts a date, a time or a date followed by a time.
  return Detail::DateText::TryParse(s, Detail::TDateScanMode::DateTime, value, fs);
}
TDateTime StrToDateTime(const String& s) { return StrToDateTime(s, FormatSettings()); }
TDateTime StrToDateTime(const String& s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToDateTime(s, v, fs)) throw EConvertError(Format(Msg::SInvalidDateTime, s));
  return v;
}

}  // namespace Sys
