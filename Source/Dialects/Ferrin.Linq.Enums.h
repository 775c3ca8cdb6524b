// The enumerations and small records shared by query compilation: the kinds
// of SQL nodes, ordering, command and result shapes, parameter direction and
// placement, the dialects' row-limit forms and the result type shape. The
// unit holds no code; the node tree, the passes, the formatter, the
// statements and the dialects all speak these names.
#pragma once

#include <cstdint>
#include <vector>

namespace Ferrin {

// The node kinds. Their ordinals show in error messages (ntSelect is 80,
// ntOrderBy 101), so the order is fixed.
// clang-format off
enum class TSqlNodeType : uint8_t {
  ntAdd, ntAggregation, ntAliasRef, ntAnd, ntAssign, ntAvg, ntBitAnd, ntBitNot, ntBitOr, ntBitXor, ntBlock,
  ntBetween, ntCast, ntClientArray, ntListInit, ntClientCase, ntClientParameter, ntClientQuery, ntClientWhen,
  ntLength, ntCoalesce, ntColumn, ntColumnRef, ntParameterRef, ntConstant, ntCursorName, ntConcat, ntConvert,
  ntCount, ntCovar, ntDiscriminatedType, ntDiscriminatorOf, ntDiv, ntDoNotVisit, ntElement, ntExprSet, ntEQ,
  ntEQ2V, ntExists, ntFunctionCall, ntIn, ntIsNotNull, ntIsNull, ntLE, ntLift, ntLink, ntLike, ntLongCount,
  ntLT, ntGE, ntGrouping, ntGT, ntJoin, ntJoinedCollection, ntMax, ntMethodCall, ntMember, ntMemberAssign,
  ntMin, ntMod, ntMul, ntMultiset, ntNE, ntNE2V, ntNegate, ntNew, ntMultiSelection, ntNot, ntNot2V, ntNop,
  ntObjectType, ntOr, ntOptionalValue, ntOuterJoinedValue, ntParameter, ntProperty, ntRow, ntRowNumber,
  ntScalarSubSelect, ntSearchedCase, ntSelect, ntSharedExpression, ntSharedExpressionRef, ntSimpleCase,
  ntSimpleExpression, ntStddev, ntStoredProcedureCall, ntSub, ntSum, ntTable, ntTableValuedFunctionCall,
  ntTreat, ntTypeCase, ntUnion, ntUserColumn, ntUserQuery, ntUserRow, ntVariable, ntValueOf, ntIncludeScope,
  ntAny, ntOrderBy
};
// clang-format on
inline constexpr int SqlNodeTypeCount = static_cast<int>(TSqlNodeType::ntOrderBy) + 1;
static_assert(static_cast<int>(TSqlNodeType::ntSelect) == 80 && SqlNodeTypeCount == 102);

// The SQL functions a function-call node stands for (Trunc and Round of an
// expression); each dialect writes them in its own form.
enum class TSqlFunction : uint8_t { sfTrunc, sfRound };

// omNever suppresses a select's ORDER BY; Distinct and the set operators
// set omBlocked.
enum class TSqlOrderingMode : uint8_t { omDefault, omNever, omBlocked, omAlways };
enum class TSqlOrderType : uint8_t { otAscending, otDescending };
// The formatter always answers ctText.
enum class TQueryCommandType : uint8_t { ctText, ctStoredProcedure, ctTableDirect };
enum class TQueryResultShape : uint8_t { rsReturn, rsSingleton, rsSingletonOrDefault, rsSequence, rsMultipleResults };
enum class TSqlParameterDirection : uint8_t { pdInput, pdOutput };
// How a dialect limits the rows of a select.
enum class TLimitBehaviour : uint8_t { lbCommon, lbOracle, lbSqlServer };
enum class TTypeShapeType : uint8_t { stUnknown, stScalar, stClass, stRecord };
// The clause a parameter is written in; the dialect may name it
// differently there.
enum class TSqlParameterPlacement : uint8_t { ppUnknown, ppSelect, ppFrom, ppGroup, ppWhere, ppOrder };

// The shape of a compiled statement's result type.
struct TTypeShape {
  TTypeShapeType ShapeType = TTypeShapeType::stUnknown;
  int32_t FieldsCount = 0;
  std::vector<TTypeShape> Fields;
};

// What the columnizer and member resolver carry through a query.
struct TQueryContentState {
  bool HasOrderBy = false;
  bool HasOuterApply = false;
  bool HasCrossApply = false;
};

// Join kinds: a plain number, not an enumeration.
using TSqlJoinType = int32_t;
inline constexpr TSqlJoinType jtCross = 1, jtLeft = 2, jtRight = 4, jtInner = 8, jtLeftOuter = 18, jtCrossApply = 33,
                              jtOuterApply = 48, jtFull = 64;

}  // namespace Ferrin
