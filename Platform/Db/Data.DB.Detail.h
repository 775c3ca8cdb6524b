// Private helpers of the database layer's sources (not for users).
#pragma once

namespace Data::Detail {

// Runs body, then final also when body raises (the exception passes on):
// the platform's try/finally without a destructor that could raise while
// unwinding.
template <class Body, class Final>
void TryFinally(Body&& body, Final&& final) {
  try {
    body();
  } catch (...) {
    final();
    throw;
  }
  final();
}

}  // namespace Data::Detail
