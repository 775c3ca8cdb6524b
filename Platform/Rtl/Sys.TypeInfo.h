// Type identity: one static type-information record per type, compared by
// address. Several types share a representation but not a meaning (TDate,
// TTime and TDateTime are all doubles; String and WideString are both UTF-16
// handles), so code that maps types to behaviour keys on these records, never
// on the C++ representation.
//
// A type gets its identity from the trait TTypeTraits<T>. This header gives
// the fundamental types, Real, the strings, TBytes, the platform's date,
// number, BCD, GUID, time stamp and Variant types, classes derived from
// TObject, interface references, enumerations, sets and pointers. Other
// units give their own types one of two ways:
//   - a record declares SYS_RECORD(Self) in its body (a template record
//     writes the two members by hand, see SYS_RECORD);
//   - any other type gets a specialisation at global namespace scope:
//       SYS_TYPE_IDENTITY(Ferrin::TMyFloat, u"TMyFloat", tkFloat)
// A type without identity does not compile where one is needed.
//
// The records are constant-initialised: they exist before any start-up code
// runs and need no registry. The registry of Sys.Rtti.h builds its richer
// type objects (fields, properties, methods, attributes) on top of them.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Sys {

// The kinds of type, in the platform's order.
enum class TTypeKind : uint8_t {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64,
  tkDynArray,
  tkUString,
  tkClassRef,
  tkPointer,
  tkProcedure,
  tkMRecord
};

// The platform's generic real type: the representation of Double under an
// identity of its own.
class Real {
 public:
  constexpr Real() noexcept = default;
  constexpr Real(double v) noexcept : FValue(v) {}
  constexpr operator double() const noexcept { return FValue; }

 private:
  double FValue = 0;
};
static_assert(sizeof(Real) == sizeof(double));

// Life-cycle operations on a value of the type's representation, for code
// that holds values whose type it knows only at run time (TValue, fields
// reached by RTTI). An entry is null where the type does not allow it (a
// record that cannot be copied).
struct TTypeOps {
  void (*Construct)(void* p);
  void (*Copy)(void* dst, const void* src);  // copy-construct into raw memory
  void (*Move)(void* dst, void* src) noexcept;  // move-construct into raw memory
  void (*Assign)(void* dst, const void* src);
  void (*Destroy)(void* p) noexcept;
};

// The static description of one type. Its address is the type's identity.
// A class type's values are pointers to instances (T*).
struct TTypeInfo {
  TTypeKind Kind;
  uint32_t Size;   // of the representation
  uint32_t Align;
  bool FitsInValue;  // held inside a TValue without a heap block
  String (*NameFn)();
  const TTypeOps* Ops;
  // Parent class of a class, base record of a record; null otherwise.
  const TTypeInfo* (*BaseFn)() noexcept;
  // Class types only.
  TClass (*ClassFn)() noexcept;
  TObject* (*ToObject)(const void* value) noexcept;      // value is a T*
  void (*FromObject)(void* value, TObject* obj) noexcept;  // obj must be a T
  void* (*Downcast)(TObject* obj) noexcept;               // obj must be a T
  // Records with a base only: whether the base lies at the record's start,
  // which the by-name calls on the base's members rely on. Null when the
  // record cannot be built to check.
  bool (*BaseAtStart)();

  String Name() const { return NameFn(); }
  const TTypeInfo* Base() const noexcept { return BaseFn ? BaseFn() : nullptr; }
  TClass ClassType() const noexcept { return ClassFn ? ClassFn() : nullptr; }
};
using PTypeInfo = const TTypeInfo*;

// The identity trait. A specialisation gives
//   static constexpr TTypeKind Kind;
//   static Name();  returning const char16_t* or String
// and, optionally, `using Base = B;` (base record).
template <class T>
struct TTypeTraits;

// Declares the body of a record type with its identity: the record's name
// is Self. Derived records do not inherit it (each declares its own). A
// template record writes the two members itself, naming each instance, and a
// record that extends a base record (whose members then serve it, found by
// name through its own type) names the base:
//   using RttiSelf = Reference;
//   using RttiBase = TReferenceRecord;
//   static String RttiName() { return u"Reference<" + T::StaticClass()->ClassName() + u">"; }
// The base must lie at the record's start (single, non-virtual inheritance);
// the registry checks it.
#define SYS_RECORD(Self)                                                            \
 public:                                                                            \
  using RttiSelf = Self;                                                            \
  static constexpr const char16_t* RttiName() noexcept { return u"" #Self; }

// Gives Type an identity of its own with the given name and kind (a TTypeKind
// member name). Use at global namespace scope.
#define SYS_TYPE_IDENTITY(Type, NameLiteral, KindName)                               \
  template <>                                                                        \
  struct Sys::TTypeTraits<Type> {                                                    \
    static constexpr ::Sys::TTypeKind Kind = ::Sys::TTypeKind::KindName;             \
    static constexpr const char16_t* Name() noexcept { return NameLiteral; }         \
  };

namespace Detail::TypeId {

template <class T>
concept ObjectClass = std::is_class_v<T> && std::is_base_of_v<TObject, T> && !std::is_const_v<T>;

template <class T>
concept RecordProtocol = std::is_class_v<T> && !std::is_base_of_v<TObject, T> && requires {
  typename T::RttiSelf;
  T::RttiName();
} && std::is_same_v<typename T::RttiSelf, T>;

// The type whose record is the identity of T (Key) and the C++ type in which
// its values are held (Repr). Classes and pointers to them share the class's
// record and are held as pointers; long long and long are one Int64.
template <class T>
struct TKey {
  using Key = T;
  using Repr = T;
};
template <ObjectClass T>
struct TKey<T> {
  using Key = T;
  using Repr = T*;
};
template <ObjectClass T>
struct TKey<T*> {
  using Key = T;
  using Repr = T*;
};
template <class T>
  requires(std::is_same_v<T, long long> && !std::is_same_v<long long, int64_t>)
struct TKey<T> {
  using Key = int64_t;
  using Repr = int64_t;
};
template <class T>
  requires(std::is_same_v<T, unsigned long long> && !std::is_same_v<unsigned long long, uint64_t>)
struct TKey<T> {
  using Key = uint64_t;
  using Repr = uint64_t;
};

}  // namespace Detail::TypeId

template <class T>
using TypeKey = typename Detail::TypeId::TKey<std::remove_cv_t<T>>::Key;
// The representation in which values of T are held (T* for a class).
template <class T>
using TypeRepr = typename Detail::TypeId::TKey<std::remove_cv_t<T>>::Repr;

template <class T>
concept HasTypeIdentity = requires {
  { TTypeTraits<TypeKey<T>>::Kind } -> std::convertible_to<TTypeKind>;
  TTypeTraits<TypeKey<T>>::Name();
};

// ------------------------------------------------------------ the traits

#define SYS_DETAIL_TYPE_IDENTITY(Type, NameLiteral, KindName)                   \
  template <>                                                                   \
  struct TTypeTraits<Type> {                                                    \
    static constexpr TTypeKind Kind = TTypeKind::KindName;                      \
    static constexpr const char16_t* Name() noexcept { return NameLiteral; }    \
  };

SYS_DETAIL_TYPE_IDENTITY(bool, u"Boolean", tkEnumeration)
SYS_DETAIL_TYPE_IDENTITY(char, u"AnsiChar", tkChar)
SYS_DETAIL_TYPE_IDENTITY(char16_t, u"Char", tkWChar)
SYS_DETAIL_TYPE_IDENTITY(int8_t, u"ShortInt", tkInteger)
SYS_DETAIL_TYPE_IDENTITY(uint8_t, u"Byte", tkInteger)
SYS_DETAIL_TYPE_IDENTITY(int16_t, u"SmallInt", tkInteger)
SYS_DETAIL_TYPE_IDENTITY(uint16_t, u"Word", tkInteger)
SYS_DETAIL_TYPE_IDENTITY(int32_t, u"Integer", tkInteger)
SYS_DETAIL_TYPE_IDENTITY(uint32_t, u"Cardinal", tkInteger)
SYS_DETAIL_TYPE_IDENTITY(int64_t, u"Int64", tkInt64)
SYS_DETAIL_TYPE_IDENTITY(uint64_t, u"UInt64", tkInt64)
SYS_DETAIL_TYPE_IDENTITY(float, u"Single", tkFloat)
SYS_DETAIL_TYPE_IDENTITY(double, u"Double", tkFloat)
SYS_DETAIL_TYPE_IDENTITY(long double, u"Extended", tkFloat)
SYS_DETAIL_TYPE_IDENTITY(Real, u"Real", tkFloat)
SYS_DETAIL_TYPE_IDENTITY(String, u"string", tkUString)
SYS_DETAIL_TYPE_IDENTITY(WideString, u"WideString", tkWString)
SYS_DETAIL_TYPE_IDENTITY(AnsiString, u"AnsiString", tkLString)
SYS_DETAIL_TYPE_IDENTITY(RawByteString, u"RawByteString", tkLString)
SYS_DETAIL_TYPE_IDENTITY(TBytes, u"TBytes", tkDynArray)
SYS_DETAIL_TYPE_IDENTITY(TClass, u"TClass", tkClassRef)
SYS_DETAIL_TYPE_IDENTITY(void*, u"Pointer", tkPointer)

// The platform's value types declared by the date, number, BCD, GUID, SQL
// time stamp and Variant headers take their identities here, so that all of
// them stand in one table (a type need only be complete where its identity's
// size is used).
class TDateTime;
class TDate;
class TTime;
class Currency;
class Variant;
struct TBcd;
struct TGUID;
struct TSQLTimeStamp;
struct TSQLTimeStampOffset;

SYS_DETAIL_TYPE_IDENTITY(TDateTime, u"TDateTime", tkFloat)
SYS_DETAIL_TYPE_IDENTITY(TDate, u"TDate", tkFloat)
SYS_DETAIL_TYPE_IDENTITY(TTime, u"TTime", tkFloat)
SYS_DETAIL_TYPE_IDENTITY(Currency, u"Currency", tkFloat)
SYS_DETAIL_TYPE_IDENTITY(Variant, u"Variant", tkVariant)
SYS_DETAIL_TYPE_IDENTITY(TBcd, u"TBcd", tkRecord)
SYS_DETAIL_TYPE_IDENTITY(TGUID, u"TGUID", tkRecord)
SYS_DETAIL_TYPE_IDENTITY(TSQLTimeStamp, u"TSQLTimeStamp", tkRecord)
SYS_DETAIL_TYPE_IDENTITY(TSQLTimeStampOffset, u"TSQLTimeStampOffset", tkRecord)

#undef SYS_DETAIL_TYPE_IDENTITY

// Classes derived from TObject: the class's name; the parent is the Base
// that SYS_CLASS declared.
template <Detail::TypeId::ObjectClass T>
struct TTypeTraits<T> {
  static constexpr TTypeKind Kind = TTypeKind::tkClass;
  static String Name() { return T::StaticClass()->ClassName(); }
};

template <Detail::TypeId::RecordProtocol T>
struct TTypeTraits<T> {
  static constexpr TTypeKind Kind = TTypeKind::tkRecord;
  static String Name() { return String(T::RttiName()); }
};

template <class T>
  requires std::is_enum_v<T>
struct TTypeTraits<T> {
  static constexpr TTypeKind Kind = TTypeKind::tkEnumeration;
  static constexpr const char16_t* Name() noexcept { return u""; }
};

template <class E, std::size_t N>
struct TTypeTraits<TSet<E, N>> {
  static constexpr TTypeKind Kind = TTypeKind::tkSet;
  static constexpr const char16_t* Name() noexcept { return u""; }
};

// An interface reference; named by I::InterfaceName() where the interface
// declares one.
template <class I>
struct TTypeTraits<Ref<I>> {
  static constexpr TTypeKind Kind = TTypeKind::tkInterface;
  static String Name() {
    if constexpr (requires { I::InterfaceName(); })
      return String(I::InterfaceName());
    else
      return String();
  }
};

// Typed pointers to anything but an object class.
template <class T>
  requires(!Detail::TypeId::ObjectClass<T> && !std::is_void_v<T> && !std::is_same_v<T*, TClass>)
struct TTypeTraits<T*> {
  static constexpr TTypeKind Kind = TTypeKind::tkPointer;
  static constexpr const char16_t* Name() noexcept { return u"Pointer"; }
};

// ------------------------------------------------------------ the records

namespace Detail::TypeId {

template <class R>
struct TOpsFor {
  static void Construct(void* p) { ::new (p) R(); }
  static void Copy(void* d, const void* s) { ::new (d) R(*static_cast<const R*>(s)); }
  static void Move(void* d, void* s) noexcept { ::new (d) R(std::move(*static_cast<R*>(s))); }
  static void Assign(void* d, const void* s) { *static_cast<R*>(d) = *static_cast<const R*>(s); }
  static void Destroy(void* p) noexcept { static_cast<R*>(p)->~R(); }

  static constexpr TTypeOps Ops = {
      std::is_default_constructible_v<R> ? &Construct : nullptr,
      std::is_copy_constructible_v<R> ? &Copy : nullptr,
      std::is_nothrow_move_constructible_v<R> ? &Move : nullptr,
      std::is_copy_assignable_v<R> ? &Assign : nullptr,
      &Destroy,
  };
};

// Room inside a TValue; larger types, over-aligned ones and those whose move
// may throw live in a heap block.
inline constexpr std::size_t ValueInlineSize = 48;
inline constexpr std::size_t ValueInlineAlign = 16;

template <class K>
constexpr PTypeInfo InfoOf() noexcept;

template <class K>
struct TInfoParts {
  using Traits = TTypeTraits<K>;
  using R = typename TKey<K>::Repr;

  static String Name() { return String(Traits::Name()); }

  static constexpr auto BaseFn() noexcept {
    if constexpr (ObjectClass<K> && !std::is_same_v<K, TObject> && requires { typename K::inherited; }) {
      return +[]() noexcept -> PTypeInfo { return InfoOf<typename K::inherited>(); };
    } else if constexpr (RecordProtocol<K> && requires { typename K::RttiBase; }) {
      return +[]() noexcept -> PTypeInfo { return InfoOf<typename K::RttiBase>(); };
    } else {
      return static_cast<PTypeInfo (*)() noexcept>(nullptr);
    }
  }

  static bool BaseAtStart() {
    if constexpr (RecordProtocol<K> && requires { typename K::RttiBase; }) {
      static_assert(std::is_base_of_v<typename K::RttiBase, K>, "RttiBase must be a base of the record");
      if constexpr (std::is_default_constructible_v<K>) {
        K probe{};
        return static_cast<const void*>(static_cast<const typename K::RttiBase*>(&probe)) ==
               static_cast<const void*>(&probe);
      }
    }
    return true;
  }

  static constexpr TTypeInfo Make() noexcept {
    TTypeInfo t{};
    t.Kind = Traits::Kind;
    t.Size = sizeof(R);
    t.Align = alignof(R);
    t.FitsInValue = sizeof(R) <= ValueInlineSize && alignof(R) <= ValueInlineAlign &&
                    std::is_nothrow_move_constructible_v<R>;
    t.NameFn = &Name;
    t.Ops = &TOpsFor<R>::Ops;
    t.BaseFn = BaseFn();
    if constexpr (ObjectClass<K>) {
      t.ClassFn = &K::StaticClass;
      t.ToObject = [](const void* v) noexcept -> TObject* { return *static_cast<K* const*>(v); };
      t.FromObject = [](void* v, TObject* o) noexcept { *static_cast<K**>(v) = static_cast<K*>(o); };
      t.Downcast = [](TObject* o) noexcept -> void* { return static_cast<K*>(o); };
    }
    if constexpr (RecordProtocol<K> && requires { typename K::RttiBase; }) t.BaseAtStart = &BaseAtStart;
    return t;
  }
};

template <class K>
inline constexpr TTypeInfo Info = TInfoParts<K>::Make();

template <class K>
constexpr PTypeInfo InfoOf() noexcept {
  return &Info<K>;
}

}  // namespace Detail::TypeId

// The identity of T. Classes and pointers to them give the class's record.
template <class T>
constexpr PTypeInfo TypeInfo() noexcept {
  static_assert(HasTypeIdentity<T>,
                "this type has no type identity: declare SYS_RECORD(Self) in a record, or give it "
                "SYS_TYPE_IDENTITY(Type, u\"Name\", kind) at global scope");
  return Detail::TypeId::InfoOf<TypeKey<T>>();
}

}  // namespace Sys
