// The entity data set over code-mapped entity classes (typed fields bound
// to the attributes) of an entity context on SQLite (through dbExpress) and
// PostgreSQL (through ADO): the fields show and change the classes' own
// members, a memo field's blob stream writes the member's large object,
// and a new record is an object of the class.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DataContextSupport.h"
#include "Data.DB.h"
#include "Ferrin.ComplexData.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.MetaData.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;

namespace EntityDataSetMappedTestSupport {

// An entity whose attribute values live in its own typed members. The default constructor finds
// the meta type through the global model list, so a model holding this class's meta type has to
// exist before an entity is made that way.
class TItem : public TMappedEntity {
  SYS_CLASS(TItem, TMappedEntity)
 public:
  using inherited::inherited;
  // The cache makes entities with the parameterless constructor.
  TItem() : TMappedEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}

  int32_t FId = 0;
  String FName;
  TMemoData FNotes;

 protected:
  // Ties each member's address to the attribute of that name, so a write through a data set field
  // lands in the member itself. The names looked up here must match those that
  // TItemType::CreateMetaAttributes gives.
  void BindMembers() override {
    TMetaType* t = TEntity::MetaType();
    BindAttributeStorage(&FId, t->MetaAttributes()->Get(u"Id"));
    BindAttributeStorage(&FName, t->MetaAttributes()->Get(u"Name"));
    BindAttributeStorage(&FNotes, t->MetaAttributes()->Get(u"Notes"));
  }
};

// Items mapped in code to the table ITEMS.
class TItemType : public TMappedMetaType {
  SYS_CLASS(TItemType, TMappedMetaType)
 public:
  // Passing TItem's class links the meta type to it; the test checks that an appended record is a
  // TItem.
  TItemType(TMetaModel* M, TMetaTable* T) : TMappedMetaType(M, T, u"Item", TItem::StaticClass()) {}

 protected:
  // Id has to be made first, because CreateMetaKey takes the attribute at index 0 as the key.
  void CreateMetaAttributes() override {
    Sys::Make<TMappedAttribute>(this, u"Id", DataTypes::Integer,
                                TMetaAttributeArgs{.MappedName = u"ID", .CanBeNull = false});
    Sys::Make<TMappedAttribute>(this, u"Name", DataTypes::String,
                                TMetaAttributeArgs{.MappedName = u"NAME", .CanBeNull = true, .Length = 10});
    Sys::Make<TMappedAttribute>(this, u"Notes", DataTypes::Memo,
                                TMetaAttributeArgs{.MappedName = u"NOTES", .CanBeNull = true, .NullableType = false});
  }
  void CreateMetaKey() override { Sys::Make<TMetaKey>(this, u"", ToMetaAttributeArray(MetaAttributes()->Items(0))); }
};

class TItemModel : public TMetaModel {
  SYS_CLASS(TItemModel, TMetaModel)
 public:
  // The table comes before the type, which takes it as an argument. The column names are the ones
  // the attributes give as MappedName.
  TItemModel() : TMetaModel(u"EntityDataSetMapped") {
    TMetaTable* t = Sys::Make<TMetaTable>(this, u"ITEMS");
    Sys::Make<TMetaColumn>(t, DataTypes::Integer, u"ID");
    Sys::Make<TMetaColumn>(t, DataTypes::String, u"NAME");
    Sys::Make<TMetaColumn>(t, DataTypes::Memo, u"NOTES");
    Type = Sys::Make<TItemType>(this, t);
  }
  TItemType* Type = nullptr;
};

// The parameter is the server name, handed to TDemoDatabase and reused as the test name's suffix.
class EntityDataSetMappedTest : public ::testing::TestWithParam<const char*> {};

}  // namespace EntityDataSetMappedTestSupport

using namespace EntityDataSetMappedTestSupport;

TEST_P(EntityDataSetMappedTest, FieldsShowAndChangeTheClassesOwnMembers) {
  TestSupport::TTempFolder folder;
  // Made with Sys::Make, the model joins the global list that the entity
  // classes find their meta type in.
  std::unique_ptr<TItemModel, void (*)(TItemModel*)> owned(Sys::Make<TItemModel>(), [](TItemModel* M) { Sys::Free(M); });
  TItemModel& model = *owned;
  // Declared after the folder and the model it is given, so it is destroyed before both.
  DataContextSupport::TDemoDatabase db(GetParam(), model, folder, "edsm", u"dbExpress", false);
  // Without a connection the case ends here, with nothing checked.
  if (!db.Conn) return;
  db.Run(u"insert into " + db.Q(u"ITEMS") + u" values (1, 'LAMP', 'bright')");
  auto* context = Sys::Make<TCustomEntityContext>(&model, db.Conn);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> items = context->GetEntities(model.Type, TExpression());
  auto* ds = Sys::Make<TEntityDataSet>(nullptr);
  ds->SetSourceCollection(items);
  ds->Open();
  // Kept through the edits below: reading this object's members shows that the fields change the
  // entity itself, already before Post.
  auto* lamp = ds->CurrentObjectAs<TItem>();
  EXPECT_EQ(ds->FieldByName(u"Name")->AsString(), u"LAMP");
  EXPECT_EQ(ds->FieldByName(u"Notes")->AsString(), u"bright");

  ds->Edit();
  ds->FieldByName(u"Name")->SetAsString(u"LANTERN");
  EXPECT_EQ(lamp->FName, u"LANTERN");
  {
    Sys::TStream* s = ds->CreateBlobStream(ds->FieldByName(u"Notes"), Data::TBlobStreamMode::bmWrite);
    const char text[] = "dim";
    // The array holds four bytes with its terminating zero; only the three letters are written.
    s->Write(text, sizeof text - 1);
    Sys::Free(s);
  }
  EXPECT_EQ(lamp->FNotes.AsString(), u"dim");
  ds->Post();

  ds->Append();
  ds->FieldByName(u"Id")->SetAsInteger(2);
  ds->FieldByName(u"Name")->SetAsString(u"DESK");
  ds->Post();
  // Stops the test on a wrong count, since the next lines take the item at index 1.
  ASSERT_EQ(items->Count(), 2);
  EXPECT_NE(dynamic_cast<TItem*>(items->GetItem(1)), nullptr);
  EXPECT_EQ(static_cast<TItem*>(items->GetItem(1))->FName, u"DESK");

  // Reads the rows by plain SQL rather than through the context, so it sees what Post stored.
  // Descending by NAME, LANTERN comes before DESK.
  Sys::Ref<IFRCursor> c = db.Conn->ExecuteCursor(u"select " + db.Q(u"NAME") + u", " + db.Q(u"NOTES") + u" from " +
                                                     db.Q(u"ITEMS") + u" order by 1 desc",
                                                 nullptr);
  EXPECT_EQ(c->Fields()->Fields(0)->AsString(), u"LANTERN");
  EXPECT_EQ(c->Fields()->Fields(1)->AsString(), u"dim");
  c->Next();
  EXPECT_EQ(c->Fields()->Fields(0)->AsString(), u"DESK");
  // The cursor, the data set and the collection are let go before the context that the collection
  // came from.
  c = nullptr;
  Sys::Free(ds);
  items = nullptr;
  Sys::Free(context);
}

INSTANTIATE_TEST_SUITE_P(Servers, EntityDataSetMappedTest, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& Info) { return std::string(Info.param); });
