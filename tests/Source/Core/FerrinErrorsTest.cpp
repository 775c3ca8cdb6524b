// The library's exception messages and the shared vocabulary types.
#include <gtest/gtest.h>

#include "Ferrin.Errors.h"
#include "Ferrin.Types.h"

using namespace Ferrin;
using Sys::String;

namespace {

// Pins down the texts that the entity exceptions carry and the fixed numbers of the shared
// enumerations and type codes. An exception built with a source class puts that class's name in
// brackets and an empty line before its text; with nil the text stands alone. CreateFmt fills in
// format arguments, while direct construction copies the text as it is.
class TRaiser : public Sys::TObject {
  SYS_CLASS(TRaiser, Sys::TObject)
};

}  // namespace

TEST(EntityExceptionTest, CreateFmtWithClassPutsHeaderAndEmptyLine) {
  auto e = CreateFmt<EValueException>(TRaiser::StaticClass(), u"Unsupported data type\r\nData type: %s", u"Variant");
  EXPECT_EQ(e.Message(), u"[TRaiser]\r\n\r\nUnsupported data type\r\nData type: Variant");
  EXPECT_EQ(e.SourceClass(), TRaiser::StaticClass());
}

TEST(EntityExceptionTest, CreateKeepsPercentVerbatim) {
  EValueException e(TRaiser::StaticClass(), u"100%s done");
  EXPECT_EQ(e.Message(), u"[TRaiser]\r\n\r\n100%s done");
}

TEST(EntityExceptionTest, NilClassGivesBareText) {
  EExpressionException a(nullptr, u"plain %s");
  EXPECT_EQ(a.Message(), u"plain %s");
  EXPECT_EQ(a.SourceClass(), nullptr);
  auto b = CreateFmt<ELINQParserException>(nullptr, u"at %d", 7);
  EXPECT_EQ(b.Message(), u"at 7");
  EXPECT_EQ(b.SourceClass(), nullptr);
}

TEST(EntityExceptionTest, SubclassesCatchByArea) {
  try {
    throw ELINQParserException(nullptr, u"x");
  } catch (const EExpressionException& e) {
    EXPECT_EQ(e.ClassName(), u"ELINQParserException");
    // The handler shows one ancestor; these checks show the narrower LINQ class and the common
    // base as well.
    EXPECT_TRUE(e.InheritsFrom(ELINQException::StaticClass()));
    EXPECT_TRUE(e.InheritsFrom(EBaseEntityException::StaticClass()));
    EXPECT_FALSE(e.InheritsFrom(EValueException::StaticClass()));
  }
}

TEST(EntityExceptionTest, WhatIsUtf8OfMessage) {
  EMetaDataException e(TRaiser::StaticClass(), u"Größe");
  // The literal is split after 9F because a hex escape would read the following e as one more
  // digit.
  EXPECT_STREQ(e.what(), "[TRaiser]\r\n\r\nGr\xC3\xB6\xC3\x9F" "e");
}

TEST(DataTypeNamesTest, TableHoldsTheDisplayNames) {
  // 34 names serve the codes 0 to 33, and the code is used directly as the index.
  ASSERT_EQ(DataTypeNames.size(), 34u);
  const std::pair<DataTypeCode, const char16_t*> cases[] = {
      {0, u"Unknown"}, {14, u"BCD"}, {19, u"String"}, {27, u"Guid"}, {28, u"Xml"}, {33, u"Interface"}};
  for (auto [code, name] : cases) EXPECT_EQ(String(DataTypeNames[code]), name) << code;
  EXPECT_EQ(DataTypes::Guid, 27);
}

TEST(EnumerationsTest, OrdinalsAndConnectionSubrange) {
  EXPECT_EQ(static_cast<int>(TEntityEvent::eCanceled), 5);
  EXPECT_EQ(static_cast<int>(TEntityState::esDestroyed), 4);
  EXPECT_EQ(static_cast<int>(TContextEvent::ceModelDestroyed), 4);
  int n = 0;
  // Walks the ordinals 0 to 4 and adds one for each connection event. Four of the five count;
  // ceModelDestroyed lies outside the subrange.
  for (int i = 0; i <= static_cast<int>(TContextEvent::ceModelDestroyed); ++i)
    n += IsConnectionEvent(static_cast<TContextEvent>(i));
  EXPECT_EQ(n, 4);
  EXPECT_FALSE(IsConnectionEvent(TContextEvent::ceModelDestroyed));
  TEntityStates s{TEntityState::esNew, TEntityState::esDeleted};
  EXPECT_TRUE(s.Contains(TEntityState::esNew));
  EXPECT_FALSE(s.Contains(TEntityState::esLoaded));
}
