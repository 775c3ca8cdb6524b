// The unit start-up list with an application's units: they run after the
// library's registrations and before the meta-entity start-up, shut down in
// reverse, and a failing one shuts down what had started.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Ferrin.Startup.h"
#include "Ferrin.Utils.TypeMap.h"
#include "Sys.Exceptions.h"
#include "Sys.Rtti.h"
#include "TestUnits.h"

namespace {

TEST(StartupTest, TheTestsApplicationUnitRegistersBeforeTheMetaEntityStartUp) {
  EXPECT_FALSE(TestSupport::TStartupProbe::RegisteredAfterMetaEntity);
  const Sys::TRttiType* t = Sys::TRttiContext::Create().FindType(u"TStartupProbe");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->MetaclassType(), TestSupport::TStartupProbe::StaticClass());
  // ... and the meta-entity start-up did run afterwards.
  EXPECT_NE(Ferrin::TypeInfoDataTypes(), nullptr);
}

// What the application units below did, in order; "late" marks a start-up
// after the meta-entity unit's, "early" a shut-down before it.
std::string GLog;

bool MetaEntityUp() { return Ferrin::TypeInfoDataTypes() != nullptr; }
void InitA() { GLog += MetaEntityUp() ? "A+late " : "A+ "; }
void FinA() { GLog += MetaEntityUp() ? "A-early " : "A- "; }
void InitB() {
  GLog += "B+ ";
  throw Sys::Exception(u"B refuses");
}
void FinB() { GLog += "B- "; }
void InitC() { GLog += MetaEntityUp() ? "C+late " : "C+ "; }
void FinC() { GLog += MetaEntityUp() ? "C-early " : "C- "; }

// Starts the units again with application units, so it runs in a process
// of its own; prints the log for the parent to match.
[[noreturn]] void RestartWithApplicationUnits() {
  Ferrin::FinalizeUnits();
  const Ferrin::TUnitStartup failing[] = {{"A", InitA, FinA}, {"B", InitB, FinB}, {"C", InitC, FinC}};
  try {
    Ferrin::InitializeUnits(failing);
    GLog += "started ";
  } catch (const Sys::Exception& e) {
    GLog += e.Message().ToUtf8() + ": ";
  }
  GLog += Ferrin::UnitsInitialized() ? "up | " : "down | ";
  const Ferrin::TUnitStartup working[] = {{"A", InitA, FinA}, {"C", InitC, FinC}};
  Ferrin::InitializeUnits(working);
  Ferrin::InitializeUnits(failing);  // already up: does nothing
  GLog += MetaEntityUp() ? "up " : "down ";
  Ferrin::FinalizeUnits();
  std::fprintf(stderr, "log: %s\n", GLog.c_str());
  std::exit(0);
}

TEST(StartupDeathTest, ApplicationUnitsRunInTheirPhaseAndAFailureShutsDownWhatStarted) {
  EXPECT_EXIT(RestartWithApplicationUnits(), testing::ExitedWithCode(0),
              "log: A\\+ B\\+ A- B refuses: down \\| A\\+ C\\+ up C- A- \n");
}

}  // namespace
