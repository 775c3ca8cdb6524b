// A key generator used from several threads: draws from one high/low block
// at once.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "KeyGeneratorTestSupport.h"

using namespace Ferrin;
using namespace SchemaRoads;
using KeyGeneratorTestSupport::KeyGeneratorTest;
using KeyGeneratorTestSupport::Next;

// Many threads draw from one high/low block at once: the block's values are
// handed out under the generator's lock, so none is given twice. The block
// is fetched first and is large enough for every draw, so the threads only
// take values from it.
TEST_F(KeyGeneratorTest, ThreadsDrawingFromOneHighLowBlockGetDistinctValues) {
  auto db = Open(TServer::sSqlite);
  db->Road->Exec(u"create table COUNTERS (NAME varchar(10) not null, VAL integer)");
  TRoadContext ctx(*db->Road, db->Dialect);
  constexpr int Threads = 8, PerThread = 20000;
  auto* g = Sys::Make<TTableHiLoMetaKeyGenerator>(M, u"H", u"COUNTERS", u"VAL", u"NAME", u"'DEPT'",
                                                  Threads * PerThread + 1, M->Dept->A(u"Deptno"),
                                                  TGeneratorFires::gfOnInsert);
  const int64_t first = Next(g, &ctx);
  std::vector<std::vector<int64_t>> drawn(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < PerThread; ++i) drawn[static_cast<std::size_t>(t)].push_back(Next(g, &ctx));
    });
  for (std::thread& t : threads) t.join();
  std::set<int64_t> all{first};
  for (const auto& values : drawn) all.insert(values.begin(), values.end());
  EXPECT_EQ(all.size(), std::size_t{Threads * PerThread + 1});
}
