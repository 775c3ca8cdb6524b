// Entity attributes: typed and nullable reads and writes of every data type,
// clearing, comparison and modified state; the length rule; the lazily made
// wrappers; the release of what a record buffer holds.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "EntityTestSupport.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Errors.h"
#include "Ferrin.NullableTypes.h"
#include "Ferrin.Values.h"
#include "Sys.CodePages.h"
#include "Sys.FmtBcd.h"
#include "Sys.Variants.h"
#include "Sys.XmlDoc.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace EntityTest;
using Sys::String;
using Sys::Variant;
using TestSupport::MessageOf;

namespace {

// How one data type is written and read through the attribute: value 0 or
// 1 through the typed accessor (and its nullable form, where it has one),
// the same value put into a box for comparisons, and the attribute's typed
// reads put into a box.
struct TKindCase {
  DataTypeCode Code;
  std::function<void(TEntityAttribute*, int)> Write;
  std::function<void(TEntityAttribute*, int)> WriteNullable;  // empty: no nullable accessor
  // Writes a record without a value. Left empty for XML and Object, so callers test it before the
  // call; calling an empty std::function throws.
  std::function<void(TEntityAttribute*)> WriteNullRecord;
  std::function<void(TFRValue*, int)> Box;
  // Reads go into a box rather than being returned, so that results of different C++ types can all
  // be checked with one TFRValue::Compare.
  std::function<void(TFRValue*, TEntityAttribute*)> ReadBack;
  std::function<void(TFRValue*, TEntityAttribute*)> ReadBackNullable;
};

// Builds a case from the attribute's accessors, passed as member pointers. K fixes the C++ value
// type and need not match Code: Memo is written and read with kind String, Blob with kind Bytes.
template <TValueKind K>
TKindCase Row(DataTypeCode Code, KindType<K> A, KindType<K> B, void (TEntityAttribute::*Set)(KindParam<K>),
              KindType<K> (TEntityAttribute::*Get)() const,
              void (TEntityAttribute::*SetN)(const KindRecord<K>&), KindRecord<K> (TEntityAttribute::*GetN)() const) {
  // The lambdas below capture this array and the member pointers by copy, so a case stays usable
  // after Row has returned.
  const std::array<KindType<K>, 2> v{A, B};
  TKindCase c;
  c.Code = Code;
  c.Write = [=](TEntityAttribute* at, int w) { (at->*Set)(v[w]); };
  c.WriteNullable = [=](TEntityAttribute* at, int w) { (at->*SetN)(KindRecord<K>(v[w])); };
  c.WriteNullRecord = [=](TEntityAttribute* at) { (at->*SetN)(KindRecord<K>()); };
  c.Box = [=](TFRValue* box, int w) { box->Set<K>(v[w]); };
  c.ReadBack = [=](TFRValue* box, TEntityAttribute* at) { box->Set<K>((at->*Get)()); };
  // A failed ASSERT_TRUE leaves only this lambda, not the test. It keeps GetValue from being
  // called on a record without a value, and the box then stays as the caller made it.
  c.ReadBackNullable = [=](TFRValue* box, TEntityAttribute* at) {
    const KindRecord<K> r = (at->*GetN)();
    ASSERT_TRUE(r.HasValue());
    box->Set<K>(r.GetValue());
  };
  return c;
}

// Property is pasted into four accessor names. ROW(Memo, String, String, ...) takes
// DataTypes::Memo with SetAsString, AsString, SetAsStringNullable and AsStringNullable, so a
// property that lacks one of the four cannot use this macro.
#define ROW(Code, Property, Kind, A, B)                                                                    \
  Row<TValueKind::Kind>(DataTypes::Code, A, B, &TEntityAttribute::SetAs##Property,                        \
                        &TEntityAttribute::As##Property, &TEntityAttribute::SetAs##Property##Nullable,     \
                        &TEntityAttribute::As##Property##Nullable)

// Targets for the Object case. An attribute keeps only a pointer to them, so they are static and
// outlive all entities and boxes that refer to them.
Sys::TObject ObjectA, ObjectB;

// Makes the table that drives the first two tests. The two values of a case must compare as
// different, because ExpectHolds checks that the attribute is unequal to the one it does not hold.
std::vector<TKindCase> KindCases() {
  using Sys::TDate;
  using Sys::TDateTime;
  using Sys::TTime;
  // These are named variables because the preprocessor would split a braced list at its commas
  // into extra ROW arguments; the TBytes lists below are protected by their parentheses. Each pair
  // differs only in its last element, 250 against 251 and 11 against 12, so a comparison that
  // stops early is caught.
  const Sys::TSQLTimeStamp stampA{2026, 12, 14, 19, 30, 5, 250}, stampB{2026, 12, 14, 19, 30, 5, 251};
  const Sys::TGUID guidA{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, guidB{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 12}};
  // Several values sit at the edge of their type: 255, 65535 and 2147483647 are maxima, and
  // 1e4000L is beyond the range of a 64-bit double, so an Extended that passed through one would
  // not come back equal.
  std::vector<TKindCase> cases = {
      ROW(Boolean, Boolean, Boolean, true, false),
      ROW(Byte, Byte, Byte, 7, 255),
      ROW(Word, Word, Word, 700, 65535),
      ROW(LongWord, LongWord, LongWord, 70000, 4294967295u),
      ROW(UInt64, UInt64, UInt64, 7000000000ULL, 18446744073709551615ULL),
      ROW(ShortInt, ShortInt, ShortInt, -7, 127),
      ROW(SmallInt, SmallInt, SmallInt, -700, 32767),
      ROW(Integer, Integer, Integer, -70000, 2147483647),
      ROW(Int64, Int64, Int64, -7000000000LL, 7000000000LL),
      ROW(Single, Single, Single, 1.5f, -2.25f),
      ROW(Double, Double, Double, 1.25, -1e300),
      ROW(Extended, Extended, Extended, 1.125L, 1e4000L),
      ROW(Currency, Currency, Currency, Sys::Currency::FromRaw(123456), Sys::Currency::FromRaw(-1)),
      ROW(BCD, Bcd, BCD, Sys::StrToBcd(u"12.34"), Sys::StrToBcd(u"-98765432109876543210.5")),
      ROW(Date, Date, Date, TDate(45000.0), TDate(1.0)),
      ROW(Time, Time, Time, TTime(0.5), TTime(0.75)),
      ROW(DateTime, DateTime, DateTime, TDateTime(45000.5), TDateTime(45000.25)),
      ROW(TimeStamp, TimeStamp, TimeStamp, stampA, stampB),
      ROW(String, String, String, String(u"caf\u00E9"), String(u"x")),
      ROW(AnsiString, AnsiString, AnsiString, Sys::StringToAnsi(u"abc"), Sys::StringToAnsi(u"abd")),
      ROW(WideString, WideString, WideString, Sys::WideString(String(u"wide")), Sys::WideString(String(u"w"))),
      ROW(Memo, String, String, String(u"memo text"), String(u"other memo")),
      ROW(AnsiMemo, AnsiString, AnsiString, Sys::StringToAnsi(u"ansi memo"), Sys::StringToAnsi(u"ansi")),
      ROW(WideMemo, WideString, WideString, Sys::WideString(String(u"wide memo")), Sys::WideString(String(u"w"))),
      ROW(Bytes, Bytes, Bytes, Sys::TBytes({1, 2, 3}), Sys::TBytes({1, 2, 4})),
      ROW(Blob, Bytes, Bytes, Sys::TBytes({0, 255, 7}), Sys::TBytes({9})),
      ROW(Guid, GUID, GUID, guidA, guidB),
  };

  // XML has no nullable accessor; Object no typed accessor of its own.
  TKindCase xml;
  xml.Code = DataTypes::Xml;
  const std::array<String, 2> docs{u"<a>1</a>", u"<b/>"};
  // The text is parsed again at each write and each boxing, so the attribute and the expected box
  // hold separately loaded documents, and equality has to come from their content.
  xml.Write = [=](TEntityAttribute* at, int w) { at->SetAsXML(Sys::LoadXMLData(docs[w])); };
  xml.Box = [=](TFRValue* box, int w) { box->Set<TValueKind::XML>(Sys::LoadXMLData(docs[w])); };
  xml.ReadBack = [](TFRValue* box, TEntityAttribute* at) { box->Set<TValueKind::XML>(at->AsXML()); };
  cases.push_back(xml);

  TKindCase object;
  object.Code = DataTypes::Object;
  const std::array<Sys::TObject*, 2> objects{&ObjectA, &ObjectB};
  object.Box = [=](TFRValue* box, int w) { box->SetAsObject(objects[w]); };
  // The value travels through a temporary box and FromValue. The box can be freed at once, since
  // what it hands over is a pointer to a static object.
  object.Write = [=](TEntityAttribute* at, int w) {
    TFRValue* box = TFRValue::CreateValue(DataTypes::Object);
    box->SetAsObject(objects[w]);
    at->FromValue(box);
    box->Free();
  };
  // Reads the pointer through the updater, straight from the attribute's storage.
  object.ReadBack = [](TFRValue* box, TEntityAttribute* at) {
    box->SetAsObject(at->MetaAttribute()->ValueUpdater()->GetObject(at->GetStorage()));
  };
  cases.push_back(object);
  return cases;
}

// Picks the kinds for which clearing a plain attribute leaves an empty value instead of throwing.
// Bytes is not among them, although it shares its accessors with Blob.
bool IsLargeObject(DataTypeCode Code) {
  return Code == DataTypes::Memo || Code == DataTypes::AnsiMemo || Code == DataTypes::WideMemo ||
         Code == DataTypes::Blob || Code == DataTypes::Xml;
}

// A box of the attribute's data type holding value w of the case (or null
// for w == -1).
struct TBox {
  TFRValue* Value;
  // With w == -1 the box stays as CreateValue made it, which the tests rely on being null.
  TBox(const TKindCase& c, int w) : Value(TFRValue::CreateValue(c.Code)) {
    if (w >= 0) c.Box(Value, w);
  }
  // The box owns its value and frees it here, so a TBox is used within its scope and not copied.
  ~TBox() { Value->Free(); }
};

// The attribute holds value w of the case: by comparison, and by its typed
// (and nullable) read put into a box.
void ExpectHolds(const TKindCase& c, TEntityAttribute* at, int w) {
  // The index 1 - w turns 0 into 1 and 1 into 0, so w has to be 0 or 1 here; -1 is valid only for
  // TBox itself.
  TBox expected(c, w), other(c, 1 - w);
  EXPECT_TRUE(at->HasValue());
  EXPECT_FALSE(at->IsNull());
  EXPECT_EQ(at->Compare(expected.Value), 0);
  // Without this check a Compare that returned 0 for everything would pass.
  EXPECT_NE(at->Compare(other.Value), 0);
  // The box starts out null, so a match can only come from what the read put into it.
  TBox read(c, -1);
  c.ReadBack(read.Value, at);
  EXPECT_EQ(read.Value->Compare(expected.Value), 0);
  if (c.ReadBackNullable) {
    TBox readNullable(c, -1);
    c.ReadBackNullable(readNullable.Value, at);
    EXPECT_EQ(readNullable.Value->Compare(expected.Value), 0);
  }
  TBox written(c, -1);
  at->ToValue(written.Value);
  EXPECT_EQ(written.Value->Compare(expected.Value), 0);
  // NULL is the text of a null attribute, so a held value must give something else.
  EXPECT_NE(at->ToString(), u"NULL");
}

}  // namespace

// Runs each case twice, as a plain and as a nullable attribute, with a model and entity of its
// own. After the writes the attribute is cleared, with three outcomes: a nullable one becomes
// null, a plain large object becomes empty, and any other plain one refuses and keeps its value.
TEST(EntityAttributeTest, EveryDataTypeWritesReadsClearsComparesAndReportsModified) {
  for (const TKindCase& c : KindCases()) {
    for (const bool canBeNull : {false, true}) {
      SCOPED_TRACE(DataTypeDisplayName(c.Code).ToUtf8() + (canBeNull ? " nullable" : " plain"));
      TModelFixture f;
      TShapedType* type = f.Type({{c.Code, canBeNull}});
      TEntity* entity = Sys::Make<TUnmappedEntity>(type);
      TEntityAttribute* at = entity->Attributes()->Items(0);
      // Object has one updater, which may always hold null.
      const bool nullable = at->MetaAttribute()->ValueUpdater()->CanBeNull();
      if (c.Code != DataTypes::Object) {
        EXPECT_EQ(nullable, canBeNull);
      }

      EXPECT_FALSE(at->IsModified());
      // A new nullable attribute starts null, while a plain one already holds a value before the
      // first write.
      EXPECT_EQ(at->IsNull(), nullable);
      EXPECT_NE(at->IsNull(), at->HasValue());

      c.Write(at, 0);
      EXPECT_TRUE(at->IsModified());
      ExpectHolds(c, at, 0);
      // Resets the state so that the next check proves the second write marked the attribute, not
      // the first.
      at->SetState(TEntityAttributeState::easNormal);
      EXPECT_FALSE(at->IsModified());
      c.Write(at, 1);
      EXPECT_TRUE(at->IsModified());
      ExpectHolds(c, at, 1);
      if (c.WriteNullable) {
        // The attribute holds value 1 at this point, so going back to value 0 shows that the
        // nullable write took effect.
        c.WriteNullable(at, 0);
        ExpectHolds(c, at, 0);
      }

      TBox null(c, -1), value(c, 0);
      if (nullable) {
        at->Clear();
        EXPECT_TRUE(at->IsNull());
        EXPECT_FALSE(at->HasValue());
        EXPECT_TRUE(at->AsVariant().IsNull());
        EXPECT_EQ(at->ToString(), u"NULL");
        EXPECT_EQ(at->Compare(null.Value), 0);
        // The result must be exactly 1 when a null attribute is compared with a value, not merely
        // nonzero.
        EXPECT_EQ(at->Compare(value.Value), 1);
        if (c.WriteNullRecord) {
          // The attribute is already null after Clear, so a value is written first to give the
          // null record something to remove.
          c.Write(at, 0);
          c.WriteNullRecord(at);
          EXPECT_TRUE(at->IsNull());
        }
      } else if (IsLargeObject(c.Code)) {
        // A plain large object never is null: clearing empties it.
        at->Clear();
        EXPECT_TRUE(at->HasValue());
        EXPECT_NE(at->Compare(value.Value), 0);
      } else {
        // The state is reset first, so that the check after the refused Clear can tell whether the
        // failure marked the attribute as modified.
        at->SetState(TEntityAttributeState::easNormal);
        EXPECT_TRUE(MessageOf<EValueException>([&] { at->Clear(); }).View().ends_with(u"\r\n\r\nValue cannot be set to Null"));
        EXPECT_FALSE(at->IsModified());
        // Value 0 is what the nullable write above left behind; the refused Clear must not have
        // touched it.
        ExpectHolds(c, at, 0);
        if (c.WriteNullRecord) {
          EXPECT_THROW(c.WriteNullRecord(at), EBaseEntityException);
          ExpectHolds(c, at, 0);
        }
      }
      entity->Free();
    }
  }
}

// Gives one type two attributes per case and runs whole entities through filling, copying and
// freeing. No expectation here counts allocations, so a leak shows only in a sanitizer run.
TEST(EntityAttributeTest, BufferEntitiesOfEveryKindAreFilledAndFreedWithoutLeaks) {
  const std::vector<TKindCase> cases = KindCases();
  TModelFixture f;
  std::vector<TAttributeShape> shapes;
  // The plain attribute gets the even index and the nullable one the odd index, so attribute i
  // belongs to case i / 2: 42 and 43 both map to case 21, Memo. The loops below depend on this
  // order.
  for (const TKindCase& c : cases) {
    shapes.push_back({c.Code, false});
    shapes.push_back({c.Code, true});
  }
  TShapedType* type = f.Type(shapes);
  // Each class made through its class reference (table and values in a
  // block of their own) and by TBufferedEntity::Make (in the entity's).
  struct TMaker {
    const char* Name;
    TEntity* (*Make)(TMetaType*);
    bool InBlock;
  };
  const TMaker makers[] = {
      {"TUnmappedEntity", [](TMetaType* t) { return TUnmappedEntity::StaticMeta()->Create(t); }, false},
      {"TDBEntity", [](TMetaType* t) { return TDBEntity::StaticMeta()->Create(t); }, false},
      {"TDesignTimeEntity", [](TMetaType* t) { return TDesignTimeEntity::StaticMeta()->Create(t); }, false},
      {"Make<TUnmappedEntity>",
       [](TMetaType* t) -> TEntity* { return TBufferedEntity::Make<TUnmappedEntity>(t); }, true},
      {"Make<TDBEntity>", [](TMetaType* t) -> TEntity* { return TBufferedEntity::Make<TDBEntity>(t); }, true},
      {"Make<TDesignTimeEntity>",
       [](TMetaType* t) -> TEntity* { return TBufferedEntity::Make<TDesignTimeEntity>(t); }, true},
  };
  for (const TMaker& maker : makers) {
    SCOPED_TRACE(maker.Name);
    TEntity* entity = maker.Make(type);
    TEntity* copy = maker.Make(type);
    TEntityAttributes* attributes = entity->Attributes();
    // Stops the test on a mismatch, because the loops below use the attribute index to look up a
    // case.
    ASSERT_EQ(attributes->Count(), static_cast<int>(shapes.size()));
    if (maker.InBlock) {
      // The table and the values follow the object in its allocation.
      const auto* start = reinterpret_cast<const uint8_t*>(entity);
      const auto* table = reinterpret_cast<const uint8_t*>(attributes);
      // The table may start only after the object, with less than one maximal alignment of
      // padding: at an alignment of 16, that is 0 to 15 bytes. The size of TDBEntity stands for
      // all three classes, so adding fields to another of them can break these bounds.
      EXPECT_GE(table, start + sizeof(TDBEntity));
      EXPECT_LT(table, start + sizeof(TDBEntity) + alignof(std::max_align_t));
      const auto* values = static_cast<const uint8_t*>(attributes->Storage(0));
      EXPECT_GT(values, table);
      EXPECT_LE(values + type->DataSize(), table + TEntityAttributes::BlockSize(type, true));
    }
    // One block of DataSize bytes, each attribute at its offset.
    const auto* base = static_cast<const uint8_t*>(attributes->Storage(0));
    for (int i = 0; i < attributes->Count(); ++i) {
      const TMetaAttribute* meta = type->A(i);
      // For i = 0 this also requires the first attribute to have offset 0, since base is its own
      // address.
      EXPECT_EQ(static_cast<const uint8_t*>(attributes->Storage(i)), base + meta->DataOffset());
      EXPECT_LE(meta->DataOffset() + meta->DataSize(), type->DataSize());
    }
    for (int i = 0; i < attributes->Count(); ++i) {
      const TKindCase& c = cases[static_cast<std::size_t>(i / 2)];
      SCOPED_TRACE(i);
      c.Write(attributes->Items(i), 0);
      c.Write(attributes->Items(i), 1);  // the first value is released
    }
    // The copy's own values are released, and what it receives outlives
    // the source.
    for (int i = 0; i < attributes->Count(); ++i)
      cases[static_cast<std::size_t>(i / 2)].Write(copy->Attributes()->Items(i), 0);
    // The copy holds value 0 and the source value 1, so the checks below pass only if the values
    // were really transferred.
    attributes->WriteToEntity(copy);
    for (int i = 0; i < attributes->Count(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(copy->Attributes()->Items(i)->CompareValue(attributes->Storage(i), type->A(i)->ValueUpdater()), 0);
    }
    entity->Free();
    for (int i = 0; i < copy->Attributes()->Count(); ++i) {
      SCOPED_TRACE(i);
      ExpectHolds(cases[static_cast<std::size_t>(i / 2)], copy->Attributes()->Items(i), 1);
    }
    copy->Free();
  }
}

TEST(EntityAttributeTest, BindingAStorageOfItsOwnLeavesOtherEntitiesOfTheTypeAlone) {
  TModelFixture f;
  TShapedType* type = f.Type({{DataTypes::Integer, false}, {DataTypes::String, false}});
  TEntity* bound = TBufferedEntity::Make<TDBEntity>(type);
  TEntity* other = TBufferedEntity::Make<TDBEntity>(type);
  // Taken before binding, while Storage(0) still gives the start of the entity's own value block.
  auto* values = static_cast<uint8_t*>(bound->Attributes()->Storage(0));
  int32_t outside = 0;
  bound->BindAttributeStorage(&outside, type->A(0));
  EXPECT_EQ(bound->Attributes()->Storage(0), static_cast<void*>(&outside));
  EXPECT_EQ(bound->Attributes()->Storage(1), values + type->A(1)->DataOffset());
  // Finds the start of the other entity's block by going back from attribute 1, which shows that
  // its attribute 0 was not moved along with the bound one.
  EXPECT_EQ(other->Attributes()->Storage(0),
            static_cast<uint8_t*>(other->Attributes()->Storage(1)) - type->A(1)->DataOffset());
  bound->Attributes()->Items(0)->SetAsInteger(5);
  bound->Attributes()->Items(1)->SetAsString(u"kept in the buffer");
  EXPECT_EQ(bound->Attributes()->Items(0)->AsInteger(), 5);
  EXPECT_EQ(other->Attributes()->Items(0)->AsInteger(), 0);
  // Unbinding leaves the storage unbound, not pointing at the table.
  bound->BindAttributeStorage(nullptr, type->A(0));
  const String message = MessageOf<Sys::EAssertionFailed>([&] { bound->Attributes()->Storage(0); });
  const String expected = Sys::Format(u"The storage of the %s attribute is not bound", type->A(0)->Name());
  EXPECT_TRUE(message.View().starts_with(expected.View())) << message.ToUtf8();
  // Attribute 0 is still unbound here, so this also runs the release of an entity with an
  // attribute that has no storage.
  bound->Free();
  other->Free();
}

// Stores a value of each owning type in a raw block and finalizes it. The buffer is reused, so
// each value has to be finalized before the next one is stored over it.
TEST(EntityAttributeTest, FinalizeStorageReleasesWhatABlockOwns) {
  // A shared byte array loses the block's reference.
  Sys::TBytes bytes({1, 2, 3});
  alignas(8) uint8_t block[32] = {};
  TValueUpdater::GetUpdater(DataTypes::Bytes, false)->SetBytes(block, bytes);
  // One reference belongs to the local variable and one to the block.
  EXPECT_EQ(bytes.RefCount(), 2);
  FinalizeStorage(DataTypes::Bytes, block);
  EXPECT_EQ(bytes.RefCount(), 1);

  // A Variant holding text and an interface: released (the sanitizer run
  // reports a leak otherwise).
  ::new (static_cast<void*>(block)) Variant(String(u"a Variant's text on the heap"));
  FinalizeStorage(DataTypes::Variant, block);
  Sys::Ref<Sys::TInterfacedObject> object = Sys::Make<Sys::TInterfacedObject>();
  Sys::IInterface* held = object.Get();
  // Copying the pointer's bytes below does not count a reference, so the block's share is added by
  // hand. The count goes from 1 to 2, and finalizing brings it back to 1.
  held->_AddRef();
  std::memcpy(block, &held, sizeof held);
  FinalizeStorage(DataTypes::Interface, block);
  EXPECT_EQ(object->RefCount(), 1);
  // All 32 bytes must be zero again. The interface covers only the first pointer's worth, so this
  // also checks that finalizing the Variant cleared whatever it had used beyond that.
  for (uint8_t b : block) EXPECT_EQ(b, 0);

  // An object block only refers to its object.
  Sys::TObject* target = &ObjectA;
  std::memcpy(block, &target, sizeof target);
  FinalizeStorage(DataTypes::Object, block);
  Sys::TObject* kept = nullptr;
  std::memcpy(&kept, block, sizeof kept);
  // Unlike the owning types, an object pointer is neither released nor zeroed.
  EXPECT_EQ(kept, &ObjectA);
}
