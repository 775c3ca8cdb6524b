// What the sources of the entity data set share and nobody else needs: the
// source name its assertions report.
#pragma once

#include <source_location>

#include "Sys.Exceptions.h"
#include "Sys.Strings.h"

namespace Ferrin::Detail::EntityDataSet {

inline constexpr const char* Unit = "Ferrin.EntityDataSet";

// The unit's assertion: always on, reporting "Ferrin.EntityDataSet" and the
// caller's line.
inline void Check(bool cond, const char16_t* text = u"Assertion failure",
                  std::source_location where = std::source_location::current()) {
  if (!cond) Sys::AssertFailed(Sys::String(text), Unit, static_cast<int>(where.line()));
}

}  // namespace Ferrin::Detail::EntityDataSet
