// The main of every test binary: runs the tests with the tests' application
// units. A test area whose binary needs application units of its own (the
// demonstration's) defines its own main, which calls RunAllTests with them;
// this one is then not linked in.
#include "TestRun.h"
#include "TestUnits.h"

int main(int argc, char** argv) { return TestSupport::RunAllTests(argc, argv, TestSupport::TestUnits()); }
