// The process-wide factory of the timer port.
#include "Sys.Timer.h"

#include <utility>

namespace Sys {

namespace {
// The installed factory, one per process.
TTimerFactory& Factory() {
  static TTimerFactory factory;
  return factory;
}
}  // namespace

TTimerFactory SetTimerFactory(TTimerFactory Value) { return std::exchange(Factory(), std::move(Value)); }

std::unique_ptr<TTimerPort> MakeTimer(TTimerHandler Handler) {
  const TTimerFactory& factory = Factory();
  return factory ? factory(std::move(Handler)) : nullptr;
}

}  // namespace Sys
