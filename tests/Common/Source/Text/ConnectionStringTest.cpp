// Tests of the connection-string builder: splitting a text into pairs,
// applying keys by priority and name, resetting to defaults, composing the
// text back, the error texts and the restore after a failed set, quoting
// (a round trip of hostile values), the optional hooks and the extension
// builder.
#include "Ferrin.Common.ConnectionString.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Ferrin.Common.Types.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::MessageOf;
using TestSupport::S;
using P = TConnectionStringParamPriotity;

namespace ConnectionStringTestSupport {

// Drives a builder whose owner is a plain map of values. SetConnectionString splits the text,
// finds a key for each name and hands the converted value to the owner's setter by code;
// ConnectionString asks the getter for the values and writes those that differ from their
// defaults. The codes below tie the two sides together: they index TOwner::Values and prefix the
// entries of its log. The fixture makes a new owner and builder for each test, so no values carry
// over.
constexpr int32_t CodeHost = 1, CodePort = 2, CodeSecure = 3, CodeMode = 4, CodeExtra = 10;

// A name's position is its ordinal: mdFast is 0 and mdSafe is 1. The names carry the prefix that
// InitParams passes, and composed text leaves it out.
constexpr const char16_t* ModeNames[] = {u"mdFast", u"mdSafe"};
const TConnectionStringEnumInfo ModeInfo{ModeNames};

// Host (string, default empty, highest), Secure (boolean, default True,
// high), Port (integer, no default, normal), Mode (enumeration with prefix
// "md", default Fast, low).
class TTestBuilder : public TConnectionStringBuilder {
  SYS_CLASS(TTestBuilder, TConnectionStringBuilder)
 public:
  using inherited::inherited;
  using TConnectionStringBuilder::AddParam;

 protected:
  // The keys are added from the lowest priority to the highest, the reverse of the order in which
  // a text's keys are applied. Their index in Params follows this order, so Secure is at 2.
  void InitParams() override {
    AddParam(P::ppLow, u"Mode", {}, CodeMode, ConnectionParamEnumeration, Sys::Variant(int32_t{0}), &ModeInfo, u"md");
    // A Null default means there is none: a reset does not touch Port, and any number the owner
    // holds is written, 0 included.
    AddParam(P::ppNormal, u"Port", {}, CodePort, ConnectionParamInteger, Sys::Null());
    AddParam(P::ppHigh, u"Secure", {u"SSL"}, CodeSecure, ConnectionParamBoolean, Sys::Variant(true));
    AddParam(P::ppHighest, u"Host", {u"Server", u"Data Source"}, CodeHost, ConnectionParamString, Sys::Variant(u""));
  }
};

// An extension with one key of its own.
class TExtraBuilder : public TConnectionStringBuilder {
  SYS_CLASS(TExtraBuilder, TConnectionStringBuilder)
 public:
  using inherited::inherited;

 protected:
  void InitParams() override {
    // The code must differ from those of TTestBuilder, since both builders read and write the same
    // owner by code.
    AddParam(P::ppHighest, u"Extra", {}, CodeExtra, ConnectionParamString, Sys::Variant(u""));
  }
};

// Takes every pair nobody claims, as the provider part of a connection does.
class TCollectingBuilder : public TTestBuilder {
  SYS_CLASS(TCollectingBuilder, TTestBuilder)
 public:
  using inherited::inherited;
  std::vector<std::pair<String, String>> Unknown;

 protected:
  // Returning true claims the pair. TTestBuilder does not override this, and there an unknown name
  // fails the set.
  bool ReadUnknownParam(const String& Name, const String& Value) override {
    Unknown.emplace_back(Name, Value);
    return true;
  }
};

// The owner: property values by code and a log of the set calls.
struct TOwner {
  std::map<int32_t, Sys::Variant> Values;
  // Entries read "code=value" in call order, such as "3=True"; an empty text leaves nothing after
  // the sign.
  std::vector<std::string> Sets;
  bool FailGet = false;

  // A code that was not set reads as Null, which the builder leaves out of the text.
  Sys::Variant Get(int32_t Code) {
    if (FailGet) throw Sys::Exception(u"owner broke");
    auto it = Values.find(Code);
    return it == Values.end() ? Sys::Null() : it->second;
  }
  void Set(int32_t Code, const Sys::Variant& Value) {
    Sets.push_back(std::to_string(Code) + "=" + Sys::VarToStr(Value).ToUtf8());
    Values[Code] = Value;
  }
  // The method is bound to this object, so the owner must stay where it is and outlive the
  // builder.
  TGetConnectionStringParamMethod Getter() { return TGetConnectionStringParamMethod(this, &TOwner::Get); }
  TSetConnectionStringParamMethod Setter() { return TSetConnectionStringParamMethod(this, &TOwner::Set); }
};

struct TFreer {
  // Objects made with Sys::Make are released through Sys::Free, not with delete.
  void operator()(Sys::TObject* p) const noexcept { Sys::Free(p); }
};
template <class T>
using TOwned = std::unique_ptr<T, TFreer>;

// The brackets and the bar make blanks at the ends and empty values visible in a failed
// comparison.
std::string Pairs(TStrValueStringList* List) {
  std::string text;
  for (int i = 0; i < List->Count(); ++i)
    text += "[" + List->Keys(i).ToUtf8() + "|" + List->Values(i).ToUtf8() + "]";
  return text;
}

}  // namespace ConnectionStringTestSupport

using namespace ConnectionStringTestSupport;

struct ConnectionStringTest : testing::Test {
  // Declared before Builder, whose initializer binds methods to it, so it is constructed first and
  // destroyed last.
  TOwner Owner;
  TOwned<TTestBuilder> Builder{Sys::Make<TTestBuilder>(Owner.Getter(), Owner.Setter())};

  std::string Parsed(const String& Text) {
    // Parse hands over a list that the caller must free. The false refuses duplicate names.
    TOwned<TStrValueStringList> list(Builder->Parse(Text, false));
    return Pairs(list.get());
  }
};

TEST_F(ConnectionStringTest, SplitsTextIntoTrimmedPairs) {
  struct TCase {
    const char* Text;
    const char* Expected;
  };
  // Double quotes shield a semicolon wherever they stand, but they are removed only when they
  // enclose the whole value: x"y;z"w keeps them. Single quotes shield nothing, so 'a;b' is split
  // in two. A block comment is kept as text with its semicolon, while // starts no comment and the
  // text after a URL is split as usual. An unclosed double quote takes the rest of the text into
  // the value. Empty pieces between semicolons are skipped, but a name without = gives an empty
  // value.
  const TCase cases[] = {
      {"", ""},
      {"  \t ", ""},
      {" A = 1 ; B = x  y ", "[A|1][B|x  y]"},
      {"Data Provider=Fake", "[Data Provider|Fake]"},
      {"A;B=1", "[A|][B|1]"},
      {"A", "[A|]"},
      {";;B=1;", "[B|1]"},
      {"A=b=c", "[A|b=c]"},
      {"A=\"x;y=z\";B=2", "[A|x;y=z][B|2]"},
      {"A=\"say \"\"hi\"\"\"", "[A|say \"hi\"]"},
      {"A=\" kept \"", "[A| kept ]"},
      {"A=x\"y;z\"w", "[A|x\"y;z\"w]"},
      {"A='a;b'", "[A|'a][b'|]"},
      {"A=this and that or not", "[A|this and that or not]"},
      {"A=/* c;d */;B=1", "[A|/* c;d */][B|1]"},
      {"A=http://host/x;B=1", "[A|http://host/x][B|1]"},
      {"A=\"unclosed;B=1", "[A|\"unclosed;B=1]"},
      {"A=1;a=2;DATA PROVIDER=x", "error"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    if (std::string(c.Expected) == "error") {
      // Names are compared without case, so "a" repeats "A"; the message shows the spelling of the
      // second one.
      EXPECT_EQ(MessageOf<EConnectionStringError>([&] { Parsed(S(c.Text)); }),
                u"Connection parameter can't be added twice: a");
    } else {
      EXPECT_EQ(Parsed(S(c.Text)), c.Expected);
    }
  }
  // An equals sign with no name before it is an error, unlike an empty piece between semicolons.
  EXPECT_EQ(MessageOf<EConnectionStringError>([&] { Parsed(u"=1"); }), u"Connection parameter name missing");
  EXPECT_EQ(MessageOf<EConnectionStringError>([&] { Parsed(u"A=1; =2"); }), u"Connection parameter name missing");
  // With true both entries stay, in text order.
  TOwned<TStrValueStringList> dup(Builder->Parse(u"A=1;a=2", true));
  EXPECT_EQ(Pairs(dup.get()), "[A|1][a|2]");
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { Parsed(String(u"A=a\x01;B=1")); }),
            u"Parser: The unknown symbol $0001  '\x01'");
}

TEST_F(ConnectionStringTest, AppliesKeysByPriorityThenByTextOrder) {
  Builder->SetConnectionString(u"mode=Safe;port=5432;SSL=False;server=h1;Secure=True");
  // Reset first (keys with a default), then Host, Secure (twice, in text
  // order), Port, Mode.
  EXPECT_EQ(Owner.Sets, (std::vector<std::string>{"4=0", "3=True", "1=", "1=h1", "3=False", "3=True", "2=5432",
                                                  "4=1"}));
  // The text "5432" was converted before the setter was called.
  EXPECT_EQ(Sys::VarType(Owner.Values[CodePort]), Sys::varInteger);
  // Secure is missing because its last value, True, is its default.
  EXPECT_EQ(Builder->ConnectionString(), u"Host=h1;Port=5432;Mode=Safe");
}

TEST_F(ConnectionStringTest, ComposesOnlyValuesThatDifferFromTheirDefaults) {
  struct TCase {
    std::map<int32_t, Sys::Variant> Values;
    const char16_t* Expected;
  };
  const TCase cases[] = {
      {{}, u""},
      {{{CodeHost, u""}, {CodeSecure, true}, {CodeMode, int32_t{0}}}, u""},
      {{{CodeSecure, false}}, u"Secure=False"},
      {{{CodePort, u""}}, u""},              // an empty text of a non-string key
      {{{CodePort, int32_t{0}}}, u"Port=0"},  // no default: always written
      {{{CodeMode, int32_t{1}}, {CodeHost, u"a b"}}, u"Host=a b;Mode=Safe"},
      {{{CodeMode, u"Safe"}}, u"Mode=Safe"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Sys::String(c.Expected).ToUtf8());
    // The values are put in directly, without a set, so the text has to come from the getter.
    Owner.Values = c.Values;
    EXPECT_EQ(Builder->ConnectionString(), c.Expected);
  }
}

TEST_F(ConnectionStringTest, ReadsEnumerationNamesWithAndWithoutPrefix) {
  // Case and prefix make no difference. An unknown name raises no error and ends at 0, the
  // default, whereas a bad number or boolean fails the set.
  const std::pair<const char16_t*, int32_t> cases[] = {
      {u"Mode=Safe", 1}, {u"Mode=mdSafe", 1}, {u"Mode=SAFE", 1}, {u"Mode=unknown", 0}};
  for (const auto& [text, ordinal] : cases) {
    SCOPED_TRACE(String(text).ToUtf8());
    Owner.Values.clear();
    Builder->SetConnectionString(text);
    EXPECT_EQ(Owner.Values[CodeMode].AsInteger(), ordinal);
  }
}

TEST_F(ConnectionStringTest, SameTextAgainSetsNothing) {
  Builder->SetConnectionString(u"Host=h;Port=1");
  // Drops the calls of the first set, so what is left in the log comes from the second.
  Owner.Sets.clear();
  Builder->SetConnectionString(u"Host=h;Port=1");
  EXPECT_TRUE(Owner.Sets.empty());
  Builder->SetConnectionString(u"Port=1");  // Host goes back to its default
  EXPECT_EQ(Builder->ConnectionString(), u"Port=1");
}

TEST_F(ConnectionStringTest, FailedSetReportsAndRestoresThePreviousText) {
  Builder->SetConnectionString(u"Host=h;Port=1");
  struct TCase {
    const char16_t* Text;
    const char16_t* Message;
  };
  // Host has the highest priority, so in the first two cases "other" has reached the owner before
  // the bad value is met, and the restore has to undo it. In the third case the first unknown name
  // in the text is the one reported.
  const TCase cases[] = {
      {u"Host=other;Port=abc",
       u"Invalid connection parameter or value:\r\n  Port=abc\r\n'abc' is not a valid integer value"},
      {u"Host=other;Secure=maybe",
       u"Invalid connection parameter or value:\r\n  Secure=maybe\r\n'maybe' is not a valid boolean value"},
      {u"Host=other;Nope=1;Else=2", u"Connection parameter name is unknown: Nope"},
      {u"Host=other;=1", u"Connection parameter name missing"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    EXPECT_EQ(MessageOf<EConnectionStringError>([&] { Builder->SetConnectionString(c.Text); }), c.Message);
    EXPECT_EQ(Builder->ConnectionString(), u"Host=h;Port=1");
  }
}

// A control character outside quotes is the lexer's unknown symbol wherever
// it stands, at either end of the text too (where it once vanished from the
// value): the set fails and the previous text stays. Inside quotes it is
// part of the value, as blanks are.
TEST_F(ConnectionStringTest, AControlCharacterOutsideQuotesIsRefusedAndThePreviousTextKept) {
  Builder->SetConnectionString(u"Host=h;Port=1");
  // In the third text the literal is split after \x01, because b is a hexadecimal digit and would
  // become part of the escape.
  for (const String& text : {String(u"Host=a\x01"), String(u"\x01Host=a"), String(u"Host=a\x01" u"b;Port=2"),
                             String(u"Host=a;Port=2\r\n\x01")}) {
    SCOPED_TRACE(text.ToUtf8());
    EXPECT_EQ(MessageOf<Sys::Exception>([&] { Builder->SetConnectionString(text); }),
              u"Parser: The unknown symbol $0001  '\x01'");
    EXPECT_EQ(Builder->ConnectionString(), u"Host=h;Port=1");
  }
  // The CR LF at the end of the text is trimmed, so Port still converts to 2.
  Builder->SetConnectionString(u"Host=\"\x01 a \x1f\";Port=2\r\n");
  EXPECT_EQ(Owner.Values[CodeHost].AsString(), u"\x01 a \x1f");
  EXPECT_EQ(Owner.Values[CodePort].AsInteger(), 2);
}

TEST_F(ConnectionStringTest, OwnerErrorWhileComposingNamesTheKey) {
  Owner.FailGet = true;
  // Host is composed first, as the key with the highest priority, so it is the one named. The
  // owner's own message comes last.
  EXPECT_EQ(MessageOf<EConnectionStringError>([&] { (void)Builder->ConnectionString(); }),
            u"Internal error\r\nConnection parameter: Host\r\nowner broke");
}

TEST_F(ConnectionStringTest, ValueConversionErrors) {
  TConnectionStringParam* port = Builder->FindParamByCode(CodePort);
  // Lookup by name ignores case and knows the aliases: "ssl" finds Secure and "data source" finds
  // Host.
  TConnectionStringParam* secure = Builder->FindParamByName(u"ssl");
  TConnectionStringParam* mode = Builder->FindParamByName(u"MODE");
  ASSERT_TRUE(port && secure && mode);
  EXPECT_EQ(secure->Code(), CodeSecure);
  EXPECT_EQ(Builder->FindParamByName(u"data source")->Code(), CodeHost);
  EXPECT_EQ(Builder->FindParamByName(u"none"), nullptr);
  struct TCase {
    TConnectionStringParam* Param;
    Sys::Variant Value;
    const char16_t* Message;
  };
  // The type has to fit the key: 1.5 is not rounded for Port, 1 does not count as True, and 7 lies
  // beyond the two names of Mode.
  const TCase cases[] = {
      {port, Sys::Variant(), u"Value can't be Empty"},
      {port, Sys::Null(), u"Value can't be Null"},
      {port, Sys::Variant(static_cast<Sys::IInterface*>(nullptr)), u"Value can't be Unknown"},
      {port, Sys::Variant(1.5), u"Could not convert into ordinal value"},
      {secure, Sys::Variant(int32_t{1}), u"Could not convert into boolean value"},
      {mode, Sys::Variant(int32_t{7}), u"Could not convert into enumeration"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(String(c.Message).ToUtf8());
    EXPECT_EQ(MessageOf<Sys::Exception>([&] { c.Param->GetAsString(c.Value); }), c.Message);
  }
  // A text goes through unconverted, even for an integer key.
  EXPECT_EQ(port->GetAsString(Sys::Variant(u"any text")), u"any text");
}

// Whatever the values, composing and parsing again gives them back exactly
// and no value can add a pair.
TEST_F(ConnectionStringTest, HostileValuesRoundTripExactly) {
  const char* values[] = {
      "plain",        "a;b",          "a=b",       "\"",          "\"\"",         "\"x\"",
      "\"a\";Mode=Safe;\"b\"",        " lead",     "trail ",      " both ",       "\t",
      "x;Port=9",     "=",            ";",         "a\"b",        "/*",           "a/*b;c=d*/",
      "*/",           "x //y",        "\r\nline",  "d\xc3\xa9j\xc3\xa0", "AND", "or",
      "'quoted'",     "\"open",       "close\"",   "\x01\x02",    "a  b",
  };
  for (const char* v : values) {
    SCOPED_TRACE(v);
    const String value = S(v);
    // Port follows Host in the text, so a value that broke out of its quotes would change the pair
    // count or the 7. "x;Port=9" written bare would do both.
    Owner.Values = {{CodeHost, value}, {CodePort, int32_t{7}}};
    const String text = Builder->ConnectionString();
    TOwned<TStrValueStringList> pairs(Builder->Parse(text, false));
    ASSERT_EQ(pairs->Count(), 2) << text.ToUtf8();
    EXPECT_EQ(pairs->Keys(0), u"Host");
    // Emptied so that the values compared below can come only from the text.
    Owner.Values.clear();
    Builder->SetConnectionString(text);
    EXPECT_EQ(Owner.Values[CodeHost].AsString(), value);
    EXPECT_EQ(Owner.Values[CodePort].AsInteger(), 7);
  }
  bool quoted = false;
  // Inner quotes are doubled and an outer pair is added, so "x" gets three quotes on each side.
  EXPECT_EQ(TConnectionStringBuilder::QuoteValue(u"\"x\""), u"\"\"\"x\"\"\"");
  EXPECT_EQ(TConnectionStringBuilder::UnQuoteValue(u"\"\"\"x\"\"\"", quoted), u"\"x\"");
  EXPECT_TRUE(quoted);
  // One quote cannot both open and close a value, so it comes back unchanged and the flag is
  // false.
  EXPECT_EQ(TConnectionStringBuilder::UnQuoteValue(u"\"", quoted), u"\"");
  EXPECT_FALSE(quoted);
}

TEST_F(ConnectionStringTest, UnknownPairsGoToTheHookInTextOrder) {
  TOwned<TCollectingBuilder> b(Sys::Make<TCollectingBuilder>(Owner.Getter(), Owner.Setter()));
  b->SetConnectionString(u"Zeta=1;Host=h;alpha=\"a;b\"");
  // Text order, not name order, and the values arrive without their quotes.
  EXPECT_EQ(b->Unknown, (std::vector<std::pair<String, String>>{{u"Zeta", u"1"}, {u"alpha", u"a;b"}}));
  EXPECT_EQ(Owner.Values[CodeHost].AsString(), u"h");
}

TEST_F(ConnectionStringTest, AddParamWithAKnownCodeReplacesTheKeyInPlace) {
  ASSERT_EQ(Builder->ParamCount(), 4);
  Builder->AddParam(P::ppLowest, u"Secured", {}, CodeSecure, ConnectionParamBoolean, Sys::Variant(false));
  ASSERT_EQ(Builder->ParamCount(), 4);
  // The new key keeps index 2 although its priority is now the lowest. The alias SSL went with the
  // old key.
  EXPECT_EQ(Builder->Params(2)->Name(), u"Secured");
  EXPECT_EQ(Builder->FindParamByName(u"SSL"), nullptr);
}

TEST_F(ConnectionStringTest, HooksAndExtensionBuilder) {
  Builder->SetCheckPropDefValueMethod(TCheckConnectionStringParamDefValueMethod(
      [](int32_t Code, Sys::Variant& Def) {
        // The default is changed through the reference; the reset then uses it and composing
        // compares with it.
        if (Code == CodeHost) Def = u"localhost";
      },
      this));
  // Only Extra is altered, so Port's "5" remains a number that can be converted.
  Builder->SetDecryptMethod(TDecryptEncryptMethod(
      [](int32_t Code, const String& V) { return Code == CodeExtra ? u"<" + V + u">" : V; }, this));
  Builder->SetEncryptMethod(TDecryptEncryptMethod([](int32_t, const String& V) { return V + u"!"; }, this));
  // Set after the hooks, which work on the extension's key as well: Extra is decrypted and
  // encrypted below.
  Builder->SetExtStringBuilderClass(TExtraBuilder::StaticMeta());
  ASSERT_NE(Builder->ExtStringBuilder(), nullptr);

  Builder->SetConnectionString(u"Extra=e;Port=5");
  EXPECT_EQ(Owner.Values[CodeHost].AsString(), u"localhost");  // the replaced default
  EXPECT_EQ(Owner.Values[CodeExtra].AsString(), u"<e>");       // decrypted, by the copied hook
  EXPECT_EQ(Builder->FindParamByCode(CodeExtra)->Name(), u"Extra");
  EXPECT_EQ(Builder->FindParamByName(u"extra")->Code(), CodeExtra);
  TOwned<Sys::TList> all(Builder->GetFullParamList());
  // Four keys of this builder and one of the extension.
  EXPECT_EQ(all->Count(), 5);

  // Host still holds "localhost", equal to the replaced default, so it is not in the composed
  // text.
  Owner.Values[CodePort] = int32_t{5};
  Owner.Values[CodeExtra] = u"e";
  // Encrypted texts; the extension's keys after this builder's.
  EXPECT_EQ(Builder->ConnectionString(), u"Port=5!;Extra=e!");

  // A null class removes the extension and its keys.
  Builder->SetExtStringBuilderClass(nullptr);
  EXPECT_EQ(Builder->ExtStringBuilder(), nullptr);
  EXPECT_EQ(Builder->FindParamByCode(CodeExtra), nullptr);
}

TEST_F(ConnectionStringTest, BuilderWithoutOwnerMethodsFailsItsAssertion) {
  EXPECT_THROW(Sys::Make<TTestBuilder>(TGetConnectionStringParamMethod(), Owner.Setter()), Sys::EAssertionFailed);
  // Created through its metaclass, the base class has no InitParams of its own to run and ends in
  // an abstract call.
  EXPECT_THROW(TConnectionStringBuilder::StaticMeta()->Create(Owner.Getter(), Owner.Setter()), Sys::EAbstractError);
}
