// The database type registry of the conversion unit: database column types,
// each known by a 16-bit code and a name and marked with whether a length
// and a scale may be given for it, and the check of a requested type,
// length and scale against them.
//
// A code carries its provider in its hundreds: the provider of 1205 is 1200.
// The unit keeps one registry, DBTypeInfos(), created empty at start-up;
// the library fills nothing into it, it is a service for applications.
#pragma once

#include <cstdint>
#include <optional>

#include "Ferrin.Common.DataTypeMap.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Ferrin {

class TKSObjectList;

class TDBTypeInfo : public Sys::TObject {
  SYS_CLASS(TDBTypeInfo, Sys::TObject)
 public:
  TDBTypeInfo(uint16_t DBType, const Sys::String& Name, bool Length, bool Scale);

  uint16_t DBType() const noexcept { return FDBType; }
  // The type's name as the database spells it.
  const Sys::String& Name() const noexcept { return FName; }
  // Whether a length, a scale may be given for the type.
  bool Length() const noexcept { return FLength; }
  bool Scale() const noexcept { return FScale; }
  // The code rounded down to a multiple of 100.
  uint16_t DBProvider() const noexcept { return static_cast<uint16_t>(FDBType / 100 * 100); }

 private:
  uint16_t FDBType;
  Sys::String FName;
  bool FLength;
  bool FScale;
};

// The registry: entries in insertion order, at most one per code, owned by
// the registry (removing or clearing frees them). Names need not be unique.
class TDBTypeInfos : public Sys::TObject {
  SYS_CLASS(TDBTypeInfos, Sys::TObject)
 public:
  TDBTypeInfos();
  ~TDBTypeInfos() override;
  TDBTypeInfos(const TDBTypeInfos&) = delete;
  TDBTypeInfos& operator=(const TDBTypeInfos&) = delete;

  // Appends a new entry unless one with the code exists (which stays as it
  // is).
  void Add(uint16_t DBType, const Sys::String& Name, bool Length, bool Scale);
  // Removes and frees the entry at Index; a bad index raises the list's
  // index error.
  void Delete(int32_t Index);
  void Clear();

  // The entry at the zero-based Index.
  TDBTypeInfo* GetTypeInfo(int32_t Index) const;
  TDBTypeInfo* TypeInfos(int32_t Index) const { return GetTypeInfo(Index); }
  int32_t Count() const noexcept;

  // The entry of the code; nil when none.
  TDBTypeInfo* FindTypeInfo(uint16_t DBType) const;
  // The first entry whose name equals Name with its blanks trimmed, letter
  // case ignored (locale-aware upper case); a DBProvider other than 0 looks
  // only at that provider's codes. Nil when none.
  TDBTypeInfo* FindTypeInfo(const Sys::String& Name, uint16_t DBProvider) const;

  // Checks a requested mapping: the type (0: none requested, an error only
  // when IsDBTypeRequired), then whether a length or a scale bound is given
  // for a type that takes none (-1 means no bound; any other value, 0
  // included, is one). Returns the error describing the first problem, or
  // nothing; it never raises, the caller decides what to do with the error.
  std::optional<EInvalidDBTypeMapping> Check(uint16_t DBType, int32_t LengthMin, int32_t LengthMax, int32_t ScaleMin,
                                             int32_t ScaleMax, bool IsDBTypeRequired) const;

 private:
  TKSObjectList* FTypeInfos;
};

// The unit's registry; nil outside the unit's life (start-up to shut-down).
TDBTypeInfos* DBTypeInfos() noexcept;

// Unit start-up: creates the empty registry; shut-down frees it with its
// entries.
void InitDBTypeInfos();
void FinalizeDBTypeInfos();

}  // namespace Ferrin
