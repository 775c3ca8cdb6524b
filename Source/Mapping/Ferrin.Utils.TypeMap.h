// Which data type code a member's declared type stands for, as the metadata
// model decides it when it scans the mapped fields and properties of an
// application class.
//
// The decision keys on type identity, not on representation: TDate, TTime
// and TDateTime are all doubles yet map to Date, Time and DateTime. The
// known plain and large-object types are looked up in TypeInfoDataTypes,
// the nullable records in NullableDataTypes (Ferrin.NullableTypes.h); any
// other type falls back on its kind, so a distinct alias of Double (its own
// identity, not in the table) maps as a floating-point type.
//
// Both tables are built during start-up, before any class is scanned, and
// are read-only afterwards: lookups take no lock.
#pragma once

#include "Ferrin.Types.h"
#include "Sys.Object.h"
#include "Sys.TypeInfo.h"

namespace Sys {
class TRttiType;
}

namespace Ferrin {

class TIntDictionary;

// Type identity (Sys::PTypeInfo) to data type code for the plain and
// large-object types. Nil outside start-up and shut-down.
TIntDictionary* TypeInfoDataTypes() noexcept;
// Builds the table once; returns at once when it exists. The metadata
// model's start-up calls it, and its shut-down frees the table.
void InitTypeInfoDataTypeMap();
void FinalTypeInfoDataTypeMap() noexcept;

// The code of RttiType: from TypeInfoDataTypes, else from NullableDataTypes,
// else TypeKindToDataType of its kind. Unknown (0) for a nil type. Fails an
// assertion when the tables have not been built.
DataTypeCode GetRttiDataType(const Sys::TRttiType* RttiType);
// The code of a type that neither table knows, by its kind.
DataTypeCode TypeKindToDataType(Sys::TTypeKind Kind) noexcept;

// Does nothing: application units call it with their entity classes at
// start-up to keep them visibly in use. Registration in the RTTI registry,
// not this call, is what makes a class reachable by the attribute scan.
inline void ReferenceClass(Sys::TClass AClass) noexcept { (void)AClass; }

}  // namespace Ferrin
