// A slab allocator for the small objects that the library makes and frees by
// the hundred thousand: the cached items and the row entities of the identity
// caches (a loaded row makes two of each). glibc serves such objects well
// when they are freed one by one, but a cache frees them all at once, so its
// thread cache never holds them and every allocation takes the slow path;
// here an allocation is a pop from a free list or a bump in a slab.
//
// Blocks are grouped by size class (multiples of 8 bytes up to MaxBlock) in
// slabs of SlabSize bytes aligned to SlabSize, so a block finds its slab,
// and through it its class, by masking its address: Release needs no size.
// A slab whose blocks are all released goes back to malloc (one empty slab
// per class is kept to avoid thrashing at a boundary), so the memory a
// cache held is returned when the cache goes. A larger block gets a slab of
// its own. Blocks are aligned to 16 when their size is a multiple of 16,
// else to 8 (which any object of such a size needs at most).
//
// Thread safety: each class has its own lock; a block may be released on
// another thread than the one that allocated it.
//
// PoolAllocate / PoolRelease use one process-wide pool. Under
// AddressSanitizer they are plain ::operator new / delete, so the sanitizer
// sees every object (use after free included); the pool's own tests run it
// under the sanitizer with its free blocks poisoned.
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

  constexpr TSmallBlockPool() noexcept {
    for (std::size_t i = 0; i < ClassCount; ++i) FClasses[i].BlockSize = (i + 1) * Granule;
  }
  // Blocks still allocated keep their slabs; FreeSpares first to return
  // the kept empty ones.
  ~TSmallBlockPool() = default;
  TSmallBlockPool(const TSmallBlockPool&) = delete;
  TSmallBlockPool& operator=(const TSmallBlockPool&) = delete;

  // A block of at least Size bytes (Size 0 counts as 1); raises
  // std::bad_alloc when memory is exhausted.
  void* Allocate(std::size_t Size);
  // Releases a block of any pool (the slab knows its pool); nil is ignored.
  static void Release(void* P) noexcept;
  // Returns the empty slabs kept per class to malloc.
  void FreeSpares() noexcept;
  // The slabs this pool holds, kept empty ones included (for tests).
  std::size_t SlabCount() const noexcept { return FSlabs.load(std::memory_order_relaxed); }

  // The header at the start of every slab (the source's own).
  struct TSlab;

 private:
  struct TSizeClass {
    std::atomic<bool> Lock{false};
    std::size_t BlockSize = 0;
    // Slabs with a free or uncarved block, most recent first.
    TSlab* Partial = nullptr;
    // One empty slab kept for the next allocation.
    TSlab* Spare = nullptr;
  };
  static constexpr std::size_t ClassCount = MaxBlock / Granule;

  static void LockClass(TSizeClass& C) noexcept;
  static void UnlockClass(TSizeClass& C) noexcept { C.Lock.store(false, std::memory_order_release); }
  TSlab* NewSlab(TSizeClass* C);
  void FreeSlab(TSlab* S) noexcept;

  TSizeClass FClasses[ClassCount];
  std::atomic<std::size_t> FSlabs{0};
};

// The process's pool (plain ::operator new / delete under AddressSanitizer).
// A class routes its objects here by defining operator new and delete with
// these two; delete must not be given a pointer from elsewhere.
void* PoolAllocate(std::size_t Size);
void PoolRelease(void* P) noexcept;

}  // namespace Sys
