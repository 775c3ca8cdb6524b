// The slab allocator of Sys.SmallBlocks.h: size classes with their slabs,
// free lists threaded through the released blocks, the runs the slabs come
// from, and the process's pool.
#include "Sys.SmallBlocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <thread>

// Under AddressSanitizer a block is poisoned from its release (or its
// carving) until it is handed out, so a use after free and an overflow into
// a free neighbour are reported; the runs are roots of the leak checker,
// which does not scan memory the process maps itself, so an object that
// only a pooled block points to is not reported as leaked.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define SYS_POOL_POISON(P, N) ASAN_POISON_MEMORY_REGION(P, N)
#define SYS_POOL_UNPOISON(P, N) ASAN_UNPOISON_MEMORY_REGION(P, N)
#define SYS_POOL_ROOT(P, N) __lsan_register_root_region(P, N)
#define SYS_POOL_UNROOT(P, N) __lsan_unregister_root_region(P, N)
#else
#define SYS_POOL_POISON(P, N) ((void)(P), (void)(N))
#define SYS_POOL_UNPOISON(P, N) ((void)(P), (void)(N))
#define SYS_POOL_ROOT(P, N) ((void)(P), (void)(N))
#define SYS_POOL_UNROOT(P, N) ((void)(P), (void)(N))
#endif

namespace Sys {

// The header at the start of every slab. A slab of a size class is carved
// from its start to its end; a released block holds the next free block's
// address in its first word. A large block's slab has no class and no run.
// A slab given back to its run is linked through Next.
struct TSmallBlockPool::TSlab {
  TSmallBlockPool* Pool;
  TSizeClass* Class;
  TRun* Run;
  TSlab* Prev = nullptr;
  TSlab* Next = nullptr;
  void* FreeList = nullptr;
  uint32_t Live = 0;
  uint32_t Carved = 0;
  uint32_t Capacity = 0;
  bool Listed = false;

  TSlab(TSmallBlockPool* APool, TSizeClass* AClass, TRun* ARun) noexcept : Pool(APool), Class(AClass), Run(ARun) {}
};

// A run of RunSlabs slabs, carved from its start; the slabs given back are
// used again before the uncarved ones.
struct TSmallBlockPool::TRun {
  char* Base;
  TRun* Prev = nullptr;
  TRun* Next = nullptr;
  TSlab* FreeSlabs = nullptr;
  uint32_t Carved = 0;
  // Slabs handed out and not given back.
  uint32_t Out = 0;
  bool Listed = false;

  explicit TRun(char* ABase) noexcept : Base(ABase) {}
};

namespace {

using TSlab = TSmallBlockPool::TSlab;
using TRun = TSmallBlockPool::TRun;

constexpr std::size_t HeaderSize = TSmallBlockPool::HeaderSize;
constexpr std::size_t RunSize = TSmallBlockPool::RunSlabs * TSmallBlockPool::SlabSize;
static_assert(sizeof(TSlab) <= HeaderSize, "the slab header fits before the blocks");
static_assert((TSmallBlockPool::SlabSize & (TSmallBlockPool::SlabSize - 1)) == 0, "slabs are found by masking");

TSlab* SlabOf(void* P) noexcept {
  return reinterpret_cast<TSlab*>(reinterpret_cast<uintptr_t>(P) & ~(uintptr_t{TSmallBlockPool::SlabSize} - 1));
}

void* AllocateAligned(std::size_t Size) {
  void* p = nullptr;
  if (posix_memalign(&p, TSmallBlockPool::SlabSize, Size) != 0) throw std::bad_alloc();
  return p;
}

char* Payload(TSlab* S) noexcept { return reinterpret_cast<char*>(S) + HeaderSize; }

// A run straight from the system, aligned to its own size (2 MiB, a huge
// page): the mapping is made twice as long and trimmed at both ends, and
// the kernel is asked to back it with one huge page. A cache's rows are
// spread over hundreds of megabytes: with small pages nearly every probe of
// a large cache would miss the TLB, and first touches fault once per 4 KiB.
char* MapRun() {
  static_assert((RunSize & (RunSize - 1)) == 0, "runs are aligned to their size");
  const std::size_t length = 2 * RunSize;
  void* m = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  const auto at = reinterpret_cast<uintptr_t>(m);
  const uintptr_t base = (at + RunSize - 1) & ~(uintptr_t{RunSize} - 1);
  if (base > at) munmap(m, base - at);
  if (const uintptr_t end = at + length; end > base + RunSize)
    munmap(reinterpret_cast<void*>(base + RunSize), end - (base + RunSize));
  // Advice only: where huge pages are off, the run keeps small ones.
  madvise(reinterpret_cast<void*>(base), RunSize, MADV_HUGEPAGE);
  SYS_POOL_ROOT(reinterpret_cast<void*>(base), RunSize);
  return reinterpret_cast<char*>(base);
}

// Intrusive lists of slabs or runs, most recent first.
template <class T>
void Link(T*& Head, T* X) noexcept {
  X->Prev = nullptr;
  X->Next = Head;
  if (Head) Head->Prev = X;
  Head = X;
  X->Listed = true;
}

template <class T>
void Unlink(T*& Head, T* X) noexcept {
  if (X->Prev)
    X->Prev->Next = X->Next;
  else
    Head = X->Next;
  if (X->Next) X->Next->Prev = X->Prev;
  X->Prev = X->Next = nullptr;
  X->Listed = false;
}

}  // namespace

void TSmallBlockPool::Lock(std::atomic<bool>& L) noexcept {
  while (L.exchange(true, std::memory_order_acquire))
    while (L.load(std::memory_order_relaxed)) std::this_thread::yield();
}

TSmallBlockPool::TSlab* TSmallBlockPool::NewSlab(TSizeClass* C) {
  Lock(FRunLock);
  TRun* r = FPartialRuns;
  if (!r && FSpareRuns) {
    r = FSpareRuns;
    FSpareRuns = r->Next;
    --FSpareCount;
    Link(FPartialRuns, r);
  }
  if (!r) {
    // Neither the mapping nor the record is made under the spin lock.
    Unlock(FRunLock);
    char* base = MapRun();
    try {
      r = new TRun(base);
    } catch (...) {
      SYS_POOL_UNROOT(base, RunSize);
      munmap(base, RunSize);
      throw;
    }
    FRuns.fetch_add(1, std::memory_order_relaxed);
    Lock(FRunLock);
    Link(FPartialRuns, r);
  }
  char* base;
  if (r->FreeSlabs) {
    base = reinterpret_cast<char*>(r->FreeSlabs);
    r->FreeSlabs = r->FreeSlabs->Next;
  } else {
    base = r->Base + std::size_t{r->Carved} * SlabSize;
    ++r->Carved;
  }
  ++r->Out;
  if (!r->FreeSlabs && r->Carved == RunSlabs) Unlink(FPartialRuns, r);
  Unlock(FRunLock);
  auto* s = ::new (base) TSlab(this, C, r);
  s->Capacity = static_cast<uint32_t>((SlabSize - HeaderSize) / C->BlockSize);
  SYS_POOL_POISON(Payload(s), SlabSize - HeaderSize);
  FSlabs.fetch_add(1, std::memory_order_relaxed);
  return s;
}

void TSmallBlockPool::FreeSlab(TSlab* S) noexcept {
  FSlabs.fetch_sub(1, std::memory_order_relaxed);
  TRun* r = S->Run;
  if (!r) {
    // A large block's slab is only as long as its block, whose payload was
    // never poisoned.
    std::free(S);
    return;
  }
  TRun* dying = nullptr;
  TRun* lazy = nullptr;
  Lock(FRunLock);
  S->Next = r->FreeSlabs;
  r->FreeSlabs = S;
  if (--r->Out == 0) {
    // Empty: kept, or returned.
    if (r->Listed) Unlink(FPartialRuns, r);
    r->FreeSlabs = nullptr;
    r->Carved = 0;
    if (FSpareCount < MaxSpareRuns) {
      // Past the warm ones, a kept run's pages stay mapped but the kernel
      // may take them back under memory pressure (a write before that
      // keeps them, without a fault). It is counted now and linked after
      // the advice, outside the lock: no other thread can reach it before,
      // and a page written before the advice could be dropped after it.
      if (FSpareCount >= WarmSpareRuns) {
        lazy = r;
      } else {
        r->Next = FSpareRuns;
        FSpareRuns = r;
      }
      ++FSpareCount;
    } else {
      dying = r;
    }
  } else if (!r->Listed) {
    Link(FPartialRuns, r);
  }
  Unlock(FRunLock);
  if (dying) FreeRun(dying);
  if (lazy) {
    madvise(lazy->Base, RunSize, MADV_FREE);
    THold hold(FRunLock);
    lazy->Next = FSpareRuns;
    FSpareRuns = lazy;
  }
}

void TSmallBlockPool::FreeRun(TRun* R) noexcept {
  FRuns.fetch_sub(1, std::memory_order_relaxed);
  // Whatever maps these addresses next must not find them poisoned.
  SYS_POOL_UNPOISON(R->Base, RunSize);
  SYS_POOL_UNROOT(R->Base, RunSize);
  munmap(R->Base, RunSize);
  delete R;
}

void* TSmallBlockPool::Allocate(std::size_t Size) {
  if (Size == 0) Size = 1;
  if (Size > MaxBlock) {
    if (Size > SIZE_MAX - HeaderSize) throw std::bad_alloc();
    auto* s = ::new (AllocateAligned(HeaderSize + Size)) TSlab(this, nullptr, nullptr);
    s->Live = 1;
    FSlabs.fetch_add(1, std::memory_order_relaxed);
    return Payload(s);
  }
  TSizeClass& c = FClasses[(Size - 1) / Granule];
  THold hold(c.Lock);
  return TakeBlock(c);
}

std::size_t TSmallBlockPool::AllocateRange(std::size_t Size, std::size_t Count, void*& First) {
  if (Size == 0) Size = 1;
  if (Size > MaxBlock || Count <= 1) {
    First = Allocate(Size);
    return 1;
  }
  TSizeClass& c = FClasses[(Size - 1) / Granule];
  THold hold(c.Lock);
  TSlab* s = c.Partial;
  if (!s || s->FreeList) {
    // A released block first (they lie anywhere), or a new slab.
    First = TakeBlock(c);
    return 1;
  }
  const std::size_t n = std::min<std::size_t>(Count, s->Capacity - s->Carved);
  char* first = Payload(s) + std::size_t{s->Carved} * c.BlockSize;
  s->Carved += static_cast<uint32_t>(n);
  s->Live += static_cast<uint32_t>(n);
  SYS_POOL_UNPOISON(first, n * c.BlockSize);
  if (s->Carved == s->Capacity) Unlink(c.Partial, s);
  First = first;
  return n;
}

void* TSmallBlockPool::TakeBlock(TSizeClass& C) {
  TSlab* s = C.Partial;
  if (!s) {
    s = NewSlab(&C);
    Link(C.Partial, s);
  }
  void* block;
  if (s->FreeList) {
    block = s->FreeList;
    SYS_POOL_UNPOISON(block, C.BlockSize);
    s->FreeList = *static_cast<void**>(block);
  } else {
    block = Payload(s) + std::size_t{s->Carved} * C.BlockSize;
    ++s->Carved;
    SYS_POOL_UNPOISON(block, C.BlockSize);
  }
  ++s->Live;
  if (!s->FreeList && s->Carved == s->Capacity) Unlink(C.Partial, s);
  return block;
}

void TSmallBlockPool::Release(void* P) noexcept {
  if (!P) return;
  TSlab* s = SlabOf(P);
  TSmallBlockPool* pool = s->Pool;
  if (!s->Class) {
    pool->FreeSlab(s);
    return;
  }
  TSizeClass& c = *s->Class;
  bool empty = false;
  Lock(c.Lock);
  *static_cast<void**>(P) = s->FreeList;
  s->FreeList = P;
  SYS_POOL_POISON(P, c.BlockSize);
  if (--s->Live == 0) {
    // Empty: back to its run once out of the class's reach.
    if (s->Listed) Unlink(c.Partial, s);
    empty = true;
  } else if (!s->Listed) {
    Link(c.Partial, s);
  }
  Unlock(c.Lock);
  if (empty) pool->FreeSlab(s);
}

void TSmallBlockPool::FreeSpares() noexcept {
  Lock(FRunLock);
  TRun* spares = FSpareRuns;
  FSpareRuns = nullptr;
  // Runs counted but not linked yet (on their way through the advice) stay
  // counted.
  for (TRun* r = spares; r; r = r->Next) --FSpareCount;
  Unlock(FRunLock);
  while (spares) {
    TRun* next = spares->Next;
    FreeRun(spares);
    spares = next;
  }
}

std::size_t TSmallBlockPool::MappedBytes() const noexcept { return RunCount() * RunSize; }

// ---------------------------------------------------------- process's pool

namespace {

constinit TSmallBlockPool GPool;

// Each thread takes the process pool's new blocks a range at a time (blocks
// next to each other in a slab, never handed out before), so that the
// class's lock (an atomic exchange, most of an allocation's cost) is taken
// once per range; released blocks go straight back to the pool.
constexpr std::size_t ThreadRange = 32;
constexpr std::size_t ThreadClasses = TSmallBlockPool::MaxBlock / TSmallBlockPool::Granule;
struct TThreadRange {
  char* Next;
  char* End;
};
thread_local TThreadRange tlRanges[ThreadClasses];
thread_local bool tlGone = false;

void ReturnThreadBlocks() noexcept {
  for (std::size_t i = 0; i < ThreadClasses; ++i) {
    TThreadRange& r = tlRanges[i];
    const std::size_t size = (i + 1) * TSmallBlockPool::Granule;
    for (; r.Next < r.End; r.Next += size) {
      // Never handed out, so still poisoned: Release writes its link into
      // it.
      SYS_POOL_UNPOISON(r.Next, size);
      TSmallBlockPool::Release(r.Next);
    }
    r = TThreadRange{};
  }
}

// Returns the thread's blocks when the thread ends; after that the thread
// allocates from the pool directly.
struct TThreadBlocksOwner {
  ~TThreadBlocksOwner() {
    ReturnThreadBlocks();
    tlGone = true;
  }
};
thread_local TThreadBlocksOwner tlOwner;

void* AllocateFromRange(std::size_t Class, TThreadRange& Range) {
  const std::size_t size = (Class + 1) * TSmallBlockPool::Granule;
  // Once the thread's blocks went back its ranges stay empty, so every
  // later allocation comes here and is served by the pool directly.
  if (tlGone) return GPool.Allocate(size);
  void* first;
  const std::size_t n = GPool.AllocateRange(size, ThreadRange, first);
  if (n > 1) {
    Range.Next = static_cast<char*>(first) + size;
    Range.End = static_cast<char*>(first) + n * size;
    // The range's blocks stay poisoned until each is handed out.
    SYS_POOL_POISON(Range.Next, (n - 1) * size);
    // The owner is made on its first use, which registers its destructor.
    static_cast<void>(&tlOwner);
  }
  return first;
}

}  // namespace

void* PoolAllocate(std::size_t Size) {
  if (Size > TSmallBlockPool::MaxBlock) return GPool.Allocate(Size);
  const std::size_t c = Size == 0 ? 0 : (Size - 1) / TSmallBlockPool::Granule;
  TThreadRange& r = tlRanges[c];
  if (r.Next < r.End) {
    void* p = r.Next;
    r.Next += (c + 1) * TSmallBlockPool::Granule;
    SYS_POOL_UNPOISON(p, (c + 1) * TSmallBlockPool::Granule);
    return p;
  }
  return AllocateFromRange(c, r);
}

void PoolRelease(void* P) noexcept { TSmallBlockPool::Release(P); }

void PoolFreeSpares() noexcept {
  ReturnThreadBlocks();
  GPool.FreeSpares();
}

std::size_t PoolMappedBytes() noexcept { return GPool.MappedBytes(); }

}  // namespace Sys
