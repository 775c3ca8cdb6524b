// The main of test_base: the tests' application units, then the
// demonstration's, as FerrinTour hands them to the start-up (the pages'
// contexts need the models "DemoEntity" and "DemoObject").
#include <vector>

#include "Demo.Units.h"
#include "TestRun.h"
#include "TestUnits.h"

int main(int argc, char** argv) {
  std::vector<Ferrin::TUnitStartup> units(TestSupport::TestUnits().begin(), TestSupport::TestUnits().end());
  units.insert(units.end(), Demo::DemoUnits().begin(), Demo::DemoUnits().end());
  return TestSupport::RunAllTests(argc, argv, units);
}
