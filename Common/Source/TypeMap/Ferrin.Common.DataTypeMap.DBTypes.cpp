// The database type registry and the unit's one instance of it.
#include "Ferrin.Common.DataTypeMap.DBTypes.h"

#include "Ferrin.Common.Types.h"
#include "Sys.CodePages.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace Detail::DataTypeMap::DBTypes {

constexpr const char16_t* SDBTypeNotDefined = u"Database type is not defined";
constexpr const char16_t* SUnsupportedDBType = u"Unsupported database type: %s";
constexpr const char16_t* SLengthNotAllowed = u"Length can't be specified for the \"%s\" database type";
constexpr const char16_t* SScaleNotAllowed = u"Scale can't be specified for the \"%s\" database type";

// Constant-initialized: set by the unit's start-up, cleared at shut-down.
TDBTypeInfos* GDBTypeInfos = nullptr;

}  // namespace Detail::DataTypeMap::DBTypes

// ------------------------------------------------------------ TDBTypeInfo

TDBTypeInfo::TDBTypeInfo(uint16_t DBType, const Sys::String& Name, bool Length, bool Scale)
    : FDBType(DBType), FName(Name), FLength(Length), FScale(Scale) {}

// ----------------------------------------------------------- TDBTypeInfos

TDBTypeInfos::TDBTypeInfos() : FTypeInfos(Sys::Make<TKSObjectList>()) {}

TDBTypeInfos::~TDBTypeInfos() { Sys::Free(FTypeInfos); }

// DBType is the registry's key: a second Add with a number already present is silently ignored, so
// the first registration keeps its name and its Length and Scale flags.
void TDBTypeInfos::Add(uint16_t DBType, const Sys::String& Name, bool Length, bool Scale) {
  if (FindTypeInfo(DBType)) return;
  TDBTypeInfo* info = Sys::Make<TDBTypeInfo>(DBType, Name, Length, Scale);
  try {
    // Until the list has accepted the entry, this method still owns it, so a throwing Add has to
    // free it here before the exception goes on.
    FTypeInfos->Add(info);
  } catch (...) {
    Sys::Free(info);
    throw;
  }
}

void TDBTypeInfos::Delete(int32_t Index) { FTypeInfos->Delete(Index); }

void TDBTypeInfos::Clear() { FTypeInfos->Clear(); }

TDBTypeInfo* TDBTypeInfos::GetTypeInfo(int32_t Index) const {
  return static_cast<TDBTypeInfo*>(FTypeInfos->Get(Index));
}

int32_t TDBTypeInfos::Count() const noexcept { return FTypeInfos->Count(); }

// Scans in list order and returns null for an unregistered number; Add relies on that to detect
// duplicates and Check to reject unknown types.
TDBTypeInfo* TDBTypeInfos::FindTypeInfo(uint16_t DBType) const {
  for (int32_t i = 0; i < Count(); ++i) {
    TDBTypeInfo* info = GetTypeInfo(i);
    if (info->DBType() == DBType) return info;
  }
  return nullptr;
}

// Ignores case, and trims the wanted name but not the registered ones. A DBProvider of 0 searches
// across providers, in which case the earliest entry with that name wins.
TDBTypeInfo* TDBTypeInfos::FindTypeInfo(const Sys::String& Name, uint16_t DBProvider) const {
  const Sys::String wanted = Sys::AnsiUpperCase(Sys::Trim(Name));
  for (int32_t i = 0; i < Count(); ++i) {
    TDBTypeInfo* info = GetTypeInfo(i);
    if (DBProvider != 0 && info->DBProvider() != DBProvider) continue;
    if (Sys::AnsiUpperCase(info->Name()) == wanted) return info;
  }
  return nullptr;
}

// Hands the error back as a value instead of throwing it, so the caller decides whether to raise
// it; nullopt means the mapping is acceptable.
std::optional<EInvalidDBTypeMapping> TDBTypeInfos::Check(uint16_t DBType, int32_t LengthMin, int32_t LengthMax,
                                                         int32_t ScaleMin, int32_t ScaleMax,
                                                         bool IsDBTypeRequired) const {
  using namespace Detail::DataTypeMap::DBTypes;
  // 0 stands for "no database type given". It passes unless a type is required, and the length and
  // scale bounds are then not looked at.
  if (DBType == 0) {
    if (IsDBTypeRequired) return EInvalidDBTypeMapping(SDBTypeNotDefined);
    return std::nullopt;
  }
  const TDBTypeInfo* info = FindTypeInfo(DBType);
  // An unregistered type has no name to show, so the message carries its number.
  if (!info) return EInvalidDBTypeMapping(Sys::Format(SUnsupportedDBType, Sys::IntToStr(DBType)));
  // -1 marks a bound as not given, and one given bound is enough to fail. For a type without
  // length, (-1, -1) passes, while (0, -1) is rejected because 0 counts as a length.
  if (!info->Length() && (LengthMin != -1 || LengthMax != -1))
    return EInvalidDBTypeMapping(Sys::Format(SLengthNotAllowed, info->Name()));
  // Reached only when the length bounds pass, so a mapping wrong in both reports the length alone.
  if (!info->Scale() && (ScaleMin != -1 || ScaleMax != -1))
    return EInvalidDBTypeMapping(Sys::Format(SScaleNotAllowed, info->Name()));
  return std::nullopt;
}

// ------------------------------------------------------------------ unit

TDBTypeInfos* DBTypeInfos() noexcept { return Detail::DataTypeMap::DBTypes::GDBTypeInfos; }

void InitDBTypeInfos() {
  using Detail::DataTypeMap::DBTypes::GDBTypeInfos;
  // A repeated call keeps the existing registry and its entries.
  if (!GDBTypeInfos) GDBTypeInfos = Sys::Make<TDBTypeInfos>();
}

void FinalizeDBTypeInfos() {
  using Detail::DataTypeMap::DBTypes::GDBTypeInfos;
  Sys::Free(GDBTypeInfos);
  // Resetting to null makes a second shut-down harmless to the pointer and lets InitDBTypeInfos
  // build a new, empty registry.
  GDBTypeInfos = nullptr;
}

}  // namespace Ferrin
