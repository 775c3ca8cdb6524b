// The XML text writer: the exact text of its layout rules, its errors and
// their messages, and libxml2 reading back what it writes.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <functional>
#include <memory>
#include <string>

#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexXml.h"
#include "Sys.Streams.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::MessageOf;

namespace {

// A writer over a UTF-8 memory stream.
struct TXmlFixture {
  // Each member takes the address of the one declared above it, so the order matters: the stream
  // is built first and destroyed last, after the two writers that point to it.
  Sys::TMemoryStream stream;
  StreamWriter sw{&stream, Encoding::UTF8()};
  XmlTextWriter w{&sw};

  // The tests call this after w.Close(). The length comes from the stream's size, not from a
  // terminator, so the comparison covers every byte written.
  std::string Text() {
    return std::string(static_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
  }
};

using XmlDoc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// libxml2's reading of a document; null when it is not well-formed.
XmlDoc Parse(const std::string& text) {
  // The parser is told the encoding, which must match the fixture's UTF-8 writer. Its own messages
  // are silenced because a null result already reports the failure, and unique_ptr skips the
  // deleter for null.
  return XmlDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
                &xmlFreeDoc);
}

// An absent attribute gives "(none)", so a test can tell it from one that is present but empty.
// libxml2 hands over a copy that the caller must free, hence the std::string is filled before
// xmlFree.
std::string Prop(xmlNode* node, const char* name) {
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string s = v ? reinterpret_cast<const char*>(v) : "(none)";
  xmlFree(v);
  return s;
}

// The joined text inside an element. The caller passes a real element, since there is no
// substitute for a missing one as in Prop.
std::string Content(xmlNode* node) {
  xmlChar* v = xmlNodeGetContent(node);
  std::string s = reinterpret_cast<const char*>(v);
  xmlFree(v);
  return s;
}

// Skips the text nodes that indentation leaves between elements, and gives null at the end of the
// list. The search begins with n itself, so moving on from an element means passing its next, not
// the element.
xmlNode* FirstElement(xmlNode* n) {
  while (n && n->type != XML_ELEMENT_NODE) n = n->next;
  return n;
}

}  // namespace

TEST(XmlTextWriterTest, ExampleGivesThreeLines) {
  TXmlFixture f;
  f.w.SetFormatting(XmlFormatting::fmtIndented);
  f.w.SetQuoteChar(u'\'');
  f.w.WriteStartElement(u"xml");
  f.w.WriteAttributeString(u"a", u"1");
  f.w.WriteStartElement(u"b");
  f.w.WriteAttributeString(u"c", u"x<y");
  // b has an attribute and no content, so its end shrinks to " />". The outer element's start tag
  // was closed when b began, so it gets an end tag on a line of its own.
  f.w.WriteEndElement();
  f.w.WriteFullEndElement();
  f.w.Close();
  EXPECT_EQ(f.Text(), "<xml a='1'>\r\n  <b c='x&#x3c;y' />\r\n</xml>");
  // Close has no state of its own here: the writer still reports the content state it had after
  // the last end tag.
  EXPECT_EQ(f.w.WriteState(), XmlWriteState::wsContent);
}

TEST(XmlTextWriterTest, LayoutTable) {
  struct Case {
    const char* what;
    XmlFormatting formatting;
    std::function<void(XmlTextWriter&)> write;
    // The whole expected output, byte for byte. An element string on a fresh writer therefore
    // starts with "\r\n" in this table, while a start element on a fresh writer does not.
    const char* text;
  };
  const auto indented = XmlFormatting::fmtIndented;
  const Case cases[] = {
      {"nested start tags break lines, the first does not", indented,
       [](XmlTextWriter& w) {
         // Starting a closes r's tag with ">", then breaks the line and indents by two blanks for
         // one level.
         w.WriteStartElement(u"r");
         w.WriteStartElement(u"a");
         w.WriteAttributeString(u"k", u"v");
         w.WriteEndElement();
         w.WriteEndElement();
       },
       "<r>\r\n  <a k=\"v\" />\r\n</r>"},
      {"without indentation the line breaks stay", XmlFormatting::fmtNone,
       [](XmlTextWriter& w) {
         // With no attribute on a, WriteEndElement writes a separate end tag, not " />". The short
         // form appears in this table only when the start tag is still open after an attribute.
         w.WriteStartElement(u"r");
         w.WriteStartElement(u"a");
         w.WriteEndElement();
         w.WriteEndElement();
       },
       "<r>\r\n<a>\r\n</a>\r\n</r>"},
      {"an end right after a start without attributes goes on the next line at the element's indentation", indented,
       [](XmlTextWriter& w) {
         w.WriteStartElement(u"r");
         w.WriteStartElement(u"a");
         w.WriteEndElement();
         w.WriteEndElement();
       },
       "<r>\r\n  <a>\r\n  </a>\r\n</r>"},
      {"a full end after an attribute closes the start tag first", indented,
       [](XmlTextWriter& w) {
         w.WriteStartElement(u"a");
         w.WriteAttributeString(u"k", u"v");
         w.WriteFullEndElement();
       },
       "<a k=\"v\">\r\n</a>"},
      {"an element string in a start tag without attributes is one level deeper", indented,
       [](XmlTextWriter& w) {
         // e is written while r's start tag is still open and lands at four blanks. By the time f
         // is written that tag is closed, so f gets the usual two.
         w.WriteStartElement(u"r");
         w.WriteElementString(u"e", u"1");
         w.WriteElementString(u"f", u"2");
         w.WriteEndElement();
       },
       "<r>\r\n    <e>1</e>\r\n  <f>2</f>\r\n</r>"},
      {"an element string in a start tag with attributes", indented,
       [](XmlTextWriter& w) {
         w.WriteStartElement(u"r");
         w.WriteAttributeString(u"k", u"v");
         w.WriteElementString(u"e", u"1");
         w.WriteEndElement();
       },
       "<r k=\"v\">\r\n  <e>1</e>\r\n</r>"},
      {"an empty element string value and a namespace", indented,
       [](XmlTextWriter& w) { w.WriteElementString(u"e", u"urn:a&b", u""); }, "\r\n<e xmlns=\"urn:a&b\"></e>"},
      {"prefixed element and attribute with namespaces, written unescaped", XmlFormatting::fmtNone,
       [](XmlTextWriter& w) {
         // The two declarations sit in different places: the element's xmlns:p comes straight
         // after its name, but the attribute's xmlns:q follows the attribute itself. The "<" in
         // "urn:q<" stays raw, so a caller must pass a namespace that is already fit for markup.
         w.WriteStartElement(u"p", u"a", u"urn:p");
         w.WriteAttributeString(u"q", u"k", u"urn:q<", u"v");
         w.WriteStartElement(u"b", u"urn:d");
         w.WriteFullEndElement();
         w.WriteEndElement();
       },
       "<p:a xmlns:p=\"urn:p\" q:k=\"v\" xmlns:q=\"urn:q<\">\r\n<b xmlns=\"urn:d\">\r\n</b>\r\n</p:a>"},
      {"attribute values escape the markup characters, line breaks and tabs", XmlFormatting::fmtNone,
       [](XmlTextWriter& w) {
         // A parser turns a literal line break or tab in an attribute value into a blank, so these
         // go out as character references. Element text needs this only for the carriage return,
         // which a parser would otherwise fold into the line feed.
         w.WriteStartElement(u"a");
         w.WriteAttributeString(u"k", u"&<>'\"\r\n\t");
         w.WriteEndElement();
       },
       "<a k=\"&#x26;&#x3c;&#x3e;&#x27;&#x22;&#xd;&#xa;&#x9;\" />"},
      {"element text keeps line feeds and tabs but not a carriage return", XmlFormatting::fmtNone,
       [](XmlTextWriter& w) { w.WriteElementString(u"e", u"a&b\r\n\tc"); }, "\r\n<e>a&#x26;b&#xd;\n\tc</e>"},
      {"WriteString closes the start tag and writes text unescaped; Append does neither", indented,
       [](XmlTextWriter& w) {
         // WriteString supplies the ">" that ends the start tag. Append then adds its text as it
         // stands, so "&amp;" is not escaped a second time.
         w.WriteStartElement(u"a");
         w.WriteAttributeString(u"k", u"v");
         w.WriteString(u"<b/>");
         w.Append(u"&amp;");
         w.WriteEndElement();
       },
       "<a k=\"v\"><b/>&amp;\r\n</a>"},
  };
  // A new fixture for each case keeps open elements and writer state from leaking into the next
  // one. The cases leave Close to this loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TXmlFixture f;
    f.w.SetFormatting(c.formatting);
    c.write(f.w);
    f.w.Close();
    EXPECT_EQ(f.Text(), c.text);
  }
}

TEST(XmlTextWriterTest, ErrorsNameTheFaultAndLeaveTheTextAsItWas) {
  // One message serves every refused attribute below, even on a fresh writer, because the writer
  // counts as being in content before its first start tag too.
  constexpr const char16_t* InContent =
      u"Token WriteAttributeString in state Content would result in an invalid XML document";
  constexpr const char16_t* NoStartTag = u"There was no XML start tag open";
  constexpr const char16_t* PrefixNoNs = u"Cannot use a prefix with an empty namespace";
  struct Case {
    const char* what;
    // The first step must succeed and sets the scene; only the second may throw. Both run on the
    // same writer, so the state can be compared around the failure.
    std::function<void(XmlTextWriter&)> before;
    std::function<void(XmlTextWriter&)> fail;
    const char16_t* message;
  };
  const Case cases[] = {
      {"attribute before any start tag", [](XmlTextWriter&) {},
       [](XmlTextWriter& w) { w.WriteAttributeString(u"k", u"v"); }, InContent},
      {"attribute after WriteString",
       [](XmlTextWriter& w) {
         w.WriteStartElement(u"a");
         w.WriteString(u"t");
       },
       [](XmlTextWriter& w) { w.WriteAttributeString(u"k", u"v"); }, InContent},
      {"attribute after Append (which leaves the start tag to its caller)",
       [](XmlTextWriter& w) {
         // The ">" is written by hand because Append does not close the start tag. The writer
         // moves to content all the same, so the attribute is refused.
         w.WriteStartElement(u"a");
         w.Append(u">t");
       },
       [](XmlTextWriter& w) { w.WriteAttributeString(u"k", u"v"); }, InContent},
      {"attribute after an end tag",
       [](XmlTextWriter& w) {
         // a is still open here, but its start tag was closed when b began, so there is no tag
         // left to take an attribute.
         w.WriteStartElement(u"a");
         w.WriteStartElement(u"b");
         w.WriteEndElement();
       },
       [](XmlTextWriter& w) { w.WriteAttributeString(u"k", u"v"); }, InContent},
      {"end element with none open", [](XmlTextWriter&) {}, [](XmlTextWriter& w) { w.WriteEndElement(); }, NoStartTag},
      {"full end element after the last one closed",
       [](XmlTextWriter& w) {
         w.WriteStartElement(u"a");
         w.WriteEndElement();
       },
       [](XmlTextWriter& w) { w.WriteFullEndElement(); }, NoStartTag},
      {"prefixed start element without namespace", [](XmlTextWriter&) {},
       [](XmlTextWriter& w) { w.WriteStartElement(u"p", u"a", u""); }, PrefixNoNs},
      {"prefixed attribute without namespace", [](XmlTextWriter& w) { w.WriteStartElement(u"a"); },
       [](XmlTextWriter& w) { w.WriteAttributeString(u"p", u"k", u"", u"v"); }, PrefixNoNs},
      {"control character in an attribute value", [](XmlTextWriter& w) { w.WriteStartElement(u"a"); },
       [](XmlTextWriter& w) { w.WriteAttributeString(u"k", u"x\x01y"); }, u"Invalid XML character U+0001"},
      {"lone surrogate in an element string", [](XmlTextWriter& w) { w.WriteStartElement(u"a"); },
       [](XmlTextWriter& w) { w.WriteElementString(u"e", String(u"x\xD800")); }, u"Invalid XML character U+D800"},
      {"U+FFFE in text", [](XmlTextWriter& w) { w.WriteStartElement(u"a"); },
       [](XmlTextWriter& w) { w.WriteString(String(u"\xFFFE")); }, u"Invalid XML character U+FFFE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TXmlFixture f;
    c.before(f.w);
    // Taken after the set-up and before the failing call, so the check below proves that the call
    // itself moved nothing.
    const XmlWriteState state = f.w.WriteState();
    EXPECT_EQ(MessageOf<XmlException>([&] { c.fail(f.w); }), c.message);
    EXPECT_EQ(f.w.WriteState(), state);
    // Nothing of the failed call reached the text: the document can still
    // be finished and is well-formed.
    try {
      while (true) f.w.WriteEndElement();
    } catch (const XmlException&) {
    }
    // The loop above ends by the error the table also tests: once the last open element is closed,
    // the next WriteEndElement throws.
    f.w.Close();
    // Three cases fail before anything is written. An empty text is no XML document and libxml2
    // would reject it, so it is not parsed.
    if (!f.Text().empty()) {
      EXPECT_NE(Parse(f.Text()), nullptr) << f.Text();
    }
  }
}

TEST(XmlTextWriterTest, LibxmlReadsBackEveryAttributeAndText) {
  // The values cover what a parser would alter if it were written raw: quotes, each kind of line
  // break, tabs and outer blanks. The last character of the sixth value is a surrogate pair in
  // UTF-16, valid where the lone half in the error table is not.
  const String values[] = {
      u"plain", u"&<>'\"", u"line\r\nbreak\nand\rreturn", u"\ttab\t", u"  blanks  ", u"\u00e9\u4e2d\U0001F600", u"",
  };
  // One value holds both kinds of quote, so with either quote character it contains the one that
  // delimits the attribute.
  for (const char16_t quote : {u'"', u'\''}) {
    SCOPED_TRACE(quote == u'"' ? "double quotes" : "apostrophes");
    TXmlFixture f;
    f.w.SetFormatting(XmlFormatting::fmtIndented);
    f.w.SetQuoteChar(quote);
    f.w.WriteStartElement(u"root");
    for (const String& v : values) {
      f.w.WriteStartElement(u"row");
      f.w.WriteAttributeString(u"v", v);
      f.w.WriteAttributeString(u"w", v);
      f.w.WriteElementString(u"t", v);
      f.w.WriteEndElement();
    }
    f.w.WriteEndElement();
    f.w.Close();

    XmlDoc doc = Parse(f.Text());
    ASSERT_NE(doc, nullptr) << f.Text();
    // Indentation makes the root's first child a text node, so the first row has to be searched
    // for.
    xmlNode* row = FirstElement(xmlDocGetRootElement(doc.get())->children);
    for (const String& v : values) {
      SCOPED_TRACE(v.ToUtf8());
      ASSERT_NE(row, nullptr);
      // libxml2 keeps its strings in UTF-8, hence the conversion. For the empty value this demands
      // "", not the "(none)" of a lost attribute.
      EXPECT_EQ(Prop(row, "v"), v.ToUtf8());
      EXPECT_EQ(Prop(row, "w"), v.ToUtf8());
      EXPECT_EQ(Content(FirstElement(row->children)), v.ToUtf8());
      row = FirstElement(row->next);
    }
    // After as many rows as values nothing may remain, so a row written twice would show here.
    EXPECT_EQ(row, nullptr);
  }
}

// An attribute with a namespace and no prefix declares the default
// namespace: "xmlns=", which libxml2 reads as the element's namespace.
TEST(XmlTextWriterTest, AnAttributeNamespaceWithoutAPrefixIsTheDefaultNamespace) {
  TXmlFixture f;
  f.w.WriteStartElement(u"root");
  f.w.WriteAttributeString(u"", u"k", u"urn:n", u"v");
  f.w.WriteEndElement();
  f.w.Close();
  EXPECT_EQ(f.Text(), "<root k=\"v\" xmlns=\"urn:n\" />");
  XmlDoc doc = Parse(f.Text());
  ASSERT_NE(doc, nullptr) << f.Text();
  xmlNode* root = xmlDocGetRootElement(doc.get());
  ASSERT_NE(root->ns, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(root->ns->href), "urn:n");
  // A namespace without a prefix is the default one. It applies to the element but not to the
  // unprefixed attribute, which is still found by its plain name.
  EXPECT_EQ(root->ns->prefix, nullptr);
  EXPECT_EQ(Prop(root, "k"), "v");
}

TEST(StreamWriterTest, FileIsReplacedOrAppendedInTheAnsiCodePage) {
  TestSupport::TTempFolder folder;
  const String path = folder.File("out.xml");
  // The writer is destroyed at the end of each call, so the file is complete before the next call
  // opens it.
  const auto write = [&](bool append, const String& text) {
    StreamWriter sw(path, append);
    sw.WriteLine(text);
  };
  // The second call replaces "old" and the third appends, leaving two lines. The accented letter
  // must be the single byte E9, where UTF-8 would give two.
  write(false, u"old");
  write(false, u"caf\u00e9");
  write(true, u"more");
  Sys::TMemoryStream m;
  m.LoadFromFile(path);
  EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), static_cast<std::size_t>(m.Size())),
            "caf\xE9\r\nmore\r\n");
  {
    // Appending to a file that does not exist creates it. Write adds no line end, so a size of 1
    // also shows that no byte order mark was put in front.
    StreamWriter fresh(folder.File("new.xml"), true);
    fresh.Write(u"x");
  }
  m.LoadFromFile(folder.File("new.xml"));
  EXPECT_EQ(m.Size(), 1);
}
