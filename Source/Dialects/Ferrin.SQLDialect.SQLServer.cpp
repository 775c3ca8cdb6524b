// The SQL Server dialect's statement builder, insert statement, answers,
// type names and registration.
#include "Ferrin.SQLDialect.SQLServer.h"

#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.SQLDialect.Shared.h"
#include "Sys.Classes.h"

namespace Ferrin {

namespace Detail::SQLDialectSQLServer {

// Builds SQL Server batches in which an insert or update also returns the values it wrote. The
// builder declares a table variable ahead of the statement, lets an OUTPUT clause fill it, and a
// closing select reads it. For updates the builder appends that select; for inserts
// GetInsertStatement does, after its identity handling. All these pieces must travel in one batch
// and agree on the variable's name and column order. The remaining methods answer type names,
// concatenation and identity columns, and register the dialect.
constexpr SQLDialects::TTypeNames TypeNames = [] {
  using SQLDialects::Unsupported;
  SQLDialects::TTypeNames t{};
  t[DataTypes::Boolean] = u"BOOLEAN";
  t[DataTypes::Byte] = u"TINYINT";
  t[DataTypes::Word] = u"SMALLINT";
  t[DataTypes::LongWord] = u"INT";
  t[DataTypes::UInt64] = u"BIGINT";
  t[DataTypes::ShortInt] = u"SMALLINT";
  t[DataTypes::Integer] = u"INT";
  t[DataTypes::Int64] = u"BIGINT";
  t[DataTypes::Single] = u"REAL";
  t[DataTypes::Double] = u"FLOAT";
  t[DataTypes::Extended] = u"FLOAT";
  t[DataTypes::Currency] = u"FLOAT";
  t[DataTypes::BCD] = u"NUMERIC";
  // In SQL Server TIMESTAMP names a row version, not a date and time.
  t[DataTypes::TimeStamp] = Unsupported;
  t[DataTypes::Bytes] = u"VARBINARY";
  t[DataTypes::Blob] = u"VARBINARY";
  t[DataTypes::Guid] = u"UNIQUEIDENTIFIER";
  t[DataTypes::Object] = Unsupported;
  t[DataTypes::Interface] = Unsupported;
  return t;
}();

// A table variable lives only as long as its batch, so the declaration, the write and the select
// cannot be sent separately.
constexpr const char16_t* TempTable = u"@tempVar";

// The text of the IDENTITY_INSERT switch; errors (a table without an
// identity column) are swallowed.
Sys::String IdentityInsert(const Sys::String& Table, const char16_t* State) {
  // The switch lasts for the session and can be ON for only one table at a time, so each ON needs
  // its OFF.
  return u"BEGIN TRY SET IDENTITY_INSERT " + Table + u" " + State + u"; END TRY BEGIN CATCH END CATCH;";
}

// The type of a table-variable column: the attribute's column type, but a
// text or byte value without a length holds any length (a bare VARCHAR or
// VARBINARY is one character or byte there, which would cut the returned
// value).
Sys::String TempColumnType(const TSQLDialect& Dialect, TMetaAttribute* Attribute) {
  const DataTypeCode type = Attribute->DataType();
  // The range test relies on the text type codes lying together between String and WideString.
  const bool text = type >= DataTypes::String && type <= DataTypes::WideString;
  const bool bytes = type == DataTypes::Bytes || type == DataTypes::Blob;
  if (Attribute->Lenght() == NotGiven) {
    if (text) return u"NVARCHAR(MAX)";
    if (bytes) return u"VARBINARY(MAX)";
  }
  return Dialect.GetSQLType(Attribute);
}

// A null list contains nothing; attributes are matched by name, not by pointer.
bool Contains(const TMetaAttributeList* List, TMetaAttribute* Attribute) {
  return List && List->IndexOfName(Attribute->Name()) >= 0;
}

}  // namespace Detail::SQLDialectSQLServer

namespace SQLServer = Detail::SQLDialectSQLServer;

// ----------------------------------------------------------- TSQLServerSQLBuilder

void TSQLServerSQLBuilder::BuildSQLHeader() {
  // The inherited header is written first, so that inserting at position 0 puts the declaration
  // ahead of the whole statement.
  TSQLBuilder::BuildSQLHeader();
  if (!HasReturnAttributes()) return;
  Sys::String declare = u"DECLARE " + Sys::String(SQLServer::TempTable) + u" TABLE(";
  for (int i = 0; i < FReturnAttributes->Count(); ++i) {
    TMetaAttribute* a = FReturnAttributes->Items(i);
    if (i > 0) declare += u", ";
    // This column order must match BuildSQLFooter's list: OUTPUT INTO names no target columns and
    // fills them by position.
    declare += QuotedColumn(a) + u" " + SQLServer::TempColumnType(*FSQLDialect, a);
  }
  FSQLHeader->Insert(0, declare + u"); ");
}

void TSQLServerSQLBuilder::BuildSQLFooter() {
  if (!HasReturnAttributes()) return;
  FSQLFooter->Append(Sys::String(u" OUTPUT "));
  for (int i = 0; i < FReturnAttributes->Count(); ++i) {
    if (i > 0) FSQLFooter->Append(Sys::String(u", "));
    // INSERTED holds the row after the write, for an update as well as an insert, so defaults and
    // computed values are included.
    FSQLFooter->Append(u"INSERTED." + QuotedColumn(FReturnAttributes->Items(i)));
  }
  // Going through INTO also works on tables with enabled triggers, where SQL Server refuses an
  // update or insert whose OUTPUT goes straight to the client.
  FSQLFooter->Append(u" INTO " + Sys::String(SQLServer::TempTable) + u" ");
}

void TSQLServerSQLBuilder::BuildSQLTail() {
  if (HasReturnAttributes()) FSQLTail->Append(u"; select * from " + Sys::String(SQLServer::TempTable) + u";");
}

// An update returning Id becomes: DECLARE @tempVar TABLE(Id INT); update, assignments, OUTPUT
// INSERTED.Id INTO @tempVar, where clause, then the select from @tempVar. A delete keeps the
// inherited text.
Sys::String TSQLServerSQLBuilder::GetSQLText() {
  if (FSQLType == TSQLType::stDelete) return TSQLBuilder::GetSQLText();
  // The OUTPUT clause stands between the column list or assignments and
  // the VALUES list or WHERE clause.
  Sys::String text = FSQLHeader->ToString() + u" " + FSQLFooter->ToString() + u" " + FSQLBody->ToString();
  // An insert's tail is left out here, since GetInsertStatement writes the same select at the end
  // of its batch.
  if (FSQLType == TSQLType::stUpdate && HasReturnAttributes()) text += u" " + FSQLTail->ToString();
  return text;
}

// ------------------------------------------------------------- TSQLServerDialect

TSQLServerDialect::TSQLServerDialect() {
  Detail::SQLDialects::AddAlwaysQuotedNames(QuotedNames());
}

Sys::String TSQLServerDialect::DBName() { return u"SQL Server"; }

TSQLBuilderClass TSQLServerDialect::GetSQLBuilderClass() const { return TSQLServerSQLBuilder::StaticMeta(); }

Sys::Ref<ISQLStatement> TSQLServerDialect::GetSQLSequenceValue(const Sys::String& SequenceName) const {
  return Sys::Ref<ISQLStatement>(Sys::Make<TSQLStatement>(u"SELECT NEXT VALUE FOR " + SequenceName));
}

// Wraps the inherited insert in a batch. IdentityAttributes may be null, but it is also an output:
// identity columns recognized by their server type are added to it. Attributes must not be null.
Sys::Ref<ISQLStatement> TSQLServerDialect::GetInsertStatement(TMappedMetaType* MetaType,
                                                              const TMetaAttributeList* Attributes,
                                                              const TFRValues* Values,
                                                              const TMetaAttributeList* ReturnAttributes,
                                                              TMetaAttributeList* IdentityAttributes) const {
  Sys::Ref<ISQLStatement> statement =
      TSQLDialect::GetInsertStatement(MetaType, Attributes, Values, ReturnAttributes, IdentityAttributes);

  // An identity column written by the statement needs IDENTITY_INSERT.
  bool explicitIdentity = false;
  if (IdentityAttributes)
    for (int i = 0; i < IdentityAttributes->Count() && !explicitIdentity; ++i)
      explicitIdentity = SQLServer::Contains(Attributes, IdentityAttributes->Items(i));
  if (!explicitIdentity) {
    for (int i = 0; i < Attributes->Count(); ++i) {
      TMetaAttribute* a = Attributes->Items(i);
      // Pos counts from 1 and gives 0 for no match, so a server type such as "int identity" passes
      // in any letter case.
      if (Sys::Pos(u"identity", Sys::LowerCase(a->ServerDataType())) == 0) continue;
      explicitIdentity = true;
      // Adding the column here also makes the SCOPE_IDENTITY select below appear, as that depends
      // on this list's count.
      if (IdentityAttributes && !SQLServer::Contains(IdentityAttributes, a)) IdentityAttributes->Add(a);
    }
  }
  if (!explicitIdentity) {
    TMetaTypeInheritance* inheritance = MetaType->Inheritance();
    // A table-per-type class with a base gets the switch even when no identity column was found;
    // if its table has none, the TRY block absorbs the error.
    explicitIdentity =
        inheritance && inheritance->Kind() == TInheritanceKind::ikTablePerType && inheritance->BaseMetaType();
  }

  const Sys::String table = GetSQLQuotedName(MetaType->MetaTable()->Name());
  // With every part present the order is: switch ON, insert, SCOPE_IDENTITY, switch OFF, select
  // from the table variable. A reader thus meets the identity result set before the returned
  // columns.
  Sys::String text = statement->SQL() + u";";
  if (explicitIdentity) text = SQLServer::IdentityInsert(table, u"ON") + u" " + text;
  // SCOPE_IDENTITY leaves out identity values that triggers generate in other tables.
  if (IdentityAttributes && IdentityAttributes->Count() > 0) text += u" select SCOPE_IDENTITY();";
  if (explicitIdentity) text += u" " + SQLServer::IdentityInsert(table, u"OFF");
  if (ReturnAttributes && ReturnAttributes->Count() > 0)
    text += u" select * from " + Sys::String(SQLServer::TempTable) + u";";
  statement->SetSQL(text);
  return statement;
}

Sys::String TSQLServerDialect::GetSQLBinaryOperator(TSqlNodeType BinaryType) const {
  return Detail::SQLDialects::ConcatOperator(BinaryType, u"+");
}

Sys::String TSQLServerDialect::GetSQLTypeName(DataTypeCode DataType) const {
  return Detail::SQLDialects::TypeName(*this, SQLServer::TypeNames, DataType);
}

Sys::String TSQLServerDialect::GetSQLIdentityType(TMetaAttribute* MetaAttribute) const {
  // Seed 1 and increment 1 number the rows 1, 2, 3 and so on.
  return Detail::SQLDialects::IdentityType(*this, MetaAttribute, u"IDENTITY(1,1)");
}

void InitSQLDialectSQLServerUnit() { SQLDialectManager()->RegisterSQLDialect(TSQLServerDialect::StaticMeta()); }

void FinalizeSQLDialectSQLServerUnit() {
  // The manager may already be gone at shutdown, and then there is nothing to withdraw from.
  if (SQLDialectManager()) SQLDialectManager()->UnRegisterSQLDialect(TSQLServerDialect::StaticMeta());
}

}  // namespace Ferrin
