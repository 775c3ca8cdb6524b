// Helpers shared by the tests.
#include "TestSupport.h"

#include <unistd.h>

#include <atomic>

namespace TestSupport {

TTempFolder::TTempFolder() {
  static std::atomic<unsigned> counter{0};
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    FPath = base / ("ferrin-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Answers false when a folder of that name already exists, such as a leftover under a reused
    // process id, and the next number is tried; other failures throw.
    if (std::filesystem::create_directory(FPath)) break;
  }
}

TTempFolder::~TTempFolder() {
  std::error_code ec;
  // With ec a failed removal is ignored; an exception leaving a destructor would end the test run.
  std::filesystem::remove_all(FPath, ec);
}

Sys::String TTempFolder::File(const std::string& name) const { return Sys::Utf8ToString((FPath / name).string()); }

}  // namespace TestSupport
