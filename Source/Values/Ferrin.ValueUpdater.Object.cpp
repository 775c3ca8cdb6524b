// The object and null updaters.
#include "Ferrin.ValueUpdater.Object.h"

#include <cstring>

namespace Ferrin {

namespace Detail::ValueUpdater::ObjectUpdater {

inline constexpr const char16_t* SNilText = u"nil";
// The phrases below fill the %s of this text, so each one has to read on from it, as in
// "TNullValue does not support the ReadValue method".
inline constexpr const char16_t* SNullNotSupported = u"TNullValue does not support %s";
inline constexpr const char16_t* SToStringMethod = u"the ToString method";
inline constexpr const char16_t* SGetHashCodeMethod = u"the GetHashCode method";
inline constexpr const char16_t* SCompareValueMethod = u"the CompareValue method";
inline constexpr const char16_t* SReadValueMethod = u"the ReadValue method";
inline constexpr const char16_t* SWriteValueMethod = u"the WriteValue method";

// The pointer is copied with memcpy, so the block needs no particular alignment, only room for one
// pointer. The object itself is not touched.
Sys::TObject* LoadObject(const void* p) noexcept {
  Sys::TObject* o;
  std::memcpy(&o, p, sizeof o);
  return o;
}
void StoreObject(void* p, Sys::TObject* o) noexcept { std::memcpy(p, &o, sizeof o); }

}  // namespace Detail::ValueUpdater::ObjectUpdater

// ------------------------------------------------------------------ object

int32_t TObjectUpdater::AddressHash(const void* P) noexcept {
  // Hashes the address and not the object's content, so blocks that hold the same pointer hash
  // alike, in step with CompareValue, which also goes by address.
  const uint32_t h = static_cast<uint32_t>(HashOf64Bits(reinterpret_cast<uintptr_t>(P)));
  // The shifts work on an unsigned value, so bits pushed past either end simply drop out. For h =
  // 0x20 the result is 1 ^ 0x400 = 0x401.
  return static_cast<int32_t>((h >> 5) ^ (h << 5));
}

// A nil pointer is the null state; there is no separate flag in the block.
bool TObjectUpdater::GetHasValue(const void* AStorage) const {
  return Detail::ValueUpdater::ObjectUpdater::LoadObject(AStorage) != nullptr;
}
// Only the pointer is overwritten. The object it referred to is not freed, here or in the other
// methods that store a pointer.
void TObjectUpdater::Clear(void* AStorage) const {
  Detail::ValueUpdater::ObjectUpdater::StoreObject(AStorage, nullptr);
}
void TObjectUpdater::Read(void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const {
  // The source block is read through the updater that came with it, since that one knows its
  // layout.
  Detail::ValueUpdater::ObjectUpdater::StoreObject(AStorage, InternalGetOf<TValueKind::Object>(AValueUpdater, AValue));
}
void TObjectUpdater::Write(const void* AStorage, void* AValue, TValueUpdaterClass AValueUpdater) const {
  AValueUpdater->SetObject(AValue, Detail::ValueUpdater::ObjectUpdater::LoadObject(AStorage));
}
Sys::TObject* TObjectUpdater::InternalGetObject(const void* AStorage) const {
  return Detail::ValueUpdater::ObjectUpdater::LoadObject(AStorage);
}
void TObjectUpdater::InternalSetObject(void* AStorage, Sys::TObject* Value) const {
  Detail::ValueUpdater::ObjectUpdater::StoreObject(AStorage, Value);
}
Sys::String TObjectUpdater::InternalToString(const void* AStorage) const {
  const Sys::TObject* o = Detail::ValueUpdater::ObjectUpdater::LoadObject(AStorage);
  // TValueUpdater::ToString answers a nil pointer with SNullText before it calls this slot, so
  // "nil" appears only when the slot is reached directly.
  return o ? Sys::String(o->ClassName()) : Sys::String(Detail::ValueUpdater::ObjectUpdater::SNilText);
}
int32_t TObjectUpdater::InternalGetHashCode(const void* AStorage) const {
  return AddressHash(Detail::ValueUpdater::ObjectUpdater::LoadObject(AStorage));
}
int32_t TObjectUpdater::CompareValue(const void* AStorage, const void* AValue,
                                     TValueUpdaterClass AValueUpdater) const {
  // The addresses are compared as integers, because C++ leaves the order of unrelated pointers
  // unspecified. The order says nothing about the objects' content.
  const uintptr_t other = reinterpret_cast<uintptr_t>(InternalGetOf<TValueKind::Object>(AValueUpdater, AValue));
  const uintptr_t own = reinterpret_cast<uintptr_t>(Detail::ValueUpdater::ObjectUpdater::LoadObject(AStorage));
  return CompareOrdered(own, other);
}

// -------------------------------------------------------------------- null

void TNullUpdater::RaiseNotSupported(const char16_t* Operation) const {
  // Throws on every path, which is why the callers with a result type end without a return
  // statement.
  throw CreateFmt<EValueException>(ClassType(), Detail::ValueUpdater::ObjectUpdater::SNullNotSupported,
                                   Sys::String(Operation));
}
void TNullUpdater::Read(void*, const void*, TValueUpdaterClass) const {
  RaiseNotSupported(Detail::ValueUpdater::ObjectUpdater::SReadValueMethod);
}
void TNullUpdater::Write(const void*, void*, TValueUpdaterClass) const {
  RaiseNotSupported(Detail::ValueUpdater::ObjectUpdater::SWriteValueMethod);
}
Sys::String TNullUpdater::InternalToString(const void*) const {
  RaiseNotSupported(Detail::ValueUpdater::ObjectUpdater::SToStringMethod);
}
int32_t TNullUpdater::InternalGetHashCode(const void*) const {
  RaiseNotSupported(Detail::ValueUpdater::ObjectUpdater::SGetHashCodeMethod);
}
int32_t TNullUpdater::CompareValue(const void*, const void*, TValueUpdaterClass) const {
  RaiseNotSupported(Detail::ValueUpdater::ObjectUpdater::SCompareValueMethod);
}

template const TObjectUpdater* UpdaterClass<TObjectUpdater>() noexcept;
template const TNullUpdater* UpdaterClass<TNullUpdater>() noexcept;

void RegisterObjectUpdaters() {
  // One class serves both layouts, because nil already stands for null and the block is one
  // pointer either way. No empty-as-null updater is given, so GetUpdater falls back to the
  // nullable entry.
  RegisterUpdaters(DataTypes::Object, {UpdaterClass<TObjectUpdater>(), UpdaterClass<TObjectUpdater>()});
  RegisterUpdaters(DataTypes::Unknown, {UpdaterClass<TNullUpdater>(), UpdaterClass<TNullUpdater>()});
}

}  // namespace Ferrin
