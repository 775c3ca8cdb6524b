// Builds the demonstration's default database at build time: runs the
// SQLite create script, split by the same splitter as the main form's
// ExecScript, through the application's default connection (the dbExpress
// provider's SQLite driver) in one transaction. The file is written under
// a temporary name and moved into place only when the whole script ran,
// so a failed build leaves no half-made database behind.
//
//   MakeDemoDb <create.sql> <demo.db3>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Demo.Scripts.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Startup.h"
#include "Sys.Classes.h"
#include "Sys.Exceptions.h"

namespace {

void Build(const std::filesystem::path& Script, const std::filesystem::path& Database) {
  Sys::TStringList lines;
  lines.LoadFromFile(Sys::Utf8ToString(Script.string()));
  Ferrin::TEntityConnection* connection = Sys::Make<Ferrin::TEntityConnection>(nullptr);
  try {
    connection->Connect(u"Data Provider=dbExpress;DriverName=Sqlite;Database=" +
                        Sys::Utf8ToString(Database.string()));
    Demo::RunScript(connection, lines);
  } catch (...) {
    Sys::Free(connection);
    throw;
  }
  Sys::Free(connection);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: MakeDemoDb <create.sql> <demo.db3>\n");
    return 2;
  }
  const std::filesystem::path script = argv[1], database = argv[2];
  std::filesystem::path building = database;
  building += ".building";
  std::error_code ignored;
  std::filesystem::remove(building, ignored);
  std::filesystem::create_directories(database.parent_path());
  Ferrin::InitializeUnits();
  int rc = 0;
  try {
    Build(script, building);
    std::filesystem::rename(building, database);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "MakeDemoDb: %s: %s\n", script.string().c_str(), e.what());
    std::filesystem::remove(building, ignored);
    rc = 1;
  }
  Ferrin::FinalizeUnits();
  return rc;
}
