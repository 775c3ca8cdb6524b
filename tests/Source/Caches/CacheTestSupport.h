// Fixtures of the cache tests: a department/employee model whose entities
// own their buffers, contexts that implement the cache's port (a database
// context that logs its row statements and data contexts over it), and the
// reference and collection objects that the entity context will provide.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Ferrin.Cache.h"
#include "FakeDataProvider.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Values.h"
#include "Sys.Format.h"

namespace CacheTest {

using namespace Ferrin;

// Attributes (name, data type); the first is the key.
class TRowType : public TMappedMetaType {
  SYS_CLASS(TRowType, TMappedMetaType)
 public:
  TRowType(TMetaModel* M, TMetaTable* T, const Sys::String& Name, std::vector<std::pair<Sys::String, DataTypeCode>> Attrs)
      : TMappedMetaType(M, T, Name, TDesignTimeEntity::StaticClass()), FAttrs(std::move(Attrs)) {}
  TMetaAttribute* A(const char16_t* Name) const { return MetaAttributes()->Get(Name); }
  // The default expression text of an attribute, by name, given before the
  // type is made.
  static inline std::vector<std::pair<Sys::String, Sys::String>> Defaults;
  static void SetDefaultType(TMetaAttribute* Attribute, TDefaultExpressionType Value) {
    SetAttributeDefaultExpressionType(Attribute, Value);
  }

 protected:
  void CreateMetaAttributes() override {
    for (const auto& [name, type] : FAttrs) {
      Sys::String text;
      for (const auto& [n, t] : Defaults)
        if (n == name) text = t;
      Sys::Make<TMappedAttribute>(this, name, type,
                                  TMetaAttributeArgs{.MappedName = name, .CanBeNull = true, .DefaultValue = text});
    }
  }
  void CreateMetaKey() override { Sys::Make<TMetaKey>(this, u"", ToMetaAttributeArray(MetaAttributes()->Items(0))); }

 private:
  std::vector<std::pair<Sys::String, DataTypeCode>> FAttrs;
};

inline TMetaTable* MakeTable(TMetaModel* M, const char16_t* Name,
                             std::initializer_list<std::pair<const char16_t*, DataTypeCode>> Columns) {
  TMetaTable* t = Sys::Make<TMetaTable>(M, Name);
  for (const auto& [c, type] : Columns) Sys::Make<TMetaColumn>(t, type, c);
  return t;
}

// Dept (Id, Name) and Emp (Id, DeptId, Name), one-to-many Dept.Emps /
// Emp.Dept with the given rules.
struct TDeptEmpModel {
  TMetaModel* Model;
  TRowType* Dept;
  TRowType* Emp;
  TMetaAssociationOneToMany* DeptEmps;

  explicit TDeptEmpModel(TSaveRule Save = TSaveRule::srNone, TDeleteRule Delete = TDeleteRule::drCascade) {
    static int models = 0;
    Model = Sys::Make<TMetaModel>(Sys::Format(u"CacheTest%d", ++models));
    Dept = Sys::Make<TRowType>(
        Model, MakeTable(Model, u"Dept", {{u"Id", DataTypes::Integer}, {u"Name", DataTypes::String}}), u"Dept",
        std::vector<std::pair<Sys::String, DataTypeCode>>{{u"Id", DataTypes::Integer}, {u"Name", DataTypes::String}});
    Emp = Sys::Make<TRowType>(Model,
                              MakeTable(Model, u"Emp",
                                        {{u"Id", DataTypes::Integer},
                                         {u"DeptId", DataTypes::Integer},
                                         {u"Name", DataTypes::String},
                                         {u"BossId", DataTypes::Integer}}),
                              u"Emp",
                              std::vector<std::pair<Sys::String, DataTypeCode>>{{u"Id", DataTypes::Integer},
                                                                                {u"DeptId", DataTypes::Integer},
                                                                                {u"Name", DataTypes::String},
                                                                                {u"BossId", DataTypes::Integer}});
    DeptEmps = Sys::Make<TMetaAssociationOneToMany>(Model, u"Emp.Dept", Dept, ToMetaAttributeArray(Dept->A(u"Id")),
                                                    u"Dept.Emps", Emp, ToMetaAttributeArray(Emp->A(u"DeptId")), Save,
                                                    Delete);
    Sys::Make<TMetaAssociationOneToMany>(Model, u"Emp.Boss", Emp, ToMetaAttributeArray(Emp->A(u"Id")),
                                         u"Emp.Subordinates", Emp, ToMetaAttributeArray(Emp->A(u"BossId")),
                                         TSaveRule::srNone, TDeleteRule::drSetNull);
  }
  ~TDeptEmpModel() { Sys::Free(Model); }
  TDeptEmpModel(const TDeptEmpModel&) = delete;
  TDeptEmpModel& operator=(const TDeptEmpModel&) = delete;
};

// A context: with a parent it is a data context over that database
// context; without, the database context, which logs its row statements.
class TFakeContext : public ICacheContextPort {
 public:
  TFakeContext(TMetaModel* AModel, TFakeContext* AParent, Sys::TCriticalSection* AConnectionLock = nullptr,
               bool PlainObjects = false)
      : Model(AModel), Parent(AParent), ConnectionLock(AConnectionLock) {
    if (Parent && PlainObjects)
      Manager = Sys::Make<TObjectCacheManager>(this);
    else if (Parent)
      Manager = Sys::Make<TEntityCacheManager>(this);
    else
      Manager = Sys::Make<TDBCacheManager>(this);
  }
  virtual ~TFakeContext() { Sys::Free(Manager); }
  TFakeContext(const TFakeContext&) = delete;
  TFakeContext& operator=(const TFakeContext&) = delete;

  TMetaModel* GetModel() override { return Model; }
  ICacheContextPort* GetParentContext() override { return Parent; }
  TCacheManager* GetCacheManager() override { return Manager; }
  Sys::TCriticalSection* GetConnectionLock() override { return ConnectionLock; }
  void InsertItem(TCachedItem* Item, TWrittenRow&) override { Row(u"INSERT", Item); }
  // An update stores what the row writer stores for an entity: its
  // changed attributes.
  void UpdateItem(TCachedItem* Item, TWrittenRow& Written) override {
    Row(u"UPDATE", Item);
    TEntity* e = Item->AsEntity();
    for (int i = 0; e && i < e->Attributes()->Count(); ++i) {
      TEntityAttribute* a = e->Attributes()->Items(i);
      if (!a->IsModified()) continue;
      TValueHolder value(TFRValue::CreateValue(a->MetaAttribute()->DataType(), true));
      a->ToValue(value.get());
      Written.Add(a->MetaAttribute(), value.get());
    }
  }
  void DeleteItem(TCachedItem* Item) override { Row(u"DELETE", Item); }
  void RefreshItem(TCachedItem* Item) override { Row(u"REFRESH", Item); }
  Sys::String GetDefaultValueSQL(const Sys::String& Expression) override { return u"SELECT " + Expression; }
  Sys::Ref<IFRCursor> ExecuteCursor(const Sys::String& SQL) override {
    Log.push_back(SQL);
    return Cursor(SQL);
  }
  bool GetCustomDefaultValue(Sys::TObject* Entity, TMetaAttribute* Attribute, Sys::String& Value,
                             bool& Success) override {
    if (!OnGetDefaultValue) return false;
    OnGetDefaultValue(Entity, Attribute, Value, Success);
    return true;
  }
  bool NextGeneratorValue(TMetaAttribute*, TFRValue* Value) override {
    Value->SetAsInteger(++GeneratorCounter);
    return true;
  }
  // As a dialect that quotes only names that need it.
  Sys::String QuoteName(const Sys::String& Name) override { return Name; }

  TCustomCache* Cache(TMetaType* Type) { return Manager->GetCache(Type); }

  // A new entity of Type with key Id, attached here.
  TEntity* Attach(TMetaType* Type, int Id) {
    auto* e = static_cast<TEntity*>(Cache(Type)->CreateNewEntity(Type));
    e->Attributes()->Items(0)->SetAsInteger(Id);
    TCachedItem* item = Cache(Type)->CreateCachedItem(Type, nullptr);
    item->SetEntity(e);
    item->Attach();
    return e;
  }
  // The item of this context for a row item, made from the row when absent.
  TEntity* Load(TCachedItem* RowItem) {
    if (TCachedItem* mine = RowItem->GetChildByContext(this)) return mine->AsEntity();
    return Cache(RowItem->MetaType())->CreateCachedItemFromParent(RowItem)->AsEntity();
  }

  TMetaModel* Model;
  TFakeContext* Parent;
  Sys::TCriticalSection* ConnectionLock;
  TCacheManager* Manager = nullptr;
  std::vector<Sys::String> Log;  // of the database context
  std::function<Sys::Ref<IFRCursor>(const Sys::String&)> Cursor;
  std::function<void(Sys::TObject*, TMetaAttribute*, Sys::String&, bool&)> OnGetDefaultValue;
  int GeneratorCounter = 100;

 private:
  // Runs the statement as the entity connection does: under its lock.
  void Row(const char16_t* Verb, TCachedItem* Item) {
    TEntity* row = Item->AsEntity() ? Item->AsEntity() : nullptr;
    if (ConnectionLock) ConnectionLock->Enter();
    struct TLeave {
      Sys::TCriticalSection* L;
      ~TLeave() {
        if (L) L->Leave();
      }
    } leave{ConnectionLock};
    Log.push_back(row ? Sys::Format(u"%s %s %d", Sys::String(Verb), Item->MetaType()->Name(),
                                    row->Attributes()->Items(0)->AsInteger())
                      : Sys::Format(u"%s %s", Sys::String(Verb), Item->MetaType()->Name()));
  }
};

// A reference of the entity context: the value and whether it changed.
class TFakeReference : public TEntityReference {
  SYS_CLASS(TFakeReference, TEntityReference)
 public:
  TFakeReference(TEntity* AOwner, TMetaReference* AMetaReference, TEntity* AValue, bool AModified)
      : TEntityReference(AOwner, AMetaReference), FValue(AValue), FModified(AModified) {}
  TEntity* GetValue() override { return FValue; }
  // Writes the target's key into the owner's link attributes, as the
  // entity context's reference does.
  void SetValue(TEntity* Value) override {
    FValue = Value;
    FModified = true;
    TMetaAttributeList* own = FMetaReference->OppositeLink()->MetaAttributes();
    TMetaAttributeList* target = FMetaReference->MetaAttributes();
    for (int i = 0; i < own->Count(); ++i) {
      TEntityAttribute* a = FOwner->Attributes()->Items(own->Items(i)->Index());
      if (Value)
        a->SetAsInteger(Value->Attributes()->Items(target->Items(i)->Index())->AsInteger());
      else
        a->Clear();
    }
  }
  bool GetIsModified() override { return FModified; }
  TMetaReference* GetMetaReference() override { return FMetaReference; }

 private:
  TEntity* FValue;
  bool FModified;
};

// A collection object: its members and the members removed by deletion.
class TFakeCollection : public Sys::TInterfacedObject, public ICollectionMembersPort {
  SYS_CLASS(TFakeCollection, Sys::TInterfacedObject)
 public:
  int MemberCount() override { return static_cast<int>(Members.size()); }
  TEntity* Member(int Index) override { return Members[static_cast<std::size_t>(Index)]; }
  int DeletedCount() override { return static_cast<int>(Deleted.size()); }
  TEntity* DeletedMember(int Index) override { return Deleted[static_cast<std::size_t>(Index)]; }

  std::vector<TEntity*> Members;
  std::vector<TEntity*> Deleted;
};

// Emp's reference to its department (or, by name, another reference).
inline TFakeReference* ReferTo(TEntity* AEmp, TEntity* ATarget, bool Modified = true,
                               const char16_t* Name = u"Emp.Dept") {
  TMetaReference* ref = AEmp->MetaType()->MetaReferences()->Get(Name);
  return Sys::Make<TFakeReference>(AEmp, ref, ATarget, Modified);
}

// Dept's collection of employees.
inline TFakeCollection* CollectionOf(TEntity* ADept) {
  auto* c = Sys::Make<TFakeCollection>();
  ADept->Collections()->SetEnumerable(0, c);
  return c;
}

// Cursors over rows given in the test, through the recording provider.
class TRowSource {
 public:
  TRowSource() : Provider(Sys::Make<FakeProvider::TFakeProvider>(nullptr)), Conn(Provider->CreateConnection()) {}
  ~TRowSource() {
    Conn = nullptr;
    Provider->Free();
  }
  TRowSource(const TRowSource&) = delete;
  TRowSource& operator=(const TRowSource&) = delete;

  // Fields (name, type); a Null value leaves the field null.
  Sys::Ref<IFRCursor> Open(std::vector<std::pair<Sys::String, Data::TFieldType>> Fields,
                           std::vector<std::vector<Sys::Variant>> Data) {
    Provider->State.Rows = [Fields, Data](TestDb::TTestDataSet* ds) {
      for (const auto& [name, type] : Fields) ds->FieldDefs()->Add(name, type, type == Data::TFieldType::ftWideString ? 20 : 0);
      ds->Open();
      for (const auto& row : Data) {
        ds->Append();
        for (std::size_t i = 0; i < row.size(); ++i)
          if (!row[i].IsNull()) ds->Fields()->Fields(static_cast<int>(i))->SetAsVariant(row[i]);
        ds->Post();
      }
      ds->First();
    };
    auto* q = static_cast<FakeProvider::TFakeQuery*>(Conn->CreateQuery());
    q->Open(u"SELECT", nullptr, nullptr);
    return Sys::Ref<IFRCursor>(Sys::Make<TFRCursor>(q));
  }

  FakeProvider::TFakeProvider* Provider;
  Sys::Ref<TConnectionProvider> Conn;
};

inline int IntOf(TEntity* E, int Index) { return E->Attributes()->Items(Index)->AsInteger(); }

}  // namespace CacheTest
