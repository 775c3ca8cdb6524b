// The BSON form of a JSON value tree: the binary token writer, the size
// calculation that fills in each document's leading size before the tree is
// written, and the conversion of decimal texts to decimal128.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <type_traits>

#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexJson.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.Streams.h"

namespace Ferrin {

namespace {

constexpr const char* BsonAssertSource = "DIDare";

namespace BsonMsg {
constexpr const char16_t* SNameWithNul = u"The BSON element name \"%s\" holds the character U+0000, which ends a name";
constexpr const char16_t* SPatternWithNul =
    u"The BSON regular expression pattern of \"%s\" holds the character U+0000, which ends a pattern";
constexpr const char16_t* SOptionsWithNul =
    u"The BSON regular expression options of \"%s\" hold the character U+0000, which ends the options";
}  // namespace BsonMsg

// BSON element types.
constexpr uint8_t BsonDouble = 1, BsonString = 2, BsonDocument = 3, BsonArray = 4, BsonBinary = 5, BsonUndefined = 6,
                  BsonObjectId = 7, BsonBoolean = 8, BsonDateTime = 9, BsonNull = 10, BsonRegex = 11,
                  BsonDBPointer = 12, BsonCode = 13, BsonCodeWithScope = 15, BsonInt32 = 16, BsonTimestamp = 17,
                  BsonInt64 = 18, BsonDecimal128 = 19, BsonMaxKey = 127, BsonMinKey = 255;

// The element type of a number. Its text decides between 32 and 64 bits
// for the subtype jtInt32, so that the type byte, the size and the bytes
// written always agree; a text that is no integer raises the conversion
// error.
uint8_t BsonNumberType(const TDIDARENumber* n) {
  switch (n->Subtype()) {
    case TDIDARETag::jtDouble: return BsonDouble;
    case TDIDARETag::jtInt32: {
      const int64_t v = Sys::StrToInt64(n->Text());
      return v >= INT32_MIN && v <= INT32_MAX ? BsonInt32 : BsonInt64;
    }
    default: return BsonInt64;
  }
}

uint8_t BsonTypeOf(const TDIDAREValue* v) {
  switch (v->Tag()) {
    case TDIDARETag::jtDouble: return BsonDouble;
    case TDIDARETag::jtString: return BsonString;
    case TDIDARETag::jtObject: return BsonDocument;
    case TDIDARETag::jtArray: return BsonArray;
    case TDIDARETag::jtBinary: return BsonBinary;
    case TDIDARETag::jtUndefined: return BsonUndefined;
    case TDIDARETag::jtObjectId: return BsonObjectId;
    case TDIDARETag::jtBoolean: return BsonBoolean;
    case TDIDARETag::jtDateTime: return BsonDateTime;
    case TDIDARETag::jtNull: return BsonNull;
    case TDIDARETag::jtRegex: return BsonRegex;
    case TDIDARETag::jtDBPointer: return BsonDBPointer;
    case TDIDARETag::jtJavaCode: return BsonCode;
    case TDIDARETag::jtJavaScopeCode: return BsonCodeWithScope;
    case TDIDARETag::jtInt32: return BsonInt32;
    case TDIDARETag::jtTimestamp: return BsonTimestamp;
    case TDIDARETag::jtInt64: return BsonInt64;
    case TDIDARETag::jtDecimal128: return BsonDecimal128;
    case TDIDARETag::jtMaxKey: return BsonMaxKey;
    case TDIDARETag::jtMinKey: return BsonMinKey;
    case TDIDARETag::jtNumber: return BsonNumberType(static_cast<const TDIDARENumber*>(v));
    default: return 0;
  }
}

// The number of UTF-8 bytes of a text, as the UTF-8 encoding writes it (a
// lone surrogate becomes U+FFFD, three bytes).
int32_t BsonUtf8Length(const Sys::String& s) {
  int32_t n = 0;
  const int32_t len = s.Length();
  for (int32_t i = 0; i < len; ++i) {
    const char16_t c = s[i];
    if (c < 0x80) {
      n += 1;
    } else if (c < 0x800) {
      n += 2;
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      n += 4;
      ++i;
    } else {
      n += 3;
    }
  }
  return n;
}

int32_t BsonUtf8Length(const TDIDAREString* s) {
  return s->IsAnsi() ? Encoding::UTF8()->GetBytes(s->AnsiValue()).Length() : BsonUtf8Length(s->Value());
}

int32_t BsonIndexDigits(int32_t v) {
  char buf[12];
  return static_cast<int32_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
}

// The element that holds a document being measured: its name (or array
// index) and the element that holds it, so that a refused name can be told
// by its path. Nothing is built unless a name is refused.
struct TBsonPath {
  const TBsonPath* Up;
  const TDIDAREString* Name;
  int32_t Index;
};

// The names from the document down, joined by "."; U+0000 is shown as
// "\0", since the character itself would end the message where it is read
// as a C string.
Sys::String BsonPathText(const TBsonPath* Path) {
  std::u16string text;
  for (; Path; Path = Path->Up) {
    std::u16string part;
    if (Path->Name) {
      for (const char16_t c : Path->Name->Value().View()) {
        if (c == u'\0')
          part += u"\\0";
        else
          part += c;
      }
    } else {
      part = Sys::IntToStr(int64_t{Path->Index}).View();
    }
    text = text.empty() ? part : part + u"." + text;
  }
  return Sys::String(std::u16string_view(text));
}

// A name is a zero-terminated string: one holding U+0000 would end early
// and leave the rest of the document misread, so it is refused before
// anything is written. (Pair names are always wide texts.)
void CheckBsonName(const TDIDAREString* Name, const TBsonPath* Up) {
  if (Name->Value().View().find(u'\0') == std::u16string_view::npos) return;
  const TBsonPath here{Up, Name, 0};
  throw Sys::EArgumentException(Sys::Format(BsonMsg::SNameWithNul, BsonPathText(&here)));
}

bool HoldsNul(const TDIDAREString* s) {
  if (s->IsAnsi()) {
    const Sys::AnsiString& a = s->AnsiValue();
    return std::find(a.Data(), a.Data() + a.Length(), uint8_t{0}) != a.Data() + a.Length();
  }
  return s->Value().View().find(u'\0') != std::u16string_view::npos;
}

// A regular expression's pattern and options are zero-terminated strings as
// well, refused like a name; Path is the element that holds it.
void CheckBsonRegex(const TDIDARERegex* Regex, const TBsonPath* Path) {
  if (HoldsNul(Regex->Pattern()))
    throw Sys::EArgumentException(Sys::Format(BsonMsg::SPatternWithNul, BsonPathText(Path)));
  if (HoldsNul(Regex->Options()))
    throw Sys::EArgumentException(Sys::Format(BsonMsg::SOptionsWithNul, BsonPathText(Path)));
}

int32_t BsonSize(TDIDAREValue* v, const TBsonPath* Path) {
  int32_t size = 0;
  switch (v->Tag()) {
    case TDIDARETag::jtObject: {
      auto* obj = static_cast<TDIDAREObject*>(v);
      size = 5;
      for (int32_t i = 0; i < obj->Count(); ++i) {
        TDIDAREPair* pair = obj->Pairs(i);
        CheckBsonName(pair->Name(), Path);
        const TBsonPath inner{Path, pair->Name(), 0};
        size += BsonUtf8Length(pair->Name()) + 2 + (pair->Value() ? BsonSize(pair->Value(), &inner) : 0);
      }
      v->SetSize(size);
      return size;
    }
    case TDIDARETag::jtArray: {
      auto* arr = static_cast<TDIDAREArray*>(v);
      size = 5;
      for (int32_t i = 0; i < arr->Count(); ++i) {
        const TBsonPath inner{Path, nullptr, i};
        size += BsonIndexDigits(i) + 2 + (arr->Items(i) ? BsonSize(arr->Items(i), &inner) : 0);
      }
      v->SetSize(size);
      return size;
    }
    case TDIDARETag::jtJavaScopeCode: {
      auto* code = static_cast<TDIDAREJavaCode*>(v);
      size = BsonUtf8Length(code->Code()) + 9 + BsonSize(code->Scope(), Path);
      v->SetSize(size);
      return size;
    }
    case TDIDARETag::jtString: return BsonUtf8Length(static_cast<TDIDAREString*>(v)) + 5;
    case TDIDARETag::jtJavaCode: return BsonUtf8Length(static_cast<TDIDAREJavaCode*>(v)->Code()) + 5;
    case TDIDARETag::jtNumber: return BsonNumberType(static_cast<TDIDARENumber*>(v)) == BsonInt32 ? 4 : 8;
    case TDIDARETag::jtInt64:
    case TDIDARETag::jtDateTime:
    case TDIDARETag::jtTimestamp:
    case TDIDARETag::jtDouble: return 8;
    case TDIDARETag::jtInt32: return 4;
    case TDIDARETag::jtBoolean: return 1;
    case TDIDARETag::jtObjectId: return 12;
    case TDIDARETag::jtDecimal128: return 16;
    case TDIDARETag::jtRegex: {
      auto* re = static_cast<TDIDARERegex*>(v);
      CheckBsonRegex(re, Path);
      return BsonUtf8Length(re->Pattern()) + BsonUtf8Length(re->Options()) + 2;
    }
    case TDIDARETag::jtBinary: return static_cast<TDIDAREBinary*>(v)->Bytes().Length() + 5;
    case TDIDARETag::jtDBPointer: return BsonUtf8Length(static_cast<TDIDAREDBPointer*>(v)->Name()) + 17;
    case TDIDARETag::jtNull:
    case TDIDARETag::jtUndefined:
    case TDIDARETag::jtMinKey:
    case TDIDARETag::jtMaxKey: return 0;
    default: SYS_ASSERT_UNIT(BsonAssertSource, false, u""); return 0;
  }
}

}  // namespace

// ------------------------------------------------------ TJSONBinaryWriter

template <class T>
void TJSONBinaryWriter::WriteLittleEndian(T Value) {
  uint8_t buf[sizeof(T)];
  if constexpr (sizeof(T) == 4)
    Marshal::WriteInt32(buf, static_cast<int32_t>(Value));
  else if constexpr (std::is_same_v<T, double>)
    Marshal::WriteDouble(buf, Value);
  else
    Marshal::WriteInt64(buf, static_cast<int64_t>(Value));
  WriteBytes(buf, sizeof buf);
}

void TJSONBinaryWriter::WriteUtf8(const Sys::TBytes& Bytes, bool WriteSize) {
  if (WriteSize) WriteLittleEndian<int32_t>(Bytes.Length() + 1);
  WriteBytes(Bytes.Data(), Bytes.Length());
  const uint8_t zero = 0;
  WriteBytes(&zero, 1);
}

void TJSONBinaryWriter::WriteTag(const TDIDAREValue* Value) {
  const uint8_t type = BsonTypeOf(Value);
  SYS_ASSERT_UNIT(BsonAssertSource, type != 0, u"");
  WriteBytes(&type, 1);
}

void TJSONBinaryWriter::WriteElementIndex(int32_t Value) {
  char buf[12];
  const auto r = std::to_chars(buf, buf + sizeof buf - 1, Value);
  *r.ptr = 0;
  WriteBytes(buf, r.ptr - buf + 1);
}

void TJSONBinaryWriter::WriteObjectBegin(uint32_t Size) { WriteLittleEndian<int32_t>(static_cast<int32_t>(Size)); }

void TJSONBinaryWriter::WriteObjectEnd() {
  const uint8_t zero = 0;
  WriteBytes(&zero, 1);
}

void TJSONBinaryWriter::WriteArrayBegin(uint32_t Size) { WriteObjectBegin(Size); }

void TJSONBinaryWriter::WriteArrayEnd() { WriteObjectEnd(); }

void TJSONBinaryWriter::WriteJavaBegin(uint32_t Size) { WriteObjectBegin(Size); }

void TJSONBinaryWriter::WriteOid(const TJSONOid& Value) { WriteBytes(Value.Bytes, sizeof Value.Bytes); }

void TJSONBinaryWriter::WriteObjectId(const TJSONOid& Value) { WriteOid(Value); }

void TJSONBinaryWriter::WriteNumber(const Sys::String& Value, TDIDARETag Subtype) {
  if (Subtype == TDIDARETag::jtDouble) {
    const char16_t sep = Sys::FormatSettings().DecimalSeparator;
    Sys::String text = Value;
    char16_t* p = text.UniqueData();
    for (int32_t i = 0; i < text.Length(); ++i)
      if (p[i] == u'.' || p[i] == u',') p[i] = sep;
    WriteDouble(static_cast<double>(Sys::StrToFloat(text)));
    return;
  }
  const int64_t v = Sys::StrToInt64(Value);
  if (Subtype == TDIDARETag::jtInt32 && v >= INT32_MIN && v <= INT32_MAX)
    WriteLittleEndian<int32_t>(static_cast<int32_t>(v));
  else
    WriteLittleEndian<int64_t>(v);
}

void TJSONBinaryWriter::WriteAnsiString(const Sys::AnsiString& Value, bool WriteSize, bool) {
  WriteUtf8(Encoding::UTF8()->GetBytes(Value), WriteSize);
}

void TJSONBinaryWriter::WriteWideString(const Sys::String& Value, bool WriteSize, bool) {
  WriteUtf8(Encoding::UTF8()->GetBytes(Value), WriteSize);
}

void TJSONBinaryWriter::WriteBoolean(bool Value) {
  const uint8_t b = Value ? 1 : 0;
  WriteBytes(&b, 1);
}

void TJSONBinaryWriter::WriteInt32(int32_t Value) { WriteLittleEndian<int32_t>(Value); }

void TJSONBinaryWriter::WriteInt64(int64_t Value, bool) { WriteLittleEndian<int64_t>(Value); }

void TJSONBinaryWriter::WriteDateTime(Sys::TDateTime Value) {
  // The time stamp's day and time of day: an instant before 1970 counts
  // whole days back and the time of day forward, so 1969-12-31 23:59:59 is
  // -1000.
  const Sys::TTimeStamp ts = Sys::DateTimeToTimeStamp(Value);
  const int64_t days = int64_t{ts.Date} - Sys::DateDelta - Sys::UnixDateDelta;
  WriteLittleEndian<int64_t>(days * Sys::MSecsPerDay + ts.Time);
}

void TJSONBinaryWriter::WriteRegex(const Sys::String& Pattern, const Sys::String& Options) {
  WriteUtf8(Encoding::UTF8()->GetBytes(Pattern), false);
  WriteUtf8(Encoding::UTF8()->GetBytes(Options), false);
}

void TJSONBinaryWriter::WriteTimestamp(const TDIDARETimestamp* Timestamp) {
  WriteLittleEndian<int32_t>(Timestamp->Increment() ? Timestamp->Increment()->Value() : 0);
  WriteLittleEndian<int32_t>(Timestamp->Timestamp() ? Timestamp->Timestamp()->Value() : 0);
}

void TJSONBinaryWriter::WriteBinary(const Sys::TBytes& Data, uint8_t Subtype) {
  WriteLittleEndian<int32_t>(Data.Length());
  WriteBytes(&Subtype, 1);
  WriteBytes(Data.Data(), Data.Length());
}

void TJSONBinaryWriter::WriteDouble(double Value) { WriteLittleEndian<double>(Value); }

void TJSONBinaryWriter::WriteDecimal128(const Sys::String& Value) {
  TDecimal128 d;
  TryTextToDecimal128(Value, d);
  WriteLittleEndian<uint64_t>(d.Low);
  WriteLittleEndian<uint64_t>(d.High);
}

int32_t TJSONBinaryWriter::CalcSize(TDIDAREValue* Value) { return Value ? BsonSize(Value, nullptr) : 0; }

// ------------------------------------------------------------ decimal128

bool TryTextToDecimal128(const Sys::String& Value, TDecimal128& Result) {
  constexpr int64_t ExponentMax = 6111, ExponentMin = -6176, ExponentBias = 6176;
  constexpr std::size_t MaxDigits = 34;
  constexpr uint64_t NaNHigh = 0x7C00000000000000ull, InfHigh = 0x7800000000000000ull, SignBit = 0x8000000000000000ull;
  Result = TDecimal128{0, NaNHigh};

  const char16_t* p = Value.c_str();
  const char16_t* const end = p + Value.Length();
  const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  bool negative = false;
  if (p < end && (*p == u'+' || *p == u'-')) negative = *p++ == u'-';

  if (p == end || !(isDigit(*p) || *p == u'.')) {
    const Sys::String rest = Sys::LowerCase(Sys::String(std::u16string_view(p, static_cast<std::size_t>(end - p))));
    if (rest == u"inf" || rest == u"infinity") {
      Result.High = InfHigh | (negative ? SignBit : 0);
      return true;
    }
    return rest == u"nan";
  }

  // The significant digits (leading zeros dropped), and how many digits
  // followed the point.
  std::string digits;
  int64_t afterPoint = 0, read = 0;
  bool sawPoint = false;
  for (; p < end; ++p) {
    if (*p == u'.') {
      if (sawPoint) return false;
      sawPoint = true;
      continue;
    }
    if (!isDigit(*p)) break;
    ++read;
    if (sawPoint) ++afterPoint;
    if (digits.empty() && *p == u'0') continue;
    digits.push_back(static_cast<char>(*p - u'0'));
  }
  if (read == 0) return false;

  int64_t exponent = 0;
  if (p < end && (*p == u'e' || *p == u'E')) {
    ++p;
    bool expNegative = false;
    if (p < end && (*p == u'+' || *p == u'-')) expNegative = *p++ == u'-';
    if (p == end || !isDigit(*p)) return false;
    // Far beyond any representable exponent, more digits change nothing.
    for (; p < end && isDigit(*p); ++p)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - u'0');
    if (expNegative) exponent = -exponent;
  }
  exponent -= afterPoint;

  // Bring the exponent into range without losing a non-zero digit: a zero
  // takes the nearest exponent in range; otherwise trailing zeros move into
  // the exponent, or zeros are appended to the coefficient.
  if (digits.empty()) {
    exponent = std::clamp(exponent, ExponentMin, ExponentMax);
  } else {
    while (digits.size() > MaxDigits || exponent < ExponentMin) {
      if (digits.back() != 0 || exponent >= ExponentMax) return false;
      digits.pop_back();
      ++exponent;
    }
    if (exponent > ExponentMax) {
      const int64_t pad = exponent - ExponentMax;
      if (static_cast<int64_t>(digits.size()) + pad > static_cast<int64_t>(MaxDigits)) return false;
      digits.append(static_cast<std::size_t>(pad), 0);
      exponent = ExponentMax;
    }
  }

  // The coefficient: its high 17 digits times 10^17 plus its low 17 digits.
  uint64_t high = 0, low = 0;
  const std::size_t split = digits.size() > 17 ? digits.size() - 17 : 0;
  for (std::size_t i = 0; i < split; ++i) high = high * 10 + static_cast<uint64_t>(digits[i]);
  for (std::size_t i = split; i < digits.size(); ++i) low = low * 10 + static_cast<uint64_t>(digits[i]);
  const unsigned __int128 coefficient = static_cast<unsigned __int128>(high) * 100000000000000000ull + low;
  const uint64_t sigHigh = static_cast<uint64_t>(coefficient >> 64);
  const uint64_t biased = static_cast<uint64_t>(exponent + ExponentBias);

  Result.Low = static_cast<uint64_t>(coefficient);
  if ((sigHigh >> 49) & 1)
    Result.High = 0x3ull << 61 | (biased & 0x3FFF) << 47 | (sigHigh & 0x7FFFFFFFFFFFull);
  else
    Result.High = (biased & 0x3FFF) << 49 | (sigHigh & 0x1FFFFFFFFFFFFull);
  if (negative) Result.High |= SignBit;
  return true;
}

}  // namespace Ferrin
