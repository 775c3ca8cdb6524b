// The record store: TData, the abstract in-memory record set every data set
// of the in-memory layer rests on, with its field descriptors.
//
// A record is one flat buffer laid out from the field list:
//
//   [data area: each non-calculated field at Offset] [null area: one byte
//   per field] (pad to even = RecordSize) [calculated area: calculated
//   fields, then one null byte each] (pad to even = CalcRecordSize)
//
// A field with a 16-bit length word (HasValueLen) keeps it at Offset and its
// value at DataOffset = Offset + 2. Every reference slot (the heap codes
// after their length word, blobs, the variant holder, cursors) is
// pointer-sized; GetBufferSize is the only source of sizes.
//
// Complex fields hold a reference in the buffer: a string-heap buffer (heap
// strings and heap bytes), a TBlob, or a TVariantObject. Such a reference is
// created, shared, copied and released only through CreateComplexField(s),
// AddRefComplexFields, CopyComplexField(s) and FreeComplexField(s); a plain
// copy of a buffer shares its references without counting them. Ownership
// between an edit buffer and the stored record moves as EditRecord,
// PostRecord and CancelRecord describe at their declarations.
//
// TData stores no records: navigation and storage are abstract operations a
// descendant supplies. Reading and writing single values is in
// Ferrin.Common.VexMemData.Fields.cpp, comparison in .Compare.cpp, the blob
// operations in .RecordBlob.cpp, expression evaluation and constraint checks
// in .Eval.cpp, the rest in .Data.cpp. The filter and constraint language is
// declared in .Condition.h, object types in .ObjectType.h. Part of
// Ferrin.Common.VexMemData; include that header.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "Ferrin.Common.Types.h"
#include "Ferrin.Common.VexMemData.Heap.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Sys {
class Variant;
}

namespace Ferrin {

class TBlob;
class TSharedObject;
class TData;
class TFieldDesc;
class TDataMeta;
class TObjectType;
class TFilter;
class TFieldConstraint;
struct TExpressionNode;
// The class reference of a record store class.
using TDataClass = const TDataMeta*;

// ------------------------------------------------------------- type codes

// The store's own data type codes, 16-bit; codes above sdtCursor are free
// for descendants (GetBufferSize gives 4 for them; they size such fields
// themselves).
using StoreDataType = uint16_t;

inline constexpr StoreDataType sdtUnknown = 0;
inline constexpr StoreDataType sdtString = 1;          // ANSI text in place, zero-terminated
inline constexpr StoreDataType sdtHeapString = 2;      // ANSI text in the string heap
inline constexpr StoreDataType sdtWideString = 3;      // UTF-16 text in place, at an even offset
inline constexpr StoreDataType sdtHeapWideString = 4;  // UTF-16 text in the string heap
inline constexpr StoreDataType sdtShortInt = 7;        // 8-bit, kept in a 16-bit slot
inline constexpr StoreDataType sdtSmallInt = 8;
inline constexpr StoreDataType sdtInteger = 9;
inline constexpr StoreDataType sdtInt64 = 10;
inline constexpr StoreDataType sdtByte = 11;  // 8-bit, kept in a 16-bit slot
inline constexpr StoreDataType sdtWord = 12;
inline constexpr StoreDataType sdtLongWord = 13;
inline constexpr StoreDataType sdtUInt64 = 14;
inline constexpr StoreDataType sdtSingle = 15;
inline constexpr StoreDataType sdtFloat = 16;
inline constexpr StoreDataType sdtExtended = 17;  // the 10 significant bytes of Sys::Extended
inline constexpr StoreDataType sdtCurrency = 18;  // held as a double
inline constexpr StoreDataType sdtBCD = 19;       // Sys::Currency (value x 10,000)
inline constexpr StoreDataType sdtFMTBCD = 20;    // Sys::TBcd
inline constexpr StoreDataType sdtDate = 21;      // the three date codes hold a TDateTime
inline constexpr StoreDataType sdtTime = 22;
inline constexpr StoreDataType sdtDateTime = 23;
inline constexpr StoreDataType sdtSQLTimeStamp = 24;
inline constexpr StoreDataType sdtSQLTimeStampOffset = 25;
inline constexpr StoreDataType sdtBoolean = 26;       // 16-bit, 0 = False
inline constexpr StoreDataType sdtBytes = 27;         // fixed length, in place
inline constexpr StoreDataType sdtVarBytes = 28;      // in place
inline constexpr StoreDataType sdtHeapVarBytes = 30;  // in the string heap
inline constexpr StoreDataType sdtBlob = 31;          // TBlob
inline constexpr StoreDataType sdtMemo = 32;          // TBlob of ANSI text
inline constexpr StoreDataType sdtWideMemo = 33;      // Unicode TBlob
inline constexpr StoreDataType sdtVariant = 34;       // TVariantObject
inline constexpr StoreDataType sdtObject = 35;
inline constexpr StoreDataType sdtReference = 36;
inline constexpr StoreDataType sdtArray = 37;
inline constexpr StoreDataType sdtTable = 38;
inline constexpr StoreDataType sdtGuid = 39;  // the GUID as ANSI text in braces
inline constexpr StoreDataType sdtCursor = 40;

// The form of a date value outside the record (GetDateFromBuf,
// PutDateToBuf): milliseconds of the time stamp as a double; the TDateTime
// itself; the time stamp's time (32-bit milliseconds of the day); its date
// (32-bit day number, 0001-01-01 = 1).
enum class TDateFormat : uint8_t { dfMSecs, dfDateTime, dfTime, dfDate };

enum class TFieldDescKind : uint8_t { fdkData, fdkCached, fdkCalculated, fdkInternalCalc };

// The road a field's native value takes through GetField and PutField of a
// store that keeps the hooks, planned by the layout (TData::PlanFields).
enum class TFieldRoad : uint8_t {
  frGeneral,  // ReadField and WriteField
  frCopy,     // a code whose native form is its Size bytes as they lie
  frDouble,   // the same for code 16, whose writes may round to the scale
  frText,     // in-place ANSI text of a field that reports its own code
};

enum class TUpdateRecKind : uint8_t { ukUpdate, ukInsert, ukDelete };
using TUpdateRecKinds = Sys::TSet<TUpdateRecKind, 3>;
using TItemTypes = Sys::TSet<TItemStatus, 4>;

// A position in a store; Order is the record number, -1 for none. A store
// that keeps items (TVexMemData) also notes the generation of its items
// (RefreshIteration), the item and the serial stamped into the item when it
// was allocated, so that a bookmark finds its record again after a re-sort
// and never takes another record that reused the item's memory. Its size is
// sizeof(TRecBookmark).
struct TRecBookmark {
  int32_t RefreshIteration = 0;
  TItemHeader* Item = nullptr;
  int32_t Order = -1;
  uint64_t Serial = 0;
};

// Options of every field comparison.
enum class TCompareOption : uint8_t {
  coCaseInsensitive,  // strings ignore case
  coPartialKey,       // the value is a prefix the field value begins with
  coPartialCompare,   // the field value contains the value anywhere
  coOrdinalCompare,   // strings and bytes by code unit, not by the locale
  coInvertNullOrder,  // null sorts after non-null
};
using TCompareOptions = Sys::TSet<TCompareOption, 5>;

enum class TSortType : uint8_t { stCaseSensitive, stCaseInsensitive, stBinary };

// One column of an index.
class TSortColumn : public Sys::TObject {
  SYS_CLASS(TSortColumn, Sys::TObject)
 public:
  TFieldDesc* FieldDesc = nullptr;
  bool DescendingOrder = false;
  TSortType SortType = TSortType::stCaseSensitive;
};

// Comparison tolerances, process-wide: two numbers whose difference is
// within the tolerance compare equal; 0 or less compares exactly. The
// system never changes them: Single and Double 0, date-time 1.15e-8 days
// (about a millisecond).
extern double SingleCompareTolerance;
extern double DoubleCompareTolerance;
extern double DateTimeCompareTolerance;

using TOnModifyRecord = Sys::TMethod<void()>;
using TOnApplyRecord = Sys::TMethod<void(TUpdateRecKind UpdateKind, TUpdateRecAction& Action, bool LastItem)>;
using TOnFieldsChanged = Sys::TMethod<void()>;
using TOnGetCachedFields = Sys::TMethod<void()>;
using TOnGetCachedBuffer = Sys::TMethod<void(void*& Buffer, void* Source)>;
// A record filter the data set installs (its OnFilterRecord, master/detail
// and key-range filters): False hides the record in RecBuf.
using TFilterFunc = Sys::TMethod<bool(void* RecBuf)>;

// ----------------------------------------------------------- store class

// The metaclass of the record stores: the class-level operations, which a
// descendant hides with static functions of the same signature. Each takes
// the class it is asked on (Self), so that TData's answers built from other
// class-level answers (IsSharedObjectDataType, IsComplexDataType) reach the
// descendant's.
class TDataMeta : public Sys::TMetaclass<TData> {
 public:
  // Bytes a field of the code takes in a record, its length word included.
  int32_t GetBufferSize(StoreDataType DataType, int32_t DataLen) const { return FBufferSize(this, DataType, DataLen); }
  bool IsBlobDataType(StoreDataType DataType) const { return FIsBlob(this, DataType); }
  bool IsObjectDataType(StoreDataType DataType) const { return FIsObject(this, DataType); }
  bool IsSharedObjectDataType(StoreDataType DataType) const { return FIsSharedObject(this, DataType); }
  // The field's buffer holds a reference that is created, shared, copied
  // and released with the record.
  bool IsComplexDataType(StoreDataType DataType) const { return FIsComplex(this, DataType); }
  bool HasValueLen(StoreDataType DataType) const { return FHasValueLen(this, DataType); }
  // The stored TDateTime at Buf to the form at Date, and back.
  void GetDateFromBuf(const void* Buf, void* Date, TDateFormat Format) const { FGetDate(this, Buf, Date, Format); }
  void PutDateToBuf(void* Buf, const void* Date, TDateFormat Format) const { FPutDate(this, Buf, Date, Format); }
  // The class keeps TData's per-field hooks (TData::KeepsFieldHooks), so
  // that GetField and PutField may do their work without calling them.
  bool KeepsFieldHooks() const noexcept { return FKeepsFieldHooks; }

  template <class Self>
  static constexpr TDataMeta Describe(const Sys::TClassDecl& Decl) noexcept {
    return TDataMeta(TMetaclass::Describe<Self>(Decl), &Self::GetBufferSize, &Self::IsBlobDataType,
                     &Self::IsObjectDataType, &Self::IsSharedObjectDataType, &Self::IsComplexDataType,
                     &Self::HasValueLen, &Self::GetDateFromBuf, &Self::PutDateToBuf,
                     Self::template KeepsFieldHooks<Self>());
  }

 private:
  using SizeFn = int32_t (*)(TDataClass, StoreDataType, int32_t);
  using TypeFn = bool (*)(TDataClass, StoreDataType);
  using GetDateFn = void (*)(TDataClass, const void*, void*, TDateFormat);
  using PutDateFn = void (*)(TDataClass, void*, const void*, TDateFormat);
  constexpr TDataMeta(const TMetaclass& Base, SizeFn Size, TypeFn Blob, TypeFn Object, TypeFn Shared, TypeFn Complex,
                      TypeFn ValueLen, GetDateFn GetDate, PutDateFn PutDate, bool KeepsHooks) noexcept
      : TMetaclass(Base),
        FBufferSize(Size),
        FIsBlob(Blob),
        FIsObject(Object),
        FIsSharedObject(Shared),
        FIsComplex(Complex),
        FHasValueLen(ValueLen),
        FGetDate(GetDate),
        FPutDate(PutDate),
        FKeepsFieldHooks(KeepsHooks) {}
  SizeFn FBufferSize;
  TypeFn FIsBlob, FIsObject, FIsSharedObject, FIsComplex, FHasValueLen;
  GetDateFn FGetDate;
  PutDateFn FPutDate;
  bool FKeepsFieldHooks;
};

// ------------------------------------------------------- field descriptor

// The metaclass of the field descriptors; its virtual constructor takes the
// class of the store that makes the descriptor.
class TFieldDescMeta : public Sys::TMetaclass<TFieldDesc, TDataClass> {
 public:
  // The class reports each field's own code and length to the data set
  // (TFieldDesc::KeepsMapping), so that its text may take a planned road.
  bool KeepsMapping() const noexcept { return FKeepsMapping; }

  template <class Self>
  static constexpr TFieldDescMeta Describe(const Sys::TClassDecl& Decl) noexcept {
    return TFieldDescMeta(TMetaclass::Describe<Self>(Decl), Self::template KeepsMapping<Self>());
  }

 private:
  constexpr TFieldDescMeta(const TMetaclass& Base, bool Keeps) noexcept : TMetaclass(Base), FKeepsMapping(Keeps) {}
  bool FKeepsMapping;
};
using TFieldDescClass = const TFieldDescMeta*;

// One field of a store. The store fills in the layout (Size, Offset,
// DataOffset; ActualFieldNo of calculated fields); whoever builds the field
// list sets the rest, FieldNo counting from 1 in list order.
class TFieldDesc : public Sys::TObject {
  SYS_CLASS_META(TFieldDesc, Sys::TObject, TFieldDescMeta)
 public:
  explicit TFieldDesc(TDataClass RecordSetClass);
  ~TFieldDesc() override;
  TFieldDesc(const TFieldDesc&) = delete;
  TFieldDesc& operator=(const TFieldDesc&) = delete;

  // Descendants may report another type and length to the data set.
  virtual int32_t GetMapLength() const { return FLength; }
  virtual StoreDataType GetMapDataType() const { return FDataType; }
  // Stores the code and derives IsBlob, IsObject, IsSharedObject, IsComplex
  // and HasValueLen from the store class.
  virtual void SetDataType(StoreDataType Value);
  // Kept and passed along; the store does not read it.
  virtual void SetSubDataType(StoreDataType Value) { FSubDataType = Value; }
  // Every property of FieldDesc (its derived flags included).
  virtual void Assign(const TFieldDesc* FieldDesc);

  int32_t MapLength() const { return GetMapLength(); }
  StoreDataType MapDataType() const { return GetMapDataType(); }
  // Whether Self, and every class between it and TFieldDesc, leaves
  // GetMapDataType and GetMapLength as TFieldDesc has them (redeclared or
  // out of sight counts as overridden). The metaclass keeps the answer.
  template <class Self>
  static constexpr bool KeepsMapping() noexcept {
    return requires {
      requires std::is_same_v<decltype(&Self::GetMapDataType), decltype(&TFieldDesc::GetMapDataType)>;
      requires std::is_same_v<decltype(&Self::GetMapLength), decltype(&TFieldDesc::GetMapLength)>;
    };
  }

  StoreDataType DataType() const noexcept { return FDataType; }
  StoreDataType SubDataType() const noexcept { return FSubDataType; }
  bool Updateable() const noexcept { return FUpdateable; }
  void SetUpdateable(bool Value) noexcept { FUpdateable = Value; }
  const Sys::String& Name() const noexcept { return FName; }
  void SetName(const Sys::String& Value) { FName = Value; }
  const Sys::String& ActualName() const noexcept { return FActualName; }
  void SetActualName(const Sys::String& Value) { FActualName = Value; }
  // Declared length: characters of text, bytes of byte values.
  uint16_t Length() const noexcept { return FLength; }
  void SetLength(uint16_t Value) noexcept { FLength = Value; }
  uint16_t Scale() const noexcept { return FScale; }
  void SetScale(uint16_t Value) noexcept { FScale = Value; }
  // Position in the list, from 1; selects the field's null byte.
  uint16_t FieldNo() const noexcept { return FFieldNo; }
  void SetFieldNo(uint16_t Value) noexcept { FFieldNo = Value; }
  // Number in the source, -1 when unknown; for a calculated field its
  // position among the calculated fields, from 1 (set by the layout).
  int32_t ActualFieldNo() const noexcept { return FActualFieldNo; }
  void SetActualFieldNo(int32_t Value) noexcept { FActualFieldNo = Value; }
  int32_t Size() const noexcept { return FSize; }
  void SetSize(int32_t Value) noexcept { FSize = Value; }
  // Position of the field (of its length word when it has one) and of its
  // value in the record buffer.
  int32_t Offset() const noexcept { return FOffset; }
  void SetOffset(int32_t Value) noexcept { FOffset = Value; }
  int32_t DataOffset() const noexcept { return FDataOffset; }
  void SetDataOffset(int32_t Value) noexcept { FDataOffset = Value; }
  bool Required() const noexcept { return FRequired; }
  void SetRequired(bool Value) noexcept { FRequired = Value; }
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool Value) noexcept { FReadOnly = Value; }
  bool IsKey() const noexcept { return FIsKey; }
  void SetIsKey(bool Value) noexcept { FIsKey = Value; }
  // A fixed-length character field (trimmed by TrimFixedChar, not
  // TrimVarChar).
  bool Fixed() const noexcept { return FFixed; }
  void SetFixed(bool Value) noexcept { FFixed = Value; }
  bool Hidden() const noexcept { return FHidden; }
  void SetHidden(bool Value) noexcept { FHidden = Value; }
  // Free for descendants.
  void* Handle() const noexcept { return FHandle; }
  void SetHandle(void* Value) noexcept { FHandle = Value; }
  TFieldDescKind FieldDescKind() const noexcept { return FFieldDescKind; }
  void SetFieldDescKind(TFieldDescKind Value) noexcept { FFieldDescKind = Value; }
  bool IsAutoIncrement() const noexcept { return FIsAutoIncrement; }
  void SetIsAutoIncrement(bool Value) noexcept { FIsAutoIncrement = Value; }
  // The structured type of an object field, one reference held (setting
  // releases the old type).
  TObjectType* ObjectType() const noexcept { return FObjectType; }
  void SetObjectType(TObjectType* Value);
  // Checked on every PutField of the field unless it is complex; owned by
  // the store's FieldConstraints.
  TFieldConstraint* CustomConstraint() const noexcept { return FCustomConstraint; }
  void SetCustomConstraint(TFieldConstraint* Value) noexcept { FCustomConstraint = Value; }
  bool IsBlob() const noexcept { return FIsBlob; }
  bool IsObject() const noexcept { return FIsObject; }
  bool IsSharedObject() const noexcept { return FIsSharedObject; }
  bool IsComplex() const noexcept { return FIsComplex; }
  bool HasValueLen() const noexcept { return FHasValueLen; }

 protected:
  friend class TData;
  TDataClass FRecordSetClass;
  StoreDataType FDataType = sdtUnknown;
  StoreDataType FSubDataType = sdtUnknown;
  TObjectType* FObjectType = nullptr;
  bool FUpdateable = true;
  TFieldConstraint* FCustomConstraint = nullptr;
  Sys::String FName;
  Sys::String FActualName;
  uint16_t FLength = 0;
  uint16_t FScale = 0;
  uint16_t FFieldNo = 0;
  int32_t FActualFieldNo = -1;
  int32_t FSize = 0;
  int32_t FOffset = 0;
  int32_t FDataOffset = 0;
  bool FRequired = false;
  bool FReadOnly = false;
  bool FIsKey = false;
  bool FFixed = false;
  bool FHidden = false;
  void* FHandle = nullptr;
  // Marks a field whose name another field shares while names are made
  // unique.
  bool FReserved = false;
  TFieldDescKind FFieldDescKind = TFieldDescKind::fdkData;
  bool FIsAutoIncrement = false;
  bool FIsBlob = false;
  bool FIsObject = false;
  bool FIsSharedObject = false;
  bool FIsComplex = false;
  bool FHasValueLen = false;
  // The plan of the layout: the native value's road and where the null
  // byte lies.
  TFieldRoad FRoad = TFieldRoad::frGeneral;
  int32_t FNullOffset = 0;
};

// The field list of a store; owns its descriptors.
class TFieldDescs : public TKSObjectList {
  SYS_CLASS(TFieldDescs, TKSObjectList)
 public:
  TFieldDesc* Items(int Index) const { return static_cast<TFieldDesc*>(static_cast<Sys::TObject*>(Get(Index))); }
  // By name, ignoring case (locale): a top-level field first, then any
  // field whose ActualName matches. Nil when none.
  TFieldDesc* FindField(const Sys::String& Name) const;
  // As FindField; raises Exception "Field %s not found" when none.
  TFieldDesc* FieldByName(const Sys::String& Name) const;
  // The first field with that ActualFieldNo, or nil.
  TFieldDesc* FieldByActualFieldNo(int32_t ActualFieldNo) const;
};

// ----------------------------------------------------------------- store

class TData : public Sys::TObject {
  SYS_CLASS_META(TData, Sys::TObject, TDataMeta)
 public:
  TData();
  ~TData() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;
  TData(const TData&) = delete;
  TData& operator=(const TData&) = delete;

  // ---- class-level operations (reached through the metaclass) ----
  static int32_t GetBufferSize(TDataClass Self, StoreDataType DataType, int32_t DataLen);
  // Codes 31..33.
  static bool IsBlobDataType(TDataClass Self, StoreDataType DataType);
  // None in TData.
  static bool IsObjectDataType(TDataClass Self, StoreDataType DataType);
  static bool IsSharedObjectDataType(TDataClass Self, StoreDataType DataType);
  // Codes 2, 4, 30 and 34, and the shared-object codes.
  static bool IsComplexDataType(TDataClass Self, StoreDataType DataType);
  // Codes 1..6, 27, 28, 30 and 39.
  static bool HasValueLen(TDataClass Self, StoreDataType DataType);
  // dfMSecs: the time stamp's milliseconds (double); dfDateTime: the 8
  // bytes; dfTime / dfDate: the time stamp's time / day (32-bit).
  static void GetDateFromBuf(TDataClass Self, const void* Buf, void* Date, TDateFormat Format);
  // The inverse (dfMSecs rounds to whole milliseconds; dfTime lands on day
  // 693594, dfDate at time 0). A time stamp with a negative time or a day of
  // 0 or less raises EConvertError "'%d.%d' is not a valid timestamp".
  static void PutDateToBuf(TDataClass Self, void* Buf, const void* Date, TDateFormat Format);
  // Whether Self, and every class between it and TData, leaves the
  // per-field hooks GetNull, SetNull, SetChanged, GetFieldData,
  // PutFieldData and NeedConvertEOL as TData has them (a hook that is
  // redeclared, or not visible from here, counts as overridden). The
  // metaclass keeps the answer; GetField and PutField of a store whose
  // class keeps the hooks do their work in place instead of calling them.
  template <class Self>
  static constexpr bool KeepsFieldHooks() noexcept {
    return requires {
      requires std::is_same_v<decltype(&Self::GetNull), decltype(&TData::GetNull)>;
      requires std::is_same_v<decltype(&Self::SetNull), decltype(&TData::SetNull)>;
      requires std::is_same_v<decltype(&Self::SetChanged), decltype(&TData::SetChanged)>;
      requires std::is_same_v<decltype(&Self::GetFieldData), decltype(&TData::GetFieldData)>;
      requires std::is_same_v<decltype(&Self::PutFieldData), decltype(&TData::PutFieldData)>;
      requires std::is_same_v<decltype(&Self::NeedConvertEOL), decltype(&TData::NeedConvertEOL)>;
    };
  }
  TDataClass Class() const noexcept { return Sys::ClassOf(this); }

  // ---- life cycle ----
  void Open();
  // Closes the clones, unbinds a clone (else InternalClose) and always ends
  // inactive with its records freed (FreeData).
  void Close();
  virtual void Prepare();
  virtual void UnPrepare();
  virtual bool IsFullReopen() { return true; }
  virtual void Reopen();
  // Whether native text reads turn a lone LF into CR LF.
  virtual bool NeedConvertEOL() { return false; }
  virtual bool FieldListDependsOnParams() { return false; }

  // ---- fields ----
  virtual TFieldDescClass GetFieldDescType();
  TFieldDesc* CreateFieldDesc();
  // Fills the field list (InternalInitFieldDescs), lays out the record and
  // fires OnFieldsChanged.
  virtual void InitFields();
  virtual void ExplicitInitFields() { InitFields(); }
  virtual void ClearFields();
  virtual void InternalInitFieldDescs();
  // Same code, for code 27 the same length, and not a blob.
  bool IsEqualDataType(const TFieldDesc* Field1, const TFieldDesc* Field2) const;
  TFieldDesc* FindField(const Sys::String& Name) const { return FFields->FindField(Name); }
  TFieldDesc* FieldByName(const Sys::String& Name) const { return FFields->FieldByName(Name); }
  bool HasFields(std::initializer_list<StoreDataType> FieldTypes) const;
  void CheckHasBlobFields();
  void CheckHasComplexFields();

  // ---- clones ----
  // A clone and its source are two views of one set of records, and so are
  // clones of clones: the owner and every store bound to it, directly or
  // through another clone, form a group. Whichever store of the group
  // writes, edits, cancels or deletes a record, the complex values are
  // created and freed by the same rules as on a store of its own (each
  // owned once, by the record or the buffer holding it); when the change
  // is done, every other store of the group takes the list's new ends and
  // count (SyncFromClone up to the owner, then SyncFromSource down to
  // every clone) and fires OnRecordsChanged, on which its data set reads
  // its records again. Each store keeps its own cursor, Bof and Eof; a
  // cursor on a record another store deletes moves on as the deleting
  // store's would. The filter condition is the owner's, shared by the
  // whole group (a clone's FilterText does nothing); the filter functions
  // are each store's own: what a clone shows is what its source shows,
  // narrowed by them (TVexMemData keeps this visibility per store).
  //
  // Binds this store to Source's structures (fields, string heap, layout)
  // in place of its own, with its own cursor before the first record; nil
  // only closes. A bind CheckCanBind refuses changes nothing.
  virtual void BindData(TData* Source);
  // Raises Exception "A clone cannot be bound to itself or to a clone of
  // its own" when Source is this store or bound to it, directly or not
  // (the bind would close the records it shares), and "Cached updates
  // cannot be used on records shared with a clone" when this store or
  // Source is in cached update mode: the change log and its apply state
  // belong to one store.
  void CheckCanBind(const TData* Source) const;
  // Leaves the source and takes fresh structures of its own.
  virtual void UnbindData();
  // Dest takes over this store's structures as their owner; this store
  // gets fresh ones.
  void MoveData(TData* Dest);
  void UpdateClonedData();
  void NotifyClonedData();
  void CloseClonedData();
  // Nil without clones; otherwise the clone lock, entered (the caller
  // leaves it).
  Sys::TCriticalSection* AcquireCloneSection();
  bool Cloned() const noexcept { return FSourceData != nullptr; }
  // The store belongs to a group: it is a clone or has clones. A store
  // that does not shows its records alone, and the views' work (deciding a
  // record for every view, emptying every view's record-number cache,
  // telling the others) is skipped for it after this one test.
  bool Grouped() const noexcept { return FSourceData || (FClonedDataList && FClonedDataList->Count() > 0); }
  // Another store of the group changed the shared records (see above).
  TOnModifyRecord OnRecordsChanged;
  // An edit or insert is open on this store's data set (the data set keeps
  // the flag), and whether one is open on another store of the group.
  bool EditPending() const noexcept { return FEditPending; }
  void SetEditPending(bool Value) noexcept { FEditPending = Value; }
  bool GroupEditPending();

  // ---- record buffers ----
  // RecordSize bytes from the native heap; FreeRecBuf releases only the
  // memory (free the complex fields first).
  void* AllocRecBuf();
  void FreeRecBuf(void* RecBuf);
  // Zero-fills a buffer of a store with complex fields, then sets every
  // data field null; a store without complex fields leaves the other bytes.
  virtual void InitRecord(void* RecBuf);
  void AppendBlankRecord();
  // The value position of a field and its length word (nil without one).
  static uint8_t* GetDataBuf(void* RecBuf, const TFieldDesc* FieldDesc, void*& DataLenPtr) noexcept {
    auto* rec = static_cast<uint8_t*>(RecBuf);
    DataLenPtr = FieldDesc->HasValueLen() ? rec + FieldDesc->Offset() : nullptr;
    return rec + FieldDesc->DataOffset();
  }

  // ---- storage (supplied by a descendant) ----
  // Copies the current record into RecBuf (its references shared, not
  // counted).
  virtual void GetRecord(void* RecBuf) = 0;
  // Copies the record under the cursor into RecBuf whether the store shows
  // it or not: the record an edit began on, which the store may have come
  // to hide meanwhile (another view of shared records changed what its
  // source shows), is the one the post writes. GetRecord here.
  virtual void GetCursorRecord(void* RecBuf) { GetRecord(RecBuf); }
  virtual void GetNextRecord(void* RecBuf) = 0;
  virtual void GetPriorRecord(void* RecBuf) = 0;
  // Overwrites the current record's bytes; its old references are not
  // released.
  virtual void PutRecord(void* RecBuf) = 0;
  // New records and updates take over RecBuf's references.
  virtual void AppendRecord(void* RecBuf) = 0;
  virtual void InsertRecord(void* RecBuf) = 0;
  virtual void UpdateRecord(void* RecBuf) = 0;
  virtual void DeleteRecord() = 0;

  // ---- editing ----
  // Starts editing the current record in RecBuf (a copy of it made by
  // GetRecord): the stored record gets fresh copies of its heap values and
  // variants, so that RecBuf owns the ones it holds. Blobs stay shared.
  virtual void EditRecord(void* RecBuf);
  // Stores RecBuf (UpdateRecord, which takes over its references), commits
  // its blobs and releases the stored record's previous heap values and
  // variants.
  virtual void PostRecord(void* RecBuf);
  // Cancels RecBuf's blobs and releases its heap values and variants.
  virtual void CancelRecord(void* RecBuf);

  // ---- complex fields ----
  // Each skips calculated fields, and without WithBlob blob fields; all but
  // CopyComplexFields do nothing on a store without complex fields. A clone
  // creates and frees values as its source does: they live in the shared
  // string heap and records.
  // A nil reference (heap codes), a new compressed blob with rollback
  // (Unicode for code 33), or a new variant holder.
  virtual void CreateComplexField(void* RecBuf, TFieldDesc* Field);
  void CreateComplexFields(void* RecBuf, bool WithBlob);
  // One more reference to each held value; a missing blob or variant holder
  // is created when CreateBlob is set.
  virtual void AddRefComplexFields(void* RecBuf, bool CreateBlob);
  // Drops the slot's reference and clears the slot (reference nil, length
  // 0), whether or not other buffers still share the value.
  virtual void FreeComplexField(void* RecBuf, TFieldDesc* Field);
  void FreeComplexFields(void* RecBuf, bool WithBlob);
  // Dest's slot gets its own copy of Source's heap value or variant (Dest's
  // previous reference is overwritten, not released); blobs are not copied.
  virtual void CopyComplexField(void* SourceRecBuf, void* DestRecBuf, TFieldDesc* Field);
  void CopyComplexFields(void* Source, void* Dest, bool WithBlob);
  virtual void AddRef(void* /*RecBuf*/) {}
  virtual void ReleaseRef(void* /*RecBuf*/, bool /*IsResync*/, bool /*WithBlob*/) {}

  // The blob of a blob field. A field that is not a blob raises Exception
  // "Field is not BLOB"; a missing blob fails the assertion "Object for
  // field <name> (<FieldNo - 1>) = nil".
  TBlob* GetBlob(const TFieldDesc* Field, const void* RecBuf) const;
  // Stores Blob's reference in the field's slot (no count change).
  void SetBlob(const TFieldDesc* Field, void* RecBuf, TBlob* Blob) const;

  // ---- blob access (Ferrin.Common.VexMemData.RecordBlob.cpp) ----
  // Positions, counts and sizes are bytes. TrueUnicode states the caller's
  // form (UTF-16 or ANSI bytes); a blob of the other form is translated.
  // FromRollback shows the blob's rollback copy for the call only. The field
  // forms find the blob with GetBlob.
  static int32_t ReadBlob(TBlob* Blob, int32_t Position, int32_t Count, void* Dest, bool FromRollback,
                          bool TrueUnicode);
  int32_t ReadBlob(const TFieldDesc* Field, void* RecBuf, int32_t Position, int32_t Count, void* Dest,
                   bool FromRollback, bool TrueUnicode);
  // Enables the blob's rollback first; the field form clears the null flag.
  static void WriteBlob(TBlob* Blob, int32_t Position, int32_t Count, const void* Source, bool TrueUnicode);
  void WriteBlob(const TFieldDesc* Field, void* RecBuf, int32_t Position, int32_t Count, const void* Source,
                 bool TrueUnicode);
  // Returns the size used, in the blob's form; the field form sets the
  // field null when that is 0.
  static int32_t TruncateBlob(TBlob* Blob, int32_t Size, bool TrueUnicode);
  int32_t TruncateBlob(const TFieldDesc* Field, void* RecBuf, int32_t Size, bool TrueUnicode);
  // The field form gives 0 for a field whose null flag is set, whatever the
  // blob holds.
  static int32_t GetBlobSize(TBlob* Blob, bool FromRollback, bool TrueUnicode);
  int32_t GetBlobSize(const TFieldDesc* Field, void* RecBuf, bool FromRollback, bool TrueUnicode);
  // The field form clears the null flag first.
  static void SetBlobSize(TBlob* Blob, int32_t NewSize, bool FromRollback, bool TrueUnicode);
  void SetBlobSize(const TFieldDesc* Field, void* RecBuf, int32_t NewSize, bool FromRollback, bool TrueUnicode);

  // ---- comparison (Ferrin.Common.VexMemData.Compare.cpp) ----
  // Negative, 0 or positive as the field in RecBuf1 is below, equal to or
  // above the field in RecBuf2; null sorts first (last with
  // coInvertNullOrder). Mapped reads through GetMappedDataBuf.
  int CompareFields(void* RecBuf1, void* RecBuf2, const TFieldDesc* FieldDesc, TCompareOptions Options,
                    bool Mapped);
  // A value in the buffer form of ValueType (ValueLen: its length word)
  // against the field in RecBuf; positive when the value is above. The
  // field's null flag is not looked at.
  int CompareFieldValue(const void* ValuePtr, uint16_t ValueLen, StoreDataType ValueType,
                        const TFieldDesc* FieldDesc, void* RecBuf, TCompareOptions Options, bool Mapped);
  virtual TCompareOptions GetSortOptions(const TSortColumn* SortColumn);

  // ---- filter, constraints, evaluation (Ferrin.Common.VexMemData.Eval.cpp) ----
  // The filter condition's text, '' without one. A clone shares its
  // source's condition and reads its text.
  Sys::String FilterText() const;
  // Nothing on a clone; otherwise stores the text and, on an active store,
  // builds its expression at once (errors pass to the caller).
  virtual void SetFilterText(const Sys::String& Value);
  // The filter condition's root node (a clone's: its source's); nil without
  // one.
  TExpressionNode* FilterExpression() const noexcept;
  bool FilterCaseInsensitive() const noexcept { return FFilterCaseInsensitive; }
  void SetFilterCaseInsensitive(bool Value) noexcept { FFilterCaseInsensitive = Value; }
  bool FilterNoPartialCompare() const noexcept { return FFilterNoPartialCompare; }
  void SetFilterNoPartialCompare(bool Value) noexcept { FFilterNoPartialCompare = Value; }
  // Record constraints (TConstraint) and field constraints
  // (TFieldConstraint), owned.
  TKSObjectList* Constraints() const noexcept { return FConstraints; }
  TKSObjectList* FieldConstraints() const noexcept { return FFieldConstraints; }
  // The data set's record filters, nil when not set (see TFilterFunc).
  TFilterFunc FilterFunc, FilterMDFunc, FilterRangeFunc;
  // Records may be hidden: cached updates are on, a filter function or a
  // master/detail function is set, or the filter condition has a tree.
  bool NeedRecordFiltering() const noexcept;
  bool RecordSearch() const noexcept { return FRecordSearch; }
  void StartSearch() noexcept { FRecordSearch = true; }
  void EndSearch() noexcept { FRecordSearch = false; }

  // The value of an expression tree for the record in ExpressionRecBuf,
  // normally a Boolean. With a ConstraintField, that field reads the value
  // under test (ValuePtr and ValueLen in the native form PutField takes; a
  // nil ValuePtr is Null). Without one, a non-nil ValuePtr is a record
  // buffer holding the calculated fields. CalcFieldUsed is set when a
  // calculated field was read.
  Sys::Variant Eval(TExpressionNode* Node);
  Sys::Variant Eval(TExpressionNode* Node, bool& CalcFieldUsed);
  Sys::Variant Eval(TExpressionNode* Node, const TFieldDesc* ConstraintField, const void* ValuePtr,
                    uint16_t ValueLen);
  Sys::Variant Eval(TExpressionNode* Node, const TFieldDesc* ConstraintField, const void* ValuePtr,
                    uint16_t ValueLen, bool& CalcFieldUsed);
  // Evaluates FieldConstraint for the value about to be written into Field
  // of RecBuf; False raises the constraint's message.
  void CheckConstraint(const TFieldDesc* Field, void* RecBuf, const void* ValuePtr, uint16_t ValueLen,
                       TFieldConstraint* FieldConstraint);
  // Each constraint of the list in order for RecBuf; the first False one
  // raises its message.
  void CheckConstraints(void* RecBuf, TKSObjectList* Constraints);

  // ---- field values (Ferrin.Common.VexMemData.Fields.cpp) ----
  // A null byte of 1 means null; a blob field whose blob holds bytes is not
  // null (and its null byte is cleared on the way).
  virtual bool GetNull(const TFieldDesc* Field, void* RecBuf) {
    return static_cast<const uint8_t*>(RecBuf)[NullOffset(Field)] == 1 && GetNullByBlob(Field, RecBuf);
  }
  // Setting a blob field null also clears its blob.
  virtual void SetNull(const TFieldDesc* Field, void* RecBuf, bool Value);
  bool GetNullByBlob(const TFieldDesc* Field, void* RecBuf);
  virtual bool GetChanged(const TFieldDesc* /*Field*/, void* /*RecBuf*/) { return false; }
  virtual void SetChanged(const TFieldDesc* /*Field*/, void* /*RecBuf*/, bool /*Value*/) {}

  // Native forms (Dest and ValuePtr), by code:
  //   1, 2, 39   ANSI text, zero-terminated (Length + 1 bytes of room)
  //   3, 4       UTF-16 text, zero-terminated (Length + 1 units of room)
  //   7, 11      one byte; 8, 12 and 26 two; 9, 13 and 15 four; 10, 14, 16
  //              and 18 eight; 17 ten; 19 eight (Currency); 20 34 (TBcd);
  //              24 16; 25 20
  //   21, 22     32-bit day number / milliseconds of the day
  //   23         double milliseconds of the time stamp
  //   27         Length bytes
  //   28, 30     16-bit count followed by the bytes
  //   31..33     the blob reference (pointer-sized)
  //   34         a live Sys::Variant (16 bytes; Empty when zero-filled)
  // ValueLen and DestLen count characters for text and bytes for 27.
  //
  // DestLen gets the value's length and IsBlank its null state; a nil Dest
  // only asks for those. A null field is not read, except a blob (its
  // reference is still delivered). Text is trimmed by TrimFixedChar /
  // TrimVarChar; code 27 is zero-padded to MapLength.
  virtual void GetField(const TFieldDesc* Field, void* RecBuf, void* Dest, uint16_t& DestLen, bool NeedConvert,
                        bool& IsBlank);
  virtual void GetFieldData(const TFieldDesc* Field, const void* DataBuf, uint16_t& DataLen, void* Dest,
                            bool NeedConvert);
  // A nil ValuePtr sets the field null. Text is cut to Length without
  // notice; an empty text leaves codes 1..4 null when SetEmptyStrToNull or
  // RequireEmptyStrToNull is set.
  virtual void PutField(const TFieldDesc* Field, void* RecBuf, const void* ValuePtr, uint16_t ValueLen,
                        bool NeedConvert, bool IsDatabaseValue);
  virtual void PutFieldData(const TFieldDesc* Field, void* DataBuf, void* DataLenPtr, const void* ValuePtr,
                            uint16_t ValueLen, bool NeedConvert, bool IsDatabaseValue);

  // Null for a null field. Codes without a Variant form raise EConvertError
  // "Cannot convert type <code>".
  virtual void GetFieldAsVariant(const TFieldDesc* Field, void* RecBuf, Sys::Variant& Value, bool UseRollback = false);
  virtual void GetDataAsVariant(const void* DataBuf, uint16_t DataLen, StoreDataType DataType,
                                StoreDataType SubDataType, bool IsFixed, Sys::Variant& Value, bool UseRollback);
  // Null or Empty sets the field null; no constraint and no empty-text rule
  // apply here. Integers outside the code's range raise "Integer overflow";
  // a value the code does not take raises EConvertError "Cannot convert
  // type".
  virtual void PutFieldAsVariant(const TFieldDesc* Field, void* RecBuf, const Sys::Variant& Value,
                                 bool IsDatabaseValue = false);
  virtual void PutDataAsVariant(void* DataBuf, void* DataLenPtr, StoreDataType DataType, uint16_t Len,
                                uint16_t Scale, const Sys::Variant& Value, bool IsDatabaseValue);

  // The value position of a field with its length and null state;
  // NativeBuffer is True (the buffer is the record's).
  uint8_t* GetFieldBuf(void* RecBuf, const TFieldDesc* FieldDesc, uint16_t& DataLen, bool& IsBlank,
                       bool& NativeBuffer);
  // As GetFieldBuf through GetMappedDataBuf, reporting the code and Fixed;
  // a blank field gives nil unless it is a blob.
  uint8_t* GetMappedFieldBuf(void* RecBuf, const TFieldDesc* FieldDesc, uint16_t& DataLen, StoreDataType& DataType,
                             bool& IsFixed, bool& IsBlank, bool& NativeBuffer);
  // DataBuf unchanged here. A descendant may return a converted copy from
  // the native heap and clear NativeBuffer; the caller then frees it.
  virtual uint8_t* GetMappedDataBuf(const TFieldDesc* FieldDesc, uint8_t* DataBuf, uint16_t& DataLen,
                                    StoreDataType& DataType, bool& IsFixed, bool& NativeBuffer);
  // Null for a blank field. FlatRecBuf reads the heap codes as their
  // in-place twins (2 as 1, 4 as 3, 30 as 28), for buffers that hold the
  // values themselves.
  virtual void GetMappedFieldAsVariant(const TFieldDesc* Field, void* RecBuf, Sys::Variant& Value,
                                       bool UseRollback = false, bool FlatRecBuf = false);
  virtual void GetMappedDataAsVariant(const TFieldDesc* Field, uint8_t* DataBuf, uint16_t DataLen,
                                      Sys::Variant& Value, bool UseRollback = false, bool FlatRecBuf = false);

  // ---- navigation and bookmarks ----
  virtual void SetToBegin();
  virtual void SetToEnd();
  virtual void GetBookmark(TRecBookmark* Bookmark);
  virtual void SetToBookmark(TRecBookmark* Bookmark);
  virtual bool BookmarkValid(const TRecBookmark* Bookmark);
  // Nil sorts last; else by Order.
  virtual int CompareBookmarks(const TRecBookmark* Bookmark1, const TRecBookmark* Bookmark2);
  virtual bool NeedGetRecordAfterGotoBookmark() { return false; }

  // ---- cached updates (neutral here) ----
  virtual TItemStatus GetUpdateStatus() { return TItemStatus::isUnmodified; }
  virtual TUpdateRecAction GetUpdateResult() { return TUpdateRecAction::urNone; }
  virtual bool HasUpdatedOrDeletedRecords() { return false; }
  virtual void SetCacheRecBuf(void* NewBuf, void* OldBuf);
  virtual void ApplyUpdates(TUpdateRecKinds /*UpdateRecKinds*/) {}
  virtual void CommitUpdates() {}
  virtual void CancelUpdates() {}
  virtual void RestoreUpdates() {}
  virtual void RevertRecord() {}
  // Fires OnApplyRecord.
  virtual void ApplyRecord(TUpdateRecKind UpdateKind, TUpdateRecAction& Action, bool LastItem);
  virtual void GetOldRecord(void* /*RecBuf*/) {}
  virtual void FilterUpdated() {}
  virtual void SetExpressionRecBuf(void* /*RecBuf*/) {}
  void DoAfterApplyUpdates();

  // ---- properties ----
  bool Active() const noexcept { return FActive; }
  bool Prepared() const noexcept { return FPrepared; }
  bool CachedUpdates() const noexcept { return FCachedUpdates; }
  // A change cancels pending updates when they were on and resets
  // FilterItemTypes to unmodified, updated and appended.
  void SetCachedUpdates(bool Value);
  bool LocalUpdate() const noexcept { return FLocalUpdate; }
  void SetLocalUpdate(bool Value) noexcept { FLocalUpdate = Value; }
  bool InCacheProcessing() const noexcept { return FInCacheProcessing; }
  void SetInCacheProcessing(bool Value) noexcept { FInCacheProcessing = Value; }
  // An apply is running (also while a handler sees InCacheProcessing off):
  // a commit asked for meanwhile waits for it, another apply is refused.
  bool ApplyingUpdates() const noexcept { return FApplyingUpdates; }
  void* NewCacheRecBuf() const noexcept { return FNewCacheRecBuf; }
  void* OldCacheRecBuf() const noexcept { return FOldCacheRecBuf; }
  bool AutoInitFields() const noexcept { return FAutoInitFields; }
  void SetAutoInitFields(bool Value) noexcept { FAutoInitFields = Value; }
  bool TrimFixedChar() const noexcept { return FTrimFixedChar; }
  bool TrimVarChar() const noexcept { return FTrimVarChar; }
  virtual void SetTrimFixedChar(bool Value) { FTrimFixedChar = Value; }
  virtual void SetTrimVarChar(bool Value) { FTrimVarChar = Value; }
  TItemTypes FilterItemTypes() const noexcept { return FFilterItemTypes; }
  virtual void SetFilterItemTypes(TItemTypes Value) { FFilterItemTypes = Value; }
  bool FilterUseRollBack() const noexcept { return FFilterUseRollBack; }
  void SetFilterUseRollBack(bool Value) noexcept { FFilterUseRollBack = Value; }
  bool HasBlobFields() const noexcept { return FHasBlobFields; }
  void SetHasBlobFields(bool Value) noexcept { FHasBlobFields = Value; }
  bool HasComplexFields() const noexcept { return FHasComplexFields; }
  void SetHasComplexFields(bool Value) noexcept { FHasComplexFields = Value; }
  bool SparseArrays() const noexcept { return FSparseArrays; }
  void SetSparseArrays(bool Value) noexcept { FSparseArrays = Value; }
  bool SetEmptyStrToNull() const noexcept { return FSetEmptyStrToNull; }
  void SetSetEmptyStrToNull(bool Value) noexcept { FSetEmptyStrToNull = Value; }
  bool RequireEmptyStrToNull() const noexcept { return FRequireEmptyStrToNull; }
  void SetRequireEmptyStrToNull(bool Value) noexcept { FRequireEmptyStrToNull = Value; }
  int32_t DataSize() const noexcept { return FDataSize; }
  int32_t RecordSize() const noexcept { return FRecordSize; }
  int32_t CalcDataSize() const noexcept { return FCalcDataSize; }
  int32_t CalcRecordSize() const noexcept { return FCalcRecordSize; }
  void* ExpressionRecBuf() const noexcept { return FExpressionRecBuf; }
  TStringHeap* StringHeap() const noexcept { return FStringHeap; }
  TFieldDescs* Fields() const noexcept { return FFields; }
  bool Bof() { return GetBof(); }
  bool Eof() { return GetEof(); }
  int32_t RecordCount() { return GetRecordCount(); }
  int32_t RecordNo() { return GetRecordNo(); }
  void SetRecordNo(int32_t Value) { SetRecordNoImpl(Value); }
  bool UpdatesPending() { return GetUpdatesPending(); }

  // Events.
  TOnModifyRecord OnClose, OnAppend, OnDelete, OnUpdate;
  TOnApplyRecord OnApplyRecord;
  TOnModifyRecord OnCacheChanged, OnCacheApplied, OnCacheCanceled, AfterApplyUpdates;
  TOnFieldsChanged OnFieldsChanged;
  TOnGetCachedFields OnGetCachedFields;
  TOnGetCachedBuffer OnGetCachedBuffer;

 protected:
  virtual void InternalPrepare() {}
  virtual void InternalUnPrepare() {}
  virtual void InternalOpen(bool /*Flag*/) {}
  virtual void InternalClose() {}
  // Bof and Eof True, no records.
  virtual void InitData();
  // Releases every record; here only InitData.
  virtual void FreeData() { InitData(); }
  // The field list, the string heap and the two constraint lists (the
  // filter condition comes with the first FilterText).
  virtual void CreateStructures();
  // Frees them unless the store is a clone.
  virtual void FreeStructures();
  // Called by EditRecord with its buffer before anything else.
  virtual void PrepareRecordChange(void* /*RecBuf*/, bool /*Flag*/) {}
  // The count from the source (the store's own Bof and Eof stay), then
  // UpdateClonedData.
  virtual void SyncFromSource();
  // The inverse: a source takes the count from a clone that changed the
  // shared records.
  virtual void SyncFromClone(TData* Clone);
  // The stores of this store's group, the owner first.
  void CollectGroup(std::vector<TData*>& Group);
  // The filter condition in force: the group owner's (nil without one).
  TFilter* FilterCondition() const noexcept;
  // The group's other stores take the state of this store's change and
  // fire OnRecordsChanged; nothing without a group.
  void PublishSharedChange();
  // A change of the shared records: the outermost scope's end publishes it
  // (also when the change fails part-way).
  class TSharedChange {
   public:
    explicit TSharedChange(TData* Store) noexcept;
    ~TSharedChange() noexcept(false);
    TSharedChange(const TSharedChange&) = delete;
    TSharedChange& operator=(const TSharedChange&) = delete;

   private:
    TData* FStore;
    int FUncaught;
  };
  virtual void CloneSourceChanged() { SyncFromSource(); }
  // The data and null areas.
  virtual void InitDataLayout();
  // Fills the field list; empty here.
  virtual void InternalInitFields() {}
  virtual Sys::String GetArrayElementName(int Index);
  virtual int32_t GetIndicatorItemSize() { return 1; }
  virtual int32_t GetIndicatorSize();
  virtual bool GetEof() { return FEOF; }
  virtual bool GetBof() { return FBOF; }
  virtual int32_t GetRecordCount() { return FRecordCount; }
  virtual int32_t GetRecordNo() { return -1; }
  virtual void SetRecordNoImpl(int32_t /*Value*/) {}
  virtual void DoAppend();
  virtual void DoDelete();
  virtual void DoUpdate();
  virtual void DoCacheChanged();
  virtual void DoCacheApplied();
  virtual void DoCacheCanceled();
  virtual bool GetUpdatesPending() { return false; }
  // The value at ValuePtr (buffer form of ValueType, its length ValueLen)
  // against the data at DataBuf (form of DataType); positive when the value
  // is above. Text is trimmed as the store's trim flag for IsFixed says.
  virtual int CompareValues(const void* ValuePtr, uint16_t ValueLen, StoreDataType ValueType, const void* DataBuf,
                            uint16_t DataLen, StoreDataType DataType, bool IsFixed, TCompareOptions Options);

  // The calculated area behind RecordSize.
  void InitCalcDataLayout();
  // Each field's road and null byte (TFieldRoad), once laid out.
  void PlanFields();
  // Gives equal (and empty) top-level names the suffixes _1, _2 ...
  void MakeUniqueNames();
  // Where the field's null byte lies in a record buffer.
  int32_t NullOffset(const TFieldDesc* Field) const noexcept {
    if (Field->FieldDescKind() == TFieldDescKind::fdkCalculated)
      return FRecordSize + FCalcDataSize + Field->ActualFieldNo() - 1;
    return FDataSize + Field->FieldNo() - 1;
  }
  // The object a reference slot holds (nil when empty).
  static TSharedObject* ObjectAt(const void* DataBuf) noexcept;

  bool FActive = false;
  bool FPrepared = false;
  bool FCachedUpdates = false;
  bool FLocalUpdate = false;
  bool FInCacheProcessing = false;
  bool FApplyingUpdates = false;
  void* FNewCacheRecBuf = nullptr;
  void* FOldCacheRecBuf = nullptr;
  bool FAutoInitFields = true;
  bool FTrimFixedChar = false;
  bool FTrimVarChar = false;
  TItemTypes FFilterItemTypes;
  bool FFilterUseRollBack = false;
  bool FFilterCaseInsensitive = false;
  bool FFilterNoPartialCompare = false;
  bool FRecordSearch = false;
  // The owner's; nil on a clone, which shares its owner's (FilterCondition).
  TFilter* FFilterCondition = nullptr;
  TKSObjectList* FConstraints = nullptr;
  TKSObjectList* FFieldConstraints = nullptr;
  bool FHasBlobFields = false;
  bool FHasComplexFields = false;
  bool FSparseArrays = false;
  int32_t FDataSize = 0;
  int32_t FRecordSize = 0;
  int32_t FCalcDataSize = 0;
  int32_t FCalcRecordSize = 0;
  void* FExpressionRecBuf = nullptr;
  TStringHeap* FStringHeap = nullptr;
  bool FSetEmptyStrToNull = false;
  bool FRequireEmptyStrToNull = false;
  int32_t FRecordNoOffset = 0;
  int32_t FRecordCount = 0;
  bool FBOF = true;
  bool FEOF = true;
  TFieldDescs* FFields = nullptr;
  TData* FSourceData = nullptr;
  Sys::TList* FClonedDataList = nullptr;
  Sys::TCriticalSection* FCloneSection = nullptr;
  // Depth of the running TSharedChange scopes.
  int32_t FChangeDepth = 0;
  bool FEditPending = false;

 private:
  // The class's KeepsFieldHooks, taken at construction.
  bool FKeepsFieldHooks = false;

  // GetField and PutField on the general road, for every code of every
  // store, out of line so that the planned roads save no registers.
  [[gnu::noinline]] void ReadField(const TFieldDesc* Field, void* RecBuf, void* Dest, uint16_t& DestLen,
                                   bool NeedConvert, bool& IsBlank);
  [[gnu::noinline]] void WriteField(const TFieldDesc* Field, void* RecBuf, const void* ValuePtr, uint16_t ValueLen,
                                    bool NeedConvert, bool IsDatabaseValue);

  void FreeOwnStructures();
  // Drops the pointers to structures this store shares or gave away.
  void ForgetSharedStructures() noexcept;
  // Runs ClearFields with OnFieldsChanged held back.
  void ClearFieldsSilently();
};

}  // namespace Ferrin
