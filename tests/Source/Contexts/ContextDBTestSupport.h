// What the database context's write tests share: a session (a data context
// in miniature over the database context's rows), DEPT's meta type, and the
// fixture that opens the road's database (SQLite, PostgreSQL or MariaDB)
// with DEPT's key an identity column.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "Data.DB.Fields.h"
#include "Ferrin.Cache.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Keys.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.h"
#include "Platform/DbRoads.h"
#include "SchemaModel.h"
#include "TestSupport.h"

namespace ContextDBTestSupport {

using namespace Ferrin;
using Sys::String;

// A data context in miniature: its own entity cache over the database
// context's shared rows.
class TSession : public ICacheContextPort {
 public:
  // The manager is made with this session as its context, so the caches it holds belong to the
  // session and not to the database context.
  explicit TSession(TDBContext* ADB) : DB(ADB) { Manager = Sys::Make<TEntityCacheManager>(this); }
  // Frees only the manager. The database context is borrowed: the fixture gets it from
  // DBContextManager() and releases it in TearDown.
  ~TSession() { Sys::Free(Manager); }
  // A copy would share Manager, and both destructors would free it.
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  TMetaModel* GetModel() override { return DB->GetModel(); }
  ICacheContextPort* GetParentContext() override { return DB; }
  TCacheManager* GetCacheManager() override { return Manager; }
  // The session has no lock of its own: work on its cache and on the shared rows goes under the
  // same connection lock.
  Sys::TCriticalSection* GetConnectionLock() override { return DB->GetConnectionLock(); }
  void InsertItem(TCachedItem* Item, TWrittenRow& Written) override { DB->InsertItem(Item, Written); }
  void UpdateItem(TCachedItem* Item, TWrittenRow& Written) override { DB->UpdateItem(Item, Written); }
  void DeleteItem(TCachedItem* Item) override { DB->DeleteItem(Item); }
  void RefreshItem(TCachedItem* Item) override { DB->RefreshItem(Item); }
  String GetDefaultValueSQL(const String& Expression) override { return DB->GetDefaultValueSQL(Expression); }
  Sys::Ref<IFRCursor> ExecuteCursor(const String& SQL) override { return DB->ExecuteCursor(SQL); }
  // Answers false and leaves both output arguments untouched, so a session supplies no custom
  // defaults.
  bool GetCustomDefaultValue(Sys::TObject*, TMetaAttribute*, String&, bool&) override { return false; }
  bool NextGeneratorValue(TMetaAttribute* Attribute, TFRValue* Value) override {
    return DB->NextGeneratorValue(Attribute, Value);
  }
  String QuoteName(const String& Name) override { return DB->QuoteName(Name); }

  TCustomCache* Cache(TMetaType* Type) { return Manager->GetCache(Type); }
  // A new entity, pending insertion.
  TEntity* New(TMetaType* Type) {
    auto* e = static_cast<TEntity*>(Cache(Type)->CreateNewEntity(Type));
    // The null parent says that no stored row stands behind the item yet.
    TCachedItem* item = Cache(Type)->CreateCachedItem(Type, nullptr);
    item->SetEntity(e);
    // Attach comes after SetEntity because an item is filed by its entity's key, so the entity
    // must already be in place.
    item->Attach();
    return e;
  }
  // This session's item of a stored row.
  TCachedItem* Load(TCachedItem* RowItem) {
    // RowItem is an item of the database context, such as RowOf returns. Reusing the child already
    // made for this session keeps one item per row here, so repeated loads share their edits.
    if (TCachedItem* mine = RowItem->GetChildByContext(this)) return mine;
    return Cache(RowItem->MetaType())->CreateCachedItemFromParent(RowItem);
  }

  TDBContext* DB;
  TCacheManager* Manager = nullptr;
};

// Gives null when the entity has no cached item or one of another class; E itself must not be
// null.
inline TCachedItem* ItemOf(TEntity* E) { return dynamic_cast<TCachedItem*>(E->CachedItem()); }

// DEPT (DEPTNO, DNAME) with entities that own their buffers.
class TDeptType : public TMappedMetaType {
  SYS_CLASS(TDeptType, TMappedMetaType)
 public:
  // The column names listed here are the ones CreateMetaAttributes refers to by MappedName, so a
  // new or renamed column has to be changed in both places.
  explicit TDeptType(TMetaModel* M)
      : TMappedMetaType(M,
                        SchemaModel::TableOf(M, u"DEPT",
                                             {{u"Deptno", u"DEPTNO"},
                                              {u"Dname", u"DNAME", DataTypes::String},
                                              {u"Loc", u"LOC", DataTypes::String}}),
                        u"Dept", TDesignTimeEntity::StaticClass()) {}
  TMetaAttribute* A(const String& Name) const { return MetaAttributes()->Get(Name); }

 protected:
  // The order matters: Deptno is item 0, Dname 1 and Loc 2. CreateMetaKey and the fixture's No and
  // Name pick attributes by these positions.
  void CreateMetaAttributes() override {
    Sys::Make<TMappedAttribute>(this, u"Deptno", DataTypes::Integer,
                                TMetaAttributeArgs{.MappedName = u"DEPTNO", .CanBeNull = false});
    Sys::Make<TMappedAttribute>(this, u"Dname", DataTypes::String,
                                TMetaAttributeArgs{.MappedName = u"DNAME", .CanBeNull = true, .Length = 14});
    Sys::Make<TMappedAttribute>(this, u"Loc", DataTypes::String,
                                TMetaAttributeArgs{.MappedName = u"LOC", .CanBeNull = true, .Length = 13});
  }
  // Takes the first attribute as the key, so the attributes must exist before this runs.
  void CreateMetaKey() override { Sys::Make<TMetaKey>(this, u"", ToMetaAttributeArray(MetaAttributes()->Items(0))); }
};

struct TListFree {
  void operator()(TCachedItemList* L) const { Sys::Free(L); }
};
using TListHolder = std::unique_ptr<TCachedItemList, TListFree>;

class DBContextWriteTest : public ::testing::TestWithParam<const char*> {
 protected:
  // The meta type and its generator are made before CreateDatabase, which builds the tables from
  // the model. A road other than SQLite or MariaDB takes the PostgreSQL branch.
  void SetUp() override {
    Dept = Sys::Make<TDeptType>(Model);
    Sys::Make<TIdentityMetaKeyGenerator>(Model, u"DeptIdentity", Dept->A(u"Deptno"));
    const std::string road = GetParam();
    if (road == "SQLite") {
      Open(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" + Folder.File("w.db3"));
    } else if (road == "MariaDB") {
      FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
      FERRIN_REQUIRE_ENV("FERRIN_MARIADB_ODBC", my);
      Open(u"Data Provider=ADO;SQL Dialect=MySQL;" + TestSupport::S(my));
      // The process id keeps test processes that run side by side on one server apart: process
      // 4321 works in ctxw_4321.
      const String area = u"ctxw_" + Sys::IntToStr(int64_t{getpid()});
      // Tests of one process reuse the name, so whatever a test cut short left behind is removed
      // first.
      Conn->ExecuteSQL(u"drop database if exists " + area, nullptr);
      Conn->ExecuteSQL(u"create database " + area, nullptr);
      Conn->ExecuteSQL(u"use " + area, nullptr);
      // Set only once the database exists, so TearDown drops nothing that was not created.
      DropArea = u"drop database " + area;
    } else {
      FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
      FERRIN_REQUIRE_ENV("FERRIN_PG_ODBC", pg);
      Open(u"Data Provider=ADO;SQL Dialect=PostgreSQL;" + TestSupport::S(pg));
      const String area = u"ctxw_" + Sys::IntToStr(int64_t{getpid()});
      // The search path makes unqualified table names resolve to the new schema, so it must be set
      // before CreateDatabase runs.
      Conn->ExecuteSQL(u"drop schema if exists " + area + u" cascade; create schema " + area +
                           u"; set search_path to " + area,
                       nullptr);
      DropArea = u"drop schema " + area + u" cascade";
    }
    // The key column is an identity column: the model's key has an
    // identity generator.
    Conn->CreateDatabase(Model, {});
    DB = DBContextManager()->AllocDBContext(Model, Conn);
  }
  void TearDown() override {
    // The order is fixed: the database contexts go while their connection lives, the area is
    // dropped while it is still open, and the model goes last because the contexts were allocated
    // over it. On SQLite DropArea stays empty, as the database is a file in Folder.
    if (Conn) {
      DBContextManager()->FreeDBContexts(Conn);
      if (!DropArea.IsEmpty()) Conn->ExecuteSQL(DropArea, nullptr);
      Sys::Free(Conn);
    }
    Sys::Free(Model);
  }
  void Open(const String& ConnectionString) {
    // Conn is assigned before connecting, so TearDown still frees it if Connect throws.
    Conn = Sys::Make<TEntityConnection>(nullptr);
    Conn->Connect(ConnectionString);
  }
  // Quoting keeps the upper-case names intact; PostgreSQL would fold an unquoted DEPT to dept.
  String Q(const String& Name) { return Conn->Dialect()->GetSQLQuotedName(Name); }
  // The rows of DEPT as "no:name", in key order.
  std::string Rows() {
    // Reads by plain SQL past the caches, so it shows what was really stored. Rows 10 A and 20 B
    // give "10:A 20:B ", with the trailing space.
    Sys::Ref<IFRCursor> c = Conn->ExecuteCursor(u"select " + Q(u"DEPTNO") + u", " + Q(u"DNAME") + u" from " +
                                                    Q(u"DEPT") + u" order by 1",
                                                nullptr);
    std::string rows;
    for (; !c->Eof(); c->Next())
      rows += std::to_string(c->Fields()->Fields(0)->AsInteger()) + ":" +
              c->Fields()->Fields(1)->AsString().ToUtf8() + " ";
    return rows;
  }
  // Writes past the caches too, as another program would, and leaves LOC null.
  void InsertRow(int No, const char* Name) {
    Conn->ExecuteSQL(u"insert into " + Q(u"DEPT") + u" (" + Q(u"DEPTNO") + u", " + Q(u"DNAME") + u") values (" +
                         Sys::IntToStr(int64_t{No}) + u", '" + TestSupport::S(Name) + u"')",
                     nullptr);
  }
  // Returns the database context's shared item, not a session's; pass it to TSession::Load to get
  // the session's own.
  TCachedItem* RowOf(int No) {
    TPrimaryKey key(Dept);
    key.Values()->GetValue(0)->SetAsInteger(No);
    return DB->GetCachedItemByKey(&key, false);
  }
  static TEntityAttribute* Name(TEntity* E) { return E->Attributes()->Items(1); }
  static TEntityAttribute* No(TEntity* E) { return E->Attributes()->Items(0); }

  TestSupport::TTempFolder Folder;
  // Made with the fixture object, before SetUp runs, and freed by TearDown.
  TMetaModel* Model = Sys::Make<TMetaModel>(u"DBContextWrite");
  TDeptType* Dept = nullptr;
  TEntityConnection* Conn = nullptr;
  TDBContext* DB = nullptr;
  String DropArea;
};

}  // namespace ContextDBTestSupport
