// What the editing tests of the memory data set share: the filled store
// (DataSetTestStore.h), and a data set whose updater writes a line per
// append, update and delete it is asked for, with the record's ID as the
// data set shows it then.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Data.DB.Fields.h"
#include "Ferrin.Common.DataSet.h"
#include "DataSetTestStore.h"
#include "VexMemDataTestStore.h"

namespace TestSupport {

using TRowStore = TFilledStore;

class TLogUpdater : public Ferrin::TDataSetUpdater {
  SYS_CLASS(TLogUpdater, Ferrin::TDataSetUpdater)
 public:
  using inherited::inherited;
  bool PerformAppend() override { return Note("append"); }
  bool PerformUpdate() override { return Note("update"); }
  bool PerformDelete() override { return Note("delete"); }

 private:
  bool Note(const char* What);
};

class TLogService : public Ferrin::TDataSetService {
  SYS_CLASS(TLogService, Ferrin::TDataSetService)
 public:
  using inherited::inherited;
  void NewUpdater() override { AssignUpdater(TLogUpdater::StaticMeta()->Create(this)); }
};

class TLogDataSet : public Ferrin::TFRMemDataSet {
  SYS_CLASS(TLogDataSet, Ferrin::TFRMemDataSet)
 public:
  using inherited::inherited;
  std::vector<std::string> Log;
  // An updater call raises this text (once) when set.
  std::string FailNext;
  bool ReadOnly = false;
  Ferrin::TDataSetServiceClass GetDataSetServiceClass() const override { return TLogService::StaticMeta(); }

 protected:
  bool GetCanModify() const override { return !ReadOnly; }
};

inline bool TLogUpdater::Note(const char* What) {
  auto* ds = static_cast<TLogDataSet*>(FDataSet);
  Data::TField* id = ds->FindField(u"ID");
  ds->Log.push_back(std::string(What) + " " + (id && !id->IsNull() ? id->AsString().ToUtf8() : "-"));
  if (!ds->FailNext.empty()) {
    const std::string text = ds->FailNext;
    ds->FailNext.clear();
    Data::DatabaseError(Sys::Utf8ToString(text));
  }
  return true;
}

}  // namespace TestSupport
