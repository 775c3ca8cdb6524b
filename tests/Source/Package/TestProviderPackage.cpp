// A provider package for the registry's package test: a shared library with
// the package initialization and finalization and the register and
// unregister exports of the unit Ferrin.DataProvider.TestPkg, under their
// encoded symbol names. It runs inside the test executable, which exports
// the library (and TestPackageEvent, where the package reports what ran).
#include "Ferrin.DataProvider.Registry.h"

extern "C" void TestPackageEvent(const char* What);
extern "C" bool TestPackageInitFails();

namespace TestPackage {

using namespace Ferrin;

class TPkgConnection : public TConnectionProvider {
  SYS_CLASS(TPkgConnection, TConnectionProvider)
 public:
  using inherited::inherited;

 protected:
  void SetPlatformConnectionString(const Sys::String&) override {}
  void SetPlatformLoginPrompt(bool) override {}
  void DoDisconnect() override {}
  bool GetConnected() override { return false; }
};

class TPkgProvider : public TDataProvider {
  SYS_CLASS(TPkgProvider, TDataProvider)
 public:
  using inherited::inherited;
  static TConnectionProviderClass GetConnectionProviderClass() { return TPkgConnection::StaticMeta(); }
  static Sys::String ProviderName() { return u"Packaged"; }
  static bool MultiDialect() { return false; }
};

}  // namespace TestPackage

extern "C" {

void PkgInitialize() __asm__("Initialize");
void PkgFinalize() __asm__("Finalize");
void PkgRegister(Ferrin::TDataProviderManager* Manager) __asm__(
    "_aFerrin_aDataprovider_aTestpkg_aRegisterProvider$qqrxp40Ferrin_aDataprovider_aTDataProviderManager");
void PkgUnRegister(Ferrin::TDataProviderManager* Manager) __asm__(
    "_aFerrin_aDataprovider_aTestpkg_aUnRegisterProvider$qqrxp40Ferrin_aDataprovider_aTDataProviderManager");

void PkgInitialize() {
  TestPackageEvent("Initialize");
  if (TestPackageInitFails()) throw Sys::Exception(u"Package initialization failed");
}

void PkgFinalize() { TestPackageEvent("Finalize"); }

void PkgRegister(Ferrin::TDataProviderManager* Manager) {
  TestPackageEvent("Register");
  Manager->RegisterDataProvider(TestPackage::TPkgProvider::StaticMeta());
}

void PkgUnRegister(Ferrin::TDataProviderManager* Manager) {
  TestPackageEvent("UnRegister");
  Manager->UnRegisterDataProvider(TestPackage::TPkgProvider::StaticMeta());
}

}  // extern "C"
