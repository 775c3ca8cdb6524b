// TNodeDataType: display names and the data types of meta objects and
// Variants.
#include "Ferrin.Linq.Trees.DataType.h"

#include "Ferrin.MetaData.h"
#include "Sys.Variants.h"

namespace Ferrin {

Sys::String TNodeDataType::Name() const {
  // The bound test keeps the index inside the name table, since a code equal to Count is already
  // past its last entry.
  if (FDataType >= DataTypes::Count) return u"ERRORNEOUS TYPE";
  return DataTypeNames[FDataType];
}

TNodeDataType TNodeDataType::GetMetaTypeDataType(TMetaData* MetaData) {
  // A nil MetaData fails all three casts and so ends as Unknown. None of the branches fills
  // FProviderType; TSqlFactory::Default adds it for attributes.
  if (auto* type = dynamic_cast<TMetaType*>(MetaData)) {
    TNodeDataType r = ObjectType();
    r.FMetaType = type;
    return r;
  }
  if (auto* attribute = dynamic_cast<TMetaAttribute*>(MetaData)) {
    TNodeDataType r = Create(attribute->DataType());
    r.FMetaType = attribute->MetaType();
    return r;
  }
  if (auto* link = dynamic_cast<TMetaLink*>(MetaData)) {
    TNodeDataType r = ObjectType();
    r.FMetaType = link->MetaType();
    return r;
  }
  return UnknownType();
}

TNodeDataType TNodeDataType::GetVariantDataType(const Sys::Variant& Value) noexcept {
  using namespace Sys;
  // String codes keep their width: varString gives String, while varOleStr and varUString both
  // give WideString.
  switch (Value.VType()) {
    case varSmallint: return Create(DataTypes::SmallInt);
    case varInteger: return Create(DataTypes::Integer);
    case varSingle: return Create(DataTypes::Single);
    case varDouble: return Create(DataTypes::Double);
    case varCurrency: return Create(DataTypes::Currency);
    case varDate: return Create(DataTypes::DateTime);
    case varOleStr:
    case varUString: return Create(DataTypes::WideString);
    case varDispatch: return Create(DataTypes::Interface);
    case varBoolean: return Create(DataTypes::Boolean);
    case varShortInt: return Create(DataTypes::ShortInt);
    case varByte: return Create(DataTypes::Byte);
    case varWord: return Create(DataTypes::Word);
    case varLongWord: return Create(DataTypes::LongWord);
    case varInt64: return Create(DataTypes::Int64);
    case varUInt64: return Create(DataTypes::UInt64);
    case varString: return Create(DataTypes::String);
    case varByRef: return Create(DataTypes::Object);
    default: break;
  }
  // A GUID has no case of its own above, so it is tested once the switch has found nothing. A Null
  // or empty Variant ends as Unknown, which TSqlFactory::ValueFromObject refuses; a typed null
  // needs its type passed in.
  if (IsGUIDVariant(Value)) return GUIDType();
  return UnknownType();
}

}  // namespace Ferrin
