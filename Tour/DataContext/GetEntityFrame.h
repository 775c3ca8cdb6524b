// The family page "Get Single Entity": reading one department by key value,
// condition text, expression, primary key and query. It owns the form
// (GetEntityFrame.ui) and one click handler per button, which only shows the
// handler's source piece; each variant (M, G, E, O) shows its buttons,
// overrides their handlers to run its calls and show the result in mmResult,
// then calls this class's handler.
#pragma once

#include "DataContextFrame.h"
#include "ui_GetEntityFrame.h"

namespace Demo {

class TGetEntityFrame : public TDataContextFrame {
  SYS_CLASS(TGetEntityFrame, TDataContextFrame)
 public:
  explicit TGetEntityFrame(Sys::TComponent* AOwner);

  virtual void btGetEntityByIDClick(QObject* Sender);
  virtual void btGetEntityByConditionClick(QObject* Sender);
  virtual void btGetEntityByExpressionClick(QObject* Sender);
  virtual void btGetEntityByPKClick(QObject* Sender);
  virtual void btGetEntityByLinqClick(QObject* Sender);
  virtual void btGetGEntityByIDClick(QObject* Sender);
  virtual void btGetGEntityByConditionClick(QObject* Sender);
  virtual void btGetGEntityByExpressionClick(QObject* Sender);
  virtual void btGetGEntityByPKClick(QObject* Sender);
  virtual void btGetGEntityByLinqClick(QObject* Sender);

  Ui::GetEntityFrame Form;
};

}  // namespace Demo
