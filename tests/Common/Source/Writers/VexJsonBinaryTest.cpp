// The BSON writer: libbson validates and reads back every document written,
// element by element, and converts the decimal texts for comparison.
#include <bson/bson.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Ferrin.Common.VexJson.h"
#include "Sys.DateUtils.h"
#include "Sys.Exceptions.h"
#include "Sys.Streams.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;

namespace {

// Copies the bytes out, because the stream and its memory end with this function.
std::vector<uint8_t> ToBson(TDIDAREValue* v) {
  Sys::TMemoryStream stream;
  TJSONSerializer serializer;
  serializer.ToBinary(v, &stream);
  const auto* p = static_cast<const uint8_t*>(stream.Memory());
  return std::vector<uint8_t>(p, p + stream.Size());
}

// libbson's reading of a document that it has validated; fails the test
// otherwise.
struct TBsonDoc {
  // bson_init_static doesn't copy, so doc points into this vector, which must stay alive and
  // unchanged as long as doc or an iterator over it is in use.
  std::vector<uint8_t> bytes;
  bson_t doc;
  bool ok = false;

  explicit TBsonDoc(std::vector<uint8_t> b) : bytes(std::move(b)) {
    // This checks the frame: the length at the front against the bytes given, and the closing
    // zero. The elements are checked by bson_validate below, which sets offset to the place of the
    // first error.
    ok = bson_init_static(&doc, bytes.data(), bytes.size());
    size_t offset = 0;
    EXPECT_TRUE(ok) << "libbson refuses the document's frame";
    if (ok) {
      EXPECT_TRUE(bson_validate(&doc, BSON_VALIDATE_NONE, &offset)) << "invalid at byte " << offset;
    }
  }
  // An iterator at key (dotted paths reach into documents and arrays).
  bson_iter_t At(const char* key) const {
    // The path is followed from the top of the document at each call, so the order of the lookups
    // doesn't matter. An array element is reached by its index, as in "array.11".
    bson_iter_t it, found;
    bson_iter_init(&it, &doc);
    EXPECT_TRUE(bson_iter_find_descendant(&it, key, &found)) << key;
    return found;
  }
};

TJSONOid Oid() {
  TJSONOid oid;
  // The bytes run from 1 to 12, so a reversed or shifted id differs from the expected one.
  for (int i = 0; i < 12; ++i) oid.Bytes[i] = static_cast<uint8_t>(i + 1);
  return oid;
}

}  // namespace

TEST(JSONBinaryWriterTest, EmptyObjectIsFiveBytes) {
  TDIDAREObject root(nullptr);
  // The four-byte length counts itself and the closing zero: 4 + 1 = 5.
  EXPECT_EQ(ToBson(&root), (std::vector<uint8_t>{5, 0, 0, 0, 0}));
}

TEST(JSONBinaryWriterTest, ArrayElementsAreNamedByIndex) {
  TDIDAREObject root(nullptr);
  auto* arr = root.Add<TDIDAREArray>(u"a");
  arr->Add<TDIDAREInt32>(7);
  arr->Add<TDIDAREInt32>(-1);
  // Each element takes 7 bytes: the type, a two-byte name and a four-byte value. The array is 4 +
  // 2 * 7 + 1 = 19 bytes, and the document 4 + 3 + 19 + 1 = 27, where the 3 are the type and name
  // of "a". Both lengths count themselves and the closing zero.
  const std::vector<uint8_t> expected = {27,   0,   0, 0,                       // document size
                                         4,    'a', 0, 19,   0,    0,    0,     // "a": array of 19 bytes
                                         0x10, '0', 0, 7,    0,    0,    0,     // "0": 7
                                         0x10, '1', 0, 0xFF, 0xFF, 0xFF, 0xFF,  // "1": -1
                                         0,    0};
  EXPECT_EQ(ToBson(&root), expected);
}

TEST(JSONBinaryWriterTest, LibbsonReadsBackEveryTag) {
  TDIDAREObject root(nullptr);
  root.Add<TDIDAREDouble>(u"double", 2.5);
  // Holds a character of two UTF-8 bytes and one outside the basic plane, which is a surrogate
  // pair in UTF-16 and four bytes in UTF-8. A length counted in UTF-16 units would be wrong here.
  root.Add<TDIDAREString>(u"string", String(u"h\u00e9llo \"w\"\U0001F600"));
  // The byte E9 is "é" in code page 1252 and has to arrive as the UTF-8 bytes C3 A9, one byte
  // longer than the source.
  root.Add<TDIDAREString>(u"ansi", Sys::AnsiString("caf\xE9", 4, 1252));
  auto* nested = root.Add<TDIDAREObject>(u"doc");
  nested->Add<TDIDAREInt32>(u"x", 1);
  nested->Add<TDIDAREObject>(u"deeper")->Add<TDIDAREString>(u"y", u"z");
  auto* arr = root.Add<TDIDAREArray>(u"array");
  // Twelve elements bring in the two-digit names "10" and "11", which lengthen the array by a byte
  // each.
  for (int i = 0; i < 12; ++i) arr->Add<TDIDAREInt32>(i);
  root.Add<TDIDAREBinary>(u"binary", Sys::TBytes{1, 2, 3}, uint8_t{0x80});
  root.Add<TDIDAREMarker>(u"undefined", TDIDARETag::jtUndefined);
  root.Add<TDIDAREObjectId>(u"oid", Oid());
  root.Add<TDIDAREBoolean>(u"true", true);
  root.Add<TDIDAREBoolean>(u"false", false);
  root.Add<TDIDAREDateTime>(u"date", Sys::EncodeDate(1970, 1, 1) + Sys::EncodeTime(0, 0, 1, 0));
  // One second before the epoch, so the stored milliseconds must be negative: -1000 against 1000
  // for "date".
  root.Add<TDIDAREDateTime>(u"before", Sys::EncodeDate(1969, 12, 31) + Sys::EncodeTime(23, 59, 59, 0));
  root.Add<TDIDAREMarker>(u"null", TDIDARETag::jtNull);
  root.Add<TDIDARERegex>(u"regex", u"^a.*\u00e9$", u"ix");
  root.Add<TDIDAREDBPointer>(u"ptr", u"coll", Oid());
  root.Add<TDIDAREJavaCode>(u"code", u"f()");
  // The third argument gives the code a scope object, which Scope() returns for filling. "code"
  // above goes without one and is written as the plain code type.
  auto* scoped = root.Add<TDIDAREJavaCode>(u"scoped", u"g(n)", true);
  scoped->Scope()->Add<TDIDAREInt32>(u"n", 3);
  // A nested array makes the scope's length depend on more than flat elements.
  scoped->Scope()->Add<TDIDAREArray>(u"list")->Add<TDIDAREString>(u"s");
  root.Add<TDIDAREInt32>(u"int32", INT32_MIN);
  auto* ts = root.Add<TDIDARETimestamp>(u"ts");
  // The two parts are created without a parent and handed over to ts; the test doesn't delete
  // them.
  ts->SetTimestamp(new TDIDAREInt32(nullptr, 100));
  ts->SetIncrement(new TDIDAREInt32(nullptr, 7));
  root.Add<TDIDAREInt64>(u"int64", INT64_MIN);
  root.Add<TDIDAREDecimal128>(u"dec", String(u"-0.001"));
  root.Add<TDIDAREMarker>(u"max", TDIDARETag::jtMaxKey);
  root.Add<TDIDAREMarker>(u"min", TDIDARETag::jtMinKey);
  // A number kept as text gets its BSON type from the tag and the value together. "-12" fits 32
  // bits and is written as int32. "3000000000" exceeds 2147483647 and becomes int64 despite its
  // tag. "12" tagged as int64 stays int64 though it would fit in 32 bits.
  root.Add<TDIDARENumber>(u"num32", u"-12", TDIDARETag::jtInt32);
  root.Add<TDIDARENumber>(u"num32big", u"3000000000", TDIDARETag::jtInt32);
  root.Add<TDIDARENumber>(u"num64", u"12", TDIDARETag::jtInt64);
  // The comma is taken as the decimal separator, so the value read back is -1.25.
  root.Add<TDIDARENumber>(u"numdbl", u"-1,25", TDIDARETag::jtDouble);

  const std::vector<uint8_t> bytes = ToBson(&root);
  // A BSON document starts with its own length, so the size calculated for the tree has to equal
  // the bytes that were written.
  EXPECT_EQ(root.Size(), static_cast<int32_t>(bytes.size()));
  TBsonDoc d(bytes);
  ASSERT_TRUE(d.ok);

  bson_iter_t it = d.At("double");
  EXPECT_EQ(bson_iter_double(&it), 2.5);
  uint32_t len = 0;
  it = d.At("string");
  EXPECT_EQ(std::string(bson_iter_utf8(&it, &len)), String(u"h\u00e9llo \"w\"\U0001F600").ToUtf8());
  it = d.At("ansi");
  EXPECT_STREQ(bson_iter_utf8(&it, &len), "caf\xC3\xA9");
  it = d.At("doc.x");
  EXPECT_EQ(bson_iter_int32(&it), 1);
  it = d.At("doc.deeper.y");
  EXPECT_STREQ(bson_iter_utf8(&it, &len), "z");
  it = d.At("array.11");
  EXPECT_EQ(bson_iter_int32(&it), 11);
  it = d.At("binary");
  bson_subtype_t subtype;
  const uint8_t* data = nullptr;
  // data points into the document's bytes and len gives its extent; nothing is copied.
  bson_iter_binary(&it, &subtype, &len, &data);
  EXPECT_EQ(subtype, 0x80);
  EXPECT_EQ(std::vector<uint8_t>(data, data + len), (std::vector<uint8_t>{1, 2, 3}));
  it = d.At("undefined");
  // Undefined, null and the two key markers have no payload, so their type is all there is to
  // compare.
  EXPECT_EQ(bson_iter_type(&it), BSON_TYPE_UNDEFINED);
  it = d.At("oid");
  EXPECT_EQ(std::memcmp(bson_iter_oid(&it)->bytes, Oid().Bytes, 12), 0);
  it = d.At("true");
  EXPECT_TRUE(bson_iter_bool(&it));
  it = d.At("false");
  EXPECT_FALSE(bson_iter_bool(&it));
  it = d.At("date");
  EXPECT_EQ(bson_iter_date_time(&it), 1000);
  it = d.At("before");
  EXPECT_EQ(bson_iter_date_time(&it), -1000);
  it = d.At("null");
  EXPECT_EQ(bson_iter_type(&it), BSON_TYPE_NULL);
  it = d.At("regex");
  const char* options = nullptr;
  EXPECT_STREQ(bson_iter_regex(&it, &options), "^a.*\xC3\xA9$");
  EXPECT_STREQ(options, "ix");
  it = d.At("ptr");
  const char* collection = nullptr;
  const bson_oid_t* oid = nullptr;
  bson_iter_dbpointer(&it, &len, &collection, &oid);
  EXPECT_STREQ(collection, "coll");
  EXPECT_EQ(std::memcmp(oid->bytes, Oid().Bytes, 12), 0);
  it = d.At("code");
  EXPECT_STREQ(bson_iter_code(&it, &len), "f()");
  it = d.At("scoped");
  uint32_t scopeLen = 0;
  const uint8_t* scopeData = nullptr;
  // The scope comes back as raw bytes with a length. It is a complete document with its own frame,
  // so it is opened as one below before "n" can be looked up.
  EXPECT_STREQ(bson_iter_codewscope(&it, &len, &scopeLen, &scopeData), "g(n)");
  bson_t scope;
  ASSERT_TRUE(bson_init_static(&scope, scopeData, scopeLen));
  bson_iter_t sit;
  ASSERT_TRUE(bson_iter_init_find(&sit, &scope, "n"));
  EXPECT_EQ(bson_iter_int32(&sit), 3);
  it = d.At("int32");
  EXPECT_EQ(bson_iter_int32(&it), INT32_MIN);
  it = d.At("ts");
  uint32_t t = 0, inc = 0;
  // BSON packs both parts into one 64-bit value. The different numbers 100 and 7 would reveal them
  // being swapped.
  bson_iter_timestamp(&it, &t, &inc);
  EXPECT_EQ(t, 100u);
  EXPECT_EQ(inc, 7u);
  it = d.At("int64");
  EXPECT_EQ(bson_iter_int64(&it), INT64_MIN);
  it = d.At("dec");
  bson_decimal128_t dec, expected;
  ASSERT_TRUE(bson_iter_decimal128(&it, &dec));
  // libbson converts the same text, and the two 64-bit halves are compared. That also fixes the
  // exponent: 1 with exponent -3, not an equal value in another form.
  bson_decimal128_from_string("-0.001", &expected);
  EXPECT_EQ(dec.high, expected.high);
  EXPECT_EQ(dec.low, expected.low);
  it = d.At("max");
  EXPECT_EQ(bson_iter_type(&it), BSON_TYPE_MAXKEY);
  it = d.At("min");
  EXPECT_EQ(bson_iter_type(&it), BSON_TYPE_MINKEY);
  it = d.At("num32");
  EXPECT_EQ(bson_iter_type(&it), BSON_TYPE_INT32);
  EXPECT_EQ(bson_iter_int32(&it), -12);
  it = d.At("num32big");
  EXPECT_EQ(bson_iter_type(&it), BSON_TYPE_INT64);
  EXPECT_EQ(bson_iter_int64(&it), 3000000000);
  it = d.At("num64");
  EXPECT_EQ(bson_iter_type(&it), BSON_TYPE_INT64);
  EXPECT_EQ(bson_iter_int64(&it), 12);
  it = d.At("numdbl");
  EXPECT_EQ(bson_iter_double(&it), -1.25);
}

TEST(JSONBinaryWriterTest, NumberThatIsNoIntegerRaisesTheConversionError) {
  TDIDAREObject root(nullptr);
  root.Add<TDIDARENumber>(u"n", u"12x", TDIDARETag::jtInt32);
  // The leading digits of "12x" aren't taken as 12; the message quotes the whole text.
  EXPECT_EQ(TestSupport::MessageOf<Sys::EConvertError>([&] { ToBson(&root); }), u"'12x' is not a valid integer value");
}

// A BSON name ends at its first zero byte, so a name holding U+0000 would
// cut the document: it is refused, naming the element by its path, before
// the stream is touched.
TEST(JSONBinaryWriterTest, ANameHoldingUPlus0000IsRefusedByItsPath) {
  // The explicit length 3 keeps the zero and the "b"; taken as a plain literal, the text would end
  // after the "a". The cases hold this string by reference, so it has to outlive them.
  const String bad(std::u16string_view(u"a\0b", 3));
  struct TCase {
    const char* What;
    std::function<void(TDIDAREObject&)> Build;
    const char16_t* Path;
  };
  // The expected path joins names and array indexes with dots and shows the zero character as a
  // backslash and a 0. In "list.0.a\0b" the 0 after "list" is the index of the nested object. A
  // scope's names follow the name of its code directly.
  const TCase cases[] = {
      {"a pair of the document", [&](TDIDAREObject& R) { R.Add<TDIDAREInt32>(bad, 1); }, u"a\\0b"},
      {"a pair of a nested document inside an array",
       [&](TDIDAREObject& R) {
         R.Add<TDIDAREInt32>(u"x", 1);
         R.Add<TDIDAREArray>(u"list")->Add<TDIDAREObject>()->Add<TDIDAREString>(bad, u"v");
       },
       u"list.0.a\\0b"},
      {"a pair of a code's scope",
       [&](TDIDAREObject& R) { R.Add<TDIDAREJavaCode>(u"f", u"g()", true)->Scope()->Add<TDIDAREInt32>(bad, 2); },
       u"f.a\\0b"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TDIDAREObject root(nullptr);
    c.Build(root);
    Sys::TMemoryStream stream;
    // Earlier content makes both a cleared stream and a partly written document visible after the
    // exception.
    stream.Write("kept", 4);
    TJSONSerializer serializer;
    EXPECT_EQ(TestSupport::MessageOf<Sys::EArgumentException>([&] { serializer.ToBinary(&root, &stream); }),
              String(u"The BSON element name \"") + c.Path + u"\" holds the character U+0000, which ends a name");
    EXPECT_EQ(std::string(static_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size())), "kept");
  }
}

// A regular expression's pattern and options are zero-terminated strings
// too: U+0000 in either is refused as in a name, before the stream is
// touched.
TEST(JSONBinaryWriterTest, ARegularExpressionHoldingUPlus0000IsRefusedByItsPath) {
  const String bad(std::u16string_view(u"a\0b", 3));
  struct TCase {
    const char* What;
    std::function<void(TDIDAREObject&)> Build;
    const char16_t* Message;
  };
  // The message names the part at fault, pattern or options, and then the element's path. The
  // element's own name is valid here, so nothing in the path needs escaping.
  const TCase cases[] = {
      {"the pattern", [&](TDIDAREObject& R) { R.Add<TDIDARERegex>(u"re", bad, u"i"); },
       u"The BSON regular expression pattern of \"re\" holds the character U+0000, which ends a pattern"},
      {"the options", [&](TDIDAREObject& R) { R.Add<TDIDARERegex>(u"re", u"^a", bad); },
       u"The BSON regular expression options of \"re\" hold the character U+0000, which ends the options"},
      {"the pattern of an array element in a nested document",
       [&](TDIDAREObject& R) {
         R.Add<TDIDAREInt32>(u"x", 1);
         TDIDAREArray* list = R.Add<TDIDAREObject>(u"doc")->Add<TDIDAREArray>(u"list");
         // The number in front puts the expression at index 1, so the path has to end in the real
         // index.
         list->Add<TDIDAREInt32>(2);
         list->Add<TDIDARERegex>(bad, u"");
       },
       u"The BSON regular expression pattern of \"doc.list.1\" holds the character U+0000, which ends a pattern"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TDIDAREObject root(nullptr);
    c.Build(root);
    Sys::TMemoryStream stream;
    stream.Write("kept", 4);
    TJSONSerializer serializer;
    // The check has to be complete before the first write, which is why "kept" must be all that
    // the stream holds afterwards.
    EXPECT_EQ(TestSupport::MessageOf<Sys::EArgumentException>([&] { serializer.ToBinary(&root, &stream); }),
              String(c.Message));
    EXPECT_EQ(std::string(static_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size())), "kept");
  }
}

TEST(Decimal128Test, TextsConvertAsLibbsonConvertsThem) {
  // A decimal128 holds 34 digits and exponents from -6176 to 6111. The texts probe those limits:
  // 35 digits ending in 0 against 35 ending in 5, and exponents one step outside the range, as in
  // "10E-6177", which equals 1E-6176. The rest are zeros with huge exponents, infinities and NaN
  // in mixed case, and malformed texts. libbson's answer is the expected one, so no bit patterns
  // are listed.
  const char* texts[] = {
      "0",
      "-0",
      "1",
      "-1",
      "1.5E+3",
      "-0.001",
      "0.000",
      "123456789012345678901234567890123.4",
      "1234567890123456789012345678901234",
      "9999999999999999999999999999999999",
      "1E+6111",
      "1E-6176",
      "1.000000000000000000000000000000000E+6144",
      "0E+9999",
      "0E-9999",
      "12345678901234567890123456789012340",
      "1E+6112",
      "1E-6177",
      "10E-6177",
      "12345678901234567890123456789012345",
      "Infinity",
      "-inf",
      "iNfInItY",
      "NaN",
      "-nan",
      "1.2.3",
      ".",
      "-.",
      "abc",
      "",
      "1e",
      "1e+",
      ".5",
      "5.",
      "+.5e-2",
      "00012.3400",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TDecimal128 ours;
    bson_decimal128_t theirs;
    const bool ok = TryTextToDecimal128(String::FromUtf8(text), ours);
    EXPECT_EQ(ok, bson_decimal128_from_string(text, &theirs));
    // Compared even when the conversion fails, so ours has to be set then too and must match what
    // libbson leaves behind.
    EXPECT_EQ(ours.High, theirs.high);
    EXPECT_EQ(ours.Low, theirs.low);

    // The written element carries the same 16 bytes (NaN for an invalid
    // text, as the size calculation counted).
    TDIDAREObject root(nullptr);
    root.Add<TDIDAREDecimal128>(u"d", String::FromUtf8(text));
    TBsonDoc d(ToBson(&root));
    bson_iter_t it = d.At("d");
    bson_decimal128_t written;
    ASSERT_TRUE(bson_iter_decimal128(&it, &written));
    EXPECT_EQ(written.high, theirs.high);
    EXPECT_EQ(written.low, theirs.low);
  }
}

TEST(Decimal128Test, TextAfterTheNumberIsIgnoredAndNoDigitIsLost) {
  // Each text is compared with the conversion of its plain form, not with libbson. The last pair
  // has 60 zeros after the point and then a 1, which is 1E-61; stopping at a fixed text length
  // would make it zero.
  const std::pair<std::string, std::string> same[] = {
      {"12abc", "12"},
      {"1.5E+3xyz", "1.5E+3"},
      {"-7 ", "-7"},
      // The whole text counts, however long.
      {"0." + std::string(60, '0') + "1", "1E-61"},
  };
  for (const auto& [text, plain] : same) {
    SCOPED_TRACE(text);
    TDecimal128 a, b;
    EXPECT_TRUE(TryTextToDecimal128(String::FromUtf8(text), a));
    EXPECT_TRUE(TryTextToDecimal128(String::FromUtf8(plain), b));
    EXPECT_EQ(a.High, b.High);
    EXPECT_EQ(a.Low, b.Low);
  }
  TDecimal128 d;
  EXPECT_FALSE(TryTextToDecimal128(u"1E-20000", d));  // would round to 1E-6176
  // The exponent doesn't fit in 32 bits, so it must be refused and not wrap round to a usable one.
  EXPECT_FALSE(TryTextToDecimal128(u"1E+99999999999999", d));
}
