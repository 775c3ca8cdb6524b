// Local master/detail links of the memory data set: the detail data link
// that hears the master (TVXDetailDataLink), the link values read from the
// master's current record (UpdateLocalMDLinks), the store's master/detail
// filter, the master's values copied into a new detail record, and the
// refresh that a detail delay puts off through TKSTimer, a component over
// the timer port.
#include <cstring>
#include <utility>

#include "Ferrin.Common.DataSet.Private.h"
#include "Ferrin.Common.DataSet.h"
#include "Ferrin.Common.VexClasses.h"
#include "Sys.Format.h"
#include "Sys.Strings.h"

namespace Ferrin {

namespace DataSetDetail = Detail::DataSet;

// ===================================================================== TKSTimer

TKSTimer::TKSTimer(Sys::TComponent* AOwner) : Sys::TComponent(AOwner) {}

TKSTimer::~TKSTimer() {
  FEnabled = false;
  if (FWindowHandle) FWindowHandle->Stop();
  FRunning = false;
}

void TKSTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  UpdateTimer();
}

void TKSTimer::SetInterval(uint32_t Value) {
  if (Value == FInterval) return;
  FInterval = Value;
  UpdateTimer();
}

void TKSTimer::SetOnTimer(Sys::TNotifyEvent Value) {
  FOnTimer = std::move(Value);
  UpdateTimer();
}

void TKSTimer::UpdateTimer() {
  if (FWindowHandle) FWindowHandle->Stop();
  FRunning = false;
  if (FInterval == 0 || !FEnabled || !FOnTimer) return;
  if (!FWindowHandle) FWindowHandle = Sys::MakeTimer([this] { TimerFired(); });
  if (!FWindowHandle || !FWindowHandle->Start(FInterval)) throw Sys::EOutOfResources(Sys::Msg::SNoTimers);
  FRunning = true;
}

void TKSTimer::TimerFired() {
  try {
    Timer();
  } catch (...) {
    Sys::HandleApplicationException(this);
  }
}

void TKSTimer::Timer() {
  if (FOnTimer) FOnTimer(this);
}

// ============================================================ TVXDetailDataLink

Data::TDataSet* TVXDetailDataLink::GetDetailDataSet() { return FDataSet; }

void TVXDetailDataLink::ActiveChanged() {
  // A master that closes is a change too: the detail decides what it shows
  // without one (UpdateLocalMDLinks).
  if (FDataSet->Active() && !FDataSet->IsDestroying()) FDataSet->MasterRecordChanged(nullptr);
}

namespace Detail::DataSetMasterDetail {
bool Editing(const Data::TDataSet* DataSet) noexcept {
  return DataSet->State() == Data::TDataSetState::dsEdit || DataSet->State() == Data::TDataSetState::dsInsert;
}
}  // namespace Detail::DataSetMasterDetail

namespace MasterDetail = Detail::DataSetMasterDetail;

void TVXDetailDataLink::RecordChanged(Data::TField* Field) {
  if (!FDataSet->Active()) return;
  Data::TDataSet* master = DataSet();
  if (Field) {
    // A master field being typed into a new master record, or a detail
    // with a pending record, does not move the detail.
    if (Field->DataSet() != master || MasterDetail::Editing(FDataSet) ||
        (master && master->State() == Data::TDataSetState::dsInsert))
      return;
  }
  FDataSet->MasterRecordChanged(Field);
}

void TVXDetailDataLink::CheckBrowseMode() {
  if (!FDataSet->Active()) return;
  // The detail may keep its pending record while the master's new record
  // is being made.
  Data::TDataSet* master = DataSet();
  if (master && master->State() == Data::TDataSetState::dsInsert && MasterDetail::Editing(FDataSet)) return;
  FDataSet->CheckBrowseMode();
}

// ================================================================== link names

void TFRMemDataSet::ExtractLinkFieldName(const Sys::String& Fields, int& Pos, Sys::String& Name) {
  const std::u16string_view text = Fields.View();
  const std::size_t from = Pos > 0 ? static_cast<std::size_t>(Pos - 1) : 0;
  if (from >= text.size()) {
    Name = Sys::String();
    return;
  }
  std::size_t end = text.find(u';', from);
  if (end == std::u16string_view::npos) end = text.size();
  Name = Sys::Trim(Sys::String(text.substr(from, end - from)));
  Pos = static_cast<int>(end) + 2;
}

bool TFRMemDataSet::MasterDetailDefined() {
  return MasterSource() && !FMasterFields.IsEmpty() && !FDetailFields.IsEmpty();
}

bool TFRMemDataSet::MasterIsActive() {
  Data::TDataSource* source = MasterSource();
  return source && source->DataSet() && source->DataSet()->Active();
}

bool TFRMemDataSet::UsesLocalMasterDetail() { return MasterDetailDefined(); }

void TFRMemDataSet::InstallMasterDetailFilter() {
  if (!Data) return;
  Data->FilterMDFunc =
      UsesLocalMasterDetail() ? TFilterFunc(this, &TFRMemDataSet::MasterDetailFilter) : TFilterFunc(nullptr);
}

// ===================================================================== the links

namespace Detail::DataSetMasterDetail {

void FreeLinkBuffers(TLocalMDLinks& Links) noexcept {
  for (TLocalMDLink& link : Links) {
    if (!link.NativeBuffer) Marshal::FreeHGlobal(link.DataBuf);
    link.DataBuf = nullptr;
  }
}

// Links being read, freed unless they are kept.
struct TNewLinks {
  TLocalMDLinks Links;
  ~TNewLinks() { FreeLinkBuffers(Links); }
};

// Whether two variants differ; values the comparison refuses differ.
bool Differ(const Sys::Variant& A, const Sys::Variant& B) {
  if (A.VType() != B.VType()) return true;
  try {
    return !(A == B);
  } catch (const Sys::Exception&) {
    return true;
  }
}

}  // namespace Detail::DataSetMasterDetail

void TFRMemDataSet::FreeLocalMDLinks() {
  MasterDetail::FreeLinkBuffers(FLocalMDLinks);
  FLocalMDLinks.clear();
}

bool TFRMemDataSet::UpdateLocalMDLinks(Data::TField* Field) {
  // Without an open master the links keep the values they hold, which are
  // their own copies.
  if (!MasterDetailDefined() || !MasterIsActive()) return false;
  auto* master = dynamic_cast<TFRMemDataSet*>(MasterSource()->DataSet());
  if (!master) RaiseDataError(DataSetDetail::SMasterNotMemDataSet);
  DataSetDetail::Check(Data != nullptr);
  bool result = false;
  MasterDetail::TNewLinks fresh;
  ForEachLinkPair([&](const Sys::String& masterName, const Sys::String& detailName) {
    Data::TField* masterField = master->FindField(masterName);
    Data::TField* detailField = FindField(detailName);
    if (!masterField || !detailField) return;
    TFieldDesc* detailDesc = Data->FindField(detailName);
    if (!detailDesc) RaiseDataError(Sys::Format(DataSetDetail::SFieldNotFound, detailName));
    TFieldDesc* masterDesc = master->GetFieldDesc(masterField);
    if (!masterDesc) RaiseDataError(Sys::Format(DataSetDetail::SFieldNotFound, masterName));

    const std::size_t index = fresh.Links.size();
    TLocalMDLink* held = index < FLocalMDLinks.size() ? &FLocalMDLinks[index] : nullptr;
    fresh.Links.emplace_back();
    TLocalMDLink& link = fresh.Links.back();
    link.FieldNo = detailDesc->FieldNo();
    link.IsNull = masterField->IsNull();
    link.MasterFieldValue = masterField->Value();
    if (Field == masterField) result = true;
    if (link.IsNull) {
      result = true;
      return;
    }
    const bool sameType = Data->IsEqualDataType(detailDesc, masterDesc) && !masterDesc->IsComplex();
    Data::TRecordBuffer masterRec = sameType ? master->GetActiveRecBuf() : nullptr;
    if (sameType && !masterRec) {
      // No master record to read: the pair stays as it was, and the detail
      // filters again (an empty master hides every detail record).
      if (held) {
        link = *held;
        held->DataBuf = nullptr;
      }
      result = true;
      return;
    }
    if (!sameType) {
      // Another type (or a value held by reference): the master's value
      // converted into the detail field's form.
      VariantToBuffer(link.MasterFieldValue, link.DataBuf, true, detailDesc->MapDataType(), link.BufferType,
                      link.DataLen);
      result = true;
      return;
    }
    // The same type: a copy of the master record's slot, so the link never
    // points into a buffer the master frees.
    uint16_t length = 0;
    bool blank = false, native = true;
    const uint8_t* value = master->Data->GetFieldBuf(masterRec, masterDesc, length, blank, native);
    const std::size_t slot =
        static_cast<std::size_t>(masterDesc->Size() - (masterDesc->HasValueLen() ? 2 : 0));
    link.DataBuf = Marshal::AllocHGlobal(slot > 0 ? slot : 1);
    std::memcpy(link.DataBuf, value, slot);
    link.DataLen = length;
    link.BufferType = masterDesc->DataType();
    const bool changed =
        !held || held->IsNull || !held->DataBuf || master->Data->GetNull(masterDesc, masterRec) ||
        master->Data->CompareFieldValue(held->DataBuf, held->DataLen, held->BufferType, masterDesc, masterRec,
                                        TCompareOptions{}, false) != 0 ||
        MasterDetail::Differ(link.MasterFieldValue, held->MasterFieldValue);
    if (changed) result = true;
  });
  if (fresh.Links.size() != FLocalMDLinks.size()) result = true;
  std::swap(FLocalMDLinks, fresh.Links);
  return result;
}

bool TFRMemDataSet::MDLinksChanged(Data::TField* Field) { return UpdateLocalMDLinks(Field); }

bool TFRMemDataSet::MasterDetailFilter(void* RecBuf) {
  if (MasterIsActive() && MasterSource()->DataSet()->IsEmpty()) return false;
  TFieldDescs* descs = Data->Fields();
  for (const TLocalMDLink& link : FLocalMDLinks) {
    const TFieldDesc* field = descs->Items(link.FieldNo - 1);
    const bool linkNull = link.IsNull || !link.DataBuf, recNull = Data->GetNull(field, RecBuf);
    if (linkNull || recNull) {
      if (linkNull != recNull) return false;
      continue;
    }
    if (Data->CompareFieldValue(link.DataBuf, link.DataLen, link.BufferType, field, RecBuf, TCompareOptions{},
                                true) != 0)
      return false;
  }
  return true;
}

// ========================================================= following the master

void TFRMemDataSet::MasterRecordChanged(Data::TField* Field) {
  Data::TDataSource* source = MasterSource();
  if (!source) return;
  Data::TDataSet* master = source->DataSet();
  if (!master || master->State() == Data::TDataSetState::dsSetKey) return;
  // Without an open master the memory data set's links keep their values
  // (UpdateLocalMDLinks answers False); a descendant may decide otherwise.
  if (!MDLinksChanged(Field)) return;
  if (!master->Active()) return RefreshDetail();
  if (FDetailRefreshTimer && FDetailRefreshTimer->Interval() != 0) {
    // Once, that long after the last master change.
    FDetailRefreshTimer->SetEnabled(false);
    FDetailRefreshTimer->SetEnabled(true);
  } else {
    RefreshDetail();
  }
}

void TFRMemDataSet::RefreshDetail() {
  if (FDetailRefreshTimer) FDetailRefreshTimer->SetEnabled(false);
  if (!Active() || !UsesLocalMasterDetail()) return;
  Data->FilterUpdated();
  Resync(Data::TResyncMode{});
  First();
}

void TFRMemDataSet::MasterLinkChanged() {
  if (!Active()) return;
  MDLinksChanged(nullptr);
  Data->FilterUpdated();
  Resync(Data::TResyncMode{});
}

// ===================================================== changing the definition

void TFRMemDataSet::SetMasterSource(Data::TDataSource* Value) {
  if (Value == MasterSource()) return;
  if (Value && Value->IsLinkedTo(this)) Data::DatabaseError(Data::Msg::SCircularDataLink, Name());
  const bool wasDefined = MasterDetailDefined();
  FDataLink->SetDataSource(Value);
  InstallMasterDetailFilter();
  if (wasDefined || MasterDetailDefined()) MasterLinkChanged();
}

void TFRMemDataSet::SetMasterFields(const Sys::String& Value) {
  if (Value == FMasterFields) return;
  const bool wasDefined = MasterDetailDefined();
  FMasterFields = Value;
  InstallMasterDetailFilter();
  if (wasDefined || MasterDetailDefined()) MasterLinkChanged();
}

void TFRMemDataSet::SetDetailFields(const Sys::String& Value) {
  if (Value == FDetailFields) return;
  const bool wasDefined = MasterDetailDefined();
  FDetailFields = Value;
  InstallMasterDetailFilter();
  if (wasDefined || MasterDetailDefined()) MasterLinkChanged();
}

void TFRMemDataSet::ForEachLinkPair(const std::function<void(const Sys::String&, const Sys::String&)>& Step) {
  int masterPos = 1, detailPos = 1;
  Sys::String masterName, detailName;
  for (;;) {
    ExtractLinkFieldName(FMasterFields, masterPos, masterName);
    ExtractLinkFieldName(FDetailFields, detailPos, detailName);
    if (masterName.IsEmpty() || detailName.IsEmpty()) return;
    Step(masterName, detailName);
  }
}

void TFRMemDataSet::GetDetailLinkFields(std::vector<Data::TField*>& MasterFields,
                                        std::vector<Data::TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  if (!MasterDetailDefined() || !MasterIsActive()) return;
  Data::TDataSet* master = MasterSource()->DataSet();
  ForEachLinkPair([&](const Sys::String& masterName, const Sys::String& detailName) {
    if (Data::TField* f = master->FindField(masterName)) {
      MasterFields.push_back(f);
      if (Data::TField* d = FindField(detailName)) DetailFields.push_back(d);
    }
  });
}

void TFRMemDataSet::CopyMasterValues() {
  if (!MasterDetailDefined() || !MasterIsActive()) return;
  Data::TDataSet* master = MasterSource()->DataSet();
  ForEachLinkPair([&](const Sys::String& masterName, const Sys::String& detailName) {
    Data::TField* from = master->FindField(masterName);
    Data::TField* to = FindField(detailName);
    if (!from || !to || to->ReadOnly()) return;
    if (to->DataType() == Data::TFieldType::ftLargeint && !from->IsNull())
      to->SetValue(Sys::Variant(from->AsLargeInt()));
    else
      to->SetValue(from->Value());
  });
}

// ================================================================ detail delay

void TFRMemDataSet::SetDetailDelay(int Value) {
  if (Value == FDetailDelay) return;
  FDetailDelay = Value;
  if (!FDetailRefreshTimer) CreateDetailRefreshTimer();
  FDetailRefreshTimer->SetInterval(static_cast<uint32_t>(Value > 0 ? Value : 0));
}

void TFRMemDataSet::CreateDetailRefreshTimer() {
  FDetailRefreshTimer = Sys::Make<TKSTimer>(this);
  FDetailRefreshTimer->SetEnabled(false);
  FDetailRefreshTimer->SetOnTimer(Sys::TNotifyEvent([this](Sys::TObject*) { RefreshDetail(); }, this));
}

}  // namespace Ferrin
