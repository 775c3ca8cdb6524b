// Helpers shared by the tests.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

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

TTempFolder::TTempFolder() {
  static std::atomic<unsigned> counter{0};
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    FPath = base / ("ferrin-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    if (std::filesystem::create_directory(FPath)) break;
  }
}

TTempFolder::~TTempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

Sys::String TTempFolder::File(const std::string& name) const { return Sys::Utf8ToString((FPath / name).string()); }

}  // namespace TestSupport
