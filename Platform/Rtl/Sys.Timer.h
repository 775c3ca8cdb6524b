// The timer port: a small seam through which code below the user interface
// asks for a timer of the application's event loop without knowing the
// loop. An application installs one process-wide factory (the GUI layer
// makes timers of its event loop on the UI thread; tests install a fake
// clock); without a factory no timer can be made.
//
// A port timer, once started, calls its handler every Interval milliseconds
// on the thread that runs the loop, until it is stopped or destroyed; a
// start while it runs restarts the wait.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Sys.Exceptions.h"

namespace Sys {

// The platform's out-of-resources error.
SYS_EXCEPTION(EOutOfResources, EOutOfMemory)

namespace Msg {
inline constexpr const char16_t* SNoTimers = u"Not enough timers available";
}

class TTimerPort {
 public:
  virtual ~TTimerPort() = default;
  // (Re)starts the timer: the next call comes Interval (> 0) milliseconds
  // from now. False when the loop has no timer to give.
  virtual bool Start(uint32_t Interval) = 0;
  // No call comes after Stop returns (until the next Start).
  virtual void Stop() = 0;
};

using TTimerHandler = std::function<void()>;
using TTimerFactory = std::function<std::unique_ptr<TTimerPort>(TTimerHandler Handler)>;

// Installs the factory (nil removes it) and returns the previous one. Set it
// on the thread that makes the timers, before any is made.
TTimerFactory SetTimerFactory(TTimerFactory Factory);
// A stopped timer calling Handler, made by the installed factory; nil when
// none is installed.
std::unique_ptr<TTimerPort> MakeTimer(TTimerHandler Handler);

}  // namespace Sys
