// Parameter and field conversion: every value that crosses between the
// library's value boxes and storages and the access layer's parameters and
// fields, decided by the platform field type. The parameter steps work on
// the database layer's TParam; the field step on its TField.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <typeinfo>
#include <vector>

#include "Data.DB.h"
#include "Data.Params.h"
#include "Ferrin.DataProvider.LentText.h"
#include "Ferrin.DataProvider.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Params.h"
#include "Ferrin.ValueUpdater.h"
#include "Ferrin.Values.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace {

using Data::TFieldType;
using enum Data::TFieldType;

// Whether a parameter of this direction carries a value back from a run.
bool ReadsBack(Data::TParamType Type) {
  return Type == Data::TParamType::ptOutput || Type == Data::TParamType::ptInputOutput ||
         Type == Data::TParamType::ptResult;
}

// The data type map, indexed by data type code.
constexpr TFieldType kFieldTypeOfDataType[DataTypes::Count] = {
    ftUnknown,   ftBoolean,  ftByte,     ftWord,     ftLongWord,  ftLargeint, ftShortint, ftSmallint, ftInteger,
    ftLargeint,  ftSingle,   ftFloat,    ftExtended, ftCurrency,  ftFMTBcd,   ftDate,     ftTime,     ftDateTime,
    ftTimeStamp, ftString,   ftString,   ftWideString, ftMemo,    ftMemo,     ftWideMemo, ftVarBytes, ftBlob,
    ftGuid,      ftMemo,     ftVariant,  ftCursor,   ftUnknown,  ftObject,   ftInterface};

// The provider's error for a value its parameter refused.
EProviderException WriteParamError(Sys::TClass Provider, TFRParam* Param, TFRValue* Value, const Sys::Exception& E) {
  return CreateFmt<EProviderException>(Provider, ProviderMsg::SErrorWritingParam, Param->Name(), Value->ToString(),
                                       E.Message());
}

bool IsOneOfTypes(TFieldType t, std::initializer_list<TFieldType> set) {
  for (TFieldType x : set)
    if (x == t) return true;
  return false;
}

// The platform types no value crosses.
bool IsUnsupportedFieldType(TFieldType t) {
  return IsOneOfTypes(t, {ftParadoxOle, ftDBaseOle, ftCursor, ftADT, ftArray, ftReference, ftDataSet, ftInterface, ftIDispatch,
                ftOraInterval, ftConnection, ftParams, ftStream, ftTimeStampOffset, ftObject});
}

Data::TParam* PlatformParam(Sys::TObject* Param) {
  auto* p = Sys::ClassAs<Data::TParam>(Param);
  if (!p) throw Sys::EInvalidCast(Sys::Msg::SInvalidCast);
  return p;
}

Sys::String ParamValueText(TFRParam* Param) {
  return Param->Value()->ToString();
}

Sys::String FieldValueText(Data::TField* Field) {
  try {
    return Field->AsString();
  } catch (const Sys::Exception&) {
    return Sys::String();
  }
}

}  // namespace

// --------------------------------------------------------------- parameters

Data::TFieldType FieldTypeOfParam(TFRParam* Param) noexcept {
  const DataTypeCode code = Param->DataType();
  return code < DataTypes::Count ? kFieldTypeOfDataType[code] : ftUnknown;
}

Data::TFieldType TParameterProvider::GetFieldType(TFRParam* Param) { return FieldTypeOfParam(Param); }

TParameterProvider::TFieldTypeStep TParameterProvider::DirectFieldType() {
  return &FieldTypeOfParam;
}

void TParameterProvider::SetParamDataType(Sys::TObject* Param, Data::TFieldType Value) {
  PlatformParam(Param)->SetDataType(Value);
}

void TParameterProvider::SetParamType(Sys::TObject* Param, Data::TParamType Value) {
  PlatformParam(Param)->SetParamType(Value);
}

void TParameterProvider::SetParamNull(Sys::TObject* Param) { PlatformParam(Param)->Clear(); }

bool TParameterProvider::GetParamIsNull(Sys::TObject* Param) { return PlatformParam(Param)->IsNull(); }

Sys::String TParameterProvider::GetParamName(Sys::TObject* Param) { return PlatformParam(Param)->Name(); }

void TParameterProvider::WriteValue(TFRValue* Value, Sys::TObject* Param) { WriteParamValue(Value, PlatformParam(Param)); }

void TParameterProvider::WriteParamValue(TFRValue* Value, Data::TParam* p) {
  const TFieldType t = p->DataType();
  switch (t) {
    case ftSmallint: p->SetAsSmallInt(Value->AsSmallInt()); break;
    case ftInteger: p->SetAsInteger(Value->AsInteger()); break;
    case ftWord: p->SetAsWord(Value->AsWord()); break;
    case ftShortint: p->SetAsShortInt(Value->AsShortInt()); break;
    case ftByte: p->SetAsByte(Value->AsByte()); break;
    case ftLongWord: p->SetAsLongWord(Value->AsLongWord()); break;
    case ftLargeint: case ftAutoInc:
      // UInt64 keeps its unsigned value: as Int64 its upper half would turn
      // negative.
      if (Value->DataType() == DataTypes::UInt64)
        p->SetValue(Sys::Variant(Value->AsUInt64()));
      else
        p->SetAsLargeInt(Value->AsInt64());
      break;
    case ftBoolean: p->SetAsBoolean(Value->AsBoolean()); break;
    case ftFloat: p->SetAsFloat(Value->AsDouble()); break;
    case ftExtended: p->SetAsFloat(static_cast<double>(Value->AsExtended())); break;
    case ftSingle: p->SetAsSingle(Value->AsSingle()); break;
    case ftCurrency: p->SetAsCurrency(Value->AsCurrency()); break;
    case ftBCD: p->SetAsBCD(Value->AsCurrency()); break;
    case ftDate: p->SetAsDate(Value->AsDateTime()); break;
    case ftTime: p->SetAsTime(Value->AsDateTime()); break;
    case ftDateTime: p->SetAsDateTime(Value->AsDateTime()); break;
    case ftTimeStamp: case ftOraTimeStamp: p->SetAsSQLTimeStamp(Value->AsTimeStamp()); break;
    case ftFMTBcd: p->SetAsFMTBCD(Value->AsBCD()); break;
    case ftBytes: case ftVarBytes: p->SetAsBytes(Value->AsBytes()); break;
    case ftBlob: case ftGraphic: case ftTypedBinary: case ftOraBlob: p->SetAsBlob(Value->AsBytes()); break;
    case ftWideString: case ftFixedWideChar: p->SetAsWideString(Value->AsWideString().ToString()); break;
    case ftWideMemo: p->SetAsWideMemo(Value->AsWideString().ToString()); break;
    case ftMemo: case ftFmtMemo: case ftOraClob: p->SetAsMemo(Value->AsString()); break;
    case ftVariant: p->SetValue(Value->AsVariant()); break;
    // What the text types below do, for the one most texts take.
    case ftString: p->SetAsString(Value->AsString()); break;
    default:
      if (IsUnsupportedFieldType(t))
        throw CreateFmt<EProviderException>(ClassType(), ProviderMsg::SUnsupportedParamType, p->Name(),
                                            Data::FieldTypeName(t));
      // The other text types, ftUnknown and the types not listed go as
      // text; the parameter keeps the type it was given.
      p->SetAsString(Value->AsString());
      p->SetDataType(t);
      break;
  }
}

void TParameterProvider::ReadValue(Sys::TObject* Param, TFRValue* Value) {
  Data::TParam* p = PlatformParam(Param);
  const TFieldType t = p->DataType();
  switch (t) {
    case ftSmallint: Value->SetAsSmallInt(p->AsSmallInt()); break;
    case ftInteger: Value->SetAsInteger(p->AsInteger()); break;
    case ftWord: Value->SetAsWord(p->AsWord()); break;
    case ftShortint: Value->SetAsShortInt(p->AsShortInt()); break;
    case ftByte: Value->SetAsByte(p->AsByte()); break;
    case ftLongWord: Value->SetAsLongWord(p->AsLongWord()); break;
    case ftLargeint: case ftAutoInc:
      if (p->Value().VType() == Sys::varUInt64)
        Value->SetAsUInt64(p->Value().AsUInt64());
      else
        Value->SetAsInt64(p->AsLargeInt());
      break;
    case ftBoolean: Value->SetAsBoolean(p->AsBoolean()); break;
    case ftFloat: Value->SetAsDouble(p->AsFloat()); break;
    case ftExtended: Value->SetAsExtended(p->AsFloat()); break;
    case ftSingle: Value->SetAsSingle(p->AsSingle()); break;
    case ftCurrency: case ftBCD: Value->SetAsCurrency(p->AsCurrency()); break;
    case ftDate: case ftTime: case ftDateTime: Value->SetAsDateTime(p->AsDateTime()); break;
    case ftTimeStamp: case ftOraTimeStamp: Value->SetAsTimeStamp(p->AsSQLTimeStamp()); break;
    case ftFMTBcd: Value->SetAsBCD(p->AsFMTBCD()); break;
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary: case ftOraBlob:
      Value->SetAsBytes(p->AsBytes());
      break;
    case ftWideString: case ftFixedWideChar: case ftWideMemo:
      Value->SetAsWideString(Sys::WideString(p->AsWideString()));
      break;
    case ftVariant: Value->SetAsVariant(p->Value()); break;
    default:
      if (IsUnsupportedFieldType(t))
        throw CreateFmt<EProviderException>(ClassType(), ProviderMsg::SUnsupportedParamType, p->Name(),
                                            Data::FieldTypeName(t));
      Value->SetAsString(p->AsString());
      break;
  }
}

void TParameterProvider::WriteToParam(TFRParam* FromEDParam, Sys::TObject* ToParam) {
  SetParamType(ToParam, FromEDParam->ParamType());
  SetParamDataType(ToParam, GetFieldType(FromEDParam));
  if (FromEDParam->ParamType() == Data::TParamType::ptOutput) return;
  TFRValue* value = FromEDParam->Value();
  if (!value->HasValue()) {
    SetParamNull(ToParam);
    return;
  }
  try {
    WriteValue(value, ToParam);
  } catch (const Sys::Exception& e) {
    throw WriteParamError(ClassType(), FromEDParam, value, e);
  }
}

void TParameterProvider::WriteDirect(TFRParam* FromEDParam, Data::TParam* ToParam, Data::TFieldType FieldType) {
  const Data::TParamType type = FromEDParam->ParamType();
  ToParam->SetParamType(type);
  // A run again meets the type it set last; setting it is then a no-op.
  if (ToParam->DataType() != FieldType) ToParam->SetDataType(FieldType);
  if (type == Data::TParamType::ptOutput) return;
  TFRValue* value = FromEDParam->Value();
  if (!value->HasValue()) {
    ToParam->Clear();
    return;
  }
  try {
    WriteParamValue(value, ToParam);
  } catch (const Sys::Exception& e) {
    throw WriteParamError(ClassType(), FromEDParam, value, e);
  }
}

void TParameterProvider::ReadFromParam(Sys::TObject* FromParam, TFRParam* ToEDParam) {
  TFRValue* value = ToEDParam->Value();
  try {
    if (GetParamIsNull(FromParam))
      value->Clear();
    else
      ReadValue(FromParam, value);
  } catch (const Sys::Exception& e) {
    throw CreateFmt<EProviderException>(ClassType(), ProviderMsg::SErrorReadingParam, ToEDParam->Name(),
                                        ParamValueText(ToEDParam), e.Message());
  }
}

Data::TFieldType TParameterProvider::PlainFieldType(TFRParam* Param) {
  const TFieldTypeStep step = DirectFieldType();
  return step ? step(Param) : Data::TFieldType::ftUnknown;
}

void TParameterProvider::WriteToCommand(TFRParams* FromEDParams, TCommandProvider* ToCommand) {
  if (!FromEDParams) return;
  const TFieldTypeStep direct = DirectFieldType();
  if (direct) {
    // A statement run again hands the list it handed last: while neither
    // list changed, its parameters meet the same platform parameters with
    // the same field types, and only the values are written.
    TCommandProvider::TWritePlan& plan = ToCommand->FWritePlan;
    const uint64_t targets = ToCommand->ParamListStamp();
    if (targets != 0 && (plan.ListStamp != FromEDParams->ChangeStamp() || plan.TargetStamp != targets ||
                         plan.FieldTypeStep != direct))
      MakeWritePlan(FromEDParams, ToCommand, direct, targets);
    if (targets != 0 && plan.Direct) {
      const std::size_t n = plan.Targets.size();
      for (std::size_t i = 0; i < n; ++i) {
        const TCommandProvider::TWriteTarget& target = plan.Targets[i];
        if (target.Param) WriteDirect(FromEDParams->Items(static_cast<int>(i)), target.Param, target.FieldType);
      }
      return;
    }
  }
  for (int i = 0; i < FromEDParams->Count(); ++i) {
    TFRParam* param = FromEDParams->Items(i);
    // A parameter the text does not mark has nothing to bind to: an input
    // is simply not sent, an output is read from the result afterwards.
    Sys::TObject* target = ToCommand->FindParam(param);
    if (!target) continue;
    // Any other object goes the way of the steps, which refuse it.
    if (auto* platform = direct ? Sys::ClassAs<Data::TParam>(target) : nullptr)
      WriteDirect(param, platform, direct(param));
    else
      WriteToParam(param, target);
  }
}

void TParameterProvider::MakeWritePlan(TFRParams* FromEDParams, TCommandProvider* ToCommand,
                                       TFieldTypeStep FieldTypeStep, uint64_t TargetStamp) {
  TCommandProvider::TWritePlan& plan = ToCommand->FWritePlan;
  plan = TCommandProvider::TWritePlan();
  plan.Targets.reserve(static_cast<std::size_t>(FromEDParams->Count()));
  bool direct = true, readsBack = false;
  for (int i = 0; i < FromEDParams->Count(); ++i) {
    TFRParam* param = FromEDParams->Items(i);
    readsBack = readsBack || ReadsBack(param->ParamType());
    Sys::TObject* found = ToCommand->FindParam(param);
    auto* platform = found ? Sys::ClassAs<Data::TParam>(found) : nullptr;
    // Any other object goes the way of the steps on every run.
    if (found && !platform) direct = false;
    plan.Targets.push_back({platform, platform ? FieldTypeStep(param) : Data::TFieldType::ftUnknown});
  }
  plan.ListStamp = FromEDParams->ChangeStamp();
  plan.TargetStamp = TargetStamp;
  plan.FieldTypeStep = FieldTypeStep;
  plan.Direct = direct;
  plan.ReadsBack = readsBack;
}

void TParameterProvider::ReadFromCommand(TCommandProvider* FromCommand, TFRParams* ToEDParams) {
  if (!ToEDParams) return;
  // The list the last write planned, unchanged since, has nothing to read
  // back when it had nothing then.
  const TCommandProvider::TWritePlan& plan = FromCommand->FWritePlan;
  if (plan.ListStamp == ToEDParams->ChangeStamp() && !plan.ReadsBack) return;
  std::vector<TFRParam*> unbound;
  for (int i = 0; i < ToEDParams->Count(); ++i) {
    TFRParam* param = ToEDParams->Items(i);
    if (!ReadsBack(param->ParamType())) continue;
    if (Sys::TObject* source = FromCommand->FindParam(param))
      ReadFromParam(source, param);
    else
      unbound.push_back(param);
  }
  if (unbound.empty()) return;
  // Values a statement returns as rows (RETURNING) stand in, in order, for
  // the output parameters the command does not have.
  Data::TDataSet* rows = FromCommand->ResultDataSet();
  if (!rows || !rows->Active() || rows->IsEmpty()) return;
  rows->First();
  Data::TFields* fields = rows->Fields();
  Sys::TBytes scratch;
  TFieldProvider* reader = Connection()->FieldProvider();
  const int n = std::min(static_cast<int>(unbound.size()), fields->Count());
  for (int i = 0; i < n; ++i) {
    TFRValue* value = unbound[static_cast<std::size_t>(i)]->Value();
    reader->ReadFromField(fields->Fields(i), value->Storage(), scratch, value->Updater());
  }
}

// ------------------------------------------------------------------- fields

namespace {

using Detail::TCellRoad;
using Detail::WriteCell;

// The common cells of a data set that keeps its rows as Variants (null, an
// integer, a float, a text in a text field), straight into the storage: the
// same values the field's getters give, without their virtual calls and
// conversions (and a text whole where the getter would end it at a U+0000). False for anything else, which the getters then read. With
// FormatFree, only the cells whose conversion into u's storage reads no
// format setting: nulls and integers into any, a text into a text, a
// Double into a Double.
bool ReadCommonCell(Data::TField* AField, void* AValue, const TValueUpdater* u, bool FormatFree) {
  const Sys::Variant* cell = AField->DirectCell();
  if (!cell) return false;
  if (cell->IsNull() || cell->IsEmpty()) {
    u->Clear(AValue);
    return true;
  }
  const Sys::TVarData& d = cell->Data();
  // The storage's data type, asked once for the cells whose road it decides.
  const DataTypeCode to = d.VType == Sys::varInt64 ? DataTypes::Unknown : u->DataType();
  if (FormatFree && d.VType != Sys::varInt64) {
    const bool free = d.VType == Sys::varUString
                          ? to == DataTypes::String || to == DataTypes::AnsiString || to == DataTypes::WideString
                          : d.VType == Sys::varDouble && to == DataTypes::Double;
    if (!free) return false;
  }
  const TCellRoad road = Detail::CellRoadOf(AField->DataType(), to);
  return road != TCellRoad::General && WriteCell(road, d, AValue, u);
}

}  // namespace

bool TFieldProvider::ReadCommonField(Data::TField* AField, void* AValue, TValueUpdaterClass AValueUpdater,
                                     bool FormatFree) {
  try {
    return ReadCommonCell(AField, AValue, AValueUpdater, FormatFree);
  } catch (const Sys::Exception& e) {
    throw CreateFmt<EProviderException>(ClassType(), ProviderMsg::SErrorReadingField, AField->FieldName(),
                                        FieldValueText(AField), e.Message());
  }
}

void TFieldProvider::ReadFromField(Data::TField* AField, void* AValue, Sys::TBytes& ATempBuffer,
                                   TValueUpdaterClass AValueUpdater) {
  (void)ATempBuffer;
  if (ReadCommonField(AField, AValue, AValueUpdater)) return;
  const TValueUpdater* u = AValueUpdater;
  try {
    if (AField->IsNull()) {
      u->Clear(AValue);
      return;
    }
    const TFieldType t = AField->DataType();
    switch (t) {
      case ftWideString: case ftFixedWideChar: case ftWideMemo: u->SetWideString(AValue, AField->AsWideString()); break;
      case ftSmallint: u->SetSmallInt(AValue, static_cast<int16_t>(AField->AsInteger())); break;
      case ftInteger: u->SetInteger(AValue, AField->AsInteger()); break;
      case ftShortint: u->SetShortInt(AValue, static_cast<int8_t>(AField->AsInteger())); break;
      case ftWord: case ftLongWord: u->SetLongWord(AValue, AField->AsLongWord()); break;
      case ftByte: u->SetByte(AValue, static_cast<uint8_t>(AField->AsLongWord())); break;
      case ftLargeint: case ftAutoInc: u->SetInt64(AValue, AField->AsLargeInt()); break;
      case ftBoolean: u->SetBoolean(AValue, AField->AsBoolean()); break;
      case ftFloat: u->SetDouble(AValue, AField->AsFloat()); break;
      case ftExtended: u->SetExtended(AValue, AField->AsExtended()); break;
      case ftSingle: u->SetSingle(AValue, AField->AsSingle()); break;
      case ftCurrency: case ftBCD: u->SetCurrency(AValue, AField->AsCurrency()); break;
      case ftDate: case ftTime: case ftDateTime: u->SetDateTime(AValue, AField->AsDateTime()); break;
      case ftTimeStamp: case ftOraTimeStamp: u->SetTimeStamp(AValue, AField->AsSQLTimeStamp()); break;
      case ftFMTBcd: u->SetBCD(AValue, AField->AsBCD()); break;
      case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary: case ftOraBlob:
        u->SetBytes(AValue, AField->AsBytes());
        break;
      case ftVariant: u->SetVariant(AValue, AField->AsVariant()); break;
      default:
        if (IsUnsupportedFieldType(t))
          throw CreateFmt<EProviderException>(ClassType(), ProviderMsg::SUnsupportedFieldType, AField->FieldName(),
                                              Data::FieldTypeName(t));
        u->SetWideString(AValue, Sys::WideString(AField->AsString()));
        break;
    }
  } catch (const Sys::Exception& e) {
    throw CreateFmt<EProviderException>(ClassType(), ProviderMsg::SErrorReadingField, AField->FieldName(),
                                        FieldValueText(AField), e.Message());
  }
}

}  // namespace Ferrin
