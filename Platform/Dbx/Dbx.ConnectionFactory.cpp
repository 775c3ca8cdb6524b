// The connection factory: named connections read from the connections file.
#include "Dbx.ConnectionFactory.h"

#include <filesystem>
#include <memory>

#include "Data.DB.Types.h"
#include "Sys.Format.h"

namespace Dbx {

namespace {

// The folder chosen by SetConnectionsFolder (a null handle is the empty
// string, so this needs no dynamic initialisation).
Sys::String gConnectionsFolder;
TDBXConnectionFactory gFactory;

// Loads the connections file; a missing file holds no connection.
std::unique_ptr<Sys::TStringList> LoadConnectionsFile(const Sys::String& file) {
  auto lines = std::make_unique<Sys::TStringList>();
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::path(file.ToUtf8()), ec)) lines->LoadFromFile(file);
  return lines;
}

// The section name of a "[Name]" line; empty for other lines.
Sys::String SectionOf(const Sys::String& line) {
  const Sys::String t = Sys::Trim(line);
  if (t.Length() < 2 || t[0] != u'[' || t[t.size() - 1] != u']') return {};
  return Sys::Trim(Sys::String(t.View().substr(1, t.size() - 2)));
}

bool IsComment(const Sys::String& t) { return t.Length() == 0 || t[0] == u';' || t[0] == u'#'; }

// Fills Props with the section's pairs; false when there is no such section.
bool ReadSection(const Sys::String& file, const Sys::String& name, TDBXProperties& props) {
  const auto lines = LoadConnectionsFile(file);
  bool inSection = false, found = false;
  for (int i = 0; i < lines->Count(); ++i) {
    const Sys::String line = lines->Strings(i);
    const Sys::String section = SectionOf(line);
    if (section.Length()) {
      inSection = Sys::SameText(section, name);
      found = found || inSection;
      continue;
    }
    const Sys::String t = Sys::Trim(line);
    if (!inSection || IsComment(t)) continue;
    const auto eq = t.View().find(u'=');
    if (eq == std::u16string_view::npos) continue;
    props.SetValue(Sys::Trim(Sys::String(t.View().substr(0, eq))), Sys::Trim(Sys::String(t.View().substr(eq + 1))));
  }
  return found;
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

Sys::String TDBXConnectionFactory::ConnectionsFolder() { return gConnectionsFolder; }
void TDBXConnectionFactory::SetConnectionsFolder(const Sys::String& Folder) { gConnectionsFolder = Folder; }

Sys::String TDBXConnectionFactory::ConnectionsFile() {
  if (gConnectionsFolder.Length() == 0) return ConnectionsFileName;
  return Sys::String::FromUtf8(
      (std::filesystem::path(gConnectionsFolder.ToUtf8()) / Sys::String(ConnectionsFileName).ToUtf8()).string());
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
  List->Clear();
  const auto lines = LoadConnectionsFile(ConnectionsFile());
  for (int i = 0; i < lines->Count(); ++i) {
    const Sys::String section = SectionOf(lines->Strings(i));
    if (section.Length()) List->Add(section);
  }
}

}  // namespace Dbx
