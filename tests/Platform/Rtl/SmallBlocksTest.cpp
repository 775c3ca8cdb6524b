// The small-block pool: blocks of every size class are distinct, aligned and
// whole; emptied slabs go back to their runs, emptied runs are kept up to a
// bound; large blocks; poisoned free blocks under the sanitizer. The pool
// across threads is SmallBlocksConcurrencyTest's.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "SmallBlocksTestSupport.h"
#include "Sys.SmallBlocks.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

using Sys::TSmallBlockPool;

using SmallBlocksTestSupport::BlockIntact;
using SmallBlocksTestSupport::FillBlock;
using SmallBlocksTestSupport::TBlock;

TEST(SmallBlocksTest, BlocksAreDistinctAlignedAndWholeUntilReleased) {
  TSmallBlockPool pool;
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::size_t> size(0, TSmallBlockPool::MaxBlock + 300);
  std::vector<TBlock> live;
  // Allocate and release at random, every live block filled with its own
  // byte; a block that overlapped another would lose its pattern.
  for (int round = 0; round < 20000; ++round) {
    if (live.empty() || rng() % 3 != 0) {
      const std::size_t n = size(rng);
      auto* p = static_cast<unsigned char*>(pool.Allocate(n));
      const auto address = reinterpret_cast<uintptr_t>(p);
      SCOPED_TRACE(n);
      EXPECT_EQ(address % 8, 0u);
      if (n > 0 && n % 16 == 0) {
        EXPECT_EQ(address % 16, 0u);
      }
      live.push_back({p, n, static_cast<unsigned char>(round)});
      FillBlock(live.back());
    } else {
      const std::size_t i = rng() % live.size();
      ASSERT_TRUE(BlockIntact(live[i])) << "block of " << live[i].Size << " bytes";
      TSmallBlockPool::Release(live[i].P);
      live[i] = live.back();
      live.pop_back();
    }
  }
  for (const TBlock& b : live) {
    ASSERT_TRUE(BlockIntact(b)) << "block of " << b.Size << " bytes";
    TSmallBlockPool::Release(b.P);
  }
  // Every slab went back to its run; the empty runs stay until FreeSpares.
  EXPECT_EQ(pool.SlabCount(), 0u);
  pool.FreeSpares();
  EXPECT_EQ(pool.RunCount(), 0u);
  EXPECT_EQ(pool.MappedBytes(), 0u);
}

TEST(SmallBlocksTest, EmptiedSlabsGoBackToTheirRunAndAreUsedAgain) {
  TSmallBlockPool pool;
  constexpr std::size_t size = 96;
  // Fill two slabs and start a third.
  std::vector<void*> blocks;
  std::size_t firstSlab = 0;
  while (pool.SlabCount() < 3) {
    blocks.push_back(pool.Allocate(size));
    if (pool.SlabCount() == 1) firstSlab = blocks.size();
  }
  EXPECT_GT(firstSlab, TSmallBlockPool::SlabSize / size / 2);
  EXPECT_EQ(pool.RunCount(), 1u);
  // Releasing all but one block of the first slab gives the other two
  // slabs back to the run, which the first slab keeps.
  for (std::size_t i = 1; i < blocks.size(); ++i) TSmallBlockPool::Release(blocks[i]);
  EXPECT_EQ(pool.SlabCount(), 1u);
  EXPECT_EQ(pool.RunCount(), 1u);
  // The first slab's released blocks are used again before another slab.
  std::vector<void*> again;
  for (std::size_t i = 1; i < firstSlab; ++i) again.push_back(pool.Allocate(size));
  EXPECT_EQ(pool.SlabCount(), 1u);
  for (void* p : again) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) / TSmallBlockPool::SlabSize,
                                  reinterpret_cast<uintptr_t>(blocks[0]) / TSmallBlockPool::SlabSize);
  for (void* p : again) TSmallBlockPool::Release(p);
  TSmallBlockPool::Release(blocks[0]);
  // The emptied run is kept and serves every class next.
  EXPECT_EQ(pool.SlabCount(), 0u);
  EXPECT_EQ(pool.RunCount(), 1u);
  std::vector<void*> classes;
  for (std::size_t n = TSmallBlockPool::Granule; classes.size() < TSmallBlockPool::RunSlabs;
       n += TSmallBlockPool::Granule)
    classes.push_back(pool.Allocate(n));
  EXPECT_EQ(pool.SlabCount(), TSmallBlockPool::RunSlabs);
  EXPECT_EQ(pool.RunCount(), 1u);
  classes.push_back(pool.Allocate(TSmallBlockPool::MaxBlock));
  EXPECT_EQ(pool.RunCount(), 2u);
  for (void* p : classes) TSmallBlockPool::Release(p);
  pool.FreeSpares();
  EXPECT_EQ(pool.RunCount(), 0u);
  TSmallBlockPool::Release(nullptr);
}

TEST(SmallBlocksTest, RangesOfNewBlocksLieSideBySide) {
  TSmallBlockPool pool;
  constexpr std::size_t size = 40;
  void* first = nullptr;
  // No slab yet: one block, from a new slab; then a range after it.
  ASSERT_EQ(pool.AllocateRange(size, 100, first), 1u);
  std::vector<TBlock> blocks{{static_cast<unsigned char*>(first), size, 1}};
  ASSERT_EQ(pool.AllocateRange(size, 100, first), 100u);
  EXPECT_EQ(static_cast<unsigned char*>(first), blocks[0].P + size);
  for (std::size_t i = 0; i < 100; ++i) blocks.push_back({static_cast<unsigned char*>(first) + i * size, size,
                                                          static_cast<unsigned char>(i + 2)});
  // The rest of the slab, however many were asked for.
  const std::size_t rest = pool.AllocateRange(size, 1u << 20, first);
  EXPECT_EQ(rest, (TSmallBlockPool::SlabSize - TSmallBlockPool::HeaderSize) / size - 101);
  EXPECT_EQ(static_cast<unsigned char*>(first), blocks.back().P + size);
  for (std::size_t i = 0; i < rest; ++i) blocks.push_back({static_cast<unsigned char*>(first) + i * size, size, 7});
  for (const TBlock& b : blocks) FillBlock(b);
  EXPECT_EQ(pool.SlabCount(), 1u);
  // A released block is handed out first, alone.
  ASSERT_TRUE(BlockIntact(blocks[5]));
  TSmallBlockPool::Release(blocks[5].P);
  ASSERT_EQ(pool.AllocateRange(size, 100, first), 1u);
  EXPECT_EQ(first, blocks[5].P);
  FillBlock(blocks[5]);
  // Size 0 is a block of the first class, whose first block needs a slab.
  for (std::size_t n : {std::size_t{0}, TSmallBlockPool::MaxBlock + 1}) {
    ASSERT_EQ(pool.AllocateRange(n, 100, first), 1u);
    TSmallBlockPool::Release(first);
  }
  for (const TBlock& b : blocks) {
    ASSERT_TRUE(BlockIntact(b));
    TSmallBlockPool::Release(b.P);
  }
  EXPECT_EQ(pool.SlabCount(), 0u);
  pool.FreeSpares();
}

TEST(SmallBlocksTest, EmptiedRunsAreKeptUpToTheBound) {
  TSmallBlockPool pool;
  constexpr std::size_t size = TSmallBlockPool::MaxBlock;
  constexpr std::size_t runs = TSmallBlockPool::MaxSpareRuns + 2;
  std::vector<TBlock> blocks;
  // Twice: the second time over runs kept from the first, whose memory
  // must come back whole and writable (poisoning undone).
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    while (pool.RunCount() < runs || pool.SlabCount() < runs * TSmallBlockPool::RunSlabs) {
      blocks.push_back({static_cast<unsigned char*>(pool.Allocate(size)), size, static_cast<unsigned char>(pass + 1)});
      FillBlock(blocks.back());
    }
    EXPECT_EQ(pool.RunCount(), runs);
    for (const TBlock& b : blocks) {
      ASSERT_TRUE(BlockIntact(b));
      TSmallBlockPool::Release(b.P);
    }
    blocks.clear();
    EXPECT_EQ(pool.SlabCount(), 0u);
    EXPECT_EQ(pool.RunCount(), TSmallBlockPool::MaxSpareRuns);
  }
  pool.FreeSpares();
  EXPECT_EQ(pool.RunCount(), 0u);
  EXPECT_EQ(pool.MappedBytes(), 0u);
}

TEST(SmallBlocksTest, LargeBlocksHaveSlabsOfTheirOwn) {
  TSmallBlockPool pool;
  for (std::size_t n : {TSmallBlockPool::MaxBlock + 1, std::size_t{5000}, TSmallBlockPool::SlabSize,
                        3 * TSmallBlockPool::SlabSize + 7}) {
    SCOPED_TRACE(n);
    TBlock b{static_cast<unsigned char*>(pool.Allocate(n)), n, 0x5a};
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.P) % 16, 0u);
    FillBlock(b);
    EXPECT_EQ(pool.SlabCount(), 1u);
    EXPECT_EQ(pool.RunCount(), 0u);
    EXPECT_TRUE(BlockIntact(b));
    TSmallBlockPool::Release(b.P);
    EXPECT_EQ(pool.SlabCount(), 0u);
  }
}

#if defined(__SANITIZE_ADDRESS__)
TEST(SmallBlocksTest, ReleasedBlocksArePoisonedUntilHandedOutAgain) {
  TSmallBlockPool pool;
  void* a = pool.Allocate(40);
  void* b = pool.Allocate(40);
  EXPECT_EQ(__asan_address_is_poisoned(a), 0);
  TSmallBlockPool::Release(a);
  EXPECT_NE(__asan_address_is_poisoned(static_cast<char*>(a) + 8), 0);
  void* c = pool.Allocate(40);  // the released block comes back, whole
  EXPECT_EQ(c, a);
  EXPECT_EQ(__asan_region_is_poisoned(c, 40), nullptr);
  TSmallBlockPool::Release(b);
  TSmallBlockPool::Release(c);
  EXPECT_NE(__asan_address_is_poisoned(static_cast<char*>(b) + 8), 0);
  // The run goes back to the system unpoisoned, for whatever maps it next.
  pool.FreeSpares();
  EXPECT_EQ(__asan_address_is_poisoned(static_cast<char*>(b) + 8), 0);
}

// The sanitizer build runs the process pool as the release build does: a
// thread's range of new blocks lies side by side in a slab, and each block
// stays poisoned until it is handed out, so a write past the end of a block
// into its free neighbour is reported.
TEST(SmallBlocksTest, TheProcessPoolServesTheSanitizerBuildWithFreeBlocksPoisoned) {
  std::thread worker([] {
    // A released block of the class, if any, comes first; then the range.
    constexpr std::size_t size = 48;
    std::vector<char*> made{static_cast<char*>(Sys::PoolAllocate(size))};
    bool neighbourPoisoned = false;
    for (int i = 0; i < 64 && !neighbourPoisoned; ++i) {
      char* last = made.back();
      EXPECT_EQ(__asan_region_is_poisoned(last, size), nullptr);
      const bool poisoned = __asan_address_is_poisoned(last + size) != 0;
      made.push_back(static_cast<char*>(Sys::PoolAllocate(size)));
      neighbourPoisoned = poisoned && made.back() == last + size;
    }
    EXPECT_TRUE(neighbourPoisoned);
    Sys::PoolRelease(made.front());
    EXPECT_NE(__asan_address_is_poisoned(made.front()), 0);
    for (std::size_t i = 1; i < made.size(); ++i) Sys::PoolRelease(made[i]);
  });
  worker.join();
}
#endif
