// What the notifiers' tests share: a notifier of each kind with its
// protected operations open.
#pragma once

#include "Ferrin.Utils.h"

namespace UtilsTestSupport {

// Opens the protected operations, as the typed descendants do.
template <class Base>
class TTestNotifierOf : public Base {
 public:
  using Base::InternalClear;
  using Base::InternalNotify;
  using Base::InternalRegister;
  using Base::InternalUnRegister;
};
using TTestNotifier = TTestNotifierOf<Ferrin::TCustomNotifier>;
using TTestThreadNotifier = TTestNotifierOf<Ferrin::TCustomThreadNotifier>;

}  // namespace UtilsTestSupport
