// Tests of the member resolver: pass-through columns for references into
// inner aliases (RebindColumnRefs), and the trees of small queries (built
// as the converter builds them, over the demonstration model) after the
// columnizer and the member resolver: members read as columns, links
// joined, aggregations as scalar sub-selects, elements as outer-apply
// joins, unions with their columns, and the failures.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CompilerTestSupport.h"
#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Columnizer.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.MemberResolver.h"
#include "Ferrin.Linq.Utils.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "SchemaModel.h"
#include "SqlTreeTestSupport.h"
#include "Sys.Variants.h"

namespace Ferrin {
namespace {

using enum TSqlNodeType;

// The end of an error text, and that it appears once.
void ExpectEndsWithOnce(const Sys::String& Message, const std::u16string& Text) {
  // The length check must come first: with a message shorter than the expected text the unsigned
  // subtraction below would wrap and substr would throw. ASSERT_GE leaves only this helper, so the
  // calling test goes on after a failure here.
  const std::u16string m(Message.View());
  ASSERT_GE(m.size(), Text.size()) << Message.ToUtf8();
  EXPECT_EQ(m.substr(m.size() - Text.size()), Text) << Message.ToUtf8();
  // The first and the last occurrence share one position only if the text occurs once, so an error
  // text repeated while the exception travels up through the nodes fails here.
  EXPECT_EQ(m.find(Text), m.rfind(Text)) << Message.ToUtf8();
}

// Fixture for calling the static functions of the resolver directly on hand-built aliases. Neither
// the columnizer nor a compiler is involved, so each column found on a select after a call was put
// there by the test or by that call.
class LinqMemberResolverTest : public ::testing::Test {
 protected:
  // Both members have been initialized when the body runs, so the statement receives the same list
  // in which the helpers below create their nodes.
  LinqMemberResolverTest() { Statement->SetNodeList(Nodes); }

  // A table with the integer columns A and B, at index 0 and 1 of its row. Each column gets the
  // table as its alias, which Chain later reads to name the step. The table columns are the end of
  // a chain, as they read no further column.
  TSqlTable* Table(const char16_t* Name) {
    auto* t = NewNode<TSqlTable>(Nodes, nullptr, nullptr);
    t->SetName(Name);
    t->SetAliasName(Name);
    for (const char16_t* c : {u"A", u"B"}) {
      auto* col = NewNode<TSqlColumn>(Nodes, TNodeDataType::IntegerType(), Sys::String(c), nullptr, nullptr);
      col->SetAlias(t);
      t->Row()->Columns().Add(col);
    }
    return t;
  }
  // A select starts with an empty row here; the selection given does not add columns to it. That
  // is what lets the tests count the columns that rebinding adds.
  TSqlSelect* Select(const char16_t* Name, TSqlExpression* Selection, TSqlNode* From) {
    auto* s = NewNode<TSqlSelect>(Nodes, Selection, From);
    s->SetAliasName(Name);
    return s;
  }
  // Each call makes a new reference node, so a test can tell by pointer whether a node was kept or
  // replaced. The alias must already have a column at Index: a table has 0 and 1, a select only
  // what was added to its row before.
  TSqlColumnRef* Ref(TSqlAlias* Alias, int Index = 0) {
    return NewNode<TSqlColumnRef>(Nodes, Alias->Row()->Columns().Items(Index));
  }
  TSqlConstant* Int(int V) { return NewNode<TSqlConstant>(Nodes, TNodeDataType::IntegerType(), Sys::Variant(V), false); }

  // The aliases a column reference reads through, outermost first:
  // "S2<S1<T" for a reference to a column of S2 over one of S1 over T.A.
  static std::u16string Chain(TSqlExpression* E) {
    // Walks from a reference to its column and on to the expression of that column, writing one
    // alias name per step. It stops at the first expression that is missing or is not a column
    // reference, so a column over an expression set would end the chain at its own alias.
    std::u16string text;
    while (E && E->FNodeType == ntColumnRef) {
      TSqlColumn* c = static_cast<TSqlColumnRef*>(E)->FColumn;
      if (!text.empty()) text += u"<";
      text += std::u16string(c->FAlias->FAliasName.View());
      E = c->FExpression;
    }
    return text;
  }

  Sys::Ref<ICompiledLinqStatement> Statement{Sys::Make<TCompiledLinqStatement>()};
  TDictionary* Nodes = new TDictionary();
};

// S2 reads from S1 and S1 reads from T, and a reference to T.A is to be used at the level of S2.
// T.A is not visible there directly, so a select in between has to expose it as a column of its
// own row, and the result must point to the topmost column made.
TEST_F(LinqMemberResolverTest, RebindPassesReferencesUpThroughEachSelect) {
  struct Case {
    bool IncludeTarget;
    bool InheritanceRoot;
    std::u16string Chain;
    size_t S1Columns, S2Columns;
  };
  // With no flag set, S1 gets a column A over T.A and the result reads it: chain S1<T, counts 1
  // and 0. With the target included, S2 gets a further column over that of S1: chain S2<S1<T,
  // counts 1 and 1. When S1 is an inheritance root it gets no column in either case, so without
  // the target the reference still reads T itself.
  const Case cases[] = {
      {false, false, u"S1<T", 1, 0},
      {true, false, u"S2<S1<T", 1, 1},
      // Below an inheritance root only the outermost alias takes a column.
      {true, true, u"S2<T", 0, 1},
      {false, true, u"T", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.IncludeTarget ? "include" : "exclude") + (c.InheritanceRoot ? " root" : ""));
    // The tree is built anew for each case because rebinding adds columns to the rows of S1 and
    // S2; a shared tree would carry the counts of one case into the next.
    TSqlTable* t = Table(u"T");
    // The selection of S1 reads T.B, so T.A is not what it selects, and a column for it has to be
    // made.
    TSqlSelect* s1 = Select(u"S1", Ref(t, 1), t);
    s1->FInheritanceRoot = c.InheritanceRoot;
    TSqlSelect* s2 = Select(u"S2", Int(0), s1);
    TSqlColumnRef* ref = Ref(t);
    TSqlExpression* result = TSqlMemberResolver::RebindColumnRefs(Nodes, nullptr, c.IncludeTarget, ref, s2, s2);
    EXPECT_EQ(Chain(result), c.Chain);
    EXPECT_EQ(s1->Row()->Columns().Count(), static_cast<int>(c.S1Columns));
    EXPECT_EQ(s2->Row()->Columns().Count(), static_cast<int>(c.S2Columns));
    // Only a row that got a column may be indexed. The new column takes over the name of the table
    // column it reads.
    if (c.S1Columns) {
      EXPECT_EQ(s1->Row()->Columns().Items(0)->FName, u"A");
    }
  }
}

// Covers the two ways in which rebinding avoids needless nodes and side effects: an existing
// column that exposes the wanted one is used instead of adding another, and an operator whose
// operand changes is copied, leaving the original tree as it was.
TEST_F(LinqMemberResolverTest, RebindReusesExposingColumnsAndCopiesCompoundNodes) {
  TSqlTable* t = Table(u"T");
  TSqlSelect* s1 = Select(u"S1", Ref(t), t);
  // S1 already exposes T.A twice, the second time inside an expression set.
  auto* plain = NewNode<TSqlColumn>(Nodes, Sys::String(u"X"), Ref(t));
  // T.A is put second in the set, after T.B, so a search that looked only at the first member of a
  // set would miss it.
  auto* set = NewNode<TSqlColumn>(Nodes, Sys::String(u"Y"),
                                  NewNode<TSqlExprSet>(Nodes, TNodeDataType::IntegerType(),
                                                       std::vector<TSqlExpression*>{Ref(t, 1), Ref(t)}));
  for (TSqlColumn* c : {plain, set}) {
    c->SetAlias(s1);
    s1->Row()->Columns().Add(c);
  }
  // Both X and Y expose T.A; the one expected is Y, which was added last.
  EXPECT_EQ(TSqlMemberResolver::FindAliasColumn(s1, Ref(t)), set);
  // Ref(s1) points to X, a column of S1 itself. The search looks for a column that reads the given
  // one, and no column of S1 reads X, so the result is null.
  EXPECT_EQ(TSqlMemberResolver::FindAliasColumn(s1, Ref(s1)), nullptr);

  TSqlSelect* s2 = Select(u"S2", Int(0), s1);
  TSqlColumnRef* inner = Ref(t);
  auto* sum = NewNode<TSqlBinary>(Nodes, ntAdd, TNodeDataType::IntegerType(), inner, Int(1));
  // The expression is T.A + 1. Only its left operand has to be moved, but the addition around it
  // must be a new node too, since changing it in place would also change the tree that still holds
  // the original.
  auto* result = TSqlMemberResolver::RebindColumnRefs(Nodes, nullptr, false, sum, s2, s2);
  ASSERT_NE(result, sum);
  ASSERT_EQ(result->FNodeType, ntAdd);
  auto* left = static_cast<TSqlBinary*>(result)->Left();
  ASSERT_EQ(left->FNodeType, ntColumnRef);
  // The copy reads Y, the same column that FindAliasColumn returned above, and the row of S1 keeps
  // its two columns.
  EXPECT_EQ(static_cast<TSqlColumnRef*>(left)->FColumn, set);
  EXPECT_EQ(s1->Row()->Columns().Count(), 2);
  // The original still reads T.A.
  EXPECT_EQ(sum->Left(), inner);

  // Nothing outside the target: the node itself.
  TSqlColumnRef* own = Ref(s1);
  // The same pointer is expected, not an equal copy: a reference that needs no rebinding causes no
  // new node.
  EXPECT_EQ(TSqlMemberResolver::RebindColumnRefs(Nodes, nullptr, false, own, s1, s2), own);
}

// T.A lies in the left side of a union only. The columns of a union stand for a position in both
// sides, so one side's column cannot simply be passed up through it; the resolver has to raise an
// error instead of building a lopsided row.
TEST_F(LinqMemberResolverTest, RebindThroughAUnionIsRefused) {
  TSqlTable *t = Table(u"T"), *u = Table(u"U");
  TSqlSelect* left = Select(u"L", Ref(t), t);
  auto* both = NewNode<TSqlUnion>(Nodes, left, Select(u"R", Ref(u), u), false);
  TSqlSelect* outer = Select(u"O", Int(0), both);
  try {
    // If nothing is thrown, FAIL on the next line records the failure and leaves the test.
    TSqlMemberResolver::RebindColumnRefs(Nodes, nullptr, false, Ref(t), outer, outer);
    FAIL() << "no error";
  } catch (const ELINQException& e) {
    ExpectEndsWithOnce(e.Message(), u"CurIndexSelect is a Union");
  }
}

// Queries over departments and employees, built node by node as the
// converter builds them.
class LinqMemberResolverQueryTest : public ::testing::Test {
 protected:
  // The statement and the factory share one list, so nodes made with NewNode and nodes made
  // through F belong together in the same tree.
  LinqMemberResolverQueryTest() {
    Statement->SetNodeList(Nodes);
    F->SetNodeList(Nodes);
  }

  TSqlSelect* Default(TMetaType* Type) { return C.Translator()->BuildDefaultQuery(Type, nullptr); }
  TSqlAliasRef* RefTo(TSqlAlias* Alias) { return NewNode<TSqlAliasRef>(Nodes, Alias); }
  TSqlMember* M(TSqlExpression* Object, TMetaData* Member) { return F->Member(Object, Member, nullptr); }
  // The first reference or collection of a type.
  static TMetaLink* Reference(TMetaType* Type) { return static_cast<TMetaLink*>(Type->MetaReferences()->GetItem(0)); }
  static TMetaLink* Collection(TMetaType* Type) {
    return static_cast<TMetaLink*>(Type->MetaCollections()->GetItem(0));
  }
  TSqlConstant* Num(double V) { return F->ValueFromObject(Sys::Variant(V)); }
  // Where: the source wrapped unless it reads an alias as it is.
  TSqlSelect* Where(TSqlSelect* Source, const std::function<TSqlExpression*(TSqlExpression*)>& Condition) {
    // A default query selects a new entity object, not an alias reference, so filtering one always
    // adds a select around it; this is why the expected trees below show a filter one level above
    // the select over the table.
    TSqlSelect* select = Source;
    // A missing selection is tested first, as the node type is read through it. A source that
    // already has a condition is wrapped as well, so that SetWhere does not touch the existing
    // one.
    if (!Source->FSelection || Source->FSelection->FNodeType != ntAliasRef || Source->FWhere)
      select = F->Select(Source->GetAliasRef(), Source);
    // The condition is built after the wrapping, over the selection of the select that will carry
    // it. Building it over Source beforehand would tie it to the wrong level.
    select->SetWhere(Condition(select->FSelection));
    return select;
  }
  // Select: the selector over a reference to the source.
  TSqlSelect* Select(TSqlSelect* Source, const std::function<TSqlExpression*(TSqlExpression*)>& Selector) {
    // The selector gets a reference to the source because the new select does not exist yet when
    // its selection is built.
    return F->Select(Selector(RefTo(Source)), Source);
  }
  // Takes a tree through both passes in their required order. The node list must be set first,
  // since the resolver refuses a tree without one. Callers compare or print the returned node
  // where the top may be replaced, as with an aggregation that ends up inside a scalar sub-select;
  // for a plain select the node passed in can be used on. State is shared by all runs of one test.
  TSqlNode* Run(TSqlNode* Top) {
    Top->SetTreeNodeList(Nodes);
    Top = TSqlColumnizer::Process(Top, &C, State);
    return TSqlMemberResolver::Process(Top, &C, State);
  }
  // The print with rows, without the columns of tables and of the selects
  // right over them: those are the same in every default query.
  static std::string Print(const TSqlNode* Node) {
    // Works on the finished text: it splits the print into lines, collects the numbers of the
    // tables, then leaves out the row entries that merely repeat table columns. For a table #4 the
    // entry "row: column SAL" followed by "col #4.SAL" is dropped, while the same entry over "col
    // #3.SAL" stays.
    std::vector<std::string> lines;
    const std::string text = SqlTreeTestSupport::Print(Node, {.Rows = true, .Bindings = false});
    // The step to the next line relies on every line, the last included, ending in a newline,
    // because at is set from the position of the newline found.
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
    }
    // Expects a line with some text after its indentation; a line of spaces alone has no first
    // character to cut at.
    auto trimmed = [](const std::string& Line) { return Line.substr(Line.find_first_not_of(' ')); };
    // One prefix per table, such as "col #4." from "table #4 EMP": at + 6 is the position of the
    // number sign, and the number ends at the next space. The final dot keeps #1 from also
    // matching #10.
    std::vector<std::string> tables;
    for (const std::string& l : lines)
      if (size_t at = l.find("table #"); at != std::string::npos)
        tables.push_back("col " + l.substr(at + 6, l.find(' ', at + 6) - at - 6) + ".");
    auto readsTable = [&](const std::string& Line) {
      for (const std::string& t : tables)
        if (trimmed(Line).rfind(t, 0) == 0) return true;
      return false;
    };
    std::string result;
    for (size_t i = 0; i < lines.size(); ++i) {
      const bool row = lines[i].find("row: column") != std::string::npos;
      // Both tests look ahead, hence the bounds checks. The loop adds one more step, so i += 2
      // leaves out three lines and i += 1 below leaves out two.
      if (row && i + 2 < lines.size() && trimmed(lines[i + 1]).rfind("member ", 0) == 0) {
        i += 2;  // a table's column over its attribute
        continue;
      }
      if (row && i + 1 < lines.size() && readsTable(lines[i + 1])) {
        i += 1;
        continue;
      }
      result += lines[i] + "\n";
    }
    return result;
  }

  // The order of these members matters. The compiler is constructed with the raw Model pointer and
  // the factory is taken from the compiler, so the model must come first; being declared first, it
  // is also destroyed after the compiler.
  std::unique_ptr<SchemaModel::TSchemaModel> Owned{Sys::Make<SchemaModel::TSchemaModel>(SchemaModel::pDemo)};
  SchemaModel::TSchemaModel* Model = Owned.get();
  CompilerTestSupport::TDialectCompiler C{u"SQLite", Model};
  TSqlFactory* F = C.SqlFactory();
  Sys::Ref<ICompiledLinqStatement> Statement{Sys::Make<TCompiledLinqStatement>()};
  TDictionary* Nodes = new TDictionary();
  TQueryContentState State;
};

// The filter passes whole employees on, so its select #2 exposes all four columns, while the top
// exposes only the name. The condition reads #3 directly, because a condition works on the source
// of its select; the selection reads the row of its own select, whose column in turn reads #2.
TEST_F(LinqMemberResolverQueryTest, MembersReadColumnsThroughTheSelectsBetween) {
  // Emp.Where(e => e.Sal > 100).Select(e => e.Ename)
  TSqlSelect* where = Where(Default(Model->Emp), [&](TSqlExpression* e) {
    return F->Binary(ntGT, M(e, Model->Emp->A(u"Sal")), Num(100));
  });
  TSqlSelect* top = Select(where, [&](TSqlExpression* e) { return M(e, Model->Emp->A(u"Ename")); });
  // A select at the top is changed in place and returned as the same node. The tests that ignore
  // the result of Run depend on this.
  EXPECT_EQ(Run(top), top);
  EXPECT_EQ(Print(top), R"(select #1 Unknown
  from: select #2 Unknown
    from: select #3 Unknown
      from: table #4 EMP
      selection: new Emp Object<Emp>
    selection: new Emp Object<Emp>
    where: GT Boolean
      col #3.SAL Double<Emp>
      const 100 Double
    row: column EMPNO Integer<Emp> as Empno
      col #3.EMPNO Integer<Emp> as Empno
    row: column ENAME String<Emp> as Ename
      col #3.ENAME String<Emp> as Ename
    row: column SAL Double<Emp> as Sal
      col #3.SAL Double<Emp> as Sal
    row: column DEPTNO Integer<Emp> as Deptno
      col #3.DEPTNO Integer<Emp> as Deptno
  selection: col #1.ENAME String<Emp> as Ename
  row: column ENAME String<Emp> as Ename
    col #2.ENAME String<Emp> as Ename
)");
}

// The link is used at two levels, in the filter and in the selector above it, yet only one join
// may appear. It is placed in select #2, where the filter needs it. The selector reuses it: DNAME
// is added to the row of #2 over #5 and read from there by #1. LOC is needed only inside the
// filter and therefore does not show up in any row above the join.
TEST_F(LinqMemberResolverQueryTest, LinkBecomesOneJoinOfTheReferencedDefaultQuery) {
  // Emp.Where(e => e.Dept.Loc == "X").Select(e => new(e.Dept.Dname, e.Ename))
  TMetaLink* dept = Reference(Model->Emp);
  TSqlSelect* where = Where(Default(Model->Emp), [&](TSqlExpression* e) {
    return F->Binary(ntEQ, M(M(e, dept), Model->Dept->A(u"Loc")), F->ValueFromObject(Sys::Variant(u"X")));
  });
  // Two members of different origin in one object: one through the link and one of the employee
  // itself, so both must arrive as columns of #1.
  TSqlSelect* top = Select(where, [&](TSqlExpression* e) {
    return F->New(nullptr, {M(M(e, dept), Model->Dept->A(u"Dname")), M(e, Model->Emp->A(u"Ename"))}, {});
  });
  Run(top);
  EXPECT_EQ(Print(top), R"(select #1 Unknown
  from: select #2 Unknown
    from: join left outer
      left: select #3 Unknown
        from: table #4 EMP
        selection: new Emp Object<Emp>
      right: select #5 Unknown
        from: table #6 DEPT
        selection: new Dept Object<Dept>
      on: EQ Boolean
        col #3.DEPTNO Integer<Emp> as Deptno
        col #5.DEPTNO Integer<Dept> as Deptno
    selection: new Emp Object<Emp>
    where: EQ Boolean
      col #5.LOC String<Dept>
      const X WideString
    row: column EMPNO Integer<Emp> as Empno
      col #3.EMPNO Integer<Emp> as Empno
    row: column ENAME String<Emp> as Ename
      col #3.ENAME String<Emp> as Ename
    row: column SAL Double<Emp> as Sal
      col #3.SAL Double<Emp> as Sal
    row: column DEPTNO Integer<Emp> as Deptno
      col #3.DEPTNO Integer<Emp> as Deptno
    row: column DNAME String<Dept> as Dname
      col #5.DNAME String<Dept> as Dname
  selection: new Unknown
    col #1.DNAME String<Dept> as Dname
    col #1.ENAME String<Emp> as Ename
  row: column DNAME String<Dept> as Dname
    col #2.DNAME String<Dept> as Dname
  row: column ENAME String<Emp> as Ename
    col #2.ENAME String<Emp> as Ename
)");
}

// An inner join would lose the employees whose department number is null, so it may be used only
// if the key column cannot be null. Both cases run the same query; what decides the join type is
// the key of the employee.
TEST_F(LinqMemberResolverQueryTest, LinkJoinIsInnerOnlyOverAKeyThatIsAlwaysGiven) {
  // The same model with the employee's department number required.
  std::unique_ptr<SchemaModel::TSchemaModel> strict{Sys::Make<SchemaModel::TSchemaModel>(0u, std::vector<DataTypeCode>{},
                                                                                          Sys::String(u"Strict"))};
  auto* dept = SchemaModel::TypeOf(strict.get(), u"DEPT", u"Dept",
                                   {{u"Deptno", u"DEPTNO", DataTypes::Integer, false}, {u"Loc", u"LOC", DataTypes::String}});
  // The false at Deptno is the point of this model: it marks the key of the link as not nullable.
  // The other attributes are only what the query and the link need.
  auto* emp = SchemaModel::TypeOf(strict.get(), u"EMP", u"Emp",
                                  {{u"Empno", u"EMPNO", DataTypes::Integer, false},
                                   {u"Deptno", u"DEPTNO", DataTypes::Integer, false}});
  // This makes the link in both directions; Reference(emp) below finds Emp.Dept as the first
  // reference of the type.
  SchemaModel::OneToMany(strict.get(), dept, u"Deptno", u"Emp.Dept", emp, u"Deptno", u"Dept.Emps");
  struct Case {
    const char* Name;
    TMetaType *Emp, *Dept;
    TSqlJoinType Kind;
  };
  for (const Case& c : {Case{"nullable key", Model->Emp, Model->Dept, jtLeftOuter}, Case{"required key", emp, dept, jtInner}}) {
    SCOPED_TRACE(c.Name);
    TSqlSelect* where = Where(Default(c.Emp), [&](TSqlExpression* e) {
      return F->Binary(ntEQ, M(M(e, Reference(c.Emp)), c.Dept->MetaAttributes()->Get(u"Loc")),
                       F->ValueFromObject(Sys::Variant(u"X")));
    });
    Run(where);
    // Checked before the cast, since static_cast would accept any node. On failure the whole tree
    // is printed.
    ASSERT_EQ(where->FFrom->FNodeType, ntJoin) << Print(where);
    EXPECT_EQ(static_cast<TSqlJoin*>(where->FFrom)->FJoinType, c.Kind);
  }
}

// Three shapes of aggregation: a sum as the top node, a count correlated with an outer query, and
// an EXISTS. The first two end in a select whose row holds just the aggregate, as a scalar
// sub-select must return one column; the EXISTS needs no such column.
TEST_F(LinqMemberResolverQueryTest, AggregationsBecomeScalarSubSelectsOfOneColumn) {
  // Emp.Where(e => e.Sal > 1).Sum(e => e.Sal): the sum reads below the
  // source's own row, which keeps only the sum.
  TMetaAttribute* sal = Model->Emp->A(u"Sal");
  TSqlSelect* where = Where(Default(Model->Emp), [&](TSqlExpression* e) { return F->Binary(ntGT, M(e, sal), Num(1)); });
  // The argument is written against the filtered select #1, but the sum ends up in the row of that
  // very select, so it has to be moved down to read #2. The last argument is false here and true
  // for the aggregates over a group in the next test.
  auto* sum = NewNode<TSqlAggregation>(Nodes, TNodeDataType::Create(DataTypes::Double), ntSum, where,
                                       M(RefTo(where), sal), false);
  TSqlNode* top = Run(sum);
  EXPECT_EQ(Print(top), R"(ScalarSubSelect Double
  select #1 Unknown
    from: select #2 Unknown
      from: table #3 EMP
      selection: new Emp Object<Emp>
    selection: col #1. Double
    where: GT Boolean
      col #2.SAL Double<Emp>
      const 1 Double
    row: column  Double
      Sum Double
        col #2.SAL Double<Emp> as Sal
)");

  // Dept.Select(d => d.Emps.Count()): a correlated count in the selection.
  TSqlSelect* depts = Default(Model->Dept);
  TSqlSelect* emps = Default(Model->Emp);
  TSqlSelect* children = F->Select(RefTo(emps), emps);
  // The left operand refers to depts, which lies outside the counted query. It must stay a
  // reference to the outer select: the expected condition compares #2 from outside with #5 from
  // inside.
  children->SetWhere(F->Binary(ntEQ, M(RefTo(depts), Model->Dept->A(u"Deptno")), M(RefTo(emps), Model->Emp->A(u"Deptno"))));
  // The selector ignores its parameter because the correlation was already built over depts, the
  // source of this select.
  TSqlSelect* counted = Select(depts, [&](TSqlExpression*) {
    return NewNode<TSqlAggregation>(Nodes, TNodeDataType::IntegerType(), ntCount, children, nullptr, false);
  });
  Run(counted);
  EXPECT_EQ(Print(counted), R"(select #1 Unknown
  from: select #2 Unknown
    from: table #3 DEPT
    selection: new Dept Object<Dept>
  selection: col #1.DUMMY Integer
  row: column DUMMY Integer
    ScalarSubSelect Integer
      select #4 Unknown
        from: select #5 Unknown
          from: table #6 EMP
          selection: new Emp Object<Emp>
        selection: col #4. Integer
        where: EQ Boolean
          col #2.DEPTNO Integer<Dept>
          col #5.DEPTNO Integer<Emp>
        row: column  Integer
          Count Integer
)");

  // Emp.Exists(e => e.Sal > 1): an EXISTS over the source, restricted.
  TSqlSelect* all = Default(Model->Emp);
  // The condition takes the place of the aggregated expression. The source has no condition yet,
  // so it is restricted directly and no select is added around it.
  auto* exists = NewNode<TSqlAggregation>(Nodes, TNodeDataType::BooleanType(), ntExists, all,
                                          F->Binary(ntGT, M(RefTo(all), sal), Num(1)), false);
  EXPECT_EQ(Print(Run(exists)), R"(Exists Boolean
  select #1 Unknown
    from: table #2 EMP
    selection: new Emp Object<Emp>
    where: GT Boolean
      col #2.SAL Double<Emp> as Sal
      const 1 Double
)");
}

// Builds by hand what a GroupBy produces: a grouping made of the key and a sub-query for the
// members of the group. The aggregates do not go through that sub-query; they are computed in the
// grouping select itself, next to the key.
TEST_F(LinqMemberResolverQueryTest, GroupedAggregatesAreColumnsOfTheGroupingSelect) {
  // Emp.GroupBy(e => e.Deptno).Select(g => new(g.Key, g.Sum(x => x.Sal), g.Max(x => x.Sal)))
  TMetaAttribute* sal = Model->Emp->A(u"Sal");
  TMetaAttribute* deptno = Model->Emp->A(u"Deptno");
  TSqlSelect* emps = Default(Model->Emp);
  TSqlSelect* source = F->Select(emps->GetAliasRef(), emps);
  TSqlExpression* key = M(RefTo(source), deptno);
  // The members of a group come from a second copy of the source, so that its rows can be compared
  // with the key of the original. With one shared alias the condition below would compare a column
  // with itself.
  auto* copy = static_cast<TSqlSelect*>(TSqlDuplicator::Copy(Nodes, &C, source));
  auto* groupSelect = F->Select(RefTo(copy), copy);
  groupSelect->SetWhere(NewNode<TSqlBinary>(Nodes, ntEQ2V, TNodeDataType::BooleanType(), key, M(RefTo(copy), deptno)));
  // The key node is used twice, as the key of the grouping and as the left side of the condition
  // that picks the members with an equal key.
  auto* grouping = NewNode<TSqlGrouping>(Nodes, key->GetNodeDataType(), key, F->SubSelect(ntMultiset, groupSelect));
  TSqlSelect* g = F->Select(grouping, F->Select(RefTo(source), source));
  // The grouping is told which select it belongs to once that select exists, since the select
  // takes the grouping as its selection.
  grouping->SetAlias(g);
  // The member node holds the address of this local, so it has to live until the passes and the
  // prints are done.
  TMetaData keyMember(u"Key");
  auto* keyOf = NewNode<TSqlMember>(Nodes, TNodeDataType::IntegerType(), RefTo(g), &keyMember, nullptr);
  // Source and argument both refer to the grouping select g. The alias name given here becomes the
  // name of the column, Total or Top.
  auto aggregate = [&](TSqlNodeType Kind, const char16_t* Name) {
    auto* a = NewNode<TSqlAggregation>(Nodes, TNodeDataType::Create(DataTypes::Double), Kind, g, M(RefTo(g), sal), true);
    a->SetAliasName(Name);
    return a;
  };
  TSqlSelect* top = F->Select(F->New(nullptr, {keyOf, aggregate(ntSum, u"Total"), aggregate(ntMax, u"Top")}, {}), g);
  Run(top);
  // The grouping select keeps its key column and groups by it; each
  // aggregate is one more column of it, over the grouped source.
  SqlTreeTestSupport::TSqlTreePrinter printer;
  // The printer gives out numbers in the order in which nodes are first asked for. Asking for g
  // and its source before printing fixes them as #1 and #2 in the expected texts.
  EXPECT_EQ(printer.Number(g), "#1");
  EXPECT_EQ(printer.Number(g->FFrom), "#2");
  std::string rows;
  for (TSqlColumn* c : g->FRow->FColumns.List()) rows += printer.Print(c);
  EXPECT_EQ(rows, R"(column DEPTNO Integer<Emp> as Deptno
  col #2.DEPTNO Integer<Emp> as Deptno
column Total Double
  Sum Double
    col #2.SAL Double<Emp>
column Top Double
  Max Double
    col #2.SAL Double<Emp>
)");
  ASSERT_EQ(g->FGroupBy.size(), 1u);
  // The group-by entry is the very column node of the row, not a second expression for the same
  // value.
  EXPECT_EQ(g->FGroupBy[0], g->FRow->FColumns.Items(0));
  EXPECT_EQ(g->FSelection, grouping);
  // The outer select reads the key and both aggregates from the grouping
  // select (the columnizer made its row columns over them).
  std::string outer;
  // The order of these columns is not the order of the constructor arguments: the key is the first
  // argument but the last column.
  for (TSqlColumn* c : top->FRow->FColumns.List()) outer += printer.Print(c);
  EXPECT_EQ(outer, R"(column DUMMY Double as Total
  col #1.Total Double as Total
column DUMMY Double as Top
  col #1.Top Double as Top
column DEPTNO Integer<Emp> as Deptno
  col #1.DEPTNO Integer<Emp> as Deptno
)");
}

TEST_F(LinqMemberResolverQueryTest, GroupingByALinkGroupsByTheReferencedEntity) {
  // Emp.GroupBy(e => e.Dept).Select(g => g.Key.Dname)
  TMetaLink* dept = Reference(Model->Emp);
  TSqlSelect* emps = Default(Model->Emp);
  TSqlSelect* source = F->Select(emps->GetAliasRef(), emps);
  TSqlExpression* key = M(RefTo(source), dept);
  auto* copy = static_cast<TSqlSelect*>(TSqlDuplicator::Copy(Nodes, &C, source));
  auto* groupSelect = F->Select(RefTo(copy), copy);
  // The link is compared as a whole on both sides, as the converter would not yet know the columns
  // behind it.
  groupSelect->SetWhere(NewNode<TSqlBinary>(Nodes, ntEQ2V, TNodeDataType::BooleanType(), key, M(RefTo(copy), dept)));
  auto* grouping = NewNode<TSqlGrouping>(Nodes, key->GetNodeDataType(), key, F->SubSelect(ntMultiset, groupSelect));
  TSqlSelect* g = F->Select(grouping, F->Select(RefTo(source), source));
  grouping->SetAlias(g);
  TMetaData keyMember(u"Key");
  // Typed as an object, unlike the integer key of the previous test, because a member of the key
  // is read in the next line.
  auto* keyOf = NewNode<TSqlMember>(Nodes, TNodeDataType::ObjectType(), RefTo(g), &keyMember, nullptr);
  TSqlSelect* top = F->Select(M(keyOf, Model->Dept->A(u"Dname")), g);
  Run(top);
  // The link in the key must have been replaced by the construction of a department; the type is
  // checked before the cast.
  ASSERT_EQ(grouping->FKey->FNodeType, ntNew);
  EXPECT_EQ(static_cast<TSqlNew*>(grouping->FKey)->FMetaType, Model->Dept);
  SqlTreeTestSupport::TSqlTreePrinter printer;
  EXPECT_EQ(printer.Number(top), "#1");
  EXPECT_EQ(printer.Number(g), "#2");
  EXPECT_EQ(printer.Number(g->FFrom), "#3");
  std::string groupBy;
  for (TSqlExpression* e : g->FGroupBy) groupBy += printer.Print(e);
  EXPECT_EQ(groupBy, R"(column DEPTNO Integer<Dept> as Deptno
  col #3.DEPTNO Integer<Dept> as Deptno
column DNAME String<Dept> as Dname
  col #3.DNAME String<Dept> as Dname
column LOC String<Dept> as Loc
  col #3.LOC String<Dept> as Loc
)");
  // Only the name is read above the grouping, so the outer row has one column although three are
  // grouped by.
  EXPECT_EQ(printer.Print(top->FRow), R"(row
  column DNAME String<Dept> as Dname
    col #2.DNAME String<Dept> as Dname
)");
}

// The first row of a sub-query that depends on the current employee. Its filter reads #2, the left
// side of the join, which an ordinary join does not allow its right side to do, hence the apply.
// Its outer form keeps employees for whom the sub-query finds nothing.
TEST_F(LinqMemberResolverQueryTest, ElementSubSelectBecomesAnOuterApplyJoin) {
  TSqlSelect* emps = Default(Model->Emp);
  // Builds the department query with or without correlation: with an expression the key is
  // compared to it, with null the condition is Deptno > 0 and nothing outside the query is read.
  auto named = [&](TSqlExpression* Correlated) {
    TSqlSelect* inner = Where(Default(Model->Dept), [&](TSqlExpression* d) {
      return Correlated ? F->Binary(ntEQ, M(d, Model->Dept->A(u"Deptno")), Correlated) : F->Binary(ntGT, M(d, Model->Dept->A(u"Deptno")), Num(0));
    });
    return Select(inner, [&](TSqlExpression* d) { return M(d, Model->Dept->A(u"Dname")); });
  };
  // Emp.Select(e => new(e.Ename, Dept.Where(d => d.Deptno == e.Deptno).Select(d => d.Dname).First()))
  TSqlSelect* top = Select(emps, [&](TSqlExpression* e) {
    // The correlated key refers to emps directly, the same select that becomes the source of the
    // new one.
    return F->New(nullptr, {M(e, Model->Emp->A(u"Ename")), F->SubSelect(ntElement, named(M(RefTo(emps), Model->Emp->A(u"Deptno"))))}, {});
  });
  Run(top);
  EXPECT_EQ(Print(top), R"(select #1 Unknown
  from: join outer apply
    left: select #2 Unknown
      from: table #3 EMP
      selection: new Emp Object<Emp>
    right: select #4 Unknown
      from: select #5 Unknown
        from: select #6 Unknown
          from: table #7 DEPT
          selection: new Dept Object<Dept>
        selection: new Dept Object<Dept>
        where: EQ Boolean
          col #6.DEPTNO Integer<Dept>
          col #2.DEPTNO Integer<Emp>
        row: column DEPTNO Integer<Dept> as Deptno
          col #6.DEPTNO Integer<Dept> as Deptno
        row: column DNAME String<Dept> as Dname
          col #6.DNAME String<Dept> as Dname
        row: column LOC String<Dept> as Loc
          col #6.LOC String<Dept> as Loc
      selection: col #4.DNAME String<Dept> as Dname
      row: column DNAME String<Dept> as Dname
        col #5.DNAME String<Dept> as Dname
  selection: new Unknown
    col #1.ENAME String<Emp> as Ename
    col #1.DNAME String<Dept>
  row: column ENAME String<Emp> as Ename
    col #2.ENAME String<Emp> as Ename
  row: column DNAME String<Dept> as Dname
    col #4.DNAME String<Dept> as Dname
)");
  // The use of an apply is also recorded in the state passed to the pass, apart from the tree
  // itself.
  EXPECT_TRUE(State.HasOuterApply);

  // Without a source the element's select becomes the source.
  TSqlSelect* alone = named(nullptr);
  // The null source means there is no left side to join to.
  TSqlSelect* bare = F->Select(F->New(nullptr, {F->SubSelect(ntElement, alone)}, {}), nullptr);
  Run(bare);
  // The same node is expected as the source, with no join or further select around it.
  EXPECT_EQ(bare->FFrom, alone);
  auto* selection = static_cast<TSqlNew*>(bare->FSelection);
  // The element has become a reference to a column of the outer select, and the expression of that
  // column is again a reference, which reads the row below.
  ASSERT_EQ(selection->FArgs[0]->FNodeType, ntColumnRef);
  EXPECT_EQ(static_cast<TSqlColumnRef*>(selection->FArgs[0])->FColumn->FExpression->FNodeType, ntColumnRef);
}

// The sides are matched by position and not by name: Ename goes with Dname as strings, Empno with
// Deptno as integers. Each column of the union #2 is a set of the two side columns, #3 and #6, and
// takes its name and type from the left one. The select above sees the union as a single alias and
// reads it through these columns.
TEST_F(LinqMemberResolverQueryTest, UnionGetsAColumnPerPositionOverBothSides) {
  // Emp.Select(e => new(e.Ename, e.Empno)).Union(Dept.Select(d => new(d.Dname, d.Deptno)))
  TSqlSelect* left = Select(Default(Model->Emp), [&](TSqlExpression* e) {
    return F->New(nullptr, {M(e, Model->Emp->A(u"Ename")), M(e, Model->Emp->A(u"Empno"))}, {});
  });
  TSqlSelect* right = Select(Default(Model->Dept), [&](TSqlExpression* d) {
    return F->New(nullptr, {M(d, Model->Dept->A(u"Dname")), M(d, Model->Dept->A(u"Deptno"))}, {});
  });
  auto* both = NewNode<TSqlUnion>(Nodes, left, right, false);
  // The union is selected as a whole, so the reference has to be expanded to an object of its two
  // columns.
  TSqlSelect* top = F->Select(RefTo(both), both);
  Run(top);
  EXPECT_EQ(Print(top), R"(select #1 Unknown
  from: union #2
    left: select #3 Unknown
      from: select #4 Unknown
        from: table #5 EMP
        selection: new Emp Object<Emp>
      selection: new Unknown
        col #3.ENAME String<Emp> as Ename
        col #3.EMPNO Integer<Emp> as Empno
      row: column ENAME String<Emp> as Ename
        col #4.ENAME String<Emp> as Ename
      row: column EMPNO Integer<Emp> as Empno
        col #4.EMPNO Integer<Emp> as Empno
    right: select #6 Unknown
      from: select #7 Unknown
        from: table #8 DEPT
        selection: new Dept Object<Dept>
      selection: new Unknown
        col #6.DNAME String<Dept> as Dname
        col #6.DEPTNO Integer<Dept> as Deptno
      row: column DNAME String<Dept> as Dname
        col #7.DNAME String<Dept> as Dname
      row: column DEPTNO Integer<Dept> as Deptno
        col #7.DEPTNO Integer<Dept> as Deptno
    row: column ENAME String<Emp> as Ename
      set String<Emp>
        col #3.ENAME String<Emp> as Ename
        col #6.DNAME String<Dept> as Dname
    row: column EMPNO Integer<Emp> as Empno
      set Integer<Emp>
        col #3.EMPNO Integer<Emp> as Empno
        col #6.DEPTNO Integer<Dept> as Deptno
  selection: new Unknown
    col #1.ENAME String<Emp> as Ename
    col #1.EMPNO Integer<Emp> as Empno
  row: column ENAME String<Emp> as Ename
    col #2.ENAME String<Emp> as Ename
  row: column EMPNO Integer<Emp> as Empno
    col #2.EMPNO Integer<Emp> as Empno
)");
  // The tree print above does not show the selection of the union itself. This is a separate print
  // whose numbers start again, so the union is #1 here.
  EXPECT_EQ(Print(both->FSelection), R"(new Unknown
  col #1.ENAME String<Emp> as Ename
  col #1.EMPNO Integer<Emp> as Empno
)");
}

// Each case is a tree that one of the passes must reject. Besides the text, the test checks that
// the message is built up only once, however many nodes the exception passes on its way to the
// top.
TEST_F(LinqMemberResolverQueryTest, FailuresNameTheInnermostNodeOnce) {
  TMetaAttribute* ename = Model->Emp->A(u"Ename");
  TMetaAttribute* loc = Model->Dept->A(u"Loc");
  // A bare table with no select around it, which several of the cases need in a place where a
  // select is expected.
  auto table = [&] { return F->Table(Model->Emp->MetaTable(), Model->Emp); };
  // A union of up to three employee columns with two department columns. With a count of 3 the
  // sides differ in length. With 2 and Swap, the string Ename meets the integer Deptno and the
  // integer Empno the string Dname, so the lengths agree and the types do not.
  auto pair = [&](int LeftCount, bool Swap) {
    std::vector<TSqlExpression*> l, r;
    TSqlSelect* emps = Default(Model->Emp);
    TSqlSelect* depts = Default(Model->Dept);
    const char16_t* empNames[] = {u"Ename", u"Empno", u"Sal"};
    for (int i = 0; i < LeftCount; ++i) l.push_back(M(RefTo(emps), Model->Emp->A(empNames[i])));
    r = {M(RefTo(depts), Model->Dept->A(u"Dname")), M(RefTo(depts), Model->Dept->A(u"Deptno"))};
    if (Swap) std::swap(r[0], r[1]);
    auto* u = NewNode<TSqlUnion>(Nodes, F->Select(F->New(nullptr, l, {}), emps), F->Select(F->New(nullptr, r, {}), depts),
                                 false);
    return F->Select(RefTo(u), u);
  };
  // Build is a function so that a tree is made only when its case runs. Assertion tells which
  // exception type is expected: a failed assertion or a query error.
  struct Case {
    const char* Name;
    std::function<TSqlNode*()> Build;
    std::u16string Text;
    bool Assertion = false;
  };
  const Case cases[] = {
      {"aggregation over a table",
       [&] { return NewNode<TSqlAggregation>(Nodes, TNodeDataType::IntegerType(), ntCount, table(), nullptr, false); },
       u"Illegal aggregation expression source"},
      {"reference to a table's row",
       [&] {
         TSqlTable* t = table();
         return F->Select(t->GetAliasRef(), t);
       },
       u"Invalid AliasRef expression alias"},
      {"member of a table",
       [&] {
         // The table is selected from as before, but a member is read from it, which fails with a
         // text of its own.
         TSqlTable* t = table();
         return F->Select(M(t->GetAliasRef(), ename), t);
       },
       u"Invalid target expression"},
      {"member of another type",
       [&] {
         // Ename belongs to the employee and the source yields departments; the text names the
         // member with its type on a second line.
         TSqlSelect* depts = Default(Model->Dept);
         return Select(depts, [&](TSqlExpression* d) { return M(d, ename); });
       },
       u"Cannot resolve metadata member\r\nEmp.Ename"},
      {"link of the top select",
       [&] {
         // The condition is set on the default query itself. The Where helper would have wrapped
         // it, and the link would then no longer belong to the same select.
         TSqlSelect* emps = Default(Model->Emp);
         emps->SetWhere(F->Binary(ntEQ, M(M(RefTo(emps), Reference(Model->Emp)), loc),
                                  F->ValueFromObject(Sys::Variant(u"X"))));
         return emps;
       },
       u"MasterSelect = FTopNode"},
      {"union side without selection",
       [&] {
         // The left side is complete, so only the missing selection on the right can be the cause.
         TSqlSelect* emps = Default(Model->Emp);
         auto* u = NewNode<TSqlUnion>(Nodes, F->Select(RefTo(emps), emps), NewNode<TSqlSelect>(Nodes, nullptr, table()),
                                      false);
         return F->Select(RefTo(u), u);
       },
       u"Illegal Union expression arguments"},
      {"three columns against two", [&] { return pair(3, false); },
       u"Different columns number in Union expression arguments"},
      {"columns of other types", [&] { return pair(2, true); }, u"Column types differ in Union expression arguments"},
      {"two entities compared",
       [&] {
         // Both operands are the same link, so each is an entity and there is no single column to
         // compare.
         TSqlSelect* emps = Default(Model->Emp);
         return Where(emps, [&](TSqlExpression* e) {
           return NewNode<TSqlBinary>(Nodes, ntEQ, TNodeDataType::BooleanType(), M(e, Reference(Model->Emp)),
                                      M(e, Reference(Model->Emp)));
         });
       },
       u"Assertion failure", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Built outside the try block, so an exception from the construction is not taken for the
    // expected one.
    TSqlNode* top = c.Build();
    try {
      Run(top);
      // ADD_FAILURE, unlike FAIL, does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const Sys::EAssertionFailed& e) {
      EXPECT_TRUE(c.Assertion);
      EXPECT_NE(std::u16string(e.Message().View()).find(c.Text), std::u16string::npos) << e.Message().ToUtf8();
    } catch (const ELINQException& e) {
      EXPECT_FALSE(c.Assertion);
      // The raising pass's header right before the text, the failing
      // node's text in front.
      ExpectEndsWithOnce(e.Message(), u"]\r\n\r\n" + c.Text);
      // A message starting with a bracket would begin with the header of a pass, without the text
      // of the failing node in front.
      EXPECT_NE(e.Message().View().substr(0, 1), u"[") << e.Message().ToUtf8();
    }
  }
}

// Pins the full message for one failure, where the test above checks only its end. It calls the
// resolver without the columnizer, so the header in the text can only be that of the resolver.
TEST_F(LinqMemberResolverQueryTest, AFailingAggregationShowsItsOwnTextFirst) {
  auto* count = NewNode<TSqlAggregation>(Nodes, TNodeDataType::IntegerType(), ntCount,
                                         F->Table(Model->Emp->MetaTable(), Model->Emp), nullptr, false);
  // Needed here because Run, which otherwise sets the list, is not used.
  count->SetTreeNodeList(Nodes);
  try {
    TSqlMemberResolver::Process(count, &C, State);
    FAIL() << "no error";
  } catch (const ELINQException& e) {
    // Three parts in order: the text of the failing node, the header of the pass in brackets, then
    // the reason after an empty line.
    EXPECT_EQ(e.Message(), u"TSqlAggregation\r\n[TSqlMemberResolver]\r\n\r\nIllegal aggregation expression source");
    EXPECT_EQ(e.SourceClass(), nullptr);
  }
  // Without a node list the pass refuses to start.
  TSqlSelect* orphan = Default(Model->Emp);
  // The list is cleared explicitly so that the check at the start of the pass is what fails.
  orphan->SetTreeNodeList(nullptr);
  try {
    TSqlMemberResolver::Process(orphan, &C, State);
    FAIL() << "no error";
  } catch (const Sys::EAssertionFailed& e) {
    EXPECT_NE(std::u16string(e.Message().View()).find(u"TSqlMemberResolver.Process: the node does not have a TreeNodeList"),
              std::u16string::npos);
  }
}

}  // namespace
}  // namespace Ferrin
