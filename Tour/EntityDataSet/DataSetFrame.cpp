// The entity data set pages' base: their source folder, and their data sets
// closed before the contexts go.
#include "DataSetFrame.h"

namespace Demo {

TDataSetFrame::~TDataSetFrame() { ReleaseEntityDataSets(); }

Sys::String TDataSetFrame::GetUnitFolder() const { return u"EntityDataSet"; }

void TDataSetFrame::Initialize() { inherited::Initialize(); }

void TDataSetFrame::Finalize() {
  ReleaseEntityDataSets();
  inherited::Finalize();
}

}  // namespace Demo
