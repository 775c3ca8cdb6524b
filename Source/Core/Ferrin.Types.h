// The vocabulary shared by the whole library: state and event enumerations,
// the data type code with its display names, two dynamic array types, and
// the custom Variant type through which application code hands GUIDs to the
// library.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Sys.Object.h"

namespace Sys {
class Variant;
class TCustomVariantType;
struct TGUID;
using TVarType = uint16_t;
}  // namespace Sys

namespace Ferrin {

enum class TLoadState : uint8_t { lsNone, lsInit, lsLoaded };
enum class TUpdateState : uint8_t { usNone, usModified, usStored };
enum class TEntityState : uint8_t { esNormal, esLoaded, esNew, esDeleted, esDestroyed };
enum class TEntityAttributeState : uint8_t { easNormal, easReadOnly, easModified };
// What the database holds in the column an instance's member stands for,
// where the member cannot show it (the in-memory calculator's judge of a
// row's members, TStoredColumnJudge): as the member shows it, a NULL (a
// plain object's member that cannot hold null shows one as its type's
// empty value), or an empty text (a storage that keeps an empty text and
// null alike reads one as null).
enum class TStoredColumn : uint8_t { scAsShown, scNull, scEmptyText };
// The sixth value keeps its historical spelling with the prefix e.
enum class TEntityEvent : uint8_t { eeLoaded, eeAttached, eeAdded, eeModified, eeDeleted, eCanceled, eeDestroyed };
enum class TCollectionEvent : uint8_t { ceLoaded, ceReset, ceModified, ceClosed };
enum class TContextEvent : uint8_t { ceConnected, ceDisconnected, ceDestroyed, ceModelChanged, ceModelDestroyed };

// The events a connection sends: the subrange ceConnected .. ceModelChanged
// of TContextEvent (ceModelDestroyed is not one of them).
using TConnectionEvent = TContextEvent;
inline constexpr TConnectionEvent ConnectionEventLow = TContextEvent::ceConnected;
inline constexpr TConnectionEvent ConnectionEventHigh = TContextEvent::ceModelChanged;
constexpr bool IsConnectionEvent(TContextEvent e) noexcept {
  return e >= ConnectionEventLow && e <= ConnectionEventHigh;
}

using TUpdateStates = Sys::TSet<TUpdateState>;
using TEntityStates = Sys::TSet<TEntityState>;
using TStringArray = std::vector<Sys::String>;
using TPointerArray = std::vector<void*>;

// Names the type of a value throughout the library; 0..33 are defined.
using DataTypeCode = uint16_t;

// The defined codes by name.
namespace DataTypes {
inline constexpr DataTypeCode Unknown = 0, Boolean = 1, Byte = 2, Word = 3, LongWord = 4, UInt64 = 5,
                              ShortInt = 6, SmallInt = 7, Integer = 8, Int64 = 9, Single = 10, Double = 11,
                              Extended = 12, Currency = 13, BCD = 14, Date = 15, Time = 16, DateTime = 17,
                              TimeStamp = 18, String = 19, AnsiString = 20, WideString = 21, Memo = 22,
                              AnsiMemo = 23, WideMemo = 24, Bytes = 25, Blob = 26, Guid = 27, Xml = 28,
                              Variant = 29, Cursor = 30, Pointer = 31, Object = 32, Interface = 33;
inline constexpr DataTypeCode Count = 34;
}  // namespace DataTypes

// A length, precision, scale or bound that was not given.
inline constexpr int32_t NotGiven = -2147483647;

// Display names indexed by code. No bound check: callers that may meet a
// code above 33 test the bound and print their own substitute.
inline constexpr std::array<const char16_t*, DataTypes::Count> DataTypeNames = {
    u"Unknown",  u"Boolean",   u"Byte",       u"Word",     u"LongWord", u"UInt64",   u"ShortInt",
    u"SmallInt", u"Integer",   u"Int64",      u"Single",   u"Double",   u"Extended", u"Currency",
    u"BCD",      u"Date",      u"Time",       u"DateTime", u"TimeStamp", u"String",  u"AnsiString",
    u"WideString", u"Memo",    u"AnsiMemo",   u"WideMemo", u"Bytes",    u"Blob",     u"Guid",
    u"Xml",      u"Variant",   u"Cursor",     u"Pointer",  u"Object",   u"Interface"};

// ------------------------------------------------------- GUID Variant type

// A GUID Variant has the registered type code and a data word pointing at
// a 16-byte block of its own holding the GUID. Casting text to GUIDVarType()
// parses the braced form; casting a GUID Variant to text gives the braced
// upper-case form. Only equality comparisons are supported.

// The one instance, alive between InitGUIDVariantType and
// FinalGUIDVariantType (unit start-up and shut-down); nil otherwise.
Sys::TCustomVariantType* GUIDVariantType() noexcept;
// Its type code; 0 while the type is not registered.
Sys::TVarType GUIDVarType() noexcept;
// The type code without the by-reference and array flags is GUIDVarType().
bool IsGUIDVariant(const Sys::Variant& v) noexcept;
// Empty or Null give the all-zero GUID, a GUID Variant its GUID, a text
// Variant is parsed (malformed text raises EConvertError); any other type
// raises EVariantError "Invalid variant type conversion".
void VariantToGUID(const Sys::Variant& v, Sys::TGUID& g);

void InitGUIDVariantType();
void FinalGUIDVariantType() noexcept;

}  // namespace Ferrin
