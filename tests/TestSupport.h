// Small helpers shared by the tests.
#pragma once

#include <filesystem>
#include <string>

#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace TestSupport {

// UTF-8 literal to String.
inline Sys::String S(const char* utf8) { return Sys::Utf8ToString(utf8); }

// The message of the E that f raises; "(no error)" when f returns.
template <class E, class F>
Sys::String MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return u"(no error)";
}

// An object that counts its own destructions, for tests of owning
// containers.
class TCounted : public Sys::TObject {
  SYS_CLASS(TCounted, Sys::TObject)
 public:
  explicit TCounted(int* freed) : FFreed(freed) {}
  ~TCounted() override { ++*FFreed; }

 private:
  int* FFreed;
};

// A fresh folder under the system's temporary folder, unique to this process
// and object, removed with everything in it at destruction.
class TTempFolder {
 public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::filesystem::path& Path() const noexcept { return FPath; }
  // The path of Name inside the folder, as a String.
  Sys::String File(const std::string& name) const;

 private:
  std::filesystem::path FPath;
};

}  // namespace TestSupport
