// The main of every test binary: pins the process settings that results
// depend on, starts the units with the tests' application units, runs the
// tests, shuts the units down. A test area whose binary needs application
// units of its own (the demonstration's) defines its own main, which calls
// RunAllTests with them; this one is then not linked in.
#include "TestSupport.h"
#include "TestUnits.h"

int main(int argc, char** argv) { return TestSupport::RunAllTests(argc, argv, TestSupport::TestUnits()); }
