// Writing the rows of a database context: the insert coordinator, updates
// and deletes, and the row statements kept between rows.
//
// An insert takes one of two roads, chosen at one fork: an entity's row of
// its own type's table whose shape (the set of its modified attributes)
// was met before at the same meta model change count takes the planned
// road, which binds the row's values into the kept statement by the plan's
// indexes; every other row takes the general road, which collects the
// row's columns and read-backs. Inserts and updates find their kept
// statements through one lookup (TRowWriter::Kept) by the statement's
// shape; the general road keeps what it builds, and an insert's plan is
// written into the entry that lookup answered.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Ferrin.MetaData.h"
#include "Sys.Object.h"

namespace Ferrin {

class ISQLStatement;
class TCachedItem;
class TDBContext;
class TEntityAttribute;
class TEntityConnection;
class TFRValues;
class TMetaEntity;
class TSQLDialect;
class TWrittenRow;

// The meta entity of a plain object's item; "No meta entity ..." without.
TMetaEntity* MetaEntityOfItem(TCachedItem* Item);

class TRowWriter {
 public:
  explicit TRowWriter(TDBContext* AContext);
  ~TRowWriter();
  TRowWriter(const TRowWriter&) = delete;
  TRowWriter& operator=(const TRowWriter&) = delete;

  // The row statements of an item of MetaType (a base row first, or a
  // derived row last, in a table-per-type hierarchy), under the context's
  // connection lock and the item's cache lock. The generated and
  // synchronized columns are read back into the item as the dialect
  // answers them. Written receives what the statements stored for the
  // item's row item (TWrittenRow): an update's columns with the values
  // written, and the columns read back with the values read.
  void Insert(TCachedItem* Item, TMappedMetaType* MetaType, TWrittenRow& Written);
  void Update(TCachedItem* Item, TMappedMetaType* MetaType, TWrittenRow& Written);
  void Delete(TCachedItem* Item, TMappedMetaType* MetaType);
  // Forgets every kept statement and fact.
  void Clear();

 private:
  // The connection that runs a row statement of Item, once the save under
  // way in the item's context has its transaction (TCacheManager::
  // BeforeRowStatement).
  TEntityConnection* StatementConnection(TCachedItem* Item);
  struct TShape;
  struct TKept;
  struct TInsertFacts;
  struct TInsertRoad;
  // The one lookup of a kept statement: the entry of Shape's kind,
  // dialect and meta type whose plan (when Shape has one) or lists match,
  // moved to the front; nil when none is kept.
  TKept* Kept(const TShape& Shape);
  // Keeps a statement built for Shape, the oldest going beyond the limit;
  // nil when the statement cannot take another row's values (a parameter
  // that is not an input, or one that is not a value of the row).
  TKept* Keep(const TShape& Shape, const Sys::Ref<ISQLStatement>& Statement);
  TInsertFacts& InsertFactsOf(TMappedMetaType* MetaType, uint64_t Version);
  // The planned road's half of the fork: the row's shape as a plan (after
  // its insert-time generators ran); false for a row the general road
  // alone serves.
  bool PlanInsert(TCachedItem* Item, TMappedMetaType* MetaType, TInsertRoad& Road);
  void InsertByPlan(TCachedItem* Item, TKept& Kept, const TInsertRoad& Road, TWrittenRow& Written);
  void InsertByColumns(TCachedItem* Item, TMappedMetaType* MetaType, TInsertRoad& Road, TWrittenRow& Written);
  // The update of a row that sets Attributes to Values where its stored
  // key is KeyValues: the kept statement of its shape with the values
  // bound anew, or one the dialect builds.
  Sys::Ref<ISQLStatement> UpdateStatement(TSQLDialect* Dialect, TMappedMetaType* MetaType,
                                          const TMetaAttributeList& Attributes, TFRValues& Values,
                                          TMetaAttributeList& Keys, TFRValues& KeyValues,
                                          const TMetaAttributeList& Returning);

  TDBContext* FContext;
  // Most recently used first; used under the connection lock.
  std::vector<std::unique_ptr<TKept>> FKept;
  std::vector<TInsertFacts> FInsertFacts;
};

}  // namespace Ferrin
