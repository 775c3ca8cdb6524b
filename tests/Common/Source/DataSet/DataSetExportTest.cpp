// The data set's XML and JSON exports: the exact documents of a small data
// set, the golden documents of a fixture with every supported store type
// (tests/Common/Source/ExportGolden; FERRIN_UPDATE_EXPECTED=<folder> writes
// them there instead, to be reviewed), libxml2 and nlohmann-json reading back
// every value, aliases, nulls, Unicode and characters that need escaping, and
// the failures that must leave the data set as it was.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Data.DB.Fields.h"
#include "Ferrin.Common.DataSet.h"
#include "Ferrin.Common.VexXml.h"
#include "Sys.Streams.h"
#include "Sys.Variants.h"
#include "Sys.XmlDoc.h"
#include "Sys.DateUtils.h"
#include "Sys.Format.h"
#include "TestSupport.h"
#include "DataSetTestStore.h"
#include "VexMemDataTestStore.h"

using namespace Ferrin;
using TestSupport::TTestField;

namespace {

using TExportStore = TestSupport::TFilledStore;

using Values = std::vector<std::pair<const char16_t*, Sys::Variant>>;

// Shared fixture for the tests below. Make builds a data set over an in-memory test store, Xml and
// Json run the exports of its DataSetService into a memory stream and hand back the bytes, and
// Made remembers what TearDown has to free. The helpers return plain byte strings so that a test
// can compare line breaks and indentation exactly.
class DataSetExportTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A test keeps the raw pointers from Make and must not free them itself. GoogleTest runs
    // TearDown after a failed ASSERT too, so an early return does not leave data sets behind.
    for (TFRMemDataSet* ds : Made) ds->Free();
  }
  // A data set over FieldList holding one record per entry of Rows (a
  // field left out of an entry is null).
  TFRMemDataSet* Make(std::vector<TTestField> FieldList, std::vector<Values> Rows) {
    auto* store = Sys::Make<TExportStore>();
    store->FieldList = std::move(FieldList);
    // The store is told the record count here, and Fill below is given the index of the record to
    // write. Both come from the same vector, so the index stays within it.
    store->Rows = static_cast<int>(Rows.size());
    // Rows is captured by value because the function object stays in the store after Make has
    // returned, when the parameter no longer exists. A field missing from an entry is not written
    // at all, which is how the tests make a null.
    store->Fill = [Rows](TData* s, void* buf, int i) {
      for (const auto& [name, value] : Rows[static_cast<std::size_t>(i)])
        s->PutFieldAsVariant(s->FieldByName(name), buf, value);
    };
    auto* ds = Sys::Make<TFRMemDataSet>();
    // The name shows up in expected error texts such as "Mem: Data type is not supported", so
    // changing it breaks the failure test.
    ds->SetName(u"Mem");
    ds->SetRecordSet(store);
    Made.push_back(ds);
    return ds;
  }
  static std::string Xml(TFRMemDataSet* ds, TXmlIndentFormat format = TXmlIndentFormat::ifSpace) {
    Sys::TMemoryStream stream;
    ds->DataSetService()->SaveToXML(&stream, format);
    // The stream's memory is not a terminated C string, so its size sets the length of the result.
    return std::string(static_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
  }
  static std::string Json(TFRMemDataSet* ds, TJsonOptions options = TJsonOptions()) {
    Sys::TMemoryStream stream;
    // Eight bytes are already in the stream, and its position is behind them, when the export
    // begins. The expected documents do not contain them, so the JSON export has to replace the
    // old content rather than append to it.
    stream.Write("old text", 8);
    ds->DataSetService()->SaveToJSON(&stream, options);
    return std::string(static_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
  }
  std::vector<TFRMemDataSet*> Made;
};

using XmlDoc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// Gives a null pointer when the text is not well formed, so callers assert the result before using
// it. The options forbid network access and keep libxml2 from printing its own messages; the test
// prints the text instead.
XmlDoc Parse(const std::string& text) {
  return XmlDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
                &xmlFreeDoc);
}

// The elements named Name anywhere under node, in document order.
void Collect(xmlNode* node, const char* name, std::vector<xmlNode*>& out) {
  // Walks node and its following siblings, and goes into the children of each element before
  // moving on, which yields document order. A null node, such as the children of an empty element,
  // ends the walk at once.
  for (xmlNode* n = node; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    // libxml2 keeps the namespace prefix apart from the name, so "row" finds the z:row elements
    // and "AttributeType" the s:AttributeType ones.
    if (std::string(reinterpret_cast<const char*>(n->name)) == name) out.push_back(n);
    Collect(n->children, name, out);
  }
}

// Attribute name (its local name) to value, of one element.
std::vector<std::pair<std::string, std::string>> Attributes(xmlNode* node) {
  // A vector rather than a map, so comparing two results also checks the order in which the
  // attributes were written. Namespace declarations are not among an element's properties in
  // libxml2 and do not appear here.
  std::vector<std::pair<std::string, std::string>> out;
  for (xmlAttr* a = node->properties; a; a = a->next) {
    // The last argument asks for entity references to be replaced by their text. The result is
    // null for an attribute with an empty value, which the line below turns into an empty string.
    xmlChar* v = xmlNodeListGetString(node->doc, a->children, 1);
    // A namespaced attribute is reported with its prefix, for example "rs:name", which keeps it
    // apart from the plain "name" on the same element.
    std::string prefix = a->ns && a->ns->prefix ? reinterpret_cast<const char*>(a->ns->prefix) + std::string(":") : "";
    out.emplace_back(prefix + reinterpret_cast<const char*>(a->name), v ? reinterpret_cast<const char*>(v) : "");
    // The string is a copy that belongs to the caller and has to go back through libxml2's own
    // free function.
    xmlFree(v);
  }
  return out;
}

TEST_F(DataSetExportTest, WritesTheExactDocumentInEachIndentFormat) {
  TFRMemDataSet* ds = Make({{u"ID", sdtInteger}, {u"First Name", sdtString, 20}},
                           {{{u"ID", 1}, {u"First Name", Sys::String(u"Ann")}}, {{u"ID", 2}}});
  // "First Name" has a space and cannot be an XML attribute name, so it is exported as c1 and its
  // real name moves to rs:name. ID is usable as it stands and gets no rs:name.
  const std::string schemaFields =
      "<s:AttributeType name='ID' rs:number='1' rs:nullable='true' rs:writeunknown='true'>\r\n"
      "@@@@<s:datatype dt:type='int' dt:maxLength='4' rs:precision='10' />\r\n"
      "@@@</s:AttributeType>\r\n"
      "@@@<s:AttributeType name='c1' rs:name='First Name' rs:number='2' rs:nullable='true' "
      "rs:writeunknown='true'>\r\n"
      "@@@@<s:datatype dt:type='string' dt:maxLength='20' rs:dbtype='str' />\r\n"
      "@@@</s:AttributeType>\r\n";
  // One template serves all three formats, with markers where the indentation differs. The line
  // ends are part of the expectation: schema lines end in CR LF, while the lines from the schema's
  // end tag to the last row end in a lone CR.
  const std::string layout =
      "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
      "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>\r\n"
      "@<s:Schema id='RowsetSchema'>\r\n"
      "@@<s:ElementType name='row' content='eltOnly' rs:updatable='true'>\r\n"
      "@@@" + schemaFields +
      "@@@<s:extends type='rs:rowbase' />\r\n"
      "@@</s:ElementType>\r\n"
      "@</s:Schema>\r"
      "D<rs:data>\r"
      "R<z:row ID='1' c1='Ann' />\r"
      "R<z:row ID='2' />\r"
      "D</rs:data>\r\n"
      "</xml>";
  // Level is one indent step in the schema. Data and Row are spelled out separately because the
  // data section does not follow from Level in each format.
  struct Case {
    TXmlIndentFormat Format;
    std::string Level, Data, Row;
  };
  // With spaces the data section is indented by two and a row by four. With tabs the data section
  // has no indent and a row has one tab, although the schema above it is indented from its first
  // level.
  for (const Case& c : {Case{TXmlIndentFormat::ifSpace, "  ", "  ", "    "},
                        Case{TXmlIndentFormat::ifTabulation, "\t", "", "\t"},
                        Case{TXmlIndentFormat::ifNone, "", "", ""}}) {
    SCOPED_TRACE(static_cast<int>(c.Format));
    std::string expected;
    // Expands the template one character at a time. With ifSpace, "@@@<s:extends" becomes six
    // spaces and the tag, and "R<z:row" after a CR becomes four spaces and the tag. Letters D and
    // R elsewhere, as in "RowsetSchema", are copied because they do not start a line.
    for (std::size_t i = 0; i < layout.size(); ++i) {
      const char ch = layout[i];
      // "@" is one indent level; "D" and "R" the data section's and a row's
      // indent, only at the start of a line.
      const bool lineStart = i > 0 && (layout[i - 1] == '\n' || layout[i - 1] == '\r');
      if (ch == '@') expected += c.Level;
      else if (ch == 'D' && lineStart) expected += c.Data;
      else if (ch == 'R' && lineStart) expected += c.Row;
      else expected += ch;
    }
    EXPECT_EQ(Xml(ds, c.Format), expected);
  }
  // The data set was closed at the start. Each export opened it to read the records and has to
  // close it again.
  EXPECT_FALSE(ds->Active());
}

TEST_F(DataSetExportTest, LibxmlReadsBackEveryValueAliasAndEscapedText) {
  // Holds each kind of character that XML markup would misread, along with CR, LF and tab. A
  // parser turns a literal line break or tab inside an attribute value into a space, so these come
  // back intact only if they were written as character references.
  const Sys::String tricky = Sys::Utf8ToString("It's <b> & \"q\"\r\nline\ttab Größe ✓");
  // The first record gives a value to all 24 fields and the second to B alone, so one document
  // shows both the text of each type and what happens to nulls. The last few names test aliases:
  // c1 is a real field name that an invented alias must not reuse.
  TFRMemDataSet* ds = Make(
      {{u"S", sdtString, 40},      {u"W", sdtWideString, 60}, {u"I8", sdtShortInt},   {u"I16", sdtSmallInt},
       {u"I32", sdtInteger},       {u"I64", sdtInt64},        {u"U8", sdtByte},       {u"U16", sdtWord},
       {u"U32", sdtLongWord},      {u"U64", sdtUInt64},       {u"F64", sdtFloat},     {u"Cur", sdtCurrency},
       {u"D", sdtDate},            {u"T", sdtTime},           {u"DT", sdtDateTime},   {u"B", sdtBoolean},
       {u"By", sdtBytes, 3},       {u"VB", sdtVarBytes, 8},   {u"Blob", sdtBlob},     {u"Memo", sdtWideMemo},
       {u"c1", sdtInteger},        {u"A B", sdtInteger},      {u"xmlns", sdtInteger}, {u"G", sdtGuid, 38}},
      {{{u"S", Sys::String(u"plain")},
        {u"W", tricky},
        {u"I8", -5},
        {u"I16", 300},
        {u"I32", 70000},
        {u"I64", int64_t(-9000000000)},
        {u"U8", 200},
        {u"U16", 60000},
        {u"U32", int64_t(4000000000)},
        {u"U64", int64_t(9000000000)},
        {u"F64", 2.5},
        {u"Cur", 12.25},
        {u"D", Sys::TDateTime(-657434.0 + 1.0)},  // 2 January 0100
        {u"T", Sys::TDateTime(9.0 / 24 + 5.0 / 1440 + 3.25 / 86400)},
        {u"DT", Sys::TDateTime(45358.0 + 9.0 / 24 + 5.0 / 1440 + 3.25 / 86400)},  // 7 March 2024 09:05:03.250
        {u"B", true},
        {u"By", Sys::VarByteArrayOf(Sys::TBytes{0x0A, 0xFF, 0x10})},
        {u"VB", Sys::VarByteArrayOf(Sys::TBytes{0xAB})},
        {u"Blob", Sys::String(u"hi")},
        {u"Memo", tricky},
        {u"c1", 7},
        {u"A B", 8},
        {u"xmlns", 9},
        {u"G", Sys::String(u"{00000000-0000-0000-0000-000000000001}")}},
       {{u"B", false}}});
  ds->Open();
  // Moves off the first record, so that an export which merely rewinds the data set is noticed.
  ds->Next();
  const std::string text = Xml(ds);
  EXPECT_EQ(ds->RecNo(), 2) << "the export returns to the record it started on";
  XmlDoc doc = Parse(text);
  ASSERT_TRUE(doc) << text;
  std::vector<xmlNode*> rows, types;
  Collect(xmlDocGetRootElement(doc.get()), "row", rows);
  Collect(xmlDocGetRootElement(doc.get()), "AttributeType", types);
  ASSERT_EQ(rows.size(), 2u);
  // One AttributeType per field, in field order. The indexes used below rely on that: 20 is c1, 21
  // is "A B" and 22 is xmlns.
  ASSERT_EQ(types.size(), 24u);
  // The field named c1 keeps its name; "A B" skips to c2, xmlns gets c3.
  using Attrs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Attributes(types[20])[0], (std::pair<std::string, std::string>{"name", "c1"}));
  EXPECT_EQ(Attributes(types[21])[0], (std::pair<std::string, std::string>{"name", "c2"}));
  EXPECT_EQ(Attributes(types[21])[1], (std::pair<std::string, std::string>{"rs:name", "A B"}));
  EXPECT_EQ(Attributes(types[22])[0], (std::pair<std::string, std::string>{"name", "c3"}));
  const std::string trickyUtf8 = tricky.ToUtf8();
  // Attributes are expected in field order under their aliases. Times lose their fraction, so
  // 09:05:03.250 reads 09:05:03; bytes become upper-case hex, so the blob "hi" is 6869; booleans
  // are True and False.
  const Attrs expected = {{"S", "plain"},
                          {"W", trickyUtf8},
                          {"I8", "-5"},
                          {"I16", "300"},
                          {"I32", "70000"},
                          {"I64", "-9000000000"},
                          {"U8", "200"},
                          {"U16", "60000"},
                          {"U32", "4000000000"},
                          {"U64", "9000000000"},
                          {"F64", "2.5"},
                          {"Cur", "12.25"},
                          {"D", "0100-01-02"},
                          {"T", "09:05:03"},
                          {"DT", "2024-03-07T09:05:03"},
                          {"B", "True"},
                          {"By", "0AFF10"},
                          {"VB", "AB"},
                          {"Blob", "6869"},
                          {"Memo", trickyUtf8},
                          {"c1", "7"},
                          {"c2", "8"},
                          {"c3", "9"},
                          {"G", "{00000000-0000-0000-0000-000000000001}"}};
  EXPECT_EQ(Attributes(rows[0]), expected);
  // A null field leaves no attribute behind. False is a value and is written, so it can be told
  // apart from null.
  EXPECT_EQ(Attributes(rows[1]), (Attrs{{"B", "False"}}));
  // The raw text carries the references, never a literal line break.
  EXPECT_NE(text.find("It&#x27;s &#x3c;b&#x3e; &#x26; &#x22;q&#x22;&#xd;&#xa;line&#x9;tab"), std::string::npos);
  // The platform's document reads it too.
  Sys::Ref<Sys::IXMLDocument> xml = Sys::LoadXMLData(Sys::Utf8ToString(text));
  EXPECT_EQ(xml->DocumentElementName(), u"xml");
}

TEST_F(DataSetExportTest, AFailedExportRestoresTheDataSetAndItsControls) {
  // U+0001 is not allowed in XML 1.0, even as a character reference. It sits in the second record,
  // so the export fails after it has already moved past the first one and has a position to
  // restore.
  TFRMemDataSet* bad = Make({{u"S", sdtWideString, 10}}, {{{u"S", Sys::String(u"ok")}}, {{u"S", Sys::String(u"a\x01")}}});
  // Has no records, so the error has to come from describing the field's type and not from a
  // value.
  TFRMemDataSet* odd = Make({{u"TSO", sdtSQLTimeStampOffset}}, {});
  TFRMemDataSet* unavailable = Make({{u"S", sdtWideString, 10}}, {});
  // RecordSet returns the store that Make attached, which makes the cast valid. The flag makes
  // opening fail, so this case covers an export that does not get as far as reading records.
  static_cast<TExportStore*>(unavailable->RecordSet())->FailOpen = true;
  struct Case {
    TFRMemDataSet* DataSet;
    bool Open;
    std::string Message;
  };
  // The same data set is tried closed and then open, because the state to be restored differs:
  // closed again in one case, open on the original record in the other.
  for (const Case& c : {Case{bad, false, "Invalid XML character U+0001"}, Case{bad, true, "Invalid XML character U+0001"},
                        Case{odd, false, "Mem: Data type is not supported"},
                        Case{unavailable, false, "source unavailable"}}) {
    SCOPED_TRACE(c.Message + (c.Open ? " (open)" : " (closed)"));
    if (c.Open) c.DataSet->Open();
    // Stays in place if nothing is thrown, so a missing error shows up as a readable mismatch with
    // the expected message.
    std::string message = "(no error)";
    try {
      Xml(c.DataSet);
    } catch (const Sys::Exception& e) {
      message = e.Message().ToUtf8();
    }
    EXPECT_EQ(message, c.Message);
    EXPECT_EQ(c.DataSet->Active(), c.Open);
    // Controls left disabled by a failed export would stop following the data set, so the
    // disabling has to be undone on the error path as well.
    EXPECT_FALSE(c.DataSet->ControlsDisabled());
    if (c.Open) {
      // Opening puts the data set on record 1 and the failure happens on record 2, so the export
      // must have gone back.
      EXPECT_EQ(c.DataSet->RecNo(), 1);
    }
    // Brings the data set back to the closed state for the next case, which may use the same one.
    c.DataSet->Close();
  }
  // The JSON metadata fails the same way; without it the field's values are
  // quoted text.
  std::string message = "(no error)";
  try {
    // The default options include the metadata, and that part needs a name for the field's type,
    // which an unsupported type does not have.
    Json(odd);
  } catch (const Sys::Exception& e) {
    message = e.Message().ToUtf8();
  }
  EXPECT_EQ(message, "Mem: Data type is not supported");
  EXPECT_FALSE(odd->Active());
  EXPECT_FALSE(odd->ControlsDisabled());
  // joDataOnly leaves out the metadata, so the type is not looked up and the same data set exports
  // without an error. It has no records, hence the empty array.
  EXPECT_EQ(Json(odd, {TJsonOption::joDataOnly}), R"({"data":{"rows":[]}})");
}

TEST_F(DataSetExportTest, WritesTheJsonDocumentOfEachOption) {
  TFRMemDataSet* ds = Make({{u"ID", sdtInteger}, {u"First Name", sdtString, 20}},
                           {{{u"ID", 1}, {u"First Name", Sys::String(u"Ann")}}, {{u"ID", 2}}});
  // The metadata keeps the real name and adds the alias beside it, while the rows use the alias as
  // their key. The text ends in a comma because the data section follows it in the same object.
  const std::string meta =
      R"({"meta":{"fields":[{"name":"ID","type":"int","maxLength":4,"precision":10},)"
      R"({"name":"First Name","alias":"c1","type":"string","maxLength":20,"dbtype":"str"}]},)";
  struct Case {
    TJsonOptions Options;
    std::string Expected;
  };
  using O = TJsonOption;
  // By default a null is left out of its row object, and joIncludeNulls writes it as null. With
  // joDataAsArray there are no keys, so the null has to be written to keep each value in its
  // column: the second record is [2,null].
  for (const Case& c :
       {Case{{}, meta + R"("data":{"rows":[{"ID":1,"c1":"Ann"},{"ID":2}]}})"},
        Case{{O::joDataOnly}, R"({"data":{"rows":[{"ID":1,"c1":"Ann"},{"ID":2}]}})"},
        Case{{O::joDataOnly, O::joIncludeNulls}, R"({"data":{"rows":[{"ID":1,"c1":"Ann"},{"ID":2,"c1":null}]}})"},
        Case{{O::joDataOnly, O::joDataAsArray}, R"({"data":{"rows":[[1,"Ann"],[2,null]]}})"}}) {
    SCOPED_TRACE(c.Expected);
    EXPECT_EQ(Json(ds, c.Options), c.Expected);
  }
  // No records must still give a rows array, so that a reader can loop over it without a special
  // case.
  TFRMemDataSet* empty = Make({{u"ID", sdtInteger}}, {});
  EXPECT_EQ(Json(empty, {TJsonOption::joDataOnly}), R"({"data":{"rows":[]}})");
}

TEST_F(DataSetExportTest, NlohmannReadsBackEveryJsonValue) {
  // Compared with the XML test's text this one adds a backslash, which JSON has to escape.
  const Sys::String tricky = Sys::Utf8ToString("It's <b> & \"q\"\\\r\nline\ttab Größe ✓");
  // Infinity and NaN have no JSON number form, so the export writes null for them even though the
  // fields are not null.
  TFRMemDataSet* ds = Make({{u"W", sdtWideString, 60},
                            {u"I64", sdtInt64},
                            {u"F64", sdtFloat},
                            {u"Inf", sdtFloat},
                            {u"NaN", sdtFloat},
                            {u"DT", sdtDateTime},
                            {u"B", sdtBoolean},
                            {u"By", sdtBytes, 2},
                            {u"A B", sdtInteger}},
                           {{{u"W", tricky},
                             {u"I64", int64_t(-9000000000)},
                             {u"F64", -0.125},
                             {u"Inf", std::numeric_limits<double>::infinity()},
                             {u"NaN", std::nan("")},
                             {u"DT", Sys::TDateTime(45358.0 + 0.5)},
                             {u"B", false},
                             {u"By", Sys::VarByteArrayOf(Sys::TBytes{0x01, 0xEF})},
                             {u"A B", 3}}});
  const std::string text = Json(ds);
  // parse throws on malformed text, which fails the test before any value is looked at.
  const nlohmann::json doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["meta"]["fields"].size(), 9u);
  // Field 8 is "A B". No field here is called c1, so the alias is free and also serves as the key
  // in the row.
  EXPECT_EQ(doc["meta"]["fields"][8]["alias"], "c1");
  const nlohmann::json& row = doc["data"]["rows"][0];
  EXPECT_EQ(row["W"], tricky.ToUtf8());
  EXPECT_EQ(row["I64"], -9000000000LL);
  EXPECT_EQ(row["F64"], -0.125);
  EXPECT_TRUE(row["Inf"].is_null());
  EXPECT_TRUE(row["NaN"].is_null());
  // 45358 is 7 March 2024 and the added 0.5 is half a day, hence noon.
  EXPECT_EQ(row["DT"], "2024-03-07T12:00:00");
  EXPECT_EQ(row["B"], false);
  EXPECT_EQ(row["By"], "01EF");
  EXPECT_EQ(row["c1"], 3);
}

TEST_F(DataSetExportTest, NumberRangesHoldUpToTheLongestLengths) {
  struct Case {
    StoreDataType Type;
    uint16_t Length, Scale;
    double Max;
  };
  // The expected maximum is the largest number with Length digits, capped at the type's own limit.
  // Length 4 gives 9999; length 10 would give 9999999999, so 2147483647 applies. With a scale,
  // length 5 and scale 2 leave three digits before the point: 999.99. In the last case 10 to the
  // 15th in single precision is 999999986991104, less 1.
  const std::vector<Case> cases = {{sdtInteger, 4, 0, 9999.0},
                                   {sdtInteger, 9, 0, 999999999.0},
                                   {sdtInteger, 10, 0, 2147483647.0},
                                   {sdtInteger, 30, 0, 2147483647.0},
                                   {sdtInt64, 18, 0, 999999999999999999.0},
                                   {sdtInt64, 19, 0, 9223372036854775807.0},
                                   {sdtInt64, 60, 0, 9223372036854775807.0},
                                   {sdtFloat, 5, 2, 999.99},
                                   // The power is taken in single precision, as the range always was.
                                   {sdtFloat, 15, 0, 999999986991103.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Type) + " length " + std::to_string(c.Length));
    TFRMemDataSet* ds = Make({{u"N", c.Type, c.Length, c.Scale}}, {});
    ds->Open();
    // The range is applied through the field definition and then read back from the field object
    // of the open data set.
    ds->DataSetService()->ApplyNumberRange(ds->FieldDefs()->Find(u"N"));
    Data::TField* field = ds->FieldByName(u"N");
    // Float and integer fields keep their limits in different classes, so the field's actual class
    // decides which checks apply.
    if (auto* f = dynamic_cast<Data::TFloatField*>(field)) {
      // The tolerance is there for 999.99. Near 1e15 neighbouring doubles are 0.125 apart, so for
      // the last case it amounts to equality.
      EXPECT_NEAR(f->MaxValue(), c.Max, 1e-6);
      EXPECT_EQ(f->MinValue(), -f->MaxValue());
      EXPECT_EQ(f->Precision(), c.Length);
    } else {
      auto* i = dynamic_cast<Data::TIntegerField*>(field);
      // A field that is neither float nor integer ends the test here instead of dereferencing null
      // below.
      ASSERT_NE(i, nullptr);
      // The limit is compared as a double, the type of Max. Both sides are rounded alike, so
      // 999999999999999999 is compared as 1e18.
      EXPECT_EQ(static_cast<double>(i->MaxValue()), c.Max);
      // The range is symmetric, so the lower limit of a full 32-bit field is -2147483647 and not
      // -2147483648.
      EXPECT_EQ(i->MinValue(), -i->MaxValue());
    }
  }
}

// A field class of the user's over a default one, with its own texts.
class TTaggedIntegerField : public Data::TIntegerField {
  SYS_CLASS_FACTORY(TTaggedIntegerField, Data::TIntegerField)

 protected:
  // Puts a "1" in front of the number, so a stored 8 reads "18". The result still looks like a
  // number but cannot be mistaken for the stored value.
  Sys::String GetAsString() const override { return u"1" + Data::TIntegerField::GetAsString(); }
};

// A field of the user's class writes its own text; a field of the default
// class the stored value's.
TEST_F(DataSetExportTest, AFieldOfTheUsersClassWritesItsOwnText) {
  TFRMemDataSet* ds = Make({{u"A", sdtInteger}, {u"B", sdtInteger}}, {{{u"A", 7}, {u"B", 8}}});
  // Field A is of the default class and acts as the control: its text must remain the stored 7.
  Data::TField* a = Sys::Make<Data::TIntegerField>();
  Data::TField* b = Sys::Make<TTaggedIntegerField>();
  a->SetFieldName(u"A");
  b->SetFieldName(u"B");
  // Both fields are named and attached while the data set is still closed, so they are in place
  // when Open binds the fields.
  a->SetDataSet(ds);
  b->SetDataSet(ds);
  ds->Open();
  // B shows 18, which proves that the overridden text was asked for, and it is unquoted because
  // the field is still an integer.
  EXPECT_EQ(Json(ds, {TJsonOption::joDataOnly}), R"({"data":{"rows":[{"A":7,"B":18}]}})");
}

TEST_F(DataSetExportTest, TheDataSetWritesToStreamsAndReplacesFiles) {
  TFRMemDataSet* ds = Make({{u"ID", sdtInteger}}, {{{u"ID", 7}}});
  // The process id keeps test processes running at the same time from sharing a folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ferrin_export_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path xmlFile = dir / "ds.xml", jsonFile = dir / "ds.json";
  // Both files start out with 100000 bytes, far more than the exports write. A save that overwrote
  // without truncating would leave a tail of x characters and fail the comparisons.
  for (const auto& f : {xmlFile, jsonFile}) std::ofstream(f, std::ios::binary) << std::string(100000, 'x');
  ds->SaveToXML(Sys::Utf8ToString(xmlFile.string()), TXmlIndentFormat::ifNone);
  ds->SaveToJSON(Sys::Utf8ToString(jsonFile.string()), {TJsonOption::joDataOnly});
  Sys::TMemoryStream xml, json;
  // The stream overloads of the data set itself are called here, so the file's content can be
  // compared with the bytes of the same export.
  ds->SaveToXML(&xml, TXmlIndentFormat::ifNone);
  ds->SaveToJSON(&json, {TJsonOption::joDataOnly});
  auto bytes = [](Sys::TMemoryStream& s) {
    return std::string(static_cast<const char*>(s.Memory()), static_cast<std::size_t>(s.Size()));
  };
  std::ifstream xmlIn(xmlFile, std::ios::binary), jsonIn(jsonFile, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(xmlIn), {}), bytes(xml));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(jsonIn), {}), R"({"data":{"rows":[{"ID":7}]}})");
  EXPECT_EQ(bytes(json), R"({"data":{"rows":[{"ID":7}]}})");
  // The checks above are EXPECTs, which do not leave the test, so the folder is removed after a
  // mismatch too.
  std::filesystem::remove_all(dir);
}

// The value texts read from the store against the texts of the field
// objects (FloatToStr, DecodeDate, DecodeTime) for many values of each kind.
TEST_F(DataSetExportTest, ValueTextsFromTheStoreEqualTheFieldObjectsTexts) {
  std::vector<Values> rows;
  // A fixed seed gives the same kind of data on each run, so a failure can be repeated.
  uint64_t seed = 12345;
  auto next = [&seed] {
    // A linear congruential generator; the unsigned arithmetic wraps modulo 2 to the 64th by
    // design. Its low bits repeat with short periods, so the lowest 11 are dropped and 53 remain.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 11;
  };
  // Values where number formatting tends to go wrong: signed zero, very small and very large
  // magnitudes, decimals with no exact binary form such as 2.675, the smallest positive double,
  // and 2 to the 52nd plus 1.
  const std::vector<double> fixed = {0.0,   -0.0,  1e-4,    -1e-4,   0.00015, 1e-5,   99999999999.9999, 1e11,
                                     1e15,  1e16,  0.1,     0.3,     2.675,   1.005,  123456.789,       -1.0 / 3,
                                     1e300, 5e-324, 4503599627370497.0, 0.5};
  // The first 20 records take the fixed numbers. After that each index divisible by three gets a
  // random bit pattern, and the others get ordinary decimals.
  for (std::size_t i = 0; i < 3000; ++i) {
    double f;
    if (i < fixed.size()) {
      f = fixed[i];
    } else if (i % 3 == 0) {
      uint64_t bits = next();
      // One call supplies 53 bits. Shifting it up by 11 and mixing in a second call fills all 64,
      // so sign and exponent vary as well.
      bits = (bits << 11) ^ next();
      std::memcpy(&f, &bits, sizeof f);
      // A random pattern can be an infinity or NaN, which have no ordinary number text, so an
      // ordinary value takes its place.
      if (!std::isfinite(f)) f = 1.5;
    } else {
      static const double scales[] = {1, 10, 100, 1000, 10000, 100000};
      // A whole number from -1e12 to just under 1e12, divided by a power of ten up to 100000,
      // gives decimals with at most five places.
      f = static_cast<double>(static_cast<int64_t>(next() % 2000000000000ULL) - 1000000000000LL) /
          scales[next() % 6];
    }
    // Day numbers from 0001-01-01 to 9999-12-31, with times of day.
    const double dt = -693593.0 + static_cast<double>(next() % 3652059) + static_cast<double>(next() % 86400000) / 86400000;
    // D is the day number without its time. T is the size of the fraction without its sign,
    // because dates before 30 December 1899 have negative day numbers while the time of day still
    // counts forward.
    rows.push_back({{u"F", f}, {u"DT", Sys::TDateTime(dt)}, {u"D", Sys::TDateTime(std::trunc(dt))},
                    {u"T", Sys::TDateTime(std::fabs(dt - std::trunc(dt)))}, {u"I", static_cast<int32_t>(next())}});
  }
  TFRMemDataSet* ds =
      Make({{u"F", sdtFloat}, {u"DT", sdtDateTime}, {u"D", sdtDate}, {u"T", sdtTime}, {u"I", sdtInteger}}, rows);
  ds->Open();
  // Builds the expected text from the decoded parts. Years below 1000 are padded to four digits,
  // as in 0100-01-02.
  auto dateText = [](Sys::TDateTime v) {
    int y, m, d;
    Sys::DecodeDate(v, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return std::string(buf);
  };
  // The milliseconds are decoded but not printed, so 23:59:59.999 stays 23:59:59 and is not
  // rounded up into the next day.
  auto timeText = [](Sys::TDateTime v) {
    int h, mi, s, ms;
    Sys::DecodeTime(v, h, mi, s, ms);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, mi, s);
    return std::string(buf);
  };
  int checked = 0;
  for (ds->First(); !ds->Eof(); ds->Next()) {
    for (int i = 0; i < ds->Fields()->Count(); ++i) {
      Data::TField* f = ds->Fields()->Fields(i);
      Sys::String text;
      // Starts as true, so the check for false further down shows that the call set it.
      bool quote = true;
      ds->DataSetService()->FieldValueText(f, ds->GetFieldDesc(f), text, quote);
      std::string expected;
      // The cases follow the order of the fields given to Make: F, DT, D, T and I.
      switch (i) {
        case 0: expected = Sys::FloatToStr(f->AsFloat()).ToUtf8(); break;
        case 1: expected = dateText(f->AsDateTime()) + "T" + timeText(f->AsDateTime()); break;
        case 2: expected = dateText(f->AsDateTime()); break;
        case 3: expected = timeText(f->AsDateTime()); break;
        default: expected = f->AsString().ToUtf8();
      }
      // An ASSERT, so a formatting error stops at its first value instead of being reported for
      // thousands of records.
      ASSERT_EQ(text.ToUtf8(), expected) << f->FieldName().ToUtf8() << " " << f->AsFloat();
      EXPECT_FALSE(quote);
      ++checked;
    }
  }
  // Guards against a loop that ends early and so passes without having compared all 15000 values.
  EXPECT_EQ(checked, 3000 * 5);
}

// ------------------------------------------------------------ golden files

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps CR and LF as they are in the file. A file that cannot be opened reads as
  // empty text, so the comparison in Check fails instead of passing unnoticed.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every store type the exports write, names that need aliases, and three
// records: ordinary values with text that needs escaping, the ends of each
// range, and nulls.
class DataSetExportGoldenTest : public DataSetExportTest {
 protected:
  TFRMemDataSet* EveryType() {
    // The four escaped bytes are one character outside the 16-bit range, which takes two code
    // units in a UTF-16 string and must come out as a single character.
    const Sys::String tricky = Sys::Utf8ToString("It's <b> & \"q\"\r\nline\ttab Größe ✓ \xF0\x9F\x98\x80 \\ /");
    // One millisecond as a fraction of a day. 86399999 of them make 23:59:59.999, the last
    // millisecond of a day.
    const double ms = 1.0 / 86400000;
    // The order of these 36 fields fixes the columns of the golden documents and the key list in
    // the XML test, so a new field has to be added in all of them. In the second record the
    // smallest 32-bit number is written as -2147483647 - 1 because 2147483648 does not fit an int.
    // A DT of -1.75 is day -1 with a time of 0.75, hence 18:00 on 29 December.
    return Make({{u"S", sdtString, 30},        {u"HS", sdtHeapString, 30},     {u"W", sdtWideString, 80},
                 {u"HW", sdtHeapWideString, 80}, {u"I8", sdtShortInt},          {u"I16", sdtSmallInt},
                 {u"I32", sdtInteger},          {u"I64", sdtInt64},             {u"U8", sdtByte},
                 {u"U16", sdtWord},             {u"U32", sdtLongWord},          {u"U64", sdtUInt64},
                 {u"F32", sdtSingle},           {u"F64", sdtFloat},             {u"F64s", sdtFloat, 10, 3},
                 {u"F80", sdtExtended},         {u"Cur", sdtCurrency},          {u"BCD", sdtBCD},
                 {u"FMT", sdtFMTBCD, 18, 4},    {u"D", sdtDate},                {u"T", sdtTime},
                 {u"DT", sdtDateTime},          {u"TS", sdtSQLTimeStamp},       {u"B", sdtBoolean},
                 {u"By", sdtBytes, 3},          {u"VB", sdtVarBytes, 8},        {u"HVB", sdtHeapVarBytes, 8},
                 {u"Blob", sdtBlob},            {u"Memo", sdtMemo},             {u"WMemo", sdtWideMemo},
                 {u"V", sdtVariant},            {u"G", sdtGuid, 38},            {u"First Name", sdtInteger},
                 {u"c1", sdtInteger},           {u"xmlData", sdtInteger},       {u"Größe", sdtInteger}},
                {{{u"S", Sys::String(u"It's <b>")},
                  {u"HS", Sys::String(u"a\tb\r\nc")},
                  {u"W", tricky},
                  {u"HW", Sys::String(u"line1\nline2 'x'")},
                  {u"I8", 5},
                  {u"I16", 300},
                  {u"I32", 70000},
                  {u"I64", int64_t(9000000000)},
                  {u"U8", 200},
                  {u"U16", 60000},
                  {u"U32", int64_t(4000000000)},
                  {u"U64", int64_t(9000000000)},
                  {u"F32", 1.5},
                  {u"F64", 2.5},
                  {u"F64s", 3.14159},
                  {u"F80", 0.1},
                  {u"Cur", 12.25},
                  {u"BCD", 99.99},
                  {u"FMT", 123.4567},
                  {u"D", Sys::TDateTime(45358.0)},
                  {u"T", Sys::TDateTime(9.0 / 24 + 5.0 / 1440 + 3250 * ms)},
                  {u"DT", Sys::TDateTime(45358.0 + 9.0 / 24 + 5.0 / 1440 + 3250 * ms)},
                  {u"TS", Sys::TDateTime(45358.0 + 23.0 / 24 + 59.0 / 1440 + 59999 * ms)},
                  {u"B", true},
                  {u"By", Sys::VarByteArrayOf(Sys::TBytes{0x0A, 0xFF, 0x10})},
                  {u"VB", Sys::VarByteArrayOf(Sys::TBytes{0xAB, 0x00})},
                  {u"HVB", Sys::VarByteArrayOf(Sys::TBytes{0x7F})},
                  {u"Blob", Sys::String(u"hi")},
                  {u"Memo", Sys::String(u"memo 'x' <y>")},
                  {u"WMemo", tricky},
                  {u"V", Sys::String(u"var <&>")},
                  {u"G", Sys::String(u"{00000000-0000-0000-0000-000000000001}")},
                  {u"First Name", 1},
                  {u"c1", 2},
                  {u"xmlData", 3},
                  {u"Größe", 4}},
                 {{u"S", Sys::String(u"\"")},
                  {u"W", Sys::String(u"&amp;")},
                  {u"I8", -128},
                  {u"I16", -32768},
                  {u"I32", int32_t(-2147483647 - 1)},
                  {u"I64", std::numeric_limits<int64_t>::min()},
                  {u"U8", 255},
                  {u"U16", 65535},
                  {u"U32", int64_t(4294967295)},
                  {u"U64", std::numeric_limits<int64_t>::max()},
                  {u"F32", -0.1},
                  {u"F64", -1.0 / 3},
                  {u"F64s", -0.0005},
                  {u"F80", 1e300},
                  {u"Cur", -0.0001},
                  {u"BCD", -922337203685477.0},
                  {u"FMT", -0.5},
                  {u"D", Sys::TDateTime(-657434.0 + 1.0)},  // 2 January 0100
                  {u"T", Sys::TDateTime(86399999 * ms)},
                  {u"DT", Sys::TDateTime(-1.0 - 0.75)},  // 29 December 1899 18:00
                  {u"TS", Sys::TDateTime(2958465.0 + 86399999 * ms)},  // 31 December 9999
                  {u"B", false},
                  {u"c1", 0}},
                 {{u"F64", 1e-7}, {u"c1", -1}}});
  }
  static std::filesystem::path Golden(const std::string& name) {
    return std::filesystem::path(FERRIN_TEST_EXPORT_DIR) / name;
  }
  // The document against its golden file, or into the update folder.
  static void Check(const std::string& name, const std::string& text) {
    SCOPED_TRACE(name);
    // With the variable set, the document is written out and not compared. The calling test goes
    // on and still reads the document back. The folder has to exist already, since opening an
    // output file does not create it.
    if (const char* update = std::getenv("FERRIN_UPDATE_EXPECTED")) {
      std::ofstream(std::filesystem::path(update) / name, std::ios::binary) << text;
      return;
    }
    EXPECT_EQ(text, ReadFile(Golden(name)));
  }
  // The value texts of every record, field by field (FieldValueText for
  // XML, JsonFieldValueText for JSON), null where a value is null.
  static std::vector<std::vector<std::optional<std::string>>> ValueTexts(TFRMemDataSet* ds, bool json) {
    std::vector<std::vector<std::optional<std::string>>> out;
    ds->Open();
    for (ds->First(); !ds->Eof(); ds->Next()) {
      std::vector<std::optional<std::string>> row;
      for (int i = 0; i < ds->Fields()->Count(); ++i) {
        Data::TField* f = ds->Fields()->Fields(i);
        if (f->IsNull()) {
          // An empty entry holds the place of a null, so the index in a row remains the field's
          // index for the tests that use these texts.
          row.emplace_back();
          continue;
        }
        Sys::String text;
        // The flag is needed for the call but not kept: the callers compare values after parsing,
        // when quotes are gone.
        bool quote = false;
        if (json)
          ds->DataSetService()->JsonFieldValueText(f, ds->GetFieldDesc(f), text, quote);
        else
          ds->DataSetService()->FieldValueText(f, ds->GetFieldDesc(f), text, quote);
        row.emplace_back(text.ToUtf8());
      }
      out.push_back(std::move(row));
    }
    // Leaves the data set closed, so the exports that follow open it themselves.
    ds->Close();
    return out;
  }
};

TEST_F(DataSetExportGoldenTest, XmlOfEveryTypeMatchesItsGoldenFileAndReadsBack) {
  TFRMemDataSet* ds = EveryType();
  // The value texts are collected once and serve all three formats. They come from the same
  // formatting code as the export, so reading back checks escaping, aliases and nulls, while the
  // golden files pin the texts themselves.
  const auto texts = ValueTexts(ds, false);
  struct Case {
    TXmlIndentFormat Format;
    const char* File;
  };
  for (const Case& c : {Case{TXmlIndentFormat::ifSpace, "EveryType.Space.xml"},
                        Case{TXmlIndentFormat::ifTabulation, "EveryType.Tabulation.xml"},
                        Case{TXmlIndentFormat::ifNone, "EveryType.None.xml"}}) {
    const std::string text = Xml(ds, c.Format);
    Check(c.File, text);
    XmlDoc doc = Parse(text);
    // A mismatch in Check does not stop the test, but without a parsed document nothing below
    // could run.
    ASSERT_TRUE(doc) << c.File;
    std::vector<xmlNode*> rows;
    Collect(xmlDocGetRootElement(doc.get()), "row", rows);
    ASSERT_EQ(rows.size(), texts.size());
    // The attribute names in field order. Since a field is already called c1, "First Name" becomes
    // c2; xmlData and Größe, which also need aliases, become c3 and c4. The list needs one entry
    // per field because its index is also used on the value texts.
    const std::vector<std::string> keys = {"S",   "HS",  "W",    "HW",   "I8",   "I16", "I32", "I64",  "U8",
                                           "U16", "U32", "U64",  "F32",  "F64",  "F64s", "F80", "Cur", "BCD",
                                           "FMT", "D",   "T",    "DT",   "TS",   "B",   "By",  "VB",   "HVB",
                                           "Blob", "Memo", "WMemo", "V", "G",    "c2",  "c1",  "c3",   "c4"};
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::vector<std::pair<std::string, std::string>> expected;
      // A null has no entry in the expected list, so an attribute written for it would show up as
      // a mismatch.
      for (std::size_t i = 0; i < keys.size(); ++i)
        if (texts[r][i]) expected.emplace_back(keys[i], *texts[r][i]);
      SCOPED_TRACE(std::string(c.File) + " row " + std::to_string(r));
      EXPECT_EQ(Attributes(rows[r]), expected);
    }
  }
}

TEST_F(DataSetExportGoldenTest, JsonOfEveryOptionMatchesItsGoldenFileAndReadsBack) {
  TFRMemDataSet* ds = EveryType();
  // JSON has its own value texts, taken from JsonFieldValueText, because some types are written
  // differently than in XML.
  const auto texts = ValueTexts(ds, true);
  using O = TJsonOption;
  struct Case {
    TJsonOptions Options;
    const char* File;
  };
  // joIncludeNulls and joDataAsArray are used without joDataOnly here, so these documents carry
  // the metadata as well.
  for (const Case& c : {Case{{}, "EveryType.json"}, Case{{O::joDataOnly}, "EveryType.DataOnly.json"},
                        Case{{O::joIncludeNulls}, "EveryType.IncludeNulls.json"},
                        Case{{O::joDataAsArray}, "EveryType.DataAsArray.json"}}) {
    const std::string text = Json(ds, c.Options);
    Check(c.File, text);
    const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text);
    const nlohmann::ordered_json& rows = doc["data"]["rows"];
    ASSERT_EQ(rows.size(), texts.size()) << c.File;
    const bool asArray = c.Options.Contains(O::joDataAsArray);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      SCOPED_TRACE(std::string(c.File) + " row " + std::to_string(r));
      // In written order: an ordered reader keeps the keys as they came.
      std::vector<nlohmann::ordered_json> values(rows[r].begin(), rows[r].end());
      // Counts the values found in the document, while i counts fields. The two drift apart as
      // soon as a null is left out.
      std::size_t at = 0;
      for (std::size_t i = 0; i < texts[r].size(); ++i) {
        // A null is missing from the document unless joIncludeNulls asks for it or the array form
        // needs it to hold its column.
        const bool written = texts[r][i] || asArray || c.Options.Contains(O::joIncludeNulls);
        if (!written) continue;
        // Stops before reading past the end when the export wrote fewer values than expected.
        ASSERT_LT(at, values.size());
        const nlohmann::ordered_json& v = values[at++];
        if (!texts[r][i]) {
          EXPECT_TRUE(v.is_null()) << i;
        } else if (v.is_string()) {
          EXPECT_EQ(v.get<std::string>(), *texts[r][i]) << i;
        } else {
          // Numbers and literals: the text read back as JSON is the value.
          EXPECT_EQ(v, nlohmann::ordered_json::parse(*texts[r][i])) << i;
        }
      }
      // The opposite check: values left over here were written for fields that should have been
      // omitted.
      EXPECT_EQ(at, values.size());
    }
  }
}

}  // namespace
