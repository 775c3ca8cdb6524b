// What the converter tests share: the process settings they pin, values in
// the storage form of their kind, a cell that holds the storage of any kind
// as a converter's source or target (in place, or a pointer cell owning a
// string-heap buffer, a blob or a Variant object), a target sized exactly
// with a prior value, a text stored in each text kind, running a registered
// converter by kinds or by name, and case tables for the converters to
// fixed-size, text, binary and Variant targets.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Ferrin.Common.DataTypeMap.h"
#include "Ferrin.Common.VexMemData.h"
#include "Sys.CodePages.h"
#include "Sys.FmtBcd.h"
#include "Sys.Format.h"
#include "Sys.Numbers.h"
#include "Sys.TimeZone.h"
#include "Sys.Variants.h"

namespace ConverterTest {

using Ferrin::TConvertInfo;
using Ferrin::TConvertStatus;
using Ferrin::TDataKind;

// ------------------------------------------------------------- settings

// Format settings at their fixed defaults (decimal ".", short date M/d/yyyy,
// long time h:mm:ss AMPM), the ANSI code page and a time zone of one fixed
// offset, for the lifetime of the object.
class TPinnedSettings {
 public:
  explicit TPinnedSettings(int32_t zoneMinutes = 60, uint16_t codePage = 1252)
      : FFormat(Sys::TFormatSettings::Defaults()), FCodePage(Sys::AnsiCodePage()), FZone(zoneMinutes), FUseZone(FZone) {
    Sys::SetAnsiCodePage(codePage);
  }
  ~TPinnedSettings() { Sys::SetAnsiCodePage(FCodePage); }
  TPinnedSettings(const TPinnedSettings&) = delete;
  TPinnedSettings& operator=(const TPinnedSettings&) = delete;

 private:
  Sys::TFormatSettingsOverride FFormat;
  uint16_t FCodePage;
  Sys::TFixedTimeZoneProvider FZone;
  Sys::TTimeZoneProviderOverride FUseZone;
};

// -------------------------------------------------------- storage forms

// A value in the storage form of its kind (at most the 34 bytes of a TBcd),
// to write in case tables.
struct TValue {
  uint8_t Bytes[34] = {};
  int Size = 0;
};

template <class T>
TValue V(T v) {
  static_assert(sizeof(T) <= sizeof(TValue::Bytes) && !std::is_same_v<T, long double>);
  TValue r;
  std::memcpy(r.Bytes, &v, sizeof v);
  r.Size = sizeof v;
  return r;
}
// Extended keeps only its 10 significant bytes.
inline TValue Ext(Sys::Extended v) {
  TValue r;
  Sys::ExtendedToBytes(v, r.Bytes);
  r.Size = Sys::ExtendedSize;
  return r;
}
// A TBcd from its text (full stop as separator).
inline TValue Bcd(const char16_t* text) { return V(Sys::StrToBcd(text)); }
// The Currency form of a decimal text.
inline TValue Cur(const char16_t* text) { return V(Sys::StrToCurr(text).Raw()); }
inline TValue WordBool(int16_t w) { return V(w); }

inline std::string Hex(const uint8_t* p, int n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// ----------------------------------------------------------------- cells

// The storage of one kind, where a converter's Source or Dest points: room
// for the value in place, or for the cell kinds a pointer cell (exactly a
// pointer wide) holding a string-heap buffer, a blob or a Variant object,
// which the cell owns and releases.
class TCell {
 public:
  // In-place room by default: the largest test value is 40,000 bytes.
  static constexpr std::size_t AmpleRoom = 64 * 1024;
  // The room of a marked target: 32 wide units and their zero, or any
  // fixed-size value with bytes to spare after it.
  static constexpr std::size_t MarkedRoom = 80;
  // The fill that shows an untouched target.
  static constexpr uint8_t Marker = 0x5A;

  // The blob kinds start with an empty blob of their width, Variant with an
  // empty Variant object, the string-heap kinds without a buffer; the room
  // of the in-place kinds is set to fill.
  TCell(TDataKind kind, Ferrin::TStringHeap& heap, std::size_t room = AmpleRoom, uint8_t fill = 0)
      : FKind(kind),
        FHeap(&heap),
        FFill(fill),
        FBytes(Ferrin::IsCellKind(kind) ? sizeof(void*) : room, Ferrin::IsCellKind(kind) ? uint8_t{0} : fill) {
    if (IsBlobKind())
      SetCell(Sys::Make<Ferrin::TBlob>(kind == TDataKind::WideMemo));
    else if (kind == TDataKind::Variant)
      SetCell(Sys::Make<Ferrin::TVariantObject>());
  }
  // A target whose room shows whether it was written: MarkedRoom bytes of
  // Marker in place, or a string-heap cell without a buffer.
  static TCell Marked(TDataKind kind, Ferrin::TStringHeap& heap) { return TCell(kind, heap, MarkedRoom, Marker); }
  ~TCell() { Release(); }
  TCell(TCell&& other) noexcept
      : FKind(other.FKind), FHeap(other.FHeap), FFill(other.FFill), FBytes(std::move(other.FBytes)) {
    other.FBytes.clear();
  }
  TCell& operator=(TCell&& other) noexcept {
    if (this != &other) {
      Release();
      FKind = other.FKind;
      FHeap = other.FHeap;
      FFill = other.FFill;
      FBytes = std::move(other.FBytes);
      other.FBytes.clear();
    }
    return *this;
  }
  TCell(const TCell&) = delete;
  TCell& operator=(const TCell&) = delete;

  Ferrin::TStringHeap& Heap() const noexcept { return *FHeap; }
  // What ConvertInfo.Source or Dest points at.
  void* Ptr() noexcept { return FBytes.data(); }
  const void* Ptr() const noexcept { return FBytes.data(); }
  uint8_t* Bytes() noexcept { return FBytes.data(); }
  const uint8_t* Bytes() const noexcept { return FBytes.data(); }

  // What a pointer cell holds; SetCell releases what it held before.
  void* Cell() const {
    void* p;
    std::memcpy(&p, At(0, sizeof p), sizeof p);
    return p;
  }
  void SetCell(void* p) {
    Release();
    std::memcpy(At(0, sizeof p), &p, sizeof p);
  }
  Ferrin::TBlob* Blob() const { return static_cast<Ferrin::TBlob*>(Cell()); }
  Ferrin::TVariantObject* VariantObject() const { return static_cast<Ferrin::TVariantObject*>(Cell()); }
  const Sys::Variant& Value() const { return VariantObject()->Value(); }

  // The value at the start of the in-place room.
  template <class T>
  T As() const {
    T v;
    std::memcpy(&v, At(0, sizeof v), sizeof v);
    return v;
  }
  template <class T>
  void Set(const T& v) {
    std::memcpy(At(0, sizeof v), &v, sizeof v);
  }
  void Set(const TValue& v) { SetRaw(v.Bytes, static_cast<std::size_t>(v.Size)); }
  // Raw bytes at the start of the in-place room, and n of them from at.
  void SetRaw(const void* bytes, std::size_t n) {
    if (n) std::memcpy(At(0, n), bytes, n);
  }
  void SetRaw(const std::string& bytes) { SetRaw(bytes.data(), bytes.size()); }
  std::string Raw(std::size_t n, std::size_t at = 0) const {
    n = std::min(n, FBytes.size() - std::min(at, FBytes.size()));
    return n ? std::string(reinterpret_cast<const char*>(At(at, n)), n) : std::string();
  }

  // Whether a target was left alone: every in-place byte still holds the
  // fill, or a string-heap cell still holds no buffer.
  bool Untouched() const {
    if (IsHeapKind()) return Cell() == nullptr;
    return std::all_of(FBytes.begin(), FBytes.end(), [this](uint8_t b) { return b == FFill; });
  }

  // Everything a converter may change, as bytes (the prior heap buffers of
  // a TTarget hold at least five bytes).
  std::vector<uint8_t> Snapshot() const {
    std::vector<uint8_t> s = FBytes;
    const void* held = Ferrin::IsCellKind(FKind) && !FBytes.empty() ? Cell() : nullptr;
    if (!held) return s;
    auto add = [&s](const void* p, std::size_t n) {
      s.insert(s.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    if (IsBlobKind()) {
      const std::string b = BlobBytes();
      add(b.data(), b.size());
    } else if (FKind == TDataKind::Variant) {
      add(&Value().Data(), sizeof(Sys::TVarData));
    } else {
      add(held, 5);
    }
    return s;
  }

  // What was written: text of an ANSI or a wide kind, the text read back as
  // UTF-16 (ANSI through the code page), the bytes of the blob held, the
  // bytes of a binary kind or Blob (Bytes and ExtBytes hold no length: pass
  // the DestLen the converter returned).
  std::string AnsiText() const {
    if (IsBlobKind()) return Blob()->AsAnsiString().c_str();
    if (FKind == TDataKind::AStr) {
      const auto zero = std::find(FBytes.begin(), FBytes.end(), uint8_t{0});
      return std::string(FBytes.begin(), zero);
    }
    const char* p = static_cast<const char*>(Cell());
    return p ? std::string(p) : std::string();
  }
  std::u16string WideText() const {
    if (IsBlobKind()) return std::u16string(Blob()->AsString().View());
    if (FKind == TDataKind::WStr) {
      std::u16string s;
      for (std::size_t i = 0; i + 1 < FBytes.size(); i += 2) {
        char16_t c;
        std::memcpy(&c, FBytes.data() + i, sizeof c);
        if (!c) break;
        s += c;
      }
      return s;
    }
    const char16_t* p = static_cast<const char16_t*>(Cell());
    return p ? std::u16string(p) : std::u16string();
  }
  Sys::String Text() const {
    if (Ferrin::IsAnsiStringKind(FKind) || FKind == TDataKind::Memo)
      return Sys::AnsiToString(Sys::AnsiString(AnsiText().c_str()));
    return Sys::String(std::u16string_view(WideText()));
  }
  std::string BlobBytes() const {
    const Sys::TBytes b = Blob()->AsBytes();
    return std::string(reinterpret_cast<const char*>(b.Data()), b.size());
  }
  std::vector<uint8_t> Binary(int32_t destLen) const {
    using enum TDataKind;
    const uint8_t* p = FBytes.data();
    std::size_t n = static_cast<std::size_t>(destLen > 0 ? destLen : 0);
    switch (FKind) {
      case VarBytes:
        n = p[0] | p[1] << 8;
        p += 2;
        break;
      case ExtBytes:
        p = static_cast<const uint8_t*>(Cell());
        break;
      case ExtVarBytes:
        p = static_cast<const uint8_t*>(Cell());
        n = p[0] | p[1] << 8;
        p += 2;
        break;
      case Blob: {
        const std::string b = BlobBytes();
        return std::vector<uint8_t>(b.begin(), b.end());
      }
      default:
        break;
    }
    return std::vector<uint8_t>(p, p + n);
  }

 private:
  bool IsBlobKind() const noexcept { return Ferrin::IsMemoKind(FKind) || FKind == TDataKind::Blob; }
  bool IsHeapKind() const noexcept { return Ferrin::IsCellKind(FKind) && !IsBlobKind() && FKind != TDataKind::Variant; }
  // n bytes of the room from at; beyond it is the test's own error.
  uint8_t* At(std::size_t at, std::size_t n) {
    if (at + n > FBytes.size()) throw std::out_of_range("beyond the cell's room");
    return FBytes.data() + at;
  }
  const uint8_t* At(std::size_t at, std::size_t n) const { return const_cast<TCell*>(this)->At(at, n); }
  void Release() noexcept {
    if (!Ferrin::IsCellKind(FKind) || FBytes.size() < sizeof(void*)) return;
    void* held;
    std::memcpy(&held, FBytes.data(), sizeof held);
    if (!held) return;
    if (IsHeapKind())
      FHeap->DisposeBuf(held);
    else
      static_cast<Ferrin::TSharedObject*>(held)->Release();
    std::memset(FBytes.data(), 0, sizeof held);
  }

  TDataKind FKind;
  Ferrin::TStringHeap* FHeap;
  uint8_t FFill;
  std::vector<uint8_t> FBytes;
};

// A target sized exactly from DestLen (so that the sanitizers see any write
// past it) and holding a prior value (so that a refused conversion can be
// seen to keep it).
class TTarget : public TCell {
 public:
  static constexpr uint8_t PriorByte = 0xA5;

  TTarget(TDataKind kind, Ferrin::TStringHeap& heap, int32_t destLen = -1)
      : TCell(kind, heap, RoomOf(kind, destLen), PriorByte) {
    uint8_t* b = Bytes();
    const std::size_t room = RoomOf(kind, destLen);
    using enum TDataKind;
    switch (kind) {
      case AStr:
        std::memset(b, '#', room - 1);
        b[room - 1] = 0;
        break;
      case WStr:
        std::memset(b, '#', room - 2);
        b[room - 1] = b[room - 2] = 0;
        break;
      case VarBytes:
        b[0] = b[1] = 0;
        break;
      case ExtAStr:
      case ExtBytes:
        SetCell(heap.AllocStr("old", 3));
        break;
      case ExtWStr:
        SetCell(heap.AllocWideStr(u"old", 3));
        break;
      case ExtVarBytes: {
        auto* p = static_cast<uint8_t*>(heap.NewBuf(5));
        p[0] = 3;
        p[1] = 0;
        std::memcpy(p + 2, "old", 3);
        SetCell(p);
        break;
      }
      case Memo:
      case Blob:
        TCell::Blob()->SetAsAnsiString(Sys::AnsiString("prior"));
        break;
      case WideMemo:
        TCell::Blob()->SetAsString(u"prior");
        break;
      case Variant:
        VariantObject()->SetValue(Sys::Variant(int32_t{7}));
        break;
      default:
        break;
    }
  }

 private:
  static std::size_t RoomOf(TDataKind kind, int32_t destLen) {
    const std::size_t room = destLen > 0 ? static_cast<std::size_t>(destLen) : 0;
    switch (kind) {
      case TDataKind::AStr: return room + 1;
      case TDataKind::WStr: return 2 * (room + 1);
      case TDataKind::Bytes: return room;
      case TDataKind::VarBytes: return room + 2;
      default: return static_cast<std::size_t>(Ferrin::KindStorageSize(kind));
    }
  }
};

// A text in the storage of one text kind, as a source: in place, zero
// terminated and sized exactly (AStr, WStr), or in a string-heap buffer the
// cell owns (ExtAStr, ExtWStr). ANSI kinds hold the text in the process ANSI
// code page.
class TTextSource : public TCell {
 public:
  TTextSource(Ferrin::TStringHeap& heap, TDataKind kind, const Sys::String& text)
      : TTextSource(heap, kind, text, Sys::StringToAnsi(text.View())) {}
  // The text's length in units of its kind.
  int32_t Length() const noexcept { return FLength; }

 private:
  TTextSource(Ferrin::TStringHeap& heap, TDataKind kind, const Sys::String& text, const Sys::AnsiString& ansi)
      : TCell(kind, heap, Ferrin::IsAnsiStringKind(kind) ? ansi.size() + 1 : 2 * (text.size() + 1)),
        FLength(static_cast<int32_t>(Ferrin::IsAnsiStringKind(kind) ? ansi.size() : text.size())) {
    switch (kind) {
      case TDataKind::AStr: SetRaw(ansi.c_str(), ansi.size()); break;
      case TDataKind::WStr: SetRaw(text.c_str(), 2 * text.size()); break;
      case TDataKind::ExtAStr: SetCell(heap.AllocStr(ansi.c_str(), FLength)); break;
      default: SetCell(heap.AllocWideStr(text.c_str(), FLength)); break;
    }
  }

  int32_t FLength;
};

inline constexpr TDataKind TextKinds[] = {TDataKind::AStr, TDataKind::WStr, TDataKind::ExtAStr, TDataKind::ExtWStr};

// A source and a target cell and the record that points at them.
struct TConversion {
  TConversion(TDataKind source, TDataKind target) : Source(source, Heap), Dest(target, Heap) {
    Info.StringHeap = &Heap;
    Info.Source = Source.Ptr();
    Info.Dest = Dest.Ptr();
  }
  Ferrin::TStringHeap Heap;
  TCell Source;
  TCell Dest;
  TConvertInfo Info;
};

// ----------------------------------------------------- running converters

inline std::string ConverterName(TDataKind s, TDataKind d) {
  const int i = Ferrin::TConverterRegistry::IndexOf(s, d);
  return i < 0 ? std::string("(none)") : Ferrin::TConverterRegistry::Name(i).ToUtf8();
}

namespace Detail {
template <class Describe>
TConvertStatus Run(Ferrin::TConverterProc proc, TConvertInfo& ci, Describe describe) {
  if (!proc) {
    ADD_FAILURE() << describe() << " is not registered";
    return TConvertStatus::csInvalidDataMapping;
  }
  return proc(ci);
}
}  // namespace Detail

// Runs the registered converter from s to d, or the one named name; a
// missing one fails the test and gives csInvalidDataMapping.
inline TConvertStatus RunConverter(TDataKind s, TDataKind d, TConvertInfo& ci) {
  return Detail::Run(Ferrin::TConverterRegistry::Find(s, d), ci, [&] { return ConverterName(s, d); });
}
inline TConvertStatus RunConverter(const char16_t* name, TConvertInfo& ci) {
  return Detail::Run(Ferrin::TConverterRegistry::Find(name), ci, [&] { return Sys::String(name).ToUtf8(); });
}

inline TDataKind TargetOf(const char16_t* name) {
  return Ferrin::TConverterRegistry::Target(Ferrin::TConverterRegistry::IndexOf(name));
}

// One call of the converter named name over a source value into a target.
struct TCall {
  TConvertStatus Status;
  TConvertInfo Info;
};
inline TCall Call(const char16_t* name, const TValue& source, TCell& target, bool ignore, int32_t destLen = -1,
                  int32_t destScale = -1, int32_t destOffset = 0, int32_t sourceOffset = 0) {
  TCall c{TConvertStatus::csSuccess, {}};
  c.Info.StringHeap = &target.Heap();
  c.Info.Source = source.Bytes;
  c.Info.SourceOffset = sourceOffset;
  c.Info.Dest = target.Ptr();
  c.Info.DestOffset = destOffset;
  c.Info.DestLen = destLen;
  c.Info.DestScale = destScale;
  c.Info.IgnoreConvertErrors = ignore;
  c.Status = RunConverter(name, c.Info);
  return c;
}

// ------------------------------------------------------------ case tables

// A converter to a fixed-size kind; Written empty (Size 0) means the target
// must keep its prior value. FMTBCD targets compare by value.
struct TFixedCase {
  const char16_t* Name;
  TValue Source;
  bool Ignore;
  TConvertStatus Status;
  TValue Written;
  int32_t DestLen = -1;
  int32_t DestScale = -1;
};

inline void ExpectFixed(const TFixedCase& c) {
  SCOPED_TRACE(testing::Message() << Sys::String(c.Name) << " of " << Hex(c.Source.Bytes, c.Source.Size)
                                  << (c.Ignore ? " ignoring errors" : "") << ", DestLen " << c.DestLen
                                  << ", DestScale " << c.DestScale);
  Ferrin::TStringHeap heap;
  TTarget target(TargetOf(c.Name), heap);
  const std::vector<uint8_t> before = target.Snapshot();
  EXPECT_EQ(Call(c.Name, c.Source, target, c.Ignore, c.DestLen, c.DestScale).Status, c.Status);
  if (c.Written.Size == 0) {
    EXPECT_EQ(target.Snapshot(), before) << "the target changed";
  } else if (TargetOf(c.Name) == TDataKind::FMTBCD) {
    Sys::TBcd want;
    std::memcpy(&want, c.Written.Bytes, sizeof want);
    EXPECT_EQ(Sys::BcdToStr(target.As<Sys::TBcd>()), Sys::BcdToStr(want));
  } else {
    EXPECT_EQ(Hex(target.Bytes(), c.Written.Size), Hex(c.Written.Bytes, c.Written.Size));
  }
}

// A converter to a text kind, or to a binary kind or Blob: Written is the
// text, or the bytes in hexadecimal ("04 03"); nullptr when the target must
// keep its prior value.
struct TSizedCase {
  const char16_t* Name;
  TValue Source;
  int32_t DestLen;
  bool Ignore;
  TConvertStatus Status;
  const char* Written;
  int32_t DestOffset = 0;
};
using TTextCase = TSizedCase;
using TBinaryCase = TSizedCase;

namespace Detail {
inline testing::Message Trace(const TSizedCase& c) {
  return testing::Message() << Sys::String(c.Name) << " of " << Hex(c.Source.Bytes, c.Source.Size) << " into DestLen "
                            << c.DestLen << (c.Ignore ? " ignoring errors" : "");
}
// Runs the case into the target, checks the status and, where nothing is to
// be written, that the target kept its prior value.
inline TCall RunSized(const TSizedCase& c, TTarget& target) {
  const std::vector<uint8_t> before = target.Snapshot();
  const TCall call = Call(c.Name, c.Source, target, c.Ignore, c.DestLen, -1, c.DestOffset);
  EXPECT_EQ(call.Status, c.Status);
  if (!c.Written) {
    EXPECT_EQ(target.Snapshot(), before) << "the target changed";
  }
  return call;
}
}  // namespace Detail

inline void ExpectText(const TTextCase& c) {
  SCOPED_TRACE(Detail::Trace(c));
  Ferrin::TStringHeap heap;
  const TDataKind kind = TargetOf(c.Name);
  TTarget target(kind, heap, c.DestLen);
  Detail::RunSized(c, target);
  if (!c.Written) return;
  if (Ferrin::IsAnsiStringKind(kind) || kind == TDataKind::Memo) {
    EXPECT_EQ(target.AnsiText(), c.Written);
  } else {
    const std::string w = c.Written;
    EXPECT_EQ(target.WideText(), std::u16string(w.begin(), w.end()));
  }
}

inline void ExpectBinary(const TBinaryCase& c) {
  SCOPED_TRACE(Detail::Trace(c));
  Ferrin::TStringHeap heap;
  const TDataKind kind = TargetOf(c.Name);
  TTarget target(kind, heap, c.DestLen);
  const TCall call = Detail::RunSized(c, target);
  EXPECT_EQ(call.Info.SourceLen, c.Source.Size);
  if (!c.Written) return;
  const std::vector<uint8_t> got = target.Binary(kind == TDataKind::ExtBytes ? call.Info.DestLen : c.DestLen);
  EXPECT_EQ(Hex(got.data(), static_cast<int>(got.size())), c.Written);
}

// A converter to Variant: the type and raw value the Variant must hold.
inline void ExpectVariant(const char16_t* name, const TValue& source, const Sys::Variant& want, bool ignore = false,
                          TConvertStatus status = TConvertStatus::csSuccess) {
  SCOPED_TRACE(testing::Message() << Sys::String(name) << " of " << Hex(source.Bytes, source.Size));
  Ferrin::TStringHeap heap;
  TTarget target(TDataKind::Variant, heap);
  EXPECT_EQ(Call(name, source, target, ignore).Status, status);
  EXPECT_EQ(target.Value().VType(), want.VType());
  EXPECT_EQ(std::memcmp(&target.Value().Data(), &want.Data(), sizeof(Sys::TVarData)), 0)
      << "got " << target.Value().AsString() << ", want " << want.AsString();
}

}  // namespace ConverterTest
