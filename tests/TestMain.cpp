// The main of every test binary: pins the process settings that results
// depend on, starts the units with the tests' application units, runs the
// tests, shuts the units down.
#include <gtest/gtest.h>

#include "Ferrin.Startup.h"
#include "Sys.Format.h"
#include "TestUnits.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Ferrin::InitializeUnits(TestSupport::TestUnits());
  Sys::FormatSettings() = Sys::TFormatSettings::Defaults();
  const int rc = RUN_ALL_TESTS();
  Ferrin::FinalizeUnits();
  return rc;
}
