// Tests of the compiler's dialect hooks: the neutral answers of the base
// and the query compiler asking its dialect.
#include <gtest/gtest.h>

#include "CompilerTestSupport.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Types.h"

namespace Ferrin {
namespace {

TEST(LinqCompilerHooksTest, NeutralAnswersWithoutADialect) {
  // Constructed with null, the compiler has no dialect to ask, so each hook must answer by itself
  // without reading a context.
  TQueryCompiler compiler(nullptr);  // no context: every hook is neutral
  EXPECT_FALSE(compiler.ProviderConvertBooleanExpressions());
  EXPECT_TRUE(compiler.ProviderTypeCanBeParameter(DataTypes::Boolean));
  EXPECT_EQ(compiler.ProviderSQLLimitBehaviour(), TLimitBehaviour::lbCommon);
  EXPECT_EQ(compiler.ProviderSQLTrueConstant(), u"'TRUE'");
  EXPECT_EQ(compiler.ProviderGetSQLType(nullptr), u"_UNKNOWN_");
  EXPECT_EQ(compiler.ProviderGetSQLParamName(u"p0", DataTypes::Integer, 0, 0, TSqlParameterPlacement::ppWhere),
            u":p0");
  // Starts as Integer so that the check below proves the refused call wrote Unknown and did not
  // merely leave the variable alone.
  DataTypeCode result = DataTypes::Integer;
  EXPECT_FALSE(compiler.ProviderCheckBinaryOperands(TSqlNodeType::ntAdd, DataTypes::Integer, DataTypes::Integer,
                                                    result));
  EXPECT_EQ(result, DataTypes::Unknown);
  int32_t length = 0, scale = 0;
  compiler.GetProviderTypeDefaultMeasures(DataTypes::BCD, length, scale);
  EXPECT_EQ(length, 18);
  EXPECT_EQ(scale, 4);
  // The variables still hold 18 and 4 from the BCD call, so the length must be overwritten here.
  // The scale is not checked for Integer.
  compiler.GetProviderTypeDefaultMeasures(DataTypes::Integer, length, scale);
  EXPECT_EQ(length, -2147483647);
}

// The same hooks answer differently once the compiler is built with a dialect name; the limit
// behaviour shows that the name picks the dialect.
TEST(LinqCompilerHooksTest, DialectAnswers) {
  CompilerTestSupport::TDialectCompiler sqlServer(u"SQL Server");
  EXPECT_EQ(sqlServer.ProviderSQLLimitBehaviour(), TLimitBehaviour::lbSqlServer);
  CompilerTestSupport::TDialectCompiler oracle(u"Oracle");
  EXPECT_EQ(oracle.ProviderSQLLimitBehaviour(), TLimitBehaviour::lbOracle);
  CompilerTestSupport::TDialectCompiler sqlite(u"SQLite");
  EXPECT_EQ(sqlite.ProviderGetSQLParamName(u"p0", DataTypes::Integer, 0, 0, TSqlParameterPlacement::ppWhere),
            u":p0");
  // Integer plus Integer is accepted here, whereas the compiler without a dialect returns false
  // for the same operands. Only the return value is checked, not the type written to result.
  DataTypeCode result = DataTypes::Unknown;
  EXPECT_TRUE(sqlite.ProviderCheckBinaryOperands(TSqlNodeType::ntAdd, DataTypes::Integer, DataTypes::Integer,
                                                 result));
}

}  // namespace
}  // namespace Ferrin
