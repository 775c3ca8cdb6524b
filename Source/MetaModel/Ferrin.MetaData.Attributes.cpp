// Meta attributes: the scalar members of meta types with their storage
// sizes and updaters, the mapped and unmapped kinds, the attribute lists,
// complex attributes and the attribute validator.
#include "Ferrin.Common.Functions.h"
#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.ValueUpdater.h"
#include "Sys.DateUtils.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.Numbers.h"
#include "Sys.Strings.h"
#include "Sys.Variants.h"

#include <utility>
#include <vector>

namespace Ferrin {

namespace {

// The default for FNullableType when the constructor's arguments leave it open. Either model
// option is enough, whatever the attribute's own data type; a null type or a type without a model
// gives false.
bool ModelAllowsNullable(const TMetaType* AMetaType) {
  const TMetaModel* m = AMetaType ? AMetaType->Model() : nullptr;
  return m && (m->AllowNullableString() || m->AllowNullableBytes());
}

// The first generator of Attribute's own mapped type that makes its values.
TMetaKeyGenerator* OwnGenerator(const TMetaAttribute* Attribute) {
  // Matches by attribute identity, not by name, so an inherited attribute, being another object,
  // does not find its base's generator here. A type that is not mapped has none.
  const auto* t = Sys::ClassAs<const TMappedMetaType>(Attribute->MetaType());
  if (!t || !t->KeyGenerators()) return nullptr;
  for (int i = 0; i < t->KeyGenerators()->Count(); ++i)
    if (t->KeyGenerators()->Items(i)->MetaAttribute() == Attribute) return t->KeyGenerators()->Items(i);
  return nullptr;
}

}  // namespace

// ------------------------------------------------------------- TMetaAttribute

TMetaAttribute::TMetaAttribute(TMetaType* AMetaType, TMetaAttribute* ABaseAttribute, const Sys::String& AName,
                               DataTypeCode ADataType, const TMetaAttributeArgs& AArgs)
    : TMetaDataMember(AMetaType, AName, TMemberKind::mkScalar),
      FDataType(ADataType),
      FCanBeNull(AArgs.CanBeNull),
      FLength(AArgs.Length),
      FScale(AArgs.Scale),
      FReadOnly(AArgs.ReadOnly),
      FBaseAttribute(ABaseAttribute),
      FNullableType(AArgs.NullableType.value_or(ModelAllowsNullable(AMetaType))),
      FIsUnique(AArgs.Unique),
      FServerDataType(AArgs.ServerDataType),
      FDefaultExpression(AArgs.DefaultValue) {
  // A code outside the table has no size; the updater lookup below refuses
  // it with "Unsupported data type".
  if (ADataType < DataTypes::Count)
    FDataSize = FCanBeNull ? DataTypeInfos[ADataType].NullableSize : DataTypeInfos[ADataType].Size;
  // Must follow the member initializers, since the updater is chosen by the final data type,
  // nullability and nullable-record setting together.
  FValueUpdater = TValueUpdater::GetUpdater(FDataType, FCanBeNull, FNullableType);
}

// Finds the base attribute by name, so the meta type's inheritance has to be set before its
// attributes are constructed; otherwise the new attribute gets no base.
TMetaAttribute::TMetaAttribute(TMetaType* AMetaType, const Sys::String& AName, DataTypeCode ADataType,
                               const TMetaAttributeArgs& AArgs)
    : TMetaAttribute(AMetaType, InheritedAttribute(AMetaType, AName), AName, ADataType, AArgs) {}

// Runs before any member of the new attribute is set, so it works from its arguments alone. It
// asks only the direct base type; higher levels are reached by following BaseAttribute from one
// attribute to the next.
TMetaAttribute* TMetaAttribute::InheritedAttribute(TMetaType* AMetaType, const Sys::String& AName) {
  const auto* t = dynamic_cast<const TMappedMetaType*>(AMetaType);
  if (!t || !t->Inheritance() || !t->Inheritance()->BaseMetaType()) return nullptr;
  return t->Inheritance()->BaseMetaType()->MetaAttributes()->Find(AName);
}

// The check stands before every change, so a refused attribute is never entered in the type's
// list. An attribute of size 0 passes even when entities are alive.
void TMetaAttribute::Initialize() {
  // A live entity's record has no place for the new value: its wrapper
  // would read another attribute's bytes or past the record's end.
  if (FDataSize > 0 && FMetaType && FMetaType->HasEntities())
    throw EMetaDataException(nullptr, Sys::Format(MetaDataMsg::SAttributeOfLiveType, FMetaType->Name(), Name()));
  inherited::Initialize();
  FMetaType->MetaAttributes()->Add(this);
  // Comes after the list has changed. Were the version moved first, a KeyGenerator call in between
  // could search the old model and keep its answer under the new version.
  TMetaKeyGeneratorList::ShapeChanged();
}

// Moves the shape version too, so the answers that KeyGenerator has kept are searched again after
// a new default.
void TMetaAttribute::SetDefaultExpression(const Sys::String& Value) {
  FDefaultExpression = Value;
  TMetaKeyGeneratorList::ShapeChanged();
}

TMetaAttribute::~TMetaAttribute() {
  // The type may have no list any more, and an attribute that was constructed but never
  // initialized is not in it; in both cases there is nothing to undo. The numbering is reset while
  // this attribute is still listed, and the version moves once it is gone.
  if (TMetaAttributeList* attrs = FMetaType ? FMetaType->MetaAttributes() : nullptr) {
    if (attrs->IndexOfObject(this) >= 0) {
      if (FIndex != -1) Detail::TMetaIndex::Reset<TMetaAttribute>(*attrs);
      attrs->Remove(this);
      TMetaKeyGeneratorList::ShapeChanged();
    }
  }
}

int TMetaAttribute::NumberIndex() { return Detail::TMetaIndex::Of(this, *FMetaType->MetaAttributes()); }

// Compares the storage description only: name, nullability, uniqueness, default and owning type
// play no part. For a mapped attribute the mapped name is the column's once that is resolved, so
// the answer can change with ResolveMetaColumn. Null is unequal.
bool TMetaAttribute::EqualTo(const TMetaAttribute* Attribute) const {
  return Attribute && FDataType == Attribute->DataType() && MappedName() == Attribute->MappedName() &&
         FLength == Attribute->Lenght() && FScale == Attribute->Scale();
}

// Looks for this very object in the key of its own type; a base attribute's place in the base
// type's key does not count.
bool TMetaAttribute::FindIsPrimaryKey() {
  const auto* t = Sys::ClassAs<const TMappedMetaType>(FMetaType);
  return t && t->MetaKey() && t->MetaKey()->MetaAttributes()->IndexOfObject(this) >= 0;
}

TMetaKeyGenerator* TMetaAttribute::KeyGenerator() const {
  // The version is read before the search: a change meanwhile leaves the
  // answer marked older, so it is searched again.
  const uint64_t shape = TMetaKeyGeneratorList::ShapeVersion();
  // The version, not the pointer, tells a hit, so "no generator" is remembered as well. The
  // acquire here pairs with the release store below: a thread that sees the current version also
  // sees the pointer stored before it. Threads that miss together each search and store their own
  // result, without a lock.
  if (FKeyGeneratorShape.load(std::memory_order_acquire) == shape)
    return FKeyGenerator.load(std::memory_order_relaxed);
  TMetaKeyGenerator* found = FindKeyGenerator();
  FKeyGenerator.store(found, std::memory_order_relaxed);
  FKeyGeneratorShape.store(shape, std::memory_order_release);
  return found;
}

TMetaKeyGenerator* TMetaAttribute::FindKeyGenerator() const {
  const auto* t = Sys::ClassAs<const TMappedMetaType>(FMetaType);
  if (!t) return nullptr;
  // In a table-per-type family an attribute with a base never answers with a generator of its own
  // type, only with one from its bases. In other cases, a table per hierarchy included, only its
  // own type is asked.
  if (t->Inheritance() && t->Inheritance()->Kind() == TInheritanceKind::ikTablePerType && FBaseAttribute) {
    // The generator sits with the topmost base attribute that has one, as
    // long as every level in between has one too.
    TMetaKeyGenerator* found = nullptr;
    // With levels A (root), B and C, the attribute of C asks B, then A: if both have a generator,
    // A's is returned. If B has none, the walk ends at once with null, even when A has one.
    for (const TMetaAttribute* a = FBaseAttribute; a; a = a->BaseAttribute()) {
      TMetaKeyGenerator* g = OwnGenerator(a);
      if (!g) break;
      found = g;
    }
    return found;
  }
  return OwnGenerator(this);
}

// Converts the default expression's text to the attribute's type. Text that does not parse, an
// expression such as a function call among it, raises no error but gives the type's zero: false, 0
// or the zero date.
Sys::Variant TMetaAttribute::DefaultValue() const {
  const Sys::String& s = FDefaultExpression;
  switch (FDataType) {
    case DataTypes::Boolean: {
      bool b = false;
      return Sys::Variant(Sys::TryStrToBool(s, b) && b);
    }
    case DataTypes::Byte:
    case DataTypes::Word:
    case DataTypes::LongWord:
    case DataTypes::UInt64:
    case DataTypes::ShortInt:
    case DataTypes::SmallInt:
    case DataTypes::Integer:
    case DataTypes::Int64:
      return Sys::Variant(static_cast<long long>(Sys::StrToInt64Def(s, 0)));
    case DataTypes::Single:
    case DataTypes::Double:
    case DataTypes::Extended:
    case DataTypes::BCD: {
      double d = 0;
      // Set again on failure, so the answer does not depend on what a failed parse leaves in the
      // variable. The currency and date cases do the same.
      if (!Sys::TryStrToFloat(s, d)) d = 0;
      return Sys::Variant(d);
    }
    case DataTypes::Currency: {
      Sys::Currency c{};
      if (!Sys::TryStrToCurr(s, c)) c = Sys::Currency{};
      return Sys::Variant(c);
    }
    case DataTypes::Date: {
      Sys::TDateTime d{};
      if (!Sys::TryStrToDate(s, d)) d = Sys::TDateTime{};
      return Sys::Variant(Sys::TDate(d));
    }
    case DataTypes::Time: {
      Sys::TDateTime d{};
      if (!Sys::TryStrToTime(s, d)) d = Sys::TDateTime{};
      return Sys::Variant(Sys::TTime(d));
    }
    case DataTypes::DateTime:
    case DataTypes::TimeStamp: {
      Sys::TDateTime d{};
      if (!Sys::TryStrToDateTime(s, d)) d = Sys::TDateTime{};
      return Sys::Variant(d);
    }
    // Types without a case of their own get the text unconverted.
    default:
      return Sys::Variant(s);
  }
}

// Hashes the type name, two underscores and the mapped name (Order and ID give "Order__ID") into
// eight hex digits, zero-padded. The first call fixes the result: a column resolved later, which
// may change the mapped name, no longer alters it. Different texts can share a hash, so uniqueness
// is not guaranteed.
const Sys::String& TMetaAttribute::Alias() {
  std::call_once(FAliasOnce, [this] {
    const Sys::String text = FMetaType->Name() + u"__" + MappedName();
    FAlias = Sys::IntToHex(static_cast<uint32_t>(HashUnicodeString(text, 0)), 8);
  });
  return FAlias;
}

// Whether the attribute adds no column of its own to the family's select; SelectedAttributes
// leaves out those for which this is true.
bool TMetaAttribute::InheritsColumn() const {
  if (!FBaseAttribute) return false;
  auto* own = Sys::ClassAs<const TMappedAttribute>(this);
  auto* base = Sys::ClassAs<TMappedAttribute>(FBaseAttribute);
  // While either side is unmapped or has no column yet, the attribute counts as inherited.
  if (!own || !base || !own->MetaColumn() || !base->MetaColumn()) return true;
  // False only for two different columns of one table. With a base on Persons.Name, an attribute
  // on Persons.Title has its own column, while one on Students.Name inherits, because its table is
  // another.
  return own->MetaColumn() == base->MetaColumn() || own->MetaColumn()->MetaTable() != base->MetaColumn()->MetaTable();
}

// ----------------------------------------------------------- TMappedAttribute

TMappedAttribute::TMappedAttribute(TMetaType* AMetaType, TMetaAttribute* ABaseAttribute, const Sys::String& AName,
                                   DataTypeCode ADataType, const TMetaAttributeArgs& AArgs)
    : TMetaAttribute(AMetaType, ABaseAttribute, AName, ADataType, AArgs), FMappedName(AArgs.MappedName) {}

TMappedAttribute::TMappedAttribute(TMetaType* AMetaType, const Sys::String& AName, DataTypeCode ADataType,
                                   const TMetaAttributeArgs& AArgs)
    : TMetaAttribute(AMetaType, AName, ADataType, AArgs), FMappedName(AArgs.MappedName) {}

// The column's own spelling replaces the declared name once the column is resolved.
// FindByMappedName keeps to the declared name.
Sys::String TMappedAttribute::GetMappedName() const { return FMetaColumn ? FMetaColumn->Name() : FMappedName; }

void TMappedAttribute::ResolveMetaColumn(const Sys::String& AMappedName) {
  if (!BaseAttribute()) {
    FMetaColumn = MetaType()->MetaTable()->MetaColumns()->Get(AMappedName);
    TMetaKeyGeneratorList::ShapeChanged();
    return;
  }
  // Begins with the attribute's own table and climbs through the bases' tables, so the nearest
  // table with that column wins: a derived table's ID is taken before the base table's ID. On
  // failure FMetaColumn stays as it was.
  for (const TMetaAttribute* a = this; a; a = a->BaseAttribute()) {
    SYS_ASSERT(dynamic_cast<const TMappedAttribute*>(a));
    if (TMetaColumn* c = a->MetaType()->MetaTable()->MetaColumns()->Find(AMappedName)) {
      FMetaColumn = c;
      TMetaKeyGeneratorList::ShapeChanged();
      return;
    }
  }
  // A base attribute on a column of this table (a table per hierarchy)
  // means a column of its own was asked for: the one the table lacks.
  auto* base = Sys::ClassAs<TMappedAttribute>(BaseAttribute());
  if (base && base->FMetaColumn && base->FMetaColumn->MetaTable() == MetaType()->MetaTable())
    throw EMetaDataException(
        nullptr, Sys::Format(MetaDataMsg::SOwnColumnRefused, MetaType()->Name(), Name(),
                             MetaType()->MetaTable()->Name() + u"." + AMappedName,
                             base->FMetaColumn->MetaTable()->Name() + u"." + base->FMetaColumn->Name(),
                             Sys::String(MetaDataMsg::SOwnColumnNotInTable)));
  throw EMetaDataException(nullptr, Sys::Format(MetaDataMsg::SNotFoundByName, Sys::String(MetaClassNames::MetaColumn),
                                                Name()));
}

namespace {

// The types of a table-per-hierarchy family in the order its root's select
// lists their attributes: the root, then its derived types in list order.
std::vector<TMappedMetaType*> FamilyTypes(TMappedMetaType* Root) {
  std::vector<TMappedMetaType*> family{Root};
  if (TMetaTypeInheritance* inheritance = Root->Inheritance())
    for (int i = 0; i < inheritance->AllDerivedMetaTypes()->Count(); ++i)
      family.push_back(inheritance->AllDerivedMetaTypes()->Items(i));
  return family;
}

}  // namespace

// Includes this attribute, once it is in its type's list, and also inherited ones on the same
// column, which SelectedAttributes would drop. Outside a table per hierarchy, or without a column,
// the answer is this attribute alone.
TMetaAttributeArray TMappedAttribute::SharedColumnAttributes() {
  auto* type = Sys::ClassAs<TMappedMetaType>(MetaType());
  TMetaTypeInheritance* inheritance = type ? type->Inheritance() : nullptr;
  if (!FMetaColumn || !inheritance || inheritance->Kind() != TInheritanceKind::ikTablePerHierarchy) return {this};
  TMetaAttributeArray result;
  for (TMappedMetaType* t : FamilyTypes(inheritance->RootMetaType())) {
    TMetaAttributeList* attributes = t->MetaAttributes();
    for (int i = 0; i < attributes->Count(); ++i)
      if (auto* a = Sys::ClassAs<TMappedAttribute>(attributes->Items(i)); a && a->FMetaColumn == FMetaColumn)
        result.push_back(a);
  }
  return result;
}

namespace {

// The attributes of Family that a select carries a column for: the mapped
// ones of their own type (not inherited) with a column, in select order.
std::vector<TMappedAttribute*> SelectedAttributes(const std::vector<TMappedMetaType*>& Family) {
  // A column can occur more than once in the result, when sibling types each map an attribute
  // without a base to it. FamilyFieldName therefore skips columns it has already named.
  std::vector<TMappedAttribute*> result;
  for (TMappedMetaType* t : Family) {
    TMetaAttributeList* attributes = t->MetaAttributes();
    for (int i = 0; i < attributes->Count(); ++i) {
      auto* a = Sys::ClassAs<TMappedAttribute>(attributes->Items(i));
      if (a && !a->InheritsColumn() && a->MetaColumn()) result.push_back(a);
    }
  }
  return result;
}

// Whether an attribute of Selected on Column has the name of one on another
// column.
bool ColumnClashes(const std::vector<TMappedAttribute*>& Selected, const TMetaColumn* Column) {
  // Names are compared without regard to case. If Cat.Size is on CatSize and Dog.Size on DogSize,
  // both columns clash; if both attributes share one column, neither does.
  for (const TMappedAttribute* a : Selected) {
    if (a->MetaColumn() != Column) continue;
    for (const TMappedAttribute* b : Selected)
      if (b->MetaColumn() != Column && Sys::SameText(a->Name(), b->Name())) return true;
  }
  return false;
}

}  // namespace

// The field name that tells this attribute's column apart in the family's select, or empty when
// its name is already unambiguous. The name belongs to the column, so attributes sharing a column
// get the same one.
Sys::String TMappedAttribute::FamilyFieldName() {
  auto* type = Sys::ClassAs<TMappedMetaType>(MetaType());
  TMetaTypeInheritance* inheritance = type ? type->Inheritance() : nullptr;
  if (!FMetaColumn || !inheritance || inheritance->Kind() != TInheritanceKind::ikTablePerHierarchy) return {};
  // The naming is worked out from the root on each call, so every attribute of the family replays
  // the same sequence and the results agree.
  const std::vector<TMappedMetaType*> family = FamilyTypes(inheritance->RootMetaType());
  const std::vector<TMappedAttribute*> selected = SelectedAttributes(family);
  if (!ColumnClashes(selected, FMetaColumn)) return {};
  // The clashing columns in select order, each named by its first
  // attribute unless a column before it has that name: then by that name
  // and the first number that names no attribute of the family and no
  // column before it.
  std::vector<std::pair<const TMetaColumn*, Sys::String>> named;
  auto taken = [&](const Sys::String& Name) {
    for (const auto& n : named)
      if (Sys::SameText(n.second, Name)) return true;
    return false;
  };
  // Looks at all attributes of the family, not just the selected ones, so a numbered name cannot
  // collide with an attribute whose column is named later.
  auto attributeName = [&](const Sys::String& Name) {
    for (TMappedMetaType* t : family)
      if (t->MetaAttributes()->Find(Name)) return true;
    return false;
  };
  for (const TMappedAttribute* a : selected) {
    const TMetaColumn* column = a->MetaColumn();
    bool seen = false;
    for (const auto& n : named) seen = seen || n.first == column;
    if (seen || !ColumnClashes(selected, column)) continue;
    Sys::String name = a->Name();
    // With Size on CatSize and then Size on DogSize, the first column is named Size and the second
    // Size1; if the family has an attribute called Size1, the second becomes Size2.
    if (taken(name)) {
      int number = 0;
      do name = a->Name() + Sys::IntToStr(int64_t{++number});
      while (taken(name) || attributeName(name));
    }
    // Later columns cannot change this name, so the walk can stop here.
    if (column == FMetaColumn) return name;
    named.emplace_back(column, name);
  }
  return {};  // not reached: its own column clashes
}

// --------------------------------------------------------- TUnMappedAttribute

TUnMappedAttribute::TUnMappedAttribute(TMetaType* AMetaType, const Sys::String& AName, DataTypeCode ADataType,
                                       const TMetaAttributeArgs& AArgs)
    : TMetaAttribute(AMetaType, AName, ADataType, AArgs), FMappedName(AArgs.MappedName) {}

// ---------------------------------------------------------- attribute lists

TMappedAttribute* TMetaAttributeList::FindByMappedName(const Sys::String& MappedName) const {
  // Compares the declared name, so it also works before columns are resolved. Case is ignored,
  // attributes that are not mapped are skipped, and the first match in list order wins.
  for (int i = 0; i < Count(); ++i)
    if (auto* a = dynamic_cast<TMappedAttribute*>(Items(i)))
      if (Sys::SameText(a->DeclaredMappedName(), MappedName)) return a;
  return nullptr;
}

// For callers that need the attribute to exist: raises an error where FindByMappedName gives null.
TMappedAttribute* TMetaAttributeList::GetByMappedName(const Sys::String& MappedName) const {
  TMappedAttribute* a = FindByMappedName(MappedName);
  if (!a)
    throw EMetaDataException(nullptr, Sys::Format(MetaDataMsg::SNotFoundByMappedName,
                                                  Sys::String(MetaClassNames::MetaAttribute), MappedName));
  return a;
}

// The list only borrows the attributes afterwards, so their owner must outlive its use of them.
// Clear comes first, while the previous ownership setting still applies to the old items. Source
// must be a different list, as this one is emptied before copying.
void TMetaAttributeList::Assign(const TMetaAttributeList* Source) {
  Clear();
  SetNeedFreeItems(false);
  for (const auto& entry : Source->FItems) FItems.push_back(entry);
}

void TMetaAttributeList::Assign(const TMetaAttributeArray& Source) {
  Clear();
  SetNeedFreeItems(false);
  for (TMetaAttribute* a : Source) AddUnchecked(a);
}

// ------------------------------------------------- complex attributes, validator

TComplexMetaAttribute::TComplexMetaAttribute(TComplexMetaType* AMetaType, const Sys::String& AName,
                                             TComplexMetaType* AComplexMetaType)
    : TMetaDataMember(AMetaType, AName, TMemberKind::mkComplexType), FComplexMetaType(AComplexMetaType) {}

// NotGiven marks both bounds as absent, which keeps them distinct from a bound that was given as a
// value.
TMetaAttributeValidator::TMetaAttributeValidator(TMetaAttribute* AMetaAttribute, const Sys::String& AExpressionStr)
    : TMetaAttributeValidator(AMetaAttribute, AExpressionStr, Sys::String(), Sys::Variant(NotGiven),
                              Sys::Variant(NotGiven)) {}

TMetaAttributeValidator::TMetaAttributeValidator(TMetaAttribute* AMetaAttribute, const Sys::String& AExpressionStr,
                                                 const Sys::String& AFormat, const Sys::Variant& AMinValue,
                                                 const Sys::Variant& AMaxValue)
    : FMetaAttribute(AMetaAttribute),
      FExpressionStr(AExpressionStr),
      FFormat(AFormat),
      FMinValue(new Sys::Variant(AMinValue)),
      FMaxValue(new Sys::Variant(AMaxValue)) {}

// The bounds are the validator's own heap copies; the attribute it refers to is not deleted.
TMetaAttributeValidator::~TMetaAttributeValidator() {
  delete FMinValue;
  delete FMaxValue;
}

}  // namespace Ferrin
