// The cursor: the rows of an opened query read one by one. It finds the
// field that holds a meta attribute (also in the joined result of a
// table-per-type hierarchy) and writes it into a value storage through the
// connection's field object. Navigation takes the connection's lock. The
// cursor holds its query's connection by a counted reference, so it may
// outlive whoever made it. TFRRowReader reads a cursor's rows whole for the
// row cache's loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Sys.Object.h"

namespace Sys {
class Variant;
}

namespace Data {
class TDataSet;
class TRowCells;
class TField;
class TFields;
}  // namespace Data

namespace Ferrin {

class TConnectionProvider;
class TFieldProvider;
class TFRRowReader;
class TMetaAttribute;
class TQueryProvider;
class TValueUpdater;
using TValueUpdaterClass = const TValueUpdater*;
namespace Detail {
enum class TCellRoad : uint8_t;
}

class IFRCursor : public virtual Sys::IInterface {
 public:
  // The current row's field of AMetaAttribute into the storage AValue.
  virtual void ToValue(TMetaAttribute* AMetaAttribute, void* AValue, TValueUpdaterClass AValueUpdater) = 0;
  virtual Data::TFields* Fields() = 0;
  // Raises the data set's "Field '%s' not found" error when there is none.
  virtual Data::TField* FieldByName(const Sys::String& Name) = 0;
  // The field named as the attribute, looked up once per attribute. Reads
  // of closed rows raise the data set's closed error.
  virtual Data::TField* FieldByAttribute(TMetaAttribute* Attribute) = 0;
  // Whether the current row's cell of the attribute holds a value (not
  // NULL), found as ToValue finds it: for a storage that keeps an empty
  // text and null alike, which ToValue left empty, it tells '' from NULL.
  // Here by FieldByAttribute.
  virtual bool HoldsValue(TMetaAttribute* AMetaAttribute);
  virtual bool IsRecordCountSupported() = 0;
  virtual int RecordCount() = 0;
  virtual bool MoreThanOneRecord() = 0;
  virtual bool Eof() = 0;
  virtual bool Bof() = 0;
  virtual bool IsEmpty() = 0;
  virtual void First() = 0;
  virtual void Last() = 0;
  virtual void Next() = 0;
  virtual void Prior() = 0;
  // Whether its rows may be read whole by a TFRRowReader, whose steps write
  // common cells into storages without ToValue. False here.
  virtual bool ServesRowReader() { return false; }
  // The reader of its rows when its row is at hand (TFRRowReader::Create
  // asks, once ServesRowReader has answered true); nil here.
  virtual std::unique_ptr<TFRRowReader> CreateRowReader();
};

class TFRCursor : public Sys::TInterfacedObject, public IFRCursor {
  SYS_CLASS(TFRCursor, Sys::TInterfacedObject)
 public:
  // Takes AQuery (already opened) over; it is freed with the cursor, under
  // the connection's lock. The query's connection stays alive until then.
  // Made with Sys::Make, like every interfaced object.
  explicit TFRCursor(TQueryProvider* AQuery);
  ~TFRCursor() override;
  TFRCursor(const TFRCursor&) = delete;
  TFRCursor& operator=(const TFRCursor&) = delete;

  void ToValue(TMetaAttribute* AMetaAttribute, void* AValue, TValueUpdaterClass AValueUpdater) override;
  Data::TFields* Fields() override;
  Data::TField* FieldByName(const Sys::String& Name) override;
  Data::TField* FieldByAttribute(TMetaAttribute* Attribute) override;
  // By the field ToValue read last for the attribute's index.
  bool HoldsValue(TMetaAttribute* AMetaAttribute) override;
  bool IsRecordCountSupported() override;
  int RecordCount() override;
  // More than one row: by the record count when the query supports one,
  // else by stepping to the second row and back to the first.
  bool MoreThanOneRecord() override;
  bool Eof() override;
  bool Bof() override;
  bool IsEmpty() override;
  void First() override;
  void Last() override;
  void Next() override;
  void Prior() override;
  // True when its field object reads common cells as the reader's steps
  // do (TFieldProvider::ReadsCommonCells). A descendant that overrides
  // ToValue answers false, or the reader would skip its reads.
  bool ServesRowReader() override;
  // A reader over its data set's row cells (Data::TDataSet::RowCells); nil
  // when the data set has none or no row is at hand.
  std::unique_ptr<TFRRowReader> CreateRowReader() override;

 private:
  Data::TField* FindInheritedField(TMetaAttribute* Attribute);
  // The field of the attribute, kept by its index for the next row.
  Data::TField* ValueField(TMetaAttribute* AMetaAttribute);

  // Declared first, so that it goes last: the query needs its connection
  // while it is freed.
  Sys::Ref<TConnectionProvider> FConnection;
  TQueryProvider* FQueryProvider;
  TFieldProvider* FFieldProvider;
  Data::TDataSet* FDataSet;
  // Fields found by FieldByAttribute, keyed by the attribute itself: two
  // sibling types of one table share attribute indexes but not columns.
  std::unordered_map<const TMetaAttribute*, Data::TField*> FCachedFields;
  // The field ToValue read for each attribute index, and for which
  // attribute (table-per-type attributes find theirs by alias).
  struct TValueField {
    const TMetaAttribute* Attribute = nullptr;
    Data::TField* Field = nullptr;
  };
  std::vector<TValueField> FValueFields;
  Sys::TBytes FTempBuffer;
};

// Whole rows of a cursor, read by a plan made once per answer (the row
// cache's load): each step reads one attribute's cell of the current row
// into a storage. A cell the data set keeps as a Variant that goes into a
// storage of its own kind without any conversion that could fail or read a
// format setting (a null into a nullable storage, an integer into an
// integer, a Double into a Double, a text into a String or WideString) is
// written straight through the updater's setter, to the value the cursor's
// ToValue gives; every other cell, and every cell when the row is not at
// hand, goes through ToValue, with its conversions, errors and messages.
class TFRRowReader {
 public:
  // Nil unless ACursor serves a row reader (IFRCursor::ServesRowReader)
  // and makes one (IFRCursor::CreateRowReader: a TFRCursor over a data set
  // whose row cells are at hand).
  static std::unique_ptr<TFRRowReader> Create(IFRCursor* ACursor);
  TFRRowReader(const TFRRowReader&) = delete;
  TFRRowReader& operator=(const TFRRowReader&) = delete;
  ~TFRRowReader();

  // A step reading Attribute (a mapped attribute without table-per-type
  // inheritance, whose field is named as it) through Updater; its number.
  int AddStep(TMetaAttribute* Attribute, TValueUpdaterClass Updater);
  // Takes the cursor's current row; before the steps of every row.
  void BeginRow() noexcept;
  // Step's cell of the current row into Storage.
  void Read(int Step, void* Storage);
  // Whether Step's cell of the current row holds a value (not NULL): for a
  // storage that keeps an empty text and null alike, read as empty, it
  // tells '' from NULL.
  bool HoldsValue(int Step);
  // The cursor's Next. The connection's lock is entered once for a batch
  // of rows and kept between them (it is the last in the lock order, so
  // the caller's work between two steps takes no lock after it); it is
  // left after the batch's last step and when the reader goes.
  void Next();

 private:
  struct TStep {
    TMetaAttribute* Attribute;
    TValueUpdaterClass Updater;
    std::size_t Cell;
    // How the cell reaches its storage when it is of the kind expected.
    Detail::TCellRoad Road;
    bool Nullable;
  };
  friend class TFRCursor;
  TFRRowReader(IFRCursor* ACursor, Sys::TCriticalSection* ALock, Data::TDataSet* ADataSet,
               const Data::TRowCells* ARowCells, std::size_t AColumns) noexcept
      : FCursor(ACursor), FLock(ALock), FDataSet(ADataSet), FRowCells(ARowCells), FColumns(AColumns) {}
  bool ReadCell(const TStep& S, void* Storage);

  IFRCursor* FCursor;
  Sys::TCriticalSection* FLock;
  // Steps left in the batch that holds FLock; 0 when it is not held.
  int FHeldSteps = 0;
  Data::TDataSet* FDataSet;
  const Data::TRowCells* FRowCells;
  std::size_t FColumns;
  std::vector<TStep> FSteps;
  const Sys::Variant* FCells = nullptr;
};

}  // namespace Ferrin
