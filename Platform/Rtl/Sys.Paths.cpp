// The paths object: the executable's folder from /proc/self/exe, the working
// folder from the current directory, TEMP from the environment, or all of
// them from a test's override folder.
#include "Sys.Paths.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

namespace Sys {

namespace {

// Guards the override folder and its flag together, so a reader never pairs one override's flag
// with another's folder.
std::mutex GPathsMutex;
// The override folder with a trailing "/" (a null handle is the empty
// string, so these need no dynamic initialisation).
String GPathsOverride;
bool GHasPathsOverride = false;

const TPaths GPaths;

// Copies the folder out under the lock; Folder is left untouched when the result is false.
bool PathsOverridden(String& Folder) {
  std::lock_guard<std::mutex> lock(GPathsMutex);
  if (GHasPathsOverride) Folder = GPathsOverride;
  return GHasPathsOverride;
}

std::string ExecutablePathUtf8() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator and returns -1 on failure, so the count sets the length and a
  // failure gives an empty string.
  path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return path;
}

String FolderWithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return String::FromUtf8(folder);
}

}  // namespace

String TPaths::ExecutableFolder() const {
  if (String folder; PathsOverridden(folder)) return folder;
  std::string path = ExecutablePathUtf8();
  if (path.empty()) return String();
  // Keeps the slash: "/opt/app/demo" has its last one at 8, so erasing from 9 leaves "/opt/app/".
  path.erase(path.rfind('/') + 1);
  return String::FromUtf8(path);
}

String TPaths::WorkingFolder() const {
  if (String folder; PathsOverridden(folder)) return folder;
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? String() : FolderWithSlash(cwd.string());
}

String TPaths::SettingsFile() const {
  const std::filesystem::path exe(ExecutablePathUtf8());
  // Only the folder follows an override: with "/tmp/t/" and the executable "/opt/app/demo" the
  // result is "/tmp/t/demo.ini".
  std::filesystem::path file = std::filesystem::path(ExecutableFolder().ToUtf8()) / exe.filename();
  file.replace_extension(".ini");
  return String::FromUtf8(file.string());
}

String TPaths::TempFolder() const {
  // FolderWithSlash guarantees a final "/", so size() - 1 cannot underflow; "/tmp/t/" yields
  // "/tmp/t".
  if (String folder; PathsOverridden(folder)) return String(folder.View().substr(0, folder.size() - 1));
  const char* temp = std::getenv("TEMP");
  return temp ? String::FromUtf8(temp) : String();
}

String TPaths::ExpandFileName(const String& FileName) const {
  std::string name = FileName.ToUtf8();
  // Must precede building the path, because "\" is an ordinary file name character on Linux.
  std::replace(name.begin(), name.end(), '\\', '/');
  std::filesystem::path path(name);
  if (path.is_relative()) path = std::filesystem::path(WorkingFolder().ToUtf8()) / path;
  // Works on the text alone, so the file need not exist and symbolic links are not followed.
  return String::FromUtf8(path.lexically_normal().string());
}

const TPaths& Paths() noexcept { return GPaths; }

String ExecutableFolder() { return Paths().ExecutableFolder(); }

TPathsOverride::TPathsOverride(const String& Folder) {
  std::lock_guard<std::mutex> lock(GPathsMutex);
  // Each override saves the state it replaces, so nested ones must end in reverse order of
  // creation.
  FPrevious = GPathsOverride;
  FHadPrevious = GHasPathsOverride;
  GPathsOverride = FolderWithSlash(Folder.ToUtf8());
  GHasPathsOverride = true;
}

TPathsOverride::~TPathsOverride() {
  std::lock_guard<std::mutex> lock(GPathsMutex);
  GPathsOverride = FPrevious;
  GHasPathsOverride = FHadPrevious;
}

}  // namespace Sys
