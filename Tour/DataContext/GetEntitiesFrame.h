// The family page "Get Entity Collection": reading employees as a collection
// by condition text, expression, key and query. It owns the form
// (GetEntitiesFrame.ui) and one click handler per button, which only shows
// the handler's source piece; each variant (M, G, E, O) shows its buttons,
// overrides their handlers to run its calls and show the result in mmResult,
// then calls this class's handler.
#pragma once

#include "DataContextFrame.h"
#include "ui_GetEntitiesFrame.h"

namespace Demo {

class TGetEntitiesFrame : public TDataContextFrame {
  SYS_CLASS(TGetEntitiesFrame, TDataContextFrame)
 public:
  explicit TGetEntitiesFrame(Sys::TComponent* AOwner);

  virtual void btGetCollectionByConditionClick(QObject* Sender);
  virtual void btGetCollectionByExpressionClick(QObject* Sender);
  virtual void btGetCollectionByKeyClick(QObject* Sender);
  virtual void btGetGCollectionByConditionClick(QObject* Sender);
  virtual void btGetGCollectionByExpressionClick(QObject* Sender);
  virtual void btGetGCollectionByKeyClick(QObject* Sender);
  virtual void btGetCollectionByLinqClick(QObject* Sender);

  Ui::GetEntitiesFrame Form;
};

}  // namespace Demo
