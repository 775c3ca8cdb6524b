// The memory data set's calculated fields kept in the store: the store
// fields made for calculated, lookup and internally calculated fields, the
// calculated area the store asks for while it filters or sorts, and the
// internally calculated fields computed from their expressions on every
// record read.
#include "Data.DB.h"
#include "Ferrin.Common.DataSet.Private.h"
#include "Ferrin.Common.DataSet.h"
#include "Sys.Exceptions.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Ferrin {

namespace DataSetDetail = Detail::DataSet;

TFRMemDataSet::TInternalCalcs::~TInternalCalcs() { Clear(); }

void TFRMemDataSet::TInternalCalcs::Clear() noexcept {
  for (TInternalCalc& calc : Items)
    if (calc.Expression) calc.Expression->Free();
  Items.clear();
  Built = false;
}

void TFRMemDataSet::CreateCalcFieldDescs() {
  FCalcFieldsMapping.clear();
  FInternalCalcs.Clear();
  if (DefaultFields() || FieldCount() == 0) return;
  TFieldDescs* descs = Data->Fields();
  for (Data::TField* f : *Fields()) {
    const Data::TFieldKind kind = f->FieldKind();
    if (kind != Data::TFieldKind::fkCalculated && kind != Data::TFieldKind::fkLookup &&
        kind != Data::TFieldKind::fkInternalCalc)
      continue;
    TFieldDesc* desc = Data->CreateFieldDesc();
    try {
      desc->SetName(f->FullName());
      desc->SetActualName(f->FullName());
      desc->SetFieldNo(static_cast<uint16_t>(descs->Count() + 1));
      const auto dataType = static_cast<StoreDataType>(GetFieldTypeMapClass()->GetDataType(f->DataType(), sdtUnknown));
      desc->SetDataType(dataType);
      desc->SetSize(Data->Class()->GetBufferSize(dataType, f->Size()));
      desc->SetLength(static_cast<uint16_t>(f->Size()));
      desc->SetFieldDescKind(kind == Data::TFieldKind::fkInternalCalc ? TFieldDescKind::fdkInternalCalc
                                                                      : TFieldDescKind::fdkCalculated);
      descs->Add(desc);
    } catch (...) {
      desc->Free();
      throw;
    }
    FCalcFieldsMapping.push_back({desc, f});
  }
}

void TFRMemDataSet::FillCachedBuffer(void*& Buffer, void* Source) {
  if (!HasCalcFields()) return;
  const int32_t size = Data->RecordSize() + Data->CalcRecordSize();
  const int32_t bufSize = std::max(FRecBufSize, size + static_cast<int32_t>(sizeof(TRecInfo) + sizeof(TRecBookmark)));
  std::vector<uint8_t> temp(static_cast<std::size_t>(bufSize));
  std::memcpy(temp.data(), Source ? Source : Buffer, static_cast<std::size_t>(Data->RecordSize()));
  // The calculation buffer goes back to the one in use before.
  Data::TRecordBuffer calcBuffer = CalcBuffer();
  DataSetDetail::TryFinally(
      [&] {
        GetCalcFields(temp.data());
        CalculateInternalFields(temp.data());
      },
      [&] { SetCalcBuffer(calcBuffer); });
  std::memcpy(Buffer, temp.data(), static_cast<std::size_t>(size));
}

// Setting a field whose value keeps the store's form and that has no
// OnValidate or OnChange handler puts the value into the record and
// nothing else: the controls are disabled and the modified flag restored
// while the fields are calculated. Such a field is written into the
// record directly (its store field; nil for any other).
TFieldDesc* TFRMemDataSet::DirectCalcDesc(Data::TField* Field) {
  if (Field->OnValidate() || Field->OnChange() || Field->FieldNo() <= 0) return nullptr;
  switch (Field->DataType()) {
    case Data::TFieldType::ftInteger:
    case Data::TFieldType::ftLargeint:
    case Data::TFieldType::ftFloat:
    case Data::TFieldType::ftCurrency:
    case Data::TFieldType::ftBoolean:
    case Data::TFieldType::ftString:
    case Data::TFieldType::ftWideString: return GetFieldDesc(Field->FieldNo());
    default: return nullptr;
  }
}

void TFRMemDataSet::BuildInternalCalcs() {
  FInternalCalcs.Clear();
  FInternalCalcs.Built = true;
  for (Data::TField* f : *Fields()) {
    if (f->FieldKind() != Data::TFieldKind::fkInternalCalc) continue;
    // Parsed once per open: every record read evaluates the same tree.
    TInternalCalc calc{f, nullptr, DirectCalcDesc(f)};
    if (!f->DefaultExpression().IsEmpty())
      calc.Expression = Sys::Make<TInternalCalcExpression>(Data, f->DefaultExpression());
    FInternalCalcs.Items.push_back(calc);
    if (!calc.Expression) continue;
    try {
      calc.Expression->CreateExpression();
    } catch (...) {
      FInternalCalcs.Clear();
      throw;
    }
  }
}

void TFRMemDataSet::CalculateInternalFields(Data::TRecordBuffer Buffer) {
  if (!Data || !HasCalcFields()) return;
  if (!FInternalCalcs.Built) BuildInternalCalcs();
  if (FInternalCalcs.Items.empty()) return;
  Data->SetExpressionRecBuf(Buffer);
  if (!Data->ExpressionRecBuf()) return;
  const Data::TDataSetState state = State();
  const bool modified = Modified();
  bool switched = state == Data::TDataSetState::dsInternalCalc;
  bool restore = false;
  SetCalcBuffer(Buffer);
  DataSetDetail::TryFinally(
      [&] {
        bool calcFieldUsed = false;
        auto evaluate = [&] {
          for (const TInternalCalc& calc : FInternalCalcs.Items) {
            if (!switched) {
              SetTempState(Data::TDataSetState::dsInternalCalc);
              switched = restore = true;
            }
            if (calc.Expression && calc.Expression->Expression()) {
              Data->SetExpressionRecBuf(Buffer);
              bool used = false;
              const Sys::Variant value = Data->Eval(calc.Expression->Expression(), nullptr, Buffer, 0, used);
              calcFieldUsed = calcFieldUsed || used;
              if (calc.Direct)
                Data->PutFieldAsVariant(calc.Direct, Buffer, value);
              else
                calc.Field->SetAsVariant(value);
            } else if (!calc.Direct) {
              calc.Field->SetAsVariant(calc.Field->AsVariant());
            }
          }
        };
        evaluate();
        if (!switched) return;
        DoOnCalcFields();
        if (calcFieldUsed) evaluate();
      },
      [&] {
        if (restore) RestoreState(state);
        SetModified(modified);
      });
}

}  // namespace Ferrin
