// The two updaters outside the typed pattern: object references (code 32),
// held without owning or keeping alive the object, and the untyped null
// (code 0), a value that is always null and has no storage.
#pragma once

#include "Ferrin.ValueUpdater.Family.h"

namespace Ferrin {

// One object reference in the block; nil is null. Only the Object kind is
// offered both ways.
class TObjectUpdater : public TValueUpdater {
  SYS_CLASS(TObjectUpdater, TValueUpdater)
 public:
  using TValueUpdater::Read;
  using TValueUpdater::Write;

  bool GetHasValue(const void* AStorage) const override;
  void Clear(void* AStorage) const override;
  // Read takes the other updater's Internal object getter without its null
  // test, so a nil reference goes across.
  void Read(void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const override;
  void Write(const void* AStorage, void* AValue, TValueUpdaterClass AValueUpdater) const override;
  DataTypeCode DataType() const override { return DataTypes::Object; }
  bool CanBeNull() const override { return true; }

  // The address hash: the address folded to 32 bits (low xor high half),
  // then (h shr 5) xor (h shl 5) on 32 bits, read as a signed integer.
  static int32_t AddressHash(const void* P) noexcept;

 protected:
  Sys::TObject* InternalGetObject(const void* AStorage) const override;
  void InternalSetObject(void* AStorage, Sys::TObject* Value) const override;
  // The class name of the object, "nil" for nil.
  Sys::String InternalToString(const void* AStorage) const override;
  int32_t InternalGetHashCode(const void* AStorage) const override;
  // By address: 1 when the other lies lower, -1 when higher, 0 when it is the
  // same object.
  int32_t CompareValue(const void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const override;
};

// Always null; the block is not used. Every kind offered is refused; the
// operations that need a value raise "TNullValue does not support %s".
class TNullUpdater : public TValueUpdater {
  SYS_CLASS(TNullUpdater, TValueUpdater)
 public:
  using TValueUpdater::Read;
  using TValueUpdater::Write;

  bool GetHasValue(const void*) const override { return false; }
  void Clear(void*) const override {}
  void Read(void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const override;
  void Write(const void* AStorage, void* AValue, TValueUpdaterClass AValueUpdater) const override;
  DataTypeCode DataType() const override { return DataTypes::Unknown; }
  bool CanBeNull() const override { return true; }

 protected:
  Sys::String InternalToString(const void* AStorage) const override;
  int32_t InternalGetHashCode(const void* AStorage) const override;
  int32_t CompareValue(const void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const override;

 private:
  [[noreturn]] void RaiseNotSupported(const char16_t* Operation) const;
};

extern template const TObjectUpdater* UpdaterClass<TObjectUpdater>() noexcept;
extern template const TNullUpdater* UpdaterClass<TNullUpdater>() noexcept;

// Start-up: the classes of codes 0 and 32 for GetUpdater.
void RegisterObjectUpdaters();

}  // namespace Ferrin
