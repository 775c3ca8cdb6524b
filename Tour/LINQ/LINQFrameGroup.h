// The query page of the "Grouping Operators": the grouping: employees by
// department, with a count.
// The selector picks the query; each is built and run in the method named
// by its piece name, whose source the page shows.
#pragma once

#include "LINQFrame.h"

namespace Demo {

class TFrameLINQGroup : public TFrameLINQ {
  SYS_CLASS(TFrameLINQGroup, TFrameLINQ)
 public:
  using inherited::inherited;

  void ExecuteQuery(int Selector, Sys::String& PieceName, TQueryResult& Result) override;

  // The queries, in selector order.
  TQueryResult GroupBy();
};

}  // namespace Demo
