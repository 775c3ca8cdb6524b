// The type-identity table and the data type lookup of the metadata model's
// member scan.
#include "Ferrin.Utils.TypeMap.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "Ferrin.ComplexData.h"
#include "Ferrin.Dictionary.h"
#include "Ferrin.NullableTypes.h"
#include "Sys.DateUtils.h"
#include "Sys.Exceptions.h"
#include "Sys.FmtBcd.h"
#include "Sys.Guid.h"
#include "Sys.Numbers.h"
#include "Sys.Rtti.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Strings.h"

namespace Ferrin::Detail::TypeMap {

struct TTypeCode {
  Sys::PTypeInfo Type;
  DataTypeCode Code;
};

// The table's entries, in the order it lists them.
constexpr TTypeCode TypeCodes[] = {
    {Sys::TypeInfo<uint8_t>(), DataTypes::Byte},
    {Sys::TypeInfo<int8_t>(), DataTypes::ShortInt},
    {Sys::TypeInfo<int16_t>(), DataTypes::SmallInt},
    {Sys::TypeInfo<int32_t>(), DataTypes::Integer},
    {Sys::TypeInfo<int64_t>(), DataTypes::Int64},
    {Sys::TypeInfo<uint16_t>(), DataTypes::Word},
    {Sys::TypeInfo<uint32_t>(), DataTypes::LongWord},
    {Sys::TypeInfo<uint64_t>(), DataTypes::UInt64},
    {Sys::TypeInfo<Sys::Real>(), DataTypes::Double},
    {Sys::TypeInfo<float>(), DataTypes::Single},
    {Sys::TypeInfo<double>(), DataTypes::Double},
    {Sys::TypeInfo<Sys::Extended>(), DataTypes::Extended},
    {Sys::TypeInfo<bool>(), DataTypes::Boolean},
    {Sys::TypeInfo<Sys::String>(), DataTypes::String},
    {Sys::TypeInfo<Sys::AnsiString>(), DataTypes::AnsiString},
    {Sys::TypeInfo<Sys::WideString>(), DataTypes::WideString},
    {Sys::TypeInfo<Sys::TDate>(), DataTypes::Date},
    {Sys::TypeInfo<Sys::TTime>(), DataTypes::Time},
    {Sys::TypeInfo<Sys::TDateTime>(), DataTypes::DateTime},
    {Sys::TypeInfo<Sys::TSQLTimeStamp>(), DataTypes::TimeStamp},
    {Sys::TypeInfo<Sys::Currency>(), DataTypes::Currency},
    {Sys::TypeInfo<Sys::TBcd>(), DataTypes::BCD},
    {Sys::TypeInfo<Sys::TGUID>(), DataTypes::Guid},
    {Sys::TypeInfo<Sys::TBytes>(), DataTypes::Bytes},
    {Sys::TypeInfo<TBlobData>(), DataTypes::Blob},
    {Sys::TypeInfo<TMemoData>(), DataTypes::Memo},
    {Sys::TypeInfo<TAnsiMemoData>(), DataTypes::AnsiMemo},
    {Sys::TypeInfo<TWideMemoData>(), DataTypes::WideMemo},
    {Sys::TypeInfo<TXMLData>(), DataTypes::Xml},
};

// The code of each kind, indexed by Sys::TTypeKind; kinds without a
// matching value type (enumerations, sets, records, arrays, pointers and
// the like) are Unknown.
constexpr DataTypeCode KindCodes[] = {
    DataTypes::Unknown,     // tkUnknown
    DataTypes::Integer,     // tkInteger
    DataTypes::String,      // tkChar
    DataTypes::Unknown,     // tkEnumeration
    DataTypes::Double,      // tkFloat
    DataTypes::String,      // tkString
    DataTypes::Unknown,     // tkSet
    DataTypes::Object,      // tkClass
    DataTypes::Unknown,     // tkMethod
    DataTypes::WideString,  // tkWChar
    DataTypes::AnsiString,  // tkLString
    DataTypes::WideString,  // tkWString
    DataTypes::Variant,     // tkVariant
    DataTypes::Unknown,     // tkArray
    DataTypes::Unknown,     // tkRecord
    DataTypes::Interface,   // tkInterface
    DataTypes::Int64,       // tkInt64
    DataTypes::Unknown,     // tkDynArray
    DataTypes::String,      // tkUString
    DataTypes::Unknown,     // tkClassRef
    DataTypes::Unknown,     // tkPointer
    DataTypes::Unknown,     // tkProcedure
    DataTypes::Unknown,     // tkMRecord
};
static_assert(std::size(KindCodes) == static_cast<std::size_t>(Sys::TTypeKind::tkMRecord) + 1);

constexpr const char16_t* SMapsNotBuilt = u"The type maps are not built";

// Built at start-up, read-only until shut-down.
TIntDictionary* GTypeInfoDataTypes = nullptr;

}  // namespace Ferrin::Detail::TypeMap

namespace Ferrin {

TIntDictionary* TypeInfoDataTypes() noexcept { return Detail::TypeMap::GTypeInfoDataTypes; }

void InitTypeInfoDataTypeMap() {
  if (Detail::TypeMap::GTypeInfoDataTypes) return;
  auto* map = Sys::Make<TIntDictionary>();
  try {
    for (const Detail::TypeMap::TTypeCode& e : Detail::TypeMap::TypeCodes) map->Add(e.Type, e.Code);
  } catch (...) {
    map->Free();
    throw;
  }
  Detail::TypeMap::GTypeInfoDataTypes = map;
}

void FinalTypeInfoDataTypeMap() noexcept { Sys::FreeAndNil(Detail::TypeMap::GTypeInfoDataTypes); }

DataTypeCode GetRttiDataType(const Sys::TRttiType* RttiType) {
  if (!RttiType) return DataTypes::Unknown;
  const TIntDictionary* plain = Detail::TypeMap::GTypeInfoDataTypes;
  const TIntDictionary* nullable = NullableDataTypes();
  // Without the tables every date or record member would quietly fall back
  // on its kind.
  SYS_ASSERT_UNIT("Ferrin.Utils", plain && nullable, Detail::TypeMap::SMapsNotBuilt);
  int32_t code;
  if (plain->TryGetValue(RttiType->Handle(), code) || nullable->TryGetValue(RttiType->Handle(), code))
    return static_cast<DataTypeCode>(code);
  return TypeKindToDataType(RttiType->TypeKind());
}

DataTypeCode TypeKindToDataType(Sys::TTypeKind Kind) noexcept {
  const auto i = static_cast<std::size_t>(Kind);
  return i < std::size(Detail::TypeMap::KindCodes) ? Detail::TypeMap::KindCodes[i] : DataTypes::Unknown;
}

}  // namespace Ferrin
