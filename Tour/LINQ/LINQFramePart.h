// The query page of the "Partitioning Operators": the partitions: the first
// rows, rows after the first, a page, the first row and the row at a
// position.
// The selector picks the query; each is built and run in the method named
// by its piece name, whose source the page shows.
#pragma once

#include "LINQFrame.h"

namespace Demo {

class TFrameLINQPart : public TFrameLINQ {
  SYS_CLASS(TFrameLINQPart, TFrameLINQ)
 public:
  using inherited::inherited;

  void ExecuteQuery(int Selector, Sys::String& PieceName, TQueryResult& Result) override;

  // The queries, in selector order.
  TQueryResult Take();
  TQueryResult Skip();
  TQueryResult TakeSkip();
  TQueryResult First();
  TQueryResult ElementAt();
};

}  // namespace Demo
