// The RTTI registry: the pool of type objects, registration with its
// checks, member access and the lazy creation of attribute objects.
#include "Sys.Rtti.h"

#include <memory>
#include <unordered_map>

namespace Sys {

namespace Detail::Rtti {

// Texts of the registration and usage checks (assertions).
namespace Text {
inline constexpr const char16_t* NotInitialized = u"The RTTI registry is not initialized";
inline constexpr const char16_t* RegisteredTwice = u"Type %s is registered twice";
inline constexpr const char16_t* SharedClass = u"Classes %s and %s share one class reference (SYS_CLASS missing)";
inline constexpr const char16_t* BaseNotAtStart = u"The base record of %s does not lie at its start";
inline constexpr const char16_t* EmptyName = u"A member of %s has no name";
inline constexpr const char16_t* DuplicateMember = u"Duplicate member %s.%s";
inline constexpr const char16_t* DuplicateField = u"Fields %s.%s and %s.%s are the same member";
inline constexpr const char16_t* NilInstance = u"Nil instance for %s.%s";
inline constexpr const char16_t* RecordMember = u"%s.%s is a member of a record: pass the record's address";
inline constexpr const char16_t* ClassMember = u"%s.%s is a member of a class: pass the object";
}  // namespace Text

// Lock guards the containers. All and ByInfo receive each type that TypeOf makes, ByClass the
// classes among them, Registered only those that went through RegisterType. All alone owns the
// objects; the others point to the same ones. The lock must be one its holder can take again:
// RegisterType and the Add functions call TypeOf while holding it, and TypeOf calls itself for a
// base.
struct TPool {
  TCriticalSection Lock;
  std::unordered_map<PTypeInfo, TRttiType*> ByInfo;
  std::unordered_map<TClass, TRttiType*> ByClass;
  std::vector<TRttiType*> All;  // owned, in creation order
  std::vector<TRttiType*> Registered;
};

// Null before InitRtti and after FinalizeRtti. Pool() asserts on null, whereas CloseScope reads
// the pointer directly because a scope may end after the registry has gone.
TPool* GPool = nullptr;

TPool& Pool() {
  SYS_ASSERT_MSG(GPool, Text::NotInitialized);
  return *GPool;
}

template <class Member>
const Member* FindByName(const std::vector<const Member*>& members, const String& name) {
  for (const Member* m : members)
    if (SameText(m->Name(), name)) return m;
  return nullptr;
}

// Looks only at the type's own members of one kind, ignoring case: fields "Id" and "ID" collide,
// but a field and a property may share a name, and a derived type may reuse an ancestor's.
template <class Member>
void CheckNewName(const TRttiType* type, const std::vector<const Member*>& members, const String& name) {
  SYS_ASSERT_MSG(!name.IsEmpty(), Format(Text::EmptyName, type->Name()));
  SYS_ASSERT_MSG(!FindByName(members, name), Format(Text::DuplicateMember, type->Name(), name));
}

// Own members, then each ancestor's.
template <class Member>
std::vector<const Member*> CollectMembers(const TRttiType* type,
                                          const std::vector<const Member*>& (TRttiType::*declared)() const noexcept) {
  // A name redeclared in a derived type is listed once per declaring type. With 2 own fields and 3
  // in the base, indices 0 and 1 are the own ones and 2 to 4 the base's.
  std::vector<const Member*> r;
  for (const TRttiType* t = type; t; t = t->BaseType()) {
    const auto& own = (t->*declared)();
    r.insert(r.end(), own.begin(), own.end());
  }
  return r;
}

// Stops at the nearest type that declares the name, so a redeclared member hides the ancestor's.
template <class Member>
const Member* FindMember(const TRttiType* type, const String& name,
                         const std::vector<const Member*>& (TRttiType::*declared)() const noexcept) {
  for (const TRttiType* t = type; t; t = t->BaseType())
    if (const Member* m = FindByName((t->*declared)(), name)) return m;
  return nullptr;
}

// Finds or makes the one type object of an identity. A new object has no members and is not
// registered; RegisterType later marks this same object, so pointers taken earlier, such as a
// field's type, stay valid.
TRttiType* TRegistrar::TypeOf(PTypeInfo info) {
  TPool& pool = Pool();
  TLockGuard guard(pool.Lock);
  if (auto it = pool.ByInfo.find(info); it != pool.ByInfo.end()) return it->second;
  // The base is made first and so precedes its descendants in All; FinalizeRtti, deleting
  // backwards, then frees descendants before their base.
  const TRttiType* base = info->Base() ? TypeOf(info->Base()) : nullptr;
  // OwnerOf(void*) passes a record's address on unadjusted, even for a member that a base record
  // declares. This holds only when the base starts at offset 0: with a base at offset 8, its
  // fields would be sought 8 bytes too low.
  if (info->BaseAtStart) SYS_ASSERT_MSG(info->BaseAtStart(), Format(Text::BaseNotAtStart, info->Name()));
  // ByClass can hold one type per class reference. As the base is already entered, a class that
  // answers with its parent's reference is caught here.
  if (info->Kind == TTypeKind::tkClass) {
    auto it = pool.ByClass.find(info->ClassType());
    SYS_ASSERT_MSG(it == pool.ByClass.end(), Format(Text::SharedClass, it->second->Name(), info->Name()));
  }
  // Reserving before the allocation means push_back cannot throw and lose the new object. The Add
  // functions keep the same order.
  pool.All.reserve(pool.All.size() + 1);
  auto* t = new TRttiType(info, base);
  pool.All.push_back(t);
  pool.ByInfo.emplace(info, t);
  if (info->Kind == TTypeKind::tkClass) pool.ByClass.emplace(info->ClassType(), t);
  return t;
}

// The type may already exist, made as a base or as a member's type; only a second registration is
// refused.
TRttiType* TRegistrar::RegisterType(PTypeInfo info) {
  TPool& pool = Pool();
  TLockGuard guard(pool.Lock);
  TRttiType* t = TypeOf(info);
  SYS_ASSERT_MSG(!t->FRegistered, Format(Text::RegisteredTwice, t->Name()));
  // Done before the flag is set, so a failed allocation leaves the type neither flagged nor
  // listed.
  pool.Registered.reserve(pool.Registered.size() + 1);
  t->FRegistered = true;
  pool.Registered.push_back(t);
  return t;
}

TRttiField* TRegistrar::AddField(TRttiType* type, const String& name, PTypeInfo fieldType, std::ptrdiff_t offset) {
  TLockGuard guard(Pool().Lock);
  CheckNewName(type, type->FFields, name);
  // Two names for one type at offset 8 are refused; members of different types at offset 8, as in
  // a union, both pass.
  for (const TRttiField* f : type->FFields)
    SYS_ASSERT_MSG(f->Offset() != offset || f->FieldType()->Handle() != fieldType,
                   Format(Text::DuplicateField, type->Name(), f->Name(), type->Name(), name));
  const TRttiType* ft = TypeOf(fieldType);
  type->FFields.reserve(type->FFields.size() + 1);
  auto* f = new TRttiField(name, type, ft, offset);
  type->FFields.push_back(f);
  return f;
}

// Ownership of access passes to the new property. If anything throws before that, the caller still
// owns access and deletes it, so nothing after the construction may throw; the reserve sees to
// that.
TRttiProperty* TRegistrar::AddProperty(TRttiType* type, const String& name, PTypeInfo propertyType,
                                       TPropertyAccess* access, bool readable, bool writable) {
  TLockGuard guard(Pool().Lock);
  CheckNewName(type, type->FProperties, name);
  const TRttiType* pt = TypeOf(propertyType);
  type->FProperties.reserve(type->FProperties.size() + 1);
  auto* p = new TRttiProperty(name, type, pt, access, readable, writable);
  type->FProperties.push_back(p);
  return p;
}

// Takes over access on the same terms as AddProperty. The types are copied into a vector because
// parameterTypes only views an array in the caller's frame.
TRttiMethod* TRegistrar::AddMethod(TRttiType* type, const String& name, PTypeInfo returnType,
                                   std::span<const PTypeInfo> parameterTypes, TMethodAccess* access) {
  TLockGuard guard(Pool().Lock);
  CheckNewName(type, type->FMethods, name);
  std::vector<const TRttiType*> params;
  params.reserve(parameterTypes.size());
  for (PTypeInfo p : parameterTypes) params.push_back(TypeOf(p));
  const TRttiType* rt = returnType ? TypeOf(returnType) : nullptr;
  type->FMethods.reserve(type->FMethods.size() + 1);
  auto* m = new TRttiMethod(name, type, rt, std::move(params), access);
  type->FMethods.push_back(m);
  return m;
}

// Only stores the maker; GetAttributes runs the makers once and then keeps the result, so
// attributes must be added before the target's are first read.
void TRegistrar::AddAttribute(TRttiObject* target, std::function<TCustomAttribute*()> maker) {
  TLockGuard guard(Pool().Lock);
  target->FAttributeMakers.push_back(std::move(maker));
}

void TRegistrar::OpenScope(::Sys::Rtti::TRegistrationScope& scope) {
  TPool& pool = Pool();
  TLockGuard guard(pool.Lock);
  scope.FPool = &pool;
  // A mark in the registration order: with 5 types registered, the scope covers index 5 onwards.
  scope.FFirst = pool.Registered.size();
}

void TRegistrar::CloseScope(::Sys::Rtti::TRegistrationScope& scope) noexcept {
  // A registry shut down since (and perhaps started again) freed or never
  // knew the scope's types.
  TPool* pool = GPool;
  if (!pool || pool != scope.FPool) return;
  TLockGuard guard(pool->Lock);
  // Unregisters from the back down to the mark: opened at 5 and closed at 7, it removes the types
  // at indices 6 and 5. This is why nested scopes must end in reverse order.
  while (pool->Registered.size() > scope.FFirst) {
    TRttiType* t = pool->Registered.back();
    pool->Registered.pop_back();
    // Back to a type known only by its identity.
    for (const TRttiMethod* m : t->FMethods) delete m;
    for (const TRttiProperty* p : t->FProperties) delete p;
    for (const TRttiField* f : t->FFields) delete f;
    t->FMethods.clear();
    t->FProperties.clear();
    t->FFields.clear();
    for (TCustomAttribute* a : t->FAttributes) a->Free();
    // Cleared after the objects are freed, or the type's destructor would free them again.
    t->FAttributes.clear();
    t->FAttributeMakers.clear();
    // Lets the next GetAttributes run the makers of a fresh registration instead of returning the
    // emptied list.
    t->FAttributesMade.store(false, std::memory_order_relaxed);
    t->FRegistered = false;
  }
}

}  // namespace Detail::Rtti

// ------------------------------------------------------------ objects

TRttiObject::~TRttiObject() {
  for (TCustomAttribute* a : FAttributes) a->Free();
}

// Checks the flag without the lock first, then again under it, since another thread may have made
// the objects while this one waited.
const std::vector<TCustomAttribute*>& TRttiObject::GetAttributes() const {
  if (FAttributesMade.load(std::memory_order_acquire)) return FAttributes;
  TLockGuard guard(Detail::Rtti::Pool().Lock);
  if (!FAttributesMade.load(std::memory_order_relaxed)) {
    // Built in a local list, so a maker that throws leaves FAttributes and the flag untouched.
    std::vector<TCustomAttribute*> made;
    made.reserve(FAttributeMakers.size());
    try {
      for (const auto& make : FAttributeMakers) made.push_back(make());
    } catch (...) {
      for (TCustomAttribute* a : made) a->Free();
      throw;
    }
    FAttributes = std::move(made);
    // The release store follows the filling of the list and pairs with the acquire load above: a
    // thread that sees true also sees the complete list.
    FAttributesMade.store(true, std::memory_order_release);
  }
  return FAttributes;
}

// Downcast comes after the class check because it relies on the object really being of the
// declaring class or a descendant.
void* TRttiMember::OwnerOf(TObject* instance) const {
  SYS_ASSERT_MSG(instance, Format(Detail::Rtti::Text::NilInstance, FParent->Name(), Name()));
  SYS_ASSERT_MSG(FParent->IsInstance(), Format(Detail::Rtti::Text::RecordMember, FParent->Name(), Name()));
  if (!instance->InheritsFrom(FParent->MetaclassType())) RaiseInvalidCast();
  return FParent->Handle()->Downcast(instance);
}

// A bare address carries no type to check, so the caller must pass a record of the declaring type
// or one derived from it.
void* TRttiMember::OwnerOf(void* record) const {
  SYS_ASSERT_MSG(record, Format(Detail::Rtti::Text::NilInstance, FParent->Name(), Name()));
  SYS_ASSERT_MSG(!FParent->IsInstance(), Format(Detail::Rtti::Text::ClassMember, FParent->Name(), Name()));
  return record;
}

TValue TRttiField::GetValue(TObject* instance) const { return TValue::Make(GetAddress(instance), FFieldType->Handle()); }
TValue TRttiField::GetValue(void* record) const { return TValue::Make(GetAddress(record), FFieldType->Handle()); }
void TRttiField::SetValue(TObject* instance, const TValue& value) const {
  value.ExtractRawData(GetAddress(instance), FFieldType->Handle());
}
void TRttiField::SetValue(void* record, const TValue& value) const {
  value.ExtractRawData(GetAddress(record), FFieldType->Handle());
}

TRttiProperty::~TRttiProperty() { delete FAccess; }

// The check must come first: an accessor without a getter would return an empty TValue.
TValue TRttiProperty::Read(void* owner) const {
  if (!FReadable) throw EPropWriteOnly(Format(Msg::SPropertyWriteOnly, Name()));
  return FAccess->Get(owner);
}

// Without this check, a write to a property with no setter would be silently dropped by the
// accessor.
void TRttiProperty::Write(void* owner, const TValue& value) const {
  if (!FWritable) throw EPropReadOnly(Format(Msg::SPropertyReadOnly, Name()));
  FAccess->Set(owner, value);
}

TValue TRttiProperty::GetValue(TObject* instance) const { return Read(OwnerOf(instance)); }
TValue TRttiProperty::GetValue(void* record) const { return Read(OwnerOf(record)); }
void TRttiProperty::SetValue(TObject* instance, const TValue& value) const { Write(OwnerOf(instance), value); }
void TRttiProperty::SetValue(void* record, const TValue& value) const { Write(OwnerOf(record), value); }

TRttiMethod::~TRttiMethod() { delete FAccess; }

TValue TRttiMethod::Call(void* owner, std::span<const TValue> args) const {
  // The accessor indexes args by parameter position without checking bounds, so the count must
  // match exactly.
  if (args.size() != FParameterTypes.size()) throw EInvocationError(Msg::SParameterCountMismatch);
  return FAccess->Invoke(owner, args);
}

TValue TRttiMethod::Invoke(TObject* instance, std::span<const TValue> args) const {
  return Call(OwnerOf(instance), args);
}
TValue TRttiMethod::Invoke(void* record, std::span<const TValue> args) const { return Call(OwnerOf(record), args); }

TRttiType::~TRttiType() {
  for (const TRttiMethod* m : FMethods) delete m;
  for (const TRttiProperty* p : FProperties) delete p;
  for (const TRttiField* f : FFields) delete f;
}

std::vector<const TRttiField*> TRttiType::GetFields() const {
  return Detail::Rtti::CollectMembers(this, &TRttiType::GetDeclaredFields);
}
std::vector<const TRttiProperty*> TRttiType::GetProperties() const {
  return Detail::Rtti::CollectMembers(this, &TRttiType::GetDeclaredProperties);
}
std::vector<const TRttiMethod*> TRttiType::GetMethods() const {
  return Detail::Rtti::CollectMembers(this, &TRttiType::GetDeclaredMethods);
}
const TRttiField* TRttiType::GetField(const String& name) const {
  return Detail::Rtti::FindMember(this, name, &TRttiType::GetDeclaredFields);
}
const TRttiProperty* TRttiType::GetProperty(const String& name) const {
  return Detail::Rtti::FindMember(this, name, &TRttiType::GetDeclaredProperties);
}
const TRttiMethod* TRttiType::GetMethod(const String& name) const {
  return Detail::Rtti::FindMember(this, name, &TRttiType::GetDeclaredMethods);
}

// ------------------------------------------------------------ context

const TRttiType* TRttiContext::GetType(PTypeInfo info) const {
  return info ? Detail::Rtti::TRegistrar::TypeOf(info) : nullptr;
}

const TRttiType* TRttiContext::GetType(TClass cls) const {
  Detail::Rtti::TPool& pool = Detail::Rtti::Pool();
  TLockGuard guard(pool.Lock);
  auto it = pool.ByClass.find(cls);
  return it == pool.ByClass.end() ? nullptr : it->second;
}

// Returns a copy taken under the lock, so later registrations do not change the caller's list.
std::vector<const TRttiType*> TRttiContext::GetTypes() const {
  Detail::Rtti::TPool& pool = Detail::Rtti::Pool();
  TLockGuard guard(pool.Lock);
  return std::vector<const TRttiType*>(pool.Registered.begin(), pool.Registered.end());
}

const TRttiType* TRttiContext::FindType(const String& name) const {
  Detail::Rtti::TPool& pool = Detail::Rtti::Pool();
  TLockGuard guard(pool.Lock);
  for (const TRttiType* t : pool.Registered)
    if (SameText(t->Name(), name)) return t;
  return nullptr;
}

namespace Rtti {

TRegistrationScope::TRegistrationScope() { Detail::Rtti::TRegistrar::OpenScope(*this); }
TRegistrationScope::~TRegistrationScope() { Detail::Rtti::TRegistrar::CloseScope(*this); }

}  // namespace Rtti

// Calling it again while a registry exists keeps that registry and its types.
void InitRtti() {
  if (!Detail::Rtti::GPool) Detail::Rtti::GPool = new Detail::Rtti::TPool();
}

void FinalizeRtti() {
  Detail::Rtti::TPool* pool = Detail::Rtti::GPool;
  if (!pool) return;
  // Cleared before the deletions, so a scope that ends later finds no registry and leaves the
  // freed types alone.
  Detail::Rtti::GPool = nullptr;
  for (auto it = pool->All.rbegin(); it != pool->All.rend(); ++it) delete *it;
  delete pool;
}

}  // namespace Sys
