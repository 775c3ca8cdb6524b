// A linked store of an integer "I", a double "D" and a 20-character text
// "S" that fills Rows records at its open (I = i, D = i / 2, S a text
// whose first letter runs through the alphabet): the records the memory
// data set's benchmarks step through, append to and compare with.
#pragma once

#include "Ferrin.Common.VexMemData.h"

namespace Bench {

class TThreeFieldStore final : public Ferrin::TVexMemData {
  SYS_CLASS(TThreeFieldStore, Ferrin::TVexMemData)
 public:
  static constexpr uint16_t TextLength = 20;
  int Rows = 0;

 protected:
  void InternalInitFields() override {
    const struct {
      const char16_t* Name;
      Ferrin::StoreDataType Type;
      uint16_t Length;
    } fieldTable[] = {{u"I", Ferrin::sdtInteger, 0}, {u"D", Ferrin::sdtFloat, 0}, {u"S", Ferrin::sdtString, TextLength}};
    for (const auto& s : fieldTable) {
      Ferrin::TFieldDesc* f = CreateFieldDesc();
      f->SetName(s.Name);
      f->SetDataType(s.Type);
      f->SetLength(s.Length);
      f->SetFieldNo(static_cast<uint16_t>(Fields()->Count() + 1));
      Fields()->Add(f);
    }
  }
  void InternalOpen(bool Flag) override {
    inherited::InternalOpen(Flag);
    if (Fields()->Count() == 0) InitFields();
    void* buf = AllocRecBuf();
    char text[TextLength + 1] = "abcdefghijklmnopqrst";
    for (int i = 0; i < Rows; ++i) {
      InitRecord(buf);
      const int32_t iv = i;
      const double dv = i * 0.5;
      text[0] = static_cast<char>('a' + i % 26);
      PutField(Fields()->Items(0), buf, &iv, 0, false, false);
      PutField(Fields()->Items(1), buf, &dv, 0, false, false);
      PutField(Fields()->Items(2), buf, text, TextLength, false, false);
      AddRecord(buf);
    }
    FreeRecBuf(buf);
    SetToBegin();
  }
};

}  // namespace Bench
