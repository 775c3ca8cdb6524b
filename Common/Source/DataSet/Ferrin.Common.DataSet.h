// The memory data set: TFRMemDataSet shows the records of a record store
// (TData, by default a TVexMemData) to the database layer's data-aware
// users through the TDataSet hooks: record buffers with record information
// and a bookmark, navigation, bookmarks, field definitions made from the
// store's field descriptors, field reads and writes in the layer's native
// forms, blob streams and clones. Beside it: TFieldTypeMap (store codes to
// field types and back), TBlobStream (the stream over a blob field of the
// active record), and TDataSetService with the data set's TDataSetUpdater.
//
// A record buffer holds the store's record (RecordSize bytes), the store's
// calculated area (CalcRecordSize), eight bytes of record information
// (record number, update status, bookmark flag, reference flag, key
// exclusive) and a TRecBookmark.
//
// The sources: store binding, opening, buffers and navigation here
// (.cpp); field definitions, field classes and field data in .Fields.cpp;
// blobs and blob streams in .Blob.cpp; the service and the updater in
// .Service.cpp; editing in .Edit.cpp; filters, find and index field names
// in .Filter.cpp; calculated fields kept in the store in .Calc.cpp; cached
// updates in .Cached.cpp. Assertions name the source "VexMemDS".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Data.DB.Fields.h"
#include "Data.DB.h"
#include "Ferrin.Common.VexMemData.h"
#include "Sys.Streams.h"
#include "Sys.Timer.h"

namespace Ferrin {

class TFRMemDataSet;
class TDataSetService;
class TDataSetUpdater;
class TDataSetSerializer;

enum class TXmlIndentFormat : uint8_t { ifSpace, ifTabulation, ifNone };
enum class TJsonOption : uint8_t { joDataOnly, joDataAsArray, joIncludeNulls };
using TJsonOptions = Sys::TSet<TJsonOption, 3>;

// ------------------------------------------------------------ type map

// Between the store's data type codes and the layer's field types. It has
// no state: one instance per class plays the class (TFieldTypeMapClass), and
// a descendant map overrides both operations.
class TFieldTypeMap {
 public:
  virtual ~TFieldTypeMap() = default;
  // The field type of a store code; codes without one fail the assertion
  // "Unknown data type".
  virtual Data::TFieldType GetFieldType(StoreDataType DataType) const;
  // The store code of a field type (0 when none); a 16-bit integer or
  // double field whose SubDataType is a narrower code (7, 11, 13, 15) keeps
  // that code.
  virtual int32_t GetDataType(Data::TFieldType FieldType, StoreDataType SubDataType) const;
  static const TFieldTypeMap* Instance();
};
using TFieldTypeMapClass = const TFieldTypeMap*;

// ------------------------------------------------------ service, updater

// The strategy through which a data set writes inserts, updates and
// deletes; the base writes nowhere and answers True.
using TDataSetUpdaterMeta = Sys::TMetaclass<TDataSetUpdater, TDataSetService*>;
using TDataSetServiceMeta = Sys::TMetaclass<TDataSetService, TFRMemDataSet*>;
using TDataSetServiceClass = const TDataSetServiceMeta*;

class TDataSetUpdater : public Sys::TObject {
  SYS_CLASS_META(TDataSetUpdater, Sys::TObject, TDataSetUpdaterMeta)
 public:
  // The owner must be given (assertion).
  explicit TDataSetUpdater(TDataSetService* AOwner);

  virtual bool PerformAppend() { return true; }
  virtual bool PerformDelete() { return true; }
  virtual bool PerformUpdate() { return true; }
  virtual bool PerformCacheChanged() { return true; }
  virtual bool PerformCacheApplied() { return true; }
  virtual bool PerformCacheCanceled() { return true; }
  virtual bool BatchUpdates() { return false; }
  virtual bool CanFlushBatch() { return false; }
  virtual void FlushBatch() {}

  TFRMemDataSet* DataSet() const noexcept { return FDataSet; }
  TDataSetService* DataSetService() const noexcept { return FDataSetService; }

 protected:
  TFRMemDataSet* FDataSet;
  TDataSetService* FDataSetService;
};

// The per-data-set companion for what depends on the store's field
// descriptors: it owns the updater, chooses field classes and marks the
// updateable descriptors.
class TDataSetService : public Sys::TObject {
  SYS_CLASS_META(TDataSetService, Sys::TObject, TDataSetServiceMeta)
 public:
  explicit TDataSetService(TFRMemDataSet* AOwner);
  // Makes the updater (NewUpdater).
  void AfterConstruction() override;
  ~TDataSetService() override;

  // A TDataSetUpdater for this service, installed with AssignUpdater.
  virtual void NewUpdater();
  // Frees the current updater and keeps Value.
  virtual void AssignUpdater(TDataSetUpdater* Value);
  // Range constraints of one integer, large-integer or float definition's
  // field from its descriptor's length: +-(10^Length - 1), held to the
  // type's range; a float of 1 to 15 digits also gets its precision.
  virtual void ApplyNumberRange(Data::TFieldDef* FieldDef);
  // 99 gives TSQLTimeStampOffsetField, other types the layer's default
  // class.
  virtual Sys::TClass FieldClassOf(Data::TFieldType FieldType);
  // With persistent fields, a descriptor is updateable exactly when the
  // data set has a field of its name (its actual name under a parent);
  // with default fields nothing changes.
  virtual void MarkUpdateableFields();
  // The base knows no property: the assertion "Assertion failure".
  virtual bool SetProp(int Prop, const Sys::Variant& Value);
  virtual bool GetProp(int Prop, Sys::Variant& Value);
  // The name, base column and (XML) extended attributes of one field.
  virtual void WriteFieldAttributes(Data::TField* Field, TFieldDesc* FieldDesc, TDataSetSerializer* Serializer,
                                    const Sys::String& Alias);
  // The data-type attributes of one field; "Data type is not supported"
  // for a store type without a row.
  virtual void WriteFieldType(Data::TField* Field, TFieldDesc* FieldDesc, TDataSetSerializer* Serializer,
                              const Sys::String& Alias);
  // The text of the current record's value of a field that is not null, and
  // whether it is text that needs quoting; numbers always use ".". Text's
  // buffer is reused when it is Text's alone.
  virtual void FieldValueText(Data::TField* Field, TFieldDesc* FieldDesc, Sys::String& Text, bool& NeedsQuoting);

  // The data set's contents in the persisted-recordset XML layout (UTF-8,
  // apostrophes, at the stream's position). A closed data set is opened for
  // it and closed again; an open one returns to its record.
  void SaveToXML(Sys::TStream* Destination, TXmlIndentFormat IndentFormat = TXmlIndentFormat::ifSpace);
  // The metadata (unless joDataOnly) and the rows as JSON; the stream is
  // emptied first. A NaN or infinite float is written as null.
  void SaveToJSON(Sys::TStream* Destination, TJsonOptions Options = TJsonOptions());
  // FieldValueText with dates and bytes quoted and Booleans as true/false.
  void JsonFieldValueText(Data::TField* Field, TFieldDesc* FieldDesc, Sys::String& Text, bool& NeedsQuoting);

  TFRMemDataSet* DataSet() const noexcept { return FDataSet; }
  TDataSetUpdater* Updater() const noexcept { return FUpdater; }

 protected:
  TFRMemDataSet* FDataSet;
  TDataSetUpdater* FUpdater = nullptr;
};

// ------------------------------ locate, lookup and key ranges: types
// (Ferrin.Common.DataSet.Locate.cpp)

// Options of LocateEx; the layer's loCaseInsensitive and loPartialKey map
// onto the first two.
enum class TLocateExOption : uint8_t { lxCaseInsensitive, lxPartialKey, lxNearest, lxNext, lxUp, lxPartialCompare };
using TLocateExOptions = Sys::TSet<TLocateExOption, 6>;

// One prepared key value: a native buffer (Marshal::AllocHGlobal) in the
// form of DataType, owned by whoever prepared it; nil for a null key.
struct TFiledValue {
  void* DataPtr = nullptr;
  uint16_t DataLen = 0;
  StoreDataType DataType = sdtUnknown;
};

// The range flags of one index column: which bounds of a data set's key
// range compare it. Each data set keeps its own (a clone shares its source's
// index columns, not its range), and keeps them across a full refresh.
struct TRangeColumn {
  StoreDataType DataType = sdtUnknown;
  Sys::String Name;
  bool UseForRangeStart = false;
  bool UseForRangeEnd = false;
};
using TRangeColumns = std::vector<TRangeColumn>;

// ------------------------- local master/detail links and the timer: types
// (Ferrin.Common.DataSet.MasterDetail.cpp)

// One linked field pair: the master's value the detail's records must
// equal. DataBuf is always the link's own copy (Marshal::AllocHGlobal), so
// NativeBuffer stays False: the master frees its record buffers when it
// closes or changes their count, while the detail keeps filtering.
struct TLocalMDLink {
  bool IsNull = false;
  void* DataBuf = nullptr;
  uint16_t DataLen = 0;
  StoreDataType BufferType = sdtUnknown;
  bool NativeBuffer = false;
  int32_t FieldNo = 0;
  Sys::Variant MasterFieldValue;
};
using TLocalMDLinks = std::vector<TLocalMDLink>;

// A component that fires OnTimer every Interval milliseconds while it is
// Enabled, through a timer of the timer port (Sys.Timer.h), which is made
// the first time the timer must run. Handlers run on the thread of the
// application's event loop; an exception a handler raises goes to the
// application's exception handler.
class TKSTimer : public Sys::TComponent {
  SYS_CLASS(TKSTimer, Sys::TComponent)
 public:
  explicit TKSTimer(Sys::TComponent* AOwner);
  // Switches the timer off before the component goes.
  ~TKSTimer() override;

  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool Value);
  uint32_t Interval() const noexcept { return FInterval; }
  void SetInterval(uint32_t Value);
  const Sys::TNotifyEvent& OnTimer() const noexcept { return FOnTimer; }
  void SetOnTimer(Sys::TNotifyEvent Value);
  // Whether a port timer is running now.
  bool Running() const noexcept { return FRunning; }

 protected:
  // Fires OnTimer when assigned.
  virtual void Timer();

 private:
  // Stops the port timer; starts it again when Interval is not 0, Enabled
  // is set and OnTimer is assigned. EOutOfResources "Not enough timers
  // available" when no timer can be had (also without a timer factory).
  void UpdateTimer();
  void TimerFired();

  uint32_t FInterval = 1000;
  std::unique_ptr<Sys::TTimerPort> FWindowHandle;  // the port timer, made on first need
  Sys::TNotifyEvent FOnTimer;
  bool FEnabled = true;
  bool FRunning = false;
};

// The data link through which a memory data set follows its master: the
// master's data source is this link's source.
class TVXDetailDataLink : public Data::TDetailDataLink {
  SYS_CLASS(TVXDetailDataLink, Data::TDetailDataLink)
 public:
  explicit TVXDetailDataLink(TFRMemDataSet* ADataSet) : FDataSet(ADataSet) {}
  Data::TDataSet* GetDetailDataSet() override;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void RecordChanged(Data::TField* Field) override;

 private:
  TFRMemDataSet* FDataSet;
};

// ---------------------------------------------------------- data set

// The eight bytes of record information behind the record in a buffer.
struct TRecInfo {
  int32_t RecordNumber;  // -1 in a new record
  TItemStatus UpdateStatus;
  Data::TBookmarkFlag BookmarkFlag;
  uint8_t RefComplexFields;  // never set in this system
  uint8_t KeyExclusive;
};
static_assert(sizeof(TRecInfo) == 8);

class TFRMemDataSet : public Data::TDataSet {
  SYS_CLASS(TFRMemDataSet, Data::TDataSet)
 public:
  // Creates no store: a descendant's constructor calls CreateRecordSet.
  explicit TFRMemDataSet(Sys::TComponent* AOwner = nullptr);
  void BeforeDestruction() override;
  ~TFRMemDataSet() override;

  // ---- store ----
  // The default store (a TVexMemData), installed with SetRecordSet.
  virtual void CreateRecordSet();
  // Installs a store (nil removes the current one without freeing it): the
  // data set's options go into it and its events come to the data set.
  virtual void SetRecordSet(TData* Value);
  TData* RecordSet() const noexcept { return Data; }
  virtual TDataSetServiceClass GetDataSetServiceClass() const;
  // Frees the current service and keeps Value.
  virtual void SetDataSetService(TDataSetService* Value);
  // The service, made on first use (and remade when it is not of
  // GetDataSetServiceClass).
  TDataSetService* DataSetService();
  virtual TFieldTypeMapClass GetFieldTypeMapClass() const;

  // ---- preparation ----
  virtual void Prepare();
  virtual void UnPrepare();
  // "DataSet is not prepared".
  void CheckPrepared();
  bool Prepared() const { return Data && Data->Prepared(); }
  void SetPrepared(bool Value);

  // ---- field descriptors ----
  virtual TFieldDesc* GetFieldDesc(const Data::TField* Field);
  virtual TFieldDesc* GetFieldDesc(int FieldNo);
  TFieldDesc* GetFieldDesc(const Sys::String& FieldName);
  int GetFieldDescNo(const Data::TField* Field);

  // ---- field data ----
  bool GetFieldData(Data::TField* Field, Data::TValueBuffer& Buffer) override;
  bool GetFieldData(Data::TField* Field, Data::TValueBuffer& Buffer, bool NativeFormat) override;
  bool GetFieldData(int FieldNo, Data::TValueBuffer& Buffer) override;
  // Copies the value out of the state's record buffer (GetFieldData reads
  // through it too).
  bool ReadFieldData(Data::TField* Field, void* Dest) override;
  void SetFieldData(Data::TField* Field, Data::TValueBuffer& Buffer) override;
  void SetFieldData(Data::TField* Field, Data::TValueBuffer& Buffer, bool NativeFormat) override;
  Sys::Variant GetStateFieldValue(Data::TDataSetState State, Data::TField* Field) override;

  // ---- blobs ----
  TBlob* GetBlob(Data::TField* Field);
  TBlob* GetBlob(const Sys::String& FieldName);
  Sys::TStream* CreateBlobStream(Data::TField* Field, Data::TBlobStreamMode Mode) override;

  // ---- bookmarks, navigation ----
  bool BookmarkValid(const Data::TBookmark& Bookmark) override;
  int CompareBookmarks(const Data::TBookmark& Bookmark1, const Data::TBookmark& Bookmark2) override;
  void Resync(Data::TResyncMode Mode) override;
  void SetRecNo(int Value) override;
  void SetBlockReadSize(int Value) override;
  void DataEvent(Data::TDataEvent Event, intptr_t Info) override;

  // ---- cloning, assignment ----
  // "Incompatible source class" for a source of another class.
  virtual void CheckSourceDataSet(Data::TDataSet* Source);
  // Closes, binds the store to Source's store and opens on the first
  // record. A clone and its source are two views of one set of records
  // (the store's rule): a change through either is read again at once by
  // the other (its window, as on a data-set change, when it browses). A
  // clone shows the records its source shows, in its source's order; its
  // own filter, OnFilterRecord, key range and master link narrow that
  // further and never change what its source shows. While one of them has
  // an edit or insert open, the other may not edit, insert or delete ("A
  // data set sharing these records is in edit or insert mode"); neither
  // may use cached updates ("Cached updates cannot be used on records
  // shared with a clone"). A nil source or one of another class ("Incompatible
  // source class"), a closed one, one in cached update mode and the data
  // set itself or a clone of its own ("A clone cannot be bound to itself or
  // to a clone of its own") are refused before the data set closes.
  virtual void BindToDataSet(Data::TDataSet* Source);
  bool Cloned() const { return Data && Data->Cloned(); }
  void AssignTo(Sys::TPersistent* Dest) override;

  // ---- properties ----
  bool CachedUpdates() const noexcept { return FCachedUpdates; }
  void SetCachedUpdates(bool Value);
  bool LocalUpdate() const noexcept { return FLocalUpdate; }
  void SetLocalUpdate(bool Value);
  bool LocalConstraints() const noexcept { return FLocalConstraints; }
  void SetLocalConstraints(bool Value) noexcept { FLocalConstraints = Value; }
  bool SparseArrays() const noexcept { return FSparseArrays; }
  void SetSparseArrays(bool Value);
  const Sys::String& IndexFieldNames() const noexcept { return FIndexFieldNames; }
  virtual void SetIndexFieldNames(const Sys::String& Value);
  // Both raise "Not in cached update mode" while CachedUpdates is off;
  // writing ends a pending edit first (posted when modified).
  Data::TUpdateRecordTypes UpdateRecordTypes() const;
  void SetUpdateRecordTypes(Data::TUpdateRecordTypes Value);
  bool Ranged() const noexcept { return FRanged; }
  bool UpdatesPending() const { return Data && Data->UpdatesPending(); }
  bool InCacheProcessing() const { return Data && Data->InCacheProcessing(); }

  // ---- export (.Export.cpp) ----
  // The service's SaveToXML and SaveToJSON (the service made or remade as
  // DataSetService does); a file name's file is created (an existing one
  // replaced) and closed also when the export fails. A character that XML
  // cannot carry fails the XML export with XmlException
  // (Ferrin.Common.VexXml.Errors.h).
  void SaveToXML(Sys::TStream* Destination, TXmlIndentFormat IndentFormat = TXmlIndentFormat::ifSpace);
  void SaveToXML(const Sys::String& FileName, TXmlIndentFormat IndentFormat = TXmlIndentFormat::ifSpace);
  void SaveToJSON(Sys::TStream* Destination, TJsonOptions Options = TJsonOptions());
  void SaveToJSON(const Sys::String& FileName, TJsonOptions Options = TJsonOptions());

  // ---- cached updates (.Cached.cpp) ----
  Data::TUpdateRecordEvent OnUpdateRecord;
  Data::TUpdateErrorEvent OnUpdateError;
  void ApplyUpdates();
  // Posts a pending edit first. From a handler of a running apply it is
  // refused ("Cached updates are being applied").
  virtual void ApplyUpdates(TUpdateRecKinds UpdateRecKinds);
  // From a handler of a running apply the commit follows that apply.
  virtual void CommitUpdates();
  virtual void CancelUpdates();
  virtual void RestoreUpdates();
  virtual void RevertRecord();
  // The platform's action of the same ordinal; a record not yet applied
  // reads as uaApplied.
  Data::TUpdateAction UpdateResult();
  // Raises "Not in cached update mode" while CachedUpdates is off.
  void CheckCachedUpdates() const;
  bool IsSequenced() const override { return true; }

  // ---- editing (.Edit.cpp) ----
  // After key entry (set-key state) the data set returns to browsing.
  void Post() override;
  // The active record's values stay alive while the cancel's events run.
  void Cancel() override;
  // Writes the record being edited through the updater (its update, or for
  // a new record its append) without leaving edit state; a later post of a
  // new record then updates it. Nothing under cached updates. A required
  // field without a value raises "Field '%s' must have a value".
  void DeferredPost();
  // The active record's status under cached updates, else usUnmodified.
  Data::TUpdateStatus UpdateStatus() override;
  // The store's record constraints from the check constraints with a
  // custom constraint text, its field constraints from the fields' custom
  // constraints; run after opening and refreshing (not on a clone).
  void CreateConstraints();

  // ---- filtering (.Filter.cpp) ----
  // Each installs or removes the filter in the store at once; an active
  // data set then shows the first record.
  void SetFiltered(bool Value) override;
  void SetFilterText(const Sys::String& Value) override;
  void SetFilterOptions(Data::TFilterOptions Value) override;
  void SetOnFilterRecord(const Data::TFilterRecordEvent& Value) override;

  // ---- locate, lookup and key ranges (.Locate.cpp) ----
  // A search by key values: the leading key fields that follow the index
  // columns are found by a binary search over record numbers, the rest by
  // a scan. A string key for a typed field is compared as text.
  bool Locate(const Sys::String& KeyFields, const Sys::Variant& KeyValues, Data::TLocateOptions Options) override;
  bool Locate(const std::vector<Data::TField*>& KeyFields, const Sys::Variant& KeyValues,
              Data::TLocateOptions Options);
  bool LocateEx(const Sys::String& KeyFields, const Sys::Variant& KeyValues, TLocateExOptions Options);
  bool LocateEx(const std::vector<Data::TField*>& KeyFields, const Sys::Variant& KeyValues,
                TLocateExOptions Options);
  // ResultFields of the first matching record (Null when none); the
  // cursor does not move.
  Sys::Variant Lookup(const Sys::String& KeyFields, const Sys::Variant& KeyValues,
                      const Sys::String& ResultFields) override;
  // Limits the records to those between the key values (the index
  // columns in order; a bound with fewer values leaves the rest open).
  void SetRange(const std::vector<Sys::Variant>& StartValues, const std::vector<Sys::Variant>& EndValues,
                bool StartExclusive = false, bool EndExclusive = false);
  void ApplyRange();
  void CancelRange();
  // Key entry ("No index currently active" without index columns): the
  // key fields are written as fields in set-key state until ApplyRange.
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  // Of the key buffer being entered ("Dataset not in edit or insert mode"
  // outside key entry).
  bool KeyExclusive();
  void SetKeyExclusive(bool Value);

  // ---- local master/detail links (.MasterDetail.cpp) ----
  Data::TDataSource* MasterSource() const noexcept { return FDataLink ? FDataLink->DataSource() : nullptr; }
  // "Circular datalinks are not allowed" for a source fed by this data set.
  void SetMasterSource(Data::TDataSource* Value);
  // Semicolon-separated field names, paired in order.
  const Sys::String& MasterFields() const noexcept { return FMasterFields; }
  void SetMasterFields(const Sys::String& Value);
  const Sys::String& DetailFields() const noexcept { return FDetailFields; }
  void SetDetailFields(const Sys::String& Value);
  // Milliseconds the detail waits after the last master change before it
  // refreshes (0: at once, and no timer is made).
  int DetailDelay() const noexcept { return FDetailDelay; }
  void SetDetailDelay(int Value);
  TKSTimer* DetailRefreshTimer() const noexcept { return FDetailRefreshTimer; }
  Data::TDataSource* GetDataSource() const override { return MasterSource(); }
  void GetDetailLinkFields(std::vector<Data::TField*>& MasterFields,
                           std::vector<Data::TField*>& DetailFields) override;
  const TLocalMDLinks& LocalMDLinks() const noexcept { return FLocalMDLinks; }

  // The buffer field reads and writes use in the current state (nil when
  // there is none).
  Data::TRecordBuffer GetActiveRecBuf();
  int32_t RecInfoOfs() const noexcept { return FRecInfoOfs; }
  int32_t BookmarkOfs() const noexcept { return FBookmarkOfs; }
  int32_t RecBufSize() const noexcept { return FRecBufSize; }

 protected:
  // ---- field definitions (.Fields.cpp) ----
  virtual bool FieldDefsNeedUpdate();
  virtual void CreateFieldDef(TFieldDesc* FieldDesc);
  virtual void CreateFieldDefs();
  virtual bool FlatArrayFields() { return false; }
  virtual int GetFieldDefSize(Data::TFieldType FieldType, int Length);
  virtual Data::TFieldType GetFieldType(StoreDataType DataType);
  virtual Data::TFieldType GetFieldTypeInfo(TFieldDesc* FieldDesc, int& Size, int& Scale, int& Precision);
  // The value at Source of Field turned into (ToNative) or out of the
  // layer's native form at Dest; True when handled here. Source and Dest
  // may be one buffer.
  virtual bool ConvertFieldData(Data::TField* Field, const uint8_t* Source, bool ToNative, uint8_t* Dest);
  virtual Sys::TClass GetFieldClassFor(Data::TFieldType FieldType, StoreDataType DataType);
  virtual int MaxFieldDefCount() { return INT32_MAX; }
  virtual bool IsModifiable() { return GetCanModify(); }
  // The common writer: checks the state, a read-only field, validates,
  // writes into the active buffer with the store's PutField and announces
  // the change. Buffer nil sets null.
  virtual void WriteFieldData(Data::TField* Field, const uint8_t* Buffer, int Length);
  virtual void ReopenRecordSet();

  Sys::TClass GetFieldClass(Data::TFieldType FieldType) const override;
  Sys::TClass GetFieldClass(Data::TFieldDef* FieldDef) const override;
  void CheckFieldCompatibility(Data::TField* Field, Data::TFieldDef* FieldDef) override;
  void InternalInitFieldDefs() override;

  // ---- record buffers, cursor ----
  Data::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(Data::TRecordBuffer& Buffer) override;
  Data::TGetResult GetRecord(Data::TRecordBuffer Buffer, Data::TGetMode GetMode, bool DoCheck) override;
  int GetRecordSize() const override;
  void InitRecord(Data::TRecordBuffer Buffer) override;
  void InternalInitRecord(Data::TRecordBuffer Buffer) override;
  void ClearCalcFields(Data::TRecordBuffer Buffer) override;
  void GetBookmarkData(Data::TRecordBuffer Buffer, Data::TBookmark& Bookmark) override;
  void SetBookmarkData(Data::TRecordBuffer Buffer, const Data::TBookmark& Bookmark) override;
  Data::TBookmarkFlag GetBookmarkFlag(Data::TRecordBuffer Buffer) override;
  void SetBookmarkFlag(Data::TRecordBuffer Buffer, Data::TBookmarkFlag Value) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(Data::TRecordBuffer Buffer) override;
  void InternalGotoBookmark(const Data::TBookmark& Bookmark) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override;
  void InternalHandleException() override;
  void InternalRefresh() override;
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  void DoAfterOpen() override;
  // Each refuses a change while another data set sharing the records has an
  // edit or insert open (see BindToDataSet).
  void DoBeforeEdit() override;
  void DoBeforeInsert() override;
  void DoBeforeDelete() override;
  int GetRecordCount() const override;
  int GetRecNo() const override;
  // An edit or insert opens at the store level so that the active buffer
  // owns the values it holds; a cancel releases them.
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalCancel() override;
  void CloseBlob(Data::TField* /*Field*/) override {}

  // ---- editing (.Edit.cpp) ----
  // Posting checks the required fields and the store's record and field
  // constraints, then the store stores the record (PostRecord, or
  // InsertRecord for a new one); the updater hears of it through the
  // store's events. A failed post leaves the record being edited.
  void InternalPost() override;
  // "Cannot modify a read-only dataset" unless IsModifiable.
  void InternalDelete() override;
  void InternalAddRecord(Data::TRecordBuffer Buffer, bool Append) override;
  // Default expressions, then the new-record event; a failure cancels the
  // new record.
  void DoOnNewRecord() override;
  // The store's update handler in edit state, else its append handler.
  virtual void PerformDeferredPost();
  // Each field's default expression as its text (a quoted one dequoted),
  // read-only fields included.
  virtual void SetDefaultExpressionValues();
  // Ends a deferred post: the old-values copy goes with its values.
  void EndDeferredPost();

  // ---- filtering (.Filter.cpp) ----
  // The filter text, the filter options and OnFilterRecord into the
  // store; a descendant may filter its own way.
  virtual void ActivateFilters();
  virtual void DeactivateFilters();
  // Behind Filter and FilterOptions.
  virtual void SetFilterData(const Sys::String& Text, Data::TFilterOptions Options);
  // The store's filter function while OnFilterRecord is in use; an
  // exception in the handler is reported and accepts the record.
  bool FilterRecord(void* RecBuf);
  // An unfiltered data set searches with its filter text and
  // OnFilterRecord all the same.
  bool FindRecord(bool Restart, bool GoForward) override;

  // ---- calculated fields kept in the store (.Calc.cpp) ----
  // The store's OnGetCachedFields: with persistent fields, a store field
  // per calculated, lookup or internally calculated field.
  void CreateCalcFieldDescs();
  // The store's OnGetCachedBuffer: Buffer's calculated area computed for
  // the record in Source (Buffer when nil).
  void FillCachedBuffer(void*& Buffer, void* Source);
  // The internally calculated fields of Buffer from their expressions,
  // then the calculate-fields event.
  void CalculateInternalFields(Data::TRecordBuffer Buffer);

  // ---- locate, lookup and key ranges (.Locate.cpp) ----
  // Value as a native buffer of DataType in FieldValue (nil for Null or
  // Empty); with ConvertStrings a string for a numeric or date code is
  // parsed first, without it a string for a non-text code stays UTF-16
  // text (BufferType sdtWideString). "Cannot convert type" for a code
  // without a native form, "Invalid data size" for bytes over 65,535.
  virtual void VariantToBuffer(const Sys::Variant& Value, void*& FieldValue, bool ConvertStrings,
                               StoreDataType DataType, StoreDataType& BufferType, uint16_t& DataLen);
  virtual bool LocateRecord(const std::vector<TFieldDesc*>& KeyFields, const Sys::Variant& KeyValues,
                            bool SavePosition, TLocateExOptions Options);
  bool LocateByNames(const Sys::String& KeyFields, const Sys::Variant& KeyValues, bool SavePosition,
                     TLocateExOptions Options);
  bool LocateByFields(const std::vector<Data::TField*>& KeyFields, const Sys::Variant& KeyValues,
                      bool SavePosition, TLocateExOptions Options);
  // Search between the scroll events; a found record is shown centred (or
  // the end a nearest search stopped at).
  bool ScrollingLocate(const std::function<bool()>& Search);
  // "Dataset not in edit or insert mode" outside set-key state.
  void CheckSetKeyMode();
  void ClearKeyBuffer(Data::TRecordBuffer Buffer);
  void SetKeyBuffer(Data::TRecordBuffer Buffer, bool Clear);
  void SetKeyFields(Data::TRecordBuffer Buffer, const std::vector<Sys::Variant>& Values);
  // Both key buffers cleared, the range function removed, Ranged off.
  void ResetRange();
  bool RecordInRange(void* RecBuf);
  // Ends key entry: a check-browse-mode event, browse state and a
  // data-set-changed event. The post of set-key state calls it.
  void EndKeyEntry();
  // The range flags of the index columns while a range is set and the
  // store reopens fully (else none), and putting them back onto the
  // columns of the same type and name, the records decided again.
  TRangeColumns SaveRangeColumns();
  void RestoreRangeColumns(const TRangeColumns& Columns);
  // The range flags of the store's index columns, made afresh (no bound
  // compares a column) when they were entered for other columns.
  TRangeColumns& RangeColumns();
  // Whether the range flags are those of the store's index columns now.
  bool RangeColumnsMatch() const;

  // ---- local master/detail links (.MasterDetail.cpp) ----
  // Reads the master's values into the links; True when the detail must
  // refresh. "Master dataset must be inherited from TFRMemDataSet" for
  // another master, "Field %s not found" for a pair without store fields.
  virtual bool UpdateLocalMDLinks(Data::TField* Field);
  virtual bool MDLinksChanged(Data::TField* Field);
  // The timer is switched off; an active detail with a local link filters
  // its store again and goes to its first record.
  virtual void RefreshDetail();
  virtual bool UsesLocalMasterDetail();
  virtual void MasterLinkChanged();
  // The trimmed name from Pos (from 1) to the next ";"; Pos moves past it.
  virtual void ExtractLinkFieldName(const Sys::String& Fields, int& Pos, Sys::String& Name);
  bool MasterDetailDefined();
  bool MasterIsActive();
  void InstallMasterDetailFilter();
  bool MasterDetailFilter(void* RecBuf);
  void MasterRecordChanged(Data::TField* Field);
  // The master's link values into the detail fields of a new record
  // (after the new-record event).
  void CopyMasterValues();
  void CreateDetailRefreshTimer();
  // Step(master field name, detail field name) for each pair of the two
  // lists, until either runs out.
  void ForEachLinkPair(const std::function<void(const Sys::String&, const Sys::String&)>& Step);
  // Frees the links' buffers and empties the array.
  void FreeLocalMDLinks();

  TRecInfo* RecInfo(Data::TRecordBuffer Buffer) const noexcept {
    return reinterpret_cast<TRecInfo*>(Buffer + FRecInfoOfs);
  }
  // Runs a store event's handling; an exception goes to the application's
  // exception handler.
  template <class F>
  void HandleEvent(F&& Handling) {
    try {
      Handling();
    } catch (...) {
      InternalHandleException();
    }
  }

  TData* Data = nullptr;
  Data::TRecordBuffer FOldRecBuf = nullptr;
  Data::TRecordBuffer FFilterBuffer = nullptr;
  Data::TRecordBuffer FRangeStartBuffer = nullptr;
  Data::TRecordBuffer FRangeEndBuffer = nullptr;
  Data::TRecordBuffer FRangeCurrentBuffer = nullptr;
  Data::TRecordBuffer FNewCacheRecBuf = nullptr;
  Data::TRecordBuffer FOldCacheRecBuf = nullptr;
  Data::TRecordBuffer FOldDeferredPostBuf = nullptr;
  bool FRanged = false;
  // The key range's flags, one per index column (RangeColumns), and the
  // index field names the range was applied on.
  TRangeColumns FRangeColumns;
  Sys::String FRangeIndex;
  bool FCachedUpdates = false;
  bool FLocalUpdate = false;
  bool FInInserting = false;
  bool FInEditing = false;
  bool FSparseArrays = false;
  Sys::String FIndexFieldNames;
  Data::TUpdateRecordTypes FUpdateRecordTypes;
  TDataSetService* FDataSetService = nullptr;
  int32_t FBookmarkOfs = 0;
  int32_t FRecInfoOfs = 0;
  int32_t FRecBufSize = 0;
  bool FInDeferredPost = false;
  bool FLocalConstraints = true;
  bool FIsResync = false;
  bool FCreateCalcFieldDescs = true;
  bool FInSettingDefaultExpressionValues = false;
  Sys::String FMasterFields;
  Sys::String FDetailFields;
  int FDetailDelay = 0;

  // ---- local master/detail links (.MasterDetail.cpp) ----
  TVXDetailDataLink* FDataLink = nullptr;
  TLocalMDLinks FLocalMDLinks;
  TKSTimer* FDetailRefreshTimer = nullptr;

 private:
  // The store's events.
  void StoreClosed();
  // Another data set sharing the records changed them: a browsing data set
  // reads its window again.
  void StoreRecordsChanged();
  void CheckGroupEditing();
  void StoreAppended();
  void StoreDeleted();
  void StoreUpdated();
  void StoreCacheChanged();
  void StoreCacheApplied();
  void StoreCacheCanceled();
  void StoreApplyRecord(TUpdateRecKind UpdateKind, TUpdateRecAction& Action, bool LastItem);
  void StoreAfterApplyUpdates();
  void NotifyUpdater(bool (TDataSetUpdater::*Perform)());
  // Lends two record buffers to the store for Run, then frees them and
  // resyncs when ResyncAfter (after an error only when ResyncOnError).
  void WithCacheBuffers(const std::function<void()>& Run, bool ResyncOnError, bool ResyncAfter = true);
  // The store keeps no logged change (a linked store only; another store's
  // log is not known, so never empty).
  bool LogEmpty() const;
  // Cancels the pending edit, then runs a change-log Operation of the store.
  void CancelLog(void (TData::*Operation)());
  TDataSetUpdater* Updater() const noexcept { return FDataSetService ? FDataSetService->Updater() : nullptr; }
  // The store's item types of the update record types.
  TItemTypes ItemTypes() const;
  // The value of Field in Buffer read through the store into Dest (the
  // layer's native form); False when null.
  bool ReadField(Data::TField* Field, Data::TRecordBuffer RecBuf, uint8_t* Dest);
  void FreeWorkBuffers();
  // ---- editing (.Edit.cpp) ----
  // Runs Handling and puts the modified flag back, also on error.
  void KeepModified(const std::function<void()>& Handling);
  // ---- filtering, calculated fields (.Filter.cpp, .Calc.cpp) ----
  void SetStoreFilterOptions(Data::TFilterOptions Options);
  // FilterUpdated, Resync and First after a filter change.
  void RefilterActive();
  // Clears the key buffers and the range function, and decides every
  // record again.
  void CancelStoreRange();
  void BuildInternalCalcs();
  struct TCalcFieldDescMapping {
    TFieldDesc* FieldDesc;
    Data::TField* Field;
  };
  std::vector<TCalcFieldDescMapping> FCalcFieldsMapping;
  // The internally calculated fields with their parsed expressions (nil
  // without one), built at opening and refreshing.
  struct TInternalCalc {
    Data::TField* Field;
    TInternalCalcExpression* Expression;
    TFieldDesc* Direct;  // the store field written directly, or nil
  };
  TFieldDesc* DirectCalcDesc(Data::TField* Field);
  struct TInternalCalcs {
    std::vector<TInternalCalc> Items;
    bool Built = false;
    ~TInternalCalcs();
    void Clear() noexcept;
  };
  TInternalCalcs FInternalCalcs;
  friend class TBlobStream;
  friend class TVXDetailDataLink;
};

// ------------------------------------------------------- blob stream

// A stream over a blob field of a memory data set's active record. A seek
// before the start or past what a 32-bit position holds is refused (the
// position stays, the answer is -1).
class TBlobStream : public Sys::TStream {
  SYS_CLASS(TBlobStream, Sys::TStream)
 public:
  // Field must belong to a TFRMemDataSet. For writing, the field must be
  // modifiable and the data set editing; bmWrite truncates.
  TBlobStream(Data::TBlobField* Field, Data::TBlobStreamMode Mode);
  // A modified stream marks the field modified (while its data set still
  // edits) and announces the change.
  ~TBlobStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, Sys::TSeekOrigin Origin) override;
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;
  void Truncate();

 private:
  // Edit, insert or new-value state: a stream may write.
  static bool IsEditing(Data::TDataSetState State) noexcept;
  bool TrueUnicode() const;
  bool FromRollback() const;

  Data::TBlobField* FField;
  TFieldDesc* FFieldDesc = nullptr;
  TFRMemDataSet* FDataSet;
  Data::TRecordBuffer FBuffer = nullptr;
  Data::TBlobStreamMode FMode;
  bool FOpened = false;
  bool FModified = false;
  int32_t FPosition = 0;
};

}  // namespace Ferrin
