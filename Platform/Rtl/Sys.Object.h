// The object model of the runtime layer: class references with names and
// parents, two-phase construction and destruction, reference-counted
// interfaces, sets over enumerations, method pointers and re-entrant locks.
#pragma once

#include <atomic>
#include <bitset>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "Sys.Strings.h"

namespace Sys {

class TObject;
class TClassInfo;
// A class reference: the address of the class's one TClassInfo.
using TClass = const TClassInfo*;

[[noreturn]] void RaiseAbstractError();

// What a class's declaring macro tells its metaclass: the name as the system
// spells it, the parent, the name of the declaring file (the unit name is its
// stem) and an optional parameterless factory.
struct TClassDecl {
  const char16_t* Name;
  TClass (*Parent)() noexcept;
  const char* FileName = nullptr;
  TObject* (*Factory)() = nullptr;
};

// What the runtime knows of a class: its name as the system spells it, its
// parent, an optional factory (virtual constructor) and the unit it belongs
// to. Classes with class-virtual functions derive their own info type from
// this one (their metaclass) and registries compare the info addresses.
class TClassInfo {
 public:
  using ParentFn = TClass (*)() noexcept;
  using FactoryFn = TObject* (*)();

  constexpr explicit TClassInfo(const TClassDecl& Decl) noexcept
      : FName(Decl.Name), FParent(Decl.Parent), FFactory(Decl.Factory), FFileName(Decl.FileName) {}
  constexpr TClassInfo(const char16_t* name, ParentFn parent, FactoryFn factory = nullptr,
                       const char* fileName = nullptr) noexcept
      : FName(name), FParent(parent), FFactory(factory), FFileName(fileName) {}

  // The info of class Self as its declaring macro describes it. A metaclass
  // hides this with its own Describe returning the metaclass type.
  template <class Self>
  static constexpr TClassInfo Describe(const TClassDecl& Decl) noexcept {
    return TClassInfo(Decl);
  }

  String ClassName() const { return String(FName); }
  const char16_t* RawName() const noexcept { return FName; }
  TClass ClassParent() const noexcept { return FParent ? FParent() : nullptr; }
  // The declaring file's name without its extension ("Ferrin.Utils.Lob"
  // for Ferrin.Utils.Lob.h); empty when unknown.
  String UnitName() const;
  bool InheritsFrom(TClass ancestor) const noexcept {
    for (TClass c = this; c; c = c->ClassParent())
      if (c == ancestor) return true;
    return false;
  }
  bool HasFactory() const noexcept { return FFactory != nullptr; }
  // Creates an instance through the factory (two-phase); raises when the
  // class has none.
  TObject* CreateInstance() const;

 private:
  const char16_t* FName;
  ParentFn FParent;
  FactoryFn FFactory;
  const char* FFileName;
};

template <class T, class... A>
T* Make(A&&... args);

// A metaclass whose virtual constructor Create takes Args: the class
// reference of a family rooted at Obj. Every descendant declared with
// SYS_CLASS under the root gets the same metaclass, and Create makes an
// object of the class the reference names (Make: constructor, then
// AfterConstruction). A descendant must be constructible from Args (write
// the constructor, or `using inherited::inherited;`), else it does not
// compile; a C++-abstract class raises EAbstractError when created. A
// metaclass with class-virtual functions derives from this one and
// captures them in its own Describe (docs/runtime.md shows one).
template <class Obj, class... Args>
class TMetaclass : public TClassInfo {
 public:
  using TInstance = Obj;
  using CreateFn = Obj* (*)(Args...);

  Obj* Create(Args... A) const { return FCreate(std::forward<Args>(A)...); }

  template <class Self>
  static constexpr TMetaclass Describe(const TClassDecl& Decl) noexcept {
    TClassDecl d = Decl;
    if constexpr (sizeof...(Args) == 0) d.Factory = &ConstructObject<Self>;
    return TMetaclass(d, &Construct<Self>);
  }

 protected:
  constexpr TMetaclass(const TClassDecl& Decl, CreateFn Create) noexcept : TClassInfo(Decl), FCreate(Create) {}

  template <class Self>
  static Obj* Construct(Args... A) {
    static_assert(std::is_base_of_v<Obj, Self>, "a class under this metaclass must derive from its root");
    if constexpr (std::is_abstract_v<Self>) {
      RaiseAbstractError();
    } else {
      static_assert(std::is_constructible_v<Self, Args...>,
                    "this class cannot be made through its class reference: give it a public constructor "
                    "taking the metaclass's arguments, or inherit its parent's with `using inherited::inherited;`");
      return Make<Self>(std::forward<Args>(A)...);
    }
  }
  template <class Self>
  static TObject* ConstructObject() {
    return Construct<Self>();
  }

 private:
  CreateFn FCreate;
};

namespace Detail {

// The info of class Self under metaclass Meta. Meta's own Describe<Self>
// when it has one; older metaclasses are constructed from the name, the
// parent and the class-virtual entries the macro passes.
template <class Self, class Base, class Meta, class... E>
constexpr Meta DescribeClass(const TClassDecl& Decl, E&&... Entries) {
  static_assert(std::is_base_of_v<typename Base::SysMetaclass, Meta>,
                "the metaclass of a class must derive from its parent's metaclass (Base::SysMetaclass); "
                "declare the class with SYS_CLASS to inherit it");
  if constexpr (sizeof...(E) == 0 && requires {
                  { Meta::template Describe<Self>(Decl) } -> std::same_as<Meta>;
                }) {
    return Meta::template Describe<Self>(Decl);
  } else {
    static_assert(std::is_constructible_v<Meta, const char16_t*, TClassInfo::ParentFn, E...>,
                  "this metaclass cannot describe the class: give it `template <class Self> static constexpr "
                  "Meta Describe(const Sys::TClassDecl&)`, or declare the class with SYS_CLASS_META(Self, Base, "
                  "Meta, entries...) passing its class-virtual entries");
    return Meta(Decl.Name, Decl.Parent, std::forward<E>(Entries)...);
  }
}

// The class macros keep the access of the members that follow them: they
// stand first in a class body, where members are private, and end private.
// Self::SysAccessProbe is declared with the access in force before the
// macro; it must be private.
template <class T>
struct AccessProbeFromDerived : T {
  static constexpr bool Visible = requires { T::SysAccessProbe(); };
};
template <class T>
constexpr bool MacroStandsWhereMembersArePrivate() {
  if constexpr (requires { T::SysAccessProbe(); })
    return false;
  else if constexpr (!std::is_final_v<T>)
    return !AccessProbeFromDerived<T>::Visible;
  else
    return true;
}

}  // namespace Detail

#define SYS_CLASS_DECLARE_(Self, Base, Meta, Factory, ...)                                                  \
  static void SysAccessProbe() noexcept;                                                                     \
                                                                                                             \
 public:                                                                                                     \
  using inherited = Base;                                                                                    \
  using SysMetaclass = Meta;                                                                                 \
  static const SysMetaclass* StaticMeta() noexcept {                                                         \
    static_assert(::Sys::Detail::MacroStandsWhereMembersArePrivate<Self>(),                                  \
                  "a class macro would change the access of the members after it: write it first in a "     \
                  "class body (where members are private), before any access specifier");                   \
    static const SysMetaclass info = ::Sys::Detail::DescribeClass<Self, Base, SysMetaclass>(                 \
        ::Sys::TClassDecl{u"" #Self, &Base::StaticClass, __FILE_NAME__, Factory} __VA_OPT__(, ) __VA_ARGS__); \
    return &info;                                                                                            \
  }                                                                                                          \
  static ::Sys::TClass StaticClass() noexcept { return StaticMeta(); }                                       \
  ::Sys::TClass ClassType() const noexcept override { return StaticClass(); }                                \
                                                                                                             \
 private:

// Declares the class reference of Self inside its class body, first thing
// (the members after it stay private). Base is the direct parent, declared
// with these macros (or TObject); Self gets Base's metaclass.
#define SYS_CLASS(Self, Base) SYS_CLASS_DECLARE_(Self, Base, typename Base::SysMetaclass, nullptr)

// As SYS_CLASS, with a parameterless factory that builds Self through
// Make<Self>() so the class can be created from its class reference.
#define SYS_CLASS_FACTORY(Self, Base)                       \
  SYS_CLASS_DECLARE_(Self, Base, typename Base::SysMetaclass, \
                     ([]() -> ::Sys::TObject* { return ::Sys::Make<Self>(); }))

// As SYS_CLASS, with a new metaclass MetaType (deriving from Base's), which
// Self's descendants inherit. MetaType describes each class through its
// Describe<Self>; a metaclass without one is constructed from the name, the
// parent and the class-virtual entries given as further arguments, and its
// descendants repeat SYS_CLASS_META.
#define SYS_CLASS_META(Self, Base, MetaType, ...) \
  SYS_CLASS_DECLARE_(Self, Base, MetaType, nullptr __VA_OPT__(, ) __VA_ARGS__)

// Root of every class that the system derives from the platform's base
// object.
class TObject {
 public:
  TObject() noexcept = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject() = default;

  using SysMetaclass = TClassInfo;
  static TClass StaticClass() noexcept {
    static constexpr TClassInfo info(u"TObject", nullptr, nullptr, __FILE_NAME__);
    return &info;
  }
  virtual TClass ClassType() const noexcept { return StaticClass(); }
  String ClassName() const { return ClassType()->ClassName(); }
  bool InheritsFrom(TClass c) const noexcept { return ClassType()->InheritsFrom(c); }

  // Second phase of construction, run by Make after the constructor, where
  // virtual calls reach the most derived class.
  virtual void AfterConstruction() {}
  // First phase of destruction, run by Free before the destructor.
  virtual void BeforeDestruction() {}

  // Ends an object made by Make: BeforeDestruction, then delete. Null-safe
  // through the free function FreeAndNil / Free(p).
  void Free() {
    BeforeDestruction();
    delete this;
  }
};

// Constructs T, then runs AfterConstruction; on an exception from either
// phase the object is released and the exception passes on.
template <class T, class... A>
T* Make(A&&... args) {
  T* p = new T(std::forward<A>(args)...);
  try {
    p->AfterConstruction();
  } catch (...) {
    delete p;
    throw;
  }
  return p;
}

template <class T>
void Free(T* p) {
  if (p) p->Free();
}

template <class T>
void FreeAndNil(T*& p) {
  T* q = p;
  p = nullptr;
  Free(q);
}

// The class reference of obj under the metaclass of its static type T.
template <class T>
const typename T::SysMetaclass* ClassOf(const T* obj) noexcept {
  return static_cast<const typename T::SysMetaclass*>(obj->ClassType());
}

// Class test: is obj an instance of cls or of a descendant?
inline bool IsA(const TObject* obj, TClass cls) noexcept { return obj && obj->InheritsFrom(cls); }

// obj as a T when it is an instance of T or of a descendant, else nil: the
// class information answers, without dynamic_cast (which compares type
// names as strings on per-row paths). T is declared with the class macros
// and derives from obj's static type without a virtual base.
template <class T, class U>
T* ClassAs(U* obj) noexcept {
  return obj && obj->InheritsFrom(std::remove_const_t<T>::StaticClass()) ? static_cast<T*>(obj) : nullptr;
}

// ---------------------------------------------------------------- interfaces

// Root of every interface. Implementations inherit it virtually so that one
// object implementing several interfaces has one reference count.
class IInterface {
 public:
  virtual int32_t _AddRef() noexcept = 0;
  virtual int32_t _Release() noexcept = 0;

 protected:
  virtual ~IInterface() = default;
};

// Reference-counted object freed at its last release. As on the platform,
// the count is held at one while the object is being constructed, so a
// constructor may hand `this` to a counted reference (a notifier, a list)
// without the object being freed when that reference goes; AfterConstruction
// drops the hold. So interfaced objects are made with Make (a plain `new`
// keeps the hold and the object is never freed). Freeing an object that
// still has counted references fails an assertion and leaves it alive.
class TInterfacedObject : public TObject, public virtual IInterface {
  SYS_CLASS(TInterfacedObject, TObject)
 public:
  int32_t _AddRef() noexcept override { return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  int32_t _Release() noexcept override {
    const int32_t r = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (r == 0) Free();
    return r;
  }
  int32_t RefCount() const noexcept { return FRefCount.load(std::memory_order_relaxed); }
  // Descendants that override these call the inherited step.
  void AfterConstruction() override { FRefCount.fetch_sub(1, std::memory_order_release); }
  void BeforeDestruction() override;

 private:
  std::atomic<int32_t> FRefCount{1};
};

[[noreturn]] void RaiseIntfCastError();

// Intrusive smart pointer to an interface or interfaced object.
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  Ref(T* p) noexcept : FPtr(p) {
    if (FPtr) FPtr->_AddRef();
  }
  Ref(const Ref& o) noexcept : Ref(o.FPtr) {}
  Ref(Ref&& o) noexcept : FPtr(o.FPtr) { o.FPtr = nullptr; }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) noexcept : Ref(static_cast<T*>(o.Get())) {}
  ~Ref() {
    if (FPtr) FPtr->_Release();
  }
  Ref& operator=(const Ref& o) noexcept {
    Ref(o).Swap(*this);
    return *this;
  }
  Ref& operator=(Ref&& o) noexcept {
    Ref(std::move(o)).Swap(*this);
    return *this;
  }
  Ref& operator=(T* p) noexcept {
    Ref(p).Swap(*this);
    return *this;
  }
  Ref& operator=(std::nullptr_t) noexcept {
    Ref().Swap(*this);
    return *this;
  }

  T* Get() const noexcept { return FPtr; }
  T* operator->() const noexcept { return FPtr; }
  T& operator*() const noexcept { return *FPtr; }
  explicit operator bool() const noexcept { return FPtr != nullptr; }
  void Swap(Ref& o) noexcept { std::swap(FPtr, o.FPtr); }
  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.FPtr == b.FPtr; }
  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.FPtr == nullptr; }

  // Interface query; an empty Ref when the object does not support U.
  template <class U>
  Ref<U> Query() const noexcept {
    return Ref<U>(dynamic_cast<U*>(FPtr));
  }
  // Required interface cast: raises the platform's interface-cast error.
  template <class U>
  Ref<U> As() const {
    if (!FPtr) return Ref<U>();
    U* u = dynamic_cast<U*>(FPtr);
    if (!u) RaiseIntfCastError();
    return Ref<U>(u);
  }

 private:
  T* FPtr = nullptr;
};

template <class U, class T>
bool Supports(const Ref<T>& from, Ref<U>& out) {
  out = from.template Query<U>();
  return static_cast<bool>(out);
}
template <class U, class T>
bool Supports(T* from, U*& out) {
  out = dynamic_cast<U*>(from);
  return out != nullptr;
}

// ----------------------------------------------------------------------- sets

// Set over an enumeration with values 0..N-1.
template <class E, std::size_t N = 64>
class TSet {
 public:
  constexpr TSet() noexcept = default;
  constexpr TSet(std::initializer_list<E> l) noexcept {
    for (E e : l) Include(e);
  }
  constexpr bool Contains(E e) const noexcept { return (Word(e) & Bit(e)) != 0; }
  constexpr TSet& Include(E e) noexcept {
    FBits[Index(e) / 64] |= Bit(e);
    return *this;
  }
  constexpr TSet& Exclude(E e) noexcept {
    FBits[Index(e) / 64] &= ~Bit(e);
    return *this;
  }
  constexpr bool IsEmpty() const noexcept {
    for (auto w : FBits)
      if (w) return false;
    return true;
  }
  constexpr friend TSet operator+(TSet a, const TSet& b) noexcept {
    for (std::size_t i = 0; i < Words; ++i) a.FBits[i] |= b.FBits[i];
    return a;
  }
  constexpr friend TSet operator-(TSet a, const TSet& b) noexcept {
    for (std::size_t i = 0; i < Words; ++i) a.FBits[i] &= ~b.FBits[i];
    return a;
  }
  constexpr friend TSet operator*(TSet a, const TSet& b) noexcept {
    for (std::size_t i = 0; i < Words; ++i) a.FBits[i] &= b.FBits[i];
    return a;
  }
  constexpr friend bool operator==(const TSet&, const TSet&) noexcept = default;
  // a <= b: every member of a is in b.
  constexpr friend bool operator<=(const TSet& a, const TSet& b) noexcept { return (a - b).IsEmpty(); }

 private:
  static constexpr std::size_t Words = (N + 63) / 64;
  static constexpr std::size_t Index(E e) noexcept { return static_cast<std::size_t>(e); }
  static constexpr uint64_t Bit(E e) noexcept { return uint64_t{1} << (Index(e) % 64); }
  constexpr uint64_t Word(E e) const noexcept { return FBits[Index(e) / 64]; }
  uint64_t FBits[Words]{};
};

// ------------------------------------------------------------- method pointers

// An event handler: the callable plus the object it belongs to, so that the
// handlers of one object can be found and removed.
template <class Sig>
struct TMethod;
template <class R, class... A>
struct TMethod<R(A...)> {
  std::function<R(A...)> Code;
  const void* Data = nullptr;  // owner object

  TMethod() = default;
  TMethod(std::nullptr_t) {}
  template <class Obj>
  TMethod(Obj* owner, R (Obj::*m)(A...))
      : Code([owner, m](A... a) -> R { return (owner->*m)(std::forward<A>(a)...); }), Data(owner) {}
  template <class F, class = std::enable_if_t<std::is_invocable_r_v<R, F, A...>>>
  TMethod(F f, const void* owner = nullptr) : Code(std::move(f)), Data(owner) {}

  explicit operator bool() const noexcept { return static_cast<bool>(Code); }
  R operator()(A... a) const { return Code(std::forward<A>(a)...); }
};

using TNotifyEvent = TMethod<void(TObject* Sender)>;

// ---------------------------------------------------------------------- locks

// Re-entrant critical section. A thread that holds it and enters again
// only counts: nested sections (most of a row's locks) cost no atomic
// operation and no call. The owner is read without ordering: only the
// owning thread ever stores its own id there, and it clears it before it
// unlocks, so no other thread can read its id. The lock itself is one
// atomic word taken inline when free (a compare-exchange, as a mutex's
// fast path) and waited on through the atomic's wait (a futex) when not.
class TCriticalSection {
 public:
  void Enter() {
    const std::thread::id self = std::this_thread::get_id();
    if (FOwner.load(std::memory_order_relaxed) == self) {
      ++FDepth;
      return;
    }
    int expected = kFree;
    if (!FState.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
      WaitAndLock();
    FOwner.store(self, std::memory_order_relaxed);
    FDepth = 1;
  }
  void Leave() {
    if (--FDepth > 0) return;
    FOwner.store(std::thread::id(), std::memory_order_relaxed);
    if (FState.exchange(kFree, std::memory_order_release) == kContended) FState.notify_one();
  }
  bool TryEnter() {
    const std::thread::id self = std::this_thread::get_id();
    if (FOwner.load(std::memory_order_relaxed) == self) {
      ++FDepth;
      return true;
    }
    int expected = kFree;
    if (!FState.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
      return false;
    FOwner.store(self, std::memory_order_relaxed);
    FDepth = 1;
    return true;
  }
  void Acquire() { Enter(); }
  void Release() { Leave(); }

 private:
  static constexpr int kFree = 0, kHeld = 1, kContended = 2;
  // Marks the lock contended and sleeps until a Leave frees it; whoever
  // takes it this way leaves it marked contended, so its Leave wakes the
  // next waiter.
  void WaitAndLock() {
    while (FState.exchange(kContended, std::memory_order_acquire) != kFree)
      FState.wait(kContended, std::memory_order_relaxed);
  }

  std::atomic<int> FState{kFree};
  std::atomic<std::thread::id> FOwner{};
  unsigned FDepth = 0;
};

class TLockGuard {
 public:
  explicit TLockGuard(TCriticalSection& cs) : FCs(cs) { FCs.Enter(); }
  ~TLockGuard() { FCs.Leave(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

 private:
  TCriticalSection& FCs;
};

}  // namespace Sys
