// The SQL formatter: writes the final SQL text of a rewritten and named SQL
// node tree. It is a visitor that writes instead of rewriting; everything
// that differs between dialects (name quoting, parameter markers, string
// quotes and escaping, Boolean literals, binary functions and operators,
// the empty FROM, the alias keyword, union brackets, the limit clause) is
// asked of the compiler's dialect hooks, so one formatter serves every
// dialect. Layout: every clause of a select starts on a new line ("\r\n"),
// each nesting level indents by four blanks, nested selects stand in
// parentheses on their own lines. A compiler owns one formatter and runs it
// once per compilation, after the parameterizer; alias names come from the
// scope node the namer puts on top of the tree.
#pragma once

#include <cstdint>

#include "Ferrin.Linq.Visitor.h"

namespace Ferrin {

class WideStringBuilder;
class TStrDictionary;

namespace FormatterMsg {
inline constexpr const char16_t* SCouldNotFormatNode = u"Could not format node for SQL\r\n%s";
inline constexpr const char16_t* SNoLiteral = u"The constant value has no literal in SQL";
inline constexpr const char16_t* SColumnNameEmpty = u"Column name is empty";
}  // namespace FormatterMsg

class TSqlFormatter : public TSqlVisitor {
  SYS_CLASS(TSqlFormatter, TSqlVisitor)
 public:
  // Makes no nodes, so it has no node list; Compiler answers the hooks.
  explicit TSqlFormatter(TCustomLinqCompiler* Compiler);
  ~TSqlFormatter() override;
  TSqlFormatter(const TSqlFormatter&) = delete;
  TSqlFormatter& operator=(const TSqlFormatter&) = delete;

  // Empties the text, forgets the top select, writes Node and answers the
  // text; CommandType is always ctText. The alias names of the last scope
  // stay set (each named tree brings its own scope).
  Sys::String Format(TSqlNode* Node, TQueryCommandType& CommandType);
  WideStringBuilder* SqlText() const noexcept { return FSqlText; }

  // Nil writes nothing; the client-side kinds have no SQL form and raise
  // "Could not format node for SQL" with "{ kind }".
  TSqlNode* Visit(TSqlNode* Node) override;

  // The new operations, in their slot order.
  // The dialect's text for a select without a source.
  virtual Sys::String EmptyFromText();
  // " AS " Name or " " Name, as the dialect wants; Name is not quoted here.
  virtual Sys::String AliasClause(const Sys::String& Name);
  // The literal of a constant for the dialect.
  virtual void WriteConstant(TSqlConstant* Constant);
  // The SQL word or sign of a node kind.
  virtual Sys::String OperatorText(TSqlNodeType Kind);
  // A table, or a cross join of simple sides: written as a comma list.
  virtual bool IsSimpleFrom(TSqlNode* Node);
  // The alias clause of a select, table or union that has an alias name.
  virtual void WriteAlias(TSqlNode* Node);
  // Operand of Parent, in parentheses unless it binds at least as tightly
  // (a leaf, or an associative operation of Parent's own kind).
  virtual void VisitOperand(TSqlExpression* Operand, TSqlNode* Parent);
  // A join as the right side of another join stands in parentheses.
  virtual void VisitJoinSide(TSqlNode* Node);
  // The sides of a simple From separated by ", ".
  virtual void VisitFromList(TSqlNode* Node);
  // Name quoted by the dialect where it needs quoting.
  virtual void WriteName(const Sys::String& Name);

  TSqlNode* VisitAggregation(TSqlAggregation* Node) override;
  TSqlNode* VisitAliasRef(TSqlAliasRef* Node) override;
  TSqlNode* VisitAnyNode(TSqlAnyNode* Node) override;
  TSqlNode* VisitBinary(TSqlBinary* Node) override;
  TSqlNode* VisitColumnRef(TSqlColumnRef* Node) override;
  TSqlNode* VisitExists(TSqlSubSelect* Node) override;
  TSqlNode* VisitExprSet(TSqlExprSet* Node) override;
  // The dialect's form of the function, its argument at every "{0}": bare
  // right after an opening parenthesis, else as an operand.
  TSqlNode* VisitFunctionCall(TSqlFunctionCall* Node) override;
  TSqlNode* VisitIn(TSqlIn* Node) override;
  TSqlNode* VisitScope(TSqlScope* Node) override;
  TSqlNode* VisitJoin(TSqlJoin* Node) override;
  TSqlNode* VisitLike(TSqlLike* Node) override;
  TSqlNode* VisitMember(TSqlMember* Node) override;
  TSqlNode* VisitParameter(TSqlParameterNode* Node) override;
  TSqlNode* VisitRow(TSqlRow* Node) override;
  TSqlNode* VisitSelect(TSqlSelect* Node) override;
  TSqlNode* VisitSimpleCase(TSqlCase* Node) override;
  TSqlNode* VisitTable(TSqlTable* Node) override;
  TSqlNode* VisitUnary(TSqlUnary* Node) override;
  TSqlNode* VisitUnion(TSqlUnion* Node) override;
  TSqlNode* VisitConstant(TSqlConstant* Node) override;

 protected:
  // A line break (unless nothing is written yet), then four blanks per
  // nesting level.
  void NewLine();
  void Append(const Sys::String& Text);
  // The alias name of Node in the scope's dictionary; empty when none.
  Sys::String AliasNameOf(const TSqlNode* Node) const;
  // A select or union met while another is being written is nested: one
  // level deeper, "(" and a new line (answer True). Otherwise Top (nil
  // allowed) becomes the top select.
  bool OpenNested(TSqlAlias* Top);
  // A new line and ")" after a nested one.
  void CloseNested(bool Nested);
  // Items visited one after another with Separator between them.
  template <class T>
  void VisitList(const T& Items, const Sys::String& Separator);

  int32_t FDepth = 0;
  // Not owned; set by the scope node.
  TStrDictionary* FAliasNames = nullptr;
  TSqlAlias* FTopSelect = nullptr;
  WideStringBuilder* FSqlText;
  TSqlParameterPlacement FParameterPlacement = TSqlParameterPlacement::ppUnknown;
};

}  // namespace Ferrin
