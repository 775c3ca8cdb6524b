// The queue of rows read ahead of their reader and the failure raised
// after them (Dbx.ReadAhead.h).
#include "Dbx.ReadAhead.h"

#include <utility>

namespace Dbx {

bool TReadAheadRows::TakeQueued(Data::TDriverRow& Row) {
  if (!FRead.empty()) {
    Row.swap(FRead.front());
    FRead.pop_front();
    return true;
  }
  std::exception_ptr failure = std::exchange(FFailure, nullptr);
  std::rethrow_exception(failure);
}

}  // namespace Dbx
