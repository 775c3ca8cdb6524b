// The query page of the "Join Operators": the joins: inner, left, right,
// cross, full and of a table with itself.
// The selector picks the query; each is built and run in the method named
// by its piece name, whose source the page shows.
#pragma once

#include "LINQFrame.h"

namespace Demo {

class TFrameLINQJoin : public TFrameLINQ {
  SYS_CLASS(TFrameLINQJoin, TFrameLINQ)
 public:
  using inherited::inherited;

  void ExecuteQuery(int Selector, Sys::String& PieceName, TQueryResult& Result) override;

  // The queries, in selector order.
  TQueryResult JoinInner();
  TQueryResult JoinLeft();
  TQueryResult JoinRight();
  TQueryResult JoinCross();
  TQueryResult JoinFull();
  TQueryResult JoinSelf();
};

}  // namespace Demo
