// The entity data set over one item class in each mapping style (entities
// mapped in code, entities mapped by the attributes of their RTTI
// registration, plain objects mapped the same way) of a context on SQLite
// (through dbExpress) and PostgreSQL (through ADO): a query collection and
// a single element shown as records, the fields showing and changing the
// classes' own members (a memo field's blob stream the member's large
// object), and inserts, edits, deletes and cancels going through the
// context to the database; a delete the database refuses leaves the
// element as it was, and an edit of an element its context deleted is
// refused and stores nothing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "Data.DB.h"
#include "DataContextSupport.h"
#include "Ferrin.Cache.h"
#include "EntityDataSetSupport.h"
#include "Ferrin.Collections.h"
#include "Ferrin.ComplexData.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.NullableTypes.h"
#include "Ferrin.ObjectContext.h"
#include "ObjectContextSupport.h"
#include "Sys.Format.h"
#include "Sys.Rtti.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::MessageOf;

namespace EntityDataSetStylesTestSupport {

// The items alive, of every style: a pending new item the data set lets go
// is seen to go.
inline int LiveItems = 0;
struct TLiveItem {
  TLiveItem() noexcept { ++LiveItems; }
  TLiveItem(const TLiveItem&) noexcept { ++LiveItems; }
  TLiveItem& operator=(const TLiveItem&) = default;
  ~TLiveItem() { --LiveItems; }
};

// The entity classes' members, mapped to ITEMS (ID, NAME of 10 characters,
// PRICE, NOTES); their fields are the storages of the attributes that
// their own meta type has by those names.
class TItemEntity : public TMappedEntity {
  SYS_CLASS(TItemEntity, TMappedEntity)
 public:
  using inherited::inherited;
  int32_t FId = 0;
  String FName;
  DoubleNullable FPrice;
  TMemoData FNotes;
  TLiveItem FLive;

 protected:
  void BindMembers() override {
    TMetaType* t = TEntity::MetaType();
    BindAttributeStorage(&FId, t->MetaAttributes()->Get(u"Id"));
    BindAttributeStorage(&FName, t->MetaAttributes()->Get(u"Name"));
    BindAttributeStorage(&FPrice, t->MetaAttributes()->Get(u"Price"));
    BindAttributeStorage(&FNotes, t->MetaAttributes()->Get(u"Notes"));
  }
};

// ---- entities mapped in code

class TCodeItem : public TItemEntity {
  SYS_CLASS(TCodeItem, TItemEntity)
 public:
  using inherited::inherited;
  // The cache makes entities with the parameterless constructor.
  TCodeItem() : TItemEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}
};

class TCodeItemType : public TMappedMetaType {
  SYS_CLASS(TCodeItemType, TMappedMetaType)
 public:
  TCodeItemType(TMetaModel* M, TMetaTable* T) : TMappedMetaType(M, T, u"Item", TCodeItem::StaticClass()) {}

 protected:
  void CreateMetaAttributes() override {
    Sys::Make<TMappedAttribute>(this, u"Id", DataTypes::Integer,
                                TMetaAttributeArgs{.MappedName = u"ID", .CanBeNull = false});
    Sys::Make<TMappedAttribute>(this, u"Name", DataTypes::String,
                                TMetaAttributeArgs{.MappedName = u"NAME", .CanBeNull = true, .Length = 10});
    Sys::Make<TMappedAttribute>(this, u"Price", DataTypes::Double,
                                TMetaAttributeArgs{.MappedName = u"PRICE", .CanBeNull = true, .NullableType = true});
    Sys::Make<TMappedAttribute>(this, u"Notes", DataTypes::Memo,
                                TMetaAttributeArgs{.MappedName = u"NOTES", .CanBeNull = true, .NullableType = false});
  }
  void CreateMetaKey() override { Sys::Make<TMetaKey>(this, u"", ToMetaAttributeArray(MetaAttributes()->Items(0))); }
};

class TCodeItemModel : public TMetaModel {
  SYS_CLASS(TCodeItemModel, TMetaModel)
 public:
  TCodeItemModel() : TMetaModel(u"EntityDataSetCode") {
    TMetaTable* t = Sys::Make<TMetaTable>(this, u"ITEMS");
    Sys::Make<TMetaColumn>(t, DataTypes::Integer, u"ID");
    Sys::Make<TMetaColumn>(t, DataTypes::String, u"NAME");
    Sys::Make<TMetaColumn>(t, DataTypes::Double, u"PRICE");
    Sys::Make<TMetaColumn>(t, DataTypes::Memo, u"NOTES");
    Type = Sys::Make<TCodeItemType>(this, t);
  }
  TCodeItemType* Type = nullptr;
};

// ---- an entity class and a plain class mapped by attributes

class TAttributeItem : public TItemEntity {
  SYS_CLASS(TAttributeItem, TItemEntity)
 public:
  using inherited::inherited;
  TAttributeItem() : TItemEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}
};

class TStylePlainItem : public Sys::TObject {
  SYS_CLASS_FACTORY(TStylePlainItem, Sys::TObject)
 public:
  int32_t FId = 0;
  String FName;
  DoubleNullable FPrice;
  TMemoData FNotes;
  TLiveItem FLive;
};

// The class's members mapped as an application maps them.
template <class TItem>
void RegisterItem(const char16_t* ModelName) {
  using enum TColumnAttributeOption;
  using Sys::operator""_S;
  Sys::Rtti::Register<TItem>()
      .template Attr<TableAttribute>(u"ITEMS")
      .template Attr<ModelAttribute>(ModelName)
      .template Attr<KeyAttribute>(u"FId")
      .Field(u"FId", &TItem::FId)
      .template Attr<ColumnAttribute>(u"ID"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
      .Field(u"FName", &TItem::FName)
      .template Attr<ColumnAttribute>(u"NAME"_S, 10, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FPrice", &TItem::FPrice)
      .template Attr<ColumnAttribute>(u"PRICE"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FNotes", &TItem::FNotes)
      .template Attr<ColumnAttribute>(u"NOTES"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever);
}

// ---- the styles

// What the tests ask of a style: its model and item type, a context of the
// kind the style uses, and the members of an item.
class TStyle {
 public:
  virtual ~TStyle() = default;
  virtual TMetaModel* Model() = 0;
  virtual TMetaType* Type() = 0;
  virtual TDataContext* NewContext(TEntityConnection* Conn) = 0;
  virtual Sys::TClass ItemClass() = 0;
  virtual String Name(Sys::TObject* Item) = 0;
  virtual String Notes(Sys::TObject* Item) = 0;
};

template <class TItem>
class TStyleOf : public TStyle {
 public:
  Sys::TClass ItemClass() override { return TItem::StaticClass(); }
  String Name(Sys::TObject* Item) override { return static_cast<TItem*>(Item)->FName; }
  String Notes(Sys::TObject* Item) override { return static_cast<TItem*>(Item)->FNotes.AsString(); }
};

class TCodeStyle : public TStyleOf<TCodeItem> {
 public:
  // Made with Sys::Make, the model joins the global list that the entity
  // class finds its meta type in.
  TCodeStyle() : FModel(Sys::Make<TCodeItemModel>()) {}
  ~TCodeStyle() override { Sys::Free(FModel); }
  TMetaModel* Model() override { return FModel; }
  TMetaType* Type() override { return FModel->Type; }
  TDataContext* NewContext(TEntityConnection* Conn) override {
    return Sys::Make<TCustomEntityContext>(FModel, Conn);
  }

 private:
  TCodeItemModel* FModel;
};

// TItem registered as an application registers it at start-up, and the
// model the meta-entity start-up builds from it.
template <class TItem, class TContext>
class TAttributeStyleOf : public TStyleOf<TItem> {
 public:
  explicit TAttributeStyleOf(const char16_t* ModelName)
      : FMapping([ModelName] { RegisterItem<TItem>(ModelName); }, ModelName) {}
  TMetaModel* Model() override { return FMapping.Model(); }
  TMetaType* Type() override { return FMapping.TypeOf(TItem::StaticClass()); }
  TDataContext* NewContext(TEntityConnection* Conn) override { return FMapping.NewContext(Conn); }

 private:
  EntityDataSetSupport::TAttributeMapping<TContext> FMapping;
};

std::unique_ptr<TStyle> MakeStyle(const std::string& Name) {
  if (Name == "Code") return std::make_unique<TCodeStyle>();
  if (Name == "Attribute")
    return std::make_unique<TAttributeStyleOf<TAttributeItem, TCustomEntityContext>>(u"EntityDataSetAttribute");
  return std::make_unique<TAttributeStyleOf<TStylePlainItem, TCustomObjectContext>>(u"EntityDataSetPlain");
}

// Road and style.
using TStylesParam = std::tuple<const char*, const char*>;

class EntityDataSetStylesTest : public ::testing::TestWithParam<TStylesParam> {
 protected:
  void SetUp() override {
    Style = MakeStyle(std::get<1>(GetParam()));
    Db = std::make_unique<DataContextSupport::TDemoDatabase>(std::get<0>(GetParam()), *Style->Model(), Folder, "edss",
                                                             u"dbExpress", false);
    Conn = Db->Conn;
    if (!Conn) return;
    for (const char16_t* row : {u"1, 'LAMP', 12.5, 'bright'", u"2, 'DESK', NULL, NULL"})
      Db->Run(u"insert into " + Q(u"ITEMS") + u" values (" + row + u")");
    Context = Style->NewContext(Conn);
    DataSet = Sys::Make<TEntityDataSet>(nullptr);
  }
  void TearDown() override {
    FreeMaster();
    Sys::Free(DataSet);
    Items = nullptr;
    Sys::Free(Context);
    Db.reset();
    Style.reset();
  }
  String Q(const String& Name) { return Db->Q(Name); }
  Data::TField* F(const char16_t* Name) { return DataSet->FieldByName(Name); }
  void OpenItems() {
    Items = nullptr;
    OpenShape(TShape::Collection);
  }
  // "id:name" of every row, in key order.
  std::string Rows() { return EntityDataSetSupport::KeyNameRows(*Db, u"ITEMS", u"ID", u"NAME"); }
  String NotesRow(int Id) {
    Sys::Ref<IFRCursor> c = Conn->ExecuteCursor(u"select " + Q(u"NOTES") + u" from " + Q(u"ITEMS") + u" where " +
                                                    Q(u"ID") + u" = " + Sys::IntToStr(int64_t{Id}),
                                                nullptr);
    return c->Fields()->Fields(0)->AsString();
  }
  // "name:price:notes" of the row of that key (a null as "null"; "" without
  // a row).
  std::string NamePriceNotesRow(int Id) {
    Sys::Ref<IFRCursor> c = Conn->ExecuteCursor(u"select " + Q(u"NAME") + u", " + Q(u"PRICE") + u", " +
                                                    Q(u"NOTES") + u" from " + Q(u"ITEMS") + u" where " + Q(u"ID") +
                                                    u" = " + Sys::IntToStr(int64_t{Id}),
                                                nullptr);
    if (c->Eof()) return "";
    return c->Fields()->Fields(0)->AsString().ToUtf8() + ":" +
           Sys::FloatToStr(c->Fields()->Fields(1)->AsFloat()).ToUtf8() + ":" +
           (c->Fields()->Fields(2)->IsNull() ? std::string("null") : c->Fields()->Fields(2)->AsString().ToUtf8());
  }
  // "name" of the collection's members, in order.
  std::string Members() {
    std::string text;
    for (int i = 0; i < Items->Count(); ++i) text += Style->Name(Items->GetItem(i)).ToUtf8() + " ";
    return text;
  }

  bool SQLite() const { return std::string(std::get<0>(GetParam())) == "SQLite"; }
  // A new context over the two rows and PARTS, whose part 1 names item 1
  // (LAMP), so that the database refuses LAMP's delete; a new data set.
  void Restart() {
    FreeMaster();
    Sys::Free(DataSet);
    Items = nullptr;
    Sys::Free(Context);
    Db->Run(u"delete from " + Q(u"PARTS"));
    Db->Run(u"delete from " + Q(u"ITEMS"));
    for (const char16_t* row : {u"1, 'LAMP', 12.5, 'bright'", u"2, 'DESK', NULL, NULL"})
      Db->Run(u"insert into " + Q(u"ITEMS") + u" values (" + row + u")");
    Db->Run(u"insert into " + Q(u"PARTS") + u" values (1, 1)");
    Context = Style->NewContext(Conn);
    DataSet = Sys::Make<TEntityDataSet>(nullptr);
  }
  void CreateParts() {
    Db->Run(u"create table " + Q(u"PARTS") + u" (" + Q(u"ID") + u" integer primary key, " + Q(u"ITEM") +
            u" integer references " + Q(u"ITEMS") + u" (" + Q(u"ID") + u"))");
  }
  // What the database says when it refuses LAMP's delete.
  const char16_t* ForeignKeyRefusal() const { return SQLite() ? u"FOREIGN KEY constraint failed" : u"foreign key"; }
  TCachedItem* ItemOf(Sys::TObject* Element) { return Context->ToCachedItem(Element); }

  // The shapes a data set over the items takes: the query collection
  // Items, a filtered view of it ("Id = 1"), the single element of key 1,
  // or the detail (linked by Id) of a master over the items standing on
  // LAMP. Items is read anew unless set.
  enum class TShape { Collection, Filtered, Single, Detail };
  static const char* ShapeName(TShape Shape) {
    switch (Shape) {
      case TShape::Collection:
        return "a collection";
      case TShape::Filtered:
        return "a filtered view";
      case TShape::Single:
        return "a single element";
      case TShape::Detail:
        return "a detail";
    }
    return "";
  }
  void OpenShape(TShape Shape) {
    if (!Items) Items = Context->GetEntities(Style->Type(), TExpression());
    if (Shape == TShape::Single) {
      DataSet->SetContextProperty(Context);  // a plain object brings none
      DataSet->SetSourceObject(Context->GetEntity(Style->Type(), Sys::Variant(1)));
      DataSet->Open();
      return;
    }
    if (Shape == TShape::Detail) {
      LinkToMaster();
      Master->Open();  // on LAMP
    }
    DataSet->SetSourceCollection(Items);
    DataSet->Open();
    if (Shape == TShape::Filtered) {
      DataSet->SetFilter(u"Id = 1");
      DataSet->SetFiltered(true);
    }
  }
  // The data set becomes the detail (linked by Id) of a master over the
  // items, not opened yet.
  void LinkToMaster() {
    Master = Sys::Make<TEntityDataSet>(nullptr);
    MasterSource = Sys::Make<Data::TDataSource>(nullptr);
    MasterSource->SetDataSet(Master);
    Master->SetSourceCollection(Context->GetEntities(Style->Type(), TExpression()));
    DataSet->SetMasterSource(MasterSource);
    DataSet->SetMasterFields(u"Id");
    DataSet->SetDetailFields(u"Id");
  }
  void FreeMaster() {
    if (DataSet) DataSet->SetMasterSource(nullptr);
    Sys::Free(MasterSource);
    MasterSource = nullptr;
    Sys::Free(Master);
    Master = nullptr;
  }

  TestSupport::TTempFolder Folder;
  std::unique_ptr<TStyle> Style;
  std::unique_ptr<DataContextSupport::TDemoDatabase> Db;
  TEntityConnection* Conn = nullptr;
  TDataContext* Context = nullptr;
  Sys::Ref<IObjectEnumerable<Sys::TObject>> Items;
  TEntityDataSet* DataSet = nullptr;
  // The master of the detail shape.
  TEntityDataSet* Master = nullptr;
  Data::TDataSource* MasterSource = nullptr;
};

}  // namespace EntityDataSetStylesTestSupport

using namespace EntityDataSetStylesTestSupport;

TEST_P(EntityDataSetStylesTest, AQueryCollectionIsShownAndItsFieldsAreTheMembers) {
  if (!Conn) return;
  OpenItems();
  ASSERT_EQ(DataSet->RecordCount(), 2);
  EXPECT_EQ(DataSet->Context(), Context);
  EXPECT_EQ(F(u"Name")->AsString(), u"LAMP");
  EXPECT_EQ(F(u"Price")->AsFloat(), 12.5);
  EXPECT_EQ(F(u"Notes")->AsString(), u"bright");
  DataSet->Next();
  EXPECT_TRUE(F(u"Price")->IsNull());
  EXPECT_TRUE(F(u"Notes")->IsNull());

  DataSet->First();
  Sys::TObject* lamp = DataSet->CurrentObject();
  EXPECT_TRUE(lamp->InheritsFrom(Style->ItemClass()));
  DataSet->Edit();
  F(u"Name")->SetAsString(u"LANTERN");
  F(u"Price")->Clear();
  EXPECT_EQ(Style->Name(lamp), u"LANTERN");
  {
    Sys::TStream* s = DataSet->CreateBlobStream(F(u"Notes"), Data::TBlobStreamMode::bmWrite);
    const char text[] = "dim";
    s->Write(text, sizeof text - 1);
    Sys::Free(s);
  }
  EXPECT_EQ(Style->Notes(lamp), u"dim");
  EXPECT_EQ(Rows(), "1:LAMP 2:DESK ");
  DataSet->Post();
  EXPECT_EQ(Rows(), "1:LANTERN 2:DESK ");
  EXPECT_EQ(NotesRow(1), u"dim");
  EXPECT_TRUE(F(u"Price")->IsNull());

  // The element's class decides what it can be cast to.
  if (Style->ItemClass()->InheritsFrom(TEntity::StaticClass()))
    EXPECT_EQ(DataSet->CurrentObjectAs<TEntity>(), lamp);
  else
    EXPECT_EQ(MessageOf<EEntityComponentException>([&] { DataSet->CurrentObjectAs<TEntity>(); }),
              u"[TEntityDataSet]\r\n\r\nCannot cast TStylePlainItem to TEntity");
}

TEST_P(EntityDataSetStylesTest, InsertsDeletesAndCancelsGoThroughTheContext) {
  if (!Conn) return;
  OpenItems();
  DataSet->Append();
  F(u"Id")->SetAsInteger(3);
  F(u"Name")->SetAsString(u"CHAIR");
  F(u"Notes")->SetAsString(u"oak");
  DataSet->Post();
  ASSERT_EQ(Items->Count(), 3);
  EXPECT_EQ(Items->GetItem(2)->ClassType(), Style->ItemClass());
  EXPECT_EQ(Members(), "LAMP DESK CHAIR ");
  EXPECT_EQ(Rows(), "1:LAMP 2:DESK 3:CHAIR ");
  EXPECT_EQ(NotesRow(3), u"oak");

  // A cancelled edit gives the member its value back; a cancelled insert
  // leaves no element (the leak check sees the pending one go).
  DataSet->First();
  DataSet->Edit();
  F(u"Name")->SetAsString(u"LANTERN");
  DataSet->Cancel();
  EXPECT_EQ(Style->Name(Items->GetItem(0)), u"LAMP");
  EXPECT_EQ(F(u"Name")->AsString(), u"LAMP");
  DataSet->Append();
  F(u"Id")->SetAsInteger(4);
  DataSet->Cancel();
  EXPECT_EQ(DataSet->RecordCount(), 3);

  DataSet->First();
  DataSet->Delete();
  EXPECT_EQ(Members(), "DESK CHAIR ");
  EXPECT_EQ(F(u"Name")->AsString(), u"DESK");
  EXPECT_EQ(Rows(), "2:DESK 3:CHAIR ");
}

TEST_P(EntityDataSetStylesTest, ASingleElementIsOneRecord) {
  if (!Conn) return;
  Sys::TObject* lamp = Context->GetEntity(Style->Type(), Sys::Variant(1));
  // A context set afterwards forgets the source.
  DataSet->SetSourceObject(lamp);
  DataSet->SetContextProperty(Context);
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { DataSet->Open(); }),
            u"[TEntityDataSet]\r\n\r\nNone of source collection, source entity or source object is specified");
  // An entity brings its context (the one set is let go); a plain object
  // keeps the one set.
  DataSet->SetSourceObject(lamp);
  DataSet->Open();
  EXPECT_EQ(DataSet->RecordCount(), 1);
  EXPECT_EQ(DataSet->Context(), Context);
  EXPECT_EQ(DataSet->CurrentObject(), lamp);
  EXPECT_EQ(F(u"Notes")->AsString(), u"bright");
  DataSet->Edit();
  F(u"Name")->SetAsString(u"LANTERN");
  F(u"Price")->SetAsFloat(40);
  DataSet->Post();
  EXPECT_EQ(Style->Name(lamp), u"LANTERN");
  EXPECT_EQ(Rows(), "1:LANTERN 2:DESK ");
  Sys::Ref<IFRCursor> c = Conn->ExecuteCursor(
      u"select " + Q(u"PRICE") + u" from " + Q(u"ITEMS") + u" where " + Q(u"ID") + u" = 1", nullptr);
  EXPECT_EQ(c->Fields()->Fields(0)->AsFloat(), 40);
  // The data set hears its element go with the context's cache (a plain
  // object through the Context set, an entity through its own).
  Context->ClearCache();
  EXPECT_FALSE(DataSet->Active());
  EXPECT_EQ(DataSet->SourceObject(), nullptr);
}

// A cancel or a close in insert state disposes of the pending new item,
// which no context holds: it is freed at once, and the next insert starts
// from a new, empty one.
TEST_P(EntityDataSetStylesTest, ACancelledOrClosedInsertFreesItsPendingItem) {
  if (!Conn) return;
  OpenItems();
  const int live = LiveItems;
  const struct {
    const char* Name;
    std::function<void()> End;
  } ends[] = {
      {"cancel", [&] { DataSet->Cancel(); }},
      {"close", [&] { DataSet->Close(); }},
  };
  for (const auto& end : ends) {
    SCOPED_TRACE(end.Name);
    if (!DataSet->Active()) DataSet->Open();
    DataSet->Append();
    F(u"Id")->SetAsInteger(3);
    F(u"Name")->SetAsString(u"CHAIR");
    EXPECT_EQ(LiveItems, live + 1);
    end.End();
    EXPECT_EQ(LiveItems, live);
    EXPECT_EQ(Members(), "LAMP DESK ");
  }
  DataSet->Open();
  DataSet->Append();
  EXPECT_EQ(Style->Name(DataSet->CurrentObject()), u"");
  F(u"Id")->SetAsInteger(4);
  DataSet->Post();
  EXPECT_EQ(Rows(), "1:LAMP 2:DESK 4: ");
}

// The one record of a single element is the element itself: Insert and
// Append refuse before anything changes (an edit still pending stays so),
// the navigator's Insert is greyed (CanInsert), and the element keeps its
// key and values in itself and in the database; the record itself stays
// editable.
TEST_P(EntityDataSetStylesTest, ASingleElementRefusesInsertAndAppend) {
  if (!Conn) return;
  Sys::TObject* lamp = Context->GetEntity(Style->Type(), Sys::Variant(1));
  DataSet->SetContextProperty(Context);  // a plain object brings none
  DataSet->SetSourceObject(lamp);
  DataSet->Open();
  EXPECT_TRUE(DataSet->CanModify());
  EXPECT_FALSE(DataSet->CanInsert());
  const struct {
    const char* Name;
    void (Data::TDataSet::*Add)();
    bool Editing;
  } cases[] = {
      {"Insert", &Data::TDataSet::Insert, false},
      {"Append", &Data::TDataSet::Append, false},
      {"Insert during an edit", &Data::TDataSet::Insert, true},
      {"Append during an edit", &Data::TDataSet::Append, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Editing) {
      DataSet->Edit();
      F(u"Name")->SetAsString(u"LANTERN");
    }
    Data::TDataSet* const data = DataSet;
    const auto add = c.Add;
    EXPECT_EQ(MessageOf<EEntityComponentException>([data, add] { (data->*add)(); }),
              u"[TEntityDataSet]\r\n\r\nA data set over a single source entity or object cannot insert records");
    EXPECT_EQ(DataSet->State(), c.Editing ? Data::TDataSetState::dsEdit : Data::TDataSetState::dsBrowse);
    EXPECT_EQ(Rows(), "1:LAMP 2:DESK ");
    if (c.Editing) DataSet->Cancel();
    EXPECT_EQ(DataSet->RecordCount(), 1);
    EXPECT_EQ(DataSet->CurrentObject(), lamp);
    EXPECT_EQ(F(u"Id")->AsInteger(), 1);
    EXPECT_EQ(F(u"Name")->AsString(), u"LAMP");
    EXPECT_EQ(Style->Name(lamp), u"LAMP");
  }
  // The record itself stays editable.
  DataSet->Edit();
  F(u"Name")->SetAsString(u"LANTERN");
  DataSet->Post();
  EXPECT_EQ(Rows(), "1:LANTERN 2:DESK ");
}

// A delete the database refuses (LAMP has a part) with SaveOnPost, from
// each shape of data set: the element is as it was before the delete, in
// the data set, in another data set over the same collection and in the
// context (not deleted; its unsaved change, when it had one, still
// pending, so the submit stores that change and no delete), and stays
// editable; a second delete is refused the same way.
TEST_P(EntityDataSetStylesTest, ARefusedSavedDeleteLeavesTheElementAsItWas) {
  if (!Conn) return;
  CreateParts();
  TEntityDataSet* other = nullptr;
  for (const TShape shape : {TShape::Collection, TShape::Filtered, TShape::Single, TShape::Detail})
    for (const bool changed : {false, true}) {
      SCOPED_TRACE(std::string(ShapeName(shape)) + (changed ? ", with an unsaved change" : ", unchanged"));
      Restart();
      OpenShape(shape);
      other = Sys::Make<TEntityDataSet>(nullptr);
      other->SetSourceCollection(Items);
      other->Open();
      ASSERT_EQ(F(u"Name")->AsString(), u"LAMP");
      Sys::TObject* lamp = DataSet->CurrentObject();
      if (changed) {
        DataSet->Options()->SetSaveOnPost(false);
        DataSet->Edit();
        F(u"Name")->SetAsString(u"LANTERN");
        DataSet->Post();
        DataSet->Options()->SetSaveOnPost(true);
      }
      const String name = changed ? u"LANTERN" : u"LAMP";
      const int records = DataSet->RecordCount();
      const TUpdateState pending = ItemOf(lamp)->UpdateState();

      const String message = MessageOf<Sys::Exception>([&] { DataSet->Delete(); });
      EXPECT_NE(message.View().find(ForeignKeyRefusal()), std::u16string_view::npos) << message.ToUtf8();
      EXPECT_EQ(Rows(), "1:LAMP 2:DESK ");
      EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsBrowse);
      EXPECT_EQ(DataSet->RecordCount(), records);
      EXPECT_EQ(DataSet->CurrentObject(), lamp);
      EXPECT_EQ(F(u"Name")->AsString(), name);
      EXPECT_EQ(Style->Name(lamp), name);
      EXPECT_EQ(ItemOf(lamp)->EntityState(), TEntityState::esNormal);
      EXPECT_EQ(ItemOf(lamp)->UpdateState(), pending);
      // The other data set shows it where it was, and the collections read
      // from now on list it.
      EXPECT_EQ(other->RecordCount(), 2);
      other->First();
      EXPECT_EQ(other->CurrentObject(), lamp);
      EXPECT_EQ(other->FieldByName(u"Name")->AsString(), name);
      EXPECT_TRUE(Context->GetEntities(Style->Type(), TExpression())->Contains(lamp));
      // The submit stores the unsaved change and no delete.
      Context->SubmitChanges();
      EXPECT_EQ(Rows(), "1:" + name.ToUtf8() + " 2:DESK ");
      // Refused again as the first time, not as an entity always deleted.
      const String again = MessageOf<Sys::Exception>([&] { DataSet->Delete(); });
      EXPECT_NE(again.View().find(ForeignKeyRefusal()), std::u16string_view::npos) << again.ToUtf8();
      // Still editable.
      DataSet->Edit();
      F(u"Name")->SetAsString(u"LUMEN");
      DataSet->Post();
      EXPECT_EQ(Rows(), "1:LUMEN 2:DESK ");
      Context->SubmitChanges();
      EXPECT_EQ(Rows(), "1:LUMEN 2:DESK ");

      Sys::Free(other);
      other = nullptr;
    }
}

// An element whose deletion another data set or the context made (pending,
// or saved by the other data set) while a second data set shows it (in
// each shape, SaveOnPost on or off): the second one's edit begun after the
// deletion is refused before anything changes, and the post of an edit
// begun before it is refused ("The deleted entity can't be modified", in
// every style) while its cancel ends the edit; nothing but the deletion the
// other made is ever stored. So too for an insert whose element, attached by a refused
// post, the context let go meanwhile (deleted, its deletion saved, rejected
// or cancelled), SaveOnPost on or off at the post.
TEST_P(EntityDataSetStylesTest, AnEditOfADeletedElementIsRefusedAndStoresNothing) {
  if (!Conn) return;
  CreateParts();
  const String refusal = u"[TEntityDataSet]\r\n\r\nThe deleted entity can't be modified";
  TEntityDataSet* deleter = nullptr;
  const struct {
    const char* Name;
    std::function<void(Sys::TObject* Lamp)> Delete;
    bool Saved;
  } deletions[] = {
      {"another data set, unsaved",
       [&](Sys::TObject*) {
         deleter->Options()->SetSaveOnPost(false);
         deleter->Delete();
       },
       false},
      {"the context", [&](Sys::TObject* Lamp) { Context->Delete(Lamp); }, false},
      {"another data set, saved",
       [&](Sys::TObject*) {
         Db->Run(u"delete from " + Q(u"PARTS"));
         deleter->Delete();
       },
       true},
  };
  for (const auto& deletion : deletions)
    for (const TShape shape : {TShape::Collection, TShape::Filtered, TShape::Single, TShape::Detail})
      for (const bool begun : {false, true})
        for (const bool saveOnPost : {true, false}) {
          // A saved delete takes the element out of the collections and
          // closes a data set over it alone: only an edit begun before it
          // over a collection or a detail (which keeps its edit while its
          // master moves on) still holds it. An edit begun after is refused
          // before SaveOnPost counts.
          if (deletion.Saved && (shape == TShape::Single || !begun)) continue;
          if (!begun && !saveOnPost) continue;
          SCOPED_TRACE(std::string(deletion.Name) + ", over " + ShapeName(shape) +
                       (begun ? ", the edit begun before" : ", the edit begun after") +
                       (saveOnPost ? ", SaveOnPost" : ", SaveOnPost off"));
          Restart();
          Sys::TObject* lamp = Context->GetEntity(Style->Type(), Sys::Variant(1));
          OpenShape(shape);
          DataSet->Options()->SetSaveOnPost(saveOnPost);
          ASSERT_EQ(DataSet->CurrentObject(), lamp);
          deleter = Sys::Make<TEntityDataSet>(nullptr);
          deleter->SetSourceCollection(Context->GetEntities(Style->Type(), TExpression()));
          deleter->Open();
          ASSERT_EQ(deleter->CurrentObject(), lamp);
          if (begun) {
            DataSet->Edit();
            F(u"Name")->SetAsString(u"SCOTT");
            deletion.Delete(lamp);
            EXPECT_EQ(MessageOf<Sys::Exception>([&] { DataSet->Post(); }), refusal);
            EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsEdit);
            EXPECT_NO_THROW(DataSet->Cancel());
          } else {
            deletion.Delete(lamp);
            EXPECT_EQ(MessageOf<Sys::Exception>([&] { DataSet->Edit(); }), refusal);
            EXPECT_EQ(Style->Name(lamp), u"LAMP");
          }
          EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsBrowse);
          EXPECT_EQ(Rows(), deletion.Saved ? "2:DESK " : "1:LAMP 2:DESK ");
          // The deletion taken back, the element is as stored.
          Sys::Free(deleter);
          deleter = nullptr;
          Context->RejectChanges();
          Context->SubmitChanges();
          EXPECT_EQ(Rows(), deletion.Saved ? "2:DESK " : "1:LAMP 2:DESK ");
          if (!deletion.Saved) {
            EXPECT_EQ(Style->Name(lamp), u"LAMP");
            EXPECT_TRUE(Context->GetEntities(Style->Type(), TExpression())->Contains(lamp));
          }
          DataSet->Close();
        }

  // The insert: its post refused (the key 3 stored meanwhile), its element
  // stays with the context, which then lets it go, in each shape that
  // inserts; a second data set shows the collection throughout. The post
  // is refused whether it would save or not, and nothing is ever stored.
  const struct {
    const char* Name;
    std::function<void(Sys::TObject* Twin)> LetGo;
    bool Listed;  // the other data set still lists the element: its deletion is pending
  } letGos[] = {
      {"deleted", [&](Sys::TObject* Twin) { Context->Delete(Twin); }, true},
      {"deleted and saved", [&](Sys::TObject* Twin) { Context->DeleteAndSave(Twin, false); }, false},
      {"rejected", [&](Sys::TObject*) { Context->RejectChanges(); }, false},
      {"cancelled", [&](Sys::TObject* Twin) { Context->CancelEntity(Twin, false); }, false},
  };
  for (const TShape shape : {TShape::Collection, TShape::Filtered, TShape::Detail})
    for (const auto& letGo : letGos)
      for (const bool saveOnPost : {true, false}) {
        SCOPED_TRACE(std::string("an insert into ") + ShapeName(shape) + ", its element " + letGo.Name +
                     (saveOnPost ? ", SaveOnPost" : ", SaveOnPost off"));
        Restart();
        OpenShape(shape);
        TEntityDataSet* other = Sys::Make<TEntityDataSet>(nullptr);
        other->SetSourceCollection(Context->GetEntities(Style->Type(), TExpression()));
        other->Open();
        DataSet->Append();
        F(u"Id")->SetAsInteger(3);
        F(u"Name")->SetAsString(u"TWIN");
        Db->Run(u"insert into " + Q(u"ITEMS") + u" values (3, 'CHAIR', NULL, NULL)");
        EXPECT_THROW(DataSet->Post(), Sys::Exception);
        Sys::TObject* twin = DataSet->CurrentObject();
        ASSERT_TRUE(Context->IsAttached(twin));
        letGo.LetGo(twin);
        DataSet->Options()->SetSaveOnPost(saveOnPost);
        EXPECT_EQ(MessageOf<Sys::Exception>([&] { DataSet->Post(); }), refusal);
        EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsInsert);
        EXPECT_NO_THROW(DataSet->Cancel());
        EXPECT_EQ(Members(), "LAMP DESK ");
        // The other data set lists the element while its deletion is
        // pending, and takes no edit of it.
        const bool listed = other->Locate(u"Id", Sys::Variant(3), {});
        EXPECT_EQ(listed, letGo.Listed);
        if (listed) {
          EXPECT_EQ(MessageOf<Sys::Exception>([&] { other->Edit(); }), refusal);
        }
        EXPECT_EQ(Rows(), "1:LAMP 2:DESK 3:CHAIR ");
        Context->SubmitChanges();
        EXPECT_EQ(Rows(), "1:LAMP 2:DESK 3:CHAIR ");
        EXPECT_EQ(other->RecordCount(), 2);
        Sys::Free(other);
      }
}

// Whatever reaches the element between Edit and the end of the edit, a
// Cancel or a Close never gives it back values that a settle of the
// context (a reject, a submit, its save or cancel, a look-up by key or by
// condition reading its row again) replaced meanwhile, also a settle that
// found the element equal to its row (the edit wrote the stored name
// back: a plain object then has nothing pending), and without a settle it
// undoes exactly this edit, whether the element held its stored values or
// a change posted and not saved (SaveOnPost off) when the edit began, also
// one a look-up has seen since (which marks a plain object modified). A
// write after the settle (a field, a memo's stream) is undone alone, and a
// post stores what the record shows. Each case edits a row of its own,
// read back after a later submit.
TEST_P(EntityDataSetStylesTest, AnEditsEndKeepsWhatTheContextSettledMeanwhile) {
  if (!Conn) return;
  const auto idIs = [&](int Id) { return Context->Types(Style->Type()->Name())->AttributeByName(u"Id") == Id; };
  const struct {
    const char* Name;
    std::function<void(Sys::TObject* Item, int Id)> Meanwhile;
    const char16_t* Settled;  // the name the settle left; nil: nothing settled
    // Tried also after the edit wrote the row's name back: the settle then
    // finds nothing to store or undo (a plain object equal to its row), and
    // settles all the same, leaving the stored name.
    bool AlsoWrittenBack = false;
  } meanwhiles[] = {
      {"nothing", [](Sys::TObject*, int) {}, nullptr},
      {"a look-up by its key",
       [&](Sys::TObject* Item, int Id) { EXPECT_EQ(Context->GetEntity(Style->Type(), Sys::Variant(Id)), Item); },
       nullptr},
      {"a query reading it",
       [&](Sys::TObject* Item, int Id) {
         Sys::Ref<IObjectEnumerable<Sys::TObject>> read = Context->GetEntities(Style->Type(), idIs(Id));
         ASSERT_EQ(read->Count(), 1);
         EXPECT_EQ(read->GetItem(0), Item);
       },
       nullptr},
      {"a look-up reading its row again",
       [&](Sys::TObject* Item, int Id) {
         EXPECT_EQ(Context->GetEntity(Style->Type(), Sys::Variant(Id), true), Item);
       },
       u"LAMP"},
      {"a look-up by condition reading its row again",
       [&](Sys::TObject* Item, int Id) { EXPECT_EQ(Context->GetEntity(Style->Type(), idIs(Id), true), Item); },
       u"LAMP"},
      {"a reject", [&](Sys::TObject*, int) { Context->RejectChanges(); }, u"LAMP", true},
      {"a submit", [&](Sys::TObject*, int) { Context->SubmitChanges(); }, u"ZED", true},
      {"its save", [&](Sys::TObject* Item, int) { Context->SaveEntity(Item, false); }, u"ZED", true},
      {"its cancel", [&](Sys::TObject* Item, int) { Context->CancelEntity(Item, false); }, u"LAMP", true},
      {"its cascading cancel", [&](Sys::TObject* Item, int) { Context->CancelEntity(Item, true); }, u"LAMP"},
  };
  enum class TEnd { Cancel, Close, Post, WriteCancel, StreamCancel, WritePost };
  const std::pair<TEnd, const char*> ends[] = {{TEnd::Cancel, "Cancel"},
                                               {TEnd::Close, "Close"},
                                               {TEnd::Post, "Post"},
                                               {TEnd::WriteCancel, "a write, then Cancel"},
                                               {TEnd::StreamCancel, "a memo written by a stream, then Cancel"},
                                               {TEnd::WritePost, "a write, then Post"}};
  enum class TBefore { Stored, Posted, PostedLookedUp };
  const std::pair<TBefore, const char*> befores[] = {{TBefore::Stored, "stored values"},
                                                     {TBefore::Posted, "a change posted, not saved"},
                                                     {TBefore::PostedLookedUp, "a change posted, then a look-up"}};
  int id = 100;
  for (const auto& [before, beforeName] : befores)
    for (const auto& meanwhile : meanwhiles)
      for (const bool writtenBack : {false, true})
        for (const auto& [end, endName] : ends) {
          if (writtenBack && !meanwhile.AlsoWrittenBack) continue;
          SCOPED_TRACE(std::string(beforeName) + "; " + (writtenBack ? "the stored name written back, then " : "") +
                       meanwhile.Name + "; " + endName);
          const bool posted = before != TBefore::Stored;
          Db->Run(u"insert into " + Q(u"ITEMS") + u" values (" + Sys::IntToStr(int64_t{++id}) +
                  u", 'LAMP', 12.5, NULL)");
          DataSet->Close();
          DataSet->Options()->SetSaveOnPost(false);
          DataSet->SetSourceCollection(Context->GetEntities(Style->Type(), idIs(id)));
          DataSet->Open();
          Sys::TObject* item = DataSet->CurrentObject();
          ASSERT_NE(item, nullptr);
          if (posted) {
            DataSet->Edit();
            F(u"Name")->SetAsString(u"HOLT");
            DataSet->Post();
          }
          if (before == TBefore::PostedLookedUp) {
            EXPECT_EQ(Context->GetEntity(Style->Type(), Sys::Variant(id)), item);
          }
          DataSet->Edit();
          F(u"Name")->SetAsString(u"ZED");
          if (writtenBack) F(u"Name")->SetAsString(u"LAMP");
          meanwhile.Meanwhile(item, id);
          const char16_t* settled = writtenBack ? u"LAMP" : meanwhile.Settled;
          String name = settled ? String(settled) : String(posted ? u"HOLT" : u"LAMP");
          std::string price = "12.5";
          // A post stores what the edit wrote.
          const String written = writtenBack ? u"LAMP" : u"ZED";
          switch (end) {
            case TEnd::Cancel:
              DataSet->Cancel();
              break;
            case TEnd::Close:
              DataSet->Close();
              break;
            case TEnd::Post:
              DataSet->Post();
              name = written;
              break;
            case TEnd::WriteCancel:
              F(u"Price")->SetAsFloat(7);
              DataSet->Cancel();
              break;
            case TEnd::StreamCancel: {
              Sys::TStream* stream = DataSet->CreateBlobStream(F(u"Notes"), Data::TBlobStreamMode::bmWrite);
              const char text[] = "dim";
              stream->Write(text, sizeof text - 1);
              Sys::Free(stream);
              EXPECT_EQ(Style->Notes(item), u"dim");
              DataSet->Cancel();
              break;
            }
            case TEnd::WritePost:
              F(u"Price")->SetAsFloat(7);
              DataSet->Post();
              name = written;
              price = "7";
              break;
          }
          EXPECT_EQ(Style->Name(item), name);
          if (DataSet->Active()) {
            EXPECT_EQ(F(u"Name")->AsString(), name);
          }
          Context->SubmitChanges();
          EXPECT_EQ(NamePriceNotesRow(id), name.ToUtf8() + ":" + price + ":null");
        }
}

// A detail whose master is closed shows no records, as for a master without
// a record, however it came to be so: the master closed while the detail is
// open (on a record with details or on one without), the detail opened
// while the master is closed (closed before, or never opened). The master
// opened again brings the details of its first record.
TEST_P(EntityDataSetStylesTest, ADetailWhoseMasterIsClosedShowsNoRecords) {
  if (!Conn) return;
  LinkToMaster();
  TEntityDataSet* master = Master;
  DataSet->SetSourceCollection(Context->GetEntities(Style->Type(), TExpression()));
  const auto names = [&] {
    std::string text;
    for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) text += F(u"Name")->AsString().ToUtf8() + " ";
    return text;
  };
  const struct {
    const char* Name;
    std::function<void()> Close;
  } ways[] = {
      {"the master closed on a record with details",
       [&] {
         master->Open();
         master->Last();
         DataSet->Open();
         ASSERT_EQ(names(), "DESK ");
         master->Close();
       }},
      {"the master closed on a filter no record passes",
       [&] {
         master->Open();
         master->SetFilterText(u"Id = 99");
         master->SetFiltered(true);
         DataSet->Open();
         ASSERT_EQ(names(), "");
         master->Close();
         master->SetFiltered(false);
       }},
      {"the detail opened while the master is closed",
       [&] {
         master->Open();
         master->Last();
         DataSet->Open();
         DataSet->Close();
         master->Close();
         DataSet->Open();
       }},
      {"the detail opened before the master ever was", [&] { DataSet->Open(); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.Name);
    way.Close();
    ASSERT_TRUE(DataSet->Active());
    EXPECT_FALSE(master->Active());
    EXPECT_EQ(DataSet->MDExpression(), u"False");
    EXPECT_EQ(names(), "");
    EXPECT_EQ(DataSet->RecordCount(), 0);
    EXPECT_TRUE(DataSet->IsEmpty());
    master->Open();
    EXPECT_EQ(DataSet->MDExpression(), u"Id=1");
    EXPECT_EQ(names(), "LAMP ");
    DataSet->Close();
    master->Close();
  }
  // A disconnect closes the master before the detail hears of it: the
  // detail then shows no records without reading any, so the connection
  // stays closed.
  master->Open();
  DataSet->Open();
  Conn->Disconnect();
  EXPECT_FALSE(Conn->Connected());
  Conn->Connect();
}

// A filtered view that let an element go for an unsaved change takes it
// back when the element is saved with values that pass, also when they are
// the row's own: the save tells the collections even though it stores
// nothing new (a plain object the context found changed stays pending
// until settled, as an entity written to does).
TEST_P(EntityDataSetStylesTest, AViewTakesBackAnElementSavedWithItsRowsValues) {
  if (!Conn) return;
  CreateParts();
  const struct {
    const char* Name;
    std::function<void(TEntityDataSet* Editor, Sys::TObject* Lamp)> Save;
  } saves[] = {
      {"the post with SaveOnPost",
       [](TEntityDataSet* Editor, Sys::TObject*) {
         Editor->Options()->SetSaveOnPost(true);
         Editor->Post();
       }},
      {"the context's save",
       [&](TEntityDataSet* Editor, Sys::TObject* Lamp) {
         Editor->Post();
         Context->SaveEntity(Lamp, false);
       }},
      {"the context's submit",
       [&](TEntityDataSet* Editor, Sys::TObject*) {
         Editor->Post();
         Context->SubmitChanges();
       }},
  };
  for (const auto& save : saves) {
    SCOPED_TRACE(save.Name);
    Restart();
    Items = Context->GetEntities(Style->Type(), TExpression());
    Sys::TObject* lamp = Context->GetEntity(Style->Type(), Sys::Variant(1));
    TEntityDataSet* editor = Sys::Make<TEntityDataSet>(nullptr);
    editor->SetSourceCollection(Items);
    editor->Options()->SetSaveOnPost(false);
    editor->Open();
    ASSERT_EQ(editor->CurrentObject(), lamp);
    editor->Edit();
    editor->FieldByName(u"Name")->SetAsString(u"ZED");
    editor->Post();
    // The view is read while LAMP is ZED: it lets LAMP go.
    OpenShape(TShape::Collection);
    DataSet->SetFilter(u"Name = 'LAMP'");
    DataSet->SetFiltered(true);
    EXPECT_EQ(DataSet->RecordCount(), 0);
    editor->Edit();
    editor->FieldByName(u"Name")->SetAsString(u"LAMP");
    save.Save(editor, lamp);
    EXPECT_EQ(ItemOf(lamp)->UpdateState(), TUpdateState::usNone);
    EXPECT_EQ(Rows(), "1:LAMP 2:DESK ");
    EXPECT_EQ(DataSet->RecordCount(), 1);
    EXPECT_EQ(DataSet->CurrentObject(), lamp);
    EXPECT_EQ(F(u"Name")->AsString(), u"LAMP");
    Sys::Free(editor);
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, EntityDataSetStylesTest,
                         ::testing::Combine(::testing::Values("SQLite", "PostgreSQL"),
                                            ::testing::ValuesIn(EntityDataSetSupport::MappingStyles())),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param)) + "_" + std::get<1>(Info.param);
                         });
