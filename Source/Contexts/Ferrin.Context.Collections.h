// The collection updaters of the contexts: the objects behind every
// collection a data context hands out. An updater knows where the members
// come from (the rows of a statement or of a condition, the entities of a
// key, the locally deleted entities of a key), loads them on first use,
// keeps the loaded list, filters it in memory and keeps it current while
// the context attaches, stores, deletes or destroys entities. The
// collection objects (generic views, Ferrin.Enumerable) take their items
// from here; all state lives in the updater.
//
// An updater hears its context's events from its making to its end, and the
// entity events of its meta type's cache while its list is loaded. It
// belongs to the thread of its context.
#pragma once

#include <functional>
#include <vector>

#include "Ferrin.Types.h"
#include "Sys.Enumerable.h"
#include "Sys.Object.h"

namespace Ferrin {

class ICompiledExpressionStatement;
class ISQLStatement;
class TCollectionNotifier;
class TCustomKey;
class TDataContext;
class TEntityNotifier;
class TMetaAttribute;
class TMetaType;
struct TExpression;

// What the column Instance's member of Attribute stands for holds (the
// in-memory calculator's judge of a row's members).
using TStoredColumnJudge = std::function<TStoredColumn(Sys::TObject* Instance, TMetaAttribute* Attribute)>;

namespace CollectionMsg {
inline constexpr const char16_t* SInvalidFilter = u"Invalid filter\r\n\r\n%s";
inline constexpr const char16_t* SContextDestroyed = u"The context of the collection has been destroyed";
}  // namespace CollectionMsg

// The collection events' notifier of a collection, which subscribers (data
// sets) register with.
class INotifiableCollection : public virtual Sys::IInterface {
 public:
  virtual TCollectionNotifier* GetNotifier() = 0;
  TCollectionNotifier* Notifier() { return GetNotifier(); }
};

// The source of a collection's members.
class ICollectionUpdater : public virtual Sys::IInterface {
 public:
  // A new updater of the same members that keeps only those for which the
  // filter is true.
  virtual Sys::Ref<ICollectionUpdater> GetFiltered(const Sys::Ref<ICompiledExpressionStatement>& Filter) = 0;
  // Forgets the loaded list.
  virtual void Reset() = 0;
  virtual void Load(bool Reload) = 0;
  // Writes pending membership changes.
  virtual void Save() = 0;
  virtual bool IsLoaded() = 0;
  virtual int Add(Sys::TObject* Entity) = 0;
  virtual void Insert(int Index, Sys::TObject* Entity) = 0;
  virtual void Remove(Sys::TObject* Entity) = 0;
  virtual void Delete(int Index) = 0;
  // The deleted members not yet stored; nil when the updater keeps none.
  virtual Sys::Ref<Sys::IEnumerable<Sys::TObject>> GetDeleted() = 0;
  virtual Sys::TObject* GetItem(int Index) = 0;
  virtual int GetCount() = 0;
  virtual TMetaType* GetMetaType() = 0;
  virtual TDataContext* GetContext() = 0;
};

using TEntityEventProc = Sys::TMethod<void(Sys::TObject* Sender, TEntityEvent Event)>;

// A collection's registration with the entity notifier of its member type in
// a context. The context may free its caches, and with them the notifier,
// without an event reaching the collection, so unsubscribing looks the
// notifier up afresh through the context, except while that notifier is
// notifying the collection (an eeDestroyed during a cache's teardown), when
// the notifying one is used. Once the context announced its end (its caches
// are gone), Forget drops the registration without looking anything up.
class TEntityEventSubscription {
 public:
  explicit TEntityEventSubscription(const TEntityEventProc& AHandler) : FHandler(AHandler) {}
  TEntityEventSubscription(const TEntityEventSubscription&) = delete;
  TEntityEventSubscription& operator=(const TEntityEventSubscription&) = delete;

  bool Subscribed() const noexcept { return FNotifier != nullptr; }
  // Registers with the notifier of MetaType's cache, once.
  void Subscribe(TDataContext* Context, TMetaType* MetaType);
  void Unsubscribe(TDataContext* Context, TMetaType* MetaType);
  void Forget() noexcept { FNotifier = nullptr; }

  // Marks the subscribed notifier as the one notifying for the life of the
  // scope; a handler opens it first.
  class TNotifying {
   public:
    explicit TNotifying(TEntityEventSubscription& AOwner) noexcept
        : FOwner(AOwner), FOuter(AOwner.FNotifying) {
      FOwner.FNotifying = FOwner.FNotifier;
    }
    ~TNotifying() { FOwner.FNotifying = FOuter; }
    TNotifying(const TNotifying&) = delete;
    TNotifying& operator=(const TNotifying&) = delete;

   private:
    TEntityEventSubscription& FOwner;
    TEntityNotifier* FOuter;
  };

 private:
  TEntityEventProc FHandler;
  // The notifier subscribed to; nil while not subscribed.
  TEntityNotifier* FNotifier = nullptr;
  // Set while that notifier is notifying.
  TEntityNotifier* FNotifying = nullptr;
};

// The base: the loaded list (borrowed members), the filter, the notifier
// and the reactions to entity and context events. Descendants fill the list
// in Load and then call the base Load.
class TObjectCollectionUpdater : public Sys::TInterfacedObject,
                                 public virtual INotifiableCollection,
                                 public virtual ICollectionUpdater {
  SYS_CLASS(TObjectCollectionUpdater, Sys::TInterfacedObject)
 public:
  TObjectCollectionUpdater(TDataContext* AContext, TMetaType* AMetaType,
                           const Sys::Ref<ICompiledExpressionStatement>& AFilter);
  ~TObjectCollectionUpdater() override;
  TObjectCollectionUpdater(const TObjectCollectionUpdater&) = delete;
  TObjectCollectionUpdater& operator=(const TObjectCollectionUpdater&) = delete;
  // Closes the updater while it is whole.
  void BeforeDestruction() override;

  // The list, loaded first when it is not.
  std::vector<Sys::TObject*>& GetObjectList();
  Sys::TObject* GetItem(int Index) override;
  int GetCount() override;
  int Count() { return GetCount(); }
  TMetaType* GetMetaType() override { return FMetaType; }
  TDataContext* GetContext() override { return FContext; }
  TCollectionNotifier* GetNotifier() override;
  const Sys::Ref<ICompiledExpressionStatement>& Filter() const noexcept { return FFilter; }

  bool IsLoaded() override { return FLoaded; }
  // The base part of every load: subscribes and notifies ceLoaded.
  void Load(bool Reload) override;
  // Drops a loaded list: ceReset, then unsubscribes.
  void Reset() override;
  // ceClosed, then Reset.
  void Close();
  void Save() override {}
  Sys::Ref<Sys::IEnumerable<Sys::TObject>> GetDeleted() override { return nullptr; }

  // List operations on the loaded list (loading it first); each notifies
  // ceModified. The members are not written anywhere.
  int Add(Sys::TObject* Entity) override;
  void Insert(int Index, Sys::TObject* Entity) override;
  void Remove(Sys::TObject* Entity) override;
  void Delete(int Index) override;

  // Whether Entity belongs to the members: answers true when the updater
  // can decide, with the answer in Matches; the base cannot decide.
  virtual bool MatchEntity(Sys::TObject* Entity, bool& Matches);

 protected:
  // The context, or "The context of the collection has been destroyed".
  TDataContext* CheckContext();
  // Replaces the list by its members for which the filter is true ("Invalid
  // filter" with the cause's text when the filter fails; the list stays).
  void ApplyFilter();
  // Whether Entity satisfies the in-memory filter (true without one).
  bool PassesFilter(Sys::TObject* Entity);
  // MatchEntity narrowed by the filter: a filtered view takes in only the
  // entities its filter keeps.
  bool MatchesView(Sys::TObject* Entity, bool& Matches);
  void SetList(std::vector<Sys::TObject*> Items);
  // SetList, then ApplyFilter; a failing filter leaves the updater
  // unloaded.
  void SetFilteredList(std::vector<Sys::TObject*> Items);
  void Subscribe();
  void Unsubscribe();
  void NotifyCollection(TCollectionEvent Event);

  // Registered with the entity notifier of the meta type and with the
  // context's notifier.
  void HandleEntityEvent(Sys::TObject* Sender, TEntityEvent Event);
  void HandleContextEvent(Sys::TObject* Sender, TContextEvent Event);

  TDataContext* FContext;
  TMetaType* FMetaType;
  std::vector<Sys::TObject*> FObjectList;
  bool FLoaded = false;
  Sys::Ref<ICompiledExpressionStatement> FFilter;
  TCollectionNotifier* FNotifier = nullptr;

 private:
  TEntityEventSubscription FEntityEvents{TEntityEventProc(this, &TObjectCollectionUpdater::HandleEntityEvent)};
  bool FContextSubscribed = false;
};

// The members are the rows of a statement.
class TSQLCollectionUpdater : public TObjectCollectionUpdater {
  SYS_CLASS(TSQLCollectionUpdater, TObjectCollectionUpdater)
 public:
  TSQLCollectionUpdater(const Sys::Ref<ISQLStatement>& ASQLStatement, TDataContext* AContext, TMetaType* AMetaType,
                        const Sys::Ref<ICompiledExpressionStatement>& AFilter);
  ~TSQLCollectionUpdater() override;

  // The meta type given, else the statement's.
  TMetaType* GetMetaType() override;
  const Sys::Ref<ISQLStatement>& SQLStatement() const noexcept { return FSQLStatement; }
  // A plain SQL statement takes every entity; a compiled query decides by
  // its WHERE clause evaluated in memory with the statement's parameters.
  bool MatchEntity(Sys::TObject* Entity, bool& Matches) override;
  void Load(bool Reload) override;
  Sys::Ref<ICollectionUpdater> GetFiltered(const Sys::Ref<ICompiledExpressionStatement>& Filter) override;

 protected:
  // Fills the list (then filters it).
  virtual void FetchObjects(bool Reload);

  Sys::Ref<ISQLStatement> FSQLStatement;
};

// The members are the rows of a condition over a meta type (every row for
// an empty condition), plus the context's new and changed entities that
// satisfy it. Its filtered copy is a TSQLCollectionUpdater over the same
// statement, without the local additions.
class TExpressionCollectionUpdater : public TSQLCollectionUpdater {
  SYS_CLASS(TExpressionCollectionUpdater, TSQLCollectionUpdater)
 public:
  TExpressionCollectionUpdater(const TExpression& AExpression, TDataContext* AContext, TMetaType* AMetaType,
                               bool AKeyOrder, const Sys::Ref<ICompiledExpressionStatement>& AFilter);
  // Over a statement made already (the filtered form of such an updater).
  TExpressionCollectionUpdater(const Sys::Ref<ISQLStatement>& AStatement, TDataContext* AContext, TMetaType* AMetaType,
                               const Sys::Ref<ICompiledExpressionStatement>& AFilter);
  // A filtered form lists the local changes too, as this one does.
  Sys::Ref<ICollectionUpdater> GetFiltered(const Sys::Ref<ICompiledExpressionStatement>& Filter) override;

 protected:
  void FetchObjects(bool Reload) override;

 private:
  static Sys::Ref<ISQLStatement> MakeStatement(const TExpression& AExpression, TDataContext* AContext,
                                               TMetaType* AMetaType, bool AKeyOrder);
};

// The members are the entities whose key attributes equal a key, which the
// updater owns.
class TKeyCollectionUpdater : public TObjectCollectionUpdater {
  SYS_CLASS(TKeyCollectionUpdater, TObjectCollectionUpdater)
 public:
  TKeyCollectionUpdater(TCustomKey* AKey, TDataContext* AContext,
                        const Sys::Ref<ICompiledExpressionStatement>& AFilter);
  ~TKeyCollectionUpdater() override;

  TCustomKey* Key() const noexcept { return FKey; }
  bool MatchEntity(Sys::TObject* Entity, bool& Matches) override;
  void Load(bool Reload) override;
  Sys::Ref<ICollectionUpdater> GetFiltered(const Sys::Ref<ICompiledExpressionStatement>& Filter) override;

 protected:
  // A copy of the key for a filtered updater.
  TCustomKey* CopyKey() const;

  TCustomKey* FKey;
};

// The members are the context's deleted, unsaved entities of a key. It
// loads afresh on every Reset, neither filters nor subscribes.
class TDeleteCollectionUpdater : public TKeyCollectionUpdater {
  SYS_CLASS(TDeleteCollectionUpdater, TKeyCollectionUpdater)
 public:
  using inherited::inherited;

  void Load(bool Reload) override;
  Sys::Ref<ICollectionUpdater> GetFiltered(const Sys::Ref<ICompiledExpressionStatement>& Filter) override;
};

// Whether Entity satisfies the WHERE clause of the statement's compiled
// query, evaluated in memory with the statement's parameters: true without
// a compiled query or without a WHERE clause.
// Stored (may be nil) judges what the columns the instance's members stand
// for hold (see TSqlExpressionCalculator).
bool StatementConditionMatches(ISQLStatement* Statement, Sys::TObject* Entity,
                               const TStoredColumnJudge* Stored = nullptr);
// Whether the entity (or plain object) holds Key's values.
bool EntityMatchesKey(TCustomKey* Key, Sys::TObject* Entity);
// Whether the statement reads every row its compiled condition selects (a
// compiled query without a limit, or the dialect's statement of a whole
// type), so that the row of an element that meets the condition and that
// it did not read is gone or changed since. False for other SQL text and a
// limited query: what they leave out tells nothing.
bool StatementReadsEveryMatch(ISQLStatement* Statement);

}  // namespace Ferrin
