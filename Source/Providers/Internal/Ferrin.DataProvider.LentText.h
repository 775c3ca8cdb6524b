// A text handle held by someone else (a data set's cell), seen as a text for
// the length of one call without a count of its own: whoever keeps the text
// takes its count from it, so moving a cell's text into a storage is one
// count change. Shared by the field provider's and the cursor's cell reads,
// with the write of a matching cell into its storage.
#pragma once

#include <cstdint>

#include "Data.DB.Types.h"
#include "Ferrin.ValueUpdater.h"
#include "Sys.Variants.h"

namespace Ferrin::Detail {

template <class S>
class TLentText {
 public:
  explicit TLentText(void* AHandle) noexcept : FText(S::AttachHandle(AHandle)) {}
  ~TLentText() { FText.DetachHandle(); }
  TLentText(const TLentText&) = delete;
  TLentText& operator=(const TLentText&) = delete;
  const S& operator*() const noexcept { return FText; }
  const S* operator->() const noexcept { return &FText; }

 private:
  S FText;
};

// How a cell reaches its storage once the field's type (and, for text, the
// storage's) has chosen the road; General: none of these.
enum class TCellRoad : uint8_t { General, Int64, Integer, Double, String, WideString };

// The road of a field of type Field's cells into a storage of data type To
// (To decides only between the two texts).
inline TCellRoad CellRoadOf(Data::TFieldType Field, DataTypeCode To) noexcept {
  using enum Data::TFieldType;
  switch (Field) {
    case ftLargeint: return TCellRoad::Int64;
    case ftInteger: return TCellRoad::Integer;
    case ftFloat: return TCellRoad::Double;
    case ftWideString: case ftFixedWideChar: case ftWideMemo:
      return To == DataTypes::String ? TCellRoad::String : TCellRoad::WideString;
    default: return TCellRoad::General;
  }
}

// The non-null cell D into the storage by Road; False when the cell is not of
// the road's kind (the caller then takes its general path). Always inlined:
// with two callers the compiler would keep it a call, whose frame and
// dispatch cost more per cell than the write itself.
[[gnu::always_inline]] inline bool WriteCell(TCellRoad Road, const Sys::TVarData& D, void* Storage, const TValueUpdater* U) {
  switch (Road) {
    case TCellRoad::Int64:
      if (D.VType != Sys::varInt64) return false;
      U->SetInt64(Storage, D.VInt64);
      return true;
    case TCellRoad::Integer:
      if (D.VType != Sys::varInt64 || D.VInt64 < INT32_MIN || D.VInt64 > INT32_MAX) return false;
      U->SetInteger(Storage, static_cast<int32_t>(D.VInt64));
      return true;
    case TCellRoad::Double:
      if (D.VType != Sys::varDouble) return false;
      U->SetDouble(Storage, D.VDouble);
      return true;
    // The cell's own buffer, lent for the call: a text storage takes its one
    // count, other storages convert from it. Whole: a U+0000 inside is part
    // of the value (the field's getter would end the text there, as its
    // native buffer does).
    case TCellRoad::String:
      if (D.VType != Sys::varUString) return false;
      U->SetString(Storage, *TLentText<Sys::String>(D.VUString));
      return true;
    case TCellRoad::WideString:
      if (D.VType != Sys::varUString) return false;
      U->SetWideString(Storage, *TLentText<Sys::WideString>(D.VUString));
      return true;
    case TCellRoad::General:
      return false;
  }
  return false;
}

}  // namespace Ferrin::Detail
