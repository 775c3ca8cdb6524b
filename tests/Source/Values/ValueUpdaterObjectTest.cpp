// The object and null updaters: references held without ownership, the
// address hash and order, and the untyped null that refuses everything that
// needs a value.
#include <gtest/gtest.h>

#include "Ferrin.ValueUpdater.Object.h"
#include "Ferrin.ValueUpdater.Strings.h"
#include "Ferrin.ValueUpdater.Unsigned.h"
#include "ValueUpdaterTestSupport.h"

using namespace Sys;
using namespace Ferrin;
using namespace UpdaterTest;

namespace {

// Exercises two updaters that have a single class each, with no plain and nullable pair. A test
// writes through an updater into a raw TBlock, then reads it back through the same updater or
// passes it as the other side of Read, Write or Compare together with the updater that understands
// it. Checks made through MessageOf include the heading, which names the updater that raised the
// error, so they also fix which side of a transfer refuses.
TValueUpdaterClass Obj() { return UpdaterClass<TObjectUpdater>(); }
TValueUpdaterClass Null() { return UpdaterClass<TNullUpdater>(); }

// SYS_CLASS supplies the class name TFoo, which the tests expect back from ToString and in the
// Value line of refusals.
class TFoo : public TObject {
  SYS_CLASS(TFoo, TObject)
};

TEST(ValueUpdaterObjectTest, GetUpdaterHandsOutOneClassWhateverTheFlags) {
  for (bool n : {false, true})
    for (bool u : {false, true}) {
      EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Object, n, u), Obj());
      EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Unknown, n, u), Null());
    }
  EXPECT_EQ(Obj()->ClassType()->ClassParent()->ClassName(), u"TValueUpdater");
  EXPECT_EQ(Null()->DataType(), DataTypes::Unknown);
  EXPECT_TRUE(Obj()->CanBeNull());
  EXPECT_TRUE(Null()->CanBeNull());
}

TEST(ValueUpdaterObjectTest, ObjectValueHoldsTheReference) {
  TFoo foo;
  TBlock b, c;
  EXPECT_FALSE(Obj()->GetHasValue(b()));
  EXPECT_EQ(Obj()->ToString(b()), u"NULL");
  EXPECT_EQ(Obj()->GetHashCode(b()), 0);
  // TextOf gives the kind's own text for a nil reference, while ToString answers NULL for the same
  // block.
  EXPECT_EQ(TProbe::TextOf(Obj(), b()), u"nil");
  EXPECT_EQ(MessageOf<EValueException>([&] { Obj()->GetObject(b()); }),
            Headed(u"TObjectUpdater", u"Cannot convert Null to Object value"));

  Obj()->SetObject(b(), &foo);
  EXPECT_EQ(Obj()->GetObject(b()), &foo);
  EXPECT_EQ(Obj()->ToString(b()), u"TFoo");
  EXPECT_EQ(Obj()->GetHashCode(b()), TObjectUpdater::AddressHash(&foo));
  EXPECT_EQ(Obj()->GetLength(b()), NoValueLength);
  EXPECT_EQ(MessageOf<EValueException>([&] { TProbe::VariantOf(Obj(), b()); }),
            Headed(u"TObjectUpdater", u"Value cannot be converted to Variant\r\nSource data type: Object\r\nValue: TFoo"));
  // The class name is display text and not a conversion: GetString refuses the same object that
  // ToString shows as TFoo.
  EXPECT_EQ(MessageOf<EValueException>([&] { Obj()->GetString(b()); }),
            Headed(u"TObjectUpdater", u"Value cannot be converted to String\r\nSource data type: Object\r\nValue: TFoo"));
  EXPECT_THROW(Obj()->SetInteger(b(), 1), EValueException);

  // Read takes a nil reference across without the null test; Write stores.
  Obj()->Write(b(), c(), Obj());
  EXPECT_EQ(Obj()->GetObject(c()), &foo);
  TBlock nil;
  Obj()->Read(c(), nil(), Obj());
  EXPECT_FALSE(Obj()->GetHasValue(c()));
  // Reading from a value that is no object is refused by that value.
  TBlock s;
  UpdaterClass<TStringUpdater>()->SetString(s(), u"x");
  EXPECT_EQ(MessageOf<EValueException>([&] { Obj()->Read(c(), s(), UpdaterClass<TStringUpdater>()); }),
            Headed(u"TStringUpdater", u"Value cannot be converted to Object\r\nSource data type: String\r\nValue: x"));
  // A raw TBlock does not let go of the string it holds and a plain string updater refuses Clear,
  // so writing the empty string drops the reference.
  UpdaterClass<TStringUpdater>()->SetString(s(), String());
  Obj()->Clear(b());
  EXPECT_FALSE(Obj()->GetHasValue(b()));
}

TEST(ValueUpdaterObjectTest, AddressHashAndOrder) {
  // Both results fit the address shifted left and right by 5 bits and combined in 32 bits: 32
  // gives 1024 and 1, so 1025; 0x80000000 loses its left shift to overflow and keeps 2^26 =
  // 67108864. The positive second result also needs an unsigned right shift.
  EXPECT_EQ(TObjectUpdater::AddressHash(reinterpret_cast<const void*>(uintptr_t{32})), 1025);
  EXPECT_EQ(TObjectUpdater::AddressHash(reinterpret_cast<const void*>(uintptr_t{0x80000000u})), 67108864);
  // The high half of a wide address is folded in, not dropped.
  if constexpr (sizeof(void*) == 8) {
    // The low 32 bits of this address are again 32, so a hash that ignored the high half would
    // return 1025 here too.
    EXPECT_NE(TObjectUpdater::AddressHash(reinterpret_cast<const void*>(uintptr_t{0x100000020ull})), 1025);
  }

  // Elements of one array have a guaranteed address order, which two separate local objects would
  // not have.
  TFoo pair[2];
  TBlock lo, hi, same;
  Obj()->SetObject(lo(), &pair[0]);
  Obj()->SetObject(hi(), &pair[1]);
  Obj()->SetObject(same(), &pair[0]);
  EXPECT_EQ(TProbe::Compare(Obj(), hi(), lo(), Obj()), 1);
  EXPECT_EQ(TProbe::Compare(Obj(), lo(), hi(), Obj()), -1);
  EXPECT_EQ(TProbe::Compare(Obj(), lo(), same(), Obj()), 0);
}

TEST(ValueUpdaterObjectTest, NullValueIsAlwaysNull) {
  // The null updater is given nullptr as its value address throughout, so none of these calls may
  // touch the block.
  EXPECT_FALSE(Null()->GetHasValue(nullptr));
  EXPECT_EQ(Null()->ToString(nullptr), u"NULL");
  EXPECT_EQ(Null()->GetHashCode(nullptr), 0);
  EXPECT_EQ(Null()->GetLength(nullptr), NoValueLength);
  EXPECT_EQ(Null()->GetScale(nullptr), NoValueLength);
  Null()->Clear(nullptr);
  EXPECT_EQ(MessageOf<EValueException>([&] { Null()->GetString(nullptr); }),
            Headed(u"TNullUpdater", u"Cannot convert Null to Unknown value"));
  EXPECT_EQ(MessageOf<EValueException>([&] { Null()->GetBytes(nullptr); }),
            Headed(u"TNullUpdater", u"Cannot convert Null to Unknown value"));
  EXPECT_EQ(MessageOf<EValueException>([&] { Null()->SetInteger(nullptr, 5); }),
            Headed(u"TNullUpdater", u"Value cannot be converted to Unknown\r\nSource data type: Integer\r\nValue: 5"));
  Null()->SetIntegerNullable(nullptr, IntegerNullable());  // clears: nothing happens

  const String prefix = u"TNullValue does not support ";
  TBlock b;
  EXPECT_EQ(MessageOf<EValueException>([&] { Null()->Read(nullptr, b(), Obj()); }),
            Headed(u"TNullUpdater", prefix + u"the ReadValue method"));
  EXPECT_EQ(MessageOf<EValueException>([&] { Null()->Write(nullptr, b(), Obj()); }),
            Headed(u"TNullUpdater", prefix + u"the WriteValue method"));
  EXPECT_EQ(MessageOf<EValueException>([&] { TProbe::TextOf(Null(), nullptr); }),
            Headed(u"TNullUpdater", prefix + u"the ToString method"));
  EXPECT_EQ(MessageOf<EValueException>([&] { TProbe::Compare(Null(), nullptr, b(), Obj()); }),
            Headed(u"TNullUpdater", prefix + u"the CompareValue method"));

  // Read into other values: a nullable one becomes null, a plain one refuses.
  TBlock n, p;
  const TValueUpdaterClass wordN = UpdaterClass<TWordNullableUpdater>();
  // The 7 makes the block non-null first; otherwise the null expected after Read would prove
  // nothing.
  wordN->SetWord(n(), 7);
  wordN->Read(n(), nullptr, Null());
  EXPECT_FALSE(wordN->GetHasValue(n()));
  // The heading names TNullUpdater: the plain Word updater asks the source for its value, and the
  // source refuses.
  EXPECT_EQ(MessageOf<EValueException>([&] { UpdaterClass<TWordUpdater>()->Read(p(), nullptr, Null()); }),
            Headed(u"TNullUpdater", u"Cannot convert Null to Unknown value"));
}

}  // namespace
