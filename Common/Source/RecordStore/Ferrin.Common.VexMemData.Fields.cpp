// Reading and writing one field of a record buffer: null flags, the native
// forms the data sets exchange with their fields (GetField/PutField), the
// Variant forms (GetFieldAsVariant/PutFieldAsVariant) and the mapped path a
// descendant may redirect.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexMemData.Convert.h"
#include "Ferrin.Common.VexMemData.Private.h"
#include "Ferrin.Common.VexMemData.h"
#include "Ferrin.Common.VexMemUtils.h"
#include "Sys.DateUtils.h"
#include "Sys.Exceptions.h"
#include "Sys.FmtBcd.h"
#include "Sys.Format.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"

namespace Ferrin {

using Detail::VexMemData::Check;

namespace Detail::VexMemData {

// A null pointer reads as length 0, so callers can ask about a field without a length word and
// need no test of their own.
inline uint16_t LengthWord(const void* lenPtr) noexcept { return lenPtr ? Load<uint16_t>(lenPtr) : 0; }
// With a null pointer this does nothing, which lets the write code end the same way for fields
// with and without a length word.
inline void SetLengthWord(void* lenPtr, uint16_t len) noexcept {
  if (lenPtr) Store<uint16_t>(lenPtr, 0, len);
}

// Characters a GUID field holds: its braces text (41 bytes less the length
// word and the terminator).
inline constexpr uint16_t GuidTextLength = 38;
// What GetDataAsVariant returns for a GUID field that is not null but whose stored length is 0.
inline constexpr const char* EmptyGuid = "{00000000-0000-0000-0000-000000000000}";

// The native form of the date codes 21 to 23.
inline TDateFormat NativeDateFormat(StoreDataType dt) noexcept {
  // Any code other than sdtDate and sdtTime comes out as dfMSecs, so callers must have settled
  // that the field is a date before asking.
  return dt == sdtDate ? TDateFormat::dfDate : dt == sdtTime ? TDateFormat::dfTime : TDateFormat::dfMSecs;
}

[[noreturn]] void CannotConvert() { throw Sys::EConvertError(SCannotConvertType); }

// CopyText with convertEOL: a lone LF becomes CR LF; the copy stops at a
// zero unit or when limit units are written.
template <class C>
uint16_t CopyTextConvertingEOL(const C* src, uint16_t len, void* dest, uint16_t limit) {
  const C zero{};
  C* out = static_cast<C*>(dest);
  uint16_t o = 0;
  // The loop may write exactly limit units and the terminator follows them, so dest needs room for
  // limit + 1 units.
  for (uint16_t i = 0; i < len; ++i) {
    const C c = src[i];
    if (c == C(0)) break;
    // The unit before is looked up in the source, not in the output, so an existing CR LF pair
    // passes through unchanged and gets no second CR.
    const bool loneLF = c == C('\n') && (i == 0 || src[i - 1] != C('\r'));
    // A lone LF needs room for two units. With limit 3, the text a LF b gives a CR LF and stops
    // before b; with limit 2 it stops after a, so a CR is not written without its LF.
    if (o + (loneLF ? 2 : 1) > limit) break;
    if (loneLF) out[o++] = C('\r');
    out[o++] = c;
  }
  out[o] = zero;
  return o;
}

// Copies len units of text and a terminator, with convertEOL as above.
// Returns the units written.
template <class C>
inline uint16_t CopyText(const C* src, uint16_t len, void* dest, bool convertEOL, uint16_t limit) {
  // The limit counts on this branch alone, because conversion can lengthen the text. Without
  // conversion len units are copied as they are, so the caller must have cut len to the room in
  // dest; such callers pass false and 0.
  if (convertEOL) return CopyTextConvertingEOL(src, len, dest, limit);
  const C zero{};
  // An empty text may come with a null src, for example from a heap slot that holds no value, and
  // memcpy must not be given a null pointer even for 0 bytes.
  if (len > 0) std::memcpy(dest, src, len * sizeof(C));
  std::memcpy(static_cast<C*>(dest) + len, &zero, sizeof(C));
  return len;
}

// Copies a fixed-width value; the common widths compile to one move.
inline void CopyFixed(void* dest, const void* src, int32_t size) noexcept {
  switch (size) {
    case 2: std::memcpy(dest, src, 2); return;
    case 4: std::memcpy(dest, src, 4); return;
    case 8: std::memcpy(dest, src, 8); return;
    default: std::memcpy(dest, src, static_cast<std::size_t>(size)); return;
  }
}

// Rounds to Scale decimals, half away from zero; a value of 2^50 or more,
// zero or a scale of 0 stays as it is. Works in extended precision, as the
// platform does, so 1.005 stays below the half.
Sys::Extended RoundToScale(Sys::Extended value, uint16_t scale) {
  if (scale == 0 || value == 0) return value;
  const double d = static_cast<double>(value);
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  // The biased exponent 1072 is 1023 + 49, so anything above it is at least 2^50. Infinities and
  // NaN carry the exponent 2047 and leave here too, before the arithmetic below.
  if (((bits >> 52) & 0x7FF) > 1072) return value;
  Sys::Extended factor = 1;
  for (uint16_t i = 0; i < scale; ++i) factor *= 10;
  const Sys::Extended scaled = value * factor;
  // If nothing is left after the last kept decimal, the value itself is returned, which spares it
  // the error a multiplication and division could add.
  if (scaled == std::trunc(scaled)) return value;
  // The half is added in the direction of the sign before truncating. At scale 2, 0.125 becomes
  // 12.5, then 13, then 0.13, and -0.125 becomes -0.13.
  return std::trunc(value < 0 ? scaled - 0.5L : scaled + 0.5L) / factor;
}

// The variant kinds the numeric codes take.
bool IsNumericVariant(Sys::TVarType vt) noexcept {
  // varBoolean is not among these kinds, which is why the sdtBoolean case of PutDataAsVariant
  // tests for it separately.
  switch (vt) {
    case Sys::varSmallint:
    case Sys::varInteger:
    case Sys::varSingle:
    case Sys::varDouble:
    case Sys::varCurrency:
    case Sys::varShortInt:
    case Sys::varByte:
    case Sys::varWord:
    case Sys::varLongWord:
    case Sys::varInt64:
    case Sys::varUInt64: return true;
    default: return false;
  }
}

bool IsFloatVariant(Sys::TVarType vt) noexcept {
  // Currency counts as a float here, so it is rounded like one when it goes into an integer field
  // and to the field's scale when it goes into a float field.
  return vt == Sys::varSingle || vt == Sys::varDouble || vt == Sys::varCurrency;
}

// A numeric variant as an integer within [lo, hi]: floats round half to
// even; anything outside raises "Integer overflow".
int64_t CheckedInteger(const Sys::Variant& v, int64_t lo, int64_t hi) {
  const Sys::TVarType vt = v.VType();
  int64_t result;
  if (IsFloatVariant(vt)) {
    // Under the default rounding mode 2.5 becomes 2 and 3.5 becomes 4. The range is tested on the
    // rounded value, so 255.4 still fits a byte and 255.5 does not.
    const Sys::Extended r = std::nearbyint(v.AsExtended());
    // Written as a negated condition so that NaN, which fails both comparisons, raises as well.
    // The test has to come before the cast, since converting an out-of-range float to an integer
    // is undefined.
    if (!(r >= static_cast<Sys::Extended>(lo) && r <= static_cast<Sys::Extended>(hi))) Sys::RaiseIntOverflow();
    result = static_cast<int64_t>(r);
  } else if (vt == Sys::varUInt64) {
    const uint64_t u = v.AsUInt64();
    // Without this test a value above INT64_MAX would turn negative in the cast and could pass the
    // range check of a caller whose lo is INT64_MIN.
    if (u > static_cast<uint64_t>(INT64_MAX)) Sys::RaiseIntOverflow();
    result = static_cast<int64_t>(u);
  } else {
    result = v.AsInt64();
  }
  // For the integer kinds this is where the caller's range is applied: 300 for a field with hi 255
  // raises here.
  if (result < lo || result > hi) Sys::RaiseIntOverflow();
  return result;
}

// The integer value of a numeric variant or of a text (parsed as 32-bit
// or, with wide, 64-bit), within [lo, hi].
int64_t IntegerOf(const Sys::Variant& v, int64_t lo, int64_t hi, bool wide) {
  // Numeric variants are handled first; what remains must be text, and any other kind, a Boolean
  // or an array for instance, raises the conversion error.
  if (IsNumericVariant(v.VType())) return CheckedInteger(v, lo, hi);
  if (!Sys::VarIsStr(v)) CannotConvert();
  const int64_t parsed = wide ? Sys::StrToInt64(v.AsString()) : Sys::StrToInt(v.AsString());
  // The parser checks its own width, not the field's: "40000" parses as a 32-bit number but raises
  // here for a small integer, whose hi is 32767.
  if (parsed < lo || parsed > hi) Sys::RaiseIntOverflow();
  return parsed;
}

// The unsigned 64-bit value of a numeric variant or a text: the whole range
// 0 .. 18446744073709551615; anything below or above it, a text of digits
// included, raises "Integer overflow".
uint64_t UInt64Of(const Sys::Variant& v) {
  const Sys::TVarType vt = v.VType();
  if (vt == Sys::varUInt64) return v.AsUInt64();
  if (IsFloatVariant(vt)) {
    // The check applies to the rounded value: -0.4 rounds to minus zero, which passes and is
    // stored as 0, while -0.6 rounds to -1 and raises.
    const Sys::Extended r = std::nearbyint(v.AsExtended());
    // 2^64 is the first value past the range.
    if (!(r >= 0 && r < 18446744073709551616.0L)) Sys::RaiseIntOverflow();
    return static_cast<uint64_t>(r);
  }
  if (IsNumericVariant(vt)) {
    const int64_t x = v.AsInt64();
    // A negative number would wrap to a huge unsigned one in the cast below.
    if (x < 0) Sys::RaiseIntOverflow();
    return static_cast<uint64_t>(x);
  }
  if (!Sys::VarIsStr(v)) CannotConvert();
  const Sys::String text = v.AsString();
  uint64_t parsed = 0;
  if (Sys::TryStrToUInt64(text, parsed)) return parsed;
  // A negative number, or digits past the range, is an overflow; any other
  // text is no integer.
  std::u16string_view digits = text.View();
  while (!digits.empty() && digits[0] == u' ') digits.remove_prefix(1);
  // One sign is taken off so that "-5" is seen as a run of digits and reported as an overflow, not
  // as malformed text.
  if (!digits.empty() && (digits[0] == u'-' || digits[0] == u'+')) digits.remove_prefix(1);
  // The test for an empty rest is needed because all_of is true for an empty range; without it ""
  // or a lone "-" would count as an overflow.
  if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
    Sys::RaiseIntOverflow();
  // Reached by text that TryStrToUInt64 refused and that is no run of digits, such as "12a";
  // reporting it is left to StrToUInt64.
  return Sys::StrToUInt64(text);
}

// The value of a float code: the integer kinds as they are, the float kinds
// and texts rounded to Scale unless the value comes from the database.
Sys::Extended FloatOf(const Sys::Variant& v, uint16_t scale, bool isDatabaseValue) {
  const Sys::TVarType vt = v.VType();
  if (IsFloatVariant(vt)) {
    // Database values keep their digits so that a value read from the server is not altered on its
    // way into the record.
    const Sys::Extended x = v.AsExtended();
    return isDatabaseValue ? x : RoundToScale(x, scale);
  }
  // Integer kinds have no decimals, so the scale does not concern them.
  if (IsNumericVariant(vt)) return v.AsExtended();
  if (!Sys::VarIsStr(v)) CannotConvert();
  const Sys::Extended x = Sys::StrToFloat(v.AsString());
  return isDatabaseValue ? x : RoundToScale(x, scale);
}

// A float that leaves the stored width raises the platform's overflow.
template <class F>
F Narrow(Sys::Extended x) {
  // Infinity and NaN pass through unchanged, since the stored format can hold them. A finite 1e39
  // raises for float, whose largest value is about 3.4e38, because a cast of such a value is
  // undefined.
  if (std::isfinite(x) && std::fabs(x) > static_cast<Sys::Extended>(std::numeric_limits<F>::max()))
    Sys::RaiseOverflow();
  return static_cast<F>(x);
}

void WriteExtended(void* dest, Sys::Extended x) noexcept {
  // The ten bytes copied below are the whole value only in the 80-bit format; the in-memory type
  // is wider because of padding, so sizeof must not be used for the slot.
  static_assert(std::numeric_limits<Sys::Extended>::digits == 64, "Extended is the 80-bit format");
  std::memcpy(dest, &x, 10);
}

Sys::Extended ReadExtended(const void* src) noexcept {
  // Zeroed first because the copy fills ten bytes and would leave the padding behind them
  // undefined.
  Sys::Extended x = 0;
  std::memcpy(&x, src, 10);
  return x;
}

// A new heap value of count bytes in place of the slot's old one (released
// only once the new one exists).
void ReplaceHeapValue(TStringHeap* heap, void* slot, const void* value, int32_t count, bool terminator,
                      int32_t unit) {
  // Stays null for a byte value of count 0, so an empty byte value is stored as a null reference;
  // readers have to accept that together with a length of 0.
  void* fresh = nullptr;
  if (unit == 1 && terminator)
    fresh = heap->AllocStr(static_cast<const char*>(value ? value : ""), count);
  else if (unit == 2)
    fresh = heap->AllocWideStr(static_cast<const char16_t*>(value ? value : u""), count);
  else if (count > 0) {
    fresh = heap->NewBuf(count);
    std::memcpy(fresh, value, static_cast<std::size_t>(count));
  }
  // Everything that can fail has happened by now: if an allocation raises, the slot still refers
  // to its old value. A value that points into the old buffer has also been copied before that
  // buffer goes.
  heap->DisposeBuf(ReadRef(slot));
  WriteRef(slot, fresh);
}

// The byte array a byte code takes: a one-dimensional array of bytes of at
// most len elements; anything else fails the unit's assertions.
Sys::TBytes ByteArrayOf(const Sys::Variant& v, uint16_t len) {
  // The type must match exactly, so an array of another element type is refused even if its
  // elements would fit a byte.
  Check(v.VType() == (Sys::varArray | Sys::varByte), SInvalidVType);
  const int32_t count = Sys::VarArrayElementCount(v);
  // PutDataAsVariant copies the whole array into the slot, so the count has to be held to the
  // field's length here.
  Check(count <= len, SInvalidDataSize);
  return Sys::VarArrayToBytes(v);
}

}  // namespace Detail::VexMemData

namespace VMD = Detail::VexMemData;

// -------------------------------------------------------------- null flags

bool TData::GetNullByBlob(const TFieldDesc* Field, void* RecBuf) {
  // The result is true while the field remains null. A field that is no blob has no content to
  // contradict its flag, so the answer is true at once.
  if (!Field->IsBlob()) return true;
  auto* rec = static_cast<uint8_t*>(RecBuf);
  auto* blob = static_cast<TBlob*>(ObjectAt(rec + Field->DataOffset()));
  // Content wins over the flag: a blob that holds bytes makes the field not null. The flag is
  // corrected in the record as well, so this query can modify RecBuf.
  if (blob && blob->Size() > 0) {
    rec[NullOffset(Field)] = 0;
    return false;
  }
  return true;
}

void TData::SetNull(const TFieldDesc* Field, void* RecBuf, bool Value) {
  auto* rec = static_cast<uint8_t*>(RecBuf);
  // 1 means null and 0 means a value is present; GetField compares this byte with 1 directly.
  rec[NullOffset(Field)] = Value ? 1 : 0;
  // The content must go along with the flag. A blob left with bytes would make GetNullByBlob set
  // the flag back to 0 and the old value would reappear.
  if (Value && Field->IsBlob())
    if (auto* blob = static_cast<TBlob*>(ObjectAt(rec + Field->DataOffset()))) blob->Clear();
}

// ------------------------------------------------------------ native forms

// A store whose class keeps the per-field hooks (KeepsFieldHooks) runs
// TData's own without dispatch: GetField and PutField take each field's
// planned road (TFieldRoad) in place, with no call, and every other value
// to ReadField and WriteField, which inline GetFieldData and PutFieldData
// as ReadNative and WriteNative. Any other store goes through its
// overrides.

namespace Detail::VexMemData {
// The codes whose native form is the Size bytes the record holds: no
// length word, no reference, no conversion (but 16 rounds to its scale on
// a write that is no database value).
inline constexpr uint64_t PlainCodes = (1ULL << sdtSmallInt) | (1ULL << sdtInteger) | (1ULL << sdtInt64) |
                                       (1ULL << sdtWord) | (1ULL << sdtLongWord) | (1ULL << sdtUInt64) |
                                       (1ULL << sdtSingle) | (1ULL << sdtFloat) | (1ULL << sdtExtended) |
                                       (1ULL << sdtCurrency) | (1ULL << sdtBCD) | (1ULL << sdtFMTBCD) |
                                       (1ULL << sdtSQLTimeStamp) | (1ULL << sdtSQLTimeStampOffset) |
                                       (1ULL << sdtBoolean);

// The road of a laid-out field. A class that gives one of these codes a
// length word or a reference keeps it on the general road.
TFieldRoad RoadOf(const TFieldDesc* f) noexcept {
  const StoreDataType dt = f->DataType();
  // Complex fields are sent to the general road before their code is looked at, since their slot
  // may hold a reference that must be followed or handed over.
  if (f->IsComplex()) return TFieldRoad::frGeneral;
  // The text road loads a length word at Offset() and does not look at MapDataType, so a string
  // without a length word, or of a class that does not keep its mapping, is kept off it.
  if (dt == sdtString)
    return f->HasValueLen() && Sys::ClassOf(f)->KeepsMapping() ? TFieldRoad::frText : TFieldRoad::frGeneral;
  // The bound is tested first because shifting a 64-bit value by 64 or more is undefined.
  if (dt >= 64 || ((PlainCodes >> dt) & 1) == 0 || f->HasValueLen()) return TFieldRoad::frGeneral;
  // A wider BCD slot (precision + 2 bytes) still holds one TBcd.
  if (dt == sdtFMTBCD && f->Size() != static_cast<int32_t>(sizeof(Sys::TBcd))) return TFieldRoad::frGeneral;
  // sdtFloat has a road of its own although it copies the same way, because PutField must be able
  // to tell it apart when a value still has to be rounded to the scale.
  return dt == sdtFloat ? TFieldRoad::frDouble : TFieldRoad::frCopy;
}

// In-place text of len units and its terminator; the copy comes last, so
// that it ends the road it stands on.
inline void CopyTextInPlace(void* dest, const void* src, uint16_t len) {
  // dest needs len + 1 bytes, in a caller's buffer as well as in the record. The terminator lies
  // behind the copied range, so writing it first does not disturb the copy, provided src and dest
  // do not overlap.
  static_cast<char*>(dest)[len] = 0;
  std::memcpy(dest, src, len);
}

// Declared ahead of the body because ReadField inlines it first. DataLen arrives as the stored
// length and leaves as the length delivered to Dest.
[[gnu::always_inline]] inline void ReadNative(TData* store, const TFieldDesc* Field, const void* DataBuf,
                                              uint16_t& DataLen, void* Dest);
[[gnu::always_inline]] inline void WriteNative(TData* store, const TFieldDesc* Field, void* DataBuf,
                                               void* DataLenPtr, const void* ValuePtr, uint16_t ValueLen,
                                               bool IsDatabaseValue);
}  // namespace Detail::VexMemData

// Caches what GetField and PutField would otherwise work out for every value. It must run after
// the fields are laid out, and again whenever a field's type, size, length word or position
// changes, since both methods use the cached road and offset without checking them.
void TData::PlanFields() {
  for (int i = 0; i < FFields->Count(); ++i) {
    TFieldDesc* f = FFields->Items(i);
    f->FRoad = VMD::RoadOf(f);
    f->FNullOffset = NullOffset(f);
  }
}

void TData::GetField(const TFieldDesc* Field, void* RecBuf, void* Dest, uint16_t& DestLen, bool NeedConvert,
                     bool& IsBlank) {
  // The planned road is taken when Dest is given and the hooks are kept; a call with a null Dest,
  // which asks just for the null state, goes on to ReadField.
  const TFieldRoad road = Field->FRoad;
  // Trimming text is the general road's.
  if (FKeepsFieldHooks && Dest && road != TFieldRoad::frGeneral &&
      !(road == TFieldRoad::frText && (Field->Fixed() ? FTrimFixedChar : FTrimVarChar))) {
    auto* rec = static_cast<uint8_t*>(RecBuf);
    const bool blank = rec[Field->FNullOffset] == 1;
    // The length word sits at Offset() and the data at DataOffset(). Plain fields have no length
    // word, so they report 0 even when a value is delivered; blank text reports 0 as well.
    const uint16_t len = road == TFieldRoad::frText && !blank ? VMD::Load<uint16_t>(rec, Field->Offset()) : 0;
    IsBlank = blank;
    DestLen = len;
    // A blank field leaves Dest as it was, so the caller must look at IsBlank before using the
    // buffer.
    if (blank) return;
    if (road == TFieldRoad::frText)
      VMD::CopyTextInPlace(Dest, rec + Field->DataOffset(), len);
    else
      VMD::CopyFixed(Dest, rec + Field->DataOffset(), Field->Size());
    return;
  }
  ReadField(Field, RecBuf, Dest, DestLen, NeedConvert, IsBlank);
}

void TData::ReadField(const TFieldDesc* Field, void* RecBuf, void* Dest, uint16_t& DestLen, bool NeedConvert,
                      bool& IsBlank) {
  DestLen = 0;
  // The qualified call skips virtual dispatch. That is permitted when FKeepsFieldHooks says the
  // class has not replaced GetNull; otherwise the override must decide.
  IsBlank = FKeepsFieldHooks ? TData::GetNull(Field, RecBuf) : GetNull(Field, RecBuf);
  // With a null Dest the call is a pure null query: IsBlank is set and DestLen stays 0.
  if (!Dest) return;
  const StoreDataType dt = Field->DataType();
  // Blob references are delivered even for a null field.
  if (IsBlank && !(Field->IsComplex() && !VMD::IsHeapCode(dt) && dt != sdtVariant)) return;
  auto* rec = static_cast<uint8_t*>(RecBuf);
  // Passed on by reference: conversion of line ends or a length limit can make the delivered
  // length differ from the stored one, so DestLen is taken from it after the read.
  uint16_t dataLen = Field->HasValueLen() ? VMD::Load<uint16_t>(rec, Field->Offset()) : 0;
  if (FKeepsFieldHooks)
    VMD::ReadNative(this, Field, rec + Field->DataOffset(), dataLen, Dest);
  else
    GetFieldData(Field, rec + Field->DataOffset(), dataLen, Dest, NeedConvert);
  DestLen = dataLen;
  // A blank field gets this far just for its blob reference, which is no text, and a length of 0
  // leaves nothing to trim.
  if (IsBlank || DestLen == 0) return;
  const bool trim = Field->Fixed() ? FTrimFixedChar : FTrimVarChar;
  // The mapped type decides, not the stored one, because an override of GetFieldData may have
  // delivered the value in another form than the record holds.
  switch (Field->MapDataType()) {
    case sdtString:
    case sdtHeapString:
      if (trim) DestLen = static_cast<uint16_t>(TrimTrailingBlanks(Dest, DestLen, DestLen + 1));
      break;
    case sdtWideString:
    case sdtHeapWideString:
      if (trim) DestLen = static_cast<uint16_t>(TrimTrailingBlanksW(static_cast<char16_t*>(Dest), DestLen, DestLen + 1));
      break;
    // A short byte value is filled with zeros up to the mapped length: 4 stored bytes in a field
    // of 10 get 6 zeros behind them, while DestLen stays 4.
    case sdtBytes:
      if (Field->MapLength() > DestLen)
        std::memset(static_cast<uint8_t*>(Dest) + DestLen, 0, static_cast<std::size_t>(Field->MapLength() - DestLen));
      break;
    default: break;
  }
}

// The hook for descendants. ReadField calls it only when FKeepsFieldHooks is false, so a store
// that overrides it must have that flag off or the override is skipped.
void TData::GetFieldData(const TFieldDesc* Field, const void* DataBuf, uint16_t& DataLen, void* Dest,
                         bool /*NeedConvert*/) {
  VMD::ReadNative(this, Field, DataBuf, DataLen, Dest);
}

// DataBuf points at the data behind any length word and DataLen holds the stored length. Text
// cases replace DataLen with the units written; the others leave it alone.
inline void VMD::ReadNative(TData* store, const TFieldDesc* Field, const void* DataBuf, uint16_t& DataLen,
                            void* Dest) {
  auto* dest = static_cast<uint8_t*>(Dest);
  switch (Field->DataType()) {
    case sdtString:
      DataLen = VMD::CopyText(static_cast<const char*>(DataBuf), DataLen, Dest, store->NeedConvertEOL(),
                              Field->Length());
      return;
    case sdtHeapString:
      // The slot holds a reference, not characters. An empty value may have a null reference,
      // which works because CopyText does not touch src when the length is 0.
      DataLen = VMD::CopyText(static_cast<const char*>(VMD::ReadRef(DataBuf)), DataLen, Dest,
                              store->NeedConvertEOL(), Field->Length());
      return;
    case sdtWideString:
      DataLen = VMD::CopyText(static_cast<const char16_t*>(DataBuf), DataLen, Dest, store->NeedConvertEOL(),
                              Field->Length());
      return;
    case sdtHeapWideString:
      DataLen = VMD::CopyText(static_cast<const char16_t*>(VMD::ReadRef(DataBuf)), DataLen, Dest,
                              store->NeedConvertEOL(), Field->Length());
      return;
    case sdtGuid: DataLen = VMD::CopyText(static_cast<const char*>(DataBuf), DataLen, Dest, false, 0); return;
    case sdtShortInt:
    case sdtByte:
      // The platform's 8-bit fields exchange one byte.
      std::memcpy(Dest, DataBuf, 1);
      return;
    case sdtDate:
    case sdtTime:
    case sdtDateTime:
      // The caller's buffer must suit the code: a 32-bit day number for sdtDate, 32-bit
      // milliseconds for sdtTime and a double of milliseconds for sdtDateTime, as GetDataAsVariant
      // passes them.
      store->Class()->GetDateFromBuf(DataBuf, Dest, VMD::NativeDateFormat(Field->DataType()));
      return;
    case sdtBytes:
      if (DataLen > 0) std::memcpy(Dest, DataBuf, DataLen);
      return;
    case sdtVarBytes:
    case sdtHeapVarBytes: {
      const void* bytes = Field->DataType() == sdtVarBytes ? DataBuf : VMD::ReadRef(DataBuf);
      // The native form of variable bytes carries its own length word in front, so Dest needs
      // DataLen + 2 bytes. WriteNative expects the same layout back.
      VMD::Store<uint16_t>(dest, 0, DataLen);
      if (DataLen > 0) std::memcpy(dest + 2, bytes, DataLen);
      return;
    }
    case sdtVariant: {
      // Dest must be a live Variant, since it is assigned to and not constructed. A slot without a
      // holder gives an empty variant.
      auto* holder = static_cast<TVariantObject*>(VMD::ReadRef(DataBuf));
      *static_cast<Sys::Variant*>(Dest) = holder ? holder->Value() : Sys::Variant();
      return;
    }
    // Copies one TBcd and not Size() bytes, because a wider slot would run past the caller's TBcd.
    case sdtFMTBCD: std::memcpy(Dest, DataBuf, sizeof(Sys::TBcd)); return;
    // Takes the plain fixed-width codes and the blob codes alike; for a blob the bytes copied are
    // the reference in the slot, not its content.
    default: VMD::CopyFixed(Dest, DataBuf, Field->Size()); return;
  }
}

void TData::PutField(const TFieldDesc* Field, void* RecBuf, const void* ValuePtr, uint16_t ValueLen,
                     bool NeedConvert, bool IsDatabaseValue) {
  const TFieldRoad road = Field->FRoad;
  // Text longer than the field is cut, not refused. The cut length is needed before the road is
  // chosen, because text that ends up empty must go to WriteField.
  const uint16_t len = std::min(ValueLen, Field->Length());
  // A constraint, rounding to the scale and the empty-text rule are the
  // general road's; TData's SetChanged does nothing.
  if (FKeepsFieldHooks && ValuePtr && road != TFieldRoad::frGeneral && !Field->CustomConstraint() &&
      !(road == TFieldRoad::frDouble && !IsDatabaseValue && Field->Scale() != 0) &&
      !(road == TFieldRoad::frText && len == 0)) {
    auto* rec = static_cast<uint8_t*>(RecBuf);
    // Writing a value ends a null state, so the flag is cleared here in place of the SetNull call
    // of the general road.
    rec[Field->FNullOffset] = 0;
    if (road == TFieldRoad::frText) {
      VMD::Store<uint16_t>(rec, Field->Offset(), len);
      VMD::CopyTextInPlace(rec + Field->DataOffset(), ValuePtr, len);
    } else {
      VMD::CopyFixed(rec + Field->DataOffset(), ValuePtr, Field->Size());
    }
    return;
  }
  WriteField(Field, RecBuf, ValuePtr, ValueLen, NeedConvert, IsDatabaseValue);
}

// A simple constraint is checked before the record is touched, so one that raises leaves the old
// value and flag in place. The null flag is settled last because for text it depends on the length
// just stored.
void TData::WriteField(const TFieldDesc* Field, void* RecBuf, const void* ValuePtr, uint16_t ValueLen,
                       bool NeedConvert, bool IsDatabaseValue) {
  // A constraint that reads other fields waits for the record check.
  if (TFieldConstraint* constraint = Field->CustomConstraint(); constraint && !constraint->ComplexConstraint())
    CheckConstraint(Field, RecBuf, ValuePtr, ValueLen, constraint);
  // A null ValuePtr is the request to make the field null; SetNull also empties a blob.
  if (!ValuePtr) {
    SetNull(Field, RecBuf, true);
    SetChanged(Field, RecBuf, true);
    return;
  }
  void* lenPtr;
  uint8_t* dataBuf = GetDataBuf(RecBuf, Field, lenPtr);
  if (FKeepsFieldHooks)
    VMD::WriteNative(this, Field, dataBuf, lenPtr, ValuePtr, ValueLen, IsDatabaseValue);
  else
    PutFieldData(Field, dataBuf, lenPtr, ValuePtr, ValueLen, NeedConvert, IsDatabaseValue);
  const StoreDataType dt = Field->DataType();
  // The test relies on the text codes lying next to each other from sdtString to
  // sdtHeapWideString. It reads back the stored length, so text that was cut to nothing counts as
  // empty too. For other codes the result is false and the flag is cleared.
  const bool emptyText = dt >= sdtString && dt <= sdtHeapWideString && VMD::LengthWord(lenPtr) == 0 &&
                         (FSetEmptyStrToNull || FRequireEmptyStrToNull);
  if (FKeepsFieldHooks) {
    // TData's SetChanged does nothing.
    TData::SetNull(Field, RecBuf, emptyText);
  } else {
    // Other stores go through their overrides, and SetChanged comes after the data and the flag so
    // that an override finds the record complete.
    SetNull(Field, RecBuf, emptyText);
    SetChanged(Field, RecBuf, true);
  }
}

// The write counterpart of GetFieldData, with the same condition: WriteField reaches an override
// only while FKeepsFieldHooks is false.
void TData::PutFieldData(const TFieldDesc* Field, void* DataBuf, void* DataLenPtr, const void* ValuePtr,
                         uint16_t ValueLen, bool /*NeedConvert*/, bool IsDatabaseValue) {
  VMD::WriteNative(this, Field, DataBuf, DataLenPtr, ValuePtr, ValueLen, IsDatabaseValue);
}

inline void VMD::WriteNative(TData* store, const TFieldDesc* Field, void* DataBuf, void* DataLenPtr,
                             const void* ValuePtr, uint16_t ValueLen, bool IsDatabaseValue) {
  // Cut to the field's length before any copy, since CopyText is called without conversion and
  // does not check room itself. A text of 12 units for a field of 10 is stored as its first 10.
  const uint16_t len = std::min(ValueLen, Field->Length());
  switch (Field->DataType()) {
    case sdtString:
      VMD::CopyText(static_cast<const char*>(ValuePtr), len, DataBuf, false, 0);
      VMD::SetLengthWord(DataLenPtr, len);
      return;
    case sdtHeapString:
      // The heap keeps the text and the record just the reference, so the old value is released
      // here; overwriting the slot directly would lose it.
      VMD::ReplaceHeapValue(store->StringHeap(), DataBuf, ValuePtr, len, true, 1);
      VMD::SetLengthWord(DataLenPtr, len);
      return;
    case sdtWideString:
      VMD::CopyText(static_cast<const char16_t*>(ValuePtr), len, DataBuf, false, 0);
      VMD::SetLengthWord(DataLenPtr, len);
      return;
    case sdtHeapWideString:
      VMD::ReplaceHeapValue(store->StringHeap(), DataBuf, ValuePtr, len, true, 2);
      VMD::SetLengthWord(DataLenPtr, len);
      return;
    case sdtGuid: {
      const uint16_t n = std::min(len, VMD::GuidTextLength);
      VMD::CopyText(static_cast<const char*>(ValuePtr), n, DataBuf, false, 0);
      VMD::SetLengthWord(DataLenPtr, n);
      return;
    }
    case sdtShortInt:
      // The slot is 16 bits wide while the native value is one byte. The value is widened with its
      // sign, so -1 is stored as FFFF, and ReadNative takes back the first byte, the low one on a
      // little-endian platform.
      VMD::Store<int16_t>(DataBuf, 0, VMD::Load<int8_t>(ValuePtr));
      return;
    case sdtByte:
      // Widened without a sign: 200 is stored as 00C8.
      VMD::Store<uint16_t>(DataBuf, 0, VMD::Load<uint8_t>(ValuePtr));
      return;
    case sdtFloat:
      // A database value is copied bit for bit; one entered by the program is rounded to the
      // field's scale first.
      if (IsDatabaseValue)
        std::memcpy(DataBuf, ValuePtr, sizeof(double));
      else
        VMD::Store<double>(DataBuf, 0,
                                 static_cast<double>(VMD::RoundToScale(VMD::Load<double>(ValuePtr),
                                                                       Field->Scale())));
      return;
    case sdtDate:
    case sdtTime:
    case sdtDateTime:
      store->Class()->PutDateToBuf(DataBuf, ValuePtr, VMD::NativeDateFormat(Field->DataType()));
      return;
    case sdtBytes:
      std::memcpy(DataBuf, ValuePtr, len);
      VMD::SetLengthWord(DataLenPtr, len);
      return;
    case sdtVarBytes:
    case sdtHeapVarBytes: {
      // The length comes from the word in front of the value; ValueLen plays no part for these two
      // codes. The value's length is then cut to the field's.
      const uint16_t n = std::min(VMD::Load<uint16_t>(ValuePtr), Field->Length());
      const uint8_t* bytes = static_cast<const uint8_t*>(ValuePtr) + 2;
      if (Field->DataType() == sdtVarBytes)
        std::memcpy(DataBuf, bytes, n);
      else
        VMD::ReplaceHeapValue(store->StringHeap(), DataBuf, bytes, n, false, 1);
      VMD::SetLengthWord(DataLenPtr, n);
      return;
    }
    case sdtVariant: {
      auto* holder = static_cast<TVariantObject*>(VMD::ReadRef(DataBuf));
      // The holder object must already be in the slot; this call replaces its value and does not
      // create one.
      Check(holder != nullptr);
      holder->SetValue(*static_cast<const Sys::Variant*>(ValuePtr));
      return;
    }
    case sdtFMTBCD: std::memcpy(DataBuf, ValuePtr, sizeof(Sys::TBcd)); return;
    default: VMD::CopyFixed(DataBuf, ValuePtr, Field->Size()); return;
  }
}

// ----------------------------------------------------------- Variant forms

void TData::GetFieldAsVariant(const TFieldDesc* Field, void* RecBuf, Sys::Variant& Value, bool UseRollback) {
  // Emptied first so that no earlier value remains if the read below raises. A null field then
  // gives Null, which is distinct from an empty variant.
  Value.Clear();
  if (GetNull(Field, RecBuf)) {
    Value = Sys::Variant::Null();
    return;
  }
  auto* rec = static_cast<uint8_t*>(RecBuf);
  const uint16_t len = Field->HasValueLen() ? VMD::Load<uint16_t>(rec, Field->Offset()) : 0;
  GetDataAsVariant(rec + Field->DataOffset(), len, Field->DataType(), Field->SubDataType(), Field->Fixed(), Value,
                   UseRollback);
}

void TData::GetDataAsVariant(const void* DataBuf, uint16_t DataLen, StoreDataType DataType,
                             StoreDataType /*SubDataType*/, bool IsFixed, Sys::Variant& Value, bool UseRollback) {
  const bool trim = IsFixed ? FTrimFixedChar : FTrimVarChar;
  switch (DataType) {
    case sdtString:
    case sdtHeapString: {
      // The heap code differs from the in-place one just by this extra step. A missing heap value
      // and a length of 0 both give an empty string, not Null.
      const void* p = DataType == sdtString ? DataBuf : VMD::ReadRef(DataBuf);
      if (!p || DataLen == 0)
        Value = Sys::AnsiString();
      else
        Value = trim ? TrimTrailingBlanksToStr(p, DataLen) : Sys::AnsiString(static_cast<const char*>(p), DataLen);
      return;
    }
    case sdtWideString:
    case sdtHeapWideString: {
      const auto* p = static_cast<const char16_t*>(DataType == sdtWideString ? DataBuf : VMD::ReadRef(DataBuf));
      if (!p || DataLen == 0)
        Value = Sys::WideString();
      else
        Value = trim ? Sys::WideString(TrimTrailingBlanksToWideStr(p, DataLen)) : Sys::WideString(p, DataLen);
      return;
    }
    case sdtShortInt: Value = VMD::Load<int8_t>(DataBuf); return;
    case sdtSmallInt: Value = VMD::Load<int16_t>(DataBuf); return;
    case sdtInteger: Value = VMD::Load<int32_t>(DataBuf); return;
    case sdtInt64: Value = VMD::Load<int64_t>(DataBuf); return;
    case sdtUInt64: Value = VMD::Load<uint64_t>(DataBuf); return;
    case sdtByte: Value = VMD::Load<uint8_t>(DataBuf); return;
    case sdtWord: Value = VMD::Load<uint16_t>(DataBuf); return;
    case sdtLongWord: Value = VMD::Load<uint32_t>(DataBuf); return;
    // Widened exactly, so the float's own error becomes visible: 0.1 stored as single reads as
    // about 0.100000001490116.
    case sdtSingle: Value = static_cast<double>(VMD::Load<float>(DataBuf)); return;
    case sdtFloat:
    case sdtCurrency: Value = VMD::Load<double>(DataBuf); return;
    case sdtExtended: Value = static_cast<double>(VMD::ReadExtended(DataBuf)); return;
    // The slot holds the currency's scaled integer with four implied decimals: a raw 12345 is
    // 1.2345. sdtCurrency above, by contrast, is stored as a double.
    case sdtBCD: Value = Sys::Currency::FromRaw(VMD::Load<int64_t>(DataBuf)); return;
    case sdtFMTBCD: Value = Sys::VarFMTBcdCreate(VMD::Load<Sys::TBcd>(DataBuf)); return;
    case sdtDate: {
      int32_t day;
      Class()->GetDateFromBuf(DataBuf, &day, TDateFormat::dfDate);
      // DateDelta shifts the day count to the TDateTime epoch, 30 December 1899: a stored day
      // equal to DateDelta gives 0 and two days more gives 2, which is 1 January 1900.
      Value = Sys::TDateTime(static_cast<double>(day - Sys::DateDelta));
      return;
    }
    case sdtTime: {
      int32_t ms;
      Class()->GetDateFromBuf(DataBuf, &ms, TDateFormat::dfTime);
      // A time is the fraction of a day: 21600000 ms of 86400000 gives 0.25, six in the morning.
      Value = Sys::TDateTime(static_cast<double>(ms) / Sys::MSecsPerDay);
      return;
    }
    case sdtDateTime: {
      double ms;
      Class()->GetDateFromBuf(DataBuf, &ms, TDateFormat::dfMSecs);
      // The milliseconds arrive as a double and are rounded to a whole number, since truncation
      // would lose one whenever the value lies just below it.
      Value = Sys::TDateTime(TimeStampToDateTimeValue(Sys::MSecsToTimeStamp(std::llround(ms))));
      return;
    }
    case sdtSQLTimeStamp: Value = Sys::VarSQLTimeStampCreate(VMD::Load<Sys::TSQLTimeStamp>(DataBuf)); return;
    case sdtSQLTimeStampOffset:
      Value = Sys::VarSQLTimeStampOffsetCreate(VMD::Load<Sys::TSQLTimeStampOffset>(DataBuf));
      return;
    // Any non-zero word reads as true, although PutDataAsVariant writes just 1 or 0.
    case sdtBoolean: Value = VMD::Load<uint16_t>(DataBuf) != 0; return;
    case sdtBytes:
    case sdtVarBytes: Value = Sys::VarByteArrayOf(DataBuf, DataLen); return;
    case sdtHeapVarBytes: {
      const void* p = VMD::ReadRef(DataBuf);
      // For a null reference the slot's own address is passed with length 0, which gives an empty
      // array without handing over a null pointer.
      Value = Sys::VarByteArrayOf(p ? p : DataBuf, p ? DataLen : 0);
      return;
    }
    case sdtBlob:
    case sdtMemo:
    case sdtWideMemo: {
      auto* blob = static_cast<TBlob*>(ObjectAt(DataBuf));
      // The rollback copy is shown for the read only.
      const bool showRollback = blob && UseRollback && !blob->UseRollback() && blob->CanRollback();
      // The switch is thrown only if it was off and there is a rollback copy, so a blob that
      // already shows its rollback copy keeps doing so afterwards.
      if (showRollback) blob->SetUseRollback(true);
      struct TRestore {
        TBlob* Blob;
        // Done in a destructor so that the switch goes back even if reading the content raises. A
        // null Blob means nothing was changed.
        ~TRestore() {
          if (Blob) Blob->SetUseRollback(false);
        }
      } restore{showRollback ? blob : nullptr};
      if (!blob || blob->IsNull())
        Value = Sys::Variant::Null();
      else if (DataType == sdtBlob)
        Value = Sys::VarByteArrayOf(blob->AsBytes());
      else if (DataType == sdtMemo)
        Value = blob->AsString();
      else
        Value = blob->AsWideString();
      return;
    }
    case sdtVariant: {
      auto* holder = static_cast<TVariantObject*>(ObjectAt(DataBuf));
      Value = holder ? holder->Value() : Sys::Variant();
      return;
    }
    case sdtGuid:
      Value = DataLen == 0 ? Sys::AnsiString(VMD::EmptyGuid)
                           : Sys::AnsiString(static_cast<const char*>(DataBuf), DataLen);
      return;
    default:
      // The message carries the numeric code so that an unsupported field type can be identified.
      throw Sys::EConvertError(Sys::String(VMD::SCannotConvertType) + u" " + Sys::IntToStr(int32_t{DataType}));
  }
}

void TData::PutFieldAsVariant(const TFieldDesc* Field, void* RecBuf, const Sys::Variant& Value,
                              bool IsDatabaseValue) {
  // Both Null and an unassigned variant make the field null; PutDataAsVariant is not called with
  // either from here.
  if (Value.IsNull() || Value.IsEmpty()) {
    SetNull(Field, RecBuf, true);
    SetChanged(Field, RecBuf, true);
    return;
  }
  void* lenPtr;
  uint8_t* dataBuf = GetDataBuf(RecBuf, Field, lenPtr);
  // Len means the longest value for fields with a length word and the slot's width in bytes for
  // the others; the sdtShortInt and sdtByte cases rely on the second meaning.
  const uint16_t len = Field->HasValueLen() ? Field->Length() : static_cast<uint16_t>(Field->Size());
  PutDataAsVariant(dataBuf, lenPtr, Field->DataType(), len, Field->Scale(), Value, IsDatabaseValue);
  // Cleared after the write, so a conversion that raises leaves the null flag as it was.
  SetNull(Field, RecBuf, false);
  SetChanged(Field, RecBuf, true);
}

void TData::PutDataAsVariant(void* DataBuf, void* DataLenPtr, StoreDataType DataType, uint16_t Len, uint16_t Scale,
                             const Sys::Variant& Value, bool IsDatabaseValue) {
  switch (DataType) {
    case sdtString:
    case sdtHeapString:
    case sdtGuid: {
      const Sys::AnsiString s = Value.AsAnsiString();
      // The minimum is taken as int before narrowing. Narrowing first would turn a length of 65537
      // into 1.
      uint16_t n = static_cast<uint16_t>(std::min<int>(s.Length(), Len));
      if (DataType == sdtGuid) n = std::min(n, VMD::GuidTextLength);
      if (DataType == sdtHeapString)
        VMD::ReplaceHeapValue(FStringHeap, DataBuf, s.c_str(), n, true, 1);
      else
        VMD::CopyText(s.c_str(), n, DataBuf, false, 0);
      // Stores the cut length, so that the length word agrees with the characters written.
      VMD::SetLengthWord(DataLenPtr, n);
      return;
    }
    case sdtWideString:
    case sdtHeapWideString: {
      const Sys::WideString s = Value.AsWideString();
      const uint16_t n = static_cast<uint16_t>(std::min<int>(s.Length(), Len));
      if (DataType == sdtHeapWideString)
        VMD::ReplaceHeapValue(FStringHeap, DataBuf, s.c_str(), n, true, 2);
      else
        VMD::CopyText(s.c_str(), n, DataBuf, false, 0);
      VMD::SetLengthWord(DataLenPtr, n);
      return;
    }
    case sdtShortInt:
    case sdtByte: {
      // Len is the slot's width here, and the store below must match it: a 16-bit store into a
      // one-byte slot would overwrite its neighbour.
      Check(Len == 1 || Len == 2);
      const bool isSigned = DataType == sdtShortInt;
      const Sys::Variant& v = Value;
      const int64_t lo = isSigned ? INT8_MIN : 0, hi = isSigned ? INT8_MAX : UINT8_MAX;
      const int64_t x = VMD::IsNumericVariant(v.VType()) ? VMD::CheckedInteger(v, lo, hi) : v.AsInt64();
      // Needed for the kinds that did not pass through CheckedInteger, such as text; the casts
      // below would otherwise drop the upper bits unnoticed.
      if (x < lo || x > hi) Sys::RaiseIntOverflow();
      if (Len == 1)
        VMD::Store<int8_t>(DataBuf, 0, static_cast<int8_t>(x));
      else
        VMD::Store<int16_t>(DataBuf, 0, static_cast<int16_t>(x));
      return;
    }
    case sdtSmallInt:
      VMD::Store<int16_t>(DataBuf, 0, static_cast<int16_t>(VMD::IntegerOf(Value, INT16_MIN, INT16_MAX, false)));
      return;
    case sdtWord:
      VMD::Store<uint16_t>(DataBuf, 0, static_cast<uint16_t>(VMD::IntegerOf(Value, 0, UINT16_MAX, false)));
      return;
    case sdtInteger:
      VMD::Store<int32_t>(DataBuf, 0, static_cast<int32_t>(VMD::IntegerOf(Value, INT32_MIN, INT32_MAX, false)));
      return;
    case sdtLongWord:
      // Texts are read as 64-bit so that the upper half of the range is
      // reachable.
      VMD::Store<uint32_t>(DataBuf, 0, static_cast<uint32_t>(VMD::IntegerOf(Value, 0, UINT32_MAX, true)));
      return;
    case sdtInt64:
      VMD::Store<int64_t>(DataBuf, 0, VMD::IntegerOf(Value, INT64_MIN, INT64_MAX, true));
      return;
    case sdtUInt64: VMD::Store<uint64_t>(DataBuf, 0, VMD::UInt64Of(Value)); return;
    case sdtSingle:
      // Rounding to the scale comes first, in extended precision, and the narrowing last, so the
      // overflow test sees the value that is really stored.
      VMD::Store<float>(DataBuf, 0, VMD::Narrow<float>(VMD::FloatOf(Value, Scale, IsDatabaseValue)));
      return;
    case sdtFloat:
    case sdtCurrency:
      VMD::Store<double>(DataBuf, 0, VMD::Narrow<double>(VMD::FloatOf(Value, Scale, IsDatabaseValue)));
      return;
    // Extended is stored in full, so there is no narrower range to check.
    case sdtExtended: VMD::WriteExtended(DataBuf, VMD::FloatOf(Value, Scale, IsDatabaseValue)); return;
    case sdtBCD: VMD::Store<int64_t>(DataBuf, 0, Value.AsCurrency().Raw()); return;
    case sdtFMTBCD: VMD::Store<Sys::TBcd>(DataBuf, 0, Sys::StrToBcd(Value.AsString())); return;
    case sdtDate:
    case sdtTime:
    case sdtDateTime: {
      // All three date codes take the whole TDateTime value; the class picks the part its field
      // needs, which is why the format is dfDateTime and not the one NativeDateFormat would give.
      const double dt = Value.AsDateTime();
      Class()->PutDateToBuf(DataBuf, &dt, TDateFormat::dfDateTime);
      return;
    }
    case sdtSQLTimeStamp: VMD::Store(DataBuf, 0, Sys::VarToSQLTimeStamp(Value)); return;
    case sdtSQLTimeStampOffset: VMD::Store(DataBuf, 0, Sys::VarToSQLTimeStampOffset(Value)); return;
    case sdtBoolean: {
      const Sys::TVarType vt = Value.VType();
      bool truth;
      // Numbers pass through the integer rounding, so 0.4 counts as 0 and is false, while 0.6
      // becomes 1 and is true. A number beyond the 64-bit range raises an overflow.
      if (VMD::IsNumericVariant(vt))
        truth = VMD::CheckedInteger(Value, INT64_MIN, INT64_MAX) != 0;
      else if (vt == Sys::varBoolean)
        truth = Value.AsBoolean();
      else if (Sys::VarIsStr(Value))
        truth = Sys::StrToBool(Value.AsString());
      else
        VMD::CannotConvert();
      VMD::Store<uint16_t>(DataBuf, 0, truth ? 1 : 0);
      return;
    }
    case sdtBytes:
    case sdtVarBytes: {
      const Sys::TBytes bytes = VMD::ByteArrayOf(Value, Len);
      // An empty array may have no data pointer, and memcpy must not be called with a null one.
      if (bytes.Length() > 0) std::memcpy(DataBuf, bytes.Data(), static_cast<std::size_t>(bytes.Length()));
      VMD::SetLengthWord(DataLenPtr, static_cast<uint16_t>(bytes.Length()));
      return;
    }
    case sdtHeapVarBytes: {
      Check(Value.VType() == (Sys::varArray | Sys::varByte), VMD::SInvalidVType);
      const Sys::TBytes bytes = Sys::VarArrayToBytes(Value);
      // A heap value is one length word long at most.
      if (bytes.Length() > UINT16_MAX) Sys::RaiseIntOverflow();
      // For an empty array the old value is released and the slot becomes null; GetDataAsVariant
      // reads that back as an empty array.
      VMD::ReplaceHeapValue(FStringHeap, DataBuf, bytes.Data(), bytes.Length(), false, 1);
      VMD::SetLengthWord(DataLenPtr, static_cast<uint16_t>(bytes.Length()));
      return;
    }
    case sdtBlob:
    case sdtMemo:
    case sdtWideMemo: {
      auto* blob = static_cast<TBlob*>(ObjectAt(DataBuf));
      // The blob object must already be in the slot. The write goes into that object and leaves
      // the reference in the record unchanged.
      Check(blob != nullptr);
      if (DataType == sdtWideMemo)
        blob->SetAsWideString(Value.AsWideString());
      else
        blob->SetAsAnsiString(Value.AsAnsiString());
      return;
    }
    case sdtVariant: {
      auto* holder = static_cast<TVariantObject*>(ObjectAt(DataBuf));
      Check(holder != nullptr);
      holder->SetValue(Value);
      return;
    }
    default: VMD::CannotConvert();
  }
}

// ------------------------------------------------------------- mapped path

uint8_t* TData::GetFieldBuf(void* RecBuf, const TFieldDesc* FieldDesc, uint16_t& DataLen, bool& IsBlank,
                            bool& NativeBuffer) {
  auto* rec = static_cast<uint8_t*>(RecBuf);
  DataLen = FieldDesc->HasValueLen() ? VMD::Load<uint16_t>(rec, FieldDesc->Offset()) : 0;
  IsBlank = GetNull(FieldDesc, RecBuf);
  // True says that the returned pointer lies inside the record itself and is no separate buffer.
  NativeBuffer = true;
  return rec + FieldDesc->DataOffset();
}

uint8_t* TData::GetMappedFieldBuf(void* RecBuf, const TFieldDesc* FieldDesc, uint16_t& DataLen,
                                  StoreDataType& DataType, bool& IsFixed, bool& IsBlank, bool& NativeBuffer) {
  // These start with the field's stored description; GetMappedDataBuf receives them by reference
  // and may change them along with the buffer it returns.
  DataType = FieldDesc->DataType();
  IsFixed = FieldDesc->Fixed();
  uint8_t* buf = GetFieldBuf(RecBuf, FieldDesc, DataLen, IsBlank, NativeBuffer);
  // A blank field returns a null pointer, so callers must test IsBlank before using the result.
  // Blob references are exempt and are mapped even when the field is null.
  if (IsBlank && !(FieldDesc->IsComplex() && !VMD::IsHeapCode(DataType))) return nullptr;
  return GetMappedDataBuf(FieldDesc, buf, DataLen, DataType, IsFixed, NativeBuffer);
}

uint8_t* TData::GetMappedDataBuf(const TFieldDesc* /*FieldDesc*/, uint8_t* DataBuf, uint16_t& /*DataLen*/,
                                 StoreDataType& /*DataType*/, bool& /*IsFixed*/, bool& /*NativeBuffer*/) {
  // The base class maps nothing. An override that returns another buffer must also set the length,
  // type and fixed flag to suit it, because the callers interpret the data by those values.
  return DataBuf;
}

namespace Detail::VexMemData {

// The in-place twin of a heap code, for buffers that hold values flat.
inline StoreDataType FlatType(StoreDataType dt) noexcept {
  // Reading a flat buffer by its heap code would take the first characters for a reference and
  // follow it, so the code is swapped before GetDataAsVariant sees it.
  switch (dt) {
    case sdtHeapString: return sdtString;
    case sdtHeapWideString: return sdtWideString;
    case sdtHeapVarBytes: return sdtVarBytes;
    default: return dt;
  }
}

}  // namespace Detail::VexMemData

void TData::GetMappedFieldAsVariant(const TFieldDesc* Field, void* RecBuf, Sys::Variant& Value, bool UseRollback,
                                    bool FlatRecBuf) {
  uint16_t len;
  StoreDataType dt;
  bool fixed, blank, native;
  uint8_t* buf = GetMappedFieldBuf(RecBuf, Field, len, dt, fixed, blank, native);
  // Created right after the mapping so that it covers the early return for a blank field and an
  // exception during the conversion as well.
  VMD::TMappedBuffer owner{buf, native};
  if (blank) {
    Value = Sys::Variant::Null();
    return;
  }
  // The type and the fixed flag are the ones the mapping returned, not the field's own; a flat
  // record buffer also has its heap codes replaced.
  GetDataAsVariant(buf, len, FlatRecBuf ? VMD::FlatType(dt) : dt, Field->SubDataType(), fixed, Value, UseRollback);
}

void TData::GetMappedDataAsVariant(const TFieldDesc* Field, uint8_t* DataBuf, uint16_t DataLen, Sys::Variant& Value,
                                   bool UseRollback, bool FlatRecBuf) {
  StoreDataType dt = Field->DataType();
  bool fixed = Field->Fixed();
  // Must start as true, because the base GetMappedDataBuf leaves it untouched; an override changes
  // it when it returns a buffer of its own.
  bool native = true;
  // There is no null test on this path, so the caller must know that DataBuf holds a value.
  // DataLen is this method's own copy, and the mapping may change it without effect on the caller.
  uint8_t* buf = GetMappedDataBuf(Field, DataBuf, DataLen, dt, fixed, native);
  VMD::TMappedBuffer owner{buf, native};
  GetDataAsVariant(buf, DataLen, FlatRecBuf ? VMD::FlatType(dt) : dt, Field->SubDataType(), fixed, Value, UseRollback);
}

}  // namespace Ferrin
