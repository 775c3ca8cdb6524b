// What the converter-family tests share: the process settings they pin
// (format settings, ANSI code page, time zone), cells that own a string-heap
// buffer, a blob or a Variant object, a text stored in each text kind, and
// running a registered converter by kinds.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Ferrin.Common.DataTypeMap.h"
#include "Ferrin.Common.VexMemData.h"
#include "Sys.CodePages.h"
#include "Sys.Format.h"
#include "Sys.TimeZone.h"

namespace ConverterTest {

using Ferrin::TConvertInfo;
using Ferrin::TConvertStatus;
using Ferrin::TDataKind;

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

inline std::string ConverterName(TDataKind s, TDataKind d) {
  const int i = Ferrin::TConverterRegistry::IndexOf(s, d);
  return i < 0 ? std::string("(none)") : Ferrin::TConverterRegistry::Name(i).ToUtf8();
}

// Runs the registered converter from s to d.
inline TConvertStatus RunConverter(TDataKind s, TDataKind d, TConvertInfo& ci) {
  const Ferrin::TConverterProc proc = Ferrin::TConverterRegistry::Find(s, d);
  EXPECT_NE(proc, nullptr) << ConverterName(s, d) << " is not registered";
  return proc ? proc(ci) : TConvertStatus::csInvalidDataMapping;
}

// A cell owning a string-heap buffer, disposed at the end.
struct THeapCell {
  explicit THeapCell(Ferrin::TStringHeap& heap, void* buf = nullptr) : Heap(heap), Buf(buf) {}
  ~THeapCell() { Heap.DisposeBuf(Buf); }
  THeapCell(const THeapCell&) = delete;
  THeapCell& operator=(const THeapCell&) = delete;
  Ferrin::TStringHeap& Heap;
  void* Buf;
};

// A cell owning a blob.
struct TBlobCell {
  explicit TBlobCell(bool unicode = false) : Blob(Sys::Make<Ferrin::TBlob>(unicode)) {}
  ~TBlobCell() { Blob->Release(); }
  TBlobCell(const TBlobCell&) = delete;
  TBlobCell& operator=(const TBlobCell&) = delete;
  std::string Bytes() const {
    const Sys::TBytes b = Blob->AsBytes();
    return std::string(reinterpret_cast<const char*>(b.Data()), b.size());
  }
  Ferrin::TBlob* Blob;
};

// A cell owning a Variant object.
struct TVariantCell {
  TVariantCell() : Object(Sys::Make<Ferrin::TVariantObject>()) {}
  ~TVariantCell() { Object->Release(); }
  TVariantCell(const TVariantCell&) = delete;
  TVariantCell& operator=(const TVariantCell&) = delete;
  Ferrin::TVariantObject* Object;
};

// A text in the storage of one text kind: in place (AStr, WStr, zero
// terminated) or in a string-heap buffer held by a cell (ExtAStr, ExtWStr).
// ANSI kinds hold the text in the process ANSI code page.
class TTextSource {
 public:
  TTextSource(Ferrin::TStringHeap& heap, TDataKind kind, const Sys::String& text) : FHeap(heap), FKind(kind) {
    if (Ferrin::IsAnsiStringKind(kind)) {
      const Sys::AnsiString a = Sys::StringToAnsi(text.View());
      FAnsi.assign(a.c_str(), a.size());
      FLength = static_cast<int32_t>(FAnsi.size());
      if (kind == TDataKind::ExtAStr) FCell = heap.AllocStr(FAnsi.c_str(), FLength);
    } else {
      FWide.assign(text.c_str(), text.size());
      FLength = static_cast<int32_t>(FWide.size());
      if (kind == TDataKind::ExtWStr) FCell = heap.AllocWideStr(FWide.c_str(), FLength);
    }
  }
  ~TTextSource() { FHeap.DisposeBuf(FCell); }
  TTextSource(const TTextSource&) = delete;
  TTextSource& operator=(const TTextSource&) = delete;

  // What ConvertInfo.Source points at.
  const void* Source() const {
    switch (FKind) {
      case TDataKind::AStr: return FAnsi.c_str();
      case TDataKind::WStr: return FWide.c_str();
      default: return &FCell;
    }
  }
  // The text's length in units of its kind.
  int32_t Length() const { return FLength; }

 private:
  Ferrin::TStringHeap& FHeap;
  TDataKind FKind;
  std::string FAnsi;
  std::u16string FWide;
  void* FCell = nullptr;
  int32_t FLength = 0;
};

inline constexpr TDataKind TextKinds[] = {TDataKind::AStr, TDataKind::WStr, TDataKind::ExtAStr, TDataKind::ExtWStr};

// A target buffer of fixed-size storage, filled with a marker so that an
// untouched target shows.
struct TDestBuffer {
  static constexpr uint8_t Marker = 0x5A;
  TDestBuffer() { std::memset(Bytes, Marker, sizeof Bytes); }
  bool Untouched() const {
    for (uint8_t b : Bytes)
      if (b != Marker) return false;
    return true;
  }
  template <class T>
  T As() const {
    T v;
    std::memcpy(&v, Bytes, sizeof v);
    return v;
  }
  alignas(16) uint8_t Bytes[64];
};

}  // namespace ConverterTest
