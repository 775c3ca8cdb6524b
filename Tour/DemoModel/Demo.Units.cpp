// The demonstration's units in start-up order.
#include "Demo.Units.h"

#include "Demo.AttributeClasses.h"
#include "Demo.MetaData.h"
#include "Demo.Objects.h"

namespace Demo {

namespace {
// Pairs each unit's start function with an optional finalizer, null where none is given. DemoUnits
// returns a view of this array, which lives as long as the program.
constexpr Ferrin::TUnitStartup Units[] = {
    {"Demo.MetaData", &InitDemoMetaDataUnit, &FinalizeDemoMetaDataUnit},
    {"Demo.AttributeClasses", &AttributeClasses::RegisterAttributeClasses, nullptr},
    {"Demo.Objects", &Objects::RegisterObjects, nullptr},
};
}  // namespace

std::span<const Ferrin::TUnitStartup> DemoUnits() noexcept { return Units; }

}  // namespace Demo
