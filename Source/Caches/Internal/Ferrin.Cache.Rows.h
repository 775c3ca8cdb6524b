// Loading rows. The rows of one answer are read whole into the row cache
// by a plan made on its first row (TRowPlan: the reads of the key and of
// every attribute); the rows a load hands a data context are copied into
// its cache by a plan of its entities (TEntityPlan, TRowCopier). Each road
// serves only what its cache declares it can plan (TCustomCache::Plans);
// everything else takes the cache's general road, to the same items.
#pragma once

#include <memory>
#include <vector>

#include "Ferrin.Cache.h"

namespace Ferrin {

class TEntityMeta;
using TEntityClass = const TEntityMeta*;

// The rows of one answer of Rows' table read by a plan.
class TRowPlan {
 public:
  // A plan for Cursor's rows of MetaType in the row cache Rows; nil when
  // they must go through AllocCachedItemFromCursor (a cache that plans no
  // row reads, a hierarchy, a cursor that serves no row reader).
  static std::unique_ptr<TRowPlan> Make(TCustomCache* Rows, TMetaType* MetaType, IFRCursor* Cursor);
  ~TRowPlan();
  // AllocCachedItemFromCursor(MetaType, Cursor, Reload) of the current row,
  // to the same item and values.
  TCachedItem* Alloc(bool Reload);
  // The cursor's next row.
  void Next();

 private:
  TRowPlan() = default;
  TDBCache* FCache = nullptr;
  TMetaType* FMetaType = nullptr;
  IFRCursor* FCursor = nullptr;
  std::unique_ptr<TFRRowReader> FReader;
  // The cached key's values: the first steps read into their storages,
  // and their hashes make the key's.
  std::vector<TFRValue*> FKeyValues;
  // The attributes' storage indexes, read by the steps after them.
  std::vector<int> FStorages;
  // The steps of the attributes whose storage keeps an empty text and
  // null alike (told apart by TCustomCache::EmptyTexts), each with the
  // attribute's place in the meta type's list.
  std::vector<std::pair<int, int>> FTextSteps;
};

// Reads every row of Cursor (of MetaType) into the row cache Rows, by a
// plan when Rows can make one, and appends each row's item to Items; with
// Found, each item that was already filed goes there too. The caller holds
// the connection lock and Rows' lock.
void LoadRows(TCustomCache* Rows, TMetaType* MetaType, IFRCursor* Cursor, bool Reload,
              std::vector<TCachedItem*>& Items, std::vector<TCachedItem*>* Found);

// What every entity of a meta type is made from, looked up once for a
// load's rows.
struct TEntityPlan {
  TMetaType* MetaType = nullptr;
  TEntityClass EntityClass = nullptr;
  // For copies of rows: the layout of the rows whose record an entity made
  // in one block can be made with (TEntityAttributes::CopyLayout), or nil.
  const void* CopyLayout = nullptr;

  // False for a meta type that Cache's CreateEntity refuses.
  static bool Make(const TEntityCache* Cache, TMetaType* AMetaType, TEntityPlan& Plan);
  // Make, with the CopyLayout of a load's rows.
  static bool MakeForCopies(const TEntityCache* Cache, TMetaType* AMetaType, TEntityPlan& Plan);
  // Its class makes its entities in one block, their record zero.
  bool InBlock() const noexcept;
  TEntity* NewEntity() const;
};

// The copies of a load's rows in a data context's cache, made while the
// load holds the connection lock, the context's cache lock and the row
// cache's lock.
class TRowCopier {
 public:
  TRowCopier(TCustomCache* Cache, TCustomCache* Rows, TMetaType* MetaType, const TConnectionHeld& Connection,
             const TCacheHeld& CacheHeld, const TCacheHeld& RowsHeld);
  // The new item of Row in Cache, made on the planned road; nil when the
  // general road must answer it (the cache plans no row copies, the row is
  // of another type or cache, or has a child in Cache already).
  TCachedItem* Copy(TCachedItem* Row);

 private:
  TEntityCache* FCache = nullptr;
  TEntityPlan FPlan;
  // The kinds of the copies and of the rows the plan serves.
  const TCachedItemKind* FKind = nullptr;
  const TCachedItemKind* FRowKind = nullptr;
  ICacheContextPort* FContext = nullptr;
  const TConnectionHeld& FConnection;
  const TCacheHeld& FCacheHeld;
  const TCacheHeld& FRowsHeld;
};

}  // namespace Ferrin
