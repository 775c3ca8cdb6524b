// The dialect base and manager, and the statement classes: neutral answers,
// quoting, type names, the operand-type tables, registration and lookup of
// dialects by name and class, statements with attached compiled statements,
// the node ownership of compiled statements and the value cache of
// expression statements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "Sys.XmlDoc.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::MessageOf;

namespace {

// Null except while the unregistration test runs. The destructors below write through it only when
// it is set, so dialects destroyed in other tests leave no trace.
std::vector<std::u16string>* GFreed = nullptr;

// Dialects of the tests: a name each, and they note their destruction.
class TAlphaDialect : public TSQLDialect {
  SYS_CLASS(TAlphaDialect, TSQLDialect)
 public:
  static String DBName() { return u"Alpha"; }
  // TGammaDialect derives from this class and adds no destructor body, so destroying a Gamma also
  // notes "Alpha". The unregistration test counts on that.
  ~TAlphaDialect() override {
    if (GFreed) GFreed->push_back(u"Alpha");
  }
};

class TBetaDialect : public TSQLDialect {
  SYS_CLASS(TBetaDialect, TSQLDialect)
 public:
  // The space in the name is deliberate test data: the manager has to find "beta two" but not
  // "BetaTwo", so a lookup ignores case and nothing else.
  static String DBName() { return u"Beta Two"; }
  ~TBetaDialect() override {
    if (GFreed) GFreed->push_back(u"Beta Two");
  }
};

// A subclass of a registered dialect is a class of its own.
class TGammaDialect : public TAlphaDialect {
  SYS_CLASS(TGammaDialect, TAlphaDialect)
 public:
  // DBName is static and hides the one of TAlphaDialect; Name() on the metaclass of Gamma answers
  // "Gamma", not the inherited "Alpha".
  static String DBName() { return u"Gamma"; }
};

// Quotes "VALUE" and "TABLE" always, with the double quote or the
// backquote.
class TQuotingDialect : public TSQLDialect {
  SYS_CLASS(TQuotingDialect, TSQLDialect)
 public:
  static String DBName() { return u"Quoting"; }
  TQuotingDialect() {
    // The list holds upper-case names, yet the cases below expect "table" and "Value" to be quoted
    // as well: a name is matched in any case and written out in its own.
    QuotedNames()->Add(u"VALUE");
    QuotedNames()->Add(u"TABLE");
  }
};

class TBackquoteDialect : public TQuotingDialect {
  SYS_CLASS(TBackquoteDialect, TQuotingDialect)
 public:
  static String DBName() { return u"Backquote"; }
  // Only the quote changes here. The quoted names come from the base constructor, so the same list
  // works with either quote character.
  String GetSQLNameQuote() const override { return u"`"; }
};

// Holds a dialect that is made without a manager and frees it when the test's scope ends, which
// also covers an ASSERT that returns early.
template <class D>
struct TOwned {
  D* P = Sys::Make<D>();
  ~TOwned() { P->Free(); }
  D* operator->() const { return P; }
};

}  // namespace

// ------------------------------------------------------------------ answers

TEST(SQLDialectTest, BaseAnswersAreNeutral) {
  TOwned<TSQLDialect> d;
  EXPECT_EQ(d->SQLTrueConstant(), u"'TRUE'");
  EXPECT_EQ(d->SQLFalseConstant(), u"'FALSE'");
  EXPECT_EQ(d->SQLParameterMarker(), u":");
  EXPECT_EQ(d->SQLStringQuote(), u"'");
  EXPECT_TRUE(d->SQLAsInAliasesNeeded());
  EXPECT_EQ(d->SQLLimitBehaviour(), TLimitBehaviour::lbCommon);
  EXPECT_TRUE(d->ConvertBooleanExpressions());
  EXPECT_TRUE(d->AllowChangeConstraints());
  EXPECT_FALSE(d->AllowIfExists());
  EXPECT_EQ(d->GetSQLNameQuote(), u"\"");
  EXPECT_EQ(d->GetSQLBuilderClass(), TSQLBuilder::StaticMeta());
  // The neutral name is just the marker followed by the name; type, length, scale and placement
  // leave no trace in it. Dialects that need a cast around the marker, such as PostgreSQL in a
  // select list, use those arguments.
  EXPECT_EQ(d->GetSQLParamName(u"p0", DataTypes::String, 0, 0, TSqlParameterPlacement::ppSelect), u":p0");
  // The base answers with no statement at all, whereas MySQL and SQLite raise an
  // EProviderException for the same call.
  EXPECT_EQ(d->GetSQLSequenceValue(u"SEQ"), nullptr);
  EXPECT_EQ(d->GetSQLDefaultValue(u"1"), u"SELECT 1");
  EXPECT_EQ(d->GetIdentitySupport(), TIdentitySupport::isNotSupported);
  EXPECT_EQ(d->GetReturningSupport(), TReturningSupport::rsNotSupported);
  EXPECT_EQ(d->GetSQLEmptyFrom(), u"");
  // The string quote is escaped by doubling it: O'Neil becomes O''Neil, without the surrounding
  // quotes being added.
  EXPECT_EQ(d->GetSQLEscapeString(u"O'Neil"), u"O''Neil");
  EXPECT_FALSE(d->GetTypeCanBeParameter(DataTypes::Boolean));
  // The loop runs over the codes themselves, so a data type added before Count is checked here
  // without an edit to the test.
  for (DataTypeCode c = 0; c < DataTypes::Count; ++c)
    if (c != DataTypes::Boolean) {
      EXPECT_TRUE(d->GetTypeCanBeParameter(c)) << c;
    }
  EXPECT_FALSE(d->GetSQLUnionsWithBrackets());
  EXPECT_FALSE(d->GetSQLUseWhereConditionForLimit());
  EXPECT_FALSE(d->GetSQLLimitAfterSelect());
  // The base knows concatenation neither as a function nor as an operator, and both texts are
  // empty; a real dialect has to supply one of the two.
  EXPECT_FALSE(d->GetSQLBinaryIsFunction(TSqlNodeType::ntConcat));
  EXPECT_EQ(d->GetSQLBinaryFunction(TSqlNodeType::ntConcat), u"");
  EXPECT_EQ(d->GetSQLBinaryOperator(TSqlNodeType::ntConcat), u"");
}

TEST(SQLDialectTest, ABaseClassWithoutANameFailsTheAssertion) {
  // 47 is the length of the expected text, so whatever follows it in the assertion message is not
  // compared. Both the number and the literal have to change together.
  const String message = MessageOf<Sys::EAssertionFailed>([] { TSQLDialect::StaticMeta()->Name(); });
  EXPECT_EQ(message.View().substr(0, 47), u"The method TSQLDialect.DBName must be overriden");
  EXPECT_EQ(TGammaDialect::StaticMeta()->Name(), u"Gamma");
}

TEST(SQLDialectTest, OnlyListedNamesAndAmpersandNamesAreQuotedWithInnerQuotesDoubled) {
  TOwned<TQuotingDialect> dq;
  TOwned<TBackquoteDialect> bq;
  struct TCase {
    const TSQLDialect* Dialect;
    const char16_t* Name;
    const char16_t* Quoted;
  };
  // Quoting depends on the list and on a leading ampersand alone, so "select" and "Mixed Case"
  // stay bare, and an empty name stays empty instead of becoming a pair of quotes. The ampersand
  // is kept inside the quotes. Only the dialect's own quote is doubled: with the backquote, &a`b`
  // gets both inner backquotes doubled and then the outer pair, which makes three at the end,
  // while a double quote inside stays single.
  const TCase cases[] = {
      {dq.P, u"table", u"\"table\""},
      {dq.P, u"VALUE", u"\"VALUE\""},
      {dq.P, u"Dept", u"Dept"},
      {dq.P, u"select", u"select"},
      {dq.P, u"Mixed Case", u"Mixed Case"},
      {dq.P, u"&x", u"\"&x\""},
      {dq.P, u"&a\"b", u"\"&a\"\"b\""},
      {dq.P, u"", u""},
      {bq.P, u"Value", u"`Value`"},
      {bq.P, u"&a`b`", u"`&a``b```"},
      {bq.P, u"&a\"b", u"`&a\"b`"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Sys::String(c.Name).ToUtf8());
    EXPECT_EQ(c.Dialect->GetSQLQuotedName(c.Name), c.Quoted);
    // The round trip is checked for the names that were really wrapped. It shows that unquoting
    // also folds doubled inner quotes: "&a""b" comes back as &a"b.
    if (c.Dialect->NameNeedsQuote(c.Name)) {
      EXPECT_EQ(c.Dialect->GetSQLUnquotedName(c.Quoted), c.Name);
    }
  }
  // Unquoting drops the first and last character whatever the last one is.
  EXPECT_EQ(dq->GetSQLUnquotedName(u"\"abc"), u"ab");
  // The first character decides. Without a leading quote the text comes back unchanged, even with
  // a quote at its end.
  EXPECT_EQ(dq->GetSQLUnquotedName(u"abc\""), u"abc\"");
  // A lone quote is the first and the last character at once; the result is the empty text.
  EXPECT_EQ(dq->GetSQLUnquotedName(u"\""), u"");
  EXPECT_EQ(dq->GetSQLUnquotedName(u""), u"");
}

TEST(SQLDialectTest, TypeNamesAndAttributeTypes) {
  TOwned<TSQLDialect> d;
  // Indexed by the data type code, so the order of the entries is the order of the codes, and a
  // code inserted in the middle shifts all that follow.
  const char16_t* names[] = {
      u"UNKNOWN",  u"BOOLEAN",       u"BYTE",          u"WORD",          u"LONGWORD",  u"UINT64",    u"SHORTINT",
      u"SMALLINT", u"INTEGER",       u"INT64",         u"SINGLE",        u"DOUBLE",    u"EXTENDED",  u"CURRENCY",
      u"BCD",      u"DATE",          u"TIME",          u"DATETIME",      u"TIMESTAMP", u"VARCHAR",   u"VARCHAR",
      u"VARCHAR",  u"TEXT",          u"TEXT",          u"TEXT",          u"BYTES",     u"BLOB",      u"GUID",
      u"XML",      u"NOT SUPPORTED", u"NOT SUPPORTED", u"NOT SUPPORTED", u"OBJECT",    u"INTERFACE", u"NOT SUPPORTED"};
  // Runs to Count inclusive, one past the last type code, so the table above needs Count + 1
  // entries and the test also covers a number that names no type.
  for (DataTypeCode c = 0; c <= DataTypes::Count; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(d->GetSQLTypeName(c), names[c]);
  }

  // Unmapped attributes take their length and scale from the descriptors.
  TMetaModel* m = Sys::Make<TMetaModel>(u"TypeNames");
  // NotGiven and 0 differ: a length of 0 is written as VARCHAR(0), a length not given leaves the
  // parentheses out. A scale counts only beside a length, so 18 and 4 give BCD(18, 4) but a lone
  // scale of 2 gives plain BCD.
  const TMetaAttributeDescs descs = {
      {.Name = u"A", .AliasName = u"A", .DataType = DataTypes::String, .Lenght = 50, .Scale = NotGiven},
      {.Name = u"B", .AliasName = u"B", .DataType = DataTypes::BCD, .Lenght = 18, .Scale = 4},
      {.Name = u"C", .AliasName = u"C", .DataType = DataTypes::Integer, .Lenght = NotGiven, .Scale = NotGiven},
      {.Name = u"D", .AliasName = u"D", .DataType = DataTypes::BCD, .Lenght = NotGiven, .Scale = 2},
      {.Name = u"E", .AliasName = u"E", .DataType = DataTypes::String, .Lenght = 0, .Scale = NotGiven}};
  const char16_t* expected[] = {u"VARCHAR(50)", u"BCD(18, 4)", u"INTEGER", u"BCD", u"VARCHAR(0)"};
  TUnmappedMetaType* type = m->UnmappedMetaTypes()->Get(descs);
  // An ASSERT, because the loop below indexes the attributes by the position of their descriptors
  // and must not run past a shorter list.
  ASSERT_EQ(type->MetaAttributes()->Count(), 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d->GetSQLType(type->MetaAttributes()->Items(i)), expected[i]);
  }
  Sys::Free(m);
}

// ------------------------------------------------------- operand type tables

namespace {

// Relies on the codes from Byte to UInt64 being consecutive, and the next line on the same from
// ShortInt to Int64. Width() uses these runs as array positions too.
constexpr bool IsUnsignedInt(DataTypeCode c) { return c >= DataTypes::Byte && c <= DataTypes::UInt64; }
constexpr bool IsSignedInt(DataTypeCode c) { return c >= DataTypes::ShortInt && c <= DataTypes::Int64; }
// Width in bytes of an integer code.
constexpr int Width(DataTypeCode c) {
  // Both runs of codes go through the widths 1, 2, 4 and 8 in this order: Int64 is three past
  // ShortInt and so takes w[3], which is 8. The argument has to be an integer code; another one
  // would index outside the array.
  const int w[] = {1, 2, 4, 8};
  return IsUnsignedInt(c) ? w[c - DataTypes::Byte] : w[c - DataTypes::ShortInt];
}
// A width above 8 ends in Int64. ExpectedArithmetic asks for 16 when a UInt64 meets a signed type,
// and this is where that request is capped.
constexpr DataTypeCode SignedOfWidth(int w) {
  return w <= 1 ? DataTypes::ShortInt : w == 2 ? DataTypes::SmallInt : w == 4 ? DataTypes::Integer : DataTypes::Int64;
}
constexpr DataTypeCode UnsignedOfWidth(int w) {
  return w <= 1 ? DataTypes::Byte : w == 2 ? DataTypes::Word : w == 4 ? DataTypes::LongWord : DataTypes::UInt64;
}

// The arithmetic result the compiler expects: integers keep their
// signedness and widen; a signed and an unsigned operand give the signed
// type wide enough for both; float and decimal rows as stored.
DataTypeCode ExpectedArithmetic(DataTypeCode l, DataTypeCode r) {
  using namespace DataTypes;
  // Expects two number codes, Byte to BCD. The caller asks for a result only when both operands
  // lie in that range, as the rules below give other codes no meaning.
  const bool li = IsUnsignedInt(l) || IsSignedInt(l), ri = IsUnsignedInt(r) || IsSignedInt(r);
  if (li && ri) {
    // With equal signedness the wider operand wins: Byte with Word has widths 1 and 2 and gives
    // Word.
    if (IsUnsignedInt(l) == IsUnsignedInt(r)) {
      const int w = std::max(Width(l), Width(r));
      return IsUnsignedInt(l) ? UnsignedOfWidth(w) : SignedOfWidth(w);
    }
    // An unsigned type needs twice its width to fit into a signed one. Byte with ShortInt compares
    // 2 with 1 and gives SmallInt; LongWord with Integer compares 8 with 4 and gives Int64; UInt64
    // with ShortInt asks for 16 and gets Int64.
    const int u = IsUnsignedInt(l) ? Width(l) : Width(r), s = IsSignedInt(l) ? Width(l) : Width(r);
    return SignedOfWidth(std::max(2 * u, s));
  }
  // BCD on either side wins over everything else, so it has to be settled before the rules for
  // Currency and the float types.
  if (l == BCD || r == BCD) return BCD;
  // The order of the operands matters here. Currency on the left gives way to a float on the
  // right, so Currency with Single is Single, while Single with Currency reaches the last line and
  // is Currency.
  if (l == Currency) return r == Single || r == Double || r == Extended ? r : Currency;
  if (li) return r;       // a float or decimal right operand
  // Works through the order of the codes: integers lie below the floats and Currency above them.
  // Double with Integer therefore gives Double, and Single with Extended gives Extended.
  return std::max(l, r);  // Single, Double, Extended, Currency on the right
}

// Names the failing combination for the tests that loop over every pair; without it a failure
// would not tell which operands it belongs to. The node type appears as its number.
std::string Trace(TSqlNodeType Op, DataTypeCode L, DataTypeCode R) {
  return "node type " + std::to_string(static_cast<int>(Op)) + ", " + String(DataTypeNames[L]).ToUtf8() + " with " +
         String(DataTypeNames[R]).ToUtf8();
}

}  // namespace

TEST(SQLDialectTest, ArithmeticResultTypesForEveryPairOfNumberTypes) {
  TOwned<TSQLDialect> d;
  const TSqlNodeType ops[] = {TSqlNodeType::ntAdd, TSqlNodeType::ntSub, TSqlNodeType::ntMul, TSqlNodeType::ntDiv,
                              TSqlNodeType::ntMod};
  for (TSqlNodeType op : ops)
    for (DataTypeCode l = 0; l < DataTypes::Count; ++l)
      for (DataTypeCode r = 0; r < DataTypes::Count; ++r) {
        SCOPED_TRACE(Trace(op, l, r));
        // The starting value 99 is neither an expected type nor 0, so the check below shows that
        // the result is written on refusal too, and not merely left alone.
        DataTypeCode result = 99;
        const bool numbers = l >= DataTypes::Byte && l <= DataTypes::BCD && r >= DataTypes::Byte && r <= DataTypes::BCD;
        EXPECT_EQ(d->CheckBinaryOperands(op, l, r, result), numbers);
        EXPECT_EQ(result, numbers ? ExpectedArithmetic(l, r) : 0);
      }
  // Two pairs with results written out by hand, so they hold independently of ExpectedArithmetic.
  // Byte with Byte stays Byte and is not widened to Integer.
  DataTypeCode result = 0;
  d->CheckBinaryOperands(TSqlNodeType::ntAdd, DataTypes::Integer, DataTypes::Integer, result);
  EXPECT_EQ(result, DataTypes::Integer);
  d->CheckBinaryOperands(TSqlNodeType::ntAdd, DataTypes::Byte, DataTypes::Byte, result);
  EXPECT_EQ(result, DataTypes::Byte);
}

TEST(SQLDialectTest, LogicalConcatAndComparisonOperands) {
  TOwned<TSQLDialect> d;
  using namespace DataTypes;
  // A short alias keeps the type code apart from Sys::String, which this file brings in under the
  // plain name String.
  constexpr DataTypeCode Str = DataTypes::String;
  struct TCase {
    TSqlNodeType Op;
    DataTypeCode L, R;
    bool Ok;
    DataTypeCode Result;
  };
  // And and or take two Booleans only, while exclusive or also takes two integers and widens them
  // as arithmetic does: Byte with Int64 compares 2 with 8 and gives Int64. A concatenation is a
  // WideString as soon as one side is, otherwise a String in the cases listed. Comparisons are not
  // symmetric: a Date may stand left of a String, but not the other way round.
  const TCase cases[] = {
      {TSqlNodeType::ntAnd, Boolean, Boolean, true, Boolean},
      {TSqlNodeType::ntAnd, Boolean, Integer, false, 0},
      {TSqlNodeType::ntOr, Integer, Integer, false, 0},
      {TSqlNodeType::ntBitXor, Boolean, Boolean, true, Boolean},
      {TSqlNodeType::ntBitXor, Integer, Integer, true, Integer},
      {TSqlNodeType::ntBitXor, Byte, Int64, true, Int64},
      {TSqlNodeType::ntBitXor, Boolean, Integer, false, 0},
      {TSqlNodeType::ntBitXor, Double, Integer, false, 0},
      {TSqlNodeType::ntConcat, Str, WideString, true, WideString},
      {TSqlNodeType::ntConcat, WideString, Integer, true, WideString},
      {TSqlNodeType::ntConcat, Integer, Blob, true, Str},
      {TSqlNodeType::ntLT, Date, Str, true, Boolean},
      {TSqlNodeType::ntLT, Str, Date, false, 0},
      {TSqlNodeType::ntEQ, Guid, Bytes, true, Boolean},
      {TSqlNodeType::ntEQ, Bytes, Guid, false, 0},
      {TSqlNodeType::ntNE2V, Xml, Blob, true, Boolean},
      {TSqlNodeType::ntGE, WideMemo, Memo, true, Boolean},
      {TSqlNodeType::ntGE, Memo, WideMemo, false, 0},
      {TSqlNodeType::ntBitAnd, Integer, Integer, false, 0},
      {TSqlNodeType::ntLike, Str, Str, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Trace(c.Op, c.L, c.R));
    // As in the arithmetic test, 99 has to be replaced by the result type or, on refusal, by 0.
    DataTypeCode result = 99;
    EXPECT_EQ(d->CheckBinaryOperands(c.Op, c.L, c.R, result), c.Ok);
    EXPECT_EQ(result, c.Result);
  }
  // The comparison table, against its rules, for every pair.
  auto in = [](DataTypeCode c, DataTypeCode lo, DataTypeCode hi) { return c >= lo && c <= hi; };
  for (DataTypeCode l = 0; l < Count; ++l)
    for (DataTypeCode r = 0; r < Count; ++r) {
      SCOPED_TRACE(Trace(TSqlNodeType::ntEQ, l, r));
      // The rules are ranges over the order of the codes. Date to Memo on the right means the date
      // and time types and the texts up to Memo, but not AnsiMemo or WideMemo. WideMemo is thus
      // accepted on the left and never on the right, so swapping operands can turn a valid
      // comparison into a refused one.
      const bool expected = (l == Boolean && r == Boolean) || (in(l, Byte, BCD) && in(r, Byte, BCD)) ||
                            (in(l, Date, TimeStamp) && in(r, Date, Memo)) ||
                            (in(l, Str, WideMemo) && in(r, Str, Memo)) || (l == Bytes && in(r, Str, AnsiMemo)) ||
                            (l == Guid && (r == Str || r == WideString || r == Bytes || r == Guid)) ||
                            (l == Xml && r == Blob);
      DataTypeCode result = 99;
      EXPECT_EQ(d->CheckBinaryOperands(TSqlNodeType::ntEQ, l, r, result), expected);
      EXPECT_EQ(result, expected ? Boolean : 0);
    }
}

// ------------------------------------------------------------------ manager

TEST(SQLDialectManagerTest, FindsDialectsByNameInAnyCaseAndByExactClass) {
  TSQLDialectManager manager;
  manager.RegisterSQLDialect(TAlphaDialect::StaticMeta());
  manager.RegisterSQLDialect(TBetaDialect::StaticMeta());
  // Registering a class a second time adds nothing: the count stays 2 and the first instance keeps
  // its place and identity, which the lookups below compare by pointer.
  manager.RegisterSQLDialect(TAlphaDialect::StaticMeta());
  ASSERT_EQ(manager.Count(), 2);
  TSQLDialect* alpha = manager.GeTSQLDialect(0);
  EXPECT_EQ(alpha->ClassType(), TAlphaDialect::StaticClass());
  EXPECT_EQ(manager.GeTSQLDialectClass(1), TBetaDialect::StaticMeta());
  EXPECT_EQ(alpha->Name(), u"Alpha");

  for (const char16_t* name : {u"Alpha", u"ALPHA", u"alpha", u"aLpHa"}) {
    SCOPED_TRACE(Sys::String(name).ToUtf8());
    EXPECT_EQ(manager.FindSQLDialectByName(name), alpha);
    // Find and Get agree on a known name and differ on an unknown one: Find answers nullptr, Get
    // raises an exception that carries the name asked for.
    EXPECT_EQ(manager.GetSQLDialectByName(name), alpha);
  }
  EXPECT_EQ(manager.FindSQLDialectByName(u"beta two"), manager.GeTSQLDialect(1));
  EXPECT_EQ(manager.FindSQLDialectByName(u"BetaTwo"), nullptr);
  EXPECT_EQ(manager.FindSQLDialectByName(u""), nullptr);
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { manager.GetSQLDialectByName(u"Delta"); }),
            u"[TSQLDialectManager]\r\n\r\nInvalid SQL dialect: Delta");

  EXPECT_EQ(manager.FindSQLDialectByClass(TAlphaDialect::StaticMeta()), alpha);
  EXPECT_EQ(manager.GetSQLDialectByClass(TBetaDialect::StaticMeta()), manager.GeTSQLDialect(1));
  // A subclass is a class of its own.
  EXPECT_EQ(manager.FindSQLDialectByClass(TGammaDialect::StaticMeta()), nullptr);
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { manager.GetSQLDialectByClass(TGammaDialect::StaticMeta()); }),
            u"[TSQLDialectManager]\r\n\r\nInvalid dialect class: TGammaDialect");
  // A null class is told apart from an unknown one by a message of its own.
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { manager.GetSQLDialectByClass(nullptr); }),
            u"[TSQLDialectManager]\r\n\r\nThe SQL dialect is not specified");
}

TEST(SQLDialectManagerTest, UnregistersOneClassAndFreesTheRestLastFirst) {
  // Declared outside the inner block, so it outlives the manager, whose destructor still appends
  // to it through GFreed.
  std::vector<std::u16string> freed;
  GFreed = &freed;
  {
    TSQLDialectManager manager;
    manager.RegisterSQLDialect(TBetaDialect::StaticMeta());
    manager.RegisterSQLDialect(TGammaDialect::StaticMeta());
    manager.RegisterSQLDialect(TAlphaDialect::StaticMeta());
    // Unregistering a class that was never registered is silently ignored, and the count stays 3.
    manager.UnRegisterSQLDialect(TQuotingDialect::StaticMeta());
    EXPECT_EQ(manager.Count(), 3);
    // The class is matched exactly: only the Gamma instance goes, although TAlphaDialect, its base
    // class, is registered as well.
    manager.UnRegisterSQLDialect(TGammaDialect::StaticMeta());
    ASSERT_EQ(manager.Count(), 2);
    EXPECT_EQ(freed, std::vector<std::u16string>{u"Alpha"});  // Gamma is an Alpha
    EXPECT_EQ(manager.FindSQLDialectByName(u"Gamma"), nullptr);
    // Emptied so that the last comparison sees only what the manager's own destructor frees.
    freed.clear();
  }
  // Reset before the vector goes out of scope, or the next test dialect to die would write into a
  // vector that no longer exists.
  GFreed = nullptr;
  EXPECT_EQ(freed, (std::vector<std::u16string>{u"Alpha", u"Beta Two"}));
}

TEST(SQLDialectManagerTest, TheGlobalManagerLivesWithTheUnits) {
  ASSERT_NE(SQLDialectManager(), nullptr);
  // The count is compared with itself rather than with a fixed number, so the test does not depend
  // on how many dialects have registered themselves.
  const int count = SQLDialectManager()->Count();
  SQLDialectManager()->RegisterSQLDialect(TAlphaDialect::StaticMeta());
  EXPECT_NE(SQLDialectManager()->FindSQLDialectByName(u"alpha"), nullptr);
  // The global manager is shared by the whole process. An Alpha left behind would upset a later
  // test that expects an exact number of dialects.
  SQLDialectManager()->UnRegisterSQLDialect(TAlphaDialect::StaticMeta());
  EXPECT_EQ(SQLDialectManager()->Count(), count);
}

// --------------------------------------------------------------- statements

namespace {

// A node stand-in that counts its destruction.
using TestSupport::TCounted;

}  // namespace

TEST(SQLStatementTest, ParametersAreMadeOnFirstReadAndKeptOwn) {
  Sys::Ref<ISQLStatement> s(Sys::Make<TSQLStatement>(u"select 1"));
  EXPECT_EQ(s->SQL(), u"select 1");
  EXPECT_EQ(s->MetaType(), nullptr);
  TFRParams* params = s->Params();
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->Count(), 0);
  // The same object comes back on every read, so parameters filled in through one call are still
  // there at the next.
  EXPECT_EQ(s->Params(), params);

  // With a compiled statement attached, text and meta type are its own;
  // the parameters stay the SQL statement's.
  Sys::Ref<ICompiledLinqStatement> compiled(Sys::Make<TCompiledLinqStatement>());
  compiled->SetSQL(u"select 2");
  s->SetCompiledStatement(compiled);
  EXPECT_EQ(s->CompiledStatement(), compiled);
  EXPECT_EQ(s->SQL(), u"select 2");
  // While a compiled statement is attached, writing goes through to it as reading does. The
  // statement's own text stays "select 1", as the check after detaching shows.
  s->SetSQL(u"select 3");
  EXPECT_EQ(compiled->SQL(), u"select 3");
  TMetaModel* m = Sys::Make<TMetaModel>(u"Statements");
  TMetaType* type = Sys::Make<TUnmappedMetaType>(m, u"Row", DataTypes::Integer);
  s->SetMetaType(type);
  EXPECT_EQ(compiled->MetaType(), type);
  EXPECT_EQ(s->Params(), params);
  EXPECT_NE(compiled->Params(), params);

  // Detaching brings the statement's own, earlier text and meta type back.
  s->SetCompiledStatement(nullptr);
  EXPECT_EQ(s->SQL(), u"select 1");
  EXPECT_EQ(s->MetaType(), nullptr);

  // Something that is no compiled statement attaches nothing.
  Sys::Ref<ISQLStatement> other(Sys::Make<TSQLStatement>());
  // An object that is an SQL statement but not a compiled one raises no error; the statement is
  // simply left with nothing attached.
  s->SetCompiledStatement(other);
  EXPECT_EQ(s->CompiledStatement(), nullptr);
  Sys::Free(m);
}

TEST(SQLStatementTest, AttachedCompiledStatementLivesAsLongAsTheSQLStatement) {
  int freed = 0;
  Sys::Ref<ISQLStatement> s(Sys::Make<TSQLStatement>());
  {
    Sys::Ref<ICompiledLinqStatement> compiled(Sys::Make<TCompiledLinqStatement>());
    auto* nodes = new TDictionary();
    // The node is the key of the entry and the value is null. The list owns its keys for the
    // statement, so the counter rises when the statement goes.
    nodes->Add(new TCounted(&freed), nullptr);
    compiled->SetNodeList(nodes);
    s->SetCompiledStatement(compiled);
  }
  // The local reference is gone by now, and only the one held by the SQL statement keeps the
  // compiled statement and its node alive.
  EXPECT_EQ(freed, 0);
  s = nullptr;
  EXPECT_EQ(freed, 1);
}

TEST(SQLStatementTest, CompiledStatementFreesEveryNodeOfItsListOnce) {
  int freed = 0;
  {
    Sys::Ref<ICompiledLinqStatement> compiled(Sys::Make<TCompiledLinqStatement>());
    auto* first = new TDictionary();
    first->Add(new TCounted(&freed), nullptr);
    compiled->SetNodeList(first);
    // A new list replaces the old one, which goes with its nodes.
    auto* second = new TDictionary();
    auto* root = new TCounted(&freed);
    second->Add(root, nullptr);
    second->Add(new TCounted(&freed), nullptr);  // no longer reachable from the root
    compiled->SetNodeList(second);
    // Only the node of the first list has been destroyed; the two nodes of the new list live on.
    EXPECT_EQ(freed, 1);
    // Setting the list that is already set must not free it, or the statement would be left
    // holding a dead list.
    compiled->SetNodeList(second);
    EXPECT_EQ(freed, 1);
    // The root is now known twice, as the result query and as an entry of the list. It still has
    // to be freed once, through the list.
    compiled->SetResultQuery(reinterpret_cast<TSqlNode*>(root));
    EXPECT_EQ(compiled->NodeList(), second);
  }
  // One node of the first list and two of the second, the unreachable one included: ownership
  // follows the list, not the tree below the root.
  EXPECT_EQ(freed, 3);
}

namespace {

// A calculator that counts its runs and writes the run number.
class TCountingCalculator : public IExpressionCalculatorPort {
 public:
  TMetaModel* Model = nullptr;
  // Stands for the identity of the entity beyond its address; the test raises it to imitate a new
  // object at an old address.
  uint64_t Serial = 1;
  int Runs = 0;
  TMetaModel* EntityModel(Sys::TObject*) const override { return Model; }
  uint64_t EntitySerial(Sys::TObject*) const override { return Serial; }
  // The port declares the call const, so the counter is raised through a cast. The first run
  // writes 1, and from then on a value read by the test tells which run produced it, and hence
  // whether the cache was used.
  void Calculate(TSqlNode*, Sys::TObject*, TFRParams*, TFRValue* Value, bool) const override {
    Value->SetAsInteger(++const_cast<TCountingCalculator*>(this)->Runs);
  }
};

// Puts the counting calculator in place of the installed one and gives the
// installed one back, so later tests in the process still evaluate.
struct TPortScope {
  // The installed port is saved in the initialiser, before the body replaces it; the other way
  // round the scope would save and restore the test's own.
  explicit TPortScope(IExpressionCalculatorPort* Port) : Saved(ExpressionCalculatorPort()) {
    SetExpressionCalculatorPort(Port);
  }
  ~TPortScope() { SetExpressionCalculatorPort(Saved); }
  IExpressionCalculatorPort* Saved;
};

}  // namespace

TEST(SQLStatementTest, ExpressionValueIsCachedPerEntityAndSerial) {
  TCountingCalculator calculator;
  // Declared after the calculator and so destroyed before it: the old port is back in place before
  // the calculator disappears.
  TPortScope scope(&calculator);
  TMetaModel* m = Sys::Make<TMetaModel>(u"Expressions");
  calculator.Model = m;
  Sys::Ref<ICompiledExpressionStatement> s(Sys::Make<TCompiledExpressionStatement>());
  s->SetMetaAttributeDescs({TMetaAttributeDesc{.Name = u"X", .AliasName = u"X", .DataType = DataTypes::Integer}});
  Sys::TObject a, b;

  // The meta type comes from the entity's model: one per result shape.
  TFRValue* v = s->GetValue(&a, false, true);
  ASSERT_NE(s->MetaType(), nullptr);
  // Find only looks up, so a match proves that the statement put its type into the model's own
  // list under the same descriptors.
  EXPECT_EQ(s->MetaType(), m->UnmappedMetaTypes()->Find(s->MetaAttributeDescs()));
  EXPECT_EQ(v->DataType(), DataTypes::Integer);
  EXPECT_EQ(v->AsInteger(), 1);
  // Same entity and same serial: the value stays 1 because the calculator does not run again.
  EXPECT_EQ(s->GetValue(&a, false, true)->AsInteger(), 1);
  // A true second argument forces a new run although the cache would match.
  EXPECT_EQ(s->GetValue(&a, true, true)->AsInteger(), 2);
  EXPECT_EQ(s->GetValue(&b, false, true)->AsInteger(), 3);
  // Answered from the cache, and in the very value object of the first call. The statement reuses
  // one object, so v no longer holds 1 but the latest result.
  EXPECT_EQ(s->GetValue(&b, false, true), v);
  // Another object at the same address is another entity.
  calculator.Serial = 2;
  EXPECT_EQ(s->GetValue(&b, false, true)->AsInteger(), 4);
  // Six requests have made four runs; the second call for a and the second for b came from the
  // cache.
  EXPECT_EQ(calculator.Runs, 4);

  EXPECT_EQ(MessageOf<EExpressionException>([&] { s->GetValue(nullptr, false, true); }),
            u"[TCompiledExpressionStatement]\r\n\r\nCan not get value from NIL");
  // Forgetting the entity makes the next request compute again.
  EXPECT_EQ(s->GetValue(&b, false, true)->AsInteger(), 5);
  // The statement goes first, because the meta type it points to belongs to the model freed next.
  s = nullptr;
  Sys::Free(m);
}
