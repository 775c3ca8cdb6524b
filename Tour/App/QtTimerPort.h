// The timer port of FerrinTour: timers of Qt's event loop (QTimer) made on
// the UI thread, which the program installs before any page opens, so that
// what waits for a timer below the user interface runs in the application,
// such as a detail data set's delayed refresh after its master moved.
#pragma once

#include "Sys.Timer.h"

namespace Demo {

// Installs the factory of QTimer ports and returns the one installed
// before. Call it on the UI thread once the application object exists; a
// port's handler runs there, guarded: an error it raises goes to the
// application's error display. The ports must go before the application
// object.
Sys::TTimerFactory InstallQtTimerPort();

}  // namespace Demo
