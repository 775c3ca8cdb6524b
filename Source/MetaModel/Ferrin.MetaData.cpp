// The named lists, the global model list, models, tables, columns, model
// functions and the ports of the meta model. Meta types are in
// Ferrin.MetaData.Types.cpp, attributes in Ferrin.MetaData.Attributes.cpp.
#include "Ferrin.MetaData.h"

#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Sys.Exceptions.h"
#include "Sys.Guid.h"

namespace Ferrin {

namespace {

// Made on first use by whichever thread asks first (under the registry's
// lock), gone at shut-down.
std::atomic<TMetaModelList*> GModelList{nullptr};
// Both ports are borrowed pointers: they are set and handed out here but not freed. nullptr means
// that no layer has installed one, which is why the model's destructor tests for it before
// calling.
IModelContextPort* GModelContextPort = nullptr;
IEntityClassPort* GEntityClassPort = nullptr;

}  // namespace

// ------------------------------------------------------------------ TMetaData

void TMetaData::AfterConstruction() {
  inherited::AfterConstruction();
  Initialize();
}

// ------------------------------------------------------------------ TMetaList

TMetaList::~TMetaList() { Clear(); }

int TMetaList::IndexOfName(const Sys::String& Name) const {
  if (Name.IsEmpty()) return -1;
  // Stored keys were upper-cased when they were filed, so only the argument needs converting: an
  // item added as "Dept" has the key "DEPT", and a search for "dept" finds it.
  const Sys::String key = Sys::UpperCase(Name);
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].first == key) return static_cast<int>(i);
  return -1;
}

int TMetaList::IndexOfObject(const TMetaData* Item) const noexcept {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].second == Item) return static_cast<int>(i);
  return -1;
}

void TMetaList::Add(TMetaData* Item) {
  if (IndexOfName(Item->Name()) != -1)
    throw EMetaDataException(nullptr,
                             Sys::Format(MetaDataMsg::SNameDuplicated, Item->ClassName(), Item->Name()));
  AddUnchecked(Item);
}

// The key is a copy taken at this moment. If an item's FName changed later, the list would still
// find it under the old name.
void TMetaList::AddUnchecked(TMetaData* Item) { FItems.emplace_back(Sys::UpperCase(Item->Name()), Item); }

// Searches by address and not by name. An object refused as a duplicate is destroyed without
// having been filed, and a removal by name would then take out the earlier object that rightly
// holds the name. Entries behind the removed one move down by one position.
void TMetaList::Remove(const TMetaData* Item) noexcept {
  const int i = IndexOfObject(Item);
  if (i >= 0) FItems.erase(FItems.begin() + i);
}

void TMetaList::Clear() {
  if (FNeedFreeItems) {
    // Each object leaves the list before it is freed, so its destructor,
    // which takes it out of its owner's list, finds nothing to do and no
    // entry ever points at freed memory.
    while (!FItems.empty()) {
      TMetaData* item = FItems.back().second;
      FItems.pop_back();
      Sys::Free(item);
    }
  }
  // An owning list is already empty here. For a list that does not own its items this is the whole
  // of the work, and the objects live on.
  FItems.clear();
}

void TMetaList::Exchange(int Index1, int Index2) {
  // Called only for the range check: a bad index raises here, before either entry has moved.
  GetItem(Index1);
  GetItem(Index2);
  std::swap(FItems[Index1], FItems[Index2]);
}

TMetaData* TMetaList::Find(const Sys::String& Name) const {
  const int i = IndexOfName(Name);
  return i < 0 ? nullptr : FItems[i].second;
}

void TMetaList::RaiseIndexError(int Index) {
  throw Sys::EListError(Sys::Format(Sys::Msg::SListIndexError, Index));
}

TMetaData* TMetaList::GetNamed(const Sys::String& Name, const char16_t* ItemClassName) const {
  TMetaData* item = Find(Name);
  if (!item)
    throw EMetaDataException(nullptr, Sys::Format(MetaDataMsg::SNotFoundByName, Sys::String(ItemClassName), Name));
  return item;
}

// ------------------------------------------------------------- model list

Sys::TCriticalSection& Detail::ModelRegistryLock() noexcept {
  // Made on first use; it holds nothing to free, so a model freed at any
  // point of the process's end still finds it whole.
  static Sys::TCriticalSection lock;
  return lock;
}

int TMetaModelList::Count() const {
  Sys::TLockGuard lock(Detail::ModelRegistryLock());
  return TMetaList::Count();
}

int TMetaModelList::IndexOfName(const Sys::String& Name) const {
  Sys::TLockGuard lock(Detail::ModelRegistryLock());
  return TMetaList::IndexOfName(Name);
}

int TMetaModelList::IndexOfObject(const TMetaData* Item) const {
  Sys::TLockGuard lock(Detail::ModelRegistryLock());
  return TMetaList::IndexOfObject(Item);
}

// The duplicate check and the append run under one hold of the lock, so two threads adding models
// of the same name cannot both pass the check.
void TMetaModelList::Add(TMetaModel* Item) {
  Sys::TLockGuard lock(Detail::ModelRegistryLock());
  TMetaList::Add(Item);
}

void TMetaModelList::Remove(const TMetaData* Item) noexcept {
  Sys::TLockGuard lock(Detail::ModelRegistryLock());
  TMetaList::Remove(Item);
}

void TMetaModelList::Clear() {
  for (;;) {
    TMetaData* model;
    {
      Sys::TLockGuard lock(Detail::ModelRegistryLock());
      // Emptiness is tested afresh in each round, so a model that another thread files while one
      // is being freed is taken out as well.
      if (FItems.empty()) return;
      model = FItems.back().second;
      FItems.pop_back();
    }
    // The model's destructor calls Remove on this list, which takes the lock by itself and finds
    // no entry, as the model was popped above.
    if (FNeedFreeItems) Sys::Free(model);
  }
}

TMetaModel* TMetaModelList::GetItem(int Index) const {
  Sys::TLockGuard lock(Detail::ModelRegistryLock());
  return static_cast<TMetaModel*>(TMetaList::GetItem(Index));
}

TMetaModel* TMetaModelList::Find(const Sys::String& Name) const {
  Sys::TLockGuard lock(Detail::ModelRegistryLock());
  return static_cast<TMetaModel*>(TMetaList::Find(Name));
}

TMetaModel* TMetaModelList::Get(const Sys::String& Name) const {
  Sys::TLockGuard lock(Detail::ModelRegistryLock());
  return static_cast<TMetaModel*>(GetNamed(Name, MetaClassNames::MetaModel));
}

TMappedMetaType* TMetaModelList::FindMetaType(Sys::TClass EntityClass) const {
  // The types' lists are filed under the same lock, so a model that is
  // being built on another thread is read whole.
  Sys::TLockGuard lock(Detail::ModelRegistryLock());
  for (const auto& entry : FItems)
    if (TMappedMetaType* t = static_cast<TMetaModel*>(entry.second)->MetaTypes()->Find(EntityClass)) return t;
  return nullptr;
}

TMappedMetaType* TMetaModelList::GetMetaType(Sys::TClass EntityClass) const {
  // FindMetaType has released the lock by the time the error is built. A nil class is reported
  // with an empty class name.
  TMappedMetaType* t = FindMetaType(EntityClass);
  if (!t)
    throw EMetaDataException(nullptr, Sys::Format(MetaDataMsg::SNotFoundByClass,
                                                  Sys::String(MetaClassNames::MappedMetaType),
                                                  EntityClass ? EntityClass->ClassName() : Sys::String()));
  return t;
}

TMetaModelList* GetMetaModelList() {
  // The usual path takes no lock: this acquire load pairs with the release store below, so a
  // thread that sees the pointer also sees the finished list.
  if (TMetaModelList* list = GModelList.load(std::memory_order_acquire)) return list;
  Sys::TLockGuard lock(Detail::ModelRegistryLock());
  // Another thread may have made the list between the first load and the lock, hence the second
  // look. Relaxed order is enough because the lock already orders the two threads.
  TMetaModelList* list = GModelList.load(std::memory_order_relaxed);
  if (!list) {
    list = new TMetaModelList();
    GModelList.store(list, std::memory_order_release);
  }
  return list;
}

void FinalizeMetaDataUnit() noexcept {
  // The models leave the list while it is cleared; the reference goes only
  // after that, so that no model destructor makes a new list.
  if (TMetaModelList* list = GModelList.load(std::memory_order_acquire)) {
    // While this runs, each model's destructor still loads the old pointer and calls Remove on it,
    // so the list object has to outlive its models; its own destructor clears them first.
    Sys::Free(list);
    GModelList.store(nullptr, std::memory_order_release);
  }
}

// -------------------------------------------------------- unit operations

TMetaAttributeArray ToMetaAttributeArray(TMetaAttribute* Attribute) { return TMetaAttributeArray{Attribute}; }

TMetaAttributeArray ToMetaAttributeArray(std::initializer_list<TMetaAttribute*> Attributes) {
  return TMetaAttributeArray(Attributes);
}

TMetaAttributeArray ToMetaAttributeArray(const TStrKeyDictionary* Attributes) {
  // The casts below rest on this. It establishes only that the values are objects; that they are
  // attributes is up to the caller.
  SYS_ASSERT(Attributes->ValueType() == DataTypes::Object);
  TMetaAttributeArray result;
  result.reserve(Attributes->Count());
  for (int i = 0; i < Attributes->Count(); ++i)
    result.push_back(static_cast<TMetaAttribute*>(Attributes->GetValue(i)));
  return result;
}

// The array borrows the attributes: ownership stays where it was, so the result must not outlive
// them.
TMetaAttributeArray ToMetaAttributeArray(const TMetaAttributeList* Attributes) {
  TMetaAttributeArray result;
  result.reserve(Attributes->Count());
  for (int i = 0; i < Attributes->Count(); ++i) result.push_back(Attributes->Items(i));
  return result;
}

Sys::String NewGUIDString() {
  Sys::TGUID g;
  try {
    g = Sys::CreateGUID();
  } catch (const Sys::Exception&) {
    throw Sys::Exception(MetaDataMsg::SGUIDNotGenerated);
  }
  return Sys::GUIDToString(g);
}

// ------------------------------------------------------------------- ports

void SetModelContextPort(IModelContextPort* Port) noexcept { GModelContextPort = Port; }
IModelContextPort* ModelContextPort() noexcept { return GModelContextPort; }
void SetEntityClassPort(IEntityClassPort* Port) noexcept { GEntityClassPort = Port; }
IEntityClassPort* EntityClassPort() noexcept { return GEntityClassPort; }

// ------------------------------------------------------------------ TMetaModel

TMetaModel::TMetaModel(const Sys::String& AName) : TMetaData(AName) {
  // This list has to exist before the unmapped table is made at the end, because that table's
  // Initialize adds it to MetaTables(). It is the first entry, at position 0, and a later table
  // with the same name is refused as a duplicate.
  FMetaTables = new TMetaTableList(true);
  FMetaTypes = new TMappedMetaTypeList(true);
  FUnmappedMetaTypes = new TUnmappedMetaTypeList(this, true);
  FMetaAssociations = new TMetaAssociationList(true);
  FMetaFunctions = new TMetaFunctionList(true);
  // The table files itself in MetaTables.
  FMetaTables->FUnmappedMetaTable = Sys::Make<TUnmappedMetaTable>(this);
}

void TMetaModel::Initialize() {
  inherited::Initialize();
  GetMetaModelList()->Add(this);
}

TMetaModel::~TMetaModel() {
  // Contexts go first, while the model's tables, types and associations are all still whole.
  if (GModelContextPort) GModelContextPort->FreeDBContexts(this);
  if (TMetaModelList* list = GModelList.load(std::memory_order_acquire)) list->Remove(this);
  // Types go before the tables they map, so a type never reaches a freed
  // table.
  Sys::FreeAndNil(FMetaFunctions);
  // Associations keep pointers to their types' reference and collection lists, so they go while
  // the types still stand.
  Sys::FreeAndNil(FMetaAssociations);
  Sys::FreeAndNil(FMetaTypes);
  Sys::FreeAndNil(FUnmappedMetaTypes);
  Sys::FreeAndNil(FMetaTables);
}

int TMetaModel::Index() {
  // Fetched before the lock is taken, since GetMetaModelList may take that lock itself. Number
  // then sees the list as a plain TMetaList, whose Count and GetItem do no locking of their own.
  TMetaModelList* list = GetMetaModelList();
  Sys::TLockGuard lock(Detail::ModelRegistryLock());
  if (FIndex == -1) Detail::TMetaIndex::Number<TMetaModel>(*list);
  return FIndex;
}

TMappedMetaType* TMetaModel::GetMetaType(const Sys::String& Name) const { return FMetaTypes->Get(Name); }

// ------------------------------------------------------------------ TMetaTable

TMetaTable::TMetaTable(TMetaModel* AModel, const Sys::String& AName) : TMetaData(AName), FMetaModel(AModel) {
  FMetaColumns = new TMetaColumnList(true);
}

void TMetaTable::Initialize() {
  inherited::Initialize();
  FMetaModel->MetaTables()->Add(this);
}

TMetaTable::~TMetaTable() {
  // The columns go while the table is otherwise intact, because each column's destructor asks its
  // table for the column list.
  Sys::FreeAndNil(FMetaColumns);
  if (TMetaTableList* tables = FMetaModel ? FMetaModel->MetaTables() : nullptr) {
    // The table is absent when the owning list has popped it before freeing it, or when its name
    // was refused; then there is nothing to undo.
    if (tables->IndexOfObject(this) >= 0) {
      // Removal shifts the tables behind this one: with positions 0, 1 and 2, taking out 1 moves
      // the last to 1. All go back to -1 and the next Index() numbers them anew. If this table has
      // no number, it joined after the last numbering, as did those behind it, so no cached
      // position changes.
      if (FIndex != -1) Detail::TMetaIndex::Reset<TMetaTable>(*tables);
      tables->Remove(this);
    }
  }
}

int TMetaTable::Index() { return Detail::TMetaIndex::Of(this, *FMetaModel->MetaTables()); }

TMetaType* TMetaTable::RootMetaType() {
  TMetaType* root = FRootMetaType.load(std::memory_order_acquire);
  // Two threads may both search and store what they find. A nil result is not remembered as an
  // answer, so the search is repeated on each call until some type maps the table.
  if (!root) {
    root = FindRootMetaType();
    FRootMetaType.store(root, std::memory_order_release);
  }
  return root;
}

TMetaType* TMetaTable::FindRootMetaType() {
  const TMappedMetaTypeList* types = FMetaModel->MetaTypes();
  for (int i = 0; i < types->Count(); ++i) {
    TMappedMetaType* t = types->Items(i);
    if (t->MetaTable() != this) continue;
    // The root of the hierarchy is answered even when it maps a different table, as happens for a
    // derived type in a table-per-type inheritance.
    if (t->Inheritance()) return t->Inheritance()->RootMetaType();
    return t;
  }
  return nullptr;
}

TUnmappedMetaTable::TUnmappedMetaTable(TMetaModel* AModel)
    : TMetaTable(AModel, MetaDataMsg::SUnmappedTableName) {}

TMetaType* TUnmappedMetaTable::FindRootMetaType() {
  const TUnmappedMetaTypeList* types = Model()->UnmappedMetaTypes();
  // Queries on other threads can add types, so the entries are walked directly under one hold of
  // the list's lock instead of through Count and Items, which each lock separately.
  Sys::TLockGuard lock(types->FLock);
  for (const auto& entry : types->FItems)
    if (static_cast<TUnmappedMetaType*>(entry.second)->MetaTable() == this)
      return static_cast<TUnmappedMetaType*>(entry.second);
  return nullptr;
}

// ----------------------------------------------------------------- TMetaColumn

TMetaColumn::TMetaColumn(TMetaTable* AMetaTable, const Sys::String& AName)
    : TMetaData(AName), FMetaTable(AMetaTable) {}

TMetaColumn::TMetaColumn(TMetaTable* AMetaTable, DataTypeCode ADataType, const Sys::String& AName)
    : TMetaData(AName), FMetaTable(AMetaTable), FDataType(ADataType) {}

TMetaColumn::TMetaColumn(TMetaTable* AMetaTable, DataTypeCode ADataType, const Sys::String& AName, int32_t ALength)
    : TMetaData(AName), FMetaTable(AMetaTable), FDataType(ADataType), FLength(ALength) {}

// Precision shares the length field: a column made with precision 10 and scale 2 answers 10 from
// Lenght() and 2 from Scale().
TMetaColumn::TMetaColumn(TMetaTable* AMetaTable, DataTypeCode ADataType, const Sys::String& AName,
                         int32_t APrecision, int32_t AScale)
    : TMetaData(AName), FMetaTable(AMetaTable), FDataType(ADataType), FLength(APrecision), FScale(AScale) {}

void TMetaColumn::Initialize() {
  inherited::Initialize();
  FMetaTable->MetaColumns()->Add(this);
}

TMetaColumn::~TMetaColumn() {
  if (TMetaColumnList* columns = FMetaTable ? FMetaTable->MetaColumns() : nullptr) {
    if (columns->IndexOfObject(this) >= 0) {
      // As with tables, one numbered column leaving invalidates the positions of the whole list.
      if (FIndex != -1) Detail::TMetaIndex::Reset<TMetaColumn>(*columns);
      columns->Remove(this);
    }
  }
}

int TMetaColumn::Index() { return Detail::TMetaIndex::Of(this, *FMetaTable->MetaColumns()); }

// Keys are copied as stored, so no upper-casing or duplicate check is needed. Source must be a
// different list, since Clear would empty it before the copy. The column pointers are shared
// afterwards, so at most one of the two lists may own them.
void TMetaColumnList::Assign(const TMetaColumnList* Source) {
  Clear();
  for (const auto& entry : Source->FItems) FItems.push_back(entry);
}

// ------------------------------------------------------ functions, parameters

TMetaFunction::TMetaFunction(TMetaModel* AMetaModel, const Sys::String& AName)
    : TMetaData(AName), FMetaModel(AMetaModel) {
  FMetaParameters = new TMetaParameterList(true);
}

TMetaFunction::~TMetaFunction() {
  Sys::FreeAndNil(FMetaParameters);
  // Functions cache no position, so there is nothing to reset, and Remove ignores a function that
  // was not filed.
  if (TMetaFunctionList* functions = FMetaModel ? FMetaModel->MetaFunctions() : nullptr) functions->Remove(this);
}

void TMetaFunction::Initialize() {
  inherited::Initialize();
  FMetaModel->MetaFunctions()->Add(this);
}

}  // namespace Ferrin
