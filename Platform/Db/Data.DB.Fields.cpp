// The field base class, the field list and the field definitions: identity,
// binding to a data set, raw data through the data set's native-form
// protocol, validation, texts and the base's access errors.
#include <cstring>

#include "Data.DB.Fields.h"
#include "Sys.FmtBcd.h"
#include "Sys.SqlTimSt.h"

namespace Data {

// ================================================================ TFieldDef

TFieldDef::TFieldDef(TFieldDefs* Owner, const Sys::String& Name, TFieldType DataType, int Size, bool Required,
                     int FieldNo)
    : FOwner(Owner), FName(Name), FDataType(DataType), FSize(Size), FFieldNo(FieldNo) {
  // The attribute is included directly, not through SetRequired, so constructing a definition does
  // not call Changed; Add and AddFieldDef do that once the definition is in the list.
  if (Required) FAttributes.Include(TFieldAttribute::faRequired);
}

TFieldDef::~TFieldDef() { delete FChildDefs; }

// Position in the owner's list, found by comparing pointers. It counts from 0, while the FieldNo
// given out by TFieldDefs counts from 1.
int TFieldDef::Index() const {
  const auto& items = FOwner->FItems;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i] == this) return static_cast<int>(i);
  return -1;
}

// Like the other setters here, ends in the owner's Changed, which marks the list as not up to date
// so that the next Update asks the data set for its definitions again.
void TFieldDef::SetName(const Sys::String& Value) {
  FName = Value;
  FOwner->Changed();
}
void TFieldDef::SetDataType(TFieldType Value) {
  FDataType = Value;
  FOwner->Changed();
}
void TFieldDef::SetSize(int Value) {
  FSize = Value;
  FOwner->Changed();
}
void TFieldDef::SetPrecision(int Value) {
  FPrecision = Value;
  FOwner->Changed();
}
void TFieldDef::SetAttributes(TFieldAttributes Value) {
  FAttributes = Value;
  FOwner->Changed();
}
void TFieldDef::SetRequired(bool Value) {
  if (Value)
    FAttributes.Include(TFieldAttribute::faRequired);
  else
    FAttributes.Exclude(TFieldAttribute::faRequired);
  FOwner->Changed();
}

// The child list is made on first use and owned by this definition. HasChildDefs tests the pointer
// first, so asking whether there are children does not create the list.
TFieldDefs* TFieldDef::ChildDefs() {
  if (!FChildDefs) FChildDefs = new TFieldDefs(FOwner->DataSet(), this);
  return FChildDefs;
}
bool TFieldDef::HasChildDefs() const noexcept { return FChildDefs && FChildDefs->Count() > 0; }
TFieldDef* TFieldDef::ParentDef() const noexcept { return FOwner->ParentDef(); }

// With a data set the choice of class is the data set's, which lets it substitute its own field
// classes; a list without one falls back to the default class of the type.
Sys::TClass TFieldDef::FieldClass() const {
  TDataSet* ds = FOwner->DataSet();
  return ds ? ds->GetFieldClass(const_cast<TFieldDef*>(this)) : DefaultFieldClass(FDataType);
}

// Builds an unattached field, copies the definition into it and attaches it to Owner last. With a
// null Owner the caller gets a field that belongs to no data set.
TField* TFieldDef::CreateField(TDataSet* Owner) {
  Sys::TClass cls = FieldClass();
  if (!cls || !cls->HasFactory()) DatabaseErrorFmt(Msg::SUnknownFieldType, Sys::String(), FName);
  Sys::TObject* obj = cls->CreateInstance();
  auto* field = dynamic_cast<TField*>(obj);
  SYS_ASSERT_MSG(field, u"The field class of a definition makes fields");
  try {
    // The field has no data set yet, so the inactive checks in SetSize and SetFieldName pass here;
    // the duplicate-name check is made later by SetDataSet.
    field->SetSize(FSize);
    field->SetFieldType(FDataType);
    field->SetFieldName(FName);
    field->FFieldNo = FFieldNo;
    field->SetRequired(Required());
    field->SetReadOnly(FAttributes.Contains(TFieldAttribute::faReadonly));
    if (FInternalCalcField) field->FFieldKind = TFieldKind::fkInternalCalc;
    if (auto* f = dynamic_cast<TFloatField*>(field)) {
      // A precision of 0 or less means none was given, and the float field keeps its own default
      // of 15 digits. The two BCD classes below take the number as it is, 0 included.
      if (FPrecision > 0) f->SetPrecision(FPrecision);
    } else if (auto* b = dynamic_cast<TBCDField*>(field)) {
      b->SetPrecision(FPrecision);
    } else if (auto* m = dynamic_cast<TFMTBCDField*>(field)) {
      m->SetPrecision(FPrecision);
    }
    if (Owner) field->SetDataSet(Owner);
  } catch (...) {
    // SetDataSet raises on an open data set or a name already in use; the field is freed before
    // the error goes on, so the caller has nothing to clean up.
    field->Free();
    throw;
  }
  return field;
}

// =============================================================== TFieldDefs

TFieldDefs::TFieldDefs(TDataSet* DataSet, TFieldDef* ParentDef) : FDataSet(DataSet), FParentDef(ParentDef) {}

TFieldDefs::~TFieldDefs() {
  for (TFieldDef* d : FItems) delete d;
}

TFieldDef* TFieldDefs::Items(int Index) const {
  if (Index < 0 || Index >= Count()) DatabaseError(Msg::SFieldIndexError, FDataSet ? FDataSet->Name() : Sys::String());
  return FItems[static_cast<std::size_t>(Index)];
}

// Appends a blank definition of type ftUnknown for the caller to fill in through the setters;
// unlike Add it checks no name.
TFieldDef* TFieldDefs::AddFieldDef() {
  auto* d = new TFieldDef(this, Sys::String(), TFieldType::ftUnknown, 0, false, Count() + 1);
  FItems.push_back(d);
  Changed();
  return d;
}

// Refuses an empty name and one that differs from an existing name only by case. Both checks come
// before the allocation, so a refused call leaves the list unchanged.
void TFieldDefs::Add(const Sys::String& Name, TFieldType DataType, int Size, bool Required) {
  if (Name.IsEmpty()) DatabaseError(Msg::SFieldNameMissing, FDataSet ? FDataSet->Name() : Sys::String());
  if (IndexOf(Name) >= 0)
    DatabaseErrorFmt(Msg::SDuplicateFieldName, FDataSet ? FDataSet->Name() : Sys::String(), Name);
  // Count() is read before the push, so numbers start at 1: the third definition added gets
  // FieldNo 3. TField::CanModify relies on this, as it treats 0 and below as not writable.
  FItems.push_back(new TFieldDef(this, Name, DataType, Size, Required, Count() + 1));
  Changed();
}

// Deletes the definitions themselves, so pointers obtained from Items, Find or AddFieldDef are
// invalid afterwards.
void TFieldDefs::Clear() {
  for (TFieldDef* d : FItems) delete d;
  FItems.clear();
  Changed();
}

int TFieldDefs::IndexOf(const Sys::String& Name) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (Sys::SameText(FItems[i]->Name(), Name)) return static_cast<int>(i);
  return -1;
}

TFieldDef* TFieldDefs::Find(const Sys::String& Name) const {
  const int i = IndexOf(Name);
  if (i < 0) DatabaseErrorFmt(Msg::SFieldNotFound, FDataSet ? FDataSet->Name() : Sys::String(), Name);
  return FItems[static_cast<std::size_t>(i)];
}

// Does nothing without a data set or while FUpdated is set; Changed is what resets that flag.
void TFieldDefs::Update() {
  if (FDataSet && !FUpdated) FDataSet->InitFieldDefs();
}

void TFieldDefs::Changed() {
  // While FUpdateCount is above 0 changes leave FUpdated alone, so edits made inside such a
  // bracket do not trigger a fresh InitFieldDefs.
  if (FUpdateCount == 0) FUpdated = false;
}

// =================================================================== TField

TField::TField() = default;

void TField::BeforeDestruction() {
  // An open data set may not lose a field, so it is closed first. When the data set is itself
  // being destroyed, this step is left out.
  if (FDataSet && !FDataSet->IsDestroying()) FDataSet->Close();
  TObject::BeforeDestruction();
}

TField::~TField() {
  if (FDataSet) FDataSet->FFields->Remove(this);
}

// Moves the field between data sets. Every check runs before anything is changed: if either data
// set is active, or the new one already has the name, the error leaves the field where it was.
void TField::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  if (FDataSet) FDataSet->CheckInactive();
  if (Value) {
    Value->CheckInactive();
    if (!FFieldName.IsEmpty() && Value->FindField(FFieldName))
      DatabaseErrorFmt(Msg::SDuplicateFieldName, Value->Name(), DisplayName());
  }
  if (FDataSet) FDataSet->FFields->Remove(this);
  FDataSet = nullptr;
  // Add sets FDataSet again, so the back pointer and the list membership change together.
  if (Value) Value->FFields->Add(this);
}

void TField::SetFieldName(const Sys::String& Value) {
  // Names compare without regard to case, so changing "id" to "ID" is allowed even on an active
  // data set. An unattached field takes any name; SetDataSet checks it later.
  if (FDataSet && !Sys::SameText(Value, FFieldName)) {
    FDataSet->CheckInactive();
    if (TField* other = FDataSet->FindField(Value); other && other != this)
      DatabaseErrorFmt(Msg::SDuplicateFieldName, FDataSet->Name(), Value);
  }
  FFieldName = Value;
}

void TField::SetFieldKind(TFieldKind Value) {
  if (FFieldKind == Value) return;
  if (FDataSet) FDataSet->CheckInactive();
  FFieldKind = Value;
}
// Switching off affects only a field that is calculated now: SetCalculated(false) on a lookup
// field leaves it a lookup field. SetLookup mirrors this.
void TField::SetCalculated(bool Value) {
  if (Value)
    SetFieldKind(TFieldKind::fkCalculated);
  else if (FFieldKind == TFieldKind::fkCalculated)
    SetFieldKind(TFieldKind::fkData);
}
void TField::SetLookup(bool Value) {
  if (Value)
    SetFieldKind(TFieldKind::fkLookup);
  else if (FFieldKind == TFieldKind::fkLookup)
    SetFieldKind(TFieldKind::fkData);
}

// The base ignores the type; classes that serve several types, such as the string and blob fields,
// override this.
void TField::SetFieldType(TFieldType Value) { (void)Value; }

void TField::SetSize(int Value) {
  CheckInactive();
  FSize = Value;
}

int TField::Index() const { return FDataSet ? FDataSet->FFields->IndexOf(this) : -1; }

// Moves the field to a position clamped to the list's ends, so a negative value means first and a
// too large one means last.
void TField::SetIndex(int Value) {
  if (!FDataSet) return;
  auto& list = FDataSet->FFields->FList;
  const int cur = Index();
  if (Value < 0) Value = 0;
  if (Value >= static_cast<int>(list.size())) Value = static_cast<int>(list.size()) - 1;
  if (cur == Value) return;
  list.erase(list.begin() + cur);
  // Value is the final position, because the insert happens after the erase: moving A to 2 in A B
  // C D gives B C D, then B C A D.
  list.insert(list.begin() + Value, this);
  FDataSet->DataEvent(TDataEvent::deFieldListChange, 0);
}

bool TField::CanModify() const {
  // FFieldNo is copied from the definition that made the field; a field without a positive number
  // has no place in the data source to write to.
  if (FReadOnly || !FDataSet || FFieldNo <= 0) return false;
  return FDataSet->CanModify();
}

void TField::CheckInactive() const {
  if (FDataSet) FDataSet->CheckInactive();
}

void TField::AccessError(const Sys::String& TypeName) const {
  DatabaseErrorFmt(Msg::SFieldAccessError, Sys::String(), DisplayName(), TypeName);
}

TValueBuffer TField::NewBuffer() const {
  const int n = DataSize();
  SYS_ASSERT_MSG(n > 0, u"A field without native data has no value buffer");
  return TValueBuffer(static_cast<std::size_t>(n));
}

// Reuses one buffer across reads to save an allocation. The returned handle shares storage with
// Spare, so a caller still holding one raises the count above 1 and a nested read gets a fresh
// buffer instead of overwriting it.
TValueBuffer TField::SpareBuffer(TValueBuffer& Spare) const {
  const std::size_t n = static_cast<std::size_t>(DataSize());
  if (Spare.size() == n && Spare.RefCount() == 1) {
    std::memset(Spare.Data(), 0, n);
    return Spare;
  }
  Spare = NewBuffer();
  return Spare;
}

// Provides Size zeroed bytes, inside the object up to InlineSize and on the heap above that. FData
// may therefore point into the object itself.
void TField::TNativeValue::ResetLarge(std::size_t Size) {
  if (Size > InlineSize) {
    FHeap.assign(Size, 0);
    FData = FHeap.data();
  } else {
    std::memset(FInline, 0, Size);
    FData = FInline;
  }
  FSize = Size;
}

// Reads the native value straight into Value without a buffer handle. The result is false for
// null.
bool TField::GetNative(TNativeValue& Value) const {
  SYS_ASSERT_MSG(FDataType != TFieldType::ftVariant, u"A Variant field's value is not read in place");
  Value.Reset(static_cast<std::size_t>(DataSize()));
  if (FValidating || !FDataSet) {
    // GetData's road: the value being validated, or the missing data set.
    TValueBuffer b = SpareBuffer(FReadBuffer);
    const bool result = GetData(b, true);
    std::memcpy(Value.Data(), b.Data(), Value.size());
    return result;
  }
  return FDataSet->ReadFieldData(const_cast<TField*>(this), Value.Data());
}

// Returns false for null. An empty Buffer asks only whether there is a value, which is how
// GetIsNull uses it.
bool TField::GetData(TValueBuffer& Buffer, bool NativeFormat) const {
  if (!FDataSet) DatabaseErrorFmt(Msg::SDataSetMissing, Sys::String(), DisplayName());
  if (FValidating) {
    // During validation the answer comes from the value about to be written, not from the record;
    // an empty FValueBuffer means that null is being written.
    if (FValueBuffer.IsEmpty()) return false;
    if (!Buffer.IsEmpty()) {
      if (NativeFormat) {
        SYS_ASSERT_MSG(Buffer.size() >= FValueBuffer.size(), u"Field buffer smaller than the field's data");
        std::memcpy(Buffer.Data(), FValueBuffer.Data(), FValueBuffer.size());
      } else {
        FDataSet->DataConvert(const_cast<TField*>(this), FValueBuffer, Buffer, false);
      }
    }
    return true;
  }
  return FDataSet->GetFieldData(const_cast<TField*>(this), Buffer, NativeFormat);
}

void TField::SetData(TValueBuffer& Buffer, bool NativeFormat) {
  if (!FDataSet) DatabaseErrorFmt(Msg::SDataSetMissing, Sys::String(), DisplayName());
  FDataSet->SetFieldData(this, Buffer, NativeFormat);
}

// Runs the OnValidate handler with the candidate value in FValueBuffer, so that reading the field
// inside the handler gives the new value. A handler rejects the value by raising.
void TField::Validate(const TValueBuffer& Buffer) {
  if (!FOnValidate) return;
  FValueBuffer = Buffer;
  FValidating = true;
  // The destructor ends validation mode even when the handler raises; otherwise later reads would
  // keep returning the rejected value.
  struct Reset {
    TField* F;
    ~Reset() {
      F->FValidating = false;
      F->FValueBuffer = TValueBuffer();
    }
  } reset{this};
  FOnValidate(this);
}

void TField::Change() {
  if (FOnChange) FOnChange(this);
}

void TField::DataChanged() {
  if (FDataSet) FDataSet->DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(this));
}

void TField::FocusControl() {
  if (!FDataSet) return;
  TField* self = this;
  // Unlike DataChanged, this passes the address of a local pointer. It is valid only during the
  // call, and a receiver may overwrite it without affecting the field.
  FDataSet->DataEvent(TDataEvent::deFocusControl, reinterpret_cast<intptr_t>(&self));
}

void TField::Clear() {
  // An empty buffer is the form in which null is written.
  TValueBuffer none;
  SetData(none);
}

bool TField::GetIsNull() const {
  TValueBuffer none;
  return !GetData(none);
}

// Null and empty Variants both clear the field, so SetVarValue overrides are not handed either
// from here.
void TField::SetAsVariant(const Sys::Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty())
    Clear();
  else
    SetVarValue(Value);
}

Sys::Variant TField::OldValue() const {
  return FDataSet->GetStateFieldValue(TDataSetState::dsOldValue, const_cast<TField*>(this));
}
Sys::Variant TField::NewValue() const {
  return FDataSet->GetStateFieldValue(TDataSetState::dsNewValue, const_cast<TField*>(this));
}
void TField::SetNewValue(const Sys::Variant& Value) {
  FDataSet->SetStateFieldValue(TDataSetState::dsNewValue, this, Value);
}
Sys::Variant TField::CurValue() const {
  return FDataSet->GetStateFieldValue(TDataSetState::dsCurValue, const_cast<TField*>(this));
}

// The edit text; DisplayText differs only in passing true. A handler replaces GetText altogether,
// and one that leaves r alone yields an empty text.
Sys::String TField::Text() const {
  Sys::String r;
  if (FOnGetText)
    FOnGetText(const_cast<TField*>(this), r, false);
  else
    r = GetText(false);
  return r;
}
Sys::String TField::DisplayText() const {
  Sys::String r;
  if (FOnGetText)
    FOnGetText(const_cast<TField*>(this), r, true);
  else
    r = GetText(true);
  return r;
}
void TField::SetText(const Sys::String& Value) {
  if (FOnSetText)
    FOnSetText(this, Value);
  else
    SetAsString(Value);
}
Sys::String TField::GetText(bool DisplayText) const {
  (void)DisplayText;
  return GetAsString();
}

// Describes the field by its class when there is no readable text: TMemoField loses the "T" and
// the "Field" and gives "(Memo)" when null, "(MEMO)" when it holds a value.
Sys::String TField::GetClassDesc() const {
  Sys::String s = ClassName();
  std::u16string_view v = s.View();
  if (!v.empty() && v.front() == u'T') v.remove_prefix(1);
  // The length test must come first, as size() - 5 would wrap around on a shorter name.
  if (v.size() >= 5 && Sys::SameText(Sys::String(v.substr(v.size() - 5)), u"Field")) v.remove_suffix(5);
  Sys::String r = Sys::String(u"(") + v + u")";
  return IsNull() ? r : Sys::UpperCase(r);
}

// ---- the base's typed accessors: what a field class does not override ----
Sys::String TField::GetAsString() const { return GetClassDesc(); }
Sys::WideString TField::GetAsWideString() const { return Sys::WideString(GetAsString()); }
bool TField::GetAsBoolean() const { AccessError(u"Boolean"); }
int32_t TField::GetAsInteger() const { AccessError(u"Integer"); }
int64_t TField::GetAsLargeInt() const { AccessError(u"LargeInt"); }
uint32_t TField::GetAsLongWord() const { AccessError(u"LongWord"); }
double TField::GetAsFloat() const { AccessError(u"Float"); }
// Single, Extended and Currency are derived from GetAsFloat, so a class that overrides only
// GetAsFloat supports all four. Classes that need more than a double's precision override them
// separately.
float TField::GetAsSingle() const { return Sys::ExtendedToSingle(GetAsFloat()); }
Sys::Extended TField::GetAsExtended() const { return GetAsFloat(); }
Sys::Currency TField::GetAsCurrency() const { return Sys::Currency::FromExtended(GetAsFloat()); }
Sys::TDateTime TField::GetAsDateTime() const { AccessError(u"DateTime"); }
void TField::GetAsSQLTimeStampTo(Sys::TSQLTimeStamp& Result) const {
  (void)Result;
  AccessError(u"SQLTimeStamp");
}
void TField::GetAsSQLTimeStampOffsetTo(Sys::TSQLTimeStampOffset& Result) const {
  (void)Result;
  AccessError(u"SQLTimeStampOffset");
}
void TField::GetAsBCDTo(Sys::TBcd& Result) const {
  (void)Result;
  AccessError(u"BCD");
}
Sys::TBytes TField::GetAsBytes() const { AccessError(u"Bytes"); }
Sys::Variant TField::GetAsVariant() const { AccessError(u"Variant"); }

// The three record-valued getters start from a zeroed record and let the virtual "To" method fill
// it, so a class overrides only that method.
Sys::TSQLTimeStamp TField::AsSQLTimeStamp() const {
  Sys::TSQLTimeStamp r{};
  GetAsSQLTimeStampTo(r);
  return r;
}
Sys::TSQLTimeStampOffset TField::AsSQLTimeStampOffset() const {
  Sys::TSQLTimeStampOffset r{};
  GetAsSQLTimeStampOffsetTo(r);
  return r;
}
Sys::TBcd TField::AsBCD() const {
  Sys::TBcd r{};
  GetAsBCDTo(r);
  return r;
}

void TField::SetAsString(const Sys::String& Value) {
  (void)Value;
  AccessError(u"String");
}
void TField::SetAsWideString(const Sys::WideString& Value) { SetAsString(Value.ToString()); }
void TField::SetAsBoolean(bool Value) {
  (void)Value;
  AccessError(u"Boolean");
}
void TField::SetAsInteger(int32_t Value) {
  (void)Value;
  AccessError(u"Integer");
}
void TField::SetAsLargeInt(int64_t Value) {
  (void)Value;
  AccessError(u"LargeInt");
}
// Widening to 64 bits keeps the full unsigned range: 4294967295 arrives as itself, where a 32-bit
// signed value would turn negative.
void TField::SetAsLongWord(uint32_t Value) { SetAsLargeInt(Value); }
void TField::SetAsFloat(double Value) {
  (void)Value;
  AccessError(u"Float");
}
void TField::SetAsSingle(float Value) { SetAsFloat(Value); }
// Goes through a double, so digits beyond its precision are lost unless the class overrides this,
// as TFloatField does.
void TField::SetAsExtended(Sys::Extended Value) { SetAsFloat(Sys::ExtendedToDouble(Value)); }
void TField::SetAsCurrency(Sys::Currency Value) { SetAsFloat(Value.ToDouble()); }
void TField::SetAsDateTime(Sys::TDateTime Value) {
  (void)Value;
  AccessError(u"DateTime");
}
void TField::SetAsSQLTimeStamp(const Sys::TSQLTimeStamp& Value) {
  (void)Value;
  AccessError(u"SQLTimeStamp");
}
void TField::SetAsSQLTimeStampOffset(const Sys::TSQLTimeStampOffset& Value) {
  (void)Value;
  AccessError(u"SQLTimeStampOffset");
}
void TField::SetAsBCD(const Sys::TBcd& Value) {
  (void)Value;
  AccessError(u"BCD");
}
void TField::SetAsBytes(const Sys::TBytes& Value) {
  (void)Value;
  AccessError(u"Bytes");
}
void TField::SetVarValue(const Sys::Variant& Value) {
  (void)Value;
  AccessError(u"Variant");
}

// Only lookup fields have something to check, and only when binding: the lookup data set, both key
// lists and the result field must all be given.
void TField::Bind(bool Binding) {
  if (!Binding || FFieldKind != TFieldKind::fkLookup) return;
  if (!FLookupDataSet || FKeyFields.IsEmpty() || FLookupKeyFields.IsEmpty() || FLookupResultField.IsEmpty())
    DatabaseErrorFmt(Msg::SLookupInfoError, FDataSet->Name(), DisplayName());
  // The returned list is dropped; the call serves only to have the data set resolve the key names
  // at this point.
  FDataSet->GetFieldList(FKeyFields);
}

void TField::CalcLookupValue() {
  // Without an open lookup data set the field keeps whatever value it has.
  if (!FLookupDataSet || !FLookupDataSet->Active()) return;
  // The key values come from this field's own record. Going through SetAsVariant means a null
  // lookup result clears the field.
  SetAsVariant(FLookupDataSet->Lookup(FLookupKeyFields, FDataSet->FieldValues(FKeyFields), FLookupResultField));
}

// ================================================================== TFields

TField* TFields::Fields(int Index) const {
  if (Index < 0 || Index >= Count())
    DatabaseError(Msg::SFieldIndexError, FDataSet ? FDataSet->Name() : Sys::String());
  return FList[static_cast<std::size_t>(Index)];
}

int TFields::IndexOf(const TField* Field) const {
  for (std::size_t i = 0; i < FList.size(); ++i)
    if (FList[i] == Field) return static_cast<int>(i);
  return -1;
}

// Ignores case and returns null when nothing matches; FieldByName is the variant that raises
// instead.
TField* TFields::FindField(const Sys::String& FieldName) const {
  for (TField* f : FList)
    if (Sys::SameText(f->FieldName(), FieldName)) return f;
  return nullptr;
}

TField* TFields::FieldByName(const Sys::String& FieldName) const {
  TField* f = FindField(FieldName);
  if (!f) DatabaseErrorFmt(Msg::SFieldNotFound, FDataSet ? FDataSet->Name() : Sys::String(), FieldName);
  return f;
}

TField* TFields::FieldByNumber(int FieldNo) const {
  for (TField* f : FList)
    if (f->FieldNo() == FieldNo) return f;
  return nullptr;
}

// Makes no checks of its own: TField::SetDataSet has already tested for an active data set and a
// duplicate name. The list and the back pointer are both set before the event, so receivers see
// the finished state.
void TFields::Add(TField* Field) {
  FList.push_back(Field);
  Field->FDataSet = FDataSet;
  if (FDataSet) FDataSet->DataEvent(TDataEvent::deFieldListChange, 0);
}

void TFields::Remove(TField* Field) {
  const int i = IndexOf(Field);
  // A field that is not in the list is ignored, so removing twice does no harm.
  if (i < 0) return;
  FList.erase(FList.begin() + i);
  Field->FDataSet = nullptr;
  if (!FDataSet) return;
  // When ~TField calls this, the derived part of the field is already gone, so a receiver may use
  // Field as a plain TField at most.
  FDataSet->NotifyFieldRemoved(Field);
  // The list-change event is withheld while the data set is being destroyed, but
  // NotifyFieldRemoved above is still called then.
  if (!FDataSet->IsDestroying()) FDataSet->DataEvent(TDataEvent::deFieldListChange, 0);
}

}  // namespace Data
