// Test storage for converters: a place for a source or target value of any
// kind, with the object or string-heap buffer its cell holds released at
// the end, and the TConvertInfo that points at two of them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "Ferrin.Common.DataTypeMap.h"
#include "Ferrin.Common.VexMemData.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"
#include "Sys.Variants.h"

namespace ConverterTests {

using Ferrin::TDataKind;

// In-place room for every kind (the largest test value is 40,000 bytes),
// or a pointer cell holding a blob, a Variant object or a heap buffer.
class TCell {
 public:
  TCell(TDataKind kind, Ferrin::TStringHeap& heap) : FKind(kind), FHeap(heap), FBytes(64 * 1024, '\0') {
    if (Ferrin::IsMemoKind(kind) || kind == TDataKind::Blob)
      SetCell(Sys::Make<Ferrin::TBlob>(kind == TDataKind::WideMemo));
    else if (kind == TDataKind::Variant)
      SetCell(Sys::Make<Ferrin::TVariantObject>());
  }
  ~TCell() {
    void* held = Ferrin::IsCellKind(FKind) ? Cell() : nullptr;
    if (!held) return;
    if (Ferrin::IsMemoKind(FKind) || FKind == TDataKind::Blob || FKind == TDataKind::Variant)
      static_cast<Ferrin::TSharedObject*>(held)->Release();
    else
      FHeap.DisposeBuf(held);
  }
  TCell(const TCell&) = delete;
  TCell& operator=(const TCell&) = delete;

  void* Ptr() { return FBytes.data(); }
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(FBytes.data()); }
  void* Cell() const {
    void* p;
    std::memcpy(&p, FBytes.data(), sizeof p);
    return p;
  }
  void SetCell(void* p) { std::memcpy(FBytes.data(), &p, sizeof p); }
  Ferrin::TBlob* Blob() const { return static_cast<Ferrin::TBlob*>(Cell()); }
  Ferrin::TVariantObject* VariantObject() const { return static_cast<Ferrin::TVariantObject*>(Cell()); }
  const Sys::Variant& Value() const { return VariantObject()->Value(); }
  // The bytes of the heap buffer the cell holds, after its count word for
  // the counted form.
  const uint8_t* HeapBytes() const { return static_cast<const uint8_t*>(Cell()); }

  template <class T>
  T As() const {
    T v;
    std::memcpy(&v, FBytes.data(), sizeof v);
    return v;
  }
  template <class T>
  void Set(const T& v) {
    std::memcpy(FBytes.data(), &v, sizeof v);
  }
  // Raw bytes at the start of the in-place room.
  void SetRaw(const std::string& bytes) { std::memcpy(FBytes.data(), bytes.data(), bytes.size()); }
  std::string Raw(std::size_t n, std::size_t at = 0) const { return FBytes.substr(at, n); }

 private:
  TDataKind FKind;
  Ferrin::TStringHeap& FHeap;
  std::string FBytes;
};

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
  Ferrin::TConvertInfo Info;
};

// The converter of a listed pair; it must be registered.
inline Ferrin::TConverterProc ConverterOf(TDataKind source, TDataKind target) {
  return Ferrin::TConverterRegistry::Find(source, target);
}

}  // namespace ConverterTests
