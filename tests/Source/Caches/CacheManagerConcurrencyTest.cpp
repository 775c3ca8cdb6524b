// Cache managers across threads: caches asked for at once are made once
// per table, and the library's lock order under two threads working on two
// contexts of one connection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "CacheTestSupport.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace CacheTest;
using TestSupport::MessageOf;

// A made cache is answered without the manager's lock: threads asking at
// once for caches not made yet must still share one cache per table, also
// after the caches were freed.
TEST(CacheManagerTest, CachesAskedForAtOnceAreMadeOncePerTable) {
  TDeptEmpModel m;
  TFakeContext db(m.Model, nullptr);
  TFakeContext ctx(m.Model, &db);
  const int tables = m.Model->MetaTables()->Count();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    constexpr int Threads = 4;
    std::vector<std::vector<TCustomCache*>> seen(Threads, std::vector<TCustomCache*>(tables, nullptr));
    // Set for good once a thread is answered two caches for one table.
    std::vector<std::vector<char>> twoCaches(Threads, std::vector<char>(tables, 0));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < Threads) std::this_thread::yield();
        for (int k = 0; k < 50; ++k)
          for (int i = 0; i < tables; ++i) {
            TCustomCache* cache = ctx.Manager->GetCacheByIndex(i);
            if (!seen[t][i]) seen[t][i] = cache;
            if (seen[t][i] != cache) twoCaches[t][i] = 1;
          }
      });
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < tables; ++i) {
      ASSERT_NE(seen[0][i], nullptr) << "table " << i;
      EXPECT_EQ(seen[0][i]->MetaTable(), m.Model->MetaTables()->Items(i));
      for (int t = 0; t < Threads; ++t) {
        EXPECT_FALSE(twoCaches[t][i]) << "table " << i << ", thread " << t;
        EXPECT_EQ(seen[t][i], seen[0][i]) << "table " << i << ", thread " << t;
      }
    }
    ctx.Manager->FreeCaches();
  }
  for (const int index : {tables, -1}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(MessageOf<Sys::EListError>([&] { ctx.Manager->GetCacheByIndex(index); }), u"Index out of range");
  }
}

// Two data contexts of one connection: one thread saves and reloads in the
// first (connection lock, then its cache, then the row cache), the other
// plays the connection's notifications (connection lock, then the second
// context, its cache and the row cache) and clears the second context's
// cache, which releases rows in the shared row cache. With the order
// followed, both finish.
TEST(CacheLockOrderTest, TwoContextsOfOneConnectionDoNotDeadlock) {
  TDeptEmpModel m;
  Sys::TCriticalSection connection;
  TFakeContext db(m.Model, nullptr, &connection);
  TFakeContext first(m.Model, &db, &connection);
  TFakeContext second(m.Model, &db, &connection);
  Sys::TCriticalSection secondContextLock;

  constexpr int Rounds = 1000;
  std::atomic<bool> failed = false;
  std::atomic<int> finished = 0;
  std::thread saver([&] {
    try {
      for (int i = 0; i < Rounds; ++i) {
        TEntity* e = first.Attach(m.Dept, i);
        e->Save(false);
        e->Attributes()->Items(1)->SetAsString(u"x");
        e->Save(false);
        e->Reload();
      }
    } catch (...) {
      failed = true;
    }
    ++finished;
  });
  std::thread notifier([&] {
    try {
      for (int i = 0; i < Rounds; ++i) {
        Sys::TLockGuard c(connection);
        Sys::TLockGuard ctx(secondContextLock);
        TCustomCache* cache = second.Manager->LockCache(m.Dept);
        TCustomCache* rows = db.Cache(m.Dept);
        rows->Lock();
        if (rows->Count() > 0) second.Load(rows->Items(rows->Count() - 1));
        rows->Unlock();
        cache->Unlock();
        cache->Clear();
      }
    } catch (...) {
      failed = true;
    }
    ++finished;
  });
  // A deadlock never ends: give up loudly rather than hang the suite.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (finished < 2) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "CacheLockOrderTest: the two threads deadlocked\n");
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  saver.join();
  notifier.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(first.Cache(m.Dept)->Count(), Rounds);
}
