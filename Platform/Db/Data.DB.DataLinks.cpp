// TDataSource and TDataLink: how a data set's events reach its controls and
// detail data sets, and how each link keeps its window of records around
// the active one.
#include "Data.DB.h"

namespace Data {

// ================================================================ TDataSource

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

// SetDataSource(nullptr) takes each link out of FDataLinks by way of RemoveDataLink, which is what
// ends the loop.
TDataSource::~TDataSource() {
  while (!FDataLinks.empty()) FDataLinks.back()->SetDataSource(nullptr);
  // The links have left by now, so the change to inactive that RemoveDataSource brings about finds
  // none to notify.
  if (FDataSet) FDataSet->RemoveDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  // Value is refused when its own chain of masters leads back to this source, since events would
  // then run in a circle. The test comes before the detach, so a refused assignment keeps the old
  // data set.
  if (Value && Value->IsLinkedTo(this)) DatabaseError(Msg::SCircularDataLink, Name());
  if (FDataSet) FDataSet->RemoveDataSource(this);
  if (Value) {
    // Set before AddDataSource, which calls back into UpdateState, and that reads FDataSet.
    FDataSet = Value;
    Value->AddDataSource(this);
  }
  UpdateState();
}

void TDataSource::SetEnabled(bool Value) {
  FEnabled = Value;
  UpdateState();
}

void TDataSource::Edit() {
  // UpdateState gives dsBrowse only to an enabled source with a data set, so FDataSet is not null
  // here.
  if (FAutoEdit && FState == TDataSetState::dsBrowse) FDataSet->Edit();
}

// Climbs from source to data set to that set's master source: a source on a detail set D whose
// master source sits on M is linked to both D and M.
bool TDataSource::IsLinkedTo(const TDataSet* DataSet) const {
  for (const TDataSource* src = this; src;) {
    const TDataSet* ds = src->FDataSet;
    if (!ds) return false;
    if (ds == DataSet) return true;
    src = ds->GetDataSource();
  }
  return false;
}

void TDataSource::SetState(TDataSetState Value) {
  if (FState == Value) return;
  const TDataSetState prior = FState;
  FState = Value;
  // The links take the new state first; OnStateChange then finds their active and editing flags up
  // to date.
  NotifyDataLinks(TDataEvent::deUpdateState, 0);
  (void)prior;
  if (FOnStateChange) FOnStateChange(this);
}

void TDataSource::UpdateState() {
  // A disabled source looks inactive to its links even while the data set is open.
  if (FEnabled && FDataSet)
    SetState(FDataSet->State());
  else
    SetState(TDataSetState::dsInactive);
}

void TDataSource::NotifyLinkTypes(TDataEvent Event, intptr_t Info, bool LinkType) {
  // Runs backwards and tests the size on each turn, because a link may remove links while it is
  // told. With three links, if the one at index 2 removes two, index 1 is skipped and the loop
  // goes on with 0.
  for (int i = static_cast<int>(FDataLinks.size()) - 1; i >= 0; --i) {
    if (i >= static_cast<int>(FDataLinks.size())) continue;
    TDataLink* l = FDataLinks[static_cast<std::size_t>(i)];
    if (l->FVisualControl == LinkType) l->DataEvent(Event, Info);
  }
}

void TDataSource::NotifyDataLinks(TDataEvent Event, intptr_t Info) {
  // Controls first, then the other links (detail data sets).
  NotifyLinkTypes(Event, Info, true);
  NotifyLinkTypes(Event, Info, false);
}

void TDataSource::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == TDataEvent::deUpdateState) {
    // The links hear of a state event through SetState, and only if this source's own state really
    // changes.
    UpdateState();
    return;
  }
  if (FState == TDataSetState::dsInactive) return;
  NotifyDataLinks(Event, Info);
  switch (Event) {
    case TDataEvent::deFieldChange:
      // Info carries the changed field here; the wider events below pass a null field instead.
      if (FOnDataChange) FOnDataChange(this, reinterpret_cast<TField*>(Info));
      break;
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
      if (FOnDataChange) FOnDataChange(this, nullptr);
      break;
    case TDataEvent::deUpdateRecord:
      if (FOnUpdateData) FOnUpdateData(this);
      break;
    default: break;
  }
}

void TDataSource::AddDataLink(TDataLink* DataLink) {
  FDataLinks.push_back(DataLink);
  DataLink->FDataSource = this;
  // The window grows while the link is still inactive; UpdateState then activates it, and
  // FitWindow places its slice.
  if (FDataSet) FDataSet->UpdateBufferCount();
  DataLink->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* DataLink) {
  // Deactivated while still attached, so that ActiveChanged can reach the source and data set one
  // last time.
  DataLink->SetActive(false);
  std::erase(FDataLinks, DataLink);
  DataLink->FDataSource = nullptr;
  // Besides shrinking the window, this rebuilds the chain of links the data set walks, now without
  // this one.
  if (FDataSet) FDataSet->UpdateBufferCount();
}

// ================================================================== TDataLink

TDataLink::TDataLink() = default;

TDataLink::~TDataLink() {
  if (FDataSource) FDataSource->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* Value) {
  if (Value == FDataSource) return;
  if (FDataSourceFixed) DatabaseError(u"DataSource cannot be changed");
  if (FDataSource) FDataSource->RemoveDataLink(this);
  if (Value) Value->AddDataLink(this);
}

void TDataLink::UpdateState() {
  // The window is placed before the editing flag changes. Of the active states only edit and
  // insert count as editing, and a read-only link stays out of both.
  SetActive(FDataSource && FDataSource->FState != TDataSetState::dsInactive);
  SetEditing(FDataSource &&
             (FDataSource->FState == TDataSetState::dsEdit || FDataSource->FState == TDataSetState::dsInsert) &&
             !FReadOnly);
}

void TDataLink::SetActive(bool Value) {
  if (FActive == Value) return;
  FActive = Value;
  if (Value)
    FitWindow();
  else
    FFirstRecord = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool Value) {
  if (FEditing == Value) return;
  FEditing = Value;
  EditingChanged();
}

void TDataLink::SetReadOnly(bool Value) {
  if (FReadOnly == Value) return;
  FReadOnly = Value;
  UpdateState();
}

// Moves FFirstRecord so that the slice holds the active record. With 10 buffers, 5 rows and active
// record 7, min is 3 and max is 5: a first record of 0 becomes 3, showing records 3 to 7.
void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  int min = ds->FActiveRecord - FBufferCount + 1;
  if (min < 0) min = 0;
  int max = ds->FBufferCount - FBufferCount;
  if (max < 0) max = 0;
  if (max > ds->FActiveRecord) max = ds->FActiveRecord;
  if (FFirstRecord < min) FFirstRecord = min;
  if (FFirstRecord > max) FFirstRecord = max;
  // A slice that does not start at 0 is pulled back until the active record fills its last row: in
  // the example above, a first record of 5 also becomes 3.
  if (FFirstRecord != 0 && ds->FActiveRecord - FFirstRecord < FBufferCount - 1)
    FFirstRecord = ds->FActiveRecord - FBufferCount + 1;
  // Needed when the pull goes too far: active record 1 with 5 rows gives -3.
  if (FFirstRecord < 0) FFirstRecord = 0;
}

// The data set's window follows the links' largest buffer count. Growing
// it reads records before the active one into its front (those links'
// first records move with them): the range is taken again afterwards, so
// that this link's window starts where the records do, not at the active
// one with its lower rows past the records read.
void TDataLink::FitWindow() {
  UpdateRange();
  DataSet()->UpdateBufferCount();
  UpdateRange();
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource) FDataSource->Edit();
  // FEditing is set by the state event the data set sends on entering edit, so the answer tells
  // whether that took place.
  return FEditing;
}

void TDataLink::UpdateRecord() {
  FUpdating = true;
  // FUpdating stops the changes UpdateData makes to fields from coming back as RecordChanged; the
  // destructor clears it on an exception too.
  struct Reset {
    TDataLink* L;
    ~Reset() { L->FUpdating = false; }
  } reset{this};
  UpdateData();
}

void TDataLink::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == TDataEvent::deUpdateState) {
    UpdateState();
    return;
  }
  if (!FActive) return;
  switch (Event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
      if (!FUpdating) RecordChanged(Event == TDataEvent::deFieldChange ? reinterpret_cast<TField*>(Info) : nullptr);
      break;
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange: {
      int count = 0;
      if (FDataSource->FState != TDataSetState::dsSetKey) {
        const int active = DataSet()->FActiveRecord;
        // Info says how far the records moved within the buffers. When MoveBy(1) shifts a full
        // window of 5 with record 4 active, Info is -1: the slice becomes -1 to 3, count becomes
        // 1, and the first record is 0 again.
        const int first = FFirstRecord + static_cast<int>(Info);
        const int last = first + FBufferCount - 1;
        if (active > last)
          count = active - last;
        else if (active < first)
          count = active - first;
        FFirstRecord = first + count;
      }
      if (Event == TDataEvent::deDataSetChange)
        DataSetChanged();
      else if (Event == TDataEvent::deDataSetScroll)
        DataSetScrolled(count);
      else
        LayoutChanged();
      break;
    }
    case TDataEvent::deUpdateRecord: UpdateRecord(); break;
    case TDataEvent::deCheckBrowseMode: CheckBrowseMode(); break;
    case TDataEvent::deFocusControl: FocusControl(reinterpret_cast<TField**>(Info)); break;
    default: break;
  }
}

void TDataLink::DataSetChanged() { RecordChanged(nullptr); }
void TDataLink::DataSetScrolled(int Distance) {
  (void)Distance;
  DataSetChanged();
}
void TDataLink::LayoutChanged() { DataSetChanged(); }

int TDataLink::GetActiveRecord() const {
  // While a search key is entered the link shows one row, so this is 0 and GetRecordCount is 1.
  if (FDataSource->FState == TDataSetState::dsSetKey) return 0;
  return DataSet()->FActiveRecord - FFirstRecord;
}

void TDataLink::SetActiveRecordValue(int Value) {
  // Sends no event: the data set's fields simply read another buffer until the value is set back.
  if (FDataSource->FState != TDataSetState::dsSetKey) DataSet()->FActiveRecord = Value + FFirstRecord;
}

bool TDataLink::GetBOF() const { return DataSet()->Bof(); }
bool TDataLink::GetEOF() const { return DataSet()->Eof(); }

int TDataLink::GetRecordCount() const {
  if (FDataSource->FState == TDataSetState::dsSetKey) return 1;
  const int n = DataSet()->FRecordCount;
  return n > FBufferCount ? FBufferCount : n;
}

void TDataLink::SetBufferCountValue(int Value) {
  if (FBufferCount == Value) return;
  FBufferCount = Value;
  // An inactive link is fitted later, when SetActive turns it on.
  if (FActive) FitWindow();
}

int TDataLink::DoMoveBy(int Distance) { return DataSet()->MoveBy(Distance); }

}  // namespace Data
