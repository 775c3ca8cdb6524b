// The data-set service and the base updater: the service owns the updater,
// chooses field classes and marks the store's updateable descriptors.
#include "Ferrin.Common.DataSet.Private.h"
#include "Ferrin.Common.DataSet.h"

namespace Ferrin {

namespace MemDS = Detail::DataSet;

TDataSetUpdater::TDataSetUpdater(TDataSetService* AOwner) : FDataSet(nullptr), FDataSetService(AOwner) {
  // The null check comes before the first use of AOwner, which is why FDataSet starts as null in
  // the initializer list and is filled afterwards.
  MemDS::Check(AOwner != nullptr);
  FDataSet = AOwner->DataSet();
}

TDataSetService::TDataSetService(TFRMemDataSet* AOwner) : FDataSet(AOwner) {}

void TDataSetService::AfterConstruction() {
  inherited::AfterConstruction();
  // Made after construction, because the updater's constructor asks this service for its data set,
  // and FDataSet must be set by then.
  NewUpdater();
}

TDataSetService::~TDataSetService() { AssignUpdater(nullptr); }

void TDataSetService::NewUpdater() { AssignUpdater(TDataSetUpdater::StaticMeta()->Create(this)); }

void TDataSetService::AssignUpdater(TDataSetUpdater* Value) {
  // Assigning the current updater again must do nothing; otherwise it would be freed and then kept
  // as a dangling pointer.
  if (FUpdater == Value) return;
  if (FUpdater) FUpdater->Free();
  FUpdater = Value;
}

void TDataSetService::ApplyNumberRange(Data::TFieldDef* /*FieldDef*/) {}

Sys::TClass TDataSetService::FieldClassOf(Data::TFieldType FieldType) {
  if (FieldType == Data::ftStoreTimeStampOffset) return Data::TSQLTimeStampOffsetField::StaticClass();
  return Data::DefaultFieldClass(FieldType);
}

void TDataSetService::MarkUpdateableFields() {
  TData* store = FDataSet->RecordSet();
  // With default fields, or with no store, the descriptors keep the flags they have.
  if (!store || FDataSet->DefaultFields()) return;
  TFieldDescs* descs = store->Fields();
  for (int i = 0; i < descs->Count(); ++i) {
    TFieldDesc* desc = descs->Items(i);
    // A descriptor without a field of the same name in the data set becomes non-updateable.
    desc->SetUpdateable(FDataSet->FindField(desc->Name()) != nullptr);
  }
}

bool TDataSetService::SetProp(int /*Prop*/, const Sys::Variant& /*Value*/) {
  MemDS::Check(false);
  return false;
}

bool TDataSetService::GetProp(int /*Prop*/, Sys::Variant& /*Value*/) {
  MemDS::Check(false);
  return false;
}

}  // namespace Ferrin
