// The statement builders of Ferrin.SQLDialect: TSQLBuilder's four parts of
// INSERT, UPDATE and DELETE, and the dialect's select lists, FROM clauses
// with the joins of table-per-type hierarchies, conditions, the statements
// that carry them with their parameters, and the counter texts of the table
// key generators.
#include <algorithm>
#include <string>
#include <unordered_set>

#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Params.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "Sys.XmlDoc.h"
#include "Sys.Classes.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace Detail::SQLDialectBuilders {

// A checked down-cast: the platform's invalid type cast error when Obj is
// not a T (nil passes as nil).
template <class T, class S>
T* CheckedCast(S* Obj) {
  // Null is tested before the cast because dynamic_cast also answers null for an object of the
  // wrong class. The early return keeps "no object" apart from "wrong object", so the error is
  // raised for the second case alone.
  if (!Obj) return nullptr;
  T* result = dynamic_cast<T*>(Obj);
  if (!result) Sys::RaiseInvalidCast();
  return result;
}

// Attribute must not be null: CheckedCast lets null through and the result is dereferenced at
// once. An attribute that is not a TMappedAttribute raises the invalid cast error.
TMetaColumn* ColumnOf(TMetaAttribute* Attribute) { return CheckedCast<TMappedAttribute>(Attribute)->MetaColumn(); }

// False for a type without inheritance, so callers may ask before they touch Inheritance().
// GetSQLFromClause and GetSQLFieldName both choose between one table and joined tables by this
// answer, and the two have to agree for qualified names to match the FROM clause.
bool IsTablePerType(const TMappedMetaType* MetaType) {
  return MetaType->Inheritance() && MetaType->Inheritance()->Kind() == TInheritanceKind::ikTablePerType;
}

// For types already known to be table-per-type with an inheritance object. Another kind raises the
// invalid cast error, while a missing inheritance comes back as null, which the callers here do
// not test.
TMetaTypeInheritanceTPT* TPTOf(const TMappedMetaType* MetaType) {
  return CheckedCast<TMetaTypeInheritanceTPT>(MetaType->Inheritance());
}

// The link must hold at least one attribute, since item 0 is read without looking at the count.
TMetaAttribute* FirstAttribute(const TMetaLink* Link) { return Link->MetaAttributes()->Items(0); }

// Appends the items produced by Item(i) for i in [0, Count), joined by
// Separator.
template <class F>
void AppendJoined(WideStringBuilder* Builder, int Count, const char16_t* Separator, F&& Item) {
  // Item is called once for each index, in ascending order, and the separator goes in front of
  // every item but the first. Three items with ", " give "a, b, c"; a Count of 0 appends nothing.
  for (int i = 0; i < Count; ++i) {
    if (i > 0) Builder->Append(Sys::String(Separator));
    Builder->Append(Item(i));
  }
}

// Values runs parallel to an attribute list: Index is the attribute's position there. The
// statement texts use the answer to choose between "= parameter" and "is null", because in SQL a
// comparison with null is never true.
bool HasValueAt(const TFRValues* Values, int Index) { return Values->GetValue(Index)->HasValue(); }

// A parameter list of one statement's making, freed with the scope.
struct TScratchParams {
  // Copying is deleted because two holders of the same list would both free it. The statements
  // take copies of these parameters, so the list may go when the scope ends, also when an
  // exception leaves it.
  TFRParams* P = Sys::Make<TFRParams>();
  TScratchParams() = default;
  TScratchParams(const TScratchParams&) = delete;
  TScratchParams& operator=(const TScratchParams&) = delete;
  ~TScratchParams() { P->Free(); }
};

// Copies of Source's parameters in front of Target's: the discriminator
// values stand first in a condition's text.
void PrependCopies(TFRParams* Target, const TFRParams* Source) {
  // Runs from last to first because each insert at 0 pushes the earlier ones back, which keeps the
  // source order. With Source disc0, disc1 and Target a, the steps give disc1, a and then disc0,
  // disc1, a.
  for (int i = Source->Count() - 1; i >= 0; --i) Target->Insert(0)->Assign(Source->Items(i));
}

}  // namespace Detail::SQLDialectBuilders

namespace DialectBuilders = Detail::SQLDialectBuilders;

// ------------------------------------------------------------------ TSQLBuilder

TSQLBuilder::TSQLBuilder(const TSQLDialect* ASQLDialect) : FSQLDialect(ASQLDialect) {
  // The four parts are kept apart so that one building step can write into another's part, as
  // BuildSQLDefaultInsert does, without disturbing the final order. The dialect is borrowed: the
  // destructor frees the four builders and leaves it alone.
  FSQLHeader = new WideStringBuilder(0);
  FSQLBody = new WideStringBuilder(0);
  FSQLFooter = new WideStringBuilder(0);
  FSQLTail = new WideStringBuilder(0);
}

TSQLBuilder::~TSQLBuilder() {
  delete FSQLTail;
  delete FSQLFooter;
  delete FSQLBody;
  delete FSQLHeader;
}

Sys::String TSQLBuilder::BuildInsertSQL(TMappedMetaType* MetaType, const TMetaAttributeList* Attributes,
                                        const TMetaAttributeList* ReturnAttributes) {
  // An insert has no key, hence the two nulls; BuildSQLBody must therefore leave by its insert
  // branch before it reads the key lists.
  return BuildSQL(TSQLType::stInsert, MetaType, Attributes, ReturnAttributes, nullptr, nullptr);
}

Sys::String TSQLBuilder::BuildUpdateSQL(TMappedMetaType* MetaType, const TMetaAttributeList* Attributes,
                                        const TMetaAttributeList* ReturnAttributes,
                                        const TMetaAttributeList* KeyAttributes, const TFRValues* KeyValues) {
  return BuildSQL(TSQLType::stUpdate, MetaType, Attributes, ReturnAttributes, KeyAttributes, KeyValues);
}

Sys::String TSQLBuilder::BuildDeleteSQL(TMappedMetaType* MetaType, const TMetaAttributeList* KeyAttributes,
                                        const TFRValues* KeyValues) {
  return BuildSQL(TSQLType::stDelete, MetaType, nullptr, nullptr, KeyAttributes, KeyValues);
}

Sys::String TSQLBuilder::BuildSQL(TSQLType SQLType, TMappedMetaType* MetaType, const TMetaAttributeList* Attributes,
                                  const TMetaAttributeList* ReturnAttributes, const TMetaAttributeList* KeyAttributes,
                                  const TFRValues* KeyValues) {
  // The arguments are kept as plain pointers for the building steps, so they must stay alive until
  // this call returns. The steps only append and nothing empties the four parts, so one builder
  // makes one statement; BuildWith creates a new one each time.
  FSQLType = SQLType;
  FMetaType = MetaType;
  FAttributes = Attributes;
  FReturnAttributes = ReturnAttributes;
  FKeyAttributes = KeyAttributes;
  FKeyValues = KeyValues;
  BuildSQLHeader();
  BuildSQLBody();
  BuildSQLFooter();
  BuildSQLTail();
  return GetSQLText();
}

Sys::String TSQLBuilder::QuotedTable() const { return FSQLDialect->GetSQLQuotedName(FMetaType->MetaTable()->Name()); }

Sys::String TSQLBuilder::QuotedColumn(TMetaAttribute* Attribute) const {
  return FSQLDialect->GetSQLQuotedName(Attribute->MappedName());
}

Sys::String TSQLBuilder::ParamName(TMetaAttribute* Attribute, TParamKind Kind) const {
  return FSQLDialect->GetSQLParamName(Attribute, Kind);
}

// The type is checked as well as the list, so a delete never gets a returning clause. A null list
// and an empty one count the same. Footer and tail both depend on this test and must keep doing
// so, since "returning" and "into" belong together.
bool TSQLBuilder::HasReturnAttributes() const {
  return FSQLType != TSQLType::stDelete && FReturnAttributes && FReturnAttributes->Count() > 0;
}

void TSQLBuilder::BuildSQLHeader() {
  switch (FSQLType) {
    case TSQLType::stInsert:
      // An empty column list is refused by most servers.
      if (FAttributes->Count() == 0) {
        BuildSQLDefaultInsert();
        break;
      }
      FSQLHeader->Append(u"insert into " + QuotedTable() + u" (");
      DialectBuilders::AppendJoined(FSQLHeader, FAttributes->Count(), u", ",
                                    [&](int i) { return QuotedColumn(FAttributes->Items(i)); });
      FSQLHeader->Append(u')');
      break;
    case TSQLType::stUpdate:
      // An update needs at least one attribute, as nothing here replaces an empty set list. New
      // values use pkParam names and the where clause uses pkKey names, so the dialect can tell
      // the two apart when a key column is itself changed.
      FSQLHeader->Append(u"update " + QuotedTable() + u" set ");
      DialectBuilders::AppendJoined(FSQLHeader, FAttributes->Count(), u", ", [&](int i) {
        TMetaAttribute* a = FAttributes->Items(i);
        return QuotedColumn(a) + u" = " + ParamName(a, TParamKind::pkParam);
      });
      break;
    case TSQLType::stDelete:
      FSQLHeader->Append(u"delete from " + QuotedTable());
      break;
  }
}

void TSQLBuilder::BuildSQLBody() {
  if (FSQLType == TSQLType::stInsert) {
    // BuildSQLDefaultInsert wrote the body with the header.
    if (FAttributes->Count() == 0) return;
    FSQLBody->Append(Sys::String(u"values ("));
    DialectBuilders::AppendJoined(FSQLBody, FAttributes->Count(), u", ",
                                  [&](int i) { return ParamName(FAttributes->Items(i), TParamKind::pkParam); });
    FSQLBody->Append(u')');
    return;
  }
  // Update and delete share this where clause. KeyValues must have a value object for each key
  // attribute, in the same order. For keys A and B with B null the text is "where A = <A's key
  // parameter> and B is null", with the names quoted by the dialect.
  FSQLBody->Append(Sys::String(u"where "));
  DialectBuilders::AppendJoined(FSQLBody, FKeyAttributes->Count(), u" and ", [&](int i) {
    TMetaAttribute* a = FKeyAttributes->Items(i);
    return DialectBuilders::HasValueAt(FKeyValues, i) ? QuotedColumn(a) + u" = " + ParamName(a, TParamKind::pkKey)
                                                      : QuotedColumn(a) + u" is null";
  });
}

void TSQLBuilder::BuildSQLFooter() {
  // Footer and tail make one clause between them: for return attributes C and D the footer is
  // "returning C, D" and the tail is "into" followed by their two parameters. Both walk the same
  // list, so the nth column is received by the nth parameter.
  if (!HasReturnAttributes() || FSQLDialect->GetReturningSupport() == TReturningSupport::rsNotSupported) return;
  FSQLFooter->Append(Sys::String(u"returning "));
  DialectBuilders::AppendJoined(FSQLFooter, FReturnAttributes->Count(), u", ",
                                [&](int i) { return QuotedColumn(FReturnAttributes->Items(i)); });
}

void TSQLBuilder::BuildSQLTail() {
  if (!HasReturnAttributes() || FSQLDialect->GetReturningSupport() == TReturningSupport::rsNotSupported) return;
  FSQLTail->Append(Sys::String(u"into "));
  DialectBuilders::AppendJoined(FSQLTail, FReturnAttributes->Count(), u", ",
                                [&](int i) { return ParamName(FReturnAttributes->Items(i), TParamKind::pkReturn); });
}

void TSQLBuilder::BuildSQLDefaultInsert() {
  // Writes both header and body, giving "insert into T default values". BuildSQLBody has to skip
  // an insert without attributes for this reason, or the text would get a second values part.
  FSQLHeader->Append(u"insert into " + QuotedTable());
  FSQLBody->Append(Sys::String(u"default values"));
}

Sys::String TSQLBuilder::GetSQLText() {
  // The separating spaces are written even around empty parts, so a delete ends in two spaces.
  // Code that compares or extends the text must allow for them.
  return FSQLHeader->ToString() + u" " + FSQLBody->ToString() + u" " + FSQLFooter->ToString() + u" " +
         FSQLTail->ToString();
}

// -------------------------------------------------- TSQLDialect: write statements

template <class F>
Sys::String TSQLDialect::BuildWith(F&& Build) const {
  // The builder's class comes from GetSQLBuilderClass, so a dialect can supply its own builder
  // without changing the statement methods. The text is taken out before the builder is freed, and
  // the catch frees it when building fails.
  TSQLBuilder* builder = GetSQLBuilderClass()->Create(this);
  try {
    Sys::String text = Build(builder);
    builder->Free();
    return text;
  } catch (...) {
    builder->Free();
    throw;
  }
}

Sys::Ref<ISQLStatement> TSQLDialect::GetInsertStatement(TMappedMetaType* MetaType, const TMetaAttributeList* Attributes,
                                                        const TFRValues* Values,
                                                        const TMetaAttributeList* ReturnAttributes,
                                                        TMetaAttributeList*) const {
  const Sys::String text =
      BuildWith([&](TSQLBuilder* b) { return b->BuildInsertSQL(MetaType, Attributes, ReturnAttributes); });
  Sys::Ref<ISQLStatement> statement(Sys::Make<TSQLStatement>(text));
  // Parameters are loaded in the order their names appear in the text: first the inserted values,
  // then the output parameters of the into clause. The output ones are added only for
  // rsParameters, although the builder writes the clause for any support other than
  // rsNotSupported.
  statement->Params()->LoadFrom(Attributes, Values, TParamKind::pkParam);
  if (ReturnAttributes && GetReturningSupport() == TReturningSupport::rsParameters)
    statement->Params()->AddFrom(ReturnAttributes, TParamKind::pkReturn, Data::TParamType::ptOutput);
  return statement;
}

Sys::Ref<ISQLStatement> TSQLDialect::GetUpdateStatement(TMappedMetaType* MetaType, const TMetaAttributeList* Attributes,
                                                        const TFRValues* Values,
                                                        const TMetaAttributeList* KeyAttributes,
                                                        const TFRValues* KeyValues,
                                                        const TMetaAttributeList* ReturnAttributes) const {
  const Sys::String text = BuildWith([&](TSQLBuilder* b) {
    return b->BuildUpdateSQL(MetaType, Attributes, ReturnAttributes, KeyAttributes, KeyValues);
  });
  Sys::Ref<ISQLStatement> statement(Sys::Make<TSQLStatement>(text));
  TFRParams* params = statement->Params();
  // The order again follows the text: set values, then keys, then returned values. LoadFrom has to
  // come first, with the AddFrom calls adding the later groups behind it.
  params->LoadFrom(Attributes, Values, TParamKind::pkParam);
  // A key written as "is null" still has its parameter.
  params->AddFrom(KeyAttributes, KeyValues, TParamKind::pkKey, Data::TParamType::ptInput);
  if (ReturnAttributes && GetReturningSupport() == TReturningSupport::rsParameters)
    params->AddFrom(ReturnAttributes, TParamKind::pkReturn, Data::TParamType::ptOutput);
  return statement;
}

Sys::Ref<ISQLStatement> TSQLDialect::GetInsertReadBackStatement(TMappedMetaType*, const TMetaAttributeList*,
                                                                const TFRValues*, const TMetaAttributeList*,
                                                                const TMetaAttributeList*) const {
  // Null whatever the arguments, so a caller must test the reference before using it.
  return nullptr;
}

Sys::Ref<ISQLStatement> TSQLDialect::GetUpdateReadBackStatement(TMappedMetaType*, const TMetaAttributeList*,
                                                                const TFRValues*, const TMetaAttributeList*,
                                                                const TFRValues*, const TMetaAttributeList*) const {
  return nullptr;
}

Sys::Ref<ISQLStatement> TSQLDialect::GetDeleteStatement(TMappedMetaType* MetaType,
                                                        const TMetaAttributeList* KeyAttributes,
                                                        const TFRValues* KeyValues) const {
  const Sys::String text =
      BuildWith([&](TSQLBuilder* b) { return b->BuildDeleteSQL(MetaType, KeyAttributes, KeyValues); });
  Sys::Ref<ISQLStatement> statement(Sys::Make<TSQLStatement>(text));
  statement->Params()->LoadFrom(KeyAttributes, KeyValues, TParamKind::pkKey);
  return statement;
}

// ------------------------------------------------------ TSQLDialect: selects

Sys::TStringList* TSQLDialect::GetSQLSelectList(TMappedMetaType* MetaType) const {
  // The caller owns the returned list and frees it, as SelectStatement does; on an exception it is
  // freed here. Each string is a complete select item such as T.C as A, with the dialect's
  // quoting, and the attached object is the attribute it was made from.
  auto* list = new Sys::TStringList();
  try {
    auto add = [&](const Sys::String& table, const Sys::String& column, const Sys::String& alias,
                   TMetaAttribute* attribute) {
      list->AddObject(GetSQLQuotedName(table) + u"." + GetSQLQuotedName(column) + u" as " + GetSQLQuotedName(alias),
                      attribute);
    };
    // Remembers the columns already in the list. Only the attributes of derived types are checked
    // against it: the type's own attributes are all added, even when two of them map the same
    // column.
    std::unordered_set<const TMetaColumn*> selected;
    // A column of a hierarchy's table whose attributes share a name with
    // those of another column is carried under the name its family gives
    // it (the cursor reads it there), so that each column has a field of
    // its own.
    auto addAttribute = [&](TMetaAttribute* attribute) {
      TMetaColumn* column = DialectBuilders::ColumnOf(attribute);
      selected.insert(column);
      Sys::String alias = DialectBuilders::CheckedCast<TMappedAttribute>(attribute)->FamilyFieldName();
      if (alias.IsEmpty()) alias = attribute->Name();
      add(column->MetaTable()->Name(), column->Name(), alias, attribute);
    };
    TMetaAttributeList* attributes = MetaType->MetaAttributes();
    // The type's own attributes go in before those of derived types, so a column that both map
    // keeps the alias the type itself gives it.
    for (int i = 0; i < attributes->Count(); ++i) addAttribute(attributes->Items(i));

    TMetaTypeInheritance* inheritance = MetaType->Inheritance();
    if (inheritance) {
      // Types of one table that map the same column find it under the one
      // name it is selected under (the first attribute's, or its family's
      // name; TFRCursor reads it there for each of them); a second item of
      // that name would make the rows refuse it as a duplicate field.
      TMappedMetaTypeList* derived = inheritance->AllDerivedMetaTypes();
      // A derived attribute is skipped when it inherits its column or when its column is already
      // selected. If Cat and Dog both map column Name of one table, the first of them in the list
      // adds it and the second adds nothing.
      for (int d = 0; d < derived->Count(); ++d) {
        TMetaAttributeList* own = derived->Items(d)->MetaAttributes();
        for (int i = 0; i < own->Count(); ++i)
          if (!own->Items(i)->InheritsColumn() && !selected.count(DialectBuilders::ColumnOf(own->Items(i))))
            addAttribute(own->Items(i));
      }
      // The cursor finds the derived rows' link columns by these aliases.
      for (int d = 0; d < derived->Count(); ++d) {
        TMappedMetaType* type = derived->Items(d);
        // Types that are not table-per-type, or have no base, are passed over before TPTOf is
        // called: its cast would raise for another kind of inheritance, and the loop needs a child
        // link to read.
        TMetaTypeInheritance* typeInheritance = type->Inheritance();
        if (!typeInheritance || typeInheritance->Kind() != TInheritanceKind::ikTablePerType ||
            !typeInheritance->BaseMetaType())
          continue;
        TMetaAttributeList* links = DialectBuilders::TPTOf(type)->ChildLink()->MetaAttributes();
        for (int i = 0; i < links->Count(); ++i) {
          TMetaAttribute* link = links->Items(i);
          add(type->MetaTable()->Name(), link->MappedName(), u"link__" + link->Alias(), link);
        }
      }
    }
  } catch (...) {
    delete list;
    throw;
  }
  return list;
}

Sys::String TSQLDialect::GetSQLSelectClause(TMappedMetaType*, const Sys::TStrings* Fields) const {
  // A null list selects every column. An empty list is not treated as null: it would leave "select
  // " with nothing after it, so a list that is passed should have items.
  if (!Fields) return u"select *";
  WideStringBuilder text(0);
  text.Append(Sys::String(u"select "));
  DialectBuilders::AppendJoined(&text, Fields->Count(), u", ", [&](int i) { return Fields->Strings(i); });
  return text.ToString();
}

namespace Detail::SQLDialectBuilders {

// The left joins from Current's table to each type derived from it, depth
// first.
void AppendDerivedJoins(const TSQLDialect& Dialect, WideStringBuilder& Text, TMappedMetaType* Current) {
  // For Animal with derived Dog, and Puppy derived from Dog, all keyed by Id, this adds "left join
  // Dog on Animal.Id = Dog.Id left join Puppy on Dog.Id = Puppy.Id". A type is joined before the
  // recursion goes below it, because the deeper joins refer to its table. The joins are left joins
  // so that an Animal that is no Dog keeps its row.
  TMappedMetaTypeList* derived = Current->Inheritance()->DerivedMetaTypes();
  for (int d = 0; d < derived->Count(); ++d) {
    TMappedMetaType* type = derived->Items(d);
    TMetaTypeInheritanceTPT* inheritance = TPTOf(type);
    const Sys::String table = Dialect.GetSQLQuotedName(type->MetaTable()->Name());
    Text.Append(u" left join " + table + u" on " + Dialect.GetSQLQuotedName(Current->MetaTable()->Name()) + u"." +
                Dialect.GetSQLQuotedName(FirstAttribute(inheritance->ParentLink())->MappedName()) + u" = " + table +
                u"." + Dialect.GetSQLQuotedName(FirstAttribute(inheritance->ChildLink())->MappedName()));
    AppendDerivedJoins(Dialect, Text, type);
  }
}

}  // namespace Detail::SQLDialectBuilders

Sys::String TSQLDialect::GetSQLFromClause(TMappedMetaType* MetaType) const {
  WideStringBuilder text(0);
  text.Append(u" from " + GetSQLQuotedName(MetaType->MetaTable()->Name()));
  if (!DialectBuilders::IsTablePerType(MetaType)) return text.ToString();
  // Only the first attribute of a link takes part: table-per-type keys are
  // single-column.
  for (TMappedMetaType* type = MetaType; type->Inheritance()->BaseMetaType();) {
    // Climbs from the type to the root with inner joins, since a row of a derived type also has a
    // row in each base table. For Puppy this gives "from Puppy join Dog on Puppy.Id = Dog.Id join
    // Animal on Dog.Id = Animal.Id". The loop reads Inheritance() of each base it reaches, so
    // every type up to the root must have one.
    TMetaTypeInheritanceTPT* inheritance = DialectBuilders::TPTOf(type);
    TMappedMetaType* base = inheritance->BaseMetaType();
    const Sys::String baseTable = GetSQLQuotedName(base->MetaTable()->Name());
    text.Append(u" join " + baseTable + u" on " + GetSQLQuotedName(type->MetaTable()->Name()) + u"." +
                GetSQLQuotedName(DialectBuilders::FirstAttribute(inheritance->ChildLink())->MappedName()) + u" = " +
                baseTable + u"." +
                GetSQLQuotedName(DialectBuilders::FirstAttribute(inheritance->ParentLink())->MappedName()));
    type = base;
  }
  // Comes after the climb, but depends only on MetaType's own table, which opens the clause. Types
  // beside MetaType, derived from the same base, are not joined.
  DialectBuilders::AppendDerivedJoins(*this, text, MetaType);
  return text.ToString();
}

Sys::String TSQLDialect::GetSQLFieldName(TMappedMetaType* MetaType, TMetaColumn* Column) const {
  const Sys::String name = GetSQLQuotedName(Column->Name());
  // The table name is added only where the FROM clause joins several tables, as key columns there
  // often share one name. It is the column's own table, which for an inherited attribute may be a
  // base table and not MetaType's.
  return DialectBuilders::IsTablePerType(MetaType) ? GetSQLQuotedName(Column->MetaTable()->Name()) + u"." + name : name;
}

Sys::String TSQLDialect::GetSQLSelectField(TMappedMetaType* MetaType, TMetaAttribute* Attribute) const {
  return GetSQLFieldName(MetaType, DialectBuilders::ColumnOf(Attribute)) + u" as " +
         GetSQLQuotedName(Attribute->Name());
}

Sys::String TSQLDialect::GetSQLOrderByClause(TMappedMetaType* MetaType, const TMetaAttributeList* Attributes) const {
  // The empty answer lets callers append the result without a test; otherwise the text starts with
  // its own space.
  if (!Attributes || Attributes->Count() == 0) return {};
  WideStringBuilder text(0);
  text.Append(Sys::String(u" order by "));
  DialectBuilders::AppendJoined(&text, Attributes->Count(), u", ", [&](int i) {
    return GetSQLFieldName(MetaType, DialectBuilders::ColumnOf(Attributes->Items(i)));
  });
  return text.ToString();
}

Sys::String TSQLDialect::GetInheritanceCondition(TMetaTypeInheritance* Inheritance, TFRParams* Params) const {
  // Empty for anything but a table-per-hierarchy type, and Params is then left untouched. Callers
  // use the empty text as the sign that no " and " is needed.
  if (!Inheritance || Inheritance->Kind() != TInheritanceKind::ikTablePerHierarchy) return {};
  auto* own = DialectBuilders::CheckedCast<TMetaTypeInheritanceTPH>(Inheritance);
  TMetaAttribute* discriminator = own->Discriminator();
  // The discriminator values are bound, converted to the discriminator
  // column's type, never written into the text: a text value would read as
  // a name.
  TMetaColumn* column = DialectBuilders::ColumnOf(discriminator);
  // The column's type wins when it is known; a type code of 0 falls back to the attribute's own
  // type.
  const DataTypeCode dataType = column && column->DataType() != 0 ? column->DataType() : discriminator->DataType();
  WideStringBuilder text(0);
  text.Append(GetSQLQuotedName(discriminator->MappedName()) + u" in (");
  TMappedMetaTypeList* derived = Inheritance->AllDerivedMetaTypes();
  // The loop runs one step past the derived count: step 0 is the type itself and step i is derived
  // type i - 1. With two derived types the text is "D in (:disc0,:disc1,:disc2)", if the marker is
  // a colon. The parameters are added in that same order.
  for (int i = 0; i <= derived->Count(); ++i) {
    TMetaAttribute* source =
        i == 0 ? discriminator
               : DialectBuilders::CheckedCast<TMetaTypeInheritanceTPH>(derived->Items(i - 1)->Inheritance())
                     ->Discriminator();
    const Sys::String name = u"disc" + Sys::IntToStr(static_cast<int64_t>(i));
    TFRParam* param = Params->Add();
    param->SetName(name);
    param->SetParamType(Data::TParamType::ptInput);
    param->SetDataType(dataType);
    param->Value()->SetAsString(source->DefaultExpression());
    if (i > 0) text.Append(u',');
    text.Append(GetSQLParameterMarker() + name);
  }
  text.Append(u')');
  return text.ToString();
}

Sys::Ref<ISQLStatement> TSQLDialect::SelectStatement(TMappedMetaType* MetaType, const Sys::String& Condition,
                                                     bool KeyOrder) const {
  Sys::TStringList* selectList = GetSQLSelectList(MetaType);
  Sys::String text;
  try {
    // The list is only needed while the clause is being made, so it is freed on both paths before
    // the statement exists.
    text = GetSQLSelectClause(MetaType, selectList) + GetSQLFromClause(MetaType);
  } catch (...) {
    delete selectList;
    throw;
  }
  delete selectList;
  // Condition comes without the word where, and an empty one leaves the clause out. A type without
  // a key is read unordered even when KeyOrder is set. No parameters are bound here: each caller
  // fills them in after this returns.
  if (Condition.Length() > 0) text += u" where " + Condition;
  if (KeyOrder && MetaType->MetaKey()) text += GetSQLOrderByClause(MetaType, MetaType->MetaKey()->MetaAttributes());
  Sys::Ref<ISQLStatement> statement(Sys::Make<TSQLStatement>(text));
  statement->SetMetaType(MetaType);
  return statement;
}

Sys::Ref<ISQLStatement> TSQLDialect::GetConditionStatement(TMappedMetaType* MetaType,
                                                           const TMetaAttributeList* Attributes,
                                                           const TFRValues* Values, bool KeyOrder) const {
  DialectBuilders::TScratchParams discriminators;
  WideStringBuilder condition(0);
  condition.Append(GetInheritanceCondition(MetaType->Inheritance(), discriminators.P));
  for (int i = 0; i < Attributes->Count(); ++i) {
    TMetaAttribute* attribute = Attributes->Items(i);
    // The length of the text so far decides about the " and ", which covers both a preceding
    // discriminator condition and a preceding attribute. With no attributes and no hierarchy the
    // condition stays empty and the whole type is selected.
    if (condition.Length() > 0) condition.Append(Sys::String(u" and "));
    // The table is that of the attribute's root declaration; the column is
    // the attribute's own.
    TMetaAttribute* root = attribute;
    while (root->BaseAttribute()) root = root->BaseAttribute();
    condition.Append(GetSQLQuotedName(root->MetaType()->MetaTable()->Name()) + u"." +
                     GetSQLQuotedName(attribute->MappedName()));
    condition.Append(DialectBuilders::HasValueAt(Values, i) ? u" = " + GetSQLParamName(attribute, TParamKind::pkParam)
                                                            : Sys::String(u" is null"));
  }
  Sys::Ref<ISQLStatement> statement = SelectStatement(MetaType, condition.ToString(), KeyOrder);
  // One parameter per attribute, also for those written as " is null".
  statement->Params()->LoadFrom(Attributes, Values, TParamKind::pkParam);
  // Must follow LoadFrom: the copies are inserted in front of what is already there, and the
  // discriminator condition stands first in the text.
  DialectBuilders::PrependCopies(statement->Params(), discriminators.P);
  return statement;
}

Sys::Ref<ISQLStatement> TSQLDialect::GetKeysStatement(TMappedMetaType* MetaType, const TMetaAttributeList* Attributes,
                                                      std::span<const TFRValues* const> Keys) const {
  // An empty Keys would give an empty condition list, which is not valid SQL. Callers with more
  // keys than GetSQLMaxKeysPerStatement allows split them over several statements.
  SYS_ASSERT(!Keys.empty() && static_cast<int>(Keys.size()) <= GetSQLMaxKeysPerStatement(Attributes->Count()));
  DialectBuilders::TScratchParams discriminators;
  DialectBuilders::TScratchParams keys;
  const Sys::String inheritance = GetInheritanceCondition(MetaType->Inheritance(), discriminators.P);
  // Each key attribute's column, on the table of its root declaration.
  std::vector<Sys::String> columns;
  for (int i = 0; i < Attributes->Count(); ++i) {
    TMetaAttribute* root = Attributes->Items(i);
    while (root->BaseAttribute()) root = root->BaseAttribute();
    columns.push_back(GetSQLQuotedName(root->MetaType()->MetaTable()->Name()) + u"." +
                      GetSQLQuotedName(Attributes->Items(i)->MappedName()));
  }
  const auto bind = [&](int Attribute, const TFRValues* Values) {
    // The same attribute is bound once per key, so its name alone would repeat within the
    // statement. The parameter is renamed by its place in the list: the first bound is k0, the
    // next k1. The call both adds the parameter and returns its text, so it must run exactly once
    // for each place in the condition.
    TFRParam* param = keys.P->AddFrom(Attributes->Items(Attribute), Values->GetValue(Attribute), TParamKind::pkParam,
                                      Data::TParamType::ptInput);
    param->SetName(u"k" + Sys::IntToStr(static_cast<int64_t>(keys.P->Count() - 1)));
    return GetSQLParameterMarker() + param->Name();
  };
  WideStringBuilder condition(0);
  bool single = Attributes->Count() == 1;
  // One null key is enough to give up the short form, because "in" never matches a null. Keys 5, 7
  // and 9 give "T.Id in (:k0,:k1,:k2)", with a colon as marker.
  for (const TFRValues* values : Keys) single = single && DialectBuilders::HasValueAt(values, 0);
  if (single) {
    condition.Append(columns[0] + u" in (");
    for (size_t k = 0; k < Keys.size(); ++k) {
      if (k > 0) condition.Append(u',');
      condition.Append(bind(0, Keys[k]));
    }
    condition.Append(u')');
  } else {
    // The outer parentheses hold the "or" terms together, since "and" binds more tightly and the
    // discriminator condition may be put in front. Keys (1, 2) and (3, null) on A and B give "((A
    // = :k0 and B = :k1) or (A = :k2 and B is null))", each column carrying its table.
    condition.Append(u'(');
    for (size_t k = 0; k < Keys.size(); ++k) {
      if (k > 0) condition.Append(Sys::String(u" or "));
      condition.Append(u'(');
      for (int i = 0; i < Attributes->Count(); ++i) {
        if (i > 0) condition.Append(Sys::String(u" and "));
        condition.Append(columns[static_cast<size_t>(i)]);
        // A null value binds nothing, unlike in GetConditionStatement, so the k numbers run on
        // without gaps and the parameter list matches the text one for one.
        condition.Append(DialectBuilders::HasValueAt(Keys[k], i) ? u" = " + bind(i, Keys[k])
                                                                  : Sys::String(u" is null"));
      }
      condition.Append(u')');
    }
    condition.Append(u')');
  }
  const Sys::String text =
      inheritance.Length() > 0 ? inheritance + u" and " + condition.ToString() : condition.ToString();
  // No key order is asked for, so the rows may arrive in another order than Keys, and a key
  // without a row is simply absent. Callers have to match rows to keys by value.
  Sys::Ref<ISQLStatement> statement = SelectStatement(MetaType, text, false);
  statement->Params()->Assign(keys.P);
  DialectBuilders::PrependCopies(statement->Params(), discriminators.P);
  return statement;
}

int TSQLDialect::GetSQLMaxKeysPerStatement(int KeyAttributeCount) const {
  // Bounded: a longer text costs the server more to parse than the
  // statements it saves, and one of 1000 keys is within every engine's
  // limit on a list of values.
  constexpr int MostKeys = 1000;
  // The discriminator values of a hierarchy are bound too.
  constexpr int Discriminators = 50;
  // With 2100 parameters allowed, a three-part key gives 2050 / 3 = 683 keys, while a single key
  // gives 2050 and is cut to 1000. The lower bound of 1 keeps the answer usable for a dialect that
  // allows fewer than 50, and the max avoids a division by zero when there are no key attributes.
  const int keys = (GetSQLMaxParameters() - Discriminators) / std::max(KeyAttributeCount, 1);
  return std::clamp(keys, 1, MostKeys);
}

Sys::Ref<ISQLStatement> TSQLDialect::GetConditionStatement(TMappedMetaType* MetaType, const Sys::String& Condition,
                                                           bool KeyOrder) const {
  DialectBuilders::TScratchParams discriminators;
  Sys::String condition = GetInheritanceCondition(MetaType->Inheritance(), discriminators.P);
  if (condition.Length() == 0)
    condition = Condition;
  else if (Condition.Length() > 0)
    condition += u" and " + Condition;
  Sys::Ref<ISQLStatement> statement = SelectStatement(MetaType, condition, KeyOrder);
  // Only the discriminator values are bound here. Parameters that Condition itself names are left
  // to the caller, who adds them behind these to keep the order of the text.
  DialectBuilders::PrependCopies(statement->Params(), discriminators.P);
  return statement;
}

Sys::Ref<ISQLStatement> TSQLDialect::GetMetaTypeStatement(TMappedMetaType* MetaType, bool KeyOrder) const {
  Sys::Ref<ISQLStatement> statement = GetConditionStatement(MetaType, Sys::String(), KeyOrder);
  // The mark belongs to TSQLStatement and not to the interface, hence the cast; a statement of
  // another class is returned unmarked. The empty condition passed above leaves at most the
  // discriminator condition, so every row of the type is read.
  if (auto* own = dynamic_cast<TSQLStatement*>(statement.Get())) own->SetReadsWholeType(true);
  return statement;
}

// ------------------------------------------------ TSQLDialect: generator texts

Sys::Ref<ISQLStatement> TSQLDialect::GetSQLMaxFieldValue(TMappedMetaType* MetaType, TMetaAttribute* Attribute) const {
  // The column carries its table name because GetSQLFromClause may join several tables. No
  // discriminator condition is added: where a hierarchy shares one table, the maximum covers the
  // rows of all its types.
  const Sys::String text = u"select max(" + GetSQLQuotedName(MetaType->MetaTable()->Name()) + u"." +
                           GetSQLQuotedName(Attribute->MappedName()) + u")" + GetSQLFromClause(MetaType);
  return Sys::Ref<ISQLStatement>(Sys::Make<TSQLStatement>(text));
}

Sys::String TSQLDialect::GetSQLMaxFieldValue(const Sys::String& Table, const Sys::String& Column,
                                             const Sys::String& KeyField, const Sys::String& KeyFieldValue) const {
  // KeyFieldValue goes into the text as it stands, so it must already be SQL, such as a literal or
  // a parameter. An empty KeyField takes the maximum over the whole table. When no row matches,
  // max still answers one row, holding null.
  Sys::String text = u"select max(" + GetSQLQuotedName(Column) + u")" + u" from " + GetSQLQuotedName(Table);
  if (KeyField.Length() > 0) text += u" where " + GetSQLQuotedName(KeyField) + u" = " + KeyFieldValue;
  return text;
}

Sys::String TSQLDialect::GetSQLInsertFieldValue(const Sys::String& Table, const Sys::String& Column,
                                                const Sys::String& ColumnValue, const Sys::String& KeyField,
                                                const Sys::String& KeyFieldValue) const {
  // One flag governs both the column and its value, so the two lists keep the same length: "insert
  // into G(V, K) values (1, 'X')" with a key and "insert into G(V) values (1)" without. Both
  // values are written as SQL text, unquoted.
  const bool keyed = KeyField.Length() > 0;
  Sys::String text = u"insert into " + GetSQLQuotedName(Table) + u"(" + GetSQLQuotedName(Column);
  if (keyed) text += u", " + GetSQLQuotedName(KeyField);
  text += u") values (" + ColumnValue;
  if (keyed) text += u", " + KeyFieldValue;
  return text + u")";
}

Sys::String TSQLDialect::GetSQLUpdateFieldValue(const Sys::String& Table, const Sys::String& Column,
                                                const Sys::String& ColumnValue, const Sys::String& KeyField,
                                                const Sys::String& KeyFieldValue) const {
  Sys::String text = u"update " + GetSQLQuotedName(Table) + u" set " + GetSQLQuotedName(Column) + u" = " + ColumnValue;
  // Without a KeyField there is no where clause and every row of the table is updated, which suits
  // a counter table of a single row.
  if (KeyField.Length() > 0) text += u" where " + GetSQLQuotedName(KeyField) + u" = " + KeyFieldValue;
  return text;
}

Sys::String TSQLDialect::GetSQLDrawnFieldValue(const Sys::String& Table, const Sys::String& Column,
                                               const Sys::String& KeyField, const Sys::String& KeyFieldValue) const {
  // The same text as the maximum query, so a change to that method changes this one too.
  return GetSQLMaxFieldValue(Table, Column, KeyField, KeyFieldValue);
}

// False for any exception: this class recognises no server's error, and so reports neither a
// conflict here nor a deadlock below.
bool TSQLDialect::IsUpdateConflict(const Sys::Exception&) const { return false; }

bool TSQLDialect::IsDeadlock(const Sys::Exception&) const { return false; }

}  // namespace Ferrin
