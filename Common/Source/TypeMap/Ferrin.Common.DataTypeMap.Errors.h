// The conversion errors of the data type map: what an application catches
// when a value does not convert to an attribute's or field's type (a text
// that is no number, a number out of the target's range). The converters
// themselves report a status and stay internal (Ferrin.Common.DataTypeMap.h);
// the value layer turns a failed status into EDataMappingError.
#pragma once

#include "Sys.Exceptions.h"

namespace Ferrin {

// Base of the conversion errors; created without arguments it carries the
// message "Unexpected data type mapping error".
class EDataTypeMappingError : public Sys::Exception {
  SYS_CLASS(EDataTypeMappingError, Sys::Exception)
 public:
  EDataTypeMappingError();
  using Exception::Exception;
};
// A database type that is not registered or not usable as requested.
SYS_EXCEPTION(EInvalidDBTypeMapping, EDataTypeMappingError)
// A conversion that failed on its value; the message is the status message
// formatted with the text of the value.
SYS_EXCEPTION(EDataMappingError, EDataTypeMappingError)

}  // namespace Ferrin
