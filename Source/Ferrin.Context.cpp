// The contexts unit: the global database-context manager's life.
#include "Ferrin.Context.h"

namespace Ferrin {

namespace {
TDBContextManager* GDBContextManager = nullptr;
}

TDBContextManager* DBContextManager() noexcept { return GDBContextManager; }

void InitContextUnit() {
  if (GDBContextManager) return;
  GDBContextManager = new TDBContextManager();
}

void FinalContextUnit() {
  TDBContextManager* m = GDBContextManager;
  GDBContextManager = nullptr;
  delete m;
}

}  // namespace Ferrin
