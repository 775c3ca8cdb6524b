// The provider registry: one instance of every registered provider, the
// fixed descriptions of the known providers, and the provider packages,
// loaded once on the first lookup when AutoLoadPackages is on.
//
// A package is the shared library PackageName + PackageSuffix +
// PackageExtension in the executable's folder, loaded by that absolute path
// only. It registers its provider through the export named by
// PackageExportName(unit, "RegisterProvider"), a function taking the
// manager (TRegisterProviderProc), and unregisters it through
// "UnRegisterProvider" when the manager unloads it.
#pragma once

#include <vector>

#include "Ferrin.DataProvider.h"
#include "Sys.Packages.h"

namespace Ferrin {

class TDataProviderManager;

inline constexpr const char16_t* PackageSuffix = u"170";
inline constexpr const char16_t* PackageExtension = u".so";

// The signature of a package's register and unregister exports.
using TRegisterProviderProc = void (*)(TDataProviderManager* Manager);

// Ferrin.DataProvider.ADO -> Ferrin@Dataprovider@Ado.
Sys::String MangleUnitName(const Sys::String& UnitName);
// "@" + mangled unit + "@" + Procedure + "$qqrxp" + the length and text of
// the manager's mangled class name.
Sys::RawByteString PackageExportName(const Sys::String& ProviderUnitName, const Sys::String& Procedure);

class TDataProviderDesc : public Sys::TObject {
  SYS_CLASS(TDataProviderDesc, Sys::TObject)
 public:
  TDataProviderDesc(const Sys::String& AName, const Sys::String& APackageName, const Sys::String& AProviderUnitName,
                    const Sys::String& AComponentName)
      : FName(AName), FPackageName(APackageName), FComponentName(AComponentName), FProviderUnitName(AProviderUnitName) {}

  const Sys::String& Name() const noexcept { return FName; }
  const Sys::String& PackageName() const noexcept { return FPackageName; }
  const Sys::String& ProviderUnitName() const noexcept { return FProviderUnitName; }
  const Sys::String& ComponentName() const noexcept { return FComponentName; }
  int PackageIndex() const noexcept { return FPackageIndex; }
  void SetPackageIndex(int Value) noexcept { FPackageIndex = Value; }

 private:
  Sys::String FName;
  Sys::String FPackageName;
  Sys::String FComponentName;
  Sys::String FProviderUnitName;
  int FPackageIndex = -1;
};

class TDataProviderManager : public Sys::TObject {
  SYS_CLASS(TDataProviderManager, Sys::TObject)
 public:
  TDataProviderManager() = default;
  // Unloads the packages (each unregistering its provider first), then
  // frees the providers, last registered first.
  ~TDataProviderManager() override;
  TDataProviderManager(const TDataProviderManager&) = delete;
  TDataProviderManager& operator=(const TDataProviderManager&) = delete;

  // Every member holds the manager's lock (7th in the library's lock order;
  // a package's start-up and registration run under it). A provider it
  // answers stays until it is unregistered, which its unit or package does
  // at shut-down or unload.
  //
  // A new instance (no owner) appended; a class registered twice gives two.
  void RegisterDataProvider(TDataProviderClass ProviderClass);
  // Frees the instance found by the class's ProviderName, when there is one.
  void UnRegisterDataProvider(TDataProviderClass ProviderClass);

  // These load the packages first when AutoLoadPackages is on.
  int Count();
  TDataProvider* GetDataProvider(int Index);
  TDataProviderClass GetDataProviderClass(int Index);
  TDataProvider* FindDataProviderByName(const Sys::String& ProviderName);
  // Raises "%s provider is not registered. ..." for a described provider,
  // "Invalid provider name: %s" otherwise.
  TDataProvider* GetDataProviderByName(const Sys::String& ProviderName);
  TDataProviderClass FindDataProviderClassByName(const Sys::String& ProviderName);
  TDataProviderClass GetDataProviderClassByName(const Sys::String& ProviderName);

  // Descriptions; these never load packages.
  TDataProviderDesc* FindProviderDesc(const Sys::String& Name) const;
  TDataProviderDesc* AddProviderDesc(const Sys::String& Name, const Sys::String& PackageName,
                                     const Sys::String& ProviderUnitName, const Sys::String& ComponentName);
  int DescCount() const;
  TDataProviderDesc* GetProviderDesc(int Index) const;

  // The loaded packages by name; a package's module is nil once unloaded.
  int PackageCount() const;
  Sys::String PackageName(int Index) const;
  bool PackageLoaded(int Index) const;
  bool PackagesLoaded() const;

  void LoadPackages();
  void UnloadPackages();

 private:
  void EnsurePackagesLoaded();
  TDataProvider* FindRegistered(const Sys::String& ProviderName) const;
  // Loads, initializes and registers one package; nil when the file is
  // missing or cannot be loaded.
  Sys::HMODULE LoadProviderPackage(const Sys::String& FileName, const Sys::String& ProviderUnitName);

  struct TPackage {
    Sys::String Name;
    Sys::HMODULE Module;
  };
  std::vector<TDataProvider*> FDataProviders;
  std::vector<TDataProviderDesc*> FDataProviderDescs;
  std::vector<TPackage> FDataProviderPackages;
  bool FPackagesLoaded = false;
  mutable Sys::TCriticalSection FLock;
};

// The one manager, between the unit's start-up and its shut-down.
TDataProviderManager* DataProviderManager() noexcept;
// Package loading on the first lookup; off until the application turns it on.
bool AutoLoadPackages() noexcept;
void SetAutoLoadPackages(bool Value) noexcept;

// The start-up and shut-down of a provider unit: ProviderClass registered
// with the manager once however often the start-up runs (Registered is the
// unit's own flag), and unregistered once.
void RegisterUnitProvider(TDataProviderClass ProviderClass, bool& Registered);
void UnRegisterUnitProvider(TDataProviderClass ProviderClass, bool& Registered);

// Start-up: the manager with the known providers' descriptions.
void InitDataProviderUnit();
void FinalDataProviderUnit();

}  // namespace Ferrin
