// The database type registry.
#include <gtest/gtest.h>

#include <optional>

#include "Ferrin.Common.DataTypeMap.DBTypes.h"
#include "Sys.Exceptions.h"

using namespace Ferrin;
using Sys::String;

namespace {

// Two providers (1200 and 1300) with a VARCHAR each, and a type that takes
// neither length nor scale.
struct Registry {
  // The order of these calls matters, since the tests also delete and read entries by index. The
  // two flags say whether the type takes a length and a scale.
  Registry() {
    infos.Add(1201, u"VARCHAR", true, false);
    infos.Add(1205, u"INTEGER", false, false);
    infos.Add(1210, u"NUMERIC", true, true);
    infos.Add(1301, u"varchar", true, false);
  }
  TDBTypeInfos infos;
};

// Gives "no problem" a text of its own, so a missing error and a message can be compared in one
// expectation.
String MessageOf(const std::optional<EInvalidDBTypeMapping>& e) { return e ? e->Message() : String(u"(none)"); }

}  // namespace

TEST(DataTypeMapDBTypesTest, UnitRegistryStartsEmpty) {
  ASSERT_NE(DBTypeInfos(), nullptr);
  EXPECT_EQ(DBTypeInfos()->Count(), 0);
}

TEST(DataTypeMapDBTypesTest, ACodeIsRegisteredOnceAndKnowsItsProvider) {
  Registry r;
  // Adding a known code again changes nothing: the count stays 4, and the name and both flags
  // remain those of the first call.
  r.infos.Add(1205, u"BIGINT", true, true);
  ASSERT_EQ(r.infos.Count(), 4);
  const TDBTypeInfo* info = r.infos.FindTypeInfo(1205);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Name(), u"INTEGER");
  EXPECT_FALSE(info->Length());
  EXPECT_FALSE(info->Scale());
  EXPECT_EQ(info->DBProvider(), 1200);
  EXPECT_EQ(r.infos.FindTypeInfo(1206), nullptr);

  // Delete takes an index, not a code. Index 1 is INTEGER; NUMERIC then moves down into its place,
  // and with three entries left, index 3 raises.
  r.infos.Delete(1);
  EXPECT_EQ(r.infos.FindTypeInfo(1205), nullptr);
  EXPECT_EQ(r.infos.TypeInfos(1)->DBType(), 1210);
  EXPECT_THROW(r.infos.Delete(3), Sys::EListError);
  r.infos.Clear();
  EXPECT_EQ(r.infos.Count(), 0);
}

TEST(DataTypeMapDBTypesTest, NameIsFoundTrimmedWithoutCaseWithinAProvider) {
  Registry r;
  EXPECT_EQ(r.infos.FindTypeInfo(String(u"  varchar "), 0)->DBType(), 1201);  // the first of any provider
  EXPECT_EQ(r.infos.FindTypeInfo(String(u"VarChar"), 1300)->DBType(), 1301);
  EXPECT_EQ(r.infos.FindTypeInfo(String(u"integer"), 1300), nullptr);
  EXPECT_EQ(r.infos.FindTypeInfo(String(u"NUMERIC "), 1200)->DBType(), 1210);
}

TEST(DataTypeMapDBTypesTest, CheckReportsTheFirstProblemOfARequest) {
  Registry r;
  // A bound of -1 means not specified, while 0 is a real request: INTEGER with a minimum length of
  // 0 is refused. Type 0 is a problem only when a type is required.
  struct Case {
    uint16_t type;
    int32_t lengthMin, lengthMax, scaleMin, scaleMax;
    bool required;
    const char16_t* message;  // nil: no problem
  };
  const Case cases[] = {
      {0, 5, 5, 5, 5, false, nullptr},
      {0, -1, -1, -1, -1, true, u"Database type is not defined"},
      {1299, -1, -1, -1, -1, false, u"Unsupported database type: 1299"},
      {1205, -1, -1, -1, -1, true, nullptr},
      {1205, 0, -1, -1, -1, false, u"Length can't be specified for the \"INTEGER\" database type"},
      {1205, -1, -1, -1, 2, false, u"Scale can't be specified for the \"INTEGER\" database type"},
      {1201, 10, 20, -1, -1, false, nullptr},
      {1201, 10, 20, 0, -1, false, u"Scale can't be specified for the \"VARCHAR\" database type"},
      {1210, 1, 38, 0, 10, false, nullptr},
  };
  for (const Case& c : cases) {
    const auto e = r.infos.Check(c.type, c.lengthMin, c.lengthMax, c.scaleMin, c.scaleMax, c.required);
    EXPECT_EQ(MessageOf(e), c.message ? String(c.message) : String(u"(none)")) << c.type;
  }
  // The caller raises what it gets, as the database type error it is.
  try {
    // Check returns the error instead of raising it. Catching by the base class shows that callers
    // can handle it as a mapping error while the object keeps its own class name.
    throw *r.infos.Check(0, -1, -1, -1, -1, true);
  } catch (const EDataTypeMappingError& e) {
    EXPECT_EQ(e.ClassName(), u"EInvalidDBTypeMapping");
  }
}
