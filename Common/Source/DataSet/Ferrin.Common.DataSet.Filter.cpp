// The memory data set's filtering and ordering: the filter text and
// options and OnFilterRecord installed in the store, the find operations,
// and IndexFieldNames with the range it cancels.
#include "Data.DB.h"
#include "Ferrin.Common.DataSet.Private.h"
#include "Ferrin.Common.DataSet.h"
#include "Sys.Exceptions.h"

namespace Ferrin {

namespace DataSetDetail = Detail::DataSet;

// ------------------------------------------------------------------ filters

void TFRMemDataSet::ActivateFilters() {
  if (!Data) return;
  DeactivateFilters();
  if (OnFilterRecord()) Data->FilterFunc = TFilterFunc(this, &TFRMemDataSet::FilterRecord);
  if (!Sys::Trim(Filter()).IsEmpty()) Data->SetFilterText(Filter());
  SetStoreFilterOptions(FilterOptions());
}

void TFRMemDataSet::DeactivateFilters() {
  if (!Data) return;
  Data->FilterFunc = nullptr;
  Data->SetFilterText(Sys::String());
}

void TFRMemDataSet::SetStoreFilterOptions(Data::TFilterOptions Options) {
  Data->SetFilterCaseInsensitive(Options.Contains(Data::TFilterOption::foCaseInsensitive));
  Data->SetFilterNoPartialCompare(Options.Contains(Data::TFilterOption::foNoPartialCompare));
}

bool TFRMemDataSet::FilterRecord(void* RecBuf) {
  Data::TRecordBuffer saved = FFilterBuffer;
  FFilterBuffer = static_cast<Data::TRecordBuffer>(RecBuf);
  const Data::TDataSetState state = SetTempState(Data::TDataSetState::dsFilter);
  bool accept = true;
  try {
    OnFilterRecord()(this, accept);
  } catch (...) {
    // Reported, and the record stays in.
    InternalHandleException();
    accept = true;
  }
  RestoreState(state);
  FFilterBuffer = saved;
  return accept;
}

// The store decides every record again; the data set starts at the first.
void TFRMemDataSet::RefilterActive() {
  DataSetDetail::Check(Data != nullptr);
  Data->FilterUpdated();
  Resync(Data::TResyncMode{});
  First();
}

void TFRMemDataSet::SetFiltered(bool Value) {
  if (Active()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  if (Filtered() == Value) return;
  if (Value)
    ActivateFilters();
  else
    DeactivateFilters();
  inherited::SetFiltered(Value);
  if (Active()) RefilterActive();
}

void TFRMemDataSet::SetFilterData(const Sys::String& Text, Data::TFilterOptions Options) {
  if (Active()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  if (Text == Filter() && Options == FilterOptions()) return;
  if (Data) {
    SetStoreFilterOptions(Options);
    // A text the store refuses leaves the filter as it was.
    const Sys::String old = Data->FilterText();
    try {
      Data->SetFilterText(Filtered() && !Sys::Trim(Text).IsEmpty() ? Text : Sys::String());
    } catch (...) {
      Data->SetFilterText(old);
      SetStoreFilterOptions(FilterOptions());
      throw;
    }
  }
  inherited::SetFilterText(Text);
  inherited::SetFilterOptions(Options);
  if (Active() && Filtered()) RefilterActive();
}

void TFRMemDataSet::SetFilterText(const Sys::String& Value) { SetFilterData(Value, FilterOptions()); }

void TFRMemDataSet::SetFilterOptions(Data::TFilterOptions Value) { SetFilterData(Filter(), Value); }

void TFRMemDataSet::SetOnFilterRecord(const Data::TFilterRecordEvent& Value) {
  if (Active()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  inherited::SetOnFilterRecord(Value);
  if (Data)
    Data->FilterFunc = Filtered() && Value ? TFilterFunc(this, &TFRMemDataSet::FilterRecord) : TFilterFunc();
  // Unfiltered, the handler decides nothing: the records and the cursor stay.
  if (Active() && Filtered()) RefilterActive();
}

// ------------------------------------------------------------------ finding

bool TFRMemDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  DataSetDetail::Check(Data != nullptr);
  // An unfiltered data set searches with its filters and stays unfiltered.
  const bool onlyForSearch = !Filtered();
  if (onlyForSearch) ActivateFilters();
  DataSetDetail::TryFinally(
      [&] {
        // Visibility decided during the search is not kept.
        Data->StartSearch();
        DataSetDetail::TryFinally(
            [&] {
              if (GoForward) {
                if (Restart) Data->SetToBegin();
                Data->GetNextRecord(nullptr);
              } else {
                if (Restart) Data->SetToEnd();
                Data->GetPriorRecord(nullptr);
              }
            },
            [&] { Data->EndSearch(); });
      },
      [&] {
        if (onlyForSearch) DeactivateFilters();
      });
  if (!Data->Bof() && !Data->Eof()) {
    Resync(Data::TResyncMode{Data::TResyncModeItem::rmExact, Data::TResyncModeItem::rmCenter});
    SetFound(true);
  }
  if (Found()) DoAfterScroll();
  return Found();
}

// ------------------------------------------------------ index field names

void TFRMemDataSet::SetIndexFieldNames(const Sys::String& Value) {
  if (Value == FIndexFieldNames) return;
  if (Active()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  if (auto* linked = dynamic_cast<TVexMemData*>(Data)) {
    const bool ranged = FRanged || Data->FilterRangeFunc;
    // Names the store refuses leave the index and the range as they were.
    linked->SetIndexFieldNames(Value);
    CancelStoreRange();
    // A clone shows its source's order, so the names change nothing there:
    // unless a range went, the window, the cursor, Bof and Eof stay.
    if (Active() && !Data->FilterMDFunc && (!Data->Cloned() || ranged)) Resync(Data::TResyncMode{});
  }
  FIndexFieldNames = Value;
}

void TFRMemDataSet::CancelStoreRange() {
  if (!FRanged && !Data->FilterRangeFunc) return;
  ResetRange();
  if (Data->Active()) Data->FilterUpdated();
}

}  // namespace Ferrin
