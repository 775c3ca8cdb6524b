// The two pooled allocators of the in-memory data unit: the block manager,
// which hands out fixed-size record items from chained blocks, and the string
// heap, which hands out small reference-counted buffers for text and byte
// field values from 16 KB blocks. Both keep the record store and the
// converters away from the general allocator for their many small,
// short-lived pieces of memory. Part of Ferrin.Common.VexMemData; include
// that header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

#include "Sys.Object.h"

namespace Ferrin {

// The record store's per-record states, carried in every item header. The
// block manager only reserves room for them.
enum class TItemStatus : uint8_t { isUnmodified, isUpdated, isAppended, isDeleted };
enum class TUpdateRecAction : uint8_t { urFail, urAbort, urSkip, urRetry, urApplied, urNone, urSuspended };
enum class TItemFilterState : uint8_t { fsNotChecked, fsNotOmitted, fsOmitted };

// ------------------------------------------------------------ block manager

// Both records are packed: a block is its header followed by ItemCount items
// back to back, an item its header followed by RecordSize bytes of record
// data, so headers sit at any byte offset. Members are reached through the
// packed type (the compiler emits unaligned access); never take the address
// of one or bind a reference to it: copy the value.
#pragma pack(push, 1)
struct TBlockHeader {
  uint16_t ItemCount;
  uint16_t UsedItems;  // items handed out
  TBlockHeader* Prev;
  TBlockHeader* Next;
};

struct TItemHeader {
  TBlockHeader* Block;    // the block holding the item
  TItemHeader* Prev;      // free list while free; the record store's list while in use
  TItemHeader* Next;
  TItemHeader* Rollback;  // record store: saved copy of the record
  TItemStatus Status;
  TUpdateRecAction UpdateResult;
  int32_t Order;
  int32_t SavedOrder;
  uint8_t Flag;  // ItemFreeFlag or ItemUsedFlag
  TItemFilterState FilterResult;
};
#pragma pack(pop)

static_assert(sizeof(TBlockHeader) == 2 * sizeof(uint16_t) + 2 * sizeof(void*));
static_assert(sizeof(TItemHeader) == 4 * sizeof(void*) + 2 * sizeof(int32_t) + 4);

inline constexpr uint8_t ItemFreeFlag = 0xDD;
inline constexpr uint8_t ItemUsedFlag = 0xEE;

// Hands out record items from blocks of DefaultItemCount items. A block is
// returned to the general allocator as soon as its last item is freed. Not
// thread-safe.
class TBlockManager : public Sys::TObject {
  SYS_CLASS(TBlockManager, Sys::TObject)
 public:
  TBlockManager() = default;
  ~TBlockManager() override;
  TBlockManager(const TBlockManager&) = delete;
  TBlockManager& operator=(const TBlockManager&) = delete;

  // Bytes of record data per item; set by the owner before the first
  // allocation.
  int32_t RecordSize = 0;
  TItemHeader* FirstFree = nullptr;    // head of the free-item list
  TBlockHeader* FirstBlock = nullptr;  // head of the block chain
  uint16_t DefaultItemCount = 25;

  // A block of ItemCount items with UsedItems 0; a stand-alone block is not
  // chained, any other goes to the head of the chain. An item count of 0, or
  // a byte size that does not fit a positive 32-bit integer, raises Exception
  // "Memory can't be allocated for %s rows, size of %s each" (item count,
  // record size).
  TBlockHeader* AllocBlock(uint16_t ItemCount, bool StandAloneBlock);
  // Replaces Block by a block of ItemCount items in its place in the chain;
  // only the header is carried over (UsedItems 0), the old block is freed,
  // and its items leave the free list with it.
  void ReAllocBlock(TBlockHeader*& Block, uint16_t ItemCount);
  // Unchains the block unless it stands alone, then frees it.
  void FreeBlock(TBlockHeader* Block, bool StandAloneBlock);
  // Frees every chained block and empties the free list.
  void FreeAllBlocks();
  // A new chained block whose items all go on the free list, the last item
  // ending up first.
  void AddFreeBlock();

  // The head of the free list (a new block first when it is empty), flagged
  // as handed out.
  TItemHeader* AllocItem();
  // Back to the free list; the last used item of a block frees the block and
  // takes its other items off the free list. A flag mismatch (double free,
  // foreign pointer) fails the assertion "Assertion failure".
  void FreeItem(TItemHeader* Item);

  // Record data of an item: RecordSize bytes right after its header.
  void PutRecord(TItemHeader* Item, const void* Rec) const;
  void GetRecord(const TItemHeader* Item, void* Rec) const;
  void* GetRecordPtr(TItemHeader* Item) const noexcept { return reinterpret_cast<uint8_t*>(Item) + sizeof(TItemHeader); }
  void CopyRecord(TItemHeader* ItemSrc, TItemHeader* ItemDest) const;

  // Whether P is the start of an item of a block this manager holds now.
  // Only the manager's own set of block addresses and that block's header
  // are read, never P itself: a pointer to an item whose block went back to
  // the allocator is safe to ask about.
  bool IsItemAddress(const void* P) const noexcept;

 private:
  std::size_t ItemStride() const noexcept { return sizeof(TItemHeader) + static_cast<std::size_t>(RecordSize); }
  TItemHeader* ItemAt(TBlockHeader* Block, int Index) const noexcept;
  void UnlinkFree(TItemHeader* Item) noexcept;
  // Every block allocated and not yet freed, by address.
  std::set<const TBlockHeader*> FLiveBlocks;
};

// -------------------------------------------------------------- string heap

// Small buffers for text and byte field values, in 250 size classes of 8
// bytes carved from 16 KB blocks; requests above 2,000 bytes come from the
// general allocator. Every buffer has a 6-byte header directly in front of
// it (capacity, then the reference word), so buffers are only 2-byte
// aligned: read and write them with memcpy (Marshal). A data set usually
// releases all its small buffers at once with Clear.
class TStringHeap : public Sys::TObject {
  SYS_CLASS(TStringHeap, Sys::TObject)
 public:
  // Header in front of every buffer: the capacity (32-bit signed: the class
  // size for a small buffer, the requested size for a large one), then the
  // reference word (16-bit: RefFree on a free list, RefOne for one
  // reference, RefOne + n for n + 1 references).
  static constexpr int32_t CapacityOffset = -6;
  static constexpr int32_t RefOffset = -2;
  static constexpr int32_t BufHeaderSize = 6;
  static constexpr uint16_t RefFree = 100;
  static constexpr uint16_t RefOne = 101;
  static constexpr uint16_t RefMax = UINT16_MAX;

  static constexpr int32_t SizeStep = 8;         // bytes per size class
  static constexpr int32_t SmallClassCount = 250;
  static constexpr int32_t MaxSmallSize = 2000;  // largest small request (class 250)
  static constexpr int32_t MinLeftover = 14;     // room for the smallest buffer and its header

  TStringHeap() = default;
  ~TStringHeap() override;
  TStringHeap(const TStringHeap&) = delete;
  TStringHeap& operator=(const TStringHeap&) = delete;

  // A buffer of at least Size bytes with one reference; nil for Size 0 or
  // below. A request too large for a 32-bit size with its header raises
  // EOutOfMemory.
  void* NewBuf(int32_t Size);
  // Drops one reference; the last one returns the buffer to its class (a
  // large buffer to the general allocator). Nil is ignored; a buffer that is
  // already free fails the assertion "DisposeBuf failed".
  void DisposeBuf(void* Buf);
  // One more reference (no lock). Nil is ignored; a free buffer, or one whose
  // reference word is at its maximum, fails the assertion "AddRefStr failed"
  // and stays as it is.
  void AddRef(void* Buf);

  // Len bytes of Str and a terminating zero byte in a new buffer; a negative
  // Len measures the zero-terminated text. Nil Str gives nil.
  char* AllocStr(const char* Str, int32_t Len);
  // The same for UTF-16 text, Len in code units.
  char16_t* AllocWideStr(const char16_t* Str, int32_t Len);
  // As AllocStr, without the trailing blanks and zeros of the first Len
  // units; Len receives the length kept.
  char* AllocTrimmedStr(const char* Str, int32_t& Len);
  char16_t* AllocTrimmedWideStr(const char16_t* Str, int32_t& Len);

  // Frees every block at once. Small buffers handed out before are invalid
  // afterwards; large buffers are not tracked and stay valid (dispose them
  // one by one). Does nothing on a heap that is still empty.
  void Clear();

  // True until the first buffer is handed out after creation or Clear.
  bool Empty() const noexcept { return FEmpty; }
  // True once a large buffer has been handed out since the last Clear.
  bool SysGetMem() const noexcept { return FSysGetMem; }
  // Buffers handed out and not yet released (a large one counts until it
  // is disposed of, a small one until then or the next Clear).
  int32_t BuffersInUse() const noexcept { return FSmallInUse + FLargeInUse; }
  bool ThreadSafety() const noexcept { return FThreadSafety; }
  // Serializes NewBuf, DisposeBuf and Clear under a lock; switch only while
  // no other thread uses the heap.
  void SetThreadSafety(bool Value);

 protected:
  struct TBlock;
  static constexpr int32_t BlockAllocSize = 16384;
  // Usable bytes per block: the allocation less the chain link.
  static constexpr int32_t BlockDataSize = BlockAllocSize - static_cast<int32_t>(sizeof(TBlock*));
  struct TBlock {
    TBlock* Next;
    uint8_t Data[BlockDataSize];
  };
  static_assert(sizeof(TBlock) == BlockAllocSize);

  // Free lists of the size classes, indexed 1 to 250 (class k holds buffers
  // of k * 8 bytes); each free buffer's first bytes point to the next one.
  void* FSmallTab[SmallClassCount + 1] = {};
  int32_t FFree = BlockDataSize;  // bytes not yet carved from the newest block
  TBlock* FRoot = nullptr;        // the newest block; older ones through Next
  bool FEmpty = true;
  bool FSysGetMem = false;
  int32_t FSmallInUse = 0;
  int32_t FLargeInUse = 0;
  bool FThreadSafety = false;
  Sys::TCriticalSection* FThreadSafetyCS = nullptr;

 private:
  class TLock;
  // Header and list link of a buffer address.
  static void SetHeader(uint8_t* Header, int32_t Capacity, uint16_t Ref) noexcept;
  void PushFree(void* Buf, int32_t Class) noexcept;
  void* NewSmallBuf(int32_t Class);
  // Chains a fresh block in front of the newest one.
  void LinkBlock(TBlock* Block) noexcept;
};

}  // namespace Ferrin
