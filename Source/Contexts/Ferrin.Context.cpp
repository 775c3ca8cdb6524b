// The contexts unit: the context base with its tree, model and connection
// handling and event reactions, the option objects, the notifiers, and the
// global database-context manager's life.
#include "Ferrin.Context.h"

#include "Data.DB.h"
#include "Ferrin.Cache.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.h"

namespace Ferrin {

namespace {
// Stays null until InitContextUnit makes the manager and is null again once FinalContextUnit has
// begun, so whoever asks through DBContextManager outside that span gets null.
TDBContextManager* GDBContextManager = nullptr;
}

// -------------------------------------------------------------- notifiers

void TContextNotifier::Register(const TContextEventProc& Recipient) {
  // The typed recipient is wrapped in an untyped callback, and its Data goes along as a separate
  // argument. A lambda cannot be compared with another one, so Data is what UnRegister has to name
  // the registration by.
  InternalRegister(TNotifyRecipient(
      [Recipient](TNotifyArg Sender, TNotifyArg Event) {
        Recipient(reinterpret_cast<Sys::TObject*>(Sender), static_cast<TContextEvent>(Event));
      },
      Recipient.Data));
}

void TContextNotifier::UnRegister(const TContextEventProc& Recipient) {
  InternalUnRegister(TNotifyRecipient([](TNotifyArg, TNotifyArg) {}, Recipient.Data));
}

// Sender and event travel as plain TNotifyArg values and are cast back in the lambda made by
// Register. The two casts mirror each other, so a change to one needs the same change in the
// other.
void TContextNotifier::Notify(Sys::TObject* Sender, TContextEvent Event) {
  InternalNotify(reinterpret_cast<TNotifyArg>(Sender), static_cast<TNotifyArg>(Event));
}

void TCollectionNotifier::Register(const TCollectionEventProc& Recipient) {
  InternalRegister(TNotifyRecipient(
      [Recipient](TNotifyArg Sender, TNotifyArg Event) {
        Recipient(reinterpret_cast<Sys::TObject*>(Sender), static_cast<TCollectionEvent>(Event));
      },
      Recipient.Data));
}

void TCollectionNotifier::UnRegister(const TCollectionEventProc& Recipient) {
  InternalUnRegister(TNotifyRecipient([](TNotifyArg, TNotifyArg) {}, Recipient.Data));
}

void TCollectionNotifier::Notify(Sys::TObject* Sender, TCollectionEvent Event) {
  InternalNotify(reinterpret_cast<TNotifyArg>(Sender), static_cast<TNotifyArg>(Event));
}

// ---------------------------------------------------------------- options

TContextOptions::TContextOptions(TCustomContext* AOwner) : FOwner(AOwner), FCacheOptions(new TCacheOptions(AOwner)) {}

// Only the cache options belong to this object; FOwner is merely pointed at and is not freed here.
TContextOptions::~TContextOptions() { Sys::Free(FCacheOptions); }

// ------------------------------------------------------------ field types

DataTypeCode FieldTypeToDataType(uint8_t FieldType) noexcept {
  using Data::TFieldType;
  namespace D = DataTypes;
  // Several field types fold into one data type, so the mapping cannot be reversed: ftAutoInc and
  // ftLargeint both give Int64, and the three time stamp kinds all give TimeStamp.
  switch (static_cast<TFieldType>(FieldType)) {
    case TFieldType::ftBoolean: return D::Boolean;
    case TFieldType::ftByte: return D::Byte;
    case TFieldType::ftWord: return D::Word;
    case TFieldType::ftLongWord: return D::LongWord;
    case TFieldType::ftShortint: return D::ShortInt;
    case TFieldType::ftSmallint: return D::SmallInt;
    case TFieldType::ftInteger: return D::Integer;
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint: return D::Int64;
    case TFieldType::ftSingle: return D::Single;
    case TFieldType::ftFloat: return D::Double;
    case TFieldType::ftExtended: return D::Extended;
    // ftBCD goes with Currency, while only ftFMTBcd maps to the BCD data type.
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD: return D::Currency;
    case TFieldType::ftFMTBcd: return D::BCD;
    case TFieldType::ftDate: return D::Date;
    case TFieldType::ftTime: return D::Time;
    case TFieldType::ftDateTime: return D::DateTime;
    case TFieldType::ftTimeStamp:
    case TFieldType::ftOraTimeStamp:
    case TFieldType::ftTimeStampOffset: return D::TimeStamp;
    case TFieldType::ftString: return D::String;
    case TFieldType::ftFixedChar: return D::AnsiString;
    case TFieldType::ftWideString:
    case TFieldType::ftFixedWideChar: return D::WideString;
    case TFieldType::ftMemo: return D::AnsiMemo;
    case TFieldType::ftWideMemo: return D::WideMemo;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes: return D::Bytes;
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
    case TFieldType::ftOraBlob: return D::Blob;
    case TFieldType::ftGuid: return D::Guid;
    case TFieldType::ftCursor: return D::Cursor;
    case TFieldType::ftObject: return D::Object;
    case TFieldType::ftInterface:
    case TFieldType::ftIDispatch: return D::Interface;
    // A field type without a case is reported as Unknown instead of raising, which the noexcept on
    // this function requires. Callers have to cope with Unknown themselves.
    default: return D::Unknown;
  }
}

// --------------------------------------------------------- TCustomContext

TCustomContext::TCustomContext(Sys::TComponent* AOwner) : TCustomContext(AOwner, nullptr, nullptr) {}

TCustomContext::TCustomContext(TMetaModel* AModel, TEntityConnection* AConnection)
    : TCustomContext(nullptr, AModel, AConnection) {}

TCustomContext::TCustomContext(Sys::TComponent* AOwner, TMetaModel* AModel, TEntityConnection* AConnection)
    : Sys::TComponent(AOwner) {
  Init(AModel, AConnection);
}

// The notifier is made first because SetModel and SetConnection can lead to events and
// registrations that use it. The public constructors all end up here.
void TCustomContext::Init(TMetaModel* AModel, TEntityConnection* AConnection) {
  FContextNotifier = new TContextNotifier;
  SetModel(AModel);
  SetConnection(AConnection);
}

// The order matters. Children detach through RemoveChild while the notifier still exists, and
// later steps find it null and skip it. Leaving the parent runs ClearCache, which may take the
// default connection's lock, so that connection is freed last.
TCustomContext::~TCustomContext() {
  // The children and collection updaters hear of the end first; each child
  // detaches itself.
  FContextNotifier->Notify(this, TContextEvent::ceDestroyed);
  Sys::FreeAndNil(FContextNotifier);
  SetConnection(nullptr);
  if (FParent) SetParent(nullptr);
  FChildren.clear();
  Sys::Free(FCacheManager.exchange(nullptr));
  Sys::FreeAndNil(FQueryCompiler);
  // The default connection is owned by this context, unlike FConnection, which is only let go. The
  // handler is removed first so that the dying connection does not call back into a half-destroyed
  // context.
  if (FDefaultConnection) {
    FDefaultConnection->Notifier()->UnRegister(ConnectionHandler());
    Sys::FreeAndNil(FDefaultConnection);
  }
}

// The model is settled in three steps: the one already held, then the one named by FModelName,
// then the connection's default. A name that cannot be found raises and does not fall through to
// the default. With neither a name nor a default the result is null.
TMetaModel* TCustomContext::GetModel() {
  if (FModel) return FModel;
  if (!FModelName.IsEmpty()) {
    FModel = GetMetaModelList()->Find(FModelName);
    if (!FModel) throw CreateFmt<EEntityComponentException>(ClassType(), ContextMsg::SInvalidModelName, FModelName);
  }
  // The connection's default model is kept like a resolved one, so that a
  // change of the default (ceModelChanged) clears the caches built on it.
  if (!FModel) {
    if (TEntityConnection* connection = GetConnection()) FModel = connection->DefaultModel();
  }
  return FModel;
}

// Listeners hear of the change and the caches go while FModel still holds the old model. A real
// change also takes the context out of its parent. Setting null keeps FModelName, so a later
// GetModel looks the model up by that name again.
void TCustomContext::SetModel(TMetaModel* Value) {
  if (Value == FModel) return;
  HandleContextEvent(this, TContextEvent::ceModelChanged);
  ClearCache();
  if (FParent) SetParent(nullptr);
  FModel = Value;
  if (Value) FModelName = Value->Name();
}

// The new name is only stored here. It is resolved on the next GetModel, so an unknown name raises
// there and not at the assignment.
void TCustomContext::SetModelName(const Sys::String& Value) {
  if (Value == FModelName) return;
  SetModel(nullptr);
  FModelName = Value;
}

// Asking through GetModel resolves the model as a side effect, so this can also raise for an
// invalid model name, not just for a missing model.
void TCustomContext::CheckModel() {
  if (!GetModel()) throw CreateFmt<EDataContextException>(ClassType(), ContextMsg::SModelNotDefined);
}

TEntityConnection* TCustomContext::GetConnection() { return FConnection; }

// The connection is borrowed: the old one is unregistered from but not freed. The query compiler
// and the statements are dropped because their SQL text was made for the old connection's dialect.
void TCustomContext::SetConnection(TEntityConnection* Value) {
  if (Value == FConnection) return;
  const TConnectionEventProc handler = ConnectionHandler();
  if (FConnection) {
    // A connection failing to let go must not keep the context on it.
    try {
      FConnection->Notifier()->UnRegister(handler);
    } catch (...) {
    }
  }
  FConnection = Value;
  if (Value) Value->Notifier()->Register(handler);
  Sys::FreeAndNil(FQueryCompiler);
  ClearStatements();
}

// Null means either that there is no connection or that the connection has no dialect; callers
// that need to tell these apart use CheckQueryConnection.
TSQLDialect* TCustomContext::GetDialect() {
  TEntityConnection* connection = GetConnection();
  return connection ? connection->Dialect() : nullptr;
}

void TCustomContext::CheckDialect() {
  if (!GetDialect()) throw CreateFmt<EDataContextException>(ClassType(), ContextMsg::SDialectNotDefined);
}

TCacheManager* TCustomContext::GetCacheManager() {
  // The lock guards making it only: a caller uses the manager after the
  // lock is left either way, so reading a made one needs no lock.
  if (TCacheManager* made = FCacheManager.load(std::memory_order_acquire)) return made;
  Sys::TLockGuard lock(FLock);
  // A second look is needed under the lock: if two threads both saw null above, the first makes
  // the manager and the second finds it here. The relaxed load is enough because the lock orders
  // it, while the release store below pairs with the acquire load of the unlocked path.
  TCacheManager* manager = FCacheManager.load(std::memory_order_relaxed);
  if (!manager) {
    manager = CreateCacheManager();
    FCacheManager.store(manager, std::memory_order_release);
  }
  return manager;
}

// Moving from parent A to parent B clears this context's cache, removes it from A and then
// registers it with B. A first attachment, with no parent before, clears nothing.
void TCustomContext::SetParent(TCustomContext* Value) {
  if (Value == FParent) return;
  if (FParent) {
    ClearCache();
    FParent->RemoveChild(this);
  }
  FParent = Value;
  if (Value) Value->AddChild(this);
}

// Registering the child's handler passes every event this context sends on to the child, which
// forwards it to its own children. The list does not own the children.
void TCustomContext::AddChild(TCustomContext* Child) {
  Sys::TLockGuard lock(FLock);
  FChildren.push_back(Child);
  FContextNotifier->Register(TContextEventProc(Child, &TCustomContext::HandleContextEvent));
}

void TCustomContext::RemoveChild(TCustomContext* Child) {
  Sys::TLockGuard lock(FLock);
  // The notifier is already gone when a child leaves late in this context's destruction; the list
  // is still tidied then. The recipient must be built just as in AddChild.
  if (FContextNotifier) FContextNotifier->UnRegister(TContextEventProc(Child, &TCustomContext::HandleContextEvent));
  for (auto it = FChildren.begin(); it != FChildren.end(); ++it) {
    if (*it == Child) {
      FChildren.erase(it);
      break;
    }
  }
}

TCustomContext* TCustomContext::GetChild(int Index) {
  Sys::TLockGuard lock(FLock);
  // The bounds check of at raises for an index past the end. A negative index fails too, since -1
  // becomes the largest size_t value.
  return FChildren.at(static_cast<size_t>(Index));
}

int TCustomContext::GetChildCount() {
  Sys::TLockGuard lock(FLock);
  return static_cast<int>(FChildren.size());
}

// Empties this context and the whole subtree below it, and is called on model changes, on
// disconnection and on leaving a parent. Pointers to the cache manager or query compiler must not
// be kept across it.
void TCustomContext::ClearCache() {
  // Lookups hold the connection's lock, not this context's, while they use
  // the cache manager and its caches (read without a lock once made): the
  // caches go only while no lookup runs. The connection's lock comes before
  // the context's, as everywhere. A data context without an assigned
  // connection looks up through its own.
  TEntityConnection* connection = FConnection ? FConnection : FDefaultConnection;
  TConnectionLockGuard connectionLock(connection ? &connection->Lock() : nullptr);
  Sys::TLockGuard lock(FLock);
  for (size_t i = FChildren.size(); i-- > 0;) FChildren[i]->ClearCache();
  // The caches go while this context still answers for them, so that an
  // entity's collection finds its notifier as the entity goes.
  if (TCacheManager* manager = FCacheManager.load(std::memory_order_relaxed)) manager->FreeCaches();
  // The pointer is nulled before the manager is freed, and the next GetCacheManager call makes a
  // fresh one.
  Sys::Free(FCacheManager.exchange(nullptr));
  // Compiled statements hold the old model's meta types and the text of
  // the dialect they were compiled for: none may be found again.
  Sys::FreeAndNil(FQueryCompiler);
  ClearStatements();
}

Sys::Ref<ISQLStatement> TCustomContext::GetKeyStatement(TCustomKey* Key, bool KeyOrder) {
  TSQLDialect* dialect = GetDialect();
  if (!dialect) throw CreateFmt<EProviderException>(ClassType(), SQLDialectMsg::SSQLDialectNotSpecified);
  return dialect->GetConditionStatement(Key->MetaType(), Key->MetaAttributes(), Key->Values(), KeyOrder);
}

Sys::Ref<ISQLStatement> TCustomContext::GetMetaTypeStatement(TMetaType* MetaType, bool KeyOrder) {
  // Only mapped types can be turned into a statement; an unmapped one, such as GetUnmappedMetaType
  // returns, is refused with its class name in the message.
  auto* mapped = dynamic_cast<TMappedMetaType*>(MetaType);
  if (!mapped) throw CreateFmt<EMetaDataException>(ClassType(), EntityMsg::SNotMappedMetaType, MetaType->ClassName());
  TSQLDialect* dialect = GetDialect();
  if (!dialect) throw CreateFmt<EProviderException>(ClassType(), SQLDialectMsg::SSQLDialectNotSpecified);
  return dialect->GetMetaTypeStatement(mapped, KeyOrder);
}

Sys::Ref<IFRCursor> TCustomContext::OpenCursor(ISQLStatement* Statement) {
  // Without a connection there is no dialect either: say so rather than
  // fail on the missing connection.
  TEntityConnection* connection = GetConnection();
  if (!connection) CheckDialect();
  return connection->ExecuteCursor(Statement);
}

Sys::Ref<IFRCursor> TCustomContext::OpenSingle(ISQLStatement* Statement) {
  Sys::Ref<IFRCursor> cursor = OpenCursor(Statement);
  // Only a surplus of records is refused here, with the SQL in the message. Whether there is a
  // record at all is left to the caller.
  if (cursor->MoreThanOneRecord())
    throw CreateFmt<EDataContextException>(ClassType(), ContextMsg::SMoreThanOneEntity, Statement->GetSQL());
  return cursor;
}

// Describes the cursor's columns in order and asks the model for a type matching them. An
// ftInteger column ID and an ftString column NAME of size 50 give two descriptions, Integer and
// String, the second with length 50.
TUnmappedMetaType* TCustomContext::GetUnmappedMetaType(IFRCursor* Cursor) {
  CheckModel();
  Data::TFields* fields = Cursor->Fields();
  TMetaAttributeDescs descs;
  descs.reserve(static_cast<size_t>(fields->Count()));
  for (int i = 0; i < fields->Count(); ++i) {
    Data::TField* field = fields->Fields(i);
    TMetaAttributeDesc desc;
    desc.Name = field->FieldName();
    desc.AliasName = field->FieldName();
    desc.DataType = FieldTypeToDataType(static_cast<uint8_t>(field->DataType()));
    desc.Lenght = field->Size();
    // Field descriptions from a cursor carry no scale here, so it is marked as not given instead
    // of being passed as zero.
    desc.Scale = NotGiven;
    descs.push_back(std::move(desc));
  }
  return GetModel()->UnmappedMetaTypes()->Get(descs);
}

TQueryCompiler* TCustomContext::GetQueryCompiler() {
  // Made on first use and dropped by ClearCache and SetConnection, so callers should fetch it anew
  // each time.
  if (!FQueryCompiler) FQueryCompiler = Sys::Make<TQueryCompiler>(this, AllQueryVisitors);
  return FQueryCompiler;
}

Sys::Ref<ISQLStatement> TCustomContext::CompileQuery(const TExpression& Expression) {
  return GetQueryCompiler()->Prepare(Expression);
}

Sys::String TCustomContext::LastQueryText() {
  // The text lives with the compiler, so it is empty both before the first query and after a cache
  // clear or connection change.
  if (!FQueryCompiler || !FQueryCompiler->LastQuery()) return {};
  return FQueryCompiler->LastQuery()->GetSQL();
}

void TCustomContext::CheckQueryConnection() {
  TEntityConnection* connection = GetConnection();
  if (!connection) throw EEntityComponentException(ClassType(), CompilerMsg::SConnectionNotDefined);
  // A connection without a provider has no dialect: the remembered dialect
  // answers the usual case without the provider's lock.
  if (connection->Dialect()) return;
  if (!connection->Provider())
    throw EEntityComponentException(connection->ClassType(), CompilerMsg::SProviderNotSpecified);
  // Once a provider is known the dialect is asked for again, and only a second null raises. This
  // error and the provider one name the connection's class, whereas a missing connection names the
  // context's.
  if (!connection->Dialect()) throw EEntityComponentException(connection->ClassType(), CompilerMsg::SDialectNotDefined);
}

// The protocol of the database and data contexts.
TDBContext* TCustomContext::GetDBContext() { Sys::RaiseAbstractError(); }
// These bodies raise when reached, so a context kind lacking its own version of an operation fails
// at the call.
TCachedItem* TCustomContext::GetCachedItemByKey(TCustomKey*, bool) { Sys::RaiseAbstractError(); }
TCachedItem* TCustomContext::GetCachedItemByStatement(TMetaType*, ISQLStatement*, bool) { Sys::RaiseAbstractError(); }
TCachedItemList* TCustomContext::GetCachedItemsByKey(TCustomKey*, bool, bool) { Sys::RaiseAbstractError(); }
TCachedItemList* TCustomContext::GetCachedItemsByStatement(TMetaType*, ISQLStatement*, bool) {
  Sys::RaiseAbstractError();
}
void TCustomContext::InsertItem(TCachedItem*, TWrittenRow&) { Sys::RaiseAbstractError(); }
void TCustomContext::UpdateItem(TCachedItem*, TWrittenRow&) { Sys::RaiseAbstractError(); }
void TCustomContext::DeleteItem(TCachedItem*) { Sys::RaiseAbstractError(); }
void TCustomContext::RefreshItem(TCachedItem*) { Sys::RaiseAbstractError(); }
void TCustomContext::SubmitItems(TCachedItemList*) { Sys::RaiseAbstractError(); }
bool TCustomContext::NextGeneratorValue(TMetaAttribute*, TFRValue*, const TGetGeneratorValueProc&) {
  Sys::RaiseAbstractError();
}

// The event is forwarded before this context reacts, so the deepest descendants act first. With
// ceDestroyed each descendant leaves its own parent, so the whole tree below a destroyed context
// comes apart, not just its top level.
void TCustomContext::HandleContextEvent(Sys::TObject* Sender, TContextEvent Event) {
  if (FContextNotifier) FContextNotifier->Notify(Sender, Event);
  switch (Event) {
    case TContextEvent::ceDisconnected:
      ClearCache();
      break;
    case TContextEvent::ceDestroyed:
      SetParent(nullptr);
      break;
    case TContextEvent::ceModelDestroyed:
      SetModel(nullptr);
      break;
    // Nothing to do beyond forwarding. SetModel itself sends ceModelChanged while FModel is still
    // the old one, so answering it with SetModel here would recurse without end.
    case TContextEvent::ceConnected:
    case TContextEvent::ceModelChanged:
      break;
  }
}

void TCustomContext::HandleConnectionEvent(Sys::TObject* Sender, TContextEvent Event) {
  if (Event == TContextEvent::ceModelChanged) {
    // An empty name means the held model came from the connection's default, so it is dropped and
    // fetched again on the next GetModel. A context with a model name keeps its model. The raw
    // event is not forwarded; SetModel tells the children if a model was held.
    if (FModelName.IsEmpty()) SetModel(nullptr);
    return;
  }
  HandleContextEvent(Sender, Event);
}

// ------------------------------------------------------------ the manager

TDBContextManager* DBContextManager() noexcept { return GDBContextManager; }

// A repeated call does nothing. The one manager is also handed to the connection and model units
// through their ports.
void InitContextUnit() {
  if (GDBContextManager) return;
  GDBContextManager = new TDBContextManager();
  SetConnectionContextPort(GDBContextManager);
  SetModelContextPort(GDBContextManager);
}

// The ports and the global are cleared before the delete, so nothing can reach the manager through
// them while its destructor runs. A second call only deletes null, which is harmless.
void FinalContextUnit() {
  TDBContextManager* m = GDBContextManager;
  SetConnectionContextPort(nullptr);
  SetModelContextPort(nullptr);
  GDBContextManager = nullptr;
  delete m;
}

}  // namespace Ferrin
