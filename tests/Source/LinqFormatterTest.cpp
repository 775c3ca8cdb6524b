// Tests of the SQL formatter: hand-built, named trees over the departments
// and employees of the schema model, written for each of the seven dialects
// (clause words, alias keyword, parameter markers, limit forms, empty FROM,
// Boolean and other literals, binary functions), with the layout of joins,
// nested selects and unions, and the errors of nodes and constants that
// have no SQL form.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CompilerTestSupport.h"
#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Formatter.h"
#include "Ferrin.Linq.Namer.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "Platform/DbRoads.h"
#include "SchemaModel.h"
#include "Sys.DateUtils.h"
#include "Sys.FmtBcd.h"
#include "Sys.Format.h"
#include "Sys.Guid.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"

namespace Ferrin {
namespace {

using enum TSqlNodeType;
using CompilerTestSupport::TDialectCompiler;

// These are the names by which SQLDialectManager finds a dialect. The escape test near the end
// walks the list, while the formatter tests spell the dialect out in their case tables, because
// the expected text differs from one to the next.
const char16_t* const Dialects[] = {u"SQLite", u"SQL Server", u"Oracle",  u"PostgreSQL",
                                    u"MySQL",  u"InterBase",  u"Firebird"};

// The lines of an expected text joined by the formatter's line break.
Sys::String Lines(std::initializer_list<const char16_t*> Items) {
  Sys::String text;
  // The break goes in front of each line but the first, so the result has no break at its end: the
  // items a and b give a, CR LF, b. Blanks at the end of an item are kept, and several expected
  // texts depend on that.
  bool first = true;
  for (const char16_t* line : Items) {
    if (!first) text += u"\r\n";
    first = false;
    text += line;
  }
  return text;
}

// A dialect compiler whose union and limit answers a test chooses.
class TChoosingCompiler : public TDialectCompiler {
 public:
  using TDialectCompiler::TDialectCompiler;
  // Both answers are read from public fields, so a test can set them after construction and before
  // Format. The formatter receives the compiler by reference and reaches these overrides through
  // the virtual calls.
  bool ProviderSQLUnionsWithBrackets() override { return UnionsWithBrackets; }
  bool ProviderSQLUseWhereConditionForLimit() override { return LimitInWhere; }
  // With both fields left false, union sides stand without brackets and a limit is written as a
  // clause of its own; a test sets just the one it examines.
  bool UnionsWithBrackets = false;
  bool LimitInWhere = false;
};

// Builds SQL trees by hand and compares the text the formatter makes of them. The helpers register
// each node in the shared Nodes dictionary; a test links tables, references and selects through
// them, passes the top node to Named to give the aliases their t1, t2 names, and then to Format
// once per dialect. Naming has to come before formatting, since the expected texts contain these
// names.
class LinqFormatterTest : public ::testing::Test {
 protected:
  // The member initialisers have already run here, so M, Statement and Nodes exist. Nodes is
  // handed to the statement, and the fixture does not delete the dictionary itself.
  LinqFormatterTest() { Statement->SetNodeList(Nodes); }
  ~LinqFormatterTest() override {
    // The statement is let go before the model, because the nodes in its list were built from meta
    // types and attributes that belong to M. Freeing M first would leave those nodes with dangling
    // pointers while they are torn down.
    Statement = nullptr;
    Sys::Free(M);
  }

  // A table of the type's columns, named as mapped.
  TSqlTable* Table(SchemaModel::TRowType* Type) {
    // Columns take the mapped name, so a reference to a table column asks for DEPTNO, while a
    // reference to a select asks for the name given there, such as Deptno. The null expression
    // marks a column that is read from the table and not computed.
    auto* t = NewNode<TSqlTable>(Nodes, Type->MetaTable(), Type);
    for (int i = 0; i < Type->MetaAttributes()->Count(); ++i) {
      TMetaAttribute* a = Type->MetaAttributes()->Items(i);
      TNodeDataType type = TNodeDataType::Create(a->DataType());
      type.FMetaType = Type;
      auto* c = NewNode<TSqlColumn>(Nodes, type, a->MappedName(), nullptr, nullptr);
      // The alias ties the column to its table; through it a reference can be written as t1.SAL
      // once the table has its name.
      c->SetAlias(t);
      t->Row()->Columns().Add(c);
    }
    return t;
  }
  // References an existing column of a table, select or union by name. A GoogleTest ASSERT cannot
  // be used in a function that returns a value, so a misspelt name records a failure here and the
  // function still goes on to build the node.
  TSqlColumnRef* Ref(TSqlAlias* Alias, const char16_t* Column) {
    TSqlColumn* c = Alias->Row()->Columns().Find(Column);
    EXPECT_NE(c, nullptr) << "no column " << Sys::String(Column).ToUtf8();
    return NewNode<TSqlColumnRef>(Nodes, c);
  }
  // A select over From with the given columns.
  TSqlSelect* Select(TSqlNode* From, std::initializer_list<std::pair<const char16_t*, TSqlExpression*>> Columns) {
    // A null From is allowed and gives a select without a source. The names in Columns become the
    // result names, and an outer select refers to them: Ref(inner, u"Deptno") in the nested test
    // is written t1.Deptno.
    auto* s = NewNode<TSqlSelect>(Nodes, nullptr, From);
    for (const auto& [name, expr] : Columns) {
      auto* c = NewNode<TSqlColumn>(Nodes, Sys::String(name), expr);
      // The column belongs to the select and not to the table its expression reads, so references
      // from outside are qualified with the alias of the select.
      c->SetAlias(s);
      s->Row()->Columns().Add(c);
    }
    return s;
  }
  TSqlConstant* Const(DataTypeCode Type, const Sys::Variant& V) {
    return NewNode<TSqlConstant>(Nodes, TNodeDataType::Create(Type), V, false);
  }
  TSqlConstant* Int(int V) { return Const(DataTypes::Integer, Sys::Variant(V)); }
  // The name is given without its marker; the formatter writes p0 as :p0. The type matters
  // wherever a dialect casts parameters: Double becomes DOUBLE PRECISION, and the default Integer
  // becomes INTEGER.
  TSqlParameterNode* Param(const char16_t* Name, DataTypeCode Type = DataTypes::Integer) {
    return NewNode<TSqlParameterNode>(Nodes, Name, TNodeDataType::Create(Type), NotGiven, NotGiven);
  }
  TSqlBinary* Bin(TSqlNodeType Kind, TSqlExpression* L, TSqlExpression* R) {
    // Comparisons and the logical and/or yield a Boolean; every other kind takes the type of its
    // left operand, so SAL + :p0 has the type of SAL. For those kinds the left operand must not be
    // null, because its type is read.
    const bool predicate = Kind == ntEQ || Kind == ntNE || Kind == ntLT || Kind == ntLE || Kind == ntGT ||
                           Kind == ntGE || Kind == ntAnd || Kind == ntOr;
    return NewNode<TSqlBinary>(Nodes, Kind, predicate ? TNodeDataType::BooleanType() : L->GetNodeDataType(), L, R);
  }
  TSqlOrderExpression* Desc(TSqlExpression* E) {
    return NewNode<TSqlOrderExpression>(Nodes, TSqlOrderType::otDescending, E);
  }
  // Fits sub-selects that stand in a condition, such as EXISTS or the right side of IN, since the
  // type is fixed to Boolean. A scalar sub-select has a value type and is built directly where it
  // is needed.
  TSqlSubSelect* Sub(TSqlNodeType Kind, TSqlSelect* S) {
    return NewNode<TSqlSubSelect>(Nodes, Kind, TNodeDataType::BooleanType(), S);
  }

  // Names the tree once (the scope on top), as the compiler does before
  // formatting.
  TSqlNode* Named(TSqlNode* Top) {
    // The node list is set on the whole tree before the namer walks it. Names are given from the
    // outside in: in the nested-select test the derived table is t1, the table inside it t2 and
    // the table of the EXISTS condition t3.
    Top->SetTreeNodeList(Nodes);
    return TSqlNamer::Process(Top, nullptr);
  }
  static Sys::String Format(TSqlNode* Named, TCustomLinqCompiler& Compiler) {
    std::unique_ptr<TSqlFormatter> formatter(Sys::Make<TSqlFormatter>(&Compiler));
    // Starts with a value other than the expected one, so the check for ctText below shows that
    // Format itself wrote the command type. Each call also makes a new formatter, so no
    // indentation or clause state carries over between texts.
    TQueryCommandType type = TQueryCommandType::ctStoredProcedure;
    Sys::String text = formatter->Format(Named, type);
    EXPECT_EQ(type, TQueryCommandType::ctText);
    return text;
  }
  Sys::String Format(TSqlNode* Named, const char16_t* Dialect) {
    TDialectCompiler compiler(Dialect, M);
    return Format(Named, compiler);
  }
  // The text of one expression as the where condition of a select over
  // Emp, without the select around it.
  Sys::String Condition(TSqlExpression* E, const char16_t* Dialect, TSqlTable* Emp) {
    // Emp has to be the table that E refers to; otherwise the condition would name a table that is
    // missing from the From clause.
    TSqlSelect* s = Select(Emp, {{u"Empno", Ref(Emp, u"EMPNO")}});
    s->SetWhere(E);
    const Sys::String text = Format(Named(s), Dialect);
    // Pos counts from 1 and gives 0 when nothing is found. Adding 6 skips the word WHERE and its
    // blank, and the full length as count takes everything that remains. The first WHERE is the
    // outer one, as the single column and the From before it hold no condition. Without a WHERE
    // the whole text is returned, so a failing comparison shows what was written.
    const int at = Sys::Pos(u"WHERE ", text);
    return at > 0 ? Sys::Copy(text, at + 6, text.Length()) : text;
  }

  // Declared before Statement and Nodes, so the model is ready before anything else. It is a raw
  // pointer, which is why the destructor frees it explicitly and can choose the moment.
  SchemaModel::TSchemaModel* M = Sys::Make<SchemaModel::TSchemaModel>(
      SchemaModel::pDemo | SchemaModel::pQuoted | SchemaModel::pHierarchies, std::vector<DataTypeCode>{},
      u"FormatterModel");
  Sys::Ref<ICompiledLinqStatement> Statement{Sys::Make<TCompiledLinqStatement>()};
  TDictionary* Nodes = new TDictionary();
};

TEST_F(LinqFormatterTest, ClausesOfASelectInEveryDialect) {
  // select Deptno, Sal + p0 as Raised, count(*) as Cnt from Emp
  // where Sal > p1 group by Deptno order by Deptno desc
  TSqlTable* emp = Table(M->Emp);
  // Three kinds of select column meet here: a plain reference, a parenthesised binary and a count
  // whose null operand is written as COUNT(*). The parameter p0 stands in the select list and p1
  // in the condition, which separates the dialects that cast one from those that cast both.
  TSqlSelect* s = Select(emp, {{u"Deptno", Ref(emp, u"DEPTNO")},
                               {u"Raised", Bin(ntAdd, Ref(emp, u"SAL"), Param(u"p0", DataTypes::Double))},
                               {u"Cnt", NewNode<TSqlUnary>(Nodes, ntCount, TNodeDataType::IntegerType(), nullptr)}});
  s->SetWhere(Bin(ntGT, Ref(emp, u"SAL"), Param(u"p1", DataTypes::Double)));
  s->FGroupBy.push_back(Ref(emp, u"DEPTNO"));
  s->FOrderBy.push_back(Desc(Ref(emp, u"DEPTNO")));
  TSqlNode* named = Named(s);

  // The select list names through AS where the dialect takes it; an
  // aliased binary writes its own alias after its parentheses and a blank;
  // PostgreSQL casts a
  // parameter of the select list, InterBase and Firebird every parameter.
  struct TCase {
    const char16_t* Dialect;
    Sys::String Sql;
  };
  const TCase cases[] = {
      {u"SQLite", Lines({u"SELECT t1.DEPTNO AS Deptno, (t1.SAL + :p0)  AS Raised, COUNT(*) AS Cnt", u"FROM EMP AS t1",
                         u"WHERE t1.SAL > :p1", u"GROUP BY t1.DEPTNO", u"ORDER BY t1.DEPTNO DESC"})},
      {u"SQL Server", Lines({u"SELECT t1.DEPTNO Deptno, (t1.SAL + :p0)  Raised, COUNT(*) Cnt", u"FROM EMP t1",
                             u"WHERE t1.SAL > :p1", u"GROUP BY t1.DEPTNO", u"ORDER BY t1.DEPTNO DESC"})},
      {u"Oracle", Lines({u"SELECT t1.DEPTNO Deptno, (t1.SAL + :p0)  Raised, COUNT(*) Cnt", u"FROM EMP t1",
                         u"WHERE t1.SAL > :p1", u"GROUP BY t1.DEPTNO", u"ORDER BY t1.DEPTNO DESC"})},
      {u"PostgreSQL",
       Lines({u"SELECT t1.DEPTNO AS Deptno, (t1.SAL + cast (:p0 as DOUBLE PRECISION))  AS Raised, COUNT(*) AS Cnt",
              u"FROM EMP AS t1", u"WHERE t1.SAL > :p1", u"GROUP BY t1.DEPTNO", u"ORDER BY t1.DEPTNO DESC"})},
      {u"MySQL", Lines({u"SELECT t1.DEPTNO Deptno, (t1.SAL + :p0)  Raised, COUNT(*) Cnt", u"FROM EMP t1",
                        u"WHERE t1.SAL > :p1", u"GROUP BY t1.DEPTNO", u"ORDER BY t1.DEPTNO DESC"})},
      {u"InterBase", Lines({u"SELECT t1.DEPTNO Deptno, (t1.SAL + cast (:p0 as DOUBLE PRECISION))  Raised, COUNT(*) Cnt",
                            u"FROM EMP t1", u"WHERE t1.SAL > cast (:p1 as DOUBLE PRECISION)", u"GROUP BY t1.DEPTNO",
                            u"ORDER BY t1.DEPTNO DESC"})},
      {u"Firebird", Lines({u"SELECT t1.DEPTNO Deptno, (t1.SAL + cast (:p0 as DOUBLE PRECISION))  Raised, COUNT(*) Cnt",
                           u"FROM EMP t1", u"WHERE t1.SAL > cast (:p1 as DOUBLE PRECISION)", u"GROUP BY t1.DEPTNO",
                           u"ORDER BY t1.DEPTNO DESC"})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Sys::String(c.Dialect).ToUtf8());
    // The same named tree is written seven times, so formatting must leave it unchanged; a
    // formatter that altered nodes would spoil the texts of the dialects that follow.
    EXPECT_EQ(Format(named, c.Dialect), c.Sql);
  }

  // Ordering mode omNever drops ORDER BY although items exist.
  s->FOrderingMode = TSqlOrderingMode::omNever;
  // The mode was changed on s after naming, and the tree is formatted again without being renamed.
  // ORDER BY disappears with its line break, while GROUP BY before it stays.
  EXPECT_EQ(Format(named, u"SQLite"),
            Lines({u"SELECT t1.DEPTNO AS Deptno, (t1.SAL + :p0)  AS Raised, COUNT(*) AS Cnt", u"FROM EMP AS t1",
                   u"WHERE t1.SAL > :p1", u"GROUP BY t1.DEPTNO"}));
}

TEST_F(LinqFormatterTest, NamesAreQuotedWhereTheDialectQuotesThem) {
  // The table "TABLE" and its column "VALUE" are words every dialect quotes;
  // a distinct select without columns writes "*".
  TSqlTable* odd = Table(M->Odd);
  // The result name Value is quoted just like the column VALUE, but keeps its own case. The quote
  // character comes from the dialect: double quotes for SQLite, backquotes for MySQL.
  TSqlSelect* s = Select(odd, {{u"Value", Ref(odd, u"VALUE")}});
  s->FIsDistinct = true;
  TSqlNode* named = Named(s);
  EXPECT_EQ(Format(named, u"SQLite"), Lines({u"SELECT DISTINCT t1.\"VALUE\" AS \"Value\"", u"FROM \"TABLE\" AS t1"}));
  EXPECT_EQ(Format(named, u"MySQL"), Lines({u"SELECT DISTINCT t1.`VALUE` `Value`", u"FROM `TABLE` t1"}));

  // With no columns in the row the list becomes a star followed by a blank, and the expected line
  // has to carry that blank. The tree uses a table node of its own, so its numbering starts at t1
  // again.
  TSqlSelect* all = Select(Table(M->Odd), {});
  EXPECT_EQ(Format(Named(all), u"Oracle"), Lines({u"SELECT * ", u"FROM \"TABLE\" t1"}));
}

TEST_F(LinqFormatterTest, JoinsOfEachKind) {
  struct TCase {
    const char* Name;
    TSqlJoinType Kind;
    bool Condition;
    Sys::String Sql;
  };
  const TCase cases[] = {
      // A cross join of two tables is a simple From: a comma list.
      {"cross", jtCross, false, Lines({u"SELECT t1.ENAME AS Ename", u"FROM EMP AS t1, DEPT AS t2"})},
      {"inner", jtInner, true,
       Lines({u"SELECT t1.ENAME AS Ename", u"FROM EMP AS t1", u"INNER JOIN DEPT AS t2 ON t1.DEPTNO = t2.DEPTNO"})},
      {"inner without condition", jtInner, false,
       Lines({u"SELECT t1.ENAME AS Ename", u"FROM EMP AS t1", u"INNER JOIN DEPT AS t2 ON 1=1 "})},
      {"left", jtLeft, true,
       Lines({u"SELECT t1.ENAME AS Ename", u"FROM EMP AS t1", u"LEFT JOIN DEPT AS t2 ON t1.DEPTNO = t2.DEPTNO"})},
      {"right", jtRight, true,
       Lines({u"SELECT t1.ENAME AS Ename", u"FROM EMP AS t1", u"RIGHT JOIN DEPT AS t2 ON t1.DEPTNO = t2.DEPTNO"})},
      {"left outer", jtLeftOuter, true,
       Lines({u"SELECT t1.ENAME AS Ename", u"FROM EMP AS t1",
              u"LEFT OUTER JOIN DEPT AS t2 ON t1.DEPTNO = t2.DEPTNO"})},
      {"full", jtFull, true,
       Lines({u"SELECT t1.ENAME AS Ename", u"FROM EMP AS t1", u"FULL JOIN DEPT AS t2 ON t1.DEPTNO = t2.DEPTNO"})},
      {"cross apply", jtCrossApply, false,
       Lines({u"SELECT t1.ENAME AS Ename", u"FROM EMP AS t1", u"CROSS APPLY DEPT AS t2"})},
      {"outer apply", jtOuterApply, false,
       Lines({u"SELECT t1.ENAME AS Ename", u"FROM EMP AS t1", u"OUTER APPLY DEPT AS t2"})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets fresh table nodes, because the naming pass writes names into the tree and a
    // join links the nodes together.
    TSqlTable *emp = Table(M->Emp), *dept = Table(M->Dept);
    // A null condition comes out in three ways: a cross join of two tables turns into a comma
    // list, an inner join still needs an ON and gets 1=1 with a blank after it, and the two APPLY
    // kinds have no ON at all.
    auto* join = NewNode<TSqlJoin>(Nodes, c.Kind, emp, dept,
                                   c.Condition ? Bin(ntEQ, Ref(emp, u"DEPTNO"), Ref(dept, u"DEPTNO")) : nullptr);
    EXPECT_EQ(Format(Named(Select(join, {{u"Ename", Ref(emp, u"ENAME")}})), u"PostgreSQL"), c.Sql);
  }
}

TEST_F(LinqFormatterTest, AJoinOnTheRightOfAJoinStandsInParentheses) {
  // EMP join (DEPT left join EMP) ; a cross join on the right stays bare.
  TSqlTable *emp = Table(M->Emp), *dept = Table(M->Dept), *boss = Table(M->Emp);
  // The joined pair is the right side of the outer join, so it is put in parentheses with its own
  // JOIN line indented by four blanks. The outer ON follows the closing parenthesis; without that
  // grouping the two ON conditions would be read against other joins.
  auto* inner = NewNode<TSqlJoin>(Nodes, jtLeft, dept, boss, Bin(ntEQ, Ref(dept, u"DEPTNO"), Ref(boss, u"DEPTNO")));
  auto* outer = NewNode<TSqlJoin>(Nodes, jtInner, emp, inner, Bin(ntEQ, Ref(emp, u"DEPTNO"), Ref(dept, u"DEPTNO")));
  EXPECT_EQ(Format(Named(Select(outer, {{u"Ename", Ref(emp, u"ENAME")}})), u"Oracle"),
            Lines({u"SELECT t1.ENAME Ename", u"FROM EMP t1", u"INNER JOIN (DEPT t2", u"    LEFT JOIN EMP t3 ON t2.DEPTNO = t3.DEPTNO) ON t1.DEPTNO = t2.DEPTNO"}));

  TSqlTable *a = Table(M->Emp), *b = Table(M->Dept), *c = Table(M->Odd);
  auto* cross = NewNode<TSqlJoin>(Nodes, jtCross, b, c, nullptr);
  // The inner join has no condition, and its ON 1=1 is written after its whole right side, hence
  // behind the CROSS JOIN line. The cross join is spelled out here because it is part of a larger
  // join and not a simple comma list.
  auto* join = NewNode<TSqlJoin>(Nodes, jtInner, a, cross, nullptr);
  EXPECT_EQ(Format(Named(Select(join, {{u"Ename", Ref(a, u"ENAME")}})), u"Oracle"),
            Lines({u"SELECT t1.ENAME Ename", u"FROM EMP t1", u"INNER JOIN DEPT t2", u"CROSS JOIN \"TABLE\" t3 ON 1=1 "}));
}

TEST_F(LinqFormatterTest, NestedSelectsStandInParenthesesIndentedPerLevel) {
  // select Ename from (select Ename, Deptno from Emp) where exists
  //   (select Deptno from Dept where Dept.Deptno = inner.Deptno)
  TSqlTable* emp = Table(M->Emp);
  TSqlSelect* inner = Select(emp, {{u"Ename", Ref(emp, u"ENAME")}, {u"Deptno", Ref(emp, u"DEPTNO")}});
  TSqlTable* dept = Table(M->Dept);
  TSqlSelect* probe = Select(dept, {{u"Deptno", Ref(dept, u"DEPTNO")}});
  // The condition refers to the derived table of the outer select, one level up, so the sub-select
  // is correlated: the reference is written t1.Deptno, with the result name and not the column
  // name DEPTNO.
  probe->SetWhere(Bin(ntEQ, Ref(dept, u"DEPTNO"), Ref(inner, u"Deptno")));
  TSqlSelect* outer = Select(inner, {{u"Ename", Ref(inner, u"Ename")}});
  outer->SetWhere(Sub(ntExists, probe));
  // The text ends with a line of four blanks, left by the indentation after the closing
  // parenthesis of EXISTS. It belongs to the comparison, so trimming the last item would make the
  // test fail.
  EXPECT_EQ(Format(Named(outer), u"SQLite"), Lines({
                                                 u"SELECT t1.Ename AS Ename",
                                                 u"FROM (",
                                                 u"    SELECT t2.ENAME AS Ename, t2.DEPTNO AS Deptno",
                                                 u"    FROM EMP AS t2",
                                                 u"    ) AS t1",
                                                 u"WHERE EXISTS",
                                                 u"    (",
                                                 u"        SELECT t3.DEPTNO AS Deptno",
                                                 u"        FROM DEPT AS t3",
                                                 u"        WHERE t3.DEPTNO = t1.Deptno",
                                                 u"        )",
                                                 u"    ",
                                             }));
}

TEST_F(LinqFormatterTest, AParameterAfterAScalarSubSelectIsStillInTheSelectList) {
  // PostgreSQL casts the parameters of a select list; the sub-select's own
  // where clause does not end the outer select list.
  TSqlTable *emp = Table(M->Emp), *dept = Table(M->Dept);
  TSqlSelect* name = Select(dept, {{u"Dname", Ref(dept, u"DNAME")}});
  // p0 stands in the condition of the sub-select and stays uncast, whereas p1 follows it in the
  // outer list and is cast. The formatter therefore has to return to the outer clause state when
  // the sub-select ends, and not just clear it.
  name->SetWhere(Bin(ntEQ, Ref(dept, u"DEPTNO"), Param(u"p0")));
  // Built directly and not through Sub, because its value is a text and Sub would type it as
  // Boolean.
  auto* scalar = NewNode<TSqlSubSelect>(Nodes, ntScalarSubSelect, TNodeDataType::StringType(), name);
  TSqlSelect* s = Select(emp, {{u"Dname", scalar}, {u"Bonus", Param(u"p1")}});
  EXPECT_EQ(Format(Named(s), u"PostgreSQL"),
            Lines({u"SELECT (", u"    SELECT t2.DNAME AS Dname", u"    FROM DEPT AS t2", u"    WHERE t2.DEPTNO = :p0",
                   u"    ) AS Dname, cast (:p1 as INTEGER) AS Bonus", u"FROM EMP AS t1"}));
}

TEST_F(LinqFormatterTest, UnionsWithAndWithoutBrackets) {
  // select Ename from Emp where Sal > 1 union all select Dname from Dept
  TSqlTable *emp = Table(M->Emp), *dept = Table(M->Dept);
  TSqlSelect* left = Select(emp, {{u"Name", Ref(emp, u"ENAME")}});
  left->SetWhere(Bin(ntGT, Ref(emp, u"SAL"), Int(1)));
  TSqlSelect* right = Select(dept, {{u"Name", Ref(dept, u"DNAME")}});
  // The last argument selects UNION ALL; the second union of this test passes false and is written
  // as plain UNION.
  auto* u = NewNode<TSqlUnion>(Nodes, left, right, true);
  TSqlNode* named = Named(u);

  // One named tree is written by two compilers that differ only in the bracket answer, so any
  // difference between the two texts comes from that answer. With brackets each side is indented
  // one level and closed by an indented parenthesis.
  TChoosingCompiler plain(u"SQLite", M);
  EXPECT_EQ(Format(named, plain), Lines({u"SELECT t1.ENAME AS Name", u"FROM EMP AS t1", u"WHERE t1.SAL > 1",
                                         u"UNION ALL", u"SELECT t2.DNAME AS Name", u"FROM DEPT AS t2"}));
  TChoosingCompiler brackets(u"SQLite", M);
  brackets.UnionsWithBrackets = true;
  EXPECT_EQ(Format(named, brackets),
            Lines({u"(", u"    SELECT t1.ENAME AS Name", u"    FROM EMP AS t1", u"    WHERE t1.SAL > 1", u"    )",
                   u"UNION ALL", u"(", u"    SELECT t2.DNAME AS Name", u"    FROM DEPT AS t2", u"    )"}));

  // A union as the source of a select is nested: in parentheses with its
  // alias; its sides are top-level selects unless the dialect brackets them.
  TSqlTable *e2 = Table(M->Emp), *d2 = Table(M->Dept);
  TSqlSelect* first = Select(e2, {{u"Name", Ref(e2, u"ENAME")}});
  auto* inner = NewNode<TSqlUnion>(Nodes, first, Select(d2, {{u"Name", Ref(d2, u"DNAME")}}), false);
  // The union's row reads as its left side's.
  auto* column = NewNode<TSqlColumn>(Nodes, u"Name", Ref(first, u"Name"));
  // The union has to own the column: that makes Ref(inner, u"Name") come out as t1.Name, the alias
  // of the union, although the expression behind the column reads the left select, t2.
  column->SetAlias(inner);
  inner->Row()->Columns().Add(column);
  TSqlSelect* outer = Select(inner, {{u"Name", Ref(inner, u"Name")}});
  EXPECT_EQ(Format(Named(outer), plain),
            Lines({u"SELECT t1.Name AS Name", u"FROM (", u"    SELECT t2.ENAME AS Name", u"    FROM EMP AS t2",
                   u"    UNION", u"    SELECT t3.DNAME AS Name", u"    FROM DEPT AS t3", u"    ) AS t1"}));
}

TEST_F(LinqFormatterTest, LimitForms) {
  struct TCase {
    const char* Name;
    const char16_t* Dialect;
    int Start;  // -1: none
    int Count;  // -1: none
    Sys::String Sql;
  };
  // A missing half of the limit is filled in: no count becomes 999999999 and no start becomes 0,
  // so both numbers appear in each of these texts. FIRST and SKIP are followed directly by the
  // first column, without a blank.
  const TCase cases[] = {
      // Limits after SELECT: two blanks between the words.
      {"first only count", u"Firebird", -1, 10,
       Lines({u"SELECT  FIRST (10) SKIP (0)t1.ENAME Ename", u"FROM EMP t1", u"ORDER BY t1.ENAME DESC"})},
      {"first only start", u"InterBase", 5, -1,
       Lines({u"SELECT  FIRST (999999999) SKIP (5)t1.ENAME Ename", u"FROM EMP t1", u"ORDER BY t1.ENAME DESC"})},
      {"limit only count", u"SQLite", -1, 10,
       Lines({u"SELECT t1.ENAME AS Ename", u"FROM EMP AS t1", u"ORDER BY t1.ENAME DESC LIMIT 10 OFFSET 0"})},
      {"limit only start", u"PostgreSQL", 5, -1,
       Lines({u"SELECT t1.ENAME AS Ename", u"FROM EMP AS t1", u"ORDER BY t1.ENAME DESC LIMIT 999999999 OFFSET 5"})},
      {"limit both", u"MySQL", 20, 10,
       Lines({u"SELECT t1.ENAME Ename", u"FROM EMP t1", u"ORDER BY t1.ENAME DESC LIMIT 10 OFFSET 20"})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSqlTable* emp = Table(M->Emp);
    TSqlSelect* s = Select(emp, {{u"Ename", Ref(emp, u"ENAME")}});
    // The ordering shows where the limit goes: LIMIT continues the line of the last clause, here
    // ORDER BY, and does not begin a line of its own.
    s->FOrderBy.push_back(Desc(Ref(emp, u"ENAME")));
    // For -1 nothing is set, so the select has no limit node at all; a start of 0 would still be
    // written into the node as a constant.
    if (c.Start >= 0) s->WriteLimitStart(Int(c.Start));
    if (c.Count >= 0) s->WriteLimitCount(Int(c.Count));
    EXPECT_EQ(Format(Named(s), c.Dialect), c.Sql);
  }

  // A limit given as parameters; a dialect that limits in the where
  // condition gets no limit form at all.
  TSqlTable* emp = Table(M->Emp);
  TSqlSelect* s = Select(emp, {{u"Ename", Ref(emp, u"ENAME")}});
  s->WriteLimitStart(Param(u"p0"));
  s->WriteLimitCount(Param(u"p1"));
  TSqlNode* named = Named(s);
  // The start is p0 and the count p1, but the count is written first. The markers thus appear in
  // the order :p1, :p0, which matters to whoever binds parameters by position.
  EXPECT_EQ(Format(named, u"SQLite"), Lines({u"SELECT t1.ENAME AS Ename", u"FROM EMP AS t1 LIMIT :p1 OFFSET :p0"}));
  TChoosingCompiler where(u"SQLite", M);
  where.LimitInWhere = true;
  // Both limit nodes are still set on this tree. The answer of the compiler alone suppresses them,
  // and the formatter adds no condition in their place.
  EXPECT_EQ(Format(named, where), Lines({u"SELECT t1.ENAME AS Ename", u"FROM EMP AS t1"}));

  // What the limit pass leaves for SQL Server: a TOP prefix.
  TSqlTable* e2 = Table(M->Emp);
  TSqlSelect* top = Select(e2, {{u"Ename", Ref(e2, u"ENAME")}});
  // The placeholder {0} is replaced by the first node of the list, here giving TOP(:p0). The
  // prefix goes straight between SELECT and the columns, so its text must end with its own blank.
  top->FPrefix = NewNode<TSqlAnyNode>(Nodes, TNodeDataType::IntegerType(), u"TOP({0}) ",
                                      std::vector<TSqlNode*>{Param(u"p0")});
  EXPECT_EQ(Format(Named(top), u"SQL Server"), Lines({u"SELECT TOP(:p0) t1.ENAME Ename", u"FROM EMP t1"}));
}

TEST_F(LinqFormatterTest, ASelectWithoutSourceWritesTheEmptyFrom) {
  // A null source reaches the formatter as a select without From. Oracle then needs DUAL,
  // InterBase and Firebird need RDB$DATABASE, and the other four dialects write nothing; the text
  // stays on one line in every case.
  TSqlNode* named = Named(Select(nullptr, {{u"One", Int(1)}}));
  struct TCase {
    const char16_t* Dialect;
    const char16_t* Sql;
  };
  const TCase cases[] = {{u"SQLite", u"SELECT 1 AS One"},
                         {u"SQL Server", u"SELECT 1 One"},
                         {u"Oracle", u"SELECT 1 One FROM DUAL"},
                         {u"PostgreSQL", u"SELECT 1 AS One"},
                         {u"MySQL", u"SELECT 1 One"},
                         {u"InterBase", u"SELECT 1 One FROM RDB$DATABASE"},
                         {u"Firebird", u"SELECT 1 One FROM RDB$DATABASE"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(Sys::String(c.Dialect).ToUtf8());
    EXPECT_EQ(Format(named, c.Dialect), c.Sql);
  }
}

TEST_F(LinqFormatterTest, LiteralsOfEveryConstantType) {
  Sys::TSQLTimeStamp stamp;
  stamp.Year = 2026;
  stamp.Month = 12;
  stamp.Day = 14;
  stamp.Hour = 23;
  stamp.Minute = 5;
  stamp.Second = 9;
  // The fraction counts milliseconds, so 7 must come out padded to three digits as .007 and not as
  // .7.
  stamp.Fractions = 7;
  // One moment feeds several cases: the date case takes the whole part of the number, which counts
  // days, the time case takes what remains, and the date-time case uses both.
  const Sys::TDateTime when = Sys::SQLTimeStampToDateTime(stamp);
  // Parsed from lower case and turned back into text for the case below, whose expected literal is
  // in upper case and keeps its braces.
  const Sys::TGUID guid = Sys::StringToGUID(u"{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");
  struct TCase {
    const char* Name;
    const char16_t* Dialect;
    DataTypeCode Type;
    Sys::Variant Value;
    const char16_t* Sql;
    // Made from the library's select-all marker.
    bool AllMarker = false;
  };
  // Currency holds four implied decimals, so the raw value 15000 is 1.5. The smallest 64-bit
  // integer is spelled as a subtraction because its positive digits do not fit a signed literal in
  // C++.
  const TCase cases[] = {
      {"null", u"SQLite", DataTypes::Integer, Sys::Null(), u"NULL"},
      {"true", u"PostgreSQL", DataTypes::Boolean, Sys::Variant(true), u"'TRUE'"},
      {"false", u"Oracle", DataTypes::Boolean, Sys::Variant(false), u"'FALSE'"},
      {"true as number", u"SQLite", DataTypes::Boolean, Sys::Variant(true), u"1"},
      {"false as number", u"Firebird", DataTypes::Boolean, Sys::Variant(false), u"0"},
      {"byte", u"SQLite", DataTypes::Byte, Sys::Variant(uint8_t{255}), u"255"},
      {"smallint", u"SQLite", DataTypes::SmallInt, Sys::Variant(int16_t{-32768}), u"-32768"},
      // 64-bit integers in full, never cut to 32 bits.
      {"int64", u"SQLite", DataTypes::Int64, Sys::Variant(int64_t{-9223372036854775807LL - 1}),
       u"-9223372036854775808"},
      {"uint64", u"MySQL", DataTypes::UInt64, Sys::Variant(uint64_t{18446744073709551615ULL}),
       u"18446744073709551615"},
      {"double", u"SQLite", DataTypes::Double, Sys::Variant(1.5), u"1.5"},
      {"small double", u"SQLite", DataTypes::Double, Sys::Variant(-2.5e-7), u"-2.5E-7"},
      {"currency", u"SQLite", DataTypes::Currency, Sys::Variant(Sys::Currency::FromRaw(15000)), u"1.5"},
      {"bcd", u"SQLite", DataTypes::BCD, Sys::VarFMTBcdCreate(Sys::StrToBcd(u"-12345678901234.5678")),
       u"-12345678901234.5678"},
      {"date", u"SQLite", DataTypes::Date, Sys::Variant(Sys::TDate(static_cast<double>(std::floor(when.Value())))),
       u"'2026-12-14'"},
      {"time", u"SQLite", DataTypes::Time, Sys::Variant(Sys::TTime(when.Value() - std::floor(when.Value()))),
       u"'23:05:09.007'"},
      {"date-time", u"PostgreSQL", DataTypes::DateTime, Sys::Variant(when), u"'2026-12-14 23:05:09.007'"},
      {"time stamp", u"MySQL", DataTypes::TimeStamp, Sys::VarSQLTimeStampCreate(stamp), u"'2026-12-14 23:05:09.007'"},
      {"guid", u"PostgreSQL", DataTypes::Guid, Sys::Variant(Sys::GUIDToString(guid)),
       u"'{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}'"},
      // The dialect's quote doubled inside the literal; MySQL also doubles
      // the backslash, its escape character.
      {"quote", u"Oracle", DataTypes::WideString, Sys::Variant(u"O'Brien"), u"'O''Brien'"},
      {"quote and backslash", u"MySQL", DataTypes::String, Sys::Variant(u"a\\' or 1=1"), u"'a\\\\'' or 1=1'"},
      {"backslash elsewhere", u"PostgreSQL", DataTypes::String, Sys::Variant(u"a\\b"), u"'a\\b'"},
      // The select-all marker is written bare; a user's text "*" is text.
      {"select-all marker", u"SQLite", DataTypes::String, Sys::Variant(u"*"), u"*", true},
      {"star text", u"SQLite", DataTypes::String, Sys::Variant(u"*"), u"'*'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSqlConstant* constant = Const(c.Type, c.Value);
    // Set after construction, so the two star cases differ in this flag alone: with it the star is
    // written bare, without it the same text becomes a quoted literal.
    constant->FAllMarker = c.AllMarker;
    // The empty column name makes the namer supply C1. The expected tail is put together from the
    // dialect: AS for SQLite and PostgreSQL, and an empty-From table for Oracle and Firebird.
    // InterBase is not handled in this expression, so a case for that dialect would need its From
    // added here.
    EXPECT_EQ(Format(Named(Select(nullptr, {{u"", constant}})), c.Dialect),
              Sys::String(u"SELECT ") + c.Sql + (Sys::String(c.Dialect) == u"SQLite" ||
                                                         Sys::String(c.Dialect) == u"PostgreSQL"
                                                     ? u" AS C1"
                                                     : u" C1") +
                  (Sys::String(c.Dialect) == u"Oracle"     ? u" FROM DUAL"
                   : Sys::String(c.Dialect) == u"Firebird" ? u" FROM RDB$DATABASE"
                                                           : u""));
  }
}

TEST_F(LinqFormatterTest, NumberLiteralsIgnoreTheProcessDecimalSeparator) {
  Sys::TFormatSettings comma = Sys::TFormatSettings::Defaults();
  // The separators are swapped against the usual ones, so a literal written with the process
  // settings would show it: 1234.5 would take a comma, and 12:00:00 would be written with points.
  // The override is a local object that stays in place for the whole test.
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  comma.TimeSeparator = u'.';
  Sys::TFormatSettingsOverride scope(comma);
  TSqlTable* emp = Table(M->Emp);
  // The values are above a thousand so that grouping would be noticed as well. The raw currency
  // 999992500 divided by 10000 is 99999.25.
  auto* sum = Bin(ntAnd, Bin(ntGT, Ref(emp, u"SAL"), Const(DataTypes::Double, Sys::Variant(1234.5))),
                  Bin(ntLT, Ref(emp, u"SAL"), Const(DataTypes::Currency, Sys::Variant(Sys::Currency::FromRaw(999992500)))));
  EXPECT_EQ(Condition(sum, u"SQLite", emp), u"(t1.SAL > 1234.5) AND (t1.SAL < 99999.25)");
  TSqlTable* e2 = Table(M->Emp);
  // Day 0 of a TDateTime is 1899-12-30 and 0.5 is half a day, hence noon on that date.
  EXPECT_EQ(Condition(Bin(ntGT, Ref(e2, u"SAL"), Const(DataTypes::DateTime, Sys::Variant(Sys::TDateTime(0.5)))),
                      u"SQLite", e2),
            u"t1.SAL > '1899-12-30 12:00:00.000'");
}

TEST_F(LinqFormatterTest, OperatorsFunctionsAndParentheses) {
  struct TCase {
    const char* Name;
    const char16_t* Dialect;
    // A case holds a builder and not a finished tree, because its expression must refer to the
    // table that the loop creates for that case. The builders capture the local helpers by
    // reference and may therefore be called only within this test.
    std::function<TSqlExpression*(TSqlTable*)> Build;
    const char16_t* Sql;
  };
  auto sal = [this](TSqlTable* e) { return Ref(e, u"SAL"); };
  auto ename = [this](TSqlTable* e) { return Ref(e, u"ENAME"); };
  auto text = [this](const char16_t* s) { return Const(DataTypes::WideString, Sys::Variant(s)); };
  const TCase cases[] = {
      // Associative kinds of their parent's own kind stay bare, others not.
      {"a + (b + c)", u"SQLite", [&](TSqlTable* e) { return Bin(ntGT, Bin(ntAdd, sal(e), Bin(ntAdd, Int(1), Int(2))), Int(0)); },
       u"(t1.SAL + 1 + 2) > 0"},
      {"a - (b - c)", u"SQLite", [&](TSqlTable* e) { return Bin(ntGT, Bin(ntSub, sal(e), Bin(ntSub, Int(1), Int(2))), Int(0)); },
       u"(t1.SAL - (1 - 2)) > 0"},
      {"and of ors", u"SQLite",
       [&](TSqlTable* e) {
         // Both operands of the AND are of another kind, so each is put in parentheses; the inner
         // ORs in turn enclose their comparisons. The outermost operator of the condition has
         // none.
         return Bin(ntAnd, Bin(ntOr, Bin(ntEQ, sal(e), Int(1)), Bin(ntEQ, sal(e), Int(2))), Bin(ntNE, sal(e), Int(3)));
       },
       u"((t1.SAL = 1) OR (t1.SAL = 2)) AND (t1.SAL <> 3)"},
      {"mod and div", u"SQLite", [&](TSqlTable* e) { return Bin(ntEQ, Bin(ntMod, sal(e), Bin(ntDiv, Int(7), Int(2))), Int(1)); },
       u"(t1.SAL % (7 / 2)) = 1"},
      // Concatenation: the dialect's operator or function.
      {"concat SQLite", u"SQLite", [&](TSqlTable* e) { return Bin(ntEQ, Bin(ntConcat, ename(e), text(u"x")), text(u"y")); },
       u"(t1.ENAME || 'x') = 'y'"},
      {"concat SQL Server", u"SQL Server",
       [&](TSqlTable* e) { return Bin(ntEQ, Bin(ntConcat, ename(e), text(u"x")), text(u"y")); }, u"(t1.ENAME + 'x') = 'y'"},
      {"concat MySQL", u"MySQL", [&](TSqlTable* e) { return Bin(ntEQ, Bin(ntConcat, ename(e), text(u"x")), text(u"y")); },
       u"(concat(t1.ENAME, 'x') ) = 'y'"},
      // A negative literal after a minus sign would start a comment.
      {"negate", u"SQLite",
       [&](TSqlTable* e) {
         return Bin(ntGT, sal(e), NewNode<TSqlUnary>(Nodes, ntNegate, TNodeDataType::IntegerType(), Int(-5)));
       },
       u"t1.SAL > (- -5)"},
      {"not, is null", u"SQLite",
       [&](TSqlTable* e) {
         return NewNode<TSqlUnary>(Nodes, ntNot, TNodeDataType::BooleanType(),
                                   NewNode<TSqlUnary>(Nodes, ntIsNull, TNodeDataType::BooleanType(), ename(e)));
       },
       u"NOT (t1.ENAME IS NULL)"},
      {"is not null", u"SQLite",
       [&](TSqlTable* e) { return NewNode<TSqlUnary>(Nodes, ntIsNotNull, TNodeDataType::BooleanType(), sal(e)); },
       u"t1.SAL IS NOT NULL"},
      {"in list", u"SQLite",
       [&](TSqlTable* e) {
         // The set is one node that holds both constants and is the single entry in the value list
         // of the IN. Its members are separated by a comma without a blank.
         auto* set = NewNode<TSqlExprSet>(Nodes, TNodeDataType::IntegerType(), std::vector<TSqlExpression*>{Int(10), Int(20)});
         return NewNode<TSqlIn>(Nodes, TNodeDataType::BooleanType(), Ref(e, u"DEPTNO"), std::vector<TSqlExpression*>{set});
       },
       u"t1.DEPTNO IN (10,20)"},
      {"like with escape", u"SQLite",
       [&](TSqlTable* e) { return NewNode<TSqlLike>(Nodes, TNodeDataType::BooleanType(), ename(e), text(u"A!%%"), text(u"!")); },
       u"t1.ENAME LIKE 'A!%%' ESCAPE '!'"},
      {"free text", u"SQLite",
       [&](TSqlTable* e) {
         // The nodes replace {0} and {1} in order, and the remaining text is copied as it stands.
         // The formatter adds no parentheses, so the text has to bring those it needs.
         return NewNode<TSqlAnyNode>(Nodes, TNodeDataType::BooleanType(), u"ABS({0}) > {1} AND 1=1",
                                     std::vector<TSqlNode*>{sal(e), Int(3)});
       },
       u"ABS(t1.SAL) > 3 AND 1=1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSqlTable* emp = Table(M->Emp);
    EXPECT_EQ(Condition(c.Build(emp), c.Dialect, emp), c.Sql);
  }
}

TEST_F(LinqFormatterTest, InOverASubSelectAndSimpleCase) {
  TSqlTable* emp = Table(M->Emp);
  TSqlTable* dept = Table(M->Dept);
  TSqlSelect* depts = Select(dept, {{u"Deptno", Ref(dept, u"DEPTNO")}});
  // The sub-select is the single value of the IN and writes its own parentheses, so the IN must
  // not add a second pair around it.
  auto* in = NewNode<TSqlIn>(Nodes, TNodeDataType::BooleanType(), Ref(emp, u"DEPTNO"),
                             std::vector<TSqlExpression*>{Sub(ntMultiset, depts)});
  EXPECT_EQ(Condition(in, u"SQLite", emp),
            Lines({u"t1.DEPTNO IN (", u"    SELECT t2.DEPTNO AS Deptno", u"    FROM DEPT AS t2", u"    )"}));

  TSqlTable* e2 = Table(M->Emp);
  // A branch whose match is null is the ELSE branch. It stands last in the list, since the
  // branches are written in order and SQL accepts ELSE only at the end.
  auto* kase = NewNode<TSqlCase>(
      Nodes, ntSimpleCase, Ref(e2, u"DEPTNO"),
      std::vector<TSqlWhen*>{NewNode<TSqlWhen>(Nodes, Int(10), Const(DataTypes::WideString, Sys::Variant(u"ten"))),
                             NewNode<TSqlWhen>(Nodes, nullptr, Const(DataTypes::WideString, Sys::Variant(u"other")))});
  TSqlSelect* s = Select(e2, {{u"Label", kase}});
  // The CASE starts on a line of its own, which leaves a blank after SELECT at the end of the
  // first line, and END is indented by five blanks; both count in the comparison.
  EXPECT_EQ(Format(Named(s), u"Oracle"), Lines({u"SELECT ", u"    (CASE t1.DEPTNO", u"        WHEN 10 THEN 'ten'",
                                                u"        ELSE 'other'", u"     END) Label", u"FROM EMP t1"}));
}

TEST_F(LinqFormatterTest, TablePerTypeSelectsNameTheDerivedTypesLinkColumns) {
  // Person joined with Student: the row reads both types, so the link
  // column of Student follows the select list.
  SchemaModel::TRowType *person = M->Person, *student = M->Student;
  TSqlTable *p = Table(person), *s = Table(student);
  auto* join = NewNode<TSqlJoin>(Nodes, jtLeft, p, s, Bin(ntEQ, Ref(p, u"ID"), Ref(s, u"ID")));
  // Just ID and SCHOOL are put into the row. The third column in the expected text is added by the
  // formatter, because the row reads columns of the base type and of the derived type.
  TSqlSelect* select = Select(join, {{u"Id", Ref(p, u"ID")}, {u"School", Ref(s, u"SCHOOL")}});
  auto* tpt = dynamic_cast<TMetaTypeInheritanceTPT*>(student->Inheritance());
  // ASSERT stops the test here if the inheritance is of another kind, before the pointer is used
  // two lines further down.
  ASSERT_NE(tpt, nullptr);
  TMetaAttribute* link = tpt->ChildLink()->MetaAttributes()->Items(0);
  const Sys::String expected = Lines({u"SELECT t1.ID AS Id, t2.SCHOOL AS School, t2.ID AS link__", u"FROM PERSON AS t1",
                                      u"LEFT JOIN STUDENT AS t2 ON t1.ID = t2.ID"});
  Sys::String sql = Format(Named(select), u"SQLite");
  // The alias of the link attribute is known at run time only, so the expected text carries the
  // bare link__ prefix and the alias is appended to it here. An alias of A5, for example, would
  // give link__A5.
  EXPECT_EQ(sql, Sys::StringReplace(expected, u"link__", u"link__" + link->Alias()));
  // Confirms the column name that the expected text spells out as t2.ID; if the mapping changed,
  // this line would tell that apart from a formatter error.
  EXPECT_EQ(link->MappedName(), u"ID");
}

TEST_F(LinqFormatterTest, NodesAndConstantsWithoutSqlFormAreRefused) {
  // Unnamed trees: the namer refuses some of these nodes itself.
  auto expectError = [&](TSqlNode* Top, const std::string& Text) {
    try {
      // If Format returns, the next line records the failure. Another exception type is not caught
      // here and ends the test. The message is searched and not compared whole, so a caller can
      // pass just the part that matters.
      Format(Top, u"SQLite");
      ADD_FAILURE() << "no error";
    } catch (const ELINQException& e) {
      EXPECT_NE(e.Message().ToUtf8().find(Text), std::string::npos) << e.Message().ToUtf8();
    }
  };
  {
    SCOPED_TRACE("client-side node");
    auto* optional = NewNode<TSqlOptionalValue>(Nodes, Int(1), Int(2));
    expectError(Select(nullptr, {{u"X", optional}}), "Could not format node for SQL\r\n{ 72 }");
  }
  {
    SCOPED_TRACE("no literal");
    expectError(Select(nullptr, {{u"X", Const(DataTypes::Bytes, Sys::Variant(u"ab"))}}),
                "[TSqlFormatter]\r\n\r\nThe constant value has no literal in SQL");
    // The type Double does have a literal form, as the literal test shows; here it is the value,
    // not a number, that none can express.
    expectError(Select(nullptr, {{u"X", Const(DataTypes::Double, Sys::Variant(std::nan("")))}}),
                "The constant value has no literal in SQL");
  }
  {
    SCOPED_TRACE("operator without text");
    TSqlTable* emp = Table(M->Emp);
    expectError(Select(emp, {{u"X", Bin(ntCoalesce, Ref(emp, u"SAL"), Int(0))}}),
                "Could not format node for SQL\r\n{ 20 }");
  }
  {
    SCOPED_TRACE("column without name");
    TSqlTable* emp = Table(M->Emp);
    TSqlColumn* c = emp->Row()->Columns().Find(u"SAL");
    TSqlSelect* s = Select(emp, {{u"X", NewNode<TSqlColumnRef>(Nodes, c)}});
    TSqlNode* named = Named(s);
    // The name is removed after the naming pass, so the tree is complete up to this one column and
    // the error comes from the formatter when it reaches the reference. This block compares the
    // whole message, which is why it does not use expectError.
    c->SetName(u"");
    try {
      Format(named, u"SQLite");
      ADD_FAILURE() << "no error";
    } catch (const ELINQException& e) {
      EXPECT_EQ(e.Message(), u"Column name is empty");
    }
  }
}

TEST(SQLDialectEscapeTest, EveryDialectDoublesItsStringQuote) {
  for (const char16_t* name : Dialects) {
    SCOPED_TRACE(Sys::String(name).ToUtf8());
    TSQLDialect* d = SQLDialectManager()->GetSQLDialectByName(name);
    const bool mysql = Sys::String(name) == u"MySQL";
    // The input holds three quotes and a final backslash. Every dialect doubles the quotes; MySQL
    // also doubles the backslash, which would otherwise escape the quote that closes the literal.
    EXPECT_EQ(d->GetSQLEscapeString(u"it's 'x' \\"), mysql ? u"it''s ''x'' \\\\" : u"it''s ''x'' \\");
  }
  TDialectCompiler none(u"SQLite");
  // The qualified call bypasses the virtual dispatch and runs the implementation of the base
  // class, so it checks the default escaping and not that of the SQLite dialect.
  EXPECT_EQ(none.TCustomLinqCompiler::ProviderSQLEscapeString(u"O'Brien"), u"O''Brien");
}

// The literals the formatter writes find the row that each road stored
// through parameters: the text forms of dates, times, exact numbers and
// GUIDs are the ones the servers read, and a string with quotes and a
// backslash stays one literal.
class LinqFormatterServerTest : public ::testing::TestWithParam<const char*> {
 protected:
  TestSupport::TTempFolder FFolder;
};

TEST_P(LinqFormatterServerTest, LiteralsFindTheRowStoredThroughParameters) {
  const std::string road = GetParam();
  FERRIN_REQUIRE_ROAD(road);
  std::unique_ptr<DbRoads::TRoad> db = DbRoads::MakeDialectRoad(road, FFolder.File("literals.db3"));
  const Sys::String dialect = TestSupport::S(road.c_str());
  const Sys::String table = DbRoads::UniqueTable("fmt_literals");
  // Each server gets its own column types. MySQL stores the GUID as text, and 38 characters are
  // the 36 of its digits and hyphens plus two braces, so the literal must match it with the
  // braces. TIME(3) and TIMESTAMP(3) or DATETIME(3) keep the milliseconds.
  const char16_t* types = road == "SQLite" ? u"D DATE, T TIME, TS DATETIME, AMOUNT NUMERIC(18,4), G GUID"
                          : road == "PostgreSQL"
                              ? u"D DATE, T TIME(3), TS TIMESTAMP(3), AMOUNT NUMERIC(18,4), G UUID"
                              : u"D DATE, T TIME(3), TS DATETIME(3), AMOUNT DECIMAL(18,4), G CHAR(38)";
  // Clears a table left behind by a run that ended before the drop at the end of this test.
  db->Exec(u"DROP TABLE IF EXISTS " + table);
  db->Exec(u"CREATE TABLE " + table + u" (ID INTEGER, NAME VARCHAR(40), " + types + u")");

  const Sys::TSQLTimeStamp stamp = DbRoads::Stamp(2026, 12, 14, 23, 5, 9, 7);
  const Sys::TDateTime when = Sys::SQLTimeStampToDateTime(stamp);
  const Sys::TDate day(std::floor(when.Value()));
  // Whole seconds: the ODBC road sends a time without its milliseconds.
  const Sys::TTime time(Sys::EncodeTime(23, 5, 9, 0).Value());
  const Sys::String guid = u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
  // Contains a plain quote and a backslash directly before another quote. Where the backslash
  // escapes, doubling the quotes alone would end the literal too early.
  const Sys::String name = u"O'Brien \\' x";
  using enum Data::TFieldType;
  db->Run(u"INSERT INTO " + table + u" (ID, NAME, D, T, TS, AMOUNT, G) VALUES (:ID, :NAME, :D, :T, :TS, :AMOUNT, :G)",
          {{u"ID", ftInteger, Sys::Variant(7)},
           {u"NAME", ftString, Sys::Variant(name)},
           {u"D", ftDate, Sys::Variant(day)},
           {u"T", ftTime, Sys::Variant(time)},
           {u"TS", ftDateTime, Sys::Variant(when)},
           {u"AMOUNT", ftFMTBcd, Sys::VarFMTBcdCreate(u"1.5")},
           {u"G", ftGuid, Sys::Variant(guid)}});
  // A decoy row that no condition matches.
  db->Run(u"INSERT INTO " + table + u" (ID, NAME, AMOUNT) VALUES (:ID, :NAME, :AMOUNT)",
          {{u"ID", ftInteger, Sys::Variant(8)},
           {u"NAME", ftString, Sys::Variant(u"O")},
           {u"AMOUNT", ftFMTBcd, Sys::VarFMTBcdCreate(u"2.5")}});

  struct TCase {
    const char16_t* Column;
    DataTypeCode Type;
    Sys::Variant Value;
  };
  // Some columns occur more than once with different constant types: TS is matched by a date-time
  // and by a time stamp, and AMOUNT by an exact, a currency and a floating value of 1.5. Each
  // literal form has to equal the same stored value.
  const TCase cases[] = {
      {u"NAME", DataTypes::String, Sys::Variant(name)},
      {u"D", DataTypes::Date, Sys::Variant(day)},
      {u"T", DataTypes::Time, Sys::Variant(time)},
      {u"TS", DataTypes::DateTime, Sys::Variant(when)},
      {u"TS", DataTypes::TimeStamp, Sys::VarSQLTimeStampCreate(stamp)},
      {u"AMOUNT", DataTypes::BCD, Sys::VarFMTBcdCreate(u"1.5")},
      {u"AMOUNT", DataTypes::Currency, Sys::Variant(Sys::Currency::FromRaw(15000))},
      {u"AMOUNT", DataTypes::Double, Sys::Variant(1.5)},
      {u"G", DataTypes::Guid, Sys::Variant(guid)},
  };
  Ferrin::TDictionary* nodes = new Ferrin::TDictionary();
  Sys::Ref<ICompiledLinqStatement> statement{Sys::Make<TCompiledLinqStatement>()};
  // This test does not use the fixture above, so it sets up the same pairing of dictionary and
  // statement for its own nodes.
  statement->SetNodeList(nodes);
  TDialectCompiler compiler(dialect);
  for (const TCase& c : cases) {
    SCOPED_TRACE(Sys::String(c.Column).ToUtf8() + " " + Sys::String(DataTypeNames[c.Type]).ToUtf8());
    // There is no mapped type for this table, so both meta arguments are null and the name is set
    // by hand.
    auto* t = NewNode<TSqlTable>(nodes, nullptr, nullptr);
    t->SetName(table);
    // The order fixes the indexes used below: item 0 is ID, which is selected, and item 1 is the
    // column under test, which is compared.
    for (const char16_t* column : {u"ID", c.Column}) {
      auto* col = NewNode<TSqlColumn>(nodes, TNodeDataType::IntegerType(), column, nullptr, nullptr);
      col->SetAlias(t);
      t->Row()->Columns().Add(col);
    }
    auto* s = NewNode<TSqlSelect>(nodes, nullptr, t);
    auto* id = NewNode<TSqlColumn>(nodes, u"ID", NewNode<TSqlColumnRef>(nodes, t->Row()->Columns().Items(0)));
    id->SetAlias(s);
    s->Row()->Columns().Add(id);
    // The constant carries the type of the case and determines the form of the literal; the
    // compared column is declared as Integer in every case.
    s->SetWhere(NewNode<TSqlBinary>(nodes, ntEQ, TNodeDataType::BooleanType(),
                                    NewNode<TSqlColumnRef>(nodes, t->Row()->Columns().Items(1)),
                                    NewNode<TSqlConstant>(nodes, TNodeDataType::Create(c.Type), c.Value, false)));
    s->SetTreeNodeList(nodes);
    std::unique_ptr<TSqlFormatter> formatter(Sys::Make<TSqlFormatter>(&compiler));
    TQueryCommandType type;
    const Sys::String sql = formatter->Format(TSqlNamer::Process(s, &compiler), type);
    SCOPED_TRACE(sql.ToUtf8());
    // The parameter list is empty, so the row can be found only through the literal in the text.
    Data::TDataSet* rows = db->Query(sql, {});
    EXPECT_EQ(rows->RecordCount(), 1);
    // The field is read only when there is exactly one row; with none there would be no current
    // record to read. The value 7 tells the wanted row from the decoy, which has ID 8.
    if (rows->RecordCount() == 1) {
      EXPECT_EQ(rows->Fields()->Fields(0)->AsInteger(), 7);
    }
    rows->Close();
  }
  db->Exec(u"DROP TABLE " + table);
}

// Runs the test once for each road. The second argument uses the road as the suffix of the test
// name, which works because GoogleTest accepts letters and digits there and the names hold nothing
// else.
INSTANTIATE_TEST_SUITE_P(Servers, LinqFormatterServerTest, ::testing::Values("SQLite", "PostgreSQL", "MySQL"),
                         [](const auto& Info) { return std::string(Info.param); });

}  // namespace
}  // namespace Ferrin
