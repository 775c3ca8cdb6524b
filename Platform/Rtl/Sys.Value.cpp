// TValue: storage, copying and the type tests that need no template.
#include "Sys.Value.h"

#include <cstring>
#include <new>

namespace Sys {

// Keeps one value of a run-time type either in the inline buffer or in an owned heap block, and
// handles it only through the operations in its type record. FType decides which union member is
// live, so it is set once storage exists and read before storage is freed. Allocate clears the old
// value first and sets FType last, so a failing operator new leaves the TValue empty. Copying goes
// through Make; moving takes over the heap block or moves the inline value.
void* TValue::Allocate(PTypeInfo type) {
  Clear();
  if (type->FitsInValue) {
    FType = type;
    return FInline;
  }
  void* p = ::operator new(type->Size, std::align_val_t(type->Align));
  FHeap = p;
  FType = type;
  return p;
}

// Frees the storage without destroying a value (after a failed construction).
void TValue::Release() noexcept {
  if (OnHeap()) ::operator delete(FHeap, std::align_val_t(FType->Align));
  FType = nullptr;
}

void TValue::Clear() noexcept {
  if (!FType) return;
  FType->Ops->Destroy(Data());
  Release();
}

TValue TValue::Make(const void* data, PTypeInfo type) {
  TValue r;
  if (!type) return r;
  SYS_ASSERT_MSG(type->Ops->Copy, Format(u"Values of type %s cannot be copied", type->Name()));
  void* p = r.Allocate(type);
  try {
    type->Ops->Copy(p, data);
  } catch (...) {
    // No value was built, so only the storage is freed; otherwise r's destructor would destroy a
    // value that never existed.
    r.Release();
    throw;
  }
  return r;
}

TValue::TValue(const TValue& o) {
  if (o.FType) *this = Make(o.Data(), o.FType);
}

TValue::TValue(TValue&& o) noexcept {
  if (!o.FType) return;
  if (o.OnHeap()) {
    FHeap = o.FHeap;
  } else {
    // Inline storage requires a nothrow move, so Move is not null here.
    o.FType->Ops->Move(FInline, o.FInline);
    o.FType->Ops->Destroy(o.FInline);
  }
  FType = o.FType;
  o.FType = nullptr;
}

TValue& TValue::operator=(const TValue& o) {
  if (this != &o) *this = TValue(o);
  return *this;
}

TValue& TValue::operator=(TValue&& o) noexcept {
  if (this != &o) {
    // Clear leaves nothing owned, so constructing over this object leaks nothing.
    Clear();
    ::new (this) TValue(std::move(o));
  }
  return *this;
}

bool TValue::IsEmpty() const noexcept {
  if (!FType) return true;
  switch (FType->Kind) {
    case TTypeKind::tkClass:
      return FType->ToObject(Data()) == nullptr;
    case TTypeKind::tkInterface:
    case TTypeKind::tkPointer:
    case TTypeKind::tkClassRef:
    case TTypeKind::tkDynArray:
      // Each of these is held as one pointer-sized handle, nil when empty.
      if (FType->Size == sizeof(void*)) {
        const void* h;
        std::memcpy(&h, Data(), sizeof h);
        return h == nullptr;
      }
      return false;
    default:
      return false;
  }
}

bool TValue::TryGetObject(PTypeInfo target, TObject*& out) const noexcept {
  if (!FType) {
    out = nullptr;
    return true;
  }
  if (FType->Kind != TTypeKind::tkClass) return false;
  out = FType->ToObject(Data());
  return !out || out->InheritsFrom(target->ClassType());
}

TObject* TValue::AsObject() const {
  TObject* o;
  if (!TryGetObject(Sys::TypeInfo<TObject>(), o)) RaiseInvalidCast();
  return o;
}

void TValue::ExtractRawData(void* dest, PTypeInfo type) const {
  if (FType && FType == type) {
    SYS_ASSERT_MSG(type->Ops->Assign, Format(u"Values of type %s cannot be assigned", type->Name()));
    type->Ops->Assign(dest, Data());
    return;
  }
  // Only class targets may differ from the held type; an empty value stores nil.
  if (type && type->Kind == TTypeKind::tkClass) {
    TObject* o;
    if (TryGetObject(type, o)) {
      type->FromObject(dest, o);
      return;
    }
  }
  RaiseInvalidCast();
}

}  // namespace Sys
