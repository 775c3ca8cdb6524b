// The data-set service and the base updater: the service owns the updater,
// chooses field classes and marks the store's updateable descriptors.
#include "Ferrin.Common.DataSet.Private.h"
#include "Ferrin.Common.DataSet.h"

#include <cmath>
#include <cstdint>

namespace Ferrin {

namespace DataSetDetail = Detail::DataSet;

TDataSetUpdater::TDataSetUpdater(TDataSetService* AOwner) : FDataSet(nullptr), FDataSetService(AOwner) {
  DataSetDetail::Check(AOwner != nullptr);
  FDataSet = AOwner->DataSet();
}

TDataSetService::TDataSetService(TFRMemDataSet* AOwner) : FDataSet(AOwner) {}

void TDataSetService::AfterConstruction() {
  inherited::AfterConstruction();
  NewUpdater();
}

TDataSetService::~TDataSetService() { AssignUpdater(nullptr); }

void TDataSetService::NewUpdater() { AssignUpdater(TDataSetUpdater::StaticMeta()->Create(this)); }

// Takes ownership of Value and frees the updater held before. The early return matters: assigning
// the same object again would otherwise free it and keep a dangling pointer.
void TDataSetService::AssignUpdater(TDataSetUpdater* Value) {
  if (FUpdater == Value) return;
  if (FUpdater) FUpdater->Free();
  FUpdater = Value;
}

namespace {

// 10 to the power Digits, minus 1, held to Limit (lengths of 10 digits and
// more overflow a 32-bit range, 19 and more a 64-bit one).
int64_t NinesUpTo(int Digits, int64_t Limit) {
  // Builds the number digit by digit: 3 digits give 9, 99, 999, and no digits give 0. The test
  // comes before the multiplication, so value cannot pass Limit: with INT32_MAX a tenth digit
  // finds 999999999 above 214748363 and returns Limit instead.
  int64_t value = 0;
  for (int i = 0; i < Digits; ++i) {
    if (value > (Limit - 9) / 10) return Limit;
    value = value * 10 + 9;
  }
  return value;
}

}  // namespace

void TDataSetService::ApplyNumberRange(Data::TFieldDef* FieldDef) {
  const Data::TFieldType type = FieldDef->DataType();
  if (type != Data::TFieldType::ftSmallint && type != Data::TFieldType::ftInteger &&
      type != Data::TFieldType::ftFloat && type != Data::TFieldType::ftLargeint)
    return;
  Data::TField* field = FDataSet->FindField(FieldDef->Name());
  if (!field) return;
  TFieldDesc* desc = FDataSet->GetFieldDesc(FieldDef->Name());
  if (!desc) return;
  const int length = desc->Length();
  if (type == Data::TFieldType::ftFloat) {
    auto* floatField = dynamic_cast<Data::TFloatField*>(field);
    DataSetDetail::Check(floatField != nullptr);
    if (length < 1 || length > 15) return;
    // Length counts the digits on both sides of the point and Scale those after it: length 5 and
    // scale 2 give 10^3 - 10^-2 = 999.99, set with both signs.
    const double max = static_cast<double>(std::pow(10.0f, static_cast<float>(length - desc->Scale()))) -
                       std::pow(10.0, -static_cast<double>(desc->Scale()));
    floatField->SetPrecision(length);
    floatField->SetMaxValue(max);
    floatField->SetMinValue(-max);
    return;
  }
  auto* intField = dynamic_cast<Data::TIntegerField*>(field);
  DataSetDetail::Check(intField != nullptr);
  const bool large = type == Data::TFieldType::ftLargeint;
  // A large integer field passes the cast to TIntegerField too, so its class is compared with the
  // column's type before a 64-bit limit is set.
  DataSetDetail::Check(large == (dynamic_cast<Data::TLargeintField*>(field) != nullptr));
  const int64_t max = NinesUpTo(length, large ? INT64_MAX : INT32_MAX);
  intField->SetMaxValue(max);
  intField->SetMinValue(-max);
}

Sys::TClass TDataSetService::FieldClassOf(Data::TFieldType FieldType) {
  if (FieldType == Data::ftStoreTimeStampOffset) return Data::TSQLTimeStampOffsetField::StaticClass();
  return Data::DefaultFieldClass(FieldType);
}

void TDataSetService::MarkUpdateableFields() {
  TData* store = FDataSet->RecordSet();
  // With default fields the descriptors keep the flags they have. With persistent fields a column
  // is updateable only if the data set has a field of its name.
  if (!store || FDataSet->DefaultFields()) return;
  TFieldDescs* descs = store->Fields();
  for (int i = 0; i < descs->Count(); ++i) {
    TFieldDesc* desc = descs->Items(i);
    desc->SetUpdateable(FDataSet->FindField(desc->Name()) != nullptr);
  }
}

// The base service knows no properties, so a call that reaches it fails the check; a descendant
// that has some must override this pair.
bool TDataSetService::SetProp(int /*Prop*/, const Sys::Variant& /*Value*/) {
  DataSetDetail::Check(false);
  return false;
}

bool TDataSetService::GetProp(int /*Prop*/, Sys::Variant& /*Value*/) {
  DataSetDetail::Check(false);
  return false;
}

}  // namespace Ferrin
