// Named connections of the dbExpress-like layer.
//
// A connections file ("connections.ini", in a folder the program or a test
// chooses; the working folder of Sys::Paths by default) holds one section
// per named connection: "[Name]" followed by its Name=Value parameters,
// among them "DriverName". It is an initialization file (Sys::TIniFile):
// names match without regard to case, comment lines start with ";" or "#".
// The factory reads the file at every request, so a changed file is seen at
// once.
#pragma once

#include "Sys.Classes.h"

namespace Dbx {

namespace Msg {
inline constexpr const char16_t* SConnectionNotFound = u"Connection '%s' is not defined in %s";
}

// A set of Name=Value properties.
class TDBXProperties : public Sys::TObject {
  SYS_CLASS(TDBXProperties, Sys::TObject)
 public:
  TDBXProperties();
  ~TDBXProperties() override;
  // The value of Name; empty when absent.
  Sys::String GetValue(const Sys::String& Name) const;
  void SetValue(const Sys::String& Name, const Sys::String& Value);
  Sys::TStrings* Properties() const noexcept { return FProperties; }

 private:
  Sys::TStringList* FProperties;
};

class TDBXConnectionFactory {
 public:
  // The process's factory.
  static TDBXConnectionFactory* GetConnectionFactory() noexcept;

  // The folder of the connections file; empty means the working folder.
  static Sys::String ConnectionsFolder();
  static void SetConnectionsFolder(const Sys::String& Folder);
  // The path of the connections file.
  static Sys::String ConnectionsFile();
  static constexpr const char16_t* ConnectionsFileName = u"connections.ini";

  // The driver of the named connection: its "DriverName", "VendorLib",
  // "LibraryName" and "GetDriverFunc" (empty where the file gives none).
  // The caller frees it. A name the file does not hold raises
  // EDatabaseError "Connection '%s' is not defined in %s".
  TDBXProperties* GetConnectionDriver(const Sys::String& ConnectionName) const;
  // Every parameter of the named connection, in file order; the same error.
  // FileName, when given, is read instead of the connections file.
  TDBXProperties* GetConnectionProperties(const Sys::String& ConnectionName,
                                          const Sys::String& FileName = Sys::String()) const;
  // The names of the connections, in file order.
  void GetConnectionItems(Sys::TStrings* List) const;
};

}  // namespace Dbx
