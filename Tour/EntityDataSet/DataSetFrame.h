// The base page of the entity data set demonstrations: the source folder
// "EntityDataSet". Its pages own entity data sets over collections or an
// entity of the page's contexts; those let their sources go before the
// contexts are freed, when the page finishes or is destroyed.
#pragma once

#include "DataContextFrame.h"

namespace Demo {

class TDataSetFrame : public TDataContextFrame {
  SYS_CLASS(TDataSetFrame, TDataContextFrame)
 public:
  using inherited::inherited;
  ~TDataSetFrame() override;

  // "EntityDataSet".
  Sys::String GetUnitFolder() const override;
  void Initialize() override;
  void Finalize() override;
};

}  // namespace Demo
