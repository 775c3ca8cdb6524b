// The built-in Firebird driver: the attachment, statements with bound
// values, answers read whole or row by row, transactions and procedures.
#include "Dbx.Firebird.h"

#include <ibase.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <type_traits>

#include "Dbx.ReadAhead.h"
#include "Sys.DateUtils.h"
#include "Sys.FmtBcd.h"
#include "Sys.Format.h"
#include "Sys.SqlTimSt.h"

namespace Dbx {

// The handle members of TFirebirdDatabase and TStatement's FTransaction go to the client library
// by address, so THandle must be exactly the API's type; a mismatch stops the build here.
static_assert(std::is_same_v<FB_API_HANDLE, unsigned int>, "TFirebirdDatabase::THandle is the API's handle");

#if defined(__SANITIZE_ADDRESS__)
// The client library opens its character converters at the first attachment
// and keeps them for the life of the process where the leak checker does
// not see them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfbclient.so\n"; }
// Turns off the list of matched suppressions that the leak checker would otherwise print at exit.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace {

// Firebird's character set numbers that the driver tells apart.
constexpr short CsOctets = 1;
constexpr short CsUnicodeFss = 3;
constexpr short CsUtf8 = 4;
// The longest text a VARCHAR parameter carries; a longer one goes as a blob.
constexpr std::size_t MaxVaryingBytes = 32765;
// How long a statement waits for a row another transaction holds.
constexpr int LockTimeoutSeconds = 10;

// Turns a status vector into an EFirebirdError. fb_interpret writes one message per call, moves p
// past what it read and returns 0 at the end, so a chain of messages becomes one text of several
// lines. The exception also carries the primary error code and the SQL code derived from the
// vector.
[[noreturn]] void RaiseStatus(const ISC_STATUS* Status) {
  std::string text;
  char line[1024];
  const ISC_STATUS* p = Status;
  while (fb_interpret(line, sizeof line, &p) > 0) {
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  if (text.empty()) text = "Firebird error";
  throw EFirebirdError(Sys::Utf8ToString(text), Status[1], static_cast<int>(isc_sqlcode(Status)));
}

void Check(const ISC_STATUS* Status) {
  // A vector that starts with 1 and a nonzero code holds an error. One with a zero code means
  // success, and one that starts with another tag holds at most warnings, which are passed over.
  if (Status[0] == 1 && Status[1] != 0) RaiseStatus(Status);
}

// For errors the driver finds itself: there is no status vector, so both codes are 0.
[[noreturn]] void RaiseDriver(const Sys::String& Message) { throw EFirebirdError(Message, 0, 0); }

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back. Firebird counts days from 1858-11-17, day 40587 before 1970-01-01.
constexpr int64_t UnixEpochDay = 40587;

// Counts in years that start on 1 March, so that the leap day falls at the end of a year, and in
// eras of 400 years (146097 days). For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe
// 135080; 4 * 146097 + 135080 - 719468 gives 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is shifted by 399 first to round down; yoe
  // then stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, through the same March-based years. For z = 0 it finds era 4, doe
// 135080, yoe 369, doy 306 and mp 10, which gives day 1, month 1 and, with one added for January
// and February, the year 1970.
void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

ISC_TIMESTAMP StampOf(const Sys::TSQLTimeStamp& ts) {
  ISC_TIMESTAMP out;
  out.timestamp_date = static_cast<ISC_DATE>(DaysFromCivil(ts.Year, ts.Month, ts.Day) + UnixEpochDay);
  // Firebird counts a time in units of 1/10000 second, while Fractions holds milliseconds, hence
  // the factor 10. 12:30:15.250 becomes 45015 seconds * 10000 + 2500 = 450152500.
  out.timestamp_time =
      static_cast<ISC_TIME>(((ts.Hour * 60u + ts.Minute) * 60u + ts.Second) * 10000u + ts.Fractions * 10u);
  return out;
}

Sys::TSQLTimeStamp SqlStampOf(ISC_DATE Date, ISC_TIME Time) {
  Sys::TSQLTimeStamp ts;
  int y;
  unsigned m, d;
  CivilFromDays(Date - UnixEpochDay, y, m, d);
  ts.Year = static_cast<int16_t>(y);
  ts.Month = static_cast<uint16_t>(m);
  ts.Day = static_cast<uint16_t>(d);
  ts.Hour = static_cast<uint16_t>(Time / 36000000u);
  ts.Minute = static_cast<uint16_t>(Time / 600000u % 60u);
  ts.Second = static_cast<uint16_t>(Time / 10000u % 60u);
  // The last digit of the 1/10000 second is cut off, not rounded: 2509 units give 250
  // milliseconds.
  ts.Fractions = Time % 10000u / 10u;
  return ts;
}

// An exact number from an integer and its (negative) scale.
Sys::Variant ScaledOf(int64_t Value, int Scale) {
  const bool negative = Value < 0;
  // The sign is taken off in unsigned arithmetic, because the lowest int64_t has no positive
  // counterpart and negating it as a signed number would overflow.
  std::string digits = std::to_string(negative ? -static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value));
  const std::size_t places = static_cast<std::size_t>(-Scale);
  if (places > 0) {
    // Pads with zeros so that at least one digit stays before the point. Value -5 with Scale -2
    // goes from "5" to "005", then "0.05", and ends as "-0.05". With Scale 0 no point is inserted.
    if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
    digits.insert(digits.size() - places, 1, '.');
  }
  if (negative) digits.insert(0, 1, '-');
  return Sys::VarFMTBcdCreate(Sys::StrToBcd(Sys::AsciiToString(digits), Sys::TFormatSettings::Defaults()));
}

// A value of type T from a column's buffer, which holds it unaligned.
template <class T>
T Read(const char* Data) {
  T x;
  std::memcpy(&x, Data, sizeof x);
  return x;
}

// Bytes of one character in a character set (the column sizes the server
// gives are in bytes).
int BytesPerChar(short CharSet) {
  // The low byte of a text column's subtype is its character set and the high byte its collation,
  // so the collation is masked off before the comparison.
  switch (CharSet & 0xFF) {
    case CsUtf8: return 4;
    case CsUnicodeFss: return 3;
    default: return 1;
  }
}

// Whether an integer column holds an exact number (NUMERIC or DECIMAL).
bool IsExact(const XSQLVAR& v) { return v.sqlscale < 0 || v.sqlsubtype == 1 || v.sqlsubtype == 2; }

// An integer column's cell: the integer, or the exact number it is with
// the column's scale.
template <class T>
Sys::Variant Integral(const XSQLVAR& v, T Value) {
  // A NUMERIC or DECIMAL becomes a BCD value even with scale 0, in step with the ftFMTBcd that
  // FieldTypeOf gives such a column; the two must keep using the same test.
  return IsExact(v) ? ScaledOf(Value, v.sqlscale) : Sys::Variant(Value);
}

Data::TFieldType FieldTypeOf(const XSQLVAR& v) {
  using enum Data::TFieldType;
  // The lowest bit of sqltype says that the column may be null; it is cleared to compare the bare
  // type. The forms that ReadCell gives the cells have to agree with the types chosen here.
  switch (v.sqltype & ~1) {
    case SQL_TEXT: return (v.sqlsubtype & 0xFF) == CsOctets ? ftBytes : ftWideString;
    case SQL_VARYING: return (v.sqlsubtype & 0xFF) == CsOctets ? ftVarBytes : ftWideString;
    case SQL_SHORT: return IsExact(v) ? ftFMTBcd : ftSmallint;
    case SQL_LONG: return IsExact(v) ? ftFMTBcd : ftInteger;
    case SQL_INT64: return IsExact(v) ? ftFMTBcd : ftLargeint;
    case SQL_FLOAT: return ftSingle;
    case SQL_DOUBLE: case SQL_D_FLOAT: return ftFloat;
    case SQL_TIMESTAMP: return ftTimeStamp;
    case SQL_TYPE_DATE: return ftDate;
    case SQL_TYPE_TIME: return ftTime;
    case SQL_BOOLEAN: return ftBoolean;
    // Subtype 1 is a text blob. ReadCell makes the same distinction when it decides between text
    // and a byte array.
    case SQL_BLOB: return v.sqlsubtype == 1 ? ftWideMemo : ftBlob;
    default: return ftWideString;
  }
}

const char16_t* TypeNameOf(const XSQLVAR& v) {
  switch (v.sqltype & ~1) {
    case SQL_TEXT: return u"CHAR";
    case SQL_VARYING: return u"VARCHAR";
    case SQL_SHORT: return IsExact(v) ? u"NUMERIC" : u"SMALLINT";
    case SQL_LONG: return IsExact(v) ? u"NUMERIC" : u"INTEGER";
    case SQL_INT64: return IsExact(v) ? u"NUMERIC" : u"BIGINT";
    case SQL_FLOAT: return u"FLOAT";
    case SQL_DOUBLE: case SQL_D_FLOAT: return u"DOUBLE PRECISION";
    case SQL_TIMESTAMP: return u"TIMESTAMP";
    case SQL_TYPE_DATE: return u"DATE";
    case SQL_TYPE_TIME: return u"TIME";
    case SQL_BOOLEAN: return u"BOOLEAN";
    case SQL_BLOB: return u"BLOB";
    default: return u"";
  }
}

// An XSQLDA of N variables.
class TSqlda {
 public:
  explicit TSqlda(int N) { Resize(N); }
  void Resize(int N) {
    // Keeps room for one variable even when none is asked for, since the XSQLDA structure itself
    // includes its first XSQLVAR.
    N = std::max(N, 1);
    // The size is rounded up to whole 64-bit words, which also gives the structure its alignment.
    // assign zeroes everything, so earlier descriptions are lost, and a pointer taken from Get
    // before a Resize must not be used after it.
    FMemory.assign((XSQLDA_LENGTH(N) + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
    Get()->version = SQLDA_VERSION1;
    // sqln tells the library how many variables there is room for; the library answers in sqld how
    // many the statement has.
    Get()->sqln = static_cast<ISC_SHORT>(N);
  }
  XSQLDA* Get() noexcept { return reinterpret_cast<XSQLDA*>(FMemory.data()); }

 private:
  std::vector<uint64_t> FMemory;
};

// The text of a statement, without the blanks and the ";" that may end it.
std::string StatementText(const Sys::String& Text) {
  std::u16string_view t = Text.View();
  // Prepare takes one statement without its terminator. "SELECT 1 ; " is cut back to "SELECT 1",
  // and the END of a body loses just the semicolon after it. Blanks at the start stay.
  while (!t.empty() && (t.back() == u' ' || t.back() == u'\t' || t.back() == u'\r' || t.back() == u'\n' ||
                        t.back() == u';'))
    t.remove_suffix(1);
  return Sys::StringToUtf8(t);
}

// Whether a text opens a body of statements that its own semicolons stay
// inside of: it runs whole.
bool IsBodyText(const Sys::String& Text) {
  // Normalises the opening words before comparing them: capitals, no blank at the start, and one
  // space for a run of blanks. "create  or\nalter trigger" reads as "CREATE OR ALTER TRIGGER" and
  // matches "CREATE OR ALTER".
  const Sys::String upper = Sys::UpperCase(Sys::Trim(Text));
  std::u16string words;
  for (char16_t c : upper.View()) {
    const bool blank = c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
    if (blank && (words.empty() || words.back() == u' ')) continue;
    words += blank ? u' ' : c;
    // The longest opening in the list is far shorter than 40 characters, so the rest of a long
    // body need not be copied.
    if (words.size() > 40) break;
  }
  for (const char16_t* opening :
       {u"EXECUTE BLOCK", u"CREATE PROCEDURE", u"CREATE TRIGGER", u"CREATE FUNCTION", u"CREATE OR ALTER",
        u"RECREATE", u"ALTER PROCEDURE", u"ALTER TRIGGER", u"ALTER FUNCTION", u"CREATE PACKAGE"})
    if (words.starts_with(opening)) return true;
  return false;
}

}  // namespace

// ------------------------------------------------------------- statements

// One prepared statement with its parameter and column buffers. Freed, it
// closes its cursor and drops the statement.
class TFirebirdDatabase::TStatement {
 public:
  // The members start with zero handles and room for eight variables each way. Transaction points
  // to a handle kept in the database object, which must stay open for as long as the statement is
  // in use.
  TStatement(TFirebirdDatabase& Db, THandle* Transaction, const std::string& Text)
      : FDb(Db), FTransaction(Transaction) {
    ISC_STATUS_ARRAY status;
    isc_dsql_allocate_statement(status, &FDb.FDb, &FHandle);
    Check(status);
    // The destructor does not run for a statement that fails here.
    try {
      Prepare(Text);
    } catch (...) {
      // The error text is already in the exception under way, so the status vector can be used
      // again for the clean-up.
      isc_dsql_free_statement(status, &FHandle, DSQL_drop);
      throw;
    }
  }
  ~TStatement() {
    ISC_STATUS_ARRAY status;
    if (FHandle) isc_dsql_free_statement(status, &FHandle, DSQL_drop);
  }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  // Prepares the text and learns three things from the server: the columns, the kind of statement
  // and the parameters. The buffers are attached later, by DescribeColumns and Bind.
  void Prepare(const std::string& Text) {
    ISC_STATUS_ARRAY status;
    isc_dsql_prepare(status, FTransaction, &FHandle, 0, Text.c_str(), SQL_DIALECT_V6, FOut.Get());
    Check(status);
    // With more columns than there is room for, the library reports their number and leaves the
    // description incomplete. For 12 columns sqld is 12 and sqln 8, so the area is enlarged to 12
    // and the statement described again.
    if (FOut.Get()->sqld > FOut.Get()->sqln) {
      FOut.Resize(FOut.Get()->sqld);
      isc_dsql_describe(status, &FHandle, SQLDA_VERSION1, FOut.Get());
      Check(status);
    }
    static const char typeItem[] = {isc_info_sql_stmt_type};
    char info[16];
    isc_dsql_sql_info(status, &FHandle, sizeof typeItem, typeItem, sizeof info, info);
    Check(status);
    // The reply is the item's code in one byte, the length of its value in two, then the value,
    // low byte first. That is why the length is read at offset 1 and the value at offset 3.
    if (info[0] == isc_info_sql_stmt_type) {
      const short length = static_cast<short>(isc_vax_integer(info + 1, 2));
      FType = static_cast<int>(isc_vax_integer(info + 3, length));
    }
    isc_dsql_describe_bind(status, &FHandle, SQLDA_VERSION1, FIn.Get());
    Check(status);
    // The same second try as for the columns, for a statement with more than eight parameters.
    if (FIn.Get()->sqld > FIn.Get()->sqln) {
      FIn.Resize(FIn.Get()->sqld);
      isc_dsql_describe_bind(status, &FHandle, SQLDA_VERSION1, FIn.Get());
      Check(status);
    }
    // AnsweredRow needs this: a procedure call and a change with RETURNING report the same
    // statement type, but the count of changed rows decides whether there is a row only for the
    // second.
    FStartsWithExecute = Text.size() >= 7 && Sys::SameText(Sys::AsciiToString(Text.substr(0, 7)), u"EXECUTE");
  }

  int Columns() { return FOut.Get()->sqld; }
  // Both kinds open a cursor and are read by Fetch until it answers False.
  bool IsSelect() const { return FType == isc_info_sql_stmt_select || FType == isc_info_sql_stmt_select_for_upd; }
  // A statement that answers one row (EXECUTE PROCEDURE, a change with
  // RETURNING).
  bool IsSingleton() { return FType == isc_info_sql_stmt_exec_procedure && Columns() > 0; }

  void Bind(const std::vector<const Sys::Variant*>& Values) {
    XSQLDA* in = FIn.Get();
    // Too few values are refused before any are looked up. Surplus values are ignored, since the
    // loop below runs over the parameters the server described.
    if (static_cast<std::size_t>(in->sqld) > Values.size())
      RaiseDriver(Sys::Format(u"No value for the parameter %d of the statement", static_cast<int>(Values.size()) + 1));
    // Both vectors get their full size before the loop. BindValue stores pointers to their
    // elements in the XSQLDA, and growing a vector later would leave those pointers dangling.
    FInData.resize(static_cast<std::size_t>(in->sqld));
    FInNull.resize(static_cast<std::size_t>(in->sqld));
    for (int i = 0; i < in->sqld; ++i) BindValue(in->sqlvar[i], *Values[static_cast<std::size_t>(i)], i);
  }

  // Describes the columns to the caller and gives each one the buffer the library will write to.
  // It has to run before Execute and Fetch, which write through the sqldata and sqlind pointers
  // set here.
  void DescribeColumns(Data::TDriverResult& Result) {
    XSQLDA* out = FOut.Get();
    Result.Columns.resize(static_cast<std::size_t>(out->sqld));
    FOutData.resize(static_cast<std::size_t>(out->sqld));
    FOutNull.resize(static_cast<std::size_t>(out->sqld));
    for (int i = 0; i < out->sqld; ++i) {
      XSQLVAR& v = out->sqlvar[i];
      Data::TDriverColumn& col = Result.Columns[static_cast<std::size_t>(i)];
      col.Name = Sys::Utf8ToString(std::string_view(v.aliasname, static_cast<std::size_t>(v.aliasname_length)));
      col.TypeName = TypeNameOf(v);
      col.SqlType = v.sqltype & ~1;
      const int type = v.sqltype & ~1;
      // The server gives the length in bytes and the field size is in characters: a VARCHAR(10) in
      // UTF-8 has sqllen 40, and 40 / 4 gives 10.
      if (type == SQL_TEXT || type == SQL_VARYING) col.Size = v.sqllen / BytesPerChar(v.sqlsubtype);
      if (type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64) {
        // The description carries no declared precision, so the number of decimal digits that the
        // integer type holds in full stands in for it. The scale changes sign: -2 becomes 2
        // decimals.
        col.Precision = type == SQL_SHORT ? 4 : type == SQL_LONG ? 9 : 18;
        col.Scale = -v.sqlscale;
      }
      col.FieldType = FieldTypeOf(v);
      // The two extra bytes hold the length that precedes the text of a VARCHAR, which sqllen does
      // not count.
      FOutData[static_cast<std::size_t>(i)].assign(static_cast<std::size_t>(v.sqllen) + 2, '\0');
      v.sqldata = FOutData[static_cast<std::size_t>(i)].data();
      v.sqlind = &FOutNull[static_cast<std::size_t>(i)];
    }
  }

  void Execute(bool Singleton) {
    ISC_STATUS_ARRAY status;
    // A singleton has no cursor to fetch from: execute2 writes its one row straight into the
    // column buffers, where ReadRow finds it.
    if (Singleton)
      isc_dsql_execute2(status, FTransaction, &FHandle, SQLDA_VERSION1, FIn.Get(), FOut.Get());
    else
      isc_dsql_execute(status, FTransaction, &FHandle, SQLDA_VERSION1, FIn.Get());
    Check(status);
    // Set after the check, so a failed run leaves no cursor marked as open for Close.
    FCursorOpen = IsSelect();
  }

  // The next row into Row; False after the last one.
  bool Fetch(Data::TDriverRow& Row) {
    ISC_STATUS_ARRAY status;
    const ISC_STATUS rc = isc_dsql_fetch(status, &FHandle, SQLDA_VERSION1, FOut.Get());
    // 100 is the library's answer for the end of the cursor and not an error, so it is tested
    // before the status vector is.
    if (rc == 100) {
      Close();
      return false;
    }
    Check(status);
    ReadRow(Row);
    return true;
  }

  void ReadRow(Data::TDriverRow& Row) {
    XSQLDA* out = FOut.Get();
    // The row takes the number of columns; cells it already has are assigned over, which lets a
    // caller pass the same row again.
    Row.resize(static_cast<std::size_t>(out->sqld));
    for (int i = 0; i < out->sqld; ++i) ReadCell(out->sqlvar[i], Row[static_cast<std::size_t>(i)]);
  }

  void Close() noexcept {
    if (!FCursorOpen) return;
    // Cleared before the call, so that a second Close does nothing. DSQL_close ends the cursor and
    // keeps the prepared statement, unlike the DSQL_drop of the destructor; a failure is not
    // reported.
    FCursorOpen = false;
    ISC_STATUS_ARRAY status;
    isc_dsql_free_statement(status, &FHandle, DSQL_close);
  }

  // The rows the statement inserted, changed and deleted.
  int64_t RowsAffected() {
    static const char item[] = {isc_info_sql_records};
    char info[64];
    ISC_STATUS_ARRAY status;
    isc_dsql_sql_info(status, &FHandle, sizeof item, item, sizeof info, info);
    Check(status);
    if (info[0] != isc_info_sql_records) return 0;
    int64_t rows = 0;
    // Skips the item's code and its two-byte length. What follows is a list of counts, each a code
    // byte, a two-byte length and the number, closed by isc_info_end.
    const char* p = info + 3;
    const char* end = info + sizeof info;
    while (p < end && *p != isc_info_end) {
      const char what = *p++;
      const short length = static_cast<short>(isc_vax_integer(p, 2));
      p += 2;
      const ISC_LONG count = isc_vax_integer(p, length);
      p += length;
      // Other counts in the list, such as the rows selected, are left out: an update that reads 3
      // rows and changes 3 gives 3, not 6.
      if (what == isc_info_req_insert_count || what == isc_info_req_update_count || what == isc_info_req_delete_count)
        rows += count;
    }
    return rows;
  }

  // A change with RETURNING that changed no row answers no row.
  bool AnsweredRow() { return FStartsWithExecute || RowsAffected() > 0; }

 private:
  // Describes the parameter anew by the type of the value it gets, and leaves the conversion to
  // the declared type to the server. The order of the tests matters: null comes first, booleans
  // and large unsigned numbers come before the general ordinals, and text takes whatever is left.
  void BindValue(XSQLVAR& var, const Sys::Variant& v, int Index) {
    std::string& data = FInData[static_cast<std::size_t>(Index)];
    short& null = FInNull[static_cast<std::size_t>(Index)];
    // Read before put or PutBlob overwrites sqltype, because the choices below depend on the type
    // the server described.
    const int described = var.sqltype & ~1;
    var.sqlind = &null;
    null = 0;
    auto put = [&](int Type, const void* Bytes, std::size_t Length, short Scale = 0) {
      // Sized, then copied: GCC 12 takes string::assign from a pointer,
      // inlined with the small constant lengths here, for a copy that may
      // overlap itself (-Wrestrict); the bytes are never the string's own.
      data.resize(Length);
      std::memcpy(data.data(), Bytes, Length);
      // The lowest bit marks the parameter as one with a null indicator, so that sqlind is taken
      // into account.
      var.sqltype = static_cast<ISC_SHORT>(Type | 1);
      var.sqllen = static_cast<ISC_SHORT>(Length);
      var.sqlscale = Scale;
      var.sqldata = data.data();
    };
    auto putText = [&](const std::string& Text, short CharSet) {
      // Text for a blob parameter also goes as a blob whatever its length. Bytes (CsOctets) make a
      // binary blob, other text a text blob.
      if (Text.size() > MaxVaryingBytes || described == SQL_BLOB) return PutBlob(var, data, Text, CharSet != CsOctets);
      std::string varying(2 + Text.size(), '\0');
      const short length = static_cast<short>(Text.size());
      std::memcpy(varying.data(), &length, 2);
      std::memcpy(varying.data() + 2, Text.data(), Text.size());
      put(SQL_VARYING, varying.data(), varying.size());
      // put set sqllen to the size of the whole buffer. For a VARCHAR it must be the length of the
      // text without its two-byte prefix: "abc" fills 5 bytes and has sqllen 3.
      var.sqllen = length;
      var.sqlsubtype = CharSet;
    };
    const Sys::TVarType t = v.VType();
    if (t == Sys::varEmpty || t == Sys::varNull) {
      // A null keeps the described type, since there is no value to take one from. The buffer is
      // still provided, with room for a VARCHAR's length prefix.
      null = -1;
      data.assign(static_cast<std::size_t>(std::max<int>(var.sqllen, 0)) + 2, '\0');
      var.sqltype = static_cast<ISC_SHORT>(described | 1);
      var.sqldata = data.data();
      return;
    }
    if (Sys::VarIsArray(v)) {
      const Sys::TBytes bytes = Sys::VarArrayToBytes(v);
      return putText(std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.size()), CsOctets);
    }
    // A BOOLEAN parameter also accepts integers, as true or false. A boolean for a parameter of
    // another type goes as the integer 1 or 0.
    if (t == Sys::varBoolean || (described == SQL_BOOLEAN && Sys::VarIsOrdinal(v))) {
      const bool b = v.AsBoolean();
      if (described == SQL_BOOLEAN) {
        const FB_BOOLEAN x = b ? FB_TRUE : FB_FALSE;
        return put(SQL_BOOLEAN, &x, sizeof x);
      }
      const int64_t x = b ? 1 : 0;
      return put(SQL_INT64, &x, sizeof x);
    }
    // Numbers from 2^63 up, such as 9223372036854775808, do not fit the signed 64-bit integer used
    // below, so they travel as their digits.
    if (t == Sys::varUInt64 && v.AsUInt64() > static_cast<uint64_t>(INT64_MAX))
      return putText(std::to_string(v.AsUInt64()), CsUtf8);  // the server says where it does not fit
    if (Sys::VarIsOrdinal(v)) {
      const int64_t x = v.AsInt64();
      return put(SQL_INT64, &x, sizeof x);
    }
    if (t == Sys::varCurrency) {
      // The raw value of a Currency counts ten-thousandths: 12.34 is 123400, sent with scale -4,
      // so no digit passes through floating point.
      const int64_t x = v.AsCurrency().Raw();
      return put(SQL_INT64, &x, sizeof x, -4);
    }
    if (t == Sys::varDouble || t == Sys::varSingle) {
      const double x = v.AsDouble();
      return put(SQL_DOUBLE, &x, sizeof x);
    }
    if (t == Sys::varDate || Sys::VarIsSQLTimeStamp(v)) {
      // Dates and timestamps both go as a TIMESTAMP, and the server converts it where the
      // parameter is a DATE or a TIME.
      const ISC_TIMESTAMP x =
          StampOf(t == Sys::varDate ? Sys::DateTimeToSQLTimeStamp(v.AsDateTime()) : Sys::VarToSQLTimeStamp(v));
      return put(SQL_TIMESTAMP, &x, sizeof x);
    }
    if (Sys::VarIsFMTBcd(v))
      return putText(Sys::BcdToStr(Sys::VarToBcd(v), Sys::TFormatSettings::Defaults()).ToUtf8(), CsUtf8);
    putText(Sys::VarToStr(v).ToUtf8(), CsUtf8);
  }

  // Writes the bytes to a new blob in the statement's transaction and binds the blob's identifier
  // as the value. It therefore has to run before the statement is executed, in the same
  // transaction. Empty input skips the loop and gives an empty blob.
  void PutBlob(XSQLVAR& var, std::string& data, const std::string& Bytes, bool Text) {
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    ISC_QUAD id{};
    // A text blob is written as text in the connection's character set,
    // which the server stores in the column's.
    const char bpb[] = {isc_bpb_version1, isc_bpb_source_type, 1, 1, isc_bpb_source_interp, 1, CsUtf8};
    // The parameter block describes text, so a binary blob goes without one and its bytes are
    // stored as they are.
    isc_create_blob2(status, &FDb.FDb, FTransaction, &blob, &id, Text ? sizeof bpb : 0, Text ? bpb : nullptr);
    Check(status);
    for (std::size_t at = 0; at < Bytes.size();) {
      // A segment's length is an unsigned short, at most 65535, so the content is cut into pieces
      // of up to 32768 bytes. 70000 bytes go as 32768, 32768 and 4464.
      const std::size_t n = std::min<std::size_t>(Bytes.size() - at, 32768);
      isc_put_segment(status, &blob, static_cast<unsigned short>(n), Bytes.data() + at);
      if (status[0] == 1 && status[1]) {
        // The clean-up has a status vector of its own, so that the first error is still there to
        // be raised.
        ISC_STATUS_ARRAY ignored;
        isc_cancel_blob(ignored, &blob);
        RaiseStatus(status);
      }
      at += n;
    }
    isc_close_blob(status, &blob);
    Check(status);
    // What the parameter's buffer holds is the identifier, not the content; the copy in data
    // outlives the local id until the statement runs.
    data.assign(reinterpret_cast<const char*>(&id), sizeof id);
    var.sqltype = SQL_BLOB | 1;
    var.sqllen = sizeof(ISC_QUAD);
    var.sqlsubtype = Text ? 1 : 0;
    var.sqlscale = 0;
    var.sqldata = data.data();
  }

  // Reads a blob whole, within the transaction that fetched its row. The cell gets the content and
  // not an identifier, so it stays readable once that transaction has ended.
  std::string ReadBlob(const ISC_QUAD& Id) {
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    ISC_QUAD id = Id;
    isc_open_blob2(status, &FDb.FDb, FTransaction, &blob, &id, 0, nullptr);
    Check(status);
    std::string bytes;
    char segment[32768];
    for (;;) {
      unsigned short got = 0;
      const ISC_STATUS rc = isc_get_segment(status, &blob, &got, sizeof segment, segment);
      // isc_segment means that the segment is longer than the buffer: the bytes received are good,
      // and the next call brings the rest. isc_segstr_eof is the normal end. Any other code is an
      // error.
      if (rc != 0 && status[1] != isc_segment) {
        if (status[1] == isc_segstr_eof) break;
        ISC_STATUS_ARRAY ignored;
        isc_close_blob(ignored, &blob);
        RaiseStatus(status);
      }
      bytes.append(segment, got);
    }
    isc_close_blob(status, &blob);
    Check(status);
    return bytes;
  }

  void ReadCell(const XSQLVAR& v, Sys::Variant& Cell) {
    // The indicator has a meaning only when the type's lowest bit is set; a negative value then
    // means null, and the buffer is not looked at.
    if ((v.sqltype & 1) && *v.sqlind < 0) {
      Cell = Sys::Null();
      return;
    }
    const char* data = v.sqldata;
    switch (v.sqltype & ~1) {
      case SQL_TEXT:
      case SQL_VARYING: {
        std::size_t length = static_cast<std::size_t>(v.sqllen);
        // A VARCHAR's buffer starts with its actual length in two bytes, while a CHAR fills the
        // full sqllen.
        if ((v.sqltype & ~1) == SQL_VARYING) {
          short n;
          std::memcpy(&n, data, 2);
          length = static_cast<std::size_t>(n);
          data += 2;
        }
        if ((v.sqlsubtype & 0xFF) == CsOctets) {
          Cell = Sys::VarByteArrayOf(data, length);
          return;
        }
        Sys::String text = Sys::Utf8ToString(std::string_view(data, length));
        // CHAR pads to its size in bytes; its value is its size in
        // characters.
        if ((v.sqltype & ~1) == SQL_TEXT) {
          // A CHAR(3) in UTF-8 takes 12 bytes, so "ab" arrives with 10 blanks. Blanks are removed
          // down to 3 characters, which leaves "ab " with the one blank that belongs to the value.
          const std::size_t chars = static_cast<std::size_t>(v.sqllen / BytesPerChar(v.sqlsubtype));
          std::u16string_view t = text.View();
          while (t.size() > chars && t.back() == u' ') t.remove_suffix(1);
          if (t.size() != text.View().size()) text = Sys::String(t);
        }
        Cell = Sys::Variant(text);
        return;
      }
      case SQL_SHORT: Cell = Integral(v, Read<int16_t>(data)); return;
      case SQL_LONG: Cell = Integral(v, Read<int32_t>(data)); return;
      case SQL_INT64: Cell = Integral(v, Read<int64_t>(data)); return;
      case SQL_FLOAT: Cell = Sys::Variant(Read<float>(data)); return;
      case SQL_DOUBLE:
      case SQL_D_FLOAT: Cell = Sys::Variant(Read<double>(data)); return;
      case SQL_TIMESTAMP: {
        const auto x = Read<ISC_TIMESTAMP>(data);
        Cell = Sys::VarSQLTimeStampCreate(SqlStampOf(x.timestamp_date, x.timestamp_time));
        return;
      }
      case SQL_TYPE_DATE: {
        // The time part is a dummy 0; just the year, month and day are used.
        const Sys::TSQLTimeStamp ts = SqlStampOf(Read<ISC_DATE>(data), 0);
        Cell = Sys::Variant(Sys::EncodeDate(ts.Year, ts.Month, ts.Day));
        return;
      }
      case SQL_TYPE_TIME: {
        // Any valid day would do here, as only the time parts are used; day 40587 is 1970-01-01.
        const Sys::TSQLTimeStamp ts = SqlStampOf(UnixEpochDay, Read<ISC_TIME>(data));
        Cell = Sys::Variant(Sys::EncodeTime(ts.Hour, ts.Minute, ts.Second, static_cast<int>(ts.Fractions)));
        return;
      }
      case SQL_BOOLEAN: Cell = Sys::Variant(*reinterpret_cast<const FB_BOOLEAN*>(data) != FB_FALSE); return;
      case SQL_BLOB: {
        const std::string bytes = ReadBlob(Read<ISC_QUAD>(data));
        if (v.sqlsubtype == 1)
          Cell = Sys::Variant(Sys::Utf8ToString(bytes));
        else
          Cell = Sys::VarByteArrayOf(bytes.data(), bytes.size());
        return;
      }
      case SQL_NULL: Cell = Sys::Null(); return;
      // A type without a case raises an error instead of giving a wrong value. FieldTypeOf does
      // let such a column be described, so the error comes with the first value that is not null.
      default: RaiseDriver(Sys::Format(u"The column type %d is not supported", v.sqltype & ~1));
    }
  }

  TFirebirdDatabase& FDb;
  // Points to the database's FTransaction or to its FAuto, whichever StatementTransaction chose;
  // the blob calls use the same one.
  THandle* FTransaction;
  isc_stmt_handle FHandle = 0;
  int FType = 0;
  bool FCursorOpen = false;
  bool FStartsWithExecute = false;
  TSqlda FOut{8}, FIn{8};
  // The column and parameter buffers that the XSQLDAs point into. They belong to the statement, so
  // the pointers hold for as long as it lives.
  std::vector<std::vector<char>> FOutData;
  std::vector<short> FOutNull;
  std::vector<std::string> FInData;
  std::vector<short> FInNull;
};

// ------------------------------------------------------------------ rows

// The rows of a select run by Open after the first one, fetched as they
// are asked for. At the last row, or drained, it ends its statement and
// commits the statement's own transaction.
class TFirebirdRows : public TReadAheadRows {
 public:
  TFirebirdRows(TFirebirdDatabase* Db, std::unique_ptr<TFirebirdDatabase::TStatement> Statement, bool Auto)
      : FDb(Db), FStatement(std::move(Statement)), FAuto(Auto) {
    // Registers the rows with the database, whose next command drains them first. There is one
    // such place, which is why DrainRows runs before new rows are opened.
    FDb->FOpenRows = this;
  }
  ~TFirebirdRows() override { Finish(); }

  bool Next(Data::TDriverRow& Row) override {
    if (TakeAhead(Row)) return true;
    // Without a statement the rows have ended or been drained, so further calls keep answering
    // False.
    if (!FStatement) return false;
    try {
      if (FStatement->Fetch(Row)) return true;
    } catch (...) {
      Finish();
      throw;
    }
    Finish();
    return false;
  }

  // Reads the rows not read yet; a failure is raised by Next after them.
  void Drain() noexcept {
    // Nothing may leave this method, as it runs inside an unrelated command. A failure is rebuilt
    // as an EFirebirdError and kept for the reader of these rows; one that did not come from
    // Firebird gets the codes 0.
    try {
      Data::TDriverRow row;
      while (FStatement && FStatement->Fetch(row)) AddAhead() = std::move(row);
    } catch (const EFirebirdError& e) {
      Fail(std::make_exception_ptr(EFirebirdError(e.Message(), e.ErrorCode(), e.SqlCode())));
    } catch (const Sys::Exception& e) {
      Fail(std::make_exception_ptr(EFirebirdError(e.Message(), 0, 0)));
    } catch (...) {
      Fail(std::make_exception_ptr(EFirebirdError(u"Out of memory", 0, 0)));
    }
    Finish();
  }

  // Ends the statement (and its transaction) without the database: the
  // attachment is going away.
  void Detach() noexcept {
    // The statement is dropped while the attachment still exists. With FDb null, a later Finish
    // does nothing, and a transaction left in FAuto is rolled back by the database's destructor.
    FStatement.reset();
    FDb = nullptr;
  }

 private:
  void Finish() noexcept {
    // Next, Drain and the destructor may all come here; the null FDb set at the end makes the
    // second call do nothing.
    if (!FDb) return;
    // The statement goes before its transaction is ended, because the cursor runs inside that
    // transaction.
    FStatement.reset();
    if (FDb->FOpenRows == this) FDb->FOpenRows = nullptr;
    if (FAuto) FDb->EndAuto(!Failed());
    FAuto = false;
    FDb = nullptr;
  }

  TFirebirdDatabase* FDb;
  std::unique_ptr<TFirebirdDatabase::TStatement> FStatement;
  bool FAuto;
};

// -------------------------------------------------------------- database

namespace {

// The engine the client library embeds runs threads of its own until it is
// shut down; at the process's end they are stopped before the exit
// handlers registered earlier run (the leak checker's among them, which
// cannot inspect a process whose threads are still at work).
void ShutDownEngine() { fb_shutdown(10000, fb_shutrsn_exit_called); }

}  // namespace

TFirebirdDatabase::TFirebirdDatabase(const Sys::String& Database, const Sys::String& User,
                                     const Sys::String& Password, const Sys::String& Role) {
  // A local static is initialised once, so the shutdown is registered at the first attachment and
  // not again for later ones.
  static const bool shutDownAtExit = std::atexit(ShutDownEngine) == 0;
  (void)shutDownAtExit;
  // The parameter block is a version byte followed by entries of a tag, a length in one byte and
  // the value. The character set goes in as its tag, 4 and "UTF8". The single length byte is why
  // add refuses more than 255 bytes.
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
  auto add = [&dpb](char Tag, const std::string& Value) {
    if (Value.size() > 255) RaiseDriver(u"A connection parameter is longer than 255 bytes");
    dpb += Tag;
    dpb += static_cast<char>(Value.size());
    dpb += Value;
  };
  // Text is exchanged in UTF-8 in both directions. The conversions in BindValue and ReadCell, and
  // the four bytes per character in the column sizes, depend on it.
  add(isc_dpb_lc_ctype, "UTF8");
  // An empty user, password or role is left out, not sent as an empty value.
  if (User.Length()) add(isc_dpb_user_name, User.ToUtf8());
  if (Password.Length()) add(isc_dpb_password, Password.ToUtf8());
  if (Role.Length()) add(isc_dpb_sql_role_name, Role.ToUtf8());
  const std::string path = Database.ToUtf8();
  ISC_STATUS_ARRAY status;
  isc_attach_database(status, 0, path.c_str(), &FDb, static_cast<short>(dpb.size()), dpb.data());
  Check(status);
}

TFirebirdDatabase::~TFirebirdDatabase() {
  // Rows still held by a caller lose their statement first, then the transactions are rolled back,
  // and the attachment goes last, since the others need it.
  if (FOpenRows) FOpenRows->Detach();
  ISC_STATUS_ARRAY status;
  // What is still open is undone.
  if (FAuto) isc_rollback_transaction(status, &FAuto);
  if (FTransaction) isc_rollback_transaction(status, &FTransaction);
  if (FDb) isc_detach_database(status, &FDb);
}

const Sys::Variant* TFirebirdDatabase::ValueOf(const Data::TParam& Param, std::vector<Sys::Variant>& Converted) const {
  using enum Data::TFieldType;
  // A null needs no conversion whatever its declared type; BindValue tests for it first.
  if (Param.IsNull()) return &Param.Value();
  switch (Param.DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime: return &Converted.emplace_back(Param.AsDateTime());
    case ftTimeStamp:
    case ftOraTimeStamp: return &Converted.emplace_back(Sys::VarSQLTimeStampCreate(Param.AsSQLTimeStamp()));
    case ftCurrency:
    case ftBCD: return &Converted.emplace_back(Param.AsCurrency());
    case ftFMTBcd: return &Converted.emplace_back(Sys::VarFMTBcdCreate(Param.AsFMTBCD()));
    case ftBoolean: return &Converted.emplace_back(Param.AsBoolean());
    default: return &Param.Value();
  }
}

void TFirebirdDatabase::DrainRows() noexcept {
  if (FOpenRows) FOpenRows->Drain();
}

TFirebirdDatabase::THandle* TFirebirdDatabase::StatementTransaction(bool& Auto) {
  // Without a transaction started by StartTransaction, the statement gets one of its own in FAuto,
  // and Auto tells the caller to end it.
  Auto = FTransaction == 0;
  if (!Auto) return &FTransaction;
  // Read-committed with record versions reads the last committed version of a row another
  // transaction is changing. A conflicting change waits up to the lock timeout; the 1 before it is
  // the length of its value in bytes.
  char tpb[] = {isc_tpb_version3, isc_tpb_write,        isc_tpb_read_committed, isc_tpb_rec_version,
                isc_tpb_wait,     isc_tpb_lock_timeout, 1,                      LockTimeoutSeconds};
  ISC_STATUS_ARRAY status;
  isc_start_transaction(status, &FAuto, 1, &FDb, static_cast<unsigned short>(sizeof tpb), tpb);
  Check(status);
  return &FAuto;
}

void TFirebirdDatabase::EndAuto(bool Commit) noexcept {
  if (!FAuto) return;
  ISC_STATUS_ARRAY status;
  if (Commit) {
    isc_commit_transaction(status, &FAuto);
    // A successful commit clears the handle. A failed one leaves the transaction open, so control
    // falls through to the rollback.
    if (!(status[0] == 1 && status[1])) return;
  }
  isc_rollback_transaction(status, &FAuto);
  // Cleared even when the rollback failed, so that the next statement starts a new transaction
  // instead of reusing a dead handle.
  FAuto = 0;
}

// Runs one statement from start to end: transaction, preparation, binding, execution, reading.
// Given a Stream, a select hands over its statement and the duty to end the transaction after its
// first row; otherwise both end here.
void TFirebirdDatabase::RunStatement(const Sys::String& Text, const std::vector<const Sys::Variant*>& Values,
                                     Data::TDriverResult& Result, std::unique_ptr<TFirebirdRows>* Stream) {
  bool autoTransaction = false;
  THandle* transaction = StatementTransaction(autoTransaction);
  try {
    auto statement = std::make_unique<TStatement>(*this, transaction, StatementText(Text));
    statement->Bind(Values);
    // Result is cleared only for a statement that has columns of its own. In a text of several, a
    // change after a select therefore leaves the select's rows in place.
    if (statement->Columns() > 0 && (statement->IsSelect() || statement->IsSingleton())) {
      Result.Clear();
      Result.HasResultSet = true;
      statement->DescribeColumns(Result);
    }
    if (statement->IsSingleton()) {
      statement->Execute(true);
      if (statement->AnsweredRow()) statement->ReadRow(Result.Rows.emplace_back());
    } else if (statement->IsSelect()) {
      statement->Execute(false);
      Data::TDriverRow row;
      if (Stream) {
        // The first row is read at once, so a select that finds nothing hands out no stream and
        // its transaction is committed below like any other.
        if (statement->Fetch(row)) {
          Result.Rows.push_back(std::move(row));
          *Stream = std::make_unique<TFirebirdRows>(this, std::move(statement), autoTransaction);
          return;  // the rows end the transaction
        }
      } else {
        while (statement->Fetch(row)) Result.Rows.push_back(std::move(row));
      }
    } else {
      statement->Execute(false);
      // A result set from an earlier statement of the text takes precedence over the count of a
      // later change.
      if (!Result.HasResultSet) Result.RowsAffected = statement->RowsAffected();
    }
  } catch (...) {
    // The statement was freed as the exception left the block, so its transaction can be rolled
    // back now.
    if (autoTransaction) EndAuto(false);
    throw;
  }
  // The statement went out of scope with the try block, so nothing is using the transaction when
  // it is committed. A commit that fails is rolled back and its error raised to the caller.
  if (autoTransaction) {
    ISC_STATUS_ARRAY status;
    isc_commit_transaction(status, &FAuto);
    if (status[0] == 1 && status[1]) {
      ISC_STATUS_ARRAY copy;
      std::memcpy(copy, status, sizeof copy);
      EndAuto(false);
      RaiseStatus(copy);
    }
  }
}

namespace {

// The values of the markers of a statement, in order.
std::vector<const Sys::Variant*> MarkerValues(const Data::TParsedSql& SQL, std::size_t First, std::size_t Count,
                                              TDriverConnection::TValues Values) {
  std::vector<const Sys::Variant*> values;
  values.reserve(Count);
  for (std::size_t k = First; k < First + Count && k < SQL.Markers.size(); ++k) {
    // A name used twice gives its value twice: for ":a, :b, :a" the indexes are 0, 1, 0 and the
    // list is a, b, a, one entry for each placeholder.
    const std::size_t index = static_cast<std::size_t>(SQL.Markers[k].NameIndex);
    if (index >= Values.size()) RaiseDriver(Sys::Format(u"No value for the parameter %d of the statement", int(k + 1)));
    values.push_back(Values[index]);
  }
  return values;
}

}  // namespace

void TFirebirdDatabase::Execute(const Data::TParsedSql& SQL, TValues Values, Data::TDriverResult& Result) {
  // Rows still being read are brought into memory first, because the new command may change what
  // they have yet to fetch, or end the transaction they depend on.
  DrainRows();
  Result.Clear();
  // Splitting such a text would cut it at the semicolons inside its body, so it goes to the server
  // in one piece with all its markers.
  if (IsBodyText(SQL.Text)) return RunStatement(SQL.Text, MarkerValues(SQL, 0, SQL.Markers.size(), Values), Result, nullptr);
  // Index of the first marker of the next statement. In a text whose first statement has 2
  // placeholders and whose second has 1, the first takes markers 0 and 1 and the second marker 2.
  std::size_t marker = 0;
  for (const Data::TSqlStatementText& s : Data::SplitSqlStatements(SQL.Text)) {
    const std::size_t count = static_cast<std::size_t>(s.Placeholders);
    // Outside an explicit transaction each statement commits on its own, so those before a failing
    // one keep their effect.
    RunStatement(s.Text, MarkerValues(SQL, marker, count, Values), Result, nullptr);
    marker += count;
  }
}

std::unique_ptr<TDriverRows> TFirebirdDatabase::Open(const Data::TParsedSql& SQL, TValues Values,
                                                     Data::TDriverResult& Result) {
  DrainRows();
  Result.Clear();
  // Row-by-row reading needs exactly one statement; a body or a text of several, or of none, runs
  // whole through Execute.
  if (IsBodyText(SQL.Text) || Data::SplitSqlStatements(SQL.Text).size() != 1) {
    Execute(SQL, Values, Result);
    return nullptr;
  }
  std::unique_ptr<TFirebirdRows> rows;
  RunStatement(SQL.Text, MarkerValues(SQL, 0, SQL.Markers.size(), Values), Result, &rows);
  // Null when RunStatement opened no stream: the statement was not a select, or it found no row.
  return rows;
}

bool TFirebirdDatabase::TypeResult(Data::TDriverResult&, TDriverRows*) {
  // The columns were typed as they were described; the cells are in their
  // forms already.
  return false;
}

// ------------------------------------------------------------ transactions

void TFirebirdDatabase::StartTransaction(TDBXIsolation Isolation) {
  // Open rows may be using a transaction of their own; draining them ends it before the explicit
  // one begins.
  DrainRows();
  std::string tpb = {isc_tpb_version3, isc_tpb_write};
  switch (Isolation) {
    // Both levels ask for a view of the data that stays the same for the whole transaction, which
    // Firebird's concurrency mode provides.
    case TDBXIsolation::RepeatableRead:
    case TDBXIsolation::SnapShot: tpb += static_cast<char>(isc_tpb_concurrency); break;
    case TDBXIsolation::Serializable: tpb += static_cast<char>(isc_tpb_consistency); break;
    // ReadCommitted and DirtyRead end up here: Firebird does not show uncommitted changes, so the
    // second gets the next stronger level.
    default:
      tpb += static_cast<char>(isc_tpb_read_committed);
      tpb += static_cast<char>(isc_tpb_rec_version);
      break;
  }
  tpb += {static_cast<char>(isc_tpb_wait), static_cast<char>(isc_tpb_lock_timeout), 1,
          static_cast<char>(LockTimeoutSeconds)};
  ISC_STATUS_ARRAY status;
  // From here on FTransaction is not 0, so StatementTransaction gives it to the statements and
  // they no longer commit on their own.
  isc_start_transaction(status, &FTransaction, 1, &FDb, static_cast<unsigned short>(tpb.size()), tpb.data());
  Check(status);
}

void TFirebirdDatabase::Commit() {
  // Ending the transaction would close the cursor of rows opened inside it, so the remaining ones
  // are read first. Rollback does the same.
  DrainRows();
  ISC_STATUS_ARRAY status;
  // The library clears the handle when the commit succeeds, and later statements go back to
  // transactions of their own.
  isc_commit_transaction(status, &FTransaction);
  Check(status);
}

void TFirebirdDatabase::Rollback() {
  DrainRows();
  ISC_STATUS_ARRAY status;
  isc_rollback_transaction(status, &FTransaction);
  Check(status);
}

// -------------------------------------------------------------- procedures

namespace {

// The field type of a procedure parameter from its domain's description in
// RDB$FIELDS.
Data::TFieldType ProcedureParamType(int Type, int SubType, int Scale) {
  using enum Data::TFieldType;
  // The same rule as IsExact, applied to the domain's description, so that a NUMERIC parameter
  // gets the type that a NUMERIC column has.
  const bool exact = Scale < 0 || SubType == 1 || SubType == 2;
  // These are the codes of RDB$FIELD_TYPE, which differ from the SQL_ codes that FieldTypeOf reads
  // from a described statement.
  switch (Type) {
    case 7: return exact ? ftFMTBcd : ftSmallint;
    case 8: return exact ? ftFMTBcd : ftInteger;
    case 16: return exact ? ftFMTBcd : ftLargeint;
    case 10: return ftSingle;
    case 27: return ftFloat;
    case 12: return ftDate;
    case 13: return ftTime;
    case 35: return ftTimeStamp;
    case 23: return ftBoolean;
    case 261: return SubType == 1 ? ftWideMemo : ftBlob;
    default: return ftWideString;
  }
}

// A procedure's name as the system tables hold it: as written when quoted,
// else in capitals.
Sys::String StoredName(const Sys::String& Name) {
  // get_total is looked up as GET_TOTAL, while a quoted name keeps its case and loses its quotes,
  // with a doubled quote inside turned into one.
  const Sys::String t = Sys::Trim(Name);
  if (t.Length() >= 2 && t[0] == u'"' && t[t.size() - 1] == u'"')
    return Sys::StringReplace(Sys::String(t.View().substr(1, t.size() - 2)), u"\"\"", u"\"");
  return Sys::UpperCase(t);
}

}  // namespace

void TFirebirdDatabase::DescribeProcedure(const Sys::String& Name, Data::TParams& Params) {
  Data::TParsedSql sql = Data::ParseSqlMarkers(
      u"SELECT p.RDB$PARAMETER_NAME, p.RDB$PARAMETER_TYPE, f.RDB$FIELD_TYPE, f.RDB$FIELD_SUB_TYPE, "
      u"f.RDB$FIELD_SCALE, f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_PRECISION "
      u"FROM RDB$PROCEDURE_PARAMETERS p JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = p.RDB$FIELD_SOURCE "
      u"WHERE p.RDB$PROCEDURE_NAME = :name AND p.RDB$PACKAGE_NAME IS NULL "
      u"ORDER BY p.RDB$PARAMETER_TYPE, p.RDB$PARAMETER_NUMBER");
  const Sys::Variant name(StoredName(Name));
  const Sys::Variant* values[] = {&name};
  Data::TDriverResult result;
  // Goes through the ordinary Execute, so it drains open rows and runs in the current transaction,
  // or in one of its own.
  Execute(sql, values, result);
  // The list is replaced even when the procedure is unknown or has no parameters; it is then left
  // empty.
  Params.Clear();
  for (const Data::TDriverRow& row : result.Rows) {
    // Subtype and scale can be null in the system table and count as 0 then, which means a plain
    // integer for the integer types.
    const Data::TFieldType type = ProcedureParamType(row[2].AsInteger(), row[3].IsNull() ? 0 : row[3].AsInteger(),
                                                     row[4].IsNull() ? 0 : row[4].AsInteger());
    Data::TParam* p = Params.CreateParam(
        type, Sys::Trim(Sys::VarToStr(row[0])),
        row[1].AsInteger() == 0 ? Data::TParamType::ptInput : Data::TParamType::ptOutput);
    if (!row[5].IsNull()) p->SetSize(row[5].AsInteger());
    if (!row[6].IsNull()) p->SetPrecision(row[6].AsInteger());
    // The table holds the scale as a negative power of ten: -2 there becomes 2 decimals.
    if (!row[4].IsNull()) p->SetNumericScale(-row[4].AsInteger());
  }
}

void TFirebirdDatabase::ExecuteProcedure(const Sys::String& Name, Data::TParams& Params) {
  // With no parameters given, the database is asked for them. A list the caller has filled is used
  // as it stands, in its own order.
  if (Params.Count() == 0) DescribeProcedure(Name, Params);
  std::vector<Sys::Variant> converted;
  // ValueOf adds at most one value per parameter, so with this room the vector does not move and
  // the pointers collected in inputs stay valid.
  converted.reserve(static_cast<std::size_t>(Params.Count()));
  std::vector<const Sys::Variant*> inputs;
  std::vector<Data::TParam*> outputs;
  Sys::String markers;
  for (int i = 0; i < Params.Count(); ++i) {
    Data::TParam* p = Params.Items(i);
    const Data::TParamType type = p->ParamType();
    // Pure outputs take no place in the call. An input-output parameter is put in both lists. Two
    // inputs and one output give "(?, ?)" and one entry in outputs.
    if (type == Data::TParamType::ptOutput || type == Data::TParamType::ptResult) {
      outputs.push_back(p);
      continue;
    }
    if (type == Data::TParamType::ptInputOutput) outputs.push_back(p);
    markers += markers.Length() ? u", ?" : u"?";
    inputs.push_back(ValueOf(*p, converted));
  }
  const Sys::String text =
      u"EXECUTE PROCEDURE " + Name + (markers.Length() ? u" (" + markers + u")" : Sys::String());
  Data::TDriverResult result;
  // RunStatement does not drain by itself, and this call bypasses Execute, which would.
  DrainRows();
  RunStatement(text, inputs, result, nullptr);
  // Without a row the output parameters keep the values they had.
  if (result.Rows.empty()) return;
  // The outputs by name, else in order.
  const Data::TDriverRow& row = result.Rows.front();
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    // The position is the fallback, and a column with the parameter's name, compared without
    // regard to case, replaces it. An output that ends up past the last column keeps its value.
    std::size_t column = k;
    for (std::size_t c = 0; c < result.Columns.size(); ++c)
      if (Sys::SameText(result.Columns[c].Name, outputs[k]->Name())) column = c;
    if (column < row.size()) outputs[k]->SetValue(row[column]);
  }
}

}  // namespace Dbx
