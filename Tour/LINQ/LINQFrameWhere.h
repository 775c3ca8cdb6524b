// The query page of the "Restriction Operators": the restrictions: one
// condition over a reference, and two joined by and.
// The selector picks the query; each is built and run in the method named
// by its piece name, whose source the page shows.
#pragma once

#include "LINQFrame.h"

namespace Demo {

class TFrameLINQWhere : public TFrameLINQ {
  SYS_CLASS(TFrameLINQWhere, TFrameLINQ)
 public:
  using inherited::inherited;

  void ExecuteQuery(int Selector, Sys::String& PieceName, TQueryResult& Result) override;

  // The queries, in selector order.
  TQueryResult WhereSimple();
  TQueryResult WhereComplex();
};

}  // namespace Demo
