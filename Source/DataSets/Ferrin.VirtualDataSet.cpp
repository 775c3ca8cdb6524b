// The virtual data set: its record store (a current record number, field
// descriptors made from the owner's field definitions, records filled
// through the owner), the data set's cursor and record buffers, and the
// updater and service that hand posts, deletes and cancels to the owner.
#include "Ferrin.VirtualDataSet.h"

#include <algorithm>
#include <cstring>
#include <source_location>
#include <vector>

#include "Data.DB.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"

namespace Ferrin {

namespace Detail::VirtualDataSet {

// Source name of the unit's assertions.
inline constexpr const char* Unit = "VirtualDataSet";

inline constexpr const char16_t* SAssertionFailure = u"Assertion failure";
inline constexpr const char16_t* SNoOwner = u"The virtual data set's store has no owner";
inline constexpr const char16_t* SNotVirtualStore = u"The store of a virtual data set must be a TCustomVirtualDataSetData";
inline constexpr const char16_t* SNotVirtualDataSet = u"The updater's data set must be a TFRCustomVirtualDataSet";
inline constexpr const char16_t* SUnsupportedFieldType =
    u"Field type is not supported by TVirtualDataSet. \rValid types is String, WideString, Smallint, Integer, Word, "
    u"Boolean, Largeint, Float, ftSingle, ftExtended, Currency, Date, Time, DateTime, SQLTimeStamp, Blob, Memo, Guid, "
    u"Bcd, FmtBcd, Bytes, VarBytes, Variant";

// The unit's assertion: always on, reporting "VirtualDataSet" and the
// caller's line.
inline void Check(bool cond, const char16_t* text = SAssertionFailure,
                  std::source_location where = std::source_location::current()) {
  if (!cond) Sys::AssertFailed(Sys::String(text), Unit, static_cast<int>(where.line()));
}

// A field definition (or a persistent field) as the store reads it: size
// S, precision P and scale Z.
struct TFieldShape {
  Sys::String Name;
  Data::TFieldType FieldType;
  int Size;
  int Precision;
  int Scale;
  bool Required;
  bool Fixed;
};

// The store code, length and scale of a field of the shape; False for a
// type the virtual data set does not show. Narrowing codes only where every
// value of the precision fits: a small integer of up to two digits in the
// 8-bit code; a large integer never narrows (only a LongWord is unsigned
// 32-bit, by its own code).
bool DescribeField(const TFieldShape& Shape, StoreDataType& Code, int& Length, int& Scale) {
  using Data::TFieldType;
  const int S = Shape.Size, P = Shape.Precision;
  Code = static_cast<StoreDataType>(TFieldTypeMap::Instance()->GetDataType(Shape.FieldType, sdtUnknown));
  Length = 0;
  Scale = 0;
  if (Shape.FieldType == Data::ftStoreTimeStampOffset) {
    Length = P;
    return true;
  }
  switch (Shape.FieldType) {
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftGuid:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes: Length = S; return true;
    case TFieldType::ftSmallint:
    case TFieldType::ftShortint:
      if (P != 0 && P <= 4) Length = P;
      if (P != 0 && P <= 2) Code = sdtShortInt;
      return true;
    case TFieldType::ftByte:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean:
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftCurrency:
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo:
    case TFieldType::ftVariant: return true;
    case TFieldType::ftLargeint:
    case TFieldType::ftLongWord:
      if (P != 0 && P <= 10) Length = P;
      return true;
    case TFieldType::ftFloat:
    case TFieldType::ftSingle:
    case TFieldType::ftExtended:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp:
    case TFieldType::ftTimeStampOffset: Length = P; return true;
    case TFieldType::ftBCD:
    case TFieldType::ftFMTBcd:
      Length = P;
      Scale = Shape.Scale;
      return true;
    default: return false;
  }
}

// Whether the reference slot of a complex field in RecBuf holds nothing.
bool SlotEmpty(const void* RecBuf, const TFieldDesc* Field) {
  void* ref;
  std::memcpy(&ref, static_cast<const uint8_t*>(RecBuf) + Field->DataOffset(), sizeof ref);
  return ref == nullptr;
}

}  // namespace Detail::VirtualDataSet

namespace VDS = Detail::VirtualDataSet;

// ------------------------------------------------------------------ store

int32_t TCustomVirtualDataSetData::GetBufferSize(TDataClass Self, StoreDataType DataType, int32_t DataLen) {
  if (DataType == sdtFMTBCD && DataLen >= 34) return DataLen + 2;
  return TData::GetBufferSize(Self, DataType, DataLen);
}

TFRCustomVirtualDataSet* TCustomVirtualDataSetData::CheckedOwner() const {
  VDS::Check(FOwner != nullptr, VDS::SNoOwner);
  return FOwner;
}

int32_t TCustomVirtualDataSetData::GetItemCount() {
  int count = 0;
  CheckedOwner()->ReadRecordCount(count);
  return count;
}

void TCustomVirtualDataSetData::SetRecordNoImpl(int32_t Value) { SetPosition(Value, GetItemCount()); }

void TCustomVirtualDataSetData::SetPosition(int32_t Value, int32_t Count) {
  FRecordNo = Value;
  // The owner holds the records and may have some later: without records
  // the cursor stands before the first and after the last at once, so that
  // a step forward reads the first one and a step back the last one as
  // soon as there are some.
  FBOF = Value <= 0 || Count == 0;
  FEOF = Value > Count || Count == 0;
}

void TCustomVirtualDataSetData::InitData() {
  TData::InitData();
  FRecordNo = 0;
}

void TCustomVirtualDataSetData::InternalOpen(bool Flag) {
  InitFields();
  TData::InternalOpen(Flag);
  SetPosition(0, GetItemCount());
}

void TCustomVirtualDataSetData::InternalInitFields() {
  TFRCustomVirtualDataSet* owner = CheckedOwner();
  int dataFields = 0;
  for (Data::TField* f : *owner->Fields())
    if (f->FieldKind() == Data::TFieldKind::fkData) ++dataFields;
  std::vector<VDS::TFieldShape> shapes;
  Data::TFieldDefs* defs = owner->FieldDefs();
  if (owner->DefaultFields() || defs->Count() >= dataFields) {
    for (int i = 0; i < defs->Count(); ++i) {
      Data::TFieldDef* def = defs->Items(i);
      shapes.push_back({def->Name(), def->DataType(), def->Size(), def->Precision(), def->Size(), def->Required(),
                        def->Attributes().Contains(Data::TFieldAttribute::faFixed)});
    }
  } else {
    for (Data::TField* f : *owner->Fields())
      if (f->FieldKind() == Data::TFieldKind::fkData)
        shapes.push_back({f->FieldName(), f->DataType(), f->Size(), 0, 0, false, false});
  }
  for (const VDS::TFieldShape& shape : shapes) {
    TFieldDesc* desc = CreateFieldDesc();
    try {
      StoreDataType code;
      int length, scale;
      if (!VDS::DescribeField(shape, code, length, scale)) Data::DatabaseError(VDS::SUnsupportedFieldType);
      desc->SetFieldNo(static_cast<uint16_t>(FFields->Count() + 1));
      desc->SetName(shape.Name);
      desc->SetDataType(code);
      desc->SetLength(static_cast<uint16_t>(length));
      desc->SetScale(static_cast<uint16_t>(scale));
      desc->SetSize(Class()->GetBufferSize(code, length));
      desc->SetRequired(shape.Required);
      desc->SetFixed(shape.Fixed);
    } catch (...) {
      desc->Free();
      throw;
    }
    FFields->Add(desc);
  }
}

void TCustomVirtualDataSetData::SetToBegin() {
  FRecordNo = 0;
  FBOF = true;
  FEOF = GetItemCount() == 0;
}

void TCustomVirtualDataSetData::SetToEnd() {
  FRecordNo = 0;
  FEOF = true;
  FBOF = GetItemCount() == 0;
}

// A step asks the owner for the count once: the new number is checked
// against it and the record read without asking again. After the last
// record a step forward stays there, before the first a step back; from a
// cursor set while there were no records (both at once) either step reads
// the record at its end of the ones there are now.
void TCustomVirtualDataSetData::GetNextRecord(void* RecBuf) {
  if (Eof() && !Bof()) return;
  const int32_t count = GetItemCount();
  const int32_t next = Bof() ? 1 : FRecordNo + 1;
  SetPosition(count == 0 ? 0 : std::min(next, count + 1), count);
  if (!Eof() && RecBuf) ReadRecord(RecBuf, ItemNo());
}

void TCustomVirtualDataSetData::GetPriorRecord(void* RecBuf) {
  if (Bof() && !Eof()) return;
  const int32_t count = GetItemCount();
  SetPosition(!Eof() && FRecordNo > 0 && FRecordNo <= count ? FRecordNo - 1 : count, count);
  if (!Bof() && RecBuf) ReadRecord(RecBuf, ItemNo());
}

void TCustomVirtualDataSetData::GetRecord(void* RecBuf) { FillRecord(RecBuf, ItemNo()); }

void TCustomVirtualDataSetData::FillRecord(void* RecBuf, int32_t RecNo) {
  if (Bof() || Eof() || RecNo < 1 || RecNo > GetItemCount()) return;
  ReadRecord(RecBuf, RecNo);
}

void TCustomVirtualDataSetData::ReadRecord(void* RecBuf, int32_t RecNo) {
  TFRCustomVirtualDataSet* owner = CheckedOwner();
  Sys::Variant value;
  for (int i = 0; i < FFields->Count(); ++i) {
    TFieldDesc* field = FFields->Items(i);
    if (field->FieldDescKind() == TFieldDescKind::fdkCalculated) continue;
    value = Sys::Variant();
    owner->ReadFieldValue(field, RecNo, value);
    PutReadValue(RecBuf, field, value);
  }
}

void TCustomVirtualDataSetData::PutReadValue(void* RecBuf, TFieldDesc* Field, const Sys::Variant& Value) {
  if (Field->IsComplex() && VDS::SlotEmpty(RecBuf, Field)) CreateComplexField(RecBuf, Field);
  PutFieldAsVariant(Field, RecBuf, Value, true);
}

void TCustomVirtualDataSetData::InsertRecord(void* /*RecBuf*/) { DoAppend(); }

void TCustomVirtualDataSetData::AppendRecord(void* /*RecBuf*/) {
  SetToEnd();
  DoAppend();
}

void TCustomVirtualDataSetData::UpdateRecord(void* /*RecBuf*/) {
  VDS::Check(FRecordNo >= 1 && FRecordNo <= GetItemCount());
  DoUpdate();
}

void TCustomVirtualDataSetData::PostRecord(void* RecBuf) { UpdateRecord(RecBuf); }

void TCustomVirtualDataSetData::DeleteRecord() {
  VDS::Check(FRecordNo >= 1 && FRecordNo <= GetItemCount());
  DoDelete();
  const int32_t count = GetItemCount();
  if (FRecordNo > count) SetRecordNoImpl(count);
}

// --------------------------------------------------------------- data set

TFRCustomVirtualDataSet::TFRCustomVirtualDataSet(Sys::TComponent* AOwner) : TFRMemDataSet(AOwner) {}

void TFRCustomVirtualDataSet::AfterConstruction() {
  inherited::AfterConstruction();
  CreateRecordSet();
}

void TFRCustomVirtualDataSet::CreateRecordSet() { SetRecordSet(Sys::Make<TCustomVirtualDataSetData>()); }

void TFRCustomVirtualDataSet::SetRecordSet(TData* Value) {
  auto* store = dynamic_cast<TCustomVirtualDataSetData*>(Value);
  VDS::Check(!Value || store, VDS::SNotVirtualStore);
  if (auto* old = dynamic_cast<TCustomVirtualDataSetData*>(Data); old && old != store) old->SetOwner(nullptr);
  inherited::SetRecordSet(Value);
  if (store) store->SetOwner(this);
}

TDataSetServiceClass TFRCustomVirtualDataSet::GetDataSetServiceClass() const {
  return TVirtualDataSetService::StaticMeta();
}

bool TFRCustomVirtualDataSet::GetCanModify() const { return Active() && !FReadOnly; }

void TFRCustomVirtualDataSet::InternalOpen() {
  // Every write reaches the owner through the service's updater, also when
  // no default field has asked for the service yet.
  DataSetService();
  inherited::InternalOpen();
  FIsCursorOpen = true;
}

void TFRCustomVirtualDataSet::InternalClose() {
  try {
    inherited::InternalClose();
  } catch (...) {
    FIsCursorOpen = false;
    throw;
  }
  FIsCursorOpen = false;
}

Data::TRecordBuffer TFRCustomVirtualDataSet::AllocRecordBuffer() {
  Data::TRecordBuffer buffer = inherited::AllocRecordBuffer();
  std::memset(buffer, 0, static_cast<std::size_t>(FRecBufSize));
  return buffer;
}

void TFRCustomVirtualDataSet::FreeRecordBuffer(Data::TRecordBuffer& Buffer) {
  // The old-values copy of a deferred post owns its heap values and
  // variants (released when the deferred post ends) but only borrows the
  // active record's blobs.
  if (Buffer && Data) Data->FreeComplexFields(Buffer, Buffer != FOldDeferredPostBuf);
  inherited::FreeRecordBuffer(Buffer);
}

void TFRCustomVirtualDataSet::InternalInitRecord(Data::TRecordBuffer Buffer) {
  Data->FreeComplexFields(Buffer, true);
  inherited::InternalInitRecord(Buffer);
}

void TFRCustomVirtualDataSet::RecordAfterCancel(int&) {}

void TFRCustomVirtualDataSet::InternalCancel() {
  inherited::InternalCancel();
  if (auto* updater = dynamic_cast<TVirtualDataSetUpdater*>(DataSetService()->Updater())) updater->PerformCancel();
}

// ------------------------------------------------------ updater, service

TFRCustomVirtualDataSet* TVirtualDataSetUpdater::VirtualDataSet() const {
  auto* dataSet = dynamic_cast<TFRCustomVirtualDataSet*>(FDataSet);
  VDS::Check(dataSet != nullptr, VDS::SNotVirtualDataSet);
  return dataSet;
}

TCustomVirtualDataSetData* TVirtualDataSetUpdater::VirtualData() const { return VirtualDataSet()->VirtualData(); }

bool TVirtualDataSetUpdater::PerformAppend() {
  TCustomVirtualDataSetData* store = VirtualData();
  int recNo = store->RecordNo() <= 0 ? store->GetItemCount() + 1 : store->ItemNo();
  VirtualDataSet()->PostInsert(recNo);
  store->SetItemNo(recNo);
  return true;
}

void TVirtualDataSetUpdater::AskOwner(int Asked, void (TFRCustomVirtualDataSet::*Request)(int&)) {
  int recNo = Asked;
  (VirtualDataSet()->*Request)(recNo);
  if (Asked >= 1 || recNo != Asked) VirtualData()->SetItemNo(recNo);
}

bool TVirtualDataSetUpdater::PerformUpdate() {
  AskOwner(VirtualData()->ItemNo(), &TFRCustomVirtualDataSet::PostUpdate);
  return true;
}

bool TVirtualDataSetUpdater::PerformDelete() {
  VirtualDataSet()->PostDelete(VirtualData()->ItemNo());
  return true;
}

bool TVirtualDataSetUpdater::PerformCancel() {
  // The owner is told first, as of a delete; the record to show is asked
  // apart, so that an owner that only cancels keeps the record.
  const int asked = VirtualData()->ItemNo();
  VirtualDataSet()->PostCancel(asked);
  AskOwner(asked, &TFRCustomVirtualDataSet::RecordAfterCancel);
  return true;
}

void TVirtualDataSetService::NewUpdater() { AssignUpdater(TVirtualDataSetUpdater::StaticMeta()->Create(this)); }

}  // namespace Ferrin
