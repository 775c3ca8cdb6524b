// The conversion unit's state and its registry: the committed converter
// counts checked against the list, the table of registered converters, the
// converters' own date and time settings, the raw copies and the unit's
// start-up and shut-down.
#include "Ferrin.Common.DataTypeMap.h"

#include <cstring>

#include "Ferrin.Common.DataTypeMap.Internal.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace Detail::DataTypeMap {

// How many converters each source kind has. The list must agree, so that a
// converter cannot be added or lost by accident.
struct TSourceCount {
  TDataKind Source;
  int Count;
};
// One row per kind; their order is free, because the check below looks rows up by Source. The
// counts add up to 787, so adding or removing a converter means changing its source's row and the
// 787 further down together.
constexpr TSourceCount CommittedCounts[] = {
    {TDataKind::Int8, 25},      {TDataKind::UInt8, 25},       {TDataKind::Int16, 25},
    {TDataKind::UInt16, 25},    {TDataKind::Int32, 25},       {TDataKind::UInt32, 25},
    {TDataKind::Int64, 25},     {TDataKind::UInt64, 25},      {TDataKind::Single, 25},
    {TDataKind::Float, 25},     {TDataKind::Extended, 25},    {TDataKind::Currency, 1},
    {TDataKind::BCD, 26},       {TDataKind::FMTBCD, 26},      {TDataKind::Bool, 25},
    {TDataKind::Date, 15},      {TDataKind::Time, 15},        {TDataKind::DateTime, 16},
    {TDataKind::SQLTimeStamp, 16}, {TDataKind::SQLTimeStampOffset, 16}, {TDataKind::AStr, 31},
    {TDataKind::WStr, 32},      {TDataKind::ExtAStr, 31},     {TDataKind::ExtWStr, 32},
    {TDataKind::Memo, 24},      {TDataKind::WideMemo, 24},    {TDataKind::Blob, 26},
    {TDataKind::Bytes, 30},     {TDataKind::VarBytes, 30},    {TDataKind::ExtBytes, 30},
    {TDataKind::ExtVarBytes, 30}, {TDataKind::Variant, 28},   {TDataKind::Guid, 8},
};
// A new kind without a row stops the build here, before any count is compared.
static_assert(std::size(CommittedCounts) == DataKindCount);

// Runs only in the compiler. A throw reached during constant evaluation is a compile error, so
// nothing of this check is left at run time.
consteval bool ListMatchesCommittedCounts() {
  int total = 0;
  for (const TSourceCount& c : CommittedCounts) {
    int n = 0;
    for (const TConverterPair& p : ConverterList)
      if (p.Source == c.Source) ++n;
    // A mismatch stops the compilation here, naming this line.
    if (n != c.Count) throw "the converters listed for a source differ from its committed count";
    total += n;
  }
  // The row-by-row check cannot see a source that has no row because another is listed twice; the
  // sum can. The literal 787 also catches a list and a table that were changed together.
  return total == ConverterCount && ConverterCount == 787;
}
static_assert(ListMatchesCommittedCounts(), "the converter list must hold the 787 committed converters");

// Converters of registered families, by list position; nil elsewhere.
TConverterProc RegisteredProcs[ConverterCount] = {};
// Changes together with RegisteredProcs: a family is included after its procedures are stored and
// excluded after its slots are cleared.
TConverterFamilies RegisteredFamilySet;

// Folds only a to z, so "int8" equals "INT8", while characters outside ASCII must match exactly.
// The result does not depend on the locale.
bool SameAsciiText(std::u16string_view a, std::u16string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Being local to the function, the settings are built on first use, whatever the order of static
// initialization. Callers get the shared object itself: start-up and shut-down assign to it
// without a lock, so no conversion may run meanwhile.
Sys::TFormatSettings& ConverterSettings() {
  static Sys::TFormatSettings settings;
  return settings;
}

}  // namespace Detail::DataTypeMap

// ------------------------------------------------------------- exceptions

EDataTypeMappingError::EDataTypeMappingError() : Exception(u"Unexpected data type mapping error") {}

// ---------------------------------------------------------------- settings

Sys::TFormatSettings Detail::DataTypeMap::ParseSettings(const Sys::String& format, TFormatUse use) {
  // A private copy per call: the start-up fields, then the patterns of this
  // call. Nothing shared is written, so conversions may run on any thread.
  Sys::TFormatSettings fs = ConverterSettings();
  switch (use) {
    case TFormatUse::fuDate:
      fs.ShortDateFormat = format;
      break;
    case TFormatUse::fuTime:
      fs.LongTimeFormat = format;
      break;
    case TFormatUse::fuDateTime: {
      // Positions count from 1. For "yyyy-mm-dd hh:nn:ss" blank is 11: the date pattern takes 10
      // characters from position 1, the time pattern starts at position 12. Only the first blank
      // splits, so a later one, as before an am/pm mark, stays in the time pattern.
      const int blank = Sys::Pos(u' ', format);
      if (blank > 0) {
        fs.ShortDateFormat = Sys::Copy(format, 1, blank - 1);
        // The count is the full length, more than what is left; Copy ends at the end of the
        // string.
        fs.LongTimeFormat = Sys::Copy(format, blank + 1, format.Length());
      } else {
        fs.ShortDateFormat = format;
        // Without this the start-up time pattern would remain beside a format that has only a
        // date.
        fs.LongTimeFormat = Sys::String();
      }
      break;
    }
  }
  // The separator follows from the format, not from the start-up settings: "yyyy-mm-dd" gives '-',
  // "dd.mm.yyyy" gives '.'. TimeSeparator and the AM/PM strings keep their start-up values.
  fs.DateSeparator = Sys::Pos(u'-', format) > 0 ? u'-' : u'.';
  fs.DecimalSeparator = u'.';
  return fs;
}

// ------------------------------------------------------------ raw copies

TConvertStatus TDataConverters::CopyByte(TConvertInfo& ConvertInfo) {
  // This copy and the wider ones below use memcpy, so neither pointer needs to be aligned. DestLen
  // is not consulted: the caller must provide the full width at both ends, and the two must not
  // overlap.
  std::memcpy(ConvertInfo.Dest, ConvertInfo.Source, 1);
  return TConvertStatus::csSuccess;
}
TConvertStatus TDataConverters::CopyInt16(TConvertInfo& ConvertInfo) {
  std::memcpy(ConvertInfo.Dest, ConvertInfo.Source, 2);
  return TConvertStatus::csSuccess;
}
TConvertStatus TDataConverters::CopyInt32(TConvertInfo& ConvertInfo) {
  std::memcpy(ConvertInfo.Dest, ConvertInfo.Source, 4);
  return TConvertStatus::csSuccess;
}
TConvertStatus TDataConverters::CopyInt64(TConvertInfo& ConvertInfo) {
  std::memcpy(ConvertInfo.Dest, ConvertInfo.Source, 8);
  return TConvertStatus::csSuccess;
}
TConvertStatus TDataConverters::CopyPtr(TConvertInfo& ConvertInfo) {
  // Copies the pointer value, 4 or 8 bytes by platform, not the data it points to; both places
  // then refer to the same object.
  std::memcpy(ConvertInfo.Dest, ConvertInfo.Source, sizeof(void*));
  return TConvertStatus::csSuccess;
}

void TDataConverters::ChangeDecimalSeparator(Sys::String& Num) {
  // Reads the process settings at the time of the call, not the copy taken at start-up.
  ChangeDecimalSeparator(Num, Sys::FormatSettings().DecimalSeparator);
}

// Replaces the first '.' or ',' and stops: "12,5" with '.' becomes "12.5". The text must therefore
// carry no thousand separators, as "1,234.5" would become "1.234.5". Without a separator it stays
// unchanged.
void TDataConverters::ChangeDecimalSeparator(Sys::String& Num, char16_t NewDecimalSeparator) {
  for (int i = 0; i < Num.Length(); ++i) {
    if (Num[i] == u'.' || Num[i] == u',') {
      Num.SetChar(i, NewDecimalSeparator);
      return;
    }
  }
}

// ---------------------------------------------------------------- registry

Sys::String TConverterRegistry::Name(int index) {
  // An index out of range is a caller's error here, whereas At answers it with nullptr.
  SYS_ASSERT_UNIT(Detail::DataTypeMap::Unit, index >= 0 && index < ConverterCount, u"");
  return Sys::String(DataKindNames[static_cast<int>(Source(index))]) + u"To" +
         DataKindNames[static_cast<int>(Target(index))];
}

int TConverterRegistry::IndexOf(std::u16string_view name) noexcept {
  using Detail::DataTypeMap::SameAsciiText;
  // No kind name contains "To", so a name splits in at most one way.
  for (int s = 0; s < DataKindCount; ++s) {
    const std::u16string_view source = DataKindNames[s];
    // The length test must come first: it keeps both substr calls within the name, and an
    // out_of_range thrown there would end the program, since the function is noexcept. It also
    // rejects a name with nothing after "To".
    if (name.size() <= source.size() + 2 || !SameAsciiText(name.substr(0, source.size()), source) ||
        !SameAsciiText(name.substr(source.size(), 2), u"To"))
      continue;
    const std::u16string_view target = name.substr(source.size() + 2);
    for (int d = 0; d < DataKindCount; ++d)
      if (SameAsciiText(target, DataKindNames[d]))
        return ConverterIndexOf(static_cast<TDataKind>(s), static_cast<TDataKind>(d));
  }
  return -1;
}

// nullptr means either an index outside the list, such as the -1 of an unknown name, or a
// converter whose family is not registered at the moment.
TConverterProc TConverterRegistry::At(int index) noexcept {
  return index >= 0 && index < ConverterCount ? Detail::DataTypeMap::RegisteredProcs[index] : nullptr;
}

TConverterProc TConverterRegistry::Find(std::u16string_view name) noexcept { return At(IndexOf(name)); }

TConverterProc TConverterRegistry::Find(TDataKind source, TDataKind target) noexcept {
  return At(IndexOf(source, target));
}

bool TConverterRegistry::FamilyRegistered(TConverterFamily family) noexcept {
  return Detail::DataTypeMap::RegisteredFamilySet.Contains(family);
}

TConverterFamilies TConverterRegistry::RegisteredFamilies() noexcept {
  return Detail::DataTypeMap::RegisteredFamilySet;
}

// The two spans run in parallel: procs[i] serves list position indices[i]. The family must be
// handed over whole, in one call.
void TConverterRegistry::RegisterFamily(TConverterFamily family, std::span<const int16_t> indices,
                                        std::span<const TConverterProc> procs) {
  using namespace Detail::DataTypeMap;
  SYS_ASSERT_UNIT(Unit, !RegisteredFamilySet.Contains(family), u"Converter family registered twice");
  int expected = 0;
  for (const TConverterPair& p : ConverterList)
    if (FamilyOf(p.Source) == family) ++expected;
  SYS_ASSERT_UNIT(Unit, indices.size() == procs.size() && static_cast<int>(indices.size()) == expected, u"");
  // All entries are checked before the first is stored, so a check that stops the call leaves the
  // table as it was.
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const int index = indices[i];
    SYS_ASSERT_UNIT(Unit, index >= 0 && index < ConverterCount && FamilyOf(Source(index)) == family, u"");
    SYS_ASSERT_UNIT(Unit, procs[i] != nullptr && RegisteredProcs[index] == nullptr, u"");
  }
  for (std::size_t i = 0; i < indices.size(); ++i) RegisteredProcs[indices[i]] = procs[i];
  RegisteredFamilySet.Include(family);
}

// Finds the slots by scanning the list, so it needs no indices and does nothing to a family that
// is not registered. Afterwards the family can be registered again.
void TConverterRegistry::UnregisterFamily(TConverterFamily family) noexcept {
  using namespace Detail::DataTypeMap;
  for (int i = 0; i < ConverterCount; ++i)
    if (FamilyOf(Source(i)) == family) RegisteredProcs[i] = nullptr;
  RegisteredFamilySet.Exclude(family);
}

// -------------------------------------------------------------- start-up

void InitDataTypeMapUnit() {
  using namespace Detail::DataTypeMap;
  // A snapshot: later changes to the process settings do not reach ParseSettings until this runs
  // again.
  const Sys::TFormatSettings& global = Sys::FormatSettings();
  // Only these seven fields; every other one is empty or zero.
  Sys::TFormatSettings fs;
  // Set explicitly, so the result does not depend on what a new TFormatSettings holds in these
  // fields.
  fs.CurrencyDecimals = 0;
  fs.ThousandSeparator = 0;
  fs.ListSeparator = 0;
  fs.TwoDigitYearCenturyWindow = 0;
  fs.ShortDateFormat = global.ShortDateFormat;
  fs.LongTimeFormat = global.LongTimeFormat;
  fs.DateSeparator = global.DateSeparator;
  fs.TimeSeparator = global.TimeSeparator;
  fs.DecimalSeparator = global.DecimalSeparator;
  fs.TimeAMString = global.TimeAMString;
  fs.TimePMString = global.TimePMString;
  ConverterSettings() = fs;
  // Empties the registry, so this must run before the first RegisterFamily; families registered
  // earlier would be lost.
  for (TConverterProc& p : RegisteredProcs) p = nullptr;
  RegisteredFamilySet = TConverterFamilies();
}

void FinalizeDataTypeMapUnit() {
  using namespace Detail::DataTypeMap;
  // From here on every lookup gives nullptr until families are registered again.
  for (TConverterProc& p : RegisteredProcs) p = nullptr;
  RegisteredFamilySet = TConverterFamilies();
  ConverterSettings() = Sys::TFormatSettings();
}

}  // namespace Ferrin
