// Every converter run on a sample value of its source kind, into
// a target of ample room, with and without IgnoreConvertErrors: under the
// sanitizers this proves that no converter reads or writes outside its
// storage or leaks what its target cell holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ConverterTestSupport.h"
#include "Ferrin.Common.DataTypeMap.h"
#include "Sys.FmtBcd.h"
#include "Sys.Numbers.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"

using namespace Ferrin;
using namespace ConverterTest;

namespace {

// A sample value of the kind, placed in the source cell.
void SetSample(TConversion& conv, TDataKind kind) {
  TCell& cell = conv.Source;
  TConvertInfo& ci = conv.Info;
  // The length is given because the literal contains zeros: without it the string would end after
  // the first byte. The four bytes are 42 as a little-endian 32-bit integer.
  const std::string bytes("\x2A\0\0\0", 4);
  switch (kind) {
    case TDataKind::Int8:
    case TDataKind::UInt8:
    case TDataKind::Int16:
    case TDataKind::UInt16:
    case TDataKind::Int32:
    case TDataKind::UInt32:
    case TDataKind::Int64:
    case TDataKind::UInt64:
      // One 64-bit store serves all eight integer kinds: on a little-endian machine the low one,
      // two or four bytes hold 42 as well.
      cell.Set<int64_t>(42);
      break;
    case TDataKind::Single:
      cell.Set(1.5f);
      break;
    case TDataKind::Float:
    case TDataKind::Currency:
      cell.Set(1.5);
      break;
    case TDataKind::Extended:
      cell.Set(Ext(1.5L));
      break;
    case TDataKind::BCD:
      // BCD is stored as an integer scaled by 10000, so 15000 is the same 1.5 that the floating
      // kinds get.
      cell.Set<int64_t>(15000);
      break;
    case TDataKind::FMTBCD:
      cell.Set(Sys::StrToBcd(u"1.5"));
      ci.SourceScale = 1;
      break;
    case TDataKind::Bool:
      cell.Set<int16_t>(-1);
      break;
    case TDataKind::Date:
      cell.Set<int32_t>(739000);
      break;
    case TDataKind::Time:
      cell.Set<int32_t>(3600000);
      break;
    case TDataKind::DateTime:
      // A DateTime is one count of milliseconds: the day number times 86400000 plus the time of
      // day, here one hour. Date and Time above hold the same two parts separately.
      cell.Set(739000.0 * 86400000 + 3600000);
      break;
    case TDataKind::SQLTimeStamp:
      cell.Set(Sys::TSQLTimeStamp{2024, 5, 6, 12, 30, 15, 250});
      break;
    case TDataKind::SQLTimeStampOffset: {
      Sys::TSQLTimeStampOffset ts{};
      ts.Year = 2024;
      ts.Month = 5;
      ts.Day = 6;
      ts.TimeZoneHour = 2;
      cell.Set(ts);
      break;
    }
    case TDataKind::AStr:
      cell.SetRaw(std::string("42\0", 3));
      ci.SourceLen = 2;
      break;
    case TDataKind::WStr:
      // The literal is split after the first zero because "\02" would be read as a single octal
      // escape. The six bytes are "42" in UTF-16 with its terminating zero, while SourceLen counts
      // two units.
      cell.SetRaw(std::string("4\0" "2\0\0\0", 6));
      ci.SourceLen = 2;
      break;
    case TDataKind::ExtAStr:
      // For the Ext kinds the cell holds a pointer to the text and not the text itself. The buffer
      // comes from the heap of this same conversion.
      cell.SetCell(conv.Heap.AllocStr("42", 2));
      ci.SourceLen = 2;
      break;
    case TDataKind::ExtWStr:
      cell.SetCell(conv.Heap.AllocWideStr(u"42", 2));
      ci.SourceLen = 2;
      break;
    case TDataKind::Memo:
      cell.Blob()->SetAsAnsiString(Sys::AnsiString("42"));
      break;
    case TDataKind::WideMemo:
      cell.Blob()->SetAsString(u"42");
      break;
    case TDataKind::Blob:
      cell.Blob()->Write(0, 4, bytes.data());
      break;
    case TDataKind::Bytes:
      cell.SetRaw(bytes);
      ci.SourceLen = 4;
      break;
    case TDataKind::VarBytes:
      // The value carries its own length as a two-byte little-endian count in front of the four
      // data bytes, so SourceLen is not set here, unlike for Bytes.
      cell.SetRaw(std::string("\x04\0", 2) + bytes);
      break;
    case TDataKind::ExtBytes: {
      void* buf = conv.Heap.NewBuf(5);
      std::memcpy(buf, bytes.data(), 4);
      cell.SetCell(buf);
      ci.SourceLen = 4;
      break;
    }
    case TDataKind::ExtVarBytes: {
      auto* buf = static_cast<uint8_t*>(conv.Heap.NewBuf(6));
      std::memcpy(buf, "\x04\0", 2);
      std::memcpy(buf + 2, bytes.data(), 4);
      cell.SetCell(buf);
      break;
    }
    case TDataKind::Variant:
      cell.VariantObject()->SetValue(Sys::Variant(int32_t{42}));
      break;
    case TDataKind::Guid:
      cell.SetRaw("{00112233-4455-6677-8899-AABBCCDDEEFF}");
      // 36 characters of digits and hyphens plus the two braces.
      ci.SourceLen = 38;
      break;
  }
}

// Room that every target takes: text and bytes up to 100 units, blobs
// without a limit, numbers without a precision.
void SetRoom(TConvertInfo& ci, TDataKind target) {
  if (IsStringKind(target) || IsBinaryKind(target))
    ci.DestLen = 100;
  else if (IsMemoKind(target) || target == TDataKind::Blob)
    ci.DestLen = 0;
}

}  // namespace

TEST(DataTypeMapSampleTest, EveryConverterRunsOnASampleOfItsSource) {
  // The total is pinned, so registering or removing a converter requires a change here. It also
  // keeps the loop from passing on an empty registry.
  ASSERT_EQ(TConverterRegistry::Count(), 787);
  for (int i = 0; i < TConverterRegistry::Count(); ++i) {
    const TConverterProc convert = TConverterRegistry::At(i);
    ASSERT_NE(convert, nullptr) << TConverterRegistry::Name(i) << " is not registered";
    const TDataKind source = TConverterRegistry::Source(i);
    const TDataKind target = TConverterRegistry::Target(i);
    for (const bool ignore : {false, true}) {
      // Source, target and heap are set up anew for each run, so that what the first run changed
      // in them cannot reach the second.
      TConversion conv(source, target);
      SetSample(conv, source);
      SetRoom(conv.Info, target);
      conv.Info.IgnoreConvertErrors = ignore;
      const TConvertStatus status = convert(conv.Info);
      // Only the range of the status is checked, not its value or the converted result: some pairs
      // may well refuse the sample, and the run itself is the point.
      EXPECT_LT(static_cast<int>(status), ConvertStatusCount) << TConverterRegistry::Name(i);
    }
  }
}
