// The updaters of Boolean values (data type code 1): the conversions to and
// from every numeric kind and text, and the plain and nullable leaves.
#pragma once

#include "Ferrin.ValueUpdater.Family.h"

namespace Ferrin {

namespace Detail::ValueUpdater {

// A Boolean reads as 1 or 0 in every numeric kind and as "True" or "False";
// any non-zero number stores True; text is read by the platform's Boolean
// parser. Dates, times, bytes, GUIDs, XML, objects and interfaces are refused.
class TBooleanConversions : public TValueUpdater {
 public:
  static constexpr TValueKind OwnKind = TValueKind::Boolean;
  using Offered = TNumericAndTextKinds;

  DataTypeCode DataType() const override { return DataTypes::Boolean; }

 protected:
  template <TValueKind K>
  KindType<K> GetAs(const void* AStorage) const;
  template <TValueKind K>
  void SetAs(void* AStorage, KindParam<K> Value) const;

  Sys::Variant InternalGetVariant(const void* AStorage) const override;
  Sys::String InternalToString(const void* AStorage) const override;
  int32_t InternalGetHashCode(const void* AStorage) const override;
  // False sorts before True; the other value is read as Boolean through its
  // own updater, which may refuse.
  int32_t CompareValue(const void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const override;
};

}  // namespace Detail::ValueUpdater

FERRIN_DECLARE_UPDATERS(Boolean, Detail::ValueUpdater::TBooleanConversions)

// Start-up: the Boolean classes for GetUpdater.
void RegisterBooleanUpdaters();

}  // namespace Ferrin
