// The memory data set's editing: insert, edit, add, delete, post and
// cancel against the store, the deferred post, the default expressions of a
// new record, the update status of the active record, and the updater's
// append, update and delete handlers the store calls when it writes
// through.
#include "Data.DB.h"
#include "Ferrin.Common.DataSet.Private.h"
#include "Ferrin.Common.DataSet.h"
#include "Sys.Exceptions.h"

#include <cstring>

namespace Ferrin {

namespace DataSetDetail = Detail::DataSet;

namespace Detail::DataSet {

// A text that begins with a single quote loses its enclosing quotes and
// its doubled quotes become single; an unterminated one stays as it is.
Sys::String DequotedExpression(const Sys::String& Text) {
  const std::u16string_view s = Text.View();
  if (s.empty() || s[0] != u'\'') return Text;
  std::u16string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] != u'\'') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == u'\'') {
      out.push_back(u'\'');
      ++i;
      continue;
    }
    return Sys::String(out);
  }
  return Text;
}

}  // namespace Detail::DataSet

// ------------------------------------------------------------------ editing

void TFRMemDataSet::InternalInsert() {
  DataSetDetail::Check(Data != nullptr);
  EndDeferredPost();
  FInInserting = true;
}

void TFRMemDataSet::InternalEdit() {
  DataSetDetail::Check(Data != nullptr);
  EndDeferredPost();
  // The active buffer owns the values it holds from here on.
  Data->EditRecord(ActiveBuffer());
  FInEditing = true;
}

void TFRMemDataSet::InternalAddRecord(Data::TRecordBuffer Buffer, bool Append) {
  DataSetDetail::Check(Data != nullptr);
  if (Append)
    Data->AppendRecord(Buffer);
  else
    Data->InsertRecord(Buffer);
}

void TFRMemDataSet::InternalDelete() {
  DataSetDetail::Check(Data != nullptr);
  if (!IsModifiable()) Data::DatabaseError(Data::Msg::SDataSetReadOnly, Name());
  // A record deleted while it is edited drops the edit. Its blobs are shared
  // with the stored record: under cached updates the record stays (a cancel
  // brings it back), so they go back to the stored values first.
  const bool dropsEdit = FInEditing && State() == Data::TDataSetState::dsEdit;
  if (dropsEdit && Data->CachedUpdates() && Data->HasBlobFields()) {
    TFieldDescs* descs = Data->Fields();
    for (int i = 0; i < descs->Count(); ++i) {
      TFieldDesc* desc = descs->Items(i);
      if (!desc->IsBlob() || desc->FieldDescKind() != TFieldDescKind::fdkData) continue;
      if (TBlob* blob = Data->GetBlob(desc, ActiveBuffer())) blob->Cancel();
    }
  }
  Data->DeleteRecord();
  // The edit buffer owns its heap texts and variants (the stored record
  // took copies when the edit began): nothing else releases them. A delete
  // the store refused leaves the edit open, and its cancel releases them.
  if (dropsEdit && Data->HasComplexFields()) Data->FreeComplexFields(ActiveBuffer(), false);
  // A deferred post's old values belong to the record just deleted.
  EndDeferredPost();
  FInInserting = false;
  FInEditing = false;
}

void TFRMemDataSet::InternalPost() {
  if (State() == Data::TDataSetState::dsBrowse || !(FInInserting || FInEditing)) return;
  DataSetDetail::Check(Data != nullptr);
  inherited::InternalPost();
  Data::TRecordBuffer buffer = ActiveBuffer();
  Data->CheckConstraints(buffer, Data->Constraints());
  Data->CheckConstraints(buffer, Data->FieldConstraints());
  if (Data->HasBlobFields()) {
    TFieldDescs* descs = Data->Fields();
    for (int i = 0; i < descs->Count(); ++i) {
      TFieldDesc* desc = descs->Items(i);
      if (!desc->IsBlob() || desc->FieldDescKind() != TFieldDescKind::fdkData) continue;
      if (TBlob* blob = Data->GetBlob(desc, buffer); blob && blob->CanRollback()) Data->SetChanged(desc, buffer, true);
    }
  }
  if (State() == Data::TDataSetState::dsEdit)
    Data->PostRecord(buffer);
  else
    Data->InsertRecord(buffer);
  EndDeferredPost();
  FInInserting = false;
  FInEditing = false;
}

void TFRMemDataSet::Post() {
  const bool keyEntry = State() == Data::TDataSetState::dsSetKey;
  inherited::Post();
  if (keyEntry) EndKeyEntry();
}

void TFRMemDataSet::InternalCancel() {
  EndDeferredPost();
  const bool inserting = FInInserting, editing = FInEditing;
  FInInserting = false;
  FInEditing = false;
  if (!Data) return;
  // An edited record's blobs are shared with the stored record and roll
  // back; a new record's values are its own, blobs included.
  if (State() == Data::TDataSetState::dsEdit) {
    if (editing) Data->CancelRecord(ActiveBuffer());
  } else if (State() == Data::TDataSetState::dsInsert && inserting && Data->HasComplexFields()) {
    Data->FreeComplexFields(ActiveBuffer(), true);
  }
}

void TFRMemDataSet::Cancel() {
  if (!Data) return;
  const Data::TDataSetState state = State();
  // A cancelled key entry leaves the range as it was.
  if (state == Data::TDataSetState::dsSetKey) {
    EndKeyEntry();
    return;
  }
  const bool keep = (state == Data::TDataSetState::dsEdit || state == Data::TDataSetState::dsInsert) &&
                    Data->HasComplexFields() && ActiveBuffer();
  if (!keep) {
    inherited::Cancel();
    return;
  }
  // The values stay alive while the cancel's events run; a store refreshed
  // meanwhile has released them with its records.
  Data::TRecordBuffer copy = AllocRecordBuffer();
  std::memcpy(copy, ActiveBuffer(), static_cast<std::size_t>(FRecBufSize));
  Data->AddRefComplexFields(copy, false);
  auto* linked = dynamic_cast<TVexMemData*>(Data);
  const int32_t iteration = linked ? linked->GetRefreshIteration() : 0;
  DataSetDetail::TryFinally([&] { inherited::Cancel(); },
                    [&] {
                      if (Data && (!linked || linked->GetRefreshIteration() == iteration))
                        Data->FreeComplexFields(copy, true);
                      FreeRecordBuffer(copy);
                    });
}

// ------------------------------------------------------------ deferred post

void TFRMemDataSet::DeferredPost() {
  if (FCachedUpdates) return;
  UpdateRecord();
  if (State() != Data::TDataSetState::dsEdit && State() != Data::TDataSetState::dsInsert) return;
  DataEvent(Data::TDataEvent::deCheckBrowseMode, 0);
  CheckRequiredFields();
  UpdateCursorPos();
  PerformDeferredPost();
  Data::TRecordBuffer active = ActiveBuffer();
  if (!FOldDeferredPostBuf)
    FOldDeferredPostBuf = AllocRecordBuffer();
  else
    Data->FreeComplexFields(FOldDeferredPostBuf, false);
  // The copy owns its heap values and variants; its blobs are the
  // record's.
  std::memcpy(FOldDeferredPostBuf, active, static_cast<std::size_t>(FRecBufSize));
  Data->CreateComplexFields(FOldDeferredPostBuf, false);
  Data->CopyComplexFields(active, FOldDeferredPostBuf, false);
  FInDeferredPost = true;
}

void TFRMemDataSet::PerformDeferredPost() {
  DataSetDetail::Check(Data != nullptr);
  if (State() == Data::TDataSetState::dsEdit) {
    if (Data->OnUpdate) Data->OnUpdate();
  } else if (Data->OnAppend) {
    Data->OnAppend();
  }
}

void TFRMemDataSet::EndDeferredPost() {
  FInDeferredPost = false;
  if (!FOldDeferredPostBuf) return;
  if (Data) Data->FreeComplexFields(FOldDeferredPostBuf, false);
  FreeRecordBuffer(FOldDeferredPostBuf);
}

// ------------------------------------------------------------ a new record

void TFRMemDataSet::DoOnNewRecord() {
  try {
    SetDefaultExpressionValues();
    inherited::DoOnNewRecord();
    CopyMasterValues();
  } catch (...) {
    InternalCancel();
    throw;
  }
}

void TFRMemDataSet::SetDefaultExpressionValues() {
  FInSettingDefaultExpressionValues = true;
  DataSetDetail::TryFinally(
      [&] {
        // A calculated or internally calculated field's default expression
        // is its formula, not a value.
        for (Data::TField* f : *Fields()) {
          const Data::TFieldKind kind = f->FieldKind();
          if (kind == Data::TFieldKind::fkCalculated || kind == Data::TFieldKind::fkInternalCalc) continue;
          if (!f->DefaultExpression().IsEmpty()) f->SetAsString(DataSetDetail::DequotedExpression(f->DefaultExpression()));
        }
      },
      [&] { FInSettingDefaultExpressionValues = false; });
}

Data::TUpdateStatus TFRMemDataSet::UpdateStatus() {
  if (!FCachedUpdates || IsEmpty()) return Data::TUpdateStatus::usUnmodified;
  Data::TRecordBuffer buffer = State() == Data::TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (!buffer) return Data::TUpdateStatus::usUnmodified;
  return static_cast<Data::TUpdateStatus>(RecInfo(buffer)->UpdateStatus);
}

// ------------------------------------------------- the updater's handlers

void TFRMemDataSet::KeepModified(const std::function<void()>& Handling) {
  const bool modified = Modified();
  DataSetDetail::TryFinally(Handling, [&] { SetModified(modified); });
}

// A record written through after a deferred post of it is updated, not
// inserted a second time.
void TFRMemDataSet::StoreAppended() {
  TDataSetUpdater* updater = Updater();
  if (!updater || FLocalUpdate) return;
  KeepModified([&] {
    if (FInDeferredPost)
      updater->PerformUpdate();
    else
      updater->PerformAppend();
  });
}

void TFRMemDataSet::StoreDeleted() {
  TDataSetUpdater* updater = Updater();
  if (!updater || FLocalUpdate) return;
  KeepModified([&] { updater->PerformDelete(); });
}

void TFRMemDataSet::StoreUpdated() {
  TDataSetUpdater* updater = Updater();
  if (!updater || FLocalUpdate) return;
  KeepModified([&] { updater->PerformUpdate(); });
}

// ------------------------------------------------------- local constraints

void TFRMemDataSet::CreateConstraints() {
  if (!Data || !Data->Active() || Data->Cloned()) return;
  TKSObjectList* records = Data->Constraints();
  records->Clear();
  for (const Data::TCheckConstraint& c : Constraints())
    if (!c.CustomConstraint.IsEmpty())
      records->Add(Sys::Make<TConstraint>(Data, c.CustomConstraint, c.ErrorMessage, true));
  // No descriptor may keep a constraint the list frees.
  TFieldDescs* descs = Data->Fields();
  for (int i = 0; i < descs->Count(); ++i) descs->Items(i)->SetCustomConstraint(nullptr);
  TKSObjectList* fields = Data->FieldConstraints();
  fields->Clear();
  for (Data::TField* f : *Fields()) {
    if (f->FieldNo() < 1 || f->FieldNo() > descs->Count() || f->CustomConstraint().IsEmpty()) continue;
    TFieldDesc* desc = descs->Items(f->FieldNo() - 1);
    auto* constraint = Sys::Make<TFieldConstraint>(Data, f->CustomConstraint(), f->ConstraintErrorMessage(), desc, true);
    fields->Add(constraint);
    desc->SetCustomConstraint(constraint);
  }
}

}  // namespace Ferrin
