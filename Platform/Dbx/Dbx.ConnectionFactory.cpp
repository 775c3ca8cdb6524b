// The connection factory: named connections read from the connections file
// (an initialization file, read through TIniFile).
#include "Dbx.ConnectionFactory.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "Data.DB.Types.h"
#include "Sys.Format.h"
#include "Sys.IniFiles.h"
#include "Sys.Paths.h"

namespace Dbx {

namespace {

// The folder chosen by SetConnectionsFolder (a null handle is the empty
// string, so this needs no dynamic initialisation). Connections on any
// thread read it: its lock, a leaf, guards every read and write.
Sys::String gConnectionsFolder;
std::mutex gConnectionsFolderLock;
TDBXConnectionFactory gFactory;

// Fills Props with the section's pairs; false when there is no such section.
bool ReadSection(const Sys::String& file, const Sys::String& name, TDBXProperties& props) {
  const Sys::TIniFile ini(file);
  if (!ini.SectionExists(name)) return false;
  Sys::TStringList pairs;
  ini.ReadSectionValues(name, &pairs);
  for (int i = 0; i < pairs.Count(); ++i) props.SetValue(pairs.Names(i), pairs.ValueFromIndex(i));
  return true;
}

std::unique_ptr<TDBXProperties> SectionOrError(const Sys::String& name, const Sys::String& fileName) {
  const Sys::String file = fileName.Length() ? fileName : TDBXConnectionFactory::ConnectionsFile();
  auto props = std::make_unique<TDBXProperties>();
  if (!ReadSection(file, name, *props)) Data::DatabaseErrorFmt(Msg::SConnectionNotFound, Sys::String(), name, file);
  return props;
}

}  // namespace

TDBXProperties::TDBXProperties() : FProperties(new Sys::TStringList()) {}
TDBXProperties::~TDBXProperties() { delete FProperties; }

Sys::String TDBXProperties::GetValue(const Sys::String& Name) const { return FProperties->Values(Name); }

void TDBXProperties::SetValue(const Sys::String& Name, const Sys::String& Value) {
  // Values() drops a line set to an empty value; keep it, as the file has it.
  const int i = FProperties->IndexOfName(Name);
  if (i >= 0)
    FProperties->SetStrings(i, Name + u"=" + Value);
  else
    FProperties->Add(Name + u"=" + Value);
}

TDBXConnectionFactory* TDBXConnectionFactory::GetConnectionFactory() noexcept { return &gFactory; }

Sys::String TDBXConnectionFactory::ConnectionsFolder() {
  std::lock_guard<std::mutex> lock(gConnectionsFolderLock);
  return gConnectionsFolder;
}

void TDBXConnectionFactory::SetConnectionsFolder(const Sys::String& Folder) {
  // The old text goes after the lock, should this be its last holder.
  Sys::String previous = Folder;
  std::lock_guard<std::mutex> lock(gConnectionsFolderLock);
  std::swap(gConnectionsFolder, previous);
}

Sys::String TDBXConnectionFactory::ConnectionsFile() {
  const Sys::String folder = ConnectionsFolder();
  if (folder.Length() == 0) return Sys::Paths().ExpandFileName(ConnectionsFileName);
  return Sys::String::FromUtf8(
      (std::filesystem::path(folder.ToUtf8()) / Sys::String(ConnectionsFileName).ToUtf8()).string());
}

TDBXProperties* TDBXConnectionFactory::GetConnectionDriver(const Sys::String& ConnectionName) const {
  const auto section = SectionOrError(ConnectionName, Sys::String());
  auto driver = std::make_unique<TDBXProperties>();
  for (const char16_t* key : {u"DriverName", u"VendorLib", u"LibraryName", u"GetDriverFunc"})
    driver->SetValue(key, section->GetValue(key));
  return driver.release();
}

TDBXProperties* TDBXConnectionFactory::GetConnectionProperties(const Sys::String& ConnectionName,
                                                               const Sys::String& FileName) const {
  return SectionOrError(ConnectionName, FileName).release();
}

void TDBXConnectionFactory::GetConnectionItems(Sys::TStrings* List) const {
  Sys::TIniFile(ConnectionsFile()).ReadSections(List);
}

}  // namespace Dbx
