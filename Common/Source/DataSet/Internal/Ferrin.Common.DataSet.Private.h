// What the sources of the memory data set share and nobody else needs: the
// source name its assertions report and its fixed texts.
#pragma once

#include <source_location>
#include <utility>

#include "Sys.Exceptions.h"
#include "Sys.Strings.h"

namespace Ferrin::Detail::DataSet {

// Source name of the unit's assertions.
inline constexpr const char* Unit = "VexMemDS";

inline constexpr const char16_t* SAssertionFailure = u"Assertion failure";
inline constexpr const char16_t* SNoRecordSet = u"FIRecordSet must be setted to this time";
inline constexpr const char16_t* SFieldNil = u"Field cannot be nil";
inline constexpr const char16_t* SWrongDataSet = u"Wrong DataSet";
inline constexpr const char16_t* SUnknownDataType = u"Unknown data type";
inline constexpr const char16_t* SDataSetNotPrepared = u"DataSet is not prepared";
inline constexpr const char16_t* SFieldNotFound = u"Field %s not found";
inline constexpr const char16_t* SFieldNotBlob = u"Field is not BLOB";
inline constexpr const char16_t* SIncompatibleSource = u"Incompatible source class";
inline constexpr const char16_t* SGroupEditing = u"A data set sharing these records is in edit or insert mode";
// Key entry and local master/detail links.
inline constexpr const char16_t* SNoIndexActive = u"No index currently active";
inline constexpr const char16_t* SMasterNotMemDataSet = u"Master dataset must be inherited from TFRMemDataSet";

// The unit's assertion: always on, reporting "VexMemDS" and the caller's
// line.
inline void Check(bool cond, const char16_t* text = SAssertionFailure,
                  std::source_location where = std::source_location::current()) {
  if (!cond) Sys::AssertFailed(Sys::String(text), Unit, static_cast<int>(where.line()));
}

// Runs Body, then Final, also when Body raises.
template <class Body, class Final>
void TryFinally(Body&& body, Final&& final) {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    final();
    throw;
  }
  final();
}

}  // namespace Ferrin::Detail::DataSet
