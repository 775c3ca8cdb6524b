// The query converter: turns a query expression (as the fluent builder, the
// expression operators or the text parser build it) into an SQL node tree.
// Queries become selects over tables, joins and unions; range variables
// become references to the rows of those selects; operators become binary,
// unary, member, aggregation and sub-select nodes. The tree is simple and
// redundant (every query step wraps or extends a select); the rewriting
// passes then resolve members, flatten selects and name columns.
//
// Every node is made in the node list of the statement being compiled, so
// a conversion that fails half way leaves its nodes to that list. A library
// error raised while an expression is converted gets the readable text of
// that expression in front, once: only the innermost failing expression is
// named.
#pragma once

#include "Ferrin.Linq.Enums.h"
#include "Ferrin.Linq.Expression.h"
#include "Sys.Object.h"

namespace Ferrin {

class TDictionary;
class TIKeyDictionary;
class TCustomLinqCompiler;
class TSqlFactory;
class TSqlTranslator;
class TSqlNode;
class TSqlExpression;
class TSqlSelect;
class TSqlMember;
class TSqlJoin;

class TQueryConverter : public Sys::TObject {
  SYS_CLASS(TQueryConverter, Sys::TObject)
 public:
  TQueryConverter(TDictionary* NodeList, TCustomLinqCompiler* Compiler);
  ~TQueryConverter() override;
  TQueryConverter(const TQueryConverter&) = delete;
  TQueryConverter& operator=(const TQueryConverter&) = delete;

  // The top node of Expression's tree: a select, or an aggregation for a
  // query that ends in one; any other expression stands as the selection
  // of a select without From.
  static TSqlNode* ConvertExpression(const TExpression& Expression, TDictionary* NodeList,
                                     TCustomLinqCompiler* Compiler);

  // One expression by its kind; the node takes the expression's alias name.
  TSqlNode* Visit(const TExpression& Node);

 private:
  TSqlFactory* SqlFactory() const;
  TSqlTranslator* Translator() const;
  TSqlNode* Dispatch(const TExpression& Node);

  // Shared steps.
  TSqlExpression* ConvertOperand(const TExpression& E);
  TSqlExpression* ToExpression(const TExpression& E, TSqlNode* Node);
  TSqlSelect* ConvertQuery(const TExpression& E);
  TSqlSelect* ToQuery(TSqlNode* Node);
  TSqlSelect* ToAggregationSource(TSqlNode* Node);
  TSqlSelect* ConvertSource(const TExpression& E);
  TSqlSelect* WrapQuery(TSqlSelect* Select);
  TSqlSelect* JoinToSelect(TSqlJoin* Join);
  TSqlSelect* SelectOver(TSqlNode* From);

  // Scalar expressions.
  TSqlNode* ConvertConstant(const TExpression& E);
  TSqlNode* ConvertVariable(const TExpression& E);
  TSqlNode* ConvertMember(const TExpression& E);
  TSqlNode* ConvertArray(const TExpression& E);
  TSqlNode* ConvertUnary(const TExpression& E);
  TSqlNode* ConvertBinary(const TExpression& E);

  // Aggregates and links.
  TSqlNode* ConvertAggregate(const TExpression& E);
  TSqlNode* ConvertAggregation(const TExpression& E, TSqlNodeType AggregationType, TNodeDataType DataType);
  TSqlSelect* TranslateMemberLink(TSqlMember* Member);

  // Query operators.
  TSqlNode* ConvertQueryOperator(const TExpression& E);
  TSqlSelect* ConvertFrom(const TExpression& E);
  TSqlSelect* ConvertFromFrom(const TExpression& E);
  TSqlSelect* ConvertWhere(const TExpression& L, const TExpression& R);
  TSqlSelect* ConvertSelect(const TExpression& L, const TExpression& R);
  TSqlExpression* ConvertSelector(const TExpression& E);
  TSqlExpression* ConvertNew(const TExpression& E);
  TSqlSelect* ConvertOrderBy(const TExpression& L, const TExpression& R, TSqlOrderType OrderType, bool Wrap);
  TSqlSelect* ConvertTake(const TExpression& L, const TExpression& R);
  TSqlSelect* ConvertSkip(const TExpression& L, const TExpression& R);
  TSqlSelect* ConvertDistinct(const TExpression& E);
  TSqlSelect* ConvertUnion(const TExpression& L, const TExpression& R, bool All);
  TSqlSelect* ConvertExceptIntersect(const TExpression& L, const TExpression& R, bool Except);
  TSqlExpression* BuildExists(TSqlSelect* Source, TSqlExpression* Condition, bool IsAny);
  TSqlExpression* ConvertAnyAll(const TExpression& L, const TExpression& R, bool IsAny);
  TSqlSelect* ConvertJoin(const TExpression& JoinExpression, const TExpression& Outer, const TExpression& Condition,
                          const TExpression& Inner);
  TSqlSelect* ConvertGroupBy(const TExpression& L, const TExpression& R);

  // E with every variable bound to Node.
  static TExpression Bind(const TExpression& E, TSqlNode* Node);

  TCustomLinqCompiler* FCompiler;
  TDictionary* FNodeList;
  TIKeyDictionary* FVariableMap;  // owned: join variables to their sides
};

}  // namespace Ferrin
