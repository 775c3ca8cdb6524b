// The collection objects that the contexts hand out: thin views over a
// collection updater (Ferrin.Context.Collections), which owns the members,
// loads them on first use and keeps them current. The view adds the
// sequence operations of Ferrin.Enumerable and the list operations of a
// collection, each mapped onto the updater.
#pragma once

#include "Ferrin.Enumerable.h"
#include "Ferrin.Context.Collections.h"

namespace Ferrin {

class TCustomContext;

template <class T>
class TObjectCollection;

// The untyped collection of the data contexts: every operation goes to the
// updater; a filtered collection is a new view over the updater's filtered
// copy. Freeing the view resets its updater.
template <>
class TObjectCollection<Sys::TObject> : public TObjectEnumerable<Sys::TObject>,
                                        public virtual INotifiableCollection {
  SYS_CLASS(TObjectCollection, TObjectEnumerable<Sys::TObject>)
 public:
  explicit TObjectCollection(const Sys::Ref<ICollectionUpdater>& AUpdater);
  ~TObjectCollection() override;

  Sys::TObject* DoGetItem(int Index) override { return FUpdater->GetItem(Index); }
  int Count() override { return FUpdater->GetCount(); }
  TMetaType* MetaType() override { return FUpdater->GetMetaType(); }
  // The updater's notifier of collection events.
  TCollectionNotifier* GetNotifier() override;

  // Forgets the loaded members; the next access loads them again.
  void Refresh() { FUpdater->Reset(); }
  // Loads the members again now, reading the rows afresh.
  void Reload();
  int Add(Sys::TObject* Item) { return FUpdater->Add(Item); }
  void Insert(int Index, Sys::TObject* Item) { FUpdater->Insert(Index, Item); }
  void Remove(Sys::TObject* Item) { FUpdater->Remove(Item); }
  void Delete(int Index) { FUpdater->Delete(Index); }
  TCustomContext* Context();
  const Sys::Ref<ICollectionUpdater>& Updater() const noexcept { return FUpdater; }

 protected:
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetFiltered(const Sys::Ref<ICompiledExpressionStatement>& Filter) override;

  Sys::Ref<ICollectionUpdater> FUpdater;
};

}  // namespace Ferrin
