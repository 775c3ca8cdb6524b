// What the updater tests share: zero-filled blocks at odd addresses, the
// message of a raised exception or failed conversion, class-headed texts,
// and a probe that calls the protected operations of any updater.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "Ferrin.Common.DataTypeMap.h"
#include "Ferrin.ValueUpdater.h"
#include "Sys.Strings.h"
#include "TestSupport.h"

namespace UpdaterTest {

// A zero-filled storage block at an odd address: every read and write must
// be unaligned-safe.
struct TBlock {
  alignas(16) uint8_t Raw[80] = {};
  void* operator()() noexcept { return Raw + 1; }
};

// The message of the E that f raises ("(no error)" when it raises none).
using TestSupport::MessageOf;

// The status message of the failed conversion that f raises.
template <class F>
Sys::String MappingError(F&& f) {
  return MessageOf<Ferrin::EDataMappingError>(std::forward<F>(f));
}

// "[cls]\r\n\r\ntext": the text of a library error raised by class cls.
inline Sys::String Headed(const char16_t* cls, const Sys::String& text) {
  return Sys::String(u"[") + cls + u"]\r\n\r\n" + text;
}

// Reaches the protected operations of any updater (never instantiated).
struct TProbe : Ferrin::TValueUpdater {
  static int32_t Compare(Ferrin::TValueUpdaterClass u, const void* a, const void* b,
                              Ferrin::TValueUpdaterClass bu) {
    const auto op = &TProbe::CompareValue;
    return (u->*op)(a, b, bu);
  }
  static Sys::Variant VariantOf(Ferrin::TValueUpdaterClass u, const void* a) {
    const auto op = &TProbe::InternalGetVariant;
    return (u->*op)(a);
  }
  static Sys::String TextOf(Ferrin::TValueUpdaterClass u, const void* a) {
    const auto op = &TProbe::InternalToString;
    return (u->*op)(a);
  }
  static bool EmptyAsNull(Ferrin::TValueUpdaterClass u) {
    const auto op = &TProbe::IsEmptyAsNull;
    return (u->*op)();
  }
};

}  // namespace UpdaterTest
