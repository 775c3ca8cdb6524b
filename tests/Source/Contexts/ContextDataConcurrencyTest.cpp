// Data contexts used from several threads: two threads on two contexts of
// one connection, and a context's cache cleared while another thread holds
// the lock of the context's own connection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "DataContextSupport.h"
#include "Ferrin.Context.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityConnection.h"
#include "SchemaModel.h"
#include "TestSupport.h"

using namespace Ferrin;
using DataContextSupport::TEntityDataContext;
using DataContextSupport::Text;

// Two threads on two data contexts of one connection: one reloads, edits
// and saves a department, the other reloads it and clears its cache. Both
// take the connection's lock before any cache lock, so both finish.
TEST(DataContextSetupTest, TwoThreadsOnTwoContextsOfOneConnectionFinish) {
  SchemaModel::TSchemaModel model{SchemaModel::pDemo, {}, u"DataContextThreads"};
  TestSupport::TTempFolder folder;
  TEntityConnection* conn = Sys::Make<TEntityConnection>(nullptr);
  conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" + folder.File("t.db3"));
  conn->CreateDatabase(&model, {});
  conn->ExecuteSQL(u"insert into DEPT (DEPTNO, DNAME) values (10, 'ACCOUNTING')", nullptr);
  {
    TEntityDataContext writer(&model, conn), reader(&model, conn);
    constexpr int Rounds = 200;
    std::atomic<bool> failed{false};
    std::thread editing([&] {
      try {
        for (int i = 0; i < Rounds; ++i) {
          TEntity* dept = writer.Get(model.Dept, 10, true);
          writer.Item(dept)->Edit();
          dept->AttributeByName(u"Dname")->SetAsString(u"N" + Sys::IntToStr(int64_t{i}));
          dept->Save(false);
        }
      } catch (...) {
        failed = true;
      }
    });
    std::thread clearing([&] {
      try {
        for (int i = 0; i < Rounds; ++i) {
          if (!reader.Get(model.Dept, 10, true)) failed = true;
          reader.ClearCache();
        }
      } catch (...) {
        failed = true;
      }
    });
    editing.join();
    clearing.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(Text(reader.Get(model.Dept, 10, true), u"Dname"), u"N" + Sys::IntToStr(int64_t{Rounds - 1}));
  }
  DBContextManager()->FreeDBContexts(conn);
  Sys::Free(conn);
}

// A data context without an assigned connection looks up through its own
// one, under that connection's lock: its ClearCache waits for the lock
// too, so the caches never go under a lookup.
TEST(DataContextSetupTest, ClearCacheWaitsForTheLockOfTheContextsOwnConnection) {
  SchemaModel::TSchemaModel model{SchemaModel::pDemo, {}, u"DataContextOwnLock"};
  TEntityDataContext context(&model, nullptr);
  TEntityConnection* own = context.GetConnection();
  context.GetCacheManager()->GetCache(model.Dept);
  std::atomic<bool> held{false}, released{false};
  std::thread holder([&] {
    Sys::TLockGuard lock(own->Lock());
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    released = true;
  });
  while (!held) std::this_thread::yield();
  context.ClearCache();
  EXPECT_TRUE(released);
  holder.join();
}
