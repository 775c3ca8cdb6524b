// Mapped members read and written by reflection: whole nullable records,
// record fields and record methods in place inside the object, the refusal
// of nullable properties, and the checks on the member's kind.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Ferrin.NullableTypes.h"
#include "Ferrin.RttiUtils.h"
#include "Sys.Exceptions.h"
#include "Sys.Rtti.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::TValue;

namespace {

// A member record reached by method name.
struct TCounter {
  SYS_RECORD(TCounter)
  int32_t Add(int32_t n) {
    // Returning the running total lets a caller see from the result alone whether earlier calls
    // reached the same record.
    FCount += n;
    return FCount;
  }
  void Reset() { FCount = 0; }
  int32_t FCount = 0;
};

// Offers the kinds of member the utilities must tell apart: nullable and plain fields, a record
// with methods, properties with a getter and setter, and a method. FBonus and FTitle are
// registered as the properties Bonus and Title, not as fields.
class TRttiSample : public Sys::TObject {
  SYS_CLASS(TRttiSample, Sys::TObject)
 public:
  static void RegisterRtti();
  const DoubleNullable& GetBonus() const { return FBonus; }
  void SetBonus(const DoubleNullable& v) { FBonus = v; }
  Sys::String GetTitle() const { return FTitle; }
  void SetTitle(const Sys::String& v) { FTitle = v; }
  // Does nothing; it exists so that a member can be neither field nor property.
  void Touch() {}

  IntegerNullable FMgr;
  ExtendedNullable FRate;
  TCounter FCounter;
  Sys::String FName;
  DoubleNullable FBonus;
  Sys::String FTitle;
};

// Registers the record as well as the class, because calling Add or Reset by name needs a
// description of TCounter itself.
void TRttiSample::RegisterRtti() {
  using T = TRttiSample;
  Sys::Rtti::Register<T>()
      .Field(u"FMgr", &T::FMgr)
      .Field(u"FRate", &T::FRate)
      .Field(u"FCounter", &T::FCounter)
      .Field(u"FName", &T::FName)
      .Property(u"Bonus", &T::GetBonus, &T::SetBonus)
      .Property(u"Title", &T::GetTitle, &T::SetTitle)
      .Method(u"Touch", &T::Touch);
  Sys::Rtti::Register<TCounter>()
      .Field(u"FCount", &TCounter::FCount)
      .Method(u"Add", &TCounter::Add)
      .Method(u"Reset", &TCounter::Reset);
}

// The static initializer runs the registration once, on the first call. Field and Property go
// through here too, so no test depends on another having run before it.
const Sys::TRttiType* SampleType() {
  static const bool registered = [] {
    TRttiSample::RegisterRtti();
    return true;
  }();
  (void)registered;
  return Sys::TRttiContext::Create().GetType<TRttiSample>();
}

const Sys::TRttiField* Field(const char16_t* name) { return SampleType()->GetField(name); }
const Sys::TRttiProperty* Property(const char16_t* name) { return SampleType()->GetProperty(name); }

// Passed as the value field's name to the general member calls. The tests that reach into a record
// directly spell the same name out.
const Sys::String SValueField = u"FValue";

// The UTF-8 message of the E that f raises.
template <class E, class F>
std::string MessageOf(F&& f) {
  // Converts to UTF-8 so that the tests can compare with narrow literals and search the text as a
  // std::string.
  return TestSupport::MessageOf<E>(std::forward<F>(f)).ToUtf8();
}

// ------------------------------------------------------------ nullable records

TEST(RttiUtilsTest, NullableFieldHoldingNullReadsWithoutValueAndWritesBackAsNull) {
  TRttiSample obj;
  // The member is still null here, and the read hands over the whole record, not its inner value.
  // That is how a null can be carried in a value that isn't empty.
  const TValue v = TRttiUtils::GetInstanceMemberValue(&obj, Field(u"FMgr"), true, SValueField);
  ASSERT_TRUE(v.IsType<IntegerNullable>());
  EXPECT_FALSE(v.AsType<IntegerNullable>().HasValue());

  obj.FMgr = 7;
  const TValue seven = TRttiUtils::GetInstanceMemberValue(&obj, Field(u"FMgr"), true, SValueField);
  // The first value was read while the member was null and stays null although the member became 7
  // since. Writing it back therefore clears the member, and the second value then restores 7.
  TRttiUtils::SetInstanceMemberValue(&obj, Field(u"FMgr"), v, true, SValueField);
  EXPECT_FALSE(obj.FMgr.HasValue());
  TRttiUtils::SetRecordValue(&obj, Field(u"FMgr"), seven);
  EXPECT_EQ(obj.FMgr.Value(), 7);
  EXPECT_EQ(TRttiUtils::GetRecordValue(&obj, Field(u"FMgr")).AsType<IntegerNullable>().Value(), 7);
}

TEST(RttiUtilsTest, NullableRecordFieldsAreReadAndWrittenInPlace) {
  TRttiSample obj;
  obj.FMgr = 7;
  // The inner field is reached through the object and the member's descriptor, without taking the
  // record out first.
  EXPECT_EQ(TRttiUtils::GetRecordFieldValue(&obj, Field(u"FMgr"), u"FValue").AsType<int32_t>(), 7);
  EXPECT_TRUE(TRttiUtils::GetRecordFieldValue(&obj, Field(u"FMgr"), u"FHasValue").AsType<bool>());

  // Dropping the flag alone is enough to make the record null.
  TRttiUtils::SetRecordFieldValue(&obj, Field(u"FMgr"), TValue(false), u"FHasValue");
  EXPECT_FALSE(obj.FMgr.HasValue());
  // Value and flag are written one by one, and the record reads as 9 once both are set.
  TRttiUtils::SetRecordFieldValue(&obj, Field(u"FMgr"), TValue(int32_t(9)), u"FValue");
  TRttiUtils::SetRecordFieldValue(&obj, Field(u"FMgr"), TValue(true), u"FHasValue");
  EXPECT_EQ(obj.FMgr.Value(), 9);

  // Extended is held as its ten bytes, and so is the field read.
  obj.FRate = Sys::Extended(1.5);
  const TValue rate = TRttiUtils::GetRecordFieldValue(&obj, Field(u"FRate"), u"FValue");
  ExtendedNullable copy;
  // Fills a new record through its own field descriptors, so the instance passed is the record and
  // not an object containing it. The flag is set as well, since the copy started out null.
  Sys::TRttiContext::Create().GetType<ExtendedNullable>()->GetField(u"FValue")->SetValue(&copy, rate);
  Sys::TRttiContext::Create().GetType<ExtendedNullable>()->GetField(u"FHasValue")->SetValue(&copy, TValue(true));
  EXPECT_EQ(copy.Value(), Sys::Extended(1.5));
}

TEST(RttiUtilsTest, MissingRecordFieldFailsAnAssertion) {
  TRttiSample obj;
  // rfind with position 0 returns 0 only if the message starts with the text, which leaves the
  // line number after it out of the comparison. The text names the missing field, the class and
  // the member.
  EXPECT_EQ(MessageOf<Sys::EAssertionFailed>([&] {
              TRttiUtils::GetRecordFieldValue(&obj, Field(u"FMgr"), u"FNope");
            }).rfind("Field FNope is not found in the TRttiSample.FMgr field (Ferrin.RttiUtils, line ", 0),
            0u);
}

// ------------------------------------------------------------ record methods

TEST(RttiUtilsTest, RecordMethodChangesTheRecordInsideTheObject) {
  TRttiSample obj;
  const Sys::TRttiField* counter = Field(u"FCounter");
  // The calls share one record: 3 gives 3, then 4 gives 7. If the method ran on a copy, the second
  // call would return 4 and the member would stay at 0. The second call also shows that the name
  // is matched without regard to case.
  EXPECT_EQ(TRttiUtils::InvokeInstancePropertyMethod(&obj, counter, {TValue(int32_t(3))}, u"Add").AsType<int32_t>(), 3);
  EXPECT_EQ(TRttiUtils::InvokeInstancePropertyMethod(&obj, counter, {TValue(int32_t(4))}, u"add").AsType<int32_t>(), 7);
  EXPECT_EQ(obj.FCounter.FCount, 7);
  // A method without a result gives an empty value.
  EXPECT_TRUE(TRttiUtils::InvokeInstancePropertyMethod(&obj, counter, {}, u"Reset").IsEmpty());
  EXPECT_EQ(obj.FCounter.FCount, 0);
}

TEST(RttiUtilsTest, MissingRecordMethodFailsTheAssertionWithMethodTypeAndField) {
  TRttiSample obj;
  // TCounter has no method of this name. As with the missing field, the comparison ends before the
  // line number.
  EXPECT_EQ(MessageOf<Sys::EAssertionFailed>([&] {
              TRttiUtils::InvokeInstancePropertyMethod(&obj, Field(u"FCounter"), {}, u"GetValue");
            }).rfind("Method GetValue is not found in the TRttiSample.FCounter field (Ferrin.RttiUtils, line ", 0),
            0u);
}

// ------------------------------------------------------------ members

TEST(RttiUtilsTest, NullablePropertyIsRefusedOnReadAndWrite) {
  TRttiSample obj;
  // Reading and writing are refused with the same text.
  const char* text = "A [Column] attribute can not be used on class property of a nullable type";
  EXPECT_EQ(MessageOf<Sys::ENotSupportedException>(
                [&] { TRttiUtils::GetInstanceMemberValue(&obj, Property(u"Bonus"), true, SValueField); }),
            text);
  EXPECT_EQ(MessageOf<Sys::ENotSupportedException>([&] {
              TRttiUtils::SetInstanceMemberValue(&obj, Property(u"Bonus"), TValue(DoubleNullable(1.0)), true,
                                                 SValueField);
            }),
            text);
  // Still null, so the refusal came before the setter could store 1.0.
  EXPECT_FALSE(obj.FBonus.HasValue());
}

TEST(RttiUtilsTest, PlainMembersAreReadAndWrittenThroughTheirDescriptor) {
  TRttiSample obj;
  // One call serves fields and properties alike; the kind of the descriptor decides whether memory
  // or the setter is used.
  TRttiUtils::SetInstanceMemberValue(&obj, Field(u"FName"), TValue(Sys::String(u"Smith")), false, SValueField);
  TRttiUtils::SetInstanceMemberValue(&obj, Property(u"Title"), TValue(Sys::String(u"Clerk")), false, SValueField);
  EXPECT_EQ(obj.FName, u"Smith");
  EXPECT_EQ(obj.FTitle, u"Clerk");
  EXPECT_EQ(TRttiUtils::GetInstanceMemberValue(&obj, Field(u"FName"), false, SValueField).AsType<Sys::String>(),
            u"Smith");
  EXPECT_EQ(TRttiUtils::GetInstanceMemberValue(&obj, Property(u"Title"), false, SValueField).AsType<Sys::String>(),
            u"Clerk");
  // A nullable-typed property read without the nullable flag is a plain value.
  obj.FBonus = 2.5;
  EXPECT_EQ(
      TRttiUtils::GetInstanceMemberValue(&obj, Property(u"Bonus"), false, SValueField).AsType<DoubleNullable>().Value(),
      2.5);
}

TEST(RttiUtilsTest, MethodMemberHasNoTypeAndNoValue) {
  TRttiSample obj;
  const Sys::TRttiMethod* touch = SampleType()->GetMethod(u"Touch");
  // A method has no declared value type, so the answer is null and callers must check for it. The
  // two lines below compare pointers, which relies on the context returning the same descriptor
  // for a type each time.
  EXPECT_EQ(TRttiUtils::GetMemberType(touch), nullptr);
  EXPECT_EQ(TRttiUtils::GetMemberType(Field(u"FMgr")), Sys::TRttiContext::Create().GetType<IntegerNullable>());
  EXPECT_EQ(TRttiUtils::GetMemberType(Property(u"Title")), Sys::TRttiContext::Create().GetType<Sys::String>());
  EXPECT_TRUE(TRttiUtils::GetInstanceMemberValue(&obj, touch, true, SValueField).IsEmpty());
  TRttiUtils::SetInstanceMemberValue(&obj, touch, TValue(int32_t(1)), true, SValueField);  // ignored
}

TEST(RttiUtilsTest, NonFieldMemberIsAnInvalidCastWhereAFieldIsRequired) {
  TRttiSample obj;
  // Neither a property nor a method has a place inside the object that could be addressed as a
  // record, so the record calls accept fields alone.
  const Sys::TRttiMember* members[] = {Property(u"Title"), SampleType()->GetMethod(u"Touch")};
  for (const Sys::TRttiMember* m : members) {
    // Wrapping the calls lets both members run through all five, ten refusals in total. The
    // lambdas capture m by reference and are used before the loop moves on.
    const std::function<void()> calls[] = {
        [&] { TRttiUtils::GetRecordValue(&obj, m); },
        [&] { TRttiUtils::SetRecordValue(&obj, m, TValue(Sys::String(u"x"))); },
        [&] { TRttiUtils::GetRecordFieldValue(&obj, m, u"FValue"); },
        [&] { TRttiUtils::SetRecordFieldValue(&obj, m, TValue(int32_t(1)), u"FValue"); },
        [&] { TRttiUtils::InvokeInstancePropertyMethod(&obj, m, {}, u"Add"); },
    };
    for (const auto& call : calls) EXPECT_THROW(call(), Sys::EInvalidCast) << m->Name().ToUtf8();
  }
  // The string passed with the property must not have reached its setter.
  EXPECT_EQ(obj.FTitle, u"");
}

}  // namespace
