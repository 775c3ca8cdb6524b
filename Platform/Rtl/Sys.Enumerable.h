// The platform's enumeration interfaces: an enumerable hands out an
// enumerator that steps over its items.
//
// Each generic interface is one non-template core, its instance for TObject
// (which is the platform's non-generic interface), plus a thin typed facade
// for every other element class. The facade derives from the core and only
// converts what the core answers, so one object serves every element class
// and an interface query for the core finds it whatever its element class
// (a generic interface has one identity for all its instances).
//
// A member of the facade with the core's parameters would override the
// core's virtual member, so the overridable slots of a core carry the
// prefix Do and the public operations are non-virtual on core and facade
// alike.
#pragma once

#include "Sys.Object.h"

namespace Sys {

template <class T>
class IEnumerator;

// The non-generic enumerator: before the first item until MoveNext.
template <>
class IEnumerator<TObject> : public virtual IInterface {
 public:
  virtual TObject* GetCurrent() = 0;
  // Steps to the next item; false past the last.
  virtual bool MoveNext() = 0;
  // Back before the first item.
  virtual void Reset() = 0;

  TObject* Current() { return GetCurrent(); }
};

// The typed enumerator of T: the items are T's.
template <class T>
class IEnumerator : public virtual IEnumerator<TObject> {
 public:
  T* Current() { return static_cast<T*>(this->GetCurrent()); }
};

template <class T>
class IEnumerable;

template <>
class IEnumerable<TObject> : public virtual IInterface {
 public:
  Ref<IEnumerator<TObject>> GetEnumerator() { return DoGetEnumerator(); }

  virtual Ref<IEnumerator<TObject>> DoGetEnumerator() = 0;
};

// An implementation of IEnumerable<T> hands out enumerators that are
// IEnumerator<T>; anything else fails the interface cast.
template <class T>
class IEnumerable : public virtual IEnumerable<TObject> {
 public:
  Ref<IEnumerator<T>> GetEnumerator() { return this->DoGetEnumerator().template As<IEnumerator<T>>(); }
};

}  // namespace Sys
