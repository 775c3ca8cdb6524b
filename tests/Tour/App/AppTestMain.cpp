// The main of test_app: the tests' application units, then FerrinTour's own
// (the demonstration's units and the switch of package loading), as the
// program hands them to the start-up.
#include <vector>

#include "TestRun.h"
#include "TestUnits.h"
#include "uFerrinTourForm.h"

int main(int argc, char** argv) {
  std::vector<Ferrin::TUnitStartup> units(TestSupport::TestUnits().begin(), TestSupport::TestUnits().end());
  units.insert(units.end(), Demo::FerrinTourUnits().begin(), Demo::FerrinTourUnits().end());
  return TestSupport::RunAllTests(argc, argv, units);
}
