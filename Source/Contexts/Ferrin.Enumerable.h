// Enumerables: the read-only, index-based sequences of entities or plain
// objects that every query and collection of the library answers.
//
// IObjectEnumerable<T> is a sequence of T with First, Last, Single (and
// their OrDefault forms), Contains, Count, ToList, the meta type of its
// items and filtering in memory (Where). As every generic interface here,
// it is one non-template core, IObjectEnumerable<TObject>, with a typed
// facade per element class (Sys.Enumerable.h): an interface query for the
// core finds a sequence whatever its element class.
//
// TObjectEnumerable<TObject> implements everything once on four abstract
// operations: GetItem, GetFiltered, Count and MetaType. A typed
// TObjectEnumerable<T> adds nothing but the typed enumerator, so a new
// element class costs only forwarding code. The collections of the
// contexts derive from it and take their items from a collection updater.
//
// All operations read Count afresh and reach the items only through
// GetItem: a sequence that loads on first access loads when one of them is
// first used, and every operation sees its current members.
#pragma once

#include <vector>

#include "Sys.Enumerable.h"
#include "Sys.Object.h"

namespace Ferrin {

class ICompiledExpressionStatement;
class TMetaType;
struct TExpression;

namespace EnumerableMsg {
inline constexpr const char16_t* SEnumerationIsEmpty = u"Enumeration is empty";
inline constexpr const char16_t* SSingleMoreThanOne = u"The Single method returns more than one entity";
}  // namespace EnumerableMsg

// ------------------------------------------------------------- interfaces

template <class T>
class IObjectEnumerable;

// The core of every sequence; its identity is shared by all element
// classes. The OrDefault forms answer nil where the others raise. The
// public operations are non-virtual; an implementation supplies the Do
// slots (Sys.Enumerable.h tells why).
template <>
class IObjectEnumerable<Sys::TObject> : public virtual Sys::IEnumerable<Sys::TObject> {
 public:
  // Whether Value itself (not an equal object) is an item.
  bool Contains(Sys::TObject* Value) { return DoContains(Value); }
  Sys::TObject* GetItem(int Index) { return DoGetItem(Index); }
  Sys::TObject* First() { return DoFirst(); }
  Sys::TObject* FirstOrDefault() { return DoFirstOrDefault(); }
  Sys::TObject* Last() { return DoLast(); }
  Sys::TObject* LastOrDefault() { return DoLastOrDefault(); }
  Sys::TObject* Single() { return DoSingle(); }
  Sys::TObject* SingleOrDefault() { return DoSingleOrDefault(); }
  virtual int Count() = 0;
  // A new list of the items in order; the caller owns the list, not the
  // items.
  std::vector<Sys::TObject*> ToList() { return DoToList(); }
  virtual TMetaType* MetaType() = 0;
  // The items for which the compiled condition is true, as a new sequence
  // of the same element class.
  Sys::Ref<IObjectEnumerable> Where(const Sys::Ref<ICompiledExpressionStatement>& Filter) { return DoWhere(Filter); }
  // A condition text over the items' meta type; compilation errors pass
  // on from the expression compiler.
  Sys::Ref<IObjectEnumerable> Where(const Sys::String& Filter) { return DoWhere(Filter); }
  Sys::Ref<IObjectEnumerable> Where(const char16_t* Filter) { return DoWhere(Sys::String(Filter)); }
  // A condition over a meta expression of the items' meta type.
  Sys::Ref<IObjectEnumerable> Where(const TExpression& Filter) { return DoWhere(Filter); }

  virtual bool DoContains(Sys::TObject* Value) = 0;
  virtual Sys::TObject* DoGetItem(int Index) = 0;
  virtual Sys::TObject* DoFirst() = 0;
  virtual Sys::TObject* DoFirstOrDefault() = 0;
  virtual Sys::TObject* DoLast() = 0;
  virtual Sys::TObject* DoLastOrDefault() = 0;
  virtual Sys::TObject* DoSingle() = 0;
  virtual Sys::TObject* DoSingleOrDefault() = 0;
  virtual std::vector<Sys::TObject*> DoToList() = 0;
  virtual Sys::Ref<IObjectEnumerable> DoWhere(const Sys::Ref<ICompiledExpressionStatement>& Filter) = 0;
  virtual Sys::Ref<IObjectEnumerable> DoWhere(const Sys::String& Filter) = 0;
  virtual Sys::Ref<IObjectEnumerable> DoWhere(const TExpression& Filter) = 0;
};

// The typed facade: the same sequence with items of class T.
template <class T>
class IObjectEnumerable : public virtual Sys::IEnumerable<T>, public virtual IObjectEnumerable<Sys::TObject> {
 public:
  using Sys::IEnumerable<T>::GetEnumerator;

  bool Contains(T* Value) { return this->DoContains(Value); }
  T* GetItem(int Index) { return static_cast<T*>(this->DoGetItem(Index)); }
  T* First() { return static_cast<T*>(this->DoFirst()); }
  T* FirstOrDefault() { return static_cast<T*>(this->DoFirstOrDefault()); }
  T* Last() { return static_cast<T*>(this->DoLast()); }
  T* LastOrDefault() { return static_cast<T*>(this->DoLastOrDefault()); }
  T* Single() { return static_cast<T*>(this->DoSingle()); }
  T* SingleOrDefault() { return static_cast<T*>(this->DoSingleOrDefault()); }
  std::vector<T*> ToList() {
    std::vector<T*> Result;
    for (Sys::TObject* Item : this->DoToList()) Result.push_back(static_cast<T*>(Item));
    return Result;
  }
  Sys::Ref<IObjectEnumerable<T>> Where(const Sys::Ref<ICompiledExpressionStatement>& Filter) {
    return this->DoWhere(Filter).template As<IObjectEnumerable<T>>();
  }
  Sys::Ref<IObjectEnumerable<T>> Where(const Sys::String& Filter) {
    return this->DoWhere(Filter).template As<IObjectEnumerable<T>>();
  }
  Sys::Ref<IObjectEnumerable<T>> Where(const char16_t* Filter) { return Where(Sys::String(Filter)); }
  Sys::Ref<IObjectEnumerable<T>> Where(const TExpression& Filter) {
    return this->DoWhere(Filter).template As<IObjectEnumerable<T>>();
  }
};

template <class T>
class IEntityEnumerable;

// A sequence of entities: the view that the entity collections answer and
// that the entity context hands out. It adds no operation; a sequence that
// is not an entity collection (a filtered view of one) does not answer it.
template <>
class IEntityEnumerable<Sys::TObject> : public virtual IObjectEnumerable<Sys::TObject> {};

template <class T>
class IEntityEnumerable : public virtual IObjectEnumerable<T>, public virtual IEntityEnumerable<Sys::TObject> {};

// ------------------------------------------------------------ enumerators

// Steps an index over a count read again on every step, so items appended
// behind the current one during an enumeration are reached.
class TCustomEnumerator : public Sys::TInterfacedObject, public virtual Sys::IEnumerator<Sys::TObject> {
  SYS_CLASS(TCustomEnumerator, Sys::TInterfacedObject)
 public:
  TCustomEnumerator() noexcept { TCustomEnumerator::Reset(); }

  bool MoveNext() override;
  void Reset() override { FCurrentIndex = -1; }

 protected:
  virtual int GetCount() = 0;

  int32_t FCurrentIndex = -1;
};

template <class T>
class TObjectEnumerator;

// The enumerator of a sequence; it holds a counted reference that keeps the
// sequence alive.
template <>
class TObjectEnumerator<Sys::TObject> : public TCustomEnumerator {
  SYS_CLASS(TObjectEnumerator, TCustomEnumerator)
 public:
  explicit TObjectEnumerator(const Sys::Ref<IObjectEnumerable<Sys::TObject>>& AEnumerable) : FEnumerable(AEnumerable) {}

  Sys::TObject* GetCurrent() override { return FEnumerable->GetItem(FCurrentIndex); }

 protected:
  int GetCount() override { return FEnumerable->Count(); }

 private:
  Sys::Ref<IObjectEnumerable<Sys::TObject>> FEnumerable;
};

// The typed enumerator of a sequence of T.
template <class T>
class TObjectEnumerator : public TObjectEnumerator<Sys::TObject>, public virtual Sys::IEnumerator<T> {
  SYS_CLASS(TObjectEnumerator, TObjectEnumerator<Sys::TObject>)
 public:
  explicit TObjectEnumerator(const Sys::Ref<IObjectEnumerable<T>>& AEnumerable)
      : TObjectEnumerator<Sys::TObject>(AEnumerable) {}

  using Sys::IEnumerator<T>::Current;
};

// ------------------------------------------------------------ enumerables

template <class T>
class TCustomEnumerable;

// The base of the sequences: its enumerator comes from
// InternalGetEnumerator.
template <>
class TCustomEnumerable<Sys::TObject> : public Sys::TInterfacedObject, public virtual Sys::IEnumerable<Sys::TObject> {
  SYS_CLASS(TCustomEnumerable, Sys::TInterfacedObject)
 public:
  Sys::Ref<Sys::IEnumerator<Sys::TObject>> DoGetEnumerator() override { return InternalGetEnumerator(); }

 protected:
  virtual Sys::Ref<Sys::IEnumerator<Sys::TObject>> InternalGetEnumerator() = 0;
};

template <class T>
class TObjectEnumerable;

// Everything of a sequence on top of GetItem, GetFiltered, Count and
// MetaType. Errors name the sequence's class.
template <>
class TObjectEnumerable<Sys::TObject> : public TCustomEnumerable<Sys::TObject>,
                                        public virtual IObjectEnumerable<Sys::TObject> {
  SYS_CLASS(TObjectEnumerable, TCustomEnumerable<Sys::TObject>)
 public:
  // Supplied by the descendants: the item at Index (the GetItem slot),
  // the number of items and their meta type.
  Sys::TObject* DoGetItem(int Index) override = 0;
  int Count() override = 0;
  TMetaType* MetaType() override = 0;

  bool DoContains(Sys::TObject* Value) override;
  Sys::TObject* DoFirst() override;
  Sys::TObject* DoFirstOrDefault() override;
  Sys::TObject* DoLast() override;
  Sys::TObject* DoLastOrDefault() override;
  Sys::TObject* DoSingle() override;
  Sys::TObject* DoSingleOrDefault() override;
  std::vector<Sys::TObject*> DoToList() override;
  Sys::Ref<IObjectEnumerable<Sys::TObject>> DoWhere(const Sys::Ref<ICompiledExpressionStatement>& Filter) override;
  // Compiled against MetaType.
  Sys::Ref<IObjectEnumerable<Sys::TObject>> DoWhere(const Sys::String& Filter) override;
  Sys::Ref<IObjectEnumerable<Sys::TObject>> DoWhere(const TExpression& Filter) override;

 protected:
  Sys::Ref<Sys::IEnumerator<Sys::TObject>> InternalGetEnumerator() override;
  // A new sequence of the items for which Filter is true; a typed sequence
  // answers one of its own element class.
  virtual Sys::Ref<IObjectEnumerable<Sys::TObject>> GetFiltered(
      const Sys::Ref<ICompiledExpressionStatement>& Filter) = 0;

 private:
  [[noreturn]] void RaiseEmpty();
  [[noreturn]] void RaiseMoreThanOne();
};

// A sequence of T: the typed operations of IObjectEnumerable<T> over the
// one implementation, and the typed enumerator.
template <class T>
class TObjectEnumerable : public TObjectEnumerable<Sys::TObject>, public virtual IObjectEnumerable<T> {
  SYS_CLASS(TObjectEnumerable, TObjectEnumerable<Sys::TObject>)
 public:
  using IObjectEnumerable<T>::GetEnumerator;
  using IObjectEnumerable<T>::Contains;
  using IObjectEnumerable<T>::GetItem;
  using IObjectEnumerable<T>::First;
  using IObjectEnumerable<T>::FirstOrDefault;
  using IObjectEnumerable<T>::Last;
  using IObjectEnumerable<T>::LastOrDefault;
  using IObjectEnumerable<T>::Single;
  using IObjectEnumerable<T>::SingleOrDefault;
  using IObjectEnumerable<T>::ToList;
  using IObjectEnumerable<T>::Where;

 protected:
  Sys::Ref<Sys::IEnumerator<Sys::TObject>> InternalGetEnumerator() override {
    return Sys::Ref<Sys::IEnumerator<Sys::TObject>>(
        Sys::Make<TObjectEnumerator<T>>(Sys::Ref<IObjectEnumerable<T>>(this)));
  }
};

}  // namespace Ferrin
