// Tests of the SQL node tree: nodes belong to their node list only once
// built, failed constructions leave nothing behind, the setters' guards and
// texts, the Skip and Take arithmetic, and the types and names that nodes
// take from one another.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Ferrin.Dictionary.h"
#include "Ferrin.Linq.Trees.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Values.h"
#include "SchemaModel.h"

namespace Ferrin {
namespace {

// The nodes belong to a compiled statement, which frees them.
class LinqTreesTest : public ::testing::Test {
 protected:
  // Hands the list over to the statement. Both members are initialized before this body runs, so
  // the statement and the list exist by now.
  LinqTreesTest() { Statement->SetNodeList(Nodes); }

  // The helpers make their nodes through NewNode with the same list, so a test can create operands
  // inline and need not free them.
  TSqlConstant* Int(int v) { return NewNode<TSqlConstant>(Nodes, TNodeDataType::IntegerType(), Sys::Variant(v), false); }
  TSqlParameterNode* Param(const char16_t* name, DataTypeCode code = DataTypes::Integer) {
    return NewNode<TSqlParameterNode>(Nodes, Sys::String(name), TNodeDataType::Create(code), 0, 0);
  }
  // The cast is unchecked: pass only nodes known to be constants. The tests therefore check the
  // node type of a sum or difference first and call this on its operands.
  static int64_t IntOf(TSqlExpression* e) { return static_cast<TSqlConstant*>(e)->Value()->AsVariant().AsInt64(); }

  Sys::Ref<ICompiledLinqStatement> Statement{Sys::Make<TCompiledLinqStatement>()};
  // A plain pointer without a delete here, because the statement owns the list from the
  // constructor on. Deleting it in a test would free it twice.
  TDictionary* Nodes = new TDictionary();
};

TEST_F(LinqTreesTest, NodeEntersItsListOnlyWhenBuilt) {
  auto* c = Int(1);
  EXPECT_TRUE(Nodes->ContainsKey(c));
  // A node knows its list as well as the list knows the node.
  EXPECT_EQ(c->TreeNodeList(), Nodes);
  EXPECT_EQ(c->Flag(), 0);
  // A select brings its row along, also in the list.
  auto* sel = NewNode<TSqlSelect>(Nodes, c, nullptr);
  EXPECT_TRUE(Nodes->ContainsKey(sel->Row()));
  EXPECT_EQ(sel->Row()->Parent(), sel);
  // Three nodes come from two calls: the constant, the select and the row that the select made for
  // itself.
  EXPECT_EQ(Nodes->Count(), 3);
}

// Every failing constructor leaves the list as it was (or holds only nodes
// that the list frees); the sanitizer build proves nothing leaks.
TEST_F(LinqTreesTest, FailedConstructionLeavesNothingBehind) {
  // These two are valid operands for the failing calls, so each case goes wrong only in the
  // argument it is about. They enter the list before the first count is taken.
  auto* a = Int(1);
  auto* sel = NewNode<TSqlSelect>(Nodes, a, nullptr);
  struct Case {
    const char* name;
    // A function and not a finished node, so that the constructor runs inside the try block of the
    // loop.
    std::function<void()> make;
    std::u16string message;
    int rowsLeft = 0;  // a failed alias leaves its row, which the list frees
  };
  // The numbers in the texts are the values of the node types passed in: 0 for ntAdd, 67 for ntNot
  // and 80 for ntSelect. Inserting or moving an enumerator before them changes these texts. In
  // several cases a setter's name appears, because the constructor stores its operand through that
  // setter.
  const std::vector<Case> cases = {
      {"any", [&] { NewNode<TSqlAnyNode>(Nodes, TNodeDataType::UnknownType(), Sys::String()); },
       u"TSqlAnyNode.Create: Format = ''"},
      {"unary", [&] { NewNode<TSqlUnary>(Nodes, TSqlNodeType::ntAdd, TNodeDataType::IntegerType(), a); },
       u"TSqlUnary.Create: Unexpected node type: 0"},
      {"unary nil", [&] { NewNode<TSqlUnary>(Nodes, TSqlNodeType::ntNot, TNodeDataType::BooleanType(), nullptr); },
       u"TSqlUnary.SetOperand: incorrect Value"},
      {"binary", [&] { NewNode<TSqlBinary>(Nodes, TSqlNodeType::ntNot, TNodeDataType::IntegerType(), a, a); },
       u"TSqlBinary.Create: Unexpected node type: 67"},
      {"binary left", [&] { NewNode<TSqlBinary>(Nodes, TSqlNodeType::ntAdd, TNodeDataType::IntegerType(), nullptr, a); },
       u"TSqlBinary.SetLeft: Value = nil"},
      {"binary right", [&] { NewNode<TSqlBinary>(Nodes, TSqlNodeType::ntAdd, TNodeDataType::IntegerType(), a, nullptr); },
       u"TSqlBinary.SetRight: Value = nil"},
      {"subselect kind", [&] { NewNode<TSqlSubSelect>(Nodes, TSqlNodeType::ntSelect, TNodeDataType::IntegerType(), sel); },
       u"TSqlSubSelect.Create: Unexpected node type: 80"},
      {"subselect nil", [&] { NewNode<TSqlSubSelect>(Nodes, TSqlNodeType::ntExists, TNodeDataType::BooleanType(), nullptr); },
       u"TSqlSubSelect.SetSelect: Value = nil"},
      {"alias ref", [&] { NewNode<TSqlAliasRef>(Nodes, nullptr); }, u"TSqlAliasRef.Create: Alias = nil"},
      {"union", [&] { NewNode<TSqlUnion>(Nodes, sel, nullptr, false); }, u"TSqlUnion.Validate: Node = nil", 1},
      {"case", [&] { NewNode<TSqlCase>(Nodes, TSqlNodeType::ntSearchedCase, a, std::vector<TSqlWhen*>{}); },
       u"TSqlCase.Create: whens is empty"},
      {"when", [&] { NewNode<TSqlWhen>(Nodes, a, nullptr); }, u"TSqlWhen.SetValue: value = nil"},
      {"member assign", [&] { NewNode<TSqlMemberAssign>(Nodes, nullptr, nullptr, nullptr); },
       u"TSqlMemberAssign.Create: SqlExpression is null"},
      {"method", [&] { NewNode<TSqlMethodCall>(Nodes, Sys::String(), a, std::vector<TSqlExpression*>{}); },
       u"TSqlMethodCall.Create: Method was not specified"},
      {"method obj", [&] { NewNode<TSqlMethodCall>(Nodes, Sys::String(u"Contains"), nullptr, std::vector<TSqlExpression*>{}); },
       u"TSqlMethodCall.SetObject: Value = nil"},
      {"like expr", [&] { NewNode<TSqlLike>(Nodes, TNodeDataType::BooleanType(), nullptr, a, nullptr); },
       u"TSqlLike.Create: Expr = nil"},
      {"like pattern", [&] { NewNode<TSqlLike>(Nodes, TNodeDataType::BooleanType(), a, nullptr, nullptr); },
       u"TSqlLike.Create: Pattern = nil"},
      {"grouping key", [&] { NewNode<TSqlGrouping>(Nodes, TNodeDataType::UnknownType(), nullptr, a); },
       u"TSqlGrouping.Create: Key = nil"},
      {"grouping group", [&] { NewNode<TSqlGrouping>(Nodes, TNodeDataType::UnknownType(), a, nullptr); },
       u"TSqlGrouping.Create: Group = nil"},
      {"join", [&] { NewNode<TSqlJoin>(Nodes, jtInner, nullptr, sel, nullptr); }, u"TSqlJoin.SetLeft: Value = nil"},
      {"order", [&] { NewNode<TSqlOrderExpression>(Nodes, TSqlOrderType::otAscending, nullptr); },
       u"TSqlOrderExpression.SetExpression: Value = nil"},
      {"parameter", [&] { NewNode<TSqlParameterNode>(Nodes, Sys::String(), TNodeDataType::IntegerType(), 0, 0); },
       u"TSqlParameterNode.Create: the parameter name is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted anew for each case, since the union case leaves a row in the list and the cases
    // after it start from a higher number.
    const int before = Nodes->Count();
    try {
      c.make();
      // Records the failure and goes on, so a constructor that wrongly succeeds does not hide the
      // cases that follow; the count check below then fails too.
      ADD_FAILURE() << "no exception";
    } catch (const Sys::Exception& e) {
      // Compares the exact class. A descendant, such as an access violation or a list error, would
      // also be caught here but must not pass.
      EXPECT_EQ(e.ClassType(), Sys::Exception::StaticClass());
      EXPECT_EQ(e.Message().View(), c.message);
    }
    // The failed node itself must not be in the list. With rowsLeft at 1 the count grows by one,
    // for the row of the union that was not completed.
    EXPECT_EQ(Nodes->Count(), before + c.rowsLeft);
  }
}

TEST_F(LinqTreesTest, SettersRefuseNilWithTheirTexts) {
  // One constant serves as operand of several nodes in this test. Each target below is complete
  // and valid, so a refusal can only come from the value set later.
  auto* a = Int(1);
  auto* sel = NewNode<TSqlSelect>(Nodes, a, nullptr);
  auto* bin = NewNode<TSqlBinary>(Nodes, TSqlNodeType::ntAdd, TNodeDataType::IntegerType(), a, Int(2));
  auto* join = NewNode<TSqlJoin>(Nodes, jtCross, sel, sel, nullptr);
  auto* cnt = NewNode<TSqlUnary>(Nodes, TSqlNodeType::ntCount, TNodeDataType::IntegerType(), a);
  // Its value is an Integer constant, which fixes the type that the "value type" case must violate
  // with a WideString parameter.
  auto* opt = NewNode<TSqlOptionalValue>(Nodes, a, Int(3));
  auto* member = NewNode<TSqlMember>(Nodes, TNodeDataType::IntegerType(), a, nullptr, nullptr);
  auto* un = NewNode<TSqlUnion>(Nodes, sel, NewNode<TSqlSelect>(Nodes, a, nullptr), true);
  struct Case {
    const char* name;
    std::function<void()> set;
    std::u16string message;
  };
  // The setters give the same texts as the constructors where both share a check. The row setter
  // reports TSqlAlias because a select inherits it, and 89 is the value of the node type of a
  // table, which a union does not accept as a side.
  const std::vector<Case> cases = {
      {"selection", [&] { sel->SetSelection(nullptr); }, u"TSqlSelect.SetSelection: Value = nil"},
      {"row", [&] { sel->SetRow(nullptr); }, u"TSqlAlias.SetRow: Value = nil"},
      {"left", [&] { bin->SetLeft(nullptr); }, u"TSqlBinary.SetLeft: Value = nil"},
      {"right", [&] { bin->SetRight(nullptr); }, u"TSqlBinary.SetRight: Value = nil"},
      {"join right", [&] { join->SetRight(nullptr); }, u"TSqlJoin.SetRight: Value = nil"},
      {"has value", [&] { opt->SetHasValue(nullptr); }, u"TSqlOptionalValue.SetHasValue: Value = nil"},
      {"value", [&] { opt->SetValue(nullptr); }, u"TSqlOptionalValue.SetValue: Value = nil"},
      {"value type", [&] { opt->SetValue(Param(u"p", DataTypes::WideString)); },
       u"TSqlOptionalValue.SetValue: The argument value has the wrong type. Expected Integer. Actual WideString."},
      {"member", [&] { member->SetExpression(nullptr); }, u"TSqlMember.SetExpression: Value = nil"},
      {"union", [&] { un->SetLeft(nullptr); }, u"TSqlUnion.Validate: Node = nil"},
      {"union kind", [&] { un->SetLeft(NewNode<TSqlTable>(Nodes, nullptr, nullptr)); }, u"Unexpected node type: 89"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.set();
      ADD_FAILURE() << "no exception";
    } catch (const Sys::Exception& e) {
      EXPECT_EQ(e.Message().View(), c.message);
    }
  }
  // A count may lose its operand.
  cnt->SetOperand(nullptr);
  // Unlike the operand of the ntNot node in the test above, which may not be nil.
  EXPECT_EQ(cnt->Operand(), nullptr);
}

TEST_F(LinqTreesTest, SkipAndTakeCombineTheirLimits) {
  auto* p = Param(u"n");
  {
    // Two skips add up. The sum stays an ntAdd node over the constants 2 and 3 and is not worked
    // out to 5, with the earlier skip on the left.
    SCOPED_TRACE("Skip(2).Skip(3)");
    auto* s = NewNode<TSqlSelect>(Nodes, Int(0), nullptr);
    s->SetLimitStart(Int(2));
    s->SetLimitStart(Int(3));
    ASSERT_EQ(s->LimitStart()->NodeType(), TSqlNodeType::ntAdd);
    auto* add = static_cast<TSqlBinary*>(s->LimitStart());
    EXPECT_EQ(IntOf(add->Left()), 2);
    EXPECT_EQ(IntOf(add->Right()), 3);
    EXPECT_EQ(s->LimitCount(), nullptr);  // no Take: unlimited
    // Setting a start does not mark the limit as used; the flag is still off after the two skips.
    EXPECT_FALSE(s->FLimitIsUsed);
  }
  {
    SCOPED_TRACE("Take(10).Skip(2)");
    auto* s = NewNode<TSqlSelect>(Nodes, Int(0), nullptr);
    // Take ten rows, then skip two of them: eight remain, starting at the third. The start becomes
    // 2 and the count 10 - 2, kept as a subtraction node. Without it the query would reach two
    // rows past the ten.
    s->SetLimitCount(Int(10));
    s->SetLimitStart(Int(2));
    EXPECT_EQ(IntOf(s->LimitStart()), 2);
    ASSERT_EQ(s->LimitCount()->NodeType(), TSqlNodeType::ntSub);
    EXPECT_EQ(IntOf(static_cast<TSqlBinary*>(s->LimitCount())->Left()), 10);
    EXPECT_EQ(IntOf(static_cast<TSqlBinary*>(s->LimitCount())->Right()), 2);
  }
  {
    SCOPED_TRACE("Skip(2).Take(10), Take(nil) keeps, a parameter is accepted");
    auto* s = NewNode<TSqlSelect>(Nodes, Int(0), nullptr);
    // With the skip first the count stays at 10, as the ten rows are taken after the skipped ones.
    // Calling the two setters in the other order would give 10 - 2, so the order of the calls must
    // follow the order of the query's steps.
    s->SetLimitStart(Int(2));
    s->SetLimitCount(Int(10));
    // Nil means no new limit and leaves the count at 10; it does not remove the limit.
    s->SetLimitCount(nullptr);
    EXPECT_EQ(IntOf(s->LimitStart()), 2);
    EXPECT_EQ(IntOf(s->LimitCount()), 10);
    // A skip after the take lowers the count again, now by a parameter whose value is not known
    // here, so the result can only be a subtraction node.
    s->SetLimitStart(p);
    EXPECT_EQ(s->LimitCount()->NodeType(), TSqlNodeType::ntSub);
  }
  {
    SCOPED_TRACE("negative");
    auto* s = NewNode<TSqlSelect>(Nodes, Int(0), nullptr);
    try {
      // The very first start is checked as well, although there is nothing to add it to yet; the
      // text names AddExpressions all the same.
      s->SetLimitStart(Int(-1));
      ADD_FAILURE();
    } catch (const Sys::Exception& e) {
      EXPECT_EQ(e.Message().View(), u"TSqlSelect.AddExpressions: Count < 0");
    }
  }
  auto* s = NewNode<TSqlSelect>(Nodes, Int(0), nullptr);
  // Writing the count this way also marks the limit as used, which the setters in the first block
  // did not do.
  s->WriteLimitCount(Int(5));
  EXPECT_TRUE(s->FLimitIsUsed);
}

TEST_F(LinqTreesTest, NodesTakeTypesAndNamesFromWhatTheyHold) {
  // Of type Integer, the default of Param; the checks on the column and on the union below rest on
  // that.
  auto* p = Param(u"a");
  p->SetAliasName(u"A");
  // A column takes its expression's alias name, type and parentage; a
  // reference follows the column's later type changes.
  auto* col = NewNode<TSqlColumn>(Nodes, Sys::String(u"C"), p);
  EXPECT_EQ(col->AliasName(), u"A");
  EXPECT_EQ(col->NodeDataType(), DataTypes::Integer);
  EXPECT_EQ(p->Parent(), col);
  auto* ref = NewNode<TSqlColumnRef>(Nodes, col);
  // The reference was made while the column was still an Integer, so it must ask the column for
  // its type and not keep the one it saw at the start.
  col->SetNodeDataType(TNodeDataType::StringType());
  EXPECT_EQ(ref->NodeDataType(), DataTypes::WideString);
  // The column holds a parameter, and this counts as constant just as a literal would.
  EXPECT_TRUE(ref->IsConstantColumn());
  // Equality goes by the column referred to, not by the node: these are two separate references to
  // one column.
  EXPECT_TRUE(ref->Equals(NewNode<TSqlColumnRef>(Nodes, col)));
  EXPECT_FALSE(ref->Equals(nullptr));
  // A column over an expression set is named after its first element.
  auto* inner = NewNode<TSqlExprSet>(Nodes, TNodeDataType::UnknownType(), std::vector<TSqlExpression*>{p});
  // The first element is itself a set, so the search goes down through it and returns p, not the
  // inner set.
  auto* outer = NewNode<TSqlExprSet>(Nodes, TNodeDataType::UnknownType(), std::vector<TSqlExpression*>{inner, Int(1)});
  EXPECT_EQ(outer->GetFirstExpression(), p);
  EXPECT_EQ(NewNode<TSqlColumn>(Nodes, Sys::String(u"S"), outer)->AliasName(), u"A");
  // A column's alias name reaches an unnamed expression only.
  auto* c2 = NewNode<TSqlColumn>(Nodes, Sys::String(u"D"), Int(4));
  // The constant has no alias name yet and takes X. The second call finds it named and leaves X in
  // place, so a name given earlier is not overwritten through the column.
  c2->SetAliasName(u"X");
  EXPECT_EQ(c2->Expression()->AliasName(), u"X");
  c2->SetAliasName(u"Y");
  EXPECT_EQ(c2->Expression()->AliasName(), u"X");

  // A union is typed by its left selection, whatever the right side does.
  auto* left = NewNode<TSqlSelect>(Nodes, p, nullptr);
  auto* right = NewNode<TSqlSelect>(Nodes, Int(1), nullptr);
  auto* un = NewNode<TSqlUnion>(Nodes, left, right, true);
  // Changes the right side after the union was made. The union still answers Integer, the type of
  // p on the left.
  right->SetSelection(Param(u"s", DataTypes::WideString));
  EXPECT_EQ(un->NodeDataType(), DataTypes::Integer);
  // The union's selection is a set with one alias reference for each side, left at index 0 and
  // right at index 1.
  auto* refs = static_cast<TSqlExprSet*>(un->Selection());
  ASSERT_EQ(refs->FExpressions.size(), 2u);
  EXPECT_EQ(static_cast<TSqlAliasRef*>(refs->FExpressions[1])->Alias(), right);

  // A case of constant whens takes its own expression's type.
  auto* w = NewNode<TSqlWhen>(Nodes, Int(1), Int(2));
  // The when holds only Integer constants, which do not decide the type, so the WideString of the
  // tested parameter wins.
  auto* kase = NewNode<TSqlCase>(Nodes, TSqlNodeType::ntSimpleCase, Param(u"t", DataTypes::WideString),
                                 std::vector<TSqlWhen*>{w});
  EXPECT_EQ(kase->NodeDataType(), DataTypes::WideString);
  // The value of this when is a parameter and not a constant. The case then takes Extended from
  // it, although its own expression and the other when are Integer.
  auto* w2 = NewNode<TSqlWhen>(Nodes, Int(1), Param(u"f", DataTypes::Extended));
  auto* kase2 = NewNode<TSqlCase>(Nodes, TSqlNodeType::ntSearchedCase, Int(0), std::vector<TSqlWhen*>{w, w2});
  EXPECT_EQ(kase2->NodeDataType(), DataTypes::Extended);

  // A sub-select is named after the first column of its select's row.
  left->Row()->Columns().Add(col);
  // The column must be in the row before the sub-select is made here. It has the name C and the
  // alias name A, and the sub-select takes the name.
  auto* sub = NewNode<TSqlSubSelect>(Nodes, TSqlNodeType::ntScalarSubSelect, TNodeDataType::IntegerType(), left);
  EXPECT_EQ(sub->AliasName(), u"C");
}

TEST_F(LinqTreesTest, ColumnListKeepsItsColumnsListField) {
  TSqlRow* row = NewNode<TSqlRow>(Nodes);
  // The two names differ only in case, so a lookup that ignored case would find b, which stands
  // first in the list, and not a.
  auto* a = NewNode<TSqlColumn>(Nodes, Sys::String(u"Name"), Int(1));
  auto* b = NewNode<TSqlColumn>(Nodes, Sys::String(u"name"), Int(2));
  TSqlColumns& cols = row->Columns();
  EXPECT_EQ(cols.Parent(), row);
  // The list goes from [a] to [b, a] with the insert at 0. Each way in sets the List field of the
  // column.
  cols.Add(a);
  cols.Insert(0, b);
  EXPECT_EQ(a->List(), &cols);
  EXPECT_EQ(cols.Find(u"Name"), a);  // case-sensitive
  EXPECT_EQ(cols.Find(u"NAME"), nullptr);
  // Replaces b, so the list is now [a, a] and b must lose its List field, because it is no longer
  // in any list.
  cols.Put(0, a);
  EXPECT_EQ(b->List(), nullptr);
  // Leaves [a]. The List field of a is cleared although a second entry for the same column
  // remains, so the field does not count entries.
  cols.Remove(a);  // the first occurrence
  EXPECT_EQ(a->List(), nullptr);
  ASSERT_EQ(cols.Count(), 1);
  cols.Delete(0);
  EXPECT_EQ(cols.Count(), 0);
  // The list is empty by now, so index 0 is out of range.
  EXPECT_THROW(cols.Delete(0), Sys::EListError);
}

TEST_F(LinqTreesTest, SelectsReportTheRowTypesOfTheirSources) {
  // The meta types are made-up addresses that only serve to be told apart. The code under test may
  // compare and pass them on here but must not read through them.
  auto* t1 = NewNode<TSqlTable>(Nodes, nullptr, reinterpret_cast<TMetaType*>(0x10));
  auto* t2 = NewNode<TSqlTable>(Nodes, nullptr, reinterpret_cast<TMetaType*>(0x20));
  t1->SetName(u"T1");
  EXPECT_EQ(t1->Name(), u"T1");
  auto* inner = NewNode<TSqlSelect>(Nodes, Int(0), t1);
  auto* outer = NewNode<TSqlSelect>(Nodes, Int(0), inner);
  // The search goes through the inner select down to the table, since neither select has a row
  // type of its own.
  EXPECT_EQ(TSqlSelect::DetectMetaType(outer), t1->RowType());
  EXPECT_EQ(outer->RowType(), t1->RowType());
  auto* joined = NewNode<TSqlSelect>(Nodes, Int(0), NewNode<TSqlJoin>(Nodes, jtInner, inner, t2, nullptr));
  // Two sources with different row types have no single answer, so this form gives nil. The form
  // with a vector collects them instead, from left to right: T1 through the inner select, then T2.
  EXPECT_EQ(TSqlSelect::DetectMetaType(joined), nullptr);
  std::vector<TMetaType*> types;
  TSqlSelect::DetectMetaType(joined, types);
  EXPECT_EQ(types, (std::vector<TMetaType*>{t1->RowType(), t2->RowType()}));
  EXPECT_TRUE(static_cast<TSqlJoin*>(joined->From())->RequiresOnCondition());
  // An inner join needs a condition; a cross apply does not.
  EXPECT_FALSE(NewNode<TSqlJoin>(Nodes, jtCrossApply, t1, t2, nullptr)->RequiresOnCondition());
}

// A new node finds the expression of a member in its arguments (columns of
// an aliased table) and its member bindings.
TEST_F(LinqTreesTest, NewFindsTheExpressionOfAMember) {
  // This test needs the entity hierarchy of Shape and Circle as well, and it compares real
  // metadata, so it makes its own model and must free it at the end.
  auto* M = Sys::Make<SchemaModel::TSchemaModel>(SchemaModel::pDemo | SchemaModel::pHierarchies,
                                               std::vector<DataTypeCode>{}, u"TreesModel");
  auto* emps = NewNode<TSqlTable>(Nodes, M->Emp->MetaTable(), M->Emp);
  auto* ename = NewNode<TSqlColumn>(Nodes, TNodeDataType::GetMetaTypeDataType(M->Emp->A(u"Ename")),
                                    Sys::String(u"ENAME"), nullptr, nullptr);
  // The column is given its table here and put into the table's row next. A search that meets a
  // reference to the table can then find the column through the row.
  ename->SetAlias(emps);
  emps->Row()->Columns().Add(ename);
  auto* shapes = NewNode<TSqlTable>(Nodes, M->Shape->MetaTable(), M->Shape);
  auto* kind = NewNode<TSqlColumn>(Nodes, TNodeDataType::GetMetaTypeDataType(M->Shape->A(u"Kind")),
                                   Sys::String(u"KIND"), nullptr, nullptr);
  kind->SetAlias(shapes);
  auto* bound = Int(5);
  // The address of a local variable stands in for an instance, as only its identity matters. The
  // address of n serves below as a second, different one.
  auto* instance = reinterpret_cast<IMetaExpression*>(&bound);  // compared, never used
  auto* binding = NewNode<TSqlMemberAssign>(Nodes, M->Emp->A(u"Sal"), bound, instance);
  // An aliased table, a column of the same type, a column of a base type.
  auto* n = NewNode<TSqlNew>(
      Nodes, M->Emp, TNodeDataType::ObjectType(),
      std::vector<TSqlExpression*>{emps->GetAliasRef(), NewNode<TSqlColumnRef>(Nodes, ename),
                                   NewNode<TSqlColumnRef>(Nodes, kind)},
      std::vector<TSqlMemberAssign*>{binding});
  // Gives the table behind a result, or nil when the result is missing or is not an alias
  // reference, so one comparison checks both the kind of node and its target.
  auto aliasOf = [](TSqlExpression* e) {
    return e && e->NodeType() == TSqlNodeType::ntAliasRef ? static_cast<TSqlAliasRef*>(e)->Alias() : nullptr;
  };
  EXPECT_EQ(n->FindExpression(M->Emp->A(u"Ename"), nullptr, false), ename);  // names ignore case
  // Asking for the entity itself, not one of its attributes, gives a reference to the whole table.
  EXPECT_EQ(aliasOf(n->FindExpression(M->Emp, nullptr, false)), emps);
  // No argument comes from Dept, so the result is nil and not an exception.
  EXPECT_EQ(n->FindExpression(M->Dept->A(u"Dname"), nullptr, false), nullptr);
  EXPECT_EQ(n->FindExpression(M->Circle, nullptr, false), nullptr);
  // Circle is not among the arguments, but a column of its base Shape is. The last argument
  // decides whether that is good enough: false gave nil just above, true gives the table of the
  // base type.
  EXPECT_EQ(aliasOf(n->FindExpression(M->Circle, nullptr, true)), shapes);
  // A binding is found by its member together with its instance. The same member with another
  // instance, in the next line, gives nil.
  EXPECT_EQ(n->FindExpression(M->Emp->A(u"SAL"), instance, false), bound);
  EXPECT_EQ(n->FindExpression(M->Emp->A(u"Sal"), reinterpret_cast<IMetaExpression*>(&n), false), nullptr);
  try {
    // A table's metadata is neither an entity nor an attribute. That is an error in the call and
    // raises an exception, unlike a member that is merely not found.
    n->FindExpression(M->Emp->MetaTable(), nullptr, false);
    ADD_FAILURE();
  } catch (const Sys::Exception& e) {
    EXPECT_EQ(e.Message(), u"TSqlNew.FindInNode: unsupported metadata class " + M->Emp->MetaTable()->ClassName());
  }
  Sys::Free(M);
}

}  // namespace
}  // namespace Ferrin
