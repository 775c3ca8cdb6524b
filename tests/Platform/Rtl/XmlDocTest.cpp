// XML document: text in, tree on demand, text and lines out; malformed text
// refused with its position; nothing outside the text is ever read.
#include <gtest/gtest.h>

#include <fstream>

#include "Sys.Classes.h"
#include "Sys.XmlDoc.h"
#include "TestSupport.h"

using namespace Sys;
using TestSupport::MessageOf;
using TestSupport::S;

TEST(XmlDocTest, LoadedTextIsKeptAsLinesAndWrittenBackFromTheTree) {
  const String text = u"<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<root a=\"1\">\r\n  <item>x</item>\r\n</root>";
  Ref<IXMLDocument> doc = LoadXMLData(text);
  EXPECT_TRUE(doc->Active());
  ASSERT_EQ(doc->XML()->Count(), 4);
  EXPECT_EQ(doc->XML()->Strings(0), u"<?xml version=\"1.0\" encoding=\"windows-1252\"?>");
  EXPECT_EQ(doc->XML()->Strings(3), u"</root>");
  EXPECT_EQ(doc->DocumentElementName(), u"root");
  // The declaration stays but names no encoding: the text is Unicode.
  EXPECT_EQ(doc->SaveToXML(), u"<?xml version=\"1.0\"?>\r\n<root a=\"1\">\r\n  <item>x</item>\r\n</root>");
}

TEST(XmlDocTest, WrittenTextHasNoDeclarationWhenTheSourceHadNone) {
  // The numeric reference is resolved to its character on loading. The line break after the root
  // belongs to no element and is missing from the saved text.
  Ref<IXMLDocument> doc = LoadXMLData(S("<a>\u00e9\u4e2d&amp;&#x1F600;</a>\n"));
  // Characters beyond ASCII are written as themselves, markup stays escaped.
  EXPECT_EQ(doc->SaveToXML(), S("<a>\u00e9\u4e2d&amp;\U0001F600</a>"));
  EXPECT_EQ(doc->XML()->Count(), 1);
}

TEST(XmlDocTest, ChangingTheLinesClosesTheDocumentAndTheTreeFollowsThem) {
  Ref<IXMLDocument> doc = LoadXMLData(u"<a/>");
  doc->XML()->SetText(u"<b>\r\n<c/>\r\n</b>");
  // Has to be checked before the element name is asked for, since that call parses the new lines
  // and opens the document again.
  EXPECT_FALSE(doc->Active());
  EXPECT_EQ(doc->DocumentElementName(), u"b");
  EXPECT_TRUE(doc->Active());
  EXPECT_EQ(doc->SaveToXML(), u"<b>\r\n<c/>\r\n</b>");
}

TEST(XmlDocTest, BlankTextGivesAnEmptyTree) {
  // Blank text is accepted as a document without a root, unlike other text without markup, which
  // raises in the next test.
  for (const char16_t* blank : {u"", u"  \r\n\t"}) {
    Ref<IXMLDocument> doc = NewXMLDocument();
    EXPECT_FALSE(doc->Active());
    doc->XML()->SetText(blank);
    doc->SetActive(true);
    EXPECT_TRUE(doc->Active());
    EXPECT_EQ(doc->DocumentElementName(), u"");
    EXPECT_EQ(doc->SaveToXML(), u"");
  }
}

TEST(XmlDocTest, MalformedTextRaisesWithReasonLineAndColumnAndLeavesTheDocumentClosed) {
  Ref<IXMLDocument> doc = NewXMLDocument();
  const String bad = u"<root>\r\n  <open>\r\n</root>";
  const std::string msg = MessageOf<EDOMParseError>([&] { doc->LoadFromXML(bad); }).ToUtf8();
  EXPECT_NE(msg.find("mismatch"), std::string::npos) << msg;
  EXPECT_NE(msg.find("\r\nLine: 3\r\nColumn: "), std::string::npos) << msg;
  EXPECT_FALSE(doc->Active());
  EXPECT_EQ(doc->XML()->Count(), 3);  // the text is kept for inspection
  // The refused lines are still there, so opening the document parses them again and fails again.
  EXPECT_THROW(doc->SetActive(true), EDOMParseError);
  EXPECT_THROW(LoadXMLData(u"not xml"), EDOMParseError);
  EXPECT_THROW(LoadXMLData(u"<a></b>"), EDOMParseError);
}

TEST(XmlDocTest, ExternalEntitiesAndDtdsAreNeverRead) {
  TestSupport::TTempFolder folder;
  const std::filesystem::path secret = folder.Path() / "secret.txt";
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // document is loaded.
  std::ofstream(secret) << "SECRET";
  const std::string uri = "file://" + secret.string();
  const String text = Utf8ToString("<!DOCTYPE r [<!ENTITY x SYSTEM \"" + uri + "\">]><r>&x;</r>");
  Ref<IXMLDocument> doc = LoadXMLData(text);
  // Loading must succeed with the entity left unresolved; the check is that the content of the
  // file does not reach the output.
  EXPECT_EQ(doc->SaveToXML().ToUtf8().find("SECRET"), std::string::npos);
}

TEST(XmlDocTest, DocumentLivesAsLongAsItsReferences) {
  Ref<IXMLDocument> a = LoadXMLData(u"<p:r xmlns:p=\"urn:x\"/>");
  Ref<IXMLDocument> b = a;
  // Drops one of two references; b must keep the whole document usable.
  a = nullptr;
  EXPECT_EQ(b->DocumentElementName(), u"p:r");
}
