// The timer port over QTimer.
#include "QtTimerPort.h"

#include <QTimer>
#include <memory>
#include <utility>

#include "Gui.Controls.h"

namespace Demo {

namespace {

// Adapts a QTimer to the Sys timer port: the factory installed below makes one port per handler,
// and each timeout runs that handler guarded. The timer is a member, so destroying the port also
// ends its timeouts.
class TQtTimerPort : public Sys::TTimerPort {
 public:
  explicit TQtTimerPort(Sys::TTimerHandler Handler) {
    QObject::connect(&FTimer, &QTimer::timeout, Gui::Guarded(std::move(Handler)));
  }
  bool Start(uint32_t Interval) override {
    FTimer.start(static_cast<int>(Interval));
    return true;
  }
  void Stop() override { FTimer.stop(); }

 private:
  QTimer FTimer;
};

}  // namespace

Sys::TTimerFactory InstallQtTimerPort() {
  return Sys::SetTimerFactory([](Sys::TTimerHandler Handler) -> std::unique_ptr<Sys::TTimerPort> {
    return std::make_unique<TQtTimerPort>(std::move(Handler));
  });
}

}  // namespace Demo
