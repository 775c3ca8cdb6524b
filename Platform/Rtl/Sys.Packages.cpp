// Run-time packages on shared libraries (dlopen/dlsym).
#include "Sys.Packages.h"

#include <dlfcn.h>

#include <string>

namespace Sys {

namespace {
using TPackageProc = void (*)();
}  // namespace

HMODULE SafeLoadLibrary(const String& FileName) {
  // A bare name would let the loader's search path choose what runs.
  if (FileName.IsEmpty() || FileName.View().front() != u'/') return nullptr;
  // RTLD_NOW resolves function symbols during the load, so an unresolved one gives nullptr here
  // instead of failing at a later call. RTLD_LOCAL keeps the exports out of later libraries'
  // symbol resolution.
  return ::dlopen(FileName.ToUtf8().c_str(), RTLD_NOW | RTLD_LOCAL);
}

void InitializePackage(HMODULE Module) {
  if (auto init = reinterpret_cast<TPackageProc>(GetProcAddress(Module, RawByteString("Initialize")))) init();
}

void UnloadPackage(HMODULE Module) {
  if (!Module) return;
  // Finalize is code inside the library, so it has to run before FreeLibrary drops the handle.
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

// Doubling "_" keeps the encoding one-to-one: "Run_1@x" becomes "Run__1_ax", while "@" and "_a"
// stay distinct as "_a" and "__a".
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
