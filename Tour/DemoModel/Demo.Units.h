// The demonstration's own units, in start-up order, for the application
// phase of Ferrin::InitializeUnits: the model "Demo" (Demo.MetaData), then
// the registrations of the attribute-mapped entities
// (Demo.AttributeClasses) and plain objects (Demo.Objects), which the
// meta-entity start-up that follows scans to build the models
// "DemoEntity" and "DemoObject". Shut-down frees the model "Demo".
#pragma once

#include <span>

#include "Ferrin.Startup.h"

namespace Demo {

std::span<const Ferrin::TUnitStartup> DemoUnits() noexcept;

}  // namespace Demo
