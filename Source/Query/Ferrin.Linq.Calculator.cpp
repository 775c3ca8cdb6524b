// The in-memory expression calculator: evaluation of compiled node trees
// against one entity or plain object, and the port through which the
// expression statements reach it.
#include "Ferrin.Linq.Calculator.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Ferrin.Dictionary.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.Params.h"
#include "Ferrin.RttiUtils.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.Value.h"

namespace Ferrin::Detail::LinqCalculator {

using Sys::Variant;

// The field that holds the value inside a nullable record.
constexpr const char16_t* SNullableValueField = u"FValue";
constexpr const char16_t* SGetValueMethod = u"GetValue";

// The instance is of type T: T itself or, in a mapped hierarchy, a type
// below it (a condition written for the root also reads a derived entity).
bool IsOfType(const TMetaType* InstanceType, const TMetaType* T) {
  if (!InstanceType || !T) return false;
  if (InstanceType == T) return true;
  auto* mapped = dynamic_cast<const TMappedMetaType*>(InstanceType);
  auto* root = dynamic_cast<const TMappedMetaType*>(T);
  return mapped && root && mapped->Inheritance() && mapped->DerivedFrom(root);
}

// The value of Entity's first reference that reaches meta type T.
TEntity* ReferenceTo(TEntity* Entity, const TMetaType* T) {
  TEntityReferences* refs = Entity->References();
  for (int i = 0; i < refs->Count(); ++i)
    if (TEntityReference* r = refs->Items(i); r && r->MetaType() == T) return r->Value();
  return nullptr;
}

// The first member of the collection object at Index; nil when it is empty
// or not loaded.
TEntity* FirstMember(TEntity* Entity, int Index) {
  TEntityEnumerables* collections = Entity->Collections();
  if (Index >= collections->Count()) return nullptr;
  auto* members = dynamic_cast<ICollectionMembersPort*>(collections->Items(Index));
  return members && members->MemberCount() > 0 ? members->Member(0) : nullptr;
}

// The first member of Entity's first collection that holds meta type T.
TEntity* FirstOfCollectionOf(TEntity* Entity, const TMetaType* T) {
  TMetaCollectionList* metaCollections = Entity->MetaType()->MetaCollections();
  for (int i = 0; i < metaCollections->Count(); ++i)
    if (metaCollections->Items(i)->MetaType() == T) return FirstMember(Entity, i);
  return nullptr;
}

TMetaEntity* RegisteredMetaEntity(Sys::TObject* Instance) {
  TObjectMetaEntityManager* manager = ObjectMetaEntityManager();
  TMetaEntity* entity = manager ? manager->GetMetaEntity(Instance->ClassType()) : nullptr;
  if (!entity)
    throw CreateFmt<ELINQException>(TSqlExpressionCalculator::StaticClass(), MetaDataMsg::SNoMetaEntity,
                                    Instance->ClassName());
  return entity;
}

[[noreturn]] void RaiseIncompatible() {
  throw ELINQException(TSqlExpressionCalculator::StaticClass(), CalculatorMsg::SIncompatibleTypes);
}

bool IsNullOrEmpty(const Variant& V) { return Sys::VarIsNull(V) || Sys::VarIsEmpty(V); }
bool IsBooleanOf(const Variant& V, bool Value) { return V.VType() == Sys::varBoolean && V.AsBoolean() == Value; }

// The calculator behind the expression statements.
class TCalculatorPort final : public IExpressionCalculatorPort {
 public:
  TMetaModel* EntityModel(Sys::TObject* Entity) const override {
    auto* e = dynamic_cast<TEntity*>(Entity);
    return e && e->MetaType() ? e->MetaType()->Model() : nullptr;
  }
  uint64_t EntitySerial(Sys::TObject* Entity) const override {
    auto* e = dynamic_cast<TEntity*>(Entity);
    return e ? e->Serial() : 0;
  }
  void Calculate(TSqlNode* Query, Sys::TObject* Entity, TFRParams* Params, TFRValue* Value,
                 bool StrictReferences) const override {
    TSqlExpressionCalculator::Calculate(Query, Entity, Params, Value, StrictReferences);
  }
};

TCalculatorPort GPort;

}  // namespace Ferrin::Detail::LinqCalculator

namespace Ferrin {

namespace DLC = Detail::LinqCalculator;
using Sys::Variant;
using enum TSqlNodeType;

TSqlExpressionCalculator::TSqlExpressionCalculator(TFRParams* Params, Sys::TObject* Entity) noexcept
    : TSqlBaseExpressionVisitor(nullptr, nullptr), FParams(Params), FEntity(Entity) {}

void TSqlExpressionCalculator::Calculate(TSqlNode* Node, Sys::TObject* Entity, TFRParams* Params, TFRValue* Value,
                                         bool StrictReferences, const TStoredColumnJudge* Stored) {
  SYS_ASSERT_MSG(Node && Node->TreeNodeList(), CalculatorMsg::SNoTreeNodeList);
  SYS_ASSERT_MSG(Value != nullptr, CalculatorMsg::SValueIsNil);
  TSqlExpressionCalculator* calculator = Sys::Make<TSqlExpressionCalculator>(Params, Entity);
  const std::unique_ptr<TSqlExpressionCalculator, void (*)(TSqlExpressionCalculator*)> owner(
      calculator, [](TSqlExpressionCalculator* c) { c->Free(); });
  calculator->FStrictReferences = StrictReferences;
  calculator->FStored = Stored && *Stored ? Stored : nullptr;
  Variant result = calculator->Evaluate(Node);
  // A condition whose answer is unknown does not hold, as in a WHERE
  // clause: a Boolean box that cannot be null (the lookups' match flag)
  // takes False.
  if (DLC::IsNullOrEmpty(result) && Value->DataType() == DataTypes::Boolean && !Value->CanBeNull())
    result = Variant(false);
  Value->SetAsVariant(result);
}

Variant TSqlExpressionCalculator::Evaluate(TSqlNode* Node) {
  if (!Node) return Variant::Null();
  const TSqlNodeType kind = Node->NodeType();
  if (TSqlBinary::IsBinaryKind(kind)) return EvaluateBinary(static_cast<TSqlBinary*>(Node));
  switch (kind) {
    case ntAggregation: {
      auto* a = static_cast<TSqlAggregation*>(Node);
      if (a->FAggregationType == ntCount || a->FAggregationType == ntLongCount) return Evaluate(a->FSource);
      return Variant();
    }
    case ntAvg: case ntBitNot: case ntLength: case ntConvert: case ntCount: case ntCovar: case ntIsNotNull:
    case ntIsNull: case ntLift: case ntLongCount: case ntMax: case ntMin: case ntNegate: case ntNot: case ntNot2V:
    case ntOuterJoinedValue: case ntStddev: case ntSum: case ntValueOf:
      return EvaluateUnary(static_cast<TSqlUnary*>(Node));
    // A path found by the member resolver travels down to the member;
    // an empty list on the way never erases one.
    case ntColumn: {
      auto* column = static_cast<TSqlColumn*>(Node);
      if (column->FExpression && !column->FMetaList.empty()) column->FExpression->FMetaList = column->FMetaList;
      return Evaluate(column->FExpression);
    }
    case ntColumnRef: {
      auto* ref = static_cast<TSqlColumnRef*>(Node);
      if (!ref->FColumn) throw ELINQException(ClassType(), CalculatorMsg::SColumnRefIsNil);
      if (!ref->FMetaList.empty()) ref->FColumn->FMetaList = ref->FMetaList;
      return Evaluate(ref->FColumn);
    }
    case ntFunctionCall:
      return EvaluateFunctionCall(static_cast<TSqlFunctionCall*>(Node));
    case ntConstant: {
      TFRValue* value = static_cast<TSqlConstant*>(Node)->Value();
      return value ? value->AsVariant() : Variant::Null();
    }
    case ntIn:
      return EvaluateIn(static_cast<TSqlIn*>(Node));
    case ntLike:
      return EvaluateLike(static_cast<TSqlLike*>(Node));
    case ntMember:
      return EvaluateMember(static_cast<TSqlMember*>(Node));
    case ntParameter:
      return EvaluateParameter(static_cast<TSqlParameterNode*>(Node));
    case ntSelect:
      return Evaluate(static_cast<TSqlSelect*>(Node)->FSelection);
    case ntSimpleCase:
      return EvaluateCase(static_cast<TSqlCase*>(Node));
    case ntIncludeScope:
      return Evaluate(static_cast<TSqlScope*>(Node)->FChild);
    default:
      throw CreateFmt<ELINQException>(ClassType(), CalculatorMsg::SInvalidNodeType,
                                      Sys::Format(u"{ %d }", static_cast<int>(kind)));
  }
}

Variant TSqlExpressionCalculator::EvaluateBinary(TSqlBinary* Node) {
  Variant left = Evaluate(Node->Left());
  Variant right = Evaluate(Node->Right());
  // A missing text is the empty text (data type WideString only).
  if (Sys::VarIsNull(left) && Node->Left() && Node->Left()->NodeDataType() == DataTypes::WideString)
    left = Variant(Sys::String());
  if (Sys::VarIsNull(right) && Node->Right() && Node->Right()->NodeDataType() == DataTypes::WideString)
    right = Variant(Sys::String());

  const TSqlNodeType kind = Node->NodeType();
  // SQL's three-valued logic: a comparison with Null is unknown (Null),
  // False AND unknown is False, True OR unknown is True. The two-valued
  // comparisons keep the Variant rule that Null equals Null.
  switch (kind) {
    case ntEQ: case ntNE: case ntLT: case ntLE: case ntGT: case ntGE:
      if (Sys::VarIsNull(left) || Sys::VarIsNull(right)) return Variant::Null();
      break;
    case ntAnd:
      if (DLC::IsBooleanOf(left, false) || DLC::IsBooleanOf(right, false)) return Variant(false);
      break;
    case ntOr:
      if (DLC::IsBooleanOf(left, true) || DLC::IsBooleanOf(right, true)) return Variant(true);
      break;
    case ntCoalesce:
      return DLC::IsNullOrEmpty(left) ? right : left;
    default:
      break;
  }
  try {
    switch (kind) {
      case ntAdd: case ntConcat: return left + right;
      case ntSub: return left - right;
      case ntMul: return left * right;
      case ntDiv: return Sys::VarBinaryOp(left, right, Sys::TVarOp::opDivide);
      case ntMod: return Sys::VarBinaryOp(left, right, Sys::TVarOp::opModulus);
      case ntAnd: case ntBitAnd: return Sys::VarAnd(left, right);
      case ntOr: case ntBitOr: return Sys::VarOr(left, right);
      case ntBitXor: return Sys::VarXor(left, right);
      case ntEQ: case ntEQ2V: return Variant(Sys::VarCompareOp(left, right, Sys::TVarOp::opCmpEQ));
      case ntNE: case ntNE2V: return Variant(Sys::VarCompareOp(left, right, Sys::TVarOp::opCmpNE));
      case ntLT: return Variant(Sys::VarCompareOp(left, right, Sys::TVarOp::opCmpLT));
      case ntLE: return Variant(Sys::VarCompareOp(left, right, Sys::TVarOp::opCmpLE));
      case ntGT: return Variant(Sys::VarCompareOp(left, right, Sys::TVarOp::opCmpGT));
      case ntGE: return Variant(Sys::VarCompareOp(left, right, Sys::TVarOp::opCmpGE));
      default: return Variant();
    }
  } catch (const Sys::Exception&) {
    DLC::RaiseIncompatible();
  }
}

Variant TSqlExpressionCalculator::EvaluateFunctionCall(TSqlFunctionCall* Node) {
  const Variant operand = Evaluate(Node->Argument());
  if (DLC::IsNullOrEmpty(operand)) return Variant::Null();
  try {
    const double value = operand.AsDouble();
    const double whole = Node->FFunction == TSqlFunction::sfTrunc ? std::trunc(value) : std::round(value);
    // Beyond 64 bits (or not a number) there is no whole number to answer.
    if (!(std::fabs(whole) < 9223372036854775808.0)) DLC::RaiseIncompatible();
    return Variant(static_cast<int64_t>(whole));
  } catch (const Sys::Exception&) {
    DLC::RaiseIncompatible();
  }
}

Variant TSqlExpressionCalculator::EvaluateUnary(TSqlUnary* Node) {
  const Variant operand = Evaluate(Node->Operand());
  try {
    switch (Node->NodeType()) {
      case ntIsNull: return Variant(DLC::IsNullOrEmpty(operand));
      case ntIsNotNull: return Variant(!DLC::IsNullOrEmpty(operand));
      case ntNegate: return -operand;
      case ntNot: case ntNot2V: return Sys::VarNot(operand);
      // Wrappers that keep the value they wrap: the operand's value is
      // the answer (the Variant operations convert it where it is used).
      case ntConvert: case ntLift: case ntValueOf: case ntOuterJoinedValue: return operand;
      default: return Variant();
    }
  } catch (const Sys::Exception&) {
    DLC::RaiseIncompatible();
  }
}

// Unknown, as in SQL, when the tested value is Null, or when no value
// matches and one of them is Null.
Variant TSqlExpressionCalculator::EvaluateIn(TSqlIn* Node) {
  const Variant tested = Evaluate(Node->FExpr);
  if (Sys::VarIsNull(tested)) return Variant::Null();
  // A list of values arrives as one expression set (nested sets alike):
  // its members are the values.
  std::vector<TSqlExpression*> values;
  const auto gather = [&values](const auto& Self, const std::vector<TSqlExpression*>& Items) -> void {
    for (TSqlExpression* e : Items) {
      if (e && e->FNodeType == ntExprSet)
        Self(Self, static_cast<TSqlExprSet*>(e)->FExpressions);
      else
        values.push_back(e);
    }
  };
  gather(gather, Node->FValues);
  bool sawNull = false;
  for (TSqlExpression* e : values) {
    const Variant value = Evaluate(e);
    if (Sys::VarIsNull(value)) {
      sawNull = true;
      continue;
    }
    bool equal;
    try {
      equal = Sys::VarCompareOp(tested, value, Sys::TVarOp::opCmpEQ);
    } catch (const Sys::Exception&) {
      DLC::RaiseIncompatible();
    }
    if (equal) return Variant(true);
  }
  return sawNull ? Variant::Null() : Variant(false);
}

// A Null text or pattern is unknown, as in SQL (so that NOT LIKE does not
// hold for a missing text either).
Variant TSqlExpressionCalculator::EvaluateLike(TSqlLike* Node) {
  const Variant text = Evaluate(Node->FLikeExpression);
  const Variant pattern = Evaluate(Node->FPattern);
  const Variant escape = Evaluate(Node->FEscape);
  if (Sys::VarIsNull(text) || Sys::VarIsNull(pattern)) return Variant::Null();
  const Sys::String escapeText = Sys::VarIsNull(escape) ? Sys::String(u"\\") : Sys::VarToStr(escape);
  const char16_t escapeChar = escapeText.IsEmpty() ? char16_t(0) : escapeText.View()[0];
  return Variant(MatchLike(Sys::VarToStr(text), Sys::VarToStr(pattern), escapeChar));
}

bool TSqlExpressionCalculator::MatchLike(const Sys::String& Text, const Sys::String& Pattern, char16_t Escape) {
  // The pattern as tokens: a run wildcard, an any-one wildcard, or a
  // character to match. Then the classic matcher that retries from the
  // last run wildcard, linear in practice and never exponential.
  enum class TToken : uint8_t { Run, One, Char };
  struct TItem {
    TToken Kind;
    char16_t C;
  };
  const std::u16string_view p = Pattern.View(), t = Text.View();
  std::vector<TItem> items;
  items.reserve(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char16_t c = p[i];
    if (Escape != 0 && c == Escape && i + 1 < p.size() && p[i + 1] == u'_') {
      items.push_back({TToken::Char, u'_'});
      ++i;
    } else if (c == u'%' || c == u'*') {
      items.push_back({TToken::Run, c});
    } else if (c == u'_') {
      items.push_back({TToken::One, c});
    } else {
      items.push_back({TToken::Char, c});
    }
  }
  std::size_t ti = 0, pi = 0;
  std::size_t starItem = std::string_view::npos, starText = 0;
  while (ti < t.size()) {
    if (pi < items.size() && items[pi].Kind == TToken::Run) {
      starItem = pi++;
      starText = ti;
    } else if (pi < items.size() &&
               (items[pi].Kind == TToken::One || (items[pi].Kind == TToken::Char && items[pi].C == t[ti]))) {
      ++pi;
      ++ti;
    } else if (starItem != std::string_view::npos) {
      pi = starItem + 1;
      ti = ++starText;
    } else {
      return false;
    }
  }
  while (pi < items.size() && items[pi].Kind == TToken::Run) ++pi;
  return pi == items.size();
}

Variant TSqlExpressionCalculator::EvaluateCase(TSqlCase* Node) {
  const std::vector<TSqlWhen*>& whens = Node->Whens();
  for (std::size_t i = 0; i < whens.size(); ++i) {
    TSqlWhen* when = whens[i];
    const bool last = i + 1 == whens.size();
    if (when->Match() || !last) {
      const Variant match = Evaluate(when->Match());
      if (!DLC::IsNullOrEmpty(match) && match.AsBoolean()) return Evaluate(when->Value());
    } else {
      return Evaluate(when->Value());
    }
  }
  return Variant();
}

Variant TSqlExpressionCalculator::EvaluateParameter(TSqlParameterNode* Node) {
  if (!FParams || FParams->Count() == 0) throw ELINQException(ClassType(), CalculatorMsg::SNoParameters);
  for (int i = 0; i < FParams->Count(); ++i)
    if (TFRParam* p = FParams->Items(i); p->Name() == Node->Name()) return p->Value()->AsVariant();
  throw CreateFmt<ELINQException>(ClassType(), CalculatorMsg::SParameterNotFound, Node->Name());
}

Variant TSqlExpressionCalculator::EvaluateMember(TSqlMember* Member) {
  TMetaData* data = Member->FMetaDataMember;
  if (!dynamic_cast<TMetaAttribute*>(data)) {
    Sys::String owner;
    if (auto* type = dynamic_cast<TMetaType*>(data))
      owner = type->Model() ? type->Model()->Name() : Sys::String();
    else if (auto* member = dynamic_cast<TMetaDataMember*>(data); member && member->MetaType())
      owner = member->MetaType()->Name();
    throw CreateFmt<ELINQException>(ClassType(), CalculatorMsg::SCannotCalculateMember,
                                    owner + u"." + (data ? data->Name() : Sys::String()));
  }
  if (auto* entity = dynamic_cast<TEntity*>(FEntity)) {
    // The entity's own attribute reads as its column holds it where the
    // attribute cannot show it (an empty text kept as null).
    if (auto* meta = static_cast<TMetaAttribute*>(data); FStored && DLC::IsOfType(entity->MetaType(), meta->MetaType())) {
      switch ((*FStored)(entity, meta)) {
        case TStoredColumn::scNull: return Variant::Null();
        case TStoredColumn::scEmptyText: return Variant(Sys::String());
        case TStoredColumn::scAsShown: break;
      }
    }
    if (TEntityAttribute* attribute = FindEntityAttribute(Member, entity)) return attribute->AsVariant();
    if (FStrictReferences) throw ELINQException(ClassType(), CalculatorMsg::SReferenceIsNull);
    return Variant::Null();
  }
  const std::unique_ptr<TFRValue, void (*)(TFRValue*)> value(ReadObjectMember(Member, FEntity),
                                                             [](TFRValue* v) { Sys::Free(v); });
  return value ? value->AsVariant() : Variant::Null();
}

TEntityAttribute* TSqlExpressionCalculator::FindEntityAttribute(TSqlMember* Member, TEntity* Entity) {
  auto* attribute = static_cast<TMetaAttribute*>(Member->FMetaDataMember);
  TEntityAttribute* result = nullptr;
  if (DLC::IsOfType(Entity->MetaType(), attribute->MetaType())) result = Entity->AttributeByName(attribute->Name());
  if (result || !Member->Parent()) return result;
  TEntity* owner = Member->FMetaList.empty() ? dynamic_cast<TEntity*>(FindMemberOwner(Member, Entity))
                                             : FollowMetaList(Member, Entity);
  return owner ? owner->AttributeByName(attribute->Name()) : nullptr;
}

TEntity* TSqlExpressionCalculator::FollowMetaList(TSqlMember* Member, TEntity* Entity) {
  const auto typeOf = [](TMetaData* Data) -> TMetaType* {
    if (auto* type = dynamic_cast<TMetaType*>(Data)) return type;
    auto* member = dynamic_cast<TMetaDataMember*>(Data);
    return member ? member->MetaType() : nullptr;
  };
  TMetaType* target = typeOf(Member->FMetaDataMember);
  const std::vector<TMetaData*>& list = Member->FMetaList;
  for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
    if (!Entity) return nullptr;
    if (Entity->MetaType() == target) return Entity;
    if (typeOf(*entry) == Entity->MetaType()) continue;
    if (auto* reference = dynamic_cast<TMetaReference*>(*entry)) {
      const int i = Entity->MetaType()->MetaReferences()->IndexOfObject(reference);
      if (i >= 0) {
        TEntityReference* r = i < Entity->References()->Count() ? Entity->References()->Items(i) : nullptr;
        Entity = r ? r->Value() : nullptr;
      }
    } else if (auto* collection = dynamic_cast<TMetaCollection*>(*entry)) {
      const int i = Entity->MetaType()->MetaCollections()->IndexOfObject(collection);
      if (i >= 0) {
        Entity = DLC::FirstMember(Entity, i);
        if (!Entity) return nullptr;
      }
    }
  }
  // The last step may have arrived at the target.
  return Entity && Entity->MetaType() == target ? Entity : nullptr;
}

TMetaType* TSqlExpressionCalculator::InstanceMetaType(Sys::TObject* Instance) const {
  if (auto* entity = dynamic_cast<TEntity*>(Instance)) return entity->MetaType();
  return DLC::RegisteredMetaEntity(Instance)->MetaType();
}

Sys::TObject* TSqlExpressionCalculator::FindMemberOwner(TSqlNode* Member, Sys::TObject* Instance) {
  std::vector<Sys::TObject*> visited{Instance};
  return SearchOwner(Member, Instance, visited);
}

// Visited holds the entities already searched: references and collections
// lead round in circles (an employee's department lists the employee).
Sys::TObject* TSqlExpressionCalculator::SearchOwner(TSqlNode* Node, Sys::TObject* Instance,
                                                    std::vector<Sys::TObject*>& Visited) {
  auto* member = dynamic_cast<TSqlMember*>(Node);
  if (!member || !Instance) return nullptr;
  TMetaType* instanceType = InstanceMetaType(Instance);
  TMetaData* data = member->FMetaDataMember;
  if (auto* type = dynamic_cast<TMetaType*>(data)) {
    if (DLC::IsOfType(instanceType, type)) return Instance;
    return member->Parent() ? SearchOwner(member->Parent(), Instance, Visited) : nullptr;
  }
  auto* dataMember = dynamic_cast<TMetaDataMember*>(data);
  if (!dataMember) return nullptr;
  TMetaType* owner = dataMember->MetaType();
  if (DLC::IsOfType(instanceType, owner)) return Instance;

  auto* entity = dynamic_cast<TEntity*>(Instance);
  // The owner's references to the instance's type, walked backwards.
  if (entity) {
    TMetaReferenceList* references = owner->MetaReferences();
    for (int i = 0; i < references->Count(); ++i) {
      TMetaReference* r = references->Items(i);
      if (r->MetaType() != instanceType) continue;
      TEntity* answer = dynamic_cast<TMetaCollection*>(r->OppositeLink()) ? DLC::FirstOfCollectionOf(entity, owner)
                                                                          : DLC::ReferenceTo(entity, owner);
      if (answer) return answer;
    }
  }
  // The owner's collections that hold the instance's type: the instance
  // refers to its owner.
  TMetaCollectionList* collections = owner->MetaCollections();
  for (int i = 0; i < collections->Count(); ++i) {
    TMetaCollection* c = collections->Items(i);
    if (c->MetaType() != instanceType || !dynamic_cast<TMetaReference*>(c->OppositeLink())) continue;
    if (entity) {
      if (TEntity* answer = DLC::ReferenceTo(entity, owner)) return answer;
      break;
    }
    TMetaEntity* metaEntity = DLC::RegisteredMetaEntity(Instance);
    TStrKeyDictionary* refs = metaEntity->References();
    Sys::TObject* answer = nullptr;
    for (int k = 0; k < refs->Count(); ++k) {
      auto* props = static_cast<TReferenceProperties*>(refs->Values(k));
      TAssociationProperties* opposite = props ? props->OppositeAssociation() : nullptr;
      if (!opposite || !opposite->MetaEntity() || opposite->MetaEntity()->MetaType() != owner) continue;
      const Sys::TValue v =
          TRttiUtils::InvokeInstancePropertyMethod(Instance, props->RttiMember(), {}, DLC::SGetValueMethod);
      if (Sys::TObject* o = v.IsEmpty() ? nullptr : v.AsObject()) answer = o;
    }
    if (answer) return answer;
  }
  if (!entity) return nullptr;
  // Deeper: from every entity a reference or a collection reaches.
  const auto searchFrom = [&](TEntity* Next) -> Sys::TObject* {
    if (!Next || std::find(Visited.begin(), Visited.end(), Next) != Visited.end()) return nullptr;
    Visited.push_back(Next);
    return SearchOwner(Node, Next, Visited);
  };
  TEntityReferences* refs = entity->References();
  for (int i = 0; i < refs->Count(); ++i)
    if (TEntityReference* r = refs->Items(i))
      if (Sys::TObject* found = searchFrom(r->Value())) return found;
  for (int i = 0; i < entity->Collections()->Count(); ++i)
    if (Sys::TObject* found = searchFrom(DLC::FirstMember(entity, i))) return found;
  return nullptr;
}

TFRValue* TSqlExpressionCalculator::ReadObjectMember(TSqlMember* Member, Sys::TObject* Object) {
  Sys::TObject* owner = FindMemberOwner(Member, Object);
  if (!owner) {
    if (FStrictReferences) throw ELINQException(ClassType(), CalculatorMsg::SReferenceIsNull);
    return nullptr;
  }
  auto* attribute = static_cast<TMetaAttribute*>(Member->FMetaDataMember);
  TMetaEntity* metaEntity = DLC::RegisteredMetaEntity(owner);
  TColumnProperties* column = metaEntity->FindColumn(attribute);
  if (!column) throw CreateFmt<ELINQException>(ClassType(), CalculatorMsg::SInvalidMember, attribute->Name());
  // A member that stands for a NULL column reads as a null box, whatever
  // the member shows (an empty text shows as it is held).
  if (FStored && (*FStored)(owner, attribute) == TStoredColumn::scNull)
    return TFRValue::CreateValue(attribute->DataType(), true, true, true);
  TFRValue* value = TFRValue::CreateValue(attribute->DataType(), attribute->CanBeNull());
  try {
    value->ReadFromProperty(TRttiUtils::GetInstanceMemberValue(owner, column->RttiMember(), column->IsNullable(),
                                                                DLC::SNullableValueField));
  } catch (...) {
    value->Free();
    throw;
  }
  return value;
}

void InitLinqCalculatorUnit() { SetExpressionCalculatorPort(&DLC::GPort); }

void FinalizeLinqCalculatorUnit() noexcept {
  if (ExpressionCalculatorPort() == &DLC::GPort) SetExpressionCalculatorPort(nullptr);
}

}  // namespace Ferrin
