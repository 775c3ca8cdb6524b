// TValue: a value of any type that has a type identity (Sys.TypeInfo.h),
// tagged with that identity: the simple kinds, strings, object references,
// interface references and whole records alike. It is how the RTTI layer
// passes member values, method arguments and results.
//
// Small values live inside the TValue; large ones in a heap block that the
// TValue owns. Reading a value back takes the exact type it holds; only
// object references convert, to any class the object inherits from.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "Sys.Exceptions.h"
#include "Sys.TypeInfo.h"

namespace Sys {

class TValue {
 public:
  TValue() noexcept = default;
  // Any value with a type identity, as that type (a character array is not
  // taken as a pointer: say String(u"...")).
  template <class T>
    requires(!std::is_array_v<T> && HasTypeIdentity<T> && !std::is_same_v<T, TValue>)
  TValue(const T& v) {
    Init<T>(v);
  }
  TValue(const TValue& o);
  TValue(TValue&& o) noexcept;
  TValue& operator=(const TValue& o);
  TValue& operator=(TValue&& o) noexcept;
  ~TValue() { Clear(); }

  template <class T>
  static TValue From(const TypeRepr<T>& v) {
    TValue r;
    r.Init<T>(v);
    return r;
  }
  // A copy of the value of type `type` at `data` (a T* for a class type).
  static TValue Make(const void* data, PTypeInfo type);

  PTypeInfo TypeInfo() const noexcept { return FType; }
  TTypeKind Kind() const noexcept { return FType ? FType->Kind : TTypeKind::tkUnknown; }
  // No value at all, or a nil object, interface or pointer, or an empty
  // byte array.
  bool IsEmpty() const noexcept;
  void Clear() noexcept;

  // Whether the value reads as T: the same identity, or an object (or nil)
  // whose class is T's or a descendant.
  template <class T>
  bool IsType() const noexcept {
    using K = TypeKey<T>;
    if constexpr (Detail::TypeId::ObjectClass<K>) {
      TObject* o;
      return TryGetObject(Sys::TypeInfo<K>(), o);
    } else {
      return FType == Sys::TypeInfo<T>();
    }
  }
  // The value as T; EInvalidCast when it is not one (an empty value reads
  // only as a nil object).
  template <class T>
  TypeRepr<T> AsType() const {
    TypeRepr<T> r{};
    if (!TryAsType<T>(r)) RaiseInvalidCast();
    return r;
  }
  template <class T>
  bool TryAsType(TypeRepr<T>& out) const {
    using K = TypeKey<T>;
    if constexpr (Detail::TypeId::ObjectClass<K>) {
      TObject* o;
      if (!TryGetObject(Sys::TypeInfo<K>(), o)) return false;
      out = static_cast<K*>(o);
      return true;
    } else {
      if (FType != Sys::TypeInfo<T>()) return false;
      out = *static_cast<const TypeRepr<T>*>(Data());
      return true;
    }
  }
  // The object of a class-typed (or empty) value; EInvalidCast otherwise.
  TObject* AsObject() const;

  // The held representation, for code that knows the type at run time.
  const void* GetReferenceToRawData() const noexcept { return FType ? Data() : nullptr; }
  void* GetReferenceToRawData() noexcept { return FType ? Data() : nullptr; }
  // Assigns the value to a live variable of type `type` at `dest`: the same
  // identity, or for a class type any object that fits (nil included).
  // EInvalidCast when it does not fit.
  void ExtractRawData(void* dest, PTypeInfo type) const;

 private:
  bool OnHeap() const noexcept { return FType && !FType->FitsInValue; }
  const void* Data() const noexcept { return OnHeap() ? FHeap : static_cast<const void*>(FInline); }
  void* Data() noexcept { return OnHeap() ? FHeap : static_cast<void*>(FInline); }
  // Raw storage for a value of `type`; FType is set.
  void* Allocate(PTypeInfo type);
  void Release() noexcept;
  bool TryGetObject(PTypeInfo target, TObject*& out) const noexcept;

  template <class T>
  void Init(const TypeRepr<T>& v) {
    using R = TypeRepr<T>;
    void* p = Allocate(Sys::TypeInfo<T>());
    try {
      ::new (p) R(v);
    } catch (...) {
      Release();
      throw;
    }
  }

  PTypeInfo FType = nullptr;
  union {
    alignas(Detail::TypeId::ValueInlineAlign) unsigned char FInline[Detail::TypeId::ValueInlineSize];
    void* FHeap;
  };
};

}  // namespace Sys
