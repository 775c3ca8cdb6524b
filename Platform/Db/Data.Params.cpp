// Command parameters: typed values with a direction, and the owning list
// that the SQL components fill from their ":name" markers.
#include "Data.Params.h"

#include <algorithm>
#include <atomic>

#include "Data.SqlMarkers.h"
#include "Sys.DateUtils.h"
#include "Sys.Format.h"

namespace Data {

namespace {
// The last stamp any parameter list took; 0 is never one.
std::atomic<uint64_t> GLastParamsStamp{0};
}  // namespace

// The counter is shared by every list, so two lists can't hold the same stamp. fetch_add answers
// the value before the addition, hence the + 1: the first stamp is 1 and 0 stays free for "none
// yet". Relaxed order is enough, since only the number itself must be unique and no other data is
// handed over with it.
uint64_t NewParamsStamp() noexcept { return GLastParamsStamp.fetch_add(1, std::memory_order_relaxed) + 1; }

TFieldType VarTypeToDataType(const Sys::Variant& v) {
  // The two custom Variants are asked for first because the switch below has no case for them and
  // would answer ftUnknown.
  if (Sys::VarIsFMTBcd(v)) return TFieldType::ftFMTBcd;
  if (Sys::VarIsSQLTimeStamp(v)) return TFieldType::ftTimeStamp;
  switch (v.VType()) {
    case Sys::varBoolean: return TFieldType::ftBoolean;
    case Sys::varShortInt: return TFieldType::ftShortint;
    case Sys::varByte: return TFieldType::ftByte;
    case Sys::varSmallint: return TFieldType::ftSmallint;
    case Sys::varWord: return TFieldType::ftWord;
    case Sys::varInteger: return TFieldType::ftInteger;
    case Sys::varLongWord: return TFieldType::ftLongWord;
    case Sys::varInt64:
    // Signed and unsigned 64-bit values share ftLargeint, which ValueForType reads through
    // AsInt64.
    case Sys::varUInt64: return TFieldType::ftLargeint;
    case Sys::varSingle: return TFieldType::ftSingle;
    case Sys::varDouble: return TFieldType::ftFloat;
    case Sys::varCurrency: return TFieldType::ftCurrency;
    case Sys::varDate: return TFieldType::ftDateTime;
    case Sys::varOleStr:
    case Sys::varString:
    case Sys::varUString: return TFieldType::ftWideString;
    case Sys::varArray | Sys::varByte: return TFieldType::ftBlob;
    default: return TFieldType::ftUnknown;
  }
}

namespace {

// Value converted to the form a parameter of Type keeps; raises the
// Variant's conversion error when it does not convert.
Sys::Variant ValueForType(TFieldType type, const Sys::Variant& v) {
  using enum TFieldType;
  // Field types that are stored alike share a case, so the value's form follows the storage and
  // not the exact type: a memo and a fixed character column both keep a String, and ftBCD keeps a
  // Currency while ftFMTBcd keeps the custom Variant.
  switch (type) {
    case ftString: case ftFixedChar: case ftMemo: case ftFmtMemo: case ftWideString: case ftFixedWideChar:
    case ftWideMemo: case ftGuid: case ftOraClob:
      return Sys::Variant(Sys::VarToStr(v));
    case ftBoolean: return Sys::Variant(v.AsBoolean());
    case ftShortint: return Sys::Variant(v.AsShortInt());
    case ftByte: return Sys::Variant(v.AsByte());
    case ftSmallint: return Sys::Variant(v.AsSmallInt());
    case ftWord: return Sys::Variant(v.AsWord());
    case ftInteger: case ftAutoInc: return Sys::Variant(v.AsInteger());
    case ftLongWord: return Sys::Variant(v.AsLongWord());
    case ftLargeint: return Sys::Variant(v.AsInt64());
    case ftFloat: case ftExtended: return Sys::Variant(v.AsDouble());
    case ftSingle: return Sys::Variant(v.AsSingle());
    case ftCurrency: case ftBCD: return Sys::Variant(v.AsCurrency());
    case ftFMTBcd: return Sys::VarFMTBcdCreate(Sys::VarToBcd(v));
    case ftDate: case ftTime: case ftDateTime:
      // A SQL time stamp is a custom Variant and takes its own conversion; other values go through
      // AsDateTime. Nothing is cut off for ftDate or ftTime, which keep both the day and the time
      // of day.
      return Sys::Variant(Sys::VarIsSQLTimeStamp(v) ? Sys::SQLTimeStampToDateTime(Sys::VarToSQLTimeStamp(v))
                                                    : v.AsDateTime());
    case ftTimeStamp: case ftOraTimeStamp: return Sys::VarSQLTimeStampCreate(Sys::VarToSQLTimeStamp(v));
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary: case ftOraBlob:
      return Sys::VarByteArrayOf(Sys::VarArrayToBytes(v));
    // A type without a case, ftUnknown among them, keeps the value as it came.
    default: return v;
  }
}

}  // namespace

// ------------------------------------------------------------------ TParam

TParam::TParam(TParams* AParams, TParamType AParamType) : FParamType(AParamType), FValue(Sys::Null()) {
  // AddParam sets FParams itself, and returns early when it already points to the list, so the
  // field must still be nil here. The name is empty at this moment.
  if (AParams) AParams->AddParam(this);
}

TParam::~TParam() {
  // Deleting a parameter directly takes it off its list, so the list keeps no dangling pointer.
  // Code that frees parameters on the list's behalf sets FParams to nil first and so passes this
  // by.
  if (FParams) FParams->RemoveParam(this);
}

// The general path of the typed setters: type, value and bound flag change together, and the move
// assignment lets go of whatever the old value held.
void TParam::Store(TFieldType Type, Sys::Variant&& Value) {
  FDataType = Type;
  FValue = std::move(Value);
  FBound = true;
}

// A command run again sets each parameter to a value of the kind it held:
// the value is written in place, without a Variant made and moved in.
Sys::TVarData& TParam::StorePlain(TFieldType Type) noexcept {
  // Only the type and the flag are set; the Variant's kind tag stays. The caller must have checked
  // that VType is already the kind it writes, and must write the matching member.
  FDataType = Type;
  FBound = true;
  return FValue.RawData();
}

void TParam::StoreText(TFieldType Type, const Sys::String& Value) {
  // Only a value that already is a varUString has a handle to replace; a Null or a number takes
  // the general path.
  if (FValue.VType() != Sys::varUString) return Store(Type, Sys::Variant(Value));
  // The new text is counted before the old one is let go: they may be one.
  Sys::TVarData& d = StorePlain(Type);
  // The Variant owns one reference to its text, so the swap adds one for the new handle and drops
  // one for the old. When both are the same text its count goes from n to n + 1 and back to n,
  // never touching zero on the way.
  const void* old = d.VUString;
  Sys::String::AddRefHandle(Value.Handle());
  d.VUString = Value.Handle();
  Sys::String::ReleaseHandle(old);
}

void TParam::SetName(const Sys::String& Value) {
  FName = Value;
  // The name decides what a search finds, so an index or place kept under the old stamp must no
  // longer count as current.
  if (FParams) FParams->Changed();
}

void TParam::SetDataType(TFieldType Value) {
  // The same type again leaves the value alone, without a second conversion.
  if (Value == FDataType) return;
  FDataType = Value;
  // A Null has nothing to convert and simply takes on the new type.
  if (IsNull()) return;
  try {
    FValue = ValueForType(Value, FValue);
  } catch (const Sys::Exception&) {
    // The new type stands even though the value is lost: a text "abc" turned to ftInteger leaves
    // an ftInteger parameter holding Null. The bound flag is not touched.
    FValue = Sys::Null();
  }
}

void TParam::SetValue(const Sys::Variant& Value) {
  // The type is inferred once only, and the value is not converted to a type that is already set:
  // a text given to an ftInteger parameter is kept as text, and the getters convert it when read.
  // A Null implies ftUnknown, so the next value can still choose the type.
  if (FDataType == TFieldType::ftUnknown) FDataType = VarTypeToDataType(Value);
  FValue = Value.IsEmpty() ? Sys::Null() : Value;
  // Setting a Null also counts as binding; Clear is the way to an unbound Null.
  FBound = true;
}

// The data type survives, so a later SetValue does not infer it anew.
void TParam::Clear() {
  FValue = Sys::Null();
  FBound = false;
}

Sys::String TParam::AsString() const { return IsNull() ? Sys::String() : Sys::VarToStr(FValue); }
void TParam::SetAsString(const Sys::String& Value) { StoreText(TFieldType::ftString, Value); }
Sys::String TParam::AsWideString() const { return AsString(); }
void TParam::SetAsWideString(const Sys::String& Value) { StoreText(TFieldType::ftWideString, Value); }
Sys::String TParam::AsMemo() const { return AsString(); }
void TParam::SetAsMemo(const Sys::String& Value) { Store(TFieldType::ftMemo, Sys::Variant(Value)); }
Sys::String TParam::AsWideMemo() const { return AsString(); }
void TParam::SetAsWideMemo(const Sys::String& Value) { Store(TFieldType::ftWideMemo, Sys::Variant(Value)); }
bool TParam::AsBoolean() const { return !IsNull() && FValue.AsBoolean(); }
void TParam::SetAsBoolean(bool Value) { Store(TFieldType::ftBoolean, Sys::Variant(Value)); }
int8_t TParam::AsShortInt() const { return IsNull() ? 0 : FValue.AsShortInt(); }
void TParam::SetAsShortInt(int8_t Value) { Store(TFieldType::ftShortint, Sys::Variant(Value)); }
uint8_t TParam::AsByte() const { return IsNull() ? 0 : FValue.AsByte(); }
void TParam::SetAsByte(uint8_t Value) { Store(TFieldType::ftByte, Sys::Variant(Value)); }
int16_t TParam::AsSmallInt() const { return IsNull() ? 0 : FValue.AsSmallInt(); }
void TParam::SetAsSmallInt(int16_t Value) { Store(TFieldType::ftSmallint, Sys::Variant(Value)); }
uint16_t TParam::AsWord() const { return IsNull() ? 0 : FValue.AsWord(); }
void TParam::SetAsWord(uint16_t Value) { Store(TFieldType::ftWord, Sys::Variant(Value)); }
int32_t TParam::AsInteger() const { return IsNull() ? 0 : FValue.AsInteger(); }
void TParam::SetAsInteger(int32_t Value) {
  // The test is on the kind of value held, not on FDataType, since it is the Variant's storage
  // that is overwritten. After Clear the value is Null, so the first integer goes through Store
  // and the following ones are written in place.
  if (FValue.VType() == Sys::varInteger) {
    StorePlain(TFieldType::ftInteger).VInteger = Value;
    return;
  }
  Store(TFieldType::ftInteger, Sys::Variant(Value));
}
uint32_t TParam::AsLongWord() const { return IsNull() ? 0 : FValue.AsLongWord(); }
void TParam::SetAsLongWord(uint32_t Value) { Store(TFieldType::ftLongWord, Sys::Variant(Value)); }
int64_t TParam::AsLargeInt() const { return IsNull() ? 0 : FValue.AsInt64(); }
void TParam::SetAsLargeInt(int64_t Value) {
  if (FValue.VType() == Sys::varInt64) {
    StorePlain(TFieldType::ftLargeint).VInt64 = Value;
    return;
  }
  Store(TFieldType::ftLargeint, Sys::Variant(Value));
}
double TParam::AsFloat() const { return IsNull() ? 0.0 : FValue.AsDouble(); }
void TParam::SetAsFloat(double Value) {
  if (FValue.VType() == Sys::varDouble) {
    StorePlain(TFieldType::ftFloat).VDouble = Value;
    return;
  }
  Store(TFieldType::ftFloat, Sys::Variant(Value));
}
float TParam::AsSingle() const { return IsNull() ? 0.0f : FValue.AsSingle(); }
void TParam::SetAsSingle(float Value) { Store(TFieldType::ftSingle, Sys::Variant(Value)); }
Sys::Extended TParam::AsExtended() const { return IsNull() ? 0.0L : FValue.AsExtended(); }
void TParam::SetAsExtended(Sys::Extended Value) { Store(TFieldType::ftExtended, Sys::Variant(Value)); }
Sys::Currency TParam::AsCurrency() const { return IsNull() ? Sys::Currency() : FValue.AsCurrency(); }
void TParam::SetAsCurrency(Sys::Currency Value) { Store(TFieldType::ftCurrency, Sys::Variant(Value)); }
// ftBCD values are kept as Currency, so both getters read the same form; ftFMTBcd has its own pair
// of methods.
Sys::Currency TParam::AsBCD() const { return AsCurrency(); }
void TParam::SetAsBCD(Sys::Currency Value) { Store(TFieldType::ftBCD, Sys::Variant(Value)); }
Sys::TBcd TParam::AsFMTBCD() const { return IsNull() ? Sys::CurrToBcd(Sys::Currency()) : Sys::VarToBcd(FValue); }
void TParam::SetAsFMTBCD(const Sys::TBcd& Value) { Store(TFieldType::ftFMTBcd, Sys::VarFMTBcdCreate(Value)); }
// Answers the whole value, a time of day included, as AsTime answers the day too.
Sys::TDateTime TParam::AsDate() const { return AsDateTime(); }
void TParam::SetAsDate(Sys::TDateTime Value) { Store(TFieldType::ftDate, Sys::Variant(Value)); }
Sys::TDateTime TParam::AsTime() const { return AsDateTime(); }
void TParam::SetAsTime(Sys::TDateTime Value) { Store(TFieldType::ftTime, Sys::Variant(Value)); }
Sys::TDateTime TParam::AsDateTime() const {
  if (IsNull()) return Sys::TDateTime(0.0);
  // As in ValueForType, a SQL time stamp needs its own conversion before it can be read as a
  // TDateTime.
  if (Sys::VarIsSQLTimeStamp(FValue)) return Sys::SQLTimeStampToDateTime(Sys::VarToSQLTimeStamp(FValue));
  return FValue.AsDateTime();
}
void TParam::SetAsDateTime(Sys::TDateTime Value) { Store(TFieldType::ftDateTime, Sys::Variant(Value)); }
Sys::TSQLTimeStamp TParam::AsSQLTimeStamp() const {
  return IsNull() ? Sys::TSQLTimeStamp() : Sys::VarToSQLTimeStamp(FValue);
}
void TParam::SetAsSQLTimeStamp(const Sys::TSQLTimeStamp& Value) {
  Store(TFieldType::ftTimeStamp, Sys::VarSQLTimeStampCreate(Value));
}
Sys::TBytes TParam::AsBytes() const { return IsNull() ? Sys::TBytes() : Sys::VarArrayToBytes(FValue); }
void TParam::SetAsBytes(const Sys::TBytes& Value) { Store(TFieldType::ftVarBytes, Sys::VarByteArrayOf(Value)); }
Sys::TBytes TParam::AsBlob() const { return AsBytes(); }
void TParam::SetAsBlob(const Sys::TBytes& Value) { Store(TFieldType::ftBlob, Sys::VarByteArrayOf(Value)); }
// Unlike the other typed setters this one sets the data type only when it is still unknown.
void TParam::SetAsVariant(const Sys::Variant& Value) { SetValue(Value); }

void TParam::Assign(Sys::TPersistent* Source) {
  auto* source = dynamic_cast<TParam*>(Source);
  if (!source) return TPersistent::Assign(Source);
  if (source == this) return;
  // Goes through the setter so that the list this parameter belongs to takes a new stamp. FParams
  // is not copied: the parameter stays in its own list.
  SetName(source->FName);
  FParamType = source->FParamType;
  FSize = source->FSize;
  FPrecision = source->FPrecision;
  FNumericScale = source->FNumericScale;
  AssignValue(*source);
}

void TParam::AssignValue(const TParam& Source) {
  // Type and value are copied as a pair, past SetDataType, so nothing is converted and a value
  // can't be lost on the way. The bound flag comes along, and an unbound source leaves this
  // parameter unbound.
  FDataType = Source.FDataType;
  FValue = Source.FValue;
  FBound = Source.FBound;
}

// ----------------------------------------------------------------- TParams

struct TParams::TNames {
  // No list ever has stamp 0, so a fresh TNames differs from its list and is filled at its first
  // use.
  uint64_t Stamp = 0;
  TNameIndex Index;
};

TParams::TParams() noexcept : FChangeStamp(NewParamsStamp()) {}

TParams::~TParams() { Clear(); }

void TParams::Changed() noexcept { FChangeStamp = NewParamsStamp(); }

void TParams::RaiseIndex(int Index) { throw Sys::EListError(Sys::Format(Sys::Msg::SListIndexError, Index)); }

// The constructor enters the parameter in the list, which owns it from then on.
TParam* TParams::AddParameter() { return new TParam(this); }

TParam* TParams::CreateParam(TFieldType FldType, const Sys::String& ParamName, TParamType ParamType) {
  TParam* p = new TParam(this, ParamType);
  // The name is written past SetName, after AddParam has taken its stamp for a nameless parameter,
  // so a new stamp is taken once the name stands.
  p->FName = ParamName;
  p->FDataType = FldType;
  Changed();
  return p;
}

void TParams::AddParam(TParam* Value) {
  // A parameter already here is not entered twice, which would make Clear delete it twice.
  if (!Value || Value->FParams == this) return;
  // Leaving the old list first keeps a single owner; otherwise both lists would free the
  // parameter.
  if (Value->FParams) Value->FParams->RemoveParam(Value);
  FItems.push_back(Value);
  Value->FParams = this;
  Changed();
}

void TParams::RemoveParam(TParam* Value) {
  auto it = std::find(FItems.begin(), FItems.end(), Value);
  // A parameter of another list is left as it is, its FParams included.
  if (it == FItems.end()) return;
  FItems.erase(it);
  Value->FParams = nullptr;
  Changed();
}

void TParams::Clear() {
  std::vector<TParam*> items;
  // The list is already empty while its parameters are destroyed. Each one's FParams is set to nil
  // before the delete, so its destructor does not call back into RemoveParam.
  items.swap(FItems);
  Changed();
  for (TParam* p : items) {
    p->FParams = nullptr;
    delete p;
  }
}

const TParams::TNames& TParams::Names() const {
  if (!FNames) FNames = std::make_unique<TNames>();
  TNames& names = *FNames;
  // The index is refilled only when the list's stamp has moved on, so repeated searches between
  // changes share one filling.
  if (names.Stamp != FChangeStamp) {
    names.Index.Clear();
    names.Index.Reserve(FItems.size());
    // Add answers the place under which the name stands, which is k only for a new name: for A, B,
    // a the third answer is not 2, and the list is not distinct. The flag is tested last in the
    // condition so that Add still runs for every name after a repeat.
    bool distinct = true;
    for (std::size_t k = 0; k < FItems.size(); ++k)
      distinct = names.Index.Add(FItems[k]->FName, static_cast<int>(k)) == static_cast<int>(k) && distinct;
    // Stamped only after the filling, so an exception midway leaves the index marked out of date.
    names.Stamp = FChangeStamp;
    if (distinct) FDistinctStamp = FChangeStamp;
  }
  return names;
}

bool TParams::FirstOfName(int Place) const {
  // The cheap answer: while the names are known to be distinct, no earlier parameter can share
  // this one's name.
  if (FDistinctStamp == FChangeStamp) return true;
  const Sys::String& name = FItems[static_cast<std::size_t>(Place)]->FName;
  if (FItems.size() > TNameIndex::IndexedNames) return Names().Index.Find(name) == Place;
  // A short list is compared directly, without building an index; with A, B, a and Place 2 the
  // first comparison already answers False.
  for (int k = 0; k < Place; ++k)
    if (Sys::SameText(FItems[static_cast<std::size_t>(k)]->FName, name)) return false;
  return true;
}

int TParams::IndexOfParam(const Sys::String& Value, int Place) const {
  // The expected place must also be the first of its name, or the hint would change the result:
  // for A, B, A, asking for "A" with Place 2 must answer 0, as the search does. The default of -1
  // fails the first test and goes straight to the search.
  if (Place >= 0 && Place < Count() && Sys::SameText(FItems[static_cast<std::size_t>(Place)]->FName, Value) &&
      FirstOfName(Place))
    return Place;
  if (FItems.size() > TNameIndex::IndexedNames) return Names().Index.Find(Value);
  for (std::size_t k = 0; k < FItems.size(); ++k)
    if (Sys::SameText(FItems[k]->FName, Value)) return static_cast<int>(k);
  return -1;
}

TParam* TParams::FindParam(const Sys::String& Value) const {
  const int place = IndexOfParam(Value);
  return place < 0 ? nullptr : FItems[static_cast<std::size_t>(place)];
}

TParam* TParams::ParamByName(const Sys::String& Value) const {
  TParam* p = FindParam(Value);
  if (!p) DatabaseErrorFmt(Msg::SParameterNotFound, Sys::String(), Value);
  return p;
}

void TParams::Assign(Sys::TPersistent* Source) {
  auto* source = dynamic_cast<TParams*>(Source);
  if (!source) return TPersistent::Assign(Source);
  // Assigning a list to itself must stop here, because Clear would free the parameters about to be
  // copied.
  if (source == this) return;
  Clear();
  for (TParam* p : source->FItems) AddParameter()->Assign(p);
}

void TParams::AssignValues(const TParams& Source) {
  // A name that occurs twice in Source writes twice to the first match here, so the last value
  // stays. Parameters without a counterpart on either side are passed over.
  for (TParam* s : Source.FItems)
    if (TParam* d = FindParam(s->FName)) d->AssignValue(*s);
}

Sys::String TParams::ParseSQL(const Sys::String& SQL, bool DoCreate) {
  TParsedSql parsed = ParseSqlMarkers(SQL);
  if (DoCreate) {
    // Each name keeps the parameter a search finds for it now: the names
    // are distinct, so none is found twice. A text made again with the
    // names of the last stands them where they stood.
    std::vector<int> places;
    places.reserve(parsed.Names.size());
    // All places are looked up before the swap below, since IndexOfParam searches FItems. Passing
    // k as the expected place spares the search when the names stand in the same order as before.
    for (std::size_t k = 0; k < parsed.Names.size(); ++k)
      places.push_back(IndexOfParam(parsed.Names[k], static_cast<int>(k)));
    std::vector<TParam*> old;
    // The old parameters wait in a separate vector while the list is rebuilt in the order of the
    // names. With A, B before and B, C in the text, places are 1 and -1: B is moved over, C is
    // made new and A is freed at the end.
    old.swap(FItems);
    FItems.reserve(parsed.Names.size());
    for (std::size_t k = 0; k < parsed.Names.size(); ++k) {
      if (places[k] >= 0) {
        TParam*& kept = old[static_cast<std::size_t>(places[k])];
        FItems.push_back(kept);
        // The emptied slot tells the loop below that this parameter lives on. It keeps its own
        // spelling of the name, which may differ in case from the text's.
        kept = nullptr;
      } else {
        // Made without a list and linked by hand, so AddParam does not take a stamp for each
        // parameter; one Changed after the rebuild covers them all.
        TParam* p = new TParam(nullptr, TParamType::ptInput);
        p->FName = parsed.Names[k];
        p->FParams = this;
        FItems.push_back(p);
      }
    }
    for (TParam* p : old) {
      if (!p) continue;
      // Without this the destructor would search the new list for a parameter that is not in it.
      p->FParams = nullptr;
      delete p;
    }
    Changed();
    // Must follow Changed: it marks the stamp just taken as one with distinct names, so later
    // lookups with the right place need neither index nor scan.
    FDistinctStamp = FChangeStamp;
  }
  return parsed.Text;
}

}  // namespace Data
