// TNodeDataType, the type record of every expression and SQL node: a data
// type code, the meta type of an entity value or member, and the server
// type name when one is known. Equality compares the code only. It is the
// part of the SQL node tree unit (Ferrin.Linq.Trees) that the expression
// record needs, kept in its own header so that expressions do not pull in
// the node classes.
#pragma once

#include "Ferrin.Types.h"
#include "Sys.Strings.h"

namespace Sys {
class Variant;
}

namespace Ferrin {

class TMetaData;
class TMetaType;

struct TNodeDataType {
  DataTypeCode FDataType = DataTypes::Unknown;
  TMetaType* FMetaType = nullptr;
  Sys::String FProviderType;

  // The code set, no meta type.
  static TNodeDataType Create(DataTypeCode ADataType) noexcept {
    TNodeDataType r;
    r.FDataType = ADataType;
    return r;
  }

  friend bool operator==(const TNodeDataType& a, const TNodeDataType& b) noexcept {
    return a.FDataType == b.FDataType;
  }
  friend bool operator!=(const TNodeDataType& a, const TNodeDataType& b) noexcept {
    return a.FDataType != b.FDataType;
  }
  friend bool operator==(const TNodeDataType& a, DataTypeCode code) noexcept { return a.FDataType == code; }
  friend bool operator!=(const TNodeDataType& a, DataTypeCode code) noexcept { return a.FDataType != code; }

  DataTypeCode DataType() const noexcept { return FDataType; }
  TMetaType* MetaType() const noexcept { return FMetaType; }
  const Sys::String& ProviderType() const noexcept { return FProviderType; }
  // The shared display name of the code; "ERRORNEOUS TYPE" above 33.
  Sys::String Name() const;
  bool IsAssignableFrom(const TNodeDataType&) const noexcept { return true; }

  static TNodeDataType UnknownType() noexcept { return Create(DataTypes::Unknown); }
  static TNodeDataType BooleanType() noexcept { return Create(DataTypes::Boolean); }
  static TNodeDataType StringType() noexcept { return Create(DataTypes::WideString); }
  static TNodeDataType IntegerType() noexcept { return Create(DataTypes::Integer); }
  static TNodeDataType Int64Type() noexcept { return Create(DataTypes::Int64); }
  static TNodeDataType ObjectType() noexcept { return Create(DataTypes::Object); }
  static TNodeDataType CurrencyType() noexcept { return Create(DataTypes::Currency); }
  static TNodeDataType FloatType() noexcept { return Create(DataTypes::Extended); }
  static TNodeDataType DateTimeType() noexcept { return Create(DataTypes::DateTime); }
  static TNodeDataType DateType() noexcept { return Create(DataTypes::Date); }
  static TNodeDataType TimeType() noexcept { return Create(DataTypes::Time); }
  static TNodeDataType GUIDType() noexcept { return Create(DataTypes::Guid); }

  // A meta type: Object with that meta type; an attribute: its data type
  // with its owning meta type; a link: Object with the link's target meta
  // type; anything else (nil included): Unknown.
  static TNodeDataType GetMetaTypeDataType(TMetaData* MetaData);
  // By the Variant's type code; never a meta type.
  static TNodeDataType GetVariantDataType(const Sys::Variant& Value) noexcept;

  bool ProviderTypeNullable() const noexcept { return false; }
  bool ProviderTypeCanBeColumn() const noexcept { return true; }
  const TNodeDataType& ProviderTypeGetClosestRuntimeType() const noexcept { return *this; }
};

}  // namespace Ferrin
