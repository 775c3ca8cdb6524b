// The slab allocator of Sys.SmallBlocks.h: size classes with their slabs,
// free lists threaded through the released blocks, and the process's pool.
#include "Sys.SmallBlocks.h"

#include <cstdlib>
#include <new>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define SYS_POOL_POISON(P, N) ASAN_POISON_MEMORY_REGION(P, N)
#define SYS_POOL_UNPOISON(P, N) ASAN_UNPOISON_MEMORY_REGION(P, N)
#else
#define SYS_POOL_POISON(P, N) ((void)(P), (void)(N))
#define SYS_POOL_UNPOISON(P, N) ((void)(P), (void)(N))
#endif

namespace Sys {

// The header at the start of every slab. A slab of a size class is carved
// from its start to its end; a released block holds the next free block's
// address in its first word. A large block's slab has no class.
struct TSmallBlockPool::TSlab {
  TSmallBlockPool* Pool;
  TSizeClass* Class;
  TSlab* Prev = nullptr;
  TSlab* Next = nullptr;
  void* FreeList = nullptr;
  uint32_t Live = 0;
  uint32_t Carved = 0;
  uint32_t Capacity = 0;
  bool Listed = false;

  TSlab(TSmallBlockPool* APool, TSizeClass* AClass) noexcept : Pool(APool), Class(AClass) {}
};

namespace {

using TSlab = TSmallBlockPool::TSlab;

// The blocks start after the header, aligned to 16.
constexpr std::size_t HeaderSize = 64;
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

}  // namespace

void TSmallBlockPool::LockClass(TSizeClass& C) noexcept {
  while (C.Lock.exchange(true, std::memory_order_acquire))
    while (C.Lock.load(std::memory_order_relaxed)) std::this_thread::yield();
}

namespace {

template <class C>
void Link(C& Class, TSlab* S) noexcept {
  S->Prev = nullptr;
  S->Next = Class.Partial;
  if (Class.Partial) Class.Partial->Prev = S;
  Class.Partial = S;
  S->Listed = true;
}

template <class C>
void Unlink(C& Class, TSlab* S) noexcept {
  if (S->Prev)
    S->Prev->Next = S->Next;
  else
    Class.Partial = S->Next;
  if (S->Next) S->Next->Prev = S->Prev;
  S->Prev = S->Next = nullptr;
  S->Listed = false;
}

}  // namespace

TSmallBlockPool::TSlab* TSmallBlockPool::NewSlab(TSizeClass* C) {
  void* base = AllocateAligned(SlabSize);
  auto* s = ::new (base) TSlab(this, C);
  s->Capacity = static_cast<uint32_t>((SlabSize - HeaderSize) / C->BlockSize);
  SYS_POOL_POISON(Payload(s), SlabSize - HeaderSize);
  FSlabs.fetch_add(1, std::memory_order_relaxed);
  return s;
}

void TSmallBlockPool::FreeSlab(TSlab* S) noexcept {
  FSlabs.fetch_sub(1, std::memory_order_relaxed);
  // A large block's slab is only as long as its block, whose payload was
  // never poisoned.
  if (S->Class) SYS_POOL_UNPOISON(Payload(S), SlabSize - HeaderSize);
  std::free(S);
}

void* TSmallBlockPool::Allocate(std::size_t Size) {
  if (Size == 0) Size = 1;
  if (Size > MaxBlock) {
    if (Size > SIZE_MAX - HeaderSize) throw std::bad_alloc();
    auto* s = ::new (AllocateAligned(HeaderSize + Size)) TSlab(this, nullptr);
    s->Live = 1;
    FSlabs.fetch_add(1, std::memory_order_relaxed);
    return Payload(s);
  }
  TSizeClass& c = FClasses[(Size - 1) / Granule];
  LockClass(c);
  TSlab* s = c.Partial;
  if (!s) {
    if (c.Spare) {
      s = c.Spare;
      c.Spare = nullptr;
    } else {
      try {
        s = NewSlab(&c);
      } catch (...) {
        UnlockClass(c);
        throw;
      }
    }
    Link(c, s);
  }
  void* block;
  if (s->FreeList) {
    block = s->FreeList;
    SYS_POOL_UNPOISON(block, c.BlockSize);
    s->FreeList = *static_cast<void**>(block);
  } else {
    block = Payload(s) + std::size_t{s->Carved} * c.BlockSize;
    ++s->Carved;
    SYS_POOL_UNPOISON(block, c.BlockSize);
  }
  ++s->Live;
  if (!s->FreeList && s->Carved == s->Capacity) Unlink(c, s);
  UnlockClass(c);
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
  TSlab* dying = nullptr;
  LockClass(c);
  *static_cast<void**>(P) = s->FreeList;
  s->FreeList = P;
  SYS_POOL_POISON(P, c.BlockSize);
  if (--s->Live == 0) {
    // Empty: kept as the class's spare, or returned.
    if (s->Listed) Unlink(c, s);
    s->FreeList = nullptr;
    s->Carved = 0;
    if (c.Spare)
      dying = s;
    else
      c.Spare = s;
  } else if (!s->Listed) {
    Link(c, s);
  }
  UnlockClass(c);
  if (dying) pool->FreeSlab(dying);
}

void TSmallBlockPool::FreeSpares() noexcept {
  for (TSizeClass& c : FClasses) {
    LockClass(c);
    TSlab* spare = c.Spare;
    c.Spare = nullptr;
    UnlockClass(c);
    if (spare) FreeSlab(spare);
  }
}

// ---------------------------------------------------------- process's pool

namespace {
constinit TSmallBlockPool GPool;
}  // namespace

void* PoolAllocate(std::size_t Size) {
#if defined(__SANITIZE_ADDRESS__)
  return ::operator new(Size);
#else
  return GPool.Allocate(Size);
#endif
}

void PoolRelease(void* P) noexcept {
#if defined(__SANITIZE_ADDRESS__)
  ::operator delete(P);
#else
  TSmallBlockPool::Release(P);
#endif
}

}  // namespace Sys
