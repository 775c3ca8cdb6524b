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
  explicit TKeyedEntity(TMetaType* AMetaType) : TEntity(AMetaType) { Attributes()->AllocateValues(FFields); }
  TKeyedEntity() : TKeyedEntity(DefaultType) {}
  ~TKeyedEntity() override { Attributes()->FinalizeValues(FFields); }
  static inline TMetaType* DefaultType = nullptr;

 private:
  Sys::TBytes FFields;
};

class TFakeContext : public IEntityContextPort {
 public:
  ICachedItemPort* AttachEntity(TEntity* AEntity) override {
    if (AEntity->IsAttached()) return nullptr;
    Items.push_back(std::make_unique<TFakeCachedItem>(AEntity));
    Items.back()->State = TEntityState::esNew;
    Items.back()->Update = TUpdateState::usModified;
    return Items.back().get();
  }
  std::vector<std::unique_ptr<TFakeCachedItem>> Items;
};

}  // namespace

TEST(EntityTest, AttachedWriteEditsFirstAndRefusedWriteChangesNothing) {
  TModelFixture f;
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

  TFakeCachedItem item(entity);
  EXPECT_TRUE(entity->IsAttached());
  EXPECT_EQ(entity->EntityState(), TEntityState::esNormal);
  EXPECT_EQ(entity->UpdateState(), TUpdateState::usNone);
  number->SetState(TEntityAttributeState::easNormal);
  // The same value again still runs the whole path.
  number->SetAsInteger(5);
  number->SetAsInteger(5);
  EXPECT_EQ(item.Calls, (Calls{u"Edit", u"Edit"}));
  EXPECT_TRUE(number->IsModified());
  EXPECT_EQ(entity->UpdateState(), TUpdateState::usModified);

  // A deleted entity refuses before anything is stored.
  item.State = TEntityState::esDeleted;
  number->SetState(TEntityAttributeState::easNormal);
  EXPECT_EQ(MessageOf<EEntityException>([&] { number->SetAsInteger(6); }), u"The deleted entity can't be modified");
  EXPECT_EQ(number->AsInteger(), 5);
  EXPECT_FALSE(number->IsModified());

  // Too long: the item entered edit state, the value did not change.
  item.State = TEntityState::esNormal;
  text->SetAsString(u"abc");
  text->SetState(TEntityAttributeState::easNormal);
  item.Calls.clear();
  EXPECT_EQ(MessageOf<EValueException>([&] { text->SetAsVariant(Variant(String(u"abcd"))); }),
            u"[TEntityAttribute]\r\n\r\nValue is too long");
  EXPECT_EQ(item.Calls, (Calls{u"Edit"}));
  EXPECT_EQ(text->AsString(), u"abc");
  EXPECT_FALSE(text->IsModified());

  item.Calls.clear();
  entity->Free();
  EXPECT_EQ(item.Calls, (Calls{u"Deatach"}));
}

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
    TShapedType* type = f.Type({{c.Code, true, 4}, {c.Code, true}});
    TEntity* entity = Sys::Make<TUnmappedEntity>(type);
    TEntityAttribute* limited = entity->Attributes()->Items(0);
    c.Write(limited, 4);
    EXPECT_EQ(limited->MetaAttribute()->ValueUpdater()->GetLength(limited->GetStorage()), 4);
    EXPECT_EQ(MessageOf<EValueException>([&] { c.Write(limited, 5); }),
              u"[TEntityAttribute]\r\n\r\nValue is too long");
    EXPECT_EQ(limited->MetaAttribute()->ValueUpdater()->GetLength(limited->GetStorage()), 4);
    // Without a length any value passes.
    TEntityAttribute* unlimited = entity->Attributes()->Items(1);
    c.Write(unlimited, 5000);
    // The table's own check names the table.
    c.Write(unlimited, 5);
    TValueHolder box(TFRValue::CreateValue(c.Code, true));
    unlimited->ToValue(box.get());
    EXPECT_EQ(MessageOf<EValueException>([&] {
                entity->Attributes()->CheckValueLength(limited->MetaAttribute(), box->Storage(), box->Updater());
              }),
              u"[TEntityAttributes]\r\n\r\nValue is too long");
    entity->Free();
  }
}

// An entity whose check of a write to its first attribute writes its second
// (of the same type) first, as an overriding class may.
class TNestedWriteEntity : public TTestEntity {
 public:
  using TTestEntity::TTestEntity;
  void AttributeChanging(TEntityAttribute* AAttribute, const void* AValue, TValueUpdaterClass AValueUpdater) override {
    TTestEntity::AttributeChanging(AAttribute, AValue, AValueUpdater);
    if (AAttribute->MetaAttribute()->Index() == 0) Attributes()->Items(1)->SetAsString(u"inner");
  }
};

TEST(EntityTest, WriteMadeDuringAnotherWriteKeepsBothValues) {
  TModelFixture f;
  TShapedType* type = f.Type({{DataTypes::String, true}, {DataTypes::String, true}});
  TEntity* entity = Sys::Make<TNestedWriteEntity>(type);
  for (const char16_t* outer : {u"outer", u"again"}) {
    entity->Attributes()->Items(0)->SetAsString(outer);
    EXPECT_EQ(entity->Attributes()->Items(0)->AsString(), outer);
    EXPECT_EQ(entity->Attributes()->Items(1)->AsString(), u"inner");
  }
  // A refused write leaves the next one of its type unharmed.
  TShapedType* limited = f.Type({{DataTypes::String, true, 3}});
  TEntity* other = Sys::Make<TTestEntity>(limited);
  EXPECT_THROW(other->Attributes()->Items(0)->SetAsString(u"long"), EValueException);
  other->Attributes()->Items(0)->SetAsString(u"ok");
  EXPECT_EQ(other->Attributes()->Items(0)->AsString(), u"ok");
  // A lent box of a plain value keeps its last value between writes: a null
  // written after a value still arrives as null, and a value after a null.
  TShapedType* numbers = f.Type({{DataTypes::Integer, true}, {DataTypes::Integer, true}});
  TEntity* pair = Sys::Make<TTestEntity>(numbers);
  TEntityAttribute* first = pair->Attributes()->Items(0);
  TEntityAttribute* second = pair->Attributes()->Items(1);
  first->SetAsInteger(7);
  second->SetAsIntegerNullable({});
  EXPECT_EQ(first->AsInteger(), 7);
  EXPECT_TRUE(second->IsNull());
  first->Clear();
  second->SetAsInteger(5);
  EXPECT_TRUE(first->IsNull());
  EXPECT_EQ(second->AsInteger(), 5);
  pair->Free();
  other->Free();
  entity->Free();
}

TEST(EntityTest, KeyAttributeChangeRefilesOnlyAnAttachedFiledEntity) {
  TModelFixture f;
  TShapedType* type = f.Type({{DataTypes::Integer}, {DataTypes::Integer}}, 1);
  TEntity* entity = Sys::Make<TTestEntity>(type);
  entity->Attributes()->Items(0)->SetAsInteger(1);  // detached: only stored
  TFakeCachedItem item(entity);
  entity->Attributes()->Items(0)->SetAsInteger(2);  // not filed by key yet
  item.HashCode = 77;
  entity->Attributes()->Items(1)->SetAsInteger(3);  // not a key attribute
  entity->Attributes()->Items(0)->SetAsInteger(4);
  entity->Attributes()->Items(0)->SetAsInteger(4);  // the same value: both steps again
  EXPECT_EQ(item.Calls, (Calls{u"Edit", u"Edit", u"Edit", u"Rehash", u"Edit", u"Rehash"}));
  item.Calls.clear();
  // Freed by its item: the item is destroyed first and is left alone.
  item.State = TEntityState::esDestroyed;
  entity->Free();
  EXPECT_TRUE(item.Calls.empty());
}

TEST(EntityTest, KeyHelpersCheckTheMetaType) {
  TModelFixture f;
  TShapedType* type = f.Type({{DataTypes::String}, {DataTypes::Integer}, {DataTypes::Double}}, 2);
  TShapedType* other = f.Type({{DataTypes::String}, {DataTypes::Integer}}, 2);
  TEntity* entity = Sys::Make<TTestEntity>(type);
  TPrimaryKey key(type);
  const Variant values[] = {Variant(String(u"b")), Variant(7)};
  key.LoadFrom(values);
  entity->FromKey(&key);
  EXPECT_EQ(entity->Attributes()->Items(0)->AsString(), u"b");
  EXPECT_EQ(entity->Attributes()->Items(1)->AsInteger(), 7);
  EXPECT_TRUE(entity->Attributes()->Items(1)->IsModified());
  EXPECT_EQ(entity->Compare(&key), 0);

  TPrimaryKey out(type);
  entity->ToKey(&out);
  EXPECT_EQ(out.Values()->GetValue(0)->AsString(), u"b");
  EXPECT_EQ(out.Values()->GetValue(1)->AsInteger(), 7);

  // The first differing attribute in key order decides.
  const Variant smaller[] = {Variant(String(u"a")), Variant(9)};
  key.LoadFrom(smaller);
  EXPECT_GT(entity->Compare(&key), 0);
  const Variant larger[] = {Variant(String(u"b")), Variant(8)};
  key.LoadFrom(larger);
  EXPECT_LT(entity->Compare(&key), 0);

  TPrimaryKey foreign(other);
  foreign.LoadFrom(values);
  const String incompatible = u"[TTestEntity]\r\n\r\nIncompatible metatypes: T0 and T1";
  EXPECT_EQ(MessageOf<EEntityException>([&] { entity->Compare(&foreign); }), incompatible);
  EXPECT_EQ(MessageOf<EEntityException>([&] { entity->FromKey(&foreign); }), incompatible);
  EXPECT_EQ(MessageOf<EEntityException>([&] { entity->ToKey(&foreign); }), incompatible);
  entity->Free();
}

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
  values.Add(DataTypes::Integer)->SetAsInteger(43);
  TEntity* fromValues = cls->Create(&values);
  EXPECT_EQ(fromValues->Attributes()->Items(0)->AsInteger(), 43);
  fromValues->Free();

  // A count that does not fit the key: the new entity is freed.
  const Variant two[] = {Variant(1), Variant(2)};
  EXPECT_EQ(MessageOf<EEntityException>([&] { cls->Create(std::span<const Variant>(two)); }),
            u"[TPrimaryKey]\r\n\r\nInvalid attributes count: 1\r\nExpected: 2");

  TUnmappedMetaType* unmapped = Sys::Make<TUnmappedMetaType>(f.Model, u"Shape", DataTypes::Integer);
  TKeyedEntity::DefaultType = unmapped;
  EXPECT_EQ(MessageOf<EEntityException>([&] { cls->Create(Variant(1)); }),
            u"[TKeyedEntity]\r\n\r\nThe TUnmappedMetaType metatype is not a TMappedMetaType descendant");

  // Classes without a parameterless constructor, TEntity itself included.
  for (TEntityClass noDefault : {TEntity::StaticMeta(), TTestEntity::StaticMeta()}) {
    const String message = MessageOf<Sys::EAssertionFailed>([&] { noDefault->Create(); });
    const String expected = Sys::Format(u"The method %s.Create must be overriden", noDefault->ClassName());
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
    const int before = TTestEntity::Destroyed;
    operation(entity);  // the call takes the entity over and frees it
    EXPECT_EQ(TTestEntity::Destroyed, before + 1);
  }

  TEntity* entity = Sys::Make<TTestEntity>(type);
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
  EXPECT_EQ(item.Calls, (Calls{u"Save(true)", u"Cancel(false)", u"Delete", u"Delete", u"Save(true)", u"Reload"}));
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
  EXPECT_EQ(second, entity->Attributes()->Items(1));
  EXPECT_EQ(entity->AttributeByName(u"A9"), nullptr);
  EXPECT_EQ(TEntityAttribute::DataType(), DataTypes::Unknown);
  EXPECT_THROW(entity->Attributes()->Items(2), Sys::EListError);
  entity->Free();
}

namespace {

// A reference whose value is simply kept, as the entity context's mapped
// reference would keep a loaded one.
class TKeptReference : public TEntityReference {
  SYS_CLASS(TKeptReference, TEntityReference)
 public:
  using inherited::inherited;
  TEntity* GetValue() override { return FValue; }
  void SetValue(TEntity* Value) override { FValue = Value; }
  bool GetIsModified() override { return false; }
  TMetaReference* GetMetaReference() override { return FMetaReference; }

 private:
  TEntity* FValue = nullptr;
};

class TCollectionObject : public Sys::TInterfacedObject {
  SYS_CLASS(TCollectionObject, Sys::TInterfacedObject)
};

// Dept (key A0) has the collection "Dept.Emps" of Emp, whose A1 refers to
// it through the reference "Emp.Dept".
struct TDeptEmp : TModelFixture {
  TShapedType* Dept = Type({{DataTypes::Integer}}, 1);
  TShapedType* Emp = Type({{DataTypes::Integer}, {DataTypes::Integer}}, 1);
  TDeptEmp() {
    Sys::Make<TMetaAssociationOneToMany>(Model, u"Emp.Dept", Dept, ToMetaAttributeArray(Dept->A(0)), u"Dept.Emps", Emp,
                                         ToMetaAttributeArray(Emp->A(1)), TSaveRule::srCascade,
                                         TDeleteRule::drCascade);
  }
};

}  // namespace

static_assert(!std::is_copy_constructible_v<TEntity> && !std::is_move_constructible_v<TEntity> &&
              !std::is_copy_assignable_v<TEntity> && !std::is_move_assignable_v<TEntity>);

TEST(EntityTest, ReferencesRegisterInTheirSlotAndAreFoundByExactName) {
  TDeptEmp m;
  TEntity* emp = Sys::Make<TTestEntity>(m.Emp);
  TEntity* dept = Sys::Make<TTestEntity>(m.Dept);
  // The counts are the meta type's before any object exists.
  EXPECT_EQ(emp->References()->Count(), 1);
  EXPECT_EQ(emp->Collections()->Count(), 0);
  EXPECT_EQ(dept->References()->Count(), 0);
  EXPECT_EQ(dept->Collections()->Count(), 1);
  EXPECT_EQ(emp->References()->Items(0), nullptr);
  EXPECT_EQ(emp->References()->Find(u"Emp.Dept"), nullptr);
  EXPECT_EQ(emp->References(), emp->GetReferences());

  TMetaReference* link = m.Emp->MetaReferences()->Items(0);
  auto* reference = Sys::Make<TKeptReference>(emp, link);
  EXPECT_EQ(emp->References()->Items(0), reference);
  EXPECT_EQ(emp->References()->Find(u"Emp.Dept"), reference);
  EXPECT_EQ(emp->References()->Find(u"emp.dept"), nullptr);
  EXPECT_EQ(reference->MetaType(), m.Dept);
  reference->SetValue(dept);
  EXPECT_EQ(reference->Value(), dept);
  reference->Free();
  EXPECT_EQ(emp->References()->Items(0), nullptr);
  EXPECT_THROW(emp->References()->Items(1), Sys::EListError);

  // A reference left in place is freed with its entity.
  Sys::Make<TKeptReference>(emp, link);
  emp->Free();
  dept->Free();
}

TEST(EntityTest, CollectionSlotsHoldOneCountedReference) {
  TDeptEmp m;
  TEntity* dept = Sys::Make<TTestEntity>(m.Dept);
  Sys::Ref<TCollectionObject> first = Sys::Make<TCollectionObject>();
  Sys::Ref<TCollectionObject> second = Sys::Make<TCollectionObject>();
  TEntityEnumerables* collections = dept->Collections();
  collections->SetEnumerable(0, first.Get());
  EXPECT_EQ(first->RefCount(), 2);
  EXPECT_EQ(collections->Items(0), first.Get());
  collections->SetEnumerable(0, second.Get());
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_EQ(second->RefCount(), 2);
  collections->ClearEnumerable(0);
  EXPECT_EQ(collections->Items(0), nullptr);
  EXPECT_EQ(second->RefCount(), 1);
  collections->SetEnumerable(0, first.Get());
  dept->Free();
  EXPECT_EQ(first->RefCount(), 1);
}

TEST(EntityTest, RowValuesMoveBetweenEntitiesOfOneMetaType) {
  TModelFixture f;
  TShapedType* type = f.Type({{DataTypes::Integer}, {DataTypes::String, false}, {DataTypes::Blob}});
  TEntity* row = Sys::Make<TDBEntity>(type);
  TEntity* child = Sys::Make<TTestEntity>(type);
  row->Attributes()->Items(0)->SetAsInteger(10);
  row->Attributes()->Items(1)->SetAsString(u"row text");
  row->Attributes()->Items(2)->SetAsBytes(Sys::TBytes({1, 2}));

  // A child item's entity reads its parent row's values.
  TFakeCachedItem item(child);
  EXPECT_THROW(child->Attributes()->ReadFromParentEntity(), Sys::EAssertionFailed);
  item.Parent = row;
  child->Attributes()->ReadFromParentEntity();
  EXPECT_EQ(child->Attributes()->Items(0)->AsInteger(), 10);
  EXPECT_EQ(child->Attributes()->Items(1)->AsString(), u"row text");
  EXPECT_EQ(child->Attributes()->Items(2)->AsBytes(), Sys::TBytes({1, 2}));
  EXPECT_TRUE(item.Calls.empty());  // no change steps

  // A stored child writes its values back into the row.
  child->Attributes()->Items(0)->SetAsInteger(11);
  child->Attributes()->Items(2)->Clear();
  child->Attributes()->WriteToEntity(row);
  EXPECT_EQ(row->Attributes()->Items(0)->AsInteger(), 11);
  EXPECT_TRUE(row->Attributes()->Items(2)->IsNull());

  // Cancelling a deleted entity without a parent: nullable values go null,
  // the others stay.
  child->Attributes()->ClearNullableValues();
  EXPECT_TRUE(child->Attributes()->Items(0)->IsNull());
  EXPECT_EQ(child->Attributes()->Items(1)->AsString(), u"row text");
  child->Free();
  row->Free();
}

TEST(EntityTest, BufferedEntityInOneBlockNeedsAMetaType) {
  EXPECT_TRUE(MessageOf<Sys::EAssertionFailed>([] { TBufferedEntity::Make<TDBEntity>(nullptr); })
                  .View()
                  .starts_with(u"An entity needs a meta type"));
}

TEST(EntityTest, UnmappedEntityHoldsAResultShapeAndReadsNullByUpdaterRules) {
  TModelFixture f;
  const TMetaAttributeDescs descs = {
      {.Name = u"DNAME", .AliasName = u"Name", .DataType = DataTypes::String, .Lenght = 14},
      {.Name = u"DEPTNO", .AliasName = u"No", .DataType = DataTypes::Integer, .Lenght = NotGiven}};
  TUnmappedMetaType* shape = f.Model->UnmappedMetaTypes()->Get(descs);
  TEntity* row = Sys::Make<TUnmappedEntity>(shape);
  TEntityAttribute* name = row->AttributeByName(u"name");
  TEntityAttribute* number = row->AttributeByName(u"NO");
  ASSERT_NE(name, nullptr);
  ASSERT_NE(number, nullptr);
  // A null text of an empty-as-null attribute reads empty; a null number
  // cannot be read as a number.
  EXPECT_TRUE(name->IsNull());
  EXPECT_EQ(name->AsString(), u"");
  EXPECT_TRUE(number->AsVariant().IsNull());
  EXPECT_TRUE(MessageOf<EValueException>([&] { number->AsInteger(); }).View().ends_with(u"Cannot convert Null to Integer value"));
  EXPECT_FALSE(number->AsIntegerNullable().HasValue());
  name->SetAsString(u"SALES");
  number->SetAsVariant(Variant(30));
  EXPECT_EQ(name->AsString(), u"SALES");
  EXPECT_EQ(number->AsInt64(), 30);
  EXPECT_EQ(number->ToString(), u"30");
  row->Free();
}
