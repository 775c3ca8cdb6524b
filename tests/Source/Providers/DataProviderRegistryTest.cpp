// The provider registry: registration and lookups, the messages for
// described and unknown providers, the decorated export names, and package
// loading with a real package built beside the test executable
// (TestProvider170.so, tests/Source/Package).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "FakeDataProvider.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.Errors.h"
#include "TestSupport.h"

using namespace Ferrin;
using FakeProvider::TFakeProvider;
using Sys::String;
using TestSupport::MessageOf;

namespace {
// The list is global and outlives each test, so a test that compares it has to start from an empty
// list.
std::vector<std::string> GPackageEvents;
bool GInitFails = false;
}  // namespace

// Called by the test package.
extern "C" void TestPackageEvent(const char* What) { GPackageEvents.push_back(What); }
// C linkage gives this function a plain symbol name. The answer comes from GInitFails, which a
// test must set before its first loading lookup.
extern "C" bool TestPackageInitFails() { return GInitFails; }

namespace {

using TLog = std::vector<std::string>;

// Turns package loading on for a scope and forgets the package events.
class TAutoLoad {
 public:
  // Events are cleared here and not in the destructor, so a test can still read them after its
  // manager is gone.
  TAutoLoad() {
    SetAutoLoadPackages(true);
    GPackageEvents.clear();
  }
  // Both switches are global. Resetting them here also covers a test that leaves early through a
  // failed ASSERT, so the next test starts with loading off and initialization succeeding.
  ~TAutoLoad() {
    SetAutoLoadPackages(false);
    GInitFails = false;
  }
};

// A manager with the test package described twice and a package that does
// not exist.
void Describe(TDataProviderManager& m) {
  // The arguments are the provider name, the package name, the unit name and the component name.
  m.AddProviderDesc(u"Packaged", u"TestProvider", u"Ferrin.DataProvider.TestPkg", u"TPkgProvider");
  m.AddProviderDesc(u"Missing", u"NoSuchProvider", u"Ferrin.DataProvider.Missing", u"TMissingProvider");
  // Differs from the first entry in the provider name alone, so two descriptions lead to one
  // package.
  m.AddProviderDesc(u"PackagedToo", u"TestProvider", u"Ferrin.DataProvider.TestPkg", u"TPkgProvider");
}

}  // namespace

// Each dotted part gets a capital first letter and small letters after it, and dots become @
// signs: dataProvider.fireDAC gives Dataprovider@Firedac.
TEST(DataProviderRegistryTest, ExportNamesAreTheDecoratedProcedureNames) {
  struct Case {
    const char16_t* Unit;
    const char16_t* Mangled;
  };
  const Case cases[] = {
      {u"Ferrin.DataProvider.ADO", u"Ferrin@Dataprovider@Ado"},
      {u"Ferrin.DataProvider.DBX", u"Ferrin@Dataprovider@Dbx"},
      {u"ferrin.dataProvider.fireDAC", u"Ferrin@Dataprovider@Firedac"},
      {u"Unit", u"Unit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.Unit).ToUtf8());
    EXPECT_EQ(MangleUnitName(c.Unit), c.Mangled);
  }
  // The number 40 is the length of the parameter type that follows it: Ferrin (6), @, Dataprovider
  // (12), @ and TDataProviderManager (20). Unlike the unit part, the type and procedure names keep
  // their inner capitals.
  EXPECT_EQ(std::string(PackageExportName(u"Ferrin.DataProvider.ADO", u"RegisterProvider").View()),
            "@Ferrin@Dataprovider@Ado@RegisterProvider$qqrxp40Ferrin@Dataprovider@TDataProviderManager");
  EXPECT_EQ(std::string(PackageExportName(u"Ferrin.DataProvider.DBX", u"UnRegisterProvider").View()),
            "@Ferrin@Dataprovider@Dbx@UnRegisterProvider$qqrxp40Ferrin@Dataprovider@TDataProviderManager");
  // The ELF form of a name.
  EXPECT_EQ(std::string(Sys::ExportSymbolName(Sys::RawByteString("@A_b@c$d")).View()), "_aA__b_ac$d");
}

TEST(DataProviderRegistryTest, TheGlobalManagerDescribesTheKnownProviders) {
  TDataProviderManager* m = DataProviderManager();
  ASSERT_NE(m, nullptr);
  // An assertion that ends the test, because the loop below reads indexes 0 to 4. A change to the
  // built-in descriptions needs this count and the name list changed together.
  ASSERT_EQ(m->DescCount(), 5);
  const char16_t* names[] = {u"ADO", u"BDE", u"dbExpress", u"IBX", u"FireDAC"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m->GetProviderDesc(i)->Name(), names[i]);
  TDataProviderDesc* dbx = m->FindProviderDesc(u"DBEXPRESS");
  ASSERT_NE(dbx, nullptr);
  EXPECT_EQ(dbx->PackageName(), u"DBXDataProvider");
  EXPECT_EQ(dbx->ProviderUnitName(), u"Ferrin.DataProvider.DBX");
  EXPECT_EQ(dbx->ComponentName(), u"TDBXDataProvider");
  // -1 means that the description has no entry in the manager's package list.
  EXPECT_EQ(dbx->PackageIndex(), -1);
  EXPECT_EQ(m->FindProviderDesc(u"ado"), m->GetProviderDesc(0));

  // A name that is described but has no registered provider gets the long message, filled from the
  // description's unit and component names. A name without a description gets the short one below.
  EXPECT_EQ(MessageOf<EProviderException>([&] { m->GetDataProviderByName(u"BDE"); }),
            u"[TDataProviderManager]\r\n\r\nBDE provider is not registered.\r\nYou should add the "
            u"\"Ferrin.DataProvider.BDE\" unit to the uses clause of any unit in your project or place the "
            u"TBDEDataProvider component on the form.");
  EXPECT_EQ(MessageOf<EProviderException>([&] { m->GetDataProviderByName(u"XYZ"); }),
            u"[TDataProviderManager]\r\n\r\nInvalid provider name: XYZ");
  // The class lookup does not look at the descriptions.
  EXPECT_EQ(MessageOf<EProviderException>([&] { m->GetDataProviderClassByName(u"BDE"); }),
            u"[TDataProviderManager]\r\n\r\nInvalid provider name: BDE");
}

TEST(DataProviderRegistryTest, ProvidersAreFoundByNameWithoutRegardToCase) {
  TDataProviderManager m;
  EXPECT_EQ(m.Count(), 0);
  // Registration takes the class and makes the provider instance itself.
  m.RegisterDataProvider(TFakeProvider::StaticMeta());
  m.RegisterDataProvider(TFakeProvider::StaticMeta());  // twice: two instances
  ASSERT_EQ(m.Count(), 2);
  EXPECT_NE(m.GetDataProvider(0), m.GetDataProvider(1));
  // Without an owner component, nothing but the manager is there to free the instance.
  EXPECT_EQ(m.GetDataProvider(0)->Owner(), nullptr);
  EXPECT_EQ(m.GetDataProviderClass(1), TFakeProvider::StaticMeta());
  // Both instances carry the same name, and the search answers the one registered first.
  EXPECT_EQ(m.FindDataProviderByName(u"fAKE"), m.GetDataProvider(0));
  EXPECT_EQ(m.GetDataProviderByName(u"FAKE"), m.GetDataProvider(0));
  EXPECT_EQ(m.FindDataProviderClassByName(u"fake"), TFakeProvider::StaticMeta());
  EXPECT_EQ(m.GetDataProviderClassByName(u"Fake"), TFakeProvider::StaticMeta());
  // The Find form answers null for an unknown name, where the Get form raises.
  EXPECT_EQ(m.FindDataProviderByName(u"Other"), nullptr);
  EXPECT_THROW(m.GetDataProvider(2), Sys::EListError);

  m.UnRegisterDataProvider(TFakeProvider::StaticMeta());  // the first one goes
  EXPECT_EQ(m.Count(), 1);
  // Unregistering an unknown provider does nothing; the rest is freed with
  // the manager.
  m.UnRegisterDataProvider(TFakeProvider::StaticMeta());
  // The count has gone from 2 to 1 to 0 by now, so this call meets an empty list.
  m.UnRegisterDataProvider(TFakeProvider::StaticMeta());
  EXPECT_EQ(m.Count(), 0);
  m.RegisterDataProvider(TFakeProvider::StaticMeta());
}

TEST(DataProviderPackageTest, WithoutAutoLoadNoPackageIsLoaded) {
  // Set explicitly, because the switch is global and this test does not use TAutoLoad.
  SetAutoLoadPackages(false);
  GPackageEvents.clear();
  TDataProviderManager m;
  Describe(m);
  EXPECT_EQ(m.Count(), 0);
  EXPECT_EQ(m.FindDataProviderByName(u"Packaged"), nullptr);
  EXPECT_FALSE(m.PackagesLoaded());
  for (int i = 0; i < m.DescCount(); ++i) EXPECT_EQ(m.GetProviderDesc(i)->PackageIndex(), -1);
  EXPECT_TRUE(GPackageEvents.empty());
  // Not a lookup that loads: the "not registered" message names the unit.
  const String msg = MessageOf<EProviderException>([&] { m.GetDataProviderByName(u"packaged"); });
  // The lookup used small letters, but the message shows the name as the description spells it.
  EXPECT_NE(msg.View().find(u"Packaged provider is not registered.\r\nYou should add the \"Ferrin.DataProvider.TestPkg\""),
            std::u16string_view::npos);
}

TEST(DataProviderPackageTest, APackageIsLoadedOnceRegistersAndUnregisters) {
  // Declared outside the inner block, so it outlives the manager and the events of the manager's
  // destruction can be checked afterwards.
  TAutoLoad on;
  {
    TDataProviderManager m;
    Describe(m);
    m.RegisterDataProvider(TFakeProvider::StaticMeta());
    // Describes a provider that is already registered, so its package, which does not exist, is
    // not needed.
    m.AddProviderDesc(u"Fake", u"FakeProvider", u"Ferrin.DataProvider.Fake", u"TFakeProvider");
    TDataProviderDesc* fake = m.FindProviderDesc(u"Fake");

    // One linked provider plus one from the package. The second description of the same package
    // adds no further instance.
    ASSERT_EQ(m.Count(), 2);  // the first lookup loads
    EXPECT_EQ(GPackageEvents, (TLog{"Initialize", "Register"}));
    TDataProvider* p = m.FindDataProviderByName(u"PACKAGED");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ClassName(), u"TPkgProvider");
    EXPECT_FALSE(p->ProviderClass()->MultiDialect());
    TConnectionProvider* c = p->CreateConnection();
    EXPECT_EQ(c->ClassName(), u"TPkgConnection");
    // Must come before the inner block ends: the manager then unloads the package that made this
    // connection.
    c->Free();

    // Both descriptions of the package share its entry; a missing file and
    // a linked provider have none.
    ASSERT_EQ(m.PackageCount(), 1);
    EXPECT_EQ(m.PackageName(0), u"TestProvider");
    EXPECT_TRUE(m.PackageLoaded(0));
    EXPECT_EQ(m.FindProviderDesc(u"Packaged")->PackageIndex(), 0);
    EXPECT_EQ(m.FindProviderDesc(u"PackagedToo")->PackageIndex(), 0);
    EXPECT_EQ(m.FindProviderDesc(u"Missing")->PackageIndex(), -1);
    EXPECT_EQ(fake->PackageIndex(), -1);

    // Later lookups load nothing again.
    EXPECT_EQ(m.Count(), 2);
    EXPECT_EQ(GPackageEvents.size(), 2u);
  }
  // Destroying the manager unregisters through the package, then unloads it.
  EXPECT_EQ(GPackageEvents, (TLog{"Initialize", "Register", "UnRegister", "Finalize"}));
}

TEST(DataProviderPackageTest, MissingPackageFilesAreProbedOnlyOnce) {
  TAutoLoad on;
  // The process id keeps test processes that run at the same time out of each other's folder.
  const std::filesystem::path empty = std::filesystem::temp_directory_path() /
                                      ("ferrin-no-packages-" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  TDataProviderManager m;
  Describe(m);
  {
    // Package files are looked for in the executable's folder. The override ends with this block,
    // which brings the real folder and its package back into reach.
    Sys::TExecutableFolderOverride folder(String::FromUtf8(empty.string()));
    EXPECT_EQ(m.Count(), 0);
    // True although nothing was found: the flag says that the loading pass has run, not that it
    // loaded something.
    EXPECT_TRUE(m.PackagesLoaded());
  }
  // The package is there now, but loading has run: it is not probed again.
  EXPECT_EQ(m.Count(), 0);
  EXPECT_EQ(m.PackageCount(), 0);
  EXPECT_TRUE(GPackageEvents.empty());
  std::filesystem::remove_all(empty);
}

TEST(DataProviderPackageTest, AFailingPackageInitializationReachesTheLookup) {
  TAutoLoad on;
  // Has to precede the first lookup, since loading happens there and not when the manager is made.
  GInitFails = true;
  TDataProviderManager m;
  Describe(m);
  // Even a plain Count triggers loading, so callers of it can receive a package's exception.
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { m.Count(); }), u"Package initialization failed");
  // The failure stops the sequence before Register, and no package entry is kept.
  EXPECT_EQ(GPackageEvents, (TLog{"Initialize"}));
  EXPECT_EQ(m.PackageCount(), 0);
  // A failed pass also counts as run.
  EXPECT_TRUE(m.PackagesLoaded());
}

TEST(DataProviderPackageTest, LibrariesAreLoadedOnlyByAbsolutePath) {
  const String file = Sys::ExecutableFolder() + u"TestProvider170.so";
  // Both relative forms are refused with null instead of an exception; the full path to the same
  // file name succeeds below.
  EXPECT_EQ(Sys::SafeLoadLibrary(u"TestProvider170.so"), nullptr);
  EXPECT_EQ(Sys::SafeLoadLibrary(u"./TestProvider170.so"), nullptr);
  Sys::HMODULE h = Sys::SafeLoadLibrary(file);
  ASSERT_NE(h, nullptr) << file.ToUtf8();
  // The export is found by the unit name, which is independent of the file name. Another unit's
  // name gives null.
  EXPECT_NE(Sys::GetProcAddress(h, PackageExportName(u"Ferrin.DataProvider.TestPkg", u"RegisterProvider")), nullptr);
  EXPECT_EQ(Sys::GetProcAddress(h, PackageExportName(u"Ferrin.DataProvider.Other", u"RegisterProvider")), nullptr);
  Sys::FreeLibrary(h);
}
