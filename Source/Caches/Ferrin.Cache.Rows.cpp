// Loading rows: the row plans of the row cache's loads and the copies of
// loaded rows in a data context's cache.
#include "Ferrin.Cache.Rows.h"

#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Keys.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Values.h"

namespace Ferrin {

// ---------------------------------------------------------------- row plans

TRowPlan::~TRowPlan() = default;

std::unique_ptr<TRowPlan> TRowPlan::Make(TCustomCache* Rows, TMetaType* MetaType, IFRCursor* Cursor) {
  auto* cache = Sys::ClassAs<TDBCache>(Rows);
  if (!cache || !cache->Plans().Contains(TCachePlan::cpRowReads) || !cache->FCachedPrimaryKey) return nullptr;
  auto* mapped = Sys::ClassAs<TMappedMetaType>(MetaType);
  if (!mapped || mapped->Inheritance()) return nullptr;
  std::unique_ptr<TFRRowReader> reader = TFRRowReader::Create(Cursor);
  if (!reader) return nullptr;
  std::unique_ptr<TRowPlan> plan(new TRowPlan());
  plan->FCache = cache;
  plan->FMetaType = mapped;
  plan->FCursor = Cursor;
  TPrimaryKey* key = cache->FCachedPrimaryKey;
  TMetaAttributeList* keyAttributes = key->MetaAttributes();
  TFRValues* keyValues = key->Values();
  for (int k = 0; k < keyAttributes->Count(); ++k) {
    TFRValue* value = keyValues->GetValue(k);
    reader->AddStep(keyAttributes->Items(k), value->Updater());
    plan->FKeyValues.push_back(value);
  }
  TMetaAttributeList* attributes = mapped->MetaAttributes();
  for (int i = 0; i < attributes->Count(); ++i) {
    TMetaAttribute* a = attributes->Items(i);
    const int step = reader->AddStep(a, a->ValueUpdater());
    plan->FStorages.push_back(a->Index());
    if (TCustomCache::EmptyTextBit(a)) plan->FTextSteps.emplace_back(step, static_cast<int>(plan->FStorages.size() - 1));
  }
  plan->FReader = std::move(reader);
  return plan;
}

TCachedItem* TRowPlan::Alloc(bool Reload) {
  // As AllocCachedItemFromCursor: the key first, then the item of the
  // row's key, made and read when new.
  TFRRowReader& reader = *FReader;
  reader.BeginRow();
  const int keyCount = static_cast<int>(FKeyValues.size());
  for (int k = 0; k < keyCount; ++k) reader.Read(k, FKeyValues[static_cast<std::size_t>(k)]->Storage());
  TDBCache& cache = *FCache;
  TPrimaryKey* key = cache.FCachedPrimaryKey;
  // GetKeyHashCode of the key, over the boxes at hand.
  const int32_t h = FoldKeyHash(static_cast<uint32_t>(
      KeyValuesHash(keyCount, [this](int K) { return FKeyValues[static_cast<std::size_t>(K)]; })));
  const TItemTable::TProbe probe = cache.ProbeKey(key, h);
  if (probe.Found) return cache.FoundItem(probe.Found, FCursor, Reload);
  TCachedItem* item = cache.CreateCachedItem(FMetaType, nullptr);
  try {
    item->SetEntity(cache.CreateEntity(FMetaType));
    TEntityAttributes* storages = item->AsEntity()->Attributes();
    const std::size_t count = FStorages.size();
    for (std::size_t i = 0; i < count; ++i) reader.Read(keyCount + static_cast<int>(i), storages->Storage(FStorages[i]));
    // Which of the texts read as empty the database holds as '' (not NULL).
    uint64_t texts = 0;
    for (const auto& [step, at] : FTextSteps) {
      if (!reader.HoldsValue(step)) continue;
      TMetaAttribute* a = FMetaType->MetaAttributes()->Items(at);
      if (!a->ValueUpdater()->GetHasValue(storages->Storage(a->Index()))) texts |= TCustomCache::EmptyTextBit(a);
    }
    cache.FTable.AddAbsent(item, h, probe);
    if (texts) cache.SetEmptyTexts(item, texts);
    // The key and the entity's key values came from the same cells by the
    // same types: the hash is that of the entity's key.
    item->SetKeyHashOfRow(true);
  } catch (...) {
    Sys::Free(item);
    throw;
  }
  return item;
}

void TRowPlan::Next() { FReader->Next(); }

void LoadRows(TCustomCache* Rows, TMetaType* MetaType, IFRCursor* Cursor, bool Reload,
              std::vector<TCachedItem*>& Items, std::vector<TCachedItem*>* Found) {
  // The one fork: rows the cache can plan are read whole by the plan.
  const std::unique_ptr<TRowPlan> plan = Found ? TRowPlan::Make(Rows, MetaType, Cursor) : nullptr;
  for (; !Cursor->Eof(); plan ? plan->Next() : Cursor->Next()) {
    const int before = Rows->Count();
    TCachedItem* item = plan ? plan->Alloc(Reload) : Rows->AllocCachedItemFromCursor(MetaType, Cursor, Reload);
    Items.push_back(item);
    if (Found && !(Rows->Count() == before + 1 && Rows->Items(before) == item)) Found->push_back(item);
  }
}

// ------------------------------------------------------------ entity plans

bool TEntityPlan::Make(const TEntityCache* Cache, TMetaType* AMetaType, TEntityPlan& Plan) {
  TMappedMetaType* mapped = Cache->AsMapped(AMetaType);
  Sys::TClass cls = mapped ? mapped->EntityClass() : nullptr;
  if (!cls) return false;
  Plan = TEntityPlan{AMetaType, static_cast<TEntityClass>(cls)};
  return true;
}

bool TEntityPlan::MakeForCopies(const TEntityCache* Cache, TMetaType* AMetaType, TEntityPlan& Plan) {
  if (!Make(Cache, AMetaType, Plan)) return false;
  if (Plan.InBlock()) Plan.CopyLayout = TEntityAttributes::CopyLayout(AMetaType);
  return true;
}

bool TEntityPlan::InBlock() const noexcept { return EntityClass->MakesInBlock(); }

TEntity* TEntityPlan::NewEntity() const {
  return InBlock() ? EntityClass->MakeInBlock(MetaType) : EntityClass->Create();
}

// -------------------------------------------------------------- row copies

TRowCopier::TRowCopier(TCustomCache* Cache, TCustomCache* Rows, TMetaType* MetaType,
                       const TConnectionHeld& Connection, const TCacheHeld& CacheHeld, const TCacheHeld& RowsHeld)
    : FConnection(Connection), FCacheHeld(CacheHeld), FRowsHeld(RowsHeld) {
  // Asked of the class, which is final: no descendant can make its items
  // otherwise.
  auto* entities = Sys::ClassAs<TEntityCache>(Cache);
  if (entities && entities->Plans().Contains(TCachePlan::cpRowCopies) &&
      TEntityPlan::MakeForCopies(entities, MetaType, FPlan)) {
    FCache = entities;
    FKind = entities->ItemKind(FPlan.MetaType);
    FRowKind = Rows->ItemKind(FPlan.MetaType);
    FContext = Cache->CacheManager()->Context();
  }
}

TCachedItem* TRowCopier::Copy(TCachedItem* Row) {
  if (!FCache || Row->Kind() != FRowKind || Row->GetChildByContext(FContext, FRowsHeld))
    return nullptr;
  // As CreateCachedItemFromParent, without taking again the locks the
  // load holds: the row's cache lock for linking the child, this cache's
  // and the connection lock for the copy and its filing.
  auto* item = Sys::Make<TCachedEntity>(FKind, nullptr);
  try {
    Row->AddChild(item, FRowsHeld);
    // An entity made in one block of a row of the load's layout is made
    // with the row's record copied in; others read the row once made.
    TEntity* row = Row->AsEntity();
    if (FPlan.CopyLayout && row && row->Attributes()->HasLayout(FPlan.CopyLayout)) {
      item->LinkNewEntity(FPlan.EntityClass->CopyInBlock(FPlan.MetaType, row->Attributes()));
      FCache->AddFromParent(item);
    } else {
      item->LinkNewEntity(FPlan.NewEntity());
      item->AllocFromParent(FConnection, FCacheHeld, FPlan.InBlock());
    }
  } catch (...) {
    Sys::Free(item);
    throw;
  }
  return item;
}

}  // namespace Ferrin
