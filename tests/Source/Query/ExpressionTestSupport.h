// Helpers for tests of expression trees: a readable dump of a tree (kinds,
// values, aliases, data types, meta paths) used both to compare two trees
// and to show where they differ. Two trees are equal when their dumps are:
// meta expression constants compare by the path of meta data they stand
// for and their unique flag, not by object identity, so a query built
// twice from fresh meta expressions gives equal trees.
#pragma once

#include <string>

#include "Ferrin.Linq.Expression.h"
#include "Ferrin.MetaData.h"

namespace ExpressionTestSupport {

inline std::string KindName(Ferrin::TExpressionType t) {
  static const char* const names[] = {
      "Nil", "StringExpression", "Base", "Constant", "Entity", "Variable", "Count", "First", "Max", "Min", "Sum",
      "Average", "Exists", "Contains", "Array", "MethodCall", "MemberAccess", "QueryFrom", "QueryWhere",
      "QuerySelect", "QueryJoin", "QueryLeftJoin", "QueryRightJoin", "QueryFullJoin", "QueryOn", "QueryOrderBy",
      "QueryOrderByDesc", "QueryThenBy", "QueryThenByDesc", "QueryGroupBy", "QueryUnion", "QueryUnionAll",
      "QueryExcept", "QueryIntersect", "QueryTake", "QuerySkip", "QueryDistinct", "QueryAny", "QueryAll", "Negate",
      "Add", "Subtract", "Multiply", "Divide", "Trunc", "Round", "IntDivide", "Modulo", "Equal", "NotEqual",
      "GreaterThan", "GreaterThanOrEqual", "LessThan", "LessThanOrEqual", "In", "Or", "And", "ExclusiveOr", "Not",
      "LeftShift", "RightShift"};
  static_assert(std::size(names) == Ferrin::ExpressionTypeCount);
  return names[static_cast<int>(t)];
}

// The path of a meta expression: names from the root, "!" after a unique
// step, "()" after a method with its arguments dumped.
std::string Dump(const Ferrin::TExpression& E);

inline std::string MetaPath(Ferrin::IMetaExpression* M) {
  if (!M) return "nil";
  std::string s = M->Parent() ? MetaPath(M->Parent().Get()) + "." : std::string();
  if (auto* method = dynamic_cast<Ferrin::IMetaMethod*>(M)) {
    s += method->GetMethodName().ToUtf8() + "(";
    for (const auto& a : method->Arguments()) s += Dump(a) + ";";
    s += ")";
  } else {
    s += M->MetaData() ? M->MetaData()->Name().ToUtf8() : std::string("nil");
  }
  if (M->IsUnique()) s += "!";
  return s;
}

inline std::string Dump(const Ferrin::TExpression& E) {
  using Ferrin::TExpressionType;
  std::string s = KindName(E.NodeType());
  s += "<" + std::to_string(E.DataType().DataType());
  if (E.DataType().MetaType()) s += ":" + E.DataType().MetaType()->Name().ToUtf8();
  s += ">";
  if (E.NodeType() == TExpressionType::etConstant || E.NodeType() == TExpressionType::etStringExpression) {
    if (E.IsInterface()) {
      auto meta = E.ToInterface().Query<Ferrin::IMetaExpression>();
      s += "[" + MetaPath(meta.Get()) + (E.IsUnique() ? " unique" : "") + "]";
    } else if (E.IsObject()) {
      auto* meta = dynamic_cast<Ferrin::TMetaData*>(E.ToObject());
      s += "[&" + (meta ? meta->Name().ToUtf8() : std::string(E.ToObject() ? "object" : "nil")) + "]";
    } else if (E.Value().IsNull()) {
      s += "[null]";
    } else if (E.Value().IsEmpty()) {
      s += "[empty]";
    } else {
      s += "[" + std::to_string(E.Value().VType()) + ":" + Sys::VarToStr(E.Value()).ToUtf8() + "]";
    }
    if (E.IsAllMarker()) s += "{all}";
  }
  if (!E.AliasName().IsEmpty()) s += " as " + E.AliasName().ToUtf8();
  if (E.OperandCount() > 0) {
    s += "(";
    for (int i = 0; i < E.OperandCount(); ++i) s += (i ? ", " : "") + Dump(E.Operands()->GetOperand(i));
    s += ")";
  }
  return s;
}

}  // namespace ExpressionTestSupport
