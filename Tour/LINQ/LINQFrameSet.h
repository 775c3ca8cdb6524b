// The query page of the "Set Operators": the set operations: distinct rows,
// union, concatenation, difference and intersection.
// The selector picks the query; each is built and run in the method named
// by its piece name, whose source the page shows.
#pragma once

#include "LINQFrame.h"

namespace Demo {

class TFrameLINQSet : public TFrameLINQ {
  SYS_CLASS(TFrameLINQSet, TFrameLINQ)
 public:
  using inherited::inherited;

  void ExecuteQuery(int Selector, Sys::String& PieceName, TQueryResult& Result) override;

  // The queries, in selector order.
  TQueryResult Distinct();
  TQueryResult Union();
  TQueryResult Concat();
  TQueryResult _Except();
  TQueryResult Intersect();
};

}  // namespace Demo
