// The vocabulary of the database layer: field types with their names, field
// kinds, data-set states, data events, bookmark flags, record-read modes and
// the other small enumerations every data set, field and data link shares,
// plus EDatabaseError and the layer's message texts.
//
// Kept apart from Data.DB.h so that code which only names a field type (the
// providers' type maps, the record store's field descriptors) does not pull
// in the data-set classes.
#pragma once

#include <cstdint>

#include "Sys.Exceptions.h"
#include "Sys.Object.h"

namespace Data {

// The platform's field types in the platform's order; the numeric values are
// part of the protocol (type maps store them). Two further codes outside the
// list belong to the record store: ftStoreTimeStampOffset (99) and ftStoreXml
// (101); an enum class holds them without a name in the list.
enum class TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd,
  ftFixedWideChar,
  ftWideMemo,
  ftOraTimeStamp,
  ftOraInterval,
  ftLongWord,
  ftShortint,
  ftByte,
  ftExtended,
  ftConnection,
  ftParams,
  ftStream,
  ftTimeStampOffset,
  ftObject,
  ftSingle,
};

// Number of types in the platform's list (ftUnknown .. ftSingle).
inline constexpr int FieldTypeCount = static_cast<int>(TFieldType::ftSingle) + 1;
// The record store's time stamp with offset, mapped to the platform's
// time-stamp-with-offset field class.
inline constexpr TFieldType ftStoreTimeStampOffset = static_cast<TFieldType>(99);
// The record store's XML field: a blob field of its own type code.
inline constexpr TFieldType ftStoreXml = static_cast<TFieldType>(101);

// "ftADT" for ftADT; a code outside the list gives its number as text.
Sys::String FieldTypeName(TFieldType t);
// True for the types of the platform's list.
constexpr bool IsListedFieldType(TFieldType t) noexcept { return static_cast<int>(t) < FieldTypeCount; }
// The blob types (read and written through blob streams).
bool IsBlobFieldType(TFieldType t) noexcept;

enum class TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

enum class TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

// Name of a state ("dsBrowse"), for messages and test output.
Sys::String DataSetStateName(TDataSetState s);

enum class TDataEvent : uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl,
  deParentScroll,
  deConnectChange,
  deReconcileError,
  deDisabledStateChange,
};

enum class TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum class TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum class TGetResult : uint8_t { grOK, grBOF, grEOF, grError };

enum class TResyncModeItem : uint8_t { rmExact, rmCenter };
using TResyncMode = Sys::TSet<TResyncModeItem, 2>;

enum class TLocateOption : uint8_t { loCaseInsensitive, loPartialKey };
using TLocateOptions = Sys::TSet<TLocateOption, 2>;

enum class TFilterOption : uint8_t { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = Sys::TSet<TFilterOption, 2>;

enum class TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

enum class TUpdateStatus : uint8_t { usUnmodified, usModified, usInserted, usDeleted };
enum class TUpdateRecordType : uint8_t { rtModified, rtInserted, rtDeleted, rtUnmodified };
using TUpdateRecordTypes = Sys::TSet<TUpdateRecordType, 4>;

enum class TFieldAttribute : uint8_t { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = Sys::TSet<TFieldAttribute, 6>;

// Cached updates: the kind of a pending change and what an update handler
// did with it.
enum class TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };
enum class TUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

// What an error handler of an editing operation asks for.
enum class TDataAction : uint8_t { daFail, daAbort, daRetry };

// ------------------------------------------------------------- errors

// The layer's error. Raised through DatabaseError, which prefixes the name
// of the component concerned ("Customers: Field 'X' not found").
class EDatabaseError : public Sys::Exception {
  SYS_CLASS(EDatabaseError, Sys::Exception)
 public:
  using Sys::Exception::Exception;
};

// Raises EDatabaseError with Message, prefixed "Name: " when a component
// name is given and not empty.
[[noreturn]] void DatabaseError(const Sys::String& Message, const Sys::String& ComponentName = Sys::String());
template <class... A>
[[noreturn]] void DatabaseErrorFmt(const Sys::String& Fmt, const Sys::String& ComponentName, const A&... Args) {
  DatabaseError(Sys::Format(Fmt, Args...), ComponentName);
}

// The silent abort: raises EAbort, which error displays ignore.
[[noreturn]] void Abort();

// The layer's fixed texts, kept in one place.
namespace Msg {
inline constexpr const char16_t* SFieldNotFound = u"Field '%s' not found";
inline constexpr const char16_t* SFieldAccessError = u"Cannot access field '%s' as type %s";
inline constexpr const char16_t* SFieldRangeError = u"%g is not a valid value for field '%s'. The allowed range is %g to %g";
inline constexpr const char16_t* SInvalidIntegerValue = u"'%s' is not a valid integer value for field '%s'";
inline constexpr const char16_t* SInvalidFloatValue = u"'%s' is not a valid floating point value for field '%s'";
inline constexpr const char16_t* SInvalidBoolValue = u"'%s' is not a valid boolean value for field '%s'";
inline constexpr const char16_t* SFieldReadOnly = u"Field '%s' cannot be modified";
inline constexpr const char16_t* SFieldRequired = u"Field '%s' must have a value";
inline constexpr const char16_t* SNotEditing = u"Dataset not in edit or insert mode";
inline constexpr const char16_t* SDataSetClosed = u"Cannot perform this operation on a closed dataset";
inline constexpr const char16_t* SDataSetOpen = u"Cannot perform this operation on an open dataset";
inline constexpr const char16_t* SDataSetEmpty = u"Cannot perform this operation on an empty dataset";
inline constexpr const char16_t* SDataSetReadOnly = u"Cannot modify a read-only dataset";
inline constexpr const char16_t* SRecordNotFound = u"Record not found";
inline constexpr const char16_t* SDataSetUnidirectional = u"Operation not allowed on a unidirectional dataset";
inline constexpr const char16_t* SDataSetMissing = u"Field '%s' has no dataset";
inline constexpr const char16_t* SDuplicateFieldName = u"Duplicate field name '%s'";
inline constexpr const char16_t* SFieldIndexError = u"Field index out of range";
inline constexpr const char16_t* SUnknownFieldType = u"Field '%s' is of an unknown type";
inline constexpr const char16_t* SFieldNameMissing = u"Field name missing";
inline constexpr const char16_t* SCircularDataLink = u"Circular datalinks are not allowed";
inline constexpr const char16_t* SDataTypeNotSupported = u"Data type is not supported";
inline constexpr const char16_t* SLookupInfoError = u"Lookup information for field '%s' is incomplete";
inline constexpr const char16_t* SFieldSizeMismatch = u"Size mismatch for field '%s', expecting: %d actual: %d";
inline constexpr const char16_t* SFieldTypeMismatch = u"Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char16_t* SInvalidFieldSize = u"Invalid field size";
inline constexpr const char16_t* SNotBrowsing = u"Dataset not in browse mode";
inline constexpr const char16_t* SOperationAborted = u"Operation aborted";
inline constexpr const char16_t* SBcdOverflow = u"BCD overflow";
}  // namespace Msg

}  // namespace Data
