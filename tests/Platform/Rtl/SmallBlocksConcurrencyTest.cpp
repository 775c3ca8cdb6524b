// The small-block pool across threads: blocks released on another thread
// than the one that made them, while that thread is still allocating; the
// process pool's ranges given back by a thread that ends.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "SmallBlocksTestSupport.h"
#include "Sys.SmallBlocks.h"

using Sys::TSmallBlockPool;
using SmallBlocksTestSupport::BlockIntact;
using SmallBlocksTestSupport::FillBlock;
using SmallBlocksTestSupport::TBlock;

TEST(SmallBlocksTest, BlocksMadeOnOneThreadAreReleasedOnAnother) {
  TSmallBlockPool pool;
  constexpr int threads = 4, perThread = 20000;
  // Each thread allocates its share, then releases the share of the thread
  // before it, while that thread may still be allocating.
  std::vector<std::vector<TBlock>> made(threads);
  std::vector<std::atomic<bool>> ready(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) {
        const std::size_t n = 8 + static_cast<std::size_t>((i * 7 + t) % 200);
        made[t].push_back({static_cast<unsigned char*>(pool.Allocate(n)), n, static_cast<unsigned char>(t + 1)});
        FillBlock(made[t].back());
      }
      ready[t].store(true, std::memory_order_release);
      const int other = (t + threads - 1) % threads;
      while (!ready[other].load(std::memory_order_acquire)) std::this_thread::yield();
      for (const TBlock& b : made[other]) {
        if (!BlockIntact(b)) ADD_FAILURE() << "thread " << other << " block of " << b.Size << " bytes";
        TSmallBlockPool::Release(b.P);
      }
    });
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(pool.SlabCount(), 0u);
  pool.FreeSpares();
  EXPECT_EQ(pool.RunCount(), 0u);
}

// The process pool hands each thread ranges of new blocks; a thread that
// ends gives back the blocks of its ranges it never used, so that its
// slabs empty and their runs can go back to the system.
TEST(SmallBlocksTest, AnEndedThreadGivesItsRangesBack) {
  Sys::PoolFreeSpares();
  const std::size_t before = Sys::PoolMappedBytes();
  std::thread worker([] {
    std::vector<void*> blocks;
    for (std::size_t n : {std::size_t{24}, std::size_t{200}, TSmallBlockPool::MaxBlock})
      for (int i = 0; i < 3; ++i) blocks.push_back(Sys::PoolAllocate(n));
    for (void* p : blocks) Sys::PoolRelease(p);
  });
  worker.join();
  Sys::PoolFreeSpares();
  EXPECT_EQ(Sys::PoolMappedBytes(), before);
}
