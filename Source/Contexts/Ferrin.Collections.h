// The collection objects that the contexts hand out: thin views over a
// collection updater (Ferrin.Context.Collections), which owns the members,
// loads them on first use, keeps them current and notifies subscribers. The
// view adds the sequence operations of Ferrin.Enumerable and the list
// operations of a collection, each mapped onto the updater.
//
// The collections are generic over the element class. As with the
// sequences, every generic interface is one core, its instance for
// TObject, with a typed facade per element class, so an interface query
// for the core finds a collection whatever its element class. The classes
// are thin templates over one non-template core (TCustomCollectionCore):
// a new element class adds only forwarding code.
//
// Entity classes (TEntity and its descendants) get TEntityCollection<T>,
// which also answers IEntityEnumerable<T> and IEntityCollection<T>; every
// other class gets TObjectCollection<T>. A filtered view of an entity
// collection is a plain TCustomCollection<T>; one of an object collection
// is an object collection again.
#pragma once

#include <type_traits>

#include "Ferrin.Context.Collections.h"
#include "Ferrin.Enumerable.h"

namespace Ferrin {

class TCustomContext;
class TEntity;

// ------------------------------------------------------------- interfaces

template <class T>
class ICustomCollection;

// The list operations of a collection, whatever its element class. The
// typed operations are non-virtual and call the Do slots (as in
// IObjectEnumerable).
template <>
class ICustomCollection<Sys::TObject> : public virtual IObjectEnumerable<Sys::TObject> {
 public:
  // Forgets the loaded members; the next access loads them again (cached
  // entities keep their values).
  virtual void Refresh() = 0;
  // Loads the members again at once, reading cached entities afresh from
  // their rows.
  virtual void Reload() = 0;
  // The new member's index.
  int Add(Sys::TObject* Item) { return DoAdd(Item); }
  void Insert(int Index, Sys::TObject* Item) { DoInsert(Index, Item); }
  void Remove(Sys::TObject* Item) { DoRemove(Item); }
  virtual void Delete(int Index) = 0;
  // The deleted members not yet stored; nil when the collection keeps none
  // (every query result).
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetDeleted() { return DoGetDeleted(); }
  // The context the collection belongs to; nil once a query result's
  // context is gone.
  virtual TCustomContext* Context() = 0;

  virtual int DoAdd(Sys::TObject* Item) = 0;
  virtual void DoInsert(int Index, Sys::TObject* Item) = 0;
  virtual void DoRemove(Sys::TObject* Item) = 0;
  virtual Sys::Ref<IObjectEnumerable<Sys::TObject>> DoGetDeleted() = 0;
};

template <class T>
class ICustomCollection : public virtual IObjectEnumerable<T>, public virtual ICustomCollection<Sys::TObject> {
 public:
  int Add(T* Item) { return this->DoAdd(Item); }
  void Insert(int Index, T* Item) { this->DoInsert(Index, Item); }
  void Remove(T* Item) { this->DoRemove(Item); }
  Sys::Ref<IObjectEnumerable<T>> GetDeleted() { return this->DoGetDeleted().template As<IObjectEnumerable<T>>(); }
};

template <class T>
class IObjectCollection;

// A collection of plain objects (or of any class, for the untyped one).
template <>
class IObjectCollection<Sys::TObject> : public virtual ICustomCollection<Sys::TObject> {};

template <class T>
class IObjectCollection : public virtual ICustomCollection<T>, public virtual IObjectCollection<Sys::TObject> {};

template <class T>
class IEntityCollection;

// A collection of entities.
template <>
class IEntityCollection<Sys::TObject> : public virtual ICustomCollection<Sys::TObject> {};

template <class T>
class IEntityCollection : public virtual ICustomCollection<T>, public virtual IEntityCollection<Sys::TObject> {};

// --------------------------------------------------------------- classes

// The state and the work of every collection, whatever its element class:
// the updater (the only state) and the operations that do more than pass
// a call on. Freeing the collection resets the updater, so its loaded
// members go even when something else still holds the updater.
class TCustomCollectionCore {
 public:
  TCustomCollectionCore(const TCustomCollectionCore&) = delete;
  TCustomCollectionCore& operator=(const TCustomCollectionCore&) = delete;

  const Sys::Ref<ICollectionUpdater>& Updater() const noexcept { return FUpdater; }
  // Stores the pending links of the members (a plain object's many-to-many
  // member record asks it before its owner is saved).
  void Save() { FUpdater->Save(); }

 protected:
  explicit TCustomCollectionCore(const Sys::Ref<ICollectionUpdater>& AUpdater);
  virtual ~TCustomCollectionCore();

  // Reset, then Load with Reload.
  void ReloadUpdater();
  // The updater's notifier (EIntfCastError for an updater without one).
  TCollectionNotifier* UpdaterNotifier();
  TCustomContext* UpdaterContext();
  // The updater's deleted members as a sequence; nil stays nil, an answer
  // that is no sequence raises EIntfCastError.
  Sys::Ref<IObjectEnumerable<Sys::TObject>> UpdaterDeleted();
  // The updater behind a collection, to show its members as another
  // element class (EIntfCastError for a sequence that is no collection).
  static Sys::Ref<ICollectionUpdater> UpdaterOf(IObjectEnumerable<Sys::TObject>* Collection);

  Sys::Ref<ICollectionUpdater> FUpdater;
};

template <class T>
class TCustomCollection;
template <class T>
class TObjectCollection;
template <class T>
class TEntityCollection;

// A new collection of T over AUpdater, answered as a sequence: an entity
// collection for TEntity and its descendants, an object collection for
// every other class.
template <class T>
Sys::Ref<IObjectEnumerable<T>> CreateTypedCollection(const Sys::Ref<ICollectionUpdater>& AUpdater);

// A collection of T: every operation goes to the updater. Where gives a
// new TCustomCollection<T> over the updater's filtered copy and leaves
// this one as it is.
template <class T>
class TCustomCollection : public TObjectEnumerable<T>,
                          public TCustomCollectionCore,
                          public virtual INotifiableCollection,
                          public virtual ICustomCollection<T> {
  SYS_CLASS(TCustomCollection, TObjectEnumerable<T>)
 public:
  explicit TCustomCollection(const Sys::Ref<ICollectionUpdater>& AUpdater) : TCustomCollectionCore(AUpdater) {}

  // The updater loads its members on first access and raises its own
  // errors; items are handed back as T unchecked (an updater of T's meta
  // type holds only T's).
  Sys::TObject* DoGetItem(int Index) override { return FUpdater->GetItem(Index); }
  int Count() override { return FUpdater->GetCount(); }
  TMetaType* MetaType() override { return FUpdater->GetMetaType(); }
  TCollectionNotifier* GetNotifier() override { return UpdaterNotifier(); }

  void Refresh() override { FUpdater->Reset(); }
  void Reload() override { ReloadUpdater(); }
  void Delete(int Index) override { FUpdater->Delete(Index); }
  TCustomContext* Context() override { return UpdaterContext(); }
  int DoAdd(Sys::TObject* Item) override { return FUpdater->Add(Item); }
  void DoInsert(int Index, Sys::TObject* Item) override { FUpdater->Insert(Index, Item); }
  void DoRemove(Sys::TObject* Item) override { FUpdater->Remove(Item); }
  // A deleted-members collection of another element class (the untyped
  // one an association updater makes) is shown as a collection of T over
  // the same updater.
  Sys::Ref<IObjectEnumerable<Sys::TObject>> DoGetDeleted() override {
    Sys::Ref<IObjectEnumerable<Sys::TObject>> deleted = UpdaterDeleted();
    if (!deleted || deleted.template Query<IObjectEnumerable<T>>()) return deleted;
    return Sys::Ref<IObjectEnumerable<Sys::TObject>>(CreateTypedCollection<T>(UpdaterOf(deleted.Get())));
  }

 protected:
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetFiltered(const Sys::Ref<ICompiledExpressionStatement>& Filter) override {
    return Sys::Ref<IObjectEnumerable<Sys::TObject>>(Sys::Make<TCustomCollection<T>>(FUpdater->GetFiltered(Filter)));
  }
};

// A collection of plain objects (the untyped collection of the data
// contexts is TObjectCollection<TObject>). Filtering keeps the class; the
// updater's own GetFiltered gives the filtered copy whatever updater it is.
template <class T>
class TObjectCollection : public TCustomCollection<T>, public virtual IObjectCollection<T> {
  SYS_CLASS(TObjectCollection, TCustomCollection<T>)
 public:
  using TCustomCollection<T>::TCustomCollection;

 protected:
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetFiltered(const Sys::Ref<ICompiledExpressionStatement>& Filter) override {
    return Sys::Ref<IObjectEnumerable<Sys::TObject>>(
        Sys::Make<TObjectCollection<T>>(this->FUpdater->GetFiltered(Filter)));
  }
};

// A collection of entities: it answers IEntityEnumerable<T> and
// IEntityCollection<T>; its filtered views do not.
template <class T>
class TEntityCollection : public TCustomCollection<T>,
                          public virtual IEntityEnumerable<T>,
                          public virtual IEntityCollection<T> {
  SYS_CLASS(TEntityCollection, TCustomCollection<T>)
 public:
  using TCustomCollection<T>::TCustomCollection;
};

template <class T>
Sys::Ref<IObjectEnumerable<T>> CreateTypedCollection(const Sys::Ref<ICollectionUpdater>& AUpdater) {
  if constexpr (std::is_base_of_v<TEntity, T>)
    return Sys::Ref<IObjectEnumerable<T>>(Sys::Make<TEntityCollection<T>>(AUpdater));
  else
    return Sys::Ref<IObjectEnumerable<T>>(Sys::Make<TObjectCollection<T>>(AUpdater));
}

extern template class TCustomCollection<Sys::TObject>;
extern template class TObjectCollection<Sys::TObject>;

}  // namespace Ferrin
