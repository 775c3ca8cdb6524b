// Tests of the passes that shrink a resolved query tree: row columns no one
// reads go (the left side of an outer apply keeps a "DUMMY" column),
// selects that only pass columns through go and references follow them to
// the source, joins that lost a side collapse or are refused, where
// conditions and order items move up as far as the outer clauses allow.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CompilerTestSupport.h"
#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Eliminators.h"
#include "Ferrin.Values.h"
#include "SchemaModel.h"
#include "SqlTreeTestSupport.h"

namespace Ferrin {
namespace {

using enum TSqlNodeType;
using Names = std::vector<std::u16string>;

class LinqEliminatorsTest : public ::testing::Test {
 protected:
  LinqEliminatorsTest() {
    Statement->SetNodeList(Nodes);
    Compiler.SqlFactory()->SetNodeList(Nodes);
  }

  // select EMPNO, ENAME, SAL, DEPTNO from EMP, selecting the entity.
  TSqlSelect* Emp() { return Compiler.Translator()->BuildDefaultQuery(Model->Emp, nullptr); }
  TSqlSelect* Dept() { return Compiler.Translator()->BuildDefaultQuery(Model->Dept, nullptr); }

  TSqlColumn* AddColumn(TSqlAlias* Alias, const char16_t* Name, TSqlExpression* Expr) {
    auto* c = NewNode<TSqlColumn>(Nodes, Sys::String(Name), Expr);
    c->SetAlias(Alias);
    Alias->FRow->FColumns.Add(c);
    return c;
  }
  static TSqlColumn* Col(const TSqlAlias* Alias, const char16_t* Name) {
    TSqlColumn* c = Alias->FRow->FColumns.Find(Name);
    EXPECT_NE(c, nullptr) << std::string(Sys::String(Name).ToUtf8());
    return c;
  }
  TSqlColumnRef* Ref(TSqlColumn* Column) { return NewNode<TSqlColumnRef>(Nodes, Column); }
  TSqlColumnRef* Ref(const TSqlAlias* Alias, const char16_t* Name) { return Ref(Col(Alias, Name)); }
  // A select over From whose columns pass the named columns of Source
  // through, selecting its first column.
  TSqlSelect* PassThrough(TSqlNode* From, const TSqlAlias* Source, const Names& Passed) {
    auto* s = NewNode<TSqlSelect>(Nodes, NewNode<TSqlNopNode>(Nodes, TNodeDataType::IntegerType()), From);
    for (const std::u16string& n : Passed) AddColumn(s, n.c_str(), Ref(Source, n.c_str()));
    if (!Passed.empty()) s->SetSelection(Ref(s->FRow->FColumns.Get(0)));
    return s;
  }
  TSqlExpression* Greater(TSqlExpression* Left, int Value) {
    return NewNode<TSqlBinary>(Nodes, ntGT, TNodeDataType::BooleanType(), Left,
                               NewNode<TSqlConstant>(Nodes, TNodeDataType::IntegerType(), Sys::Variant(Value), false));
  }
  static Names Columns(const TSqlAlias* Alias) {
    Names names;
    for (const TSqlColumn* c : Alias->FRow->FColumns.List()) names.emplace_back(c->FName.View());
    return names;
  }
  static TSqlColumn* Target(const TSqlExpression* Ref) {
    EXPECT_EQ(Ref->FNodeType, ntColumnRef);
    return static_cast<const TSqlColumnRef*>(Ref)->FColumn;
  }
  template <class E>
  static std::u16string MessageOf(const std::function<void()>& F) {
    try {
      F();
    } catch (const E& e) {
      return std::u16string(e.Message().View());
    }
    return u"<no exception>";
  }
  TSqlNode* Top(TSqlNode* Node) {
    Node->SetTreeNodeList(Nodes);
    return Node;
  }

  std::unique_ptr<SchemaModel::TSchemaModel> Model{Sys::Make<SchemaModel::TSchemaModel>(SchemaModel::pDemo)};
  // The statement frees every node made for it.
  Sys::Ref<ICompiledLinqStatement> Statement{Sys::Make<TCompiledLinqStatement>()};
  TDictionary* Nodes = new TDictionary();
  CompilerTestSupport::TDialectCompiler Compiler{u"SQLite", Model.get()};
};

// select ENAME from (select ... from EMP) e where e.SAL > 1000: the inner
// select keeps what the outer one reads, unless it is distinct, whose
// selection reads every column.
TEST_F(LinqEliminatorsTest, ColumnsNoOneReadsAreRemoved) {
  for (bool distinct : {false, true}) {
    SCOPED_TRACE(distinct);
    TSqlSelect* emp = Emp();
    emp->FIsDistinct = distinct;
    auto* table = static_cast<TSqlTable*>(emp->FFrom);
    auto* outer = NewNode<TSqlSelect>(Nodes, NewNode<TSqlNopNode>(Nodes, TNodeDataType::StringType()), emp);
    TSqlColumn* name = AddColumn(outer, u"ENAME", Ref(emp, u"ENAME"));
    outer->SetSelection(Ref(name));
    outer->SetWhere(Greater(Ref(emp, u"SAL"), 1000));

    EXPECT_EQ(TSqlColumnsEliminator::Process(Top(outer), &Compiler), outer);
    EXPECT_EQ(Columns(outer), Names{u"ENAME"});
    EXPECT_EQ(Columns(emp), distinct ? (Names{u"EMPNO", u"ENAME", u"SAL", u"DEPTNO"}) : (Names{u"ENAME", u"SAL"}));
    EXPECT_EQ(emp->FSelection->FNodeType, distinct ? ntNew : ntNop);
    // A table's row is what the table has: never pruned.
    EXPECT_EQ(Columns(table).size(), 4u);
  }
}

// The left side of an outer apply that loses every column keeps one null
// column, so that it still selects something; other joins do not.
TEST_F(LinqEliminatorsTest, LeftSideOfAnOuterApplyKeepsADummyColumn) {
  struct Case {
    TSqlJoinType Kind;
    bool Dummy;
  };
  for (const Case& k : {Case{jtOuterApply, true}, Case{16, true}, Case{jtCrossApply, false}, Case{jtInner, false}}) {
    SCOPED_TRACE(k.Kind);
    TSqlSelect* dept = Dept();
    TSqlSelect* emp = Emp();
    auto* join = NewNode<TSqlJoin>(Nodes, k.Kind, dept, emp, nullptr);
    auto* outer = NewNode<TSqlSelect>(Nodes, NewNode<TSqlNopNode>(Nodes, TNodeDataType::StringType()), join);
    outer->SetSelection(Ref(AddColumn(outer, u"ENAME", Ref(emp, u"ENAME"))));

    TSqlColumnsEliminator::Process(Top(outer), &Compiler);
    EXPECT_EQ(Columns(emp), Names{u"ENAME"});
    if (!k.Dummy) {
      EXPECT_TRUE(Columns(dept).empty());
      continue;
    }
    ASSERT_EQ(Columns(dept), Names{u"DUMMY"});
    TSqlColumn* dummy = dept->FRow->FColumns.Get(0);
    EXPECT_EQ(dummy->FAlias, dept);
    ASSERT_EQ(dummy->FExpression->FNodeType, ntConstant);
    EXPECT_TRUE(static_cast<TSqlConstant*>(dummy->FExpression)->Value()->IsNull());
    EXPECT_EQ(dummy->GetNodeDataType(), DataTypes::WideString);
  }
}

// select ENAME from (select ENAME as Name, SAL from (select ... from EMP
// where SAL > 0)) order by SAL: the middle select only renames, so it goes;
// the outer references read the inner columns, which take the new names.
TEST_F(LinqEliminatorsTest, PassThroughSelectGoesAndReferencesFollowItsSource) {
  TSqlSelect* emp = Emp();
  emp->SetWhere(Greater(Ref(static_cast<TSqlAlias*>(emp->FFrom), u"SAL"), 0));
  TSqlSelect* mid = PassThrough(emp, emp, {u"ENAME", u"SAL"});
  Col(mid, u"ENAME")->SetAliasName(u"Name");
  TSqlSelect* outer = PassThrough(mid, mid, {u"ENAME"});
  auto* order = NewNode<TSqlOrderExpression>(Nodes, TSqlOrderType::otAscending, Ref(mid, u"SAL"));
  outer->FOrderBy.push_back(order);

  EXPECT_EQ(TSqlSelectEliminator::Process(Top(outer), &Compiler), outer);
  EXPECT_EQ(outer->FFrom, emp);
  EXPECT_EQ(Target(Col(outer, u"ENAME")->FExpression), Col(emp, u"ENAME"));
  EXPECT_EQ(Target(order->FExpression), Col(emp, u"SAL"));
  EXPECT_EQ(Col(emp, u"ENAME")->FAliasName, u"Name");
  EXPECT_EQ(Col(outer, u"ENAME")->FExpression->FAliasName, u"Name");
  // The select kept for its where still offers what is read.
  EXPECT_EQ(Columns(emp), (Names{u"EMPNO", u"ENAME", u"SAL", u"DEPTNO"}));
}

// The outermost select stays over a table; over a select it gives way, and
// the select below takes its selection and drops the columns it no longer
// offers.
TEST_F(LinqEliminatorsTest, OutermostSelectStaysOverATableAndGivesWayOverASelect) {
  TSqlSelect* emp = Emp();
  auto* table = static_cast<TSqlTable*>(emp->FFrom);
  TSqlSelect* overTable = PassThrough(table, table, {u"ENAME"});
  EXPECT_EQ(TSqlSelectEliminator::Process(Top(overTable), &Compiler), overTable);
  EXPECT_EQ(overTable->FFrom, table);

  emp->SetWhere(Greater(Ref(table, u"SAL"), 0));
  TSqlSelect* outer = PassThrough(emp, emp, {u"ENAME"});
  TSqlExpression* selection = outer->FSelection;
  outer->SetTreeNodeList(Nodes);
  TSqlNode* result = TSqlSelectEliminator::Process(outer, &Compiler);
  ASSERT_EQ(result, emp);
  EXPECT_EQ(result->TreeNodeList(), Nodes);
  EXPECT_EQ(emp->FSelection, selection);
  EXPECT_EQ(Target(selection), Col(emp, u"ENAME"));
  EXPECT_EQ(Columns(emp), Names{u"ENAME"});
}

// A select over nothing that passes an outer column through vanishes from
// the join it stood in: a cross or inner join gives way to the other side
// (and refuses when it has a condition); other joins get an empty select
// in its place.
TEST_F(LinqEliminatorsTest, JoinThatLostASide) {
  struct Case {
    TSqlJoinType Kind;
    bool Condition;
  };
  for (const Case& k : {Case{jtInner, false}, Case{jtCross, false}, Case{jtInner, true}, Case{jtLeftOuter, true}}) {
    SCOPED_TRACE(testing::Message() << k.Kind << " " << k.Condition);
    TSqlSelect* dept = Dept();
    auto* vanishing = NewNode<TSqlSelect>(Nodes, NewNode<TSqlNopNode>(Nodes, TNodeDataType::IntegerType()), nullptr);
    AddColumn(vanishing, u"K", Ref(dept, u"DEPTNO"));
    TSqlExpression* condition = k.Condition ? Greater(Ref(dept, u"DEPTNO"), 0) : nullptr;
    auto* join = NewNode<TSqlJoin>(Nodes, k.Kind, dept, vanishing, condition);
    auto* outer = NewNode<TSqlSelect>(Nodes, NewNode<TSqlNopNode>(Nodes, TNodeDataType::IntegerType()), join);
    TSqlColumn* key = AddColumn(outer, u"K", Ref(vanishing, u"K"));

    if (k.Kind == jtInner && k.Condition) {
      EXPECT_EQ(MessageOf<ELINQException>([&] { TSqlSelectEliminator::Process(Top(outer), &Compiler); }),
                u"'DEPT' join TSqlSelect\r\n[TSqlSelectEliminator]\r\n\r\nInvalid Join expression");
      continue;
    }
    // The department's default query only passes its table through.
    auto* table = static_cast<TSqlTable*>(dept->FFrom);
    EXPECT_EQ(TSqlSelectEliminator::Process(Top(outer), &Compiler), outer);
    EXPECT_EQ(Target(key->FExpression), Col(table, u"DEPTNO"));
    if (k.Kind != jtLeftOuter) {
      EXPECT_EQ(outer->FFrom, table);
      continue;
    }
    ASSERT_EQ(outer->FFrom->FNodeType, ntJoin);
    auto* rebuilt = static_cast<TSqlJoin*>(outer->FFrom);
    EXPECT_NE(rebuilt, join);
    EXPECT_EQ(rebuilt->FJoinType, jtLeftOuter);
    EXPECT_EQ(rebuilt->FLeft, table);
    EXPECT_EQ(rebuilt->FCondition, condition);
    ASSERT_EQ(rebuilt->FRight->FNodeType, ntSelect);
    auto* empty = static_cast<TSqlSelect*>(rebuilt->FRight);
    EXPECT_EQ(empty->FFrom, nullptr);
    EXPECT_EQ(empty->FSelection->FNodeType, ntNop);
    EXPECT_EQ(empty->FSelection->GetNodeDataType(), DataTypes::WideString);
  }
}

// emp cross apply (select 1 outer apply dept): the select that holds
// nothing anyone reads gives its place on the left of the apply to emp
// (both default queries melt into their tables).
TEST_F(LinqEliminatorsTest, LeftoverSelectOnTheLeftOfAnApplyCollapsesTheJoin) {
  TSqlSelect* emp = Emp();
  TSqlSelect* dept = Dept();
  auto* leftover = NewNode<TSqlSelect>(Nodes, NewNode<TSqlNopNode>(Nodes, TNodeDataType::IntegerType()), nullptr);
  AddColumn(leftover, u"DUMMY",
            NewNode<TSqlConstant>(Nodes, TNodeDataType::IntegerType(), Sys::Variant(1), false));
  auto* apply = NewNode<TSqlJoin>(Nodes, jtOuterApply, leftover, dept, nullptr);
  auto* join = NewNode<TSqlJoin>(Nodes, jtCrossApply, emp, apply, nullptr);
  auto* outer = NewNode<TSqlSelect>(Nodes, NewNode<TSqlNopNode>(Nodes, TNodeDataType::IntegerType()), join);
  AddColumn(outer, u"DNAME", Ref(dept, u"DNAME"));

  TSqlSelectEliminator::Process(Top(outer), &Compiler);
  EXPECT_EQ(outer->FFrom, apply);
  EXPECT_EQ(apply->FLeft, emp->FFrom);
  EXPECT_EQ(apply->FRight, dept->FFrom);
}

// select ENAME from (select ENAME, SAL from (select ... from EMP where SAL
// > 1000)) where SAL > 5: the inner condition joins the outer one, reading
// the inner salary through the middle select.
TEST_F(LinqEliminatorsTest, WhereMovesIntoTheOutermostSelectItReaches) {
  TSqlSelect* emp = Emp();
  TSqlExpression* inner = Greater(Ref(static_cast<TSqlAlias*>(emp->FFrom), u"SAL"), 1000);
  emp->SetWhere(inner);
  TSqlSelect* mid = PassThrough(emp, emp, {u"ENAME", u"SAL"});
  TSqlSelect* outer = PassThrough(mid, mid, {u"ENAME"});
  TSqlExpression* own = Greater(Ref(mid, u"SAL"), 5);
  outer->SetWhere(own);

  bool modified = false;
  EXPECT_EQ(TSqlWhereLifter::Process(Top(outer), &Compiler, modified), outer);
  EXPECT_TRUE(modified);
  EXPECT_EQ(emp->FWhere, nullptr);
  ASSERT_EQ(outer->FWhere->FNodeType, ntAnd);
  auto* both = static_cast<TSqlBinary*>(outer->FWhere);
  EXPECT_EQ(both->Left(), own);
  ASSERT_EQ(both->Right()->FNodeType, ntGT);
  EXPECT_EQ(Target(static_cast<TSqlBinary*>(both->Right())->Left()), Col(mid, u"SAL"));

  // Nothing is left to move.
  TSqlWhereLifter::Process(outer, &Compiler, modified);
  EXPECT_FALSE(modified);
}

// A where condition moves into a select that groups, is distinct or
// limited, never past it; nor out of a sub-select or a union side (it stops
// in their own select) or the inner side of an outer join; and not at
// all under a limited top select.
TEST_F(LinqEliminatorsTest, WhereStaysWhereMovingWouldChangeTheRows) {
  enum Holder { hInner, hMiddle, hOuter };
  struct Case {
    const char* Name;
    std::function<void(TSqlSelect* Emp, TSqlSelect* Mid, TSqlSelect* Outer)> Shape;
    Holder Expected;
  };
  auto limit = [&](TSqlSelect* s) {
    s->WriteLimitCount(NewNode<TSqlConstant>(Nodes, TNodeDataType::IntegerType(), Sys::Variant(3), false));
  };
  const Case cases[] = {
      {"plain", [](TSqlSelect*, TSqlSelect*, TSqlSelect*) {}, hOuter},
      {"inner distinct", [](TSqlSelect* e, TSqlSelect*, TSqlSelect*) { e->FIsDistinct = true; }, hInner},
      {"inner limited", [&](TSqlSelect* e, TSqlSelect*, TSqlSelect*) { limit(e); }, hInner},
      {"middle groups", [&](TSqlSelect*, TSqlSelect* m, TSqlSelect*) { m->FGroupBy.push_back(Col(m, u"ENAME")); },
       hMiddle},
      {"middle distinct", [](TSqlSelect*, TSqlSelect* m, TSqlSelect*) { m->FIsDistinct = true; }, hMiddle},
      {"top limited", [&](TSqlSelect*, TSqlSelect*, TSqlSelect* o) { limit(o); }, hInner},
      {"inner side of a left outer join",
       [&](TSqlSelect*, TSqlSelect* m, TSqlSelect*) {
         m->FFrom = NewNode<TSqlJoin>(Nodes, jtLeftOuter, Dept(), m->FFrom, nullptr);
       },
       hInner},
      {"inner side of an inner join",
       [&](TSqlSelect*, TSqlSelect* m, TSqlSelect*) {
         m->FFrom = NewNode<TSqlJoin>(Nodes, jtInner, Dept(), m->FFrom, nullptr);
       },
       hOuter},
      {"union side",
       [&](TSqlSelect*, TSqlSelect* m, TSqlSelect* o) { o->FFrom = NewNode<TSqlUnion>(Nodes, m, Dept(), true); },
       hMiddle},
      {"scalar sub-select",
       [&](TSqlSelect*, TSqlSelect* m, TSqlSelect* o) {
         auto* table = NewNode<TSqlTable>(Nodes, nullptr, nullptr);
         table->SetName(u"ONE");
         o->FFrom = table;
         Col(o, u"ENAME")->SetExpression(
             NewNode<TSqlSubSelect>(Nodes, ntScalarSubSelect, TNodeDataType::StringType(), m));
       },
       hMiddle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TSqlSelect* emp = Emp();
    TSqlExpression* where = Greater(Ref(static_cast<TSqlAlias*>(emp->FFrom), u"SAL"), 1000);
    emp->SetWhere(where);
    TSqlSelect* mid = PassThrough(emp, emp, {u"ENAME", u"SAL"});
    TSqlSelect* outer = PassThrough(mid, mid, {u"ENAME"});
    c.Shape(emp, mid, outer);
    bool modified = false;
    TSqlWhereLifter::Process(Top(outer), &Compiler, modified);
    TSqlSelect* holders[] = {emp, mid, outer};
    EXPECT_EQ(modified, c.Expected != hInner);
    for (int h = hInner; h <= hOuter; ++h) {
      SCOPED_TRACE(h);
      EXPECT_EQ(holders[h]->FWhere != nullptr, h == c.Expected);
    }
  }
}

// select ENAME, SAL from (select ... from EMP order by SAL, ENAME) order by
// ENAME desc: the inner items follow the outer one, ENAME only once.
TEST_F(LinqEliminatorsTest, OrderItemsMoveOutAfterTheOuterOnesWithoutRepeats) {
  TSqlSelect* emp = Emp();
  auto* table = static_cast<TSqlAlias*>(emp->FFrom);
  emp->FOrderBy = {NewNode<TSqlOrderExpression>(Nodes, TSqlOrderType::otAscending, Ref(table, u"SAL")),
                   NewNode<TSqlOrderExpression>(Nodes, TSqlOrderType::otDescending, Ref(table, u"ENAME"))};
  TSqlSelect* outer = PassThrough(emp, emp, {u"ENAME", u"SAL"});
  TSqlOrderExpression* own = NewNode<TSqlOrderExpression>(Nodes, TSqlOrderType::otDescending, Ref(emp, u"ENAME"));
  outer->FOrderBy.push_back(own);

  bool modified = false;
  EXPECT_EQ(TSqlOrderByLifter::Process(Top(outer), &Compiler, modified), outer);
  EXPECT_TRUE(modified);
  EXPECT_TRUE(emp->FOrderBy.empty());
  ASSERT_EQ(outer->FOrderBy.size(), 2u);
  EXPECT_EQ(outer->FOrderBy[0], own);
  EXPECT_EQ(Target(outer->FOrderBy[1]->FExpression), Col(emp, u"SAL"));
  EXPECT_EQ(outer->FOrderBy[1]->FOrderType, TSqlOrderType::otAscending);
}

// An ordering stays where the select above groups or numbers its rows,
// and where its own select is distinct, limited or has a TOP. It moves past
// a join of any kind under the select above: a join keeps no order of its
// sides' rows, so left below one it would be lost.
TEST_F(LinqEliminatorsTest, OrderStaysWhereMovingWouldChangeIt) {
  struct Case {
    const char* Name;
    std::function<void(TSqlSelect* Emp, TSqlSelect* Outer)> Shape;
    bool Moves;
  };
  auto any = [&](const char16_t* Format) {
    return NewNode<TSqlAnyNode>(Nodes, TNodeDataType::IntegerType(), Sys::String(Format));
  };
  const Case cases[] = {
      {"plain", [](TSqlSelect*, TSqlSelect*) {}, true},
      {"distinct", [](TSqlSelect* e, TSqlSelect*) { e->FIsDistinct = true; }, false},
      {"limited",
       [&](TSqlSelect* e, TSqlSelect*) {
         e->WriteLimitStart(NewNode<TSqlConstant>(Nodes, TNodeDataType::IntegerType(), Sys::Variant(3), false));
       },
       false},
      {"TOP", [&](TSqlSelect* e, TSqlSelect*) { e->FPrefix = any(u"TOP 3"); }, false},
      {"outer groups", [&](TSqlSelect*, TSqlSelect* o) { o->FGroupBy.push_back(Col(o, u"ENAME")); }, false},
      {"outer numbers its rows", [&](TSqlSelect*, TSqlSelect* o) { AddColumn(o, u"rnum", any(u"ROWNUM")); }, false},
      {"outer counts its rows in its where",
       [&](TSqlSelect*, TSqlSelect* o) {
         auto* one = NewNode<TSqlConstant>(Nodes, TNodeDataType::IntegerType(), Sys::Variant(1), false);
         o->FWhere = NewNode<TSqlBinary>(Nodes, ntLE, TNodeDataType::BooleanType(), any(u"ROWNUM"), one);
       },
       false},
      {"under an inner join",
       [&](TSqlSelect* e, TSqlSelect* o) { o->FFrom = NewNode<TSqlJoin>(Nodes, jtInner, e, Dept(), nullptr); }, true},
      {"under a left outer join",
       [&](TSqlSelect* e, TSqlSelect* o) { o->FFrom = NewNode<TSqlJoin>(Nodes, jtLeftOuter, e, Dept(), nullptr); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TSqlSelect* emp = Emp();
    emp->FOrderBy.push_back(NewNode<TSqlOrderExpression>(Nodes, TSqlOrderType::otAscending,
                                                         Ref(static_cast<TSqlAlias*>(emp->FFrom), u"SAL")));
    TSqlSelect* outer = PassThrough(emp, emp, {u"ENAME"});
    c.Shape(emp, outer);
    bool modified = false;
    TSqlOrderByLifter::Process(Top(outer), &Compiler, modified);
    EXPECT_EQ(modified, c.Moves);
    EXPECT_EQ(emp->FOrderBy.empty(), c.Moves);
    EXPECT_EQ(outer->FOrderBy.size(), c.Moves ? 1u : 0u);
  }
}

// A scalar sub-select yields one value: its ordering goes unless a TOP or
// a limit picks the row by it.
TEST_F(LinqEliminatorsTest, ScalarSubSelectLosesItsOrderUnlessItPicksARow) {
  enum Pick { pNone, pTop, pLimit };
  for (Pick pick : {pNone, pTop, pLimit}) {
    SCOPED_TRACE(pick);
    TSqlSelect* dept = Dept();
    TSqlSelect* emp = Emp();
    emp->FOrderBy.push_back(NewNode<TSqlOrderExpression>(Nodes, TSqlOrderType::otAscending,
                                                         Ref(static_cast<TSqlAlias*>(emp->FFrom), u"SAL")));
    if (pick == pTop) emp->FPrefix = NewNode<TSqlAnyNode>(Nodes, TNodeDataType::IntegerType(), Sys::String(u"TOP 1"));
    if (pick == pLimit)
      emp->WriteLimitCount(NewNode<TSqlConstant>(Nodes, TNodeDataType::IntegerType(), Sys::Variant(1), false));
    auto* outer = NewNode<TSqlSelect>(Nodes, NewNode<TSqlNopNode>(Nodes, TNodeDataType::StringType()), dept);
    AddColumn(outer, u"ENAME", NewNode<TSqlSubSelect>(Nodes, ntScalarSubSelect, TNodeDataType::StringType(), emp));
    bool modified = true;
    TSqlOrderByLifter::Process(Top(outer), &Compiler, modified);
    EXPECT_EQ(modified, pick == pNone);
    EXPECT_EQ(emp->FOrderBy.size(), pick == pNone ? 0u : 1u);
    EXPECT_TRUE(outer->FOrderBy.empty());
  }
}

// Emp.OrderBy(SAL).Where(SAL > 1000).Select(ENAME) as the resolver leaves
// it, through the passes in the compiler's order: one select over the
// table remains, with the condition and the ordering.
TEST_F(LinqEliminatorsTest, PassesInTurnFlattenAQueryToOneSelect) {
  TSqlSelect* emp = Emp();
  emp->FOrderBy.push_back(NewNode<TSqlOrderExpression>(Nodes, TSqlOrderType::otAscending,
                                                       Ref(static_cast<TSqlAlias*>(emp->FFrom), u"SAL")));
  TSqlSelect* where = PassThrough(emp, emp, {u"EMPNO", u"ENAME", u"SAL", u"DEPTNO"});
  where->SetWhere(Greater(Ref(emp, u"SAL"), 1000));
  TSqlNode* top = Top(PassThrough(where, where, {u"ENAME"}));

  top = TSqlColumnsEliminator::Process(top, &Compiler);
  top = TSqlSelectEliminator::Process(top, &Compiler);
  bool modified = false;
  top = TSqlWhereLifter::Process(top, &Compiler, modified);
  EXPECT_FALSE(modified);
  top = TSqlOrderByLifter::Process(top, &Compiler, modified);
  EXPECT_TRUE(modified);
  top = TSqlSelectEliminator::Process(top, &Compiler);
  EXPECT_EQ(top, where);
  EXPECT_EQ(SqlTreeTestSupport::Print(top),
            "select #1 Unknown\n"
            "  from: table #2 EMP\n"
            "  selection: col #1.ENAME String<Emp> as Ename\n"
            "  where: GT Boolean\n"
            "    col #2.SAL Double<Emp> as Sal\n"
            "    const 1000 Integer\n"
            "  order by: asc\n"
            "    col #2.SAL Double<Emp> as Sal\n");
  EXPECT_EQ(Columns(where), Names{u"ENAME"});
  EXPECT_EQ(Target(Col(where, u"ENAME")->FExpression), Col(static_cast<TSqlAlias*>(emp->FFrom), u"ENAME"));
}

TEST_F(LinqEliminatorsTest, EveryPassRequiresTheNodeList) {
  bool modified = false;
  const std::pair<std::u16string, std::function<void()>> passes[] = {
      {u"TSqlColumnsEliminator", [&] { TSqlColumnsEliminator::Process(nullptr, &Compiler); }},
      {u"TSqlSelectEliminator", [&] { TSqlSelectEliminator::Process(nullptr, &Compiler); }},
      {u"TSqlResultColumnsEliminator", [&] { TSqlResultColumnsEliminator::Process(nullptr, &Compiler); }},
      {u"TSqlWhereLifter", [&] { TSqlWhereLifter::Process(nullptr, &Compiler, modified); }},
      {u"TSqlOrderByLifter", [&] { TSqlOrderByLifter::Process(nullptr, &Compiler, modified); }},
  };
  for (const auto& [name, run] : passes) {
    SCOPED_TRACE(std::string(Sys::String(name).ToUtf8()));
    const std::u16string text = name + u".Process: the node does not have a TreeNodeList (";
    EXPECT_EQ(MessageOf<Sys::EAssertionFailed>(run).substr(0, text.size()), text);
  }
}

}  // namespace
}  // namespace Ferrin
