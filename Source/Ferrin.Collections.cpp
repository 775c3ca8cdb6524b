// The untyped collection view over a collection updater.
#include "Ferrin.Collections.h"

#include "Ferrin.Context.h"

namespace Ferrin {

// A view holds one counted reference to its updater and forwards to it, relying on the
// constructor's check that it is not nil.
TObjectCollection<Sys::TObject>::TObjectCollection(const Sys::Ref<ICollectionUpdater>& AUpdater)
    : FUpdater(AUpdater) {
  SYS_ASSERT(FUpdater);
}

// Anyone else still holding this updater also finds its loaded members forgotten.
TObjectCollection<Sys::TObject>::~TObjectCollection() { FUpdater->Reset(); }

TCollectionNotifier* TObjectCollection<Sys::TObject>::GetNotifier() {
  return FUpdater.As<INotifiableCollection>()->GetNotifier();
}

void TObjectCollection<Sys::TObject>::Reload() {
  // Resetting first makes the load start without the old members.
  FUpdater->Reset();
  FUpdater->Load(true);
}

TCustomContext* TObjectCollection<Sys::TObject>::Context() { return FUpdater->GetContext(); }

Sys::Ref<IObjectEnumerable<Sys::TObject>> TObjectCollection<Sys::TObject>::GetFiltered(
    const Sys::Ref<ICompiledExpressionStatement>& Filter) {
  // The new view has the filtered updater as its own, so freeing it resets that one.
  return Sys::Ref<IObjectEnumerable<Sys::TObject>>(
      Sys::Make<TObjectCollection<Sys::TObject>>(FUpdater->GetFiltered(Filter)));
}

}  // namespace Ferrin
