// The converter list and registry, the frame's raw copies and exceptions,
// and the shared steps that write text and bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Ferrin.Common.DataTypeMap.Family.h"
#include "Ferrin.Common.DataTypeMap.Boolean.h"
#include "Ferrin.Common.DataTypeMap.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

using namespace Ferrin;
using Sys::String;
using enum TConvertStatus;

namespace {

// A stand-in family: every converter reports its own pair through the
// scale fields, so a lookup can be checked end to end.
struct TProbeFamily {
  // Both template arguments are fixed when the converter is instantiated, so each pair gets its
  // own function pointer. A lookup that returns the wrong pointer therefore shows up as a wrong
  // pair of numbers once it is called.
  template <TDataKind S, TDataKind D>
  static TConvertStatus Convert(TConvertInfo& ci) {
    ci.SourceScale = static_cast<int32_t>(S);
    ci.DestScale = static_cast<int32_t>(D);
    return csSuccess;
  }
};

// Registers the probe for every family that start-up left unregistered and
// takes it away again, so real families stay as they are.
class ProbeRegistration {
 public:
  // Register takes the family as a template argument, which a run-time loop cannot supply. The
  // index sequence turns 0 to ConverterFamilyCount - 1 into constants and the fold calls Register
  // once for each, in ascending order. This relies on the family enumerators being numbered from 0
  // without gaps.
  ProbeRegistration() {
    [this]<std::size_t... F>(std::index_sequence<F...>) {
      (Register<static_cast<TConverterFamily>(F)>(), ...);
    }(std::make_index_sequence<ConverterFamilyCount>{});
  }
  // Only the families in FProbed are taken away. Unregistering by the full range would also remove
  // the ones start-up registered, and later tests would find them gone.
  ~ProbeRegistration() {
    for (TConverterFamily f : FProbed) TConverterRegistry::UnregisterFamily(f);
  }
  // The reference is valid only as long as this object; a caller that needs the list after the
  // probes are gone must copy it.
  const std::vector<TConverterFamily>& Probed() const { return FProbed; }

 private:
  template <TConverterFamily F>
  void Register() {
    // Registering a family that is already present raises an assertion, so this check has to come
    // before the call.
    if (TConverterRegistry::FamilyRegistered(F)) return;
    RegisterConverterFamily<F, TProbeFamily>();
    FProbed.push_back(F);
  }
  std::vector<TConverterFamily> FProbed;
};

// Meant for converters supplied by TProbeFamily: the info is passed without Source or Dest being
// set, which the probe never touches but a real converter may need.
std::pair<int, int> Probe(TConverterProc proc) {
  TConvertInfo ci;
  EXPECT_EQ(proc(ci), csSuccess);
  return {ci.SourceScale, ci.DestScale};
}

}  // namespace

TEST(DataTypeMapTest, ListHoldsEveryConverterOnceUnderItsName) {
  // The total is pinned, so adding or removing a converter means changing this number too. ASSERT
  // ends the test here on a mismatch, before the per-entry checks run.
  ASSERT_EQ(TConverterRegistry::Count(), 787);
  std::set<std::u16string> names;
  for (int i = 0; i < TConverterRegistry::Count(); ++i) {
    const String name = TConverterRegistry::Name(i);
    // The second member of insert's result is false for a name already in the set, which is how a
    // duplicate is caught.
    EXPECT_TRUE(names.insert(std::u16string(name.View())).second) << name;
    // Index to name and back, then index to pair and back: both overloads must return the position
    // they started from.
    EXPECT_EQ(TConverterRegistry::IndexOf(name.View()), i) << name;
    EXPECT_EQ(TConverterRegistry::IndexOf(TConverterRegistry::Source(i), TConverterRegistry::Target(i)), i) << name;
  }
}

TEST(DataTypeMapTest, NamesJoinSourceAndTargetWithTo) {
  struct Case {
    TDataKind source, target;
    const char16_t* name;
  };
  const Case cases[] = {
      {TDataKind::Int16, TDataKind::Int8, u"Int16ToInt8"},
      {TDataKind::Currency, TDataKind::BCD, u"CurrencyToBCD"},
      {TDataKind::BCD, TDataKind::BCD, u"BCDToBCD"},
      {TDataKind::AStr, TDataKind::AStr, u"AStrToAStr"},
      {TDataKind::ExtWStr, TDataKind::Blob, u"ExtWStrToBlob"},
      {TDataKind::DateTime, TDataKind::Date, u"DateTimeToDate"},
      {TDataKind::SQLTimeStampOffset, TDataKind::Blob, u"SQLTimeStampOffsetToBlob"},
      {TDataKind::Guid, TDataKind::ExtVarBytes, u"GuidToExtVarBytes"},
  };
  for (const Case& c : cases) {
    const int i = TConverterRegistry::IndexOf(c.source, c.target);
    // A pair that is not listed yields -1, which must not reach Name as an index, hence ASSERT
    // rather than EXPECT.
    ASSERT_GE(i, 0) << String(c.name);
    EXPECT_EQ(TConverterRegistry::Name(i), c.name);
  }
}

TEST(DataTypeMapTest, NameLookupIgnoresLetterCaseAndRefusesWhatIsNotListed) {
  EXPECT_EQ(TConverterRegistry::IndexOf(u"int16toint8"), TConverterRegistry::IndexOf(u"Int16ToInt8"));
  EXPECT_EQ(TConverterRegistry::IndexOf(u"DATETIMETODATE"),
            TConverterRegistry::IndexOf(TDataKind::DateTime, TDataKind::Date));
  // Pairs the list does not hold, and names that are no converter names.
  for (const char16_t* name : {u"AStrToBlob", u"Int16ToInt16", u"DateToInt32", u"MemoToBlob", u"GuidToGuid",
                               u"CurrencyToInt8", u"", u"To", u"Int16To", u"ToInt8", u"Int16ToInt8x",
                               u"Int16Int8", u"Int16 ToInt8"})
    EXPECT_EQ(TConverterRegistry::IndexOf(name), -1) << String(name);
  // Equal source and target say nothing about being listed: BCDToBCD and AStrToAStr exist,
  // Int16ToInt16 does not.
  EXPECT_EQ(TConverterRegistry::IndexOf(TDataKind::Int16, TDataKind::Int16), -1);
  EXPECT_EQ(TConverterRegistry::Find(u"AStrToBlob"), nullptr);
}

TEST(DataTypeMapTest, ConvertersOfAnUnregisteredFamilyAreListedButNotFound) {
  for (int f = 0; f < ConverterFamilyCount; ++f) {
    const auto family = static_cast<TConverterFamily>(f);
    if (TConverterRegistry::FamilyRegistered(family)) continue;
    for (int i = 0; i < TConverterRegistry::Count(); ++i) {
      // The source kind alone decides the family. CurrencyToBCD, for example, goes with cfFloat
      // because Currency does, even though its target belongs to cfBCD.
      if (FamilyOf(TConverterRegistry::Source(i)) != family) continue;
      // The entry keeps its index and name while its pointer is null, so being listed does not
      // mean being callable.
      EXPECT_EQ(TConverterRegistry::At(i), nullptr);
      EXPECT_EQ(TConverterRegistry::Find(TConverterRegistry::Name(i).View()), nullptr);
    }
  }
}

TEST(DataTypeMapTest, RegisteredFamiliesFindEveryConverterByNameAndByPair) {
  // Declared outside the block because it is read after the probes' destructor has run.
  std::vector<TConverterFamily> probed;
  {
    ProbeRegistration probes;
    probed = probes.Probed();
    EXPECT_EQ(TConverterRegistry::RegisteredFamilies(), TConverterFamilies({
                                                            TConverterFamily::cfInteger,
                                                            TConverterFamily::cfFloat,
                                                            TConverterFamily::cfBCD,
                                                            TConverterFamily::cfBoolean,
                                                            TConverterFamily::cfDateTime,
                                                            TConverterFamily::cfString,
                                                            TConverterFamily::cfLargeObject,
                                                            TConverterFamily::cfBinary,
                                                            TConverterFamily::cfVariant,
                                                        }));
    for (int i = 0; i < TConverterRegistry::Count(); ++i) {
      const TDataKind s = TConverterRegistry::Source(i), d = TConverterRegistry::Target(i);
      const TConverterProc byName = TConverterRegistry::Find(TConverterRegistry::Name(i).View());
      // The pointer is called further down, so a null has to stop the test. Leaving early still
      // runs the destructor of probes, so the registry is restored.
      ASSERT_NE(byName, nullptr) << TConverterRegistry::Name(i);
      EXPECT_EQ(TConverterRegistry::Find(s, d), byName);
      // Converters of families that start-up registered are compared by pointer only; calling them
      // with an empty info is avoided.
      if (std::ranges::find(probed, FamilyOf(s)) != probed.end()) {
        EXPECT_EQ(Probe(byName), std::make_pair(int(s), int(d))) << TConverterRegistry::Name(i);
      }
    }
  }
  // Unregistering takes the converters away again.
  for (TConverterFamily f : probed) EXPECT_FALSE(TConverterRegistry::FamilyRegistered(f));
  for (int i = 0; i < TConverterRegistry::Count(); ++i)
    if (std::ranges::find(probed, FamilyOf(TConverterRegistry::Source(i))) != probed.end()) {
      EXPECT_EQ(TConverterRegistry::At(i), nullptr);
    }
}

TEST(DataTypeMapTest, RegisteringAFamilyTwiceFailsAnAssertion) {
  // The real Boolean family registers at start-up: stand the probe in for
  // it and put it back afterwards.
  const bool registered = TConverterRegistry::FamilyRegistered(TConverterFamily::cfBoolean);
  // The family has to be absent first, otherwise the first registration below would already throw.
  if (registered) TConverterRegistry::UnregisterFamily(TConverterFamily::cfBoolean);
  RegisterConverterFamily<TConverterFamily::cfBoolean, TProbeFamily>();
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument in two.
  EXPECT_THROW((RegisterConverterFamily<TConverterFamily::cfBoolean, TProbeFamily>()), Sys::EAssertionFailed);
  // The refused second registration leaves the first one in force.
  EXPECT_NE(TConverterRegistry::Find(u"BoolToInt8"), nullptr);
  TConverterRegistry::UnregisterFamily(TConverterFamily::cfBoolean);
  if (registered) RegisterBooleanConverters();
  EXPECT_EQ(TConverterRegistry::FamilyRegistered(TConverterFamily::cfBoolean), registered);
}

TEST(DataTypeMapTest, NamedConvertersCallTheConverterOfTheirPair) {
  // The named class functions forward to Convert<Source, Target> of the
  // class they are given; the probe stands in for TDataConverters.
  using TProbeSelf = TProbeFamily;
  // One info serves both calls, since each call overwrites both scale fields.
  TConvertInfo ci;
  TDataConverters::Int16ToInt8<TProbeSelf>(ci);
  EXPECT_EQ(std::make_pair(ci.SourceScale, ci.DestScale), std::make_pair(int(TDataKind::Int16), int(TDataKind::Int8)));
  TDataConverters::SQLTimeStampOffsetToBlob<TProbeSelf>(ci);
  EXPECT_EQ(std::make_pair(ci.SourceScale, ci.DestScale),
            std::make_pair(int(TDataKind::SQLTimeStampOffset), int(TDataKind::Blob)));
}

TEST(DataTypeMapTest, FamiliesFollowTheSourceKind) {
  EXPECT_EQ(FamilyOf(TDataKind::UInt64), TConverterFamily::cfInteger);
  EXPECT_EQ(FamilyOf(TDataKind::Currency), TConverterFamily::cfFloat);
  EXPECT_EQ(FamilyOf(TDataKind::FMTBCD), TConverterFamily::cfBCD);
  EXPECT_EQ(FamilyOf(TDataKind::SQLTimeStampOffset), TConverterFamily::cfDateTime);
  EXPECT_EQ(FamilyOf(TDataKind::ExtWStr), TConverterFamily::cfString);
  EXPECT_EQ(FamilyOf(TDataKind::Blob), TConverterFamily::cfLargeObject);
  EXPECT_EQ(FamilyOf(TDataKind::ExtVarBytes), TConverterFamily::cfBinary);
  EXPECT_EQ(FamilyOf(TDataKind::Guid), TConverterFamily::cfVariant);
}

// ------------------------------------------------------------- the frame

TEST(DataTypeMapTest, MappingErrorsCarryTheirMessages) {
  EXPECT_EQ(EDataTypeMappingError().Message(), u"Unexpected data type mapping error");
  // The status value is the index into the message table, so the table must keep the order of the
  // enum. The text 300 fills the message's placeholder.
  const EDataMappingError e(Sys::Format(ConvertStatusMessages[int(csValueOutOfRange)], String(u"300")));
  EXPECT_EQ(e.Message(), u"Value is out of range: 300");
  EXPECT_TRUE(e.InheritsFrom(EDataTypeMappingError::StaticClass()));
  EXPECT_TRUE(EInvalidDBTypeMapping().InheritsFrom(EDataTypeMappingError::StaticClass()));
}

TEST(DataTypeMapTest, RawCopiesCopyTheirWidthOnly) {
  struct Case {
    TConverterProc copy;
    std::size_t width;
  };
  const Case cases[] = {{TDataConverters::CopyByte, 1},
                        {TDataConverters::CopyInt16, 2},
                        {TDataConverters::CopyInt32, 4},
                        {TDataConverters::CopyInt64, 8},
                        {TDataConverters::CopyPtr, sizeof(void*)}};
  // No byte is zero, so a copy that runs too far leaves a visible mark in the zeroed destination.
  // Ten bytes exceed the widest copy of eight.
  const uint8_t source[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (const Case& c : cases) {
    // One spare byte in front and at least one behind. With width 4 the copy fills dest[1] to
    // dest[4], while dest[0] and dest[5] must stay 0; one byte too many would put 5 into dest[5].
    uint8_t dest[11] = {};
    TConvertInfo ci;
    ci.Source = source;
    ci.Dest = dest + 1;  // unaligned
    EXPECT_EQ(c.copy(ci), csSuccess);
    EXPECT_EQ(std::memcmp(dest + 1, source, c.width), 0);
    EXPECT_EQ(dest[1 + c.width], 0) << c.width;
    EXPECT_EQ(dest[0], 0);
  }
}

TEST(DataTypeMapTest, ChangeDecimalSeparatorReplacesTheFirstSeparatorOnly) {
  struct Case {
    const char16_t* in;
    char16_t sep;
    const char16_t* out;
  };
  // Point and comma both count as separators, whichever comes first: in 1.2,3 the point becomes #
  // and the comma stays. Text without a separator, or empty text, comes back unchanged.
  const Case cases[] = {{u"1.5", u',', u"1,5"}, {u"1,5", u'.', u"1.5"}, {u"1.2,3", u'#', u"1#2,3"},
                        {u"12", u',', u"12"},   {u"", u',', u""}};
  for (const Case& c : cases) {
    String s = c.in;
    TDataConverters::ChangeDecimalSeparator(s, c.sep);
    EXPECT_EQ(s, c.out);
  }
  String s = u"3,25";
  // The expected point depends on the process separator being a point at this moment, so a test
  // that changes that setting must restore it.
  TDataConverters::ChangeDecimalSeparator(s);  // the process separator
  EXPECT_EQ(s, u"3.25");
}
