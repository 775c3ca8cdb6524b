// Run-time packages: loading a shared library by absolute path (never
// through the search path), running its package initialization, looking up
// its exports by name, and unloading it. Packages lie in the executable's
// folder (Sys.Paths).
//
// A package is a shared library that may export "Initialize" and
// "Finalize" (void functions, run after loading and before unloading).
// Export names are 8-bit texts. Names that the platform decorates with "@"
// cannot be ELF symbol names as written, so GetProcAddress looks every name
// up in its encoded form (ExportSymbolName): "_" becomes "__" and "@"
// becomes "_a"; a package declares its exports under the encoded names.
#pragma once

#include <cstdint>

#include "Sys.Paths.h"
#include "Sys.Strings.h"

namespace Sys {

using HMODULE = void*;

// Loads the library at FileName, which must be an absolute path; nil when
// it is not absolute, missing or cannot be loaded (no error is raised).
HMODULE SafeLoadLibrary(const String& FileName);
// Runs the package's "Initialize" export when it has one; its exceptions
// pass on.
void InitializePackage(HMODULE Module);
// Runs "Finalize" when present, then unloads the library.
void UnloadPackage(HMODULE Module);
// Unloads the library without finalizing it.
void FreeLibrary(HMODULE Module);
// The export of that name; nil when the library has none.
void* GetProcAddress(HMODULE Module, const RawByteString& Name);
// The ELF symbol under which an export of that name is looked up.
RawByteString ExportSymbolName(const RawByteString& Name);

}  // namespace Sys
