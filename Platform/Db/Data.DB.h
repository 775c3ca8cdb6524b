// The database layer: data sets, fields, field definitions, data sources and
// data links.
//
// TDataSet is the platform's buffer-window protocol. It keeps a window of
// record buffers (as many as the widest attached data link asks for) and
// moves it over the records of a descendant through a set of virtual hooks:
// the descendant allocates buffers (AllocRecordBuffer), fills them
// (GetRecord in current/next/prior mode), positions its cursor
// (InternalFirst, InternalLast, InternalSetToRecord, InternalGotoBookmark),
// stores bookmarks and their flags inside the buffers, and reads and writes
// field values in their native forms (GetFieldData/SetFieldData). Everything
// else (states, navigation, editing, events, data-link notifications,
// calculated and lookup fields) is the base's, so a descendant overrides the
// hooks and nothing more. The hooks' contracts are written at their
// declarations below.
//
// Native data forms of GetFieldData/SetFieldData (TField::DataSize bytes):
//   ftString, ftFixedChar, ftGuid   ANSI text, zero-terminated, Size + 1 bytes
//   ftWideString, ftFixedWideChar   UTF-16 text, zero-terminated, 2 * (Size + 1)
//   ftSmallint/ftShortint/ftByte/ftWord/ftInteger/ftAutoInc/ftLongWord/ftLargeint
//                                   the integer of that width
//   ftBoolean                       16-bit (0 or 1)
//   ftFloat, ftCurrency             double; ftSingle float; ftExtended 10 bytes
//   ftDate                          32-bit day number (0001-01-01 = 1)
//   ftTime                          32-bit milliseconds of the day
//   ftDateTime                      double, milliseconds since 0001-01-01 00:00 - 1 day
//                                   (TimeStampToMSecs)
//   ftBCD, ftFMTBcd                 TBcd, 34 bytes
//   ftTimeStamp                     TSQLTimeStamp, 16 bytes; ftTimeStampOffset 20 bytes
//   ftBytes                         Size bytes; ftVarBytes 16-bit length + Size bytes
//   ftVariant                       one Variant slot (16 bytes) holding a live Variant
//   blob types                      none: read and written through CreateBlobStream
// The value forms (NativeFormat false) differ for dates and times (a
// TDateTime) and for ftBCD (a Currency); DataConvert turns one into the other.
// An empty buffer asks only whether the value is not null (read) or sets it
// null (write).
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <typeinfo>
#include <vector>

#include "Data.DB.Types.h"
#include "Sys.Classes.h"
#include "Sys.Variants.h"

namespace Sys {
class TStream;
struct TBcd;
struct TSQLTimeStamp;
struct TSQLTimeStampOffset;
}  // namespace Sys

namespace Data {

class TField;
class TFields;
class TFieldDef;
class TFieldDefs;
class TDataSet;
class TDriverDataSet;
class TDataSource;
class TDataLink;
class TDetailDataLink;

// A field value in a byte array (the platform's TValueBuffer).
using TValueBuffer = Sys::TBytes;
// A record buffer of a data set; its layout is the descendant's.
using TRecordBuffer = uint8_t*;
// A bookmark: BookmarkSize bytes the descendant understands.
using TBookmark = Sys::TBytes;

// Data sets and data sources are the runtime's components.
using Sys::TComponent;

using TDataSetNotifyEvent = Sys::TMethod<void(TDataSet* DataSet)>;
using TDataSetErrorEvent = Sys::TMethod<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = Sys::TMethod<void(TDataSet* DataSet, bool& Accept)>;
using TFieldNotifyEvent = Sys::TMethod<void(TField* Sender)>;
using TFieldGetTextEvent = Sys::TMethod<void(TField* Sender, Sys::String& Text, bool DisplayText)>;
using TFieldSetTextEvent = Sys::TMethod<void(TField* Sender, const Sys::String& Text)>;
using TDataChangeEvent = Sys::TMethod<void(Sys::TObject* Sender, TField* Field)>;
using TUpdateErrorEvent =
    Sys::TMethod<void(TDataSet* DataSet, EDatabaseError& E, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;
using TUpdateRecordEvent = Sys::TMethod<void(TDataSet* DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;

// A record-level check constraint: an expression the data set (or its
// source) evaluates before posting, and the message shown when it fails.
struct TCheckConstraint {
  Sys::String CustomConstraint;
  Sys::String ImportedConstraint;
  Sys::String ErrorMessage;
  bool FromDictionary = false;
};

// ------------------------------------------------------------ field definitions

// The description of one column a data set offers: from it the data set
// makes a field (default fields) or checks a persistent one.
class TFieldDef : public Sys::TObject {
  SYS_CLASS(TFieldDef, Sys::TObject)
 public:
  TFieldDef(TFieldDefs* Owner, const Sys::String& Name, TFieldType DataType, int Size, bool Required, int FieldNo);
  ~TFieldDef() override;

  TFieldDefs* Collection() const noexcept { return FOwner; }
  int Index() const;
  const Sys::String& Name() const noexcept { return FName; }
  void SetName(const Sys::String& Value);
  TFieldType DataType() const noexcept { return FDataType; }
  void SetDataType(TFieldType Value);
  int Size() const noexcept { return FSize; }
  void SetSize(int Value);
  int Precision() const noexcept { return FPrecision; }
  void SetPrecision(int Value);
  TFieldAttributes Attributes() const noexcept { return FAttributes; }
  void SetAttributes(TFieldAttributes Value);
  bool Required() const noexcept { return FAttributes.Contains(TFieldAttribute::faRequired); }
  void SetRequired(bool Value);
  int FieldNo() const noexcept { return FFieldNo; }
  void SetFieldNo(int Value) { FFieldNo = Value; }
  bool InternalCalcField() const noexcept { return FInternalCalcField; }
  void SetInternalCalcField(bool Value) { FInternalCalcField = Value; }
  // Child definitions of object and array types, made on first use.
  TFieldDefs* ChildDefs();
  bool HasChildDefs() const noexcept;
  TFieldDef* ParentDef() const noexcept;
  // The field class the owning data set chooses for this definition.
  Sys::TClass FieldClass() const;
  // A new field of FieldClass for this definition, bound to the data set
  // that owns the definitions; the data set owns the field.
  TField* CreateField(TDataSet* Owner);

 private:
  TFieldDefs* FOwner;
  TFieldDefs* FChildDefs = nullptr;
  Sys::String FName;
  TFieldType FDataType;
  int FSize;
  int FPrecision = 0;
  int FFieldNo;
  TFieldAttributes FAttributes;
  bool FInternalCalcField = false;
};

// The field definitions of a data set (or the children of one definition).
// Owns its definitions.
class TFieldDefs : public Sys::TObject {
  SYS_CLASS(TFieldDefs, Sys::TObject)
 public:
  TFieldDefs(TDataSet* DataSet, TFieldDef* ParentDef = nullptr);
  ~TFieldDefs() override;
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  TDataSet* DataSet() const noexcept { return FDataSet; }
  TFieldDef* ParentDef() const noexcept { return FParentDef; }
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TFieldDef* Items(int Index) const;
  TFieldDef* operator[](int Index) const { return Items(Index); }

  // A new definition with the next field number.
  TFieldDef* AddFieldDef();
  void Add(const Sys::String& Name, TFieldType DataType, int Size = 0, bool Required = false);
  void Clear();
  // Case-insensitive; -1 when none.
  int IndexOf(const Sys::String& Name) const;
  // The definition of that name; "Field '%s' not found" (with the data set's
  // name) when none.
  TFieldDef* Find(const Sys::String& Name) const;
  // Asks the data set to fill the definitions (when not up to date).
  void Update();
  bool Updated() const noexcept { return FUpdated; }
  void SetUpdated(bool Value) noexcept { FUpdated = Value; }
  void BeginUpdate() noexcept { ++FUpdateCount; }
  void EndUpdate() noexcept { --FUpdateCount; }
  int UpdateCount() const noexcept { return FUpdateCount; }
  bool HiddenFields() const noexcept { return FHiddenFields; }
  void SetHiddenFields(bool Value) noexcept { FHiddenFields = Value; }

 private:
  friend class TFieldDef;
  void Changed();
  TDataSet* FDataSet;
  TFieldDef* FParentDef;
  std::vector<TFieldDef*> FItems;
  int FUpdateCount = 0;
  bool FUpdated = false;
  bool FHiddenFields = false;
};

// ------------------------------------------------------------------- fields

// The class reference of fields. A field class whose text is its value's
// plain form as a record store keeps it (the platform's default class of
// its type: DefaultFieldClass) declares so with `using TextFromStoreClass =
// Self;` in its body, so that a writer may take the text from the stored
// value without the field object. The metaclass captures the declaration
// only when it names the class itself: a descendant, which may give other
// texts, keeps the general road unless it declares it again.
class TFieldMeta : public Sys::TClassInfo {
 public:
  bool TextFromStore() const noexcept { return FTextFromStore; }

  template <class Self>
  static constexpr TFieldMeta Describe(const Sys::TClassDecl& Decl) noexcept {
    return TFieldMeta(Decl, requires { requires std::is_same_v<typename Self::TextFromStoreClass, Self>; });
  }

 private:
  constexpr TFieldMeta(const Sys::TClassDecl& Decl, bool FromStore) noexcept
      : TClassInfo(Decl), FTextFromStore(FromStore) {}
  bool FTextFromStore;
};

// One column of a data set as its users see it: typed access to the value
// of the current record (the data set's active buffer in its current
// state). The base raises "Cannot access field '%s' as type %s" for every
// typed accessor; each field class overrides the ones its type supports.
class TField : public Sys::TObject {
  SYS_CLASS_META(TField, Sys::TObject, TFieldMeta)
 public:
  TField();
  // Freeing a field of an open data set closes the data set first.
  void BeforeDestruction() override;
  // Leaves its data set.
  ~TField() override;

  // ---- identity ----
  TDataSet* DataSet() const noexcept { return FDataSet; }
  // Joins DataSet's fields (leaving the previous data set's); only while
  // both are closed.
  void SetDataSet(TDataSet* Value);
  const Sys::String& FieldName() const noexcept { return FFieldName; }
  void SetFieldName(const Sys::String& Value);
  Sys::String FullName() const { return FFieldName; }
  int FieldNo() const noexcept { return FFieldNo; }
  TFieldKind FieldKind() const noexcept { return FFieldKind; }
  void SetFieldKind(TFieldKind Value);
  TFieldType DataType() const noexcept { return FDataType; }
  // The type this field stores; field classes that serve several types
  // (strings, blobs) accept each of them.
  virtual void SetFieldType(TFieldType Value);
  int Size() const noexcept { return FSize; }
  virtual void SetSize(int Value);
  // Bytes of the value in its native form (see the table in the header).
  int DataSize() const { return GetDataSize(); }
  int Index() const;
  void SetIndex(int Value);
  // Offset of a calculated or lookup field in the calculated area.
  int Offset() const noexcept { return FOffset; }
  const Sys::String& DisplayLabel() const noexcept { return FDisplayLabel; }
  void SetDisplayLabel(const Sys::String& Value) { FDisplayLabel = Value; }
  // The label, else the field name.
  Sys::String DisplayName() const { return FDisplayLabel.IsEmpty() ? FFieldName : FDisplayLabel; }
  int DisplayWidth() const noexcept { return FDisplayWidth; }
  void SetDisplayWidth(int Value) noexcept { FDisplayWidth = Value; }
  bool Visible() const noexcept { return FVisible; }
  void SetVisible(bool Value) noexcept { FVisible = Value; }
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool Value) noexcept { FReadOnly = Value; }
  bool Required() const noexcept { return FRequired; }
  void SetRequired(bool Value) noexcept { FRequired = Value; }
  bool Calculated() const noexcept { return FFieldKind == TFieldKind::fkCalculated; }
  void SetCalculated(bool Value);
  bool Lookup() const noexcept { return FFieldKind == TFieldKind::fkLookup; }
  void SetLookup(bool Value);
  bool IsBlob() const { return GetIsBlob(); }
  // A data field (FieldNo > 0) that is not read-only of a data set that can
  // modify; calculated and lookup fields are never modifiable by users.
  bool CanModify() const;
  const Sys::String& DefaultExpression() const noexcept { return FDefaultExpression; }
  void SetDefaultExpression(const Sys::String& Value) { FDefaultExpression = Value; }
  const Sys::String& CustomConstraint() const noexcept { return FCustomConstraint; }
  void SetCustomConstraint(const Sys::String& Value) { FCustomConstraint = Value; }
  const Sys::String& ConstraintErrorMessage() const noexcept { return FConstraintErrorMessage; }
  void SetConstraintErrorMessage(const Sys::String& Value) { FConstraintErrorMessage = Value; }
  const Sys::String& Origin() const noexcept { return FOrigin; }
  void SetOrigin(const Sys::String& Value) { FOrigin = Value; }

  // ---- lookup fields ----
  const Sys::String& KeyFields() const noexcept { return FKeyFields; }
  void SetKeyFields(const Sys::String& Value) { FKeyFields = Value; }
  TDataSet* LookupDataSet() const noexcept { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* Value) noexcept { FLookupDataSet = Value; }
  const Sys::String& LookupKeyFields() const noexcept { return FLookupKeyFields; }
  void SetLookupKeyFields(const Sys::String& Value) { FLookupKeyFields = Value; }
  const Sys::String& LookupResultField() const noexcept { return FLookupResultField; }
  void SetLookupResultField(const Sys::String& Value) { FLookupResultField = Value; }

  // ---- values ----
  Sys::String AsString() const { return GetAsString(); }
  virtual void SetAsString(const Sys::String& Value);
  Sys::WideString AsWideString() const { return GetAsWideString(); }
  virtual void SetAsWideString(const Sys::WideString& Value);
  bool AsBoolean() const { return GetAsBoolean(); }
  virtual void SetAsBoolean(bool Value);
  int32_t AsInteger() const { return GetAsInteger(); }
  virtual void SetAsInteger(int32_t Value);
  int64_t AsLargeInt() const { return GetAsLargeInt(); }
  virtual void SetAsLargeInt(int64_t Value);
  uint32_t AsLongWord() const { return GetAsLongWord(); }
  virtual void SetAsLongWord(uint32_t Value);
  double AsFloat() const { return GetAsFloat(); }
  virtual void SetAsFloat(double Value);
  float AsSingle() const { return GetAsSingle(); }
  virtual void SetAsSingle(float Value);
  Sys::Extended AsExtended() const { return GetAsExtended(); }
  virtual void SetAsExtended(Sys::Extended Value);
  Sys::Currency AsCurrency() const { return GetAsCurrency(); }
  virtual void SetAsCurrency(Sys::Currency Value);
  Sys::TDateTime AsDateTime() const { return GetAsDateTime(); }
  virtual void SetAsDateTime(Sys::TDateTime Value);
  Sys::TSQLTimeStamp AsSQLTimeStamp() const;
  virtual void SetAsSQLTimeStamp(const Sys::TSQLTimeStamp& Value);
  Sys::TSQLTimeStampOffset AsSQLTimeStampOffset() const;
  virtual void SetAsSQLTimeStampOffset(const Sys::TSQLTimeStampOffset& Value);
  Sys::TBcd AsBCD() const;
  virtual void SetAsBCD(const Sys::TBcd& Value);
  Sys::TBytes AsBytes() const { return GetAsBytes(); }
  virtual void SetAsBytes(const Sys::TBytes& Value);
  // The value as a Variant; Null for a null value.
  Sys::Variant AsVariant() const { return GetAsVariant(); }
  // Null or Empty clears the value; anything else goes to the typed setter
  // the field class chooses.
  void SetAsVariant(const Sys::Variant& Value);
  Sys::Variant Value() const { return GetAsVariant(); }
  void SetValue(const Sys::Variant& Value) { SetAsVariant(Value); }
  // The value in the data set's old, new and current-value states.
  Sys::Variant OldValue() const;
  Sys::Variant NewValue() const;
  void SetNewValue(const Sys::Variant& Value);
  Sys::Variant CurValue() const;
  bool IsNull() const { return GetIsNull(); }
  // Sets the value null.
  virtual void Clear();
  // Text for editing and for display: OnGetText when set, else GetText.
  Sys::String Text() const;
  void SetText(const Sys::String& Value);
  Sys::String DisplayText() const;
  // Assigns a Variant the way the platform's array-of-values calls do.
  void AssignValue(const Sys::Variant& Value) { SetAsVariant(Value); }

  // ---- raw data ----
  // Reads the current value through the data set; False when null. In
  // OnValidate it reads the value being written.
  bool GetData(TValueBuffer& Buffer, bool NativeFormat = true) const;
  // Writes through the data set (which validates and announces it).
  void SetData(TValueBuffer& Buffer, bool NativeFormat = true);
  // Runs OnValidate with Buffer (native form; empty = null) as the value
  // the field reads meanwhile.
  void Validate(const TValueBuffer& Buffer);
  // The value changed: OnChange.
  virtual void Change();
  // Asks the data set to announce a field change (deFieldChange).
  void DataChanged();
  void FocusControl();

  // The data set's Variant that GetNative would read (TDataSet::FieldCell),
  // or nil: then the getters go through GetNative. Readers that convert
  // the common cells themselves (the provider's field reads) ask it too.
  const Sys::Variant* DirectCell() const;

  // ---- events ----
  const TFieldNotifyEvent& OnChange() const noexcept { return FOnChange; }
  void SetOnChange(TFieldNotifyEvent Value) { FOnChange = std::move(Value); }
  const TFieldNotifyEvent& OnValidate() const noexcept { return FOnValidate; }
  void SetOnValidate(TFieldNotifyEvent Value) { FOnValidate = std::move(Value); }
  const TFieldGetTextEvent& OnGetText() const noexcept { return FOnGetText; }
  void SetOnGetText(TFieldGetTextEvent Value) { FOnGetText = std::move(Value); }
  const TFieldSetTextEvent& OnSetText() const noexcept { return FOnSetText; }
  void SetOnSetText(TFieldSetTextEvent Value) { FOnSetText = std::move(Value); }

 protected:
  // Raises "Cannot access field '%s' as type %s".
  [[noreturn]] void AccessError(const Sys::String& TypeName) const;
  // Raises unless the data set is closed ("Cannot perform this operation on
  // an open dataset").
  void CheckInactive() const;
  // Field classes set their type in their constructors through this.
  void SetDataType(TFieldType Value) noexcept { FDataType = Value; }
  // A native value read in place: DataSize bytes, zero-filled, on the
  // caller's stack (on the heap beyond InlineSize), so a typed getter
  // allocates nothing per read. Not for a Variant field, whose native form
  // holds a live Variant.
  class TNativeValue {
   public:
    static constexpr std::size_t InlineSize = 512;
    TNativeValue() = default;
    TNativeValue(const TNativeValue&) = delete;
    TNativeValue& operator=(const TNativeValue&) = delete;
    uint8_t* Data() noexcept { return FData; }
    const uint8_t* Data() const noexcept { return FData; }
    std::size_t size() const noexcept { return FSize; }

   private:
    friend class TField;
    // Most native values are at most 32 bytes: those are zeroed by a few
    // stores of constant size.
    void Reset(std::size_t Size) {
      if (Size > 32) return ResetLarge(Size);
      std::memset(FInline, 0, 32);
      FData = FInline;
      FSize = Size;
    }
    void ResetLarge(std::size_t Size);
    alignas(16) uint8_t FInline[InlineSize];
    std::vector<uint8_t> FHeap;
    uint8_t* FData = FInline;
    std::size_t FSize = 0;
  };
  // Reads the native value into Value (the data set's ReadFieldData, or
  // the value being validated); False when null.
  bool GetNative(TNativeValue& Value) const;
  // A buffer of DataSize bytes, zero-filled.
  TValueBuffer NewBuffer() const;
  // A zero-filled buffer of DataSize bytes for a setter to fill: the
  // field's own one again when the last write's buffer was let go, so
  // writing a record's values allocates nothing.
  TValueBuffer WriteBuffer() const { return SpareBuffer(FWriteBuffer); }
  virtual int GetDataSize() const { return 0; }
  virtual bool GetIsBlob() const { return false; }
  // The record's edit ended (post, cancel, delete, close): what the field
  // kept for that edit goes.
  virtual void FreeBuffers() {}
  virtual bool GetIsNull() const;
  virtual Sys::String GetAsString() const;
  virtual Sys::WideString GetAsWideString() const;
  virtual bool GetAsBoolean() const;
  virtual int32_t GetAsInteger() const;
  virtual int64_t GetAsLargeInt() const;
  virtual uint32_t GetAsLongWord() const;
  virtual double GetAsFloat() const;
  virtual float GetAsSingle() const;
  virtual Sys::Extended GetAsExtended() const;
  virtual Sys::Currency GetAsCurrency() const;
  virtual Sys::TDateTime GetAsDateTime() const;
  virtual void GetAsSQLTimeStampTo(Sys::TSQLTimeStamp& Result) const;
  virtual void GetAsSQLTimeStampOffsetTo(Sys::TSQLTimeStampOffset& Result) const;
  virtual void GetAsBCDTo(Sys::TBcd& Result) const;
  virtual Sys::TBytes GetAsBytes() const;
  virtual Sys::Variant GetAsVariant() const;
  // Assigns a non-null Variant; the base raises the access error for
  // "Variant".
  virtual void SetVarValue(const Sys::Variant& Value);
  // "(Blob)" for a null TBlobField, "(BLOB)" otherwise: the class name
  // without "T" and "Field"; what GetAsString shows for types without text.
  virtual Sys::String GetClassDesc() const;
  // The text shown for the value; DisplayText selects the display form.
  virtual Sys::String GetText(bool DisplayText) const;
  // Binding to the data set at open (Binding True) and close; the base sets
  // up lookup fields.
  virtual void Bind(bool Binding);
  // Computes a lookup field's value from its lookup data set.
  virtual void CalcLookupValue();

 private:
  friend class TDataSet;
  friend class TFields;
  friend class TFieldDef;
  TDataSet* FDataSet = nullptr;
  Sys::String FFieldName;
  Sys::String FDisplayLabel;
  Sys::String FDefaultExpression;
  Sys::String FCustomConstraint;
  Sys::String FConstraintErrorMessage;
  Sys::String FOrigin;
  Sys::String FKeyFields;
  Sys::String FLookupKeyFields;
  Sys::String FLookupResultField;
  TDataSet* FLookupDataSet = nullptr;
  TFieldType FDataType = TFieldType::ftUnknown;
  TFieldKind FFieldKind = TFieldKind::fkData;
  int FFieldNo = 0;
  int FSize = 0;
  int FOffset = 0;
  int FDisplayWidth = 0;
  bool FVisible = true;
  bool FReadOnly = false;
  bool FRequired = false;
  bool FValidating = false;
  TValueBuffer FValueBuffer;  // the value under validation
  // The buffer TDataSet::ReadFieldData's default reads into again while no
  // one else holds it, so that it allocates nothing per read either.
  mutable TValueBuffer FReadBuffer;
  mutable TValueBuffer FWriteBuffer;  // the same for the typed setters
  // Spare, cleared, when nothing else holds it; else a new buffer that
  // becomes the spare.
  TValueBuffer SpareBuffer(TValueBuffer& Spare) const;
  TFieldNotifyEvent FOnChange;
  TFieldNotifyEvent FOnValidate;
  TFieldGetTextEvent FOnGetText;
  TFieldSetTextEvent FOnSetText;
};

// The fields of a data set in order. Does not own them (the data set does).
class TFields : public Sys::TObject {
  SYS_CLASS(TFields, Sys::TObject)
 public:
  explicit TFields(TDataSet* DataSet) : FDataSet(DataSet) {}
  TDataSet* DataSet() const noexcept { return FDataSet; }
  int Count() const noexcept { return static_cast<int>(FList.size()); }
  TField* Fields(int Index) const;
  TField* operator[](int Index) const { return Fields(Index); }
  int IndexOf(const TField* Field) const;
  // Case-insensitive; nil when none.
  TField* FindField(const Sys::String& FieldName) const;
  // "Field '%s' not found" (with the data set's name) when none.
  TField* FieldByName(const Sys::String& FieldName) const;
  // The field with that FieldNo; nil when none.
  TField* FieldByNumber(int FieldNo) const;
  void Add(TField* Field);
  void Remove(TField* Field);
  void Clear() { FList.clear(); }
  auto begin() const { return FList.begin(); }
  auto end() const { return FList.end(); }

 private:
  friend class TField;
  friend class TDataSet;
  TDataSet* FDataSet;
  std::vector<TField*> FList;
};

// --------------------------------------------------------------- data set

// A data set's active record as a whole row of cells, for a reader that
// takes a row at a time (TDataSet::RowCells). Its reads are plain calls,
// not virtual ones: a reader asks for them once per row.
class TRowCells final {
 public:
  TRowCells(const TRowCells&) = delete;
  TRowCells& operator=(const TRowCells&) = delete;
  // The active record's cells in browse state, one per column in column
  // order (the cell of a data field is at its FieldNo - 1), and their
  // count; nil in any other state or without a record. The same cells
  // FieldCell gives the data fields.
  const Sys::Variant* BrowseCells(std::size_t& Count) const noexcept;

 private:
  friend class TDriverDataSet;
  explicit TRowCells(const TDriverDataSet* Owner) noexcept : FOwner(Owner) {}
  const TDriverDataSet* FOwner;
};

// The class reference of data sets. A class whose scroll hooks
// (DoBeforeScroll, DoAfterScroll, DataEvent) are TDataSet's declares so with
// `using QuietStepsClass = Self;` in its body: Next then takes a short step
// while nothing would hear the general one (TDataSet::Next). The metaclass
// captures the declaration only when it names the class itself, so a
// descendant, which may override the hooks, steps the general way unless it
// declares it again.
class TDataSetMeta : public Sys::TComponentMeta {
 public:
  bool StepsQuietly() const noexcept { return FQuietStepType != nullptr; }
  // The C++ type of the declaring class (nil without the declaration): an
  // object of a C++ descendant declared without a class macro answers its
  // parent's class reference, and the data set tells it apart by this.
  const std::type_info* QuietStepType() const noexcept { return FQuietStepType; }

  template <class Self>
  static constexpr TDataSetMeta Describe(const Sys::TClassDecl& Decl) noexcept {
    TDataSetMeta meta(Sys::TComponentMeta::Describe<Self>(Decl));
    if constexpr (requires { requires std::is_same_v<typename Self::QuietStepsClass, Self>; })
      meta.FQuietStepType = &typeid(Self);
    return meta;
  }

 private:
  constexpr explicit TDataSetMeta(const Sys::TComponentMeta& Base) noexcept : Sys::TComponentMeta(Base) {}
  const std::type_info* FQuietStepType = nullptr;
};

class TDataSet : public TComponent {
  SYS_CLASS_META(TDataSet, TComponent, TDataSetMeta)
 public:
  explicit TDataSet(TComponent* AOwner = nullptr);
  // Closes (hooks still dispatch here), leaves the data sources and frees the
  // fields. Make data sets with Sys::Make and end them with Free().
  void BeforeDestruction() override;
  ~TDataSet() override;

  // ---- opening and closing ----
  void Open() { SetActive(true); }
  // An edit or insert not posted is dropped, as Cancel drops it (DropEdit):
  // nothing the edit wrote outlives the close.
  void Close() { SetActive(false); }
  bool Active() const noexcept { return FState != TDataSetState::dsInactive && FState != TDataSetState::dsOpening; }
  virtual void SetActive(bool Value);
  TDataSetState State() const noexcept { return FState; }
  // Raises "Cannot perform this operation on a closed dataset" / "... on an
  // open dataset". CheckActive guards every field read, so its test is
  // inline and only the error is not.
  void CheckActive() const {
    if (!Active()) ClosedError();
  }
  void CheckInactive() const;
  bool DefaultFields() const noexcept { return FDefaultFields; }
  // Forward only: Last and moving back raise "Operation not allowed on a
  // unidirectional dataset" before anything moves.
  bool IsUniDirectional() const noexcept { return FIsUniDirectional; }
  // Re-reads the records (InternalRefresh) keeping the position.
  void Refresh();

  // ---- navigation ----
  void First();
  void Last();
  void Next() {
    if (!StepQuietly()) MoveBy(1);
  }
  void Prior() { MoveBy(-1); }
  // Moves Distance records; returns the number moved (negative backwards).
  int MoveBy(int Distance);
  bool Eof() const noexcept { return FEOF; }
  bool Bof() const noexcept { return FBOF; }
  bool IsEmpty() const noexcept { return FActiveRecord >= FRecordCount; }
  int RecordCount() const { return GetRecordCount(); }
  int RecNo() const { return GetRecNo(); }
  virtual void SetRecNo(int Value);
  bool Found() const noexcept { return FFound; }
  bool FindFirst() { return FindRecord(true, true); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool FindLast() { return FindRecord(true, false); }
  // Rebuilds the buffer window around the cursor's record: rmExact raises
  // "Record not found" when it is gone, rmCenter centres the active record.
  virtual void Resync(TResyncMode Mode);
  // Moves the descendant's cursor to the active record.
  void UpdateCursorPos();
  // Forgets which buffer the cursor is on.
  void CursorPosChanged() noexcept { FCurrentRecord = -1; }

  // ---- bookmarks ----
  int BookmarkSize() const noexcept { return FBookmarkSize; }
  // The active record's bookmark; empty when there is none (no record, or a
  // record not yet posted).
  TBookmark GetBookmark();
  TBookmark Bookmark() { return GetBookmark(); }
  void SetBookmark(const TBookmark& Value) { GotoBookmark(Value); }
  void GotoBookmark(const TBookmark& Bookmark);
  void FreeBookmark(TBookmark& Bookmark) { Bookmark = TBookmark(); }
  bool BookmarkAvailable();
  // Whether Bookmark still names a record; the base cannot tell (False).
  virtual bool BookmarkValid(const TBookmark& Bookmark);
  // <0, 0, >0 by record order; the base answers 0.
  virtual int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);

  // ---- editing ----
  void Insert();
  void Append();
  void Edit();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Append (Insert) a record, assign Values to the fields in order (Null or
  // Empty clears), post.
  void AppendRecord(std::initializer_list<Sys::Variant> Values);
  void InsertRecord(std::initializer_list<Sys::Variant> Values);
  void SetFields(std::initializer_list<Sys::Variant> Values);
  // Ends an edit: posts when modified, else cancels (and ends key entry).
  void CheckBrowseMode();
  // Asks the data links to write their pending values (deUpdateRecord).
  void UpdateRecord();
  bool Modified() const noexcept { return FModified; }
  void SetModified(bool Value) noexcept { FModified = Value; }
  bool CanModify() const { return GetCanModify(); }
  // Whether Insert and Append may add a record (a control greys its insert
  // button otherwise); CanModify unless a descendant knows better.
  bool CanInsert() const { return GetCanInsert(); }
  virtual TUpdateStatus UpdateStatus();

  // ---- fields ----
  TFields* Fields() const noexcept { return FFields; }
  int FieldCount() const noexcept { return FFields->Count(); }
  TFieldDefs* FieldDefs() const noexcept { return FFieldDefs; }
  TField* FindField(const Sys::String& FieldName) const { return FFields->FindField(FieldName); }
  TField* FieldByName(const Sys::String& FieldName) const { return FFields->FieldByName(FieldName); }
  TField* FieldByNumber(int FieldNo) const { return FFields->FieldByNumber(FieldNo); }
  // The fields named in a ";"-separated list, each by FieldByName.
  std::vector<TField*> GetFieldList(const Sys::String& FieldNames) const;
  // One field's value, or a Variant array of several.
  Sys::Variant FieldValues(const Sys::String& FieldNames) const;
  void SetFieldValues(const Sys::String& FieldNames, const Sys::Variant& Value);
  // Record-level check constraints (evaluated by descendants that support
  // them).
  std::vector<TCheckConstraint>& Constraints() noexcept { return FConstraints; }
  // Object fields shown as their child fields.
  bool ObjectView() const noexcept { return FObjectView; }
  void SetObjectView(bool Value) noexcept { FObjectView = Value; }
  // Data sets nested in this one's fields (dataset fields); none in this
  // layer, but the list is where descendants look.
  const std::vector<TDataSet*>& NestedDataSets() const noexcept { return FNestedDataSets; }
  bool AutoCalcFields() const noexcept { return FAutoCalcFields; }
  void SetAutoCalcFields(bool Value) noexcept { FAutoCalcFields = Value; }
  int CalcFieldsSize() const noexcept { return FCalcFieldsSize; }

  // ---- field data: the native-form protocol (see the header comment) ----
  // The descendant's reader of the active record's field (in the current
  // state's buffer). An empty Buffer asks only for not-null. The base
  // answers False.
  virtual bool GetFieldData(TField* Field, TValueBuffer& Buffer);
  // With NativeFormat False the value form is read and converted
  // (DataConvert). Asserts that a given buffer holds the form's size.
  virtual bool GetFieldData(TField* Field, TValueBuffer& Buffer, bool NativeFormat);
  // By field number (the data field with that number).
  virtual bool GetFieldData(int FieldNo, TValueBuffer& Buffer);
  // The typed getters' reader: the value GetFieldData(Field, Buffer, True)
  // reads, copied into Dest (DataSize bytes, zero-filled; nil asks only for
  // not-null). The base reads through GetFieldData with the field's spare
  // buffer; a descendant that can copy the value straight out of its record
  // overrides it, and then overrides it whenever it overrides GetFieldData.
  virtual bool ReadFieldData(TField* Field, void* Dest);
  // The value GetFieldData(Field, Buffer) reads, where the descendant keeps
  // it as a Variant: the typed getters of the common fields then read it
  // without a native buffer, to the same result. Nil (the base's answer)
  // sends them through GetFieldData. A descendant that overrides
  // GetFieldData of such a data set overrides this too. The text getters
  // cut a text cell at the field's size, as its native buffer would carry
  // it, unless the data set is forward-only: it serves its rows before it
  // has seen them all, so the size does not bound the values and a cell is
  // read whole.
  virtual const Sys::Variant* FieldCell(const TField* Field) const;
  // Whether the data set serves its active record as a whole row of cells:
  // their reader, or nil (here). A descendant that answers one keeps its
  // cells as FieldCell gives them.
  virtual const TRowCells* RowCells() const noexcept { return nullptr; }
  // The descendant's writer; an empty Buffer sets null. A writer checks the
  // state (dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
  // dsInternalCalc), a read-only field, runs Field->Validate(Buffer), stores
  // and, outside dsCalcFields/dsFilter/dsNewValue, sends deFieldChange.
  // The base does nothing.
  virtual void SetFieldData(TField* Field, TValueBuffer& Buffer);
  virtual void SetFieldData(TField* Field, TValueBuffer& Buffer, bool NativeFormat);
  // Converts a value between its native and value forms (dates and times,
  // ftBCD); other types are copied.
  virtual void DataConvert(TField* Field, const TValueBuffer& Source, TValueBuffer& Dest, bool ToNative);
  // A field's value as it reads in another state (old, new, current).
  virtual Sys::Variant GetStateFieldValue(TDataSetState State, TField* Field);
  virtual void SetStateFieldValue(TDataSetState State, TField* Field, const Sys::Variant& Value);
  // A stream over a blob field of the active record in Mode; the caller
  // frees it. The base has none (nil).
  virtual Sys::TStream* CreateBlobStream(TField* Field, TBlobStreamMode Mode);
  // The active record's buffer (nil without records). A descendant chooses
  // the buffer a field reads by state (the calculation buffer in
  // dsCalcFields, its own old-value buffer in dsOldValue, ...).
  TRecordBuffer ActiveBuffer() const noexcept {
    return static_cast<std::size_t>(FActiveRecord) < FBuffers.size() ? FBuffers[static_cast<std::size_t>(FActiveRecord)]
                                                                      : nullptr;
  }
  TRecordBuffer CalcBuffer() const noexcept { return FCalcBuffer; }
  // The spare buffer after the window's records (scratch for descendants).
  TRecordBuffer TempBuffer() const;

  // ---- filtering, locating ----
  bool Filtered() const noexcept { return FFiltered; }
  virtual void SetFiltered(bool Value);
  const Sys::String& Filter() const noexcept { return FFilterText; }
  void SetFilter(const Sys::String& Value) { SetFilterText(Value); }
  virtual void SetFilterText(const Sys::String& Value);
  TFilterOptions FilterOptions() const noexcept { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions Value);
  const TFilterRecordEvent& OnFilterRecord() const noexcept { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(const TFilterRecordEvent& Value);
  // Moves to the first record whose KeyFields equal KeyValues (a Variant
  // array for several fields). The base scans the records; descendants may
  // search their own way.
  virtual bool Locate(const Sys::String& KeyFields, const Sys::Variant& KeyValues, TLocateOptions Options);
  // ResultFields of the first record matching, without moving; Null when
  // none.
  virtual Sys::Variant Lookup(const Sys::String& KeyFields, const Sys::Variant& KeyValues,
                              const Sys::String& ResultFields);

  // ---- controls ----
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const noexcept { return FDisableCount != 0; }
  int BlockReadSize() const noexcept { return FBlockReadSize; }
  virtual void SetBlockReadSize(int Value);
  // Sends Event to the data sources (unless controls are disabled) after the
  // data set's own handling (modified flag and calculated fields on a field
  // change).
  virtual void DataEvent(TDataEvent Event, intptr_t Info);
  // The master source of a detail data set; the base has none.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  virtual void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields);
  bool IsLinkedTo(const TDataSource* DataSource) const;

  // ---- events ----
#define DATA_DATASET_EVENT(Name, Type)                              \
  const Type& Name() const noexcept { return FEvents.Name; }        \
  void Set##Name(Type Value) { FEvents.Name = std::move(Value); }
  DATA_DATASET_EVENT(BeforeOpen, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(AfterOpen, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(BeforeClose, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(AfterClose, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(BeforeInsert, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(AfterInsert, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(BeforeEdit, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(AfterEdit, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(BeforePost, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(AfterPost, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(BeforeCancel, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(AfterCancel, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(BeforeDelete, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(AfterDelete, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(BeforeScroll, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(AfterScroll, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(BeforeRefresh, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(AfterRefresh, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(OnCalcFields, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(OnNewRecord, TDataSetNotifyEvent)
  DATA_DATASET_EVENT(OnPostError, TDataSetErrorEvent)
  DATA_DATASET_EVENT(OnEditError, TDataSetErrorEvent)
  DATA_DATASET_EVENT(OnDeleteError, TDataSetErrorEvent)
#undef DATA_DATASET_EVENT

 protected:
  void SetUniDirectional(bool Value) noexcept { FIsUniDirectional = Value; }
  void CheckBiDirectional() const;

  // ---- record buffers: hooks ----
  // A new record buffer of the descendant's layout; the base has none.
  virtual TRecordBuffer AllocRecordBuffer() { return nullptr; }
  // Frees a buffer from AllocRecordBuffer and sets it nil.
  virtual void FreeRecordBuffer(TRecordBuffer& Buffer) { Buffer = nullptr; }
  // Fills Buffer with the cursor's record (gmCurrent) or moves the cursor
  // to the next/prior record and fills Buffer with it. grBOF/grEOF when the
  // move falls off an end (Buffer untouched); with DoCheck an error raises,
  // else answers grError. A descendant calls GetCalcFields(Buffer) after
  // filling a buffer.
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck);
  virtual int GetRecordSize() const { return 0; }
  // Initialises a new record: InternalInitRecord, ClearCalcFields,
  // bookmark flag bfInserted.
  virtual void InitRecord(TRecordBuffer Buffer);
  virtual void InternalInitRecord(TRecordBuffer Buffer) { (void)Buffer; }
  // Clears the calculated area of Buffer; the base does nothing.
  virtual void ClearCalcFields(TRecordBuffer Buffer) { (void)Buffer; }
  // Bookmarks inside buffers: BookmarkSize bytes and a flag.
  virtual void GetBookmarkData(TRecordBuffer Buffer, TBookmark& Data);
  virtual void SetBookmarkData(TRecordBuffer Buffer, const TBookmark& Data);
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer);
  virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value);
  void SetBookmarkSize(int Value) noexcept { FBookmarkSize = Value; }

  // ---- cursor: hooks ----
  virtual void InternalFirst() {}
  virtual void InternalLast() {}
  // Positions the cursor on the record whose bookmark Buffer holds.
  virtual void InternalSetToRecord(TRecordBuffer Buffer) { (void)Buffer; }
  virtual void InternalGotoBookmark(const TBookmark& Bookmark) { (void)Bookmark; }
  // Opens the source, fills the field definitions, creates (default) and
  // binds the fields, sets BookmarkSize, and leaves the cursor before the
  // first record.
  virtual void InternalOpen() {}
  virtual void InternalClose() {}
  virtual bool IsCursorOpen() const { return false; }
  virtual void InternalInitFieldDefs() {}
  virtual void InternalHandleException() {}
  virtual void InternalRefresh() {}
  // ---- editing: hooks ----
  // Adds Buffer's record at the cursor (or at the end) for InsertRecord/
  // AppendRecord paths of descendants that post that way.
  virtual void InternalAddRecord(TRecordBuffer Buffer, bool Append);
  virtual void InternalDelete() {}
  // Stores the active buffer's record; the base checks required fields.
  virtual void InternalPost();
  virtual void InternalCancel() {}
  // A close ends the edit or insert it finds: as Cancel ends it, the cursor
  // on the edited record and then InternalCancel, which undoes what the edit
  // wrote past the record buffer (a descendant that writes each field
  // through to its source gives the source its values back); without
  // Cancel's events and without reading the window again, which the close
  // frees. An exception keeps the data set open and editing.
  virtual void DropEdit();
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual bool GetCanModify() const { return true; }
  virtual bool GetCanInsert() const { return GetCanModify(); }
  // The first step of Insert and Append, on an open data set before the
  // pending edit is ended and anything changes: a descendant that cannot
  // insert raises its own error here. Nothing by default (CheckCanModify
  // follows).
  virtual void CheckCanInsert() {}
  virtual int GetRecordCount() const { return -1; }
  virtual int GetRecNo() const { return -1; }
  virtual bool IsSequenced() const { return true; }
  // Searches from the start/end (Restart) forwards or backwards with the
  // filter applied; the base finds nothing.
  virtual bool FindRecord(bool Restart, bool GoForward);
  virtual void CloseBlob(TField* Field) { (void)Field; }

  // ---- opening: steps ----
  virtual void OpenCursor(bool InfoQuery = false);
  virtual void CloseCursor();
  void OpenCursorComplete();
  void DoInternalOpen();
  void AbandonOpen();
  // ---- fields: steps ----
  // The class of a default field for a type (with a factory); nil for types
  // without one. The second form chooses for a field definition.
  virtual Sys::TClass GetFieldClass(TFieldType FieldType) const;
  virtual Sys::TClass GetFieldClass(TFieldDef* FieldDef) const;
  virtual void CreateFields();
  virtual void DestroyFields();
  // Binds data fields to their definitions (field numbers, type checks) and
  // lays out the calculated area.
  virtual void BindFields(bool Binding);
  // Raises "Type mismatch for field ..." when Field cannot show FieldDef.
  virtual void CheckFieldCompatibility(TField* Field, TFieldDef* FieldDef);
  void InitFieldDefs();
  void InitFieldDefsFromFields();
  // ---- calculated fields ----
  // Computes Buffer's calculated and lookup fields (dsCalcFields).
  void GetCalcFields(TRecordBuffer Buffer);
  virtual void CalculateFields(TRecordBuffer Buffer);
  void SetCalcBuffer(TRecordBuffer Buffer) noexcept { FCalcBuffer = Buffer; }
  bool HasCalcFields() const noexcept { return FCalcFieldsSize > 0 || FInternalCalcFields; }
  // ---- states ----
  void SetState(TDataSetState Value);
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value);
  void CheckCanModify() const;
  void CheckRequiredFields();
  // Runs Operation (after UpdateCursorPos) and lets ErrorEvent retry,
  // abort or fail on an EDatabaseError.
  void CheckOperation(void (TDataSet::*Operation)(), const TDataSetErrorEvent& ErrorEvent);
  void SetFound(bool Value) noexcept { FFound = Value; }

  // ---- the buffer window ----
  int BufferCount() const noexcept { return FBufferCount; }
  int ActiveRecord() const noexcept { return FActiveRecord; }
  int CurrentRecord() const noexcept { return FCurrentRecord; }
  int WindowRecordCount() const noexcept { return FRecordCount; }
  TRecordBuffer Buffers(int Index) const;
  void SetBufferCount(int Value);
  void UpdateBufferCount();
  void ClearBuffers() noexcept;
  void ActivateBuffers() noexcept;
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void SetCurrentRecord(int Index);
  void MoveBuffer(int CurIndex, int NewIndex) noexcept;
  // After a step that leaves the active record where it was (a search that
  // comes back, a re-read that keeps it), Bof and Eof as they were before
  // it, each kept while it still holds: Bof while no record lies before the
  // active one, Eof while none lies after it (the cursor asked, then
  // forgotten). A flag that was off stays as the step left it.
  void KeepEnds(bool WasBof, bool WasEof);

  // ---- event steps (virtual so descendants can hook the platform way) ----
  virtual void DoAfterCancel();
  virtual void DoAfterClose();
  virtual void DoAfterDelete();
  virtual void DoAfterEdit();
  virtual void DoAfterInsert();
  virtual void DoAfterOpen();
  virtual void DoAfterPost();
  virtual void DoAfterRefresh();
  virtual void DoAfterScroll();
  virtual void DoBeforeCancel();
  virtual void DoBeforeClose();
  virtual void DoBeforeDelete();
  virtual void DoBeforeEdit();
  virtual void DoBeforeInsert();
  virtual void DoBeforeOpen();
  virtual void DoBeforePost();
  virtual void DoBeforeRefresh();
  virtual void DoBeforeScroll();
  virtual void DoOnCalcFields();
  virtual void DoOnNewRecord();

  bool IsDestroying() const noexcept { return FDestroying; }
  void SetDefaultFields(bool Value) noexcept { FDefaultFields = Value; }

 private:
  friend class TField;
  friend class TFields;
  friend class TFieldDef;
  friend class TFieldDefs;
  friend class TDataSource;
  friend class TDataLink;

  [[noreturn]] void ClosedError() const;
  // DataEvent's own handling of deFieldChange, and the sources told.
  void FieldDataChanged(TField* Field);
  void NotifyDataSources(TDataEvent Event, intptr_t Info);
  // Every data link of every data source hears at once that Field has left
  // the fields (TDataLink::FieldRemoved), also while the controls are
  // disabled or a source is.
  void NotifyFieldRemoved(TField* Field);
  void BeginInsertAppend();
  void EndInsertAppend();
  // The descendant's step of a post, cancel, delete or new record closed
  // the data set (a notification it acted on, for example the deletion of
  // the record's source): the operation ends with the close, whose events
  // have run, and touches neither the state nor the window, which are gone.
  bool ClosedMeanwhile() const noexcept { return FState == TDataSetState::dsInactive; }
  // Append or Insert, assign Values, post; a failure cancels the new record.
  void AddRecordWith(std::initializer_list<Sys::Variant> Values, bool AppendIt);
  void SetBufListSize(int Value);
  // Every field's FreeBuffers: the edit of the record has ended.
  void FreeFieldBuffers();
  bool RecordMatches(const std::vector<TField*>& Fields, const Sys::Variant& KeyValues, TLocateOptions Options) const;
  bool LocateRecord(const Sys::String& KeyFields, const Sys::Variant& KeyValues, TLocateOptions Options,
                    bool SyncCursor);
  void AddDataSource(TDataSource* DataSource);
  void RemoveDataSource(TDataSource* DataSource);
  // Wrappers so CheckOperation can take member pointers of the hooks.
  void DoInternalPost() { InternalPost(); }
  void DoInternalEdit() { InternalEdit(); }
  void DoInternalDelete() { InternalDelete(); }

  struct TEvents {
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
        AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll,
        AfterScroll, BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
    TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;
  };

  TFields* FFields;
  TFieldDefs* FFieldDefs;
  std::vector<TDataSource*> FDataSources;
  std::vector<TCheckConstraint> FConstraints;
  std::vector<TDataSet*> FNestedDataSets;
  TDataLink* FFirstDataLink = nullptr;
  std::vector<TRecordBuffer> FBuffers;
  TRecordBuffer FCalcBuffer = nullptr;
  int FBufferCount = 0;
  int FRecordCount = 0;
  int FActiveRecord = 0;
  int FCurrentRecord = -1;
  int FBookmarkSize = 0;
  int FCalcFieldsSize = 0;
  int FDisableCount = 0;
  int FBlockReadSize = 0;
  TDataSetState FState = TDataSetState::dsInactive;
  TDataSetState FDisableState = TDataSetState::dsInactive;
  TDataEvent FEnableEvent = TDataEvent::deDataSetChange;
  TFilterOptions FFilterOptions;
  Sys::String FFilterText;
  TFilterRecordEvent FOnFilterRecord;
  TEvents FEvents;
  bool FBOF = true;
  bool FEOF = true;
  bool FModified = false;
  bool FFound = false;
  bool FFiltered = false;
  bool FDefaultFields = false;
  bool FIsUniDirectional = false;
  bool FAutoCalcFields = true;
  bool FInternalCalcFields = false;
  bool FInternalOpenComplete = false;
  bool FDestroying = false;
  bool FDroppingEdit = false;  // a close ends the pending edit (DropEdit)
  bool FObjectView = false;
  bool FQuietScroll = false;  // Locate/Lookup scan without scroll events
  // The class's TDataSetMeta::QuietStepType, taken at the open.
  const std::type_info* FQuietStepType = nullptr;

  // Next by one record when no one hears the step: the record into the
  // spare buffer and the two buffers trading places, with the state, Eof,
  // Bof and the cursor's position that MoveBy(1) leaves; False (nothing
  // done) when MoveBy must take it.
  bool StepQuietly();
};

// Inline: the providers' field reads ask it for every value.
inline const Sys::Variant* TField::DirectCell() const {
  // A field being validated reads its pending value, not the data set's.
  if (FValidating || !FDataSet) return nullptr;
  return FDataSet->FieldCell(this);
}

// ------------------------------------------------------ data sources, links

// Connects data links (controls, detail data sets) to a data set and passes
// the data set's events on to them.
class TDataSource : public TComponent {
  SYS_CLASS(TDataSource, TComponent)
 public:
  explicit TDataSource(TComponent* AOwner = nullptr);
  // Leaves the data set and detaches every link.
  ~TDataSource() override;

  TDataSet* DataSet() const noexcept { return FDataSet; }
  // "Circular datalinks are not allowed" when Value is linked to this source.
  void SetDataSet(TDataSet* Value);
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool Value);
  bool AutoEdit() const noexcept { return FAutoEdit; }
  void SetAutoEdit(bool Value) noexcept { FAutoEdit = Value; }
  TDataSetState State() const noexcept { return FState; }
  // Puts the data set into edit state when AutoEdit and browsing.
  void Edit();
  // Whether this source feeds DataSet, directly or through detail links.
  bool IsLinkedTo(const TDataSet* DataSet) const;
  int DataLinkCount() const noexcept { return static_cast<int>(FDataLinks.size()); }
  TDataLink* DataLinks(int Index) const { return FDataLinks.at(static_cast<std::size_t>(Index)); }

  const Sys::TNotifyEvent& OnStateChange() const noexcept { return FOnStateChange; }
  void SetOnStateChange(Sys::TNotifyEvent Value) { FOnStateChange = std::move(Value); }
  const TDataChangeEvent& OnDataChange() const noexcept { return FOnDataChange; }
  void SetOnDataChange(TDataChangeEvent Value) { FOnDataChange = std::move(Value); }
  const Sys::TNotifyEvent& OnUpdateData() const noexcept { return FOnUpdateData; }
  void SetOnUpdateData(Sys::TNotifyEvent Value) { FOnUpdateData = std::move(Value); }

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent Event, intptr_t Info);
  void NotifyDataLinks(TDataEvent Event, intptr_t Info);
  void NotifyLinkTypes(TDataEvent Event, intptr_t Info, bool LinkType);
  void SetState(TDataSetState Value);
  void UpdateState();
  void AddDataLink(TDataLink* DataLink);
  void RemoveDataLink(TDataLink* DataLink);

  TDataSet* FDataSet = nullptr;
  std::vector<TDataLink*> FDataLinks;
  TDataSetState FState = TDataSetState::dsInactive;
  bool FEnabled = true;
  bool FAutoEdit = true;
  Sys::TNotifyEvent FOnStateChange;
  TDataChangeEvent FOnDataChange;
  Sys::TNotifyEvent FOnUpdateData;
};

// A view of BufferCount records of a data set through a data source, told of
// every change. Controls and detail data sets derive from it and override
// the notifications.
class TDataLink : public Sys::TPersistent {
  SYS_CLASS(TDataLink, Sys::TPersistent)
 public:
  TDataLink();
  // Leaves its data source.
  ~TDataLink() override;

  TDataSource* DataSource() const noexcept { return FDataSource; }
  void SetDataSource(TDataSource* Value);
  bool DataSourceFixed() const noexcept { return FDataSourceFixed; }
  void SetDataSourceFixed(bool Value) noexcept { FDataSourceFixed = Value; }
  TDataSet* DataSet() const noexcept { return FDataSource ? FDataSource->DataSet() : nullptr; }
  bool Active() const noexcept { return FActive; }
  // The data set's active record within this link's window.
  int ActiveRecord() const { return GetActiveRecord(); }
  void SetActiveRecord(int Value) { SetActiveRecordValue(Value); }
  int BufferCount() const { return GetBufferCount(); }
  void SetBufferCount(int Value) { SetBufferCountValue(Value); }
  int RecordCount() const { return GetRecordCount(); }
  bool Bof() const { return GetBOF(); }
  bool Eof() const { return GetEOF(); }
  bool Editing() const noexcept { return FEditing; }
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool Value);
  bool VisualControl() const noexcept { return FVisualControl; }
  void SetVisualControl(bool Value) noexcept { FVisualControl = Value; }
  // Puts the data set into edit state (through the source's AutoEdit);
  // answers whether the link is editing.
  bool Edit();
  // Writes the control's pending value (UpdateData) once.
  void UpdateRecord();
  // Moves the data set Distance records.
  int MoveBy(int Distance) { return DoMoveBy(Distance); }

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  // Dispatches one data event to the notifications below; keeps the window
  // (FirstRecord) around the active record.
  virtual void DataEvent(TDataEvent Event, intptr_t Info);
  // The record set changed; the base calls RecordChanged(nil).
  virtual void DataSetChanged();
  // The data set scrolled Distance records; the base calls DataSetChanged.
  virtual void DataSetScrolled(int Distance);
  virtual void EditingChanged() {}
  virtual void FocusControl(TField** Field) { (void)Field; }
  virtual int GetActiveRecord() const;
  virtual bool GetBOF() const;
  virtual int GetBufferCount() const { return FBufferCount; }
  virtual bool GetEOF() const;
  virtual int GetRecordCount() const;
  // The fields or layout changed; the base calls DataSetChanged.
  virtual void LayoutChanged();
  // Field has left the data set's fields: it is being freed (a close that
  // frees default fields, a persistent field freed) or joins another data
  // set. Told at once, whatever the state and also while the controls are
  // disabled, so that a link holding it forgets it before anything can
  // read it; binding the new fields waits for the layout change (or the
  // activation) that follows. The base holds no field.
  virtual void FieldRemoved(TField* Field) { (void)Field; }
  virtual int DoMoveBy(int Distance);
  // The active record (Field nil) or one field changed.
  virtual void RecordChanged(TField* Field) { (void)Field; }
  virtual void SetActiveRecordValue(int Value);
  virtual void SetBufferCountValue(int Value);
  // Writes a control's pending value into its field.
  virtual void UpdateData() {}
  int FirstRecord() const noexcept { return FFirstRecord; }

 private:
  friend class TDataSet;
  friend class TDataSource;
  void SetActive(bool Value);
  void SetEditing(bool Value);
  // FirstRecord kept inside the data set's window, around its active record.
  void UpdateRange();
  // UpdateRange, the data set's buffer count, UpdateRange again.
  void FitWindow();
  void UpdateState();

  TDataSource* FDataSource = nullptr;
  TDataLink* FNext = nullptr;
  int FBufferCount = 1;
  int FFirstRecord = 0;
  bool FReadOnly = false;
  bool FActive = false;
  bool FVisualControl = false;
  bool FEditing = false;
  bool FUpdating = false;
  bool FDataSourceFixed = false;
};

// A data link through which a detail data set follows its master; the base
// of the links master/detail data sets install.
class TDetailDataLink : public TDataLink {
  SYS_CLASS(TDetailDataLink, TDataLink)
 public:
  // The detail data set this link drives; the base has none.
  virtual TDataSet* GetDetailDataSet() { return nullptr; }
  TDataSet* DetailDataSet() { return GetDetailDataSet(); }
};

}  // namespace Data
