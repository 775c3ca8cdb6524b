// The query page of the "Projection Operators": the projections: whole
// departments, chosen columns, columns over a reference and over a
// collection.
// The selector picks the query; each is built and run in the method named
// by its piece name, whose source the page shows.
#pragma once

#include "LINQFrame.h"

namespace Demo {

class TFrameLINQSelect : public TFrameLINQ {
  SYS_CLASS(TFrameLINQSelect, TFrameLINQ)
 public:
  using inherited::inherited;

  void ExecuteQuery(int Selector, Sys::String& PieceName, TQueryResult& Result) override;

  // The queries, in selector order.
  TQueryResult SelectSimple();
  TQueryResult SelectComplex();
  TQueryResult SelectFiltered();
  TQueryResult SelectMany();
};

}  // namespace Demo
