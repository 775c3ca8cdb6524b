// The rows of an answer read ahead of their reader. A driver that must end
// a statement before its reader is done with it (something else is about
// to run on the database) reads the rows not read yet into a queue, and a
// failure met meanwhile waits there to be raised after them, once. The
// SQLite and Firebird drivers' rows derive from it; each builds its own
// exception object for the failure, so its class, code and text are the
// driver's.
#pragma once

#include <deque>
#include <exception>

#include "Dbx.Driver.h"

namespace Dbx {

class TReadAheadRows : public TDriverRows {
 protected:
  // A row read ahead into Row (its cells reused), else the failure that
  // ended the reading ahead raised (once), else False: the reader's Next
  // then reads the row from the database.
  bool TakeAhead(Data::TDriverRow& Row) {
    if (FRead.empty() && !FFailure) return false;
    return TakeQueued(Row);
  }
  // The room of one more row read ahead, at the queue's end.
  Data::TDriverRow& AddAhead() { return FRead.emplace_back(); }
  // Keeps the failure that ended the reading ahead, to raise after the rows.
  void Fail(std::exception_ptr Failure) noexcept { FFailure = std::move(Failure); }
  // Whether a failure is kept and not raised yet.
  bool Failed() const noexcept { return FFailure != nullptr; }

 private:
  bool TakeQueued(Data::TDriverRow& Row);

  std::deque<Data::TDriverRow> FRead;
  std::exception_ptr FFailure;
};

}  // namespace Dbx
