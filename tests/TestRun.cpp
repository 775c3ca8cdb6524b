// The run of a test binary: pins the process settings that results depend
// on, starts the units, runs the tests, shuts the units down. Kept apart
// from TestMain.cpp, so that a binary with its own main links this without
// the test main's.
#include "TestRun.h"

#include <gtest/gtest.h>

#include "Sys.Format.h"

namespace TestSupport {

int RunAllTests(int argc, char** argv, std::span<const Ferrin::TUnitStartup> Units) {
  ::testing::InitGoogleTest(&argc, argv);
  Ferrin::InitializeUnits(Units);
  Sys::FormatSettings() = Sys::TFormatSettings::Defaults();
  const int rc = RUN_ALL_TESTS();
  Ferrin::FinalizeUnits();
  return rc;
}

}  // namespace TestSupport
