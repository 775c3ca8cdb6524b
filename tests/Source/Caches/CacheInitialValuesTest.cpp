// Initial values of a new entity (default values by query, expression and
// handler; keys generated on creation) and the derived meta type of a row
// of a table-per-hierarchy or table-per-type hierarchy.
#include <gtest/gtest.h>

#include <functional>

#include "CacheTestSupport.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace CacheTest;
using Data::TFieldType;
using Sys::String;
using Sys::Variant;
using TestSupport::MessageOf;

namespace {

// The Dept model with a default expression on Name.
struct TDefaultModel {
  // Defaults is shared by the whole TRowType class, so it is filled just for building this model
  // and cleared at once. Otherwise the next model built would receive the default too.
  explicit TDefaultModel(const char16_t* Expression) {
    TRowType::Defaults = {{u"Name", Expression}};
    M = std::make_unique<TDeptEmpModel>();
    TRowType::Defaults.clear();
  }
  std::unique_ptr<TDeptEmpModel> M;
};

// Attaches a new Dept (key set first when Id >= 0); on a failure the item
// is freed and the message answered.
String AttachDept(TFakeContext& Ctx, TMetaType* Dept, int Id, TEntity** Result = nullptr) {
  TCustomCache* cache = Ctx.Cache(Dept);
  TCachedItem* item = cache->CreateCachedItem(Dept, nullptr);
  item->SetEntity(cache->CreateNewEntity(Dept));
  // The key goes in before Attach, because that is when defaults and generated keys are filled in.
  // A negative Id leaves the key null.
  if (Id >= 0) item->AsEntity()->Attributes()->Items(0)->SetAsInteger(Id);
  try {
    item->Attach();
  } catch (const Sys::Exception& e) {
    Sys::Free(item);
    return e.Message();
  }
  // Set on success alone, so a caller that starts with nullptr can tell a failed attach from the
  // pointer.
  if (Result) *Result = item->AsEntity();
  return u"";
}

}  // namespace

TEST(CacheInitialValuesTest, DefaultValues) {
  // The shape of the cursor the fake answers with: one row, no rows, or one row with a column too
  // many.
  enum class Rows { One, None, TwoColumns };
  struct TCase {
    TDefaultExpressionType Type;
    const char16_t* Expression;
    Rows Result;
    int Handler;  // 0 none, 1 succeeds with "handled", 2 fails
    const char16_t* Name;  // the value obtained, empty for null
    const char16_t* Error;
    const char16_t* Sql;  // the statement run, empty for none
  };
  using DT = TDefaultExpressionType;
  // A query runs as written and an expression runs with SELECT put before it; the value is the
  // single column of the first row, and no row gives null. A custom default runs no SQL and asks
  // the handler. A scalar default does neither here, so its row stays null although a handler is
  // set.
  const TCase cases[] = {
      {DT::etQuery, u"SELECT 'q'", Rows::One, 0, u"fromrow", u"", u"SELECT 'q'"},
      {DT::etQuery, u"SELECT 'q'", Rows::None, 0, u"", u"", u"SELECT 'q'"},
      {DT::etQuery, u"SELECT 'q'", Rows::TwoColumns, 0, u"", u"[TCachedEntity]\r\n\r\nInvalid default value SELECT 'q' for the Dept.Name attribute", u"SELECT 'q'"},
      {DT::etExpression, u"CURRENT_USER", Rows::One, 0, u"fromrow", u"", u"SELECT CURRENT_USER"},
      {DT::etCustom, u"preset", Rows::One, 0, u"", u"", u""},
      {DT::etCustom, u"preset", Rows::One, 1, u"handled preset", u"", u""},
      {DT::etCustom, u"preset", Rows::One, 2, u"", u"", u""},
      {DT::etScalar, u"scalar", Rows::One, 1, u"", u"", u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(String(c.Expression) + Sys::Format(u" %d %d", static_cast<int>(c.Type), c.Handler));
    TDefaultModel model(c.Expression);
    TRowType::SetDefaultType(model.M->Dept->A(u"Name"), c.Type);
    TFakeContext db(model.M->Model, nullptr);
    TFakeContext ctx(model.M->Model, &db);
    // The cursor handler below captures it by reference, so it must stay alive until the attach is
    // done.
    TRowSource source;
    // Answers without looking at the statement; which SQL was run is checked afterwards through
    // ctx.Log.
    ctx.Cursor = [&](const String&) {
      if (c.Result == Rows::TwoColumns)
        return source.Open({{u"A", TFieldType::ftWideString}, {u"B", TFieldType::ftWideString}},
                           {{Variant(String(u"a")), Variant(String(u"b"))}});
      std::vector<std::vector<Variant>> rows;
      if (c.Result == Rows::One) rows.push_back({Variant(String(u"fromrow"))});
      return source.Open({{u"A", TFieldType::ftWideString}}, rows);
    };
    // With Handler 0 the event stays unassigned, and a custom default then leaves the attribute
    // null without an error.
    if (c.Handler)
      ctx.OnGetDefaultValue = [&](Sys::TObject* entity, TMetaAttribute* attribute, String& value, bool& success) {
        EXPECT_NE(dynamic_cast<TEntity*>(entity), nullptr);
        EXPECT_EQ(attribute, model.M->Dept->A(u"Name"));
        // The value arrives holding the default's text and is rewritten in place: preset becomes
        // handled preset. When success is false, the rewritten text must be dropped and the
        // attribute stays null.
        value = u"handled " + value;
        success = c.Handler == 1;
      };
    TEntity* e = nullptr;
    EXPECT_EQ(AttachDept(ctx, model.M->Dept, 1, &e), String(c.Error));
    // Compares the whole log, so a statement run twice fails as well as a missing one.
    EXPECT_EQ(ctx.Log, *c.Sql ? std::vector<String>{c.Sql} : std::vector<String>{});
    // The two-column case fails to attach and has no entity to look at.
    if (!e) continue;
    EXPECT_EQ(e->Attributes()->Items(1)->IsNull(), *c.Name == 0);
    if (*c.Name) {
      EXPECT_EQ(e->Attributes()->Items(1)->AsString(), c.Name);
    }
  }
}

TEST(CacheInitialValuesTest, KeysGeneratedOnCreation) {
  // The same steps run for both moments of generation; what differs is whether the key is there
  // right after the attach.
  for (TGeneratorFires fires : {TGeneratorFires::gfOnCreate, TGeneratorFires::gfOnInsert}) {
    SCOPED_TRACE(static_cast<int>(fires));
    TDeptEmpModel m;
    Sys::Make<TTableMetaKeyGenerator>(m.Model, u"DeptGen", m.Dept->A(u"Id"), fires);
    TFakeContext db(m.Model, nullptr);
    TFakeContext ctx(m.Model, &db);
    TEntity* generated = nullptr;
    TEntity* given = nullptr;
    // Without a given key, generation on creation has filled in 101 by the time Attach returns,
    // while generation on insert leaves the key null.
    ASSERT_EQ(AttachDept(ctx, m.Dept, -1, &generated), u"");
    ASSERT_EQ(AttachDept(ctx, m.Dept, 7, &given), u"");
    if (fires == TGeneratorFires::gfOnCreate) {
      EXPECT_EQ(IntOf(generated, 0), 101);
    } else {
      EXPECT_TRUE(generated->Attributes()->Items(0)->IsNull());
    }
    // A key set by the caller wins over the generator in both modes.
    EXPECT_EQ(IntOf(given, 0), 7);
  }
}

// What a type's new entities receive is asked once and kept until the model
// changes: a default or a generator given after the first attach serves
// the next one.
TEST(CacheInitialValuesTest, ModelChangedAfterAnAttach) {
  using DT = TDefaultExpressionType;
  struct TCase {
    const char16_t* What;
    const char16_t* Expression;  // Name's default text when made
    DT Type;                     // and its kind
    // Applied between the first and the second attach, on the same model and the same context.
    std::function<void(TDeptEmpModel&)> Change;
    const char16_t* Name;  // Name of the next new Dept, empty for null
    int NextId;            // its key when set (-1: two without a key)
    int Id;                // the key it holds after attaching
  };
  // Each row starts from a model that gives the first Dept no Name, then changes one thing. In the
  // second row the default is custom from the start but its text is empty, and that alone keeps
  // the handler from supplying a value.
  const TCase cases[] = {
      {u"default's kind", u"preset", DT::etScalar,
       [](TDeptEmpModel& m) { TRowType::SetDefaultType(m.Dept->A(u"Name"), DT::etCustom); }, u"handled preset", 2, 2},
      {u"default's text", u"", DT::etCustom,
       [](TDeptEmpModel& m) { m.Dept->A(u"Name")->SetDefaultExpression(u"preset"); }, u"handled preset", 2, 2},
      {u"key on creation", u"", DT::etScalar,
       [](TDeptEmpModel& m) {
         Sys::Make<TTableMetaKeyGenerator>(m.Model, u"DeptGen", m.Dept->A(u"Id"), TGeneratorFires::gfOnCreate);
       },
       u"", -1, 101},
      // Two new entities without a key wait for theirs from the insert.
      {u"key on insert", u"", DT::etScalar,
       [](TDeptEmpModel& m) {
         Sys::Make<TTableMetaKeyGenerator>(m.Model, u"DeptGen", m.Dept->A(u"Id"), TGeneratorFires::gfOnInsert);
       },
       u"", -1, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(String(c.What));
    TDefaultModel model(c.Expression);
    TDeptEmpModel& m = *model.M;
    TRowType::SetDefaultType(m.Dept->A(u"Name"), c.Type);
    TFakeContext db(m.Model, nullptr);
    TFakeContext ctx(m.Model, &db);
    // Set for every row before the first attach, so a Name that appears later comes from the model
    // change and not from a new handler.
    ctx.OnGetDefaultValue = [](Sys::TObject*, TMetaAttribute*, String& value, bool& success) {
      value = u"handled " + value;
      success = true;
    };
    TEntity* first = nullptr;
    ASSERT_EQ(AttachDept(ctx, m.Dept, 1, &first), u"");
    // Confirms the starting point: this attach has made the cache look up what a new Dept
    // receives, and the answer was nothing.
    EXPECT_TRUE(first->Attributes()->Items(1)->IsNull());
    c.Change(m);
    TEntity* next = nullptr;
    ASSERT_EQ(AttachDept(ctx, m.Dept, c.NextId, &next), u"");
    // A second new entity without a key must attach too. In the insert row both keys are null at
    // the same time, and that must not count as a duplicate key.
    if (c.NextId < 0) {
      ASSERT_EQ(AttachDept(ctx, m.Dept, -1), u"");
    }
    EXPECT_EQ(next->Attributes()->Items(1)->IsNull(), *c.Name == 0);
    if (*c.Name) {
      EXPECT_EQ(next->Attributes()->Items(1)->AsString(), c.Name);
    }
    if (c.Id < 0) {
      EXPECT_TRUE(next->Attributes()->Items(0)->IsNull());
    } else {
      EXPECT_EQ(IntOf(next, 0), c.Id);
    }
  }
}

// ------------------------------------------------------- derived row types

namespace {

using TAttrs = std::vector<std::pair<String, DataTypeCode>>;

}  // namespace

TEST(CacheDerivedRowTypeTest, TablePerHierarchyByDiscriminator) {
  TDeptEmpModel m;  // only for a model; the shapes live beside
  // One table holds the columns of all the shapes, including Radius, which only Circle maps.
  TMetaTable* t = MakeTable(m.Model, u"Shape",
                            {{u"Id", DataTypes::Integer}, {u"Kind", DataTypes::String}, {u"Radius", DataTypes::Integer}});
  // The discriminator value of a type is the default text of its Kind attribute. The shared
  // Defaults list is therefore set for one type at a time and cleared before the next one is
  // built.
  auto make = [&](const char16_t* name, const char16_t* kind, TAttrs attrs) {
    TRowType::Defaults = {{u"Kind", kind}};
    auto* type = Sys::Make<TRowType>(m.Model, t, name, std::move(attrs));
    TRowType::Defaults.clear();
    return type;
  };
  const TAttrs base{{u"Id", DataTypes::Integer}, {u"Kind", DataTypes::String}};
  TRowType* shape = make(u"Shape", u"S", base);
  TAttrs circleAttrs = base;
  circleAttrs.emplace_back(u"Radius", DataTypes::Integer);
  TRowType* circle = make(u"Circle", u"C", circleAttrs);
  TRowType* square = make(u"Square", u"Q", base);
  // Kind is marked as the discriminator in every type before the inheritance objects that receive
  // it are made.
  for (TRowType* type : {shape, circle, square}) type->A(u"Kind")->SetIsDiscriminator(true);
  // The root of the hierarchy has no parent. It comes first, then the two types that name it as
  // theirs.
  Sys::Make<TMetaTypeInheritanceTPH>(shape, nullptr, shape->A(u"Kind"));
  Sys::Make<TMetaTypeInheritanceTPH>(circle, shape, circle->A(u"Kind"));
  Sys::Make<TMetaTypeInheritanceTPH>(square, shape, square->A(u"Kind"));

  TFakeContext db(m.Model, nullptr);
  auto* rows = static_cast<TDBCache*>(db.Cache(shape));
  TRowSource source;
  struct TCase {
    const char16_t* Kind;
    TMetaType* Expected;
  };
  // The discriminator is matched exactly: a lower-case c is not Circle and fails just like the
  // unknown X.
  const TCase cases[] = {{u"S", shape}, {u"C", circle}, {u"Q", square}, {u"c", nullptr}, {u"X", nullptr}};
  int id = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(String(c.Kind));
    auto cursor = source.Open(
        {{u"Id", TFieldType::ftInteger}, {u"Kind", TFieldType::ftWideString}, {u"Radius", TFieldType::ftInteger}},
        {{Variant(++id), Variant(String(c.Kind)), Variant(5)}});
    if (!c.Expected) {
      // Unknown values raise instead of falling back to the root type that was asked for.
      EXPECT_EQ(MessageOf<EMetaDataException>([&] { rows->AllocCachedItemFromCursor(shape, cursor.Get(), false); }),
                u"[TDBCache]\r\n\r\nInvalid discriminator value");
      continue;
    }
    TCachedItem* item = rows->AllocCachedItemFromCursor(shape, cursor.Get(), false);
    // The cache is asked for a Shape each time, yet both the item and its entity must carry the
    // type named by the row.
    EXPECT_EQ(item->MetaType(), c.Expected);
    EXPECT_EQ(item->AsEntity()->MetaType(), c.Expected);
  }
  // Five rows were offered and two were refused; a refused row must leave no item behind, so 3
  // remain.
  EXPECT_EQ(rows->Count(), 3);
}

TEST(CacheDerivedRowTypeTest, TablePerTypeByLinkColumns) {
  TDeptEmpModel m;
  auto* person = Sys::Make<TRowType>(m.Model, MakeTable(m.Model, u"Person", {{u"Id", DataTypes::Integer}}), u"Person",
                                     TAttrs{{u"Id", DataTypes::Integer}});
  auto* student = Sys::Make<TRowType>(m.Model,
                                      MakeTable(m.Model, u"Student", {{u"Id", DataTypes::Integer}, {u"Grade", DataTypes::Integer}}),
                                      u"Student", TAttrs{{u"Id", DataTypes::Integer}, {u"Grade", DataTypes::Integer}});
  // A Student row shares its key with its Person row. The inheritance object made below uses this
  // association to get from the child table to its parent.
  auto* join = Sys::Make<TMetaAssociationOneToOne>(m.Model, u"Student.Person", person, ToMetaAttributeArray(person->A(u"Id")),
                                                   u"Person.Student", student, ToMetaAttributeArray(student->A(u"Id")),
                                                   TSaveRule::srCascade, TDeleteRule::drCascade);
  Sys::Make<TMetaTypeInheritanceTPT>(person, nullptr, nullptr);
  auto* inheritance = Sys::Make<TMetaTypeInheritanceTPT>(student, person, join);
  // The column name the cache looks for is built from the alias of the child's link attribute, so
  // the test takes it from the model and does not spell it out.
  const String link = u"link__" + inheritance->ChildLink()->MetaAttributes()->Items(0)->Alias();

  TFakeContext db(m.Model, nullptr);
  auto* rows = static_cast<TDBCache*>(db.Cache(person));
  TRowSource source;
  // The link column tells whether a row exists in the child table: a value means the person is
  // also a student, null means a plain person.
  const std::pair<Variant, TMetaType*> cases[] = {{Variant(1), student}, {Variant::Null(), person}};
  for (const auto& [linkValue, expected] : cases) {
    SCOPED_TRACE(expected->Name().ToUtf8());
    auto cursor = source.Open({{u"Id", TFieldType::ftInteger}, {link, TFieldType::ftInteger}},
                              {{Variant(expected == student ? 1 : 2), linkValue}});
    // Unlike the discriminator case, a null here is a normal answer and selects the base type
    // without an error.
    EXPECT_EQ(rows->GetDerivedMetaType(person, cursor.Get()), expected);
  }
}
