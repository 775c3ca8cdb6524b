// A linked store for the tests of the memory data set, which makes its
// records itself at every open (TFilledStore).
#pragma once

#include <functional>
#include <vector>

#include "Ferrin.Common.VexMemData.h"
#include "VexMemDataTestStore.h"

namespace TestSupport {

// A linked store that lays out its fields from a table and fills Rows
// records at every open (through Fill), as a store reading its source would.
class TFilledStore : public Ferrin::TVexMemData {
  SYS_CLASS(TFilledStore, Ferrin::TVexMemData)
 public:
  std::vector<TTestField> FieldList;
  std::vector<std::function<void(Ferrin::TFieldDesc*)>> FieldSetup;
  int Rows = 0;
  std::function<void(Ferrin::TData*, void*, int)> Fill;

 protected:
  void InternalInitFields() override {
    TestSupport::AddTestFields(this, FieldList);
    for (std::size_t i = 0; i < FieldSetup.size() && i < FieldList.size(); ++i)
      if (FieldSetup[i]) FieldSetup[i](Fields()->Items(static_cast<int>(i)));
  }
  void InternalOpen(bool Flag) override {
    inherited::InternalOpen(Flag);
    if (Fields()->Count() == 0) InitFields();
    if (!Fill) return;
    void* buf = AllocRecBuf();
    for (int i = 0; i < Rows; ++i) {
      InitRecord(buf);
      CreateComplexFields(buf, true);
      Fill(this, buf, i);
      SetToEnd();
      AddRecord(buf);
    }
    FreeRecBuf(buf);
    SetToBegin();
  }
};

}  // namespace TestSupport
