// The method-call converter: CONTAINS as IN or LIKE, null comparisons as
// IS NULL and IS NOT NULL, and the three limit forms. Wrapping selects
// pass the wrapped select's columns through; readers outside a wrapping
// are pointed at the wrapper's columns at the end of the pass.
#include "Ferrin.Linq.MethodCallConverter.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.Utils.h"
#include "Ferrin.Values.h"
#include "Sys.Variants.h"

namespace Ferrin {

namespace MethodCallMsg {
constexpr const char16_t* SNoTreeNodeList =
    u"TSqlDbMethodCallConverter.Process: the node does not have a TreeNodeList";
constexpr const char16_t* SNoArguments =
    u"TSqlDbMethodCallConverter.VisitCommonMethodCalls: count of Arguments has to be greater than zero";
constexpr const char16_t* SRowNum = u"ROWNUM";
constexpr const char16_t* SRowNumColumn = u"rnum";
constexpr const char16_t* STop = u"TOP({0}) ";
}  // namespace MethodCallMsg

namespace {

using enum TSqlNodeType;

// A constant node without a value object counts as null too, but a missing node does not, so an
// absent operand is not taken for a comparison with null.
bool IsNullConstant(const TSqlExpression* Node) {
  if (!Node || Node->FNodeType != ntConstant) return false;
  const TFRValue* v = static_cast<const TSqlConstant*>(Node)->Value();
  return !v || v->IsNull();
}

// A range test, so it relies on the integer codes lying together from Byte to Int64; another code
// placed between them would be folded as an integer too.
bool IsIntegerCode(DataTypeCode Code) noexcept { return Code >= DataTypes::Byte && Code <= DataTypes::Int64; }

bool HasOrderBy(const TSqlSelect* Select) { return !Select->FOrderBy.empty(); }

// Whether Select or a select down its chain of sources orders its rows.
bool ChainHasOrderBy(const TSqlSelect* Select) {
  // The cast gives null for a source that is not a select, such as a join, so the walk ends there
  // and orderings below it are not seen.
  for (const TSqlSelect* s = Select; s; s = dynamic_cast<const TSqlSelect*>(s->FFrom))
    if (HasOrderBy(s)) return true;
  return false;
}

// Rows filtered by a row number of the same select would be counted
// before they are grouped or made distinct.
bool NumbersBeforeItsRows(const TSqlSelect* Select) {
  // Oracle gives out ROWNUM before it sorts, so an ORDER BY matters as much as grouping here:
  // ROWNUM <= 3 in the same select would take three arbitrary rows and sort those afterwards.
  return HasOrderBy(Select) || Select->FIsDistinct || !Select->FGroupBy.empty();
}

// A pass-through select: it only reads its source's columns.
bool IsSimpleSelect(const TSqlSelect* Select) {
  // A limit can move below a select that changes neither the number nor the order of its rows.
  // With a filter, grouping, distinctness or ordering here, limiting the source first would give
  // other rows.
  const TSqlNode* from = Select->FFrom;
  const bool simpleFrom = !from || dynamic_cast<const TSqlAlias*>(from) || from->FNodeType == ntJoin;
  return simpleFrom && TSqlVisitor::IsSimpleColumnExpressions(Select) && !Select->FWhere &&
         Select->FGroupBy.empty() && Select->FOrderBy.empty() && !Select->FPrefix && !Select->FPostfix &&
         !Select->FIsDistinct;
}

}  // namespace

// Points readers outside a wrapping at the wrapper's columns. A reference
// inside the wrapped select or its wrappers, or one the converter made,
// stays as it is.
class TPassThroughRepointer : public TSqlVisitor {
  SYS_CLASS(TPassThroughRepointer, TSqlVisitor)
 public:
  TPassThroughRepointer(TDictionary* NodeList, TCustomLinqCompiler* Compiler, const TSqlDbMethodCallConverter& Owner)
      : TSqlVisitor(NodeList, Compiler), FOwner(Owner) {}

  TSqlNode* VisitAlias(TSqlAlias* Node) override {
    FInside.push_back(Node);
    try {
      TSqlNode* result = TSqlVisitor::VisitAlias(Node);
      FInside.pop_back();
      return result;
    } catch (...) {
      // The entry comes off on failure too, so the stack still matches the nesting for whoever
      // catches the exception.
      FInside.pop_back();
      throw;
    }
  }

  TSqlNode* VisitColumnRef(TSqlColumnRef* Node) override {
    // Through these references a wrapper's column reads the wrapped one. Pointed at the wrapper's
    // column, that column would read itself.
    if (FOwner.FOwnRefs.count(Node)) return Node;
    auto found = FOwner.FPassedThrough.find(Node->FColumn);
    if (found == FOwner.FPassedThrough.end()) return Node;
    // Both aliases are tested: in the wrapped select and in the wrapper's own clauses the
    // wrapper's columns are not in scope, so a reference there has to keep the column it has.
    if (IsInside(Node->FColumn->FAlias) || IsInside(found->second.Wrapper)) return Node;
    // A fresh reference takes the place of the old one, whose FColumn is left alone, so another
    // holder of the same node is not affected.
    return NewNode<TSqlColumnRef>(FNodeList, found->second.Column);
  }

 private:
  bool IsInside(const TSqlAlias* Alias) const {
    return Alias && std::find(FInside.begin(), FInside.end(), Alias) != FInside.end();
  }

  // Borrowed: the maps are read during the walk, so the converter has to outlive this visitor, as
  // it does in Process.
  const TSqlDbMethodCallConverter& FOwner;
  std::vector<TSqlAlias*> FInside;
};

// ---------------------------------------------- TSqlDbMethodCallConverter

TSqlDbMethodCallConverter::TSqlDbMethodCallConverter(TDictionary* NodeList, TCustomLinqCompiler* Compiler,
                                                     TQueryContentState& State)
    : TSqlVisitor(NodeList, Compiler), FQueryContentState(State) {}

TSqlNode* TSqlDbMethodCallConverter::Process(TSqlNode* Node, TCustomLinqCompiler* Compiler,
                                             TQueryContentState& State) {
  // A null Node gives a null list and so fails the same check as a node without one.
  TDictionary* list = Node ? Node->TreeNodeList() : nullptr;
  SYS_ASSERT_MSG(list != nullptr, MethodCallMsg::SNoTreeNodeList);
  auto visitor = std::unique_ptr<TSqlDbMethodCallConverter>(Sys::Make<TSqlDbMethodCallConverter>(list, Compiler, State));
  visitor->FLimitBehaviour = Compiler->ProviderSQLLimitBehaviour();
  TSqlNode* result = visitor->Visit(Node);
  // Repointing waits until the conversion is done, because a later wrap can still change which
  // wrapper a column's readers belong to. Without a wrap the second walk is left out.
  if (!visitor->FPassedThrough.empty()) {
    auto repointer =
        std::unique_ptr<TPassThroughRepointer>(Sys::Make<TPassThroughRepointer>(list, Compiler, *visitor));
    result = repointer->Visit(result);
  }
  if (result) result->SetTreeNodeList(list);
  return result;
}

bool TSqlDbMethodCallConverter::CanMoveLimitToSource(TSqlSelect*, TSqlSelect*) { return true; }

// Leaves its arguments as they are. ApplyLimit passes them by reference and writes them back, so
// whatever is done to start, count or postfix here ends up in the select.
void TSqlDbMethodCallConverter::ApplyCommonLimit(TSqlExpression*&, TSqlExpression*&, TSqlAnyNode*&) {}

TSqlNode* TSqlDbMethodCallConverter::VisitAlias(TSqlAlias* Node) {
  if (!FTopAlias) FTopAlias = Node;
  return TSqlVisitor::VisitAlias(Node);
}

TSqlNode* TSqlDbMethodCallConverter::VisitBinary(TSqlBinary* Node) {
  const TSqlNodeType k = Node->FNodeType;
  if (k == ntEQ || k == ntEQ2V || k == ntNE || k == ntNE2V) {
    // A null on either side: NULL = x is never true in SQL either.
    TSqlExpression* tested = nullptr;
    // The tested operand must not be a constant itself, so a comparison of two constants, NULL =
    // NULL included, goes on as an ordinary binary.
    if (IsNullConstant(Node->Right()) && Node->Left() && Node->Left()->FNodeType != ntConstant)
      tested = Node->Left();
    else if (IsNullConstant(Node->Left()) && Node->Right() && Node->Right()->FNodeType != ntConstant)
      tested = Node->Right();
    if (tested) {
      const bool equal = k == ntEQ || k == ntEQ2V;
      // The new unary is visited and not returned at once, because the tested operand has not been
      // converted yet: x <> NULL becomes IS NOT NULL over the converted x.
      return Visit(FCompiler->SqlFactory()->Unary(equal ? ntIsNull : ntIsNotNull, tested));
    }
  }
  return TSqlVisitor::VisitBinary(Node);
}

TSqlNode* TSqlDbMethodCallConverter::VisitMethodCall(TSqlMethodCall* Node) {
  // Object and arguments are converted first, so IN and LIKE are built from finished operands and
  // a call nested in an argument is settled before the call around it.
  Node->FObj = VisitExpression(Node->FObj);
  std::vector<TSqlExpression*> args;
  args.reserve(Node->FArguments.size());
  for (TSqlExpression* a : Node->FArguments) args.push_back(VisitExpression(a));
  Node->FArguments = args;
  TSqlExpression* result = VisitCommonMethodCalls(Node, args);
  if (result && result->FNodeType == ntMethodCall) FHasNotProcessedMethods = true;
  return result;
}

TSqlExpression* TSqlDbMethodCallConverter::VisitCommonMethodCalls(TSqlMethodCall* Node,
                                                                  const std::vector<TSqlExpression*>& Arguments) {
  // Another method comes back as the same node, which VisitMethodCall recognises by its type and
  // records in FHasNotProcessedMethods.
  if (Sys::CompareText(Node->FMethod, u"CONTAINS") != 0) return Node;
  SYS_ASSERT_MSG(!Arguments.empty(), MethodCallMsg::SNoArguments);
  TSqlFactory* factory = FCompiler->SqlFactory();
  const TSqlExpression* first = Arguments.front();
  if (first && (first->FNodeType == ntExprSet || first->FNodeType == ntMultiset))
    return factory->In(Node->FObj, Arguments);
  return factory->Like(Node->FObj, Arguments.front(), nullptr);
}

TSqlNode* TSqlDbMethodCallConverter::VisitSelect(TSqlSelect* Node) {
  // The move comes before the clauses are visited, so a source reached through them is converted
  // with the limit it has just been given. After a move both limits here are null and the second
  // test below skips ApplyLimit.
  if (Node->FLimitStart || Node->FLimitCount)
    if (auto* source = dynamic_cast<TSqlSelect*>(Node->FFrom))
      if (IsSimpleSelect(Node) && CanMoveLimitToSource(Node, source)) MoveLimitToSource(Node, source);
  VisitSelectClauses(Node);
  TSqlSelect* result = Node;
  if (Node->FLimitStart || Node->FLimitCount) result = ApplyLimit(Node);
  // Visited on the result and not on Node: after a wrap this is the wrapper's selection, which
  // reads the wrapper's columns.
  if (result->FSelection) result->SetSelection(VisitExpression(result->FSelection));
  return result;
}

// ------------------------------------------------------------- limits

bool TSqlDbMethodCallConverter::TryFoldInteger(const TSqlExpression* Node, int64_t& Value) {
  if (!Node) return false;
  if (Node->FNodeType == ntConstant) {
    const TFRValue* v = static_cast<const TSqlConstant*>(Node)->Value();
    // A null or non-integer constant is refused, so a limit such as 2.5 stays as written and is
    // not cut to an integer.
    if (!v || v->IsNull() || !IsIntegerCode(Node->FNodeDataType.DataType())) return false;
    Value = v->AsVariant().AsInt64();
    return true;
  }
  // Both sides have to fold or nothing does: (10 - 3) + 2 gives 9, while a parameter on either
  // side returns false and leaves Value untouched.
  if (Node->FNodeType != ntAdd && Node->FNodeType != ntSub) return false;
  auto* b = static_cast<const TSqlBinary*>(Node);
  int64_t left = 0, right = 0;
  if (!TryFoldInteger(b->Left(), left) || !TryFoldInteger(b->Right(), right)) return false;
  Value = Node->FNodeType == ntAdd ? left + right : left - right;
  return true;
}

// Walks the same node kinds as TryFoldInteger and looks for a constant whose FKeyIndex is not -1.
// Folding replaces the nodes by one new constant, which would otherwise lose the sign that its
// number came from the query's values.
bool TSqlDbMethodCallConverter::UsesQueryValues(const TSqlExpression* Node) {
  if (!Node) return false;
  if (Node->FNodeType == ntConstant) return static_cast<const TSqlConstant*>(Node)->FKeyIndex != -1;
  if (Node->FNodeType != ntAdd && Node->FNodeType != ntSub) return false;
  auto* b = static_cast<const TSqlBinary*>(Node);
  return UsesQueryValues(b->Left()) || UsesQueryValues(b->Right());
}

TSqlConstant* TSqlDbMethodCallConverter::IntegerConstant(int64_t Value, bool FromQueryValues) {
  TSqlConstant* result;
  if (Value >= std::numeric_limits<int32_t>::min() && Value <= std::numeric_limits<int32_t>::max())
    result = NewNode<TSqlConstant>(FNodeList, TNodeDataType::IntegerType(), Sys::Variant(static_cast<int32_t>(Value)),
                                   false);
  else
    result = NewNode<TSqlConstant>(FNodeList, TNodeDataType::Int64Type(), Sys::Variant(static_cast<long long>(Value)),
                                   false);
  if (FromQueryValues) result->FKeyIndex = TSqlConstant::DerivedKeyIndex;
  return result;
}

void TSqlDbMethodCallConverter::FoldLimits(TSqlSelect* Select) {
  int64_t v = 0;
  // A plain constant is left alone and so keeps its own FKeyIndex; a folded one gets the derived
  // mark at best.
  if (Select->FLimitStart && Select->FLimitStart->FNodeType != ntConstant && TryFoldInteger(Select->FLimitStart, v))
    Select->FLimitStart = IntegerConstant(v, UsesQueryValues(Select->FLimitStart));
  // Take (n).Skip (m) leaves n - m: fewer than none is none, and servers
  // that refuse expressions in LIMIT get the number itself.
  if (Select->FLimitCount && Select->FLimitCount->FNodeType != ntConstant && TryFoldInteger(Select->FLimitCount, v))
    Select->FLimitCount = IntegerConstant(std::max<int64_t>(v, 0), UsesQueryValues(Select->FLimitCount));
}

bool TSqlDbMethodCallConverter::MoveLimitToSource(TSqlSelect* Select, TSqlSelect* Source) {
  TSqlExpression* start = Select->FLimitStart;
  TSqlExpression* count = Select->FLimitCount;
  // A Take over a source that already takes some: the smaller of the two
  // counts, which needs all three numbers.
  int64_t sourceCount = 0, outerStart = 0, outerCount = 0;
  const bool bothCount = count && Source->FLimitCount;
  // The numbers are folded before the first write, so a false return leaves both selects as they
  // were and the limit stays on the outer one. A lone start or count needs no numbers and goes
  // down as an expression.
  if (bothCount && (!TryFoldInteger(Source->FLimitCount, sourceCount) || !TryFoldInteger(count, outerCount) ||
                    (start && !TryFoldInteger(start, outerStart))))
    return false;
  if (start) Source->SetLimitStart(start);
  if (bothCount) {
    // The outer start uses up part of what the source takes. With a source count of 10, skip 3 and
    // take 20, left is 7 and the new count min (7, 20) = 7. Skip 12 gives 0, not -2.
    const int64_t left = std::max<int64_t>(sourceCount - outerStart, 0);
    Source->FLimitCount = IntegerConstant(std::min(left, outerCount), UsesQueryValues(Source->FLimitCount) ||
                                                                          UsesQueryValues(count) ||
                                                                          UsesQueryValues(start));
  } else if (count) {
    Source->SetLimitCount(count);
  }
  Select->FLimitStart = nullptr;
  Select->FLimitCount = nullptr;
  Select->FLimitIsUsed = false;
  return true;
}

TSqlSelect* TSqlDbMethodCallConverter::ApplyLimit(TSqlSelect* Select) {
  FoldLimits(Select);
  switch (FLimitBehaviour) {
    case TLimitBehaviour::lbOracle: return ApplyOracleLimit(Select);
    case TLimitBehaviour::lbSqlServer: return ApplySqlServerLimit(Select);
    default: {
      TSqlExpression* start = Select->FLimitStart;
      TSqlExpression* count = Select->FLimitCount;
      TSqlAnyNode* postfix = Select->FPostfix;
      ApplyCommonLimit(start, count, postfix);
      Select->FLimitStart = start;
      Select->FLimitCount = count;
      Select->FPostfix = postfix;
      // In this form the limit stays in the select and is marked as used, where the Oracle and SQL
      // Server forms clear it and filter by row number or TOP.
      Select->FLimitIsUsed = true;
      return Select;
    }
  }
}

TSqlColumn* TSqlDbMethodCallConverter::AddColumn(TSqlSelect* Owner, const Sys::String& Name,
                                                 TSqlExpression* Expression) {
  auto* column = NewNode<TSqlColumn>(FNodeList, Name, Expression);
  column->SetAlias(Owner);
  Owner->Row()->Columns().Add(column);
  return column;
}

TSqlColumnRef* TSqlDbMethodCallConverter::OwnRef(TSqlColumn* Column) {
  TSqlColumnRef* ref = NewNode<TSqlColumnRef>(FNodeList, Column);
  // Has to be recorded before the repointer runs; a reference to a wrapped column made without
  // this would be moved up to the wrapper if it stands outside.
  FOwnRefs.insert(ref);
  return ref;
}

TSqlSelect* TSqlDbMethodCallConverter::WrapSelect(TSqlSelect* Select) {
  auto* wrapper = NewNode<TSqlSelect>(FNodeList, Select->FSelection, Select);
  TSqlNodeMap repoint;
  std::unordered_map<TSqlColumn*, TSqlColumn*> passed;
  // The columns present at this moment are passed up. One added to the wrapped select later, such
  // as a row number or an order value, is not among the wrapper's columns and so does not reach
  // the query's result.
  for (TSqlColumn* inner : Select->Row()->Columns().List()) {
    TSqlColumn* outer = AddColumn(wrapper, inner->FName, OwnRef(inner));
    passed[inner] = outer;
  }
  // The wrapper's selection reads the wrapper's own columns.
  TSqlNode* copy = TSqlDuplicator::Copy(FNodeList, FCompiler, Select->FSelection);
  if (!copy) return Remember(passed, wrapper);
  std::vector<TSqlNode*> refs;
  // Gathers from the copy, so the replacement below leaves the wrapped select's selection on its
  // own columns.
  TSqlGather::Gather(
      FNodeList, FCompiler, refs, [](TSqlNode* n) { return n->FNodeType == ntColumnRef; }, copy);
  for (TSqlNode* n : refs) {
    auto found = passed.find(static_cast<TSqlColumnRef*>(n)->FColumn);
    if (found != passed.end()) repoint[n] = NewNode<TSqlColumnRef>(FNodeList, found->second);
  }
  if (!repoint.empty()) copy = TSqlReplacer::Replace(FNodeList, FCompiler, repoint, ntColumnRef, copy);
  wrapper->SetSelection(static_cast<TSqlExpression*>(copy));
  return Remember(passed, wrapper);
}

TSqlSelect* TSqlDbMethodCallConverter::Remember(const std::unordered_map<TSqlColumn*, TSqlColumn*>& Passed,
                                                TSqlSelect* Wrapper) {
  // Readers of the wrapped columns outside read the outermost wrapper; a
  // wrapper wrapped again hands its readers on.
  for (auto& entry : FPassedThrough)
    if (auto found = Passed.find(entry.second.Column); found != Passed.end())
      entry.second = TPassedThrough{found->second, Wrapper};
  // With S wrapped by M and M by O, the first call stores S.a with M.a. The second moves that
  // entry on to O.a and adds M.a with O.a, so one lookup is enough for the repointer.
  for (const auto& [inner, outer] : Passed) FPassedThrough[inner] = TPassedThrough{outer, Wrapper};
  return Wrapper;
}

TSqlSelect* TSqlDbMethodCallConverter::WrapSelectTwice(TSqlSelect* Select, TSqlSelect*& Middle) {
  Middle = WrapSelect(Select);
  return WrapSelect(Middle);
}

TSqlSelect* TSqlDbMethodCallConverter::ApplyOracleLimit(TSqlSelect* Select) {
  if (Select->Row()->Columns().Count() == 0) return Select;
  TSqlFactory* factory = FCompiler->SqlFactory();
  auto* rownum = NewNode<TSqlAnyNode>(FNodeList, TNodeDataType::IntegerType(), MethodCallMsg::SRowNum);
  TSqlExpression* start = Select->FLimitStart;
  TSqlExpression* count = Select->FLimitCount;
  // The short form: with no skip and nothing to sort, group or make distinct first, ROWNUM <=
  // count in the select's own WHERE is enough. A skip cannot use it, since ROWNUM > 5 holds for no
  // row there: the first row gets number 1, is rejected, and the next gets 1 again.
  if (!ChainHasOrderBy(Select) && !NumbersBeforeItsRows(Select) && !start) {
    if (count) Select->SetWhere(factory->AndAccumulate(Select->FWhere, factory->Binary(ntLE, rownum, count)));
    Select->FLimitCount = nullptr;
    return Select;
  }
  TSqlSelect* outer = WrapSelect(Select);
  TSqlSelect* numbering = Select;
  // Numbered above the select itself when its own ordering, grouping or
  // distinctness has to come first.
  if (NumbersBeforeItsRows(Select)) {
    // The first wrapper now numbers rows that Select has already sorted or grouped, and the second
    // one filters them.
    numbering = outer;
    outer = WrapSelect(outer);
  }
  outer->FLimitIsUsed = true;
  TSqlColumn* rnum = AddColumn(numbering, MethodCallMsg::SRowNumColumn, rownum);
  outer->SetWhere(start ? factory->Binary(ntGT, OwnRef(rnum), start) : nullptr);
  // Skip 5, take 10 gives rnum > 5 on outer and ROWNUM <= 15 on the numbering select. The upper
  // bound can stand beside ROWNUM itself, because the numbers are given out from 1 upwards.
  if (count) {
    TSqlExpression* left = start;
    TSqlExpression* right = count;
    TSqlExpression* upper = TSqlSelect::AddExpressions(FNodeList, left, right, +1, false);
    numbering->SetWhere(factory->AndAccumulate(numbering->FWhere, factory->Binary(ntLE, rownum, upper)));
  }
  Select->FLimitStart = nullptr;
  Select->FLimitCount = nullptr;
  return outer;
}

TSqlColumn* TSqlDbMethodCallConverter::PassThrough(TSqlSelect* Select, TSqlColumn* Column) {
  // A column that already reads Column is reused, so the same value is not passed up twice when
  // two orderings share it.
  for (TSqlColumn* c : Select->Row()->Columns().List())
    if (c->FExpression && c->FExpression->FNodeType == ntColumnRef &&
        static_cast<TSqlColumnRef*>(c->FExpression)->FColumn == Column)
      return c;
  return AddColumn(Select, Column->FName, OwnRef(Column));
}

TSqlColumn* TSqlDbMethodCallConverter::ColumnFor(TSqlSelect* Select, TSqlExpression* Expression) {
  // An order value the select already outputs is read from that column; otherwise a column is
  // added for it, since the row number is computed outside and can see output columns alone.
  if (Expression->FNodeType == ntColumnRef) {
    auto* ref = static_cast<TSqlColumnRef*>(Expression);
    for (TSqlColumn* c : Select->Row()->Columns().List())
      if (c->FExpression && c->FExpression->FNodeType == ntColumnRef && ref->Equals(c->FExpression)) return c;
    return AddColumn(Select, ref->FColumn->FName, Expression);
  }
  return AddColumn(Select, Sys::String(), Expression);
}

void TSqlDbMethodCallConverter::NumberingOrder(TSqlSelect* Select, std::vector<TSqlColumnRef*>& Refs,
                                               std::vector<TSqlOrderType>& Types) {
  // The nearest ordering: the select's own, else the first down its chain
  // of sources that no grouping or distinctness hides.
  std::vector<TSqlSelect*> chain{Select};
  TSqlSelect* ordered = HasOrderBy(Select) ? Select : nullptr;
  // chain runs from the numbered select down to the ordered one: chain[0] is Select, and the last
  // entry is where the order values start.
  for (TSqlSelect* s = Select; !ordered && !s->FIsDistinct && s->FGroupBy.empty();) {
    s = dynamic_cast<TSqlSelect*>(s->FFrom);
    if (!s) break;
    chain.push_back(s);
    if (HasOrderBy(s)) ordered = s;
  }
  if (!ordered) {
    // ROW_NUMBER needs an ORDER BY even when the query has none, so the select's columns serve as
    // keys in their order.
    for (TSqlColumn* c : Select->Row()->Columns().List()) {
      Refs.push_back(OwnRef(c));
      Types.push_back(TSqlOrderType::otAscending);
    }
    return;
  }
  // Each order value becomes a column of the ordered select and is passed
  // up the chain to the numbered select.
  for (TSqlOrderExpression* item : ordered->FOrderBy) {
    TSqlColumn* column = ColumnFor(ordered, item->FExpression);
    // Starts at the select just above the ordered one and ends at chain[0]. When Select carries
    // the ordering itself, the loop does not run.
    for (size_t i = chain.size() - 1; i > 0; --i) column = PassThrough(chain[i - 1], column);
    Refs.push_back(OwnRef(column));
    Types.push_back(item->FOrderType);
  }
  // The row number carries the ordering now; an ORDER BY left in a derived
  // table is refused by the server unless a TOP needs it.
  if (ordered == Select || (!ordered->FPrefix && !ordered->FPostfix && !ordered->FLimitIsUsed))
    ordered->FOrderBy.clear();
}

TSqlSelect* TSqlDbMethodCallConverter::ApplySqlServerLimit(TSqlSelect* Select) {
  TSqlExpression* start = Select->FLimitStart;
  TSqlExpression* count = Select->FLimitCount;
  // Without a skip a TOP prefix is enough and nothing is wrapped. count is set here, because
  // VisitSelect calls ApplyLimit when at least one of the two limits is.
  if (!start) {
    Select->FPrefix = NewNode<TSqlAnyNode>(FNodeList, count->NodeDataType(), MethodCallMsg::STop,
                                           std::vector<TSqlNode*>{count});
    Select->FLimitCount = nullptr;
    return Select;
  }
  if (Select->Row()->Columns().Count() == 0) return Select;
  TSqlFactory* factory = FCompiler->SqlFactory();
  TSqlSelect* middle = nullptr;
  // Three levels: Select gives the rows, middle numbers them and outer filters by the number. The
  // filter needs a level of its own, since a window function cannot stand in the WHERE of the
  // select that computes it.
  TSqlSelect* outer = WrapSelectTwice(Select, middle);
  std::vector<TSqlColumnRef*> refs;
  std::vector<TSqlOrderType> types;
  NumberingOrder(Select, refs, types);
  Sys::String format = u"ROW_NUMBER() OVER (ORDER BY ";
  std::vector<TSqlNode*> args;
  // The keys go in as placeholders, with the references as the node's arguments: two keys, the
  // first descending, give ORDER BY {0} DESC, {1}.
  for (size_t i = 0; i < refs.size(); ++i) {
    if (i > 0) format += u", ";
    format += u"{" + Sys::IntToStr(static_cast<int>(i)) + u"}";
    if (types[i] == TSqlOrderType::otDescending) format += u" DESC";
    args.push_back(refs[i]);
  }
  format += u")";
  auto* numbering = NewNode<TSqlAnyNode>(FNodeList, TNodeDataType::IntegerType(), format, std::move(args));
  TSqlColumn* rnum = AddColumn(middle, MethodCallMsg::SRowNumColumn, numbering);
  TSqlExpression* where = factory->Binary(ntGT, OwnRef(rnum), start);
  // Skip 5, take 10 becomes rnum > 5 AND rnum <= 15; without a count the lower bound stands alone.
  if (count) {
    TSqlExpression* left = start;
    TSqlExpression* right = count;
    TSqlExpression* upper = TSqlSelect::AddExpressions(FNodeList, left, right, +1, false);
    where = factory->AndAccumulate(where, factory->Binary(ntLE, OwnRef(rnum), upper));
  }
  outer->SetWhere(where);
  // The filter alone promises no order of the rows, so outer sorts by the number, and the caller's
  // state records that the query is ordered now.
  outer->FOrderBy.push_back(NewNode<TSqlOrderExpression>(FNodeList, TSqlOrderType::otAscending, OwnRef(rnum)));
  FQueryContentState.HasOrderBy = true;
  Select->FLimitStart = nullptr;
  Select->FLimitCount = nullptr;
  return outer;
}

}  // namespace Ferrin
