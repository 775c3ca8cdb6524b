// The core of the collection views over a collection updater, and the
// untyped collection that the data contexts hand out.
#include "Ferrin.Collections.h"

#include "Ferrin.Context.h"
#include "Sys.Exceptions.h"

namespace Ferrin {

TCustomCollectionCore::TCustomCollectionCore(const Sys::Ref<ICollectionUpdater>& AUpdater) : FUpdater(AUpdater) {
  // The destructor and the other members call through the updater without a check of their own, so
  // it must be non-null from here on.
  SYS_ASSERT(FUpdater);
}

TCustomCollectionCore::~TCustomCollectionCore() { FUpdater->Reset(); }

void TCustomCollectionCore::ReloadUpdater() {
  // Resetting first drops the old members, so a load that throws cannot leave them showing.
  FUpdater->Reset();
  FUpdater->Load(true);
}

TCollectionNotifier* TCustomCollectionCore::UpdaterNotifier() {
  return FUpdater.As<INotifiableCollection>()->GetNotifier();
}

TCustomContext* TCustomCollectionCore::UpdaterContext() { return FUpdater->GetContext(); }

Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomCollectionCore::UpdaterDeleted() {
  return FUpdater->GetDeleted().As<IObjectEnumerable<Sys::TObject>>();
}

Sys::Ref<ICollectionUpdater> TCustomCollectionCore::UpdaterOf(IObjectEnumerable<Sys::TObject>* Collection) {
  // The cast goes sideways from the sequence interface to the core that each collection class also
  // inherits. A null Collection gives a null core and raises as well.
  auto* core = dynamic_cast<TCustomCollectionCore*>(Collection);
  if (!core) Sys::RaiseIntfCastError();
  return core->FUpdater;
}

template class TCustomCollection<Sys::TObject>;
template class TObjectCollection<Sys::TObject>;

}  // namespace Ferrin
