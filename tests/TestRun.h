// What a test main does, for the test main of every binary and for a test
// area whose main hands in application units of its own.
#pragma once

#include <span>

#include "Ferrin.Startup.h"

namespace TestSupport {

// GoogleTest's start, the units with Units as the application phase, the
// fixed process settings, the tests, the units' shut-down. Answers the
// tests' exit code.
int RunAllTests(int argc, char** argv, std::span<const Ferrin::TUnitStartup> Units);

}  // namespace TestSupport
