// A linked store for the tests of the memory data set, which makes its
// records itself at every open (TFilledStore).
#pragma once

#include <functional>
#include <vector>

#include "Ferrin.Common.VexMemData.h"
#include "Sys.Exceptions.h"
#include "VexMemDataTestStore.h"

namespace TestSupport {

// A linked store that lays out its fields from a table and fills Rows
// records at every open (through Fill), as a store reading its source
// would: as unmodified records, also under cached updates. With FailOpen
// the source is unavailable and opening fails.
class TFilledStore : public Ferrin::TVexMemData {
  SYS_CLASS(TFilledStore, Ferrin::TVexMemData)
 public:
  std::vector<TTestField> FieldList;
  std::vector<std::function<void(Ferrin::TFieldDesc*)>> FieldSetup;
  int Rows = 0;
  std::function<void(Ferrin::TData*, void*, int)> Fill;
  bool FailOpen = false;

 protected:
  void InternalInitFields() override {
    TestSupport::AddTestFields(this, FieldList);
    for (std::size_t i = 0; i < FieldSetup.size() && i < FieldList.size(); ++i)
      if (FieldSetup[i]) FieldSetup[i](Fields()->Items(static_cast<int>(i)));
  }
  void InternalOpen(bool Flag) override {
    if (FailOpen) throw Sys::Exception(u"source unavailable");
    inherited::InternalOpen(Flag);
    if (Fields()->Count() == 0) InitFields();
    if (!Fill) return;
    const bool local = LocalUpdate();
    SetLocalUpdate(true);
    void* buf = AllocRecBuf();
    for (int i = 0; i < Rows; ++i) {
      InitRecord(buf);
      CreateComplexFields(buf, true);
      Fill(this, buf, i);
      SetToEnd();
      AddRecord(buf);
    }
    FreeRecBuf(buf);
    SetLocalUpdate(local);
    SetToBegin();
  }
};

}  // namespace TestSupport
