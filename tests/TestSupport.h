// Small helpers shared by the tests.
#pragma once

#include <string>

#include "Sys.Strings.h"

namespace TestSupport {

// UTF-8 literal to String.
inline Sys::String S(const char* utf8) { return Sys::Utf8ToString(utf8); }

}  // namespace TestSupport
