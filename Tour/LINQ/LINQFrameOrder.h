// The query page of the "Ordering Operators": the orderings: ascending and
// descending, by several columns and by a second key.
// The selector picks the query; each is built and run in the method named
// by its piece name, whose source the page shows.
#pragma once

#include "LINQFrame.h"

namespace Demo {

class TFrameLINQOrder : public TFrameLINQ {
  SYS_CLASS(TFrameLINQOrder, TFrameLINQ)
 public:
  using inherited::inherited;

  void ExecuteQuery(int Selector, Sys::String& PieceName, TQueryResult& Result) override;

  // The queries, in selector order.
  TQueryResult OrderBy();
  TQueryResult OrderByDesc();
  TQueryResult OrderByMultiple();
  TQueryResult ThenBy();
  TQueryResult ThenByDesc();
};

}  // namespace Demo
