// A slab allocator for the small objects that the library makes and frees by
// the hundred thousand: the cached items and the row entities of the identity
// caches (a loaded row makes two of each), and the buffers of short strings.
// glibc serves such objects well when they are freed one by one, but a cache
// frees them all at once, so its thread cache never holds them and every
// allocation takes the slow path; here an allocation is a pop from a free
// list or a bump in a slab.
//
// Blocks are grouped by size class (multiples of 8 bytes up to MaxBlock) in
// slabs of SlabSize bytes aligned to SlabSize, so a block finds its slab,
// and through it its class, by masking its address: Release needs no size.
// Slabs come from runs of RunSlabs slabs (2 MiB, backed by one huge page
// where the system allows) that the pool maps from the system itself,
// shared by all classes. (Not slabs aligned by malloc: each aligned
// request leaves a gap as large as the slab before it, small blocks fill
// the gaps, and freed slabs are too small for the next aligned request, so
// malloc's heap would grow with every load of a cache.) A slab
// whose blocks are all released goes back to its run; a run whose slabs all
// came back is kept for the next slabs, up to MaxSpareRuns (256 MiB: a
// context freeing a hundred thousand changed rows gives back more than
// 64 MiB of items, entities, wrappers and boxes, which the next one would
// otherwise take as fresh pages), and beyond that returned to the system, so
// a cache reloaded again and again reuses warm memory and the memory a freed
// cache held is bounded. Past WarmSpareRuns, kept runs are offered back to
// the kernel lazily (MADV_FREE): reused at once they cost nothing, and under
// memory pressure the system takes their pages instead of the process
// holding 256 MiB it does not use. A block larger than MaxBlock gets a slab
// of its own from malloc. Blocks are
// aligned to 16 when their size is a multiple of 16, else to 8 (which any
// object of such a size needs at most).
//
// Thread safety: each class has its own lock, and the runs one more (taken
// under a class's lock, never the other way); a block may be released on
// another thread than the one that allocated it.
//
// PoolAllocate / PoolRelease use one process-wide pool; each thread takes
// its new blocks from it a range at a time (AllocateRange), one lock per
// range, and gives back the rest of its ranges when it ends. The sanitizer
// build runs the same pool: a block is poisoned until it is handed out and
// again from its release, so a use after free or an overflow into a free
// neighbour is reported.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Sys {

class TSmallBlockPool {
 public:
  static constexpr std::size_t SlabSize = 64 * 1024;
  static constexpr std::size_t Granule = 8;
  static constexpr std::size_t MaxBlock = 1024;
  static constexpr std::size_t RunSlabs = 32;
  static constexpr std::size_t MaxSpareRuns = 128;
  static constexpr std::size_t WarmSpareRuns = 32;
  // The bytes at the start of every slab before its blocks (its header,
  // the blocks aligned to 16 after it).
  static constexpr std::size_t HeaderSize = 64;

  constexpr TSmallBlockPool() noexcept {
    for (std::size_t i = 0; i < ClassCount; ++i) FClasses[i].BlockSize = (i + 1) * Granule;
  }
  // Blocks still allocated keep their slabs and runs; FreeSpares first to
  // return the kept empty runs.
  ~TSmallBlockPool() = default;
  TSmallBlockPool(const TSmallBlockPool&) = delete;
  TSmallBlockPool& operator=(const TSmallBlockPool&) = delete;

  // A block of at least Size bytes (Size 0 counts as 1); raises
  // std::bad_alloc when memory is exhausted.
  void* Allocate(std::size_t Size);
  // Up to Count blocks of Size bytes (at most MaxBlock) never handed out
  // before, next to each other from First at the class's block size (Size
  // rounded up to Granule) apart, each to be released on its own; answers
  // how many. One block, from anywhere, when the class has a released
  // block to use first, needs a new slab, or Size is larger.
  std::size_t AllocateRange(std::size_t Size, std::size_t Count, void*& First);
  // Releases a block of any pool (the slab knows its pool); nil is ignored.
  static void Release(void* P) noexcept;
  // Returns the kept empty runs to the system.
  void FreeSpares() noexcept;
  // The slabs in use by the classes and the large blocks (for tests).
  std::size_t SlabCount() const noexcept { return FSlabs.load(std::memory_order_relaxed); }
  // The runs this pool holds, the kept empty ones included (for tests).
  std::size_t RunCount() const noexcept { return FRuns.load(std::memory_order_relaxed); }
  // The bytes of its runs, empty ones included (malloc's counts do not see
  // them).
  std::size_t MappedBytes() const noexcept;

  // The header at the start of every slab, and a run's record (the
  // source's own).
  struct TSlab;
  struct TRun;

 private:
  struct TSizeClass {
    std::atomic<bool> Lock{false};
    std::size_t BlockSize = 0;
    // Slabs with a free or uncarved block, most recent first.
    TSlab* Partial = nullptr;
  };
  static constexpr std::size_t ClassCount = MaxBlock / Granule;

  static void Lock(std::atomic<bool>& L) noexcept;
  static void Unlock(std::atomic<bool>& L) noexcept { L.store(false, std::memory_order_release); }
  // Holds a spin lock to the end of its scope, an exception's way out
  // included.
  class THold {
   public:
    explicit THold(std::atomic<bool>& L) noexcept : FLock(L) { Lock(L); }
    ~THold() { Unlock(FLock); }
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;

   private:
    std::atomic<bool>& FLock;
  };
  // A block of C, under its lock.
  void* TakeBlock(TSizeClass& C);
  // A slab for C from a run, and back to its run.
  TSlab* NewSlab(TSizeClass* C);
  void FreeSlab(TSlab* S) noexcept;
  void FreeRun(TRun* R) noexcept;

  TSizeClass FClasses[ClassCount];
  std::atomic<bool> FRunLock{false};
  // Runs with a slab given back or uncarved, most recent first.
  TRun* FPartialRuns = nullptr;
  // Empty runs kept for the next slabs, through their Next.
  TRun* FSpareRuns = nullptr;
  std::size_t FSpareCount = 0;
  std::atomic<std::size_t> FSlabs{0};
  std::atomic<std::size_t> FRuns{0};
};

// The process's pool.
// A class routes its objects here by defining operator new and delete with
// these two; delete must not be given a pointer from elsewhere.
void* PoolAllocate(std::size_t Size);
void PoolRelease(void* P) noexcept;
// Returns the blocks the calling thread holds back to the process pool and
// its kept empty runs to the system; and the bytes of its runs (empty ones
// included; malloc's counts do not see them).
void PoolFreeSpares() noexcept;
std::size_t PoolMappedBytes() noexcept;

}  // namespace Sys
