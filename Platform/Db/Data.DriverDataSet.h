// A read-only, bidirectional data set over a driver's buffered answer
// (Data::TDriverResult): the base of the query and stored-procedure
// components of Platform/Dbx and Platform/Ado.
//
// The whole result is in memory, so every navigation (First, Last, Prior,
// bookmarks, RecordCount) is exact. A descendant runs its command into
// FResult from InternalExecute, called by InternalOpen; the column
// descriptions become field definitions (character columns sized to the
// longest value when the driver gives no size) and each cell is handed to
// its field in the field's native form.
//
// Unidirectional (set while closed), the data set moves forward only: the
// rows in FResult after the open are read first, then those the descendant
// fetches (FetchRow) one at a time, each into its record buffer. First runs the command again when rows were passed;
// Last, Prior and moving back raise "Operation not allowed on a
// unidirectional dataset". RecordCount reads the rest ahead and stays exact.
// A character column takes the size the driver declares, and the text
// getters read its cells whole (a declared size is not a bound every driver
// keeps); for a character column without one, or a byte column, the rows
// are read whole at the open to size it by its longest value.
#pragma once

#include "Data.DB.h"
#include "Data.DriverResult.h"

namespace Data {

class TDriverDataSet : public TDataSet {
  SYS_CLASS(TDriverDataSet, TDataSet)
 public:
  explicit TDriverDataSet(TComponent* AOwner = nullptr);
  ~TDriverDataSet() override;

  // The buffered answer of the last run.
  const TDriverResult& Result() const noexcept { return FResult; }
  // Raises "Cannot perform this operation on an open dataset" when open.
  void SetUniDirectional(bool Value);

  bool GetFieldData(TField* Field, TValueBuffer& Buffer) override;
  using TDataSet::GetFieldData;
  const Sys::Variant* FieldCell(const TField* Field) const override;
  // Its rows are cells: it answers their reader (TRowCells::BrowseCells).
  const TRowCells* RowCells() const noexcept override { return &FRowCells; }
  Sys::TStream* CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  bool BookmarkValid(const TBookmark& Bookmark) override;
  int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;

 protected:
  // Runs the command into FResult; raises when it gives no result set.
  virtual void InternalExecute() = 0;
  // Unidirectional: the next row after those in FResult into Row (its
  // cells reused); False when there is none. The base has none.
  virtual bool FetchRow(TDriverRow& Row);
  TDriverResult FResult;

  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  void ClearCalcFields(TRecordBuffer Buffer) override;
  void GetBookmarkData(TRecordBuffer Buffer, TBookmark& Data) override;
  void SetBookmarkData(TRecordBuffer Buffer, const TBookmark& Data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void InternalGotoBookmark(const TBookmark& Bookmark) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FOpen; }
  void InternalInitFieldDefs() override;
  bool GetCanModify() const override { return false; }
  int GetRecordCount() const override;
  int GetRecNo() const override;
  void SetRecNo(int Value) override;

 private:
  // The cell of Field in the record the current state reads; nil for none.
  const Sys::Variant* StateCell(const TField* Field) const;
  // The row of the record buffer B: its own cells one-way, the result's
  // row buffered; nil when B holds none.
  const TDriverRow* BufferRow(TRecordBuffer B) const noexcept;
  // Unidirectional: the next row into Row, from FResult first.
  bool TakeRow(TDriverRow& Row);
  // Unidirectional: reads every row not taken yet into FResult.
  void ReadAhead();
  friend class TRowCells;
  // See TRowCells::BrowseCells.
  const Sys::Variant* BrowseCells(std::size_t& Count) const noexcept;
  TRowCells FRowCells{this};
  int FCursor = -1;
  bool FOpen = false;
  // Unidirectional: the next row of FResult to take, the rows taken, and
  // the record buffer holding the last one.
  std::size_t FHead = 0;
  int FTaken = 0;
  TRecordBuffer FLastBuffer = nullptr;
};

}  // namespace Data
