// The named connections of the connections file, read through the
// initialization-file reader: section names, parameters in file order, the
// file's comments and blanks, the default place of the file.
#include <gtest/gtest.h>

#include <memory>

#include "Data.DB.Types.h"
#include "Dbx.ConnectionFactory.h"
#include "Sys.Paths.h"
#include "TestSupport.h"

using Dbx::TDBXConnectionFactory;
using Sys::String;
using TestSupport::MessageOf;

namespace {

TEST(ConnectionFactoryTest, NamedConnectionsReadFromTheConnectionsFile) {
  TestSupport::TTempFolder folder;
  // Declared after the folder, so it ends before the folder is removed; it must stand before the
  // factory calls below, which find the file through it.
  Sys::TPathsOverride in(String::FromUtf8(folder.Path().string()));
  Sys::TStringList file;
  // Options holds further equals signs, a semicolon and a comma: only the first equals sign may
  // split the line, leaving "a=1;b=2,c" as the value.
  file.SetText(u"; named connections\r\n# both comment marks\r\n[Demo]\r\n DriverName = Sqlite \r\n"
               u"Database=DB\\SQLite\\demo.db3\r\nVendorLib=\r\nOptions=a=1;b=2,c\r\n\r\n[ Other ]\r\n"
               u"DriverName=Elsewhere\r\n");
  file.SaveToFile(folder.File("connections.ini"));
  TDBXConnectionFactory* factory = TDBXConnectionFactory::GetConnectionFactory();
  EXPECT_EQ(TDBXConnectionFactory::ConnectionsFile(), folder.File("connections.ini"));

  Sys::TStringList names;
  factory->GetConnectionItems(&names);
  EXPECT_EQ(names.CommaText(), u"Demo,Other");

  // Section lookup ignores case, so DEMO finds [Demo]; the caller owns the returned properties.
  std::unique_ptr<Dbx::TDBXProperties> demo(factory->GetConnectionProperties(u"DEMO"));
  // Blanks around names and values are gone, while the empty VendorLib keeps its line.
  EXPECT_EQ(demo->Properties()->Text(),
            u"DriverName=Sqlite\r\nDatabase=DB\\SQLite\\demo.db3\r\nVendorLib=\r\nOptions=a=1;b=2,c\r\n");
  std::unique_ptr<Dbx::TDBXProperties> driver(factory->GetConnectionDriver(u"other"));
  // [Other] gives only DriverName, yet the three other driver settings still appear, empty.
  EXPECT_EQ(driver->Properties()->Text(), u"DriverName=Elsewhere\r\nVendorLib=\r\nLibraryName=\r\nGetDriverFunc=\r\n");

  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { factory->GetConnectionDriver(u"Missing"); }),
            u"Connection 'Missing' is not defined in " + folder.File("connections.ini"));
}

}  // namespace
