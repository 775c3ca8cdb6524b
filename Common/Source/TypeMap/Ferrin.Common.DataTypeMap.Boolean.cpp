// The Bool converters' text forms and their registration.
#include "Ferrin.Common.DataTypeMap.Boolean.h"

namespace Ferrin {

namespace Detail::DataTypeMap::Boolean {

// Fixed texts, independent of the format settings.
constexpr const char16_t* BooleanTexts[2] = {u"False", u"True"};

}  // namespace Detail::DataTypeMap::Boolean

Sys::String TBooleanConverters::BooleanText(bool b) { return Detail::DataTypeMap::Boolean::BooleanTexts[b ? 1 : 0]; }

void RegisterBooleanConverters() { RegisterConverterFamily<TConverterFamily::cfBoolean>(); }

}  // namespace Ferrin
