// The provider registry: registration, lookups by name and class, the
// known providers' descriptions, and the provider packages with their
// decorated register and unregister exports.
#include "Ferrin.DataProvider.Registry.h"

#include <atomic>
#include <string>

#include "Ferrin.Errors.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace {
// Keeps one process-wide manager that answers data providers by index or name, filled both by
// units that register themselves and by shared libraries. InitDataProviderUnit must run before a
// unit registers; it creates the manager and adds the descriptions that tell LoadPackages which
// libraries to try. A lookup takes FLock, loads the packages when that is switched on, then
// searches the registered instances. Nested calls take FLock again on the same thread, so it has
// to be re-entrant. FinalDataProviderUnit clears the global pointer before destroying the manager,
// which unloads packages before it frees the remaining providers.
TDataProviderManager* GManager = nullptr;
std::atomic<bool> GAutoLoadPackages{false};

// The manager's class as a package's exports name it.
constexpr const char* ManagerMangledClassName = "Ferrin@Dataprovider@TDataProviderManager";
constexpr const char16_t* RegisterProcName = u"RegisterProvider";
constexpr const char16_t* UnRegisterProcName = u"UnRegisterProvider";

}  // namespace

// ------------------------------------------------------------ export names

Sys::String MangleUnitName(const Sys::String& UnitName) {
  // Works in two passes: the first turns dots into @ and lowers ASCII capitals, the second raises
  // a letter at the start or after an @, so it depends on the signs the first one placed.
  // Ferrin.DataProvider.FireDAC becomes ferrin@dataprovider@firedac, then
  // Ferrin@Dataprovider@Firedac.
  std::u16string s(UnitName.View());
  for (char16_t& c : s) {
    if (c == u'.') c = u'@';
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((i == 0 || s[i - 1] == u'@') && s[i] >= u'a' && s[i] <= u'z') s[i] = static_cast<char16_t>(s[i] - u'a' + u'A');
  return Sys::String(s);
}

// For Ferrin.DataProvider.ADO and RegisterProvider this gives
// @Ferrin@Dataprovider@Ado@RegisterProvider$qqrxp40Ferrin@Dataprovider@TDataProviderManager. The
// 40 is computed from the class name's text, so the two cannot disagree. Procedure keeps its case;
// only the unit name is recased.
Sys::RawByteString PackageExportName(const Sys::String& ProviderUnitName, const Sys::String& Procedure) {
  const std::string_view manager = ManagerMangledClassName;
  std::string name(1, '@');
  name.append(MangleUnitName(ProviderUnitName).ToUtf8());
  name.push_back('@');
  name.append(Procedure.ToUtf8());
  name.append("$qqrxp");
  name.append(std::to_string(manager.size()));
  name.append(manager);
  return Sys::RawByteString(std::string_view(name));
}

// ----------------------------------------------------------------- manager

TDataProviderManager::~TDataProviderManager() {
  if (FPackagesLoaded) {
    try {
      UnloadPackages();
    } catch (...) {
      // A package that fails to unregister must not keep the rest alive.
    }
  }
  while (!FDataProviders.empty()) {
    TDataProvider* p = FDataProviders.back();
    // The pointer leaves the list before the object is freed, so code run by the provider's
    // destructor cannot find a half-destroyed entry.
    FDataProviders.pop_back();
    p->Free();
  }
  // The descriptions go last because UnloadPackages reads their package indexes and unit names.
  for (TDataProviderDesc* d : FDataProviderDescs) delete d;
}

void TDataProviderManager::RegisterDataProvider(TDataProviderClass ProviderClass) {
  // The instance is created before the lock is taken. Packages are not loaded here, since
  // registration is itself part of loading one. If the list cannot grow, the instance is freed and
  // the exception passes on.
  TDataProvider* p = ProviderClass->Create(nullptr);
  try {
    Sys::TLockGuard lock(FLock);
    FDataProviders.push_back(p);
  } catch (...) {
    p->Free();
    throw;
  }
}

void TDataProviderManager::UnRegisterDataProvider(TDataProviderClass ProviderClass) {
  TDataProvider* p;
  {
    Sys::TLockGuard lock(FLock);
    EnsurePackagesLoaded();
    // The match is by name, not by class identity: the earliest registered instance with that name
    // is taken. After two registrations of a class, one call removes one instance.
    p = FindRegistered(ProviderClass->ProviderName());
    if (!p) return;
    std::erase(FDataProviders, p);
  }
  // Freed after this method's own lock is released and the list no longer holds it. A caller such
  // as UnloadPackages may still hold the lock around the whole call.
  p->Free();
}

void TDataProviderManager::EnsurePackagesLoaded() {
  // The caller holds the lock.
  if (GAutoLoadPackages.load(std::memory_order_acquire) && !FPackagesLoaded) LoadPackages();
}

int TDataProviderManager::Count() {
  Sys::TLockGuard lock(FLock);
  EnsurePackagesLoaded();
  return static_cast<int>(FDataProviders.size());
}

TDataProvider* TDataProviderManager::GetDataProvider(int Index) {
  Sys::TLockGuard lock(FLock);
  EnsurePackagesLoaded();
  // Valid indexes run from 0 to the count minus 1; with three providers, both -1 and 3 raise the
  // error.
  if (Index < 0 || Index >= static_cast<int>(FDataProviders.size()))
    throw Sys::EListError(Sys::Format(Sys::Msg::SListIndexError, Index));
  return FDataProviders[static_cast<std::size_t>(Index)];
}

TDataProviderClass TDataProviderManager::GetDataProviderClass(int Index) {
  return GetDataProvider(Index)->ProviderClass();
}

// Compares upper-cased names in registration order, so case is ignored and the first of two equal
// names wins.
TDataProvider* TDataProviderManager::FindRegistered(const Sys::String& ProviderName) const {
  // The caller holds the lock.
  const Sys::String wanted = Sys::UpperCase(ProviderName);
  for (TDataProvider* p : FDataProviders)
    if (Sys::UpperCase(p->ProviderClass()->ProviderName()) == wanted) return p;
  return nullptr;
}

TDataProvider* TDataProviderManager::FindDataProviderByName(const Sys::String& ProviderName) {
  Sys::TLockGuard lock(FLock);
  EnsurePackagesLoaded();
  return FindRegistered(ProviderName);
}

TDataProvider* TDataProviderManager::GetDataProviderByName(const Sys::String& ProviderName) {
  if (TDataProvider* p = FindDataProviderByName(ProviderName)) return p;
  // A described but unregistered provider gets the more helpful error. Asking for "bde" without
  // that provider registered names BDE, Ferrin.DataProvider.BDE and TBDEDataProvider, taken from
  // the description rather than from the caller's spelling.
  if (TDataProviderDesc* d = FindProviderDesc(ProviderName))
    throw CreateFmt<EProviderException>(ClassType(), ProviderMsg::SProviderNotRegistered, d->Name(),
                                        d->ProviderUnitName(), d->ComponentName());
  throw CreateFmt<EProviderException>(ClassType(), ProviderMsg::SInvalidProviderName, ProviderName);
}

TDataProviderClass TDataProviderManager::FindDataProviderClassByName(const Sys::String& ProviderName) {
  TDataProvider* p = FindDataProviderByName(ProviderName);
  return p ? p->ProviderClass() : nullptr;
}

TDataProviderClass TDataProviderManager::GetDataProviderClassByName(const Sys::String& ProviderName) {
  if (TDataProviderClass c = FindDataProviderClassByName(ProviderName)) return c;
  // Unlike GetDataProviderByName, this form does not consult the descriptions and raises the same
  // error for a known and an unknown name.
  throw CreateFmt<EProviderException>(ClassType(), ProviderMsg::SInvalidProviderName, ProviderName);
}

TDataProviderDesc* TDataProviderManager::FindProviderDesc(const Sys::String& Name) const {
  Sys::TLockGuard lock(FLock);
  for (TDataProviderDesc* d : FDataProviderDescs)
    if (Sys::SameText(d->Name(), Name)) return d;
  return nullptr;
}

TDataProviderDesc* TDataProviderManager::AddProviderDesc(const Sys::String& Name, const Sys::String& PackageName,
                                                         const Sys::String& ProviderUnitName,
                                                         const Sys::String& ComponentName) {
  Sys::TLockGuard lock(FLock);
  // Room is made before the object is created, so the push_back below cannot fail on allocation
  // and leak it. The manager keeps ownership of the returned description.
  FDataProviderDescs.reserve(FDataProviderDescs.size() + 1);
  auto* d = new TDataProviderDesc(Name, PackageName, ProviderUnitName, ComponentName);
  FDataProviderDescs.push_back(d);
  return d;
}

int TDataProviderManager::DescCount() const {
  Sys::TLockGuard lock(FLock);
  return static_cast<int>(FDataProviderDescs.size());
}

TDataProviderDesc* TDataProviderManager::GetProviderDesc(int Index) const {
  Sys::TLockGuard lock(FLock);
  if (Index < 0 || Index >= static_cast<int>(FDataProviderDescs.size()))
    throw Sys::EListError(Sys::Format(Sys::Msg::SListIndexError, Index));
  return FDataProviderDescs[static_cast<std::size_t>(Index)];
}

int TDataProviderManager::PackageCount() const {
  Sys::TLockGuard lock(FLock);
  return static_cast<int>(FDataProviderPackages.size());
}

Sys::String TDataProviderManager::PackageName(int Index) const {
  Sys::TLockGuard lock(FLock);
  if (Index < 0 || Index >= static_cast<int>(FDataProviderPackages.size()))
    throw Sys::EListError(Sys::Format(Sys::Msg::SListIndexError, Index));
  return FDataProviderPackages[static_cast<std::size_t>(Index)].Name;
}

bool TDataProviderManager::PackageLoaded(int Index) const {
  Sys::TLockGuard lock(FLock);
  if (Index < 0 || Index >= static_cast<int>(FDataProviderPackages.size()))
    throw Sys::EListError(Sys::Format(Sys::Msg::SListIndexError, Index));
  return FDataProviderPackages[static_cast<std::size_t>(Index)].Module != nullptr;
}

bool TDataProviderManager::PackagesLoaded() const {
  Sys::TLockGuard lock(FLock);
  return FPackagesLoaded;
}

Sys::HMODULE TDataProviderManager::LoadProviderPackage(const Sys::String& FileName,
                                                      const Sys::String& ProviderUnitName) {
  Sys::HMODULE module = Sys::SafeLoadLibrary(FileName);
  if (!module) return nullptr;
  try {
    // Initialization must come before the register export is called. If it throws, the library is
    // released here because no package entry refers to it yet.
    Sys::InitializePackage(module);
  } catch (...) {
    Sys::FreeLibrary(module);
    throw;
  }
  // The package registers into the manager that loads it (the one manager
  // of the program).
  if (auto reg = reinterpret_cast<TRegisterProviderProc>(
          Sys::GetProcAddress(module, PackageExportName(ProviderUnitName, RegisterProcName))))
    reg(this);
  return module;
}

void TDataProviderManager::LoadPackages() {
  Sys::TLockGuard lock(FLock);
  if (FPackagesLoaded) return;
  // Set before the loop because FindDataProviderClassByName goes through EnsurePackagesLoaded;
  // with the flag still false, that call would start loading again from inside itself.
  FPackagesLoaded = true;
  // For the ADO description the file is this folder followed by ADODataProvider170.so.
  const Sys::String folder = Sys::ExecutableFolder();
  for (TDataProviderDesc* d : FDataProviderDescs) {
    // A provider already registered, for instance by a unit linked into the program, needs no
    // package; loading one could add a second instance under the same name.
    if (FindDataProviderClassByName(d->Name())) continue;
    int index = -1;
    for (std::size_t i = 0; i < FDataProviderPackages.size(); ++i)
      if (Sys::SameText(FDataProviderPackages[i].Name, d->PackageName())) index = static_cast<int>(i);
    if (index < 0) {
      // Only the executable's own folder is searched: a bare name would let
      // the loader's search path decide what runs.
      const Sys::String file = folder + d->PackageName() + PackageSuffix + PackageExtension;
      // A null module adds no entry and leaves the index at -1, which UnloadPackages skips, so an
      // absent package does not stop the loop.
      if (Sys::HMODULE module = LoadProviderPackage(file, d->ProviderUnitName())) {
        FDataProviderPackages.push_back({d->PackageName(), module});
        index = PackageCount() - 1;
      }
    }
    d->SetPackageIndex(index);
  }
}

void TDataProviderManager::UnloadPackages() {
  Sys::TLockGuard lock(FLock);
  // The flag stays true until the method ends, even by an exception. An unregister export that
  // calls UnRegisterDataProvider passes through EnsurePackagesLoaded, which would otherwise start
  // loading during the unload. Declared after the lock, this object resets the flag while the lock
  // is still held.
  struct TResetLoaded {
    bool& Flag;
    ~TResetLoaded() { Flag = false; }
  } reset{FPackagesLoaded};
  for (TDataProviderDesc* d : FDataProviderDescs) {
    const int index = d->PackageIndex();
    if (index < 0 || index >= PackageCount()) continue;
    TPackage& package = FDataProviderPackages[static_cast<std::size_t>(index)];
    if (!package.Module) continue;
    // The unregister export has to run while the library is still mapped, because the code of the
    // provider it removes lives there.
    if (auto unreg = reinterpret_cast<TRegisterProviderProc>(
            Sys::GetProcAddress(package.Module, PackageExportName(d->ProviderUnitName(), UnRegisterProcName))))
      unreg(this);
    // The entry is cleared before the unload, so it does not name a released module even if the
    // unload throws. The entry itself stays in the list, which keeps the indexes held by the
    // descriptions valid.
    Sys::HMODULE module = package.Module;
    package.Module = nullptr;
    Sys::UnloadPackage(module);
  }
}

// ------------------------------------------------------------ unit globals

TDataProviderManager* DataProviderManager() noexcept { return GManager; }
bool AutoLoadPackages() noexcept { return GAutoLoadPackages.load(std::memory_order_acquire); }
void SetAutoLoadPackages(bool Value) noexcept { GAutoLoadPackages.store(Value, std::memory_order_release); }

void RegisterUnitProvider(TDataProviderClass ProviderClass, bool& Registered) {
  if (Registered) return;
  GManager->RegisterDataProvider(ProviderClass);
  // Set only after registration succeeds, so a failed start-up can be tried again.
  Registered = true;
}

void UnRegisterUnitProvider(TDataProviderClass ProviderClass, bool& Registered) {
  if (!Registered) return;
  Registered = false;
  // The manager is already gone when this runs after FinalDataProviderUnit; its destructor has
  // dealt with the instances, and only the flag needs clearing.
  if (GManager) GManager->UnRegisterDataProvider(ProviderClass);
}

void InitDataProviderUnit() {
  // A second start-up keeps the existing manager and its registrations.
  if (GManager) return;
  SetSQLDialectLookup(DialectManagerLookup());
  GManager = new TDataProviderManager();
  // The first argument must equal the class's ProviderName apart from case, since LoadPackages
  // uses it to tell whether the provider is registered. Packages are tried in the order of these
  // calls.
  GManager->AddProviderDesc(u"ADO", u"ADODataProvider", u"Ferrin.DataProvider.ADO", u"TADODataProvider");
  GManager->AddProviderDesc(u"BDE", u"BDEDataProvider", u"Ferrin.DataProvider.BDE", u"TBDEDataProvider");
  GManager->AddProviderDesc(u"dbExpress", u"DBXDataProvider", u"Ferrin.DataProvider.DBX", u"TDBXDataProvider");
  GManager->AddProviderDesc(u"IBX", u"IBXDataProvider", u"Ferrin.DataProvider.IBX", u"TIBXDataProvider");
  GManager->AddProviderDesc(u"FireDAC", u"FireDACDataProvider", u"Ferrin.DataProvider.FireDAC",
                            u"TFireDACDataProvider");
}

void FinalDataProviderUnit() {
  TDataProviderManager* m = GManager;
  // Cleared first, so units that shut down while the manager is being destroyed see no manager and
  // do not call into it.
  GManager = nullptr;
  delete m;
  // Removed only if it is still the lookup installed at start-up; one set by the application
  // stays.
  if (SQLDialectLookup() == DialectManagerLookup()) SetSQLDialectLookup(nullptr);
}

}  // namespace Ferrin
