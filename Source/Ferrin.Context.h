// The contexts unit. For now it holds the global registry of the shared
// database contexts, made at start-up before any provider registers and
// freed at shut-down; the contexts and the database contexts it hands out
// join it when they are built.
#pragma once

#include "Sys.Object.h"

namespace Ferrin {

// The registry of the shared database contexts, one per model and
// connection. It starts empty.
class TDBContextManager : public Sys::TObject {
  SYS_CLASS(TDBContextManager, Sys::TObject)
 public:
  TDBContextManager() = default;
  TDBContextManager(const TDBContextManager&) = delete;
  TDBContextManager& operator=(const TDBContextManager&) = delete;
};

// The one manager, between the unit's start-up and its shut-down; nil
// outside.
TDBContextManager* DBContextManager() noexcept;

void InitContextUnit();
void FinalContextUnit();

}  // namespace Ferrin
