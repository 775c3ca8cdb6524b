// What the converter tests share: source values in their storage form,
// targets of every kind with storage sized exactly (so that the sanitizers
// see any write past it), a snapshot of a target to prove that a refused
// conversion left it alone, and one call of a converter found by name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Ferrin.Common.DataTypeMap.h"
#include "Ferrin.Common.VexMemData.h"
#include "Sys.FmtBcd.h"
#include "Sys.Numbers.h"
#include "Sys.Variants.h"

namespace DataTypeMapTest {

using Ferrin::TConvertInfo;
using Ferrin::TConvertStatus;
using Ferrin::TDataKind;

// A value in the storage form of its kind (at most the 34 bytes of a TBcd).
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

// The storage of one target: in place (sized exactly from DestLen), a
// string-heap cell, a blob cell or a Variant cell. A target starts with a
// prior value, so that a refused conversion can be seen to keep it.
class TTarget {
 public:
  TTarget(TDataKind kind, Ferrin::TStringHeap& heap, int32_t destLen = -1) : FKind(kind), FHeap(heap) {
    using enum TDataKind;
    const std::size_t room = destLen > 0 ? static_cast<std::size_t>(destLen) : 0;
    switch (kind) {
      case AStr:
        FBuffer.assign(room + 1, '#');
        FBuffer.back() = 0;
        break;
      case WStr:
        FBuffer.assign(2 * (room + 1), '#');
        FBuffer[FBuffer.size() - 1] = FBuffer[FBuffer.size() - 2] = 0;
        break;
      case Bytes:
        FBuffer.assign(room, 0xA5);
        break;
      case VarBytes:
        FBuffer.assign(room + 2, 0xA5);
        FBuffer[0] = FBuffer[1] = 0;
        break;
      case ExtAStr:
      case ExtBytes:
        FCell = heap.AllocStr("old", 3);
        break;
      case ExtWStr:
        FCell = heap.AllocWideStr(u"old", 3);
        break;
      case ExtVarBytes: {
        auto* p = static_cast<uint8_t*>(heap.NewBuf(5));
        p[0] = 3;
        p[1] = 0;
        std::memcpy(p + 2, "old", 3);
        FCell = p;
        break;
      }
      case Memo:
      case WideMemo:
      case Blob: {
        auto* blob = Sys::Make<Ferrin::TBlob>(kind == WideMemo);
        if (kind == WideMemo)
          blob->SetAsString(u"prior");
        else
          blob->SetAsAnsiString(Sys::AnsiString("prior"));
        FCell = blob;
        break;
      }
      case Variant:
        FVariant = Sys::Make<Ferrin::TVariantObject>();
        FVariant->SetValue(Sys::Variant(int32_t{7}));
        break;
      default:
        FBuffer.assign(static_cast<std::size_t>(Ferrin::KindStorageSize(kind)), 0xA5);
        break;
    }
  }
  ~TTarget() {
    if (IsBlob())
      static_cast<Ferrin::TBlob*>(FCell)->Release();
    else if (FCell)
      FHeap.DisposeBuf(FCell);
    if (FVariant) FVariant->Release();
  }
  TTarget(const TTarget&) = delete;
  TTarget& operator=(const TTarget&) = delete;

  Ferrin::TStringHeap& Heap() { return FHeap; }
  void* Dest() {
    if (FVariant) return &FVariant;
    return IsCell() ? static_cast<void*>(&FCell) : FBuffer.data();
  }

  // Everything a converter may change, as bytes.
  std::vector<uint8_t> Snapshot() {
    std::vector<uint8_t> s = FBuffer;
    auto add = [&s](const void* p, std::size_t n) {
      s.insert(s.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    if (FVariant) add(&FVariant->Value().Data(), sizeof(Sys::TVarData));
    if (!IsCell()) return s;
    add(&FCell, sizeof FCell);
    if (IsBlob()) {
      const Sys::TBytes b = static_cast<Ferrin::TBlob*>(FCell)->AsBytes();
      add(b.Data(), b.size());
    } else if (FCell) {
      add(FCell, 5);  // the prior buffers hold at least five bytes
    }
    return s;
  }

  // What was written: the value of a fixed-size kind, text, bytes (Bytes and
  // ExtBytes hold no length: pass the DestLen the converter returned).
  const uint8_t* Fixed() const { return FBuffer.data(); }
  std::string AnsiText() {
    if (FKind == TDataKind::Memo) return static_cast<Ferrin::TBlob*>(FCell)->AsAnsiString().c_str();
    return reinterpret_cast<const char*>(FKind == TDataKind::AStr ? FBuffer.data() : FCell);
  }
  std::u16string WideText() {
    if (FKind == TDataKind::WideMemo) return std::u16string(static_cast<Ferrin::TBlob*>(FCell)->AsString().View());
    const auto* p = reinterpret_cast<const char16_t*>(FKind == TDataKind::WStr ? FBuffer.data() : FCell);
    return std::u16string(p);
  }
  std::vector<uint8_t> Binary(int32_t destLen) {
    using enum TDataKind;
    const uint8_t* p = FBuffer.data();
    std::size_t n = static_cast<std::size_t>(destLen > 0 ? destLen : 0);
    switch (FKind) {
      case VarBytes:
        n = p[0] | p[1] << 8;
        p += 2;
        break;
      case ExtBytes:
        p = static_cast<const uint8_t*>(FCell);
        break;
      case ExtVarBytes:
        p = static_cast<const uint8_t*>(FCell);
        n = p[0] | p[1] << 8;
        p += 2;
        break;
      case Blob: {
        const Sys::TBytes b = static_cast<Ferrin::TBlob*>(FCell)->AsBytes();
        return std::vector<uint8_t>(b.Data(), b.Data() + b.size());
      }
      default:
        break;
    }
    return std::vector<uint8_t>(p, p + n);
  }
  const Sys::Variant& Variant() const { return FVariant->Value(); }

 private:
  bool IsCell() const noexcept { return Ferrin::IsCellKind(FKind) && FKind != TDataKind::Variant; }
  bool IsBlob() const noexcept { return Ferrin::IsMemoKind(FKind) || FKind == TDataKind::Blob; }

  TDataKind FKind;
  Ferrin::TStringHeap& FHeap;
  std::vector<uint8_t> FBuffer;  // the in-place forms
  void* FCell = nullptr;         // string-heap buffer or blob
  Ferrin::TVariantObject* FVariant = nullptr;
};

// One call of the converter named name, found through the registry.
struct TCall {
  TConvertStatus Status;
  TConvertInfo Info;
};
inline TCall Call(const char16_t* name, const TValue& source, TTarget& target, bool ignore, int32_t destLen = -1,
                  int32_t destScale = -1, int32_t destOffset = 0, int32_t sourceOffset = 0) {
  TCall c{TConvertStatus::csSuccess, {}};
  const Ferrin::TConverterProc proc = Ferrin::TConverterRegistry::Find(name);
  if (!proc) {
    ADD_FAILURE() << "no converter " << Sys::String(name);
    return c;
  }
  c.Info.StringHeap = &target.Heap();
  c.Info.Source = source.Bytes;
  c.Info.SourceOffset = sourceOffset;
  c.Info.Dest = target.Dest();
  c.Info.DestOffset = destOffset;
  c.Info.DestLen = destLen;
  c.Info.DestScale = destScale;
  c.Info.IgnoreConvertErrors = ignore;
  c.Status = proc(c.Info);
  return c;
}

inline TDataKind TargetOf(const char16_t* name) {
  return Ferrin::TConverterRegistry::Target(Ferrin::TConverterRegistry::IndexOf(name));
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
    Sys::TBcd got, want;
    std::memcpy(&got, target.Fixed(), sizeof got);
    std::memcpy(&want, c.Written.Bytes, sizeof want);
    EXPECT_EQ(Sys::BcdToStr(got), Sys::BcdToStr(want));
  } else {
    EXPECT_EQ(Hex(target.Fixed(), c.Written.Size), Hex(c.Written.Bytes, c.Written.Size));
  }
}

// A converter to a text kind; Written nullptr means the target must keep
// its prior value.
struct TTextCase {
  const char16_t* Name;
  TValue Source;
  int32_t DestLen;
  bool Ignore;
  TConvertStatus Status;
  const char* Written;
  int32_t DestOffset = 0;
};

inline void ExpectText(const TTextCase& c) {
  SCOPED_TRACE(testing::Message() << Sys::String(c.Name) << " of " << Hex(c.Source.Bytes, c.Source.Size)
                                  << " into DestLen " << c.DestLen << (c.Ignore ? " ignoring errors" : ""));
  Ferrin::TStringHeap heap;
  const TDataKind kind = TargetOf(c.Name);
  TTarget target(kind, heap, c.DestLen);
  const std::vector<uint8_t> before = target.Snapshot();
  EXPECT_EQ(Call(c.Name, c.Source, target, c.Ignore, c.DestLen, -1, c.DestOffset).Status, c.Status);
  if (!c.Written) {
    EXPECT_EQ(target.Snapshot(), before) << "the target changed";
  } else if (Ferrin::IsAnsiStringKind(kind) || kind == TDataKind::Memo) {
    EXPECT_EQ(target.AnsiText(), c.Written);
  } else {
    const std::string w = c.Written;
    EXPECT_EQ(target.WideText(), std::u16string(w.begin(), w.end()));
  }
}

// A converter to a binary kind or Blob; Written is hexadecimal ("04 03"),
// nullptr when the target must keep its prior value.
struct TBinaryCase {
  const char16_t* Name;
  TValue Source;
  int32_t DestLen;
  bool Ignore;
  TConvertStatus Status;
  const char* Written;
};

inline void ExpectBinary(const TBinaryCase& c) {
  SCOPED_TRACE(testing::Message() << Sys::String(c.Name) << " of " << Hex(c.Source.Bytes, c.Source.Size)
                                  << " into DestLen " << c.DestLen << (c.Ignore ? " ignoring errors" : ""));
  Ferrin::TStringHeap heap;
  TTarget target(TargetOf(c.Name), heap, c.DestLen);
  const std::vector<uint8_t> before = target.Snapshot();
  const TCall call = Call(c.Name, c.Source, target, c.Ignore, c.DestLen);
  EXPECT_EQ(call.Status, c.Status);
  EXPECT_EQ(call.Info.SourceLen, c.Source.Size);
  if (!c.Written) {
    EXPECT_EQ(target.Snapshot(), before) << "the target changed";
  } else {
    const bool extBytes = TargetOf(c.Name) == TDataKind::ExtBytes;
    const std::vector<uint8_t> got = target.Binary(extBytes ? call.Info.DestLen : c.DestLen);
    EXPECT_EQ(Hex(got.data(), static_cast<int>(got.size())), c.Written);
  }
}

// A converter to Variant: the type and raw value the Variant must hold.
inline void ExpectVariant(const char16_t* name, const TValue& source, const Sys::Variant& want, bool ignore = false,
                          TConvertStatus status = TConvertStatus::csSuccess) {
  SCOPED_TRACE(testing::Message() << Sys::String(name) << " of " << Hex(source.Bytes, source.Size));
  Ferrin::TStringHeap heap;
  TTarget target(TDataKind::Variant, heap);
  EXPECT_EQ(Call(name, source, target, ignore).Status, status);
  EXPECT_EQ(target.Variant().VType(), want.VType());
  EXPECT_EQ(std::memcmp(&target.Variant().Data(), &want.Data(), sizeof(Sys::TVarData)), 0)
      << "got " << target.Variant().AsString() << ", want " << want.AsString();
}

}  // namespace DataTypeMapTest
