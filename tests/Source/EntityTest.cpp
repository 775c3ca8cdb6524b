// The untyped entity: the assignment path with and without a cached item,
// states, key helpers and key constructors, attribute lookup, the record
// buffers of the buffer-owning entities, references and collections, and
// who frees a detached entity.
#include <gtest/gtest.h>

#include "EntityTestSupport.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Values.h"
#include "Sys.CodePages.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"
#include "Sys.XmlDoc.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace EntityTest;
using Sys::String;
using Sys::Variant;
using TestSupport::MessageOf;

namespace {

using Calls = std::vector<String>;

// An entity class with a parameterless constructor, for the key
// constructors; the test sets the meta type it is made with.
class TKeyedEntity : public TEntity {
  SYS_CLASS(TKeyedEntity, TEntity)
 public:
  // Value storage is bound in the body because Attributes() comes from the base, which is complete
  // by then. The attributes read and write FFields from here on.
  explicit TKeyedEntity(TMetaType* AMetaType) : TEntity(AMetaType) { Attributes()->AllocateValues(FFields); }
  // A key constructor passes no meta type, so the type is read from DefaultType at the moment of
  // the call. DefaultType has to be set before any Create that ends up here.
  TKeyedEntity() : TKeyedEntity(DefaultType) {}
  // The values are finalized in the destructor body, while FFields and the attribute table of the
  // base both still exist; the language destroys members and base only afterwards.
  ~TKeyedEntity() override { Attributes()->FinalizeValues(FFields); }
  // Not owned: the type belongs to the model of the running test, so a test sets this again before
  // it creates entities.
  static inline TMetaType* DefaultType = nullptr;

 private:
  Sys::TBytes FFields;
};

// Plays the data context: each entity it attaches gets a TFakeCachedItem that the context owns.
// The entity is linked by plain pointer, so it must be detached or freed before the context goes
// away.
class TFakeContext : public IEntityContextPort {
 public:
  ICachedItemPort* AttachEntity(TEntity* AEntity) override {
    // A refused attach returns null and adds no item, so the entity keeps the item it already has.
    if (AEntity->IsAttached()) return nullptr;
    // The item's constructor links itself to the entity. Holding the items by unique_ptr keeps
    // their addresses valid when the vector grows.
    Items.push_back(std::make_unique<TFakeCachedItem>(AEntity));
    // Replaces the fake's defaults esNormal and usNone, so the entity reports esNew and usModified
    // just as it did while detached.
    Items.back()->State = TEntityState::esNew;
    Items.back()->Update = TUpdateState::usModified;
    return Items.back().get();
  }
  std::vector<std::unique_ptr<TFakeCachedItem>> Items;
};

}  // namespace

// Follows one write through its steps: the item is asked to Edit, then the length is checked, then
// the value is stored. Each refusal below stops at a different step, and the recorded calls show
// how far the write came.
TEST(EntityTest, AttachedWriteEditsFirstAndRefusedWriteChangesNothing) {
  TModelFixture f;
  // A1 holds at most 3 characters, so "abc" fits and "abcd" is refused further down.
  TShapedType* type = f.Type({{DataTypes::Integer}, {DataTypes::String, true, 3}});
  TEntity* entity = Sys::Make<TTestEntity>(type);
  TEntityAttribute* number = entity->Attributes()->Items(0);
  TEntityAttribute* text = entity->Attributes()->Items(1);

  // Detached: no item steps, the value is stored.
  EXPECT_EQ(entity->EntityState(), TEntityState::esNew);
  EXPECT_EQ(entity->UpdateState(), TUpdateState::usModified);
  EXPECT_EQ(entity->LoadState(), TLoadState::lsNone);
  number->SetAsInteger(5);
  EXPECT_EQ(number->AsInteger(), 5);

  // The item links itself to the entity and lives on the stack, so the entity has to be freed
  // before this scope ends.
  TFakeCachedItem item(entity);
  EXPECT_TRUE(entity->IsAttached());
  EXPECT_EQ(entity->EntityState(), TEntityState::esNormal);
  EXPECT_EQ(entity->UpdateState(), TUpdateState::usNone);
  // Puts the attribute back to normal, so that IsModified below can only come from the attached
  // writes.
  number->SetState(TEntityAttributeState::easNormal);
  // The same value again still runs the whole path.
  number->SetAsInteger(5);
  number->SetAsInteger(5);
  // One Edit per write, although the second write leaves 5 in place. No Rehash appears because the
  // type was made without a key.
  EXPECT_EQ(item.Calls, (Calls{u"Edit", u"Edit"}));
  EXPECT_TRUE(number->IsModified());
  // The entity passes on the item's answer here: the fake's Edit set its Update to usModified.
  EXPECT_EQ(entity->UpdateState(), TUpdateState::usModified);

  // A deleted entity refuses before anything is stored.
  item.State = TEntityState::esDeleted;
  number->SetState(TEntityAttributeState::easNormal);
  // The fake's Edit throws, and the exception has to leave the setter before storage or attribute
  // state is touched: 5 stays, and the state stays normal.
  EXPECT_EQ(MessageOf<EEntityException>([&] { number->SetAsInteger(6); }), u"The deleted entity can't be modified");
  EXPECT_EQ(number->AsInteger(), 5);
  EXPECT_FALSE(number->IsModified());

  // Too long: the item entered edit state, the value did not change.
  item.State = TEntityState::esNormal;
  // This write needs an item that accepts Edit, so the state is set back first. The Edit it
  // records is cleared below, to leave only the call of the refused write.
  text->SetAsString(u"abc");
  text->SetState(TEntityAttributeState::easNormal);
  item.Calls.clear();
  // The variant setter meets the same limit as SetAsString: 4 characters against a length of 3.
  EXPECT_EQ(MessageOf<EValueException>([&] { text->SetAsVariant(Variant(String(u"abcd"))); }),
            u"[TEntityAttribute]\r\n\r\nValue is too long");
  EXPECT_EQ(item.Calls, (Calls{u"Edit"}));
  EXPECT_EQ(text->AsString(), u"abc");
  EXPECT_FALSE(text->IsModified());

  item.Calls.clear();
  // The item is in state esNormal, so the dying entity must unlink itself; otherwise the item
  // would keep a pointer to freed memory.
  entity->Free();
  EXPECT_EQ(item.Calls, (Calls{u"Deatach"}));
}

// Checks both sides of the limit for each kind that has a length: with a limit of 4, a value of 4
// is stored and a value of 5 is refused.
TEST(EntityTest, LengthRuleByKindAndBoundary) {
  struct TCase {
    DataTypeCode Code;
    std::function<void(TEntityAttribute*, int)> Write;  // a value of n characters or bytes
  };
  const TCase cases[] = {
      {DataTypes::String, [](TEntityAttribute* a, int n) { a->SetAsString(String(std::u16string(n, u'x'))); }},
      {DataTypes::AnsiString,
       [](TEntityAttribute* a, int n) { a->SetAsAnsiString(Sys::StringToAnsi(std::u16string(n, u'x'))); }},
      {DataTypes::WideString,
       [](TEntityAttribute* a, int n) { a->SetAsWideString(Sys::WideString(String(std::u16string(n, u'x')))); }},
      {DataTypes::Bytes, [](TEntityAttribute* a, int n) { a->SetAsBytes(Sys::TBytes(static_cast<std::size_t>(n))); }},
      {DataTypes::Memo, [](TEntityAttribute* a, int n) { a->SetAsString(String(std::u16string(n, u'x'))); }},
      {DataTypes::Blob, [](TEntityAttribute* a, int n) { a->SetAsBytes(Sys::TBytes(static_cast<std::size_t>(n))); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(DataTypeDisplayName(c.Code).ToUtf8());
    TModelFixture f;
    // The second shape leaves Length at NotGiven, so one entity shows the same kind with and
    // without a limit.
    TShapedType* type = f.Type({{c.Code, true, 4}, {c.Code, true}});
    TEntity* entity = Sys::Make<TUnmappedEntity>(type);
    TEntityAttribute* limited = entity->Attributes()->Items(0);
    c.Write(limited, 4);
    EXPECT_EQ(limited->MetaAttribute()->ValueUpdater()->GetLength(limited->GetStorage()), 4);
    EXPECT_EQ(MessageOf<EValueException>([&] { c.Write(limited, 5); }),
              u"[TEntityAttribute]\r\n\r\nValue is too long");
    // Reading the length back from storage shows that the old value of 4 survived the refused
    // write of 5.
    EXPECT_EQ(limited->MetaAttribute()->ValueUpdater()->GetLength(limited->GetStorage()), 4);
    // The table's own check names the table.
    TFRValue* box = limited->GetNewValue();
    // The box still holds the refused value, so handing it straight to the table's check raises
    // again, this time with TEntityAttributes in the brackets.
    EXPECT_EQ(MessageOf<EValueException>([&] {
                entity->Attributes()->CheckValueLength(limited->MetaAttribute(), box->Storage(), box->Updater());
              }),
              u"[TEntityAttributes]\r\n\r\nValue is too long");
    // Without a length any value passes.
    c.Write(entity->Attributes()->Items(1), 5000);
    entity->Free();
  }
}

// Rehash needs three things at once: an attached item, an item already filed under a key hash, and
// a write to a key attribute. Each earlier write misses one of them.
TEST(EntityTest, KeyAttributeChangeRefilesOnlyAnAttachedFiledEntity) {
  TModelFixture f;
  TShapedType* type = f.Type({{DataTypes::Integer}, {DataTypes::Integer}}, 1);
  TEntity* entity = Sys::Make<TTestEntity>(type);
  entity->Attributes()->Items(0)->SetAsInteger(1);  // detached: only stored
  TFakeCachedItem item(entity);
  entity->Attributes()->Items(0)->SetAsInteger(2);  // not filed by key yet
  // The fake starts at -1, which stands for not filed. With 77 the item counts as filed, so a
  // change of A0 must now move it.
  item.HashCode = 77;
  entity->Attributes()->Items(1)->SetAsInteger(3);  // not a key attribute
  entity->Attributes()->Items(0)->SetAsInteger(4);
  // Writing 2 to A0 gives Edit, writing 3 to A1 gives Edit, and writing 4 to A0 gives Edit
  // followed by Rehash. The detached write of 1 left no trace.
  EXPECT_EQ(item.Calls, (Calls{u"Edit", u"Edit", u"Edit", u"Rehash"}));
  item.Calls.clear();
  // Freed by its item: the item is destroyed first and is left alone.
  item.State = TEntityState::esDestroyed;
  entity->Free();
  EXPECT_TRUE(item.Calls.empty());
}

TEST(EntityTest, KeyHelpersCheckTheMetaType) {
  TModelFixture f;
  TShapedType* type = f.Type({{DataTypes::String}, {DataTypes::Integer}, {DataTypes::Double}}, 2);
  // Its key has the same shapes as the key of the first type, so a refusal can only come from the
  // meta type itself and not from the kinds of the values.
  TShapedType* other = f.Type({{DataTypes::String}, {DataTypes::Integer}}, 2);
  TEntity* entity = Sys::Make<TTestEntity>(type);
  TPrimaryKey key(type);
  const Variant values[] = {Variant(String(u"b")), Variant(7)};
  key.LoadFrom(values);
  entity->FromKey(&key);
  EXPECT_EQ(entity->Attributes()->Items(0)->AsString(), u"b");
  EXPECT_EQ(entity->Attributes()->Items(1)->AsInteger(), 7);
  // FromKey leaves the attributes modified, as an ordinary assignment does.
  EXPECT_TRUE(entity->Attributes()->Items(1)->IsModified());
  EXPECT_EQ(entity->Compare(&key), 0);

  TPrimaryKey out(type);
  entity->ToKey(&out);
  EXPECT_EQ(out.Values()->GetValue(0)->AsString(), u"b");
  EXPECT_EQ(out.Values()->GetValue(1)->AsInteger(), 7);

  // The first differing attribute in key order decides.
  const Variant smaller[] = {Variant(String(u"a")), Variant(9)};
  // The entity holds ("b", 7) and the key ("a", 9). "b" is greater than "a", so the result is
  // positive and 7 against 9 is not considered.
  key.LoadFrom(smaller);
  EXPECT_GT(entity->Compare(&key), 0);
  const Variant larger[] = {Variant(String(u"b")), Variant(8)};
  // Now the first parts are equal, so 7 against 8 decides and the result is negative.
  key.LoadFrom(larger);
  EXPECT_LT(entity->Compare(&key), 0);

  TPrimaryKey foreign(other);
  foreign.LoadFrom(values);
  // T0 and T1 are the names the fixture counts out, in the order of the two Type calls. The
  // entity's own type is named first.
  const String incompatible = u"[TTestEntity]\r\n\r\nIncompatible metatypes: T0 and T1";
  EXPECT_EQ(MessageOf<EEntityException>([&] { entity->Compare(&foreign); }), incompatible);
  EXPECT_EQ(MessageOf<EEntityException>([&] { entity->FromKey(&foreign); }), incompatible);
  EXPECT_EQ(MessageOf<EEntityException>([&] { entity->ToKey(&foreign); }), incompatible);
  entity->Free();
}

// Create with key values first makes the entity through its parameterless constructor and then
// assigns the key, so the meta type that constructor picks decides which key is filled.
TEST(EntityTest, KeyConstructorsRunTheParameterlessConstructorAndAssignTheKey) {
  TModelFixture f;
  TShapedType* type = f.Type({{DataTypes::Integer}, {DataTypes::String}}, 1);
  TKeyedEntity::DefaultType = type;
  TEntityClass cls = TKeyedEntity::StaticMeta();

  TEntity* single = cls->Create(Variant(42));
  EXPECT_EQ(single->ClassType(), TKeyedEntity::StaticClass());
  EXPECT_EQ(single->Attributes()->Items(0)->AsInteger(), 42);
  single->Free();

  TFRValues values;
  // The value list is matched to the key by position, so its single Integer goes to A0.
  values.Add(DataTypes::Integer)->SetAsInteger(43);
  TEntity* fromValues = cls->Create(&values);
  EXPECT_EQ(fromValues->Attributes()->Items(0)->AsInteger(), 43);
  fromValues->Free();

  // A count that does not fit the key: the new entity is freed.
  const Variant two[] = {Variant(1), Variant(2)};
  // The first number in the message is the key's own attribute count, 1; the number after
  // "Expected" is how many values were passed, 2.
  EXPECT_EQ(MessageOf<EEntityException>([&] { cls->Create(std::span<const Variant>(two)); }),
            u"[TPrimaryKey]\r\n\r\nInvalid attributes count: 1\r\nExpected: 2");

  // An unmapped type has no key to assign to, so the call is refused because of the kind of meta
  // type, whatever the value is.
  TUnmappedMetaType* unmapped = Sys::Make<TUnmappedMetaType>(f.Model, u"Shape", DataTypes::Integer);
  TKeyedEntity::DefaultType = unmapped;
  EXPECT_EQ(MessageOf<EEntityException>([&] { cls->Create(Variant(1)); }),
            u"[TKeyedEntity]\r\n\r\nThe TUnmappedMetaType metatype is not a TMappedMetaType descendant");

  // Classes without a parameterless constructor, TEntity itself included.
  for (TEntityClass noDefault : {TEntity::StaticMeta(), TTestEntity::StaticMeta()}) {
    const String message = MessageOf<Sys::EAssertionFailed>([&] { noDefault->Create(); });
    const String expected = Sys::Format(u"The method %s.Create must be overriden", noDefault->ClassName());
    // Only the start is compared, since the assertion text may go on after it.
    EXPECT_TRUE(message.View().starts_with(expected.View())) << message.ToUtf8();
  }
  // The cache's virtual constructor makes the class named.
  TEntity* made = TTestEntity::StaticMeta()->Create(type);
  EXPECT_EQ(made->ClassType(), TTestEntity::StaticClass());
  made->Free();
}

TEST(EntityTest, DetachedCancelDeleteAndDeleteAndSaveFreeTheEntity) {
  TModelFixture f;
  TShapedType* type = f.Type({{DataTypes::String}});
  const std::function<void(TEntity*)> operations[] = {
      [](TEntity* e) { e->Cancel(false); }, [](TEntity* e) { e->Delete(); },
      [](TEntity* e) { e->DeleteAndSave(true); }};
  for (const auto& operation : operations) {
    TEntity* entity = Sys::Make<TTestEntity>(type);
    entity->Attributes()->Items(0)->SetAsString(u"owned by the caller until the call");
    // The counter is static and keeps running across tests, so only the difference counts. After
    // the operation the entity pointer must not be used again.
    const int before = TTestEntity::Destroyed;
    operation(entity);  // the call takes the entity over and frees it
    EXPECT_EQ(TTestEntity::Destroyed, before + 1);
  }

  TEntity* entity = Sys::Make<TTestEntity>(type);
  // Save and Reload need a context and raise without one. Unlike the three operations above they
  // leave the entity alive, which is why it can be attached below.
  EXPECT_EQ(MessageOf<EEntityException>([&] { entity->Save(true); }),
            u"[TTestEntity]\r\n\r\nThe entity is not attached to a data context");
  EXPECT_EQ(MessageOf<EEntityException>([&] { entity->Reload(); }),
            u"[TTestEntity]\r\n\r\nThe entity is not attached to a data context");

  // Attached, the same calls go to the item, which owns the entity.
  TFakeContext context;
  ICachedItemPort* port = entity->Attach(&context);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(entity->Attach(&context), nullptr);
  EXPECT_EQ(entity->CachedItem(), port);
  EXPECT_EQ(entity->EntityState(), TEntityState::esNew);
  entity->Save(true);
  entity->Cancel(false);
  entity->Delete();
  entity->DeleteAndSave(true);
  entity->Reload();
  TFakeCachedItem& item = *context.Items[0];
  // Five calls give six entries, because DeleteAndSave reaches the item as Delete followed by Save
  // with its own flag.
  EXPECT_EQ(item.Calls, (Calls{u"Save(true)", u"Cancel(false)", u"Delete", u"Delete", u"Save(true)", u"Reload"}));
  // Detaching only unlinks the two. The context still owns the item, so its calls can be read
  // afterwards, and the entity is the caller's to free again.
  entity->Detach();
  EXPECT_FALSE(entity->IsAttached());
  EXPECT_EQ(item.Calls.back(), u"Deatach");
  entity->Free();
}

TEST(EntityTest, AttributeByNameIgnoresCaseAndMakesWrappersOnce) {
  TModelFixture f;
  TShapedType* type = f.Type({{DataTypes::Integer}, {DataTypes::String}});
  TEntity* entity = Sys::Make<TTestEntity>(type);
  EXPECT_EQ(entity->Attributes()->Count(), 2);
  TEntityAttribute* second = entity->AttributeByName(u"a1");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Name(), u"A1");
  // The same pointer by name and by index shows that both lookups share one wrapper.
  EXPECT_EQ(second, entity->Attributes()->Items(1));
  // An unknown name answers null, while an index past the end raises: with two attributes, 2 is
  // the first invalid index.
  EXPECT_EQ(entity->AttributeByName(u"A9"), nullptr);
  EXPECT_EQ(TEntityAttribute::DataType(), DataTypes::Unknown);
  EXPECT_THROW(entity->Attributes()->Items(2), Sys::EListError);
  entity->Free();
}
