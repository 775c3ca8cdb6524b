// The database context: reading rows by key or statement into the shared
// row cache, writing single rows with the read-back of generated columns,
// the one-transaction submit and the key generators' last values; and the
// manager that hands out one database context per model and connection.
#include <algorithm>
#include <memory>
#include <vector>

#include "Data.DB.Fields.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.Dictionary.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.ObjectLoader.h"
#include "Ferrin.Params.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"

namespace Ferrin {

namespace {

// The generators' view of a database context: its dialect and connection.
class TGeneratorRunner : public IKeyGeneratorContext {
 public:
  explicit TGeneratorRunner(TCustomContext* AContext) : FContext(AContext) {}
  const TSQLDialect* GetDialect() override { return FContext->GetDialect(); }
  Sys::Ref<IFRCursor> ExecuteCursor(const Sys::Ref<ISQLStatement>& Statement) override {
    return FContext->GetConnection()->ExecuteCursor(Statement.Get());
  }
  void ExecuteSQL(const Sys::String& SQL) override { FContext->GetConnection()->ExecuteSQL(SQL, nullptr); }
  uint64_t OpenTransaction() override { return FContext->GetConnection()->TransactionNumber(); }
  void StartTransaction() override { FContext->GetConnection()->StartTransaction(); }
  void CommitTransaction() override { FContext->GetConnection()->CommitTransaction(); }
  void RollbackTransaction() override { FContext->GetConnection()->RollbackTransaction(); }

 private:
  TCustomContext* FContext;
};

// Whether Attribute is Target or stands for it through its base attributes.
bool StandsFor(TMetaAttribute* Attribute, TMetaAttribute* Target) {
  for (TMetaAttribute* a = Attribute; a; a = a->BaseAttribute())
    if (a == Target) return true;
  return false;
}

// The entity's attribute for a meta attribute of its type or of a base.
TEntityAttribute* AttributeOf(TEntity* Entity, TMetaAttribute* Meta) {
  TEntityAttributes* attributes = Entity->Attributes();
  for (int i = 0; i < attributes->Count(); ++i)
    if (StandsFor(attributes->Items(i)->MetaAttribute(), Meta)) return attributes->Items(i);
  return nullptr;
}

// Whether the attribute's column lies in the table of MetaType.
bool OnTable(TMetaAttribute* Attribute, TMappedMetaType* MetaType) {
  auto* mapped = Sys::ClassAs<TMappedAttribute>(Attribute);
  return mapped && mapped->MetaColumn() && mapped->MetaColumn()->MetaTable() == MetaType->MetaTable();
}

// The attribute that writes Attribute's value into the table of MetaType:
// itself when its column lies there, else the base attribute it stands for
// there (a derived type's key is its base row's key); nil for none.
TMetaAttribute* WritingAttribute(TMetaAttribute* Attribute, TMappedMetaType* MetaType) {
  for (TMetaAttribute* a = Attribute; a; a = a->BaseAttribute())
    if (OnTable(a, MetaType)) return a;
  return nullptr;
}

TMetaTypeInheritanceTPT* TablePerTypeBase(TMappedMetaType* MetaType) {
  auto* tpt = Sys::ClassAs<TMetaTypeInheritanceTPT>(MetaType->Inheritance());
  return tpt && tpt->BaseMetaType() ? tpt : nullptr;
}

// The key columns of a row of MetaType: the link to the base row in a
// table-per-type hierarchy, else the type's key.
TMetaAttributeList* KeyAttributesOf(TMappedMetaType* MetaType) {
  if (TMetaTypeInheritanceTPT* tpt = TablePerTypeBase(MetaType))
    return tpt->MetaAssociation()->ChildReference()->MetaAttributes();
  return MetaType->MetaKey()->MetaAttributes();
}

// The stored key of the item's row: the row item's values (as last read or
// written), so an edited key still finds its row.
void StoredKeyValues(TCachedItem* Item, TMetaAttributeList* KeyAttributes, TFRValues& Values) {
  TEntity* stored = Item->Parent() ? Item->Parent()->AsEntity() : Item->AsEntity();
  SYS_ASSERT_MSG(stored, u"A stored plain object has a row item");
  for (int i = 0; i < KeyAttributes->Count(); ++i) {
    TMetaAttribute* key = KeyAttributes->Items(i);
    TFRValue* value = Values.Add(key->DataType());
    if (TEntityAttribute* a = AttributeOf(stored, key)) a->ToValue(value);
  }
}

// The member of a plain object's item that holds an attribute: nil for
// entities, and for members that are references or collections.
const TColumnProperties* ObjectColumnOf(TCachedItem* Item, TMetaAttribute* Attribute) {
  auto* mapped = Sys::ClassAs<TMappedMetaType>(Item->MetaType());
  if (!mapped || !mapped->MetaEntity()) return nullptr;
  const TColumnProperties* column = mapped->MetaEntity()->FindColumn(Attribute);
  return column && !column->IsReference() && !column->IsCollection() ? column : nullptr;
}

// The meta entity of a plain object's item.
TMetaEntity* MetaEntityOf(TCachedItem* Item) {
  auto* mapped = static_cast<TMappedMetaType*>(Item->MetaType());
  if (!mapped->MetaEntity())
    throw CreateFmt<EDataContextException>(Item->ClassType(), MetaDataMsg::SNoMetaEntity,
                                           mapped->EntityClass() ? mapped->EntityClass()->ClassName() : mapped->Name());
  return mapped->MetaEntity();
}

// A value read back into the item's entity attribute or object member.
void WriteBack(TCachedItem* Item, TMetaAttribute* Meta, const TFRValue* Value) {
  if (TEntity* entity = Item->AsEntity())
    AttributeOf(entity, Meta)->FromValue(Value);
  else if (const TColumnProperties* column = ObjectColumnOf(Item, Meta))
    WriteMappedMember(Item->Entity(), column, Meta, Value);
}

// Fields Start.. of the cursor's row into the attributes; answers the field
// after the last one read (also without a row).
int ReadFromCursor(TCachedItem* Item, const TMetaAttributeList& Attributes, int Start, IFRCursor* Cursor) {
  if (!Cursor->Eof()) {
    for (int i = 0; i < Attributes.Count(); ++i) {
      TMetaAttribute* meta = Attributes.Items(i);
      TValueHolder value(TFRValue::CreateValue(meta->DataType(), true));
      value->SetAsVariant(Cursor->Fields()->Fields(Start + i)->AsVariant());
      WriteBack(Item, meta, value.get());
    }
  }
  return Start + Attributes.Count();
}

// The last parameters of the statement, in order, into the attributes.
void ReadFromParams(TCachedItem* Item, const TMetaAttributeList& Attributes, TFRParams* Params) {
  const int first = Params->Count() - Attributes.Count();
  for (int i = 0; i < Attributes.Count(); ++i) WriteBack(Item, Attributes.Items(i), Params->Items(first + i)->Value());
}

// Runs a row statement that yields a row: the dialect's read-back select
// after the statement when it has one, else the statement as a cursor.
Sys::Ref<IFRCursor> ExecuteWithRow(TEntityConnection* Connection, ISQLStatement* Statement,
                                   ISQLStatement* ReadBack) {
  if (!ReadBack) return Connection->ExecuteCursor(Statement);
  Connection->ExecuteSQL(Statement);
  return Connection->ExecuteCursor(ReadBack);
}

// Runs a statement whose returned columns come back in its output
// parameters. It is opened, not executed: a dialect that writes RETURNING
// without INTO answers a row, from which the provider fills the output
// parameters, and an executed command drops its rows.
void ExecuteWithParams(TEntityConnection* Connection, ISQLStatement* Statement) {
  Sys::Ref<IFRCursor> rows = Connection->ExecuteCursor(Statement);
}

// The modified attributes of an entity that write into the table of
// MetaType, each with the entity attribute holding its value (handed to
// AddValue); EachColumn sees every attribute of that table, modified or
// not.
void Append(TMetaAttributeList& List, TMetaAttribute* Attribute) { List.Add(Attribute); }
void Append(TMetaAttributeArray& List, TMetaAttribute* Attribute) { List.push_back(Attribute); }

// A list of the attributes of an array, each added with the list's checks.
struct TListOf {
  TMetaAttributeList List{false};
  explicit TListOf(const TMetaAttributeArray& Array) {
    for (TMetaAttribute* a : Array) List.Add(a);
  }
};

template <class L, class V, class F>
void CollectModified(TEntity* Entity, TMappedMetaType* MetaType, L& Attributes, V&& AddValue, F&& EachColumn) {
  TEntityAttributes* entityAttributes = Entity->Attributes();
  for (int i = 0; i < entityAttributes->Count(); ++i) {
    TEntityAttribute* attribute = entityAttributes->Items(i);
    TMetaAttribute* target = WritingAttribute(attribute->MetaAttribute(), MetaType);
    if (!target) continue;
    if (attribute->IsModified()) {
      Append(Attributes, target);
      AddValue(target, attribute);
    }
    EachColumn(target);
  }
}

// The values of a row's columns from the entity attributes that hold them
// (nil: null).
void MakeValues(const TMetaAttributeArray& Attributes, const std::vector<TEntityAttribute*>& Sources,
                TFRValues& Values) {
  for (std::size_t i = 0; i < Attributes.size(); ++i) {
    TFRValue* value = Values.Add(Attributes[i]->DataType());
    if (Sources[i]) Sources[i]->ToValue(value);
  }
}

// Whether an attribute of the item's object holds the default of its
// attribute (a key member not set yet).
bool HoldsDefault(const TFRValue* Current, TMetaAttribute* Attribute) {
  return Current->AsVariant() == Attribute->DefaultValue();
}

}  // namespace

// ------------------------------------------------------------ TDBContext

// The shape of a kept insert statement: the meta type, dialect and lists it
// was asked for, and the identities as the dialect left them (it may add
// the identity columns a statement writes).
struct TDBContext::TInsertStatement {
  TSQLDialect* Dialect;
  TMappedMetaType* MetaType;
  TMetaAttributeArray Attributes, Returning, Identities, BuiltIdentities;
  Sys::Ref<ISQLStatement> Statement;
  // The plan of an entity's row that takes this statement: the set of the
  // row's modified attributes (bit i: the attribute at index i), the meta
  // model's change count it was made at (0: no plan), and the index of the
  // attribute each parameter takes its value from. A row whose set and
  // count match needs neither its columns collected nor the lists compared.
  uint64_t Mask = 0, Version = 0;
  std::vector<int> SourceIndexes;
};

// The attributes of a meta type, by index, whose generator fires on insert,
// found at the meta model's change count Version.
struct TDBContext::TInsertFacts {
  TMappedMetaType* MetaType;
  uint64_t Version;
  std::vector<int> Fires;
};

TDBContext::TDBContext(Sys::TComponent* AOwner) : TCustomContext(AOwner) {
  FGeneratorValues = Sys::Make<TStrKeyDictionary>(TDictionaryOptions{TDictionaryOption::doDestroyValues});
}

TDBContext::TDBContext(TMetaModel* AModel, TEntityConnection* AConnection) : TCustomContext(AModel, AConnection) {
  FGeneratorValues = Sys::Make<TStrKeyDictionary>(TDictionaryOptions{TDictionaryOption::doDestroyValues});
}

TDBContext::~TDBContext() {
  if (TDBContextManager* manager = DBContextManager()) manager->RemoveDBContext(this);
  // The row cache goes while this context can still answer its port.
  ClearCache();
  Sys::Free(FGeneratorValues);
}

TCacheManager* TDBContext::CreateCacheManager() { return new TDBCacheManager(this); }

Sys::TCriticalSection* TDBContext::GetConnectionLock() {
  TEntityConnection* connection = GetConnection();
  return connection ? &connection->Lock() : nullptr;
}

TCachedItem* TDBContext::GetCachedItemByKey(TCustomKey* Key, bool Reload) {
  TConnectionLockGuard connectionLock(GetConnectionLock());
  TCustomCache* cache = TCustomContext::GetCacheManager()->LockCache(Key->MetaType());
  TCacheUnlocker unlock(cache);
  auto* primary = dynamic_cast<TPrimaryKey*>(Key);
  if (!Reload && primary) {
    if (TCachedItem* hit = cache->FindByPrimaryKey(Key)) return hit;
  }
  CheckDialect();
  Sys::Ref<ISQLStatement> statement =
      GetDialect()->GetConditionStatement(Key->MetaType(), Key->MetaAttributes(), Key->Values(), false);
  Sys::Ref<IFRCursor> cursor = OpenSingle(statement.Get());
  if (!cursor->Eof()) {
    return primary ? cache->AllocCachedItemFromCursor(Key->MetaType(), primary, cursor.Get(), Reload)
                   : cache->AllocCachedItemFromCursor(Key->MetaType(), cursor.Get(), Reload);
  }
  // The row is gone: a reloaded item of it is deleted.
  if (Reload && primary) {
    if (TCachedItem* gone = cache->FindByPrimaryKey(Key)) gone->Delete();
  }
  return nullptr;
}

TCachedItem* TDBContext::GetCachedItemByStatement(TMetaType* MetaType, ISQLStatement* Statement, bool Reload) {
  TConnectionLockGuard connectionLock(GetConnectionLock());
  Sys::Ref<IFRCursor> cursor = OpenSingle(Statement);
  if (cursor->Eof()) return nullptr;
  TCustomCache* cache = TCustomContext::GetCacheManager()->LockCache(MetaType);
  TCacheUnlocker unlock(cache);
  return cache->AllocCachedItemFromCursor(MetaType, cursor.Get(), Reload);
}

TCachedItemList* TDBContext::GetCachedItemsByKey(TCustomKey* Key, bool KeyOrder, bool Reload) {
  Sys::Ref<ISQLStatement> statement = GetKeyStatement(Key, KeyOrder);
  return GetCachedItemsByStatement(Key->MetaType(), statement.Get(), Reload);
}

TCachedItemList* TDBContext::GetCachedItemsByStatement(TMetaType* MetaType, ISQLStatement* Statement, bool Reload) {
  SYS_ASSERT(Statement != nullptr);
  TConnectionLockGuard connectionLock(GetConnectionLock());
  auto list = std::make_unique<TCachedItemList>(MetaType);
  Sys::Ref<IFRCursor> cursor = OpenCursor(Statement);
  if (cursor->IsEmpty()) return list.release();
  TCustomCache* cache = TCustomContext::GetCacheManager()->LockCache(MetaType);
  TCacheUnlocker unlock(cache);
  std::vector<TCachedItem*>& items = list->List();
  if (cursor->IsRecordCountSupported()) {
    const int expected = cursor->RecordCount();
    cache->Reserve(cache->Count() + expected);
    items.reserve(static_cast<size_t>(expected));
  }
  const bool mapped = dynamic_cast<TMappedMetaType*>(MetaType) != nullptr;
  if (!mapped && !dynamic_cast<TUnmappedMetaType*>(MetaType)) return list.release();
  // Two rows with one primary key land on one cached item. A row that made
  // a new item cannot repeat an earlier one, so only the rows that found an
  // item already filed are checked: among themselves and against the
  // items made in this pass.
  std::vector<TCachedItem*> found;
  // A row cache of the library's own reads the rows whole by a plan made
  // once for the answer.
  auto* rowCache = mapped ? Sys::ClassAs<TDBCache>(cache) : nullptr;
  const std::unique_ptr<TDBCache::TRowPlan> plan = rowCache ? rowCache->PlanRows(MetaType, cursor.Get()) : nullptr;
  for (; !cursor->Eof(); plan ? plan->Reader->Next() : cursor->Next()) {
    const int before = cache->Count();
    TCachedItem* item = plan ? rowCache->AllocPlannedItem(*plan, Reload)
                             : cache->AllocCachedItemFromCursor(MetaType, cursor.Get(), Reload);
    items.push_back(item);
    if (mapped && !(cache->Count() == before + 1 && cache->Items(before) == item)) found.push_back(item);
  }
  if (!found.empty() && items.size() >= 2) {
    std::sort(found.begin(), found.end());
    // A found item listed more often than it was found was also made here.
    bool repeated = std::adjacent_find(found.begin(), found.end()) != found.end();
    if (!repeated && found.size() < items.size()) {
      const auto listed = std::count_if(items.begin(), items.end(), [&](TCachedItem* Item) {
        return std::binary_search(found.begin(), found.end(), Item);
      });
      repeated = static_cast<std::size_t>(listed) > found.size();
    }
    if (repeated) throw EDataContextException(nullptr, CacheMsg::SDuplicatedKey);
  }
  return list.release();
}

// ------------------------------------------------------------ row writes

TMappedMetaType* TDBContext::CheckMapped(TCachedItem* Item) {
  auto* mapped = Sys::ClassAs<TMappedMetaType>(Item->MetaType());
  if (!mapped)
    throw CreateFmt<EEntityException>(ClassType(), EntityMsg::SNotMappedMetaType, Item->MetaType()->ClassName());
  return mapped;
}

void TDBContext::InsertItem(TCachedItem* Item) { InternalInsert(Item, CheckMapped(Item)); }
void TDBContext::UpdateItem(TCachedItem* Item) { InternalUpdate(Item, CheckMapped(Item)); }
void TDBContext::DeleteItem(TCachedItem* Item) { InternalDelete(Item, CheckMapped(Item)); }
void TDBContext::RefreshItem(TCachedItem* Item) { InternalRefresh(Item, CheckMapped(Item)); }

namespace {

// How many insert statements a database context keeps.
constexpr std::size_t KeptInsertStatements = 16;

// A row's column and source arrays kept between inserts for their memory.
struct TInsertArrays {
  TMetaAttributeArray Attributes;
  std::vector<TEntityAttribute*> Sources;
};

// Hands a row's arrays back to the spare ones however the insert ends.
struct TGiveBack {
  TInsertArrays& Spare;
  TMetaAttributeArray& Attributes;
  std::vector<TEntityAttribute*>& Sources;
  ~TGiveBack() {
    Spare.Attributes = std::move(Attributes);
    Spare.Sources = std::move(Sources);
  }
};

TMetaAttributeArray ToArray(const TMetaAttributeList& List) {
  TMetaAttributeArray out(static_cast<std::size_t>(List.Count()));
  for (int i = 0; i < List.Count(); ++i) out[static_cast<std::size_t>(i)] = List.Items(i);
  return out;
}

}  // namespace

void TDBContext::ClearStatements() {
  FInsertStatements.clear();
  FInsertFacts.clear();
}

namespace {

bool FiresOnInsert(TMetaAttribute* Meta) { return KeyGeneratorFires(Meta, TGeneratorFires::gfOnInsert); }

// An insert-time generator's value into an entity's attribute the
// application left unset.
void FireInsertGenerator(TCachedItem* Item, TMetaAttribute* Meta, TEntityAttribute* Attribute) {
  if (Attribute->IsModified()) return;
  TValueHolder value(TFRValue::CreateValue(Meta->DataType()));
  if (Item->Context()->NextGeneratorValue(Meta, value.get())) Attribute->FromValue(value.get());
}

// Columns read back: synchronized ones, and identities as the dialect
// returns them.
void ClassifyReadBack(TMetaAttribute* Meta, TIdentitySupport Identity, TMetaAttributeArray& Returning,
                      TMetaAttributeArray& Identities) {
  TMetaKeyGenerator* generator = Meta->KeyGenerator();
  if (!generator || generator->GeneratorType() != TGeneratorType::gtIdentity) {
    if (Meta->AutoSync() == TAutoSync::asOnInsert || Meta->AutoSync() == TAutoSync::asAlways)
      Returning.push_back(Meta);
  } else {
    Identities.push_back(Meta);
    if (Identity == TIdentitySupport::isReturning) Returning.push_back(Meta);
  }
}

// Runs a row's insert statement, then reads the generated columns back into
// the item as the dialect answers them. Values (empty for an entity's row)
// are made from Sources when a read-back statement needs them.
void RunInsert(TCachedItem* Item, TMappedMetaType* MetaType, TSQLDialect* Dialect, TEntityConnection* Connection,
               ISQLStatement* Statement, const TMetaAttributeArray& Attributes, TFRValues& Values,
               const std::vector<TEntityAttribute*>* Sources, const TMetaAttributeArray& Returning,
               const TMetaAttributeArray& Identities) {
  const TIdentitySupport identity = Dialect->GetIdentitySupport();
  const TReturningSupport returns = Dialect->GetReturningSupport();
  if ((!Identities.empty() && identity == TIdentitySupport::isSQL) ||
      (!Returning.empty() && returns == TReturningSupport::rsSQL)) {
    if (Sources && Values.Count() == 0) MakeValues(Attributes, *Sources, Values);
    const TListOf attributeList(Attributes), returningList(Returning);
    TListOf identityList(Identities);
    Sys::Ref<ISQLStatement> readBackStatement = Dialect->GetInsertReadBackStatement(
        MetaType, &attributeList.List, &Values, &returningList.List, &identityList.List);
    Sys::Ref<IFRCursor> cursor = ExecuteWithRow(Connection, Statement, readBackStatement.Get());
    int start = 0;
    if (identity == TIdentitySupport::isSQL) start = ReadFromCursor(Item, identityList.List, start, cursor.Get());
    if (returns == TReturningSupport::rsSQL) ReadFromCursor(Item, returningList.List, start, cursor.Get());
  } else if (!Returning.empty() && returns == TReturningSupport::rsParameters) {
    ExecuteWithParams(Connection, Statement);
    ReadFromParams(Item, TListOf(Returning).List, Statement->Params());
  } else {
    Connection->ExecuteSQL(Statement);
  }
}

}  // namespace

TDBContext::TInsertFacts& TDBContext::InsertFactsOf(TMappedMetaType* MetaType, uint64_t Version) {
  // A submit asks for one type row after row.
  if (!FInsertFacts.empty() && FInsertFacts.front().MetaType == MetaType && FInsertFacts.front().Version == Version)
    return FInsertFacts.front();
  auto it = std::find_if(FInsertFacts.begin(), FInsertFacts.end(),
                         [&](const TInsertFacts& F) { return F.MetaType == MetaType; });
  if (it == FInsertFacts.end()) {
    if (FInsertFacts.size() >= KeptInsertStatements) FInsertFacts.pop_back();
    FInsertFacts.insert(FInsertFacts.begin(), TInsertFacts{MetaType, 0, {}});
    it = FInsertFacts.begin();
  } else if (it != FInsertFacts.begin()) {
    std::rotate(FInsertFacts.begin(), it, it + 1);
    it = FInsertFacts.begin();
  }
  if (it->Version != Version) {
    it->Fires.clear();
    TMetaAttributeList* metaAttributes = MetaType->MetaAttributes();
    for (int i = 0; i < metaAttributes->Count(); ++i)
      if (FiresOnInsert(metaAttributes->Items(i))) it->Fires.push_back(i);
    it->Version = Version;
  }
  return *it;
}

bool TDBContext::InsertByPlan(TCachedItem* Item, TEntityAttribute* const* Attributes, TMappedMetaType* MetaType,
                              TSQLDialect* Dialect, uint64_t Version, uint64_t Mask) {
  auto it = std::find_if(FInsertStatements.begin(), FInsertStatements.end(), [&](const TInsertStatement& S) {
    return S.Version == Version && S.Mask == Mask && S.MetaType == MetaType && S.Dialect == Dialect;
  });
  if (it == FInsertStatements.end()) return false;
  if (it != FInsertStatements.begin()) std::rotate(FInsertStatements.begin(), it, it + 1);
  TInsertStatement& kept = FInsertStatements.front();
  TFRParams* params = kept.Statement->Params();
  for (std::size_t i = 0; i < kept.SourceIndexes.size(); ++i)
    Attributes[kept.SourceIndexes[i]]->ToValue(params->Items(static_cast<int>(i))->Value());
  const Sys::Ref<ISQLStatement> statement = kept.Statement;
  TEntityConnection* connection = GetConnection();
  if (kept.Returning.empty() && kept.BuiltIdentities.empty()) {
    connection->ExecuteSQL(statement.Get());
    return true;
  }
  // The lists outlive whatever the statements kept may become meanwhile.
  const TMetaAttributeArray attributes = kept.Attributes, returning = kept.Returning,
                            identities = kept.BuiltIdentities;
  std::vector<TEntityAttribute*> sources;
  for (int index : kept.SourceIndexes) sources.push_back(Attributes[index]);
  TFRValues values;
  RunInsert(Item, MetaType, Dialect, connection, statement.Get(), attributes, values, &sources, returning, identities);
  return true;
}

Sys::Ref<ISQLStatement> TDBContext::InsertStatement(TSQLDialect* Dialect, TMappedMetaType* MetaType,
                                                    const TMetaAttributeArray& Attributes, TFRValues& Values,
                                                    const std::vector<TEntityAttribute*>* Sources,
                                                    const TMetaAttributeArray& Returning,
                                                    TMetaAttributeArray& Identities) {
  for (auto it = FInsertStatements.begin(); it != FInsertStatements.end(); ++it) {
    if (it->MetaType != MetaType || it->Dialect != Dialect || it->Attributes != Attributes ||
        it->Returning != Returning || it->Identities != Identities)
      continue;
    std::rotate(FInsertStatements.begin(), it, it + 1);
    TInsertStatement& kept = FInsertStatements.front();
    TFRParams* params = kept.Statement->Params();
    if (Sources) {
      // The entity's values straight into the kept parameters, of the same
      // data types as the boxes they were built from.
      for (std::size_t i = 0; i < Sources->size(); ++i) {
        TFRValue* value = params->Items(static_cast<int>(i))->Value();
        if (TEntityAttribute* source = (*Sources)[i])
          source->ToValue(value);
        else
          value->Clear();
      }
    } else {
      params->LoadValues(&Values);
    }
    Identities = kept.BuiltIdentities;
    return kept.Statement;
  }
  if (Sources) MakeValues(Attributes, *Sources, Values);
  TInsertStatement kept{Dialect, MetaType, Attributes, Returning, Identities, {}, {}, 0, 0, {}};
  const TListOf attributes(Attributes), returning(Returning);
  TListOf identities(Identities);
  Sys::Ref<ISQLStatement> statement =
      Dialect->GetInsertStatement(MetaType, &attributes.List, &Values, &returning.List, &identities.List);
  Identities = ToArray(identities.List);
  // Only a statement whose parameters are the row's values, all inputs,
  // takes another row's values; one with outputs is built for each row.
  TFRParams* params = statement->Params();
  if (params->Count() != Values.Count()) return statement;
  for (int i = 0; i < params->Count(); ++i)
    if (params->Items(i)->ParamType() != Data::TParamType::ptInput) return statement;
  kept.BuiltIdentities = Identities;
  kept.Statement = statement;
  if (FInsertStatements.size() >= KeptInsertStatements) FInsertStatements.pop_back();
  FInsertStatements.insert(FInsertStatements.begin(), std::move(kept));
  return statement;
}

void TDBContext::InternalInsert(TCachedItem* Item, TMappedMetaType* MetaType) {
  TSQLDialect* dialect = GetDialect();
  if (!dialect) CheckDialect();
  TConnectionLockGuard connectionLock(GetConnectionLock());
  Sys::TLockGuard cacheLock(Item->Cache()->CriticalSection());
  TMetaTypeInheritanceTPT* tpt = TablePerTypeBase(MetaType);
  // The base row first: the derived row links to its key.
  if (tpt) InternalInsert(Item, tpt->BaseMetaType());
  TEntity* entity = Item->AsEntity();

  // An entity's row of its own type's table (no base row to link to) is
  // planned: once its generators have run, the set of its modified
  // attributes is its shape, and a shape met before at the same meta model
  // change count takes its kept statement with no column collected again.
  // Version stays 0 for rows the general road alone serves.
  uint64_t version = 0, mask = 0;
  if (entity && !tpt && entity->MetaType() == MetaType && entity->Attributes()->Count() <= 64) {
    version = TMetaKeyGeneratorList::ShapeVersion();
    const TInsertFacts& facts = InsertFactsOf(MetaType, version);
    TEntityAttributes* entityAttributes = entity->Attributes();
    TMetaAttributeList* metaAttributes = MetaType->MetaAttributes();
    for (int i : facts.Fires) {
      // An attribute the type gained after this entity was made has no
      // wrapper here (the indexes ascend).
      if (i >= entityAttributes->Count()) break;
      FireInsertGenerator(Item, metaAttributes->Items(i), entityAttributes->Items(i));
    }
    // Each wrapper asked once: the plan takes the values from them.
    TEntityAttribute* wrappers[64];
    for (int i = 0, n = entityAttributes->Count(); i < n; ++i) {
      wrappers[i] = entityAttributes->Items(i);
      if (wrappers[i]->IsModified()) mask |= uint64_t{1} << i;
    }
    if (InsertByPlan(Item, wrappers, MetaType, dialect, version, mask)) return;
  }

  // Collected as plain arrays: a row of a shape met before reuses its
  // statement and needs no named lists. An entity's values stay in its
  // attributes (sources) until the statement takes them; a plain object's
  // are read into values.
  // The columns' and sources' arrays reuse this thread's memory from the
  // last row (a submit inserts row after row), and give it back at the end.
  static thread_local TInsertArrays spare;
  TMetaAttributeArray attributes = std::move(spare.Attributes), returning, identities;
  std::vector<TEntityAttribute*> sources = std::move(spare.Sources);
  attributes.clear();
  sources.clear();
  const TGiveBack giveBack{spare, attributes, sources};
  TFRValues values;
  const TIdentitySupport identity = dialect->GetIdentitySupport();
  const TReturningSupport returns = dialect->GetReturningSupport();
  auto readBack = [&](TMetaAttribute* Meta) { ClassifyReadBack(Meta, identity, returning, identities); };
  if (entity) {
    TEntityAttributes* entityAttributes = entity->Attributes();
    // The generators are asked of the meta attributes (the wrapper at an
    // index wraps the type's attribute there): a wrapper is read only for
    // an attribute whose generator fires. A planned row has had them run.
    TMetaAttributeList* metaAttributes = entity->MetaType()->MetaAttributes();
    if (version == 0)
      for (int i = 0; i < entityAttributes->Count(); ++i)
        if (TMetaAttribute* meta = metaAttributes->Items(i); FiresOnInsert(meta))
          FireInsertGenerator(Item, meta, entityAttributes->Items(i));
    attributes.reserve(static_cast<std::size_t>(entityAttributes->Count()));
    sources.reserve(static_cast<std::size_t>(entityAttributes->Count()));
    CollectModified(
        entity, MetaType, attributes, [&](TMetaAttribute*, TEntityAttribute* Attribute) { sources.push_back(Attribute); },
        readBack);
  } else {
    // A plain object writes every mapped member of the table, changed or
    // not; a key member is generated only while it holds its default.
    MetaEntityOf(Item);
    TMetaAttributeList* metaAttributes = Item->MetaType()->MetaAttributes();
    for (int i = 0; i < metaAttributes->Count(); ++i) {
      TMetaAttribute* meta = metaAttributes->Items(i);
      const TColumnProperties* column = ObjectColumnOf(Item, meta);
      TMetaAttribute* target = column ? WritingAttribute(meta, MetaType) : nullptr;
      if (!target) continue;
      TValueHolder current(ReadMappedMember(Item->Entity(), column, meta));
      if (FiresOnInsert(meta) && (!meta->IsPrimaryKey() || HoldsDefault(current.get(), meta))) {
        TValueHolder value(TFRValue::CreateValue(meta->DataType()));
        if (Item->Context()->NextGeneratorValue(meta, value.get())) {
          WriteMappedMember(Item->Entity(), column, meta, value.get());
          current->Assign(value.get());
        }
      }
      attributes.push_back(target);
      values.Add(target->DataType())->Assign(current.get());
      readBack(target);
    }
  }
  // The derived row's link columns carry the base row's key.
  if (tpt && entity) {
    TMetaAttributeList* links = tpt->MetaAssociation()->ChildReference()->MetaAttributes();
    TMetaAttributeList* parents = tpt->MetaAssociation()->ParentReference()->MetaAttributes();
    for (int i = 0; i < links->Count(); ++i) {
      TMetaAttribute* link = links->Items(i);
      if (std::find(attributes.begin(), attributes.end(), link) != attributes.end()) continue;
      attributes.push_back(link);
      sources.push_back(AttributeOf(entity, parents->Items(i)));
    }
  }
  if (!returning.empty() && returns == TReturningSupport::rsNotSupported)
    throw CreateFmt<EEntityException>(ClassType(), ContextMsg::SAutoSyncNotSupported, dialect->Name());
  if (!identities.empty() && identity == TIdentitySupport::isNotSupported)
    throw CreateFmt<EEntityException>(ClassType(), ContextMsg::SIdentityNotSupported, dialect->Name());

  Sys::Ref<ISQLStatement> statement =
      InsertStatement(dialect, MetaType, attributes, values, entity ? &sources : nullptr, returning, identities);
  // A kept statement becomes the plan of the row's shape: each parameter
  // by the index of the attribute it takes its value from.
  if (version != 0 && !FInsertStatements.empty() && FInsertStatements.front().Statement.Get() == statement.Get()) {
    TInsertStatement& kept = FInsertStatements.front();
    TEntityAttributes* entityAttributes = entity->Attributes();
    kept.Version = 0;
    kept.SourceIndexes.clear();
    for (TEntityAttribute* source : sources) {
      int index = 0;
      while (index < entityAttributes->Count() && entityAttributes->Items(index) != source) ++index;
      if (index == entityAttributes->Count()) break;
      kept.SourceIndexes.push_back(index);
    }
    if (kept.SourceIndexes.size() == sources.size()) {
      kept.Mask = mask;
      kept.Version = version;
    }
  }
  RunInsert(Item, MetaType, dialect, GetConnection(), statement.Get(), attributes, values,
            entity ? &sources : nullptr, returning, identities);
}

void TDBContext::InternalUpdate(TCachedItem* Item, TMappedMetaType* MetaType) {
  CheckDialect();
  TSQLDialect* dialect = GetDialect();
  TConnectionLockGuard connectionLock(GetConnectionLock());
  Sys::TLockGuard cacheLock(Item->Cache()->CriticalSection());
  if (TMetaTypeInheritanceTPT* tpt = TablePerTypeBase(MetaType)) InternalUpdate(Item, tpt->BaseMetaType());
  TEntity* entity = Item->AsEntity();

  TMetaAttributeList attributes(false), returning(false);
  TFRValues values;
  auto readBack = [&](TMetaAttribute* Meta) {
    if (Meta->AutoSync() == TAutoSync::asOnUpdate || Meta->AutoSync() == TAutoSync::asAlways) returning.Add(Meta);
  };
  if (entity) {
    CollectModified(
        entity, MetaType, attributes,
        [&](TMetaAttribute* Target, TEntityAttribute* Attribute) { Attribute->ToValue(values.Add(Target->DataType())); },
        readBack);
  } else {
    // A plain object's changed members are those that differ from the row
    // as last read or written.
    MetaEntityOf(Item);
    SYS_ASSERT_MSG(Item->Parent(), u"A stored plain object has a row item");
    TEntity* row = Item->Parent()->AsEntity();
    TMetaAttributeList* metaAttributes = Item->MetaType()->MetaAttributes();
    for (int i = 0; i < metaAttributes->Count(); ++i) {
      TMetaAttribute* meta = metaAttributes->Items(i);
      const TColumnProperties* column = ObjectColumnOf(Item, meta);
      TMetaAttribute* target = column ? WritingAttribute(meta, MetaType) : nullptr;
      if (!target) continue;
      TValueHolder current(ReadMappedMember(Item->Entity(), column, meta));
      TValueHolder stored(TFRValue::CreateValue(meta->DataType()));
      if (TEntityAttribute* a = AttributeOf(row, meta)) a->ToValue(stored.get());
      if (stored->Compare(current.get()) != 0) {
        attributes.Add(target);
        values.Add(target->DataType())->Assign(current.get());
      }
      readBack(target);
    }
  }
  if (attributes.Count() == 0) return;

  TMetaAttributeList* keys = KeyAttributesOf(MetaType);
  TFRValues keyValues;
  StoredKeyValues(Item, keys, keyValues);
  Sys::Ref<ISQLStatement> statement =
      dialect->GetUpdateStatement(MetaType, &attributes, &values, keys, &keyValues, &returning);
  TEntityConnection* connection = GetConnection();
  const TReturningSupport returns = dialect->GetReturningSupport();
  if (returning.Count() > 0 && returns == TReturningSupport::rsSQL) {
    Sys::Ref<ISQLStatement> readBackStatement =
        dialect->GetUpdateReadBackStatement(MetaType, &attributes, &values, keys, &keyValues, &returning);
    Sys::Ref<IFRCursor> cursor = ExecuteWithRow(connection, statement.Get(), readBackStatement.Get());
    ReadFromCursor(Item, returning, 0, cursor.Get());
  } else {
    if (returning.Count() > 0 && returns == TReturningSupport::rsParameters) {
      ExecuteWithParams(connection, statement.Get());
      ReadFromParams(Item, returning, statement->Params());
    } else {
      connection->ExecuteSQL(statement.Get());
    }
  }
}

void TDBContext::InternalDelete(TCachedItem* Item, TMappedMetaType* MetaType) {
  CheckDialect();
  TConnectionLockGuard connectionLock(GetConnectionLock());
  {
    Sys::TLockGuard cacheLock(Item->Cache()->CriticalSection());
    TMetaAttributeList* keys = KeyAttributesOf(MetaType);
    TFRValues keyValues;
    StoredKeyValues(Item, keys, keyValues);
    GetConnection()->ExecuteSQL(GetDialect()->GetDeleteStatement(MetaType, keys, &keyValues).Get());
  }
  // The derived row goes before the base row it links to.
  if (TMetaTypeInheritanceTPT* tpt = TablePerTypeBase(MetaType)) InternalDelete(Item, tpt->BaseMetaType());
}

void TDBContext::InternalRefresh(TCachedItem* Item, TMappedMetaType* MetaType) {
  TConnectionLockGuard connectionLock(GetConnectionLock());
  Sys::TLockGuard cacheLock(Item->Cache()->CriticalSection());
  TPrimaryKey key(MetaType);
  if (TEntity* entity = Item->AsEntity())
    entity->ToKey(&key);
  else
    TObjectLoader::EntityToKey(MetaEntityOf(Item), Item->Entity(), &key);
  GetCachedItemByKey(&key, true);
}

// ------------------------------------------------------------ generators

bool TDBContext::GetCustomDefaultValue(Sys::TObject*, TMetaAttribute*, Sys::String&, bool&) { return false; }

bool TDBContext::NextGeneratorValue(TMetaAttribute* Attribute, TFRValue* Value) {
  return NextGeneratorValue(Attribute, Value, nullptr);
}

bool TDBContext::NextGeneratorValue(TMetaAttribute* Attribute, TFRValue* Value,
                                    const TGetGeneratorValueProc& GetGeneratorValue) {
  TMetaKeyGenerator* generator = Attribute->KeyGenerator();
  if (!generator)
    throw CreateFmt<EMetaDataException>(ClassType(), ContextMsg::SKeyGeneratorNotFound, Attribute->MetaType()->Name(),
                                        Attribute->Name());
  // Generators run SQL: the connection lock goes before the generator lock.
  TConnectionLockGuard connectionLock(GetConnectionLock());
  Sys::TLockGuard lock(FGeneratorLock);
  TMetaAttribute* owner = generator->MetaAttribute() ? generator->MetaAttribute() : Attribute;
  const Sys::String key = owner->MetaType()->Name() + u"." + owner->Name();
  Sys::TObject* stored = nullptr;
  auto* last = FGeneratorValues->TryGetValue(key, stored) ? static_cast<TFRValue*>(stored) : nullptr;

  TValueHolder fresh(Value->Clone());
  bool success = false;
  if (dynamic_cast<TCustomMetaKeyGenerator*>(generator) && GetGeneratorValue) {
    GetGeneratorValue(Attribute, fresh.get(), success);
  } else {
    TGeneratorRunner runner(this);
    TFRValue* produced = fresh.get();
    success = generator->Generate(&runner, produced);
    if (produced != fresh.get()) fresh.reset(produced);
  }
  if (!success) return false;

  if (!last) {
    Value->Assign(fresh.get());
    FGeneratorValues->Add(key, fresh.release());
    return true;
  }
  if (generator->GeneratorType() == TGeneratorType::gtGuid) {
    last->Assign(fresh.get());
  } else {
    // The stored entry is updated in place: the dictionary keeps owning it.
    last->SetAsVariant(last->AsVariant() + Sys::Variant(1));
    if (last->Compare(fresh.get()) <= 0) last->Assign(fresh.get());
  }
  Value->Assign(last);
  return true;
}

// -------------------------------------------------------------- submit

namespace {

// The distinct cache locks of a list's items, held while it lives. An edit
// takes only its item's cache lock, so holding them across a submit's
// write, commit and completion makes an edit on another thread wait for
// the item to be stored, rather than land between its row being written
// and the item being marked unchanged (the edit would be lost).
class TItemCachesLock {
 public:
  explicit TItemCachesLock(TCachedItemList* List) {
    // Gathered first, then entered: entering cannot fail, so none is left
    // held if gathering does.
    for (TCachedItem* item : List->List()) {
      Sys::TCriticalSection* lock = &item->Cache()->CriticalSection();
      if (std::find(FHeld.begin(), FHeld.end(), lock) == FHeld.end()) FHeld.push_back(lock);
    }
    for (Sys::TCriticalSection* lock : FHeld) lock->Enter();
  }
  ~TItemCachesLock() {
    for (auto it = FHeld.rbegin(); it != FHeld.rend(); ++it) (*it)->Leave();
  }
  TItemCachesLock(const TItemCachesLock&) = delete;
  TItemCachesLock& operator=(const TItemCachesLock&) = delete;

 private:
  std::vector<Sys::TCriticalSection*> FHeld;
};

}  // namespace

void TDBContext::SubmitItems(TCachedItemList* List) {
  TConnectionLockGuard connectionLock(GetConnectionLock());
  Sys::TLockGuard lock(Lock());
  TItemCachesLock itemCaches(List);
  TEntityConnection* connection = GetConnection();
  connection->StartTransaction();
  int written = 0;
  try {
    for (; written < List->Count(); ++written) List->Items(written)->WriteRow();
    connection->CommitTransaction();
  } catch (...) {
    // Nothing of the list reached the database: every item stays pending.
    try {
      connection->RollbackTransaction();
    } catch (...) {
      // The first failure is the one to report.
    }
    for (int i = 0; i < written; ++i) List->Items(i)->RevertStore();
    throw;
  }
  ReserveRowsOfNewItems(List);
  for (int i = 0; i < List->Count(); ++i) List->Items(i)->CompleteStore();
}

Sys::String TDBContext::GetDefaultValueSQL(const Sys::String& Expression) {
  CheckDialect();
  return GetDialect()->GetSQLDefaultValue(Expression);
}

Sys::Ref<IFRCursor> TDBContext::ExecuteCursor(const Sys::String& SQL) {
  CheckDialect();
  return GetConnection()->ExecuteCursor(SQL, nullptr);
}

Sys::String TDBContext::QuoteName(const Sys::String& Name) {
  CheckDialect();
  return GetDialect()->GetSQLQuotedName(Name);
}

// ----------------------------------------------------- TDBContextManager

TDBContextManager::~TDBContextManager() {
  while (!FDBContexts.empty()) {
    TDBContext* c = FDBContexts.front();
    FDBContexts.erase(FDBContexts.begin());
    delete c;
  }
}

TDBContext* TDBContextManager::AllocDBContext(TMetaModel* AModel, TEntityConnection* AConnection) {
  Sys::TLockGuard lock(FLock);
  for (TDBContext* c : FDBContexts)
    if (c->GetConnection() == AConnection && c->GetModel() == AModel) return c;
  auto* context = new TDBContext(AModel, AConnection);
  FDBContexts.push_back(context);
  return context;
}

TDBContext* TDBContextManager::AllocDBContext(const Sys::String& AModelName, TEntityConnection* AConnection) {
  Sys::TLockGuard lock(FLock);
  for (TDBContext* c : FDBContexts) {
    if (c->GetConnection() != AConnection) continue;
    TMetaModel* model = c->GetModel();
    if (model && Sys::SameText(model->Name(), AModelName)) return c;
  }
  return AllocDBContext(GetMetaModelList()->Get(AModelName), AConnection);
}

void TDBContextManager::FreeDBContexts(TMetaModel* AModel) {
  Sys::TLockGuard lock(FLock);
  for (size_t i = FDBContexts.size(); i-- > 0;) {
    if (i >= FDBContexts.size()) continue;
    TDBContext* c = FDBContexts[i];
    if (c->GetModel() != AModel) continue;
    c->ContextNotifier()->Notify(c, TContextEvent::ceModelDestroyed);
    FDBContexts.erase(FDBContexts.begin() + static_cast<std::ptrdiff_t>(i));
    delete c;
  }
}

void TDBContextManager::FreeDBContexts(TEntityConnection* AConnection) {
  Sys::TLockGuard lock(FLock);
  for (size_t i = FDBContexts.size(); i-- > 0;) {
    if (i >= FDBContexts.size()) continue;
    TDBContext* c = FDBContexts[i];
    if (c->GetConnection() != AConnection) continue;
    FDBContexts.erase(FDBContexts.begin() + static_cast<std::ptrdiff_t>(i));
    delete c;
  }
}

int TDBContextManager::Count() {
  Sys::TLockGuard lock(FLock);
  return static_cast<int>(FDBContexts.size());
}

void TDBContextManager::RemoveDBContext(TDBContext* Context) {
  Sys::TLockGuard lock(FLock);
  auto it = std::find(FDBContexts.begin(), FDBContexts.end(), Context);
  if (it != FDBContexts.end()) FDBContexts.erase(it);
}

}  // namespace Ferrin
