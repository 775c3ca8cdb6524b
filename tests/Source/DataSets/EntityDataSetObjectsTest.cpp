// The entity data set over attribute-mapped plain objects of an object
// context on SQLite (through dbExpress) and PostgreSQL (through ADO): a
// query collection and a single object shown as records, fields written
// into the objects' members, and inserts, edits and deletes stored.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Data.DB.h"
#include "DataContextSupport.h"
#include "Ferrin.Collections.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.NullableTypes.h"
#include "Ferrin.ObjectContext.h"
#include "Ferrin.SQLDialect.h"
#include "ObjectContextSupport.h"
#include "Sys.Rtti.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;

namespace EntityDataSetObjectsTestSupport {

// It does not descend from TEntity, which is why the cast at the end of the first test must be
// refused.
class TOItem : public Sys::TObject {
  SYS_CLASS_FACTORY(TOItem, Sys::TObject)
 public:
  int32_t FId = 0;
  String FName;
  // Nullable, so that DESK's NULL price stays distinct from a price of 0.
  DoubleNullable FPrice;
};

// Attributes given before the first Field call describe the class, those after a Field call
// describe that member. The key is named by its member, FId, not by its column, ID.
inline void RegisterItem(const char16_t* ModelName) {
  using enum TColumnAttributeOption;
  using Sys::operator""_S;
  Sys::Rtti::Register<TOItem>()
      .Attr<TableAttribute>(u"OITEM")
      .Attr<ModelAttribute>(ModelName)
      .Attr<KeyAttribute>(u"FId")
      .Field(u"FId", &TOItem::FId)
      .Attr<ColumnAttribute>(u"ID"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
      .Field(u"FName", &TOItem::FName)
      .Attr<ColumnAttribute>(u"NAME"_S, 10, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FPrice", &TOItem::FPrice)
      .Attr<ColumnAttribute>(u"PRICE"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever);
}

// TOItem mapped as an application maps it at start-up.
struct TPlainClasses : ObjectContextSupport::TProcessPlainClasses {
  // The lambda captures nothing and can still use ModelName, because that is static. Type is set
  // in the body, after its nullptr initializer has run.
  TPlainClasses() : TProcessPlainClasses([] { RegisterItem(ModelName); }, ModelName) {
    Type = ObjectMetaEntityManager()->GetMetaEntity(TOItem::StaticClass())->MetaType();
  }
  static constexpr const char16_t* ModelName = u"EntityDataSetObjects";
  TMappedMetaType* Type = nullptr;
};

class EntityDataSetObjectsTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Without a connection it returns early, leaving Context and DataSet null, so each test has to
  // check Conn before anything else.
  void SetUp() override {
    Db = std::make_unique<DataContextSupport::TDemoDatabase>(GetParam(), *Classes.Model, Folder, "edso", u"dbExpress",
                                                             false);
    Conn = Db->Conn;
    if (!Conn) return;
    // The rows go in as plain SQL before the context exists, so its objects have to be read from
    // the database.
    for (const char16_t* row : {u"1, 'LAMP', 12.5", u"2, 'DESK', NULL"})
      Conn->ExecuteSQL(u"insert into " + Q(u"OITEM") + u" values (" + row + u")", nullptr);
    Context = Sys::Make<TCustomObjectContext>(Classes.Model, Conn);
    DataSet = Sys::Make<TEntityDataSet>(nullptr);
  }
  // Goes from user to used: the data set shows objects of the context, and the context works on
  // the connection that Db holds.
  void TearDown() override {
    Sys::Free(DataSet);
    Sys::Free(Context);
    Db.reset();
  }
  String Q(const String& Name) { return Conn->Dialect()->GetSQLQuotedName(Name); }
  Data::TField* F(const char16_t* Name) { return DataSet->FieldByName(Name); }
  // Reads the table with SQL instead of asking the objects, so it shows what was really stored.
  // Each row adds "id:name" and a space, so expected texts end in a space, as in "1:LAMP 2:DESK ".
  // Prices are left out.
  std::string Rows() {
    Sys::Ref<IFRCursor> c =
        Conn->ExecuteCursor(u"select " + Q(u"ID") + u", " + Q(u"NAME") + u" from " + Q(u"OITEM") + u" order by 1",
                            nullptr);
    std::string text;
    for (; !c->Eof(); c->Next())
      text += std::to_string(c->Fields()->Fields(0)->AsInteger()) + ":" + c->Fields()->Fields(1)->AsString().ToUtf8() +
              " ";
    return text;
  }

  // Declared first and so destroyed last, after the database whose files may lie in it.
  TestSupport::TTempFolder Folder;
  TPlainClasses Classes;
  std::unique_ptr<DataContextSupport::TDemoDatabase> Db;
  // Borrowed from Db, so TearDown does not free it.
  TEntityConnection* Conn = nullptr;
  TCustomObjectContext* Context = nullptr;
  TEntityDataSet* DataSet = nullptr;
};

}  // namespace EntityDataSetObjectsTestSupport

using namespace EntityDataSetObjectsTestSupport;

TEST_P(EntityDataSetObjectsTest, PlainObjectsAreShownChangedInsertedAndDeleted) {
  if (!Conn) return;
  Sys::Ref<IObjectEnumerable<Sys::TObject>> items = Context->GetEntities(Classes.Type, TExpression());
  DataSet->SetSourceCollection(items);
  DataSet->Open();
  ASSERT_EQ(DataSet->RecordCount(), 2);
  EXPECT_EQ(F(u"Name")->AsString(), u"LAMP");
  EXPECT_EQ(F(u"Price")->AsFloat(), 12.5);
  DataSet->Next();
  EXPECT_TRUE(F(u"Price")->IsNull());

  // Kept from before the edit, so that the checks below read the object itself and not the field.
  auto* desk = DataSet->CurrentObjectAs<TOItem>();
  DataSet->Edit();
  F(u"Name")->SetAsString(u"TABLE");
  F(u"Price")->SetAsFloat(99);
  // Checked before Post: setting the field has already written the member.
  EXPECT_EQ(desk->FName, u"TABLE");
  DataSet->Post();
  EXPECT_EQ(desk->FPrice.Value(), 99);
  // No submit is called; Post alone has changed the row.
  EXPECT_EQ(Rows(), "1:LAMP 2:TABLE ");

  DataSet->Append();
  F(u"Id")->SetAsInteger(3);
  F(u"Name")->SetAsString(u"CHAIR");
  DataSet->Post();
  // The appended object also joined the source collection, as its last item at index 2.
  EXPECT_EQ(items->Count(), 3);
  EXPECT_EQ(static_cast<TOItem*>(items->GetItem(2))->FName, u"CHAIR");
  EXPECT_EQ(Rows(), "1:LAMP 2:TABLE 3:CHAIR ");

  // The append left the data set on CHAIR, so it must go back to LAMP before deleting.
  DataSet->First();
  DataSet->Delete();
  EXPECT_EQ(items->Count(), 2);
  EXPECT_EQ(Rows(), "2:TABLE 3:CHAIR ");

  EXPECT_EQ(TestSupport::MessageOf<EEntityComponentException>([&] { DataSet->CurrentObjectAs<TEntity>(); }),
            u"[TEntityDataSet]\r\n\r\nCannot cast TOItem to TEntity");
}

TEST_P(EntityDataSetObjectsTest, ASingleObjectWithItsContextIsOneRecord) {
  if (!Conn) return;
  auto* lamp = static_cast<TOItem*>(Context->GetEntity(Classes.Type, Sys::Variant(1)));
  // The context first: setting it forgets the source.
  DataSet->SetSourceObject(lamp);
  // Deliberately the wrong order: this call drops the lamp set just before, so Open finds no
  // source.
  DataSet->SetContextProperty(Context);
  EXPECT_EQ(TestSupport::MessageOf<EEntityComponentException>([&] { DataSet->Open(); }),
            u"[TEntityDataSet]\r\n\r\nNone of source collection, source entity or source object is specified");
  // Set again after the context, the source stays and Open succeeds.
  DataSet->SetSourceObject(lamp);
  DataSet->Open();
  EXPECT_EQ(DataSet->RecordCount(), 1);
  EXPECT_EQ(DataSet->Context(), Context);
  DataSet->Edit();
  F(u"Name")->SetAsString(u"LANTERN");
  DataSet->Post();
  // Only the edited object's row changed; DESK is as inserted.
  EXPECT_EQ(Rows(), "1:LANTERN 2:DESK ");
}

// Each test runs once per server. The parameter becomes the end of the test's name, where
// GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, EntityDataSetObjectsTest, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& Info) { return std::string(Info.param); });
