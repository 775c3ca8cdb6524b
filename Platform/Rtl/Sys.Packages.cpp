// Run-time packages on shared libraries (dlopen/dlsym) and the executable's
// folder (from /proc/self/exe, or the test override).
#include "Sys.Packages.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace Sys {

namespace {
std::mutex GFolderMutex;
String GFolderOverride;
bool GHasFolderOverride = false;

using TPackageProc = void (*)();
}  // namespace

String ExecutableFolder() {
  {
    std::lock_guard<std::mutex> lock(GFolderMutex);
    if (GHasFolderOverride) return GFolderOverride;
  }
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) return String();
  path.resize(static_cast<std::size_t>(n));
  path.erase(path.rfind('/') + 1);
  return String::FromUtf8(path);
}

TExecutableFolderOverride::TExecutableFolderOverride(const String& Folder) {
  std::lock_guard<std::mutex> lock(GFolderMutex);
  FPrevious = GFolderOverride;
  FHadPrevious = GHasFolderOverride;
  std::u16string f(Folder.View());
  if (f.empty() || f.back() != u'/') f += u'/';
  GFolderOverride = String(f);
  GHasFolderOverride = true;
}

TExecutableFolderOverride::~TExecutableFolderOverride() {
  std::lock_guard<std::mutex> lock(GFolderMutex);
  GFolderOverride = FPrevious;
  GHasFolderOverride = FHadPrevious;
}

HMODULE SafeLoadLibrary(const String& FileName) {
  // A bare name would let the loader's search path choose what runs.
  if (FileName.IsEmpty() || FileName.View().front() != u'/') return nullptr;
  return ::dlopen(FileName.ToUtf8().c_str(), RTLD_NOW | RTLD_LOCAL);
}

void InitializePackage(HMODULE Module) {
  if (auto init = reinterpret_cast<TPackageProc>(GetProcAddress(Module, RawByteString("Initialize")))) init();
}

void UnloadPackage(HMODULE Module) {
  if (!Module) return;
  if (auto fin = reinterpret_cast<TPackageProc>(GetProcAddress(Module, RawByteString("Finalize")))) fin();
  FreeLibrary(Module);
}

void FreeLibrary(HMODULE Module) {
  if (Module) ::dlclose(Module);
}

void* GetProcAddress(HMODULE Module, const RawByteString& Name) {
  if (!Module) return nullptr;
  return ::dlsym(Module, ExportSymbolName(Name).c_str());
}

RawByteString ExportSymbolName(const RawByteString& Name) {
  std::string out;
  out.reserve(Name.size() + 8);
  for (char c : Name.View()) {
    if (c == '_')
      out += "__";
    else if (c == '@')
      out += "_a";
    else
      out += c;
  }
  return RawByteString(std::string_view(out));
}

}  // namespace Sys
