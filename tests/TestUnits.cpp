// The tests' application units and the classes they register.
#include "TestUnits.h"

#include "Ferrin.Utils.TypeMap.h"
#include "Sys.Rtti.h"

namespace TestSupport {

namespace {

void RegisterTestClasses() { TStartupProbe::RegisterRtti(); }

constexpr Ferrin::TUnitStartup Units[] = {
    {"Tests", &RegisterTestClasses, nullptr},
};

}  // namespace

std::span<const Ferrin::TUnitStartup> TestUnits() noexcept { return Units; }

void TStartupProbe::RegisterRtti() {
  // The meta-entity start-up builds the type-identity table first.
  RegisteredAfterMetaEntity = Ferrin::TypeInfoDataTypes() != nullptr;
  Sys::Rtti::Register<TStartupProbe>();
}

}  // namespace TestSupport
