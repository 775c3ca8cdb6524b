// The memory data set's fields: the type map, field definitions made from
// the store's descriptors, field classes and their compatibility, the
// descriptor of a field, and field reads and writes between the layer's
// native forms and the store's.
#include <cmath>
#include <cstring>

#include "Ferrin.Common.DataSet.Private.h"
#include "Ferrin.Common.DataSet.h"
#include "Sys.DateUtils.h"
#include "Sys.FmtBcd.h"

namespace Ferrin {

namespace DataSetDetail = Detail::DataSet;

// ----------------------------------------------------------------- type map

Data::TFieldType TFieldTypeMap::GetFieldType(StoreDataType DataType) const {
  // Inline and heap variants of a string or var-bytes type share one field type, as do sdtInt64
  // and sdtUInt64. The mapping therefore cannot be undone exactly: sdtUInt64 becomes ftLargeint,
  // and GetDataType turns that back into sdtInt64.
  switch (DataType) {
    case sdtUnknown: return Data::TFieldType::ftUnknown;
    case sdtString:
    case sdtHeapString: return Data::TFieldType::ftString;
    case sdtWideString:
    case sdtHeapWideString: return Data::TFieldType::ftWideString;
    case sdtShortInt: return Data::TFieldType::ftShortint;
    case sdtSmallInt: return Data::TFieldType::ftSmallint;
    case sdtInteger: return Data::TFieldType::ftInteger;
    case sdtInt64:
    case sdtUInt64: return Data::TFieldType::ftLargeint;
    case sdtByte: return Data::TFieldType::ftByte;
    case sdtWord: return Data::TFieldType::ftWord;
    case sdtLongWord: return Data::TFieldType::ftLongWord;
    case sdtSingle: return Data::TFieldType::ftSingle;
    case sdtFloat: return Data::TFieldType::ftFloat;
    case sdtExtended: return Data::TFieldType::ftExtended;
    case sdtCurrency: return Data::TFieldType::ftCurrency;
    case sdtBCD: return Data::TFieldType::ftBCD;
    case sdtFMTBCD: return Data::TFieldType::ftFMTBcd;
    case sdtDate: return Data::TFieldType::ftDate;
    case sdtTime: return Data::TFieldType::ftTime;
    case sdtDateTime: return Data::TFieldType::ftDateTime;
    case sdtSQLTimeStamp: return Data::TFieldType::ftTimeStamp;
    case sdtSQLTimeStampOffset: return Data::ftStoreTimeStampOffset;
    case sdtBoolean: return Data::TFieldType::ftBoolean;
    case sdtBytes: return Data::TFieldType::ftBytes;
    case sdtVarBytes:
    case sdtHeapVarBytes: return Data::TFieldType::ftVarBytes;
    case sdtBlob: return Data::TFieldType::ftBlob;
    case sdtMemo: return Data::TFieldType::ftMemo;
    case sdtWideMemo: return Data::TFieldType::ftWideMemo;
    case sdtVariant: return Data::TFieldType::ftVariant;
    case sdtObject: return Data::TFieldType::ftADT;
    case sdtReference: return Data::TFieldType::ftReference;
    case sdtArray: return Data::TFieldType::ftArray;
    case sdtTable: return Data::TFieldType::ftDataSet;
    case sdtGuid: return Data::TFieldType::ftGuid;
    case sdtCursor: return Data::TFieldType::ftCursor;
    // sdtUnknown has its own case and maps quietly to ftUnknown, so only a value with no case here
    // reaches the check.
    default: DataSetDetail::Check(false, DataSetDetail::SUnknownDataType); return Data::TFieldType::ftUnknown;
  }
}

int32_t TFieldTypeMap::GetDataType(Data::TFieldType FieldType, StoreDataType SubDataType) const {
  // The store's own offset time stamp type is handled ahead of the switch, which names only
  // ftTimeStampOffset; both end as sdtSQLTimeStampOffset.
  if (FieldType == Data::ftStoreTimeStampOffset) return sdtSQLTimeStampOffset;
  int32_t result = sdtUnknown;
  switch (FieldType) {
    case Data::TFieldType::ftString:
    case Data::TFieldType::ftFixedChar: result = sdtString; break;
    case Data::TFieldType::ftWideString:
    case Data::TFieldType::ftFixedWideChar: result = sdtWideString; break;
    case Data::TFieldType::ftShortint: result = sdtShortInt; break;
    case Data::TFieldType::ftSmallint: result = sdtSmallInt; break;
    case Data::TFieldType::ftInteger:
    case Data::TFieldType::ftAutoInc: result = sdtInteger; break;
    case Data::TFieldType::ftLargeint: result = sdtInt64; break;
    case Data::TFieldType::ftByte: result = sdtByte; break;
    case Data::TFieldType::ftWord: result = sdtWord; break;
    case Data::TFieldType::ftLongWord: result = sdtLongWord; break;
    case Data::TFieldType::ftSingle: result = sdtSingle; break;
    case Data::TFieldType::ftFloat: result = sdtFloat; break;
    case Data::TFieldType::ftExtended: result = sdtExtended; break;
    case Data::TFieldType::ftCurrency: result = sdtCurrency; break;
    case Data::TFieldType::ftBCD: result = sdtBCD; break;
    case Data::TFieldType::ftFMTBcd: result = sdtFMTBCD; break;
    case Data::TFieldType::ftDate: result = sdtDate; break;
    case Data::TFieldType::ftTime: result = sdtTime; break;
    case Data::TFieldType::ftDateTime: result = sdtDateTime; break;
    case Data::TFieldType::ftTimeStamp: result = sdtSQLTimeStamp; break;
    case Data::TFieldType::ftTimeStampOffset: result = sdtSQLTimeStampOffset; break;
    case Data::TFieldType::ftBoolean: result = sdtBoolean; break;
    case Data::TFieldType::ftBytes: result = sdtBytes; break;
    case Data::TFieldType::ftVarBytes: result = sdtVarBytes; break;
    case Data::TFieldType::ftBlob:
    case Data::TFieldType::ftGraphic: result = sdtBlob; break;
    case Data::TFieldType::ftMemo:
    case Data::TFieldType::ftFmtMemo: result = sdtMemo; break;
    case Data::TFieldType::ftWideMemo: result = sdtWideMemo; break;
    case Data::TFieldType::ftVariant: result = sdtVariant; break;
    case Data::TFieldType::ftADT: result = sdtObject; break;
    case Data::TFieldType::ftReference: result = sdtReference; break;
    case Data::TFieldType::ftArray: result = sdtArray; break;
    case Data::TFieldType::ftDataSet: result = sdtTable; break;
    case Data::TFieldType::ftGuid: result = sdtGuid; break;
    case Data::TFieldType::ftCursor: result = sdtCursor; break;
    default: result = sdtUnknown; break;
  }
  // A narrower store type may be held in a wider field type, and SubDataType brings it back. For
  // example, ftFloat with sdtSingle gives sdtSingle and ftSmallint with sdtByte gives sdtByte,
  // while ftInteger with sdtByte stays sdtInteger because sdtInteger is not among the results
  // tested.
  if ((result == sdtSmallInt || result == sdtInt64 || result == sdtFloat) &&
      (SubDataType == sdtShortInt || SubDataType == sdtByte || SubDataType == sdtLongWord ||
       SubDataType == sdtSingle))
    result = SubDataType;
  return result;
}

// The one map is built on the first call and lives until the program ends. Callers share it and
// must not delete it.
const TFieldTypeMap* TFieldTypeMap::Instance() {
  static const TFieldTypeMap map;
  return &map;
}

// --------------------------------------------------------- field definitions

Data::TFieldType TFRMemDataSet::GetFieldType(StoreDataType DataType) {
  // The map comes from GetFieldTypeMapClass() and not from TFieldTypeMap::Instance() directly, so
  // whatever map that call returns decides the field types of this data set.
  return GetFieldTypeMapClass()->GetFieldType(DataType);
}

// A string or GUID of length 0 gets size 1, and one of length 20 keeps 20. Byte types keep their
// length even when it is 0, and the remaining types report 0 because their size does not come from
// the length.
int TFRMemDataSet::GetFieldDefSize(Data::TFieldType FieldType, int Length) {
  switch (FieldType) {
    case Data::TFieldType::ftString:
    case Data::TFieldType::ftWideString:
    case Data::TFieldType::ftGuid: return Length == 0 ? 1 : Length;
    case Data::TFieldType::ftBytes:
    case Data::TFieldType::ftVarBytes: return Length;
    default: return 0;
  }
}

// The descriptor's length serves twice, as the size for string and byte types and as the precision
// for numeric ones. For BCD types Size comes back as 0, and CreateFieldDef puts the scale there
// instead.
Data::TFieldType TFRMemDataSet::GetFieldTypeInfo(TFieldDesc* FieldDesc, int& Size, int& Scale, int& Precision) {
  const Data::TFieldType type = GetFieldType(FieldDesc->DataType());
  Size = GetFieldDefSize(type, FieldDesc->Length());
  Precision = FieldDesc->Length();
  Scale = FieldDesc->Scale();
  return type;
}

// The last test compares counts only. When CreateFieldDefs has left out a descriptor the counts
// differ, so the definitions are built again on the next call.
bool TFRMemDataSet::FieldDefsNeedUpdate() {
  return !FieldDefs()->Updated() || Data->FieldListDependsOnParams() ||
         FieldDefs()->Count() != Data->Fields()->Count();
}

void TFRMemDataSet::CreateFieldDefs() {
  DataSetDetail::Check(Data != nullptr);
  if (!FieldDefsNeedUpdate()) return;
  Data::TFieldDefs* defs = FieldDefs();
  // BeginUpdate and EndUpdate must stay paired. CreateFieldDef raises on an unsupported type, so
  // EndUpdate sits in the final step and not after the loop.
  defs->BeginUpdate();
  DataSetDetail::TryFinally(
      [&] {
        defs->Clear();
        TFieldDescs* descs = Data->Fields();
        const int count = std::min(descs->Count(), MaxFieldDefCount());
        for (int i = 0; i < count; ++i) {
          TFieldDesc* desc = descs->Items(i);
          // A hidden object column gets no definition; a hidden column of another type does, and
          // CreateFieldDef marks it faHiddenCol.
          if (desc->Hidden() && desc->IsObject()) continue;
          // Descriptors of other kinds get no definition, so their fields have to be found by name
          // in GetFieldDesc.
          if (desc->FieldDescKind() == TFieldDescKind::fdkData ||
              desc->FieldDescKind() == TFieldDescKind::fdkInternalCalc)
            CreateFieldDef(desc);
        }
      },
      [&] { defs->EndUpdate(); });
  // With no descriptors the flag stays false, so FieldDefsNeedUpdate asks for a new build next
  // time instead of taking the empty list as final.
  defs->SetUpdated(Data->Fields()->Count() > 0);
}

void TFRMemDataSet::CreateFieldDef(TFieldDesc* FieldDesc) {
  int size = 0, scale = 0, precision = 0;
  const Data::TFieldType type = GetFieldTypeInfo(FieldDesc, size, scale, precision);
  // The type is checked before AddFieldDef, so an unsupported column leaves no half-filled
  // definition in the list.
  if (type == Data::TFieldType::ftUnknown) Data::DatabaseError(Data::Msg::SDataTypeNotSupported, Name());
  Data::TFieldDef* def = FieldDefs()->AddFieldDef();
  def->SetName(FieldDesc->Name());
  def->SetDataType(type);
  def->SetSize(size);
  // A required column is enforced by the layer only when local constraints are on; otherwise the
  // definition says nothing is required.
  def->SetRequired(FLocalConstraints && FieldDesc->Required());
  // This number is the link back to the store: GetFieldDesc and GetFieldClass take it as a 1-based
  // index into Data->Fields().
  def->SetFieldNo(FieldDesc->FieldNo());
  // The attributes are read after SetRequired, changed in a local copy and written back once at
  // the end, so whatever the definition already carries is kept.
  Data::TFieldAttributes attributes = def->Attributes();
  if (FieldDesc->ReadOnly()) attributes.Include(Data::TFieldAttribute::faReadonly);
  switch (type) {
    case Data::TFieldType::ftSmallint:
    case Data::TFieldType::ftInteger:
    case Data::TFieldType::ftWord:
    case Data::TFieldType::ftFloat:
    case Data::TFieldType::ftLargeint:
    case Data::TFieldType::ftLongWord:
    case Data::TFieldType::ftShortint:
    case Data::TFieldType::ftByte:
    case Data::TFieldType::ftSingle: def->SetPrecision(precision); break;
    // For BCD types the definition's size means the number of decimals, so it replaces the size
    // set above. A column with length 18 and scale 4 ends with precision 18 and size 4.
    case Data::TFieldType::ftBCD:
    case Data::TFieldType::ftFMTBcd:
      def->SetPrecision(precision);
      def->SetSize(scale);
      break;
    default: break;
  }
  if (FieldDesc->Hidden()) attributes.Include(Data::TFieldAttribute::faHiddenCol);
  if (FieldDesc->Fixed()) attributes.Include(Data::TFieldAttribute::faFixed);
  def->SetAttributes(attributes);
  if (FieldDesc->FieldDescKind() == TFieldDescKind::fdkInternalCalc) def->SetInternalCalcField(true);
}

// Refreshes the descriptors of a closed store and rebuilds the definitions if the columns have
// changed. It takes a snapshot of names and count, calls ExplicitInitFields, compares, and leaves
// the rebuilding to CreateFieldDefs.
void TFRMemDataSet::InternalInitFieldDefs() {
  DataSetDetail::Check(Data != nullptr);
  // An open store keeps its present descriptors and definitions.
  if (Data->Active()) return;
  TFieldDescs* descs = Data->Fields();
  const bool upToDate = FieldDefs()->Count() > 0 && FieldDefs()->Updated();
  std::vector<Sys::String> names;
  // The names are copied before ExplicitInitFields, because afterwards the list holds the new
  // descriptors and there would be nothing left to compare with. Definitions that are not up to
  // date need no snapshot, since they are rebuilt anyway.
  if (upToDate)
    for (int i = 0; i < descs->Count(); ++i) names.push_back(descs->Items(i)->Name());
  const int oldCount = descs->Count();
  Data->ExplicitInitFields();
  bool changed = descs->Count() != oldCount;
  // Names are compared only when the counts match, which keeps the index into names within range.
  // Going from ID, NAME to ID, TITLE leaves the count at 2, and this loop is what notices the
  // change.
  if (!changed && upToDate)
    for (int i = 0; i < descs->Count() && !changed; ++i) changed = names[static_cast<std::size_t>(i)] != descs->Items(i)->Name();
  // Clearing the flag makes FieldDefsNeedUpdate return true even when the number of columns is the
  // same as before.
  if (changed) FieldDefs()->SetUpdated(false);
  if (FDataSetService) FDataSetService->MarkUpdateableFields();
  CreateFieldDefs();
}

// ---------------------------------------------- field classes, compatibility

Sys::TClass TFRMemDataSet::GetFieldClassFor(Data::TFieldType FieldType, StoreDataType /*DataType*/) {
  // The store type is not used here; the field type alone picks the class.
  return DataSetService()->FieldClassOf(FieldType);
}

Sys::TClass TFRMemDataSet::GetFieldClass(Data::TFieldType FieldType) const {
  // No store column is known from a field type alone, so sdtUnknown is passed. The cast is needed
  // because GetFieldClassFor is not const.
  return const_cast<TFRMemDataSet*>(this)->GetFieldClassFor(FieldType, sdtUnknown);
}

Sys::TClass TFRMemDataSet::GetFieldClass(Data::TFieldDef* FieldDef) const {
  StoreDataType dataType = sdtUnknown;
  // Field numbers start at 1. A definition with no number, or one beyond the descriptor list,
  // keeps sdtUnknown instead of reading outside the list.
  if (Data && FieldDef->FieldNo() >= 1 && FieldDef->FieldNo() <= Data->Fields()->Count())
    dataType = Data->Fields()->Items(FieldDef->FieldNo() - 1)->DataType();
  return const_cast<TFRMemDataSet*>(this)->GetFieldClassFor(FieldDef->DataType(), dataType);
}

// Accepts some pairs of field and definition types at once by returning; a break hands the pair to
// the inherited check, which then decides.
void TFRMemDataSet::CheckFieldCompatibility(Data::TField* Field, Data::TFieldDef* FieldDef) {
  const Data::TFieldType ft = Field->DataType(), dt = FieldDef->DataType();
  switch (ft) {
    // Float and currency fields may stand in for each other, so a persistent field of one type can
    // be bound to a column of the other.
    case Data::TFieldType::ftFloat:
    case Data::TFieldType::ftCurrency:
      if (dt == Data::TFieldType::ftFloat || dt == Data::TFieldType::ftCurrency) return;
      break;
    case Data::TFieldType::ftBCD:
    case Data::TFieldType::ftFMTBcd:
    case Data::TFieldType::ftSingle:
      if (dt == ft) return;
      break;
    // A field of the layer's offset type accepts the store's own offset type, which is what
    // GetFieldType gives for such a column.
    case Data::TFieldType::ftTimeStampOffset:
      if (dt == Data::ftStoreTimeStampOffset) return;
      break;
    default:
      if (ft == Data::ftStoreTimeStampOffset && dt == Data::ftStoreTimeStampOffset) return;
      break;
  }
  inherited::CheckFieldCompatibility(Field, FieldDef);
}

// ------------------------------------------------------- field descriptors

TFieldDesc* TFRMemDataSet::GetFieldDesc(const Data::TField* Field) {
  // Finds the store's descriptor in three steps: by field number, by position, then by name. The
  // result is null if nothing matches, so callers must test it; GetFieldDescNo is the form that
  // raises instead.
  DataSetDetail::Check(Data != nullptr, DataSetDetail::SNoRecordSet);
  DataSetDetail::Check(Field != nullptr, DataSetDetail::SFieldNil);
  DataSetDetail::Check(Field->DataSet() == this, DataSetDetail::SWrongDataSet);
  TFieldDescs* descs = Data->Fields();
  // A positive number settles the matter: 1 gives the first descriptor, and a number past the end
  // gives null without trying the name.
  if (Field->FieldNo() > 0) return Field->FieldNo() <= descs->Count() ? descs->Items(Field->FieldNo() - 1) : nullptr;
  // With default fields and equal counts, fields and descriptors correspond one to one, so the
  // position is enough.
  if (DefaultFields() && FieldCount() == descs->Count()) return descs->Items(Field->Index());
  for (int i = 0; i < descs->Count(); ++i) {
    TFieldDesc* desc = descs->Items(i);
    // A data field matches on the name alone. Other fields skip plain data descriptors, so a
    // calculated field cannot pick up a store column that has the same name, and they may also
    // match on the actual name.
    if (Field->FieldKind() == Data::TFieldKind::fkData) {
      if (Sys::SameText(desc->Name(), Field->FieldName())) return desc;
    } else if (desc->FieldDescKind() != TFieldDescKind::fdkData &&
               (Sys::SameText(desc->Name(), Field->FieldName()) ||
                Sys::SameText(desc->ActualName(), Field->FieldName()))) {
      return desc;
    }
  }
  return nullptr;
}

// Unlike the lookup by field, this one raises nothing: a closed record set or a number outside 1
// to Count gives null.
TFieldDesc* TFRMemDataSet::GetFieldDesc(int FieldNo) {
  if (!Data || FieldNo < 1 || FieldNo > Data->Fields()->Count()) return nullptr;
  return Data->Fields()->Items(FieldNo - 1);
}

TFieldDesc* TFRMemDataSet::GetFieldDesc(const Sys::String& FieldName) {
  if (!Data) RaiseDataError(Sys::Format(DataSetDetail::SFieldNotFound, FieldName));
  return Data->FieldByName(FieldName);
}

int TFRMemDataSet::GetFieldDescNo(const Data::TField* Field) {
  TFieldDesc* desc = GetFieldDesc(Field);
  if (!desc) RaiseDataError(Sys::Format(DataSetDetail::SFieldNotFound, Field->FieldName()));
  return desc->FieldNo();
}

// ---------------------------------------------------------- field reading

namespace Detail::DataSet {

// The states in which ReadFieldData looks at a field without a number; in other states such a
// field reads as blank.
bool IsCalcReadState(Data::TDataSetState State) {
  switch (State) {
    case Data::TDataSetState::dsBrowse:
    case Data::TDataSetState::dsEdit:
    case Data::TDataSetState::dsInsert:
    case Data::TDataSetState::dsCalcFields:
    case Data::TDataSetState::dsFilter:
    case Data::TDataSetState::dsBlockRead:
    case Data::TDataSetState::dsInternalCalc: return true;
    default: return false;
  }
}

// The store's form of a field's value takes more room than the layer's
// native one only for these.
bool NeedsStoreForm(Data::TFieldType Type, const TFieldDesc* Desc) {
  // A date or time field over a descriptor that does not map to a date-time is already in native
  // form and needs no temporary buffer.
  switch (Type) {
    case Data::TFieldType::ftBCD: return true;
    case Data::TFieldType::ftDate:
    case Data::TFieldType::ftTime: return Desc->MapDataType() == sdtDateTime;
    default: return false;
  }
}

}  // namespace Detail::DataSet


// Returns true if the field has a value. A null Dest asks only that question and copies nothing.
bool TFRMemDataSet::ReadField(Data::TField* Field, Data::TRecordBuffer RecBuf, uint8_t* Dest) {
  TFieldDesc* desc = Field->FieldNo() > 0 ? GetFieldDesc(Field->FieldNo()) : GetFieldDesc(Field);
  if (!desc) return false;
  uint16_t len = 0;
  bool blank = true;
  // The value is read straight into Dest and then converted in place, with source and target the
  // same. A false result from ConvertFieldData can be ignored here, since it means the bytes are
  // already as they should be.
  if (!Dest || !DataSetDetail::NeedsStoreForm(Field->DataType(), desc)) {
    Data->GetField(desc, RecBuf, Dest, len, false, blank);
    if (!blank && Dest) ConvertFieldData(Field, Dest, true, Dest);
    return !blank;
  }
  // Eight bytes hold either a Currency or a double of milliseconds. A native date or time is a
  // 4-byte integer, so reading the store's form directly into Dest would write 4 bytes past it.
  alignas(8) uint8_t storeForm[8] = {};
  Data->GetField(desc, RecBuf, storeForm, len, false, blank);
  if (!blank) ConvertFieldData(Field, storeForm, true, Dest);
  return !blank;
}

bool TFRMemDataSet::GetFieldData(Data::TField* Field, Data::TValueBuffer& Buffer) {
  // An empty buffer becomes a null pointer, which turns the read into a test for blank.
  return ReadFieldData(Field, Buffer.IsEmpty() ? nullptr : Buffer.Data());
}

bool TFRMemDataSet::ReadFieldData(Data::TField* Field, void* Dest) {
  Data::TRecordBuffer rec = GetActiveRecBuf();
  // With no active record there is nothing to read, so the field counts as blank.
  if (!rec) return false;
  auto* dest = static_cast<uint8_t*>(Dest);
  if (Field->FieldNo() > 0) return ReadField(Field, rec, dest);
  if (!DataSetDetail::IsCalcReadState(State())) return false;
  // When calculated fields have descriptors of their own, the store keeps their values and the
  // area behind the record is not used.
  if (FCreateCalcFieldDescs) return ReadField(Field, rec, dest);
  // Otherwise calculated values lie behind the store's record, each as a flag byte followed by the
  // value. With a record size of 100 and an offset of 9, the flag is at 109 and the value starts
  // at 110. WriteFieldData uses the same layout.
  const uint8_t* at = rec + Data->RecordSize() + Field->Offset();
  if (!at[0]) return false;
  if (dest) std::memcpy(dest, at + 1, static_cast<std::size_t>(Field->DataSize()));
  return true;
}

bool TFRMemDataSet::GetFieldData(Data::TField* Field, Data::TValueBuffer& Buffer, bool NativeFormat) {
  // Wide strings are read as they are whatever NativeFormat says, without going through the
  // inherited method.
  if (Field->DataType() == Data::TFieldType::ftWideString) return GetFieldData(Field, Buffer);
  return inherited::GetFieldData(Field, Buffer, NativeFormat);
}

bool TFRMemDataSet::GetFieldData(int FieldNo, Data::TValueBuffer& Buffer) {
  DataSetDetail::Check(Data != nullptr);
  if (!GetActiveRecBuf()) return false;
  Data::TField* field = FieldByNumber(FieldNo);
  return field ? GetFieldData(field, Buffer) : false;
}

// Between the store's form and the layer's native form: the store keeps a
// BCD field as a Currency (the layer: a TBcd), and a 1-byte code read into
// a 16-bit field carries no high byte. A date or time field over a store
// field that maps to a date-time takes the day or the time of day of its
// milliseconds.
bool TFRMemDataSet::ConvertFieldData(Data::TField* Field, const uint8_t* Source, bool ToNative, uint8_t* Dest) {
  // True means Dest holds the wanted form, false that no conversion applies and the caller should
  // keep its own bytes. The small integer cases return true without copying, so they count on
  // Source and Dest being the same buffer.
  switch (Field->DataType()) {
    case Data::TFieldType::ftSmallint:
    case Data::TFieldType::ftWord:
      if (ToNative && Source) {
        TFieldDesc* desc = GetFieldDesc(Field);
        // Only the low byte was written by the read. If Dest held 7 in its high byte, a stored 200
        // would come out as 7 * 256 + 200 = 1992 on a little-endian machine.
        if (desc && Data->Class()->GetBufferSize(desc->DataType(), desc->Length()) == 1) Dest[1] = 0;
      }
      return true;
    case Data::TFieldType::ftBCD: {
      if (!Source) return true;
      if (ToNative) {
        Sys::Currency c;
        // The buffers are plain bytes with no promised alignment, so values go through memcpy here
        // and below instead of a pointer cast.
        std::memcpy(&c, Source, sizeof c);
        const Sys::TBcd bcd = Sys::CurrToBcd(c);
        std::memcpy(Dest, &bcd, sizeof bcd);
        return true;
      }
      Sys::TBcd bcd;
      std::memcpy(&bcd, Source, sizeof bcd);
      Sys::Currency c;
      // A TBcd can hold numbers outside the Currency range. Such a value raises an error and
      // nothing is written to Dest.
      if (!Sys::BcdToCurr(bcd, c)) Data::DatabaseError(Data::Msg::SBcdOverflow, Name());
      std::memcpy(Dest, &c, sizeof c);
      return true;
    }
    case Data::TFieldType::ftDate:
    case Data::TFieldType::ftTime: {
      TFieldDesc* desc = GetFieldDesc(Field);
      if (!Source || !desc || desc->MapDataType() != sdtDateTime) return false;
      if (ToNative) {
        double ms;
        std::memcpy(&ms, Source, sizeof ms);
        // The milliseconds split into whole days and the rest of the day. 176,400,000 gives day 2,
        // since 2 * 86,400,000 is 172,800,000, and a time of 3,600,000, which is one o'clock.
        // Rounding first keeps a small floating-point error from dropping a millisecond.
        const Sys::TTimeStamp ts = Sys::MSecsToTimeStamp(static_cast<int64_t>(std::llround(ms)));
        const int32_t part = Field->DataType() == Data::TFieldType::ftDate ? ts.Date : ts.Time;
        std::memcpy(Dest, &part, sizeof part);
        return true;
      }
      int32_t part;
      std::memcpy(&part, Source, sizeof part);
      Sys::TTimeStamp ts{};
      if (Field->DataType() == Data::TFieldType::ftDate) {
        ts.Date = part;
      } else {
        // A time alone needs some day to form a date-time, and DateDelta is the day number of date
        // zero in TDateTime. Reading back takes only the part within the day, so the time returns
        // unchanged.
        ts.Date = Sys::DateDelta;
        ts.Time = part;
      }
      const double ms = static_cast<double>(Sys::TimeStampToMSecs(ts));
      std::memcpy(Dest, &ms, sizeof ms);
      return true;
    }
    default: return false;
  }
}

Sys::Variant TFRMemDataSet::GetStateFieldValue(Data::TDataSetState AState, Data::TField* Field) {
  // A record being inserted has no earlier version, so its old value is null instead of whatever
  // the buffers hold.
  if (State() == Data::TDataSetState::dsInsert &&
      (AState == Data::TDataSetState::dsOldValue || AState == Data::TDataSetState::dsInsert))
    return Sys::Null();
  return inherited::GetStateFieldValue(AState, Field);
}

// ---------------------------------------------------------- field writing

namespace Detail::DataSet {

// The length the store takes with a value in the layer's native form.
int ValueDataSize(const Data::TField* Field, const uint8_t* Buffer) {
  // Strings count up to their terminator, but no further than the field's data size, so an
  // unterminated buffer is not overrun. Types that reach the default report 0.
  switch (Field->DataType()) {
    case Data::TFieldType::ftString:
    case Data::TFieldType::ftGuid:
      return Buffer ? static_cast<int>(::strnlen(reinterpret_cast<const char*>(Buffer),
                                                 static_cast<std::size_t>(Field->DataSize())))
                    : 0;
    case Data::TFieldType::ftBytes: return Field->Size();
    case Data::TFieldType::ftVarBytes: {
      if (!Buffer) return 0;
      // Var-bytes values start with a 2-byte count, which is the length returned; the prefix
      // itself is not included.
      uint16_t n;
      std::memcpy(&n, Buffer, sizeof n);
      return n;
    }
    case Data::TFieldType::ftWideString: {
      if (!Buffer) return 0;
      // The length of a wide string is in characters, not bytes: a data size of 42 allows at most
      // 21.
      const std::size_t cap = static_cast<std::size_t>(Field->DataSize()) / 2;
      std::size_t n = 0;
      for (char16_t c; n < cap; ++n) {
        std::memcpy(&c, Buffer + 2 * n, sizeof c);
        if (!c) break;
      }
      return static_cast<int>(n);
    }
    default: return 0;
  }
}

}  // namespace Detail::DataSet

void TFRMemDataSet::SetFieldData(Data::TField* Field, Data::TValueBuffer& Buffer) {
  // An empty buffer means null: the value pointer is null and WriteFieldData stores a blank.
  const uint8_t* value = Buffer.IsEmpty() ? nullptr : Buffer.Data();
  WriteFieldData(Field, value, DataSetDetail::ValueDataSize(Field, value));
}

void TFRMemDataSet::SetFieldData(Data::TField* Field, Data::TValueBuffer& Buffer, bool NativeFormat) {
  // These three types skip the inherited method and its handling of NativeFormat; their bytes go
  // on unchanged.
  switch (Field->DataType()) {
    case Data::TFieldType::ftBytes:
    case Data::TFieldType::ftFMTBcd:
    case Data::TFieldType::ftVariant: SetFieldData(Field, Buffer); return;
    default: inherited::SetFieldData(Field, Buffer, NativeFormat); return;
  }
}

// Writes one value, or a blank if Buffer is null. After the state check, fields without a number
// go to a calculated descriptor or to the area behind the record, and numbered fields are checked,
// validated, converted and stored. Checks and validation come before the store so that an error
// leaves the record as it was.
void TFRMemDataSet::WriteFieldData(Data::TField* Field, const uint8_t* Buffer, int Length) {
  const Data::TDataSetState state = State();
  switch (state) {
    case Data::TDataSetState::dsEdit:
    case Data::TDataSetState::dsInsert:
    case Data::TDataSetState::dsSetKey:
    case Data::TDataSetState::dsCalcFields:
    case Data::TDataSetState::dsFilter:
    case Data::TDataSetState::dsNewValue:
    case Data::TDataSetState::dsInternalCalc: break;
    default: Data::DatabaseError(Data::Msg::SNotEditing, Name());
  }
  DataSetDetail::Check(Data != nullptr);
  Data::TRecordBuffer rec = GetActiveRecBuf();
  const bool calcState = state == Data::TDataSetState::dsCalcFields || state == Data::TDataSetState::dsInternalCalc;
  const bool setKey = state == Data::TDataSetState::dsSetKey;
  if (Field->FieldNo() <= 0) {
    if (FCreateCalcFieldDescs) {
      if (TFieldDesc* desc = GetFieldDesc(Field)) {
        Data->PutField(desc, rec, Buffer, static_cast<uint16_t>(Length), false, false);
        // A calculated index column is a key like any other: its value
        // entered is what ApplyRange applies (the layer marks the key entry
        // modified only for a data field).
        if (setKey) SetModified(true);
      }
    } else {
      uint8_t* at = rec + Data->RecordSize() + Field->Offset();
      // For a null only the flag is cleared; the old value bytes stay, and ReadFieldData ignores
      // them because it tests the flag first.
      at[0] = Buffer != nullptr;
      if (Buffer) std::memcpy(at + 1, Buffer, static_cast<std::size_t>(Field->DataSize()));
    }
  } else {
    const bool internalCalc = Field->FieldKind() == Data::TFieldKind::fkInternalCalc;
    // While calculations run, only internally calculated fields among the numbered ones may be
    // written, so a calculation handler cannot change stored data.
    if (!internalCalc && calcState) Data::DatabaseError(Data::Msg::SNotEditing, Name());
    // Read-only applies to edits of the record. Key and filter values only describe a search, and
    // default expressions must be able to fill a read-only field.
    if (Field->ReadOnly() && state != Data::TDataSetState::dsSetKey && state != Data::TDataSetState::dsFilter &&
        !FInSettingDefaultExpressionValues)
      Data::DatabaseErrorFmt(Data::Msg::SFieldReadOnly, Name(), Field->DisplayName());
    // Only an OnValidate handler reads the value under validation.
    if (Field->OnValidate()) {
      // The handler gets its own copy of the value, and an empty buffer stands for null. The copy
      // takes the field's full data size, so Buffer must be at least that long.
      Data::TValueBuffer pending;
      if (Buffer) {
        pending = Data::TValueBuffer(static_cast<std::size_t>(Field->DataSize()));
        std::memcpy(pending.Data(), Buffer, pending.size());
      }
      Field->Validate(pending);
    }
    TFieldDesc* desc = GetFieldDesc(Field->FieldNo());
    // An internally calculated field takes only what it computes, except as
    // a key: a range compares the value entered.
    if (!internalCalc || calcState || setKey) {
      // The converted value goes into a local buffer because the caller's is const. If no
      // conversion applies, value still points to the caller's bytes.
      alignas(8) uint8_t storeForm[8];
      const uint8_t* value = Buffer;
      if (Buffer && DataSetDetail::NeedsStoreForm(Field->DataType(), desc) &&
          ConvertFieldData(Field, Buffer, false, storeForm))
        value = storeForm;
      Data->PutField(desc, rec, value, static_cast<uint16_t>(Length), false, false);
      // When expressions work on a record buffer of their own, the computed value goes there as
      // well, so both copies agree. The comparison with rec avoids storing twice in the same
      // buffer.
      if (internalCalc && !setKey && Data->ExpressionRecBuf() && Data->ExpressionRecBuf() != rec)
        Data->PutField(desc, Data->ExpressionRecBuf(), value, static_cast<uint16_t>(Length), false, false);
    }
  }
  // Edits, inserts, key entry and internal calculation announce the change. The three states
  // excluded here write without an event, so recalculating or filtering does not notify for each
  // field written.
  if (state != Data::TDataSetState::dsCalcFields && state != Data::TDataSetState::dsFilter && state != Data::TDataSetState::dsNewValue)
    DataEvent(Data::TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(Field));
}

}  // namespace Ferrin
