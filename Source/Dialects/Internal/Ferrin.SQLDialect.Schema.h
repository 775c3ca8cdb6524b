// The schema builder of Ferrin.SQLDialect: the data definition script of a
// meta model for one dialect. The create script holds one CREATE TABLE per
// mapped table (columns, primary key, foreign keys), referenced tables
// first; the drop script removes the tables again, the tables that
// reference others first. Each statement goes to OnStatement the moment it
// is complete, which is where the entity connection runs it.
//
// Ordering: TSQLCyclesFinder sets aside the references that close a cycle
// of foreign keys, so that TSQLTablesSorter can order the rest by
// dependency. Where the dialect can change constraints afterwards, the
// foreign keys of the set-aside references are left out of CREATE TABLE and
// added by ALTER TABLE ... ADD CONSTRAINT once every table exists, and the
// drop script drops them first; elsewhere (SQLite) they stay inside CREATE
// TABLE, which may name a table created later.
//
// Names: tables, columns and constraints are quoted exactly as the
// statement builders quote them (the dialect's NameNeedsQuote), so DDL and
// DML name the same objects. Constraint names are built from the plain
// table names ("PK_EMP", "FK_EMP_DEPT_0") and quoted whole where needed.
//
// A dialect names its builder class with GetSQLSchemaBuilderClass; a
// dialect's subclass overrides the virtual steps below.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "Sys.Object.h"

namespace Ferrin {

class TMetaModel;
class TMetaTable;
class TMetaLink;
class TMetaAttribute;
class TMetaAttributeList;
class TMappedMetaType;
class TSQLDialect;
class WideStringBuilder;

namespace SchemaBuilderMsg {
inline constexpr const char16_t* SNoTables = u"The metamodel does not contain any tables";
inline constexpr const char16_t* SInvalidTableName = u"Invalid table name\r\n%s";
}  // namespace SchemaBuilderMsg

enum class TSQLSchemaBuilderStatementAction : uint8_t { saContinue, saAbort };
// Called with every complete statement; answering saAbort ends the script
// without that statement.
using TSQLSchemaBuilderOnStatementEvent =
    std::function<void(Sys::TObject* Sender, const Sys::String& Statement, TSQLSchemaBuilderStatementAction& Action)>;

using TMetaTableArray = std::vector<TMetaTable*>;
using TMetaLinkArray = std::vector<TMetaLink*>;
// The meta type whose members describe each table: the root of a
// table-per-hierarchy family, else the one type that maps the table.
using TSQLTablesMap = std::vector<std::pair<TMetaTable*, TMappedMetaType*>>;

// One foreign key of a CREATE TABLE: the constrained table and columns and
// the referenced ones, by position. Edge is the link whose dependency edge
// the key stands for (the link the cycle finder may set aside); Index is
// the key's position among its table's foreign keys, which names it.
class TSQLForeignKey : public Sys::TObject {
  SYS_CLASS(TSQLForeignKey, Sys::TObject)
 public:
  TSQLForeignKey(TMetaTable* AThisTable, TMetaTable* AOtherTable, TMetaAttributeList* AThisKey,
                 TMetaAttributeList* AOtherKey, TMetaLink* AEdge, int AIndex)
      : FThisTable(AThisTable), FOtherTable(AOtherTable), FThisKey(AThisKey), FOtherKey(AOtherKey), FEdge(AEdge),
        FIndex(AIndex) {}
  TMetaTable* ThisTable() const noexcept { return FThisTable; }
  TMetaTable* OtherTable() const noexcept { return FOtherTable; }
  TMetaAttributeList* ThisKey() const noexcept { return FThisKey; }
  TMetaAttributeList* OtherKey() const noexcept { return FOtherKey; }
  TMetaLink* Edge() const noexcept { return FEdge; }
  int Index() const noexcept { return FIndex; }

 private:
  TMetaTable* FThisTable;
  TMetaTable* FOtherTable;
  TMetaAttributeList* FThisKey;  // not owned
  TMetaAttributeList* FOtherKey;  // not owned
  TMetaLink* FEdge;
  int FIndex;
};

// Sets aside the links that close a cycle of dependencies, one per cycle.
class TSQLCyclesFinder : public Sys::TObject {
  SYS_CLASS(TSQLCyclesFinder, Sys::TObject)
 public:
  void FindCycles(const TMetaTableArray& Tables, const TSQLTablesMap& TablesMap, TMetaLinkArray& IgnoredMembers);

 private:
  bool Walk(TMetaTable* Table, TMetaTableArray& Path, TMetaLinkArray& IgnoredMembers);
  const TSQLTablesMap* FTablesMap = nullptr;  // borrowed during FindCycles
};

// A table of the sort with the tables it depends on.
class TSQLSortEntry : public Sys::TObject {
  SYS_CLASS(TSQLSortEntry, Sys::TObject)
 public:
  explicit TSQLSortEntry(TMetaTable* AMetaTable) : FMetaTable(AMetaTable) {}
  TMetaTable* MetaTable() const noexcept { return FMetaTable; }
  bool HasDependsOnEntries() const noexcept { return !FDependsOn.empty(); }

 private:
  friend class TSQLTablesSorter;
  TMetaTable* FMetaTable;
  std::vector<TSQLSortEntry*> FDependsOn;  // not owned: the sorter owns every entry
  int FRefCount = 0;
};

// Orders tables so that a referenced table comes before the tables that
// reference it.
class TSQLTablesSorter : public Sys::TObject {
  SYS_CLASS(TSQLTablesSorter, Sys::TObject)
 public:
  // FromMostDependent is kept for callers; the order is always referenced
  // tables first.
  void Sort(TMetaTableArray& Tables, const TSQLTablesMap& TablesMap, const TMetaLinkArray& IgnoredMembers,
            bool FromMostDependent);

 private:
  bool FFromMostDependent = true;
};

class TSQLSchemaBuilder;
// The class reference of schema builders: Create(model, dialect).
using TSQLSchemaBuilderMeta = Sys::TMetaclass<TSQLSchemaBuilder, TMetaModel*, const TSQLDialect*>;
using TSQLSchemaBuilderClass = const TSQLSchemaBuilderMeta*;

class TSQLSchemaBuilder : public Sys::TObject {
  SYS_CLASS_META(TSQLSchemaBuilder, Sys::TObject, TSQLSchemaBuilderMeta)
 public:
  // Both must be given (an assertion otherwise).
  TSQLSchemaBuilder(TMetaModel* AModel, const TSQLDialect* ASqlGenerator);
  ~TSQLSchemaBuilder() override;
  TSQLSchemaBuilder(const TSQLSchemaBuilder&) = delete;
  TSQLSchemaBuilder& operator=(const TSQLSchemaBuilder&) = delete;

  // The CREATE TABLE statements, referenced tables first, then the ALTER
  // TABLE ... ADD CONSTRAINT statements of the foreign keys set aside to
  // break cycles. The text is every statement followed by a line break.
  Sys::String GenerateCreateScript();
  // The constraint drops of the set-aside foreign keys, then DROP TABLE in
  // the reverse of the create order. Where constraints cannot be changed
  // (SQLite), the columns of the cycle's keys are set to null first
  // instead, since dropping a table deletes its rows and checks the keys
  // that point at them.
  Sys::String GenerateDropScript();

  const TSQLSchemaBuilderOnStatementEvent& OnStatement() const noexcept { return FOnStatement; }
  void SetOnStatement(TSQLSchemaBuilderOnStatementEvent Value) { FOnStatement = std::move(Value); }

  // The tables in create order and the links set aside (after the first
  // script).
  const TMetaTableArray& Tables() const noexcept { return FTables; }
  const TMetaLinkArray& IgnoredMembers() const noexcept { return FIgnoredMembers; }

 protected:
  // Writes into Builder() the drop of the foreign key that Member's
  // association gives in Table (the referencing table); Index is the
  // member's position among Table's set-aside members. An empty text is
  // not a statement and is skipped.
  virtual void WriteDropConstraint(TMetaTable* Table, TMetaLink* Member, int Index);
  // ";".
  virtual Sys::String GetStatementTerminator() const;
  // The dialect's quoting of a column or constraint name.
  virtual Sys::String GetQuotedName(const Sys::String& Name) const;
  virtual Sys::String AdjustNamePart(const Sys::String& Part) const;
  virtual Sys::String AdjustSimpleName(const Sys::String& Name) const;
  // No parts for an empty name, else the name itself.
  virtual std::vector<Sys::String> SplitName(const Sys::String& Name) const;
  // The dialect's quoting of the table's name.
  virtual Sys::String GetTableName(TMetaTable* Table) const;
  // True for the model's table of unmapped types.
  virtual bool IsIgnoredTable(TMetaTable* Table) const;
  // False: an identity column is a column of the table's primary key
  // constraint like any other. True where the dialect's identity form
  // declares the primary key itself (SQLite): such a form stands only for a
  // key of that one column, and no primary key constraint follows it.
  virtual bool IdentityHoldsPrimaryKey() const { return false; }

  TMetaModel* Model() const noexcept { return FModel; }
  const TSQLDialect* Dialect() const noexcept { return FSqlGenerator; }
  WideStringBuilder* Builder() const noexcept { return FBuilder; }
  // The plain simple name of a table written by this script; "Invalid
  // table name" for any other table.
  Sys::String SimpleName(TMetaTable* Table) const;
  // The name of the foreign key that Member (a set-aside link) stands for,
  // in its referencing table ("FK_EMP_DEPT_0"), unquoted.
  Sys::String ForeignKeyName(TMetaLink* Member) const;

 private:
  struct TTableMembers;
  void Initialize();
  TTableMembers CollectMembers(TMetaTable* Table) const;
  // Gives the key columns of Root's table whose generator is an identity
  // generator the dialect's identity form, where the dialect has one.
  void MarkIdentity(TMappedMetaType* Root, TTableMembers& Members) const;
  Sys::String ForeignKeyName(const TSQLForeignKey& Key) const;
  void WriteCreateTable(TMetaTable* Table, const TTableMembers& Members);
  void WriteAddConstraint(const TSQLForeignKey& Key);
  void WriteKeyColumns(const TMetaAttributeList* Key);
  // "UPDATE table SET column = NULL, ..." over the constrained columns.
  void WriteClearKey(const TSQLForeignKey& Key);
  bool IsIgnored(const TMetaLink* Link) const;
  // Hands the builder's text to OnStatement and adds it to the script;
  // False when the callback aborts. An empty text is skipped.
  bool Emit();
  Sys::String ScriptText() const;

  TMetaModel* FModel;
  const TSQLDialect* FSqlGenerator;
  std::vector<Sys::String> FSQL;
  std::vector<std::pair<Sys::String, TMetaTable*>> FSimpleNames;
  TMetaTableArray FTables;
  TMetaLinkArray FIgnoredMembers;
  // The links that close cycles, also where their keys stay inside CREATE
  // TABLE.
  TMetaLinkArray FCycleMembers;
  TSQLTablesMap FTablesMap;
  WideStringBuilder* FBuilder = nullptr;
  bool FInitialized = false;
  TSQLSchemaBuilderOnStatementEvent FOnStatement;
};

}  // namespace Ferrin
