// Start-up and shut-down of the attribute-mapped metadata unit.
#include "Ferrin.MetaEntity.h"

#include "Ferrin.NullableTypes.h"
#include "Ferrin.Utils.TypeMap.h"

namespace Ferrin {

void InitMetaEntityUnit() {
  InitTypeInfoDataTypeMap();
  InitNullableDataTypeMap();
  // The entity and object meta-entity managers are created after the two
  // maps, since their scan of the registered classes reads them.
}

void FinalizeMetaEntityUnit() noexcept {
  // The managers go first, then the table.
  FinalTypeInfoDataTypeMap();
}

}  // namespace Ferrin
