// The schema builder of Ferrin.SQLDialect: which tables a model's script
// writes and in what order (the cycle finder and the tables sorter), what
// each CREATE TABLE holds, and the create and drop scripts.
//
// What a table holds comes from the meta types that map it: one type, or a
// table-per-hierarchy family, whose derived types add their own columns
// (nullable in the table, since the rows of the other types leave them
// empty) and their own references. A table-per-type derived table holds
// only its own columns and a foreign key to its base type's table.
#include "Ferrin.SQLDialect.Schema.h"

#include <algorithm>
#include <memory>

#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.Strings.h"

namespace Ferrin {

namespace Detail::SQLSchema {

TMappedMetaType* TypeOfTable(const TSQLTablesMap& Map, const TMetaTable* Table) {
  for (const auto& [table, type] : Map)
    if (table == Table) return type;
  return nullptr;
}

bool IsTPH(const TMappedMetaType* Type) {
  return Type->Inheritance() && Type->Inheritance()->Kind() == TInheritanceKind::ikTablePerHierarchy;
}

TMetaTypeInheritanceTPT* TPTBase(const TMappedMetaType* Type) {
  auto* tpt = dynamic_cast<TMetaTypeInheritanceTPT*>(Type->Inheritance());
  return tpt && tpt->BaseMetaType() ? tpt : nullptr;
}

// The types whose members describe a table: the mapped type, and below a
// table-per-hierarchy root every type of its family.
std::vector<TMappedMetaType*> FamilyOf(TMappedMetaType* Type) {
  std::vector<TMappedMetaType*> result{Type};
  if (Type && IsTPH(Type))
    for (int i = 0; i < Type->Inheritance()->AllDerivedMetaTypes()->Count(); ++i)
      result.push_back(Type->Inheritance()->AllDerivedMetaTypes()->Items(i));
  return result;
}

// The references, then the collections, of every type of the family.
std::vector<TMetaLink*> LinksOf(TMappedMetaType* Type) {
  std::vector<TMetaLink*> result;
  if (!Type) return result;
  for (TMappedMetaType* t : FamilyOf(Type)) {
    for (int i = 0; i < t->MetaReferences()->Count(); ++i)
      result.push_back(static_cast<TMetaLink*>(t->MetaReferences()->GetItem(i)));
    for (int i = 0; i < t->MetaCollections()->Count(); ++i)
      result.push_back(static_cast<TMetaLink*>(t->MetaCollections()->GetItem(i)));
  }
  return result;
}

// A link held by the referenced side that reaches the referencing side:
// the child link of its association. AndManyToManyParent adds the parent
// collection of a many-to-many association, which reaches the junction too.
bool IsEdge(const TMetaLink* Link, bool AndManyToManyParent) {
  const TMetaAssociation* a = Link->MetaAssociation();
  if (a->ChildLink() == Link) return true;
  return AndManyToManyParent && a->AssociationKind() == TAssociationKind::akManyToMany && a->ParentLink() == Link;
}

bool Contains(const TMetaLinkArray& Links, const TMetaLink* Link) {
  return std::find(Links.begin(), Links.end(), Link) != Links.end();
}

// The tables that depend on Table: the targets of its edges that are not
// set aside, and the tables of the table-per-type types derived from its
// type. Table itself is left out.
TMetaTableArray Dependents(TMetaTable* Table, const TSQLTablesMap& Map, const TMetaLinkArray& Ignored) {
  TMetaTableArray result;
  auto add = [&](TMetaTable* t) {
    if (t && t != Table && std::find(result.begin(), result.end(), t) == result.end()) result.push_back(t);
  };
  for (TMetaLink* link : LinksOf(TypeOfTable(Map, Table)))
    if (IsEdge(link, true) && !Contains(Ignored, link)) add(link->MetaType()->MetaTable());
  for (const auto& [table, type] : Map)
    if (TMetaTypeInheritanceTPT* tpt = TPTBase(type); tpt && tpt->BaseMetaType()->MetaTable() == Table) add(table);
  return result;
}

bool SameName(const Sys::String& A, const Sys::String& B) { return Sys::SameText(A, B); }

}  // namespace Detail::SQLSchema

// ------------------------------------------------------------ TSQLCyclesFinder

void TSQLCyclesFinder::FindCycles(const TMetaTableArray& Tables, const TSQLTablesMap& TablesMap,
                                  TMetaLinkArray& IgnoredMembers) {
  FTablesMap = &TablesMap;
  try {
    for (TMetaTable* start : Tables) {
      TMetaTableArray path;
      // Each cycle found sets a link aside, so the walks end.
      while (Walk(start, path, IgnoredMembers)) path.clear();
    }
  } catch (...) {
    FTablesMap = nullptr;
    throw;
  }
  FTablesMap = nullptr;
}

bool TSQLCyclesFinder::Walk(TMetaTable* Table, TMetaTableArray& Path, TMetaLinkArray& IgnoredMembers) {
  namespace S = Detail::SQLSchema;
  const auto onPath = std::find(Path.begin(), Path.end(), Table);
  TMappedMetaType* type = S::TypeOfTable(*FTablesMap, Table);
  if (onPath != Path.end()) {
    // The cycle closes at Table: set aside its links to the next table on
    // the path.
    const auto next = onPath + 1;
    if (next == Path.end()) return false;
    for (TMetaLink* link : S::LinksOf(type))
      if (S::IsEdge(link, false) && link->MetaType()->MetaTable() == *next && !S::Contains(IgnoredMembers, link))
        IgnoredMembers.push_back(link);
    return true;
  }
  Path.push_back(Table);
  for (TMetaLink* link : S::LinksOf(type)) {
    if (!S::IsEdge(link, false) || S::Contains(IgnoredMembers, link)) continue;
    TMetaTable* target = link->MetaType()->MetaTable();
    if (target == Table) continue;
    if (Walk(target, Path, IgnoredMembers)) {
      Path.pop_back();
      return true;
    }
  }
  Path.pop_back();
  return false;
}

// ------------------------------------------------------------ TSQLTablesSorter

void TSQLTablesSorter::Sort(TMetaTableArray& Tables, const TSQLTablesMap& TablesMap,
                            const TMetaLinkArray& IgnoredMembers, bool FromMostDependent) {
  FFromMostDependent = FromMostDependent;
  std::vector<std::unique_ptr<TSQLSortEntry>> entries;
  auto entryOf = [&](TMetaTable* t) {
    for (auto& e : entries)
      if (e->FMetaTable == t) return e.get();
    entries.push_back(std::make_unique<TSQLSortEntry>(t));
    return entries.back().get();
  };
  for (TMetaTable* t : Tables) entryOf(t);
  for (TMetaTable* t : Tables) {
    TSQLSortEntry* parent = entryOf(t);
    for (TMetaTable* u : Detail::SQLSchema::Dependents(t, TablesMap, IgnoredMembers)) {
      auto& deps = entryOf(u)->FDependsOn;
      if (std::find(deps.begin(), deps.end(), parent) == deps.end()) deps.push_back(parent);
    }
  }
  // A table is counted once for itself and once more for every table that
  // depends on it, directly or through others, so a referenced table
  // always counts more than the tables that reference it. Links that the
  // finder never follows (table-per-type joins) could still close a loop:
  // an entry already being counted is not entered again.
  std::vector<TSQLSortEntry*> stack;
  std::function<void(TSQLSortEntry*)> count = [&](TSQLSortEntry* e) {
    if (std::find(stack.begin(), stack.end(), e) != stack.end()) return;
    ++e->FRefCount;
    stack.push_back(e);
    for (TSQLSortEntry* d : e->FDependsOn) count(d);
    stack.pop_back();
  };
  for (TMetaTable* t : Tables) count(entryOf(t));
  // Highest count first; equal counts keep the model's order.
  std::stable_sort(Tables.begin(), Tables.end(),
                   [&](TMetaTable* a, TMetaTable* b) { return entryOf(a)->FRefCount > entryOf(b)->FRefCount; });
}

// ----------------------------------------------------------- TSQLSchemaBuilder

struct TSQLSchemaBuilder::TTableMembers {
  struct TColumn {
    TMetaAttribute* Attribute;
    bool Nullable;
    // The dialect's identity form, written in place of the column type;
    // empty for any other column.
    Sys::String IdentityType{};
  };
  std::vector<TColumn> Columns;
  std::vector<TMetaAttribute*> KeyColumns;
  std::vector<std::unique_ptr<TSQLForeignKey>> ForeignKeys;
  // The key is declared by its identity column's form.
  bool KeyInIdentity = false;
};

TSQLSchemaBuilder::TSQLSchemaBuilder(TMetaModel* AModel, const TSQLDialect* ASqlGenerator)
    : FModel(AModel), FSqlGenerator(ASqlGenerator) {
  SYS_ASSERT(AModel != nullptr);
  SYS_ASSERT(ASqlGenerator != nullptr);
  FBuilder = new WideStringBuilder(256);
}

TSQLSchemaBuilder::~TSQLSchemaBuilder() { delete FBuilder; }

void TSQLSchemaBuilder::WriteDropConstraint(TMetaTable* Table, TMetaLink* Member, int) {
  FBuilder->Append(u"ALTER TABLE ");
  FBuilder->Append(GetTableName(Table));
  FBuilder->Append(u"  DROP CONSTRAINT ");
  FBuilder->Append(GetQuotedName(ForeignKeyName(Member)));
  FBuilder->Append(GetStatementTerminator());
}

Sys::String TSQLSchemaBuilder::GetStatementTerminator() const { return u";"; }
Sys::String TSQLSchemaBuilder::GetQuotedName(const Sys::String& Name) const {
  return FSqlGenerator->GetSQLQuotedName(Name);
}
Sys::String TSQLSchemaBuilder::AdjustNamePart(const Sys::String& Part) const { return Part; }
Sys::String TSQLSchemaBuilder::AdjustSimpleName(const Sys::String& Name) const { return Name; }
std::vector<Sys::String> TSQLSchemaBuilder::SplitName(const Sys::String& Name) const {
  if (Name.Length() == 0) return {};
  return {Name};
}
Sys::String TSQLSchemaBuilder::GetTableName(TMetaTable* Table) const {
  return FSqlGenerator->GetSQLQuotedName(Table->Name());
}
bool TSQLSchemaBuilder::IsIgnoredTable(TMetaTable* Table) const {
  return Table->Name() == Sys::String(MetaDataMsg::SUnmappedTableName);
}

Sys::String TSQLSchemaBuilder::SimpleName(TMetaTable* Table) const {
  for (const auto& [name, table] : FSimpleNames)
    if (table == Table) return name;
  throw CreateFmt<EMetaDataException>(ClassType(), SchemaBuilderMsg::SInvalidTableName, Table->Name());
}

void TSQLSchemaBuilder::Initialize() {
  namespace S = Detail::SQLSchema;
  if (FInitialized) return;
  TMetaTableList* tables = FModel->MetaTables();
  for (int i = 0; i < tables->Count(); ++i)
    if (!IsIgnoredTable(tables->Items(i))) FTables.push_back(tables->Items(i));
  // Every model has its table of unmapped types: "no tables" means none
  // that a script would write.
  if (FTables.empty()) throw EMetaDataException(ClassType(), SchemaBuilderMsg::SNoTables);
  // One describing type per table: a table-per-hierarchy family is
  // described by its root; two other types on one table are refused.
  TMappedMetaTypeList* types = FModel->MetaTypes();
  for (int i = 0; i < types->Count(); ++i) {
    TMappedMetaType* type = types->Items(i);
    TMetaTable* table = type->MetaTable();
    if (!table || IsIgnoredTable(table)) continue;
    if (S::IsTPH(type) && type->Inheritance()->BaseMetaType()) continue;
    if (S::TypeOfTable(FTablesMap, table)) throw Sys::EListError(Sys::Msg::SDuplicateItem);
    FTablesMap.emplace_back(table, type);
  }
  {
    TSQLCyclesFinder finder;
    finder.FindCycles(FTables, FTablesMap, FIgnoredMembers);
  }
  {
    TSQLTablesSorter sorter;
    sorter.Sort(FTables, FTablesMap, FIgnoredMembers, true);
  }
  for (TMetaTable* table : FTables) {
    const std::vector<Sys::String> parts = SplitName(table->Name());
    if (parts.empty())
      throw CreateFmt<EMetaDataException>(ClassType(), SchemaBuilderMsg::SInvalidTableName, table->Name());
    FSimpleNames.emplace_back(AdjustSimpleName(AdjustNamePart(parts.back())), table);
  }
  // Without ALTER TABLE ... ADD CONSTRAINT the set-aside foreign keys stay
  // inside CREATE TABLE; the order computed without them stands.
  FCycleMembers = FIgnoredMembers;
  if (!FSqlGenerator->AllowChangeConstraints()) FIgnoredMembers.clear();
  FInitialized = true;
}

TSQLSchemaBuilder::TTableMembers TSQLSchemaBuilder::CollectMembers(TMetaTable* Table) const {
  namespace S = Detail::SQLSchema;
  TTableMembers m;
  TMappedMetaType* root = S::TypeOfTable(FTablesMap, Table);
  if (!root) return m;
  const std::vector<TMappedMetaType*> family = S::FamilyOf(root);
  for (TMappedMetaType* type : family) {
    const bool derivedRow = type != root;
    for (int i = 0; i < type->MetaAttributes()->Count(); ++i) {
      TMetaAttribute* a = type->MetaAttributes()->Items(i);
      if (a->MemberKind() != TMemberKind::mkScalar) continue;
      // A column of another table (a table-per-type base's) is not ours.
      auto* mapped = dynamic_cast<TMappedAttribute*>(a);
      if (mapped && mapped->MetaColumn() && mapped->MetaColumn()->MetaTable() != Table) continue;
      const Sys::String column = a->MappedName();
      const bool known = std::any_of(m.Columns.begin(), m.Columns.end(), [&](const TTableMembers::TColumn& c) {
        return S::SameName(c.Attribute->MappedName(), column);
      });
      if (known) continue;
      m.Columns.push_back({a, a->CanBeNull() || derivedRow});
      if (!derivedRow && a->IsPrimaryKey()) m.KeyColumns.push_back(a);
    }
  }
  MarkIdentity(root, m);
  auto addKey = [&](TMetaTable* other, TMetaAttributeList* thisKey, TMetaAttributeList* otherKey, TMetaLink* edge) {
    const int index = static_cast<int>(m.ForeignKeys.size());
    m.ForeignKeys.push_back(std::make_unique<TSQLForeignKey>(Table, other, thisKey, otherKey, edge, index));
  };
  if (TMetaTypeInheritanceTPT* tpt = S::TPTBase(root))
    addKey(tpt->BaseMetaType()->MetaTable(), tpt->ChildLink()->MetaAttributes(),
           tpt->ParentLink()->MetaAttributes(), nullptr);
  for (TMetaLink* link : S::LinksOf(root)) {
    TMetaAssociation* a = link->MetaAssociation();
    if (a->AssociationKind() == TAssociationKind::akManyToMany) {
      auto* mm = static_cast<TMetaAssociationManyToMany*>(a);
      // The junction's two references; each side's junction columns are
      // the attributes of the collection that reaches the junction from it.
      if (link == mm->JunctionParentReference())
        addKey(link->MetaType()->MetaTable(), a->ChildLink()->MetaAttributes(), link->MetaAttributes(),
               a->ChildLink());
      else if (link == mm->JunctionChildReference())
        addKey(link->MetaType()->MetaTable(), a->ParentLink()->MetaAttributes(), link->MetaAttributes(),
               a->ParentLink());
    } else if (link == a->ParentLink()) {
      addKey(a->ParentLink()->MetaType()->MetaTable(), a->ChildLink()->MetaAttributes(),
             a->ParentLink()->MetaAttributes(), a->ChildLink());
    }
  }
  return m;
}

void TSQLSchemaBuilder::MarkIdentity(TMappedMetaType* Root, TTableMembers& Members) const {
  // A table-per-type derived row takes its key from its base row.
  if (Detail::SQLSchema::TPTBase(Root)) return;
  if (FSqlGenerator->GetIdentitySupport() == TIdentitySupport::isNotSupported) return;
  const bool holdsKey = IdentityHoldsPrimaryKey();
  if (holdsKey && Members.KeyColumns.size() != 1) return;
  for (TTableMembers::TColumn& column : Members.Columns) {
    TMetaAttribute* a = column.Attribute;
    if (std::find(Members.KeyColumns.begin(), Members.KeyColumns.end(), a) == Members.KeyColumns.end()) continue;
    const TMetaKeyGenerator* generator = a->KeyGenerator();
    if (!generator || generator->GeneratorType() != TGeneratorType::gtIdentity) continue;
    column.IdentityType = FSqlGenerator->GetSQLIdentityType(a);
    if (!column.IdentityType.IsEmpty()) Members.KeyInIdentity = holdsKey;
  }
}

Sys::String TSQLSchemaBuilder::ForeignKeyName(const TSQLForeignKey& Key) const {
  return Sys::Format(u"FK_%s_%s_%d", SimpleName(Key.ThisTable()), SimpleName(Key.OtherTable()), Key.Index());
}

Sys::String TSQLSchemaBuilder::ForeignKeyName(TMetaLink* Member) const {
  TTableMembers m = CollectMembers(Member->MetaType()->MetaTable());
  for (const auto& key : m.ForeignKeys)
    if (key->Edge() == Member) return ForeignKeyName(*key);
  throw CreateFmt<EMetaDataException>(ClassType(), SchemaBuilderMsg::SInvalidTableName,
                                      Member->MetaType()->MetaTable()->Name());
}

bool TSQLSchemaBuilder::IsIgnored(const TMetaLink* Link) const {
  return Link && Detail::SQLSchema::Contains(FIgnoredMembers, Link);
}

void TSQLSchemaBuilder::WriteKeyColumns(const TMetaAttributeList* Key) {
  for (int i = 0; i < Key->Count(); ++i) {
    if (i > 0) FBuilder->Append(u", ");
    FBuilder->Append(GetQuotedName(Key->Items(i)->MappedName()));
  }
}

void TSQLSchemaBuilder::WriteCreateTable(TMetaTable* Table, const TTableMembers& Members) {
  FBuilder->Append(u"CREATE TABLE ");
  if (FSqlGenerator->AllowIfExists()) FBuilder->Append(u"IF NOT EXISTS ");
  FBuilder->Append(GetTableName(Table));
  FBuilder->Append(u"\r\n (");
  for (std::size_t i = 0; i < Members.Columns.size(); ++i) {
    TMetaAttribute* a = Members.Columns[i].Attribute;
    if (i > 0) FBuilder->Append(u"\r\n,");
    FBuilder->Append(u"  ");
    FBuilder->Append(GetQuotedName(a->MappedName()));
    FBuilder->Append(u' ');
    const Sys::String& identity = Members.Columns[i].IdentityType;
    FBuilder->Append(Sys::UpperCase(identity.IsEmpty() ? FSqlGenerator->GetSQLType(a) : identity));
    if (!Members.Columns[i].Nullable) FBuilder->Append(u" NOT NULL");
  }
  if (!Members.KeyColumns.empty() && !Members.KeyInIdentity) {
    FBuilder->Append(u"\r\n,  CONSTRAINT ");
    FBuilder->Append(GetQuotedName(u"PK_" + SimpleName(Table)));
    FBuilder->Append(u" PRIMARY KEY (");
    for (std::size_t i = 0; i < Members.KeyColumns.size(); ++i) {
      if (i > 0) FBuilder->Append(u", ");
      FBuilder->Append(GetQuotedName(Members.KeyColumns[i]->MappedName()));
    }
    FBuilder->Append(u")");
  }
  for (const auto& key : Members.ForeignKeys) {
    if (IsIgnored(key->Edge())) continue;
    FBuilder->Append(u"\r\n,  CONSTRAINT ");
    FBuilder->Append(GetQuotedName(ForeignKeyName(*key)));
    FBuilder->Append(u" FOREIGN KEY (");
    WriteKeyColumns(key->ThisKey());
    FBuilder->Append(u") REFERENCES ");
    FBuilder->Append(GetTableName(key->OtherTable()));
    FBuilder->Append(u" (");
    WriteKeyColumns(key->OtherKey());
    FBuilder->Append(u")");
  }
  FBuilder->Append(u"\r\n)");
  FBuilder->Append(GetStatementTerminator());
  FBuilder->Append(u"\r\n");
}

void TSQLSchemaBuilder::WriteClearKey(const TSQLForeignKey& Key) {
  FBuilder->Append(u"UPDATE ");
  FBuilder->Append(GetTableName(Key.ThisTable()));
  FBuilder->Append(u" SET ");
  for (int i = 0; i < Key.ThisKey()->Count(); ++i) {
    if (i > 0) FBuilder->Append(u", ");
    FBuilder->Append(GetQuotedName(Key.ThisKey()->Items(i)->MappedName()));
    FBuilder->Append(u" = NULL");
  }
  FBuilder->Append(GetStatementTerminator());
}

void TSQLSchemaBuilder::WriteAddConstraint(const TSQLForeignKey& Key) {
  FBuilder->Append(u"ALTER TABLE ");
  FBuilder->Append(GetTableName(Key.ThisTable()));
  FBuilder->Append(u" ADD CONSTRAINT ");
  FBuilder->Append(GetQuotedName(ForeignKeyName(Key)));
  FBuilder->Append(u" FOREIGN KEY (");
  WriteKeyColumns(Key.ThisKey());
  FBuilder->Append(u") REFERENCES ");
  FBuilder->Append(GetTableName(Key.OtherTable()));
  FBuilder->Append(u" (");
  WriteKeyColumns(Key.OtherKey());
  FBuilder->Append(u")");
  FBuilder->Append(GetStatementTerminator());
}

bool TSQLSchemaBuilder::Emit() {
  const Sys::String statement = FBuilder->ToString();
  FBuilder->SetLength(0);
  if (statement.Length() == 0) return true;
  TSQLSchemaBuilderStatementAction action = TSQLSchemaBuilderStatementAction::saContinue;
  if (FOnStatement) FOnStatement(this, statement, action);
  if (action == TSQLSchemaBuilderStatementAction::saAbort) return false;
  FSQL.push_back(statement);
  return true;
}

Sys::String TSQLSchemaBuilder::ScriptText() const {
  WideStringBuilder text(1024);
  for (const Sys::String& s : FSQL) {
    text.Append(s);
    text.Append(u"\r\n");
  }
  return text.ToString();
}

Sys::String TSQLSchemaBuilder::GenerateCreateScript() {
  Initialize();
  // The members own the foreign keys that `later` points at.
  std::vector<TTableMembers> written;
  std::vector<const TSQLForeignKey*> later;
  bool go = true;
  for (TMetaTable* table : FTables) {
    TTableMembers m = CollectMembers(table);
    if (m.Columns.empty()) continue;
    WriteCreateTable(table, m);
    if (!(go = Emit())) break;
    for (const auto& key : m.ForeignKeys)
      if (IsIgnored(key->Edge())) later.push_back(key.get());
    written.push_back(std::move(m));
  }
  // The foreign keys that close cycles, once every table exists.
  for (std::size_t i = 0; go && i < later.size(); ++i) {
    WriteAddConstraint(*later[i]);
    go = Emit();
  }
  return ScriptText();
}

Sys::String TSQLSchemaBuilder::GenerateDropScript() {
  Initialize();
  // The set-aside members grouped by their referencing table, in the order
  // of each table's first member.
  std::vector<std::pair<TMetaTable*, TMetaLinkArray>> groups;
  for (TMetaLink* member : FIgnoredMembers) {
    TMetaTable* table = member->MetaType()->MetaTable();
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& p) { return p.first == table; });
    if (g == groups.end()) {
      groups.emplace_back(table, TMetaLinkArray{});
      g = groups.end() - 1;
    }
    g->second.push_back(member);
  }
  for (const auto& [table, members] : groups)
    for (std::size_t i = 0; i < members.size(); ++i) {
      FBuilder->SetLength(0);
      WriteDropConstraint(table, members[i], static_cast<int>(i));
      if (!Emit()) return ScriptText();
    }
  // Without constraint drops the rows of a cycle would keep each other's
  // tables from being dropped: the cycle's keys let go of them first.
  if (FIgnoredMembers.empty())
    for (TMetaLink* member : FCycleMembers) {
      const TTableMembers m = CollectMembers(member->MetaType()->MetaTable());
      for (const auto& key : m.ForeignKeys)
        if (key->Edge() == member) {
          WriteClearKey(*key);
          if (!Emit()) return ScriptText();
        }
    }
  // Tables that reference others go first; a table the create script does
  // not write (no type maps it) is not dropped either.
  for (auto t = FTables.rbegin(); t != FTables.rend(); ++t) {
    if (CollectMembers(*t).Columns.empty()) continue;
    FBuilder->Append(u"DROP TABLE ");
    FBuilder->Append(GetTableName(*t));
    FBuilder->Append(GetStatementTerminator());
    if (!Emit()) break;
  }
  return ScriptText();
}

}  // namespace Ferrin
