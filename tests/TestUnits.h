// The tests' application units: what the test main hands to InitializeUnits
// as the application phase, as an application hands in the registrations of
// its mapped classes. A class that the meta-entity start-up must find is
// registered here; a class only one test needs is registered in that test,
// inside a Sys::Rtti::TRegistrationScope.
#pragma once

#include <span>

#include "Ferrin.Startup.h"
#include "Sys.Object.h"

namespace TestSupport {

// The application units of every test binary, in start-up order.
std::span<const Ferrin::TUnitStartup> TestUnits() noexcept;

// Registered by the tests' application unit; remembers whether the
// meta-entity start-up had already run at that moment (it must not have).
class TStartupProbe : public Sys::TObject {
  SYS_CLASS(TStartupProbe, Sys::TObject)
 public:
  static void RegisterRtti();
  inline static bool RegisteredAfterMetaEntity = false;
};

}  // namespace TestSupport
