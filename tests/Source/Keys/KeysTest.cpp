// Keys: values per attribute, nullness, the primary-key decision, loading
// with count checks, link keys that switch ends, and hashes that agree for
// equal values of every key data type.
#include <gtest/gtest.h>

#include <vector>

#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.ValueUpdater.h"
#include "Ferrin.Values.h"
#include "Sys.XmlDoc.h"
#include "Sys.DateUtils.h"
#include "Sys.Variants.h"
#include "Sys.XmlDoc.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using Sys::Variant;
using TestSupport::MessageOf;

namespace {

// Serves only as the class reference a mapped type asks for. The key tests work on meta types and
// values and create no entity.
class TKeyEntity : public Sys::TObject {
  SYS_CLASS(TKeyEntity, Sys::TObject)
};

// One type per test: attributes of the given codes (named A0, A1, ...),
// the first KeyCount of them forming the key.
class TKeyedType : public TMappedMetaType {
 public:
  // The default name suits the single type most tests need; a further type in the same model is
  // given its own name and table.
  TKeyedType(TMetaModel* M, TMetaTable* T, std::vector<DataTypeCode> Codes, int KeyCount,
             const String& Name = u"Keyed")
      : TMappedMetaType(M, T, Name, TKeyEntity::StaticClass()), FCodes(std::move(Codes)), FKeyCount(KeyCount) {}
  TMetaAttribute* A(int i) const { return MetaAttributes()->Items(i); }

 protected:
  // Attributes are nullable so that a key can be loaded with a null part.
  void CreateMetaAttributes() override {
    for (std::size_t i = 0; i < FCodes.size(); ++i)
      Sys::Make<TUnMappedAttribute>(this, Sys::Format(u"A%d", static_cast<int>(i)), FCodes[i],
                                    TMetaAttributeArgs{.CanBeNull = true});
  }
  // Relies on CreateMetaAttributes having run, because A(i) reads the attributes from the type's
  // list. KeyCount must not exceed the number of codes.
  void CreateMetaKey() override {
    // A count of 0 leaves the type without a key, which the tests use to provoke "No key defined".
    if (FKeyCount == 0) return;
    TMetaAttributeArray key;
    for (int i = 0; i < FKeyCount; ++i) key.push_back(A(i));
    Sys::Make<TMetaKey>(this, u"", key);
  }

 private:
  std::vector<DataTypeCode> FCodes;
  int FKeyCount;
};

// Freeing the model frees the types made in it. Keys declared after the fixture are destroyed
// before it, so they do not outlive the types they point to.
struct TFixture {
  TMetaModel* Model = Sys::Make<TMetaModel>(u"Keys");
  TMetaTable* Table = Sys::Make<TMetaTable>(Model, u"T");
  ~TFixture() { Sys::Free(Model); }
  TKeyedType* Type(std::vector<DataTypeCode> Codes, int KeyCount) {
    return Sys::Make<TKeyedType>(Model, Table, std::move(Codes), KeyCount);
  }
};

}  // namespace

// Each case is loaded as a variant and stored under the case's data type, so text such as "12.34"
// is converted for BCD before it is compared or hashed.
TEST(KeyTest, EqualValuesHashEquallyForEveryKeyDataType) {
  struct TCase {
    DataTypeCode Code;
    Variant Value;
    // Must differ from Value after conversion to the data type, or the inequality check below
    // would fail.
    Variant Other;
  };
  const TCase cases[] = {
      {DataTypes::Boolean, Variant(true), Variant(false)},
      {DataTypes::Byte, Variant(7), Variant(8)},
      {DataTypes::Word, Variant(700), Variant(701)},
      {DataTypes::LongWord, Variant(70000), Variant(70001)},
      {DataTypes::UInt64, Variant(7000000000LL), Variant(7000000001LL)},
      {DataTypes::ShortInt, Variant(-7), Variant(7)},
      {DataTypes::SmallInt, Variant(-700), Variant(700)},
      {DataTypes::Integer, Variant(-70000), Variant(70000)},
      {DataTypes::Int64, Variant(-7000000000LL), Variant(7000000000LL)},
      {DataTypes::Single, Variant(1.5), Variant(2.5)},
      {DataTypes::Double, Variant(1.25), Variant(2.25)},
      {DataTypes::Extended, Variant(1.125), Variant(2.125)},
      {DataTypes::Currency, Variant(12.5), Variant(13.5)},
      {DataTypes::BCD, Variant(String(u"12.34")), Variant(String(u"12.35"))},
      {DataTypes::Date, Variant(Sys::TDateTime(45000.0)), Variant(Sys::TDateTime(45001.0))},
      {DataTypes::Time, Variant(Sys::TDateTime(0.5)), Variant(Sys::TDateTime(0.25))},
      {DataTypes::DateTime, Variant(Sys::TDateTime(45000.5)), Variant(Sys::TDateTime(45000.25))},
      {DataTypes::TimeStamp, Variant(Sys::TDateTime(45000.5)), Variant(Sys::TDateTime(45000.75))},
      {DataTypes::String, Variant(String(u"abc")), Variant(String(u"abd"))},
      {DataTypes::AnsiString, Variant(String(u"abc")), Variant(String(u"abd"))},
      {DataTypes::WideString, Variant(String(u"abc")), Variant(String(u"abd"))},
      {DataTypes::Guid, Variant(String(u"{00000000-0000-0000-0000-000000000001}")),
       Variant(String(u"{00000000-0000-0000-0000-000000000002}"))},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(DataTypeDisplayName(c.Code).ToUtf8());
    TFixture f;
    // The second attribute of the same type stays outside the primary key; it is there for the
    // composite key below.
    TKeyedType* type = f.Type({c.Code, c.Code}, 1);
    TPrimaryKey a(type), b(type), other(type);
    EXPECT_EQ(a.GetHashCode(), 0);  // untouched: all null
    a.LoadFrom(c.Value);
    // Loaded separately from a, so that equal hashes come from equal values and not from shared
    // storage.
    b.LoadFrom(c.Value);
    other.LoadFrom(c.Other);
    EXPECT_FALSE(a.IsNull());
    EXPECT_EQ(a.Values()->GetValue(0)->Compare(b.Values()->GetValue(0)), 0);
    EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
    // Only the comparison is checked here, not the hash: different values are allowed to hash
    // alike.
    EXPECT_NE(a.Values()->GetValue(0)->Compare(other.Values()->GetValue(0)), 0);

    // A composite key of two attributes of the type: the order of equal
    // typed values does not change the hash; a null part adds nothing.
    TEntityKey ab(ToMetaAttributeArray({type->A(0), type->A(1)}));
    TEntityKey ba(ToMetaAttributeArray({type->A(0), type->A(1)}));
    const Variant forward[] = {c.Value, c.Other};
    const Variant backward[] = {c.Other, c.Value};
    ab.LoadFrom(forward);
    ba.LoadFrom(backward);
    // For Integer, ab holds (-70000, 70000) and ba holds (70000, -70000); the parts are combined
    // in a way that does not depend on their order.
    EXPECT_EQ(ab.GetHashCode(), ba.GetHashCode());
    // The type's key is A0 alone, so A0 together with A1 is not the primary key.
    EXPECT_FALSE(ab.IsPrimary());
    const Variant withNull[] = {c.Value, Variant::Null()};
    ab.LoadFrom(withNull);
    // The null part adds nothing, so (Value, null) hashes like the one-part key that holds Value
    // alone.
    EXPECT_EQ(ab.GetHashCode(), a.GetHashCode());
    // Nulls the whole key in one step, which brings the hash back to the 0 of an untouched key.
    ab.SetIsNull(true);
    EXPECT_TRUE(ab.IsNull());
    EXPECT_EQ(ab.GetHashCode(), 0);
  }
}

TEST(KeyTest, NullnessAndCountChecks) {
  TFixture f;
  TKeyedType* type = f.Type({DataTypes::Integer, DataTypes::String}, 2);
  TPrimaryKey key(type);
  EXPECT_TRUE(key.IsNull());
  // Nullness follows from the values, so a key with nothing loaded stays null even when told
  // otherwise.
  key.SetIsNull(false);
  EXPECT_TRUE(key.IsNull());
  // The first number is the key's attribute count, 2, and the number after "Expected" is the count
  // of values given, 1.
  EXPECT_EQ(MessageOf<EEntityException>([&] { key.LoadFrom(Variant(1)); }),
            u"[TPrimaryKey]\r\n\r\nInvalid attributes count: 2\r\nExpected: 1");
  TFRValues one;
  one.Add(DataTypes::Integer)->SetAsVariant(Variant(5));
  EXPECT_EQ(MessageOf<EEntityException>([&] { key.LoadFrom(&one); }),
            u"[TPrimaryKey]\r\n\r\nInvalid attributes count: 2\r\nExpected: 1");
  // Both refused loads left the key null: no part was filled from the single value that was given.
  EXPECT_TRUE(key.IsNull());
  // The second value brings the list to the two parts the key needs, so the same load now
  // succeeds.
  one.Add(DataTypes::String)->SetAsVariant(Variant(String(u"x")));
  key.LoadFrom(&one);
  EXPECT_FALSE(key.IsNull());
  EXPECT_EQ(key.Values()->GetValue(1)->AsVariant(), Variant(String(u"x")));

  TPrimaryKey copy(type);
  copy.Assign(&key);
  EXPECT_EQ(copy.GetHashCode(), key.GetHashCode());
  copy.ClearValues();
  EXPECT_TRUE(copy.IsNull());
  TEntityKey empty(TMetaAttributeArray{});
  EXPECT_TRUE(empty.IsNull());
  EXPECT_EQ(empty.GetHashCode(), 0);
  // Assign takes over the attributes as well as the values: a key made with none ends up with the
  // two of the source and the same hash.
  empty.Assign(&key);
  EXPECT_EQ(empty.MetaAttributes()->Count(), 2);
  EXPECT_EQ(empty.GetHashCode(), key.GetHashCode());
}

// A key is primary when its attributes are exactly those of the type's key, in any order.
TEST(KeyTest, PrimaryDecision) {
  TFixture f;
  TKeyedType* two = f.Type({DataTypes::Integer, DataTypes::Integer, DataTypes::Integer}, 2);
  // Reversed order still counts. Below, A0 alone is too few, and A0 with A2 has the right count
  // but a wrong member.
  EXPECT_TRUE(TEntityKey(ToMetaAttributeArray({two->A(1), two->A(0)})).IsPrimary());
  EXPECT_FALSE(TEntityKey(ToMetaAttributeArray(two->A(0))).IsPrimary());
  EXPECT_FALSE(TEntityKey(ToMetaAttributeArray({two->A(0), two->A(2)})).IsPrimary());
  EXPECT_TRUE(TPrimaryKey(two).IsPrimary());
  EXPECT_EQ(TPrimaryKey(two).MetaKey(), two->MetaKey());

  TMetaTable* other = Sys::Make<TMetaTable>(f.Model, u"U");
  auto* keyless =
      Sys::Make<TKeyedType>(f.Model, other, std::vector<DataTypeCode>{DataTypes::Integer}, 0, String(u"Keyless"));
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { TPrimaryKey k(keyless); }),
            u"[TPrimaryKey]\r\n\r\nNo key defined for the Keyless metatype");
  // Without a key on the type, no choice of its attributes can be primary.
  EXPECT_FALSE(TEntityKey(ToMetaAttributeArray(keyless->A(0))).IsPrimary());
  // The attributes of one key must share a meta type; the message names the types in the order
  // they were met.
  EXPECT_EQ(MessageOf<EEntityException>([&] { TEntityKey k(ToMetaAttributeArray({two->A(0), keyless->A(0)})); }),
            u"[TEntityKey]\r\n\r\nIncompatible metatypes: Keyed and Keyless");
}

// Keys from expressions: a meta type expression names its type's primary
// key; member expressions name attributes of one type, in their order.
TEST(KeyTest, KeysFromExpressions) {
  TFixture f;
  TKeyedType* two = f.Type({DataTypes::Integer, DataTypes::Integer, DataTypes::Integer}, 2);
  auto* keyless = Sys::Make<TKeyedType>(f.Model, Sys::Make<TMetaTable>(f.Model, u"U"),
                                        std::vector<DataTypeCode>{DataTypes::Integer}, 0, String(u"Keyless"));
  // The references are declared after the fixture and so are released before the model and the
  // types they point to are freed.
  const Sys::Ref<IMetaType> t = Sys::Make<TMetaTypeExpression>(f.Model, two);
  const Sys::Ref<IMetaType> k = Sys::Make<TMetaTypeExpression>(f.Model, keyless);

  // An expression for the type leads to the same key as passing the type itself: two->MetaKey()
  // with its two attributes.
  TPrimaryKey primary(t);
  EXPECT_EQ(primary.MetaType(), two);
  EXPECT_EQ(primary.MetaKey(), two->MetaKey());
  EXPECT_EQ(primary.MetaAttributes()->Count(), 2);

  TEntityKey one(t->AttributeByName(u"A2"));
  EXPECT_EQ(one.MetaType(), two);
  ASSERT_EQ(one.MetaAttributes()->Count(), 1);
  EXPECT_EQ(one.MetaAttributes()->Items(0), two->A(2));
  EXPECT_FALSE(one.IsPrimary());

  TEntityKey both(TExpressionArray{t->AttributeByName(u"A1"), t->AttributeByName(u"A0")});
  EXPECT_EQ(both.MetaType(), two);
  ASSERT_EQ(both.MetaAttributes()->Count(), 2);
  // The order of the expressions is kept, A1 before A0, and not the order in the type. The key is
  // still primary.
  EXPECT_EQ(both.MetaAttributes()->Items(0), two->A(1));
  EXPECT_EQ(both.MetaAttributes()->Items(1), two->A(0));
  EXPECT_TRUE(both.IsPrimary());

  EXPECT_EQ(MessageOf<EMetaDataException>([&] { TPrimaryKey key(k); }),
            u"[TPrimaryKey]\r\n\r\nNo key defined for the Keyless metatype");
  EXPECT_EQ(MessageOf<EEntityException>(
                [&] { TEntityKey key(TExpressionArray{t->AttributeByName(u"A0"), k->AttributeByName(u"A0")}); }),
            u"[TEntityKey]\r\n\r\nIncompatible metatypes: Keyed and Keyless");
  // A primary key needs a meta type, an entity key attributes.
  const String invalidCast = u"Invalid class typecast";
  const Sys::Ref<IMetaExpression> attribute = Sys::Make<TMetaExpression>(Sys::Ref<IMetaExpression>(t), two->A(0));
  EXPECT_EQ(MessageOf<Sys::EInvalidCast>([&] { TPrimaryKey key(attribute); }), invalidCast);
  // The extra parentheses are needed: without them the line would declare a function named key
  // instead of building one.
  EXPECT_EQ(MessageOf<Sys::EInvalidCast>([&] { TEntityKey key((TExpression(t))); }), invalidCast);
  // One element that is not an attribute is enough to refuse the array, even after a valid one.
  EXPECT_EQ(MessageOf<Sys::EInvalidCast>([&] { TEntityKey key(TExpressionArray{t->AttributeByName(u"A0"), t}); }),
            invalidCast);
}

// A link key starts at one end of an association, and Invert moves it to the other end while
// keeping its value. That turns a child's reference into the key of its parent.
TEST(KeyTest, LinkKeyInvertedReachesTheParentKey) {
  TFixture f;
  TKeyedType* parent = f.Type({DataTypes::Integer}, 1);
  TMetaTable* childTable = Sys::Make<TMetaTable>(f.Model, u"CHILD");
  // Has named attributes where TKeyedType would number them, so the association can find ParentId
  // by name. It defines no key, as the link does not need one.
  struct TNamedChild : TMappedMetaType {
    TNamedChild(TMetaModel* M, TMetaTable* T) : TMappedMetaType(M, T, u"Child", TKeyEntity::StaticClass()) {}
    void CreateMetaAttributes() override {
      Sys::Make<TUnMappedAttribute>(this, u"Id", DataTypes::Integer, TMetaAttributeArgs{.CanBeNull = true});
      // Int64 on purpose differs from the Integer key of the parent, so the two ends of the link
      // do not share a data type.
      Sys::Make<TUnMappedAttribute>(this, u"ParentId", DataTypes::Int64, TMetaAttributeArgs{.CanBeNull = true});
    }
  };
  auto* child = Sys::Make<TNamedChild>(f.Model, childTable);
  // Pairs the parent's A0 with the child's ParentId; these are the attribute lists the key
  // switches between.
  auto* a = Sys::Make<TMetaAssociationOneToMany>(f.Model, u"Child.Parent", parent, ToMetaAttributeArray(parent->A(0)),
                                                 u"Keyed.Children", child,
                                                 ToMetaAttributeArray(child->MetaAttributes()->Get(u"ParentId")),
                                                 TSaveRule::srNone, TDeleteRule::drNone);
  TLinkKey key(a->ChildLink());
  EXPECT_EQ(key.MetaType(), child);
  // At this end 42 is the value of ParentId.
  key.LoadFrom(Variant(42LL));
  key.Invert();
  EXPECT_EQ(key.MetaLink(), a->ParentLink());
  EXPECT_EQ(key.MetaType(), parent);
  ASSERT_EQ(key.MetaAttributes()->Count(), 1);
  EXPECT_EQ(key.MetaAttributes()->Items(0), parent->A(0));
  // 42 is still there after the switch from ParentId to A0, so the key can be used to look up the
  // parent.
  EXPECT_EQ(key.Values()->GetValue(0)->AsVariant(), Variant(42LL));
  // A0 is the whole key of the parent type, so the inverted link key counts as primary.
  EXPECT_TRUE(key.IsPrimary());
}
