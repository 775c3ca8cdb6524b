// Where the program finds its files: the executable's folder, the working
// folder, the settings file beside the executable and the TEMP folder. They
// come from one process object, Paths(), which tests point at a folder of
// their own for a scope (TPathsOverride), so that tests run in parallel and
// never touch the source tree or the build folder's own files.
//
// Stored file names keep the platform's text ("Scripts\SQLite\create.sql",
// "DB\SQLite\demo.db3"): the file layer (TFileStream) converts separators,
// and ExpandFileName places a relative name under the working folder.
#pragma once

#include "Sys.Strings.h"

namespace Sys {

class TPaths {
 public:
  // The running executable's folder, with a trailing "/".
  String ExecutableFolder() const;
  // The folder relative file names start from, with a trailing "/": the
  // process's current directory.
  String WorkingFolder() const;
  // The executable's path with the extension ".ini" (the platform's
  // ChangeFileExt: a name without extension gains one).
  String SettingsFile() const;
  // The value of the environment variable TEMP as it stands; empty when it
  // is unset.
  String TempFolder() const;
  // FileName with '\' turned into '/', relative names placed under the
  // working folder, "." and ".." steps resolved.
  String ExpandFileName(const String& FileName) const;
};

// The process's paths object.
const TPaths& Paths() noexcept;

// Paths().ExecutableFolder(): the folder packages and sources beside the
// program are found in.
String ExecutableFolder();

// For its lifetime, the executable's folder, the working folder and TEMP are
// Folder, and the settings file is Folder followed by the executable's file
// name and ".ini". Overrides nest; the process's own current directory and
// environment are not changed.
class TPathsOverride {
 public:
  explicit TPathsOverride(const String& Folder);
  ~TPathsOverride();
  TPathsOverride(const TPathsOverride&) = delete;
  TPathsOverride& operator=(const TPathsOverride&) = delete;

 private:
  String FPrevious;
  bool FHadPrevious;
};

// The override's name where only the executable's folder matters to the
// caller.
using TExecutableFolderOverride = TPathsOverride;

}  // namespace Sys
