// JSON values, the walk that drives a writer over a value tree, the stream
// writer base and the JSON text writer. The text writer writes every token at
// the stream's position and remembers the last one, which decides whether an
// element separator is needed and lets an object end take back a trailing
// comma.
#include "Ferrin.Common.VexJson.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "Ferrin.Common.Base64.h"
#include "Ferrin.Common.VexClasses.h"
#include "Sys.Classes.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.Streams.h"

namespace Ferrin {

namespace {

// Turns JSON value trees into text or binary through one shared walk. TJSONSerializer::WriteValue
// switches on the tag of a value and calls the writer once per token, recursing into objects,
// arrays and code scopes, so a writer decides only how a token looks. The serializer makes a new
// writer for each conversion, and preparing it empties the target stream before the first token.
// Values own their children through raw pointers, so setters, destructors and Clone have to agree
// on who deletes what. JsonTextSize mirrors the punctuation of the text writer by hand, and a
// change to one needs the same change in the other.
constexpr const char* JsonAssertSource = "DIDare";
constexpr const char16_t* SCannotAccessValuePtr = u"Cannot access ValuePtr";

// The escape of a byte of UTF-8 text: the letter after the backslash, 'u'
// for the \u00XX form, or 0 when the byte is written as it is.
constexpr char JsonEscapeLetter(uint8_t b) {
  switch (b) {
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    case '"': return '"';
    case '/': return '/';
    case '\\': return '\\';
    default: return b < 0x20 ? 'u' : 0;
  }
}

// Filled at compile time, so that the text loops find the escape of a byte with one lookup. Bytes
// from 0x80 up map to 0, which lets multi-byte UTF-8 sequences pass through byte by byte.
struct TJsonEscapeTable {
  char Letter[256];
  constexpr TJsonEscapeTable() : Letter() {
    for (int b = 0; b < 256; ++b) Letter[b] = JsonEscapeLetter(static_cast<uint8_t>(b));
  }
};
constexpr TJsonEscapeTable JsonEscapes;

// Appends the escape of an ASCII byte that needs one.
inline char* AppendJsonEscape(char* p, uint8_t b, char letter) {
  static constexpr char Hex[] = "0123456789abcdef";
  *p++ = '\\';
  *p++ = letter;
  if (letter == 'u') {
    *p++ = '0';
    *p++ = '0';
    *p++ = Hex[b >> 4];
    *p++ = Hex[b & 15];
  }
  return p;
}

// Bytes one UTF-16 unit can take: three of UTF-8, or six of an escape.
constexpr int32_t JsonMaxBytesPerUnit = 6;

// The UTF-8 bytes of n units of UTF-16 text at p, escaped when escape; a
// lone surrogate becomes U+FFFD, as the UTF-8 encoding writes it. Returns the
// end of what was written; out has room for JsonMaxBytesPerUnit * n bytes.
char* AppendJsonUtf8(char* out, const char16_t* s, int32_t n, bool escape) {
  for (int32_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    if (c < 0x80) {
      // Only ASCII is ever escaped; longer sequences are written as plain UTF-8 whatever the flag
      // says.
      const char letter = escape ? JsonEscapes.Letter[c] : 0;
      if (letter)
        out = AppendJsonEscape(out, static_cast<uint8_t>(c), letter);
      else
        *out++ = static_cast<char>(c);
      continue;
    }
    // Two bytes hold up to 11 bits: U+00E9 becomes C3 A9.
    if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | c >> 6);
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      // The bound on i + 1 keeps a high surrogate in the last unit from reading past the text;
      // such a unit falls through to the replacement character.
      if (c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        // The increment of i consumes the low surrogate, so the loop does not see it again as a
        // lone one. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
        // That is four bytes for two units, well inside the room allowed.
        c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        *out++ = static_cast<char>(0xF0 | c >> 18);
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
        continue;
      }
      c = 0xFFFD;
    }
    *out++ = static_cast<char>(0xE0 | c >> 12);
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The text FloatToStr gives for a finite double, with "." as the separator:
// 15 significant digits in the general layout ("0.1", "1E20", "1.5E-5").
// It takes the double's 18 correctly rounded digits (those of its exact
// 80-bit value, which FloatToStr starts from) and rounds them to 15 as
// FloatToStr does, half away from zero, without the slow 80-bit conversion.
// Returns the length; out has room for 32 bytes.
int32_t FormatJsonDouble(double v, char* out) {
  // Negative zero compares equal to 0 too, so it is written as "0" without a sign. The value must
  // be finite: split looks for an 'e' in the converted text, and infinity and NaN have none.
  if (v == 0) {
    out[0] = '0';
    return 1;
  }
  char* p = out;
  if (std::signbit(v)) *p++ = '-';
  constexpr int Precision = 15;
  char digits[18];
  int count = 0, exponent = 0;  // the value is 0.D1D2... times 10^exponent
  // Breaks the scientific text of the absolute value into digits, count and exponent; a negative
  // precision asks for the shortest form. 1.5e-05 gives the digits "15" and exponent -4, since the
  // value is 0.15 times 10^-4. Precision 17 yields 18 digits, exactly what the array holds.
  const auto split = [&](int precision) {
    char buf[40];
    const auto r = precision < 0
                       ? std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific)
                       : std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, precision);
    const char* q = buf;
    count = 0;
    digits[count++] = *q++;
    if (*q == '.') ++q;
    while (*q != 'e') digits[count++] = *q++;
    ++q;
    // std::from_chars does not accept a leading plus sign, so it is skipped; a minus sign is
    // parsed.
    if (*q == '+') ++q;
    std::from_chars(q, r.ptr, exponent);
    // Scientific form has one digit before the point, while the layout below counts from 0.D1D2,
    // hence one more.
    ++exponent;
  };
  // The shortest digits that read back as v are its 15-digit rounding
  // whenever there are at most 15 of them: a normal v differs from them by
  // less than half a unit in a double's last place, far less than half a
  // unit of the 15th digit. Otherwise the 18 correctly rounded digits are
  // rounded.
  // Subnormal doubles carry fewer digits, so they always take the long way.
  split(std::fabs(v) >= std::numeric_limits<double>::min() ? -1 : 17);
  if (count > Precision) {
    split(17);
    // The sixteenth digit alone decides the rounding. The sum 0.1 + 0.2 has the 18 digits
    // 300000000000000044, whose sixteenth is 0, so it is cut to 15 digits and then trimmed to
    // "0.3".
    if (digits[Precision] >= '5') {
      // Carries over trailing nines. They would turn into zeros, so they are dropped by shortening
      // count instead of being rewritten.
      int i = Precision - 1;
      while (i >= 0 && digits[i] == '9') --i;
      // All 15 digits were nines. The largest double below 10, 9.99999999999999822, becomes the
      // single digit 1 with the exponent raised from 1 to 2, and prints as "10".
      if (i < 0) {
        digits[0] = '1';
        count = 1;
        ++exponent;
      } else {
        ++digits[i];
        count = i + 1;
      }
    } else {
      count = Precision;
    }
  }
  while (count > 1 && digits[count - 1] == '0') --count;
  // Exponents from -3 to 15 are written out in full. 0.0001 has exponent -3 and stays "0.0001",
  // while 0.00001 has -4 and becomes "1E-5"; 1E15 has exponent 16 and takes the E form too.
  if (exponent > Precision || exponent < -3) {
    *p++ = digits[0];
    if (count > 1) {
      *p++ = '.';
      for (int i = 1; i < count; ++i) *p++ = digits[i];
    }
    *p++ = 'E';
    // Takes one off again because a digit now stands before the point. std::to_chars writes no
    // plus sign and no padding, which gives "1E20" and not "1E+20".
    p = std::to_chars(p, out + 32, exponent - 1).ptr;
  } else if (exponent <= 0) {
    *p++ = '0';
    *p++ = '.';
    // Zeros between the point and the first digit: exponent -3 adds three of them.
    for (int i = exponent; i < 0; ++i) *p++ = '0';
    for (int i = 0; i < count; ++i) *p++ = digits[i];
  } else {
    // Pads with zeros when the digits run out before the point: the digits "15" with exponent 4
    // give "1500", and no point follows.
    for (int i = 0; i < exponent; ++i) *p++ = i < count ? digits[i] : '0';
    if (count > exponent) {
      *p++ = '.';
      for (int i = exponent; i < count; ++i) *p++ = digits[i];
    }
  }
  return static_cast<int32_t>(p - out);
}

}  // namespace

// ------------------------------------------------------------ TDIDAREValue

TDIDAREValue::TDIDAREValue(TDIDARETag Tag, TDIDAREValue* Parent)
    : FTag(Tag), FParent(Parent), FData(Parent ? Parent->FData : nullptr) {}

// Uses a serializer of its own, so the call disturbs no other conversion; the writer and its
// memory stream go away with it.
Sys::String TDIDAREValue::GetAsString() const {
  TJSONSerializer serializer;
  Sys::String text;
  serializer.ToText(this, text);
  return text;
}

void* TDIDAREValue::GetValuePtr() { throw Sys::Exception(SCannotAccessValuePtr); }

TDIDAREValue* TDIDAREValue::Clone(TDIDAREValue*, void*) const { Sys::RaiseAbstractError(); }

// Takes over the name and size only. The parent and the data pointer stay those of this value,
// since they belong to its place in its own tree.
void TDIDAREValue::Copy(const TDIDAREValue* Source) {
  SetActualName(Source->FActualName);
  SetSize(Source->FSize);
}

// Compares the kind of value only, not its content, name or size; a null argument is unequal.
bool TDIDAREValue::IsEqual(const TDIDAREValue* AValue) const { return AValue && AValue->FTag == FTag; }

// ------------------------------------------------------------ TDIDAREInt32

TDIDAREInt32::TDIDAREInt32(TDIDAREValue* Parent) : TDIDAREValue(TDIDARETag::jtInt32, Parent) { FSize = 4; }

// Creates the copy through the runtime class of this value, so a derived class is cloned as
// itself. The caller owns the result, and if Copy throws, the half-made value is deleted first.
TDIDAREValue* TDIDAREInt32::Clone(TDIDAREValue* AParent, void* AData) const {
  TDIDAREValue* v = Sys::ClassOf(this)->Create(AParent);
  try {
    v->Copy(this);
  } catch (...) {
    delete v;
    throw;
  }
  // Comes last so that AData, null included, replaces the data pointer that the base constructor
  // takes from the parent.
  v->SetData(AData);
  return v;
}

void TDIDAREInt32::Copy(const TDIDAREValue* Source) {
  // The source has to be of this class, because its FValue is read below; the check stands before
  // any field is changed.
  const TDIDAREInt32* source = Sys::ClassAs<const TDIDAREInt32>(Source);
  SYS_ASSERT_UNIT(JsonAssertSource, source, u"");
  TDIDAREValue::Copy(Source);
  FValue = source->FValue;
}

// -------------------------------------------------------- TDIDARETimestamp

TDIDARETimestamp::~TDIDARETimestamp() {
  delete FTimestamp;
  delete FIncrement;
}

namespace {

// Replaces an owned child: the new one (nil allowed) becomes the holder's.
void AdoptTimestampChild(TDIDAREInt32*& slot, TDIDAREInt32* value) {
  // Setting the child already held must not delete it, or the slot would keep a dangling pointer.
  if (slot != value) delete slot;
  slot = value;
}

}  // namespace

// Takes ownership of value and deletes the previous child. Null just empties the slot, and there
// is then nothing to reparent.
void TDIDARETimestamp::SetTimestamp(TDIDAREInt32* value) {
  AdoptTimestampChild(FTimestamp, value);
  if (value) Reparent(value, this);
}

void TDIDARETimestamp::SetIncrement(TDIDAREInt32* value) {
  AdoptTimestampChild(FIncrement, value);
  if (value) Reparent(value, this);
}

void TDIDARETimestamp::SetActualName(const Sys::String& value) {
  TDIDAREValue::SetActualName(value);
  // The children are named after their holder: "ts" gives "ts.t" and "ts.i", while an empty name
  // gives plain "t" and "i" without a leading dot. Only children that exist at the time are
  // renamed, so one attached later keeps its own name until the next call.
  const Sys::String prefix = value.IsEmpty() ? Sys::String() : value + u'.';
  if (FTimestamp) FTimestamp->SetActualName(prefix + u't');
  if (FIncrement) FIncrement->SetActualName(prefix + u'i');
}

TDIDAREValue* TDIDARETimestamp::Clone(TDIDAREValue* AParent, void* AData) const {
  TDIDARETimestamp* v = static_cast<TDIDARETimestamp*>(Sys::ClassOf(this)->Create(AParent));
  try {
    // Each cloned child is handed to v at once, so deleting v in the handler also frees the
    // children attached so far.
    if (FTimestamp) v->SetTimestamp(static_cast<TDIDAREInt32*>(FTimestamp->Clone(v, AData)));
    if (FIncrement) v->SetIncrement(static_cast<TDIDAREInt32*>(FIncrement->Clone(v, AData)));
    // Has to follow the children, because setting the name derives theirs from it.
    v->SetActualName(FActualName);
    v->SetSize(FSize);
  } catch (...) {
    delete v;
    throw;
  }
  v->SetData(AData);
  return v;
}

void TDIDARETimestamp::Copy(const TDIDAREValue* Source) {
  const TDIDARETimestamp* source = Sys::ClassAs<const TDIDARETimestamp>(Source);
  SYS_ASSERT_UNIT(JsonAssertSource, source, u"");
  if (source->FTimestamp) {
    // A missing child is created before its value is copied, while an existing one is kept and
    // overwritten in place, so pointers to it stay valid. SetTimestamp makes this value the owner
    // of the new child.
    if (!FTimestamp) SetTimestamp(new TDIDAREInt32(this));
    FTimestamp->Copy(source->FTimestamp);
  }
  if (source->FIncrement) {
    if (!FIncrement) SetIncrement(new TDIDAREInt32(this));
    FIncrement->Copy(source->FIncrement);
  }
  TDIDAREValue::Copy(Source);
}

// ------------------------------------------------------- the other values

TDIDAREPair::TDIDAREPair(TDIDAREValue* Parent, const Sys::String& Name)
    : TDIDAREValue(TDIDARETag::jtPair, Parent), FName(new TDIDAREString(this, Name)) {}

// The pair owns both its name and its value, so a value attached with SetValue must not be deleted
// elsewhere.
TDIDAREPair::~TDIDAREPair() {
  delete FName;
  delete FValue;
}

// Takes ownership and deletes the old value unless it is the same object. The value is reparented
// to the pair, not to the object that holds the pair.
void TDIDAREPair::SetValue(TDIDAREValue* value) {
  if (value != FValue) delete FValue;
  FValue = value;
  if (value) Reparent(value, this);
}

TDIDAREContainer::~TDIDAREContainer() {
  for (TDIDAREValue* item : FItems) delete item;
}

// The pair starts out with its name only; the caller supplies the value with SetValue. The object
// keeps ownership, so the returned pointer is for use and not for deleting.
TDIDAREPair* TDIDAREObject::AddPair(const Sys::String& Name) {
  auto* pair = new TDIDAREPair(this, Name);
  AddItem(pair);
  return pair;
}

TDIDAREJavaCode::TDIDAREJavaCode(TDIDAREValue* Parent, const Sys::String& Code, bool WithScope)
    : TDIDAREValue(WithScope ? TDIDARETag::jtJavaScopeCode : TDIDARETag::jtJavaCode, Parent),
      FCode(new TDIDAREString(this, Code)) {
  // Only the form with a scope gets this object, and its tag is the one for which WriteValue and
  // JsonTextSize read Scope().
  if (WithScope) FScope = new TDIDAREObject(this);
}

TDIDAREJavaCode::~TDIDAREJavaCode() {
  delete FCode;
  delete FScope;
}

TDIDARERegex::TDIDARERegex(TDIDAREValue* Parent, const Sys::String& Pattern, const Sys::String& Options)
    : TDIDAREValue(TDIDARETag::jtRegex, Parent),
      FPattern(new TDIDAREString(this, Pattern)),
      FOptions(new TDIDAREString(this, Options)) {}

TDIDARERegex::~TDIDARERegex() {
  delete FPattern;
  delete FOptions;
}

TDIDAREDBPointer::TDIDAREDBPointer(TDIDAREValue* Parent, const Sys::String& Name, const TJSONOid& Id)
    : TDIDAREValue(TDIDARETag::jtDBPointer, Parent), FName(new TDIDAREString(this, Name)), FId(Id) {}

TDIDAREDBPointer::~TDIDAREDBPointer() { delete FName; }

// --------------------------------------------------------- TJSONSerializer

namespace {

// Picks the call by how the string is stored, which spares a conversion here. The text writer
// ignores writeSize; it matters to writers that put a length before a string.
void WriteJsonStringValue(TCustomJSONWriter* w, const TDIDAREString* s, bool writeSize, bool escape) {
  if (s->IsAnsi())
    w->WriteAnsiString(s->AnsiValue(), writeSize, escape);
  else
    w->WriteWideString(s->Value(), writeSize, escape);
}

}  // namespace

// The static casts below rely on the tag matching the class of the value, as the constructors set
// it. A null value writes nothing. Nesting is handled by recursion, so the stack depth grows with
// the depth of the tree.
void TJSONSerializer::WriteValue(TCustomJSONWriter* Writer, const TDIDAREValue* Value) {
  if (!Value) return;
  TCustomJSONWriter* const w = Writer;
  switch (Value->Tag()) {
    case TDIDARETag::jtObject: {
      const auto* obj = static_cast<const TDIDAREObject*>(Value);
      w->WriteObjectBegin(static_cast<uint32_t>(obj->Size()));
      for (int32_t i = 0; i < obj->Count(); ++i) {
        const TDIDAREPair* pair = obj->Pairs(i);
        if (i > 0) w->WriteElementSeparator();
        // A writer hears of the value's tag before the name, and the value itself comes last. Keep
        // this order, since a format may store the type ahead of the name.
        w->WriteTag(pair->Value());
        // Names are escaped as values are, so that any name gives a sound
        // document.
        WriteJsonStringValue(w, pair->Name(), false, true);
        w->WriteValueSeparator();
        WriteValue(w, pair->Value());
      }
      w->WriteObjectEnd();
      break;
    }
    case TDIDARETag::jtArray: {
      const auto* arr = static_cast<const TDIDAREArray*>(Value);
      w->WriteArrayBegin(static_cast<uint32_t>(arr->Size()));
      for (int32_t i = 0; i < arr->Count(); ++i) {
        if (i > 0) w->WriteElementSeparator();
        w->WriteTag(arr->Items(i));
        // Array elements follow the same order as object members, with the index in the place of
        // the name.
        w->WriteElementIndex(i);
        WriteValue(w, arr->Items(i));
      }
      w->WriteArrayEnd();
      break;
    }
    case TDIDARETag::jtString: WriteJsonStringValue(w, static_cast<const TDIDAREString*>(Value), true, true); break;
    case TDIDARETag::jtNumber: {
      const auto* n = static_cast<const TDIDARENumber*>(Value);
      w->WriteNumber(n->Text(), n->Subtype());
      break;
    }
    case TDIDARETag::jtBoolean: w->WriteBoolean(static_cast<const TDIDAREBoolean*>(Value)->Value()); break;
    case TDIDARETag::jtNull: w->WriteNull(); break;
    case TDIDARETag::jtObjectId: w->WriteObjectId(static_cast<const TDIDAREObjectId*>(Value)->Value()); break;
    case TDIDARETag::jtInt32: w->WriteInt32(static_cast<const TDIDAREInt32*>(Value)->Value()); break;
    case TDIDARETag::jtInt64: w->WriteInt64(static_cast<const TDIDAREInt64*>(Value)->Value(), true); break;
    case TDIDARETag::jtDateTime: w->WriteDateTime(static_cast<const TDIDAREDateTime*>(Value)->Value()); break;
    case TDIDARETag::jtUndefined: w->WriteUndefined(); break;
    case TDIDARETag::jtTimestamp: w->WriteTimestamp(static_cast<const TDIDARETimestamp*>(Value)); break;
    case TDIDARETag::jtBinary: {
      const auto* b = static_cast<const TDIDAREBinary*>(Value);
      w->WriteBinary(b->Bytes(), b->Subtype());
      break;
    }
    case TDIDARETag::jtDouble: w->WriteDouble(static_cast<const TDIDAREDouble*>(Value)->Value()); break;
    case TDIDARETag::jtMinKey: w->WriteMinKey(); break;
    case TDIDARETag::jtMaxKey: w->WriteMaxKey(); break;
    case TDIDARETag::jtDecimal128: w->WriteDecimal128(static_cast<const TDIDAREDecimal128*>(Value)->Value()); break;
    case TDIDARETag::jtJavaCode:
      w->WriteJavaCodeBegin();
      WriteJsonStringValue(w, static_cast<const TDIDAREJavaCode*>(Value)->Code(), true, true);
      w->WriteJavaCodeEnd();
      break;
    // The scope is a second member of the same text object: {"$code":"f()","$scope":{}}.
    // WriteJavaCodeEnd therefore comes after the scope, not right after the code.
    case TDIDARETag::jtJavaScopeCode: {
      const auto* code = static_cast<const TDIDAREJavaCode*>(Value);
      w->WriteJavaBegin(static_cast<uint32_t>(code->Size()));
      w->WriteJavaCodeBegin();
      WriteJsonStringValue(w, code->Code(), true, true);
      w->WriteElementSeparator();
      w->WriteJavaScopeBegin();
      WriteValue(w, code->Scope());
      w->WriteJavaScopeEnd();
      w->WriteJavaCodeEnd();
      break;
    }
    case TDIDARETag::jtRegex: {
      const auto* re = static_cast<const TDIDARERegex*>(Value);
      w->WriteRegexPatternBegin();
      WriteJsonStringValue(w, re->Pattern(), false, true);
      w->WriteRegexPatternEnd();
      w->WriteElementSeparator();
      w->WriteRegexOptionsBegin();
      WriteJsonStringValue(w, re->Options(), false, true);
      w->WriteRegexOptionsEnd();
      break;
    }
    case TDIDARETag::jtDBPointer: {
      const auto* p = static_cast<const TDIDAREDBPointer*>(Value);
      w->WriteDBPointerBegin();
      // Escaped like every other text, so that any name gives a sound
      // document (the binary form ignores the flag).
      WriteJsonStringValue(w, p->Name(), true, true);
      w->WriteElementSeparator();
      w->WriteDBPointerIdBegin();
      w->WriteOid(p->Id());
      w->WriteDBPointerEnd();
      break;
    }
    default: break;
  }
}

TJSONSerializer::~TJSONSerializer() { delete FWriter; }

const TCustomJSONWriterMeta* TJSONSerializer::TextWriterClass() const { return TJSONTextWriter::StaticMeta(); }

// Makes FWriter a prepared, empty writer. With a null Stream the writer keeps the stream it
// already has, which suits the text writer because it creates a memory stream for itself. The
// serializer owns the result, so the pointer is good until the next call.
TJSONStreamWriter* TJSONSerializer::WriterFor(const TCustomJSONWriterMeta* Cls, Sys::TStream* Stream) {
  // A fresh writer per call: none keeps a caller's stream after the call.
  delete FWriter;
  // Cleared before Create runs: if that throws, the destructor must not delete the old writer a
  // second time.
  FWriter = nullptr;
  FWriter = Cls->Create();
  TJSONStreamWriter* w = Sys::ClassAs<TJSONStreamWriter>(FWriter);
  SYS_ASSERT_UNIT(JsonAssertSource, w, u"");
  if (Stream) w->SetStream(Stream);
  // Truncates the stream, so a conversion replaces what a caller's stream held and does not append
  // to it.
  w->Clear();
  return w;
}

// The writer stays in FWriter afterwards, which is harmless to callers because it writes to its
// own stream; the next conversion or the destructor frees it.
void TJSONSerializer::ToText(const TDIDAREValue* Value, Sys::String& Text) {
  TJSONTextWriter* w = Sys::ClassAs<TJSONTextWriter>(WriterFor(TextWriterClass(), nullptr));
  SYS_ASSERT_UNIT(JsonAssertSource, w, u"");
  WriteValue(w, Value);
  Text = w->AsText();
}

void TJSONSerializer::ToText(const TDIDAREValue* Value, Sys::TStream* Stream) {
  WriteValue(WriterFor(TextWriterClass(), Stream), Value);
  // Dropped right away so that no pointer to the caller's stream outlives the call. The stream
  // itself survives, since SetStream marks it as not owned.
  delete FWriter;
  FWriter = nullptr;
}

void TJSONSerializer::ToBinary(TDIDAREValue* Value, Sys::TStream* Stream) {
  // Measured first: a tree the binary form refuses leaves the stream as it
  // was.
  TJSONBinaryWriter::CalcSize(Value);
  // This call empties the stream, which is why the measuring has to come before it.
  TJSONStreamWriter* w = WriterFor(TJSONBinaryWriter::StaticMeta(), Stream);
  WriteValue(w, Value);
  delete FWriter;
  FWriter = nullptr;
}

// ------------------------------------------------------- TJSONStreamWriter

TJSONStreamWriter::~TJSONStreamWriter() {
  if (FStreamOwner) delete FStream;
}

// Borrows the stream: the caller must keep it alive while the writer uses it. An owned stream is
// deleted first. Passing the current stream changes nothing, so an owned one stays owned.
void TJSONStreamWriter::SetStream(Sys::TStream* value) {
  if (value == FStream) return;
  if (FStreamOwner) delete FStream;
  FStream = value;
  FStreamOwner = false;
}

void TJSONStreamWriter::Clear() {
  SYS_ASSERT_UNIT(JsonAssertSource, FStream, u"");
  FStream->SetSize(0);
  FStream->SetPosition(0);
}

void TJSONStreamWriter::WriteBytes(const void* Data, int64_t Count) {
  // WriteBuffer's check without its extra call: a text is many small writes.
  if (FStream->Write(Data, Count) != Count && Count > 0) throw Sys::EWriteError(Sys::Msg::SWriteError);
}

// --------------------------------------------------------- TJSONTextWriter

TJSONTextWriter::TJSONTextWriter() { SetOwnedStream(new Sys::TMemoryStream()); }

char* TJSONTextWriter::AppendUtf8(char* Out, const char16_t* Text, int32_t Count, bool Escape) {
  static_assert(MaxBytesPerUnit == JsonMaxBytesPerUnit);
  return AppendJsonUtf8(Out, Text, Count, Escape);
}

int32_t TJSONTextWriter::FormatDouble(double Value, char* Out) { return FormatJsonDouble(Value, Out); }

void TJSONTextWriter::Clear() {
  TJSONStreamWriter::Clear();
  // Without this reset the last token of the previous document would decide whether the next one
  // starts with a comma.
  FTokenType = TDIDARETag::jtNone;
}

void TJSONTextWriter::WriteUtf8Bytes(const uint8_t* Data, int32_t Count, bool Escape) {
  // The multiplication is done in 64 bits because six times a count above 357913941 no longer fits
  // in 32. Escaping single bytes is sound here, as bytes of multi-byte sequences have no escape
  // letter.
  char* const out = Room(int64_t{Count} * JsonMaxBytesPerUnit);
  char* p = out;
  for (int32_t i = 0; i < Count; ++i) {
    const char letter = Escape ? JsonEscapes.Letter[Data[i]] : 0;
    if (letter)
      p = AppendJsonEscape(p, Data[i], letter);
    else
      *p++ = static_cast<char>(Data[i]);
  }
  WriteBytes(out, p - out);
}

// Returns the shared scratch buffer, which grows when needed and never shrinks here, so repeated
// small writes do not allocate. The pointer is valid only until the next call, so a text has to be
// written out before another asks for room.
char* TJSONTextWriter::Room(int64_t Count) {
  if (static_cast<int64_t>(FScratch.size()) < Count) FScratch.resize(static_cast<std::size_t>(Count));
  return FScratch.data();
}

// Writes the text without quotes and leaves FTokenType to the caller. An empty text writes
// nothing.
void TJSONTextWriter::WriteUtf8Text(const Sys::String& Value, bool Escape) {
  const int32_t n = Value.Length();
  if (n == 0) return;
  char* out = Room(int64_t{n} * JsonMaxBytesPerUnit);
  WriteBytes(out, AppendJsonUtf8(out, Value.c_str(), n, Escape) - out);
}

// For text that is already valid JSON: neither quotes nor escapes are added.
void TJSONTextWriter::WriteWideLiteral(const Sys::String& Value) {
  WriteUtf8Text(Value, false);
  FTokenType = TDIDARETag::jtString;
}

void TJSONTextWriter::WriteQuoted(const Sys::String& Value, bool Escape) {
  const int32_t n = Value.Length();
  // Two more bytes for the quotes, so that the quoted text goes to the stream in a single write.
  char* const out = Room(int64_t{n} * JsonMaxBytesPerUnit + 2);
  char* p = out;
  *p++ = '"';
  p = AppendJsonUtf8(p, Value.c_str(), n, Escape);
  *p++ = '"';
  WriteBytes(out, p - out);
}

void TJSONTextWriter::WriteDecimalText(int64_t Value) {
  // The longest value, -9223372036854775808, takes 20 characters. The text has no terminator, so
  // its length is passed along.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value);
  WriteRaw(buf, r.ptr - buf);
}

void TJSONTextWriter::WriteObjectBegin(uint32_t) {
  WriteRaw("{");
  FTokenType = TDIDARETag::jtObject;
}

void TJSONTextWriter::WriteObjectEnd() {
  // Steps back onto the comma so that the brace overwrites it: {"a":1, becomes {"a":1} with no
  // byte left over. This relies on the stream standing right behind the last token written.
  if (FTokenType == TDIDARETag::jtComma) FStream->Seek(-1, Sys::TSeekOrigin::soCurrent);
  WriteRaw("}");
  FTokenType = TDIDARETag::jtObjectEnd;
}

void TJSONTextWriter::WriteArrayBegin(uint32_t) {
  WriteRaw("[");
  FTokenType = TDIDARETag::jtArray;
}

void TJSONTextWriter::WriteArrayEnd() {
  WriteRaw("]");
  FTokenType = TDIDARETag::jtArrayEnd;
}

// Writes nothing, because the text form has no place for the total size.
void TJSONTextWriter::WriteJavaBegin(uint32_t) {}

void TJSONTextWriter::WriteJavaCodeBegin() {
  WriteRaw("{\"$code\":");
  FTokenType = TDIDARETag::jtJavaCode;
}

void TJSONTextWriter::WriteJavaCodeEnd() {
  WriteRaw("}");
  FTokenType = TDIDARETag::jtJavaCode;
}

void TJSONTextWriter::WriteJavaScopeBegin() {
  WriteRaw("\"$scope\":");
  FTokenType = TDIDARETag::jtJavaScopeCode;
}

// Writes nothing: the scope object has closed itself, and the outer brace is left to
// WriteJavaCodeEnd.
void TJSONTextWriter::WriteJavaScopeEnd() { FTokenType = TDIDARETag::jtJavaScopeCode; }

void TJSONTextWriter::WriteRegexPatternBegin() {
  WriteRaw("{\"$regex\":");
  FTokenType = TDIDARETag::jtRegex;
}

void TJSONTextWriter::WriteRegexPatternEnd() { FTokenType = TDIDARETag::jtRegex; }

void TJSONTextWriter::WriteRegexOptionsBegin() {
  WriteRaw("\"$options\":");
  FTokenType = TDIDARETag::jtRegex;
}

void TJSONTextWriter::WriteRegexOptionsEnd() {
  WriteRaw("}");
  FTokenType = TDIDARETag::jtRegex;
}

void TJSONTextWriter::WriteDBPointerBegin() {
  WriteRaw("{\"$ref\":");
  FTokenType = TDIDARETag::jtDBPointer;
}

void TJSONTextWriter::WriteDBPointerIdBegin() {
  WriteRaw("\"$id\":");
  FTokenType = TDIDARETag::jtDBPointer;
}

void TJSONTextWriter::WriteOid(const TJSONOid& Value) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  char buf[26];
  buf[0] = buf[25] = '"';
  // Byte i fills places 1 + 2i and 2 + 2i, so the 12 bytes take places 1 to 24 between the quotes.
  // 0x5F is written as "5F", in upper case unlike the escapes.
  for (int i = 0; i < 12; ++i) {
    buf[1 + 2 * i] = Hex[Value.Bytes[i] >> 4];
    buf[2 + 2 * i] = Hex[Value.Bytes[i] & 15];
  }
  WriteRaw(buf, sizeof buf);
  FTokenType = TDIDARETag::jtObjectId;
}

void TJSONTextWriter::WriteDBPointerEnd() {
  WriteRaw("}");
  FTokenType = TDIDARETag::jtDBPointer;
}

void TJSONTextWriter::WriteElementSeparator() {
  // No comma follows an opening bracket or another comma, so a caller may ask for a separator
  // before a first element too. Other tokens count as the end of something and get one.
  if (FTokenType == TDIDARETag::jtObject || FTokenType == TDIDARETag::jtArray || FTokenType == TDIDARETag::jtComma)
    return;
  WriteRaw(",");
  FTokenType = TDIDARETag::jtComma;
}

void TJSONTextWriter::WriteValueSeparator() {
  WriteRaw(":");
  FTokenType = TDIDARETag::jtColon;
}

void TJSONTextWriter::WriteQuote() {
  WriteRaw("\"");
  FTokenType = TDIDARETag::jtString;
}

// The text goes out as given, without quotes, so it must already be a valid JSON number. The
// subtype is not used.
void TJSONTextWriter::WriteNumber(const Sys::String& Value, TDIDARETag) {
  WriteUtf8Text(Value, false);
  FTokenType = TDIDARETag::jtString;
}

void TJSONTextWriter::WriteAnsiString(const Sys::AnsiString& Value, bool, bool Escape) {
  WriteRaw("\"");
  if (!Value.IsEmpty()) {
    // Converted to UTF-8 first, so that the escape table meets the same bytes as for wide text.
    const Sys::TBytes bytes = Encoding::UTF8()->GetBytes(Value);
    WriteUtf8Bytes(bytes.Data(), bytes.Length(), Escape);
  }
  WriteRaw("\"");
  FTokenType = TDIDARETag::jtString;
}

void TJSONTextWriter::WriteWideString(const Sys::String& Value, bool, bool Escape) {
  WriteQuoted(Value, Escape);
  FTokenType = TDIDARETag::jtString;
}

void TJSONTextWriter::WriteBoolean(bool Value) {
  if (Value)
    WriteRaw("true");
  else
    WriteRaw("false");
  FTokenType = TDIDARETag::jtString;
}

void TJSONTextWriter::WriteNull() {
  WriteRaw("null");
  FTokenType = TDIDARETag::jtString;
}

void TJSONTextWriter::WriteObjectId(const TJSONOid& Value) {
  WriteRaw("{\"$oid\":");
  WriteOid(Value);
  WriteRaw("}");
  // Replaces the token that WriteOid has set, since the value now ends with a brace.
  FTokenType = TDIDARETag::jtObjectEnd;
}

void TJSONTextWriter::WriteInt32(int32_t Value) {
  WriteDecimalText(Value);
  FTokenType = TDIDARETag::jtString;
}

// The extended form puts the digits in a string, as {"$numberLong":"5"}, because many JSON readers
// hold numbers as doubles and lose digits above 2^53. WriteValue asks for this form.
void TJSONTextWriter::WriteInt64(int64_t Value, bool ExtFormat) {
  if (ExtFormat) {
    WriteRaw("{\"$numberLong\":\"");
    WriteDecimalText(Value);
    WriteRaw("\"}");
    FTokenType = TDIDARETag::jtObjectEnd;
  } else {
    WriteDecimalText(Value);
    FTokenType = TDIDARETag::jtString;
  }
}

void TJSONTextWriter::WriteDateTime(Sys::TDateTime Value) {
  WriteRaw("{\"$date\":\"");
  // In this pattern mm is the month and nn the minutes. The value is written as it stands, with no
  // time zone added or converted.
  WriteUtf8Text(Sys::FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", Value), false);
  WriteRaw("\"}");
  FTokenType = TDIDARETag::jtObjectEnd;
}

void TJSONTextWriter::WriteUndefined() {
  WriteRaw("{\"$undefined\":true}");
  FTokenType = TDIDARETag::jtObjectEnd;
}

// Writes in one call the same text as the separate regex calls used by WriteValue, for callers
// that have both strings at hand.
void TJSONTextWriter::WriteRegex(const Sys::String& Pattern, const Sys::String& Options) {
  WriteRaw("{\"$regex\":");
  WriteQuoted(Pattern, true);
  WriteRaw(",\"$options\":");
  WriteQuoted(Options, true);
  WriteRaw("}");
  FTokenType = TDIDARETag::jtObjectEnd;
}

void TJSONTextWriter::WriteTimestamp(const TDIDARETimestamp* Timestamp) {
  WriteRaw("{\"$timestamp\":{\"t\":");
  // A missing part is written as 0; JsonTextSize counts one character for it to match.
  WriteDecimalText(Timestamp->Timestamp() ? Timestamp->Timestamp()->Value() : 0);
  WriteRaw(",\"i\":");
  WriteDecimalText(Timestamp->Increment() ? Timestamp->Increment()->Value() : 0);
  WriteRaw("}}");
  FTokenType = TDIDARETag::jtObjectEnd;
}

void TJSONTextWriter::WriteBinary(const Sys::TBytes& Data, uint8_t Subtype) {
  WriteRaw("{\"$binary\":\"");
  const Sys::TBytes text = TBase64::Encode(Data);
  // Base64 text is plain ASCII without quotes or backslashes, so it needs no escaping pass.
  WriteBytes(text.Data(), text.Length());
  WriteRaw("\",\"$type\":\"");
  WriteDecimalText(Subtype);
  WriteRaw("\"}");
  FTokenType = TDIDARETag::jtObjectEnd;
}

void TJSONTextWriter::WriteDouble(double Value) {
  // JSON has no NaN or infinity.
  if (!std::isfinite(Value)) {
    // The test has to come before FormatJsonDouble, which handles finite values only.
    WriteRaw("null");
  } else {
    char buf[32];
    WriteRaw(buf, FormatJsonDouble(Value, buf));
  }
  FTokenType = TDIDARETag::jtString;
}

void TJSONTextWriter::WriteMinKey() {
  WriteRaw("{\"$minkey\":1}");
  FTokenType = TDIDARETag::jtObjectEnd;
}

void TJSONTextWriter::WriteMaxKey() {
  WriteRaw("{\"$maxkey\":1}");
  FTokenType = TDIDARETag::jtObjectEnd;
}

void TJSONTextWriter::WriteDecimal128(const Sys::String& Value) {
  WriteRaw("{\"$numberDecimal\":");
  WriteQuoted(Value, true);
  WriteRaw("}");
  FTokenType = TDIDARETag::jtObjectEnd;
}

Sys::TBytes TJSONTextWriter::AsBytes() {
  const int64_t size = FStream->Size();
  Sys::TBytes bytes(static_cast<std::size_t>(size));
  // The position is put back after reading, so a document can be read out halfway and writing can
  // go on where it stopped.
  const int64_t pos = FStream->Position();
  FStream->SetPosition(0);
  FStream->ReadBuffer(bytes.Data(), size);
  FStream->SetPosition(pos);
  return bytes;
}

Sys::String TJSONTextWriter::AsText() { return Encoding::UTF8()->GetString(AsBytes()); }

namespace {

// Sizes of the text forms. Containers and the forms built of other values
// add their parts' sizes to their own punctuation; every other value is
// measured by writing it through a scratch writer, so that the size is
// always the length of the text written.
int32_t JsonTextSize(TDIDAREValue* v, Sys::TStrings* fieldMap, TJSONTextWriter& scratch) {
  int32_t size = 0;
  switch (v->Tag()) {
    case TDIDARETag::jtObject: {
      auto* obj = static_cast<TDIDAREObject*>(v);
      // Two braces and a comma between members; the loop adds a colon for each. {"a":1,"b":true}
      // gives 3 + (3 + 1 + 1) + (3 + 1 + 4) = 16.
      size = 2 + (obj->Count() > 0 ? obj->Count() - 1 : 0);
      for (int32_t i = 0; i < obj->Count(); ++i) {
        TDIDAREPair* pair = obj->Pairs(i);
        // The name gets no field map, so that only values are entered in it, not keys.
        size += JsonTextSize(pair->Name(), nullptr, scratch) + 1;
        if (pair->Value()) size += JsonTextSize(pair->Value(), fieldMap, scratch);
      }
      break;
    }
    case TDIDARETag::jtArray: {
      auto* arr = static_cast<TDIDAREArray*>(v);
      size = 2 + (arr->Count() > 0 ? arr->Count() - 1 : 0);
      for (int32_t i = 0; i < arr->Count(); ++i)
        if (arr->Items(i)) size += JsonTextSize(arr->Items(i), fieldMap, scratch);
      break;
    }
    case TDIDARETag::jtJavaCode:
      // Ten is the length of {"$code": and the closing brace.
      size = JsonTextSize(static_cast<TDIDAREJavaCode*>(v)->Code(), nullptr, scratch) + 10;
      break;
    case TDIDARETag::jtJavaScopeCode: {
      auto* code = static_cast<TDIDAREJavaCode*>(v);
      // Ten for the code form as above, and ten more for ,"$scope": before the scope.
      size = JsonTextSize(code->Code(), nullptr, scratch) + JsonTextSize(code->Scope(), fieldMap, scratch) + 20;
      break;
    }
    case TDIDARETag::jtRegex: {
      auto* re = static_cast<TDIDARERegex*>(v);
      // Ten for {"$regex":, twelve for ,"$options": and one for the closing brace.
      size = JsonTextSize(re->Pattern(), nullptr, scratch) + JsonTextSize(re->Options(), nullptr, scratch) + 23;
      break;
    }
    case TDIDARETag::jtTimestamp: {
      auto* ts = static_cast<TDIDARETimestamp*>(v);
      // Nineteen for {"$timestamp":{"t":, five for ,"i": and two for the closing braces.
      size = 26;
      for (TDIDAREInt32* child : {ts->Timestamp(), ts->Increment()})
        size += child ? JsonTextSize(child, fieldMap, scratch) : 1;
      break;
    }
    case TDIDARETag::jtDBPointer:
      // The quoted id takes 26, being 24 hex digits and two quotes. The other 16 are {"$ref":,
      // ,"$id": and the closing brace.
      size = JsonTextSize(static_cast<TDIDAREDBPointer*>(v)->Name(), nullptr, scratch) + 26 + 16;
      break;
    case TDIDARETag::jtString:
    case TDIDARETag::jtNumber:
    case TDIDARETag::jtBoolean:
    case TDIDARETag::jtNull:
    case TDIDARETag::jtObjectId:
    case TDIDARETag::jtInt32:
    case TDIDARETag::jtInt64:
    case TDIDARETag::jtDateTime:
    case TDIDARETag::jtUndefined:
    case TDIDARETag::jtBinary:
    case TDIDARETag::jtDouble:
    case TDIDARETag::jtMinKey:
    case TDIDARETag::jtMaxKey:
    case TDIDARETag::jtDecimal128:
      scratch.Clear();
      TJSONSerializer::WriteValue(&scratch, v);
      size = static_cast<int32_t>(scratch.Stream()->Size());
      break;
    default: SYS_ASSERT_UNIT(JsonAssertSource, false, u""); return 0;
  }
  v->SetSize(size);
  // Named values are entered after their children, and the map holds pointers into the tree, so it
  // must not be used once the tree is gone.
  if (fieldMap && !v->ActualName().IsEmpty()) fieldMap->AddObject(v->ActualName(), v);
  return size;
}

}  // namespace

// Changes the tree by storing sizes in it, although it writes no output for the caller. One
// scratch writer serves the whole walk, so its stream and buffer are reused between values. A null
// Value has size 0.
int32_t TJSONTextWriter::CalcSize(TDIDAREValue* Value, Sys::TStrings* FieldMap) {
  if (!Value) return 0;
  TJSONTextWriter scratch;
  return JsonTextSize(Value, FieldMap, scratch);
}

}  // namespace Ferrin
