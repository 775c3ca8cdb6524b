// Every converter of the integer, floating-point, BCD and Boolean families
// run on sample inputs (extremes, fractions, infinities, NaN) into targets
// sized exactly to their capacity, under every combination of capacity,
// scale and error handling: only the statuses of the family come back, a
// refusal leaves the target as it was, and the sanitizers see no fault. And
// the 56 numeric converters of the value layer, called by name where their
// family header is in view, agree with the registered ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "ConverterTestSupport.h"
#include "Ferrin.Common.DataTypeMap.Bcd.h"
#include "Ferrin.Common.DataTypeMap.Boolean.h"
#include "Ferrin.Common.DataTypeMap.Float.h"
#include "Ferrin.Common.DataTypeMap.Integer.h"

using namespace ConverterTest;
using namespace Ferrin;
using enum TConvertStatus;

namespace {

// For int8_t the last two samples are 42 (127 / 3) and -43 (-128 / 3 - 1), values inside the range
// with mixed bits. For unsigned types the minimum repeats 0, and 0 / 3 - 1 wraps round to the
// maximum, so they get four distinct samples.
template <class T>
std::vector<TValue> IntegerSamples() {
  using L = std::numeric_limits<T>;
  return {V<T>(0), V<T>(1), V<T>(L::min()), V<T>(L::max()), V<T>(static_cast<T>(L::max() / 3)),
          V<T>(static_cast<T>(L::min() / 3 - 1))};
}

// The values straddle the integer bounds: 3E9 fits UInt32 but not Int32, 1.5E19 fits UInt64 but
// not Int64, and -9.3E18 lies just below the minimum of Int64. L::min() is the smallest positive
// normal number, not the lowest one, so -L::max() stands for that end.
template <class T>
std::vector<TValue> FloatSamples() {
  using L = std::numeric_limits<T>;
  const T values[] = {T(0),     -T(0),   T(1.5),    T(-2.75),          T(0.1),         T(1E-30),      T(255.9),
                      T(3E9),   T(-3E9), T(1.5E19), T(-9.3E18),        T(1E15),        L::max(),      -L::max(),
                      L::min(), L::infinity(), -L::infinity(), L::quiet_NaN(), T(123456.789), T(-0.00005)};
  std::vector<TValue> r;
  for (const T v : values) {
    if constexpr (std::is_same_v<T, long double>)
      r.push_back(Ext(v));
    else
      r.push_back(V(v));
  }
  return r;
}

// Each sample has the storage form of its kind: Currency is a double here, while BCD is an int64_t
// scaled by 10000, so that -25000 means -2.5. A kind without samples yields an empty list, and a
// caller's loop over it then checks nothing, so a new numeric kind needs its own case.
std::vector<TValue> SamplesOf(TDataKind kind) {
  using enum TDataKind;
  switch (kind) {
    case Int8: return IntegerSamples<int8_t>();
    case UInt8: return IntegerSamples<uint8_t>();
    case Int16: return IntegerSamples<int16_t>();
    case UInt16: return IntegerSamples<uint16_t>();
    case Int32: return IntegerSamples<int32_t>();
    case UInt32: return IntegerSamples<uint32_t>();
    case Int64: return IntegerSamples<int64_t>();
    case UInt64: return IntegerSamples<uint64_t>();
    case Single: return FloatSamples<float>();
    case Float:
    case Currency: return FloatSamples<double>();
    // These two lie outside the range of double, one too large and one too close to zero, so the
    // narrowing converters meet an overflow and an underflow that no double sample can cause.
    case Extended: {
      std::vector<TValue> r = FloatSamples<long double>();
      r.push_back(Ext(1E400L));
      r.push_back(Ext(-1E-400L));
      return r;
    }
    case BCD:
      return {V<int64_t>(0), V<int64_t>(1), V<int64_t>(-25000), V<int64_t>(123456789),
              V<int64_t>(std::numeric_limits<int64_t>::min()), V<int64_t>(std::numeric_limits<int64_t>::max())};
    case FMTBCD:
      // 18446744073709551616 is one above the maximum of UInt64, -9223372036854775809 is one below
      // the minimum of Int64, and 1E39 exceeds the largest Single. "-0.000" is a zero with a sign
      // and with fraction digits.
      return {Bcd(u"0"), Bcd(u"-0.000"), Bcd(u"1.5"), Bcd(u"-255.9"), Bcd(u"0.00001"), Bcd(u"18446744073709551616"),
              Bcd(u"-9223372036854775809"), Bcd(u"1E39"), Bcd(u"-123456789012345678901234567890.123456789"),
              Bcd(u"9999999999999999999999999999999999999999999999999999999999999999")};
    // The value 2 is neither of the usual stored forms of true (1 and -1), so it shows how a
    // converter treats any other non-zero word.
    case Bool: return {WordBool(0), WordBool(1), WordBool(-1), WordBool(2)};
    default: return {};
  }
}

// What each family may report.
std::set<TConvertStatus> StatusesOf(TConverterFamily family) {
  // The set is an upper limit and not a list of what must occur: a status that is never returned
  // fails no test, one missing here does.
  std::set<TConvertStatus> s{csSuccess, csValueOverflow, csStringTruncated, csBinaryTruncated, csValueOutOfRange};
  if (family == TConverterFamily::cfFloat || family == TConverterFamily::cfBCD) {
    s.insert(csFractionTruncated);
    s.insert(csInvalidValueScale);
  }
  return s;
}

struct TFit {
  int32_t DestLen, DestScale;
};
// Capacities for the text and binary targets, precisions and scales for
// the decimal ones (-1: none given).
constexpr TFit Fits[] = {{-1, -1}, {0, 0}, {0, 2}, {1, 0}, {3, 1}, {4, 2}, {8, 0}, {10, 4}, {40, 2}};

bool IsNumericFamily(TConverterFamily f) {
  return f == TConverterFamily::cfInteger || f == TConverterFamily::cfFloat || f == TConverterFamily::cfBCD ||
         f == TConverterFamily::cfBoolean;
}

}  // namespace

// The registry is walked by index and filtered by the family of the source kind, so a newly
// registered numeric converter is covered without a change here, except for the count at the end.
// Each sample makes 18 calls: nine fits, with and without ignoring errors.
TEST(DataTypeMapNumericTest, EveryConverterRunsOnSampleInputsAndARefusalWritesNothing) {
  TStringHeap heap;
  int converters = 0;
  for (int i = 0; i < TConverterRegistry::Count(); ++i) {
    const TDataKind source = TConverterRegistry::Source(i), target = TConverterRegistry::Target(i);
    const TConverterFamily family = FamilyOf(source);
    if (!IsNumericFamily(family)) continue;
    const Sys::String name = TConverterRegistry::Name(i);
    ASSERT_NE(TConverterRegistry::At(i), nullptr) << name;
    ++converters;
    const std::set<TConvertStatus> allowed = StatusesOf(family);
    for (const TValue& sample : SamplesOf(source)) {
      for (const TFit& fit : Fits) {
        for (const bool ignore : {false, true}) {
          // The target is built anew for each call and its bytes are copied before the call. A
          // target used twice would carry the result of the previous fit into the comparison.
          TTarget dest(target, heap, fit.DestLen);
          const std::vector<uint8_t> before = dest.Snapshot();
          const TConvertStatus status = Call(name.c_str(), sample, dest, ignore, fit.DestLen, fit.DestScale).Status;
          // The text is built in a lambda because the macros evaluate what is streamed into them
          // only on failure, which spares the formatting in the many calls that pass.
          const auto trace = [&] {
            return testing::Message() << name << " of " << Hex(sample.Bytes, sample.Size) << ", DestLen "
                                      << fit.DestLen << ", DestScale " << fit.DestScale
                                      << (ignore ? ", ignoring errors" : "");
          };
          EXPECT_TRUE(allowed.contains(status)) << trace() << ": status " << int(status);
          // While ignoring errors a converter may store a substitute such as the nearest bound
          // together with its error status, so the bytes are compared only for a plain refusal.
          if (status != csSuccess && !ignore) {
            EXPECT_EQ(dest.Snapshot(), before) << trace() << ": target changed";
          }
        }
      }
    }
  }
  // 200 integer, 75 floating and 1 monetary, 52 decimal, 25 Boolean.
  EXPECT_EQ(converters, 353);
}

// Each converter runs twice on the same sample, once through its function pointer and once through
// the registry, into two separate targets. Status and bytes must both agree, on a refusal too.
TEST(DataTypeMapNumericTest, TheValueLayersConvertersCalledByNameAgreeWithTheRegistry) {
  using C = TDataConverters;
  struct Named {
    const char16_t* Name;
    TConverterProc Proc;
  };
// FERRIN_NAMED(Int8, FMTBCD) becomes {u"Int8ToFMTBCD", &C::Int8ToFMTBCD<>}. The empty u"" in front
// turns the joined literal into UTF-16, and taking the address instantiates the template in this
// file.
#define FERRIN_NAMED(S, D) {u"" #S "To" #D, &C::S##To##D<>}
  const Named named[] = {
      FERRIN_NAMED(Int8, FMTBCD),     FERRIN_NAMED(UInt8, FMTBCD),    FERRIN_NAMED(Int16, FMTBCD),
      FERRIN_NAMED(UInt16, FMTBCD),   FERRIN_NAMED(Int32, FMTBCD),    FERRIN_NAMED(UInt32, FMTBCD),
      FERRIN_NAMED(Int64, FMTBCD),    FERRIN_NAMED(UInt64, FMTBCD),   FERRIN_NAMED(Single, Int8),
      FERRIN_NAMED(Single, UInt8),    FERRIN_NAMED(Single, Int16),    FERRIN_NAMED(Single, UInt16),
      FERRIN_NAMED(Single, Int32),    FERRIN_NAMED(Single, UInt32),   FERRIN_NAMED(Single, Int64),
      FERRIN_NAMED(Single, UInt64),   FERRIN_NAMED(Float, Int8),      FERRIN_NAMED(Float, UInt8),
      FERRIN_NAMED(Float, Int16),     FERRIN_NAMED(Float, UInt16),    FERRIN_NAMED(Float, Int32),
      FERRIN_NAMED(Float, UInt32),    FERRIN_NAMED(Float, Int64),     FERRIN_NAMED(Float, UInt64),
      FERRIN_NAMED(Extended, Int8),   FERRIN_NAMED(Extended, UInt8),  FERRIN_NAMED(Extended, Int16),
      FERRIN_NAMED(Extended, UInt16), FERRIN_NAMED(Extended, Int32),  FERRIN_NAMED(Extended, UInt32),
      FERRIN_NAMED(Extended, Int64),  FERRIN_NAMED(Extended, UInt64), FERRIN_NAMED(Single, FMTBCD),
      FERRIN_NAMED(Float, FMTBCD),    FERRIN_NAMED(Extended, FMTBCD), FERRIN_NAMED(BCD, Int8),
      FERRIN_NAMED(BCD, UInt8),       FERRIN_NAMED(BCD, Int16),       FERRIN_NAMED(BCD, UInt16),
      FERRIN_NAMED(BCD, Int32),       FERRIN_NAMED(BCD, UInt32),      FERRIN_NAMED(BCD, Int64),
      FERRIN_NAMED(BCD, UInt64),      FERRIN_NAMED(BCD, FMTBCD),      FERRIN_NAMED(FMTBCD, Int8),
      FERRIN_NAMED(FMTBCD, UInt8),    FERRIN_NAMED(FMTBCD, Int16),    FERRIN_NAMED(FMTBCD, UInt16),
      FERRIN_NAMED(FMTBCD, Int32),    FERRIN_NAMED(FMTBCD, UInt32),   FERRIN_NAMED(FMTBCD, Int64),
      FERRIN_NAMED(FMTBCD, UInt64),   FERRIN_NAMED(FMTBCD, Single),   FERRIN_NAMED(FMTBCD, Float),
      FERRIN_NAMED(FMTBCD, Extended), FERRIN_NAMED(FMTBCD, BCD),
  };
#undef FERRIN_NAMED
  // The 56 are 8 integer kinds to FMTBCD, 24 from the three floating kinds to integers, 3 from
  // these to FMTBCD, 9 from BCD and 12 from FMTBCD.
  ASSERT_EQ(std::size(named), 56u);
  TStringHeap heap;
  for (const Named& n : named) {
    // A negative index means that the name is not registered, so the assertion has to come before
    // the index is used to look up source and target.
    const int index = TConverterRegistry::IndexOf(n.Name);
    ASSERT_GE(index, 0) << Sys::String(n.Name);
    const TDataKind target = TConverterRegistry::Target(index);
    for (const TValue& sample : SamplesOf(TConverterRegistry::Source(index))) {
      // The value layer's call: no length or scale given, errors reported.
      TTarget byName(target, heap), registered(target, heap);
      TConvertInfo ci;
      ci.Source = sample.Bytes;
      ci.Dest = byName.Ptr();
      const TConvertStatus status = n.Proc(ci);
      EXPECT_EQ(status, Call(n.Name, sample, registered, false).Status) << Sys::String(n.Name);
      EXPECT_EQ(byName.Snapshot(), registered.Snapshot()) << Sys::String(n.Name);
    }
  }
}
