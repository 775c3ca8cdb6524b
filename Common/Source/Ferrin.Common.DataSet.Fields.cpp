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

using namespace Data;
using Detail::DataSet::Check;

// ----------------------------------------------------------------- type map

TFieldType TFieldTypeMap::GetFieldType(StoreDataType DataType) const {
  // Several store types share one field type, so the way back through GetDataType can end
  // elsewhere: sdtHeapString gives ftString, which gives sdtString, and sdtUInt64 comes back as
  // sdtInt64. A store type without a case raises instead of turning into ftUnknown.
  switch (DataType) {
    case sdtUnknown: return TFieldType::ftUnknown;
    case sdtString:
    case sdtHeapString: return TFieldType::ftString;
    case sdtWideString:
    case sdtHeapWideString: return TFieldType::ftWideString;
    case sdtShortInt: return TFieldType::ftShortint;
    case sdtSmallInt: return TFieldType::ftSmallint;
    case sdtInteger: return TFieldType::ftInteger;
    case sdtInt64:
    case sdtUInt64: return TFieldType::ftLargeint;
    case sdtByte: return TFieldType::ftByte;
    case sdtWord: return TFieldType::ftWord;
    case sdtLongWord: return TFieldType::ftLongWord;
    case sdtSingle: return TFieldType::ftSingle;
    case sdtFloat: return TFieldType::ftFloat;
    case sdtExtended: return TFieldType::ftExtended;
    case sdtCurrency: return TFieldType::ftCurrency;
    case sdtBCD: return TFieldType::ftBCD;
    case sdtFMTBCD: return TFieldType::ftFMTBcd;
    case sdtDate: return TFieldType::ftDate;
    case sdtTime: return TFieldType::ftTime;
    case sdtDateTime: return TFieldType::ftDateTime;
    case sdtSQLTimeStamp: return TFieldType::ftTimeStamp;
    case sdtSQLTimeStampOffset: return ftStoreTimeStampOffset;
    case sdtBoolean: return TFieldType::ftBoolean;
    case sdtBytes: return TFieldType::ftBytes;
    case sdtVarBytes:
    case sdtHeapVarBytes: return TFieldType::ftVarBytes;
    case sdtBlob: return TFieldType::ftBlob;
    case sdtMemo: return TFieldType::ftMemo;
    case sdtWideMemo: return TFieldType::ftWideMemo;
    case sdtVariant: return TFieldType::ftVariant;
    case sdtObject: return TFieldType::ftADT;
    case sdtReference: return TFieldType::ftReference;
    case sdtArray: return TFieldType::ftArray;
    case sdtTable: return TFieldType::ftDataSet;
    case sdtGuid: return TFieldType::ftGuid;
    case sdtCursor: return TFieldType::ftCursor;
    default: Check(false, Detail::DataSet::SUnknownDataType); return TFieldType::ftUnknown;
  }
}

// Goes from field type to store type. Unlike GetFieldType it does not raise for a type it does not
// know but returns sdtUnknown, so the caller has to test for that.
int32_t TFieldTypeMap::GetDataType(TFieldType FieldType, StoreDataType SubDataType) const {
  if (FieldType == ftStoreTimeStampOffset) return sdtSQLTimeStampOffset;
  int32_t result = sdtUnknown;
  switch (FieldType) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar: result = sdtString; break;
    case TFieldType::ftWideString:
    case TFieldType::ftFixedWideChar: result = sdtWideString; break;
    case TFieldType::ftShortint: result = sdtShortInt; break;
    case TFieldType::ftSmallint: result = sdtSmallInt; break;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc: result = sdtInteger; break;
    case TFieldType::ftLargeint: result = sdtInt64; break;
    case TFieldType::ftByte: result = sdtByte; break;
    case TFieldType::ftWord: result = sdtWord; break;
    case TFieldType::ftLongWord: result = sdtLongWord; break;
    case TFieldType::ftSingle: result = sdtSingle; break;
    case TFieldType::ftFloat: result = sdtFloat; break;
    case TFieldType::ftExtended: result = sdtExtended; break;
    case TFieldType::ftCurrency: result = sdtCurrency; break;
    case TFieldType::ftBCD: result = sdtBCD; break;
    case TFieldType::ftFMTBcd: result = sdtFMTBCD; break;
    case TFieldType::ftDate: result = sdtDate; break;
    case TFieldType::ftTime: result = sdtTime; break;
    case TFieldType::ftDateTime: result = sdtDateTime; break;
    case TFieldType::ftTimeStamp: result = sdtSQLTimeStamp; break;
    case TFieldType::ftTimeStampOffset: result = sdtSQLTimeStampOffset; break;
    case TFieldType::ftBoolean: result = sdtBoolean; break;
    case TFieldType::ftBytes: result = sdtBytes; break;
    case TFieldType::ftVarBytes: result = sdtVarBytes; break;
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic: result = sdtBlob; break;
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo: result = sdtMemo; break;
    case TFieldType::ftWideMemo: result = sdtWideMemo; break;
    case TFieldType::ftVariant: result = sdtVariant; break;
    case TFieldType::ftADT: result = sdtObject; break;
    case TFieldType::ftReference: result = sdtReference; break;
    case TFieldType::ftArray: result = sdtArray; break;
    case TFieldType::ftDataSet: result = sdtTable; break;
    case TFieldType::ftGuid: result = sdtGuid; break;
    case TFieldType::ftCursor: result = sdtCursor; break;
    default: result = sdtUnknown; break;
  }
  // Lets the caller ask for a narrower or unsigned store type than the field type implies:
  // ftSmallint with sdtByte gives sdtByte instead of sdtSmallInt. Any other SubDataType is
  // ignored, as it is for results outside the first three.
  if ((result == sdtSmallInt || result == sdtInt64 || result == sdtFloat) &&
      (SubDataType == sdtShortInt || SubDataType == sdtByte || SubDataType == sdtLongWord ||
       SubDataType == sdtSingle))
    result = SubDataType;
  return result;
}

// The map is created on the first call, and callers share that one constant object; they must not
// delete it.
const TFieldTypeMap* TFieldTypeMap::Instance() {
  static const TFieldTypeMap map;
  return &map;
}

// --------------------------------------------------------- field definitions

TFieldType TFRMemDataSet::GetFieldType(StoreDataType DataType) {
  return GetFieldTypeMapClass()->GetFieldType(DataType);
}

// Character and GUID definitions need a size of at least 1, so a length of 0 becomes 1; byte
// fields keep their 0. Other types report 0 here, and CreateFieldDef later replaces that with the
// scale for BCD types.
int TFRMemDataSet::GetFieldDefSize(TFieldType FieldType, int Length) {
  switch (FieldType) {
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftGuid: return Length == 0 ? 1 : Length;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes: return Length;
    default: return 0;
  }
}

// Size, Scale and Precision are pure outputs. Precision is the raw descriptor length for all
// types; CreateFieldDef decides for which of them it is used.
TFieldType TFRMemDataSet::GetFieldTypeInfo(TFieldDesc* FieldDesc, int& Size, int& Scale, int& Precision) {
  const TFieldType type = GetFieldType(FieldDesc->DataType());
  Size = GetFieldDefSize(type, FieldDesc->Length());
  Precision = FieldDesc->Length();
  Scale = FieldDesc->Scale();
  return type;
}

// The count comparison also holds when CreateFieldDefs has left descriptors out: the numbers then
// differ, and the definitions are built again on the next call.
bool TFRMemDataSet::FieldDefsNeedUpdate() {
  return !FieldDefs()->Updated() || Data->FieldListDependsOnParams() ||
         FieldDefs()->Count() != Data->Fields()->Count();
}

void TFRMemDataSet::CreateFieldDefs() {
  Check(Data != nullptr);
  if (!FieldDefsNeedUpdate()) return;
  TFieldDefs* defs = FieldDefs();
  defs->BeginUpdate();
  // EndUpdate has to match BeginUpdate even when CreateFieldDef raises for an unsupported type;
  // otherwise the definitions would stay in update mode.
  Detail::DataSet::TryFinally(
      [&] {
        defs->Clear();
        TFieldDescs* descs = Data->Fields();
        const int count = std::min(descs->Count(), MaxFieldDefCount());
        for (int i = 0; i < count; ++i) {
          TFieldDesc* desc = descs->Items(i);
          // Hidden object descriptors get no definition. Definitions can therefore be fewer than
          // descriptors, and a position in one list is no position in the other; FieldNo is the
          // link.
          if (desc->Hidden() && desc->IsObject()) continue;
          if (desc->FieldDescKind() == TFieldDescKind::fdkData ||
              desc->FieldDescKind() == TFieldDescKind::fdkInternalCalc)
            CreateFieldDef(desc);
        }
      },
      [&] { defs->EndUpdate(); });
  // Not reached when a definition fails. With no descriptors at all the mark stays false, so the
  // next call tries again.
  defs->SetUpdated(Data->Fields()->Count() > 0);
}

void TFRMemDataSet::CreateFieldDef(TFieldDesc* FieldDesc) {
  int size = 0, scale = 0, precision = 0;
  const TFieldType type = GetFieldTypeInfo(FieldDesc, size, scale, precision);
  // Raised before AddFieldDef, so no half-filled definition is left behind.
  if (type == TFieldType::ftUnknown) DatabaseError(Msg::SDataTypeNotSupported, Name());
  TFieldDef* def = FieldDefs()->AddFieldDef();
  def->SetName(FieldDesc->Name());
  def->SetDataType(type);
  def->SetSize(size);
  // Without local constraints a required column is not marked, so the definition does not demand a
  // value for it.
  def->SetRequired(FLocalConstraints && FieldDesc->Required());
  def->SetFieldNo(FieldDesc->FieldNo());
  // This is a local copy; the flags included below take effect only through SetAttributes further
  // down.
  TFieldAttributes attributes = def->Attributes();
  if (FieldDesc->ReadOnly()) attributes.Include(TFieldAttribute::faReadonly);
  switch (type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftFloat:
    case TFieldType::ftLargeint:
    case TFieldType::ftLongWord:
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
    case TFieldType::ftSingle: def->SetPrecision(precision); break;
    case TFieldType::ftBCD:
    case TFieldType::ftFMTBcd:
      def->SetPrecision(precision);
      // For BCD types the size of a definition means the digits after the point, so this replaces
      // the 0 set above. A length of 18 with scale 4 gives precision 18 and size 4.
      def->SetSize(scale);
      break;
    default: break;
  }
  if (FieldDesc->Hidden()) attributes.Include(TFieldAttribute::faHiddenCol);
  if (FieldDesc->Fixed()) attributes.Include(TFieldAttribute::faFixed);
  def->SetAttributes(attributes);
  if (FieldDesc->FieldDescKind() == TFieldDescKind::fdkInternalCalc) def->SetInternalCalcField(true);
}

// Refreshes the store's descriptors, then rebuilds the definitions if the descriptors no longer
// match. With an active store it returns at once and leaves both as they are.
void TFRMemDataSet::InternalInitFieldDefs() {
  Check(Data != nullptr);
  if (Data->Active()) return;
  TFieldDescs* descs = Data->Fields();
  const bool upToDate = FieldDefs()->Count() > 0 && FieldDefs()->Updated();
  std::vector<Sys::String> names;
  // The names are copied before ExplicitInitFields, because afterwards the descriptors can be
  // different ones.
  if (upToDate)
    for (int i = 0; i < descs->Count(); ++i) names.push_back(descs->Items(i)->Name());
  const int oldCount = descs->Count();
  Data->ExplicitInitFields();
  bool changed = descs->Count() != oldCount;
  // The loop indexes names, which is filled only when the definitions were up to date and has
  // exactly oldCount entries. Both conditions are needed to keep the index in range.
  if (!changed && upToDate)
    for (int i = 0; i < descs->Count() && !changed; ++i) changed = names[static_cast<std::size_t>(i)] != descs->Items(i)->Name();
  // Clearing the mark is what makes CreateFieldDefs rebuild; with equal counts it could otherwise
  // keep the old definitions.
  if (changed) FieldDefs()->SetUpdated(false);
  if (FDataSetService) FDataSetService->MarkUpdateableFields();
  CreateFieldDefs();
}

// ---------------------------------------------- field classes, compatibility

Sys::TClass TFRMemDataSet::GetFieldClassFor(TFieldType FieldType, StoreDataType /*DataType*/) {
  // Leaves the choice to the service. The store type is accepted but has no influence in this
  // implementation.
  return DataSetService()->FieldClassOf(FieldType);
}

// The const_cast is needed because GetFieldClassFor is not const. No definition is at hand here,
// so the store type is passed as unknown.
Sys::TClass TFRMemDataSet::GetFieldClass(TFieldType FieldType) const {
  return const_cast<TFRMemDataSet*>(this)->GetFieldClassFor(FieldType, sdtUnknown);
}

Sys::TClass TFRMemDataSet::GetFieldClass(TFieldDef* FieldDef) const {
  StoreDataType dataType = sdtUnknown;
  // Field numbers count from 1 and descriptors from 0. A number outside the list, or no store at
  // all, leaves the type unknown instead of failing.
  if (Data && FieldDef->FieldNo() >= 1 && FieldDef->FieldNo() <= Data->Fields()->Count())
    dataType = Data->Fields()->Items(FieldDef->FieldNo() - 1)->DataType();
  return const_cast<TFRMemDataSet*>(this)->GetFieldClassFor(FieldDef->DataType(), dataType);
}

// Returns early for pairs that this data set accepts and leaves the verdict on all others to the
// inherited check. Float and currency may stand for each other, while BCD, FMTBcd and single
// fields are accepted here only over their own type.
void TFRMemDataSet::CheckFieldCompatibility(TField* Field, TFieldDef* FieldDef) {
  const TFieldType ft = Field->DataType(), dt = FieldDef->DataType();
  switch (ft) {
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
      if (dt == TFieldType::ftFloat || dt == TFieldType::ftCurrency) return;
      break;
    case TFieldType::ftBCD:
    case TFieldType::ftFMTBcd:
    case TFieldType::ftSingle:
      if (dt == ft) return;
      break;
    case TFieldType::ftTimeStampOffset:
      if (dt == ftStoreTimeStampOffset) return;
      break;
    default:
      if (ft == ftStoreTimeStampOffset && dt == ftStoreTimeStampOffset) return;
      break;
  }
  inherited::CheckFieldCompatibility(Field, FieldDef);
}

// ------------------------------------------------------- field descriptors

TFieldDesc* TFRMemDataSet::GetFieldDesc(const TField* Field) {
  // The order of the three checks matters: the field must be known to exist before its data set is
  // read.
  Check(Data != nullptr, Detail::DataSet::SNoRecordSet);
  Check(Field != nullptr, Detail::DataSet::SFieldNil);
  Check(Field->DataSet() == this, Detail::DataSet::SWrongDataSet);
  TFieldDescs* descs = Data->Fields();
  // A positive number settles the search: past the end of the list the result is null, and no
  // search by name follows.
  if (Field->FieldNo() > 0) return Field->FieldNo() <= descs->Count() ? descs->Items(Field->FieldNo() - 1) : nullptr;
  // Position can be used only when the fields were created automatically and match the descriptors
  // in number.
  if (DefaultFields() && FieldCount() == descs->Count()) return descs->Items(Field->Index());
  for (int i = 0; i < descs->Count(); ++i) {
    TFieldDesc* desc = descs->Items(i);
    // A data field is matched by descriptor name alone. Other kinds skip the plain data
    // descriptors, so a calculated field does not pick up a column of the same name, but they may
    // also match by ActualName.
    if (Field->FieldKind() == TFieldKind::fkData) {
      if (Sys::SameText(desc->Name(), Field->FieldName())) return desc;
    } else if (desc->FieldDescKind() != TFieldDescKind::fdkData &&
               (Sys::SameText(desc->Name(), Field->FieldName()) ||
                Sys::SameText(desc->ActualName(), Field->FieldName()))) {
      return desc;
    }
  }
  return nullptr;
}

// Returns null for a number out of range or without a store, unlike the overload for a field,
// which raises without a store.
TFieldDesc* TFRMemDataSet::GetFieldDesc(int FieldNo) {
  if (!Data || FieldNo < 1 || FieldNo > Data->Fields()->Count()) return nullptr;
  return Data->Fields()->Items(FieldNo - 1);
}

TFieldDesc* TFRMemDataSet::GetFieldDesc(const Sys::String& FieldName) {
  if (!Data) RaiseDataError(Sys::Format(Detail::DataSet::SFieldNotFound, FieldName));
  return Data->FieldByName(FieldName);
}

// Turns a missing descriptor into an error, for callers that cannot go on without a number.
int TFRMemDataSet::GetFieldDescNo(const TField* Field) {
  TFieldDesc* desc = GetFieldDesc(Field);
  if (!desc) RaiseDataError(Sys::Format(Detail::DataSet::SFieldNotFound, Field->FieldName()));
  return desc->FieldNo();
}

// ---------------------------------------------------------- field reading

namespace {

// The states in which GetFieldData may read a field without a field number; in any other state
// such a field reads as null.
bool IsCalcReadState(TDataSetState State) {
  switch (State) {
    case TDataSetState::dsBrowse:
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsFilter:
    case TDataSetState::dsBlockRead:
    case TDataSetState::dsInternalCalc: return true;
    default: return false;
  }
}

// The store's form of a field's value takes more room than the layer's
// native one only for these.
bool NeedsStoreForm(TFieldType Type, const TFieldDesc* Desc) {
  // A date or time is a 4-byte integer in native form, while the store's milliseconds are an
  // 8-byte double. Read straight into the caller's buffer, they would run past its end.
  switch (Type) {
    case TFieldType::ftBCD: return true;
    case TFieldType::ftDate:
    case TFieldType::ftTime: return Desc->MapDataType() == sdtDateTime;
    default: return false;
  }
}

}  // namespace

// Returns false for a null value or a missing descriptor. A null Dest asks only whether there is a
// value, and nothing is copied or converted.
bool TFRMemDataSet::ReadField(TField* Field, TRecordBuffer RecBuf, uint8_t* Dest) {
  TFieldDesc* desc = Field->FieldNo() > 0 ? GetFieldDesc(Field->FieldNo()) : GetFieldDesc(Field);
  if (!desc) return false;
  uint16_t len = 0;
  bool blank = true;
  if (!Dest || !NeedsStoreForm(Field->DataType(), desc)) {
    Data->GetField(desc, RecBuf, Dest, len, false, blank);
    // Converts in place. The result is ignored, because false merely means that the type needs no
    // conversion.
    if (!blank && Dest) ConvertFieldData(Field, Dest, true, Dest);
    return !blank;
  }
  // Eight bytes hold either form read here, a Currency or a double. Dest is written only when
  // there is a value.
  alignas(8) uint8_t storeForm[8] = {};
  Data->GetField(desc, RecBuf, storeForm, len, false, blank);
  if (!blank) ConvertFieldData(Field, storeForm, true, Dest);
  return !blank;
}

bool TFRMemDataSet::GetFieldData(TField* Field, TValueBuffer& Buffer) {
  TRecordBuffer rec = GetActiveRecBuf();
  if (!rec) return false;
  uint8_t* dest = Buffer.IsEmpty() ? nullptr : Buffer.Data();
  // Numbered fields come from the store. The rest are calculated: they are read through a
  // descriptor if FCreateCalcFieldDescs is set, otherwise from the area behind the record.
  if (Field->FieldNo() > 0) return ReadField(Field, rec, dest);
  if (!IsCalcReadState(State())) return false;
  if (FCreateCalcFieldDescs) return ReadField(Field, rec, dest);
  // Calculated values follow the record, each with a flag byte in front. With a record size of 100
  // and an offset of 4, the flag is at 104 and the value starts at 105; a zero flag means null.
  // WriteFieldData uses the same layout.
  const uint8_t* at = rec + Data->RecordSize() + Field->Offset();
  if (!at[0]) return false;
  if (dest) std::memcpy(dest, at + 1, static_cast<std::size_t>(Field->DataSize()));
  return true;
}

bool TFRMemDataSet::GetFieldData(TField* Field, TValueBuffer& Buffer, bool NativeFormat) {
  // Wide strings go directly to the other overload, so the inherited conversion between formats
  // does not touch them.
  if (Field->DataType() == TFieldType::ftWideString) return GetFieldData(Field, Buffer);
  return inherited::GetFieldData(Field, Buffer, NativeFormat);
}

bool TFRMemDataSet::GetFieldData(int FieldNo, TValueBuffer& Buffer) {
  Check(Data != nullptr);
  if (!GetActiveRecBuf()) return false;
  TField* field = FieldByNumber(FieldNo);
  return field ? GetFieldData(field, Buffer) : false;
}

// Between the store's form and the layer's native form: the store keeps a
// BCD field as a Currency (the layer: a TBcd), and a 1-byte code read into
// a 16-bit field carries no high byte. A date or time field over a store
// field that maps to a date-time takes the day or the time of day of its
// milliseconds.
bool TFRMemDataSet::ConvertFieldData(TField* Field, const uint8_t* Source, bool ToNative, uint8_t* Dest) {
  switch (Field->DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
      if (ToNative && Source) {
        TFieldDesc* desc = GetFieldDesc(Field);
        // Only the low byte came from the store, so the high one would hold leftovers from the
        // buffer: a stored 200 must read as 200.
        if (desc && Data->Class()->GetBufferSize(desc->DataType(), desc->Length()) == 1) Dest[1] = 0;
      }
      return true;
    case TFieldType::ftBCD: {
      if (!Source) return true;
      if (ToNative) {
        Sys::Currency c;
        // The bytes are copied rather than cast, since the buffer need not be aligned for the
        // type. The same holds for the other copies in this method.
        std::memcpy(&c, Source, sizeof c);
        const Sys::TBcd bcd = Sys::CurrToBcd(c);
        std::memcpy(Dest, &bcd, sizeof bcd);
        return true;
      }
      Sys::TBcd bcd;
      std::memcpy(&bcd, Source, sizeof bcd);
      Sys::Currency c;
      // A Currency has a smaller range and fewer decimals than a TBcd, so a value that does not
      // fit raises here before anything is written.
      if (!Sys::BcdToCurr(bcd, c)) DatabaseError(Msg::SBcdOverflow, Name());
      std::memcpy(Dest, &c, sizeof c);
      return true;
    }
    case TFieldType::ftDate:
    case TFieldType::ftTime: {
      TFieldDesc* desc = GetFieldDesc(Field);
      // False tells WriteFieldData to pass on the value as it is, because the store field does not
      // keep a date-time.
      if (!Source || !desc || desc->MapDataType() != sdtDateTime) return false;
      if (ToNative) {
        double ms;
        std::memcpy(&ms, Source, sizeof ms);
        // The milliseconds split into whole days and the rest: 309600000 is 3 days of 86400000
        // plus 50400000, so a date field gets 3 and a time field gets 50400000, which is 14:00.
        const Sys::TTimeStamp ts = Sys::MSecsToTimeStamp(static_cast<int64_t>(std::llround(ms)));
        const int32_t part = Field->DataType() == TFieldType::ftDate ? ts.Date : ts.Time;
        std::memcpy(Dest, &part, sizeof part);
        return true;
      }
      int32_t part;
      std::memcpy(&part, Source, sizeof part);
      // Starts at zero, so a date is stored with midnight as its time.
      Sys::TTimeStamp ts{};
      if (Field->DataType() == TFieldType::ftDate) {
        ts.Date = part;
      } else {
        // A time needs some day to go with it; DateDelta is the day on which a TDateTime is zero.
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

Sys::Variant TFRMemDataSet::GetStateFieldValue(TDataSetState AState, TField* Field) {
  // A record being inserted has no earlier values, so null is returned without asking the
  // inherited method.
  if (State() == TDataSetState::dsInsert &&
      (AState == TDataSetState::dsOldValue || AState == TDataSetState::dsInsert))
    return Sys::Null();
  return inherited::GetStateFieldValue(AState, Field);
}

// ---------------------------------------------------------- field writing

namespace {

// The length the store takes with a value in the layer's native form.
int ValueDataSize(const TField* Field, const uint8_t* Buffer) {
  // Only types of variable length report one. For the default case 0 is returned, which there does
  // not mean an empty value.
  switch (Field->DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftGuid:
      // The search for the terminator stops at the field's data size, so text that fills the
      // buffer without one is not read past its end.
      return Buffer ? static_cast<int>(::strnlen(reinterpret_cast<const char*>(Buffer),
                                                 static_cast<std::size_t>(Field->DataSize())))
                    : 0;
    case TFieldType::ftBytes: return Field->Size();
    case TFieldType::ftVarBytes: {
      if (!Buffer) return 0;
      // Variable bytes begin with a 16-bit count, which is the length wanted.
      uint16_t n;
      std::memcpy(&n, Buffer, sizeof n);
      return n;
    }
    case TFieldType::ftWideString: {
      if (!Buffer) return 0;
      // Counts characters, not bytes: a data size of 22 allows at most 11, and "abc" gives 3.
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

}  // namespace

void TFRMemDataSet::SetFieldData(TField* Field, TValueBuffer& Buffer) {
  // An empty buffer becomes a null pointer, which WriteFieldData stores as a null value.
  const uint8_t* value = Buffer.IsEmpty() ? nullptr : Buffer.Data();
  WriteFieldData(Field, value, ValueDataSize(Field, value));
}

void TFRMemDataSet::SetFieldData(TField* Field, TValueBuffer& Buffer, bool NativeFormat) {
  switch (Field->DataType()) {
    case TFieldType::ftBytes:
    case TFieldType::ftFMTBcd:
    // These types skip the inherited format conversion and are written as given; the others reach
    // the store only after it.
    case TFieldType::ftVariant: SetFieldData(Field, Buffer); return;
    default: inherited::SetFieldData(Field, Buffer, NativeFormat); return;
  }
}

// Checks state and permission, validates the value, stores it and then reports the change. A null
// Buffer stores null; otherwise it must hold at least the field's full data size, because that
// many bytes are copied.
void TFRMemDataSet::WriteFieldData(TField* Field, const uint8_t* Buffer, int Length) {
  const TDataSetState state = State();
  switch (state) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsSetKey:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsFilter:
    case TDataSetState::dsNewValue:
    case TDataSetState::dsInternalCalc: break;
    default: DatabaseError(Msg::SNotEditing, Name());
  }
  Check(Data != nullptr);
  TRecordBuffer rec = GetActiveRecBuf();
  const bool calcState = state == TDataSetState::dsCalcFields || state == TDataSetState::dsInternalCalc;
  if (Field->FieldNo() <= 0) {
    if (FCreateCalcFieldDescs) {
      if (TFieldDesc* desc = GetFieldDesc(Field))
        Data->PutField(desc, rec, Buffer, static_cast<uint16_t>(Length), false, false);
    } else {
      uint8_t* at = rec + Data->RecordSize() + Field->Offset();
      // The flag byte in front of the value tells GetFieldData whether there is one. When it is
      // zero the old bytes stay behind it unread.
      at[0] = Buffer != nullptr;
      if (Buffer) std::memcpy(at + 1, Buffer, static_cast<std::size_t>(Field->DataSize()));
    }
  } else {
    const bool internalCalc = Field->FieldKind() == TFieldKind::fkInternalCalc;
    // While fields are being calculated, only internally calculated ones among the numbered fields
    // may be written.
    if (!internalCalc && calcState) DatabaseError(Msg::SNotEditing, Name());
    // A read-only field still takes values while a search key or a filter is entered, and while
    // default expressions are being applied.
    if (Field->ReadOnly() && state != TDataSetState::dsSetKey && state != TDataSetState::dsFilter &&
        !FInSettingDefaultExpressionValues)
      DatabaseErrorFmt(Msg::SFieldReadOnly, Name(), Field->DisplayName());
    {
      // Validate works on a copy and runs before PutField, so a value it rejects by raising leaves
      // the record unchanged.
      TValueBuffer pending;
      if (Buffer) {
        pending = TValueBuffer(static_cast<std::size_t>(Field->DataSize()));
        std::memcpy(pending.Data(), Buffer, pending.size());
      }
      Field->Validate(pending);
    }
    TFieldDesc* desc = GetFieldDesc(Field->FieldNo());
    if (!(internalCalc && !calcState)) {
      alignas(8) uint8_t storeForm[8];
      const uint8_t* value = Buffer;
      // A failed conversion leaves value on the caller's buffer, so storeForm is used only once it
      // has been filled.
      if (Buffer && NeedsStoreForm(Field->DataType(), desc) && ConvertFieldData(Field, Buffer, false, storeForm))
        value = storeForm;
      Data->PutField(desc, rec, value, static_cast<uint16_t>(Length), false, false);
      // The expression buffer, when it is a different one, gets the same value, so that it does
      // not fall behind the active record.
      if (internalCalc && Data->ExpressionRecBuf() && Data->ExpressionRecBuf() != rec)
        Data->PutField(desc, Data->ExpressionRecBuf(), value, static_cast<uint16_t>(Length), false, false);
    }
  }
  // Calculating, filtering and setting new values stay silent; other states, dsInternalCalc among
  // them, announce the change with the field's address as the event's argument.
  if (state != TDataSetState::dsCalcFields && state != TDataSetState::dsFilter && state != TDataSetState::dsNewValue)
    DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(Field));
}

}  // namespace Ferrin
