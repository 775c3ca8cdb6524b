// JSON values and the text writer: the token table, escaping, the extended
// forms, sizes that equal the text written, and nlohmann-json reading back
// every text the tests write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "Ferrin.Common.VexJson.h"
#include "Sys.Classes.h"
#include "Sys.DateUtils.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.Streams.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using json = nlohmann::json;

namespace {

std::string Utf8(const Sys::TBytes& b) { return std::string(b.begin(), b.end()); }

TJSONOid Oid() {
  TJSONOid oid;
  // Gives 0A, 1A, 2A up to BA. The high digit changes from byte to byte and the low one is a
  // letter, so swapped digits, wrong order and lower-case hex would each show in the text.
  for (int i = 0; i < 12; ++i) oid.Bytes[i] = static_cast<uint8_t>(0x10 * i + 0x0A);
  return oid;
}

// A tree holding every kind of value once, with the text nlohmann-json
// must read it as.
struct TSampleTree {
  TDIDAREObject root{nullptr};

  TSampleTree() {
    root.Add<TDIDAREString>(u"str", String(u"a\"b\\c/d\r\n\t\x01\u00e9\U0001F600"));
    root.Add<TDIDAREString>(u"ansi", Sys::AnsiString("caf\xE9", 4, 1252));
    root.Add<TDIDARENumber>(u"int", u"-42", TDIDARETag::jtInt32);
    // The text is written as it stands, so the int32 tag doesn't cut a value beyond 32 bits.
    root.Add<TDIDARENumber>(u"big", u"3000000000", TDIDARETag::jtInt32);
    root.Add<TDIDARENumber>(u"dbl", u"2.5", TDIDARETag::jtDouble);
    root.Add<TDIDAREBoolean>(u"yes", true);
    root.Add<TDIDAREBoolean>(u"no", false);
    root.Add<TDIDAREMarker>(u"nothing", TDIDARETag::jtNull);
    root.Add<TDIDAREObjectId>(u"oid", Oid());
    root.Add<TDIDAREInt32>(u"i32", -7);
    // 2 to the power of 40 is 1099511627776, which the tree writes as a string inside $numberLong.
    root.Add<TDIDAREInt64>(u"i64", int64_t{1} << 40);
    root.Add<TDIDAREDateTime>(u"when", Sys::EncodeDate(2024, 2, 29) + Sys::EncodeTime(13, 4, 5, 678));
    root.Add<TDIDAREJavaCode>(u"code", u"f(\"x\")");
    auto* scoped = root.Add<TDIDAREJavaCode>(u"scoped", u"g()", true);
    scoped->Scope()->Add<TDIDAREInt32>(u"n", 1);
    root.Add<TDIDAREMarker>(u"undef", TDIDARETag::jtUndefined);
    root.Add<TDIDARERegex>(u"re", u"^a\\d+\"$", u"i");
    auto* ts = root.Add<TDIDARETimestamp>(u"ts");
    ts->SetTimestamp(new TDIDAREInt32(nullptr, 5));
    ts->SetIncrement(new TDIDAREInt32(nullptr, 1));
    // The bytes 00 01 02 encode to "AAEC" and the single FF to "/w==", so padding and a non-letter
    // both occur. The subtype 128 appears as a decimal string.
    root.Add<TDIDAREBinary>(u"bin", Sys::TBytes{0, 1, 2, 0xFF}, uint8_t{128});
    root.Add<TDIDAREDouble>(u"d", 0.1);
    // JSON has no text for NaN; null is written in its place.
    root.Add<TDIDAREDouble>(u"nan", std::numeric_limits<double>::quiet_NaN());
    root.Add<TDIDAREMarker>(u"min", TDIDARETag::jtMinKey);
    root.Add<TDIDAREMarker>(u"max", TDIDARETag::jtMaxKey);
    root.Add<TDIDAREDBPointer>(u"ptr", u"coll\"x", Oid());
    root.Add<TDIDAREDecimal128>(u"dec", String(u"1.5E+3"));
    auto* arr = root.Add<TDIDAREArray>(u"arr");
    arr->Add<TDIDAREInt32>(1);
    arr->Add<TDIDAREObject>()->Add<TDIDAREString>(u"k", u"v");
    // An empty array here and an empty object below cover containers without a separator or an
    // element.
    arr->Add<TDIDAREArray>();
    root.Add<TDIDAREObject>(u"empty");
    // A name needs the same escaping as a string value, and the escapes count towards the size.
    root.Add<TDIDAREString>(u"name \"with\" quotes\n", u"x");
  }

  // nlohmann-json keeps object members sorted by name, so comparing with this checks names and
  // values but not the order of the pairs.
  static json Expected() {
    return json::parse(R"json({
      "str": "a\"b\\c/d\r\n\t\u0001é😀", "ansi": "café", "int": -42, "big": 3000000000, "dbl": 2.5,
      "yes": true, "no": false, "nothing": null, "oid": {"$oid": "0A1A2A3A4A5A6A7A8A9AAABA"},
      "i32": -7, "i64": {"$numberLong": "1099511627776"}, "when": {"$date": "2024-02-29 13:04:05.678"},
      "code": {"$code": "f(\"x\")"}, "scoped": {"$code": "g()", "$scope": {"n": 1}},
      "undef": {"$undefined": true}, "re": {"$regex": "^a\\d+\"$", "$options": "i"},
      "ts": {"$timestamp": {"t": 5, "i": 1}}, "bin": {"$binary": "AAEC/w==", "$type": "128"},
      "d": 0.1, "nan": null, "min": {"$minkey": 1}, "max": {"$maxkey": 1},
      "ptr": {"$ref": "coll\"x", "$id": "0A1A2A3A4A5A6A7A8A9AAABA"},
      "dec": {"$numberDecimal": "1.5E+3"}, "arr": [1, {"k": "v"}, []], "empty": {},
      "name \"with\" quotes\n": "x"
    })json");
  }
};

// Every value's stored size against the length of its own text.
void ExpectSizesAreTextLengths(TDIDAREValue* v) {
  // Lets the walk pass on a child that isn't set, such as a scope, without each caller testing for
  // it.
  if (!v) return;
  // A pair's own size isn't compared with a text; its name and value are checked separately below.
  if (v->Tag() != TDIDARETag::jtPair) {
    // Sizes count UTF-8 bytes, not characters: "café" with its quotes is 7, not 6. The value is
    // written again on its own here, so an error inside a large tree is reported at the value that
    // causes it.
    EXPECT_EQ(v->Size(), static_cast<int32_t>(v->AsString().ToUtf8().size())) << v->AsString().ToUtf8();
  }
  if (auto* c = Sys::ClassAs<TDIDAREContainer>(v)) {
    for (int32_t i = 0; i < c->Count(); ++i) ExpectSizesAreTextLengths(c->Items(i));
  } else if (auto* p = Sys::ClassAs<TDIDAREPair>(v)) {
    ExpectSizesAreTextLengths(p->Name());
    ExpectSizesAreTextLengths(p->Value());
  } else if (auto* code = Sys::ClassAs<TDIDAREJavaCode>(v)) {
    ExpectSizesAreTextLengths(code->Scope());
  }
}

}  // namespace

TEST(JSONTextWriterTest, TokenTable) {
  struct Case {
    const char* what;
    std::function<void(TJSONTextWriter&)> write;
    const char* text;
    TDIDARETag last;
  };
  using T = TDIDARETag;
  // The last column is the token that the writer remembers. Single values leave jtString, extended
  // forms written by one call leave jtObjectEnd, and the forms built from several calls end with
  // their own tag. A separator looks at what came before: directly after an opening bracket it
  // writes nothing.
  const Case cases[] = {
      {"separator right after {",
       [](TJSONTextWriter& w) {
         w.WriteObjectBegin(0);
         w.WriteElementSeparator();
         w.WriteObjectEnd();
       },
       "{}", T::jtObjectEnd},
      {"trailing comma taken back by }",
       [](TJSONTextWriter& w) {
         w.WriteObjectBegin(0);
         w.WriteString(u"k", false, false);
         w.WriteValueSeparator();
         w.WriteInt32(1);
         w.WriteElementSeparator();
         // Repeated separators leave no comma behind once the object is closed. A caller can
         // therefore write one after each element without knowing which is the last.
         w.WriteElementSeparator();
         w.WriteObjectEnd();
       },
       "{\"k\":1}", T::jtObjectEnd},
      {"trailing comma kept by ]",
       [](TJSONTextWriter& w) {
         w.WriteArrayBegin(0);
         w.WriteElementSeparator();
         w.WriteNull();
         w.WriteElementSeparator();
         // Unlike the closing brace, the closing bracket doesn't remove the comma, so an array's
         // caller must not write a separator after the last element.
         w.WriteArrayEnd();
       },
       "[null,]", T::jtArrayEnd},
      {"quote", [](TJSONTextWriter& w) { w.WriteQuote(); }, "\"", T::jtString},
      {"booleans",
       [](TJSONTextWriter& w) {
         // Two values in a row run together: the writer adds no commas by itself, which is the
         // caller's task.
         w.WriteBoolean(true);
         w.WriteBoolean(false);
       },
       "truefalse", T::jtString},
      {"number text unchanged", [](TJSONTextWriter& w) { w.WriteNumber(u"-1.5e3", T::jtDouble); }, "-1.5e3",
       T::jtString},
      {"int64 extended", [](TJSONTextWriter& w) { w.WriteInt64(5, true); }, "{\"$numberLong\":\"5\"}", T::jtObjectEnd},
      {"int64 plain", [](TJSONTextWriter& w) { w.WriteInt64(-5, false); }, "-5", T::jtString},
      {"double", [](TJSONTextWriter& w) { w.WriteDouble(1.5); }, "1.5", T::jtString},
      {"infinity is null", [](TJSONTextWriter& w) { w.WriteDouble(std::numeric_limits<double>::infinity()); }, "null",
       T::jtString},
      {"object id", [](TJSONTextWriter& w) { w.WriteObjectId(Oid()); }, "{\"$oid\":\"0A1A2A3A4A5A6A7A8A9AAABA\"}",
       T::jtObjectEnd},
      {"oid alone", [](TJSONTextWriter& w) { w.WriteOid(TJSONOid{}); }, "\"000000000000000000000000\"", T::jtObjectId},
      {"date",
       [](TJSONTextWriter& w) { w.WriteDateTime(Sys::EncodeDate(1969, 12, 31) + Sys::EncodeTime(23, 59, 59, 5)); },
       "{\"$date\":\"1969-12-31 23:59:59.005\"}", T::jtObjectEnd},
      {"undefined", [](TJSONTextWriter& w) { w.WriteUndefined(); }, "{\"$undefined\":true}", T::jtObjectEnd},
      {"regex", [](TJSONTextWriter& w) { w.WriteRegex(u"a/\"", u"mx"); },
       "{\"$regex\":\"a\\/\\\"\",\"$options\":\"mx\"}", T::jtObjectEnd},
      {"binary",
       [](TJSONTextWriter& w) {
         // The type is written as a string, "0", although it is given as a number.
         w.WriteBinary(Sys::TBytes{'f', 'o', 'o'}, 0);
       },
       "{\"$binary\":\"Zm9v\",\"$type\":\"0\"}", T::jtObjectEnd},
      {"keys",
       [](TJSONTextWriter& w) {
         w.WriteMinKey();
         w.WriteMaxKey();
       },
       "{\"$minkey\":1}{\"$maxkey\":1}", T::jtObjectEnd},
      {"decimal", [](TJSONTextWriter& w) { w.WriteDecimal128(u"-0.001"); }, "{\"$numberDecimal\":\"-0.001\"}",
       T::jtObjectEnd},
      {"code with scope",
       [](TJSONTextWriter& w) {
         // The parts must be called in this order. The code text comes between WriteJavaCodeBegin
         // and WriteJavaScopeBegin, and the scope is an ordinary object between
         // WriteJavaScopeBegin and WriteJavaScopeEnd. The argument 99 leaves no trace in the text.
         w.WriteJavaBegin(99);
         w.WriteJavaCodeBegin();
         w.WriteString(u"c", true, true);
         w.WriteElementSeparator();
         w.WriteJavaScopeBegin();
         w.WriteObjectBegin(0);
         w.WriteObjectEnd();
         w.WriteJavaScopeEnd();
         w.WriteJavaCodeEnd();
       },
       "{\"$code\":\"c\",\"$scope\":{}}", T::jtJavaCode},
      {"database pointer",
       [](TJSONTextWriter& w) {
         // Built like the code above: the collection name, a separator, then the id as a bare
         // string from WriteOid. WriteObjectId would wrap it in an $oid object of its own.
         w.WriteDBPointerBegin();
         w.WriteString(u"n", true, true);
         w.WriteElementSeparator();
         w.WriteDBPointerIdBegin();
         w.WriteOid(TJSONOid{});
         w.WriteDBPointerEnd();
       },
       "{\"$ref\":\"n\",\"$id\":\"000000000000000000000000\"}", T::jtDBPointer},
      {"wide literal is neither quoted nor escaped", [](TJSONTextWriter& w) { w.WriteWideLiteral(u"a\"\u00e9"); },
       "a\"\xC3\xA9", T::jtString},
      {"hooks write nothing",
       [](TJSONTextWriter& w) {
         // The text writer accepts these calls without effect: no bytes, and the token stays
         // jtNone.
         w.WriteTag(nullptr);
         w.WriteElementIndex(3);
       },
       "", T::jtNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TJSONTextWriter w;
    c.write(w);
    EXPECT_EQ(Utf8(w.AsBytes()), c.text);
    EXPECT_EQ(w.TokenType(), c.last);
  }
}

TEST(JSONTextWriterTest, EscapingTable) {
  const std::pair<String, const char*> cases[] = {
      {u"a/b", "\"a\\/b\""},
      {u"\"\\", "\"\\\"\\\\\""},
      {u"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {String(u"\x01\x1f\x7f"), "\"\\u0001\\u001f\x7f\""},
      {u"\u00e9", "\"\xC3\xA9\""},
      {u"\U0001F600", "\"\xF0\x9F\x98\x80\""},
  };
  for (const auto& [text, written] : cases) {
    SCOPED_TRACE(written);
    TJSONTextWriter w;
    w.WriteString(text, true, true);
    EXPECT_EQ(Utf8(w.AsBytes()), written);
    EXPECT_EQ(json::parse(Utf8(w.AsBytes())).get<std::string>(), text.ToUtf8());
    TJSONTextWriter raw;
    // With the last argument false the quotes remain but the content isn't escaped. This output
    // isn't parsed, since a raw quote or control character inside it would be invalid JSON.
    raw.WriteString(text, true, false);
    EXPECT_EQ(Utf8(raw.AsBytes()), "\"" + text.ToUtf8() + "\"");
  }
}

TEST(JSONTextWriterTest, DoublesUseAPointInEveryLocale) {
  Sys::TFormatSettings fs = Sys::FormatSettings();
  // The two separators are exchanged, so a writer that follows the global settings would give
  // "1,5", which reads as two array elements.
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  Sys::TFormatSettingsOverride comma(fs);
  TJSONTextWriter w;
  w.WriteDouble(1.5);
  w.WriteElementSeparator();
  w.WriteDouble(-2.25e-7);
  EXPECT_EQ(w.AsText(), u"1.5,-2.25E-7");
}

// The writer formats doubles itself for speed; its text must stay the
// runtime's FloatToStr (with "." as separator) for every value.
TEST(JSONTextWriterTest, DoublesAreWrittenAsTheRuntimeFormatsThem) {
  // The fixed values sit where the format is delicate: both zeros, the range around 1e15 where
  // plain digits give way to an exponent, and the smallest normal and subnormal numbers.
  // 9.999999999999995e14 is 999999999999999.5, whose rounding can carry into a new digit.
  std::vector<double> values = {0.0,
                                -0.0,
                                1.5,
                                0.1,
                                1e15,
                                1e16,
                                123456789012345.0,
                                1234567890123456.0,
                                0.0001,
                                0.00001,
                                1e-5,
                                9.999999999999995e14,
                                0.99999999999999995,
                                1e308,
                                -2.2250738585072014e-308,
                                4.9e-324,
                                1.0 / 3.0,
                                2.0 / 3.0,
                                0.3,
                                5e-324,
                                100.0,
                                123.456,
                                -0.000123456789012345678};
  // The fixed seed gives the same values in each run, so a mismatch can be reproduced.
  std::mt19937_64 random(7);
  for (int i = 0; i < 5000; ++i) {
    const uint64_t bits = random();
    double v;
    // Random bits taken as a double spread over the whole exponent range. Infinities and NaN occur
    // among them and are left out, because the writer turns those into null and not into
    // FloatToStr's text.
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
    // The shift leaves 44 bits, at most 17592186044415, so these are amounts up to about 17.6
    // billion with three decimals, a kind that random bits hardly ever produce.
    values.push_back(static_cast<double>(static_cast<int64_t>(bits >> 20)) / 1000.0);
  }
  const Sys::TFormatSettings dot = Sys::TFormatSettings::Defaults();
  int mismatches = 0;
  TJSONTextWriter w;
  for (const double v : values) {
    w.Clear();
    w.WriteDouble(v);
    const String expected = Sys::FloatToStr(v, dot);
    // The count rises only for a mismatch, because the right side isn't evaluated otherwise. The
    // first five are printed, with hexfloat giving the exact value, and the total is checked after
    // the loop.
    if (w.AsText() != expected && ++mismatches <= 5) {
      ADD_FAILURE() << "value " << std::hexfloat << v << ": " << w.AsText() << " against " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(JSONTextWriterTest, ClearEmptiesTheStreamItWritesTo) {
  Sys::TMemoryStream mine;
  mine.WriteBuffer("old text", 8);
  {
    // The writer works directly on the caller's stream, so Clear has to remove the eight old bytes
    // as well.
    TJSONTextWriter w(&mine);
    w.Clear();
    w.WriteObjectBegin(0);
    w.WriteObjectEnd();
    EXPECT_EQ(w.AsText(), u"{}");
  }
  EXPECT_EQ(mine.Size(), 2);  // the caller's stream outlives the writer

  TJSONTextWriter none;
  none.SetStream(nullptr);
  const String failure = TestSupport::MessageOf<Sys::EAssertionFailed>([&] { none.Clear(); });
  // Pos returns 0 when the text isn't found. Just this part of the message is compared, so the
  // test doesn't depend on the line number that follows it.
  EXPECT_NE(Sys::Pos(u"(DIDare, line", failure), 0) << failure;
}

TEST(JSONSerializerTest, TreeTextReadsBackAndSizesAreTheTextLengths) {
  TSampleTree tree;
  const String text = tree.root.AsString();
  // Declared outside the macro, whose statement runs in a block of its own, so that the parsed
  // value is still there for the comparison.
  json parsed;
  ASSERT_NO_THROW(parsed = json::parse(text.ToUtf8())) << text.ToUtf8();
  EXPECT_EQ(parsed, TSampleTree::Expected());

  // The first pair is "str". Giving its value an actual name makes it the one entry that CalcSize
  // is expected to put into the field map.
  tree.root.Pairs(0)->Value()->SetActualName(u"str");
  Sys::TStringList fieldMap;
  // The size calculation has to predict the UTF-8 length exactly. It also comes before the walk
  // below, which compares the sizes stored in the values.
  EXPECT_EQ(TJSONTextWriter::CalcSize(&tree.root, &fieldMap), static_cast<int32_t>(text.ToUtf8().size()));
  ExpectSizesAreTextLengths(&tree.root);
  ASSERT_EQ(fieldMap.Count(), 1);
  EXPECT_EQ(fieldMap.Strings(0), u"str");
  // The map refers to the value in the tree itself, not to a copy, so the tree has to outlive any
  // use of the entry.
  EXPECT_EQ(fieldMap.Objects(0), tree.root.Pairs(0)->Value());

  Sys::TMemoryStream stream;
  stream.WriteBuffer("stale", 5);
  TJSONSerializer serializer;
  serializer.ToText(&tree.root, &stream);
  // The old five bytes must not count: ToText replaces what the stream held and doesn't append to
  // it.
  EXPECT_EQ(stream.Size(), static_cast<int64_t>(text.ToUtf8().size()));
}

TEST(JSONValueTest, ValuePtrCloneAndNames) {
  // The base class has no data of its own, so asking for a pointer to it or for a clone raises an
  // exception.
  TDIDAREValue plain(nullptr);
  EXPECT_EQ(TestSupport::MessageOf<Sys::Exception>([&] { plain.ValuePtr(); }), u"Cannot access ValuePtr");
  EXPECT_THROW(plain.Clone(nullptr, nullptr), Sys::EAbstractError);

  int data = 0;
  TDIDAREObject root(nullptr);
  root.SetData(&data);
  auto* ts = root.Add<TDIDARETimestamp>(u"ts");
  // A value added to a container reports the data pointer set on that container before.
  EXPECT_EQ(ts->Data(), &data);
  ts->SetTimestamp(new TDIDAREInt32(nullptr, 9));
  ts->SetIncrement(new TDIDAREInt32(nullptr, 2));
  EXPECT_EQ(ts->Timestamp()->Parent(), ts);
  ts->SetActualName(u"doc.ts");
  // Naming the timestamp also names its parts, by adding ".t" and ".i" to its own name.
  EXPECT_EQ(ts->Timestamp()->ActualName(), u"doc.ts.t");
  EXPECT_EQ(ts->Increment()->ActualName(), u"doc.ts.i");
  EXPECT_EQ(*static_cast<int32_t*>(ts->Increment()->ValuePtr()), 2);

  int other = 0;
  // Cloned without a parent, so nothing else owns the copy and the unique_ptr has to free it. The
  // second argument replaces the data pointer.
  std::unique_ptr<TDIDAREValue> clone(ts->Clone(nullptr, &other));
  auto* copy = Sys::ClassAs<TDIDARETimestamp>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Data(), &other);
  EXPECT_EQ(copy->Timestamp()->Value(), 9);
  EXPECT_EQ(copy->Increment()->ActualName(), u"doc.ts.i");
  EXPECT_EQ(copy->AsString(), u"{\"$timestamp\":{\"t\":9,\"i\":2}}");
  // Equality goes by the value: the two differ in their data pointer and in their parent and are
  // still equal.
  EXPECT_TRUE(copy->IsEqual(ts));

  TDIDARETimestamp unnamed(nullptr);
  unnamed.Copy(ts);
  // With an empty name the parts are called just "t" and "i", without a leading dot.
  unnamed.SetActualName(u"");
  EXPECT_EQ(unnamed.Timestamp()->ActualName(), u"t");
  // Copy demands a source of a matching class; a timestamp can't be copied into an integer.
  EXPECT_THROW(TDIDAREInt32(nullptr).Copy(ts), Sys::EAssertionFailed);
}
