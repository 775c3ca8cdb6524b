// The query page of the "Aggregate Operators": the aggregates: counts and
// sums of a whole result and per department.
// The selector picks the query; each is built and run in the method named
// by its piece name, whose source the page shows.
#pragma once

#include "LINQFrame.h"

namespace Demo {

class TFrameLINQAgg : public TFrameLINQ {
  SYS_CLASS(TFrameLINQAgg, TFrameLINQ)
 public:
  using inherited::inherited;

  void ExecuteQuery(int Selector, Sys::String& PieceName, TQueryResult& Result) override;

  // The queries, in selector order.
  TQueryResult CountResults();
  TQueryResult CountSelect();
  TQueryResult CountWhere();
  TQueryResult SumResults();
  TQueryResult SumSelect();
};

}  // namespace Demo
