// Writing the rows of a database context: the insert coordinator with its
// planned and general roads, updates, deletes, and the kept statements
// both inserts and updates look up by shape.
#include "Ferrin.Context.Writes.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "Data.DB.Fields.h"
#include "Ferrin.Cache.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.Params.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"

namespace Ferrin {

namespace {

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

// The attribute of the item's own meta type that Meta (of its type or of a
// base) stands for: the one whose value a written row names.
TMetaAttribute* OwnAttribute(TCachedItem* Item, TMetaAttribute* Meta) {
  TMetaAttributeList* attributes = Item->MetaType()->MetaAttributes();
  for (int i = 0; i < attributes->Count(); ++i)
    if (StandsFor(attributes->Items(i), Meta)) return attributes->Items(i);
  return nullptr;
}

// A value read back into the item's entity attribute or object member,
// and, as read, into what the statement stored.
void WriteBack(TCachedItem* Item, TMetaAttribute* Meta, const TFRValue* Value, TWrittenRow& Written) {
  if (TEntity* entity = Item->AsEntity()) {
    TEntityAttribute* attribute = AttributeOf(entity, Meta);
    attribute->FromValue(Value);
    Written.Add(attribute->MetaAttribute(), Value);
  } else if (const TColumnProperties* column = ObjectColumnOf(Item, Meta)) {
    WriteMappedMember(Item->Entity(), column, Meta, Value);
    if (TMetaAttribute* own = OwnAttribute(Item, Meta)) Written.Add(own, Value);
  }
}

// Fields Start.. of the cursor's row into the attributes; answers the field
// after the last one read (also without a row).
int ReadFromCursor(TCachedItem* Item, const TMetaAttributeList& Attributes, int Start, IFRCursor* Cursor,
                   TWrittenRow& Written) {
  if (!Cursor->Eof()) {
    for (int i = 0; i < Attributes.Count(); ++i) {
      TMetaAttribute* meta = Attributes.Items(i);
      TValueHolder value(TFRValue::CreateValue(meta->DataType(), true));
      value->SetAsVariant(Cursor->Fields()->Fields(Start + i)->AsVariant());
      WriteBack(Item, meta, value.get(), Written);
    }
  }
  return Start + Attributes.Count();
}

// The last parameters of the statement, in order, into the attributes.
void ReadFromParams(TCachedItem* Item, const TMetaAttributeList& Attributes, TFRParams* Params,
                    TWrittenRow& Written) {
  const int first = Params->Count() - Attributes.Count();
  for (int i = 0; i < Attributes.Count(); ++i)
    WriteBack(Item, Attributes.Items(i), Params->Items(first + i)->Value(), Written);
}

// Runs a row statement that yields a row: the dialect's read-back select
// after the statement when it has one, else the statement as a cursor.
// Rows (when asked) gets the rows the statement found: the executed
// statement's count, or whether the statement answered its row (a
// RETURNING that found no row answers none).
Sys::Ref<IFRCursor> ExecuteWithRow(TEntityConnection* Connection, ISQLStatement* Statement, ISQLStatement* ReadBack,
                                   int* Rows = nullptr) {
  if (!ReadBack) {
    Sys::Ref<IFRCursor> cursor = Connection->ExecuteCursor(Statement);
    if (Rows) *Rows = cursor->Eof() ? 0 : 1;
    return cursor;
  }
  const int rows = Connection->ExecuteSQL(Statement);
  if (Rows) *Rows = rows;
  return Connection->ExecuteCursor(ReadBack);
}

// Runs a statement whose returned columns come back in its output
// parameters. It is opened, not executed: a dialect that writes RETURNING
// without INTO answers a row, from which the provider fills the output
// parameters, and an executed command drops its rows. Answers whether it
// answered its row (one that found no row answers none).
int ExecuteWithParams(TEntityConnection* Connection, ISQLStatement* Statement) {
  Sys::Ref<IFRCursor> rows = Connection->ExecuteCursor(Statement);
  return rows->Eof() ? 0 : 1;
}

// An UPDATE of a stored row that found none stored nothing: the change
// would be reported as saved and be gone. Named by the item's type and the
// stored key the statement looked for.
[[noreturn]] void RaiseRowNotFound(TCachedItem* Item, TMetaAttributeList* Keys, TFRValues& KeyValues) {
  Sys::String key;
  for (int i = 0; i < Keys->Count(); ++i)
    key += (i ? u", " : u"") + Keys->Items(i)->Name() + u" = " + KeyValues.GetValue(i)->ToString();
  ICacheContextPort* context = Item->Context();
  Sys::TObject* raiser = context ? context->ContextObject() : nullptr;
  throw CreateFmt<EDataContextException>(raiser ? raiser->ClassType() : nullptr, ContextMsg::SRowNotFound,
                                         Item->MetaType()->Name(), u"(" + key + u")");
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

// How many row statements a database context keeps.
constexpr std::size_t KeptStatements = 32;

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
// the item (and Written) as the dialect answers them. Values (empty for an
// entity's row) are made from Sources when a read-back statement needs them.
void RunInsert(TCachedItem* Item, TMappedMetaType* MetaType, TSQLDialect* Dialect, TEntityConnection* Connection,
               ISQLStatement* Statement, const TMetaAttributeArray& Attributes, TFRValues& Values,
               const std::vector<TEntityAttribute*>* Sources, const TMetaAttributeArray& Returning,
               const TMetaAttributeArray& Identities, TWrittenRow& Written) {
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
    if (identity == TIdentitySupport::isSQL)
      start = ReadFromCursor(Item, identityList.List, start, cursor.Get(), Written);
    if (returns == TReturningSupport::rsSQL) ReadFromCursor(Item, returningList.List, start, cursor.Get(), Written);
  } else if (!Returning.empty() && returns == TReturningSupport::rsParameters) {
    ExecuteWithParams(Connection, Statement);
    ReadFromParams(Item, TListOf(Returning).List, Statement->Params(), Written);
  } else {
    Connection->ExecuteSQL(Statement);
  }
}

}  // namespace

TMetaEntity* MetaEntityOfItem(TCachedItem* Item) { return MetaEntityOf(Item); }

// ----------------------------------------------------------- kept statements

enum class TRowKind : uint8_t { rkInsert, rkUpdate };

// What a row statement is asked for. A planned insert names its plan (the
// meta model's change count it was made at and the set of the row's
// modified attributes, bit i for the attribute at index i); every other
// statement names its lists: the columns written, the columns read back,
// and the identities (an insert) or the key columns (an update), with the
// keys whose stored value is null (bit i), which the statement writes as
// "is null".
struct TRowWriter::TShape {
  TRowKind Kind;
  TSQLDialect* Dialect;
  TMappedMetaType* MetaType;
  uint64_t Version = 0, Mask = 0;
  const TMetaAttributeArray* Attributes = nullptr;
  const TMetaAttributeArray* Returning = nullptr;
  const TMetaAttributeArray* Others = nullptr;
  uint64_t NullKeys = 0;
};

// A kept statement with the shape it was built for, the identities as the
// dialect left them (it may add the identity columns a statement writes),
// and the plan of an entity's insert that takes it: the meta model's
// change count (0: no plan), the row's set of modified attributes, and the
// index of the attribute each parameter takes its value from. A row whose
// set and count match needs neither its columns collected nor the lists
// compared.
struct TRowWriter::TKept {
  TRowKind Kind;
  TSQLDialect* Dialect;
  TMappedMetaType* MetaType;
  TMetaAttributeArray Attributes, Returning, Others, BuiltIdentities;
  uint64_t NullKeys = 0;
  Sys::Ref<ISQLStatement> Statement;
  uint64_t Mask = 0, Version = 0;
  std::vector<int> SourceIndexes;
};

// The attributes of a meta type, by index, whose generator fires on insert,
// found at the meta model's change count Version.
struct TRowWriter::TInsertFacts {
  TMappedMetaType* MetaType;
  uint64_t Version;
  std::vector<int> Fires;
};

// One insert's road: its dialect and, once planned, its plan and the
// entity's attribute wrappers, each asked once.
struct TRowWriter::TInsertRoad {
  TInsertRoad(TSQLDialect* ADialect, TMetaTypeInheritanceTPT* ATpt) noexcept : Dialect(ADialect), Tpt(ATpt) {}
  TSQLDialect* Dialect;
  TMetaTypeInheritanceTPT* Tpt;
  uint64_t Version = 0, Mask = 0;
  TEntityAttribute* Wrappers[64];
  TShape Planned() const { return TShape{TRowKind::rkInsert, Dialect, nullptr, Version, Mask}; }
};

TRowWriter::TRowWriter(TDBContext* AContext) : FContext(AContext) {}

TRowWriter::~TRowWriter() = default;

void TRowWriter::Clear() {
  FKept.clear();
  FInsertFacts.clear();
}

TRowWriter::TKept* TRowWriter::Kept(const TShape& Shape) {
  auto it = std::find_if(FKept.begin(), FKept.end(), [&](const std::unique_ptr<TKept>& K) {
    if (K->Kind != Shape.Kind || K->MetaType != Shape.MetaType || K->Dialect != Shape.Dialect) return false;
    if (Shape.Version != 0) return K->Version == Shape.Version && K->Mask == Shape.Mask;
    return K->Attributes == *Shape.Attributes && K->Returning == *Shape.Returning && K->Others == *Shape.Others &&
           K->NullKeys == Shape.NullKeys;
  });
  if (it == FKept.end()) return nullptr;
  if (it != FKept.begin()) std::rotate(FKept.begin(), it, it + 1);
  return FKept.front().get();
}

TRowWriter::TKept* TRowWriter::Keep(const TShape& Shape, const Sys::Ref<ISQLStatement>& Statement) {
  // Only a statement whose parameters are the row's values (and an
  // update's keys), all inputs, takes another row's values; one with
  // outputs is built for each row.
  TFRParams* params = Statement->Params();
  const std::size_t values =
      Shape.Attributes->size() + (Shape.Kind == TRowKind::rkUpdate ? Shape.Others->size() : 0);
  if (static_cast<std::size_t>(params->Count()) != values) return nullptr;
  for (int i = 0; i < params->Count(); ++i)
    if (params->Items(i)->ParamType() != Data::TParamType::ptInput) return nullptr;
  auto kept = std::make_unique<TKept>(TKept{Shape.Kind, Shape.Dialect, Shape.MetaType, *Shape.Attributes,
                                            *Shape.Returning, *Shape.Others, {}, Shape.NullKeys, Statement, 0, 0, {}});
  if (FKept.size() >= KeptStatements) FKept.pop_back();
  FKept.insert(FKept.begin(), std::move(kept));
  return FKept.front().get();
}

// ------------------------------------------------------------------ inserts

TRowWriter::TInsertFacts& TRowWriter::InsertFactsOf(TMappedMetaType* MetaType, uint64_t Version) {
  // A submit asks for one type row after row.
  if (!FInsertFacts.empty() && FInsertFacts.front().MetaType == MetaType && FInsertFacts.front().Version == Version)
    return FInsertFacts.front();
  auto it = std::find_if(FInsertFacts.begin(), FInsertFacts.end(),
                         [&](const TInsertFacts& F) { return F.MetaType == MetaType; });
  if (it == FInsertFacts.end()) {
    if (FInsertFacts.size() >= KeptStatements) FInsertFacts.pop_back();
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

void TRowWriter::Insert(TCachedItem* Item, TMappedMetaType* MetaType, TWrittenRow& Written) {
  TSQLDialect* dialect = FContext->GetDialect();
  if (!dialect) FContext->CheckDialect();
  TConnectionLockGuard connectionLock(FContext->GetConnectionLock());
  Sys::TLockGuard cacheLock(Item->Cache()->CriticalSection());
  TMetaTypeInheritanceTPT* tpt = TablePerTypeBase(MetaType);
  // The base row first: the derived row links to its key.
  if (tpt) Insert(Item, tpt->BaseMetaType(), Written);
  TInsertRoad road(dialect, tpt);
  // The one fork: a row planned before takes its kept statement; every
  // other row, the general road.
  if (PlanInsert(Item, MetaType, road)) {
    TShape planned = road.Planned();
    planned.MetaType = MetaType;
    if (TKept* kept = Kept(planned)) {
      InsertByPlan(Item, *kept, road, Written);
      return;
    }
  }
  InsertByColumns(Item, MetaType, road, Written);
}

bool TRowWriter::PlanInsert(TCachedItem* Item, TMappedMetaType* MetaType, TInsertRoad& Road) {
  // An entity's row of its own type's table (no base row to link to) is
  // planned: once its generators have run, the set of its modified
  // attributes is its shape, and a shape met before at the same meta model
  // change count takes its kept statement with no column collected again.
  // Version stays 0 for rows the general road alone serves.
  TEntity* entity = Item->AsEntity();
  if (!entity || Road.Tpt || entity->MetaType() != MetaType || entity->Attributes()->Count() > 64) return false;
  Road.Version = TMetaKeyGeneratorList::ShapeVersion();
  const TInsertFacts& facts = InsertFactsOf(MetaType, Road.Version);
  TEntityAttributes* entityAttributes = entity->Attributes();
  TMetaAttributeList* metaAttributes = MetaType->MetaAttributes();
  for (int i : facts.Fires) {
    // An attribute the type gained after this entity was made has no
    // wrapper here (the indexes ascend).
    if (i >= entityAttributes->Count()) break;
    FireInsertGenerator(Item, metaAttributes->Items(i), entityAttributes->Items(i));
  }
  // Each wrapper asked once: the plan takes the values from them.
  for (int i = 0, n = entityAttributes->Count(); i < n; ++i) {
    Road.Wrappers[i] = entityAttributes->Items(i);
    if (Road.Wrappers[i]->IsModified()) Road.Mask |= uint64_t{1} << i;
  }
  return true;
}

void TRowWriter::InsertByPlan(TCachedItem* Item, TKept& Kept, const TInsertRoad& Road, TWrittenRow& Written) {
  TFRParams* params = Kept.Statement->Params();
  for (std::size_t i = 0; i < Kept.SourceIndexes.size(); ++i)
    Road.Wrappers[Kept.SourceIndexes[i]]->ToValue(params->Items(static_cast<int>(i))->Value());
  const Sys::Ref<ISQLStatement> statement = Kept.Statement;
  TEntityConnection* connection = StatementConnection(Item);
  if (Kept.Returning.empty() && Kept.BuiltIdentities.empty()) {
    connection->ExecuteSQL(statement.Get());
    return;
  }
  // The lists outlive whatever the statements kept may become meanwhile.
  const TMetaAttributeArray attributes = Kept.Attributes, returning = Kept.Returning,
                            identities = Kept.BuiltIdentities;
  std::vector<TEntityAttribute*> sources;
  for (int index : Kept.SourceIndexes) sources.push_back(Road.Wrappers[index]);
  TFRValues values;
  RunInsert(Item, Kept.MetaType, Road.Dialect, connection, statement.Get(), attributes, values, &sources, returning,
            identities, Written);
}

void TRowWriter::InsertByColumns(TCachedItem* Item, TMappedMetaType* MetaType, TInsertRoad& Road,
                                 TWrittenRow& Written) {
  TSQLDialect* dialect = Road.Dialect;
  TMetaTypeInheritanceTPT* tpt = Road.Tpt;
  const uint64_t version = Road.Version;
  TEntity* entity = Item->AsEntity();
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
      // An identity the database fills is left out while the member holds
      // its default, as an entity leaves its unset key out: written, the
      // default would be the row's key. It is read back.
      if (TMetaKeyGenerator* generator = meta->KeyGenerator();
          generator && generator->GeneratorType() == TGeneratorType::gtIdentity && HoldsDefault(current.get(), meta)) {
        readBack(target);
        continue;
      }
      if (FiresOnInsert(meta) && (!meta->IsPrimaryKey() || HoldsDefault(current.get(), meta))) {
        TValueHolder value(TFRValue::CreateValue(meta->DataType()));
        if (Item->Context()->NextGeneratorValue(meta, value.get())) {
          WriteMappedMember(Item->Entity(), column, meta, value.get());
          current->Assign(value.get());
        }
      }
      attributes.push_back(target);
      values.Add(target->DataType())->Assign(current.get());
      // A text written as '' where the row item keeps '' and NULL alike:
      // its row item is told which it holds.
      if (TCustomCache::EmptyTextBit(meta) && !current->IsNull() && current->AsString().IsEmpty())
        Written.Add(meta, current.get());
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
    throw CreateFmt<EEntityException>(FContext->ClassType(), ContextMsg::SAutoSyncNotSupported, dialect->Name());
  if (!identities.empty() && identity == TIdentitySupport::isNotSupported)
    throw CreateFmt<EEntityException>(FContext->ClassType(), ContextMsg::SIdentityNotSupported, dialect->Name());

  // The kept statement of the row's lists takes the row's values, or the
  // dialect builds one, which is kept when it can take another row's.
  TShape shape{TRowKind::rkInsert, dialect, MetaType, 0, 0, &attributes, &returning, &identities};
  Sys::Ref<ISQLStatement> statement;
  TKept* kept = Kept(shape);
  if (kept) {
    TFRParams* params = kept->Statement->Params();
    if (entity) {
      // The entity's values straight into the kept parameters, of the same
      // data types as the boxes they were built from.
      for (std::size_t i = 0; i < sources.size(); ++i) {
        TFRValue* value = params->Items(static_cast<int>(i))->Value();
        if (TEntityAttribute* source = sources[i])
          source->ToValue(value);
        else
          value->Clear();
      }
    } else {
      params->LoadValues(&values);
    }
    identities = kept->BuiltIdentities;
    statement = kept->Statement;
  } else {
    if (entity) MakeValues(attributes, sources, values);
    const TListOf attributeList(attributes), returningList(returning);
    TListOf identityList(identities);
    statement = dialect->GetInsertStatement(MetaType, &attributeList.List, &values, &returningList.List,
                                            &identityList.List);
    kept = Keep(shape, statement);
    identities = ToArray(identityList.List);
    if (kept) kept->BuiltIdentities = identities;
  }
  // A planned row's kept statement becomes the plan of its shape: each
  // parameter by the index of the attribute it takes its value from.
  if (version != 0 && kept) {
    TEntityAttributes* entityAttributes = entity->Attributes();
    kept->Version = 0;
    kept->SourceIndexes.clear();
    for (TEntityAttribute* source : sources) {
      int index = 0;
      while (index < entityAttributes->Count() && entityAttributes->Items(index) != source) ++index;
      if (index == entityAttributes->Count()) break;
      kept->SourceIndexes.push_back(index);
    }
    if (kept->SourceIndexes.size() == sources.size()) {
      kept->Mask = Road.Mask;
      kept->Version = version;
    }
  }
  RunInsert(Item, MetaType, dialect, StatementConnection(Item), statement.Get(), attributes, values,
            entity ? &sources : nullptr, returning, identities, Written);
}

// ------------------------------------------------------- updates, deletes

TEntityConnection* TRowWriter::StatementConnection(TCachedItem* Item) {
  Item->CacheManager()->BeforeRowStatement();
  return FContext->GetConnection();
}

void TRowWriter::Update(TCachedItem* Item, TMappedMetaType* MetaType, TWrittenRow& Written) {
  FContext->CheckDialect();
  TSQLDialect* dialect = FContext->GetDialect();
  TConnectionLockGuard connectionLock(FContext->GetConnectionLock());
  Sys::TLockGuard cacheLock(Item->Cache()->CriticalSection());
  if (TMetaTypeInheritanceTPT* tpt = TablePerTypeBase(MetaType)) Update(Item, tpt->BaseMetaType(), Written);
  TEntity* entity = Item->AsEntity();

  TMetaAttributeList attributes(false), returning(false);
  TFRValues values;
  // The attribute of the item's own type whose value each column takes.
  std::vector<TMetaAttribute*> owners;
  auto readBack = [&](TMetaAttribute* Meta) {
    if (Meta->AutoSync() == TAutoSync::asOnUpdate || Meta->AutoSync() == TAutoSync::asAlways) returning.Add(Meta);
  };
  if (entity) {
    CollectModified(
        entity, MetaType, attributes,
        [&](TMetaAttribute* Target, TEntityAttribute* Attribute) {
          Attribute->ToValue(values.Add(Target->DataType()));
          owners.push_back(Attribute->MetaAttribute());
        },
        readBack);
  } else {
    // A plain object's changed members are those that differ from the row
    // as last read or written, by the comparison that finds its change: a
    // NULL read into a member that cannot hold it is not written back.
    MetaEntityOf(Item);
    SYS_ASSERT_MSG(Item->Parent(), u"A stored plain object has a row item");
    Sys::TLockGuard rowLock(Item->Parent()->Cache()->CriticalSection());
    TEntityAttributes* row = ComparedRow(Item);
    TMetaAttributeList* metaAttributes = Item->MetaType()->MetaAttributes();
    for (int i = 0; i < metaAttributes->Count(); ++i) {
      TMetaAttribute* meta = metaAttributes->Items(i);
      const TColumnProperties* column = ObjectColumnOf(Item, meta);
      TMetaAttribute* target = column ? WritingAttribute(meta, MetaType) : nullptr;
      if (!target) continue;
      if (MappedMemberChanged(Item->Entity(), column, meta, row->Storage(meta->Index()))) {
        TValueHolder current(ReadMappedMember(Item->Entity(), column, meta));
        attributes.Add(target);
        values.Add(target->DataType())->Assign(current.get());
        owners.push_back(meta);
      }
      readBack(target);
    }
  }
  if (attributes.Count() == 0) return;

  TMetaAttributeList* keys = KeyAttributesOf(MetaType);
  TFRValues keyValues;
  StoredKeyValues(Item, keys, keyValues);
  // A row known gone (a re-read found none, or the database stored another
  // row under its key) is not looked for: the key may name another row
  // now, which the update must not reach.
  if (Item->Parent() && Item->Parent()->EntityState() == TEntityState::esDeleted)
    RaiseRowNotFound(Item, keys, keyValues);
  Sys::Ref<ISQLStatement> statement = UpdateStatement(dialect, MetaType, attributes, values, *keys, keyValues, returning);
  TEntityConnection* connection = StatementConnection(Item);
  const TReturningSupport returns = dialect->GetReturningSupport();
  // The rows the statement found, not those whose values it changed (an
  // update to the values a row holds found it; see providers.md).
  int found = 0;
  // What the statement writes, then the columns it reads back (a column
  // written and read back holds what was read). A statement that finds no
  // row stores none of it: the save fails.
  for (int i = 0; i < values.Count(); ++i) Written.Add(owners[static_cast<std::size_t>(i)], values.GetValue(i));
  if (returning.Count() > 0 && returns == TReturningSupport::rsSQL) {
    Sys::Ref<ISQLStatement> readBackStatement =
        dialect->GetUpdateReadBackStatement(MetaType, &attributes, &values, keys, &keyValues, &returning);
    Sys::Ref<IFRCursor> cursor = ExecuteWithRow(connection, statement.Get(), readBackStatement.Get(), &found);
    if (found > 0) ReadFromCursor(Item, returning, 0, cursor.Get(), Written);
  } else if (returning.Count() > 0 && returns == TReturningSupport::rsParameters) {
    found = ExecuteWithParams(connection, statement.Get());
    if (found > 0) ReadFromParams(Item, returning, statement->Params(), Written);
  } else {
    found = connection->ExecuteSQL(statement.Get());
  }
  if (found == 0) RaiseRowNotFound(Item, keys, keyValues);
}

Sys::Ref<ISQLStatement> TRowWriter::UpdateStatement(TSQLDialect* Dialect, TMappedMetaType* MetaType,
                                                    const TMetaAttributeList& Attributes, TFRValues& Values,
                                                    TMetaAttributeList& Keys, TFRValues& KeyValues,
                                                    const TMetaAttributeList& Returning) {
  // A key written as "is null" makes another text: the null keys are part
  // of the shape (a key of more than 64 columns is never kept).
  uint64_t nullKeys = 0;
  const bool keepable = KeyValues.Count() <= 64;
  for (int i = 0; keepable && i < KeyValues.Count(); ++i)
    if (!KeyValues.GetValue(i)->HasValue()) nullKeys |= uint64_t{1} << i;
  const TMetaAttributeArray attributes = ToArray(Attributes), returning = ToArray(Returning), keys = ToArray(Keys);
  const TShape shape{TRowKind::rkUpdate, Dialect, MetaType, 0, 0, &attributes, &returning, &keys, nullKeys};
  if (TKept* kept = keepable ? Kept(shape) : nullptr) {
    // The row's values, then its stored key, into the kept parameters.
    TFRParams* params = kept->Statement->Params();
    for (int i = 0; i < Values.Count(); ++i) params->Items(i)->SetValue(Values.GetValue(i));
    for (int i = 0; i < KeyValues.Count(); ++i) params->Items(Values.Count() + i)->SetValue(KeyValues.GetValue(i));
    return kept->Statement;
  }
  Sys::Ref<ISQLStatement> statement =
      Dialect->GetUpdateStatement(MetaType, &Attributes, &Values, &Keys, &KeyValues, &Returning);
  if (keepable) Keep(shape, statement);
  return statement;
}

void TRowWriter::Delete(TCachedItem* Item, TMappedMetaType* MetaType) {
  FContext->CheckDialect();
  TConnectionLockGuard connectionLock(FContext->GetConnectionLock());
  {
    Sys::TLockGuard cacheLock(Item->Cache()->CriticalSection());
    TMetaAttributeList* keys = KeyAttributesOf(MetaType);
    TFRValues keyValues;
    StoredKeyValues(Item, keys, keyValues);
    // A row already gone is gone as asked: the count is not looked at.
    StatementConnection(Item)->ExecuteSQL(
        FContext->GetDialect()->GetDeleteStatement(MetaType, keys, &keyValues).Get());
  }
  // The derived row goes before the base row it links to.
  if (TMetaTypeInheritanceTPT* tpt = TablePerTypeBase(MetaType)) Delete(Item, tpt->BaseMetaType());
}

}  // namespace Ferrin
