// The field-type names and the database error's component prefix.
#include <gtest/gtest.h>

#include "Data.DB.Types.h"
#include "TestSupport.h"

using namespace Data;

// Pins the numeric codes and names of selected field types and the message texts of DatabaseError
// and Abort, so renumbering a type or rewording a message fails here.
TEST(DBTypesTest, FieldTypesKeepThePlatformOrderAndNames) {
  struct Case {
    TFieldType Type;
    int Code;
    const char16_t* Name;
  };
  // The last two rows lie outside the listed range and have no name of their own: FieldTypeName
  // gives their number as text, 99 as "99".
  const Case cases[] = {
      {TFieldType::ftUnknown, 0, u"ftUnknown"},     {TFieldType::ftString, 1, u"ftString"},
      {TFieldType::ftBCD, 8, u"ftBCD"},             {TFieldType::ftAutoInc, 14, u"ftAutoInc"},
      {TFieldType::ftWideString, 24, u"ftWideString"}, {TFieldType::ftADT, 26, u"ftADT"},
      {TFieldType::ftVariant, 32, u"ftVariant"},    {TFieldType::ftFMTBcd, 37, u"ftFMTBcd"},
      {TFieldType::ftWideMemo, 39, u"ftWideMemo"},  {TFieldType::ftLongWord, 42, u"ftLongWord"},
      {TFieldType::ftTimeStampOffset, 49, u"ftTimeStampOffset"}, {TFieldType::ftSingle, 51, u"ftSingle"},
      {ftStoreTimeStampOffset, 99, u"99"},          {ftStoreXml, 101, u"101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    EXPECT_EQ(static_cast<int>(c.Type), c.Code);
    EXPECT_EQ(FieldTypeName(c.Type), c.Name);
  }
  // The listed codes run from 0 to 51, which makes 52, with ftSingle (51) the last. Code 101 is
  // beyond them and so not listed.
  EXPECT_EQ(FieldTypeCount, 52);
  EXPECT_TRUE(IsListedFieldType(TFieldType::ftSingle));
  EXPECT_FALSE(IsListedFieldType(ftStoreXml));
}

TEST(DBTypesTest, DatabaseErrorPrefixesTheComponentName) {
  EXPECT_EQ(TestSupport::MessageOf<EDatabaseError>([] { DatabaseError(u"Record not found", u"Customers"); }),
            u"Customers: Record not found");
  // Without a component name there is no prefix and no stray colon.
  EXPECT_EQ(TestSupport::MessageOf<EDatabaseError>([] { DatabaseError(u"Record not found"); }), u"Record not found");
  EXPECT_EQ(TestSupport::MessageOf<Sys::EAbort>([] { Abort(); }), u"Operation aborted");
}
