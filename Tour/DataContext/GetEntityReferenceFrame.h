// The family page "Get Entity By Reference": reading the department an
// employee refers to. It owns the form (GetEntityReferenceFrame.ui) and one
// click handler per button, which only shows the handler's source piece;
// each variant (M, G, E, O) shows its buttons, overrides their handlers to
// run its calls and show the result in mmResult, then calls this class's
// handler.
#pragma once

#include "DataContextFrame.h"
#include "ui_GetEntityReferenceFrame.h"

namespace Demo {

namespace GetEntityReferenceFrameMsg {
inline constexpr const char16_t* NoDepartment = u"The employee %d has no department";
}

class TGetEntityReferenceFrame : public TDataContextFrame {
  SYS_CLASS(TGetEntityReferenceFrame, TDataContextFrame)
 public:
  explicit TGetEntityReferenceFrame(Sys::TComponent* AOwner);

  virtual void btGetEntityByReferenceClick(QObject* Sender);
  virtual void btGetProperiesByReferenceClick(QObject* Sender);

  Ui::GetEntityReferenceFrame Form;

 protected:
  // The employee's department; an employee without one raises "The
  // employee %d has no department" rather than reading through nil.
  template <class TDept>
  static TDept* CheckDepartment(TDept* Dept, int32_t Empno) {
    if (!Dept) throw Sys::Exception::CreateFmt(GetEntityReferenceFrameMsg::NoDepartment, Empno);
    return Dept;
  }
};

}  // namespace Demo
