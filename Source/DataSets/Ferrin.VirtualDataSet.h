// The virtual data set: a memory data set that keeps no records. Its record
// store, TCustomVirtualDataSetData, holds only a current record number and
// asks the data set that owns it for the record count and for every field
// value of a record it reads; every insert, change, delete and cancelled
// edit goes back to the same owner. TFRCustomVirtualDataSet declares those
// requests as six abstract operations that a descendant answers from its
// own source (the entity data set answers them from a collection).
//
// Record buffers own their values: a buffer starts zero-filled, reading a
// record creates the buffer's complex values (heap texts, blobs, variant
// holders) in its empty slots and overwrites them on every later read, and
// freeing or re-initialising a buffer releases them. The store never keeps
// a copy, so nothing is shared between buffers.
//
// The store's field descriptors are made from the data set's field
// definitions (or its persistent data fields) when the store opens; the
// table of sizes is InternalInitFields' (Ferrin.VirtualDataSet.cpp).
// Assertions name the source "VirtualDataSet".
#pragma once

#include <cstdint>

#include "Ferrin.Common.DataSet.h"

namespace Ferrin {

class TFRCustomVirtualDataSet;

// ------------------------------------------------------------------ store

// The record store of a virtual data set. RecordNo (and ItemNo, the same
// number) counts from 1; it is 0 before the first record and after
// SetToBegin or SetToEnd, and count + 1 after moving past the last one.
class TCustomVirtualDataSetData : public TData {
  SYS_CLASS(TCustomVirtualDataSetData, TData)
 public:
  TCustomVirtualDataSetData() = default;

  // An FMTBcd field of precision 34 or more takes precision + 2 bytes (its
  // value is one TBcd at the start); every other code as the store sizes it.
  static int32_t GetBufferSize(TDataClass Self, StoreDataType DataType, int32_t DataLen);

  // The data set that answers for the records; set by the data set when it
  // installs the store, not owned.
  TFRCustomVirtualDataSet* Owner() const noexcept { return FOwner; }
  void SetOwner(TFRCustomVirtualDataSet* Value) noexcept { FOwner = Value; }

  // The owner's record count (ReadRecordCount).
  virtual int32_t GetItemCount();
  int32_t ItemNo() { return GetItemNo(); }
  void SetItemNo(int32_t Value) { SetItemNoImpl(Value); }

  // ---- records ----
  // Fills RecBuf with record ItemNo.
  void GetRecord(void* RecBuf) override;
  void GetNextRecord(void* RecBuf) override;
  void GetPriorRecord(void* RecBuf) override;
  // Records are never stored: nothing to overwrite, copy or restore.
  void PutRecord(void* /*RecBuf*/) override {}
  void EditRecord(void* /*RecBuf*/) override {}
  void CancelRecord(void* /*RecBuf*/) override {}
  // SetToEnd, then the append is announced (DoAppend).
  void AppendRecord(void* RecBuf) override;
  // Announces the new record at the current number (DoAppend).
  void InsertRecord(void* RecBuf) override;
  // The current record must lie in 1..count (assertion); DoUpdate.
  void UpdateRecord(void* RecBuf) override;
  // UpdateRecord.
  void PostRecord(void* RecBuf) override;
  // The current record must lie in 1..count (assertion); DoDelete; then a
  // number past the new count becomes the new last record.
  void DeleteRecord() override;

  // ---- navigation ----
  void SetToBegin() override;
  void SetToEnd() override;

 protected:
  virtual int32_t GetItemNo() { return FRecordNo; }
  // Through the write accessor of RecordNo.
  virtual void SetItemNoImpl(int32_t Value) { SetRecordNoImpl(Value); }

  // InitFields, the store's opening, then Eof when there are no records.
  void InternalOpen(bool Flag) override;
  // The store's reset, and no current record.
  void InitData() override;
  // One descriptor per field definition of the owner (or per persistent
  // data field); "Field type is not supported by TVirtualDataSet. ..." for
  // a type outside the table.
  void InternalInitFields() override;
  int32_t GetRecordCount() override { return GetItemCount(); }
  int32_t GetRecordNo() override { return FRecordNo; }
  // Bof when Value <= 0, Eof when Value > count.
  void SetRecordNoImpl(int32_t Value) override;

  // Fills RecBuf with record RecNo (ReadRecord); nothing at Bof or Eof or
  // for a number outside 1..count.
  void FillRecord(void* RecBuf, int32_t RecNo);
  // Fills RecBuf with record RecNo, which lies in 1..count: every field
  // that is not calculated through the owner's ReadFieldValue. The steps
  // call it once they have placed the cursor on the record.
  virtual void ReadRecord(void* RecBuf, int32_t RecNo);
  // The cursor on Value with Count records: Bof at or before 0, Eof past
  // Count.
  void SetPosition(int32_t Value, int32_t Count);
  // Puts a value the owner read for Field into RecBuf as a database value,
  // giving an empty complex slot its reference first.
  void PutReadValue(void* RecBuf, TFieldDesc* Field, const Sys::Variant& Value);
  // The owner; an assertion when there is none.
  TFRCustomVirtualDataSet* CheckedOwner() const;

  TFRCustomVirtualDataSet* FOwner = nullptr;
  int32_t FRecordNo = 0;
};

// ---------------------------------------------------------------- data set

// A memory data set whose records a descendant supplies through the six
// abstract operations. The store is created after construction
// (AfterConstruction calls CreateRecordSet, so that a descendant's override
// makes its own store class).
class TFRCustomVirtualDataSet : public TFRMemDataSet {
  SYS_CLASS(TFRCustomVirtualDataSet, TFRMemDataSet)
 public:
  explicit TFRCustomVirtualDataSet(Sys::TComponent* AOwner = nullptr);
  // Creates the store (CreateRecordSet).
  void AfterConstruction() override;

  // A TCustomVirtualDataSetData, installed with SetRecordSet.
  void CreateRecordSet() override;
  // The memory data set's installation, then the store's Owner is this data
  // set; the store must be a TCustomVirtualDataSetData (assertion).
  void SetRecordSet(TData* Value) override;
  // TVirtualDataSetService.
  TDataSetServiceClass GetDataSetServiceClass() const override;

  TCustomVirtualDataSetData* VirtualData() const noexcept { return static_cast<TCustomVirtualDataSetData*>(Data); }
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool Value) noexcept { FReadOnly = Value; }

 protected:
  friend class TCustomVirtualDataSetData;
  friend class TVirtualDataSetUpdater;

  // ---- the owner's answers (all abstract) ----
  virtual void ReadRecordCount(int& Count) = 0;
  // The value of Field in record RecNo in a form PutFieldAsVariant takes;
  // Null for a null value.
  virtual void ReadFieldValue(TFieldDesc* Field, int RecNo, Sys::Variant& Value) = 0;
  // A new record was posted at RecNo; the answer is its final number.
  virtual void PostInsert(int& RecNo) = 0;
  // Record RecNo was changed and posted; the answer is its final number.
  virtual void PostUpdate(int& RecNo) = 0;
  // Record RecNo is being deleted.
  virtual void PostDelete(int RecNo) = 0;
  // The edit or insert of record RecNo was cancelled (0 for an append).
  virtual void PostCancel(int RecNo) = 0;
  // Asked right after PostCancel, with the same number: the answer is the
  // record to show, for an owner whose edited row may have moved during
  // the edit. This one keeps the record.
  virtual void RecordAfterCancel(int& RecNo);

  // Active and not ReadOnly.
  bool GetCanModify() const override;
  // The memory data set's opening and closing, marking the cursor open.
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FIsCursorOpen; }
  // A zero-filled buffer: every complex slot starts empty.
  Data::TRecordBuffer AllocRecordBuffer() override;
  // Releases the buffer's complex values, blobs included, then the buffer.
  void FreeRecordBuffer(Data::TRecordBuffer& Buffer) override;
  // A buffer that held a record owns its values: they are released before
  // the buffer becomes a new record.
  void InternalInitRecord(Data::TRecordBuffer Buffer) override;
  // The memory data set's cancel, then the updater's (PostCancel).
  void InternalCancel() override;

  bool FIsCursorOpen = false;
  bool FReadOnly = false;
};

// ------------------------------------------------------ updater, service

// Hands the store's writes to the owning virtual data set.
class TVirtualDataSetUpdater : public TDataSetUpdater {
  SYS_CLASS(TVirtualDataSetUpdater, TDataSetUpdater)
 public:
  using inherited::inherited;

  // PostInsert with count + 1 for an append (no current record), else
  // with ItemNo; the answer becomes the current record.
  bool PerformAppend() override;
  // PostDelete(ItemNo).
  bool PerformDelete() override;
  // PostUpdate(ItemNo); the answer becomes the current record.
  bool PerformUpdate() override;
  // PostCancel(ItemNo), after the memory data set's own cancel, then
  // RecordAfterCancel: its answer becomes the current record.
  virtual bool PerformCancel();

 protected:
  // Hands Asked (the store's ItemNo when the write began) to the owner's
  // Request (PostUpdate, RecordAfterCancel) and puts the cursor on the
  // record it answers. Without a current record (a cancelled append, the
  // cursor past the end) an unchanged answer leaves the cursor there.
  void AskOwner(int Asked, void (TFRCustomVirtualDataSet::*Request)(int&));
  TFRCustomVirtualDataSet* VirtualDataSet() const;
  TCustomVirtualDataSetData* VirtualData() const;
};

// The service of a virtual data set: its updater is a
// TVirtualDataSetUpdater.
class TVirtualDataSetService : public TDataSetService {
  SYS_CLASS(TVirtualDataSetService, TDataSetService)
 public:
  using inherited::inherited;
  void NewUpdater() override;
};

}  // namespace Ferrin
