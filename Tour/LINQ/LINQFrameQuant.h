// The query page of the "Quantifiers": the quantifiers: any and all, over a
// result and per department.
// The selector picks the query; each is built and run in the method named
// by its piece name, whose source the page shows.
#pragma once

#include "LINQFrame.h"

namespace Demo {

class TFrameLINQQuant : public TFrameLINQ {
  SYS_CLASS(TFrameLINQQuant, TFrameLINQ)
 public:
  using inherited::inherited;

  void ExecuteQuery(int Selector, Sys::String& PieceName, TQueryResult& Result) override;

  // The queries, in selector order.
  TQueryResult AnyResults();
  TQueryResult AnyCondition();
  TQueryResult AnySelect();
  TQueryResult AllResults();
  TQueryResult AllSelect();
};

}  // namespace Demo
