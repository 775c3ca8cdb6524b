// The paths object: the process's own places, a test's override of all of
// them, and stored Windows-style names made into paths of this machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Sys.Paths.h"
#include "TestSupport.h"

using Sys::Paths;
using Sys::String;

namespace {

String Utf8(const std::string& s) { return String::FromUtf8(s); }

TEST(PathsTest, TheProcessesOwnPlaces) {
  // On Linux this link names the running program, which gives an expectation independent of Paths.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(Paths().ExecutableFolder(), Utf8(exe.parent_path().string() + "/"));
  EXPECT_EQ(Sys::ExecutableFolder(), Paths().ExecutableFolder());
  // The suffix is added to the whole program name and does not replace an extension.
  EXPECT_EQ(Paths().SettingsFile(), Utf8(exe.string() + ".ini"));
  EXPECT_EQ(Paths().WorkingFolder(), Utf8(std::filesystem::current_path().string() + "/"));
  const char* temp = std::getenv("TEMP");
  // TEMP is passed on as it stands, with no slash added; if it is unset the result is empty.
  EXPECT_EQ(Paths().TempFolder(), temp ? Utf8(temp) : String());
}

TEST(PathsTest, AnOverridePointsEveryPlaceAtItsFolderForItsScope) {
  const String before = Paths().ExecutableFolder();
  TestSupport::TTempFolder outer, inner;
  const String outerPath = Utf8(outer.Path().string());
  {
    Sys::TPathsOverride a(outerPath);
    {
      // This folder is given with a trailing slash and the outer one without; either way the
      // result ends in exactly one.
      Sys::TPathsOverride b(Utf8(inner.Path().string() + "/"));
      EXPECT_EQ(Paths().ExecutableFolder(), Utf8(inner.Path().string() + "/"));
    }
    // The end of the inner override brings back the outer one, not the process's own folder.
    EXPECT_EQ(Paths().ExecutableFolder(), outerPath + u"/");
    EXPECT_EQ(Paths().WorkingFolder(), outerPath + u"/");
    EXPECT_EQ(Paths().TempFolder(), outerPath);
    // The file name comes from the test program's name, so renaming the program changes this
    // expectation.
    EXPECT_EQ(Paths().SettingsFile(), outerPath + u"/test_platform_rtl.ini");
    EXPECT_EQ(Paths().ExpandFileName(u"Scripts\\SQLite\\create.sql"), outerPath + u"/Scripts/SQLite/create.sql");
  }
  EXPECT_EQ(Paths().ExecutableFolder(), before);
}

TEST(PathsTest, StoredNamesBecomePathsUnderTheWorkingFolder) {
  TestSupport::TTempFolder folder;
  // Fixes the working folder, so that the relative names below have a known base.
  Sys::TPathsOverride in(Utf8(folder.Path().string()));
  const String base = Utf8(folder.Path().string() + "/");
  struct Case {
    const char16_t* Stored;
    String Expected;
  };
  // Backslashes become slashes, "." and ".." are resolved, and a name with a leading slash keeps
  // its root instead of going under base.
  const Case cases[] = {
      {u"DB\\SQLite\\demo.db3", base + u"DB/SQLite/demo.db3"},
      {u".\\connections.ini", base + u"connections.ini"},
      {u"Base\\..\\LINQ\\x.pas", base + u"LINQ/x.pas"},
      {u"/absolute/DB\\x.db3", u"/absolute/DB/x.db3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.Stored).ToUtf8());
    EXPECT_EQ(Paths().ExpandFileName(c.Stored), c.Expected);
  }
}

}  // namespace
