// The memory data set's blobs: the blob of a field in the active record and
// TBlobStream, the stream over it that the data set hands out.
#include <limits>

#include "Ferrin.Common.DataSet.Private.h"
#include "Ferrin.Common.DataSet.h"

namespace Ferrin {

namespace DataSetDetail = Detail::DataSet;

TBlob* TFRMemDataSet::GetBlob(Data::TField* Field) {
  if (!Field || !Active()) return nullptr;
  TFieldDesc* desc = GetFieldDesc(Field);
  if (!desc) return nullptr;
  Data::TRecordBuffer rec = GetActiveRecBuf();
  if (!rec) return nullptr;
  if (!desc->IsBlob()) Data::DatabaseError(DataSetDetail::SFieldNotBlob, Name());
  return Data->GetBlob(desc, rec);
}

TBlob* TFRMemDataSet::GetBlob(const Sys::String& FieldName) {
  DataSetDetail::Check(Data != nullptr);
  return GetBlob(FieldByName(FieldName));
}

Sys::TStream* TFRMemDataSet::CreateBlobStream(Data::TField* Field, Data::TBlobStreamMode Mode) {
  auto* blobField = dynamic_cast<Data::TBlobField*>(Field);
  if (!blobField) Sys::RaiseInvalidCast();
  return Sys::Make<TBlobStream>(blobField, Mode);
}

// ------------------------------------------------------------ TBlobStream

bool TBlobStream::IsEditing(Data::TDataSetState State) noexcept {
  return State == Data::TDataSetState::dsEdit || State == Data::TDataSetState::dsInsert ||
         State == Data::TDataSetState::dsNewValue;
}

TBlobStream::TBlobStream(Data::TBlobField* Field, Data::TBlobStreamMode Mode)
    : FField(Field), FDataSet(dynamic_cast<TFRMemDataSet*>(Field->DataSet())), FMode(Mode) {
  if (!FDataSet) Sys::RaiseInvalidCast();
  FFieldDesc = FDataSet->GetFieldDesc(Field->FieldNo());
  FBuffer = FDataSet->GetActiveRecBuf();
  if (!FBuffer) return;
  if (Mode != Data::TBlobStreamMode::bmRead) {
    if (!Field->Modified()) {
      if (Field->ReadOnly()) Data::DatabaseErrorFmt(Data::Msg::SFieldReadOnly, FDataSet->Name(), Field->DisplayName());
      if (!IsEditing(FDataSet->State())) Data::DatabaseError(Data::Msg::SNotEditing, FDataSet->Name());
    }
  }
  FOpened = true;
  if (Mode == Data::TBlobStreamMode::bmWrite) Truncate();
}

TBlobStream::~TBlobStream() {
  // Modified belongs to the edit the stream wrote in: a stream freed after
  // that edit ended marks nothing.
  if (FOpened && FModified && IsEditing(FDataSet->State())) FField->SetModified(true);
  if (FModified) {
    try {
      FDataSet->DataEvent(Data::TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(FField));
    } catch (...) {
      Sys::HandleApplicationException(FDataSet);
    }
  }
}

bool TBlobStream::TrueUnicode() const { return dynamic_cast<Data::TWideMemoField*>(FField) != nullptr; }

bool TBlobStream::FromRollback() const { return FDataSet->State() == Data::TDataSetState::dsOldValue; }

int64_t TBlobStream::Read(void* Buffer, int64_t Count) {
  if (!FOpened) return 0;
  const int64_t left = FDataSet->Data->GetBlobSize(FFieldDesc, FBuffer, FromRollback(), TrueUnicode()) - FPosition;
  if (Count > left) Count = left;
  if (Count <= 0) return 0;
  const int32_t read = FDataSet->Data->ReadBlob(FFieldDesc, FBuffer, FPosition, static_cast<int32_t>(Count), Buffer,
                                                FromRollback(), TrueUnicode());
  FPosition += read;
  return read;
}

int64_t TBlobStream::Write(const void* Buffer, int64_t Count) {
  if (!FOpened || Count <= 0) return 0;
  // The blob's positions are 32-bit: what would end past them is refused.
  if (Count > std::numeric_limits<int32_t>::max() - FPosition) return 0;
  FDataSet->Data->WriteBlob(FFieldDesc, FBuffer, FPosition, static_cast<int32_t>(Count), Buffer, TrueUnicode());
  FPosition += static_cast<int32_t>(Count);
  FModified = true;
  return Count;
}

// A position before the start, or past what the 32-bit position holds,
// would reach the blob operations as an unsigned offset near 4 GB: such a
// seek is refused the way the runtime's streams refuse one.
int64_t TBlobStream::Seek(int64_t Offset, Sys::TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == Sys::TSeekOrigin::soCurrent) base = FPosition;
  if (Origin == Sys::TSeekOrigin::soEnd) base = Size();
  const int64_t position = base + Offset;
  if (position < 0 || position > std::numeric_limits<int32_t>::max()) return -1;
  FPosition = static_cast<int32_t>(position);
  return FPosition;
}

void TBlobStream::Truncate() {
  if (!FOpened) return;
  FDataSet->Data->TruncateBlob(FFieldDesc, FBuffer, FPosition, TrueUnicode());
  FModified = true;
}

int64_t TBlobStream::Size() {
  if (!FOpened) return 0;
  return FDataSet->Data->GetBlobSize(FFieldDesc, FBuffer, FromRollback(), TrueUnicode());
}

void TBlobStream::SetSize(int64_t NewSize) {
  if (!FOpened || NewSize < 0 || NewSize > std::numeric_limits<int32_t>::max()) return;
  FDataSet->Data->SetBlobSize(FFieldDesc, FBuffer, static_cast<int32_t>(NewSize), FromRollback(), TrueUnicode());
}

}  // namespace Ferrin
