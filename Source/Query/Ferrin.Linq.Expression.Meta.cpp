// Meta expressions (paths over the meta model: meta types, attributes,
// references, collections and aggregates over collections) and their
// conversion into expression records: an aggregate by its method name, any
// other step as an entity node over its parent chain with a variable node
// at the root.
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.MetaData.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace MetaExpressionText {
inline constexpr const char16_t* NotMetaExpression =
    u"Expression conversion error\r\nInterface IMetaExpression is not supported";
inline constexpr const char16_t* InvalidMethod = u"Expression conversion error\r\nInvalid method name\r\n%s";
inline constexpr const char16_t* InvalidAttribute = u"Invalid attribute name\r\n%s";
inline constexpr const char16_t* MetaDataNotSupported = u"The MetaData property is not supported";
inline constexpr const char16_t* AssertionFailure = u"Assertion failure";
}  // namespace MetaExpressionText

namespace {

using ET = TExpressionType;

// The kinds of the two-argument methods, by upper-cased name.
struct TMethodKind {
  const char16_t* Name;
  ET Kind;
};
// ConvertMethod compares these names with an already upper-cased method name, so an entry with a
// lower-case letter would never match. "Average", for example, arrives as "AVERAGE" and gives
// etAverage.
constexpr TMethodKind TwoArgumentMethods[] = {
    {u"MAX", ET::etMax},          {u"MIN", ET::etMin},          {u"SUM", ET::etSum},
    {u"AVERAGE", ET::etAverage},  {u"ALL", ET::etQueryAll},     {u"ANY", ET::etQueryAny},
    {u"CONTAINS", ET::etContains}};

// Turns a method step into one operation record whose operands are the step's stored arguments.
// The step's parent and meta data play no part, since the collection is itself the first argument.
TExpression ConvertMethod(IMetaMethod* Method) {
  const Sys::String name = Sys::UpperCase(Method->GetMethodName());
  // These two names take a single stored argument, the collection. The second operand is the
  // marker for all rows, so the record still has two operands like the other methods.
  if (name == u"COUNT" || name == u"EXISTS")
    return TExpression::CreateOperation(name == u"COUNT" ? ET::etCount : ET::etExists,
                                        {Method->Argument(), TExpression::AllMarker()});
  for (const TMethodKind& m : TwoArgumentMethods)
    if (name == m.Name) {
      const TExpressionArray& args = Method->Arguments();
      // These names are always made with two arguments; a shorter list is
      // reported as a missing operand, not read past its end.
      return TExpression::CreateOperation(
          m.Kind, {args.size() > 0 ? args[0] : TExpression(), args.size() > 1 ? args[1] : TExpression()});
    }
  // The name in the message is the upper-cased one, not the spelling the caller used.
  throw CreateFmt<EExpressionException>(nullptr, MetaExpressionText::InvalidMethod, name);
}

}  // namespace

// A null interface gives an expression made from nullptr, while a non-null one that is no meta
// expression raises an error.
TExpression TExpression::FromInterface(Sys::IInterface* Value) {
  if (!Value) return TExpression(nullptr);
  auto* meta = dynamic_cast<IMetaExpression*>(Value);
  if (!meta) throw EExpressionException(nullptr, MetaExpressionText::NotMetaExpression);
  return FromMetaExpression(meta);
}

// Builds the record from the root outwards by recursing up the parent chain. For an attribute A on
// a root type T the result is Entity(Entity(Variable(T, T), meta data of T), meta data of A).
TExpression TExpression::FromMetaExpression(IMetaExpression* X) {
  if (!X) return TExpression(nullptr);
  // This test must come before the rest: a method step raises an exception when asked for its
  // MetaData, which the last line of this function reads.
  if (auto* method = dynamic_cast<IMetaMethod*>(X)) return ConvertMethod(method);
  TExpression source;
  const Sys::Ref<IMetaExpression> parent = X->Parent();
  if (!parent) {
    source = CreateOperation(ET::etVariable, {Constant(static_cast<Sys::IInterface*>(X)),
                                              Constant(static_cast<Sys::IInterface*>(X))});
  } else {
    // A row type under a collection: the path goes on from the collection
    // itself (the row type step is skipped).
    const Sys::Ref<IMetaExpression> grandParent = parent->Parent();
    // For root.Orders.RowType.Amount, the parent of Amount is the row type and its grandparent is
    // Orders, so Amount becomes an entity over the record of Orders. A row type converted on its
    // own still gets its own entity step, because there the collection is the parent and not the
    // grandparent.
    if (grandParent && dynamic_cast<IMetaCollection*>(grandParent.Get()))
      source = FromMetaExpression(grandParent.Get());
    else
      source = FromMetaExpression(parent.Get());
  }
  return CreateOperation(ET::etEntity, {source, TExpression(X->MetaData())});
}

// ------------------------------------------------------------- TMetaExpression

TMetaExpression::TMetaExpression(const Sys::Ref<IMetaExpression>& AParent, TMetaData* AMetaData)
    : FParent(AParent), FModel(nullptr), FMetaData(AMetaData) {
  SYS_ASSERT_UNIT("Ferrin.Linq.Expression", AParent, MetaExpressionText::AssertionFailure);
  // The model comes from the parent, so a whole path shares the model of its root. It is read only
  // after the assertion has checked the parent.
  FModel = AParent->Model();
}

// Makes a root step: FParent stays empty, which is what makes FromMetaExpression put a variable
// node under it.
TMetaExpression::TMetaExpression(TMetaModel* AModel, TMetaData* AMetaData) : FModel(AModel), FMetaData(AMetaData) {
  SYS_ASSERT_UNIT("Ferrin.Linq.Expression", AModel, MetaExpressionText::AssertionFailure);
}

// Marks this very object and returns it; no copy is made, so every holder of the step sees the
// flag.
Sys::Ref<IMetaExpression> TMetaExpression::Unique() {
  FUnique = true;
  return Sys::Ref<IMetaExpression>(this);
}

// ------------------------------------------------------------- TMetaTypeExpression

TExpression TMetaTypeExpression::AttributeByName(const Sys::String& Name) {
  // A mapped type is searched directly and a reference through the type it points to. Anything
  // else leaves the type null, which ends in the same error as an unknown name.
  TMetaType* type = dynamic_cast<TMappedMetaType*>(FMetaData);
  if (!type)
    if (auto* reference = dynamic_cast<TMetaReference*>(FMetaData)) type = reference->MetaType();
  TMetaAttribute* attribute = type ? type->MetaAttributes()->Find(Name) : nullptr;
  if (!attribute)
    throw CreateFmt<EExpressionException>(ClassType(), MetaExpressionText::InvalidAttribute,
                                          (FMetaData ? FMetaData->Name() : Sys::String()) + u"." + Name);
  // The attribute step is needed only to be converted: its parent link to this object gives the
  // conversion the path to walk, and the caller gets the finished expression.
  Sys::Ref<IMetaExpression> step(Sys::Make<TMetaExpression>(Sys::Ref<IMetaExpression>(this), attribute));
  return TExpression::FromMetaExpression(step.Get());
}

namespace {
// The meta data of a type step as a meta type; a reference step is none,
// which the platform reports as an invalid cast.
TMetaType* AsMetaType(TMetaData* MetaData) {
  // Null meta data fails the cast as well and raises the same error.
  auto* type = dynamic_cast<TMetaType*>(MetaData);
  if (!type) Sys::RaiseInvalidCast();
  return type;
}
}  // namespace

Sys::Ref<IMetaCollection> TMetaTypeExpression::CollectionByName(const Sys::String& Name) {
  TMetaCollection* collection = AsMetaType(FMetaData)->MetaCollections()->Get(Name);
  return Sys::Ref<IMetaCollection>(Sys::Make<TMetaCollectionExpression>(Sys::Ref<IMetaExpression>(this), collection));
}

Sys::Ref<IMetaType> TMetaTypeExpression::ReferenceByName(const Sys::String& Name) {
  TMetaReference* reference = AsMetaType(FMetaData)->MetaReferences()->Get(Name);
  // The new step carries the reference itself as meta data, not the type behind it;
  // AttributeByName follows the reference when an attribute is asked for.
  return Sys::Ref<IMetaType>(Sys::Make<TMetaTypeExpression>(Sys::Ref<IMetaExpression>(this), reference));
}

// ------------------------------------------------------------- TMetaCollectionExpression

Sys::Ref<IMetaType> TMetaCollectionExpression::RowType() {
  auto* collection = dynamic_cast<TMetaLink*>(FMetaData);
  if (!collection) Sys::RaiseInvalidCast();
  // This collection becomes the parent of the row type step, the link FromMetaExpression looks for
  // when it skips that step.
  return Sys::Ref<IMetaType>(
      Sys::Make<TMetaTypeExpression>(Sys::Ref<IMetaExpression>(this), static_cast<TMetaData*>(collection->MetaType())));
}

TExpression TMetaCollectionExpression::Method(const char16_t* Name, const TExpression& Argument) {
  const Sys::Ref<IMetaExpression> self(this);
  // The order matters: ConvertMethod passes the arguments on by position, the collection first and
  // the expression or condition second.
  const TExpression args[] = {TExpression::FromMetaExpression(this), Argument};
  Sys::Ref<IMetaExpression> method(Sys::Make<TMetaMethodExpression>(self, Sys::String(Name), std::span(args)));
  return TExpression::FromMetaExpression(method.Get());
}

TExpression TMetaCollectionExpression::Count() {
  const Sys::Ref<IMetaExpression> self(this);
  // Passes the collection both as parent and as the only argument; ConvertMethod supplies the
  // second operand.
  Sys::Ref<IMetaExpression> method(Sys::Make<TMetaMethodExpression>(self, Sys::String(u"Count"), self));
  return TExpression::FromMetaExpression(method.Get());
}

TExpression TMetaCollectionExpression::Max(const TExpression& Expression) { return Method(u"Max", Expression); }
TExpression TMetaCollectionExpression::Min(const TExpression& Expression) { return Method(u"Min", Expression); }
TExpression TMetaCollectionExpression::Sum(const TExpression& Expression) { return Method(u"Sum", Expression); }
TExpression TMetaCollectionExpression::Average(const TExpression& Expression) {
  return Method(u"Average", Expression);
}
// Without a condition an etNil expression takes its place, so the record keeps two operands.
TExpression TMetaCollectionExpression::Any() { return Any(TExpression::Create(ET::etNil)); }
TExpression TMetaCollectionExpression::Any(const TExpression& Condition) { return Method(u"Any", Condition); }
TExpression TMetaCollectionExpression::All(const TExpression& Condition) { return Method(u"All", Condition); }

// ------------------------------------------------------------- TMetaMethodExpression

TMetaMethodExpression::TMetaMethodExpression(const Sys::Ref<IMetaExpression>& AParent, const Sys::String& AMethodName,
                                             std::span<const TExpression> AArguments)
    : TMetaExpression(AParent, AParent ? static_cast<TMetaData*>(AParent->Model()) : nullptr),
      FMethodName(AMethodName),
      FArguments(AArguments.begin(), AArguments.end()) {}

// The argument is converted here, at construction, so the list holds exactly one finished
// expression. The null test on the parent is needed because the model is fetched before the base
// constructor can assert the parent.
TMetaMethodExpression::TMetaMethodExpression(const Sys::Ref<IMetaExpression>& AParent, const Sys::String& AMethodName,
                                             const Sys::Ref<IMetaExpression>& AArgument)
    : TMetaExpression(AParent, AParent ? static_cast<TMetaData*>(AParent->Model()) : nullptr),
      FMethodName(AMethodName),
      FArguments{TExpression::FromMetaExpression(AArgument.Get())} {}

// The base class was given the model as its meta data, but a method step refuses to hand it out.
TMetaData* TMetaMethodExpression::MetaData() const {
  throw EExpressionException(nullptr, MetaExpressionText::MetaDataNotSupported);
}

// With no arguments the answer is an empty expression instead of a read from an empty list.
TExpression TMetaMethodExpression::Argument() const {
  return FArguments.empty() ? TExpression() : FArguments.front();
}

}  // namespace Ferrin
