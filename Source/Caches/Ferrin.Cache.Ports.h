// The ports of the identity cache that the contexts implement, and the
// names of the cache's classes that the contexts' headers pass around. A
// context's header needs no more of the cache than this: the cache itself
// (Ferrin.Cache.h) is included by the sources that work with its items.
#pragma once

#include "Sys.Object.h"

namespace Ferrin {

class IFRCursor;
class TCacheHeld;
class TCacheManager;
class TCachedItem;
class TCachedItemList;
class TConnectionHeld;
class TCustomCache;
class TCustomKey;
class TDataContext;
class TEntityNotifier;
class TFRValue;
class TMetaAttribute;
class TMetaModel;
class TWrittenRow;

// What a cache asks of the context that owns its cache manager.
class ICacheContextPort {
 public:
  virtual TMetaModel* GetModel() = 0;
  // The database context of a data context; nil for a database context.
  virtual ICacheContextPort* GetParentContext() = 0;
  virtual TCacheManager* GetCacheManager() = 0;
  // The lock of the context's entity connection; nil without one. It is
  // taken before any cache lock (see docs/architecture.md, Locks).
  virtual Sys::TCriticalSection* GetConnectionLock() = 0;
  // The row statements of a database context for a row item; the item's
  // entity holds the values. Written receives what an insert or an update
  // stored for the item's row item (see TWrittenRow), which takes it once
  // the statement's transaction is committed.
  virtual void InsertItem(TCachedItem* Item, TWrittenRow& Written) = 0;
  virtual void UpdateItem(TCachedItem* Item, TWrittenRow& Written) = 0;
  virtual void DeleteItem(TCachedItem* Item) = 0;
  virtual void RefreshItem(TCachedItem* Item) = 0;
  // Initial values: the dialect's default-value query for an expression,
  // a query run as a cursor, the OnGetDefaultValue handler (false when none
  // is assigned) and the next generator value (false when none was given).
  virtual Sys::String GetDefaultValueSQL(const Sys::String& Expression) = 0;
  virtual Sys::Ref<IFRCursor> ExecuteCursor(const Sys::String& SQL) = 0;
  virtual bool GetCustomDefaultValue(Sys::TObject* Entity, TMetaAttribute* Attribute, Sys::String& Value,
                                     bool& Success) = 0;
  virtual bool NextGeneratorValue(TMetaAttribute* Attribute, TFRValue* Value) = 0;
  // The dialect's quoted form of a column name.
  virtual Sys::String QuoteName(const Sys::String& Name) = 0;
  // The item of Key as the context's lookup by key answers it; nil here: a
  // database context's rows are no entities anyone reads through a link.
  virtual TCachedItem* FindItemByKey(TCustomKey* /*Key*/) { return nullptr; }

  // The answers below are a database context's: it is no data context, is
  // asked for no plain object's members, and is no object a cache names.

  // The data context this context is; nil for a database context. Opaque
  // to the cache, which hands it on (ICachedItemPort::DataContext).
  virtual TDataContext* GetDataContext() { return nullptr; }
  // The context as an object: the class its cache errors name, and what
  // the member records of the plain objects its cache makes keep as their
  // context; nil for a context that is no object.
  virtual Sys::TObject* ContextObject() { return nullptr; }
  // The cascades of a plain object's one-to-one members, asked only of a
  // context that answers GetDataContext: a data context saves, deletes and
  // saves, or cancels the member as its SaveEntity, DeleteAndSave and
  // CancelEntity do.
  virtual void SaveMember(Sys::TObject* /*Member*/, bool /*Cascade*/) {}
  virtual void DeleteAndSaveMember(Sys::TObject* /*Member*/, bool /*Cascade*/) {}
  virtual void CancelMember(Sys::TObject* /*Member*/, bool /*Cascade*/) {}
  // The transaction of a save and its cascades (TCacheManager::TSaveRun):
  // StartSaveTransaction starts one on the context's connection when none
  // is open there and answers whether it did; the run that started it
  // commits or rolls it back. A context without a connection starts none.
  virtual bool StartSaveTransaction() { return false; }
  virtual void CommitSaveTransaction() {}
  virtual void RollbackSaveTransaction() {}

 protected:
  ~ICacheContextPort() = default;
};

}  // namespace Ferrin
