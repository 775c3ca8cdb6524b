// The FerrinTour program: the units start (the library's registries, the
// demonstration's models, package loading switched on), the application
// object is made, then the main window and the about box, and the message
// loop runs until the main window closes. Timers below the user interface
// (a detail data set's delayed refresh) are QTimers of that loop, from the
// application object's start until the forms are gone. The forms go before
// the application object, and the units finalize last.
#include <cstdio>
#include <utility>

#include "FerrinAbout.h"
#include "Ferrin.Startup.h"
#include "Gui.Forms.h"
#include "QtTimerPort.h"
#include "Sys.Exceptions.h"
#include "uFerrinTourForm.h"

int main(int argc, char** argv) {
  Ferrin::InitializeUnits(Demo::FerrinTourUnits());
  int rc = 0;
  {
    Gui::TApplication application(argc, argv);
    application.SetTitle(u"Ferrin Demo");
    Sys::TTimerFactory previousTimers = Demo::InstallQtTimerPort();
    Demo::TFerrinTourForm* mainForm = nullptr;
    Demo::TFerrinAboutForm* about = nullptr;
    try {
      mainForm = Sys::Make<Demo::TFerrinTourForm>(nullptr);
      about = Sys::Make<Demo::TFerrinAboutForm>(nullptr);
      mainForm->show();
      rc = application.Run();
    } catch (const std::exception& e) {
      Gui::ShowException(e);
      rc = 1;
    }
    if (about) about->Free();
    if (mainForm) mainForm->Free();
    Sys::SetTimerFactory(std::move(previousTimers));
  }
  Ferrin::FinalizeUnits();
  return rc;
}
