// The conversion status check of the value layer.
#include "Ferrin.Values.h"

#include "Ferrin.Common.DataTypeMap.h"
#include "Sys.Format.h"

namespace Ferrin {

void CheckConvertStatus(TConvertStatus Status, const Sys::String& Value) {
  if (Status == TConvertStatus::csSuccess) return;
  throw EDataMappingError(Sys::Format(ConvertStatusMessages[static_cast<std::size_t>(Status)], Value));
}

}  // namespace Ferrin
