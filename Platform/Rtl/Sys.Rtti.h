// The RTTI registry: what the library knows of application classes and
// records at run time. Each class or record is registered explicitly, by a
// function next to it that the unit start-up list calls, in a form that reads
// like the type's attribute list:
//
//   Sys::Rtti::Register<TDept>()
//       .Attr<TableAttribute>(u"DEPT")
//       .Field(u"FDeptno", &TDept::FDeptno).Attr<ColumnAttribute>(u"DEPTNO")
//       .Property(u"Deptno", &TDept::GetDeptno, &TDept::SetDeptno);
//
// An attribute applies to what precedes it: the type itself until the first
// member, then the last member named. Member types come from the member
// pointers through the type identity of Sys.TypeInfo.h.
//
// The registry offers every registered type in registration order; each
// type's fields, properties and methods in declaration order, found by name
// (ASCII case-insensitive, the type's own members before its ancestors');
// the attribute objects of types and members in order; member access through
// TValue; and methods invoked on an object or, in place, on a record.
//
// Registration runs during start-up, on one thread; afterwards the registry
// is read-only except for the lazy creation of attribute objects, which is
// locked, and for registrations scoped by Rtti::TRegistrationScope, which
// tests use for their fixture classes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <vector>

#include "Sys.Exceptions.h"
#include "Sys.Object.h"
#include "Sys.TypeInfo.h"
#include "Sys.Value.h"

namespace Sys {

SYS_EXCEPTION(EInvocationError, Exception)
SYS_EXCEPTION(EPropReadOnly, Exception)
SYS_EXCEPTION(EPropWriteOnly, Exception)

namespace Msg {
inline constexpr const char16_t* SParameterCountMismatch = u"Parameter count mismatch";
inline constexpr const char16_t* SPropertyReadOnly = u"Property %s is read-only";
inline constexpr const char16_t* SPropertyWriteOnly = u"Property %s is write-only";
}  // namespace Msg

class TRttiType;
class TRttiField;
class TRttiProperty;
class TRttiMethod;

namespace Detail::Rtti {
struct TRegistrar;
struct TPool;
class TPropertyAccess;
class TMethodAccess;
}  // namespace Detail::Rtti

namespace Rtti {
class TRegistrationScope;
}  // namespace Rtti

// What an attribute class may be attached to; an attribute class narrows it
// with `static constexpr uint8_t AttributeTargets = atField;` and the
// registration then refuses, at compile time, to attach it elsewhere.
enum TAttributeTarget : uint8_t { atType = 1, atField = 2, atProperty = 4, atMethod = 8, atAny = 15 };

// Base of attribute classes. Attribute objects belong to the registry.
class TCustomAttribute : public TObject {
  SYS_CLASS(TCustomAttribute, TObject)
 public:
  static constexpr uint8_t AttributeTargets = atAny;
};

// A named element of the registry with its attributes in declaration order.
class TRttiObject : public TObject {
  SYS_CLASS(TRttiObject, TObject)
 public:
  TRttiObject(const TRttiObject&) = delete;
  TRttiObject& operator=(const TRttiObject&) = delete;
  ~TRttiObject() override;

  const String& Name() const noexcept { return FName; }
  // The attribute objects, made on the first call (an attribute whose
  // constructor raises makes this call raise, and the next one try again).
  const std::vector<TCustomAttribute*>& GetAttributes() const;
  // The first attribute of class A or a descendant; null when none.
  template <class A>
  A* GetAttribute() const {
    for (TCustomAttribute* a : GetAttributes())
      if (a->InheritsFrom(A::StaticClass())) return static_cast<A*>(a);
    return nullptr;
  }
  template <class A>
  bool HasAttribute() const {
    return GetAttribute<A>() != nullptr;
  }

 protected:
  explicit TRttiObject(const String& name) : FName(name) {}

 private:
  friend struct Detail::Rtti::TRegistrar;
  String FName;
  std::vector<std::function<TCustomAttribute*()>> FAttributeMakers;
  mutable std::vector<TCustomAttribute*> FAttributes;
  mutable std::atomic<bool> FAttributesMade{false};
};

// A field, property or method of a registered type. Its instance is an
// object (TObject*) when the type is a class and the record's address
// (void*) when it is a record; members found on a derived type take an
// instance of that type.
class TRttiMember : public TRttiObject {
  SYS_CLASS(TRttiMember, TRttiObject)
 public:
  // The type that declares the member.
  const TRttiType* Parent() const noexcept { return FParent; }

 protected:
  TRttiMember(const String& name, const TRttiType* parent) : TRttiObject(name), FParent(parent) {}
  // The instance as a pointer to the declaring type; EInvalidCast for an
  // object of another class.
  void* OwnerOf(TObject* instance) const;
  void* OwnerOf(void* record) const;

 private:
  const TRttiType* FParent;
};

class TRttiField : public TRttiMember {
  SYS_CLASS(TRttiField, TRttiMember)
 public:
  const TRttiType* FieldType() const noexcept { return FFieldType; }
  // Byte offset of the field in an instance of the declaring type.
  std::ptrdiff_t Offset() const noexcept { return FOffset; }

  // Where the field lies in the instance; a record field is reached and
  // changed in place through it.
  void* GetAddress(TObject* instance) const { return static_cast<char*>(OwnerOf(instance)) + FOffset; }
  void* GetAddress(void* record) const { return static_cast<char*>(OwnerOf(record)) + FOffset; }
  // The field's value (a whole record for a record field).
  TValue GetValue(TObject* instance) const;
  TValue GetValue(void* record) const;
  // Replaces the field's value; EInvalidCast when the value is of another
  // type (an object fits a field of its class or an ancestor's).
  void SetValue(TObject* instance, const TValue& value) const;
  void SetValue(void* record, const TValue& value) const;

 private:
  friend struct Detail::Rtti::TRegistrar;
  TRttiField(const String& name, const TRttiType* parent, const TRttiType* type, std::ptrdiff_t offset)
      : TRttiMember(name, parent), FFieldType(type), FOffset(offset) {}
  const TRttiType* FFieldType;
  std::ptrdiff_t FOffset;
};

class TRttiProperty : public TRttiMember {
  SYS_CLASS(TRttiProperty, TRttiMember)
 public:
  ~TRttiProperty() override;
  const TRttiType* PropertyType() const noexcept { return FPropertyType; }
  bool IsReadable() const noexcept { return FReadable; }
  bool IsWritable() const noexcept { return FWritable; }
  // Through the getter; EPropWriteOnly without one.
  TValue GetValue(TObject* instance) const;
  TValue GetValue(void* record) const;
  // Through the setter; EPropReadOnly without one, EInvalidCast for a value
  // of another type.
  void SetValue(TObject* instance, const TValue& value) const;
  void SetValue(void* record, const TValue& value) const;

 private:
  friend struct Detail::Rtti::TRegistrar;
  TRttiProperty(const String& name, const TRttiType* parent, const TRttiType* type,
                Detail::Rtti::TPropertyAccess* access, bool readable, bool writable)
      : TRttiMember(name, parent), FPropertyType(type), FAccess(access), FReadable(readable), FWritable(writable) {}
  TValue Read(void* owner) const;
  void Write(void* owner, const TValue& value) const;
  const TRttiType* FPropertyType;
  Detail::Rtti::TPropertyAccess* FAccess;  // owned
  bool FReadable;
  bool FWritable;
};

class TRttiMethod : public TRttiMember {
  SYS_CLASS(TRttiMethod, TRttiMember)
 public:
  ~TRttiMethod() override;
  // Null for a method without result.
  const TRttiType* ReturnType() const noexcept { return FReturnType; }
  const std::vector<const TRttiType*>& ParameterTypes() const noexcept { return FParameterTypes; }
  // Calls the method with the arguments, each of its parameter's type (an
  // object fits a parameter of its class or an ancestor's); on a record the
  // call works on the record at that address, so its changes stay where the
  // record lies. Virtual methods dispatch on the instance. EInvocationError
  // for a wrong argument count, EInvalidCast for an argument of another type.
  TValue Invoke(TObject* instance, std::span<const TValue> args) const;
  TValue Invoke(void* record, std::span<const TValue> args) const;
  TValue Invoke(TObject* instance, std::initializer_list<TValue> args) const {
    return Invoke(instance, std::span<const TValue>(args.begin(), args.size()));
  }
  TValue Invoke(void* record, std::initializer_list<TValue> args) const {
    return Invoke(record, std::span<const TValue>(args.begin(), args.size()));
  }

 private:
  friend struct Detail::Rtti::TRegistrar;
  TRttiMethod(const String& name, const TRttiType* parent, const TRttiType* returnType,
              std::vector<const TRttiType*> parameterTypes, Detail::Rtti::TMethodAccess* access)
      : TRttiMember(name, parent),
        FReturnType(returnType),
        FParameterTypes(std::move(parameterTypes)),
        FAccess(access) {}
  TValue Call(void* owner, std::span<const TValue> args) const;
  const TRttiType* FReturnType;
  std::vector<const TRttiType*> FParameterTypes;
  Detail::Rtti::TMethodAccess* FAccess;  // owned
};

// A type known to the registry: every type with an identity can be looked
// at; classes and records that are registered also carry members and
// attributes.
class TRttiType : public TRttiObject {
  SYS_CLASS(TRttiType, TRttiObject)
 public:
  ~TRttiType() override;

  // The type's identity; equal handles (and equal TRttiType addresses) mean
  // the same type.
  PTypeInfo Handle() const noexcept { return FInfo; }
  TTypeKind TypeKind() const noexcept { return FInfo->Kind; }
  int TypeSize() const noexcept { return static_cast<int>(FInfo->Size); }
  bool IsInstance() const noexcept { return FInfo->Kind == TTypeKind::tkClass; }
  bool IsRecord() const noexcept { return FInfo->Kind == TTypeKind::tkRecord; }
  // Registered through Rtti::Register (and so listed by GetTypes).
  bool IsRegistered() const noexcept { return FRegistered; }
  // The class reference of a class type (its name, parent and factory);
  // null for other types.
  TClass MetaclassType() const noexcept { return FInfo->ClassType(); }
  // The parent class of a class, the base record of a record; null for
  // TObject and for other types.
  const TRttiType* BaseType() const noexcept { return FBaseType; }

  // Own members first, then the ancestors', nearest first.
  std::vector<const TRttiField*> GetFields() const;
  std::vector<const TRttiProperty*> GetProperties() const;
  std::vector<const TRttiMethod*> GetMethods() const;
  const std::vector<const TRttiField*>& GetDeclaredFields() const noexcept { return FFields; }
  const std::vector<const TRttiProperty*>& GetDeclaredProperties() const noexcept { return FProperties; }
  const std::vector<const TRttiMethod*>& GetDeclaredMethods() const noexcept { return FMethods; }
  // By name, own members before the ancestors'; null when none.
  const TRttiField* GetField(const String& name) const;
  const TRttiProperty* GetProperty(const String& name) const;
  const TRttiMethod* GetMethod(const String& name) const;

 private:
  friend struct Detail::Rtti::TRegistrar;
  TRttiType(PTypeInfo info, const TRttiType* baseType) : TRttiObject(info->Name()), FInfo(info), FBaseType(baseType) {}
  PTypeInfo FInfo;
  const TRttiType* FBaseType;
  bool FRegistered = false;
  std::vector<const TRttiField*> FFields;  // owned, as are the two below
  std::vector<const TRttiProperty*> FProperties;
  std::vector<const TRttiMethod*> FMethods;
};

// The entry to the registry. It holds no state of its own: every context
// sees the one registry that the unit start-up builds.
class TRttiContext {
 public:
  static TRttiContext Create() noexcept { return TRttiContext(); }
  void Free() noexcept {}

  // The type of an identity, made on first request; null for null.
  const TRttiType* GetType(PTypeInfo info) const;
  template <class T>
  const TRttiType* GetType() const {
    return GetType(TypeInfo<T>());
  }
  // The type of a class reference; null for a class the registry has not
  // met (neither registered nor reached through an identity).
  const TRttiType* GetType(TClass cls) const;
  // The registered types, in registration order.
  std::vector<const TRttiType*> GetTypes() const;
  // The first registered type of that name (ASCII case-insensitive); null
  // when none.
  const TRttiType* FindType(const String& name) const;
};

// Start-up and shut-down of the registry (unit start-up list). Shut-down
// frees every type, member and attribute object.
void InitRtti();
void FinalizeRtti();

// ------------------------------------------------------------ registration

namespace Detail::Rtti {

// Reads or writes a property of an instance of its declaring type.
class TPropertyAccess {
 public:
  virtual ~TPropertyAccess() = default;
  virtual TValue Get(void* owner) const = 0;
  virtual void Set(void* owner, const TValue& value) const = 0;
};

// Calls a method on an instance of its declaring type; the argument count
// has been checked.
class TMethodAccess {
 public:
  virtual ~TMethodAccess() = default;
  virtual TValue Invoke(void* owner, std::span<const TValue> args) const = 0;
};

// The registry's side of registration (Sys.Rtti.cpp). Each call checks the
// rule it names and fails with an assertion.
struct TRegistrar {
  // The registry's type of an identity, made (with its ancestors) when new.
  static TRttiType* TypeOf(PTypeInfo info);
  // A type is registered once.
  static TRttiType* RegisterType(PTypeInfo info);
  // Member names are unique per kind within a type; a field is registered
  // once (its offset and type identify it).
  static TRttiField* AddField(TRttiType* type, const String& name, PTypeInfo fieldType, std::ptrdiff_t offset);
  static TRttiProperty* AddProperty(TRttiType* type, const String& name, PTypeInfo propertyType,
                                    TPropertyAccess* access, bool readable, bool writable);
  static TRttiMethod* AddMethod(TRttiType* type, const String& name, PTypeInfo returnType,
                                std::span<const PTypeInfo> parameterTypes, TMethodAccess* access);
  static void AddAttribute(TRttiObject* target, std::function<TCustomAttribute*()> maker);
  // Closing a registration scope unregisters the types registered since it
  // opened.
  static void OpenScope(::Sys::Rtti::TRegistrationScope& scope);
  static void CloseScope(::Sys::Rtti::TRegistrationScope& scope) noexcept;
};

template <class T>
using Plain = std::remove_cvref_t<T>;

// The value type of a setter: a method taking one argument, or a data member.
// (noexcept methods match through the function pointer conversion.)
template <class C, class R, class P>
P SetterArgument(R (C::*)(P));
template <class C, class M>
  requires(!std::is_function_v<M>)
M SetterArgument(M C::*);

template <class G, class T>
struct TGetterValue {
  using Type = Plain<std::invoke_result_t<G, T&>>;
};
template <class T>
struct TGetterValue<std::nullptr_t, T> {
  using Type = void;
};
template <class S>
struct TSetterValue {
  using Type = Plain<decltype(SetterArgument(std::declval<S>()))>;
};
template <>
struct TSetterValue<std::nullptr_t> {
  using Type = void;
};

template <class T, class V, class G, class S>
class TPropertyAccessOf final : public TPropertyAccess {
 public:
  TPropertyAccessOf(G getter, S setter) : FGetter(getter), FSetter(setter) {}
  TValue Get(void* owner) const override {
    if constexpr (std::is_null_pointer_v<G>) {
      return TValue();  // never called: the property is not readable
    } else {
      return TValue::From<V>(std::invoke(FGetter, *static_cast<T*>(owner)));
    }
  }
  void Set(void* owner, const TValue& value) const override {
    if constexpr (!std::is_null_pointer_v<S>) {
      T& obj = *static_cast<T*>(owner);
      if constexpr (std::is_member_object_pointer_v<S>)
        std::invoke(FSetter, obj) = value.AsType<V>();
      else
        std::invoke(FSetter, obj, value.AsType<V>());
    }
  }

 private:
  G FGetter;
  S FSetter;
};

// A method's result and parameter types.
template <class R, class... A>
struct TSignature {
  using Result = R;
};
template <class C, class R, class... A>
TSignature<R, A...> SignatureOf(R (C::*)(A...));
template <class C, class R, class... A>
TSignature<R, A...> SignatureOf(R (C::*)(A...) const);

template <class T, class F, class Sig>
class TMethodAccessOf;
template <class T, class F, class R, class... A>
class TMethodAccessOf<T, F, TSignature<R, A...>> final : public TMethodAccess {
 public:
  explicit TMethodAccessOf(F method) : FMethod(method) {}
  TValue Invoke(void* owner, std::span<const TValue> args) const override {
    return Call(*static_cast<T*>(owner), args, std::index_sequence_for<A...>());
  }

 private:
  template <std::size_t... I>
  TValue Call(T& obj, std::span<const TValue> args, std::index_sequence<I...>) const {
    if constexpr (std::is_void_v<R>) {
      std::invoke(FMethod, obj, args[I].template AsType<Plain<A>>()...);
      return TValue();
    } else {
      return TValue::From<Plain<R>>(std::invoke(FMethod, obj, args[I].template AsType<Plain<A>>()...));
    }
  }
  F FMethod;
};

template <class T>
PTypeInfo TypeInfoOrNull() noexcept {
  if constexpr (std::is_void_v<T>)
    return nullptr;
  else
    return TypeInfo<T>();
}

}  // namespace Detail::Rtti

namespace Rtti {

// Registration of type T. Target says what the next Attr applies to: the
// type itself, or the member added last.
template <class T, uint8_t Target = atType>
class TBuilder {
 public:
  TBuilder(TRttiType* type, TRttiObject* target) noexcept : FType(type), FTarget(target) {}

  // Attaches a new A(args...) to the current target. The object is made when
  // its attributes are first read, so an argument the constructor refuses
  // is reported to the reader.
  template <class A, class... Args>
  TBuilder Attr(Args&&... args) const {
    static_assert(std::is_base_of_v<TCustomAttribute, A>, "an attribute class derives from TCustomAttribute");
    static_assert((A::AttributeTargets & Target) != 0, "this attribute class cannot be attached here");
    Detail::Rtti::TRegistrar::AddAttribute(
        FTarget, [... a = std::decay_t<Args>(std::forward<Args>(args))]() -> TCustomAttribute* {
          return Make<A>(a...);
        });
    return *this;
  }

  // A data member of T (or of a base of T); its type is the member's.
  template <class M, class D>
  TBuilder<T, atField> Field(const String& name, M D::*member) const {
    static_assert(!std::is_function_v<M>, "Field takes a data member; use Property or Method for functions");
    static_assert(std::is_base_of_v<D, T>, "the member belongs to another type");
    static_assert(HasTypeIdentity<M>, "the member's type has no type identity");
    static_assert(std::is_same_v<TypeRepr<M>, std::remove_cv_t<M>>,
                  "declare the field with its identity's own type (int64_t, not long long; T*, not T)");
    // A data member pointer is the member's byte offset (Itanium C++ ABI).
    static_assert(sizeof(M T::*) == sizeof(std::ptrdiff_t));
    M T::*own = member;
    std::ptrdiff_t offset;
    std::memcpy(&offset, &own, sizeof offset);
    TRttiField* f = Detail::Rtti::TRegistrar::AddField(FType, name, TypeInfo<M>(), offset);
    return TBuilder<T, atField>(FType, f);
  }

  // A property read through getter and written through setter. Either may
  // be a method of T (or of a base), a data member, or nullptr for a
  // write-only or read-only property; the type is the getter's result or
  // the setter's argument, and the two must agree.
  template <class G, class S = std::nullptr_t>
  TBuilder<T, atProperty> Property(const String& name, G getter, S setter = nullptr) const {
    static_assert(!(std::is_null_pointer_v<G> && std::is_null_pointer_v<S>), "a property needs a getter or a setter");
    using GetV = typename Detail::Rtti::TGetterValue<G, T>::Type;
    using SetV = typename Detail::Rtti::TSetterValue<S>::Type;
    static_assert(std::is_void_v<GetV> || std::is_void_v<SetV> || std::is_same_v<GetV, SetV>,
                  "getter and setter disagree on the property's type");
    using V = std::conditional_t<std::is_void_v<GetV>, SetV, GetV>;
    static_assert(HasTypeIdentity<V>, "the property's type has no type identity");
    auto* access = new Detail::Rtti::TPropertyAccessOf<T, V, G, S>(getter, setter);
    TRttiProperty* p;
    try {
      p = Detail::Rtti::TRegistrar::AddProperty(FType, name, TypeInfo<V>(), access, !std::is_null_pointer_v<G>,
                                                !std::is_null_pointer_v<S>);
    } catch (...) {
      delete access;
      throw;
    }
    return TBuilder<T, atProperty>(FType, p);
  }

  // A method of T (or of a base); virtual methods dispatch on the instance.
  template <class F>
  TBuilder<T, atMethod> Method(const String& name, F method) const {
    static_assert(std::is_member_function_pointer_v<F>, "Method takes a member function");
    using Sig = decltype(Detail::Rtti::SignatureOf(method));
    return AddMethod<F>(name, method, Sig());
  }

 private:
  template <class F, class R, class... A>
  TBuilder<T, atMethod> AddMethod(const String& name, F method, Detail::Rtti::TSignature<R, A...>) const {
    static_assert(((!std::is_lvalue_reference_v<A> || std::is_const_v<std::remove_reference_t<A>>) && ...),
                  "a parameter passed by non-const reference cannot take an argument value");
    const PTypeInfo params[] = {TypeInfo<Detail::Rtti::Plain<A>>()..., nullptr};
    auto* access = new Detail::Rtti::TMethodAccessOf<T, F, Detail::Rtti::TSignature<R, A...>>(method);
    TRttiMethod* m;
    try {
      m = Detail::Rtti::TRegistrar::AddMethod(FType, name,
                                              Detail::Rtti::TypeInfoOrNull<Detail::Rtti::Plain<R>>(),
                                              std::span<const PTypeInfo>(params, sizeof...(A)), access);
    } catch (...) {
      delete access;
      throw;
    }
    return TBuilder<T, atMethod>(FType, m);
  }

  TRttiType* FType;
  TRttiObject* FTarget;
};

// Registrations that last as long as the scope object, for tests that give
// each case its own fixture classes. Every type registered while the scope
// is the innermost one open is unregistered when it ends: GetTypes and
// FindType no longer list it, its members and attribute objects are freed,
// and a later test may register it afresh. The type object itself stays,
// as for any type reached through its identity (GetType answers with
// IsRegistered false and no members), so pointers to the type stay valid;
// pointers to its members and attribute objects, and whatever was built
// from them, must not outlive the scope. Scopes nest and end in reverse
// order; while one is open, no other thread may use the registry.
//
//   TEST(ModelBuilderTest, TableWithoutModelIsRefused) {
//     Sys::Rtti::TRegistrationScope scope;
//     Sys::Rtti::Register<TNoModel>().Attr<TableAttribute>(u"T");
//     ...  // build, expect the error
//   }    // TNoModel is gone for the next test
class TRegistrationScope {
 public:
  TRegistrationScope();
  ~TRegistrationScope();
  TRegistrationScope(const TRegistrationScope&) = delete;
  TRegistrationScope& operator=(const TRegistrationScope&) = delete;

 private:
  friend struct Detail::Rtti::TRegistrar;
  Detail::Rtti::TPool* FPool = nullptr;  // the registry it was opened on
  std::size_t FFirst = 0;  // the registered types before it opened
};

// Registers T, a class derived from TObject or a record; a type is
// registered once. Registered types are listed in this order.
template <class T>
TBuilder<T> Register() {
  static_assert(HasTypeIdentity<T>, "the type has no type identity");
  static_assert(TTypeTraits<TypeKey<T>>::Kind == TTypeKind::tkClass ||
                    TTypeTraits<TypeKey<T>>::Kind == TTypeKind::tkRecord,
                "only classes and records are registered");
  TRttiType* t = Detail::Rtti::TRegistrar::RegisterType(TypeInfo<T>());
  return TBuilder<T>(t, t);
}

}  // namespace Rtti

}  // namespace Sys
