// The in-memory expression calculator: evaluates a compiled condition or
// calculated value (an SQL node tree made by the expression compiler, which
// skips the member resolver) for one untyped entity or one attribute-mapped
// plain object, with the values of the statement's parameters, into a
// Variant stored into a value box. Arithmetic, comparison and logic use the
// runtime's Variant operations; a comparison or logic operation with a Null
// operand follows SQL's three-valued rules, so a condition answers in memory
// what the database answers for the same row.
//
// A member is read from the instance itself or, when it belongs to another
// meta type, from the instance reached through the entity's references and
// collections (plain objects: through their reference records' GetValue).
// With strict references, a member that no reference reaches raises
// "Reference is null"; otherwise it evaluates to Null.
//
// A plain object's member that cannot hold null shows a NULL column as its
// type's empty value, and an attribute whose storage keeps an empty text
// and null alike shows an empty text as null. A caller that asks what the
// database would answer for the instance's row gives a judge of its
// members (TStoredColumnJudge): a member it judges NULL reads as Null, one
// it judges an empty text as ''.
//
// The unit also installs the calculator behind the expression statements'
// port (Ferrin.SQLDialect), at start-up.
#pragma once

#include <functional>
#include <vector>

#include "Ferrin.Linq.Namer.h"
#include "Ferrin.Types.h"
#include "Sys.Variants.h"

namespace Ferrin {

class TEntity;
class TEntityAttribute;
class TFRParams;
class TMetaAttribute;
class TFRValue;
class TMetaType;
class TSqlBinary;
class TSqlCase;
class TSqlIn;
class TSqlLike;
class TSqlMember;
class TSqlParameterNode;
class TSqlUnary;

namespace CalculatorMsg {
inline constexpr const char16_t* SNoTreeNodeList =
    u"TSqlExpressionCalculator.Calculate: the node does not have a TreeNodeList";
inline constexpr const char16_t* SValueIsNil = u"TSqlExpressionCalculator.Calculate: Value = nil";
inline constexpr const char16_t* SColumnRefIsNil = u"ColumnRef or Column is nil";
inline constexpr const char16_t* SNoParameters = u"No parameters defined for the expression";
inline constexpr const char16_t* SParameterNotFound = u"Parameter \"%s\" is not found";
inline constexpr const char16_t* SInvalidNodeType = u"Invalid node type\r\n%s";
inline constexpr const char16_t* SIncompatibleTypes = u"Incompatible argument types for the operation";
inline constexpr const char16_t* SCannotCalculateMember = u"Cannot calculate value for the metadata member\r\n%s";
inline constexpr const char16_t* SReferenceIsNull = u"Reference is null";
inline constexpr const char16_t* SInvalidMember = u"Invalid member\r\n%s";
}  // namespace CalculatorMsg

// What the column Instance's member of Attribute stands for holds.
using TStoredColumnJudge = std::function<TStoredColumn(Sys::TObject* Instance, TMetaAttribute* Attribute)>;

class TSqlExpressionCalculator : public TSqlBaseExpressionVisitor {
  SYS_CLASS(TSqlExpressionCalculator, TSqlBaseExpressionVisitor)
 public:
  // Entity: a TEntity or an object of an attribute-mapped class; Params may
  // be nil.
  TSqlExpressionCalculator(TFRParams* Params, Sys::TObject* Entity) noexcept;

  // Evaluates Node for Entity into Value (Null and Empty make it null; the
  // box converts the rest to its own data type). Node must carry its node
  // list and Value must be given (assertions).
  // Stored (may be nil) judges the instance's members.
  static void Calculate(TSqlNode* Node, Sys::TObject* Entity, TFRParams* Params, TFRValue* Value,
                        bool StrictReferences, const TStoredColumnJudge* Stored = nullptr);

  // The value of Node for the calculator's instance; Unassigned where a
  // node kind gives no result (aggregates other than counts).
  Sys::Variant Evaluate(TSqlNode* Node);

  // SQL LIKE over texts, case-sensitive: "%" and "*" match any run, "_" any
  // one character; Escape before "_" makes it literal and is ordinary
  // before anything else.
  static bool MatchLike(const Sys::String& Text, const Sys::String& Pattern, char16_t Escape);

 protected:
  Sys::Variant EvaluateBinary(TSqlBinary* Node);
  Sys::Variant EvaluateUnary(TSqlUnary* Node);
  // Trunc cuts toward zero and Round takes a half away from zero, as every
  // dialect's form does on the server; a whole number of 64 bits.
  Sys::Variant EvaluateFunctionCall(TSqlFunctionCall* Node);
  Sys::Variant EvaluateIn(TSqlIn* Node);
  Sys::Variant EvaluateLike(TSqlLike* Node);
  Sys::Variant EvaluateCase(TSqlCase* Node);
  Sys::Variant EvaluateParameter(TSqlParameterNode* Node);
  Sys::Variant EvaluateMember(TSqlMember* Member);

  // The attribute of Entity, or of the entity that owns the member, that
  // the member reads; nil when no reference reaches it.
  TEntityAttribute* FindEntityAttribute(TSqlMember* Member, TEntity* Entity);
  // The entity at the end of the member's meta list, walked from Entity.
  TEntity* FollowMetaList(TSqlMember* Member, TEntity* Entity);
  // The instance (Instance or one reached from it) of the meta type that
  // holds the member's meta data; nil when none is reached.
  Sys::TObject* FindMemberOwner(TSqlNode* Member, Sys::TObject* Instance);
  // The member's value read from a plain object or the object it reaches,
  // in a new box the caller frees; nil when no reference reaches it.
  TFRValue* ReadObjectMember(TSqlMember* Member, Sys::TObject* Object);

  TFRParams* FParams;
  Sys::TObject* FEntity;
  const TStoredColumnJudge* FStored = nullptr;

 private:
  Sys::TObject* SearchOwner(TSqlNode* Member, Sys::TObject* Instance, std::vector<Sys::TObject*>& Visited);
  TMetaType* InstanceMetaType(Sys::TObject* Instance) const;
};

// Unit start-up and shut-down: install and remove the calculator behind the
// expression statements.
void InitLinqCalculatorUnit();
void FinalizeLinqCalculatorUnit() noexcept;

}  // namespace Ferrin
