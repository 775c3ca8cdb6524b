// The contexts unit: the base of every context (a tree of contexts over a
// model and a connection, with lazy cache manager, event fan-out to the
// children and collection updaters, and the reactions to the connection's
// events), the two option objects of a data context, the context and
// collection notifiers, and the global registry of the shared database
// contexts, made at start-up and freed at shut-down.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "Ferrin.Cache.Ports.h"
#include "Ferrin.Collections.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Linq.Ports.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Types.h"
#include "Ferrin.Utils.h"
#include "Sys.Classes.h"
#include "Sys.Object.h"

namespace Ferrin {

class ICollectionUpdater;
class IFRCursor;
class ILinqQueryable;
class IMetaType;
class TDBContext;
class TEntityKey;
class TEntityAttribute;
class TEntityNotifier;
class TFRParams;
class TMappedMetaType;
template <class T>
class IObjectEnumerable;
class TQueryCompiler;
class TStrKeyDictionary;
class ISQLStatement;
class TCacheManager;
class TCustomKey;
class TExpression;
class ILinqBase;
class TPrimaryKey;
class TEntityConnection;
class TMetaModel;
class TMetaType;
class TSQLDialect;
class TUnmappedMetaType;

namespace ContextMsg {
inline constexpr const char16_t* SInvalidModelName = u"Invalid meta model name\r\n%s";
inline constexpr const char16_t* SModelNotDefined = u"Meta Model is not defined for this context";
inline constexpr const char16_t* SDialectNotDefined = u"SQL Dialect is not defined for this context";
inline constexpr const char16_t* SMoreThanOneEntity = u"The statement returns more than one entity\r\n\r\n%s";
inline constexpr const char16_t* SAutoSyncNotSupported = u"AutoSync is not supported in %s";
inline constexpr const char16_t* SIdentityNotSupported = u"Identity generator is not supported in %s";
inline constexpr const char16_t* SKeyGeneratorNotFound = u"Key generator is not found for %s.%s";
inline constexpr const char16_t* SMoreThanOneEntityByKey = u"The statement returns more than one entity";
inline constexpr const char16_t* SInvalidMetaType = u"Invalid metatype: %s";
inline constexpr const char16_t* SNowNotSupported = u"Now is not supported";
inline constexpr const char16_t* SOfAnotherContext = u"The %s object belongs to another context";
// An UPDATE of a stored entity that matched no row: the type's name and the
// stored key ("(Empno = 7401)").
inline constexpr const char16_t* SRowNotFound =
    u"Cannot update %s %s: its row was deleted, or its key changed, since it was read";
}  // namespace ContextMsg

// ------------------------------------------------------------- notifiers

using TContextEventProc = Sys::TMethod<void(Sys::TObject* Sender, TContextEvent Event)>;
using TCollectionEventProc = Sys::TMethod<void(Sys::TObject* Sender, TCollectionEvent Event)>;

// The recipients of a context's events: its children and collection
// updaters. Unregistering finds the recipient by its object.
class TContextNotifier : public TCustomThreadNotifier {
  SYS_CLASS(TContextNotifier, TCustomThreadNotifier)
 public:
  void Register(const TContextEventProc& Recipient);
  void UnRegister(const TContextEventProc& Recipient);
  void Notify(Sys::TObject* Sender, TContextEvent Event);
};

// The recipients of a collection's events (not locked).
class TCollectionNotifier : public TCustomNotifier {
  SYS_CLASS(TCollectionNotifier, TCustomNotifier)
 public:
  void Register(const TCollectionEventProc& Recipient);
  void UnRegister(const TCollectionEventProc& Recipient);
  void Notify(Sys::TObject* Sender, TCollectionEvent Event);
};

// ----------------------------------------------------------------- options

class TCustomContext;

enum class TCollectionOption : uint8_t { coKeyOrdered, coLoadForNewEntities };
using TCollectionOptions = Sys::TSet<TCollectionOption, 2>;

class TCacheOptions : public Sys::TPersistent {
  SYS_CLASS(TCacheOptions, Sys::TPersistent)
 public:
  explicit TCacheOptions(TCustomContext* AOwner) noexcept : FOwner(AOwner) {}
  TCustomContext* Owner() const noexcept { return FOwner; }
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool Value) noexcept { FEnabled = Value; }

 private:
  TCustomContext* FOwner;
  bool FEnabled = true;
};

class TContextOptions : public Sys::TPersistent {
  SYS_CLASS(TContextOptions, Sys::TPersistent)
 public:
  explicit TContextOptions(TCustomContext* AOwner);
  ~TContextOptions() override;
  TContextOptions(const TContextOptions&) = delete;
  TContextOptions& operator=(const TContextOptions&) = delete;

  TCustomContext* Owner() const noexcept { return FOwner; }
  bool AllowNullableString() const noexcept { return FAllowNullableString; }
  void SetAllowNullableString(bool Value) noexcept { FAllowNullableString = Value; }
  // Stored and streamed only.
  bool AllowNullableBytes() const noexcept { return FAllowNullableBytes; }
  void SetAllowNullableBytes(bool Value) noexcept { FAllowNullableBytes = Value; }
  // Changed in place; writing the property itself has no effect.
  TCacheOptions* Cache() const noexcept { return FCacheOptions; }
  void SetCache(TCacheOptions*) noexcept {}
  TCollectionOptions CollectionOptions() const noexcept { return FCollectionOptions; }
  void SetCollectionOptions(TCollectionOptions Value) noexcept { FCollectionOptions = Value; }

 private:
  TCustomContext* FOwner;
  bool FAllowNullableString = false;
  bool FAllowNullableBytes = false;
  TCollectionOptions FCollectionOptions{TCollectionOption::coKeyOrdered};
  TCacheOptions* FCacheOptions;
};

// The data type code of a platform field type (Unknown for the kinds that
// have none).
DataTypeCode FieldTypeToDataType(uint8_t FieldType) noexcept;

// ----------------------------------------------------------- the context

// The application's answer for a custom key generator: Value is the box to
// fill, Success whether it was filled.
using TGetGeneratorValueProc = Sys::TMethod<void(TMetaAttribute* Attribute, TFRValue* Value, bool& Success)>;
// The application's default for an attribute whose default is custom:
// Value comes preset with the default expression's text (a String box),
// Success with true.
using TGetDefaultValueProc =
    Sys::TMethod<void(Sys::TObject* Entity, TMetaAttribute* Attribute, TFRValue* Value, bool& Success)>;

// The base of every context. A context holds its model (or the name to
// resolve it by on first use) and its connection, keeps its children (a
// data context is a child of its database context), and passes every
// context event on to its children and collection updaters. The cache
// manager is made on first use and dropped by ClearCache. Its query
// compiler knows it by the query port.
class TCustomContext : public Sys::TComponent, public IQueryContextPort {
  SYS_CLASS(TCustomContext, Sys::TComponent)
 public:
  explicit TCustomContext(Sys::TComponent* AOwner = nullptr);
  TCustomContext(TMetaModel* AModel, TEntityConnection* AConnection);
  TCustomContext(Sys::TComponent* AOwner, TMetaModel* AModel, TEntityConnection* AConnection);
  ~TCustomContext() override;
  TCustomContext(const TCustomContext&) = delete;
  TCustomContext& operator=(const TCustomContext&) = delete;

  // The model set, else the one of ModelName in the global list ("Invalid
  // meta model name" for an unknown name), else the connection's default
  // model; may be nil.
  virtual TMetaModel* GetModel();
  // A different model: ceModelChanged handled, caches cleared, detached
  // from the parent; a nil model keeps the name for the next resolution.
  virtual void SetModel(TMetaModel* Value);
  const Sys::String& ModelName() const noexcept { return FModelName; }
  void SetModelName(const Sys::String& Value);
  virtual TEntityConnection* GetConnection();
  virtual void SetConnection(TEntityConnection* Value);
  TSQLDialect* GetDialect();
  TCacheManager* GetCacheManager();
  TCustomContext* Parent() const noexcept { return FParent; }
  virtual void SetParent(TCustomContext* Value);
  TCustomContext* GetChild(int Index);
  int GetChildCount();

  // "Meta Model is not defined for this context" / "SQL Dialect is not
  // defined for this context".
  void CheckModel();
  void CheckDialect();
  // The caches of every child (last first), then this context's own.
  void ClearCache();

  // The rows of Key's meta type with its values ("The SQL dialect is not
  // specified" without a dialect).
  Sys::Ref<ISQLStatement> GetKeyStatement(TCustomKey* Key, bool KeyOrder);
  // Every row of a mapped meta type ("The %s metatype is not a
  // TMappedMetaType descendant" for another one).
  Sys::Ref<ISQLStatement> GetMetaTypeStatement(TMetaType* MetaType, bool KeyOrder);
  // A cursor over the statement's rows; OpenSingle refuses several rows
  // ("The statement returns more than one entity").
  Sys::Ref<IFRCursor> OpenCursor(ISQLStatement* Statement);
  Sys::Ref<IFRCursor> OpenSingle(ISQLStatement* Statement);
  // The model's unmapped meta type of the cursor's columns (name, data
  // type of the field type, size; no scale), made when new.
  TUnmappedMetaType* GetUnmappedMetaType(IFRCursor* Cursor);

  // Recipients of this context's events: child contexts and collection
  // updaters.
  TContextNotifier* ContextNotifier() const noexcept { return FContextNotifier; }

  // Passes the event on to the notifier's recipients, then: ceDisconnected
  // clears the caches, ceDestroyed detaches from the parent,
  // ceModelDestroyed drops the model.
  virtual void HandleContextEvent(Sys::TObject* Sender, TContextEvent Event);

  // The context lock (child list, lazy cache manager).
  Sys::TCriticalSection& Lock() noexcept { return FLock; }

  // The query compiler of this context, made on first use with every pass;
  // the context frees it.
  TQueryCompiler* GetQueryCompiler();
  // The statement of a query expression, compiled or found in the
  // compiler's cache.
  Sys::Ref<ISQLStatement> CompileQuery(const TExpression& Expression);
  // The SQL text of the statement the query compiler compiled or found
  // last; empty before the first.
  Sys::String LastQueryText();

  // IQueryContextPort: the model, the dialect, the connection and its
  // check, as the query compiler asks them.
  TMetaModel* QueryModel() override { return GetModel(); }
  TSQLDialect* QueryDialect() override { return GetDialect(); }
  void CheckQueryConnection() override;
  const void* QueryConnectionIdentity() override { return GetConnection(); }

  // The collection handed out over an updater: an untyped collection view
  // (the entity and object contexts hand out their own).
  virtual Sys::Ref<IObjectEnumerable<Sys::TObject>> CreateCollection(const Sys::Ref<ICollectionUpdater>& Updater);

  // The database context serving this context.
  virtual TDBContext* GetDBContext();
  // The protocol the database and data contexts supply; the base raises
  // the abstract-method error. Lists belong to the caller, not their items.
  virtual TCachedItem* GetCachedItemByKey(TCustomKey* Key, bool Reload);
  virtual TCachedItem* GetCachedItemByStatement(TMetaType* MetaType, ISQLStatement* Statement, bool Reload);
  virtual TCachedItemList* GetCachedItemsByKey(TCustomKey* Key, bool KeyOrder, bool Reload);
  virtual TCachedItemList* GetCachedItemsByStatement(TMetaType* MetaType, ISQLStatement* Statement, bool Reload);
  virtual void InsertItem(TCachedItem* Item, TWrittenRow& Written);
  virtual void UpdateItem(TCachedItem* Item, TWrittenRow& Written);
  virtual void DeleteItem(TCachedItem* Item);
  virtual void RefreshItem(TCachedItem* Item);
  virtual void SubmitItems(TCachedItemList* List);
  virtual bool NextGeneratorValue(TMetaAttribute* Attribute, TFRValue* Value,
                                  const TGetGeneratorValueProc& GetGeneratorValue);

  // The handlers of custom key generators and custom default values.
  const TGetGeneratorValueProc& OnGetGeneratorValue() const noexcept { return FOnGetGeneratorValue; }
  void SetOnGetGeneratorValue(const TGetGeneratorValueProc& Value) { FOnGetGeneratorValue = Value; }
  const TGetDefaultValueProc& OnGetDefaultValue() const noexcept { return FOnGetDefaultValue; }
  void SetOnGetDefaultValue(const TGetDefaultValueProc& Value) { FOnGetDefaultValue = Value; }

 protected:
  virtual TCacheManager* CreateCacheManager() = 0;
  virtual void AddChild(TCustomContext* Child);
  virtual void RemoveChild(TCustomContext* Child);
  // Registered with the connection: ceModelChanged makes a context without
  // a model name forget its model; every other event is a context event.
  void HandleConnectionEvent(Sys::TObject* Sender, TContextEvent Event);
  // HandleConnectionEvent of this context, to register with a connection.
  TConnectionEventProc ConnectionHandler() { return TConnectionEventProc(this, &TCustomContext::HandleConnectionEvent); }

  // Drops the statements a context keeps for reuse, which name the meta
  // types of its model and are written for its connection's dialect.
  virtual void ClearStatements() {}

  // A connection made by a data context when none is assigned.
  TEntityConnection* FDefaultConnection = nullptr;

 private:
  void Init(TMetaModel* AModel, TEntityConnection* AConnection);

  TCustomContext* FParent = nullptr;
  std::vector<TCustomContext*> FChildren;
  TContextNotifier* FContextNotifier = nullptr;
  TEntityConnection* FConnection = nullptr;
  TMetaModel* FModel = nullptr;
  Sys::String FModelName;
  // Made under FLock, read without it once made (every lookup asks).
  std::atomic<TCacheManager*> FCacheManager{nullptr};
  TQueryCompiler* FQueryCompiler = nullptr;
  TGetGeneratorValueProc FOnGetGeneratorValue;
  TGetDefaultValueProc FOnGetDefaultValue;
  Sys::TCriticalSection FLock;
};

// ------------------------------------------------------ database context

// The one context per model and connection that owns the shared row cache.
// It reads rows by key or statement into that cache, writes a cached item's
// row (reading generated and returned columns back), submits a list of
// items in one transaction and keeps the last value of every key generator.
class TRowWriter;

class TDBContext : public TCustomContext, public ICacheContextPort {
  SYS_CLASS(TDBContext, TCustomContext)
 public:
  explicit TDBContext(Sys::TComponent* AOwner);
  TDBContext(TMetaModel* AModel, TEntityConnection* AConnection);
  ~TDBContext() override;

  // The shared item of Key's row: from the cache for a primary key unless
  // Reload, else read. A reloaded primary key whose row is gone marks the
  // cached item deleted; nil without a row.
  TCachedItem* GetCachedItemByKey(TCustomKey* Key, bool Reload) override;
  // Reads the rows of the row items Rows (of this context's cache, none
  // deleted) again by their keys, as a reloaded GetCachedItemByKey reads
  // one, but many keys a statement (TSQLDialect::GetKeysStatement): a row
  // found takes what the database holds; a row item whose row is gone is
  // marked deleted (NoteRowGone).
  void ReadRowsAgain(std::span<TCachedItem* const> Rows);
  TCachedItem* GetCachedItemByStatement(TMetaType* MetaType, ISQLStatement* Statement, bool Reload) override;
  // The caller owns the list (not its items).
  TCachedItemList* GetCachedItemsByKey(TCustomKey* Key, bool KeyOrder, bool Reload) override;
  // "Duplicated primary key value" when a mapped type's rows repeat a key.
  TCachedItemList* GetCachedItemsByStatement(TMetaType* MetaType, ISQLStatement* Statement, bool Reload) override;
  // Itself.
  TDBContext* GetDBContext() override { return this; }

  // ICacheContextPort
  TMetaModel* GetModel() override { return TCustomContext::GetModel(); }
  ICacheContextPort* GetParentContext() override { return nullptr; }
  TCacheManager* GetCacheManager() override { return TCustomContext::GetCacheManager(); }
  Sys::TCriticalSection* GetConnectionLock() override;
  void InsertItem(TCachedItem* Item, TWrittenRow& Written) override;
  void UpdateItem(TCachedItem* Item, TWrittenRow& Written) override;
  void DeleteItem(TCachedItem* Item) override;
  void RefreshItem(TCachedItem* Item) override;
  Sys::String GetDefaultValueSQL(const Sys::String& Expression) override;
  Sys::Ref<IFRCursor> ExecuteCursor(const Sys::String& SQL) override;
  bool GetCustomDefaultValue(Sys::TObject* Entity, TMetaAttribute* Attribute, Sys::String& Value,
                             bool& Success) override;
  bool NextGeneratorValue(TMetaAttribute* Attribute, TFRValue* Value) override;
  Sys::String QuoteName(const Sys::String& Name) override;
  Sys::TObject* ContextObject() override { return this; }

  // The next value of Attribute's key generator into Value (the caller's
  // box, untouched on failure). A custom generator asks GetGeneratorValue
  // when assigned. Within this context a non-GUID generator never issues
  // less than its previous value plus one. "Key generator is not found for
  // %s.%s" without a generator.
  bool NextGeneratorValue(TMetaAttribute* Attribute, TFRValue* Value,
                          const TGetGeneratorValueProc& GetGeneratorValue) override;

  // Writes every item of List by its entity state in one transaction: any
  // failure before the commit rolls it back and leaves the items pending
  // as they were; after the commit the items complete their save.
  void SubmitItems(TCachedItemList* List) override;

 protected:
  TCacheManager* CreateCacheManager() override;
  void ClearStatements() override;

 private:
  void InternalRefresh(TCachedItem* Item, TMappedMetaType* MetaType);
  TMappedMetaType* CheckMapped(TCachedItem* Item);
  // The cursor over Key's row (none when it is gone).
  Sys::Ref<IFRCursor> OpenKeyRow(TCustomKey* Key);
  // A row read again by its primary key and found gone: its filed row item
  // (Cache holds the key's table) is deleted. Under Cache's lock.
  static void NoteRowGone(TCustomCache* Cache, TPrimaryKey* Key);

  TStrKeyDictionary* FGeneratorValues = nullptr;
  Sys::TCriticalSection FGeneratorLock;
  // The row statements: inserts, updates, deletes.
  std::unique_ptr<TRowWriter> FWriter;
};

// ---------------------------------------------------------- data context

// The context applications work with. It keeps its own identity cache of
// items, one per entity it hands out, each a child of the shared row item
// of its database context (the one of its model and connection), so that
// data contexts over one connection read the same rows and keep their own
// edits. Without an assigned connection it makes one of its own on first
// use. The entity and object contexts derive from it and supply the cache
// manager and the mapping between entities, classes and meta types.
class TDataContext : public TCustomContext,
                     public ICacheContextPort,
                     public IEntityContextPort,
                     public ILinqContextPort {
  SYS_CLASS(TDataContext, TCustomContext)
 public:
  explicit TDataContext(Sys::TComponent* AOwner = nullptr);
  TDataContext(TMetaModel* AModel, TEntityConnection* AConnection);
  TDataContext(Sys::TComponent* AOwner, TMetaModel* AModel, TEntityConnection* AConnection);
  // The model of that name in the global list ("Meta data is not found"
  // for none).
  TDataContext(const Sys::String& AModelName, TEntityConnection* AConnection);
  TDataContext(Sys::TComponent* AOwner, const Sys::String& AModelName, TEntityConnection* AConnection);
  ~TDataContext() override;

  // Edited in place.
  TContextOptions* Options() const noexcept { return FOptions; }

  // The assigned connection, else one of the context's own, made on first
  // use. Assigning another connection (or nil, which goes back to the
  // context's own) detaches the context from its database context.
  TEntityConnection* GetConnection() override;
  void SetConnection(TEntityConnection* Value) override;
  // The database context of the model and connection, allocated on first
  // use and made this context's parent ("Meta Model is not defined for
  // this context" without a model).
  TDBContext* GetDBContext() override;
  // True unless both the options' cache and the meta type allow caching: a
  // disabled cache makes every lookup read the database again.
  bool IsCacheDisabled(TMetaType* MetaType);

  // Lookups. Each item or entity answered belongs to this context's cache.
  // By key: a primary key is answered from the own cache unless Reload or
  // the cache is disabled, else from the database context; another key
  // must find at most one entity ("The statement returns more than one
  // entity"). Nil when there is no row.
  TCachedItem* GetCachedItemByKey(TCustomKey* Key, bool Reload) override;
  // The single row of a statement ("The statement returns more than one
  // entity" and the SQL text for several rows); nil without a row.
  TCachedItem* GetCachedItemByStatement(TMetaType* MetaType, ISQLStatement* Statement, bool Reload) override;
  // As GetCachedItemByStatement; without a row, the first own item with
  // pending changes that satisfies the statement's compiled condition.
  TCachedItem* GetCachedItemOrLocalMatch(TMetaType* MetaType, ISQLStatement* Statement, bool Reload);
  // The stored rows of the key that this context has not changed, then the
  // own items changed or new whose key attributes equal the key.
  TCachedItemList* GetCachedItemsByKey(TCustomKey* Key, bool KeyOrder, bool Reload) override;
  // Every row of a statement. A nil or unmapped meta type reads free-form
  // rows into this context only (a nil one becomes the result's shape);
  // another type must be mapped ("Invalid metatype: %s").
  TCachedItemList* GetCachedItemsByStatement(TMetaType* MetaType, ISQLStatement* Statement, bool Reload) override;
  // As GetCachedItemsByStatement, plus the own new items; changed items
  // count when they satisfy the statement's compiled condition.
  TCachedItemList* GetCachedItemsWithLocal(TMetaType* MetaType, ISQLStatement* Statement, bool Reload);

  // The same lookups answering entities.
  Sys::TObject* GetEntity(TCustomKey* Key, bool Reload = false);
  Sys::TObject* GetEntity(TMetaType* MetaType, const Sys::Variant& KeyValue, bool Reload = false);
  Sys::TObject* GetEntity(TMetaType* MetaType, std::span<const Sys::Variant> KeyValues, bool Reload = false);
  Sys::TObject* GetEntityByStatement(TMetaType* MetaType, ISQLStatement* Statement, bool Reload = false);
  Sys::TObject* GetEntityOrLocalMatch(TMetaType* MetaType, ISQLStatement* Statement, bool Reload = false);
  // The entity of MetaType that satisfies Condition (an expression over a
  // meta expression of MetaType; empty: every row), else the first own
  // entity with pending changes that does.
  Sys::TObject* GetEntity(TMetaType* MetaType, const TExpression& Condition, bool Reload = false);
  // The single entity of a query; a nil MetaType is the query's.
  Sys::TObject* GetEntity(TMetaType* MetaType, const ILinqBase& Query, bool Reload = false);
  // A condition text over MetaType as an expression.
  TExpression ParseCondition(TMetaType* MetaType, const Sys::String& Text);
  // In key order when the options ask for it.
  std::vector<Sys::TObject*> GetEntityList(TCustomKey* Key, bool Reload = false);
  // A nil MetaType is set from the rows.
  std::vector<Sys::TObject*> GetEntityList(TMetaType*& MetaType, ISQLStatement* Statement, bool Reload = false);
  std::vector<Sys::TObject*> GetEntityListWithLocal(TMetaType*& MetaType, ISQLStatement* Statement,
                                                    bool Reload = false);

  // The entity and object contexts tell how entities, classes and meta
  // types relate.
  virtual TMetaType* GetEntityMetaType(Sys::TObject* Entity) = 0;
  virtual TMetaType* GetClassMetaType(Sys::TClass EntityClass) = 0;
  // Nil for a detached entity.
  virtual TCachedItem* ToCachedItem(Sys::TObject* Entity) = 0;
  virtual void KeyToEntity(TPrimaryKey* Key, Sys::TObject* Entity) = 0;

  // Creating entities. A created entity is detached and belongs to the
  // caller; with a key, the key's values are written into its key
  // attributes. The attached forms attach it too. Any failure frees the
  // entity made in that call.
  Sys::TObject* CreateEntity(TMetaType* MetaType);
  Sys::TObject* CreateEntity(TMetaType* MetaType, const Sys::Variant& KeyValue);
  Sys::TObject* CreateEntity(TMetaType* MetaType, std::span<const Sys::Variant> KeyValues);
  Sys::TObject* CreateEntity(TPrimaryKey* Key);
  Sys::TObject* CreateAttachedEntity(TMetaType* MetaType);
  Sys::TObject* CreateAttachedEntity(TMetaType* MetaType, const Sys::Variant& KeyValue);
  Sys::TObject* CreateAttachedEntity(TMetaType* MetaType, std::span<const Sys::Variant> KeyValues);
  Sys::TObject* CreateAttachedEntity(TPrimaryKey* Key);

  // Hands the entity to a new item of the own cache, which owns it from
  // then on; the entity becomes new (esNew) with pending changes. Nil when
  // the entity is attached already; a plain object that another context
  // holds is refused ("The %s object belongs to another context").
  TCachedItem* Attach(Sys::TObject* Entity);
  bool IsAttached(Sys::TObject* Entity);
  // Single entities. Saving a detached entity attaches it first; cancelling
  // or deleting a detached one frees it, and one that another context holds
  // is refused ("The %s object belongs to another context"): freeing it
  // would leave that context a dangling pointer, saving it would store
  // that context's change or make two contexts own it. A save or a cancel
  // finds a plain object's change first (DetectChange); one with nothing
  // pending counts a settle all the same (TCachedItem::SettleCount), as
  // it leaves the item as its row holds it.
  virtual void SaveEntity(Sys::TObject* Entity, bool Cascade);
  virtual void CancelEntity(Sys::TObject* Entity, bool Cascade);
  void Delete(Sys::TObject* Entity);
  void DeleteAndSave(Sys::TObject* Entity, bool Cascade);
  // DeleteAndSave without a cascade, whose refusal changes nothing: when
  // the save is refused (the database refuses the row's delete), the
  // deletion is taken back before the error goes on, so the entity is as
  // it was before the call: not deleted, its unsaved changes still
  // pending, its links as they were, and no later submit stores the
  // delete. (Without a cascade nothing else is stored before the row.)
  // DeleteAndSave leaves a refused deletion pending instead.
  void DeleteAndSaveOrUndo(Sys::TObject* Entity);
  // Reads the entity's row again; a detached entity has none and stays as
  // it is.
  void Reload(Sys::TObject* Entity);

  // Saves every pending item of this context, deleted ones first, each
  // after the new or re-keyed items it refers to. No transaction spans the
  // run: a failing item stops it, the items before it stay saved and the
  // rest stay pending, so a later submit continues from there. Every item
  // with nothing pending counts a settle.
  void SubmitChanges();
  // Cancels every pending item, last first; every item with nothing
  // pending counts a settle.
  void RejectChanges();
  // Saves the items one after another in list order (no cascade); items
  // that are no longer pending are passed over.
  void SubmitItems(TCachedItemList* List) override;

  // Collections; nothing is read until one is first used. By condition (an
  // empty one: every row of the meta type), with the local changes that
  // satisfy it.
  using TCustomContext::CreateCollection;
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(TMetaType* MetaType, const TExpression& Condition);
  // By query; a nil MetaType is the compiled query's.
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(TMetaType* MetaType, const ILinqQueryable& Query);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(TMetaType* MetaType, const Sys::Ref<ISQLStatement>& Statement);
  // The entities whose key attributes equal the key's values (the caller
  // keeps the key).
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(TEntityKey* Key);

  // Ad-hoc SQL through the connection.
  void ExecuteSQL(ISQLStatement* SQLStatement);
  void ExecuteSQL(const Sys::String& SQL, TFRParams* Params);
  // The rows of a statement as entities of MetaType; without one, as
  // unmapped entities whose attributes are the result's columns.
  Sys::Ref<IObjectEnumerable<Sys::TObject>> ExecuteQuery(TMappedMetaType* MetaType,
                                                         const Sys::Ref<ISQLStatement>& SQLStatement);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> ExecuteQuery(TMappedMetaType* MetaType, const Sys::String& SQL,
                                                         TFRParams* Params);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> ExecuteQuery(const Sys::Ref<ISQLStatement>& SQLStatement);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> ExecuteQuery(const Sys::String& SQL, TFRParams* Params);
  // The meta type the model maps EntityClass to (none: unmapped entities).
  Sys::Ref<IObjectEnumerable<Sys::TObject>> ExecuteQuery(Sys::TClass EntityClass,
                                                         const Sys::Ref<ISQLStatement>& SQLStatement);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> ExecuteQuery(Sys::TClass EntityClass, const Sys::String& SQL,
                                                         TFRParams* Params);
  // Accepted and ignored: stored procedures are not run by a data context.
  void ExecuteStoredProc(const Sys::String& SPName, TFRParams* Params);

  // The model's mapped meta type of that name as a meta type expression
  // ("Meta data is not found" for an unknown name).
  Sys::Ref<IMetaType> GetIMetaType(const Sys::String& Name);
  Sys::Ref<IMetaType> Types(const Sys::String& Name);
  // The notifier of the entity events of MetaType in this context.
  TEntityNotifier* GetEntityNotifier(TMetaType* MetaType);
  TEntityNotifier* EntityNotifier(TMetaType* MetaType) { return GetEntityNotifier(MetaType); }

  // IEntityContextPort: Attach.
  ICachedItemPort* AttachEntity(TEntity* AEntity) override;

  // The data context's items are written through its database context:
  // "Now is not supported".
  void InsertItem(TCachedItem* Item, TWrittenRow& Written) override;
  void UpdateItem(TCachedItem* Item, TWrittenRow& Written) override;
  void DeleteItem(TCachedItem* Item) override;
  void RefreshItem(TCachedItem* Item) override;
  // Forwarded to the database context.
  bool NextGeneratorValue(TMetaAttribute* Attribute, TFRValue* Value,
                          const TGetGeneratorValueProc& GetGeneratorValue) override;

  // ICacheContextPort
  TMetaModel* GetModel() override { return TCustomContext::GetModel(); }
  ICacheContextPort* GetParentContext() override { return GetDBContext(); }
  TCacheManager* GetCacheManager() override { return TCustomContext::GetCacheManager(); }
  Sys::TCriticalSection* GetConnectionLock() override;
  Sys::String GetDefaultValueSQL(const Sys::String& Expression) override;
  Sys::Ref<IFRCursor> ExecuteCursor(const Sys::String& SQL) override;
  // The OnGetDefaultValue handler; false when none is assigned.
  bool GetCustomDefaultValue(Sys::TObject* Entity, TMetaAttribute* Attribute, Sys::String& Value,
                             bool& Success) override;
  // With the OnGetGeneratorValue handler.
  bool NextGeneratorValue(TMetaAttribute* Attribute, TFRValue* Value) override;
  Sys::String QuoteName(const Sys::String& Name) override;
  // GetCachedItemByKey without Reload: what an entity's reference that has
  // no object of its own reads (an untyped entity's "Dept").
  TCachedItem* FindItemByKey(TCustomKey* Key) override { return GetCachedItemByKey(Key, false); }
  TDataContext* GetDataContext() override { return this; }
  Sys::TObject* ContextObject() override { return this; }
  // A plain object's one-to-one members: SaveEntity, DeleteAndSave and
  // CancelEntity.
  void SaveMember(Sys::TObject* Member, bool Cascade) override { SaveEntity(Member, Cascade); }
  void DeleteAndSaveMember(Sys::TObject* Member, bool Cascade) override { DeleteAndSave(Member, Cascade); }
  void CancelMember(Sys::TObject* Member, bool Cascade) override { CancelEntity(Member, Cascade); }
  // On the context's connection.
  bool StartSaveTransaction() override;
  void CommitSaveTransaction() override;
  void RollbackSaveTransaction() override;

 protected:
  void ClearStatements() override;
  // The typed collections that the typed operations of the entity and
  // object contexts answer: a collection of T over an updater (an entity
  // collection for entity classes, an object collection for any other
  // class), and the collections of the untyped GetEntities forms by
  // condition and by key, as collections of T.
  template <class T>
  Sys::Ref<IObjectEnumerable<T>> CreateCollection(const Sys::Ref<ICollectionUpdater>& AUpdater) {
    return CreateTypedCollection<T>(AUpdater);
  }
  template <class T>
  Sys::Ref<IObjectEnumerable<T>> GetEntities(TMetaType* AMetaType, const TExpression& ACondition) {
    return CreateCollection<T>(NewConditionUpdater(AMetaType, ACondition));
  }
  template <class T>
  Sys::Ref<IObjectEnumerable<T>> GetEntities(TEntityKey* AKey) {
    return CreateCollection<T>(NewKeyUpdater(AKey));
  }
  // The updaters behind GetEntities by condition (compiled here, key
  // ordered as the options say) and by key (over a copy of the key).
  Sys::Ref<ICollectionUpdater> NewConditionUpdater(TMetaType* MetaType, const TExpression& Condition);
  Sys::Ref<ICollectionUpdater> NewKeyUpdater(TEntityKey* Key);

  // Entity's item in this context; nil for a detached entity, which the
  // caller takes over. One that another context holds is refused
  // (SOfAnotherContext).
  TCachedItem* OwnItemOrDetached(Sys::TObject* Entity);
  // Whether the item has a change to store or cancel. A live item with no
  // pending change that the cache manager finds modified (a plain object
  // whose members were changed directly) becomes modified here.
  bool DetectChange(TCachedItem* Item);
  // The own items whose unsaved changes a lookup with Reload replaced by
  // their rows' values (TCachedItem::RevertToParent); once the lookup
  // has let go of the caches' locks their links follow (FollowReverted).
  using TRevertedItems = std::vector<TCachedItem*>;
  // The own items a re-read missed (see CollectUnread).
  using TUnreadItems = std::vector<TCachedItem*>;
  // This context's item of a shared row item, made from it when new; it
  // reloads from the row when Reload is asked (an item with unsaved
  // changes drops them and joins Reverted), or when it has no pending
  // changes and the cache is disabled. Own holds the lock of this
  // context's cache, Rows that of the row's.
  TCachedItem* GetChildCachedItem(const TCacheHeld& Own, const TCacheHeld& Rows, TCachedItem* ParentItem,
                                  bool Reload, TRevertedItems& Reverted);
  static void FollowReverted(const TRevertedItems& Reverted);
  // Attach's steps under the connection's lock and Cache's (entered by
  // the caller, left here).
  TCachedItem* AttachToCache(const TConnectionHeld& Connection, TCustomCache* Cache, TMetaType* MetaType,
                             Sys::TObject* Entity);
  static Sys::TObject* CachedItemToEntity(TCachedItem* Item) noexcept;
  // A primary key of MetaType (which must be mapped) holding the values
  // ("Invalid attributes count" for a wrong number); the caller frees it.
  TPrimaryKey* NewPrimaryKey(TMetaType* MetaType, std::span<const Sys::Variant> KeyValues);
  struct TPrimaryKeyFree {
    void operator()(TPrimaryKey* Key) const;
  };
  using TPrimaryKeyHolder = std::unique_ptr<TPrimaryKey, TPrimaryKeyFree>;
  static std::vector<Sys::TObject*> CachedItemsToEntities(TCachedItemList* List);

 private:
  // Whether a lookup read the values of the entities it answers again from
  // their rows (Reload, or the cache is off for MetaType).
  bool ReadsAgain(TMetaType* MetaType, bool Reload);
  // The planned road of a lookup by primary key: the own item that the
  // own cache answers by an exact key (TCustomCache::FindExact), under
  // that cache's lock alone, as a hit runs no SQL; nil sends the lookup
  // the general road, under the connection's lock first.
  TCachedItem* FindExactHit(TCustomKey* Key);
  // The own item of Key from Own's cache, or read through the shared row.
  // An own item whose row the read again found gone is Gone, for the
  // caller to settle once it has let go of the caches' locks.
  TCachedItem* FindOrLoadPrimary(const TCacheHeld& Own, TDBContext* DB, TCustomKey* Key, bool Reload,
                                 TRevertedItems& Reverted, TCachedItem*& Gone);
  // The own item of the statement's single shared row.
  TCachedItem* ChildOfStatementRow(const TCacheHeld& Own, TDBContext* DB, TMetaType* MetaType,
                                   ISQLStatement* Statement, bool Reload, TRevertedItems& Reverted);
  // The own item of the statement's single row; without one and with
  // WithLocal, LocalMatch.
  TCachedItem* StatementRowOrLocalMatch(TMetaType* MetaType, ISQLStatement* Statement, bool Reload,
                                        bool WithLocal);
  TCachedItemList* GetFreeFormItems(TMetaType* MetaType, ISQLStatement* Statement);
  TCachedItemList* GetMappedItems(TMetaType* MetaType, ISQLStatement* Statement, bool Reload, bool WithLocal);
  // GetMappedItems' rows and new entities into Result, under the
  // connection lock and the own cache's lock.
  void FillMappedItems(const TConnectionHeld& Connection, const TCacheHeld& CacheHeld, TDBContext* DB,
                       TMetaType* MetaType, ISQLStatement* Statement, bool Reload, bool WithLocal,
                       TCachedItemList* Result, TRevertedItems& Reverted, TUnreadItems& Unread);
  // The rows a re-read (Reload, or the cache off) missed. After it reads
  // the rows again, CollectUnread gathers the own items of MetaType
  // among the first Held of the own cache's items (those held before the
  // re-read) that are stored and live, whose row items Read (the rows
  // found) lacks, and that Selects picks (the statement's condition by
  // SQL's rules for NULL, or the key): their rows are gone, or changed, or
  // their own pending change (found or not: TCachedItem::FindChange)
  // brought them in. An item with nothing pending is gathered only when
  // Clean (a Reload): with the cache off and no Reload, a read asks nothing
  // for it. It runs under the own cache's lock and the row cache's.
  // SettleUnread then reads their rows again together
  // (TDBContext::ReadRowsAgain, many keys a statement): an item whose row
  // is gone is settled as gone (TCachedItem::SettleGone) and leaves Result
  // (when given), where a list with the local changes may have put it; one
  // whose row is there takes what the database holds when it has nothing
  // pending (as a look-up with Reload gives it, so it no longer meets a
  // condition its row left), and keeps its pending change otherwise.
  static void CollectUnread(TCustomCache* Cache, int Held, TMetaType* MetaType, const std::vector<TCachedItem*>& Read,
                            bool Clean, const std::function<bool(TCachedItem* Item)>& Selects, TUnreadItems& Unread);
  // First of all, the elements of Cache (the own cache of the re-read's
  // table) that gave way to the rows now under their keys are settled as
  // gone (TCustomCache::SettleGaveWay) and leave Result.
  void SettleUnread(TCustomCache* Cache, const TUnreadItems& Unread, TCachedItemList* Result);
  // The own cache's first item with pending changes that satisfies the
  // statement's compiled condition; nil without a compiled statement.
  TCachedItem* LocalMatch(TCustomCache* Cache, ISQLStatement* Statement);
  // Whether the item's entity satisfies the WHERE clause of the
  // statement's compiled query (true without a compiled statement or a
  // WHERE clause), by SQL's rules for NULL: a plain object's member that
  // shows a NULL column of its row as an empty value, and still holds it,
  // reads as NULL.
  bool MatchesCondition(TCachedItem* Item, ISQLStatement* Statement);
  // A primary key of MetaType holding KeyValues for one call: the spare
  // key when it is of that type, else a new one (NewPrimaryKey); the
  // caller frees it or gives it back as the spare.
  TPrimaryKey* TakePrimaryKey(TMetaType* MetaType, std::span<const Sys::Variant> KeyValues);
  void KeepSpareKey(TPrimaryKey* Key) noexcept;

  TContextOptions* FOptions;
  // The key last used to create an entity from key values, kept for the
  // next one (each would make and free a key of its own); freed with the
  // statements, when the model or the connection changes.
  std::atomic<TPrimaryKey*> FSpareKey{nullptr};
};

// The data context that tracks Entity (ICachedItemPort::DataContext); nil
// for nil, a detached entity or a row of a database context.
inline TDataContext* DataContextOf(const TEntity* Entity) {
  ICachedItemPort* item = Entity ? Entity->CachedItem() : nullptr;
  return item ? item->DataContext() : nullptr;
}

// ------------------------------------------------------------ the manager

// The registry of the shared database contexts, one per model and
// connection; it owns them. Models and connections being freed free their
// contexts through it.
class TDBContextManager : public Sys::TObject, public IConnectionContextPort, public IModelContextPort {
  SYS_CLASS(TDBContextManager, Sys::TObject)
  friend class TDBContext;

 public:
  TDBContextManager() = default;
  ~TDBContextManager() override;
  TDBContextManager(const TDBContextManager&) = delete;
  TDBContextManager& operator=(const TDBContextManager&) = delete;

  // The context of the pair, made when new.
  TDBContext* AllocDBContext(TMetaModel* AModel, TEntityConnection* AConnection);
  // By model name (ignoring case); a new context takes the model of that
  // name ("Meta data is not found" for none).
  TDBContext* AllocDBContext(const Sys::String& AModelName, TEntityConnection* AConnection);
  // The children of each context of the model hear ceModelDestroyed, then
  // the context is freed.
  void FreeDBContexts(TMetaModel* AModel) override;
  // The children detach through ceDestroyed.
  void FreeDBContexts(TEntityConnection* AConnection) override;
  int Count();

 private:
  void RemoveDBContext(TDBContext* Context);

  std::vector<TDBContext*> FDBContexts;
  Sys::TCriticalSection FLock;
};

// The one manager, between the unit's start-up and its shut-down; nil
// outside.
TDBContextManager* DBContextManager() noexcept;

void InitContextUnit();
void FinalContextUnit();

}  // namespace Ferrin
