// The platform's Variant: a 16-byte tagged value whose all-zero bit pattern
// is Empty, so zero-filled storage holds valid Empty Variants.
//
// Layout (TVarData): the 16-bit type code, three reserved words, then one
// 8-byte payload. Strings are held as the raw handles of Sys::String,
// WideString and AnsiString; interfaces keep one reference; arrays and
// custom types point at blocks the Variant owns; a by-reference Variant
// carries an address it does not own. Copying and clearing go through
// VarCopy/VarClear (and the class's special members), which know every kind.
#pragma once

#include <compare>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "Sys.DateUtils.h"
#include "Sys.Exceptions.h"
#include "Sys.Numbers.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Sys {

// ---------------------------------------------------------------- type codes

using TVarType = uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varDispatch = 0x0009;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;  // array elements only
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varDecimal = 0x000E;  // recognised, never produced
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varString = 0x0100;   // AnsiString
inline constexpr TVarType varUString = 0x0102;  // String
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByRef = 0x4000;
// Custom types are handed out from here upwards (see Sys.CustomVariants.h).
inline constexpr TVarType varFirstCustom = 0x010F;

// ------------------------------------------------------------------- errors

SYS_EXCEPTION(EVariantInvalidOpError, EVariantError)
SYS_EXCEPTION(EVariantTypeCastError, EVariantError)
SYS_EXCEPTION(EVariantOverflowError, EVariantError)
SYS_EXCEPTION(EVariantInvalidArgError, EVariantError)
SYS_EXCEPTION(EVariantBadVarTypeError, EVariantError)
SYS_EXCEPTION(EVariantBadIndexError, EVariantError)
SYS_EXCEPTION(EVariantArrayCreateError, EVariantError)

namespace Msg {
inline constexpr const char16_t* SInvalidVarCast = u"Invalid variant type conversion";
inline constexpr const char16_t* SInvalidVarOp = u"Invalid variant operation";
inline constexpr const char16_t* SVarTypeCouldNotConvert = u"Could not convert variant of type (%s) into type (%s)";
inline constexpr const char16_t* SVarTypeConvertOverflow = u"Overflow while converting variant of type (%s) into type (%s)";
inline constexpr const char16_t* SVarInvalid = u"Invalid argument";
inline constexpr const char16_t* SVarBadType = u"Invalid variant type";
inline constexpr const char16_t* SVarArrayBounds = u"Variant or safe array index out of bounds";
inline constexpr const char16_t* SVarArrayCreate = u"Error creating variant or safe array";
inline constexpr const char16_t* SVarTypeTooManyCustom = u"Too many custom variant types have been registered";
}  // namespace Msg

[[noreturn]] void VarCastError();
[[noreturn]] void VarCastError(TVarType source, TVarType dest);
[[noreturn]] void VarOverflowError(TVarType source, TVarType dest);
[[noreturn]] void VarInvalidOp();
[[noreturn]] void VarBadTypeError();

// ------------------------------------------------------------------- layout

struct TVarArrayBound {
  int32_t ElementCount;
  int32_t LowBound;
};

namespace Detail {
class TVarArrayBlock;
}

// The raw 16 bytes. Custom variant types and the value layer read and write
// it directly; whoever sets a payload owns what it references.
struct TVarData {
  TVarType VType;
  uint16_t Reserved1;
  uint16_t Reserved2;
  uint16_t Reserved3;
  union {
    int16_t VSmallInt;
    int32_t VInteger;
    float VSingle;
    double VDouble;
    int64_t VCurrency;  // value * 10,000
    double VDate;
    void* VOleStr;  // WideString handle
    int32_t VError;
    uint16_t VBoolean;  // 0 False, 0xFFFF True
    IInterface* VUnknown;
    IInterface* VDispatch;
    int8_t VShortInt;
    uint8_t VByte;
    uint16_t VWord;
    uint32_t VLongWord;
    int64_t VInt64;
    uint64_t VUInt64;
    void* VString;   // AnsiString handle
    void* VUString;  // String handle
    Detail::TVarArrayBlock* VArray;
    void* VPointer;  // by-reference address, or a custom type's block
    void* VAny;
  };
};
static_assert(sizeof(TVarData) == 16, "a Variant is 16 bytes");

// -------------------------------------------------------------------- Variant

class Variant {
 public:
  Variant() noexcept : FData{} {}
  Variant(const Variant& o);
  Variant(Variant&& o) noexcept : FData(o.FData) { o.FData = TVarData{}; }
  ~Variant();
  Variant& operator=(const Variant& o);
  Variant& operator=(Variant&& o) noexcept;

  // Values. Booleans, every integer width and both float widths keep their
  // own type code; Extended becomes varDouble.
  Variant(bool v) noexcept;
  Variant(int8_t v) noexcept;
  Variant(uint8_t v) noexcept;
  Variant(int16_t v) noexcept;
  Variant(uint16_t v) noexcept;
  Variant(int32_t v) noexcept;
  Variant(uint32_t v) noexcept;
  Variant(long v) noexcept;
  Variant(unsigned long v) noexcept;
  Variant(long long v) noexcept;
  Variant(unsigned long long v) noexcept;
  Variant(float v) noexcept;
  Variant(double v) noexcept;
  Variant(long double v);  // narrowed to double; EOverflow when it does not fit
  Variant(Currency v) noexcept;
  Variant(TDateTime v) noexcept;  // TDate and TTime too
  Variant(const String& v) noexcept;
  Variant(const char16_t* v);
  Variant(const WideString& v) noexcept;
  Variant(const AnsiString& v) noexcept;
  // varUnknown holding one reference (a null interface is allowed).
  Variant(IInterface* v) noexcept;
  template <class T>
  Variant(const Ref<T>& v) noexcept : Variant(static_cast<IInterface*>(v.Get())) {}
  // No Variant from narrow text or from other pointers: they would silently
  // become Booleans.
  Variant(const char*) = delete;
  template <class T>
  Variant(T*) = delete;

  static Variant Null() noexcept;
  // The bare by-reference Variant (type varByRef) carrying an address it
  // does not own; the form object references travel in.
  static Variant FromPointer(const void* p) noexcept;
  static Variant FromError(int32_t code) noexcept;
  // A by-reference Variant pointing at another Variant, which must outlive
  // it; conversions and comparisons read the target.
  static Variant RefTo(const Variant& target) noexcept;

  // ---- the raw view ----
  TVarType VType() const noexcept { return FData.VType; }
  const TVarData& Data() const noexcept { return FData; }
  // Writable raw access for custom types and storage code: the caller keeps
  // the ownership rules of the layout above.
  TVarData& RawData() noexcept { return FData; }
  static Variant& FromData(TVarData& d) noexcept { return reinterpret_cast<Variant&>(d); }
  static const Variant& FromData(const TVarData& d) noexcept { return reinterpret_cast<const Variant&>(d); }

  bool IsEmpty() const noexcept { return FData.VType == varEmpty; }
  bool IsNull() const noexcept { return FData.VType == varNull; }
  // Empties the value; the kinds that own nothing skip the call.
  void Clear() noexcept {
    if (OwnsNothing(FData.VType))
      FData = TVarData{};
    else
      ClearOwned();
  }
  // Whether a value of type T holds nothing to free or share (Empty, Null,
  // the numbers, dates, Booleans and error codes): its bits copy as they are.
  static constexpr bool OwnsNothing(TVarType T) noexcept {
    constexpr uint32_t plain = 0xFFu | (1u << varError) | (1u << varBoolean) | (0x3Fu << varShortInt);
    return T <= varUInt64 && ((plain >> T) & 1u) != 0;
  }

  // ---- conversions (the platform's implicit Variant casts) ----
  // Integers round floats half to even, parse strings, raise
  // EVariantOverflowError outside the target's range and
  // EVariantTypeCastError for Null and for what does not convert.
  bool AsBoolean() const;
  int8_t AsShortInt() const;
  uint8_t AsByte() const;
  int16_t AsSmallInt() const;
  uint16_t AsWord() const;
  int32_t AsInteger() const;
  uint32_t AsLongWord() const;
  int64_t AsInt64() const;
  uint64_t AsUInt64() const;
  float AsSingle() const;
  double AsDouble() const;
  Extended AsExtended() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  String AsString() const;
  WideString AsWideString() const;
  AnsiString AsAnsiString() const;
  // varUnknown / varDispatch (Empty gives nil).
  Ref<IInterface> AsInterface() const;
  // The address of a by-reference Variant (Empty and Null give nil).
  void* AsPointer() const;

  // ---- operators (the platform's Variant arithmetic and comparison) ----
  friend Variant operator+(const Variant& a, const Variant& b);
  friend Variant operator-(const Variant& a, const Variant& b);
  friend Variant operator*(const Variant& a, const Variant& b);
  friend Variant operator/(const Variant& a, const Variant& b);
  friend Variant operator%(const Variant& a, const Variant& b);
  Variant operator-() const;
  friend bool operator==(const Variant& a, const Variant& b);
  friend bool operator<(const Variant& a, const Variant& b);
  friend bool operator<=(const Variant& a, const Variant& b);
  friend bool operator>(const Variant& a, const Variant& b);
  friend bool operator>=(const Variant& a, const Variant& b);

 private:
  void ClearOwned() noexcept;
  TVarData FData;
};
static_assert(sizeof(Variant) == 16, "a Variant is 16 bytes");

using OleVariant = Variant;

inline Variant Null() noexcept { return Variant::Null(); }
inline Variant Unassigned() noexcept { return Variant(); }

// ---------------------------------------------------------------- queries

inline TVarType VarType(const Variant& v) noexcept { return v.VType(); }
inline bool VarIsEmpty(const Variant& v) noexcept { return v.VType() == varEmpty; }
inline bool VarIsNull(const Variant& v) noexcept { return v.VType() == varNull; }
inline bool VarIsArray(const Variant& v) noexcept { return (v.VType() & varArray) != 0; }
inline bool VarIsByRef(const Variant& v) noexcept { return (v.VType() & varByRef) != 0; }
// Empty, a nil interface, or a custom value its type calls clear.
bool VarIsClear(const Variant& v);
bool VarIsStr(const Variant& v) noexcept;       // varOleStr, varString, varUString
bool VarIsOrdinal(const Variant& v) noexcept;   // the integer kinds and Boolean
bool VarIsFloat(const Variant& v) noexcept;     // Single, Double, Date, Currency
bool VarIsNumeric(const Variant& v) noexcept;   // ordinal or float
bool VarIsCustom(const Variant& v) noexcept;
// The base type (flags removed) equals t.
inline bool VarIsType(const Variant& v, TVarType t) noexcept { return (v.VType() & varTypeMask) == t; }
// The type's name: "Integer", "UnicodeString", a custom type's class name...
String VarTypeAsText(TVarType t);

// ----------------------------------------------------------- copy, convert

void VarClear(Variant& v) noexcept;
void VarCopy(Variant& dest, const Variant& source);
// The platform's cast: raises as the As* conversions do. A custom target or
// source type runs its Cast or CastTo hook.
Variant VarAsType(const Variant& v, TVarType varType);
void VarCast(Variant& dest, const Variant& source, TVarType varType);
// Text of any convertible Variant; Null gives the empty text.
String VarToStr(const Variant& v);
String VarToStrDef(const Variant& v, const String& def);

// --------------------------------------------------------- operations

enum class TVarOp : uint8_t {
  opAdd,
  opSubtract,
  opMultiply,
  opDivide,
  opIntDivide,
  opModulus,
  opShiftLeft,
  opShiftRight,
  opAnd,
  opOr,
  opXor,
  opCompare,
  opNegate,
  opNot,
  opCmpEQ,
  opCmpNE,
  opCmpLT,
  opCmpLE,
  opCmpGT,
  opCmpGE,
};

enum class TVariantRelationship : uint8_t { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

// Arithmetic: Null in gives Null out; strings add as text when both are
// text and otherwise take part as numbers; integer results widen to Int64
// when they leave 32 bits; Currency and Date keep their kind where the
// platform keeps it. Errors raise EVariantInvalidOpError (incompatible
// kinds), EVariantTypeCastError (text that is no number), EVariantOverflowError,
// EDivByZero / EZeroDivide.
Variant VarBinaryOp(const Variant& a, const Variant& b, TVarOp op);
Variant VarUnaryOp(const Variant& a, TVarOp op);
inline Variant VarIntDiv(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::opIntDivide); }
inline Variant VarAnd(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::opAnd); }
inline Variant VarOr(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::opOr); }
inline Variant VarXor(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::opXor); }
inline Variant VarNot(const Variant& a) { return VarUnaryOp(a, TVarOp::opNot); }

// Comparison: Null equals Null and sorts before every other value; Empty
// compares as 0 or the empty text; text against a number compares as
// numbers; two texts compare ordinally. Interfaces and by-reference Variants
// compare equal by address only.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
bool VarCompareOp(const Variant& a, const Variant& b, TVarOp op);
// Equality that never raises for mixed kinds: False where the comparison
// would raise.
bool VarSameValue(const Variant& a, const Variant& b);

// ------------------------------------------------------------------ arrays

// Bounds come in (low, high) pairs, one pair per dimension. Element types:
// the integer and float kinds, Boolean, Currency, Date, OleStr, Variant,
// Unknown and Dispatch. New elements are zero (Empty, empty text, nil).
Variant VarArrayCreate(std::span<const int32_t> bounds, TVarType elementType);
Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elementType);
// A one-dimensional array of Variants, bounds 0 .. n - 1.
Variant VarArrayOf(std::initializer_list<Variant> values);
Variant VarArrayOf(std::span<const Variant> values);
// A one-dimensional varByte array, bounds 0 .. n - 1.
Variant VarByteArrayOf(const void* data, std::size_t size);
Variant VarByteArrayOf(const TBytes& bytes);
// The bytes of a one-dimensional array of byte-sized elements.
TBytes VarArrayToBytes(const Variant& v);

int VarArrayDimCount(const Variant& v);
int32_t VarArrayLowBound(const Variant& v, int dim);   // dim counts from 1
int32_t VarArrayHighBound(const Variant& v, int dim);
int32_t VarArrayElementCount(const Variant& v);  // of all dimensions together
TVarType VarArrayElementType(const Variant& v);
// Bytes one element takes in the element data.
int32_t VarArrayElementSize(const Variant& v);
// The element data, laid out with the first index varying fastest. Valid as
// long as the Variant holds the same array.
void* VarArrayLock(Variant& v);
const void* VarArrayData(const Variant& v);
void VarArrayUnlock(Variant& v);
// Elements by index (one per dimension); out of bounds raises
// EVariantBadIndexError. Put converts the value to the element type.
Variant VarArrayGet(const Variant& v, std::initializer_list<int32_t> indices);
void VarArrayPut(Variant& v, const Variant& value, std::initializer_list<int32_t> indices);

}  // namespace Sys
