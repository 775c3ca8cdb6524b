// The entity data set: the road by which entities and mapped plain objects
// reach data-aware controls. TEntityDataSet shows the elements of a
// collection a context query returned (SourceCollection), or one entity or
// mapped object (SourceEntity, SourceObject), as the records of a virtual
// data set: one field per attribute of the source's meta type, one record
// per element. It keeps no values: reading a record reads the element's
// attributes or mapped members, setting a field writes the value back into
// the element, and posting, deleting and cancelling go to the data context
// (attach, save, delete, cancel) and to the source collection, as the two
// options and the OnPost and OnDelete events decide.
//
// Its record store, TEntityData, lays the fields out from the meta type
// (the field table, EntityFieldLayout) and shares the elements' large
// objects instead of copying them: a blob, memo or XML slot of a record
// buffer holds the element's own blob object, which the buffer never owns.
// Heap strings (codes 2 and 4) are the buffer's own and released with it.
//
// Beside them: TXMLField (the field class of XML values, field type 101),
// TEntityFieldTypeMap (store code 41 <-> field type 101), the data set's
// service and options. The sources: the component here (.cpp), the field
// table, the XML field and the options in .Fields.cpp, the value transfer
// between record buffers and elements in .Values.cpp. Assertions name the
// source "Ferrin.EntityDataSet".
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Data.DB.Fields.h"
#include "Ferrin.Common.DataSet.h"
#include "Ferrin.Context.Collections.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Types.h"
#include "Ferrin.VirtualDataSet.h"
#include "Sys.Classes.h"
#include "Sys.Variants.h"

namespace Sys {
class IXMLDocument;
}  // namespace Sys

namespace Ferrin {

class TMetaAttribute;
class TMetaType;
class TCachedItem;
class TDataContext;
class TEntity;
class TCustomEntityDataSet;
class ICompiledExpressionStatement;
class TFRValue;

namespace EntityDataSetMsg {
inline constexpr const char16_t* SNoSource = u"None of source collection, source entity or source object is specified";
inline constexpr const char16_t* SNotEnumerable = u"The source collection must support the IEntityEnumerable interface";
inline constexpr const char16_t* SNotEntity = u"Source object is of type %s and is not a TEntity descendant";
inline constexpr const char16_t* SUnsupportedDataType = u"Unsupported data type for the %s field: %s";
inline constexpr const char16_t* SCannotAssign = u"Can not assign %s to %s";
inline constexpr const char16_t* SCannotCast = u"Cannot cast %s to %s";
inline constexpr const char16_t* SExpressionReadOnly = u"An expression field is always read-only\r\n\r\nField: %s";
inline constexpr const char16_t* SNoMetaEntity = u"Can not find meta entity information for the %s class";
inline constexpr const char16_t* SNoContext =
    u"The data set has no data context: set Context, or use a source that belongs to one";
inline constexpr const char16_t* SSingleSourceInsert =
    u"A data set over a single source entity or object cannot insert records";
inline constexpr const char16_t* SElementFreed =
    u"The element of the record being edited or inserted has been freed by its data context; the edit can only be "
    u"cancelled";
inline constexpr const char16_t* SDeletedCantBeModified = u"The deleted entity can't be modified";
inline constexpr const char16_t* SNotNotifiable = u"Collection is not Notifiable";
inline constexpr const char16_t* SInvalidExpression = u"Invalid expression for the field %s";
inline constexpr const char16_t* SInvalidMasterField = u"Invalid Master field name: %s";
inline constexpr const char16_t* SInvalidDetailField = u"Invalid Detail field name: %s";
}  // namespace EntityDataSetMsg

// ------------------------------------------------------------ field table

// The store code of XML values, added to the record store's codes; its
// slot is a blob reference like codes 31 to 33.
inline constexpr StoreDataType sdtXml = 41;

// How one attribute is laid out as a field: the store code and the
// declared length (0 for codes without one). An unspecified length counts
// as 20; text of 256 characters or more goes to the string heap, and text
// of 65,535 or more is held at 65,534 (wide: 65,533).
struct TEntityFieldLayout {
  StoreDataType DataType = sdtUnknown;
  uint16_t Length = 0;
};
// The layout of a data type with length Length; sdtUnknown for a data type
// without a row (0 Unknown, 29 Variant and above).
TEntityFieldLayout EntityFieldLayout(DataTypeCode DataType, int32_t Length);
// Fills Desc (name, code, length, and the size StoreClass gives) for
// Attribute; a data type without a row raises EEntityComponentException
// "Unsupported data type for the %s field: %s" with Raiser's class header.
void DescribeEntityField(TFieldDesc* Desc, TMetaAttribute* Attribute, TDataClass StoreClass, Sys::TClass Raiser);

// ---------------------------------------------------------- value transfer

// The two directions between an element (an entity or a mapped plain
// object) and the values a record buffer holds. Large objects (Memo,
// AnsiMemo, WideMemo, Blob, Xml) travel as the element's own blob object:
// a by-reference Variant carrying the TBlob (Null when the element holds
// none or a null one), never a copy.
namespace EntityValues {

// The nullable-string and nullable-bytes flags of the context's options
// (both False without a context): the boxes that carry plain members.
struct TBoxOptions {
  bool AllowNullableString = false;
  bool AllowNullableBytes = false;
};
TBoxOptions BoxOptionsOf(TDataContext* Context);

bool IsLobDataType(DataTypeCode DataType) noexcept;
// The blob object a by-reference Variant carries; nil for Null or Empty.
TBlob* BlobOfVariant(const Sys::Variant& Value);

// The value of Attribute of Obj: for an entity through the attribute's
// storage and updater, for a plain object through its mapped member
// (EEntityComponentException "Can not find meta entity information for
// the %s class" when the class is not mapped). Null for a null value.
Sys::Variant Read(Sys::TObject* Obj, TMetaAttribute* Attribute, const TBoxOptions& Options, Sys::TClass Raiser);
// Writes Value (Null clears) into attribute AttributeIndex of Obj's own
// meta type, through the attribute's checks ("Value is too long"), or into
// the plain object's mapped member of that position.
void Write(Sys::TObject* Obj, int AttributeIndex, const Sys::Variant& Value, const TBoxOptions& Options,
           Sys::TClass Raiser);
// The blob object of a large-object attribute of Obj; Create attaches a
// new empty one when the element holds none (nil otherwise). The element
// keeps owning it.
TBlob* LobOf(Sys::TObject* Obj, TMetaAttribute* Attribute, bool Create, Sys::TClass Raiser);
// The plain object's class must be mapped; its meta type.
TMetaType* ObjectMetaType(Sys::TObject* Obj, Sys::TClass Raiser);

// The typed reads: an entity attribute whose data type and field code hold
// the same value in the same form (Integer in code sdtInteger, Int64 in
// sdtInt64, Double in sdtFloat, String in in-place text) declares one, and
// its value reaches the record buffer without a Variant. trNone: the
// Variant road.
enum class TTypedRead : uint8_t { trNone, trInteger, trInt64, trDouble, trText };
TTypedRead TypedReadOf(DataTypeCode DataType, StoreDataType FieldType) noexcept;

}  // namespace EntityValues

// ------------------------------------------------------------- XML field

// A blob field of the field type 101, whose value is XML text.
class TXMLField : public Data::TBlobField {
  SYS_CLASS_FACTORY(TXMLField, Data::TBlobField)
 public:
  TXMLField();
  // Always 101, whatever is passed.
  void SetFieldType(Data::TFieldType Value) override;
  // Writing any blob type sets ftBlob as the blob kind and 101 again.
  void SetBlobType(Data::TFieldType Value) override;
  // Nil for a null field; else a new document holding the field's text.
  Sys::Ref<Sys::IXMLDocument> AsXML() const;
  // Nil clears the field; a document stores its XML text.
  void SetAsXML(const Sys::Ref<Sys::IXMLDocument>& Value);

 protected:
  // "(Xml)" for a null field, "(XML)" otherwise.
  Sys::String GetClassDesc() const override;
  Data::TFieldType GetBlobType() const override { return Data::TFieldType::ftBlob; }
  // The string value.
  Sys::Variant GetAsVariant() const override;
};

// Store code 41 <-> field type 101; every other code as TFieldTypeMap.
class TEntityFieldTypeMap : public TFieldTypeMap {
 public:
  Data::TFieldType GetFieldType(StoreDataType DataType) const override;
  int32_t GetDataType(Data::TFieldType FieldType, StoreDataType SubDataType) const override;
  static const TEntityFieldTypeMap* Instance();
};

// ---------------------------------------------------------------- options

class TEntityDataSetOptions : public Sys::TPersistent {
  SYS_CLASS(TEntityDataSetOptions, Sys::TPersistent)
 public:
  explicit TEntityDataSetOptions(TCustomEntityDataSet* AOwner) : FOwner(AOwner) {}

  TCustomEntityDataSet* Owner() const noexcept { return FOwner; }
  // True: each posted change is saved to the database at once; False: it
  // stays in the context until the application submits it.
  bool SaveOnPost() const noexcept { return FSaveOnPost; }
  void SetSaveOnPost(bool Value) noexcept { FSaveOnPost = Value; }
  // True: a field is written into the element when it changes; False: the
  // post writes the fields changed in the edit or insert.
  bool SyncFieldValues() const noexcept { return FSyncFieldValues; }
  void SetSyncFieldValues(bool Value) noexcept { FSyncFieldValues = Value; }

 protected:
  // Copies both options into another TEntityDataSetOptions; any other
  // destination is the platform's assignment error.
  void AssignTo(Sys::TPersistent* Dest) override;

 private:
  TCustomEntityDataSet* FOwner;
  bool FSaveOnPost = true;
  bool FSyncFieldValues = true;
};

// ------------------------------------------------------ field expressions
// (computed read-only fields, Ferrin.EntityDataSet.Expressions.cpp)

// One computed field: a name and an expression text over the data set's
// meta type (or an expression object, compiled when added, whose text is
// empty). The compiled statement is kept until a close that is not the
// data set's own rebuild.
class TFieldExpression : public Sys::TPersistent {
  SYS_CLASS(TFieldExpression, Sys::TPersistent)
 public:
  TFieldExpression();
  ~TFieldExpression() override;
  TFieldExpression(const TFieldExpression&) = delete;
  TFieldExpression& operator=(const TFieldExpression&) = delete;
  const Sys::String& FieldName() const noexcept { return FFieldName; }
  void SetFieldName(const Sys::String& Value) { FFieldName = Value; }
  const Sys::String& Expression() const noexcept { return FExpression; }
  void SetExpression(const Sys::String& Value) { FExpression = Value; }
  bool StrictReferences() const noexcept { return FStrictReferences; }
  void SetStrictReferences(bool Value) noexcept { FStrictReferences = Value; }
  const Sys::Ref<ICompiledExpressionStatement>& CompiledExpression() const noexcept { return FCompiledExpression; }
  void SetCompiledExpression(const Sys::Ref<ICompiledExpressionStatement>& Value);
  Sys::String DisplayName() const { return FFieldName; }
  // Copies FieldName, StrictReferences and Expression (not the compiled
  // statement) from another TFieldExpression; "Can not assign %s to %s"
  // for anything else.
  void Assign(Sys::TPersistent* Source) override;

 private:
  Sys::String FFieldName;
  Sys::String FExpression;
  Sys::Ref<ICompiledExpressionStatement> FCompiledExpression;
  bool FStrictReferences = false;
};

// The owning list of a data set's field expressions; a bad index raises
// EListError "List index out of bounds (%d)".
class TFieldExpressions : public Sys::TPersistent {
  SYS_CLASS(TFieldExpressions, Sys::TPersistent)
 public:
  TFieldExpressions() = default;
  ~TFieldExpressions() override;
  TFieldExpressions(const TFieldExpressions&) = delete;
  TFieldExpressions& operator=(const TFieldExpressions&) = delete;

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TFieldExpression* Items(int Index) const;
  TFieldExpression* Add();
  void Delete(int Index);
  void Clear();
  // The items of another TFieldExpressions copied (each as its Assign).
  void Assign(Sys::TPersistent* Source) override;

 private:
  std::vector<TFieldExpression*> FItems;
};

// ------------------------------------------------------------- the store

// The record store of an entity data set: its fields come from the meta
// type of the owner's source, its large-object slots share the elements'
// blob objects, and bookmarks remember the element as well as the number.
class TEntityData : public TCustomVirtualDataSetData {
  SYS_CLASS(TEntityData, TCustomVirtualDataSetData)
 public:
  TEntityData() = default;

  // Code 41 is a reference slot.
  static int32_t GetBufferSize(TDataClass Self, StoreDataType DataType, int32_t DataLen);
  // Codes 31 to 33 and 41.
  static bool IsBlobDataType(TDataClass Self, StoreDataType DataType);

  TCustomEntityDataSet* EntityOwner() const;

  // The store write, then (unless the field is calculated or read-only)
  // the value goes into the current element. When the element refuses it
  // ("Value is too long"), the buffer gets its previous value back before
  // the error passes on, so buffer, element and database still agree.
  void PutField(const TFieldDesc* Field, void* RecBuf, const void* ValuePtr, uint16_t ValueLen, bool NeedConvert,
                bool IsDatabaseValue) override;
  // Blob and XML slots receive the element's blob object a by-reference
  // Variant carries (Null: none, and the field is null); every other code
  // is the store's.
  void PutFieldAsVariant(const TFieldDesc* Field, void* RecBuf, const Sys::Variant& Value,
                         bool IsDatabaseValue = false) override;
  // Heap codes: the store's empty reference. Blob and XML codes: an empty
  // slot, which reading a record fills with its element's blob object and
  // an insert with the pending new element's.
  void CreateComplexField(void* RecBuf, TFieldDesc* Field) override;
  // One more reference to each heap string; blob slots are the elements',
  // never counted.
  void AddRefComplexFields(void* RecBuf, bool CreateBlob) override;
  // A heap string is released; a blob slot is only emptied.
  void FreeComplexField(void* RecBuf, TFieldDesc* Field) override;
  // The slot of Field in RecBuf from Attribute of Obj: a heap string gets
  // the attribute's text, a blob slot the element's blob object (made when
  // Alloc and missing).
  void UpdateComplexField(void* RecBuf, TFieldDesc* Field, Sys::TObject* Obj, TMetaAttribute* Attribute, bool Alloc);

  // The refresh of the memory data set: the source collection is read
  // again and the cursor stays on its element (else the first record).
  void Reopen() override;

  // The element of the record goes into Item while the owner's cursor is
  // open (the records its opening reads too), outside insert state.
  void GetBookmark(TRecBookmark* Bookmark) override;
  // The element's position in the current collection, or record 1 when
  // it is no longer there.
  void SetToBookmark(TRecBookmark* Bookmark) override;
  bool BookmarkValid(const TRecBookmark* Bookmark) override;

 protected:
  // One descriptor per attribute of the owner's meta type.
  void InternalInitFields() override;
  // Reading a record: an entity's attribute whose field has a typed read
  // (TypedReadOf) goes straight from the attribute's storage into the
  // buffer, with the same value and null flag the Variant road gives; every
  // other field, and every field of a plain object, takes the owner's
  // Variant read.
  void ReadRecord(void* RecBuf, int32_t RecNo) override;

  // ---- field expressions (Ferrin.EntityDataSet.Expressions.cpp) ----
 public:
  TFieldExpressions* FieldExpressions() const noexcept { return FFieldExpressions.get(); }
  TFieldExpression* AddExpression(const Sys::String& FieldName, const Sys::String& SourceExpression,
                                  bool StrictReferences, const Sys::Ref<ICompiledExpressionStatement>& Expression);
  void DeleteExpression(int Index);
  // All items deleted, the expressions uninitialized.
  void ClearExpressions();
  int ExpressionCount() const noexcept { return FFieldExpressions->Count(); }
  Sys::String ExpressionNames(int Index) const { return FFieldExpressions->Items(Index)->FieldName(); }
  Sys::Ref<ICompiledExpressionStatement> Expressions(int Index) const;
  bool ExpressionsInitialized() const noexcept { return FFieldExpressionsInitialized; }
  // The value of item Index for Entity; it belongs to the statement.
  TFRValue* GetExpressionValue(Sys::TObject* Entity, int Index, bool ForceRecalculate);
  // Compiles the items still without a statement ("Invalid expression for
  // the field %s" for one without text either).
  void CompileExpressions(TMetaType* MetaType);
  // A close that is not a rebuild: statements of text items dropped, items
  // given as expression objects deleted.
  void ResetExpressions();
  // Stores every expression field of RecBuf anew from Obj.
  void StoreExpressionValues(void* RecBuf, Sys::TObject* Obj);

 private:
  // One read-only descriptor per field expression, after the attributes.
  void AddExpressionFieldDescs();

  std::unique_ptr<TFieldExpressions> FFieldExpressions = std::make_unique<TFieldExpressions>();
  bool FFieldExpressionsInitialized = false;

 private:
  // The typed read each attribute field declares, by field position.
  std::vector<EntityValues::TTypedRead> FTypedReads;
  // The class of the last element read that was an entity.
  Sys::TClass FEntityClass = nullptr;
  // Writes Attribute of Entity into Field's slot by its typed read; False
  // leaves the slot untouched for the Variant road (a value the typed read
  // does not carry as it is, such as text beyond ASCII or empty text).
  bool ReadTyped(const TFieldDesc* Field, EntityValues::TTypedRead Read, TEntity* Entity,
                 TMetaAttribute* Attribute, void* RecBuf);
};

// --------------------------------------------------------------- data set

enum class TDataSetAction : uint8_t { daInsert, daEdit, daDelete };
enum class TApplyAction : uint8_t { aaSave, aaUpdateCollection };
using TApplyActions = Sys::TSet<TApplyAction, 2>;
// Called before a post (daInsert, daEdit) or a delete; the handler may
// take actions out: without aaSave the context is left alone, without
// aaUpdateCollection the collections.
using TOnModifyEvent = Sys::TMethod<void(Sys::TObject* Sender, Sys::TObject* Entity, TDataSetAction DataSetAction,
                                         TApplyActions& ApplyActions)>;

// The entity data set without its source properties. Sources: a
// collection (IObjectEnumerable) or one object; the context attaches,
// saves, deletes and cancels the elements.
class TCustomEntityDataSet : public TFRCustomVirtualDataSet {
  SYS_CLASS(TCustomEntityDataSet, TFRCustomVirtualDataSet)
 public:
  explicit TCustomEntityDataSet(Sys::TComponent* AOwner = nullptr);
  void AfterConstruction() override;
  // Closes and forgets the source; frees the options.
  void BeforeDestruction() override;
  ~TCustomEntityDataSet() override;

  // The source's meta type ("None of source collection, source entity or
  // source object is specified" without a source).
  TMetaType* MetaType();
  // The element of the record shown ("Cannot perform this operation on a
  // closed dataset" while closed): the pending new element in insert
  // state, the element being edited in edit state, else the element the
  // record was read from, whatever the collection did since (nil when it
  // has left the collection, or there is no record).
  Sys::TObject* CurrentObject();
  TEntity* CurrentEntity();
  // CurrentObject when it is a T ("Cannot cast %s to %s" otherwise).
  template <class T>
  T* CurrentObjectAs() {
    Sys::TObject* obj = CurrentObject();
    if (!obj) return nullptr;
    if (!obj->InheritsFrom(T::StaticClass())) RaiseCannotCast(obj, T::StaticClass());
    return static_cast<T*>(obj);
  }
  // The element of record RecNo (counted from 1); in insert state the
  // pending new element, made when missing. (The record store's reads of
  // the other records in insert state, which fill the window around the
  // new record, read their elements: TEntityData::ReadRecord.)
  Sys::TObject* ObjectAtRecord(int RecNo);

  TDataContext* Context() { return GetContext(); }
  void SetContextProperty(TDataContext* Value) { SetContext(Value); }
  TEntityDataSetOptions* Options() const noexcept { return FOptions; }
  // Copies the two options.
  void SetOptions(TEntityDataSetOptions* Value) { FOptions->Assign(Value); }
  TOnModifyEvent OnPost;
  TOnModifyEvent OnDelete;

  // Another entity data set's context (the source stays); "Can not assign
  // %s to %s" for anything else.
  void Assign(Sys::TPersistent* Source) override;
  // Reads the source again: the collection's rows, or the single object's
  // row through the context.
  void Reload();

  // The filter text is a condition over the meta type's members in the
  // library's expression syntax ("EName = 'JAMES'"); while Filtered, the
  // records are the source collection's filtered view (its Where by the
  // compiled condition). A query's view reads the rows that satisfy it from
  // the database again when it is read anew, so an element appended to the
  // source and not yet saved is not in it after a reload. Every opening
  // (a new source, a close and an open, a new context) builds the view
  // anew while a filter is in force.
  void SetFiltered(bool Value) override;
  void SetFilterText(const Sys::String& Value) override;

 protected:
  // The collection is filtered in place of the record store.
  void ActivateFilters() override;
  void DeactivateFilters() override;
  void SetFilterData(const Sys::String& Text, Data::TFilterOptions Options) override;

 public:

  // In edit state the stream's slot first shows the element's own blob
  // object again (FollowElementLobs), and one that may write follows a
  // settle of the element (FollowSettle), as a field's write does.
  Sys::TStream* CreateBlobStream(Data::TField* Field, Data::TBlobStreamMode Mode) override;

  // The two directions of the value transfer for one field.
  void GetObjectFieldValue(TFieldDesc* Field, Sys::TObject* Obj, Sys::Variant& Value);
  void SetObjectFieldValue(Sys::TObject* Obj, Data::TField* Field);

  // ---- field expressions (Ferrin.EntityDataSet.Expressions.cpp) ----
  // Named by the text itself; compiled at once when the data set is open
  // with its expressions compiled, else on opening. An open data set
  // rebuilds its fields.
  TFieldExpression* AddFieldExpression(const Sys::String& Expression, bool StrictReferences = false);
  TFieldExpression* AddFieldExpression(const Sys::String& FieldName, const Sys::String& Expression,
                                       bool StrictReferences = false);
  // Named by the expression's readable text; compiled at once. Such a
  // field does not survive a close.
  TFieldExpression* AddFieldExpression(const TExpression& Expression, bool StrictReferences = false);
  TFieldExpression* AddFieldExpression(const Sys::String& FieldName, const TExpression& Expression,
                                       bool StrictReferences = false);
  void DeleteFieldExpression(int Index);
  // A name that no field has does nothing.
  void DeleteFieldExpression(const Sys::String& FieldName);
  void ClearFieldExpressions();
  TFieldExpressions* FieldExpressions() const;

  // ---- master/detail (Ferrin.EntityDataSet.Expressions.cpp) ----
  // The master/detail condition in force ("Deptno=20 and Ename='O''NEIL'");
  // empty without a link or an open master.
  const Sys::String& MDExpression() const noexcept { return FMDExpression; }
  // MasterFields from the reference's link attributes, DetailFields from
  // its opposite link's (each joined with ";").
  void SetMasterReference(const Sys::Ref<IMetaExpression>& Value);

 protected:
  friend class TEntityData;

  // ---- the virtual data set's requests ----
  void ReadRecordCount(int& Count) override;
  void ReadFieldValue(TFieldDesc* Field, int RecNo, Sys::Variant& Value) override;
  void PostInsert(int& RecNo) override;
  void PostUpdate(int& RecNo) override;
  void PostDelete(int RecNo) override;
  void PostCancel(int RecNo) override;
  // Puts RecNo on the element whose edit PostCancel gave up (where its
  // collection moved it during the edit); a cancelled insert keeps it.
  void RecordAfterCancel(int& RecNo) override;

  // ---- sources ----
  // After a source property changed; nothing here.
  virtual void SourceChanged() {}
  virtual TDataContext* GetContext() { return FContext; }
  // Closes and forgets the source, then keeps Value.
  virtual void SetContext(TDataContext* Value);
  virtual Sys::Ref<IObjectEnumerable<Sys::TObject>> GetSourceCollection() { return FSourceCollection; }
  void SetSourceCollectionImpl(const Sys::Ref<Sys::IInterface>& Value);
  void SetSourceObjectImpl(Sys::TObject* Value);
  // "None of source collection, source entity or source object is
  // specified" without a source.
  void CheckSource() const;
  // The context, or EEntityComponentException when none is set nor derived.
  TDataContext* RequireContext();
  // The filtered collection when a filter is in force, else the source.
  IObjectEnumerable<Sys::TObject>* CurrentCollection() const;
  // Puts RecNo, the record where an edit of Obj began, on Obj at the end of
  // the edit (post or cancel): its collection may have moved it meanwhile
  // (a re-read, the application), and the changes a collection sends during
  // an edit leave the record where the edit began. When Obj has left the
  // collection RecNo stays within the records.
  void FollowEditedElement(Sys::TObject* Obj, int& RecNo);

  // ---- data set overrides ----
  // A single source entity or object is the one record: it cannot insert.
  bool GetCanInsert() const override;
  // Insert and Append over a single source refuse before anything changes
  // (EEntityComponentException "A data set over a single source entity or
  // object cannot insert records").
  void CheckCanInsert() override;
  void CreateRecordSet() override;
  TDataSetServiceClass GetDataSetServiceClass() const override;
  TFieldTypeMapClass GetFieldTypeMapClass() const override;
  void InternalOpen() override;
  void InternalClose() override;
  // Refused once the context let the element of the edit or insert go
  // (CheckEditElementLive), or deleted it (CheckEditElementNotDeleted),
  // before the store looks for its record. The store reads the blob slots:
  // they show the element's blob objects again first (FollowElementLobs).
  void InternalPost() override;
  // Makes the pending new element (the context's CreateEntity), before the
  // new record's buffers change.
  void DoBeforeInsert() override;
  // The new record's blob slots show the pending element's blob objects.
  void InternalInsert() override;
  // The element being edited is remembered: a filtered view may let it go
  // while its fields change, and it stays the current record until the
  // post. So is how a cancel undoes the edit (KeepCancelBase). It is
  // the element the active record shows: when that one has left the
  // collection since the record was read, the window is read again and
  // the edit refused ("Record not found"), so that no typed value reaches
  // another element. An element its context holds as deleted (its
  // deletion pending or stored) is refused before anything changes
  // (EEntityComponentException "The deleted entity can't be modified"),
  // whatever its mapping style: an entity would refuse only its first
  // field, and a plain object would take the values and its save would
  // store the delete.
  void InternalEdit() override;
  // The record's own element is deleted, or none ("Record not found", as
  // for an edit).
  void InternalDelete() override;
  // A close in edit or insert state ends the edit as Cancel does (PostCancel:
  // the element gets its values and modified flags back, a pending new
  // element goes), unless the source has gone (CloseWithoutSource): its
  // elements are then no longer the data set's to touch.
  void DropEdit() override;
  void DataEvent(Data::TDataEvent Event, intptr_t Info) override;
  // Reads the master's link values into the master/detail condition and
  // applies the full filter when it changed. True only then: a master
  // change that keeps the condition (its window read again, another
  // attribute changed) leaves the detail on its record, with its edit or
  // insert open.
  // A detail with an edit or insert open reads nothing and answers False:
  // its master showed another record without a move of its own (a change
  // made elsewhere reached the master's collection; a move of the master
  // posts the detail first), and the detail's edit is not the master's to
  // post. It follows its master once the edit ends (FollowMasterAfterEdit).
  bool UpdateLocalMDLinks(Data::TField* Field) override;
  // The condition of a detail whose master is closed or has no record:
  // "False", no records.
  void NoMasterRecordCondition(Sys::String& Text, TExpression& Condition);
  void DoAfterPost() override;
  void DoAfterCancel() override;
  // The master change an edit put off, once the data set browses again.
  void FollowMasterAfterEdit();

  Sys::TObject* FSourceObject = nullptr;
  TDataContext* FContext = nullptr;
  Sys::Ref<IObjectEnumerable<Sys::TObject>> FSourceCollection;
  Sys::Ref<IObjectEnumerable<Sys::TObject>> FFilteredCollection;
  Sys::Ref<ICompiledExpressionStatement> FFullFilter;
  Sys::TObject* FNewEntity = nullptr;
  Sys::TObject* FEditObject = nullptr;
  // The record number of FEditObject when its edit began.
  int FEditRecNo = 0;
  // The element whose edit PostCancel has just given up, for
  // RecordAfterCancel; nil after an insert.
  Sys::TObject* FCancelledEdit = nullptr;
  // Whether a cancel of FEditObject's edit goes through the context; when
  // not, the values of its attributes when the edit began (a large
  // object's as its content) and, for an entity, their modified flags.
  bool FCancelThroughContext = false;
  std::vector<Sys::Variant> FEditValues;
  std::vector<bool> FEditModified;
  // The item of the context that held FEditObject when that choice was
  // made (nil: none did) and the item's settle count then.
  TCachedItem* FEditItem = nullptr;
  uint8_t FEditSettles = 0;
  // Whether the context has settled FEditObject since the edit began.
  bool FEditSettled = false;
  TEntityDataSetOptions* FOptions = nullptr;
  // The master/detail condition as text, and the same condition over the
  // master's typed values, which the full filter compiles.
  Sys::String FMDExpression;
  TExpression FMDCondition;
  // True while the data set closes itself to rebuild its fields.
  bool FInternalClose = false;
  // The master showed another record while an edit or insert was open.
  bool FMasterChangedInEdit = false;

 private:
  void ClearSources();
  // The field of the record store's descriptor (by name), nil when none.
  Data::TField* FieldOfDesc(const TFieldDesc* Field) const;
  // Writes the field of Desc in the active buffer into Obj; a blob slot
  // then takes the element's new blob object.
  void WriteFieldIntoObject(Sys::TObject* Obj, TFieldDesc* Desc, void* RecBuf);
  // With SyncFieldValues False: the fields changed in this edit or insert.
  void WriteChangedFields(Sys::TObject* Obj);
  void MarkChanged(const TFieldDesc* Field);
  TApplyActions AskActions(const TOnModifyEvent& Event, Sys::TObject* Obj, TDataSetAction Action);
  bool IsMapped();
  // The element being edited when the current collection (filtered or
  // not) let it go meanwhile.
  bool EditObjectDropped();
  // The element the active record shows, which the fields write into: the
  // element being edited, the pending new one, else the shown record's
  // (ShownObject); never taken from the store's cursor, which a data link
  // filling its window moves.
  Sys::TObject* ActiveObject();
  // The element the active record was read from (its bookmark's), while it
  // is still in the current collection: a collection read again or changed
  // without the data set moves the elements under a shown record, whose
  // record number then names another one. Nil without a record or when it
  // has left the collection.
  Sys::TObject* ShownObject();
  // Whether the context holding Obj has settled it since this edit or
  // insert wrote into it: it holds Obj as deleted (a rejected new element),
  // or an entity with nothing pending (a reject, or a submit). A cancel
  // then has nothing left to undo, and the context's own cancel would
  // refuse a deleted element.
  bool SettledByContext(Sys::TObject* Obj);
  // The element of record RecNo in the current collection (nil past its
  // ends), whatever the state.
  Sys::TObject* ElementAtRecord(int RecNo);
  // Whether the context's cancel of Obj undoes exactly an edit that starts
  // now: the context holds Obj, of a mapped type, with nothing pending (a
  // plain object's members equal to its row, as the context's own change
  // detection compares them). Otherwise its cancel would discard more than
  // the edit (a new element with its whole insert, changes posted earlier
  // and not yet saved), or there is nothing to cancel through.
  bool ContextCancelUndoesEdit(Sys::TObject* Obj);
  // The item of the data set's context that holds Obj; nil when it holds
  // none.
  TCachedItem* HeldItem(Sys::TObject* Obj);
  // Chooses how a cancel undoes the edit of Obj from now on: through the
  // context, or with the values Obj has now (KeepEditValues); notes the
  // settle count of the item that holds Obj.
  void KeepCancelBase(Sys::TObject* Obj);
  // Whether the context has settled Obj, the element being edited (stored
  // or undone its change, read its row again), since KeepCancelBase: what
  // the element held before was replaced, and a cancel has nothing of it
  // to undo. Decided by the item's settle count, not by its state, which
  // a look-up or a query may change without settling anything (a plain
  // object with unsaved changes is marked modified).
  bool SettledSinceCancelBase(Sys::TObject* Obj);
  // Before the edit writes into its element: after a settle, the cancel's
  // base is taken anew (KeepCancelBase), so that a cancel undoes the
  // writes since then and nothing the settle put there.
  void FollowSettle();
  // The blob slots of the edit buffer show the element's blob objects
  // again: a settle reads the row's large objects into new ones and frees
  // those the slots showed.
  void FollowElementLobs();
  // Keeps Obj's attribute values (FEditValues, FEditModified).
  void KeepEditValues(Sys::TObject* Obj);
  // Gives Obj back the kept values of the attributes this edit changed.
  void RestoreEditValues(Sys::TObject* Obj);
  // Whether the compiled full filter holds for Obj.
  bool PassesFullFilter(Sys::TObject* Obj);
  // Builds the filtered collection from Filter while Filtered; the cursor
  // goes to the first record.
  void ApplyFullFilter();
  // Compiles the full filter and makes the source's filtered view from it
  // (nil without a filter or a collection source).
  void BuildFilteredCollection();
  // The full filter: the master/detail condition and the filter text.
  Sys::Ref<ICompiledExpressionStatement> CompileFullFilter();
  // Closes, lays the fields out again and reopens on the same record.
  void RebuildFields();
  // Between the close and the opening of a rebuild, with persistent
  // fields: the descriptors after those that keep their place get field
  // objects, and a field whose descriptor is gone is freed.
  void FollowPersistentFields();
  // The blob slots of the active buffer take Obj's blob objects, made
  // where Obj holds none, so that a blob stream has one to write into.
  void AttachBlobSlots(Sys::TObject* Obj);
  // Lets the pending new element go: freed unless a context holds it.
  void DisposeNewEntity();
  // The base has put the cursor on the active record's element (by its
  // bookmark) for an edit or a delete. When that element has left the
  // collection since the record was read (the collection was read again
  // without it), the cursor stands on another one, which the step must not
  // reach: a browsing data set reads its window again, and "Record not
  // found" is raised.
  void CheckCursorElement();
  // The element Buffer's record was read from, by its bookmark: compared,
  // never read (it may be gone). Nil for a record read in insert state.
  Sys::TObject* BookmarkObject(Data::TRecordBuffer Buffer) const;
  // Closes because the source has gone (its collection closed, its entity
  // deleted or destroyed): a pending edit is dropped without giving the
  // elements anything back, which may be freed already (a context's end
  // frees its entities before its collections close).
  void CloseWithoutSource();
  // The position of Obj in the current collection + 1, else 1 (0 without
  // records).
  int RecordOfObject(Sys::TObject* Obj);
  void SubscribeNotifications();
  void UnsubscribeNotifications();
  void EntityEvent(Sys::TObject* Sender, TEntityEvent Event);
  // Over a collection of a context: from the opening, and anew at every
  // load of the collection, the data set hears the entity events of the
  // source's meta type, so that an element the context lets go (and may
  // free) is no longer named by a record's bookmark nor held by an edit or
  // an insert.
  void WatchElements();
  // Refuses a post once the element of the edit or insert is gone
  // (EEntityComponentException, SElementFreed).
  void CheckEditElementLive() const;
  // Whether the context holds Obj as deleted (its deletion pending or
  // stored).
  bool DeletedInContext(Sys::TObject* Obj);
  // Refuses a post of an edit or an insert whose element the context holds
  // as deleted, however it came to (another data set's or the
  // application's delete, pending or stored; an insert's element, attached
  // by a refused post, rejected or cancelled), SaveOnPost on or off: the
  // post would store the delete, or nothing while reporting success
  // (EEntityComponentException "The deleted entity can't be modified").
  void CheckEditElementNotDeleted();
  void CollectionEvent(Sys::TObject* Sender, TCollectionEvent Event);
  void SetNotifiedCollection(IObjectEnumerable<Sys::TObject>* Collection);
  [[noreturn]] void RaiseCannotCast(Sys::TObject* Obj, Sys::TClass Target) const;

  TEntityEventSubscription FEntityEvents{TEntityEventProc(this, &TCustomEntityDataSet::EntityEvent)};
  // The context and meta type the entity events were subscribed with.
  TDataContext* FEventContext = nullptr;
  TMetaType* FEventMetaType = nullptr;
  // The collection whose notifier the data set is registered with.
  Sys::Ref<INotifiableCollection> FNotifiedCollection;
  // Fields set since the edit or insert began (by field number - 1).
  std::vector<bool> FChangedFields;
  // Above 0 while the data set changes the collections itself (or handles
  // one of their events): their notifications are its own doing.
  int FOwnChanges = 0;
  // True while CloseWithoutSource closes.
  bool FSourceGone = false;
  // True when the context let the element of the edit or insert go (its
  // cached item ended: the cache cleared, the context freed, the entity
  // detached or freed): the element may be freed, so the data set never
  // touches it again, a post is refused and a cancel or close only ends
  // the edit.
  bool FEditFreed = false;
  struct TOwnChange {
    explicit TOwnChange(TCustomEntityDataSet* D) noexcept : DataSet(D) { ++DataSet->FOwnChanges; }
    ~TOwnChange() { --DataSet->FOwnChanges; }
    TOwnChange(const TOwnChange&) = delete;
    TOwnChange& operator=(const TOwnChange&) = delete;
    TCustomEntityDataSet* DataSet;
  };
};

// The entity data set with its source properties public.
class TEntityDataSet : public TCustomEntityDataSet {
  SYS_CLASS(TEntityDataSet, TCustomEntityDataSet)
 public:
  using inherited::inherited;

  // Assigning the collection held already changes nothing; another one
  // closes the data set and replaces the source. It must be an
  // IObjectEnumerable ("The source collection must support the
  // IEntityEnumerable interface").
  Sys::Ref<IObjectEnumerable<Sys::TObject>> SourceCollection() { return GetSourceCollection(); }
  void SetSourceCollection(const Sys::Ref<Sys::IInterface>& Value) { SetSourceCollectionImpl(Value); }
  // An entity, or a plain object of a mapped class ("Source object is of
  // type %s and is not a TEntity descendant" otherwise).
  Sys::TObject* SourceObject() const noexcept { return FSourceObject; }
  void SetSourceObject(Sys::TObject* Value) { SetSourceObjectImpl(Value); }
  TEntity* SourceEntity() const;
  void SetSourceEntity(TEntity* Value);

 protected:
  // A collection or entity source gives the context anew; a context set
  // for a plain object stays.
  void SourceChanged() override;
  // Derived from the source collection, else from the source entity's
  // cached item, when none is set.
  TDataContext* GetContext() override;
};

// The service of an entity data set: field type 101 gets TXMLField.
class TEntityDataSetService : public TVirtualDataSetService {
  SYS_CLASS(TEntityDataSetService, TVirtualDataSetService)
 public:
  using inherited::inherited;
  Sys::TClass FieldClassOf(Data::TFieldType FieldType) override;
};

// The unit's start-up: TXMLField joins the class registry (unless a class
// of that name is there already); the shut-down takes it out again.
void InitEntityDataSetUnit();
void FinalizeEntityDataSetUnit() noexcept;

}  // namespace Ferrin
