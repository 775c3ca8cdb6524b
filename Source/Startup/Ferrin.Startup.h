// The start-up and shut-down of every unit, in one explicit ordered list.
//
// main and the test main call InitializeUnits once before anything else and
// FinalizeUnits at the end; both are idempotent. Shut-down runs the list in
// reverse.
//
// An application hands its own units to InitializeUnits, above all the
// registrations of its mapped classes with the RTTI registry. They run as
// one phase, in the order given, after the runtime and library units that
// their registrations use and before the meta-entity start-up
// ("Ferrin.MetaEntity"), which scans the registered classes:
//
//   constexpr Ferrin::TUnitStartup ApplicationUnits[] = {
//       {"Demo.AttributeClasses", &Demo::RegisterAttributeClasses, nullptr},
//   };
//   int main() {
//     Ferrin::InitializeUnits(ApplicationUnits);
//     ...
//     Ferrin::FinalizeUnits();
//   }
#pragma once

#include <span>

namespace Ferrin {

// A unit's start-up and shut-down; either may be null.
struct TUnitStartup {
  const char* Name;
  void (*Init)();
  void (*Fin)();
};

// Runs the start-ups in order, with ApplicationUnits (copied) as the
// application phase. When one raises, the units already started are shut
// down and the exception passes on. A second call before FinalizeUnits does
// nothing.
void InitializeUnits(std::span<const TUnitStartup> ApplicationUnits = {});
// Runs the shut-downs of the started units, the application's among them, in
// reverse order.
void FinalizeUnits();
bool UnitsInitialized() noexcept;

}  // namespace Ferrin
