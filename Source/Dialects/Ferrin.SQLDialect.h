// SQL dialects and the statements they build.
//
// A statement is what travels between SQL generation and execution: the SQL
// text, its parameters and the meta type of the rows it returns, handed
// around as a reference-counted interface. The dialects build plain SQL
// statements; the query compiler builds compiled statements that also own
// the SQL nodes they were formatted from, and expression statements that are
// evaluated in memory against one entity at a time.
//
// A dialect is where SQL generation learns what a database wants: quoting,
// parameter markers, literals, limits, type names, identity and returning
// support, and the builders to use. TSQLDialect answers neutrally; each
// concrete dialect overrides what differs. Class-level answers (the
// dialect's name, its virtual constructor) live on the dialect's class
// reference, TSQLDialectMeta; everything else is an operation of the one
// immutable instance per class that the global dialect manager keeps and
// every connection shares.
//
// The statement builders write the SELECT that loads a meta type by key or
// condition, the SELECT of all its rows, and the INSERT, UPDATE and DELETE
// of one entity. Values always travel as parameters named after the
// attribute's index ("param3", "key0", "return1"), so the text and the
// parameter list agree; names come from the model and pass through the
// dialect's quoting. TSQLBuilder assembles INSERT, UPDATE and DELETE from
// four parts that dialects may replace one by one.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "Ferrin.Linq.Enums.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Params.h"
#include "Ferrin.Types.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Sys {
class Exception;
class TStrings;
class TStringList;
}  // namespace Sys

namespace Ferrin {

class TFRValue;
class TFRValues;
class TSqlNode;
class TDictionary;
class TKSObjectList;
class WideStringBuilder;

namespace SQLDialectMsg {
inline constexpr const char16_t* SCanNotGetValueFromNil = u"Can not get value from NIL";
inline constexpr const char16_t* SInvalidSQLDialect = u"Invalid SQL dialect: %s";
inline constexpr const char16_t* SSQLDialectNotSpecified = u"The SQL dialect is not specified";
inline constexpr const char16_t* SInvalidDialectClass = u"Invalid dialect class: %s";
inline constexpr const char16_t* SDBNameNotOverriden = u"The method TSQLDialect.DBName must be overriden";
inline constexpr const char16_t* SCalculatorNotInstalled = u"The in-memory expression calculator is not installed";
}  // namespace SQLDialectMsg

// ================================================================ statements

class ICompiledLinqStatement;

class ICustomStatement : public virtual Sys::IInterface {
 public:
  virtual Sys::String GetSQL() const = 0;
  virtual void SetSQL(const Sys::String& Value) = 0;
  // The statement's parameters, made empty on first read; the statement
  // owns them.
  virtual TFRParams* GetParams() = 0;
  virtual TMetaType* GetMetaType() const = 0;
  virtual void SetMetaType(TMetaType* Value) = 0;

  Sys::String SQL() const { return GetSQL(); }
  TFRParams* Params() { return GetParams(); }
  TMetaType* MetaType() const { return GetMetaType(); }
};

class ISQLStatement : public virtual ICustomStatement {
 public:
  // The attached compiled statement, nil when none.
  virtual Sys::Ref<ICompiledLinqStatement> GetCompiledStatement() const = 0;
  // Attaches Value queried for ICompiledLinqStatement: nil (detached) when
  // it is none.
  virtual void SetCompiledStatement(const Sys::Ref<Sys::IInterface>& Value) = 0;
  // Whether the statement reads every row of its meta type (the dialect's
  // statement of the whole type, GetMetaTypeStatement), so that a row of
  // that type it did not read is gone.
  virtual bool GetReadsWholeType() const { return false; }

  Sys::Ref<ICompiledLinqStatement> CompiledStatement() const { return GetCompiledStatement(); }
};

class ICompiledLinqStatement : public virtual ICustomStatement {
 public:
  virtual TSqlNode* GetResultQuery() const = 0;
  virtual void SetResultQuery(TSqlNode* Value) = 0;
  virtual TDictionary* GetNodeList() const = 0;
  // The statement takes Value over; a list it held before is freed with
  // its nodes.
  virtual void SetNodeList(TDictionary* Value) = 0;
  // Per parameter, the number of the query-cache key's value it takes when
  // the statement runs; -1 keeps the parameter's own value.
  virtual const std::vector<int32_t>& GetParamKeyIndexes() const = 0;
  virtual void SetParamKeyIndexes(std::vector<int32_t> Value) = 0;

  TSqlNode* ResultQuery() const { return GetResultQuery(); }
  TDictionary* NodeList() const { return GetNodeList(); }
};

class ICompiledExpressionStatement : public virtual ICompiledLinqStatement {
 public:
  virtual const TMetaAttributeDescs& GetMetaAttributeDescs() const = 0;
  virtual void SetMetaAttributeDescs(const TMetaAttributeDescs& Value) = 0;
  // The value of the expression for Entity, computed when Entity is not the
  // one of the last computation or ForceRecalculate is set. The value
  // belongs to the statement and is overwritten by the next computation.
  virtual TFRValue* GetValue(Sys::TObject* Entity, bool ForceRecalculate, bool StrictReferences) = 0;

  const TMetaAttributeDescs& MetaAttributeDescs() const { return GetMetaAttributeDescs(); }
};

// Base of the statement classes: the text, the parameters (made on first
// read) and the meta type of the rows (not owned).
class TCustomStatement : public Sys::TInterfacedObject, public virtual ICustomStatement {
  SYS_CLASS(TCustomStatement, Sys::TInterfacedObject)
 public:
  TCustomStatement() = default;
  ~TCustomStatement() override;
  TCustomStatement(const TCustomStatement&) = delete;
  TCustomStatement& operator=(const TCustomStatement&) = delete;

  Sys::String GetSQL() const override { return FSQL; }
  void SetSQL(const Sys::String& Value) override { FSQL = Value; }
  TFRParams* GetParams() override;
  TMetaType* GetMetaType() const override { return FMetaType; }
  void SetMetaType(TMetaType* Value) override { FMetaType = Value; }

 protected:
  Sys::String FSQL;
  TFRParams* FParams = nullptr;
  TMetaType* FMetaType = nullptr;
};

// A statement of plain SQL. With a compiled statement attached, its text and
// meta type are those of the compiled statement; its parameters are always
// its own.
class TSQLStatement : public TCustomStatement, public virtual ISQLStatement {
  SYS_CLASS(TSQLStatement, TCustomStatement)
 public:
  TSQLStatement() = default;
  explicit TSQLStatement(const Sys::String& ASQL) { SetSQL(ASQL); }

  Sys::String GetSQL() const override;
  void SetSQL(const Sys::String& Value) override;
  TMetaType* GetMetaType() const override;
  void SetMetaType(TMetaType* Value) override;
  Sys::Ref<ICompiledLinqStatement> GetCompiledStatement() const override { return FCompiledLinqStatement; }
  void SetCompiledStatement(const Sys::Ref<Sys::IInterface>& Value) override;
  // The same for a caller that holds the compiled statement's own
  // interface: no interface query.
  void SetCompiledStatement(const Sys::Ref<ICompiledLinqStatement>& Value) { FCompiledLinqStatement = Value; }
  // Set by the dialect's statement of a whole type; a new text clears it.
  bool GetReadsWholeType() const override { return FReadsWholeType; }
  void SetReadsWholeType(bool Value) noexcept { FReadsWholeType = Value; }

 private:
  Sys::Ref<ICompiledLinqStatement> FCompiledLinqStatement;
  bool FReadsWholeType = false;
};

// A statement compiled from a query expression. It owns every SQL node made
// while it was compiled (the keys of its node list), also those no longer
// reachable from ResultQuery, and frees them together.
class TCompiledLinqStatement : public TCustomStatement, public virtual ICompiledLinqStatement {
  SYS_CLASS(TCompiledLinqStatement, TCustomStatement)
 public:
  TCompiledLinqStatement() = default;
  ~TCompiledLinqStatement() override;

  TSqlNode* GetResultQuery() const override { return FResultQuery; }
  void SetResultQuery(TSqlNode* Value) override { FResultQuery = Value; }
  TDictionary* GetNodeList() const override { return FNodeList; }
  void SetNodeList(TDictionary* Value) override;
  const std::vector<int32_t>& GetParamKeyIndexes() const override { return FParamKeyIndexes; }
  void SetParamKeyIndexes(std::vector<int32_t> Value) override { FParamKeyIndexes = std::move(Value); }

  TQueryCommandType CommandType() const noexcept { return FCommandType; }
  void SetCommandType(TQueryCommandType Value) noexcept { FCommandType = Value; }
  TQueryResultShape ResultShape() const noexcept { return FResultShape; }
  void SetResultShape(TQueryResultShape Value) noexcept { FResultShape = Value; }
  const TTypeShape& ResultTypeShape() const noexcept { return FResultTypeShape; }
  void SetResultTypeShape(const TTypeShape& Value) { FResultTypeShape = Value; }

 private:
  // Frees the nodes of the list, then the list.
  static void FreeNodeList(TDictionary* List);

  TQueryResultShape FResultShape = TQueryResultShape::rsReturn;
  TTypeShape FResultTypeShape;
  TQueryCommandType FCommandType = TQueryCommandType::ctText;
  TDictionary* FNodeList = nullptr;
  TSqlNode* FResultQuery = nullptr;
  std::vector<int32_t> FParamKeyIndexes;
};

// What an expression statement needs of the layers above it: whether an
// object is an untyped entity and which model it belongs to, a serial that
// tells an object from an earlier one at the same address, and the
// in-memory calculator. The calculator's unit installs it.
class IExpressionCalculatorPort {
 public:
  // The model of Entity when it is an untyped entity; nil otherwise.
  virtual TMetaModel* EntityModel(Sys::TObject* Entity) const = 0;
  // Differs between two objects that occupied the same address one after
  // the other; 0 when the object carries none.
  virtual uint64_t EntitySerial(Sys::TObject* Entity) const = 0;
  // Evaluates Query against Entity into Value, with the statement's
  // parameters (nil when it has none).
  virtual void Calculate(TSqlNode* Query, Sys::TObject* Entity, TFRParams* Params, TFRValue* Value,
                         bool StrictReferences) const = 0;

 protected:
  ~IExpressionCalculatorPort() = default;
};
void SetExpressionCalculatorPort(IExpressionCalculatorPort* Port) noexcept;
IExpressionCalculatorPort* ExpressionCalculatorPort() noexcept;

// A compiled expression evaluated in memory. The last value is kept for the
// entity it was computed for, known by address and serial, so a freed
// entity's successor at the same address is computed afresh.
class TCompiledExpressionStatement : public TCompiledLinqStatement, public virtual ICompiledExpressionStatement {
  SYS_CLASS(TCompiledExpressionStatement, TCompiledLinqStatement)
 public:
  TCompiledExpressionStatement() = default;
  ~TCompiledExpressionStatement() override;

  const TMetaAttributeDescs& GetMetaAttributeDescs() const override { return FMetaAttributeDescs; }
  void SetMetaAttributeDescs(const TMetaAttributeDescs& Value) override { FMetaAttributeDescs = Value; }
  TFRValue* GetValue(Sys::TObject* Entity, bool ForceRecalculate, bool StrictReferences) override;

 private:
  TFRValue* FValue = nullptr;
  Sys::TObject* FEntity = nullptr;
  uint64_t FEntitySerial = 0;
  TMetaAttributeDescs FMetaAttributeDescs;
  bool FNeedRecalculate = true;
};

// ================================================================== dialects

// How identity values come back from an insert: as returned columns, or as
// a row that the insert statement itself selects.
enum class TIdentitySupport : uint8_t { isNotSupported, isReturning, isSQL };
// How returned columns come back: in output parameters named "return" and
// the attribute's index, or as a result row.
enum class TReturningSupport : uint8_t { rsNotSupported, rsParameters, rsSQL };
enum class TSQLType : uint8_t { stInsert, stUpdate, stDelete };

class TSQLDialect;
class TSQLBuilder;

// The class reference of a dialect class: its virtual constructor and its
// name as a dialect, the class function DBName that each dialect class
// declares ("SQLite").
class TSQLDialectMeta : public Sys::TMetaclass<TSQLDialect> {
 public:
  Sys::String (*DBName)();

  // The dialect's name.
  Sys::String Name() const { return DBName(); }

  template <class Self>
  static constexpr TSQLDialectMeta Describe(const Sys::TClassDecl& Decl) noexcept {
    return TSQLDialectMeta(TMetaclass::Describe<Self>(Decl), &Self::DBName);
  }

 private:
  constexpr TSQLDialectMeta(const TMetaclass& Base, Sys::String (*ADBName)()) noexcept
      : TMetaclass(Base), DBName(ADBName) {}
};
using TSQLDialectClass = const TSQLDialectMeta*;

// The class reference of a statement builder class; its virtual
// constructor takes the dialect (descendants write `using
// inherited::inherited;`).
using TSQLBuilderMeta = Sys::TMetaclass<TSQLBuilder, const TSQLDialect*>;
using TSQLBuilderClass = const TSQLBuilderMeta*;

// The class reference of a schema builder class (Ferrin.SQLDialect.Schema.h):
// its virtual constructor takes the model and the dialect.
class TSQLSchemaBuilder;
using TSQLSchemaBuilderMeta = Sys::TMetaclass<TSQLSchemaBuilder, TMetaModel*, const TSQLDialect*>;
using TSQLSchemaBuilderClass = const TSQLSchemaBuilderMeta*;

// The base of every dialect, with neutral answers. Immutable once made: the
// manager's instance serves every connection and thread without a lock.
class TSQLDialect : public Sys::TObject {
  SYS_CLASS_META(TSQLDialect, Sys::TObject, TSQLDialectMeta)
 public:
  // Made through the class reference (or Sys::Make); subclasses add their
  // always-quoted names in their constructors.
  TSQLDialect();
  ~TSQLDialect() override;
  TSQLDialect(const TSQLDialect&) = delete;
  TSQLDialect& operator=(const TSQLDialect&) = delete;

  // The dialect's name as a class function, which every dialect class
  // declares; here it fails the assertion "The method TSQLDialect.DBName
  // must be overriden".
  static Sys::String DBName();
  TSQLDialectClass DialectClass() const noexcept { return Sys::ClassOf(this); }
  // The dialect's name, from its class.
  Sys::String Name() const { return DialectClass()->Name(); }

  // ---- properties ----
  Sys::String SQLTrueConstant() const { return GetSQLTrueConstant(); }
  Sys::String SQLFalseConstant() const { return GetSQLFalseConstant(); }
  Sys::String SQLParameterMarker() const { return GetSQLParameterMarker(); }
  Sys::String SQLStringQuote() const { return GetSQLStringQuote(); }
  bool SQLAsInAliasesNeeded() const { return GetSQLAsInAliasesNeeded(); }
  TLimitBehaviour SQLLimitBehaviour() const { return GetSQLLimitBehaviour(); }
  bool ConvertBooleanExpressions() const { return GetConvertBooleanExpressions(); }
  bool AllowChangeConstraints() const { return GetAllowChangeConstraints(); }
  bool AllowIfExists() const { return GetAllowIfExists(); }

  // ---- the virtual operations, in the order a dialect overrides them ----

  // The statement builder class (a class-level answer): TSQLBuilder.
  virtual TSQLBuilderClass GetSQLBuilderClass() const;
  // The schema builder class (a class-level answer): TSQLSchemaBuilder.
  virtual TSQLSchemaBuilderClass GetSQLSchemaBuilderClass() const;
  // "'TRUE'" and "'FALSE'".
  virtual Sys::String GetSQLTrueConstant() const;
  virtual Sys::String GetSQLFalseConstant() const;
  // ":".
  virtual Sys::String GetSQLParameterMarker() const;
  // "'".
  virtual Sys::String GetSQLStringQuote() const;
  virtual bool GetSQLAsInAliasesNeeded() const { return true; }
  virtual TLimitBehaviour GetSQLLimitBehaviour() const { return TLimitBehaviour::lbCommon; }
  virtual bool GetConvertBooleanExpressions() const { return true; }
  virtual bool GetAllowChangeConstraints() const { return true; }
  virtual bool GetAllowIfExists() const { return false; }
  // The double quote.
  virtual Sys::String GetSQLNameQuote() const;
  // True for the always-quoted names (without regard to case) and names
  // that begin with "&"; nothing else makes a name quoted.
  virtual bool NameNeedsQuote(const Sys::String& Name) const;
  // [table "."] column " as " attribute name; the table only when the meta
  // type is a table-per-type hierarchy.
  virtual Sys::String GetSQLSelectField(TMappedMetaType* MetaType, TMetaAttribute* Attribute) const;
  // [table "."] column, with the same rule.
  virtual Sys::String GetSQLFieldName(TMappedMetaType* MetaType, TMetaColumn* Column) const;
  // "select " and the items of Fields joined by ", ", or "*" for nil.
  virtual Sys::String GetSQLSelectClause(TMappedMetaType* MetaType, const Sys::TStrings* Fields) const;
  // " from " and the table, with the joins of a table-per-type hierarchy.
  virtual Sys::String GetSQLFromClause(TMappedMetaType* MetaType) const;
  // " order by " and the attributes' fields; empty for nil or none.
  virtual Sys::String GetSQLOrderByClause(TMappedMetaType* MetaType, const TMetaAttributeList* Attributes) const;
  // The marker followed by Name.
  virtual Sys::String GetSQLParamName(const Sys::String& Name, DataTypeCode DataType, int32_t Length, int32_t Scale,
                                      TSqlParameterPlacement ParameterPlacement) const;
  // The INSERT of one entity's Attributes with Values; ReturnAttributes are
  // read back as the dialect allows. IdentityAttributes serve dialects that
  // select identity values; the base does not use them.
  virtual Sys::Ref<ISQLStatement> GetInsertStatement(TMappedMetaType* MetaType, const TMetaAttributeList* Attributes,
                                                     const TFRValues* Values,
                                                     const TMetaAttributeList* ReturnAttributes,
                                                     TMetaAttributeList* IdentityAttributes) const;
  virtual Sys::Ref<ISQLStatement> GetUpdateStatement(TMappedMetaType* MetaType, const TMetaAttributeList* Attributes,
                                                     const TFRValues* Values, const TMetaAttributeList* KeyAttributes,
                                                     const TFRValues* KeyValues,
                                                     const TMetaAttributeList* ReturnAttributes) const;
  // The select that reads identity and returned columns back after an
  // INSERT or UPDATE, for a dialect whose statement cannot return them
  // itself; it runs right after the statement in the same connection and
  // names its columns: the identity attributes first, then
  // ReturnAttributes. Nil (the base) where the statement returns them.
  virtual Sys::Ref<ISQLStatement> GetInsertReadBackStatement(TMappedMetaType* MetaType,
                                                             const TMetaAttributeList* Attributes,
                                                             const TFRValues* Values,
                                                             const TMetaAttributeList* ReturnAttributes,
                                                             const TMetaAttributeList* IdentityAttributes) const;
  virtual Sys::Ref<ISQLStatement> GetUpdateReadBackStatement(TMappedMetaType* MetaType,
                                                             const TMetaAttributeList* Attributes,
                                                             const TFRValues* Values,
                                                             const TMetaAttributeList* KeyAttributes,
                                                             const TFRValues* KeyValues,
                                                             const TMetaAttributeList* ReturnAttributes) const;
  // The maximum of Attribute's column over the meta type's rows.
  virtual Sys::Ref<ISQLStatement> GetSQLMaxFieldValue(TMappedMetaType* MetaType, TMetaAttribute* Attribute) const;
  // The counter texts of the table generators. Table, column and key field
  // come from the model; the values are SQL text of the generator (numbers
  // it computed, its configured key literal) and are written unchanged.
  virtual Sys::String GetSQLMaxFieldValue(const Sys::String& Table, const Sys::String& Column,
                                          const Sys::String& KeyField, const Sys::String& KeyFieldValue) const;
  virtual Sys::String GetSQLInsertFieldValue(const Sys::String& Table, const Sys::String& Column,
                                             const Sys::String& ColumnValue, const Sys::String& KeyField,
                                             const Sys::String& KeyFieldValue) const;
  virtual Sys::String GetSQLUpdateFieldValue(const Sys::String& Table, const Sys::String& Column,
                                             const Sys::String& ColumnValue, const Sys::String& KeyField,
                                             const Sys::String& KeyFieldValue) const;
  // The counter's value as this transaction's update of it left it, read in
  // that transaction: null when the update did not write every counter row.
  // Here the maximum (GetSQLMaxFieldValue): an update here writes every row
  // it matches or fails.
  virtual Sys::String GetSQLDrawnFieldValue(const Sys::String& Table, const Sys::String& Column,
                                            const Sys::String& KeyField, const Sys::String& KeyFieldValue) const;
  // Whether Error is the database refusing an update of a row that a
  // concurrent transaction changed, which the same update in a new
  // statement may pass (a counter row's draw is tried again); never here.
  virtual bool IsUpdateConflict(const Sys::Exception& Error) const;
  // Whether Error is the database breaking a deadlock between this
  // transaction and another by rolling this one back whole: the same work
  // in a new transaction may pass, but nothing more runs in this one
  // (a counter row's draw in a transaction of its own is tried again);
  // never here.
  virtual bool IsDeadlock(const Sys::Exception& Error) const;
  // Whether a counter row is drawn in a snapshot transaction: where a
  // read-committed update may go on from a value another transaction
  // replaced meanwhile, so that two draws would give one value; no here.
  virtual bool DrawsCountersInSnapshots() const { return false; }
  // No statement here.
  virtual Sys::Ref<ISQLStatement> GetSQLSequenceValue(const Sys::String& SequenceName) const;
  // "SELECT " and Value.
  virtual Sys::String GetSQLDefaultValue(const Sys::String& Value) const;
  virtual TIdentitySupport GetIdentitySupport() const { return TIdentitySupport::isNotSupported; }
  virtual TReturningSupport GetReturningSupport() const { return TReturningSupport::rsNotSupported; }
  virtual Sys::String GetSQLEmptyFrom() const { return {}; }
  // Value with the string quote doubled, so that it cannot end the string
  // literal it stands in.
  virtual Sys::String GetSQLEscapeString(const Sys::String& Value) const;
  // Every code but Boolean, whose constants are written as the dialect's
  // true and false literals.
  virtual bool GetTypeCanBeParameter(DataTypeCode DBType) const { return DBType != DataTypes::Boolean; }
  virtual bool GetSQLUnionsWithBrackets() const { return false; }
  virtual bool GetSQLUseWhereConditionForLimit() const { return false; }
  virtual bool GetSQLLimitAfterSelect() const { return false; }
  // The most parameters one statement may bind: 999 in the base, which
  // every engine takes.
  virtual int GetSQLMaxParameters() const { return 999; }
  virtual bool GetSQLBinaryIsFunction(TSqlNodeType BinaryType) const;
  // Empty: the formatter writes its own.
  virtual Sys::String GetSQLBinaryFunction(TSqlNodeType BinaryType) const;
  virtual Sys::String GetSQLBinaryOperator(TSqlNodeType BinaryType) const;
  // The form of an SQL function over its argument, "{0}" standing for it
  // (it may stand more than once). Trunc cuts toward zero and Round takes
  // a half away from zero, in every dialect. The base answers the
  // functions TRUNC and ROUND (NeutralSQLFunction).
  virtual Sys::String GetSQLFunction(TSqlFunction Function) const;
  static Sys::String NeutralSQLFunction(TSqlFunction Function);
  // The column type name of a data type code.
  virtual Sys::String GetSQLTypeName(DataTypeCode DataType) const;
  // The type name with the attribute's length and scale where given.
  virtual Sys::String GetSQLType(TMetaAttribute* MetaAttribute) const;
  // The column type of a key column whose values the database generates
  // (an identity generator's), with the words that make it do so; empty
  // (the base) where the dialect has no identity columns. The schema
  // builder writes it in place of GetSQLType.
  virtual Sys::String GetSQLIdentityType(TMetaAttribute* MetaAttribute) const;
  // Whether a binary operation accepts the operand types, and the type of
  // its result (0 when refused). A class-level answer.
  virtual bool CheckBinaryOperands(TSqlNodeType BinaryType, DataTypeCode LeftType, DataTypeCode RightType,
                                   DataTypeCode& ResultType) const;

  // ---- non-virtual ----

  // The marker, "param", "key" or "return", and the attribute's index.
  Sys::String GetSQLParamName(TMetaAttribute* Attribute, TParamKind ParamKind) const;
  // Name between two name quotes when it needs quoting, a quote inside it
  // doubled; else Name unchanged.
  Sys::String GetSQLQuotedName(const Sys::String& Name) const;
  // Name without its first and last character when it begins with the name
  // quote, a doubled quote inside it made single; else Name unchanged.
  Sys::String GetSQLUnquotedName(const Sys::String& Name) const;

  // ---- statement builders ----

  Sys::Ref<ISQLStatement> GetDeleteStatement(TMappedMetaType* MetaType, const TMetaAttributeList* KeyAttributes,
                                             const TFRValues* KeyValues) const;
  // Rows of the meta type whose Attributes equal Values (a null value
  // compares with "is null"); ordered by key when KeyOrder.
  Sys::Ref<ISQLStatement> GetConditionStatement(TMappedMetaType* MetaType, const TMetaAttributeList* Attributes,
                                                const TFRValues* Values, bool KeyOrder) const;
  // The rows of the meta type whose key Attributes hold one of Keys (each
  // a list of values in the order of Attributes), read by one statement:
  // "in" a list of parameters for a key of one attribute, else the keys'
  // conditions joined by "or"; a null value compares with "is null". The
  // parameters are named "k" and their position. At most
  // GetSQLMaxKeysPerStatement keys.
  Sys::Ref<ISQLStatement> GetKeysStatement(TMappedMetaType* MetaType, const TMetaAttributeList* Attributes,
                                           std::span<const TFRValues* const> Keys) const;
  // How many keys of KeyAttributeCount attributes GetKeysStatement reads at
  // once: as many parameters as the engine takes (GetSQLMaxParameters),
  // bounded by 1000 keys, and never fewer than one key.
  int GetSQLMaxKeysPerStatement(int KeyAttributeCount) const;
  // Rows of the meta type matching a ready condition text.
  Sys::Ref<ISQLStatement> GetConditionStatement(TMappedMetaType* MetaType, const Sys::String& Condition,
                                                bool KeyOrder) const;
  // All rows of the meta type.
  Sys::Ref<ISQLStatement> GetMetaTypeStatement(TMappedMetaType* MetaType, bool KeyOrder) const;
  // The condition that restricts a table-per-hierarchy type to its own rows
  // and those of its derived types: the discriminator column "in" their
  // discriminator values. The values are added to Params as parameters of
  // the discriminator column's type, named "disc" and their position in the
  // list; empty (and nothing added) for any other inheritance.
  Sys::String GetInheritanceCondition(TMetaTypeInheritance* Inheritance, TFRParams* Params) const;
  // A new list (the caller frees it): the select items of the meta type,
  // each with its attribute as the object; the link columns of table-per-type
  // derived types come last under "link__" aliases.
  Sys::TStringList* GetSQLSelectList(TMappedMetaType* MetaType) const;

 protected:
  Sys::TStringList* QuotedNames() const noexcept { return FQuotedNames; }

 private:
  // The SQL text of a builder of GetSQLBuilderClass, freed also on error.
  template <class F>
  Sys::String BuildWith(F&& Build) const;
  // Select clause, from clause, " where " and the condition when there is
  // one, and the key order; the statement gets the meta type.
  Sys::Ref<ISQLStatement> SelectStatement(TMappedMetaType* MetaType, const Sys::String& Condition, bool KeyOrder) const;

  Sys::TStringList* FQuotedNames = nullptr;
};

// =================================================================== builder

// Builds one INSERT, UPDATE or DELETE from four parts: header (column list,
// assignments or target), body (VALUES or WHERE), footer (RETURNING) and
// tail (INTO). One builder builds one statement and is freed.
class TSQLBuilder : public Sys::TObject {
  SYS_CLASS_META(TSQLBuilder, Sys::TObject, TSQLBuilderMeta)
 public:
  explicit TSQLBuilder(const TSQLDialect* ASQLDialect);
  ~TSQLBuilder() override;
  TSQLBuilder(const TSQLBuilder&) = delete;
  TSQLBuilder& operator=(const TSQLBuilder&) = delete;

  Sys::String BuildInsertSQL(TMappedMetaType* MetaType, const TMetaAttributeList* Attributes,
                             const TMetaAttributeList* ReturnAttributes);
  Sys::String BuildUpdateSQL(TMappedMetaType* MetaType, const TMetaAttributeList* Attributes,
                             const TMetaAttributeList* ReturnAttributes, const TMetaAttributeList* KeyAttributes,
                             const TFRValues* KeyValues);
  Sys::String BuildDeleteSQL(TMappedMetaType* MetaType, const TMetaAttributeList* KeyAttributes,
                             const TFRValues* KeyValues);

 protected:
  // Each appends to its own part.
  virtual void BuildSQLHeader();
  virtual void BuildSQLBody();
  // RETURNING and INTO are written only for a dialect that can read
  // returned columns back; elsewhere the caller reads them afterwards.
  virtual void BuildSQLFooter();
  virtual void BuildSQLTail();
  // Header, body, footer and tail, each pair separated by one blank.
  virtual Sys::String GetSQLText();
  // The header and body of an insert with no column to write (every column
  // left to the database): "insert into " the table, and "default values".
  // A dialect whose server has no DEFAULT VALUES writes its own form.
  virtual void BuildSQLDefaultInsert();

  // Helpers for the parts: the quoted table of the meta type, an
  // attribute's quoted column and its parameter name.
  Sys::String QuotedTable() const;
  Sys::String QuotedColumn(TMetaAttribute* Attribute) const;
  Sys::String ParamName(TMetaAttribute* Attribute, TParamKind Kind) const;
  bool HasReturnAttributes() const;

  WideStringBuilder* FSQLHeader = nullptr;
  WideStringBuilder* FSQLBody = nullptr;
  WideStringBuilder* FSQLFooter = nullptr;
  WideStringBuilder* FSQLTail = nullptr;
  const TSQLDialect* FSQLDialect;
  TSQLType FSQLType = TSQLType::stInsert;
  TMappedMetaType* FMetaType = nullptr;
  const TMetaAttributeList* FAttributes = nullptr;
  const TMetaAttributeList* FReturnAttributes = nullptr;
  const TMetaAttributeList* FKeyAttributes = nullptr;
  const TFRValues* FKeyValues = nullptr;

 private:
  // Stores the arguments (the others nil), then the four parts and the text.
  Sys::String BuildSQL(TSQLType SQLType, TMappedMetaType* MetaType, const TMetaAttributeList* Attributes,
                       const TMetaAttributeList* ReturnAttributes, const TMetaAttributeList* KeyAttributes,
                       const TFRValues* KeyValues);
};

// ================================================================== manager

// The registered dialects, one instance per class, in registration order.
class TSQLDialectManager : public Sys::TObject {
  SYS_CLASS(TSQLDialectManager, Sys::TObject)
 public:
  TSQLDialectManager();
  // Unregisters every dialect, last registered first.
  ~TSQLDialectManager() override;
  TSQLDialectManager(const TSQLDialectManager&) = delete;
  TSQLDialectManager& operator=(const TSQLDialectManager&) = delete;

  // Every member holds the manager's lock, a leaf (a dialect is made and
  // freed outside it). A dialect it answers stays until its class is
  // unregistered, which a unit does at shut-down.
  int Count() const;
  // Makes one instance of exactly DialectClass unless it has one already.
  void RegisterSQLDialect(TSQLDialectClass DialectClass);
  // Frees the instance of exactly DialectClass; nothing when none.
  void UnRegisterSQLDialect(TSQLDialectClass DialectClass);
  TSQLDialect* GeTSQLDialect(int Index) const;
  TSQLDialectClass GeTSQLDialectClass(int Index) const;
  // The first dialect whose name equals DBName, both upper-cased; nil when
  // none.
  TSQLDialect* FindSQLDialectByName(const Sys::String& DBName) const;
  // As the find; raises "Invalid SQL dialect: %s" when none.
  TSQLDialect* GetSQLDialectByName(const Sys::String& DBName) const;
  // The instance of exactly DialectClass (a subclass does not match); nil
  // when none.
  TSQLDialect* FindSQLDialectByClass(TSQLDialectClass DialectClass) const;
  // As the find; raises "The SQL dialect is not specified" for nil and
  // "Invalid dialect class: %s" when none.
  TSQLDialect* GetSQLDialectByClass(TSQLDialectClass DialectClass) const;

  // Grows whenever a dialect instance is made or freed, or the lookup the
  // providers ask changes: an answer remembered with an older version may
  // name a freed dialect.
  static uint64_t Version() noexcept { return FVersion.load(std::memory_order_acquire); }
  static void Changed() noexcept { FVersion.fetch_add(1, std::memory_order_acq_rel); }

 private:
  int IndexOfClass(TSQLDialectClass DialectClass) const;

  TKSObjectList* FSQLDialects;
  mutable Sys::TCriticalSection FLock;
  static inline std::atomic<uint64_t> FVersion{1};
};

// The global manager, live between the unit's start-up and shut-down.
TSQLDialectManager* SQLDialectManager() noexcept;
void InitSQLDialectUnit();
void FinalizeSQLDialectUnit();

}  // namespace Ferrin
