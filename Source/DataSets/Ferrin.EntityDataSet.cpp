// The entity data set: its sources and context, records as the elements of
// the current collection, posting, deleting and cancelling through the
// context and the collections, the filtered collection, the notifications
// it hears, and its record store's buffers, bookmarks and refresh.
#include "Ferrin.EntityDataSet.h"

#include <algorithm>
#include <cstring>

#include "Data.DB.h"
#include "Ferrin.Cache.h"
#include "Ferrin.Collections.h"
#include "Ferrin.Context.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityDataSet.Private.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"

namespace Ferrin {

namespace EDS = Detail::EntityDataSet;

namespace Detail::EntityDataSet {

// The collection interface of a sequence, nil when it has none.
ICustomCollection<Sys::TObject>* AsCollection(IObjectEnumerable<Sys::TObject>* Sequence) {
  return Sequence ? dynamic_cast<ICustomCollection<Sys::TObject>*>(Sequence) : nullptr;
}

int IndexIn(IObjectEnumerable<Sys::TObject>* Sequence, Sys::TObject* Obj) {
  const int count = Sequence->Count();
  for (int i = 0; i < count; ++i)
    if (Sequence->GetItem(i) == Obj) return i;
  return -1;
}

// Whether some context holds Obj, asked of the object itself: its context
// may be in the middle of its end, no longer to be asked.
bool HeldByAContext(Sys::TObject* Obj) {
  if (auto* entity = dynamic_cast<TEntity*>(Obj)) return entity->CachedItem() != nullptr;
  return TCachedObject::IsHeld(Obj);
}

void WriteSlot(void* RecBuf, const TFieldDesc* Field, const void* Ref) {
  std::memcpy(static_cast<uint8_t*>(RecBuf) + Field->DataOffset(), &Ref, sizeof Ref);
}

}  // namespace Detail::EntityDataSet

// ================================================================== store

int32_t TEntityData::GetBufferSize(TDataClass Self, StoreDataType DataType, int32_t DataLen) {
  if (DataType == sdtXml) return static_cast<int32_t>(sizeof(void*));
  return TData::GetBufferSize(Self, DataType, DataLen);
}

bool TEntityData::IsBlobDataType(TDataClass Self, StoreDataType DataType) {
  return DataType == sdtXml || TData::IsBlobDataType(Self, DataType);
}

TCustomEntityDataSet* TEntityData::EntityOwner() const { return static_cast<TCustomEntityDataSet*>(CheckedOwner()); }

void TEntityData::InternalInitFields() {
  TCustomEntityDataSet* owner = EntityOwner();
  TMetaType* type = owner->MetaType();
  TMetaAttributeList* attributes = type->MetaAttributes();
  FTypedReads.clear();
  for (int i = 0; i < attributes->Count(); ++i) {
    TFieldDesc* desc = CreateFieldDesc();
    try {
      DescribeEntityField(desc, attributes->Items(i), Class(), owner->ClassType());
      desc->SetFieldNo(static_cast<uint16_t>(FFields->Count() + 1));
    } catch (...) {
      desc->Free();
      throw;
    }
    FFields->Add(desc);
    FTypedReads.push_back(EntityValues::TypedReadOf(attributes->Items(i)->DataType(), desc->DataType()));
  }
  if (!FFieldExpressionsInitialized) CompileExpressions(type);
  AddExpressionFieldDescs();
}

void TEntityData::ReadRecord(void* RecBuf, int32_t RecNo) {
  TCustomEntityDataSet* owner = EntityOwner();
  TMetaAttributeList* attributes = owner->MetaType()->MetaAttributes();
  // The element is looked up once per record, at the first field that
  // reads it.
  bool looked = false;
  Sys::TObject* obj = nullptr;
  TEntity* entity = nullptr;
  Sys::Variant value;
  for (int i = 0; i < FFields->Count(); ++i) {
    TFieldDesc* field = FFields->Items(i);
    if (field->FieldDescKind() == TFieldDescKind::fdkCalculated) continue;
    if (!looked) {
      // A record read is never the one being inserted (InitRecord makes
      // that one): in insert state the reads fill the window around it.
      obj = owner->ElementAtRecord(RecNo);
      // The elements of a collection are mostly of one class: the last
      // entity class seen spares the cast of the next element.
      if (obj && obj->ClassType() == FEntityClass) {
        entity = static_cast<TEntity*>(obj);
      } else if ((entity = dynamic_cast<TEntity*>(obj))) {
        FEntityClass = obj->ClassType();
      }
      looked = true;
    }
    const int attribute = field->FieldNo() - 1;
    if (entity && static_cast<std::size_t>(i) < FTypedReads.size() && attribute == i &&
        attribute < attributes->Count() && FTypedReads[i] != EntityValues::TTypedRead::trNone &&
        ReadTyped(field, FTypedReads[i], entity, attributes->Items(attribute), RecBuf))
      continue;
    value = Sys::Variant();
    owner->GetObjectFieldValue(field, obj, value);
    PutReadValue(RecBuf, field, value);
  }
}

void TEntityData::PutField(const TFieldDesc* Field, void* RecBuf, const void* ValuePtr, uint16_t ValueLen,
                           bool NeedConvert, bool IsDatabaseValue) {
  TCustomEntityDataSet* owner = EntityOwner();
  const bool toObject = Field->FieldDescKind() != TFieldDescKind::fdkCalculated && !Field->ReadOnly() &&
                        owner->Active() && RecBuf == owner->GetActiveRecBuf();
  Sys::Variant previous;
  if (toObject && !Field->IsBlob()) GetFieldAsVariant(Field, RecBuf, previous);
  TCustomVirtualDataSetData::PutField(Field, RecBuf, ValuePtr, ValueLen, NeedConvert, IsDatabaseValue);
  if (!toObject) return;
  owner->MarkChanged(Field);
  Sys::TObject* obj = owner->ActiveObject();
  if (!obj) return;
  if (obj == owner->FEditObject) owner->FollowSettle();
  try {
    owner->WriteFieldIntoObject(obj, const_cast<TFieldDesc*>(Field), RecBuf);
  } catch (...) {
    // The element kept its value: so does the buffer.
    if (!Field->IsBlob()) TCustomVirtualDataSetData::PutFieldAsVariant(Field, RecBuf, previous, false);
    throw;
  }
  StoreExpressionValues(RecBuf, obj);
}

void TEntityData::PutFieldAsVariant(const TFieldDesc* Field, void* RecBuf, const Sys::Variant& Value,
                                    bool IsDatabaseValue) {
  if (!Field->IsBlob()) {
    TCustomVirtualDataSetData::PutFieldAsVariant(Field, RecBuf, Value, IsDatabaseValue);
    return;
  }
  const bool isNull = Sys::VarIsNull(Value) || Sys::VarIsEmpty(Value);
  EDS::WriteSlot(RecBuf, Field, isNull ? nullptr : EntityValues::BlobOfVariant(Value)->GCHandle());
  static_cast<uint8_t*>(RecBuf)[NullOffset(Field)] = isNull ? 1 : 0;
}

void TEntityData::CreateComplexField(void* RecBuf, TFieldDesc* Field) {
  if (Field->IsBlob())
    EDS::WriteSlot(RecBuf, Field, nullptr);
  else
    TCustomVirtualDataSetData::CreateComplexField(RecBuf, Field);
}

void TEntityData::AddRefComplexFields(void* RecBuf, bool /*CreateBlob*/) {
  if (!FHasComplexFields || Cloned()) return;
  for (int i = 0; i < FFields->Count(); ++i) {
    TFieldDesc* f = FFields->Items(i);
    if (f->IsComplex() && !f->IsBlob() && f->FieldDescKind() != TFieldDescKind::fdkCalculated) {
      void* ref;
      std::memcpy(&ref, static_cast<uint8_t*>(RecBuf) + f->DataOffset(), sizeof ref);
      if (ref) FStringHeap->AddRef(ref);
    }
  }
}

void TEntityData::FreeComplexField(void* RecBuf, TFieldDesc* Field) {
  if (Field->IsBlob())
    EDS::WriteSlot(RecBuf, Field, nullptr);
  else
    TCustomVirtualDataSetData::FreeComplexField(RecBuf, Field);
}

void TEntityData::UpdateComplexField(void* RecBuf, TFieldDesc* Field, Sys::TObject* Obj, TMetaAttribute* Attribute,
                                     bool Alloc) {
  const DataTypeCode type = Attribute->DataType();
  if (EntityValues::IsLobDataType(type)) {
    TBlob* blob = EntityValues::LobOf(Obj, Attribute, Alloc, EntityOwner()->ClassType());
    EDS::WriteSlot(RecBuf, Field, blob ? blob->GCHandle() : nullptr);
    static_cast<uint8_t*>(RecBuf)[NullOffset(Field)] = blob && !blob->IsNull() ? 0 : 1;
    return;
  }
  const bool heapText = (Field->DataType() == sdtHeapString &&
                         (type == DataTypes::String || type == DataTypes::AnsiString)) ||
                        (Field->DataType() == sdtHeapWideString && type == DataTypes::WideString);
  if (!heapText) return;
  Sys::Variant value = EntityValues::Read(Obj, Attribute, EntityValues::BoxOptionsOf(EntityOwner()->Context()),
                                          EntityOwner()->ClassType());
  // An attribute without value gives an empty text.
  if (Sys::VarIsNull(value)) value = Sys::String();
  TCustomVirtualDataSetData::PutFieldAsVariant(Field, RecBuf, value, true);
}

void TEntityData::Reopen() {
  TCustomEntityDataSet* owner = EntityOwner();
  auto* collection = EDS::AsCollection(owner->FSourceCollection.Get());
  if (!collection) return;
  TCustomEntityDataSet::TOwnChange own(owner);
  Sys::TObject* current = owner->Active() ? owner->ObjectAtRecord(ItemNo()) : nullptr;
  collection->Refresh();
  if (owner->FFilteredCollection)
    if (auto* filtered = EDS::AsCollection(owner->FFilteredCollection.Get())) filtered->Refresh();
  SetRecordNoImpl(owner->RecordOfObject(current));
}

void TEntityData::GetBookmark(TRecBookmark* Bookmark) {
  TCustomVirtualDataSetData::GetBookmark(Bookmark);
  TCustomEntityDataSet* owner = EntityOwner();
  Sys::TObject* obj = nullptr;
  // Also for the records the opening reads, before the state is browse.
  if (owner->IsCursorOpen() && owner->State() != Data::TDataSetState::dsInsert) {
    // Outside the collection ObjectAtRecord answers nil itself (without
    // counting first); a single object is record 1 only.
    const int32_t recNo = RecordNo();
    if (recNo == 1 || (recNo > 1 && !owner->FSourceObject)) obj = owner->ObjectAtRecord(recNo);
  }
  // The element stands in the item's place; it is compared, never read.
  Bookmark->Item = reinterpret_cast<TItemHeader*>(obj);
}

void TEntityData::SetToBookmark(TRecBookmark* Bookmark) {
  TCustomVirtualDataSetData::SetToBookmark(Bookmark);
  if (!Bookmark || !Bookmark->Item) return;
  SetRecordNoImpl(EntityOwner()->RecordOfObject(reinterpret_cast<Sys::TObject*>(Bookmark->Item)));
}

bool TEntityData::BookmarkValid(const TRecBookmark* Bookmark) {
  return TCustomVirtualDataSetData::BookmarkValid(Bookmark) && Bookmark->Item;
}

// =============================================================== data set

TCustomEntityDataSet::TCustomEntityDataSet(Sys::TComponent* AOwner) : TFRCustomVirtualDataSet(AOwner) {}

void TCustomEntityDataSet::AfterConstruction() {
  inherited::AfterConstruction();
  FOptions = Sys::Make<TEntityDataSetOptions>(this);
  SetObjectView(true);
}

void TCustomEntityDataSet::BeforeDestruction() {
  // A data set going away has no one left to tell of a failure: when the
  // cancel step of its close refuses, the edit is dropped without touching
  // the elements (the sources still known, so that a pending new element
  // goes as it should).
  try {
    Close();
  } catch (...) {
    try {
      CloseWithoutSource();
    } catch (...) {
    }
  }
  ClearSources();
  inherited::BeforeDestruction();
}

TCustomEntityDataSet::~TCustomEntityDataSet() { Sys::Free(FOptions); }

void TCustomEntityDataSet::CreateRecordSet() { SetRecordSet(Sys::Make<TEntityData>()); }

TDataSetServiceClass TCustomEntityDataSet::GetDataSetServiceClass() const {
  return TEntityDataSetService::StaticMeta();
}

TFieldTypeMapClass TCustomEntityDataSet::GetFieldTypeMapClass() const { return TEntityFieldTypeMap::Instance(); }

// ---------------------------------------------------------------- sources

void TCustomEntityDataSet::CheckSource() const {
  if (!FSourceCollection && !FSourceObject)
    throw EEntityComponentException(ClassType(), EntityDataSetMsg::SNoSource);
}

void TCustomEntityDataSet::ClearSources() {
  FSourceCollection = nullptr;
  FFilteredCollection = nullptr;
  FSourceObject = nullptr;
  FMDExpression = Sys::String();
  FMDCondition = TExpression();
}

void TCustomEntityDataSet::SetSourceCollectionImpl(const Sys::Ref<Sys::IInterface>& Value) {
  auto* sequence = Value ? dynamic_cast<IObjectEnumerable<Sys::TObject>*>(Value.Get()) : nullptr;
  if (sequence && sequence == FSourceCollection.Get()) return;
  if (!Value && !FSourceCollection && !FSourceObject) return;
  Close();
  ClearSources();
  if (Value) {
    if (!sequence) throw EEntityComponentException(ClassType(), EntityDataSetMsg::SNotEnumerable);
    FSourceCollection = sequence;
  }
  SourceChanged();
}

void TCustomEntityDataSet::SetSourceObjectImpl(Sys::TObject* Value) {
  if (Value == FSourceObject && !FSourceCollection) return;
  Close();
  ClearSources();
  if (Value && !dynamic_cast<TEntity*>(Value)) {
    try {
      EntityValues::ObjectMetaType(Value, ClassType());
    } catch (const EEntityComponentException&) {
      throw CreateFmt<EEntityComponentException>(ClassType(), EntityDataSetMsg::SNotEntity, Value->ClassName());
    }
  }
  FSourceObject = Value;
  SourceChanged();
}

void TCustomEntityDataSet::SetContext(TDataContext* Value) {
  if (Value == FContext) return;
  Close();
  ClearSources();
  FContext = Value;
}

TDataContext* TCustomEntityDataSet::RequireContext() {
  TDataContext* context = GetContext();
  if (!context) throw EEntityComponentException(ClassType(), EntityDataSetMsg::SNoContext);
  return context;
}

IObjectEnumerable<Sys::TObject>* TCustomEntityDataSet::CurrentCollection() const {
  return FFilteredCollection ? FFilteredCollection.Get() : FSourceCollection.Get();
}

TMetaType* TCustomEntityDataSet::MetaType() {
  CheckSource();
  if (FSourceCollection) return FSourceCollection->MetaType();
  if (auto* entity = dynamic_cast<TEntity*>(FSourceObject)) return entity->MetaType();
  return EntityValues::ObjectMetaType(FSourceObject, ClassType());
}

bool TCustomEntityDataSet::IsMapped() { return dynamic_cast<TMappedMetaType*>(MetaType()) != nullptr; }

// ---------------------------------------------------------------- records

Sys::TObject* TCustomEntityDataSet::ObjectAtRecord(int RecNo) {
  CheckSource();
  if (!FSourceObject && CurrentCollection() && State() == Data::TDataSetState::dsInsert) {
    if (FEditFreed) return nullptr;
    if (!FNewEntity) FNewEntity = RequireContext()->CreateEntity(MetaType());
    return FNewEntity;
  }
  return ElementAtRecord(RecNo);
}

Sys::TObject* TCustomEntityDataSet::ElementAtRecord(int RecNo) {
  CheckSource();
  if (FSourceObject) return FSourceObject;
  IObjectEnumerable<Sys::TObject>* collection = CurrentCollection();
  if (!collection) return nullptr;
  if (EditObjectDropped()) {
    // The element being edited keeps its record number until the post (the
    // number it had when the edit began: the store's cursor moves while a
    // grid reads the other rows), and the rows after it keep theirs.
    if (RecNo == FEditRecNo) return FEditObject;
    if (RecNo > FEditRecNo) --RecNo;
  }
  if (RecNo < 1 || RecNo > collection->Count()) return nullptr;
  return collection->GetItem(RecNo - 1);
}

Sys::TObject* TCustomEntityDataSet::ActiveObject() {
  // The element of the edit or insert is gone: the fields reach no element.
  if (FEditFreed) return nullptr;
  if (State() == Data::TDataSetState::dsEdit && FEditObject) return FEditObject;
  if (State() == Data::TDataSetState::dsInsert) return ObjectAtRecord(RecNo());
  return ShownObject();
}

Sys::TObject* TCustomEntityDataSet::ShownObject() {
  if (FSourceObject) return FSourceObject;
  if (IsEmpty()) return nullptr;
  Sys::TObject* atRecord = ElementAtRecord(RecNo());
  Sys::TObject* shown = BookmarkObject(ActiveBuffer());
  // The record's number names its element unless the collection moved the
  // elements since the record was read (the bookmark's element is only
  // compared: it may be gone).
  if (!shown || shown == atRecord) return atRecord;
  IObjectEnumerable<Sys::TObject>* collection = CurrentCollection();
  return collection && EDS::IndexIn(collection, shown) >= 0 ? shown : nullptr;
}

bool TCustomEntityDataSet::EditObjectDropped() {
  // Any collection may let it go: a filtered view as its fields change, the
  // source as the application takes it out or a re-read no longer holds it.
  if (!FEditObject || FSourceObject || State() != Data::TDataSetState::dsEdit) return false;
  IObjectEnumerable<Sys::TObject>* collection = CurrentCollection();
  if (!collection || collection->Contains(FEditObject)) return false;
  // Rows before it may have left the collection too: its record stays
  // within the records, the last one at most.
  FEditRecNo = std::min(FEditRecNo, collection->Count() + 1);
  return true;
}

Sys::TObject* TCustomEntityDataSet::CurrentObject() {
  CheckActive();
  // The element of the record shown: a grid reading its window of records
  // moves the store's cursor, and a collection read again moves the
  // elements under the record's number.
  return ActiveObject();
}

TEntity* TCustomEntityDataSet::CurrentEntity() {
  Sys::TObject* obj = CurrentObject();
  if (obj && !dynamic_cast<TEntity*>(obj)) RaiseCannotCast(obj, TEntity::StaticClass());
  return static_cast<TEntity*>(obj);
}

void TCustomEntityDataSet::RaiseCannotCast(Sys::TObject* Obj, Sys::TClass Target) const {
  throw CreateFmt<EEntityComponentException>(ClassType(), EntityDataSetMsg::SCannotCast, Obj->ClassName(),
                                             Target->ClassName());
}

int TCustomEntityDataSet::RecordOfObject(Sys::TObject* Obj) {
  if (FSourceObject) return 1;
  IObjectEnumerable<Sys::TObject>* collection = CurrentCollection();
  if (!collection) return 0;
  // The element being edited keeps its record after its collection let it
  // go, also when it was the collection's last one.
  if (Obj && Obj == FEditObject && EditObjectDropped()) return FEditRecNo;
  if (collection->Count() == 0) return 0;
  const int index = Obj ? EDS::IndexIn(collection, Obj) : -1;
  return index >= 0 ? index + 1 : 1;
}

void TCustomEntityDataSet::ReadRecordCount(int& Count) {
  CheckSource();
  if (FSourceObject)
    Count = 1;
  else if (UsesLocalMasterDetail() && FMDExpression == u"False")
    // A master closed or without a record links no element: nothing is
    // read (a master closed by a disconnect would have the collection
    // read its rows again, and so connect again).
    Count = 0;
  else if (IObjectEnumerable<Sys::TObject>* collection = CurrentCollection())
    Count = collection->Count() + (EditObjectDropped() ? 1 : 0);
  else
    Count = 0;
}

void TCustomEntityDataSet::ReadFieldValue(TFieldDesc* Field, int RecNo, Sys::Variant& Value) {
  GetObjectFieldValue(Field, ObjectAtRecord(RecNo), Value);
}

// ---------------------------------------------------------- value transfer

void TCustomEntityDataSet::GetObjectFieldValue(TFieldDesc* Field, Sys::TObject* Obj, Sys::Variant& Value) {
  TMetaAttributeList* attributes = MetaType()->MetaAttributes();
  const int expression = Field->FieldNo() - attributes->Count() - 1;
  auto* store = static_cast<TEntityData*>(Data);
  if (Obj && expression >= 0 && expression < store->ExpressionCount() && store->Expressions(expression)) {
    // Computed on every read: the statement keeps the value of the last
    // element it saw, and that element may have changed since (an edit,
    // a cancel, a change made outside the data set, a new referenced
    // entity), which a read of the same element again must show.
    TFRValue* value = store->GetExpressionValue(Obj, expression, true);
    Value = value && !value->IsNull() ? value->AsVariant() : Sys::Variant::Null();
    return;
  }
  if (!Obj || Field->FieldNo() < 1 || Field->FieldNo() > attributes->Count()) {
    Value = Sys::Variant::Null();
    return;
  }
  Value = EntityValues::Read(Obj, attributes->Items(Field->FieldNo() - 1),
                             EntityValues::BoxOptionsOf(GetContext()), ClassType());
}

void TCustomEntityDataSet::SetObjectFieldValue(Sys::TObject* Obj, Data::TField* Field) {
  TFieldDesc* desc = GetFieldDesc(Field);
  WriteFieldIntoObject(Obj, desc, GetActiveRecBuf());
}

void TCustomEntityDataSet::WriteFieldIntoObject(Sys::TObject* Obj, TFieldDesc* Desc, void* RecBuf) {
  TMetaType* type = MetaType();
  if (Desc->FieldNo() > type->MetaAttributes()->Count())
    throw CreateFmt<EEntityComponentException>(ClassType(), EntityDataSetMsg::SExpressionReadOnly, Desc->Name());
  auto* store = static_cast<TEntityData*>(Data);
  Sys::Variant value;
  if (!Desc->IsBlob()) {
    store->GetFieldAsVariant(Desc, RecBuf, value);
  } else if (TBlob* blob = store->GetNull(Desc, RecBuf) ? nullptr : store->GetBlob(Desc, RecBuf)) {
    // The slot's blob is the element's own: its content goes back as a
    // value, so that the element marks the change.
    value = blob->IsUnicode() ? Sys::Variant(blob->AsWideString()) : Sys::Variant(blob->AsAnsiString());
    if (Desc->DataType() == sdtBlob) value = Sys::VarByteArrayOf(blob->AsBytes());
  } else {
    value = Sys::Variant::Null();
  }
  const int index = Desc->FieldNo() - 1;
  EntityValues::Write(Obj, index, value, EntityValues::BoxOptionsOf(GetContext()), ClassType());
  // A large object written anew is a new blob object of the element.
  TMetaType* own = dynamic_cast<TEntity*>(Obj) ? static_cast<TEntity*>(Obj)->MetaType() : type;
  if (Desc->IsBlob() || Desc->DataType() == sdtHeapString || Desc->DataType() == sdtHeapWideString)
    store->UpdateComplexField(RecBuf, Desc, Obj, own->MetaAttributes()->Items(index), true);
}

void TCustomEntityDataSet::MarkChanged(const TFieldDesc* Field) {
  const int index = Field->FieldNo() - 1;
  if (index < 0) return;
  if (static_cast<std::size_t>(index) >= FChangedFields.size()) FChangedFields.resize(index + 1);
  FChangedFields[index] = true;
}

void TCustomEntityDataSet::WriteChangedFields(Sys::TObject* Obj) {
  TFieldDescs* descs = Data->Fields();
  void* buffer = GetActiveRecBuf();
  for (int i = 0; i < descs->Count(); ++i) {
    TFieldDesc* desc = descs->Items(i);
    const int index = desc->FieldNo() - 1;
    if (index < 0 || static_cast<std::size_t>(index) >= FChangedFields.size() || !FChangedFields[index]) continue;
    if (desc->FieldDescKind() != TFieldDescKind::fdkData || desc->ReadOnly()) continue;
    WriteFieldIntoObject(Obj, desc, buffer);
  }
}

Data::TField* TCustomEntityDataSet::FieldOfDesc(const TFieldDesc* Field) const {
  return Fields()->FindField(Field->Name());
}

void TCustomEntityDataSet::DataEvent(Data::TDataEvent Event, intptr_t Info) {
  if (Event == Data::TDataEvent::deFieldChange && Info && Active() &&
      (State() == Data::TDataSetState::dsEdit || State() == Data::TDataSetState::dsInsert)) {
    auto* field = reinterpret_cast<Data::TField*>(Info);
    if (field->FieldKind() == Data::TFieldKind::fkData && !field->ReadOnly()) {
      if (TFieldDesc* desc = GetFieldDesc(field)) {
        MarkChanged(desc);
        // A blob stream writes into the element's own blob: the element
        // hears of the change here.
        if (FOptions->SyncFieldValues() && desc->IsBlob())
          if (Sys::TObject* obj = ActiveObject()) SetObjectFieldValue(obj, field);
      }
    }
  }
  inherited::DataEvent(Event, Info);
}

bool TCustomEntityDataSet::GetCanInsert() const { return inherited::GetCanInsert() && !FSourceObject; }

void TCustomEntityDataSet::CheckCanInsert() {
  // The one record is the source itself: a new record would be written
  // into it (and its key changed) instead of making a new element.
  if (FSourceObject) throw EEntityComponentException(ClassType(), EntityDataSetMsg::SSingleSourceInsert);
}

void TCustomEntityDataSet::DoBeforeInsert() {
  inherited::DoBeforeInsert();
  CheckSource();
  if (!FSourceObject && !FNewEntity) FNewEntity = RequireContext()->CreateEntity(MetaType());
}

void TCustomEntityDataSet::InternalInsert() {
  FChangedFields.assign(FChangedFields.size(), false);
  FEditObject = nullptr;
  inherited::InternalInsert();
  if (FNewEntity) AttachBlobSlots(FNewEntity);
}

void TCustomEntityDataSet::InternalEdit() {
  FChangedFields.assign(FChangedFields.size(), false);
  CheckCursorElement();
  if (DeletedInContext(ObjectAtRecord(VirtualData()->ItemNo())))
    throw EEntityComponentException(ClassType(), EntityDataSetMsg::SDeletedCantBeModified);
  FEditRecNo = VirtualData()->ItemNo();
  FEditObject = ObjectAtRecord(FEditRecNo);
  FEditSettled = false;
  // Kept before the blob slots are attached, which may give the element
  // blob objects it did not hold.
  KeepCancelBase(FEditObject);
  inherited::InternalEdit();
  if (FEditObject) AttachBlobSlots(FEditObject);
}

void TCustomEntityDataSet::InternalDelete() {
  CheckCursorElement();
  inherited::InternalDelete();
}

void TCustomEntityDataSet::CheckCursorElement() {
  Sys::TObject* shown = BookmarkObject(ActiveBuffer());
  if (!shown || shown == ObjectAtRecord(VirtualData()->ItemNo())) return;
  // Read again where the record stood; an edit's window keeps its buffer.
  if (State() == Data::TDataSetState::dsBrowse) {
    VirtualData()->SetItemNo(RecNo());
    Resync({});
  }
  Data::DatabaseError(Data::Msg::SRecordNotFound, Name());
}

Sys::TObject* TCustomEntityDataSet::BookmarkObject(Data::TRecordBuffer Buffer) const {
  if (!Buffer) return nullptr;
  TRecBookmark bookmark;
  std::memcpy(&bookmark, Buffer + BookmarkOfs(), sizeof bookmark);
  return reinterpret_cast<Sys::TObject*>(bookmark.Item);
}

bool TCustomEntityDataSet::ContextCancelUndoesEdit(Sys::TObject* Obj) {
  TDataContext* context = GetContext();
  if (!context || !IsMapped() || !context->IsAttached(Obj)) return false;
  TCachedItem* item = context->ToCachedItem(Obj);
  if (!item || item->EntityState() != TEntityState::esNormal || item->UpdateState() != TUpdateState::usNone)
    return false;
  // A plain object's members may hold changes its item does not show (an
  // earlier post not saved, the application writing them): the context's
  // cancel finds them by comparison with the row, and would undo them too.
  return dynamic_cast<TEntity*>(Obj) || !context->GetCacheManager()->CheckModified(item);
}

TCachedItem* TCustomEntityDataSet::HeldItem(Sys::TObject* Obj) {
  TDataContext* context = Obj ? GetContext() : nullptr;
  if (!context || !IsMapped() || !context->IsAttached(Obj)) return nullptr;
  return context->ToCachedItem(Obj);
}

void TCustomEntityDataSet::KeepCancelBase(Sys::TObject* Obj) {
  FCancelThroughContext = Obj && ContextCancelUndoesEdit(Obj);
  FEditValues.clear();
  FEditModified.clear();
  if (Obj && !FCancelThroughContext) KeepEditValues(Obj);
  FEditItem = HeldItem(Obj);
  FEditSettles = FEditItem ? FEditItem->SettleCount() : 0;
}

bool TCustomEntityDataSet::SettledSinceCancelBase(Sys::TObject* Obj) {
  TCachedItem* item = HeldItem(Obj);
  if (!item) return false;
  // An item that came since (the element attached meanwhile) counts from
  // its start.
  return item->SettleCount() != (item == FEditItem ? FEditSettles : 0);
}

void TCustomEntityDataSet::FollowSettle() {
  if (State() != Data::TDataSetState::dsEdit || !FEditObject || FEditFreed) return;
  if (!SettledSinceCancelBase(FEditObject)) return;
  FEditSettled = true;
  FollowElementLobs();
  KeepCancelBase(FEditObject);
}

void TCustomEntityDataSet::FollowElementLobs() {
  if (State() == Data::TDataSetState::dsEdit && FEditObject && !FEditFreed) AttachBlobSlots(FEditObject);
}

Sys::TStream* TCustomEntityDataSet::CreateBlobStream(Data::TField* Field, Data::TBlobStreamMode Mode) {
  FollowElementLobs();
  // A stream writes into the element's own blob object before the data
  // set hears of it.
  if (Mode != Data::TBlobStreamMode::bmRead) FollowSettle();
  return inherited::CreateBlobStream(Field, Mode);
}

void TCustomEntityDataSet::KeepEditValues(Sys::TObject* Obj) {
  TMetaAttributeList* attributes = MetaType()->MetaAttributes();
  auto* entity = dynamic_cast<TEntity*>(Obj);
  const EntityValues::TBoxOptions options = EntityValues::BoxOptionsOf(GetContext());
  for (int i = 0; i < attributes->Count(); ++i) {
    TMetaAttribute* attribute = attributes->Items(i);
    Sys::Variant value = EntityValues::Read(Obj, attribute, options, ClassType());
    // A large object is shared with the buffer and written in place by
    // blob streams: its content is what is kept.
    TBlob* blob = EntityValues::IsLobDataType(attribute->DataType()) ? EntityValues::BlobOfVariant(value) : nullptr;
    if (blob)
      value = attribute->DataType() == DataTypes::Blob ? Sys::VarByteArrayOf(blob->AsBytes())
              : blob->IsUnicode()                      ? Sys::Variant(blob->AsWideString())
                                                       : Sys::Variant(blob->AsAnsiString());
    FEditValues.push_back(std::move(value));
    FEditModified.push_back(entity && entity->Attributes()->GetAttribute(attribute->Index())->IsModified());
  }
}

void TCustomEntityDataSet::RestoreEditValues(Sys::TObject* Obj) {
  auto* entity = dynamic_cast<TEntity*>(Obj);
  const EntityValues::TBoxOptions options = EntityValues::BoxOptionsOf(GetContext());
  const std::size_t count = std::min(FEditValues.size(), FChangedFields.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (!FChangedFields[i]) continue;
    const Sys::Variant& value = FEditValues[i];
    if (!entity) {
      EntityValues::Write(Obj, static_cast<int>(i), value, options, ClassType());
      continue;
    }
    // An entity attribute takes its value back through the attribute's own
    // road (a key is filed anew), then its modified flag; a null goes back
    // only into an attribute whose storage holds one (one that cannot has never
    // held a null).
    TMetaAttribute* attribute = entity->MetaType()->MetaAttributes()->Items(static_cast<int>(i));
    TEntityAttribute* target = entity->Attributes()->GetAttribute(attribute->Index());
    std::unique_ptr<TFRValue> box(TFRValue::CreateValue(attribute->DataType(), true));
    if (Sys::VarIsNull(value) || Sys::VarIsEmpty(value)) {
      if (!attribute->ValueUpdater()->CanBeNull()) continue;
      box->Clear();
    } else {
      box->SetAsVariant(value);
    }
    target->AssignValue(box->Storage(), box->Updater());
    target->SetState(FEditModified[i] ? TEntityAttributeState::easModified : TEntityAttributeState::easNormal);
  }
}

void TCustomEntityDataSet::AttachBlobSlots(Sys::TObject* Obj) {
  if (!Data->HasBlobFields()) return;
  auto* store = static_cast<TEntityData*>(Data);
  TMetaAttributeList* attributes = MetaType()->MetaAttributes();
  TFieldDescs* descs = Data->Fields();
  for (int i = 0; i < descs->Count(); ++i) {
    TFieldDesc* desc = descs->Items(i);
    if (desc->IsBlob() && desc->FieldNo() >= 1 && desc->FieldNo() <= attributes->Count())
      store->UpdateComplexField(ActiveBuffer(), desc, Obj, attributes->Items(desc->FieldNo() - 1), true);
  }
}

// ------------------------------------------------------ posting, deleting

TApplyActions TCustomEntityDataSet::AskActions(const TOnModifyEvent& Event, Sys::TObject* Obj,
                                               TDataSetAction Action) {
  TApplyActions actions{TApplyAction::aaSave, TApplyAction::aaUpdateCollection};
  if (Event) Event(this, Obj, Action, actions);
  return actions;
}

bool TCustomEntityDataSet::PassesFullFilter(Sys::TObject* Obj) {
  if (!FFullFilter) return true;
  TFRValue* value = FFullFilter->GetValue(Obj, true, false);
  return value && !value->IsNull() && value->AsBoolean();
}

void TCustomEntityDataSet::PostInsert(int& RecNo) {
  TOwnChange own(this);
  Sys::TObject* obj = ObjectAtRecord(RecNo);
  if (!FOptions->SyncFieldValues()) WriteChangedFields(obj);
  const TApplyActions actions = AskActions(OnPost, obj, TDataSetAction::daInsert);

  ICustomCollection<Sys::TObject>* source = EDS::AsCollection(FSourceCollection.Get());
  ICustomCollection<Sys::TObject>* filtered = EDS::AsCollection(FFilteredCollection.Get());
  const bool toCollections = actions.Contains(TApplyAction::aaUpdateCollection) && source;
  bool inFiltered = false;
  if (toCollections) {
    if (FFilteredCollection) {
      // RecNo counts in the filtered collection: the new element goes in
      // front of the one shown there, and in the source in front of that
      // same element (or at the end).
      const int index = RecNo - 1;
      Sys::TObject* follower =
          index >= 0 && index < FFilteredCollection->Count() ? FFilteredCollection->GetItem(index) : nullptr;
      const int sourceIndex = follower ? EDS::IndexIn(FSourceCollection.Get(), follower) : -1;
      if (sourceIndex >= 0)
        source->Insert(sourceIndex, obj);
      else
        source->Add(obj);
      if (filtered && !FFilteredCollection->Contains(obj) && PassesFullFilter(obj)) {
        if (follower)
          filtered->Insert(index, obj);
        else
          filtered->Add(obj);
        inFiltered = true;
      }
      const int position = EDS::IndexIn(FFilteredCollection.Get(), obj);
      RecNo = position >= 0 ? position + 1 : std::min(RecNo, FFilteredCollection->Count());
    } else if (RecNo - 1 < FSourceCollection->Count()) {
      source->Insert(RecNo - 1, obj);
    } else {
      RecNo = source->Add(obj) + 1;
    }
  }
  if (actions.Contains(TApplyAction::aaSave)) {
    try {
      TDataContext* context = RequireContext();
      context->Attach(obj);
      if (IsMapped() && FOptions->SaveOnPost()) context->SaveEntity(obj, false);
    } catch (...) {
      // The pending element stays the data set's alone: out of the
      // collections again (a save that failed after attaching leaves it
      // with the context, which then holds it).
      if (toCollections) {
        if (FSourceCollection->Contains(obj)) source->Remove(obj);
        if ((inFiltered || filtered) && FFilteredCollection && FFilteredCollection->Contains(obj))
          filtered->Remove(obj);
      }
      throw;
    }
  }
  FNewEntity = nullptr;
}

void TCustomEntityDataSet::PostUpdate(int& RecNo) {
  TOwnChange own(this);
  // The element being edited, at the record it had when the edit began:
  // the store's cursor may stand elsewhere (a grid read other rows).
  if (FEditObject) RecNo = FEditRecNo;
  Sys::TObject* obj = FEditObject ? FEditObject : ObjectAtRecord(RecNo);
  if (!obj) return;
  // The fields went into the element as they were set; when the context
  // has settled it since (a reject took those values back), they go in
  // again, so that the post stores what the record shows, and a cancel
  // after a refused post undoes them from the settled values on
  // (FollowSettle). A plain object's are written in any case: writing them
  // again changes nothing.
  FollowSettle();
  if (!FOptions->SyncFieldValues() || !dynamic_cast<TEntity*>(obj) || SettledByContext(obj) || FEditSettled)
    WriteChangedFields(obj);
  const TApplyActions actions = AskActions(OnPost, obj, TDataSetAction::daEdit);
  if (actions.Contains(TApplyAction::aaSave) && IsMapped() && FOptions->SaveOnPost())
    RequireContext()->SaveEntity(obj, false);
  FEditObject = nullptr;
  // A filtered view may have let the changed element go already.
  if (FFilteredCollection && actions.Contains(TApplyAction::aaUpdateCollection) &&
      FFilteredCollection->Contains(obj) && !PassesFullFilter(obj))
    if (auto* filtered = EDS::AsCollection(FFilteredCollection.Get())) filtered->Remove(obj);
  FollowEditedElement(obj, RecNo);
}

void TCustomEntityDataSet::FollowEditedElement(Sys::TObject* Obj, int& RecNo) {
  IObjectEnumerable<Sys::TObject>* collection = CurrentCollection();
  if (!collection || FSourceObject) return;
  if (RecNo >= 1 && RecNo <= collection->Count() && collection->GetItem(RecNo - 1) == Obj) return;
  const int position = EDS::IndexIn(collection, Obj);
  RecNo = position >= 0 ? position + 1 : std::max(1, std::min(RecNo, collection->Count()));
}

void TCustomEntityDataSet::PostDelete(int RecNo) {
  TOwnChange own(this);
  Sys::TObject* obj = ObjectAtRecord(RecNo);
  if (!obj) return;
  const TApplyActions actions = AskActions(OnDelete, obj, TDataSetAction::daDelete);
  ICustomCollection<Sys::TObject>* source = EDS::AsCollection(FSourceCollection.Get());
  ICustomCollection<Sys::TObject>* filtered = EDS::AsCollection(FFilteredCollection.Get());
  // Out of the collections before the context may free it.
  int sourceIndex = -1, filteredIndex = -1;
  if (actions.Contains(TApplyAction::aaUpdateCollection)) {
    if (source && (sourceIndex = EDS::IndexIn(FSourceCollection.Get(), obj)) >= 0) source->Remove(obj);
    if (filtered && (filteredIndex = EDS::IndexIn(FFilteredCollection.Get(), obj)) >= 0) filtered->Remove(obj);
  }
  if (!actions.Contains(TApplyAction::aaSave) || !IsMapped()) return;
  TDataContext* context = RequireContext();
  const bool held = context->IsAttached(obj);
  try {
    // A saved delete the database refuses is taken back in the context:
    // the element is as it was before (not deleted, what it had pending
    // still pending), as the database still holds its row. An unsaved one
    // stays pending until the submit, which may refuse it in turn.
    if (FOptions->SaveOnPost())
      context->DeleteAndSaveOrUndo(obj);
    else
      context->Delete(obj);
  } catch (...) {
    // A refused delete loses nothing: the element the context still holds
    // returns to where it was.
    if (held && context->IsAttached(obj)) {
      if (sourceIndex >= 0 && !FSourceCollection->Contains(obj))
        sourceIndex < FSourceCollection->Count() ? source->Insert(sourceIndex, obj) : (void)source->Add(obj);
      if (filteredIndex >= 0 && !FFilteredCollection->Contains(obj))
        filteredIndex < FFilteredCollection->Count() ? filtered->Insert(filteredIndex, obj) : (void)filtered->Add(obj);
    }
    throw;
  }
  if (FSourceObject == obj && !held) FSourceObject = nullptr;
}

void TCustomEntityDataSet::PostCancel(int RecNo) {
  TOwnChange own(this);
  FCancelledEdit = nullptr;
  if (FEditFreed) {
    // The element is gone: nothing to undo or dispose of, and the record
    // stays where it was.
    FEditFreed = false;
    FEditObject = nullptr;
    return;
  }
  Sys::TObject* edited = FEditObject;
  FEditObject = nullptr;
  const bool editing = edited && State() == Data::TDataSetState::dsEdit;
  if (editing && (SettledSinceCancelBase(edited) || SettledByContext(edited))) {
    // The context settled the element since the edit's last write (a
    // reject, a submit, its cancel, a cascade, a reload), or it is
    // deleted: what the edit wrote before was replaced, and the values
    // kept from before the settle must not come back.
    FEditValues.clear();
    FEditModified.clear();
  } else if (editing && !FCancelThroughContext) {
    // The context's cancel would undo more than this edit (or there is no
    // context to undo it): the element gets the values it had when the
    // edit began.
    RestoreEditValues(edited);
    FEditValues.clear();
    FEditModified.clear();
  } else {
    Sys::TObject* obj = FNewEntity;
    if (!obj) obj = edited ? edited : ObjectAtRecord(RecNo);
    const bool pending = obj && obj == FNewEntity;
    TDataContext* context = GetContext();
    // Only an element the context holds is cancelled through it: cancelling
    // one it does not hold would free an element the collection still shows.
    if (obj && context && IsMapped() && context->IsAttached(obj)) {
      if (pending) FNewEntity = nullptr;  // the context keeps it now
      // A new element the context has rejected meanwhile is deleted with
      // nothing pending: there is nothing left to cancel, and the
      // context's cancel would refuse it.
      if (!SettledByContext(obj)) context->CancelEntity(obj, false);
    }
  }
  DisposeNewEntity();
  if (editing) FCancelledEdit = edited;
}

bool TCustomEntityDataSet::SettledByContext(Sys::TObject* Obj) {
  TDataContext* context = GetContext();
  if (!Obj || !context || !IsMapped() || !context->IsAttached(Obj)) return false;
  const TCachedItem* item = context->ToCachedItem(Obj);
  if (!item) return false;
  if (item->EntityState() == TEntityState::esDeleted) return true;
  // An entity's writes mark it modified at once; a plain object's changes
  // are found by comparison when it is saved, so its update state tells
  // nothing here.
  return dynamic_cast<TEntity*>(Obj) && item->UpdateState() == TUpdateState::usNone;
}

void TCustomEntityDataSet::RecordAfterCancel(int& RecNo) {
  Sys::TObject* edited = FCancelledEdit;
  FCancelledEdit = nullptr;
  // As after a post, the record shows the edited element again.
  if (!edited) return;
  RecNo = FEditRecNo;
  FollowEditedElement(edited, RecNo);
}

void TCustomEntityDataSet::DisposeNewEntity() {
  Sys::TObject* pending = FNewEntity;
  FNewEntity = nullptr;
  if (!pending) return;
  if (FSourceGone) {
    // The collection closed: its context may be ending (its caches, with
    // the elements it held, are gone already).
    if (!EDS::HeldByAContext(pending)) Sys::Free(pending);
    return;
  }
  TDataContext* context = GetContext();
  if (context && context->IsAttached(pending)) return;
  Sys::Free(pending);
}

// ---------------------------------------------------------------- filter

// The filter selects elements of the source collection; the record store
// never sees it (its own filter would parse the text against the store's
// fields, which know no members such as "Dept.DName").
void TCustomEntityDataSet::SetFiltered(bool Value) {
  if (Value == Filtered()) return;
  Data::TDataSet::SetFiltered(Value);
  ApplyFullFilter();
}

void TCustomEntityDataSet::SetFilterText(const Sys::String& Value) {
  if (Value == Filter()) return;
  Data::TDataSet::SetFilterText(Value);
  ApplyFullFilter();
}

void TCustomEntityDataSet::SetFilterData(const Sys::String& Text, Data::TFilterOptions Options) {
  Data::TDataSet::SetFilterOptions(Options);
  SetFilterText(Text);
}

void TCustomEntityDataSet::ActivateFilters() {}
void TCustomEntityDataSet::DeactivateFilters() {}

void TCustomEntityDataSet::ApplyFullFilter() {
  const bool active = Active();
  if (active) CheckBrowseMode();
  BuildFilteredCollection();
  if (!active) return;
  SetNotifiedCollection(CurrentCollection());
  First();
}

void TCustomEntityDataSet::BuildFilteredCollection() {
  // Compiled first: a text that does not compile leaves the records shown.
  Sys::Ref<ICompiledExpressionStatement> filter;
  if (FSourceCollection || FSourceObject) filter = CompileFullFilter();
  FFullFilter = filter;
  FFilteredCollection = nullptr;
  if (FFullFilter && FSourceCollection) FFilteredCollection = FSourceCollection->Where(FFullFilter);
}

// ---------------------------------------------------------- notifications

void TCustomEntityDataSet::SetNotifiedCollection(IObjectEnumerable<Sys::TObject>* Collection) {
  if (FNotifiedCollection) {
    FNotifiedCollection->Notifier()->UnRegister(TCollectionEventProc(this, &TCustomEntityDataSet::CollectionEvent));
    FNotifiedCollection = nullptr;
  }
  if (!Collection) return;
  auto* notifiable = dynamic_cast<INotifiableCollection*>(Collection);
  EDS::Check(notifiable != nullptr, EntityDataSetMsg::SNotNotifiable);
  notifiable->Notifier()->Register(TCollectionEventProc(this, &TCustomEntityDataSet::CollectionEvent));
  FNotifiedCollection = notifiable;
}

void TCustomEntityDataSet::SubscribeNotifications() {
  if (FSourceObject) {
    // An object without a context is shown without being watched.
    if (TDataContext* context = GetContext()) {
      FEventContext = context;
      FEventMetaType = MetaType();
      FEntityEvents.Subscribe(FEventContext, FEventMetaType);
    }
  } else {
    SetNotifiedCollection(CurrentCollection());
    WatchElements();
  }
}

void TCustomEntityDataSet::UnsubscribeNotifications() {
  if (FEntityEvents.Subscribed()) FEntityEvents.Unsubscribe(FEventContext, FEventMetaType);
  FEventContext = nullptr;
  FEventMetaType = nullptr;
  SetNotifiedCollection(nullptr);
}

void TCustomEntityDataSet::EntityEvent(Sys::TObject* Sender, TEntityEvent Event) {
  if (!Active() || !Sender) return;
  TEntityEventSubscription::TNotifying notifying(FEntityEvents);
  if (FSourceObject) {
    if (Sender != FSourceObject) return;
    if (Event == TEntityEvent::eeDeleted) {
      CloseWithoutSource();
    } else if (Event == TEntityEvent::eeDestroyed) {
      CloseWithoutSource();
      ClearSources();
    }
    return;
  }
  if (Event != TEntityEvent::eeDestroyed) return;
  // The records read from it forget it: its address may name another
  // element soon, which a bookmark would then take for the record's.
  for (int i = 0; i < BufferCount(); ++i)
    if (Data::TRecordBuffer buffer = Buffers(i); buffer && BookmarkObject(buffer) == Sender) {
      TRecBookmark bookmark;
      std::memcpy(&bookmark, buffer + BookmarkOfs(), sizeof bookmark);
      bookmark.Item = nullptr;
      std::memcpy(buffer + BookmarkOfs(), &bookmark, sizeof bookmark);
    }
  if (FCancelledEdit == Sender) FCancelledEdit = nullptr;
  const bool editing = State() == Data::TDataSetState::dsEdit && Sender == FEditObject;
  const bool inserting = State() == Data::TDataSetState::dsInsert && Sender == FNewEntity;
  if (!editing && !inserting) return;
  // The context let the element go and may free it right after (a cache
  // cleared, the context ending, the entity detached or freed): the edit
  // keeps only the record buffer, whose values the data set never writes
  // anywhere now. The data set does not end the edit itself here, in the
  // middle of the context's work; the application's Cancel ends it.
  FEditFreed = true;
  FEditObject = nullptr;
  FEditItem = nullptr;
  FNewEntity = nullptr;
  FCancelledEdit = nullptr;
  FEditValues.clear();
  FEditModified.clear();
}

void TCustomEntityDataSet::WatchElements() {
  auto* collection = EDS::AsCollection(FSourceCollection.Get());
  if (FSourceObject || !collection || !collection->Context()) return;
  // Registered anew: a cleared cache took the notifier subscribed to with
  // it (each of its elements told its end first), and a load comes with
  // the notifier of the cache made since.
  if (FEntityEvents.Subscribed()) FEntityEvents.Unsubscribe(FEventContext, FEventMetaType);
  FEventContext = GetContext();
  FEventMetaType = MetaType();
  FEntityEvents.Subscribe(FEventContext, FEventMetaType);
}

void TCustomEntityDataSet::CheckEditElementLive() const {
  if (FEditFreed) throw EEntityComponentException(ClassType(), EntityDataSetMsg::SElementFreed);
}

bool TCustomEntityDataSet::DeletedInContext(Sys::TObject* Obj) {
  TDataContext* context = Obj ? GetContext() : nullptr;
  if (!context || !IsMapped() || !context->IsAttached(Obj)) return false;
  const TCachedItem* item = context->ToCachedItem(Obj);
  return item && item->EntityState() == TEntityState::esDeleted;
}

void TCustomEntityDataSet::CheckEditElementNotDeleted() {
  // However the context came to hold it as deleted (its deletion pending or
  // stored, a new element rejected or cancelled), and whether or not the
  // post would save: a save would be refused or store the deletion, and
  // without one the post would report stored what no submit ever writes.
  Sys::TObject* element = State() == Data::TDataSetState::dsEdit     ? FEditObject
                          : State() == Data::TDataSetState::dsInsert ? FNewEntity
                                                                     : nullptr;
  if (DeletedInContext(element))
    throw EEntityComponentException(ClassType(), EntityDataSetMsg::SDeletedCantBeModified);
}

void TCustomEntityDataSet::CollectionEvent(Sys::TObject* /*Sender*/, TCollectionEvent Event) {
  if (!Active()) return;
  if (Event == TCollectionEvent::ceLoaded) WatchElements();
  if (FOwnChanges > 0) return;
  if (Event == TCollectionEvent::ceClosed) {
    // The context disconnects or ends: its caches (and the notifier of
    // the elements' events) go with it, never to be asked again.
    if (!FSourceObject) FEntityEvents.Forget();
    CloseWithoutSource();
    return;
  }
  // The collection changed or is read again without the data set: the
  // store's cursor, a record number, may name another element now. The
  // next step that needs the cursor puts it back on its record's element
  // (TEntityData::SetToBookmark); the collection is not read here, in the
  // middle of its own change.
  CursorPosChanged();
  if (Event != TCollectionEvent::ceModified) return;
  if (State() == Data::TDataSetState::dsEdit || State() == Data::TDataSetState::dsInsert) return;
  TOwnChange own(this);
  // The window is read again around the record shown, with neither the
  // browse-mode check nor the scroll events of a move: nobody moved, and a
  // detail's open edit or insert is not a master's change to post.
  if (RecNo() > RecordCount()) {
    // The last record went: the one before it is the last now.
    VirtualData()->SetItemNo(RecordCount());
    Resync({});
    return;
  }
  Data::TBookmark bookmark = GetBookmark();
  if (RecordCount() < 1 || bookmark.IsEmpty()) {
    Resync({});
    return;
  }
  InternalGotoBookmark(bookmark);
  Resync(Data::TResyncMode{Data::TResyncModeItem::rmExact, Data::TResyncModeItem::rmCenter});
}

// ------------------------------------------------------ opening, closing

void TCustomEntityDataSet::InternalOpen() {
  CheckSource();
  // The fields follow the meta type anew on every opening.
  FieldDefs()->SetUpdated(false);
  // Whatever opens the data set (a new source, a close and an open, a new
  // context), a filter in force selects its records from the source it now
  // has; a master/detail condition is read again by the opening's link
  // set-up, which reads only an open master: a closed one leaves no detail
  // records.
  if (MasterDetailDefined() && !MasterIsActive()) NoMasterRecordCondition(FMDExpression, FMDCondition);
  BuildFilteredCollection();
  inherited::InternalOpen();
  FChangedFields.assign(static_cast<std::size_t>(Data->Fields()->Count()), false);
  SubscribeNotifications();
}

void TCustomEntityDataSet::InternalPost() {
  CheckEditElementLive();
  CheckEditElementNotDeleted();
  FollowElementLobs();
  inherited::InternalPost();
}

void TCustomEntityDataSet::DropEdit() {
  if (!FSourceGone) inherited::DropEdit();
}

void TCustomEntityDataSet::CloseWithoutSource() {
  FSourceGone = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FSourceGone};
  Close();
}

void TCustomEntityDataSet::InternalClose() {
  UnsubscribeNotifications();
  inherited::InternalClose();
  FieldDefs()->SetUpdated(false);
  FEditObject = nullptr;
  FEditFreed = false;
  // The opening reads the master again.
  FMasterChangedInEdit = false;
  if (!FInternalClose) static_cast<TEntityData*>(Data)->ResetExpressions();
  DisposeNewEntity();
}

// ------------------------------------------------------ assign, reload

void TCustomEntityDataSet::Assign(Sys::TPersistent* Source) {
  auto* source = dynamic_cast<TCustomEntityDataSet*>(Source);
  if (!source)
    throw CreateFmt<EEntityComponentException>(ClassType(), EntityDataSetMsg::SCannotAssign,
                                               Source ? Source->ClassName() : Sys::String(u"nil"), ClassName());
  SetContext(source->GetContext());
  FieldExpressions()->Assign(source->FieldExpressions());
  inherited::Assign(Source);
}

void TCustomEntityDataSet::Reload() {
  TOwnChange own(this);
  CheckBrowseMode();
  Sys::TObject* current = Active() ? ActiveObject() : nullptr;
  if (auto* collection = EDS::AsCollection(FSourceCollection.Get())) {
    collection->Reload();
    if (auto* filtered = EDS::AsCollection(FFilteredCollection.Get())) filtered->Reload();
  } else if (FSourceObject) {
    RequireContext()->Reload(FSourceObject);
  } else {
    return;
  }
  if (!Active()) return;
  VirtualData()->SetItemNo(RecordOfObject(current));
  Resync({});
}

// ====================================================== TEntityDataSet

TEntity* TEntityDataSet::SourceEntity() const { return dynamic_cast<TEntity*>(FSourceObject); }

void TEntityDataSet::SetSourceEntity(TEntity* Value) { SetSourceObjectImpl(Value); }

void TEntityDataSet::SourceChanged() {
  if (EDS::AsCollection(FSourceCollection.Get()) || dynamic_cast<TEntity*>(FSourceObject)) FContext = nullptr;
}

TDataContext* TEntityDataSet::GetContext() {
  if (FContext) return FContext;
  if (auto* collection = EDS::AsCollection(FSourceCollection.Get())) {
    TCustomContext* context = collection->Context();
    if (!context) return nullptr;
    auto* data = Sys::ClassAs<TDataContext>(context);
    if (!data) throw Sys::EInvalidCast(Sys::Msg::SInvalidCast);
    return data;
  }
  return DataContextOf(Sys::ClassAs<TEntity>(FSourceObject));
}

// ================================================================ service

Sys::TClass TEntityDataSetService::FieldClassOf(Data::TFieldType FieldType) {
  if (FieldType == Data::ftStoreXml) return TXMLField::StaticClass();
  return inherited::FieldClassOf(FieldType);
}

}  // namespace Ferrin
