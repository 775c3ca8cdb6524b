// The ODBC layer under the ADO-like components: connect, bind, execute and
// read whole results through unixODBC's wide-character API.
#include "Ado.Odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Data.SqlMarkers.h"
#include "Sys.DateUtils.h"
#include "Sys.FmtBcd.h"
#include "Sys.Format.h"
#include "Sys.Guid.h"
#include "Sys.SqlTimSt.h"

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager speaks UTF-16");

namespace Ado {

namespace {

const SQLWCHAR* W(const Sys::String& s) { return reinterpret_cast<const SQLWCHAR*>(s.c_str()); }

Sys::String Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  Sys::String text;
  SQLWCHAR state[6];
  SQLWCHAR message[1024];
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  for (SQLSMALLINT i = 1; SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, i, state, &native, message,
                                                        sizeof message / sizeof *message, &length));
       ++i) {
    if (text.Length()) text += u"\r\n";
    text += u"[" + Sys::String(std::u16string_view(reinterpret_cast<char16_t*>(state), 5)) + u"] ";
    text += std::u16string_view(reinterpret_cast<char16_t*>(message),
                                std::min<std::size_t>(length, sizeof message / sizeof *message - 1));
  }
  return text.Length() ? text : Sys::String(u"ODBC call failed");
}

void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) throw EOdbcError(Diagnostics(type, handle));
}

// A statement handle freed however its scope ends.
struct TStatement {
  SQLHSTMT Handle = SQL_NULL_HSTMT;
  ~TStatement() {
    if (Handle) SQLFreeHandle(SQL_HANDLE_STMT, Handle);
  }
  void Check(SQLRETURN rc) const { Ado::Check(rc, SQL_HANDLE_STMT, Handle); }
};

// Room for an output text or byte value.
constexpr SQLLEN kOutputBytes = 64 * 1024;

enum class TCForm : uint8_t { cfBit, cfLong, cfBigInt, cfDouble, cfDate, cfTime, cfTimeStamp, cfBinary, cfText };

TCForm FormOf(int sqlType) {
  switch (sqlType) {
    case SQL_BIT:
      return TCForm::cfBit;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
      return TCForm::cfLong;
    case SQL_BIGINT:
      return TCForm::cfBigInt;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return TCForm::cfDouble;
    case SQL_TYPE_DATE:
    case SQL_DATE:
      return TCForm::cfDate;
    case SQL_TYPE_TIME:
    case SQL_TIME:
      return TCForm::cfTime;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
      return TCForm::cfTimeStamp;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return TCForm::cfBinary;
    default:
      return TCForm::cfText;  // characters, numerics as exact text, GUIDs, the rest
  }
}

SQLSMALLINT CTypeOf(TCForm form) {
  switch (form) {
    case TCForm::cfBit: return SQL_C_BIT;
    case TCForm::cfLong: return SQL_C_SLONG;
    case TCForm::cfBigInt: return SQL_C_SBIGINT;
    case TCForm::cfDouble: return SQL_C_DOUBLE;
    case TCForm::cfDate: return SQL_C_TYPE_DATE;
    case TCForm::cfTime: return SQL_C_TYPE_TIME;
    case TCForm::cfTimeStamp: return SQL_C_TYPE_TIMESTAMP;
    case TCForm::cfBinary: return SQL_C_BINARY;
    case TCForm::cfText: return SQL_C_WCHAR;
  }
  return SQL_C_WCHAR;
}

bool IsExactNumeric(int sqlType) { return sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC; }

bool IsInteger(int sqlType) {
  return sqlType == SQL_TINYINT || sqlType == SQL_SMALLINT || sqlType == SQL_INTEGER || sqlType == SQL_BIGINT;
}

Sys::TSQLTimeStamp StampOf(const Sys::Variant& v) {
  return Sys::VarIsSQLTimeStamp(v) ? Sys::VarToSQLTimeStamp(v) : Sys::DateTimeToSQLTimeStamp(v.AsDateTime());
}

// Numbers travel as text with "." whatever the process settings say.
Sys::String NumberText(const Sys::Variant& v) {
  return Sys::BcdToStr(Sys::VarToBcd(v), Sys::TFormatSettings::Defaults());
}

// The bound storage of one parameter; lives until the statement is done.
struct TBinding {
  std::vector<uint8_t> Buffer;
  SQLLEN Indicator = 0;
  TCForm Form = TCForm::cfText;
  // Output numbers and texts travel as 8-bit text: some drivers (MariaDB's)
  // copy an output value's raw text into the buffer whatever C type it has.
  bool AsText = false;
};

void Store(TBinding& b, const void* p, std::size_t n) {
  b.Buffer.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
}

void Fill(TBinding& b, const TOdbcParam& param) {
  const Sys::Variant& v = param.Value;
  if (v.IsNull() || v.IsEmpty()) {
    b.Indicator = SQL_NULL_DATA;
    return;
  }
  switch (b.Form) {
    case TCForm::cfBit: {
      const unsigned char x = v.AsBoolean() ? 1 : 0;
      Store(b, &x, sizeof x);
      break;
    }
    case TCForm::cfLong: {
      const SQLINTEGER x = v.AsInteger();
      Store(b, &x, sizeof x);
      break;
    }
    case TCForm::cfBigInt: {
      const SQLBIGINT x = v.AsInt64();
      Store(b, &x, sizeof x);
      break;
    }
    case TCForm::cfDouble: {
      const SQLDOUBLE x = v.AsDouble();
      Store(b, &x, sizeof x);
      break;
    }
    case TCForm::cfDate: {
      const Sys::TSQLTimeStamp ts = StampOf(v);
      const SQL_DATE_STRUCT x{ts.Year, ts.Month, ts.Day};
      Store(b, &x, sizeof x);
      break;
    }
    case TCForm::cfTime: {
      const Sys::TSQLTimeStamp ts = StampOf(v);
      const SQL_TIME_STRUCT x{ts.Hour, ts.Minute, ts.Second};
      Store(b, &x, sizeof x);
      break;
    }
    case TCForm::cfTimeStamp: {
      const Sys::TSQLTimeStamp ts = StampOf(v);
      const SQL_TIMESTAMP_STRUCT x{ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second,
                                   static_cast<SQLUINTEGER>(ts.Fractions) * 1000000u};
      Store(b, &x, sizeof x);
      break;
    }
    case TCForm::cfBinary: {
      const Sys::TBytes bytes = Sys::VarArrayToBytes(v);
      Store(b, bytes.Data(), bytes.size());
      break;
    }
    case TCForm::cfText: {
      const Sys::String s = IsExactNumeric(param.SqlType) ? NumberText(v) : Sys::VarToStr(v);
      Store(b, s.c_str(), s.size() * sizeof(char16_t));
      break;
    }
  }
  b.Indicator = static_cast<SQLLEN>(b.Buffer.size());
}

bool OutputAsText(TCForm form) {
  return form == TCForm::cfBit || form == TCForm::cfLong || form == TCForm::cfBigInt || form == TCForm::cfDouble ||
         form == TCForm::cfText;
}

void FillText(TBinding& b, const TOdbcParam& param) {
  const Sys::Variant& v = param.Value;
  if (v.IsNull() || v.IsEmpty()) {
    b.Indicator = SQL_NULL_DATA;
    return;
  }
  std::string text;
  switch (b.Form) {
    case TCForm::cfBit: text.assign(1, v.AsBoolean() ? '1' : '0'); break;
    case TCForm::cfLong:
    case TCForm::cfBigInt: text = std::to_string(v.AsInt64()); break;
    case TCForm::cfDouble: {
      char buf[40];
      text.assign(buf, std::snprintf(buf, sizeof buf, "%.17g", v.AsDouble()));
      break;
    }
    default: text = (IsExactNumeric(param.SqlType) ? NumberText(v) : Sys::VarToStr(v)).ToUtf8(); break;
  }
  Store(b, text.data(), text.size());
  b.Indicator = static_cast<SQLLEN>(b.Buffer.size());
}

Sys::Variant ReadOutputText(const TBinding& b, const TOdbcParam& param) {
  const std::size_t n = std::min<std::size_t>(
      b.Indicator == SQL_NO_TOTAL ? std::strlen(reinterpret_cast<const char*>(b.Buffer.data())) : b.Indicator,
      b.Buffer.size() - 1);
  const std::string text(reinterpret_cast<const char*>(b.Buffer.data()), n);
  switch (b.Form) {
    case TCForm::cfBit: return Sys::Variant(text != "0" && !text.empty());
    case TCForm::cfLong: return Sys::Variant(static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)));
    case TCForm::cfBigInt: return Sys::Variant(static_cast<int64_t>(std::strtoll(text.c_str(), nullptr, 10)));
    case TCForm::cfDouble: return Sys::Variant(std::strtod(text.c_str(), nullptr));
    default: {
      const Sys::String s = Sys::Utf8ToString(text);
      if (IsExactNumeric(param.SqlType)) return Sys::VarFMTBcdCreate(Sys::StrToBcd(s, Sys::TFormatSettings::Defaults()));
      return Sys::Variant(s);
    }
  }
}

// Reads a long value in pieces; Text adds the terminator each piece carries.
template <class Append>
void ReadPieces(TStatement& stmt, SQLUSMALLINT col, bool text, bool& isNull, Append append) {
  uint8_t piece[16384];
  const SQLLEN room = text ? sizeof piece - sizeof(char16_t) : sizeof piece;
  isNull = false;
  for (;;) {
    SQLLEN ind = 0;
    const SQLRETURN rc = SQLGetData(stmt.Handle, col, text ? SQL_C_WCHAR : SQL_C_BINARY, piece, sizeof piece, &ind);
    if (rc == SQL_NO_DATA) return;
    stmt.Check(rc);
    if (ind == SQL_NULL_DATA) {
      isNull = true;
      return;
    }
    const SQLLEN got = (ind == SQL_NO_TOTAL || ind > room) ? room : ind;
    append(piece, static_cast<std::size_t>(got));
    if (rc == SQL_SUCCESS) return;
  }
}

// A GUID column's text as a GUID field holds it: braced, 38 characters.
// Drivers give the standard 36 characters without braces (PostgreSQL's
// uuid), which the library's GUID conversions refuse.
Sys::String GuidFieldText(const Sys::String& Text) {
  Sys::TGUID g;
  if (Text.Length() == 36 && Sys::TryStringToGUID(u"{" + Text + u"}", g)) return Sys::GUIDToString(g);
  return Text;
}

bool IsCharacter(int sqlType) {
  return sqlType == SQL_CHAR || sqlType == SQL_VARCHAR || sqlType == SQL_LONGVARCHAR || sqlType == SQL_WCHAR ||
         sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR;
}

// Whether a parameter sends a text holding U+0000.
bool SendsZeroInText(const TOdbcParam& param) {
  if (param.Direction == TOdbcDirection::odOutput || param.Direction == TOdbcDirection::odReturnValue) return false;
  if (FormOf(param.SqlType) != TCForm::cfText || IsExactNumeric(param.SqlType) || !Sys::VarIsStr(param.Value))
    return false;
  return Sys::VarToStr(param.Value).View().find(u'\0') != std::u16string_view::npos;
}

// Utf8Text: a character column is read as the UTF-8 bytes the server sends
// rather than through the driver's wide-character conversion, which ends
// the text at a U+0000.
Sys::Variant ReadCell(TStatement& stmt, SQLUSMALLINT col, int sqlType, bool Utf8Text) {
  const TCForm form = FormOf(sqlType);
  SQLLEN ind = 0;
  auto get = [&](void* p, SQLLEN n) {
    stmt.Check(SQLGetData(stmt.Handle, col, CTypeOf(form), p, n, &ind));
    return ind != SQL_NULL_DATA;
  };
  switch (form) {
    case TCForm::cfBit: {
      unsigned char x = 0;
      return get(&x, sizeof x) ? Sys::Variant(x != 0) : Sys::Null();
    }
    case TCForm::cfLong:
    case TCForm::cfBigInt: {
      SQLBIGINT x = 0;
      ind = 0;
      stmt.Check(SQLGetData(stmt.Handle, col, SQL_C_SBIGINT, &x, sizeof x, &ind));
      if (ind == SQL_NULL_DATA) return Sys::Null();
      if (form == TCForm::cfLong && x >= INT32_MIN && x <= INT32_MAX) return Sys::Variant(static_cast<int32_t>(x));
      return Sys::Variant(static_cast<int64_t>(x));
    }
    case TCForm::cfDouble: {
      SQLDOUBLE x = 0;
      return get(&x, sizeof x) ? Sys::Variant(static_cast<double>(x)) : Sys::Null();
    }
    case TCForm::cfDate: {
      SQL_DATE_STRUCT x{};
      if (!get(&x, sizeof x)) return Sys::Null();
      return Sys::Variant(Sys::EncodeDate(x.year, x.month, x.day));
    }
    case TCForm::cfTime: {
      SQL_TIME_STRUCT x{};
      if (!get(&x, sizeof x)) return Sys::Null();
      return Sys::Variant(Sys::EncodeTime(x.hour, x.minute, x.second, 0));
    }
    case TCForm::cfTimeStamp: {
      SQL_TIMESTAMP_STRUCT x{};
      if (!get(&x, sizeof x)) return Sys::Null();
      Sys::TSQLTimeStamp ts;
      ts.Year = x.year;
      ts.Month = x.month;
      ts.Day = x.day;
      ts.Hour = x.hour;
      ts.Minute = x.minute;
      ts.Second = x.second;
      ts.Fractions = x.fraction / 1000000u;
      return Sys::VarSQLTimeStampCreate(ts);
    }
    case TCForm::cfBinary: {
      std::vector<uint8_t> bytes;
      bool isNull = false;
      ReadPieces(stmt, col, false, isNull,
                 [&](const uint8_t* p, std::size_t n) { bytes.insert(bytes.end(), p, p + n); });
      if (isNull) return Sys::Null();
      return Sys::VarByteArrayOf(Sys::TBytes(bytes.data(), bytes.size()));
    }
    case TCForm::cfText: {
      bool isNull = false;
      if (Utf8Text && IsCharacter(sqlType)) {
        std::string bytes;
        ReadPieces(stmt, col, false, isNull,
                   [&](const uint8_t* p, std::size_t n) { bytes.append(reinterpret_cast<const char*>(p), n); });
        return isNull ? Sys::Null() : Sys::Variant(Sys::Utf8ToString(bytes));
      }
      std::u16string text;
      ReadPieces(stmt, col, true, isNull, [&](const uint8_t* p, std::size_t n) {
        text.append(reinterpret_cast<const char16_t*>(p), n / sizeof(char16_t));
      });
      if (isNull) return Sys::Null();
      const Sys::String s{std::u16string_view(text)};
      if (IsExactNumeric(sqlType)) return Sys::VarFMTBcdCreate(Sys::StrToBcd(s, Sys::TFormatSettings::Defaults()));
      if (sqlType == SQL_GUID) return Sys::Variant(GuidFieldText(s));
      return Sys::Variant(s);
    }
  }
  return Sys::Null();
}

// An unsigned 64-bit integer kept as its two's complement (a UINT64 column
// on a database of signed integers only).
Sys::Variant ReadUnsigned(TStatement& stmt, SQLUSMALLINT col) {
  SQLBIGINT x = 0;
  SQLLEN ind = 0;
  stmt.Check(SQLGetData(stmt.Handle, col, SQL_C_SBIGINT, &x, sizeof x, &ind));
  if (ind == SQL_NULL_DATA) return Sys::Null();
  return Sys::Variant(static_cast<uint64_t>(x));
}

// TwosComplement: a column declared UINT64 holds its values above the
// signed range as their two's complement (see UnsignedAsTwosComplement).
void ReadResultSet(TStatement& stmt, SQLSMALLINT columns, Data::TDriverResult& result, bool Utf8Text,
                   bool TwosComplement) {
  result.Clear();
  result.HasResultSet = true;
  result.Columns.resize(columns);
  std::vector<bool> twos(columns);
  for (SQLUSMALLINT c = 1; c <= columns; ++c) {
    SQLWCHAR name[512];
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    stmt.Check(SQLDescribeColW(stmt.Handle, c, name, sizeof name / sizeof *name, &nameLength, &type, &size,
                               &digits, &nullable));
    Data::TDriverColumn& col = result.Columns[c - 1];
    col.Name = Sys::String(std::u16string_view(reinterpret_cast<char16_t*>(name),
                                               std::min<std::size_t>(nameLength, sizeof name / sizeof *name - 1)));
    col.SqlType = type;
    col.Size = size > 0x7FFFFFFF ? 0 : static_cast<int>(size);
    col.Precision = col.Size;
    col.Scale = digits;
    SQLWCHAR typeName[128];
    SQLSMALLINT typeLength = 0;
    if (SQL_SUCCEEDED(SQLColAttributeW(stmt.Handle, c, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, &typeLength,
                                       nullptr)))
      col.TypeName = Sys::String(std::u16string_view(
          reinterpret_cast<char16_t*>(typeName),
          std::min<std::size_t>(typeLength / sizeof(SQLWCHAR), sizeof typeName / sizeof *typeName - 1)));
    // Drivers answer "unsigned" for columns that are not numbers too.
    SQLLEN isUnsigned = SQL_FALSE;
    if (IsInteger(type) &&
        SQL_SUCCEEDED(SQLColAttributeW(stmt.Handle, c, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned)) &&
        isUnsigned == SQL_TRUE) {
      col.Unsigned = true;
      // Beyond the signed 64-bit range: read as the exact number it is.
      if (type == SQL_BIGINT) {
        col.SqlType = SQL_DECIMAL;
        col.Precision = 20;
        col.Scale = 0;
      }
    }
    if (TwosComplement && Sys::SameText(col.TypeName, u"UINT64")) {
      twos[c - 1] = col.Unsigned = true;
      col.SqlType = SQL_DECIMAL;
      col.Precision = 20;
      col.Scale = 0;
    }
  }
  SQLRETURN rc;
  while ((rc = SQLFetch(stmt.Handle)) != SQL_NO_DATA) {
    stmt.Check(rc);
    Data::TDriverRow row(columns);
    for (SQLUSMALLINT c = 1; c <= columns; ++c)
      row[c - 1] = twos[c - 1] ? ReadUnsigned(stmt, c) : ReadCell(stmt, c, result.Columns[c - 1].SqlType, Utf8Text);
    result.Rows.push_back(std::move(row));
  }
}

Sys::Variant ReadOutput(const TBinding& b, const TOdbcParam& param) {
  if (b.Indicator == SQL_NULL_DATA) return Sys::Null();
  if (b.AsText) return ReadOutputText(b, param);
  const uint8_t* p = b.Buffer.data();
  const std::size_t n =
      std::min<std::size_t>(b.Indicator == SQL_NO_TOTAL ? b.Buffer.size() : static_cast<std::size_t>(b.Indicator),
                            b.Buffer.size());
  auto read = [p](auto x) {
    std::memcpy(&x, p, sizeof x);
    return x;
  };
  switch (b.Form) {
    case TCForm::cfBit: return Sys::Variant(read((unsigned char)0) != 0);
    case TCForm::cfLong: return Sys::Variant(static_cast<int32_t>(read(SQLINTEGER{})));
    case TCForm::cfBigInt: return Sys::Variant(static_cast<int64_t>(read(SQLBIGINT{})));
    case TCForm::cfDouble: return Sys::Variant(static_cast<double>(read(SQLDOUBLE{})));
    case TCForm::cfDate: {
      const auto x = read(SQL_DATE_STRUCT{});
      return Sys::Variant(Sys::EncodeDate(x.year, x.month, x.day));
    }
    case TCForm::cfTime: {
      const auto x = read(SQL_TIME_STRUCT{});
      return Sys::Variant(Sys::EncodeTime(x.hour, x.minute, x.second, 0));
    }
    case TCForm::cfTimeStamp: {
      const auto x = read(SQL_TIMESTAMP_STRUCT{});
      Sys::TSQLTimeStamp ts;
      ts.Year = x.year;
      ts.Month = x.month;
      ts.Day = x.day;
      ts.Hour = x.hour;
      ts.Minute = x.minute;
      ts.Second = x.second;
      ts.Fractions = x.fraction / 1000000u;
      return Sys::VarSQLTimeStampCreate(ts);
    }
    case TCForm::cfBinary: return Sys::VarByteArrayOf(Sys::TBytes(p, n));
    case TCForm::cfText: {
      const Sys::String s{std::u16string_view(reinterpret_cast<const char16_t*>(p), n / sizeof(char16_t))};
      if (IsExactNumeric(param.SqlType)) return Sys::VarFMTBcdCreate(Sys::StrToBcd(s, Sys::TFormatSettings::Defaults()));
      return Sys::Variant(s);
    }
  }
  return Sys::Null();
}

// The Name=Value pairs of a connection string, names and values trimmed
// (a value's braces removed), each with the range of its whole text. Pairs
// are separated by ";"; a value in braces may hold ";" and "}}" for "}".
struct TConnectionPair {
  Sys::String Name;
  Sys::String Value;
  std::size_t Start = 0, End = 0;
};

std::vector<TConnectionPair> ConnectionPairs(std::u16string_view s) {
  std::vector<TConnectionPair> pairs;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t eq = s.find(u'=', i);
    if (eq == std::u16string_view::npos) break;
    std::u16string key(s.substr(i, eq - i));
    std::u16string value;
    std::size_t j = eq + 1;
    while (j < s.size() && s[j] == u' ') ++j;
    if (j < s.size() && s[j] == u'{') {
      for (++j; j < s.size(); ++j) {
        if (s[j] == u'}') {
          if (j + 1 < s.size() && s[j + 1] == u'}') {
            value += u'}';
            ++j;
            continue;
          }
          ++j;
          break;
        }
        value += s[j];
      }
      const std::size_t semi = s.find(u';', j);
      j = semi == std::u16string_view::npos ? s.size() : semi;
    } else {
      const std::size_t semi = s.find(u';', j);
      const std::size_t end = semi == std::u16string_view::npos ? s.size() : semi;
      value.assign(s.substr(j, end - j));
      j = end;
    }
    pairs.push_back({Sys::Trim(Sys::String(std::u16string_view(key))),
                     Sys::Trim(Sys::String(std::u16string_view(value))), i, j});
    i = j + 1;
  }
  return pairs;
}

// The "Driver" values of a connection string.
std::vector<std::u16string> DriverNames(std::u16string_view s) {
  std::vector<std::u16string> names;
  for (const TConnectionPair& pair : ConnectionPairs(s))
    if (Sys::SameText(pair.Name, u"DRIVER")) names.emplace_back(pair.Value.View());
  return names;
}

// The flag of the MariaDB and MySQL drivers' "OPTION" bits that makes the
// server count the rows a change found (matched), not the rows whose
// values it changed.
constexpr int64_t kFoundRowsOption = 2;

// The connection string with the found-rows flag among its "OPTION" bits:
// unchanged when the flag is set there, the pair's value with the flag
// added when the pair holds a number without it, else with "OPTION=2"
// appended. A value that is no number is left alone (the driver refuses
// it or reads it as it does).
Sys::String WithFoundRows(const Sys::String& ConnectionString) {
  const std::u16string_view s = ConnectionString.View();
  for (const TConnectionPair& pair : ConnectionPairs(s)) {
    if (!Sys::SameText(pair.Name, u"OPTION")) continue;
    int64_t bits = 0;
    if (!Sys::TryStrToInt64(pair.Value, bits) || (bits & kFoundRowsOption)) return ConnectionString;
    return Sys::String(s.substr(0, pair.Start)) + pair.Name + u"=" + Sys::IntToStr(bits | kFoundRowsOption) +
           Sys::String(s.substr(pair.End));
  }
  Sys::String text = Sys::TrimRight(ConnectionString);
  if (text.Length() && text.View().back() != u';') text += u";";
  return text + u"OPTION=" + Sys::IntToStr(kFoundRowsOption);
}

// The driver manager loads a "Driver" value that names no registered
// driver as a library path: refuse such values, so a connection string
// never makes the process load a library it names.
void CheckRegisteredDrivers(SQLHENV env, const Sys::String& connectionString) {
  for (const std::u16string& name : DriverNames(connectionString.View())) {
    bool found = false;
    SQLWCHAR description[256];
    SQLWCHAR attributes[1024];
    SQLSMALLINT dl = 0, al = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    SQLRETURN rc;
    while (!found && SQL_SUCCEEDED(rc = SQLDriversW(env, direction, description, 256, &dl, attributes, 1024, &al))) {
      direction = SQL_FETCH_NEXT;
      const std::u16string_view registered(reinterpret_cast<char16_t*>(description),
                                           std::min<std::size_t>(dl, 255));
      found = Sys::SameText(Sys::String(registered), Sys::String(std::u16string_view(name)));
    }
    if (!found)
      throw EOdbcError(Sys::Format(u"The ODBC driver '%s' is not registered", Sys::String(std::u16string_view(name))));
  }
}

}  // namespace

TOdbcConnection::~TOdbcConnection() { Close(); }

// A U+0000 inside a text: PostgreSQL refuses it and its driver, like the
// SQLite driver (which keeps texts as C strings), would silently end the
// text there, so such a text is refused before it leaves; the MariaDB and
// MySQL drivers send it whole but end it when they convert it to wide
// characters, so their character columns are read as UTF-8 bytes where
// the connection's results are UTF-8. SQLite's integers are signed 64-bit
// ones: unsigned values travel there as their two's complement.
void TOdbcConnection::LearnServer() {
  const Sys::String dbms = DbmsName();
  FZeroEndsText = dbms == u"PostgreSQL" || dbms == u"SQLite" ? dbms : Sys::String();
  FUnsignedAsTwosComplement = dbms == u"SQLite";
  if (dbms != u"MariaDB" && dbms != u"MySQL") return;
  Data::TDriverResult charset;
  std::vector<TOdbcParam> none;
  Execute(u"select @@character_set_results", none, charset);
  FUtf8Text = charset.Rows.size() == 1 && !charset.Rows[0].empty() && !charset.Rows[0][0].IsNull() &&
              Sys::LowerCase(Sys::VarToStr(charset.Rows[0][0])).View().substr(0, 4) == u"utf8";
}

void TOdbcConnection::Open(const Sys::String& ConnectionString) {
  Connect(ConnectionString);
  // An UPDATE that writes the values a row already holds still found its
  // row: MariaDB and MySQL count it only when the client asks for the rows
  // a change found, a flag of the connection's handshake. A connection
  // opened without it is opened again with it.
  const Sys::String dbms = DbmsName();
  if (dbms != u"MariaDB" && dbms != u"MySQL") return;
  const Sys::String withFoundRows = WithFoundRows(ConnectionString);
  if (withFoundRows == ConnectionString) return;
  Connect(withFoundRows);
}

void TOdbcConnection::Connect(const Sys::String& ConnectionString) {
  Close();
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    throw EOdbcError(u"The ODBC driver manager cannot be initialised");
  FEnv = env;
  try {
    Check(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_HANDLE_ENV,
          env);
    CheckRegisteredDrivers(env, ConnectionString);
    SQLHDBC dbc = SQL_NULL_HDBC;
    Check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env);
    const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, const_cast<SQLWCHAR*>(W(ConnectionString)), SQL_NTS,
                                           nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      const Sys::String message = Diagnostics(SQL_HANDLE_DBC, dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
      throw EOdbcError(message);
    }
    FDbc = dbc;
    SQLUINTEGER batches = 0;
    FOneStatementPerText = SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_BATCH_SUPPORT, &batches, sizeof batches, nullptr)) &&
                           (batches & (SQL_BS_SELECT_EXPLICIT | SQL_BS_ROW_COUNT_EXPLICIT)) == 0;
  } catch (...) {
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    FEnv = nullptr;
    throw;
  }
  try {
    LearnServer();
  } catch (...) {
    Close();
    throw;
  }
}

void TOdbcConnection::Close() noexcept {
  FZeroEndsText = Sys::String();
  FUtf8Text = false;
  FUnsignedAsTwosComplement = false;
  if (FDbc) {
    if (FInTransaction) SQLEndTran(SQL_HANDLE_DBC, FDbc, SQL_ROLLBACK);
    SQLDisconnect(FDbc);
    SQLFreeHandle(SQL_HANDLE_DBC, FDbc);
    FDbc = nullptr;
  }
  if (FEnv) {
    SQLFreeHandle(SQL_HANDLE_ENV, FEnv);
    FEnv = nullptr;
  }
  FInTransaction = false;
}

Sys::String TOdbcConnection::DbmsName() const {
  if (!FDbc) return {};
  SQLWCHAR name[128];
  SQLSMALLINT length = 0;
  Check(SQLGetInfoW(FDbc, SQL_DBMS_NAME, name, sizeof name, &length), SQL_HANDLE_DBC, FDbc);
  return Sys::String(std::u16string_view(reinterpret_cast<char16_t*>(name),
                                         std::min<std::size_t>(length / sizeof(SQLWCHAR), 127)));
}

void TOdbcConnection::Execute(const Sys::String& SQL, std::vector<TOdbcParam>& Params, Data::TDriverResult& Result) {
  if (!FDbc) throw EOdbcError(u"The ODBC connection is not open");
  Result.Clear();
  if (FOneStatementPerText) {
    const std::vector<Data::TSqlStatementText> statements = Data::SplitSqlStatements(SQL);
    if (statements.size() > 1) {
      // Each statement takes its own markers' values in order: a count that
      // does not add up would shift values into the wrong statements after
      // the first ones ran, so it is refused before any runs.
      std::size_t markers = 0;
      for (const Data::TSqlStatementText& statement : statements) markers += static_cast<std::size_t>(statement.Placeholders);
      if (markers != Params.size())
        throw EOdbcError(Sys::Format(u"The statements of the text take %d parameters, but %d were given",
                                     static_cast<int>(markers), static_cast<int>(Params.size())));
      std::size_t first = 0;
      for (const Data::TSqlStatementText& statement : statements) {
        const auto count = static_cast<std::size_t>(statement.Placeholders);
        Run(statement.Text.View(), Params.data() + first, count, Result);
        first += count;
      }
      return;
    }
  }
  Run(SQL.View(), Params.data(), Params.size(), Result);
}

// Runs one text with its parameters; its answers join Result as those of
// one batch do: the last result set, else the rows the last change affected.
void TOdbcConnection::Run(std::u16string_view SQL, TOdbcParam* Params, std::size_t Count,
                          Data::TDriverResult& Result) {
  TStatement stmt;
  Check(SQLAllocHandle(SQL_HANDLE_STMT, FDbc, &stmt.Handle), SQL_HANDLE_DBC, FDbc);
  std::vector<TBinding> bindings(Count);
  for (std::size_t i = 0; i < Count; ++i) {
    const TOdbcParam& param = Params[i];
    if (FZeroEndsText.Length() && SendsZeroInText(param))
      throw EOdbcError(
          Sys::Format(u"A text holding the character U+0000 cannot be sent to %s through ODBC", FZeroEndsText));
    TBinding& b = bindings[i];
    b.Form = FormOf(param.SqlType);
    const bool output = param.Direction != TOdbcDirection::odInput;
    b.AsText = output && OutputAsText(b.Form);
    if (param.Direction == TOdbcDirection::odOutput || param.Direction == TOdbcDirection::odReturnValue)
      b.Indicator = SQL_NULL_DATA;
    else if (b.AsText)
      FillText(b, param);
    else
      Fill(b, param);
    if (output && (b.Form == TCForm::cfText || b.Form == TCForm::cfBinary)) {
      b.Buffer.resize(std::max<std::size_t>(b.Buffer.size(), kOutputBytes));
    } else if (output) {
      b.Buffer.resize(std::max<std::size_t>(b.Buffer.size(), sizeof(SQL_TIMESTAMP_STRUCT)));
    }
    if (b.Buffer.empty()) b.Buffer.resize(sizeof(char16_t));  // a valid address for empty values
    SQLULEN columnSize = 0;
    SQLSMALLINT digits = 0;
    switch (b.Form) {
      case TCForm::cfTimeStamp:
        columnSize = 23;
        digits = 3;
        break;
      case TCForm::cfText:
        if (IsExactNumeric(param.SqlType)) {
          columnSize = param.Precision > 0 ? param.Precision : 38;
          digits = static_cast<SQLSMALLINT>(param.Scale);
        } else {
          columnSize = std::max<SQLULEN>(b.Indicator > 0 ? b.Indicator / sizeof(char16_t) : 0,
                                         param.Precision > 0 ? param.Precision : 1);
        }
        break;
      case TCForm::cfBinary:
        columnSize = std::max<SQLULEN>(b.Indicator > 0 ? b.Indicator : 0, param.Precision > 0 ? param.Precision : 1);
        break;
      default:
        break;
    }
    const SQLSMALLINT io = param.Direction == TOdbcDirection::odInput           ? SQL_PARAM_INPUT
                           : param.Direction == TOdbcDirection::odInputOutput ? SQL_PARAM_INPUT_OUTPUT
                                                                               : SQL_PARAM_OUTPUT;
    const SQLSMALLINT sqlType = static_cast<SQLSMALLINT>(param.SqlType ? param.SqlType : SQL_WVARCHAR);
    stmt.Check(SQLBindParameter(stmt.Handle, static_cast<SQLUSMALLINT>(i + 1), io,
                                b.AsText ? SQL_C_CHAR : CTypeOf(b.Form), sqlType,
                                columnSize, digits, b.Buffer.data(), static_cast<SQLLEN>(b.Buffer.size()),
                                &b.Indicator));
  }
  SQLRETURN rc = SQLExecDirectW(stmt.Handle, const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(SQL.data())),
                                static_cast<SQLINTEGER>(SQL.size()));
  stmt.Check(rc);
  if (rc == SQL_NO_DATA) {
    // A searched UPDATE or DELETE that found no row answers "no data", one
    // that returns rows (RETURNING) too: its result set is then empty, and
    // the driver manager lets nobody describe or fetch it. It stays a
    // result set, empty and without columns, so that a caller who opens the
    // statement for its rows reads none instead of being told it has none.
    SQLSMALLINT columns = 0;
    stmt.Check(SQLNumResultCols(stmt.Handle, &columns));
    if (columns > 0) {
      Result.Clear();
      Result.HasResultSet = true;
    }
  } else {
    do {
      SQLSMALLINT columns = 0;
      stmt.Check(SQLNumResultCols(stmt.Handle, &columns));
      if (columns > 0) {
        ReadResultSet(stmt, columns, Result, FUtf8Text, FUnsignedAsTwosComplement);
      } else if (!Result.HasResultSet) {
        SQLLEN count = 0;
        stmt.Check(SQLRowCount(stmt.Handle, &count));
        Result.RowsAffected = count;
      }
      rc = SQLMoreResults(stmt.Handle);
      stmt.Check(rc);
    } while (rc != SQL_NO_DATA);
  }
  for (std::size_t i = 0; i < Count; ++i)
    if (Params[i].Direction != TOdbcDirection::odInput) Params[i].Value = ReadOutput(bindings[i], Params[i]);
}

std::vector<TOdbcProcedureColumn> TOdbcConnection::ProcedureColumns(const Sys::String& Procedure) {
  if (!FDbc) throw EOdbcError(u"The ODBC connection is not open");
  TStatement stmt;
  Check(SQLAllocHandle(SQL_HANDLE_STMT, FDbc, &stmt.Handle), SQL_HANDLE_DBC, FDbc);
  stmt.Check(SQLProcedureColumnsW(stmt.Handle, nullptr, 0, nullptr, 0, const_cast<SQLWCHAR*>(W(Procedure)), SQL_NTS,
                                  nullptr, 0));
  Data::TDriverResult described;
  SQLSMALLINT columns = 0;
  stmt.Check(SQLNumResultCols(stmt.Handle, &columns));
  if (columns >= 10) ReadResultSet(stmt, columns, described, false, false);
  std::vector<TOdbcProcedureColumn> result;
  auto integer = [](const Sys::Variant& v) { return v.IsNull() ? 0 : v.AsInteger(); };
  for (const Data::TDriverRow& row : described.Rows) {
    TOdbcProcedureColumn col;
    col.Name = row[3].IsNull() ? Sys::String() : row[3].AsString();
    col.ColumnType = integer(row[4]);
    col.SqlType = integer(row[5]);
    col.Size = integer(row[7]);
    col.Scale = integer(row[9]);
    if (col.ColumnType != SQL_RESULT_COL) result.push_back(col);
  }
  return result;
}

void TOdbcConnection::StartTransaction() {
  if (!FDbc) throw EOdbcError(u"The ODBC connection is not open");
  Check(SQLSetConnectAttrW(FDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
        SQL_HANDLE_DBC, FDbc);
  FInTransaction = true;
}

void TOdbcConnection::EndTransaction(bool Commit) {
  if (!FDbc || !FInTransaction) return;
  Check(SQLEndTran(SQL_HANDLE_DBC, FDbc, Commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_HANDLE_DBC, FDbc);
  FInTransaction = false;
  Check(SQLSetConnectAttrW(FDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
        SQL_HANDLE_DBC, FDbc);
}

void TOdbcConnection::Commit() { EndTransaction(true); }
void TOdbcConnection::Rollback() { EndTransaction(false); }

}  // namespace Ado
