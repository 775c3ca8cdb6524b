// Names of the field types and data-set states, and the raising of the
// layer's errors.
#include "Data.DB.Types.h"

#include <iterator>

#include "Sys.Format.h"

namespace Data {

namespace {

// Indexed by the numeric value of TFieldType, so the names must stand in enumerator order. The
// fixed bound rejects a surplus name, but a missing one would leave a null pointer at the end.
constexpr const char16_t* kFieldTypeNames[FieldTypeCount] = {
    u"ftUnknown",     u"ftString",      u"ftSmallint",      u"ftInteger",    u"ftWord",
    u"ftBoolean",     u"ftFloat",       u"ftCurrency",      u"ftBCD",        u"ftDate",
    u"ftTime",        u"ftDateTime",    u"ftBytes",         u"ftVarBytes",   u"ftAutoInc",
    u"ftBlob",        u"ftMemo",        u"ftGraphic",       u"ftFmtMemo",    u"ftParadoxOle",
    u"ftDBaseOle",    u"ftTypedBinary", u"ftCursor",        u"ftFixedChar",  u"ftWideString",
    u"ftLargeint",    u"ftADT",         u"ftArray",         u"ftReference",  u"ftDataSet",
    u"ftOraBlob",     u"ftOraClob",     u"ftVariant",       u"ftInterface",  u"ftIDispatch",
    u"ftGuid",        u"ftTimeStamp",   u"ftFMTBcd",        u"ftFixedWideChar", u"ftWideMemo",
    u"ftOraTimeStamp", u"ftOraInterval", u"ftLongWord",     u"ftShortint",   u"ftByte",
    u"ftExtended",    u"ftConnection",  u"ftParams",        u"ftStream",     u"ftTimeStampOffset",
    u"ftObject",      u"ftSingle",
};

// The bound is left to the initialisers so that the assertion below can compare the real number of
// names with the enumeration.
constexpr const char16_t* kStateNames[] = {
    u"dsInactive", u"dsBrowse",   u"dsEdit",     u"dsInsert",     u"dsSetKey",
    u"dsCalcFields", u"dsFilter", u"dsNewValue", u"dsOldValue",   u"dsCurValue",
    u"dsBlockRead", u"dsInternalCalc", u"dsOpening",
};
// dsOpening is 12, so 13 names are required. This checks the count, not the order, and a state
// added after dsOpening must replace it here.
static_assert(std::size(kStateNames) == static_cast<std::size_t>(TDataSetState::dsOpening) + 1,
              "one name per data-set state");

}  // namespace

Sys::String FieldTypeName(TFieldType t) {
  // The range test keeps the store's codes off the table: ftSingle (51) is the last index, so
  // ftStoreXml falls through and yields "101".
  if (IsListedFieldType(t)) return Sys::String(kFieldTypeNames[static_cast<int>(t)]);
  return Sys::IntToStr(static_cast<int>(t));
}

// ftStoreXml lies outside the enumerator list and is matched in the default branch;
// ftStoreTimeStampOffset also lands there and gives false.
bool IsBlobFieldType(TFieldType t) noexcept {
  switch (t) {
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftOraBlob:
    case TFieldType::ftOraClob:
    case TFieldType::ftWideMemo:
      return true;
    default:
      return t == ftStoreXml;
  }
}

// Indexes without a range test, so s must be a declared state.
Sys::String DataSetStateName(TDataSetState s) { return Sys::String(kStateNames[static_cast<int>(s)]); }

void DatabaseError(const Sys::String& Message, const Sys::String& ComponentName) {
  // An empty name must skip the prefix, or the text would begin with ": ".
  if (ComponentName.IsEmpty()) throw EDatabaseError(Message);
  throw EDatabaseError(ComponentName + u": " + Message);
}

// Bypasses DatabaseError, so a handler for EDatabaseError does not catch it.
void Abort() { throw Sys::EAbort(Msg::SOperationAborted); }

}  // namespace Data
