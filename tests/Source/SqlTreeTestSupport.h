// A readable print of an SQL node tree for tests of the converter and the
// passes: one node per line, children indented by two blanks under a label
// ("from:", "where:" ...), aliases (tables, selects, unions) numbered #1,
// #2 ... in the order the print meets them, so that two runs of the same
// query print the same text. Compare a tree with an expected text, and
// gtest shows the lines that differ.
//
//   select #1 Object<Emp>
//     from: table #2 EMP
//     selection: new Emp Object<Emp>
//
// Each line holds the node's kind, what identifies it (a table's name, a
// member's name, a constant's value, a column's name), its data type (the
// type's name, with <meta type> when it has one) and its alias name ("as
// X"). A column reference prints as "col #2.ENAME" and an alias reference
// as "ref #2". Rows (the columns of tables and selects) and the member
// bindings of new-object nodes are long, and only printed when asked.
#pragma once

#include <array>
#include <string>
#include <unordered_map>

#include "Ferrin.Linq.Trees.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Values.h"

namespace SqlTreeTestSupport {

// Turns an SQL node tree into text in two ways that share one scheme for numbering aliases. Print
// goes through TSqlTreePrinter, which recognises a node by its C++ class, writes its line and then
// recurses into the children it gathered; the two flags here add the bulky children. SqlText goes
// through TSqlTextPrinter, which looks at the node kind, builds nested strings and takes no
// options; it holds a tree printer just for its Number method. Both walks only read the nodes. An
// alias gets its number when a walk first asks for it, so reordering steps in either printer can
// change the printed numbers.
struct TPrintOptions {
  // The columns of every table's and select's row.
  bool Rows = false;
  // The member bindings of new-object nodes and the keys of links.
  bool Bindings = false;
};

// Looks the name up by the enumerator's position, so the table must list the names in the
// declaration order of TSqlNodeType, and t must be one of its enumerators.
inline std::string KindName(Ferrin::TSqlNodeType t) {
  static const char* const names[] = {
      "Add", "Aggregation", "AliasRef", "And", "Assign", "Avg", "BitAnd", "BitNot", "BitOr", "BitXor", "Block",
      "Between", "Cast", "ClientArray", "ListInit", "ClientCase", "ClientParameter", "ClientQuery", "ClientWhen",
      "Length", "Coalesce", "Column", "ColumnRef", "ParameterRef", "Constant", "CursorName", "Concat", "Convert",
      "Count", "Covar", "DiscriminatedType", "DiscriminatorOf", "Div", "DoNotVisit", "Element", "ExprSet", "EQ",
      "EQ2V", "Exists", "FunctionCall", "In", "IsNotNull", "IsNull", "LE", "Lift", "Link", "Like", "LongCount",
      "LT", "GE", "Grouping", "GT", "Join", "JoinedCollection", "Max", "MethodCall", "Member", "MemberAssign",
      "Min", "Mod", "Mul", "Multiset", "NE", "NE2V", "Negate", "New", "MultiSelection", "Not", "Not2V", "Nop",
      "ObjectType", "Or", "OptionalValue", "OuterJoinedValue", "Parameter", "Property", "Row", "RowNumber",
      "ScalarSubSelect", "SearchedCase", "Select", "SharedExpression", "SharedExpressionRef", "SimpleCase",
      "SimpleExpression", "Stddev", "StoredProcedureCall", "Sub", "Sum", "Table", "TableValuedFunctionCall",
      "Treat", "TypeCase", "Union", "UserColumn", "UserQuery", "UserRow", "Variable", "ValueOf", "IncludeScope",
      "Any", "OrderBy"};
  // Stops the build when a kind is added or removed without its name. It compares counts only: two
  // names in swapped places still compile and mislabel both kinds.
  static_assert(std::size(names) == Ferrin::SqlNodeTypeCount);
  return names[static_cast<int>(t)];
}

// A join type with no case here still prints, as its number, so that an expected text shows the
// difference instead of the test stopping.
inline std::string JoinName(Ferrin::TSqlJoinType t) {
  using namespace Ferrin;
  switch (t) {
    case jtCross: return "cross";
    case jtLeft: return "left";
    case jtRight: return "right";
    case jtInner: return "inner";
    case jtLeftOuter: return "left outer";
    case jtCrossApply: return "cross apply";
    case jtOuterApply: return "outer apply";
    case jtFull: return "full";
    default: return "join " + std::to_string(t);
  }
}

// The meta type goes in angle brackets right after the name: a type named Object with the meta
// type Emp gives "Object<Emp>", without one just "Object".
inline std::string TypeName(const Ferrin::TNodeDataType& t) {
  std::string s = t.Name().ToUtf8();
  if (t.FMetaType) s += "<" + t.FMetaType->Name().ToUtf8() + ">";
  return s;
}

// One printer may print several trees: the numbers live as long as the printer, so an alias met in
// two trees keeps its number. They are keyed by node address, so nodes must not be freed between
// prints; a new node at an old address would take over the old number.
class TSqlTreePrinter {
 public:
  explicit TSqlTreePrinter(TPrintOptions Options = {}) : FOptions(Options) {}

  // Clears the text but keeps the numbers. For numbers that start again at #1, use a new printer,
  // as the free function Print does.
  std::string Print(const Ferrin::TSqlNode* Node) {
    FOut.clear();
    Line(0, "", Node);
    return FOut;
  }

  // The stable number of an alias (tables, selects, unions).
  std::string Number(const Ferrin::TSqlNode* Alias) {
    if (!Alias) return "#nil";
    auto it = FNumbers.find(Alias);
    // The size is read before the insertion: the first alias finds an empty map and gets 1, and
    // with two aliases known the next gets 3. Nothing is ever removed, so numbers have no gaps and
    // no repeats.
    if (it == FNumbers.end()) it = FNumbers.emplace(Alias, static_cast<int>(FNumbers.size()) + 1).first;
    return "#" + std::to_string(it->second);
  }

 private:
  using N = const Ferrin::TSqlNode*;

  static std::string Text(const Sys::String& S) { return S.ToUtf8(); }

  // A column with no owning alias shows "#?", which keeps it apart from the "#nil" of an alias
  // reference that points nowhere. Asking for the number here may be the first time the alias is
  // met, and then fixes its number.
  std::string ColumnText(const Ferrin::TSqlColumn* C) {
    if (!C) return "col nil";
    return "col " + (C->FAlias ? Number(C->FAlias) : std::string("#?")) + "." + Text(C->FName);
  }

  // Prints one node and, through itself, all that it gathers below it. The class tests run from
  // specific to general, and the first match wins, so a new class must be tested before any base
  // class of it. There is no guard against cycles: references print a number or a name instead of
  // descending. A subtree reached by two paths is printed twice, with the same alias numbers.
  void Line(int Depth, const std::string& Label, N Node) {
    using namespace Ferrin;
    using enum TSqlNodeType;
    std::string head(static_cast<size_t>(Depth) * 2, ' ');
    if (!Label.empty()) head += Label + ": ";
    // A missing child gets a line of its own. Children that a node should have are therefore
    // gathered without a test, so their absence shows in the print, while optional ones are tested
    // first and leave no line.
    if (!Node) {
      FOut += head + "nil\n";
      return;
    }
    const std::string type = TypeName(Node->GetNodeDataType());
    std::string text;
    const int d = Depth + 1;
    // Children are collected first, then printed below the node's line.
    std::vector<std::pair<std::string, N>> children;

    if (auto* s = dynamic_cast<const TSqlSelect*>(Node)) {
      // The number is taken while the node's own text is built, before any child is visited, so an
      // outer select has a lower number than the selects first met inside it.
      text = "select " + Number(s) + " " + type;
      if (s->FIsDistinct) text += " distinct";
      if (s->FOrderingMode == TSqlOrderingMode::omNever) text += " order:never";
      if (s->FOrderingMode == TSqlOrderingMode::omBlocked) text += " order:blocked";
      if (s->FOrderingMode == TSqlOrderingMode::omAlways) text += " order:always";
      if (s->FLimitIsUsed) text += " limited";
      // The source comes before the selection so that its aliases are usually numbered by their
      // own lines, and the columns of the selection then refer back to them. A select with no
      // source prints "from: nil".
      children.push_back({"from", s->FFrom});
      children.push_back({"selection", s->FSelection});
      if (s->FWhere) children.push_back({"where", s->FWhere});
      for (TSqlExpression* g : s->FGroupBy) children.push_back({"group by", g});
      for (TSqlOrderExpression* o : s->FOrderBy) children.push_back({"order by", o});
      if (s->FLimitStart) children.push_back({"limit start", s->FLimitStart});
      if (s->FLimitCount) children.push_back({"limit count", s->FLimitCount});
      if (FOptions.Rows) AddRow(s, children);
    } else if (auto* t = dynamic_cast<const TSqlTable*>(Node)) {
      text = "table " + Number(t) + " " + Text(t->Name());
      if (FOptions.Rows) AddRow(t, children);
    } else if (auto* u = dynamic_cast<const TSqlUnion*>(Node)) {
      text = "union " + Number(u) + (u->FAll ? " all" : "");
      children.push_back({"left", u->FLeft});
      children.push_back({"right", u->FRight});
      if (FOptions.Rows) AddRow(u, children);
    } else if (auto* a = dynamic_cast<const TSqlAlias*>(Node)) {
      // Select, table and union are aliases too, so this general branch has to stay below theirs;
      // above them it would swallow all three and their children.
      text = "alias " + Number(a) + " " + KindName(a->FNodeType);
    } else if (auto* j = dynamic_cast<const TSqlJoin*>(Node)) {
      text = "join " + JoinName(j->FJoinType);
      children.push_back({"left", j->FLeft});
      children.push_back({"right", j->FRight});
      if (j->FCondition) children.push_back({"on", j->FCondition});
    } else if (auto* r = dynamic_cast<const TSqlAliasRef*>(Node)) {
      // Only the number is printed. Descending into the alias would repeat its whole subtree at
      // each reference.
      text = "ref " + Number(r->FAlias);
    } else if (auto* cr = dynamic_cast<const TSqlColumnRef*>(Node)) {
      // Names the column without printing the expression behind it; that appears where the column
      // itself is printed, for instance in a row.
      text = ColumnText(cr->FColumn) + " " + type;
    } else if (auto* c = dynamic_cast<const TSqlColumn*>(Node)) {
      text = "column " + Text(c->FName) + " " + type;
      children.push_back({"", c->FExpression});
    } else if (auto* k = dynamic_cast<const TSqlConstant*>(Node)) {
      text = "const ";
      // "nil" means that the node has no value object, "null" that it has one holding null.
      if (!k->FValue) text += "nil";
      else if (k->FValue->IsNull()) text += "null";
      else text += Text(k->FValue->ToString());
      text += " " + type;
    } else if (auto* m = dynamic_cast<const TSqlMember*>(Node)) {
      text = "member " + (m->FMetaDataMember ? Text(m->FMetaDataMember->Name()) : std::string("nil")) + " " + type;
      children.push_back({"", m->FExpression});
    } else if (auto* nw = dynamic_cast<const TSqlNew*>(Node)) {
      text = "new" + (nw->FMetaType ? " " + Text(nw->FMetaType->Name()) : std::string()) + " " + type;
      for (TSqlExpression* e : nw->FArgs) children.push_back({"", e});
      // The constructor arguments above are always printed; member bindings need the option.
      if (FOptions.Bindings)
        for (TSqlMemberAssign* b : nw->FMembers) children.push_back({"", b});
    } else if (auto* ma = dynamic_cast<const TSqlMemberAssign*>(Node)) {
      text = Text(ma->FMetaDataMember ? ma->FMetaDataMember->Name() : Sys::String(u"nil")) + " :=";
      children.push_back({"", ma->FExpression});
    } else if (auto* ag = dynamic_cast<const TSqlAggregation*>(Node)) {
      text = "aggregation " + KindName(ag->FAggregationType) + " " + type + (ag->FIsAliasRefSource ? " refsource" : "");
      children.push_back({"source", ag->FSource});
      if (ag->FExpression) children.push_back({"value", ag->FExpression});
    } else if (auto* ss = dynamic_cast<const TSqlSubSelect*>(Node)) {
      // One class serves several node kinds, so the kind's name is printed to tell them apart.
      text = KindName(ss->FNodeType) + " " + type;
      children.push_back({"", ss->FSelect});
    } else if (auto* g = dynamic_cast<const TSqlGrouping*>(Node)) {
      // The number belongs to the alias the grouping refers to; the grouping itself has none.
      text = "grouping " + type + " of " + Number(g->FAlias);
      children.push_back({"key", g->FKey});
      children.push_back({"group", g->FGroup});
    } else if (auto* mc = dynamic_cast<const TSqlMethodCall*>(Node)) {
      text = "call " + Text(mc->FMethod) + " " + type;
      children.push_back({"object", mc->FObj});
      for (TSqlExpression* e : mc->FArguments) children.push_back({"arg", e});
    } else if (auto* es = dynamic_cast<const TSqlExprSet*>(Node)) {
      text = "set " + type;
      for (TSqlExpression* e : es->FExpressions) children.push_back({"", e});
    } else if (auto* o = dynamic_cast<const TSqlOrderExpression*>(Node)) {
      text = o->FOrderType == TSqlOrderType::otAscending ? "asc" : "desc";
      children.push_back({"", o->FExpression});
    } else if (auto* l = dynamic_cast<const TSqlLink*>(Node)) {
      text = "link " + (l->FMember ? Text(l->FMember->Name()) : std::string("nil")) + " " + type;
      if (FOptions.Bindings)
        for (TSqlExpression* e : l->FKeyExpressions) children.push_back({"key", e});
      // The expansion is printed even when the keys are left out, since it is a subtree of its
      // own.
      if (l->FExpansion) children.push_back({"expansion", l->FExpansion});
    } else if (auto* in = dynamic_cast<const TSqlIn*>(Node)) {
      text = "in " + type;
      children.push_back({"", in->FExpr});
      for (TSqlExpression* e : in->FValues) children.push_back({"value", e});
    } else if (auto* lk = dynamic_cast<const TSqlLike*>(Node)) {
      text = "like " + type;
      children.push_back({"", lk->FLikeExpression});
      children.push_back({"pattern", lk->FPattern});
      if (lk->FEscape) children.push_back({"escape", lk->FEscape});
    } else if (auto* cs = dynamic_cast<const TSqlCase*>(Node)) {
      text = KindName(cs->FNodeType) + " " + type;
      if (cs->FExpression) children.push_back({"", cs->FExpression});
      for (TSqlWhen* w : cs->FWhens) children.push_back({"", w});
    } else if (auto* w = dynamic_cast<const TSqlWhen*>(Node)) {
      text = "when";
      children.push_back({"match", w->FMatchExpression});
      children.push_back({"value", w->FValueExpression});
    } else if (auto* p = dynamic_cast<const TSqlParameterNode*>(Node)) {
      text = "param " + Text(p->FName) + " " + type;
    } else if (auto* ov = dynamic_cast<const TSqlOptionalValue*>(Node)) {
      text = "optional " + type;
      children.push_back({"has value", ov->FHasValue});
      children.push_back({"value", ov->FExpressionValue});
    } else if (auto* an = dynamic_cast<const TSqlAnyNode*>(Node)) {
      text = "any \"" + Text(an->FFormat) + "\" " + type;
      for (TSqlNode* e : an->FList) children.push_back({"", e});
    } else if (auto* sc = dynamic_cast<const TSqlScope*>(Node)) {
      text = "scope";
      children.push_back({"", sc->FChild});
    } else if (auto* row = dynamic_cast<const TSqlRow*>(Node)) {
      text = "row";
      for (TSqlColumn* col : row->FColumns.List()) children.push_back({"", col});
    } else if (auto* fc = dynamic_cast<const TSqlFunctionCall*>(Node)) {
      text = std::string(fc->FFunction == TSqlFunction::sfTrunc ? "trunc " : "round ") + type;
      children.push_back({"", fc->Argument()});
    } else if (auto* st = dynamic_cast<const TSqlSimpleTypeExpression*>(Node)) {
      // Unary, binary, nop and every other one-or-two-operand kind.
      text = KindName(st->FNodeType) + " " + type;
      // Neither operand has a label, so their order alone tells left from right: FExpression
      // first, then FRight of a binary node.
      if (st->FExpression) children.push_back({"", st->FExpression});
      if (auto* b = dynamic_cast<const TSqlBinary*>(Node)) children.push_back({"", b->FRight});
    } else {
      // A class with no branch above prints as a leaf: its kind and type, but none of its
      // children. A new node class with children needs its own branch, or differences below it
      // stay hidden from the tests.
      text = KindName(Node->FNodeType) + " " + type;
    }
    if (!Node->FAliasName.IsEmpty()) text += " as " + Text(Node->FAliasName);
    // The node's line must be written before the recursion, which appends to the same FOut; that
    // is what puts parents above their children.
    FOut += head + text + "\n";
    for (const auto& [label, child] : children) Line(d, label, child);
  }

  // Rows are optional here: an alias without one adds nothing. Each column goes through the column
  // branch of Line, so its expression is printed below it.
  void AddRow(const Ferrin::TSqlAlias* A, std::vector<std::pair<std::string, N>>& Children) {
    if (!A->FRow) return;
    for (Ferrin::TSqlColumn* c : A->FRow->FColumns.List()) Children.push_back({"row", c});
  }

  TPrintOptions FOptions;
  // Filled on demand by Number and left alone by Print.
  std::unordered_map<const Ferrin::TSqlNode*, int> FNumbers;
  std::string FOut;
};

// The print of a tree, aliases numbered from #1.
inline std::string Print(const Ferrin::TSqlNode* Node, TPrintOptions Options = {}) {
  return TSqlTreePrinter(Options).Print(Node);
}

// The same tree as one SQL-like line, for trees whose shape matters more
// than their types (wrapping selects, limits): a select prints as
// "(SELECT columns FROM source WHERE ... ORDER BY ... LIMIT count OFFSET
// start) #n", a column as its expression " AS " its name, a column
// reference as #n.name, a table by its name.
class TSqlTextPrinter {
 public:
  // Chooses by FNodeType and then casts statically, so a node's kind must agree with its class;
  // nothing checks it. Selects, tables and binary kinds are handled ahead of the switch.
  std::string Text(const Ferrin::TSqlNode* Node) {
    using namespace Ferrin;
    using enum TSqlNodeType;
    if (!Node) return "nil";
    const TSqlNodeType k = Node->FNodeType;
    if (k == ntSelect) return SelectText(static_cast<const TSqlSelect*>(Node));
    if (k == ntTable) return Label(static_cast<const TSqlAlias*>(Node));
    if (TSqlBinary::IsBinaryKind(k)) {
      auto* b = static_cast<const TSqlBinary*>(Node);
      // The brackets are always written, so the nesting of the tree can be read without knowing
      // precedence: "(a AND (b OR c))" differs from "((a AND b) OR c)".
      return "(" + Text(b->Left()) + " " + Operator(k) + " " + Text(b->Right()) + ")";
    }
    switch (k) {
      case ntColumnRef: {
        // The reference must have a column. A column without an alias is allowed and prints as
        // "#nil.NAME", not with the "#?" of the tree print.
        const TSqlColumn* c = static_cast<const TSqlColumnRef*>(Node)->FColumn;
        return Label(c->FAlias) + "." + c->FName.ToUtf8();
      }
      case ntColumn: {
        auto* c = static_cast<const TSqlColumn*>(Node);
        return Text(c->FExpression) + " AS " + c->FName.ToUtf8();
      }
      case ntConstant: {
        const TFRValue* v = static_cast<const TSqlConstant*>(Node)->Value();
        // A missing value and a null value both print as NULL here, unlike in the tree print.
        // Strings get no quotes, so the constant abc reads like a bare name.
        return !v || v->IsNull() ? "NULL" : v->ToString().ToUtf8();
      }
      case ntIsNull: return Text(static_cast<const TSqlUnary*>(Node)->Operand()) + " IS NULL";
      case ntIsNotNull: return Text(static_cast<const TSqlUnary*>(Node)->Operand()) + " IS NOT NULL";
      case ntAny: {
        auto* a = static_cast<const TSqlAnyNode*>(Node);
        std::string s = a->FFormat.ToUtf8();
        for (size_t i = 0; i < a->FList.size(); ++i) {
          const std::string mark = "{" + std::to_string(i) + "}";
          // Replaces the first occurrence of each mark, in index order: "MOD({0}, {1})" with 7 and
          // 2 becomes "MOD(7, {1})", then "MOD(7, 2)". An operand whose mark is not found is not
          // visited at all, so aliases inside it get no number from here.
          if (auto at = s.find(mark); at != std::string::npos) s.replace(at, mark.size(), Text(a->FList[i]));
        }
        return s;
      }
      case ntExprSet: {
        std::string s;
        for (const TSqlExpression* e : static_cast<const TSqlExprSet*>(Node)->FExpressions)
          s += (s.empty() ? "" : ", ") + Text(e);
        return s;
      }
      case ntIn: {
        auto* in = static_cast<const TSqlIn*>(Node);
        std::string s;
        // The values are turned into text before the tested expression, so an alias first met
        // among them gets the lower number although it is printed further right.
        for (const TSqlExpression* e : in->FValues) s += (s.empty() ? "" : ", ") + Text(e);
        return Text(in->FExpr) + " IN (" + s + ")";
      }
      case ntLike: {
        auto* l = static_cast<const TSqlLike*>(Node);
        // The escape expression is left out; use the tree print where it matters.
        return Text(l->FLikeExpression) + " LIKE " + Text(l->FPattern);
      }
      // The select brings its own brackets and number, giving "MULTISET(SELECT ...) #2".
      case ntMultiset: return "MULTISET" + Text(static_cast<const TSqlSubSelect*>(Node)->FSelect);
      case ntMethodCall: {
        auto* m = static_cast<const TSqlMethodCall*>(Node);
        std::string s;
        // As with IN, the arguments are visited before the object, which decides the numbers of
        // aliases first met here.
        for (const TSqlExpression* e : m->FArguments) s += (s.empty() ? "" : ", ") + Text(e);
        return Text(m->FObj) + "." + m->FMethod.ToUtf8() + "(" + s + ")";
      }
      // The operands of a kind with no case are dropped, so two such nodes with different contents
      // give the same text. Add a case before relying on this print for them.
      default: return KindName(k);
    }
  }

 private:
  // The 2V kinds share the sign of their plain forms, so this print cannot tell the two apart; the
  // tree print can. A binary kind with no case stands between its operands by its KindName.
  static std::string Operator(Ferrin::TSqlNodeType Kind) {
    using enum Ferrin::TSqlNodeType;
    switch (Kind) {
      case ntAdd: return "+";
      case ntSub: return "-";
      case ntAnd: return "AND";
      case ntOr: return "OR";
      case ntEQ: case ntEQ2V: return "=";
      case ntNE: case ntNE2V: return "<>";
      case ntLT: return "<";
      case ntLE: return "<=";
      case ntGT: return ">";
      case ntGE: return ">=";
      default: return KindName(Kind);
    }
  }

  std::string Label(const Ferrin::TSqlAlias* Alias) {
    // Tables return before Number is asked and take no number. Selects are thus numbered without
    // gaps for tables, and the numbers may differ from those in the tree print of the same query.
    // Two uses of one table look the same.
    if (auto* t = dynamic_cast<const Ferrin::TSqlTable*>(Alias)) return t->Name().ToUtf8();
    return FNumbers.Number(Alias);
  }

  std::string SelectText(const Ferrin::TSqlSelect* S) {
    using namespace Ferrin;
    std::string s = "(SELECT ";
    // Taken first although it is printed last: the outer select must get its number before the
    // text of its source numbers the inner ones, as in "(SELECT ... FROM (SELECT ...) #2) #1".
    const std::string label = Label(S);
    // No blank is added after the prefix, so its own text has to end with one.
    if (S->FPrefix) s += Text(S->FPrefix);
    if (S->FIsDistinct) s += "DISTINCT ";
    std::string cols;
    // The columns come from the select's row, not from FSelection, and the row must exist, unlike
    // in AddRow. An empty row prints as "*".
    for (const TSqlColumn* c : S->FRow->FColumns.FItems) cols += (cols.empty() ? "" : ", ") + Text(c);
    s += cols.empty() ? "*" : cols;
    if (S->FFrom) s += " FROM " + Text(S->FFrom);
    if (S->FWhere) s += " WHERE " + Text(S->FWhere);
    std::string order;
    for (const TSqlOrderExpression* o : S->FOrderBy)
      order += (order.empty() ? "" : ", ") + Text(o->FExpression) +
               (o->FOrderType == TSqlOrderType::otDescending ? " DESC" : "");
    if (!order.empty()) s += " ORDER BY " + order;
    // Either bound brings out the whole clause, and the missing one reads "nil": a count of 10
    // without a start gives "LIMIT 10 OFFSET nil".
    if (S->FLimitCount || S->FLimitStart) s += " LIMIT " + Text(S->FLimitCount) + " OFFSET " + Text(S->FLimitStart);
    return s + ") " + label;
  }

  // Used for its numbering alone; it lives with this printer, so repeated calls of Text on one
  // object go on with the same numbers.
  TSqlTreePrinter FNumbers;
};

// The one-line text of a tree, selects numbered from #1.
inline std::string SqlText(const Ferrin::TSqlNode* Node) { return TSqlTextPrinter().Text(Node); }

}  // namespace SqlTreeTestSupport
